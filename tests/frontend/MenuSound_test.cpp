// The sound screen on the scripted sound back end: its rows, the speaker button's round of four
// types, the CD track the music sliders start, the CD volume while the race-music knob is held and
// after, the engine test sound while its knob is held, the off thresholds of Accept and Cancel, what
// Accept stores, and mute undone by Cancel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/MenuSound.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundStartup.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioFake.h"
#include "tests/frontend/MenuOptionScreenTest.h"

namespace
{
// Drives the sound options screen against a recording audio back end and reads the outcome from
// two logs: m_Audio holds the stream and speaker calls, s_Sent the 3D messages. Tests that care
// about a starting value put it in Options() before Show(), because the screen starts from there.
// Move, Hold, Release and Click stand for the player, and Update runs a frame. The sound switches,
// preferences and CD state are globals, so SetUp and TearDown reset them.
constexpr int32_t ENGINE_SAMPLE = 9;
// Msg3D_ hands this back as the handle of a started sound. It differs from -1, which the screen
// keeps while nothing plays, so a later message carrying 42 addresses the running instance.
constexpr int32_t TEST_INSTANCE = 42;

// A 3D message the screen sent.
struct Msg3D
{
    int32_t sample;
    float volume;
    uint32_t message;
    bool atListener;
    int32_t handle;
};
// Lives outside the fixture because the sound front takes plain function pointers, which carry no
// object to record into. SetUp empties it for each test.
std::vector<Msg3D> s_Sent;

int32_t FindSample(const char* name)
{
    return std::string(name) == "SPORTSCAR1" ? ENGINE_SAMPLE : -1;
}

// Message 1 gets the same handle whether it starts a sound or updates a running one, so the stored
// instance does not change during a drag. Other messages, such as 6, get -1.
int32_t Msg3D_(int32_t sample, float volume, uint32_t message, const float* position, const float*, float,
               int32_t handle)
{
    s_Sent.push_back({sample, volume, message, position == nullptr, handle});
    return message == 1 ? TEST_INSTANCE : -1;
}

int32_t Msg2D(int32_t, float, uint32_t, float, int32_t)
{
    return -1;
}
}  // namespace

class MenuSoundTest : public MenuOptionScreenTest
{
protected:
    void SetUp() override
    {
        MenuOptionScreenTest::SetUp();
        // The fake has to be installed before startup and before the output is opened, or the
        // driver handle would not come from it.
        audio_SetBackend(&m_Audio);
        audio_Startup();
        Sound_hDigitalDriver = audio_OpenOutput(22050, 16, 2);
        ASSERT_NE(Sound_hDigitalDriver, 0);
        Sound_SetProvider(AudioProvider(7));
        Sound_bDisabled = 0;
        Sound_bNoSound = 0;
        g_SoundPrefs = TSoundPrefs();
        CDAudio_Reset();
        // Three music tracks, each holding its own name.
        for (int32_t t = 1; t <= 3; ++t)
        {
            const std::string name = "track0" + std::to_string(t + 1) + ".ogg";
            m_Folders.WriteGame("assets/music/" + name, std::vector<uint8_t>(name.begin(), name.end()));
        }
        Mount();
        s_Sent.clear();
        TSoundFront front;
        front.pfnFindSample = FindSample;
        front.pfnMsg2D = Msg2D;
        front.pfnMsg3D = Msg3D_;
        Sound_SetFront(&front);
        // A static member outlives its screen, so an instance left by an earlier test would make
        // the next hold look like an update instead of a start.
        MenuSound::s_iTestInstance = -1;
    }
    void TearDown() override
    {
        // The screen goes first, while the manager, the sound front and the open output are still
        // there for its destructor.
        m_pScreen.reset();
        Sound_SetFront(nullptr);
        CDAudio_Reset();
        audio_CloseOutput(Sound_hDigitalDriver);
        Sound_hDigitalDriver = 0;
        Sound_SetProvider(0);
        Sound_bDisabled = 0;
        Sound_bNoSound = 0;
        g_SoundPrefs = TSoundPrefs();
        audio_Shutdown();
        audio_SetBackend(nullptr);
        MenuOptionScreenTest::TearDown();
    }

