#pragma once
// Images by asset name, and the raw PPM reader.
#include "library/foundation/TBuffer.h"
#include "library/render/image/TImage.h"

// The image of the named asset: a name whose last character is a lower-case "m" is read as PPM,
// every other as Targa. A missing asset is the asset manager's fatal error.
TImage LoadImageAsset(const char* name);

// A raw ("P6") PPM file with a maximum value of 255, as IMGFMT_RGBA32 with alpha 128. Any other
// form, a size outside 1..IMG_MAX_DIMENSION or a file shorter than its pixels aborts.
TImage ppm_Parse(const TBuffer& file);
