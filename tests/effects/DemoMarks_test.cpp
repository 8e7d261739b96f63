// The demo's mark, oil and sparkle textures and its steam vents: each texture has something to show
// where its effect cuts it, and the block's steam model gives its vents.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "effects/SteamEmitterSet.h"
#include "library/render/image/TImage.h"
#include "tests/effects/DemoTextureUtil.h"
#include "tools/demogen/DemoLevel.h"
#include "tools/demogen/DemoMarks.h"

using fxtest::AlphaIn;
using fxtest::ByPath;
using fxtest::LoadTexture;
using fxtest::Texel;

TEST(DemoMarksTest, TexturesShowWhereTheEffectsCutThem)
{
    const auto files = ByPath(demo_BuildMarkFiles());

    // Every frame of the twinkle shows, the star flaring up to its third frame and dying away.
    const int32_t c = DEMO_SPARKIE_CELL;
    const TImage sparkie = LoadTexture(files, DEMO_SPARKIE_TEXTURE, 4 * c, 2 * c);
    if (!sparkie.m_Pixels.GetData())
        return;
    int64_t frames[8];
    for (int32_t f = 0; f < 8; ++f)
    {
        frames[f] = AlphaIn(sparkie, (f % 4) * c, (f / 4) * c, (f % 4 + 1) * c, (f / 4 + 1) * c);
        EXPECT_GT(frames[f], 0) << "frame " << f;
        // Clear at the cell's edge, so that no frame bleeds into the next.
        EXPECT_LT(Texel(sparkie, (f % 4) * c, (f / 4) * c + c / 2)[3], 8) << "frame " << f;
    }
    EXPECT_GT(frames[2], frames[0]);
    EXPECT_GT(frames[2], frames[7]);
    EXPECT_GT(frames[5], frames[7]);

    const TImage tobrin = LoadTexture(files, DEMO_TOBRIN_SPARKIE_TEXTURE, DEMO_TOBRIN_SPARKIE_SIZE, DEMO_TOBRIN_SPARKIE_SIZE);
    const int32_t t = DEMO_TOBRIN_SPARKIE_SIZE;
    EXPECT_EQ(Texel(tobrin, t / 2, t / 2)[3], IMG_ALPHA_OPAQUE) << "a bright middle";
    EXPECT_GT(Texel(tobrin, t / 2, 2)[3], Texel(tobrin, 4, 4)[3]) << "rays along the axes, not the diagonals";

    // The flash: a ring brighter than the middle, nothing outside the disc.
    const int32_t s = DEMO_PICKUP_SPHERE_SIZE;
    const TImage sphere = LoadTexture(files, DEMO_PICKUP_SPHERE_TEXTURE, s, s);
    EXPECT_GT(Texel(sphere, s / 2, s / 2 - int32_t(0.85f * float(s) / 2))[3], Texel(sphere, s / 2, s / 2)[3]);
    EXPECT_GT(Texel(sphere, s / 2, s / 2)[3], 0);
    EXPECT_EQ(Texel(sphere, 0, 0)[3], 0);

    // The tread: grooves and blocks across the mark.
    const TImage tyre = LoadTexture(files, DEMO_TYRE_TEXTURE, DEMO_TYRE_SIZE, DEMO_TYRE_SIZE);
    EXPECT_GT(AlphaIn(tyre, 0, 0, DEMO_TYRE_SIZE, DEMO_TYRE_SIZE), 0);
    EXPECT_NE(Texel(tyre, 0, 3)[0], Texel(tyre, 4, 3)[0]) << "a groove beside a block";
    const TImage tyreSoft = LoadTexture(files, DEMO_TYRE_SOFT_TEXTURE, DEMO_TYRE_SIZE, DEMO_TYRE_SIZE);
    EXPECT_EQ(tyreSoft.m_Pixels.Size(), tyre.m_Pixels.Size());
    if (tyreSoft.m_Pixels.Size() == tyre.m_Pixels.Size())
    {
        EXPECT_EQ(std::memcmp(tyreSoft.m_Pixels.GetData(), tyre.m_Pixels.GetData(), size_t(tyre.m_Pixels.Size())), 0)
            << "the software renderer's tread is the same";
    }

    // The software renderer's dark pool: solid and black in the middle, clear at the corners.
    const int32_t p = DEMO_OIL_SPILL_SIZE;
    const TImage oil = LoadTexture(files, DEMO_OIL_SPILL_TEXTURE, p, p);
    EXPECT_EQ(Texel(oil, p / 2, p / 2)[3], IMG_ALPHA_OPAQUE);
    EXPECT_EQ(Texel(oil, 1, 1)[3], 0);
    EXPECT_LT(Texel(oil, p / 2 + 8, p / 2 + 8)[0] + Texel(oil, p / 2 + 8, p / 2 + 8)[1], 16);
}

// The block's track names its steam model, whose root holds the three vents east of the start and a
// node of another kind, which makes none.
TEST(DemoMarksTest, TheBlocksSteamModelGivesItsThreeVents)
{
    EXPECT_NE(demo_LevelTrackKeys().find(std::string("STEAM_NODES \"") + DEMO_STEAM_MODEL + "\""), std::string::npos);
    const auto files = ByPath(demo_BuildMarkFiles());
    const std::string path = std::string(DEMO_CITY_FOLDER) + "/" + DEMO_STEAM_MODEL;
    ASSERT_EQ(files.count(path), 1u);
    const std::vector<uint8_t>& bytes = files.at(path).bytes;
    SteamEmitterSet set("FlaresFx", 50);
    set.LoadSteamNodes(TBuffer(bytes.data(), int32_t(bytes.size())), 0, DEMO_STEAM_MODEL);
    ASSERT_EQ(set.GetCount(), DEMO_STEAM_VENTS);
    for (int32_t i = 0; i < DEMO_STEAM_VENTS; ++i)
    {
        const SteamEmitter& e = set.GetEmitter(i);
        EXPECT_EQ(e.position.x, DEMO_STEAM_VENT_POSITIONS[i][0]);
        EXPECT_EQ(e.position.z, DEMO_STEAM_VENT_POSITIONS[i][2]);
        EXPECT_NEAR(e.velocity.y, 0.2f, 1e-6f) << "straight up";
    }
}
