#pragma once
// The software rasteriser: one textured triangle at a time into the 8-bit frame buffer with the
// software Z-buffer. The renderer hands each triangle over as a command record; the set-up picks the
// mip level from the ratio of texel area to pixel area, the edge walk steps 16.16 fixed-point edges
// row by row and every row goes to the level's span routine, which divides for perspective once per
// 8 pixels and steps linearly in between.
//
// Depth is never cleared between frames: the core flips the sign of its depth scale instead, and a
// span compares by the sign of its own depth (>= in a positive frame, <= in a negative one), so every
// value left from the previous frame loses against any new one.
#include <bit>
#include <cstdint>

#include "library/render/TRender.h"

// Texture kinds; the values are the ones the texture record's kind field carries.
enum : int32_t
{
    SOFTTEX_OPAQUE = 1,
    SOFTTEX_TRANSLUCENT = 2,  // blended into the frame through the blend table, no depth write
    SOFTTEX_KEYED = 4,        // texel 0 is a hole
};

// Largest texture side as a power of two (1024) and the rows of the scale table.
constexpr int32_t SOFT_MAX_LOG2_SIZE = 10;
constexpr int32_t SOFT_SCALE_ROWS = SOFT_MAX_LOG2_SIZE + 1;
// Screen coordinates a triangle may have: edges are 16.16 fixed point.
constexpr int32_t SOFT_MAX_COORDINATE = 32767;

// Row n of the scale table: 2^(16 + n), and the constant 1.5 x 2^(36 - n) whose addition in double
// precision leaves value x 2^(16 + n), rounded to nearest, in the low 32 bits of the mantissa.
struct TSoftScaleRow
{
    double scale;
    double convert;
};
extern const TSoftScaleRow g_SoftScaleTable[SOFT_SCALE_ROWS];

// value x 2^(16 + n) rounded to nearest, through the conversion constant of row n; taken modulo 2^32,
// which is what the texture wrap needs.
inline int32_t swr_ToFixed(double value, double convert)
{
    return int32_t(uint32_t(std::bit_cast<uint64_t>(value + convert)));
}
inline int32_t swr_ToFixed(double value, const TSoftScaleRow& row)
{
    return swr_ToFixed(value, row.convert);
}

struct TSoftTextureLevel;
struct TSoftSpanRoutine;

// What the span routines write into: the core's frame geometry and depth state. The frame and the
// Z-buffer both hold width x height entries, row after row.
struct TSoftRasterTarget
{
    uint8_t* frame;
    int32_t* zbuffer;
    int32_t width;
    int32_t height;
    float depthScale;           // +0.5 or -0.5
    const uint8_t* blendTable;  // 65,536 bytes: background x 256 + translucent texel
};

// One row span after clipping, as a span routine receives it: count pixels from the frame pointer,
// with the perspective interpolants at the first pixel, their gradients over 8 pixels and the
// texture coordinates already divided out at the first pixel.
struct TSoftSpan
{
    uint8_t* pixels;
    int32_t* depths;
    int32_t count;        // at least 1
    float q, uq, vq;      // q = 2^22 / w, u x q, v x q at the first pixel
    float u, v;
    float dq8, duq8, dvq8;
    float depthScale;
    const uint8_t* blendTable;
};

using TSoftSpanFunction = void (*)(const TSoftSpanRoutine& routine, const TSoftSpan& span);

// The span routine of one texture level: the body of its kind with the level's size built in.
struct TSoftSpanRoutine
{
    TSoftSpanFunction draw;
    const uint8_t* texels;
    int32_t rowShift;     // 16 - log2 width
    uint32_t columnMask;  // width - 1
    uint32_t rowMask;     // width x (height - 1)
    const TSoftScaleRow* scaleU;  // row log2 width of the scale table
    const TSoftScaleRow* scaleV;  // row log2 height
};

// Fills the routine for a level of that kind and size over its texels. A kind other than the three,
// or a log2 size outside 0..10, raises: the texture loader only builds levels it has checked.
void swr_BuildSpanRoutine(TSoftSpanRoutine& routine, int32_t kind, const uint8_t* texels, int32_t log2Width,
                          int32_t log2Height);

// A texture level record. The first level of a texture is its texture record (handle, references and
// kind of the base record); the following levels come right after it in the same block, each half the
// size of the one before.
struct TSoftTextureLevel : TTextureRecord
{
    TSoftSpanRoutine span;
    uint8_t* texels;       // owned: width x height texel bytes
    int32_t log2Width;     // 0..10
    int32_t log2Height;    // 0..10
    int32_t levelsLeft;    // levels from this one to the smallest, 1 on the smallest
};

// One vertex of a command record: screen column and row, q = 2^22 / w, and the texture coordinates.
struct TSoftVertex
{
    int32_t x;
    int32_t y;
    float q;
    float u;
    float v;
};

// The command record of one triangle, as the renderer writes it at the start of its work buffer.
struct TSoftTriangle
{
    int32_t reserved;        // always 0
    int32_t valueCount;      // always 5: values per vertex
    TSoftTextureLevel* level;  // the texture's first level; the set-up replaces it by the chosen one
    TSoftVertex vertex[3];
};

// The target made from the software core's current state (frame buffer, Z-buffer, depth scale, blend
// table). Null frame or Z-buffer when the core has none.
TSoftRasterTarget swr_CoreTarget();

// Orders the vertices, chooses the mip level and rasterises, into the core's target or into a given one.
void swr_SetupTriangle(TSoftTriangle& triangle);
void swr_SetupTriangle(TSoftTriangle& triangle, const TSoftRasterTarget& target);

// Rasterises with the record's level as it stands (the set-up has ordered the vertices and chosen the
// level). Triangles wholly off one side of the screen, behind the eye (a negative q), with a
// coordinate beyond +-32,767 or with a value that is not finite draw nothing.
void swr_DrawTriangle(TSoftTriangle& triangle, const TSoftRasterTarget& target);

// One row span xl..xr of row y: gradients, clipping to the screen, start values, then the level's span
// routine. left and right are q, u x q, v x q at the span's two ends. Rows outside the screen and
// spans wholly outside it draw nothing.
void swr_SetupSpan(const TSoftRasterTarget& target, const TSoftTextureLevel& level, int32_t y, int32_t xl,
                   int32_t xr, const float left[3], const float right[3]);
