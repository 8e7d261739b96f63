// The statistics screen: which rows a race and a mission show and where, the value column by
// country, the values counted up to what the career holds (times of a minute and more, unset times,
// damaged numbers), the way out to the hub or the car purchase with a history that never leads back,
// leaving at any time, and leaving by itself only after 10000 s.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frontend/MenuStatistics.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// The label texts the row test compares with are the right-hand strings here, so a text changed in
// this table has to change there too.
const char kMiscStrings[] = "STR_Attempt \"Attempts\"\n"
                            "STR_FastestLap \"Fastest lap\"\n"
                            "STR_FastestTimeCompleted \"Fastest finish\"\n"
                            "STR_FastestOpponentWaste \"Fastest kill\"\n"
                            "STR_FastestWasteAllOpponents \"Fastest wipe-out\"\n"
                            "STR_MostPedsWasted \"Most pedestrians\"\n"
                            "STR_Done \"Done\"\n"
                            "STR_Statistics \"Statistics\"\n";

constexpr uint8_t KEY_ENTER = 28;
constexpr uint8_t KEY_SPACE = 57;
// Seconds per simulated frame. The value is well under the screen's one and two second pauses, so
// a test can stop inside a pause or right at its end.
constexpr float FRAME = 0.02f;

// Gives a missing widget a text no row shows, so a comparison fails with a readable message
// instead of reading through null.
std::string TextOf(const MenuText* widget)
{
    return widget != nullptr ? widget->GetText() : "(none)";
}

// Gives the screen a career with one current race, a local player and a manager with real key
// input. Tests drive it in two ways: OpenScreen with direct Update calls works on the screen
// alone, while Frame and Settle run the manager with its door and task transitions. The two must
// not be mixed up, because a screen from OpenScreen is not the manager's current screen.
class MenuStatisticsTest : public MenuScreenTest
{
protected:
    MenuStatisticsTest() : MenuScreenTest({.tag = "bkn_menu_statistics", .strings = kMiscStrings}) {}
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so a failure in the base set-up
        // returns here as if all were well. The check after it keeps the rest from running on a
        // half-made fixture.
        MenuScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Progress.AddRace(&m_Race, 0);
        // Stats() dereferences the current race's record without a check, so a race has to be
        // current before any test body runs.
        ASSERT_TRUE(m_Progress.SetCurrent(0, 0));
        MakeManager(OwnInput());
    }
    void TearDown() override
    {
        // The screen was made with the manager's pointer, so it goes before the base class takes
        // anything down. Left to the member's own destructor it would outlive TearDown.
        m_pScreen.reset();
        MenuScreenTest::TearDown();
    }

    RaceStats& Stats() { return *m_Progress.GetCurrentRaceStats(); }
    MenuManager& M() { return *m_pManager; }
    // The screen, made as the manager's factory makes it and opened outside any switch.
    MenuStatistics& OpenScreen()
    {
        // The new screen is constructed before the assignment destroys the old one, and a
        // reference from an earlier call dangles afterwards. Tests that loop over cases therefore
        // take the returned reference anew in each pass.
        m_pScreen = std::make_unique<MenuStatistics>(m_pManager.get());
        m_pScreen->Open();
        return *m_pScreen;
    }
    // Updates the screen alone until it has counted every row; false when it never finished.
    bool CountToTheEnd(MenuStatistics& screen)
    {
        // The bound is 20000 frames of 0.02 s, or 400 s of screen time. A count that never reaches
        // its target, as a damaged number might cause, ends as a failed assertion in the caller
        // instead of a hang.
        for (int i = 0; i < 20000 && screen.GetState() != MENUSTATS_STATE_FINISHED; ++i)
            screen.Update(FRAME);
        return screen.GetState() == MENUSTATS_STATE_FINISHED;
    }
    // One frame as the game tick runs it: the tasks, the keys' poll, then the menu.
    void Frame()
    {
        m_Tasks.Update(FRAME);
        // Polled before the menu's update, so a key set ahead of Frame() is already seen in that
        // same frame.
        m_pInput->Poll(FRAME);
        M().Update(FRAME);
    }
    bool Settle()
    {
        // The state is tested before the first frame, so a manager that is already idle returns at
        // once without running any. A request that is taken up only in an update needs a Frame()
        // first. The limit is 2000 frames, 40 s.
        for (int i = 0; i < 2000 && M().GetTransitionState() != MENUTRANSITION_IDLE; ++i)
            Frame();
        return M().GetTransitionState() == MENUTRANSITION_IDLE;
    }

    RaceInfo m_Race;
    RaceProgress m_Progress{nullptr};
    // Declared after the object it points to. Members are destroyed in reverse order, so the
    // global gets its old value back before m_Progress goes; the player below is arranged the same
    // way.
    ScopedGlobal<RaceProgress*> m_UseProgress{g_pRaceProgress, &m_Progress};
    PlayerInfo m_Player;
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    // The screens the statistics lead to stand in for the hub and the car purchase.
    ScopedScreenMaker m_HubMaker{MENUSCREEN_RACE_SELECT};
    ScopedScreenMaker m_PurchaseMaker{MENUSCREEN_CAR_PURCHASE};
    ScopedScreenMaker m_StatisticsMaker{MENUSCREEN_STATISTICS, MenuStatistics_Make};
    std::unique_ptr<MenuStatistics> m_pScreen;
};
}  // namespace

