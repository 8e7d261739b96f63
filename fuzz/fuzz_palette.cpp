// The palette (its 1,024 bytes build the software renderer's tables) and the table cache read back.
#include "fuzz/FuzzCommon.h"
#include "library/render/soft/SoftwareCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Refusable([&] {
        // A cache block of any size: the wrong size is refused, the tables staying as they were.
        swc_InstallPaletteTables(TBuffer(data, int32_t(size)));
        if (size >= 1024)
        {
            const TBuffer block = swc_BuildPaletteBlock(data);
            if (!swc_InstallPaletteTables(block))
                fuzz::Broken("a block built from a palette is refused");
        }
    });
    return 0;
}
