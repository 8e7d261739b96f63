/*
 * Runs the race selection screen for career, free driving and network play. The constructor builds
 * the fixed widgets; Open prepares the garage and progress, creates the race list and the car
 * display, and Close takes those two down again. The selection itself lives in the shared
 * RaceProgress: the arrows and list lines change it there, then SetMapInfo or ShowRaceInfo bring
 * the screen into line. ShowRaceInfo also records the shown race, and Start does nothing while
 * that is null. SetMapInfo needs the list, so Open creates the list first.
 */
#include "frontend/TMenuRaceSelect.h"

#include <cstring>
#include <string>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/MenuNewGame.h"
#include "frontend/ScreenSupport.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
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
#include "library/foundation/FileRoutines.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "library/render/TRender.h"
#include "platform/input/Input.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysText.h"

namespace
{
using screens::MiscText;
using screens::Options;
// Index of the key's byte in the keyboard state array. LeftShiftHeld therefore needs a state of at
// least 43 bytes before it may read it.
constexpr int32_t KEY_LEFT_SHIFT = 42;
constexpr int32_t BUTTON_FONT = 4;
constexpr int32_t LABEL_FONT = 0;
constexpr uint32_t INFO_BOX_OPTIONS = 12;
constexpr const char* GENERIC_PICTURE = "generic";
constexpr const char* ENVIRONMENT_TEXTURE = "enviro1";

// One row ties a race group's name to the picture name that SetGroupBackground hands to Load.
struct GroupPicture
{
    const char* group;
    const char* picture;
};

// Rows are tried from the top and the first match ends the search, so a group named here does not
// reach the race database at all.
const GroupPicture kGroupPictures[] = {
    {"hirise", "highrise"},     {"bulldogs", "british"},
    {"police state", "Police"}, {"carpark", "carpark"},
    {"bridge", "bridge"},       {"dirttrack", "dirttrack"},
    {"docks", "docks"},         {"gyrobox", "gyro"},
    {"hollowood", "holowood"},  {"hirise_multiplayer", "hirisemulti"},
    {"military", "military"},   {"refinery", "refinery"},
    {"Necropolis", "necro"},    {"stuntpark", "stuntpark"},
    {"slums", "slums"},         {"warehouse", "warehouses"},
    {"back of beyond", "bob"},  {"bombmulti", "bombmulti"},
    {"Arena", "Arena"},
};

// X and Y turn the screen's layout units into real screen positions, each with its own axis scale.
float X(float units)
{
    return units * GetScreenScaleX();
}

float Y(float units)
{
    return units * GetScreenScaleY();
}

// The keyboard's state now, not a queued press: the player holds the key while clicking.
bool LeftShiftHeld()
{
    // Without a menu input, a keyboard or a long enough state the key counts as not held, which
    // makes OnSave take its stricter path.
    if (pMenuInput == nullptr)
        return false;
    TInputDevice* keyboard = pMenuInput->FindDevice(INP_GUID_SYS_KEYBOARD);
    if (keyboard == nullptr || keyboard->GetState() == nullptr || keyboard->GetStateSize() <= uint32_t(KEY_LEFT_SHIFT))
        return false;
    // The high bit of a key's byte marks it as down; the other bits are masked off.
    return (keyboard->GetState()[KEY_LEFT_SHIFT] & 0x80) != 0;
}

// Callers pass plain layout units: the position is scaled here, while the width and the fixed
// height of 32 are handed over as they are. The screen takes ownership, so a returned pointer is
// for later use such as hiding, not for deleting.
MenuButton* MakeButton(TMenu* screen, float x, float y, float width, const char* key, uint8_t style, MenuCallback fn,
                       void* owner, intptr_t user)
{
    auto* button = new MenuButton(X(x), Y(y), width, 32.0f, MiscText(key).GetText(),
                                  MenuManager::GetMenuFont(BUTTON_FONT), nullptr, style);
    button->SetCallback(fn, owner, user);
    screen->AddOwned(button);
    return button;
}

// The screen is passed as the callback's owner, which is how the static group handlers find their
// object again. One set of textures serves both directions, the second arrow being the same
// picture turned upside down.
MenuImageButton* MakeArrow(TMenu* screen, float y, MenuCallback fn, bool flipped)
{
    auto* arrow = new MenuImageButton(X(328.0f), Y(y), 32.0f, 16.0f, nullptr);
    arrow->SetTextures("arrow_off", "arrow_on", "arrow_over");
    if (flipped)
        arrow->GetQuad().FlipVertical();
    arrow->SetCallback(fn, screen, 0);
    screen->AddOwned(arrow);
    return arrow;
}

// The selected race of the current group, or null when the table's indices name none.
const RaceInfo* CurrentRace(RaceProgress* progress)
{
    // Null can also come from the table entry itself, whose pRace may be empty, so callers have to
    // test the answer even when both indices are in range. The race index is a position in the
    // group's table, not a line of the list on the screen.
    if (progress == nullptr)
        return nullptr;
    const RaceGroup* group = progress->GetGroup(progress->GetCurrentGroupIndex());
    const int32_t r = progress->GetCurrentRaceIndex();
    if (group == nullptr || r < 0 || r >= int32_t(group->uRaceCount))
        return nullptr;
    return group->Races[r].pRace;
}
}  // namespace

