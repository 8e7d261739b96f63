#pragma once
// The game core: program start-up and shutdown around the start-up list, the main loop with its
// game-state machine, the per-frame tick with the fixed-step world, the screen fade and the frame
// render. Free functions over module globals, continuing the namespace of Core/base/kzGame.h.
// Everything runs on the main thread.
#include <cstdint>

#include "Core/base/kzGame.h"
#include "library/foundation/TString.h"

struct TStartupOptions;
class Task;
class Timer;
class TaskList;
class TimerList;
class TFrame;
class PlayerInfo;
class TFont;
class NetManager;
class TConsole;

// Race phases.
enum RacePhase : int32_t
{
    RACEPHASE_NONE = 0,
    RACEPHASE_FRONT_END = 1,
    RACEPHASE_RACING = 2,
    RACEPHASE_ENDING = 3,
    RACEPHASE_OVER = 4,
};

// Task ids of the game core.
constexpr int32_t TASK_VIEWPORT_ANIMATION = 101;
constexpr int32_t TASK_RACE_OVER_WAIT = 104;
constexpr int32_t TASK_DELAYED_STATE_REQUEST = 105;

// The screen fade, one at a time, owned by the fade timer. Alphas are 0-255.
struct TFadeRecord
{
    float fStartAlpha = 0.0f;
    float fAlpha = 0.0f;
    float fEndAlpha = 0.0f;
    float fDuration = 0.0f;
    float fAlphaRate = 0.0f;
    float fElapsed = 0.0f;
    float fLastTimerTime = 0.0f;
    uint32_t uColour = 0;
    float fStartVolume = 0.0f;
    float fVolume = 0.0f;
    float fEndVolume = 0.0f;
    float fVolumeRate = 0.0f;
    uint8_t bFadeSound = 0;
    uint8_t bPingPong = 0;
    uint8_t bRemoveWhenDone = 0;
    uint8_t bFinished = 0;
};

// The module switches of the tick and the render; all on at load.
struct TGameEnables
{
    uint8_t bEffects = 1;
    uint8_t bExplosions = 1;
    uint8_t bAnimSequences = 1;
    uint8_t bPathFollowers = 1;
    uint8_t bAIPaths = 1;
    uint8_t bHud = 1;
    uint8_t bRadar = 1;
    uint8_t bAnimProps = 1;
    uint8_t bPedestrians = 1;
    uint8_t bLandShadows = 1;
    uint8_t bOpponentsDraw = 1;
    uint8_t bRaceEnd = 1;
    uint8_t bCheckpoints = 1;
    uint8_t bSound = 1;
    uint8_t bWorld = 1;
    uint8_t bMissions = 1;
    uint8_t bReplayRecording = 1;
    uint8_t bTasks = 1;
    uint8_t bSkyClear = 1;
    uint8_t bStaticMeshes = 1;
    uint8_t bUnderwaterTint = 1;
};

