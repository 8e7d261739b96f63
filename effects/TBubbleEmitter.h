#pragma once
// Small bubbles rising from bodies under water: camera-facing "WaterBubble" quads that climb half a
// unit a second, wobbling round a small circle, for ten to twelve seconds, drawn only while below the
// water surface they were given.
//
// Replay events (24 bytes): birth, size (sign bit set on a death), surface, start. A recreated bubble
// rises from the recorded start with a new wobble; its end, which no event carries, is the longest a
// bubble lives, so that played forward its recorded death event is what ends it.
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/scene/TBubbleEmitter.h"

struct TTextureRecord;

struct Bubble
{
    float birth;
    float end;  // birth + 10 + 2U
    Vec3 start;
    float size;     // quad side and wobble radius
    float surface;  // height of the water surface above it
    float wobbleRate;
    Vec3 position;
    Bubble* next;
    Bubble* prev;
};

class TBubbleEmitter : public TEmitter, public TBubbleEmitterBase
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 24;
    static constexpr uint32_t DRAW_STATE = 0x95;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    static constexpr float RISE_SPEED = 0.5f;
    static constexpr float LONGEST_LIFE = 12.0f;

    // The texture "WaterBubble" comes through the renderer, when there is one.
    TBubbleEmitter(const float* levelTime, uint32_t capacity);
    ~TBubbleEmitter() override;

    // A bubble of a random size at the level time.
    void Spawn(const Vec3& position, float surfaceHeight) override;
    // A bubble from a point jittered by up to 0.1 on each axis.
    Bubble* Emit(float birth, const Vec3& position, float surface, float size);

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    const TParticlePool<Bubble>& Pool() const { return m_Pool; }
    TParticlePool<Bubble>& Pool() { return m_Pool; }

    // The level's one instance; null without a level.
    static TBubbleEmitter* s_pInstance;

private:
    Bubble* Make(float birth, const Vec3& point, float surface, float size, bool jitter);
    void WriteBubbleEvent(const Bubble& b, bool death) const;
    static void Place(Bubble& b, float time);

    TParticlePool<Bubble> m_Pool;
    const float* m_pLevelTime;
    TTextureRecord* m_pTexture = nullptr;
};
