// The options hub: its column of buttons in both layouts, with and without the sound button, what
// Open and Close show and play, and the reset to defaults behind its confirmation: every value it
// resets, the software renderer's cuts, the settings it must leave alone and the files it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/MenuOptions.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuText.h"
#include "library/input/InputBindingsFile.h"
#include "library/render/api/TRenderProfile.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// Builds the real options hub and checks its buttons, its captured output, and the settings and
// files its reset leaves behind. The hub picks its buttons and column width while it is
// constructed, so a test changes the options first and builds afterwards. The reset tests use a
// second fixture that puts the settings off their defaults, then send the click event straight to
// the static handler with the dialog's answer already arranged. One shared set of expectations
// then covers both the ordinary and the software renderer, which differ in a few values.
const char kMiscStrings[] = "STR_Yes \"Yes\"\n"
                            "STR_No \"No\"\n"
                            "STR_AreYouSure \"Are you sure?\"\n"
                            "STR_OptionsReset \"Options reset\"\n"
                            "MENU_OPTIONS_TITLE \"Options\"\n"
                            "MENU_OPTIONS_CONTROLS \"Controls\"\n"
                            "MENU_OPTIONS_FORCE_FEED_BACK \"Force feedback\"\n"
                            "MENU_OPTIONS_GRAPHICS \"Graphics\"\n"
                            "MENU_OPTIONS_SOUND \"Sound\"\n"
                            "STR_Details \"Details\"\n"
                            "MENU_OPTIONS_DEFAULTS \"Defaults\"\n"
                            "MAIN_MENU \"Main menu\"\n"
                            "s_tRecoverCost \"Recovery\"\n";

// The manager is made once per test and kept, while the hub may be rebuilt several times on it.
// That lets one test run through a table of option values without starting over.
class MenuOptionsTest : public MenuScreenTest
{
protected:
    MenuOptionsTest() : MenuScreenTest({.tag = "bkn_menu_options", .strings = kMiscStrings, .gameControls = true}) {}
    void TearDown() override
    {
        // The fixture's own members would otherwise be destroyed only after the whole teardown, so
        // the hub is ended here, before the base fixture's teardown runs. Resetting an empty
        // pointer does nothing, so a test that never built a hub passes through as well.
        m_pScreen.reset();
        MenuScreenTest::TearDown();
    }

