#pragma once
// Screen type 18: the engine, race-music and menu-music volumes, mute and the speaker set-up, all
// heard at once: an engine sample plays while the engine knob is held, the music sliders set the CD
// volume and start a track when none plays, the speaker button switches the 3D speaker type. Accept
// stores everything in the game options and the sound preferences; Cancel puts the stored state back.
#include <cstdint>

#include "frontend/menu/MenuPage.h"
#include "library/foundation/TString.h"

class MenuManager;
class MenuCheckbox;
class MenuImage;
class MenuImageButton;
class MenuValueSlider;

constexpr float MENUSOUND_ROW_STEP = 25.0f;
constexpr float MENUSOUND_VOLUME_STEP = 0.01f;
constexpr int32_t MENUSOUND_SPEAKER_TYPES = 4;
// The test sound's volume: this much at the bottom of the slider, rising by the slider's value times
// the span.
constexpr float MENUSOUND_TEST_VOLUME_BASE = 0.4f;
constexpr float MENUSOUND_TEST_VOLUME_SPAN = 0.6f;
// Below this a volume counts as off when the options are stored.
constexpr float MENUSOUND_OFF_VOLUME = 0.05f;
constexpr int32_t MENUSOUND_CD_TRACK = 1;

extern const char* const g_MenuSpeakerTextures[MENUSOUND_SPEAKER_TYPES];

class MenuSound : public TMenu
{
public:
    explicit MenuSound(MenuManager* manager);
    ~MenuSound() override;

    void Open() override;
    // Stops the test sound once its knob is let go, and keeps the CD at the menu-music volume unless
    // the race-music knob is held.
    void Update(float dt) override;
    void Close() override;

    // Owner the screen.
    static void OnAccept(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnCancel(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnEngineSlider(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnEngineKnobPressed(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnMusicSlider(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnMusicKnobPressed(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnMenuMusicSlider(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnSpeakerButton(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnMute(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    // Applies the edited speaker type and shows its picture.
    void ShowSpeakerType();

    const TString& GetTitle() const { return m_Title; }
    MenuValueSlider* GetEngineSlider() const { return m_pEngine; }
    MenuValueSlider* GetMusicSlider() const { return m_pMusic; }
    MenuValueSlider* GetMenuMusicSlider() const { return m_pMenuMusic; }
    MenuImageButton* GetSpeakerButton() const { return m_pSpeakerButton; }
    MenuImage* GetSpeakerPicture(int32_t type) const;
    MenuCheckbox* GetMuteBox() const { return m_pMute; }
    float GetMusicVolume() const { return m_fMusicVolume; }
    float GetMenuMusicVolume() const { return m_fMenuMusicVolume; }
    bool IsCdTrackStarted() const { return m_bCdTrackStarted != 0; }
    int32_t GetSpeakerType() const { return m_iSpeakerType; }

    // The engine sample's instance; -1 while no test sound plays.
    static int32_t s_iTestInstance;

private:
    void PlayTestSound();
    void StopTestSound();
    // The sound system's music volume, and the CD's at full scale of it.
    static void SetMusicVolume(float volume);
    // Track 1 once, when no track plays yet and the music is not silent.
    void StartCdTrack();

    MenuManager* m_pManager;
    TString m_Title;
    MenuValueSlider* m_pEngine = nullptr;
    MenuValueSlider* m_pMusic = nullptr;
    MenuValueSlider* m_pMenuMusic = nullptr;
    MenuImage* m_apSpeakers[MENUSOUND_SPEAKER_TYPES] = {};
    MenuImageButton* m_pSpeakerButton = nullptr;
    MenuCheckbox* m_pMute = nullptr;
    float m_fMusicVolume = 0.0f;
    float m_fMenuMusicVolume = 0.0f;
    int32_t m_bCdTrackStarted = 0;
    uint8_t m_bMutedAtOpen = 0;
    int32_t m_iSpeakerType = 0;
};

// The factory's maker of screen type 18.
MenuPage* MenuSound_Make(MenuManager* manager);
