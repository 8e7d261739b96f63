// The game core's movies: the intro list by language, skipping, missing files, a player that cannot
// open its movie, the closing movie at level close and the pictures on the software display, played
// on the scripted movie back end over movie files of a test folder; the hardware display's movie mode
// on the recording graphics back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "frontend/TMoviePlayer.h"
#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/SoftwareCore.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "library/render/soft/TSoftRender.h"
#include "platform/gfx/GfxSoft.h"
#include "platform/movie/MovieFake.h"
#include "platform/window/Window.h"
#include "platform/window/WindowFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/core_game/GameCoreFixture.h"
#include "tests/render/D3DTestUtil.h"

namespace
{
// Plays scripted movies through the game core and checks the state it asks for, the sound switch
// and the callback. A movie needs a file in the test folder and a script in the fake back end:
// AddMovies supplies both, PlayMovie or a list opens them, and UpdateMovie steps them until the
// callback lands in g_Calls. File loading and the clock are replaced by hooks, so no real time
// passes. Scripts are used up in the order of opening, so they must be added in that order. A
// second fixture checks the display mode that movies use on a hardware device.
double g_MovieNow = 0.0;
// Every picture is due at once: each step shows the next one.
double MovieClock() { return g_MovieNow += 1.0; }
// Succeeds for whatever name it gets and returns the name's own characters, without the closing
// zero. A movie therefore cannot count as missing because of this hook; that is decided by the
// files in the mounted folder.
bool LoadAny(const char* name, std::vector<uint8_t>& bytes)
{
    bytes.assign(name, name + std::char_traits<char>::length(name));
    return true;
}

// The movie callback is a plain function without a context argument, so its calls are noted in a
// global, which SetUp clears.
std::vector<std::string> g_Calls;
void RecordDone() { g_Calls.push_back("done"); }

class GameMovieTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the game core is there for as
        // long as this fixture needs it.
        GameCoreTest::SetUp();
        // The back end has to be in place before wnd_Init runs on it; TearDown goes the other way
        // round, shutting the windows down before the back end is taken out.
        wnd_SetBackend(&m_Windows);
        ASSERT_TRUE(wnd_Init());
        m_SavedLoad = TMoviePlayer::s_pfnLoad;
        m_SavedClock = TMoviePlayer::s_pfnClock;
        // The three hooks are saved before they are replaced, this one ahead of
        // InstallMovieSurfaces, so that TearDown puts back what was there before the test.
        m_SavedSurfaces = TMoviePlayer::s_pfnSurfaces;
        TMoviePlayer::s_pfnLoad = LoadAny;
        TMoviePlayer::s_pfnClock = MovieClock;
        kzGame::InstallMovieSurfaces();
        movie_SetBackend(&m_Fake);
        g_Calls.clear();
        MountAssetFolder(m_Dir.Path());
    }
    void TearDown() override
    {
        // A movie still playing is stepped to its end, so that no player outlives the test.
        while (kzGame::IsMoviePlaying())
            kzGame::UpdateMovie();
        AssetMgr_Destroy();
        movie_SetBackend(nullptr);
        TMoviePlayer::s_pfnLoad = m_SavedLoad;
        TMoviePlayer::s_pfnClock = m_SavedClock;
        TMoviePlayer::s_pfnSurfaces = m_SavedSurfaces;
        wnd_Shutdown();
        wnd_SetBackend(nullptr);
        GameCoreTest::TearDown();
    }
    // Movie files named id.bik in the test folder, each scripted with `pictures` pictures (in the
    // order the ids are given, which is the order they are opened in).
    void AddMovies(const std::vector<std::string>& ids, int pictures)
    {
        for (const std::string& id : ids)
        {
            // The three bytes are no real movie. The file only has to exist, for the pictures come
            // from the script added with it.
            m_Dir.Write("assets/movies/" + id + ".bik", std::vector<uint8_t>{1, 2, 3});
            Script(pictures);
        }
        // The mount made in SetUp was of a folder still empty, so it is dropped and made again now
        // that the files are written.
        AssetMgr_Destroy();
        MountAssetFolder(m_Dir.Path());
    }
    void Script(int pictures)
    {
        MovieScript script;
        script.info.width = 32;
        script.info.height = 24;
        // Picture i has the red value i * 10 and the time i * 0.1: the fourth picture, i = 3, is
        // red 30 at 0.3 s. The cast to a byte would wrap from i = 26 on.
        for (int i = 0; i < pictures; ++i)
            script.frames.push_back(MovieFakeBackend::SolidFrame(32, 24, uint8_t(i * 10), 0, 0, i * 0.1));
        m_Fake.AddMovie(script);
    }
    // Steps the movie until it is over or `limit` steps have gone; the steps taken.
    static int PlayOut(int limit = 100)
    {
        int steps = 0;
        // The limit makes a movie that never ends fail its test instead of hanging it. A small
        // limit also serves to play just the first part of a list.
        while (kzGame::IsMoviePlaying() && steps < limit)
        {
            kzGame::UpdateMovie();
            ++steps;
        }
        return steps;
    }

    WndFakeBackend m_Windows;
    // Language 0 and no run's skip left over from another test.
    ScopedGlobal<int32_t> m_UseCountry{g_GameDataSettings.iCountry, 0};
    ScopedGlobal<uint8_t> m_UseSkip{kzGame::s_bSkipIntroMovies, uint8_t(0)};
    TempDir m_Dir{"bkn_movie"};
    MovieFakeBackend m_Fake;
    TMoviePlayer::LoadHook m_SavedLoad = nullptr;
    TMoviePlayer::ClockHook m_SavedClock = nullptr;
    TMoviePlayer::SurfacesHook m_SavedSurfaces = nullptr;
};

