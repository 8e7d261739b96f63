/*
 * Tests bitmap fonts from descriptor text to drawn quads, and the writers that produce such fonts.
 * A TFont reads its ".ftc" through the asset manager, asks the renderer for its page textures and
 * draws through DrawRect2D or DrawPolygons; FontRender stands in at that end and records what
 * arrives. Small fonts written to a temporary folder give exact numbers, while the last tests load
 * the demo game's own assets. The asset manager is global, so the fixtures must set it up before a
 * font is loaded and destroy it afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/font/FontWriter.h"
#include "library/render/font/TFont.h"
#include "library/render/TTexture.h"
#include "library/render/image/Targa.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/RecordingRender.h"

using namespace rendertest;

namespace
{
// A page texture as the font saw it: the record and the name it was loaded by.
struct PageRecord
{
    TTextureRecord record;
    std::string name;
};

// A recorder that hands out page textures, keeps every DrawRect2D and DrawPolygons call with the
// state requested at that moment, and can pretend to be the hardware renderer.
class FontRender : public RecordingRender
{
public:
    // One DrawRect2D call. The colours and texture coordinates are in corner order: top left,
    // bottom left, bottom right, top right. The other fields are copied at the call, because the
    // font puts the caller's state back before a test can look.
    struct Rect
    {
        float x, y, w, h;
        uint32_t colour[4];
        float uv[4][2];
        TTextureRecord* texture;
        uint32_t state;
        uint32_t format;
        int32_t sortMode;
    };
    struct Poly
    {
        std::vector<float> words;  // the raw polygon, count first
        TTextureRecord* texture;
        uint32_t state;
        uint32_t format;
        uint32_t renderFlags;
        int32_t sortMode;
        Vec3 worldPos;
    };

    // The records live on the heap because fonts and tests hold their addresses: when the vector
    // grows, only the pointers move. The renderer must outlive its fonts, which release their
    // pages when destroyed.
    std::vector<std::unique_ptr<PageRecord>> pages;
    std::vector<Rect> rects;
    std::vector<Poly> polys;
    // Makes IsSoftware answer true, which turns off the shadow in DrawText.
    bool software = false;
    // When set, a page is loaded the way the hardware loader reads it: its ".tx" and the Targa it names.
    bool readPageFiles = false;
    // Filled only while readPageFiles is set, in load order. Its indices match those of pages as
    // long as the flag is set before the first load.
    std::vector<TImage> pageImages;

    bool IsSoftware() override { return software; }

    TTextureRecord* LoadTexture(const char* name) override
    {
        pages.push_back(std::make_unique<PageRecord>(PageRecord{{0, 1}, name}));
        // The first page is registered with 21, the second with 22, which keeps them apart from
        // the 5 a test uses for its own texture.
        RegisterTexture(&pages.back()->record, int32_t(pages.size()) + 20);
        if (readPageFiles)
        {
            // The image's name comes from the descriptor's level at full size, not from the page
            // name, so a descriptor that names the wrong image makes the load fail or the pixels
            // differ.
            const TTexture descriptor(GetAsset((std::string(name) + ".tx").c_str()));
            const TString image =
                descriptor.GetLevelImage(TEXIMG_RGBA32, descriptor.GetWidth(), descriptor.GetHeight());
            pageImages.push_back(tga_Parse(GetAsset((std::string(image.c_str()) + ".tga").c_str())));
        }
        return &pages.back()->record;
    }

    // The corner data is packed in 12 byte steps: colour, u, v, four bytes apiece. Corner 2
    // therefore has its colour at byte 24, u at 28 and v at 32. Copying with memcpy avoids any
    // demand on the alignment of the untyped pointer.
    void DrawRect2D(float x, float y, float w, float h, const void* corners) override
    {
        Rect r{x, y, w, h, {}, {}, GetTexture(), GetState(), GetVertexFormat(), GetSortMode()};
        const uint8_t* c = static_cast<const uint8_t*>(corners);
        for (int i = 0; i < 4; ++i)
        {
            std::memcpy(&r.colour[i], c + 12 * i, 4);
            std::memcpy(&r.uv[i][0], c + 12 * i + 4, 4);
            std::memcpy(&r.uv[i][1], c + 12 * i + 8, 4);
        }
        rects.push_back(r);
    }

    // The data is a vertex count stored as an integer, then six words per vertex: x, y, z, colour,
    // u, v. A quad takes 1 + 4 * 6 = 25 words. The count is converted to float by value, but the
    // other words keep their bits, so the colour has to be read back with Word.
    void DrawPolygons(const void* data, int32_t count) override
    {
        // A fatal assertion returns from this function only: the polygon is not recorded, the
        // failure is noted and the test carries on.
        ASSERT_EQ(count, 1);
        const uint32_t* w = static_cast<const uint32_t*>(data);
        Poly p;
        const uint32_t n = w[0];
        p.words.push_back(float(n));
        for (uint32_t i = 1; i < 1 + n * 6; ++i)
        {
            float f;
            std::memcpy(&f, &w[i], 4);
            p.words.push_back(f);
        }
        p.texture = GetTexture();
        p.state = GetState();
        p.format = GetVertexFormat();
        p.renderFlags = GetRenderFlags();
        p.sortMode = GetSortMode();
        // The matrix is copied now, since the font restores the caller's world matrix once the
        // text is drawn.
        Mat34 world;
        GetWorldMatrix(&world);
        p.worldPos = world.pos;
        polys.push_back(p);
    }
};

// Recovers a colour that was stored in a float's bits. Comparing such floats directly would not
// do: 0xFFFFFFFF, for one, is a NaN and unequal even to itself.
uint32_t Word(float f)
{
    return FloatBits(f);
}

// A temporary game folder whose "assets" tree is the asset manager's only source.
class FontAssets
{
public:
    // The variables are set before a manager is created, so that it takes its folders from here.
    FontAssets()
    {
        setenv("BKN_GAME_DIR", m_Dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_Dir.Path().c_str(), 1);
    }
    // The destructor body runs before the members are destroyed, so the manager is gone before the
    // folder it was mounted on.
    ~FontAssets() { AssetMgr_Destroy(); }

    // Writes the text's characters without a closing zero. A test that adds a file after SetUp
    // calls Open again before loading it.
    void Add(const std::string& name, const std::string& text)
    {
        m_Dir.Write("assets/" + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Add(const std::string& name, const TBuffer& bytes)
    {
        const uint8_t* p = bytes.GetData();
        m_Dir.Write("assets/" + name, std::vector<uint8_t>(p, p + bytes.Size()));
    }
    // Indexes what was added so far.
    void Open()
    {
        // Starting from a fresh manager lets Open be called repeatedly; the first call in a test
        // has no manager of its own to destroy.
        AssetMgr_Destroy();
        ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));
    }

private:
    TempFolder m_Dir;
};

// A font of four glyphs on one page: 'A' 10 x 12, 'B' 6 x 12, 'W' 14 x 9, ' ' 4 x 12, and a glyph-less
// 'C' (no advance).
const char* const kSmallFont =
    "65 0.0 0.0 0.25 0.5 10 12\n"
    "66 0.25 0.0 0.375 0.5 6 12\n"
    "87 0.5 0.5 0.75 0.75 14 9\n"
    "32 0.875 0.875 1.0 1.0 4 12\n"
    "67 0.0 0.5 0.25 1.0 0 12\n"
    "-1\n";

// Gives a test a renderer and the font "small". A descriptor entry reads code, u0, v0, u1, v1,
// advance, height, and a code of -1 ends the list. The advances of 10, 6, 14 and 4 differ, so a
// mixed-up glyph changes a sum.
class Fonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        render.Initialize(640, 480, 32);
        assets.Add("small.ftc", kSmallFont);
        assets.Open();
    }

    FontRender render;
    FontAssets assets;
};
}  // namespace

// --- descriptors ------------------------------------------------------------------------------------

TEST_F(Fonts, DescriptorGivesGlyphsLineHeightAndOnePageByTheFontsName)
{
    TFont font(&render, "small");
    // The tallest entry sets the line height: 12, although 'W' is only 9 high.
    EXPECT_EQ(font.GetLineHeight(), 12);
    ASSERT_EQ(font.GetPageCount(), 1);
    ASSERT_EQ(render.pages.size(), 1u);
    EXPECT_EQ(render.pages[0]->name, "small");
    EXPECT_EQ(font.GetPageTexture(0), &render.pages[0]->record);
    // An index outside the pages gives null at both ends, so callers need not check the range
    // first.
    EXPECT_EQ(font.GetPageTexture(1), nullptr);
    EXPECT_EQ(font.GetPageTexture(-1), nullptr);

    TFontGlyph g{};
    font.GetGlyph('B', &g);
    EXPECT_FLOAT_EQ(g.u0, 0.25f);
    EXPECT_FLOAT_EQ(g.v0, 0.0f);
    EXPECT_FLOAT_EQ(g.u1, 0.375f);
    EXPECT_FLOAT_EQ(g.v1, 0.5f);
    EXPECT_EQ(g.advance, 6);
    EXPECT_EQ(g.height, 12);
    EXPECT_EQ(g.page, 0);
    EXPECT_EQ(font.GetGlyphTexture('B'), &render.pages[0]->record);
}

TEST_F(Fonts, DescriptorEntriesByTable)
{
    struct Case
    {
        const char* what;
        const char* text;
        int32_t code;  // the glyph looked at
        float u0, u1;
        int32_t advance, height, page;
        int32_t pageCount, lineHeight;
    };
    // The whole part of u0 is the page and is taken off both u values: 2.25 and 2.5 become page 2
    // with 0.25 and 0.5, which makes three pages, 0 to 2. Codes keep their low byte: 321 - 256 =
    // 65 and -191 + 256 = 65. The line height is the maximum over the entries read, so it stays 20
    // when the entry that set it is replaced, and an entry with no advance still counts with its
    // 30.
    const Case cases[] = {
        {"u0 = 2.25 lands on page 2", "65 2.25 0.5 2.5 0.75 10 12 -1", 65, 0.25f, 0.5f, 10, 12, 2, 3, 12},
        {"page 255 is the last one", "65 255.5 0.0 255.75 1.0 8 8 -1", 65, 0.5f, 0.75f, 8, 8, 255, 256, 8},
        {"only the low 8 bits of the code", "321 0.0 0.0 0.5 0.5 7 9 -1", 65, 0.0f, 0.5f, 7, 9, 0, 1, 9},
        {"a negative code wraps the same way", "-191 0.0 0.0 0.5 0.5 7 9 -1", 65, 0.0f, 0.5f, 7, 9, 0, 1, 9},
        {"codes above 127 index by unsigned byte", "200 0.5 0.0 1.0 0.5 5 6 -1", 200, 0.5f, 1.0f, 5, 6, 0, 1, 6},
        {"a later entry replaces an earlier one", "65 0.0 0.0 0.5 0.5 7 20\n65 1.5 0.0 1.75 0.5 3 4 -1", 65, 0.5f,
         0.75f, 3, 4, 1, 2, 20},
        {"the line height is the tallest entry", "65 0.0 0.0 0.5 0.5 7 9\n66 0.0 0.0 0.5 0.5 0 30 -1", 65, 0.0f,
         0.5f, 7, 9, 0, 1, 30},
        {"no entries still has a page", "-1", 65, 0.0f, 0.0f, 0, 0, 0, 1, 0},
        {"text after the end is not read", "65 0.0 0.0 0.5 0.5 7 9 -1 garbage \"", 65, 0.0f, 0.5f, 7, 9, 0, 1, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without a renderer the constructor loads nothing, so the results below come from
        // ParseDescriptor alone and no file called "case" is needed.
        TFont font(nullptr, "case");
        font.ParseDescriptor(TBuffer(c.text, int32_t(std::strlen(c.text))), "case");
        TFontGlyph g{};
        font.GetGlyph(c.code, &g);
        EXPECT_FLOAT_EQ(g.u0, c.u0);
        EXPECT_FLOAT_EQ(g.u1, c.u1);
        EXPECT_EQ(g.advance, c.advance);
        EXPECT_EQ(g.height, c.height);
        EXPECT_EQ(g.page, c.page);
        EXPECT_EQ(font.GetPageCount(), c.pageCount);
        EXPECT_EQ(font.GetLineHeight(), c.lineHeight);
    }
}

TEST_F(Fonts, SeveralPagesLoadTheNameFollowedByOneToN)
{
    // Page 1 has no glyph on it here, yet it is loaded too: the page count follows from the
    // highest page number, not from the pages in use. Files count from one, so page 2 is "multi3".
    assets.Add("multi.ftc", "65 2.25 0.5 2.5 0.75 10 12\n66 0.0 0.0 0.5 0.5 4 4 -1");
    assets.Open();
    {
        // The inner scope destroys the font before the final release count is checked.
        TFont font(&render, "multi");
        ASSERT_EQ(font.GetPageCount(), 3);
        ASSERT_EQ(render.pages.size(), 3u);
        EXPECT_EQ(render.pages[0]->name, "multi1");
        EXPECT_EQ(render.pages[1]->name, "multi2");
        EXPECT_EQ(render.pages[2]->name, "multi3");
        EXPECT_EQ(font.GetGlyphTexture('A'), &render.pages[2]->record);
        EXPECT_EQ(font.GetGlyphTexture('B'), &render.pages[0]->record);
        EXPECT_EQ(font.GetGlyphTexture('Z'), &render.pages[0]->record) << "a glyph-less code is on page 0";

        // Loading again gives the old pages back before taking new ones.
        font.Load("small");
        EXPECT_EQ(render.releasedTextures, 3);
        EXPECT_EQ(font.GetPageCount(), 1);
        // The renderer keeps old records in its list, so the page of the second load is entry 3,
        // after the three released ones.
        EXPECT_EQ(font.GetPageTexture(0), &render.pages[3]->record);
    }
    // Three releases from the reload and one from the destructor; a missed or doubled release
    // would also leave a reference count other than 0.
    EXPECT_EQ(render.releasedTextures, 4) << "the font's destruction releases its page";
    for (const auto& p : render.pages)
        EXPECT_EQ(p->record.refCount, 0) << p->name;
}

TEST_F(Fonts, WithoutARendererAFontIsEmptyAndDrawsNothing)
{
    // The file "small.ftc" exists, so it is the missing renderer that keeps the font empty.
    TFont font(nullptr, "small");
    EXPECT_EQ(font.GetPageCount(), 0);
    EXPECT_EQ(font.GetLineHeight(), 0);
    EXPECT_EQ(font.GetTextWidth("AB"), 0);
    EXPECT_EQ(font.GetPageTexture(0), nullptr);

    // Loaded later it has its glyphs but no page textures to release.
    font.Load("small");
    // The metrics come from the descriptor alone: 10 + 6 = 16.
    EXPECT_EQ(font.GetTextWidth("AB"), 16);
    EXPECT_EQ(font.GetPageTexture(0), nullptr);
    // With a renderer the newline would have moved the pen down by 9; the 0 shows that drawing
    // stops before it walks the text.
    EXPECT_EQ(font.DrawString(0, 0, 0, 0, 0, "A\nB", true), 0.0f);
    EXPECT_TRUE(render.pages.empty());
}

TEST_F(Fonts, BadDescriptorsAreRefused)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* error;  // start of the fatal error
    };
    // Two kinds of refusal. Values out of range give the descriptor error: pages end at 255, and
    // an advance of 4097 is one more than the 4096 that another test loads successfully. Text that
    // does not scan gives a line error: a real needs its decimal point, an integer must not have
    // one, and the closing -1 is required even after a complete entry.
    const Case cases[] = {
        {"page 256", "65 256.5 0.0 256.75 1.0 8 8 -1", "Invalid Font Descriptor: bad"},
        {"page 256 at its left edge", "65 256.0 0.0 256.75 1.0 8 8 -1", "Invalid Font Descriptor: bad"},
        {"a huge page number", "65 99999999999999999999.0 0.0 1.0 1.0 8 8 -1", "Invalid Font Descriptor: bad"},
        {"a huge negative coordinate", "65 -1000000.0 0.0 1.0 1.0 8 8 -1", "Invalid Font Descriptor: bad"},
        {"a huge v", "65 0.0 0.0 1.0 1000000.0 8 8 -1", "Invalid Font Descriptor: bad"},
        {"a negative advance", "65 0.0 0.0 1.0 1.0 -8 8 -1", "Invalid Font Descriptor: bad"},
        {"a negative height", "65 0.0 0.0 1.0 1.0 8 -8 -1", "Invalid Font Descriptor: bad"},
        {"an oversized advance", "65 0.0 0.0 1.0 1.0 4097 8 -1", "Invalid Font Descriptor: bad"},
        {"an oversized height", "65 0.0 0.0 1.0 1.0 8 2147483647 -1", "Invalid Font Descriptor: bad"},
        {"no terminator", "65 0.0 0.0 1.0 1.0 8 8", "Error! Line:"},
        {"an empty text", "", "Error! Line:"},
        {"an integer where a real belongs", "65 0 0.0 1.0 1.0 8 8 -1", "Error! Line:"},
        {"a real where an integer belongs", "65 0.0 0.0 1.0 1.0 8.0 8 -1", "Error! Line:"},
        {"a cut entry", "65 0.0 0.0", "Error! Line:"},
        {"a word for a code", "A 0.0 0.0 1.0 1.0 8 8 -1", "Error! Line:"},
    };
    // One loaded font serves all the cases, so a value that leaks from a refused descriptor is
    // caught right after it.
    TFont font(&render, "small");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string error =
            ErrorOf([&] { font.ParseDescriptor(TBuffer(c.text, int32_t(std::strlen(c.text))), "bad"); });
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for a prefix.
        EXPECT_EQ(error.rfind(std::string("Application Exception:\n") + c.error, 0), 0u) << error;
        // Nothing of a refused descriptor is taken: the loaded font is whole.
        EXPECT_EQ(font.GetCharWidth('A'), 10);
        EXPECT_EQ(font.GetLineHeight(), 12);
        EXPECT_EQ(font.GetPageTexture(0), &render.pages[0]->record);
    }
    EXPECT_EQ(render.releasedTextures, 0);

    // The error for a missing font names the file with its extension, so the search is for
    // "nosuchfont.ftc".
    EXPECT_NE(ErrorOf([&] { TFont missing(&render, "nosuchfont"); }).find("nosuchfont.ftc"), std::string::npos);
}

// --- metrics ----------------------------------------------------------------------------------------

TEST_F(Fonts, WidthsCountOnlyCharactersWithGlyphs)
{
    TFont font(&render, "small");
    struct Case
    {
        const char* text;
        int32_t text_width, word_width;
    };
    // The text width adds the advances of the whole string: "AB A" is 10 + 6 + 4 + 10 = 30. The
    // word width stops at the first space, so it is 16 there and 0 for " A". A newline does not
    // end a word and adds nothing, which is why "BA\nAB" gives 32 for both.
    const Case cases[] = {
        {"AB", 16, 16},
        {"ACB", 16, 16},          // 'C' has no glyph
        {"AxyzB\x01", 16, 16},    // nor do these
        {"AB A", 30, 16},         // the space has one
        {"BA\nAB", 32, 16},
        {"", 0, 0},
        {" A", 14, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(font.GetTextWidth(c.text), c.text_width);
        EXPECT_EQ(font.GetWordWidth(c.text), c.word_width);
    }
    // A null text is measured as an empty one.
    EXPECT_EQ(font.GetTextWidth(nullptr), 0);
    EXPECT_EQ(font.GetWordWidth(nullptr), 0);
    EXPECT_EQ(font.GetCharWidth('A'), 10);
    EXPECT_EQ(font.GetCharWidth('C'), 0) << "height without advance is no glyph";
    EXPECT_EQ(font.GetCharWidth('A' + 256), 10) << "codes index by their low byte";
}

TEST_F(Fonts, WidthOfAVeryLongTextDoesNotOverflow)
{
    assets.Add("wide.ftc", "65 0.0 0.0 1.0 1.0 4096 8 -1");
    assets.Open();
    TFont font(&render, "wide");
    const std::string text(600000, 'A');  // 600000 x 4096 is past 2^31
    // The sum is 2457600000. The width stops at INT32_MAX; wrapped to 32 bits it would be
    // negative, and layout code would take it for a text of less than no width.
    EXPECT_EQ(font.GetTextWidth(text.c_str()), INT32_MAX);
    EXPECT_EQ(font.GetWordWidth(text.c_str()), INT32_MAX);
}

// --- screen text ------------------------------------------------------------------------------------

TEST_F(Fonts, DrawStringPutsEachGlyphAtThePenWithAVerticalGradient)
{
    TFont font(&render, "small");
    // Texture, state, sort mode and vertex format are all set to something the font does not use,
    // so that it shows below which of them are restored and which are left changed.
    TTextureRecord other{0, 1};
    render.RegisterTexture(&other, 5);
    render.SetTexture(&other);
    render.SetState(RSTATE_FOG | RSTATE_DEPTHTEST);
    render.SetSortMode(0);
    render.SetVertexFormat(VFMT_UV);

    const float drawn = font.DrawString(100.0f, 50.0f, 0.0f, 0xFF112233u, 0xFF445566u, "AC B", false);
    EXPECT_EQ(drawn, 0.0f) << "the pen did not move down";
    ASSERT_EQ(render.rects.size(), 3u) << "'C' has no glyph";

    // The pen moves by the advance: 100, then 110 after 'A', then 114 after the space. 'C' moves
    // it by nothing, and the space is drawn as a rectangle like any other glyph.
    const float xs[3] = {100.0f, 110.0f, 114.0f};
    const float ws[3] = {10.0f, 4.0f, 6.0f};
    const char codes[3] = {'A', ' ', 'B'};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const FontRender::Rect& r = render.rects[size_t(i)];
        TFontGlyph g{};
        font.GetGlyph(codes[i], &g);
        EXPECT_EQ(r.x, xs[i]);
        EXPECT_EQ(r.y, 50.0f);
        EXPECT_EQ(r.w, ws[i]);
        EXPECT_EQ(r.h, 12.0f);
        // (x, y), (x, y + h), (x + w, y + h), (x + w, y)
        const float uv[4][2] = {{g.u0, g.v0}, {g.u0, g.v1}, {g.u1, g.v1}, {g.u1, g.v0}};
        // The top colour goes to corners 0 and 3 and the bottom colour to 1 and 2, which gives the
        // vertical gradient.
        const uint32_t colours[4] = {0xFF112233u, 0xFF445566u, 0xFF445566u, 0xFF112233u};
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(r.colour[k], colours[k]) << k;
            EXPECT_EQ(r.uv[k][0], uv[k][0]) << k;
            EXPECT_EQ(r.uv[k][1], uv[k][1]) << k;
        }
        EXPECT_EQ(r.texture, font.GetPageTexture(0));
        EXPECT_EQ(r.state, 273u);
        EXPECT_EQ(r.format, 72u);
        EXPECT_EQ(r.sortMode, 1);
    }
    // The state pair comes back; the vertex format and the sort mode stay as the font set them.
    EXPECT_EQ(render.GetState(), uint32_t(RSTATE_FOG | RSTATE_DEPTHTEST));
    EXPECT_EQ(render.GetTexture(), &other);
    EXPECT_EQ(render.GetVertexFormat(), 72u);
    EXPECT_EQ(render.GetSortMode(), 1);
    EXPECT_EQ(render.GetStateStackDepth(), 0);
}

TEST_F(Fonts, NewlinesInScreenText)
{
    TFont font(&render, "small");
    // Multiline: back to x, down by the height of 'W' (9), not the line height (12).
    EXPECT_EQ(font.DrawString(20.0f, 30.0f, 0.0f, 1, 2, "A\nB\n\nA", true), 27.0f);
    ASSERT_EQ(render.rects.size(), 3u);
    EXPECT_EQ(render.rects[1].x, 20.0f);
    EXPECT_EQ(render.rects[1].y, 39.0f);
    EXPECT_EQ(render.rects[2].y, 57.0f);

    // Without it a newline is an ordinary character, here one without a glyph.
    render.rects.clear();
    // Both glyphs stay on one line: 'B' follows 'A' directly at 20 + 10 = 30, and the result is 0.
    EXPECT_EQ(font.DrawString(20.0f, 30.0f, 0.0f, 1, 2, "A\nB", false), 0.0f);
    ASSERT_EQ(render.rects.size(), 2u);
    EXPECT_EQ(render.rects[1].x, 30.0f);
    EXPECT_EQ(render.rects[1].y, 30.0f);

    // Scaled text always breaks lines, by scale x the height of 'W'; the bottom colour is white.
    render.rects.clear();
    // At scale 2 the newline moves down 2 * 9 = 18, so the second line is at 28. 'B' starts at 10
    // + 2 * 10 = 30 and measures 12 x 24.
    EXPECT_EQ(font.DrawStringScaled(10.0f, 10.0f, 2.0f, 0xFF00FF00u, "AB\nA"), 18.0f);
    ASSERT_EQ(render.rects.size(), 3u);
    EXPECT_EQ(render.rects[1].x, 30.0f);
    EXPECT_EQ(render.rects[1].w, 12.0f);
    EXPECT_EQ(render.rects[1].h, 24.0f);
    EXPECT_EQ(render.rects[2].x, 10.0f);
    EXPECT_EQ(render.rects[2].y, 28.0f);
    EXPECT_EQ(render.rects[0].colour[0], 0xFF00FF00u);
    EXPECT_EQ(render.rects[0].colour[1], 0xFFFFFFFFu);
    EXPECT_EQ(render.rects[0].colour[3], 0xFF00FF00u);
}

TEST_F(Fonts, MultilineTextStepsByTheLineHeight)
{
    TFont font(&render, "small");
    // Unlike DrawString this returns a position, the y below the last line: 100 + 3 * 12 = 136.
    // The newline at the end opens a third line, which is counted although nothing is drawn on it.
    EXPECT_EQ(font.DrawTextMultiline(5.0f, 100.0f, "AB\nB\n"), 136.0f) << "three lines, the last one empty";
    ASSERT_EQ(render.rects.size(), 3u);
    EXPECT_EQ(render.rects[0].y, 100.0f);
    EXPECT_EQ(render.rects[2].y, 112.0f);
    EXPECT_EQ(render.rects[2].x, 5.0f);
    // The AND of two colours has all its bits set only if both have, so one check covers the top
    // and the bottom colour.
    for (const auto& r : render.rects)
        EXPECT_EQ(r.colour[0] & r.colour[1], 0xFFFFFFFFu);

    render.rects.clear();
    // An empty or null text counts as no line at all, so y comes back unchanged.
    EXPECT_EQ(font.DrawTextMultiline(5.0f, 100.0f, ""), 100.0f);
    EXPECT_EQ(font.DrawTextMultiline(5.0f, 100.0f, nullptr), 100.0f);
    EXPECT_TRUE(render.rects.empty());
}

TEST_F(Fonts, DrawTextStretchesTheTextOverTheRectangle)
{
    TFont font(&render, "small");
    render.SetSortMode(0);
    // Widths 10 + 6 + 4 = 20 into 40 pixels: every glyph twice as wide, rectangle height high.
    const TRenderRect rect{200, 300, 40, 24};
    // The stretch is 40 / 20 = 2. The glyphs are 20, 12 and 8 wide and start at 200, 220 and 232,
    // filling the rectangle to its right edge at 240. The result is the rectangle's height.
    EXPECT_EQ(font.DrawText(rect, 1.01f, 0xFFFFCB00u, 0xFFC54500u, "AB ", false), 24);
    ASSERT_EQ(render.rects.size(), 3u);
    const float xs[3] = {200.0f, 220.0f, 232.0f};
    const float ws[3] = {20.0f, 12.0f, 8.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(render.rects[size_t(i)].x, xs[i]) << i;
        EXPECT_EQ(render.rects[size_t(i)].w, ws[i]) << i;
        EXPECT_EQ(render.rects[size_t(i)].y, 300.0f) << i;
        EXPECT_EQ(render.rects[size_t(i)].h, 24.0f) << i;
        EXPECT_EQ(render.rects[size_t(i)].sortMode, 1) << i;
    }
    EXPECT_EQ(render.GetSortMode(), 0) << "DrawText gives the sort mode back";

    // With the shadow each glyph is first drawn a pixel right and down in translucent black.
    render.rects.clear();
    // "AB" is 16 wide, so the stretch is 40 / 16 = 2.5 and 'B' begins at 200 + 25 = 225 with a
    // width of 15. Shadow and glyph alternate, so entry 2 is the shadow of 'B', one pixel further
    // right at 226.
    EXPECT_EQ(font.DrawText(rect, 1.0f, 0xFFFFCB00u, 0xFFC54500u, "AB", true), 24);
    ASSERT_EQ(render.rects.size(), 4u);
    EXPECT_EQ(render.rects[0].x, 201.0f);
    EXPECT_EQ(render.rects[0].y, 301.0f);
    EXPECT_EQ(render.rects[0].colour[0], 0x77000000u);
    EXPECT_EQ(render.rects[0].colour[1], 0x77000000u);
    EXPECT_EQ(render.rects[1].x, 200.0f);
    EXPECT_EQ(render.rects[1].colour[0], 0xFFFFCB00u);
    EXPECT_EQ(render.rects[2].x, 226.0f);
    EXPECT_EQ(render.rects[2].w, 15.0f);

    // The software renderer draws no shadow.
    render.rects.clear();
    render.software = true;
    font.DrawText(rect, 1.0f, 1, 2, "AB", true);
    EXPECT_EQ(render.rects.size(), 2u);

    // Nothing to draw: empty text returns 0, text without glyphs the height, and neither divides by 0.
    render.rects.clear();
    // "CCC" has a total width of 0, which would be the divisor of the stretch. It still returns
    // the height, whereas an empty or null text returns 0.
    EXPECT_EQ(font.DrawText(rect, 1.0f, 1, 2, "", true), 0);
    EXPECT_EQ(font.DrawText(rect, 1.0f, 1, 2, nullptr, true), 0);
    EXPECT_EQ(font.DrawText(rect, 1.0f, 1, 2, "CCC", true), 24);
    EXPECT_TRUE(render.rects.empty());
    EXPECT_EQ(render.GetStateStackDepth(), 0);
}

// --- world text -------------------------------------------------------------------------------------

TEST_F(Fonts, Draw3DTextIsAFixedPitchRowOfCameraFacingQuads)
{
    TFont font(&render, "small");
    render.SetState(RSTATE_FOG);
    render.SetRenderFlags(RFLAG_COLOUREDLIGHT);
    render.SetSortMode(0);
    render.SetVertexFormat(VFMT_UV);
    const Mat34 before = Translation(7.0f, 8.0f, 9.0f);
    render.SetWorldMatrix(before);

    // The newline puts the pen back to x = 0, so only 'B' counts in the result: one step of the
    // size, 0.5. The advance of 'B', 6, plays no part.
    const float width = font.Draw3DText(1.0f, 2.0f, 3.0f, 0.5f, 0x80FF0000u, 0.0f, "AC\nB");
    EXPECT_EQ(width, 0.5f) << "the pen's x after the last line";
    ASSERT_EQ(render.polys.size(), 2u);

    struct Expect
    {
        char code;
        float penX, penY;
    };
    const Expect expect[2] = {{'A', 0.0f, 0.0f}, {'B', 0.0f, -0.5f}};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const FontRender::Poly& p = render.polys[size_t(i)];
        TFontGlyph g{};
        font.GetGlyph(expect[i].code, &g);
        // Half the size of 0.5: a quad is centred on the pen and reaches this far to all four
        // sides.
        const float s = 0.25f;
        const float px = expect[i].penX, py = expect[i].penY;
        // The corners run bottom left, top left, top right, bottom right. World y points up, so
        // the lower corners take v1; on the screen, where y grows downwards, v1 belongs to the
        // larger y.
        const float want[4][5] = {
            {px - s, py - s, 0.0f, g.u0, g.v1},
            {px - s, py + s, 0.0f, g.u0, g.v0},
            {px + s, py + s, 0.0f, g.u1, g.v0},
            {px + s, py - s, 0.0f, g.u1, g.v1},
        };
        ASSERT_EQ(p.words.size(), 25u);
        EXPECT_EQ(p.words[0], 4.0f);
        for (int k = 0; k < 4; ++k)
        {
            const float* v = &p.words[size_t(1 + 6 * k)];
            EXPECT_EQ(v[0], want[k][0]) << k;
            EXPECT_EQ(v[1], want[k][1]) << k;
            EXPECT_EQ(v[2], want[k][2]) << k;
            // Only the bits of the colour word matter, so it is compared as an integer.
            EXPECT_EQ(Word(v[3]), 0x80FF0000u) << k;
            EXPECT_EQ(v[4], want[k][3]) << k;
            EXPECT_EQ(v[5], want[k][4]) << k;
        }
        EXPECT_EQ(p.texture, font.GetPageTexture(0)) << "drawn on its page, not the caller's texture";
        EXPECT_EQ(p.state, 149u);
        EXPECT_EQ(p.format, 73u);
        // The exact value is checked: the caller's coloured light flag must be off while the text
        // is drawn, and it is back afterwards.
        EXPECT_EQ(p.renderFlags, uint32_t(RFLAG_CAMERAFACING));
        EXPECT_EQ(p.sortMode, 1);
        // The text's position travels in the world matrix, while the quads stay near the local
        // origin. That lets the camera-facing flag turn the row about the given point.
        EXPECT_EQ(p.worldPos.x, 1.0f);
        EXPECT_EQ(p.worldPos.y, 2.0f);
        EXPECT_EQ(p.worldPos.z, 3.0f);
    }

    // State, matrices and sort mode come back.
    Mat34 after;
    // The caller's translation had x = 7 and the text's had x = 1, so a forgotten restore would be
    // seen.
    render.GetWorldMatrix(&after);
    EXPECT_EQ(after.pos.x, 7.0f);
    EXPECT_EQ(render.GetRenderFlags(), uint32_t(RFLAG_COLOUREDLIGHT));
    EXPECT_EQ(render.GetState(), uint32_t(RSTATE_FOG));
    EXPECT_EQ(render.GetSortMode(), 0);
    EXPECT_EQ(render.GetStateStackDepth(), 0);
    EXPECT_EQ(render.GetMatrixStackDepth(), 0);

    render.polys.clear();
    // No glyphs means no quads, and the pen never leaves 0.
    EXPECT_EQ(font.Draw3DText(1.0f, 2.0f, 3.0f, 0.5f, 1, 0.0f, ""), 0.0f);
    EXPECT_TRUE(render.polys.empty());
}

TEST_F(Fonts, Draw3DTextThroughThePipelineReachesTheScreen)
{
    // The real DrawPolygons: a glyph 10 units in front of the camera comes out as one textured quad.
    class PipelineRender : public FontRender
    {
    public:
        // Skips the recorder of FontRender and calls the base renderer, so the quad is really
        // transformed and ends up in the polygons list, not in polys.
        void DrawPolygons(const void* data, int32_t count) override { TRender::DrawPolygons(data, count); }
    } pipeline;
    // This is a second renderer besides the fixture's, so it needs its own Initialize. It is
    // declared before the font, and so outlives it.
    pipeline.Initialize(640, 480, 32);
    assets.Add("one.ftc", "65 0.0 0.0 0.5 0.25 8 8 -1");
    assets.Open();
    TFont font(&pipeline, "one");
    font.Draw3DText(0.0f, 0.0f, -10.0f, 2.0f, 0xFFFFFFFFu, 0.0f, "A");
    // The text is drawn with sort mode 1, so the sorted polygons are flushed before the recorder
    // is read.
    pipeline.FlushSortedPolygons();
    ASSERT_EQ(pipeline.polygons.size(), 1u);
    const auto& p = pipeline.polygons[0];
    ASSERT_EQ(p.vertices.size(), 4u);
    EXPECT_EQ(p.state.texture, font.GetPageTexture(0));
    EXPECT_EQ(p.state.flags, 149u);
    // Vertex 0 is the bottom left corner with (u0, v1) = (0, 0.25), and vertex 2 the top right one
    // with (u1, v0) = (0.5, 0). The w of 10 is the distance in front of the camera.
    EXPECT_FLOAT_EQ(p.vertices[0].u, 0.0f);
    EXPECT_FLOAT_EQ(p.vertices[0].v, 0.25f);
    EXPECT_FLOAT_EQ(p.vertices[2].u, 0.5f);
    EXPECT_FLOAT_EQ(p.vertices[2].v, 0.0f);
    EXPECT_FLOAT_EQ(p.vertices[0].w, 10.0f);
}

// --- the writers ------------------------------------------------------------------------------------

namespace
{
TFontCell Cell(int32_t code, int32_t w, int32_t h)
{
    // Coverage is one byte per texel, row by row. The code is part of the sum, so cells of
    // different glyphs differ as well: for code 65 the texel (1, 1) holds 37 + 11 + 65 = 113. A
    // width of 0 gives an empty coverage.
    TFontCell c{code, w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
    // A diagonal ramp, so every texel of a cell is told apart.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            c.coverage[size_t(y * w + x)] = uint8_t((x * 37 + y * 11 + code) & 0xFF);
    return c;
}

// Expects four bytes per pixel with alpha last: at a width of 16, pixel (1, 1) has its alpha at
// byte 4 * 17 + 3 = 71. The coordinates are not checked against the image.
uint32_t AlphaAt(const TImage& image, int32_t x, int32_t y)
{
    return image.m_Pixels.GetData()[4 * (y * image.m_Width + x) + 3];
}
}  // namespace

TEST_F(Fonts, WrittenFontsLoadBackWithTheirGlyphsAndPages)
{
    // 16 x 16 pages with one clear texel of padding hold two rows of two 6 x 6 cells: the third cell
    // starts the second row, the fifth the second page.
    std::vector<TFontCell> cells;
    // Cells are packed in the order given, not by code: 32 is the lowest code but comes fifth, and
    // so lands on the second page.
    for (int32_t code : {65, 66, 67, 200, 32, 90})
        cells.push_back(Cell(code, code == 32 ? 3 : 6, 6));
    cells.push_back(Cell(120, 0, 6));  // no advance: no glyph
    TFontPages packed;
    ASSERT_TRUE(fnt_PackCells(cells, 16, 16, 1, packed));
    ASSERT_EQ(packed.pages.size(), 2u);
    EXPECT_EQ(packed.glyphs[65].page, 0);
    EXPECT_EQ(packed.glyphs[90].page, 1);
    EXPECT_EQ(packed.glyphs[32].page, 1);
    // Neighbours share their padding, so cells start at texels 1 and 8 and the second one ends at
    // 14, leaving a clear border. The third cell does not fit beside them and starts a row at y =
    // 8.
    EXPECT_EQ(packed.glyphs[67].u0, 1.0f / 16.0f) << "second row";
    EXPECT_EQ(packed.glyphs[67].v0, 8.0f / 16.0f) << "second row";
    EXPECT_FALSE(packed.glyphs[120].Exists());

    for (const TFontFile& f : fnt_BuildFontFiles("packed", packed))
        assets.Add(f.name, f.data);
    assets.Open();
    // Set before the font is loaded, so that pageImages lines up with the font's pages.
    render.readPageFiles = true;
    TFont font(&render, "packed");
    ASSERT_EQ(font.GetPageCount(), 2);
    ASSERT_EQ(render.pageImages.size(), 2u);
    EXPECT_EQ(render.pages[0]->name, "packed1");
    EXPECT_EQ(font.GetLineHeight(), 6);

    for (const TFontCell& c : cells)
    {
        SCOPED_TRACE(c.code);
        const TFontGlyph& want = packed.glyphs[c.code];
        TFontGlyph got{};
        font.GetGlyph(c.code, &got);
        // Exact equality is meant: sixteenths have exact binary values, and the trip through the
        // descriptor text must not change them.
        EXPECT_EQ(got.u0, want.u0);
        EXPECT_EQ(got.v0, want.v0);
        EXPECT_EQ(got.u1, want.u1);
        EXPECT_EQ(got.v1, want.v1);
        EXPECT_EQ(got.advance, c.width);
        // The cell without a width is not written to the descriptor, so its height of 6 is lost as
        // well.
        EXPECT_EQ(got.height, c.width ? c.height : 0);
        EXPECT_EQ(got.page, want.page);
        if (!c.width)
            continue;
        // The page texel under the glyph's rectangle is the cell's coverage (alpha 0..255 in the file,
        // 0..128 in the image).
        const TImage& page = render.pageImages[size_t(got.page)];
        ASSERT_EQ(page.m_Width, 16);
        // The coordinates are whole sixteenths, so multiplying by 16 gives exact texel numbers and
        // the cast cuts nothing off: 8/16 becomes 8.
        const int32_t x0 = int32_t(got.u0 * 16.0f);
        const int32_t y0 = int32_t(got.v0 * 16.0f);
        EXPECT_EQ(int32_t(got.u1 * 16.0f) - x0, c.width);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
            {
                // Rescales 0..255 to 0..128 with rounding: 255 gives 32767 / 255 = 128, and 100
                // gives 12927 / 255 = 50. The tolerance of 1 allows for a different rounding in
                // the writer or the loader.
                const uint32_t want_alpha = (uint32_t(c.coverage[size_t(y * c.width + x)]) * 128 + 127) / 255;
                ASSERT_NEAR(int(AlphaAt(page, x0 + x, y0 + y)), int(want_alpha), 1) << x << "," << y;
            }
        // The padding around a cell stays clear.
        EXPECT_EQ(AlphaAt(page, x0 - 1, y0), 0u);
        EXPECT_EQ(AlphaAt(page, x0 + c.width, y0 + c.height), 0u);
    }

    // The page descriptors keep the pages as drawn: blended, clamped, full size, no mip chain.
    const TTexture descriptor(GetAsset("packed2.tx"));
    EXPECT_EQ(descriptor.GetWidth(), 16u);
    EXPECT_EQ(descriptor.m_AlphaMode, TEXALPHA_BLEND);
    EXPECT_FALSE(descriptor.m_bWrapU);
    EXPECT_FALSE(descriptor.m_bMipmaps);
    EXPECT_EQ(descriptor.m_SizeRule, TTexture::SIZE_RULE_FULL);
    // The descriptor stores the image name without its extension; the loader adds ".tga".
    EXPECT_STREQ(descriptor.GetLevelImage(TEXIMG_RGBA32, 16, 16).c_str(), "packed2");
}

TEST_F(Fonts, DescriptorWriterKeepsPagesAndExactCoordinates)
{
    TFontGlyph glyphs[FONT_GLYPH_COUNT] = {};
    // The hardest entry for the text format: with the page added, u0 is written as 255.9990234375
    // and u1 as 256.0. The page must be taken from u0 alone, because a page of 256 is refused, and
    // enough digits must be written to bring back 1023/1024 exactly.
    glyphs[255] = {1023.0f / 1024.0f, 0.5f, 1.0f, 1.0f, 1, 2, 255};
    glyphs[0] = {0.0f, 0.0f, 0.00390625f, 0.25f, 3, 4, 0};
    glyphs[66] = {0.5f, 0.0f, 0.75f, 0.25f, 0, 4, 1};  // no glyph: not written
    const TBuffer text = fnt_WriteDescriptor(glyphs);
    const std::string s(reinterpret_cast<const char*>(text.GetData()), size_t(text.Size()));
    EXPECT_EQ(s.find("66 "), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 3), "-1\n");

    // Parsing needs no renderer, so the 256 pages are counted without loading a texture.
    TFont font(nullptr, "w");
    font.ParseDescriptor(text, "w");
    EXPECT_EQ(font.GetPageCount(), 256);
    for (int code : {0, 255})
    {
        SCOPED_TRACE(code);
        TFontGlyph g{};
        font.GetGlyph(code, &g);
        EXPECT_EQ(g.u0, glyphs[code].u0);
        EXPECT_EQ(g.u1, glyphs[code].u1);
        EXPECT_EQ(g.v0, glyphs[code].v0);
        EXPECT_EQ(g.v1, glyphs[code].v1);
        EXPECT_EQ(g.page, glyphs[code].page);
        EXPECT_EQ(g.advance, glyphs[code].advance);
    }
}

TEST_F(Fonts, PackingRefusesWhatAPageCannotHold)
{
    struct Case
    {
        const char* what;
        std::vector<TFontCell> cells;
        int32_t pageSize, padding;
    };
    TFontCell wrongCoverage = Cell(65, 4, 4);
    // Leaves 15 bytes of coverage for 16 texels.
    wrongCoverage.coverage.pop_back();
    std::vector<TFontCell> many;
    // A 6 x 6 cell with its padding needs 1 + 6 + 1 = 8 texels, which fills a page, so 257 cells
    // would need 257 pages. The mask keeps the codes within 0..255, so that no code is refused for
    // its range.
    for (int i = 0; i < 257; ++i)
        many.push_back(Cell(i & 0xFF, 6, 6));  // one cell per 8 x 8 page
    // The padding counts towards the fit: 15 + 2 * 1 = 17 is too wide for 16, although the bare
    // cell would fit. The tall cell fails even without padding.
    const Case cases[] = {
        {"a cell wider than a page", {Cell(65, 15, 4)}, 16, 1},
        {"a cell taller than a page", {Cell(65, 4, 17)}, 16, 0},
        {"a code past 255", {Cell(256, 4, 4)}, 16, 1},
        {"a negative code", {Cell(-1, 4, 4)}, 16, 1},
        {"coverage of the wrong size", {wrongCoverage}, 16, 1},
        {"a page size images refuse", {Cell(65, 4, 4)}, 8192, 1},
        {"a negative padding", {Cell(65, 4, 4)}, 16, -1},
        {"more than 256 pages", many, 8, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TFontPages out;
        // A marker value: if the packer wrote to out before finding the problem, the 99 would be
        // gone.
        out.glyphs[7].advance = 99;
        EXPECT_FALSE(fnt_PackCells(c.cells, c.pageSize, c.pageSize, c.padding, out));
        EXPECT_EQ(out.glyphs[7].advance, 99) << "out is untouched";
        EXPECT_TRUE(out.pages.empty());
    }
    // 256 of those pages are still fine.
    many.pop_back();
    TFontPages out;
    EXPECT_TRUE(fnt_PackCells(many, 8, 8, 1, out));
    EXPECT_EQ(out.pages.size(), 256u);
}

// --- the demo fonts of the build ----------------------------------------------------------------------

namespace
{
// The folder of the demo game: the one the build defines, or else the folder that holds the
// running test program.
std::string DemoGameDir()
{
#ifdef BKN_DEMO_GAME_DIR
    return BKN_DEMO_GAME_DIR;
#else
    // The tests live beside the game.
    char exe[4096];
    // readlink does not add a closing zero, so the path is built from the returned length. On
    // failure it returns -1, and the current folder is used.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return ".";
    std::string path(exe, size_t(n));
    return path.substr(0, path.find_last_of('/'));
#endif
}

class DemoFonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The game folder is the real one, but the user folder is temporary, so files in the
        // player's own folder cannot change the results. Both are set before the manager is
        // created and its sources are added.
        setenv("BKN_GAME_DIR", DemoGameDir().c_str(), 1);
        setenv("BKN_USER_DIR", m_User.Path().c_str(), 1);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        render.Initialize(640, 480, 32);
        render.readPageFiles = true;
    }
    // The variables are removed so that tests running later in the same process do not pick up the
    // demo's folders.
    void TearDown() override
    {
        AssetMgr_Destroy();
        unsetenv("BKN_GAME_DIR");
        unsetenv("BKN_USER_DIR");
    }

    // The largest alpha under a glyph's rectangle.
    uint32_t InkOf(const TFont& font, int code)
    {
        const TFontGlyph& g = font.Glyph(code);
        // Assumes that the font is the one loaded last, so that its pages are the final entries:
        // with five images and a font of two pages, page 1 is at 5 - 2 + 1 = 4. Loading another
        // font or texture in between would make this read the wrong image.
        const TImage& page = render.pageImages.at(render.pageImages.size() - size_t(font.GetPageCount()) + size_t(g.page));
        uint32_t ink = 0;
        // The upper bounds are exclusive, so the padding next to the glyph is not counted as ink.
        for (int32_t y = int32_t(g.v0 * float(page.m_Height)); y < int32_t(g.v1 * float(page.m_Height)); ++y)
            for (int32_t x = int32_t(g.u0 * float(page.m_Width)); x < int32_t(g.u1 * float(page.m_Width)); ++x)
                ink = std::max(ink, AlphaAt(page, x, y));
        return ink;
    }

    TempFolder m_User;
    FontRender render;
};
}  // namespace

TEST_F(DemoFonts, TheGamesFourFontsLoadFromTheFontArchive)
{
    struct Case
    {
        const char* name;
        bool severalPages;
    };
    const Case cases[] = {
        {"HandelSMALL_Hud", false}, {"handelLarge", true}, {"Trebuchet", false}, {"LucidaConsole6x10", false}};

    // The search start is shared by everything that uses the manager, so it is saved here and
    // restored after the loop.
    g_pAssetMgr->PushSearchState();
    g_pAssetMgr->StartSearchingAt("assets\\fonts.pak", true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The renderer's lists grow from font to font; this remembers where the pages of the
        // current font begin.
        const size_t firstPage = render.pages.size();
        TFont font(&render, c.name);
        ASSERT_GE(font.GetPageCount(), 1);
        EXPECT_EQ(font.GetPageCount() > 1, c.severalPages);
        // A font with one page uses its bare name, while several pages are numbered from 1.
        EXPECT_EQ(render.pages[firstPage]->name, c.severalPages ? std::string(c.name) + "1" : std::string(c.name));
        for (int32_t i = 0; i < font.GetPageCount(); ++i)
        {
            const TImage& page = render.pageImages[firstPage + size_t(i)];
            EXPECT_EQ(page.m_Format, IMGFMT_RGBA32);
            EXPECT_EQ(page.m_Width, 256);
            EXPECT_EQ(page.m_Height, 256);
        }

        // Every printable character has a glyph of the line's height.
        for (int code = 32; code < 127; ++code)
        {
            EXPECT_GT(font.GetCharWidth(code), 0) << code;
            EXPECT_EQ(font.Glyph(code).height, font.GetLineHeight()) << code;
        }
        EXPECT_GT(font.GetCharWidth(0xE9), 0) << "Latin-1 letters too";
        // Alpha ends at 128 in a loaded image, so more than 100 means nearly solid strokes. The
        // accented capital only has to reach 60, and the space must have an advance but no ink.
        EXPECT_GT(InkOf(font, 'W'), 100u);
        EXPECT_GT(InkOf(font, 0xC9), 60u);
        EXPECT_EQ(InkOf(font, ' '), 0u);
    }
    g_pAssetMgr->PopSearchState();

    // The console's font is a fixed 6 x 10 cell.
    TFont console(&render, "LucidaConsole6x10");
    EXPECT_EQ(console.GetLineHeight(), 10);
    for (int code : {int(' '), int('i'), int('W'), int('m'), 0xFF})
        EXPECT_EQ(console.GetCharWidth(code), 6) << code;
    // Twelve characters, comma and space included, at 6 pixels each.
    EXPECT_EQ(console.GetTextWidth("Hello, world"), 72);

    // The large font is larger than the small one.
    TFont small(&render, "HandelSMALL_Hud");
    TFont large(&render, "handelLarge");
    // The multiplication comes before the integer division, so the factor really is 1.5: a small
    // height of 15 would need a large one above 45 / 2 = 22.
    EXPECT_GT(large.GetLineHeight(), small.GetLineHeight() * 3 / 2);
    EXPECT_GT(large.GetTextWidth("Lap 1/3"), small.GetTextWidth("Lap 1/3"));
}

// The menus' fonts are found with the search starting in the menu folder, where the menu manager
// starts it; the title font is larger than the small ones, and the software renderer's stand-in for
// the small font keeps its line height, so that the screens lay out alike.
TEST_F(DemoFonts, TheMenusFontsLoadWithTheSearchInTheMenuFolder)
{
    g_pAssetMgr->PushSearchState();
    ASSERT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\menu", true));
    // The fonts are kept so that they can be compared after the loop. Once loaded they no longer
    // depend on where the search starts, so restoring it first does no harm.
    std::vector<std::unique_ptr<TFont>> fonts;
    for (const char* name : {"handelsmall", "handelTitle", "handelLarge", "handelSoftware"})
    {
        SCOPED_TRACE(name);
        fonts.push_back(std::make_unique<TFont>(&render, name));
        const TFont& font = *fonts.back();
        ASSERT_GE(font.GetPageCount(), 1);
        for (int code = 32; code < 127; ++code)
            EXPECT_GT(font.GetCharWidth(code), 0) << code;
        // Measured inside the loop, while this font's pages are still the last ones loaded.
        EXPECT_GT(InkOf(font, 'M'), 100u);
    }
    g_pAssetMgr->PopSearchState();
    // The indices follow the order of the names in the loop above.
    const TFont& small = *fonts[0];
    const TFont& title = *fonts[1];
    const TFont& software = *fonts[3];
    EXPECT_GT(title.GetLineHeight(), small.GetLineHeight());
    EXPECT_GT(title.GetTextWidth("Main menu"), small.GetTextWidth("Main menu"));
    EXPECT_EQ(software.GetLineHeight(), small.GetLineHeight());
}

// The console's font test makes six fonts by name over every source; "HandelSMALL" is the menus'
// small font, since asset names are matched without regard to case.
TEST_F(DemoFonts, TheConsolesSixFontsLoadByName)
{
    // No starting point is set here, so the names must be found through the standard sources
    // alone.
    for (const char* name : {"handelSoftware", "handelTitle", "LucidaConsole6x10", "HandelSMALL", "handelLarge", "Trebuchet"})
    {
        SCOPED_TRACE(name);
        const TFont font(&render, name);
        ASSERT_GE(font.GetPageCount(), 1);
        for (int code = 32; code < 127; ++code)
            EXPECT_GT(font.GetCharWidth(code), 0) << code;
    }
}

TEST_F(DemoFonts, TheRenderersNamedTexturesAreInTheStuffFolder)
{
    g_pAssetMgr->PushSearchState();
    g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
    for (const char* name : {"FlaresFX", "enviro1"})
    {
        SCOPED_TRACE(name);
        // Calls the recorder directly; with readPageFiles set this reads the descriptor and the
        // Targa it names, and a missing file fails the test.
        TTextureRecord* record = render.LoadTexture(name);
        ASSERT_NE(record, nullptr);
        const TImage& image = render.pageImages.back();
        EXPECT_EQ(image.m_Width, 256);
        EXPECT_EQ(image.m_Height, 256);
    }
    g_pAssetMgr->PopSearchState();

    // Read again after the search state is restored, this time only for the flags in the
    // descriptor: the flares must blend, while the environment map is opaque and marked as such.
    const TTexture flares(GetAsset("FlaresFX.tx"));
    EXPECT_EQ(flares.m_AlphaMode, TEXALPHA_BLEND);
    const TTexture enviro(GetAsset("enviro1.tx"));
    EXPECT_EQ(enviro.m_AlphaMode, TEXALPHA_OPAQUE);
    EXPECT_TRUE(enviro.m_bEnvironmentMap);

    // The flare sheet's quarters are soft glows: bright in their middles, clear at their corners.
    const TImage& sheet = render.pageImages[0];
    // With quarters of 128 texels, (64, 192) is the middle of one and (0, 255) its outer corner.
    // The point (69, 69) lies 27 texels from (96, 96) on both axes, and within that distance the
    // small glow has to fade from over 100 to under 20.
    EXPECT_GT(AlphaAt(sheet, 64, 192), 120u) << "the large glow's core";
    EXPECT_EQ(AlphaAt(sheet, 0, 255), 0u);
    EXPECT_GT(AlphaAt(sheet, 96, 96), 100u) << "the small glow the glow sprites cut out";
    EXPECT_LT(AlphaAt(sheet, 69, 69), 20u) << "between the small glows";
}
