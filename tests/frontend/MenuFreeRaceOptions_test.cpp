// The free-race options screen: its twelve rows and where they sit, each widget bound to its option
// in every layout, the race time kept in whole minutes, the lower limits of laps and race time, what
// Open refreshes and Close writes, and Done with and without a race to drive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "frontend/MenuFreeRaceOptions.h"
#include "frontend/MenuStart.h"
#include "frontend/menu/MenuBars.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "tests/frontend/MenuOptionScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// Drives the screen's checkboxes and sliders and reads the result back from the game options, with
// one table of rows giving the expected caption, range and option of each widget. Bindings turn
// bool, integer and float options into plain floats, so the same loop can check them all. Options
// are set before the screen is built or opened, because that is when widgets take them over. A
// checkbox writes its option when pressed; a moved slider is drawn before its option is read.
// Closing the screen saves the file.
const char kStrings[] = "STR_FreeRace_Options \"Free race options\"\n"
                        "STR_Timer \"Race timer\"\n"
                        "STR_Additionaltraffic \"Extra traffic\"\n"
                        "STR_Copsactivefromstart \"Cops from the start\"\n"
                        "STR_SingleCarType \"Every car like mine\"\n"
                        "STR_Allowrepairswhenwasted \"Repairs when wasted\"\n"
                        "STR_Numberofopponents \"Opponents\"\n"
                        "STR_Numberofcops \"Cops\"\n"
                        "STR_Opponentaggression \"Opponent aggression\"\n"
                        "STR_Copaggression \"Cop aggression\"\n"
                        "STR_NumberofZombies \"Zombies\"\n"
                        "STR_Laps \"Laps\"\n"
                        "STR_Racetime \"Race time\"\n"
                        "STR_Done \"Done\"\n"
                        "STR_NoFreeRacesAvailableYet \"No free races yet\"\n"
                        "s_tRecoverCost \"Recovery\"\n";

// Each row's option, read as a number and written from one.
struct Binding
{
    // A bool reads as 0 or 1. The numbers used in these tests are small and whole, so passing them
    // through a float loses nothing.
    std::function<float(const GameOptions&)> get;
    std::function<void(GameOptions&, float)> set;
};

// Makes both directions from one pointer to member, which the lambdas keep by value and apply to
// whichever options they are given. Writing a bool takes any value but zero as on; other types are
// converted by a cast, which for an integer drops the fraction.
template <typename T>
Binding Bind(T GameOptions::*field)
{
    return {[field](const GameOptions& o) { return float(o.*field); },
            [field](GameOptions& o, float v) {
                if constexpr (std::is_same_v<T, bool>)
                    o.*field = v != 0.0f;
                else
                    o.*field = T(v);
            }};
}

// What one row should look like and which option it edits. For a checkbox row the range and step
// are zero and not looked at.
struct RowCase
{
    const char* caption;
    bool slider;
    float min, max, step;
    Binding option;
    float start;  // a value within range, different from the defaults
};

// The order is that of the screen: entry i is checked against GetRow(i), so a row added or moved
// there must be added or moved here too. A slider's start must also leave room for one step up,
// which a test below takes: Zombies goes from 120 to 130 of 300, Race time from 12 to 13 of 30.
std::vector<RowCase> Rows()
{
    return {
        {"Race timer", false, 0, 0, 0, Bind(&GameOptions::m_bUseTimer), 1},
        {"Extra traffic", false, 0, 0, 0, Bind(&GameOptions::m_bDronesOn), 0},
        {"Cops from the start", false, 0, 0, 0, Bind(&GameOptions::m_bCopsActiveFromStart), 1},
        {"Every car like mine", false, 0, 0, 0, Bind(&GameOptions::m_bAllCarsSameAsPlayer), 0},
        {"Repairs when wasted", false, 0, 0, 0, Bind(&GameOptions::m_bWastedOn), 1},
        {"Opponents", true, 0, 6, 1, Bind(&GameOptions::m_iCpuCars), 3},
        {"Cops", true, 0, 6, 1, Bind(&GameOptions::m_iNumberCops), 2},
        {"Opponent aggression", true, 0, 10, 1, Bind(&GameOptions::m_iCpuAggression), 7},
        {"Cop aggression", true, 0, 10, 1, Bind(&GameOptions::m_iCopsAggression), 4},
        {"Zombies", true, 0, 300, 10, Bind(&GameOptions::m_iNumberPeds), 120},
        {"Laps", true, 1, 40, 1, Bind(&GameOptions::m_iLaps), 5},
        {"Race time", true, 1, 30, 1, Bind(&GameOptions::m_fFreeRaceTimer), 12},
    };
}

