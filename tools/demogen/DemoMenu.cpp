#include "tools/demogen/DemoMenu.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "library/math/MathTypes.h"
#include "library/render/image/TImage.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tools/demogen/DemoCanvas.h"
#include "tools/demogen/DemoLevel.h"

namespace
{
enum TStyle
{
    PIECE,    // a panel with a rim and the corner mark
    TILE,     // one sixth of a full-screen background, numbered
    SURROUND, // one sixth of the frame: a tile with the screen's middle left clear
    HALF,     // black at half alpha
    LINES,    // scan lines that repeat every 32 texels
    GLOW,     // a soft round glow
    DISC,     // a round lamp or marker on clear ground, with the corner mark
    POINTER,  // the mouse pointer, its tip at the top left
    NEEDLE,   // the difficulty needle, from its pivot towards the bottom left
    BAR,      // the slider's energy bar, a gradient along its length
    ARROWS,   // the arrow widget's sheet
    BRIDGE,   // the second test page's backdrop
};

struct TRecipe
{
    const char* name;
    int32_t width, height;
    TStyle style;
    uint32_t rgb;
    int32_t digit;  // drawn on tiles and on the language variants; -1 none
};

// The three looks of a pressable piece: off as given, over lighter, on green.
constexpr uint32_t OFF = 0x404860, OVER = 0x7080B0, ON = 0x30A050;

const TRecipe RECIPES[] = {
    {DEMO_MENU_HALF_ALPHA, 32, 32, HALF, 0x000000, -1},
    // The backgrounds: title 0 to 7 and the frame's "Surround", each six tiles of 256 high, the
    // third column 128 wide.
    {"Title1", 256, 256, TILE, 0x203060, 1},
    {"Title2", 256, 256, TILE, 0x203060, 2},
    {"Title3", 128, 256, TILE, 0x203060, 3},
    {"Title4", 256, 256, TILE, 0x203060, 4},
    {"Title5", 256, 256, TILE, 0x203060, 5},
    {"Title6", 128, 256, TILE, 0x203060, 6},
    {"Surround1", 256, 256, SURROUND, 0x303438, 1},
    {"Surround2", 256, 256, SURROUND, 0x303438, 2},
    {"Surround3", 128, 256, SURROUND, 0x303438, 3},
    {"Surround4", 256, 256, SURROUND, 0x303438, 4},
    {"Surround5", 256, 256, SURROUND, 0x303438, 5},
    {"Surround6", 128, 256, SURROUND, 0x303438, 6},
    // The software renderer loads the frame's tiles under names of their own.
    {"xurround1", 256, 256, SURROUND, 0x303438, 1},
    {"xurround2", 256, 256, SURROUND, 0x303438, 2},
    {"xurround3", 128, 256, SURROUND, 0x303438, 3},
    {"xurround4", 256, 256, SURROUND, 0x303438, 4},
    {"xurround5", 256, 256, SURROUND, 0x303438, 5},
    {"xurround6", 128, 256, SURROUND, 0x303438, 6},
    // The frame's switches: four tall ones and nine small ones.
    {"toggle1", 32, 64, PIECE, OFF, -1},
    {"toggle2", 32, 64, PIECE, ON, -1},
    {"toggleup", 32, 32, PIECE, OFF, -1},
    {"toggledown", 32, 32, PIECE, ON, -1},
    {"pointer", 32, 32, POINTER, 0xF0F0F0, -1},
    {"screen_linesTiled", 32, 32, LINES, 0x000000, -1},
    // Panels in 32-unit cells, and the title strip's two pieces.
    {"panel_TL", 32, 32, PIECE, 0x304058, -1},
    {"panel_TM", 32, 32, PIECE, 0x384860, -1},
    {"panel_TR", 32, 32, PIECE, 0x405068, -1},
    {"panel_ML", 32, 32, PIECE, 0x283850, -1},
    {"panel_MM", 32, 32, PIECE, 0x203048, -1},
    {"panel_MR", 32, 32, PIECE, 0x304060, -1},
    {"panel_skull", 32, 32, DISC, 0xD0D0C0, -1},
    {"titleslider_end", 32, 32, PIECE, 0x585030, -1},
    {"titleslider_middle", 32, 32, PIECE, 0x686038, -1},
    // The strips of the dialog, the message bar and the name popup.
    {"messages_left_off", 32, 32, PIECE, 0x503040, -1},
    {"messages_middle", 32, 32, PIECE, 0x603848, -1},
    {"messages_right", 32, 32, PIECE, 0x704050, -1},
    {"endpanel", 32, 32, PIECE, 0x405040, -1},
    {"middlepanel", 32, 32, PIECE, 0x486048, -1},
    // The title bar.
    {"TitleSlider1", 256, 128, PIECE, 0x602020, -1},
    {"TitleSlider2", 256, 128, PIECE, 0x682828, -1},
    // Check boxes, image buttons' defaults and the text button's nine pieces.
    {"Checkbox_off", 32, 32, PIECE, OFF, -1},
    {"Checkbox_on", 32, 32, PIECE, ON, -1},
    {"Checkbox_over", 32, 32, PIECE, OVER, -1},
    {"SkullSlider", 32, 32, DISC, 0x909090, -1},
    {"Red", 32, 32, DISC, 0xD02020, -1},
    {"SkullGreen", 32, 32, DISC, 0x20C040, -1},
    {"generic_button_joiner_off", 32, 32, PIECE, OFF, -1},
    {"generic_button_middle_off", 32, 32, PIECE, OFF, -1},
    {"generic_button_end_off", 32, 32, PIECE, OFF, -1},
    {"generic_button_joiner_over", 32, 32, PIECE, OVER, -1},
    {"generic_button_middle_over", 32, 32, PIECE, OVER, -1},
    {"generic_button_end_over", 32, 32, PIECE, OVER, -1},
    {"generic_button_joiner_on", 32, 32, PIECE, ON, -1},
    {"generic_button_middle_on", 32, 32, PIECE, ON, -1},
    {"generic_button_end_on", 32, 32, PIECE, ON, -1},
    {DEMO_COLOUR_ARROWS, DEMO_COLOUR_ARROWS_WIDTH, DEMO_COLOUR_ARROWS_HEIGHT, ARROWS, 0, -1},
    // The value slider: knob, step arrows, flares and the energy bar.
    {"a_slider_middle_off", 16, 32, PIECE, OFF, -1},
    {"a_slider_middle_on", 16, 32, PIECE, ON, -1},
    {"a_slider_middle_over", 16, 32, PIECE, OVER, -1},
    {"a_slider_off", 32, 32, PIECE, OFF, -1},
    {"a_slider_on", 32, 32, PIECE, ON, -1},
    {"a_slider_over", 32, 32, PIECE, OVER, -1},
    {"RedFlare", 32, 32, GLOW, 0xFF3020, -1},
    {"energy", 32, 256, BAR, 0x20E0FF, -1},
    // The drop-down selector's arrow.
    {"arrow_off", 32, 32, PIECE, OFF, -1},
    {"arrow_on", 32, 32, PIECE, ON, -1},
    {"arrow_over", 32, 32, PIECE, OVER, -1},
    // The loading overlay's strip and panel.
    {"loading1_slider", 256, 64, PIECE, 0x505058, -1},
    {"loading2_slider", 256, 128, PIECE, 0x404048, -1},
    // The difficulty dial: its title in each language (the country number on it), panel, lamps
    // and needle.
    {"difficulty_title", 256, 64, PIECE, 0x583818, 0},
    {"difficulty_title_FRE", 256, 64, PIECE, 0x583818, 2},
    {"difficulty_title_GER", 256, 64, PIECE, 0x583818, 3},
    {"difficulty_title_IT", 256, 64, PIECE, 0x583818, 4},
    {"difficulty_title_SP", 256, 64, PIECE, 0x583818, 5},
    {"difficulty_main", 128, 128, PIECE, 0x383838, -1},
    {"difficulty_red_off", 64, 64, DISC, 0x501010, -1},
    {"difficulty_red_on", 64, 64, DISC, 0xFF2020, -1},
    {"difficulty_yello_off", 64, 64, DISC, 0x505010, -1},
    {"difficulty_yello_on", 64, 64, DISC, 0xFFE020, -1},
    {"difficulty_green_off", 64, 64, DISC, 0x105010, -1},
    {"difficulty_green_on", 64, 64, DISC, 0x20FF40, -1},
    {"difficulty_pointer", 64, 64, NEEDLE, 0xF0D040, -1},
    // The backdrop of the second test page.
    {"BridgeAlpha", 256, 256, BRIDGE, 0x402010, -1},
    // The race-select hub's drawing beside its race box.
    {"tech_Drawing", 256, 128, PIECE, 0x284058, -1},
    // The sound screen's speaker button and a picture of each speaker set-up on it.
    {"Sound_back_off", 128, 128, PIECE, OFF, -1},
    {"Sound_back_on", 128, 128, PIECE, ON, -1},
    {"Sound_back_over", 128, 128, PIECE, OVER, -1},
    {"2speakers", 64, 64, DISC, 0xE0A030, -1},
    {"headphones", 64, 64, DISC, 0x30C0E0, -1},
    {"surround", 64, 64, DISC, 0xC040C0, -1},
    {"4speakers", 64, 64, DISC, 0x60E060, -1},
    // The garage and the car purchase: their background (six tiles as the title's), the car
    // arrows, the slot buttons, the upgrade panel's two sliders (the lower one with the words of each
    // language, the country number on it) and the slot lights.
    {"Garage1", 256, 256, TILE, 0x302818, 1},
    {"Garage2", 256, 256, TILE, 0x302818, 2},
    {"Garage3", 128, 256, TILE, 0x302818, 3},
    {"Garage4", 256, 256, TILE, 0x302818, 4},
    {"Garage5", 256, 256, TILE, 0x302818, 5},
    {"Garage6", 128, 256, TILE, 0x302818, 6},
    {"garage_button_off", 32, 32, PIECE, OFF, -1},
    {"garage_button_on", 32, 32, PIECE, ON, -1},
    {"garage_button_over", 32, 32, PIECE, OVER, -1},
    {"slot_button_off", 32, 32, PIECE, OFF, -1},
    {"slot_button_on", 32, 32, PIECE, ON, -1},
    {"slot_button_over", 32, 32, PIECE, OVER, -1},
    {"garage_slider1", 256, 256, PIECE, 0x383028, -1},
    {"garage_slider2", 256, 256, PIECE, 0x403830, 0},
    {"garage_slider2_FRE", 256, 256, PIECE, 0x403830, 2},
    {"garage_slider2_GER", 256, 256, PIECE, 0x403830, 3},
    {"garage_slider2_IT", 256, 256, PIECE, 0x403830, 4},
    {"garage_slider2_SP", 256, 256, PIECE, 0x403830, 5},
    {"red_light", 16, 8, PIECE, 0xFF2020, -1},
    {"redlight_off", 16, 8, PIECE, 0x401010, -1},
    // The paint shop's panel background and the frame round its buttons (drawn twice, the second
    // time mirrored).
    {"garage_slider3", 256, 256, PIECE, 0x403028, -1},
    {"Frame", 160, 128, PIECE, 0x485058, -1},
    // The environment the car screens give the cars' paint.
    {"enviro1", 64, 64, GLOW, 0xA0B0C0, -1},
};

void Mark(DemoCanvas& c)
{
    c.Fill(0, 0, DEMO_MENU_MARK_SIZE, DEMO_MENU_MARK_SIZE, DEMO_MENU_MARK, IMG_ALPHA_OPAQUE);
}

void DrawTile(DemoCanvas& c, const TRecipe& r)
{
    for (int y = 0; y < c.Height(); ++y)
    {
        // Darker towards the bottom, a faint grid every 32 texels.
        const uint32_t shade = uint32_t(255 - y * 96 / c.Height());
        const auto scale = [shade](uint32_t v) { return v * shade / 255u; };
        const uint32_t rgb = scale((r.rgb >> 16) & 255u) << 16 | scale((r.rgb >> 8) & 255u) << 8 | scale(r.rgb & 255u);
        for (int x = 0; x < c.Width(); ++x)
            c.Put(x, y, (x % 32 == 0 || y % 32 == 0) ? DemoCanvas::Lighter(rgb) : rgb, IMG_ALPHA_OPAQUE);
    }
    c.Digit(16, 16, r.digit, 8, 0xE0E0E0);
    Mark(c);
}

// The frame covers the screen's edges, where its switches and title sit, and leaves the middle clear
// for the screen inside it. Tile n (1 to 6) stands at column (n - 1) % 3 and row (n - 1) / 3 of the
// 640 x 480 screen, its top texel row at menu y 480 or 224.
void DrawSurround(DemoCanvas& c, const TRecipe& r)
{
    DrawTile(c, r);
    const int32_t column = (r.digit - 1) % 3, row = (r.digit - 1) / 3;
    const int32_t left = 256 * column, top = row == 0 ? 480 : 224;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
        {
            const int32_t sx = left + x, sy = top - y;
            if (sx >= DEMO_MENU_FRAME_LEFT && sx < DEMO_MENU_FRAME_RIGHT && sy >= DEMO_MENU_FRAME_BOTTOM &&
                sy < DEMO_MENU_FRAME_TOP)
                c.Put(x, y, 0x000000, 0);
        }
}

void DrawDisc(DemoCanvas& c, const TRecipe& r)
{
    const float radius = 0.5f * float(std::min(c.Width(), c.Height())) - 1.0f;
    const float cx = 0.5f * float(c.Width()), cy = 0.5f * float(c.Height());
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
        {
            const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
            if (d <= radius)
                c.Put(x, y, d > radius - 1.5f ? DemoCanvas::Lighter(r.rgb) : r.rgb, IMG_ALPHA_OPAQUE);
        }
    Mark(c);
}

void DrawGlow(DemoCanvas& c, const TRecipe& r)
{
    const float radius = 0.5f * float(c.Width());
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
        {
            const float d = std::hypot(float(x) + 0.5f - radius, float(y) + 0.5f - radius) / radius;
            const float a = d >= 1.0f ? 0.0f : (1.0f - d) * (1.0f - d);
            c.Put(x, y, r.rgb, int(std::lround(a * float(IMG_ALPHA_OPAQUE))));
        }
    // A bright ray, so that the flare's turning shows.
    c.Fill(int(radius) - 1, 2, int(radius) + 1, int(radius), 0xFFFFC0, IMG_ALPHA_OPAQUE);
}

void DrawPointer(DemoCanvas& c, const TRecipe& r)
{
    // An arrow whose tip is the top-left texel: a dark outline round a light body.
    for (int y = 0; y < 20; ++y)
    {
        const int w = y < 14 ? y + 1 : 14 - (y - 14) * 2;
        c.Fill(0, y, w + 1, y + 1, 0x101010, IMG_ALPHA_OPAQUE);
        if (y > 0 && w > 1)
            c.Fill(1, y, w, y + 1, r.rgb, IMG_ALPHA_OPAQUE);
    }
    c.Fill(6, 16, 10, 28, 0x101010, IMG_ALPHA_OPAQUE);
    c.Fill(7, 16, 9, 27, r.rgb, IMG_ALPHA_OPAQUE);
}

void DrawNeedle(DemoCanvas& c, const TRecipe& r)
{
    // The needle turns about the quad's point (34, 43) of 55 x 55 counted from the bottom left, and
    // unturned points at the green lamp: from the pivot down and to the left.
    const float px = 34.0f / 55.0f * float(c.Width()), py = (55.0f - 43.0f) / 55.0f * float(c.Height());
    const float dx = -48.0f, dy = 65.0f;  // image rows run down
    const float len = std::hypot(dx, dy);
    for (int i = 0; i < 44; ++i)
    {
        const float t = float(i);
        const int x = int(std::lround(px + dx / len * t)), y = int(std::lround(py + dy / len * t));
        c.Fill(x - 1, y - 1, x + 2, y + 2, r.rgb, IMG_ALPHA_OPAQUE);
    }
    c.Fill(int(px) - 3, int(py) - 3, int(px) + 4, int(py) + 4, 0x202020, IMG_ALPHA_OPAQUE);
}

void DrawBar(DemoCanvas& c, const TRecipe& r)
{
    for (int y = 0; y < c.Height(); ++y)
        c.Fill(0, y, c.Width(), y + 1, r.rgb, IMG_ALPHA_OPAQUE * (c.Height() - y) / c.Height());
    Mark(c);
}

void DrawLines(DemoCanvas& c)
{
    // Two dark rows in every four: 32 rows repeat without a seam.
    for (int y = 0; y < c.Height(); ++y)
        if (y % 4 < 2)
            c.Fill(0, y, c.Width(), y + 1, 0x000000, 40);
}

void DrawArrows(DemoCanvas& c)
{
    for (int look = 0; look < 3; ++look)
    {
        const auto& k = DEMO_COLOUR_ARROWS_CORNERS[look];
        // The look's texels: from its smallest corner to its largest, a half texel counting whole.
        const int x0 = int(std::floor(std::min(k[0][0], k[1][0]))), x1 = int(std::ceil(std::max(k[0][0], k[1][0])));
        const int y0 = int(std::floor(std::min(k[0][1], k[2][1]))), y1 = int(std::ceil(std::max(k[0][1], k[2][1])));
        c.Fill(x0, y0, x1, y1, DEMO_COLOUR_ARROWS_LOOKS[look], IMG_ALPHA_OPAQUE);
        // The arrow: one texel at row y0 in the middle of the look, two more each row below.
        const int mid = (x0 + x1 - 1) / 2;
        for (int y = y0; y < y1; ++y)
            c.Fill(std::max(x0, mid - (y - y0)), y, std::min(x1, mid + (y - y0) + 1), y + 1, DEMO_COLOUR_ARROWS_ARROW,
                   IMG_ALPHA_OPAQUE);
        // The mark: the look's corner texel nearest its first corner.
        const int mx = k[0][0] >= 0.5f * float(x0 + x1) ? x1 - 1 : x0;
        const int my = k[0][1] >= 0.5f * float(y0 + y1) ? y1 - 1 : y0;
        c.Put(mx, my, DEMO_MENU_MARK, IMG_ALPHA_OPAQUE);
    }
}

void DrawBridge(DemoCanvas& c, const TRecipe& r)
{
    // Sky fading in from the top, a deck across the lower third, an arch and hangers under it.
    for (int y = 0; y < c.Height(); ++y)
        c.Fill(0, y, c.Width(), y + 1, 0x304878, 40 + 60 * y / c.Height());
    const int deck = c.Height() * 2 / 3;
    c.Fill(0, deck, c.Width(), deck + 10, r.rgb, IMG_ALPHA_OPAQUE);
    for (int x = 0; x < c.Width(); ++x)
    {
        const float t = (float(x) - 0.5f * float(c.Width())) / (0.5f * float(c.Width()));
        const int top = deck - int(std::lround(90.0f * (1.0f - t * t)));
        c.Fill(x, top, x + 1, top + 5, r.rgb, IMG_ALPHA_OPAQUE);
        if (x % 16 == 8)
            c.Fill(x, top, x + 1, deck, DemoCanvas::Lighter(r.rgb), IMG_ALPHA_OPAQUE);
    }
    c.Fill(0, deck + 10, c.Width(), c.Height(), 0x102030, 90);
    Mark(c);
}

DemoCanvas Draw(const TRecipe& r)
{
    DemoCanvas c(r.width, r.height);
    switch (r.style)
    {
    case PIECE:
        c.Panel(0, 0, r.width, r.height, r.rgb, IMG_ALPHA_OPAQUE);
        if (r.digit >= 0)
            c.Digit(r.width - 24, (r.height - 30) / 2, r.digit, 6, 0xF0F0F0);
        Mark(c);
        break;
    case TILE:
        DrawTile(c, r);
        break;
    case SURROUND:
        DrawSurround(c, r);
        break;
    case HALF:
        c.Fill(0, 0, r.width, r.height, r.rgb, DEMO_MENU_HALF_ALPHA_VALUE);
        break;
    case LINES:
        DrawLines(c);
        break;
    case GLOW:
        DrawGlow(c, r);
        break;
    case DISC:
        DrawDisc(c, r);
        break;
    case POINTER:
        DrawPointer(c, r);
        break;
    case NEEDLE:
        DrawNeedle(c, r);
        break;
    case BAR:
        DrawBar(c, r);
        break;
    case ARROWS:
        DrawArrows(c);
        break;
    case BRIDGE:
        DrawBridge(c, r);
        break;
    }
    return c;
}

// The picture behind the screens: a dark gradient with a frame and the mark.
std::vector<uint8_t> Picture()
{
    DemoCanvas c(DEMO_MENU_PICTURE_WIDTH, DEMO_MENU_PICTURE_HEIGHT);
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
        {
            const uint32_t r = uint32_t(0x10 + x * 0x30 / c.Width()), g = uint32_t(0x18 + y * 0x40 / c.Height());
            c.Put(x, y, r << 16 | g << 8 | 0x40u, IMG_ALPHA_OPAQUE);
        }
    // A frame 40 texels in from the edges.
    const int x0 = 40, y0 = 40, x1 = c.Width() - 40, y1 = c.Height() - 40;
    c.Fill(x0, y0, x1, y0 + 2, 0x6080A0, IMG_ALPHA_OPAQUE);
    c.Fill(x0, y1 - 2, x1, y1, 0x6080A0, IMG_ALPHA_OPAQUE);
    c.Fill(x0, y0, x0 + 2, y1, 0x6080A0, IMG_ALPHA_OPAQUE);
    c.Fill(x1 - 2, y0, x1, y1, 0x6080A0, IMG_ALPHA_OPAQUE);
    Mark(c);
    return c.Targa();
}

// The block's own world on the race-select hub: the block seen from above, north up, with its ring
// road, buildings, pond and checkpoints where the level has them.
std::vector<uint8_t> BlockPicture()
{
    DemoCanvas c(DEMO_MENU_PICTURE_WIDTH, DEMO_MENU_PICTURE_HEIGHT);
    c.Fill(0, 0, c.Width(), c.Height(), 0x102030, IMG_ALPHA_OPAQUE);
    // The ground fills the picture's height but for a margin; x grows east, z north.
    const float scale = float(c.Height() - 48) / (2.0f * DEMO_GROUND_HALF);
    const auto area = [&](float x0, float z0, float x1, float z1, uint32_t rgb, bool rim) {
        const int px0 = int(std::lround(0.5f * float(c.Width()) + x0 * scale));
        const int px1 = int(std::lround(0.5f * float(c.Width()) + x1 * scale));
        const int py0 = int(std::lround(0.5f * float(c.Height()) - z1 * scale));
        const int py1 = int(std::lround(0.5f * float(c.Height()) - z0 * scale));
        if (rim)
            c.Panel(px0, py0, px1, py1, rgb, IMG_ALPHA_OPAQUE);
        else
            c.Fill(px0, py0, px1, py1, rgb, IMG_ALPHA_OPAQUE);
    };
    const auto square = [&](float half, uint32_t rgb) { area(-half, -half, half, half, rgb, false); };
    square(DEMO_GROUND_HALF, 0x2E6B2E);
    square(DEMO_ROAD_HALF, 0x505050);
    square(DEMO_BLOCK_HALF, 0x8A8070);
    // The road's middle line, in dashes.
    const float middle = 0.5f * (DEMO_BLOCK_HALF + DEMO_ROAD_HALF);
    for (float t = -DEMO_ROAD_HALF; t < DEMO_ROAD_HALF; t += 4.0f)
    {
        const float dash = std::min(t + 2.0f, DEMO_ROAD_HALF);
        for (const float side : {-middle, middle})
        {
            area(t, side - 0.2f, dash, side + 0.2f, 0xD0D0C0, false);
            area(side - 0.2f, t, side + 0.2f, dash, 0xD0D0C0, false);
        }
    }
    for (const TDemoBuilding& b : g_DemoBuildings)
        area(b.x - b.halfX, b.z - b.halfZ, b.x + b.halfX, b.z + b.halfZ, 0x5A6890, true);
    area(DEMO_POND_CENTRE[0] - DEMO_POND_HALF[0], DEMO_POND_CENTRE[2] - DEMO_POND_HALF[1],
         DEMO_POND_CENTRE[0] + DEMO_POND_HALF[0], DEMO_POND_CENTRE[2] + DEMO_POND_HALF[1], 0x3060C0, true);
    for (const TDemoCheckpoint& k : g_DemoCheckpoints)
        area(k.centre.x - k.half.x, k.centre.z - k.half.z, k.centre.x + k.half.x, k.centre.z + k.half.z, 0xE0C020,
             false);
    Mark(c);
    return c.Targa();
}

// The doors' texture: four numbered quarters, one a door, in the doors' order.
std::vector<TDemoFile> DoorTexture()
{
    DemoCanvas c(256, 256);
    static const uint32_t COLOURS[DEMO_MENU_DOOR_COUNT] = {0x585048, 0x505860, 0x605048, 0x485058};
    for (int d = 0; d < DEMO_MENU_DOOR_COUNT; ++d)
    {
        // Quarter (sx, sy) in the texture: x grows to the right, rows run down (v 0 at the top).
        const int qx = DEMO_MENU_DOOR_QUARTERS[d][0] > 0 ? 128 : 0;
        const int qy = DEMO_MENU_DOOR_QUARTERS[d][1] > 0 ? 0 : 128;
        c.Panel(qx, qy, qx + 128, qy + 128, COLOURS[d], IMG_ALPHA_OPAQUE);
        for (int s = 24; s < 128; s += 24)
            c.Fill(qx + 8, qy + s, qx + 120, qy + s + 3, DemoCanvas::Lighter(COLOURS[d]), IMG_ALPHA_OPAQUE);
        c.Digit(qx + 52, qy + 44, d + 1, 8, 0xE0C040);
    }
    return c.Texture(DEMO_MENU_DOOR_TEXTURE, DEMO_MENU_FOLDER);
}

std::vector<uint8_t> DoorMeshes()
{
    const float w = DEMO_MENU_VIEW_HALF_WIDTH + DEMO_MENU_DOOR_MARGIN;
    const float h = DEMO_MENU_VIEW_HALF_HEIGHT + DEMO_MENU_DOOR_MARGIN;
    const Vec3 n{0.0f, 0.0f, 1.0f};
    std::vector<uint8_t> out;
    for (const auto& q : DEMO_MENU_DOOR_QUARTERS)
    {
        const float x0 = q[0] < 0 ? -w : 0.0f, x1 = q[0] < 0 ? 0.0f : w;
        const float y0 = q[1] < 0 ? -h : 0.0f, y1 = q[1] < 0 ? 0.0f : h;
        // The whole texture spans the wall: u from its left edge, v from its top.
        const auto u = [w](float x) { return (x + w) / (2.0f * w); };
        const auto v = [h](float y) { return (h - y) / (2.0f * h); };
        // Counter-clockwise seen from the camera, which looks down -z at them.
        hie_AppendPolygonListMesh(out, {{
                                           THieMeshVertex{{x0, y0, 0.0f}, n, 0xFFFFFFu, u(x0), v(y0)},
                                           THieMeshVertex{{x1, y0, 0.0f}, n, 0xFFFFFFu, u(x1), v(y0)},
                                           THieMeshVertex{{x1, y1, 0.0f}, n, 0xFFFFFFu, u(x1), v(y1)},
                                           THieMeshVertex{{x0, y1, 0.0f}, n, 0xFFFFFFu, u(x0), v(y1)},
                                       }});
    }
    return out;
}

std::string DoorDescriptor()
{
    THieWriteDesc desc;
    desc.textures = {DEMO_MENU_DOOR_TEXTURE};
    Mat34 shut;
    shut.SetIdentity();
    shut.pos = Vec3{0.0f, 0.0f, DEMO_MENU_DOOR_NODE_DEPTH - DEMO_MENU_DOOR_DEPTH};
    for (int d = 0; d < DEMO_MENU_DOOR_COUNT; ++d)
        desc.matrices.push_back({shut, ""});
    desc.meshCount = DEMO_MENU_DOOR_COUNT;
    desc.meshNames = {DEMO_MENU_DOOR_MESHES};
    // 0 the group; 1 to 4 the doors; 5 to 8 their texture nodes; 9 to 12 their meshes.
    desc.nodes.push_back(THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1});
    for (int d = 0; d < DEMO_MENU_DOOR_COUNT; ++d)
    {
        const int next = d + 1 < DEMO_MENU_DOOR_COUNT ? d + 2 : -1;
        desc.nodes.push_back(THieWriteDesc::Node{HNODE_TRANSFORM, d, 1 + DEMO_MENU_DOOR_COUNT + d, next});
    }
    for (int d = 0; d < DEMO_MENU_DOOR_COUNT; ++d)
        desc.nodes.push_back(THieWriteDesc::Node{HNODE_TEXTURE, 0, 1 + 2 * DEMO_MENU_DOOR_COUNT + d, -1});
    for (int d = 0; d < DEMO_MENU_DOOR_COUNT; ++d)
        desc.nodes.push_back(THieWriteDesc::Node{HNODE_MESH, d, -1, -1});
    return hie_WriteDescriptor(desc);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

const char CREDITS[] = "BLEAK DEMO\r\n"
                       "\r\n"
                       "A demo by the Bleak demo team\r\n"
                       "Game code   The demo team\r\n"
                       "Front end   The demo team\r\n"
                       "Demo art   The demo team\r\n"
                       "Sounds   The demo team\r\n"
                       "\r\n"
                       "FONT_SMALL\r\n"
                       "Every model, picture and sound of the demo is made by its own tools\r\n"
                       "Thanks for playing\r\n";
}  // namespace

