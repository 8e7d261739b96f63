#pragma once
// The characters of the keyboard's keys by PC scan code (a US layout), plain and with Shift: the
// buffered keyboard types with it and the input scripts find the key of a character with it.
#include <cstdint>

constexpr int INP_KEY_CHAR_COUNT = 224;

// The character of the key, 0 for a key that types none or a code outside the table.
char inp_KeyChar(int scancode, bool shifted);
// The first key that types the character, a plain one before a shifted one; false for none.
bool inp_KeyOfChar(char c, uint8_t& scancode, bool& shifted);
