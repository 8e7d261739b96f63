/*
 * Looks up the character of a key in one table, and finds the key of a character by searching that
 * same table, so both directions agree. The table is built on the first lookup and not changed
 * afterwards. A slot left at zero stands for a key that types nothing.
 */
#include "platform/input/InputKeyChars.h"

namespace
{
struct CharPair
{
    char plain;
    char shifted;
};

struct CharTable
{
    CharPair pairs[INP_KEY_CHAR_COUNT] = {};
    void Both(int code, char c) { pairs[code] = {c, c}; }
    CharTable()
    {
        // The digits start at 1 because the codes do: '1' is 0x02 and '0' comes last at 0x0B.
        const char* digits = "1234567890";
        const char* symbols = "!@#$%^&*()";
        for (int i = 0; i < 10; ++i)
            pairs[0x02 + i] = {digits[i], symbols[i]};
        pairs[0x0C] = {'-', '_'};
        pairs[0x0D] = {'=', '+'};
        const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        const int starts[] = {0x10, 0x1E, 0x2C};
        // Codes run on along a row, so 'g', the fifth of its row, lands on 0x1E + 4 = 0x22.
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i)
                pairs[starts[r] + i] = {rows[r][i], char(rows[r][i] - 'a' + 'A')};
        pairs[0x1A] = {'[', '{'};
        pairs[0x1B] = {']', '}'};
        pairs[0x27] = {';', ':'};
        pairs[0x28] = {'\'', '"'};
        pairs[0x29] = {'`', '~'};
        pairs[0x2B] = {'\\', '|'};
        pairs[0x33] = {',', '<'};
        pairs[0x34] = {'.', '>'};
        pairs[0x35] = {'/', '?'};
        Both(0x0F, '\t');
        Both(0x1C, '\n');
        Both(0x9C, '\n');
        Both(0x39, ' ');
        Both(0x37, '*');
        const char* pad = "789-456+1230.";
        for (int i = 0; i < 13; ++i)
            Both(0x47 + i, pad[i]);
        Both(0x8D, '=');
        Both(0xB3, ',');
        Both(0xB5, '/');
    }
};

const CharTable& Chars()
{
    static const CharTable s_Table;
    return s_Table;
}
} // namespace

char inp_KeyChar(int scancode, bool shifted)
{
    if (scancode < 0 || scancode >= INP_KEY_CHAR_COUNT)
        return 0;
    const CharPair& p = Chars().pairs[scancode];
    return shifted ? p.shifted : p.plain;
}

bool inp_KeyOfChar(char c, uint8_t& scancode, bool& shifted)
{
    if (c == 0)
        return false;
    // The plain pass comes first, so '*' gives 0x37 rather than Shift with 0x09. Within a pass the
    // lowest code wins: '7' gives 0x08, not 0x47.
    for (int shift = 0; shift < 2; ++shift)
        for (int code = 1; code < INP_KEY_CHAR_COUNT; ++code)
            if (inp_KeyChar(code, shift != 0) == c && inp_KeyChar(code, shift == 0) != 0)
            {
                scancode = uint8_t(code);
                shifted = shift != 0;
                return true;
            }
    return false;
}
