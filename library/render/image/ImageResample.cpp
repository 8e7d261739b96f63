/*
 * Scales pictures in RGBA, weighting colours by alpha so that transparent pixels do not tint their
 * neighbours. For each axis a table of taps lists which source pixels feed an output column or row
 * and how strongly, and a pixel's weight is its row weight times its column weight; the box
 * routine alone works without taps, on whole blocks. img_Resize picks a routine from the two
 * sizes, while img_ResampleArea averages by covered area. Both expand indexed input through its
 * palette first and map the result back to that palette at the end.
 */
#include "library/render/image/ImageResample.h"

#include <cmath>

#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"

namespace
{
// Nearest integer, halves to even (the default rounding mode), kept to 0..max.
inline uint32_t RoundClamp(float v, uint32_t max)
{
    const float r = std::nearbyintf(v);
    // Written as a negated test so that a NaN also gives 0. Together with the comparison against
    // max it keeps the cast below within range.
    if (!(r > 0.0f))
        return 0;
    return r >= float(max) ? max : uint32_t(r);
}

// num / den to the nearest integer, halves to even.
inline uint64_t DivRoundEven(uint64_t num, uint64_t den)
{
    // den must not be 0. A half goes to the even quotient: 5 / 2 gives 2, while 7 / 2 gives 4.
    const uint64_t q = num / den;
    const uint64_t r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1)))
        return q + 1;
    return q;
}

// Source pixels per output pixel: above 1 when shrinking, below 1 when enlarging.
inline float Ratio(int32_t srcSize, int32_t newSize)
{
    return float(srcSize) / float(newSize);
}

// Alpha-weighted sum of the taps of one output pixel.
inline uint32_t CombineAlphaWeighted(const uint8_t* src, int32_t srcWidth, const TResampleTap* rows, int32_t rowCount,
                                     const TResampleTap* cols, int32_t colCount)
{
    // s sums the bare weights and a the weights times alpha. Both are kept because the area taps
    // do not add up to 1, so colour and alpha are normalised only at the end.
    float s = 0.0f;
    float a = 0.0f;
    float weighted[3] = {0.0f, 0.0f, 0.0f};
    float plain[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t r = 0; r < rowCount; ++r)
    {
        const uint8_t* row = src + size_t(rows[r].index) * size_t(srcWidth) * 4;
        for (int32_t c = 0; c < colCount; ++c)
        {
            const uint8_t* p = row + size_t(cols[c].index) * 4;
            const float w = rows[r].weight * cols[c].weight;
            const float wa = w * float(p[3]);
            s += w;
            a += wa;
            for (int32_t k = 0; k < 3; ++k)
            {
                weighted[k] += wa * float(p[k]);
                plain[k] += w * float(p[k]);
            }
        }
    }
    // No weight at all, as with an empty run of taps, gives the zero word instead of a division by
    // zero.
    if (s == 0.0f)
        return 0;
    uint32_t out[3];
    // Two equal taps, red 200 at alpha 128 and red 0 at alpha 0, give 200 * 128 / 128 = 200 and
    // not the plain average of 100; the alpha becomes 128 / 2 = 64. When the whole footprint is
    // transparent the plain average stands in, so the hidden colour is kept.
    for (int32_t k = 0; k < 3; ++k)
        out[k] = RoundClamp(a != 0.0f ? weighted[k] / a : plain[k] / s, 255);
    return img_PackRGBA(out[0], out[1], out[2], RoundClamp(a / s, IMG_ALPHA_OPAQUE));
}

// Runs the tap tables over the output. dst must hold newWidth x newHeight x 4 bytes and must not
// overlap src, whose pixels are read again for neighbouring outputs.
void RunAlphaWeighted(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src, int32_t srcWidth,
                      const TResampleAxis& xAxis, const TResampleAxis& yAxis)
{
    for (int32_t y = 0; y < newHeight; ++y)
    {
        const TResampleTap* rows = yAxis.taps.data() + yAxis.first[size_t(y)];
        // first has one more element than there are outputs, so the end of the last run is read
        // like the others.
        const int32_t rowCount = yAxis.first[size_t(y) + 1] - yAxis.first[size_t(y)];
        uint8_t* out = dst + size_t(y) * size_t(newWidth) * 4;
        for (int32_t x = 0; x < newWidth; ++x)
        {
            const TResampleTap* cols = xAxis.taps.data() + xAxis.first[size_t(x)];
            const int32_t colCount = xAxis.first[size_t(x) + 1] - xAxis.first[size_t(x)];
            img_StoreWord(out + 4 * x, CombineAlphaWeighted(src, srcWidth, rows, rowCount, cols, colCount));
        }
    }
}

