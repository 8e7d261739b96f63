#pragma once
// Hot Nut: pass the bomb. The server gives the hot nut to a random player and lights a fuse of the
// time limit; the holder earns points as the fuse burns past fixed marks and passes the nut on by
// ramming another car. When the fuse runs out, or the holder is wasted, the nut blows up: a blast at
// the holder's car, the car wrecked and 9 points lost; the next fuse is lit 15 s later. Messages 28
// (the new holder) and 29 (the nut blew up) carry the server's decisions to the clients.
//
// State (m_nState): 0 no nut (the clock counts down to the next assignment), 1 a nut is held (the
// clock is the fuse).
#include <cstdint>
#include <vector>

#include "Network/NetGame.h"
#include "Network/NetGameModes.h"

class CarDriver;
class THierarchy;

class NetGame_HotNut : public NetGame
{
public:
    static constexpr float NEXT_NUT = 15.0f;
    // The wait before another try when too few players are in play.
    static constexpr float RETRY = 5.0f;
    static constexpr float PASS_QUIET = 3.0f;
    static constexpr float BLAST_STRENGTH = 40.0f;
    static constexpr int32_t BLOW_UP_POINTS = 9;
    static constexpr uint32_t ALPHA_HELD_HERE = 192;
    static constexpr uint32_t ALPHA_HELD_THERE = 255;

    // The fuse marks, highest first, and what crossing each pays the holder.
    struct FuseMark
    {
        float seconds;
        int32_t points;
    };
    static constexpr FuseMark FUSE_MARKS[] = {{40.0f, 1}, {20.0f, 1}, {10.0f, 1}, {5.0f, 1}, {2.0f, 1}, {1.0f, 5}};
    // The points for a fuse step from before to after: the highest mark crossed pays, no other.
    static int32_t FusePoints(float before, float after);

    // Loads the bomb model "BIG_BOMBBomb.hie".
    NetGame_HotNut();
    ~NetGame_HotNut() override;

    // --- the operations ---
    void Tick(float dt) override;
    // The bomb over the holder.
    void Draw() override;
    // Standard; on the server a holder's wasting blows the nut up.
    void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) override;
    // Server: the next nut, or the blow-up.
    void OutOfTime() override;
    // The final sheet without the dedicated server's automatic exit.
    void EndGame() override;
    void ExitScoreSheet() override;
    void DrawScoreSheet() override;
    void Reset() override;
    void PlayerLeft(PlayerInfo* player) override;
    // While a nut is held.
    bool ShowTimer() override;
    float DrawScoreList(float x, float y) override;
    // The in-game list's lines as DrawScoreList draws them.
    std::vector<NetGameListLine> ScoreListLines() const;
    // Server: ramming passes the nut on, at most once in PASS_QUIET seconds.
    void CarToCarCollision(CarDriver* a, CarDriver* b) override;

    // --- server ---
    void AssignTheNut();
    void BlowUpTheNut();
    // --- the client's handlers of messages 28 and 29 ---
    void ClientAssignTheNut(PlayerInfo* player);
    void ClientBlowUpTheNut(PlayerInfo* player);
    // Translucent when this machine's player holds the nut, opaque otherwise.
    void SetNutLook();

    // --- fields ---
    PlayerInfo* m_pNutHolder = nullptr;
    float m_fLastNutPass = 0.0f;
    THierarchy* m_pBombModel = nullptr;

private:
    // The blast at the player's car and the car wrecked, as a knock-out does; the ticker says so.
    void Explode(PlayerInfo* player);
};
