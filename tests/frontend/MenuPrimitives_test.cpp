// The menu's drawing primitives on a recording renderer: what each quad, glyph, panel cell and tile
// hands the renderer (state, format, texture, corners and texture coordinates), the software
// renderer's screen-rectangle path, and the text block's hover growth, measuring and wrapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuPrimitives.h"
#include "frontend/menu/MenuScene.h"
#include "library/foundation/dbg.h"
#include "library/render/image/Targa.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// The naming renderer, taught to play the software renderer or not and to keep what DrawPolygons and
// DrawRect2D receive before the pipeline.
class MenuRender : public NamingRender
{
public:
    // A record copies the renderer's settings at the moment of the call. The primitives put state,
    // sort mode and world matrix back after drawing, so a test that read the renderer afterwards
    // would see the caller's values and not those used for the draw.
    struct Draw
    {
        std::string texture;
        uint32_t state;
        uint32_t format;
        int32_t sortMode;
        uint32_t renderFlags;
        Mat34 world;
        std::vector<DrawnVertex> vertices;
    };
    // The rectangle is in screen pixels with y growing down, unlike the world positions, where y
    // grows up. The colours stay zero when the requested state lacks RSTATE_VERTEXCOLOUR, because
    // the corner data then holds none.
    struct Rect
    {
        std::string texture;
        float x, y, w, h;
        float u[4], v[4];
        uint32_t colour[4];
    };

    // The view is moved by half the 640 x 480 screen, which puts world (0, 0) at the lower-left
    // corner and makes one world unit one pixel. The rectangle cases rely on it: a 64-high quad at
    // world y 50 has its top at 480 - (50 + 64) = 366 on the screen.
    MenuRender()
    {
        Initialize(640, 480, 32);
        SetViewport(0, 0, 640, 480);
        SetOrthographic(640.0f, 480.0f, 9.0f, 1.0f, 100.0f);
        Mat34 view;
        view.SetIdentity();
        view.pos = Vec3{-320.0f, -240.0f, 0.0f};
        SetViewMatrix(view);
    }

    bool software = false;
    std::vector<Draw> draws;
    std::vector<Rect> rects;

    bool IsSoftware() override { return software; }
    uint32_t RenderFlags() const { return m_CurrentBlock.renderFlags; }
    // Images stand for themselves by the address of a slot; the size they were made with is kept.
    struct Image
    {
        int32_t width = 0, height = 0;
        bool live = false;
    };
    // Slots are handed out in turn and reused after four, so the handles of up to four successive
    // images differ and can be compared with the renderer's background image. A fifth image would
    // take over the first one's slot.
    Image images[4];
    int createdImages = 0, releasedImages = 0;
    TImageRecord* CreateImage(const TImage& image) override
    {
        Image& slot = images[createdImages++ % 4];
        slot = Image{image.m_Width, image.m_Height, true};
        return reinterpret_cast<TImageRecord*>(&slot);
    }
    void ReleaseImage(TImageRecord** image) override
    {
        // A handle that is already null is accepted and not counted, so releasedImages tells only
        // real releases. The caller's handle is null afterwards in both cases.
        if (*image)
        {
            reinterpret_cast<Image*>(*image)->live = false;
            ++releasedImages;
        }
        *image = nullptr;
    }
    void DrawPolygons(const void* data, int32_t count) override
    {
        // A failed ASSERT returns from this method only, before anything is recorded. The test
        // itself goes on and then fails on the number of draws.
        ASSERT_EQ(count, 1);
        const uint32_t format = GetVertexFormat();
        ASSERT_TRUE(format & VFMT_COUNTED);
        // Texture and state come from the requested pair, while render flags and world matrix come
        // from the current block. The vertices are decoded here, while the caller's data is still
        // valid.
        draws.push_back(Draw{NameOf(m_RequestedPair.texture), m_RequestedPair.flags, format, GetSortMode(),
                             m_CurrentBlock.renderFlags, m_CurrentBlock.world, ReadMenuPolygon(data, format)});
    }
    void DrawRect2D(float x, float y, float width, float height, const void* corners) override
    {
        Rect r{NameOf(m_RequestedPair.texture), x, y, width, height, {}, {}, {}};
        const bool coloured = m_RequestedPair.flags & RSTATE_VERTEXCOLOUR;
        // The corner data is a packed run of four corners: an optional 4-byte colour, then u and v
        // as floats. A corner is thus 12 bytes with colours and 8 without, 48 or 32 in total, and
        // reading it with the wrong state flag would shift every corner after the first field.
        const uint8_t* p = static_cast<const uint8_t*>(corners);
        for (int i = 0; i < 4; ++i)
        {
            if (coloured)
            {
                std::memcpy(&r.colour[i], p, 4);
                p += 4;
            }
            std::memcpy(&r.u[i], p, 4);
            std::memcpy(&r.v[i], p + 4, 4);
            p += 8;
        }
        rects.push_back(r);
    }
};

