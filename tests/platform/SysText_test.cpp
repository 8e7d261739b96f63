// The one rule by which asset names match without regard to case.
#include <gtest/gtest.h>

#include "platform/sys/SysText.h"

namespace
{
int Sign(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(SysText, NamesCompareByAsciiFoldingOnly)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"Assets\\Fonts.PAK", "assets\\fonts.pak", 0},
        {"AZ", "az", 0},
        {"", "", 0},
        {nullptr, "", 0},
        {"", nullptr, 0},
        {nullptr, "a", -1},
        // Letters fold down, so '_' (between the cases) sorts before every letter of either case.
        {"_x", "a", -1},
        {"_x", "A", -1},
        // The neighbours of the letter range are no letters.
        {"@", "`", -1},
        {"[", "{", -1},
        {"@", "A", -1},
        // Bytes above 127 stand for themselves, whatever a locale would say of them.
        {"\xC4", "\xE4", -1},
        {"caf\xC9", "caf\xE9", -1},
        {"\xE4", "a", 1},
        // A prefix sorts first; bytes compare unsigned.
        {"ab", "ABC", -1},
        {"b.txt", "B2", -1},
        {"abc", "AB", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Sign(sys_CompareNoCase(c.a, c.b)), c.sign) << (c.a ? c.a : "(null)") << " / "
                                                               << (c.b ? c.b : "(null)");
        EXPECT_EQ(Sign(sys_CompareNoCase(c.b, c.a)), -c.sign) << "the order is symmetric";
    }

    for (int c = 0; c < 256; ++c)
    {
        const char ch = char(c);
        const char want = (c >= 'A' && c <= 'Z') ? char(c + 32) : ch;
        EXPECT_EQ(sys_FoldCase(ch), want) << c;
    }
}

TEST(SysText, TailsMatchByTheSameRule)
{
    struct Case
    {
        const char* text;
        const char* tail;
        bool match;
    };
    const Case cases[] = {
        {"assets\\CITY.PAK", ".pak", true}, {"city.lins", ".LINS", true}, {"x.pak", "", true},
        {".pak", ".pak", true},             {"pak", ".pak", false},       {"x.pa", ".pak", false},
        {"x.p\xC1K", ".p\xE1k", false},     {nullptr, "", true},          {nullptr, ".pak", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys_EndsWithNoCase(c.text, c.tail), c.match) << (c.text ? c.text : "(null)") << " " << c.tail;
}
}  // namespace