// Picks the picture in three steps: the fixed table, then the first database race whose world has
// the group's name, then the generic picture. Names are compared without regard to case, so
// "HIRISE" finds "highrise".
void SetGroupBackground(MenuPicture* picture, const char* groupName)
{
    if (picture == nullptr)
        return;
    const char* name = nullptr;
    for (const GroupPicture& row : kGroupPictures)
        if (sys_CompareNoCase(row.group, groupName) == 0)
        {
            name = row.picture;
            break;
        }
    if (name == nullptr && g_pBleakDB != nullptr)
    {
        for (void* p : g_pBleakDB->m_Races)
        {
            const auto* race = static_cast<const RaceInfo*>(p);
            if (race == nullptr || sys_CompareNoCase(race->m_World.c_str(), groupName) != 0)
                continue;
            // The first race of the world decides even when it names no background: the search
            // stops with the generic picture and later races of the same world are not asked.
            name = race->m_UIBackground.IsEmpty() ? GENERIC_PICTURE : race->m_UIBackground.c_str();
            break;
        }
    }
    picture->Load(name != nullptr ? name : GENERIC_PICTURE);
}

// The progress object is taken from the global once, here, so it has to exist before the screen is
// made. With none the screen still works, but shows no race and starts nothing.
TMenuRaceSelect::TMenuRaceSelect(MenuManager* manager) : m_pManager(manager), m_pProgress(g_pRaceProgress)
{
    m_pBackground = new MenuPicture(GENERIC_PICTURE);
    AddOwned(m_pBackground);

    m_pGroupBar = new MenuPanel(228.0f, 32.0f, 2);
    m_pGroupBar->SetPosition(X(100.0f), Y(360.0f), 1.0f);
    AddChild(m_pGroupBar);
    // The text is a placeholder until SetMapInfo puts the group's name in; it stays when there is
    // no progress to read a group from.
    m_pGroupName = new MenuLabel(MiscText("STR_Default_Car").GetText(), MenuManager::GetMenuFont(LABEL_FONT), X(8.0f),
                                 Y(8.0f), 1.0f);
    m_pGroupBar->AddChild(m_pGroupName);

    m_pInfoBox = new MenuTextBox(100.0f, 84.0f, 352.0f, 128.0f, RACESELECT_INFO_CAPACITY, LABEL_FONT, INFO_BOX_OPTIONS);
    AddChild(m_pInfoBox);

    const bool freeDriving = FreeDriving();
    // The destination is chosen from the mode at construction: the start screen in free driving,
    // the quit screen in a career. UpdateButtons gives the back action the same pair of targets on
    // each Open.
    MakeButton(this, 197.0f, 50.0f, 128.0f, "STR_MainMenu", MENUBUTTON_STYLE_JOIN_RIGHT,
               MenuManager::OpenScreenCallback, manager, freeDriving ? MENUSCREEN_START : MENUSCREEN_QUIT_INGAME);
    MakeButton(this, 462.0f, 84.0f, 96.0f, "STR_To_Garage", 0, MenuManager::OpenScreenCallback, manager,
               MENUSCREEN_GARAGE);
    MakeButton(this, 325.0f, 50.0f, 128.0f, "STR_Start", MENUBUTTON_STYLE_JOIN_LEFT, OnStart, this, 0);
    MakeArrow(this, 374.0f, OnPreviousGroup, false);
    MakeArrow(this, 362.0f, OnNextGroup, true);
    m_pSaveButton = MakeButton(this, 462.0f, 174.0f, 96.0f, "STR_Save", 0, OnSave, this, 0);
    // Load and Options occupy the same spot. UpdateButtons hides one whenever it shows the other,
    // so the two must be switched together.
    m_pLoadButton = MakeButton(this, 462.0f, 144.0f, 96.0f, "STR_Load", 0, MenuManager::OpenScreenCallback, manager,
                               MENUSCREEN_LOAD_SAVE);
    m_pOptionsButton = MakeButton(this, 462.0f, 144.0f, 96.0f, "STR_Options", 0, MenuManager::OpenScreenCallback,
                                  manager, MENUSCREEN_FREE_RACE_OPTIONS);
    MakeButton(this, 462.0f, 114.0f, 96.0f, "STR_Info", 0, MenuManager::OpenScreenCallback, manager,
               MENUSCREEN_STATISTICS);

    auto* drawing = new MenuImage(256.0f, 128.0f, "tech_Drawing");
    drawing->SetPosition(X(320.0f), Y(240.0f), 1.0f);
    AddOwned(drawing);
}

