#pragma once
// Camera-facing squares that turn, grow and move in closed form from where they were emitted: the misc
// particles (grit thrown by the wheels, falling under full gravity for 2 s), the fast smoke puffs (1 s:
// they drift with half the given velocity, slow to rest, rise, grow and fade) and the slow smoke (5 s,
// a tenth of the velocity, a slower rise). The three share one event payload and one replay handler,
// which rebuilds a particle by emitting it again from the recorded fields; the recorded velocity and
// size therefore go through the emitter's scaling a second time (a replayed misc particle is half the
// size of the one recorded, a replayed puff drifts slower and starts larger).
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/math/MathTypes.h"
#include "library/scene/TParticleEmitter.h"
#include "library/scene/TSmokeEmitter.h"

struct TTextureRecord;

// The state the squares are drawn in (vertex colour, both sides, blended, depth-tested) and their
// vertex format (counted, colour, one UV pair).
constexpr uint32_t ROTQUAD_DRAW_STATE = 0x95;
constexpr uint32_t ROTQUAD_FORMAT = 0x49;

// An event as its payload carries it: birth, start, the velocity field (the misc velocity or the smoke
// drift), the size field (the misc half size or the smoke's size 0; its sign bit set in a death event)
// and the colour.
struct RotatingQuadEvent
{
    float birth;
    Vec3 start;
    Vec3 velocity;
    float size;
    uint32_t colour;
    bool death;
};

class TRotatingQuadEmitter : public TEmitter
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 36;

    TRotatingQuadEmitter(const char* textureName, const float (&uv)[4][2]);
    ~TRotatingQuadEmitter() override;

    // A birth event playing forward, or a death event playing backward, emits the particle again with
    // the recorded fields (the size without its sign); a death event playing forward frees the
    // particle it is the death of; anything else, a payload of another length or one with a field
    // that is not finite, is ignored.
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;

    // A new particle born at `birth` at the position, with its birth event.
    virtual void Emit(float birth, const Vec3& position, const Vec3& velocity, float size, uint32_t colour) = 0;

    static void PackEvent(uint8_t* out, const RotatingQuadEvent& e);
    // False for a payload that is not exactly PAYLOAD_SIZE bytes.
    static bool UnpackEvent(RotatingQuadEvent& out, const void* payload, uint32_t length);

    // The sine table's index of an angle in 256ths of a turn: round(angle) AND 255 (0 for an angle
    // that is not finite).
    static int32_t AngleIndex(float angle);
    // The corner offsets, in drawing order, of the square of half extent h turned to the angle: the
    // square of half-diagonal h times the square root of 2.
    static void TurnedSquare(float h, float angle, float (&corners)[4][2]);

    TTextureRecord* Texture() const { return m_pTexture; }

protected:
    void WriteParticleEvent(const RotatingQuadEvent& e) const;
    // Frees the oldest live particle born at the time from the start point.
    virtual void FreeParticleOf(float birth, const Vec3& start) = 0;
    // The drawing convention for the records of a pool: each a square of its corners at its position.
    template <class R>
    void DrawSquares(TParticlePool<R>& pool);

    TTextureRecord* m_pTexture;
    float m_UV[4][2];
};

// A misc particle; its corners are those of the last update.
struct MiscParticle
{
    float birth;
    Vec3 start;
    Vec3 velocity;
    float halfSize;
    float angle0;
    Vec3 position;
    uint32_t colour;
    float corners[4][2];
    MiscParticle* next;
    MiscParticle* prev;
};

class TMiscParticles : public TRotatingQuadEmitter, public TParticleEmitterBase
{
public:
    static constexpr float LIFETIME = 2.0f;

    explicit TMiscParticles(uint32_t capacity);
    ~TMiscParticles() override;

    // Born at the replay stream's current time.
    void Spawn(const Vec3& position, const Vec3& velocity, float size, uint32_t colour) override;
    void Emit(float birth, const Vec3& position, const Vec3& velocity, float size, uint32_t colour) override;
    void Update(float time) override;
    void Draw() override;
    void Clear() override;

    TParticlePool<MiscParticle>& Pool() { return m_Pool; }
    const TParticlePool<MiscParticle>& Pool() const { return m_Pool; }

    // The level's one instance; null outside a level.
    static TMiscParticles* s_pInstance;

protected:
    void FreeParticleOf(float birth, const Vec3& start) override;

private:
    void Evaluate(MiscParticle& p, float age) const;

    TParticlePool<MiscParticle> m_Pool;
};

// A smoke puff; its colour's top byte is the alpha of the last update.
struct SmokeParticle
{
    float birth;
    Vec3 start;
    Vec3 deceleration;
    Vec3 drift;
    float size0;
    float angle0;
    uint32_t alpha0;
    uint32_t colour;
    Vec3 position;
    float corners[4][2];
    SmokeParticle* next;
    SmokeParticle* prev;
};

// What tells the fast smoke from the slow.
struct SmokeKind
{
    float lifetime;
    float k;            // 1 / lifetime
    float driftFactor;  // of the given velocity
    float rise;         // units a second
    bool backwardInsert;
};

class TSmokeEmitter : public TRotatingQuadEmitter, public TSmokeEmitterBase
{
public:
    static constexpr SmokeKind FAST = {1.0f, 1.0f, 0.5f, 1.2f, false};

    explicit TSmokeEmitter(uint32_t capacity);
    ~TSmokeEmitter() override;

    // On the software renderer only every 8th call of the two smoke emitters together goes on; a
    // velocity or size that is not finite is refused with a log line (the position is not checked).
    // Born at the replay stream's current time, through the emitter's own Emit.
    void Spawn(const Vec3* position, const Vec3* velocity, float size, uint32_t colour) override;
    void Emit(float birth, const Vec3& position, const Vec3& velocity, float size, uint32_t colour) override;
    void Update(float time) override;
    void Draw() override;
    void Clear() override;

    TParticlePool<SmokeParticle>& Pool() { return m_Pool; }
    const TParticlePool<SmokeParticle>& Pool() const { return m_Pool; }

    // The level's one instance; null outside a level.
    static TSmokeEmitter* s_pInstance;
    // The software renderer's count of smoke spawns, 1 to 8, shared by both smoke emitters; a level's
    // first emitter starts it again.
    static int32_t s_iSoftwareSpawns;

protected:
    void FreeParticleOf(float birth, const Vec3& start) override;
    void EmitAs(const SmokeKind& kind, float birth, const Vec3& position, const Vec3& velocity, float size,
                uint32_t colour);
    void UpdateAs(const SmokeKind& kind, float time);

    TParticlePool<SmokeParticle> m_Pool;
};

class TSmokeEmitter2 : public TSmokeEmitter
{
public:
    static constexpr SmokeKind SLOW = {5.0f, 0.2f, 0.1f, 0.35f, true};

    explicit TSmokeEmitter2(uint32_t capacity);
    ~TSmokeEmitter2() override;

    void Emit(float birth, const Vec3& position, const Vec3& velocity, float size, uint32_t colour) override;
    void Update(float time) override;

    // The level's one instance; null outside a level.
    static TSmokeEmitter2* s_pInstance;
};
