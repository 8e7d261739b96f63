// Evaluation of the Bezier paths: sequence selection, automatic tangents, chord lengths, points,
// banked frames and the debug arrows.
#include "library/math/SplineBezier.h"

#include <bit>
#include <cmath>

#include "library/math/TSplineArrows.h"

TSplineArrows* g_pSplineArrows = nullptr;

namespace
{
// Just below 1: a frame at t = 1 would wrap round to the start of a closed path.
const float FRAME_T_MAX = std::bit_cast<float>(0x3F7FFF58u);

Vec3 Normalised(Vec3 v)
{
    return vec3_NormalizeInPlace(v);
}
} // namespace

// An index out of range selects nothing: the sequence becomes -1, its pointers null and the path
// open. The cached tangents, handles and closed flag belong to m_iSequence, so assigning that
// member alone would leave them stale.
int32_t SplineBezier::SetSequence(int32_t index)
{
    if (index < 0 || index >= m_iLineSetCount || !m_pSequences)
    {
        m_iSequence = -1;
        m_pTangents = nullptr;
        m_pHandles = nullptr;
        m_bClosed = 0;
    }
    else
    {
        m_iSequence = index;
        m_pTangents = m_pSequences[index].pTangents;
        m_pHandles = m_pSequences[index].pHandles;
        m_bClosed = uint8_t(m_pSequences[index].closed != 0);
    }
    // With a sequence list this gives the length of the whole list, not of the sequence just
    // chosen; GetPoint narrows it afterwards.
    CalcLength();
    return m_iSequence;
}

int32_t SplineBezier::GetPointCount() const
{
    if (m_iLineSetCount <= 0 || m_iSequence < 0)
        return 0;
    return m_pLineSets[m_iSequence].m_iCount;
}

// Points into the line set itself. Tangents, handles and chord lengths do not follow a point moved
// through it until PrepareSequence runs.
Vec3* SplineBezier::GetControlPoint(int32_t i)
{
    if (m_iLineSetCount <= 0 || m_iSequence < 0)
        return nullptr;
    const SplineLinear& line = m_pLineSets[m_iSequence];
    const int32_t n = line.m_iCount;
    if (n <= 0)
        return nullptr;
    // A C++ remainder takes the sign of the dividend: with 4 points, index -1 gives -1 and is
    // moved up to 3, while 5 gives 1.
    int32_t k = i % n;
    if (k < 0)
        k += n;
    return &line.m_pPoints[k];
}

void SplineBezier::PrepareSequence()
{
    if (m_iLineSetCount <= 0 || m_iSequence < 0 || !m_pTangents)
        return;
    const SplineLinear& line = m_pLineSets[m_iSequence];
    const int32_t n = line.m_iCount;
    // A line set that was never loaded has nothing to prepare.
    if (n < 1)
        return;
    const Vec3* p = line.m_pPoints;
    Vec3* tangent = m_pTangents;
    float* handle = m_pHandles;

    int32_t closed = 1;
    float total = 0.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const Vec3& prev = p[(i + n - 1) % n];
        const Vec3& next = p[(i + 1) % n];
        const Vec3 toNext = next - p[i];
        const Vec3 toPrev = prev - p[i];
        // Handle 2i serves the segment leaving point i and 2i + 1 the one arriving, each about a
        // third of its chord.
        handle[2 * i] = 0.33f * toNext.Length();
        handle[2 * i + 1] = 0.33f * toPrev.Length();
        // Runs from the next point towards the previous one. Tangents therefore point backwards,
        // and GetPoint subtracts them on leaving a point and adds them on arriving.
        tangent[i] = -Normalised((toNext - toPrev) * 0.25f);
        if (i < n - 1)
            total += toNext.Length();
    }

    // With two points both neighbours are the same point, so the difference above is zero. The
    // tangents hold a quarter of the chord instead, and handles of 1 keep that length: ends at 0
    // and 8 get inner control points at 2 and 6.
    if (n == 2)
    {
        closed = 0;
        tangent[0] = -((p[1] - p[0]) * 0.25f);
        tangent[1] = tangent[0];
        handle[0] = 1.0f;
        handle[1] = 0.0f;
        handle[2] = 0.0f;
        handle[3] = 1.0f;
    }
    else if (2.0f * total / float(n) < (p[0] - p[n - 1]).Length())
    {
        // The closing gap is wider than twice the mean spacing: the ends stay open.
        closed = 0;
        // Four points in a row, 10 apart, have a total of 30: the limit is 2 * 30 / 4 = 15, and
        // the gap of 30 opens the path. A square of side 10 has a gap of 10 and stays closed.
        // These end tangents carry their own length, hence the handles of 1.
        tangent[n - 1] = (p[n - 2] - p[n - 1]) * 0.3f;
        tangent[0] = (p[0] - p[1]) * 0.3f;
        handle[0] = 1.0f;
        handle[1] = 0.0f;
        handle[2 * (n - 1)] = 0.0f;
        handle[2 * (n - 1) + 1] = 1.0f;
    }

    // Stored before CalcLength, which reads the sequence's flag to decide whether the closing
    // chord counts.
    m_pSequences[m_iSequence].closed = closed;
    m_bClosed = uint8_t(closed);
    CalcLength();
}

