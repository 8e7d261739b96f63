// Screen images, their restore, and the Targa capture of the back buffer: the pure capture, the
// recording backend and a screenshot read back from the headless OpenGL context.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "D3DTestUtil.h"
#include "tests/common/RecordingRender.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TD3DScreenImage.h"

using d3dtest::D3DRig;
using d3dtest::SolidImage;

namespace
{
// --- reading a Targa file back -------------------------------------------------------------------

struct Targa
{
    // Holds the finished file from header to footer. The accessors read through at(), so a file
    // shorter than expected throws and fails the test instead of reading past its end.
    std::vector<uint8_t> bytes;

    uint32_t U8(size_t at) const { return bytes.at(at); }
    // Header fields are little-endian, low byte first: bytes 0x20, 0x03 give 0x0320, which is 800.
    uint32_t U16(size_t at) const { return bytes.at(at) | uint32_t(bytes.at(at + 1)) << 8; }
    uint32_t Width() const { return U16(12); }
    uint32_t Height() const { return U16(14); }
    uint32_t Bytes() const { return U8(16) / 8; }
    // The header takes 18 bytes. When byte 1 announces a colour map, 256 entries of 3 bytes
    // follow, so the pixels start at 18 or at 786. This assumes a file without an identification
    // field.
    size_t PixelStart() const { return 18 + (U8(1) ? 768 : 0); }
    // Pixel (x, y) of the picture, y counted from the top (the file stores rows bottom-up).
    uint32_t Pixel(uint32_t x, uint32_t y) const
    {
        // Turns the row around before indexing. In a 5 x 3 picture with 3 bytes per pixel, (3, 1)
        // is pixel (3 - 1 - 1) * 5 + 3 = 8 of the data, 24 bytes after its start.
        const size_t at = PixelStart() + (size_t(Height() - 1 - y) * Width() + x) * Bytes();
        uint32_t v = 0;
        for (uint32_t i = 0; i < Bytes(); ++i)
            v |= uint32_t(bytes.at(at + i)) << (8 * i);
        return v;
    }
    // Takes the last 18 bytes without the closing zero, which leaves the 17 characters of the
    // signature.
    std::string Footer() const { return std::string(bytes.end() - 18, bytes.end() - 1); }
};

Targa ToTarga(const TBuffer& block, int32_t size)
{
    // The bytes are copied, so the result does not depend on the block afterwards. Callers check
    // the size first, since it is also the length read from the block.
    Targa t;
    t.bytes.assign(block.GetData(), block.GetData() + size);
    return t;
}

// A picture of width x height, bytesPerPixel each, rows top first; pixel (x, y) = f(x, y).
template <typename F>
std::vector<uint8_t> Picture(uint32_t width, uint32_t height, uint32_t bytesPerPixel, int32_t pitch, F f)
{
    // Row padding keeps the filler 0xEE, so a capture that took the padding for pixels would show
    // it. The pitch must be at least width * bytesPerPixel, or the rows would overlap and the last
    // one would run past the end.
    std::vector<uint8_t> rows(size_t(pitch) * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint32_t v = f(x, y);
            // Writes the low byte first, the order Targa::Pixel reads, so a value that is only
            // copied comes back unchanged.
            for (uint32_t i = 0; i < bytesPerPixel; ++i)
                rows[size_t(y) * pitch + x * bytesPerPixel + i] = uint8_t(v >> (8 * i));
        }
    return rows;
}

TEST(D3DCapture, SixteenBitFiveSixFiveBecomesFiveFiveFive)
{
    const uint32_t w = 800, h = 600;
    // The returned literals all have the same unsigned type, because the lambda's return type is
    // deduced and has to agree between its return statements.
    const std::vector<uint8_t> rows = Picture(w, h, 2, int32_t(w * 2), [](uint32_t x, uint32_t y) {
        if (x == 0 && y == h - 1)
            return 0x07E0u;  // pure green, bottom left
        if (x == 1 && y == h - 1)
            return 0xF81Fu;  // red and blue
        return 0xFFFFu;
    });
    TBuffer out;
    const int32_t size = D3D_BuildTarga(rows.data(), int32_t(w * 2), w, h, 16, 0xF800, 0x7E0, 0x1F, out);
    // 800 * 600 * 2 is 960000 bytes of pixels, plus 18 of header and 26 of footer. The test stops
    // here on another size, because the checks below index from the end of the file.
    ASSERT_EQ(size, 960044);
    const Targa t = ToTarga(out, size);
    // Image type 2 is uncompressed true colour. The zero descriptor byte below means no alpha bits
    // and an origin at the bottom left.
    EXPECT_EQ(t.U8(2), 2u);
    EXPECT_EQ(t.U8(16), 16u);
    EXPECT_EQ(t.U8(17), 0u);
    EXPECT_EQ(t.Width(), 800u);
    EXPECT_EQ(t.Height(), 600u);
    // The first pixel after the header is the bottom-left one.
    EXPECT_EQ(t.U16(18), 0x03E0u);
    // Red and blue keep their five bits while red moves down one place: 31 << 10 | 31 is 0x7C1F.
    // Green loses its lowest bit, so 63 becomes 31 and 0x07E0 turned into 0x03E0 above.
    EXPECT_EQ(t.U16(20), 0x7C1Fu);
    // White fills the fifteen colour bits and leaves the top bit clear.
    EXPECT_EQ(t.Pixel(5, 0), 0x7FFFu);
    EXPECT_EQ(t.Footer(), "TRUEVISION-XFILE.");
    EXPECT_EQ(t.bytes[size_t(size) - 1], 0u);
    // The footer's first eight bytes are the offsets of the extension and developer areas; zero
    // says that the file has neither.
    for (size_t i = size_t(size) - 26; i < size_t(size) - 18; ++i)
        EXPECT_EQ(t.bytes[i], 0u);
}

TEST(D3DCapture, LayoutsByChannelMasks)
{
    // Five pixels make an odd number of bytes per row at 8 and 24 bits, so rounding a row up to an
    // even or four-byte length would change the size.
    const uint32_t w = 5, h = 3;
    const struct
    {
        const char* name;
        uint32_t bits, r, g, b;
        // Bytes added to each source row beyond its pixels. They must not reach the file, whose
        // size below counts pixels only.
        int32_t padding;
        uint32_t source;    // every pixel
        // Zero marks the layout that is not converted: the file keeps its full size but its pixels
        // are expected to be zero. The same zero switches off the marked pixel and its check.
        uint32_t expected;  // every pixel of the file
        uint32_t size;
    } cases[] = {
        {"32-bit as stored", 32, 0xFF0000, 0xFF00, 0xFF, 0, 0x00112233u, 0x00112233u, 44 + w * h * 4},
        {"32-bit red and blue exchanged", 32, 0xFF, 0xFF00, 0xFF0000, 8, 0x00112233u, 0x00332211u, 44 + w * h * 4},
        {"24-bit as stored", 24, 0xFF0000, 0xFF00, 0xFF, 1, 0x112233u, 0x112233u, 44 + w * h * 3},
        {"24-bit exchanged", 24, 0xFF, 0xFF00, 0xFF0000, 0, 0x112233u, 0x332211u, 44 + w * h * 3},
        {"16-bit 5-5-5 as stored", 16, 0x7C00, 0x3E0, 0x1F, 2, 0x1234u, 0x1234u, 44 + w * h * 2},
        {"16-bit 4-4-4-4 not converted", 16, 0xF00, 0xF0, 0xF, 0, 0x1234u, 0u, 44 + w * h * 2},
        {"8-bit with a grey ramp", 8, 0, 0, 0, 3, 0x42u, 0x42u, 44 + 768 + w * h},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t B = c.bits / 8;
        const int32_t pitch = int32_t(w * B) + c.padding;
        // Flipping the lowest bit stays inside a colour channel in these layouts, so the marked
        // pixel still differs after red and blue change places.
        const std::vector<uint8_t> rows = Picture(w, h, B, pitch, [&](uint32_t x, uint32_t y) {
            // The bottom-left pixel is marked so that the row order shows.
            return (x == 0 && y == h - 1 && c.expected) ? c.source ^ 1u : c.source;
        });
        TBuffer out;
        const int32_t size = D3D_BuildTarga(rows.data(), pitch, w, h, c.bits, c.r, c.g, c.b, out);
        // A refused picture returns 0 and stops here, before the header of an empty file would be
        // read.
        ASSERT_EQ(uint32_t(size), c.size);
        const Targa t = ToTarga(out, size);
        // Only the 8-bit picture carries a colour map: image type 1, 256 entries of 24 bits each.
        // The other depths leave these fields zero.
        EXPECT_EQ(t.U8(1), B == 1 ? 1u : 0u);
        EXPECT_EQ(t.U8(2), B == 1 ? 1u : 2u);
        EXPECT_EQ(t.U16(5), B == 1 ? 256u : 0u);
        EXPECT_EQ(t.U8(7), B == 1 ? 24u : 0u);
        EXPECT_EQ(t.U8(16), c.bits);
        // At four bytes per pixel the top byte is left out of the comparison, because it holds no
        // colour.
        const uint32_t mask = B == 4 ? 0xFFFFFFu : (B == 3 ? 0xFFFFFFu : (B == 2 ? 0xFFFFu : 0xFFu));
        // The middle row of three reads the same from either end, so this pixel checks the
        // channels and the pitch, not the row order.
        EXPECT_EQ(t.Pixel(3, 1) & mask, c.expected);
        if (c.expected)
        {
            // The marked pixel has to be found at the bottom left. Rows written in the wrong order
            // would put an unmarked one here.
            EXPECT_NE(t.Pixel(0, h - 1) & mask, c.expected);
        }
        if (B == 1)
        {
            // Entry 200 of the ramp starts at 18 + 600 = 618. Its first and third bytes both equal
            // the index, as a grey needs.
            EXPECT_EQ(t.U8(18 + 3 * 200), 200u);
            EXPECT_EQ(t.U8(18 + 3 * 200 + 2), 200u);
        }
        EXPECT_EQ(t.Footer(), "TRUEVISION-XFILE.");
    }
}

TEST(D3DCapture, PicturesItCannotDescribeGiveNothing)
{
    // A 16 x 16 picture of four bytes per pixel, so the plain calls below fail because of their
    // arguments and not for lack of data.
    const std::vector<uint8_t> rows(16 * 16 * 4, 0);
    TBuffer out;
    EXPECT_EQ(D3D_BuildTarga(rows.data(), 64, 0, 16, 32, 0xFF0000, 0xFF00, 0xFF, out), 0);
    EXPECT_EQ(D3D_BuildTarga(rows.data(), 64, 16, 0, 32, 0xFF0000, 0xFF00, 0xFF, out), 0);
    EXPECT_EQ(D3D_BuildTarga(rows.data(), 32, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, out), 0);  // pitch too short
    // The header stores the width in 16 bits and 0x10000 does not fit. The pitch is long enough
    // here, so the width alone is at fault, and the refusal has to come before the rows are read.
    EXPECT_EQ(D3D_BuildTarga(rows.data(), 0x40000, 0x10000, 1, 32, 0xFF0000, 0xFF00, 0xFF, out), 0);
    EXPECT_EQ(D3D_BuildTarga(rows.data(), 64, 16, 16, 40, 0, 0, 0, out), 0);
    EXPECT_EQ(D3D_BuildTarga(nullptr, 64, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, out), 0);
}

// --- screen images on the recording backend ------------------------------------------------------

class D3DScreenFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use render
        // without checking it.
        ASSERT_TRUE(rig.IsLive());
        render = &rig.Render();
    }
    // True selects the recording backend, whose calls are read through Fake(). Each test gets a
    // fresh fixture and with it a fresh rig.
    D3DRig rig{true};
    TD3DRender* render = nullptr;
};

