// The towed mortar tail: two segments and a spike on ball joints behind the car. The first segment owns
// the joint list; the second segment and the spike are its children, kept out of the collision lists so
// that the chain does not fight itself.
#include <cmath>

#include "library/car/TCar.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"

namespace
{
constexpr const char* SEGMENT_BODY = "Mortar_Tail_Render.dcol";
constexpr const char* SPIKE_BODY = "MotarDesc.txt";
constexpr const char* SEGMENT_MODEL = "MortarTail_Render.hie";
constexpr const char* SPIKE_MODEL = "MortarTailSpike.hie";

// Indexes into m_pMortarBodies, from the car outwards. FitMortarTail places the pieces in this
// order, and DrawMortarTail picks the model by it.
enum : int32_t
{
    FIRST = 0,
    SECOND = 1,
    SPIKE = 2,
};

// In the car's frame, from the rear of its body box.
constexpr float HITCH_HEIGHT = 0.5f;
// Distances behind the rear of the box to the first segment's centre and to its joint with the
// car. They differ by half a SEGMENT_LENGTH, 1.3 - 0.4 = 0.9, which puts the joint at the
// segment's front end, so the three values have to change together.
constexpr float HITCH_BEHIND = 1.3f;
constexpr float JOINT_BEHIND = 0.4f;
constexpr float SEGMENT_LENGTH = 1.8f;
constexpr float HITCH_LIMIT = 0.3f;
constexpr float SEGMENT_LIMIT = 0.0f;
constexpr float SPIKE_LIMIT = 0.8f;
constexpr uint32_t TAIL_DRAW_PASS = 0x80000000u;

TBuffer FetchAsset(const char* name)
{
    TBuffer buffer;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(name, buffer))
        dbg_ThrowError("Unable to retrieve asset: %s", name);
    return buffer;
}

// Sets or clears one bit and keeps the others. The search stops at the shorter of the two counts,
// and a body that is not a child of this parent changes nothing.
void SetChildFlag(TRigidBody& parent, const TRigidBody* child, bool on)
{
    for (int32_t i = 0; i < parent.m_childCount && i < parent.m_childFlagCount; ++i)
        if (parent.m_ppChildren[i] == child)
            parent.m_pChildFlags[i] = on ? uint8_t(parent.m_pChildFlags[i] | RB_CHILD_COLLIDES)
                                         : uint8_t(parent.m_pChildFlags[i] & ~RB_CHILD_COLLIDES);
}

// The rear end of the car body's box, in the body's frame.
float RearOf(const TRigidBody& body)
{
    // Without a shape the tail is measured from the body's origin.
    if (!body.m_pShape)
        return 0.0f;
    const AABox& box = body.m_pShape->m_localBox;
    return box.centre.z - box.half.z;
}
}  // namespace

void TCar::LoadMortarTail()
{
    // The first slot stands for the whole set: all three bodies are made here together and cleared
    // together in FreeMortarTail, so a repeated call does nothing.
    if (m_pMortarBodies[FIRST])
        return;
    const TBuffer segment = FetchAsset(SEGMENT_BODY);
    TRigidBody* first = new TRigidBody;
    TRigidBody* second = new TRigidBody;
    TRigidBody* spike = new TRigidBody;
    m_pMortarBodies[FIRST] = first;
    m_pMortarBodies[SECOND] = second;
    m_pMortarBodies[SPIKE] = spike;
    first->InitFromDesc(segment.GetData(), segment.Size(), SEGMENT_BODY);
    first->m_pArticulatedBody = new TArticulatedBody;
    // The list holds a plain pointer, so FreeMortarTail has to take it out before deleting the
    // object.
    TArticulatedBody::ArticulatedBodyList.Append(first->m_pArticulatedBody);
    second->InitFromDesc(segment.GetData(), segment.Size(), SEGMENT_BODY);
    spike->InitFromDescriptorNumeric(SPIKE_BODY);
    first->AttachChild(second);
    first->AttachChild(spike);
    m_pMortarModels[0] = new THierarchy(SEGMENT_MODEL, "", "", "", "");
    m_pMortarModels[1] = new THierarchy(SPIKE_MODEL, "", "", "", "");
    m_bMortarReleased = 0;
}

