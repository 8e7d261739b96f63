/*
 * Builds plank bridges from text assets and runs them as chains of hinged rigid bodies. The bridge
 * constructor reads the description, lays the planks from start to end, makes plank 0 the parent
 * of the rest and enters the hinges in the dynamics' joint list. A tick goes through Step, which
 * damps and moves the planks and puts the whole chain to sleep together; Interpolate then sets the
 * render poses that Draw, DrawCollision and GetLowestY read. The list class owns its bridges and
 * passes these calls on to them. Plank 0 owns the shape its siblings share, so it is made first
 * and deleted last.
 */
#include "ai/ArticulatedBridge.h"

#include <cmath>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"

namespace
{
// The draw pass of a plank's model: the whole model from node 0.
constexpr uint32_t PLANK_DRAW_PASS = 0x80000000u;

// A null asset manager ends the same way as a missing asset, so callers can read the buffer
// without a test of their own.
TBuffer FetchAsset(const char* name)
{
    TBuffer buffer;
    if (g_pAssetMgr == nullptr || !g_pAssetMgr->TryGet(name, buffer))
        dbg_ThrowError("Unable to retrieve asset: %s", name);
    return buffer;
}

// The range test is made on the double, before the narrowing to float, and it catches NaN,
// infinity and anything beyond a million either way. A token of 12 is accepted and gives 12.0.
float ReadFiniteReal(TLex& lex, const char* assetName)
{
    // An integer stands for the same real.
    const double v = lex.TokenType() == TLEX_INTEGER ? double(lex.GetInt()) : lex.GetReal();
    if (!std::isfinite(v) || std::fabs(v) > 1.0e6)
        dbg_ThrowError("Bridge \"%s\": a number that is out of range (line %d)", assetName, int(lex.Line()));
    return float(v);
}
}  // namespace

// --- a bridge --------------------------------------------------------------------------------------

