// The graphics and detail screens: the graphics rows with and without the software renderer, what
// Accept writes and Cancel puts back, the sliders' steps and captions; the detail switches bound to
// the options, the pedestrians' label and lock in the in-game menu, and that no file is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/MenuDetails.h"
#include "frontend/MenuGraphics.h"
#include "frontend/menu/MenuBars.h"
#include "tests/frontend/MenuOptionScreenTest.h"

namespace
{
// One expected line of the graphics screen, with its label and the one widget that belongs to it.
struct Row
{
    std::string label;
    float y;
    bool slider;  // else a check box
};

// Goes through the rows from top to bottom and takes the next check box or slider for each, with a
// counter of its own for either kind. The rows therefore have to be listed in the order in which
// the screen adds its widgets. A failed ASSERT leaves only this function, and the calling test
// goes on.
void ExpectRows(const MenuPage& screen, const std::vector<Row>& rows)
{
    const std::vector<MenuText*> labels = Labels(screen);
    const auto boxes = Children<MenuCheckbox>(screen);
    const auto sliders = Children<MenuValueSlider>(screen);
    ASSERT_EQ(labels.size(), rows.size());
    size_t box = 0, slider = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(std::string(labels[i]->GetText()), rows[i].label);
        EXPECT_EQ(At(labels[i]).x, 100.0f);
        EXPECT_EQ(At(labels[i]).y, rows[i].y);
        if (rows[i].slider)
        {
            ASSERT_LT(slider, sliders.size());
            const MenuValueSlider* s = sliders[slider++];
            // The knob's travel runs from 370 to 570, 16 above the row, with the value 80 to the left.
            EXPECT_EQ(At(s).x + s->GetStart().x, 370.0f);
            EXPECT_EQ(At(s).x + s->GetEnd().x, 570.0f);
            // The knob's ends are given relative to the slider and the slider's place relative to
            // the screen, so the two are added.
            EXPECT_EQ(At(s).y + s->GetStart().y, rows[i].y + 16.0f);
            EXPECT_EQ(s->GetStart().z, 3.0f);
            // 370 - 80 = 290, measured on the screen like the ends of the travel.
            EXPECT_EQ(At(s).x + At(s->GetCaption()).x, 290.0f);
        }
        else
        {
            ASSERT_LT(box, boxes.size());
            const MenuCheckbox* b = boxes[box++];
            EXPECT_EQ(At(b).x, 350.0f);
            EXPECT_EQ(At(b).y, rows[i].y);
            EXPECT_EQ(b->GetUnitWidth(), 32.0f);
            EXPECT_EQ(b->GetUnitHeight(), 32.0f);
        }
    }
    // Both counters have to reach the end, otherwise the screen has a widget that belongs to no
    // row.
    EXPECT_EQ(box, boxes.size());
    EXPECT_EQ(slider, sliders.size());
}

// Draws the slider before reading, so that the caption belongs to the value just set.
std::string CaptionOf(MenuValueSlider* slider)
{
    slider->Draw();
    return slider->GetCaption()->GetText();
}
}  // namespace

// --- graphics -------------------------------------------------------------------------------------

class MenuGraphicsTest : public MenuOptionScreenTest
{
protected:
    // Points the global at the fixture's own profile. It has to be called before Build, as the
    // screen chooses its rows when it is made.
    void UseRenderer(int32_t api)
    {
        m_Profile.m_CurrentAPI = api;
        g_pRenderProfile = &m_Profile;
    }
    // Replaces the screen of an earlier call, so references to that one and its widgets end here.
    MenuGraphics& Build()
    {
        m_pScreen = std::make_unique<MenuGraphics>(m_pManager.get());
        return *m_pScreen;
    }
    void TearDown() override
    {
        // The screen was built on the manager, so it goes before the base class takes its own
        // things down.
        m_pScreen.reset();
        MenuOptionScreenTest::TearDown();
    }

    TRenderProfile m_Profile;
    std::unique_ptr<MenuGraphics> m_pScreen;
};

