/*
 * Drives a prop along a Bezier path, either round and round or out and back, and runs the
 * attachments that follow its motion. The constructor reads the description in its fixed token
 * order and turns speed and path length into m_fRate, m_fTravelTime and m_fCycleDuration. Update
 * then moves m_fSegTime on, takes the new pose from the path and works out m_LinearVelocity from
 * the old and new poses. The rotator and smoke attachments read that velocity, so they show the
 * result of the latest Update.
 */
#include "library/props/SplineProp.h"

#include <algorithm>
#include <cmath>

#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineBezier.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

float Eased(float f)
{
    return (1.0f - std::cos(kPi * f)) * 0.5f;
}
}  // namespace

// Packs alpha, red, green and blue from the top byte down: (300, -5, 16) becomes 0xFFFF0010.
uint32_t prop_SmokeColour(int32_t red, int32_t green, int32_t blue)
{
    const auto clamp = [](int32_t v) { return uint32_t(std::clamp(v, 0, 255)); };
    return 0xFF000000u + clamp(red) * 65536u + clamp(green) * 256u + clamp(blue);
}

// --- the prop --------------------------------------------------------------------------------------

SplineProp::SplineProp(const char* name) : AnimatedProp(name, SplineTag{})
{
    const TBuffer text = GetDescription();
    TLex lex(text);
    LoadModelAndCollision(lex);
    const TString pathName = lex.GetString();
    m_pPath = std::make_unique<SplineBezier>(pathName);
    SetSound(lex.GetString());
    const float speed = float(lex.GetFloat());
    // A speed of 0 would make the travel time, and so the cycle, endless.
    if (!std::isfinite(speed) || speed == 0.0f)
        Refuse("its speed is not a finite number other than 0");

    // The rate divides by the whole units of the path's length.
    const float length = m_pPath->CalcLength();
    if (!(length >= 1.0f) || !std::isfinite(length))
        Refuse("its path is shorter than one unit");
    // A speed of 5 on a path of 20.7 units gives 5 / 20 = 0.25 paths a second, so a travel time of
    // 4 s.
    m_fRate = speed / std::trunc(length);

    m_LinearVelocity = m_AngularVelocity = Vec3{0.0f, 0.0f, 0.0f};
    // SetPoseFromPath subtracts this matrix's position, so it must be read before the first pose
    // is set.
    m_pModel->GetNodeMatrix(&m_RootMatrix, 0);
    m_bPingPong = false;
    ReadOptions(lex);
    // Back and forth runs its phases forwards in time: a negative travel time would turn them round.
    if (m_bPingPong && !(m_fRate > 0.0f))
        Refuse("it goes back and forth at a speed that is not positive");

    ResetMotion();
    m_fTravelTime = 1.0f / m_fRate;
    m_fCycleDuration = m_fPause * 2.0f + m_fTravelTime * 2.0f;
    SetPoseFromPath(0.0f);
    m_PrevPose = m_RenderPose = m_Pose;
    AddReplayChannel();
}

SplineProp::~SplineProp() = default;

void SplineProp::ReadOptions(TLex& lex)
{
    // Reads a node index and refuses one outside the model here, since the attachments keep it and
    // use it with no check of their own.
    const auto node = [&](const char* option) {
        const int32_t n = lex.GetInt();
        if (n < 0 || n >= m_pModel->m_iNodeCount)
            dbg_ThrowError("The prop description \"%s\" cannot be used: its %s names node %d, which the model "
                           "lacks.",
                           m_Name.c_str(), option, n);
        return n;
    };
    while (lex.TokenType() == TLEX_WORD)
    {
        if (prop_WordIs(lex, "normal"))
        {
            lex.NextToken();
            m_bPingPong = false;
        }
        else if (prop_WordIs(lex, "pingpong"))
        {
            lex.NextToken();
            m_bPingPong = true;
            m_fPause = float(lex.GetFloat());
            if (!(m_fPause >= 0.0f) || !std::isfinite(m_fPause))
                Refuse("its pause is not a finite number of seconds");
        }
        else if (prop_WordIs(lex, "ROTATOR"))
        {
            lex.NextToken();
            const int32_t n = node("ROTATOR");
            const float factor = float(lex.GetFloat());
            if (!std::isfinite(factor))
                Refuse("a ROTATOR's factor is not a finite number");
            AddAttachment(std::make_unique<PropRotator>(n, factor));
        }
        else if (prop_WordIs(lex, "MAIN_RENDER_NULL"))
        {
            lex.NextToken();
            m_iRenderNode = node("MAIN_RENDER_NULL");
        }
        else if (prop_WordIs(lex, "SMOKE_NULL"))
        {
            lex.NextToken();
            const int32_t n = node("SMOKE_NULL");
            const int32_t red = lex.GetInt();
            const int32_t green = lex.GetInt();
            const int32_t blue = lex.GetInt();
            AddAttachment(std::make_unique<PropSmokeEmitter>(n, prop_SmokeColour(red, green, blue)));
        }
        else
        {
            lex.NextToken();
        }
    }
}