// An RGBA image to resample, or the empty image when the input has nothing to resample.
TImage ToResampleInput(const TImage& image, const TPalette* palette)
{
    // Checked before the conversion so that the trace names resampling as the cause.
    if (image.m_Format == IMGFMT_INDEX8 && !palette)
    {
        dbg_Trace("resampling an indexed image without its palette\n");
        DBG_ABORT();
    }
    TImage rgba = img_ToRGBA(image, palette);
    // img_ToRGBA hands RGBA input back without looking at its block length, and the routines read
    // raw bytes, so the length is checked here.
    if (!rgba.IsEmpty() && !rgba.HasAllPixels())
        DBG_ABORT();
    return rgba;
}
} // namespace

// Output j covers the source span from j * ratio to (j + 1) * ratio, and a tap's weight is the
// length of its pixel inside that span. For 5 to 2 the ratio is 2.5: output 0 takes pixels 0, 1, 2
// with weights 1, 1, 0.5 and output 1 takes pixels 2, 3, 4 with 0.5, 1, 1. Weights add up to about
// the ratio, not to 1, so users must divide by the total.
void img_BuildAreaAxis(TResampleAxis& axis, int32_t srcSize, int32_t newSize)
{
    const float ratio = Ratio(srcSize, newSize);
    axis.first.assign(size_t(newSize) + 1, 0);
    axis.taps.clear();
    axis.taps.reserve(size_t(newSize) * (size_t(ratio) + 2));
    for (int32_t j = 0; j < newSize; ++j)
    {
        axis.first[size_t(j)] = int32_t(axis.taps.size());
        const float start = float(j) * ratio;
        const float end = float(j + 1) * ratio;
        // The second condition matters when rounding pushes end slightly past the source: it keeps
        // the index inside the picture.
        for (int32_t c = int32_t(std::floor(start)); float(c) < end && c < srcSize; ++c)
        {
            const float lo = float(c) > start ? float(c) : start;
            const float hi = float(c + 1) < end ? float(c + 1) : end;
            // Drops overlaps that have no length, so the stored weights are positive.
            if (hi > lo)
                axis.taps.push_back({c, hi - lo});
        }
    }
    axis.first[size_t(newSize)] = int32_t(axis.taps.size());
}

// Places the centre of output j in source coordinates and blends the two pixels around it. For 2
// to 4 pixels, output 1 lies at 1.5 * 0.5 - 0.5 = 0.25 and takes pixel 0 with 0.75 and pixel 1
// with 0.25. There are exactly two taps per output, which img_ResampleBilinear relies on when it
// indexes them by 2 * x without reading first.
void img_BuildTwoTapAxis(TResampleAxis& axis, int32_t srcSize, int32_t newSize)
{
    const float ratio = Ratio(srcSize, newSize);
    axis.first.assign(size_t(newSize) + 1, 0);
    axis.taps.resize(size_t(newSize) * 2);
    for (int32_t j = 0; j < newSize; ++j)
    {
        const float x = (float(j) + 0.5f) * ratio - 0.5f;
        // Has to be floor and not a plain cast: output 0 of the same case lies at -0.25, where a
        // cast would give 0 and a negative weight.
        const float x0 = std::floor(x);
        const float f = x - x0;
        const int32_t i0 = int32_t(x0);
        axis.first[size_t(j)] = 2 * j;
        // At the borders an index is clamped but its weight is kept, so the edge pixel takes both
        // shares and the pair still adds up to 1.
        axis.taps[size_t(2 * j)] = {i0 > 0 ? i0 : 0, 1.0f - f};
        axis.taps[size_t(2 * j + 1)] = {i0 + 1 < srcSize - 1 ? i0 + 1 : srcSize - 1, f};
    }
    axis.first[size_t(newSize)] = 2 * newSize;
}

void img_ResampleAreaBoth(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src, int32_t srcWidth,
                          int32_t srcHeight)
{
    // The weights add up to roughly the product of the two ratios, which RunAlphaWeighted divides
    // out for each pixel.
    TResampleAxis xAxis, yAxis;
    img_BuildAreaAxis(xAxis, srcWidth, newWidth);
    img_BuildAreaAxis(yAxis, srcHeight, newHeight);
    RunAlphaWeighted(dst, newWidth, newHeight, src, srcWidth, xAxis, yAxis);
}

