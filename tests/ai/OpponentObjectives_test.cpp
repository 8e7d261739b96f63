// The objective names: their keys by id, localised from the language's "Misc_Strings" page, a name
// the page lacks kept as its key, and the shipped pages holding every name. The opponents'
// objectives: the variants and their texts, the switch with its deadlines and rate limit, the choice
// rules with the random draws pinned down by seeding, the mission's modes and the route-search queue;
// on the block's ring, the handlers that build and follow routes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "ai/OpponentObjectives.h"
#include "ai/TAIOpponent.h"
#include "ai/TAIPathFinder.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/Random.h"
#include "tests/ai/PathFiles.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/ShippedTexts.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "tools/demogen/DemoRacePaths.h"

namespace
{
class ObjectiveNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        ResetObjectiveNames();
    }
    void TearDown() override
    {
        ResetObjectiveNames();
        TStringsDatabase::UnloadAll();
    }
    static void AddPage(const std::string& fullName, const std::string& text)
    {
        const TBuffer buffer(text.data(), static_cast<int32_t>(text.size()));
        TStringsDatabase::AddPage(fullName.c_str(), buffer);
    }
};

TEST_F(ObjectiveNamesTest, KeysByIdInGroupsOfThree)
{
    struct Case
    {
        int32_t id;
        const char* key;
    } const cases[] = {
        {0, "eOpponentObjective_None"},
        {1, "eOpponentObjective_CompleteRace1"},
        {6, "eOpponentObjective_PursueAndTwat3"},
        {16, "eOpponentObjective_KnackeredAndFreewheeling1"},
        {24, "eOpponentObjective_WaitForSomeHaplessSod3"},
        {28, "eOpponentObjective_FreeDriving1"},
        {30, "eOpponentObjective_FreeDriving3"},
        {-1, ""},
        {31, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetObjectiveName(c.id).c_str(), c.key) << c.id;
}

TEST_F(ObjectiveNamesTest, EachNameTakesTheTextUnderItsKeyAndAMissingOneKeepsTheKey)
{
    // Every name but RunAway2 (id 8), in reverse order, so that the lookup is by key and not by line.
    std::string text;
    for (int32_t i = OBJECTIVE_NAME_COUNT - 1; i >= 0; --i)
        if (i != 8)
            text += std::string(g_ObjectiveNameKeys[i]) + " \"objective " + std::to_string(i) + "\"\n";
    AddPage("Misc_Strings_UK.txt", text);
    dbg_SetMessageBoxesSuppressed(true);
    LocaliseObjectiveNames();
    dbg_SetMessageBoxesSuppressed(false);
    for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
    {
        const std::string expected = i == 8 ? g_ObjectiveNameKeys[8] : "objective " + std::to_string(i);
        EXPECT_EQ(std::string(g_ObjectiveNames[i].c_str()), expected) << i;
    }
}

TEST_F(ObjectiveNamesTest, TheShippedPagesHoldEveryName)
{
    for (const char* language : {"UK", "US"})
    {
        ASSERT_NO_FATAL_FAILURE(UseShippedMiscStrings(language));
        ResetObjectiveNames();
        LocaliseObjectiveNames();
        for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
            EXPECT_NE(std::string(g_ObjectiveNames[i].c_str()), g_ObjectiveNameKeys[i]) << language << " " << i;
    }
}

// --- the objectives ----------------------------------------------------------------------------

// Opponents of the demo car beside a player's car, with the queue table the roster would own.
class ObjectivesTest : public GameDataFixture
{
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        DemoDrivers::WriteCarFiles(Root() + "/game");
        Mount();
        TStringsDatabase::SetLanguage("UK");
        ResetObjectiveNames();
        rnd_Seed(1);
        TAIOpponent::s_Clock = 100.0f;
        TAIOpponent::s_Nastiness = 0.5f;
        TAIOpponent::s_AggressionLevel = 1;
        TAIOpponent::s_bRouteSearched = false;
        TAIOpponent::s_RouteSearches = 0;
        kzGame::s_bFreeDriving = 0;
        m_pPlayerCar = m_Drivers.Target(Vec3{0.0f, 0.0f, 20.0f});
        m_Player.m_pVehicle = m_pPlayerCar;
    }
    void TearDown() override
    {
        m_Opponents.clear();
        FreeTable();
        m_Drivers.Clear();
        m_Player.m_pVehicle = nullptr;
        AssetMgr_Destroy();
        GameDataFixture::TearDown();
    }

    // count opponents at the origin facing +z, indices 0.. in the order made, each with its entry.
    void MakeOpponents(int32_t count, bool cop = false)
    {
        m_Drivers.Start();
        // Each opponent made grows the table by its own entry, as the roster's opponents do.
        m_Opponents.clear();
        FreeTable();
        for (int32_t i = 0; i < count; ++i)
        {
            auto opponent = std::make_unique<DemoOpponent>(true, false, cop);
            EXPECT_EQ(opponent->m_iIndex, i);
            opponent->m_iMode = cop ? 3 : 1;
            // No turn at attacking unless a case asks for one.
            opponent->m_fModeHold = 1.0e10f;
            opponent->m_fFleeDistance = 55.0f;
            opponent->m_fLastPlayerHit = opponent->m_fLastRam = TAIOpponent::s_Clock;
            DemoDrivers::SetPosition(*opponent, Vec3{});
            m_Opponents.push_back(std::move(opponent));
        }
    }
    void FreeTable()
    {
        delete[] m_Shared.m_pSearches;
        m_Shared = TOpponentShared{};
    }
    TAIOpponent& Op(size_t i) { return *m_Opponents[i]; }
    TRouteSearchEntry& Entry(size_t i) { return m_Shared.m_pSearches[i]; }
    // The player's car turned by yaw radians about the up axis (0 faces +z, as the opponents do).
    void TurnPlayer(float yaw)
    {
        Quat q;
        quat_Identity(&q);
        quat_RotateUnitAxis(&q, Vec3{0.0f, 1.0f, 0.0f}, yaw);
        m_pPlayerCar->m_Car.m_pBody->m_pose.q = q;
    }
    static bool TextIs(const TAIOpponent& op, const char* groupKey)
    {
        const std::string text = op.GetObjectiveText().c_str();
        return text.rfind(groupKey, 0) == 0 && text.size() == std::string(groupKey).size() + 1;
    }
    static int32_t Base(int32_t id) { return id <= 0 ? 0 : id - (id - 1) % 3; }

    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    ScopedGlobal<TOpponentShared*> m_UseShared{TAIOpponent::s_pShared, &m_Shared};
    ScopedGlobal<CarDriver*> m_KeepFirst{kzGame::s_pFirstOpponent, nullptr};
    ScopedGlobal<float> m_KeepClock{TAIOpponent::s_Clock};
    ScopedGlobal<float> m_KeepNastiness{TAIOpponent::s_Nastiness};
    ScopedGlobal<int32_t> m_KeepAggression{TAIOpponent::s_AggressionLevel};
    ScopedGlobal<bool> m_KeepSearched{TAIOpponent::s_bRouteSearched};
    ScopedGlobal<int32_t> m_KeepSearches{TAIOpponent::s_RouteSearches};
    ScopedGlobal<bool> m_KeepFreeDriving{kzGame::s_bFreeDriving};
    PlayerInfo m_Player;
    DemoDrivers m_Drivers;
    CarDriver* m_pPlayerCar = nullptr;
    TOpponentShared m_Shared;
    std::vector<std::unique_ptr<DemoOpponent>> m_Opponents;
};

