#pragma once
// A network mode whose rules do nothing: a test derives from it and supplies only the operations it
// watches.
#include <cstdint>

#include "Network/NetGame.h"

class QuietNetGame : public NetGame
{
public:
    void PlayerWasted(PlayerInfo*, PlayerInfo*, int32_t) override {}
    void OutOfTime() override {}
    void EndGame() override {}
    void ExitScoreSheet() override {}
    void DrawScoreSheet() override {}
    void Reset() override {}
    void PlayerLeft(PlayerInfo*) override {}
};
