// The front end's demo assets load through the engine's own readers from the menu's folder: every
// texture the menu framework draws, its background picture, the door model that must hide the whole
// view when shut, its samples and the texts it looks up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/TRender.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundSample.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedHierarchyRender.h"
#include "tests/common/ShippedTexts.h"
#include "tests/common/TempLog.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoFigure.h"
#include "tools/demogen/DemoGlow.h"
#include "tools/demogen/DemoHud.h"
#include "tools/demogen/DemoHudSounds.h"
#include "tools/demogen/DemoLevel.h"
#include "tools/demogen/DemoMenu.h"
#include "tools/demogen/DemoMenuSounds.h"
#include "tools/demogen/DemoPictures.h"
#include "tools/demogen/DemoSign.h"
#include "tools/demogen/DemoSounds.h"

namespace
{
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string FileName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Texel (x, y) of a parsed image: rgb and alpha.
uint32_t Rgb(const TImage& image, int x, int y)
{
    const uint8_t* p = image.m_Pixels.GetData() + (size_t(y) * size_t(image.m_Width) + size_t(x)) * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
}
int Alpha(const TImage& image, int x, int y)
{
    return image.m_Pixels.GetData()[(size_t(y) * size_t(image.m_Width) + size_t(x)) * 4 + 3];
}

class DemoMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string game = m_Folders.Root() + "/game";
        std::string error;
        ASSERT_GT(demo_WriteFiles(game, error), 0) << error;
        for (const auto& list : {demo_BuildMenuFiles(), demo_BuildHudSoundFiles(), demo_BuildMenuSoundFiles()})
            ASSERT_GT(demo_WriteFileList(game, list, error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        // Where the menu manager starts every search.
        ASSERT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\menu", true));
    }

    // What the descriptor says of a texture.
    struct TDescribed
    {
        uint32_t width = 0, height = 0;
        bool wrapU = false, wrapV = false;
    };
    // The texture as the renderers read it: its descriptor, then the 32-bit level's Targa it names.
    static TImage LoadTexture(const std::string& name, TDescribed* described = nullptr)
    {
        TBuffer tx;
        if (!g_pAssetMgr->TryGet((name + ".tx").c_str(), tx))
            return TImage();
        const TTexture descriptor(tx);
        if (described)
            *described = {descriptor.GetWidth(), descriptor.GetHeight(), descriptor.m_bWrapU, descriptor.m_bWrapV};
        const TString level = descriptor.GetLevelImage(TEXIMG_RGBA32, descriptor.GetWidth(), descriptor.GetHeight());
        TBuffer tga;
        if (level.IsEmpty() || !g_pAssetMgr->TryGet((std::string(level.c_str()) + ".tga").c_str(), tga))
            return TImage();
        return tga_Parse(tga);
    }

    TempLog m_Log;
    TestGameFolders m_Folders{"bkn_demo_menu"};
};
}  // namespace

