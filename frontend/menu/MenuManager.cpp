/*
 * Runs the front end: builds the menu scene and its fixed parts, makes screens on demand, switches
 * between them behind the doors and turns input into focus, clicks, drags and back steps.
 * OpenScreen and GoBack only note the next screen and close the doors. Update then waits for doors
 * and fade, lets SwitchScreens swap the screens, and waits again for the doors before input
 * counts. The scene, the input manager and the hovered, pressed and dragged nodes are globals that
 * Release clears. Screens are kept in a list and deleted with their manager, while the doors and
 * the loading screen can outlive it.
 */
#include "frontend/menu/MenuManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "Core/tasks/TimerList.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuPage.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "gamedata/BleakDB.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "library/input/TBufferedKeyboard.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderProfile.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "platform/input/Input.h"

MenuManager* pMenuSystem = nullptr;
MenuScene* pMenuScene = nullptr;
TInputManager* pMenuInput = nullptr;
TTextureRecord* pMenuHalfAlpha = nullptr;
MenuNode* pMenuHoverNode = nullptr;
MenuNode* pMenuLastHoverNode = nullptr;
MenuNode* pMenuPressedNode = nullptr;
MenuNode* pMenuDragNode = nullptr;
bool bMenuDragging = false;
Vec3 vMenuLastPointer{};

namespace
{
constexpr uint32_t SOUND_PLAY = 1;
constexpr uint32_t SOUND_MUSIC_PLAY = 17;  // play, fading in
constexpr uint32_t SOUND_MUSIC_STOP = 38;  // stop, fading out
constexpr float MESSAGE_SECONDS = 3.0f;
// Unscaled units: ShowTitle, HideTitle and Build multiply them by the screen scale. The bar
// travels 460 units between -500 and -40, and leaves faster than it arrives.
constexpr float TITLE_SHOWN_X = -40.0f;
constexpr float TITLE_HIDDEN_X = -500.0f;
constexpr float TITLE_Y = 352.0f;
constexpr float TITLE_SHOW_SPEED = 700.0f;
constexpr float TITLE_HIDE_SPEED = 1000.0f;
// Compared with pointer moves that are already scaled to the screen, and only for nodes that turn
// when dragged; nodes that slide follow every move.
constexpr float DRAG_DEAD_ZONE = 1.5f;
// The Ctrl keys: held, a release gives no click.
constexpr int32_t KEY_LEFT_CONTROL = 29;
constexpr int32_t KEY_RIGHT_CONTROL = 157;
constexpr int32_t TASK_MENU_DOOR_CLEANUP = 511;

struct FontName
{
    const char* normal;
    const char* software;
};
// Indexed by font id, so the rows must stay in the order of the ids. The first and last rows name
// the same files but still give two separate MenuFont objects.
constexpr FontName kFontNames[MENU_FONT_COUNT] = {
    {"handelsmall", "handelSoftware"}, {"handelTitle", "handelTitle"}, {"handelLarge", "handelLarge"},
    {"handelTitle", "handelTitle"},    {"handelsmall", "handelSoftware"},
};

MenuFont* s_apFonts[MENU_FONT_COUNT] = {};
MenuTiledBackground* s_apBackgrounds[MENU_BACKGROUND_COUNT] = {};
// Zero stands for not looked up yet; GetMiscStrings fills it on demand.
int32_t s_iMiscStrings = 0;
// Indexed by screen type. Release leaves this table alone, so a maker registered once also serves
// the managers that come later.
MenuScreenMaker s_apMakers[MENUSCREEN_TYPE_COUNT] = {};

bool SoftwareRenderer()
{
    // Without a render profile the answer is false, so the normal fonts are chosen and the scan
    // lines stay visible.
    return g_pRenderProfile != nullptr && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE);
}

// Every id below the surround shares the title picture and every id above it the garage one. The
// ids still get separate objects from GetMenuBackground, so two of them can hang in different
// places at once.
const char* BackgroundName(int32_t id)
{
    if (id < MENU_BACKGROUND_SURROUND)
        return "Title";
    return id == MENU_BACKGROUND_SURROUND ? "Surround" : "Garage";
}

bool CtrlHeld()
{
    if (pMenuInput == nullptr)
        return false;
    // The key table is indexed by key code up to 157, so a state of 157 bytes or fewer is refused
    // before anything is read from it.
    TInputDevice* keyboard = pMenuInput->FindDevice(INP_GUID_SYS_KEYBOARD);
    if (keyboard == nullptr || keyboard->GetState() == nullptr ||
        keyboard->GetStateSize() <= uint32_t(KEY_RIGHT_CONTROL))
        return false;
    const uint8_t* keys = keyboard->GetState();
    // Bit 0x80 of a key's byte is set while the key is down. Joining both bytes first lets one
    // test answer for either Ctrl key.
    return ((keys[KEY_LEFT_CONTROL] | keys[KEY_RIGHT_CONTROL]) & 0x80) != 0;
}

bool Hidden(const MenuNode* n) { return n == nullptr || n->TestFlags(MENUNODE_HIDDEN) != 0; }

// The title screen moves on to the start menu by itself once it has been up long enough and the
// doors are fully open; the hand-over runs when the task goes, also when the task list is cleared.
void TitleTask(Task* task, void* userData, int32_t)
{
    auto* manager = static_cast<MenuManager*>(userData);
    if (task->m_uSignals & TASK_SIGNAL_DESTROYED)
    {
        // Release clears the user data before it removes the task, so a manager on its way out
        // arrives here as null and no screen is opened. The comparison with pMenuSystem also stops
        // a task that belongs to an earlier manager.
        if (manager != nullptr && manager == pMenuSystem)
            manager->OnTitleTaskGone(task);
        return;
    }
    if (task->m_fAge > MENU_TITLE_HOLD && (manager == nullptr || manager->AreDoorsOpen()))
    {
        // Only marks the task as finished. The start menu is opened later, when the destroyed
        // signal comes in, so a normal end and a cleared task list take the same path.
        task->m_bDone = 1;
        return;
    }
    // Not due yet: sleep for another hundredth of a second and test the age and the doors again.
    task->WaitFor(TASK_SIGNAL_TIMEOUT | TASK_SIGNAL_LAST_CALL, 0, 0.01f);
}

MenuPage* MakeTitleScreen(MenuManager* manager)
{
    auto* screen = new MenuMessage(nullptr, manager);
    if (MenuTiledBackground* background = GetMenuBackground(0))
        screen->AddChild(background);
    return screen;
}

