/*
 * Builds a network of driving sections from the line sets of a hierarchy file, then answers
 * queries on it: the nearest section or route point, what follows a section, whether its lights
 * let it go, which bodies stand on it. Construction runs in a fixed order: copy points, walk the
 * node tree to place them in the world, derive directions and lengths, add reversed twins, join
 * ends to starts, build a box tree. Queries then index the finished arrays by section number.
 * Afterwards the light timers, kept in the hierarchy nodes' fields, and the obstacle rings, fed
 * from fixed pools, go on changing.
 */
#include "ai/TAIPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ai/AIPathInternal.h"
#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/math/Geometry.h"
#include "library/math/SplineLinear.h"
#include "library/render/DebugArrows.h"

namespace
{
// Ends closer than this on every axis are joined.
constexpr float JOIN_DISTANCE = 0.05f;
// Race-line sections follow one another with this much slack.
constexpr float RACE_LINE_JOIN_DISTANCE = 0.15f;
// A nearest-point search stops at the first section this close (squared).
constexpr float NEAR_ENOUGH_SQ = 7.3f;
// The sphere search is only worth it on small point sets.
constexpr int32_t SPHERE_SEARCH_MAX_POINTS = SplineLinear::SPHERE_SEARCH_MAX_POINTS;

constexpr uint32_t ARROW_RED = 0xFFFF0000u;
constexpr uint32_t ARROW_GREEN = 0xFF00FF00u;
constexpr uint32_t ARROW_WHITE = 0xFFFFFFFFu;

// Compares bit patterns, not values, so 0.0 and -0.0 differ. CheckDuplicates wants exact copies,
// not points that merely lie close together.
bool SameBits(const Vec3& a, const Vec3& b)
{
    return std::memcmp(&a, &b, sizeof(Vec3)) == 0;
}

// Tests each axis on its own, so the accepted region is a cube of half-width d: a point 0.05 off
// on all three axes still joins at d = 0.05, though it is about 0.087 away.
bool Near(const Vec3& a, const Vec3& b, float d)
{
    return std::fabs(a.x - b.x) <= d && std::fabs(a.y - b.y) <= d && std::fabs(a.z - b.z) <= d;
}

// The squared distance with its sign bit set when the point lies on the marked side of the segment.
float Signed(float squared, const Vec3& n, const Vec3& d)
{
    // n runs from the query point to the nearest point and d is the segment's direction; only x
    // and z decide the side. Driving along +z with the point 1 to the +x side, n.x = -1 and d.z =
    // 1, the product is -1 and the result is negative. A zero direction gives 0 and so stays
    // positive.
    return n.x * d.z - n.z * d.x < 0.0f ? -squared : squared;
}

// Reads the sign bit instead of comparing with 0, because a marked distance of zero is -0.0, which
// is not less than 0.
bool IsMarked(float v)
{
    return std::signbit(v);
}

// What the tree walk collects before the numbers of intersections and race-line sections are
// known. The vectors are copied into exact-size arrays once the walk is over; startPosition is an
// index into raceLine, not a section number.
struct TWalk
{
    std::vector<TAIPathIntersection> intersections;
    std::vector<TAIPathSubIntersection> subIntersections;
    std::vector<int32_t> raceLine;
    int32_t startPosition = 0;
    int32_t visits = 0;
};
}  // namespace

// ---------------------------------------------------------------------------------------------------
// The shared free lists

TAIFreeList::TAIFreeList(size_t recordSize, size_t chunkBytes)
    : m_RecordSize(std::max(recordSize, sizeof(Free))), m_ChunkBytes(chunkBytes)
{
    // Every record keeps the alignment of a pointer.
    m_RecordSize = (m_RecordSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}

// Frees whole chunks without looking at m_iLive, so records still handed out become invalid here.
TAIFreeList::~TAIFreeList()
{
    for (int32_t i = 0; i < m_iChunkCount; ++i)
        std::free(m_ppChunks[i]);
    std::free(m_ppChunks);
}

// Adds one chunk and threads its records onto the free list. A chunk must hold at least one
// record, because Take uses the list head directly after this returns.
void TAIFreeList::Grow()
{
    if (m_iChunkCount == m_iChunkCapacity)
    {
        // The table of chunk pointers starts at 16 and doubles. Only this table may move; the
        // chunks stay where they are, so records already handed out keep their addresses.
        const int32_t capacity = m_iChunkCapacity ? m_iChunkCapacity * 2 : 16;
        void** chunks = static_cast<void**>(std::realloc(m_ppChunks, sizeof(void*) * size_t(capacity)));
        if (!chunks)
            dbg_OutOfMemory(long(sizeof(void*) * size_t(capacity)));
        m_ppChunks = chunks;
        m_iChunkCapacity = capacity;
    }
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(m_ChunkBytes));
    if (!chunk)
        dbg_OutOfMemory(long(m_ChunkBytes));
    m_ppChunks[m_iChunkCount++] = chunk;
    // A remainder smaller than a record stays unused: with 48-byte records a 4096-byte chunk gives
    // 85 and leaves 16 bytes.
    const size_t records = m_ChunkBytes / m_RecordSize;
    // Pushing from the last record to the first leaves the lowest address at the head, so Take
    // hands out a new chunk in ascending order.
    for (size_t i = records; i-- > 0;)
    {
        Free* f = reinterpret_cast<Free*>(chunk + i * m_RecordSize);
        f->next = m_pFree;
        m_pFree = f;
    }
}

// The memory comes back uncleared, with the old link in its first bytes; the caller must fill what
// it reads.
void* TAIFreeList::Take()
{
    if (!m_pFree)
        Grow();
    Free* f = m_pFree;
    m_pFree = f->next;
    ++m_iLive;
    return f;
}

// The link overwrites the start of the record, so nothing in it may be used afterwards. Giving the
// same record twice would make the list loop; null is ignored.
void TAIFreeList::Give(void* record)
{
    if (!record)
        return;
    Free* f = static_cast<Free*>(record);
    f->next = m_pFree;
    m_pFree = f;
    --m_iLive;
}

// Made on the first call and shared by the paths, so destroying a path returns its blocks for the
// next one to reuse instead of freeing them.
TAIFreeList& ai_SuccessorBlocks()
{
    static TAIFreeList list(sizeof(TAISuccessorBlock), 4096);
    return list;
}

