// The text widgets: the label's place, hover and bounded formatting; a glyph's alpha easing and its
// start delay; the glyph text's pen, centring, colour and alpha; and the typewriter text, whose old
// text fades out while the new one types in.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "library/render/api/TRenderProfile.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// Members are built in the order written, so profile exists before its address goes into the
// global and is destroyed only after useProfile. The tests assign the two screen scales directly;
// keepScaleX and keepScaleY start them at 1 and hold them for the length of a test.
class MenuTextTest : public ::testing::Test
{
protected:
    ScopedGlobal<float> keepScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> keepScaleY{kzGame::s_fScreenScaleY, 1.0f};
    ScopedGlobal<TRender*> noRender{g_pRender, nullptr};
    TRenderProfile profile;
    ScopedGlobal<TRenderProfile*> useProfile{g_pRenderProfile, &profile};
    std::unique_ptr<MenuFont> font = MakeMenuTestFont();
    MenuScene scene;

    // Hardware rendering is the starting point because on the software renderer the typewriter
    // drops its old text at once; the software test overwrites this field before it makes its
    // text.
    MenuTextTest() { profile.m_CurrentAPI = int32_t(RENDER_API_D3D); }
    // Starts at the scene's first child, so a widget advances here only once it has been added
    // with scene.AddChild.
    void Step(float dt) { scene.UpdateTree(scene.GetFirstChildLink(), dt); }
    static uint32_t AlphaByte(uint32_t colour) { return colour >> 24; }
};

// --- labels ----------------------------------------------------------------------------------------

TEST_F(MenuTextTest, LabelDrawsItsTextFromItsOwnOriginAndGrowsWhileHovered)
{
    // The fixture leaves the renderer null, so a test that draws puts in its own. The scoped
    // global comes second so that it lets go of the pointer before render is destroyed.
    MenuTextRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    MenuLabel label("ab", font.get(), 100.0f, 50.0f, 1.0f);
    EXPECT_EQ(label.GetControlType(), MENU_CONTROL_LABEL);
    EXPECT_NE(label.TestFlags(MENUNODE_TARGET), 0u);
    EXPECT_FLOAT_EQ(label.GetX(), 100.0f);
    EXPECT_FLOAT_EQ(label.GetY(), 50.0f);

    // The tree's draw hands the label its composed matrix; the text starts there, less the shift.
    Mat34 world;
    world.SetIdentity();
    world.pos = Vec3{100.0f, 50.0f, 1.0f};
    render.SetWorldMatrix(world);
    label.SetColour(0xFF00FF00u);
    label.Draw();
    ASSERT_EQ(render.draws.size(), 2u);
    // Both glyphs carry the same shift of 0.7: the first lands at 99.3 and the second at 109.3,
    // the 10 between them being the advance of "a".
    EXPECT_FLOAT_EQ(render.draws[0].at.x, 100.0f - 2 * 0.35f);
    EXPECT_FLOAT_EQ(render.draws[0].at.y, 50.0f);
    EXPECT_FLOAT_EQ(render.draws[1].at.x, 110.0f - 2 * 0.35f);
    EXPECT_EQ(render.draws[0].colour, 0xFF00FF00u);

    // Hovered: the flag is read by the next draw, cleared by it, and the text grows as it updates.
    label.SetFlags(MENUNODE_HOVER);
    // Draw has to come before Update: it turns the hover flag into growth for the update that
    // follows. 0.1 s of hover brings the growth to 0.1, and a draw without the flag lets the next
    // 0.1 s take it back to 0.
    label.Draw();
    EXPECT_EQ(label.TestFlags(MENUNODE_HOVER), 0u);
    label.Update(0.1f);
    EXPECT_NEAR(label.GetBlock().GetGrowth(), 0.1f, 1e-6f);
    label.Draw();
    label.Update(0.1f);
    EXPECT_NEAR(label.GetBlock().GetGrowth(), 0.0f, 1e-6f);
}

