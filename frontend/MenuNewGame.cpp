/*
 * Runs the screen that starts a new career and points the game core at the race to load. The
 * constructor makes the widgets that last as long as the screen; Open builds the 3D nodes and the
 * environment texture, and Close takes them down through DestroyScene. Open resets the race
 * progress and the career before it looks up the garage car to show. Start runs ChooseCurrentRace,
 * which turns the progress table's position into list indices, the player's car record and
 * options, before it asks for the loading screen. The name box and the manager's popup both write
 * the driver's name to the local player.
 */
#include "frontend/MenuNewGame.h"

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/MenuGarage.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDifficultySelector.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "platform/sys/SysText.h"

namespace
{
using screens::MiscText;
using garage::LocalPlayer;
using screens::Options;
constexpr float BUTTON_X = 100.0f;
constexpr float BUTTON_WIDTH = 200.0f;
constexpr float BUTTON_HEIGHT = 32.0f;
constexpr int32_t BUTTON_FONT = 4;
constexpr float START_Y = 173.0f;
constexpr float CHANGE_NAME_Y = 213.0f;
constexpr float MAIN_MENU_Y = 133.0f;
constexpr float DIFFICULTY_X = 320.0f;
constexpr float DIFFICULTY_Y = 100.0f;
constexpr float NAME_X = 100.0f;
constexpr float NAME_Y = 340.0f;
constexpr float NAME_WIDTH = 192.0f;
constexpr float NAME_HEIGHT = 32.0f;
constexpr int32_t NAME_CAPACITY = 15;
constexpr uint32_t NAME_OPTIONS = MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP;
// In the camera's space, tipped toward the viewer.
constexpr Vec3 CAR_POSITION{4.0f, 2.0f, 0.0f};
constexpr float CAR_TILT = 0.2f;
constexpr const char* ENVIRONMENT_TEXTURE = "enviro1";

// Counts from 0 along the list, so a negative index or one past the end matches no item and gives
// null. The cast is unchecked: T must be the type the list really holds.
template <class T>
T* ItemAt(const TPtrList& list, int32_t index)
{
    int32_t i = 0;
    for (void* item : list)
        if (i++ == index)
            return static_cast<T*>(item);
    return nullptr;
}

// The list length when the item is not in it.
int32_t PositionOf(const TPtrList& list, const void* item)
{
    int32_t i = 0;
    for (void* p : list)
    {
        if (p == item)
            return i;
        ++i;
    }
    // With 12 entries and no match this gives 12, one past the last valid index 11, so ItemAt
    // would answer null for it.
    return i;
}

using garage::CarSearch;

// The database's record of the player's current garage car. A garage the database does not know
// (a damaged garage file, a car taken out of the list) would leave the race without a car: the
// default car stands in, with a log line.
CarInfo* CurrentGarageCar(PlayerInfo* player)
{
    if (g_pBleakDB == nullptr)
        return nullptr;
    // Without a player the name stays null, the lookup is skipped and the default car is used.
    const char* name = player != nullptr ? player->GetCurrentGarageCarName() : nullptr;
    if (CarInfo* car = name != nullptr ? g_pBleakDB->FindCar(name, false) : nullptr)
        return car;
    CarInfo* fallback = g_pBleakDB->m_pDefaultCar;
    // Both arguments fall back to an empty string because %s must not be given a null pointer.
    dbg_Printf("frontend: garage car \"%s\" is not in the car list; using the default car \"%s\"\n",
               name != nullptr ? name : "", fallback != nullptr ? fallback->m_Name.c_str() : "");
    return fallback;
}
}  // namespace

MenuNewGame::MenuNewGame(MenuManager* manager) : m_pManager(manager)
{
    AddOwned(new MenuPicture("generic"));

    m_pDifficulty = new MenuDifficultySelector();
    m_pDifficulty->SetPosition(DIFFICULTY_X * GetScreenScaleX(), DIFFICULTY_Y * GetScreenScaleY(), 1.0f);
    AddOwned(m_pDifficulty);

    // Change Name differs from the other rows: its owner is the manager, which has the popup, and
    // the screen travels as the user value so that OnChangeName can pass it on to the popup's
    // callback.
    const struct
    {
        const char* key;
        float y;
        MenuCallback fn;
        void* owner;
        intptr_t user;
    } buttons[] = {
        {"STR_Start", START_Y, OnStart, this, 0},
        {"STR_ChangeName", CHANGE_NAME_Y, OnChangeName, manager, reinterpret_cast<intptr_t>(this)},
        {"STR_MainMenu", MAIN_MENU_Y, MenuManager::RequestBackCallback, manager, 0},
    };
    for (const auto& b : buttons)
    {
        auto* button = new MenuButton(BUTTON_X * GetScreenScaleX(), b.y * GetScreenScaleY(), BUTTON_WIDTH,
                                      BUTTON_HEIGHT, MiscText(b.key).GetText(), MenuManager::GetMenuFont(BUTTON_FONT),
                                      nullptr, 0);
        button->SetCallback(b.fn, b.owner, b.user);
        AddOwned(button);
    }

    // Position and size go in as plain menu units here, while the buttons and the dial above have
    // their positions multiplied by the screen scale first.
    m_pNameBox = new MenuTextBox(NAME_X, NAME_Y, NAME_WIDTH, NAME_HEIGHT, NAME_CAPACITY, 0, NAME_OPTIONS);
    m_pNameBox->SetRefusedChars(MENUNEWGAME_REFUSED_NAME_CHARS);
    AddChild(m_pNameBox);
}

