/*
 * Builds the input manager, console, car controls and table-driven game actions in dependency
 * order, and tears them down with the input manager last. Each action's control is stored at its
 * table index, which is how GetAction finds it later. Key bindings live in the input manager while
 * the car options live in the car controls, so loading and saving pass both to the bindings-file
 * functions. The console pointer mirrors a global that other code can replace, so ownership is
 * checked again before it is destroyed.
 */
#include "Core/controls/GameControls.h"

#include "Core/game/kzGame.h"

#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/console/TConsole.h"
#include "library/foundation/dbg.h"
#include "library/input/InputBindingsFile.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "vehicles/CarControls.h"

// Assigned only after the constructor has returned, so code called during construction still sees
// the previous value, null on a first start.
GameControls* g_pGameControls = nullptr;

// Rows are matched to GameAction by position alone: row 3 is GAME_ACTION_RECOVER. Insert or move a
// row and its enumerator together. A missing row would still compile, leaving a null name at the
// end. Scancodes are not unique, 28 being the default of both recover and replay recording, so
// identify an action by its index, not by its key.
const TGameActionEntry g_GameActions[GAME_ACTION_COUNT] = {
    {"CONTROLS_INCAR_VIEW", true, 46, true, false},
    {"CONTROLS_CAR_CHANGE", true, 50, true, false},
    {"CONTROLS_CHAT", true, 45, true, false},
    {"CONTROLS_RECOVER", true, 28, true, false},
    {"CONTROLS_MOUSE_LOOK", true, 38, true, false},
    {"CONTROLS_BACKLOOK", true, 48, true, false},
    {"CONTROLS_SIREN", true, 18, true, false},
    {"CONTROLS_MAP_TOGGLE", true, 15, true, false},
    {"CONTROLS_PREVIOUS_POWERUP", true, 30, true, false},
    {"CONTROLS_NEXT_POWERUP", true, 31, true, false},
    {"CONTROLS_USE_POWERUP", true, 56, true, false},
    {"CONTROLS_USE_MISSION_POWERUP", true, 29, true, false},
    {"CONTROLS_CHANGE_TARGET", true, 21, true, false},
    {"CONTROLS_AUTO_TARGET", true, 20, true, false},
    {"Show Driver Names", false, 49, true, false},
    {"CONTROLS_TOGGLE_HUD", true, 35, true, false},
    {"Pause", false, 25, false, false},
    {"Quit", false, 1, false, false},
    {"Reduce Clipping Distance", false, 12, false, false},
    {"Increase Clipping Distance", false, 13, false, false},
    {"", false, 57, false, true},
    {"Toggle Replay", false, 156, false, true},
    {"Toggle Frame Rate", false, 33, false, true},
    {"Replay Toggle Recording", false, 28, false, true},
    {"Play replay forwards", false, 52, false, true},
    {"Play replay backwards", false, 51, false, true},
    {"Rewind replay to start", false, 19, false, true},
    {"Replay Fast Rewind", false, 39, false, true},
    {"Replay Fast Forward", false, 40, false, true},
    {"Map Autocenter", false, 76, false, false},
    {"Mission Reset", false, 80, false, false},
    {"Freeze Timer", false, 75, false, false},
    {"Shit a powerup", false, 77, false, false},
    {"Scroll map up", false, 72, false, false},
    {"Mission Status", false, 53, false, false},
    {"Freeze Timer", false, 81, false, false},
    {"Console", false, 41, false, false},
    {"CD Control: Next Track", false, 73, false, false},
    {"CD Control: Previous Track", false, 81, false, false},
    {"CD Control: Stop", false, 83, false, false},
    {"Movable object placement select", false, 207, false, false},
    {"Movable object placement up", false, 201, false, false},
    {"Movable object placement down", false, 209, false, false},
    {"Movable object place", false, 199, false, false},
    {"Movable object delete", false, 181, false, false},
    {"Movable object select closest", false, 211, false, false},
    {"Movable object rotate", false, 78, false, false},
    {"Movable object rotate", false, 74, false, false},
    {"Screen Shot", false, 183, false, false},
    {"F1", false, 59, false, false},
    {"F2", false, 60, false, false},
    {"F3", false, 61, false, false},
    {"F4", false, 62, false, false},
    {"F5", false, 63, false, false},
    {"F6", false, 64, false, false},
    {"F7", false, 65, false, false},
    {"F8", false, 66, false, false},
    {"F9", false, 67, false, false},
    {"F10", false, 68, false, false},
    {"F11", false, 87, false, false},
    {"F12", false, 88, false, false},
};

