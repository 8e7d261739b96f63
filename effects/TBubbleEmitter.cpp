#include "effects/TBubbleEmitter.h"

#include <cmath>
#include <cstring>

#include "library/foundation/Random.h"
#include "library/foundation/tmr.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

TBubbleEmitter* TBubbleEmitter::s_pInstance = nullptr;

namespace
{
constexpr uint32_t SIZE_SIGN = 0x80000000u;
constexpr float BUBBLE_UV = 0.99f;

float U()
{
    return float(rnd_Rand()) / 32768.0f;
}

bool IsFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The wobble's step in the 256-step table: the whole steps of the turn, wrapped as the integer part
// AND 255 wraps them (for every value an int holds), and 0 for an age that is no number.
int32_t WobbleIndex(float steps)
{
    if (!std::isfinite(steps))
        return 0;
    return int32_t(std::fmod(steps, 256.0f)) & 255;
}
}  // namespace

TBubbleEmitter::TBubbleEmitter(const float* levelTime, uint32_t capacity) : m_Pool(capacity), m_pLevelTime(levelTime)
{
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture("WaterBubble");
}

TBubbleEmitter::~TBubbleEmitter()
{
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

void TBubbleEmitter::Spawn(const Vec3& position, float surfaceHeight)
{
    const float size = 0.06f + 0.04f * U();
    Emit(m_pLevelTime ? *m_pLevelTime : 0.0f, position, surfaceHeight, size);
}

void TBubbleEmitter::WriteBubbleEvent(const Bubble& b, bool death) const
{
    uint8_t payload[PAYLOAD_SIZE];
    TPayloadWriter w(payload);
    w.F32(b.birth);
    uint32_t size;
    std::memcpy(&size, &b.size, 4);
    w.U32(death ? size | SIZE_SIGN : size & ~SIZE_SIGN);
    w.F32(b.surface);
    w.V3(b.start);
    WriteEvent(payload, PAYLOAD_SIZE);
}

Bubble* TBubbleEmitter::Make(float birth, const Vec3& point, float surface, float size, bool jitter)
{
    bool reused = false;
    Bubble* b = m_Pool.Allocate(reused);
    if (!b)
        return nullptr;
    if (reused)
        WriteBubbleEvent(*b, true);
    b->birth = birth;
    b->end = birth + 10.0f + 2.0f * U();
    b->start = point;
    if (jitter)
    {
        b->start.x += 0.2f * U() - 0.1f;
        b->start.y += 0.2f * U() - 0.1f;
        b->start.z += 0.2f * U() - 0.1f;
    }
    b->size = size;
    b->surface = surface;
    b->wobbleRate = 2.0f * U();
    b->position = b->start;
    return b;
}

Bubble* TBubbleEmitter::Emit(float birth, const Vec3& position, float surface, float size)
{
    Bubble* b = Make(birth, position, surface, size, true);
    if (b)
        WriteBubbleEvent(*b, false);
    return b;
}

void TBubbleEmitter::OnReplayEvent(int32_t /*channelId*/, float blockTime, float /*time*/, uint32_t length,
                                   const void* payload)
{
    if (!payload || length != PAYLOAD_SIZE)
        return;
    TPayloadReader r(static_cast<const uint8_t*>(payload));
    const float birth = r.F32();
    const uint32_t sizeWord = r.U32();
    const float surface = r.F32();
    const Vec3 start = r.V3();
    const bool death = (sizeWord & SIZE_SIGN) != 0;
    if (death != (ReplayDirection() < 0))
        return;
    const uint32_t magnitude = sizeWord & ~SIZE_SIGN;
    float size;
    std::memcpy(&size, &magnitude, 4);
    // A damaged event makes no bubble.
    if (!std::isfinite(birth) || !std::isfinite(size) || !std::isfinite(surface) || !IsFinite(start))
        return;
    // The recorded start was jittered when the bubble was made; the rebuild rises from it as it is.
    if (Bubble* b = Make(birth, start, surface, size, false))
        Place(*b, blockTime);
}

void TBubbleEmitter::Clear()
{
    m_Pool.FreeAll();
}

void TBubbleEmitter::Place(Bubble& b, float time)
{
    const float a = time - b.birth;
    const int32_t i = WobbleIndex(a * b.wobbleRate * 128.0f);
    b.position = Vec3{b.start.x + b.size * g_pSinTable[i], b.start.y + RISE_SPEED * a, b.start.z + b.size * g_pCosTable[i]};
}

void TBubbleEmitter::Update(float time)
{
    const int32_t direction = IsPlayback() ? ReplayDirection() : 1;
    m_Pool.UpdateWalk([&](Bubble* b) {
        const bool alive = (time >= b->birth || direction != -1) && (time <= b->end || direction != 1);
        if (alive)
        {
            Place(*b, time);
            return false;
        }
        if (IsRecording())
            WriteBubbleEvent(*b, true);
        m_Pool.Free(b);
        return true;
    });
}

void TBubbleEmitter::Draw()
{
    TRender* render = g_pRender;
    if (!render || m_Pool.LiveCount() == 0)
        return;
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();
    render->SetState(DRAW_STATE);
    render->SetTexture(m_pTexture);
    render->SetRenderFlags(RFLAG_CAMERAFACING);
    render->SetVertexFormat(VERTEX_FORMAT);
    const int32_t sortMode = render->GetSortMode();
    render->SetSortMode(1);
    Mat34 world;
    world.SetIdentity();
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    m_Pool.DrawWalk([&](Bubble& b) {
        // Out of the water a bubble has burst.
        if (!(b.position.y <= b.surface))
            return;
        const float h = 0.5f * b.size;
        const float corners[4][4] = {
            {-h, h, 0.0f, 0.0f}, {-h, -h, 0.0f, BUBBLE_UV}, {h, -h, BUBBLE_UV, BUBBLE_UV}, {h, h, BUBBLE_UV, 0.0f}};
        rnd_PackFlatQuad(polygon, corners, 0xFFFFFFFFu);
        world.pos = b.position;
        render->SetWorldMatrix(world);
        render->DrawPolygons(polygon, 1);
    });
    if (pushedMatrices)
        render->PopMatrices();
    if (pushedState)
        render->PopState();
    render->SetSortMode(sortMode);
}
