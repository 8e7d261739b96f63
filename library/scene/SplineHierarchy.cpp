#include "library/scene/SplineHierarchy.h"

#include <memory>

TSplineModel::Node TSplineHierarchyModel::GetNode(int32_t i) const
{
    const THierarchyNode* nodes = m_pHierarchy->m_pNodes;
    const THierarchyNode& n = nodes[i];
    // The tree links nodes by pointer; the path counts them by their place in the node array.
    auto number = [nodes](const THierarchyNode* p) { return p ? int32_t(p - nodes) : -1; };
    return Node{n.m_uKind, n.m_iIndex, number(n.m_pFirstChild), number(n.m_pNextSibling)};
}

TSplineModel* spline_LoadHierarchyModel(const TString& name)
{
    std::unique_ptr<THierarchy> hierarchy(new THierarchy(name.c_str(), nullptr, nullptr, nullptr, nullptr));
    TSplineModel* model = new TSplineHierarchyModel(hierarchy.get());
    hierarchy.release();
    return model;
}

namespace
{
// Every path made by name is a hierarchy's.
class THierarchySplineLoader final : public TSplineModelLoader
{
public:
    TSplineModel* LoadModel(const TString& name) override { return spline_LoadHierarchyModel(name); }
};
THierarchySplineLoader s_Loader;
}  // namespace

void spline_UseHierarchies()
{
    g_pSplineModelLoader = &s_Loader;
}

void spline_RemoveHierarchies()
{
    g_pSplineModelLoader = nullptr;
}
