/*
 * Makes an animated sign: a texture for each step of a text running round a board, a dark board,
 * the one-quad model that carries them, and the script that plays them. SignPixels paints a board
 * from its frame number alone, so frames can be made in any order. The files are tied together by
 * name: the script lists the names that demo_SignFrameName also gives to the textures, and the
 * model and the sequence file both refer to the same slot texture.
 */
#include "tools/demogen/DemoSign.h"

#include <cstdio>

#include "library/foundation/TBuffer.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"

namespace
{
constexpr int32_t WIDTH = 128;
constexpr int32_t HEIGHT = 32;
constexpr const char* SIGN_MESHES = "DemoSign.mshs";
// The text that runs round the board: eight characters of 16 pixels fill its width once.
constexpr const char* MESSAGE = "BKN2000 ";
// WIDTH / CELL must equal the length of MESSAGE (128 / 16 = 8), since SignPixels picks the
// character by that division.
constexpr int32_t CELL = 16;
constexpr int32_t SCALE = 2;  // font pixels to texels
constexpr int32_t GLYPH_TOP = 9;
// Each frame moves the text this many texels to the left: sixteen frames run it once round.
constexpr int32_t SHIFT = WIDTH / DEMO_SIGN_FRAMES;

// Holds colour only; SignPixels writes the alpha itself.
struct TRgba
{
    uint8_t r, g, b;
};
constexpr TRgba BOARD{18, 20, 30};
constexpr TRgba LETTER{255, 186, 40};
constexpr TRgba BULB_ON{255, 240, 150};
constexpr TRgba BULB_OFF{70, 60, 40};

// Five columns by seven rows, bit 4 the leftmost column.
struct TGlyph
{
    char c;
    uint8_t rows[7];
};
constexpr TGlyph GLYPHS[] = {
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
};

// A character without a glyph gives no pixels, which is how the space in the message becomes a
// gap. The range tests come first and guard both the row lookup and the shift, so callers may pass
// cells outside the glyph. Column 0 shifts by 4 to reach the leftmost bit.
bool GlyphPixel(char c, int32_t column, int32_t row)
{
    for (const TGlyph& g : GLYPHS)
        if (g.c == c)
            return column >= 0 && column < 5 && row >= 0 && row < 7 && (g.rows[row] >> (4 - column)) & 1;
    return false;
}

// A row of bulbs along the top and bottom edges; every other bulb lights, and the lit ones move on
// with the frame.
bool IsBulb(int32_t x, int32_t y)
{
    return (y == 2 || y == HEIGHT - 3) && x % 4 == 1;
}

// Frame n of the running text, or the dark board (n < 0).
std::vector<uint8_t> SignPixels(int32_t n)
{
    std::vector<uint8_t> pixels(size_t(WIDTH * HEIGHT * 4));
    for (int32_t y = 0; y < HEIGHT; ++y)
    {
        for (int32_t x = 0; x < WIDTH; ++x)
        {
            TRgba c = BOARD;
            // Bulbs are tested before the text and are drawn on the dark board too, unlit. x / 4
            // numbers the bulbs along the row: in frame 0 those at x = 1, 9, 17 light, in frame 1
            // those at 5, 13, 21. The pattern repeats every two frames, so an even frame count
            // loops without a jump.
            if (IsBulb(x, y))
                c = n >= 0 && ((x / 4 + n) % 2 == 0) ? BULB_ON : BULB_OFF;
            else if (n >= 0)
            {
                // Adding the shift to x moves the text left, and the remainder brings it in again
                // at the right. With 8 texels a frame, x = 0 in frame 1 shows what x = 8 showed in
                // frame 0; x = 124 gives ring 4, the start of the first character.
                const int32_t ring = (x + n * SHIFT) % WIDTH;
                // Centres the five columns roughly in the cell: texels 4 to 13 give columns 0 to
                // 4, while 0 to 3 and 14 to 15 fall outside and stay board.
                const int32_t column = (ring % CELL) / SCALE - 2;
                const int32_t row = (y - GLYPH_TOP) / SCALE;
                // The test on y is needed because division truncates towards zero: y = 8 would
                // give row 0 and thicken the top of each letter. Below the text, y = 23 gives row
                // 7, which GlyphPixel rejects.
                if (y >= GLYPH_TOP && GlyphPixel(MESSAGE[ring / CELL], column, row))
                    c = LETTER;
            }
            uint8_t* p = &pixels[size_t((y * WIDTH + x) * 4)];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 128;  // opaque
        }
    }
    return pixels;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Bytes(const TBuffer& buffer)
{
    const uint8_t* data = buffer.GetData();
    return data ? std::vector<uint8_t>(data, data + buffer.Size()) : std::vector<uint8_t>();
}

// The texture's ".tx" descriptor and its Targa image, both under name.
void AddTexture(std::vector<TDemoFile>& files, const std::string& folder, const std::string& name,
                const std::vector<uint8_t>& rgba)
{
    // The image is always taken as WIDTH x HEIGHT, so rgba must hold exactly that many four-byte
    // texels.
    const TBuffer pixels(rgba.data(), int32_t(rgba.size()));
    const TImage image(IMGFMT_RGBA32, pixels, WIDTH, HEIGHT);
    files.push_back({folder + "/" + name + ".tga", Bytes(tga_construct(image, nullptr))});
    TTexture descriptor;
    descriptor.SetName(name.c_str());
    descriptor.AddLevelImage(TEXIMG_RGBA32, WIDTH, HEIGHT, name.c_str());
    files.push_back({folder + "/" + name + ".tx", Bytes(descriptor.Write())});
}

std::vector<uint8_t> BoardMesh()
{
    const Vec3 c{DEMO_SIGN_CENTRE[0], DEMO_SIGN_CENTRE[1], DEMO_SIGN_CENTRE[2]};
    // u and v are half extents, so the corners lie one of each away from the centre.
    const Vec3 u{DEMO_SIGN_HALF_WIDTH, 0.0f, 0.0f};
    const Vec3 v{0.0f, DEMO_SIGN_HALF_HEIGHT, 0.0f};
    const Vec3 n{0.0f, 0.0f, 1.0f};
    // Counter-clockwise seen from +z; the texture's top left at the board's top left (-x, +y).
    std::vector<uint8_t> out;
    hie_AppendPolygonListMesh(out, {{
                                       THieMeshVertex{c - u - v, n, 0xFFFFFFu, 0.0f, 1.0f},
                                       THieMeshVertex{c + u - v, n, 0xFFFFFFu, 1.0f, 1.0f},
                                       THieMeshVertex{c + u + v, n, 0xFFFFFFu, 1.0f, 0.0f},
                                       THieMeshVertex{c - u + v, n, 0xFFFFFFu, 0.0f, 0.0f},
                                   }});
    return out;
}
}  // namespace

// The number is padded to two digits, so 7 gives "DemoSign07". Textures and script both take their
// names from here and so stay in step.
std::string demo_SignFrameName(int32_t n)
{
    char name[32];
    std::snprintf(name, sizeof(name), "DemoSign%02d", int(n));
    return name;
}

std::string demo_SignScript()
{
    std::string s = "// The demo block's sign: the text runs once round the board, then the board blinks twice.\n";
    s += "set framerate " + std::to_string(DEMO_SIGN_RATE) + "\n";
    s += "start:\n";
    for (int32_t n = 0; n < DEMO_SIGN_FRAMES; ++n)
        s += "tex " + demo_SignFrameName(n) + "\n";
    // The counter is set ahead of the label, so the jump back does not reset it; each new round
    // from the start sets it again. Every pass shows the dark board and then frame 0, which is
    // also the first frame after the jump to the start.
    s += "set blinks 2\n";
    s += "blink:\n";
    s += std::string("tex ") + DEMO_SIGN_OFF + "\n";
    s += "tex " + demo_SignFrameName(0) + "\n";
    s += "dec blinks\n";
    s += "jnz blink\n";
    s += "jmp start\n";
    return s;
}

std::vector<TDemoFile> demo_BuildSignFiles()
{
    const std::string folder = DEMO_CITY_FOLDER;
    std::vector<TDemoFile> files;
    for (int32_t n = 0; n < DEMO_SIGN_FRAMES; ++n)
        AddTexture(files, folder, demo_SignFrameName(n), SignPixels(n));
    AddTexture(files, folder, DEMO_SIGN_OFF, SignPixels(-1));
    // The slot's own picture is the dark board, so the model has a valid texture under that name
    // before the script changes it.
    AddTexture(files, folder, DEMO_SIGN_SLOT, SignPixels(-1));
    files.push_back({folder + "/" + SIGN_MESHES, BoardMesh()});

    THieWriteDesc desc;
    desc.textures = {DEMO_SIGN_SLOT};
    Mat34 identity;
    identity.SetIdentity();
    desc.matrices.push_back({identity, ""});
    desc.meshCount = 1;
    desc.meshNames = {SIGN_MESHES};
    // A single chain from group to transform to texture to mesh. The third value is the position
    // in this list of the node below, with -1 at the end, so inserting or moving a node means
    // renumbering these.
    desc.nodes = {
        THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1},
        THieWriteDesc::Node{HNODE_TRANSFORM, 0, 2, -1},
        THieWriteDesc::Node{HNODE_TEXTURE, 0, 3, -1},
        THieWriteDesc::Node{HNODE_MESH, 0, -1, -1},
    };
    files.push_back({folder + "/" + DEMO_SIGN_MODEL, Bytes(hie_WriteDescriptor(desc))});
    files.push_back({folder + "/" + DEMO_SIGN_SCRIPT, Bytes(demo_SignScript())});
    // Pairs the script with the texture slot it drives; the slot name must match the one in the
    // model's texture list.
    files.push_back({folder + "/" + DEMO_SIGN_SEQUENCES,
                     Bytes("1\n\"" + std::string(DEMO_SIGN_SCRIPT) + "\" \"" + DEMO_SIGN_SLOT + "\"\n")});
    return files;
}
