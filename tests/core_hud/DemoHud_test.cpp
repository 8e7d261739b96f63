#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TimerList.h"
#include "Scripts/GameScripts.h"
#include "gamedata/BleakDB.h"
#include "library/foundation/ArchiveWriter.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "tests/core_hud/HudFixture.h"
#include "tools/demogen/DemoHud.h"

namespace
{
using namespace hudtest;

// Reads each texture the way the hardware loader does: its ".tx", then the Targa it names.
class FileRender : public HudRender
{
public:
    std::map<std::string, TImage> images;
    TTextureRecord* LoadTexture(const char* name) override
    {
        TBuffer tx;
        if (g_pAssetMgr->TryGet((std::string(name) + ".tx").c_str(), tx))
        {
            const TTexture descriptor(tx);
            const TString image =
                descriptor.GetLevelImage(TEXIMG_RGBA32, descriptor.GetWidth(), descriptor.GetHeight());
            TBuffer tga;
            if (g_pAssetMgr->TryGet((std::string(image.c_str()) + ".tga").c_str(), tga))
                images[name] = tga_Parse(tga);
        }
        return HudRender::LoadTexture(name);
    }
};

uint32_t Alpha(const TImage& image, int x, int y)
{
    return image.m_Pixels.GetData()[(size_t(y) * size_t(image.m_Width) + size_t(x)) * 4 + 3];
}

uint32_t Texel(const TImage& image, int x, int y)
{
    const uint8_t* p = image.m_Pixels.GetData() + (size_t(y) * size_t(image.m_Width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

// The texels of a rectangle as one string, to tell cells apart.
std::string Cell(const TImage& image, int x0, int y0, int w, int h)
{
    std::string s;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            s += std::to_string(Texel(image, x, y)) + ",";
    return s;
}

class DemoHudTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        TPakWriter pak;
        for (const TDemoFile& f : demo_BuildHudFiles())
            ASSERT_TRUE(pak.AddEntry(f.path.c_str(), f.bytes.data(), f.bytes.size(), true));
        m_Folders->WriteGame("assets/stuff/keep.txt", {});
        ASSERT_TRUE(pak.Write((m_Folders->Root() + "/game/assets/stuff/hud").c_str()));
        AssetMgr_Destroy();
        ASSERT_TRUE(MountAssetFolder(m_Folders->Root() + "/game"));
    }
};

TEST_F(DemoHudTest, TheArchiveHoldsEveryTextureTheDisplayLoads)
{
    FileRender render;
    render.software = true;
    render.Initialize(640, 480, 32);
    THud hud(&render, 640, 480);
    const std::map<std::string, int> sizes = {{"HUD", 256},       {"revcounter", 256}, {"HUD_soft", 128},
                                              {"Powerups1", 128}, {"Powerups2", 128},  {"Powerups3", 128},
                                              {"Powerups4", 128}, {"Powerups5", 128},  {"MissionTarget", 64}};
    for (const auto& [name, size] : sizes)
    {
        ASSERT_EQ(render.images.count(name), 1u) << name;
        EXPECT_EQ(render.images[name].m_Width, size) << name;
        EXPECT_EQ(render.images[name].m_Height, size) << name;
    }

    // Every texel region of "HUD" is a panel of its own colour.
    const TImage& panel = render.images["HUD"];
    const int centres[][2] = {{63, 30},   {63, 95},   {192, 63},  {192, 231}, {253, 240}, {36, 178},
                              {103, 178}, {20, 143},  {153, 134}, {153, 150}, {153, 166}, {216 + 19, 128 + 11}};
    std::set<uint32_t> colours;
    for (const auto& c : centres)
        colours.insert(Texel(panel, c[0], c[1]));
    EXPECT_EQ(colours.size(), std::size(centres));

    // Ten dial cells, each drawn differently (its number and its needle).
    const TImage& dial = render.images["revcounter"];
    std::set<std::string> cells;
    for (int c = 0; c < 10; ++c)
        cells.insert(Cell(dial, 80 * (c / 4), 55 * (c % 4), 80, 55));
    EXPECT_EQ(cells.size(), 10u);

    // The soft diagram's part 1 in each level's colour at its level's offset.
    const TImage& soft = render.images["HUD_soft"];
    const uint32_t levelColours[4] = {0x2EFF8E, 0xF0FF2B, 0xFF2E34, 0x071D29};
    for (int level = 1; level <= 4; ++level)
        EXPECT_EQ(Texel(soft, 19 + 64 * ((level - 1) & 1) + 19, 1 + 32 * ((level - 1) & 2) + 30),
                  levelColours[level - 1])
            << level;

    const TImage& icons = render.images["Powerups4"];
    std::set<std::string> iconCells;
    for (int c = 0; c < 16; ++c)
        iconCells.insert(Cell(icons, 32 * (c % 4), 32 * (c / 4), 32, 32));
    EXPECT_EQ(iconCells.size(), 16u);

    // The display adds the icons onto the scene: in every sheet a cell's ground is dark, so that it
    // adds little to a bright sky, and its number is white.
    for (int sheet = 1; sheet <= 5; ++sheet)
    {
        const std::string name = "Powerups" + std::to_string(sheet);
        SCOPED_TRACE(name);
        const TImage& image = render.images[name];
        for (int c = 0; c < 16; ++c)
        {
            SCOPED_TRACE(c);
            const int x0 = 32 * (c % 4), y0 = 32 * (c / 4);
            const uint32_t ground = Texel(image, x0 + 15, y0 + 26);
            EXPECT_LE(std::max({ground >> 16, (ground >> 8) & 255u, ground & 255u}), 64u);
            // The tens digit (0 or 1) has its top middle texel set.
            EXPECT_EQ(Texel(image, x0 + 8, y0 + 8), 0xFFFFFFu);
        }
    }
}

// The race start's sprite finds "321go" in the archive: each count's timer loads it and draws its
// cell, and each cell holds a large glyph of its own, opaque on a clear ground, nothing crossing
// into the next cell.
TEST_F(DemoHudTest, TheCountdownSpriteLoadsItsTextureWithAGlyphInEachCell)
{
    FileRender render;
    render.Initialize(640, 480, 32);
    TimerList timers;
    ScopedGlobal useRender(g_pRender, static_cast<TRender*>(&render));
    ScopedGlobal useTimers(kzGame::s_pTimerList, &timers);
    ScopedGlobal useState(kzGame::s_iGameState, int32_t(GAMESTATE_INGAME));
    ScopedGlobal useScaleX(kzGame::s_fScreenScaleX, 1.0f);
    ScopedGlobal useScaleY(kzGame::s_fScreenScaleY, 1.0f);
    ScopedGlobal useDb(g_pBleakDB, static_cast<BleakDB*>(nullptr));
    for (int32_t count = 0; count <= 3; ++count)
    {
        SCOPED_TRACE(count);
        render.quads.clear();
        Timer* timer = SCR_AddCountdownSprite(count, COUNTDOWN_SPRITE_DURATION);
        ASSERT_NE(timer, nullptr);
        timers.Update(0.4f);
        const auto* sprite = static_cast<const TCountdownSprite*>(timer->m_pUserData);
        ASSERT_NE(sprite, nullptr);
        EXPECT_NE(sprite->pTexture, nullptr) << "the sprite has its texture";
        ASSERT_FALSE(render.quads.empty());
        EXPECT_EQ(render.quads.back().texture, DEMO_COUNTDOWN_TEXTURE);
        while (timers.FindByCallback(SCR_CountdownSpriteTimer) != nullptr)
            timers.Update(0.4f);
    }

    ASSERT_EQ(render.images.count(DEMO_COUNTDOWN_TEXTURE), 1u);
    const TImage& image = render.images[DEMO_COUNTDOWN_TEXTURE];
    ASSERT_EQ(image.m_Width, DEMO_COUNTDOWN_WIDTH);
    ASSERT_EQ(image.m_Height, DEMO_COUNTDOWN_HEIGHT);
    // x0, y0, x1, y1 of 3, 2, 1 and GO.
    const int cells[4][4] = {{0, 0, 94, 65}, {94, 0, 196, 65}, {196, 0, 256, 65}, {20, 65, 218, 128}};
    std::set<std::string> looks;
    for (const auto& cell : cells)
    {
        SCOPED_TRACE(cell[0]);
        int opaque = 0, clear = 0;
        int top = cell[3], bottom = cell[1], left = cell[2], right = cell[0];
        for (int y = cell[1]; y < cell[3]; ++y)
            for (int x = cell[0]; x < cell[2]; ++x)
            {
                const uint32_t a = Alpha(image, x, y);
                if (a == 0)
                {
                    ++clear;
                    continue;
                }
                EXPECT_EQ(a, uint32_t(IMG_ALPHA_OPAQUE)) << x << ", " << y;
                ++opaque;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        // Large: the glyph stands most of the cell's height, and leaves clear texels about it.
        EXPECT_GE(bottom - top + 1, (cell[3] - cell[1]) * 3 / 4);
        EXPECT_GT(top, cell[1]);
        EXPECT_LT(bottom, cell[3] - 1);
        EXPECT_GT(left, cell[0]);
        EXPECT_LT(right, cell[2] - 1);
        EXPECT_GT(opaque, 0);
        EXPECT_GT(clear, opaque / 2);
        std::string shape = std::to_string(right - left) + "x" + std::to_string(bottom - top) + ":";
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                shape += Alpha(image, x, y) != 0 ? '#' : '.';
        looks.insert(shape);
    }
    EXPECT_EQ(looks.size(), 4u) << "each count its own shape";
    // Beside GO, under the top row, nothing shows.
    for (int y = 65; y < 128; ++y)
        for (int x : {0, 19, 218, 255})
            EXPECT_EQ(Alpha(image, x, y), 0u) << x << ", " << y;
}
}  // namespace