TEST_F(ObjectivesTest, VariantsStayInTheirGroupAndFreeDrivingTurnsTheRaceIntoDriving)
{
    struct Case
    {
        int32_t base;
        bool freeDriving;
        int32_t first;  // the three ids first .. first + 2
    } const cases[] = {
        {OBJECTIVE_COMPLETE_RACE, false, 1}, {OBJECTIVE_COMPLETE_RACE, true, 28},
        {OBJECTIVE_PURSUE_AND_TWAT, true, 4}, {OBJECTIVE_KNACKERED, false, 16},
        {OBJECTIVE_WAIT, true, 22},           {OBJECTIVE_FREE_DRIVING, false, 28},
    };
    for (const Case& c : cases)
    {
        kzGame::s_bFreeDriving = c.freeDriving ? 1 : 0;
        std::set<int32_t> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(TAIOpponent::RandomObjectiveVariant(c.base));
        EXPECT_EQ(seen, (std::set<int32_t>{c.first, c.first + 1, c.first + 2})) << c.base << " " << c.freeDriving;
    }
    // Past the table either way: the first race variant.
    kzGame::s_bFreeDriving = 0;
    for (int32_t base : {31, 40, -3, -10})
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(TAIOpponent::RandomObjectiveVariant(base), OBJECTIVE_COMPLETE_RACE) << base;
}

TEST_F(ObjectivesTest, TheSwitchSetsTextDeadlineAndPursuers)
{
    MakeOpponents(1);
    TAIOpponent& op = Op(0);
    const float now = TAIOpponent::s_Clock;
    struct Case
    {
        int32_t id;
        const char* group;
        float deadlineLow, deadlineHigh;
        bool freeDriving;
    } const cases[] = {
        {OBJECTIVE_PURSUE_AND_TWAT, "eOpponentObjective_PursueAndTwat", 90.0f, 90.0f, false},
        {OBJECTIVE_FREE_DRIVING, "eOpponentObjective_FreeDriving", 20.0f, 20.0f, false},
        {OBJECTIVE_WAIT, "eOpponentObjective_WaitForSomeHaplessSod", 20.0f, 60.0f, false},
        {OBJECTIVE_KNACKERED, "eOpponentObjective_KnackeredAndFreewheeling", 20.0f, 60.0f, false},
        {OBJECTIVE_COMPLETE_RACE, "eOpponentObjective_FreeDriving", 20.0f, 60.0f, true},
        {OBJECTIVE_COMPLETE_RACE, "eOpponentObjective_CompleteRace", 20.0f, 60.0f, false},
    };
    const Vec3 destination{5.0f, 0.0f, 30.0f};
    for (const Case& c : cases)
    {
        kzGame::s_bFreeDriving = c.freeDriving ? 1 : 0;
        // Far apart, so that no switch counts as a quick one.
        TAIOpponent::s_Clock += 10.0f;
        const float t = TAIOpponent::s_Clock;
        op.m_bDirection = 0;
        const void* argument = c.id == OBJECTIVE_PURSUE_AND_TWAT ? static_cast<const void*>(m_pPlayerCar)
                                                                  : static_cast<const void*>(&destination);
        op.SetObjective(c.id, argument);
        EXPECT_EQ(op.GetObjective(), c.id);
        EXPECT_TRUE(TextIs(op, c.group)) << op.GetObjectiveText().c_str();
        EXPECT_GE(op.m_fDeadline, t + c.deadlineLow) << c.id;
        EXPECT_LE(op.m_fDeadline, t + c.deadlineHigh) << c.id;
        EXPECT_EQ(op.m_fObjectiveStart, t);
        EXPECT_EQ(op.m_fLastChange, t);
        EXPECT_EQ(op.m_bDirection, 1);
        EXPECT_EQ(m_Shared.m_iPursuers, c.id == OBJECTIVE_PURSUE_AND_TWAT ? 1 : 0) << c.id;
        if (c.id == OBJECTIVE_PURSUE_AND_TWAT)
        {
            EXPECT_EQ(op.m_pPursuitTarget, m_pPlayerCar);
            EXPECT_EQ(op.m_bSteerToPoint, 1);
        }
        else
        {
            EXPECT_EQ(op.m_bSteerToPoint, 0) << "the pursuit's leave turns steering to a point off";
        }
        if (c.id == OBJECTIVE_FREE_DRIVING)
        {
            EXPECT_EQ(op.m_Destination.z, destination.z);
            EXPECT_EQ(op.m_FirstDestination.x, destination.x);
        }
    }
    EXPECT_GT(TAIOpponent::s_Clock, now);
}

