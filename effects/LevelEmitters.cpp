#include "effects/LevelEmitters.h"

#include <memory>

#include "effects/TBubbleEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TFlameEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "library/scene/TQuadEmitter.h"

namespace
{
template <class T>
void DeleteInstance(T*& instance)
{
    delete instance;
    instance = nullptr;
}
}  // namespace

void emitters_CreateLevelSet(const float* levelTime)
{
    // Nothing is carried over from a set made before; a set half made is given back whole when a
    // later object fails.
    emitters_DeleteLevelSet();
    auto smoke = std::make_unique<TSmokeEmitter>(128);
    auto slowSmoke = std::make_unique<TSmokeEmitter2>(128);
    auto splash = std::make_unique<TSplashEmitter>(levelTime, 32);
    auto bubbles = std::make_unique<TBubbleEmitter>(levelTime, 64);
    auto flames = std::make_unique<TFlameEmitter>(levelTime, 48);
    auto fire = std::make_unique<TFireEmitter>(levelTime, 48);
    auto sparks = std::make_unique<TSparkEmitter>(20);
    auto debris = std::make_unique<TDebrisEmitter>(levelTime, "Debris", 32);
    auto projectiles = std::make_unique<TQuadEmitter>(levelTime, 16);
    auto misc = std::make_unique<TMiscParticles>(128);

    TSplashEmitter::s_pInstance = splash.release();
    g_pSplashEmitter = TSplashEmitter::s_pInstance;
    TBubbleEmitter::s_pInstance = bubbles.release();
    g_pBubbleEmitter = TBubbleEmitter::s_pInstance;
    TSparkEmitter::s_pInstance = sparks.release();
    g_pSparkEmitter = TSparkEmitter::s_pInstance;
    TDebrisEmitter::s_pInstance = debris.release();
    TQuadEmitter::s_pInstance = projectiles.release();
    g_pPedWeaponEmitter = TQuadEmitter::s_pInstance;
    TSmokeEmitter::s_pInstance = smoke.release();
    g_pSmokeEmitter = TSmokeEmitter::s_pInstance;
    TSmokeEmitter2::s_pInstance = slowSmoke.release();
    g_pSmokeEmitter2 = TSmokeEmitter2::s_pInstance;
    TFlameEmitter::s_pInstance = flames.release();
    g_pFlameEmitter = TFlameEmitter::s_pInstance;
    TFireEmitter::s_pInstance = fire.release();
    TMiscParticles::s_pInstance = misc.release();
    g_pParticleEmitter = TMiscParticles::s_pInstance;
}

void emitters_DeleteLevelSet()
{
    g_pPedWeaponEmitter = nullptr;
    g_pSmokeEmitter = nullptr;
    g_pSmokeEmitter2 = nullptr;
    g_pFlameEmitter = nullptr;
    g_pParticleEmitter = nullptr;
    g_pBubbleEmitter = nullptr;
    g_pSplashEmitter = nullptr;
    g_pSparkEmitter = nullptr;
    DeleteInstance(TQuadEmitter::s_pInstance);
    DeleteInstance(TFlameEmitter::s_pInstance);
    DeleteInstance(TFireEmitter::s_pInstance);
    DeleteInstance(TBubbleEmitter::s_pInstance);
    DeleteInstance(TSplashEmitter::s_pInstance);
    DeleteInstance(TSmokeEmitter::s_pInstance);
    DeleteInstance(TSmokeEmitter2::s_pInstance);
    DeleteInstance(TSparkEmitter::s_pInstance);
    DeleteInstance(TDebrisEmitter::s_pInstance);
    DeleteInstance(TMiscParticles::s_pInstance);
}
