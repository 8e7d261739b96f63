// The program's entry: its pieces on their own, the whole entry on the window, display, dialog and
// game fakes, and the program itself as a process.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


#include "Core/app/CommandLine.h"
#include "Core/app/Pregame.h"
#include "Core/base/kzGame.h"
#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/GameScript.h"
#include "Network/NetManager.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderProfile.h"
#include "library/render/setup/DisplayConfig.h"
#include "library/sound/SoundStartup.h"
#include "platform/dialog/DialogFake.h"
#include "platform/gfx/GfxFake.h"
#include "platform/sys/SysMessageBox.h"
#include "platform/sys/SysSignal.h"
#include "platform/window/WindowFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/MenuAssets.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/InOrder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoPictures.h"
#include "tools/demogen/DemoPregame.h"

namespace
{
// --- the debug switch file -----------------------------------------------------------------------

TEST(AppDebugSwitchFile, OnlyADigitFromZeroToSevenTurnsItsSwitchOn)
{
    struct Case
    {
        const char* name;
        bool present;
        std::string bytes;
        int on; // -1: none
    };
    const Case cases[] = {
        {"no file", false, "", -1},
        {"eight", true, "8", -1},
        {"a letter", true, "a", -1},
        {"empty", true, "", -1},
        {"three and more", true, "3 paths please\n", 3},
        {"zero", true, "0", 0},
        {"seven", true, "7", 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir user("entry_switch");
        ScopedEnv env("BKN_USER_DIR", user.Path().c_str());
        if (c.present)
            user.Write(APP_DEBUG_SWITCH_FILE, c.bytes);
        // Whatever was on before goes off.
        for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
            kzGame::SetDebugSwitch(i, 1);
        app_ReadDebugSwitchFile();
        for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
            EXPECT_EQ(kzGame::GetDebugSwitch(i), i == c.on ? 1 : 0) << "switch " << i;
    }
}

// --- the launcher and the notice -------------------------------------------------------------------

class AppDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Pregame_ClearStrings();
        Pregame_AddString("MAIN_START", "Go");
        Pregame_AddString("MAIN_OPTIONS", "Settings");
        Pregame_AddString("LOADING", "Hold on");
    }
    void TearDown() override { Pregame_ClearStrings(); }
};

TEST_F(AppDialogTest, LauncherButtonsEndItWithTheirResults)
{
    struct Case
    {
        int32_t control; // 0: the close box
        int32_t result;  // -100: not ended
    };
    const Case cases[] = {
        {APP_LAUNCHER_START, LAUNCHER_START}, {APP_LAUNCHER_OPTIONS, LAUNCHER_OPTIONS},
        {APP_LAUNCHER_PROFILE, LAUNCHER_PROFILE}, {APP_LAUNCHER_CLOSE, LAUNCHER_CLOSE},
        {0, LAUNCHER_CLOSE}, {APP_LAUNCHER_PICTURE, -100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control);
        Dialog dlg(app_LauncherTemplate(), app_LauncherDialogProc);
        dlg.Init(0);
        if (c.control == 0)
            dlg.UserClose();
        else
            dlg.Send(DlgMessage{DlgEvent::Command, c.control, DLG_CLICKED, 0});
        if (c.result == -100)
            EXPECT_FALSE(dlg.IsEnded());
        else
        {
            ASSERT_TRUE(dlg.IsEnded());
            EXPECT_EQ(dlg.Result(), c.result);
        }
    }
}

