#pragma once
// Targa reading and writing. The reader takes three uncompressed kinds (8-bit colour-mapped with a
// 256-entry 24-bit map, 16-bit and 32-bit true colour) and refuses everything else; the writer makes
// 32-bit true-colour and 8-bit colour-mapped files. Everything works on in-memory blocks.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/render/image/TImage.h"

constexpr int32_t TGA_HEADER_SIZE = 18;
// Colour map of a kind-1 file: 256 entries of 3 bytes.
constexpr int32_t TGA_PALETTE_ENTRIES = 256;
constexpr int32_t TGA_PALETTE_SIZE = 768;
// Image descriptor bit: the first row stored is the top row.
constexpr uint8_t TGA_DESC_TOP_DOWN = 0x20;

// Kinds (0 = refused).
enum : int32_t
{
    TGA_KIND_NONE = 0,
    TGA_KIND_INDEX8 = 1,
    TGA_KIND_RGB16 = 2,
    TGA_KIND_RGBA32 = 3,
};

struct TTargaHeader
{
    uint8_t idLength;
    uint8_t colourMapType;
    uint8_t imageType;
    uint16_t colourMapFirst;
    uint16_t colourMapLength;
    uint8_t colourMapEntryBits;
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    uint8_t descriptor;
};

// The 18 header bytes of a block; false when the block is shorter.
bool tga_ReadHeader(const uint8_t* data, int32_t size, TTargaHeader& header);
void tga_WriteHeader(uint8_t* out, const TTargaHeader& header);

int32_t tga_GetKind(const TTargaHeader& header);
// 768 for a colour-mapped image type, else 0.
int32_t tga_GetPaletteSize(const TTargaHeader& header);
// width x height x bytes per pixel of the kind (0 for a refused kind).
int32_t tga_GetPixelDataSize(const TTargaHeader& header);
// Copies the 768 colour-map bytes into out; false when the block does not hold them.
bool tga_CopyPalette(const uint8_t* data, int32_t size, uint8_t* out);
// Copies the header out and the pixel data into pixels (tga_GetPixelDataSize bytes), top row
// first. False when the kind is refused or the block is shorter than the data it announces.
bool tga_DecodePixels(const uint8_t* data, int32_t size, TTargaHeader& header, uint8_t* pixels);

// Row copies and in-place vertical flips for 1, 2 and 4 bytes per pixel.
void tga_Copy8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height);
void tga_Copy16(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height);
void tga_Copy32(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height);
void tga_FlipRows8(uint8_t* pixels, int32_t width, int32_t height);
void tga_FlipRows16(uint8_t* pixels, int32_t width, int32_t height);
void tga_FlipRows32(uint8_t* pixels, int32_t width, int32_t height);

// The image of a Targa file: IMGFMT_INDEX8 for kind 1, IMGFMT_RGBA32 otherwise. A refused kind shows
// one message box and gives the empty image; a file that is cut short or larger than
// IMG_MAX_DIMENSION on a side gives the empty image with one log line.
TImage tga_Parse(const TBuffer& file);
// The 256-entry IMGFMT_RGBA32 palette of a kind-1 file: entry 0 transparent, the others opaque.
// Any other kind aborts; a kind-1 file too short to hold its map gives the empty palette.
TPalette tga_ParsePalette(const TBuffer& file);
// A Targa file of an RGBA (or grey-alpha) image, or of an indexed image with its palette. Indexed
// files always carry a 256-entry map, the only map the reader takes. Other formats, a missing
// palette and sizes the reader would refuse abort.
TBuffer tga_construct(const TImage& image, const TPalette* palette);
