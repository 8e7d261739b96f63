#pragma once
// Contact and joint rows, the islands that group them, and the pools they come from. Rows live for
// one pass of a step (persistent patch rows for the whole step); islands for one pass.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRigidBody;
class TConstraint;

struct TContactRow
{
    TRigidBody* bodyA;
    TRigidBody* bodyB;  // null: the static world or a moving prop
    Vec3 normal;        // from B (or the surface) towards A
    Vec3 point;         // world contact point; zero for joint rows
    Vec3 armA;          // point - A's position (joints: A's world anchor arm)
    Vec3 armB;          // point - B's position; zero without B
    float target;       // relative normal velocity the impulse removes; the solver's right side is -target
    TContactRow* next;  // next row of the same island
    float surfaceTerm;  // -(surface velocity . normal) for a moving prop, else 0
    uint8_t patch;      // 1: persistent patch row
    uint8_t bounded;    // 1: the impulse may not be negative
    uint8_t frictional; // 1: friction pass and hit bookkeeping
    TConstraint* joint; // the joint whose limit row this is, else null
    Vec3 impulse;       // applied through this row in this pass
    uint32_t feature;
};

struct TBodyIsland
{
    TContactRow* firstRow;
    TBodyIsland* next;      // next island of the pass
    TBodyIsland* mergedInto; // null while live
};

namespace TDynamics
{
// Puts row (a persistent row being reused) or a fresh pooled row (joint cleared) into the island of A
// and B, merging their islands when they differ; the row is pushed at the head of the island's chain.
// islands is the pass's island list; the row's bodyA and bodyB are set to a and b. Null when the pool
// cannot give a row.
TContactRow* NewRow(TBodyIsland** islands, TRigidBody* a, TRigidBody* b, TContactRow* row);
// A pooled row appended to the step's persistent array.
TContactRow* NewPersistentRow();
}  // namespace TDynamics
