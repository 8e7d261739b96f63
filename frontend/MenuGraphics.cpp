/*
 * Builds a settings page whose widgets hold working values apart from the game options.
 * ShowOptions is the one path from the options into the widgets, and it runs at construction, on
 * each opening and on cancel. OnAccept is the only path back. Both buttons end by asking the
 * manager to go back. Code that touches the shadow boxes must allow for their absence, because the
 * renderer in use at construction decides whether they exist.
 */
#include "frontend/MenuGraphics.h"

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
#include "library/render/api/TRenderProfile.h"

namespace
{
using screens::MiscText;
using screens::Options;
constexpr int32_t COUNTRY_FRENCH = 2;

// The software renderer draws no shadows; without a profile the hardware one is assumed.
bool SoftwareRenderer()
{
    return g_pRenderProfile != nullptr && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE);
}
}  // namespace

MenuGraphics::MenuGraphics(MenuManager* manager)
    : m_pManager(manager), m_Title(MiscText("MENU_OPTIONS_GRAPHICS_TITLE"))
{
    AddOwned(new MenuPicture("generic"));
    MenuOptionRows rows(this, MENUGRAPHICS_ROW_STEP);
    rows.Button(MENUROWS_ACCEPT_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_ACCEPT").GetText(), OnAccept, this);
    rows.Button(MENUROWS_CANCEL_X, MENUROWS_BUTTON_WIDTH, MiscText("MENU_OPTIONS_CANCEL").GetText(), OnCancel, this);

    // The counter advances only for rows that are made, so without the shadow rows the detail row
    // moves up to row 0; with them it is row 2.
    int32_t row = 0;
    if (!SoftwareRenderer())
    {
        rows.Label(row, MiscText("MENU_OPTIONS_GRAPHICS_CAR_SHADOWS").GetText());
        m_pCarShadows = rows.Checkbox(row++, nullptr);
        rows.Label(row, MiscText("MENU_OPTIONS_GRAPHICS_LAND_SHADOWS").GetText());
        m_pLandShadows = rows.Checkbox(row++, nullptr);
    }
    rows.Label(row, MiscText("MENU_OPTIONS_GRAPHICS_DETAIL").GetText());
    m_pDetail = rows.Slider(row++, true, 0.0f, 1.0f, MENUGRAPHICS_DETAIL_STEP, PercentCaption);
    rows.Label(row, MiscText("MENU_OPTIONS_GRAPHICS_DRAW_DISTANCE").GetText());
    m_pDrawDistance = rows.Slider(row++, false, MENUGRAPHICS_DRAW_DISTANCE_MIN, MENUGRAPHICS_DRAW_DISTANCE_MAX,
                                  MENUGRAPHICS_DRAW_DISTANCE_STEP, nullptr);
    ShowOptions();
}

MenuGraphics::~MenuGraphics() = default;

// Without options the widgets keep the values they have. Nothing is written back from here, so it
// can be called at any time to drop unaccepted edits.
void MenuGraphics::ShowOptions()
{
    const GameOptions* options = Options();
    if (options == nullptr)
        return;
    // Both boxes are made together, so testing one pointer covers both. The renderer is asked
    // again because the answer can differ from the one the constructor got.
    if (m_pCarShadows != nullptr && !SoftwareRenderer())
    {
        m_pCarShadows->SetState(options->m_bCarShadows);
        m_pLandShadows->SetState(options->m_bLandShadows);
    }
    m_pDetail->SetValue(options->m_fDetail);
    m_pDrawDistance->SetValue(options->m_fFarClipDistance);
}

void MenuGraphics::Open()
{
    if (m_pManager == nullptr)
        return;
    const GameOptions* options = Options();
    m_pManager->ShowScreen(this, m_Title.GetText(), options != nullptr && options->m_iCountry == COUNTRY_FRENCH);
    // The page object can be opened more than once, so the widgets are reloaded here to lose edits
    // left from an earlier visit.
    ShowOptions();
    m_pManager->SetMusic("STRUCTGARAGE");
}

void MenuGraphics::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

void MenuGraphics::OnAccept(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuGraphics*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    // Without options nothing is stored, yet the page still goes back. Under the software renderer
    // the two shadow options keep their stored values while detail and distance are still written
    // and saved.
    if (GameOptions* options = Options())
    {
        // A screen made under the software renderer has no boxes to read.
        if (self->m_pCarShadows != nullptr && !SoftwareRenderer())
        {
            options->m_bCarShadows = self->m_pCarShadows->IsOn();
            options->m_bLandShadows = self->m_pLandShadows->IsOn();
        }
        options->m_fDetail = self->m_pDetail->GetValue();
        options->m_fFarClipDistance = self->m_pDrawDistance->GetValue();
        options->Save();
    }
    if (self->m_pManager != nullptr)
        self->m_pManager->RequestBack();
}

void MenuGraphics::OnCancel(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* self = static_cast<MenuGraphics*>(owner);
    if (event != MENU_EVENT_CLICK || self == nullptr)
        return;
    // Reloading before leaving puts the widgets back in step with the options, which the edits
    // never reached.
    self->ShowOptions();
    if (self->m_pManager != nullptr)
        self->m_pManager->RequestBack();
}

MenuPage* MenuGraphics_Make(MenuManager* manager)
{
    return new MenuGraphics(manager);
}