// Refreshes all chords, the closing one included, but adds that one only for a closed path: a
// square of side 10 measures 40 closed and 30 open. It also overwrites m_fLength, even for a
// sequence that is not selected.
float SplineBezier::SequenceLength(int32_t sequence)
{
    m_fLength = 0.0f;
    if (m_iLineSetCount <= 0 || sequence < 0 || sequence >= m_iLineSetCount)
        return 0.0f;
    SplineLinear& line = m_pLineSets[sequence];
    const int32_t n = line.m_iCount;
    if (n < 1)
        return 0.0f;
    for (int32_t i = 0; i < n; ++i)
        line.m_pLengths[i] = (line.m_pPoints[(i + 1) % n] - line.m_pPoints[i]).Length();
    const bool closed = m_pSequences && m_pSequences[sequence].closed != 0;
    const int32_t counted = closed ? n : n - 1;
    float sum = 0.0f;
    for (int32_t i = 0; i < counted; ++i)
        sum += line.m_pLengths[i];
    m_fLength = sum;
    return sum;
}

float SplineBezier::CalcLength()
{
    float length;
    if (m_iListCount <= 0)
    {
        length = SequenceLength(m_iSequence);
    }
    else
    {
        length = 0.0f;
        for (int32_t k = 0; k < m_iListCount; ++k)
            length += SequenceLength(m_pListLines[k]);
    }
    // SequenceLength left only the last entry's length in the member, so the sum is stored after
    // the loop.
    m_fLength = length;
    return length;
}

float SplineBezier::GetTotalDuration() const
{
    float total = 0.0f;
    for (int32_t k = 0; k < m_iListCount; ++k)
        total += m_pListDurations[k];
    return total;
}

