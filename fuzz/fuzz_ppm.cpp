// The PPM reader: an image it accepts has the size its header gives, every pixel filled.
#include "fuzz/FuzzCommon.h"
#include "library/render/image/ImageLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TBuffer file(data, int32_t(size));
    fuzz::Refusable([&] {
        const TImage image = ppm_Parse(file);
        if (image.m_Width < 1 || image.m_Height < 1 || int64_t(image.m_Width) * image.m_Height * 3 > int64_t(size) ||
            image.m_Pixels.Size() < int64_t(image.m_Width) * image.m_Height * 4)
            fuzz::Broken("an image larger than its file");
    });
    return 0;
}
