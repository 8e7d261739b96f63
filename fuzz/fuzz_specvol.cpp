// Special volumes: the mesh, then after a "----" line the "#define" header; then, after another, the
// type table "specvol.txt". Every volume built holds its own centre.
#include "fuzz/FuzzCommon.h"
#include "library/math/SpecialVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string mesh, rest, header, types;
    fuzz::SplitTwo(data, size, mesh, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), header, types);
    fuzz::Assets::Get().Put("specvol.txt", types);
    fuzz::Refusable([&] {
        SpecialVolume set(TBuffer(mesh.data(), int32_t(mesh.size())), TBuffer(header.data(), int32_t(header.size())));
        for (int32_t t = 0; t < SPECVOL_TYPE_COUNT; ++t)
        {
            int32_t tested = 0;
            for (void* item : set.m_Lists[t])
            {
                // A few per type: each test walks the type's whole list.
                if (++tested > 16)
                    break;
                const SpecialVolumeEntry* v = static_cast<const SpecialVolumeEntry*>(item);
                set.Test(v->centre, v->centre + Vec3{1.0f, 2.0f, 3.0f}, t);
            }
        }
        set.FindTypeAtPoint(Vec3{0.0f, 0.0f, 0.0f});
    });
    return 0;
}