// A screen whose owner has not registered it yet: says so and goes back after a while.
MenuPage* MakePlaceholder(MenuManager* manager) { return new MenuMessage("Not built yet", manager); }

void DoorCleanupTask(Task* task, void*, int32_t)
{
    // The race is about to load under the fade; the next front end makes the doors again.
    delete pMenuDoors;
    // The global has to be null after the delete: CloseDoors, AreDoorsOpen and Release all test
    // it, and Build makes new doors only when it is null.
    pMenuDoors = nullptr;
    kzGame::StartFade(1.0f, 0.0f, 0, 0.8f, 0.8f, false, true, true);
    task->m_bDone = 1;
}
}  // namespace

MenuFont* GetMenuFont(int32_t id)
{
    if (id < 0 || id >= MENU_FONT_COUNT)
        return nullptr;
    // The renderer is asked only when a font is first made. After that the same object is returned
    // until ReleaseMenuFonts runs, even if the renderer has changed in between. The cache owns the
    // font, so callers must not delete it.
    if (s_apFonts[id] == nullptr)
        s_apFonts[id] = new MenuFont(SoftwareRenderer() ? kFontNames[id].software : kFontNames[id].normal);
    return s_apFonts[id];
}

// Hands out one shared object per id. A background asked for again is first detached from its
// former parent, so the caller can add it to its own page; the page that had it before loses it.
// An id out of range gives null.
MenuTiledBackground* GetMenuBackground(int32_t id)
{
    if (id < 0 || id >= MENU_BACKGROUND_COUNT)
        return nullptr;
    if (s_apBackgrounds[id] == nullptr)
        s_apBackgrounds[id] = new MenuTiledBackground(BackgroundName(id));
    else
        s_apBackgrounds[id]->Detach();
    return s_apBackgrounds[id];
}

int32_t GetMiscStrings()
{
    // A handle whose page went (every page unloaded since) is looked up again.
    if (s_iMiscStrings == 0 || TStringsDatabase::FindPage(s_iMiscStrings) == nullptr)
        s_iMiscStrings = TStringsDatabase::GetPage("Misc_Strings", true);
    return s_iMiscStrings;
}

void ReleaseMenuFonts()
{
    for (MenuFont*& font : s_apFonts)
    {
        delete font;
        // Nulling the slot lets GetMenuFont make the font afresh for the next front end instead of
        // returning a dead pointer.
        font = nullptr;
    }
}

void ReleaseMenuBackgrounds()
{
    for (MenuTiledBackground*& background : s_apBackgrounds)
    {
        delete background;
        background = nullptr;
    }
}

// --- construction ---------------------------------------------------------------------------------

MenuManager::MenuManager(TInputManager* inputManager, BleakDB* gameDatabase)
    : m_pGameDB(gameDatabase), m_pLocalPlayer(kzGame::s_pLocalPlayer)
{
    // A front end that cannot open (a missing asset) leaves no half-made manager in the globals.
    try
    {
        Build(inputManager);
    }
    catch (...)
    {
        // When a constructor throws, C++ does not run the destructor of that object, so the
        // clean-up has to be called here. Release therefore has to cope with a manager that was
        // built only part of the way.
        Release();
        throw;
    }
}

void MenuManager::Build(TInputManager* inputManager)
{
    // Set before anything else is made, so code that runs during the build and looks at the
    // globals already finds this manager and its input.
    pMenuSystem = this;
    pMenuInput = inputManager;
    // Fetched afresh: the pages may have been unloaded since the last front end.
    s_iMiscStrings = TStringsDatabase::GetPage("Misc_Strings", true);
    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();

    pMenuScene = new MenuScene();
    pMenuScene->SetPosition(0.0f, 0.0f, -19.5f);
    if (pMenuInput != nullptr)
    {
        pMenuInput->EnableMouseAxes(true);
        // Made now, so that keys typed while the first screen opens are not lost.
        pMenuInput->GetBufferedKeyboard();
    }

    // Put back by the destructor, so the game's own look-ups are not left inside the menu's folder.
    if (g_pAssetMgr != nullptr)
    {
        g_pAssetMgr->PushSearchState();
        // Remembered so that Release pops the search state only if this manager pushed it; a build
        // that fails earlier must not pop somebody else's.
        m_bSearchPushed = true;
        g_pAssetMgr->StartSearchingAt("assets\\menu", true);
    }
    // Loaded after the search folder has been set, like the textures named further down, so the
    // name is looked for in the menu's folder.
    pMenuHalfAlpha = g_pRender != nullptr ? g_pRender->LoadTexture("half_alpha") : nullptr;

    // The frame background is the parent of the switches, title bar, scan lines and message bar.
    // It starts hidden and is revealed by ShowScreen. The background cache owns it, so this
    // pointer is only borrowed.
    m_pFrameBackground = GetMenuBackground(MENU_BACKGROUND_SURROUND);
    m_pFrameBackground->SetFlags(MENUNODE_HIDDEN);
    m_pFrameBackground->SetPosition(0.0f, 0.0f, 10.0f);
    pMenuScene->AddChild(m_pFrameBackground);

    for (int32_t i = 0; i < MENU_TALL_SWITCHES; ++i)
    {
        // Switches stand 47 units apart before scaling: i = 0 gives 320, i = 1 gives 273, i = 2
        // gives 226. The index handed to the callback is not used there; DebugToggleCallback reads
        // all the switches again.
        auto* toggle = new MenuCheckbox(46.0f * X, float(320 - 47 * i) * Y, 32.0f, 64.0f, nullptr);
        toggle->SetTextures("toggle1", "toggle2", "toggle1");
        toggle->SetCallback(DebugToggleCallback, this, i);
        toggle->SetOff();
        m_pFrameBackground->AddChild(toggle);
        m_apTallSwitches[i] = toggle;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        for (int32_t j = 0; j < 3; ++j)
        {
            // Three groups of three, 114 units from group to group and 30 within one. For i = 1
            // and j = 2 the place is 190 + 114 + 60 = 364 and the index 3 * 1 + 2 = 5. Indices
            // rise with x, which SwitchPatternCallback relies on to read the row as a number.
            auto* toggle = new MenuCheckbox(float(190 + 114 * i + 30 * j) * X, 6.0f * Y, 32.0f, 32.0f, nullptr);
            toggle->SetTextures("toggleup", "toggledown", "toggleup");
            toggle->SetCallback(SwitchPatternCallback, this, 3 * i + j);
            toggle->SetOff();
            m_pFrameBackground->AddChild(toggle);
            m_apSmallSwitches[3 * i + j] = toggle;
        }
    }

    m_pTitleBar = new MenuTitleBar();
    m_pTitleBar->SetFlags(MENUNODE_HIDDEN);
    // Parked at the hidden place from the start, so the first ShowTitle has a distance to move it
    // over.
    m_pTitleBar->SetPosition(TITLE_HIDDEN_X * X, TITLE_Y * Y, 1.0f);
    m_pFrameBackground->AddChild(m_pTitleBar);

    m_pPointer = new MenuPointer(pMenuInput);
    pMenuScene->AddChild(m_pPointer);
    m_pPointer->SetFlags(MENUNODE_HIDDEN);

    m_pScanLines = new MenuScanLines(640.0f, 480.0f);
    m_pFrameBackground->AddChild(m_pScanLines);
    m_pScanLines->SetPosition(0.0f, 0.0f, -1.0f);
    if (SoftwareRenderer())
        m_pScanLines->SetFlags(MENUNODE_HIDDEN);

    m_pMessageBar = new MenuMessageBar(this);
    m_pFrameBackground->AddChild(m_pMessageBar);
    m_pMessageBar->SetPosition(670.0f * X, 80.0f * Y, 1.0f);

    // A negative sample or instance means that no music is playing, and SetMusic then sends no
    // stop message.
    m_iMusicSample = -1;
    m_iMusicInstance = -1;

    m_pCamera = new MenuCamera();
    m_pCameraNode = new MenuCameraEnd();
    // Without a renderer (a console or dedicated run) there are no doors to draw, and the door model
    // cannot load its texture: the screens switch as behind open doors.
    if (pMenuDoors == nullptr && g_pRender != nullptr)
    {
        pMenuDoors = new MenuDoors();
        // Coming back from a level the doors are shut over the screen; at the program's start they
        // are open and the front end fades in from black.
        if (kzGame::s_iRacePhase != RACEPHASE_NONE)
            pMenuDoors->Close(true);
        else
            pMenuDoors->Open(true);
        kzGame::StartFade(1.0f, 0.0f, 0, 2.4f, 0.0f, false, true, true);
    }
    else if (pMenuDoors != nullptr)
        pMenuDoors->Close(true);
    pMenuScene->AddChild(m_pCamera);
    // Doors hang under the camera, which Release deletes. That is why Release detaches them first
    // when they are to be kept.
    if (pMenuDoors != nullptr)
        m_pCamera->AddChild(pMenuDoors);
    m_pCamera->AddChild(m_pCameraNode);
}

