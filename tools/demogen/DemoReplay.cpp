#include "tools/demogen/DemoReplay.h"

#include <cstdint>
#include <string>

#include "library/render/image/TImage.h"
#include "tools/demogen/DemoCanvas.h"

namespace
{
struct Button
{
    int x;
    int width;
    // The label, five rows of '#' cells of 2 x 2 texels.
    const char* rows[5];
    uint32_t colour;
};

// In the viewer's state order: stop, to the start, fast rewind, backwards, camera, record, forwards,
// to the end, fast forward.
const Button BUTTONS[9] = {
    {115, 27, {"####", "####", "####", "####", ""}, 0xF0F0F0},
    {63, 21, {"#..#", "#.##", "####", "#.##", "#..#"}, 0xF0F0F0},
    {39, 23, {"..#..#", ".##.##", "######", ".##.##", "..#..#"}, 0xF0F0F0},
    {85, 29, {"..#", ".##", "###", ".##", "..#"}, 0xF0F0F0},
    {0, 38, {"###.###.#.#", "#...#.#.###", "#...###.###", "#...#.#.#.#", "###.#.#.#.#"}, 0xF0F0F0},
    {219, 37, {"##..###.###", "#.#.#...#..", "##..##..#..", "#.#.#...#..", "#.#.###.###"}, 0xFF4040},
    {143, 29, {"#..", "##.", "###", "##.", "#.."}, 0xF0F0F0},
    {173, 21, {"#..#", "##.#", "####", "##.#", "#..#"}, 0xF0F0F0},
    {195, 23, {"#..#..", "##.##.", "######", "##.##.", "#..#.."}, 0xF0F0F0},
};

int RowCount(const Button& b)
{
    int n = 0;
    while (n < 5 && b.rows[n][0] != '\0')
        ++n;
    return n;
}

void AddRemote(std::vector<TDemoFile>& files)
{
    DemoCanvas c(256, 32);
    for (const Button& b : BUTTONS)
    {
        const int rows = RowCount(b);
        const int labelW = int(std::string(b.rows[0]).size()) * 2, labelH = rows * 2;
        for (int pressed = 0; pressed < 2; ++pressed)
        {
            const int top = pressed * 16;
            // A pressed button is lit and its label sinks by a texel.
            c.Panel(b.x, top, b.x + b.width, top + 16, pressed ? 0x707A90 : 0x30343C, 230);
            const int lx = b.x + (b.width - labelW) / 2 + pressed, ly = top + (16 - labelH) / 2 + pressed;
            c.Glyph(b.rows, rows, lx, ly, 2, 2, 0, pressed ? 0xFFE040 : b.colour);
        }
    }
    const auto t = c.Texture("Replay_Remote", DEMO_STUFF_FOLDER);
    files.insert(files.end(), t.begin(), t.end());
}

void AddPointer(std::vector<TDemoFile>& files)
{
    // An arrow with its tip at the top left, white on a dark rim.
    DemoCanvas c(32, 32);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x <= y * 2 / 3 && x < 16; ++x)
        {
            const bool edge = x == 0 || x == y * 2 / 3 || x == 15 || y == 23;
            c.Put(x, y, edge ? 0x101010 : 0xFFFFFF, IMG_ALPHA_OPAQUE);
        }
    const auto t = c.Texture("Pointer", DEMO_STUFF_FOLDER);
    files.insert(files.end(), t.begin(), t.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildReplayFiles()
{
    std::vector<TDemoFile> files;
    AddRemote(files);
    AddPointer(files);
    return files;
}