ArticulatedBridge::ArticulatedBridge(const char* assetName) : m_Name(assetName ? assetName : "")
{
    // The reads below follow the order of the tokens in the asset: model, body, plank count,
    // start, end, plank length. Moving one read shifts the meaning of all that follow it.
    const TBuffer text = FetchAsset(m_Name.c_str());
    TLex lex(text);
    const TString modelName = lex.GetString();
    const TString bodyName = lex.GetString();
    const int32_t n = lex.GetInt();
    // The count sizes every array and names the last plank: none, or one past any sense, is a broken
    // asset rather than a bridge.
    if (n < 1 || n > BRIDGE_MAX_PLANKS)
        dbg_ThrowError("Bridge \"%s\": plank count %d is outside 1 to %d", m_Name.c_str(), int(n), int(BRIDGE_MAX_PLANKS));
    Vec3 start, end;
    start.x = ReadFiniteReal(lex, m_Name.c_str());
    start.y = ReadFiniteReal(lex, m_Name.c_str());
    start.z = ReadFiniteReal(lex, m_Name.c_str());
    end.x = ReadFiniteReal(lex, m_Name.c_str());
    end.y = ReadFiniteReal(lex, m_Name.c_str());
    end.z = ReadFiniteReal(lex, m_Name.c_str());
    const float B = ReadFiniteReal(lex, m_Name.c_str());

    // Ends closer than 0.1 (squared, 0.01) give no usable direction, and dividing by their
    // distance could divide by zero. L then stays 0 and the bridge runs along +z.
    Vec3 d = end - start;
    float L = 0.0f;
    const float L2 = d.LengthSq();
    if (L2 >= 0.01f)
    {
        L = std::sqrt(L2);
        d = d * (1.0f / L);
    }
    else
        d = Vec3{0.0f, 0.0f, 1.0f};
    // Only the heading follows the bridge: the planks stay level, a slope is carried by their
    // positions alone.
    Quat q;
    quat_Identity(&q);
    // Yaw is measured from +z towards +x: d = (1, 0, 0) gives a quarter turn, d = (0, 0, 1) gives
    // none. The y part of d plays no part in it.
    const float yaw = std::atan2(d.x, d.z);
    if (yaw != 0.0f)
        q.RotateAxis(Vec3{0.0f, 1.0f, 0.0f}, yaw);

    const TBuffer bodyBytes = FetchAsset(bodyName.c_str());
    m_iPlankCount = n;
    // Both arrays start full of nulls so that the cleanup below can delete every slot, however far
    // the loop came.
    m_Models.assign(size_t(n), nullptr);
    m_Bodies.assign(size_t(n), nullptr);
    try
    {
        // Centres lie half a plank in from each edge. With n = 4, B = 5 and L = 21 they fall at
        // 2.5, 7.5 and 12.5, and the last at 18.5 rather than 17.5, so the one unit left over
        // opens before the last plank.
        for (int32_t i = 0; i < n; ++i)
        {
            m_Models[size_t(i)] = new THierarchy(modelName.c_str(), "", "", "", "");
            TRigidBody* body = new TRigidBody;
            // Stored before it is initialised, so a throw from the initialisation still finds the
            // body in the array.
            m_Bodies[size_t(i)] = body;
            if (i == 0)
                body->InitFromDesc(bodyBytes.GetData(), bodyBytes.Size(), bodyName.c_str());
            else
                body->InitShared(*m_Bodies[0]);
            // The last plank's far edge meets the end whatever n x B makes of L.
            const float along = i == n - 1 ? L - 0.5f * B : (float(i) + 0.5f) * B;
            Pose pose;
            pose.q = q;
            pose.pos = start + d * along;
            body->SetPose(pose);
        }
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so the planks are released here.
        // Going backwards keeps plank 0, whose shape the others share, until the end.
        for (int32_t i = n - 1; i >= 0; --i)
        {
            delete m_Models[size_t(i)];
            delete m_Bodies[size_t(i)];
        }
        m_Models.clear();
        m_Bodies.clear();
        throw;
    }

    TRigidBody* first = m_Bodies[0];
    first->ResetMotion();
    first->Activate();
    first->m_bNoWorldCollision = true;
    first->SetWorldCollision(false);
    first->Wake();
    for (int32_t i = 1; i < n; ++i)
    {
        TRigidBody* plank = m_Bodies[size_t(i)];
        plank->ResetMotion();
        plank->m_bNoWorldCollision = true;
        plank->SetWorldCollision(false);
        // Only plank 0 keeps its own body collision on; the others are tested as its children.
        plank->m_bNoBodyCollision = true;
        plank->SetBodyCollision(false);
        plank->Wake();
        // The chain meets other bodies through plank 0's tests, each plank with its own shape.
        first->AttachChild(plank);
        first->m_pChildFlags[first->m_childCount - 1] = RB_CHILD_COLLIDES;
    }

    // Two hinge points per edge leave a plank free to turn about the line through them, where a
    // single point would also let it twist. There are 2 x (n + 1) in all: 10 for four planks. A
    // null second body ties the point to the world, and with n = 1 both ends hang on the same
    // plank.
    const float h = 0.5f * B;
    const float s = BRIDGE_HINGE_HALF_SPAN;
    m_Joints.Add(first, nullptr, Vec3{-s, 0.0f, -h}, -1.0f);
    m_Joints.Add(first, nullptr, Vec3{s, 0.0f, -h}, -1.0f);
    for (int32_t i = 1; i < n; ++i)
    {
        m_Joints.Add(m_Bodies[size_t(i)], m_Bodies[size_t(i - 1)], Vec3{-s, 0.0f, -h}, -1.0f);
        m_Joints.Add(m_Bodies[size_t(i)], m_Bodies[size_t(i - 1)], Vec3{s, 0.0f, -h}, -1.0f);
    }
    TRigidBody* last = m_Bodies[size_t(n - 1)];
    m_Joints.Add(last, nullptr, Vec3{-s, 0.0f, h}, -1.0f);
    m_Joints.Add(last, nullptr, Vec3{s, 0.0f, h}, -1.0f);
    TArticulatedBody::ArticulatedBodyList.Append(&m_Joints);
    m_bRegistered = true;
}

ArticulatedBridge::~ArticulatedBridge()
{
    // The joints leave the dynamics' list before the bodies they refer to are deleted.
    if (m_bRegistered)
        TArticulatedBody::ArticulatedBodyList.Remove(&m_Joints);
    // Plank 0 last: the others share its shape.
    for (int32_t i = m_iPlankCount - 1; i >= 0 && size_t(i) < m_Bodies.size(); --i)
    {
        delete m_Models[size_t(i)];
        delete m_Bodies[size_t(i)];
    }
    m_Joints.Clear();
}

TRigidBody* ArticulatedBridge::GetPlankBody(int32_t i) const
{
    return i >= 0 && i < m_iPlankCount ? m_Bodies[size_t(i)] : nullptr;
}

THierarchy* ArticulatedBridge::GetPlankModel(int32_t i) const
{
    return i >= 0 && i < m_iPlankCount ? m_Models[size_t(i)] : nullptr;
}

void ArticulatedBridge::Step(float dt)
{
    // The timers tested here are those left by the previous step. Holding them at the limit keeps
    // a plank that came to rest early from freezing alone while its neighbours still move.
    bool allRested = true;
    // The damping depends on elapsed time, not on the number of steps: a step of 1/60 s keeps
    // about 98.3 percent of the speed, a full second about 37 percent.
    const float f = std::exp(-dt);
    for (TRigidBody* body : m_Bodies)
    {
        if (body->m_restTime > BRIDGE_REST_TIME)
            body->m_restTime = BRIDGE_REST_TIME;
        else
            allRested = false;
        body->m_velocity.Scale(f);
        body->m_angularVelocity.Scale(f);
        body->Step(dt);
    }
    // The dynamics alone would freeze each plank only after four seconds of its own rest; the chain
    // sleeps as a whole once every plank has been still for one.
    if (allRested)
        for (TRigidBody* body : m_Bodies)
        {
            body->Freeze();
            // Starting again from zero means a woken bridge has to earn its full rest time before
            // it can freeze again.
            body->m_restTime = 0.0f;
        }
}