TEST(GameMovieList, IntroListByLanguage)
{
    const std::vector<std::string> us = {"OndrelName", "VelName", "PellamName", "Bkn2000Title", "Bkn2000Narrative",
                                         "Bkn2000Intro"};
    // The same list without its first name: OndrelName is left out and the other five keep their
    // order.
    const std::vector<std::string> others(us.begin() + 1, us.end());
    for (int32_t language = 0; language < 8; ++language)
    {
        std::vector<std::string> got;
        // The list carries no length; a null pointer ends it.
        for (const char* const* p = kzGame::IntroMovieList(language); *p != nullptr; ++p)
            got.push_back(*p);
        EXPECT_EQ(got, language == 6 || language == 7 ? us : others) << language;
    }
}

TEST_F(GameMovieTest, AMissingMovieChangesNothingAndDoesNotCallBack)
{
    // The sound is switched on beforehand, because playing a movie would switch it off and the
    // check below looks for that change.
    kzGame::s_Enables.bSound = 1;
    EnterState(GAMESTATE_UI);
    // PlayMovie returns false here just as it does for a movie that fails to open, but without the
    // callback. A caller that relies on the callback to go on has to handle the missing file
    // itself.
    EXPECT_FALSE(kzGame::PlayMovie("NoSuchMovie", RecordDone));
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    EXPECT_EQ(kzGame::s_Enables.bSound, 1);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI) << "no movie state without a movie";
}

TEST_F(GameMovieTest, APlayerThatCannotOpenItsMovieCallsBackAtOnce)
{
    // The file and its script are there, so the failure comes from the open call and not from the
    // search for the file.
    AddMovies({"Broken"}, 3);
    m_Fake.FailNext(MovieCall::Open, "damaged");
    EXPECT_FALSE(kzGame::PlayMovie("Broken", RecordDone));
    // Both kinds of failure return false; this flag reports that it was the opening that failed.
    EXPECT_TRUE(kzGame::LastMovieOpenFailed());
    EXPECT_EQ(g_Calls, std::vector<std::string>{"done"});
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    // The sound is on after the failed open, so a movie that did not start cannot leave the game
    // silent.
    EXPECT_EQ(kzGame::s_Enables.bSound, 1);
}

