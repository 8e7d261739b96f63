#pragma once
// The pedestrians' walkways: a directed graph of navigation nodes over the level's pavements, a box
// tree over its links for the nearest-link queries, and the five-a-second behaviour step that moves
// the crowd along it. The pedestrian manager owns the network; the pedestrians are the manager's.
#include <cstdint>

#include "library/math/MathTypes.h"

class CarDriver;
class Pedestrian;
class PedNavNode;
class TAIPath;

// Node kinds from the node file; any other value is an ordinary node.
constexpr int32_t PED_NODE_END = 1;           // a pedestrian that arrives leaves the network
constexpr int32_t PED_NODE_PASS_THROUGH = 3;  // a pedestrian sent there chooses again at once

constexpr int32_t PED_NAV_MAX_NODES = 1024;
constexpr int32_t PED_NAV_MAX_LINKS = 10;
constexpr int32_t PED_NAV_MAX_OCCUPANTS = 20;

struct PedNavLink
{
    PedNavNode* m_pTarget = nullptr;
    float m_fWeight = 1.0f;
    // The AI path's intersection this link crosses, -1 when it leads over no road.
    int32_t m_iRoadIntersection = -1;
};

class PedNavNode
{
public:
    PedNavNode();
    virtual ~PedNavNode();
    PedNavNode(const PedNavNode&) = delete;
    PedNavNode& operator=(const PedNavNode&) = delete;

    // Links and kind; the position, width and occupants stay.
    virtual void CopyFrom(const PedNavNode& node);

    // Null when the node is full or already links to target; the link starts with weight 1.0.
    PedNavNode* AddLink(PedNavNode* target, int32_t roadIntersection);
    // Null for an index outside 0 .. link count - 1.
    PedNavNode* GetLinkTarget(int32_t index) const;
    int32_t GetKind() const { return m_iKind; }
    void SetKind(int32_t kind) { m_iKind = kind; }

    // The pedestrian arrived here from previous (may be null): picks its next link by weight and sets
    // it walking. False when the node leads nowhere.
    bool ChooseNext(Pedestrian* ped, PedNavNode* previous);
    // Sets the pedestrian walking from here along the link to next (a node this one links to).
    bool StartWalk(Pedestrian* ped, PedNavNode* next);
    // A walker's or a waiter's check at each behaviour step; the pedestrian's navigation node is this.
    void StepPed(Pedestrian* ped, float dt);
    // Sends the pedestrian back along its link; 0 when the link's far node leads nowhere, else the
    // result of the walk back, or the far node's link count when no link leads back.
    static int32_t TurnBack(Pedestrian* ped);
    // Lists the pedestrian as waiting here to take link; false when the list is full (it then waits
    // unlisted) or an invisible one could not be spread out.
    bool AddOccupant(Pedestrian* ped, int32_t link);
    void ClearOccupants() { m_iOccupantCount = 0; }
    void DebugDraw() const;

private:
    // ChooseNext, hops pass-through nodes deep: a ring of them that leads nowhere else ends.
    bool ChooseNextFrom(Pedestrian* ped, PedNavNode* previous, int32_t hops);

public:
    Vec3 m_Position{0.0f, 0.0f, 0.0f};
    // Half-width of the walkway here.
    float m_fWidth = 2.0f;
    PedNavLink m_Links[PED_NAV_MAX_LINKS];
    int32_t m_iLinkCount = 0;
    int32_t m_iLinkCapacity = PED_NAV_MAX_LINKS;
    int32_t m_iKind = 0;
    // The node file's second value: kept, unused.
    int32_t m_iSpare = 0;
    Pedestrian* m_pOccupants[PED_NAV_MAX_OCCUPANTS] = {};
    int32_t m_OccupantLinks[PED_NAV_MAX_OCCUPANTS] = {};
    int32_t m_iOccupantCapacity = PED_NAV_MAX_OCCUPANTS;
    int32_t m_iOccupantCount = 0;
};

// One link of the graph as the tree holds it.
struct PedNavLinkItem
{
    PedNavNode* m_pNode = nullptr;
    int32_t m_iLink = 0;
};

// A box tree over the links: inner nodes hold two children, leaves one link item.
class PedNavTree
{
public:
    struct Node
    {
        Node* m_pLeft = nullptr;
        Node* m_pRight = nullptr;
        AABox m_Box{};
        PedNavLinkItem* m_pItem = nullptr;
    };

    // Builds over count items (at least one); items must outlive the tree.
    PedNavTree(PedNavLinkItem* items, int32_t count);
    ~PedNavTree();
    PedNavTree(const PedNavTree&) = delete;
    PedNavTree& operator=(const PedNavTree&) = delete;