TEST_F(D3DScreenFake, ImagesAreKeptInAListAndReleasedByReference)
{
    // The count is read through a free function, not through this renderer, so the test compares
    // it with the value at the start instead of with zero.
    const int32_t live = D3D_LiveScreenImageCount();
    TImageRecord* a = render->CreateImage(SolidImage(8, 4, 255, 0, 0, 128));
    TImageRecord* b = render->CreateImage(SolidImage(4, 4, 0, 255, 0, 128));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(D3D_LiveScreenImageCount(), live + 2);
    EXPECT_EQ(render->GetScreenImageList(), D3D_ScreenImage(b));  // new images at the head
    EXPECT_EQ(D3D_ScreenImage(b)->next, D3D_ScreenImage(a));
    EXPECT_EQ(D3D_ScreenImage(a)->width, 8);

    // Two references: the first release keeps the caller's pointer and the surface.
    D3D_ScreenImage(b)->references = 2;
    rig.Fake().ClearRecords();
    TImageRecord* held = b;
    // ReleaseImage takes the address of the pointer so that it can clear it, which it does only
    // when the last reference goes.
    render->ReleaseImage(&held);
    EXPECT_EQ(held, b);
    EXPECT_EQ(rig.Fake().Count(GfxCall::ReleaseSurface), 0u);
    render->ReleaseImage(&held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(rig.Fake().Count(GfxCall::ReleaseSurface), 1u);
    EXPECT_EQ(render->GetScreenImageList(), D3D_ScreenImage(a));  // the head moved on
    EXPECT_EQ(D3D_ScreenImage(a)->previous, nullptr);

    render->ReleaseImage(&a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(render->GetScreenImageList(), nullptr);
    EXPECT_EQ(D3D_LiveScreenImageCount(), live);
    TImageRecord* none = nullptr;
    // Both a pointer to null and a null address have to be accepted; the test passes by getting
    // past these calls.
    render->ReleaseImage(&none);
    render->ReleaseImage(nullptr);
}

TEST_F(D3DScreenFake, ImagesThatCannotBeMadeGiveNone)
{
    // Here the device refuses the surface. The three cases after it are refused for the image
    // itself: empty, indexed, or with too few bytes.
    rig.Fake().FailNext(GfxCall::CreateImageSurface, GfxResult::OutOfVideoMemory);
    EXPECT_EQ(render->CreateImage(SolidImage(8, 8, 1, 2, 3, 128)), nullptr);
    EXPECT_EQ(render->CreateImage(TImage()), nullptr);
    TImage indexed = img_NewImage(IMGFMT_INDEX8, 4, 4);
    EXPECT_EQ(render->CreateImage(indexed), nullptr);
    // 4 x 4 pixels of four bytes need 64 bytes and the block has 16, so filling the surface would
    // read past it.
    TImage shortBlock(IMGFMT_RGBA32, TBuffer(16), 4, 4);
    EXPECT_EQ(render->CreateImage(shortBlock), nullptr);
    // A failed creation must not leave its record in the list, where RestoreImages would later
    // find it.
    EXPECT_EQ(render->GetScreenImageList(), nullptr);
}

TEST_F(D3DScreenFake, ImagesAreFilledInTheBackBufferFormat)
{
    TImageRecord* image = render->CreateImage(SolidImage(2, 2, 255, 0, 0, 128));
    ASSERT_NE(image, nullptr);
    GfxLockedRect rect;
    GfxSurface* surface = D3D_ScreenImage(image)->surface.get();
    ASSERT_EQ(surface->GetFormat(), rig.FakeDevice().GetBackBufferFormat());
    ASSERT_TRUE(gfx_Succeeded(surface->Lock(GFX_LOCK_READONLY, rect)));
    uint32_t texel = 0;
    // Copies one pixel of whatever size the format has. The zero set above fills the rest when the
    // pixel is shorter than four bytes.
    std::memcpy(&texel, rect.bits, gfx_BytesPerPixel(rect.format));
    surface->Unlock();
    const GfxPixelFormat pf = gfx_DescribeFormat(rect.format);
    // The alpha or unused bits are masked away. Full red sets its whole channel at any channel
    // width, so the check holds for 16-bit and 32-bit formats alike.
    EXPECT_EQ(texel & (pf.redMask | pf.greenMask | pf.blueMask), pf.redMask);
    render->ReleaseImage(&image);
}

TEST_F(D3DScreenFake, SameSizeBlitsCopyAndOtherSizesStretch)
{
    TImageRecord* image = render->CreateImage(SolidImage(16, 8, 1, 2, 3, 128));
    ASSERT_NE(image, nullptr);
    const TRenderRect part{4, 2, 8, 4};
    const struct
    {
        const char* name;
        // Null stands for the whole picture, which the recorded blit shows as an explicit
        // rectangle starting at 0 and 16 wide.
        const TRenderRect* source;
        TRenderRect dest;
        // The choice compares the destination with the source rectangle, not with the picture: the
        // 8 x 4 part copies into 8 x 4 but stretches into 16 x 8. A difference of one pixel in
        // either direction is enough to stretch.
        GfxCall expected;
    } cases[] = {
        {"whole, same size", nullptr, {3, 5, 16, 8}, GfxCall::BlitFast},
        {"whole, one wider", nullptr, {3, 5, 17, 8}, GfxCall::Blit},
        {"whole, one taller", nullptr, {3, 5, 16, 9}, GfxCall::Blit},
        {"part, same size", &part, {0, 0, 8, 4}, GfxCall::BlitFast},
        {"part, doubled", &part, {0, 0, 16, 8}, GfxCall::Blit},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.Fake().ClearRecords();
        render->BlitImage(image, c.source, &c.dest);
        const std::vector<GfxRecord> blits = rig.Fake().Find(c.expected);
        ASSERT_EQ(blits.size(), 1u);
        EXPECT_EQ(rig.Fake().Count(c.expected == GfxCall::Blit ? GfxCall::BlitFast : GfxCall::Blit), 0u);
        EXPECT_EQ(blits[0].rect.x, c.dest.x);
        EXPECT_EQ(blits[0].rect.y, c.dest.y);
        // Size is compared only for the stretching call; for the plain copy the position is
        // enough, as its size is that of the source.
        if (c.expected == GfxCall::Blit)
        {
            EXPECT_EQ(blits[0].rect.width, c.dest.width);
            EXPECT_EQ(blits[0].rect.height, c.dest.height);
        }
        ASSERT_TRUE(blits[0].hasSource);
        EXPECT_EQ(blits[0].source.x, c.source ? c.source->x : 0);
        EXPECT_EQ(blits[0].source.width, c.source ? c.source->width : 16);
    }
    // Nothing to copy: no image, or a source outside the picture.
    rig.Fake().ClearRecords();
    // The picture is 16 wide and this source ends at 10 + 8 = 18. The blit is dropped as a whole,
    // not clipped.
    const TRenderRect outside{10, 0, 8, 4};
    const TRenderRect dest{0, 0, 8, 4};
    render->BlitImage(nullptr, nullptr, &dest);
    render->BlitImage(image, &outside, &dest);
    EXPECT_EQ(rig.Fake().Count(GfxCall::BlitFast) + rig.Fake().Count(GfxCall::Blit), 0u);
    render->ReleaseImage(&image);
}

TEST_F(D3DScreenFake, TheBackgroundIsBlittedOverTheViewportUntilItGoes)
{
    TImageRecord* image = render->CreateImage(SolidImage(20, 10, 1, 2, 3, 128));
    ASSERT_NE(image, nullptr);
    // The viewport has the size of the picture, so the background goes through the plain copy,
    // placed at the viewport's origin and not at 0, 0.
    render->SetViewport(2, 3, 20, 10);
    render->SetBackgroundImage(image);
    EXPECT_EQ(render->GetBackgroundImage(), image);
    rig.Fake().ClearRecords();
    render->BeginFrame();
    render->EndFrame();
    const std::vector<GfxRecord> blits = rig.Fake().Find(GfxCall::BlitFast);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].rect.x, 2);
    EXPECT_EQ(blits[0].rect.y, 3);
    // The blit comes before the scene begins.
    size_t blitAt = 0, sceneAt = 0;
    // Finds the position of both calls in the record. Had no scene begun, sceneAt would stay 0 and
    // the comparison below would fail.
    for (size_t i = 0; i < rig.Fake().Records().size(); ++i)
    {
        if (rig.Fake().Records()[i].call == GfxCall::BlitFast)
            blitAt = i;
        if (rig.Fake().Records()[i].call == GfxCall::BeginScene)
            sceneAt = i;
    }
    EXPECT_LT(blitAt, sceneAt);

    // Releasing the last reference also has to clear the renderer's background pointer, or the
    // next BeginFrame would blit a freed image.
    render->ReleaseImage(&image);
    EXPECT_EQ(render->GetBackgroundImage(), nullptr);
    rig.Fake().ClearRecords();
    render->BeginFrame();
    render->EndFrame();
    EXPECT_EQ(rig.Fake().Count(GfxCall::BlitFast) + rig.Fake().Count(GfxCall::Blit), 0u);
}