    MenuSound& Build()
    {
        // The old screen is destroyed before the new one is built; assigning directly would
        // construct the second while the first still existed. References from an earlier Build or
        // Show are dead after this line.
        m_pScreen.reset();
        m_pScreen = std::make_unique<MenuSound>(m_pManager.get());
        return *m_pScreen;
    }
    // Built, opened and drawn once, as the first frame on screen draws it.
    MenuSound& Show()
    {
        MenuSound& screen = Build();
        screen.Open();
        for (MenuValueSlider* s : {screen.GetEngineSlider(), screen.GetMusicSlider(), screen.GetMenuMusicSlider()})
            s->Draw();
        return screen;
    }
    // The player puts the slider's knob at the value.
    static void Move(MenuValueSlider* slider, float value)
    {
        // The new value reaches the screen within these two calls: the engine test finds its
        // second message, and the Accept test its started track, without an Update in between.
        slider->SetValue(value);
        slider->Draw();
    }
    static void Hold(MenuValueSlider* slider)
    {
        // The flag is set before the pointer call so that the knob already counts as pressed while
        // OnPointerDown runs. The race-music test expects the CD volume to change right after
        // this, with no Update.
        slider->GetKnob()->SetFlags(MENUNODE_PRESSED);
        slider->GetKnob()->OnPointerDown(0.0f, 0.0f);
    }
    static void Release(MenuValueSlider* slider)
    {
        slider->GetKnob()->ClearFlags(MENUNODE_PRESSED);
        slider->GetKnob()->OnPointerUp(0.0f, 0.0f);
    }
    size_t TracksStarted() const { return m_Audio.Count(AudioCall::OpenStream); }
    // The gain of the stream opened last, 0 ... 127.
    float CdGain() const
    {
        const std::vector<AudioRecord> opens = m_Audio.Find(AudioCall::OpenStream);
        // With no stream opened the answer is -1, outside the gain range, so a volume check fails
        // instead of reading an empty list.
        return opens.empty() ? -1.0f : m_Audio.Stream(opens.back().handle).volume;
    }
    bool CdOpen() const
    {
        const std::vector<AudioRecord> opens = m_Audio.Find(AudioCall::OpenStream);
        return !opens.empty() && m_Audio.Stream(opens.back().handle).open;
    }
    std::vector<int32_t> SpeakerCalls() const
    {
        std::vector<int32_t> types;
        for (const AudioRecord& r : m_Audio.Find(AudioCall::SetSpeakerType))
            types.push_back(r.i[0]);
        return types;
    }

    AudioFakeBackend m_Audio;
    std::unique_ptr<MenuSound> m_pScreen;
};

TEST_F(MenuSoundTest, TheRowsTheSpeakerButtonAndItsPictures)
{
    MenuSound& screen = Build();
    EXPECT_STREQ(screen.GetTitle().GetText(), "Sound");
    const std::vector<MenuText*> labels = Labels(screen);
    const char* const texts[] = {"Engine volume", "Race music volume", "Menu music volume", "Mute"};
    ASSERT_EQ(labels.size(), 4u);
    const std::vector<MenuValueSlider*> sliders = {screen.GetEngineSlider(), screen.GetMusicSlider(),
                                                   screen.GetMenuMusicSlider()};
    // Rows step down by 25: 328, 303, 278 and 253, the last matching the mute box checked below.
    // Only the first three have a slider.
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(texts[i]);
        const float y = 328.0f - 25.0f * float(i);
        EXPECT_EQ(std::string(labels[i]->GetText()), texts[i]);
        EXPECT_EQ(At(labels[i]).y, y);
        if (i < 3)
        {
            const MenuValueSlider* s = sliders[i];
            EXPECT_TRUE(s->IsFloatMode());
            EXPECT_EQ(s->GetStepSize(), 0.01f);
            EXPECT_EQ(At(s).x + s->GetStart().x, 370.0f);
            EXPECT_EQ(At(s).y + s->GetStart().y, y + 16.0f);
        }
    }
    EXPECT_EQ(At(screen.GetMuteBox()).x, 350.0f);
    EXPECT_EQ(At(screen.GetMuteBox()).y, 253.0f);
    const MenuImageButton* button = screen.GetSpeakerButton();
    EXPECT_EQ(At(button).x, 102.0f);
    EXPECT_EQ(At(button).y, 156.0f);
    EXPECT_EQ(button->GetUnitWidth(), 80.0f);
    for (int32_t type = 0; type < MENUSOUND_SPEAKER_TYPES; ++type)
    {
        const MenuImage* picture = screen.GetSpeakerPicture(type);
        EXPECT_EQ(At(picture).x, 110.0f);
        EXPECT_EQ(At(picture).y, 164.0f);
        EXPECT_EQ(At(picture).z, 10.0f) << "over the button";
    }
    for (const char* caption : {"Accept", "Cancel"})
        EXPECT_NE(FindButton(screen, caption), nullptr) << caption;
}