// These are the places of "Laps" and "Race time" in Rows() and must follow them when the order
// changes.
constexpr int32_t ROW_LAPS = 10;
constexpr int32_t ROW_RACE_TIME = 11;

// Puts the knob x pixels along the track and lets the slider take it in, as a drag does.
void DragTo(MenuValueSlider* slider, float x)
{
    // The value follows from where the knob is when the slider is drawn, so moving the knob alone
    // would change nothing. x counts from the start of the track and may lie outside it, as in the
    // test that drags to -100.
    MenuImageButton* knob = slider->GetKnob();
    knob->SetX(slider->GetStart().x + x);
    slider->Draw();
}
}  // namespace

// Builds the screen on demand rather than in SetUp, so that a test can first choose the language
// and the options it should start from.
class MenuFreeRaceOptionsTest : public MenuOptionScreenTest
{
protected:
    // This screen's captions in place of the other option screens'.
    MenuFreeRaceOptionsTest() : MenuOptionScreenTest(kStrings) {}
    void SetUp() override
    {
        MenuOptionScreenTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the code would go on to use fonts that may not be there.
        if (HasFatalFailure())
            return;
        // Labels 16 high, so that a box centred on its label shows it.
        GiveAdvances(GetMenuFont(0), 10);
    }
    // The screen holds the manager's pointer and must be gone before the base fixture cleans up.
    void TearDown() override
    {
        m_pScreen.reset();
        MenuOptionScreenTest::TearDown();
    }
    MenuFreeRaceOptions& Build()
    {
        // The old screen is destroyed first; the assignment below would otherwise construct the
        // new one while the old one still lives. References to rows of the earlier screen are dead
        // from here on.
        m_pScreen.reset();
        m_pScreen = std::make_unique<MenuFreeRaceOptions>(m_pManager.get());
        return *m_pScreen;
    }
    // Sets the options alone. Call it before Build, or open the screen afterwards, for the widgets
    // to show them.
    void SetAllTo(const std::vector<RowCase>& rows)
    {
        for (const RowCase& r : rows)
            r.option.set(Options(), r.start);
    }

    // Tests run without race progress unless they set their own, as the one for Done does.
    ScopedGlobal<RaceProgress*> m_UseProgress{g_pRaceProgress, nullptr};
    ScopedScreenMaker m_RaceSelectMaker{MENUSCREEN_RACE_SELECT};
    std::unique_ptr<MenuFreeRaceOptions> m_pScreen;
};

// --- the rows -------------------------------------------------------------------------------------

TEST_F(MenuFreeRaceOptionsTest, TwelveRowsFrom368DownAndDoneBelowThem)
{
    const std::vector<RowCase> rows = Rows();
    MenuFreeRaceOptions& screen = Build();
    EXPECT_NE(dynamic_cast<MenuPicture*>(screen.GetFirstChild()), nullptr);
    for (int32_t i = 0; i < FREERACE_ROWS; ++i)
    {
        const RowCase& c = rows[size_t(i)];
        SCOPED_TRACE(c.caption);
        const MenuFreeRaceOptions::Row& row = screen.GetRow(i);
        // The last row comes out at 368 - 275 = 93, which leaves room for Done at 50.
        const float y = 368.0f - 25.0f * float(i);
        EXPECT_EQ(std::string(row.label->GetText()), c.caption);
        EXPECT_EQ(row.label->GetFont(), GetMenuFont(0));
        EXPECT_EQ(At(row.label).x, 100.0f);
        EXPECT_EQ(At(row.label).y, y);
        // A row has either a checkbox or a slider, and the pointer to the other is null. Code that
        // walks the rows relies on this to tell them apart.
        if (!c.slider)
        {
            ASSERT_NE(row.checkbox, nullptr);
            EXPECT_EQ(row.slider, nullptr);
            EXPECT_EQ(At(row.checkbox).x, 350.0f);
            // 32 high, its middle level with the middle of the 16-high label.
            EXPECT_EQ(At(row.checkbox).y, y + 8.0f - 16.0f);
            EXPECT_EQ(row.checkbox->GetUnitWidth(), 32.0f);
            EXPECT_EQ(row.checkbox->GetUnitHeight(), 32.0f);
            continue;
        }
        ASSERT_NE(row.slider, nullptr);
        EXPECT_EQ(row.checkbox, nullptr);
        const MenuValueSlider* s = row.slider;
        // This holds for the race time too, although its option is a float: the slider counts in
        // whole numbers.
        EXPECT_FALSE(s->IsFloatMode());
        EXPECT_EQ(s->GetMin(), c.min);
        EXPECT_EQ(s->GetMax(), c.max);
        EXPECT_EQ(s->GetStepSize(), c.step);
        // The track's ends are relative to the slider, so its position is added. The track is 570
        // - 370 = 200 long, with the value 80 to the left of it.
        EXPECT_EQ(At(s).x + s->GetStart().x, 370.0f);
        EXPECT_EQ(At(s).x + s->GetEnd().x, 570.0f);
        EXPECT_EQ(At(s).x + At(s->GetCaption()).x, 290.0f);
    }
    MenuButton* done = screen.GetDoneButton();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(At(done).x, 240.0f);
    EXPECT_EQ(At(done).y, 50.0f);
    ASSERT_NE(done->GetCaption(), nullptr);
    EXPECT_STREQ(done->GetCaption()->GetText(), "Done");
    // Done uses the start menu's free-driving handler, so its owner is the manager and not this
    // screen.
    EXPECT_EQ(done->GetCallback(), &MenuStart::OnFreeDriving);
    EXPECT_EQ(done->GetCallbackOwner(), m_pManager.get());
    EXPECT_FALSE(screen.OnBack()) << "back goes through the history";
}

