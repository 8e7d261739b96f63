// Morph meshes. The input is the frame sequence (a duration, then key node numbers, -1 to play once),
// then after a "----" line the hierarchy descriptor, then after another the meshes it may name as
// "fuzz.mshs". Whatever is set up is stepped forward, back and far, reset and drawn: every step must
// end and every vertex written must lie in its mesh.
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/anim/TMorphMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RecordingRender* const render = fuzz::HierarchyRender();
    std::string keys, rest, descriptor, meshes;
    fuzz::SplitTwo(data, size, keys, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), descriptor, meshes);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz.hie", descriptor);
    assets.Put("fuzz.mshs", meshes);

    // At most 64 key numbers; the path followers' lists are short.
    const char* at = keys.c_str();
    char* end = nullptr;
    const float duration = std::strtof(at, &end);
    std::vector<int32_t> list;
    while (end && end != at && list.size() < 64)
    {
        at = end;
        const long v = std::strtol(at, &end, 10);
        if (end == at)
            break;
        list.push_back(int32_t(v));
    }
    fuzz::Refusable([&] {
        std::unique_ptr<TMorphMesh> morph(createMorphData("fuzz.hie", int32_t(list.size()), list.data(), duration));
        for (const float dt : {0.04f, 0.5f, -0.7f, 1e30f, -1e30f, 3.0f, 1e-30f})
        {
            morph->Advance(dt);
            const int32_t node = morph->GetDrawnNode();
            if (node < 0 || node >= morph->m_iNodeCount)
                fuzz::Broken("the drawn node is not a node");
        }
        g_pRender = render;
        morph->Draw();
        morph->Reset(true);
        morph->Draw();
        g_pRender = nullptr;
    });
    return 0;
}
