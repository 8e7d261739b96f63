// The replay client of breakable damage: one event channel of three-word records (piece id, state
// word before, state word after).
#include <cstring>

#include "library/collision/TBreakableObject.h"
#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TReplayStream.h"

namespace
{
class TDynamicsReplay : public TReplayClient
{
public:
    TDynamicsReplay()
        : m_channelId(g_pReplayStream && m_iClientId >= 0
                          ? g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId})
                          : -1)
    {
    }
    // The stream it registered with is gone: nothing to unregister from.
    void Detach()
    {
        m_iClientId = -1;
        m_channelId = -1;
    }
    void OnReplayModeChanged(int32_t) override {}
    void ApplyReplayEvent(int32_t channelId, float, float, uint32_t length, const void* payload) override;

    int32_t m_channelId;
};

TDynamicsReplay* s_pReplay = nullptr;
TReplayStream* s_pReplayStream = nullptr;

TBreakablePieceState* FindPiece(uint32_t pieceId)
{
    uint32_t index = 0;
    for (void* item : TBreakableCollision::GetList())
    {
        if (index++ != pieceId >> 16)
            continue;
        TBreakableObject* object = static_cast<TBreakableCollision*>(item)->m_pObject;
        return object ? object->GetPieceState(int32_t(pieceId & 0xFFFFu)) : nullptr;
    }
    return nullptr;
}

void TDynamicsReplay::ApplyReplayEvent(int32_t channelId, float, float, uint32_t length, const void* payload)
{
    if (channelId != m_channelId || length < 12 || !payload || !g_pReplayStream)
        return;
    uint32_t words[3];
    std::memcpy(words, payload, sizeof words);
    // A record naming no piece (the level's breakables changed since it was written) is skipped.
    TBreakablePieceState* state = FindPiece(words[0]);
    if (!state)
        return;
    const uint32_t target = g_pReplayStream->GetDirection() < 0 ? words[1] : words[2];
    // From the state the piece shows now, so a record met twice moves the texture once.
    float u0, v0, u1, v1;
    dyn_QuadrantOffset(state->state, &u0, &v0);
    dyn_QuadrantOffset(target, &u1, &v1);
    dyn_ShiftTexture(state->vertices, state->vertexCount, u1 - u0, v1 - v0);
    state->state = target;
}
}  // namespace

void dyn_EnsureReplayClient()
{
    if (s_pReplay && s_pReplayStream == g_pReplayStream)
        return;
    if (s_pReplay)
    {
        s_pReplay->Detach();
        delete s_pReplay;
        s_pReplay = nullptr;
    }
    s_pReplayStream = g_pReplayStream;
    if (g_pReplayStream)
        s_pReplay = new TDynamicsReplay;
}

void dyn_DestroyReplayClient()
{
    if (s_pReplay && s_pReplayStream != g_pReplayStream)
        s_pReplay->Detach();
    delete s_pReplay;
    s_pReplay = nullptr;
    s_pReplayStream = nullptr;
}

void dyn_RecordDamage(uint32_t pieceId, uint32_t oldState, uint32_t newState)
{
    dyn_EnsureReplayClient();
    if (!s_pReplay || s_pReplay->m_channelId < 0)
        return;
    const uint32_t words[3] = {pieceId, oldState, newState};
    g_pReplayStream->BeginRecord(s_pReplay->m_channelId);
    g_pReplayStream->WriteData(words, sizeof words);
    g_pReplayStream->EndRecord();
}
