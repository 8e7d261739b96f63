/*
 * Shows the saves found by a scan and loads or deletes the chosen one. Open builds the list, the
 * description box and the saved-game list anew and Close frees them, while the buttons last as
 * long as the screen. Load, AutoLoad and Delete first go through Confirmed, then work on
 * m_pSelected or m_pAutoSave. Those two pointers and the user values of the list lines all point
 * at saves held by m_pSaves, so code that removes a save must clear m_pSelected and run FillList
 * before another click arrives.
 */
#include "frontend/MenuLoadGame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Core/base/kzGame.h"
#include "frontend/MenuStart.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/SaveGame.h"
#include "library/foundation/TStringsDatabase.h"

namespace
{
using screens::Country;
using screens::MiscText;
constexpr float BUTTON_HEIGHT = 32.0f;
constexpr int32_t BUTTON_FONT = 4;
constexpr float LIST_X = 112.0f;
constexpr float LIST_Y = 196.0f;
constexpr float LIST_WIDTH = 448.0f;
constexpr float LIST_HEIGHT = 196.0f;
constexpr float LIST_Z = 1.0f;
constexpr float DESCRIPTION_X = 112.0f;
constexpr float DESCRIPTION_Y = 116.0f;
constexpr float DESCRIPTION_WIDTH = 448.0f;
constexpr float DESCRIPTION_HEIGHT = 64.0f;
// Shown, never edited.
constexpr uint32_t DESCRIPTION_OPTIONS = 12;
// Joined to neither neighbour.
constexpr uint8_t STYLE_ALONE = 1;

// The stamp's words stay English whatever the system's locale.
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The position is scaled to the screen here, while the width and height are passed on in menu
// units. The screen owns the button, so a caller needs the returned pointer only to change the
// button later, as ShowAutoLoad does.
MenuButton* MakeButton(TMenu* screen, float x, float y, float width, const char* key, uint8_t style, MenuCallback fn,
                       void* owner)
{
    auto* button = new MenuButton(x * GetScreenScaleX(), y * GetScreenScaleY(), width, BUTTON_HEIGHT,
                                  MiscText(key).GetText(), MenuManager::GetMenuFont(BUTTON_FONT), nullptr, style);
    button->SetCallback(fn, owner, 0);
    screen->AddOwned(button);
    return button;
}

// Looks in the path, not in the name the list shows. A match anywhere in the path counts, so
// folder and extension need no stripping.
bool IsAutoSave(const SaveGame* save)
{
    return std::strstr(save->m_Path.GetText(), SaveGameList::AUTOSAVE_NAME) != nullptr;
}
}  // namespace

