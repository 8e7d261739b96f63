/*
 * Checks a list of mip levels: how it starts out, which level counts as largest, and how a level
 * is looked up by size. Both lookups report through output arguments, which have to stay untouched
 * when nothing qualifies.
 */
#include <gtest/gtest.h>

#include "library/render/image/TMipLevelList.h"
#include "tests/render/ImageTestUtil.h"

using namespace imgtest;

TEST(MipLevelList, StartsWithEmptyLevels)
{
    TMipLevelList list(3);
    EXPECT_EQ(list.m_Count, 3);
    EXPECT_EQ(list.m_BitDepth, 0);
    EXPECT_EQ(list.m_Palette.m_Count, 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(list.m_pLevels[i].m_Format, IMGFMT_NONE);
    EXPECT_EQ(TMipLevelList(-2).m_Count, 0);
}

TEST(MipLevelList, LargestSizeByAreaFirstOfEqualWins)
{
    TMipLevelList list(3);
    // The areas are 256, 2048 and 2048, so only a strictly larger area may replace the best so
    // far.
    list.m_pLevels[0] = Filled(16, 16, 0);
    list.m_pLevels[1] = Filled(64, 32, 0);
    list.m_pLevels[2] = Filled(32, 64, 0);
    int32_t w = 0, h = 0;
    list.GetLargestSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
}

TEST(MipLevelList, AllEmptyLevelsLeaveTheOutputs)
{
    TMipLevelList list(2);
    int32_t w = -7, h = -9;
    list.GetLargestSize(w, h);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -9);
}

TEST(MipLevelList, FindLevelSharesTheFirstMatch)
{
    TMipLevelList list(3);
    list.m_pLevels[0] = Filled(32, 32, Rgba(1, 0, 0, 128));
    list.m_pLevels[1] = Filled(16, 16, Rgba(2, 0, 0, 128));
    list.m_pLevels[2] = Filled(16, 16, Rgba(3, 0, 0, 128));

    TImage found;
    EXPECT_TRUE(list.FindLevel(found, 16, 16));
    // Equal data pointers show that the pixels are shared, not copied, and that level 1 won over
    // level 2.
    EXPECT_EQ(found.m_Pixels.GetData(), list.m_pLevels[1].m_Pixels.GetData());

    TImage untouched = Filled(1, 1, Rgba(9, 9, 9, 9));
    const uint8_t* before = untouched.m_Pixels.GetData();
    EXPECT_FALSE(list.FindLevel(untouched, 16, 32));
    EXPECT_EQ(untouched.m_Pixels.GetData(), before);
    EXPECT_EQ(untouched.m_Width, 1);
}