// --- the rows -------------------------------------------------------------------------------------

TEST_F(MenuStatisticsTest, ARaceShowsEveryRowAndAMissionThreePackedFromTheTop)
{
    struct Expected
    {
        const char* label;
        float y;
    };
    struct Case
    {
        bool mission;
        std::vector<Expected> rows;
    };
    // Rows are 35 apart, going down from 300. A mission's rows take the next free place and not
    // the one they have in a race: the fastest finish stands at 230 in a race, below the lap, but
    // at 265 in a mission.
    const Case cases[] = {
        {false,
         {{"Attempts", 300.0f},
          {"Fastest lap", 265.0f},
          {"Fastest finish", 230.0f},
          {"Fastest kill", 195.0f},
          {"Fastest wipe-out", 160.0f},
          {"Most pedestrians", 125.0f}}},
        {true, {{"Attempts", 300.0f}, {"Fastest finish", 265.0f}, {"Most pedestrians", 230.0f}}},
    };
    m_Race.m_DisplayName = "Harbour Run";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mission ? "mission" : "race");
        m_Race.m_bMission = c.mission;
        // The capture is closed right after Open, so the text searched is what opening printed and
        // nothing from the checks that follow.
        testing::internal::CaptureStdout();
        MenuStatistics& screen = OpenScreen();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("STATS OPEN\n"), std::string::npos) << out;

        std::vector<const StatisticRow*> shown;
        for (int32_t i = 0; i < MENUSTATS_ROW_COUNT; ++i)
        {
            // A row that is not shown still has its record, but no label widget. The shown ones
            // are gathered in index order, so their place in the list can be compared with the
            // expected order.
            const StatisticRow* row = screen.GetRow(i);
            ASSERT_NE(row, nullptr);
            if (row->bShown)
                shown.push_back(row);
            else
                EXPECT_EQ(row->pLabelWidget, nullptr) << i;
        }
        // Fatal, because the loop below indexes the expected rows by the shown ones.
        ASSERT_EQ(shown.size(), c.rows.size());
        for (size_t i = 0; i < shown.size(); ++i)
        {
            SCOPED_TRACE(c.rows[i].label);
            ASSERT_NE(shown[i]->pLabelWidget, nullptr);
            ASSERT_NE(shown[i]->pValueWidget, nullptr);
            EXPECT_EQ(TextOf(shown[i]->pLabelWidget), c.rows[i].label);
            EXPECT_FLOAT_EQ(shown[i]->pLabelWidget->GetX(), 100.0f);
            EXPECT_FLOAT_EQ(shown[i]->pLabelWidget->GetY(), c.rows[i].y);
            EXPECT_FLOAT_EQ(shown[i]->pValueWidget->GetX(), 420.0f);
            EXPECT_FLOAT_EQ(shown[i]->pValueWidget->GetY(), c.rows[i].y);
            // Hidden until its turn, showing zeros in its own form.
            EXPECT_TRUE(shown[i]->pLabelWidget->TestFlags(MENUNODE_HIDDEN));
            EXPECT_TRUE(shown[i]->pValueWidget->TestFlags(MENUNODE_HIDDEN));
            // The untouched time pads its seconds with a space, while a time counted to zero reads
            // ":  0:00". The text therefore tells a row that has not started from one that has
            // finished at nothing.
            EXPECT_EQ(TextOf(shown[i]->pValueWidget), shown[i]->bIsCount ? ":   0" : ":  0: 0");
        }
        ASSERT_NE(screen.GetRaceTitle(), nullptr);
        EXPECT_EQ(TextOf(screen.GetRaceTitle()), "Harbour Run");
        EXPECT_FLOAT_EQ(screen.GetRaceTitle()->GetY(), 340.0f);
        EXPECT_TRUE(screen.GetDoneButton()->TestFlags(MENUNODE_HIDDEN));
        EXPECT_EQ(screen.GetState(), MENUSTATS_STATE_WAITING);
        screen.Close();
    }
}

