/*
 * Walks pedestrians over a directed graph of nodes and weighted links. A node gives an arriving
 * pedestrian a target at the far end of one of its links; StepPed, called on the node it set out
 * from, lets it go at a crossing or hands it to the next node. The pedestrian carries its own
 * place in the graph, as m_pNavNode and the index m_iNavLink into that node's links. The network
 * owns the nodes and keeps a box tree over their links, which PlacePed and NearestPoint search.
 * BuildTree has to run again after nodes or links change, since the tree holds boxes computed from
 * the old positions.
 */
#include "ai/PedNav.h"

#include <cmath>
#include <cstring>

#include "ai/Pedestrian.h"
#include "ai/TAIPath.h"
#include "library/foundation/Random.h"
#include "library/math/Geometry.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

namespace
{
// Crossings wait on this path's intersections; null when the level has none.
TAIPath* s_pNavPath = nullptr;

// Untextured, vertex-coloured, two-sided, depth-tested and written.
constexpr uint32_t NAV_DEBUG_STATE = RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE;
constexpr uint32_t NAV_DEBUG_COLOUR = 0xFFFF0000u;

// Invisible waiters are spread this far apart, a heading's length per try.
constexpr float OCCUPANT_SPACING_SQ = 4.0f;
constexpr int32_t OCCUPANT_MAX_MOVES = 100;

float Rand01()
{
    // For draws of 0 to 32767 the result lies in 0 to just under 1, so DistributePeds picks a spot
    // short of the total length, rounding aside.
    return float(rnd_Rand()) / 32768.0f;
}

// The unit direction from a to b, (1, 0, 0) when they coincide; only x and z are used by the callers.
Vec3 LinkDirection(const Vec3& a, const Vec3& b)
{
    Vec3 d = b - a;
    const float l2 = d.LengthSq();
    if (l2 > 0.0f)
        return d * (1.0f / std::sqrt(l2));
    return Vec3{1.0f, 0.0f, 0.0f};
}

// A link must wait while its crossing's lights hold pedestrians back.
bool LinkMustWait(const PedNavLink& link)
{
    // The range tests come first, so pedsCanCross is asked only about an intersection the path
    // has. A link over no road, a missing path or an index past the path's count means no waiting.
    return link.m_iRoadIntersection >= 0 && s_pNavPath &&
           link.m_iRoadIntersection < s_pNavPath->GetIntersectionCount() &&
           !s_pNavPath->pedsCanCross(link.m_iRoadIntersection);
}
}  // namespace

TAIPath* ped_GetNavAIPath()
{
    return s_pNavPath;
}

// ---------------------------------------------------------------------------------------------------
// PedNavNode

PedNavNode::PedNavNode() = default;

PedNavNode::~PedNavNode() = default;

void PedNavNode::CopyFrom(const PedNavNode& node)
{
    // Slots past the count keep their old content, which the loops do not reach. The copied links
    // point at the same target nodes as the source's, so nothing is cloned behind them.
    m_iLinkCount = node.m_iLinkCount;
    m_iLinkCapacity = node.m_iLinkCapacity;
    for (int32_t i = 0; i < node.m_iLinkCount; ++i)
        m_Links[i] = node.m_Links[i];
    m_iKind = node.m_iKind;
}

PedNavNode* PedNavNode::AddLink(PedNavNode* target, int32_t roadIntersection)
{
    if (m_iLinkCount >= m_iLinkCapacity || !target)
        return nullptr;
    // One link per target keeps the search by target in StartWalk and TurnBack unambiguous.
    for (int32_t i = 0; i < m_iLinkCount; ++i)
        if (m_Links[i].m_pTarget == target)
            return nullptr;
    m_Links[m_iLinkCount++] = PedNavLink{target, 1.0f, roadIntersection};
    return target;
}

