/*
 * Ties emitters to the global replay stream for recording and for mode, direction and time, which
 * the life tests then use to choose between keeping, killing and dropping.
 */
#include "effects/TEmitter.h"

#include "library/foundation/Random.h"

TEmitter::TEmitter(uint32_t channelFlags) : m_iChannel(-1)
{
    // Otherwise the channel stays -1, and WriteEvent writes nothing.
    if (g_pReplayStream && m_iClientId >= 0)
        m_iChannel = g_pReplayStream->AddChannel(TReplayChannelDesc{channelFlags, m_iClientId});
}

int32_t TEmitter::ReplayMode()
{
    return g_pReplayStream ? g_pReplayStream->GetMode() : REPLAY_MODE_OFF;
}

int32_t TEmitter::ReplayDirection()
{
    return g_pReplayStream && g_pReplayStream->GetDirection() < 0 ? -1 : 1;
}

float TEmitter::ReplayTime(float fallback)
{
    float t = fallback;
    if (!g_pReplayStream || !g_pReplayStream->GetTime(t))
        return fallback;
    return t;
}

void TEmitter::WriteEvent(const uint8_t* payload, uint32_t length) const
{
    if (g_pReplayStream && m_iChannel >= 0 && g_pReplayStream->GetMode() == REPLAY_MODE_RECORD)
        g_pReplayStream->WriteRecord(m_iChannel, payload, length);
}

TLife emitter_LifeOf(float time, float birth, float end)
{
    if (TEmitter::IsPlayback())
    {
        // Only the bound that play is heading for counts: with birth 2 and end 5, time 1 is LIVE
        // forward but DROP backward.
        const bool gone = TEmitter::ReplayDirection() > 0 ? time > end : time < birth;
        return gone ? TLife::DROP : TLife::LIVE;
    }
    return time < birth || time > end ? TLife::DEAD : TLife::LIVE;
}

TLife emitter_LifeOfAge(float age, float lifetime)
{
    if (TEmitter::IsPlayback())
    {
        const bool gone = TEmitter::ReplayDirection() > 0 ? age > lifetime : age < 0.0f;
        return gone ? TLife::DROP : TLife::LIVE;
    }
    // A negative age stays LIVE here, unlike a time before birth in emitter_LifeOf.
    return age > lifetime ? TLife::DEAD : TLife::LIVE;
}

float emitter_Uniform()
{
    // A draw of half the divisor gives 0.5.
    return float(rnd_Rand()) / float(RND_MAX + 1);
}
