// Skin bitmaps edited in other programs and read back by the paint shop: hostile bytes through the
// BMP decoder, the row flip that follows it, and the header peek of the every-frame paste check.
#include "frontend/SkinFiles.h"
#include "fuzz/FuzzCommon.h"
#include "platform/window/Window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the block is caught.
    const std::vector<uint8_t> block(data, data + size);
    const TImage image = DecodeBmp(block.data(), block.size());
    if (!image.IsEmpty())
    {
        if (image.m_Format != IMGFMT_RGBA32 || !image.HasAllPixels() || !img_IsSizeAllowed(image.m_Width, image.m_Height))
            fuzz::Broken("decoded bitmap without its pixels");
        if (FlipAndSwap(image).Size() != image.GetByteSize())
            fuzz::Broken("flipped rows of another size");
    }
    WndDibHeader header;
    for (WndImageFormat format : {WndImageFormat::Bmp, WndImageFormat::Png})
        wnd_ReadImageHeader(format, block.data(), block.size(), header);
    wnd_ReadDibHeader(block.data(), block.size(), header);
    return 0;
}