TEST_F(ObjectivesTest, ASwitchEverySecondAsksForARespawnOnTheNinthAndKeepsItsObjective)
{
    MakeOpponents(1);
    TAIOpponent& op = Op(0);
    // Objectives without driving work of their own, taken in turn.
    const int32_t ids[] = {OBJECTIVE_WAIT, OBJECTIVE_RETURN_TO_START};
    for (int32_t k = 1; k <= 8; ++k)
    {
        TAIOpponent::s_Clock += 1.0f;
        op.SetObjective(ids[k % 2], nullptr);
        ASSERT_EQ(op.GetObjective(), ids[k % 2]) << k;
        EXPECT_EQ(op.m_iQuickChanges, k - 1) << k;
    }
    op.m_bObjectiveFinished = 1;
    const float deadline = op.m_fDeadline;
    TAIOpponent::s_Clock += 1.0f;
    op.SetObjective(ids[1], nullptr);
    EXPECT_EQ(op.GetObjective(), ids[0]) << "the ninth switch does not happen";
    EXPECT_EQ(op.m_fDeadline, deadline);
    EXPECT_EQ(op.m_bObjectiveFinished, 1);
    EXPECT_EQ(op.m_iQuickChanges, 0);
    EXPECT_EQ(op.m_fLastChange, 0.0f);
    // The count starts again: the next switch, a second later, goes through.
    TAIOpponent::s_Clock += 1.0f;
    op.SetObjective(ids[1], nullptr);
    EXPECT_EQ(op.GetObjective(), ids[1]);
    EXPECT_EQ(op.m_bObjectiveFinished, 0);
    EXPECT_EQ(op.m_iQuickChanges, 0);
}

TEST_F(ObjectivesTest, RouteSearchQueueKeepsItsOrderAsEntriesLeave)
{
    struct Case
    {
        int32_t leaver;  // -1: none leaves
        bool dequeue;
        std::vector<int32_t> positions;
    } const cases[] = {
        {-1, false, {1, 2, 3, 4}},
        {1, false, {1, 0, 2, 3}},
        {0, false, {0, 1, 2, 3}},
        {3, false, {1, 2, 3, 0}},
        {-1, true, {0, 1, 2, 3}},
        {2, true, {0, 1, 0, 2}},
    };
    for (const Case& c : cases)
    {
        m_Opponents.clear();
        MakeOpponents(4);
        for (size_t i = 0; i < 4; ++i)
        {
            Op(i).EnqueueRouteSearch(m_pPlayerCar);
            EXPECT_EQ(Entry(i).m_iState, ROUTE_SEARCH_WAITING);
            EXPECT_EQ(Entry(i).m_pTarget, m_pPlayerCar);
        }
        if (c.dequeue)
            Op(0).DequeueRouteSearch();
        if (c.leaver >= 0)
            Op(size_t(c.leaver)).LeaveRouteSearchQueue();
        std::vector<int32_t> positions;
        for (size_t i = 0; i < 4; ++i)
            positions.push_back(Entry(i).m_iPosition);
        EXPECT_EQ(positions, c.positions) << c.leaver << " " << c.dequeue;
        if (c.leaver >= 0)
        {
            EXPECT_EQ(Entry(size_t(c.leaver)).m_iState, ROUTE_SEARCH_IDLE);
        }
        EXPECT_EQ(Op(2).GetRouteSearchEntry(), &Entry(2));
    }
    // Only a waiting entry leaves: an idle one keeps the others where they are.
    m_Opponents.clear();
    MakeOpponents(2);
    Op(1).EnqueueRouteSearch(m_pPlayerCar);
    Op(0).LeaveRouteSearchQueue();
    EXPECT_EQ(Entry(1).m_iPosition, 1);
    // Outside a level there is no table.
    ScopedGlobal<TOpponentShared*> noTable(TAIOpponent::s_pShared, nullptr);
    EXPECT_EQ(Op(0).GetRouteSearchEntry(), nullptr);
    Op(0).EnqueueRouteSearch(m_pPlayerCar);
    Op(0).LeaveRouteSearchQueue();
}

TEST_F(ObjectivesTest, TwoAskingInOneFrameSearchOneFrameApart)
{
    // Whichever thinks first in the next frame, the head of the queue searches then and the other
    // in the frame after; the other shows the waiting text only when it looked before the head did.
    for (bool secondThinksFirst : {false, true})
    {
        m_Opponents.clear();
        MakeOpponents(2);
        TAIOpponent& first = Op(0);
        TAIOpponent& second = Op(1);
        TAIOpponent::s_Clock += 10.0f;
        first.SetObjective(OBJECTIVE_GET_NEAR_PLAYER, m_pPlayerCar);
        second.SetObjective(OBJECTIVE_GET_NEAR_PLAYER, m_pPlayerCar);
        EXPECT_EQ(Entry(0).m_iPosition, 1);
        EXPECT_EQ(Entry(1).m_iPosition, 2);
        ASSERT_TRUE(TextIs(second, "eOpponentObjective_GetNearPlayer"));

        TAIOpponent::s_RouteSearches = 0;
        TAIOpponent::ResetRouteBudget();
        if (secondThinksFirst)
            second.RunObjective(1);
        first.RunObjective(1);
        if (!secondThinksFirst)
            second.RunObjective(1);
        EXPECT_EQ(TAIOpponent::s_RouteSearches, 1);
        EXPECT_NE(Entry(0).m_iState, ROUTE_SEARCH_WAITING) << "the head searched";
        EXPECT_EQ(Entry(0).m_iPosition, 0);
        EXPECT_EQ(Entry(1).m_iState, ROUTE_SEARCH_WAITING);
        EXPECT_EQ(Entry(1).m_iPosition, 1);
        EXPECT_EQ(TextIs(second, "eOpponentObjective_WaitForSomeHaplessSod"), secondThinksFirst);
        EXPECT_EQ(second.GetObjective(), OBJECTIVE_GET_NEAR_PLAYER) << "waiting keeps the objective";

        // The same frame again: the budget is spent.
        second.RunObjective(1);
        EXPECT_EQ(Entry(1).m_iState, ROUTE_SEARCH_WAITING);

        TAIOpponent::ResetRouteBudget();
        second.RunObjective(1);
        EXPECT_EQ(TAIOpponent::s_RouteSearches, 2);
        EXPECT_NE(Entry(1).m_iState, ROUTE_SEARCH_WAITING);
        EXPECT_EQ(Entry(1).m_iPosition, 0);
    }
}

