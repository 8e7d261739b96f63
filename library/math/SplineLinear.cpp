/*
 * Turns a list of points into a closed polyline with its segment vectors, unit directions, lengths
 * and enclosing sphere worked out in advance. The binary record reader and the text reader both
 * collect their points first and hand them to Build, the one place that fills the arrays. Build
 * prepares everything in temporaries and then replaces the old contents. The two writers produce
 * the forms that the readers take, and refuse an empty set before producing any output.
 */
#include "library/math/SplineLinear.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/Geometry.h"

namespace
{
void AppendReal(std::string& out, float v)
{
    if (!TLex::AppendReal(out, v))
        dbg_ThrowError("Line set point that is not a number cannot be written\n");
}
} // namespace

SplineLinear::SplineLinear()
    : m_iCount(0),
      m_pPoints(nullptr),
      m_pDirections(nullptr),
      m_pLengths(nullptr),
      m_pSegments(nullptr),
      m_Centre{0.0f, 0.0f, 0.0f},
      m_fRadius(0.0f),
      m_fRadiusSq(0.0f),
      m_fLength(0.0f)
{
}

SplineLinear::~SplineLinear()
{
    Release();
}

void SplineLinear::Release()
{
    delete[] m_pPoints;
    delete[] m_pDirections;
    delete[] m_pLengths;
    delete[] m_pSegments;
    // The pointers are nulled because Release runs both from Build and from the destructor, and a
    // second delete[] of the same array must not happen.
    m_pPoints = nullptr;
    m_pDirections = nullptr;
    m_pLengths = nullptr;
    m_pSegments = nullptr;
    m_iCount = 0;
    m_Name.Clear();
}

void SplineLinear::Build(const Vec3* points, int32_t count)
{
    // Built aside and swapped in, so that an abort leaves the line set as it was.
    std::unique_ptr<Vec3[]> kept(new Vec3[count > 0 ? count : 0]);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vec3& p = points[i];
        // Equal neighbours would give a segment of length 0 and a division by zero at 1 / len
        // below. The comparison is with the last point kept, so a run such as A A A B shrinks to A
        // B.
        if (n > 0 && p.x == kept[n - 1].x && p.y == kept[n - 1].y && p.z == kept[n - 1].z)
            continue;
        kept[n++] = p;
    }
    if (n < 1)
        DBG_ABORT_TRACE("SplineLinear failed init\n");

    // Sized by the incoming count, although only the first n entries are filled; m_iCount is set
    // to n, so readers stop there.
    std::unique_ptr<Vec3[]> directions(new Vec3[count]);
    std::unique_ptr<float[]> lengths(new float[count]);
    std::unique_ptr<Vec3[]> segments(new Vec3[count]);

    float total = 0.0f;
    for (int32_t i = 0; i < n - 1; ++i)
    {
        const Vec3 v = kept[i + 1] - kept[i];
        const float len = v.Length();
        segments[i] = v;
        lengths[i] = len;
        // The sum covers the n - 1 open segments. For a square of side 10 with four points it is
        // 30, while lengths[3] holds the closing 10.
        total += len;
        directions[i] = v * (1.0f / len);
    }
    // The closing segment; a one-point set gets a zero segment whose direction is not a number.
    const Vec3 closing = kept[0] - kept[n - 1];
    const float closingLen = closing.Length();
    segments[n - 1] = closing;
    lengths[n - 1] = closingLen;
    directions[n - 1] = closing * (1.0f / closingLen);

    Vec3 centre;
    float radius;
    // The pattern search costs the square of the point count; beyond a few hundred points the exact
    // smallest sphere, which the search approaches, is found in linear time instead.
    if (n <= SPHERE_SEARCH_MAX_POINTS)
        geom_BoundingSphere(&centre, &radius, kept.get(), n);
    else
        geom_MinimalSphere(&centre, &radius, kept.get(), n);

    // Release clears the name, so it is carried across; LoadFromAsset relies on this, as it sets
    // the name before calling Build. The old arrays are freed after all reading of points is done,
    // so the caller may pass this line set's own m_pPoints.
    TString name = m_Name;
    Release();
    m_Name = name;
    m_iCount = n;
    m_pPoints = kept.release();
    m_pDirections = directions.release();
    m_pLengths = lengths.release();
    m_pSegments = segments.release();
    m_Centre = centre;
    m_fRadius = radius;
    m_fRadiusSq = radius * radius;
    m_fLength = total;
}

