/*
 * Presents a loaded hierarchy to the static-mesh merge as numbered nodes and indexed pools,
 * without copying or changing it. MergeHierarchy wraps the hierarchy in a source for the length of
 * one call and passes it to the merge, which asks for nodes and then for the pool entries they
 * name. Pool lookups check their index and answer null or false when there is no such entry,
 * leaving the merge to decide what that means.
 */
#include "library/scene/HierarchyMergeSource.h"

#include <cstdint>

#include "library/scene/THierarchy.h"

// Translates explicitly, so the numbering of the two sets of kinds may differ. A new hierarchy
// kind reads as unknown until it gets a case here.
uint32_t THierarchyMergeSource::MergeKind(uint32_t hierarchyKind)
{
    switch (hierarchyKind)
    {
    case HNODE_GROUP:
        return MERGE_NODE_GROUP;
    case HNODE_TRANSFORM:
        return MERGE_NODE_TRANSFORM;
    case HNODE_TEXTURE:
        return MERGE_NODE_TEXTURE;
    case HNODE_MESH:
        return MERGE_NODE_MESH;
    case HNODE_RANGE:
        return MERGE_NODE_RANGE;
    case HNODE_MATERIAL:
        return MERGE_NODE_MATERIAL;
    case HNODE_LINESET:
        return MERGE_NODE_LINESET;
    case HNODE_BODY:
        return MERGE_NODE_BODY;
    case HNODE_LIGHT:
        return MERGE_NODE_LIGHT;
    default:
        return UNKNOWN_KIND;
    }
}

const char* THierarchyMergeSource::GetName() const
{
    return m_Hierarchy.m_Name.c_str();
}

// Without a node array the count is 0 whatever the stored number says, so GetNode then refuses
// every number.
int32_t THierarchyMergeSource::GetNodeCount() const
{
    return m_Hierarchy.m_pNodes ? m_Hierarchy.m_iNodeCount : 0;
}

int32_t THierarchyMergeSource::NodeNumber(const void* link) const
{
    if (!link)
        return -1;
    // Compared as addresses: a pointer that is not into the node array has no node number.
    const uintptr_t first = reinterpret_cast<uintptr_t>(m_Hierarchy.m_pNodes);
    const uintptr_t at = reinterpret_cast<uintptr_t>(link);
    const int32_t count = GetNodeCount();
    if (at < first)
        return count;
    const uintptr_t offset = at - first;
    // The remainder catches an address inside a node rather than at its start, and the quotient
    // one past the last node. With 4 nodes, a link to the third gives 2 and a stray one gives 4,
    // which GetNode refuses.
    if (offset % sizeof(THierarchyNode) != 0 || offset / sizeof(THierarchyNode) >= uintptr_t(count))
        return count;
    return int32_t(offset / sizeof(THierarchyNode));
}

// Returns false and leaves out untouched when there is no node n.
bool THierarchyMergeSource::GetNode(int32_t n, TMergeSourceNode& out) const
{
    if (n < 0 || n >= GetNodeCount())
        return false;
    const THierarchyNode& node = m_Hierarchy.m_pNodes[n];
    out.kind = MergeKind(node.m_uKind);
    out.index = node.m_iIndex;
    out.firstChild = NodeNumber(node.m_pFirstChild);
    out.nextSibling = NodeNumber(node.m_pNextSibling);
    return true;
}

const Mat34* THierarchyMergeSource::GetMatrix(int32_t index) const
{
    if (!m_Hierarchy.m_pMatrices || index < 0 || index >= m_Hierarchy.m_iMatrixCount)
        return nullptr;
    return &m_Hierarchy.m_pMatrices[index];
}

TTextureRecord* THierarchyMergeSource::GetTextureSlot(int32_t slot) const
{
    // Reads without growing the slot array: a slot beyond it holds no texture.
    return slot < 0 ? nullptr : m_Hierarchy.GetTexture(slot);
}

bool THierarchyMergeSource::GetMaterialFlags(int32_t index, uint32_t& flags) const
{
    if (!m_Hierarchy.m_pMaterials || index < 0 || index >= m_Hierarchy.m_iMaterialCount)
        return false;
    // Only the render-state bits are a material's flags; anything else in the word is not the merge's.
    flags = m_Hierarchy.m_pMaterials[index].flags & HMATERIAL_STATE_BITS;
    return true;
}

const TMeshRecord* THierarchyMergeSource::GetMesh(int32_t index) const
{
    if (!m_Hierarchy.m_ppMeshes || index < 0 || index >= m_Hierarchy.m_iMeshCount)
        return nullptr;
    return m_Hierarchy.m_ppMeshes[index];
}

int32_t MergeHierarchy(TMergedMeshSet& set, const THierarchy& hierarchy, int32_t n)
{
    const THierarchyMergeSource source(hierarchy);
    return MergeHierarchy(set, source, n);
}
