// The Options sheet on the scripted dialogs: its pages by country, what the replay page writes, the
// content lock, the Advanced widening, the 3D sound test's circle, and the video preferences file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "Core/app/Pregame.h"
#include "Core/entry/AppEntry.h"
#include "Core/entry/OptionsSheet.h"
#include "gamedata/GameOptions.h"
#include "library/render/api/TRenderProfile.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioFake.h"
#include "platform/dialog/DialogFake.h"
#include "platform/sys/SysMessageBox.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/AudioWav.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"

namespace
{
// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison in the test and not as an exception. Binary mode keeps the line ends as they were
// written.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary, so the file is flushed and closed by
// the end of the statement and the next reader sees all of it.
void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Stands in for the message box: it notes "caption: text" and answers OK at once, so no test waits
// for a user.
struct Boxes final : public TAppMessageBox
{
    std::vector<std::string> seen;
    int Show(const char* text, const char* caption, uint32_t) override
    {
        seen.push_back(std::string(caption) + ": " + text);
        return SYS_IDOK;
    }
};

class OptionsSheetTest : public ::testing::Test
{
protected:
    // Runs before each test body, so a test needs only to queue its steps on m_Fake and call Run.
    void SetUp() override
    {
        dlg_SetBackend(&m_Fake);
        // The sound page opens the output: on the recording back end, not the machine's.
        audio_SetBackend(&m_Audio);
        // Started after the back end is set, so that the start-up already goes to the recording
        // one.
        audio_Startup();
        Pregame_ClearStrings();
        // These two strings make up the "Error: That folder does not exist" that the folder test
        // looks for in m_Boxes.
        Pregame_AddString("REPLAY_NO_EXIST", "That folder does not exist");
        Pregame_AddString("ERROR", "Error");
        Pregame_AddString("FULL_FRAMES", "Full Frames (Uncompressed)");
    }
    // The audio shuts down while its back end is still set. Both fakes are members and outlive
    // this call, so nothing is left pointing at a destroyed object.
    void TearDown() override
    {
        dlg_SetBackend(nullptr);
        audio_Shutdown();
        audio_SetBackend(nullptr);
        Pregame_ClearStrings();
    }

    // Runs a sheet of the country's pages on the queued steps; its result.
    int32_t Run(int32_t country)
    {
        // The pages are built anew for each run, so a second Run in one test starts from what was
        // stored and not from old controls. OK gives 1 and Cancel gives 0.
        DlgSheet sheet("OPTIONS", OptionsSheet_Pages(country));
        return dlg_RunSheet(sheet);
    }

    std::string Prefs() const { return ReadAll(m_User / "BKN2000.rpl"); }