    // Replaces the hub of an earlier call. The new one is constructed before the old one is
    // destroyed, so both exist for a moment, and a reference or button pointer kept from the
    // earlier call is dead afterwards.
    MenuOptions& Build()
    {
        if (!m_pManager)
            MakeManager(nullptr);
        m_pScreen = std::make_unique<MenuOptions>(m_pManager.get());
        return *m_pScreen;
    }
    // Needs a hub, so Build() has to come first. The pointers belong to the hub and last only as
    // long as it does.
    std::vector<MenuButton*> Buttons() const { return Children<MenuButton>(*m_pScreen); }
    // Clicks the hub's Defaults button and answers the dialog with the button; the captured output.
    std::string ClickDefaults(int button)
    {
        // The answer has to be arranged before the handler is called, because the dialog is asked
        // and answered inside that call. The index counts from zero while the log counts from one:
        // button 0 is Yes and is printed as "-> 1", button 1 as "-> 2".
        AnswerNextDialogWith(button);
        testing::internal::CaptureStdout();
        // Calls the handler directly with the manager as owner, as the Defaults button would. That
        // the button really carries this handler and owner is checked by the test of the column.
        MenuOptions::OnDefaults(m_pManager.get(), 0, nullptr, MENU_EVENT_CLICK);
        return testing::internal::GetCapturedStdout();
    }
    // Every setting of the table off its default, and some it must leave alone set to markers.
    void Scramble()
    {
        // A starting value equal to its default would hide a setting the reset forgot. Detail
        // therefore starts at 0.5, which is neither the 1.0 of the ordinary reset nor the 0.0 of
        // the software one.
        GameOptions& o = Options();
        o.m_bAutosave = false;
        o.m_bRunningFirstTime = true;
        o.m_bCtrlForceFeedbackOn = false;
        for (float& f : o.m_CtrlForceFeedback)
            f = 0.25f;
        o.m_bCarShadows = false;
        o.m_bLandShadows = true;
        o.m_fDetail = 0.5f;
        o.m_fFarClipDistance = 120.0f;
        o.m_bNetUseWastedLimit = o.m_bNetUseTimeLimit = true;
        o.m_bNetRecover = o.m_bNetRepair = o.m_bNetWeapons = o.m_bNetCarsOnMap = false;
        o.m_bNetRandomFastCars = o.m_bNetRandomNoveltyCars = o.m_bNetRandomAnyCars = o.m_bNetServerSetCar = true;
        o.m_bNetFreeGiftPowerups = false;
        o.m_NetSessionName = "mine";
        o.m_iNetWastedLimit = 3;
        o.m_iNetTimeLimit = 9;
        o.m_iNetRecoverDelay = 7;
        o.m_iNetMaxPlayers = 2;
        o.m_iNetInitialMoney = 5;
        o.m_NetIpAddress = "10.0.0.1";
        o.m_iSpeakerConfiguration = 2;
        o.m_fSoundFxVolume = o.m_fSoundAmbientVolume = o.m_fSoundMusicVolume = 0.3f;
        o.m_bSoundAmbient = o.m_bSoundFx = o.m_bSoundMusic = false;
        o.m_bDronesOn = o.m_bParticles = o.m_bNukes = o.m_bAnimTextures = o.m_bPathFollowers = false;
        o.m_bHud = o.m_bAnimProps = o.m_bPedsOn = o.m_bRadar = false;
        // Not the reset's.
        o.m_fSoundMenuVolume = 0.4f;
        o.m_bMenuMusic = false;
        o.m_NetPlayerName = "Player One";
        o.m_iLaps = 9;
        o.m_NetPhoneNumber = "555";
    }
    // Expects Scramble() to have run, since the last checks look for its markers. The software
    // flag changes four results: detail drops to 0 and drones, particles and nukes end up off.
    void ExpectReset(bool software)
    {
        const GameOptions& o = Options();
        EXPECT_TRUE(o.m_bAutosave);
        EXPECT_FALSE(o.m_bRunningFirstTime);
        EXPECT_TRUE(o.m_bCtrlForceFeedbackOn);
        for (float f : o.m_CtrlForceFeedback)
            EXPECT_EQ(f, 1.0f);
        EXPECT_TRUE(o.m_bCarShadows);
        EXPECT_FALSE(o.m_bLandShadows);
        EXPECT_EQ(o.m_fDetail, software ? 0.0f : 1.0f);
        EXPECT_EQ(o.m_fFarClipDistance, 300.0f);
        EXPECT_FALSE(o.m_bNetUseWastedLimit);
        EXPECT_FALSE(o.m_bNetUseTimeLimit);
        EXPECT_TRUE(o.m_bNetRecover && o.m_bNetRepair && o.m_bNetWeapons && o.m_bNetCarsOnMap);
        EXPECT_FALSE(o.m_bNetRandomFastCars || o.m_bNetRandomNoveltyCars || o.m_bNetRandomAnyCars ||
                     o.m_bNetServerSetCar);
        EXPECT_TRUE(o.m_bNetFreeGiftPowerups);
        EXPECT_STREQ(o.m_NetSessionName.GetText(), "noname server");
        EXPECT_EQ(o.m_iNetWastedLimit, 10);
        EXPECT_EQ(o.m_iNetTimeLimit, 0);
        EXPECT_EQ(o.m_iNetRecoverDelay, 3);
        EXPECT_EQ(o.m_iNetMaxPlayers, 8);
        EXPECT_EQ(o.m_iNetInitialMoney, 10000);
        EXPECT_STREQ(o.m_NetIpAddress.GetText(), "");
        EXPECT_EQ(o.m_iSpeakerConfiguration, 0);
        EXPECT_EQ(o.m_fSoundFxVolume, 1.0f);
        EXPECT_EQ(o.m_fSoundAmbientVolume, 1.0f);
        EXPECT_EQ(o.m_fSoundMusicVolume, 1.0f);
        EXPECT_TRUE(o.m_bSoundAmbient && o.m_bSoundFx && o.m_bSoundMusic);
        EXPECT_EQ(o.m_bDronesOn, !software);
        EXPECT_EQ(o.m_bParticles, !software);
        EXPECT_EQ(o.m_bNukes, !software);
        EXPECT_TRUE(o.m_bAnimTextures && o.m_bPathFollowers && o.m_bHud && o.m_bAnimProps && o.m_bPedsOn &&
                    o.m_bRadar);

        // The markers must survive although close relatives are reset: the race music volume goes
        // from 0.3 back to 1, while the menu music volume stays at 0.4.
        EXPECT_EQ(o.m_fSoundMenuVolume, 0.4f);
        EXPECT_FALSE(o.m_bMenuMusic);
        EXPECT_STREQ(o.m_NetPlayerName.GetText(), "Player One");
        EXPECT_EQ(o.m_iLaps, 9);
        EXPECT_STREQ(o.m_NetPhoneNumber.GetText(), "555");
    }

