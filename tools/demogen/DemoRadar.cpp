#include "tools/demogen/DemoRadar.h"

#include <cmath>
#include <cstdio>

#include "library/render/TTexture.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/DemoCanvas.h"

namespace
{
constexpr const char* MAP_TEXTURE = "DemoRadarMap";
constexpr const char* MAP_MESH = "DemoRadarMap.msh";
constexpr int MAP_TEXELS = 128;

// What lies at a point of the block's ground, seen from above.
uint32_t GroundColour(float x, float z)
{
    for (const TDemoBuilding& b : g_DemoBuildings)
        if (std::fabs(x - b.x) <= b.halfX && std::fabs(z - b.z) <= b.halfZ)
            return 0xB8A890;
    const float ring = std::fmax(std::fabs(x), std::fabs(z));
    if (ring >= DEMO_BLOCK_HALF && ring <= DEMO_ROAD_HALF)
        return 0x505058;
    return ring < DEMO_BLOCK_HALF ? 0x4A6A3A : 0x2E5228;
}

void AddMap(std::vector<TDemoFile>& files, const std::string& folder)
{
    // Texel (i, j): u across x from -60, v down the map from z = -60 (the map's top is north, -z).
    DemoCanvas map(MAP_TEXELS, MAP_TEXELS);
    const float span = 2.0f * DEMO_GROUND_HALF;
    for (int j = 0; j < MAP_TEXELS; ++j)
        for (int i = 0; i < MAP_TEXELS; ++i)
        {
            const float x = -DEMO_GROUND_HALF + (float(i) + 0.5f) * span / float(MAP_TEXELS);
            const float z = -DEMO_GROUND_HALF + (float(j) + 0.5f) * span / float(MAP_TEXELS);
            map.Put(i, j, GroundColour(x, z), IMG_ALPHA_OPAQUE);
        }
    // Opaque, so that the map is drawn at once under the markers rather than sorted after them.
    TTexture descriptor;
    descriptor.SetName(MAP_TEXTURE);
    descriptor.AddLevelImage(TEXIMG_RGBA32, MAP_TEXELS, MAP_TEXELS, MAP_TEXTURE);
    descriptor.m_AlphaMode = TEXALPHA_OPAQUE;
    descriptor.m_bWrapU = false;
    descriptor.m_bWrapV = false;
    files.push_back({folder + "/" + MAP_TEXTURE + ".tga", map.Targa()});
    files.push_back({folder + "/" + MAP_TEXTURE + ".tx", DemoCanvas::Bytes(descriptor.Write())});

    // One quad in the map plane (x, -z of the world), facing the eye that looks down -z.
    const float h = DEMO_GROUND_HALF;
    const Vec3 n{0.0f, 0.0f, 1.0f};
    const std::vector<std::vector<THieMeshVertex>> quad = {{
        THieMeshVertex{Vec3{-h, h, 0.0f}, n, 0xFFFFFFFFu, 0.0f, 0.0f},
        THieMeshVertex{Vec3{-h, -h, 0.0f}, n, 0xFFFFFFFFu, 0.0f, 1.0f},
        THieMeshVertex{Vec3{h, -h, 0.0f}, n, 0xFFFFFFFFu, 1.0f, 1.0f},
        THieMeshVertex{Vec3{h, h, 0.0f}, n, 0xFFFFFFFFu, 1.0f, 0.0f},
    }};
    std::vector<uint8_t> meshBytes;
    hie_AppendPolygonListMesh(meshBytes, quad);
    files.push_back({folder + "/" + MAP_MESH, meshBytes});
    THieWriteDesc desc;
    desc.textures = {MAP_TEXTURE};
    Mat34 identity;
    identity.SetIdentity();
    desc.matrices.push_back({identity, ""});
    desc.meshCount = 1;
    desc.meshNames = {MAP_MESH};
    desc.nodes = {
        THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1},
        THieWriteDesc::Node{HNODE_TRANSFORM, 0, 2, -1},
        THieWriteDesc::Node{HNODE_TEXTURE, 0, 3, -1},
        THieWriteDesc::Node{HNODE_MESH, 0, -1, -1},
    };
    const std::string model = hie_WriteDescriptor(desc);
    files.push_back({folder + "/" + DEMO_RADAR_MODEL, std::vector<uint8_t>(model.begin(), model.end())});