TEST_F(D3DScreenFake, RestoreRefillsEveryImageAndLogsThoseItCannotRestore)
{
    rendertest::LogFile log;
    TImageRecord* a = render->CreateImage(SolidImage(4, 4, 1, 2, 3, 128));
    TImageRecord* b = render->CreateImage(SolidImage(4, 4, 3, 2, 1, 128));
    ASSERT_TRUE(a && b);
    const struct
    {
        const char* name;
        GfxResult lost;     // what the first image's IsLost answers
        GfxResult restore;  // what its Restore answers
        // Counted through the unlock that ends a fill. Surfaces that were not lost are filled too,
        // so the first case expects two fills without a restore.
        size_t fills;       // surfaces filled again
        size_t restores;
        bool logged;
    } cases[] = {
        {"nothing lost", GfxResult::Ok, GfxResult::Ok, 2, 0, false},
        {"lost and restored", GfxResult::SurfaceLost, GfxResult::Ok, 2, 1, false},
        {"lost for good", GfxResult::SurfaceLost, GfxResult::Failed, 1, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.Fake().ClearRecords();
        // The failure is limited to one call, so the first image answers as lost and the second is
        // normal. In the last case this leaves one fill: a failed restore skips its own image and
        // the loop goes on.
        if (c.lost != GfxResult::Ok)
            rig.Fake().FailNext(GfxCall::SurfaceIsLost, c.lost, 1);
        if (c.restore != GfxResult::Ok)
            rig.Fake().FailNext(GfxCall::RestoreSurface, c.restore, 1);
        render->RestoreImages();
        EXPECT_EQ(rig.Fake().Count(GfxCall::SurfaceIsLost), 2u);
        EXPECT_EQ(rig.Fake().Count(GfxCall::RestoreSurface), c.restores);
        EXPECT_EQ(rig.Fake().Count(GfxCall::UnlockSurface), c.fills);
        // Nothing here clears the log between the cases, so the one that logs stands last.
        const bool logged = log.Text().find("TD3DRender::RestoreImages() : Error, surface restore failed with 0x") !=
                            std::string::npos;
        EXPECT_EQ(logged, c.logged);
    }
    // A lost device restores the images on its way back.
    rig.Fake().ClearRecords();
    // The loss is reported by an ordinary state call, here the one made by SetFogColour. Both
    // images being asked whether they are lost shows that the recovery went through the list.
    rig.Fake().FailNext(GfxCall::SetRenderState, GfxResult::SurfaceLost, 1);
    render->SetFogColour(1, 1, 1);
    EXPECT_EQ(rig.Fake().Count(GfxCall::SurfaceIsLost), 2u);
    EXPECT_EQ(D3D_ScreenImage(a)->surface != nullptr, true);
    render->ReleaseImage(&a);
    render->ReleaseImage(&b);
}

TEST(D3DScreenPadded, CaptureReadsRowsAtTheSurfacePitch)
{
    // Each row has 24 bytes of pixels and 12 of padding, a pitch of 36. A capture that stepped by
    // the row's width would drift from the second row on.
    D3DRig rig(true, 6, 4, [](GfxFakeConfig& c) { c.pitchPadding = 12; });
    ASSERT_TRUE(rig.IsLive());
    TD3DRender& render = rig.Render();
    GfxFakeDevice& dev = rig.FakeDevice();
    ASSERT_EQ(dev.GetBackBufferFormat(), GfxFormat::X8R8G8B8);
    const int32_t pitch = dev.BackBufferPitch();
    ASSERT_EQ(pitch, 6 * 4 + 12);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
        {
            // Puts the row in the third byte and the column in the lowest, so each pixel is
            // unique: (5, 3) is 0x00030005.
            const uint32_t v = 0x00010000u * uint32_t(y) + uint32_t(x);
            std::memcpy(dev.BackBuffer().data() + size_t(y) * size_t(pitch) + size_t(x) * 4, &v, 4);
        }
    TBuffer shot;
    const int32_t size = render.SaveScreenshot(shot);
    ASSERT_EQ(size, 44 + 6 * 4 * 4);
    const Targa t = ToTarga(shot, size);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(t.Pixel(x, y), 0x00010000u * y + x) << x << "," << y;

    // A back buffer that cannot be locked gives no screenshot.
    rig.Fake().FailNext(GfxCall::LockBackBuffer, GfxResult::SurfaceLost);
    TBuffer none;
    EXPECT_EQ(render.SaveScreenshot(none), 0);
    EXPECT_FALSE(none.HasBlock());
}

TEST_F(D3DScreenFake, ScreenshotFilesGoToTheUserFolder)
{
    rendertest::TempFolder user;
    const char* previous = std::getenv("BKN_USER_DIR");
    // The value is copied before setenv, which may invalidate the text that getenv returned. Later
    // the pointer serves only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    setenv("BKN_USER_DIR", user.Path().c_str(), 1);

    ASSERT_TRUE(D3D_WriteScreenshotFile(*render, "SH0000.tga"));
    TBuffer shot;
    // Nothing is drawn between the two captures, so the file and this buffer must agree byte for
    // byte.
    const int32_t size = render->SaveScreenshot(shot);
    std::ifstream in(user.Path() + "/ScreenShots/SH0000.tga", std::ios::binary);
    // The inner parentheses keep this from being parsed as a function declaration. The iterators
    // read raw bytes, so white space is not skipped.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), size_t(size));
    EXPECT_EQ(std::memcmp(file.data(), shot.GetData(), file.size()), 0);

    const std::string absolute = user.Path() + "/elsewhere.tga";
    // An absolute path is used as it stands, without the ScreenShots folder that the bare name
    // received.
    EXPECT_TRUE(D3D_WriteScreenshotFile(*render, absolute.c_str()));
    EXPECT_TRUE(std::ifstream(absolute).good());
    rig.Fake().FailNext(GfxCall::LockBackBuffer, GfxResult::Failed);
    EXPECT_FALSE(D3D_WriteScreenshotFile(*render, "SH0001.tga"));
    // The capture comes before the file is created, so a failed one leaves no empty file behind.
    EXPECT_FALSE(std::ifstream(user.Path() + "/ScreenShots/SH0001.tga").good());
    EXPECT_FALSE(D3D_WriteScreenshotFile(*render, ""));

    if (previous)
        setenv("BKN_USER_DIR", saved.c_str(), 1);
    else
        unsetenv("BKN_USER_DIR");
}

// --- on the OpenGL backend -----------------------------------------------------------------------

class D3DScreenGL : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.IsLive()) << "no OpenGL context on the offscreen driver"; }
    D3DRig rig{false, 64, 48};
};

