/*
 * GoogleTest cases that pin down how TString owns its text and what HashString and hash_Djb2
 * compute. Empty strings run through many of them: they are built by different routes and handed
 * to IsSharedEmpty, which expects one shared, unowned text, while non-empty strings must hold
 * blocks of their own. Concatenation, comparison, case conversion and formatting are checked
 * mainly against literal results. The hashes are checked against worked constants and against
 * ReferenceHash, a byte-by-byte fold that must stay independent of the library code to be of use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "library/foundation/TString.h"

namespace
{

// Content alone is not enough here: an owned block holding "" also reads as empty, so the
// ownership flag and the pointer are compared too. The last test catches a write into the shared
// text.
bool IsSharedEmpty(const TString& s)
{
    return s.IsNotOwned() && s.c_str() == TString::SharedEmptyText() && s.c_str()[0] == '\0';
}

// ---- the shared empty value ------------------------------------------------------------------------

TEST(TStringEmpty, EveryWayOfMakingAnEmptyStringGivesTheSharedValue)
{
    // Typed as const char* so that the conversion from text is the one exercised with a null
    // pointer.
    const char* nullText = nullptr;
    TString owned("xyz");
    TString allocatedEmpty;
    // Allocate(0) yields an owned block of length zero, so copying this string shows that a copy
    // goes by the content and not by the source's ownership.
    allocatedEmpty.Allocate(0);

    struct Case
    {
        const char* name;
        TString value;
    };
    Case cases[] = {
        {"default", TString()},
        {"from empty text", TString("")},
        {"from null text", TString(nullText)},
        {"copy of empty", TString(TString())},
        {"copy of an owned empty text", TString(allocatedEmpty)},
        {"concat of two empties", TString().Concat(TString())},
        {"format of nothing", TString::Format("%s", "")},
        {"moved-from", [&] {
             // The move takes "abc" out of src, and returning src hands its leftover state to the
             // table, which must be the shared empty value.
             TString src("abc");
             TString dst(std::move(src));
             return src;  // NOLINT: the moved-from value is what is checked
         }()},
    };
    // Iterating by reference matters: a copy of an empty string becomes the shared value by itself
    // and would hide a wrong entry.
    for (const Case& c : cases)
        EXPECT_TRUE(IsSharedEmpty(c.value)) << c.name;
}

TEST(TStringEmpty, ClearingAndAssigningEmptyReturnToTheSharedValue)
{
    TString s("hello");
    s.Clear();
    EXPECT_TRUE(IsSharedEmpty(s));

    s = "again";
    s.AssignText("");
    EXPECT_TRUE(IsSharedEmpty(s));

    s = "again";
    s.Assign(TString());
    EXPECT_TRUE(IsSharedEmpty(s));

    // Unlike the assignments above, this leaves an empty string that owns its block, so the text
    // is "" but the pointer differs from the shared one.
    s.Allocate(0);
    EXPECT_FALSE(s.IsNotOwned());
    EXPECT_NE(s.c_str(), TString::SharedEmptyText());
    EXPECT_STREQ(s.c_str(), "");
    s.Clear();  // the owned empty block is freed (the leak checker would object otherwise)
    EXPECT_TRUE(IsSharedEmpty(s));
}

TEST(TStringEmpty, CaseConversionOfTheEmptyStringLeavesTheSharedTextIntact)
{
    // Case conversion changes text in place, and a write here would reach every string that points
    // at the shared text.
    TString s;
    s.ToUpper();
    s.ToLower();
    EXPECT_TRUE(IsSharedEmpty(s));
    EXPECT_EQ(TString::SharedEmptyText()[0], '\0');
}

// ---- ownership and assignment ----------------------------------------------------------------------

TEST(TStringOwnership, CopiesNeverShareANonEmptyText)
{
    const char* source = "asset.tga";
    TString a(source);
    EXPECT_FALSE(a.IsNotOwned());
    // A different pointer from the literal proves that the characters were copied and not merely
    // referenced.
    EXPECT_NE(a.c_str(), source);
    EXPECT_STREQ(a.c_str(), source);

    TString b(a);
    TString c;
    c = a;
    EXPECT_NE(b.c_str(), a.c_str());
    EXPECT_NE(c.c_str(), a.c_str());
    EXPECT_STREQ(b.c_str(), "asset.tga");
    EXPECT_STREQ(c.c_str(), "asset.tga");

    // If b and a shared a block, upper-casing b would show up in a as well.
    b.ToUpper();
    EXPECT_STREQ(a.c_str(), "asset.tga");
    EXPECT_STREQ(b.c_str(), "ASSET.TGA");
}

TEST(TStringOwnership, SelfAssignmentKeepsTheText)
{
    TString s("keep me");
    // The address is kept because equal text is not the whole requirement: assigning a string to
    // itself, as an object or through its own pointer, must leave it in the same block.
    const char* before = s.c_str();
    s.Assign(s);
    EXPECT_EQ(s.c_str(), before);
    EXPECT_STREQ(s.c_str(), "keep me");

    const char* own = s.c_str();
    s.AssignText(own);
    EXPECT_EQ(s.c_str(), before);
    EXPECT_STREQ(s.c_str(), "keep me");
}

TEST(TStringOwnership, AssigningATailOfItsOwnTextIsSafe)
{
    TString s("prefix:value");
    // "prefix:" is 7 characters, so tail points at "value" inside the block that the assignment
    // replaces. Releasing or overwriting that block before the tail is copied would corrupt the
    // result.
    const char* tail = s.c_str() + 7;
    s.AssignText(tail);
    EXPECT_STREQ(s.c_str(), "value");
}

TEST(TStringOwnership, MoveTransfersTheBlock)
{
    TString a("moving");
    // Following this address from a to b to c shows that both move construction and move
    // assignment hand over the block without copying the characters.
    const char* block = a.c_str();
    TString b(std::move(a));
    EXPECT_EQ(b.c_str(), block);
    TString c;
    c = std::move(b);
    EXPECT_EQ(c.c_str(), block);
    EXPECT_TRUE(IsSharedEmpty(b));  // NOLINT: checking the moved-from state
}

TEST(TStringOwnership, AllocateGivesATerminatedBlockOfTheLength)
{
    TString s("old text");
    char* p = s.Allocate(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[5], '\0');
    // Only the five letters are written, so the string comparison below relies on the terminator
    // that Allocate already placed at p[5].
    std::memcpy(p, "abcde", 5);
    EXPECT_STREQ(s.c_str(), "abcde");
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.Data(), p);
}

// ---- concatenation, comparison, case ---------------------------------------------------------------

TEST(TStringConcat, ResultsOfConcat)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", ""},
        {"ab", "", "ab"},
        {"", "cd", "cd"},
        {"ab", "cd", "abcd"},
        {"assets\\", "fonts.pak", "assets\\fonts.pak"},
    };
    for (const Case& c : cases)
    {
        const TString a(c.a), b(c.b);
        const TString r = a.Concat(b);
        EXPECT_STREQ(r.c_str(), c.expected) << c.a << " + " << c.b;
        // Only the pair of two empties expects "", so it is the one row that must come back
        // unowned; "ab" with "" still has to own its result.
        EXPECT_EQ(r.IsNotOwned(), c.expected[0] == '\0') << c.a << " + " << c.b;
        // The result is always a fresh block, never one of the operands' texts.
        if (!r.IsNotOwned())
        {
            EXPECT_NE(r.c_str(), a.c_str());
            EXPECT_NE(r.c_str(), b.c_str());
        }
        EXPECT_STREQ(a.c_str(), c.a);
        EXPECT_STREQ(b.c_str(), c.b);
    }
}

TEST(TStringConcat, AppendIncludingToItself)
{
    TString s("ab");
    s.Append(TString("cd"));
    EXPECT_STREQ(s.c_str(), "abcd");
    // The operand is the string being changed, so its old four characters must stay readable until
    // both halves of the eight-character result are in place.
    s.Append(s);
    EXPECT_STREQ(s.c_str(), "abcdabcd");
    s += TString();
    EXPECT_STREQ(s.c_str(), "abcdabcd");
    TString e;
    e.Append(TString());
    EXPECT_TRUE(IsSharedEmpty(e));
}

TEST(TStringCompare, EqualsIsExactAndCaseSensitive)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},        {"abc", "abc", true}, {"abc", "ABC", false},
        {"abc", "abcd", false}, {"abcd", "abc", false}, {"", "a", false},
    };
    for (const Case& c : cases)
    {
        const TString a(c.a), b(c.b);
        EXPECT_EQ(a.Equals(b), c.equal) << c.a << " vs " << c.b;
        // Equals also takes plain text, and both forms must agree for each row.
        EXPECT_EQ(a.Equals(c.b), c.equal) << c.a << " vs text " << c.b;
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(a != b, !c.equal);
    }
    TString one;
    TString two("x");
    two.Clear();
    EXPECT_TRUE(one.Equals(two));  // two different empty strings
    EXPECT_TRUE(two.Equals(two));
}

TEST(TStringCompare, LessThanOrdersByBytes)
{
    EXPECT_TRUE(TString("abc") < TString("abd"));
    EXPECT_TRUE(TString("") < TString("a"));
    EXPECT_FALSE(TString("b") < TString("a"));
    // Equal strings must not compare as less in either direction, which sorted containers and
    // std::sort depend on.
    EXPECT_FALSE(TString("a") < TString("a"));
}

TEST(TStringCase, OnlyAsciiLettersChange)
{
    // The characters around the letter ranges ('@', '[', '`', '{') and bytes above 127 must not move.
    const char* mixed = "@AZ[`az{09\xe9\xc9";
    TString up(mixed);
    up.ToUpper();
    // The last two bytes, 0xE9 and 0xC9, differ by 0x20 just as ASCII case pairs do, so a
    // conversion that treated them as letters would be noticed.
    EXPECT_STREQ(up.c_str(), "@AZ[`AZ{09\xe9\xc9");
    TString low(mixed);
    low.ToLower();
    EXPECT_STREQ(low.c_str(), "@az[`az{09\xe9\xc9");
}

// ---- formatting ------------------------------------------------------------------------------------

TEST(TStringFormat, FormatsLikePrintf)
{
    EXPECT_STREQ(TString::Format("%d-%s-%.2f", 42, "x", 1.5).c_str(), "42-x-1.50");
    // The text goes through as a format even without arguments, so "%%" collapses to a single
    // percent sign.
    EXPECT_STREQ(TString::Format("%%").c_str(), "%");
}

TEST(TStringFormat, LongOutputIsCutToTheBufferAndNeverOverruns)
{
    struct Case
    {
        size_t inputLength;
        int32_t expectedLength;
    };
    // These rows straddle the limit: 8191 characters still fit whole, while 8192 loses exactly
    // one.
    const Case cases[] = {
        {8190, 8190},
        {8191, 8191},
        {8192, 8191},
        {20000, 8191},
    };
    for (const Case& c : cases)
    {
        const std::string input(c.inputLength, 'q');
        const TString s = TString::Format("%s", input.c_str());
        EXPECT_EQ(s.Length(), c.expectedLength) << c.inputLength;
        // Length alone would not show which part survived; the kept text must be the start of the
        // input.
        EXPECT_EQ(std::string(s.c_str()), input.substr(0, size_t(c.expectedLength))) << c.inputLength;
    }
    // Cut in the middle of a conversion: the prefix before it counts towards the limit.
    const std::string tail(9000, 'z');
    // 5 characters of "head:" plus 9000 make 9005, so the cut falls inside the %s argument and the
    // literal prefix must survive.
    const TString s = TString::Format("head:%s", tail.c_str());
    EXPECT_EQ(s.Length(), TString::FORMAT_MAX_LENGTH);
    EXPECT_EQ(std::string(s.c_str(), 5), "head:");
}

// ---- hashing ---------------------------------------------------------------------------------------

TEST(HashString, KnownValues)
{
    struct Case
    {
        const char* text;
        uint32_t buckets;
        uint32_t expected;
    };
    const Case cases[] = {
        {"abc", 307, 134},
        {"abc", 0xFFFFFFFFu, 193485963u},
        {"", 307, 5381 % 307},
        {"", 0xFFFFFFFFu, 5381},
        {"a", 0xFFFFFFFFu, 5381u * 33 + 'a'},
        // Bytes of 128 and above add a negative amount: 5381 * 33 - 128 and 5381 * 33 - 1.
        {"\x80", 0xFFFFFFFFu, 177445u},
        {"\xff", 0xFFFFFFFFu, 177572u},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(HashString(TString(c.text), c.buckets), c.expected) << c.text << " % " << c.buckets;
        EXPECT_EQ(HashString(c.text, c.buckets), c.expected) << c.text << " % " << c.buckets;
    }
}

// Reference fold written independently: 64-bit arithmetic masked to 32 bits, bytes mapped by hand.
uint32_t ReferenceHash(const char* text, uint32_t buckets)
{
    uint64_t h = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        // Maps the byte to its signed value whatever the platform's char is: 0xE9 is 233 and
        // becomes -23.
        const int64_t c = *p >= 128 ? int64_t(*p) - 256 : int64_t(*p);
        // Since h stays below 2^32, h * 33 fits in 64 bits. A negative sum, such as h = 0 with c =
        // -1, wraps on conversion and the mask yields 0xFFFFFFFF, just as 32-bit arithmetic would.
        h = uint64_t(int64_t(h * 33) + c) & 0xFFFFFFFFu;
    }
    // Needs a non-zero bucket count; the zero case is tested separately without this function.
    return uint32_t(h % buckets);
}

TEST(HashString, MatchesTheReferenceFoldForEveryByteAndLongKeys)
{
    // Starts at 1 because a zero byte would end the text. The 'k' after it carries any sign
    // mistake through one more fold step.
    for (int b = 1; b < 256; ++b)
    {
        const char text[3] = {char(b), 'k', '\0'};
        EXPECT_EQ(HashString(text, 0xFFFFFFFFu), ReferenceHash(text, 0xFFFFFFFFu)) << b;
        EXPECT_EQ(HashString(text, 307), ReferenceHash(text, 307)) << b;
    }
    // Long enough to wrap many times.
    const char* keys[] = {"textures\\environment\\skybox_night.tga", "assets\\levels\\\xe9t\xe9\\spline.bin"};
    for (const char* k : keys)
    {
        EXPECT_EQ(HashString(TString(k), 2053), ReferenceHash(k, 2053)) << k;
        EXPECT_EQ(HashString(TString(k), 4999), ReferenceHash(k, 4999)) << k;
    }
}

// The hash takes several bytes a step: every length around the step, with a byte of 128 or above
// at every position, must give the value of the byte-by-byte fold.
TEST(HashString, EveryLengthAndPositionOfAHighByte)
{
    for (size_t length = 0; length <= 13; ++length)
    {
        // When high equals length no index matches, so that round checks plain ASCII text.
        for (size_t high = 0; high <= length; ++high)
        {
            std::string text;
            for (size_t i = 0; i < length; ++i)
                text.push_back(i == high ? char(0xC3 + i) : char('a' + i));
            SCOPED_TRACE(::testing::Message() << "length " << length << ", high byte at " << high);
            uint64_t full = 5381;
            for (const unsigned char c : text)
                full = (full * 33 + uint64_t(c >= 128 ? int64_t(c) - 256 : int64_t(c))) & 0xFFFFFFFFu;
            // hash_Djb2 returns the fold before any bucket reduction, so a caller may take the
            // modulo itself and land on HashString's value.
            EXPECT_EQ(hash_Djb2(text.c_str()), uint32_t(full));
            EXPECT_EQ(HashString(text.c_str(), 0xFFFFFFFFu), ReferenceHash(text.c_str(), 0xFFFFFFFFu));
            EXPECT_EQ(HashString(TString(text.c_str()), 307), ReferenceHash(text.c_str(), 307));
            EXPECT_EQ(hash_Djb2(text.c_str()) % 2053u, ReferenceHash(text.c_str(), 2053));
        }
    }
    // Null text hashes like empty text: the seed 5381 comes back untouched.
    EXPECT_EQ(hash_Djb2(nullptr), 5381u);
    EXPECT_EQ(hash_Djb2("abc") % 307u, 134u);
}

TEST(HashString, ZeroBucketsGiveZeroInsteadOfDividing)
{
    // A modulo by zero is undefined behaviour in C++, so both overloads must answer 0 before
    // reaching it.
    EXPECT_EQ(HashString("abc", 0), 0u);
    EXPECT_EQ(HashString(TString(), 0), 0u);
}

}  // namespace
