/*
 * Runs the sound options page, where edits are heard at once but the volumes and speaker type
 * reach the stored options only on Accept. Slider and button callbacks keep the edited values in
 * members and pass them to the sound system, while Update decides each frame which music volume
 * applies and ends the test sound. OnAccept copies the edits to the options and saves; OnCancel
 * reloads the stored values and undoes a mute change, using the state Open recorded. The music
 * level goes through g_SoundPrefs.music, which SetMusicVolume writes and StartCdTrack tests.
 */
#include "frontend/MenuSound.h"

#include <cmath>

#include "frontend/MenuOptionRows.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundSample.h"
#include "library/sound/SoundStartup.h"

// The index is the speaker type that is stored in the options and passed to Sound_SetSpeakerType,
// so reordering the names would pair pictures with the wrong type.
const char* const g_MenuSpeakerTextures[MENUSOUND_SPEAKER_TYPES] = {"2speakers", "headphones", "surround",
                                                                     "4speakers"};

int32_t MenuSound::s_iTestInstance = -1;

namespace
{
using screens::MiscText;
using screens::Options;
constexpr uint32_t SOUND_MSG_PLAY = 1;
constexpr uint32_t SOUND_MSG_STOP = 6;
constexpr uint32_t CD_FLAGS = CDFLAG_PLAY_TO_END | CDFLAG_KEEP_GOING;
constexpr const char* TEST_SAMPLE = "SPORTSCAR1";

constexpr float SPEAKER_BUTTON_X = 102.0f;
constexpr float SPEAKER_BUTTON_Y = 156.0f;
constexpr float SPEAKER_BUTTON_SIZE = 80.0f;
constexpr float SPEAKER_PICTURE_X = 110.0f;
constexpr float SPEAKER_PICTURE_Y = 164.0f;
constexpr float SPEAKER_PICTURE_SIZE = 64.0f;
// In front of the speaker button.
constexpr float SPEAKER_PICTURE_Z = 10.0f;

// Either flag counts as muted, but the page changes only Sound_bDisabled. While Sound_bNoSound is
// set this stays true whatever the mute box does.
bool Muted()
{
    return Sound_bDisabled != 0 || Sound_bNoSound != 0;
}

// The options file is the player's: a speaker type it holds outside the four pictures counts as the
// first.
int32_t StoredSpeakerType()
{
    const GameOptions* options = Options();
    const int32_t type = options != nullptr ? options->m_iSpeakerConfiguration : 0;
    return type >= 0 && type < MENUSOUND_SPEAKER_TYPES ? type : 0;
}

bool KnobHeld(const MenuValueSlider* slider)
{
    return slider->GetKnob()->TestFlags(MENUNODE_PRESSED) != 0;
}

float TestVolume(const MenuValueSlider* slider)
{
    // Half way up the slider gives 0.4 + 0.6 * 0.5 = 0.7, and the range is 0.4 to 1.0, so the test
    // sound's level is not the stored effects volume.
    return MENUSOUND_TEST_VOLUME_BASE + MENUSOUND_TEST_VOLUME_SPAN * slider->GetValue();
}
}  // namespace

