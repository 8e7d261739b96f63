#pragma once
// The road network computer-driven cars follow: sections (polylines with a driving direction) joined
// end to start, intersections whose light phases advance with time, the race line (the ordered loop of
// sections that makes one lap) and a box tree through which moving bodies register as obstacles on
// the sections they touch. It is read from a model hierarchy: transform nodes place their subtree,
// line-set nodes are the sections, and transform nodes of the AI data subtypes carry intersections,
// sub-intersections and section values in their typed fields.
#include <cstdint>

#include "library/math/MathTypes.h"
#include "library/scene/THierarchy.h"

class TRigidBody;
struct TAIObstacleNode;
struct TAIObstacleLink;
struct TAIObstacleTreeNode;

// Transform subtypes of the path's data nodes.
constexpr uint32_t AI_DATA_INTERSECTION = 201;
constexpr uint32_t AI_DATA_SUB_INTERSECTION = 202;
constexpr uint32_t AI_DATA_SECTION = 220;

// Deepest nesting of transforms a path file may use.
constexpr int32_t AI_PATH_MAX_DEPTH = 8;
// Most successors a section may have: a search node links no more children.
constexpr int32_t AI_PATH_MAX_SUCCESSORS = 10;

// One section: the points in world space and what each segment needs.
struct TAIPathSection
{
    int32_t m_iPointCount = 0;
    Vec3* m_pPoints = nullptr;
    Vec3* m_pDirections = nullptr;  // unit direction of segment i (point i to i + 1)
    float* m_pLengths = nullptr;
    Vec3* m_pSegments = nullptr;    // point i + 1 minus point i
    float m_Values[3] = {};         // carried over from the line set
    TString m_Name;
    float m_fLength = 0.0f;
};

// The links of a section to the rest of the network.
struct TAIPathGraph
{
    THierarchyNode* m_pSubIntersection = nullptr;
    float m_fRadius = 0.0f;
    Vec3 m_Centre = {};
    int32_t* m_pSuccessors = nullptr;
    int32_t m_iSuccessorCount = 0;
    float m_fEntrySpeed = 0.0f;
    float m_fTopSpeed = 0.0f;
    uint8_t m_bRaceLine = 0;
    uint8_t m_bStartFinish = 0;
    TAIObstacleNode* m_pObstacles = nullptr;  // ring of the bodies on the section
    int32_t m_iObstacleCount = 0;
};

struct TAIPathIntersection
{
    THierarchyNode* m_pNode = nullptr;
    Vec3 m_Position = {};
};

struct TAIPathSubIntersection
{
    THierarchyNode* m_pNode = nullptr;
    int32_t m_iPhase = 0;
};

// A body's registrations: one link per section ring it stands in.
struct TAIObstacleLinks
{
    TAIObstacleLink* m_pFirst = nullptr;
    int32_t m_iCount = 0;
};

class TAIPath : public THierarchy
{
public:
    // Reads the network from the hierarchy file, from the root node down. bothDirections adds a
    // reversed twin of every section (index s + N for N sections read); poolSize nodes in each of
    // the two obstacle pools. A structurally broken file is refused with a fatal error.
    TAIPath(const char* fileName, int32_t rootNode, bool bothDirections, int32_t poolSize);
    ~TAIPath() override;
    TAIPath(const TAIPath&) = delete;
    TAIPath& operator=(const TAIPath&) = delete;

    // --- nearest queries; distances are square roots of the best squared distance ---
    // -1 when the network has no section.
    int32_t NearestSection(const Vec3& point, float* distance, int32_t* pointIndex, float* heightOffset) const;
    // A race-line index, -1 without a race line.
    int32_t NearestRaceLineIndex(const Vec3& point, float* distance, int32_t* pointIndex, float* heightOffset) const;
    // Over route[*routeIndex .. length - 1]; *routeIndex becomes the route index of the best section.
    // lateral is signed (negative on the sign-bit side), distanceToEnd the straight line from the
    // point to the best section's last point. -1 when none.
    int32_t NearestRoutePoint(const int32_t* route, int32_t length, const Vec3& point, int32_t* routeIndex,
                              int32_t* pointIndex, float* lateral, float* distanceToEnd, float* heightOffset) const;
    // Signed distance of the point from the segment start..end, negative on the side the route
    // queries mark with the sign bit.
    static void SignedDistanceToSegment(const Vec3& start, const Vec3& end, const Vec3& point, float* distance);
    int32_t NearestIntersection(const Vec3& point) const;