// ---------------------------------------------------------------------------------------------------
// Building

void TAIPath::Fail(int32_t line, const char* what) const
{
    // Callers count on this not returning: the code after a failed check goes on to use the very
    // index or pointer that was rejected. The line number is the caller's, passed in as __LINE__.
    dbg_ThrowError("AIPath line %d: \"%s\": %s", line, m_Name.c_str(), what);
}

TAIPath::TAIPath(const char* fileName, int32_t rootNode, bool bothDirections, int32_t poolSize)
    : THierarchy(fileName, nullptr, nullptr, nullptr, nullptr)
{
    m_bBothDirections = bothDirections;
    try
    {
        Build(rootNode, poolSize);
    }
    catch (...)
    {
        // The destructor does not run for a half-built object: free what the build made.
        Release();
        throw;
    }
}

// The order of the steps matters. WalkTree moves points into world space, so directions, lengths
// and spheres wait for it; twins copy finished sections; successors and the box tree need the
// twins to exist.
void TAIPath::Build(int32_t rootNode, int32_t poolSize)
{
    // An empty pool is allowed: InsertInto then finds no free node and records no obstacles.
    if (poolSize < 0)
        poolSize = 0;
    m_pNodePool = new TAIObstacleNode[size_t(poolSize)];
    m_pLinkPool = new TAIObstacleLink[size_t(poolSize)];
    // Counting down leaves element 0 at the head of both free lists. Nodes and links are equally
    // many because each recorded obstacle takes one of each.
    for (int32_t i = poolSize; i-- > 0;)
    {
        m_pNodePool[i].m_pNext = m_pFreeNodes;
        m_pFreeNodes = &m_pNodePool[i];
        m_pLinkPool[i].m_pNext = m_pFreeLinks;
        m_pFreeLinks = &m_pLinkPool[i];
    }

    CheckDuplicates();

    // Room for the twins is made at once, since section s and its twin at forward + s share one
    // array. m_iSectionCount stays at forward until MakeTwins is done, so the walk's range checks
    // reject twin numbers.
    const int32_t forward = m_iLineSetCount;
    const int32_t total = m_bBothDirections ? forward * 2 : forward;
    m_pSections = new TAIPathSection[size_t(total)];
    m_pGraph = new TAIPathGraph[size_t(total)];
    m_iSectionSlots = total;
    m_iSectionCount = forward;
    for (int32_t s = 0; s < forward; ++s)
    {
        const SplineLinear& line = m_pLineSets[s];
        // Later steps read the first and last point of a section without asking, so an empty one
        // must be stopped here.
        if (line.m_iCount <= 0 || !line.m_pPoints)
            Fail(__LINE__, "AI path section without points\n");
        TAIPathSection& section = m_pSections[s];
        section.m_iPointCount = line.m_iCount;
        section.m_pPoints = new Vec3[size_t(line.m_iCount)];
        std::copy(line.m_pPoints, line.m_pPoints + line.m_iCount, section.m_pPoints);
        section.m_Name = line.m_Name;
    }

    if (m_iNodeCount > 0)
        WalkTree(rootNode);

    for (int32_t s = 0; s < forward; ++s)
        FinishSection(s);
    if (m_bBothDirections)
        MakeTwins(forward);
    LinkSuccessors();
    BuildTree();
}

// Two line sets are duplicates when they have equal point counts and each point matches its
// counterpart counted from either end, which also catches a line drawn backwards. Two line sets
// with no points at all match as well.
void TAIPath::CheckDuplicates() const
{
    for (int32_t a = 0; a < m_iLineSetCount; ++a)
    {
        const SplineLinear& A = m_pLineSets[a];
        for (int32_t b = a + 1; b < m_iLineSetCount; ++b)
        {
            const SplineLinear& B = m_pLineSets[b];
            const int32_t n = A.m_iCount;
            if (B.m_iCount != n)
                continue;
            bool same = true;
            for (int32_t k = 0; k < n && same; ++k)
                same = SameBits(A.m_pPoints[k], B.m_pPoints[k]) || SameBits(A.m_pPoints[k], B.m_pPoints[n - 1 - k]);
            if (same)
                Fail(__LINE__, "AI path failed duplicates\n");
        }
    }
}