PedNavNode* PedNavNode::GetLinkTarget(int32_t index) const
{
    if (index < 0 || index >= m_iLinkCount)
        return nullptr;
    return m_Links[index].m_pTarget;
}

bool PedNavNode::ChooseNext(Pedestrian* ped, PedNavNode* previous)
{
    return ChooseNextFrom(ped, previous, 0);
}

bool PedNavNode::ChooseNextFrom(Pedestrian* ped, PedNavNode* previous, int32_t hops)
{
    // Pass-through nodes that only lead to each other would send the choice round for ever.
    if (m_iLinkCount <= 0 || hops > PED_NAV_MAX_NODES)
        return false;
    ped->RecordPose(false);
    // In a chain of pass-through nodes each hop overwrites this and m_iNavLink, so the pedestrian
    // ends up belonging to the last node that made a choice.
    ped->m_pNavNode = this;
    // An inactive pedestrian is brought in at the node itself; an active one keeps its x and z and
    // only takes over the node's height.
    if (!ped->m_bActive)
    {
        ped->SetActive(true);
        ped->WalkTo(m_Position);
    }
    else
        ped->m_ModelFrame.pos.y = m_Position.y;
    ped->SetState(PED_STATE_WALK, false);

    // The way back keeps only a token chance at link 0 and none elsewhere, so it is taken only when
    // nothing else is possible.
    float c[PED_NAV_MAX_LINKS];
    // c holds running sums of the weights, so each link owns the stretch between its predecessor's
    // sum and its own. Three links of weight 1 give 1, 1, 2 when link 1 leads back: no x falls to
    // link 1, and links 0 and 2 share the draws evenly. When link 0 leads back they give 0.001,
    // 1.001, 2.001, which leaves it about one draw in 2000.
    for (int32_t i = 0; i < m_iLinkCount; ++i)
    {
        const bool back = m_Links[i].m_pTarget == previous;
        if (i == 0)
            c[0] = back ? 0.001f : m_Links[0].m_fWeight;
        else
            c[i] = back ? c[i - 1] : c[i - 1] + m_Links[i].m_fWeight;
    }
    const int32_t last = m_iLinkCount - 1;
    const float x = float(rnd_Rand()) * c[last] / 32768.0f;
    // Strictly below: a link of no weight is never drawn while another has some, and when none has
    // any the last link is the one taken.
    int32_t chosen = last;
    for (int32_t i = 0; i < m_iLinkCount; ++i)
        if (x < c[i])
        {
            chosen = i;
            break;
        }
    ped->m_iNavLink = chosen;
    const PedNavLink& link = m_Links[chosen];
    PedNavNode* target = link.m_pTarget;
    // This node is passed on as the previous one, so the pass-through node in turn treats the link
    // to here as the way back.
    if (target->m_iKind == PED_NODE_PASS_THROUGH)
        return target->ChooseNextFrom(ped, this, hops + 1);

    Vec3 p = target->m_Position;
    const Vec3 d = LinkDirection(m_Position, p);
    // (-d.z, d.x) is the link's direction turned a quarter in the ground plane, so the target
    // shifts to one side and walkers in opposite directions get opposite sides. With direction (1,
    // 0, 0) and width 2, x stays and z grows by 0 to 0.5. The two draws are separate, so on a
    // diagonal link the shift is not exactly square to it.
    p.x -= float(rnd_Rand()) / 32767.0f * d.z * m_fWidth * 0.25f;
    p.z += float(rnd_Rand()) / 32767.0f * d.x * m_fWidth * 0.25f;

    const bool wait = LinkMustWait(link);
    if (wait)
    {
        ped->SetState(PED_STATE_WAIT_ROAD, false);
        // Runs before SetHeading: an invisible waiter is backed up along the heading it arrived
        // with, and the new heading is then taken from where it ended up. The result can be
        // ignored because the wait hangs on the pedestrian's state, not on the list.
        AddOccupant(ped, chosen);
    }
    ped->SetTarget(p);
    // A waiter knows where it goes but does not go there yet: following its target would carry it
    // over the road against the lights.
    ped->m_bFollowTarget = !wait;
    ped->SetHeading(p - ped->GetPosition());
    return true;
}

