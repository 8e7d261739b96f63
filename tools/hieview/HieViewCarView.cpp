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

// Where the car's model frame stands (its first half's while it is split). The car is drawn there and
// seen from its own left, which shows it as it would stand at the origin, and shows the parts that
// have come loose, which are drawn where their own bodies are, where they hang from it.
Mat34 CarPose(const TCar& car)
{
    Mat34 pose;
    pose.SetIdentity();
    if (car.m_pBody)
        car.m_pBody->m_modelPose.GetMatrix(&pose);
    return pose;
}
}  // namespace

void THieViewCarView::SetCamera(TRender& render, const TCarsimScene& scene) const
{
    const TCar& car = CarOf(scene, m_Car);
    Vec3 lo, hi;
    BodyBox(car, &lo, &hi);
    const Mat34 pose = CarPose(car);
    Vec3 centre, eye, up;
    pose.TransformPoint(&centre, (lo + hi) * 0.5f);
    pose.TransformPoint(&eye, (lo + hi) * 0.5f + Vec3{HIEVIEW_CAR_VIEW_DISTANCE, 0.0f, 0.0f});
    pose.RotateVector(&up, Vec3{0.0f, 1.0f, 0.0f});
    render.SetViewMatrix(TFrame::LookingView(eye, centre, up));
}

void THieViewCarView::Draw(TRender& render, const TCarsimScene& scene) const
{
    // The frame's steps have moved the car since the frame's camera was set: the view follows it.
    SetCamera(render, scene);
    const TCar& car = CarOf(scene, m_Car);
    hie_SetMatrix(CarPose(car));
    if (car.m_pHierarchy)
        car.m_pHierarchy->Draw(car.m_BodyNode, kDrawPass);
    if (car.m_bSplit && car.m_pSecondHierarchy && car.m_pSecondBody)
    {
        Mat34 second;
        car.m_pSecondBody->m_modelPose.GetMatrix(&second);
        hie_SetMatrix(second);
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
    const Mat34 pose = CarPose(CarOf(scene, m_Car));
    for (int32_t i = 0; view && projection && i < 8; ++i)
    {
        Vec3 corner;
        pose.TransformPoint(&corner, Vec3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : midZ});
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