TEST_F(MenuSoundTest, FourSpeakerPressesComeBackToTheStartWithFourCalls)
{
    // 7: a type the file should never hold shows and applies the first.
    for (const int32_t stored : {0, 1, 2, 3, 7})
    {
        SCOPED_TRACE(stored);
        Options().m_iSpeakerConfiguration = stored;
        MenuSound& screen = Show();
        const int32_t start = stored < MENUSOUND_SPEAKER_TYPES ? stored : 0;
        EXPECT_EQ(screen.GetSpeakerType(), start);
        m_Audio.ClearRecords();
        std::vector<int32_t> expected;
        for (int32_t press = 1; press <= 4; ++press)
        {
            Click(screen.GetSpeakerButton());
            // Wraps round after the last type: from a start of 2 the presses give 3, 0, 1, 2. A
            // stored 7 starts from 0 and gives 1, 2, 3, 0.
            const int32_t type = (start + press) % MENUSOUND_SPEAKER_TYPES;
            expected.push_back(type);
            EXPECT_EQ(screen.GetSpeakerType(), type);
            // A picture is on show when the screen is its parent, so exactly one may be attached
            // after each press.
            for (int32_t t = 0; t < MENUSOUND_SPEAKER_TYPES; ++t)
                EXPECT_EQ(screen.GetSpeakerPicture(t)->GetParent() == &screen, t == type) << t;
        }
        EXPECT_EQ(screen.GetSpeakerType(), start);
        EXPECT_EQ(SpeakerCalls(), expected);
        for (const AudioRecord& r : m_Audio.Find(AudioCall::SetSpeakerType))
            EXPECT_EQ(r.handle, 7) << "the current provider's";
        // Pressing the button changes nothing stored.
        EXPECT_EQ(Options().m_iSpeakerConfiguration, stored);
    }
}

