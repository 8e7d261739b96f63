/*
 * Checks how a SplineLinear turns points into segments, lengths, directions and an enclosing
 * sphere, and how it reads them from binary records and text assets. Build is the common end of
 * both ways in, so a record or text that parses can still abort there when it holds no points.
 * Binary records are made by the library's writer for good input and by HandRecord for damaged
 * input. LoadFromMemory returns where the next record starts, so several can be read in a row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "library/math/SplineLinear.h"
#include "tests/math/MathTestUtil.h"
#include "tests/math/SplineTestAssets.h"

using spline_test::AssetFolders;
using spline_test::ExpectFatal;

namespace
{
void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    // Lowest byte first. The cast to unsigned makes the shift well defined for negative values
    // such as a length of -1.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    // Copies the bits instead of converting the value, so the reader gets back exactly the same
    // float.
    std::memcpy(&bits, &f, 4);
    PutI32(out, int32_t(bits));
}

// A record made by hand, with a name length and a point count that need not match the bytes.
std::vector<uint8_t> HandRecord(int32_t nameLen, const std::string& name, int32_t count, const std::vector<Vec3>& pts)
{
    // The layout is name length, name bytes without a terminator, point count, then 12 bytes per
    // point. Length and count come from the caller, so they can contradict what follows.
    std::vector<uint8_t> out;
    PutI32(out, nameLen);
    out.insert(out.end(), name.begin(), name.end());
    PutI32(out, count);
    for (const Vec3& p : pts)
    {
        PutF32(out, p.x);
        PutF32(out, p.y);
        PutF32(out, p.z);
    }
    return out;
}
} // namespace

struct BuildCase
{
    const char* what;
    std::vector<Vec3> points;
    int32_t count;
    // One entry per point kept, the last being the closing segment back to the first point. That
    // one is left out of total.
    std::vector<float> lengths;
    // May be shorter than lengths: a closing segment of length zero has no direction, so none is
    // listed and none is checked.
    std::vector<Vec3> directions;
    float total;
};

TEST(SplineLinearBuild, SegmentsLengthsAndDirections)
{
    const BuildCase cases[] = {
        {"right triangle: the closing 5 is stored, not counted",
         {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}},
         3,
         {3, 4, 5},
         {{1, 0, 0}, {0, 1, 0}, {-0.6f, -0.8f, 0}},
         7},
        {"a repeated point is dropped",
         {{1, 1, 1}, {1, 1, 1}, {2, 1, 1}},
         2,
         {1, 1},
         {{1, 0, 0}, {-1, 0, 0}},
         1},
        {"only consecutive repeats go: first and last may be equal",
         {{0, 0, 0}, {0, 0, 2}, {0, 0, 2}, {0, 0, 0}},
         3,
         {2, 2, 0},
         {{0, 0, 1}, {0, 0, -1}},
         4},
    };
    for (const BuildCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SplineLinear line;
        line.Build(c.points.data(), int32_t(c.points.size()));
        ASSERT_EQ(line.m_iCount, c.count);
        EXPECT_FLOAT_EQ(line.m_fLength, c.total);
        for (int32_t i = 0; i < c.count; ++i)
        {
            EXPECT_FLOAT_EQ(line.m_pLengths[i], c.lengths[size_t(i)]) << "segment " << i;
            // The modulo makes the last segment run back to point 0, as with the closing 5 of the
            // triangle from (3, 4, 0).
            const Vec3 next = line.m_pPoints[(i + 1) % c.count];
            ExpectVecNear(line.m_pSegments[i], next - line.m_pPoints[i]);
            if (size_t(i) < c.directions.size())
                ExpectVecNear(line.m_pDirections[i], c.directions[size_t(i)]);
        }
        // The small allowance covers rounding, as points on the surface of the sphere lie exactly
        // at the radius.
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_LE((line.m_pPoints[i] - line.m_Centre).Length(), line.m_fRadius * 1.0001f);
        EXPECT_FLOAT_EQ(line.m_fRadiusSq, line.m_fRadius * line.m_fRadius);
    }
}

// Either side of the pattern search's point limit the sphere is the same: the smallest one.
TEST(SplineLinearBuild, SphereOfLargeSetsIsTheSmallestEnclosingOne)
{
    for (const int n : {SplineLinear::SPHERE_SEARCH_MAX_POINTS, 10000})
    {
        SCOPED_TRACE(n);
        std::vector<Vec3> pts;
        for (int i = 0; i < n; ++i)
        {
            const float a = 6.2831853f * float(i) / float(n);
            // A circle of radius 7 about (10, 5, -2) with a ripple of 0.5 in z. The farthest a
            // point can be from that centre is sqrt(49 + 0.25) = 7.018, which is why 0.05 is
            // enough tolerance.
            pts.push_back(Vec3{10.0f + 7.0f * std::cos(a), 5.0f + 7.0f * std::sin(a), -2.0f + 0.5f * std::sin(5.0f * a)});
        }
        SplineLinear line;
        line.Build(pts.data(), n);
        ExpectVecNear(line.m_Centre, Vec3{10, 5, -2}, 0.05f);
        EXPECT_NEAR(line.m_fRadius, 7.0f, 0.05f);
        EXPECT_FLOAT_EQ(line.m_fRadiusSq, line.m_fRadius * line.m_fRadius);
        // No allowance here: the radius must cover every input point even after rounding.
        for (const Vec3& p : pts)
            ASSERT_LE((p - line.m_Centre).Length(), line.m_fRadius);
    }
}

TEST(SplineLinearBuild, NoPointLeftAbortsAndKeepsTheOldSet)
{
    SplineLinear line;
    const Vec3 pts[] = {{1, 2, 3}, {4, 5, 6}};
    line.Build(pts, 2);
    // The check for no points has to come before the old arrays are given up, or the set would be
    // lost with the error.
    ExpectFatal([&] { line.Build(pts, 0); }, "Abort!");
    ASSERT_EQ(line.m_iCount, 2);
    ExpectVecNear(line.m_pPoints[1], pts[1]);

    line.Release();
    EXPECT_EQ(line.m_iCount, 0);
    EXPECT_EQ(line.m_pPoints, nullptr);
    EXPECT_TRUE(line.m_Name.IsEmpty());
}

TEST(SplineLinearLins, RecordsFollowOneAnother)
{
    const std::vector<Vec3> first = {{0, 0, 0}, {1.5f, -2.25f, 3}};
    const std::vector<Vec3> second = {{7, 7, 7}, {8, 7, 7}, {8, 9, 7}};
    std::vector<uint8_t> bytes;
    SplineLinear_WriteLins(bytes, "road1", first.data(), 2);
    ASSERT_EQ(bytes.size(), 37u);  // 4 + 5 + 4 + 24
    // A second record is appended straight after the first, with no padding. Its empty name takes
    // only the length word.
    SplineLinear_WriteLins(bytes, "", second.data(), 3);

    const uint8_t* end = bytes.data() + bytes.size();
    SplineLinear a, b;
    const uint8_t* next = a.LoadFromMemory(bytes.data(), end, "paths.lins");
    EXPECT_EQ(next, bytes.data() + 37);
    // Starting at the returned pointer, the second read has to use up the buffer exactly: 37 + 44
    // = 81 bytes.
    EXPECT_EQ(b.LoadFromMemory(next, end, "paths.lins"), end);

    EXPECT_STREQ(a.m_Name.c_str(), "road1");
    ASSERT_EQ(a.m_iCount, 2);
    EXPECT_TRUE(BitEqual(a.m_pPoints[1], first[1]));
    EXPECT_STREQ(b.m_Name.c_str(), "");
    ASSERT_EQ(b.m_iCount, 3);
    EXPECT_TRUE(BitEqual(b.m_pPoints[2], second[2]));
    EXPECT_FLOAT_EQ(b.m_fLength, 3.0f);
}

TEST(SplineLinearLins, LongestNameIsRead)
{
    // The upper limit itself is accepted, while the damaged records include a name of 1024 bytes
    // that is refused. One point is enough for Build.
    const std::string name(SplineLinear::LINS_NAME_MAX, 'n');
    const Vec3 pts[] = {{0, 0, 0}};
    std::vector<uint8_t> bytes;
    SplineLinear_WriteLins(bytes, name.c_str(), pts, 1);
    SplineLinear line;
    EXPECT_EQ(line.LoadFromMemory(bytes.data(), bytes.data() + bytes.size(), "x.lins"), bytes.data() + bytes.size());
    EXPECT_EQ(line.m_Name.Length(), SplineLinear::LINS_NAME_MAX);
}

TEST(SplineLinearLins, DamagedRecordsAreRefused)
{
    // Two points are 24 bytes, so a count of 3, needing 36, runs past the end. For 0x7FFFFFFF the
    // byte size no longer fits in 32 bits, so the check must not wrap. Counts of 0 and -5 pass the
    // size check and are stopped by Build.
    const std::vector<Vec3> two = {{0, 0, 0}, {1, 0, 0}};
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"name of 1024 bytes", HandRecord(1024, std::string(1024, 'a'), 2, two), "name of 1024 bytes in <bad.lins>"},
        {"negative name length", HandRecord(-1, "", 2, two), "name of -1 bytes"},
        {"name running past the end", HandRecord(50, "short", 2, {}), "cut short in <bad.lins>"},
        {"point count beyond the bytes", HandRecord(4, "path", 3, two), "of 3 points runs past the end of <bad.lins>"},
        {"huge point count", HandRecord(4, "path", 0x7FFFFFFF, two), "runs past the end"},
        {"no length word", {1, 0}, "cut short"},
        {"no point count", {4, 0, 0, 0, 'p', 'a', 't', 'h'}, "cut short"},
        {"no points at all", HandRecord(4, "path", 0, {}), "Abort!"},
        {"negative point count", HandRecord(4, "path", -5, {}), "Abort!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SplineLinear line;
        ExpectFatal([&] { line.LoadFromMemory(c.bytes.data(), c.bytes.data() + c.bytes.size(), "bad.lins"); },
                    c.message);
        // A refused record leaves the line empty, with no partly filled set.
        EXPECT_EQ(line.m_iCount, 0);
    }
}

TEST(SplineLinearText, ReadsTheTextAssetAndRoundTrips)
{
    AssetFolders folders;
    // Values that are easily lost in text: a fraction without a finite decimal form, a large
    // number and a negative zero. The comparison is by bits, so the writer must print enough
    // digits.
    const std::vector<Vec3> pts = {{0.1f, -2, 3e6f}, {1.0f / 3.0f, 0, -0.0f}, {5, 6, 7}};
    folders.WriteGame("paths/loop.txt", SplineLinear_WriteText(pts.data(), 3));
    // Comments, leading blanks and a point count without a decimal point are all allowed.
    folders.WriteGame("paths/hand.txt", "# a hand-written set\n2\n 0.0 0.0 0.0 # start\n10.0 0.0 0.0\n");
    folders.WriteGame("paths/short.txt", "3\n0.0 0.0 0.0\n1.0 0.0 0.0\n");
    folders.WriteGame("paths/ints.txt", "1\n0 0 0\n");
    folders.Mount();

    SplineLinear loop;
    loop.LoadFromAsset("loop.txt");
    EXPECT_STREQ(loop.m_Name.c_str(), "loop.txt");
    ASSERT_EQ(loop.m_iCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(BitEqual(loop.m_pPoints[i], pts[size_t(i)])) << "point " << i;

    SplineLinear hand;
    // The lookup ignores letter case, and the name is given without the paths folder.
    hand.LoadFromAsset("HAND.TXT");
    ASSERT_EQ(hand.m_iCount, 2);
    EXPECT_FLOAT_EQ(hand.m_fLength, 10.0f);

    SplineLinear bad;
    // A count larger than the points present is an error, and so are coordinates written without a
    // decimal point.
    ExpectFatal([&] { bad.LoadFromAsset("short.txt"); }, "Error! Line:");
    ExpectFatal([&] { bad.LoadFromAsset("ints.txt"); }, "Error! Line:");
    ExpectFatal([&] { bad.LoadFromAsset("missing.txt"); }, "Asset not found");
}
