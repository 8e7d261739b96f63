#pragma once
// The front end's controller: the fixed furniture (scene, frame background with its bars, switches
// and scan lines, the pointer, the camera and the doors), the screen cache and its factory, the
// switch between screens behind the doors, the history that back walks, keyboard input to the
// focused control, pointer input to the node under the pointer, the menu sounds and music, and the
// services screens call: messages, the modal dialog, the title, the name-entry popup, fonts and
// backgrounds. The game core makes the one instance, pMenuSystem, when the front end opens.
#include <cstdint>

#include "frontend/menu/MenuControl.h"
#include "library/foundation/TString.h"

class BleakDB;
class Task;
class PlayerInfo;
class TInputManager;
struct TTextureRecord;
class MenuScene;
class MenuPage;
class MenuFont;
class MenuTiledBackground;
class MenuTitleBar;
class MenuMessageBar;
class MenuCheckbox;
class MenuPointer;
class MenuInputPopup;
class MenuCamera;
class MenuScanLines;
class MenuDialogBox;

// Screen types of the factory.
enum : int32_t
{
    MENUSCREEN_TITLE = 0,
    MENUSCREEN_START = 1,
    MENUSCREEN_CREDITS = 2,
    MENUSCREEN_QUIT = 3,
    MENUSCREEN_QUIT_INGAME = 4,
    MENUSCREEN_NET_CONNECTION = 5,
    MENUSCREEN_NET_JOIN = 6,
    MENUSCREEN_NET_CREATE = 7,
    MENUSCREEN_NET_SERVER_OPTIONS = 8,
    MENUSCREEN_NET_RACE_SELECT = 9,
    MENUSCREEN_RACE_SELECT = 10,
    MENUSCREEN_GARAGE = 11,
    MENUSCREEN_PAINT = 12,
    MENUSCREEN_LOAD_SAVE = 13,
    MENUSCREEN_OPTIONS = 14,
    MENUSCREEN_FREE_RACE_OPTIONS = 15,
    MENUSCREEN_GRAPHICS_OPTIONS = 16,
    MENUSCREEN_CONTROLS = 17,
    MENUSCREEN_SOUND_OPTIONS = 18,
    MENUSCREEN_NONE = 19,
    MENUSCREEN_FORCE_FEEDBACK = 20,
    MENUSCREEN_DETAIL_OPTIONS = 21,
    MENUSCREEN_CAR_PURCHASE = 22,
    MENUSCREEN_STATISTICS = 23,
    MENUSCREEN_NEW_GAME = 24,
    MENUSCREEN_CONNECT = 25,
    MENUSCREEN_TYPE_COUNT = 26,
};

// Transition states.
enum : int32_t
{
    MENUTRANSITION_IDLE = 0,
    MENUTRANSITION_CLOSING = 1,
    MENUTRANSITION_OPENING = 2,
};

constexpr int32_t MENU_HISTORY_SIZE = 99;
constexpr int32_t MENU_FONT_COUNT = 5;
constexpr int32_t MENU_BACKGROUND_COUNT = 12;
constexpr int32_t MENU_BACKGROUND_SURROUND = 8;
constexpr int32_t MENU_TALL_SWITCHES = 4;
constexpr int32_t MENU_SMALL_SWITCHES = 9;
// Switches 0, 4 and 8 on, the rest off, open the credits.
constexpr int32_t MENU_SWITCH_PATTERN = 0x111;
// Counted debug-toggle events that arm it.
constexpr int32_t MENU_DEBUG_TOGGLE_COUNT = 121;
constexpr float MENU_DEBUG_TOGGLE_GAP = 0.8f;
// The title screen hands over to the start menu after this long, once the doors are fully open.
constexpr float MENU_TITLE_HOLD = 5.0f;
constexpr int32_t TASK_MENU_TITLE = 510;
// Set in the environment, it unlocks the hidden debug toggle and the difficulty names.
constexpr const char* MENU_UNLOCK_VARIABLE = "BKN_UNLOCK";
constexpr int32_t MENU_CLEAR_DEFAULT = 3;

// Makes the screen of one type; null when it cannot be made.
class MenuManager;
using MenuScreenMaker = MenuPage* (*)(MenuManager* manager);

// The five menu fonts, made on first use; null outside 0-4.
MenuFont* GetMenuFont(int32_t id);
// The twelve backgrounds (0-7 "Title", 8 "Surround", 9-11 "Garage"), made on first use and detached
// from wherever they were shown; null outside 0-11.
MenuTiledBackground* GetMenuBackground(int32_t id);
// The "Misc_Strings" page handle, fetched on first use and kept.
int32_t GetMiscStrings();
// Destroy the fonts and the backgrounds made so far (the manager's destructor does both).
void ReleaseMenuFonts();
void ReleaseMenuBackgrounds();