    // --- the race line ---
    int32_t GetRaceLineLength() const { return m_iRaceLineLength; }
    // Entry i modulo the length (i not negative); -1 without a race line.
    int32_t GetRaceLineSection(int32_t i) const;
    bool IsOnRaceLine(int32_t section) const;

    // --- sections ---
    int32_t GetSectionCount() const { return m_iSectionCount; }
    // (s + N/2) mod N: the same road the other way, in a network built with both directions.
    int32_t GetTwin(int32_t section) const;
    const TAIPathSection& GetSection(int32_t section) const { return m_pSections[section]; }
    const TAIPathGraph& GetGraph(int32_t section) const { return m_pGraph[section]; }
    const Vec3& GetSectionPoint(int32_t section, int32_t point) const;
    int32_t GetSectionPointCount(int32_t section) const;
    // Unit direction of the segment; fatal when the segment index exceeds the point count - 1.
    Vec3 GetVecNormalised(int32_t section, int32_t segment) const;
    float GetEntrySpeed(int32_t section) const { return m_pGraph[section].m_fEntrySpeed; }
    float GetTopSpeed(int32_t section) const { return m_pGraph[section].m_fTopSpeed; }
    float GetSectionLength(int32_t section) const { return m_pSections[section].m_fLength; }

    // --- successors ---
    int32_t GetSuccessorCount(int32_t section) const { return m_pGraph[section].m_iSuccessorCount; }
    int32_t GetSuccessor(int32_t section, int32_t k) const { return m_pGraph[section].m_pSuccessors[k]; }
    // A random successor: -1 at a dead end (no check beyond that).
    int32_t RandomNextSection(int32_t section) const;
    // A random successor; fatal at a dead end.
    int32_t GetNextSection(int32_t section) const;
    bool IsSuccessor(int32_t candidate, int32_t section) const;

    // --- intersections ---
    int32_t GetIntersectionCount() const { return m_iIntersectionCount; }
    bool SectionMayGo(int32_t section) const;
    bool pedsCanCross(int32_t intersection) const;
    void UpdateIntersections(float dt);

    // --- obstacles ---
    void InsertObstacle(TRigidBody* body, TAIObstacleLinks* links);
    void RemoveObstacle(TRigidBody* body, TAIObstacleLinks* links);

    void DebugDraw();

protected:
    TAIPathSection* m_pSections = nullptr;
    TAIPathGraph* m_pGraph = nullptr;
    int32_t m_iSectionCount = 0;
    TAIPathIntersection* m_pIntersections = nullptr;
    int32_t m_iIntersectionCount = 0;
    TAIPathSubIntersection* m_pSubIntersections = nullptr;
    int32_t m_iSubIntersectionCount = 0;
    int32_t* m_pRaceLine = nullptr;
    int32_t m_iRaceLineLength = 0;
    int32_t m_iRaceLineSections = 0;
    int32_t m_iStartPosition = 0;
    bool m_bBothDirections = false;
    TAIObstacleTreeNode* m_pTree = nullptr;

    // The tree's nodes (two a section), the two obstacle pools and their free chains.
    TAIObstacleTreeNode* m_pTreeNodes = nullptr;
    TAIObstacleNode* m_pNodePool = nullptr;
    TAIObstacleNode* m_pFreeNodes = nullptr;
    TAIObstacleLink* m_pLinkPool = nullptr;
    TAIObstacleLink* m_pFreeLinks = nullptr;
    int32_t m_iSectionSlots = 0;  // sections allocated (the count grows to it as the build goes)

    // The fatal error that refuses the path, naming its file and the line of the check.
    [[noreturn]] void Fail(int32_t line, const char* what) const;

private:
    void Release();
    void Build(int32_t rootNode, int32_t poolSize);
    void CheckDuplicates() const;
    void WalkTree(int32_t rootNode);
    void FinishSection(int32_t section);
    void MakeTwins(int32_t forward);
    void LinkSuccessors();
    void BuildRaceLine(const int32_t* flagged, int32_t flaggedCount, int32_t startPosition);
    void BuildTree();
    TAIObstacleTreeNode* SplitLeaves(TAIObstacleTreeNode** leaves, int32_t count, TAIObstacleTreeNode*& next);
    void InsertInto(TAIObstacleTreeNode* node, TRigidBody* body, const AABox& box, TAIObstacleLinks* links);
    // Signed squared distance (sign bit: the point lies on the marked side) from the point to the
    // section, with the segment of the nearest point and the height offset.
    float NearestOnSection(int32_t section, const Vec3& point, int32_t* pointIndex, float* heightOffset) const;
};
