/*
 * Builds a THierarchy from a descriptor's file name and skin substitution, then answers node
 * queries from it until Release passes ownership to the caller.
 */
#include "library/car/TCarHierarchyLoader.h"

#include "library/scene/THierarchy.h"

TCarHierarchyLoader::~TCarHierarchyLoader()
{
    delete m_pHierarchy;
}

void TCarHierarchyLoader::OnHierarchy(const TCarDescriptor& descriptor)
{
    const TCarSkinSubstitution s = descriptor.m_Skins.GetSubstitution();
    delete m_pHierarchy;
    // Cleared before the new load, so that if the constructor throws, the destructor does not
    // delete the old hierarchy a second time.
    m_pHierarchy = nullptr;
    m_pHierarchy = new THierarchy(descriptor.m_HierarchyFile.c_str(), s.m_Old1.c_str(), s.m_New1.c_str(),
                                  s.m_Old2.c_str(), s.m_New2.c_str());
}

int32_t TCarHierarchyLoader::NodeCount() const
{
    return m_pHierarchy ? m_pHierarchy->m_iNodeCount : 0;
}

bool TCarHierarchyLoader::IsMatrixNode(int32_t node) const
{
    return m_pHierarchy && m_pHierarchy->IsTransformNode(node);
}

THierarchy* TCarHierarchyLoader::Release()
{
    THierarchy* h = m_pHierarchy;
    m_pHierarchy = nullptr;
    return h;
}
