#include "effects/LevelEmitters.h"

#include <memory>

#include "effects/TDebrisEmitter.h"
#include "effects/TQuadEmitter.h"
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
    auto debris = std::make_unique<TDebrisEmitter>(levelTime, "Debris", 32);
    auto projectiles = std::make_unique<TQuadEmitter>(levelTime, 16);

    TDebrisEmitter::s_pInstance = debris.release();
    TQuadEmitter::s_pInstance = projectiles.release();
    g_pPedWeaponEmitter = TQuadEmitter::s_pInstance;
}

void emitters_DeleteLevelSet()
{
    g_pPedWeaponEmitter = nullptr;
    DeleteInstance(TQuadEmitter::s_pInstance);
    DeleteInstance(TDebrisEmitter::s_pInstance);
}
