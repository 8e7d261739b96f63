// The pressable widgets on a recording renderer: which texture each button draws in each state, the
// text button's cells and its growth to fit the caption, the checkbox's press toggle, the arrow
// sheet's looks, the hit test of disabled buttons, and the value slider's track, clamps, steps,
// captions and held-arrow repeat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// The naming renderer, taught to keep the texture and the texture coordinates of every quad a widget
// hands it.
class ButtonRender : public NamingRender
{
public:
    // One record for each quad drawn, in drawing order, so a text button of four cells leaves four
    // records. The arrays keep the corners in the order the widget passed them, which is what lets
    // the tests tell a mirrored cell from a plain one.
    struct Draw
    {
        // The name the texture was loaded under, so a test can compare names instead of handles.
        std::string texture;
        float x[4];
        MenuUV uv[4];
    };

    ButtonRender() { Initialize(640, 480, 32); }

    std::vector<Draw> draws;

    bool IsSoftware() override { return false; }
    // Expects one quad of four vertices per call. The texture is not part of the vertex data; it
    // comes from the pair requested before the draw. A failed ASSERT returns at once, so a
    // malformed call leaves no record and also shows up as a missing entry in draws.
    void DrawPolygons(const void* data, int32_t count) override
    {
        ASSERT_EQ(count, 1);
        const std::vector<DrawnVertex> vertices = ReadMenuPolygon(data, GetVertexFormat());
        ASSERT_EQ(vertices.size(), 4u);
        Draw d{NameOf(m_RequestedPair.texture), {}, {}};
        for (size_t i = 0; i < 4; ++i)
        {
            d.x[i] = vertices[i].x;
            d.uv[i] = MenuUV{vertices[i].u, vertices[i].v};
        }
        draws.push_back(d);
    }
    std::vector<std::string> Textures() const
    {
        std::vector<std::string> out;
        for (const Draw& d : draws)
            out.push_back(d.texture);
        return out;
    }
};

// Collects the events a widget fires, in order, so a test can check both which events came and
// that nothing else did.
struct Fired
{
    std::vector<int32_t> events;
};

// The callback handed to SetCallback together with a Fired. The owner must really point to a
// Fired, because the cast checks nothing; the user value and the sending control are ignored.
void Record(void* owner, intptr_t, MenuControl*, int32_t event)
{
    static_cast<Fired*>(owner)->events.push_back(event);
}

// Swaps the renderer and the menu's static state for each test. The widgets are locals of the test
// bodies, so they are destroyed before these members and can still give their textures back to the
// recording renderer.
class MenuButtonsTest : public ::testing::Test
{
protected:
    // Declared before the guards so that it is destroyed after them: g_pRender is put back before
    // the renderer it points to goes away.
    ButtonRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    // At scale 1 a menu unit is one pixel, which the expected numbers in most tests rely on. The
    // guards also let a test write other scales directly without putting them back itself.
    ScopedGlobal<float> keepScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> keepScaleY{kzGame::s_fScreenScaleY, 1.0f};
    // Focus and repeat timer are static, shared by the controls of the whole program. Each test
    // starts with no focus and a fresh interval, so a held arrow in one test cannot change the
    // step times of another.
    ScopedGlobal<MenuControl*> keepFocus{MenuControl::s_pFocused, nullptr};
    ScopedGlobal<float> keepRepeat{MenuValueSlider::s_fRepeatTimer, MENUSLIDER_REPEAT};

    // Draws one node in exactly the given pointer state and returns the texture of its first quad.
    // Hover and pressed are cleared first so that nothing carries over from the previous case.
    // Widgets that draw several quads are read from render.draws afterwards.
    std::string DrawOnce(MenuNode& node, uint32_t flags)
    {
        node.ClearFlags(MENUNODE_HOVER | MENUNODE_PRESSED);
        node.SetFlags(flags);
        render.draws.clear();
        node.Draw();
        return render.draws.empty() ? "(none)" : render.draws[0].texture;
    }
};

// --- image buttons and switches --------------------------------------------------------------------

