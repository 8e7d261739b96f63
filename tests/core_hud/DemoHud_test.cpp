#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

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
}
}  // namespace
