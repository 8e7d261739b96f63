/*
 * Checks what the console draws by running it against a renderer that records every call. The
 * fixture puts a font of fixed cell size into a temporary asset folder, mounts it, sets the global
 * renderer and then creates the global console. Tests type or print text, call Draw and compare
 * the recorded quads and glyphs with positions worked out from cells of 6 by 10. The lists only
 * grow, so a test that draws repeatedly empties them first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/console/TConsole.h"
#include "library/render/font/TFont.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"

namespace
{
// Keeps the background quad and every glyph rectangle the console draws.
class ConsoleRender : public RecordingRender
{
public:
    // The viewport is kept per quad because Draw puts the old one back before it returns.
    struct Quad
    {
        float x, y, depth, w, h;
        uint32_t colour[4];
        TTextureRecord* texture;
        TRenderRect viewport;
    };
    struct Glyph
    {
        float x, y, w, h;
        uint32_t colour;
    };

    // Held by pointer, so that the records handed to the console keep their addresses when the
    // vector grows.
    std::vector<std::unique_ptr<TTextureRecord>> textures;
    std::vector<std::string> loaded;
    std::vector<Quad> quads;
    std::vector<Glyph> glyphs;

    TTextureRecord* LoadTexture(const char* name) override
    {
        textures.push_back(std::make_unique<TTextureRecord>(TTextureRecord{0, 1}));
        RegisterTexture(textures.back().get(), int32_t(textures.size()) + 40);
        loaded.push_back(name);
        return textures.back().get();
    }
    void DrawScreenQuad(float x, float y, float depth, float w, float h, const void* corners) override
    {
        // Each corner takes 12 bytes with its colour in the first four, so corner 2 is read from
        // byte 24.
        Quad q{x, y, depth, w, h, {}, GetTexture(), {}};
        for (int i = 0; i < 4; ++i)
            std::memcpy(&q.colour[i], static_cast<const uint8_t*>(corners) + 12 * i, 4);
        GetViewport(&q.viewport);
        quads.push_back(q);
    }
    void DrawRect2D(float x, float y, float w, float h, const void* corners) override
    {
        Glyph g{x, y, w, h, 0};
        std::memcpy(&g.colour, corners, 4);
        glyphs.push_back(g);
    }
    // The glyph drawn with its top-left corner at (x, y), or null.
    const Glyph* At(float x, float y) const
    {
        // Exact comparison works because the expected positions are whole numbers, which a float
        // holds exactly.
        for (const Glyph& g : glyphs)
            if (g.x == x && g.y == y)
                return &g;
        return nullptr;
    }
};

// Every printable character 6 wide and 10 high.
std::string FixedFont()
{
    std::string text;
    for (int c = 32; c < 127; ++c)
        text += std::to_string(c) + " 0.0 0.0 0.1 0.1 6 10\n";
    return text + "-1\n";
}

class ConsoleDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.Write("assets/LucidaConsole6x10.ftc", FixedFont());
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
        render.Initialize(640, 480, 32);
        g_pRender = &render;
        CreateConsole(nullptr, "console_bgnd", "LucidaConsole6x10");
        ASSERT_NE(g_pConsole, nullptr);
    }
    void TearDown() override
    {
        // The console goes first, while the renderer and the assets it was made with are still
        // there.
        DestroyConsole();
        g_pRender = nullptr;
        AssetMgr_Destroy();
    }
    void Type(const std::string& text)
    {
        for (char c : text)
            g_pConsole->QueueTextKey(uint8_t(c));
        // One Update handles the whole text, so it has to fit into the key ring.
        g_pConsole->Update();
    }

    TempDir dir{"bkn_console"};
    ConsoleRender render;
};

struct DrawCase
{
    int32_t viewHeight;
    int32_t visibleLines;
    float backgroundHeight;
};

TEST_F(ConsoleDraw, BackgroundFadesAndTheCursorRowIsTheBottomLine)
{
    EXPECT_EQ(render.loaded.front(), "console_bgnd");
    EXPECT_EQ(g_pConsole->GetFont()->GetLineHeight(), 10);
    g_pConsole->Toggle();
    Type("abc");
    // Moves to the next row without running "abc" as Enter would.
    g_pConsole->Print("\n");
    Type("zz"); // the cursor's row is now row 1
    ASSERT_EQ(g_nConsoleRow, 1);

    // The background is 0.8 of the view height up to 320, and only whole rows count: 0.8 x 95 = 76
    // holds 7 rows.
    const DrawCase cases[] = {
        {480, 32, 320.0f}, // 0.8 x 480 = 384 holds more than 32 rows: 32 rows of 10
        {200, 16, 160.0f},
        {95, 7, 76.0f},
    };
    for (const DrawCase& c : cases)
    {
        render.quads.clear();
        render.glyphs.clear();
        render.SetViewport(0, 0, 640, c.viewHeight);
        g_pConsole->Draw();
        EXPECT_EQ(g_pConsole->GetVisibleLines(), c.visibleLines) << c.viewHeight;
        ASSERT_EQ(render.quads.size(), 1u) << c.viewHeight;
        const ConsoleRender::Quad& q = render.quads[0];
        EXPECT_EQ(q.h, c.backgroundHeight) << c.viewHeight;
        EXPECT_EQ(q.w, 640.0f);
        EXPECT_FLOAT_EQ(q.depth, 1.02f);
        EXPECT_EQ(q.viewport.height, int32_t(c.backgroundHeight)) << c.viewHeight;
        EXPECT_EQ(q.colour[0], 0xD0FFFFFFu);
        EXPECT_EQ(q.colour[1], 0u);
        EXPECT_EQ(q.colour[2], 0u);
        EXPECT_EQ(q.colour[3], 0xD0FFFFFFu);
        EXPECT_EQ(q.texture, render.textures.front().get());

        // Row 1 ("zz") on the bottom line, row 0 ("abc") above it.
        const float bottom = float((c.visibleLines - 1) * 10 - 3);
        // With 32 lines, bottom is 31 x 10 - 3 = 307. Text starts at x = 10, so "zz" takes 10 and
        // 16 and the cursor 22.
        ASSERT_NE(render.At(10.0f, bottom), nullptr) << c.viewHeight;
        EXPECT_EQ(render.At(10.0f, bottom)->colour, 0xFFFFFFFFu);
        EXPECT_NE(render.At(22.0f, bottom), nullptr) << "the cursor follows the text";
        EXPECT_NE(render.At(16.0f, bottom - 10.0f), nullptr) << c.viewHeight;
        EXPECT_NE(render.At(22.0f, bottom - 10.0f), nullptr) << c.viewHeight;
        // "abc" ends at 22, so a glyph at 28 would be a cursor on the wrong row.
        EXPECT_EQ(render.At(28.0f, bottom - 10.0f), nullptr) << c.viewHeight;

        TRenderRect after{};
        render.GetViewport(&after);
        EXPECT_EQ(after.height, c.viewHeight) << "viewport restored";
    }
}

TEST_F(ConsoleDraw, StatusTextIsRightAlignedInRed)
{
    g_pConsole->Toggle();
    g_pConsole->SetStatusText("BANNER");
    for (int32_t width : {640, 1280})
    {
        render.glyphs.clear();
        render.SetViewport(0, 0, width, 480);
        g_pConsole->Draw();
        // Six characters of 6 end at 630, so the text starts at 594; at width 1280 everything
        // doubles, giving 1188.
        const float x = float((630 - 6 * 6) * (width / 640));
        const ConsoleRender::Glyph* g = render.At(x, 8.0f);
        ASSERT_NE(g, nullptr) << width;
        EXPECT_EQ(g->colour, 0xFFFF0000u);
    }
}

TEST_F(ConsoleDraw, ClosedConsoleDrawsNothing)
{
    // No Toggle came before: a new console starts closed.
    g_pConsole->Draw();
    EXPECT_TRUE(render.quads.empty());
    EXPECT_TRUE(render.glyphs.empty());
}
} // namespace
