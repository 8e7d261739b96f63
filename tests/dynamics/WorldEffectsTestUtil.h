#pragma once
// Fakes of the effects emitters and the dynamics' sound that record what the dynamics asks of them, and a
// water box for the world's special volumes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/dynamics/TDynamicsSound.h"
#include "library/dynamics/DynamicsStepInternal.h"
#include "library/math/SpecialVolume.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/TBubbleEmitter.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/TQuadEmitter.h"
#include "library/scene/TSplashEmitter.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace dyntest
{
struct SplashCall
{
    Vec3 point;
    float size;
    int32_t entering;
};

struct FlameCall
{
    Vec3 point;
    float size;
    uint32_t colour;
    int32_t count;
    float lifetime;
};

struct BurstCall
{
    Vec3 centre;
    float size;
    int32_t flag;
};

struct SoundCall
{
    int32_t sample;
    float volume;
    uint32_t message;
    bool hasPosition;
    Vec3 position;
    bool hasVelocity;
    float pitch;
    int32_t handle;
};

class FakeSplash : public TSplashEmitterBase
{
public:
    void Spawn(const Vec3& point, float size, int32_t entering) override { calls.push_back({point, size, entering}); }
    std::vector<SplashCall> calls;
};

class FakeBubbles : public TBubbleEmitterBase
{
public:
    void Spawn(const Vec3& point, float surfaceHeight) override
    {
        points.push_back(point);
        surfaces.push_back(surfaceHeight);
    }
    std::vector<Vec3> points;
    std::vector<float> surfaces;
};

class FakeFlames : public TFlameEmitterBase
{
public:
    void Spawn(const Vec3& point, float size, uint32_t colour, int32_t count, float lifetime) override
    {
        calls.push_back({point, size, colour, count, lifetime});
    }
    std::vector<FlameCall> calls;
};

class FakeBursts : public ExplodeAnimManagerBase
{
public:
    void SpawnBurst(const Vec3& centre, float size, int32_t flag) override { calls.push_back({centre, size, flag}); }
    void SpawnAt(const Vec3&, const Vec3&, float, int32_t) override {}
    std::vector<BurstCall> calls;
};

// Particles in a vector; killing one marks it dead, and the cursor skips the dead.
class FakeWeapons : public TQuadEmitterBase
{
public:
    // A particle whose segment runs from `from` (its position) to `to` (its next position).
    void Add(const Vec3& from, const Vec3& to, float impactSquared, float explosive)
    {
        types.push_back(std::make_unique<TQuadParticleType>(TQuadParticleType{impactSquared, explosive}));
        particles.push_back(TQuadParticle{from, to, types.back().get()});
        alive.push_back(true);
    }
    int32_t GetLiveCount() const override
    {
        int32_t n = 0;
        for (bool a : alive)
            n += a ? 1 : 0;
        return n;
    }
    TQuadParticle* FirstLive() override
    {
        ++walks;
        cursor = -1;
        return NextLive();
    }
    TQuadParticle* NextLive() override
    {
        while (++cursor < int32_t(particles.size()))
            if (alive[size_t(cursor)])
                return &particles[size_t(cursor)];
        return nullptr;
    }
    void KillCurrent() override
    {
        ASSERT_GE(cursor, 0);
        ASSERT_LT(cursor, int32_t(particles.size()));
        ASSERT_TRUE(alive[size_t(cursor)]) << "particle " << cursor << " killed twice";
        alive[size_t(cursor)] = false;
    }
    std::vector<std::unique_ptr<TQuadParticleType>> types;
    std::vector<TQuadParticle> particles;
    std::vector<bool> alive;
    int32_t cursor = -1;
    int walks = 0;
};

// What the fake sound heard, in order.
inline std::vector<SoundCall>& SoundCalls()
{
    static std::vector<SoundCall> calls;
    return calls;
}
constexpr int32_t kBottleSample = 7;

// The dynamics' sound: "BOTTLE" is sample 7; every message is recorded and answered with id 1.
class FakeSound : public TDynamicsSound
{
public:
    int32_t FindSample(const char* name) override { return std::strcmp(name, "BOTTLE") == 0 ? kBottleSample : -3; }
    int32_t SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity,
                           float pitch, int32_t handle) override
    {
        SoundCall c{sample, volume, message, position != nullptr, {0, 0, 0}, velocity != nullptr, pitch, handle};
        if (position)
            c.position = Vec3{position[0], position[1], position[2]};
        SoundCalls().push_back(c);
        return 1;
    }
};

// The fake sound in g_pDynamicsSound for the object's life, with nothing heard yet. The world keeps
// the bottle's sample it found, so it is forgotten on the way in and out.
class UseFakeSound
{
public:
    UseFakeSound()
    {
        SoundCalls().clear();
        dyn_ForgetBottleSample();
    }
    ~UseFakeSound() { dyn_ForgetBottleSample(); }
    UseFakeSound(const UseFakeSound&) = delete;
    UseFakeSound& operator=(const UseFakeSound&) = delete;

private:
    FakeSound m_Sound;
    ScopedGlobal<TDynamicsSound*> m_Use{g_pDynamicsSound, &m_Sound};
};

// No sound from here on (the ScopedGlobal that put the fake there restores the global later).
inline void RemoveSound()
{
    g_pDynamicsSound = nullptr;
    dyn_ForgetBottleSample();
}

// "specvol.txt" with the water type's drag strength w (its second value), then the set of volumes:
// water boxes and dry boxes (type 6), each a centre and half extents.
struct BoxVolume
{
    Vec3 centre;
    Vec3 half;
    int32_t type;
};

inline std::unique_ptr<SpecialVolume> MakeVolumes(AssetFolder& assets, float w, const std::vector<BoxVolume>& boxes)
{
    SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
    for (SpecialVolumeTypeText& t : types)
        t = SpecialVolumeTypeText{{0.0f, 0.0f, 0.0f, 0.0f}, {"NONE", "NONE", "NONE"}};
    types[SPECVOL_WATER1].values[1] = w;
    assets.Add("specvol.txt", SpecialVolume_WriteTypeTable(types));
    std::vector<Vec3> vertices;
    std::vector<SpecialVolumeMeshQuad> quads;
    std::string header;
    std::vector<SpecialVolumeDefine> defines;
    bool water = false, dry = false;
    for (const BoxVolume& b : boxes)
    {
        Mat34 at;
        at.SetIdentity();
        at.pos = b.centre;
        SpecialVolume_AddBox(vertices, quads, at, b.half, b.type);
        water |= b.type == SPECVOL_WATER1;
        dry |= b.type == SPECVOL_DRYPIPE1;
    }
    if (water)
        defines.push_back({"WATER1", SPECVOL_WATER1});
    if (dry)
        defines.push_back({"DRYPIPE1", SPECVOL_DRYPIPE1});
    const std::vector<uint8_t> mesh =
        SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
    header = SpecialVolume_WriteHeader(defines.data(), int32_t(defines.size()));
    return std::make_unique<SpecialVolume>(TBuffer(mesh.data(), int32_t(mesh.size())),
                                           TBuffer(header.data(), int32_t(header.size())));
}

// Moves a body the way a step ends: the next pose (at pos, same orientation) becomes current and the
// old one previous.
inline void AdvanceTo(TRigidBody* body, const Vec3& pos, const Vec3& velocity)
{
    body->m_velocity = velocity;
    body->m_nextPose = Pose{body->m_pose.q, pos};
    rb_ModelPose(body->m_nextPose, body->m_centreOfMass, &body->m_nextModelPose);
    body->AdvanceFrame();
}
}  // namespace dyntest