namespace
{
// Key and device-part names in the game's language, where the page has a text for them.
void LocaliseInputNames(int32_t page)
{
    for (int i = 0; i < INPUT_OBJECT_NAME_COUNT; ++i)
    {
        const char* key = input_GetObjectTextKey(i);
        const TString text = TStringsDatabase::FindText(page, key);
        // A missing text keeps the existing name. A refused one is only logged, so a bad
        // translation does not stop start-up.
        if (!text.IsEmpty() && !input_SetObjectName(i, text.c_str()))
            dbg_Printf("GameControls: the text of %s is not a name of that part: \"%s\"\n", key, text.c_str());
    }
    for (int code = 0; code < INPUT_KEY_NAME_COUNT; ++code)
    {
        const TString& key = input_GetKeyTextKey(code);
        // Some codes have no text key; they keep the name they have.
        if (key.IsEmpty())
            continue;
        const TString text = TStringsDatabase::FindText(page, key);
        if (!text.IsEmpty())
            input_SetKeyName(code, text.c_str());
    }
}

// Null while the database or its options do not exist, so callers must test the result.
const GameOptions* Options()
{
    return g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
}
} // namespace

GameControls::GameControls(WndWindow* mainWindow, bool loadPlayerBindings)
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", true);
    m_pInputManager = new TInputManager(mainWindow, true);
    // A constructor that throws never gets its destructor run, so from here on the catch block has
    // to release whatever was already built.
    try
    {
        LocaliseInputNames(page);
        // The program's one console, reading this input manager's keyboard.
        CreateConsole(m_pInputManager, "console_bgnd", "LucidaConsole6x10");
        m_pConsole = g_pConsole;
        kzGame::AddConsoleCommands(m_pConsole);
        // Must exist before LoadBindings below, which reads and writes the car options through it.
        m_pCarControls = new CarControls(m_pInputManager);
        for (int i = 0; i < GAME_ACTION_COUNT; ++i)
        {
            const TGameActionEntry& a = g_GameActions[i];
            TString text;
            if (a.localised)
                text = TStringsDatabase::FindText(page, a.name);
            // An empty text falls back to the table name, so an untranslated "CONTROLS_CHAT"
            // appears as that key instead of a blank. Rows that are not localised skip the lookup
            // and take the same path.
            m_pActions[i] = m_pInputManager->AddControl(a.scancode, text.IsEmpty() ? a.name : text.c_str(),
                                                        a.userBindable, a.shareable);
        }
        // Comes after the loop so that the actions are already registered when the player's file
        // is applied over their default keys.
        if (loadPlayerBindings)
            LoadBindings();
        if (const GameOptions* options = Options())
            m_pCarControls->SetForceFeedbackStrengths(options->m_CtrlForceFeedback);
    }
    catch (...)
    {
        // Members not reached yet are still null from their initialisers, which makes these three
        // releases valid after a failure at any step.
        DestroyOwnConsole();
        delete m_pCarControls;
        delete m_pInputManager;
        throw;
    }
}

GameControls::~GameControls()
{
    // The console and the car controls read the input manager's devices: they go before it.
    DestroyOwnConsole();
    delete m_pCarControls;
    delete m_pInputManager;
}

// Meant to follow ReleaseConsole. The commands were added to the earlier console object, so the
// new one needs them again.
void GameControls::RemakeConsole()
{
    CreateConsole(m_pInputManager, "console_bgnd", "LucidaConsole6x10");
    m_pConsole = g_pConsole;
    kzGame::AddConsoleCommands(m_pConsole);
}

void GameControls::DestroyOwnConsole()
{
    // A console made since in place of ours is its maker's.
    if (m_pConsole && g_pConsole == m_pConsole)
        DestroyConsole();
    // Cleared in either case, so a second call, such as the destructor's after ReleaseConsole,
    // does nothing.
    m_pConsole = nullptr;
}

TInputControl* GameControls::GetAction(GameAction action) const
{
    // Out-of-range values such as -1 or GAME_ACTION_COUNT give null instead of reading outside the
    // array. A valid action can also hold null, so callers test the result anyway.
    return action >= 0 && action < GAME_ACTION_COUNT ? m_pActions[action] : nullptr;
}

bool GameControls::LoadBindings()
{
    // Works on a copy that starts from the current options; when loading returns false the copy is
    // dropped and the car controls keep what they had.
    TInputCarOptions options = m_pCarControls->GetFileOptions();
    if (!input_LoadUserBindings(*m_pInputManager, options))
        return false;
    m_pCarControls->SetFileOptions(options);
    return true;
}

void GameControls::LoadDefaultBindings()
{
    TInputCarOptions options = m_pCarControls->GetFileOptions();
    input_LoadDefaultBindings(*m_pInputManager, options);
    // Reached only if the defaults loaded: an error raised above leaves the car options untouched.
    m_pCarControls->SetFileOptions(options);
}

void GameControls::SaveBindings()
{
    // The options are fetched at the moment of saving, so changes made in the car controls since
    // the last load are included.
    input_SaveUserBindings(*m_pInputManager, m_pCarControls->GetFileOptions());
}

bool GameControls::BuildBindingsFile(std::vector<uint8_t>& out) const
{
    // Takes the same two sources as SaveBindings; a setting kept anywhere else would not reach the
    // bytes.
    return input_WriteBindingsFile(*m_pInputManager, m_pCarControls->GetFileOptions(), out);
}
