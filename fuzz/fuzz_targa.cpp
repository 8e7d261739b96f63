// The Targa reader, as an image and as a palette.
#include "fuzz/FuzzCommon.h"
#include "library/render/image/Targa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TBuffer file(data, int32_t(size));
    fuzz::Refusable([&] {
        const TImage image = tga_Parse(file);
        (void)image;
    });
    fuzz::Refusable([&] {
        const TPalette palette = tga_ParsePalette(file);
        (void)palette;
    });
    return 0;
}
