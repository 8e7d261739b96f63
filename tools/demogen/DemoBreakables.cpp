#include "tools/demogen/DemoBreakables.h"

#include <string>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"

namespace
{
constexpr int32_t kTextureSize = 64;
constexpr const char* kMorphMeshes = "DemoMorph.mshs";
constexpr const char* kFenceMeshes = "DemoFence.mshs";

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

// The fence texture in the four quadrants the damage moves a piece's coordinates through: intact
// planks (top left), cracked (top right), broken (bottom left), the last unused.
void AddFenceTexture(std::vector<TDemoFile>& files, const std::string& folder)
{
    TBuffer pixels(kTextureSize * kTextureSize * 4);
    uint8_t* p = pixels.Lock();
    const int32_t half = kTextureSize / 2;
    for (int32_t y = 0; y < kTextureSize; ++y)
    {
        for (int32_t x = 0; x < kTextureSize; ++x, p += 4)
        {
            const int32_t q = (x >= half ? 1 : 0) + (y >= half ? 2 : 0);
            const int32_t lx = x % half, ly = y % half;
            const bool frame = lx < 2 || lx >= half - 2 || ly < 2 || ly >= half - 2;
            const bool plank = (lx / 4) % 2 == 0;
            int r = plank ? 222 : 196, g = plank ? 196 : 166, b = plank ? 60 : 40;
            if (frame)
                r = 120, g = 70, b = 30;
            if (q == 1 && (lx == ly || lx + ly == half - 1))
                r = 40, g = 30, b = 20;  // the crack
            if (q >= 2)
                r /= 3, g /= 3, b /= 3;
            p[0] = uint8_t(r);
            p[1] = uint8_t(g);
            p[2] = uint8_t(b);
            p[3] = 128;  // opaque
        }
    }
    pixels.Unlock();
    const TImage image(IMGFMT_RGBA32, pixels, kTextureSize, kTextureSize);
    files.push_back({folder + "/" + DEMO_FENCE_TEXTURE + ".tga", Bytes(tga_construct(image, nullptr))});
    TTexture descriptor;
    descriptor.SetName(DEMO_FENCE_TEXTURE);
    descriptor.AddLevelImage(TEXIMG_RGBA32, kTextureSize, kTextureSize, DEMO_FENCE_TEXTURE);
    files.push_back({folder + "/" + DEMO_FENCE_TEXTURE + ".tx", Bytes(descriptor.Write())});
}

// A box of half width w and height h standing on the origin, as indexed triangles wound outward.
void AppendBox(std::vector<uint8_t>& out, float w, float h, uint32_t colour)
{
    const std::vector<Vec3> corners = {{-w, 0, -w}, {w, 0, -w}, {w, 0, w}, {-w, 0, w},
                                       {-w, h, -w}, {w, h, -w}, {w, h, w}, {-w, h, w}};
    // Faces as corner quadruples, counter-clockwise seen from outside.
    const int32_t faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    const Vec3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    std::vector<THieMeshTriangle> triangles;
    for (int f = 0; f < 6; ++f)
    {
        // Darker sides than top, so that the shape reads without lights.
        const uint32_t c = f == 1 ? colour : ((colour >> 1) & 0x7F7F7Fu) + 0x202020u;
        const int32_t* q = faces[f];
        const Vec3 n = normals[f];
        triangles.push_back(THieMeshTriangle{{{q[0], c, 0, 0, n}, {q[2], c, 1, 1, n}, {q[1], c, 1, 0, n}}});
        triangles.push_back(THieMeshTriangle{{{q[0], c, 0, 0, n}, {q[3], c, 0, 1, n}, {q[2], c, 1, 1, n}}});
    }
    hie_AppendIndexedCornerMesh(out, corners, triangles);
}

void AddMorph(std::vector<TDemoFile>& files, const std::string& folder)
{
    std::vector<uint8_t> meshes;
    AppendBox(meshes, DEMO_MORPH_COLUMN[0], DEMO_MORPH_COLUMN[1], 0xFFD020u);
    AppendBox(meshes, DEMO_MORPH_BLOCK[0], DEMO_MORPH_BLOCK[1], 0xE02080u);
    THieWriteDesc d;
    d.meshCount = 2;
    d.meshNames = {kMorphMeshes};
    // 0: the beacon; 1 and 3: the key nodes, each over its box (2 and 4).
    d.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1}, THieWriteDesc::Node{HNODE_GROUP, 0, 2, 3},
               THieWriteDesc::Node{HNODE_MESH, 0, -1, -1}, THieWriteDesc::Node{HNODE_GROUP, 0, 4, -1},
               THieWriteDesc::Node{HNODE_MESH, 1, -1, -1}};
    files.push_back({folder + "/" + DEMO_MORPH_MODEL, Bytes(hie_WriteDescriptor(d))});
    files.push_back({folder + "/" + kMorphMeshes, meshes});
}

