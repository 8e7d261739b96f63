#pragma once
// What the prop readers' fuzz targets share: a model of two transform nodes (its pivot node 0 at
// (2, 0, 1)), a square floor as the collision mesh, a straight path of 50 units, and the steps every
// prop that loads must take without hanging and with finite poses.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "library/props/AnimatedProp.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/THierarchy.h"

namespace fuzz
{
inline void PutWord(std::string& out, const void* word)
{
    out.append(static_cast<const char*>(word), 4);
}

// The floor's mesh asset: four corners, one leaf, no inner node.
inline std::string FloorMesh()
{
    std::string out;
    const auto i32 = [&](int32_t v) { PutWord(out, &v); };
    const auto f32 = [&](float v) { PutWord(out, &v); };
    const float s = 2.0f;
    const float corners[4][3] = {{-s, 0, -s}, {-s, 0, s}, {s, 0, s}, {s, 0, -s}};
    i32(4);
    for (const auto& c : corners)
        for (float v : c)
            f32(v);
    i32(1);  // leaves
    i32(4);  // corners in all
    i32(1);  // nodes
    for (float v : {0.0f, 0.0f, 0.0f, s, 0.0f, s})
        f32(v);
    i32(0);  // attribute
    i32(4);
    for (int32_t c = 0; c < 4; ++c)
        i32(c);
    i32(0);  // root
    return out;
}

inline void PutPropAssets(Assets& assets)
{
    spline_UseHierarchies();
    THieWriteDesc model;
    Mat34 pivot, above;
    pivot.SetIdentity();
    pivot.pos = Vec3{2.0f, 0.0f, 1.0f};
    above.SetIdentity();
    above.pos = Vec3{0.0f, 1.0f, 0.0f};
    model.matrices = {{pivot, ""}, {above, ""}};
    model.nodes = {{HNODE_TRANSFORM, 0, 1, -1}, {HNODE_TRANSFORM, 1, -1, -1}};
    assets.Put("prop.hie", hie_WriteDescriptor(model));
    assets.Put("floor.col", FloorMesh());
    assets.Put("floor_col.txt", "\"floor.col\"\n");
    assets.Put("fuzz_path.lin", "2\n0.0 0.0 0.0\n50.0 0.0 0.0\n");
    assets.Put("line.hie", "1\n\"fuzz_path.lin\"\n0\n0\n1 1.0 0.0 0.0 0.0 ; 0.0 1.0 0.0 0.0 ; 0.0 0.0 1.0 0.0 ; "
                           "0.0 0.0 0.0 1.0 ;\n0\n0\n2\n1 0 1 NULL\n6 0 NULL NULL\n");
}

inline bool Finite(const Pose& p)
{
    return std::isfinite(p.q.x) && std::isfinite(p.q.y) && std::isfinite(p.q.z) && std::isfinite(p.q.w) &&
           std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z);
}

// Steps forwards, by a long jump, backwards and not at all; a prop that loaded must come out of each
// with a finite pose.
inline void StepProp(AnimatedProp& prop)
{
    for (const float dt : {0.04f, 0.04f, 37.5f, -0.04f, -12.0f, 0.0f, 0.04f})
    {
        prop.Update(dt);
        prop.UpdateAmbientSound();
        prop.Interpolate(0.04f, 0.5f);
        if (!Finite(prop.m_Pose) || !Finite(prop.m_RenderPose))
            Broken("a prop's pose is not finite after a step");
    }
    prop.SyncTo(0.5f, 1);
    prop.Update(0.04f);
}
}  // namespace fuzz