    const Node* GetRoot() const { return m_pRoot; }
    int32_t GetNodeCount() const { return m_iNodeCount; }

private:
    // Splits leaves[0 .. count - 1] (reordered in place) under a new node.
    Node* BuildNode(Node** leaves, int32_t count);
    Node* NewNode();

    Node* m_pNodes = nullptr;  // twice the link count
    int32_t m_iNodeCapacity = 0;
    int32_t m_iNodeCount = 0;
    Node* m_pRoot = nullptr;
};

class PedNavNetwork
{
public:
    PedNavNetwork() = default;
    ~PedNavNetwork();
    PedNavNetwork(const PedNavNetwork&) = delete;
    PedNavNetwork& operator=(const PedNavNetwork&) = delete;

    // peds may be null (no pedestrians yet); path may be null (links then never wait at a road).
    void Init(int32_t pedCount, Pedestrian** peds, TAIPath* path);
    void SetPeds(Pedestrian** peds, int32_t count);

    // A new node at the end of the table; null when the table holds PED_NAV_MAX_NODES already.
    PedNavNode* AddNode(const Vec3& position, int32_t kind, int32_t spare);
    int32_t GetNodeCount() const { return m_iNodeCount; }
    // Null for an index outside 0 .. node count - 1.
    PedNavNode* GetNode(int32_t index) const;
    // Links over all nodes.
    int32_t CountLinks() const;

    // The link tree again, after the nodes or their links changed.
    void BuildTree();
    // Sets the pedestrian walking along the nearest link within radius (state 2, true), or idles it
    // (state 15, false). It is not moved.
    bool PlacePed(Pedestrian* ped, float radius);
    // The nearest point of a link within 5.0 into point; false and point untouched when none.
    bool NearestPoint(const Vec3& position, Vec3* point);
    // Puts every pedestrian not in use somewhere on the links, in proportion to their lengths.
    void DistributePeds();
    void DebugDraw() const;

    // The slow brain of the whole crowd, every 0.2 s of pedestrian time; car is the local player's.
    void BehaviourStep(float dt, CarDriver* car);
    // Insertion sort (stable) of the sorted array by position x; takes the positions the neighbour
    // windows of the step then read.
    void SortByX();
    // The crowd's pushes apart, over the positions the last SortByX took.
    void ComputeSeparation();
    // The pedestrian in the way of the one at sorted index i, or null; candidates stand where the
    // last SortByX found them.
    Pedestrian* FindPedAhead(int32_t sortedIndex);
    // The direction to flee the car in, in x and z (y 0), not normalised.
    Vec3 AvoidCar(const Pedestrian* ped, const CarDriver* car) const;

    const PedNavTree* GetTree() const { return m_pTree; }
    Pedestrian* const* GetSortedPeds() const { return m_ppSorted; }

private:
    // The nearest link segment to position within radius: its item and closest point.
    bool FindNearestLink(const Vec3& position, float radius);
    void QueryNode(const PedNavTree::Node* node);
    // The flee, charge and smash movement with the wall and ledge tests.
    void Movement(Pedestrian* ped, CarDriver* car, float factor);
    void StepWalker(Pedestrian* ped, int32_t sortedIndex, float dt);
    void ReleaseTree();

    Pedestrian** m_ppPeds = nullptr;  // not owned
    int32_t m_iPedCount = 0;
    Pedestrian** m_ppSorted = nullptr;  // by position x, ascending
    int32_t m_iSortedCapacity = 0;
    // The sorted pedestrians' positions as the step found them, their radii, visibility and pushes,
    // one compact array each (the neighbour windows run over these, not over the pedestrians).
    float* m_pSortedX = nullptr;
    float* m_pSortedY = nullptr;
    float* m_pSortedZ = nullptr;
    float* m_pSortedRadius = nullptr;
    float* m_pSortedVisible = nullptr;  // 1 or 0
    float* m_pDriftX = nullptr;
    float* m_pDriftZ = nullptr;
    float* m_pDriftY = nullptr;
    float* m_pSortedBlock = nullptr;
    void ReserveSorted(int32_t count);

    PedNavNode* m_pNodes[PED_NAV_MAX_NODES] = {};
    int32_t m_iNodeCount = 0;

    PedNavLinkItem* m_pLinkItems = nullptr;
    int32_t m_iLinkItemCount = 0;
    PedNavTree* m_pTree = nullptr;

    // Scratch of the tree queries.
    Vec3 m_QueryPoint{0.0f, 0.0f, 0.0f};
    AABox m_QueryBox{};
    float m_fBestDistance = 0.0f;  // squared
    Vec3 m_BestPoint{0.0f, 0.0f, 0.0f};
    const PedNavLinkItem* m_pBestItem = nullptr;
    bool m_bFound = false;
};

// The AI path whose intersections hold pedestrians back at road crossings; set by Init.
TAIPath* ped_GetNavAIPath();