void img_ResampleLinearXAreaY(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src,
                              int32_t srcWidth, int32_t srcHeight)
{
    TResampleAxis xAxis, yAxis;
    // Two taps across and a varying run down; the shared loop takes the run lengths from the
    // tables and needs no special case for the mix.
    img_BuildTwoTapAxis(xAxis, srcWidth, newWidth);
    img_BuildAreaAxis(yAxis, srcHeight, newHeight);
    RunAlphaWeighted(dst, newWidth, newHeight, src, srcWidth, xAxis, yAxis);
}

void img_ResampleAreaXLinearY(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src,
                              int32_t srcWidth, int32_t srcHeight)
{
    // The mirror case: a varying run across and two taps down.
    TResampleAxis xAxis, yAxis;
    img_BuildAreaAxis(xAxis, srcWidth, newWidth);
    img_BuildTwoTapAxis(yAxis, srcHeight, newHeight);
    RunAlphaWeighted(dst, newWidth, newHeight, src, srcWidth, xAxis, yAxis);
}

void img_ResampleBilinear(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src, int32_t srcWidth,
                          int32_t srcHeight)
{
    TResampleAxis xAxis, yAxis;
    img_BuildTwoTapAxis(xAxis, srcWidth, newWidth);
    img_BuildTwoTapAxis(yAxis, srcHeight, newHeight);
    for (int32_t y = 0; y < newHeight; ++y)
    {
        const TResampleTap* rows = &yAxis.taps[size_t(2 * y)];
        uint8_t* out = dst + size_t(y) * size_t(newWidth) * 4;
        for (int32_t x = 0; x < newWidth; ++x)
        {
            const TResampleTap* cols = &xAxis.taps[size_t(2 * x)];
            // Both weight pairs add up to 1, apart from rounding, so a is already the output alpha
            // and plain already the average. That is why there is no weight total here, unlike in
            // CombineAlphaWeighted.
            float a = 0.0f;
            float weighted[3] = {0.0f, 0.0f, 0.0f};
            float plain[3] = {0.0f, 0.0f, 0.0f};
            for (int32_t r = 0; r < 2; ++r)
            {
                const uint8_t* row = src + size_t(rows[r].index) * size_t(srcWidth) * 4;
                for (int32_t c = 0; c < 2; ++c)
                {
                    const uint8_t* p = row + size_t(cols[c].index) * 4;
                    const float w = rows[r].weight * cols[c].weight;
                    const float wa = w * float(p[3]);
                    a += wa;
                    for (int32_t k = 0; k < 3; ++k)
                    {
                        weighted[k] += wa * float(p[k]);
                        plain[k] += w * float(p[k]);
                    }
                }
            }
            uint32_t colour[3];
            // With no alpha in the four taps the plain blend keeps the colour, and the word is
            // stored with alpha 0.
            for (int32_t k = 0; k < 3; ++k)
                colour[k] = RoundClamp(a > 0.0f ? weighted[k] / a : plain[k], 255);
            img_StoreWord(out + 4 * x,
                          img_PackRGBA(colour[0], colour[1], colour[2], a > 0.0f ? RoundClamp(a, IMG_ALPHA_OPAQUE) : 0));
        }
    }
}

