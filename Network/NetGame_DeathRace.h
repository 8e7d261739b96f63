#pragma once
// Death Race: a lap race over the track's checkpoints. The players line up on a starting grid, the
// server starts the race when it leaves the line-up sheet, the first three finishers score 3, 2 and 1
// and wasting another car scores a point. The server runs the checkpoint test and the finish rules
// and announces every checkpoint, lap and finish; the clients mirror them.
//
// Race state (m_nState): 1 line-up, 0 racing, 2 results.
#include <cstdint>

#include "Network/NetGame.h"

// The finish status of a player whose car was wasted during the race.
constexpr int32_t NETRACE_FINISH_WASTED = 2;

// One place on the starting grid.
struct NetGridSlot
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Radians about the up axis.
    float heading = 0.0f;
    uint8_t used = 0;
};

class NetGame_DeathRace : public NetGame
{
public:
    static constexpr int32_t GRID_SLOTS = 16;
    // The grid is filled outwards from here after a reset (7, 8, 6, 5, 9, 10, 4, ...).
    static constexpr int32_t GRID_FIRST_SLOT = 8;
    static constexpr float GRID_STEP_ALONG = 5.0f;
    static constexpr float GRID_STEP_ACROSS = 4.0f;
    static constexpr int32_t MAX_INFORMED = 15;
    // A wrong checkpoint within this many seconds of the player's last checkpoint event is quiet.
    static constexpr float WRONG_CHECKPOINT_QUIET = 8.0f;

    NetGame_DeathRace();
    ~NetGame_DeathRace() override;

    void Tick(float dt) override;
    void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) override;
    void OutOfTime() override;
    void EndGame() override;
    void EnterScoreSheet() override;
    void ExitScoreSheet() override;
    void DrawScoreSheet() override;
    void Reset() override;
    // Drops the player's own entry from the informed list, nothing else.
    void PlayerLeft(PlayerInfo* player) override;
    float DrawScoreList(float x, float y) override;
    void DrawScoreSheetLine(PlayerInfo* player, uint8_t ready) override;
    int32_t SpawnGameState() override { return m_nSpawnState; }
    int32_t SpawnPlayMode() override { return m_nSpawnPhase; }
    // The next free grid slot (the car chosen and loaded first when the player has none); always true.
    bool ChooseSpawnPose(PlayerInfo* player, Vec3* position, Quat* orientation) override;
    void DonePanning() override;
    // Server: each player in play against the checkpoint volumes since its last probe.
    void UpdateCheckpoints(SpecialVolume* volumes) override;
    void StartRace() override;
    void CompletedAllLaps(PlayerInfo* player) override;
    void FinalLap(PlayerInfo* player) override;
    void LapCompleted(PlayerInfo* player) override;
    void CheckpointPassed(PlayerInfo* player) override;
    void WrongCheckpoint() override;
    void PlayerSpawned(PlayerInfo* player) override;
    bool CanExitScoreSheet() override;
    // After a player's lap count rises (the server's checkpoint test).
    virtual void LapFinished(PlayerInfo* /*player*/) {}

    // --- the race rules, also for the tests ---
    // The sixteen slots from the current track's start position and heading.
    void BuildGrid();
    // next checkpoint + checkpoints per lap x laps + (1 - 0.0001 x distance to the next checkpoint).
    float RacePositionValue(const PlayerInfo* player) const;
    // The laps and the next checkpoint that the latest player information brought, when they are
    // still pending: the tick takes them, and so does every race event about the player before it
    // applies itself, so that an event received after the information is not undone by it.
    void TakeNewRaceStats(PlayerInfo* player);
    // Every player's race-position value into its network record.
    void UpdateRacePositions();
    // Finish statuses and points; ends the race when its end is reached.
    void CheckFinish();
    // The local player's radar marker onto its next checkpoint.
    void UpdateCheckpointMarker(PlayerInfo* player);
    bool IsInformed(const PlayerInfo* player) const;

    // --- fields ---
    NetGridSlot m_aGrid[GRID_SLOTS];
    int32_t m_nLastGridSlot = GRID_FIRST_SLOT;
    int32_t m_nSpawnState = 11;
    int32_t m_nSpawnPhase = 2;
    PlayerInfo* m_apInformed[MAX_INFORMED] = {};
    int32_t m_nInformed = 0;
    int32_t m_nLeadLaps = 0;
    int32_t m_nFinished = 0;

protected:
    // The pages of the race sheet with the mode's own line-up and results titles.
    void DrawRaceSheet(const char* lineUpTitle, const char* resultsTitle);
    // The hint a client shows at the cursor: continue while it owes its ready, else the wait.
    void DrawClientHint();

private:
    // Frame time gathered towards the next race-position update.
    float m_fPositionClock = 0.0f;
};
