#pragma once
// The game's own commands on the developer console: the status banner and the three commands every
// console has from its creation, and the hidden "cheats" command that registers the full set of
// cheats, race and level controls, car changes and debug switches. Every name is kept scrambled in
// the program's data (TScrambledName) and restored by the console as it registers it.
//
// Handlers take (user value, argument text or null, reply); most of them do nothing and reply
// nothing while a network game runs.
#include <cstdint>
#include <vector>

#include "library/foundation/TString.h"

class TConsole;

constexpr int32_t GAME_VERSION_MAJOR = 1;
constexpr int32_t GAME_VERSION_MINOR = 159;

// The banner, then info, cheats and alllevels. The game core calls it each time it makes a console.
void Console_RegisterBase(TConsole* console);
void Console_SetStatusText(TConsole* console, const char* text);
// The handler of "cheats": registers the full set on the console given as its user value (the
// program's console when that is null), replies the greeting and sets the free-camera cheat.
void Console_RegisterCheats(void* userData, const char* args, TString& output);

// The names of the base and gameplay commands as the program stores them, scrambled.
std::vector<const char*> Console_StoredNames();
