#pragma once
// The user folder's length-prefixed files (the garage list, the unlocked races): a 4-byte
// little-endian body length, then the body. Also the one way a damaged user file is set aside.
#include <cstdint>
#include <string>
#include <vector>

class MemorySerializer;

// Writes the body's length and then its bytes, replacing the file whole.
bool gamedata_WriteLengthPrefixed(const std::string& path, const MemorySerializer& body);

// Why the file's bytes hold no body ("is shorter than its length", "has an empty body", "is
// shorter than its body"), or null with bodyLength set; the body starts at byte 4. Bytes past the
// body are allowed.
const char* gamedata_CheckLengthPrefixed(const std::vector<uint8_t>& bytes, int32_t& bodyLength);

// Moves a damaged user file aside as "<path>.bad" and logs it as "<kind> "<path>" <why>...",
// with `after` (", reading the installed copy") closing the line.
void gamedata_SetAside(const char* kind, const std::string& path, const char* why, const char* after = "");
