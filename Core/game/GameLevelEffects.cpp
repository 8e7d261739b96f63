// Where the level's visual effects are made and taken down, at the places the load and the close
// give them. The effect families still to come are absent: their users find their globals null.
#include "Core/game/GameLevel.h"

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"

#include "effects/LevelEmitters.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "effects/TGlowSprite.h"
#include "effects/TLensFlare.h"
#include "effects/Weather.h"
#include "library/render/TRender.h"

namespace kzGame
{
// The glow's texture comes through the renderer: without one (console mode) there is no glow.
void CreateGlowSprite()
{
    if (g_pRender != nullptr && g_pGlowSprite == nullptr)
        g_pGlowSprite = new TGlowSprite;
}

void DeleteGlowSprite()
{
    delete g_pGlowSprite;
    g_pGlowSprite = nullptr;
}

// The searches start in "assets\stuff" already (LoadEffects). The spills, the flying body parts
// and the chunk bursts take the blood of the pedestrians the options choose.
void LoadLevelEffects()
{
    const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    emitters_CreateLevelSet(&s_fLevelTime, options != nullptr ? options->m_PedType.c_str() : "Human");
}

void UnloadLevelEffects()
{
    emitters_DeleteLevelSet();
}

void CreateLensFlare()
{
    if (g_pRender == nullptr || g_pLensFlare != nullptr)
        return;
    g_pLensFlare = new TLensFlare;
    g_pLensFlare->Load("FlaresFX");
}

// The free drive takes the track's description, a race its own.
void LoadWeather()
{
    if (s_pTrack == nullptr)
        return;
    delete g_pWeather;
    g_pWeather = weather_CreateForLevel(*s_pTrack, s_pRace, s_bFreeDriving != 0);
}

void UnloadEnvironmentEffects()
{
    delete g_pLensFlare;
    g_pLensFlare = nullptr;
    delete g_pWeather;
    g_pWeather = nullptr;
}
}  // namespace kzGame
