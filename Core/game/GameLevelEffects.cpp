// Where the level's visual effects are made and taken down. The effects module's objects (the glow
// sprite, the lens flare, the weather, the car lights and shadows, the effect families) are created
// and deleted here, at the places the load and the close give them; until that module is built a
// level has none of them and every user finds its global null.
#include "Core/game/GameLevel.h"

#include "library/render/TGlowSprite.h"

namespace kzGame
{
void CreateGlowSprite() {}

void DeleteGlowSprite()
{
    delete g_pGlowSprite;
    g_pGlowSprite = nullptr;
}

void LoadLevelEffects() {}

void UnloadLevelEffects() {}

void CreateLensFlare() {}

void LoadWeather(const char* /*descriptor*/) {}

void UnloadEnvironmentEffects() {}
}  // namespace kzGame
