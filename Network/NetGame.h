#pragma once
// The network game mode: one object on every machine of a network game, made by the game core at
// level load for the game options' type and deleted at level close. The server takes every rule
// decision and announces it; the client's handlers call the same operations on its own object so
// that both hold the same state. The base keeps the data every mode shares and answers the
// operations a mode need not supply; the modes themselves derive from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TString.h"

class CarDriver;
class PlayerInfo;
class TFont;
class SpecialVolume;
struct Quat;
struct Vec3;

// The game types of the options, 0..5.
enum : int32_t
{
    NETGAME_FREE_FOR_ALL = 0,
    NETGAME_DEATH_RACE = 1,
    NETGAME_KNOCKOUT_RACE = 2,
    NETGAME_BRITISH_BULLDOGS = 3,
    NETGAME_FOX_N_HOUNDS = 4,
    NETGAME_HOT_NUT = 5,
    NETGAME_TYPE_COUNT = 6
};

// The thirteen texts loaded once at the first construction of any mode, from "Misc_Strings".
enum : int32_t
{
    NETGAME_TEXT_YOU_WASTED_EM = 0,
    NETGAME_TEXT_FINISHED_THE_RACE,
    NETGAME_TEXT_FINAL_LAP,
    NETGAME_TEXT_COMPLETED_A_LAP,
    NETGAME_TEXT_WAITING,
    NETGAME_TEXT_LINE_UP,
    NETGAME_TEXT_RESULTS,
    NETGAME_TEXT_CONTINUE,
    NETGAME_TEXT_YOU_GOT_KNOCKED_OUT,
    NETGAME_TEXT_GOT_KNOCKED_OUT,
    NETGAME_TEXT_KNOCKOUT_LINEUP,
    NETGAME_TEXT_KNOCKOUT_RESULTS,
    NETGAME_TEXT_HIT_ESCAPE_TO_QUIT,
    NETGAME_TEXT_COUNT
};

// Their keys, in that order.
extern const char* const NETGAME_TEXT_KEYS[NETGAME_TEXT_COUNT];

// Players the score-sheet list shows at most.
constexpr size_t NETGAME_SHEET_MAX = 20;

// The colour pairs (top, bottom) of the sheets and the in-game lists, the same in every mode.
inline constexpr uint32_t NETGAME_TITLE_COLOURS[2] = {0xFF00FFFCu, 0xFF00408Fu};
inline constexpr uint32_t NETGAME_HINT_COLOURS[2] = {0xFFFFCB00u, 0xFFC54500u};
inline constexpr uint32_t NETGAME_LAG_COLOURS[2] = {0xFFFFBB33u, 0xFF885518u};
inline constexpr uint32_t NETGAME_PLAY_COLOURS[2] = {0xFF22FF22u, 0xFF118811u};
inline constexpr uint32_t NETGAME_RED_COLOURS[2] = {0xFFFF2222u, 0xFF881111u};
// A score sheet line's player ready to leave the sheet, and one not ready (or waiting).
inline constexpr uint32_t NETGAME_READY_COLOURS[2] = {0xFF00FF5Bu, 0xFF00737Du};
inline constexpr uint32_t NETGAME_UNREADY_COLOURS[2] = {0xFF7D690Du, 0xFF5BE10Fu};
// A list line's player lagging by more than this many seconds is drawn in the lag colours.
constexpr float NETGAME_LAG_MARK = 0.5f;
// DrawSheetText's flag that centres the text.
constexpr uint32_t NETGAME_CENTRED = 1;

// The game core's fonts the modes draw with, by their index in its table.
enum : int32_t
{
    NETGAME_FONT_SMALL = 0,  // "HandelSMALL_Hud"
    NETGAME_FONT_LARGE = 1,  // "handelLarge"
    NETGAME_FONT_LIST = 3,   // "LucidaConsole6x10"
};
// Null before the game core has made its fonts.
TFont* netgame_Font(int32_t index);

class NetGame
{
public:
    NetGame();
    virtual ~NetGame();
    NetGame(const NetGame&) = delete;
    NetGame& operator=(const NetGame&) = delete;

