#pragma once
// The shipped default keys, "assets\DEFAULTS.inp": the keys the game controls register, saved in the
// bindings file's layout under the action names of the hand-written "Misc_Strings" page, which is why
// the build makes it from that page (the records find their controls by name); then the car controls
// on the first gamepad.
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* DEMO_DEFAULT_BINDINGS = "assets/DEFAULTS.inp";

// The car controls on the first gamepad, as the controls screen's wait would bind them (a game
// controller: sticks X, Y, RX, RY; triggers Z, RZ resting at the low end; buttons A, B, X, Y, Back,
// Guide, Start, the stick clicks, then the shoulders 9 and 10). Their records follow the keyboard's
// and name the first joystick attached: with no gamepad they are skipped and the keys stay.
struct TDemoPadBinding
{
    const char* action;  // text key of the car control
    int32_t type;        // binding type
    int32_t offset;      // in the joystick's state
};
extern const TDemoPadBinding g_DemoPadBindings[7];

// The file's bytes from the page "Misc_Strings_<language>.txt" of the text folder, built by the game
// controls over the scripted input back end (a keyboard and a mouse). False with the reason.
bool demo_BuildDefaultBindings(const std::string& textFolder, const char* language, std::vector<uint8_t>& out,
                               std::string& error);
// Writes it into the game folder when its bytes changed: the number of files written, or -1.
int32_t demo_WriteDefaultBindings(const std::string& gameFolder, const std::string& textFolder, std::string& error);
