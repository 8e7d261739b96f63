// Wasted messages: the template file's sections, the group picked by the cause bits with its
// fall-back texts, and the expansion of %1, %2 and %.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Network/NetDiag.h"
#include "Network/WastedMessages.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/TempLog.h"

namespace
{
// The size leaves out the string's closing zero, so the loader must go by the length it is given.
TBuffer Text(const std::string& s)
{
    return TBuffer(s.data(), int32_t(s.size()));
}

// Supplies the string page that the fall-back texts and the word for a missing culprit come from,
// and a network log for the "NET: " lines. Each test gets a fresh fixture, so m_Messages starts
// with empty groups.
class WastedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStringsDatabase::SetLanguage("UK");
        TStringsDatabase::AddPage("Misc_Strings_UK.txt",
                                  Text("STR_NetSomeone \"someone\"\nSTR_NetItsAllOverFor \"It's all over for %1\"\n"
                                       "STR_NetWastedLikeAnAnimal \"%1 wasted by %2\"\n"
                                       "STR_NetIsWastedLikeASucka \"%1 is wasted\"\n"));
        g_pNetDiag = &m_Diag;
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the global is cleared while
        // m_Diag still exists.
        g_pNetDiag = nullptr;
        TStringsDatabase::UnloadAll();
    }
    TempLog m_Log;
    NetDiag m_Diag{1};
    WastedMessages m_Messages;
};
} // namespace

TEST_F(WastedTest, ExpandsNamesAndPercentSigns)
{
    struct Case
    {
        const char* format;
        const char* culprit;
        const char* expected;
    };
    // "%%" gives one percent sign. Before any other character the sign is dropped and the
    // character kept, and a sign at the very end is dropped, so "%x%1%" becomes "xAnn". A null
    // culprit is replaced by the STR_NetSomeone text.
    const Case cases[] = {
        {"%1 was fragged by %2", "Bob", "Ann was fragged by Bob"},
        {"%1 was fragged by %2", nullptr, "Ann was fragged by someone"},
        {"100%% %1", "Bob", "100% Ann"},
        {"%x%1%", "Bob", "xAnn"},
        {"", "Bob", ""},
    };
    for (const Case& c : cases)
    {
        char out[WASTED_MESSAGE_SIZE];
        net_ExpandWastedTemplate(c.format, "Ann", c.culprit, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
    // Only the row with %2 and a null culprit logs; an unused culprit or an unknown code does not.
    EXPECT_EQ(m_Log.Count("NET: MakeWastedMessage - got %2 but no culprit\n"), 1);
}

TEST_F(WastedTest, OutputIsCutAt1023Characters)
{
    const std::string name(700, 'n');
    char out[WASTED_MESSAGE_SIZE];
    // The full text would be 700 + 5 + 700 = 1405 characters. The size passed counts the closing
    // zero, so 1023 characters are kept, and the 4-byte buffer below holds "Ann".
    net_ExpandWastedTemplate("%1 and %1", name.c_str(), nullptr, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(std::string(out, 705), name + " and ");
    char small[4];
    net_ExpandWastedTemplate("%1", "Annabel", nullptr, small, sizeof small);
    EXPECT_STREQ(small, "Ann");
}

TEST_F(WastedTest, SectionsAndGroupsByCause)
{
    // A text belongs to the latest section word before it. The first one has none, so it is logged
    // and not stored; OTHER_WORD is not a section and leaves WASTED_SELF in force; the 12 before
    // WASTED_NONSPECIFIC does not hide the word.
    m_Messages.Load(Text("\"before any section\"\n"
                         "WASTED_SELF \"%1 ended it\"\n"
                         "OTHER_WORD \"%1 still self\"\n"
                         "WASTED_BY_CAR \"%2 got %1\"\n"
                         "12 WASTED_NONSPECIFIC \"%1 gone\"\n"));
    EXPECT_EQ(m_Messages.m_Self.Count(), 2) << "another word keeps the section";
    EXPECT_EQ(m_Messages.m_ByCar.Count(), 1);
    EXPECT_EQ(m_Messages.m_Nonspecific.Count(), 1);
    EXPECT_EQ(m_Log.Count("NET: wasted messages file is wasted\n"), 1);

    EXPECT_STREQ(m_Messages.Make("Ann", WASTED_CAUSE_BY_CAR, "Bob"), "Bob got Ann");
    EXPECT_STREQ(m_Messages.Make("Ann", 0, "Bob"), "Ann gone");
    // A cause with neither known bit set uses the nonspecific group, just as 0 does.
    EXPECT_STREQ(m_Messages.Make("Ann", 0x1, "Bob"), "Ann gone");
    // Both self templates are reachable through the random pick, and nothing else.
    bool seen[2] = {false, false};
    // A fixed seed makes the twenty picks the same on each run, so the check that both templates
    // turn up cannot fail by chance.
    rnd_Seed(1);
    for (int i = 0; i < 20; ++i)
    {
        // With both bits set the self group wins over the car group.
        const std::string s = m_Messages.Make("Ann", WASTED_CAUSE_SELF | WASTED_CAUSE_BY_CAR, "Bob");
        ASSERT_TRUE(s == "Ann ended it" || s == "Ann still self") << s;
        seen[s == "Ann still self"] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(WastedTest, EmptyGroupsFallBackToTheLocalTexts)
{
    struct Case
    {
        uint32_t cause;
        const char* expected;
    };
    // Nothing has been loaded yet, so all three groups are empty and each cause takes its own text
    // from the string page.
    for (const Case c : {Case{WASTED_CAUSE_SELF, "It's all over for Ann"}, Case{WASTED_CAUSE_BY_CAR, "Ann wasted by Bob"},
                         Case{0, "Ann is wasted"}})
        EXPECT_STREQ(m_Messages.Make("Ann", c.cause, "Bob"), c.expected) << c.cause;
    m_Messages.Load(Text("WASTED_SELF \"x\""));
    // After Free the groups behave as if never loaded: the loaded "x" is gone and the fall-back
    // text returns.
    m_Messages.Free();
    EXPECT_EQ(m_Messages.m_Self.Count(), 0);
    EXPECT_STREQ(m_Messages.Make("Ann", WASTED_CAUSE_SELF, "Bob"), "It's all over for Ann");
}
