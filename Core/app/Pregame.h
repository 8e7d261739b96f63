#pragma once
// The pregame texts: labels and messages of the dialogs that come before the game's string database
// (launcher, loading notice, profiling question, options sheet, display set-up), looked up by key.
// The language follows the country code of "assets\options.txt"; the texts are
// "assets\strings\<folder>\pregame_<code>.txt" in the game folder: a key word, then its quoted text.
#include <cstdint>
#include <string>

#include "library/foundation/TString.h"

// The table's first block: 11 buckets and 11 entries; more entries go to overflow blocks.
constexpr uint32_t PREGAME_TABLE_BUCKETS = 11;

// Reads the country code and the language's texts into the table, replacing what it held. Damaged
// game data is fatal: "Couldn't read country code\n", "options.txt corrupt\n",
// "Couldn't find '<path>'\n", "Error reading pre-game strings\n".
void Pregame_Load();
// The country code, 0 to 7: the user folder's copy of the options file when it holds an integer
// COUNTRY, else the game folder's (where its absence is fatal). A code outside 0 to 7 reads 0.
int32_t Pregame_ReadCountry();
// "assets\strings\<folder>\pregame_<code>.txt"; the folder is the code without "zombie".
std::string Pregame_FileName(int32_t country);
// Adds the pairs of a pregame text file's bytes to the table; the fatal error for a damaged text.
void Pregame_ReadText(const void* bytes, int32_t size);

// Adds a text under the key; a key added again answers with its newest text while both are in the
// same block of the table, and with the older one when that sits in an earlier block.
void Pregame_AddString(const char* key, const char* text);
// Empties the table.
void Pregame_ClearStrings();
int Pregame_GetStringCount();

// The key's text, else "XXXX". Never fails; a null key is an unknown key.
TString Pregame_GetString(const char* key);

class TPregameTexts;

// Lets the engine read these texts (g_pPregameTexts, game_PregameText); the start-up installs them
// before any render API exists and removes them again at shutdown.
TPregameTexts& Pregame_GetEngineTexts();
void Pregame_InstallEngineTexts();
void Pregame_RemoveEngineTexts();