class MenuManager
{
public:
    MenuManager(TInputManager* inputManager, BleakDB* gameDatabase);
    MenuManager(const MenuManager&) = delete;
    MenuManager& operator=(const MenuManager&) = delete;
    ~MenuManager();

    void Update(float dt);
    void Draw();

    // --- navigation ------------------------------------------------------------------------------
    // Null, with nothing changed, for a type outside 0-25; otherwise the screen the switch will open
    // (null for type 19) behind closing doors (type 0 leaves them open).
    MenuPage* OpenScreen(int32_t type);
    void RequestBack();
    void PushHistory(MenuPage* screen);
    // Forgets the history and leaves the screen as its one entry (none for null).
    void ResetHistory(MenuPage* screen)
    {
        m_iTop = 0;
        PushHistory(screen);
    }
    // The cached screen of the type, made by its maker on first use; null for none.
    MenuPage* GetScreen(int32_t type);

    // --- services for screens --------------------------------------------------------------------
    void ShowMessage(const char* text, bool red);
    // The pressed button's bit (1 Yes, 2 No, 4 OK, 8 Cancel); 0 when no dialog could be made, the
    // program is asked to quit or the frame limit runs out first.
    int32_t ShowModalDialog(const char* text, int32_t buttons);
    void ShowTitle(const char* text, bool smallFont);
    // What a screen's Open does first: the pointer shown, the title, the frame background shown and
    // the screen first in the scene, behind the frame.
    void ShowScreen(MenuPage* screen, const char* title, bool smallTitle);
    void HideTitle();
    void ShowInputPopup();
    void SetMusic(const char* name);
    void ShowLoadingScreen();
    static MenuFont* GetMenuFont(int32_t id) { return ::GetMenuFont(id); }
    static MenuTiledBackground* GetMenuBackground(int32_t id) { return ::GetMenuBackground(id); }
    static int32_t GetMiscStrings() { return ::GetMiscStrings(); }

    // --- the screen factory ----------------------------------------------------------------------
    // Each screen's owner registers its maker; a type with none shows a placeholder message. The
    // table outlives the managers. Answers the maker it replaces (tests put it back).
    static MenuScreenMaker RegisterScreenMaker(int32_t type, MenuScreenMaker maker);
    static MenuScreenMaker GetScreenMaker(int32_t type);

    // --- callbacks that screens give their controls (act on MENU_EVENT_CLICK) ---------------------
    static void OpenScreenCallback(void* owner, intptr_t type, MenuControl* sender, int32_t event);
    static void RequestBackCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void StartRaceCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void RestartFrontEndCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    // The frame background's hidden switches.
    static void SwitchPatternCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);
    static void DebugToggleCallback(void* owner, intptr_t user, MenuControl* sender, int32_t event);

    // --- state -----------------------------------------------------------------------------------
    MenuPage* GetCurrentScreen() const { return m_pCurrentScreen; }
    MenuPage* GetNextScreen() const { return m_pNextScreen; }
    int32_t GetTransitionState() const { return m_iTransition; }
    int32_t GetHistoryTop() const { return m_iTop; }
    // Entries 1 to top; null outside.
    MenuPage* GetHistoryEntry(int32_t index) const;
    bool GetPushHistory() const { return m_bPushHistory != 0; }
    void SetPushHistory(bool on) { m_bPushHistory = on ? 1 : 0; }
    bool IsBackRequested() const { return m_bBackRequest != 0; }
    BleakDB* GetGameDatabase() const { return m_pGameDB; }
    PlayerInfo* GetLocalPlayer() const { return m_pLocalPlayer; }
    MenuScene* GetScene() const;
    MenuTiledBackground* GetFrameBackground() const { return m_pFrameBackground; }
    MenuTitleBar* GetTitleBar() const { return m_pTitleBar; }
    MenuMessageBar* GetMessageBar() const { return m_pMessageBar; }
    MenuCheckbox* GetTallSwitch(int32_t i) const;
    MenuCheckbox* GetSmallSwitch(int32_t i) const;
    MenuPointer* GetPointer() const { return m_pPointer; }
    MenuInputPopup* GetInputPopup() const { return m_pInputPopup; }
    MenuCamera* GetCamera() const { return m_pCamera; }
    MenuNode* GetCameraNode() const { return m_pCameraNode; }
    MenuScanLines* GetScanLines() const { return m_pScanLines; }
    MenuDialogBox* GetModalDialog() const { return m_pModalDialog; }
    int32_t GetMusicSample() const { return m_iMusicSample; }
    int32_t GetMusicInstance() const { return m_iMusicInstance; }
    int32_t GetClearMode() const { return m_iClearMode; }
    void SetClearMode(int32_t mode) { m_iClearMode = mode; }
    bool IsDebugToggleArmed() const { return m_bDebugArmed != 0; }
    int32_t GetDebugToggleCount() const { return m_iDebugCount; }
    // The type the screen was made for; -1 for a screen not in the cache.
    int32_t ScreenTypeOf(const MenuPage* screen) const;
    // Doors that are fully open (none counts as open), and doors that are not moving.
    bool AreDoorsOpen() const;
    bool AreDoorsSettled() const;
    // Keys, the pointer and back reach the screens (the loading overlay is idle or absent).
    bool IsInputReady() const;
    // The title screen's task, ending or cleared away: hands over to the start menu.
    void OnTitleTaskGone(Task* task);