MenuManager::~MenuManager() { Release(); }

void MenuManager::Release()
{
    // The title task must not hand over to a manager that is going.
    if (m_pTitleTask != nullptr)
    {
        // Must come before Remove: TitleTask gets the destroyed signal with this pointer, and null
        // makes it skip the hand-over to the start menu.
        m_pTitleTask->m_pUserData = nullptr;
        if (kzGame::s_pTaskList != nullptr)
            kzGame::s_pTaskList->Remove(m_pTitleTask);
        m_pTitleTask = nullptr;
    }
    if (m_pModalDialog != nullptr)
    {
        delete m_pModalDialog;
        m_pModalDialog = nullptr;
    }
    // Closed while the scene, its backgrounds and the other nodes still exist, since the deletions
    // below take them away one after another.
    if (m_pCurrentScreen != nullptr)
        m_pCurrentScreen->Close();
    if (pMenuInput != nullptr)
        pMenuInput->EnableMouseAxes(false);
    // ReleaseMenuBackgrounds deletes the object behind this pointer, so it is only cleared here
    // and not deleted a second time.
    m_pFrameBackground = nullptr;
    ReleaseMenuBackgrounds();
    while (m_pScreens != nullptr)
    {
        // The link is read before its record is deleted. A record may hold a null screen, which
        // delete accepts.
        ScreenRecord* next = m_pScreens->next;
        delete m_pScreens->screen;
        delete m_pScreens;
        m_pScreens = next;
    }
    m_pCurrentScreen = m_pNextScreen = nullptr;
    ReleaseMenuFonts();
    for (MenuCheckbox*& toggle : m_apTallSwitches)
    {
        delete toggle;
        toggle = nullptr;
    }
    for (MenuCheckbox*& toggle : m_apSmallSwitches)
    {
        delete toggle;
        toggle = nullptr;
    }
    delete m_pTitleBar;
    m_pTitleBar = nullptr;
    // The front end closes before the exit state is entered, so the request counts as well.
    if (kzGame::s_iGameState == GAMESTATE_EXIT || kzGame::s_iRequestedState == GAMESTATE_EXIT)
    {
        delete pMenuDoors;
        pMenuDoors = nullptr;
        delete pLoadingScreen;
        pLoadingScreen = nullptr;
    }
    else
    {
        // Doors and loading screen stay alive for the next front end, so they must leave the
        // camera and the scene before those are deleted.
        if (pMenuDoors != nullptr)
            pMenuDoors->Detach();
        if (pLoadingScreen != nullptr)
            pLoadingScreen->Detach();
    }
    delete m_pCameraNode;
    m_pCameraNode = nullptr;
    delete m_pCamera;
    m_pCamera = nullptr;
    delete m_pScanLines;
    m_pScanLines = nullptr;
    delete m_pMessageBar;
    m_pMessageBar = nullptr;
    delete m_pPointer;
    m_pPointer = nullptr;
    delete m_pInputPopup;
    m_pInputPopup = nullptr;
    delete pMenuScene;
    pMenuScene = nullptr;
    if (pMenuHalfAlpha != nullptr && g_pRender != nullptr)
        g_pRender->ReleaseTexture(pMenuHalfAlpha);
    pMenuHalfAlpha = nullptr;
    // Draw picks its clear mode by whether a background image is set, so none is left behind for
    // whatever is drawn next.
    if (g_pRender != nullptr)
        g_pRender->SetBackgroundImage(nullptr);
    if (m_bSearchPushed && g_pAssetMgr != nullptr)
        g_pAssetMgr->PopSearchState();
    // These point at nodes that have just been deleted. The next manager's HandlePointer would use
    // them if they stayed.
    pMenuPressedNode = pMenuDragNode = pMenuHoverNode = pMenuLastHoverNode = nullptr;
    bMenuDragging = false;
    vMenuLastPointer = Vec3{};
    MenuScene::ResetHit();
    // Only the manager that is current clears the global, so a newer one would keep its place.
    if (pMenuSystem == this)
        pMenuSystem = nullptr;
    pMenuInput = nullptr;
}