TEST_F(MenuStatisticsTest, TheValueColumnMovesForTheLongerLanguages)
{
    const struct
    {
        int32_t country;
        // The column's x for rows 0 to 5. Country 3 is the odd one: just rows 3 and 4 move, to 446
        // and 510, and the others stay at 420.
        std::vector<float> x;
    } cases[] = {
        {0, {420, 420, 420, 420, 420, 420}}, {1, {420, 420, 420, 420, 420, 420}},
        {2, {457, 457, 457, 457, 457, 457}}, {3, {420, 420, 420, 446, 510, 420}},
        {4, {457, 457, 457, 457, 457, 457}}, {5, {457, 457, 457, 457, 457, 457}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.country);
        // Set before the screen is made and opened, since the widgets are placed by then.
        m_pDb->m_pOptions->m_iCountry = c.country;
        MenuStatistics& screen = OpenScreen();
        for (int32_t i = 0; i < MENUSTATS_ROW_COUNT; ++i)
        {
            ASSERT_NE(screen.GetRow(i)->pValueWidget, nullptr);
            EXPECT_FLOAT_EQ(screen.GetRow(i)->pValueWidget->GetX(), c.x[size_t(i)]) << "row " << i;
        }
    }
}

TEST_F(MenuStatisticsTest, RowsComeUpOneAfterAnotherAfterAPause)
{
    // Two attempts make the first row take two counting steps, few enough to follow frame by
    // frame.
    Stats().iAttempts = 2;
    Stats().fBestLap = 12.0f;
    MenuStatistics& screen = OpenScreen();
    // Reads the label of all six rows, which works for a race; in a mission the rows not shown
    // have a null label.
    const auto visible = [&] {
        std::vector<bool> out;
        for (int32_t i = 0; i < MENUSTATS_ROW_COUNT; ++i)
            out.push_back(!screen.GetRow(i)->pLabelWidget->TestFlags(MENUNODE_HIDDEN));
        return out;
    };
    // 2 s before the first row, which then counts its first step at once.
    screen.Update(1.0f);
    // The time is now 1.99 s, just short of the 2 s pause. The next frame of 0.02 s brings it to
    // 2.01 s and starts the first row.
    screen.Update(0.99f);
    EXPECT_EQ(visible(), std::vector<bool>(6, false));
    EXPECT_EQ(screen.GetState(), MENUSTATS_STATE_WAITING);
    screen.Update(FRAME);
    EXPECT_EQ(screen.GetState(), MENUSTATS_STATE_COUNTING);
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false, false, false, false}));
    EXPECT_EQ(TextOf(screen.GetRow(0)->pValueWidget), ":   1");

    // The second attempt, then the count stops and a second's pause comes before the next row.
    screen.Update(FRAME);
    EXPECT_EQ(TextOf(screen.GetRow(0)->pValueWidget), ":   2");
    screen.Update(FRAME);
    EXPECT_EQ(screen.GetCurrentRow(), 1);
    // The frame that ends a row moves to the next one and sets its full pause, taking nothing off
    // it yet. The next label is visible already while its value still rests at zero.
    EXPECT_FLOAT_EQ(screen.GetTimer(), 1.0f);
    EXPECT_EQ(visible(), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(TextOf(screen.GetRow(1)->pValueWidget), ":  0: 0") << "not counting during the pause";

    ASSERT_TRUE(CountToTheEnd(screen));
    EXPECT_EQ(visible(), std::vector<bool>(6, true));
    EXPECT_FALSE(screen.GetDoneButton()->TestFlags(MENUNODE_HIDDEN));
}