// Rows are 25 apart from 328 downwards. Without the two shadow rows the sliders move up into their
// places, so Detail stands at 328 instead of 278 and no gap is left. Having no profile or no
// chosen renderer counts as having shadows.
TEST_F(MenuGraphicsTest, TheSoftwareRendererHasNoShadowRows)
{
    const std::vector<Row> full = {{"Car shadows", 328.0f, false},
                                   {"Land shadows", 303.0f, false},
                                   {"Detail", 278.0f, true},
                                   {"Draw distance", 253.0f, true}};
    const std::vector<Row> software = {{"Detail", 328.0f, true}, {"Draw distance", 303.0f, true}};
    const struct
    {
        const char* name;
        int32_t api;  // -2: no profile at all
        // A reference and not a copy, because the test for missing shadows below compares
        // addresses to see which of the two lists a case uses.
        const std::vector<Row>& rows;
    } cases[] = {{"no profile", -2, full}, {"no renderer chosen", -1, full}, {"hardware", 0, full},
                 {"software", int32_t(RENDER_API_SOFTWARE), software}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since the profile set by the one before would otherwise still
        // count for the case without any.
        g_pRenderProfile = nullptr;
        if (c.api != -2)
            UseRenderer(c.api);
        MenuGraphics& screen = Build();
        EXPECT_NE(dynamic_cast<MenuPicture*>(screen.GetFirstChild()), nullptr);
        ExpectRows(screen, c.rows);
        EXPECT_EQ(screen.GetCarShadows() == nullptr, &c.rows == &software);
        for (const char* caption : {"Accept", "Cancel"})
        {
            const MenuButton* b = FindButton(screen, caption);
            ASSERT_NE(b, nullptr) << caption;
            EXPECT_EQ(At(b).x, std::string(caption) == "Accept" ? 178.0f : 350.0f);
            EXPECT_EQ(At(b).y, 50.0f);
            EXPECT_EQ(b->GetCallbackOwner(), &screen);
        }
    }
}

// Starts with car shadows off and land shadows on. With hardware both boxes are pressed, so Accept
// has to write on and off. With the software renderer there are no boxes, and the old off and on
// have to survive Accept.
TEST_F(MenuGraphicsTest, AcceptWritesTheWidgetsButTheSoftwareRendererKeepsTheShadows)
{
    for (const bool software : {false, true})
    {
        SCOPED_TRACE(software ? "software" : "hardware");
        UseRenderer(software ? int32_t(RENDER_API_SOFTWARE) : 0);
        GameOptions& o = Options();
        o.m_bCarShadows = false;
        o.m_bLandShadows = true;
        o.m_fDetail = 0.5f;
        o.m_fFarClipDistance = 700.0f;
        MenuGraphics& screen = Build();
        screen.Open();
        // The software renderer's screen has no shadow boxes, and the getter gives null there.
        if (!software)
        {
            EXPECT_FALSE(screen.GetCarShadows()->IsOn());
            EXPECT_TRUE(screen.GetLandShadows()->IsOn());
            screen.GetCarShadows()->OnPointerDown(0.0f, 0.0f);
            screen.GetLandShadows()->OnPointerDown(0.0f, 0.0f);
        }
        // The values pass through the slider, so they are compared with a tolerance, which is
        // wider for the much larger range of the draw distance.
        EXPECT_NEAR(screen.GetDetail()->GetValue(), 0.5f, 1e-4f);
        EXPECT_NEAR(screen.GetDrawDistance()->GetValue(), 700.0f, 1e-2f);
        screen.GetDetail()->SetValue(0.8f);
        screen.GetDrawDistance()->SetValue(1200.0f);
        // Nothing reaches the options before Accept.
        EXPECT_FALSE(o.m_bCarShadows);
        EXPECT_EQ(o.m_fDetail, 0.5f);

        MenuGraphics::OnAccept(&screen, 0, nullptr, MENU_EVENT_CLICK);
        EXPECT_EQ(o.m_bCarShadows, !software);
        EXPECT_EQ(o.m_bLandShadows, software);
        EXPECT_NEAR(o.m_fDetail, 0.8f, 1e-4f);
        EXPECT_NEAR(o.m_fFarClipDistance, 1200.0f, 1e-2f);
        // Accept also saves: the user's file has to hold exactly the text that the options format
        // to now.
        EXPECT_EQ(ReadFile(o.UserFilePath()), o.Format());
        EXPECT_TRUE(m_pManager->IsBackRequested());
        screen.Close();
        // A fresh manager for the next case: back was requested from this one.
        m_pScreen.reset();
        m_pManager.reset();
        m_pManager = std::make_unique<MenuManager>(nullptr, g_pBleakDB);
    }
}