MenuNewGame::~MenuNewGame()
{
    // Destroyed while open: the 3D nodes and the texture go as Close would take them.
    DestroyScene();
    delete m_pNameBox;
}

void MenuNewGame::DestroyScene()
{
    // Children go before their parents: the end node hangs on the car, or on the camera when there
    // is no car, and the car hangs on the camera. Clearing the pointers afterwards makes a second
    // call harmless, as when the destructor follows Close.
    delete m_pCameraEnd;
    delete m_pCar;
    delete m_pCamera;
    m_pCameraEnd = nullptr;
    m_pCar = nullptr;
    m_pCamera = nullptr;
    if (m_pEnvTexture != nullptr && g_pRender != nullptr)
    {
        // The renderer lets go of the texture before it is released, so it is not left using a
        // released record.
        g_pRender->SetEnvironmentTexture(nullptr);
        g_pRender->ReleaseTexture(m_pEnvTexture);
    }
    m_pEnvTexture = nullptr;
}

void MenuNewGame::Open()
{
    PlayerInfo* player = LocalPlayer(m_pManager);
    if (g_pRaceProgress != nullptr)
        g_pRaceProgress->Reset();
    if (player != nullptr)
        player->NewCareer();

    if (m_pManager != nullptr)
    {
        m_pManager->ShowScreen(this, MiscText("STR_NewGame").GetText(), false);
    }

    // Takes down what an earlier Open left, so opening twice without a Close between does not leak
    // the first set of nodes.
    DestroyScene();
    m_pCamera = new MenuCamera();
    // The car Start would race, so that a garage car the database lacks never reaches the loader.
    const CarInfo* car = CurrentGarageCar(player);
    if (car != nullptr && !car->m_Descriptor.IsEmpty())
    {
        // Lives to the end of this block, so it covers the whole construction of the display car.
        const CarSearch search;
        m_pCar = new GarageDisplayCar(car->m_Descriptor.c_str());
    }
    // Made even when there is no car to show; it then hangs directly on the camera below.
    m_pCameraEnd = new MenuCameraEnd();
    if (g_pRender != nullptr)
    {
        m_pEnvTexture = g_pRender->LoadTexture(ENVIRONMENT_TEXTURE);
        g_pRender->SetEnvironmentTexture(m_pEnvTexture);
    }

    AddChild(m_pCamera);
    if (m_pCar != nullptr)
    {
        // The order of nesting is camera, car, end node. The position and tilt set on the car are
        // therefore relative to the camera.
        m_pCamera->AddChild(m_pCar);
        m_pCar->AddChild(m_pCameraEnd);
        m_pCar->SetPosition(CAR_POSITION);
        m_pCar->RotateX(CAR_TILT);
    }
    else
    {
        m_pCamera->AddChild(m_pCameraEnd);
    }

    m_pNameBox->SetText(player != nullptr ? player->m_DriverName.c_str() : nullptr);
    m_pNameBox->SetEnterCallback(OnNameEdited, reinterpret_cast<intptr_t>(this));

    if (m_pManager != nullptr)
        m_pManager->SetMusic("STRUCTSTART");
}

void MenuNewGame::Close()
{
    TMenu::Close();
    DestroyScene();
    if (m_pManager != nullptr)
    {
        // The popup belongs to the manager, and its callback may still hold this screen's address
        // from OnChangeName. Clearing it keeps a later Enter from reaching a closed screen, and
        // dropping the refused characters leaves the box unrestricted for its next user.
        if (MenuInputPopup* popup = m_pManager->GetInputPopup())
        {
            popup->SetEnterCallback(nullptr);
            popup->GetTextBox()->SetRefusedChars(nullptr);
        }
        m_pManager->SetMusic("none");
    }
}

void MenuNewGame::OnNameEdited(intptr_t user)
{
    auto* screen = reinterpret_cast<MenuNewGame*>(user);
    if (screen == nullptr)
        return;
    if (PlayerInfo* player = LocalPlayer(screen->m_pManager))
        player->m_DriverName = screen->m_pNameBox->GetText();
}

