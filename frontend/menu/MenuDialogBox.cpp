/*
 * Builds a message box whose width follows its text and buttons, then waits passively for an
 * answer. The constructor adds the scan lines, message and buttons as child nodes, and Draw itself
 * paints just the panel. A click reaches OnButton, which stores the button's bit as the result;
 * GetResult reads 0 until then.
 */
#include "frontend/menu/MenuDialogBox.h"

#include <algorithm>
#include <cmath>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuText.h"
#include "library/foundation/TStringsDatabase.h"

namespace
{
struct DialogButton
{
    int32_t bit;
    const char* caption;
};
// Table order is the left-to-right order on screen, whatever the mask.
const DialogButton kButtons[] = {
    {MENUDIALOG_YES, "STR_Yes"},
    {MENUDIALOG_NO, "STR_No"},
    {MENUDIALOG_OK, "STR_NetOptionsOk"},
    {MENUDIALOG_CANCEL, "STR_Cancel"},
};
constexpr int32_t kAllButtons = MENUDIALOG_YES | MENUDIALOG_NO | MENUDIALOG_OK | MENUDIALOG_CANCEL;
constexpr float kPanelRows = 4.0f;
constexpr float kCell = 32.0f;

// Reduces the requested mask to a usable one: Yes|No|OK (7) becomes OK (4), Yes|No (3) stays 3,
// and 0 becomes OK.
int32_t EffectiveButtons(int32_t buttons)
{
    // OK stands alone, or with Cancel.
    if (buttons & MENUDIALOG_OK)
        return buttons & (MENUDIALOG_OK | MENUDIALOG_CANCEL);
    // A box without a button could never be answered, and the modal loop would never end.
    if ((buttons & kAllButtons) == 0)
        return MENUDIALOG_OK;
    return buttons & kAllButtons;
}
}  // namespace

MenuDialogBox::MenuDialogBox(const char* text, int32_t buttons)
    : MenuNode(MENUNODE_KIND_PLAIN), m_iButtons(EffectiveButtons(buttons)), m_Quad(nullptr, kCell, kCell, true)
{
    SetFlags(MENUNODE_TARGET);
    const float sx = GetScreenScaleX(), sy = GetScreenScaleY();
    MenuFont* font = pMenuSystem ? pMenuSystem->GetMenuFont(0) : nullptr;

    m_pScanLines = new MenuScanLines(320.0f, 48.0f);
    m_pScanLines->SetPosition(128.0f * sx, 50.0f * sy, 1.0f);
    AddChild(m_pScanLines);

    m_pMessage = new MenuText(text ? text : "", font);
    AddChild(m_pMessage);

    int32_t count = 0;
    for (const DialogButton& b : kButtons)
        if (m_iButtons & b.bit)
            ++count;
    // The text measures itself in pixels, while the box is laid out in menu units; a zero scale
    // counts as no width.
    const float messageWidth = sx > 0.0f ? m_pMessage->GetWidth() / sx : 0.0f;
    float width = std::max(MENUDIALOG_BUTTON_WIDTH * float(count), messageWidth) + 64.0f;
    width = std::max(width, MENUDIALOG_MIN_WIDTH);
    // Rounds up to whole cells so that Draw can tile the panel exactly. With OK and Cancel and a
    // message 250 units wide: max(192, 250) + 64 = 314, which becomes 10 cells, or 320.
    m_fWidth = std::ceil(width / kCell) * kCell;

    m_pMessage->SetPosition((m_fWidth * sx - m_pMessage->GetWidth()) * 0.5f, 80.0f * sy, m_pMessage->GetZ());

    const int32_t page = GetMiscStrings();
    // Centres the row: two buttons in a 320 box start at (320 - 192) / 2 = 64, so they sit at 64
    // and 160.
    const float firstX = (m_fWidth - MENUDIALOG_BUTTON_WIDTH * float(count)) * 0.5f;
    for (const DialogButton& b : kButtons)
    {
        if (!(m_iButtons & b.bit))
            continue;
        const TString caption = TStringsDatabase::SetSection(page, b.caption);
        const float x = firstX + MENUDIALOG_BUTTON_WIDTH * float(m_iButtonCount);
        auto* button = new MenuButton(x * sx, 20.0f * sy, MENUDIALOG_BUTTON_WIDTH, 32.0f, caption.GetText(), font,
                                      OnButton, 0);
        // The constructor took the function alone; this adds the box as owner and the bit as user
        // value, both of which OnButton relies on.
        button->SetCallback(OnButton, this, b.bit);
        AddChild(button);
        m_pButtons[m_iButtonCount++] = button;
    }

    if (g_pRender)
    {
        m_pEndPanel = g_pRender->LoadTexture("endpanel");
        m_pMiddlePanel = g_pRender->LoadTexture("middlepanel");
    }
}

MenuDialogBox::~MenuDialogBox()
{
    delete m_pScanLines;
    delete m_pMessage;
    for (MenuButton*& b : m_pButtons)
    {
        delete b;
        b = nullptr;
    }
    // After a draw the quad still holds a panel texture, so it lets go before the textures are
    // released.
    m_Quad.SetTextureHandle(nullptr);
    for (TTextureRecord* t : {m_pEndPanel, m_pMiddlePanel})
        if (t && g_pRender)
            g_pRender->ReleaseTexture(t);
}

MenuButton* MenuDialogBox::GetButton(int32_t index) const
{
    return index >= 0 && index < m_iButtonCount ? m_pButtons[index] : nullptr;
}

void MenuDialogBox::OnButton(void* owner, intptr_t user, MenuControl* /*sender*/, int32_t event)
{
    // Buttons also report the press through this callback; the answer counts on release.
    if (event != MENU_EVENT_CLICK || !owner)
        return;
    static_cast<MenuDialogBox*>(owner)->m_iResult = int32_t(user);
}

void MenuDialogBox::GetBounds(MenuBounds* out)
{
    *out = MenuBounds{-10000, -10000, 20000, 20000};
}

void MenuDialogBox::Draw()
{
    // The panel behind the message and the buttons: end pieces at both sides, middle pieces between.
    const int32_t columns = int32_t(m_fWidth / kCell);
    for (int32_t row = 0; row < int32_t(kPanelRows); ++row)
    {
        for (int32_t c = 0; c < columns; ++c)
        {
            // At width 320 the columns run from 0 to 9, and 0 and 9 are the ends.
            const bool end = c == 0 || c == columns - 1;
            m_Quad.SetTextureHandle(end ? m_pEndPanel : m_pMiddlePanel);
            m_Quad.SetPosition(Vec3{kCell * float(c), kCell * float(row), 0.0f}, true);
            // One end texture serves both sides, mirrored for the right one.
            if (end && c > 0)
                m_Quad.FlipHorizontal();
            m_Quad.Draw();
        }
    }
}