// All four widgets are changed away from the options before Cancel. Afterwards they show the
// options' values again, the options themselves are unchanged, no file exists and the manager has
// been asked to go back.
TEST_F(MenuGraphicsTest, CancelPutsTheOptionsBackOnTheWidgetsAndWritesNothing)
{
    GameOptions& o = Options();
    o.m_bCarShadows = true;
    o.m_bLandShadows = false;
    o.m_fDetail = 0.3f;
    o.m_fFarClipDistance = 400.0f;
    MenuGraphics& screen = Build();
    screen.Open();
    // The formatted text covers all the options that would be saved, so comparing it finds a
    // change to any of them.
    const std::string before = o.Format();
    screen.GetCarShadows()->OnPointerDown(0.0f, 0.0f);
    screen.GetLandShadows()->OnPointerDown(0.0f, 0.0f);
    screen.GetDetail()->SetValue(1.0f);
    screen.GetDrawDistance()->SetValue(1500.0f);

    MenuGraphics::OnCancel(&screen, 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_TRUE(screen.GetCarShadows()->IsOn());
    EXPECT_FALSE(screen.GetLandShadows()->IsOn());
    EXPECT_NEAR(screen.GetDetail()->GetValue(), 0.3f, 1e-4f);
    EXPECT_NEAR(screen.GetDrawDistance()->GetValue(), 400.0f, 1e-2f);
    EXPECT_EQ(o.Format(), before);
    EXPECT_FALSE(OptionsFileWritten());
    EXPECT_TRUE(m_pManager->IsBackRequested());

    // Only a click acts.
    screen.GetDetail()->SetValue(1.0f);
    MenuGraphics::OnAccept(&screen, 0, nullptr, MENU_EVENT_PRESSED);
    MenuGraphics::OnCancel(&screen, 0, nullptr, MENU_EVENT_PRESSED);
    EXPECT_EQ(o.Format(), before);
    // Had Cancel reacted to the press, the slider would be back at 0.3; had Accept, the formatted
    // options would differ.
    EXPECT_NEAR(screen.GetDetail()->GetValue(), 1.0f, 1e-4f);
}

// Walks the slider from 100 to 1500 and back by steps, with one step too many at either end, which
// must not leave the range.
TEST_F(MenuGraphicsTest, DrawDistanceStepsInHundredsAndShowsWholeNumbers)
{
    // Set before Build, as the test never calls Open and the slider takes its first value from the
    // options when it is made.
    Options().m_fFarClipDistance = 100.0f;
    MenuValueSlider* slider = Build().GetDrawDistance();
    EXPECT_FALSE(slider->IsFloatMode());
    EXPECT_EQ(slider->GetMin(), 100.0f);
    EXPECT_EQ(slider->GetMax(), 1500.0f);
    char expected[16];
    EXPECT_EQ(CaptionOf(slider), " 100");
    // Fourteen steps from 100: k = 2 gives " 200" and k = 15 gives "1500". The caption is padded
    // on the left to four characters.
    for (int k = 2; k <= 15; ++k)
    {
        slider->Step(+1);
        std::snprintf(expected, sizeof expected, "%4d", 100 * k);
        EXPECT_EQ(CaptionOf(slider), expected) << k;
    }
    slider->Step(+1);
    EXPECT_EQ(CaptionOf(slider), "1500") << "it stops at the top";
    // Fourteen steps lead back from 1500 to 100, and the one after the loop tries to go below.
    for (int k = 14; k >= 1; --k)
        slider->Step(-1);
    slider->Step(-1);
    EXPECT_EQ(CaptionOf(slider), " 100") << "and at the bottom";
    // Between steps the knob lands on any pixel; the caption still shows a whole number.
    slider->SetValue(733.3f);
    EXPECT_EQ(CaptionOf(slider), " 733");
}

// The value from 0 to 1 is shown times a hundred, with the number padded on the right to three
// places so that the sign stays in the fourth: 0.3 gives "30 %" and 1.0 gives "100%".
TEST_F(MenuGraphicsTest, TheDetailSliderShowsAPercentage)
{
    MenuValueSlider* slider = Build().GetDetail();
    EXPECT_TRUE(slider->IsFloatMode());
    EXPECT_EQ(slider->GetStepSize(), 0.1f);
    const struct
    {
        float value;
        const char* caption;
    } cases[] = {{0.0f, "0  %"}, {0.3f, "30 %"}, {0.5f, "50 %"}, {1.0f, "100%"}};
    for (const auto& c : cases)
    {
        slider->SetValue(c.value);
        EXPECT_EQ(CaptionOf(slider), c.caption) << c.value;
    }
}

// Of the three countries only 2 switches the title bar to its small font. It comes between two
// others, so the normal font also has to return afterwards.
TEST_F(MenuGraphicsTest, OpenShowsTheFrameAndTheFrenchTitleIsSmall)
{
    for (const int32_t country : {0, 2, 3})
    {
        SCOPED_TRACE(country);
        Options().m_iCountry = country;
        MenuGraphics& screen = Build();
        EXPECT_STREQ(screen.GetTitle().GetText(), "Graphics");
        // Only Open is captured, so the title line has to come from opening the screen and not
        // from building it.
        testing::internal::CaptureStdout();
        screen.Open();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("frontend: title \"Graphics\""), std::string::npos) << out;
        EXPECT_EQ(m_pManager->GetTitleBar()->IsSmallFontShown(), country == 2);
        EXPECT_EQ(m_pManager->GetScene()->GetFirstChild(), &screen);
        EXPECT_FALSE(m_pManager->GetPointer()->TestFlags(MENUNODE_HIDDEN));
        EXPECT_FALSE(m_pManager->GetFrameBackground()->TestFlags(MENUNODE_HIDDEN));
        screen.Close();
        // Close takes the screen out of the scene but doesn't destroy it; the fixture still owns
        // it.
        EXPECT_EQ(screen.GetParent(), nullptr);
    }
}