TEST_F(GameMovieTest, OneMoviePlaysToItsEndWithTheSoundOffThenCallsBackOnce)
{
    AddMovies({"One"}, 4);
    ASSERT_TRUE(kzGame::PlayMovie("One", RecordDone));
    EXPECT_EQ(kzGame::s_Enables.bSound, 0);
    const int steps = PlayOut();
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    // Four pictures take four steps. A player that looked for the end only after showing the last
    // picture would need a fifth.
    EXPECT_EQ(steps, 4) << "the step of the last picture finds the end, reading ahead";
    EXPECT_EQ(g_Calls, std::vector<std::string>{"done"});
    EXPECT_EQ(kzGame::s_Enables.bSound, 1);
    // A step with no movie playing must do nothing; a callback kept after the end would be called
    // a second time here.
    kzGame::UpdateMovie();
    EXPECT_EQ(g_Calls.size(), 1u) << "the callback is forgotten";
}

TEST_F(GameMovieTest, TheIntroListPlaysInOrderAndSpaceSkipsOneMovieAFrame)
{
    const char* const* list = kzGame::IntroMovieList(0);
    std::vector<std::string> ids;
    for (const char* const* p = list; *p != nullptr; ++p)
        ids.push_back(*p);
    // Five pictures each leave every movie long enough that, when one goes after a single step
    // further down, only the key can be the cause.
    AddMovies(ids, 5);
    EnterState(GAMESTATE_NONE);
    kzGame::PlayIntroMovies();
    ASSERT_TRUE(kzGame::IsMoviePlaying());
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_FMV);
    // PlayIntroMovies only asks for the movie state. The test has to enter it, as no frame of the
    // game core runs here.
    EnterState(GAMESTATE_FMV);

    // The first movie ends with its fifth picture, so the sixth step already belongs to the second
    // movie.
    PlayOut(6); // the first to its end
    ASSERT_TRUE(kzGame::IsMoviePlaying());
    // Space held: the second movie goes after one picture, and so does the third.
    m_Windows.SetKeyDown(0x39, true);
    // Two movies have been opened so far. Each of these steps ends one and opens the next, which
    // makes four; a held key must not run through the whole list in one step.
    kzGame::UpdateMovie();
    kzGame::UpdateMovie();
    // The key is released so that the fourth and fifth movies play out by themselves, about ten
    // steps in all and well under PlayOut's limit.
    m_Windows.SetKeyDown(0x39, false);
    EXPECT_EQ(m_Fake.Count(MovieCall::Open), 4u) << "the fourth movie opened";
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_FMV);
    PlayOut();
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    EXPECT_EQ(m_Fake.Count(MovieCall::Open), 5u);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START) << "the front end opens after the last";
}

TEST_F(GameMovieTest, AnUnattendedRunSkipsTheIntroList)
{
    // VelName heads the list of language 0. With its file in place, only the skip flag can be the
    // reason that nothing is opened.
    AddMovies({"VelName"}, 2);
    kzGame::s_bSkipIntroMovies = 1;
    EnterState(GAMESTATE_NONE);
    kzGame::PlayIntroMovies();
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    // Skipping ends in the same request as playing the list to its end, so the front end opens
    // either way.
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
    EXPECT_EQ(m_Fake.Count(MovieCall::Open), 0u);
}

TEST_F(GameMovieTest, EveryIntroMovieMissingOpensTheFrontEndAtOnce)
{
    // No movie files are written here, so the first name of the list already fails to be found.
    // The front end must still be asked for, or the game would stay where it is.
    EnterState(GAMESTATE_NONE);
    kzGame::PlayIntroMovies();
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI_START);
}

TEST_F(GameMovieTest, AMissingMovieInsideAListEndsItAndCallsBack)
{
    AddMovies({"First"}, 2);
    // The array is static so that it stays valid if TearDown still has to step the list to its
    // end.
    static const char* const list[] = {"First", "Missing", "Never", nullptr};
    // The result tells only that the first movie started. A file missing later ends the list with
    // the callback, whereas a single missing movie does not call back at all.
    ASSERT_TRUE(kzGame::PlayMovieList(list, RecordDone));
    PlayOut();
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    EXPECT_EQ(g_Calls, std::vector<std::string>{"done"});
    // The sound comes back on although the list was cut short.
    EXPECT_EQ(kzGame::s_Enables.bSound, 1);
}