// --- the screen factory ---------------------------------------------------------------------------

MenuScreenMaker MenuManager::RegisterScreenMaker(int32_t type, MenuScreenMaker maker)
{
    if (type < 0 || type >= MENUSCREEN_TYPE_COUNT)
        return nullptr;
    MenuScreenMaker old = s_apMakers[type];
    s_apMakers[type] = maker;
    return old;
}

MenuScreenMaker MenuManager::GetScreenMaker(int32_t type)
{
    if (type < 0 || type >= MENUSCREEN_TYPE_COUNT)
        return nullptr;
    return s_apMakers[type];
}

MenuPage* MenuManager::MakeScreen(int32_t type)
{
    if (type == MENUSCREEN_NONE)
        return nullptr;
    // A registered maker wins even for the title type, and then the title task below is not
    // started.
    if (MenuScreenMaker maker = GetScreenMaker(type))
        return maker(this);
    if (type == MENUSCREEN_TITLE)
    {
        MenuPage* screen = MakeTitleScreen(this);
        if (kzGame::s_pTaskList != nullptr && m_pTitleTask == nullptr)
        {
            // The task gets this manager as its user data, and the pointer is kept so that Release
            // can cut the tie. The null test before it keeps a second task from running beside the
            // first.
            m_pTitleTask = kzGame::s_pTaskList->Add(TASK_MENU_TITLE, TitleTask, 0.0f, this, 0);
            if (m_pTitleTask != nullptr)
                m_pTitleTask->WaitFor(TASK_SIGNAL_TIMEOUT | TASK_SIGNAL_LAST_CALL, 0, 0.01f);
        }
        return screen;
    }
    std::printf("frontend: screen %d has no maker\n", type);
    std::fflush(stdout);
    return MakePlaceholder(this);
}

// Looks the type up in this manager's list and makes the screen only on the first request. The
// list owns the screens, so the same object comes back each time with whatever state it has kept.
MenuPage* MenuManager::GetScreen(int32_t type)
{
    for (ScreenRecord* r = m_pScreens; r != nullptr; r = r->next)
    {
        if (r->type == type)
            return r->screen;
    }
    // Recorded also when nothing could be made, so the maker is asked once.
    auto* record = new ScreenRecord{type, MakeScreen(type), m_pScreens};
    m_pScreens = record;
    return record->screen;
}

void MenuManager::OnTitleTaskGone(Task* task)
{
    // A signal from a task this manager no longer holds is ignored, so it cannot pull the player
    // off another screen.
    if (task != m_pTitleTask)
        return;
    m_pTitleTask = nullptr;
    // Keeps the title out of the history, so going back from the start menu does not lead to it.
    // The flag counts for one switch only: SwitchScreens sets it to 1 again.
    m_bPushHistory = 0;
    OpenScreen(MENUSCREEN_START);
}

// --- navigation -----------------------------------------------------------------------------------

MenuPage* MenuManager::OpenScreen(int32_t type)
{
    if (type < 0 || type >= MENUSCREEN_TYPE_COUNT)
        return nullptr;
    m_pNextScreen = GetScreen(type);
    m_iTransition = MENUTRANSITION_CLOSING;
    // The title is shown without the doors closing first. Since they may already be at rest, the
    // switch can follow at the next Update.
    if (type != MENUSCREEN_TITLE)
        CloseDoors();
    HideTitle();
    return m_pNextScreen;
}

void MenuManager::RequestBack() { m_bBackRequest = 1; }

// Entries are counted from 1, so m_iTop is both the number of entries and the index of the newest,
// and slot 0 is not used. A screen that is already on top is not added twice. When the history is
// full the new entry is dropped and the old ones stay.
void MenuManager::PushHistory(MenuPage* screen)
{
    if (screen == nullptr || m_iTop >= MENU_HISTORY_SIZE)
        return;
    if (m_iTop > 0 && m_apHistory[m_iTop] == screen)
        return;
    m_apHistory[++m_iTop] = screen;
}

MenuPage* MenuManager::GetHistoryEntry(int32_t index) const
{
    if (index < 1 || index > m_iTop)
        return nullptr;
    return m_apHistory[index];
}

void MenuManager::GoBack()
{
    // With an empty history the current screen is reopened, and the history stays empty.
    if (m_iTop > 0)
        m_pNextScreen = m_apHistory[m_iTop--];
    else
    {
        m_pNextScreen = m_pCurrentScreen;
        m_bPushHistory = 0;
    }
    m_iTransition = MENUTRANSITION_CLOSING;
    CloseDoors();
    HideTitle();
}

void MenuManager::SwitchScreens()
{
    // Set before any screen code runs. If a screen's Close or Open asks for another screen,
    // OpenScreen sets the state back to closing, and setting it later in this function would wipe
    // that request out.
    m_iTransition = MENUTRANSITION_OPENING;
    if (m_pCurrentScreen != nullptr)
        m_pCurrentScreen->Close();
    if (MenuControl::s_pFocused != nullptr)
    {
        // The focused control may belong to the screen that is going away, and Update would go on
        // sending it keys.
        MenuControl::s_pFocused->LoseFocus();
        MenuControl::s_pFocused = nullptr;
    }
    if (m_pInputPopup != nullptr)
        m_pInputPopup->HideNow();
    // Stays hidden until the new screen calls ShowScreen. HandlePointer does nothing meanwhile.
    if (m_pPointer != nullptr)
        m_pPointer->SetFlags(MENUNODE_HIDDEN);
    // Runs before m_pCurrentScreen is replaced, because the screen being left is the one to
    // remember.
    if (m_bPushHistory)
        PushHistory(m_pCurrentScreen);
    else
        m_bPushHistory = 1;
    m_pCurrentScreen = m_pNextScreen;
    if (m_pCurrentScreen != nullptr)
    {
        m_pCurrentScreen->Open();
        std::printf("frontend: screen %d\n", ScreenTypeOf(m_pCurrentScreen));
        std::fflush(stdout);
    }
    OpenDoors();
}

