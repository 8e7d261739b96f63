#pragma once
// The pregame texts: labels and messages of the launcher, the options sheet and the display set-up,
// looked up by key. Two tables: the pregame table of the chosen language and a fall-back table that
// answers keys the language's file lacks.
#include "library/foundation/TString.h"

// Adds a text under the key; a key added again answers with its newest text.
void Pregame_AddString(const char* key, const char* text);
void Pregame_AddFallbackString(const char* key, const char* text);
// Empties both tables.
void Pregame_ClearStrings();
// Number of keys in the pregame table (not counting the fall-back table).
int Pregame_GetStringCount();

// The key's text from the pregame table, else from the fall-back table, else "XXXX". Never fails; a
// null key is an unknown key.
TString Pregame_GetString(const char* key);

// Lets the engine read these texts (game_PregameText); the start-up installs it before any render API
// exists and removes it again at shutdown.
void Pregame_InstallEngineTexts();
void Pregame_RemoveEngineTexts();
