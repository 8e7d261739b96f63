// Bezier path options and point files, over a fixed path of one line set. The input is the option
// file, then after a "----" line the point file the spline editor saves.
#include "fuzz/FuzzCommon.h"
#include "library/math/SplineBezier.h"
#include "library/scene/SplineHierarchy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        spline_UseHierarchies();
        assets.Put("fuzz_path.lin", "4\n0.0 0.0 0.0\n10.0 0.0 0.0\n10.0 0.0 10.0\n0.0 0.0 10.0\n");
        assets.Put("path.hie", "1\n\"fuzz_path.lin\"\n0\n0\n1 1.0 0.0 0.0 0.0 ; 0.0 1.0 0.0 0.0 ; 0.0 0.0 1.0 0.0 ; "
                               "0.0 0.0 0.0 1.0 ;\n0\n0\n2\n1 0 1 NULL\n6 0 NULL NULL\n");
        return true;
    }();
    (void)s_bReady;
    std::string options, points;
    fuzz::SplitTwo(data, size, options, points);
    assets.Put("path.txt", options);
    assets.Put("assets/modifiedsplines/path.bin", points);
    fuzz::Refusable([&] {
        SplineBezier path(TString("path.hie"));
        Vec3 p;
        for (const float t : {0.0f, 0.5f, 1.0f})
            path.GetPoint(&p, t);
    });
    return 0;
}