uint32_t Rgb(const Targa& t, uint32_t x, uint32_t y)
{
    const uint32_t v = t.Pixel(x, y);
    if (t.Bytes() == 2)
    {
        // 5-5-5 after the capture.
        auto c = [&](uint32_t shift) { return (((v >> shift) & 0x1F) * 255 + 15) / 31; };
        // Widens five bits to eight with rounding: 31 gives (7905 + 15) / 31 = 255 and 16 gives
        // 132. Full and empty channels therefore compare exactly at either depth.
        return c(10) << 16 | c(5) << 8 | c(0);
    }
    return v & 0xFFFFFF;
}

TEST_F(D3DScreenGL, AScreenshotReadsTheFrameBack)
{
    TD3DRender& render = rig.Render();
    render.BeginFrame();
    render.SetClearValues(0xFF0000FFu, 1.0f, 0);
    render.Clear(3);
    // The viewport confines the clear that follows, here to x 0 to 7 and y 40 to 47. Its y counts
    // from the top, so a backend that forgot to flip it would colour the wrong corner.
    render.SetViewport(0, 40, 8, 8);  // bottom-left corner
    render.SetClearValues(0xFFFF0000u, 1.0f, 0);
    render.Clear(2);
    render.SetViewport(56, 0, 8, 8);  // top-right corner
    render.SetClearValues(0xFF00FF00u, 1.0f, 0);
    render.Clear(2);
    render.EndFrame();
    TBuffer shot;
    const int32_t size = render.SaveScreenshot(shot);
    ASSERT_GT(size, 0);
    const Targa t = ToTarga(shot, size);
    ASSERT_EQ(t.Width(), 64u);
    ASSERT_EQ(t.Height(), 48u);
    EXPECT_EQ(t.U8(2), 2u);
    // The depth follows the context's back buffer: 12332 bytes at four per pixel, 6188 at two.
    EXPECT_EQ(size_t(size), 44 + 64 * 48 * t.Bytes());
    // Stored bottom-up: the first pixel of the file is the red bottom-left corner.
    EXPECT_EQ(Rgb(t, 0, 47), 0xFF0000u);
    EXPECT_EQ(Rgb(t, 63, 0), 0x00FF00u);
    EXPECT_EQ(Rgb(t, 32, 24), 0x0000FFu);
    // The first column to the right of the red corner is still blue, so the clear stopped at the
    // viewport's edge.
    EXPECT_EQ(Rgb(t, 8, 47), 0x0000FFu);
    render.Present();
}