Vec3* SplineBezier::GetPoint(Vec3* out, float t)
{
    out->Set(0.0f, 0.0f, 0.0f);
    // Comes before the list is looked at, so a list takes effect only once some sequence is
    // selected.
    if (m_iLineSetCount <= 0 || m_iSequence < 0)
        return out;

    // Into [0, 1). Subtracting whole numbers is exact in floats, so this gives what stepping by one
    // would, without stepping for ever on a huge t.
    if (!(t >= 0.0f && t < 1.0f))
    {
        // 1.25 becomes 0.25 and -0.25 becomes 0.75. A tiny negative t can round to exactly 1,
        // hence the second test.
        t -= std::floor(t);
        if (t >= 1.0f)
            t = 0.0f;
    }

    if (m_iListCount > 0)
    {
        const float total = GetTotalDuration();
        // Durations of zero or less own no share of t (and would divide by zero).
        if (total > 0.0f)
        {
            // Finds the list entry that owns t and rescales t to it. With durations 2 and 3 and t
            // = 0.6, f is 3; the first entry leaves f = 1 and t = 0.2, and the second gives t =
            // 0.2 / 0.6, a third of its way.
            float f = total * t;
            for (int32_t k = 0; k < m_iListCount; ++k)
            {
                const float duration = m_pListDurations[k];
                if (duration <= 0.0f)
                    continue;
                if (f <= duration)
                {
                    SetSequence(m_pListLines[k]);
                    // SetSequence has just put the whole list's length in m_fLength, while t now
                    // runs along this sequence only.
                    SequenceLength(m_pListLines[k]);
                    t = t / (duration / total);
                    break;
                }
                f -= duration;
                t -= duration / total;
            }
        }
        if (m_iSequence < 0)
            return out;
    }

    const SplineLinear& line = m_pLineSets[m_iSequence];
    const int32_t n = line.m_iCount;
    if (n < 1)
        return out;
    const Vec3* p = line.m_pPoints;
    const float d = t * m_fLength;
    if (m_fLength == 0.0f)
    {
        *out = p[0] + m_Offset;
        return out;
    }

    int32_t seg = 0;
    float s0 = 0.0f;
    float sum = 0.0f;
    bool found = false;
    // Chords of 10 and 20 with d = 15 give segment 1, s0 = 10 and u = 5 / 20 = 0.25. Progress is
    // thus shared out by chord length, not by the length of the curve.
    for (int32_t i = 0; i < n; ++i)
    {
        const float before = sum;
        sum += line.m_pLengths[i];
        if (d <= sum)
        {
            seg = i;
            s0 = before;
            found = true;
            break;
        }
    }
    if (!found)
    {
        seg = 0;
        s0 = 0.0f;
    }
    const float span = (s0 + line.m_pLengths[seg]) - s0;
    // Replaced control points may repeat one another: a segment of no length is evaluated at its start.
    const float u = span != 0.0f ? (d - s0) / span : 0.0f;

    const int32_t i0 = seg;
    const int32_t i1 = (seg + 1) % n;
    const Vec3 c0 = p[i0];
    const Vec3 c1 = p[i0] - m_pTangents[i0] * m_pHandles[2 * i0];
    const Vec3 c2 = p[i1] + m_pTangents[i1] * m_pHandles[2 * i1 + 1];
    const Vec3 c3 = p[i1];
    const Vec3* ctrl[4] = {&c0, &c1, &c2, &c3};
    for (int k = 0; k < 4; ++k)
    {
        m_Control[k][0] = ctrl[k]->x;
        m_Control[k][1] = ctrl[k]->y;
        m_Control[k][2] = ctrl[k]->z;
        m_Control[k][3] = 1.0f;
    }

    m_Param[0] = u * u * u;
    m_Param[1] = u * u;
    m_Param[2] = u;
    m_Param[3] = 1.0f;
    float b[4];
    // Row i of the basis goes with element i of the power vector and column j with control point
    // j, so b holds one weight per control point.
    for (int j = 0; j < 4; ++j)
        b[j] = m_Param[0] * m_Basis.At(0, j) + m_Param[1] * m_Basis.At(1, j) + m_Param[2] * m_Basis.At(2, j) +
               m_Param[3] * m_Basis.At(3, j);

    Vec3 r{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k)
    {
        r.x += b[k] * m_Control[k][0];
        r.y += b[k] * m_Control[k][1];
        r.z += b[k] * m_Control[k][2];
    }
    *out = r + m_Offset;
    return out;
}

