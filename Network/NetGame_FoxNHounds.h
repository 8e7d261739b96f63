#pragma once
// Fox'n'Hounds: a game of tag. The server picks one player at random as the fox, whose clock runs
// for the time limit; a hound that rams the fox becomes the fox and the clock starts again. When the
// clock runs out the fox wins a point and the game ends. The fox trails sparks and carries a radar
// marker so the hounds can find it. The server decides; messages 39 (the fox is: player or none) and
// 40 (the fox is the winner) carry its decisions to the clients.
#include "Network/NetGame.h"

struct TRadarMarker;

class NetGame_FoxNHounds : public NetGame
{
public:
    // States: no fox yet (a short wait), a fox is being hunted.
    static constexpr int32_t STATE_WAITING = 0;
    static constexpr int32_t STATE_HUNTING = 1;
    // Seconds of the wait between tries to pick a fox.
    static constexpr float WAIT_SECONDS = 5.0f;
    // A tag less than this long after the last one is ignored.
    static constexpr float TAG_GRACE = 3.0f;
    // What the fox's recovery adds to its clock.
    static constexpr float RECOVERY_BONUS = 10.0f;
    // Seconds between trail bursts.
    static constexpr float TRAIL_INTERVAL = 0.05f;

    NetGame_FoxNHounds();
    ~NetGame_FoxNHounds() override;

    void Tick(float dt) override;
    void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) override;
    void OutOfTime() override;
    void EndGame() override;
    void ExitScoreSheet() override;
    void DrawScoreSheet() override;
    void Reset() override;
    void PlayerLeft(PlayerInfo* player) override;
    bool ShowTimer() override { return m_nState == STATE_HUNTING; }
    float DrawScoreList(float x, float y) override;
    void CarToCarCollision(CarDriver* a, CarDriver* b) override;
    void PlayerSpawned(PlayerInfo* player) override;
    void PlayerRecovers(PlayerInfo* player) override;

    // --- the server's decisions ---
    void AssignTheFox();
    void FoxIsTheWinner();
    // --- the client's handlers of messages 39 and 40 ---
    void ClientAssignTheFox(PlayerInfo* player);
    void ClientFoxIsTheWinner(PlayerInfo* player);

    // --- fields ---
    float m_fTrailTime = 0.0f;
    TRadarMarker* m_pFoxMarker = nullptr;
    PlayerInfo* m_pFoxPlayer = nullptr;
    float m_fLastFoxChange = 0.0f;

private:
    void RemoveFoxMarker();
    // The sparks and the radar marker that follow the fox's car.
    void UpdateTrail(float dt);
    // The clock of a fresh fox: the time limit in minutes.
    static float FoxSeconds();
    static void TickerFox(const PlayerInfo* fox);
};
