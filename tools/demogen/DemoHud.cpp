#include "tools/demogen/DemoHud.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "library/render/image/TImage.h"
#include "tools/demogen/DemoCanvas.h"

namespace
{
// The car plan's eleven parts in plan texels: x0, y0, x1, y1.
const int PARTS[11][4] = {
    {14, 3, 25, 19}, {16, 21, 23, 56}, {9, 22, 15, 31}, {0, 0, 6, 15},   {33, 0, 39, 15}, {0, 46, 6, 61},
    {33, 46, 39, 61}, {7, 3, 11, 13},  {28, 3, 32, 12}, {7, 49, 11, 59}, {28, 49, 32, 59},
};

void CarPlan(DemoCanvas& c, int x, int y, uint32_t rgb)
{
    for (const auto& p : PARTS)
        c.Fill(x + p[0], y + p[1], x + p[2], y + p[3], rgb, IMG_ALPHA_OPAQUE);
}

void AddHud(std::vector<TDemoFile>& out)
{
    DemoCanvas c(256, 256);
    c.Panel(0, 0, 127, 60, 0x2A4A7A, 100);       // left panel
    c.Panel(0, 60, 127, 130, 0x24406A, 90);      // its extension, behind the upgrade bars
    c.Panel(128, 0, 256, 127, 0x3A2A6A, 100);    // right panel
    c.Panel(129, 207, 256, 256, 0x5A3A1A, 110);  // centre piece
    c.Panel(250, 223, 256, 256, 0x6A4A2A, 110);  // stretch bar
    c.Panel(1, 163, 71, 194, 0x1A5A3A, 110);     // icon frame A
    c.Panel(79, 163, 128, 194, 0x1A3A5A, 110);   // icon frame B
    c.Panel(0, 133, 43, 154, 0x4A4A4A, 110);     // target frame, its right end the strip
    c.Fill(128, 128, 178, 140, 0xE0E040, IMG_ALPHA_OPAQUE);  // upgrade bar top layer
    c.Fill(128, 144, 178, 156, 0x40A0E0, IMG_ALPHA_OPAQUE);  // middle layer
    c.Fill(128, 160, 178, 172, 0x303030, 96);                // background
    // The plan in white: the hardware renderers tint it by the damage colours.
    CarPlan(c, 216, 128, 0xFFFFFF);
    auto files = c.Texture("HUD");
    out.insert(out.end(), files.begin(), files.end());
}

void AddRevCounter(std::vector<TDemoFile>& out)
{
    DemoCanvas c(256, 256);
    constexpr float PI = 3.14159265f;
    for (int cell = 0; cell < 10; ++cell)
    {
        const int x0 = 80 * (cell / 4), y0 = 55 * (cell % 4);
        c.Panel(x0 + 1, y0 + 1, x0 + 79, y0 + 54, 0x101820, 110);
        // The needle sweeps from the left (no revs) over the top to the right (the red line).
        const float a = PI * (1.0f - float(cell) / 9.0f);
        const uint32_t needle = cell >= 8 ? 0xFF3030 : 0xF0F0F0;
        for (int r = 4; r < 30; ++r)
            c.Fill(x0 + 40 + int(std::lround(std::cos(a) * float(r))), y0 + 46 - int(std::lround(std::sin(a) * float(r))),
                   x0 + 42 + int(std::lround(std::cos(a) * float(r))), y0 + 48 - int(std::lround(std::sin(a) * float(r))),
                   needle, IMG_ALPHA_OPAQUE);
        c.Digit(x0 + 6, y0 + 6, cell, 2, 0xFFD040);
    }
    auto files = c.Texture("revcounter");
    out.insert(out.end(), files.begin(), files.end());
}

void AddSoftDiagram(std::vector<TDemoFile>& out)
{
    // Levels 1 .. 4 at (19 + 64 ((level - 1) and 1), 1 + 32 ((level - 1) and 2)).
    static const uint32_t COLOURS[4] = {0x2EFF8E, 0xF0FF2B, 0xFF2E34, 0x071D29};
    DemoCanvas c(128, 128);
    for (int level = 1; level <= 4; ++level)
        CarPlan(c, 19 + 64 * ((level - 1) & 1), 1 + 32 * ((level - 1) & 2), COLOURS[level - 1]);
    auto files = c.Texture("HUD_soft");
    out.insert(out.end(), files.begin(), files.end());
}

// The display adds the icons onto the frame and the scene behind it: a bright ground would wash out
// to white over a bright sky and take the cell's number with it. The ground is dark (it adds little)
// and only the rim and the number are bright.
void AddPowerups(std::vector<TDemoFile>& out)
{
    static const uint32_t GROUNDS[5] = {0x301010, 0x103010, 0x101838, 0x302808, 0x281030};
    for (int atlas = 0; atlas < 5; ++atlas)
    {
        DemoCanvas c(128, 128);
        for (int cell = 0; cell < 16; ++cell)
        {
            const int x0 = 32 * (cell % 4), y0 = 32 * (cell / 4);
            c.Panel(x0 + 2, y0 + 2, x0 + 30, y0 + 30, GROUNDS[atlas], IMG_ALPHA_OPAQUE);
            c.Digit(x0 + 5, y0 + 8, cell / 10, 3, 0xFFFFFF);
            c.Digit(x0 + 17, y0 + 8, cell % 10, 3, 0xFFFFFF);
        }
        const std::string name = "Powerups" + std::to_string(atlas + 1);
        auto files = c.Texture(name.c_str());
        out.insert(out.end(), files.begin(), files.end());
    }
}

void AddMissionTarget(std::vector<TDemoFile>& out)
{
    DemoCanvas c(64, 64);
    // An arrow pointing up the texture: a shaft and a head that narrows to the tip.
    c.Fill(26, 28, 38, 60, 0xFF8020, IMG_ALPHA_OPAQUE);
    for (int y = 4; y < 28; ++y)
    {
        const int half = (y - 4) * 20 / 24;
        c.Fill(32 - half, y, 32 + half, y + 1, 0xFF8020, IMG_ALPHA_OPAQUE);
    }
    auto files = c.Texture("MissionTarget");
    out.insert(out.end(), files.begin(), files.end());
}
// The countdown's cells: 3, 2 and 1 along the top, GO below; each glyph centred in its cell with a
// margin, the rest of the texture clear so that the sprite blends over the scene.
void AddCountdown(std::vector<TDemoFile>& out)
{
    static const char* const THREE[] = {"###", "..#", "###", "..#", "###"};
    static const char* const TWO[] = {"###", "..#", "###", "#..", "###"};
    static const char* const ONE[] = {".#.", "##.", ".#.", ".#.", "###"};
    static const char* const GO[] = {".###...###.", "#.....#...#", "#.###.#...#", "#...#.#...#", ".###...###."};
    struct Cell
    {
        const char* const* rows;
        int x0, y0, x1, y1;
        uint32_t rgb;
    };
    const Cell cells[] = {{THREE, 0, 0, 94, 65, 0xFFD040},
                          {TWO, 94, 0, 196, 65, 0xFFA030},
                          {ONE, 196, 0, 256, 65, 0xFF6020},
                          {GO, 20, 65, 218, 128, 0x40FF60}};
    constexpr int MARGIN = 4, RIM = 2, ROWS = 5;
    DemoCanvas c(DEMO_COUNTDOWN_WIDTH, DEMO_COUNTDOWN_HEIGHT);
    for (const Cell& cell : cells)
    {
        const int cols = int(std::string(cell.rows[0]).size());
        const int h = (cell.y1 - cell.y0 - 2 * MARGIN) / ROWS;
        // No wider than a little over square, so that the digits keep their shape in a wide cell.
        const int w = std::min((cell.x1 - cell.x0 - 2 * MARGIN) / cols, h + h / 5);
        const int x = cell.x0 + (cell.x1 - cell.x0 - cols * w) / 2;
        const int y = cell.y0 + (cell.y1 - cell.y0 - ROWS * h) / 2;
        c.Glyph(cell.rows, ROWS, x, y, w, h, RIM, cell.rgb);
    }
    auto files = c.Texture(DEMO_COUNTDOWN_TEXTURE);
    out.insert(out.end(), files.begin(), files.end());
}
}  // namespace

std::vector<TDemoFile> demo_BuildHudFiles()
{
    std::vector<TDemoFile> files;
    AddHud(files);
    AddRevCounter(files);
    AddSoftDiagram(files);
    AddPowerups(files);
    AddMissionTarget(files);
    AddCountdown(files);
    return files;
}
