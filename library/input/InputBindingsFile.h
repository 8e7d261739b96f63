#pragma once
// The bindings files: the four car-control options, then the input manager's bindings block.
// "BKN2000.inp" in the user folder is the player's own file: a damaged one never stops the program,
// it is logged, moved aside as "BKN2000.inp.bad" and the registered keys stay. "assets\DEFAULTS.inp"
// is game data: a damaged one is a broken installation.
#include <cstddef>
#include <cstdint>
#include <vector>

class TInputManager;

// The car controls' options as the file keeps them (filled from and into the car controls).
struct TInputCarOptions
{
    uint8_t m_bAutomatic = 1;
    uint8_t m_bAutoReverse = 1;
    int32_t m_HighestGear = 7;
    uint8_t m_bGamepad = 0;
};

constexpr const char* INPUT_USER_BINDINGS = "BKN2000.inp";
constexpr const char* INPUT_DEFAULT_BINDINGS = "assets\\DEFAULTS.inp";

// Checks a whole file and applies it: false (nothing changed, options included) when it is damaged:
// short, a count or a name length out of bounds, an option byte other than 0 or 1, or bytes after the
// last record.
bool input_ApplyBindingsFile(TInputManager& manager, TInputCarOptions& options, const uint8_t* data, size_t size);
// The whole file's bytes.
bool input_WriteBindingsFile(TInputManager& manager, const TInputCarOptions& options, std::vector<uint8_t>& out);

// The player's file, by name in the user folder (an absolute path is taken as it is). A missing file
// answers false and changes nothing; a damaged one is logged and moved aside and answers false.
bool input_LoadUserBindings(TInputManager& manager, TInputCarOptions& options,
                            const char* name = INPUT_USER_BINDINGS);
// Saves through a temporary file; a failure keeps the old file and raises
// "Could not save input prefs to BKN2000.inp".
void input_SaveUserBindings(TInputManager& manager, const TInputCarOptions& options,
                            const char* name = INPUT_USER_BINDINGS);
// The shipped defaults from the asset tree; missing or damaged raises "Could not load file DEFAULTS.inp".
void input_LoadDefaultBindings(TInputManager& manager, TInputCarOptions& options,
                               const char* name = INPUT_DEFAULT_BINDINGS);