// Each field has a fixed width, a one-digit day being padded with a space, so a converted stamp
// always takes MENULOADGAME_STAMP_LENGTH characters. FormatEntry reserves exactly that much, so
// the format and the constant must change together.
void MenuLoadGame::FormatStamp(int64_t stamp, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    std::tm local{};
    // Where time_t is narrower than 64 bits this cast can lose bits, which the comparison with
    // stamp below catches. The bounds on tm_year allow the years 0 to 9999, so the year never
    // needs a sign or a fifth digit.
    const auto seconds = std::time_t(stamp);
    // A stamp that has no local time, or none in the four-digit form, shows as unknown rather than
    // as garbage.
    const bool converted = int64_t(seconds) == stamp && localtime_r(&seconds, &local) != nullptr &&
                           local.tm_wday >= 0 && local.tm_wday < 7 && local.tm_mon >= 0 && local.tm_mon < 12 &&
                           local.tm_year >= -1900 && local.tm_year <= 9999 - 1900;
    if (!converted)
    {
        std::snprintf(out, size, "????");
        return;
    }
    std::snprintf(out, size, "%s %s %2d %02d:%02d:%02d %04d", kWeekdays[local.tm_wday], kMonths[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

// Puts the stamps of short names in one column: a name of 6 characters gets 14 spaces, so its
// stamp starts at column 20. From 19 characters on, a single space separates the two.
void MenuLoadGame::FormatEntry(const char* name, int64_t stamp, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    if (name == nullptr)
        name = "";
    char when[MENULOADGAME_STAMP_LENGTH + 8];
    FormatStamp(stamp, when, sizeof when);

    // Only the first line shows, and only as much of it as leaves room for one space and the stamp.
    size_t length = std::strcspn(name, "\r\n");
    // With a 128-character buffer room is 102: 102 for the name, 1 space, 24 for the stamp and 1
    // for the terminator fill it exactly. A buffer too small for that leaves the name no room, and
    // snprintf cuts the rest.
    const size_t room = size > MENULOADGAME_STAMP_LENGTH + 2 ? size - MENULOADGAME_STAMP_LENGTH - 2 : 0;
    length = std::min(length, room);
    const int32_t pad = std::max(1, MENULOADGAME_NAME_WIDTH - int32_t(length));
    // The empty string printed with width pad yields the spaces.
    std::snprintf(out, size, "%.*s%*s%s", int(length), name, int(pad), "", when);
}

// The three bar buttons meet edge to edge: 178 + 96 = 274 and 274 + 128 = 402. A change to one
// width has to move the buttons to its right.
MenuLoadGame::MenuLoadGame(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));
    // Back, Load and Delete make one joined bar.
    MakeButton(this, 178.0f, 50.0f, 96.0f, "STR_Back", MENUBUTTON_STYLE_JOIN_RIGHT, MenuManager::RequestBackCallback,
               manager);
    MakeButton(this, 274.0f, 50.0f, 128.0f, "STR_Load", MENUBUTTON_STYLE_JOIN_RIGHT | MENUBUTTON_STYLE_JOIN_LEFT, OnLoad,
               this);
    m_pAutoLoad = MakeButton(this, 112.0f, 81.0f, 448.0f, "STR_AutoLoad", STYLE_ALONE, OnAutoLoad, this);
    MakeButton(this, 402.0f, 50.0f, 96.0f, "STR_Delete", MENUBUTTON_STYLE_JOIN_LEFT, OnDelete, this);
}

// The list and the description box were added with AddChild and are deleted here, unlike the
// controls given to AddOwned. After a Close all three pointers are null and the deletes do
// nothing.
MenuLoadGame::~MenuLoadGame()
{
    delete m_pList;
    delete m_pDescription;
    delete m_pSaves;
}

void MenuLoadGame::Open()
{
    if (m_pManager != nullptr)
    {
        const int32_t country = Country();
        m_pManager->ShowScreen(this, MiscText("STR_LoadGame").GetText(), country >= 2 && country <= 5);
    }
    // Both point at saves of the list deleted below, so they are cleared first.
    m_pSelected = nullptr;
    m_pAutoSave = nullptr;

    // An Open without a Close in between starts over.
    delete m_pList;
    delete m_pDescription;
    delete m_pSaves;
    m_pList = new MenuScrollList(MenuManager::GetMenuFont(0), LIST_WIDTH, LIST_HEIGHT);
    m_pList->SetPosition(LIST_X * GetScreenScaleX(), LIST_Y * GetScreenScaleY(), LIST_Z);
    AddChild(m_pList);
    m_pDescription = new MenuTextBox(DESCRIPTION_X, DESCRIPTION_Y, DESCRIPTION_WIDTH, DESCRIPTION_HEIGHT,
                                     MENULOADGAME_DESCRIPTION_CAPACITY, 0, DESCRIPTION_OPTIONS);
    AddChild(m_pDescription);

    m_pSaves = new SaveGameList();
    m_pSaves->Scan();
    // Needs both the new list control and the scanned saves. ShowAutoLoad comes after it because
    // FillList is what finds the automatic save.
    FillList();
    ShowAutoLoad();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("STRUCTGARAGE");
}

void MenuLoadGame::Close()
{
    TMenu::Close();
    delete m_pList;
    m_pList = nullptr;
    delete m_pDescription;
    m_pDescription = nullptr;
    delete m_pSaves;
    m_pSaves = nullptr;
    m_pSelected = nullptr;
    m_pAutoSave = nullptr;
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

// Chooses each save as it is added, so the last one stays chosen. With no save to list it leaves
// m_pSelected and the description alone, which is why callers that removed a save reset them
// first.
void MenuLoadGame::FillList()
{
    if (m_pList == nullptr || m_pSaves == nullptr)
        return;
    m_pList->Clear();
    m_pAutoSave = nullptr;
    for (SaveGame* save = m_pSaves->GetNext(true); save != nullptr; save = m_pSaves->GetNext(false))
    {
        if (IsAutoSave(save))
        {
            m_pAutoSave = save;
            continue;
        }
        char entry[MENULOADGAME_ENTRY_SIZE];
        FormatEntry(save->m_Name.GetText(), int64_t(save->m_uTimeStamp), entry, sizeof entry);
        MenuListItem* item = m_pList->AddItem(entry, OnSaveChosen, this, reinterpret_cast<intptr_t>(save));
        m_pList->Select(item->GetIndex());
        // Called directly so that m_pSelected and the description follow the highlighted line.
        OnSaveChosen(this, reinterpret_cast<intptr_t>(save), item, MENU_EVENT_CLICK);
    }
}

void MenuLoadGame::ShowAutoLoad()
{
    if (m_pAutoSave != nullptr)
        m_pAutoLoad->ClearFlags(MENUNODE_HIDDEN);
    else
        m_pAutoLoad->SetFlags(MENUNODE_HIDDEN);
}

// Compares addresses and never reads through save, so a pointer to a save already gone may be
// asked about. It goes through m_Saves itself and not GetNext, because FillList reaches it in the
// middle of a GetNext walk.
bool MenuLoadGame::Holds(const SaveGame* save) const
{
    if (m_pSaves == nullptr || save == nullptr)
        return false;
    for (void* p : m_pSaves->m_Saves)
        if (p == save)
            return true;
    return false;
}

// A true answer also means that m_pManager is set, so the handlers and Load use it without a
// check. Close sets m_pSaves to null, which is how a screen closed under the dialog is recognised.
bool MenuLoadGame::Confirmed()
{
    if (m_pManager == nullptr)
        return false;
    const int32_t answer =
        m_pManager->ShowModalDialog(MiscText("STR_AreYouSure").GetText(), MENUDIALOG_YES | MENUDIALOG_NO);
    // The dialog runs the game's tick, which may have closed the screen under it.
    return answer == MENUDIALOG_YES && m_pSaves != nullptr;
}

// save may be the chosen one or the automatic one. After the call to m_pSaves->Load it must not be
// read again, since a refused load can have deleted it.
void MenuLoadGame::Load(SaveGame* save)
{
    const bool inGame = kzGame::s_iGameState == GAMESTATE_INGAME_UI;
    const int32_t countBefore = m_pSaves->Count();
    // Copied: a load that finds the file changed or gone deletes the save.
    const TString name = save->m_Name;
    if (m_pSaves->Load(name.GetText(), save->m_uTimeStamp))
    {
        if (inGame)
            MenuStart::OnAbort(m_pManager, 0, nullptr, MENU_EVENT_CLICK);
        else
            m_pManager->OpenScreen(MENUSCREEN_RACE_SELECT);
        return;
    }
    m_pManager->ShowMessage(MiscText("STR_LoadFailed").GetText(), true);
    // A smaller count is the only sign that the refused save was dropped; if the count is
    // unchanged, the list and the selection stay as they are.
    if (m_pSaves->Count() != countBefore)
    {
        // The refused save left the saved-game list; no line or button may keep it.
        m_pSelected = nullptr;
        m_pDescription->SetText(" ", false);
        FillList();
        // The dropped save may have been the automatic one, in which case the button has to go.
        ShowAutoLoad();
    }
}

void MenuLoadGame::OnLoad(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuLoadGame*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || !screen->Confirmed())
        return;
    // Read only after the dialog, during which the selection may have changed.
    if (screen->m_pSelected == nullptr)
    {
        screen->m_pManager->ShowMessage(MiscText("STR_NothingSelected").GetText(), true);
        return;
    }
    screen->Load(screen->m_pSelected);
}

void MenuLoadGame::OnAutoLoad(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuLoadGame*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || !screen->Confirmed())
        return;
    if (screen->m_pAutoSave != nullptr)
        screen->Load(screen->m_pAutoSave);
}