// The renderer is declared first and so destroyed last, after the guard that points g_pRender at
// it. Both scales start at 1 for each test, which is why tests can assign them freely without
// putting them back.
class MenuPrimitivesTest : public ::testing::Test
{
protected:
    MenuRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    ScopedGlobal<float> keepScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> keepScaleY{kzGame::s_fScreenScaleY, 1.0f};
};

// --- quads -----------------------------------------------------------------------------------------

TEST_F(MenuPrimitivesTest, NewQuadsByKind)
{
    struct Case
    {
        bool coloured;
        float scaleX, scaleY;
        uint32_t state, format;
    };
    // Asking for vertex colours raises the state from 148 to 149 and the format from 65 to 73. The
    // screen scale changes neither; it only changes the size.
    const Case cases[] = {
        {false, 1.0f, 1.0f, 148, 65},
        {true, 1.0f, 1.0f, 149, 73},
        {true, 2.0f, 1.5f, 149, 73},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.coloured << " " << c.scaleX);
        kzGame::s_fScreenScaleX = c.scaleX;
        kzGame::s_fScreenScaleY = c.scaleY;
        render.draws.clear();
        MenuQuad quad("button", 100.0f, 40.0f, c.coloured);
        EXPECT_EQ(quad.GetState(), c.state);
        EXPECT_EQ(quad.GetFormat(), c.format);
        EXPECT_FLOAT_EQ(quad.GetPixelWidth(), 100.0f * c.scaleX);
        EXPECT_FLOAT_EQ(quad.GetPixelHeight(), 40.0f * c.scaleY);
        MenuUV uv[4];
        quad.GetTextureCoordinates(uv);
        // Corners run top-left, bottom-left, bottom-right, top-right, with v growing downwards. A
        // new quad stops at 0.99 instead of 1. The drawn vertices below follow the same order, so
        // one index serves both tables.
        const MenuUV expected[4] = {{0, 0}, {0, 0.99f}, {0.99f, 0.99f}, {0.99f, 0}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(uv[i].u, expected[i].u);
            EXPECT_FLOAT_EQ(uv[i].v, expected[i].v);
            EXPECT_EQ(quad.GetVertexColour(i), 0xFFFFFFFFu);
        }
        // The position is given and read back in unscaled menu units; the scale enters only in the
        // drawn vertices. In the third case (10, 20) becomes (20, 30) and the far corner (20 +
        // 200, 30 + 60) = (220, 90), while z stays 3.
        quad.SetPosition(Vec3{10.0f, 20.0f, 3.0f}, false);
        const Vec3 p = quad.GetPosition();
        EXPECT_FLOAT_EQ(p.x, 10.0f);
        EXPECT_FLOAT_EQ(p.y, 20.0f);
        quad.Draw();
        ASSERT_EQ(render.draws.size(), 1u);
        const MenuRender::Draw& d = render.draws[0];
        EXPECT_EQ(d.texture, "button");
        EXPECT_EQ(d.state, c.state);
        EXPECT_EQ(d.format, c.format);
        ASSERT_EQ(d.vertices.size(), 4u);
        const float x0 = 10.0f * c.scaleX, y0 = 20.0f * c.scaleY;
        const float x1 = x0 + 100.0f * c.scaleX, y1 = y0 + 40.0f * c.scaleY;
        const float corners[4][2] = {{x0, y1}, {x0, y0}, {x1, y0}, {x1, y1}};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(d.vertices[size_t(i)].x, corners[i][0]);
            EXPECT_FLOAT_EQ(d.vertices[size_t(i)].y, corners[i][1]);
            EXPECT_FLOAT_EQ(d.vertices[size_t(i)].z, 3.0f);
            EXPECT_FLOAT_EQ(d.vertices[size_t(i)].u, expected[i].u);
            EXPECT_FLOAT_EQ(d.vertices[size_t(i)].v, expected[i].v);
        }
        if (c.coloured)
        {
            EXPECT_EQ(d.vertices[0].colour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(MenuPrimitivesTest, QuadDrawLeavesTheRendererAsItFoundIt)
{
    MenuQuad quad("q", 10.0f, 10.0f, true);
    quad.SetColour(0x80FF0000u);
    // State, format and flags are set to values the quad does not use itself, so that a missing
    // restore shows up in the checks after Draw.
    render.SetState(RSTATE_FOG);
    render.SetVertexFormat(VFMT_NORMAL);
    render.SetRenderFlags(RFLAG_COLOUREDLIGHT | RFLAG_GREYLIGHT | RFLAG_MESHCULLING);
    quad.Draw();
    ASSERT_EQ(render.draws.size(), 1u);
    // Both light flags are off during the draw, but an unrelated flag such as RFLAG_MESHCULLING
    // passes through. Clearing the whole flag word would therefore break this test.
    EXPECT_EQ(render.draws[0].renderFlags & (RFLAG_COLOUREDLIGHT | RFLAG_GREYLIGHT), 0u);
    EXPECT_NE(render.draws[0].renderFlags & RFLAG_MESHCULLING, 0u);
    EXPECT_EQ(render.draws[0].vertices[2].colour, 0x80FF0000u);
    EXPECT_EQ(render.GetState(), RSTATE_FOG);
    EXPECT_EQ(render.GetVertexFormat(), VFMT_NORMAL);
    EXPECT_EQ(render.RenderFlags() & RFLAG_COLOUREDLIGHT, RFLAG_COLOUREDLIGHT);

    // A quad without colours keeps them white; a vertex colour can still be set one by one.
    MenuQuad plain("p", 10.0f, 10.0f, false);
    plain.SetColour(0x12345678u);
    EXPECT_EQ(plain.GetVertexColour(0), 0xFFFFFFFFu);
    // Setting one corner leaves its neighbours alone: corner 3 takes the new value and corner 2
    // keeps the colour given to the whole quad.
    quad.SetVertexColour(0x11111111u, 3);
    EXPECT_EQ(quad.GetVertexColour(3), 0x11111111u);
    EXPECT_EQ(quad.GetVertexColour(2), 0x80FF0000u);
}

TEST_F(MenuPrimitivesTest, FlipsExchangeOppositeCorners)
{
    struct Case
    {
        bool h, v;
        MenuUV uv[4];
    };
    // A horizontal flip exchanges corners 0 with 3 and 1 with 2, a vertical one 0 with 1 and 2
    // with 3. Together they exchange the diagonals, so corner 0 gets (0.99, 0.99) and corner 2
    // gets (0, 0).
    const Case cases[] = {
        {true, false, {{0.99f, 0}, {0.99f, 0.99f}, {0, 0.99f}, {0, 0}}},
        {false, true, {{0, 0.99f}, {0, 0}, {0.99f, 0}, {0.99f, 0.99f}}},
        {true, true, {{0.99f, 0.99f}, {0.99f, 0}, {0, 0}, {0, 0.99f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.h << c.v);
        // No texture is needed here, since only the coordinates are read and nothing is drawn.
        MenuQuad quad(nullptr, 32.0f, 32.0f, false);
        if (c.h)
            quad.FlipHorizontal();
        if (c.v)
            quad.FlipVertical();
        MenuUV uv[4];
        quad.GetTextureCoordinates(uv);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(uv[i].u, c.uv[i].u);
            EXPECT_FLOAT_EQ(uv[i].v, c.uv[i].v);
        }
        // Placing it again with a reset undoes the flip.
        quad.SetPosition(Vec3{}, true);
        quad.GetTextureCoordinates(uv);
        // Corner 0 is enough to prove the reset, because each of the three cases moves it away
        // from (0, 0).
        EXPECT_FLOAT_EQ(uv[0].u, 0.0f);
        EXPECT_FLOAT_EQ(uv[0].v, 0.0f);
    }
}

// The software renderer draws an unrotated quad as a screen rectangle, clipped to the viewport with
// its texture coordinates cut to match; a turned one goes down the polygon path.
TEST_F(MenuPrimitivesTest, SoftwareDrawsUnrotatedQuadsAsClippedRectangles)
{
    struct Case
    {
        const char* name;
        bool software;
        float worldX, worldY;
        float turn;
        size_t rects, polygons;
        float x, y, w, h;  // the rectangle on the screen (y down)
        float u0, v0, u2, v2;
    };
    // Clipping cuts the texture in the same proportion as the rectangle. At x = -32 half of the 64
    // pixels are lost, so the width is 32 and u starts at 0.99 * 32 / 64 = 0.495. At y = 448 the
    // top edge would be 512, 32 above the screen, so v starts at 0.495. A quad wholly outside
    // makes no call on either path.
    const Case cases[] = {
        {"inside", true, 100.0f, 50.0f, 0.0f, 1, 0, 100.0f, 366.0f, 64.0f, 64.0f, 0.0f, 0.0f, 0.99f, 0.99f},
        {"off the left", true, -32.0f, 50.0f, 0.0f, 1, 0, 0.0f, 366.0f, 32.0f, 64.0f, 0.495f, 0.0f, 0.99f, 0.99f},
        {"off the top", true, 0.0f, 448.0f, 0.0f, 1, 0, 0.0f, 0.0f, 64.0f, 32.0f, 0.0f, 0.495f, 0.99f, 0.99f},
        {"off the screen", true, 700.0f, 50.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"turned", true, 100.0f, 50.0f, 0.3f, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"hardware", false, 100.0f, 50.0f, 0.0f, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        render.software = c.software;
        render.draws.clear();
        render.rects.clear();
        MenuQuad quad("q", 64.0f, 64.0f, true);
        Mat34 world;
        world.SetIdentity();
        // The turn is applied before the position is assigned, so it cannot move the quad's
        // origin.
        if (c.turn != 0.0f)
            world.RotateZ(c.turn);
        world.pos = Vec3{c.worldX, c.worldY, -19.5f};
        render.SetWorldMatrix(world);
        quad.Draw();
        EXPECT_EQ(render.rects.size(), c.rects);
        EXPECT_EQ(render.draws.size(), c.polygons);
        // Cases that expect no rectangle end here. It also guards the index below, since the
        // EXPECT on the count does not stop the loop when it fails.
        if (render.rects.size() != 1)
            continue;
        const MenuRender::Rect& r = render.rects[0];
        EXPECT_EQ(r.texture, "q");
        EXPECT_NEAR(r.x, c.x, 0.01f);
        EXPECT_NEAR(r.y, c.y, 0.01f);
        EXPECT_NEAR(r.w, c.w, 0.01f);
        EXPECT_NEAR(r.h, c.h, 0.01f);
        EXPECT_NEAR(r.u[0], c.u0, 1e-4f);
        EXPECT_NEAR(r.v[0], c.v0, 1e-4f);
        EXPECT_NEAR(r.u[2], c.u2, 1e-4f);
        EXPECT_NEAR(r.v[2], c.v2, 1e-4f);
        // A set colour shows that the corners were sent with colours; without them this entry
        // would still be zero.
        EXPECT_EQ(r.colour[1], 0xFFFFFFFFu);
    }
}

// --- panels, scan lines, background ------------------------------------------------------------------

struct CellSeen
{
    std::string texture;
    bool flipH, flipV;
};

// An unflipped corner 0 has coordinates near 0 and a flipped one near 1, so 0.5 separates the two
// without depending on the exact inset.
CellSeen Seen(const MenuRender::Draw& d)
{
    // Vertex 0 is the top-left corner: its coordinates tell the flips.
    return CellSeen{d.texture, d.vertices[0].u > 0.5f, d.vertices[0].v > 0.5f};
}

TEST_F(MenuPrimitivesTest, PanelsDrawWholeCellsOfTheirStyle)
{
    struct Case
    {
        const char* name;
        float w, h;
        int32_t style;
        int32_t columns, rows;
        std::vector<CellSeen> cells;  // row by row from the top
    };
    // Only whole 32-unit cells count: 100 x 70 gives 3 x 2, and 130 x 40 gives 4 x 1. Style 0
    // mirrors its left pieces for the right edge, while style 1 has its own right corner piece.
    // Both turn the top pieces upside down for the bottom row. Style 2 is a single row with a
    // mirrored end.
    const Case cases[] = {
        {"100 x 70, style 0", 100.0f, 70.0f, 0, 3, 2,
         {{"panel_TL", false, false}, {"panel_TM", false, false}, {"panel_TL", true, false},
          {"panel_TL", false, true}, {"panel_TM", false, true}, {"panel_TL", true, true}}},
        {"100 x 70, style 1", 100.0f, 70.0f, 1, 3, 2,
         {{"panel_TL", false, false}, {"panel_TM", false, false}, {"panel_TR", false, false},
          {"panel_TL", false, true}, {"panel_TM", false, true}, {"panel_TR", false, true}}},
        {"96 x 96, style 0", 96.0f, 96.0f, 0, 3, 3,
         {{"panel_TL", false, false}, {"panel_TM", false, false}, {"panel_TL", true, false},
          {"panel_ML", false, false}, {"panel_MM", false, false}, {"panel_ML", true, false},
          {"panel_TL", false, true}, {"panel_TM", false, true}, {"panel_TL", true, true}}},
        {"128 x 64, style 1", 128.0f, 64.0f, 1, 4, 2,
         {{"panel_TL", false, false}, {"panel_TM", false, false}, {"panel_TM", false, false},
          {"panel_TR", false, false}, {"panel_TL", false, true}, {"panel_TM", false, true},
          {"panel_TM", false, true}, {"panel_TR", false, true}}},
        {"strip", 130.0f, 40.0f, 2, 4, 1,
         {{"titleslider_end", false, false}, {"titleslider_middle", false, false},
          {"titleslider_middle", false, false}, {"titleslider_end", true, false}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        render.draws.clear();
        MenuPanel panel(c.w, c.h, c.style);
        EXPECT_EQ(panel.GetColumns(), c.columns);
        EXPECT_EQ(panel.GetRows(), c.rows);
        panel.Draw();
        // This must stop the test on a mismatch, because the loop indexes the draws by the
        // expected cells.
        ASSERT_EQ(render.draws.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            SCOPED_TRACE(i);
            const MenuRender::Draw& d = render.draws[i];
            const CellSeen s = Seen(d);
            EXPECT_EQ(s.texture, c.cells[i].texture);
            EXPECT_EQ(s.flipH, c.cells[i].flipH);
            EXPECT_EQ(s.flipV, c.cells[i].flipV);
            // Cell (column, row) covers 32 x 32 from its corner; row 0 is the top (y grows up).
            const int32_t column = int32_t(i) % c.columns, row = int32_t(i) / c.columns;
            // Vertex 1 is the lower-left corner. In the 3 x 2 panel cell 0 lies at (0, 32) and
            // cell 4, in column 1 of row 1, at (32, 0).
            EXPECT_FLOAT_EQ(d.vertices[1].x, 32.0f * float(column));
            EXPECT_FLOAT_EQ(d.vertices[1].y, 32.0f * float(c.rows - 1 - row));
            EXPECT_FLOAT_EQ(d.vertices[2].x - d.vertices[1].x, 32.0f);
            EXPECT_FLOAT_EQ(d.vertices[0].y - d.vertices[1].y, 32.0f);
        }
    }
}

TEST_F(MenuPrimitivesTest, ScanLinesRepeatOncePer32Units)
{
    struct Case
    {
        float w, h, scaleX, scaleY;
        float u, v;
    };
    // The repeat is the number of whole tiles times the scale, with the rounding down done first:
    // 100 / 32 gives 3, and 480 / 32 = 15 at scale 1.5 gives 22.5. A fractional repeat can
    // therefore come from the scale but not from the size.
    const Case cases[] = {
        {640.0f, 480.0f, 1.0f, 1.0f, 20.0f, 15.0f},
        {100.0f, 70.0f, 1.0f, 1.0f, 3.0f, 2.0f},
        {640.0f, 480.0f, 2.0f, 1.5f, 40.0f, 22.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.scaleX);
        kzGame::s_fScreenScaleX = c.scaleX;
        kzGame::s_fScreenScaleY = c.scaleY;
        render.draws.clear();
        MenuScanLines lines(c.w, c.h);
        lines.Draw();
        ASSERT_EQ(render.draws.size(), 1u);
        const MenuRender::Draw& d = render.draws[0];
        EXPECT_EQ(d.texture, "screen_linesTiled");
        // The near corner starts at 0.01 and not at 0, while the far corner has the full repeat
        // count.
        EXPECT_FLOAT_EQ(d.vertices[0].u, 0.01f);
        EXPECT_FLOAT_EQ(d.vertices[0].v, 0.01f);
        EXPECT_FLOAT_EQ(d.vertices[2].u, c.u);
        EXPECT_FLOAT_EQ(d.vertices[2].v, c.v);
        MenuBounds b;
        lines.GetBounds(&b);
        // The bounds follow the whole tiles and not the size asked for: a width of 100 gives 3 *
        // 32 = 96, and 640 at scale 2 gives 1280.
        EXPECT_EQ(b.w, int32_t(std::floor(c.w / 32.0f) * 32.0f * c.scaleX));
    }
}

TEST_F(MenuPrimitivesTest, TiledBackgroundPlacesSixTiles)
{
    kzGame::s_fScreenScaleX = 2.0f;
    kzGame::s_fScreenScaleY = 1.5f;
    MenuTiledBackground background("paper");
    // Two rows of 256 + 256 + 128 fill the 640-unit width, and the last column is half as wide as
    // the others. Their heights add up to 512, 32 more than the screen's 480.
    const float widths[6] = {256, 256, 128, 256, 256, 128};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(background.GetTile(i)->GetPixelWidth(), widths[i] * 2.0f);
        EXPECT_FLOAT_EQ(background.GetTile(i)->GetPixelHeight(), 256.0f * 1.5f);
    }
    Mat34 node;
    node.SetIdentity();
    // The node is away from the origin to show that the tiles are placed relative to it and that
    // its own offset is not scaled.
    node.pos = Vec3{5.0f, 7.0f, -19.5f};
    render.SetWorldMatrix(node);
    background.Draw();
    ASSERT_EQ(render.draws.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const MenuRender::Draw& d = render.draws[size_t(i)];
        EXPECT_EQ(d.texture, "paper" + std::to_string(i + 1));
        // Tiles 1 to 3 form the upper row and 4 to 6 the lower. The grid is lowered by 32 units
        // before scaling, so the upper row lies at 7 + 224 * 1.5 = 343 and the lower at 7 - 48 =
        // -41. The third column starts at 5 + 1024 = 1029.
        const float column = float(i % 3), row = i < 3 ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(d.world.pos.x, 5.0f + 256.0f * 2.0f * column);
        EXPECT_FLOAT_EQ(d.world.pos.y, 7.0f + (256.0f * row - 32.0f) * 1.5f);
        EXPECT_FLOAT_EQ(d.vertices[2].x - d.vertices[1].x, widths[i] * 2.0f);
    }
    // Each tile was drawn under its own world matrix, so the node's matrix has to be back for
    // whatever is drawn next.
    Mat34 after;
    render.GetWorldMatrix(&after);
    EXPECT_FLOAT_EQ(after.pos.x, 5.0f);
}

TEST_F(MenuPrimitivesTest, BackdropCoversTheScreenBehindTheMenu)
{
    kzGame::s_fScreenScaleX = 1.25f;
    kzGame::s_fScreenScaleY = 1.25f;
    // Sort mode and state start at values other than the backdrop's own, 0 and 405, so both the
    // change and the restore can be seen.
    render.SetSortMode(1);
    render.SetState(RSTATE_FOG);
    MenuBackdrop backdrop("BridgeAlpha");
    backdrop.Update(0.5f);
    backdrop.Update(0.25f);
    EXPECT_FLOAT_EQ(backdrop.GetTime(), 0.75f);
    backdrop.Draw();
    ASSERT_EQ(render.draws.size(), 1u);
    const MenuRender::Draw& d = render.draws[0];
    EXPECT_EQ(d.texture, "BridgeAlpha");
    EXPECT_EQ(d.state, 405u);
    EXPECT_EQ(d.format, 65u);
    EXPECT_EQ(d.sortMode, 0);
    // The orthographic flag is masked out and may have either value; no other render flag may be
    // on during the draw.
    EXPECT_EQ(d.renderFlags & ~RFLAG_ORTHOGRAPHIC, 0u);
    // The screen is 640 x 480 times 1.25, that is 800 x 600. Unlike a plain quad, the backdrop
    // uses the whole texture from 0 to 1, with v = 0 at the top edge.
    const float corners[4][4] = {{0, 600, 0, 0}, {0, 0, 0, 1}, {800, 0, 1, 1}, {800, 600, 1, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(d.vertices[size_t(i)].x, corners[i][0]);
        EXPECT_FLOAT_EQ(d.vertices[size_t(i)].y, corners[i][1]);
        EXPECT_FLOAT_EQ(d.vertices[size_t(i)].z, -18.0f);
        EXPECT_FLOAT_EQ(d.vertices[size_t(i)].u, corners[i][2]);
        EXPECT_FLOAT_EQ(d.vertices[size_t(i)].v, corners[i][3]);
    }
    EXPECT_EQ(render.GetSortMode(), 1);
    EXPECT_EQ(render.GetState(), RSTATE_FOG);
}

// --- the background picture ----------------------------------------------------------------------

TEST_F(MenuPrimitivesTest, PictureBecomesTheBackgroundImage)
{
    TempDir folder("menu_picture");
    // The two pictures differ in size, so the width kept by CreateImage tells which one was
    // loaded. The files are written before the folder is mounted.
    for (auto [name, w, h] : {std::tuple{"generic", 4, 2}, std::tuple{"other", 8, 8}})
    {
        const TBuffer pixels(int32_t(w * h * 4));
        const TBuffer file = tga_construct(TImage(IMGFMT_RGBA32, pixels, w, h), nullptr);
        folder.Write(std::string("assets/menu/") + name + ".tga",
                     std::vector<uint8_t>(file.GetData(), file.GetData() + file.Size()));
    }
    ASSERT_TRUE(MountAssetFolder(folder.Path()));
    // The destructor also runs when an ASSERT leaves the test early. Its place matters: pictures
    // made later are destroyed before the asset manager, and the folder, made earlier, goes after
    // it.
    struct Unmount
    {
        ~Unmount() { AssetMgr_Destroy(); }
    } unmount;

    {
        // The inner block ends this picture's life before the test does, so that the release in
        // its destructor can be counted.
        MenuPicture picture("generic");
        ASSERT_TRUE(picture.Exists());
        // The handle is the address of a slot in the test renderer, so it can be turned back into
        // an Image to read the size.
        const auto* image = reinterpret_cast<const MenuRender::Image*>(picture.GetImage());
        EXPECT_EQ(image->width, 4);
        EXPECT_EQ(image->height, 2);
        picture.Draw();
        EXPECT_EQ(render.GetBackgroundImage(), picture.GetImage());

        // Loading another releases the first; the renderer's background is cleared with it.
        picture.Load("other");
        EXPECT_EQ(render.releasedImages, 1);
        EXPECT_EQ(render.GetBackgroundImage(), nullptr);
        EXPECT_EQ(reinterpret_cast<const MenuRender::Image*>(picture.GetImage())->width, 8);
        picture.Draw();
        EXPECT_EQ(render.GetBackgroundImage(), picture.GetImage());
    }
    // One release came from loading the second picture and one from the destructor, which also
    // took its image out of the renderer.
    EXPECT_EQ(render.releasedImages, 2);
    EXPECT_EQ(render.GetBackgroundImage(), nullptr);

    // A picture without a name has no image and clears the background when drawn; one that is not
    // its own stays when it goes.
    MenuPicture first("generic");
    first.Draw();
    {
        MenuPicture none(nullptr);
        EXPECT_FALSE(none.Exists());
        none.Draw();
        EXPECT_EQ(render.GetBackgroundImage(), nullptr);
        // The first picture is drawn again while the nameless one still exists. The renderer thus
        // holds a foreign image when the nameless one is destroyed.
        first.Draw();
    }
    EXPECT_EQ(render.GetBackgroundImage(), first.GetImage());

    // A missing file is the asset manager's fatal error.
    TempLog log;
    EXPECT_THROW(MenuPicture("nowhere"), ErrorException);
}

// --- text ------------------------------------------------------------------------------------------

TEST_F(MenuPrimitivesTest, HoverGrowsTheTextToATenthMoreAndBackAtTheSameRate)
{
    struct Step
    {
        bool hover;
        float dt;
        float growth;
    };
    // Growth follows the elapsed time and is held between 0 and 0.25. The steps build on each
    // other: the fourth would reach 0.75 but stays at 0.25, and the seventh would fall from 0.05
    // to -0.05 but stops at 0.
    const Step steps[] = {
        {true, 0.1f, 0.1f},   {true, 0.1f, 0.2f},   {true, 0.05f, 0.25f}, {true, 0.5f, 0.25f},
        {false, 0.1f, 0.15f}, {false, 0.1f, 0.05f}, {false, 0.1f, 0.0f},  {false, 1.0f, 0.0f},
    };
    MenuTextBlock block("abc", 0, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(block.GetScale(), 1.0f);
    for (const Step& s : steps)
    {
        block.SetHover(s.hover);
        block.Update(s.dt);
        EXPECT_NEAR(block.GetGrowth(), s.growth, 1e-5f);
        // The scale is 1 + 0.4 * growth, so the limit of 0.25 gives the largest scale, 1.1.
        EXPECT_NEAR(block.GetScale(), 1.0f + 0.4f * s.growth, 1e-5f);
    }
    block.SetHover(true);
    block.Update(1.0f);
    EXPECT_NEAR(block.GetScale(), 1.1f, 1e-5f);
}

TEST_F(MenuPrimitivesTest, TextBlockShiftsLeftByItsLength)
{
    MenuTextBlock shifted("abcd", 0, nullptr, 100.0f, 20.0f, 1.0f, 0.0f, true);
    // The shift is 0.35 for each character, whatever the font, as none is given here: four
    // characters move the start from 100 to 98.6. Only the last argument differs in the block
    // below, which keeps its start.
    EXPECT_FLOAT_EQ(shifted.GetStart().x, 100.0f - 4 * 0.35f);
    MenuTextBlock kept("abcd", 0, nullptr, 100.0f, 20.0f, 1.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(kept.GetStart().x, 100.0f);
}

TEST_F(MenuPrimitivesTest, WrapAndMeasure)
{
    struct Case
    {
        const char* text;
        float width;
        float scaleX;
        const char* wrapped;
        float measuredWidth;
        int lines;
    };
    // In the test font "W" advances 20 and the other characters used here, the space included,
    // advance 10. A line may fill the width exactly: "ab cd" is 50 and fits in 50. The line break
    // takes the place of the space, so the space no longer counts in the measured width, which is
    // that of the widest line.
    const Case cases[] = {
        {"ab cd ef", 1000.0f, 1.0f, "ab cd ef", 80.0f, 1},
        {"ab cd ef", 50.0f, 1.0f, "ab cd\nef", 50.0f, 2},
        {"ab cd ef", 30.0f, 1.0f, "ab\ncd\nef", 20.0f, 3},
        {"abcdefgh ij", 30.0f, 1.0f, "abcdefgh\nij", 80.0f, 2},      // a word wider than the line stays whole
        {"abcdefgh", 30.0f, 1.0f, "abcdefgh", 80.0f, 1},             // with no space to break at
        {"ab\ncd ef gh", 60.0f, 1.0f, "ab\ncd ef\ngh", 50.0f, 3},    // a line break restarts the count
        {"ab cd ef", 100.0f, 2.0f, "ab cd\nef", 100.0f, 2},          // advances count at the screen scale
        {"W W", 45.0f, 1.0f, "W\nW", 20.0f, 2},
    };
    // The blocks get a plain pointer to the font, so it is made outside the loop and outlives
    // them.
    auto font = MakeMenuTestFont();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        kzGame::s_fScreenScaleX = c.scaleX;
        // A new block is made for each case because Wrap rewrites the block's own text.
        MenuTextBlock block(c.text, 0, font.get(), 0.0f, 0.0f, 0.0f, 0.0f, false);
        block.Wrap(c.width);
        EXPECT_STREQ(block.GetText().GetText(), c.wrapped);
        MenuTextSize size;
        block.Measure(&size);
        EXPECT_FLOAT_EQ(size.width, c.measuredWidth);
        // Every line counts for 16, the last one included, so text without a line break still has
        // a height.
        EXPECT_FLOAT_EQ(size.height, 16.0f * float(c.lines));
    }
}

TEST_F(MenuPrimitivesTest, TextDrawsAGlyphQuadPerCharacter)
{
    auto font = MakeMenuTestFont();
    kzGame::s_fScreenScaleX = 2.0f;
    kzGame::s_fScreenScaleY = 1.0f;
    render.SetSortMode(0);
    render.SetState(RSTATE_FOG);
    Mat34 nodeWorld;
    nodeWorld.SetIdentity();
    // This matrix differs from the parent passed to Draw. Glyphs must be placed from the parent,
    // and this one must be back in the renderer afterwards.
    nodeWorld.pos = Vec3{3.0f, 4.0f, 5.0f};
    render.SetWorldMatrix(nodeWorld);
    MenuTextBlock block("aW\nb", 0, font.get(), 10.0f, 100.0f, 0.0f, 0.0f, false);
    Mat34 parent;
    parent.SetIdentity();
    parent.pos = Vec3{1000.0f, 0.0f, -19.5f};
    block.Draw(0xFF00FF00u, &parent);
    ASSERT_EQ(render.draws.size(), 3u);
    struct Glyph
    {
        float x, y, w;
    };
    // The start is added to the parent unscaled, 1000 + 10 = 1010, while advances are scaled: "a"
    // takes 10 * 2 = 20, which puts "W" at 1030. The line break draws nothing, returns x to 1010
    // and lowers y by 16 to 84, hence three draws for four characters.
    const Glyph glyphs[3] = {{1010.0f, 100.0f, 20.0f}, {1030.0f, 100.0f, 40.0f}, {1010.0f, 84.0f, 20.0f}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const MenuRender::Draw& d = render.draws[size_t(i)];
        EXPECT_EQ(d.state, 145u);
        EXPECT_EQ(d.format, 73u);
        EXPECT_EQ(d.sortMode, 1);
        EXPECT_FLOAT_EQ(d.world.pos.x, glyphs[i].x);
        EXPECT_FLOAT_EQ(d.world.pos.y, glyphs[i].y);
        // The glyph's vertices start at its own origin and the world matrix carries the position,
        // so the far corner's x is simply the width.
        EXPECT_FLOAT_EQ(d.vertices[2].x, glyphs[i].w);
        EXPECT_FLOAT_EQ(d.vertices[0].y, 16.0f);
        EXPECT_EQ(d.vertices[0].colour, 0xFF00FF00u);
    }
    EXPECT_FLOAT_EQ(render.draws[1].vertices[0].u, 0.2f);
    EXPECT_EQ(render.GetSortMode(), 0);
    EXPECT_EQ(render.GetState(), RSTATE_FOG);
    Mat34 after;
    render.GetWorldMatrix(&after);
    EXPECT_FLOAT_EQ(after.pos.x, 3.0f);
    EXPECT_FLOAT_EQ(after.pos.y, 4.0f);

    // Hovered, every glyph grows; with a clip, a glyph that would pass its width is left out.
    render.draws.clear();
    block.SetHover(true);
    // One second is more than enough to reach the growth limit, so the glyphs are drawn at scale
    // 1.1.
    block.Update(1.0f);
    const MenuClipRect clip{0.0f, 0.0f, 50.0f, 100.0f};
    block.SetClip(&clip);
    block.Draw(0xFFFFFFFFu, nullptr);
    ASSERT_EQ(render.draws.size(), 2u);  // "a" (22) and "b"; "W" would end at 66
    EXPECT_FLOAT_EQ(render.draws[0].vertices[2].x, 22.0f);
    EXPECT_FLOAT_EQ(render.draws[0].vertices[0].y, 16.0f * 1.1f);
    // The dropped "W" does not end the text; "b" begins a new line and fits again. Without a
    // parent its x is the block's start alone, and the node's 3 is not added.
    EXPECT_FLOAT_EQ(render.draws[1].world.pos.x, 10.0f);
}
}  // namespace