TEST_F(ObjectivesTest, AnEarlierSearchResultIsActedOnWhenApproachingAgain)
{
    struct Case
    {
        int32_t result;
        bool inSight;
        int32_t objective;
        bool finished;
    } const cases[] = {
        {ROUTE_SEARCH_FOUND, true, OBJECTIVE_PURSUE_AND_TWAT, false},
        {ROUTE_SEARCH_SAME_SECTION, true, OBJECTIVE_PURSUE_AND_TWAT, false},
        {ROUTE_SEARCH_FOUND, false, OBJECTIVE_FREE_DRIVING, false},
        {ROUTE_SEARCH_FAILED, true, OBJECTIVE_GET_NEAR_PLAYER, true},
    };
    for (const Case& c : cases)
    {
        m_Opponents.clear();
        MakeOpponents(1);
        TAIOpponent& op = Op(0);
        Entry(0).m_iState = c.result;
        op.m_bPlayerInSight = c.inSight ? 1 : 0;
        TAIOpponent::s_Clock += 10.0f;
        op.SetObjective(OBJECTIVE_GET_NEAR_PLAYER, m_pPlayerCar);
        EXPECT_EQ(op.GetObjective(), c.objective) << c.result << " " << c.inSight;
        EXPECT_EQ(op.m_bObjectiveFinished != 0, c.finished) << c.result;
        EXPECT_EQ(Entry(0).m_iState, ROUTE_SEARCH_IDLE);
        EXPECT_EQ(Entry(0).m_iPosition, 0);
        if (c.objective == OBJECTIVE_FREE_DRIVING)
        {
            EXPECT_EQ(op.m_Destination.z, 20.0f) << "to where the player is";
        }
        if (c.objective == OBJECTIVE_PURSUE_AND_TWAT)
        {
            EXPECT_EQ(op.m_pPursuitTarget, m_pPlayerCar);
        }
    }
}

TEST_F(ObjectivesTest, AnotherObjectiveLeavesTheQueue)
{
    MakeOpponents(2);
    TAIOpponent::s_Clock += 10.0f;
    Op(0).SetObjective(OBJECTIVE_GET_NEAR_PLAYER, m_pPlayerCar);
    Op(1).SetObjective(OBJECTIVE_GET_NEAR_PLAYER, m_pPlayerCar);
    TAIOpponent::s_Clock += 10.0f;
    Op(0).SetObjective(OBJECTIVE_WAIT, nullptr);
    EXPECT_EQ(Entry(0).m_iState, ROUTE_SEARCH_IDLE);
    EXPECT_EQ(Entry(0).m_iPosition, 0);
    EXPECT_EQ(Entry(1).m_iPosition, 1) << "the one behind moves up";
}

TEST_F(ObjectivesTest, HitsTurnARacerOnThePlayerOnlyWhenItIsAngryEnough)
{
    // With a free-play nastiness of 0 the threshold is 10000: no hit makes it angry enough.
    struct Case
    {
        float threshold;
        float anger;
        bool hard;
        bool byPlayer;
        int32_t current;
        bool attacks;
    } const cases[] = {
        {10000.0f, 1.0f, true, true, OBJECTIVE_COMPLETE_RACE, false},
        {10000.0f, 1.0f, false, true, OBJECTIVE_COMPLETE_RACE, false},
        {0.5f, 1.0f, true, true, OBJECTIVE_COMPLETE_RACE, true},
        {0.5f, 1.0f, false, true, OBJECTIVE_COMPLETE_RACE, true},
        {0.5f, 1.0f, true, false, OBJECTIVE_COMPLETE_RACE, false},
        {0.5f, 0.4f, true, true, OBJECTIVE_COMPLETE_RACE, false},
        {0.5f, 1.0f, true, true, OBJECTIVE_GET_NEAR_PLAYER, false},
    };
    for (const Case& c : cases)
    {
        for (uint32_t seed = 1; seed <= 20; ++seed)
        {
            m_Opponents.clear();
            MakeOpponents(1);
            TAIOpponent& op = Op(0);
            TAIOpponent::s_Nastiness = 0.0f;
            op.m_fAngerThreshold = c.threshold;
            op.m_fAnger = c.anger;
            op.m_bHitByPlayer = 1;
            op.m_bHardHit = c.hard ? 1 : 0;
            op.m_pLastHitter = c.byPlayer ? m_pPlayerCar : nullptr;
            op.m_iObjective = c.current;
            rnd_Seed(seed);
            op.ChooseObjective(false);
            const int32_t expected = c.attacks ? OBJECTIVE_GET_NEAR_PLAYER : c.current;
            EXPECT_EQ(op.GetObjective(), expected) << c.threshold << " " << c.anger << " " << c.hard << " seed " << seed;
        }
    }
}