void MenuLoadGame::OnDelete(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuLoadGame*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || !screen->Confirmed())
        return;
    if (screen->m_pSelected == nullptr)
    {
        screen->m_pManager->ShowMessage(MiscText("STR_NothingSelected").GetText(), true);
        return;
    }
    // Until FillList rebuilds the lines, one of them still carries the deleted save's address. If
    // other saves remain, FillList chooses the last of them and fills the description again.
    screen->m_pSaves->Delete(screen->m_pSelected);
    screen->m_pDescription->SetText(" ", false);
    screen->m_pSelected = nullptr;
    screen->FillList();
    screen->m_pManager->ShowMessage(MiscText("STR_Deleted").GetText(), false);
}

// Runs both for a click on a line and from FillList, which passes a click event itself. A rejected
// save leaves the earlier selection in place.
void MenuLoadGame::OnSaveChosen(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* screen = static_cast<MenuLoadGame*>(owner);
    auto* save = reinterpret_cast<SaveGame*>(user);
    // Only a save the list still holds is taken.
    if (event != MENU_EVENT_CLICK || screen == nullptr || !screen->Holds(save))
        return;
    screen->m_pSelected = save;
    if (screen->m_pDescription != nullptr)
        screen->m_pDescription->SetText(save->m_Description.GetText(), false);
}

MenuPage* MenuLoadGame_Make(MenuManager* manager)
{
    return new MenuLoadGame(manager);
}
