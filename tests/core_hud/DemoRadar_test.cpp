// The demo block's radar files: the radar made from them on a renderer that reads the textures the way
// the hardware loader does, the map model's quad over the block, and the numbered marker cells.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Core/game/kzGame.h"
#include "Core/hud/TRadar.h"
#include "library/foundation/dbg.h"
#include "library/render/font/TFont.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoRadar.h"

namespace
{
// Notes each texture the radar asks for and reads its image through its ".tx".
class FileRender : public RecordingRender
{
public:
    // Sets the display mode at once, so a test can use the renderer as soon as it is constructed.
    FileRender() { Initialize(640, 480, 32); }
    // Keyed by the name asked for, not by the Targa's own. An entry exists only if both the ".tx"
    // and the image it names were found.
    std::map<std::string, TImage> images;
    // Holds every name asked for, including those without a file, so a request can be checked
    // apart from its image.
    std::set<std::string> asked;
    bool IsSoftware() override { return false; }
    TTextureRecord* LoadTexture(const char* name) override
    {
        // Noted before the lookup, so that a texture missing from the folder still counts as asked
        // for.
        asked.insert(name);
        TBuffer tx;
        if (g_pAssetMgr->TryGet((std::string(name) + ".tx").c_str(), tx))
        {
            // The descriptor gives the image's name for the full-size RGBA level, without the
            // extension, which is added below.
            const TTexture descriptor(tx);
            const TString image =
                descriptor.GetLevelImage(TEXIMG_RGBA32, descriptor.GetWidth(), descriptor.GetHeight());
            TBuffer tga;
            if (g_pAssetMgr->TryGet((std::string(image.c_str()) + ".tga").c_str(), tga))
                images[name] = tga_Parse(tga);
        }
        // No texture record is handed out: the tests read the parsed images instead, and the radar
        // and the font are made without records.
        return nullptr;
    }
};

// Packs the first three bytes of a texel into one number, so bytes FF 80 00 give 0xFF8000. Alpha
// is left out: texels that differ only there compare equal. The position must lie inside the
// image.
uint32_t Texel(const TImage& image, int x, int y)
{
    const uint8_t* p = image.m_Pixels.GetData() + (size_t(y) * size_t(image.m_Width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}

// Writes the block's radar files, a font and a faulty descriptor into a temporary game folder and
// mounts it. The recording renderer stands in as the global one, which a TRadar needs when it is
// made.
class DemoRadarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const TDemoFile& f : demo_BuildRadarFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        // A font of 8 x 16 glyphs for the objectives, and a descriptor naming a node the map lacks.
        std::string font;
        // One line per printable character from 32 to 126; character 64 gives "64 0.250000 0.0
        // 0.253906 0.1 8 16". The closing 16 is the line height the objectives test depends on.
        for (int c = 32; c < 127; ++c)
            font += std::to_string(c) + " " + std::to_string(c / 256.0) + " 0.0 " + std::to_string((c + 1) / 256.0) +
                    " 0.1 8 16\n";
        font += "-1\n";
        m_Folders.WriteGame("assets/Trebuchet.ftc", std::vector<uint8_t>(font.begin(), font.end()));
        // Names the real map model, so that the node number is what fails and not the loading of
        // the model.
        const std::string badNode = std::string("\"") + DEMO_RADAR_MODEL + "\" 9 200.0 200.0 3 3 0.0 0.0\n";
        m_Folders.WriteGame(std::string(DEMO_CITY_FOLDER) + "/BadNode.txt",
                            std::vector<uint8_t>(badNode.begin(), badNode.end()));
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
    }
    TestGameFolders m_Folders{"bkn_demoradar"};
    FileRender m_Render;
    // Declared after m_Render, so the global is put back before the renderer is destroyed.
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
};
}  // namespace