// The viewer's order: the shot of each frame, taken when it is drawn and before it is presented,
// shows that frame and not the one presented before it.
TEST_F(D3DScreenGL, EachFramesShotShowsThatFrame)
{
    TD3DRender& render = rig.Render();
    const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        render.BeginFrame();
        render.SetViewport(0, 0, 64, 48);
        render.SetClearValues(colours[frame], 1.0f, 0);
        render.Clear(3);
        render.EndFrame();
        TBuffer shot;
        // If the capture read the presented picture instead, the second frame would show red where
        // green is expected.
        const int32_t size = render.SaveScreenshot(shot);
        ASSERT_GT(size, 0);
        const Targa t = ToTarga(shot, size);
        EXPECT_EQ(Rgb(t, 10, 10), colours[frame] & 0xFFFFFFu);
        render.Present();
    }
}

TEST_F(D3DScreenGL, BlittedImagesLandPixelExact)
{
    TD3DRender& render = rig.Render();
    TImage picture = SolidImage(4, 2, 0, 0, 0, 128);
    // Four bytes per pixel in the order red, green, blue, alpha, with four pixels to a row, so (3,
    // 1) starts at byte 4 * 7. Unlock comes before the picture is handed to CreateImage.
    uint8_t* px = picture.m_Pixels.Lock();
    px[0] = 255;               // (0, 0) red
    px[4 * 3 + 1] = 255;       // (3, 0) green
    px[4 * 4 + 2] = 255;       // (0, 1) blue
    px[4 * 7 + 0] = 255;       // (3, 1) white
    px[4 * 7 + 1] = 255;
    px[4 * 7 + 2] = 255;
    picture.m_Pixels.Unlock();
    TImageRecord* image = render.CreateImage(picture);
    ASSERT_NE(image, nullptr);
    render.BeginFrame();
    // Grey occurs nowhere in the picture, so a pixel outside the blit can be told from a black one
    // inside it.
    render.SetClearValues(0xFF808080u, 1.0f, 0);
    render.Clear(3);
    const TRenderRect same{10, 5, 4, 2};
    render.BlitImage(image, nullptr, &same);
    const TRenderRect doubled{30, 20, 8, 4};
    render.BlitImage(image, nullptr, &doubled);
    render.EndFrame();
    TBuffer shot;
    const int32_t size = render.SaveScreenshot(shot);
    ASSERT_GT(size, 0);
    const Targa t = ToTarga(shot, size);
    EXPECT_EQ(Rgb(t, 10, 5), 0xFF0000u);
    EXPECT_EQ(Rgb(t, 13, 5), 0x00FF00u);
    EXPECT_EQ(Rgb(t, 10, 6), 0x0000FFu);
    EXPECT_EQ(Rgb(t, 13, 6), 0xFFFFFFu);
    EXPECT_EQ(Rgb(t, 14, 5), 0x808080u);
    // In the doubled copy each texel covers 2 x 2 pixels. (31, 21) is still texel (0, 0), and (37,
    // 23) is offset (7, 3), texel (3, 1).
    EXPECT_EQ(Rgb(t, 31, 21), 0xFF0000u);
    EXPECT_EQ(Rgb(t, 37, 23), 0xFFFFFFu);
    EXPECT_EQ(Rgb(t, 30, 23), 0x0000FFu);
    render.ReleaseImage(&image);
}
}  // namespace