TEST_F(ObjectivesTest, TheFirstHeadOnSightingMayTurnItOnThePlayer)
{
    constexpr float kPi = 3.14159265f;
    struct Case
    {
        float yaw;  // the player's heading; pi meets the opponent head-on
        float anger;
        bool racerLock;
        bool seenBefore;
        int32_t pursuers;
        bool attacks;  // with every draw
        bool never;    // with no draw
    } const cases[] = {
        // f = 1 and q = 0.5: r < 1 always.
        {kPi, 1.0f, false, false, 0, true, false},
        // Same heading and calm: r < 0 never.
        {0.0f, 0.0f, false, false, 0, false, true},
        // Head-on but the pursuers are many: q = 0, so only r < 0.5 attacks.
        {kPi, 1.0f, false, false, 2, false, false},
        {kPi, 1.0f, true, false, 0, false, true},
        {kPi, 1.0f, false, true, 0, false, true},
    };
    for (const Case& c : cases)
    {
        int attacks = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed)
        {
            m_Opponents.clear();
            MakeOpponents(1);
            TAIOpponent& op = Op(0);
            TurnPlayer(c.yaw);
            op.m_fAngerThreshold = 10000.0f;
            op.m_fAnger = c.anger;
            op.m_bPlayerInSight = 1;
            op.m_bRacerLock = c.racerLock ? 1 : 0;
            op.m_bFirstSighting = c.seenBefore ? 0 : 1;
            op.m_iObjective = OBJECTIVE_COMPLETE_RACE;
            m_Shared.m_iPursuers = c.pursuers;
            rnd_Seed(seed);
            op.ChooseObjective(false);
            attacks += op.GetObjective() == OBJECTIVE_GET_NEAR_PLAYER ? 1 : 0;
            EXPECT_EQ(op.m_bFirstSighting, c.racerLock ? 1 : 0) << "one look only";
            // The look is over: asked again, it does not attack for this sighting.
            if (op.GetObjective() != OBJECTIVE_GET_NEAR_PLAYER && !c.racerLock)
            {
                op.ChooseObjective(false);
                EXPECT_EQ(op.GetObjective(), OBJECTIVE_COMPLETE_RACE);
            }
        }
        if (c.attacks)
            EXPECT_EQ(attacks, 40) << c.yaw;
        else if (c.never)
            EXPECT_EQ(attacks, 0) << c.yaw;
        else
        {
            EXPECT_GT(attacks, 0);
            EXPECT_LT(attacks, 40);
        }
    }
}

TEST_F(ObjectivesTest, AVeryHardHitOnABadlyDamagedCarMakesItFlee)
{
    struct Case
    {
        int32_t engineDamage;  // 90: health 10
        float distance;
        float nastiness;
        bool pursuing;
        bool flees;  // with every draw; else with none
    } const cases[] = {
        // 0.6 + 0.4: certain.
        {90, 20.0f, 0.0f, true, true},
        // 0.6 - 0.6: never.
        {90, 20.0f, 1.2f, false, false},
        // Health 75 and over 20 percent.
        {0, 20.0f, 0.0f, true, false},
        // Beyond the flee distance of 55.
        {90, 60.0f, 0.0f, true, false},
    };
    for (const Case& c : cases)
    {
        for (uint32_t seed = 1; seed <= 20; ++seed)
        {
            m_Opponents.clear();
            MakeOpponents(1);
            TAIOpponent& op = Op(0);
            op.m_Car.m_Damage.m_PartDamage[0] = c.engineDamage;
            TAIOpponent::s_Nastiness = c.nastiness;
            op.m_fAnger = 0.7f;
            op.m_fAngerThreshold = 10000.0f;
            op.m_bVeryHardHit = op.m_bHardHit = op.m_bHitByPlayer = 1;
            op.m_fPlayerDistance = c.distance;
            if (c.pursuing)
            {
                op.m_iObjective = OBJECTIVE_PURSUE_AND_TWAT;
                op.m_pPursuitTarget = m_pPlayerCar;
                m_Shared.m_iPursuers = 1;
            }
            else
            {
                op.m_iObjective = OBJECTIVE_COMPLETE_RACE;
            }
            rnd_Seed(seed);
            op.ChooseObjective(false);
            EXPECT_EQ(op.GetObjective() == OBJECTIVE_RUN_AWAY, c.flees) << c.engineDamage << " seed " << seed;
            if (c.flees)
            {
                EXPECT_EQ(op.m_fAnger, 0.0f);
                EXPECT_EQ(m_Shared.m_iPursuers, 0) << "the pursuit was left";
            }
        }
    }
}

TEST_F(ObjectivesTest, TheDefaultFollowsTheModeOnceSampled)
{
    struct Case
    {
        bool cop;
        int32_t mode;
        bool sampled;
        int32_t objective;
    } const cases[] = {
        {false, 1, true, OBJECTIVE_COMPLETE_RACE},  {false, 3, true, OBJECTIVE_GET_NEAR_PLAYER},
        {true, 3, true, OBJECTIVE_GET_NEAR_PLAYER}, {false, 3, false, OBJECTIVE_COMPLETE_RACE},
        {true, 1, false, OBJECTIVE_GET_NEAR_PLAYER}, {true, 3, false, OBJECTIVE_GET_NEAR_PLAYER},
    };
    for (const Case& c : cases)
    {
        m_Opponents.clear();
        MakeOpponents(1, c.cop);
        TAIOpponent& op = Op(0);
        op.m_iMode = c.mode;
        op.m_bSampled = c.sampled ? 1 : 0;
        op.m_bGiveUp = 1;
        op.m_iRecoveryCount = 3;
        op.ChooseObjective(true);
        EXPECT_EQ(op.GetObjective(), c.objective) << c.cop << " " << c.mode << " " << c.sampled;
        EXPECT_EQ(op.m_bGiveUp, 0);
        EXPECT_EQ(op.m_iRecoveryCount, 0);
        // Without the default nothing else would have been chosen.
        m_Opponents.clear();
        MakeOpponents(1, c.cop);
        Op(0).m_iMode = c.mode;
        const int32_t before = Op(0).GetObjective();
        Op(0).ChooseObjective(false);
        EXPECT_EQ(Op(0).GetObjective(), before);
    }
}