int32_t MenuManager::ScreenTypeOf(const MenuPage* screen) const
{
    for (const ScreenRecord* r = m_pScreens; r != nullptr; r = r->next)
    {
        if (r->screen == screen)
            return r->type;
    }
    return -1;
}

// --- the doors ------------------------------------------------------------------------------------

bool MenuManager::AreDoorsOpen() const { return pMenuDoors == nullptr || pMenuDoors->IsOpen(); }

// True at either end of the doors' travel and false in between. Update needs both cases: shut
// doors before the swap, open ones after it.
bool MenuManager::AreDoorsSettled() const
{
    return pMenuDoors == nullptr || pMenuDoors->IsOpen() || pMenuDoors->IsClosed();
}

void MenuManager::CloseDoors()
{
    if (pMenuDoors != nullptr)
        pMenuDoors->Close(false);
}

void MenuManager::OpenDoors()
{
    if (pMenuDoors != nullptr)
        pMenuDoors->Open(false);
}

bool MenuManager::IsInputReady() const { return pLoadingScreen == nullptr || pLoadingScreen->IsIdle(); }

// --- per frame ------------------------------------------------------------------------------------

void MenuManager::PlayMenuSound(int32_t sample) const
{
    if (sample >= 0)
        SendSoundMsg2D(sample, 1.0f, SOUND_PLAY, 0.0f, -1);
}

void MenuManager::Update(float dt)
{
    // Samples are looked up at the first update and then kept. One that is not found has a
    // negative number, which PlayMenuSound skips.
    if (!m_bSoundsFound)
    {
        m_iSelectSample = Sound_FindSample("STRUCTSELECT");
        m_iScrapeSample = Sound_FindSample("SCRAPE");
        m_iBackSample = Sound_FindSample("BACKFIRE");
        m_bSoundsFound = true;
    }
    if (pMenuScene != nullptr && pMenuInput != nullptr)
        pMenuScene->SetPointer(pMenuInput->GetCursorX() * GetScreenScaleX(),
                               pMenuInput->GetCursorY() * GetScreenScaleY());

    if (m_iTransition != MENUTRANSITION_IDLE)
    {
        if (!AreDoorsSettled() || kzGame::IsFadeRunning())
        {
            // The doors hang in this tree, so the walk has to go on while the rest of the frame is
            // skipped; the transition is waiting for them to arrive.
            if (pMenuScene != nullptr)
                pMenuScene->UpdateTree(pMenuScene->GetFirstChildLink(), dt);
            return;
        }
        if (m_iTransition == MENUTRANSITION_CLOSING)
            SwitchScreens();
        else
            m_iTransition = MENUTRANSITION_IDLE;
        // Also left on the frame in which the doors come to rest, so input counts from the next
        // frame on. A back request made during a transition is kept, because these returns come
        // before the line that clears it.
        return;
    }

    const bool ready = IsInputReady();
    if (ready && m_pPointer != nullptr && !Hidden(m_pPointer) && pMenuInput != nullptr)
    {
        // At most one sound per frame: moving up or down comes before back, and back before
        // select.
        if (pMenuInput->MenuDown() || pMenuInput->MenuUp())
            PlayMenuSound(m_iScrapeSample);
        else if (pMenuInput->MenuBack())
            PlayMenuSound(m_iBackSample);
        else if (pMenuInput->MenuSelectPressed())
            PlayMenuSound(m_iSelectSample);
    }

    if (ready && pMenuInput != nullptr)
    {
        if (TBufferedKeyboard* keyboard = pMenuInput->GetBufferedKeyboard())
        {
            keyboard->Read();
            // The queue is emptied even when no control has focus, so earlier typing does not land
            // in a control that gains focus later.
            for (; keyboard->HasEvent(); keyboard->NextEvent())
            {
                const int32_t key = keyboard->GetKey();
                // Releases carry no key.
                if (key == 0 || MenuControl::s_pFocused == nullptr)
                    continue;
                // A key the control has used is not passed on as a character as well. The focus is
                // tested again below because HandleKey may have dropped it.
                if (MenuControl::s_pFocused->HandleKey(key))
                    continue;
                const int32_t ch = static_cast<unsigned char>(keyboard->GetChar());
                if (ch != 0 && MenuControl::s_pFocused != nullptr)
                    MenuControl::s_pFocused->HandleChar(ch);
            }
        }
    }

    if (pMenuScene != nullptr && pMenuScene->GetFirstChild() != nullptr)
    {
        pMenuScene->UpdateTree(pMenuScene->GetFirstChildLink(), dt);
        if (ready)
            HandlePointer();
    }

    // While a modal dialog is up, its nested ticks can come through here, and back must not change
    // the screen underneath it.
    if (m_pModalDialog == nullptr && ready)
    {
        const bool back = pMenuInput != nullptr && pMenuInput->MenuBack();
        // An open input popup takes the back key for itself and discards any back request, so one
        // press does not close the popup and leave the screen too.
        if (m_pInputPopup != nullptr && !m_pInputPopup->IsHidden())
        {
            if (back)
                m_pInputPopup->Dismiss();
            m_bBackRequest = 0;
            return;
        }
        bool wentBack = false;
        // OnBack returning true means the screen has dealt with the key itself, and only otherwise
        // does the history step back. The wentBack flag keeps a request in the same frame from
        // taking a second step.
        if (m_pCurrentScreen != nullptr && back && !m_pCurrentScreen->OnBack())
        {
            GoBack();
            wentBack = true;
        }
        // A screen's own back callback usually asks for the history's way back.
        if (!wentBack && m_iTop > 0 && m_bBackRequest)
            GoBack();
    }
    m_bBackRequest = 0;
}

