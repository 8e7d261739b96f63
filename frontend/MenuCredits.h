#pragma once
// Screen type 2: the credits. The words of "Credits.txt" fly in on a spiral one line after another,
// spin into place and scroll up the screen while a car from the database tumbles behind them; once
// the last word has rested five seconds the start menu opens. Back opens it at any time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/menu/MenuPage.h"

class MenuManager;
class MenuText;
class TCar;
struct TTextureRecord;

// A word is visible while its clock is between these.
constexpr float CREDITSWORD_FIRST_SHOWN = -2.0f;
constexpr float CREDITSWORD_LAST_SHOWN = 8.0f;
// The marker that switches the rest of the text to the small font; the word itself shows as a blank.
constexpr const char* CREDITS_SMALL_FONT_MARKER = "FONT_SMALL";
// Longer words keep this many bytes; the rest of the word is dropped.
constexpr size_t CREDITS_WORD_MAX = 255;
// Where every line starts and where the first one lies, in menu units.
constexpr float CREDITS_LINE_X = 120.0f;
constexpr float CREDITS_FIRST_Y = 100.0f;
// Menu units a second the text scrolls up; a line below the first starts 1/45 s later per unit.
constexpr float CREDITS_SCROLL_SPEED = 45.0f;
// The rest after the last word lands before the start menu opens; without words, the whole stay.
constexpr float CREDITS_HOLD = 5.0f;

class CreditsWord : public MenuNode
{
public:
    // x, y: the resting place in menu units.
    CreditsWord(const char* text, float startTime, float x, float y);
    ~CreditsWord() override;

    void Update(float dt) override;
    void Draw() override;

    // The label's text width in pixels and its line height.
    float GetWidth() const;
    float GetHeight() const;

    MenuText* m_pLabel;
    float m_fX, m_fY;
    float m_fTime;
    float m_fAngle = 0.0f;
    float m_fSpeed;

    // Set by the first word holding the marker; every word made after it uses menu font 0.
    static bool s_bSmallFont;
};

// One word of the text and the separators that follow it.
struct CreditsToken
{
    std::string text;
    int32_t spaces = 0;
    int32_t breaks = 0;  // a carriage return, with or without a line feed after it
};

class MenuCredits : public TMenu
{
public:
    explicit MenuCredits(MenuManager* manager);
    ~MenuCredits() override;

    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;

    // The words of raw credits text: words end at a blank or a carriage return; a line feed is part
    // of a word unless it follows a carriage return. Stops at the end of the bytes wherever it is.
    static std::vector<CreditsToken> ScanText(const uint8_t* data, size_t size);

    const std::vector<CreditsWord*>& GetWords() const { return m_Words; }
    CreditsWord* GetFirstWord() const { return m_pFirstWord; }
    CreditsWord* GetLastWord() const { return m_pLastWord; }
    float GetElapsed() const { return m_fElapsed; }
    TCar* GetCar() const { return m_pCar; }

private:
    void BuildWords(const std::vector<CreditsToken>& tokens);
    void PickCar();

    MenuManager* m_pManager;
    float m_fElapsed = 0.0f;
    CreditsWord* m_pFirstWord = nullptr;
    CreditsWord* m_pLastWord = nullptr;
    TCar* m_pCar = nullptr;
    TTextureRecord* m_pEnvTexture = nullptr;
    std::vector<CreditsWord*> m_Words;
    // The start menu is asked for once a visit: the tree keeps updating the screen while the doors
    // close over it.
    bool m_bLeaving = false;
};

// The factory's maker of screen type 2.
MenuPage* MenuCredits_Make(MenuManager* manager);
