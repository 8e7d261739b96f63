#pragma once
// The network game mode: one object on every machine of a network game, made by the game core at
// level load for the game options' type and deleted at level close. The server takes every rule
// decision and announces it; the client's handlers call the same operations on its own object so
// that both hold the same state. The base keeps the data every mode shares and answers the
// operations a mode need not supply; the modes themselves derive from it.
//
// Until the modes exist, every type is played by NetGame_Logging, which only writes each event to
// the network log.
#include <cstdint>

#include "library/foundation/TString.h"

class CarDriver;
class PlayerInfo;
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
    virtual void DrawScoreSheetLine(PlayerInfo* /*player*/, uint8_t /*ready*/) {}
    virtual float DrawScoreSheetList() { return m_fCursorY + 4.0f; }
    // On a client, reported to the server; the base server does nothing.
    virtual void CarToCarCollision(CarDriver* /*a*/, CarDriver* /*b*/) {}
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

private:
    // Game time of the server's last clock message; -1 before the first step.
    float m_fClockSentStamp = -1.0f;
};

// Every type's mode until the modes are built: the operations a mode must supply each write one
// line "<mode name>: <operation>" to the network log; the score sheet draws nothing, and leaving it
// gives the local player back at once (the rules that would decide otherwise are the modes').
class NetGame_Logging : public NetGame
{
public:
    explicit NetGame_Logging(int32_t type);

    void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) override;
    void OutOfTime() override;
    void EndGame() override;
    void ExitScoreSheet() override;
    void DrawScoreSheet() override {}
    void Reset() override;
    void PlayerLeft(PlayerInfo* player) override;
    void StartRace() override;
    void PlayerSpawned(PlayerInfo* player) override;
    // The clock and the exit timer, as every mode runs them.
    void Tick(float dt) override;

    // The type's display name ("Free For All" ...), "?" outside the table.
    const char* ModeName() const;
};

// a.x * b.x + a.y * b.y + a.z * b.z.
float DotProduct(const Vec3* a, const Vec3* b);