    // Empty until Build() fills it.
    std::unique_ptr<MenuOptions> m_pScreen;
};

// --- the column ---------------------------------------------------------------------------------

TEST_F(MenuOptionsTest, TheColumnLeadsToEachOptionScreenInOrder)
{
    // Screens and captions run in parallel: entry i of both describes the button in row i, counted
    // from the top.
    struct Case
    {
        bool sound;
        std::vector<intptr_t> screens;  // -1: Defaults
        std::vector<std::string> captions;
    };
    // Without sound the column closes up and leaves no gap. Details is row 4 at y 168 with the
    // sound button, and row 3 at y 208 without it.
    const Case cases[] = {
        {true,
         {MENUSCREEN_CONTROLS, MENUSCREEN_FORCE_FEEDBACK, MENUSCREEN_GRAPHICS_OPTIONS, MENUSCREEN_SOUND_OPTIONS,
          MENUSCREEN_DETAIL_OPTIONS, -1, MENUSCREEN_START},
         {"Controls", "Force feedback", "Graphics", "Sound", "Details", "Defaults", "Main menu"}},
        {false,
         {MENUSCREEN_CONTROLS, MENUSCREEN_FORCE_FEEDBACK, MENUSCREEN_GRAPHICS_OPTIONS, MENUSCREEN_DETAIL_OPTIONS, -1,
          MENUSCREEN_START},
         {"Controls", "Force feedback", "Graphics", "Details", "Defaults", "Main menu"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sound ? "sound on" : "sound off");
        Options().m_bSoundFx = c.sound;
        Build();
        // The picture comes before the buttons among the children. The cast also gives null for a
        // missing child, so an empty hub fails here too.
        EXPECT_NE(dynamic_cast<MenuPicture*>(m_pScreen->GetFirstChild()), nullptr);
        const std::vector<MenuButton*> buttons = Buttons();
        // Stops the test on a mismatch, because the loop uses the button index to read both
        // expected lists.
        ASSERT_EQ(buttons.size(), c.screens.size());
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            SCOPED_TRACE(i);
            const MenuButton* b = buttons[i];
            Vec3 at;
            b->GetPosition(&at);
            // Rows step down by 40 units from 328, so the seventh button sits at 88. With buttons
            // 32 high, 8 units stay free between neighbours.
            EXPECT_EQ(at.y, 328.0f - 40.0f * float(i));
            EXPECT_EQ(b->GetHeight(), 32.0f);
            EXPECT_EQ(b->GetCallbackOwner(), m_pManager.get());
            // The screen buttons share one callback and differ only in their user data, which
            // holds the screen to open. Defaults opens no screen and has a handler of its own.
            if (c.screens[i] < 0)
                EXPECT_EQ(b->GetCallback(), &MenuOptions::OnDefaults);
            else
            {
                EXPECT_EQ(b->GetCallback(), &MenuManager::OpenScreenCallback);
                EXPECT_EQ(b->GetUserData(), c.screens[i]);
            }
            ASSERT_NE(b->GetCaption(), nullptr);
            EXPECT_EQ(std::string(b->GetCaption()->GetText()), c.captions[i]);
        }
    }
}