TEST_F(ObjectivesTest, AKnackeredOpponentChoosesNothing)
{
    MakeOpponents(1);
    TAIOpponent& op = Op(0);
    op.SetObjective(OBJECTIVE_KNACKERED, nullptr);
    EXPECT_TRUE(TextIs(op, "eOpponentObjective_KnackeredAndFreewheeling"));
    op.m_bSampled = 1;
    op.m_bPlayerInSight = 1;
    op.m_fAnger = 1.0f;
    op.m_fAngerThreshold = 0.0f;
    op.m_bHitByPlayer = op.m_bHardHit = 1;
    op.m_pLastHitter = m_pPlayerCar;
    op.ChooseObjective(true);
    EXPECT_EQ(op.GetObjective(), OBJECTIVE_KNACKERED);
}

TEST_F(ObjectivesTest, RacersTakeTurnsAtAttacking)
{
    struct Case
    {
        int32_t mode;
        float sinceFighting;
        int32_t attackers;
        int32_t maxAttackers;
        int32_t modeAfter;
        int32_t attackersAfter;
        float holdAdded;
    } const cases[] = {
        {1, 50.0f, 0, 1, 3, 1, 20.0f},
        {1, 50.0f, 1, 1, 1, 1, 0.0f},
        {1, 30.0f, 0, 1, 1, 0, 0.0f},
        {3, 50.0f, 1, 1, 1, 0, 0.0f},
        {3, 30.0f, 1, 1, 3, 1, 0.0f},
    };
    for (const Case& c : cases)
    {
        m_Opponents.clear();
        MakeOpponents(1);
        TAIOpponent& op = Op(0);
        op.m_iMode = c.mode;
        op.m_fModeHold = 40.0f;
        m_Shared.m_iAttackers = c.attackers;
        TAIOpponent::s_AggressionLevel = c.maxAttackers;
        // The later of the two marks counts.
        op.m_fLastPlayerHit = TAIOpponent::s_Clock - c.sinceFighting;
        op.m_fLastRam = TAIOpponent::s_Clock - c.sinceFighting - 100.0f;
        op.ChooseObjective(false);
        EXPECT_EQ(op.m_iMode, c.modeAfter) << c.mode << " " << c.sinceFighting << " " << c.attackers;
        EXPECT_EQ(m_Shared.m_iAttackers, c.attackersAfter);
        EXPECT_EQ(op.m_fModeHold, 40.0f + c.holdAdded);
    }
    // Cops keep their mode.
    m_Opponents.clear();
    MakeOpponents(1, true);
    Op(0).m_fModeHold = 0.0f;
    Op(0).m_fLastPlayerHit = Op(0).m_fLastRam = 0.0f;
    m_Shared.m_iAttackers = 1;
    Op(0).ChooseObjective(false);
    EXPECT_EQ(Op(0).m_iMode, 3);
    EXPECT_EQ(m_Shared.m_iAttackers, 1);
}

TEST_F(ObjectivesTest, TheMissionSetsTheMode)
{
    MakeOpponents(1);
    TAIOpponent& op = Op(0);
    op.SetAttackMode();
    EXPECT_EQ(op.m_iMode, 3);
    EXPECT_EQ(m_Shared.m_iAttackers, 1);
    EXPECT_EQ(op.m_bObjectiveFinished, 1);
    EXPECT_TRUE(TextIs(op, "eOpponentObjective_GetNearPlayer"));
    EXPECT_GE(op.m_fModeHold, 1.0e10f);
    op.SetAttackMode();
    EXPECT_EQ(m_Shared.m_iAttackers, 1) << "already attacking";

    op.m_fAnger = 0.5f;
    op.SetRacerMode();
    EXPECT_EQ(op.m_iMode, 1);
    EXPECT_EQ(m_Shared.m_iAttackers, 0);
    EXPECT_EQ(op.m_bRacerLock, 1);
    EXPECT_EQ(op.m_fAnger, 0.0f);
    EXPECT_GE(op.m_fAngerThreshold, 1.0e9f);
    EXPECT_TRUE(TextIs(op, "eOpponentObjective_CompleteRace"));
    op.SetRacerMode();
    EXPECT_EQ(m_Shared.m_iAttackers, 0) << "a racer leaves no attackers behind";
    // Locked, even an angry first sighting is no reason.
    op.m_bPlayerInSight = 1;
    TurnPlayer(3.14159265f);
    op.m_fAnger = 1.0f;
    op.ChooseObjective(false);
    EXPECT_NE(op.GetObjective(), OBJECTIVE_GET_NEAR_PLAYER);
}

TEST_F(ObjectivesTest, AParkedCopIsWokenBeforeItsObjectiveRuns)
{
    for (bool cop : {false, true})
    {
        m_Opponents.clear();
        MakeOpponents(1, cop);
        TAIOpponent& op = Op(0);
        op.GetBody()->Freeze();
        ASSERT_FALSE(op.GetBody()->IsSimulated());
        op.m_iObjective = OBJECTIVE_WAIT;
        op.RunObjective(1);
        EXPECT_EQ(op.GetBody()->IsSimulated(), cop);
    }
}