// Sets node, link, target and heading but leaves state and activity to the caller. When next is
// not among the links it returns false before touching the pedestrian. The sideways shift reaches
// half the width here, twice that of ChooseNextFrom.
bool PedNavNode::StartWalk(Pedestrian* ped, PedNavNode* next)
{
    if (m_iLinkCount <= 0)
        return false;
    int32_t index = -1;
    for (int32_t i = 0; i < m_iLinkCount; ++i)
        if (m_Links[i].m_pTarget == next)
        {
            index = i;
            break;
        }
    if (index < 0)
        return false;
    ped->m_pNavNode = this;
    ped->m_iNavLink = index;
    Vec3 p = next->m_Position;
    const Vec3 d = LinkDirection(m_Position, p);
    p.x -= Rand01() * d.z * m_fWidth * 0.5f;
    p.z += Rand01() * d.x * m_fWidth * 0.5f;
    ped->SetTarget(p);
    ped->m_bFollowTarget = true;
    ped->SetHeading(p - ped->GetPosition());
    return true;
}

void PedNavNode::StepPed(Pedestrian* ped, float /*dt*/)
{
    // The index may no longer fit this node, for instance after CopyFrom brought in fewer links.
    if (ped->m_iNavLink < 0 || ped->m_iNavLink >= m_iLinkCount)
        return;
    const PedNavLink& link = m_Links[ped->m_iNavLink];
    if (ped->m_iState == PED_STATE_WAIT_ROAD && !LinkMustWait(link))
    {
        // The whole crowd at the kerb goes over together.
        ClearOccupants();
        // Only this pedestrian changes state; each other waiter starts walking in its own StepPed,
        // once its own link is free.
        ped->SetState(PED_STATE_WALK, false);
        ped->m_bFollowTarget = true;
    }
    // A pedestrian let go just above is tested here in the same step.
    if (ped->m_bFollowTarget && ped->AtTarget())
    {
        PedNavNode* target = link.m_pTarget;
        if (target->m_iKind == PED_NODE_END)
            ped->SetActive(false);
        else if (!target->ChooseNext(ped, this))
            ped->SetState(PED_STATE_STAND, false);
    }
}

// Turning back means setting out from the far node towards the near one, so afterwards m_pNavNode
// is the far node although the pedestrian has not reached it.
int32_t PedNavNode::TurnBack(Pedestrian* ped)
{
    PedNavNode* from = ped->m_pNavNode;
    if (!from)
        return 0;
    PedNavNode* target = from->GetLinkTarget(ped->m_iNavLink);
    if (!target || target->m_iLinkCount <= 0)
        return 0;
    for (int32_t i = 0; i < target->m_iLinkCount; ++i)
        if (target->m_Links[i].m_pTarget == from)
            return target->StartWalk(ped, from) ? 1 : 0;
    return target->m_iLinkCount;
}

bool PedNavNode::AddOccupant(Pedestrian* ped, int32_t link)
{
    if (m_iOccupantCount >= m_iOccupantCapacity)
        return false;
    // A visible pedestrian is listed where it stands, however close the others are, since a jump
    // would be seen.
    if (!ped->m_bVisible)
    {
        // Nobody sees it: step it back along its heading until it stands clear of every waiter.
        const Vec3 start = ped->m_ModelFrame.pos;
        int32_t moves = 0;
        for (;;)
        {
            bool crowded = false;
            // Every move is checked against the whole list again, because stepping clear of one
            // waiter can bring it up against another. The limit is squared: 4.0 keeps them 2 units
            // apart.
            for (int32_t i = 0; i < m_iOccupantCount && !crowded; ++i)
                crowded = (m_pOccupants[i]->GetPosition() - ped->m_ModelFrame.pos).LengthSq() < OCCUPANT_SPACING_SQ;
            if (!crowded)
                break;
            if (++moves > OCCUPANT_MAX_MOVES)
            {
                // Put back where it was, still waiting, but unlisted.
                ped->m_ModelFrame.pos = start;
                return false;
            }
            ped->m_ModelFrame.pos -= ped->m_Heading;
        }
    }
    m_pOccupants[m_iOccupantCount] = ped;
    m_OccupantLinks[m_iOccupantCount] = link;
    ++m_iOccupantCount;
    return true;
}

