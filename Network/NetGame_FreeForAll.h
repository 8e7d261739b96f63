#pragma once
// Free For All: plain car combat. Wasting another player scores a point, a suicide costs one; the
// game ends when the clock runs out (with the time limit in use) or when a player reaches the
// wasted limit (with that limit in use). The mode keeps no state of its own beyond the base's.
#include "Network/NetGame.h"

class NetGame_FreeForAll : public NetGame
{
public:
    NetGame_FreeForAll();

    void Tick(float dt) override;
    void PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how) override;
    void OutOfTime() override;
    void EndGame() override;
    void ExitScoreSheet() override;
    // The common sheet, with the list lower down and the final page in list order, not by points.
    void DrawScoreSheet() override;
    void Reset() override;
    void PlayerLeft(PlayerInfo* /*player*/) override {}
};
