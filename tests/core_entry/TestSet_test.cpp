// The level test set: the Test Parameters dialog on the scripted back end, the set's list, and the
// game core's stepping of it on the game clock and state.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/entry/TestSet.h"
#include "library/foundation/dbg.h"
#include "platform/dialog/DialogFake.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"

namespace
{
// The set lives in globals, so both ends of a test reset it and nothing carries over. A dialog
// test scripts its steps first, runs the dialog to its end, and then reads the result from
// g_pTestSet and g_bTestSetRunning.
class TestSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSet_Reset();
        dlg_SetBackend(&m_Fake);
    }
    void TearDown() override
    {
        // The fake is a member of the fixture, so its pointer has to be withdrawn before the
        // fixture is destroyed.
        dlg_SetBackend(nullptr);
        TestSet_Reset();
    }

    // The dialog over races "r0" to "r3" (item data 10 to 13, as database indices); `steps` then
    // play. Its end result.
    int32_t RunDialog(const std::function<void(DialogFakeBackend&)>& steps)
    {
        // Scripted first, so the races are in the list before the test's own steps select among
        // them.
        m_Fake.Inspect([](Dialog& d) {
            // The data differs from the row number: row 2 carries race 12, so a dialog that stored
            // rows would be caught.
            for (int32_t i = 0; i < 4; ++i)
                d.AddItem(TESTSET_AVAILABLE, "r" + std::to_string(i), 10 + i);
        });
        // This adds to the script; the steps play once dlg_RunModal opens the dialog.
        steps(m_Fake);
        const int32_t result = dlg_RunModal(app_TestParametersTemplate(), app_TestParametersDialogProc);
        // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(m_Fake.Refused(), 0u) << m_Fake.Log();
        return result;
    }

    // Walks the links directly and leaves m_iPosition alone, where NextLevel would use up entries.
    // Without a set the result is empty.
    std::vector<int32_t> Races()
    {
        std::vector<int32_t> races;
        if (g_pTestSet)
            for (TestSet::Entry* e = g_pTestSet->m_pFirst; e; e = e->next)
                races.push_back(*e->race);
        return races;
    }

    DialogFakeBackend m_Fake;
};

TEST(TestSetList, HandsOutItsEntriesInOrderThenMinusOne)
{
    TestSet set;
    // A bare set starts in mode 2, while an untouched dialog records mode 0.
    EXPECT_EQ(set.m_iTimeMode, 2);
    EXPECT_EQ(set.m_iOrder, 0);
    EXPECT_EQ(set.m_iCount, 0);
    // Asking an empty set must not move the position, or the first race appended below would be
    // skipped.
    EXPECT_EQ(set.NextLevel(), -1);
    // Race 4 appears twice because duplicates are entries of their own and must both be handed
    // out.
    for (int32_t race : {4, 4, 1})
        set.Append(race);
    EXPECT_EQ(set.m_iCount, 3);
    EXPECT_EQ(set.NextLevel(), 4);
    EXPECT_EQ(set.NextLevel(), 4);
    EXPECT_EQ(set.NextLevel(), 1);
    EXPECT_EQ(set.NextLevel(), -1);
    EXPECT_EQ(set.NextLevel(), -1);
    EXPECT_EQ(set.m_iPosition, 3) << "the position stops at the count";
}

TEST_F(TestSetTest, TheDialogStartsOnRandomSequentiallyAndFiveMinutesDisabled)
{
    // The minutes field follows the time choice: disabled at first, enabled by the timed button
    // and disabled again by another. Clicking 2 ends the dialog with result 0 and leaves no set.
    EXPECT_EQ(RunDialog([](DialogFakeBackend& f) {
                  f.Inspect([](Dialog& d) {
                      EXPECT_TRUE(d.GetCheck(TESTSET_RANDOM_TIME));
                      EXPECT_TRUE(d.GetCheck(TESTSET_SEQUENTIAL));
                      EXPECT_EQ(d.GetText(TESTSET_MINUTES), "5");
                      EXPECT_FALSE(d.IsEnabled(TESTSET_MINUTES));
                  })
                      .Click(TESTSET_TIMED)
                      .Inspect([](Dialog& d) { EXPECT_TRUE(d.IsEnabled(TESTSET_MINUTES)); })
                      .Click(TESTSET_UNTIL_BROKEN)
                      .Inspect([](Dialog& d) { EXPECT_FALSE(d.IsEnabled(TESTSET_MINUTES)); })
                      .Click(2);
              }),
              0);
    EXPECT_EQ(g_pTestSet, nullptr);
    EXPECT_FALSE(g_bTestSetRunning);
}

