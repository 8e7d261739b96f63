#pragma once
// Plank bridges: a chain of rigid planks hinged to each other, the two end planks hinged to the world,
// so that a car drives over a surface that sags, swings and settles. The level's list is made from its
// ARTICULATED_BRIDGE_DESCRIPTOR; the tick steps it at the fixed physics step, before the dynamics,
// and interpolates it every frame; the frame draws it.
//
// Plank frame: z runs along the bridge, x sideways; the hinges sit 5 units to either side of the
// centre line at the plank's front and back edges.
#include <cstdint>
#include <vector>

#include "library/dynamics/TConstraint.h"
#include "library/foundation/TString.h"

class THierarchy;
class TRigidBody;

// Outside the file's word: a bridge of more planks than this is a damaged asset.
constexpr int32_t BRIDGE_MAX_PLANKS = 1000;
// And a list of more bridges than this.
constexpr int32_t BRIDGE_MAX_BRIDGES = 256;
// Half the distance between a plank's two hinges at one edge.
constexpr float BRIDGE_HINGE_HALF_SPAN = 5.0f;
// A plank whose dynamics rest timer passes this counts as still; when every plank is still the bridge
// freezes as a whole.
constexpr float BRIDGE_REST_TIME = 1.0f;

class ArticulatedBridge
{
public:
    // Reads the bridge asset (plank model, plank body asset, plank count, start, end, plank length)
    // and hangs the planks. A missing asset, a plank count outside 1..BRIDGE_MAX_PLANKS or a number
    // that is not finite is fatal, naming the asset.
    explicit ArticulatedBridge(const char* assetName);
    ~ArticulatedBridge();
    ArticulatedBridge(const ArticulatedBridge&) = delete;
    ArticulatedBridge& operator=(const ArticulatedBridge&) = delete;

    // One fixed step: damping by exp(-dt), the planks' own step, and the freeze of a bridge whose
    // planks have all been still for a second.
    void Step(float dt);
    void Interpolate(float fraction);
    void Draw();
    void DrawCollision();

    int32_t GetPlankCount() const { return m_iPlankCount; }
    TRigidBody* GetPlankBody(int32_t i) const;
    THierarchy* GetPlankModel(int32_t i) const;
    const TArticulatedBody& GetJoints() const { return m_Joints; }
    // The lowest plank centre of the render poses.
    float GetLowestY() const;
    // No plank is simulated.
    bool IsFrozen() const;

private:
    TString m_Name;
    int32_t m_iPlankCount = 0;
    std::vector<THierarchy*> m_Models;
    std::vector<TRigidBody*> m_Bodies;
    TArticulatedBody m_Joints;
    bool m_bRegistered = false;
};

class ArticulatedBridgeList
{
public:
    // An empty name gives an empty list. A missing list asset, a count outside 0..BRIDGE_MAX_BRIDGES
    // and every fault of a bridge's asset are fatal.
    explicit ArticulatedBridgeList(const char* listName);
    ~ArticulatedBridgeList();
    ArticulatedBridgeList(const ArticulatedBridgeList&) = delete;
    ArticulatedBridgeList& operator=(const ArticulatedBridgeList&) = delete;

    void Step(float dt);
    void Interpolate(float dt, float fraction);
    void Draw();

    int32_t GetCount() const { return m_iCount; }
    ArticulatedBridge* GetBridge(int32_t i) const;
    int32_t CountPlanks() const;
    // Over every bridge: the lowest plank, and whether all are frozen (an empty list reads 0 and true).
    float GetLowestY() const;
    bool IsFrozen() const;

    // Draw the plank collision shapes in place of the models.
    uint8_t m_bCollisionDebug = 0;

private:
    std::vector<ArticulatedBridge*> m_Bridges;
    int32_t m_iCount = 0;
};
