#include "library/render/soft/SoftRaster.h"

#include <cmath>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "library/foundation/dbg.h"
#include "library/render/soft/SoftwareCore.h"

namespace
{
constexpr TSoftScaleRow MakeScaleRow(int n)
{
    return TSoftScaleRow{double(uint64_t(1) << (16 + n)), 3.0 * double(uint64_t(1) << (35 - n))};
}
}  // namespace

const TSoftScaleRow g_SoftScaleTable[SOFT_SCALE_ROWS] = {
    MakeScaleRow(0), MakeScaleRow(1), MakeScaleRow(2), MakeScaleRow(3), MakeScaleRow(4),  MakeScaleRow(5),
    MakeScaleRow(6), MakeScaleRow(7), MakeScaleRow(8), MakeScaleRow(9), MakeScaleRow(10),
};

namespace
{
// Round to nearest (in the current rounding mode, as llrint), saturating: a far extrapolated q must
// not turn into an undefined conversion. Inline where the target has the conversion instruction: it
// runs twice a span.
int64_t RoundDepth(double value)
{
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
#if defined(__x86_64__) && defined(__SSE2__)
    return _mm_cvtsd_si64(_mm_set_sd(value));
#else
    return std::llrint(value);
#endif
}

int32_t ClampDepth(int64_t z)
{
    return z < INT32_MIN ? INT32_MIN : (z > INT32_MAX ? INT32_MAX : int32_t(z));
}

// One texel of a pixel that passed its depth test: opaque texels write it and its depth, keyed
// ones only where not transparent, translucent ones blend and leave the depth alone.
template <int32_t Kind>
inline void PutTexel(uint8_t& pixel, int32_t& depth, int32_t zc, uint8_t t, const uint8_t* __restrict blend)
{
    if constexpr (Kind == SOFTTEX_OPAQUE)
    {
        depth = zc;
        pixel = t;
    }
    else if constexpr (Kind == SOFTTEX_KEYED)
    {
        if (t != 0)
        {
            depth = zc;
            pixel = t;
        }
    }
    else
        pixel = blend[uint32_t(pixel) * 256u + t];
}

// The pixels of one group: n of them from p and zb, from (U, V) by (dU, dV), at depth zc. Everything
// comes in by value and the frame, depth and table pointers cannot alias: the byte stores would
// otherwise make the compiler read the routine's fields again after every pixel.
template <int32_t Kind, bool Positive>
inline void SpanGroupByPixel(uint8_t* __restrict p, int32_t* __restrict zb, int32_t n, uint32_t U, uint32_t V,
                             uint32_t dU, uint32_t dV, int32_t zc, const uint8_t* __restrict tex, uint32_t columnMask,
                             uint32_t rowMask, int32_t rowShift, const uint8_t* __restrict blend)
{
    for (int32_t i = 0; i < n; ++i)
    {
        const uint8_t t = tex[((U >> 16) & columnMask) + ((V >> rowShift) & rowMask)];
        U += dU;
        V += dV;
        if (Positive ? zc >= zb[i] : zc <= zb[i])
            PutTexel<Kind>(p[i], zb[i], zc, t, blend);
    }
}

template <int32_t Kind, bool Positive>
inline void SpanGroup(uint8_t* __restrict p, int32_t* __restrict zb, int32_t n, uint32_t U, uint32_t V, uint32_t dU,
                      uint32_t dV, int32_t zc, const uint8_t* __restrict tex, uint32_t columnMask, uint32_t rowMask,
                      int32_t rowShift, const uint8_t* __restrict blend)
{
#if defined(__SSE2__)
    // A whole group that passes its depth tests (all of a screen overlay's, most of the scene's):
    // the eight texel addresses side by side (the same wrapping sums as one step at a time), and
    // the pixels written without testing one by one.
    if (n == 8)
    {
        const __m128i z = _mm_set1_epi32(zc);
        const __m128i za = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zb));
        const __m128i zb4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zb + 4));
        // Positive: a pixel fails where the stored depth is greater; negative: where it is less.
        const __m128i failed = Positive ? _mm_or_si128(_mm_cmpgt_epi32(za, z), _mm_cmpgt_epi32(zb4, z))
                                        : _mm_or_si128(_mm_cmpgt_epi32(z, za), _mm_cmpgt_epi32(z, zb4));
        if (_mm_movemask_epi8(failed) == 0)
        {
            const __m128i stepU = _mm_setr_epi32(0, int32_t(dU), int32_t(2u * dU), int32_t(3u * dU));
            const __m128i stepV = _mm_setr_epi32(0, int32_t(dV), int32_t(2u * dV), int32_t(3u * dV));
            const __m128i u0 = _mm_add_epi32(_mm_set1_epi32(int32_t(U)), stepU);
            const __m128i v0 = _mm_add_epi32(_mm_set1_epi32(int32_t(V)), stepV);
            const __m128i u1 = _mm_add_epi32(u0, _mm_set1_epi32(int32_t(4u * dU)));
            const __m128i v1 = _mm_add_epi32(v0, _mm_set1_epi32(int32_t(4u * dV)));
            const __m128i columns = _mm_set1_epi32(int32_t(columnMask));
            const __m128i rows = _mm_set1_epi32(int32_t(rowMask));
            const __m128i shift = _mm_cvtsi32_si128(rowShift);
            alignas(16) uint32_t at[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(at),
                            _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(u0, 16), columns),
                                          _mm_and_si128(_mm_srl_epi32(v0, shift), rows)));
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 4),
                            _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(u1, 16), columns),
                                          _mm_and_si128(_mm_srl_epi32(v1, shift), rows)));
            for (int32_t i = 0; i < 8; ++i)
                PutTexel<Kind>(p[i], zb[i], zc, tex[at[i]], blend);
            return;
        }
    }
