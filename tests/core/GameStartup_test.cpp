// The program's start-up on the recording graphics backend and SDL's windowless video driver: every
// seam a step owns is filled by that step, stays filled until the step is stopped, and is empty
// again after the shutdown, which runs the steps backwards.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/startup/GameStartup.h"
#include "effects/TCarShadow.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "library/scene/HierarchyDamageHooks.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/TGlowSprite.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TBubbleEmitter.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/TQuadEmitter.h"
#include "library/scene/TShardEmitter.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSplashEmitter.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/GameSwitches.h"
#include "Core/app/Pregame.h"
#include "library/car/CarPowerTables.h"
#include "library/collision/TAttributeIndexFactory.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/dynamics/TDynamicsSound.h"
#include "library/render/setup/RenderSettingsPages.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TBreakableLoader.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/AudioFake.h"
#include "library/sound/SoundSample.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/math/SpecialVolume.h"
#include "library/math/SplineBezier.h"
#include "library/math/TSampleLookup.h"
#include "library/math/TSplineArrows.h"
#include "library/math/TSplineModelLoader.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/api/TRenderProfile.h"
#include "library/scene/THierarchy.h"
#include "platform/gfx/GfxFake.h"
#include "platform/window/Window.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"

namespace
{
using SignalHandler = void (*)(int, siginfo_t*, void*);

SignalHandler CurrentFaultHandler()
{
    struct sigaction sa{};
    sigaction(SIGSEGV, nullptr, &sa);
    return sa.sa_sigaction;
}

class GameStartupTest : public ::testing::Test
{
protected:
    // Read by the seam checks, which are plain functions.
    inline static GfxFakeBackend* s_pBackend = nullptr;
    inline static SignalHandler s_FaultHandlerBefore = nullptr;
    inline static WndWindow* s_pWindow = nullptr;

    void SetUp() override
    {
        gfx_SetBackend(&m_Backend);
        s_pBackend = &m_Backend;
        s_FaultHandlerBefore = CurrentFaultHandler();
        s_pWindow = nullptr;
        PutDatabase();
    }
    void TearDown() override
    {
        core_Shutdown();
        TStringsDatabase::UnloadAll();
        gfx_SetBackend(nullptr);
        s_pBackend = nullptr;
    }

