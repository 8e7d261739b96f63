// The dedicated server's status page and the network log page: the uptime's words, the type and
// state names, the frame rate, the page's lines on a dedicated session, the games-played count, and
// what the log page lists behind its two switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/NetDiag.h"
#include "Network/NetStatusPage.h"
#include "tests/network/ModeFixture.h"

// Checks the text a server shows about its session and about its network log. The uptime, type and
// state names are plain functions run over tables of cases, and the rate is a small accumulator
// fed with frame times. The later tests start a real dedicated session through a fixture, change
// its players or the network manager, and then compare the lines the page builds. The session
// name, the log page's switches and the manager are globals, so a test sets them before it asks
// for lines, and two tests put back what would outlast them.
TEST(NetStatusPage, UptimeShowsOnlyThePartsThatCount)
{
    struct Case
    {
        int64_t seconds;
        const char* text;
    };
    // Once a larger part is not zero, the parts below it are shown even when they are zero, so
    // 3600 keeps its minutes and seconds. 90061 is 86400 + 3600 + 60 + 1, one of each part. A
    // negative time reads as zero, and the words stay plural for 1.
    const Case cases[] = {
        {0, "0 seconds"},
        {59, "59 seconds"},
        {60, "1 minutes 0 seconds"},
        {3600, "1 hours 0 minutes 0 seconds"},
        {3661, "1 hours 1 minutes 1 seconds"},
        {86400, "1 days 0 hours 0 minutes 0 seconds"},
        {90061, "1 days 1 hours 1 minutes 1 seconds"},
        {-5, "0 seconds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net_UptimeText(c.seconds), c.text) << c.seconds;
}

TEST(NetStatusPage, TypeAndStateNamesWithUnknownOnes)
{
    struct Case
    {
        int32_t value;
        const char* name;
    };
    // The values 6 and -1 lie just outside the named range at either end, so the lookup must check
    // both bounds before it picks a name.
    const Case types[] = {{0, "FREE_FOR_ALL"},   {1, "DEATH_RACE"},     {2, "KNOCKOUT_RACE"}, {3, "BRITISH_BULLDOGS"},
                          {4, "FOX_AND_HOUNDS"}, {5, "HOT_NUT"},        {6, "???"},           {-1, "???"}};
    for (const Case& c : types)
        EXPECT_STREQ(net_StatusTypeName(c.value), c.name) << c.value;
    // The state numbers have gaps: 12, 18 and 19 lie between named states and still give the
    // unknown text. A name therefore belongs to its value and not to its place in a list.
    const Case states[] = {{3, "GAMESTATE_UI_START"},
                           {5, "GAMESTATE_WAITING_FOR_PLAYERS"},
                           {6, "GAMESTATE_LEVEL_START"},
                           {7, "GAMESTATE_INGAME"},
                           {10, "GAMESTATE_INGAME_CUTSCENE_CLOSING"},
                           {11, "GAMESTATE_INGAME_SCORESHEET"},
                           {14, "GAMESTATE_LEVEL_END"},
                           {17, "GAMESTATE_EXIT"},
                           {20, "GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT"},
                           {21, "GAMESTATE_AUTOLAUNCH"},
                           {0, "???"},
                           {2, "???"},
                           {12, "???"},
                           {18, "???"},
                           {19, "???"},
                           {22, "???"}};
    for (const Case& c : states)
        EXPECT_STREQ(net_StatusStateName(c.value), c.name) << c.value;
}

TEST(NetStatusPage, TheRateStandsUntilASecondIsSummed)
{
    NetStatusRate rate;
    EXPECT_EQ(rate.Rate(), 0.0f);
    // Quarters and halves are exact in binary, so the sums reach 1.0 with no rounding error that
    // could delay the rate by a frame.
    for (int i = 0; i < 3; ++i)
        rate.AddFrame(0.25f);
    EXPECT_EQ(rate.Rate(), 0.0f) << "three quarters of a second: no rate yet";
    // The fourth quarter completes the second: 4 frames over 1.0 s give 4.
    rate.AddFrame(0.25f);
    EXPECT_FLOAT_EQ(rate.Rate(), 4.0f);
    rate.AddFrame(0.5f);
    EXPECT_FLOAT_EQ(rate.Rate(), 4.0f) << "the last rate stands while the next second sums";
    // The sum started again after the last rate, so two halves give 2 frames over 1.0 s. Had the
    // first four frames still counted, it would be 6 frames over 2 s, or 3.
    rate.AddFrame(0.5f);
    EXPECT_FLOAT_EQ(rate.Rate(), 2.0f);
}

namespace
{
class StatusPageTest : public modetest::ModeFixture
{
protected:
    // The setup is filled in before StartServer so that the session begins with it. With
    // serverInPlay off, the server's own player counts among the four players but is listed as
    // connected, not in play. Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a fatal
    // failure in a helper ends just the helper and not the test.
    void StartDedicated()
    {
        m_Setup.type = NETGAME_FOX_N_HOUNDS;
        m_Setup.dedicated = true;
        m_Setup.serverInPlay = false;
        StartServer();
    }
    std::vector<std::string> Lines(bool dedicated) { return net_StatusPageLines(*m_pServer, dedicated, 25.0f); }
};

// A line that is not found gives lines.size(), so callers test for presence by comparing the
// result with the size.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return lines.size();
}
}  // namespace

TEST_F(StatusPageTest, TheDedicatedPageListsTheSessionAndItsPlayers)
{
    ASSERT_NO_FATAL_FAILURE(StartDedicated());
    g_pBleakDB->m_pOptions->m_NetSessionName = "demo";
    // A set server name would be shown in place of the option's name, so it is cleared for 'demo'
    // to appear.
    net_ClearServerName();
    Player(modetest::ANN)->m_CarName = "Dozer";
    Player(modetest::ANN)->m_iPoints = 7;
    Player(modetest::ANN)->m_pNetPlayer->m_bReady = 1;
    // The half second is dropped: 3661.5 shows as 1 hours 1 minutes 1 seconds.
    g_pNetManager->m_fServerUpTime = 3661.5f;
    const std::vector<std::string> lines = Lines(true);
    const std::vector<std::string> head = {"BKN2000 Dedicated Server (Alt-F4 to quit)",
                                           "==========================================",
                                           "Session Name : 'demo'",
                                           "Track : ???",
                                           "Players : 4/" + std::to_string(g_pNetManager->GetMaxPlayers()),
                                           "Type : FOX_AND_HOUNDS",
                                           "Games played : 0",
                                           "GameState : GAMESTATE_INGAME",
                                           "Uptime : 1 hours 1 minutes 1 seconds",
                                           "FPS : 25.00",
                                           "===================================",
                                           "Player List : "};
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + std::ptrdiff_t(head.size())), head)
        << "no game script is in use: no script line";
    // The head ends with the player list's heading, so its size is the index of the first player
    // line.
    const size_t players = head.size();
    const size_t connected = IndexOf(lines, "Connected List : ");
    ASSERT_LT(connected, lines.size());
    const std::vector<std::string> inPlay(lines.begin() + std::ptrdiff_t(players),
                                          lines.begin() + std::ptrdiff_t(connected));
    EXPECT_EQ(inPlay.size(), 3u);
    EXPECT_LT(IndexOf(inPlay, "  'Ann' 'Dozer'  7 (READY)"), inPlay.size());
    // Bob's car is not set here, so the expected line takes its name from the player. He is not
    // ready and gets no suffix.
    EXPECT_LT(IndexOf(inPlay, "  'Bob' '" + std::string(Player(modetest::BOB)->m_CarName.c_str()) + "'  0"),
              inPlay.size());
    const std::vector<std::string> waiting(lines.begin() + std::ptrdiff_t(connected) + 1, lines.end());
    EXPECT_EQ(waiting, std::vector<std::string>{"  (server player)"}) << "the server's own player waits, unnamed";
}

