/*
 * Offers the network game types and, beside them, the races that suit the chosen type. A race is
 * known by its place in the database's full race list, carried as its row's user value, because
 * the filtered list numbers its rows differently. The type must be settled before FillRaces, which
 * filters by m_iChosenType, and FillRaces before HandOver, which passes the chosen race on.
 * HandOver copies the choice to the game, the network manager and the saved options.
 */
#include "frontend/MenuNetRaceSelect.h"

#include "Core/base/kzGame.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "frontend/ScreenSupport.h"
#include "frontend/TMenuRaceSelect.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "platform/sys/SysText.h"

namespace
{
using screens::MiscText;
using screens::Options;

constexpr int32_t TEXT_FONT = 0;
constexpr int32_t BUTTON_FONT = 4;
constexpr const char* GENERIC_PICTURE = "generic";
// The keys of the game-type names, for a screen shown while networking is off (the names are loaded
// only then).
const char* const kGameTypeKeys[NETGAME_TYPE_COUNT] = {"STR_NetFreeForAll",      "STR_NetDeathRace",
                                                       "STR_NetKnockoutRace",    "STR_NetBritishBulldogs",
                                                       "STR_NetFoxNHounds",      "STR_NetHotNut"};

// The race at a place of the database's race list; null outside it.
const RaceInfo* RaceAt(int32_t index)
{
    // Null entries count as places too, just as in FillRaces, so both number the races alike.
    if (g_pBleakDB == nullptr || index < 0)
        return nullptr;
    int32_t i = 0;
    for (void* p : g_pBleakDB->m_Races)
        if (i++ == index)
            return static_cast<const RaceInfo*>(p);
    return nullptr;
}
}  // namespace

// Arena and race types test one bit of m_iType, so a race with both bits fits both groups. British
// Bulldogs accepts a race by name alone, ignoring case, and an unknown type accepts none.
bool NetRaceSelect_RaceFitsType(const RaceInfo& race, int32_t gameType)
{
    switch (gameType)
    {
    case NETGAME_FREE_FOR_ALL:
    case NETGAME_FOX_N_HOUNDS:
    case NETGAME_HOT_NUT:
        return (race.m_iType & NETRACE_TYPE_ARENA) != 0;
    case NETGAME_DEATH_RACE:
    case NETGAME_KNOCKOUT_RACE:
        return (race.m_iType & NETRACE_TYPE_RACE) != 0;
    case NETGAME_BRITISH_BULLDOGS:
        return sys_CompareNoCase(race.m_Name.c_str(), NETRACE_BULLDOGS_NAME) == 0;
    default:
        return false;
    }
}

MenuNetRaceSelect::MenuNetRaceSelect(MenuManager* manager) : m_pManager(manager)
{
    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    MenuFont* font = MenuManager::GetMenuFont(TEXT_FONT);

    m_pBackground = new MenuPicture(GENERIC_PICTURE);
    AddOwned(m_pBackground);

    // Scales the position and hands the text to the screen, so callers give unscaled coordinates.
    auto heading = [&](const char* key, float x, float y) {
        auto* text = new MenuText(MiscText(key).GetText(), font);
        text->SetPosition(x * X, y * Y, 1.0f);
        AddOwned(text);
    };
    heading("STR_LBGameType", 108.0f, 326.0f);
    m_pTypeList = new MenuList(font, 208.0f, 142.0f);
    m_pTypeList->SetPosition(108.0f * X, 190.0f * Y, 1.0f);
    AddOwned(m_pTypeList);

    heading("STR_LBRace", 332.0f, 370.0f);
    m_pRaceList = new MenuScrollList(font, 252.0f, 250.0f);
    m_pRaceList->SetPosition(332.0f * X, 138.0f * Y, 1.0f);
    AddOwned(m_pRaceList);

    m_pOk = new MenuButton(183.0f * X, 74.0f * Y, 320.0f, 32.0f, MiscText("STR_NetRaceSelectOk").GetText(),
                           MenuManager::GetMenuFont(BUTTON_FONT), nullptr, 0);
    // The button only goes back: a changed type or race was already handed over and saved when it
    // was clicked.
    m_pOk->SetCallback(MenuManager::RequestBackCallback, manager, 0);
    AddOwned(m_pOk);
}

MenuNetRaceSelect::~MenuNetRaceSelect()
{
    Detach();
    m_pTypeList->Clear();
    m_pRaceList->Clear();
}

void MenuNetRaceSelect::FillGameTypes()
{
    m_pTypeList->Clear();
    for (int32_t type = 0; type < NETGAME_TYPE_COUNT; ++type)
    {
        const char* name = net_GameTypeName(type);
        const TString text = name[0] != '\0' ? TString(name) : MiscText(kGameTypeKeys[type]);
        // Every type gets a row in order, so row number and type are the same, and the stored type
        // can go straight to Select. The race list has no such match.
        m_pTypeList->AddItem(text.GetText(), OnGameTypeChosen, this, type);
    }
    const GameOptions* options = Options();
    m_iChosenType = options != nullptr ? options->m_iNetSelectedType : 0;
    m_pTypeList->Select(m_iChosenType);
}