TEST_F(MenuFreeRaceOptionsTest, EveryWidgetStartsAtItsOptionAndWritesItAtOnceInEveryLayout)
{
    const std::vector<RowCase> rows = Rows();
    for (int32_t country = 0; country <= 5; ++country)
    {
        SCOPED_TRACE(country);
        Options().m_iCountry = country;
        // Set again for each language, because the pass before has flipped the checkboxes and
        // stepped the sliders.
        SetAllTo(rows);
        MenuFreeRaceOptions& screen = Build();
        for (int32_t i = 0; i < FREERACE_ROWS; ++i)
        {
            const RowCase& c = rows[size_t(i)];
            SCOPED_TRACE(c.caption);
            const MenuFreeRaceOptions::Row& row = screen.GetRow(i);
            if (!c.slider)
            {
                // The screen was built after the options were set, so the widget shows the
                // starting value without an Open.
                EXPECT_EQ(row.checkbox->IsOn(), c.start != 0.0f);
                row.checkbox->OnPointerDown(0.0f, 0.0f);
                EXPECT_EQ(c.option.get(Options()), c.start != 0.0f ? 0.0f : 1.0f) << "the press writes it";
                continue;
            }
            // The first draw reads the value back from the knob's place and must not shift it.
            // Race time 12 puts the knob at 11/29 of its travel, between two pixels, and has to
            // read as 12 again.
            row.slider->Draw();
            EXPECT_EQ(row.slider->GetValueInt(), int32_t(c.start));
            EXPECT_EQ(c.option.get(Options()), c.start) << "the slider keeps it";
            row.slider->Step(+1);
            row.slider->Draw();
            EXPECT_EQ(c.option.get(Options()), c.start + c.step) << "the move writes it";
        }
    }
}

TEST_F(MenuFreeRaceOptionsTest, TheLongCaptionsRowsHaveALayoutForEachLanguage)
{
    // Each set collects the different places one row takes, as label x and checkbox x, so its size
    // is the number of distinct layouts.
    std::set<std::pair<float, float>> singleCar, repairs, aggression;
    for (int32_t country : {0, 2, 3, 4, 5})
    {
        Options().m_iCountry = country;
        MenuFreeRaceOptions& screen = Build();
        const auto place = [&](int32_t i) {
            // A slider row has no checkbox and gives 0 for it, so for the aggression row just the
            // label's place counts.
            const MenuFreeRaceOptions::Row& row = screen.GetRow(i);
            return std::make_pair(At(row.label).x, row.checkbox != nullptr ? At(row.checkbox).x : 0.0f);
        };
        singleCar.insert(place(3));
        repairs.insert(place(4));
        aggression.insert(place(7));
        // The other rows never move.
        for (int32_t i : {0, 1, 2, 5, 6, 8, 9, 10, 11})
            EXPECT_EQ(place(i).first, 100.0f) << country << " row " << i;
    }
    // Five languages in five places means that no two share a layout for these two rows; the
    // aggression label has just two places among them.
    EXPECT_EQ(singleCar.size(), 5u);
    EXPECT_EQ(repairs.size(), 5u);
    EXPECT_EQ(aggression.size(), 2u);
}

