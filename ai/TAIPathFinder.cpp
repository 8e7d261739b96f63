/*
 * Runs a best-first search over section successor links, where a node's cost g adds up first-point
 * distances and h is the straight line to the goal's first point. FindRoute clears the last
 * search, then repeatedly moves the front open node to the closed set and lets Expand link its
 * successors in order of f. A cheaper way to an already closed section is passed on to its
 * descendants by Propagate. Nodes come from one store shared by all finders and stay valid, along
 * with the goal chain, until the next search, reset or destruction.
 */
#include "ai/TAIPathFinder.h"

#include <algorithm>

#include "ai/AIPathInternal.h"
#include "library/foundation/dbg.h"

TAIFreeList& ai_SearchNodes()
{
    // Built on first use, so asking for the statistics before any search also creates the store.
    static TAIFreeList list(sizeof(TAISearchNode), 128000);
    return list;
}

TAISearchStoreStats ai_SearchStoreStats()
{
    const TAIFreeList& nodes = ai_SearchNodes();
    return TAISearchStoreStats{nodes.GetChunkCount(), nodes.GetChunkBytes()};
}

TAIPathFinder::TAIPathFinder(const char* fileName, int32_t rootNode) : TAIPath(fileName, rootNode, true, 1)
{
    // The base constructor has already loaded the sections, so the count is final here. The two
    // pointer tables start as null, meaning not visited; the section list needs no clearing
    // because only its first m_iClosedCount entries are read.
    m_ppClosed = new TAISearchNode*[size_t(m_iSectionCount)]();
    m_pClosedSections = new int32_t[size_t(m_iSectionCount)];
    m_ppOpenBySection = new TAISearchNode*[size_t(m_iSectionCount)]();
}

TAIPathFinder::~TAIPathFinder()
{
    // Must come before the deletes: the reset finds the closed nodes through these arrays, and the
    // shared store outlives this finder.
    ResetSearch();
    delete[] m_ppClosed;
    delete[] m_pClosedSections;
    delete[] m_ppOpenBySection;
}

float TAIPathFinder::FirstPointDistance(int32_t a, int32_t b) const
{
    return (m_pSections[a].m_pPoints[0] - m_pSections[b].m_pPoints[0]).Length();
}

TAISearchNode* TAIPathFinder::NewNode(int32_t section, float g, float h, TAISearchNode* parent)
{
    // Constructing in place gives a reused slot fresh defaults, so no child count or link survives
    // from an earlier search.
    TAISearchNode* node = new (ai_SearchNodes().Take()) TAISearchNode();
    node->m_iSection = section;
    node->m_g = g;
    node->m_h = h;
    node->m_f = g + h;
    node->m_pParent = parent;
    return node;
}

void TAIPathFinder::ResetSearch()
{
    TAIFreeList& nodes = ai_SearchNodes();
    if (m_pOpen)
    {
        // Starts after the sentinel, whose section of -1 would index outside the table. The
        // successor is read before the node is given back.
        for (TAISearchNode* n = m_pOpen->m_pNext; n;)
        {
            TAISearchNode* next = n->m_pNext;
            m_ppOpenBySection[n->m_iSection] = nullptr;
            nodes.Give(n);
            n = next;
        }
        nodes.Give(m_pOpen);
        m_pOpen = nullptr;
    }
    for (int32_t i = 0; i < m_iClosedCount; ++i)
    {
        TAISearchNode*& closed = m_ppClosed[m_pClosedSections[i]];
        nodes.Give(closed);
        closed = nullptr;
    }
    m_iClosedCount = 0;
    m_pGoal = nullptr;
}

