// What a mission draws over the world: the objective's spinning marker, the script view of the
// editors, and its special-volume sets in the volume view.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "Core/base/kzGame.h"
#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "library/math/SpecialVolume.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "rules/Mission.h"
#include "vehicles/TCamera.h"

namespace
{
constexpr int32_t kCameraLookAt = 10;
// The marker: a square of this half-diagonal in the world's x-y plane.
constexpr float kArrowHalfDiagonal = 2.0f;
constexpr uint32_t kArrowFormat = VFMT_COUNTED | VFMT_COLOUR | VFMT_UV;  // 0x49
constexpr uint32_t kArrowRenderFlags = 2;
constexpr int32_t kArrowSortMode = 1;
constexpr uint32_t kArrowState = 0x15;

// The script view's lines start here, a line height and a fifth apart.
constexpr float kOverlayX = 10.0f;
constexpr float kOverlayY = 300.0f;

// The volume sets are told apart by red: alpha 0x77, red stepping by 0x20 and wrapping in a byte.
constexpr uint32_t kTintAlpha = 0x77000000u;
constexpr uint8_t kTintStep = 0x20;

bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
}  // namespace

void DrawDirectionArrow(TTextureRecord* texture, const Vec3& position, float angle)
{
    TRender* render = g_pRender;
    if (!render)
        return;
    // Vertex format and sort mode live outside the saved pair; they are put back by hand.
    const uint32_t format = render->GetVertexFormat();
    const int32_t sort = render->GetSortMode();
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();

    Mat34 world;
    world.SetIdentity();
    world.pos = position;
    render->SetWorldMatrix(world);
    render->SetTexture(texture);
    render->SetVertexFormat(kArrowFormat);
    render->SetRenderFlags(kArrowRenderFlags);
    render->SetSortMode(kArrowSortMode);
    render->SetState(kArrowState);

    constexpr float kQuarter = std::numbers::pi_v<float> / 2.0f;
    const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    float corners[4][4];
    for (int k = 0; k < 4; ++k)
    {
        const float a = angle + float(k) * kQuarter;
        corners[k][0] = kArrowHalfDiagonal * std::sin(a);
        corners[k][1] = kArrowHalfDiagonal * std::cos(a);
        corners[k][2] = uv[k][0];
        corners[k][3] = uv[k][1];
    }
    uint32_t polygon[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    rnd_PackFlatQuad(polygon, corners, 0xFFFFFFFFu);
    render->DrawPolygons(polygon, 1);

    // The pops mark the pair and the matrices as changed, so the renderer sends them again.
    if (pushedMatrices)
        render->PopMatrices();
    if (pushedState)
        render->PopState();
    render->SetVertexFormat(format);
    render->SetSortMode(sort);
}

void Mission::DrawDebugInfo()
{
    TFont* font = kzGame::s_pFonts[0];
    if (!font)
        return;

    const TCamera* camera = kzGame::s_pPlayerCamera;
    if (camera && camera->m_nMode == kCameraLookAt && m_bObjectiveCamera && !m_bScriptCamera &&
        kzGame::s_iGameState == GAMESTATE_INGAME && IsZero(ResolvePosition(m_PosRefs[POSREF_OBJECTIVE_TARGET])))
        DrawDirectionArrow(m_hTargetTexture, ResolvePosition(m_PosRefs[POSREF_OBJECTIVE_EYE]), m_fArrowAngle);

    if (!kzGame::s_bPowerupEditor)
        return;
    const float h = float(font->GetLineHeight());
    const char* const lines[] = {"Mission script view", "<PAGEDOWN> to single step through mission script.",
                                 "------------------------", m_Context.c_str()};
    const float at[] = {0.0f, 1.2f, 3.6f, 4.8f};
    for (int i = 0; i < 4; ++i)
        font->DrawString(kOverlayX, kOverlayY + at[i] * h, 0.0f, FONT_WHITE, FONT_WHITE, lines[i], false);
}

void Mission::TintScriptObjects()
{
    TRender* render = g_pRender;
    if (!render)
        return;
    uint8_t red = 0;
    for (SpecialVolume* volumes : m_pSpecialVolumes)
    {
        if (!volumes)
            continue;
        red = uint8_t(red + kTintStep);
        volumes->DrawDebug(*render, kTintAlpha | (uint32_t(red) << 16));
    }
}
