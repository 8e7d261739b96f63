#pragma once
// The overlay that slides in over the shut doors while a level loads: a strip and, under it, a panel
// with the level's name and a progress light that runs to and fro along a row of cells. The game
// core and the loading script step the light and change the caption while the level's files are
// read (the panel is the game core's s_pLoadingPanel while it exists).
#include <cstdint>

#include "frontend/menu/MenuPrimitives.h"
#include "library/foundation/TString.h"

class MenuLabel;

// Overlay states.
enum : int32_t
{
    LOADING_IDLE = 0,
    LOADING_STRIP_IN = 1,
    LOADING_PANEL_IN = 2,
    LOADING_SHOWN = 3,
    LOADING_PANEL_OUT = 4,
    LOADING_STRIP_OUT = 5,
};

// Places and speeds in menu units (a second).
constexpr float LOADING_STRIP_X = 110.0f;
constexpr float LOADING_STRIP_SHOWN_Y = 75.0f;
constexpr float LOADING_STRIP_HIDDEN_Y = -128.0f;
constexpr float LOADING_STRIP_SPEED = 300.0f;
constexpr float LOADING_PANEL_SHOWN_X = 110.0f;
constexpr float LOADING_PANEL_HIDDEN_X = -512.0f;
constexpr float LOADING_PANEL_Y = -24.0f;
constexpr float LOADING_PANEL_SPEED = 400.0f;
constexpr float LOADING_DEPTH = 1.0f;
// How long the shown overlay holds before anything moves again, and the level start it asks for.
constexpr float LOADING_HOLD = 2.0f;
constexpr float LOADING_START_DELAY = 2.0f;

constexpr int32_t LOADING_CELLS = 47;
constexpr float LOADING_CELL_FADE = 2.5f;

class LoadingSlider : public MenuImage
{
public:
    LoadingSlider();
};

class LoadingPanel : public MenuImage
{
public:
    // The panel becomes the game core's loading panel.
    LoadingPanel();
    ~LoadingPanel() override;

    // The caption, laid out across the panel again.
    void SetText(const char* text);
    // Moves the lit cell n cells on, turning back at either end (or round to the other end while the
    // game option M_ANIMTEXTURES is off), and lights it at full brightness.
    void StepProgress(int32_t n);
    // Lit cells fade.
    void Update(float dt) override;
    void Draw() override;

    int32_t GetLitCell() const { return m_iLitCell; }
    int32_t GetDirection() const { return m_iDirection; }
    float GetBrightness(int32_t cell) const;
    MenuLabel* GetLabel() const { return m_pLabel; }
    const char* GetText() const;

private:
    TTextureRecord* m_pBackTexture = nullptr;  // "loading2_slider"
    TTextureRecord* m_pCellTexture = nullptr;  // "loading1_slider"
    // The panel outlives the menu manager and its fonts, so it keeps a font of its own.
    MenuFont* m_pFont = nullptr;
    MenuLabel* m_pLabel = nullptr;
    float m_Brightness[LOADING_CELLS] = {};
    int32_t m_iLitCell = 0;
    int32_t m_iDirection = 1;
};

class LoadingScreen : public MenuNode
{
public:
    LoadingScreen();
    ~LoadingScreen() override;

    // Keeps the caption and starts the slide-in when idle; otherwise nothing.
    void Show(const char* caption);
    // Strip and panel in their shown places at once.
    void ShowNow();
    // Starts the slide-out once the overlay is fully shown; otherwise nothing.
    void Hide();
    bool IsIdle() const { return m_iState == LOADING_IDLE; }
    void Update(float dt) override;

    int32_t GetState() const { return m_iState; }
    const TString& GetCaption() const { return m_Caption; }
    float GetHoldTime() const { return m_fHoldTime; }
    LoadingSlider* GetSlider() const { return m_pSlider; }
    LoadingPanel* GetPanel() const { return m_pPanel; }

private:
    LoadingSlider* m_pSlider;
    LoadingPanel* m_pPanel;
    int32_t m_iState = LOADING_IDLE;
    TString m_Caption;
    float m_fHoldTime = 0.0f;
};

// The loading overlay: made on first use (by the menu manager or the loading script) and kept from
// one menu manager to the next; null while there is none.
extern LoadingScreen* pLoadingScreen;
