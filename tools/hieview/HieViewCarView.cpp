#include "tools/hieview/HieViewCarView.h"

#include <cmath>
#include <cstdio>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "tools/carsim/CarsimScene.h"

namespace
{
constexpr uint32_t kDrawPass = VIS_PARTIAL | CLIP_ALL;

const TCar& CarOf(const TCarsimScene& scene, int32_t car)
{
    return scene.Driver(car).m_Car;
}

// The box of the car body's collision shape in the car frame (the whole body's while the car is in
// two halves).
void BodyBox(const TCar& car, Vec3* lo, Vec3* hi)
{
    const TRigidBody* body = car.m_bSplit && car.m_pSavedBody ? car.m_pSavedBody : car.m_pBody;
    const AABox box = body && body->m_pShape ? body->m_pShape->m_localBox : AABox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    *lo = box.centre - box.half;
    *hi = box.centre + box.half;
}
}  // namespace

void THieViewCarView::SetCamera(TRender& render, const TCarsimScene& scene) const
{
    Vec3 lo, hi;
    BodyBox(CarOf(scene, m_Car), &lo, &hi);
    const Vec3 centre = (lo + hi) * 0.5f;
    const Vec3 eye = centre + Vec3{HIEVIEW_CAR_VIEW_DISTANCE, 0.0f, 0.0f};
    render.SetViewMatrix(TFrame::LookingView(eye, centre, Vec3{0.0f, 1.0f, 0.0f}));
}

void THieViewCarView::Draw(TRender& render, const TCarsimScene& scene) const
{
    const TCar& car = CarOf(scene, m_Car);
    Mat34 identity;
    identity.SetIdentity();
    hie_SetMatrix(identity);
    if (car.m_pHierarchy)
        car.m_pHierarchy->Draw(car.m_BodyNode, kDrawPass);
    if (car.m_bSplit && car.m_pSecondHierarchy && car.m_pSecondBody && car.m_pBody)
    {
        // The second half where it stands from the first.
        Mat34 first, second, fromFirst;
        car.m_pBody->m_renderModelPose.GetMatrix(&first);
        car.m_pSecondBody->m_renderModelPose.GetMatrix(&second);
        first.GetRigidInverse(&first);
        second.Multiply(&fromFirst, first);
        hie_SetMatrix(fromFirst);
        car.m_pSecondHierarchy->Draw(car.m_BodyNode, kDrawPass);
    }
    render.SetWorldIdentity();
}

std::string THieViewCarView::Line(TRender& render, const TCarsimScene& scene) const
{
    Vec3 lo, hi;
    BodyBox(CarOf(scene, m_Car), &lo, &hi);
    const float midZ = 0.5f * (lo.z + hi.z);
    const Mat34* view = render.GetViewMatrix();
    // As the pipeline projects: the projection with the screen's post-projection after it.
    const Mat44* projection = &render.GetProjectionInUse();
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool any = false;
    for (int32_t i = 0; view && projection && i < 8; ++i)
    {
        const Vec3 corner{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : midZ};
        Vec3 v;
        corner.Rotate(&v, view->rot);
        v += view->pos;
        float clip[4];
        for (int j = 0; j < 4; ++j)
            clip[j] = v.x * projection->At(0, j) + v.y * projection->At(1, j) + v.z * projection->At(2, j) +
                      projection->At(3, j);
        if (clip[3] == 0.0f)
            continue;
        const float x = render.GetViewportOffsetX() + render.GetViewportScaleX() * clip[0] / clip[3];
        const float y = render.GetViewportOffsetY() + render.GetViewportScaleY() * clip[1] / clip[3];
        x0 = any ? std::fmin(x0, x) : x;
        y0 = any ? std::fmin(y0, y) : y;
        x1 = any ? std::fmax(x1, x) : x;
        y1 = any ? std::fmax(y1, y) : y;
        any = true;
    }
    char line[96];
    std::snprintf(line, sizeof line, "car view: front=%d,%d,%d,%d", int(std::floor(x0)), int(std::floor(y0)),
                  int(std::ceil(x1)), int(std::ceil(y1)));
    return line;
}