// Walks the nodes below the given root, moves the points of each line set it meets into world
// space, and gathers speeds, race flags and intersections. A line set that the tree does not reach
// keeps its points as stored in the file.
void TAIPath::WalkTree(int32_t rootNode)
{
    THierarchyNode* root = GetNode(rootNode);
    if (!root)
        Fail(__LINE__, "AI path root node is not a node of the file\n");
    // The walk sets the parent of each child it passes but not the root's own. With null here,
    // Spline's climb to the grandparent ends inside the tree.
    root->m_pParent = nullptr;

    TWalk walk;
    // One world matrix per nesting level. A slot stays valid while the node's children are visited
    // and is overwritten by the next transform at the same depth.
    Mat34 stack[AI_PATH_MAX_DEPTH];
    Mat34 identity;
    identity.SetIdentity();

    // Depth first, each node before its children; the loader has made sure the links form a tree.
    struct Walker
    {
        TAIPath& path;
        TWalk& walk;
        Mat34* stack;

        // Siblings are handled by the loop and children by recursion, so the call depth follows
        // the depth of the tree, not its width.
        void Visit(THierarchyNode* node, const Mat34& current, int32_t depth)
        {
            for (; node; node = node->m_pNextSibling)
            {
                // Counting visits against the number of nodes ends the walk with an error if a
                // node is reached twice, rather than letting it recurse without end.
                if (++walk.visits > path.m_iNodeCount)
                    path.Fail(__LINE__, "AI path nodes are walked more than once\n");
                const Mat34* below = &current;
                int32_t belowDepth = depth;
                if (node->m_uKind == HNODE_TRANSFORM)
                {
                    if (depth >= AI_PATH_MAX_DEPTH)
                        path.Fail(__LINE__, "AI path nests transforms more than 8 levels deep\n");
                    const Mat34& own = path.m_pMatrices[node->m_iIndex];
                    // The node's own matrix is applied first and the parents' after it, so the
                    // stored result takes local points straight to world space. Nodes that are not
                    // transforms pass the current matrix on unchanged.
                    own.Multiply(&stack[depth], current);
                    below = &stack[depth];
                    belowDepth = depth + 1;
                    Data(node, own);
                }
                else if (node->m_uKind == HNODE_LINESET)
                {
                    Spline(node, current);
                }
                // Parents must be set before the children are visited: Spline climbs two levels to
                // find a sub-intersection, and SectionMayGo later climbs from there to the
                // intersection.
                for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
                    child->m_pParent = node;
                Visit(node->m_pFirstChild, *below, belowDepth);
            }
        }

        // Reads the fields of a transform node by its subtype. Nodes are stored by pointer and not
        // copied, because the lights' timer and phase live on in their fields.
        void Data(THierarchyNode* node, const Mat34& own)
        {
            switch (node->m_uSubtype)
            {
            case AI_DATA_INTERSECTION:
                if (node->m_iFieldCount != 4)
                    path.Fail(__LINE__, "AI get intersection failed numDataTypes\n");
                walk.intersections.push_back({node, own.pos});
                break;
            case AI_DATA_SUB_INTERSECTION:
                if (node->m_iFieldCount != 1)
                    path.Fail(__LINE__, "AI get intersection sub failed numDataTypes\n");
                walk.subIntersections.push_back({node, node->GetFieldInt(0)});
                break;
            case AI_DATA_SECTION:
            {
                const THierarchyNode* spline = node->m_pFirstChild;
                if (!spline || spline->m_uKind != HNODE_LINESET)
                    path.Fail(__LINE__, "AI path section data without its section\n");
                // Section data belongs to the line set that is its first child, and the line set's
                // index is the section number. Other children are not looked at.
                const int32_t s = spline->m_iIndex;
                if (s < 0 || s >= path.m_iSectionCount)
                    path.Fail(__LINE__, "AI path getsubintersectionnode failed numLinearSplines\n");
                TAIPathGraph& graph = path.m_pGraph[s];
                graph.m_fEntrySpeed = node->GetFieldFloat(0);
                graph.m_fTopSpeed = node->GetFieldFloat(1);
                // The race flags are optional; a node with just the two speeds leaves both as they
                // were.
                if (node->m_iFieldCount > 2)
                {
                    graph.m_bRaceLine = node->GetFieldInt(2) != 0 ? 1 : 0;
                    graph.m_bStartFinish = node->GetFieldInt(3) != 0 ? 1 : 0;
                }
                // With several start/finish sections the last one counts.
                if (graph.m_bStartFinish)
                    walk.startPosition = int32_t(walk.raceLine.size());
                // startPosition was taken before this push, so it is the section's own place in
                // the list: with two sections already in it, 2. A start/finish section that is not
                // on the race line points at the next one flagged, or past the end, where
                // BuildRaceLine falls back to the first.
                if (graph.m_bRaceLine)
                    walk.raceLine.push_back(s);
                break;
            }
            default:
                break;
            }
        }

        void Spline(THierarchyNode* node, const Mat34& current)
        {
            const int32_t s = node->m_iIndex;
            if (s < 0 || s >= path.m_iSectionCount)
                path.Fail(__LINE__, "AI path getsubintersectionnode failed numLinearSplines\n");
            // The lights are found by shape: line set, then its data node, then a sub-intersection
            // transform directly above. With any other nesting the section has no lights.
            const THierarchyNode* parent = node->m_pParent;
            THierarchyNode* grandparent = parent ? parent->m_pParent : nullptr;
            if (grandparent && grandparent->m_uKind == HNODE_TRANSFORM && grandparent->m_uSubtype == AI_DATA_SUB_INTERSECTION)
                path.m_pGraph[s].m_pSubIntersection = grandparent;
            // From the line set's own points, so that the section is in world space however often
            // the file names it.
            const SplineLinear& line = path.m_pLineSets[s];
            TAIPathSection& section = path.m_pSections[s];
            for (int32_t k = 0; k < section.m_iPointCount; ++k)
                current.TransformPoint(&section.m_pPoints[k], line.m_pPoints[k]);
        }
    };

    // The root's siblings are not part of its tree.
    THierarchyNode* rootSibling = root->m_pNextSibling;
    root->m_pNextSibling = nullptr;
    Walker walker{*this, walk, stack};
    // The sibling link is put back on the failing path too, so the hierarchy is whole again when
    // the exception leaves.
    try
    {
        walker.Visit(root, identity, 0);
    }
    catch (...)
    {
        root->m_pNextSibling = rootSibling;
        throw;
    }
    root->m_pNextSibling = rootSibling;

    m_iIntersectionCount = int32_t(walk.intersections.size());
    m_pIntersections = new TAIPathIntersection[walk.intersections.size()];
    std::copy(walk.intersections.begin(), walk.intersections.end(), m_pIntersections);
    m_iSubIntersectionCount = int32_t(walk.subIntersections.size());
    m_pSubIntersections = new TAIPathSubIntersection[walk.subIntersections.size()];
    std::copy(walk.subIntersections.begin(), walk.subIntersections.end(), m_pSubIntersections);
    // Has to come after the walk, because the sections are chained by the world positions of their
    // end points.
    BuildRaceLine(walk.raceLine.data(), int32_t(walk.raceLine.size()), walk.startPosition);
}

// Derives the per-segment data from the final points. Three points give the segments 0-1, 1-2 and
// 2-0, with m_fLength the sum of the first two. Coinciding points get a zero direction, which
// avoids a division by zero.
void TAIPath::FinishSection(int32_t s)
{
    TAIPathSection& section = m_pSections[s];
    const int32_t n = section.m_iPointCount;
    section.m_pDirections = new Vec3[size_t(n)];
    section.m_pLengths = new float[size_t(n)];
    section.m_pSegments = new Vec3[size_t(n)];
    section.m_fLength = 0.0f;
    // The last segment closes the points back to the first; it is kept but not counted.
    for (int32_t i = 0; i < n; ++i)
    {
        const Vec3 v = section.m_pPoints[(i + 1) % n] - section.m_pPoints[i];
        const float length = v.Length();
        section.m_pSegments[i] = v;
        section.m_pLengths[i] = length;
        section.m_pDirections[i] = length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
        if (i < n - 1)
            section.m_fLength += length;
    }
    TAIPathGraph& graph = m_pGraph[s];
    if (n <= SPHERE_SEARCH_MAX_POINTS)
        geom_BoundingSphere(&graph.m_Centre, &graph.m_fRadius, section.m_pPoints, n);
    else
        geom_MinimalSphere(&graph.m_Centre, &graph.m_fRadius, section.m_pPoints, n);
}