// --- the sliders' values --------------------------------------------------------------------------

TEST_F(MenuFreeRaceOptionsTest, TheRaceTimeIsStoredAsWholeMinutesWhereverTheKnobStops)
{
    MenuFreeRaceOptions& screen = Build();
    MenuValueSlider* slider = screen.GetRow(ROW_RACE_TIME).slider;
    // Pixels along the 184 the knob travels: none is a whole number of minutes.
    for (const float x : {0.3f, 7.5f, 50.2f, 97.7f, 183.4f})
    {
        // The travel covers the 29 minutes from 1 to 30, so 50.2 pixels stand for 1 + 29 * 50.2 /
        // 184, about 8.91 minutes.
        SCOPED_TRACE(x);
        DragTo(slider, x);
        const float minutes = Options().m_fFreeRaceTimer;
        // Makes sure the knob really stopped between two minutes; with a whole value the checks
        // below would prove nothing.
        EXPECT_NE(slider->GetValue(), std::floor(slider->GetValue()));
        EXPECT_EQ(minutes, std::floor(minutes));
        // The stored minutes must be the number the slider counts, so that the race lasts as long
        // as the caption says.
        EXPECT_EQ(minutes, float(slider->GetValueInt()));
        char caption[16];
        // The caption is padded on the left to four characters, so 8 minutes read as three spaces
        // and an 8.
        std::snprintf(caption, sizeof caption, "%4d", int(minutes));
        EXPECT_STREQ(slider->GetCaption()->GetText(), caption);
    }
}

TEST_F(MenuFreeRaceOptionsTest, LapsAndRaceTimeStayAtOneOrMoreTheOthersGoDownToNothing)
{
    const std::vector<RowCase> rows = Rows();
    SetAllTo(rows);
    MenuFreeRaceOptions& screen = Build();
    for (int32_t i = 0; i < FREERACE_ROWS; ++i)
    {
        const RowCase& c = rows[size_t(i)];
        if (!c.slider)
            continue;
        SCOPED_TRACE(c.caption);
        MenuValueSlider* slider = screen.GetRow(i).slider;
        // More steps than needed from any of the starting values: Zombies takes 12 from 120, Race
        // time 11 from 12. The steps left over must stop at the minimum instead of going below it.
        for (int k = 0; k < 50; ++k)
            slider->Step(-1);
        slider->Draw();
        EXPECT_EQ(c.option.get(Options()), c.min) << "stepped down";
        // Moves the knob off the minimum first, so that the drag past the start has something to
        // bring back.
        DragTo(slider, 50.0f);
        DragTo(slider, -100.0f);
        EXPECT_EQ(c.option.get(Options()), c.min) << "dragged past the start";
        // Checks the table itself: a minimum of 0 for laps or race time would let the comparisons
        // above pass with a race of no length.
        EXPECT_EQ(c.min, i == ROW_LAPS || i == ROW_RACE_TIME ? 1.0f : 0.0f);
    }
}

// --- open and close -------------------------------------------------------------------------------

TEST_F(MenuFreeRaceOptionsTest, OpenRefreshesEveryWidgetAndLeavesKnobsWhereOutOfRangeValuesCannotGo)
{
    MenuFreeRaceOptions& screen = Build();
    const MenuFreeRaceOptions::Row& opponents = screen.GetRow(5);
    const MenuFreeRaceOptions::Row& laps = screen.GetRow(ROW_LAPS);
    const MenuFreeRaceOptions::Row& time = screen.GetRow(ROW_RACE_TIME);
    // Gives both knobs a known place within range, to be found again after Open meets options it
    // cannot show.
    laps.slider->SetValue(6.0f);
    time.slider->SetValue(9.0f);
    // Changed behind the screen's back, as a loaded game or the defaults do.
    Options().m_bUseTimer = !screen.GetRow(0).checkbox->IsOn();
    // 4 fits the opponents' 0 to 6 and must show, while 99 is beyond the 40 laps and 0.5 below the
    // first minute.
    Options().m_iCpuCars = 4;
    Options().m_iLaps = 99;
    Options().m_fFreeRaceTimer = 0.5f;
    screen.Open();
    EXPECT_EQ(screen.GetRow(0).checkbox->IsOn(), Options().m_bUseTimer);
    EXPECT_EQ(opponents.slider->GetValueInt(), 4);
    EXPECT_EQ(laps.slider->GetValueInt(), 6) << "99 is past the end";
    EXPECT_EQ(time.slider->GetValueInt(), 9) << "half a minute is below the start";
    screen.Close();
    // The race time counts whole minutes but is kept in a float.
    Options().m_fFreeRaceTimer = 15.0f;
    screen.Open();
    EXPECT_EQ(time.slider->GetValueInt(), 15);
    screen.Close();
}

