#pragma once
// Screen type 24, reached from the main menu's Single Player: opening it starts a new career. The
// player's car turns in 3D beside the difficulty dial and the driver's name; Start loads the race the
// progress table has as current, Change Name asks for the name in the manager's popup, Main Menu
// goes back.
#include <cstdint>

#include "frontend/menu/MenuPage.h"

class GarageDisplayCar;
class MenuCamera;
class MenuCameraEnd;
class MenuDifficultySelector;
class MenuManager;
class MenuTextBox;
struct TTextureRecord;

// What the name boxes refuse: the options file writes NET_PLAYER_NAME between double quotes and could
// not read a quote inside it back.
constexpr const char* MENUNEWGAME_REFUSED_NAME_CHARS = "\"";

class MenuNewGame : public TMenu
{
public:
    explicit MenuNewGame(MenuManager* manager);
    // The name box is not owned: it goes first, then the owned widgets.
    ~MenuNewGame() override;

    void Open() override;
    void Close() override;

    // Owner the screen.
    static void OnStart(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // Owner the manager, user the screen.
    static void OnChangeName(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // The name box's enter callback; user is the screen.
    static void OnNameEdited(intptr_t user);
    // The popup text box's enter callback while this screen uses it; user is the screen.
    static void OnNamePopupDone(intptr_t user);

    // Points the game core at the progress table's current race: the race, track and car indices, the
    // local player's car record and the CAR, TRACK and RACE options (not written to the file). False
    // when there is no progress table or database; a garage car the database lacks is replaced by the
    // default car, with a log line. The race-select hub starts its races the same way.
    static bool ChooseCurrentRace(const MenuManager* manager);

    MenuDifficultySelector* GetDifficultySelector() const { return m_pDifficulty; }
    GarageDisplayCar* GetDisplayCar() const { return m_pCar; }
    MenuCamera* GetCamera() const { return m_pCamera; }
    MenuCameraEnd* GetCameraEnd() const { return m_pCameraEnd; }
    TTextureRecord* GetEnvironmentTexture() const { return m_pEnvTexture; }
    MenuTextBox* GetNameBox() const { return m_pNameBox; }

private:
    // The camera, the car, the end node and the environment texture, as Close takes them.
    void DestroyScene();

    MenuManager* m_pManager;
    MenuDifficultySelector* m_pDifficulty = nullptr;
    GarageDisplayCar* m_pCar = nullptr;
    MenuCamera* m_pCamera = nullptr;
    MenuCameraEnd* m_pCameraEnd = nullptr;
    TTextureRecord* m_pEnvTexture = nullptr;
    MenuTextBox* m_pNameBox = nullptr;
};

// The factory's maker of screen type 24.
MenuPage* MenuNewGame_Make(MenuManager* manager);