void ArticulatedBridge::Interpolate(float fraction)
{
    for (TRigidBody* body : m_Bodies)
        body->Interpolate(fraction);
}

void ArticulatedBridge::Draw()
{
    if (g_pRender == nullptr)
        return;
    for (int32_t i = 0; i < m_iPlankCount; ++i)
    {
        Mat34 world;
        m_Bodies[size_t(i)]->m_renderPose.GetMatrix(&world);
        g_pRender->SetWorldMatrix(world);
        m_Models[size_t(i)]->Draw(0, PLANK_DRAW_PASS);
    }
}

void ArticulatedBridge::DrawCollision()
{
    if (g_pRender == nullptr)
        return;
    for (TRigidBody* body : m_Bodies)
    {
        Mat34 world;
        body->m_renderPose.GetMatrix(&world);
        g_pRender->SetWorldMatrix(world);
        if (body->m_pShape != nullptr)
            body->m_pShape->DebugDraw();
    }
}

float ArticulatedBridge::GetLowestY() const
{
    // The first plank seeds the minimum. Heights of 12, 9 and 11 give 9, where a plain start from
    // 0 would give 0.
    float lowest = 0.0f;
    for (size_t i = 0; i < m_Bodies.size(); ++i)
        if (i == 0 || m_Bodies[i]->m_renderPose.pos.y < lowest)
            lowest = m_Bodies[i]->m_renderPose.pos.y;
    return lowest;
}

bool ArticulatedBridge::IsFrozen() const
{
    for (const TRigidBody* body : m_Bodies)
        if (body->IsSimulated())
            return false;
    return true;
}

// --- the level's list ------------------------------------------------------------------------------

ArticulatedBridgeList::ArticulatedBridgeList(const char* listName)
{
    if (listName == nullptr || listName[0] == '\0')
        return;
    const TBuffer text = FetchAsset(listName);
    TLex lex(text);
    const int32_t count = lex.GetInt();
    if (count < 0 || count > BRIDGE_MAX_BRIDGES)
        dbg_ThrowError("Bridge list \"%s\": bridge count %d is outside 0 to %d", listName, int(count),
                       int(BRIDGE_MAX_BRIDGES));
    // Reserving up front means push_back never has to reallocate, which could throw and lose the
    // bridge just made.
    m_Bridges.reserve(size_t(count));
    try
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const TString name = lex.GetString();
            m_Bridges.push_back(new ArticulatedBridge(name.c_str()));
            m_iCount = int32_t(m_Bridges.size());
        }
    }
    catch (...)
    {
        // The bridges made so far have entered their joints in the dynamics' list: take them out.
        for (ArticulatedBridge* bridge : m_Bridges)
            delete bridge;
        m_Bridges.clear();
        m_iCount = 0;
        throw;
    }
}

ArticulatedBridgeList::~ArticulatedBridgeList()
{
    for (ArticulatedBridge* bridge : m_Bridges)
        delete bridge;
    m_Bridges.clear();
    m_iCount = 0;
}

ArticulatedBridge* ArticulatedBridgeList::GetBridge(int32_t i) const
{
    return i >= 0 && i < m_iCount ? m_Bridges[size_t(i)] : nullptr;
}

void ArticulatedBridgeList::Step(float dt)
{
    for (ArticulatedBridge* bridge : m_Bridges)
        bridge->Step(dt);
}

void ArticulatedBridgeList::Interpolate(float /*dt*/, float fraction)
{
    for (ArticulatedBridge* bridge : m_Bridges)
        bridge->Interpolate(fraction);
}

void ArticulatedBridgeList::Draw()
{
    for (ArticulatedBridge* bridge : m_Bridges)
    {
        if (m_bCollisionDebug)
            bridge->DrawCollision();
        else
            bridge->Draw();
    }
}

int32_t ArticulatedBridgeList::CountPlanks() const
{
    int32_t planks = 0;
    for (const ArticulatedBridge* bridge : m_Bridges)
        planks += bridge->GetPlankCount();
    return planks;
}

float ArticulatedBridgeList::GetLowestY() const
{
    float lowest = 0.0f;
    for (size_t i = 0; i < m_Bridges.size(); ++i)
    {
        const float y = m_Bridges[i]->GetLowestY();
        if (i == 0 || y < lowest)
            lowest = y;
    }
    return lowest;
}

bool ArticulatedBridgeList::IsFrozen() const
{
    for (const ArticulatedBridge* bridge : m_Bridges)
        if (!bridge->IsFrozen())
            return false;
    return true;
}
