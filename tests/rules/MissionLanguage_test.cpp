// The mission script language on small texts: the keyword tables, the value grammar with its
// case-sensitive keywords and error texts, integers, strings, position operands, difficulty triples,
// labels and the option file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ai/PedManager.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "rules/Mission.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
// Puts short script texts through a Mission that has no script of its own. A test plants a fresh
// reader, calls one of the mission's Get functions, then checks three things: the value returned,
// the token left standing, and m_nError together with the reports in a temporary log. That log
// collects over a whole test, so table rows that may report compare with a count taken just before
// the call. The keyword and file-name tests use static members and need no mission. Global
// variables, the living count and the difficulty are process-wide, so tests that change them put
// them back.
TLex* NewReader(const std::string& text) { return new TLex(TBuffer(text.data(), int32_t(text.size()))); }

// An inert mission (no script) reading from a text of the test's own; the log shows its reports.
class MissionLanguage : public ::testing::Test
{
protected:
    // The script name is set by hand because the mission is built with an empty one. The option
    // errors quote it, as in <quest.txt>.
    MissionLanguage() : m_Mission(TString(""), 0) { m_Mission.m_ScriptName = "quest.txt"; }

    // Swaps the reader and clears m_nError, nothing more. Variables, options and the log carry
    // over from the previous text, so a test that depends on them must set them again itself.
    void Read(const std::string& text)
    {
        delete m_Mission.m_pLex;
        m_Mission.m_pLex = NewReader(text);
        m_Mission.m_nError = 0;
    }
    // The reader stands on a token it has already read, so this is the first one the last Get call
    // did not take. Comparing it shows how far an operand reached, also after an error.
    std::string Next() const { return m_Mission.m_pLex->m_Token; }
    // The brackets are part of the search text, so a message does not match a longer one that
    // merely contains it.
    int Reports(const std::string& message) const { return m_Log.Count("(Message: [" + message + "])"); }
    // Counts reports whatever their message, which lets a test show that no second, different one
    // was made.
    int AllReports() const { return m_Log.Count("Mission error"); }

    TempLog m_Log;
    Mission m_Mission;
};