// --- details --------------------------------------------------------------------------------------

class MenuDetailsTest : public MenuOptionScreenTest
{
protected:
    MenuDetails& Build()
    {
        m_pScreen = std::make_unique<MenuDetails>(m_pManager.get());
        return *m_pScreen;
    }
    void TearDown() override
    {
        m_pScreen.reset();
        MenuOptionScreenTest::TearDown();
    }
    // Gives the option behind a row, in the order of the rows on the screen. The pointer leads
    // into the live options, so the tests use it both to set and to read them.
    bool* Option(int32_t row)
    {
        GameOptions& o = Options();
        bool* const fields[MENUDETAILS_ROWS] = {&o.m_bDronesOn, &o.m_bAnimTextures, &o.m_bPedsOn, &o.m_bRadar,
                                                &o.m_bAutosave};
        return fields[row];
    }

    std::unique_ptr<MenuDetails> m_pScreen;
};

// There is no Accept on this screen: a press changes the box and the option together. Every box is
// pressed twice, which has to bring both back to where they started.
TEST_F(MenuDetailsTest, EachSwitchWritesItsOptionAtThePress)
{
    const char* const labels[MENUDETAILS_ROWS] = {"Traffic", "Animated textures", "Pedestrians", "Radar",
                                                  "Save automatically"};
    // Neighbouring rows start with opposite values, so a box bound to the row next to it shows the
    // wrong state.
    for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
        *Option(row) = row % 2 == 0;
    MenuDetails& screen = Build();
    EXPECT_STREQ(screen.GetTitle().GetText(), "Details");
    const std::vector<MenuText*> texts = Labels(screen);
    ASSERT_EQ(texts.size(), size_t(MENUDETAILS_ROWS));
    for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
    {
        SCOPED_TRACE(labels[row]);
        // The rows are 33 apart: 328, 295, 262, 229 and 196.
        const float y = 328.0f - 33.0f * float(row);
        EXPECT_EQ(std::string(texts[size_t(row)]->GetText()), labels[row]);
        EXPECT_EQ(At(texts[size_t(row)]).x, 100.0f);
        EXPECT_EQ(At(texts[size_t(row)]).y, y);
        MenuCheckbox* box = screen.GetCheckbox(row);
        EXPECT_EQ(At(box).x, 350.0f);
        // Centred on its label's line.
        EXPECT_EQ(At(box).y + 16.0f, y + texts[size_t(row)]->GetHeight() / 2.0f);
        EXPECT_EQ(box->IsOn(), row % 2 == 0);

        // Row 1 starts off, so the presses have to give on and then off; row 0 starts on and goes
        // the other way.
        for (const bool expected : {row % 2 != 0, row % 2 == 0})
        {
            box->OnPointerDown(0.0f, 0.0f);
            EXPECT_EQ(*Option(row), expected);
            EXPECT_EQ(box->IsOn(), expected);
        }
    }
    const MenuButton* done = FindButton(screen, "Done");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(At(done).x, 240.0f);
    EXPECT_EQ(At(done).y, 50.0f);
    // Done leads to the options screen by number through the manager, and does not save or go back
    // in the history itself.
    EXPECT_EQ(done->GetCallback(), &MenuManager::OpenScreenCallback);
    EXPECT_EQ(done->GetCallbackOwner(), m_pManager.get());
    EXPECT_EQ(done->GetUserData(), MENUSCREEN_OPTIONS);
}

