#pragma once
// Short bursts of up to ten sparks: small camera-facing "Spark" quads that fly out along a direction
// with a sideways spread, fall under half gravity, flicker among the four colours of a palette every
// update and fade over the last quarter of their one-second life.
//
// Replay events (48 bytes): count (sign bit set on a death), birth, half size, position, direction,
// spread axis. The palette is not carried: a recreated burst flickers in the first one, and draws
// new sparks from the same parameters.
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/scene/TSparkEmitter.h"

struct TTextureRecord;

struct Spark
{
    Vec3 start;
    Vec3 velocity;
    uint32_t colour;        // ARGB
    int32_t paletteOffset;  // 0 the first palette, 4 the second
    Vec3 position;
};

class TSparkEmitter;

struct SparkBurst
{
    static constexpr int32_t MAX_SPARKS = 10;

    float birth;
    float halfSize;
    Vec3 position;
    Vec3 direction;   // of flight, not normalised
    Vec3 spreadAxis;  // the second direction
    int32_t count;    // sparks, 0 to 10
    Spark spark[MAX_SPARKS];
    TSparkEmitter* owner;
    SparkBurst* next;
    SparkBurst* prev;
};

class TSparkEmitter : public TEmitter, public TSparkEmitterBase
{
public:
    static constexpr float LIFETIME = 1.0f;
    static constexpr float GRAVITY_FACTOR = 0.5f;
    static constexpr uint32_t PAYLOAD_SIZE = 48;
    static constexpr uint32_t DRAW_STATE = 0xB7;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    // Kind 0 yellow to orange, kind 1 cyan to blue; alpha 0.
    static constexpr uint32_t PALETTE[8] = {0xFFFF00, 0xFFC000, 0xFFA000, 0xFF9000,
                                            0x00FFFF, 0x00C0FF, 0x00A0FF, 0x0090FF};

    // The texture "Spark" comes through the renderer, when there is one.
    explicit TSparkEmitter(uint32_t capacity);
    ~TSparkEmitter() override;

    // A burst at the replay stream's time of about count x U sparks (at most ten) of the given size,
    // in the second palette when kind is 1.
    void Spawn(const Vec3& position, const Vec3& spreadAxis, const Vec3& direction, float count, float size,
               int32_t kind) override;
    SparkBurst* Emit(float birth, const Vec3& position, const Vec3& spreadAxis, const Vec3& direction, int32_t count,
                     float halfSize, int32_t paletteOffset);

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    const TParticlePool<SparkBurst>& Pool() const { return m_Pool; }
    TParticlePool<SparkBurst>& Pool() { return m_Pool; }

    // The level's one instance; null without a level.
    static TSparkEmitter* s_pInstance;

private:
    void WriteBurstEvent(const SparkBurst& b, bool death) const;

    TParticlePool<SparkBurst> m_Pool;
    TTextureRecord* m_pTexture = nullptr;
    // The time of the last update: a spawn's birth when the replay stream tells none.
    float m_fLastTime = 0.0f;
    // Every spark is drawn through this one quad; only its colour and size change.
    uint32_t m_Quad[1 + 4 * 6] = {};
};