// Nodes added with AddOwned are left to the base class; those added with AddChild belong to this
// class and are deleted here by hand. A new AddChild member needs its own delete.
TMenuRaceSelect::~TMenuRaceSelect()
{
    // A screen destroyed while it is up still takes what its Open made.
    DeleteCarDisplay();
    delete m_pRaceList;
    Detach();
    delete m_pGroupName;
    delete m_pGroupBar;
    delete m_pInfoBox;
}

// There is no per-frame work: the contents change in Open, Close and the button callbacks.
void TMenuRaceSelect::Update(float) {}

void TMenuRaceSelect::Draw() {}

// A missing progress object counts as career mode.
bool TMenuRaceSelect::FreeDriving() const
{
    return m_pProgress != nullptr && m_pProgress->IsFreeDriving();
}

// Prepares the data before the widgets: progress and garage first, then the scene, the race list
// and the car display. The display shows the current garage car, so the garage must be settled
// before BuildCarDisplay runs.
void TMenuRaceSelect::Open()
{
    PlayerInfo* player = m_pManager != nullptr ? m_pManager->GetLocalPlayer() : nullptr;
    if (player != nullptr)
        player->ClearCarsForSale();
    if (m_pManager != nullptr)
        if (MenuPointer* pointer = m_pManager->GetPointer())
            pointer->ClearFlags(MENUNODE_HIDDEN);

    const bool freeDriving = FreeDriving();
    // Has to come before SetMapInfo, which reads the current group and race from the same progress
    // object.
    if (!freeDriving && m_pProgress != nullptr)
        m_pProgress->AdvanceToNextRace();

    // The network test comes first, so a network game in free driving gets just a title here: the
    // garage file is neither written nor loaded and LoadUnlocks is not called.
    if (kzGame::s_bNetworkGame != 0)
    {
        if (m_pManager != nullptr)
            m_pManager->ShowTitle(MiscText("STR_CHOOSE_TRACK").GetText(), false);
    }
    else if (freeDriving)
    {
        if (m_pManager != nullptr)
            m_pManager->ShowTitle(MiscText("STR_FreeDriving").GetText(), false);
        if (player != nullptr)
        {
            // The garage file lives in the user folder, where the asset sources never look: ask the
            // file system, or every visit would write the career garage over the one kept there.
            const std::string garage = sys_GetUserDir() + "/" + PlayerInfo::GARAGE_FILE;
            if (!file_Exists(garage.c_str()))
                player->SaveGarageFile();
            // On the first visit this reads back the file just written; on later visits it brings
            // in the garage kept from before.
            player->LoadGarageFile();
        }
        if (m_pProgress != nullptr)
            m_pProgress->LoadUnlocks(true);
    }
    else
    {
        if (m_pManager != nullptr)
            m_pManager->ShowTitle(player != nullptr ? player->m_DriverName.c_str() : "", false);
        // Written before the add-on cars are added below, so cars added during this visit are not
        // yet part of what is saved here.
        if (player != nullptr)
            player->SaveGarageFile();
    }

    if (player != nullptr)
    {
        // The current car is remembered by name and selected again after the add-on cars are in,
        // so adding them cannot leave a different car chosen. With no current car there is nothing
        // to restore.
        const char* current = player->GetCurrentGarageCarName();
        const TString kept = current != nullptr ? current : "";
        player->AddAddonCarsToGarage();
        if (!kept.IsEmpty())
            player->SelectGarageCar(kept.c_str());
    }

    SetPosition(0.0f, 0.0f, 0.0f);
    if (m_pManager != nullptr)
    {
        if (MenuTiledBackground* frame = m_pManager->GetFrameBackground())
            frame->ClearFlags(MENUNODE_HIDDEN);
        if (MenuScene* scene = m_pManager->GetScene())
        {
            // Leaves any earlier parent first, so opening the screen again does not attach it
            // twice.
            Detach();
            scene->AddChildFirst(this);
        }
    }

    // An existing list is kept, so a second Open without a Close between them does not leak one.
    if (m_pRaceList == nullptr)
    {
        m_pRaceList = new MenuList(MenuManager::GetMenuFont(LABEL_FONT), 228.0f, 128.0f);
        // A press on the list between its lines names no race.
        m_pRaceList->SetCallback(OnRaceChosen, this, -1);
        m_pRaceList->SetPosition(X(100.0f), Y(222.0f), 1.0f);
        AddChild(m_pRaceList);
    }
    // Needs the list made just above: without it SetMapInfo would report that no race is chosen.
    SetMapInfo();

    BuildCarDisplay();

    if (m_pManager != nullptr)
        m_pManager->SetMusic("STRUCTSTART");
    UpdateButtons();
}