TEST_F(DemoRadarTest, TheRadarIsMadeFromTheBlocksFiles)
{
    TRadar radar(DEMO_RADAR_DESCRIPTOR);
    EXPECT_FLOAT_EQ(radar.GetViewWidth(), DEMO_RADAR_VIEW);
    EXPECT_FLOAT_EQ(radar.GetMapWidth(), DEMO_RADAR_VIEW * float(DEMO_RADAR_CELLS));
    EXPECT_FLOAT_EQ(radar.GetMapHeight(), DEMO_RADAR_VIEW * float(DEMO_RADAR_CELLS));
    // These need only be asked for. "FlaresFx" is missing from the next list because no image of
    // it is expected in the block's folder.
    for (const char* name : {"FlaresFx", "MinimapMarkers", "WhiteHalfAlpha", "Minimap Mask", "Minimap"})
        EXPECT_EQ(m_Render.asked.count(name), 1u) << name;
    for (const char* name : {"MinimapMarkers", "WhiteHalfAlpha", "Minimap Mask", "Minimap", "MapReadout_minusbriefs"})
        EXPECT_EQ(m_Render.images.count(name), 1u) << name << " has its image in the block's folder";
    // The track's keys must name the same descriptor, quotes included, or the track and this test
    // would use different radars.
    EXPECT_NE(demo_RadarTrackKeys().find(std::string("RADAR_DESCRIPTOR \"") + DEMO_RADAR_DESCRIPTOR + "\""),
              std::string::npos);
}

TEST_F(DemoRadarTest, TheMarkerAtlasHasThirtyTwoDifferentCells)
{
    TRadar radar(DEMO_RADAR_DESCRIPTOR);
    ASSERT_EQ(m_Render.images.count("MinimapMarkers"), 1u);
    const TImage& atlas = m_Render.images["MinimapMarkers"];
    // The size fixes the grid: 256 / 32 gives 8 columns and 128 / 32 gives 4 rows, 32 cells in
    // all.
    ASSERT_EQ(atlas.m_Width, 256);
    ASSERT_EQ(atlas.m_Height, 128);
    std::set<std::string> cells;
    for (int cell = 0; cell < 32; ++cell)
    {
        std::string s;
        // Cell 13, for instance, is column 5 of row 1 and starts at texel (160, 32). The commas
        // keep neighbouring values from running together, so equal strings mean equal cells.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                s += std::to_string(Texel(atlas, 32 * (cell % 8) + x, 32 * (cell / 8) + y)) + ",";
        cells.insert(s);
    }
    EXPECT_EQ(cells.size(), 32u);
}

// The hardware minimap clears its square before the map: whatever the frame leaves clear outside the
// map's circle shows as black, so the frame covers all of it and nothing of the map.
TEST_F(DemoRadarTest, TheFrameCoversTheMinimapOutsideTheMapsCircle)
{
    TRadar radar(DEMO_RADAR_DESCRIPTOR);
    ASSERT_EQ(m_Render.images.count("Minimap"), 1u);
    ASSERT_EQ(m_Render.images.count("Minimap Mask"), 1u);
    const TImage& frame = m_Render.images["Minimap"];
    const TImage& mask = m_Render.images["Minimap Mask"];
    // With equal sizes, one x and y address the same spot in both images.
    ASSERT_EQ(frame.m_Width, mask.m_Width);
    ASSERT_EQ(frame.m_Height, mask.m_Height);
    const auto alpha = [](const TImage& image, int x, int y) {
        return image.m_Pixels.GetData()[(size_t(y) * size_t(image.m_Width) + size_t(x)) * 4 + 3];
    };
    int uncovered = 0, overMap = 0, mapTexels = 0;
    for (int y = 0; y < frame.m_Height; ++y)
        for (int x = 0; x < frame.m_Width; ++x)
        {
            // The mask is opaque outside the map's circle, so a texel with zero alpha there
            // belongs to the map.
            const bool masked = alpha(mask, x, y) != 0;
            const bool framed = alpha(frame, x, y) != 0;
            uncovered += masked && !framed;
            if (!masked)
            {
                ++mapTexels;
                overMap += framed;
            }
        }
    EXPECT_EQ(uncovered, 0) << "texels outside the map's circle that the frame leaves black";
    ASSERT_GT(mapTexels, 0);
    // Only the ring's inner edge may lie over the map.
    EXPECT_LT(overMap * 5, mapTexels);
    EXPECT_EQ(Texel(frame, 0, 0), Texel(frame, frame.m_Width - 1, frame.m_Height - 1)) << "one rim all round";
    EXPECT_NE(Texel(frame, 10, 10), 0u) << "the corner is a panel, not the cleared black";
}

