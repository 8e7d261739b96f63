#pragma once
// The files of a car skin. Every skin texture is a family: a descriptor ("<name>.tx") naming one
// 32-bit and one 8-bit Targa image of the same power-of-two size ("<name>_<W>x<H>_32.tga" and
// "_8.tga"). The paint shop builds families from pictures, copies them under new set names, exports
// them as 24-bit bitmaps into the car's "Skins" folder for editing in other programs, reads those back
// and deletes them.
//
// Folders are asset paths relative to the roots ("assets", "assets\cars\DemoCar"), never the current
// directory. Reads go through the asset manager, which searches the user folder first; every write
// goes to the same path under the user folder (the game folder is never written), through a temporary
// file renamed over the old one, and is then entered in the manager's index so that later loads find
// it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/foundation/TBuffer.h"
#include "library/render/image/TImage.h"

class MenuManager;

// The folder the temporary texture lives in, and its name.
constexpr const char* SKIN_ASSETS_FOLDER = "assets";
constexpr const char* SKIN_TEMP_TEXTURE = "TempTX";
// What a car's texture-set file name carries after the car's prefix.
constexpr const char* SKIN_SET_FILE_SUFFIX = "_texturedescriptor";

// The textures of the car the paint shop shows, as the skin operations need them.
struct SkinCarTextures
{
    std::string car;      // the car's prefix (SkinCarPrefix)
    std::string normal;   // the shown set's normal texture
    std::string damaged;  // the shown set's damaged texture
    // False when the car's standard set has no damaged texture ("none" in any case): only the
    // normal texture then has files of its own.
    bool hasDamaged = true;
};

// The car's prefix: the texture-set file name up to (not including) "_texturedescriptor", the whole
// name when it has none.
std::string SkinCarPrefix(const char* textureSetFile);
// "assets\cars\<car>".
std::string SkinCarFolder(const char* car);
// The system path under the user folder of an asset path ("assets\x.tga").
std::string SkinUserPath(const char* assetPath);

// Writes the bytes at the asset path under the user folder (its folders made) and enters the path in
// the asset manager's index. A failed write keeps any old file whole and answers false.
bool SkinWriteFile(const char* assetPath, const void* data, size_t size);
// Deletes the user folder's file at the asset path when it exists (after making it writable).
void SkinDeleteFile(const char* assetPath);

// The side of a skin texture made from a picture's side: the smallest power of two not below it (1
// for sizes of 1 or less), IMG_MAX_DIMENSION x 2 past what the image files hold.
int32_t SkinTextureSide(int32_t size);

// Writes the family of the name into the folder from a picture of IMGFMT_RGBA32 (any other format,
// or an empty picture, writes nothing and answers false): the picture resampled to the powers of two
// not below its sides, its alpha type, the 8-bit form quantised to 256 colours. False, with nothing
// written, when the resampled size is one the Targa files cannot hold.
bool BuildSkinTexture(const char* folder, const char* name, const TImage& image);

// The IMGFMT_INDEX8 image of an IMGFMT_RGBA32 picture against a palette of 1 to 256 RGBA entries:
// each pixel the nearest entry by img_ColourDistance, the lowest index among equals, as
// img_MapToPalette answers, found without measuring every entry. Anything else gives the empty image.
TImage SkinMapToPalette(const TImage& image, const TPalette& palette);

// The picture of a BMP file as IMGFMT_RGBA32 (24-bit pixels get alpha 128, 32-bit ones keep their
// fourth byte; 32-bit bit fields only in that same byte order), rows as the file stores them, bottom row first unless the height is negative, in which
// case the rows are turned to bottom-up. The header is checked against the buffer: offset, sizes up
// to IMG_MAX_DIMENSION, padded rows inside the data. Anything else (other depths, compression, a
// cut-off file) gives the empty image.
TImage DecodeBmp(const uint8_t* data, size_t size);
TImage DecodeBmp(const TBuffer& file);

// A new block of the picture's pixels with the rows in reverse order and bytes 0 and 2 of every
// 4-byte pixel exchanged. An image that is not 4 bytes a pixel, or is missing pixels, gives an
// empty block.
TBuffer FlipAndSwap(const TImage& image);

// Writes the buffer as the folder's file name + ".tga" (replacing the old one only once the new one
// is whole).
bool SaveTga(const char* folder, const char* name, const TBuffer& buffer);

// Copies the texture whose descriptor is the asset `source` ("DemoCarBody.tx") into the folder under
// the set's names: its level images become "<car>_<set>_<letter>_<W>x<H>_32" and "_8", its
// descriptor "<car>_<set>_<letter>.tx" (a default descriptor: the source's alpha type and name are not
// kept). A source without an 8-bit image gets a descriptor without one. False when the source or one
// of its images is missing or a write fails.
bool CopyTexture(const char* folder, const char* source, const char* set, const char* car, char letter);

// Writes the shown set's textures as 24-bit bitmaps "<set base>_N.bmp" (and "_D" when the car has
// damaged textures) into "assets\cars\<car>\Skins". True when a bitmap was written.
bool ExportSetToSkins(const SkinCarTextures* car, const char* setBase);

// Rebuilds the shown set's textures in the car's folder from the bitmaps of its "Skins" folder. The
// bitmaps are all read first: when one is missing the manager (when given) shows a dialog naming it,
// nothing changes and the answer is false. A bitmap DecodeBmp refuses leaves its texture as it is.
// True when a texture was rebuilt.
bool ReimportSetFromSkins(const SkinCarTextures* car, MenuManager* manager);

// Deletes the files of a texture of the car: its Targa images, its exported bitmaps (both kinds) and
// its descriptor.
void DeleteTextureFiles(const char* car, const char* texture);

// Makes the car's texture folder under the user folder ("assets\cars\<car>", every missing folder
// created) and gives its asset path; false when a folder cannot be made.
bool EnterCarTextureFolder(const char* textureSetFile, std::string& folder);

// Copies the asset `source` (a file name the asset manager finds) to the asset path
// `destination`; false when the source is missing or the write fails (nothing is written then).
bool CopyWholeFile(const char* source, const char* destination);