TEST_F(MenuButtonsTest, EachButtonDrawsTheTextureOfItsState)
{
    constexpr uint32_t H = MENUNODE_HOVER, P = MENUNODE_PRESSED;
    struct Case
    {
        uint32_t flags;
        bool enabled;
        bool on;  // the checkbox's state
        const char* image;
        const char* checkbox;
    };
    // For the image button, disabled beats pressed and pressed beats hovered. The checkbox follows
    // other rules: being on beats hovering, the pressed flag changes nothing, and a disabled box
    // still shows its hover texture.
    const Case cases[] = {
        {0, true, false, "SkullSlider", "Checkbox_off"},
        {H, true, false, "Red", "Checkbox_over"},
        {P, true, false, "SkullGreen", "Checkbox_off"},
        {P | H, true, false, "SkullGreen", "Checkbox_over"},
        {H, false, false, "SkullSlider", "Checkbox_over"},
        {P, false, false, "SkullSlider", "Checkbox_off"},
        {0, true, true, "SkullSlider", "Checkbox_on"},
        {H, false, true, "SkullSlider", "Checkbox_on"},
    };
    MenuImageButton image(0.0f, 0.0f, 64.0f, 32.0f, nullptr);
    MenuCheckbox checkbox(0.0f, 0.0f, 32.0f, 32.0f, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " enabled " << c.enabled << " on " << c.on);
        // The cast gives both list entries one type, without which the braced list could not be
        // deduced. Both widgets go through the base class, so the checkbox is enabled and disabled
        // by the same calls as the plain button.
        for (MenuImageButton* b : {&image, static_cast<MenuImageButton*>(&checkbox)})
            c.enabled ? b->Enable() : b->Disable();
        checkbox.SetState(c.on);
        EXPECT_EQ(DrawOnce(image, c.flags), c.image);
        EXPECT_EQ(DrawOnce(checkbox, c.flags), c.checkbox);
        // Hovering is the manager's to set again each frame.
        EXPECT_EQ(image.TestFlags(MENUNODE_HOVER), 0u);
        // The draw itself uses the hover flag up: DrawOnce set it for some cases, and it is gone
        // after a single Draw.
        EXPECT_EQ(checkbox.TestFlags(MENUNODE_HOVER), 0u);
    }
}

TEST_F(MenuButtonsTest, TexturesSetLaterReplaceTheDefaultsAndAreGivenBack)
{
    {
        // The inner block ends the button's life before the last count, which has to be zero.
        // Construction has already loaded default textures; SetTextures must release those, or the
        // count below would be more than 4.
        MenuImageButton b(0.0f, 0.0f, 32.0f, 32.0f, nullptr);
        b.SetTextures("lamp_off", "lamp_on", "lamp_over");
        EXPECT_EQ(render.LiveTextures(), 4);  // the three and the overlay's
        b.SetOverTexture(nullptr);
        // A null over texture drops that slot and its reference, so the live count falls from 4 to
        // 3, while the other two slots keep drawing as before.
        EXPECT_EQ(DrawOnce(b, MENUNODE_PRESSED), "lamp_on");
        EXPECT_EQ(render.NameOf(b.GetTexture(MENUBUTTON_TEXTURE_OFF)), "lamp_off");
        EXPECT_EQ(b.GetTexture(MENUBUTTON_TEXTURE_OVER), nullptr);
        EXPECT_EQ(render.LiveTextures(), 3);
    }
    EXPECT_EQ(render.LiveTextures(), 0);
}

TEST_F(MenuButtonsTest, EveryWidgetGivesBackEachTextureItLoaded)
{
    // Each entry builds one widget and destroys it on return. They are wrapped in std::function
    // because every lambda has a type of its own.
    const std::vector<std::function<void()>> makers = {
        [] { MenuImageButton b(0.0f, 0.0f, 32.0f, 32.0f, nullptr); },
        [] { MenuCheckbox b(0.0f, 0.0f, 32.0f, 32.0f, nullptr); },
        [] { MenuButton b(0.0f, 0.0f, 96.0f, 32.0f, "ok", nullptr, nullptr, 0); },
        [] { MenuColourArrows b(0.0f, 0.0f, 32.0f, 32.0f, nullptr); },
        [] { MenuValueSlider s(true); },
    };
    for (size_t i = 0; i < makers.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The total loaded so far, taken so the check below can prove that this widget loaded
        // something. Without it, a widget that loads no textures would pass the zero live count
        // trivially.
        const size_t before = render.LoadedTextures();
        makers[i]();
        EXPECT_GT(render.LoadedTextures(), before);
        EXPECT_EQ(render.LiveTextures(), 0);
    }
}

