#pragma once
// The opponents' route search over their path network (built with both directions of every road):
// best first, guided by the straight-line distance to the goal, over the sections' successor links,
// with one section the search never enters.
#include <cstddef>
#include <cstdint>

#include "ai/TAIPath.h"

struct TAISearchNode
{
    float m_f = 0.0f;  // g + h
    float m_h = 0.0f;  // first point to the goal section's first point
    float m_g = 0.0f;  // best known chain from the start
    int32_t m_iSection = -1;
    TAISearchNode* m_pParent = nullptr;
    TAISearchNode* m_pChildren[AI_PATH_MAX_SUCCESSORS] = {};
    int32_t m_iChildCount = 0;
    TAISearchNode* m_pNext = nullptr;  // in the open list
};

class TAIPathFinder : public TAIPath
{
public:
    // Nodes a search takes from the open list before it gives up.
    static constexpr int32_t MAX_EXPANSIONS = 2001;
    static constexpr int32_t PROPAGATION_STACK = 512;

    TAIPathFinder(const char* fileName, int32_t rootNode);
    ~TAIPathFinder() override;

    // After success the goal node's parent chain is the route, goal first.
    bool FindRoute(int32_t start, int32_t goal, int32_t excluded);
    // Every node of the last search back to the free list.
    void ResetSearch();
    const TAISearchNode* GetGoalNode() const { return m_pGoal; }

private:
    int32_t m_iExcluded = -1;
    TAISearchNode* m_pOpen = nullptr;  // sentinel; its chain is the open list, ascending f
    TAISearchNode** m_ppClosed = nullptr;
    TAISearchNode* m_pGoal = nullptr;
    TAISearchNode* m_pStack[PROPAGATION_STACK] = {};
    // The sections closed by the last search, so that a reset visits only those.
    int32_t* m_pClosedSections = nullptr;
    // The open node of each section, so that finding one does not walk the open list.
    TAISearchNode** m_ppOpenBySection = nullptr;
    int32_t m_iClosedCount = 0;

    TAISearchNode* NewNode(int32_t section, float g, float h, TAISearchNode* parent);
    void Expand(TAISearchNode* node, int32_t goal);
    void Propagate(TAISearchNode* node);
    float FirstPointDistance(int32_t a, int32_t b) const;
};

// The search nodes' shared store, for the memory report: its chunks and the bytes of each.
struct TAISearchStoreStats
{
    int32_t chunks = 0;
    size_t chunkBytes = 0;
};
TAISearchStoreStats ai_SearchStoreStats();