TEST_F(TestSetTest, OkRecordsTheChoicesAndTheListFromTheTop)
{
    struct Case
    {
        const char* name;
        std::function<void(DialogFakeBackend&)> choices;
        // 1 when OK starts a set, 0 when nothing starts.
        int32_t result;
        std::vector<int32_t> races;
        int32_t timeMode;
        // Expected in both elements of m_fMinutes.
        float minutes;
        int32_t order;
    };
    const Case cases[] = {
        {"an empty list starts nothing", [](DialogFakeBackend& f) { f.PressOk(); }, 0, {}, 0, 0.0f, 0},
        {"the same race twice, random time",
         [](DialogFakeBackend& f) { f.Select(TESTSET_AVAILABLE, 2).Click(TESTSET_ADD).Click(TESTSET_ADD).PressOk(); },
         1, {12, 12}, 0, 0.0f, 0},
        {"typed minutes, randomly",
         [](DialogFakeBackend& f) {
             // Both rows stay selected, and one Add takes them in list order and not in click
             // order: rows 3 and 0 give races 10, 13.
             f.Select(TESTSET_AVAILABLE, 3)
                 .Select(TESTSET_AVAILABLE, 0)
                 .Click(TESTSET_ADD)
                 .Click(TESTSET_TIMED)
                 .Type(TESTSET_MINUTES, "12.5")
                 .Click(TESTSET_RANDOM_ORDER)
                 .PressOk();
         },
         1, {10, 13}, 1, 12.5f, 1},
        {"minutes that are no number read 0",
         [](DialogFakeBackend& f) {
             // Unreadable minutes do not stop the set from starting.
             f.Select(TESTSET_AVAILABLE, 1)
                 .Click(TESTSET_ADD)
                 .Click(TESTSET_TIMED)
                 .Type(TESTSET_MINUTES, "soon")
                 .Click(TESTSET_EXHAUSTIVE)
                 .PressOk();
         },
         1, {11}, 1, 0.0f, 2},
        {"removed entries go, the last first",
         [](DialogFakeBackend& f) {
             // The list to test is 10, 11, 12, and rows 0 and 2 are removed. Taking row 0 out
             // first would move race 12 up to row 1 and make row 2 invalid; from the end, 12 goes,
             // then 10, and 11 remains.
             f.Select(TESTSET_AVAILABLE, 0)
                 .Select(TESTSET_AVAILABLE, 1)
                 .Select(TESTSET_AVAILABLE, 2)
                 .Click(TESTSET_ADD)
                 .Select(TESTSET_TO_TEST, 0)
                 .Select(TESTSET_TO_TEST, 2)
                 .Click(TESTSET_REMOVE)
                 .Click(TESTSET_UNTIL_BROKEN)
                 .PressOk();
         },
         1, {11}, 2, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        // The cases share one fixture, so the set of the case before has to go.
        TestSet_Reset();
        EXPECT_EQ(RunDialog(c.choices), c.result) << c.name;
        EXPECT_EQ(Races(), c.races) << c.name;
        EXPECT_EQ(g_bTestSetRunning, c.result == 1) << c.name;
        // Leaving here also keeps races.front() below from being called on an empty vector.
        if (c.result != 1)
        {
            EXPECT_EQ(g_pTestSet, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(g_pTestSet, nullptr) << c.name;
        EXPECT_EQ(g_pTestSet->m_iTimeMode, c.timeMode) << c.name;
        EXPECT_FLOAT_EQ(g_pTestSet->m_fMinutes[0], c.minutes) << c.name;
        EXPECT_FLOAT_EQ(g_pTestSet->m_fMinutes[1], c.minutes) << c.name;
        EXPECT_EQ(g_pTestSet->m_iOrder, c.order) << c.name;
        EXPECT_EQ(g_iTestSetNextRace, c.races.front()) << c.name << ": the first race is taken at OK";
        // One of the entries is already used up, so the first NextLevel during stepping gives the
        // second race.
        EXPECT_EQ(g_pTestSet->m_iPosition, 1) << c.name;
    }
}

// The game core's side: a minute from the level's being in play, then the next race or the end.
TEST_F(TestSetTest, EachLevelRunsAMinuteFromItsOpeningThenTheSetEndsInGame)
{
    TempDir dir("test_set_log");
    dbg_OpenLog((dir / "log.txt").c_str());
    ScopedGlobal<int32_t> state(kzGame::s_iGameState, GAMESTATE_UI);
    ScopedGlobal<int32_t> requested(kzGame::s_iRequestedState, GAMESTATE_UI);
    ScopedGlobal<int32_t> race(kzGame::s_iRaceIndex, 0);
    ScopedGlobal<float> clock(kzGame::s_fGameClock, 100.0f);

    g_pTestSet = new TestSet();
    // The same race twice, so that the second start has to come from a request and not from a
    // changed race index.
    g_pTestSet->Append(5);
    g_pTestSet->Append(5);
    g_bTestSetRunning = true;
    // Done by hand here, as OK does it in the dialog.
    g_iTestSetNextRace = g_pTestSet->NextLevel();
    // The entry starts the first race round the menus; the stepping takes the others.
    kzGame::s_iRaceIndex = g_iTestSetNextRace;

    // Before the level is in play nothing counts, however long the loading takes.
    kzGame::s_fGameClock = 500.0f;
    TestSet_Step();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI);

    kzGame::s_iGameState = kzGame::s_iRequestedState = GAMESTATE_INGAME;
    TestSet_Step(); // opens at 500
    // 500, 560 and 560.5 are exact as floats, so the differences 60 and 60.5 test the limit
    // without rounding.
    kzGame::s_fGameClock = 560.0f;
    TestSet_Step();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME) << "60 s is not more than 60 s";
    kzGame::s_fGameClock = 560.5f;
    TestSet_Step();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_START_LEVEL) << "the same race again";
    EXPECT_EQ(kzGame::s_iRaceIndex, 5);

    // The second run of race 5 opens, runs its minute, and the set ends: the game stays in play.
    kzGame::s_iGameState = GAMESTATE_START_LEVEL;
    // A step outside play separates the two runs, so being in play at 600 counts as a new opening.
    TestSet_Step();
    kzGame::s_iGameState = kzGame::s_iRequestedState = GAMESTATE_INGAME;
    kzGame::s_fGameClock = 600.0f;
    TestSet_Step();
    kzGame::s_fGameClock = 660.25f;
    // 660.25 - 600 is 60.25, past the minute, and no entry is left to start.
    TestSet_Step();
    EXPECT_FALSE(g_bTestSetRunning);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    kzGame::s_fGameClock = 1000.0f;
    TestSet_Step();
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME) << "once done the set stays done";
    // Closed before reading, so that the whole log is in the file.
    dbg_CloseLog();

    std::ifstream in(dir / "log.txt");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("test-set: race 5 in play at 500.00 s"), std::string::npos) << log;
    EXPECT_NE(log.find("test-set: race 5 in play at 600.00 s"), std::string::npos) << log;
    const size_t ok = log.find("All levels tested ok.\n");
    EXPECT_NE(ok, std::string::npos) << log;
    // The first and last match coincide, so the line was written once. Both would also be npos if
    // it were missing, which the check before rules out.
    EXPECT_EQ(ok, log.rfind("All levels tested ok.")) << log;
}
} // namespace
