#pragma once
// The console's debug, tuning, fog and network commands and the enable-switch variables, registered
// by the hidden cheats command, with the debug display switches they turn.
#include <cstdint>
#include <string>
#include <vector>

class TConsole;
class TString;
class TFont;

// Registers every command and variable of this set on the console (names stored scrambled).
void Console_RegisterDebug(TConsole* console);
// The names of this set as the program stores them, scrambled.
std::vector<const char*> Console_DebugStoredNames();

// "stats <word>": the statistics and debug switches; also registered from the start so that the
// network runs can drop packets without the cheats.
void Console_Stats(void* userData, const char* args, TString& output);

namespace kzGame
{
// Debug display switches of the console (process-wide, off at start).
inline uint8_t s_bSfxInfo = 0;
inline uint8_t s_bGeometryStats = 0;
inline uint8_t s_bMemoryStats = 0;
inline uint8_t s_bProfiling = 0;
inline std::string s_ProfilePattern;
// The occluders drawn at most while the occluder view is on (3 until set by number).
inline int32_t s_iOccluderMax = 3;
// The network diagnostics page shown in a network game (on at start), and the simulated lag in
// seconds (each at least 0).
inline uint8_t s_bNetDiagDisplay = 1;
inline float s_fSimulatedLagMin = 0.0f;
inline float s_fSimulatedLagMax = 0.0f;
// The pedestrian manager's second debug switch.
inline uint8_t s_bPedFlag = 0;
// The mouse-camera cockpit placement in car space, with the override that makes the player camera
// use it.
inline uint8_t s_bCockpitOverride = 0;
inline float s_CockpitEye[3] = {};
inline float s_CockpitLookAt[3] = {};
// The font test of the frame: the chosen font (null for none) and its scale.
inline TFont* s_pFontTest = nullptr;
inline float s_fFontTestScale = 1.0f;
// The two further tuning values of the player's car.
inline float s_fCarTune1 = 0.0f;
inline float s_fCarTune2 = 0.0f;
// Frees the font test's fonts (the game's end).
void FreeConsoleFonts();
// The frame's part: the 3D sound-effect voices and the font test, when they are on.
void DrawConsoleDebug();
}  // namespace kzGame