Mat34* SplineBezier::GetFrame(Mat34* out, float t, float upX, float upY, float upZ)
{
    out->SetIdentity();
    // Without a sequence every sample is the origin and the axes would come out as not-a-number.
    if (m_iLineSetCount <= 0 || m_iSequence < 0)
        return out;

    if (t >= 1.0f)
        t = FRAME_T_MAX;
    else if (!(t >= 0.0f))
        t = 0.0f;

    // Whether the ends join is a property of the sequence t falls in, which a sequence list selects.
    // Without a list the sequence stays, and only an open path's first half uses this point.
    Vec3 a, b, p{0.0f, 0.0f, 0.0f};
    if (m_iListCount > 0 || (!m_bClosed && t < 0.5f))
        GetPoint(&p, t);
    // Read after the sampling above, which may have switched sequence. A closed path is sampled on
    // both sides of t; an open one looks back in its second half and ahead in its first, so that
    // these samples do not wrap past an end.
    if (m_bClosed)
    {
        GetPoint(&a, t - 0.001f);
        GetPoint(&b, t + 0.001f);
        GetPoint(&p, t);
    }
    else if (t >= 0.5f)
    {
        GetPoint(&a, t - 0.002f);
        GetPoint(&p, t);
        b = p;
    }
    else
    {
        a = p;
        GetPoint(&b, t + 0.002f);
    }

    Vec3 curve{0.0f, 0.0f, 0.0f};
    // While m_fLastFrameT is -1 the curve stays zero and the frame is not banked. The t stored
    // below lets the next call bank.
    if (m_fLastFrameT != -1.0f)
    {
        if (m_fLength == 0.0f)
            m_fLength = 1.0f;
        // Ten units of length as a share of t: 0.05 on a path of 200.
        const float h = 10.0f / m_fLength;
        Vec3 ahead, behind;
        GetPoint(&ahead, t + h);
        GetPoint(&behind, t - h);
        curve = (ahead - p) - (p - behind);
    }

    const Vec3 up{upX, upY, upZ};
    Vec3 forward = Normalised(b - a);
    Vec3 side = CrossProduct(forward, up);
    if (side.LengthSq() == 0.0f)
        side.Set(0.0f, 0.0f, 1.0f);
    Vec3 up1 = CrossProduct(side, forward);
    if (up1.LengthSq() == 0.0f)
        up1.Set(0.0f, 1.0f, 0.0f);

    // Height is left out, so a purely vertical bend adds no bank. The cap limits the lean: with
    // forward x and up y, a bank of 2 along z tilts up by about 63 degrees.
    Vec3 bank{m_fBankAmount * curve.x, 0.0f, m_fBankAmount * curve.z};
    const float bankLen = bank.Length();
    if (bankLen > 2.0f)
        bank = bank * (2.0f / bankLen);
    up1 = Normalised(up1 + side * DotProduct(side, bank));

    // Up has been tilted, so side is taken anew from it and up once more from side and forward,
    // which makes the axes perpendicular.
    side = CrossProduct(forward, up1);
    if (side.LengthSq() == 0.0f)
        side.Set(0.0f, 0.0f, 1.0f);
    Vec3 up2 = CrossProduct(side, forward);
    forward = Normalised(forward);
    up2 = Normalised(up2);
    side = Normalised(side);

    Mat33 frame;
    frame.SetRow(0, forward);
    frame.SetRow(1, up2);
    frame.SetRow(2, side);
    m_fLastFrameT = t;

    m_Alignment.rot.Multiply(&out->rot, frame);
    out->pos = p + m_Alignment.pos;
    return out;
}

void SplineBezier::DrawDebug(bool detailed)
{
    TSplineArrows* arrows = g_pSplineArrows;
    if (!arrows || m_iLineSetCount <= 0 || m_iSequence < 0)
        return;

    const float length = CalcLength();
    // About 200 samples above 100 units, 50 above 10 and 20 below that.
    const float step = length > 100.0f ? 0.005f : (length > 10.0f ? 0.02f : 0.05f);

    if (detailed)
    {
        Vec3 prev;
        float d;
        if (m_bClosed)
        {
            GetPoint(&prev, 1.0f - step);
            d = 0.0f;
        }
        else
        {
            GetPoint(&prev, 0.0f);
            d = step;
        }
        while (d < 1.0f)
        {
            Vec3 p;
            GetPoint(&p, d);
            // Longer gaps are not drawn, such as a jump between two sequences of a list.
            if ((p - prev).Length() < 15.0f)
            {
                // Red at the start shading to yellow at the end.
                const uint32_t green = uint32_t(d * 255.0f) & 0xFFu;
                // At d = 0.5 green is 127 and the colour 0xFFFF7F00.
                arrows->AddArrow(prev, p - prev, 0xFFFF0000u | (green << 8), false);
            }
            prev = p;
            d += step;
        }
        // Sampling may have selected another sequence from the list, or none for an entry out of
        // range, so the test is repeated before the tangents are used.
        if (m_iSequence < 0)
            return;
        const SplineLinear& line = m_pLineSets[m_iSequence];
        for (int32_t i = 0; i < line.m_iCount; ++i)
        {
            const uint32_t colour = i == 0 ? 0xFFDD88FFu : 0xFFAA00FFu;
            const Vec3& pt = line.m_pPoints[i];
            // The arriving handle, then the leaving one, with the signs GetPoint uses for its
            // inner control points.
            arrows->AddArrow(pt, m_pTangents[i] * m_pHandles[2 * i + 1], colour, false);
            arrows->AddArrow(pt, -(m_pTangents[i] * m_pHandles[2 * i]), colour, false);
        }
        return;
    }

    const SplineLinear& line = m_pLineSets[m_iSequence];
    const int32_t n = line.m_iCount;
    if (n < 1)
        return;
    const Vec3* p = line.m_pPoints;
    if (m_bClosed)
        arrows->AddArrow(p[n - 1], p[0] - p[n - 1], 0xFFAAAAFFu, false);
    for (int32_t i = 0; i + 1 < n; ++i)
        arrows->AddArrow(p[i], p[i + 1] - p[i], 0xFFAAAAFFu, false);
}