// Every texture the framework names is in the menu folder, and loads at the size its descriptor gives.
TEST_F(DemoMenu, EveryMenuTextureLoadsAsA32BitImageOfItsDescriptorsSize)
{
    std::vector<std::string> names = {
        "half_alpha", "toggle1", "toggle2", "toggleup", "toggledown", "pointer", "screen_linesTiled",
        "panel_TL", "panel_TM", "panel_TR", "panel_ML", "panel_MM", "panel_MR", "panel_skull",
        "titleslider_end", "titleslider_middle", "messages_left_off", "messages_middle", "messages_right",
        "endpanel", "middlepanel", "TitleSlider1", "TitleSlider2", "Checkbox_off", "Checkbox_on", "Checkbox_over",
        "SkullSlider", "Red", "SkullGreen", "colour_arrows", "a_slider_middle_off", "a_slider_middle_on",
        "a_slider_middle_over", "a_slider_off", "a_slider_on", "a_slider_over", "RedFlare", "energy", "arrow_off",
        "arrow_on", "arrow_over", "loading1_slider", "loading2_slider", "difficulty_title", "difficulty_title_FRE",
        "difficulty_title_GER", "difficulty_title_IT", "difficulty_title_SP", "difficulty_main",
        "difficulty_red_off", "difficulty_red_on", "difficulty_yello_off", "difficulty_yello_on",
        "difficulty_green_off", "difficulty_green_on", "difficulty_pointer", "BridgeAlpha"};
    for (const char* state : {"off", "over", "on"})
        for (const char* piece : {"joiner", "middle", "end"})
            names.push_back(std::string("generic_button_") + piece + "_" + state);
    for (const char* background : {"Title", "Surround"})
        for (int tile = 1; tile <= 6; ++tile)
            names.push_back(background + std::to_string(tile));

    std::map<std::string, TDemoMenuTexture> listed;
    for (const TDemoMenuTexture& t : demo_MenuTextures())
        listed[t.name] = t;
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(listed.count(name), 1u) << "not in the menu's list";
        TDescribed descriptor;
        const TImage image = LoadTexture(name, &descriptor);
        ASSERT_FALSE(image.IsEmpty()) << "no texture of that name loads";
        EXPECT_EQ(image.m_Format, IMGFMT_RGBA32);
        EXPECT_EQ(uint32_t(image.m_Width), descriptor.width);
        EXPECT_EQ(uint32_t(image.m_Height), descriptor.height);
        EXPECT_TRUE(image.HasAllPixels());
        const std::string path = g_pAssetMgr->FindPath((name + ".tx").c_str()).c_str();
        EXPECT_NE(Lower(path).find("assets\\menu\\"), std::string::npos) << path;
    }
    // Only the scan lines repeat over their quad.
    TDescribed lines, panel;
    ASSERT_FALSE(LoadTexture("screen_linesTiled", &lines).IsEmpty());
    EXPECT_TRUE(lines.wrapU && lines.wrapV);
    ASSERT_FALSE(LoadTexture("panel_TL", &panel).IsEmpty());
    EXPECT_FALSE(panel.wrapU || panel.wrapV);
}

// A background's six tiles are 256 high; its columns 256, 256 and 128 wide, so that each tile's texels
// are as wide as the others'.
TEST_F(DemoMenu, BackgroundTilesHaveTheWidthsOfTheirColumns)
{
    const int widths[3] = {256, 256, 128};
    for (const char* background : {"Title", "Surround"})
        for (int tile = 1; tile <= 6; ++tile)
        {
            const std::string name = background + std::to_string(tile);
            SCOPED_TRACE(name);
            const TImage image = LoadTexture(name);
            ASSERT_FALSE(image.IsEmpty());
            EXPECT_EQ(image.m_Width, widths[(tile - 1) % 3]);
            EXPECT_EQ(image.m_Height, 256);
        }
}

// The overlay that dims a disabled control is black at half alpha everywhere (within the one step the
// file's 0..255 alpha loses on its way back to 0..128).
TEST_F(DemoMenu, HalfAlphaIsBlackAtHalfAlpha)
{
    const TImage image = LoadTexture("half_alpha");
    ASSERT_FALSE(image.IsEmpty());
    for (int y = 0; y < image.m_Height; ++y)
        for (int x = 0; x < image.m_Width; ++x)
        {
            ASSERT_NEAR(Alpha(image, x, y), IMG_ALPHA_OPAQUE / 2, 1) << x << "," << y;
            ASSERT_EQ(Rgb(image, x, y), 0u) << x << "," << y;
        }
}