TEST(MissionKeywords, LookupIsByTextInAnyCaseWithZeroForMisses)
{
    struct Case
    {
        const char* word;
        const MissionKeywordTable* table;
        int32_t id;
    };
    // An id depends on the table: TOKEN_END gives -1 among the text items but 0 among the
    // commands. The words that close a list carry -1, so code must compare with 0 for a miss and
    // not treat every id below 1 as one.
    const Case cases[] = {
        {"create_dingable", &Mission::s_Commands, Mission::TOKEN_CREATE_DINGABLE},
        {"CREATE_DINGABLE", &Mission::s_Commands, 1},
        {"Set_String", &Mission::s_Commands, 68},
        {"SET_MISSION_STATS", &Mission::s_Commands, 69},
        {"WAITVBL", &Mission::s_Commands, 65},
        {"CREATE_DINGABLES", &Mission::s_Commands, 0},
        {"", &Mission::s_Commands, 0},
        {"@loop", &Mission::s_Commands, 0},
        {"eff_arrow", &Mission::s_EffectKinds, 7},
        {"EFF_FIREBALL", &Mission::s_EffectKinds, 1},
        {"create_end", &Mission::s_EffectOptions, -1},
        {"OPT_NAME", &Mission::s_EffectOptions, 6},
        {"TEST_CARSWAPPER", &Mission::s_ObjectTests, 4},
        {"jmp_ne", &Mission::s_JumpConditions, 6},
        {"JMP_GT", &Mission::s_JumpConditions, 1},
        {"TOKEN_END", &Mission::s_TextItems, -1},
        {"token_float", &Mission::s_TextItems, 2},
        {"closestpedpos", &Mission::s_PositionKinds, 24},
        {"VECARRAYMINUS", &Mission::s_PositionKinds, 18},
        {"TOKEN_END", &Mission::s_Commands, 0},
        {"CARPOS", &Mission::s_Commands, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mission::LookupKeyword(c.word, *c.table), c.id) << c.word;
}

TEST(MissionKeywords, CommandTableHoldsEveryIdOnceWithSixtyNineBeforeSixtyEight)
{
    const MissionKeywordTable& t = Mission::s_Commands;
    // The table has one entry more than there are commands, since entry 0 is the empty word with
    // id 0. An empty search text therefore gives the same 0 as a miss.
    ASSERT_EQ(t.count, Mission::kCommandCount + 1);
    EXPECT_STREQ(t.entries[0].text, "");
    EXPECT_EQ(t.entries[0].id, 0);
    std::set<int32_t> ids;
    std::set<std::string> words;
    int at68 = -1;
    int at69 = -1;
    for (int32_t i = 1; i < t.count; ++i)
    {
        ids.insert(t.entries[i].id);
        words.insert(t.entries[i].text);
        // Every word finds its own entry.
        EXPECT_EQ(Mission::LookupKeyword(t.entries[i].text, t), t.entries[i].id) << t.entries[i].text;
        if (t.entries[i].id == 68)
            at68 = i;
        if (t.entries[i].id == 69)
            at69 = i;
    }
    // The sets drop duplicates, so 69 distinct ids from 1 to 69 leave no gap.
    EXPECT_EQ(ids.size(), 69u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 69);
    EXPECT_EQ(words.size(), 69u);
    // With 69 standing ahead of 68, an entry's place in the table is not its id. Code has to take
    // the id from the entry and must not index the table by it.
    EXPECT_LT(at69, at68);
}

TEST_F(MissionLanguage, ValuesFollowTheGrammarWithItsErrorTexts)
{
    struct Case
    {
        const char* text;
        float value;
        const char* error;  // nullptr: none
        const char* next;   // the token left standing
    };
    const char* const kVarExpected = "GetFloat(): Variable expected in Script.";
    const char* const kVarRange = "GetFloat(): VARARRAY index out of range.";
    // Slot 3 holds 4, slot 7 holds 3 and global 2 holds 9. Operands nest: in VARARRAYPLUS VARARRAY
    // 7 VARARRAY 3 the index is slot 7's 3, so slot 3's 4 is added to slot 3's 4 and gives 8. A
    // bad index stops the reading at once, which is why VARARRAYPLUS -1 5 leaves the 5 standing.
    // Dividing by 0 gives 0 without a report, and a timer never set reads as OFF, -10.
    const Case cases[] = {
        {"2.5 x", 2.5f, nullptr, "x"},
        {"-7 x", -7.0f, nullptr, "x"},
        {"VARARRAY 3 x", 4.0f, nullptr, "x"},
        {"vararray 3 x", -1.0f, kVarExpected, "3"},
        {"VARARRAYPLUS 3 2 x", 6.0f, nullptr, "x"},
        {"VARARRAYMINUS 3 2.5 x", 1.5f, nullptr, "x"},
        {"VARARRAYMULTIPLY 3 -2 x", -8.0f, nullptr, "x"},
        {"VARARRAYDIVIDE 3 8 x", 0.5f, nullptr, "x"},
        {"VARARRAYDIVIDE 5 0 x", 0.0f, nullptr, "x"},
        {"VARARRAYPLUS VARARRAY 7 VARARRAY 3 x", 4.0f + 4.0f, nullptr, "x"},
        {"VARARRAY 100 x", -1.0f, kVarRange, "x"},
        {"VARARRAYPLUS -1 5 x", -1.0f, kVarRange, "5"},
        {"VARARRAYDIVIDE 100 5 x", -1.0f, kVarRange, "5"},
        {"GLOBALVAR 2 x", 9.0f, nullptr, "x"},
        {"GLOBALVAR 100 x", -1.0f, "GetFloat(): GLOBALVAR index out of range.", "x"},
        {"OFF x", -10.0f, nullptr, "x"},
        {"ON x", -20.0f, nullptr, "x"},
        {"off x", -1.0f, kVarExpected, "x"},
        {"TIMER 3 x", -10.0f, nullptr, "x"},
        {"TIMER -1 x", -1.0f, "GetFloat(): TIMER index out of range.", "x"},
        {"RANDOM 3 3 x", 3.0f, nullptr, "x"},
        {"PEDCOUNT x", 7.0f, nullptr, "x"},
        {"VECMAGNITUDE 3 4 0 x", 5.0f, nullptr, "x"},
        {"VECDOT 1 2 3 4 5 6 x", 32.0f, nullptr, "x"},
        {"OPTVAR SPEED x", -1.0f, "GetFloat(): OPTVAR: No option file available for <quest.txt>.", "SPEED"},
        {"BOGUS 5", -1.0f, kVarExpected, "5"},
        {"\"text\" x", -1.0f, kVarExpected, "text"},
        {"", -1.0f, kVarExpected, ""},
    };
    // PEDCOUNT reads this count, so no pedestrians have to exist for the row that expects 7.
    ScopedGlobal living(g_PedModule.markedAlive, 7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Read(c.text);
        m_Mission.m_fVarArray[3] = 4.0f;
        m_Mission.m_fVarArray[7] = 3.0f;
        Mission::s_fGlobalVars[2] = 9.0f;
        // Both counts are taken before the call. Together they prove that a failing row makes one
        // report and that it is the expected one.
        const int before = AllReports();
        const int beforeThis = c.error ? Reports(c.error) : 0;
        EXPECT_FLOAT_EQ(m_Mission.GetFloat(), c.value);
        EXPECT_EQ(Next(), c.next);
        EXPECT_EQ(m_Mission.m_nError, c.error ? 1 : 0);
        EXPECT_EQ(AllReports(), before + (c.error ? 1 : 0));
        if (c.error)
            EXPECT_EQ(Reports(c.error), beforeThis + 1);
    }
    // The global variables are static and outlive this mission, so the slot is cleared for the
    // tests that follow.
    Mission::s_fGlobalVars[2] = 0.0f;
}

// In C++ casting a NaN, or a float beyond the 32-bit range, to an integer is undefined. These rows
// pin what GetInt gives instead: the nearer end of the range, or 0 for a NaN, in both cases
// without an error.
TEST_F(MissionLanguage, IntegersTruncateTowardZeroAndSaturate)
{
    struct Case
    {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"2.9", 2},
        {"-2.9", -2},
        {"0.999", 0},
        {"VARARRAYMULTIPLY 0 1000000", INT32_MAX},   // 1e38 * 1e6 overflows to infinity
        {"VARARRAYMULTIPLY 0 -1000000", INT32_MIN},
        {"VARARRAYMULTIPLY 1 0", 0},                 // infinity * 0 is not a number
        {"OFF", -10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Read(c.text);
        m_Mission.m_fVarArray[0] = 1.0e38f;
        m_Mission.m_fVarArray[1] = INFINITY;
        EXPECT_EQ(m_Mission.GetInt(), c.value);
        EXPECT_EQ(m_Mission.m_nError, 0);
    }
}

TEST_F(MissionLanguage, RandomStaysInItsBoundsAndSwapsReversedOnesWithAReport)
{
    struct Case
    {
        const char* text;
        int32_t low, high;
        bool reported;
    };
    // Both bounds can come up, and they are truncated before the draw: 2.9 and 4.9 become 2 and 4,
    // so 2, 3 and 4 must appear.
    const Case cases[] = {
        {"RANDOM 1 6", 1, 6, false},
        {"RANDOM 6 1", 1, 6, true},
        {"RANDOM -2 0", -2, 0, false},
        {"RANDOM 2.9 4.9", 2, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::set<int32_t> seen;
        // The draws are random, so the number of rounds has to make a missing value practically
        // impossible. With even odds, one given face of six stays away for 400 draws with a chance
        // of (5/6)^400.
        for (int i = 0; i < 400; ++i)
        {
            Read(c.text);
            const float v = m_Mission.GetFloat();
            EXPECT_EQ(v, std::floor(v));
            seen.insert(int32_t(v));
            EXPECT_EQ(m_Mission.m_nError, c.reported ? 1 : 0);
        }
        EXPECT_EQ(*seen.begin(), c.low);
        EXPECT_EQ(*seen.rbegin(), c.high);
        EXPECT_EQ(seen.size(), size_t(c.high - c.low + 1));
    }
    // Of the four rows only the reversed one reports, once for each of its 400 draws.
    EXPECT_EQ(Reports("GetFloat(): RANDOM upper bound below lower bound."), 400);
}

// Values and positions can hold further operands of their own kind, so a script could nest them
// until the stack runs out. Five thousand levels must end in an error and a return, with m_nError
// still at 1 after the outer levels have unwound.
TEST_F(MissionLanguage, NestingTooDeepIsReportedNotFollowed)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "VARARRAYPLUS 0 ";
    text += "1";
    Read(text);
    EXPECT_FLOAT_EQ(m_Mission.GetFloat(), -1.0f);
    EXPECT_EQ(m_Mission.m_nError, 1);

    std::string position;
    for (int i = 0; i < 5000; ++i)
        position += "CARPOSOFFSET ";
    position += "1 2 3";
    Read(position);
    MissionPosRef ref;
    m_Mission.GetPosition(ref);
    EXPECT_EQ(m_Mission.m_nError, 1);
    EXPECT_GE(Reports("GetPosition(): Position nested too deeply."), 1);
}

TEST_F(MissionLanguage, StringsTakeWordsAndQuotedTextsOnly)
{
    struct Case
    {
        const char* text;
        const char* value;
        const char* next;
    };
    // Numbers are not strings here: the result is empty and the number stays in the reader for
    // whoever reads next. A quoted text loses its quotes, while a label keeps its @.
    const Case cases[] = {
        {"word next", "word", "next"},
        {"\"two words\" next", "two words", "next"},
        {"@label next", "@label", "next"},
        {"12 next", "", "12"},
        {"1.5 next", "", "1.5"},
        {"", "", ""},
    };
    // Each text is read twice, since the quiet form and the reporting form must agree on value and
    // next token and differ only in the error.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const bool text = std::strcmp(c.value, "") != 0;
        Read(c.text);
        EXPECT_STREQ(m_Mission.GetStringQuiet().c_str(), c.value);
        EXPECT_EQ(Next(), c.next);
        EXPECT_EQ(m_Mission.m_nError, 0);

        Read(c.text);
        EXPECT_STREQ(m_Mission.GetString().c_str(), c.value);
        EXPECT_EQ(Next(), c.next);
        EXPECT_EQ(m_Mission.m_nError, text ? 0 : 1);
    }
    // Three rows hold no word or quoted text: the two numbers and the empty script.
    EXPECT_EQ(Reports("GetString(): String or Alpha expected."), 3);

    Read("loop next");
    // GetLabel puts the @ in front of a bare word, so the result has the form in which labels are
    // written.
    EXPECT_STREQ(m_Mission.GetLabel().c_str(), "@loop");
    EXPECT_EQ(Next(), "next");
}

