#pragma once
// A small mass-spring chain: node 0 follows a given point, the others fall under gravity and an
// extra acceleration, pulled by damped springs and held at a fixed distance from the node before
// each. The car's antenna is one.
#include <cstdint>

#include "library/math/MathTypes.h"

struct TSpringNode
{
    float mass;
    float invMass;
    float restDistance;  // hard distance to the previous node (0 for the anchor)
    Vec3 force;          // spring force gathered this step
    Vec3 velocity;
    Vec3 position;  // world
};

// The nodes belong to the user of the network.
struct TSpringNodeSet
{
    TSpringNode* nodes;
    int32_t count;
};

struct TSpringLink
{
    int32_t nodeA;
    int32_t nodeB;
    float restLength;
    float stiffness;
    float damping;
};

class TSpringNet
{
public:
    // Room for (node count - 1) links, none yet.
    explicit TSpringNet(const TSpringNodeSet& nodes);
    ~TSpringNet() { Free(); }
    TSpringNet(const TSpringNet&) = delete;
    TSpringNet& operator=(const TSpringNet&) = delete;

    // Releases the link array (the nodes stay the user's); no links remain.
    void Free();
    // Writes the link at the link count and counts it; false, and nothing written, when the array is
    // full or a node index is outside the node set.
    bool AddLink(const TSpringLink& link);

    // The anchor takes the given position and velocity; the springs push, the other nodes move and
    // are put back at their rest distance from the node before them.
    void Step(float dt, const Vec3& anchorPosition, const Vec3& anchorVelocity, const Vec3& extraAcceleration);
    // Two thin strips per segment through the global renderer, which is left as it was found.
    void Draw() const;

    TSpringNodeSet m_nodes;
    int32_t m_linkCount;
    TSpringLink* m_pLinks;
    int32_t m_capacity;
};
