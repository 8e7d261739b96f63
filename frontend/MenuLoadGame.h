#pragma once
// Screen type 13: the saved games of the save folder in a list, the chosen one's description, and
// Load, AutoLoad (the automatic save, which is never listed) and Delete, each asked about first. A
// load goes on to the hub, leaving a running level first when it was made from the in-game menu.
#include <cstddef>
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuButton;
class MenuManager;
class MenuScrollList;
class MenuTextBox;
class SaveGame;
class SaveGameList;

// A list line, terminator included: the name's first line, cut where the stamp would not fit.
constexpr size_t MENULOADGAME_ENTRY_SIZE = 128;
// The name and its spaces fill at least this many characters before the stamp.
constexpr int32_t MENULOADGAME_NAME_WIDTH = 20;
// "Www Mmm dd hh:mm:ss yyyy".
constexpr size_t MENULOADGAME_STAMP_LENGTH = 24;
constexpr int32_t MENULOADGAME_DESCRIPTION_CAPACITY = 40;

class MenuLoadGame : public TMenu
{
public:
    explicit MenuLoadGame(MenuManager* manager);
    ~MenuLoadGame() override;

    void Open() override;
    void Close() override;

    // Rebuilds the list from the saved-game list; the last save listed ends up chosen.
    void FillList();

    // Owner: the screen; act on MENU_EVENT_CLICK.
    static void OnLoad(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnAutoLoad(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnDelete(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // user: the save.
    static void OnSaveChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    // The list line of a save with that name and stamp, in out (size characters, terminator included).
    static void FormatEntry(const char* name, int64_t stamp, char* out, size_t size);
    // The stamp as local time, "Thu Jan  1 00:00:00 1970"; "????" when it has no local time.
    static void FormatStamp(int64_t stamp, char* out, size_t size);

    SaveGameList* GetSaves() const { return m_pSaves; }
    MenuScrollList* GetSaveList() const { return m_pList; }
    MenuTextBox* GetDescriptionBox() const { return m_pDescription; }
    MenuButton* GetAutoLoadButton() const { return m_pAutoLoad; }
    SaveGame* GetSelected() const { return m_pSelected; }
    SaveGame* GetAutoSave() const { return m_pAutoSave; }

private:
    // After the question: false when the player did not answer Yes or the screen closed meanwhile.
    bool Confirmed();
    void Load(SaveGame* save);
    void ShowAutoLoad();
    bool Holds(const SaveGame* save) const;

    MenuManager* m_pManager;
    SaveGameList* m_pSaves = nullptr;
    MenuScrollList* m_pList = nullptr;
    MenuTextBox* m_pDescription = nullptr;
    MenuButton* m_pAutoLoad = nullptr;
    SaveGame* m_pSelected = nullptr;
    SaveGame* m_pAutoSave = nullptr;
};

// The factory's maker of screen type 13.
MenuPage* MenuLoadGame_Make(MenuManager* manager);