TEST_F(MenuButtonsTest, ADisabledButtonIsNeverHitAndShowsItsOverlay)
{
    auto font = MakeMenuTestFont();
    MenuScene scene;
    MenuImageButton image(0.0f, 0.0f, 64.0f, 32.0f, nullptr);
    MenuButton text(200.0f, 0.0f, 96.0f, 32.0f, "press", font.get(), nullptr, 0);
    scene.AddChild(&image);
    scene.AddChild(&text);
    struct Probe
    {
        MenuControl* button;
        MenuNode* overlay;
        float x, y;
    };
    // Each point lies inside its button. The second is 50 units into a button 96 wide, close to
    // the middle where the caption is centred, so a caption that could be hit would show up here.
    const Probe probes[] = {{&image, image.GetOverlay(), 10.0f, 10.0f}, {&text, text.GetOverlay(), 250.0f, 20.0f}};
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(p.button->GetControlType());
        EXPECT_TRUE(p.button->TestFlags(MENUNODE_TARGET));
        EXPECT_TRUE(p.button->TestFlags(MENUNODE_HOVER_SOUND));
        EXPECT_TRUE(p.overlay->TestFlags(MENUNODE_HIDDEN));
        // Enabling comes again after disabling to prove that Disable is fully undone: target,
        // update flag and hidden overlay all have to come back.
        for (bool enabled : {true, false, true})
        {
            enabled ? p.button->Enable() : p.button->Disable();
            EXPECT_EQ(p.button->IsEnabled(), enabled);
            EXPECT_EQ(p.button->TestFlags(MENUNODE_UPDATE) != 0, enabled);
            // The overlay is the inverse of the button: hidden while enabled, visible while
            // disabled.
            EXPECT_EQ(p.overlay->TestFlags(MENUNODE_HIDDEN) != 0, enabled);
            // The hit node is static and keeps its last value, so it is cleared before each probe.
            // Otherwise the disabled pass would still see the button found by the enabled pass
            // before it.
            MenuScene::ResetHit();
            scene.SetPointer(p.x, p.y);
            scene.UpdateTree(scene.GetFirstChildLink(), 0.01f);
            // Nothing of the button (caption, overlay) takes the press in its place.
            EXPECT_EQ(MenuScene::s_pHitNode, enabled ? p.button : nullptr);
        }
    }
    // The last probe left the static hit node pointing at the text button, a local that is about
    // to be destroyed.
    MenuScene::ResetHit();
}

TEST_F(MenuButtonsTest, ACheckboxTogglesOnThePressAndItsMirrorFollows)
{
    // Starts at a value that is neither 0 nor 1, so the checks below see real writes. The box also
    // starts off although this byte is not zero: its state is not read from the mirror.
    uint8_t mirror = 7;
    MenuCheckbox box(0.0f, 0.0f, 32.0f, 32.0f, &mirror);
    Fired fired;
    box.SetCallback(Record, &fired, 0);
    EXPECT_FALSE(box.IsOn());
    EXPECT_EQ(box.TestFlags(MENUNODE_HOVER_SOUND), 0u);
    EXPECT_EQ(box.GetControlType(), MENU_CONTROL_CHECKBOX);

    // The press alone toggles the box, writes the mirror and fires PRESSED. The release, sent
    // further down, only adds a CLICK and must not toggle a second time.
    box.OnPointerDown(0.0f, 0.0f);
    EXPECT_TRUE(box.IsOn());
    EXPECT_EQ(mirror, 1);
    EXPECT_EQ(fired.events, std::vector<int32_t>{MENU_EVENT_PRESSED});
    // Released over another node: the manager sends no release, and the toggle stays.
    EXPECT_TRUE(box.IsOn());
    box.OnPointerDown(0.0f, 0.0f);
    box.OnPointerUp(0.0f, 0.0f);
    EXPECT_FALSE(box.IsOn());
    EXPECT_EQ(mirror, 0);
    EXPECT_EQ(fired.events, (std::vector<int32_t>{MENU_EVENT_PRESSED, MENU_EVENT_PRESSED, MENU_EVENT_CLICK}));

    // Setting the state neither fires nor writes the mirror.
    box.SetOn();
    EXPECT_TRUE(box.IsOn());
    box.SetState(false);
    EXPECT_FALSE(box.IsOn());
    EXPECT_EQ(fired.events.size(), 3u);
    EXPECT_EQ(mirror, 0);

    // The mirror is optional: with a null pointer the press toggles the box and writes nothing.
    MenuCheckbox unmirrored(0.0f, 0.0f, 32.0f, 32.0f, nullptr);
    unmirrored.OnPointerDown(0.0f, 0.0f);
    EXPECT_TRUE(unmirrored.IsOn());
}

// --- text buttons ----------------------------------------------------------------------------------