// The arrow widget takes its three looks from these texels of a 32 x 8 sheet (u, v of corners 1 to 4).
// Each look is a region of its own colour; its first corner carries the mark and no other corner
// does, so a look drawn mirrored or another look in its place shows on a picture.
TEST_F(DemoMenu, ColourArrowsHoldEachLookWhereTheTexelTableSays)
{
    const float table[3][4][2] = {
        {{7, 0}, {0, 0}, {0, 4}, {7, 4}},
        {{15, 0}, {9, 0}, {9, 4}, {15, 4}},
        {{23.5f, 0}, {17, 0}, {17, 4}, {23.5f, 4}},
    };
    const TImage image = LoadTexture("colour_arrows");
    ASSERT_FALSE(image.IsEmpty());
    ASSERT_EQ(image.m_Width, 32);
    ASSERT_EQ(image.m_Height, 8);

    std::vector<std::vector<bool>> inLook(8, std::vector<bool>(32, false));
    std::set<uint32_t> lookColours;
    for (int look = 0; look < 3; ++look)
    {
        SCOPED_TRACE("look " + std::to_string(look));
        float u0 = 32, u1 = 0, v0 = 8, v1 = 0;
        for (const auto& corner : table[look])
        {
            u0 = std::min(u0, corner[0]);
            u1 = std::max(u1, corner[0]);
            v0 = std::min(v0, corner[1]);
            v1 = std::max(v1, corner[1]);
        }
        const int x0 = int(std::floor(u0)), x1 = int(std::ceil(u1)), y0 = int(std::floor(v0)), y1 = int(std::ceil(v1));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                inLook[size_t(y)][size_t(x)] = true;
                EXPECT_EQ(Alpha(image, x, y), IMG_ALPHA_OPAQUE) << "a hole in the look at " << x << "," << y;
            }
        // The texel inside the look at each corner.
        const auto cornerTexel = [&](int c) {
            const float u = table[look][c][0], v = table[look][c][1];
            return std::pair<int, int>{u > 0.5f * (u0 + u1) ? x1 - 1 : x0, v > 0.5f * (v0 + v1) ? y1 - 1 : y0};
        };
        for (int c = 0; c < 4; ++c)
        {
            const auto [x, y] = cornerTexel(c);
            if (c == 0)
                EXPECT_EQ(Rgb(image, x, y), DEMO_MENU_MARK) << "corner 1 at " << x << "," << y << " has no mark";
            else
                EXPECT_NE(Rgb(image, x, y), DEMO_MENU_MARK) << "corner " << c + 1 << " carries the mark";
        }
        // The look's ground: the colour of the corner texel beside the mark along the top row.
        lookColours.insert(Rgb(image, cornerTexel(1).first, cornerTexel(1).second));
        // The arrow points towards v 0: its top row is narrower than its bottom row.
        const auto arrowTexels = [&](int y) {
            int n = 0;
            for (int x = x0; x < x1; ++x)
                n += Rgb(image, x, y) == DEMO_COLOUR_ARROWS_ARROW;
            return n;
        };
        EXPECT_GT(arrowTexels(y0), 0);
        EXPECT_LT(arrowTexels(y0), arrowTexels(y1 - 1));
    }
    EXPECT_EQ(lookColours.size(), 3u) << "two looks share a colour";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            if (!inLook[size_t(y)][size_t(x)])
            {
                EXPECT_EQ(Alpha(image, x, y), 0) << "texel " << x << "," << y << " outside every look is not clear";
            }
}

// The pieces the framework mirrors show their top-left corner mark; a mirrored one shows it elsewhere.
TEST_F(DemoMenu, MirroredPiecesCarryAMarkInOneCornerOnly)
{
    for (const char* name : {"panel_TL", "panel_TM", "panel_TR", "panel_ML", "panel_MR", "titleslider_end",
                             "generic_button_end_off", "generic_button_joiner_on", "messages_left_off", "endpanel"})
    {
        SCOPED_TRACE(name);
        const TImage image = LoadTexture(name);
        ASSERT_FALSE(image.IsEmpty());
        const int w = image.m_Width - 1, h = image.m_Height - 1;
        EXPECT_EQ(Rgb(image, 0, 0), DEMO_MENU_MARK);
        for (const auto& [x, y] : {std::pair{w, 0}, std::pair{0, h}, std::pair{w, h}})
            EXPECT_NE(Rgb(image, x, y), DEMO_MENU_MARK) << x << "," << y;
    }
}

// The screens' background picture is read whole through the asset manager, as an image.
TEST_F(DemoMenu, GenericPictureIsAFullScreenImage)
{
    TBuffer file;
    ASSERT_TRUE(g_pAssetMgr->TryGet(DEMO_MENU_PICTURE, file));
    const TImage image = tga_Parse(file);
    EXPECT_EQ(image.m_Width, 640);
    EXPECT_EQ(image.m_Height, 480);
    ASSERT_TRUE(image.HasAllPixels());
    int seeThrough = 0;
    for (int y = 0; y < image.m_Height; ++y)
        for (int x = 0; x < image.m_Width; ++x)
            seeThrough += Alpha(image, x, y) != IMG_ALPHA_OPAQUE;
    EXPECT_EQ(seeThrough, 0) << "texels of the picture that are not opaque";
}