MenuSound::MenuSound(MenuManager* manager) : m_pManager(manager), m_Title(MiscText("MENU_OPTIONS_SOUND_TITLE"))
{
    AddOwned(new MenuPicture("generic"));
    MenuOptionRows rows(this, MENUSOUND_ROW_STEP);
    rows.Button(MENUROWS_ACCEPT_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_ACCEPT").GetText(), OnAccept, this);
    rows.Button(MENUROWS_CANCEL_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_CANCEL").GetText(), OnCancel, this);

    // Without options both music volumes start at 0 and the engine slider keeps its initial value.
    const GameOptions* options = Options();
    m_fMusicVolume = options != nullptr ? options->m_fSoundMusicVolume : 0.0f;
    m_fMenuMusicVolume = options != nullptr ? options->m_fSoundMenuVolume : 0.0f;

    rows.Label(0, MiscText("MENU_OPTIONS_SOUND_ENGINE_VOLUME").GetText());
    m_pEngine = rows.Slider(0, true, 0.0f, 1.0f, MENUSOUND_VOLUME_STEP, PercentCaption);
    if (options != nullptr)
        m_pEngine->SetValue(options->m_fSoundFxVolume);
    m_pEngine->SetCallback(OnEngineSlider, this, 0);
    // The knob has its own callback so that the sound starts on the press, before any movement
    // changes the value.
    m_pEngine->GetKnob()->SetCallback(OnEngineKnobPressed, this, 0);

    rows.Label(1, MiscText("MENU_OPTIONS_SOUND_MUSIC_VOLUME").GetText());
    m_pMusic = rows.Slider(1, true, 0.0f, 1.0f, MENUSOUND_VOLUME_STEP, PercentCaption);
    // Set before the callback is attached, so filling in the stored volume cannot run
    // OnMusicSlider and start a track.
    m_pMusic->SetValue(m_fMusicVolume);
    m_pMusic->SetCallback(OnMusicSlider, this, 0);
    m_pMusic->GetKnob()->SetCallback(OnMusicKnobPressed, this, 0);

    rows.Label(2, MiscText("MENU_OPTIONS_SOUND_MENUMUSIC_VOLUME").GetText());
    m_pMenuMusic = rows.Slider(2, true, 0.0f, 1.0f, MENUSOUND_VOLUME_STEP, PercentCaption);
    m_pMenuMusic->SetValue(m_fMenuMusicVolume);
    m_pMenuMusic->SetCallback(OnMenuMusicSlider, this, 0);

    m_pSpeakerButton = new MenuImageButton(SPEAKER_BUTTON_X * GetScreenScaleX(), SPEAKER_BUTTON_Y * GetScreenScaleY(),
                                           SPEAKER_BUTTON_SIZE, SPEAKER_BUTTON_SIZE, nullptr);
    m_pSpeakerButton->SetTextures("Sound_back_off", "Sound_back_on", "Sound_back_over");
    m_pSpeakerButton->SetCallback(OnSpeakerButton, this, 0);
    AddOwned(m_pSpeakerButton);

    rows.Label(3, MiscText("STR_Mute").GetText());
    m_pMute = rows.Checkbox(3, nullptr);
    m_pMute->SetState(Muted());
    m_pMute->SetCallback(OnMute, this, 0);

    // Only the chosen type's picture hangs in the screen; the screen keeps the others.
    for (int32_t i = 0; i < MENUSOUND_SPEAKER_TYPES; ++i)
    {
        m_apSpeakers[i] = new MenuImage(SPEAKER_PICTURE_SIZE, SPEAKER_PICTURE_SIZE, g_MenuSpeakerTextures[i]);
        m_apSpeakers[i]->SetPosition(SPEAKER_PICTURE_X * GetScreenScaleX(), SPEAKER_PICTURE_Y * GetScreenScaleY(),
                                     SPEAKER_PICTURE_Z);
    }
    m_iSpeakerType = StoredSpeakerType();
    ShowSpeakerType();
}

MenuSound::~MenuSound()
{
    // The pictures were never given to AddOwned, so the screen deletes them itself, whether shown
    // or not. The loop variable is a reference so that the array's own pointers are cleared.
    for (MenuImage*& picture : m_apSpeakers)
    {
        delete picture;
        picture = nullptr;
    }
}

MenuImage* MenuSound::GetSpeakerPicture(int32_t type) const
{
    return type >= 0 && type < MENUSOUND_SPEAKER_TYPES ? m_apSpeakers[type] : nullptr;
}

void MenuSound::Open()
{
    const GameOptions* options = Options();
    // The menu music, when it is on, already plays a track.
    m_bCdTrackStarted = options != nullptr && options->m_bMenuMusic ? 1 : 0;
    if (m_pManager != nullptr)
    {
        m_pManager->ShowScreen(this, m_Title.GetText(), false);
        m_pManager->SetMusic("STRUCTGARAGE");
    }
    // Forgets any instance from an earlier visit, so StopTestSound has nothing to address until
    // the engine knob is used.
    s_iTestInstance = -1;
    // Recorded for OnCancel, which compares it with the state at that moment.
    m_bMutedAtOpen = Muted() ? 1 : 0;
    m_iSpeakerType = StoredSpeakerType();
    ShowSpeakerType();
}

// With race music at 0.8 and menu music at 0.3, the player hears 0.8 while the race knob is held
// and 0.3 from the first frame after release. The 0.8 stays in m_fMusicVolume for OnAccept.
// StopTestSound may be called every frame because it returns at once when no instance is held.
void MenuSound::Update(float dt)
{
    TMenu::Update(dt);
    if (!KnobHeld(m_pEngine))
        StopTestSound();
    // While the race-music knob is held the player hears the race volume; otherwise the menu's.
    if (!KnobHeld(m_pMusic))
        SetMusicVolume(m_pMenuMusic->GetValue());
}

void MenuSound::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuSound::ShowSpeakerType()
{
    // Detaching all four saves tracking which one was shown. The constructor calls this before any
    // picture has a parent, so Detach has to accept that.
    for (MenuImage* picture : m_apSpeakers)
        picture->Detach();
    Sound_SetSpeakerType(m_iSpeakerType);
    if (MenuImage* picture = GetSpeakerPicture(m_iSpeakerType))
        AddChild(picture);
}

void MenuSound::SetMusicVolume(float volume)
{
    // The preference comes first: the 1.0 passed to the CD is a full scale of it and carries no
    // level of its own.
    g_SoundPrefs.music = volume;
    CDAudio_SetVolume(1.0f, 0);
}

void MenuSound::StartCdTrack()
{
    // A silent call leaves the flag at 0, so a later move of a slider above 0 can still start the
    // track.
    if (m_bCdTrackStarted != 0 || g_SoundPrefs.music == 0.0f)
        return;
    CDAudio_Play(MENUSOUND_CD_TRACK, 1.0f, CD_FLAGS);
    m_bCdTrackStarted = 1;
}

void MenuSound::PlayTestSound()
{
    // The held instance goes in and the result replaces it, so repeated calls during a drag
    // address the sound already playing. On the first call it is -1.
    s_iTestInstance = SendSoundMsg3D(Sound_FindSample(TEST_SAMPLE), TestVolume(m_pEngine), SOUND_MSG_PLAY, nullptr,
                                     nullptr, 0.0f, s_iTestInstance);
}

void MenuSound::StopTestSound()
{
    if (s_iTestInstance > -1)
        s_iTestInstance = SendSoundMsg3D(Sound_FindSample(TEST_SAMPLE), TestVolume(m_pEngine), SOUND_MSG_STOP,
                                         nullptr, nullptr, 0.0f, s_iTestInstance);
}

void MenuSound::OnEngineKnobPressed(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (event == MENU_EVENT_PRESSED && self != nullptr)
        self->PlayTestSound();
}

// The event is ignored and the knob's state decides, so a value changed without holding the knob
// plays nothing.
void MenuSound::OnEngineSlider(void* owner, intptr_t, MenuControl*, int32_t)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (self == nullptr)
        return;
    // Dragged, the sound follows the knob's volume; let go, it stops.
    if (KnobHeld(self->m_pEngine))
        self->PlayTestSound();
    else
        self->StopTestSound();
}

void MenuSound::OnMusicKnobPressed(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (event != MENU_EVENT_PRESSED || self == nullptr)
        return;
    // Lets the race volume be heard on the press alone. No track is started here; that waits until
    // the value changes.
    self->m_fMusicVolume = self->m_pMusic->GetValue();
    SetMusicVolume(self->m_fMusicVolume);
}

void MenuSound::OnMusicSlider(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (event != MENU_EVENT_VALUE_CHANGED || self == nullptr)
        return;
    self->m_fMusicVolume = self->m_pMusic->GetValue();
    // Must come before StartCdTrack, which reads the level set here to decide whether the music is
    // silent.
    SetMusicVolume(self->m_fMusicVolume);
    self->StartCdTrack();
}

void MenuSound::OnMenuMusicSlider(void* owner, intptr_t, MenuControl*, int32_t)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (self == nullptr)
        return;
    self->m_fMenuMusicVolume = self->m_pMenuMusic->GetValue();
    SetMusicVolume(self->m_fMenuMusicVolume);
    // Changes the option in memory without saving. Any volume but 0 counts as on here, while
    // OnAccept applies its own threshold: 0.03 is on during the drag and off once accepted.
    // OnCancel works the flag out again from the stored volume.
    if (GameOptions* options = Options())
        options->m_bMenuMusic = self->m_fMenuMusicVolume != 0.0f;
    self->StartCdTrack();
}