// The options change after the screen is built, so boxes that were filled only by the constructor
// would still be off. One row is left off to show that Open reads each option and doesn't just
// switch everything on.
TEST_F(MenuDetailsTest, OpenTakesUpOptionsChangedElsewhere)
{
    for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
        *Option(row) = false;
    MenuDetails& screen = Build();
    for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
        *Option(row) = row != 3;
    screen.Open();
    for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
        EXPECT_EQ(screen.GetCheckbox(row)->IsOn(), row != 3) << row;
    EXPECT_EQ(m_pManager->GetScene()->GetFirstChild(), &screen);
    screen.Close();
    EXPECT_EQ(screen.GetParent(), nullptr);
}

// Upper and lower case don't matter, but the whole word has to match: "Zombies" with its s is not
// a known type and gives the ordinary label, as does an empty one.
TEST_F(MenuDetailsTest, APedTypeOfZombieOrAlienInAnyCaseNamesThePedestriansRow)
{
    const struct
    {
        const char* type;
        const char* label;
    } cases[] = {{"Zombie", "Zombies"}, {"zombie", "Zombies"},   {"ZOMBIE", "Zombies"},
                 {"Alien", "Aliens"},   {"aLiEn", "Aliens"},      {"Human", "Pedestrians"},
                 {"", "Pedestrians"},   {"Zombies", "Pedestrians"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        Options().m_PedType = c.type;
        MenuDetails& screen = Build();
        EXPECT_STREQ(screen.GetPedestriansLabel()->GetText(), c.label);
        // The label given by the getter has to be the one on the third row, not a text of its own.
        EXPECT_EQ(screen.GetPedestriansLabel(), Labels(screen)[2]);
    }
}

// Opens the same screen in the in-game menu, in the main menu and in the in-game menu again, so
// the lock has to be lifted and set anew at every Open. Being locked is tested in two ways, by the
// enabled flag and by whether the pointer hits the box.
TEST_F(MenuDetailsTest, InTheInGameMenuOnlyThePedestriansSwitchCannotBePressed)
{
    MenuDetails& screen = Build();
    for (const int32_t state : {GAMESTATE_INGAME_UI, GAMESTATE_UI, GAMESTATE_INGAME_UI})
    {
        SCOPED_TRACE(state);
        kzGame::s_iGameState = state;
        screen.Open();
        // The screen alone under the pointer, away from the frame's furniture.
        MenuScene scene;
        // The manager's scene still holds the screen after Open, so it is taken out there before
        // the local scene gets it.
        screen.Detach();
        scene.AddChild(&screen);
        const bool inGame = state == GAMESTATE_INGAME_UI;
        EXPECT_EQ(screen.GetPedestriansLabel()->IsEnabled(), !inGame);
        for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
        {
            SCOPED_TRACE(row);
            MenuCheckbox* box = screen.GetCheckbox(row);
            const bool pressable = !(inGame && row == 2);
            EXPECT_EQ(box->IsEnabled(), pressable);
            // The hit node is static and would otherwise still name the box of the previous row.
            MenuScene::ResetHit();
            // The box is 32 wide and high, so 16 more on both axes is its centre.
            scene.SetPointer(At(box).x + 16.0f, At(box).y + 16.0f);
            scene.UpdateTree(scene.GetFirstChildLink(), 0.01f);
            EXPECT_EQ(MenuScene::s_pHitNode == box, pressable);
        }
        // Clears the static hit before the local scene ends, so that nothing from this round
        // reaches the next one.
        MenuScene::ResetHit();
        screen.Close();
    }
}

// Presses every box once and leaves through Done. That asks for the options screen but saves
// nothing, though the options in memory have changed.
TEST_F(MenuDetailsTest, TheScreenWritesNoFile)
{
    for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
        *Option(row) = true;
    MenuDetails& screen = Build();
    screen.Open();
    for (int32_t row = 0; row < MENUDETAILS_ROWS; ++row)
        Click(screen.GetCheckbox(row));
    Click(FindButton(screen, "Done"));
    EXPECT_EQ(NextType(), MENUSCREEN_OPTIONS);
    screen.Close();
    EXPECT_FALSE(OptionsFileWritten());
    // The changes wait in memory for the next save of the options.
    EXPECT_FALSE(Options().m_bDronesOn);
    // All the options started on, so a single press has turned this one off.
    EXPECT_FALSE(Options().m_bRadar);
}