// Shut, the four doors hide the whole view of the menu camera at the doors' depth; each door covers its
// own quarter and none of the opposite one.
TEST_F(DemoMenu, ShutDoorsCoverTheMenuCamerasWholeView)
{
    ScopedHierarchyRender render;

    THierarchy doors(DEMO_MENU_DOORS, "", "", "", "");
    ASSERT_GE(doors.m_iNodeCount, 5) << "the model needs its root and four doors";
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(doors.IsTransformNode(n)) << "door " << n << " cannot move";

    // The menu camera: zoom 1 and view-plane width 1, near 1 and far 70, looking down -z from the eye;
    // the door model's node where the menu scene and the camera put it.
    const auto drawNode = [&](int n) {
        render.Clear();
        render.polygons.clear();
        render.SetPerspective(1.0f, 1.0f, 0.75f, 1.0f, 70.0f);
        Mat34 m;
        m.SetIdentity();
        render.SetViewMatrix(m);
        m.pos = Vec3{0.0f, 0.0f, -DEMO_MENU_DOOR_NODE_DEPTH};
        render.SetWorldMatrix(m);
        doors.Draw(n, VIS_PARTIAL | CLIP_ALL);
        render.FlushSortedPolygons();
        render.Flush();
        return render.polygons;
    };
    // Whether a point of the view, in -1..1 across and up, lies inside one of the polygons (all convex).
    const auto covered = [](const std::vector<RecordingRender::Polygon>& polygons, float px, float py) {
        for (const auto& p : polygons)
        {
            int sign = 0;
            bool inside = p.vertices.size() >= 3;
            for (size_t i = 0; i < p.vertices.size() && inside; ++i)
            {
                const TClipVertex& a = p.vertices[i];
                const TClipVertex& b = p.vertices[(i + 1) % p.vertices.size()];
                const float ax = a.x / a.w, ay = a.y / a.w, bx = b.x / b.w, by = b.y / b.w;
                const float cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
                if (std::fabs(cross) < 1e-6f)
                    continue;
                const int s = cross > 0 ? 1 : -1;
                if (sign == 0)
                    sign = s;
                else if (s != sign)
                    inside = false;
            }
            // A polygon clipped down to a line or a point covers nothing.
            if (inside && sign != 0)
                return true;
        }
        return false;
    };
    const int steps = 24;
    const auto at = [](int i) { return -0.995f + 1.99f * float(i) / float(steps); };

    const auto all = drawNode(0);
    ASSERT_FALSE(all.empty()) << "nothing of the doors faces the camera";
    int holes = 0;
    for (int j = 0; j <= steps; ++j)
        for (int i = 0; i <= steps; ++i)
            holes += !covered(all, at(i), at(j));
    EXPECT_EQ(holes, 0) << "points of the view the shut doors leave open";

    for (int n = 1; n <= 4; ++n)
    {
        SCOPED_TRACE("door " + std::to_string(n));
        const auto door = drawNode(n);
        ASSERT_FALSE(door.empty());
        const int sx = DEMO_MENU_DOOR_QUARTERS[n - 1][0], sy = DEMO_MENU_DOOR_QUARTERS[n - 1][1];
        EXPECT_TRUE(covered(door, 0.5f * float(sx), 0.5f * float(sy))) << "its own quarter is open";
        EXPECT_TRUE(covered(door, 0.99f * float(sx), 0.99f * float(sy))) << "its outer corner is open";
        EXPECT_FALSE(covered(door, -0.5f * float(sx), -0.5f * float(sy))) << "it covers the opposite quarter";

        // Moved 17.5 sideways, away from the middle, it leaves the whole view.
        Mat34 shut;
        doors.GetNodeMatrix(&shut, n);
        Mat34 moved = shut;
        moved.pos.x += 17.5f * float(sx);
        doors.SetNodeMatrix(n, moved);
        const auto away = drawNode(n);
        doors.SetNodeMatrix(n, shut);
        int seen = 0;
        for (int j = 0; j <= steps; ++j)
            for (int i = 0; i <= steps; ++i)
                seen += covered(away, at(i), at(j));
        EXPECT_EQ(seen, 0) << "points of the view a door moved aside still covers";
    }
}