    char text[256];
    std::snprintf(text, sizeof text, "\"%s\" 0 %.1f %.1f %d %d 0.0 0.0\n", DEMO_RADAR_MODEL, double(DEMO_RADAR_VIEW),
                  double(DEMO_RADAR_VIEW), DEMO_RADAR_CELLS, DEMO_RADAR_CELLS);
    const std::string s = text;
    files.push_back({folder + "/" + DEMO_RADAR_DESCRIPTOR, std::vector<uint8_t>(s.begin(), s.end())});
}

// A cut-out texture: its texels either opaque or clear, for the alpha test.
void AddKeyed(std::vector<TDemoFile>& files, const std::string& folder, const char* name, const DemoCanvas& c)
{
    TTexture descriptor;
    descriptor.SetName(name);
    descriptor.AddLevelImage(TEXIMG_RGBA32, c.Width(), c.Height(), name);
    descriptor.m_AlphaMode = TEXALPHA_KEY;
    descriptor.m_bWrapU = false;
    descriptor.m_bWrapV = false;
    const std::string base = folder + "/" + name;
    files.push_back({base + ".tga", c.Targa()});
    files.push_back({base + ".tx", DemoCanvas::Bytes(descriptor.Write())});
}

void AddMarkers(std::vector<TDemoFile>& files, const std::string& folder)
{
    DemoCanvas c(256, 128);
    for (int cell = 0; cell < 32; ++cell)
    {
        const int x0 = 32 * (cell % 8), y0 = 32 * (cell / 8);
        // The edge arrows (20 up, 21 left, 22 right, 23 down) point their way; the rest are numbered
        // discs, the player's (19) white and the cars' in their colours.
        if (cell >= 20 && cell <= 23)
        {
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                {
                    // An arrow pointing right, turned for the cell.
                    int ax = x, ay = y;
                    if (cell == 20)
                        ax = 31 - y, ay = x;
                    else if (cell == 23)
                        ax = y, ay = x;
                    else if (cell == 21)
                        ax = 31 - x;
                    const bool head = ax >= 12 && std::abs(ay - 16) <= (28 - ax) * 16 / 16 && ax <= 28;
                    const bool shaft = ax >= 4 && ax < 14 && std::abs(ay - 16) <= 3;
                    if (head || shaft)
                        c.Put(x0 + x, y0 + y, 0xFFFFFF, IMG_ALPHA_OPAQUE);
                }
            continue;
        }
        const uint32_t tint = cell == 19 ? 0xFFFFFF : (cell == 18 ? 0x40E040 : (cell == 16 ? 0x4060FF : 0xE0C040));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
                if (dx * dx + dy * dy <= 14.0f * 14.0f)
                    c.Put(x0 + x, y0 + y, tint, IMG_ALPHA_OPAQUE);
            }
        c.Digit(x0 + 8, y0 + 11, cell / 10, 2, 0x101010);
        c.Digit(x0 + 17, y0 + 11, cell % 10, 2, 0x101010);
    }
    const auto t = c.Texture("MinimapMarkers", folder);
    files.insert(files.end(), t.begin(), t.end());
}