// --- the values -----------------------------------------------------------------------------------

TEST_F(MenuStatisticsTest, EachValueCountsUpToWhatTheCareerHolds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One time is given to all four time rows, so one expected text serves rows 1 to 4. Fractions
    // of a second are cut and not rounded: 65.7 s reads 1:05, and 59.9 s reads 0:59 rather than
    // 1:00.
    const struct
    {
        const char* name;
        int32_t attempts;
        float time;
        uint32_t peds;
        const char* count;
        const char* shown;
        const char* pedsShown;
    } cases[] = {
        {"a minute and five", 3, 65.7f, 12, ":   3", ":  1:05", ":  12"},
        {"seconds of two digits", 1, 75.0f, 0, ":   1", ":  1:15", ":   0"},
        {"ten minutes", 1, 600.0f, 0, ":   1", ": 10:00", ":   0"},
        {"never recorded", 0, MENUSTATS_UNSET_TIME, 0, ":   0", ":  0:00", ":   0"},
        {"zero", 0, 0.0f, 0, ":   0", ":  0:00", ":   0"},
        // Twenty float steps fall short of these and one more overshoots by a whole step.
        {"just under a minute", 1, 59.9f, 0, ":   1", ":  0:59", ":   0"},
        {"just under ten seconds", 1, 9.9f, 0, ":   1", ":  0:09", ":   0"},
        // A damaged career: the screen still finishes and shows nothing below zero.
        {"negative", -5, -3.0f, 0, ":   0", ":  0:00", ":   0"},
        {"not a number", 1, nan, 0, ":   1", ":  0:00", ":   0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stats().iAttempts = c.attempts;
        Stats().fBestLap = Stats().fBestRace = Stats().fFastestOpponentWaste = Stats().fFastestWasteAll = c.time;
        Stats().uMostPeds = c.peds;
        // Opened after the career's numbers are set, and made new for each case so that no count
        // carries over.
        MenuStatistics& screen = OpenScreen();
        ASSERT_TRUE(CountToTheEnd(screen));
        EXPECT_EQ(TextOf(screen.GetRow(0)->pValueWidget), c.count);
        for (int32_t i = 1; i <= 4; ++i)
            EXPECT_EQ(TextOf(screen.GetRow(i)->pValueWidget), c.shown) << "row " << i;
        EXPECT_EQ(TextOf(screen.GetRow(5)->pValueWidget), c.pedsShown);
    }
}

TEST_F(MenuStatisticsTest, ACountNoIntegerHoldsIsKeptAtTheLargestOne)
{
    // Converted plainly to a signed integer this would turn into -1. The target is held at
    // 2147483647 instead, and only the target is checked, without counting up to it.
    Stats().uMostPeds = 0xFFFFFFFFu;
    MenuStatistics& screen = OpenScreen();
    EXPECT_EQ(screen.GetRow(5)->iTargetCount, std::numeric_limits<int32_t>::max());
}

TEST(MenuStatisticsTime, SplitsWholeSecondsAndClearsTheUnsetMark)
{
    // Infinity and 3.0e9 are both held at the largest integer, 2147483647 s. That is 35791394 * 60
    // + 7, hence the minutes and seconds expected for them.
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float seconds;
        int32_t minutes, secs;
    } cases[] = {{65.7f, 1, 5}, {59.99f, 0, 59}, {60.0f, 1, 0}, {0.5f, 0, 0},  {-7.0f, 0, 0},
                 {std::nanf(""), 0, 0}, {inf, 35791394, 7}, {3.0e9f, 35791394, 7}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        // Neither value is a possible result, so an output the function left unwritten shows up.
        int32_t minutes = -1, secs = -1;
        const float back = SplitMinutesSeconds(c.seconds, &minutes, &secs);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(secs, c.secs);
        // The seconds come back unchanged, even negative or infinite ones; only the two outputs
        // are clamped. NaN is left out because it does not compare equal to itself.
        if (!std::isnan(c.seconds))
        {
            EXPECT_EQ(back, c.seconds);
        }
    }
    EXPECT_EQ(ClearUnsetTime(1.0e8f), 0.0f);
    EXPECT_EQ(ClearUnsetTime(42.5f), 42.5f);
}

