// The head of a damage description as the body deformation reads it: the bend shapes' name, six
// limit-box fractions and five bend reals, over a fixed car of one deformable mesh with no bodies.
// A head that loads gives finite limits and bend reals and keeps the mesh's undamaged vertices.
#include <cmath>
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"

namespace
{
const Vec3 kPositions[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {-1.0f, 0.5f, 2.0f}};

// Node 0 a group over the body transform (node 1) and its mesh.
void WriteCar(fuzz::Assets& assets)
{
    std::vector<uint8_t> mesh;
    const Vec3 n{0.0f, 0.0f, 1.0f};
    hie_AppendIndexedCornerMesh(mesh, {kPositions[0], kPositions[1], kPositions[2]},
                                {THieMeshTriangle{{{0, 0xFFFFFF, 0.0f, 0.0f, n}, {1, 0xFFFFFF, 1.0f, 0.0f, n},
                                                   {2, 0xFFFFFF, 0.0f, 1.0f, n}}}});
    assets.Put("fuzz_body.msh", mesh.data(), mesh.size());
    THieWriteDesc desc;
    Mat34 identity;
    identity.SetIdentity();
    desc.matrices = {THieWriteDesc::Matrix{identity, ""}};
    desc.meshCount = 1;
    desc.meshNames = {"fuzz_body.msh"};
    desc.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1}, THieWriteDesc::Node{HNODE_TRANSFORM, 0, 2, -1},
                  THieWriteDesc::Node{HNODE_MESH, 0, -1, -1}};
    assets.Put("fuzz_car.hie", hie_WriteDescriptor(desc));
}

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        auto* render = new RecordingRender();
        render->Initialize(64, 48, 32);
        hie_SetRender(render);
        WriteCar(assets);
        return true;
    }();
    (void)s_bReady;
    assets.Put("fuzz_damage.txt", data, size);
    THierarchy car("fuzz_car.hie", "", "", "", "");
    bool loaded = false;
    fuzz::Refusable([&] {
        car.SetupDeformation("fuzz_damage.txt", 1);
        loaded = true;
    });
    if (!loaded)
        return 0;
    if (car.m_RootNode != 1)
        fuzz::Broken("the root node is not the one given");
    if (!Finite(car.m_LimitMin) || !Finite(car.m_LimitMax))
        fuzz::Broken("a limit of the dents that is not finite");
    for (float v : car.m_BendReals)
        if (!std::isfinite(v))
            fuzz::Broken("a bend value that is not finite");
    if (!car.m_pOriginalVertices || !car.m_pOriginalVertices[0])
        fuzz::Broken("the deformable mesh kept no undamaged vertices");
    for (int i = 0; i < 3; ++i)
    {
        const Vec3& p = car.m_pOriginalVertices[0][i];
        if (p.x != kPositions[i].x || p.y != kPositions[i].y || p.z != kPositions[i].z)
            fuzz::Broken("an undamaged vertex differs from the mesh's");
    }
    if (car.m_pBendShapes[0] || car.m_pBendShapes[1])
        fuzz::Broken("bend shapes made for a car without a body");
    return 0;
}