// Gives each section a reversed copy at forward + s, so that the opposite lane is a section of its
// own with its own successors and obstacles.
void TAIPath::MakeTwins(int32_t forward)
{
    for (int32_t s = 0; s < forward; ++s)
    {
        const TAIPathSection& from = m_pSections[s];
        TAIPathSection& twin = m_pSections[forward + s];
        const int32_t n = from.m_iPointCount;
        twin.m_iPointCount = n;
        twin.m_pPoints = new Vec3[size_t(n)];
        for (int32_t k = 0; k < n; ++k)
            twin.m_pPoints[k] = from.m_pPoints[n - 1 - k];
        twin.m_Name = from.m_Name;
        std::copy(from.m_Values, from.m_Values + 3, twin.m_Values);
        FinishSection(forward + s);
        // Length and sphere are taken over from the original although FinishSection has just
        // computed them: summing or searching in reverse order may round differently, and the pair
        // should agree exactly.
        twin.m_fLength = from.m_fLength;

        const TAIPathGraph& graph = m_pGraph[s];
        TAIPathGraph& twinGraph = m_pGraph[forward + s];
        twinGraph.m_fRadius = graph.m_fRadius;
        twinGraph.m_Centre = graph.m_Centre;
        twinGraph.m_fEntrySpeed = graph.m_fEntrySpeed;
        twinGraph.m_fTopSpeed = graph.m_fTopSpeed;
        // Twins never race. A network driven both ways has no lights.
        twinGraph.m_bRaceLine = 0;
        twinGraph.m_bStartFinish = 0;
        twinGraph.m_pSubIntersection = nullptr;
        m_pGraph[s].m_pSubIntersection = nullptr;
    }
    // Raised only when the twins are complete. Should something throw before this, Release still
    // frees the finished ones, because it goes by m_iSectionSlots.
    m_iSectionCount = forward * 2;
}

// Section b follows section a when b's first point lies at a's last point. Each twin starts where
// its original ends, and the other way round, so in a two-way network the turn back is among the
// successors and counts towards their limit.
void TAIPath::LinkSuccessors()
{
    const int32_t count = m_iSectionCount;
    // Sections ordered by their first point's x, so that each end only looks at the few starts near it.
    std::vector<int32_t> byStart(static_cast<size_t>(count));
    for (int32_t s = 0; s < count; ++s)
        byStart[size_t(s)] = s;
    const auto firstX = [this](int32_t s) { return m_pSections[s].m_pPoints[0].x; };
    std::sort(byStart.begin(), byStart.end(), [&](int32_t a, int32_t b) { return firstX(a) < firstX(b); });

    std::vector<int32_t> found;
    for (int32_t i = 0; i < count; ++i)
    {
        const TAIPathSection& section = m_pSections[i];
        const Vec3& last = section.m_pPoints[section.m_iPointCount - 1];
        found.clear();
        // Jumps to the first start that can still be near in x; the loop then stops once x has
        // passed the window. For an end at x = 100 only starts from 99.95 to 100.05 get the full
        // test.
        auto at = std::lower_bound(byStart.begin(), byStart.end(), last.x - JOIN_DISTANCE,
                                   [&](int32_t s, float x) { return firstX(s) < x; });
        // A section whose end meets its own start is not entered as its own successor.
        for (; at != byStart.end() && firstX(*at) <= last.x + JOIN_DISTANCE; ++at)
            if (*at != i && Near(m_pSections[*at].m_pPoints[0], last, JOIN_DISTANCE))
                found.push_back(*at);
        if (found.empty())
            continue;
        // A search node links no more than this many children.
        if (int32_t(found.size()) > AI_PATH_MAX_SUCCESSORS)
            Fail(__LINE__, "AI path section has more than 10 successors\n");
        // Sorting by section number makes the stored order independent of how std::sort arranged
        // starts with equal x.
        std::sort(found.begin(), found.end());
        TAIPathGraph& graph = m_pGraph[i];
        // The graph keeps a pointer to the array inside the block, and Release casts it back to
        // the block, so m_Sections has to remain the first member.
        graph.m_pSuccessors = static_cast<TAISuccessorBlock*>(ai_SuccessorBlocks().Take())->m_Sections;
        graph.m_iSuccessorCount = int32_t(found.size());
        std::copy(found.begin(), found.end(), graph.m_pSuccessors);
    }
}

// Chains the flagged sections end to start into driving order, beginning with the start/finish
// section, which is why m_iStartPosition is 0. m_iRaceLineSections is the number flagged;
// m_iRaceLineLength is how many the chain reached and can be smaller.
void TAIPath::BuildRaceLine(const int32_t* flagged, int32_t flaggedCount, int32_t startPosition)
{
    m_iRaceLineSections = flaggedCount;
    m_iRaceLineLength = 0;
    m_iStartPosition = 0;
    if (flaggedCount == 0)
        return;
    m_pRaceLine = new int32_t[size_t(flaggedCount)];
    const int32_t first = flagged[startPosition < flaggedCount ? startPosition : 0];
    m_pRaceLine[m_iRaceLineLength++] = first;
    // The count bounds the loop even if the chain runs into a circle that misses the first
    // section.
    while (m_iRaceLineLength < flaggedCount)
    {
        const TAIPathSection& current = m_pSections[m_pRaceLine[m_iRaceLineLength - 1]];
        const Vec3& end = current.m_pPoints[current.m_iPointCount - 1];
        int32_t next = -1;
        // Where several flagged sections start at this end, the one met first in the walk wins.
        for (int32_t k = 0; k < flaggedCount && next < 0; ++k)
            if (Near(m_pSections[flagged[k]].m_pPoints[0], end, RACE_LINE_JOIN_DISTANCE))
                next = flagged[k];
        if (next < 0)
        {
            // The opponents can still drive what there is; they run off its end.
            dbg_Printf("AI path \"%s\": the race line has a gap after section %d (%d of %d sections)\n",
                       m_Name.c_str(), m_pRaceLine[m_iRaceLineLength - 1], m_iRaceLineLength, flaggedCount);
            break;
        }
        // Back at the start, so the lap is closed. Flagged sections outside this loop are left out
        // of the race line.
        if (next == first)
            break;
        m_pRaceLine[m_iRaceLineLength++] = next;
    }
}

