#pragma once
// Screen images of the hardware renderer: 2-D pictures kept as image surfaces in the back buffer's
// format and copied to the back buffer with blits, outside the 3-D pipeline. Each keeps its pixels so
// that its surface can be filled again after the display was lost. Also the capture of the back
// buffer as a Targa file in memory, and the screenshot file written from it.
#include <cstdint>
#include <memory>

#include "library/foundation/TBuffer.h"
#include "library/render/image/TImage.h"
#include "library/render/TRender.h"
#include "platform/gfx/Gfx.h"

struct TD3DScreenImage
{
    int32_t references;
    int32_t width;
    int32_t height;
    TD3DScreenImage* previous;
    TD3DScreenImage* next;
    TImage image;  // shares the caller's pixel block
    std::unique_ptr<GfxSurface> surface;
};

// The renderer's image handle is the screen image itself.
inline TD3DScreenImage* D3D_ScreenImage(TImageRecord* record)
{
    return reinterpret_cast<TD3DScreenImage*>(record);
}
inline TImageRecord* D3D_ImageRecord(TD3DScreenImage* image)
{
    return reinterpret_cast<TImageRecord*>(image);
}

// Records of the screen-image pool: blocks of 1,024 bytes, freed when the program ends.
TD3DScreenImage* D3D_NewScreenImage();
void D3D_FreeScreenImage(TD3DScreenImage* image);
// Records taken from the pool and not yet given back (for leak checks).
int32_t D3D_LiveScreenImageCount();

// Targa bytes of a locked back-buffer picture (rows top first, `pitch` bytes apart, the given bits
// per pixel and channel masks): an 18-byte header, a grey-ramp colour map for 8-bit pictures, the
// rows bottom-up and the 26-byte footer. Layouts other than 8-bit, 16-bit 5-6-5 or 5-5-5 and 24- or
// 32-bit 8-8-8 leave the pixel area zero. Returns the byte count, 0 for a picture of no size.
int32_t D3D_BuildTarga(const uint8_t* rows, int32_t pitch, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                       uint32_t redMask, uint32_t greenMask, uint32_t blueMask, TBuffer& out);

// The frame of the renderer as a Targa file, written whole or not at all (temporary file and rename).
// A relative name lands in the user folder's "ScreenShots" folder (made when missing); an absolute
// path is used as it is. False when the capture fails or the file cannot be written.
bool D3D_WriteScreenshotFile(TRender& render, const char* fileName);