TEST_F(MenuTextTest, LabelBoundsCoverEveryLineAndFollowTheFont)
{
    // The widest line counts, "aW" at 10 + 20 = 30, and two lines of 16 make 32. The top lies one
    // line height above the origin, so the box runs from -16 to 16.
    MenuLabel label("aW\nb", font.get(), 0.0f, 0.0f, 0.0f);
    MenuBounds b;
    label.GetBounds(&b);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, -16);
    EXPECT_EQ(b.w, 30);
    EXPECT_EQ(b.h, 32);

    // A label without a font measures nothing; giving it one keeps its text and clip.
    MenuLabel bare("abc", nullptr, 0.0f, 0.0f, 0.0f);
    bare.GetBounds(&b);
    EXPECT_EQ(b.w, 0);
    const MenuClipRect clip{0.0f, 0.0f, 25.0f, 16.0f};
    bare.SetClip(&clip);
    // The late font makes the label measure its text again: three letters give 30 although the
    // clip is 25 wide, so a clip does not narrow the bounds.
    bare.SetFont(font.get());
    bare.GetBounds(&b);
    EXPECT_EQ(b.w, 30);
    EXPECT_STREQ(bare.GetText(), "abc");
    ASSERT_NE(bare.GetClip(), nullptr);
    EXPECT_FLOAT_EQ(bare.GetClip()->w, 25.0f);
    bare.SetClip(nullptr);
    EXPECT_EQ(bare.GetClip(), nullptr);
}

TEST_F(MenuTextTest, PrintfIsCutToItsBufferAndAnEmptyResultKeepsTheText)
{
    // Longer than both widgets' buffers, so each Printf has to cut it, to one less than the buffer
    // size because the terminator needs the last place.
    const std::string longText(2000, 'x');
    MenuLabel label("keep", font.get(), 0.0f, 0.0f, 0.0f);
    label.Printf("%s", "");
    EXPECT_STREQ(label.GetText(), "keep");
    label.Printf("%d-%s", 7, "a");
    EXPECT_STREQ(label.GetText(), "7-a");
    label.Printf("%s", longText.c_str());
    EXPECT_EQ(std::strlen(label.GetText()), size_t(MENULABEL_PRINTF_SIZE - 1));

    MenuText text("", font.get());
    text.Printf("%s", longText.c_str());
    EXPECT_EQ(std::strlen(text.GetText()), size_t(MENUTEXT_PRINTF_SIZE - 1));
    EXPECT_EQ(text.GetGlyphCount(), MENUTEXT_PRINTF_SIZE - 1);
    // Unlike the label's, an empty result empties the text.
    text.Printf("%s", "");
    EXPECT_EQ(text.GetGlyphCount(), 0);
}

// --- glyphs ----------------------------------------------------------------------------------------

