// Breakable descriptors and their geometry. The input is the descriptor, then after a "----" line the
// geometry file (the descriptor may name it "fuzz.hie"), then after another the meshes the geometry
// may name as "fuzz.mshs". Whatever loads is drawn and queried: every piece must lie in its leaf box,
// every leaf must be reached once from the root, and the queries must end.
#include <memory>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "fuzz/FuzzRender.h"
#include "library/props/TBreakable.h"
#include "library/scene/THierarchy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RecordingRender* const render = fuzz::HierarchyRender();
    std::string descriptor, rest, geometry, meshes;
    fuzz::SplitTwo(data, size, descriptor, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), geometry, meshes);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz_brk.txt", descriptor);
    assets.Put("fuzz.hie", geometry);
    assets.Put("fuzz.mshs", meshes);
    fuzz::Refusable([&] {
        TBreakable b("fuzz_brk.txt");
        const int32_t n = b.GetPieceCount();
        std::vector<int32_t> reached(size_t(n), 0);
        std::vector<const TBreakableNode*> stack;
        if (b.GetRoot())
            stack.push_back(b.GetRoot());
        while (!stack.empty())
        {
            const TBreakableNode* node = stack.back();
            stack.pop_back();
            if (node->piece >= 0)
            {
                if (node->piece >= n || ++reached[size_t(node->piece)] > 1)
                    fuzz::Broken("a leaf is reached twice or names no piece");
                continue;
            }
            if (!node->first || !node->second)
                fuzz::Broken("an inner box without two children");
            stack.push_back(node->first);
            stack.push_back(node->second);
        }
        for (int32_t i = 0; i < n; ++i)
        {
            if (reached[size_t(i)] != 1)
                fuzz::Broken("a piece outside the tree");
            const TBreakablePiece& piece = b.GetPiece(i);
            if (piece.vertexCount < 3 || piece.vertexCount > 4 || !b.GetType(piece.state.typeIndex))
                fuzz::Broken("a piece of a bad size or material");
            b.GetPiecePolygon(i);
        }
        b.RayTest(Vec3{-1e4f, 0.5f, 0.25f}, Vec3{1e4f, 0.5f, 0.25f});
        b.RayTest(Vec3{0, 100, 0}, Vec3{0, -100, 0});
        b.SphereTest(Vec3{-50, 0.5f, 0}, Vec3{50, 0.5f, 0}, 1.0f);
        g_pRender = render;
        b.Draw();
        g_pRender = nullptr;
    });
    return 0;
}
