/*
 * Loads the demo figure's animation set, skin and controller, then drives them from an absolute
 * clock time. Advance steps the pose by the time since its last call but works out the place on
 * the circle from the time itself. Draw evaluates the pose and draws the body part by part in flat
 * colours, using the placement the latest Advance left.
 */
#include "tools/hieview/HieViewFigure.h"

#include <cmath>

#include "library/anim/TAnimController.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/render/TRender.h"
#include "tools/demogen/DemoFigure.h"

namespace
{
// Skin, shirt and trousers, per body part.
constexpr uint32_t kSkin = 0xFFE0B090u;
constexpr uint32_t kShirt = 0xFF3060C0u;
constexpr uint32_t kTrousers = 0xFF383848u;
// Indexed by the part number given to DrawPart. Too many entries would not compile, but missing
// ones would silently become 0.
constexpr uint32_t kPartColours[DEMO_FIGURE_BONES] = {
    kTrousers, kShirt, kSkin, kShirt, kSkin, kShirt, kSkin, kTrousers, kTrousers, kTrousers, kTrousers,
};
}  // namespace

THieViewFigure::THieViewFigure()
{
    TLex lex(GetAsset(DEMO_FIGURE_SETS));
    m_pSet = std::make_unique<TAnimSet>(lex, DEMO_FIGURE_SETS, g_AnimTypeNames, ANIM_TYPE_COUNT);
    TAnimSet* sets[] = {m_pSet.get()};
    m_pModel = std::make_unique<TSkinnedModel>(DEMO_FIGURE_SKIN, sets, 1);
    m_pController = std::make_unique<TAnimController>(m_pModel.get());
    m_pController->SetAnimation(ANIM_TYPE_WAIT);
    m_Placement.SetIdentity();
    Advance(0.0);
}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
THieViewFigure::~THieViewFigure() = default;

void THieViewFigure::Advance(double t)
{
    const float dt = float(t - m_LastTime);
    m_LastTime = t;
    // A repeated or earlier time leaves the pose alone, though the placement below still follows
    // t.
    if (dt > 0.0f)
        m_pController->Advance(dt);
    if (!m_bWalking && t >= HIEVIEW_FIGURE_IDLE_SECONDS)
    {
        m_bWalking = true;
        m_pController->BlendToAnimation(ANIM_TYPE_WALK);
    }
    // Along the circle at the walk's pace, facing the way it goes.
    const double walked = t > HIEVIEW_FIGURE_IDLE_SECONDS ? (t - HIEVIEW_FIGURE_IDLE_SECONDS) * DEMO_WALK_SPEED : 0.0;
    // Arc length over radius gives radians: 3 units walked on the radius of 3 turn the angle from
    // 0.6 to 1.6.
    const float a = HIEVIEW_FIGURE_START_ANGLE + float(walked / HIEVIEW_FIGURE_RADIUS);
    const Vec3 forward{-std::sin(a), 0.0f, std::cos(a)};
    m_Placement.SetIdentity();
    // Rows 0 and 2 are the figure's left and forward axes; at a = 0 forward is +z and the matrix
    // stays the identity.
    m_Placement.rot.m[0][0] = forward.z;
    m_Placement.rot.m[0][2] = -forward.x;
    m_Placement.rot.m[2][0] = forward.x;
    m_Placement.rot.m[2][2] = forward.z;
    m_Placement.pos = Vec3{HIEVIEW_FIGURE_CENTRE_X + HIEVIEW_FIGURE_RADIUS * std::cos(a), 0.0f,
                           HIEVIEW_FIGURE_CENTRE_Z + HIEVIEW_FIGURE_RADIUS * std::sin(a)};
}

void THieViewFigure::Draw(TRender& render)
{
    // The shared bone buffer holds this figure's pose from here until the next controller evaluates.
    m_pController->Evaluate();
    render.SetWorldMatrix(m_Placement);
    render.SetTexture(nullptr);
    const uint32_t state = render.GetState();
    render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    const float far = float(DEMO_FIGURE_LEVEL_DISTANCE);
    Mat34 camera;
    render.GetViewMatrix()->GetRigidInverse(&camera);
    // Squared lengths avoid a square root; exactly at the limit the figure already takes level 1.
    const int32_t level = (m_Placement.pos - camera.pos).LengthSq() >= far * far ? 1 : 0;
    for (int32_t part = 0; part < DEMO_FIGURE_BONES; ++part)
        m_pController->DrawPart(level, part, false, kPartColours[part]);
    render.SetState(state);
    render.SetWorldIdentity();
}