TEST_F(MenuTextTest, GlyphAlphaEasesTowardsItsTarget)
{
    struct Case
    {
        const char* name;
        float current, target, rate, delay;
        std::vector<float> dts;
        std::vector<float> alphas;  // after each update
    };
    // An update moves the alpha by gap x rate x dt: from 0 to 0.25, then by 0.75 x 0.25 to 0.4375.
    // The frame in which a delay runs out moves nothing, so 0.15 s costs two whole frames of 0.1
    // and the third gives 0.2. From 0.996 one step would reach 0.99604, near enough to snap to 1,
    // and a step factor of 2.5 is held at the target instead of overshooting.
    const Case cases[] = {
        {"fades in", 0.0f, 1.0f, 2.5f, 0.0f, {0.1f, 0.1f}, {0.25f, 0.4375f}},
        {"fades out at 1.5", 1.0f, 0.0f, 1.5f, 0.0f, {0.1f, 0.2f}, {0.85f, 0.595f}},
        {"waits out its delay first", 0.0f, 1.0f, 2.0f, 0.15f, {0.1f, 0.1f, 0.1f}, {0.0f, 0.0f, 0.2f}},
        {"snaps within 0.005", 0.996f, 1.0f, 1.0f, 0.0f, {0.01f}, {1.0f}},
        {"a long frame lands on the target", 0.0f, 1.0f, 2.5f, 0.0f, {1.0f, 1.0f}, {1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuGlyph glyph('a', font.get());
        glyph.SetSingleColour(true);
        glyph.SetColour(0x123456u);
        glyph.SetAlpha(c.current);
        glyph.SetTargetAlpha(c.target);
        glyph.SetRate(c.rate);
        glyph.SetStartDelay(c.delay);
        for (size_t i = 0; i < c.dts.size(); ++i)
        {
            glyph.Update(c.dts[i]);
            EXPECT_NEAR(glyph.GetAlpha(), c.alphas[i], 1e-5f) << "update " << i;
        }
        // The colour was set without alpha bits; the top byte comes from the eased alpha, cut down
        // to a whole number: 0.4375 x 255 = 111.56 gives 111.
        const uint32_t colour = glyph.GetQuad().GetVertexColour(3);
        EXPECT_EQ(colour & 0xFFFFFFu, 0x123456u);
        EXPECT_EQ(AlphaByte(colour), uint32_t(c.alphas.back() * 255.0f));
    }
}

TEST_F(MenuTextTest, AGlyphAtItsTargetChangesNothingAfterItsFirstUpdate)
{
    // A fresh glyph is opaque but aims at half alpha, so left alone it would start to fade.
    // Raising the target to 1 leaves the first update no easing to do; it still copies the colour
    // to the quad's four corners and clears the dirty mark.
    MenuGlyph glyph('a', font.get());
    EXPECT_TRUE(glyph.IsDirty());
    EXPECT_FLOAT_EQ(glyph.GetAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(glyph.GetTargetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(glyph.GetRate(), 2.5f);
    EXPECT_EQ(glyph.GetColour() & 0xFFFFFFu, 0xFF0000u);
    glyph.SetTargetAlpha(1.0f);
    glyph.Update(0.1f);
    EXPECT_FALSE(glyph.IsDirty());
    EXPECT_FLOAT_EQ(glyph.GetAlpha(), 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(glyph.GetQuad().GetVertexColour(i), 0xFFFF0000u);

    // Nothing is written any more: a colour put on the quad by hand stays.
    glyph.GetQuad().SetColour(0x01020304u);
    glyph.Update(0.1f);
    glyph.Update(5.0f);
    EXPECT_EQ(glyph.GetQuad().GetVertexColour(0), 0x01020304u);
    EXPECT_FLOAT_EQ(glyph.GetAlpha(), 1.0f);
}

TEST_F(MenuTextTest, GlyphQuadIsTheAdvanceByTheFontHeightWithTheGlyphsCoordinates)
{
    // The scale is set before the glyph is made, and the quad comes out in scaled pixels: the
    // advance 20 x 2 = 40, the height 16 x 1.5 = 24.
    kzGame::s_fScreenScaleX = 2.0f;
    kzGame::s_fScreenScaleY = 1.5f;
    MenuGlyph glyph('W', font.get());
    EXPECT_FLOAT_EQ(glyph.GetQuad().GetPixelWidth(), 40.0f);
    EXPECT_FLOAT_EQ(glyph.GetQuad().GetPixelHeight(), 24.0f);
    MenuBounds b;
    glyph.GetBounds(&b);
    EXPECT_EQ(b.w, 40);
    EXPECT_EQ(b.h, 24);
    MenuUV uv[4];
    glyph.GetQuad().GetTextureCoordinates(uv);
    EXPECT_FLOAT_EQ(uv[0].u, 0.2f);
    EXPECT_FLOAT_EQ(uv[2].u, 0.4f);
    EXPECT_FLOAT_EQ(uv[2].v, 0.1f);

    // A character without a glyph, or no font at all, is nothing wide.
    MenuGlyph missing('#', font.get());
    EXPECT_FLOAT_EQ(missing.GetQuad().GetPixelWidth(), 0.0f);
    MenuGlyph bare('a', nullptr);
    bare.GetBounds(&b);
    EXPECT_EQ(b.w, 0);
    EXPECT_EQ(b.h, 0);
}

// --- glyph text --------------------------------------------------------------------------------------

TEST_F(MenuTextTest, TextLaysItsGlyphsOnOneLineAtTheScreenScale)
{
    struct Case
    {
        const char* text;
        float scaleX, scaleY;
        std::vector<float> xs;
        float width, height;
    };
    // Carriage returns and line feeds make no glyph and no new line, so the third case is two
    // glyphs side by side and still 16 high. An empty text keeps the height of one line. At scale
    // 2 the pen goes from 0 to 20, then by 40 to 60, and ends at 80.
    const Case cases[] = {
        {"aWb", 1.0f, 1.0f, {0, 10, 30}, 40, 16},
        {"aWb", 2.0f, 1.5f, {0, 20, 60}, 80, 24},
        {"a\r\nb\n", 1.0f, 1.0f, {0, 10}, 20, 16},
        {"a#b", 1.0f, 1.0f, {0, 10, 10}, 20, 16},  // no glyph: nothing wide, still a node
        {"", 1.0f, 1.0f, {}, 0, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        kzGame::s_fScreenScaleX = c.scaleX;
        kzGame::s_fScreenScaleY = c.scaleY;
        MenuText text(c.text, font.get());
        EXPECT_EQ(text.GetControlType(), MENU_CONTROL_TEXT);
        ASSERT_EQ(text.GetGlyphCount(), int32_t(c.xs.size()));
        for (size_t i = 0; i < c.xs.size(); ++i)
        {
            // The text replaces the glyph's own defaults of 0.5 and 2.5: alpha equals target, so
            // the text stands still at full alpha, and the rate of 0.3 matters once one of the two
            // is changed.
            MenuGlyph* g = text.GetGlyph(int32_t(i));
            EXPECT_FLOAT_EQ(g->GetX(), c.xs[i]);
            EXPECT_EQ(g->GetParent(), &text);
            EXPECT_TRUE(g->IsSingleColour());
            EXPECT_FLOAT_EQ(g->GetAlpha(), 1.0f);
            EXPECT_FLOAT_EQ(g->GetTargetAlpha(), 1.0f);
            EXPECT_FLOAT_EQ(g->GetRate(), 0.3f);
        }
        EXPECT_FLOAT_EQ(text.GetWidth(), c.width);
        EXPECT_FLOAT_EQ(text.GetHeight(), c.height);
    }

    MenuText bare("abc", nullptr);
    EXPECT_EQ(bare.GetGlyphCount(), 0);
    EXPECT_FLOAT_EQ(bare.GetWidth(), 0.0f);
    EXPECT_STREQ(bare.GetText(), "abc");
}

TEST_F(MenuTextTest, SettingATextReplacesTheGlyphs)
{
    MenuText text("abc", font.get());
    text.SetText("W");
    ASSERT_EQ(text.GetGlyphCount(), 1);
    // Walking the siblings shows that the old glyphs have left the node tree too, not just the
    // text's own list.
    int children = 0;
    for (MenuNode* n = text.GetFirstChild(); n; n = n->GetNextSibling())
        ++children;
    EXPECT_EQ(children, 1);
    EXPECT_EQ(text.GetGlyph(0)->GetChar(), 'W');
    EXPECT_EQ(text.GetGlyph(1), nullptr);
    EXPECT_EQ(text.GetGlyph(-1), nullptr);
}

TEST_F(MenuTextTest, CentringOnTheScreenAndOnTheOrigin)
{
    struct Case
    {
        float scaleX;
        float firstX;  // after SetTextCentred
    };
    // "aW" is 30 units wide: 30 x X pixels.
    const Case cases[] = {{1.0f, 340.0f - 15.0f}, {2.0f, 680.0f - 30.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scaleX);
        kzGame::s_fScreenScaleX = c.scaleX;
        MenuText text("", font.get());
        text.SetTextCentred("aW");
        // The centre is at 340 units times the X scale: 340 - 15 = 325 at scale 1, 680 - 30 = 650
        // at scale 2.
        EXPECT_FLOAT_EQ(text.GetGlyph(0)->GetX(), c.firstX);
        EXPECT_FLOAT_EQ(text.GetGlyph(1)->GetX(), c.firstX + 10.0f * c.scaleX);
        MenuBounds b;
        text.GetBounds(&b);
        EXPECT_EQ(b.x, int32_t(c.firstX));
        EXPECT_EQ(b.w, int32_t(30.0f * c.scaleX));
    }

    // Left by half the width, rounded: "aWb" is 40 wide, "a b" with X = 1.5 is 45.
    kzGame::s_fScreenScaleX = 1.0f;
    MenuText even("aWb", font.get());
    even.CentreOnOrigin();
    EXPECT_FLOAT_EQ(even.GetGlyph(0)->GetX(), -20.0f);
    kzGame::s_fScreenScaleX = 1.5f;
    // Half of 45 is 22.5, which rounds to 23, so the glyphs stand at -23, -8 and 7.
    MenuText odd("a b", font.get());
    odd.CentreOnOrigin();
    EXPECT_FLOAT_EQ(odd.GetGlyph(0)->GetX(), -23.0f);
    EXPECT_FLOAT_EQ(odd.GetGlyph(2)->GetX(), 30.0f - 23.0f);
}

TEST_F(MenuTextTest, ColourAndAlphaReachEveryGlyph)
{
    MenuText text("ab", font.get());
    text.SetAlpha(0.2f, false);
    text.SetColour(0x00FF00u);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FLOAT_EQ(text.GetGlyph(i)->GetAlpha(), 0.2f);
        EXPECT_FLOAT_EQ(text.GetGlyph(i)->GetTargetAlpha(), 0.2f);
        EXPECT_EQ(text.GetGlyph(i)->GetColour() & 0xFFFFFFu, 0x00FF00u);
    }
    // With currentOnly the glyphs ease back to their targets.
    text.SetAlpha(0.8f, true);
    EXPECT_FLOAT_EQ(text.GetGlyph(0)->GetAlpha(), 0.8f);
    EXPECT_FLOAT_EQ(text.GetGlyph(0)->GetTargetAlpha(), 0.2f);
    scene.AddChild(&text);
    // The gap of 0.6 shrinks by 0.6 x 0.1 x 0.3 = 0.018, taking 0.8 to 0.782.
    Step(0.1f);
    EXPECT_NEAR(text.GetGlyph(0)->GetAlpha(), 0.8f - 0.6f * 0.1f * 0.3f, 1e-5f);
    EXPECT_EQ(text.GetGlyph(0)->GetQuad().GetVertexColour(2) & 0xFFFFFFu, 0x00FF00u);

    // A new text keeps the colour.
    text.SetText("c");
    EXPECT_EQ(text.GetGlyph(0)->GetColour() & 0xFFFFFFu, 0x00FF00u);
}

// --- typewriter ------------------------------------------------------------------------------------

TEST_F(MenuTextTest, TypewriterTypesEachCharacterInAfterItsDelay)
{
    MenuTypewriterText text("", font.get());
    // Set before the text, because SetText hands the rate to the glyphs it makes.
    text.SetFadeRate(0.7f);
    text.SetText("aWb", 0.5f, 0.25f);
    ASSERT_EQ(text.GetGlyphCount(), 3);
    const float xs[3] = {0.0f, 12.0f, 34.0f};  // advance plus 2 pixels
    const float delays[3] = {0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        MenuGlyph* g = text.GetGlyph(i);
        EXPECT_FLOAT_EQ(g->GetX(), xs[i]);
        EXPECT_FLOAT_EQ(g->GetStartDelay(), delays[i]);
        EXPECT_FLOAT_EQ(g->GetAlpha(), 0.0f);
        EXPECT_FLOAT_EQ(g->GetTargetAlpha(), 1.0f);
        EXPECT_FLOAT_EQ(g->GetRate(), 0.7f);
    }
    EXPECT_FLOAT_EQ(text.GetWidth(), 46.0f);

    // Frames of 0.25 s: the first character starts after its 0.5 s, the next one a frame later.
    scene.AddChild(&text);
    struct Frame
    {
        float alphas[3];
    };
    // One frame's share of the gap is 0.25 x 0.7 = 0.175; the next adds 0.825 x 0.175 and reaches
    // 0.319375. The 0.5 s wait uses up two whole frames, so the third is the first that shows
    // anything.
    const float step = 0.25f * 0.7f;
    const Frame frames[] = {
        {{0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}},
        {{step, 0.0f, 0.0f}},
        {{step + (1.0f - step) * step, step, 0.0f}},
    };
    for (size_t f = 0; f < std::size(frames); ++f)
    {
        Step(0.25f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(text.GetGlyph(i)->GetAlpha(), frames[f].alphas[i], 1e-5f) << "frame " << f << " glyph " << i;
    }

    // The plain SetText types in from the start, a hundredth of a second apart.
    text.SetText("ab");
    EXPECT_FLOAT_EQ(text.GetGlyph(0)->GetStartDelay(), 0.0f);
    EXPECT_FLOAT_EQ(text.GetGlyph(1)->GetStartDelay(), MENUTYPEWRITER_DELAY_STEP);
}

TEST_F(MenuTextTest, TypewriterSetTwiceFadesTheFirstTextWhileTheSecondTypesIn)
{
    MenuTypewriterText text("", font.get());
    scene.AddChild(&text);
    text.SetText("ab", 0.0f, 0.0f);
    // Each step closes 0.5 x 0.3 = 0.15 of the gap; 0.85 to the power of 40 is about 0.0015, well
    // inside the snap of 0.005, so the alpha is exactly 1 before the next text comes.
    for (int i = 0; i < 40; ++i)
        Step(0.5f);
    ASSERT_FLOAT_EQ(text.GetGlyph(0)->GetAlpha(), 1.0f);
    // This pointer stays good across the next SetText, which moves the glyph to the fading list
    // instead of freeing it. The third SetText drops the glyph, and the pointer is not read after
    // that.
    MenuGlyph* first = text.GetGlyph(0);

    text.SetText("W", 0.1f, 0.0f);
    ASSERT_EQ(text.GetFadingCount(), 2);
    EXPECT_EQ(text.GetFadingGlyph(0), first);
    EXPECT_FLOAT_EQ(first->GetTargetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(first->GetRate(), MENUTYPEWRITER_FADE_OUT_RATE);
    ASSERT_EQ(text.GetGlyphCount(), 1);
    MenuGlyph* second = text.GetGlyph(0);

    // In the typed column the first frame only uses up the delay; then come 1 x 0.1 x 0.3 = 0.03
    // and 0.03 + 0.97 x 0.03 = 0.0591.
    struct Frame
    {
        float old, typed;
    };
    // dt 0.1: the old text loses 0.15 of what is left each frame; the new one waits 0.1 s first.
    const Frame frames[] = {{0.85f, 0.0f}, {0.7225f, 0.03f}, {0.614125f, 0.0591f}};
    for (const Frame& f : frames)
    {
        Step(0.1f);
        EXPECT_NEAR(first->GetAlpha(), f.old, 1e-5f);
        EXPECT_NEAR(text.GetFadingGlyph(1)->GetAlpha(), f.old, 1e-5f);
        EXPECT_NEAR(second->GetAlpha(), f.typed, 1e-5f);
    }

    // A third text: the first one goes, the second fades, the third types in.
    text.SetText("abc", 0.0f, 0.0f);
    EXPECT_EQ(text.GetFadingCount(), 1);
    EXPECT_EQ(text.GetFadingGlyph(0), second);
    EXPECT_EQ(text.GetGlyphCount(), 3);
    // One fading glyph and three typing ones: four children mean that the two oldest are out of
    // the tree.
    int children = 0;
    for (MenuNode* n = text.GetFirstChild(); n; n = n->GetNextSibling())
        ++children;
    EXPECT_EQ(children, 4);
}

TEST_F(MenuTextTest, TypewriterOnTheSoftwareRendererDropsTheOldTextAtOnce)
{
    profile.m_CurrentAPI = int32_t(RENDER_API_SOFTWARE);
    MenuTypewriterText text("ab", font.get());
    text.SetText("cd", 0.0f, 0.0f);
    EXPECT_EQ(text.GetFadingCount(), 0);
    EXPECT_EQ(text.GetGlyphCount(), 2);
    int children = 0;
    for (MenuNode* n = text.GetFirstChild(); n; n = n->GetNextSibling())
        ++children;
    EXPECT_EQ(children, 2);
}

TEST_F(MenuTextTest, TypewriterAutoCentresOnItsOrigin)
{
    MenuTypewriterText text("", font.get());
    EXPECT_FALSE(text.GetAutoCentre());
    // Centring is off by default and is turned on before SetText lays the glyphs out. Half of 34
    // is 17, and the second glyph follows at -17 + 12 = -5.
    text.SetAutoCentre(true);
    text.SetText("aW", 0.0f, 0.0f);  // 12 + 22 = 34 wide
    EXPECT_FLOAT_EQ(text.GetWidth(), 34.0f);
    EXPECT_FLOAT_EQ(text.GetGlyph(0)->GetX(), -17.0f);
    EXPECT_FLOAT_EQ(text.GetGlyph(1)->GetX(), -5.0f);
}
}  // namespace