    // The smallest game database: one track, no races or cars.
    void PutDatabase() const
    {
        m_Folders.WriteSmallestDatabase("OPTIONS RUNNING_FIRST_TIME 1 LAPS 4 CHANCE_OF_BEND 55 SPLIT_FUDGE_FACTOR 2.5 END");
    }
    std::string ReadUserFile(const char* name) const
    {
        std::ifstream in(UserFile(name), std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<missing>";
    }

    std::string UserFile(const char* name) const { return m_Folders.Root() + "/user/" + name; }
    std::string Log() const
    {
        std::ifstream in(UserFile("bkn_startup.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool UserFileExists(const char* name) const { return std::filesystem::exists(UserFile(name)); }

    static TStartupOptions Options()
    {
        TStartupOptions o;
        o.logName = "bkn_startup.txt";
        o.windowTitle = "startup test";
        o.width = 320;
        o.height = 240;
        o.windowed = true;
        o.gameDatabase = true;
        return o;
    }

    // A software API of its own finds its device only while the software renderer is plugged in.
    static bool SoftwareRendererInstalled()
    {
        TRenderAPI_Software api;
        api.Enumerate();
        return api.m_DeviceCount == 1;
    }

    // Devices made on the recording backend and not yet released (profiling makes and drops its own).
    static int LiveDevices()
    {
        int live = 0;
        for (const GfxRecord& r : s_pBackend->Find(GfxCall::CreateDevice))
            live += r.result == GfxResult::Ok ? 1 : 0;
        return live - int(s_pBackend->Count(GfxCall::ReleaseDevice));
    }

    struct Seam
    {
        const char* step;
        bool (*filled)();
    };
    // What each step puts in place, as seen from outside. The message-box handler has no reader in
    // the system layer, so its step is checked through the log alone.
    static constexpr Seam kSeams[] = {
        {"log", [] { return dbg_IsLogOpen(); }},
        {"exception handlers", [] { return CurrentFaultHandler() != s_FaultHandlerBefore; }},
        {"pregame texts", [] { return g_pPregameTexts == &Pregame_GetEngineTexts(); }},
        {"clock", [] { return g_pSinTable != nullptr; }},
        {"asset manager", [] { return g_pAssetMgr != nullptr; }},
        // Without sound in the options the run is marked silent.
        {"sound", [] { return Sound_bNoSound != 0; }},
        {"spline models", [] { return g_pSplineModelLoader != nullptr; }},
        {"debug arrows", [] { return g_pSplineArrows != nullptr; }},
        {"sample lookups", [] { return g_pSampleLookup == &Sound_GetSampleLookup(); }},
        // The dynamics' sound is the sound system's: both answer a name alike.
        {"sample lookups", [] { return g_pDynamicsSound != nullptr &&
                                       g_pDynamicsSound->FindSample("NO_SUCH_SAMPLE") == Sound_FindSample("NO_SUCH_SAMPLE"); }},
        {"surface attributes", [] { return col_GetSurfaceAttributeTable() != nullptr && g_pAttributeIndexFactory != nullptr; }},
        {"dynamics", [] { return hie_GetDynamics() == dyn_GetHierarchyDynamics(); }},
        {"breakables", [] { return g_pBreakableLoader != nullptr; }},
        {"power tables", [] { return g_ArmourTable[30] != 0.0f && g_PowerTable[30] != 0.0f && g_OffensiveTable[30] != 0.0f; }},
        {"car shadows", [] { return g_pCarShadowFactory == &TCarShadow::Factory(); }},
        {"software renderer", SoftwareRendererInstalled},
        {"settings pages", [] { return g_pSettingsPages == RenderSettings_GetPages(); }},
        {"video", [] { return wnd_IsInitialised(); }},
        {"display profile", [] { return g_pRenderProfile != nullptr; }},
        {"main window", [] { return s_pWindow && wnd_IsWindow(s_pWindow); }},
        {"render device", [] { return LiveDevices() > 0; }},
        {"renderer", [] { return hie_GetRender() != nullptr; }},
        // With the display up the database sees the profile's API through its query.
        {"game database", [] { return g_pBleakDB != nullptr && g_pPlayerDB == g_pBleakDB &&
                                      gamedata_CurrentRenderAPI() != GAMEDATA_RENDER_API_NONE; }},
        // The body damage's record holds the options file's values, not its own defaults.
        {"damage options", [] { return g_HierarchyDamageOptions.iChanceOfBend == 55 &&
                                       g_HierarchyDamageOptions.fSplitFudgeFactor == 2.5f; }},
    };

    // The place of a step in the start-up list.
    static int StepIndex(const char* name)
    {
        const auto steps = core_GetStartupSteps();
        for (size_t i = 0; i < steps.size(); ++i)
            if (std::string(steps[i].name) == name)
                return int(i);
        return -1;
    }

    // Every seam filled exactly when its step is at or before `last` in the list.
    static void ExpectSeamsUpTo(int last, const std::string& when)
    {
        for (const Seam& seam : kSeams)
        {
            const int at = StepIndex(seam.step);
            ASSERT_GE(at, 0) << seam.step << " is not a step";
            // The clock's table and the power tables are plain memory that outlives the shutdown.
            if ((std::string(seam.step) == "clock" || std::string(seam.step) == "power tables") && at > last)
                continue;
            EXPECT_EQ(seam.filled(), at <= last) << seam.step << ", " << when;
        }
        for (const TEngineSeam& seam : core_GetEngineSeams())
        {
            if (!seam.step)
                continue;
            const int at = StepIndex(seam.step);
            ASSERT_GE(at, 0) << seam.name << ": " << seam.step << " is not a step";
            EXPECT_EQ(seam.installed(), at <= last) << seam.name << " (" << seam.step << "), " << when;
        }
    }

    // The seams the start-up does not fill (a level's, and those whose owners are still to come):
    // nothing in it may leave them filled.
    static void ExpectLaterSeamsEmpty()
    {
        for (const TEngineSeam& seam : core_GetEngineSeams())
            if (!seam.step)
            {
                EXPECT_FALSE(seam.installed()) << seam.name << ", filled by " << seam.owner;
            }
    }

    // Windows without GL: the recording backend needs none, and no GL driver is loaded.
    ScopedEnv m_Video{"SDL_VIDEODRIVER", "dummy"};
    TestGameFolders m_Folders{"bkn_startup"};
    GfxFakeBackend m_Backend;
};

TEST_F(GameStartupTest, EachStepFillsItsSeamsAndShutdownEmptiesThemLastFirst)
{
    ASSERT_NO_FATAL_FAILURE(ExpectSeamsUpTo(-1, "before the start-up"));
    std::vector<std::string> events;
    TStartupOptions options = Options();
    options.onStep = [&](const TStartupStep& step, bool started) {
        const int at = StepIndex(step.name);
        if (std::string(step.name) == "main window" && started)
            s_pWindow = core_GetStartupState().pWindow;
        events.push_back(std::string(started ? "+" : "-") + step.name);
        // Started: this step and every one before it are up. Stopped: only the ones before it.
        ExpectSeamsUpTo(started ? at : at - 1, events.back());
        ExpectLaterSeamsEmpty();
    };
    core_Startup(options);

    const TStartupState& state = core_GetStartupState();
    ASSERT_NE(state.pRender, nullptr);
    EXPECT_EQ(state.pRender, g_pRender);
    EXPECT_EQ(state.pProfile, g_pRenderProfile);
    EXPECT_EQ(state.width, 320);
    EXPECT_EQ(state.height, 240);
    EXPECT_TRUE(state.bProfiled) << "an empty user folder holds no display profile";
    EXPECT_TRUE(UserFileExists("BKN2000.gfx")) << "the profile made is kept";
    // The software renderer was plugged in before the display was profiled.
    const auto* software = dynamic_cast<TRenderAPI_Software*>(g_pRenderProfile->GetAPI(RENDER_API_SOFTWARE));
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(software->m_DeviceCount, 1u);

    core_Shutdown();
    ExpectSeamsUpTo(-1, "after the shutdown");
    ExpectLaterSeamsEmpty();
    EXPECT_EQ(core_GetStartupState().pRender, nullptr);

    // Every step once each way, the shutdown in the reverse order of the start-up.
    std::vector<std::string> expected;
    for (const TStartupStep& step : core_GetStartupSteps())
        expected.push_back(std::string("+") + step.name);
    for (size_t i = core_GetStartupSteps().size(); i-- > 0;)
        expected.push_back(std::string("-") + core_GetStartupSteps()[i].name);
    EXPECT_EQ(events, expected);

    // The log names the steps as they run, and ends with the shutdown.
    const std::string log = Log();
    size_t at = 0;
    for (const TStartupStep& step : core_GetStartupSteps())
    {
        at = log.find(std::string("Started: ") + step.name + "\n", at);
        EXPECT_NE(at, std::string::npos) << step.name << " in\n" << log;
    }
    EXPECT_NE(log.find("Stopping: renderer\n"), std::string::npos) << log;
    EXPECT_LT(log.find("Stopping: renderer\n"), log.find("Stopping: message boxes\n")) << log;
    const std::string tail = "\nNormal shutdown.\n";
    EXPECT_EQ(log.rfind(tail), log.size() - tail.size()) << log;

    // A second run finds the profile the first one kept.
    core_Startup(Options());
    EXPECT_FALSE(core_GetStartupState().bProfiled);
    EXPECT_NE(g_pRender, nullptr);
}

// Every engine seam whose owner is in the game is filled once the start-up is up, with a display or
// without one, and empty again after the shutdown; the table of seams is the start-up's own.
TEST_F(GameStartupTest, EveryEngineSeamOfTheStartUpIsFilledUntilShutdown)
{
    const auto steps = core_GetStartupSteps();
    ASSERT_FALSE(core_GetEngineSeams().empty());
    for (const bool display : {true, false})
    {
        const std::string run = display ? "with a display" : "without a display";
        for (const TEngineSeam& seam : core_GetEngineSeams())
            EXPECT_FALSE(seam.installed()) << seam.name << " is filled before the start-up, " << run;
        TStartupOptions options = Options();
        options.display = display;
        core_Startup(options);
        for (const TEngineSeam& seam : core_GetEngineSeams())
        {
            if (!seam.step)
            {
                ASSERT_NE(seam.owner, nullptr) << seam.name << " names neither its step nor its owner";
                EXPECT_FALSE(seam.installed()) << seam.name << " is filled by the start-up, though " << seam.owner
                                               << " owns it, " << run;
                continue;
            }
            const int at = StepIndex(seam.step);
            ASSERT_GE(at, 0) << seam.name << ": " << seam.step << " is not a step";
            const bool ran = display || !steps[size_t(at)].display;
            EXPECT_EQ(seam.installed(), ran) << seam.name << " after the start-up (" << seam.step << "), " << run;
        }
        core_Shutdown();
        for (const TEngineSeam& seam : core_GetEngineSeams())
            EXPECT_FALSE(seam.installed()) << seam.name << " is still filled after the shutdown, " << run;
    }
}

TEST_F(GameStartupTest, AFailedStepRaisesAndShutdownTakesDownWhatRan)
{
    TStartupOptions options = Options();
    // Profiling makes devices of its own: the failure starts once the window is there.
    options.onStep = [&](const TStartupStep& step, bool started) {
        if (started && std::string(step.name) == "main window")
        {
            s_pWindow = core_GetStartupState().pWindow;
            m_Backend.FailNext(GfxCall::CreateDevice, GfxResult::Failed, -1);
        }
    };
    try
    {
        core_Startup(options);
        FAIL() << "the start-up went through without a device";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.GetText()).find("Rendering device failed to initialize."), std::string::npos)
            << e.GetText();
    }
    // What ran stays up for the error to be shown, up to the step that failed.
    EXPECT_TRUE(core_IsStarted("main window"));
    EXPECT_TRUE(wnd_IsWindow(s_pWindow));
    EXPECT_FALSE(core_IsStarted("renderer"));
    EXPECT_EQ(hie_GetRender(), nullptr);

    // A start-up over one that is up is refused, and changes nothing.
    m_Backend.ClearFailures();
    EXPECT_THROW(core_Startup(Options()), ErrorException);
    EXPECT_TRUE(wnd_IsWindow(s_pWindow));

    core_Shutdown();
    ExpectSeamsUpTo(-1, "after the shutdown of a failed start-up");
    EXPECT_FALSE(core_IsStarted("log"));
    const std::string log = Log();
    EXPECT_NE(log.find("Rendering device failed to initialize."), std::string::npos) << log;
    EXPECT_NE(log.find("\nNormal shutdown.\n"), std::string::npos) << log;

    // And the program can start again.
    core_Startup(Options());
    EXPECT_NE(g_pRender, nullptr);
}

TEST_F(GameStartupTest, WithoutADisplayOnlyTheProgramLevelStepsRun)
{
    TStartupOptions options = Options();
    options.display = false;
    options.gameDatabase = false;
    core_Startup(options);
    ExpectSeamsUpTo(StepIndex("settings pages"), "without a display");
    for (const TStartupStep& step : core_GetStartupSteps())
        EXPECT_EQ(core_IsStarted(step.name), !step.display) << step.name;
    EXPECT_FALSE(UserFileExists("BKN2000.gfx"));
    core_Shutdown();
    ExpectSeamsUpTo(-1, "after the shutdown");
}
// With sound asked for, a first run finds a provider and writes the sound preferences, and the
// shutdown closes what the start-up opened; without any output (no sound card) the run is silent
// and nothing is written.
TEST_F(GameStartupTest, TheSoundStepOpensTheOutputOrRunsSilent)
{
    for (const bool card : {true, false})
    {
        SCOPED_TRACE(card);
        AudioFakeBackend fake;
        if (!card)
        {
            fake.FailFormat(false, 0, 0, 0);
            fake.FailFormat(true, 0, 0, 0);
        }
        audio_SetBackend(&fake);
        TStartupOptions options = Options();
        options.display = false;
        options.gameDatabase = false;
        options.sound = true;
        core_Startup(options);
        EXPECT_EQ(Sound_bNoSound, 0);
        EXPECT_EQ(Sound_hDigitalDriver != 0, card);
        EXPECT_EQ(Sound_bDisabled != 0, !card);
        EXPECT_EQ(UserFileExists("BKN2000.snd"), card);
        core_Shutdown();
        EXPECT_FALSE(fake.OutputOpen());
        EXPECT_EQ(Sound_hDigitalDriver, 0);
        audio_SetBackend(nullptr);
        std::filesystem::remove(m_Folders.Root() + "/user/BKN2000.snd");
    }
}

// The database is built after the renderer over the settings the start-up was given, reads the
// options file it is told, and writes it to the user folder when the shutdown deletes it.
TEST_F(GameStartupTest, TheGameDatabaseReadsItsSettingsAndSavesTheOptionsAtShutdown)
{
    TStartupOptions options = Options();
    options.display = false;
    options.optionsFile = "Other.txt";
    options.gameSettings.iDifficulty = 2;
    options.gameSettings.bMaxDataRateGiven = true;
    options.gameSettings.fMaxDataRate = 2048.0f;
    m_Folders.WriteGame("assets/Other.txt", std::vector<uint8_t>{'E', 'N', 'D'});
    core_Startup(options);
    ASSERT_NE(g_pBleakDB, nullptr);
    EXPECT_EQ(g_pPlayerDB, g_pBleakDB);
    EXPECT_EQ(g_GameDataSettings.iDifficulty, 2);
    EXPECT_FLOAT_EQ(g_pBleakDB->m_pOptions->m_fNetMaxDataRate, 2048.0f) << "the command line's value";
    EXPECT_EQ(gamedata_CurrentRenderAPI(), GAMEDATA_RENDER_API_NONE) << "no display, no render API manager";
    EXPECT_EQ(g_pBleakDB->m_Tracks.Count(), 1);
    EXPECT_EQ(ReadUserFile("assets/Other.txt"), "<missing>") << "no first run in that file";
    g_pBleakDB->m_pOptions->m_iLaps = 7;

    core_Shutdown();
    EXPECT_EQ(g_pBleakDB, nullptr);
    EXPECT_EQ(g_pPlayerDB, nullptr);
    EXPECT_EQ(g_GameDataSettings.iDifficulty, TGameDataSettings{}.iDifficulty);
    const std::string saved = ReadUserFile("assets/Other.txt");
    EXPECT_NE(saved.find("  LAPS 7\n"), std::string::npos) << saved;
    EXPECT_EQ(ReadUserFile("assets/Options.txt"), "<missing>");
}

// The first run of the default file, on a display whose profile made an API current: the options
// are fitted to it and written at once with the flag cleared.
TEST_F(GameStartupTest, TheFirstRunWritesThePlayersOptionsOnceTheRendererIsKnown)
{
    core_Startup(Options());
    ASSERT_NE(g_pBleakDB, nullptr);
    EXPECT_EQ(gamedata_CurrentRenderAPI() == GAMEDATA_RENDER_API_SOFTWARE,
              g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE));
    const std::string first = ReadUserFile("assets/Options.txt");
    EXPECT_NE(first.find("  RUNNING_FIRST_TIME 0\n"), std::string::npos) << first;
    EXPECT_NE(first.find("  LAPS 4\n"), std::string::npos) << first;
    core_Shutdown();
    EXPECT_EQ(ReadUserFile("assets/Options.txt"), first);
}

// Without the option the step builds nothing and leaves alone a database the caller made itself.
TEST_F(GameStartupTest, WithoutTheOptionADatabaseMadeElsewhereIsLeftAlone)
{
    TStartupOptions options = Options();
    options.display = false;
    options.gameDatabase = false;
    core_Startup(options);
    EXPECT_EQ(g_pBleakDB, nullptr);
    {
        BleakDB own("Options.txt");
        g_pBleakDB = &own;
        core_Shutdown();
        EXPECT_EQ(g_pBleakDB, &own);
    }
    EXPECT_EQ(g_pBleakDB, nullptr) << "the database clears the pointer to itself";
}

// A database that cannot be built stops the start-up; the shutdown still removes what the step put
// in place.
TEST_F(GameStartupTest, ABrokenDatabaseStopsTheStartUpAndIsTakenDown)
{
    std::filesystem::remove_all(m_Folders.Root() + "/game/assets/tracks");
    TStartupOptions options = Options();
    options.display = false;
    options.gameSettings.iDifficulty = 0;
    try
    {
        core_Startup(options);
        FAIL() << "the start-up went through without a track";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.GetText()).find("No tracks are available."), std::string::npos) << e.GetText();
    }
    EXPECT_TRUE(core_IsStarted("game database"));
    EXPECT_EQ(g_pBleakDB, nullptr);
    core_Shutdown();
    EXPECT_EQ(g_GameDataSettings.iDifficulty, TGameDataSettings{}.iDifficulty);
    EXPECT_FALSE(core_IsStarted("game database"));
}
}  // namespace