#endif
    SpanGroupByPixel<Kind, Positive>(p, zb, n, U, V, dU, dV, zc, tex, columnMask, rowMask, rowShift, blend);
}

// The body shared by every level of a kind; the level's size comes in through the routine record.
// U and V are kept as unsigned words so that stepping past the texture wraps instead of overflowing.
template <int32_t Kind, bool Positive>
void SpanBody(const TSoftSpanRoutine& r, const TSoftSpan& s, int64_t z, int64_t dz)
{
    // The conversion constants are read once: the byte stores below could otherwise alias the rows.
    const double convertU = r.scaleU->convert;
    const double convertV = r.scaleV->convert;
    const uint8_t* const tex = r.texels;
    const uint32_t columnMask = r.columnMask;
    const uint32_t rowMask = r.rowMask;
    const int32_t rowShift = r.rowShift;
    const uint8_t* const blend = s.blendTable;

    uint32_t U = uint32_t(swr_ToFixed(s.u, convertU));
    uint32_t V = uint32_t(swr_ToFixed(s.v, convertV));
    double q = s.q, uq = s.uq, vq = s.vq;
    const double dq = s.dq8, duq = s.duq8, dvq = s.dvq8;
    // A span at one depth (a screen quad's) keeps q as it is, so its reciprocal is the same for
    // every group: taken once. A zero q would turn to +0 on the first step, and is left to the loop.
    const bool flat = dq == 0.0 && q != 0.0;
    const double flatInv = flat ? 1.0 / q : 0.0;

    uint8_t* p = s.pixels;
    int32_t* zb = s.depths;
    int32_t left = s.count;
    while (left > 0)
    {
        // Exact coordinates at the end of this group of 8; the pixels between step linearly.
        q += dq;
        uq += duq;
        vq += dvq;
        const double inv = flat ? flatInv : 1.0 / q;
        const uint32_t endU = uint32_t(swr_ToFixed(uq * inv, convertU));
        const uint32_t endV = uint32_t(swr_ToFixed(vq * inv, convertV));
        const uint32_t dU = uint32_t(int32_t(endU - U) >> 3);
        const uint32_t dV = uint32_t(int32_t(endV - V) >> 3);
        const int32_t n = left < 8 ? left : 8;
        SpanGroup<Kind, Positive>(p, zb, n, U, V, dU, dV, ClampDepth(z), tex, columnMask, rowMask, rowShift, blend);
        p += n;
        zb += n;
        left -= n;
        U = endU;
        V = endV;
        z += dz;
    }
}

