#pragma once
// A car's texture sets and the file that lists them. Set 0 is the car's standard set; the player's
// own sets follow. Each record (TCarSkin) names a normal texture, a damaged texture ("none" or "NONE"
// when the car has none), an active flag and the set's name. The car reads the file back with the
// tokenizer, skipping the comment lines; a file the player's folder holds but the car cannot read is
// moved aside so that the game folder's list is read instead of a fatal error.
//
// The paint shop's operations on sets (PaintShopPanel's WriteTextureSetFile to ReimportSet) live in
// TextureSets.cpp beside the file format; the panel itself is declared in MenuGaragePaint.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/car/TCarSkins.h"

// A line of the paint shop's log on the standard output, flushed at once.
void PaintLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Longest set name the paint shop takes (the name-entry box holds as many).
constexpr int32_t TEXTURE_SET_NAME_MAX = 15;
// What a texture-set file the car cannot read becomes, beside the good ones.
constexpr const char* TEXTURE_SET_BAD_SUFFIX = ".bad";

// The file's text: "//Number of texture sets\n%d\n", then per set "\n//Normal Texture\n\t\"%s\"\n",
// "//Damaged Texture\n\t\"%s\"\n", "//Active\n\t%d\n" and "//Name\n\t\"%s\"\n". Names as they are.
std::string FormatTextureSetFile(const std::vector<TCarSkin>& sets);
std::string FormatTextureSetFile(const TCarSkinList& sets);

// The records of a texture-set file as the car reads it: the count (at least 1, and no more than the
// text can hold), then per set two quoted names, a whole number and a quoted name. False, with sets
// emptied, for anything else.
bool ParseTextureSetFile(const uint8_t* data, size_t size, std::vector<TCarSkin>& sets);

// A set name the file can hold and the folder can take as part of a file name: 1 to 15 characters,
// each a letter, digit, blank, "_" or "-". A quote would end its field early; a slash or dot would
// leave the car's folder.
bool IsValidSetName(const char* name);

// Writes the sets as the car's texture-set file (fileName, e.g. "DemoCar_texturedescriptor.txt")
// into the car's folder under the user folder, replacing an old file only once the new one is whole.
bool WriteTextureSetFileTo(const char* folder, const char* fileName, const TCarSkinList& sets);

// Before the car reads its list: when the user folder holds the asset (an asset path such as
// "assets\cars\DemoCar\DemoCar_texturedescriptor.txt") and it does not parse, it is renamed to the
// same name + ".bad" (an older ".bad" replaced) and dropped from the asset index, so that the game
// folder's file is read. True when a file was moved aside.
bool TextureSets_SetAsideDamagedFile(const char* assetPath);
// The same for the file the asset manager finds under the name (as the car names its list), when
// that file lies in the user folder. Installed as the car's check before it reads its list.
bool TextureSets_SetAsideDamagedList(const char* assetName);
