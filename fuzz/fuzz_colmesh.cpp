// Static collision meshes: the descriptor "fuzz.col", then after a "----" line the mesh asset
// "fuzz.cmsh" (the descriptor's seeds name it). The asset is also loaded alone, without a descriptor.
// A mesh that loads answers every line test from a few fixed segments with a finite fraction in 0..1,
// and its walks end.
#include <cmath>
#include <memory>

#include "fuzz/FuzzCommon.h"
#include "library/collision/TAttributeIndexFactory.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/collision/TCollisionMesh.h"

namespace
{
void Exercise(const TCollisionMesh& mesh)
{
    static const Vec3 segments[][2] = {
        {{0, 100, 0}, {0, -100, 0}},       {{-100, 0.5f, 0.25f}, {100, 0.5f, -0.25f}}, {{3, 2, 1}, {3.001f, 2, 1}},
        {{0, 0, -1e4f}, {0, 0, 1e4f}},     {{1, 1, 1}, {1, 1, 1}},                     {{-5, 5, -5}, {5, -5, 5}},
    };
    for (const auto& s : segments)
        for (const bool oneSided : {false, true})
        {
            const TCollisionHit hit = mesh.LineTest(s[0], s[1], oneSided);
            if (!std::isfinite(hit.m_fraction) || hit.m_fraction < 0.0f || hit.m_fraction > 1.0f)
                fuzz::Broken("a line test gave a fraction outside 0..1");
            mesh.SphereSweep(s[0], s[1], 0.5f);
        }
    TCollisionTriangle* list = mesh.GetTrianglesInBox(AABox{{0, 0, 0}, {1e3f, 1e3f, 1e3f}});
    col_FreeTriangles(&list);
    if (list)
        fuzz::Broken("a freed triangle list was not emptied");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        assets.Put("fuzz.h", std::string("#define ASPHALT01 1\n#define MAT02 2\n"));
        assets.Put("Attribute_ASPHALT.txt", std::string("ATTRIBUTE_PROPERTIES_BEGIN\nHARDNESS 1\nATTRIBUTE_PROPERTIES_END\n"));
        static TSurfaceAttributeLoader s_Loader;
        g_pAttributeIndexFactory = &s_Loader;
        return true;
    }();
    (void)s_bReady;
    std::string descriptor, mesh;
    fuzz::SplitTwo(data, size, descriptor, mesh);
    assets.Put("fuzz.col", descriptor);
    assets.Put("fuzz.cmsh", mesh);
    fuzz::Refusable([&] {
        const TCollisionMesh m("fuzz.col");
        Exercise(m);
    });
    fuzz::Refusable([&] {
        std::vector<uint8_t> bytes(mesh.begin(), mesh.end());
        const TCollisionMesh m(TBuffer(bytes.data(), int32_t(bytes.size())), "fuzz.cmsh", nullptr);
        Exercise(m);
    });
    if (TCollisionMesh::LiveMeshes() != 0)
        fuzz::Broken("a mesh outlived its owner");
    return 0;
}