TEST_F(MenuSoundTest, AMusicSliderMovedFromZeroStartsTrackOneOnce)
{
    const struct
    {
        const char* name;
        bool menuMusicOn;  // a menu track already plays: nothing is started
        bool menuSlider;
    } cases[] = {{"race music", false, false},
                 {"menu music", false, true},
                 {"race music, menu music playing", true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The CD state and the call records outlast a screen, so without both resets the next case
        // would see the track of the one before.
        CDAudio_Reset();
        m_Audio.ClearRecords();
        Options().m_fSoundMusicVolume = 0.0f;
        Options().m_fSoundMenuVolume = c.menuMusicOn ? 0.5f : 0.0f;
        Options().m_bMenuMusic = c.menuMusicOn;
        MenuSound& screen = Show();
        EXPECT_EQ(TracksStarted(), 0u);
        MenuValueSlider* slider = c.menuSlider ? screen.GetMenuMusicSlider() : screen.GetMusicSlider();
        // Walks through a start, a change, a return to zero and a second rise. Only 0.3 may open a
        // stream: 0.0 must not stop it, and 0.4 must not open another.
        for (const float value : {0.3f, 0.6f, 0.0f, 0.4f})
        {
            Move(slider, value);
            screen.Update(0.02f);
        }
        EXPECT_EQ(TracksStarted(), c.menuMusicOn ? 0u : 1u);
        if (!c.menuMusicOn)
        {
            EXPECT_EQ(g_CDAudio.lastTrack, 1);
            EXPECT_EQ(g_CDAudio.flags & (CDFLAG_PLAY_TO_END | CDFLAG_KEEP_GOING),
                      CDFLAG_PLAY_TO_END | CDFLAG_KEEP_GOING);
            EXPECT_TRUE(CdOpen()) << "back at 0 it was not stopped";
            EXPECT_EQ(m_Audio.Count(AudioCall::StopStream), 0u);
        }
        // Holds in the third case too, where this screen opened no stream: menu music that was on
        // at opening counts as started.
        EXPECT_TRUE(screen.IsCdTrackStarted());
        screen.Close();
    }
}

TEST_F(MenuSoundTest, ReleasingTheRaceMusicKnobReturnsTheCdToTheMenuMusicVolume)
{
    Options().m_fSoundMusicVolume = 0.8f;
    Options().m_fSoundMenuVolume = 0.2f;
    Options().m_bMenuMusic = false;
    MenuSound& screen = Show();
    screen.Update(0.02f);
    ASSERT_EQ(TracksStarted(), 1u) << "the first frame's race-music value starts a track";
    // The volume in effect follows the menu music while no knob is held, although the race-music
    // value of 0.8 is what started the track.
    EXPECT_NEAR(g_SoundPrefs.music, 0.2f, 1e-5f);
    EXPECT_EQ(CdGain(), 25.0f);  // floor(0.2 x 127)

    Hold(screen.GetMusicSlider());
    EXPECT_NEAR(g_SoundPrefs.music, 0.8f, 1e-5f);
    // 0.8 x 127 = 101.6, cut to 101; the 0.5 below gives 63.5, cut to 63. Whole gains make the
    // exact comparison possible.
    EXPECT_EQ(CdGain(), 101.0f);
    Move(screen.GetMusicSlider(), 0.5f);
    screen.Update(0.02f);
    EXPECT_NEAR(screen.GetMusicVolume(), 0.5f, 1e-5f);
    EXPECT_EQ(CdGain(), 63.0f) << "held, the CD plays at the race-music value";

    Release(screen.GetMusicSlider());
    screen.Update(0.02f);
    EXPECT_NEAR(g_SoundPrefs.music, 0.2f, 1e-5f);
    EXPECT_EQ(CdGain(), 25.0f);
    EXPECT_NEAR(screen.GetMusicVolume(), 0.5f, 1e-5f) << "the edited race volume stays";
}

// Follows one instance through its life: message 1 with handle -1 starts it, message 1 with its
// own handle changes the volume, and message 6 stops it and the stored handle goes back to -1.
TEST_F(MenuSoundTest, TheEngineSoundPlaysWhileItsKnobIsHeld)
{
    Options().m_fSoundFxVolume = 0.5f;
    MenuSound& screen = Show();
    screen.Update(0.02f);
    EXPECT_TRUE(s_Sent.empty());

    MenuValueSlider* engine = screen.GetEngineSlider();
    Hold(engine);
    ASSERT_EQ(s_Sent.size(), 1u);
    EXPECT_EQ(s_Sent[0].sample, ENGINE_SAMPLE);
    EXPECT_EQ(s_Sent[0].message, 1u);
    // The volume does not equal the knob's value: 0.5 gives 0.4 + 0.3 = 0.7, while 1.0 gives the
    // full 1.0 expected below.
    EXPECT_NEAR(s_Sent[0].volume, 0.4f + 0.6f * 0.5f, 1e-4f);
    EXPECT_TRUE(s_Sent[0].atListener);
    EXPECT_EQ(s_Sent[0].handle, -1);
    EXPECT_EQ(MenuSound::s_iTestInstance, TEST_INSTANCE);

    // Dragged, the same instance follows the knob; held still, nothing more is sent.
    Move(engine, 1.0f);
    ASSERT_EQ(s_Sent.size(), 2u);
    EXPECT_EQ(s_Sent[1].message, 1u);
    EXPECT_NEAR(s_Sent[1].volume, 1.0f, 1e-4f);
    EXPECT_EQ(s_Sent[1].handle, TEST_INSTANCE);
    screen.Update(0.02f);
    EXPECT_EQ(s_Sent.size(), 2u);

    Release(engine);
    screen.Update(0.02f);
    ASSERT_EQ(s_Sent.size(), 3u);
    EXPECT_EQ(s_Sent[2].message, 6u);
    EXPECT_EQ(s_Sent[2].handle, TEST_INSTANCE);
    EXPECT_EQ(MenuSound::s_iTestInstance, -1);
    screen.Update(0.02f);
    // With the knob let go, a moved slider must not start the sound again.
    Move(engine, 0.2f);
    EXPECT_EQ(s_Sent.size(), 3u) << "nothing left to stop";
}

TEST_F(MenuSoundTest, AcceptCountsAHairAboveZeroAsOffCancelOnlyZeroItself)
{
    const struct
    {
        float volume;
        bool acceptOn, cancelOn;
    } cases[] = {{0.0f, false, false}, {0.04f, false, true}, {0.06f, true, true}, {1.0f, true, true}};
    for (const bool menu : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(menu ? "menu music " : "race music ") + std::to_string(c.volume));
            GameOptions& o = Options();
            o.m_fSoundMusicVolume = o.m_fSoundMenuVolume = 0.5f;
            MenuSound& screen = Show();
            Move(menu ? screen.GetMenuMusicSlider() : screen.GetMusicSlider(), c.volume);
            MenuSound::OnAccept(&screen, 0, nullptr, MENU_EVENT_CLICK);
            EXPECT_EQ(menu ? o.m_bMenuMusic : o.m_bSoundMusic, c.acceptOn);
            EXPECT_NEAR(menu ? o.m_fSoundMenuVolume : o.m_fSoundMusicVolume, c.volume, 1e-4f);

            (menu ? o.m_fSoundMenuVolume : o.m_fSoundMusicVolume) = c.volume;
            // The option holds exactly the case's volume by now, so 0.04 turns the switch on here
            // although Accept has just turned it off.
            MenuSound::OnCancel(&screen, 0, nullptr, MENU_EVENT_CLICK);
            EXPECT_EQ(menu ? o.m_bMenuMusic : o.m_bSoundMusic, c.cancelOn);
            screen.Close();
        }
}