void MenuManager::HandlePointer()
{
    if (!m_bHoverSoundFound)
    {
        m_iHoverSample = Sound_FindSample("STRUCTHILIGHT");
        m_bHoverSoundFound = true;
    }
    if (Hidden(m_pPointer))
        return;
    pMenuHoverNode = MenuScene::s_pHitNode;
    // The hit is taken once and then cleared, so a node that is not hit again does not stay under
    // the pointer.
    MenuScene::ResetHit();
    if ((m_pMessageBar != nullptr && !m_pMessageBar->IsIdle()) ||
        (m_pInputPopup != nullptr && !m_pInputPopup->IsHidden()))
    {
        pMenuHoverNode = nullptr;
        return;
    }
    const float px = pMenuInput != nullptr ? pMenuInput->GetCursorX() * GetScreenScaleX() : 0.0f;
    const float py = pMenuInput != nullptr ? pMenuInput->GetCursorY() * GetScreenScaleY() : 0.0f;
    const bool dragAll = pMenuScene != nullptr && pMenuScene->GetDragAll();

    if (bMenuDragging && pMenuDragNode != nullptr)
        Drag(px, py, dragAll);

    // Nothing is newly highlighted during a drag, even when the pointer passes over other nodes.
    if (!bMenuDragging)
    {
        if (pMenuHoverNode != nullptr)
        {
            if (pMenuHoverNode != pMenuLastHoverNode)
            {
                if (pMenuHoverNode->TestFlags(MENUNODE_HOVER_SOUND))
                {
                    PlayMenuSound(m_iHoverSample);
                    // Remembered only for nodes that make a sound. Going from such a node over a
                    // silent one and back plays nothing new, while leaving all nodes clears the
                    // memory and lets the sound play again.
                    pMenuLastHoverNode = pMenuHoverNode;
                }
            }
            pMenuHoverNode->SetFlags(MENUNODE_HOVER);
        }
        else
            pMenuLastHoverNode = nullptr;
    }

    if (pMenuInput != nullptr && pMenuInput->MenuSelectPressed())
    {
        if (pMenuHoverNode == nullptr)
        {
            if (MenuControl::s_pFocused != nullptr)
                MenuControl::s_pFocused->LoseFocus();
            MenuControl::s_pFocused = nullptr;
            return;
        }
        if (dragAll || pMenuHoverNode->TestFlags(MENUNODE_DRAGGABLE))
        {
            bMenuDragging = true;
            pMenuDragNode = pMenuHoverNode;
            pMenuDragNode->SetFlags(MENUNODE_DRAGGING);
            // The drag measures from the place of the press, so the node does not jump on the
            // first frame.
            vMenuLastPointer.x = px;
            vMenuLastPointer.y = py;
        }
        pMenuPressedNode = pMenuHoverNode;
        pMenuPressedNode->SetFlags(MENUNODE_PRESSED);
        if (pMenuHoverNode->GetKind() == MENUNODE_KIND_CONTROL)
        {
            auto* control = static_cast<MenuControl*>(pMenuHoverNode);
            Vec3 hit;
            control->GetPointerHit(&hit);
            control->OnPointerDown(hit.x, hit.y);
            if (control->TestFlags(MENUNODE_TARGET))
            {
                // Pressing the control that already has focus leaves it alone. Otherwise the old
                // one is told first, and s_pFocused is changed before GainFocus so that code run
                // from there sees the new owner.
                if (control != MenuControl::s_pFocused)
                {
                    if (MenuControl::s_pFocused != nullptr)
                        MenuControl::s_pFocused->LoseFocus();
                    MenuControl::s_pFocused = control;
                    control->GainFocus();
                }
            }
            else
                MenuControl::s_pFocused = nullptr;
        }
    }
    else if (pMenuInput != nullptr && pMenuInput->MenuSelectReleased())
    {
        if (bMenuDragging)
        {
            bMenuDragging = false;
            if (pMenuDragNode != nullptr)
                pMenuDragNode->ClearFlags(MENUNODE_DRAGGING);
            pMenuDragNode = nullptr;
        }
        if (pMenuPressedNode != nullptr)
        {
            MenuNode* pressed = pMenuPressedNode;
            // The press is forgotten before OnPointerUp runs. That call can end in a callback that
            // opens a modal dialog, whose nested frames may come back into this function and must
            // not find the old press.
            pMenuPressedNode = nullptr;
            pressed->ClearFlags(MENUNODE_PRESSED);
            // A click counts only when the button is let go over the node it was pressed on, so
            // moving away before the release cancels it.
            if (pMenuHoverNode == pressed && !CtrlHeld() && pressed->GetKind() == MENUNODE_KIND_CONTROL)
            {
                Vec3 hit;
                pressed->GetPointerHit(&hit);
                static_cast<MenuControl*>(pressed)->OnPointerUp(hit.x, hit.y);
            }
        }
    }
    pMenuHoverNode = nullptr;
}

void MenuManager::Drag(float px, float py, bool dragAll)
{
    float dx = px - vMenuLastPointer.x;
    const float dy = py - vMenuLastPointer.y;
    if (pMenuDragNode->TestFlags(MENUNODE_DRAG_TURN))
    {
        if (std::fabs(dx) < DRAG_DEAD_ZONE)
            dx = 0.0f;
        // A small move is kept for later: the pointer's last place stays, so slow drags add up.
        if (std::fabs(dy) < DRAG_DEAD_ZONE || dx == 0.0f || dy == 0.0f)
            return;
        Mat34 world, inverse;
        pMenuDragNode->GetWorldMatrix(&world);
        world.GetRigidInverse(&inverse);
        const Vec3 a{vMenuLastPointer.x - inverse.pos.x, vMenuLastPointer.y - inverse.pos.y,
                     vMenuLastPointer.z - inverse.pos.z};
        const Vec3 b{dx - inverse.pos.x, dy - inverse.pos.y, -inverse.pos.z};
        const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
        // A vector of length zero has no angle, and the division would fail.
        if (la > 0.0f && lb > 0.0f)
        {
            const float c = (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
            // Rounding can push the cosine slightly past 1 or -1, where acos gives no number, so
            // it is held within the range.
            pMenuDragNode->RotateZ(std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c)));
        }
    }
    else
    {
        Vec3 pos;
        pMenuDragNode->GetPosition(&pos);
        // An axis without its flag keeps its coordinate, so a node with only the x flag slides
        // along a level line. The scene's drag-all switch frees both axes for every node.
        if (dragAll || pMenuDragNode->TestFlags(MENUNODE_DRAG_X))
            pos.x += dx;
        if (dragAll || pMenuDragNode->TestFlags(MENUNODE_DRAG_Y))
            pos.y += dy;
        pMenuDragNode->SetPosition(pos);
    }
    // The hit moves along with the node, so controls that ask for it during the drag read the
    // current pointer place.
    pMenuDragNode->SetPointerHit(px, py, 0.0f);
    vMenuLastPointer.x = px;
    vMenuLastPointer.y = py;
}