TEST_F(StatusPageTest, AnotherServerShowsOnlyItsRateAndNextLevelCountsAGame)
{
    ASSERT_NO_FATAL_FAILURE(StartDedicated());
    EXPECT_EQ(Lines(false), std::vector<std::string>{"FPS : 25.00"});
    g_pNetManager->m_fServerUpTime = 59.0f;
    net_SetServerName("rotation");
    // The count is compared with its value before the call, so the check is on the step of one.
    const int32_t before = g_pNetManager->m_iGamesPlayed;
    m_pServer->NextLevel();
    EXPECT_EQ(g_pNetManager->m_iGamesPlayed, before + 1);
    const std::vector<std::string> lines = Lines(true);
    EXPECT_LT(IndexOf(lines, "Games played : " + std::to_string(before + 1)), lines.size());
    EXPECT_LT(IndexOf(lines, "Uptime : 59 seconds"), lines.size());
    EXPECT_LT(IndexOf(lines, "Session Name : 'rotation'"), lines.size()) << "the command line's name is the session's";
    // The name is global and would carry over into later tests. The lines were already built, so
    // clearing it here does not change them.
    net_ClearServerName();
    // After NextLevel every player waits for the next level.
    EXPECT_LT(IndexOf(lines, "Connected List : "), IndexOf(lines, "  'Ann' '" +
                                                               std::string(Player(modetest::ANN)->m_CarName.c_str()) +
                                                               "'  0"));
}

