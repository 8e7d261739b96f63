#pragma once
// The game's owner of player input for the whole run: the input manager, the names of keys and
// device parts in the game's language, the car controls, the game's own actions with their default
// keys, and the bindings files.
//
// "BKN2000.inp" is the player's file in the user folder: a missing one leaves the registered keys; a
// short or damaged one is logged, moved aside as "BKN2000.inp.bad" and the registered keys stay (the
// whole file is checked before anything of it is applied). "assets\DEFAULTS.inp" is game data, read
// only when the player asks for the default keys: a damaged one stops the program.
#include <cstdint>
#include <vector>

class CarControls;
class TConsole;
class TInputControl;
class TInputManager;
struct WndWindow;

// The game's actions, in registration order.
enum GameAction : int
{
    GAME_ACTION_INCAR_VIEW,
    GAME_ACTION_CAR_CHANGE,
    GAME_ACTION_CHAT,
    GAME_ACTION_RECOVER,
    GAME_ACTION_MOUSE_LOOK,
    GAME_ACTION_BACKLOOK,
    GAME_ACTION_SIREN,
    GAME_ACTION_MAP_TOGGLE,
    GAME_ACTION_PREVIOUS_POWERUP,
    GAME_ACTION_NEXT_POWERUP,
    GAME_ACTION_USE_POWERUP,
    GAME_ACTION_USE_MISSION_POWERUP,
    GAME_ACTION_CHANGE_TARGET,
    GAME_ACTION_AUTO_TARGET,
    GAME_ACTION_SHOW_DRIVER_NAMES,
    GAME_ACTION_TOGGLE_HUD,
    GAME_ACTION_PAUSE,
    GAME_ACTION_QUIT,
    GAME_ACTION_REDUCE_CLIPPING,
    GAME_ACTION_INCREASE_CLIPPING,
    GAME_ACTION_REPLAY_PLAY,
    GAME_ACTION_TOGGLE_REPLAY,
    GAME_ACTION_TOGGLE_FRAME_RATE,
    GAME_ACTION_REPLAY_TOGGLE_RECORDING,
    GAME_ACTION_REPLAY_FORWARDS,
    GAME_ACTION_REPLAY_BACKWARDS,
    GAME_ACTION_REPLAY_REWIND,
    GAME_ACTION_REPLAY_FAST_REWIND,
    GAME_ACTION_REPLAY_FAST_FORWARD,
    GAME_ACTION_MAP_AUTOCENTER,
    GAME_ACTION_MISSION_RESET,
    GAME_ACTION_FREEZE_TIMER,
    GAME_ACTION_DROP_POWERUP,
    GAME_ACTION_SCROLL_MAP_UP,
    GAME_ACTION_MISSION_STATUS,
    GAME_ACTION_FREEZE_TIMER_2,
    GAME_ACTION_CONSOLE,
    GAME_ACTION_CD_NEXT_TRACK,
    GAME_ACTION_CD_PREVIOUS_TRACK,
    GAME_ACTION_CD_STOP,
    GAME_ACTION_PLACEMENT_SELECT,
    GAME_ACTION_PLACEMENT_UP,
    GAME_ACTION_PLACEMENT_DOWN,
    GAME_ACTION_PLACE,
    GAME_ACTION_PLACEMENT_DELETE,
    GAME_ACTION_PLACEMENT_SELECT_CLOSEST,
    GAME_ACTION_PLACEMENT_ROTATE,
    GAME_ACTION_PLACEMENT_ROTATE_2,
    GAME_ACTION_SCREEN_SHOT,
    GAME_ACTION_F1,
    GAME_ACTION_F12 = GAME_ACTION_F1 + 11,
    GAME_ACTION_COUNT
};

// One action of the table: its name (a "Misc_Strings" key when localised), default key and the input
// manager's two flags.
struct TGameActionEntry
{
    const char* name;
    bool localised;
    int scancode;
    bool userBindable;
    bool shareable;
};
extern const TGameActionEntry g_GameActions[GAME_ACTION_COUNT];

class GameControls
{
public:
    // Builds everything and loads the player's bindings; `loadPlayerBindings` false leaves the
    // registered keys (the tool that writes the shipped defaults).
    explicit GameControls(WndWindow* mainWindow, bool loadPlayerBindings = true);
    ~GameControls();
    GameControls(const GameControls&) = delete;
    GameControls& operator=(const GameControls&) = delete;

    // The player's "BKN2000.inp": false when it is missing or was damaged (and moved aside).
    bool LoadBindings();
    // "assets\DEFAULTS.inp"; missing or damaged raises "Could not load file DEFAULTS.inp".
    void LoadDefaultBindings();
    // Writes "BKN2000.inp" through a temporary file; a failure keeps the old file and raises
    // "Could not save input prefs to BKN2000.inp".
    void SaveBindings();
    // The bytes a save writes.
    bool BuildBindingsFile(std::vector<uint8_t>& out) const;

    TInputManager* GetInputManager() const { return m_pInputManager; }
    CarControls* GetCarControls() const { return m_pCarControls; }
    TConsole* GetConsole() const { return m_pConsole; }
    // The console goes while a movie owns the screen, and is made again on this input manager after.
    void ReleaseConsole() { DestroyOwnConsole(); }
    void RemakeConsole();
    // Null when there is no keyboard.
    TInputControl* GetAction(GameAction action) const;

private:
    void DestroyOwnConsole();

    TInputManager* m_pInputManager = nullptr; // owned
    CarControls* m_pCarControls = nullptr;    // owned
    TConsole* m_pConsole = nullptr;           // owned; also g_pConsole
    TInputControl* m_pActions[GAME_ACTION_COUNT] = {}; // owned by the input manager
};

// The one game controls object of the run (set by the start-up).
extern GameControls* g_pGameControls;