// --- the way out ----------------------------------------------------------------------------------

TEST_F(MenuStatisticsTest, TheNextScreenIsThePurchaseWhileWonCarsWaitAndTheHistoryHoldsOnlyIt)
{
    const struct
    {
        int32_t carsForSale;
        int32_t next;
    } cases[] = {{0, MENUSCREEN_RACE_SELECT}, {1, MENUSCREEN_CAR_PURCHASE}, {2, MENUSCREEN_CAR_PURCHASE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.carsForSale);
        // The player is shared by all the cases, so the cars of the last one have to go first.
        m_Player.ClearCarsForSale();
        for (int32_t i = 0; i < c.carsForSale; ++i)
            m_Player.AddCarForSale(i == 0 ? "kestrel" : "hearse");
        // Two screens are put into the history beforehand, so the checks below see what Open does
        // to one that is not empty.
        M().PushHistory(M().GetScreen(MENUSCREEN_OPTIONS));
        M().PushHistory(M().GetScreen(MENUSCREEN_START));
        MenuStatistics& screen = OpenScreen();
        EXPECT_EQ(screen.GetNextScreenType(), c.next);
        EXPECT_EQ(M().GetHistoryTop(), 1);
        EXPECT_EQ(M().GetHistoryEntry(1), M().GetScreen(c.next));
        EXPECT_FALSE(M().GetPushHistory());

        ASSERT_TRUE(screen.OnBack());
        EXPECT_EQ(NextType(), c.next);
        // Sets the requested screen to something else, so that the checks after it cannot pass on
        // what OnBack asked for.
        M().OpenScreen(MENUSCREEN_START);
        MenuStatistics::OnDone(&screen, 0, screen.GetDoneButton(), MENU_EVENT_PRESSED);
        EXPECT_EQ(NextType(), MENUSCREEN_START) << "only a click acts";
        // Goes through the button and not straight to OnDone, which shows that Open connected the
        // two.
        screen.GetDoneButton()->FireCallback(MENU_EVENT_CLICK);
        EXPECT_EQ(NextType(), c.next);
        screen.Close();
        // Open switched the pushing of history off, and the manager is shared by the cases.
        M().SetPushHistory(true);
    }
}

TEST_F(MenuStatisticsTest, BackFromTheScreenThatFollowsDoesNotComeHere)
{
    m_Player.AddCarForSale("kestrel");
    // Gives the manager an earlier screen, one that going back could return to if the history were
    // kept.
    M().OpenScreen(MENUSCREEN_START);
    ASSERT_TRUE(Settle());
    M().OpenScreen(MENUSCREEN_STATISTICS);
    ASSERT_TRUE(Settle());
    MenuPage* statistics = M().GetCurrentScreen();
    ASSERT_NE(dynamic_cast<MenuStatistics*>(statistics), nullptr);

    MenuStatistics::OnDone(statistics, 0, nullptr, MENU_EVENT_CLICK);
    ASSERT_TRUE(Settle());
    MenuPage* purchase = M().GetCurrentScreen();
    EXPECT_EQ(M().ScreenTypeOf(purchase), MENUSCREEN_CAR_PURCHASE);
    // The manager still holds the closed screen, so it can be read here; it has merely left the
    // scene.
    EXPECT_EQ(statistics->GetParent(), nullptr);
    // The statistics' widgets went with its Close.
    EXPECT_EQ(static_cast<MenuStatistics*>(statistics)->GetRow(0)->pLabelWidget, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        M().RequestBack();
        // The request is taken up in an update. Settle alone would find the manager idle and
        // return without running a frame.
        Frame();
        ASSERT_TRUE(Settle());
        EXPECT_NE(M().GetCurrentScreen(), statistics);
        EXPECT_EQ(M().GetCurrentScreen(), purchase);
    }
}

