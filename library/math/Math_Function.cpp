/*
 * Turns the bytes of a curve asset into two heap arrays, x offsets from the first sample and a
 * record of ready-made coefficients per sample, and evaluates the curve from them. Loading drops
 * the old curve, checks the lengths, applies the scales and offsets in double, then stores floats.
 * Evaluation subtracts the first x, bisects the offsets for the segment and applies that segment's
 * record. The kind is set last and gates evaluation, so a load that fails part way leaves an empty
 * function.
 */
#include "library/math/Math_Function.h"

#include <bit>
#include <cmath>
#include <memory>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"

namespace
{
// The curve assets store 1/6 as the float nearest to it.
constexpr float SIXTH = 1.0f / 6.0f;

// Assembles the value from the top byte down, so it works at any alignment and on any host byte
// order. The caller must have checked that eight bytes are there.
double ReadDouble(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    return std::bit_cast<double>(bits);
}

// Offsets are never negative, so ordering their bit patterns as integers orders the values, and every
// negative input (sign bit set) falls below them all.
inline int32_t Bits(float f) { return std::bit_cast<int32_t>(f); }

[[noreturn]] void Damaged(const char* assetName, const char* problem)
{
    dbg_ThrowError("Math_Function::Load : curve '%s' is damaged (%s)\n", assetName, problem);
}
}  // namespace

// Leaves m_iCount, m_fX0 and the slopes as they were. The kind and the null pointers are what mark
// the function empty, and they also make a second call harmless.
void Math_Function::Free()
{
    delete[] m_pSamples;
    delete[] m_pOffsets;
    m_pSamples = nullptr;
    m_pOffsets = nullptr;
    m_iKind = KIND_EMPTY;
}

void Math_Function::Load(TBuffer buffer, const char* assetName)
{
    LoadFromMemory(buffer.GetData(), buffer.Size(), assetName ? assetName : "");
    buffer.Release();
}

void Math_Function::Load(const char* assetName) { Load(GetAsset(assetName), assetName); }

void Math_Function::LoadFromMemory(const uint8_t* data, int32_t size, const char* assetName)
{
    Free();
    m_iCount = 0;
    if (!assetName)
        assetName = "";
    // Null data counts as zero bytes and fails the first check. The 64-bit type keeps the sums
    // below from overflowing on huge lengths.
    const int64_t available = data ? size : 0;

    // Every length and count comes from the file: each is checked against what is there before use.
    if (available < 5)
        Damaged(assetName, "shorter than its header");
    const int32_t kind = data[0] == 1 ? KIND_CUBIC : KIND_LINEAR;
    const int32_t len1 = le_ReadI32(data + 1);
    if (len1 < 0 || 5 + int64_t(len1) + 4 > available)
        Damaged(assetName, "first block beyond the end");
    const int32_t len2 = le_ReadI32(data + 5 + len1);
    if (len2 < 0 || 9 + int64_t(len1) + len2 + HEADER_SIZE > available)
        Damaged(assetName, "second block or header beyond the end");

    // With len1 = 10 and len2 = 6 the header starts at byte 25 and the samples at byte 125.
    const uint8_t* h = data + 9 + len1 + len2;
    const double xOffset = ReadDouble(h + 0);
    const double yOffset = ReadDouble(h + 8);
    const double xScale = ReadDouble(h + 16);
    const double yScale = ReadDouble(h + 24);
    const double innerXOffset = ReadDouble(h + 64);
    const double innerYOffset = ReadDouble(h + 72);
    const double innerXScale = ReadDouble(h + 80);
    const double innerYScale = ReadDouble(h + 88);
    const int32_t count = le_ReadI32(h + 96);
    m_iCount = count;

    if (count < 2)
    {
        dbg_Trace("Warning: Loading function with insufficient sample count\n");
        m_iKind = KIND_EMPTY;
        return;
    }
    const uint8_t* samples = h + HEADER_SIZE;
    if (int64_t(count) * SAMPLE_SIZE > available - (samples - data))
    {
        m_iCount = 0;
        Damaged(assetName, "samples beyond the end");
    }

    const int32_t recordFloats = kind == KIND_CUBIC ? 4 : 2;
    // Local owners hold the arrays until every sample has passed, so an exception on the way frees
    // them and the members stay null.
    std::unique_ptr<float[]> offsets(new float[size_t(count)]);
    std::unique_ptr<float[]> records(new float[size_t(count) * recordFloats]);
    float x0 = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* s = samples + int64_t(i) * SAMPLE_SIZE;
        double x = ReadDouble(s);
        double y = ReadDouble(s + 8);
        if (s[24] != 0)
        {
            // Flagged samples go through the inner transform first: x = 2 with inner scale 3 and
            // offset 1 gives 7, then outer scale 0.5 and offset 10 give 13.5.
            x = x * innerXScale + innerXOffset;
            y = y * innerYScale + innerYOffset;
        }
        const double X = x * xScale + xOffset;
        const double Y = y * yScale + yOffset;
        float* rec = &records[size_t(i) * recordFloats];
        rec[0] = float(Y);
        if (kind == KIND_CUBIC)
            rec[3] = float(ReadDouble(s + 16));

        if (i == 0)
        {
            x0 = float(X);
            offsets[0] = 0.0f;
            continue;
        }
        // Measured from the rounded x0, the same float that Evaluate subtracts.
        offsets[i] = float(X - double(x0));
        // A step that is not positive (or not finite) would divide by zero or poison every evaluation.
        const float step = offsets[i] - offsets[i - 1];
        if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(1.0f / step))
        {
            m_iCount = 0;
            dbg_ThrowError("Math_Function::Load : curve '%s' has x values that do not increase (sample %d)\n",
                           assetName, i);
        }
        // A segment's coefficients live in the record of its left sample, so they can be filled in
        // only once the right one is known.
        float* prev = &records[size_t(i - 1) * recordFloats];
        if (kind == KIND_LINEAR)
        {
            prev[1] = (rec[0] - prev[0]) / step;
        }
        else
        {
            prev[1] = 1.0f / step;
            prev[2] = step * step * SIXTH;
        }
    }

    const int32_t n = count;
    if (kind == KIND_LINEAR)
    {
        // FindSegment returns the last index at or beyond the end, so the last record repeats the
        // final slope and the line simply continues.
        records[size_t(n - 1) * 2 + 1] = records[size_t(n - 2) * 2 + 1];
    }
    else
    {
        // Where y'' is zero at the end samples, these are the spline's own end derivatives. For y
        // from 1 to 5 over a step of 2, with y'' 0 then 3, the start slope is 2 - 1 = 1.
        const float* r0 = &records[0];
        const float* r1 = &records[4];
        const float h0 = offsets[1] - offsets[0];
        m_fStartSlope = (r1[0] - r0[0]) / h0 + (2.0f * r0[3] - r1[3]) * h0 * SIXTH;
        const float* rl = &records[size_t(n - 1) * 4];
        const float* rp = &records[size_t(n - 2) * 4];
        const float hl = offsets[n - 1] - offsets[n - 2];
        m_fEndSlope = (rl[0] - rp[0]) / hl + rp[3] * hl * SIXTH;
        // The last record has no segment after it.
        records[size_t(n - 1) * 4 + 1] = 0.0f;
        records[size_t(n - 1) * 4 + 2] = 0.0f;
    }

    m_fX0 = x0;
    m_pOffsets = offsets.release();
    m_pSamples = records.release();
    m_iKind = kind;
}

