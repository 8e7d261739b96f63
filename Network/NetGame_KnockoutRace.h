#pragma once
// Knockout Race: Death Race with eliminations. Whenever the leading lap count grows, the server
// knocks out the player in play with the lowest race position: a blast at its car wrecks it. A
// player who spawns after the first knock-out is knocked out 5 s later. Each lap scores a point.
#include <cstdint>

#include "Network/NetGame_DeathRace.h"
#include "library/foundation/TPtrList.h"

// A player who joined once knock-outs had begun, and the seconds it has left.
struct NetLateJoiner
{
    float secondsLeft = 0.0f;
    PlayerInfo* player = nullptr;
};

class NetGame_KnockoutRace : public NetGame_DeathRace
{
public:
    static constexpr float LATE_JOINER_SECONDS = 5.0f;
    static constexpr float KNOCK_OUT_BLAST = 24.0f;

    NetGame_KnockoutRace();
    ~NetGame_KnockoutRace() override;

    void Tick(float dt) override;
    void DrawScoreSheet() override;
    void Reset() override;
    void KnockedOut(PlayerInfo* player) override;
    void PlayerSpawned(PlayerInfo* player) override;
    // The Death Race rule, and the player's late-joiner record goes with it.
    void PlayerLeft(PlayerInfo* player) override;
    void LapFinished(PlayerInfo* player) override;

    // Server: the player in play with the lowest race position is knocked out.
    void KnockSomeOneOut();

    // --- fields ---
    int32_t m_nLastKnockLap = 0;
    uint8_t m_bLocalKnockedOut = 0;
    int32_t m_nKnockedOut = 0;
    TPtrList m_lLateJoiners;  // NetLateJoiner, owned

private:
    void FreeLateJoiners();
};
