// The game core's network pieces that need no session: the network mode made for the game type
// (anew at every level load, fatal for a type beyond the table) and the console's switch of the
// dropping of guaranteed packets.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetGame.h"
#include "Network/NetGame_DeathRace.h"
#include "Network/NetGame_FoxNHounds.h"
#include "Network/NetGame_FreeForAll.h"
#include "Network/NetGame_KnockoutRace.h"
#include "Network/NetManager.h"
#include "library/console/TConsole.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/tnet/TNet.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
// Covers the network mode the game core makes from the manager's game type, and the countdown,
// exit timer and score sheet of such a mode. CreateNetGame reads the type from
// kzGame::s_pNetManager, so the fixture installs a manager first and removes the mode before the
// manager goes. The countdown is checked on a mode made directly, with a clock the test moves. The
// console test needs neither and works on the global network switches alone.
class GameNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pManager = NetManager::CreateInstance();
        ASSERT_NE(m_pManager, nullptr);
        kzGame::s_pNetManager = m_pManager;
    }
    void TearDown() override
    {
        kzGame::DestroyNetGame();
        kzGame::s_pNetManager = nullptr;
        NetManager::DestroyInstance();
    }
    NetManager* m_pManager = nullptr;
    // These members are destroyed after TearDown has cleared both pointers, so what the pointers
    // held before the test comes back last.
    ScopedGlobal<NetManager*> m_KeepManager{kzGame::s_pNetManager};
    ScopedGlobal<NetGame*> m_KeepGame{kzGame::s_pNetGame};
};

TEST_F(GameNetworkTest, TheModeOfTheTypeIsMadeAnewAtEveryLoad)
{
    // The modes without a model of their own to load (the two with the bomb load theirs).
    const struct
    {
        int32_t type;
        // Type information cannot be copied, so the table holds references; what typeid refers to
        // lives as long as the program.
        const std::type_info& mode;
    } cases[] = {{0, typeid(NetGame_FreeForAll)},
                 {0, typeid(NetGame_FreeForAll)},
                 {4, typeid(NetGame_FoxNHounds)},
                 {1, typeid(NetGame_DeathRace)},
                 {2, typeid(NetGame_KnockoutRace)}};
    // Type 0 stands twice in a row so that a load with an unchanged type is covered too.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // The old mode is marked as over. If CreateNetGame kept the object because the type is the
        // same, the mark would still be found below.
        if (kzGame::s_pNetGame != nullptr)
            kzGame::s_pNetGame->m_bGameOver = 1;
        m_pManager->m_iGameType = c.type;
        kzGame::CreateNetGame();
        ASSERT_NE(kzGame::s_pNetGame, nullptr);
        EXPECT_EQ(kzGame::s_pNetGame->m_nGameType, c.type);
        // Taken through the dereferenced pointer, typeid gives the type of the object itself, so a
        // mode merely derived from the expected one would not pass.
        EXPECT_TRUE(typeid(*kzGame::s_pNetGame) == c.mode) << typeid(*kzGame::s_pNetGame).name();
        EXPECT_EQ(kzGame::s_pNetGame->m_bGameOver, 0) << "a fresh mode";
    }
    kzGame::DestroyNetGame();
    EXPECT_EQ(kzGame::s_pNetGame, nullptr);
}