    // The order of the members matters: m_UserEnv takes its path from m_User, and m_UseBox points
    // at m_Boxes. Members are destroyed in reverse, so each user goes before what it uses.
    TempDir m_User{"options_sheet"};
    ScopedEnv m_UserEnv{"BKN_USER_DIR", m_User.Path().c_str()};
    DialogFakeBackend m_Fake;
    AudioFakeBackend m_Audio;
    Boxes m_Boxes;
    ScopedGlobal<TAppMessageBox*> m_UseBox{g_pAppMessageBox, &m_Boxes};
};

TEST_F(OptionsSheetTest, TheContentLockPageIsThereForTheUSCountriesOnly)
{
    for (int32_t country = 0; country < 8; ++country)
    {
        const std::vector<DlgPage> pages = OptionsSheet_Pages(country);
        // Countries 6 and 7 get the lock page as a fourth one; 0 to 5 get three pages.
        const size_t expected = country == 6 || country == 7 ? 4 : 3;
        // This has to stop the test on a mismatch, because the size bounds the index into the four
        // ids below.
        ASSERT_EQ(pages.size(), expected) << "country " << country;
        // The order is checked too, since the other tests choose pages by index: 1 is sound, 2 is
        // replay, 3 is the lock.
        const int32_t ids[] = {OPTIONS_DISPLAY_PAGE, OPTIONS_SOUND_PAGE, OPTIONS_REPLAY_PAGE, OPTIONS_LOCK_PAGE};
        for (size_t i = 0; i < pages.size(); ++i)
            EXPECT_EQ(pages[i].tmpl.id, ids[i]);
    }
}

TEST_F(OptionsSheetTest, TheReplayPageStoresWhatItShowsWhenTheSheetCloses)
{
    // The expected lines are, in order: the folder closed by "*", the handler in hex, the depth,
    // the quality, the frame rate index, the resolution index and the length of the compressor
    // state.
    struct Case
    {
        const char* name;
        const char* file; // null: no file
        std::function<void(DialogFakeBackend&)> steps;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"defaults, untouched", nullptr, [](DialogFakeBackend&) {},
         {"*", "20424944", "24", "10000", "3", "2", "0"}},
        // Full frames store quality 10000 whatever the slider showed.
        {"full frames", nullptr,
         [](DialogFakeBackend& f) {
             // The slider is put at 40 and 10000 is still expected. The other picks do reach the
             // file: depth entry 0 is stored as 16, resolution entry 3 as 4 and frame rate
             // position 5 as 5.
             f.Inspect([](Dialog& d) { d.SetPos(OPT_REPLAY_QUALITY, 40); })
                 .Select(OPT_REPLAY_DEPTH, 0)
                 .Select(OPT_REPLAY_RESOLUTION, 3)
                 .Move(OPT_REPLAY_FPS, 5);
         },
         {"*", "20424944", "16", "10000", "5", "4", "0"}},
        // A code no compressor has selects nothing: the sheet stores full frames.
        {"unknown handler", "/videos*\n12345678\n24\n5000\n2\n6\n0\n", [](DialogFakeBackend&) {},
         {"/videos*", "20424944", "24", "10000", "2", "6", "0"}},
        {"short file keeps the rest", "*\n20424944\n16\n", [](DialogFakeBackend&) {},
         {"*", "20424944", "16", "10000", "3", "2", "0"}},
    };
    for (const Case& c : cases)
    {
        // Each case writes the file on OK, so it is removed first; otherwise the cases without a
        // file would read the values of the case before.
        std::remove((m_User / "BKN2000.rpl").c_str());
        if (c.file)
            WriteAll(m_User / "BKN2000.rpl", c.file);
        // These calls just queue steps; they are played when Run opens the sheet. The page comes
        // first, so that the case's steps find the replay controls.
        m_Fake.SelectPage(2);
        c.steps(m_Fake);
        m_Fake.PressOk();
        EXPECT_EQ(Run(0), 1) << c.name;
        EXPECT_EQ(m_Fake.Refused(), 0u) << c.name << "\n" << m_Fake.Log();
        std::vector<std::string> lines;
        std::string text = Prefs();
        // Takes the lines that end in a newline. Text after the last newline is dropped, so a last
        // line without its newline would show up as a missing entry.
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST_F(OptionsSheetTest, AFolderThatDoesNotExistIsRefusedAndTheBrowserOpens)
{
    // The first Cancel goes to the browser, which is on top by then, and the sheet stays open. The
    // refused folder leaves the field empty, and the existing folder typed next passes without a
    // second box.
    m_Fake.SelectPage(2)
        .Type(OPT_REPLAY_FOLDER, m_User / "no_such_folder")
        .Focus(OPT_REPLAY_COMPRESSOR) // the field loses the focus: the box, then the browser
        .PressCancel()                // the browser
        .Inspect([](Dialog& d) { EXPECT_EQ(d.GetText(OPT_REPLAY_FOLDER), ""); })
        .Type(OPT_REPLAY_FOLDER, m_User.Path())
        .Focus(OPT_REPLAY_DEPTH)
        .PressOk();
    EXPECT_EQ(Run(0), 1);
    EXPECT_EQ(m_Boxes.seen, (std::vector<std::string>{"Error: That folder does not exist"}));
    EXPECT_EQ(m_Fake.Count(DlgCall::RunModal), 1u) << "the browser opened once";
    // The folder is stored with "*" straight after it, so the compared prefix is one character
    // longer than the path.
    EXPECT_EQ(Prefs().substr(0, m_User.Path().size() + 1), m_User.Path() + "*");
}

TEST_F(OptionsSheetTest, TheEmptyPasswordOpensTheZombiesAndAChangeIsStoredScrambled)
{
    TestGameFolders folders("options_lock");
    const std::string end = "END\n";
    // A file with nothing but its end mark leaves the options at their defaults: "Human" and an
    // empty password.
    folders.WriteGame("assets/Options.txt", std::vector<uint8_t>(end.begin(), end.end()));
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    GameOptions options("Options.txt");
    // The lock page works on the options behind this global. It is declared after the options, so
    // it is undone before they are destroyed.
    ScopedGlobal<GameOptions*> use(g_pOptionsSheetOptions, &options);
    EXPECT_STREQ(options.m_PedType.c_str(), "Human");
    // The Zombie button is disabled until a password is typed. The stored one is empty, so typing
    // an empty text matches it and opens the choice.
    m_Fake.SelectPage(3)
        .Inspect([](Dialog& d) { EXPECT_FALSE(d.IsEnabled(OPT_LOCK_ZOMBIE)); })
        .Type(OPT_LOCK_PASSWORD, "")
        .Click(OPT_LOCK_ZOMBIE)
        .Click(OPT_LOCK_CHANGE) // first press: the new and confirm fields open
        .Type(OPT_LOCK_NEW, "open sesame")
        .Inspect([](Dialog& d) { EXPECT_FALSE(d.IsEnabled(OPT_LOCK_CHANGE)) << "the two differ"; })
        // "%" scrambles into a quote against the key's first letter: the options file could not hold it.
        .Type(OPT_LOCK_NEW, "%open")
        .Type(OPT_LOCK_CONFIRM, "%open")
        .Inspect([](Dialog& d) { EXPECT_FALSE(d.IsEnabled(OPT_LOCK_CHANGE)) << "not storable"; })
        .Type(OPT_LOCK_NEW, "open sesame")
        .Type(OPT_LOCK_CONFIRM, "open sesame")
        .Click(OPT_LOCK_CHANGE)
        .PressOk();
    // Page 3 exists for countries 6 and 7 alone, so the lock tests run with those.
    EXPECT_EQ(Run(6), 1);
    EXPECT_EQ(m_Fake.Refused(), 0u) << m_Fake.Log();
    EXPECT_STREQ(options.m_PedType.c_str(), "Zombie");
    std::string stored = options.m_Password.c_str();
    EXPECT_NE(stored, "open sesame") << "no plain text";
    // The options file puts the password between quotes, so the scrambled form may hold neither a
    // quote nor a backslash.
    EXPECT_EQ(stored.find_first_of("\"\\"), std::string::npos);
    // Scrambling is its own inverse, so a second call on the stored text must give back the typed
    // password.
    ScramblePassword(stored);
    EXPECT_EQ(stored, "open sesame");
    // The options file reads back what it wrote.
    const std::string written = options.Format();
    // The file carries the scrambled form just as it is held in m_Password.
    EXPECT_NE(written.find("PASSWORD \"" + std::string(options.m_Password.c_str()) + "\""), std::string::npos);

    // The next sheet wants the new password; the old empty one opens nothing.
    m_Fake.SelectPage(3)
        .Type(OPT_LOCK_PASSWORD, "")
        .Inspect([](Dialog& d) { EXPECT_FALSE(d.IsEnabled(OPT_LOCK_HUMAN)); })
        .Type(OPT_LOCK_PASSWORD, "open sesame")
        .Click(OPT_LOCK_HUMAN)
        .PressOk();
    EXPECT_EQ(Run(7), 1);
    EXPECT_EQ(m_Fake.Refused(), 0u) << m_Fake.Log();
    EXPECT_STREQ(options.m_PedType.c_str(), "Human");

    // A stored password past 99 characters is cut to them.
    std::string longer(120, 'k');
    // The long password is put into the options directly, past the page's own fields. Typing 99 of
    // its 120 letters must then be enough to unlock the Zombie button.
    ScramblePassword(longer);
    options.m_Password = longer.c_str();
    m_Fake.SelectPage(3).Type(OPT_LOCK_PASSWORD, std::string(99, 'k')).Click(OPT_LOCK_ZOMBIE).PressOk();
    EXPECT_EQ(Run(6), 1);
    EXPECT_EQ(m_Fake.Refused(), 0u) << m_Fake.Log();
}

// OK saves the display profile, Cancel loads it again from "BKN2000.gfx".
TEST_F(OptionsSheetTest, OkSavesTheDisplayProfileAndCancelReloadsIt)
{
    TRenderProfile profile;
    ScopedGlobal<TRenderProfile*> use(g_pRenderProfile, &profile);
    profile.SetFileName("BKN2000.gfx");
    // Saved up front, so that the cancelled sheet has a file to load from.
    ASSERT_TRUE(SUCCEEDED(profile.Save()));
    // Gives the second line of the file, where the API is kept. For "x\n0\n" the first newline is
    // at 1 and the next at 3, so one character is taken from position 2: "0".
    const auto storedApi = [&] {
        const std::string text = ReadAll(m_User / "BKN2000.gfx");
        const size_t nl = text.find('\n');
        return text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
    };
    ASSERT_EQ(storedApi(), "0");

    // The step changes the profile while the sheet is open, as a choice on the page would. Cancel
    // must then undo it in memory and leave the file alone.
    m_Fake.Inspect([&](Dialog&) { profile.SetCurrentAPI(1); }).PressCancel();
    EXPECT_EQ(Run(0), 0);
    // What the file gives (with no devices here, no API at all), not the choice of the cancelled sheet.
    TRenderProfile fresh;
    // A second profile loaded from the same file gives the value to compare with, because loading
    // may turn the stored "0" into something else where there are no devices.
    fresh.SetFileName("BKN2000.gfx");
    fresh.Load();
    EXPECT_NE(profile.GetCurrentAPI(), 1);
    EXPECT_EQ(profile.GetCurrentAPI(), fresh.GetCurrentAPI());
    EXPECT_EQ(storedApi(), "0");

    m_Fake.Inspect([&](Dialog&) { profile.SetCurrentAPI(1); }).PressOk();
    EXPECT_EQ(Run(0), 1);
    EXPECT_EQ(storedApi(), "1");
}

TEST_F(OptionsSheetTest, WideningTwiceNarrowsBackToTheFirstWidth)
{
    DlgSheet sheet("OPTIONS", OptionsSheet_Pages(0));
    // The sheet is started by hand and not through dlg_RunSheet, so the test can measure and
    // toggle it between calls.
    sheet.Start();
    const int32_t first = sheet.GetWidth();
    // Widening is expected to pass this limit, so the sheet has to begin at or below it.
    ASSERT_LE(first, OPTIONS_ADVANCED_WIDTH);
    OptionsSheet_ToggleAdvanced(&sheet);
    EXPECT_TRUE(OptionsSheet_IsWidened());
    // The sheet grows in steps of 8 until it is past the limit, so it ends 1 to 8 beyond it. From
    // 10 below, two steps leave it 6 beyond; from exactly the limit, one step leaves it 8 beyond.
    EXPECT_GT(sheet.GetWidth(), OPTIONS_ADVANCED_WIDTH);
    EXPECT_LE(sheet.GetWidth(), OPTIONS_ADVANCED_WIDTH + 8);
    EXPECT_EQ((sheet.GetWidth() - first) % 8, 0);
    OptionsSheet_ToggleAdvanced(&sheet);
    EXPECT_FALSE(OptionsSheet_IsWidened());
    EXPECT_EQ(sheet.GetWidth(), first);
    // A sheet near the screen's right edge moves left to widen inside the work area (the scripted
    // back end's is 1024 wide).
    sheet.SetPosition(800, 10);
    OptionsSheet_ToggleAdvanced(&sheet);
    // The right edge lands exactly on the work area's edge: x becomes 1024 less the new width, and
    // y stays as it was.
    EXPECT_EQ(sheet.GetX() + sheet.GetWidth(), 1024);
    EXPECT_EQ(sheet.GetY(), 10);
    // Narrows the sheet again, so that the next toggle widens it and the page change has something
    // to undo.
    OptionsSheet_ToggleAdvanced(&sheet);
    // Leaving the display page narrows a widened sheet.
    OptionsSheet_ToggleAdvanced(&sheet);
    EXPECT_TRUE(sheet.UserSelectPage(1));
    EXPECT_FALSE(OptionsSheet_IsWidened());
    EXPECT_EQ(sheet.GetWidth(), first);
    sheet.UserCancel();
}

TEST(OptionsSheetSound, TheThreeDTestCirclesOnceEvery180Ticks)
{
    // These sound tests do not use the fixture, so they set up and take down the folder, the audio
    // and the dialogs themselves. The sample must be mounted before the click that plays it.
    TestGameFolders folders("options_sound");
    folders.WriteGame("assets/bleak_highest.wav", audio_BuildWav(1, 16, 22050, std::vector<uint8_t>(4000, 0)));
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    AudioFakeBackend audio;
    audio_SetBackend(&audio);
    audio_Startup();
    Pregame_ClearStrings();
    DialogFakeBackend fake;
    dlg_SetBackend(&fake);
    // Filled by the last step and checked after the sheet has closed, hence a copy outside the
    // steps. The records are cleared after the click, so entry 0 belongs to the first timed tick.
    std::vector<AudioRecord> placed;
    fake.SelectPage(1)
        .Inspect([](Dialog& d) { ASSERT_TRUE(d.IsEnabled(OPT_SOUND_TEST_3D)) << d.Describe(); })
        .Click(OPT_SOUND_TEST_3D)
        .Inspect([&](Dialog&) { audio.ClearRecords(); })
        .Wait(OPT_SOUND_3D_PERIOD * 90)
        .Inspect([&](Dialog&) { EXPECT_FLOAT_EQ(OptionsSheet_Sound3DAngle(), 180.0f); })
        .Wait(OPT_SOUND_3D_PERIOD * 90)
        .Inspect([&](Dialog& d) {
            // After 180 ticks of 2 degrees the angle reads 360 and has not yet gone back to 0.
            EXPECT_FLOAT_EQ(OptionsSheet_Sound3DAngle(), 360.0f);
            placed = audio.Find(AudioCall::SetSamplePosition);
            // Cancelling from inside the step ends the run right here, before another tick can add
            // a position.
            d.Sheet()->UserCancel();
        });
    DlgSheet sheet("OPTIONS", OptionsSheet_Pages(0));
    EXPECT_EQ(dlg_RunSheet(sheet), 0);
    // The back ends are locals, so they are unhooked before they go out of scope, with the audio
    // shut down first.
    dlg_SetBackend(nullptr);
    audio_Shutdown();
    audio_SetBackend(nullptr);
    // Tick k places the sample at 2k degrees on the circle of radius 25: half-way round at 90, home at 180.
    ASSERT_EQ(placed.size(), 180u);
    // Entry k - 1 holds tick k, so entry 89 is 180 degrees, x = 25 cos 180 = -25, and entry 179 is
    // 360 degrees, back at x = 25.
    const AudioRecord& half = placed[89];
    const AudioRecord& home = placed[179];
    EXPECT_NEAR(half.f[0], -25.0f, 1e-3f);
    EXPECT_NEAR(half.f[2], 0.0f, 1e-3f);
    EXPECT_NEAR(home.f[0], 25.0f, 1e-3f);
    EXPECT_NEAR(home.f[2], 0.0f, 1e-3f);
    // Entry 44 is tick 45, a quarter of the way at 90 degrees, where z = 25 sin 90 = 25. This
    // fixes the direction of the circle, which the two points above leave open.
    EXPECT_NEAR(placed[44].f[2], 25.0f, 1e-3f);
}

// The 2D test plays its sample once and the button comes back when the sample has ended; Disable All
// Sound stops everything and says so; a provider button chooses its provider.
TEST(OptionsSheetSound, TheTwoDTestEndsWithItsSampleAndTheSwitchesFollow)
{
    TestGameFolders folders("options_sound2d");
    folders.WriteGame("assets/LeftRight.wav", audio_BuildWav(2, 16, 22050, std::vector<uint8_t>(4000, 0)));
    ASSERT_TRUE(MountAssetFolder(folders.Root() + "/game"));
    AudioFakeBackend audio;
    audio_SetBackend(&audio);
    audio_Startup();
    Pregame_ClearStrings();
    // Each key is its own text, so the checks below can name the string they expect.
    for (const char* key : {"SOUND_STOP", "SOUND_TEST_2D", "SOUND_HAS_BEEN_DISABLED", "SOUND_ENABLED"})
        Pregame_AddString(key, key);
    DialogFakeBackend fake;
    dlg_SetBackend(&fake);
    // Set in the step that sees the sample start and used by a later one to end that same sample.
    AudioVoice voice = 0;
    // The disable switch changes a global that outlives the sheet. It is put back at the end so
    // that later tests are not affected.
    const uint8_t disabledBefore = Sound_bDisabled;
    fake.SelectPage(1)
        .Click(OPT_SOUND_TEST_2D)
        .Inspect([&](Dialog& d) {
            EXPECT_EQ(d.GetText(OPT_SOUND_TEST_2D), "SOUND_STOP");
            const std::vector<AudioRecord> started = audio.Find(AudioCall::StartSample);
            ASSERT_EQ(started.size(), 1u);
            voice = started[0].handle;
            EXPECT_TRUE(d.HasTimer(OPT_SOUND_TIMER_2D));
        })
        .Wait(OPT_SOUND_2D_PERIOD * 3)
        .Inspect([&](Dialog& d) {
            // The recording back end does not end a sample by itself, so three timer periods
            // change nothing until FinishSample is called.
            EXPECT_EQ(d.GetText(OPT_SOUND_TEST_2D), "SOUND_STOP") << "still playing";
            audio.FinishSample(voice);
        })
        .Wait(OPT_SOUND_2D_PERIOD)
        .Inspect([&](Dialog& d) {
            EXPECT_EQ(d.GetText(OPT_SOUND_TEST_2D), "SOUND_TEST_2D");
            EXPECT_FALSE(d.HasTimer(OPT_SOUND_TIMER_2D));
            // The timer that notices the end releases the sample, and does so once.
            EXPECT_EQ(audio.Count(AudioCall::ReleaseSample), 1u);
        })
        .Click(OPT_SOUND_EAX)
        .Inspect([](Dialog& d) {
            EXPECT_TRUE(d.GetCheck(OPT_SOUND_EAX));
            EXPECT_NE(d.GetText(OPT_SOUND_PROVIDERS).find("EAX"), std::string::npos) << d.Describe();
            EXPECT_EQ(d.GetText(OPT_SOUND_INFO), "SOUND_ENABLED");
        })
        .Click(OPT_SOUND_DISABLE)
        .Inspect([](Dialog& d) {
            EXPECT_EQ(d.GetText(OPT_SOUND_INFO), "SOUND_HAS_BEEN_DISABLED");
            // With sound disabled, the tests and the provider buttons are greyed; the second click
            // on the switch must bring them back.
            for (int32_t id : {OPT_SOUND_TEST_2D, OPT_SOUND_TEST_3D, OPT_SOUND_MANUAL, OPT_SOUND_EAX})
                EXPECT_FALSE(d.IsEnabled(id)) << id;
        })
        .Click(OPT_SOUND_DISABLE)
        .Inspect([](Dialog& d) { EXPECT_TRUE(d.IsEnabled(OPT_SOUND_TEST_2D)); })
        .PressCancel();
    DlgSheet sheet("OPTIONS", OptionsSheet_Pages(0));
    EXPECT_EQ(dlg_RunSheet(sheet), 0);
    EXPECT_EQ(fake.Refused(), 0u) << fake.Log();
    dlg_SetBackend(nullptr);
    audio_Shutdown();
    audio_SetBackend(nullptr);
    Sound_bDisabled = disabledBefore;
}

TEST(VideoPrefs, ReadsWhatItWritesAndSetsADamagedFileAside)
{
    TempDir user("video_prefs");
    ScopedEnv userEnv("BKN_USER_DIR", user.Path().c_str());
    VideoPrefsValues values;
    // A value unlike the default, so that a read which touched the values would show.
    values.quality = 1234;
    EXPECT_FALSE(VideoPrefs_Read(values, nullptr)) << "no file";
    EXPECT_EQ(values.quality, 1234) << "a missing file leaves the values";

    VideoPrefsValues written;
    written.folder = "/videos";
    written.handler = 0x47504A4Du;
    written.depth = 16;
    written.quality = 7500;
    written.frameRateIndex = 5;
    written.resolutionIndex = 6;
    // The state bytes are written as signed numbers, one to a line: 200 becomes 200 - 256 = -56,
    // and reading must turn it back into 200.
    const std::vector<uint8_t> state = {1, 200, 0, 127};
    ASSERT_TRUE(VideoPrefs_Write(written, state));
    // The whole text is compared because the format is fixed: the handler in lower-case hex, then
    // the numbers, then the state length 4 and its four bytes.
    EXPECT_EQ(ReadAll(user / "BKN2000.rpl"), "/videos*\n47504a4d\n16\n7500\n5\n6\n4\n1\n-56\n0\n127\n");
    VideoPrefsValues read;
    std::vector<uint8_t> readState;
    ASSERT_TRUE(VideoPrefs_Read(read, &readState));
    EXPECT_EQ(read.folder, "/videos");
    EXPECT_EQ(read.handler, written.handler);
    EXPECT_EQ(read.depth, 16);
    EXPECT_EQ(read.quality, 7500);
    EXPECT_EQ(read.frameRateIndex, 5);
    EXPECT_EQ(read.resolutionIndex, 6);
    EXPECT_EQ(read.stateLength, 4);
    EXPECT_EQ(readState, state);

    // A file that just ends early is not damaged, as the replay page's short file shows. Here a
    // number is bad, or the state length is out of range or promises more lines than follow.
    const char* damaged[] = {
        "*\n20424944\n24\n10000\n3\n2\n65537\n",  // a state past 64 KiB
        "*\n20424944\n24\n10000\n3\n2\n-1\n",     // a negative state length
        "*\nnot hex\n",                            // a bad number
        "*\n20424944\n24\n10000\n3\n2\n3\n1\n2\n", // fewer state lines than the length
    };
    for (const char* text : damaged)
    {
        WriteAll(user / "BKN2000.rpl", text);
        VideoPrefsValues kept;
        kept.quality = 4321;
        EXPECT_FALSE(VideoPrefs_Read(kept, nullptr)) << text;
        // The first two texts hold a good quality of 10000 ahead of the bad length, and still 4321
        // must stay: a failed read hands over nothing of what it had parsed.
        EXPECT_EQ(kept.quality, 4321) << text;
        // The damaged file is moved aside with its text unchanged.
        EXPECT_EQ(ReadAll(user / "BKN2000.rpl.bad"), text);
        // Removed so that the next text cannot pass on the copy left by this one.
        std::remove((user / "BKN2000.rpl.bad").c_str());
    }
    // A folder past the path limit is cut on writing, so that the file reads back.
    VideoPrefsValues longFolder;
    longFolder.folder = std::string(300, 'f');
    ASSERT_TRUE(VideoPrefs_Write(longFolder, {}));
    VideoPrefsValues back;
    ASSERT_TRUE(VideoPrefs_Read(back, nullptr));
    EXPECT_EQ(back.folder, std::string(259, 'f'));
}

TEST(ScramblePassword, TheSameCallUnscramblesAndHidesThePlainText)
{
    // The lengths run from nothing through one letter to 99, the longest password that is kept.
    for (const std::string& plain : std::vector<std::string>{"", "a", "open sesame", std::string(99, 'Z')})
    {
        std::string text = plain;
        ScramblePassword(text);
        // An empty password has nothing to scramble and stays equal to itself.
        if (!plain.empty())
            EXPECT_NE(text, plain);
        // The string form scrambles and the pointer form unscrambles, so the two must agree. The
        // pointer form gets no length, so the buffer needs its closing zero, and a zero byte
        // inside the scrambled text would cut it short.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        ScramblePassword(buffer.data());
        EXPECT_STREQ(buffer.data(), plain.c_str());
    }
}
} // namespace