TEST_F(MenuButtonsTest, AButtonNarrowerThanItsCaptionGrowsToHoldIt)
{
    auto font = MakeMenuTestFont();
    struct Case
    {
        float scale;
        float width;
        const char* text;
        float grownWidth;  // menu units
        float captionX;    // pixels
    };
    // The width is first cut to whole cells of 32. If the caption, in menu units, is at least that
    // wide, the button becomes caption / 32 (whole cells) + 2 cells: 100 gives 3 + 2 = 5 cells, or
    // 160. The caption is then centred in pixels: (160 - 100) / 2 = 30, and at scale 2 (320 - 200)
    // / 2 = 60.
    const Case cases[] = {
        {1.0f, 64.0f, "abcdefghij", 160.0f, 30.0f},        // 100 wide: 100 / 32 + 2 cells
        {1.0f, 100.0f, "abcdefghij", 160.0f, 30.0f},       // 100 rounds down to 96
        {1.0f, 160.0f, "abcdefghijklmnop", 224.0f, 32.0f}, // exactly as wide grows too
        {1.0f, 128.0f, "abcdefghij", 128.0f, 14.0f},
        {1.0f, 100.0f, "abcdefghi", 96.0f, 3.0f},
        {2.0f, 64.0f, "abcdefghij", 160.0f, 60.0f},        // 200 pixels are 100 units
        {2.0f, 128.0f, "abcdefghij", 128.0f, 28.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.width << " " << c.text);
        // The scale has to be set before the button is built, because the constructor measures the
        // caption and fixes the width. The fixture puts both values back after the test.
        kzGame::s_fScreenScaleX = kzGame::s_fScreenScaleY = c.scale;
        MenuButton button(0.0f, 0.0f, c.width, 32.0f, c.text, font.get(), nullptr, 0);
        EXPECT_FLOAT_EQ(button.GetWidth(), c.grownWidth);
        ASSERT_NE(button.GetCaption(), nullptr);
        EXPECT_EQ(button.GetCaption()->GetParent(), &button);
        EXPECT_FLOAT_EQ(button.GetCaption()->GetX(), c.captionX);
        EXPECT_FLOAT_EQ(button.GetCaption()->GetY(), 3.5f * c.scale);
        // Bounds are in pixels, so the grown width and the 32 unit height are multiplied by the
        // scale. The top lies 7 units from the button's own y, also scaled.
        MenuBounds b;
        button.GetBounds(&b);
        EXPECT_EQ(b.x, 0);
        EXPECT_EQ(b.y, int32_t(7.0f * c.scale));
        EXPECT_EQ(b.w, int32_t(c.grownWidth * c.scale));
        EXPECT_EQ(b.h, int32_t(32.0f * c.scale));
        // The overlay has to grow with the button; otherwise a disabled wide button would be
        // covered only in part.
        button.GetOverlay()->GetBounds(&b);
        EXPECT_EQ(b.w, int32_t(c.grownWidth * c.scale));
    }
}