void TMenuRaceSelect::Close()
{
    // Undoes what Open made. The pointers are cleared as well as the objects deleted, so the next
    // Open builds them afresh and the destructor finds nothing left to delete twice.
    DeleteCarDisplay();
    if (m_pRaceList != nullptr)
    {
        m_pRaceList->Detach();
        delete m_pRaceList;
        m_pRaceList = nullptr;
    }
    if (g_pRender != nullptr)
    {
        // The renderer must let go of the texture before it is released, or it would go on using
        // one that is gone.
        g_pRender->SetEnvironmentTexture(nullptr);
        if (m_pEnvironment != nullptr)
            g_pRender->ReleaseTexture(m_pEnvironment);
    }
    // Cleared even without a renderer, because BuildCarDisplay loads the texture only when this is
    // null.
    m_pEnvironment = nullptr;
    TMenu::Close();
    if (m_pManager != nullptr)
        m_pManager->SetMusic("none");
}

// Loads the reflection environment and builds the model of the current garage car. The environment
// is set even when no car can be shown, and a display that already exists is left alone.
void TMenuRaceSelect::BuildCarDisplay()
{
    if (g_pRender != nullptr && m_pEnvironment == nullptr)
    {
        m_pEnvironment = g_pRender->LoadTexture(ENVIRONMENT_TEXTURE);
        g_pRender->SetEnvironmentTexture(m_pEnvironment);
    }
    PlayerInfo* player = m_pManager != nullptr ? m_pManager->GetLocalPlayer() : nullptr;
    const char* carName = player != nullptr ? player->GetCurrentGarageCarName() : nullptr;
    // Only a car the database knows has a model to show: a garage file may name one that is not
    // installed any more, and building it would end the program.
    if (carName == nullptr || g_pBleakDB == nullptr || g_pBleakDB->FindCar(carName, false) == nullptr ||
        m_pDisplayCar != nullptr)
        return;

    if (g_pAssetMgr != nullptr)
    {
        g_pAssetMgr->PushSearchState();
        g_pAssetMgr->StartSearchingAt("assets\\cars", false);
    }
    // The pushed search state must be popped on both ways out, or later asset searches would keep
    // starting in the car folder. When the constructor throws, m_pDisplayCar is still null, so
    // there is no half-built car to clean up.
    try
    {
        m_pDisplayCar = new GarageDisplayCar(carName);
    }
    catch (...)
    {
        if (g_pAssetMgr != nullptr)
            g_pAssetMgr->PopSearchState();
        throw;
    }
    if (g_pAssetMgr != nullptr)
        g_pAssetMgr->PopSearchState();

    m_pCamera = new MenuCamera();
    m_pCameraEnd = new MenuCameraEnd();
    AddChild(m_pCamera);
    // The three nodes form a chain: the car hangs under the camera and the end node under the car.
    // AddChild leaves ownership here, which is why DeleteCarDisplay deletes each of them
    // separately.
    m_pCamera->AddChild(m_pDisplayCar);
    m_pDisplayCar->AddChild(m_pCameraEnd);
    m_pDisplayCar->SetPosition(4.0f, 2.0f, 0.0f);
    m_pDisplayCar->RotateX(0.2f);
}

