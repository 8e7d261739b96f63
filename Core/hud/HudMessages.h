#pragma once
// The head-up display's text channel to the player: the centred message ticker, the time and text
// pop-ups under it, the end-of-race credit tallies that count up with cash sounds, the pause text,
// the autosave notice, the network caption and the cut-scene typewriter column.
//
// The level's display owns one set of these layers, g_pHudMessages, made and ended with it, and shares
// its renderer, fonts, mode and capped scale factors with them (SetMessageFonts, BindMode,
// BindCappedScale); THud updates and draws them inside its own update and draw. Callers test the
// pointer first. The class has no virtual functions. Main thread only.
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class TFont;
class TRender;

// Layer bits of DrawMessages; the autosave notice is drawn whatever the bits.
constexpr uint32_t HUD_LAYER_TICKER = 1;
constexpr uint32_t HUD_LAYER_TIME_POPUP = 2;
constexpr uint32_t HUD_LAYER_TEXT_POPUP = 4;
constexpr uint32_t HUD_LAYER_TALLIES = 8;
constexpr uint32_t HUD_LAYER_PAUSE = 16;
// What THud::Draw and the replay viewer draw: everything but the pause text.
constexpr uint32_t HUD_LAYERS_IN_GAME = 0xFFEF;

// A tally whose target is this is a title line: no amount, shown at once.
constexpr uint32_t HUD_TALLY_TITLE = 0xFFFFFFFFu;
// The typewriter's letter timers; letters past the last are not drawn.
constexpr int32_t HUD_LETTER_TIMERS = 4096;
// The one text buffer the HUD prints into; every text composed in it is cut to fit.
constexpr int32_t HUD_TEXT_BUFFER = 1024;

// Wrap width of the ticker, in unscaled font pixels: 0.63 of the 640-unit reference width.
constexpr float HUD_TICKER_WRAP = 0.63f * 640.0f;
constexpr float HUD_TICKER_LINE_TIME = 2.0f;
constexpr float HUD_TIME_POPUP_TIME = 2.0f;
constexpr float HUD_TEXT_POPUP_TIME = 1.5f;
constexpr float HUD_AUTOSAVE_TIME = 4.0f;
// Tally steps and the pause after a line's bell, normal and with the fast switch.
constexpr float HUD_TALLY_PERIOD = 0.07f;
constexpr float HUD_TALLY_PERIOD_FAST = 0.01f;
constexpr uint32_t HUD_TALLY_STEP = 500;
constexpr uint32_t HUD_TALLY_STEP_FAST = 2000;
constexpr float HUD_TALLY_PAUSE = 0.5f;
constexpr float HUD_TALLY_PAUSE_FAST = 0.05f;
// The typewriter: a letter every 0.03 s plus up to 0.06 s of random delay per letter before it,
// 0.25 s from black to full green, the finished flag 1 s after the last letter is due.
constexpr float HUD_LETTER_INTERVAL = 0.03f;
constexpr float HUD_LETTER_FADE_IN = 0.25f;
constexpr float HUD_TYPEWRITER_FINISH = 1.0f;
// The typewriter's frame-time limit while the game core's frame clamp is on.
constexpr float HUD_TYPEWRITER_MAX_STEP = 0.08f;

// Where the typewriter reads the game core's frame clamp switch (the game core points it at its own
// switch). While null the clamp counts as on, the switch's start-up value.
inline const uint8_t* g_pHudFrameClampSwitch = nullptr;

struct TTickerLine
{
    float fTime;
    TString text;
    int32_t iSerial;  // every line of one message carries its serial
};

struct THudPopup
{
    float fTime;
    TString text;
};

struct TCreditTally
{
    TString text;
    uint32_t uTarget;  // HUD_TALLY_TITLE: a title line
    uint32_t uShown;
    int32_t iHighlight;
};

class THudMessages
{
public:
    // The render surface is screenWidth x screenHeight (the pause text is laid out on all of it).
    THudMessages(TRender* render, int32_t screenWidth, int32_t screenHeight);
    ~THudMessages();
    THudMessages(const THudMessages&) = delete;
    THudMessages& operator=(const THudMessages&) = delete;

    // --- the operations the game calls ---
    // Word-wraps the text into ticker lines; refused for a null or empty text and in HUD mode 0.
    void AddTickerMessage(const char* text);
    // "+60", "+1:01", "-90": a 2-second pop-up; 0 and HUD mode 0 add nothing.
    void AddTimeBonusPopup(int32_t seconds);
    // A 1.5-second pop-up; null and HUD mode 0 add nothing.
    void AddPopupText(const char* text);
    // A tally counting up from 0 to the target (HUD_TALLY_TITLE: a title line); clears the idle flag.
    void AddCreditTally(const char* text, uint32_t target, int32_t highlight);
    void ShowAutosaveNotice(const char* text);
    // Backslashes become newlines. A new text types out from its first letter again and is not
    // finished until it has been shown whole; the ticker is kept.
    void SetCutsceneText(const char* text);
    // Appended directly after an empty text or a newline, else after one space.
    void AppendCutsceneText(const char* text);
    // Restarts the typewriter and empties the ticker.
    void ResetCutsceneText();
    void DrawCutsceneText(float dt);
    // With the frame time the last THud::Update remembered (SetLastFrameTime).
    void DrawCutsceneTextLastFrame();
    void UpdateMessages(float dt);
    void DrawMessages(uint32_t layers);

