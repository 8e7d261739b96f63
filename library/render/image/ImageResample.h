#pragma once
// Image resampling. img_Resize picks one of five routines by the direction of scaling on each axis
// and by whether the ratios are whole numbers; img_ResampleArea averages areas at any ratio. All of
// them work on IMGFMT_RGBA32 pixels and weight colours by alpha, so that transparent texels do not
// bleed their colour into visible ones.
#include <cstdint>
#include <vector>

#include "library/render/image/TImage.h"

// Routines over raw IMGFMT_RGBA32 pixels: (destination, new width, new height, source, source
// width, source height). The destination holds new width x new height pixels.
using TResampleRoutine = void (*)(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src,
                                  int32_t srcWidth, int32_t srcHeight);

void img_ResampleAreaBoth(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src, int32_t srcWidth,
                          int32_t srcHeight);
void img_ResampleLinearXAreaY(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src,
                              int32_t srcWidth, int32_t srcHeight);
void img_ResampleAreaXLinearY(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src,
                              int32_t srcWidth, int32_t srcHeight);
void img_ResampleBilinear(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src, int32_t srcWidth,
                          int32_t srcHeight);
// Whole-number shrink on both axes only.
void img_ResampleBox(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src, int32_t srcWidth,
                     int32_t srcHeight);

// The routine img_Resize runs for these sizes (sizes differ on at least one axis).
TResampleRoutine img_ChooseResampler(int32_t srcWidth, int32_t srcHeight, int32_t newWidth, int32_t newHeight);

// The image at the new size; the same image when the size does not change. An indexed image is
// resampled through its palette (needed, null aborts) and mapped back onto it; a grey-alpha image is
// made RGBA first. A new size outside 1..IMG_MAX_DIMENSION gives the empty image with one log line.
TImage img_Resize(const TImage& image, int32_t newWidth, int32_t newHeight, const TPalette* palette);
// Area averaging at any ratio, alpha-weighted, fully transparent areas black. Indexed input as in
// img_Resize; a grey-alpha image aborts.
TImage img_ResampleArea(const TImage& image, int32_t newWidth, int32_t newHeight, const TPalette* palette);

// One source column (or row) and its weight.
struct TResampleTap
{
    int32_t index;
    float weight;
};

// Taps of one axis for every output position, output j's taps being taps[first[j]] up to
// taps[first[j + 1]].
struct TResampleAxis
{
    std::vector<int32_t> first;
    std::vector<TResampleTap> taps;
};

// Area axis: output j covers [j x ratio, (j + 1) x ratio) and every overlapped source position
// inside the source weighs its overlap.
void img_BuildAreaAxis(TResampleAxis& axis, int32_t srcSize, int32_t newSize);
// Two-tap axis: output j samples (j + 0.5) x ratio - 0.5 between its two neighbours, clamped to
// the edges.
void img_BuildTwoTapAxis(TResampleAxis& axis, int32_t srcSize, int32_t newSize);
