#pragma once
// Pools on the ground: blood under dead pedestrians, oil under wasted cars and dropped slicks. A pool
// is a diamond lying on the ground found below its spawn point, growing from its start size for its
// growth time and then staying for the rest of the level: playing forward nothing kills it, only
// reuse of the oldest pool when all are taken, or a backward replay passing its birth. Each carries a
// track colour that a wheel rolling over it takes up, so that its marks come out in that colour.
//
// Replay events (40 bytes, the ten words of): birth, owner (always 0: an owner is never recorded as a
// pointer), position, colour, track colour, start size (sign bit set on a death), growth rate, growth
// time. A rebuilt pool looks for its ground again from the recorded position, which already stands 0.1
// above it.
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/scene/TTyreMarks.h"

struct TTextureRecord;

struct Spill
{
    const void* owner;  // carried, never read
    float birth;
    float growthRate;  // size units a second
    float startSize;
    float growthTime;  // seconds
    float size;        // half diagonal of the last update
    uint32_t colour;
    uint32_t trackColour;
    Vec3 tangent;    // unit, in the ground plane
    Vec3 bitangent;  // normal x tangent
    Vec3 position;   // ground point + 0.1 up
    Vec3 normal;
    Spill* next;
    Spill* prev;
};

class TOilSpillEmitter : public TEmitter, public TOilSpillEmitterBase
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 40;
    static constexpr uint32_t DRAW_STATE = 0x995;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    // How far below the spawn point the ground is looked for, and how far above it the pool lies.
    static constexpr float GROUND_PROBE = 4.0f;
    static constexpr float GROUND_LIFT = 0.1f;
    // What the software renderer, which does not tint, draws black pools with.
    static constexpr const char* OIL_TEXTURE = "Oil_Spill";

    // The named texture, and "Oil_Spill" too on the software renderer, through the renderer when
    // there is one.
    TOilSpillEmitter(uint32_t capacity, const char* textureName);
    ~TOilSpillEmitter() override;

    // Born at the replay stream's time (the last update's without one).
    void Spawn(const void* owner, const Vec3& position, uint32_t colour, uint32_t trackColour, float startSize,
               float growthRate, float growthTime) override;
    // A pool on the ground below the position, or null when there is none within GROUND_PROBE (then
    // nothing is recorded either). Values that are not finite make no pool.
    Spill* Emit(float birth, const void* owner, const Vec3& position, uint32_t colour, uint32_t trackColour,
                float startSize, float growthRate, float growthTime);
    // True when the point lies within a live pool (the radius is not used): trackColour takes that
    // pool's colour and the cursor stays on it, so that the next wheel of the car finds it first.
    bool FindAt(const Vec3& point, float radius, uint32_t* trackColour) override;

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    // The axes a pool lies along on ground of this normal: tangent = unit(normal x the axis on which the
    // normal is smallest), bitangent = normal x tangent.
    static void GroundAxes(const Vec3& normal, Vec3& tangent, Vec3& bitangent);

    TParticlePool<Spill>& Pool() { return m_Pool; }
    const TParticlePool<Spill>& Pool() const { return m_Pool; }
    TTextureRecord* Texture() const { return m_pTexture; }
    TTextureRecord* OilTexture() const { return m_pOilTexture; }

    // The level's one instance; null without a level.
    static TOilSpillEmitter* s_pInstance;

private:
    void WriteSpillEvent(const Spill& s, bool death) const;

    TParticlePool<Spill> m_Pool;
    TTextureRecord* m_pTexture = nullptr;
    TTextureRecord* m_pOilTexture = nullptr;
    float m_fLastTime = 0.0f;
    uint32_t m_Quad[1 + 4 * 6] = {};
};
