// Stand-ins for the fire-node and replay operations of the car until their own file lands; this file
// goes when it does.
#include "library/car/TCar.h"

void TCar::StopFireNode(int32_t node)
{
    if (node >= 0 && node < m_FireNodeCount)
    {
        m_pFireNodes[node].m_Effect = -1;
        m_pFireNodes[node].m_Flame.m_Colour = -1;
    }
}

void TCar::OnReplayModeChanged(int32_t /*newMode*/) {}

void TCar::ApplyReplayEvent(int32_t /*channelId*/, float /*blockTime*/, float /*replayTime*/, uint32_t /*length*/,
                            const void* /*payload*/)
{
}