const uint8_t* SplineLinear::LoadFromMemory(const uint8_t* data, const uint8_t* end, const char* assetName)
{
    if (!assetName)
        assetName = "";
    const int64_t avail = data && end > data ? int64_t(end - data) : 0;
    if (avail < 4)
        dbg_ThrowError("Line set record cut short in <%s>\n", assetName);
    const int32_t nameLen = le_ReadI32(data);
    if (nameLen < 0 || nameLen > LINS_NAME_MAX)
        dbg_ThrowError("Line set name of %d bytes in <%s>\n", nameLen, assetName);
    // The 8 bytes are the name length and the point count. A record with a 5-byte name and 2
    // points takes 8 + 5 + 24 = 37 bytes.
    if (avail < 8 + int64_t(nameLen))
        dbg_ThrowError("Line set record cut short in <%s>\n", assetName);

    char name[LINS_NAME_MAX + 1];
    // The length check above keeps this copy, and the terminator after it, inside the buffer.
    std::memcpy(name, data + 4, size_t(nameLen));
    name[nameLen] = '\0';

    const uint8_t* p = data + 4 + nameLen;
    const int32_t count = le_ReadI32(p);
    p += 4;
    const int64_t left = avail - 8 - int64_t(nameLen);
    // The product is taken in 64 bits because count * 12 can exceed an int32_t. A count of zero or
    // less passes here, reads no points and ends in Build's abort.
    if (count > 0 && int64_t(count) * 12 > left)
        dbg_ThrowError("Line set <%s> of %d points runs past the end of <%s>\n", name, count, assetName);

    std::unique_ptr<Vec3[]> points(new Vec3[count > 0 ? count : 0]);
    for (int32_t i = 0; i < count; ++i)
    {
        points[i].Set(le_ReadF32(p), le_ReadF32(p + 4), le_ReadF32(p + 8));
        p += 12;
    }
    Build(points.get(), count);
    // Assigned after Build, so that a record without points leaves the old name in place along
    // with the old arrays.
    m_Name = name;
    return p;
}

void SplineLinear::LoadFromAsset(const TString& name)
{
    m_Name = name;
    TBuffer text = GetAsset(name.c_str());
    TLex lex(text);
    const int32_t count = lex.GetInt();
    // Grown as the reals arrive, so that a count the text cannot back ends in the tokenizer's error
    // rather than in one huge allocation.
    std::vector<Vec3> points;
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = float(lex.GetReal());
        const float y = float(lex.GetReal());
        const float z = float(lex.GetReal());
        points.push_back(Vec3{x, y, z});
    }
    // A count of zero or less leaves the vector empty, which Build treats as a failed load.
    Build(points.data(), int32_t(points.size()));
}

void SplineLinear_WriteLins(std::vector<uint8_t>& out, const char* name, const Vec3* points, int32_t count)
{
    const size_t len = name ? std::strlen(name) : 0;
    if (len > size_t(SplineLinear::LINS_NAME_MAX))
        dbg_ThrowError("Line set name of %zu bytes cannot be written\n", len);
    // Both checks come before the first byte is appended, so a refused line set leaves out
    // unchanged.
    if (count < 1 || !points)
        dbg_ThrowError("Line set <%s> without points cannot be written\n", name ? name : "");
    le_PutI32(out, int32_t(len));
    out.insert(out.end(), name, name + len);
    le_PutI32(out, count);
    // Points are written as given, repeats included. Build drops consecutive equal points on
    // reading, so the loaded count can be smaller than the written one.
    for (int32_t i = 0; i < count; ++i)
    {
        le_PutF32(out, points[i].x);
        le_PutF32(out, points[i].y);
        le_PutF32(out, points[i].z);
    }
}

std::string SplineLinear_WriteText(const Vec3* points, int32_t count)
{
    if (count < 1 || !points)
        dbg_ThrowError("Line set without points cannot be written\n");
    std::string out = std::to_string(count) + "\n";
    for (int32_t i = 0; i < count; ++i)
    {
        AppendReal(out, points[i].x);
        out += ' ';
        AppendReal(out, points[i].y);
        out += ' ';
        AppendReal(out, points[i].z);
        out += '\n';
    }
    return out;
}
