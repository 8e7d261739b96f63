#pragma once
// Ballistic, spinning, textured quads: each particle flies from a start point with a start velocity
// under full gravity, turning in its own plane at a fixed rate, between a birth and an end its spawner
// gives, drawn as a camera-facing quad of one of the list's shapes. The list owns the pool, the shapes,
// the replay events and the drawing; a derived emitter builds its shapes and offers its own spawn.
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/TEmitter.h"
#include "library/scene/TQuadEmitter.h"

struct TTextureRecord;

// Words of a shape's polygon: the vertex count, then four vertices of position, colour and UVs.
constexpr int32_t QUAD_POLYGON_WORDS = 1 + 4 * 6;
// The state the quads are drawn in: vertex colour, both sides, blended, depth-tested.
constexpr uint32_t QUAD_DRAW_STATE = 0x95;
constexpr uint32_t QUAD_FORMAT_TEXTURED = 0x49;
constexpr uint32_t QUAD_FORMAT_PLAIN = 0x09;

// One shape: its texture (or none), the vertex format that goes with it, the polygon every particle
// of the shape is drawn with (its positions rewritten per particle), the vertex stride and the four
// corners in drawing order. The strike values are what a projectile of the shape does when it hits
// (pieces of debris strike nothing).
struct QuadParticleShape : TQuadParticleType
{
    TTextureRecord* texture = nullptr;
    uint32_t vertexFormat = QUAD_FORMAT_PLAIN;
    uint32_t polygon[QUAD_POLYGON_WORDS] = {};
    int32_t stride = 16;
    Vec3 corners[4] = {};
};
// The thrown weapons' shapes are the same, push and blast strengths included.
using QuadShape = QuadParticleShape;

// One particle. Its first fields are what the dynamics reads of a projectile: position, next position
// (set by the projectiles' physics step) and the strike values of its shape.
struct QuadParticle : TQuadParticle
{
    float birth;
    float end;
    Vec3 start;
    Vec3 velocity;
    float angle;  // in the quad's plane, radians
    float spin;   // radians a second
    QuadParticleShape* shape;
    QuadParticle* next;
    QuadParticle* prev;
};
using Projectile = QuadParticle;

// The birth or death of a particle as its event carries it.
struct QuadParticleEvent
{
    int32_t kind;  // 0 birth, 1 death
    float birth;
    float end;
    Vec3 start;
    Vec3 velocity;
    float spin;
    int32_t shape;  // index in the emitter's shape list
};

class TQuadParticleList : public TEmitter
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 44;

    TQuadParticleList(const float* levelTime, uint32_t capacity);
    ~TQuadParticleList() override;

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    // The record for a new particle (the oldest reused when the pool is full, its death event written
    // with the clock's time as its end); null without capacity.
    virtual QuadParticle* Allocate();
    // The payload of an event (the emitter's own length) from a particle, and back: false, with the
    // event left alone, for a payload that names no shape of the list.
    virtual void PackRecord(uint8_t* payload, const QuadParticle& p, int32_t kind) const;
    virtual bool UnpackRecord(QuadParticleEvent& out, const uint8_t* payload) const;
    // A shape of size S in the rectangle's aspect, its vertices of colour c, appended to the list.
    virtual QuadParticleShape* CreateShape(float size, uint32_t colour, TTextureRecord* texture, float ua, float va,
                                           float ub, float vb);
    // A particle of the shape flying from P with V, turning at spin, from birth to end, with its
    // birth event; null for a shape that is not the list's or without capacity.
    virtual QuadParticle* Emit(QuadParticleShape* shape, float birth, float end, const Vec3& P, const Vec3& V,
                               float spin);
    // Its death event, with the clock's time as its end, and back to the free list; answers the
    // records still in use.
    virtual int32_t Kill(QuadParticle* p);

    // The event payload's length for this emitter.
    virtual uint32_t PayloadSize() const { return PAYLOAD_SIZE; }

    float LevelTime() const { return m_pLevelTime ? *m_pLevelTime : 0.0f; }
    TParticlePool<QuadParticle>& Pool() { return m_Pool; }
    const TParticlePool<QuadParticle>& Pool() const { return m_Pool; }
    int32_t ShapeCount() const { return int32_t(m_Shapes.size()); }
    QuadParticleShape* Shape(int32_t index) const
    {
        return index >= 0 && index < ShapeCount() ? m_Shapes[size_t(index)].get() : nullptr;
    }
    // The shape's place in the list; -1 for one that is not the list's.
    int32_t ShapeIndex(const QuadParticleShape* shape) const;

    // The half extents of a quad of size S on the UV rectangle: the longer side S, the rectangle's
    // aspect kept; square when either side is 0.
    static void HalfExtents(float size, float ua, float va, float ub, float vb, float& hx, float& hy);
    // Fills a shape: corners, polygon (colour at every vertex, the UVs when textured), format, stride.
    static void BuildShape(QuadParticleShape& shape, float size, uint32_t colour, TTextureRecord* texture, float ua,
                           float va, float ub, float vb);
    // Position and angle at the time: ballistic from the start, turned by spin x age.
    static void Evaluate(QuadParticle& p, float time);

protected:
    QuadParticleShape* AddShape(std::unique_ptr<QuadParticleShape> shape);
    // The death event of a record, with the given end.
    void WriteDeath(const QuadParticle& p, float end) const;
    // The lifetime rule at the time: true when the record was freed.
    bool RetireIfDead(QuadParticle& p, float time);

    TParticlePool<QuadParticle> m_Pool;
    const float* m_pLevelTime;
    std::vector<std::unique_ptr<QuadParticleShape>> m_Shapes;
};