template <int32_t Kind>
void SpanRoutine(const TSoftSpanRoutine& r, const TSoftSpan& s)
{
    const int64_t z0 = RoundDepth(double(s.q) * double(s.depthScale));
    const int64_t z8 = RoundDepth(double(s.q + s.dq8) * double(s.depthScale));
    if (z0 >= 0)
        SpanBody<Kind, true>(r, s, z0, z8 - z0);
    else
        SpanBody<Kind, false>(r, s, z0, z8 - z0);
}

bool IsFinite(float f)
{
    return std::isfinite(f);
}

// One edge of the walk, from vertex a down to vertex b.
struct Edge
{
    int32_t b;
    int32_t yEnd;
    int64_t x;  // 16.16; 64 bits so that a steep slope cannot overflow
    int64_t slope;
    float q, uq, vq;
    float dq, duq, dvq;

    void Start(const TSoftVertex* v, const float (*values)[3], int32_t from, int32_t to)
    {
        b = to;
        yEnd = v[to].y;
        const int32_t dy = v[to].y - v[from].y;
        x = int64_t(v[from].x) * 65536;
        slope = std::llround(double(v[to].x - v[from].x) * 65536.0 / double(dy));
        q = values[from][0];
        uq = values[from][1];
        vq = values[from][2];
        const float rows = float(dy);
        dq = (values[to][0] - q) / rows;
        duq = (values[to][1] - uq) / rows;
        dvq = (values[to][2] - vq) / rows;
    }
    void Step()
    {
        x += slope;
        q += dq;
        uq += duq;
        vq += dvq;
    }
    void Advance(int32_t rows)
    {
        x += slope * rows;
        const float k = float(rows);
        q += dq * k;
        uq += duq * k;
        vq += dvq * k;
    }
    int32_t Column() const { return int32_t(x >> 16); }
};

int32_t PrevVertex(int32_t i)
{
    return i == 0 ? 2 : i - 1;
}

int32_t NextVertex(int32_t i)
{
    return i == 2 ? 0 : i + 1;
}

uint32_t Outcode(const TSoftVertex& v, const TSoftRasterTarget& target)
{
    uint32_t code = 0;
    if (v.x < 0)
        code |= 1;
    if (v.x >= target.width)
        code |= 2;
    if (v.y < 0)
        code |= 4;
    if (v.y >= target.height)
        code |= 8;
    return code;
}

// One row between the two edges; false when the edges have crossed and the triangle is done.
bool DrawRow(const TSoftRasterTarget& target, const TSoftTextureLevel& level, int32_t y, const Edge& l,
             const Edge& r)
{
    const int32_t xl = l.Column();
    const int32_t xr = r.Column();
    if (xr < xl)
        return false;
    const float left[3] = {l.q, l.uq, l.vq};
    const float right[3] = {r.q, r.uq, r.vq};
    swr_SetupSpan(target, level, y, xl, xr, left, right);
    return true;
}
}  // namespace

void swr_BuildSpanRoutine(TSoftSpanRoutine& routine, int32_t kind, const uint8_t* texels, int32_t log2Width,
                          int32_t log2Height)
{
    if (log2Width < 0 || log2Width > SOFT_MAX_LOG2_SIZE || log2Height < 0 || log2Height > SOFT_MAX_LOG2_SIZE ||
        !texels)
        dbg_ThrowError("swr_BuildSpanRoutine: level of 2^%d x 2^%d texels cannot be drawn\n", log2Width,
                       log2Height);
    switch (kind)
    {
    case SOFTTEX_OPAQUE:
        routine.draw = &SpanRoutine<SOFTTEX_OPAQUE>;
        break;
    case SOFTTEX_TRANSLUCENT:
        routine.draw = &SpanRoutine<SOFTTEX_TRANSLUCENT>;
        break;
    case SOFTTEX_KEYED:
        routine.draw = &SpanRoutine<SOFTTEX_KEYED>;
        break;
    default:
        dbg_ThrowError("swr_BuildSpanRoutine: unknown texture kind %d\n", kind);
    }
    const uint32_t width = uint32_t(1) << log2Width;
    const uint32_t height = uint32_t(1) << log2Height;
    routine.texels = texels;
    routine.rowShift = 16 - log2Width;
    routine.columnMask = width - 1;
    routine.rowMask = width * (height - 1);
    routine.scaleU = &g_SoftScaleTable[log2Width];
    routine.scaleV = &g_SoftScaleTable[log2Height];
}