TEST_F(GameMovieTest, TheTickStepsTheMovieOnlyInTheMovieState)
{
    AddMovies({"Ticked"}, 3);
    ASSERT_TRUE(kzGame::PlayMovie("Ticked", RecordDone));
    EnterState(GAMESTATE_UI_START);
    Frame(0.02);
    // Opening the movie reads no picture either, so the count stays at 0 until a frame runs in the
    // movie state.
    EXPECT_EQ(m_Fake.Count(MovieCall::ReadFrame), 0u) << "no picture outside the movie state";
    EnterState(GAMESTATE_FMV);
    // Ten frames are ample for three pictures; the bound keeps a movie that is never stepped from
    // looping for good.
    for (int i = 0; i < 10 && kzGame::IsMoviePlaying(); ++i)
        Frame(0.02);
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    EXPECT_EQ(g_Calls, std::vector<std::string>{"done"});
}

TEST_F(GameMovieTest, TheClosingMovieAtLevelCloseEndsTheRaceTowardsScreenTwo)
{
    AddMovies({"WinFmv"}, 3);
    // This flag makes CloseLevel play the closing movie. CloseLevel clears it, so that a later
    // close does not play the movie again.
    kzGame::s_bClosingMovie = 1;
    EnterState(GAMESTATE_INGAME);
    ASSERT_TRUE(kzGame::CloseLevel());
    EXPECT_EQ(kzGame::s_bClosingMovie, 0);
    ASSERT_TRUE(kzGame::IsMoviePlaying()) << "WinFmv plays";
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_FMV);
    // The front end's screen must not change while the movie plays; it is the movie's end that
    // sets it to 2.
    EXPECT_NE(kzGame::s_iFrontEndScreen, 2);
    EnterState(GAMESTATE_FMV);
    PlayOut();
    EXPECT_EQ(kzGame::s_iFrontEndScreen, 2) << "OnClosingMovieDone";
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_ENDING) << "the race ends towards the front end";
}

TEST_F(GameMovieTest, AMissingClosingMovieEndsTheRaceAtOnce)
{
    // The flag is set but no WinFmv file is written. CloseLevel still succeeds and reaches the
    // screen and race phase that the movie's end would have set.
    kzGame::s_bClosingMovie = 1;
    ASSERT_TRUE(kzGame::CloseLevel());
    EXPECT_FALSE(kzGame::IsMoviePlaying());
    EXPECT_EQ(kzGame::s_iFrontEndScreen, 2);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_ENDING);
}

