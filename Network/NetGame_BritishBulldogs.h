#pragma once
// British Bulldogs: rounds on a long corridor along the world z axis. One player, the king dog, starts
// in the middle; the others, the runners, start at the two ends and score a point each time they
// reach the far end, again and again, on a personal timer of 120 s that each arrival restarts. A
// runner rammed by the king or by a bulldog, or whose timer runs out, becomes a bulldog; when the
// last runner is caught the round ends and that runner is the next round's king. The server decides
// and announces every event (message 30); the clients replay them through OnEvent.
//
// Round state (m_nState): 0 between rounds (a 5 s clock), 1 a round runs.
//
// A round places at most nine players, the king and eight runners (the arrays' size). Players in play
// beyond those drive outside the round until a round starts with room for them; only placeable
// players are counted against the players placed, so the round neither restarts on every tick nor
// loops while placing.
#include <cstdint>
#include <vector>

#include "Network/NetGame.h"
#include "Network/NetGameModes.h"
#include "library/math/MathTypes.h"

class CarDriver;
class THierarchy;

// The event codes of message 30.
enum : uint32_t
{
    BULLDOGS_EVENT_NEW_KING = 0,
    BULLDOGS_EVENT_CONVERTED = 1,
    BULLDOGS_EVENT_PLACED = 2,
    BULLDOGS_EVENT_SAFE = 3,
    BULLDOGS_EVENT_ROUND_ENDED = 4,
    BULLDOGS_EVENT_ROUND_STARTED = 5,
    BULLDOGS_EVENT_COUNT = 6
};

class NetGame_BritishBulldogs : public NetGame
{
public:
    static constexpr int32_t MAX_PLAYERS = 8;
    // The king and a full set of runners.
    static constexpr int32_t MAX_PLACED = MAX_PLAYERS + 1;
    static constexpr float RUNNER_TIME = 120.0f;
    static constexpr float BETWEEN_ROUNDS = 5.0f;
    // Shown while a round runs; the clock itself does not run then.
    static constexpr float ROUND_CLOCK = 16.6f;
    static constexpr float SAFE_HIGH_Z = 730.0f;
    static constexpr float SAFE_LOW_Z = -1219.7f;
    static constexpr int32_t ICON_DOG = 18;
    static constexpr int32_t ICON_RUNNER = 16;
    // The king's power-up, started three times at each crowning.
    static constexpr int32_t KING_POWERUP = 27;
    static constexpr uint32_t BOMB_ALPHA = 127;
    static constexpr Vec3 KING_START{13.5f, -160.8f, -294.3f};
    // Runner n starts at entry n and heads for the high-z end when n is even, the low-z end when odd.
    static constexpr Vec3 RUNNER_STARTS[MAX_PLAYERS] = {
        {-10.1f, -162.6f, -1247.6f}, {5.0f, -162.6f, 774.1f},  {-3.3f, -162.6f, -1247.6f},
        {-1.2f, -162.6f, 774.1f},    {4.9f, -162.6f, -1247.6f}, {6.6f, -162.6f, 774.1f},
        {13.3f, -162.6f, -1247.6f},  {-15.0f, -162.6f, 774.1f},
    };

    // Loads the bomb model "BIG_BOMBBomb.hie", translucent at alpha 127.
    NetGame_BritishBulldogs();
    ~NetGame_BritishBulldogs() override;

    // --- the operations ---
    void Tick(float dt) override;
    // The bomb over the king and every bulldog.
    void Draw() override;
    void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) override;
    // Server, between rounds: the next round starts.
    void OutOfTime() override;
    void EndGame() override;
    void ExitScoreSheet() override;
    void DrawScoreSheet() override;
    void Reset() override;
    // Ends the round without a next king.
    void PlayerLeft(PlayerInfo* player) override;
    // Between rounds, and for a runner during one (its own timer).
    bool ShowTimer() override;
    float DrawScoreList(float x, float y) override;
    // The in-game list's lines as DrawScoreList draws them.
    std::vector<NetGameListLine> ScoreListLines() const;
    // Server: a bulldog (or the king) ramming a runner converts it and scores.
    void CarToCarCollision(CarDriver* a, CarDriver* b) override;

    // --- the rules ---
    void MakeKing(PlayerInfo* player);
    void AddRunner(PlayerInfo* player);
    void ConvertRunner(PlayerInfo* player);
    // The king or a bulldog.
    bool IsBulldog(const PlayerInfo* player) const;
    bool IsRunner(const PlayerInfo* player) const;
    void StartRound();
    void EndRound(PlayerInfo* nextKing);
    // Server: a waiting player is spawned there first. The car is put there unturned and repaired;
    // the local player's car also loses its motion and its power-up effects. The camera snaps.
    void PlacePlayer(PlayerInfo* player, float x, float y, float z);
    // A client's replay of the server's event; unknown codes are ignored.
    void OnEvent(PlayerInfo* player, uint32_t code);

    // The players in play a round can place: all but a dedicated server's own, at most MAX_PLACED.
    int32_t PlaceableCount() const;
    // The runner's index in m_apRunners, -1 when it runs not.
    int32_t RunnerIndex(const PlayerInfo* player) const;

    // --- fields ---
    THierarchy* m_pBombModel = nullptr;
    PlayerInfo* m_pNextKing = nullptr;
    PlayerInfo* m_pKingDog = nullptr;
    PlayerInfo* m_apBulldogs[MAX_PLAYERS] = {};
    PlayerInfo* m_apRunners[MAX_PLAYERS] = {};
    // 0 heading for the high-z end, 1 for the low-z end.
    int32_t m_anHeading[MAX_PLAYERS] = {};
    // Seconds left; 0 means not running.
    float m_afRunnerTime[MAX_PLAYERS] = {};
    // Game time of the last step, -1 unset.
    float m_afRunnerStamp[MAX_PLAYERS] = {};
    int32_t m_nBulldogs = 0;
    int32_t m_nRunners = 0;
    int32_t m_nPlaced = 0;

private:
    // King, counts and arrays cleared; the local driver active.
    void ClearRound();
    void RemoveRunner(int32_t index);
    // The server's step of a running round: each runner's clock and safe zone, then the players
    // counted against those placed. False when a runner's clock ran out (the tick ends there).
    bool RunRound();
};

// --- shared by the modes that carry a bomb over a car ------------------------------------------------
// Loads the bomb model with the loading screen's progress callback held off (the load runs in game).
THierarchy* net_LoadBombModel();
// The model over the car: the car body's pose moved up its up axis by the car's height + 0.6, drawn
// from node 0. Nothing without a model, a car or a body.
void net_DrawBombOver(THierarchy* model, const CarDriver* car);
// How far the car's collision box reaches above its body's position.
float net_CarHeight(const CarDriver* car);