void SplineProp::SetPoseFromPath(float u)
{
    Mat34 m;
    m_pPath->GetMatrix(&m, u);
    quat_FromMat33(&m_Pose.q, m.rot);
    m_Pose.q.Normalize();
    m_Pose.pos = m.pos - m_RootMatrix.pos;
}

void SplineProp::Update(float dt)
{
    if (!std::isfinite(dt))
        return;
    // Kept before the stopped return, so a stopped prop has equal poses and stands still between
    // steps.
    m_PrevPose = m_Pose;
    if (m_fSyncRate > -10.0f && m_fSyncRate < 10.0f)
    {
        if (m_iSyncStepsLeft > 0)
            m_fSegTime += m_fSyncRate;
        --m_iSyncStepsLeft;
    }
    if (m_bStopped)
    {
        m_LinearVelocity = Vec3{0.0f, 0.0f, 0.0f};
        return;
    }

    if (!m_bPingPong)
    {
        m_fSegTime += dt * m_fRate;
        // A step of more than a whole path (a replay jump) keeps only its fraction.
        if (!std::isfinite(m_fSegTime))
            m_fSegTime = 0.0f;
        if (std::fabs(m_fSegTime) > 2.0f)
            m_fSegTime = std::fmod(m_fSegTime, 1.0f);
        // Wraps past either end: 1.02 becomes 0.02 and -0.05 becomes 0.95.
        if (m_fSegTime < 0.0f)
            m_fSegTime += 1.0f;
        else if (m_fSegTime > 1.0f)
            m_fSegTime -= 1.0f;
        // An open path is eased at its ends; a closed one has no ends and runs without easing.
        SetPoseFromPath(m_pPath->IsClosed() ? m_fSegTime : Eased(m_fSegTime));
    }
    else
    {
        m_fSegTime += dt;
        // With a pause of 2 s and a travel time of 4 s the bounds are 2, 6, 8 and 12; at 9 s the
        // prop is coming back with f = (12 - 9) / 4 = 0.75.
        const float t1 = m_fPause;
        const float t2 = t1 + m_fTravelTime;
        const float t3 = t2 + m_fPause;
        const float t4 = t3 + m_fTravelTime;
        if (!std::isfinite(m_fSegTime))
            m_fSegTime = 0.0f;
        if (m_fCycleDuration > 0.0f && std::fabs(m_fSegTime) > 2.0f * m_fCycleDuration)
            m_fSegTime = std::fmod(m_fSegTime, m_fCycleDuration);
        if (m_fSegTime >= m_fCycleDuration)
            m_fSegTime -= m_fCycleDuration;
        if (m_fSegTime < 0.0f)
            m_fSegTime += m_fCycleDuration;
        int32_t phase;
        float f;
        if (m_fSegTime < t1)
        {
            phase = 0;
            f = 0.0f;
        }
        else if (m_fSegTime < t2)
        {
            phase = 1;
            f = (m_fSegTime - t1) / (t2 - t1);
        }
        else if (m_fSegTime < t3)
        {
            phase = 2;
            f = 1.0f;
        }
        else
        {
            phase = 3;
            f = (t4 - m_fSegTime) / (t4 - t3);
        }
        SetPoseFromPath(Eased(f));
        // Fires once on a change of phase; a step that passes over a whole phase reports only the
        // one it lands in.
        if (phase != m_iCurKey)
        {
            m_iCurKey = phase;
            OnKeyReached();
        }
    }
    m_LinearVelocity = dt != 0.0f ? (m_Pose.pos - m_PrevPose.pos) * (1.0f / std::fabs(dt)) : Vec3{0.0f, 0.0f, 0.0f};
    m_fLastStep = dt;
}