TEST_F(GameNetworkTest, ATypeBeyondTheTableIsFatal)
{
    // The value 6 is the first one past the table and -1 lies just below it; 99 is far outside.
    for (const int32_t type : {-1, 6, 99})
    {
        m_pManager->m_iGameType = type;
        try
        {
            kzGame::CreateNetGame();
            ADD_FAILURE() << type << " made a mode";
        }
        catch (const ErrorException& e)
        {
            const std::string text = "Error: unimplemented NetGame type " + std::to_string(type) + "\n";
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
        // The pointer must stay null after the throw, for TearDown calls DestroyNetGame on
        // whatever it holds.
        EXPECT_EQ(kzGame::s_pNetGame, nullptr);
    }
}

TEST_F(GameNetworkTest, TheExitTimerRunsOutOnceAndTheScoreSheetFollowsTheContinueFlag)
{
    m_pManager->m_iGameType = 0;
    kzGame::CreateNetGame();
    NetGame& game = *kzGame::s_pNetGame;
    EXPECT_FALSE(game.UpdateExitTimer()) << "off";
    // A negative time has already run out, so the next update reports it without any wait. The
    // timer then goes to 0, which means off, and that is why the second update returns false.
    game.StartExitTimer(-1.0f);
    EXPECT_TRUE(game.UpdateExitTimer());
    EXPECT_EQ(game.m_fExitTimer, 0.0f);
    EXPECT_FALSE(game.UpdateExitTimer()) << "once";
    EXPECT_FALSE(game.CanExitScoreSheet());
    game.m_bCanContinue = 1;
    EXPECT_TRUE(game.CanExitScoreSheet());
    EXPECT_EQ(game.m_bSpawnNoticed, 0);
    game.OnSpawnNotice();
    EXPECT_EQ(game.m_bSpawnNoticed, 1);
    m_pManager->m_uTimeLimit = 300;
    // The limit of 300 is set, but the timer goes by the option bit. With another bit alone it
    // stays hidden.
    m_pManager->m_uGameOptionBits = NET_RECOVER;
    EXPECT_FALSE(game.ShowTimer()) << "a limit not in use";
    m_pManager->m_uGameOptionBits = NET_USE_TIME_LIMIT;
    EXPECT_TRUE(game.ShowTimer());
}

// The test's clock, in milliseconds only the test moves.
int64_t s_ClockMs = 0;

// Counts the calls of OutOfTime and does nothing else, so running out has no further effect on the
// mode and a second call would show.
class CountingMode : public NetGame_FreeForAll
{
public:
    void OutOfTime() override { ++outOfTime; }
    int outOfTime = 0;
};

TEST(NetGameClockTest, TheClockRunsDownOnGameTimeAndRunsOutOnce)
{
    // With 1000 ticks a second the tick count and the millisecond count are the same number. The
    // table is static because the timer library is given its address.
    static const tmr_ClockSource clock = {
        [](int64_t* frequency) {
            *frequency = 1000;
            return true;
        },
        [] { return s_ClockMs; },
        [] { return uint32_t(s_ClockMs); },
    };
    s_ClockMs = 0;
    tmr_SetClockSource(&clock);
    // The timer is initialised again after the change of source, so that it starts from the test
    // clock; the end of the test does the same for the normal one.
    tmr_Init();
    const struct
    {
        float start;
        // Seconds the clock moves before each step, and what is left after it.
        std::vector<std::pair<float, float>> steps;
        int outOfTime;
    } cases[] = {
        {0.0f, {{0.0f, 0.0f}, {3.0f, 0.0f}, {10.0f, 0.0f}}, 0},
        {5.0f, {{1.0f, 5.0f}, {2.0f, 3.0f}, {2.5f, 0.5f}, {4.0f, 0.0f}, {1.0f, 0.0f}}, 1},
        // Landing on 0 exactly runs out as well (0 is also no clock: it would never end).
        {2.0f, {{0.0f, 2.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}}, 1},
    };
    // The first update only notes the time: in the second case one second passes and 5 is still
    // left. Then 5 - 2 = 3 and 3 - 2.5 = 0.5, and the step of 4 seconds stops at 0 instead of
    // going negative and calls OutOfTime. The last step finds no clock running and does not call
    // it again.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        CountingMode mode;
        mode.m_fTimeRemaining = c.start;
        for (const auto& [advance, left] : c.steps)
        {
            s_ClockMs += int64_t(advance * 1000.0f);
            mode.UpdateCountdown();
            EXPECT_NEAR(mode.m_fTimeRemaining, left, 1e-3f) << "after " << advance;
        }
        EXPECT_EQ(mode.outOfTime, c.outOfTime);
    }
    tmr_SetClockSource(nullptr);
    tmr_Init();
}

TEST(GameConsoleTest, StatsDropPacketsSwitchesTheDroppingEachTime)
{
    ScopedGlobal<TNetSwitches> keep(g_TNetSwitches);
    g_TNetSwitches = TNetSwitches{};
    // The count is set by hand so that the number in the reply can be told from a default.
    g_TNetSwitches.nDroppedPackets = 3;
    TConsole console{nullptr, nullptr, nullptr};
    kzGame::AddConsoleCommands(&console);
    const struct
    {
        const char* line;
        bool dropping;
        const char* reply;
    } cases[] = {
        {"stats droppackets", true,
         "Dropping guaranteed packets is ON\nWARNING:\nPackets are being dropped randomly\nPackets dropped 3\n"},
        {"stats DropPackets", false,
         "Dropping guaranteed packets is OFF\nWARNING:\nPackets are being dropped randomly\nPackets dropped 3\n"},
        {"stats   droppackets", true,
         "Dropping guaranteed packets is ON\nWARNING:\nPackets are being dropped randomly\nPackets dropped 3\n"},
        {"stats", true, "error"},
        {"stats dropp", true, "error"},
    };
    // The rows depend on their order, as each command flips the flag the row before has left: on,
    // off, on. The two rows with an error leave it on, and Execute returns true even for those.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        TString reply;
        EXPECT_TRUE(console.Execute(c.line, reply));
        EXPECT_EQ(g_TNetSwitches.bDropPackets, c.dropping);
        EXPECT_STREQ(reply.c_str(), c.reply);
    }
}
}  // namespace
