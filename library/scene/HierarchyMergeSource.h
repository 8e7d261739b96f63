#pragma once
// The static-mesh merge over a model hierarchy: the merge reads hierarchies through TMergeSource, and
// this is that view of a THierarchy (node links as node numbers, its pools by index).
#include <cstdint>

#include "library/render/StaticMeshMerge.h"

class THierarchy;

class THierarchyMergeSource : public TMergeSource
{
public:
    // The hierarchy must outlive the source; it is only read.
    explicit THierarchyMergeSource(const THierarchy& hierarchy) : m_Hierarchy(hierarchy) {}

    const char* GetName() const override;
    int32_t GetNodeCount() const override;
    bool GetNode(int32_t n, TMergeSourceNode& out) const override;
    const Mat34* GetMatrix(int32_t index) const override;
    TTextureRecord* GetTextureSlot(int32_t slot) const override;
    bool GetMaterialFlags(int32_t index, uint32_t& flags) const override;
    const TMeshRecord* GetMesh(int32_t index) const override;

    // Node kind the merge gives no meaning to (the hierarchy's kinds above its light nodes).
    static constexpr uint32_t UNKNOWN_KIND = 0xFFFFFFFFu;
    static uint32_t MergeKind(uint32_t hierarchyKind);

private:
    // The node number a link points at: -1 for none, the node count for a pointer outside the node
    // array (which the merge then refuses as a missing node).
    int32_t NodeNumber(const void* link) const;

    const THierarchy& m_Hierarchy;
};

// Merges the subtree of node n of the hierarchy into the set: 0, or -1 when node n does not exist.
// Fatal, naming the hierarchy, when the subtree holds a mesh other than an indexed coloured record, a
// transform or material outside its pool, or links that leave the nodes or loop.
int32_t MergeHierarchy(TMergedMeshSet& set, const THierarchy& hierarchy, int32_t n);
