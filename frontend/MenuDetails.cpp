/*
 * Builds a page of check boxes that are bound straight to flags of the game options. The
 * constructor goes through a table of caption keys and option pointers and keeps each box with its
 * flag in m_Rows; Open reads the flags again from there and decides whether the pedestrians' row
 * can be used. The rows hold plain pointers into the options record, so that record must stay in
 * place as long as the page exists.
 */
#include "frontend/MenuDetails.h"

#include "Core/base/kzGame.h"
#include "frontend/MenuOptionRows.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysText.h"

// The check boxes write the options' flags through their mirror bytes.
static_assert(sizeof(bool) == sizeof(uint8_t));

namespace
{
using screens::MiscText;
using screens::Options;
constexpr float DONE_X = 240.0f;
constexpr float DONE_WIDTH = 220.0f;
// Index into the constructor's table; it has to follow if the rows are reordered.
constexpr int32_t PEDESTRIANS_ROW = 2;

uint8_t* Byte(bool& flag)
{
    return reinterpret_cast<uint8_t*>(&flag);
}

// Levels may people their streets with zombies or aliens instead.
const char* PedestriansKey(const GameOptions* options)
{
    // Case is ignored in the comparison, and a type that matches neither name keeps the ordinary
    // caption. The constructor asks once, so the caption stays the same for the life of the page.
    const char* type = options != nullptr ? options->m_PedType.GetText() : "";
    if (sys_CompareNoCase(type, "Zombie") == 0)
        return "STR_Zombies";
    if (sys_CompareNoCase(type, "Alien") == 0)
        return "STR_Aliens";
    return "STR_Pedestrians";
}
}  // namespace

MenuDetails::MenuDetails(MenuManager* manager) : m_pManager(manager), m_Title(MiscText("STR_Details"))
{
    AddOwned(new MenuPicture("generic"));
    GameOptions* options = Options();
    struct RowSpec
    {
        const char* key;
        bool* option;
    };
    // The order here is the order on screen and the numbering of GetCheckbox. Without an options
    // record the pointers are null and the rows are still built.
    const RowSpec specs[MENUDETAILS_ROWS] = {
        {"STR_Traffic", options != nullptr ? &options->m_bDronesOn : nullptr},
        {"STR_AnimatingTextures", options != nullptr ? &options->m_bAnimTextures : nullptr},
        {PedestriansKey(options), options != nullptr ? &options->m_bPedsOn : nullptr},
        {"STR_Radar", options != nullptr ? &options->m_bRadar : nullptr},
        {"STR_AutoSaveGame", options != nullptr ? &options->m_bAutosave : nullptr},
    };

    MenuOptionRows rows(this, MENUDETAILS_ROW_STEP);
    for (int32_t i = 0; i < MENUDETAILS_ROWS; ++i)
    {
        MenuText* label = rows.Label(i, MiscText(specs[i].key).GetText());
        uint8_t* mirror = specs[i].option != nullptr ? Byte(*specs[i].option) : nullptr;
        MenuCheckbox* box = rows.Checkbox(i, mirror, label);
        // A box without a flag starts switched off.
        box->SetState(mirror != nullptr && *mirror != 0);
        // The flag's address is kept so that Open can refresh the box later.
        m_Rows[i] = Row{box, mirror};
        if (i == PEDESTRIANS_ROW)
        {
            m_pPedestrians = box;
            m_pPedestriansLabel = label;
        }
    }

    rows.Button(DONE_X, DONE_WIDTH, MiscText("STR_Done").GetText(), MenuManager::OpenScreenCallback, manager,
                MENUSCREEN_OPTIONS);
}

MenuDetails::~MenuDetails() = default;

MenuCheckbox* MenuDetails::GetCheckbox(int32_t row) const
{
    // Rows -1 and 5, for example, give null instead of reading outside the array.
    return row >= 0 && row < MENUDETAILS_ROWS ? m_Rows[row].box : nullptr;
}

void MenuDetails::Open()
{
    if (m_pManager == nullptr)
        return;
    m_pManager->ShowScreen(this, m_Title.GetText(), false);
    // Another screen (or a loaded game) may have changed the options since the last visit.
    for (const Row& row : m_Rows)
        if (row.box != nullptr && row.option != nullptr)
            row.box->SetState(*row.option != 0);
    m_pManager->SetMusic("STRUCTSTART");

    // The pedestrians are made with the level, so their switch waits until no race is running.
    if (kzGame::s_iGameState == GAMESTATE_INGAME_UI)
    {
        // The caption is a widget of its own and has to be switched along with its box.
        m_pPedestrians->Disable();
        m_pPedestriansLabel->Disable();
    }
    else
    {
        // The page is kept between visits, so a row disabled on an earlier one must be enabled
        // again.
        m_pPedestrians->Enable();
        m_pPedestriansLabel->Enable();
    }
}

void MenuDetails::Close()
{
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

MenuPage* MenuDetails_Make(MenuManager* manager)
{
    return new MenuDetails(manager);
}