// Builds a binary tree of boxes over the sections so that InsertObstacle tests segments only near
// the body. Sections of a single point have no segment to stand on and get no leaf.
void TAIPath::BuildTree()
{
    std::vector<TAIObstacleTreeNode*> leaves;
    if (m_iSectionCount <= 0)
        return;
    // Enough in all cases: n leaves need n - 1 inner nodes, and a lone leaf needs one root above
    // it, which makes exactly 2. Nodes are never allocated singly.
    m_pTreeNodes = new TAIObstacleTreeNode[size_t(m_iSectionCount) * 2];
    TAIObstacleTreeNode* next = m_pTreeNodes;
    for (int32_t s = 0; s < m_iSectionCount; ++s)
    {
        const TAIPathSection& section = m_pSections[s];
        if (section.m_iPointCount <= 1)
            continue;
        TAIObstacleTreeNode* leaf = next++;
        leaf->m_iSection = s;
        leaf->m_Box.centre = section.m_pPoints[0];
        leaf->m_Box.half = Vec3{0.0f, 0.0f, 0.0f};
        for (int32_t k = 1; k < section.m_iPointCount; ++k)
            leaf->m_Box.AddPoint(section.m_pPoints[k]);
        // Bodies stand on the road, not in it.
        leaf->m_Box.half.y += 0.5f;
        // Raising centre and half height together keeps the bottom and lifts the top by 1: a flat
        // section at y = 10 gets a box from 10 to 11.
        leaf->m_Box.centre.y += 0.5f;
        leaves.push_back(leaf);
    }
    if (leaves.empty())
        return;
    // The root is an inner node even for one leaf. Its second child is left unset, and InsertInto
    // accepts a null child.
    if (leaves.size() == 1)
    {
        m_pTree = next++;
        m_pTree->m_Box = leaves[0]->m_Box;
        m_pTree->m_pChildren[0] = leaves[0];
        return;
    }
    m_pTree = SplitLeaves(leaves.data(), int32_t(leaves.size()), next);
}

// Splits at the middle of the longest axis of the joint box and recurses. It needs at least two
// leaves, reorders the caller's array in place, and advances next through the preallocated nodes.
TAIObstacleTreeNode* TAIPath::SplitLeaves(TAIObstacleTreeNode** leaves, int32_t count, TAIObstacleTreeNode*& next)
{
    TAIObstacleTreeNode* node = next++;
    node->m_Box = leaves[0]->m_Box;
    for (int32_t i = 1; i < count; ++i)
        node->m_Box.GetUnion(&node->m_Box, leaves[i]->m_Box);
    const int axis = node->m_Box.LongestAxis();
    const float middle = node->m_Box.centre.Get(axis);
    TAIObstacleTreeNode** upper = std::stable_partition(
        leaves, leaves + count, [&](const TAIObstacleTreeNode* leaf) { return leaf->m_Box.centre.Get(axis) < middle; });
    int32_t lowCount = int32_t(upper - leaves);
    // When all centres fall on one side, for instance when they coincide, the list is halved by
    // count. Both halves then hold at least one leaf and the recursion ends.
    if (lowCount == 0 || lowCount == count)
        lowCount = count / 2;
    const int32_t counts[2] = {lowCount, count - lowCount};
    TAIObstacleTreeNode** starts[2] = {leaves, leaves + lowCount};
    for (int h = 0; h < 2; ++h)
        node->m_pChildren[h] = counts[h] < 2 ? starts[h][0] : SplitLeaves(starts[h], counts[h], next);
    return node;
}

TAIPath::~TAIPath()
{
    Release();
}

// Serves the destructor and a failed constructor alike, so it copes with any stage of the build,
// and it clears pointers and counts so that a second call finds nothing to free.
void TAIPath::Release()
{
    // Goes by the allocated slots, not the section count, which does not yet include the twins
    // while they are being made.
    for (int32_t s = 0; m_pSections && s < m_iSectionSlots; ++s)
    {
        delete[] m_pSections[s].m_pPoints;
        delete[] m_pSections[s].m_pDirections;
        delete[] m_pSections[s].m_pLengths;
        delete[] m_pSections[s].m_pSegments;
    }
    // The successor blocks belong to the shared list and must go back before the graph array that
    // holds their pointers is deleted.
    for (int32_t s = 0; m_pGraph && s < m_iSectionSlots; ++s)
        if (m_pGraph[s].m_pSuccessors)
            ai_SuccessorBlocks().Give(reinterpret_cast<TAISuccessorBlock*>(m_pGraph[s].m_pSuccessors));
    delete[] m_pSections;
    delete[] m_pGraph;
    delete[] m_pIntersections;
    delete[] m_pSubIntersections;
    delete[] m_pRaceLine;
    delete[] m_pTreeNodes;
    // The link lists held by callers point into these pools, so they must not be used, not even
    // for RemoveObstacle, once the path is released.
    delete[] m_pNodePool;
    delete[] m_pLinkPool;
    m_pSections = nullptr;
    m_pGraph = nullptr;
    m_pIntersections = nullptr;
    m_pSubIntersections = nullptr;
    m_pRaceLine = nullptr;
    m_pTreeNodes = nullptr;
    m_pNodePool = nullptr;
    m_pLinkPool = nullptr;
    m_pTree = nullptr;
    m_pFreeNodes = nullptr;
    m_pFreeLinks = nullptr;
    m_iSectionCount = 0;
    m_iSectionSlots = 0;
    m_iIntersectionCount = 0;
    m_iSubIntersectionCount = 0;
    m_iRaceLineLength = 0;
}

// ---------------------------------------------------------------------------------------------------
// Nearest queries