TEST_F(MenuButtonsTest, SettingTheTextAgainKeepsOneCaption)
{
    auto font = MakeMenuTestFont();
    MenuButton button(0.0f, 0.0f, 96.0f, 32.0f, nullptr, font.get(), nullptr, 0);
    EXPECT_EQ(button.GetCaption(), nullptr);
    button.SetText("ab");
    // Keeps the node made by the first SetText, to prove the second call reuses it instead of
    // adding another child. The new text is centred afresh: four letters are 40 wide, so x becomes
    // (96 - 40) / 2 = 28.
    MenuText* caption = button.GetCaption();
    ASSERT_NE(caption, nullptr);
    button.SetText("abcd");
    EXPECT_EQ(button.GetCaption(), caption);
    EXPECT_STREQ(caption->GetText(), "abcd");
    EXPECT_FLOAT_EQ(caption->GetX(), 28.0f);
    // Without a font the caption is empty and the button keeps its width.
    MenuButton fontless(0.0f, 0.0f, 96.0f, 32.0f, "abcd", nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(fontless.GetWidth(), 96.0f);
    fontless.Draw();
}

TEST_F(MenuButtonsTest, AButtonDrawsItsCellsFromTheStatesPieces)
{
    constexpr uint32_t H = MENUNODE_HOVER, P = MENUNODE_PRESSED;
    struct Case
    {
        float width;
        uint8_t style;
        uint32_t flags;
        bool enabled;
        std::vector<std::string> cells;  // piece_state, "~" when mirrored
    };
    // Style bit 4 puts a joiner in place of the left end, bit 2 a mirrored joiner in place of the
    // right end, and 6 does both. With a single cell only the left piece is drawn, so style 2 has
    // no effect at width 32. Pressed beats hovered, and a disabled button draws its off pieces
    // whatever the flags.
    const Case cases[] = {
        {128.0f, 0, 0, true, {"~end_off", "middle_off", "middle_off", "end_off"}},
        {128.0f, 4, H, true, {"joiner_over", "middle_over", "middle_over", "end_over"}},
        {96.0f, 2, P, true, {"~end_on", "middle_on", "~joiner_on"}},
        {64.0f, 6, P | H, true, {"joiner_on", "~joiner_on"}},
        {32.0f, 2, 0, true, {"~end_off"}},
        {32.0f, 4, 0, true, {"joiner_off"}},
        {64.0f, 0, P | H, false, {"~end_off", "end_off"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " style " << int(c.style) << " flags " << c.flags);
        MenuButton button(0.0f, 0.0f, c.width, 32.0f, nullptr, nullptr, nullptr, c.style);
        c.enabled ? button.Enable() : button.Disable();
        DrawOnce(button, c.flags);
        ASSERT_EQ(render.draws.size(), c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i)
        {
            const ButtonRender::Draw& d = render.draws[i];
            // A mirrored cell starts its texture at the right.
            const std::string drawn = (d.uv[0].u > 0.5f ? "~" : "") + d.texture;
            const bool mirrored = c.cells[i][0] == '~';
            // Rebuilds the full texture name from the short form in the table: "~end_on" stands
            // for generic_button_end_on drawn mirrored.
            EXPECT_EQ(drawn, (mirrored ? "~" : "") + ("generic_button_" + c.cells[i].substr(mirrored ? 1 : 0)));
            // Corner 0 stays at the cell's left edge, mirrored or not, because mirroring swaps
            // texture coordinates and leaves the corners in place.
            EXPECT_FLOAT_EQ(d.x[0], 32.0f * float(i));
        }
        EXPECT_EQ(button.TestFlags(MENUNODE_HOVER), 0u);
    }
}

TEST_F(MenuButtonsTest, TheCaptionLightsUpWhenTheButtonIsHoveredOrPressed)
{
    auto font = MakeMenuTestFont();
    struct Case
    {
        uint32_t flags;
        bool enabled;
        int32_t state;
        uint32_t rgb;
    };
    const Case cases[] = {
        {0, true, MENUBUTTON_STATE_OFF, 0x000011},
        {MENUNODE_HOVER, true, MENUBUTTON_STATE_OVER, 0xffffff},
        {MENUNODE_PRESSED, true, MENUBUTTON_STATE_ON, 0xffffff},
        {MENUNODE_PRESSED | MENUNODE_HOVER, false, MENUBUTTON_STATE_OFF, 0x000011},
    };
    MenuButton button(0.0f, 0.0f, 96.0f, 32.0f, "go", font.get(), nullptr, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        c.enabled ? button.Enable() : button.Disable();
        // The state is settled while drawing, so both the drawn state and the caption's colour are
        // read only after this call.
        DrawOnce(button, c.flags);
        EXPECT_EQ(button.GetDrawnState(), c.state);
        // Stops the test here if the caption has no glyphs, since the next line reads the first
        // one.
        ASSERT_GT(button.GetCaption()->GetGlyphCount(), 0);
        // Only the low 24 bits are compared; the top byte is not part of this check.
        EXPECT_EQ(button.GetCaption()->GetGlyph(0)->GetColour() & 0xffffffu, c.rgb);
    }
}

// --- colour arrows ---------------------------------------------------------------------------------

TEST_F(MenuButtonsTest, TheColourArrowsCutTheirLookFromTheSheet)
{
    struct Case
    {
        uint32_t flags;
        float texels[4][2];  // corners 1 to 4 on the 32 x 8 sheet
    };
    // Pressed beats hovered here as well. The table holds texels, divided by the sheet's 32 and 8
    // in the check: texel (7, 4) becomes u = 0.21875 and v = 0.5.
    const Case cases[] = {
        {MENUNODE_PRESSED, {{7, 0}, {0, 0}, {0, 4}, {7, 4}}},
        {MENUNODE_PRESSED | MENUNODE_HOVER, {{7, 0}, {0, 0}, {0, 4}, {7, 4}}},
        {0, {{15, 0}, {9, 0}, {9, 4}, {15, 4}}},
        {MENUNODE_HOVER, {{23.5f, 0}, {17, 0}, {17, 4}, {23.5f, 4}}},
    };
    MenuColourArrows arrows(0.0f, 0.0f, 32.0f, 32.0f, nullptr);
    for (bool mirrored : {false, true})
    {
        arrows.SetMirrored(mirrored);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "mirrored " << mirrored << " flags " << c.flags);
            EXPECT_EQ(DrawOnce(arrows, c.flags), "colour_arrows");
            // Mirrored, the look is turned upside down: corner 1 takes corner 2's texel, 3 takes 4's.
            const int from[4] = {mirrored ? 1 : 0, mirrored ? 0 : 1, mirrored ? 3 : 2, mirrored ? 2 : 3};
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_FLOAT_EQ(render.draws[0].uv[i].u, c.texels[from[i]][0] / 32.0f) << i;
                EXPECT_FLOAT_EQ(render.draws[0].uv[i].v, c.texels[from[i]][1] / 8.0f) << i;
            }
        }
    }
    // Changed after the arrows were built, so the bounds must follow the current scale. Their
    // corner lies 12 units before the position on both axes: -12 x 2 = -24 and -12 x 1.5 = -18.
    kzGame::s_fScreenScaleX = 2.0f;
    kzGame::s_fScreenScaleY = 1.5f;
    MenuBounds b;
    arrows.GetBounds(&b);
    EXPECT_EQ(b.x, -24);
    EXPECT_EQ(b.y, -18);
    EXPECT_EQ(b.w, 64);
    EXPECT_EQ(b.h, 48);
    EXPECT_EQ(arrows.GetControlType(), MENU_CONTROL_IMAGE_BUTTON);
}

// --- value sliders ---------------------------------------------------------------------------------

struct Track
{
    Vec3 start, end;
    float min, max;
};

// Gives a slider its range and then its two ends. The tests count on the knob standing at the
// start, with the value at min, once all four are set.
void SetTrack(MenuValueSlider& s, const Track& t)
{
    s.SetMin(t.min);
    s.SetMax(t.max);
    s.SetStart(t.start);
    s.SetEnd(t.end);
}

float KnobX(const MenuValueSlider& s)
{
    return s.GetKnob()->GetX();
}