namespace kzGame
{
constexpr float WORLD_STEP = 0.04f;
constexpr float MAX_FRAME_STEP = 0.08f;
constexpr float MAX_WORLD_BACKLOG = 0.2f;
constexpr int GLOBAL_TEXT_COUNT = 15;

// --- program level -------------------------------------------------------------------------------
// Brings the start-up list up with these options and the game database (unless the list is up
// already), then the game core's own program-level steps. A fatal error is raised as ErrorException;
// no database is the abort. Destroy takes down what started, also after a failure.
bool Startup(const TStartupOptions& options);
// Undoes Startup, the start-up list included; safe after a start that stopped early.
void Destroy();
// Init, the main loop until the quit flag is set, Shutdown.
void Run();
void Init();
void Shutdown();
// The per-frame callback: the window system's messages; the running flag.
bool PumpMessages();
// One frame.
void Tick();
// The frame-rate figure after a frame of frameTime seconds: a running average of the frame times
// (a frame without time changes nothing), or 1 / fixedStep when the clock runs on a fixed step.
float NextFrameRate(float rate, float frameTime, float fixedStep);
bool IsQuitting();
void StepWorld(float dt);
void StepEffects(float dt);
void StepExplosions(float dt);
void UpdateListener(float dt);
void CountFrame();

// --- states --------------------------------------------------------------------------------------
void SwitchGameState();
void CloseState();
void OpenState();
// Fades to black over the seconds when asked; then sets the race phase and requests the state.
Task* RequestGameStateDelayed(float seconds, int32_t state, int32_t phase, bool fade);
void Quit();
Task* EndRace(int32_t state, int32_t phase, int32_t mode, float wait);
// Leaves a free drive that cannot go on: marked abandoned, back to the front end's screen 10.
void AbandonRace();
void LetterboxIn();
void LetterboxOut();
void ApplyModuleOptions();
// The campaign's reward, paid once: the closing movie at the next level close, the local player's
// completion count up by one and every car of the database in the garage.
void AwardCompletion();
// Saves the local player's career, slot 1 as the autosave and slot 0 as a new save, described by the
// first group and race not yet won and the credits; the save's time stamp, 0 (with one log line)
// when it could not be written.
uint32_t SaveGameToSlot(int32_t slot);
// The level of the race at the race index (GameLevel.h holds its objects): false when its cameras,
// track or ambient sounds cannot be set up. The close is false when articulated bodies are left.
bool LoadLevel();
bool CloseLevel();
// --- movies (GAMESTATE_FMV) -----------------------------------------------------------------------
using MovieCallback = void (*)();
// Starts the movie "<id>.bik": true when it plays. False when the file is missing (nothing changed,
// no callback) or when its player could not open it (everything restored, the callback called).
bool PlayMovie(const char* id, MovieCallback callback);
// Plays a null-terminated list of ids one after the other; the callback runs once after the last.
bool PlayMovieList(const char* const* list, MovieCallback callback);
// The per-frame step in GAMESTATE_FMV: the next picture, Space or menu select skipping the movie.
void UpdateMovie();
void SetMovieDisplayMode(bool on);
bool IsMoviePlaying();
// The last start failed in its player (not for a missing file): it has called back already.
bool LastMovieOpenFailed();
bool IsMovieDisplayMode();
// The intro list of a text language, null-terminated.
const char* const* IntroMovieList(int32_t language);
// The intro list of the current language; GAMESTATE_UI_START at once when it does not start.
void PlayIntroMovies();
void OnIntroMoviesDone();
// Front-end screen 2 after the race has ended towards GAMESTATE_UI_START.
void OnClosingMovieDone();
// The movie player's surfaces are the game renderer's from here on.
void InstallMovieSurfaces();
// Unattended runs (fixed step, input script) skip the intro list unless asked for it.
inline uint8_t s_bSkipIntroMovies = 0;

// The four bitmap fonts from "assets\fonts.pak", with a renderer and the pack; none otherwise.
// The first three are also the head-up display's and the menus', the last the console's and the chat's.
constexpr int FONT_COUNT = 4;
extern const char* const FONT_NAMES[FONT_COUNT];
inline TFont* s_pFonts[FONT_COUNT] = {};
void LoadFonts();
void UnloadFonts();

// --- fades and render ----------------------------------------------------------------------------
void StartFade(float fromAlpha, float toAlpha, uint32_t colour, float seconds, float timerDuration, bool pingPong,
               bool removeWhenDone, bool fadeSound);
bool IsFadeRunning();
// The fade timer's record; null without a fade timer.
TFadeRecord* GetFadeRecord();
void SetUiViewFrame();
void Render();
void RenderNoDisplay();

// --- module globals ------------------------------------------------------------------------------
inline TaskList* s_pTaskList = nullptr;
inline TimerList* s_pTimerList = nullptr;
inline TFrame* s_pUiCamera = nullptr;
inline TFrame* s_pCurrentCamera = nullptr;
// The local player, also in the database's player list, from Init to Shutdown.
inline PlayerInfo* s_pLocalPlayer = nullptr;
// The network manager, from Startup to Destroy (also g_pNetManager).
inline NetManager* s_pNetManager = nullptr;
inline TGameEnables s_Enables;

inline int32_t s_iRunning = 1;
inline uint8_t s_bQuit = 0;
// Set when the run could not start what it was launched to do (a dedicated server that could not
// host): the program ends with its failed start-up's code, and its log does not end as a normal one.
inline uint8_t s_bStartFailed = 0;
inline uint8_t s_bNetworkGame = 0;
inline uint8_t s_bConsoleMode = 0;

inline float s_fFrameTime = 0.0f;
// The frame-rate figure, frames a second: 60 at start, then the measured rate (1 / step under a
// fixed step). The network cars and the car-state writer compare it with 13.
inline float s_fFrameRate = 60.0f;
inline float s_fStateTime = 0.0f;
inline float s_fLevelTime = 0.0f;
inline float s_fFrameCounter = 0.0f;
inline float s_fTimeScale = 1.0f;
inline uint8_t s_bClampFrameTime = 1;
inline uint8_t s_bClampOnce = 0;
inline float s_fWorldRemainder = 0.0f;
inline uint8_t s_bWorldStepped = 0;

inline float s_fScreenScaleX = 1.0f;
inline float s_fScreenScaleY = 1.0f;
inline int32_t s_UiViewport[4] = {0, 0, 320, 200};

inline int32_t s_iRacePhase = RACEPHASE_NONE;
inline uint8_t s_bRaceEnding = 0;
inline int32_t s_iFrontEndScreen = 0;
inline uint8_t s_bAutosavePending = 0;
inline uint8_t s_bFirstInGame = 1;
inline uint8_t s_bLetterboxActive = 0;
inline int32_t s_iHoldReturnState = 0;
inline float s_fHoldTime = 0.0f;
inline float s_fHoldLength = 0.0f;
inline int32_t s_iGameWidth = 0;
inline int32_t s_iGameHeight = 0;
inline int32_t s_iLanguage = 0;

// The fifteen texts of the race and mission end, each its key until start-up localises it.
extern TString s_GlobalTexts[GLOBAL_TEXT_COUNT];
extern const char* const GLOBAL_TEXT_KEYS[GLOBAL_TEXT_COUNT];
// Each global text looked up as a key on the page "Misc_Strings" of the current language, which is
// loaded when it is not; false, and every text its key, without the page.
bool LoadGlobalTexts();
inline TString s_OptionsFileName = "Options.txt";
// The game's commands on the console (the program's one console is remade with its controls).
void AddConsoleCommands(TConsole* console);
}  // namespace kzGame

// Open and close the front end (both true).
bool UiInit();
bool UiClose();
