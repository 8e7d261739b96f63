#pragma once
// Screen type 10: the single-player hub. The player picks a race of the career's current group, or
// any unlocked race while free driving, looks at the chosen car turning on its stand, and goes on to
// the garage, the statistics, load and save or the free-race options; Start launches the level.
// While a network game is active the same screen chooses the network game's track instead.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class GarageDisplayCar;
class MenuButton;
class MenuCamera;
class MenuCameraEnd;
class MenuLabel;
class MenuList;
class MenuManager;
class MenuPanel;
class MenuPicture;
class MenuTextBox;
class RaceInfo;
class RaceProgress;
struct TTextureRecord;

// The capacity of the race-information box.
constexpr int32_t RACESELECT_INFO_CAPACITY = 2048;
class TMenuRaceSelect : public TMenu
{
public:
    explicit TMenuRaceSelect(MenuManager* manager);
    ~TMenuRaceSelect() override;

    void Update(float dt) override;
    void Draw() override;
    void Open() override;
    void Close() override;

    // Refills the race list for the current group and shows the current race.
    void SetMapInfo();
    // The box shows the race's name and description, or that none is chosen (race null).
    void ShowRaceInfo(const RaceInfo* race);
    // Save, Load and Options, and the back action, for the mode the progress table is in now.
    void UpdateButtons();

    // Owner the screen; each acts on MENU_EVENT_CLICK only.
    static void OnStart(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnNextGroup(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnPreviousGroup(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // user: the race's index in the current group.
    static void OnRaceChosen(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void OnSave(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    // The level launches: the chosen race, its track and the garage car become the game core's.
    void StartCareerRace();
    // Free driving; in a network game only the network race is chosen and the screen goes back.
    void StartFreeRace();

    MenuPicture* GetBackground() const { return m_pBackground; }
    MenuPanel* GetGroupBar() const { return m_pGroupBar; }
    MenuLabel* GetGroupName() const { return m_pGroupName; }
    MenuTextBox* GetInfoBox() const { return m_pInfoBox; }
    MenuList* GetRaceList() const { return m_pRaceList; }
    MenuButton* GetSaveButton() const { return m_pSaveButton; }
    MenuButton* GetLoadButton() const { return m_pLoadButton; }
    MenuButton* GetOptionsButton() const { return m_pOptionsButton; }
    MenuCamera* GetCamera() const { return m_pCamera; }
    MenuCameraEnd* GetCameraEnd() const { return m_pCameraEnd; }
    GarageDisplayCar* GetDisplayCar() const { return m_pDisplayCar; }
    TTextureRecord* GetEnvironmentTexture() const { return m_pEnvironment; }
    const RaceInfo* GetShownRace() const { return m_pRaceInfo; }

private:
    // The race, track and car of the next level load, from the current race and garage car; false
    // when the progress table names no race.
    bool ChooseRace();
    void BuildCarDisplay();
    void DeleteCarDisplay();
    bool FreeDriving() const;

    MenuManager* m_pManager;
    RaceProgress* m_pProgress;
    MenuPicture* m_pBackground = nullptr;
    MenuPanel* m_pGroupBar = nullptr;
    MenuLabel* m_pGroupName = nullptr;
    MenuTextBox* m_pInfoBox = nullptr;
    MenuList* m_pRaceList = nullptr;
    MenuButton* m_pSaveButton = nullptr;
    MenuButton* m_pLoadButton = nullptr;
    MenuButton* m_pOptionsButton = nullptr;
    MenuCamera* m_pCamera = nullptr;
    MenuCameraEnd* m_pCameraEnd = nullptr;
    GarageDisplayCar* m_pDisplayCar = nullptr;
    TTextureRecord* m_pEnvironment = nullptr;
    const RaceInfo* m_pRaceInfo = nullptr;
};

// Loads the group's picture into the background: the table's picture for the group (case ignored),
// else the UI_BACKGROUND of the database's first race of that WORLD, else "generic".
void SetGroupBackground(MenuPicture* picture, const char* groupName);

// The factory's maker of screen type 10.
MenuPage* TMenuRaceSelect_Make(MenuManager* manager);
