#pragma once
// Screen type 9: the host's choice of network game type and of a race suited to it. Both are stored
// in the game options at once and handed to the network manager for the next game; opening the
// screen changes no option. OK goes back to the create-server screen.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class MenuManager;
class MenuButton;
class MenuList;
class MenuPicture;
class MenuScrollList;
class RaceInfo;

// The race TYPE bits that make a race fit for the modes without laps and for the race modes.
constexpr int32_t NETRACE_TYPE_ARENA = 64;
constexpr int32_t NETRACE_TYPE_RACE = 16;
// The one race name British Bulldogs is played on (case ignored).
constexpr const char* NETRACE_BULLDOGS_NAME = "bulldogs";

// Whether the race is offered for the game type; no race is for a type outside 0-5.
bool NetRaceSelect_RaceFitsType(const RaceInfo& race, int32_t gameType);

class MenuNetRaceSelect : public TMenu
{
public:
    explicit MenuNetRaceSelect(MenuManager* manager);
    ~MenuNetRaceSelect() override;

    void Open() override;
    void Close() override;
    void Update(float) override {}
    void Draw() override {}

    // The six game types; the chosen type is NET_SELECTED_TYPE.
    void FillGameTypes();
    // The races of the chosen type; NET_SELECTED_RACE when listed, else the first listed (0 for none).
    void FillRaces();

    // Event 4 of a game-type line (user: the type) and of a race line (user: its place in the
    // database's race list).
    static void OnGameTypeChosen(void* owner, intptr_t type, MenuControl* sender, int32_t event);
    static void OnNetRaceChosen(void* owner, intptr_t race, MenuControl* sender, int32_t event);

    MenuList* GetTypeList() const { return m_pTypeList; }
    MenuScrollList* GetRaceList() const { return m_pRaceList; }
    MenuPicture* GetBackground() const { return m_pBackground; }
    MenuButton* GetOkButton() const { return m_pOk; }
    int32_t GetChosenType() const { return m_iChosenType; }
    int32_t GetChosenRace() const { return m_iChosenRace; }

private:
    // The game core, the network manager and NET_PLAYER_RACE take the choice; the options are saved.
    void HandOver();
    void ShowRaceBackground();

    MenuManager* m_pManager;
    MenuList* m_pTypeList = nullptr;
    MenuScrollList* m_pRaceList = nullptr;
    MenuPicture* m_pBackground = nullptr;
    MenuButton* m_pOk = nullptr;
    int32_t m_iChosenType = 0;
    int32_t m_iChosenRace = 0;
};

// The factory's maker of screen type 9.
MenuPage* MenuNetRaceSelect_Make(MenuManager* manager);