void MenuManager::Draw()
{
    if (g_pRender == nullptr)
        return;
    // Kept beside the pushed state and put back by hand at the end, so the game gets its own sort
    // mode again.
    const int32_t sortMode = g_pRender->GetSortMode();
    g_pRender->PushState();
    g_pRender->SetState(MENUQUAD_STATE_COLOURED);
    g_pRender->SetSortMode(1);
    g_pRender->Clear(g_pRender->GetBackgroundImage() != nullptr ? 1u : uint32_t(m_iClearMode));
    if (pMenuScene != nullptr && pMenuScene->GetFirstChild() != nullptr)
        pMenuScene->DrawTree(pMenuScene->GetFirstChild());
    // Both flushes come before PopState, so polygons still waiting are drawn with the menu's state
    // and not with the caller's.
    g_pRender->Flush();
    g_pRender->FlushSortedPolygons();
    g_pRender->PopState();
    g_pRender->SetSortMode(sortMode);
}

// --- services -------------------------------------------------------------------------------------

void MenuManager::ShowMessage(const char* text, bool red)
{
    std::printf("message: \"%s\"%s\n", text != nullptr ? text : "", red ? " red" : "");
    std::fflush(stdout);
    if (m_pMessageBar != nullptr)
        m_pMessageBar->Show(m_pCurrentScreen, text, MESSAGE_SECONDS, red);
}

// Blocks until the dialog has an answer by running the game's frames from inside this call, so
// menu code further up the stack is still active while they run. Returns the dialog's result, or 0
// if a quit, an exit request or the frame limit ended it first.
int32_t MenuManager::ShowModalDialog(const char* text, int32_t buttons)
{
    auto* dialog = new MenuDialogBox(text, buttons);
    m_pModalDialog = dialog;
    const float X = GetScreenScaleX();
    const float Y = GetScreenScaleY();
    // Centres the dialog in a 640 unit wide screen before scaling: a width of 400 gives (640 -
    // 400) * 0.5 = 120 units on either side.
    dialog->SetPosition((640.0f - dialog->GetWidth()) * 0.5f * X, 176.0f * Y, 15.0f);
    if (m_pCurrentScreen != nullptr)
        m_pCurrentScreen->AddChild(dialog);
    else if (pMenuScene != nullptr)
        pMenuScene->AddChild(dialog);

    // Every nested tick counts as a frame of the run: a headless run's frame limit or a quit ends
    // the dialog unanswered rather than never.
    int32_t result = 0;
    while ((result = dialog->GetResult()) == 0)
    {
        if (kzGame::IsQuitting() || kzGame::s_iRequestedState == GAMESTATE_EXIT)
            break;
        if (g_AppSwitches.bFramesGiven && kzGame::s_fFrameCounter >= float(g_AppSwitches.iFrames))
            break;
        if (!kzGame::PumpMessages() || kzGame::IsQuitting())
            break;
        kzGame::Tick();
    }
    // Taken out of its parent first, so the screen or scene does not keep a link to a deleted
    // node.
    dialog->Detach();
    delete dialog;
    m_pModalDialog = nullptr;
    std::printf("dialog: \"%s\" -> %d\n", text != nullptr ? text : "", result);
    std::fflush(stdout);
    return result;
}

// Called to bring a screen into view: it undoes the hiding of the pointer by SwitchScreens and
// reveals the frame around the page.
void MenuManager::ShowScreen(MenuPage* screen, const char* title, bool smallTitle)
{
    if (m_pPointer != nullptr)
        m_pPointer->ClearFlags(MENUNODE_HIDDEN);
    ShowTitle(title, smallTitle);
    if (m_pFrameBackground != nullptr)
        m_pFrameBackground->ClearFlags(MENUNODE_HIDDEN);
    if (screen != nullptr && pMenuScene != nullptr)
    {
        // The page may still hang in the scene from an earlier showing, so it is detached before
        // it is added again, this time ahead of the frame, the pointer and the camera.
        screen->Detach();
        pMenuScene->AddChildFirst(screen);
    }
}

void MenuManager::ShowTitle(const char* text, bool smallFont)
{
    if (m_pTitleBar == nullptr)
        return;
    m_pTitleBar->ClearFlags(MENUNODE_HIDDEN);
    MoveNodeTo(m_pTitleBar, Vec3{TITLE_SHOWN_X * GetScreenScaleX(), TITLE_Y * GetScreenScaleY(), 1.0f},
               TITLE_SHOW_SPEED, 0.0f, 0.0f, nullptr);
    // With null the bar still moves in, but keeps its former text and font.
    if (text == nullptr)
        return;
    std::printf("frontend: title \"%s\"\n", text);
    std::fflush(stdout);
    m_TitleText = text;
    m_pTitleBar->SetText(text);
    if (smallFont)
        m_pTitleBar->UseSmallFont();
    else
        m_pTitleBar->UseTitleFont();
}

void MenuManager::HideTitle()
{
    if (m_pTitleBar == nullptr)
        return;
    MoveNodeTo(m_pTitleBar, Vec3{TITLE_HIDDEN_X * GetScreenScaleX(), TITLE_Y * GetScreenScaleY(), 1.0f},
               TITLE_HIDE_SPEED, 0.0f, 0.0f, nullptr);
}

// Made at the first request and then reused. Release deletes it, and SwitchScreens hides it when
// the screen changes.
void MenuManager::ShowInputPopup()
{
    if (m_pInputPopup == nullptr)
    {
        m_pInputPopup = new MenuInputPopup();
        if (m_pFrameBackground != nullptr)
            m_pFrameBackground->AddChild(m_pInputPopup);
    }
    m_pInputPopup->Show();
}

void MenuManager::SetMusic(const char* name)
{
    const int32_t sample = Sound_FindSample(name != nullptr ? name : "none");
    // The same music asked for again plays on without a restart, so screens that share a tune can
    // each name it.
    if (sample == m_iMusicSample)
        return;
    // Stopping needs both the sample and the instance that play gave back. After a name that is
    // not found the old instance number remains, but the negative sample keeps it from being used.
    if (m_iMusicSample >= 0 && m_iMusicInstance >= 0)
        SendSoundMsg2D(m_iMusicSample, 1.0f, SOUND_MUSIC_STOP, 0.0f, m_iMusicInstance);
    m_iMusicSample = sample;
    if (sample >= 0)
        m_iMusicInstance = SendSoundMsg2D(sample, 1.0f, SOUND_MUSIC_PLAY, 0.0f, m_iMusicInstance);
}

