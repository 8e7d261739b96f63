// The full-screen effects of the in-game view: the underwater wobble and tint, and the screen warp
// of a power-up. Each bends the projection before the scene (the renderer's post-projection
// matrix) and puts it straight after the scene, with a coloured cover over the viewport.
#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"

#include <cmath>
#include <numbers>

#include "library/math/SpecialVolume.h"
#include "library/math/TFrame.h"
#include "library/render/ColourOps.h"
#include "library/render/TRender.h"
#include "vehicles/HumanDriver.h"

namespace kzGame
{
namespace
{
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
constexpr uint32_t UNDERWATER_COLOUR = 0x405ED0AFu;
constexpr uint32_t WARP_COLOUR_A = 0x7FFF7F00u;
constexpr uint32_t WARP_COLOUR_B = 0x7FCF00FFu;

// Identity with the scale and shear of the upper-left 2 x 2.
void SetWobble(float m00, float m01, float m10, float m11)
{
    if (g_pRender == nullptr)
        return;
    Mat44 wobble;
    mat44_Identity(&wobble);
    wobble.At(0, 0) = m00;
    wobble.At(0, 1) = m01;
    wobble.At(1, 0) = m10;
    wobble.At(1, 1) = m11;
    g_pRender->SetPostProjectionMatrix(wobble);
}

// The projection straight again and the camera's view, for the cover.
bool StraightenView()
{
    if (g_pRender == nullptr)
        return false;
    Mat44 identity;
    mat44_Identity(&identity);
    g_pRender->SetPostProjectionMatrix(identity);
    if (s_pCurrentCamera != nullptr)
    {
        Mat34 view;
        g_pRender->SetViewMatrix(*s_pCurrentCamera->GetViewMatrix(&view));
    }
    return true;
}

float Wave(float t, float period) { return std::sin(TWO_PI * t / period); }
}  // namespace

float TriangleWave(float x)
{
    const float r = x - 2.0f * std::floor(x * 0.5f);
    return r <= 1.0f ? r : 2.0f - r;
}

void UpdateUnderwater()
{
    bool under = false;
    if (s_pEnvironmentVolumes != nullptr && s_pCurrentCamera != nullptr)
    {
        const Vec3& eye = s_pCurrentCamera->m_position;
        // A dry pocket inside the water is air.
        under = s_pEnvironmentVolumes->TestPoint(eye, SPECVOL_WATER1) >= 0 &&
                s_pEnvironmentVolumes->TestPoint(eye, SPECVOL_DRYPIPE1) < 0;
    }
    if (!under)
    {
        s_bUnderwater = 0;
        return;
    }
    s_fUnderwaterClock = (s_bUnderwater ? s_fUnderwaterClock : 0.0f) + s_fFrameTime;
    s_bUnderwater = 1;
    const float t = s_fUnderwaterClock;
    SetWobble(1.0f + 0.02f * Wave(t, 3.0f), 0.02f * Wave(t, 3.0f), 0.08f * Wave(t, 2.2f), 1.0f + 0.05f * Wave(t, 3.3f));
}

void DrawUnderwater()
{
    if (!s_bUnderwater || !StraightenView())
        return;
    uint32_t corners[4];
    const float t = s_fUnderwaterClock;
    for (int i = 0; i < 4; ++i)
    {
        const auto alpha = static_cast<uint32_t>(0x40 + static_cast<int32_t>(40.0f * TriangleWave(t + 0.5f * float(i))));
        corners[i] = (UNDERWATER_COLOUR & 0x00FFFFFFu) | (alpha << 24);
    }
    g_pRender->FillViewport(corners);
}

void UpdateWarp()
{
    const bool warped = s_pLocalCar != nullptr && s_pLocalCar->m_bViewWobble != 0;
    if (!warped)
    {
        s_bWarp = 0;
        return;
    }
    s_fWarpClock = (s_bWarp ? s_fWarpClock : 0.0f) + s_fFrameTime;
    s_bWarp = 1;
    const float t = s_fWarpClock;
    SetWobble(1.0f + 0.04f * Wave(t, 0.3f), 0.04f * Wave(t, 0.3f), 0.16f * Wave(t, 0.22f), 1.0f + 0.1f * Wave(t, 0.33f));
}

void DrawWarp()
{
    if (!s_bWarp || !StraightenView())
        return;
    uint32_t corners[4];
    for (int i = 0; i < 4; ++i)
    {
        const float x = s_fWarpClock + 0.25f * float(i);
        float f = x - std::floor(x);
        if (f > 0.5f)
            f = 1.0f - f;
        corners[i] = LerpColour(WARP_COLOUR_A, WARP_COLOUR_B, f);
    }
    g_pRender->FillViewport(corners);
}
}  // namespace kzGame