TSoftRasterTarget swr_CoreTarget()
{
    const SoftwareCoreState& core = g_SoftCore;
    TSoftRasterTarget target{nullptr, nullptr, 0, 0, core.depthScale, core.blend};
    const int64_t pixels = int64_t(core.width) * int64_t(core.height);
    if (core.width > 0 && core.height > 0 && core.frameBuffer && core.zBuffer && int64_t(core.zBufferSize) >= pixels)
    {
        target.frame = core.frameBuffer;
        target.zbuffer = core.zBuffer;
        target.width = core.width;
        target.height = core.height;
    }
    return target;
}

void swr_SetupSpan(const TSoftRasterTarget& target, const TSoftTextureLevel& level, int32_t y, int32_t xl,
                   int32_t xr, const float left[3], const float right[3])
{
    if (y < 0 || y >= target.height || xr < xl || xr < 0 || xl >= target.width || !level.span.draw)
        return;
    float dq8 = 0.0f, duq8 = 0.0f, dvq8 = 0.0f;
    const int32_t length = xr - xl;
    // A one-pixel span has no gradient (and must not divide by its zero length).
    if (length > 0)
    {
        const float w = float(length);
        dq8 = (right[0] - left[0]) * 8.0f / w;
        duq8 = (right[1] - left[1]) * 8.0f / w;
        dvq8 = (right[2] - left[2]) * 8.0f / w;
    }
    float q = left[0], uq = left[1], vq = left[2];
    int32_t start = xl;
    if (xl < 0)
    {
        const float steps = float(-xl) / 8.0f;
        q += dq8 * steps;
        uq += duq8 * steps;
        vq += dvq8 * steps;
        start = 0;
    }
    const int32_t end = xr >= target.width ? target.width - 1 : xr;

    TSoftSpan span;
    const int64_t at = int64_t(y) * target.width + start;
    span.pixels = target.frame + at;
    span.depths = target.zbuffer + at;
    span.count = end - start + 1;
    span.q = q;
    span.uq = uq;
    span.vq = vq;
    span.u = uq / q;
    span.v = vq / q;
    span.dq8 = dq8;
    span.duq8 = duq8;
    span.dvq8 = dvq8;
    span.depthScale = target.depthScale;
    span.blendTable = target.blendTable;
    level.span.draw(level.span, span);
}

