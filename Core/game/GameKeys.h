#pragma once
// The game's own keys, read once a frame from the game controls' actions before the console, the
// chat and the tasks: state requests (pause, replay, the in-game menu), the camera modes, display
// toggles, the far clip distance, spectating, CD audio and the numbered screenshots; and the replay
// free camera's push-out from the static world.
//
// The level's head-up display, its message layers, the chat display, the replay viewer and the
// network game's mode are called directly (a key does nothing without them). The modules that are
// not part of the game yet (the dedicated server's status page, the cockpit editor) are reached
// through TGameKeyHooks, each entry waiting for its module; a null hook is the module absent, and the
// key does nothing.
#include <cstdint>
#include <string>

#include "library/math/MathTypes.h"

class Task;
class TBuffer;

struct TGameKeyHooks
{
    // --- the cockpit editor ---
    void (*cockpitEditorUpdate)() = nullptr;
};

namespace kzGame
{
// The far clip distance moves in these steps, down only from above the step, up only from below
// the limit.
constexpr float FAR_CLIP_STEP = 50.0f;
constexpr float FAR_CLIP_LIMIT = 1500.0f;
// The score sheet's Space needs this much of the state; after the longer wait the local player is
// marked ready anyway.
constexpr float SCORESHEET_SPACE_DELAY = 1.5f;
constexpr float SCORESHEET_READY_DELAY = 10.0f;
// The camera zoom reset's distance.
constexpr float CAMERA_RESET_DISTANCE = 12.0f;
// Numbered screenshots "SH0000.BMP" to "SH9999.BMP" in this folder of the user folder.
constexpr const char* SCREENSHOT_FOLDER = "ScreenShots";
constexpr int32_t SCREENSHOT_COUNT = 10000;

inline TGameKeyHooks s_KeyHooks;
// The free camera is the current camera inside a replay.
inline uint8_t s_bReplayFreeCamera = 0;
// A replay wind key was down last frame.
inline uint8_t s_bReplayWindKeyHeld = 0;
// Print Screen was pressed: the render writes the next numbered screenshot of the frame it draws.
inline uint8_t s_bScreenshotRequested = 0;
// Where the free camera was at the last push-out.
inline Vec3 s_FreeCameraPrevious{0.0f, 0.0f, 0.0f};
// The console's free-camera cheat: "Rewind replay to start" in game swaps to the free camera.
inline uint8_t s_bFreeCameraCheat = 0;
// The debug switch of the cockpit position editor, which runs while the world switch is off.
constexpr int DEBUG_SWITCH_COCKPIT_EDITOR = 7;

void ProcessGameKeys(float dt);
void HandleEscape();
void ProcessCameraKeys();
// The next free number's file; false when nothing was written.
bool TakeScreenshot();
void UpdateFreeCamera();

// --- the screenshot's parts ---
// The first of SH0000.BMP .. SH9999.BMP (names compared without regard to case) not in the folder;
// -1 when all are there.
int32_t FindFreeScreenshotNumber(const char* folder);
// "SHnnnn.BMP".
std::string ScreenshotName(int32_t number);
// Writes the renderer's Targa copy of a frame as a 24-bit BMP, upright whatever the copy's row
// order. False, with nothing written, for a copy the header does not describe (too short, an
// unknown kind, 8 bits per pixel).
bool WriteTargaAsBMP(const uint8_t* data, int32_t size, const char* path);
}  // namespace kzGame