void PedNavNode::DebugDraw() const
{
    TRender* render = g_pRender;
    if (!render || m_iLinkCount <= 0)
        return;
    render->SetTexture(nullptr);
    render->SetState(NAV_DEBUG_STATE);
    render->SetVertexFormat(VFMT_COUNTED | VFMT_COLOUR);
    const Vec3 up{0.0f, 1.0f, 0.0f};
    for (int32_t i = 0; i < m_iLinkCount; ++i)
    {
        const PedNavNode* target = m_Links[i].m_pTarget;
        const Vec3 d = target->m_Position - m_Position;
        Vec3 s{d.z, 0.0f, -d.x};
        const float l2 = s.LengthSq();
        // A vertical link, or one between coinciding nodes, has no sideways direction to scale and
        // is not drawn.
        if (l2 <= 0.0f)
            continue;
        s.Scale(1.0f / std::sqrt(l2));
        // The corners run round the strip, two at this node and two at the target in the opposite
        // order, so the quad does not cross itself. It tapers when the two widths differ and
        // floats one unit above the nodes.
        const Vec3 corners[4] = {m_Position + s * m_fWidth + up, m_Position - s * m_fWidth + up,
                                 target->m_Position - s * target->m_fWidth + up,
                                 target->m_Position + s * target->m_fWidth + up};
        // One word for the vertex count, then x, y, z and colour for each corner: 17 words.
        uint32_t data[1 + 4 * 4];
        uint32_t* out = data;
        *out++ = 4;
        for (const Vec3& c : corners)
        {
            rnd_PutFloat(out, c.x);
            rnd_PutFloat(out, c.y);
            rnd_PutFloat(out, c.z);
            *out++ = NAV_DEBUG_COLOUR;
        }
        render->DrawPolygons(data, 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// PedNavTree

PedNavTree::PedNavTree(PedNavLinkItem* items, int32_t count)
{
    // The leaves take the first count slots and the inner nodes follow. A count of at least one is
    // needed, as BuildNode reads leaves[0] at once; BuildTree makes no tree when there are no
    // links.
    m_iNodeCapacity = 2 * count;
    m_pNodes = new Node[size_t(m_iNodeCapacity)];
    Node** leaves = new Node*[size_t(count)];
    for (int32_t i = 0; i < count; ++i)
    {
        Node* leaf = NewNode();
        const Vec3 a = items[i].m_pNode->m_Position;
        const Vec3 b = items[i].m_pNode->m_Links[items[i].m_iLink].m_pTarget->m_Position;
        // The box spans the bare segment without the walkway's width: a link from (0, 0, 0) to
        // (10, 0, 4) gets centre (5, 0, 2) and half size (5, 0, 2).
        leaf->m_Box.centre = (a + b) * 0.5f;
        leaf->m_Box.half = Vec3{std::fabs(b.x - a.x) * 0.5f, std::fabs(b.y - a.y) * 0.5f, std::fabs(b.z - a.z) * 0.5f};
        leaf->m_pItem = &items[i];
        leaves[i] = leaf;
    }
    m_pRoot = BuildNode(leaves, count);
    delete[] leaves;
}

PedNavTree::~PedNavTree()
{
    delete[] m_pNodes;
}

PedNavTree::Node* PedNavTree::NewNode()
{
    // 2n - 1 nodes at most for n leaves: the array cannot run out.
    return &m_pNodes[m_iNodeCount++];
}

PedNavTree::Node* PedNavTree::BuildNode(Node** leaves, int32_t count)
{
    if (count == 1)
        return leaves[0];
    Node* node = NewNode();
    node->m_Box = leaves[0]->m_Box;
    for (int32_t i = 1; i < count; ++i)
        node->m_Box.GetUnion(&node->m_Box, leaves[i]->m_Box);
    const int axis = node->m_Box.LongestAxis();
    const float split = node->m_Box.centre.Get(axis);
    // Leaves at or beyond the split first, the others after.
    int32_t high = 0;
    // Leaf centres 1, 9, 4, 8 with a split at 5 become 9, 8, 4, 1 with high at 2. The order inside
    // each part does not matter.
    for (int32_t i = 0; i < count; ++i)
        if (leaves[i]->m_Box.centre.Get(axis) >= split)
        {
            Node* t = leaves[high];
            leaves[high] = leaves[i];
            leaves[i] = t;
            ++high;
        }
    // With all the centres on one side, as for links sharing a midpoint, one half would be empty
    // and the recursion would not end. Count is at least 2 here, so halving leaves both parts a
    // leaf.
    if (high == 0 || high == count)
        high = count / 2;
    node->m_pLeft = BuildNode(leaves, high);
    node->m_pRight = BuildNode(leaves + high, count - high);
    return node;
}

// ---------------------------------------------------------------------------------------------------
// PedNavNetwork

PedNavNetwork::~PedNavNetwork()
{
    // The level's path goes with the level.
    s_pNavPath = nullptr;
    for (int32_t i = 0; i < m_iNodeCount; ++i)
        delete m_pNodes[i];
    delete[] m_ppSorted;
    delete[] m_pSortedBlock;
    ReleaseTree();
}

void PedNavNetwork::ReserveSorted(int32_t count)
{
    // The arrays only grow, and growing discards their content, so callers reserve first and copy
    // the pedestrians in afterwards.
    if (count <= m_iSortedCapacity)
        return;
    delete[] m_ppSorted;
    delete[] m_pSortedBlock;
    const size_t n = size_t(count);
    m_ppSorted = new Pedestrian*[n];
    m_pSortedBlock = new float[8 * n]();
    float* at = m_pSortedBlock;
    // Cuts the single block into eight arrays of n floats: for n = 100, x starts at 0, y at 100
    // and the z drift at 700. These pointers are therefore not freed themselves, only
    // m_pSortedBlock is.
    for (float** array : {&m_pSortedX, &m_pSortedY, &m_pSortedZ, &m_pSortedRadius, &m_pSortedVisible, &m_pDriftX,
                          &m_pDriftY, &m_pDriftZ})
    {
        *array = at;
        at += n;
    }
    m_iSortedCapacity = count;
}

void PedNavNetwork::ReleaseTree()
{
    // The tree goes before the items its leaves point to. The item count must return to zero
    // because BuildTree appends from it.
    delete m_pTree;
    m_pTree = nullptr;
    delete[] m_pLinkItems;
    m_pLinkItems = nullptr;
    m_iLinkItemCount = 0;
}

void PedNavNetwork::Init(int32_t pedCount, Pedestrian** peds, TAIPath* path)
{
    // Node pointers handed out earlier end here, including any still held in a pedestrian's
    // m_pNavNode.
    for (int32_t i = 0; i < m_iNodeCount; ++i)
        delete m_pNodes[i];
    std::memset(m_pNodes, 0, sizeof m_pNodes);
    m_iNodeCount = 0;
    ReleaseTree();
    s_pNavPath = path;
    m_ppPeds = peds;
    m_iPedCount = peds && pedCount > 0 ? pedCount : 0;
    ReserveSorted(m_iPedCount);
    // Copied in the order given; unlike SetPeds, this does not sort.
    if (m_iPedCount > 0)
        std::memcpy(m_ppSorted, peds, sizeof(Pedestrian*) * size_t(m_iPedCount));
}

void PedNavNetwork::SetPeds(Pedestrian** peds, int32_t count)
{
    // The caller's array is kept by pointer and must stay alive, while the sorted array is a copy
    // that can be reordered without disturbing it.
    m_ppPeds = peds;
    m_iPedCount = peds && count > 0 ? count : 0;
    ReserveSorted(m_iPedCount);
    if (m_iPedCount > 0)
        std::memcpy(m_ppSorted, peds, sizeof(Pedestrian*) * size_t(m_iPedCount));
    SortByX();
}

PedNavNode* PedNavNetwork::AddNode(const Vec3& position, int32_t kind, int32_t spare)
{
    if (m_iNodeCount >= PED_NAV_MAX_NODES)
        return nullptr;
    PedNavNode* node = new PedNavNode;
    node->m_Position = position;
    node->m_iKind = kind;
    node->m_iSpare = spare;
    m_pNodes[m_iNodeCount++] = node;
    return node;
}

PedNavNode* PedNavNetwork::GetNode(int32_t index) const
{
    if (index < 0 || index >= m_iNodeCount)
        return nullptr;
    return m_pNodes[index];
}

int32_t PedNavNetwork::CountLinks() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < m_iNodeCount; ++i)
        n += m_pNodes[i]->m_iLinkCount;
    return n;
}

void PedNavNetwork::BuildTree()
{
    ReleaseTree();
    const int32_t count = CountLinks();
    if (count <= 0)
        return;
    // Sized exactly by CountLinks and not moved afterwards, since the leaves keep pointers into
    // it.
    m_pLinkItems = new PedNavLinkItem[size_t(count)];
    for (int32_t i = 0; i < m_iNodeCount; ++i)
        for (int32_t k = 0; k < m_pNodes[i]->m_iLinkCount; ++k)
            m_pLinkItems[m_iLinkItemCount++] = PedNavLinkItem{m_pNodes[i], k};
    m_pTree = new PedNavTree(m_pLinkItems, m_iLinkItemCount);
}

void PedNavNetwork::QueryNode(const PedNavTree::Node* node)
{
    if (!node->m_Box.Overlaps(m_QueryBox))
        return;
    if (const PedNavLinkItem* item = node->m_pItem)
    {
        const Vec3& a = item->m_pNode->m_Position;
        const Vec3& b = item->m_pNode->m_Links[item->m_iLink].m_pTarget->m_Position;
        Vec3 closest;
        const float d = geom_ClosestPointOnSegment(a, b, m_QueryPoint, &closest);
        // Both sides are squared distances. The strict comparison keeps the first link met on a
        // tie, as can happen between two links running in opposite directions over the same
        // segment.
        if (d < m_fBestDistance)
        {
            m_fBestDistance = d;
            m_BestPoint = closest;
            m_pBestItem = item;
            m_bFound = true;
        }
        return;
    }
    QueryNode(node->m_pLeft);
    QueryNode(node->m_pRight);
}

bool PedNavNetwork::FindNearestLink(const Vec3& position, float radius)
{
    m_QueryPoint = position;
    m_QueryBox = AABox{position, Vec3{radius, radius, radius}};
    // Starting from the squared radius rejects links that touch the query box but lie outside the
    // sphere. With radius 5, a link point 4 off in both x and z is in the box, yet 32 is not below
    // 25. A link at exactly the radius is not found either.
    m_fBestDistance = radius * radius;
    m_pBestItem = nullptr;
    m_bFound = false;
    if (m_pTree && m_pTree->GetRoot())
        QueryNode(m_pTree->GetRoot());
    return m_bFound;
}

bool PedNavNetwork::PlacePed(Pedestrian* ped, float radius)
{
    if (FindNearestLink(ped->GetPosition(), radius))
    {
        PedNavNode* node = m_pBestItem->m_pNode;
        // The pedestrian walks from where it stands straight to the link's far end, without first
        // joining the link at its closest point.
        if (node->StartWalk(ped, node->m_Links[m_pBestItem->m_iLink].m_pTarget))
        {
            ped->SetState(PED_STATE_WALK, false);
            return true;
        }
    }
    ped->SetState(PED_STATE_IDLE, false);
    return false;
}

bool PedNavNetwork::NearestPoint(const Vec3& position, Vec3* point)
{
    if (!FindNearestLink(position, 5.0f))
        return false;
    *point = m_BestPoint;
    return true;
}

void PedNavNetwork::DistributePeds()
{
    float total = 0.0f;
    for (int32_t i = 0; i < m_iNodeCount; ++i)
        for (int32_t k = 0; k < m_pNodes[i]->m_iLinkCount; ++k)
            total += (m_pNodes[i]->m_Links[k].m_pTarget->m_Position - m_pNodes[i]->m_Position).Length();
    // Also ends here when there are no links or all have zero length, so the division by length
    // below has something to work on.
    if (!(total > 0.0f))
        return;
    for (int32_t p = 0; p < m_iPedCount; ++p)
    {
        Pedestrian* ped = m_ppPeds[p];
        if (!ped || ped->m_bActive)
            continue;
        const float b = total * Rand01();
        PedNavNode* from = nullptr;
        PedNavNode* to = nullptr;
        float along = 0.0f;
        float sum = 0.0f;
        bool found = false;
        // Finds the link in which b falls when all are laid end to end. With lengths 10 and 30 and
        // b = 25, the first link ends at 10 and is passed, and the second gives (25 - 10) / 30 =
        // 0.5, its middle. The break leaves only the inner loop; found ends the outer one.
        for (int32_t i = 0; i < m_iNodeCount && !found; ++i)
            for (int32_t k = 0; k < m_pNodes[i]->m_iLinkCount; ++k)
            {
                PedNavNode* q = m_pNodes[i];
                PedNavNode* t = q->m_Links[k].m_pTarget;
                const float length = (t->m_Position - q->m_Position).Length();
                if (length <= 0.0f)
                    continue;
                // Rounding may leave b at the very end: the last link with a length then takes it.
                from = q;
                to = t;
                along = (b - sum) / length;
                if (sum + length > b)
                {
                    found = true;
                    break;
                }
                sum += length;
            }
        if (!from)
            continue;
        if (along > 1.0f)
            along = 1.0f;
        // The frame has to be set before StartWalk, which takes the heading from the pedestrian's
        // position.
        ped->m_ModelFrame = Mat34{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, from->m_Position + (to->m_Position - from->m_Position) * along};
        if (from->StartWalk(ped, to))
            ped->SetState(PED_STATE_WALK, false);
        else
        {
            ped->SetState(PED_STATE_STAND, false);
            ped->m_Heading = Vec3{1.0f, 0.0f, 0.0f};
            ped->m_Facing = Vec3{1.0f, 0.0f, 0.0f};
        }
        ped->SetActive(true);
        ped->m_iBehaviour = PED_BEHAVIOUR_PATH_FOLLOWER;
    }
}

void PedNavNetwork::DebugDraw() const
{
    TRender* render = g_pRender;
    if (!render)
        return;
    // Each pop below depends on its own push having succeeded, so the renderer's stacks stay
    // balanced. The nodes change the render state without restoring it, and the identity matrix is
    // needed because they draw in world coordinates.
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();
    render->SetWorldIdentity();
    for (int32_t i = 0; i < m_iNodeCount; ++i)
        m_pNodes[i]->DebugDraw();
    if (pushedState)
        render->PopState();
    if (pushedMatrices)
        render->PopMatrices();
}