// On the software display each picture goes into the palette frame: a movie of 32 x 24 covers the
// whole 64 x 48 display with the nearest palette colours, one presented screen a picture.
TEST_F(GameMovieTest, TheSoftwareDisplayShowsTheMoviesPictures)
{
    // Black but for pure red at 1 and pure green at 2; entries are little-endian 0x00RRGGBB.
    std::vector<uint8_t> palette(1024, 0);
    // An entry takes four bytes in the order blue, green, red, zero. The red of entry 1 is
    // therefore at 4 + 2 = 6, and the green of entry 2 at 8 + 1 = 9.
    palette[4 + 2] = 0xFF;
    palette[8 + 1] = 0xFF;
    m_Dir.Write("assets/Bleak3.pal", palette);
    const TBuffer tables = swc_BuildPaletteBlock(palette.data());
    m_Dir.Write("assets/Bleak3.palx", std::vector<uint8_t>(tables.GetData(), tables.GetData() + tables.Size()));
    m_Dir.Write("assets/movies/Colours.bik", std::vector<uint8_t>{1, 2, 3});
    MovieScript script;
    script.info.width = 32;
    script.info.height = 24;
    // Neither picture has an exact palette colour. This one is 5 and 10 away from pure red but 250
    // away from black in its red part, so the nearest entry is red; the next picture goes to green
    // in the same way.
    script.frames.push_back(MovieFakeBackend::SolidFrame(32, 24, 250, 10, 0, 0.0));
    script.frames.push_back(MovieFakeBackend::SolidFrame(32, 24, 0, 240, 20, 0.1));
    m_Fake.AddMovie(script);
    AssetMgr_Destroy();
    MountAssetFolder(m_Dir.Path());

    // The viewport is a static of the game core, so it is copied here and put back at the end,
    // whatever the display made below does to it.
    int32_t viewport[4];
    std::copy(std::begin(kzGame::s_UiViewport), std::end(kzGame::s_UiViewport), viewport);
    GfxSoftFakeBackend display;
    // The display is twice the movie's size each way, so a picture shown without scaling would
    // leave part of it uncovered.
    display.Config().clientRect = GfxRect{0, 0, 64, 48};
    gfx_SetSoftBackend(&display);
    {
        static int s_Window;
        TDeviceSettings settings{};
        settings.hWnd = &s_Window;
        settings.nBuffers = 2;
        settings.mode = TDisplayMode{64, 48, 8, 0};
        TRenderDevice_DD device;
        ASSERT_EQ(device.Create(settings), S_OK);
        TSoftRender render(&device, RENDERAPI_WORK_BUFFER, RENDERAPI_WORK_BUFFER);
        render.Initialize(64, 48, 8);
        // Declared after the renderer and so destroyed before it: g_pRender never points at a
        // renderer that is gone.
        ScopedGlobal<TRender*> useRender(g_pRender, &render);

        ASSERT_TRUE(kzGame::PlayMovie("Colours", RecordDone));
        // The colours stand in the order of the scripted pictures, red first, and each turn of the
        // loop takes one step.
        for (const uint32_t colour : {0xFF0000u, 0x00FF00u})
        {
            SCOPED_TRACE(std::to_string(colour));
            const uint32_t shownBefore = display.ShowCount();
            kzGame::UpdateMovie();
            ASSERT_EQ(display.ShowCount(), shownBefore + 1);
            const std::vector<uint32_t>& shown = display.Shown();
            ASSERT_EQ(shown.size(), size_t(64 * 48));
            // All 64 * 48 = 3072 pixels must have the one colour, which also rules out a border or
            // a remnant of the picture before.
            EXPECT_EQ(std::count(shown.begin(), shown.end(), colour), 64 * 48);
        }
        // If the second step has already found the end, this loop does not run at all; the
        // callback must have come once in either case.
        PlayOut();
        EXPECT_EQ(g_Calls, std::vector<std::string>{"done"});
    }
    // The back end is taken out only after the block has destroyed the device that uses it, and
    // before the local display itself goes.
    gfx_SetSoftBackend(nullptr);
    std::copy(std::begin(viewport), std::end(viewport), kzGame::s_UiViewport);
}
} // namespace

