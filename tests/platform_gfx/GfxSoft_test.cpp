/*
 * Checks the software drawing layer against an in-memory fake display, and once against the real
 * SDL backend. A backend opens a driver, and the driver makes the surfaces, palettes and clippers.
 * Tests write pixels through Lock on a back surface, send them to the front with Flip or Blit, and
 * then read what the fake says was shown. Cooperative level comes first, then the display mode,
 * then the surfaces, because later calls depend on that state. The ramp palette gives each index
 * its own colour, so a wrong index shows up as a wrong pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gfx/GfxSoft.h"
#include "platform/window/Window.h"

namespace
{
// Any non-null handle is a window to the fake.
WndWindow* const kWindow = reinterpret_cast<WndWindow*>(0x1000);

// A palette whose entry i is (i, 255 - i, i / 2).
std::vector<uint8_t> RampPalette()
{
    // Four bytes for each of the 256 entries; the vector starts zeroed, so the fourth byte of
    // every entry stays 0.
    std::vector<uint8_t> entries(1024);
    for (int i = 0; i < 256; ++i)
    {
        entries[4 * i] = uint8_t(i);
        entries[4 * i + 1] = uint8_t(255 - i);
        entries[4 * i + 2] = uint8_t(i / 2);
    }
    return entries;
}

// The colour entry i should have on screen, packed as 0x00RRGGBB. Entry 10 is (10, 245, 5), which
// gives 0x0AF505.
uint32_t RampColour(int i)
{
    return uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i / 2);
}

// Fills by bytes, so it suits only 8-bit surfaces, where lock.width pixels are lock.width bytes.
// It returns void because the ASSERT macros leave the enclosing function with a plain return.
void Fill8(GfxSoftSurface& surface, uint8_t value)
{
    GfxSoftLock lock;
    ASSERT_EQ(surface.Lock(GFX_LOCK_WRITEONLY, lock), GfxResult::Ok);
    // Rows are filled one at a time because the pitch can be larger than the width;
    // PitchPaddingPalettesAndLifetimes runs this with 12 spare bytes per row.
    for (uint32_t y = 0; y < lock.height; ++y)
        std::memset(static_cast<uint8_t*>(lock.bits) + int64_t(y) * lock.pitch, value, lock.width);
    ASSERT_EQ(surface.Unlock(), GfxResult::Ok);
}

// Each test gets its own fake backend, so scripted failures, logs and live-object counts start
// fresh. A test calls Open, MakeFlipChain or MakeWindowed before it touches the driver or the
// surfaces, which are null until then.
class GfxSoftFakeTest : public ::testing::Test
{
protected:
    void Open()
    {
        GfxResult r;
        // An all-zero guid selects the default driver; the SDL test finds the same zero guid on
        // the one driver listed there.
        m_Driver = m_Backend.OpenDriver(GfxGuid{}, r);
        ASSERT_TRUE(m_Driver) << gfx_ResultName(r);
    }

    // Exclusive mode at the mode given and a primary surface with that many back buffers.
    void MakeFlipChain(uint32_t width, uint32_t height, uint32_t bits, uint32_t backBuffers)
    {
        Open();
        // Exclusive mode has to come first: without it both SetDisplayMode and the creation of a
        // flip chain answer InvalidCall.
        ASSERT_EQ(m_Driver->SetCooperativeLevel(kWindow, GfxCooperation::Exclusive), GfxResult::Ok);
        // A refresh rate of 0 leaves the rate open. A rate the display does not list, such as 75
        // for 640 x 480 x 8, would give NotFound.
        ASSERT_EQ(m_Driver->SetDisplayMode(width, height, bits, 0), GfxResult::Ok);
        // No size or depth is filled in, since a primary surface takes both from the display mode
        // just set.
        GfxSoftSurfaceDesc desc;
        desc.caps = GFXSOFT_SURFACE_PRIMARY | GFXSOFT_SURFACE_FLIP;
        desc.backBufferCount = backBuffers;
        GfxResult r;
        m_Front = m_Driver->CreateSurface(desc, r);
        ASSERT_TRUE(m_Front) << gfx_ResultName(r);
        // This one handle serves for the whole test: after a flip it stands for the next buffer to
        // draw, so it need not be fetched again.
        m_Back = m_Front->GetAttachedBackBuffer(r);
        ASSERT_TRUE(m_Back) << gfx_ResultName(r);
    }

    // Sets up the windowed path: a primary covering the desktop, a separate back surface of the
    // size and depth asked for, and a clipper tying the primary to the window. There is no flip
    // chain here, so pictures reach the screen through Blit.
    void MakeWindowed(uint32_t width, uint32_t height, uint32_t bits)
    {
        Open();
        ASSERT_EQ(m_Driver->SetCooperativeLevel(kWindow, GfxCooperation::Normal), GfxResult::Ok);
        GfxSoftSurfaceDesc primary;
        primary.caps = GFXSOFT_SURFACE_PRIMARY;
        GfxResult r;
        m_Front = m_Driver->CreateSurface(primary, r);
        ASSERT_TRUE(m_Front) << gfx_ResultName(r);
        GfxSoftSurfaceDesc back;
        back.caps = GFXSOFT_SURFACE_OFFSCREEN;
        back.width = width;
        back.height = height;
        back.bits = bits;
        m_Back = m_Driver->CreateSurface(back, r);
        ASSERT_TRUE(m_Back) << gfx_ResultName(r);
        m_Clipper = m_Driver->CreateClipper(r);
        ASSERT_TRUE(m_Clipper);
        // The clipper gets its window before it is attached, so the primary never holds a clipper
        // without one.
        ASSERT_EQ(m_Clipper->SetWindow(kWindow), GfxResult::Ok);
        ASSERT_EQ(m_Front->SetClipper(m_Clipper.get()), GfxResult::Ok);
    }

    // Call this after MakeFlipChain or MakeWindowed, as it needs m_Front. The palette goes on the
    // front even when the indexed pixels sit in the back surface, because only the primary accepts
    // one.
    void AttachRampPalette()
    {
        GfxResult r;
        const std::vector<uint8_t> entries = RampPalette();
        m_Palette = m_Driver->CreatePalette(entries.data(), r);
        ASSERT_TRUE(m_Palette);
        ASSERT_EQ(m_Front->SetPalette(m_Palette.get()), GfxResult::Ok);
    }

    // Members are destroyed in reverse order, so palette, clipper and surfaces go before the
    // driver, and the driver before the backend. Keep the backend first and the driver second when
    // adding members.
    GfxSoftFakeBackend m_Backend;
    std::unique_ptr<GfxSoftDriver> m_Driver;
    std::unique_ptr<GfxSoftSurface> m_Front;
    std::unique_ptr<GfxSoftSurface> m_Back;
    std::unique_ptr<GfxSoftClipper> m_Clipper;
    std::unique_ptr<GfxSoftPalette> m_Palette;
};

TEST(GfxSoftFormat, ConvertsEveryKnownFormatToTrueColour)
{
    const std::vector<uint8_t> palette = RampPalette();
    struct Case
    {
        uint32_t bits;
        std::vector<uint8_t> pixel;
        uint32_t expected;
    };
    // Pixel bytes are listed lowest first, so {0x00, 0xF8} is the 16-bit value 0xF800. In 0x8410
    // red and blue are 16 of 31 and widen to 0x84, while green is 32 of 63 and widens to 0x82. The
    // 32-bit case carries 0xAA in its top byte to prove that byte is dropped.
    const Case cases[] = {
        {8, {200}, RampColour(200)},
        {16, {0x00, 0xF8}, 0xFF0000},       // full red in 5-6-5 stays full
        {16, {0xE0, 0x07}, 0x00FF00},
        {16, {0x1F, 0x00}, 0x0000FF},
        {16, {0xFF, 0xFF}, 0xFFFFFF},
        {16, {0x10, 0x84}, 0x848284},       // the middle of each channel
        {32, {0x33, 0x22, 0x11, 0xAA}, 0x112233},
        {24, {0x33, 0x22, 0x11}, 0x112233},
    };
    for (const Case& c : cases)
    {
        uint32_t out = 0;
        ASSERT_TRUE(gfx_SoftConvertRow(c.pixel.data(), gfx_SoftFormatForBits(c.bits), palette.data(), 1, &out));
        EXPECT_EQ(out, c.expected) << c.bits << " bits";
    }
    // The same depth with other masks: the conversion must follow the masks and not assume 5-6-5.
    // White here is 0x7FFF, which read as 5-6-5 would give red only 15 of 31.
    GfxSoftPixelFormat f555 = gfx_SoftFormatForBits(16);
    f555.redMask = 0x7C00;
    f555.greenMask = 0x03E0;
    const uint8_t white555[] = {0xFF, 0x7F};
    uint32_t out = 0;
    ASSERT_TRUE(gfx_SoftConvertRow(white555, f555, nullptr, 1, &out));
    EXPECT_EQ(out, 0xFFFFFFu);
    const uint8_t index = 7;
    ASSERT_TRUE(gfx_SoftConvertRow(&index, gfx_SoftFormatForBits(8), nullptr, 1, &out));
    EXPECT_EQ(out, 0u) << "an 8-bit surface without a palette shows black";
    // A depth with no known format makes the conversion return false instead of producing a pixel.
    EXPECT_FALSE(gfx_SoftConvertRow(&index, gfx_SoftFormatForBits(12), nullptr, 1, &out));
    EXPECT_EQ(gfx_SoftFormatForBits(8).flags, GFXSOFT_PIXEL_RGB | GFXSOFT_PIXEL_PALETTE8);
}

// Call the three buffers A (front), B and C. The first flip shows B and leaves C as the back
// buffer, with A queued last; the second shows C, the third A and the fourth B again.
TEST_F(GfxSoftFakeTest, FlipShowsTheDrawnBufferAndRotatesTheChain)
{
    MakeFlipChain(320, 240, 8, 2);
    AttachRampPalette();
    EXPECT_EQ(m_Front->GetWidth(), 320u);
    EXPECT_EQ(m_Back->GetFormat(), gfx_SoftFormatForBits(8));
    Fill8(*m_Back, 10);
    ASSERT_EQ(m_Front->Flip(true), GfxResult::Ok);
    // Exactly one picture so far: creating the chain, attaching the palette and filling the back
    // buffer must not show anything by themselves.
    ASSERT_EQ(m_Backend.ShowCount(), 1u);
    ASSERT_EQ(m_Backend.ShownWidth(), 320u);
    ASSERT_EQ(m_Backend.ShownHeight(), 240u);
    EXPECT_EQ(m_Backend.Shown()[0], RampColour(10));
    EXPECT_EQ(m_Backend.Shown().back(), RampColour(10));

    // Triple buffering: the back buffer now holds the second one, the shown one went last.
    Fill8(*m_Back, 20);
    ASSERT_EQ(m_Front->Flip(true), GfxResult::Ok);
    EXPECT_EQ(m_Backend.Shown()[0], RampColour(20));
    // Nothing is drawn before this flip, so buffer A appears with its initial index 0. Entry 0 is
    // 0x00FF00 and not black, which tells a palette lookup apart from an empty picture.
    ASSERT_EQ(m_Front->Flip(true), GfxResult::Ok);
    EXPECT_EQ(m_Backend.Shown()[0], RampColour(0)) << "the third buffer was never drawn";
    ASSERT_EQ(m_Front->Flip(true), GfxResult::Ok);
    EXPECT_EQ(m_Backend.Shown()[0], RampColour(10)) << "the first drawn buffer comes round again";
}

TEST_F(GfxSoftFakeTest, WindowedBlitConvertsThroughThePrimaryPaletteAndShowsTheRectangle)
{
    MakeWindowed(4, 2, 8);
    AttachRampPalette();
    GfxSoftLock lock;
    ASSERT_EQ(m_Back->Lock(GFX_LOCK_WRITEONLY, lock), GfxResult::Ok);
    const uint8_t rows[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lock.bits) + y * lock.pitch, rows[y], 4);
    ASSERT_EQ(m_Back->Unlock(), GfxResult::Ok);

    // Rectangles are x, y, width, height. The 4 x 2 source is stretched onto 8 x 4, so each source
    // pixel covers a 2 x 2 block.
    const GfxRect client{0, 0, 8, 4};
    ASSERT_EQ(m_Front->Blit(&client, m_Back.get(), nullptr, true), GfxResult::Ok);
    // The fake reports the size of the rectangle blitted, not of the whole 1024-wide primary.
    ASSERT_EQ(m_Backend.ShownWidth(), 8u);
    ASSERT_EQ(m_Backend.ShownHeight(), 4u);
    const std::vector<uint32_t>& shown = m_Backend.Shown();
    // Doubled in both directions.
    EXPECT_EQ(shown[0], RampColour(1));
    EXPECT_EQ(shown[1], RampColour(1));
    EXPECT_EQ(shown[2], RampColour(2));
    EXPECT_EQ(shown[7], RampColour(4));
    // Shown rows are packed 8 pixels apart with no padding. Row 2 is the first one taken from
    // source row 1, which starts with index 5, and the last pixel, 8 * 3 + 7 = 31, comes from
    // index 8.
    EXPECT_EQ(shown[8 * 2], RampColour(5));
    EXPECT_EQ(shown[8 * 3 + 7], RampColour(8));

    // The primary takes the desktop's format and holds the converted pixels.
    ASSERT_EQ(m_Front->GetFormat(), gfx_SoftFormatForBits(32));
    ASSERT_EQ(m_Front->Lock(GFX_LOCK_READONLY, lock), GfxResult::Ok);
    uint32_t first = 0;
    std::memcpy(&first, lock.bits, 4);
    // Only the low 24 bits carry colour; the top byte of a 32-bit pixel is left out of the
    // comparison.
    EXPECT_EQ(first & 0xFFFFFF, RampColour(1));
    m_Front->Unlock();
}

TEST_F(GfxSoftFakeTest, BlitRefusalsAndClipping)
{
    MakeWindowed(4, 4, 16);
    GfxResult r;
    GfxSoftSurfaceDesc eight;
    eight.caps = GFXSOFT_SURFACE_OFFSCREEN;
    eight.width = eight.height = 4;
    eight.bits = 8;
    auto indexed = m_Driver->CreateSurface(eight, r);
    ASSERT_TRUE(indexed);
    // Going from indexed to true colour is a table lookup, but the other way would need a colour
    // search, and the layer answers Unsupported.
    EXPECT_EQ(indexed->Blit(nullptr, m_Back.get(), nullptr, true), GfxResult::Unsupported)
        << "true colour cannot go into an 8-bit surface";
    // Starts at 2 and runs for 4, so it ends at 6 in a surface 4 wide. A source rectangle that
    // sticks out is refused, whereas a destination that sticks out is cut.
    const GfxRect outside{2, 2, 4, 4};
    EXPECT_EQ(m_Front->Blit(nullptr, m_Back.get(), &outside, true), GfxResult::InvalidCall);
    EXPECT_EQ(m_Front->Blit(nullptr, m_Back.get(), nullptr, true), GfxResult::Ok);
    // A destination partly outside the primary is cut to it.
    const GfxRect hanging{1020, 760, 8, 16};
    ASSERT_EQ(m_Front->Blit(&hanging, m_Back.get(), nullptr, true), GfxResult::Ok);
    // The desktop is 1024 x 768: from x = 1020 only 4 of the 8 columns fit, and from y = 760 only
    // 8 of the 16 rows.
    EXPECT_EQ(m_Backend.ShownWidth(), 4u);
    EXPECT_EQ(m_Backend.ShownHeight(), 8u);
    GfxSoftLock lock;
    // The lock is held across the blit on purpose, since a locked surface must not serve as a
    // source.
    ASSERT_EQ(m_Back->Lock(0, lock), GfxResult::Ok);
    EXPECT_EQ(m_Front->Blit(nullptr, m_Back.get(), nullptr, true), GfxResult::InvalidCall) << "source locked";
    m_Back->Unlock();
}

// A blit at its own size in the same format copies whole rows: from a source rectangle, onto a
// destination cut by the primary's left and top edges, every pixel lands where the scaled path puts it.
TEST_F(GfxSoftFakeTest, OneToOneBlitsCopyRowsFromAndToTheRightPlaces)
{
    MakeWindowed(8, 6, 32);
    // The row copy applies only when both formats match, so a desktop of another depth would make
    // this test exercise the converting path instead.
    ASSERT_EQ(m_Back->GetFormat(), m_Front->GetFormat());
    GfxSoftLock lock;
    ASSERT_EQ(m_Back->Lock(GFX_LOCK_WRITEONLY, lock), GfxResult::Ok);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            // Gives every pixel its own value, so a shift by one row or column is caught. For x =
            // 2, y = 1 it is 0x200000 | 0x300 | 0x21 = 0x200321; with x up to 7 and y up to 5 the
            // three parts never overlap.
            const uint32_t v = 0x00100000u * (y + 1) | 0x00000100u * (x + 1) | (x * 16 + y);
            std::memcpy(static_cast<uint8_t*>(lock.bits) + y * lock.pitch + 4 * x, &v, 4);
        }
    ASSERT_EQ(m_Back->Unlock(), GfxResult::Ok);
    struct Case
    {
        GfxRect source, destination;
    };
    const Case cases[] = {
        {{0, 0, 8, 6}, {0, 0, 8, 6}},
        {{1, 2, 5, 3}, {10, 20, 5, 3}},
        {{1, 1, 6, 4}, {-2, -1, 6, 4}},  // the first two columns and the first row fall off
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.destination.x << "," << c.destination.y);
        ASSERT_EQ(m_Front->Blit(&c.destination, m_Back.get(), &c.source, true), GfxResult::Ok);
        ASSERT_EQ(m_Front->Lock(GFX_LOCK_READONLY, lock), GfxResult::Ok);
        // Starting at 0 skips the part cut off at the top and left. The right and bottom need no
        // such limit, as all the destinations end well inside the desktop.
        for (int32_t y = std::max(c.destination.y, 0); y < c.destination.y + c.destination.height; ++y)
            for (int32_t x = std::max(c.destination.x, 0); x < c.destination.x + c.destination.width; ++x)
            {
                // Maps a destination pixel back to its source. In the last case destination (0, 0)
                // comes from source (1 + 0 + 2, 1 + 0 + 1) = (3, 2), so clipping must advance the
                // source start as well.
                const uint32_t sx = uint32_t(c.source.x + x - c.destination.x);
                const uint32_t sy = uint32_t(c.source.y + y - c.destination.y);
                uint32_t got = 0;
                std::memcpy(&got, static_cast<const uint8_t*>(lock.bits) + int64_t(y) * lock.pitch + 4 * x, 4);
                EXPECT_EQ(got & 0xFFFFFF, (0x00100000u * (sy + 1) | 0x00000100u * (sx + 1) | (sx * 16 + sy)) & 0xFFFFFF)
                    << x << "," << y;
            }
        // Needed before the next case, because locking a surface that is already locked answers
        // InvalidCall.
        m_Front->Unlock();
    }
}

TEST_F(GfxSoftFakeTest, LostSurfacesRefuseUseUntilRestoredAndLoseTheirContents)
{
    MakeFlipChain(640, 480, 8, 1);
    Fill8(*m_Back, 9);
    // Stands in for the system taking the display away; the front and the attached back buffer are
    // both lost at once.
    m_Backend.LoseSurfaces();
    GfxSoftLock lock;
    EXPECT_EQ(m_Back->IsLost(), GfxResult::SurfaceLost);
    EXPECT_EQ(m_Back->Lock(0, lock), GfxResult::SurfaceLost);
    EXPECT_EQ(m_Front->Flip(true), GfxResult::SurfaceLost);
    ASSERT_EQ(m_Front->Restore(), GfxResult::Ok);
    EXPECT_EQ(m_Back->IsLost(), GfxResult::Ok) << "restoring the primary restores its chain";
    ASSERT_EQ(m_Back->Lock(0, lock), GfxResult::Ok);
    // The buffer held 9 before the loss. Restore gives back the memory but not the picture, so
    // callers have to draw everything again.
    EXPECT_EQ(static_cast<uint8_t*>(lock.bits)[0], 0);
    m_Back->Unlock();
}

TEST_F(GfxSoftFakeTest, ScriptedFailuresAndBusySurfaces)
{
    MakeFlipChain(640, 480, 16, 1);
    // The count is the number of calls that fail: two flips answer Failed and the third goes
    // through.
    m_Backend.FailNext(GfxSoftCall::Flip, GfxResult::Failed, 2);
    EXPECT_EQ(m_Front->Flip(true), GfxResult::Failed);
    EXPECT_EQ(m_Front->Flip(true), GfxResult::Failed);
    EXPECT_EQ(m_Front->Flip(true), GfxResult::Ok);
    // One busy answer is queued. Even a lock that asks to wait can come back with StillDrawing, so
    // callers must be ready to try again.
    m_Backend.StayBusy(1);
    GfxSoftLock lock;
    EXPECT_EQ(m_Back->Lock(GFXSOFT_LOCK_WAIT, lock), GfxResult::StillDrawing);
    EXPECT_EQ(m_Back->Lock(GFXSOFT_LOCK_WAIT, lock), GfxResult::Ok);
    EXPECT_EQ(m_Back->Lock(0, lock), GfxResult::InvalidCall) << "locked twice";
    EXPECT_EQ(m_Back->Unlock(), GfxResult::Ok);
    EXPECT_EQ(m_Back->Unlock(), GfxResult::InvalidCall);
    // One failing answer is queued here too, so the first query reports the loss and the second
    // reports the display as back.
    m_Backend.LoseDisplay(1);
    EXPECT_EQ(m_Driver->TestCooperativeLevel(), GfxResult::SurfaceLost);
    EXPECT_EQ(m_Driver->TestCooperativeLevel(), GfxResult::Ok);
    // The fake writes each scripted failure to its log as the call's name and result, which lets
    // tests check what was attempted.
    EXPECT_NE(m_Backend.Log().find("Flip -> Failed"), std::string::npos);
}

TEST_F(GfxSoftFakeTest, SurfaceCreationRules)
{
    Open();
    struct Case
    {
        const char* what;
        GfxCooperation level;
        GfxSoftSurfaceDesc desc;
        GfxResult expected;
    };
    // Arguments run caps, back buffers, width, height, bits. The primary cases pass 0 for size and
    // depth, as the display decides those.
    auto desc = [](uint32_t caps, uint32_t back, uint32_t w, uint32_t h, uint32_t bits) {
        GfxSoftSurfaceDesc d;
        d.caps = caps;
        d.backBufferCount = back;
        d.width = w;
        d.height = h;
        d.bits = bits;
        return d;
    };
    // The 65536 x 65536 x 32 case needs 2^34 bytes, and its pixel count alone wraps to 0 in 32
    // bits. The size therefore has to be worked out in a wider type to end in OutOfMemory.
    const Case cases[] = {
        {"flip chain outside exclusive mode", GfxCooperation::Normal,
         desc(GFXSOFT_SURFACE_PRIMARY | GFXSOFT_SURFACE_FLIP, 1, 0, 0, 0), GfxResult::InvalidCall},
        {"flip chain without a back buffer", GfxCooperation::Exclusive,
         desc(GFXSOFT_SURFACE_PRIMARY | GFXSOFT_SURFACE_FLIP, 0, 0, 0, 0), GfxResult::InvalidCall},
        {"neither primary nor off-screen", GfxCooperation::Normal, desc(0, 0, 4, 4, 8), GfxResult::InvalidCall},
        {"empty off-screen surface", GfxCooperation::Normal, desc(GFXSOFT_SURFACE_OFFSCREEN, 0, 0, 4, 8),
         GfxResult::InvalidCall},
        {"unknown depth", GfxCooperation::Normal, desc(GFXSOFT_SURFACE_OFFSCREEN, 0, 4, 4, 12),
         GfxResult::Unsupported},
        {"larger than memory allows", GfxCooperation::Normal,
         desc(GFXSOFT_SURFACE_OFFSCREEN, 0, 65536, 65536, 32), GfxResult::OutOfMemory},
        {"off-screen in the display's format", GfxCooperation::Normal, desc(GFXSOFT_SURFACE_OFFSCREEN, 0, 4, 4, 0),
         GfxResult::Ok},
    };
    for (const Case& c : cases)
    {
        // The level is set again for every case, so the outcome does not depend on the order of
        // the table. The last case leaves it at Normal, which the windowed primary below relies
        // on.
        ASSERT_EQ(m_Driver->SetCooperativeLevel(kWindow, c.level), GfxResult::Ok);
        GfxResult r;
        auto surface = m_Driver->CreateSurface(c.desc, r);
        EXPECT_EQ(r, c.expected) << c.what;
        // The pointer and the result must agree: a surface comes back exactly when the result is
        // Ok.
        EXPECT_EQ(surface != nullptr, c.expected == GfxResult::Ok) << c.what;
    }
    GfxSoftSurfaceDesc primary;
    primary.caps = GFXSOFT_SURFACE_PRIMARY;
    GfxResult r;
    auto first = m_Driver->CreateSurface(primary, r);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetWidth(), 1024u) << "a windowed primary covers the desktop";
    // The first primary is still alive here, and that alone causes the refusal; the same
    // description works once it is released.
    EXPECT_FALSE(m_Driver->CreateSurface(primary, r));
    EXPECT_EQ(r, GfxResult::InvalidCall) << "one primary surface per driver";
    first.reset();
    EXPECT_TRUE(m_Driver->CreateSurface(primary, r)) << "a released primary can be made again";
}

TEST_F(GfxSoftFakeTest, DisplayModesNeedExclusiveModeAndAKnownMode)
{
    Open();
    // The mode itself is valid and is accepted further down; only the missing exclusive level
    // makes it fail here.
    EXPECT_EQ(m_Driver->SetDisplayMode(640, 480, 8, 0), GfxResult::InvalidCall);
    ASSERT_EQ(m_Driver->SetCooperativeLevel(kWindow, GfxCooperation::Exclusive), GfxResult::Ok);
    // 320 x 240 exists in 8 bits but not in 16, so size and depth must match a listed mode
    // together.
    EXPECT_EQ(m_Driver->SetDisplayMode(320, 240, 16, 0), GfxResult::NotFound);
    EXPECT_EQ(m_Driver->SetDisplayMode(640, 480, 8, 75), GfxResult::NotFound);

    // With bits left unset, an off-screen surface takes the format the display has when it is
    // created.
    GfxSoftSurfaceDesc back;
    back.caps = GFXSOFT_SURFACE_OFFSCREEN;
    back.width = back.height = 4;
    GfxResult r;
    auto surface = m_Driver->CreateSurface(back, r);
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->GetFormat(), gfx_SoftFormatForBits(32)) << "the desktop's format before a mode is set";
    ASSERT_EQ(m_Driver->SetDisplayMode(640, 480, 8, 60), GfxResult::Ok);
    EXPECT_EQ(m_Backend.CurrentMode().width, 640u);
    EXPECT_EQ(surface->IsLost(), GfxResult::SurfaceLost) << "a mode change loses the surfaces";
    GfxSoftMode mode;
    ASSERT_EQ(m_Driver->GetDisplayMode(mode), GfxResult::Ok);
    EXPECT_EQ(mode.format, gfx_SoftFormatForBits(8));
    ASSERT_EQ(m_Driver->RestoreDisplayMode(), GfxResult::Ok);
    ASSERT_EQ(m_Driver->GetDisplayMode(mode), GfxResult::Ok);
    EXPECT_EQ(mode.width, 1024u);
    // A width of 0 in the fake means no mode is set, while the driver's GetDisplayMode goes on to
    // report the 1024-wide desktop.
    EXPECT_EQ(m_Backend.CurrentMode().width, 0u);

    // A driver destroyed in full screen gives the display back.
    ASSERT_EQ(m_Driver->SetDisplayMode(640, 480, 16, 0), GfxResult::Ok);
    // The surface goes before the driver that made it, the same order the fixture's members
    // follow.
    surface.reset();
    m_Driver.reset();
    EXPECT_EQ(m_Backend.CurrentMode().width, 0u);
    EXPECT_EQ(m_Backend.LiveDriverCount(), 0u);
}

TEST_F(GfxSoftFakeTest, PitchPaddingPalettesAndLifetimes)
{
    // Must be set before MakeWindowed, as the pitch is fixed when a surface is made: 10 bytes of
    // pixels plus 12 of padding give 22.
    m_Backend.Config().pitchPadding = 12;
    MakeWindowed(10, 3, 8);
    GfxSoftLock lock;
    ASSERT_EQ(m_Back->Lock(0, lock), GfxResult::Ok);
    EXPECT_EQ(lock.pitch, 22);
    m_Back->Unlock();

    AttachRampPalette();
    uint8_t entry[4] = {1, 2, 3, 0};
    // Entries 255 and 256 are asked for, but the last valid index is 255. The range is checked as
    // a whole, so the call is refused instead of shortened.
    EXPECT_EQ(m_Palette->SetEntries(255, 2, entry), GfxResult::InvalidCall);
    EXPECT_EQ(m_Palette->SetEntries(255, 1, entry), GfxResult::Ok);
    uint8_t read[4] = {};
    ASSERT_EQ(m_Palette->GetEntries(255, 1, read), GfxResult::Ok);
    EXPECT_EQ(read[2], 3);
    EXPECT_EQ(m_Front->GetPalette(), m_Palette.get());
    EXPECT_EQ(m_Back->SetPalette(m_Palette.get()), GfxResult::InvalidCall) << "palettes belong to the primary";
    m_Palette.reset();
    EXPECT_EQ(m_Front->GetPalette(), nullptr) << "a released palette is not handed out";
    // The primary keeps the entries it was given.
    Fill8(*m_Back, 255);
    ASSERT_EQ(m_Front->Blit(nullptr, m_Back.get(), nullptr, true), GfxResult::Ok);
    // Entry 255 was changed after the palette was attached, so later changes must reach the
    // primary too. The ramp's own value would have been 0xFF007F.
    EXPECT_EQ(m_Backend.Shown()[0], 0x010203u);

    // The front and the back; each surface leaves the count as its pointer is reset.
    EXPECT_EQ(m_Backend.LiveSurfaceCount(), 2u);
    m_Front.reset();
    m_Back.reset();
    EXPECT_EQ(m_Backend.LiveSurfaceCount(), 0u);
    EXPECT_EQ(m_Backend.LivePaletteCount(), 0u);
}

// The SDL backend on the headless display: modes, a windowed primary, and pictures shown in a real
// window through SDL's own software renderer.
TEST(GfxSoftSdl, ShowsPicturesInAHeadlessWindow)
{
    // The backend is returned by reference and is not the test's to destroy; the test releases
    // only the driver and what it made.
    GfxSoftBackend& backend = gfx_SdlSoftBackend();
    std::vector<GfxDriverDesc> drivers;
    ASSERT_EQ(backend.EnumerateDrivers(drivers), GfxResult::Ok) << gfx_GetLastErrorText();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_TRUE(drivers[0].guid.IsZero());
    GfxResult r;
    auto driver = backend.OpenDriver(drivers[0].guid, r);
    ASSERT_TRUE(driver) << gfx_GetLastErrorText();

    std::vector<GfxSoftMode> modes;
    ASSERT_EQ(driver->EnumerateDisplayModes(modes), GfxResult::Ok);
    // Looks for size and depth only and ignores the refresh rate, which differs between displays.
    auto has = [&](uint32_t w, uint32_t h, uint32_t bits) {
        for (const GfxSoftMode& m : modes)
            if (m.width == w && m.height == h && m.format.bitCount == bits)
                return true;
        return false;
    };
    EXPECT_TRUE(has(320, 240, 8));
    EXPECT_TRUE(has(640, 480, 8));
    EXPECT_TRUE(has(640, 480, 16));

    WndWindow* window = wnd_Create("soft", 64, 48, WND_HIDDEN);
    ASSERT_NE(window, nullptr) << wnd_GetLastError();
    {
        // The surfaces, clipper and palette live in this inner block so that they are gone before
        // the driver is reset, and the window is destroyed last because the driver and clipper
        // refer to it.
        ASSERT_EQ(driver->SetCooperativeLevel(window, GfxCooperation::Normal), GfxResult::Ok);
        GfxSoftSurfaceDesc primaryDesc;
        primaryDesc.caps = GFXSOFT_SURFACE_PRIMARY;
        auto primary = driver->CreateSurface(primaryDesc, r);
        ASSERT_TRUE(primary) << gfx_ResultName(r);
        GfxSoftSurfaceDesc backDesc;
        backDesc.caps = GFXSOFT_SURFACE_OFFSCREEN;
        backDesc.width = 32;
        backDesc.height = 24;
        backDesc.bits = 8;
        auto back = driver->CreateSurface(backDesc, r);
        ASSERT_TRUE(back);
        auto clipper = driver->CreateClipper(r);
        ASSERT_EQ(clipper->SetWindow(window), GfxResult::Ok);
        ASSERT_EQ(primary->SetClipper(clipper.get()), GfxResult::Ok);
        const std::vector<uint8_t> entries = RampPalette();
        auto palette = driver->CreatePalette(entries.data(), r);
        ASSERT_EQ(primary->SetPalette(palette.get()), GfxResult::Ok);
        Fill8(*back, 77);

        GfxRect client;
        // Starts as true so that the false expected below proves GetClientRect wrote to it.
        bool minimised = true;
        ASSERT_EQ(driver->GetClientRect(window, client, minimised), GfxResult::Ok);
        EXPECT_EQ(client.width, 64);
        EXPECT_FALSE(minimised);
        // Blit can answer Ok although showing the picture failed, so the error text is emptied
        // first and checked after the frames.
        gfx_SetLastErrorText("");
        for (int frame = 0; frame < 2; ++frame)
            ASSERT_EQ(primary->Blit(&client, back.get(), nullptr, true), GfxResult::Ok);
        EXPECT_EQ(gfx_GetLastErrorText(), "") << "the picture did not reach the window";
        GfxSoftLock lock;
        ASSERT_EQ(primary->Lock(GFX_LOCK_READONLY, lock), GfxResult::Ok);
        uint32_t pixel = 0;
        // Reads column 20 of row 10, four bytes per pixel. The 32 x 24 back surface is stretched
        // over the 64 x 48 client area, so this point lies inside the picture and holds entry 77,
        // 0x4DB226.
        std::memcpy(&pixel, static_cast<uint8_t*>(lock.bits) + 10 * lock.pitch + 4 * 20, 4);
        EXPECT_EQ(pixel & 0xFFFFFF, RampColour(77));
        primary->Unlock();
    }
    driver.reset();
    wnd_Destroy(window);
}
} // namespace