bool TAIPathFinder::FindRoute(int32_t start, int32_t goal, int32_t excluded)
{
    m_iExcluded = excluded;
    ResetSearch();
    if (start < 0 || start >= m_iSectionCount || goal < 0 || goal >= m_iSectionCount)
        return false;

    m_pOpen = NewNode(-1, 0.0f, 0.0f, nullptr);
    m_pOpen->m_pNext = NewNode(start, 0.0f, FirstPointDistance(start, goal), nullptr);
    // The start is not compared with the excluded section, which is tested only when a successor
    // is about to be entered.
    m_ppOpenBySection[start] = m_pOpen->m_pNext;

    for (int32_t taken = 1;; ++taken)
    {
        TAISearchNode* node = m_pOpen->m_pNext;
        if (!node)
            return false;
        m_pOpen->m_pNext = node->m_pNext;
        node->m_pNext = nullptr;
        m_ppOpenBySection[node->m_iSection] = nullptr;
        m_ppClosed[node->m_iSection] = node;
        // Expand makes no second node for a known section, so each one closes at most once and the
        // list cannot outgrow the section count.
        m_pClosedSections[m_iClosedCount++] = node->m_iSection;
        // Tested before the limit, so a goal taken as node 2001 still succeeds. When start equals
        // goal, the route is that single node.
        if (node->m_iSection == goal)
        {
            m_pGoal = node;
            return true;
        }
        Expand(node, goal);
        if (taken == MAX_EXPANSIONS)
            return false;
    }
}

void TAIPathFinder::Expand(TAISearchNode* node, int32_t goal)
{
    const TAIPathGraph& graph = m_pGraph[node->m_iSection];
    for (int32_t k = 0; k < graph.m_iSuccessorCount; ++k)
    {
        const int32_t next = graph.m_pSuccessors[k];
        if (next == m_iExcluded)
            continue;
        // With first points at 0, 30 and 70 along a line, the third section gets g = 30 + 40 = 70.
        const float g = node->m_g + FirstPointDistance(node->m_iSection, next);

        TAISearchNode* open = m_ppOpenBySection[next];
        TAISearchNode* known = open ? open : m_ppClosed[next];
        if (known)
        {
            // The load refuses sections with more successors than a node links, so this holds.
            if (node->m_iChildCount < AI_PATH_MAX_SUCCESSORS)
                node->m_pChildren[node->m_iChildCount++] = known;
            if (g < known->m_g)
            {
                known->m_pParent = node;
                known->m_g = g;
                known->m_f = g + known->m_h;
                // An open node has not been expanded and has no children yet, so only a closed one
                // has a gain to hand down.
                if (!open)
                    Propagate(known);
            }
            continue;
        }

        TAISearchNode* fresh = NewNode(next, g, FirstPointDistance(next, goal), node);
        TAISearchNode* before = m_pOpen;
        // Stops at the first f that is not smaller, so a newcomer goes ahead of its equals: 5
        // entering 3, 5, 8 lands right after the 3.
        while (before->m_pNext && before->m_pNext->m_f < fresh->m_f)
            before = before->m_pNext;
        fresh->m_pNext = before->m_pNext;
        before->m_pNext = fresh;
        m_ppOpenBySection[next] = fresh;
        if (node->m_iChildCount < AI_PATH_MAX_SUCCESSORS)
            node->m_pChildren[node->m_iChildCount++] = fresh;
    }
}

void TAIPathFinder::Propagate(TAISearchNode* from)
{
    int32_t depth = 0;
    bool clipped = false;
    m_pStack[depth++] = from;
    while (depth > 0)
    {
        TAISearchNode* parent = m_pStack[--depth];
        for (int32_t c = 0; c < parent->m_iChildCount; ++c)
        {
            TAISearchNode* child = parent->m_pChildren[c];
            // Also what ends the walk on a loop of children: g grows with each link, so a node
            // reached again from its own descendants is already cheaper and is skipped.
            if (child->m_g <= parent->m_g + 1.0f)
                continue;
            child->m_g = parent->m_g + 1.0f;
            child->m_f = child->m_g + child->m_h;
            child->m_pParent = parent;
            // A full stack leaves the rest of this spread undone rather than writing past it: the
            // nodes keep costs that are too high, which only makes the route a little longer.
            if (depth < PROPAGATION_STACK)
                m_pStack[depth++] = child;
            else
                clipped = true;
        }
    }
    if (clipped)
        dbg_Printf("AI route search: an improvement reached more than %d nodes and was cut short\n", PROPAGATION_STACK);
}