void MenuSound::OnSpeakerButton(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    // Wraps from the last type to the first: (3 + 1) % 4 = 0. The option itself waits for
    // OnAccept.
    self->m_iSpeakerType = (self->m_iSpeakerType + 1) % MENUSOUND_SPEAKER_TYPES;
    self->ShowSpeakerType();
}

// Uses neither owner nor sender, and takes its direction from Muted() rather than from the
// checkbox. That is why OnCancel can call it directly.
void MenuSound::OnMute(void*, intptr_t, MenuControl*, int32_t event)
{
    if (event != MENU_EVENT_CLICK)
        return;
    // With sound off for the whole run the box still toggles, but only ever takes the unmute way.
    if (!Muted())
    {
        Sound_MuteAll();
        CDAudio_SetVolume(0.0f, 0);
        Sound_bDisabled = 1;
    }
    else
    {
        // Undoes the three steps of muting in reverse order: flag, CD volume, then samples.
        Sound_bDisabled = 0;
        CDAudio_SetVolume(1.0f, 0);
        Sound_UnmuteAll();
    }
}

void MenuSound::OnAccept(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    if (GameOptions* options = Options())
    {
        options->m_iSpeakerConfiguration = self->m_iSpeakerType;
        // The engine volume is read from its slider because, unlike the music volumes, it has no
        // member copy.
        options->m_fSoundFxVolume = self->m_pEngine->GetValue();
        options->m_fSoundMusicVolume = self->m_fMusicVolume;
        options->m_fSoundMenuVolume = self->m_fMenuMusicVolume;
        // A knob left a hair above the bottom still means off.
        options->m_bMenuMusic = std::fabs(self->m_fMenuMusicVolume) > MENUSOUND_OFF_VOLUME;
        options->m_bSoundMusic = std::fabs(self->m_fMusicVolume) > MENUSOUND_OFF_VOLUME;
        // Clearing the flag along with the stop lets StartCdTrack play again later.
        if (!options->m_bMenuMusic && self->m_bCdTrackStarted != 0)
        {
            self->m_bCdTrackStarted = 0;
            CDAudio_Stop(0);
        }
        options->Save();
        // The preferences file keeps sound off for the next run when effects are off; the mute box
        // only lasts for this one.
        g_SoundPrefs.disabled = options->m_bSoundFx ? 0 : 1;
    }
    Sound_SavePrefs();
    // Comes last, after everything is stored, since it hands over to another screen.
    if (self->m_pManager != nullptr)
        self->m_pManager->OpenScreen(MENUSCREEN_OPTIONS);
}

