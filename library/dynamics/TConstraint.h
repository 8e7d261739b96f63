#pragma once
// Ball joints between two bodies or a body and a world point, with optional angular limits and three
// ways to break, grouped in per-owner lists that the step walks.
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/math/MathTypes.h"

class TRigidBody;
struct TBodyIsland;

class TConstraint
{
public:
    TConstraint();

    TRigidBody* m_pBodyA;
    TRigidBody* m_pBodyB;  // null: the joint holds A to the world
    Vec3 m_anchorA;        // in A's frame, from its centre of mass
    Vec3 m_anchorB;        // in B's frame, or world without B
    Vec3 m_armA;           // A's anchor arm in the world, refreshed each step
    Vec3 m_armB;           // from B's position to A's anchor; zero without B
    int32_t m_id;          // the list's count just after the joint was added
    float m_limit1;        // cosine limit between A's and B's axes; -1 off
    float m_limit2;        // above -1: the second limit row
    Vec3 m_axisA;
    Vec3 m_axisB;
    Vec3 m_axis2B;
    float m_breakCos;      // -1: never
    Vec3 m_breakAxisA;
    Vec3 m_breakAxisB;
    void (*m_pfnOnBreak)(void*);
    void* m_pBreakUserData;
    uint8_t* m_pBroken;    // set to 1 on a break by distance or impulse; null: cannot break that way
    float m_breakImpulse;
    float m_breakDistanceSq;
};

class TArticulatedBody
{
public:
    struct Node
    {
        TConstraint* joint;
        Node* next;
    };

    TArticulatedBody();
    ~TArticulatedBody();
    TArticulatedBody(const TArticulatedBody&) = delete;
    TArticulatedBody& operator=(const TArticulatedBody&) = delete;

    TConstraint* Add(TRigidBody* a, TRigidBody* b, const Vec3& anchorA, float limit1);
    TConstraint* AddWithAxes(TRigidBody* a, TRigidBody* b, const Vec3& axisA, const Vec3& axisB, const Vec3& axis2B,
                             const Vec3& anchorA, float limit1, float limit2);
    void SetBreakAngle(TConstraint* joint, const Vec3& axisA, const Vec3& axisB, float breakCos,
                       void (*onBreak)(void*), void* userData);
    void SetBreakLink(TConstraint* joint, uint8_t* broken, float breakImpulse, float breakDistance);
    void Remove(TConstraint* joint);
    void RemoveBodyConstraints(TRigidBody* body);
    void Clear();

    // Every owner's list (TArticulatedBody*).
    static TPtrList ArticulatedBodyList;

    int32_t m_count;
    Node* m_pHead;
    Node* m_pTail;
    uint8_t m_bActive;  // this step: any joint's body A simulated or touched
};
