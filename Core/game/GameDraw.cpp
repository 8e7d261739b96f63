// The passes of the in-game frame: the sky, the static world with its shadows and water, the
// effect families.
#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"

#include <cmath>

#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/StaticMeshList.h"
#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/LevelEmitters.h"
#include "effects/SteamEmitterSet.h"
#include "effects/TBubbleEmitter.h"
#include "effects/TChunkEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TEffectManager.h"
#include "effects/TFlameEmitter.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TShardEmitter.h"
#include "effects/TSkidMarks.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "effects/Weather.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderProfile.h"
#include "library/scene/THierarchy.h"

namespace kzGame
{
namespace
{
// The renderer's state words of the passes.
constexpr uint32_t SKY_STATE = RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_BLEND;
// The depth bias is what sets the shadow apart from the water state below: a shadow mesh lies
// almost in the plane of the ground it darkens, and without the bias the two would flicker through
// each other. The sky state has no depth test at all.
constexpr uint32_t SHADOW_STATE = RSTATE_VERTEXCOLOUR | RSTATE_BLEND | RSTATE_DEPTHTEST | RSTATE_DEPTHBIAS;
constexpr uint32_t WATER_STATE = RSTATE_VERTEXCOLOUR | RSTATE_BLEND | RSTATE_DEPTHTEST;
constexpr uint32_t CLEAR_COLOUR = 2;
constexpr int32_t SOFTWARE_API = 1;

// Turns a colour part of 0 to 1 into a byte, cutting off the fraction: 0.5 gives 127.5 and so 127.
// The range is checked before the cast because casting a float that does not fit the byte is
// undefined.
uint8_t ColourByte(float c)
{
    const float v = c * 255.0f;
    // Written as a negated comparison so that NaN also ends here as 0, together with zero and
    // negative values.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// The renderer's view height for the camera's width: square pixels in the current viewport.
float ViewHeight(TRender& render, const TFrame& camera)
{
    TRenderRect viewport{};
    render.GetViewport(&viewport);
    // An empty viewport would divide by zero below, so the view is then taken as square.
    if (viewport.width <= 0 || viewport.height <= 0)
        return camera.m_fWidth;
    // A camera width of 1.0 in a 1280 by 720 viewport gives a height of 0.5625.
    return camera.m_fWidth * static_cast<float>(viewport.height) / static_cast<float>(viewport.width);
}

// Adds fog to the state that is current and leaves it alone for a track without fog. It restores
// nothing itself, so how long the fog lasts depends on whether the caller is inside a PushState.
void ApplyTrackFog(TRender& render, const TrackInfo& track, float start, float end)
{
    if (!track.m_iFogTrack)
        return;
    render.AddStateBits(RSTATE_FOG);
    render.SetFogRange(start, end);
    render.SetFogColour(track.m_FogTrackColour[0], track.m_FogTrackColour[1], track.m_FogTrackColour[2]);
}

bool SoftwareRenderer()
{
    return g_pRenderProfile != nullptr && g_pRenderProfile->GetCurrentAPI() == SOFTWARE_API;
}

// DETAIL each family must pass; below 0: always drawn.
constexpr float EFFECT_DETAIL[EFFECT_FAMILY_COUNT] = {
    -1.0f,  // shards
    0.25f,  // tyre marks
    -1.0f,  // explosion animations
    0.25f,  // sparks
    0.5f,   // smoke
    0.75f,  // second smoke
    0.25f,  // misc particles
    -1.0f,  // splashes
    0.25f,  // bubbles
    0.25f,  // flames
    0.25f,  // fire
    -1.0f,  // pick-up sparkles
    -1.0f,  // spills
    -1.0f,  // debris
    0.75f,  // steam
    -1.0f,  // effect manager
    -1.0f,  // blood splatter
    -1.0f,  // splatter chunks
    -1.0f,  // bloody chunks
    -1.0f,  // weather
    -1.0f,  // textured quads
};
}  // namespace

// The clear comes before the checks for a sky and a camera, so the screen is wiped even when no
// sky mesh can be drawn.
void DrawSky()
{
    TRender* render = g_pRender;
    if (render == nullptr)
        return;
    const TrackInfo* track = s_pTrack;
    if (track == nullptr)
    {
        render->SetClearValues(0xFF000000u, 1.0f, 0);
        render->Clear(CLEAR_COLOUR);
        return;
    }
    // Cleared under a sky mesh too: where a dome leaves a gap, the screen would keep whatever an
    // older frame (the front end's, say) left there.
    const uint32_t colour = 0xFF000000u | (uint32_t(ColourByte(track->m_FogSkyColour[0])) << 16) |
                            (uint32_t(ColourByte(track->m_FogSkyColour[1])) << 8) | ColourByte(track->m_FogSkyColour[2]);
    // The colour is packed as alpha, red, green, blue from the top byte down: a sky colour of 0.5,
    // 0.25, 1.0 becomes 0xFF7F3FFF.
    render->SetClearValues(colour, 1.0f, 0);
    render->Clear(CLEAR_COLOUR);
    if (s_pSky == nullptr)
        return;
    const TFrame* camera = s_pCurrentCamera;
    // The push stands last in the condition, so a missing camera returns with nothing left to pop.
    if (camera == nullptr || !render->PushState())
        return;
    // The state is already pushed here and has to be popped on this way out too, or the stack
    // would stay one level deeper after the frame.
    if (!render->PushMatrices())
    {
        render->PopState();
        return;
    }
    // Both planes are kept and put back by hand after the draw. DrawStatics works out its fog
    // range from them, so the sky's own planes left in place would move the track's fog.
    const float nearPlane = render->GetNearPlane();
    const float farPlane = render->GetFarPlane();
    render->SetPerspective(camera->m_fZoom, camera->m_fWidth, ViewHeight(*render, *camera), 1.0f, s_fSkyFarPlane);
    render->SetNearPlane(1.0f);
    render->SetFarPlane(s_fSkyFarPlane);
    // SetState replaces the whole state word, so the fog bit has to be added after it.
    render->SetState(SKY_STATE);
    if (track->m_iFogSky)
    {
        render->AddStateBits(RSTATE_FOG);
        render->SetFogRange(track->m_fFogSkyNear, track->m_fFogSkyFar);
        render->SetFogColour(track->m_FogSkyColour[0], track->m_FogSkyColour[1], track->m_FogSkyColour[2]);
    }
    s_pSky->Draw(track->m_iSkySphereRenderNode, VIS_PARTIAL);
    // Polygons held back for sorting go out here, while the sky's projection, planes and state
    // still apply.
    render->FlushSortedPolygons();
    render->SetNearPlane(nearPlane);
    render->SetFarPlane(farPlane);
    render->PopMatrices();
    render->PopState();
}

// The static world and breakables come first, then the blended shadow and water over them. Each
// pass stands in its own push, so one that is skipped or fails to push does not stop the next.
void DrawStatics()
{
    TRender* render = g_pRender;
    const TrackInfo* track = s_pTrack;
    if (render == nullptr || track == nullptr)
        return;
    const float nearPlane = render->GetNearPlane();
    const float farPlane = render->GetFarPlane();
    const float offset = std::fabs(track->m_fFogTrackOffset);
    const float fogEnd = farPlane - offset;
    // With planes at 1 and 1001, a distance of 0.5 and an offset of 100, fog starts at 401 and is
    // full at 901. A larger distance brings the start nearer; the offset pulls both ends in by the
    // same amount, whatever its sign.
    const float fogStart = farPlane - (farPlane - nearPlane) * track->m_fFogTrackDist - offset;
    const bool dynamicLight = track->m_iDynLightTrack != 0;

    if (render->PushState())
    {
        ApplyTrackFog(*render, *track, fogStart, fogEnd);
        if (s_pStaticMeshList != nullptr)
        {
            if (s_bStaticCollisionView)
                s_pStaticMeshList->RenderCollisionMeshes();
            else
            {
                // The flag is on for the static meshes alone and comes off before the breakables
                // are drawn.
                if (dynamicLight)
                    render->AddRenderFlags(RFLAG_COLOUREDLIGHT);
                s_pStaticMeshList->Render();
                if (dynamicLight)
                    render->RemoveRenderFlags(RFLAG_COLOUREDLIGHT);
            }
        }
        if (s_pBreakables != nullptr)
            s_pBreakables->Draw();
        // This ends the fog set inside the push, which is why it is applied again below, outside
        // any push, where it outlasts this function.
        render->PopState();
    }
    // The rest of the frame is drawn in the track's fog.
    ApplyTrackFog(*render, *track, fogStart, fogEnd);

    if (s_pHardShadow != nullptr && s_pHardShadow->pMesh != nullptr && s_Enables.bLandShadows && !SoftwareRenderer() &&
        render->PushState())
    {
        if (render->PushMatrices())
        {
            render->SetWorldIdentity();
            // Only the fog bit is carried over from the current state; every other bit comes from
            // the shadow's own word.
            render->SetState((render->GetState() & RSTATE_FOG) | SHADOW_STATE);
            render->SetSortMode(0);
            s_pHardShadow->pMesh->Draw(0, VIS_PARTIAL);
            render->PopMatrices();
        }
        render->PopState();
    }

    // The water's translation and blend stay with the water: what is drawn after it assumes the
    // world at the origin and the opaque state.
    if (s_pWaterMesh != nullptr && render->PushState())
    {
        if (render->PushMatrices())
        {
            Mat34 world;
            world.SetIdentity();
            // The mesh is moved up by the water level: a vertex at height 0 is drawn at 12.5 when
            // the level is 12.5.
            world.pos = Vec3{0.0f, track->m_fWaterLevel, 0.0f};
            render->SetWorldMatrix(world);
            render->SetState((render->GetState() & RSTATE_FOG) | WATER_STATE);
            // Set or cleared explicitly, so the water does not depend on how an earlier pass left
            // the flag.
            if (dynamicLight)
                render->AddRenderFlags(RFLAG_COLOUREDLIGHT);
            else
                render->RemoveRenderFlags(RFLAG_COLOUREDLIGHT);
            s_pWaterMesh->Draw(track->m_iWaterRenderNode, VIS_PARTIAL);
            render->PopMatrices();
        }
        render->PopState();
    }
}

namespace
{
// Each family of the level draws itself at its place; one the level lacks draws nothing.
void DrawLevelEffect(int32_t family)
{
    TEmitter* emitter = nullptr;
    // The first three families draw themselves and return. The others only choose an emitter, and
    // share the null check and draw after the switch.
    switch (family)
    {
    case EFFECT_WEATHER:
        if (g_pWeather != nullptr)
            g_pWeather->Draw();
        return;
    case EFFECT_MANAGER:
        if (TEffectManager::s_pInstance != nullptr)
            TEffectManager::s_pInstance->Draw();
        return;
    case EFFECT_STEAM:
        if (SteamEmitterSet::s_pInstance != nullptr)
            SteamEmitterSet::s_pInstance->Draw();
        return;
    case EFFECT_SHARDS:
        emitter = TShardEmitter::s_pInstance;
        break;
    case EFFECT_TYRE_MARKS:
        emitter = TSkidMarks::s_pInstance;
        break;
    case EFFECT_PICKUP_SPARKLES:
        emitter = g_pLevelPickupSparkles;
        break;
    case EFFECT_SPILLS:
        emitter = TOilSpillEmitter::s_pInstance;
        break;
    case EFFECT_EXPLODE_ANIMS:
        emitter = ExplodeAnimManager::s_pInstance;
        break;
    case EFFECT_BLOOD_SPLATTER:
        emitter = g_pBloodSplatterManager;
        break;
    case EFFECT_SPLATTER_CHUNKS:
        emitter = g_pSplatterChunks;
        break;
    case EFFECT_BLOODY_CHUNKS:
        emitter = g_pBloodyChunks;
        break;
    case EFFECT_SPARKS:
        emitter = TSparkEmitter::s_pInstance;
        break;
    case EFFECT_SPLASHES:
        emitter = TSplashEmitter::s_pInstance;
        break;
    case EFFECT_BUBBLES:
        emitter = TBubbleEmitter::s_pInstance;
        break;
    case EFFECT_SMOKE:
        emitter = TSmokeEmitter::s_pInstance;
        break;
    case EFFECT_SMOKE2:
        emitter = TSmokeEmitter2::s_pInstance;
        break;
    case EFFECT_MISC_PARTICLES:
        emitter = TMiscParticles::s_pInstance;
        break;
    case EFFECT_FLAMES:
        emitter = TFlameEmitter::s_pInstance;
        break;
    case EFFECT_FIRE:
        emitter = TFireEmitter::s_pInstance;
        break;
    case EFFECT_DEBRIS:
        emitter = TDebrisEmitter::s_pInstance;
        break;
    case EFFECT_QUADS:
        emitter = TQuadEmitter::s_pInstance;
        break;
    // A family without a case is skipped silently, so a new one needs a case here as well as its
    // entry in EFFECT_DETAIL.
    default:
        return;
    }
    if (emitter != nullptr)
        emitter->Draw();
}
}  // namespace

void DrawEffects()
{
    // Without options the detail is 1.0, above the highest threshold in the table, so no family is
    // held back.
    const float detail = g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr ? g_pBleakDB->m_pOptions->m_fDetail
                                                                                    : 1.0f;
    // The family number is both the draw order and the index into EFFECT_DETAIL, so reordering the
    // families means reordering that table too.
    for (int32_t family = 0; family < EFFECT_FAMILY_COUNT; ++family)
    {
        // The detail must be above the threshold, not equal to it: at 0.5 the sparks (0.25) are
        // drawn, but the smoke (0.5) and steam (0.75) are not.
        if (EFFECT_DETAIL[family] >= 0.0f && !(detail > EFFECT_DETAIL[family]))
            continue;
        DrawLevelEffect(family);
    }
}
}  // namespace kzGame