void MenuSound::OnCancel(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuSound*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    GameOptions* options = Options();
    self->m_iSpeakerType = StoredSpeakerType();
    if (options != nullptr)
    {
        // The sliders are set before the members and flags, so anything a slider callback might
        // write on the way is overwritten with the stored values.
        self->m_pEngine->SetValue(options->m_fSoundFxVolume);
        self->m_pMusic->SetValue(options->m_fSoundMusicVolume);
        self->m_pMenuMusic->SetValue(options->m_fSoundMenuVolume);
        self->m_fMusicVolume = options->m_fSoundMusicVolume;
        self->m_fMenuMusicVolume = options->m_fSoundMenuVolume;
        options->m_bMenuMusic = options->m_fSoundMenuVolume != 0.0f;
        options->m_bSoundMusic = options->m_fSoundMusicVolume != 0.0f;
    }
    if (Muted() != (self->m_bMutedAtOpen != 0))
    {
        // One press of the mute switch from the opposite state lands where Open found it.
        self->m_pMute->SetState(self->m_bMutedAtOpen != 0);
        // Opened with sound on and muted since: the flag becomes 1, OnMute sees a muted state and
        // unmutes. Opened muted and unmuted since: the flag becomes 0 and OnMute mutes. The box is
        // set separately because a direct call does not toggle it.
        Sound_bDisabled = self->m_bMutedAtOpen != 0 ? 0 : 1;
        OnMute(self, 0, self->m_pMute, MENU_EVENT_CLICK);
    }
    // Only the sound system is told, as the page is being left; Open shows the matching picture
    // next time.
    Sound_SetSpeakerType(self->m_iSpeakerType);
    // Without options the current music level is simply applied again.
    SetMusicVolume(options != nullptr ? options->m_fSoundMenuVolume : g_SoundPrefs.music);
    if (self->m_pManager != nullptr)
        self->m_pManager->OpenScreen(MENUSCREEN_OPTIONS);
}

// Construction already applies the stored speaker type to the sound system, before the page is
// opened.
MenuPage* MenuSound_Make(MenuManager* manager)
{
    return new MenuSound(manager);
}