TEST_F(MissionLanguage, DifficultyTriplesPickByLevelModThree)
{
    struct Case
    {
        int32_t level;
        int32_t picked;
    };
    // The first of the three numbers is passed in and the other two come from the text, both
    // consumed whichever is picked. Level 5 gives 5 mod 3 = 2, the third number. Level -1 must
    // also give 2, where the plain C++ remainder would be -1.
    const Case cases[] = {{0, 60}, {1, 90}, {2, 120}, {3, 60}, {5, 120}, {-1, 120}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        ScopedGlobal level(g_GameDataSettings.iDifficulty, c.level);
        Read("90 120 next");
        EXPECT_EQ(m_Mission.GetTripleRest(60), c.picked);
        EXPECT_EQ(Next(), "next");
    }
}

TEST_F(MissionLanguage, PositionOperandsFillTheirRecord)
{
    struct Case
    {
        const char* text;
        int32_t kind;
        int32_t index;
        Vec3 offset;
        const char* next;
    };
    // MINUS kinds store their offset negated, so 1 -2 3 is kept as -1 2 -3. An offset may be a
    // position itself: VECARRAYMINUS 2 1 1 1 is worked out from the empty slot 2 to (-1, -1, -1)
    // and that becomes the outer offset. Index -1 goes with plain numbers and with props, which
    // are found by name. An unknown word is consumed and gives kind 0 without an error.
    const Case cases[] = {
        {"1 2 3 x", 0, -1, {1, 2, 3}, "x"},
        {"CARPOS x", Mission::CARPOS, 0, {0, 0, 0}, "x"},
        {"carposoffset 1 2 3 x", Mission::CARPOSOFFSET, 0, {1, 2, 3}, "x"},
        {"OPPONENTPOS 4 x", Mission::OPPONENTPOS, 4, {0, 0, 0}, "x"},
        {"OPPONENTPOSOFFSET 2 0 5 0 x", Mission::OPPONENTPOSOFFSET, 2, {0, 5, 0}, "x"},
        {"VECARRAY 5 x", Mission::VECARRAY, 5, {0, 0, 0}, "x"},
        {"VECARRAYMINUS 2 1 -2 3 x", Mission::VECARRAYMINUS, 2, {-1, 2, -3}, "x"},
        {"VECARRAYOFFSET 1 VECARRAYMINUS 2 1 1 1 x", Mission::VECARRAYOFFSET, 1, {-1, -1, -1}, "x"},
        {"VECLIST 9 x", Mission::VECLIST, 9, {0, 0, 0}, "x"},
        {"PROPPOS door x", Mission::PROPPOS, -1, {0, 0, 0}, "x"},
        {"PROPPOSTRANSFORM door 1 0 0 x", Mission::PROPPOSTRANSFORM, -1, {1, 0, 0}, "x"},
        {"VECTOR 4 5 6 x", Mission::VECTOR, 0, {4, 5, 6}, "x"},
        {"NOWHERE x", 0, 0, {0, 0, 0}, "x"},
        {"CLOSESTPEDPOS x", Mission::CLOSESTPEDPOS, 0, {0, 0, 0}, "x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Read(c.text);
        MissionPosRef& ref = m_Mission.m_PosRefs[Mission::POSREF_B];
        // These are leftovers of an earlier use, as records are filled again and again. A kind
        // that GetPosition failed to write would still show 99.
        ref.kind = 99;
        ref.base = Vec3{7, 7, 7};
        m_Mission.GetPosition(ref);
        EXPECT_EQ(ref.kind, c.kind);
        EXPECT_EQ(ref.index, c.index);
        EXPECT_FLOAT_EQ(ref.offset.x, c.offset.x);
        EXPECT_FLOAT_EQ(ref.offset.y, c.offset.y);
        EXPECT_FLOAT_EQ(ref.offset.z, c.offset.z);
        EXPECT_EQ(Next(), c.next);
        EXPECT_EQ(m_Mission.m_nError, 0);
    }
}

TEST_F(MissionLanguage, PlainNumbersAndVectorYieldTheNumbersAtEveryResolution)
{
    for (const char* text : {"3 -4 12", "VECTOR 3 -4 12"})
    {
        SCOPED_TRACE(text);
        Read(text);
        MissionPosRef ref;
        Vec3 v = m_Mission.GetPosition(ref);
        // Round one checks GetPosition's own answer, the later ones what ResolvePosition makes of
        // the record. If resolving added the numbers to the previous result, the second answer
        // would be 6, -8, 24.
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(v.x, 3.0f);
            EXPECT_FLOAT_EQ(v.y, -4.0f);
            EXPECT_FLOAT_EQ(v.z, 12.0f);
            v = m_Mission.ResolvePosition(ref);
        }
    }
}