// May be called repeatedly, and with nothing built: deleting null does nothing, and each pointer
// is cleared after its delete. Close and the destructor both rely on this.
void TMenuRaceSelect::DeleteCarDisplay()
{
    delete m_pDisplayCar;
    m_pDisplayCar = nullptr;
    delete m_pCamera;
    m_pCamera = nullptr;
    delete m_pCameraEnd;
    m_pCameraEnd = nullptr;
}

// Rebuilds the list, group name, background and info box from the current group, then brings the
// stored race index into the range of what is listed. Call it after every change of group.
void TMenuRaceSelect::SetMapInfo()
{
    if (m_pProgress == nullptr || m_pRaceList == nullptr)
    {
        ShowRaceInfo(nullptr);
        return;
    }
    RaceProgress& progress = *m_pProgress;
    const RaceGroup& group = *progress.GetCurrentGroup();
    const bool freeDriving = progress.IsFreeDriving();

    m_pRaceList->Clear();
    // The name is a fixed-size array, so the length is bounded by the array in case the text fills
    // it without a terminator.
    const std::string groupName(group.Name, strnlen(group.Name, sizeof(group.Name)));
    m_pGroupName->SetText(groupName.c_str());
    // Bounded by the array's capacity as well as the stored count, so a count that is too large
    // cannot read past Races.
    for (uint32_t i = 0; i < group.uRaceCount && i < uint32_t(RaceGroup::MAX_RACES); ++i)
    {
        const RaceStats& stats = group.Races[i];
        // Free driving lists the races marked available; a career lists those whose dependencies
        // are met. The others are left out rather than shown greyed.
        const bool listed = freeDriving ? stats.bAvailable != 0 : progress.AreDependenciesMet(int32_t(i));
        if (!listed || stats.pRace == nullptr)
            continue;
        // Each line carries its index in the group's table, since skipped races make line numbers
        // differ. With races 0 and 2 listed, the second line reports 2.
        m_pRaceList->AddItem(stats.pRace->m_DisplayName.c_str(), OnRaceChosen, this, intptr_t(i));
    }
    SetGroupBackground(m_pBackground, groupName.c_str());

    // A group with nothing to choose, also one whose races are all still locked, shows no race:
    // selecting an entry before the first would read a race that is not there.
    const int32_t count = m_pRaceList->GetCount();
    if (group.uRaceCount == 0 || count == 0)
    {
        ShowRaceInfo(nullptr);
        return;
    }

    const int32_t g = progress.GetCurrentGroupIndex();
    int32_t k = progress.GetCurrentRaceIndex();
    if (freeDriving)
    {
        const bool addOn = group.Races[0].pRace != nullptr && group.Races[0].pRace->m_bAddOn;
        if (!addOn)
            k /= 2;
        if (uint32_t(k) > uint32_t(count - 1))
        {
            k = 0;
            progress.SetCurrent(g, 0);
        }
    }
    else if (k > count - 1)
    {
        // In a career an index past the end falls back to the last listed line: index 4 with 3
        // lines becomes 2, and the progress is moved along with it.
        k = count - 1;
        progress.SetCurrent(g, k);
    }
    m_pRaceList->Select(k);
    // Read back through the progress object after any correction above, so the info box and the
    // Start button refer to the same race.
    ShowRaceInfo(CurrentRace(m_pProgress));
}

