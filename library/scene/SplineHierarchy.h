#pragma once
// Bezier paths made from model hierarchies: the hierarchy as the path's model, and the loader that
// makes every path created by name load its hierarchy.
#include "library/math/SplineBezier.h"
#include "library/math/TSplineModelLoader.h"
#include "library/scene/THierarchy.h"

class TSplineHierarchyModel : public TSplineModel
{
public:
    // Takes ownership of the hierarchy.
    explicit TSplineHierarchyModel(THierarchy* hierarchy) : m_pHierarchy(hierarchy) {}
    ~TSplineHierarchyModel() override { delete m_pHierarchy; }
    TSplineHierarchyModel(const TSplineHierarchyModel&) = delete;
    TSplineHierarchyModel& operator=(const TSplineHierarchyModel&) = delete;

    int32_t GetLineSetCount() const override { return m_pHierarchy->m_iLineSetCount; }
    SplineLinear* GetLineSets() override { return m_pHierarchy->m_pLineSets; }
    int32_t GetNodeCount() const override { return m_pHierarchy->m_iNodeCount; }
    Node GetNode(int32_t i) const override;
    int32_t GetMatrixCount() const override { return m_pHierarchy->m_iMatrixCount; }
    const Mat34& GetMatrix(int32_t i) const override { return m_pHierarchy->m_pMatrices[i]; }

    THierarchy* GetHierarchy() const { return m_pHierarchy; }

private:
    THierarchy* m_pHierarchy;
};

// The hierarchy of the name, loaded with no texture substitutions, as a path's model.
TSplineModel* spline_LoadHierarchyModel(const TString& name);
// Installs spline_LoadHierarchyModel as the model loader of every path made by name
// (g_pSplineModelLoader); the program calls it once at start-up and removes it at shutdown.
void spline_UseHierarchies();
void spline_RemoveHierarchies();