TEST_F(MissionLanguage, VectorArrayOperandsReadTheSlots)
{
    m_Mission.m_vVecArray[3] = Vec3{1, 2, 3};
    struct Case
    {
        const char* text;
        Vec3 value;
    };
    // The product works by component: (1, 2, 3) with (2, 3, 4) gives (2, 6, 12).
    const Case cases[] = {
        {"VECARRAY 3", {1, 2, 3}},
        {"VECARRAYOFFSET 3 10 0 0", {11, 2, 3}},
        {"VECARRAYMINUS 3 1 1 1", {0, 1, 2}},
        {"VECARRAYPRODUCT 3 2 3 4", {2, 6, 12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Read(c.text);
        MissionPosRef ref;
        const Vec3 v = m_Mission.GetPosition(ref);
        EXPECT_FLOAT_EQ(v.x, c.value.x);
        EXPECT_FLOAT_EQ(v.y, c.value.y);
        EXPECT_FLOAT_EQ(v.z, c.value.z);
    }
    // A value can take a position as its operand: slot 3 minus its own contents is the zero
    // vector, whose length is 0.
    Read("VECMAGNITUDE VECARRAYMINUS 3 1 2 3");
    EXPECT_FLOAT_EQ(m_Mission.GetFloat(), 0.0f);
}

TEST(MissionOptionFile, NameReplacesTheFirstTxt)
{
    struct Case
    {
        const char* script;
        const char* options;
    };
    // The match is on lower-case .txt at its first place, even in the middle of a name, and what
    // follows it is kept. A name without it gives an empty result.
    const Case cases[] = {
        {"Wreckers.txt", "Wreckers.opt"},
        {"a.txt.txt", "a.opt.txt"},
        {"folder\\m.txtx", "folder\\m.optx"},
        {".txt", ".opt"},
        {"Wreckers", ""},
        {"Wreckers.TXT", ""},
        {"x", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Mission::OptionFileName(c.script).c_str(), c.options) << c.script;
}

TEST_F(MissionLanguage, OptionEntriesGiveOneOrThreeValuesByDifficulty)
{
    // The two-value entry keeps its values and does not swallow the next name; a fourth number is
    // passed over.
    TLex* options = NewReader("SPEED 10\nlaps 10 20 30 7\nPAIR 1 2\nAFTER 5 LAST 2.5 3.5 4.5");
    m_Mission.ReadOptions(*options);
    delete options;
    // The five are SPEED, laps, PAIR, AFTER and LAST. Line breaks do not separate entries, as
    // AFTER and LAST share a line.
    EXPECT_EQ(m_Mission.m_Options.count, 5);
    EXPECT_EQ(m_Log.Count("entry <PAIR> has two values"), 1);
    EXPECT_EQ(m_Log.Count("<quest.txt>"), 1);

    struct Case
    {
        const char* name;
        float values[3];
    };
    // A single value serves all three levels. Two values repeat the second, so PAIR 1 2 gives 1,
    // 2, 2. Names match in any case.
    const Case cases[] = {
        {"SPEED", {10, 10, 10}},
        {"LAPS", {10, 20, 30}},
        {"pair", {1, 2, 2}},
        {"AFTER", {5, 5, 5}},
        {"Last", {2.5f, 3.5f, 4.5f}},
    };
    for (const Case& c : cases)
        for (int32_t level = 0; level < 3; ++level)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(level));
            ScopedGlobal difficulty(g_GameDataSettings.iDifficulty, level);
            Read(std::string("OPTVAR ") + c.name + " x");
            EXPECT_FLOAT_EQ(m_Mission.GetFloat(), c.values[level]);
            EXPECT_EQ(Next(), "x");
            EXPECT_EQ(m_Mission.m_nError, 0);
        }

    Read("OPTVAR missing x");
    EXPECT_FLOAT_EQ(m_Mission.GetFloat(), -1.0f);
    // With options loaded the unknown name is consumed, unlike the case without an option file,
    // where it stays in the reader.
    EXPECT_EQ(Next(), "x");
    EXPECT_EQ(Reports("GetFloat(): OPTVAR: Option name <missing> doesnt exist in <quest.txt>."), 1);
}

TEST_F(MissionLanguage, ScriptWithoutTxtHasNoOptions)
{
    m_Mission.m_ScriptName = "plain";
    TLex* options = NewReader("SPEED 10");
    // The entry is planted directly so that LoadOptions has something to clear. It must empty the
    // list even though it then fails, or the last script's options would answer for this one.
    m_Mission.ReadOptions(*options);
    delete options;
    ASSERT_EQ(m_Mission.m_Options.count, 1);
    EXPECT_FALSE(m_Mission.LoadOptions());
    EXPECT_EQ(m_Mission.m_Options.count, 0);
    Read("OPTVAR SPEED");
    EXPECT_FLOAT_EQ(m_Mission.GetFloat(), -1.0f);
    EXPECT_EQ(Reports("GetFloat(): OPTVAR: No option file available for <plain>."), 1);
}
}  // namespace
