// The replay free camera kept inside the static world: a move that leaves the world's bounds or
// takes a corner of the view through static geometry is undone.
#include "Core/game/GameKeys.h"

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"

namespace kzGame
{
namespace
{
constexpr float FREE_CAMERA_HALF_EXTENT = 0.1f;
constexpr float FREE_CAMERA_CORNER_DEPTH = 1.01f;

bool InsideWorld(const Vec3& position)
{
    const AABox world = TStaticCollision::GetWorldBounds();
    const AABox camera{position, {FREE_CAMERA_HALF_EXTENT, FREE_CAMERA_HALF_EXTENT, FREE_CAMERA_HALF_EXTENT}};
    return camera.Overlaps(world);
}

// Whether the view's corners, drawn back along the view by the distance moved, pass through
// static geometry on their way to where they are now.
bool CornersBlocked(const TFrame& camera, float moved)
{
    if (g_pRender == nullptr || !(moved > 0.0f))
        return false;
    Mat34 frame;
    camera.GetRotationMatrix(&frame.rot);
    frame.pos = camera.m_position;
    const float x0 = static_cast<float>(s_UiViewport[0]);
    const float y0 = static_cast<float>(s_UiViewport[1]);
    const float x1 = x0 + static_cast<float>(s_UiViewport[2]);
    const float y1 = y0 + static_cast<float>(s_UiViewport[3]);
    const float corners[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    Vec3 world[4];
    g_pRender->ScreenToWorld(4, corners, FREE_CAMERA_CORNER_DEPTH, frame, world);
    // The camera looks down its -z: the third row of the rotation is its z axis in world space.
    const Vec3 forward{-frame.rot.m[2][0], -frame.rot.m[2][1], -frame.rot.m[2][2]};
    for (const Vec3& corner : world)
    {
        const Vec3 start = corner - forward * moved;
        const TCollisionHit hit = TStaticCollision::LineTest(start, corner, true, false);
        if (hit.m_kind != COL_HIT_NONE)
            return true;
    }
    return false;
}
}  // namespace

void UpdateFreeCamera()
{
    if (s_pFreeCamera == nullptr)
        return;
    TFrame& camera = *s_pFreeCamera;
    const Vec3 moved = camera.m_position - s_FreeCameraPrevious;
    if (!InsideWorld(camera.m_position) || CornersBlocked(camera, moved.Length()))
        camera.m_position = s_FreeCameraPrevious;
    s_FreeCameraPrevious = camera.m_position;
}
}  // namespace kzGame