const std::vector<TDemoMenuTexture>& demo_MenuTextures()
{
    static const std::vector<TDemoMenuTexture> list = [] {
        std::vector<TDemoMenuTexture> out;
        for (const TRecipe& r : RECIPES)
            out.push_back({r.name, r.width, r.height});
        return out;
    }();
    return list;
}

std::vector<TDemoFile> demo_BuildMenuFiles()
{
    std::vector<TDemoFile> files;
    for (const TRecipe& r : RECIPES)
    {
        // The scan lines repeat across the screen; everything else is drawn once.
        auto texture = Draw(r).Texture(r.name, DEMO_MENU_FOLDER, r.style == LINES);
        files.insert(files.end(), texture.begin(), texture.end());
    }
    files.push_back({std::string(DEMO_MENU_FOLDER) + "/" + DEMO_MENU_PICTURE, Picture()});
    files.push_back({std::string(DEMO_MENU_FOLDER) + "/" + DEMO_MENU_BLOCK_PICTURE + ".tga", BlockPicture()});
    auto door = DoorTexture();
    files.insert(files.end(), door.begin(), door.end());
    files.push_back({std::string(DEMO_MENU_FOLDER) + "/" + DEMO_MENU_DOOR_MESHES, DoorMeshes()});
    files.push_back({std::string(DEMO_MENU_FOLDER) + "/" + DEMO_MENU_DOORS, Bytes(DoorDescriptor())});
    files.push_back({std::string(DEMO_MENU_FOLDER) + "/" + DEMO_MENU_CREDITS, Bytes(CREDITS)});
    return files;
}

std::vector<TDemoFile> demo_BuildMenuDoorFiles()
{
    std::vector<TDemoFile> doors;
    for (TDemoFile& f : demo_BuildMenuFiles())
        if (f.path.find("4doorsNULL1") != std::string::npos || f.path.find(DEMO_MENU_DOOR_TEXTURE) != std::string::npos)
            doors.push_back(std::move(f));
    return doors;
}