// Only whole cells count towards the width: 240 / 32 is 7.5, so seven cells give 224, and 204 / 32
// is about 6.4, so six cells give 192. Countries 2, 3 and 4 get the narrow column, and the values
// on both sides of them check the limits of that range.
TEST_F(MenuOptionsTest, FrenchGermanAndItalianUseTheNarrowColumn)
{
    // The buttons keep whole 32-unit cells: 240 draws 224 wide, 204 draws 192.
    const struct
    {
        int32_t country;
        float x, width;
    } cases[] = {{0, 220.0f, 224.0f}, {1, 220.0f, 224.0f}, {2, 270.0f, 192.0f},
                 {3, 270.0f, 192.0f}, {4, 270.0f, 192.0f}, {5, 220.0f, 224.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.country);
        Options().m_iCountry = c.country;
        Build();
        for (const MenuButton* b : Buttons())
        {
            Vec3 at;
            b->GetPosition(&at);
            EXPECT_EQ(at.x, c.x);
            EXPECT_EQ(b->GetWidth(), c.width);
        }
    }
}

// The set of buttons is settled in the constructor. Opening and closing do not rebuild it, so a
// change of the sound option shows only in a hub built later.
TEST_F(MenuOptionsTest, SoundSwitchedOnLaterDoesNotAddItsButton)
{
    Options().m_bSoundFx = false;
    MenuOptions& hub = Build();
    Options().m_bSoundFx = true;
    EXPECT_EQ(Buttons().size(), 6u);
    hub.Open();
    hub.Close();
    EXPECT_EQ(Buttons().size(), 6u);
}

TEST_F(MenuOptionsTest, OpenShowsTheFrameUnderEverythingAndCloseStopsTheMusic)
{
    TSoundFront front;
    // Only this one name yields sample 5, so finding 5 as the manager's music sample below proves
    // that the hub asked for exactly that music.
    front.pfnFindSample = [](const char* name) { return std::string(name) == "STRUCTGARAGE" ? 5 : -1; };
    front.pfnMsg2D = [](int32_t, float, uint32_t, float, int32_t) { return 7; };
    Sound_SetFront(&front);
    MenuOptions& hub = Build();
    EXPECT_STREQ(hub.GetTitle().GetText(), "Options");
    // Capturing starts after the hub is built, so the title line found in the output must come
    // from Open().
    testing::internal::CaptureStdout();
    hub.Open();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frontend: title \"Options\""), std::string::npos) << out;
    EXPECT_EQ(m_pManager->GetScene()->GetFirstChild(), &hub);
    EXPECT_FALSE(m_pManager->GetPointer()->TestFlags(MENUNODE_HIDDEN));
    EXPECT_FALSE(m_pManager->GetFrameBackground()->TestFlags(MENUNODE_HIDDEN));
    EXPECT_EQ(m_pManager->GetMusicSample(), 5);
    hub.Close();
    // Closing takes the hub out of the scene, which lets the manager be destroyed below while the
    // fixture still holds the hub.
    EXPECT_EQ(hub.GetParent(), nullptr);
    EXPECT_EQ(m_pManager->GetMusicSample(), -1);
    // The manager goes while the sound front is still installed. The front is a local of this
    // test, so it is uninstalled before the function returns.
    m_pManager.reset();
    Sound_SetFront(nullptr);
}

// --- defaults -----------------------------------------------------------------------------------