// Averages whole blocks in integers, so sums are exact and rounding happens once. It suits source
// sides that are whole multiples of the new ones; a remainder would leave the last columns or rows
// unread.
void img_ResampleBox(uint8_t* dst, int32_t newWidth, int32_t newHeight, const uint8_t* src, int32_t srcWidth,
                     int32_t srcHeight)
{
    const int32_t bx = srcWidth / newWidth;
    const int32_t by = srcHeight / newHeight;
    const uint64_t n = uint64_t(bx) * uint64_t(by);
    // A new side larger than its source side makes a block side 0, and there would be nothing to
    // divide by below.
    if (n == 0)
        DBG_ABORT();
    for (int32_t y = 0; y < newHeight; ++y)
    {
        uint8_t* out = dst + size_t(y) * size_t(newWidth) * 4;
        for (int32_t x = 0; x < newWidth; ++x)
        {
            uint64_t u = 0;
            uint64_t weighted[3] = {0, 0, 0};
            uint64_t plain[3] = {0, 0, 0};
            for (int32_t r = 0; r < by; ++r)
            {
                // Starts at the left edge of row r of the block; output (1, 2) with 3 x 2 blocks
                // begins at source column 3, row 4.
                const uint8_t* p = src + (size_t(y * by + r) * size_t(srcWidth) + size_t(x * bx)) * 4;
                for (int32_t c = 0; c < bx; ++c, p += 4)
                {
                    u += p[3];
                    for (int32_t k = 0; k < 3; ++k)
                    {
                        weighted[k] += uint64_t(p[3]) * p[k];
                        plain[k] += p[k];
                    }
                }
            }
            uint32_t colour[3];
            uint32_t alpha;
            // In a 2 x 2 block with one pixel of red 200 at alpha 128 and three at alpha 0, u is
            // 128, so red is 25600 / 128 = 200 and alpha 128 / 4 = 32. An opaque block skips this
            // branch because its plain average is the same, and a transparent one because u would
            // be the divisor.
            if (u != 0 && u != uint64_t(IMG_ALPHA_OPAQUE) * n)
            {
                for (int32_t k = 0; k < 3; ++k)
                    colour[k] = uint32_t(DivRoundEven(weighted[k], u));
                alpha = uint32_t(DivRoundEven(u, n));
            }
            else
            {
                for (int32_t k = 0; k < 3; ++k)
                    colour[k] = uint32_t(DivRoundEven(plain[k], n));
                alpha = u != 0 ? IMG_ALPHA_OPAQUE : 0;
            }
            for (uint32_t& c : colour)
                c = c > 255 ? 255 : c;
            // Source alphas may exceed 128, so the average can too; it is capped at the opaque
            // value.
            img_StoreWord(out + 4 * x,
                          img_PackRGBA(colour[0], colour[1], colour[2], alpha > 128 ? IMG_ALPHA_OPAQUE : alpha));
        }
    }
}

// A side that stays the same counts as enlarged. Its two-tap ratio is 1, which places each output
// exactly on its source pixel with the second weight 0, so that axis is copied unchanged.
TResampleRoutine img_ChooseResampler(int32_t srcWidth, int32_t srcHeight, int32_t newWidth, int32_t newHeight)
{
    const bool enlargeX = srcWidth <= newWidth;
    const bool enlargeY = srcHeight <= newHeight;
    auto whole = [](int32_t a, int32_t b) {
        const int32_t big = a > b ? a : b;
        const int32_t small = a > b ? b : a;
        return small > 0 && big % small == 0;
    };
    // Whole ratios are accepted in both directions, but both axes must have one. Shrinking 640 x
    // 480 to 320 x 160 gives blocks of 2 x 3 and the box routine; 300 x 160 leaves a remainder
    // across and goes to the area routine.
    const bool integral = whole(srcWidth, newWidth) && whole(srcHeight, newHeight);
    if (enlargeX && enlargeY)
        return img_ResampleBilinear;
    if (!enlargeX && !enlargeY)
        return integral ? img_ResampleBox : img_ResampleAreaBoth;
    if (enlargeX)
        return integral ? img_ResampleLinearXAreaY : img_ResampleAreaXLinearY;
    return integral ? img_ResampleAreaXLinearY : img_ResampleLinearXAreaY;
}

TImage img_Resize(const TImage& image, int32_t newWidth, int32_t newHeight, const TPalette* palette)
{
    // Comes before the conversion, so an unchanged size returns the picture in its own format and
    // an indexed one needs no palette.
    if (newWidth == image.m_Width && newHeight == image.m_Height)
        return image;
    const TImage rgba = ToResampleInput(image, palette);
    if (rgba.IsEmpty())
        return TImage();
    // Refusing the size here also keeps zero and negative sides away from the divisions in the
    // routines.
    if (!img_IsSizeAllowed(newWidth, newHeight))
    {
        dbg_Printf("img_Resize: size %d x %d refused (1 to %d a side)\n", newWidth, newHeight, IMG_MAX_DIMENSION);
        return TImage();
    }

    TImage out = img_NewImage(IMGFMT_RGBA32, newWidth, newHeight);
    const TResampleRoutine routine = img_ChooseResampler(rgba.m_Width, rgba.m_Height, newWidth, newHeight);
    uint8_t* dst = out.m_Pixels.LockPtr();
    routine(dst, newWidth, newHeight, rgba.m_Pixels.GetData(), rgba.m_Width, rgba.m_Height);
    out.m_Pixels.UnlockPtr(dst);

    // palette cannot be null here, since ToResampleInput aborts on indexed input without one.
    // Blended colours go to their nearest entries; grey-alpha input, in contrast, stays RGBA in
    // the result.
    if (image.m_Format == IMGFMT_INDEX8)
        return img_MapToPalette(out, *palette, nullptr);
    return out;
}