private:
    struct ScreenRecord
    {
        int32_t type;
        MenuPage* screen;
        ScreenRecord* next;
    };
    // The constructor's and the destructor's work; Release also undoes a Build that stopped part-way.
    void Build(TInputManager* inputManager);
    void Release();
    MenuPage* MakeScreen(int32_t type);
    void HandlePointer();
    // Moves or turns the dragged node after the pointer at (px, py) pixels.
    void Drag(float px, float py, bool dragAll);
    void GoBack();
    void SwitchScreens();
    void PlayMenuSound(int32_t sample) const;
    void CloseDoors();
    void OpenDoors();
    int32_t TallSwitchMask() const;

    BleakDB* m_pGameDB;
    PlayerInfo* m_pLocalPlayer;
    uint8_t m_bPushHistory = 1;
    MenuPage* m_pNextScreen = nullptr;
    MenuPage* m_pCurrentScreen = nullptr;
    MenuPage* m_apHistory[MENU_HISTORY_SIZE + 1] = {};
    int32_t m_iTop = 0;
    uint8_t m_bBackRequest = 0;
    int32_t m_iTransition = MENUTRANSITION_IDLE;
    MenuTiledBackground* m_pFrameBackground = nullptr;
    MenuTitleBar* m_pTitleBar = nullptr;
    MenuMessageBar* m_pMessageBar = nullptr;
    MenuCheckbox* m_apTallSwitches[MENU_TALL_SWITCHES] = {};
    MenuCheckbox* m_apSmallSwitches[MENU_SMALL_SWITCHES] = {};
    MenuPointer* m_pPointer = nullptr;
    MenuInputPopup* m_pInputPopup = nullptr;
    MenuCamera* m_pCamera = nullptr;
    MenuNode* m_pCameraNode = nullptr;
    MenuScanLines* m_pScanLines = nullptr;
    MenuDialogBox* m_pModalDialog = nullptr;
    int32_t m_iMusicSample = -1;
    int32_t m_iMusicInstance = -1;
    int32_t m_iClearMode = MENU_CLEAR_DEFAULT;

    TString m_TitleText;
    ScreenRecord* m_pScreens = nullptr;
    Task* m_pTitleTask = nullptr;
    bool m_bSearchPushed = false;
    // The menu sounds, looked up by the first Update and the first pointer handling.
    bool m_bSoundsFound = false;
    bool m_bHoverSoundFound = false;
    int32_t m_iSelectSample = -1;
    int32_t m_iScrapeSample = -1;
    int32_t m_iBackSample = -1;
    int32_t m_iHoverSample = -1;
    // The debug toggle: last and current tall-switch masks, counted events, the frame time of the
    // last counted event.
    int32_t m_iDebugMask = 0;
    int32_t m_iDebugPrevMask = 0;
    int32_t m_iDebugCount = 0;
    float m_fDebugLastTime = 0.0f;
    uint8_t m_bDebugArmed = 0;
};

// The one manager, from the front end's open to its close.
extern MenuManager* pMenuSystem;
// The scene every node of the front end hangs in, and the input manager the front end reads; both
// live with the manager.
extern MenuScene* pMenuScene;
extern TInputManager* pMenuInput;
// "half_alpha", the dimming overlay's texture, loaded by the manager.
extern TTextureRecord* pMenuHalfAlpha;
// The pointer's state across frames.
extern MenuNode* pMenuHoverNode;
extern MenuNode* pMenuLastHoverNode;
extern MenuNode* pMenuPressedNode;
extern MenuNode* pMenuDragNode;
extern bool bMenuDragging;
extern Vec3 vMenuLastPointer;
