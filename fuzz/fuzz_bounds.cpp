// The physics bounds file: five numbers read by the world's start-up. A file that loads gives a grid of
// 3 to 1024 cells a side whose cell rule keeps every x and z, however wild, inside the clamp 1..n-2.
#include <limits>

#include "fuzz/FuzzCommon.h"
#include "library/dynamics/TBodyGrid.h"
#include "library/dynamics/TDynamics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz_bounds.txt", data, size);
    fuzz::Refusable([&] {
        TDynamics::Init("fuzz_bounds.txt", 0.0f);
        const TBodyGrid* grid = TDynamics::GetGrid();
        if (!grid)
            fuzz::Broken("bounds that loaded gave no grid");
        if (grid->m_columns < 3 || grid->m_columns > 1024 || grid->m_rows < 3 || grid->m_rows > 1024)
            fuzz::Broken("the grid is not 3 to 1024 cells a side");
        const float inf = std::numeric_limits<float>::infinity();
        for (float v : {-inf, -1e30f, -1.0f, 0.0f, 0.5f, 1e30f, inf, std::numeric_limits<float>::quiet_NaN()})
        {
            const int32_t c = grid->Column(v), r = grid->Row(v);
            if (c < 1 || c > grid->m_columns - 2 || r < 1 || r > grid->m_rows - 2)
                fuzz::Broken("a cell index left the clamp");
        }
    });
    // A refused file leaves no grid behind; a loaded one is freed before the next input.
    TDynamics::Shutdown();
    return 0;
}