TImage img_ResampleArea(const TImage& image, int32_t newWidth, int32_t newHeight, const TPalette* palette)
{
    if (newWidth == image.m_Width && newHeight == image.m_Height)
        return image;
    if (image.m_Format == IMGFMT_NONE)
        return TImage();
    // Stricter than img_Resize: a grey-alpha picture aborts here instead of being converted,
    // unless its size is unchanged.
    if (image.m_Format != IMGFMT_RGBA32 && image.m_Format != IMGFMT_INDEX8)
    {
        dbg_Trace("img_ResampleArea: format %d\n", image.m_Format);
        DBG_ABORT();
    }
    const TImage rgba = ToResampleInput(image, palette);
    if (rgba.IsEmpty())
        return TImage();
    if (!img_IsSizeAllowed(newWidth, newHeight))
    {
        dbg_Printf("img_ResampleArea: size %d x %d refused (1 to %d a side)\n", newWidth, newHeight,
                   IMG_MAX_DIMENSION);
        return TImage();
    }

    TResampleAxis xAxis, yAxis;
    img_BuildAreaAxis(xAxis, rgba.m_Width, newWidth);
    img_BuildAreaAxis(yAxis, rgba.m_Height, newHeight);
    // Source pixels per output pixel, which is what the tap weights of one output add up to.
    // Computing it once replaces a running weight total.
    const float area = Ratio(rgba.m_Width, newWidth) * Ratio(rgba.m_Height, newHeight);
    const uint8_t* src = rgba.m_Pixels.GetData();
    const int32_t srcWidth = rgba.m_Width;

    TImage out = img_NewImage(IMGFMT_RGBA32, newWidth, newHeight);
    uint8_t* dst = out.m_Pixels.LockPtr();
    for (int32_t y = 0; y < newHeight; ++y)
    {
        const int32_t r0 = yAxis.first[size_t(y)];
        const int32_t r1 = yAxis.first[size_t(y) + 1];
        for (int32_t x = 0; x < newWidth; ++x)
        {
            const int32_t c0 = xAxis.first[size_t(x)];
            const int32_t c1 = xAxis.first[size_t(x) + 1];
            float a = 0.0f;
            float weighted[3] = {0.0f, 0.0f, 0.0f};
            for (int32_t r = r0; r < r1; ++r)
            {
                const TResampleTap& row = yAxis.taps[size_t(r)];
                const uint8_t* line = src + size_t(row.index) * size_t(srcWidth) * 4;
                for (int32_t c = c0; c < c1; ++c)
                {
                    const TResampleTap& col = xAxis.taps[size_t(c)];
                    const uint8_t* p = line + size_t(col.index) * 4;
                    // Alpha is scaled so that 128 counts as 1 and colours so that 255 counts as 1;
                    // the factors are undone when the word is packed.
                    const float wa = row.weight * col.weight * (float(p[3]) / 128.0f);
                    a += wa;
                    for (int32_t k = 0; k < 3; ++k)
                        weighted[k] += wa * (float(p[k]) / 255.0f);
                }
            }
            uint32_t word = 0;
            // A footprint without alpha becomes the zero word, so its colour is dropped, where the
            // routines of img_Resize would keep it.
            if (a != 0.0f)
            {
                // Halving both sides gives an area of 4. If one of the four pixels is opaque with
                // red 200 and the rest are transparent, a is 1, red comes back as 200 and alpha is
                // 128 * 1 / 4 = 32.
                word = img_PackRGBA(RoundClamp(255.0f * weighted[0] / a, 255), RoundClamp(255.0f * weighted[1] / a, 255),
                                    RoundClamp(255.0f * weighted[2] / a, 255),
                                    RoundClamp(128.0f * a / area, IMG_ALPHA_OPAQUE));
            }
            img_StoreWord(dst + (size_t(y) * size_t(newWidth) + size_t(x)) * 4, word);
        }
    }
    out.m_Pixels.UnlockPtr(dst);

    // The working picture is RGBA, so img_ToIndexed does map it, using the palette the indices
    // came from.
    if (image.m_Format == IMGFMT_INDEX8)
        return img_ToIndexed(out, palette);
    return out;
}