void AddMinimapArt(std::vector<TDemoFile>& files, const std::string& folder)
{
    DemoCanvas white(8, 8);
    white.Fill(0, 0, 8, 8, 0xFFFFFF, IMG_ALPHA_OPAQUE / 2);
    const auto w = white.Texture("WhiteHalfAlpha", folder);
    files.insert(files.end(), w.begin(), w.end());

    // The hardware minimap's circle: round the player's place in the minimap (0.2344 and 0.1562 of
    // the view right and up of the middle), 0.56 of the view's half width across. The minimap's
    // square is cleared before the map is drawn, so the frame covers all of it outside the circle: a
    // panel in the HUD's blue, darker towards the bottom, with a light rim and a ring round the map.
    constexpr int N = 128;
    const float cx = (1.0f + 0.2344f) * 0.5f * float(N), cy = (1.0f - 0.1562f) * 0.5f * float(N);
    const float r = 0.56f * 0.5f * float(N);
    DemoCanvas mask(N, N), frame(N, N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
        {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            if (d > r)
                mask.Put(x, y, 0x000000, IMG_ALPHA_OPAQUE);
            if (d > r - 3.0f && d <= r + 1.0f)
                frame.Put(x, y, 0xC0C0C8, IMG_ALPHA_OPAQUE);
            else if (d > r + 1.0f && d <= r + 2.0f)
                frame.Put(x, y, 0x101820, IMG_ALPHA_OPAQUE);
            else if (x < 2 || y < 2 || x >= N - 2 || y >= N - 2)
                frame.Put(x, y, DemoCanvas::Lighter(0x2A4A7A), IMG_ALPHA_OPAQUE);
            else if (d > r + 2.0f)
            {
                const float down = float(y) / float(N - 1);
                frame.Put(x, y, demo_Rgb(0.18f - 0.08f * down, 0.30f - 0.12f * down, 0.50f - 0.18f * down),
                          IMG_ALPHA_OPAQUE);
            }
        }
    AddKeyed(files, folder, "Minimap Mask", mask);
    AddKeyed(files, folder, "Minimap", frame);

    DemoCanvas soft(64, 64);
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 2; ++k)
        {
            soft.Put(i, k, 0xC0C0C8, IMG_ALPHA_OPAQUE);
            soft.Put(i, 63 - k, 0xC0C0C8, IMG_ALPHA_OPAQUE);
            soft.Put(k, i, 0xC0C0C8, IMG_ALPHA_OPAQUE);
            soft.Put(63 - k, i, 0xC0C0C8, IMG_ALPHA_OPAQUE);
        }
    const auto s = soft.Texture("On_screen_minimap", folder);
    files.insert(files.end(), s.begin(), s.end());
}

// The readout over the whole screen in the 640 x 480 frame (texel = two screen pixels): a dark panel
// with windows over the map view and the small scene picture; the briefing one has a strip for the
// objectives as well.
void AddReadout(std::vector<TDemoFile>& files, const std::string& folder, const char* name, bool briefs)
{
    DemoCanvas c(320, 240);
    c.Fill(0, 0, 320, 240, 0x182028, 96);
    const auto window = [&](int x0, int y0, int x1, int y1) {
        c.Fill(x0 / 2, y0 / 2, x1 / 2, y1 / 2, 0x000000, 0);
        for (int x = x0 / 2 - 1; x <= x1 / 2; ++x)
        {
            c.Put(x, y0 / 2 - 1, 0x60C0FF, IMG_ALPHA_OPAQUE);
            c.Put(x, y1 / 2, 0x60C0FF, IMG_ALPHA_OPAQUE);
        }
        for (int y = y0 / 2 - 1; y <= y1 / 2; ++y)
        {
            c.Put(x0 / 2 - 1, y, 0x60C0FF, IMG_ALPHA_OPAQUE);
            c.Put(x1 / 2, y, 0x60C0FF, IMG_ALPHA_OPAQUE);
        }
    };
    window(159, 41, 568, 427);
    window(46, 101, 170, 194);
    if (briefs)
        window(50, 250, 200, 410);
    const auto t = c.Texture(name, folder);
    files.insert(files.end(), t.begin(), t.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildRadarFiles()
{
    std::vector<TDemoFile> files;
    const std::string folder = DEMO_CITY_FOLDER;
    AddMap(files, folder);
    AddMarkers(files, folder);
    AddMinimapArt(files, folder);
    AddReadout(files, folder, "MapReadout", true);
    AddReadout(files, folder, "MapReadout_minusbriefs", false);
    return files;
}

std::string demo_RadarTrackKeys()
{
    return std::string("RADAR_DESCRIPTOR \"") + DEMO_RADAR_DESCRIPTOR + "\"\n";
}