void TMenuRaceSelect::ShowRaceInfo(const RaceInfo* race)
{
    // Recorded before anything else because OnStart tests it. The race is borrowed, not owned, and
    // null is the valid state for "nothing chosen".
    m_pRaceInfo = race;
    if (race == nullptr)
    {
        m_pInfoBox->SetText(MiscText("STR_No_race_chosen").GetText(), false);
        return;
    }
    const std::string text = std::string(race->m_DisplayName.c_str()) + "\n" + race->m_Description.c_str();
    m_pInfoBox->SetText(text.c_str(), false);
}

// Shows Save and Load in a career and Options in free driving, clearing the flags of one group
// while setting the other, so the result does not depend on what was visible before.
void TMenuRaceSelect::UpdateButtons()
{
    const bool freeDriving = FreeDriving();
    if (freeDriving)
    {
        m_pSaveButton->SetFlags(MENUNODE_HIDDEN);
        m_pLoadButton->SetFlags(MENUNODE_HIDDEN);
        m_pOptionsButton->ClearFlags(MENUNODE_HIDDEN);
    }
    else
    {
        m_pOptionsButton->SetFlags(MENUNODE_HIDDEN);
        m_pSaveButton->ClearFlags(MENUNODE_HIDDEN);
        m_pLoadButton->ClearFlags(MENUNODE_HIDDEN);
    }
    SetBackCallback(MenuManager::OpenScreenCallback, m_pManager,
                    freeDriving ? MENUSCREEN_START : MENUSCREEN_QUIT_INGAME);
}

// Like the other handlers here, it gets its object from the owner pointer given at registration
// and ignores every event but a click.
void TMenuRaceSelect::OnStart(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<TMenuRaceSelect*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr)
        return;
    // Nothing shown, nothing to start.
    if (screen->m_pRaceInfo == nullptr)
        return;
    // This tests the mode alone; a network game is told apart later, inside StartFreeRace.
    if (screen->FreeDriving())
        screen->StartFreeRace();
    else
        screen->StartCareerRace();
}

void TMenuRaceSelect::OnNextGroup(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<TMenuRaceSelect*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || screen->m_pProgress == nullptr)
        return;
    screen->m_pProgress->SelectNextGroup(false);
    // The new group has other races, so the list is refilled and the race index checked against it
    // before anything can be started.
    screen->SetMapInfo();
}

void TMenuRaceSelect::OnPreviousGroup(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<TMenuRaceSelect*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || screen->m_pProgress == nullptr)
        return;
    screen->m_pProgress->SelectPreviousGroup(false);
    screen->SetMapInfo();
}

// The user value is the race's table index given by SetMapInfo, or -1 for a press on the list
// outside its lines, which the range check drops.
void TMenuRaceSelect::OnRaceChosen(void* owner, intptr_t user, MenuControl*, int32_t event)
{
    auto* screen = static_cast<TMenuRaceSelect*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr || screen->m_pProgress == nullptr)
        return;
    RaceProgress& progress = *screen->m_pProgress;
    const RaceGroup& group = *progress.GetCurrentGroup();
    if (user < 0 || user >= intptr_t(group.uRaceCount))
        return;
    const auto i = int32_t(user);
    // The lock is tested again here instead of relying on the list's contents. A locked race
    // leaves the selection and info box as they were and brings up a message.
    if (progress.AreDependenciesMet(i) || progress.IsFreeDriving())
    {
        progress.SetCurrent(progress.GetCurrentGroupIndex(), i);
        screen->ShowRaceInfo(group.Races[i].pRace);
        return;
    }
    if (screen->m_pManager != nullptr)
        screen->m_pManager->ShowMessage(MiscText("STR_You_cannot_play_that_mission_yet").GetText(), false);
}

