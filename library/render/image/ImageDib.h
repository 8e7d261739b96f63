#pragma once
// Images on the bitmap side: the 32-bit bitmap bits an image is drawn from, and images read back from
// a packed device-independent bitmap (the 40-byte information header, for bit-field DIBs its three
// masks, then the pixel rows), the form the clipboard exchanges. Transparency crosses as a key
// colour: opaque magenta on the bitmap side stands for a transparent pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/render/image/TImage.h"

// The key colour as an IMGFMT_RGBA32 word, and what it turns into on the way in.
constexpr uint32_t IMG_KEY_COLOUR = img_PackRGBA(255, 0, 255, IMG_ALPHA_OPAQUE);
constexpr uint32_t IMG_KEY_REPLACEMENT = 0;

// Size of the information header at the start of a packed DIB, and of the masks after it.
constexpr size_t IMG_DIB_HEADER_SIZE = 40;
constexpr size_t IMG_DIB_MASKS_SIZE = 12;
// Compression words of the header.
constexpr uint32_t IMG_DIB_RGB = 0;
constexpr uint32_t IMG_DIB_BITFIELDS = 3;

// The bitmap bits of an IMGFMT_RGBA32 image: width x height x 4 bytes blue, green, red, 0, top row
// first. Alpha 0 becomes the key colour, alpha 1..127 is blended toward it, 128 and above stays.
// Any other format is a caller's fault and aborts.
std::vector<uint8_t> img_ToBitmap(const TImage& image);

// Reads a packed DIB of `size` bytes at `dib` into an IMGFMT_RGBA32 image, top row first, every pixel
// opaque but those of the key colour, which become 0. Only uncompressed or bit-field DIBs of 24 or 32
// bits are read; anything else, a null block, a block shorter than its header or one whose pixels
// run past its end gives false and leaves `image` as it was.
bool img_FromDIB(const uint8_t* dib, size_t size, TImage& image);
