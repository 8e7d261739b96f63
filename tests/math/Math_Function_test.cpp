/*
 * Checks a curve given by samples, from its stored bytes through loading to evaluation. Assets are
 * described as plain values, turned into bytes and handed to a Math_Function, whose results are
 * then compared with values worked out by hand. Lengths and counts can be overridden and the bytes
 * cut, so the same path also produces damaged input. A failed load must not leave an earlier curve
 * behind, so several tests load a good one first into the same object. The last test goes through
 * the asset manager with real files.
 */
#include "library/math/Math_Function.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "tests/common/AssetFolder.h"

namespace
{

struct Sample
{
    double x, y, ypp = 0.0;
    // Non-zero applies the inner scales and offsets to this sample before the outer ones.
    uint8_t flag = 0;
};

// Writes a curve asset byte by byte, little-endian, the way the tools do.
struct CurveAsset
{
    uint8_t kind = 0;  // 1: cubic
    std::vector<uint8_t> block1, block2;
    double xOffset = 0, yOffset = 0, xScale = 1, yScale = 1;
    double innerXOffset = 0, innerYOffset = 0, innerXScale = 1, innerYScale = 1;
    std::vector<Sample> samples;
    // Lets the stored count disagree with the records that follow, as a damaged file would.
    std::optional<int32_t> count;       // written in place of samples.size()
    std::optional<int32_t> len1, len2;  // written in place of the block sizes

    // The layout is the kind byte, two blocks each preceded by its length, twelve doubles, the
    // sample count and then 32 bytes per sample. Three samples and empty blocks make 1 + 4 + 4 +
    // 96 + 4 + 96 = 205 bytes.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        auto i32 = [&](int32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        };
        auto f64 = [&](double v) {
            const uint64_t bits = std::bit_cast<uint64_t>(v);
            for (int i = 0; i < 8; ++i)
                out.push_back(uint8_t(bits >> (8 * i)));
        };
        out.push_back(kind);
        i32(len1.value_or(int32_t(block1.size())));
        out.insert(out.end(), block1.begin(), block1.end());
        i32(len2.value_or(int32_t(block2.size())));
        out.insert(out.end(), block2.begin(), block2.end());
        // The four 7.0 values fill the slots between the outer and the inner scales. They must
        // have no effect, as the expected results are worked out without them.
        for (double v : {xOffset, yOffset, xScale, yScale, 7.0, 7.0, 7.0, 7.0, innerXOffset, innerYOffset,
                         innerXScale, innerYScale})
            f64(v);
        i32(count.value_or(int32_t(samples.size())));
        for (const Sample& s : samples)
        {
            f64(s.x);
            f64(s.y);
            f64(s.ypp);
            out.push_back(s.flag);
            // Padding to 32 bytes. It is not zero, so a reader that took the flag as wider than
            // one byte would see a clear flag as set.
            out.insert(out.end(), 7, 0xEE);
        }
        return out;
    }
};

void Load(Math_Function& f, const CurveAsset& asset, const char* name = "test.fn")
{
    const std::vector<uint8_t> bytes = asset.Bytes();
    f.LoadFromMemory(bytes.data(), int32_t(bytes.size()), name);
}

// The samples lie on y = 10x with uneven spacing, so the expected value at any x is easy to tell,
// inside or beyond the ends.
CurveAsset Linear013()
{
    CurveAsset a;
    a.samples = {{0, 0}, {1, 10}, {3, 30}};
    return a;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t n)
{
    // The minimum keeps the unsigned subtraction from wrapping: cutting 1000 from 205 bytes leaves
    // an empty vector.
    bytes.resize(bytes.size() - std::min(n, bytes.size()));
    return bytes;
}

struct Point
{
    float x, y;
};