TEST_F(DemoRadarTest, TheMapShowsTheRingRoadBetweenTheBlockAndTheGrass)
{

    FileRender reader;
    // Called for its side effect on the images; no radar is made here.
    reader.LoadTexture("DemoRadarMap");
    ASSERT_EQ(reader.images.count("DemoRadarMap"), 1u);
    const TImage& map = reader.images["DemoRadarMap"];
    // Along the row through z = 0 (the middle): grass outside, then the road, then the block.
    const int row = map.m_Height / 2;
    const uint32_t outside = Texel(map, 2, row);
    // The map spans 120 units with its centre at 60, so x = -36 lies at (60 - 36) / 120, a fifth
    // of the width. On a map 256 texels wide that is column 51, and x = -25 falls on column 74.
    const uint32_t road = Texel(map, int(map.m_Width * (60.0f - 36.0f) / 120.0f), row);
    const uint32_t block = Texel(map, int(map.m_Width * (60.0f - 25.0f) / 120.0f), row);
    EXPECT_NE(outside, road);
    EXPECT_NE(road, block);
    // The mirrored column: 256 - 1 - 51 = 204 at that same width.
    EXPECT_EQ(Texel(map, map.m_Width - 1 - int(map.m_Width * (60.0f - 36.0f) / 120.0f), row), road)
        << "the ring is the same on the east side";
}

TEST_F(DemoRadarTest, WhatTheRadarCannotBeMadeFromIsFatal)
{
    const struct
    {
        // Each case has one thing wrong: the first has a good descriptor but no renderer, the
        // others a renderer but a bad or absent descriptor.
        const char* descriptor;
        bool renderer;
        const char* message;
    } cases[] = {
        {DEMO_RADAR_DESCRIPTOR, false, "Unsupported renderer for Radar!"},
        {"BadNode.txt", true, "node 9 is not in the map model"},
        {"Missing.txt", true, "Unable to retrieve asset: Missing.txt"},
    };
    for (const auto& c : cases)
    {
        // Lasts for one pass of the loop, so a null renderer does not carry over to the next case.
        ScopedGlobal<TRender*> render(g_pRender, c.renderer ? &m_Render : nullptr);
        // Stays empty if the constructor does not throw, and then the search below fails the test.
        std::string what;
        try
        {
            TRadar radar(c.descriptor);
        }
        catch (const ErrorException& e)
        {
            what = e.what();
        }
        EXPECT_NE(what.find(c.message), std::string::npos) << c.descriptor << ": " << what;
    }
}

TEST_F(DemoRadarTest, ElevenObjectivesScrollOneEntryAFrameUntilTheNewestFits)
{
    TFont font(&m_Render, "Trebuchet");
    // Declared after the font, so the slot is put back before the font is destroyed.
    ScopedGlobal<TFont*> useFont(kzGame::s_pFonts[2], &font);
    // How many entries fit depends on this height, so the scroll values below would mean nothing
    // with another.
    ASSERT_EQ(font.GetLineHeight(), 16);
    TRadar radar(DEMO_RADAR_DESCRIPTOR);
    Pose pose;
    quat_Identity(&pose.q);
    pose.pos = Vec3{0.0f, 0.0f, 0.0f};
    for (int i = 1; i <= 7; ++i)
        radar.AddObjective(("Objective " + std::to_string(i)).c_str());
    // Seven entries fit the 160-unit column under the label: nothing scrolls.
    radar.Draw(0, 0, 640, 480, pose, 1);
    EXPECT_EQ(radar.GetObjectiveScroll(), 0);
    for (int i = 8; i <= 11; ++i)
        radar.AddObjective(("Objective " + std::to_string(i)).c_str());
    std::vector<int32_t> scrolls;
    for (int frame = 0; frame < 6; ++frame)
    {
        // The scroll moves by one per draw. Eleven entries less the seven that fit makes 4,
        // reached on the fourth frame; the last two frames show that it stops there.
        radar.Draw(0, 0, 640, 480, pose, 1);
        scrolls.push_back(radar.GetObjectiveScroll());
    }
    // From the fourth entry on the last seven fit.
    EXPECT_EQ(scrolls, (std::vector<int32_t>{1, 2, 3, 4, 4, 4}));
    // The minimap shows no objectives and leaves the scroll alone.
    radar.Draw(0, 0, 640, 480, pose, 0);
    EXPECT_EQ(radar.GetObjectiveScroll(), 4);
}