    // --- the tallies, for the game core: the bonus screen leaves when they are idle; Escape there
    // sets the fast switch ---
    bool AreTalliesIdle() const { return m_bTalliesIdle != 0; }
    void SetTallyFastSwitch(bool fast) { m_bTallyFast = fast ? 1 : 0; }
    bool GetTallyFastSwitch() const { return m_bTallyFast != 0; }

    // --- the caption, set directly by the network car driver; shown in place of the ticker ---
    void SetCaption(const char* text) { m_Caption = text ? text : ""; }
    void SetCaptionSwitch(bool on) { m_bCaption = on ? 1 : 0; }

    // --- what the layers share with THud ---
    // The HUD mode: 0 off (messages and pop-ups refused), 1 reduced, 2 full. A display that keeps
    // its mode in a field of its own binds it, and the layers read it from there (null: their own).
    int32_t GetMode() const { return m_pBoundMode ? *m_pBoundMode : m_iMode; }
    void SetMode(int32_t mode) { m_iMode = mode; }
    void BindMode(const int32_t* mode) { m_pBoundMode = mode; }
    // Font A ("HandelSMALL_Hud"), font B ("handelLarge") and the typewriter's ("Trebuchet"); a layer
    // whose font is null draws nothing.
    void SetMessageFonts(TFont* fontA, TFont* fontB, TFont* typewriter);
    // The HUD's scale factors, capped at 1, as THud::Draw last computed them; the typewriter lays
    // its column out with them.
    void SetCappedScale(float sx, float sy);
    // Or read live from the display's own factors (null: the values set above).
    void BindCappedScale(const float* sx, const float* sy);
    void SetLastFrameTime(float dt) { m_fLastFrameTime = dt; }

    // --- read access (the race-start scripts wait for the typewriter; tests) ---
    bool IsCutsceneFinished() const { return m_bCutsceneFinished != 0; }
    const TString& GetCutsceneText() const { return m_CutsceneText; }
    const TPtrList& GetTickerLines() const { return m_TickerLines; }
    const TPtrList& GetTimePopups() const { return m_TimePopups; }
    const TPtrList& GetTextPopups() const { return m_TextPopups; }
    const TPtrList& GetTallies() const { return m_Tallies; }
    int32_t GetMessageSerial() const { return m_iMessageSerial; }
    float GetAutosaveTime() const { return m_fAutosaveTime; }
    float GetLetterTimer(int32_t index) const;
    // The timer that sets the finished flag: the one after the last letter, or a slot of its own when
    // the text has more letters than there are timers.
    float GetFinishTimer() const;
    bool IsTypewriterScrolling() const { return m_bScrolling != 0; }
    float GetTypewriterStartY() const { return m_fStartY; }

protected:
    TRender* m_pRender;
    int32_t m_iScreenWidth;
    int32_t m_iScreenHeight;
    int32_t m_iMode;

    TPtrList m_TickerLines;  // TTickerLine*, in arrival order
    int32_t m_iMessageSerial;
    TPtrList m_TimePopups;  // THudPopup*
    TPtrList m_TextPopups;  // THudPopup*

    int32_t m_CashSamples[3];  // "CASHPING", "CASHBELL", "BIGCRASH"
    int32_t m_CashVoices[3];

    TString m_PauseText;
    TString m_AutosaveText;
    float m_fAutosaveTime;

    float m_fTallyClock;
    uint8_t m_bTallyFast;
    uint8_t m_bTalliesIdle;
    TPtrList m_Tallies;  // TCreditTally*, never removed while the HUD lives

    TString m_CutsceneText;
    // One more than the letters: the last slot is the finish timer of a text that fills them all.
    float m_LetterTimers[HUD_LETTER_TIMERS + 1];
    uint8_t m_bCutsceneFinished;

    TString m_Caption;
    uint8_t m_bCaption;

    TFont* m_pFontA;
    TFont* m_pFontB;
    TFont* m_pFontTypewriter;
    float m_fCappedScaleX;
    float m_fCappedScaleY;
    const int32_t* m_pBoundMode;
    const float* m_pBoundScaleX;
    const float* m_pBoundScaleY;
    float m_fLastFrameTime;

    // The typewriter's scroll state and its sound.
    float m_fStartY;
    float m_fScrollOffset;
    float m_fTopY;
    uint8_t m_bScrolling;
    uint8_t m_bTypeSampleFound;
    int32_t m_iTypeSample;
    int32_t m_iTypeVoice;

private:
    float CappedScaleX() const { return m_pBoundScaleX ? *m_pBoundScaleX : m_fCappedScaleX; }
    float CappedScaleY() const { return m_pBoundScaleY ? *m_pBoundScaleY : m_fCappedScaleY; }
    void StepTallies(float dt);
    void PlayCash(int32_t which, float volume);
    static int32_t FinishSlot(int32_t letters);
    // The letter timers, the scroll and the finished flag back to the start of a text.
    void RestartTypewriter();
    // Font B text centred on the 640-unit reference width at the given top, scaled by sx and sy and
    // offset by the origin; returns the height it took.
    int32_t DrawCentred(TFont* font, const char* text, int32_t originX, int32_t top, float sx, float sy,
                        uint32_t topColour, uint32_t bottomColour);
    void DrawTallies(int32_t vx, int32_t vy, int32_t vw, float sx, float sy);
    void DrawPauseText();
};

// The level's message layers, made and deleted with the head-up display (hud_CreateForLevel); null
// without a level. The race end, the game keys and the bonus screen reach the layers through it.
extern THudMessages* g_pHudMessages;
