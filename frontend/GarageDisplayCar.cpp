#include "frontend/GarageDisplayCar.h"

#include <algorithm>

#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/math/MathTypes.h"
#include "library/render/TRender.h"
#include "library/render/api/TRenderProfile.h"
#include "library/scene/THierarchy.h"

namespace
{
constexpr uint32_t CLEAR_DEPTH = 1;
constexpr uint32_t ALPHA_MASK = 0xFF000000u;
// Closer than this to its target, the fade snaps to it.
constexpr float FADE_SNAP = 0.01f;
// Fainter than this, the car is not drawn at all.
constexpr float DRAW_THRESHOLD = 0.02f;

bool SoftwareRenderer()
{
    return g_pRenderProfile && g_pRenderProfile->GetCurrentAPI() == int32_t(RENDER_API_SOFTWARE);
}
}  // namespace

GarageDisplayCar::GarageDisplayCar(const char* descriptorName)
    : MenuNode(MENUNODE_KIND_PLAIN), m_pCar(new TCar(descriptorName, false))
{
}

GarageDisplayCar::~GarageDisplayCar()
{
    delete m_pCar;
}

void GarageDisplayCar::Update(float dt)
{
    MenuNode::Update(dt);
    m_fSpin = dt * GARAGE_CAR_TURN_RATE;
    RotateY(m_fSpin);
}

void GarageDisplayCar::Draw()
{
    TRender* render = g_pRender;
    // The menu's depth would hide the car; the software renderer keeps no depth between the two.
    if (render && !SoftwareRenderer())
        render->Clear(CLEAR_DEPTH);

    THierarchy* model = m_pCar->m_pHierarchy;
    if (m_fAlpha != m_fTargetAlpha)
    {
        const float d = m_fTargetAlpha - m_fAlpha;
        if (d >= -FADE_SNAP && d <= FADE_SNAP)
        {
            m_fAlpha = m_fTargetAlpha;
            if (model)
            {
                model->SetMeshColour(ALPHA_MASK, ALPHA_MASK);
                model->m_bTranslucent = false;
            }
        }
        else
        {
            m_fAlpha += d * m_fFadeRate;
            if (model)
            {
                model->m_bTranslucent = true;
                // A target outside 0..1 would carry the byte past its range.
                const uint32_t alpha = uint32_t(std::clamp(int32_t(m_fAlpha * 255.0f), 0, 255));
                model->SetMeshColour(alpha << 24 | 0x00FFFFFFu, ALPHA_MASK);
            }
        }
    }

    if (!render || (m_fAlpha > -DRAW_THRESHOLD && m_fAlpha < DRAW_THRESHOLD))
        return;
    if (TRigidBody* body = m_pCar->m_pBody)
    {
        // The car stands where the tree has put this node.
        Mat34 world;
        render->GetWorldMatrix(&world);
        Mat44 m;
        for (int row = 0; row < 4; ++row)
        {
            for (int col = 0; col < 3; ++col)
                m.At(row, col) = world.At(row, col);
            m.At(row, 3) = row == 3 ? 1.0f : 0.0f;
        }
        Pose pose;
        pose_FromMat44(&pose, m);
        body->SetPose(pose);
        body->ResetMotion();
    }
    m_pCar->Draw(false);
}