void AddFence(std::vector<TDemoFile>& files, const std::string& folder)
{
    // The panes face +z, toward the car coming south, and use the intact quadrant of the texture.
    std::vector<std::vector<THieMeshVertex>> panes;
    const float width = (DEMO_ROAD_HALF - DEMO_BLOCK_HALF) / float(DEMO_FENCE_PANES);
    const Vec3 n{0, 0, 1};
    for (int32_t i = 0; i < DEMO_FENCE_PANES; ++i)
    {
        const float x0 = DEMO_BLOCK_HALF + width * float(i) + 0.05f;
        const float x1 = x0 + width - 0.1f;
        const float z = DEMO_FENCE_Z, h = DEMO_FENCE_HEIGHT;
        panes.push_back({THieMeshVertex{{x0, 0, z}, n, 0xFFFFFF, 0.01f, 0.48f},
                         THieMeshVertex{{x1, 0, z}, n, 0xFFFFFF, 0.48f, 0.48f},
                         THieMeshVertex{{x1, h, z}, n, 0xFFFFFF, 0.48f, 0.01f},
                         THieMeshVertex{{x0, h, z}, n, 0xFFFFFF, 0.01f, 0.01f}});
    }
    std::vector<uint8_t> meshes;
    hie_AppendPolygonListMesh(meshes, panes);
    THieWriteDesc d;
    d.version = 2;
    d.textures = {DEMO_FENCE_TEXTURE};
    d.materials = {THieWriteDesc::Material{}};
    d.meshCount = 1;
    d.meshNames = {kFenceMeshes};
    d.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1}, THieWriteDesc::Node{HNODE_TEXTURE, 0, 2, -1},
               THieWriteDesc::Node{HNODE_MESH, 0, -1, -1}};
    files.push_back({folder + "/" + DEMO_FENCE_GEOMETRY, Bytes(hie_WriteDescriptor(d))});
    files.push_back({folder + "/" + kFenceMeshes, meshes});

    // Geometry, root node, then the material: texture, kind, sound, five reals, an integer, two reals.
    // Appended piece by piece: a quoted literal before a temporary string makes GCC 12 at -O3 warn of
    // an overlapping copy that cannot happen.
    std::string text = "\"";
    text += DEMO_FENCE_GEOMETRY;
    text += "\"\n0\n1\n\"";
    text += DEMO_FENCE_TEXTURE;
    text += "\" 2 \"";
    text += DEMO_SAMPLE_GROUP;
    text += "\"";
    for (const float v : {DEMO_FENCE_CRACK_SPEED, DEMO_FENCE_BREAK_SPEED, 0.5f, 0.0f, 0.0f})
        TLex::AppendReal(text += " ", v);
    text += " 0 0.0 0.0\n";
    files.push_back({folder + "/" + DEMO_FENCE_DESCRIPTOR, Bytes(text)});
    AddFenceTexture(files, folder);
}
}  // namespace

void demo_AddBreakableFiles(std::vector<TDemoFile>& files)
{
    AddMorph(files, DEMO_CITY_FOLDER);
    AddFence(files, DEMO_CITY_FOLDER);
}

std::vector<TDemoFile> demo_BuildBreakableFiles()
{
    std::vector<TDemoFile> files;
    demo_AddBreakableFiles(files);
    return files;
}
