#pragma once
// The objects armed pedestrians throw: textured quads on a ballistic path, spinning about the view
// axis, that the dynamics tests for hits. The pedestrian manager loads one shape per weapon kind from
// the weapon descriptions; the world step advances the projectiles at the physics rate with
// StepPhysics, which leaves each one a segment from its position now to its next position one step
// ahead; the dynamics walks them through TQuadEmitterBase and kills the ones that strike.
//
// A weapon description is a quoted texture name and seven reals: uStart vStart uEnd vEnd size push
// blast, separated by blanks or new lines, comments allowed. The quad takes the UV rectangle's aspect
// with its longer side the size; push is the square of the impulse a struck body gets, a blast above 0
// explodes. A missing description, a wrong token, a size that is not a finite number above 0 or a
// value that is not finite is the fatal error naming the file.
#include <cstdint>

#include "effects/TQuadParticleList.h"
#include "library/scene/TQuadEmitter.h"

class TBuffer;

class TQuadEmitter : public TQuadParticleList, public TQuadEmitterBase
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 48;

    TQuadEmitter(const float* levelTime, uint32_t capacity);
    ~TQuadEmitter() override;

    void PackRecord(uint8_t* payload, const QuadParticle& p, int32_t kind) const override;
    bool UnpackRecord(QuadParticleEvent& out, const uint8_t* payload) const override;
    uint32_t PayloadSize() const override { return PAYLOAD_SIZE; }
    // The thrown weapons' shapes come from their descriptions only.
    QuadParticleShape* CreateShape(float size, uint32_t colour, TTextureRecord* texture, float ua, float va, float ub,
                                   float vb) override;

    // Reads one weapon description (see above) into a new shape of the list. A texture that does not
    // load gives an untextured shape.
    QuadShape* LoadShape(const char* name);
    // The fixed step: every live projectile is first brought to time + step (dying there when its life
    // ends within the step, with its death event), which gives its next position, then to the time.
    void StepPhysics(float time, float step);
    // Kill of the projectile the dynamics' walk stands on.
    void KillCurrent() override;

    // TQuadEmitterBase: the walk over the live projectiles, from the cursor along `next`.
    int32_t GetLiveCount() const override { return m_Pool.LiveCount(); }
    TQuadParticle* FirstLive() override;
    TQuadParticle* NextLive() override;

    // The level's one instance; null without a level.
    static TQuadEmitter* s_pInstance;

private:
    QuadShape* ReadShape(const char* file, const TBuffer& text);

    Projectile* m_pWalk = nullptr;
    int32_t m_iWalkLeft = 0;
    bool m_bWalkKilled = false;
};