TEST_F(ObjectivesTest, APursuitEndsOrTurnsToDrivingWhenThePlayerIsLost)
{
    struct Case
    {
        int32_t mode;
        float anger;
        float sinceStart;
        bool inSight;
        float distance;
        int32_t objective;
        bool finished;
    } const cases[] = {
        // Not an attacker and calm for over 10 s.
        {1, 0.1f, 11.0f, true, 10.0f, OBJECTIVE_PURSUE_AND_TWAT, true},
        // Lost from sight: far away ends it, nearer drives to where the player is.
        {3, 0.1f, 4.0f, false, 250.0f, OBJECTIVE_PURSUE_AND_TWAT, true},
        {3, 0.1f, 4.0f, false, 50.0f, OBJECTIVE_FREE_DRIVING, false},
        // Too soon to give up.
        {3, 0.1f, 2.0f, false, 50.0f, OBJECTIVE_PURSUE_AND_TWAT, false},
        {1, 0.9f, 11.0f, true, 50.0f, OBJECTIVE_PURSUE_AND_TWAT, false},
    };
    for (const Case& c : cases)
    {
        m_Opponents.clear();
        MakeOpponents(1);
        TAIOpponent& op = Op(0);
        op.m_iMode = c.mode;
        op.m_fAnger = c.anger;
        op.m_fAngerThreshold = 0.5f;
        TAIOpponent::s_Clock += 10.0f;
        op.SetObjective(OBJECTIVE_PURSUE_AND_TWAT, m_pPlayerCar);
        TAIOpponent::s_Clock += c.sinceStart;
        op.m_bPlayerInSight = c.inSight ? 1 : 0;
        op.m_fPlayerDistance = c.distance;
        op.RunObjective(1);
        EXPECT_EQ(op.GetObjective(), c.objective) << c.mode << " " << c.sinceStart << " " << c.distance;
        EXPECT_EQ(op.m_bObjectiveFinished != 0, c.finished) << c.mode << " " << c.sinceStart;
        EXPECT_EQ(m_Shared.m_iPursuers, c.objective == OBJECTIVE_PURSUE_AND_TWAT ? 1 : 0);
    }
}
}  // namespace

// --- on the block's ring ---------------------------------------------------------------------------

namespace
{
// The objectives on the block's ring of opponent paths, as the demo draws it.
class ObjectivesOnTheRingTest : public ObjectivesTest
{
protected:
    void SetUp() override
    {
        ObjectivesTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string name = WritePathFiles(m_Folders, demo_RacePathSpec(), "ring");
        MountPathFiles();
        m_pFinder = std::make_unique<TAIPathFinder>(name.c_str(), 0);
        ASSERT_EQ(m_pFinder->GetRaceLineLength(), DEMO_RACE_LINE_SECTIONS);
        MakeOpponents(1);
        Op(0).m_pFinder = m_pFinder.get();
        TAIOpponent::s_Clock += 10.0f;
    }
    void TearDown() override
    {
        m_Opponents.clear();
        m_pFinder.reset();
        ObjectivesTest::TearDown();
    }
    std::vector<int32_t> Route(const TAIOpponent& op) const
    {
        return std::vector<int32_t>(op.m_Route, op.m_Route + op.m_iRouteLength);
    }
    // The race-line entry of a section, -1 when it is not on the line.
    int32_t EntryOf(int32_t section) const
    {
        for (int32_t i = 0; i < m_pFinder->GetRaceLineLength(); ++i)
            if (m_pFinder->GetRaceLineSection(i) == section)
                return i;
        return -1;
    }

    std::unique_ptr<TAIPathFinder> m_pFinder;
    // The ring's middle line.
    const float m_Mid = 0.5f * (DEMO_BLOCK_HALF + DEMO_ROAD_HALF);
};
}  // namespace