TEST_F(MenuButtonsTest, TheTrackSpreadsTheRangeOverItsLengthLessTheKnob)
{
    struct Case
    {
        Track track;
        float valuePerPixel;
        uint32_t dragFlag;
    };
    // Value per pixel is (max - min) / (length - 16), the 16 being the room the knob takes. A
    // track of 116 leaves 100 pixels, so 0..100 gives 1; from 32 to 132 it leaves 84, so 0..42
    // gives 0.5. A reversed range gives a negative figure. The drag flag follows the axis the
    // track runs along.
    const Case cases[] = {
        {{{0, 0, 0}, {116, 0, 0}, 0, 100}, 1.0f, MENUNODE_DRAG_X},
        {{{32, 0, 0}, {132, 0, 0}, 0, 42}, 0.5f, MENUNODE_DRAG_X},
        {{{0, 0, 0}, {0, 66, 0}, 0, 10}, 0.2f, MENUNODE_DRAG_Y},
        {{{0, 0, 0}, {116, 0, 0}, 100, 0}, -1.0f, MENUNODE_DRAG_X},
        // No travel for the knob: no value per pixel rather than a division by nothing.
        {{{10, 0, 0}, {26, 0, 0}, 0, 100}, 0.0f, MENUNODE_DRAG_X},
        {{{10, 0, 0}, {20, 0, 0}, 0, 100}, 0.0f, MENUNODE_DRAG_X},
        {{{0, 0, 0}, {116, 0, 0}, 5, 5}, 0.0f, MENUNODE_DRAG_X},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.track.end.x << "," << c.track.end.y << " " << c.track.min << ".."
                                        << c.track.max);
        MenuValueSlider s(false);
        SetTrack(s, c.track);
        EXPECT_FLOAT_EQ(s.GetValuePerPixel(), c.valuePerPixel);
        EXPECT_EQ(s.GetKnob()->TestFlags(MENUNODE_DRAG_X | MENUNODE_DRAG_Y), c.dragFlag);
        // Set up, the knob rests at the start and the value is the minimum.
        EXPECT_FLOAT_EQ(s.GetValue(), c.track.min);
        Vec3 knob;
        s.GetKnob()->GetPosition(&knob);
        const bool horizontal = c.dragFlag == MENUNODE_DRAG_X;
        EXPECT_FLOAT_EQ(knob.x, c.track.start.x);
        // On a horizontal track the knob sits 8 off the line; on a vertical one there is no such
        // offset in y.
        EXPECT_FLOAT_EQ(knob.y, c.track.start.y + (horizontal ? 8.0f : 0.0f));
        // The second arrow stands at the end.
        EXPECT_FLOAT_EQ(s.GetArrow(1)->GetX(), c.track.end.x);
        EXPECT_FLOAT_EQ(s.GetArrow(1)->GetY(), c.track.end.y);
        if (c.valuePerPixel == 0.0f)
        {
            // With no value per pixel, setting, stepping and drawing must leave the knob at the
            // start. The finite check catches a position that came from dividing by zero.
            s.SetValue(c.track.max);
            s.Step(+1);
            s.Draw();
            EXPECT_FLOAT_EQ(KnobX(s), c.track.start.x);
            EXPECT_FLOAT_EQ(s.GetValue(), c.track.min);
            EXPECT_TRUE(std::isfinite(s.GetKnob()->GetY()));
        }
    }
}