void TMenuRaceSelect::OnSave(void* owner, intptr_t, MenuControl*, int32_t event)
{
    auto* screen = static_cast<TMenuRaceSelect*>(owner);
    if (event != MENU_EVENT_CLICK || screen == nullptr)
        return;
    MenuManager* manager = screen->m_pManager;
    // With free purchases switched on, saving is refused unless left shift is held during the
    // click. The refusal holds even when there is no manager to show the messages.
    if (g_GameDataSettings.bFreePurchase && !LeftShiftHeld())
    {
        if (manager != nullptr)
        {
            manager->ShowMessage("Your cheat'n hearrrt", true);
            manager->ShowMessage("Not Saved!", true);
        }
        return;
    }
    // Saving comes before the manager test, because the manager is needed just to report the
    // result.
    const bool saved = kzGame::SaveGameToSlot(0) != 0;
    if (manager == nullptr)
        return;
    if (saved)
        manager->ShowMessage(MiscText("STR_SaveSuccessful").GetText(), false);
    else
        manager->ShowMessage(MiscText("STR_SaveFailed").GetText(), true);
}

bool TMenuRaceSelect::ChooseRace()
{
    // Everything is checked before the choice is made, so false from these tests means no game
    // setting was touched. The null test must stay first, since the later ones use the progress
    // object.
    if (m_pProgress == nullptr || CurrentRace(m_pProgress) == nullptr ||
        m_pProgress->GetRaceIndex(m_pProgress->GetCurrentGroupIndex(), m_pProgress->GetCurrentRaceIndex()) < 0)
        return false;
    // The choice a new career's Start makes: the race, its track, the garage car and their options.
    return MenuNewGame::ChooseCurrentRace(m_pManager);
}

void TMenuRaceSelect::StartCareerRace()
{
    // Also guards the lines below: ChooseRace fails without a progress object, so m_pProgress can
    // be used after it. An attempt is counted only once the choice has succeeded.
    if (!ChooseRace())
        return;
    g_GameDataSettings.bFreePlay = false;
    m_pProgress->GetCurrentRaceStats()->iAttempts += 1;
    if (m_pManager != nullptr)
        m_pManager->ShowLoadingScreen();
}

void TMenuRaceSelect::StartFreeRace()
{
    if (m_pProgress == nullptr)
        return;
    // In a network game Start loads nothing. It records the race as the player's choice, stores
    // its name in the options and goes back to the previous screen.
    if (kzGame::s_bNetworkGame != 0)
    {
        g_GameDataSettings.bFreePlay = false;
        // Turns the pair of group and race positions into the single index that s_iRaceIndex
        // holds; a negative answer means there is no such race and ends the choice.
        const int32_t raceIndex = m_pProgress->GetRaceIndex(m_pProgress->GetCurrentGroupIndex(),
                                                            m_pProgress->GetCurrentRaceIndex());
        const RaceInfo* race = CurrentRace(m_pProgress);
        if (raceIndex < 0 || race == nullptr)
            return;
        kzGame::s_iRaceIndex = raceIndex;
        // Without options the race index is still set and the screen still goes back; just the
        // stored name is skipped.
        if (GameOptions* options = Options())
        {
            options->m_NetPlayerRace = race->m_Name;
            options->Save();
        }
        if (m_pManager != nullptr)
            m_pManager->RequestBack();
        return;
    }
    if (!ChooseRace())
        return;
    g_GameDataSettings.bFreePlay = true;
    if (m_pManager != nullptr)
        m_pManager->ShowLoadingScreen();
}

// The page is returned unopened: its race list and car display do not exist until Open runs.
MenuPage* TMenuRaceSelect_Make(MenuManager* manager)
{
    return new TMenuRaceSelect(manager);
}