    // --- the operations, in table order ---
    virtual void Tick(float /*dt*/) {}
    virtual void Draw() {}
    virtual void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) = 0;
    virtual void OutOfTime() = 0;
    virtual void EndGame() = 0;
    virtual void EnterScoreSheet() {}
    virtual void ExitScoreSheet() = 0;
    virtual void DrawScoreSheet() = 0;
    virtual void Reset() = 0;
    // The player has already left both lists but is still valid.
    virtual void PlayerLeft(PlayerInfo* player) = 0;
    // The network manager's use-time-limit option bit.
    virtual bool ShowTimer();
    // The in-game score list at (x, y) in 640 x 480 units; answers the y below it.
    virtual float DrawScoreList(float x, float y);
    // Points, name and car name, in the ready or the unready colours; moves to the next line.
    virtual void DrawScoreSheetLine(PlayerInfo* player, uint8_t ready);
    // Up to 20 players, in play first then waiting, sorted by points; answers the y below.
    virtual float DrawScoreSheetList();
    // On a client, reported to the server; the base server does nothing.
    virtual void CarToCarCollision(CarDriver* a, CarDriver* b);
    // The game state and the play mode this machine's own player goes active into.
    virtual int32_t SpawnGameState() { return 7; }
    virtual int32_t SpawnPlayMode() { return 2; }
    // False: the server picks the pose itself.
    virtual bool ChooseSpawnPose(PlayerInfo* /*player*/, Vec3* /*position*/, Quat* /*orientation*/) { return false; }
    virtual void DonePanning() {}
    virtual void UpdateCheckpoints(SpecialVolume* /*volumes*/) {}
    virtual void StartRace() {}
    virtual void CompletedAllLaps(PlayerInfo* /*player*/) {}
    virtual void FinalLap(PlayerInfo* /*player*/) {}
    virtual void LapCompleted(PlayerInfo* /*player*/) {}
    virtual void CheckpointPassed(PlayerInfo* /*player*/) {}
    virtual void WrongCheckpoint() {}
    virtual void KnockedOut(PlayerInfo* /*player*/) {}
    virtual void PlayerSpawned(PlayerInfo* /*player*/) {}
    virtual void PlayerRecovers(PlayerInfo* /*player*/) {}
    virtual bool CanExitScoreSheet() { return m_bCanContinue != 0; }

    // --- shared by the modes ---
    // The mode's clock: runs down m_fTimeRemaining by the game time since the last step and calls
    // OutOfTime once when it runs out; the server sends the time left to its clients every 2 s while
    // it runs. A clock of 0 does nothing.
    void UpdateCountdown();
    // Starts the exit timer with the seconds; UpdateExitTimer is true once when it runs out.
    void StartExitTimer(float seconds);
    bool UpdateExitTimer();
    // The client's handler of the spawn notice: marks it and takes the loading screen down.
    void OnSpawnNotice();
    // With a dedicated server each client confirms it is ready: true when the server is dedicated,
    // this machine is not that server and the local player's network record is not ready yet.
    bool IsLocalPlayerUnready();
    // The player's network record says it is ready to leave the score sheet (its state byte, set by
    // the score-sheet keys and cleared when the score sheet opens).
    static bool IsReady(const PlayerInfo* player);

    // Score-sheet drawing at the text cursor (640 x 480 units). Flags bit 0 centres the text.
    void DrawSheetText(const char* text, TFont* font, uint32_t colour1, uint32_t colour2, uint32_t flags);
    // One column in "handelLarge": width 64, or 32/64/128/192 for flags 2/4/8/16; flag 1 cuts the
    // text to the width, flag 64 centres it, flag 128 keeps it left. Moves the cursor right.
    void DrawSheetColumn(const char* text, uint32_t colour1, uint32_t colour2, uint32_t flags);
    void DrawEscapeHint();
    // A centred line in "handelLarge", in the title or the hint colours.
    void DrawSheetTitle(const char* text);
    void DrawSheetHint(const char* text);
    // One line of the in-game list in "LucidaConsole6x10"; answers the height it used.
    float DrawListLine(float x, float y, uint32_t colour1, uint32_t colour2, const char* text);

    // The score-sheet list's players in their drawing order with their ready flags: up to
    // NETGAME_SHEET_MAX, in play first then waiting, by points, the later gathered first of equals.
    struct SheetEntry
    {
        PlayerInfo* player;
        uint8_t ready;
    };
    std::vector<SheetEntry> GatherSheetEntries() const;

    // The line every machine writes at the start of a network level's close, so that runs can be
    // compared: "netgame: final type=%d over=%d local=0x%08x scores=<dpid>:<points>:<status>,..."
    // with the players of both lists by dpid (status their finish status, 0 outside the races; over
    // the game-over flag, or a race's state 2, or the next level on its way: the server's move to
    // the next game clears the game-over flag before the level closes). PrintFinalLine writes it to
    // the standard output.
    std::string FinalLine() const;
    void PrintFinalLine() const;

    // Loaded once per run; empty until the first construction.
    static TString s_aTexts[NETGAME_TEXT_COUNT];
    static bool s_bTextsLoaded;

    // --- fields ---
    int32_t m_nGameType = -1;
    uint8_t m_bGameOver = 0;
    uint8_t m_bCanContinue = 0;
    uint8_t m_bGoingToNextLevel = 0;
    uint8_t m_bSpawnNoticed = 0;
    float m_fTimeRemaining = 0.0f;
    float m_fTimeStamp = -1.0f;
    int32_t m_nState = 0;
    float m_fCursorX = 0.0f;
    float m_fCursorY = 0.0f;
    float m_fLineHeight = 0.0f;
    float m_fLeftMargin = 80.0f;
    float m_fColumnGap = 20.0f;
    float m_fLineGap = 2.0f;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    float m_fExitTimer = 0.0f;
    float m_fExitStamp = 0.0f;

protected:
    // The behaviour several modes share for their operations of the same name.
    void StandardPlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how);
    void StandardEndGame();
    void StandardExitScoreSheet();
    // The move to the next level: the server sends every machine there, a client asks the server
    // and waits for its next spawn notice. Marks the mode going there.
    void GoToNextLevel();
    // The score sheet of the modes without races: the scores, or the final scores and the hints.
    void DrawCommonSheet();
    // The pages the sheets of the modes without races open with: the notice of the next level on
    // its way, or, while the game runs, the scores with their list from listTop. Answers whether it
    // drew one (false: the game is over and the mode draws its final page).
    bool DrawSheetOpening(float listTop);
    // One score sheet line in the colour pair: points, name and, with a car, the car's name; the
    // cursor moves to the next line.
    void DrawSheetLine(const PlayerInfo* player, const uint32_t colours[2]);
    // Reads the viewport into the scales and puts the cursor at the top (0, 20).
    void BeginScoreSheet();

private:
    // Game time of the server's last clock message; -1 before the first step.
    float m_fClockSentStamp = -1.0f;
};