TEST_F(ObjectivesOnTheRingTest, CompleteRaceTakesTheWayToTheRaceLineAndOneLap)
{
    TAIOpponent& op = Op(0);
    struct Case
    {
        const char* name;
        Vec3 car;
        size_t head;  // sections before the lap
    } const cases[] = {
        // On the east side below the middle: the lap starts on the car's own section.
        {"on the line", {m_Mid + 1.0f, 0.5f, -9.0f}, 0},
        // On the east arm to the centre: back out along the arm's twin, then the lap.
        {"on an arm", {20.0f, 0.5f, 1.0f}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DemoDrivers::SetPosition(op, c.car);
        TAIOpponent::s_Clock += 10.0f;
        op.SetObjective(OBJECTIVE_COMPLETE_RACE, nullptr);
        ASSERT_EQ(op.GetObjective(), OBJECTIVE_COMPLETE_RACE);
        EXPECT_EQ(op.m_bObjectiveFinished, 0);
        const std::vector<int32_t> route = Route(op);
        ASSERT_EQ(route.size(), c.head + DEMO_RACE_LINE_SECTIONS);
        const int32_t first = EntryOf(route[c.head]);
        ASSERT_GE(first, 0);
        for (size_t i = 0; i < size_t(DEMO_RACE_LINE_SECTIONS); ++i)
            EXPECT_EQ(route[c.head + i], m_pFinder->GetRaceLineSection(first + int32_t(i))) << i;
        for (size_t i = 0; i < c.head; ++i)
        {
            EXPECT_EQ(EntryOf(route[i]), -1) << "the way there is off the line";
            EXPECT_TRUE(m_pFinder->IsSuccessor(route[i + 1], route[i])) << i;
        }
        EXPECT_EQ(op.m_iRouteIndex, 0);
    }
    // The car on the line starts where it is: its own section first.
    DemoDrivers::SetPosition(op, Vec3{m_Mid + 1.0f, 0.5f, -9.0f});
    float distance = 0.0f, height = 0.0f;
    int32_t point = 0;
    TAIOpponent::s_Clock += 10.0f;
    op.SetObjective(OBJECTIVE_COMPLETE_RACE, nullptr);
    ASSERT_GT(op.m_iRouteLength, 0);
    EXPECT_EQ(op.m_Route[0], m_pFinder->NearestSection(Vec3{m_Mid + 1.0f, 0.5f, -9.0f}, &distance, &point, &height));
}

TEST_F(ObjectivesOnTheRingTest, ARaceThatCannotBeFollowedTurnsOnASightedPlayerOrEnds)
{
    struct Case
    {
        bool inSight, racerLock;
        int32_t objective;
        bool finished;
    } const cases[] = {
        {true, false, OBJECTIVE_PURSUE_AND_TWAT, false},
        {false, false, OBJECTIVE_COMPLETE_RACE, true},
        {true, true, OBJECTIVE_COMPLETE_RACE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "in sight " << c.inSight << " lock " << c.racerLock);
        TAIOpponent& op = Op(0);
        DemoDrivers::SetPosition(op, Vec3{m_Mid + 1.0f, 0.5f, -9.0f});
        TAIOpponent::s_Clock += 10.0f;
        op.SetObjective(OBJECTIVE_COMPLETE_RACE, nullptr);
        ASSERT_EQ(op.m_iRouteLength, DEMO_RACE_LINE_SECTIONS);
        // Then the car is carried 250 off the ring: the route cannot be followed.
        DemoDrivers::SetPosition(op, Vec3{m_Mid + 250.0f, 0.5f, 0.0f});
        op.m_bPlayerInSight = c.inSight ? 1 : 0;
        op.m_bRacerLock = c.racerLock ? 1 : 0;
        op.RunObjective(1);
        EXPECT_EQ(op.GetObjective(), c.objective);
        EXPECT_EQ(op.m_bObjectiveFinished != 0, c.finished);
        if (c.objective == OBJECTIVE_PURSUE_AND_TWAT)
        {
            EXPECT_EQ(op.m_pPursuitTarget, m_pPlayerCar);
        }
        op.SetObjective(OBJECTIVE_NONE, nullptr);
        TAIOpponent::s_Clock += 10.0f;
    }
}

TEST_F(ObjectivesOnTheRingTest, ArrivingNearThePlayerPursuesDrivesToItOrEnds)
{
    struct Case
    {
        bool inSight;
        float distance;
        int32_t objective;
        bool finished;
    } const cases[] = {
        {true, 50.0f, OBJECTIVE_PURSUE_AND_TWAT, false},
        {false, 199.0f, OBJECTIVE_FREE_DRIVING, false},
        {false, 200.0f, OBJECTIVE_GET_NEAR_PLAYER, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        TAIOpponent& op = Op(0);
        // The search has run: the route is the one section the car stands on, near its end, and
        // following it answers 1 (arrived).
        DemoDrivers::SetPosition(op, Vec3{m_Mid, 0.5f, 28.0f});
        op.m_iObjective = OBJECTIVE_GET_NEAR_PLAYER;
        op.m_bObjectiveFinished = 0;
        Entry(0).m_iState = ROUTE_SEARCH_IDLE;
        float distance = 0.0f, height = 0.0f;
        int32_t point = 0;
        op.m_iRouteLength = 0;
        op.PushRouteSection(m_pFinder->NearestSection(Vec3{m_Mid, 0.5f, 28.0f}, &distance, &point, &height));
        op.m_iRouteIndex = 0;
        ASSERT_EQ(op.FollowRoute(true), ROUTE_DONE);
        op.m_bPlayerInSight = c.inSight ? 1 : 0;
        op.m_fPlayerDistance = c.distance;
        op.RunObjective(1);
        EXPECT_EQ(op.GetObjective(), c.objective);
        EXPECT_EQ(op.m_bObjectiveFinished != 0, c.finished);
        if (c.objective == OBJECTIVE_FREE_DRIVING)
        {
            EXPECT_EQ(op.m_Destination.x, 0.0f) << "to where the player is";
            EXPECT_EQ(op.m_Destination.z, 20.0f);
        }
        op.SetObjective(OBJECTIVE_NONE, nullptr);
        TAIOpponent::s_Clock += 10.0f;
    }
}

TEST_F(ObjectivesOnTheRingTest, RunningAwayTakesTheNearestSectionAndTwelveMore)
{
    TAIOpponent& op = Op(0);
    for (const Vec3& car : {Vec3{m_Mid + 1.0f, 0.5f, -9.0f}, Vec3{20.0f, 0.5f, 1.0f}, Vec3{-10.0f, 0.5f, -m_Mid}})
    {
        SCOPED_TRACE(::testing::Message() << car.x << " " << car.z);
        DemoDrivers::SetPosition(op, car);
        float distance = 0.0f, height = 0.0f;
        int32_t point = 0;
        const int32_t nearest = m_pFinder->NearestSection(car, &distance, &point, &height);
        op.m_iRouteLength = 5;  // whatever it held goes
        TAIOpponent::s_Clock += 10.0f;
        const float start = TAIOpponent::s_Clock;
        op.SetObjective(OBJECTIVE_RUN_AWAY, nullptr);
        ASSERT_EQ(op.GetObjective(), OBJECTIVE_RUN_AWAY);
        EXPECT_EQ(op.m_bObjectiveFinished, 0);
        EXPECT_EQ(op.m_bSteerToPoint, 0);
        EXPECT_GE(op.m_fRunAwayEnd, start + 30.0f);
        EXPECT_LT(op.m_fRunAwayEnd, start + 90.0f);
        const std::vector<int32_t> route = Route(op);
        ASSERT_EQ(route.size(), 13u);
        EXPECT_EQ(route[0], nearest);
        for (size_t i = 0; i + 1 < route.size(); ++i)
            EXPECT_TRUE(m_pFinder->IsSuccessor(route[i + 1], route[i])) << i;
        op.SetObjective(OBJECTIVE_NONE, nullptr);
    }
}