class MenuDefaultsTest : public MenuOptionsTest
{
protected:
    // The file and the live car differ on purpose, so a result tells where it came from. A gear
    // limit of 5 can only be the file's, since the car has 7. Both gearbox flags are 0 in the file
    // and in the car, so a 1 afterwards must be set by the reset itself.
    void SetUp() override
    {
        MenuOptionsTest::SetUp();
        TInputCarOptions file;
        file.m_bAutomatic = 0;
        file.m_bAutoReverse = 0;
        file.m_HighestGear = 5;
        file.m_bGamepad = 1;
        WriteDefaultBindings(file);
        Build();
        Scramble();
        Car().m_bAutomatic = 0;
        Car().m_bAutoReverse = 0;
        Car().m_bDigitalSteering = 0;
        Car().m_GearLimit = 7;
        Car().m_FFMasterGain = 0.25f;
    }
};

TEST_F(MenuDefaultsTest, YesResetsEveryRowAndLeavesTheRestAlone)
{
    const std::string out = ClickDefaults(0);
    EXPECT_NE(out.find("dialog: \"Are you sure?\" -> 1"), std::string::npos) << out;
    EXPECT_NE(out.find("message: \"Options reset\"\n"), std::string::npos) << out;
    ExpectReset(false);

    // The default keys were read, the gearbox flags are on whatever the file says, and the pad stays.
    EXPECT_EQ(Car().m_GearLimit, 5);
    EXPECT_EQ(Car().m_bAutomatic, 1);
    EXPECT_EQ(Car().m_bAutoReverse, 1);
    EXPECT_EQ(Car().m_bDigitalSteering, 0);
    EXPECT_EQ(Car().m_FFMasterGain, 1.0f);

    // Both files went to the user folder: the options as they now stand, and the bindings.
    const std::string text = ReadFile(Options().UserFilePath());
    // The expected text is formatted after the reset, from values just checked above. A file saved
    // from the scrambled options would not match.
    EXPECT_EQ(text, Options().Format());
    std::vector<uint8_t> bindings;
    // Builds the bindings again from the live controls, so the saved file is compared byte for
    // byte with the state after the reset.
    ASSERT_TRUE(g_pGameControls->BuildBindingsFile(bindings));
    const std::string saved = ReadFile(UserFile(INPUT_USER_BINDINGS));
    EXPECT_EQ(saved, std::string(bindings.begin(), bindings.end()));
}

TEST_F(MenuDefaultsTest, TheSoftwareRendererKeepsDronesParticlesAndNukesOff)
{
    // The reset learns the renderer from the global profile, so naming the software API in a
    // profile of the test's own is enough to get the reduced values.
    TRenderProfile profile;
    profile.m_CurrentAPI = int32_t(RENDER_API_SOFTWARE);
    ScopedGlobal<TRenderProfile*> useProfile(g_pRenderProfile, &profile);
    ClickDefaults(0);
    ExpectReset(true);
}

TEST_F(MenuDefaultsTest, AnythingButYesChangesNothing)
{
    // The formatted text stands for the options as a whole, so one comparison covers many
    // settings. The car's values are not part of the options and are checked separately.
    const std::string before = Options().Format();
    const std::string out = ClickDefaults(1);
    EXPECT_NE(out.find("-> 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("message:"), std::string::npos) << out;
    EXPECT_EQ(Options().Format(), before);
    EXPECT_EQ(Car().m_GearLimit, 7);
    EXPECT_EQ(Car().m_bAutomatic, 0);

    // Unanswered within the run's frames.
    g_AppSwitches.bFramesGiven = true;
    // No answer is arranged for the next call, so the limit of three frames is what ends the
    // dialog. Running out of frames counts as not agreeing.
    g_AppSwitches.iFrames = 3;
    MenuOptions::OnDefaults(m_pManager.get(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(Options().Format(), before);
    // Only a click asks.
    MenuOptions::OnDefaults(m_pManager.get(), 0, nullptr, MENU_EVENT_PRESSED);
    EXPECT_EQ(Options().Format(), before);
    // Neither the unanswered dialog nor the ignored press may leave a modal dialog behind in the
    // manager.
    EXPECT_EQ(m_pManager->GetModalDialog(), nullptr);
}
}  // namespace