// Carries the point into the prop's space, then out through the previous pose, so the turning of
// the prop counts as well as its travel.
Vec3 SplineProp::GetPointVelocity(const Vec3& point)
{
    if (m_fLastStep == 0.0f)
        return Vec3{0.0f, 0.0f, 0.0f};
    return (point - LocalToWorldPrev(WorldToLocal(point))) * (1.0f / m_fLastStep);
}

void SplineProp::SaveLiveState()
{
    AnimatedProp::SaveLiveState();
    // GetPointVelocity divides by this step, so it is saved and restored along with the base
    // class's live state.
    m_fSavedLastStep = m_fLastStep;
}

void SplineProp::RestoreLiveState()
{
    AnimatedProp::RestoreLiveState();
    m_fLastStep = m_fSavedLastStep;
}

void SplineProp::OnReplayModeChanged(int32_t newMode)
{
    AnimatedProp::OnReplayModeChanged(newMode);
}

// --- attachments -----------------------------------------------------------------------------------

PropRotator::PropRotator(int32_t node, float factor) : m_iNode(node), m_fFactor(factor)
{
    m_Spin.SetIdentity();
}

void PropRotator::Update(AnimatedProp& prop, float frameTime)
{
    Vec3 forward;
    prop.m_Pose.Rotate(&forward, Vec3{1.0f, 0.0f, 0.0f});
    // At a forward speed of 5, a frame time of 0.04 and a factor of 2 the step is -0.4; moving
    // backwards turns it the other way.
    const float angle = -DotProduct(prop.m_LinearVelocity, forward) * frameTime * m_fFactor;
    m_Spin.RotateZ(angle);
}

void PropRotator::Draw(AnimatedProp& prop, const Mat34& world)
{
    THierarchy* model = prop.GetModel();
    if (!g_pRender || !model)
        return;
    Mat34 n;
    model->GetNodeMatrix(&n, m_iNode);
    // The spin about the node's position, then the prop's world matrix.
    Mat34 local;
    local.rot = m_Spin.rot;
    Vec3 turned;
    (-n.pos).Rotate(&turned, m_Spin.rot);
    // Amounts to turning about n.pos: a point p goes to R(p - n.pos) + n.pos, so the node's own
    // position stays put.
    local.pos = turned + m_Spin.pos + n.pos;
    Mat34 combined;
    local.Multiply(&combined, world);
    g_pRender->SetWorldMatrix(world);
    g_pRender->SetWorldMatrix(combined);
    model->Draw(m_iNode, PROP_DRAW_PASS);
}

void PropSmokeEmitter::Update(AnimatedProp& prop, float frameTime)
{
    m_fTimer += frameTime;
    if (!(m_fTimer > 0.1f))
        return;
    // Set to 0 instead of reduced by 0.1, so a long frame gives one puff at most; at 0.04 s steps
    // a puff comes every third call.
    m_fTimer = 0.0f;
    if (!g_pSmokeEmitter)
        return;
    const Vec3 pivot = prop.NodePosition(prop.m_iRenderNode);
    const Vec3 node = prop.NodePosition(m_iNode);
    Vec3 turned;
    prop.m_RenderPose.Rotate(&turned, node - pivot);
    const Vec3 at = turned + pivot + prop.m_RenderPose.pos;
    g_pSmokeEmitter->Spawn(&at, &prop.m_LinearVelocity, 1.2f, m_uColour);
}