float TAIPath::NearestOnSection(int32_t s, const Vec3& q, int32_t* pointIndex, float* heightOffset) const
{
    // Returns the squared distance from q to the section, negative when q is on the marked side,
    // so callers take fabs before comparing. The point index is that of the segment's start.
    const TAIPathSection& section = m_pSections[s];
    // The closing segment is left out. A single-point section gets one pass with length 0 and a
    // zero direction, which yields the distance to that point.
    const int32_t segments = section.m_iPointCount > 1 ? section.m_iPointCount - 1 : 1;
    float best = 0.0f;
    int32_t bestIndex = 0;
    float bestHeight = 0.0f;
    for (int32_t i = 0; i < segments; ++i)
    {
        const Vec3& start = section.m_pPoints[i];
        const Vec3& d = section.m_pDirections[i];
        const float length = section.m_iPointCount > 1 ? section.m_pLengths[i] : 0.0f;
        // d is a unit vector, so t is the distance along the segment: below 0 the start is
        // nearest, beyond the length the end.
        const float t = DotProduct(d, q - start);
        Vec3 nearest;
        if (t >= 0.0f && t <= length)
            nearest = start + d * t;
        else if (t > length)
            nearest = section.m_pPoints[section.m_iPointCount > 1 ? i + 1 : i];
        else
            nearest = start;
        const Vec3 n = nearest - q;
        const float squared = Signed(n.LengthSq(), n, d);
        // The walk stops at the first segment that is no nearer than the one before. With squared
        // distances 9, 4 and 6 it returns 4 and does not look further, so on a section that bends
        // back a later stretch is not considered.
        if (i > 0 && std::fabs(squared) >= std::fabs(best))
            break;
        best = squared;
        bestIndex = i;
        // Height of the road above the query point; negative when the point is above the road.
        bestHeight = n.y;
    }
    if (pointIndex)
        *pointIndex = bestIndex;
    if (heightOffset)
        *heightOffset = bestHeight;
    return best;
}

// Returns a section number, or -1 with the outputs untouched when there are no sections. The
// distance is the plain one, without the side's sign.
int32_t TAIPath::NearestSection(const Vec3& point, float* distance, int32_t* pointIndex, float* heightOffset) const
{
    int32_t best = -1;
    float bestSq = 0.0f;
    int32_t bestPoint = 0;
    float bestHeight = 0.0f;
    for (int32_t s = 0; s < m_iSectionCount; ++s)
    {
        int32_t index = 0;
        float height = 0.0f;
        const float sq = std::fabs(NearestOnSection(s, point, &index, &height));
        if (best < 0 || sq < bestSq)
        {
            best = s;
            bestSq = sq;
            bestPoint = index;
            bestHeight = height;
        }
        // Below 7.3 squared, about 2.7 units, the search ends. Where sections meet or run side by
        // side, the lower-numbered one can therefore win over a nearer one.
        if (sq < NEAR_ENOUGH_SQ)
            break;
    }
    if (best >= 0)
    {
        if (distance)
            *distance = std::sqrt(bestSq);
        if (pointIndex)
            *pointIndex = bestPoint;
        if (heightOffset)
            *heightOffset = bestHeight;
    }
    return best;
}

// Works like NearestSection over the race line alone, but returns the position in the race line;
// GetRaceLineSection turns that into a section number.
int32_t TAIPath::NearestRaceLineIndex(const Vec3& point, float* distance, int32_t* pointIndex, float* heightOffset) const
{
    int32_t best = -1;
    float bestSq = 0.0f;
    int32_t bestPoint = 0;
    float bestHeight = 0.0f;
    for (int32_t r = 0; r < m_iRaceLineLength; ++r)
    {
        int32_t index = 0;
        float height = 0.0f;
        const float sq = std::fabs(NearestOnSection(m_pRaceLine[r], point, &index, &height));
        if (best < 0 || sq < bestSq)
        {
            best = r;
            bestSq = sq;
            bestPoint = index;
            bestHeight = height;
        }
        if (sq < NEAR_ENOUGH_SQ)
            break;
    }
    if (best >= 0)
    {
        if (distance)
            *distance = std::sqrt(bestSq);
        if (pointIndex)
            *pointIndex = bestPoint;
        if (heightOffset)
            *heightOffset = bestHeight;
    }
    return best;
}

int32_t TAIPath::NearestRoutePoint(const int32_t* route, int32_t length, const Vec3& point, int32_t* routeIndex,
                                   int32_t* pointIndex, float* lateral, float* distanceToEnd, float* heightOffset) const
{
    // routeIndex is both input and output: the search starts there and looks only forwards, so
    // passing back the last result never moves a driver back along the route. A null index
    // searches from the beginning.
    const int32_t from = routeIndex ? *routeIndex : 0;
    if (!route || from < 0)
        return -1;
    int32_t best = -1;
    int32_t bestRoute = -1;
    float bestSigned = 0.0f;
    int32_t bestPoint = 0;
    float bestHeight = 0.0f;
    for (int32_t r = from; r < length; ++r)
    {
        const int32_t s = route[r];
        // Entries that are not sections of this path are passed over, not treated as the route's
        // end.
        if (s < 0 || s >= m_iSectionCount)
            continue;
        int32_t index = 0;
        float height = 0.0f;
        const float signedSq = NearestOnSection(s, point, &index, &height);
        const float sq = std::fabs(signedSq);
        if (best < 0 || sq < std::fabs(bestSigned))
        {
            best = s;
            bestRoute = r;
            bestSigned = signedSq;
            bestPoint = index;
            bestHeight = height;
        }
        if (sq < NEAR_ENOUGH_SQ)
            break;
    }
    // Nothing usable was left from the starting index on; the outputs, routeIndex included, keep
    // their values.
    if (best < 0)
        return -1;
    if (routeIndex)
        *routeIndex = bestRoute;
    if (pointIndex)
        *pointIndex = bestPoint;
    if (lateral)
    {
        const float d = std::sqrt(std::fabs(bestSigned));
        *lateral = IsMarked(bestSigned) ? -d : d;
    }
    if (heightOffset)
        *heightOffset = bestHeight;
    // The straight line from the point to the section's last point, not the length still to drive
    // along it.
    if (distanceToEnd)
    {
        const TAIPathSection& section = m_pSections[best];
        *distanceToEnd = (section.m_pPoints[section.m_iPointCount - 1] - point).Length();
    }
    return best;
}