// The front end's samples load with the start-up lists from their own patch list; the ones it shares
// with the car come from the main list, once.
TEST_F(DemoMenu, MenuSamplesLoadFromTheirPatchList)
{
    Sound_ResetSampleTable();
    Sound_LoadSampleLists();
    ASSERT_TRUE(g_bSoundSamplesLoaded) << m_Log.Text();
    EXPECT_EQ(g_iSoundSampleCount, DEMO_SAMPLE_COUNT + DEMO_HUD_SAMPLE_COUNT + DEMO_MENU_SAMPLE_COUNT) << m_Log.Text();
    EXPECT_EQ(g_iSoundPermanentCount, g_iSoundSampleCount);
    for (int32_t i = 0; i < DEMO_MENU_SAMPLE_COUNT; ++i)
    {
        const char* name = DEMO_MENU_SAMPLES[i];
        SCOPED_TRACE(name);
        const int32_t index = Sound_FindSample(name);
        ASSERT_GE(index, 0);
        const SoundSample& s = g_SoundSamples[index];
        EXPECT_GT(s.m_Wav.dataSize, 0u);
        const bool loop = std::string(name) == "STRUCTSTART" || std::string(name) == "STRUCTGARAGE";
        EXPECT_EQ(s.m_iLoopCount, loop ? 0 : 1) << "music loops for ever, the rest play once";
        if (loop)
        {
            EXPECT_EQ(uint32_t(s.m_iLoopEnd) * s.m_Wav.blockAlign, s.m_Wav.dataSize) << "the loop is the whole file";
        }
    }
    for (const char* shared : {"SCRAPE", "BACKFIRE"})
        EXPECT_GE(Sound_FindSample(shared), 0) << shared;
    Sound_ResetSampleTable();
}

// Asset names are file names looked up without regard to case: the menu's must hide no other file.
TEST_F(DemoMenu, MenuFileNamesHideNoOtherDemoFile)
{
    std::map<std::string, std::string> others;
    for (const auto& list : {demo_BuildFiles(), demo_BuildHudFiles(), demo_BuildHudSoundFiles(),
                             demo_BuildFigureFiles(), demo_BuildSignFiles(), demo_BuildPictureFiles(),
                             demo_BuildGlowFiles(), demo_BuildLevelFiles(), demo_BuildDatabaseFiles()})
        for (const TDemoFile& f : list)
            others[Lower(FileName(f.path))] = f.path;
    std::set<std::string> own;
    for (const auto& list : {demo_BuildMenuFiles(), demo_BuildMenuSoundFiles()})
        for (const TDemoFile& f : list)
        {
            const std::string name = Lower(FileName(f.path));
            EXPECT_TRUE(own.insert(name).second) << f.path << " twice";
            EXPECT_EQ(others.count(name), 0u) << f.path << " hides " << others[name];
        }
}

// The texts the dialog's OK button and the difficulty dial look up are in both English pages.
TEST_F(DemoMenu, TheShippedPagesHoldTheMenusTexts)
{
    for (const char* language : {"UK", "US"})
    {
        SCOPED_TRACE(language);
        ASSERT_NO_FATAL_FAILURE(UseShippedMiscStrings(language));
        const TStringDatabasePage* found = TStringsDatabase::FindPage(TStringsDatabase::GetPage("Misc_Strings", false));
        ASSERT_NE(found, nullptr);
        for (const char* key : {"STR_NetOptionsOk", "STR_SpeedDemon", "STR_BoyRacer", "STR_SundayDriver", "STR_Yes",
                                "STR_No", "STR_Cancel"})
            EXPECT_TRUE(found->HasSection(key)) << key;
    }
    TStringsDatabase::UnloadAll();
}