TEST_F(MenuSoundTest, AcceptStoresTheOptionsAndThePreferences)
{
    GameOptions& o = Options();
    o.m_fSoundMusicVolume = 0.0f;
    o.m_fSoundMenuVolume = 0.0f;
    o.m_bMenuMusic = false;
    o.m_iSpeakerConfiguration = 1;
    o.m_bSoundFx = true;
    MenuSound& screen = Show();
    Click(screen.GetSpeakerButton());
    Move(screen.GetEngineSlider(), 0.25f);
    Move(screen.GetMusicSlider(), 0.75f);
    ASSERT_EQ(TracksStarted(), 1u);
    // 0.02 is above zero, so the slider turns the switch on at once, yet it is below Accept's
    // limit, so Accept turns the switch off again while still storing 0.02.
    Move(screen.GetMenuMusicSlider(), 0.02f);
    EXPECT_TRUE(o.m_bMenuMusic) << "the menu-music slider writes its switch at once";
    const size_t speakerCalls = SpeakerCalls().size();

    // Whatever Accept prints is captured and dropped to keep it out of the test output.
    testing::internal::CaptureStdout();
    MenuSound::OnAccept(&screen, 0, nullptr, MENU_EVENT_CLICK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.m_iSpeakerConfiguration, 2);
    EXPECT_NEAR(o.m_fSoundFxVolume, 0.25f, 1e-4f);
    EXPECT_NEAR(o.m_fSoundMusicVolume, 0.75f, 1e-4f);
    EXPECT_NEAR(o.m_fSoundMenuVolume, 0.02f, 1e-4f);
    EXPECT_TRUE(o.m_bSoundMusic);
    EXPECT_FALSE(o.m_bMenuMusic);
    // Menu music off: the track this screen started stops.
    EXPECT_FALSE(screen.IsCdTrackStarted());
    EXPECT_FALSE(CdOpen());
    EXPECT_EQ(ReadFile(o.UserFilePath()), o.Format());
    EXPECT_EQ(ReadFile(m_Folders.Root() + "/user/" + SOUND_PREFS_FILE), sound_FormatPrefs(g_SoundPrefs));
    EXPECT_EQ(g_SoundPrefs.disabled, 0);
    EXPECT_EQ(SpeakerCalls().size(), speakerCalls) << "the type was applied at the press";
    EXPECT_EQ(NextType(), MENUSCREEN_OPTIONS);

    // The preferences keep sound off for the next run while effects are off; this run's switch stays.
    for (const bool effects : {false, true})
    {
        SCOPED_TRACE(effects);
        // Accept is called again on the same screen. Going from off to on shows the stored flag
        // being set to 1 and then cleared, not just left at its default.
        o.m_bSoundFx = effects;
        MenuSound::OnAccept(&screen, 0, nullptr, MENU_EVENT_CLICK);
        EXPECT_EQ(g_SoundPrefs.disabled, effects ? 0 : 1);
        EXPECT_EQ(ReadFile(m_Folders.Root() + "/user/" + SOUND_PREFS_FILE), sound_FormatPrefs(g_SoundPrefs));
        EXPECT_EQ(Sound_bDisabled, 0);
    }
}