int32_t Math_Function::FindSegment(float offset) const
{
    if (m_iCount < 2 || !m_pOffsets)
        return 0;
    // For offsets 0, 1, 3, 6 and an offset of 2, the middle index 2 lowers hi to 2, then index 1
    // raises lo to 1, the result.
    const int32_t d = Bits(offset);
    int32_t lo = 0;
    int32_t hi = m_iCount;
    while (hi - lo >= 2)
    {
        const int32_t mid = (lo + hi) / 2;
        if (d < Bits(m_pOffsets[mid]))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

float Math_Function::Evaluate(float x) const
{
    if (m_iKind == KIND_EMPTY)
    {
        dbg_Trace("Warning : NULL Math_Function accessed\n");
        return 0.0f;
    }
    const float d = x - m_fX0;
    if (m_iKind == KIND_LINEAR)
    {
        const int32_t i = FindSegment(d);
        const float* r = Record(i);
        return (d - m_pOffsets[i]) * r[1] + r[0];
    }

    const int32_t last = m_iCount - 1;
    if (std::signbit(d))
        return d * m_fStartSlope + Record(0)[0];
    // Written so that a NaN takes this branch too and never indexes past the last sample.
    if (!(d < m_pOffsets[last]))
        return (d - m_pOffsets[last]) * m_fEndSlope + Record(last)[0];
    // Here d is below the last offset, so i is at most count - 2 and record i + 1 exists.
    const int32_t i = FindSegment(d);
    const float* r = Record(i);
    const float* r1 = Record(i + 1);
    const float t = (d - m_pOffsets[i]) * r[1];
    const float g = 1.0f - t;
    // Both cubic terms vanish at t = 0 and t = 1, so the curve passes through its samples. With y
    // 1 and 5, y'' 0 and 3 and a step of 2, t = 0.5 gives -0.75 + 2.5 + 0.5 = 2.25.
    return ((g * g * g - g) * r[3] + (t * t * t - t) * r1[3]) * r[2] + t * r1[0] + g * r[0];
}
