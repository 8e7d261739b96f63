// Clipboard images: hostile bytes as a packed DIB, and as the BMP and PNG files other programs put
// on the clipboard, through the window layer's conversion into a DIB and on into an image.
#include "fuzz/FuzzCommon.h"
#include "library/render/image/ImageDib.h"
#include "platform/window/Window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the block is caught.
    const std::vector<uint8_t> block(data, data + size);
    TImage image;
    if (img_FromDIB(block.data(), block.size(), image) && !image.HasAllPixels())
        fuzz::Broken("image without its pixels");
    for (WndImageFormat format : {WndImageFormat::Bmp, WndImageFormat::Png})
    {
        std::vector<uint8_t> dib;
        if (!wnd_DibFromImageFile(format, block.data(), block.size(), dib))
            continue;
        TImage converted;
        if (img_FromDIB(dib.data(), dib.size(), converted))
        {
            std::vector<uint8_t> file;
            if (!wnd_ImageFileFromDib(WndImageFormat::Bmp, dib, file))
                fuzz::Broken("a readable DIB could not be offered as BMP");
        }
    }
    return 0;
}
