/*
 * Draws and moves the overlay shown while a level loads: a strip slides in, then a panel with a
 * caption and a row of lights. LoadingScreen is a state machine that Show starts and Update
 * carries from the strip to the panel to the shown state, where it waits for Hide to send both
 * back in reverse order. The panel registers itself with kzGame; StepProgress lights its cells and
 * its own Update fades them, so steady calls leave a trail behind the light.
 */
#include "frontend/menu/LoadingScreen.h"

#include <algorithm>
#include <cmath>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"

LoadingScreen* pLoadingScreen = nullptr;

namespace
{
constexpr float PANEL_WIDTH = 256.0f;
constexpr float PANEL_HEIGHT = 91.0f;
constexpr float STRIP_WIDTH = 256.0f;
constexpr float STRIP_HEIGHT = 34.0f;
// The row of cells, in the panel's menu units: 47 cells 4 wide with a gap of 1, centred.
constexpr float CELL_WIDTH = 4.0f;
constexpr float CELL_PITCH = 5.0f;
constexpr float CELL_HEIGHT = 10.0f;
// The last gap is not drawn, so it is given back: (256 - 5 * 47 + 1) / 2 = 11. The last cell
// starts at 241 and ends at 245, which leaves 11 on the right as well.
constexpr float CELLS_X = (PANEL_WIDTH - CELL_PITCH * float(LOADING_CELLS) + (CELL_PITCH - CELL_WIDTH)) / 2.0f;
constexpr float CELLS_Y = 14.0f;
constexpr float CELLS_DEPTH = 0.1f;
constexpr float CAPTION_MARGIN = 16.0f;
constexpr float CAPTION_Y = 56.0f;
constexpr float CAPTION_DEPTH = 0.2f;
// How near a sliding piece must come before it is placed.
constexpr float SLIDE_SNAP = 0.01f;

const GameOptions* Options()
{
    return g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
}

// The game option that keeps the overlay from asking for the level start itself.
bool LevelStartSuppressed()
{
    const GameOptions* options = Options();
    return options != nullptr && options->m_bUseQuickMenu;
}

// Without animated textures the light runs round rather than to and fro.
bool ProgressWraps()
{
    const GameOptions* options = Options();
    return options != nullptr && !options->m_bAnimTextures;
}

// Moves value towards target by at most step; true once it is placed there.
bool Slide(float& value, float target, float step)
{
    // A negative step would carry the value away from its target, so it counts as no movement.
    step = step > 0.0f ? step : 0.0f;
    const float left = target - value;
    // From 0 to 10 in steps of 4 the value goes 4, 8, 10: the last 2 are less than a step, so it
    // lands exactly instead of overshooting.
    if (std::fabs(left) <= step || std::fabs(left) < SLIDE_SNAP)
    {
        value = target;
        return true;
    }
    value += left > 0.0f ? step : -step;
    return false;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// LoadingSlider

LoadingSlider::LoadingSlider() : MenuImage(STRIP_WIDTH, STRIP_HEIGHT, "loading1_slider") {}

// ---------------------------------------------------------------------------------------------------
// LoadingPanel

LoadingPanel::LoadingPanel() : MenuImage(PANEL_WIDTH, PANEL_HEIGHT, nullptr)
{
    if (g_pRender)
    {
        m_pBackTexture = g_pRender->LoadTexture("loading2_slider");
        m_pCellTexture = g_pRender->LoadTexture("loading1_slider");
    }
    m_pFont = new MenuFont("handelsmall");
    m_pLabel = new MenuLabel("", m_pFont, CAPTION_MARGIN * GetScreenScaleX(), CAPTION_Y * GetScreenScaleY(),
                             CAPTION_DEPTH);
    // Only shown: the overlay takes no pointer.
    m_pLabel->ClearFlags(MENUNODE_TARGET);
    AddChild(m_pLabel);
    kzGame::s_pLoadingPanel = this;
}

LoadingPanel::~LoadingPanel()
{
    // Cleared only if it still points here, so that a panel registered later keeps its place.
    if (kzGame::s_pLoadingPanel == this)
        kzGame::s_pLoadingPanel = nullptr;
    // The label was built with the font, so it goes before it.
    delete m_pLabel;
    delete m_pFont;
    // The quad lets go of its texture before the textures are released.
    m_Quad.SetTextureHandle(nullptr);
    for (TTextureRecord* t : {m_pBackTexture, m_pCellTexture})
        if (t && g_pRender)
            g_pRender->ReleaseTexture(t);
}

void LoadingPanel::SetText(const char* text)
{
    m_pLabel->SetText(text);
    const float x = GetScreenScaleX();
    // The text must be wrapped before it is measured, as the width of the wrapped lines decides
    // the centring.
    m_pLabel->Wrap((PANEL_WIDTH - 2.0f * CAPTION_MARGIN) * x);
    MenuBounds size;
    m_pLabel->GetBounds(&size);
    // At a scale of 1, a caption 100 wide starts at (256 - 100) / 2 = 78; a wide one is held at
    // the margin of 16.
    m_pLabel->SetX(std::max(CAPTION_MARGIN * x, (PANEL_WIDTH * x - float(size.w)) / 2.0f));
}

const char* LoadingPanel::GetText() const
{
    return m_pLabel->GetText();
}

void LoadingPanel::StepProgress(int32_t n)
{
    if (n <= 0)
        return;
    const bool wraps = ProgressWraps();
    // Whole rounds change nothing: there and back for the bouncing light, once round for the other.
    n %= wraps ? LOADING_CELLS : 2 * (LOADING_CELLS - 1);
    for (int32_t i = 0; i < n; ++i)
    {
        // When bouncing, a light on cell 46 going up finds 47 outside the row, turns round and
        // goes to 45, so an end cell is not lit twice running. That makes a round 2 * 46 = 92
        // steps.
        int32_t next = m_iLitCell + m_iDirection;
        if (wraps)
            next = (next + LOADING_CELLS) % LOADING_CELLS;
        else if (next < 0 || next >= LOADING_CELLS)
        {
            m_iDirection = -m_iDirection;
            next = m_iLitCell + m_iDirection;
        }
        m_iLitCell = next;
    }
    // Only the cell where the light stops is lit; those passed over within one call keep their
    // brightness. A whole round lights the same cell again.
    m_Brightness[m_iLitCell] = 1.0f;
}

float LoadingPanel::GetBrightness(int32_t cell) const
{
    return cell >= 0 && cell < LOADING_CELLS ? m_Brightness[cell] : 0.0f;
}

void LoadingPanel::Update(float dt)
{
    MenuImage::Update(dt);
    // Scaled by the time passed, so the trail fades equally fast at any frame rate.
    const float fade = LOADING_CELL_FADE * dt;
    for (float& b : m_Brightness)
        b = std::max(0.0f, b - fade);
}

// One quad draws the background and then each cell, changing its texture, size, place and colour
// in between.
void LoadingPanel::Draw()
{
    m_Quad.SetTextureHandle(m_pBackTexture);
    m_Quad.SetColour(0xFFFFFFFFu);
    m_Quad.Draw();
    m_Quad.SetTextureHandle(m_pCellTexture);
    m_Quad.SetSize(CELL_WIDTH, CELL_HEIGHT);
    for (int32_t i = 0; i < LOADING_CELLS; ++i)
    {
        // Unlit cells stay a dim red, so the row shows where the light can run.
        const uint32_t level = 48u + uint32_t(207.0f * std::clamp(m_Brightness[i], 0.0f, 1.0f));
        // Green is a quarter of red: an unlit cell is 0xFF300C00 and a fully lit one 0xFFFF3F00.
        m_Quad.SetColour(0xFF000000u | level << 16 | (level / 4u) << 8);
        m_Quad.SetPosition(Vec3{CELLS_X + CELL_PITCH * float(i), CELLS_Y, CELLS_DEPTH}, true);
        m_Quad.Draw();
    }
    // Back to the panel's own rectangle, which its bounds report.
    m_Quad.SetSize(PANEL_WIDTH, PANEL_HEIGHT);
    m_Quad.SetPosition(Vec3{}, true);
}

// ---------------------------------------------------------------------------------------------------
// LoadingScreen

LoadingScreen::LoadingScreen() : MenuNode(MENUNODE_KIND_PLAIN), m_pSlider(new LoadingSlider()), m_pPanel(new LoadingPanel())
{
    const float x = GetScreenScaleX(), y = GetScreenScaleY();
    // Both pieces start at their hidden places, where the slides out also bring them back.
    m_pSlider->SetPosition(LOADING_STRIP_X * x, LOADING_STRIP_HIDDEN_Y * y, LOADING_DEPTH);
    m_pPanel->SetPosition(LOADING_PANEL_HIDDEN_X * x, LOADING_PANEL_Y * y, LOADING_DEPTH);
    m_pSlider->ClearFlags(MENUNODE_TARGET);
    m_pPanel->ClearFlags(MENUNODE_TARGET);
    AddChild(m_pSlider);
    AddChild(m_pPanel);
}

LoadingScreen::~LoadingScreen()
{
    if (pLoadingScreen == this)
        pLoadingScreen = nullptr;
    delete m_pPanel;
    delete m_pSlider;
}

// Ignored unless the overlay is idle, so a second call changes neither the caption nor the slide.
// The caption is kept here and reaches the panel only once that has arrived.
void LoadingScreen::Show(const char* caption)
{
    if (m_iState != LOADING_IDLE)
        return;
    m_Caption = caption ? caption : "";
    m_iState = LOADING_STRIP_IN;
}

// Skips the slides from any state, and with them what the arrival does: no caption is set, no hold
// begins and no level start is requested.
void LoadingScreen::ShowNow()
{
    m_pPanel->SetX(LOADING_PANEL_SHOWN_X * GetScreenScaleX());
    m_pSlider->SetY(LOADING_STRIP_SHOWN_Y * GetScreenScaleY());
    m_iState = LOADING_SHOWN;
}

// Takes effect only in the shown state; a call while the pieces are still sliding in is ignored.
void LoadingScreen::Hide()
{
    if (m_iState == LOADING_SHOWN)
        m_iState = LOADING_PANEL_OUT;
}

void LoadingScreen::Update(float dt)
{
    MenuNode::Update(dt);
    // While the hold runs no state is handled, so after a Hide in that time the panel stays put
    // until it ends.
    if (m_fHoldTime > 0.0f)
    {
        m_fHoldTime -= dt;
        return;
    }
    const float x = GetScreenScaleX(), y = GetScreenScaleY();
    switch (m_iState)
    {
    case LOADING_STRIP_IN:
    {
        float at = m_pSlider->GetY();
        if (Slide(at, LOADING_STRIP_SHOWN_Y * y, LOADING_STRIP_SPEED * y * dt))
            m_iState = LOADING_PANEL_IN;
        m_pSlider->SetY(at);
        break;
    }
    case LOADING_PANEL_IN:
    {
        float at = m_pPanel->GetX();
        const bool there = Slide(at, LOADING_PANEL_SHOWN_X * x, LOADING_PANEL_SPEED * x * dt);
        m_pPanel->SetX(at);
        if (!there)
            break;
        // Leaving the state here makes the caption, the hold and the request for the level start
        // happen once per slide in.
        m_iState = LOADING_SHOWN;
        m_pPanel->SetText(m_Caption.GetText());
        m_fHoldTime = LOADING_HOLD;
        if (!LevelStartSuppressed())
            kzGame::RequestGameStateDelayed(LOADING_START_DELAY, GAMESTATE_START_LEVEL, RACEPHASE_RACING, false);
        break;
    }
    case LOADING_PANEL_OUT:
    {
        float at = m_pPanel->GetX();
        // The panel leaves first and the strip follows, the reverse of the way in.
        if (Slide(at, LOADING_PANEL_HIDDEN_X * x, LOADING_PANEL_SPEED * x * dt))
            m_iState = LOADING_STRIP_OUT;
        m_pPanel->SetX(at);
        break;
    }
    case LOADING_STRIP_OUT:
    {
        float at = m_pSlider->GetY();
        // Only now is the overlay idle again and ready for another Show.
        if (Slide(at, LOADING_STRIP_HIDDEN_Y * y, LOADING_STRIP_SPEED * y * dt))
            m_iState = LOADING_IDLE;
        m_pSlider->SetY(at);
        break;
    }
    // Idle and shown have nothing to move; they wait for Show and Hide.
    default:
        break;
    }
}