TEST(MathFunction, LinearInterpolatesAndExtrapolatesWithTheEndSegments)
{
    const Point points[] = {{0.5f, 5}, {2, 20}, {-1, -10}, {4, 40}, {0, 0}, {1, 10}, {3, 30}, {1.5f, 15}};
    // Any kind byte but 1 selects the linear kind.
    for (uint8_t kindByte : {0, 2, 255})
    {
        SCOPED_TRACE(int(kindByte));
        CurveAsset a = Linear013();
        a.kind = kindByte;
        Math_Function f;
        Load(f, a);
        ASSERT_EQ(f.GetKind(), Math_Function::KIND_LINEAR);
        EXPECT_EQ(f.GetCount(), 3);
        for (const Point& p : points)
            EXPECT_FLOAT_EQ(f.Evaluate(p.x), p.y) << "x = " << p.x;
    }
}

TEST(MathFunction, ScalesAndOffsetsAreFoldedIntoTheSamples)
{
    struct Case
    {
        const char* what;
        CurveAsset asset;
        std::vector<Point> points;
    };
    // The samples move to x = 1, 3 and 7. The first segment then rises 10 over 2, so extrapolating
    // back to x = 0 gives -5.
    CurveAsset shifted = Linear013();
    shifted.xScale = 2;
    shifted.xOffset = 1;

    // Outer scales on every sample, inner ones only where the flag is set (the middle sample):
    // x1 = (1 x 1.5 + 0.25) x 2 + 1 = 4.5, y1 = (10 x 2 + 1) x 3 - 1 = 62.
    CurveAsset inner = Linear013();
    inner.xScale = 2;
    inner.xOffset = 1;
    inner.yScale = 3;
    inner.yOffset = -1;
    // The inner values act first, then the outer ones. The end samples carry no flag and become
    // (1, -1) and (7, 89). Halfway to the flagged sample, at x = 2.75, the value is (-1 + 62) / 2
    // = 30.5.
    inner.innerXScale = 1.5;
    inner.innerXOffset = 0.25;
    inner.innerYScale = 2;
    inner.innerYOffset = 1;
    inner.samples[1].flag = 1;

    // The inner scales stay in the asset and only the flag is cleared, so the middle sample gets
    // the outer ones alone: x = 1 x 2 + 1 = 3, y = 10 x 3 - 1 = 29.
    CurveAsset unflagged = inner;
    unflagged.samples[1].flag = 0;

    const Case cases[] = {
        {"x scale 2, offset 1: samples at 1, 3 and 7", shifted, {{1, 0}, {3, 10}, {7, 30}, {5, 20}, {0, -5}}},
        {"inner scales on a flagged sample", inner, {{1, -1}, {4.5f, 62}, {7, 89}, {2.75f, 30.5f}}},
        {"a clear flag ignores the inner scales", unflagged, {{1, -1}, {3, 29}, {7, 89}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Math_Function f;
        Load(f, c.asset);
        for (const Point& p : c.points)
            EXPECT_FLOAT_EQ(f.Evaluate(p.x), p.y) << "x = " << p.x;
    }
}

TEST(MathFunction, CubicWithoutCurvatureMatchesLinear)
{
    CurveAsset a;
    // With all second derivatives at 0 the cubic terms vanish and straight lines remain, beyond
    // the ends too.
    a.samples = {{-2, 4}, {-0.5, 1}, {1, 7}, {4, -2}, {4.25, 0}};
    Math_Function linear;
    Load(linear, a);
    a.kind = 1;
    Math_Function cubic;
    Load(cubic, a);
    ASSERT_EQ(cubic.GetKind(), Math_Function::KIND_CUBIC);
    // Steps of 0.125 are exact in float, so the loop also lands on every sample. The tolerance
    // grows with the size of the value.
    for (float x = -4.0f; x <= 6.0f; x += 0.125f)
        EXPECT_NEAR(cubic.Evaluate(x), linear.Evaluate(x), 1e-5f * (1 + std::fabs(linear.Evaluate(x)))) << x;
}

TEST(MathFunction, CubicFollowsTheSplineAndExtrapolatesWithItsEndSlopes)
{
    // Natural spline through (0,0), (1,1), (2,0): y''(1) = -3, so y = 1.5x - 0.5x^3 on [0, 1].
    CurveAsset a;
    a.kind = 1;
    a.samples = {{0, 0, 0}, {1, 1, -3}, {2, 0, 0}};
    Math_Function f;
    Load(f, a);
    EXPECT_FLOAT_EQ(f.GetStartSlope(), 1.5f);
    EXPECT_FLOAT_EQ(f.GetEndSlope(), -1.5f);
    const Point points[] = {{0.5f, 0.6875f}, {1.5f, 0.6875f}, {0.25f, 0.3671875f}, {1, 1},
                            {0, 0},          {-1, -1.5f},     {3, -1.5f}};
    for (const Point& p : points)
        EXPECT_FLOAT_EQ(f.Evaluate(p.x), p.y) << "x = " << p.x;
    // Compared exactly, since rounding in either the spline or the end slope would show at the
    // border between them.
    EXPECT_EQ(f.Evaluate(2.0f), 0.0f) << "exactly the last sample";

    // With the exact second derivatives, a cubic polynomial is reproduced between uneven samples.
    auto poly = [](double x) { return x * x * x - 2 * x * x + x + 1; };
    CurveAsset c;
    c.kind = 1;
    // 6x - 4 is the polynomial's second derivative. It is not 0 at the ends, so the stored values
    // must be used as given rather than replaced by those of a natural spline.
    for (double x : {-1.0, 0.0, 0.5, 1.75, 2.0, 3.0})
        c.samples.push_back({x, poly(x), 6 * x - 4});
    Math_Function g;
    Load(g, c);
    for (float x = -1.0f; x < 3.0f; x += 0.0625f)
        EXPECT_NEAR(g.Evaluate(x), poly(x), 2e-5) << "x = " << x;
    EXPECT_EQ(g.Evaluate(3.0f), float(poly(3.0)));
}

TEST(MathFunction, FindSegmentBisectsOnTheOffsets)
{
    Math_Function f;
    EXPECT_EQ(f.FindSegment(1.0f), 0) << "empty";
    CurveAsset a = Linear013();
    a.samples.push_back({7, 0});
    Load(f, a);
    const float inf = std::numeric_limits<float>::infinity();
    // The result is the last sample at or before the offset, and 0 for anything below the first.
    // From 7 on it is 3, the last sample itself, although no segment starts there.
    const std::pair<float, int32_t> cases[] = {{-5, 0}, {-0.0f, 0}, {0, 0}, {0.5f, 0}, {1, 1}, {2.9f, 1},
                                               {3, 2},  {6.99f, 2}, {7, 3}, {100, 3},  {inf, 3}};
    for (const auto& [d, index] : cases)
        EXPECT_EQ(f.FindSegment(d), index) << "offset " << d;
}

TEST(MathFunction, TooFewSamplesLeaveTheFunctionEmpty)
{
    for (int32_t count : {1, 0, -5})
    {
        SCOPED_TRACE(count);
        Math_Function f;
        // A good curve goes in first, so the checks below show that the second load clears it.
        Load(f, Linear013());
        CurveAsset a;
        a.samples = {{2, 3}};
        // One record is present whatever the count says. Too few samples give an empty function
        // without an error, unlike the damaged assets below.
        a.count = count;
        Load(f, a);
        EXPECT_EQ(f.GetKind(), Math_Function::KIND_EMPTY);
        EXPECT_EQ(f.GetOffsets(), nullptr);
        EXPECT_EQ(f.Evaluate(2.0f), 0.0f);
        EXPECT_EQ(f.FindSegment(2.0f), 0);
    }
}

TEST(MathFunction, SkippedBlocksAreSkipped)
{
    CurveAsset a = Linear013();
    // The loader must step over each block by its stored length, or it would read the scales from
    // these filler bytes.
    a.block1.assign(13, 0x41);
    a.block2.assign(5, 0x42);
    Math_Function f;
    Load(f, a);
    EXPECT_FLOAT_EQ(f.Evaluate(2.0f), 20.0f);
    EXPECT_FLOAT_EQ(f.Evaluate(-1.0f), -10.0f);
}

// Every damaged asset stops with a fatal error naming it, and leaves the function empty.
TEST(MathFunction, DamagedCurvesAreRefused)
{
    struct Case
    {
        const char* what;
        CurveAsset asset;
        int32_t cut;  // bytes removed from the end
    };
    // Starts from a curve that loads, so the one change made is the reason for the refusal.
    auto with = [](auto change) {
        CurveAsset a = Linear013();
        change(a);
        return a;
    };
    // The largest lengths and counts also catch 32-bit arithmetic: 5 + (2^31 - 1) overflows, and
    // so does 32 x (2^31 - 1). Cutting 1 byte from the last sample removes only padding, yet the
    // record must be whole. An x of 1 + 1e-12 is larger than 1 as a double but rounds to the same
    // float, so the order must be checked after the conversion.
    const Case cases[] = {
        {"no bytes", Linear013(), 1000},
        {"4 bytes", Linear013(), int32_t(Linear013().Bytes().size()) - 4},
        {"negative first block", with([](CurveAsset& a) { a.len1 = -1; }), 0},
        {"first block past the end", with([](CurveAsset& a) { a.len1 = 5000; }), 0},
        {"first block of 2^31 - 1", with([](CurveAsset& a) { a.len1 = 0x7FFFFFFF; }), 0},
        {"negative second block", with([](CurveAsset& a) { a.len2 = -8; }), 0},
        {"second block past the end", with([](CurveAsset& a) { a.len2 = 0x7FFFFFF0; }), 0},
        {"header cut short", with([](CurveAsset& a) { a.samples.clear(); a.count = 2; }), 1},
        {"more samples than bytes", with([](CurveAsset& a) { a.count = 4; }), 0},
        {"sample count of 2^31 - 1", with([](CurveAsset& a) { a.count = 0x7FFFFFFF; }), 0},
        {"last sample cut short", Linear013(), 1},
        {"repeated x", with([](CurveAsset& a) { a.samples[2].x = 1; }), 0},
        {"decreasing x", with([](CurveAsset& a) { a.samples[2].x = 0.5; }), 0},
        {"x steps lost in float precision", with([](CurveAsset& a) { a.samples[2].x = 1 + 1e-12; }), 0},
        {"NaN x", with([](CurveAsset& a) { a.samples[1].x = std::numeric_limits<double>::quiet_NaN(); }), 0},
        {"repeated x, cubic", with([](CurveAsset& a) { a.kind = 1; a.samples[1].x = 0; }), 0},
        {"infinite x", with([](CurveAsset& a) { a.samples[2].x = std::numeric_limits<double>::infinity(); }), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Cut(c.asset.Bytes(), size_t(c.cut));
        Math_Function f;
        // Without this earlier curve, the emptiness checked at the end would prove nothing about
        // clearing.
        Load(f, Linear013());
        try
        {
            f.LoadFromMemory(bytes.data(), int32_t(bytes.size()), "engine_torque.fn");
            // Reached only if the load did not throw.
            ADD_FAILURE() << "accepted";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find("'engine_torque.fn'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(f.GetKind(), Math_Function::KIND_EMPTY);
        EXPECT_EQ(f.Evaluate(1.0f), 0.0f);
    }
}

// A fresh game folder and user folder for the asset manager, removed afterwards.
class CurveAssetFolders : public ::testing::Test
{
protected:
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) { folders.WriteGame(relative, bytes); }
    TestGameFolders folders{"bkn_curves"};
};

TEST_F(CurveAssetFolders, LoadsByNameThroughTheAssetManager)
{
    CurveAsset grip = Linear013();
    // Halves the values, so f(2) = 10 where the unscaled curve would give 20.
    grip.yScale = 0.5;
    Write("assets/cars/Grip.fn", grip.Bytes());
    Write("assets/cars/broken.fn", Cut(Linear013().Bytes(), 3));
    AssetMgr_AddStandardSources("");

    Math_Function f;
    // Found without its folder and with a different case from the file's name.
    f.Load("grip.fn");
    EXPECT_EQ(f.GetKind(), Math_Function::KIND_LINEAR);
    EXPECT_FLOAT_EQ(f.Evaluate(2.0f), 10.0f);

    try
    {
        // The same object still holds the curve from grip.fn, which the refused load must drop.
        f.Load("broken.fn");
        ADD_FAILURE() << "accepted";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("'broken.fn'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(f.GetKind(), Math_Function::KIND_EMPTY);
}

}  // namespace
