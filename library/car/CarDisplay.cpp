// The car as the garage screen shows it: scaled, standing on a part-loaded suspension, drawn outside
// the world's frame so that the screen's own state is kept.
#include "library/car/CarInternal.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/tmr.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"

namespace
{
constexpr uint32_t DISPLAY_DRAW_PASS = VIS_PARTIAL | CLIP_ALL;
// The suspension the car shows standing still: a quarter of the way up from the bottom.
constexpr float DISPLAY_SUSPENSION = 0.25f;
}  // namespace

void TCar::DrawForDisplay(float scale)
{
    TRender* render = g_pRender;
    if (!render || !m_pBody || !m_pHierarchy)
        return;
    if (!render->PushState())
        return;
    if (hie_PushMatrix())
    {
        Mat34 model;
        m_pBody->m_modelPose.GetMatrix(&model);
        for (auto& row : model.rot.m)
            for (float& v : row)
                v *= scale;
        hie_SetMatrix(model);
        m_pHierarchy->Draw(m_BodyNode, DISPLAY_DRAW_PASS);

        // The wheel mounts are kept from the centre of mass.
        Mat34 centre;
        centre.SetIdentity();
        centre.pos = m_pBody->m_centreOfMass;
        centre = car_Product(centre, model);
        for (int32_t i = 0; i < m_WheelCount; ++i)
        {
            TCarWheel& w = m_pWheels[i];
            w.m_SuspPos = (1.0f - DISPLAY_SUSPENSION) * w.m_SuspBottom + DISPLAY_SUSPENSION * w.m_SuspTop;
            Mat34 m;
            m.SetIdentity();
            m.RotateX(w.m_RollPhase);
            m.RotateY(w.m_SteerAngle);
            m.RotateZ(w.m_FoldAngle);
            Mat34 wheel = car_Product(m, w.m_Mount);
            wheel.pos += w.m_SuspDir * w.m_SuspPos;
            hie_SetMatrix(car_Product(wheel, centre));
            m_pHierarchy->Draw(w.m_CentredNode, DISPLAY_DRAW_PASS);
        }
        hie_PopMatrix();
    }
    render->PopState();
    m_pHierarchy->Animate(g_fFrameDelta, m_WheelCount > 0 ? m_pWheels[0].m_Spin : 0.0f);
}