void MenuNetRaceSelect::FillRaces()
{
    m_pRaceList->Clear();
    if (g_pBleakDB != nullptr)
    {
        // Counts every entry, including null and unsuitable ones. If only places 0 and 2 fit, rows
        // 0 and 1 carry 0 and 2.
        int32_t index = 0;
        for (void* p : g_pBleakDB->m_Races)
        {
            const auto* race = static_cast<const RaceInfo*>(p);
            if (race != nullptr && NetRaceSelect_RaceFitsType(*race, m_iChosenType))
                m_pRaceList->AddItem(race->m_DisplayName.c_str(), OnNetRaceChosen, this, index);
            ++index;
        }
    }
    const GameOptions* options = Options();
    m_iChosenRace = options != nullptr ? options->m_iNetSelectedRace : 0;
    // The saved race is a database place, so the row is found by its user value: in that example a
    // saved 2 selects row 1.
    for (int32_t i = 0; i < m_pRaceList->GetCount(); ++i)
        if (m_pRaceList->GetItem(i)->GetUserData() == m_iChosenRace)
        {
            m_pRaceList->Select(i);
            return;
        }
    // The saved race does not suit this type, so the first one that does takes its place; an empty
    // list leaves 0.
    MenuListItem* first = m_pRaceList->GetItem(0);
    m_iChosenRace = first != nullptr ? int32_t(first->GetUserData()) : 0;
    m_pRaceList->Select(0);
}

void MenuNetRaceSelect::OnGameTypeChosen(void* owner, intptr_t type, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuNetRaceSelect*>(owner);
    // Clicking the current type again does nothing; otherwise it would throw away the chosen race.
    if (event != MENU_EVENT_CLICK || screen == nullptr || type == screen->m_iChosenType)
        return;
    screen->m_iChosenType = int32_t(type);
    screen->m_iChosenRace = 0;
    // Must come before FillRaces, which reads the race back from the options and would otherwise
    // look for the old type's choice.
    if (GameOptions* options = Options())
    {
        options->m_iNetSelectedType = int32_t(type);
        options->m_iNetSelectedRace = 0;
    }
    // This settles m_iChosenRace, which the next two calls use.
    screen->FillRaces();
    screen->HandOver();
    screen->ShowRaceBackground();
}

void MenuNetRaceSelect::OnNetRaceChosen(void* owner, intptr_t race, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuNetRaceSelect*>(owner);
    // The value compared is the race's database place, not its row.
    if (event != MENU_EVENT_CLICK || screen == nullptr || race == screen->m_iChosenRace)
        return;
    screen->m_iChosenRace = int32_t(race);
    if (GameOptions* options = Options())
        options->m_iNetSelectedRace = int32_t(race);
    screen->ShowRaceBackground();
    screen->HandOver();
}

// The game gets the race's place and the network manager the type, even when there are no options
// to save to. The options get the race's name.
void MenuNetRaceSelect::HandOver()
{
    kzGame::s_bFreeDriving = false;
    kzGame::s_iRaceIndex = m_iChosenRace;
    if (g_pNetManager != nullptr)
        g_pNetManager->m_iGameType = m_iChosenType;
    GameOptions* options = Options();
    if (options == nullptr)
        return;
    // A database without the race (none at all) leaves the name as it was.
    if (const RaceInfo* race = RaceAt(m_iChosenRace))
        options->m_NetPlayerRace = race->m_Name;
    // Also saves the type and race numbers, which the click callbacks set without saving.
    options->Save();
}

void MenuNetRaceSelect::ShowRaceBackground()
{
    // Without a race at that place the picture stays as it was.
    if (const RaceInfo* race = RaceAt(m_iChosenRace))
        SetGroupBackground(m_pBackground, race->m_World.c_str());
}

void MenuNetRaceSelect::Open()
{
    if (m_pManager != nullptr)
        if (MenuPointer* pointer = m_pManager->GetPointer())
            pointer->ClearFlags(MENUNODE_HIDDEN);
    m_iChosenType = 0;
    m_iChosenRace = 0;
    // Types first: this loads m_iChosenType, and FillRaces filters by it.
    FillGameTypes();
    FillRaces();
    SetPosition(0.0f, 0.0f, 0.0f);
    if (m_pManager != nullptr)
        m_pManager->ShowScreen(this, MiscText("STR_GameType").GetText(), false);
}

void MenuNetRaceSelect::Close()
{
    TMenu::Close();
    // The rows are not kept between visits; Open builds both lists again.
    m_pTypeList->Clear();
    m_pRaceList->Clear();
}

MenuPage* MenuNetRaceSelect_Make(MenuManager* manager)
{
    return new MenuNetRaceSelect(manager);
}