// Cancel has to put back both switches as they were at opening. With sound on, the click sets
// Sound_bDisabled to 1; when muted, it sets 0; with no sound this run it stays 0 and only the box
// changes.
TEST_F(MenuSoundTest, MuteThenCancelBringsBackTheSoundOfOpen)
{
    const struct
    {
        const char* name;
        uint8_t disabled, noSound;
    } cases[] = {{"sound on", 0, 0}, {"muted", 1, 0}, {"no sound this run", 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CDAudio_Reset();
        m_Audio.ClearRecords();
        Sound_bDisabled = c.disabled;
        Sound_bNoSound = c.noSound;
        Options().m_fSoundMusicVolume = 0.5f;
        Options().m_fSoundMenuVolume = 0.5f;
        Options().m_bMenuMusic = false;
        MenuSound& screen = Show();
        screen.Update(0.02f);
        const bool muted = c.disabled || c.noSound;
        EXPECT_EQ(screen.GetMuteBox()->IsOn(), muted);
        // The race volume of 0.5 starts a track on the first frame in the first case; muted by
        // either switch, the screen opens none.
        EXPECT_EQ(TracksStarted(), muted ? 0u : 1u);

        Click(screen.GetMuteBox());
        EXPECT_EQ(screen.GetMuteBox()->IsOn(), !muted);
        // Off for the run, the box toggles but only ever unmutes.
        EXPECT_EQ(Sound_bDisabled, c.disabled || c.noSound ? 0 : 1);
        if (!muted)
        {
            EXPECT_EQ(CdGain(), 0.0f) << "the CD goes quiet with the rest";
        }

        MenuSound::OnCancel(&screen, 0, nullptr, MENU_EVENT_CLICK);
        EXPECT_EQ(Sound_bDisabled, c.disabled);
        EXPECT_EQ(Sound_bNoSound, c.noSound);
        if (!c.noSound)
        {
            EXPECT_EQ(screen.GetMuteBox()->IsOn(), muted);
        }
        if (!muted)
        {
            EXPECT_EQ(CdGain(), 63.0f) << "back at the menu-music volume";
        }
        EXPECT_EQ(NextType(), MENUSCREEN_OPTIONS);
        screen.Close();
    }
}