// Places the three pieces in a straight line behind the car and joins them. It needs the bodies
// from LoadMortarTail and does nothing while the tail is still hitched.
void TCar::FitMortarTail()
{
    TRigidBody* first = m_pMortarBodies[FIRST];
    TRigidBody* second = m_pMortarBodies[SECOND];
    TRigidBody* spike = m_pMortarBodies[SPIKE];
    if (!m_pBody || !first || !first->m_pArticulatedBody)
        return;
    if (m_bMortarTail && !m_bMortarReleased)
        return;
    // Fitted again after a release: the joints still between the pieces go first.
    if (m_bMortarTail)
        UnfitMortarTail();
    // Set only after the UnfitMortarTail call above, which clears both flags.
    m_bMortarTail = 1;
    m_bMortarReleased = 0;

    const Pose& car = m_pBody->m_pose;
    const float rear = RearOf(*m_pBody);
    Vec3 back, up, hitch;
    car.Rotate(&back, Vec3{0.0f, 0.0f, -1.0f});
    car.Rotate(&up, Vec3{0.0f, 1.0f, 0.0f});
    car.Rotate(&hitch, Vec3{0.0f, HITCH_HEIGHT, rear - HITCH_BEHIND});
    // The segments lie along their own x axis: turned a quarter about up, it points along the car.
    Pose pose = car;
    // The turn makes each segment's +x point to the car's front, so -x is its rear end.
    pose.q.RotateUnitAxis(up, -1.5707964f);
    const Vec3 start = car.pos + hitch;
    TRigidBody* const pieces[3] = {first, second, spike};
    for (int32_t i = 0; i < 3; ++i)
    {
        // Centres lie one segment length apart, so neighbouring ends meet. With the rear at z = -2
        // they are at -3.3, -5.1 and -6.9, and the joints at -2.4, -4.2 and -6.0.
        pose.pos = start + back * (SEGMENT_LENGTH * float(i));
        pieces[i]->SetPose(pose);
        pieces[i]->ResetMotion();
    }

    TArticulatedBody& joints = *first->m_pArticulatedBody;
    // The anchor is given in the car's frame, while the two later joints use the frame of the
    // piece in front. All three belong to the first segment's joint list; m_pMortarJoints only
    // remembers them for removal.
    m_pMortarJoints[0] = joints.Add(m_pBody, first, Vec3{0.0f, HITCH_HEIGHT, rear - JOINT_BEHIND}, HITCH_LIMIT);
    first->Activate();
    first->Wake();
    for (TRigidBody* child : {second, spike})
    {
        SetChildFlag(*first, child, true);
        child->Activate();
        child->Wake();
        child->SetBodyCollision(false);
        child->SetWorldCollision(false);
    }
    // Half a length along -x is the rear end of the piece in front.
    const Vec3 joint{-0.5f * SEGMENT_LENGTH, 0.0f, 0.0f};
    m_pMortarJoints[1] = joints.Add(first, second, joint, SEGMENT_LIMIT);
    m_pMortarJoints[2] = joints.Add(second, spike, joint, SPIKE_LIMIT);
}

// Cuts only the joint to the car. The pieces stay active and joined to each other, and
// m_bMortarTail stays set, so a later FitMortarTail or UnfitMortarTail still clears the rest.
void TCar::ReleaseMortarTail()
{
    if (!m_bMortarTail || m_bMortarReleased)
        return;
    m_bMortarReleased = 1;
    TRigidBody* first = m_pMortarBodies[FIRST];
    if (first && first->m_pArticulatedBody)
        first->m_pArticulatedBody->Remove(m_pMortarJoints[0]);
    // Forgotten at once, so that UnfitMortarTail does not remove the same joint twice.
    m_pMortarJoints[0] = nullptr;
}

// Undoes FitMortarTail but keeps the bodies and models, so the tail can be fitted again without
// loading.
void TCar::UnfitMortarTail()
{
    if (!m_bMortarTail)
        return;
    TRigidBody* first = m_pMortarBodies[FIRST];
    if (first)
    {
        SetChildFlag(*first, m_pMortarBodies[SECOND], false);
        SetChildFlag(*first, m_pMortarBodies[SPIKE], false);
        if (TArticulatedBody* joints = first->m_pArticulatedBody)
            for (TConstraint*& joint : m_pMortarJoints)
                if (joint)
                    joints->Remove(joint);
    }
    for (TConstraint*& joint : m_pMortarJoints)
        joint = nullptr;
    for (TRigidBody* body : m_pMortarBodies)
        if (body)
            body->Deactivate();
    m_bMortarTail = 0;
    m_bMortarReleased = 0;
}

void TCar::FreeMortarTail()
{
    TRigidBody* first = m_pMortarBodies[FIRST];
    if (!first)
        return;
    // Joints go first, while the first segment and its joint list still exist.
    UnfitMortarTail();
    if (TArticulatedBody* joints = first->m_pArticulatedBody)
    {
        TArticulatedBody::ArticulatedBodyList.Remove(joints);
        joints->Clear();
        delete joints;
        first->m_pArticulatedBody = nullptr;
    }
    delete first;
    TRigidBody* second = m_pMortarBodies[SECOND];
    // LoadMortarTail gives only the first segment an articulated body; one found on the second is
    // unlisted and deleted the same way.
    if (second && second->m_pArticulatedBody)
    {
        TArticulatedBody::ArticulatedBodyList.Remove(second->m_pArticulatedBody);
        delete second->m_pArticulatedBody;
    }
    delete second;
    delete m_pMortarBodies[SPIKE];
    // Empty slots let LoadMortarTail build the tail anew and make a second FreeMortarTail return
    // early.
    for (TRigidBody*& body : m_pMortarBodies)
        body = nullptr;
    for (THierarchy*& model : m_pMortarModels)
    {
        delete model;
        model = nullptr;
    }
}

void TCar::StepMortarTail(float dt)
{
    // The test is on the bodies and not on the flags, so a released tail keeps moving.
    for (TRigidBody* body : m_pMortarBodies)
        if (body)
        {
            body->Wake();
            body->Step(dt);
        }
}

void TCar::InterpolateMortarTail(float f)
{
    for (TRigidBody* body : m_pMortarBodies)
        if (body)
            body->Interpolate(f);
}

void TCar::DrawMortarTail()
{
    if (!g_pRender || !m_pMortarBodies[FIRST])
        return;
    // Within the car's drawing, which keeps the matrix stack.
    for (int32_t i = 0; i < 3; ++i)
    {
        // Three pieces share two models: both segments draw model 0, the spike model 1.
        THierarchy* model = m_pMortarModels[i == SPIKE ? 1 : 0];
        if (!model)
            continue;
        Mat34 world;
        m_pMortarBodies[i]->m_renderModelPose.GetMatrix(&world);
        hie_SetMatrix(world);
        model->Draw(0, TAIL_DRAW_PASS);
    }
}