TEST_F(StatusPageTest, TheLogPageListsWhatItsSwitchesShow)
{
    ASSERT_NO_FATAL_FAILURE(StartDedicated());
    ASSERT_NE(g_pNetDiag, nullptr);
    NetDiag& diag = *g_pNetDiag;
    // Builds the page anew at each call, so a switch changed between two calls takes effect. The
    // shadow flag becomes a suffix, which lets it be compared as text.
    auto texts = [&] {
        std::vector<std::string> out;
        for (const NetDiagPageText& t : diag.PageTexts())
            out.push_back(t.text + (t.shadow ? " [shadow]" : ""));
        return out;
    };
    net_bDiagShowLines = 0;
    net_bDiagShowPlayers = 0;
    EXPECT_TRUE(texts().empty()) << "both switches off";

    diag.m_bShowPlayers = 1;
    EXPECT_EQ(net_bDiagShowPlayers, 1) << "the field is the console variable";
    // The latency is in seconds and the page shows milliseconds: 0.125 becomes ping 125.
    Player(modetest::ANN)->m_pNetPlayer->m_fLatency = 0.125f;
    std::vector<std::string> players = texts();
    ASSERT_EQ(players.size(), 6u) << "three in play, their heading, the waiting server, its heading";
    // A heading comes after its entries: 0 to 2 are in play, 3 is their heading, 4 is the server
    // and 5 is its heading.
    EXPECT_EQ(players[3], "Active :");
    EXPECT_EQ(players[5], "Connected :");
    EXPECT_EQ(players[4].rfind("1. 'Host'  ping ", 0), 0u) << players[4];
    bool annFound = false;
    // The order of the three players is not fixed by this test, so Ann may be on any of their
    // lines.
    for (size_t i = 0; i < 3; ++i)
        annFound = annFound || players[i].find("'Ann'  ping 125  state ") != std::string::npos;
    EXPECT_TRUE(annFound);

    diag.m_bShowPlayers = 0;
    diag.m_bShowLines = 1;
    diag.Printf(0, "newest line");
    std::vector<std::string> lines = texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "newest line [shadow]") << "the newest line is drawn lowest";
    for (const std::string& line : lines)
        EXPECT_NE(line, " [shadow]") << "empty lines are skipped";
    // The switch is a global variable and would stay on for later tests.
    net_bDiagShowLines = 0;
}