TEST_F(MenuButtonsTest, SetValueMovesTheKnobOnlyForValuesInRange)
{
    MenuValueSlider s(true);
    SetTrack(s, {{0, 0, 0}, {116, 0, 0}, 0, 50});
    // 50 values over 100 pixels make 0.5 per pixel, so 25 puts the knob at 50.
    s.SetValue(25.0f);
    EXPECT_FLOAT_EQ(KnobX(s), 50.0f);
    EXPECT_FLOAT_EQ(s.GetValue(), 25.0f);
    // Values outside the range are ignored, not clamped: the knob stays at 50 instead of going to
    // an end. NaN has to be turned away too, although it compares false with both bounds.
    for (float v : {50.5f, -0.5f, 1e9f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(v);
        s.SetValue(v);
        EXPECT_FLOAT_EQ(KnobX(s), 50.0f);
    }
    // The bounds themselves are accepted, so the maximum takes the knob to the last pixel of its
    // travel, 116 - 16 = 100.
    s.SetValue(50.0f);
    EXPECT_FLOAT_EQ(KnobX(s), 100.0f);
    // A reversed range takes the values between its bounds.
    SetTrack(s, {{0, 0, 0}, {116, 0, 0}, 50, 0});
    // The range is now -0.5 per pixel, so 10 lands at (10 - 50) / -0.5 = 80.
    s.SetValue(10.0f);
    EXPECT_FLOAT_EQ(KnobX(s), 80.0f);
    EXPECT_FLOAT_EQ(s.GetValue(), 10.0f);
}

TEST_F(MenuButtonsTest, StepsStayBetweenTheBoundsEitherWayRound)
{
    struct Case
    {
        float min, max;
        int32_t direction;
        int steps;
        float value;
    };
    // A step changes the value by 1, and +1 means a higher value even when the range runs
    // downwards. From 10 in the range 10..0, three steps up stay at 10 and three down give 7.
    // Steps past a bound stop on it.
    const Case cases[] = {
        {0, 10, +1, 3, 3},  {0, 10, +1, 30, 10}, {0, 10, -1, 2, 0},
        {10, 0, +1, 3, 10}, {10, 0, -1, 3, 7},   {10, 0, -1, 30, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " " << c.direction << " x" << c.steps);
        MenuValueSlider s(false);
        SetTrack(s, {{0, 0, 0}, {116, 0, 0}, c.min, c.max});
        for (int i = 0; i < c.steps; ++i)
            s.Step(c.direction);
        EXPECT_NEAR(s.GetValue(), c.value, 1e-4f);
        EXPECT_EQ(s.GetValueInt(), int32_t(c.value));
        EXPECT_GE(KnobX(s), 0.0f);
        EXPECT_LE(KnobX(s), 100.0f);
    }
}

TEST_F(MenuButtonsTest, ADraggedKnobStopsSixteenPixelsShortOfTheEnd)
{
    // Both targets start at -1, a value none of the drags gives, so a match proves that the slider
    // wrote them.
    float boundFloat = -1.0f;
    int32_t boundInt = -1;
    Fired fired;
    MenuValueSlider s(false);
    // The knob can travel from 20 to 136 - 16 = 120 at 1 per pixel, so a knob at 70 means a value
    // of 50.
    SetTrack(s, {{20, 10, 0}, {136, 10, 0}, 0, 100});
    s.BindFloat(&boundFloat);
    s.BindInt(&boundInt);
    s.SetCallback(Record, &fired, 0);
    struct Drag
    {
        float x, y;
        float knobX;
        float value;
    };
    const Drag drags[] = {
        {500.0f, 3.0f, 120.0f, 100.0f},  // past the end: 16 pixels short of it, at the maximum
        {-50.0f, 40.0f, 20.0f, 0.0f},    // before the start
        {70.0f, 10.0f, 70.0f, 50.0f},
    };
    for (const Drag& d : drags)
    {
        SCOPED_TRACE(d.x);
        fired.events.clear();
        // Stands in for the scene dragging the knob freely. The slider notices only in Draw, which
        // pulls the knob back to its track, works out the value, writes both bound variables and
        // fires one event.
        s.GetKnob()->SetPosition(d.x, d.y, 0.0f);
        s.Draw();
        EXPECT_FLOAT_EQ(KnobX(s), d.knobX);
        EXPECT_FLOAT_EQ(s.GetKnob()->GetY(), 18.0f);  // back on the track, 8 up
        EXPECT_FLOAT_EQ(s.GetValue(), d.value);
        EXPECT_FLOAT_EQ(boundFloat, d.value);
        EXPECT_EQ(boundInt, int32_t(d.value));
        EXPECT_EQ(fired.events, std::vector<int32_t>{MENU_EVENT_VALUE_CHANGED});
        // A knob that did not move tells nobody.
        s.Draw();
        EXPECT_EQ(fired.events.size(), 1u);
    }
}

// A screen's own caption format; it writes into the slider's buffer and keeps to the size it is
// given.
void PlusCaption(MenuValueSlider* slider, char* buffer, size_t size)
{
    std::snprintf(buffer, size, "+%d", slider->GetValueInt());
}

TEST_F(MenuButtonsTest, TheCaptionShowsTheValueInItsMode)
{
    struct Case
    {
        bool floatMode;
        Track track;
        float value;
        MenuSliderFormat format;
        const char* caption;
    };
    // Without a callback the integer mode pads to four characters and the float mode prints two
    // decimals. 12345 lies outside 0..100, so SetValue ignores it and the caption shows the
    // starting value 0.
    const Case cases[] = {
        {false, {{0, 0, 0}, {116, 0, 0}, 0, 100}, 7.0f, nullptr, "   7"},
        {false, {{0, 0, 0}, {116, 0, 0}, -10, 0}, -3.0f, nullptr, "  -3"},  // rounded, not cut towards 0
        {false, {{0, 0, 0}, {116, 0, 0}, 0, 100}, 12345.0f, nullptr, "   0"},
        {true, {{0, 0, 0}, {116, 0, 0}, 0, 1}, 0.5f, nullptr, "0.50"},
        {true, {{0, 0, 0}, {116, 0, 0}, 0, 100}, 42.0f, nullptr, "42.00"},
        {true, {{0, 0, 0}, {116, 0, 0}, 0, 100}, 42.0f, PlusCaption, "+42"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.caption);
        MenuValueSlider s(c.floatMode);
        // Must come before SetValue, which accepts a value only if it lies in the range already
        // set.
        SetTrack(s, c.track);
        s.SetFormatCallback(c.format);
        s.SetValue(c.value);
        s.Draw();
        EXPECT_STREQ(s.GetCaption()->GetText(), c.caption);
    }
    // Null gives the default back.
    MenuValueSlider s(false);
    SetTrack(s, {{0, 0, 0}, {116, 0, 0}, 0, 100});
    s.SetFormatCallback(PlusCaption);
    s.SetFormatCallback(nullptr);
    s.SetValue(9.0f);
    s.Draw();
    EXPECT_STREQ(s.GetCaption()->GetText(), "   9");
    // The caption stands at the middle of the track: 116 / 2 = 58.
    EXPECT_FLOAT_EQ(s.GetCaption()->GetX(), 58.0f);
    EXPECT_FLOAT_EQ(s.GetCaption()->GetY(), 16.0f);
}

TEST_F(MenuButtonsTest, AHeldArrowStepsEveryRepeatInterval)
{
    MenuValueSlider s(false);
    SetTrack(s, {{32, 0, 0}, {148, 0, 0}, 0, 100});
    s.SetValue(50.0f);
    // The three ways a hold can end. In each of them the slider has to notice by itself and stop
    // stepping.
    enum Let
    {
        CLICK,     // released over the arrow: the click
        AWAY,      // released over another node: no click, the press flag goes
        FOCUS,     // the focus moved on
    };
    struct Case
    {
        int arrow;
        Let let;
        int expected[7];  // the value after each update of 0.05 s
    };
    // The first step shows by the first update and the next ones three updates later each, so
    // values change at updates 0, 3 and 6. Arrow 0 raises the value and arrow 1 lowers it.
    const Case cases[] = {
        {0, CLICK, {51, 51, 51, 52, 52, 52, 53}},
        {1, CLICK, {49, 49, 49, 48, 48, 48, 47}},
        {0, AWAY, {51, 51, 51, 52, 52, 52, 53}},
        {1, FOCUS, {49, 49, 49, 48, 48, 48, 47}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "arrow " << c.arrow << " let " << c.let);
        s.SetValue(50.0f);
        MenuImageButton* arrow = s.GetArrow(c.arrow);
        // As the manager presses a pointer target: pressed flag, focus, then the press.
        arrow->SetFlags(MENUNODE_PRESSED);
        // The hold lasts only while the arrow has both the pressed flag and the focus, so both are
        // set here as well as sending the press.
        MenuControl::s_pFocused = arrow;
        arrow->OnPointerDown(0.0f, 0.0f);
        EXPECT_EQ(s.GetHeldDirection(), c.arrow == 0 ? +1 : -1);
        for (int i = 0; i < 7; ++i)
        {
            s.Update(0.05f);
            EXPECT_EQ(s.GetValueInt(), c.expected[i]) << "update " << i;
        }
        // Dropping the flag alone is the AWAY case. CLICK also sends the release, while FOCUS sets
        // the flag again so that only the lost focus can end the hold.
        arrow->ClearFlags(MENUNODE_PRESSED);
        if (c.let == CLICK)
            arrow->OnPointerUp(0.0f, 0.0f);
        if (c.let == FOCUS)
        {
            arrow->SetFlags(MENUNODE_PRESSED);
            MenuControl::s_pFocused = nullptr;
        }
        // Five more updates are longer than the three between steps, so a hold that had not ended
        // would change the value.
        for (int i = 0; i < 5; ++i)
            s.Update(0.05f);
        EXPECT_EQ(s.GetHeldDirection(), 0);
        EXPECT_EQ(s.GetValueInt(), c.expected[6]);
        arrow->ClearFlags(MENUNODE_PRESSED);
        MenuControl::s_pFocused = nullptr;
    }
}

TEST_F(MenuButtonsTest, OtherSlidersDoNotHurryAHeldArrow)
{
    // The repeat timer is one static shared by both sliders. If the idle one also ran it down in
    // its Update, the held arrow would step about twice as fast.
    MenuValueSlider held(false), idle(false);
    for (MenuValueSlider* s : {&held, &idle})
        SetTrack(*s, {{32, 0, 0}, {148, 0, 0}, 0, 100});
    MenuImageButton* arrow = held.GetArrow(0);
    arrow->SetFlags(MENUNODE_PRESSED);
    MenuControl::s_pFocused = arrow;
    arrow->OnPointerDown(0.0f, 0.0f);
    for (int i = 0; i < 7; ++i)
    {
        held.Update(0.05f);
        idle.Update(0.05f);
    }
    // Seven updates of 0.05 s give three steps, the same as for a slider that is alone, and the
    // idle slider must not take any of them.
    EXPECT_EQ(held.GetValueInt(), 3);
    EXPECT_EQ(idle.GetValueInt(), 0);
    arrow->ClearFlags(MENUNODE_PRESSED);
}
}  // namespace