namespace
{
// The hardware display over the recording graphics back end: a movie's mode makes its back buffer
// again at 640 x 480 in 16 bits and gives the display's own back afterwards, on the same device, so
// that the textures the level and the menus hold are never released.
class MovieDisplayModeTest : public ::testing::Test
{
protected:
    void SetUp() override { std::copy(std::begin(kzGame::s_UiViewport), std::end(kzGame::s_UiViewport), m_Viewport); }
    void TearDown() override
    {
        std::copy(std::begin(m_Viewport), std::end(m_Viewport), kzGame::s_UiViewport);
        // A refused switch leaves the flag off; one left on would reach the next case.
        if (kzGame::IsMovieDisplayMode())
            kzGame::SetMovieDisplayMode(false);
    }
    int32_t m_Viewport[4] = {};
    ScopedGlobal<float> m_ScaleX{kzGame::s_fScreenScaleX};
    ScopedGlobal<float> m_ScaleY{kzGame::s_fScreenScaleY};
};

TEST_F(MovieDisplayModeTest, TheBackBufferTakesTheMoviesModeInPlaceAndGivesTheDisplaysBack)
{
    struct Case
    {
        const char* name;
        uint32_t width, height;
        // The first flag makes the device refuse the new back buffer; the second tells whether the
        // movie mode is expected to be on after the call.
        bool refused;
        bool switched;
    };
    const Case cases[] = {
        {"800 x 600", 800, 600, false, true},
        {"already 640 x 480", 640, 480, false, false},
        {"a back buffer the device cannot make", 800, 600, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own rig, so sizes and formats start afresh at the display's own mode.
        d3dtest::D3DRig rig(true, c.width, c.height);
        ASSERT_TRUE(rig.IsLive());
        TD3DRender& render = rig.Render();
        render.Initialize(int32_t(c.width), int32_t(c.height), 32);
        ScopedGlobal<TRender*> useRender(g_pRender, &render);
        // A live texture gives the count of released textures at the end something to catch.
        ASSERT_NE(d3dtest::MakeTexture(render, d3dtest::SolidImage(4, 4, 255, 0, 0, 128)), nullptr);
        GfxFakeDevice& device = rig.FakeDevice();
        const GfxFormat displayFormat = device.GetBackBufferFormat();
        if (c.refused)
            rig.Fake().FailNext(GfxCall::ResizeBackBuffer, GfxResult::OutOfVideoMemory);
        // The calls made while setting up are dropped, so the counts below cover the two mode
        // changes alone.
        rig.Fake().ClearRecords();

        kzGame::SetMovieDisplayMode(true);
        EXPECT_EQ(kzGame::IsMovieDisplayMode(), c.switched);
        // Only 800 x 600 becomes 640 x 480. The refused case must keep 800 x 600, in the device as
        // well as in the settings, so the two never disagree.
        const uint32_t w = c.switched ? 640 : c.width, h = c.switched ? 480 : c.height;
        EXPECT_EQ(device.GetBackBufferWidth(), w);
        EXPECT_EQ(device.GetBackBufferHeight(), h);
        EXPECT_EQ(rig.Settings().mode.width, w);
        EXPECT_EQ(rig.Settings().mode.height, h);
        if (c.switched)
        {
            EXPECT_EQ(device.GetBackBufferFormat(), rig.Fake().Config().backBuffer16);
            EXPECT_EQ(rig.Settings().mode.bits, 16u);
            EXPECT_EQ(std::vector<int32_t>(std::begin(kzGame::s_UiViewport), std::end(kzGame::s_UiViewport)),
                      (std::vector<int32_t>{0, 0, 640, 480}));
            EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleX, 1.0f);
            EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleY, 1.0f);
        }

        // Called in every case, even when the mode was never on; there it must change nothing,
        // which is why the refused case counts one resize and not two.
        kzGame::SetMovieDisplayMode(false);
        EXPECT_FALSE(kzGame::IsMovieDisplayMode());
        EXPECT_EQ(device.GetBackBufferWidth(), c.width);
        EXPECT_EQ(device.GetBackBufferHeight(), c.height);
        EXPECT_EQ(device.GetBackBufferFormat(), displayFormat);
        EXPECT_EQ(rig.Settings().mode.width, c.width);
        EXPECT_EQ(rig.Settings().mode.bits, 32u);
        if (c.switched)
        {
            EXPECT_EQ(std::vector<int32_t>(std::begin(kzGame::s_UiViewport), std::end(kzGame::s_UiViewport)),
                      (std::vector<int32_t>{0, 0, int32_t(c.width), int32_t(c.height)}));
            // For 800 x 600 both scales are 1.25, from 800 / 640 and 600 / 480.
            EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleX, float(c.width) / 640.0f);
            EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleY, float(c.height) / 480.0f);
        }
        // Two switches, one, or none; the device and its textures untouched all along.
        EXPECT_EQ(rig.Fake().Count(GfxCall::ResizeBackBuffer), c.switched ? 2u : (c.refused ? 1u : 0u));
        EXPECT_EQ(rig.Fake().Count(GfxCall::ReleaseTexture), 0u);
        EXPECT_EQ(rig.Fake().Count(GfxCall::ReleaseDevice), 0u);
        EXPECT_EQ(rig.Fake().Count(GfxCall::CreateColourBuffers), 0u);
    }
}
}  // namespace