void MenuManager::ShowLoadingScreen()
{
    if (pLoadingScreen == nullptr)
        pLoadingScreen = new LoadingScreen();
    // A loading screen kept from an earlier front end was detached by Release and has to be hung
    // into the new scene.
    if (pMenuScene != nullptr && pLoadingScreen->GetParent() != pMenuScene)
    {
        pLoadingScreen->Detach();
        pMenuScene->AddChild(pLoadingScreen);
    }
    CloseDoors();
    // Without a database or a current track the loading screen is shown with no name.
    const TrackInfo* track = m_pGameDB != nullptr ? m_pGameDB->m_pCurrentTrack : nullptr;
    pLoadingScreen->Show(track != nullptr ? track->m_Name.c_str() : nullptr);
    if (kzGame::s_pTimerList != nullptr)
        kzGame::s_pTimerList->RemoveAll();
    SetMusic("STRUCTGARAGE");
}

MenuCheckbox* MenuManager::GetTallSwitch(int32_t i) const
{
    return i >= 0 && i < MENU_TALL_SWITCHES ? m_apTallSwitches[i] : nullptr;
}

MenuCheckbox* MenuManager::GetSmallSwitch(int32_t i) const
{
    return i >= 0 && i < MENU_SMALL_SWITCHES ? m_apSmallSwitches[i] : nullptr;
}

MenuScene* MenuManager::GetScene() const { return pMenuScene; }

// --- callbacks ------------------------------------------------------------------------------------

void MenuManager::OpenScreenCallback(void* owner, intptr_t type, MenuControl*, int32_t event)
{
    // Type 0 is ignored, so a control without a target screen can share this callback.
    if (event != MENU_EVENT_CLICK || owner == nullptr || type == 0)
        return;
    static_cast<MenuManager*>(owner)->OpenScreen(int32_t(type));
}

void MenuManager::RequestBackCallback(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event != MENU_EVENT_CLICK || owner == nullptr)
        return;
    static_cast<MenuManager*>(owner)->RequestBack();
}

void MenuManager::StartRaceCallback(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event != MENU_EVENT_CLICK || owner == nullptr)
        return;
    auto* manager = static_cast<MenuManager*>(owner);
    if (manager->m_pCurrentScreen != nullptr)
        manager->m_pCurrentScreen->Close();
    manager->CloseDoors();
    kzGame::StartFade(0.0f, 1.0f, 0, 0.8f, 0.8f, false, true, true);
    // Timed between the other steps: the doors are removed at 0.72 seconds and the game state
    // changes at 0.8, so they are gone before the race begins to load.
    if (kzGame::s_pTaskList != nullptr)
        kzGame::s_pTaskList->AddWithTimeout(0.72f, TASK_MENU_DOOR_CLEANUP, DoorCleanupTask, 0.0f, nullptr, 0);
    kzGame::RequestGameStateDelayed(0.8f, GAMESTATE_INGAME, RACEPHASE_RACING, false);
    kzGame::s_iFrontEndScreen = MENUSCREEN_START;
    CDAudio_Play(1, 1.0f, CDFLAG_RANDOM | CDFLAG_PLAY_TO_END | CDFLAG_KEEP_GOING);
}

void MenuManager::RestartFrontEndCallback(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event != MENU_EVENT_CLICK || owner == nullptr)
        return;
    static_cast<MenuManager*>(owner)->CloseDoors();
    kzGame::RequestGameStateDelayed(0.8f, GAMESTATE_UI_START, RACEPHASE_NONE, false);
    kzGame::s_iFrontEndScreen = MENUSCREEN_START;
}

void MenuManager::SwitchPatternCallback(void* owner, intptr_t, MenuControl*, int32_t event)
{
    if (event != MENU_EVENT_CLICK || owner == nullptr)
        return;
    auto* manager = static_cast<MenuManager*>(owner);
    int32_t pattern = 0;
    for (int32_t i = 0; i < MENU_SMALL_SWITCHES; ++i)
    {
        if (manager->m_apSmallSwitches[i] != nullptr && manager->m_apSmallSwitches[i]->IsOn())
            pattern |= 1 << (MENU_SMALL_SWITCHES - 1 - i);
    }
    if (pattern == MENU_SWITCH_PATTERN)
        manager->OpenScreen(MENUSCREEN_CREDITS);
}

int32_t MenuManager::TallSwitchMask() const
{
    int32_t mask = 0;
    for (int32_t i = 0; i < MENU_TALL_SWITCHES; ++i)
    {
        if (m_apTallSwitches[i] != nullptr && m_apTallSwitches[i]->IsOn())
            mask |= 1 << i;
    }
    return mask;
}

void MenuManager::DebugToggleCallback(void* owner, intptr_t, MenuControl*, int32_t event)
{
    // Without the environment variable the switches still move, but no mask is recorded and
    // nothing is counted.
    if (event != MENU_EVENT_CLICK || owner == nullptr || std::getenv(MENU_UNLOCK_VARIABLE) == nullptr)
        return;
    auto* manager = static_cast<MenuManager*>(owner);
    // The old mask is saved on every click, armed or not, because the last test below needs to see
    // the step from one mask to the next.
    manager->m_iDebugPrevMask = manager->m_iDebugMask;
    manager->m_iDebugMask = manager->TallSwitchMask();
    if (!manager->m_bDebugArmed)
    {
        // Only clicks that leave the fourth switch alone on are counted. Turning it off gives mask
        // 0 and returns here without touching the time, so the gap is measured from one such state
        // to the next.
        if (manager->m_iDebugMask != 8)
            return;
        // Counted only while the counted events come less than the gap apart.
        if (g_fFrameTime - manager->m_fDebugLastTime < MENU_DEBUG_TOGGLE_GAP)
            ++manager->m_iDebugCount;
        else
            manager->m_iDebugCount = 0;
        manager->m_fDebugLastTime = g_fFrameTime;
        if (manager->m_iDebugCount >= MENU_DEBUG_TOGGLE_COUNT)
        {
            manager->ShowMessage("Cheats enabled", false);
            manager->m_bDebugArmed = 1;
        }
        // The click that arms the switches ends here as well, so the test below starts with the
        // next one.
        return;
    }
    // Needs every switch off before and only the first one on now. Reaching mask 1 by turning off
    // another switch does not count, since the mask before was not 0.
    if (manager->m_iDebugPrevMask == 0 && manager->m_iDebugMask == 1)
    {
        if (pMenuScene != nullptr)
            pMenuScene->SetDragAll(true);
        manager->ShowMessage("Wackadoo", false);
    }
}
