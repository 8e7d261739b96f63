/*
 * Checks a colour quantiser that reduces the pixels added to it to at most n colours. Added
 * colours are gathered in a histogram with their pixel counts; boxes of colours are then cut along
 * their widest byte, and each final box yields its mean.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "library/render/image/Quantise.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

namespace
{
struct Pixels
{
    uint32_t colour;
    uint32_t count;
};

// Adds each colour count times and returns the produced colours as a copy, because q and its array
// are gone after the return. Nothing produced gives an empty vector.
std::vector<uint32_t> Quantise(const std::vector<Pixels>& picture, int32_t n)
{
    TColourQuantiser q;
    for (const Pixels& p : picture)
        for (uint32_t i = 0; i < p.count; ++i)
            q.AddColour(p.colour);
    const int32_t produced = q.Quantise(n);
    return produced > 0 ? std::vector<uint32_t>(q.m_pColours, q.m_pColours + produced) : std::vector<uint32_t>();
}
} // namespace

TEST(Quantiser, OneColourGivesOneColourWhateverN)
{
    for (int32_t n : {1, 2, 256})
        EXPECT_EQ(Quantise({{Rgba(12, 34, 56, 78), 50}}, n), (std::vector<uint32_t>{Rgba(12, 34, 56, 78)})) << n;
}

TEST(Quantiser, FewerColoursThanNComeBackExactly)
{
    const std::vector<uint32_t> colours = {Rgba(200, 10, 10, 128), Rgba(10, 200, 10, 128), Rgba(10, 10, 200, 64)};
    std::vector<uint32_t> got = Quantise({{colours[0], 5}, {colours[1], 1}, {colours[2], 9}}, 256);
    std::vector<uint32_t> expected = colours;
    // Both sides are sorted because the order of the output is not what is being tested.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST(Quantiser, CutsAlongTheWidestByteAlphaIncluded)
{
    // Alone on alpha: both colours survive a cut into two.
    std::vector<uint32_t> two = Quantise({{Rgba(10, 10, 10, 0), 1}, {Rgba(10, 10, 10, 128), 1}}, 2);
    std::sort(two.begin(), two.end());
    EXPECT_EQ(two, (std::vector<uint32_t>{Rgba(10, 10, 10, 0), Rgba(10, 10, 10, 128)}));

    // Red spreads 10, alpha 100: the cut on alpha keeps the transparent colour alone.
    EXPECT_EQ(Quantise({{Rgba(0, 0, 0, 0), 1}, {Rgba(0, 0, 0, 100), 1}, {Rgba(10, 0, 0, 100), 1}}, 2),
              (std::vector<uint32_t>{Rgba(0, 0, 0, 0), Rgba(5, 0, 0, 100)}));
}

TEST(Quantiser, MeansCountEachColourOnce)
{
    // The mean ignores pixel counts: (0 + 255) / 2 is cut to 127, whereas weighting by pixels
    // would give about 252.
    EXPECT_EQ(Quantise({{Rgba(0, 0, 0, 128), 1}, {Rgba(255, 255, 255, 128), 99}}, 1),
              (std::vector<uint32_t>{Rgba(127, 127, 127, 128)}));
}

// Equal spreads, but the blue pair holds nearly all pixels: it is the box split, although a tie
// would go to the later (red) box.
TEST(Quantiser, BoxWithMorePixelsIsSplitFirst)
{
    // Three colours take two cuts. The first parts red from blue, the second splits blue, and the
    // uncut red box yields (250 + 255) / 2, cut to 252.
    EXPECT_EQ(Quantise({{Rgba(0, 0, 250, 255), 1000},
                        {Rgba(0, 0, 255, 255), 1000},
                        {Rgba(250, 0, 0, 255), 1},
                        {Rgba(255, 0, 0, 255), 1}},
                       3),
              (std::vector<uint32_t>{Rgba(0, 0, 250, 255), Rgba(252, 0, 0, 255), Rgba(0, 0, 255, 255)}));
}

TEST(Quantiser, CountsAndEmptyCases)
{
    TColourQuantiser q;
    EXPECT_EQ(q.Quantise(16), 0) << "no colours";
    EXPECT_EQ(q.AddColour(5), 1u);
    EXPECT_EQ(q.AddColour(6), 2u);
    // The return value is the running total of pixels, so a repeated colour still raises it to 3
    // while the distinct count stays at 2.
    EXPECT_EQ(q.AddColour(5), 3u);
    EXPECT_EQ(q.GetHistogram().GetDistinctCount(), 2u);
    EXPECT_EQ(q.GetHistogram().GetPixelCount(5), 2u);
    EXPECT_EQ(q.GetHistogram().GetPixelCount(7), 0u);
    EXPECT_EQ(q.Quantise(0), 0);
    EXPECT_EQ(q.Quantise(1), 1);
}

TEST(Quantiser, ManyColoursChainASecondHashBlock)
{
    TColourQuantiser q;
    // The multiplier below is odd, so products modulo 2^32 do not repeat and 9000 indices give
    // 9000 distinct colours. That exceeds both the first hash block's 8209 and a pool block's
    // 8190, hence two blocks of each.
    const uint32_t distinct = 9000;
    for (uint32_t i = 0; i < distinct; ++i)
    {
        // Spread over the words, with every third colour added twice.
        const uint32_t colour = i * 2654435761u;
        q.AddColour(colour);
        if (i % 3 == 0)
            q.AddColour(colour);
    }
    const TColourHistogram& h = q.GetHistogram();
    EXPECT_EQ(h.GetDistinctCount(), distinct);
    EXPECT_EQ(h.GetHash().GetBlockCount(), 2);
    EXPECT_EQ(h.GetHash().GetCapacity(), 8209u);
    ASSERT_NE(h.GetHash().GetNext(), nullptr);
    EXPECT_EQ(h.GetHash().GetNext()->GetCapacity(), 16421u);
    EXPECT_EQ(h.GetPoolBlockCount(), 2) << "8190 nodes a block";
    for (uint32_t i = 0; i < distinct; ++i)
        ASSERT_EQ(h.GetPixelCount(i * 2654435761u), i % 3 == 0 ? 2u : 1u) << "colour " << i;
    EXPECT_EQ(q.Quantise(256), 256);
}