TEST_F(MenuFreeRaceOptionsTest, OpenShowsTheTitleSmallInFrenchItalianAndSpanish)
{
    for (int32_t country = 0; country <= 5; ++country)
    {
        SCOPED_TRACE(country);
        Options().m_iCountry = country;
        MenuFreeRaceOptions& screen = Build();
        screen.Open();
        EXPECT_EQ(screen.GetParent(), m_pManager->GetScene());
        EXPECT_EQ(m_pManager->GetScene()->GetFirstChild(), &screen);
        EXPECT_FALSE(m_pManager->GetPointer()->TestFlags(MENUNODE_HIDDEN));
        EXPECT_FALSE(m_pManager->GetFrameBackground()->TestFlags(MENUNODE_HIDDEN));
        // The title bar belongs to the manager and outlives each screen, so Open must choose the
        // font both ways: after the small title of country 2, country 3 has to get the large one
        // back.
        MenuTitleBar* title = m_pManager->GetTitleBar();
        EXPECT_EQ(title->IsSmallFontShown(), country == 2 || country == 4 || country == 5);
        // Reads the label that is showing, as the title's text is checked in that one.
        EXPECT_STREQ((title->IsSmallFontShown() ? title->GetSmallLabel() : title->GetTitleLabel())->GetText(),
                     "Free race options");
        screen.Close();
        EXPECT_EQ(screen.GetParent(), nullptr);
    }
}

TEST_F(MenuFreeRaceOptionsTest, CloseWritesTheOptionsFile)
{
    MenuFreeRaceOptions& screen = Build();
    screen.Open();
    // With no file before, the one found later can only come from what follows.
    ASSERT_FALSE(OptionsFileWritten());
    MenuValueSlider* laps = screen.GetRow(ROW_LAPS).slider;
    // The draw after SetValue lets the slider hand its value on to the option before Close saves
    // it.
    laps->SetValue(7.0f);
    laps->Draw();
    DragTo(screen.GetRow(ROW_RACE_TIME).slider, 97.7f);
    // Read before Close, so the file is compared with what the option held at that moment. The
    // knob at 97.7 stands for about 16.4 minutes, but the option holds a whole number.
    const float minutes = Options().m_fFreeRaceTimer;
    screen.Close();
    ASSERT_TRUE(OptionsFileWritten());
    const std::string text = ReadFile(Options().UserFilePath());
    // The line end is part of the search, so that 70 laps would not pass for 7.
    EXPECT_NE(text.find("  LAPS 7\n"), std::string::npos) << text;
    char line[64];
    std::snprintf(line, sizeof line, "  FREE_RACE_TIMER %f\n", double(minutes));
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

// --- Done -----------------------------------------------------------------------------------------

TEST_F(MenuFreeRaceOptionsTest, DoneWithoutARaceShowsTheRedMessageAndStaysElseDrivesFree)
{
    // Progress exists but has no race in it yet, which is the case the message is for.
    RaceProgress progress(nullptr);
    g_pRaceProgress = &progress;
    MenuFreeRaceOptions& screen = Build();
    screen.Open();
    // The message is looked for in the standard output, so the capture has to begin before the
    // click.
    testing::internal::CaptureStdout();
    screen.GetDoneButton()->FireCallback(MENU_EVENT_CLICK);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("message: \"No free races yet\" red"), std::string::npos) << out;
    // Nothing may be left half done: no next screen is asked for and free driving stays off.
    EXPECT_EQ(NextType(), -1);
    EXPECT_FALSE(progress.IsFreeDriving());

    RaceInfo race;
    // The same button on the same open screen now succeeds; the added race is the one thing that
    // has changed.
    progress.AddRace(&race, 0);
    screen.GetDoneButton()->FireCallback(MENU_EVENT_CLICK);
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);
    EXPECT_TRUE(progress.IsFreeDriving());
    screen.Close();
}