// The texts come from the pregame table; a key it lacks shows "XXXX". The background is picture 129.
TEST_F(AppDialogTest, LauncherTextsAndPictureAtStart)
{
    TempDir game("entry_pictures");
    ScopedEnv env("BKN_GAME_DIR", game.Path().c_str());
    for (const TDemoFile& f : demo_BuildPictureFiles())
        game.Write(f.path, f.bytes);
    Dialog dlg(app_LauncherTemplate(), app_LauncherDialogProc);
    dlg.Init(0);
    EXPECT_EQ(dlg.GetTitle(), "BKN 2000");
    EXPECT_EQ(dlg.GetText(APP_LAUNCHER_START), "Go");
    EXPECT_EQ(dlg.GetText(APP_LAUNCHER_OPTIONS), "Settings");
    EXPECT_EQ(dlg.GetText(APP_LAUNCHER_PROFILE), "XXXX");
    EXPECT_EQ(dlg.GetText(APP_LAUNCHER_CLOSE), "XXXX");
    int32_t w = 0, h = 0;
    const std::vector<uint8_t>* picture = dlg.GetPicture(APP_LAUNCHER_PICTURE, w, h);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    Dialog notice(app_LoadingTemplate(), app_LoadingDialogProc);
    notice.Init(0);
    EXPECT_EQ(notice.GetText(APP_LOADING_TEXT), "Hold on");
    notice.UserClose();
    EXPECT_FALSE(notice.IsEnded()) << "the player cannot close the notice";
}

// Pictures are outside input: rows run bottom-up in the file, and a damaged one is left out.
TEST(AppPictures, ReadTopRowFirstAndRefuseDamage)
{
    TempDir game("entry_pictures");
    ScopedEnv env("BKN_GAME_DIR", game.Path().c_str());
    // Two by two: top row red, green; bottom row blue, white.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> bmp = demo_WriteBmp24(2, 2, rgb);
    game.Write("pictures/101.bmp", bmp);
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(app_LoadPicture(101, w, h, rgba));
    ASSERT_EQ(rgba.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 8, rgba.begin() + 12), (std::vector<uint8_t>{0, 0, 255, 255}));

    const std::vector<uint8_t> cut(bmp.begin(), bmp.end() - 8);
    game.Write("pictures/101.bmp", cut);
    EXPECT_FALSE(app_LoadPicture(101, w, h, rgba));
    EXPECT_FALSE(app_LoadPicture(129, w, h, rgba)) << "missing";
}

// --- the window procedure --------------------------------------------------------------------------

struct FakeGameState
{
    std::vector<std::string> calls;
    bool racing = false;
    bool network = false;
    bool countdown = false;
    bool startupOk = true;
    // Run at the game's start-up, while the loading notice is up.
    std::function<void()> onStartup;
    // Seen while the game ran.
    int soundOff = -1;
    int api = -2;
    bool windowDuringRun = false;
    bool renderDuringRun = false;
};
FakeGameState g_Fake;

// The game core as the entry sees it, recording each call into g_Fake.
class FakeGame final : public TAppGame
{
public:
    void ResetSwitches() override { g_Fake.calls.push_back("ResetSwitches"); }
    bool Startup() override
    {
        g_Fake.calls.push_back("Startup");
        if (g_Fake.onStartup)
            g_Fake.onStartup();
        return g_Fake.startupOk;
    }
    void Destroy() override { g_Fake.calls.push_back("Destroy"); }
    void SetConsoleMode(bool console) override { g_Fake.calls.push_back(console ? "Console on" : "Console off"); }
    void Run() override
    {
        g_Fake.calls.push_back("Run");
        g_Fake.soundOff = Sound_bNoSound;
        g_Fake.api = g_pRenderProfile ? g_pRenderProfile->GetCurrentAPI() : -2;
        g_Fake.windowDuringRun = app_GetMainWindow() != nullptr;
        g_Fake.renderDuringRun = g_pRender != nullptr;
    }
    void Quit() override { g_Fake.calls.push_back("Quit"); }
    bool IsRacing() override { return g_Fake.racing; }
    bool IsNetworkGame() override { return g_Fake.network; }
    bool IsCountdownRunning() override { return g_Fake.countdown; }
    void RequestPause() override { g_Fake.calls.push_back("Pause"); }
};

class AppWindowProcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Fake = FakeGameState{};
        wnd_SetBackend(&m_Wnd);
        ASSERT_TRUE(wnd_Init());
        m_Window = wnd_Create("BKN 2000", 64, 48, 0);
    }
    void TearDown() override
    {
        wnd_Destroy(m_Window);
        wnd_Shutdown();
        wnd_SetBackend(nullptr);
    }
    WndEvent Event(WndEventType type) const
    {
        WndEvent e;
        e.type = type;
        e.window = m_Window;
        return e;
    }
    WndFakeBackend m_Wnd;
    WndWindow* m_Window = nullptr;
    FakeGame m_Game;
    ScopedGlobal<TAppGame*> m_UseGame{g_pAppGame, &m_Game};
};

// Losing the focus pauses only a race run alone and past its countdown; the window leaves the top.
TEST_F(AppWindowProcTest, FocusLostPausesOnlyARaceAlone)
{
    struct Case
    {
        const char* name;
        bool racing, network, countdown, pauses;
    };
    const Case cases[] = {
        {"racing alone", true, false, false, true},
        {"networked", true, true, false, false},
        {"counting down", true, false, true, false},
        {"not racing", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_Fake = FakeGameState{};
        g_Fake.racing = c.racing;
        g_Fake.network = c.network;
        g_Fake.countdown = c.countdown;
        m_Wnd.ClearRecords();
        app_WindowProc(Event(WndEventType::FocusLost));
        EXPECT_EQ(g_Fake.calls, c.pauses ? std::vector<std::string>{"Pause"} : std::vector<std::string>{});
        EXPECT_EQ(m_Wnd.Log(), "SetTopmost off\n");
    }
}

TEST_F(AppWindowProcTest, CloseAndQuitAskTheGameToQuitFocusPutsItOnTop)
{
    app_WindowProc(Event(WndEventType::Close));
    app_WindowProc(Event(WndEventType::Quit));
    app_WindowProc(Event(WndEventType::KeyDown));
    EXPECT_EQ(g_Fake.calls, (std::vector<std::string>{"Quit", "Quit"}));
    m_Wnd.ClearRecords();
    app_WindowProc(Event(WndEventType::FocusGained));
    EXPECT_EQ(m_Wnd.Log(), "SetTopmost on\n");
}

// The game core's own answers to the focus rule: a race run alone pauses when the window loses the
// focus, but not while its start countdown runs, nor in a network game.
TEST(AppWindowProcGameCore, FocusLostPausesARaceAloneOnlyPastItsCountdown)
{
    WndFakeBackend wnd;
    wnd_SetBackend(&wnd);
    ASSERT_TRUE(wnd_Init());
    WndEvent lost;
    lost.type = WndEventType::FocusLost;
    lost.window = wnd_Create("BKN 2000", 64, 48, 0);
    struct Case
    {
        const char* name;
        int32_t state;
        uint8_t countdown, network;
        bool pauses;
    };
    const Case cases[] = {
        {"racing alone", GAMESTATE_INGAME, 0, 0, true},
        {"counting down", GAMESTATE_INGAME, 1, 0, false},
        {"networked", GAMESTATE_INGAME, 0, 1, false},
        {"in the menu", GAMESTATE_UI, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedGlobal state(kzGame::s_iGameState, c.state);
        ScopedGlobal requested(kzGame::s_iRequestedState, c.state);
        ScopedGlobal countdown(kzGame::s_bRaceStartCountdown, c.countdown);
        ScopedGlobal network(kzGame::s_bNetworkGame, c.network);
        app_WindowProc(lost);
        EXPECT_EQ(kzGame::s_iRequestedState, c.pauses ? int32_t(GAMESTATE_INGAME_PAUSED) : c.state);
    }
    wnd_Destroy(lost.window);
    wnd_Shutdown();
    wnd_SetBackend(nullptr);
}

// --- the whole entry on fakes ------------------------------------------------------------------------

struct BoxSeen
{
    std::string caption;
    std::string text;
};
std::vector<BoxSeen> g_Boxes;
int g_BoxAnswer = SYS_IDOK;

// The boxes the entry shows, answered as the test says.
class RecordingBox final : public TAppMessageBox
{
public:
    int Show(const char* text, const char* caption, uint32_t) override
    {
        g_Boxes.push_back({caption, text});
        return g_BoxAnswer;
    }
};

class AppEntryFakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Fake = FakeGameState{};
        g_Boxes.clear();
        g_BoxAnswer = SYS_IDOK;
        gfx_SetBackend(&m_Gfx);
        wnd_SetBackend(&m_Wnd);
        dlg_SetBackend(&m_Dlg);
        PutGameFolder();
    }
    void TearDown() override
    {
        dlg_SetBackend(nullptr);
        while (m_Wnd.InitCount() > 0)
            wnd_Shutdown();
        wnd_SetBackend(nullptr);
        gfx_SetBackend(nullptr);
        TStringsDatabase::UnloadAll();
        Pregame_ClearStrings();
        g_AppSwitches = TAppSwitches{};
        net_ClearAutolaunch();
        net_ClearServerName();
        GameScript::SetFileName(GAMESCRIPT_DEFAULT_NAME);
    }

    void PutGameFolder() const
    {
        m_Folders.WriteSmallestDatabase("OPTIONS RUNNING_FIRST_TIME 1 COUNTRY 0 END");
        WriteMenuAssets(m_Folders);
        for (const TDemoFile& f : demo_BuildPregameFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        for (const TDemoFile& f : demo_BuildPictureFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        // The console's background and font, as the build made them for the demo.
        for (const char* built : {"assets/stuff/console_bgnd.tx", "assets/stuff/console_bgnd.tga", "assets/fonts.dir",
                                  "assets/fonts.pak"})
            m_Folders.WriteGame(built, ReadFile(std::string(BKN_BUILT_GAME_DIR) + "/" + built));
    }
    static std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(in) << path;
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    int Run(std::vector<const char*> args) const
    {
        args.insert(args.begin(), "bkn2000");
        return app_Main(int(args.size()), args.data());
    }
    std::string Log() const
    {
        std::ifstream in(m_Folders.Root() + "/user/dbg.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t MainWindows() const
    {
        size_t n = 0;
        for (const WndRecord& r : m_Wnd.Find(WndCall::Create))
            n += r.text == APP_WINDOW_CAPTION;
        return n;
    }
    std::vector<int32_t> ModalDialogs() const
    {
        std::vector<int32_t> ids;
        for (const DlgRecord& r : m_Dlg.Find(DlgCall::RunModal))
            ids.push_back(r.dialog);
        return ids;
    }
    // The dialogs' script, given once the loading notice is up (its pump would take it otherwise).
    void Script(std::function<void(DialogFakeBackend&)> steps)
    {
        g_Fake.onStartup = [this, steps] { steps(m_Dlg); };
    }
    bool ProfileStored() const { return std::filesystem::exists(m_Folders.Root() + "/user/" + APP_DISPLAY_PROFILE); }

    TestGameFolders m_Folders{"core_entry"};
    GfxFakeBackend m_Gfx;
    WndFakeBackend m_Wnd;
    DialogFakeBackend m_Dlg;
    FakeGame m_Game;
    RecordingBox m_Box;
    ScopedGlobal<TAppGame*> m_UseGame{g_pAppGame, &m_Game};
    ScopedGlobal<TAppMessageBox*> m_UseBox{g_pAppMessageBox, &m_Box};
};

// Without -setup the game runs at once after profiling, in a main window with its icon and class;
// the log starts with the banner and ends with the shutdown.
TEST_F(AppEntryFakeTest, WithoutSetupTheGameRunsAtOnce)
{
    Script([](DialogFakeBackend& d) { d.Click(DISPLAYCONFIG_PLAY); });
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(g_Fake.calls, (std::vector<std::string>{"ResetSwitches", "Startup", "Console off", "Run", "Destroy"}));
    ASSERT_EQ(g_Boxes.size(), 1u);
    EXPECT_EQ(g_Boxes[0].caption, Pregame_GetString("PROFILE_TITLE").c_str());
    EXPECT_TRUE(ProfileStored());
    EXPECT_EQ(MainWindows(), 1u);
    EXPECT_TRUE(g_Fake.windowDuringRun);
    EXPECT_EQ(m_Wnd.Count(WndCall::SetIcon), 1u);
    ASSERT_FALSE(m_Wnd.Find(WndCall::SetWindowClass).empty());
    EXPECT_EQ(m_Wnd.Find(WndCall::SetWindowClass).back().text, APP_WINDOW_CLASS);
    EXPECT_EQ(m_Dlg.Count(DlgCall::Open), 1u) << "the loading notice";
    for (int32_t id : ModalDialogs())
        EXPECT_NE(id, APP_LAUNCHER_DIALOG);

    const std::string log = Log();
    const size_t crash = log.find("Crash handler activated.");
    const size_t version = log.find("BKN 2000 Version: 1.159");
    const size_t folders = log.find("User folder: ");
    const size_t end = log.rfind("Normal shutdown.");
    ASSERT_NE(crash, std::string::npos) << log;
    EXPECT_LT(crash, version);
    EXPECT_LT(version, folders);
    EXPECT_NE(end, std::string::npos);
    EXPECT_LT(folders, end);
    EXPECT_TRUE(wnd_IsCursorShown()) << "the cursor comes back after the game";
}

// With -setup the launcher comes first; Options (its sheet cancelled) and Profile (played) come back
// to it, Start runs.
TEST_F(AppEntryFakeTest, SetupShowsTheLauncherUntilStart)
{
    Script([](DialogFakeBackend& d) {
        d.Click(DISPLAYCONFIG_PLAY) // the first profile's set-up
            .Click(APP_LAUNCHER_OPTIONS)
            .PressCancel()
            .Click(APP_LAUNCHER_PROFILE)
            .Click(DISPLAYCONFIG_PLAY)
            .Click(APP_LAUNCHER_START);
    });
    EXPECT_EQ(Run({"-setup"}), 0);
    EXPECT_EQ(ModalDialogs(), (std::vector<int32_t>{DISPLAYCONFIG_DIALOG, APP_LAUNCHER_DIALOG, APP_LAUNCHER_DIALOG,
                                                    DISPLAYCONFIG_DIALOG, APP_LAUNCHER_DIALOG}))
        << m_Dlg.Log() << Log();
    EXPECT_EQ(g_Boxes.size(), 2u) << "the question again for Profile";
    EXPECT_EQ(std::count(g_Fake.calls.begin(), g_Fake.calls.end(), "Run"), 1);
    EXPECT_EQ(g_Fake.calls.back(), "Destroy");
    EXPECT_EQ(m_Dlg.Count(DlgCall::RunSheet), 1u);
}

// Close ends the program from the launcher without running the game; so does a closed display box
// during the launcher's Profile.
TEST_F(AppEntryFakeTest, LauncherCloseAndAClosedProfileEndWithoutTheGame)
{
    for (bool viaProfile : {false, true})
    {
        SCOPED_TRACE(viaProfile);
        g_Fake = FakeGameState{};
        Script([viaProfile](DialogFakeBackend& d) {
            d.Click(DISPLAYCONFIG_PLAY);
            if (viaProfile)
                d.Click(APP_LAUNCHER_PROFILE).CloseBox();
            else
                d.Click(APP_LAUNCHER_CLOSE);
        });
        EXPECT_EQ(Run({"-setup", "-profile"}), 0);
        EXPECT_EQ(std::count(g_Fake.calls.begin(), g_Fake.calls.end(), "Run"), 0);
        EXPECT_EQ(g_Fake.calls.back(), "Destroy");
        EXPECT_EQ(MainWindows(), 0u);
        g_AppSwitches = TAppSwitches{};
    }
}

// First start without a profile: Cancel at the question ends the program with 1 and no window.
TEST_F(AppEntryFakeTest, CancelAtTheProfileQuestionExitsOne)
{
    g_BoxAnswer = SYS_IDCANCEL;
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(g_Fake.calls, (std::vector<std::string>{"ResetSwitches", "Startup", "Destroy"}));
    EXPECT_EQ(MainWindows(), 0u);
    EXPECT_FALSE(ProfileStored());
    EXPECT_NE(Log().rfind("Normal shutdown."), std::string::npos);
}

// A stored profile is used without a question, unless -profile asks again.
TEST_F(AppEntryFakeTest, StoredProfileAsksNothingUnlessProfileIsGiven)
{
    Script([](DialogFakeBackend& d) { d.Click(DISPLAYCONFIG_PLAY); });
    ASSERT_EQ(Run({}), 0);
    ASSERT_TRUE(ProfileStored());
    g_AppSwitches = TAppSwitches{};
    g_Boxes.clear();
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(g_Boxes.empty());
    g_AppSwitches = TAppSwitches{};
    g_BoxAnswer = SYS_IDCANCEL;
    EXPECT_EQ(Run({"-profile"}), 1);
    EXPECT_EQ(g_Boxes.size(), 1u);
}

// -console: no notice, no main window, the software renderer, silent.
TEST_F(AppEntryFakeTest, ConsoleModeHasNoNoticeNoWindowAndNoSound)
{
    // The software renderer's 8-bit display needs the game's palette.
    m_Folders.WriteGame("assets/Bleak3.pal", ReadFile(std::string(BKN_SOURCE_DIR) + "/assets/Bleak3.pal"));
    Script([](DialogFakeBackend& d) { d.Click(DISPLAYCONFIG_PLAY); });
    EXPECT_EQ(Run({"-console"}), 0) << Log();
    EXPECT_EQ(m_Dlg.Count(DlgCall::Open), 0u);
    EXPECT_EQ(MainWindows(), 0u);
    EXPECT_EQ(g_Fake.api, int32_t(RENDER_API_SOFTWARE)) << Log();
    EXPECT_EQ(g_Fake.soundOff, 1);
    EXPECT_NE(std::find(g_Fake.calls.begin(), g_Fake.calls.end(), "Console on"), g_Fake.calls.end());
}

// A dedicated server asks nothing and profiles no display; it opens no window and never starts the
// video system, and still runs the game, silent, with a renderer over memory alone.
TEST_F(AppEntryFakeTest, TheDedicatedServerNeedsNoDisplay)
{
    m_Folders.WriteGame("assets/Bleak3.pal", ReadFile(std::string(BKN_SOURCE_DIR) + "/assets/Bleak3.pal"));
    EXPECT_EQ(Run({"-create", "-dedicated"}), 0) << Log();
    kzGame::s_bDedicated = 0;
    EXPECT_TRUE(g_Boxes.empty()) << g_Boxes.front().caption;
    EXPECT_FALSE(ProfileStored());
    EXPECT_EQ(m_Dlg.Count(DlgCall::Open), 0u) << "no loading notice";
    EXPECT_EQ(m_Wnd.Count(WndCall::Init), 0u) << "the video system is never started";
    EXPECT_EQ(MainWindows(), 0u);
    EXPECT_NE(std::find(g_Fake.calls.begin(), g_Fake.calls.end(), "Run"), g_Fake.calls.end());
    EXPECT_TRUE(g_Fake.renderDuringRun);
    EXPECT_EQ(g_Fake.soundOff, 1);
    EXPECT_NE(std::find(g_Fake.calls.begin(), g_Fake.calls.end(), "Console on"), g_Fake.calls.end());
    EXPECT_EQ(g_pRender, nullptr) << "the renderer goes with the run";
}

// A join address goes to the network's automatic launch; a join text without one ends the program
// with 1 before the game starts. The hosting options reach the network code too.
TEST_F(AppEntryFakeTest, TheJoinAddressAndTheHostingOptionsGoToTheNetwork)
{
    EXPECT_EQ(Run({"-join", "no address"}), 1);
    EXPECT_EQ(g_Fake.calls, (std::vector<std::string>{"ResetSwitches"})) << "nothing of the game started";
    EXPECT_EQ(MainWindows(), 0u);
    EXPECT_FALSE(net_IsAutolaunch());
    EXPECT_NE(Log().find("NET: Bad autolaunch addr 'no address'"), std::string::npos) << Log();

    g_AppSwitches = TAppSwitches{};
    g_Fake = FakeGameState{};
    Script([](DialogFakeBackend& d) { d.Click(DISPLAYCONFIG_PLAY); });
    EXPECT_EQ(Run({"-create", "-join", "at 10.0.0.5 please"}), 0);
    EXPECT_NE(std::find(g_Fake.calls.begin(), g_Fake.calls.end(), "Run"), g_Fake.calls.end());
    EXPECT_TRUE(net_IsAutolaunch());
    EXPECT_FALSE(net_IsAutolaunchAsHost()) << "the join makes this machine a client";
    EXPECT_STREQ(net_GetAutolaunchAddr(), "10.0.0.5");
    EXPECT_NE(Log().find("NET: Autolaunch addr '10.0.0.5'"), std::string::npos);

    g_AppSwitches = TAppSwitches{};
    net_ClearAutolaunch();
    EXPECT_EQ(Run({"-create", "-serverName", "Arena", "-gamescript", "rotation.txt"}), 0);
    EXPECT_TRUE(net_IsAutolaunch());
    EXPECT_TRUE(net_IsAutolaunchAsHost());
    EXPECT_TRUE(net_IsServerNameGiven());
    EXPECT_EQ(net_GetServerName(), "Arena");
    EXPECT_STREQ(GameScript::GetFileName(), "rotation.txt");
}

// A failed game start ends the program; a fatal error on the way is reported and exits 1.
TEST_F(AppEntryFakeTest, FailedStartupAndFatalErrors)
{
    g_Fake.startupOk = false;
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(m_Dlg.Count(DlgCall::RunModal), 0u);
    g_AppSwitches = TAppSwitches{};

    std::filesystem::remove_all(m_Folders.Root() + "/game/assets/strings");
    g_Boxes.clear();
    EXPECT_EQ(Run({}), 1);
    ASSERT_FALSE(g_Boxes.empty());
    EXPECT_EQ(g_Boxes.back().caption, "Application Exception");
    EXPECT_NE(Log().rfind("Normal shutdown."), std::string::npos);
}

// --- the program as a process -------------------------------------------------------------------------

class AppProcessTest : public ::testing::Test
{
protected:
    std::string UserLog() const
    {
        std::ifstream in(m_User.Path() + "/dbg.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ChildOptions Options() const
    {
        ChildOptions o;
        // The test's folders in place of any the test run was given, and no display of the caller's.
        o.environment["BKN_USER_DIR"] = m_User.Path();
        o.environment["BKN_GAME_DIR"] = BKN_BUILT_GAME_DIR;
        o.environment["DISPLAY"] = std::nullopt;
        o.environment["SDL_VIDEODRIVER"] = "offscreen";
        o.environment["SDL_AUDIODRIVER"] = "dummy";
        o.environment["ALSOFT_DRIVERS"] = "null";
        o.timeoutSeconds = 240;
        return o;
    }
    TempDir m_User{"entry_process"};
};

// The demo race starts round the menus; the frame count ends the run, which closes the level.
TEST_F(AppProcessTest, HeadlessFixedStepRunEndsNormally)
{
    const ChildResult r = RunChild(BKN_ENTRY_PROGRAM, {"-fs", "0.02", "-fr", "150", "-ri", "0"}, Options());
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_NE(r.out.find("Game folder: "), std::string::npos);
    EXPECT_NE(r.out.find("User folder: " + m_User.Path()), std::string::npos);
    EXPECT_NE(r.out.find("150 frames"), std::string::npos) << r.out;
    EXPECT_TRUE(InOrder(UserLog(), {"Crash handler activated.", "BKN 2000 Version: 1.159", "Loading Race/Mission..<",
                              "LEVEL CLOSE START", "LEVEL CLOSE END", "Normal shutdown."}));
}

// The script's mouse reaches the menu as the system mouse would: Quit on the start menu (up by 8 s)
// asks, and Yes ends the run before the frame count (16 s of frames of 0.04 s, which the menus and
// their doors step as they do any other) while No stays. Moves are counted from the bottom-left
// corner, 0.64 menu units a count.
TEST_F(AppProcessTest, ScriptedMouseDrivesTheMenu)
{
    struct Case
    {
        const char* answer;
        bool quits;
    };
    const Case cases[] = {
        {"12 move 523 -500\n", true},  // Yes: (335, 320)
        {"12 move 523 -400\n", false},  // No: (335, 256)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        const std::string script = std::string("9 move -10000 10000\n9.1 move 531 -225\n9.2 down mouse0\n9.3 up mouse0\n") +
                                   "11.9 move -10000 10000\n" + c.answer + "12.2 down mouse0\n12.3 up mouse0\n";
        m_User.Write("keys.txt", script);
        std::filesystem::remove(m_User.Path() + "/dbg.txt");
        const ChildResult r =
            RunChild(BKN_ENTRY_PROGRAM, {"-fs", "0.04", "-fr", "400", "-is", m_User.Path() + "/keys.txt"}, Options());
        ASSERT_TRUE(r.Exited(0)) << r.Describe();
        const std::string log = UserLog();
        EXPECT_TRUE(InOrder(r.out, {"frontend: screen 1", "frontend: screen 3"})) << r.out;
        EXPECT_EQ(r.out.find("400 frames") == std::string::npos, c.quits) << r.out;
        EXPECT_NE(log.find("Normal shutdown."), std::string::npos) << log;
    }
}

// A damaged input script is a fatal error of its own, named.
TEST_F(AppProcessTest, DamagedInputScriptIsFatal)
{
    m_User.Write("keys.txt", std::string("0.5 press 28\n"));
    const ChildResult r = RunChild(BKN_ENTRY_PROGRAM, {"-fr", "5", "-is", m_User.Path() + "/keys.txt"}, Options());
    ASSERT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_TRUE(InOrder(UserLog(),
                        {"Application Exception", "line 1: neither down, up, move, type nor release", "Normal shutdown."}));
}

TEST_F(AppProcessTest, UnknownOptionPrintsTheListAndExitsTwo)
{
    const ChildResult r = RunChild(BKN_ENTRY_PROGRAM, {"-nosuchthing"}, Options());
    ASSERT_TRUE(r.Exited(2)) << r.Describe();
    EXPECT_NE(r.out.find("nosuchthing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("setup"), std::string::npos) << "the option list";
    EXPECT_FALSE(std::filesystem::exists(m_User.Path() + "/dbg.txt")) << "nothing started";
}

// No pregame texts in the game folder: the fatal error is logged, answered at once, exit 1.
TEST_F(AppProcessTest, FatalErrorExitsOne)
{
    TempDir game("entry_nogame");
    ChildOptions o = Options();
    o.environment["BKN_GAME_DIR"] = game.Path();
    const ChildResult r = RunChild(BKN_ENTRY_PROGRAM, {}, o);
    ASSERT_TRUE(r.Exited(1)) << r.Describe();
    EXPECT_TRUE(InOrder(UserLog(), {"Crash handler activated.", "Application Exception", "Normal shutdown."}));
}

// SIGTERM while the game runs ends it as a quit does.
TEST_F(AppProcessTest, TermSignalEndsNormally)
{
    ChildOptions o = Options();
    // Once the front end is up.
    bool signalled = false;
    o.whileRunning = [&](pid_t pid) {
        if (!signalled && UserLog().find("UiInit()") != std::string::npos)
            signalled = kill(pid, SIGTERM) == 0;
    };
    const ChildResult r = RunChild(BKN_ENTRY_PROGRAM, {}, o);
    ASSERT_TRUE(signalled) << "the front end never came up\n" << r.Describe() << UserLog();
    ASSERT_FALSE(r.timedOut) << "still running after SIGTERM";
    ASSERT_EQ(r.signal, 0) << "ended by a signal";
    EXPECT_TRUE(r.Exited(0)) << r.Describe();
    EXPECT_TRUE(InOrder(UserLog(), {"Crash handler activated.", "BKN 2000 Version: 1.159", "Normal shutdown."}));
}
} // namespace