// The same signed measure as NearestOnSection for one free segment, with the root taken. If start
// and end coincide, it is the distance to start and never negative.
void TAIPath::SignedDistanceToSegment(const Vec3& start, const Vec3& end, const Vec3& point, float* distance)
{
    const Vec3 v = end - start;
    const float length = v.Length();
    const Vec3 d = length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
    const float t = DotProduct(d, point - start);
    const Vec3 nearest = t <= 0.0f ? start : (t >= length ? end : start + d * t);
    const Vec3 n = nearest - point;
    const float squared = Signed(n.LengthSq(), n, d);
    const float root = std::sqrt(std::fabs(squared));
    *distance = IsMarked(squared) ? -root : root;
}

int32_t TAIPath::NearestIntersection(const Vec3& point) const
{
    int32_t best = -1;
    float bestSq = 0.0f;
    for (int32_t i = 0; i < m_iIntersectionCount; ++i)
    {
        const float sq = (m_pIntersections[i].m_Position - point).LengthSq();
        if (best < 0 || sq < bestSq)
        {
            best = i;
            bestSq = sq;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------------
// Race line and sections

int32_t TAIPath::GetRaceLineSection(int32_t i) const
{
    if (m_iRaceLineLength <= 0)
        return -1;
    // Wraps in both directions, so callers can count laps through or step back. With 5 sections, 7
    // gives 2; -1 leaves a remainder of -1, which becomes 4.
    const int32_t k = i % m_iRaceLineLength;
    return m_pRaceLine[k < 0 ? k + m_iRaceLineLength : k];
}

bool TAIPath::IsOnRaceLine(int32_t section) const
{
    for (int32_t r = 0; r < m_iRaceLineLength; ++r)
        if (m_pRaceLine[r] == section)
            return true;
    return false;
}

// Shifts by half the count, so it works both ways: of 10 sections, 3 gives 8 and 8 gives 3. The
// result is a twin only in a network built for both directions.
int32_t TAIPath::GetTwin(int32_t section) const
{
    if (m_iSectionCount <= 0)
        return -1;
    return (section + m_iSectionCount / 2) % m_iSectionCount;
}

const Vec3& TAIPath::GetSectionPoint(int32_t section, int32_t point) const
{
    return m_pSections[section].m_pPoints[point];
}

int32_t TAIPath::GetSectionPointCount(int32_t section) const
{
    return m_pSections[section].m_iPointCount;
}

Vec3 TAIPath::GetVecNormalised(int32_t section, int32_t segment) const
{
    // The last valid index is the closing segment, from the last point back to the first. The
    // section number itself is not checked.
    if (segment < 0 || segment > m_pSections[section].m_iPointCount - 1)
        Fail(__LINE__, "AI path GetVecNormalised failed segment index\n");
    return m_pSections[section].m_pDirections[segment];
}

// ---------------------------------------------------------------------------------------------------
// Successors

int32_t TAIPath::RandomNextSection(int32_t section) const
{
    // A dead end is an ordinary answer here, -1, whereas GetNextSection treats it as an error;
    // callers that may reach the end of the network need this one.
    const TAIPathGraph& graph = m_pGraph[section];
    if (graph.m_iSuccessorCount <= 0)
        return -1;
    return graph.m_pSuccessors[rnd_Rand() % graph.m_iSuccessorCount];
}

int32_t TAIPath::GetNextSection(int32_t section) const
{
    const TAIPathGraph& graph = m_pGraph[section];
    if (graph.m_iSuccessorCount <= 0)
        Fail(__LINE__, "AI path GetNextSection failed with dead end\n");
    return graph.m_pSuccessors[rnd_Rand() % graph.m_iSuccessorCount];
}

bool TAIPath::IsSuccessor(int32_t candidate, int32_t section) const
{
    const TAIPathGraph& graph = m_pGraph[section];
    for (int32_t k = 0; k < graph.m_iSuccessorCount; ++k)
        if (graph.m_pSuccessors[k] == candidate)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Intersections: fields 0 period, 1 timer, 2 last phase index, 3 current phase

bool TAIPath::SectionMayGo(int32_t section) const
{
    // A section without a sub-intersection is always free to go. Otherwise the sub-intersection's
    // field 0 names the phase in which it may go, compared with the phase now showing at its
    // intersection.
    const THierarchyNode* sub = m_pGraph[section].m_pSubIntersection;
    if (!sub)
        return true;
    if (sub->m_uKind != HNODE_TRANSFORM || sub->m_uSubtype != AI_DATA_SUB_INTERSECTION)
        Fail(__LINE__, "AI path failed sub intersection\n");
    const THierarchyNode* parent = sub->m_pParent;
    if (!parent)
        Fail(__LINE__, "AI path failed parent intersection\n");
    if (parent->m_uKind != HNODE_TRANSFORM || parent->m_uSubtype != AI_DATA_INTERSECTION)
        Fail(__LINE__, "AI path failed intersection\n");
    return sub->GetFieldInt(0) == parent->GetFieldInt(3);
}

bool TAIPath::pedsCanCross(int32_t intersection) const
{
    if (intersection < 0 || intersection >= m_iIntersectionCount)
        Fail(__LINE__, "AI path pedsCanCross failed nIntersections\n");
    const THierarchyNode* node = m_pIntersections[intersection].m_pNode;
    // Crossing is allowed in phase 0 while more than 7 is left on the timer, so that nobody starts
    // too late. With a period of 10 the phase begins at 25 and allows the first 18; with a period
    // of 2 it begins at 5 and never allows any.
    return node->GetFieldInt(3) == 0 && node->GetFieldFloat(1) > 7.0f;
}

// Counts each intersection's timer down and moves to the next phase once it falls below 0. The
// overshoot is dropped and one call advances at most one phase, however large dt is.
void TAIPath::UpdateIntersections(float dt)
{
    for (int32_t i = 0; i < m_iIntersectionCount; ++i)
    {
        THierarchyNode* node = m_pIntersections[i].m_pNode;
        const float period = node->GetFieldFloat(0);
        const float timer = node->GetFieldFloat(1) - dt;
        node->SetFieldFloat(1, timer);
        if (timer >= 0.0f)
            continue;
        int32_t phase = node->GetFieldInt(3) + 1;
        // Field 2 is the last valid phase, not their number: with 3 in it the phases run 0, 1, 2,
        // 3 and then 0 again.
        if (phase > node->GetFieldInt(2))
        {
            // Phase 0 is the pedestrians' and lasts longer.
            phase = 0;
            node->SetFieldFloat(1, 2.5f * period);
        }
        else
        {
            node->SetFieldFloat(1, period);
        }
        node->SetFieldInt(3, phase);
    }
}

// ---------------------------------------------------------------------------------------------------
// Obstacles

void TAIPath::InsertObstacle(TRigidBody* body, TAIObstacleLinks* links)
{
    // Enters the body on each section it touches and records the entries in links. New entries are
    // added to those already there, so a body that has moved has to go through RemoveObstacle
    // first, or its sections list it twice.
    if (!m_pTree || !body || !links || !body->m_pShape)
        return;
    // The shape lies in the body's model frame, not about its centre of mass.
    Mat34 pose;
    body->m_modelPose.GetMatrix(&pose);
    AABox box;
    body->m_pShape->m_localBox.GetTransformed(&box, pose);
    InsertInto(m_pTree, body, box, links);
}

// Descends only where the boxes overlap, then tests the shape itself against the section's
// segments, since a box around a bent section covers much ground beside the road.
void TAIPath::InsertInto(TAIObstacleTreeNode* node, TRigidBody* body, const AABox& box, TAIObstacleLinks* links)
{
    if (!node || !node->m_Box.Overlaps(box))
        return;
    if (node->m_iSection < 0)
    {
        InsertInto(node->m_pChildren[0], body, box, links);
        InsertInto(node->m_pChildren[1], body, box, links);
        return;
    }
    const int32_t s = node->m_iSection;
    const TAIPathSection& section = m_pSections[s];
    bool hit = false;
    for (int32_t i = 0; i + 1 < section.m_iPointCount && !hit; ++i)
        hit = body->m_pShape->FindNearestSegmentHit(section.m_pPoints[i], section.m_pPoints[i + 1], body->m_modelPose).m_kind !=
              COL_HIT_NONE;
    // With the pool used up the body is silently left out of this section; sections entered before
    // keep it.
    if (!hit || !m_pFreeNodes)
        return;
    TAIObstacleNode* ring = m_pFreeNodes;
    m_pFreeNodes = ring->m_pNext;
    // A node without a link could not be found again for removal, so it goes straight back to the
    // pool.
    if (!m_pFreeLinks)
    {
        ring->m_pNext = m_pFreeNodes;
        m_pFreeNodes = ring;
        return;
    }
    TAIObstacleLink* link = m_pFreeLinks;
    m_pFreeLinks = link->m_pNext;

    TAIPathGraph& graph = m_pGraph[s];
    ring->m_pBody = body;
    // The obstacles form a circular doubly linked ring. A new one goes in just before the head,
    // which is the tail, so the ring keeps the order of insertion.
    if (!graph.m_pObstacles)
    {
        ring->m_pNext = ring;
        ring->m_pPrev = ring;
        graph.m_pObstacles = ring;
    }
    else
    {
        TAIObstacleNode* head = graph.m_pObstacles;
        ring->m_pNext = head;
        ring->m_pPrev = head->m_pPrev;
        head->m_pPrev->m_pNext = ring;
        head->m_pPrev = ring;
    }
    ++graph.m_iObstacleCount;

    // The link remembers node and section, so removal can unhook the entry without searching the
    // ring or the tree.
    link->m_pNode = ring;
    link->m_iSection = s;
    link->m_pNext = links->m_pFirst;
    links->m_pFirst = link;
    ++links->m_iCount;
}

// Works from the links alone, without the body. They must come from this path, whose section
// numbers and pools they refer to. Afterwards the list is empty, and a second call does nothing.
void TAIPath::RemoveObstacle(TRigidBody*, TAIObstacleLinks* links)
{
    if (!links)
        return;
    while (TAIObstacleLink* link = links->m_pFirst)
    {
        links->m_pFirst = link->m_pNext;
        TAIObstacleNode* ring = link->m_pNode;
        TAIPathGraph& graph = m_pGraph[link->m_iSection];
        // A node that points to itself is the last in its ring, and the section becomes empty.
        if (ring->m_pNext == ring)
        {
            graph.m_pObstacles = nullptr;
        }
        else
        {
            ring->m_pPrev->m_pNext = ring->m_pNext;
            ring->m_pNext->m_pPrev = ring->m_pPrev;
            // When the head itself leaves, the next node takes over, which keeps the order of the
            // rest.
            if (graph.m_pObstacles == ring)
                graph.m_pObstacles = ring->m_pNext;
        }
        --graph.m_iObstacleCount;
        ring->m_pBody = nullptr;
        ring->m_pPrev = nullptr;
        ring->m_pNext = m_pFreeNodes;
        m_pFreeNodes = ring;
        link->m_pNode = nullptr;
        link->m_iSection = -1;
        link->m_pNext = m_pFreeLinks;
        m_pFreeLinks = link;
    }
    links->m_iCount = 0;
}

// ---------------------------------------------------------------------------------------------------
// Drawing

void TAIPath::DebugDraw()
{
    for (int32_t s = 0; s < m_iSectionCount; ++s)
    {
        const TAIPathSection& section = m_pSections[s];
        const uint32_t colour = s == 0 ? ARROW_RED : (m_pGraph[s].m_bRaceLine ? ARROW_GREEN : ARROW_WHITE);
        for (int32_t i = 0; i + 1 < section.m_iPointCount; ++i)
            dbg_AddArrow(section.m_pPoints[i], section.m_pSegments[i], colour, true);
        const TAIObstacleNode* head = m_pGraph[s].m_pObstacles;
        if (!head)
            continue;
        const TAIObstacleNode* n = head;
        // The ring has no null end, so the loop runs until it is back at the head; an empty
        // section was skipped above.
        do
        {
            // The ring holds plain pointers to the bodies, so a body has to be taken out with
            // RemoveObstacle before it is destroyed.
            dbg_AddArrow(n->m_pBody->m_pose.pos, Vec3{0.0f, 4.0f, 0.0f}, ARROW_RED, true);
            n = n->m_pNext;
        } while (n != head);
    }
}