TEST_F(MenuStatisticsTest, SelectOrSpaceLeaveAtAnyTime)
{
    for (uint8_t key : {KEY_ENTER, KEY_SPACE})
    {
        SCOPED_TRACE(int(key));
        MenuStatistics& screen = OpenScreen();
        M().OpenScreen(MENUSCREEN_START);
        // A frame with the key up comes first and asks for nothing, so the change seen below is
        // the key's doing.
        m_pInput->Poll(FRAME);
        screen.Update(FRAME);
        EXPECT_EQ(NextType(), MENUSCREEN_START);
        m_Input.SetKey(key, true);
        m_pInput->Poll(FRAME);
        screen.Update(FRAME);
        EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);
        EXPECT_EQ(screen.GetState(), MENUSTATS_STATE_WAITING) << "left before any row";
        // Released and polled, so the next key starts from a keyboard with nothing held.
        m_Input.SetKey(key, false);
        m_pInput->Poll(FRAME);
        screen.Close();
    }
}

TEST_F(MenuStatisticsTest, TheFinishedScreenLeavesByItselfOnlyAfterTenThousandSeconds)
{
    MenuStatistics& screen = OpenScreen();
    ASSERT_TRUE(CountToTheEnd(screen));
    EXPECT_FLOAT_EQ(screen.GetLeaveAfter(), 10000.0f);
    M().OpenScreen(MENUSCREEN_START);
    // The pause after the last row counts nothing; after it, every frame does.
    while (screen.GetTimer() > 0.0f)
        screen.Update(FRAME);
    // These steps add 9999 s, which stays below the limit. The first step after them may only just
    // reach 10000 s, and the second takes the time past it.
    for (int i = 0; i < 9999; ++i)
        screen.Update(1.0f);
    EXPECT_EQ(NextType(), MENUSCREEN_START) << screen.GetTimeFinished();
    EXPECT_LT(screen.GetTimeFinished(), 10000.0f);
    screen.Update(1.0f);
    screen.Update(1.0f);
    EXPECT_GE(screen.GetTimeFinished(), 10000.0f);
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);
}

TEST_F(MenuStatisticsTest, EveryOpenCountsFromZeroAgain)
{
    Stats().iAttempts = 4;
    MenuStatistics& screen = OpenScreen();
    ASSERT_TRUE(CountToTheEnd(screen));
    screen.Close();
    EXPECT_EQ(screen.GetParent(), nullptr);
    EXPECT_EQ(screen.GetRaceTitle(), nullptr);

    Stats().iAttempts = 5;
    // Opens the same object again instead of making a new one, so anything left over from the
    // first run would show: a total of 9, or a row that starts at 4.
    screen.Open();
    EXPECT_EQ(screen.GetParent(), M().GetScene());
    EXPECT_EQ(screen.GetState(), MENUSTATS_STATE_WAITING);
    EXPECT_FLOAT_EQ(screen.GetTimeFinished(), 0.0f);
    EXPECT_EQ(screen.GetRow(0)->iCurrentCount, 0);
    EXPECT_EQ(TextOf(screen.GetRow(0)->pValueWidget), ":   0");
    ASSERT_TRUE(CountToTheEnd(screen));
    EXPECT_EQ(TextOf(screen.GetRow(0)->pValueWidget), ":   5");
}