void MenuNewGame::OnChangeName(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* manager = static_cast<MenuManager*>(owner);
    if (event != MENU_EVENT_CLICK || manager == nullptr)
        return;
    // A popup already on show is left alone; going on would replace its callback and its text
    // while the player is typing.
    if (MenuInputPopup* busy = manager->GetInputPopup(); busy != nullptr && !busy->IsHidden())
        return;
    manager->ShowInputPopup();
    MenuInputPopup* popup = manager->GetInputPopup();
    if (popup == nullptr)
        return;
    // The user value is the screen that the constructor put in the button table, handed through
    // unchanged.
    popup->SetEnterCallback(OnNamePopupDone, user);
    popup->GetTextBox()->SetRefusedChars(MENUNEWGAME_REFUSED_NAME_CHARS);
    const PlayerInfo* player = LocalPlayer(manager);
    popup->GetTextBox()->SetText(player != nullptr ? player->m_DriverName.c_str() : nullptr);
}

void MenuNewGame::OnNamePopupDone(intptr_t user)
{
    auto* screen = reinterpret_cast<MenuNewGame*>(user);
    if (screen == nullptr || screen->m_pManager == nullptr)
        return;
    MenuInputPopup* popup = screen->m_pManager->GetInputPopup();
    if (popup == nullptr)
        return;
    if (PlayerInfo* player = LocalPlayer(screen->m_pManager))
    {
        // The popup's text is copied before Dismiss is called below. The player's record, the net
        // name option and the name box then all hold the same name; the option changes in memory
        // only, as nothing is saved here.
        player->m_DriverName = popup->GetText();
        if (GameOptions* options = Options())
            options->m_NetPlayerName = player->m_DriverName;
        screen->m_pNameBox->SetText(player->m_DriverName.c_str());
    }
    popup->Dismiss();
}

bool MenuNewGame::ChooseCurrentRace(const MenuManager* manager)
{
    RaceProgress* progress = g_pRaceProgress;
    BleakDB* db = g_pBleakDB;
    if (progress == nullptr || db == nullptr)
        return false;

    // The progress table counts by group and by place within the group; GetRaceIndex turns that
    // pair into one index into the database's race list.
    kzGame::s_iRaceIndex = progress->GetRaceIndex(progress->GetCurrentGroupIndex(), progress->GetCurrentRaceIndex());
    const RaceInfo* race = ItemAt<RaceInfo>(db->m_Races, kzGame::s_iRaceIndex);

    // A race names its track by the track's id (the name of its file), as the level load looks it
    // up; the display name is taken as well.
    const TrackInfo* track = nullptr;
    // The first track that matches by either id or display name wins, so an earlier track matched
    // by its display name beats a later one matched by id. Without a race nothing matches and the
    // track stays null.
    for (void* p : db->m_Tracks)
    {
        const auto* t = static_cast<const TrackInfo*>(p);
        if (race != nullptr && (sys_CompareNoCase(t->m_Id.c_str(), race->m_Track.c_str()) == 0 ||
                                sys_CompareNoCase(t->m_Name.c_str(), race->m_Track.c_str()) == 0))
        {
            track = t;
            break;
        }
    }
    kzGame::s_iTrackIndex = PositionOf(db->m_Tracks, track);

    PlayerInfo* player = LocalPlayer(manager);
    CarInfo* car = CurrentGarageCar(player);
    if (player != nullptr)
    {
        // The record is replaced even by null, while the car name below keeps its old value when
        // no car was found.
        player->m_pCarInfo = car;
        if (car != nullptr)
            player->m_CarName = car->m_Name;
    }
    kzGame::s_iCarIndex = PositionOf(db->m_Cars, car);

    // Each option is written only when its record was found, so a failed lookup leaves the former
    // choice in place. The track is stored by display name, although the race may have named it by
    // id.
    if (GameOptions* options = db->m_pOptions)
    {
        if (car != nullptr)
            options->m_Car = car->m_Name;
        if (track != nullptr)
            options->m_Track = track->m_Name;
        if (race != nullptr)
            options->m_Race = race->m_Name;
    }
    return true;
}

void MenuNewGame::OnStart(void* owner, intptr_t, MenuControl*, int32_t event)
{
    // ChooseCurrentRace is tested last, so other events and a null owner return before it can
    // change the indices or options.
    auto* screen = static_cast<MenuNewGame*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || !ChooseCurrentRace(screen->m_pManager))
        return;
    g_GameDataSettings.bFreePlay = false;
    // The progress table needs no null test here, since ChooseCurrentRace returns true only when
    // it exists. The attempt is counted before loading, whether or not the race is finished.
    g_pRaceProgress->GetCurrentRaceStats()->iAttempts += 1;
    if (screen->m_pManager != nullptr)
        screen->m_pManager->ShowLoadingScreen();
}

MenuPage* MenuNewGame_Make(MenuManager* manager)
{
    return new MenuNewGame(manager);
}