void swr_DrawTriangle(TSoftTriangle& triangle, const TSoftRasterTarget& target)
{
    if (!triangle.level || !target.frame || !target.zbuffer || !target.blendTable || target.width <= 0 ||
        target.height <= 0)
        return;
    const TSoftVertex* v = triangle.vertex;
    float values[3][3];
    for (int32_t i = 0; i < 3; ++i)
    {
        if (v[i].x < -SOFT_MAX_COORDINATE || v[i].x > SOFT_MAX_COORDINATE || v[i].y < -SOFT_MAX_COORDINATE ||
            v[i].y > SOFT_MAX_COORDINATE)
            return;
        values[i][0] = v[i].q;
        values[i][1] = v[i].u * v[i].q;
        values[i][2] = v[i].v * v[i].q;
        if (!IsFinite(values[i][0]) || !IsFinite(values[i][1]) || !IsFinite(values[i][2]) || !IsFinite(v[i].u) ||
            !IsFinite(v[i].v))
            return;
    }
    if (Outcode(v[0], target) & Outcode(v[1], target) & Outcode(v[2], target))
        return;
    if (v[0].q < 0.0f || v[1].q < 0.0f || v[2].q < 0.0f)
        return;

    const TSoftTextureLevel& level = *triangle.level;

    // The top vertex: the smallest row, the lowest index among equals.
    int32_t top = 2;
    for (int32_t i = 1; i >= 0; --i)
    {
        if (v[i].y <= v[top].y)
            top = i;
    }

    if (v[0].y == v[1].y && v[1].y == v[2].y)
    {
        int32_t lo = 0, hi = 0;
        for (int32_t i = 1; i < 3; ++i)
        {
            if (v[i].x < v[lo].x)
                lo = i;
            if (v[i].x > v[hi].x)
                hi = i;
        }
        swr_SetupSpan(target, level, v[0].y, v[lo].x, v[hi].x, values[lo], values[hi]);
        return;
    }

    // The left edge walks to lower indices, the right edge to higher ones; an edge without height is
    // passed over to the vertex after it.
    int32_t la = top, lb = PrevVertex(top);
    if (v[lb].y == v[top].y)
    {
        la = lb;
        lb = PrevVertex(lb);
    }
    int32_t ra = top, rb = NextVertex(top);
    if (v[rb].y == v[top].y)
    {
        ra = rb;
        rb = NextVertex(rb);
    }
    Edge l, r;
    l.Start(v, values, la, lb);
    r.Start(v, values, ra, rb);

    int32_t y = v[top].y;
    for (;;)
    {
        const int32_t segmentEnd = l.yEnd < r.yEnd ? l.yEnd : r.yEnd;
        if (y < 0)
        {
            // Rows above the screen in one step.
            const int32_t k = (segmentEnd < 0 ? segmentEnd : 0) - y;
            l.Advance(k);
            r.Advance(k);
            y += k;
        }
        const int32_t stop = segmentEnd < target.height ? segmentEnd : target.height;
        for (; y < stop; ++y)
        {
            if (!DrawRow(target, level, y, l, r))
                return;
            l.Step();
            r.Step();
        }
        if (y >= target.height)
            return;
        const bool leftEnded = l.yEnd == y;
        const bool rightEnded = r.yEnd == y;
        if (leftEnded && rightEnded)
        {
            // Both edges are at the bottom: its row, and the triangle is done.
            DrawRow(target, level, y, l, r);
            return;
        }
        if (leftEnded)
            l.Start(v, values, l.b, PrevVertex(l.b));
        else
            r.Start(v, values, r.b, NextVertex(r.b));
    }
}

void swr_SetupTriangle(TSoftTriangle& triangle, const TSoftRasterTarget& target)
{
    if (!triangle.level)
        return;
    TSoftVertex* v = triangle.vertex;
    double area = double(v[1].x - v[0].x) * double(v[2].y - v[0].y) -
                  double(v[2].x - v[0].x) * double(v[1].y - v[0].y);
    if (area < 0.0)
    {
        std::swap(v[0], v[1]);
        area = -area;
    }

    TSoftTextureLevel* level = triangle.level;
    if (level->log2Width < 0 || level->log2Width > SOFT_MAX_LOG2_SIZE || level->log2Height < 0 ||
        level->log2Height > SOFT_MAX_LOG2_SIZE)
        return;
    const double w = double(uint32_t(1) << level->log2Width);
    const double h = double(uint32_t(1) << level->log2Height);
    double texels = std::fabs(double(v[1].u - v[0].u) * w * double(v[2].v - v[0].v) * h -
                              double(v[2].u - v[0].u) * w * double(v[1].v - v[0].v) * h);
    const double pixels = 4.0 * area;
    while (texels >= pixels && level->levelsLeft > 1)
    {
        ++level;
        texels *= 0.25;
    }
    triangle.level = level;
    swr_DrawTriangle(triangle, target);
}

void swr_SetupTriangle(TSoftTriangle& triangle)
{
    swr_SetupTriangle(triangle, swr_CoreTarget());
}
