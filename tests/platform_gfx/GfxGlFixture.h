/*
 * Each test gets its own device: SetUp builds window, driver, buffers and device in that order,
 * and TearDown releases them in reverse. A typical test clears with ClearAll, builds corners with
 * Quad, submits them through DrawFan, then compares Pixel against an expected colour with Near.
 * The helpers share m_Device and assume a back buffer of kWidth x kHeight. Failures inside them
 * are reported through GoogleTest assertions.
 */
#pragma once
// A real OpenGL device on a hidden window of the offscreen video driver, with helpers to draw
// screen-space quads and read pixels back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"

// Member order is the memory layout, because DrawFan passes the array to the device as raw bytes:
// four floats (16 bytes), two packed colours (8) and one texture coordinate pair (8) make 32.
struct ScreenVertex
{
    float x, y, z, rhw;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
// Must change together with ScreenVertex. The size check below catches an added or removed member,
// but not two swapped members of equal size.
constexpr uint32_t kScreenFormat = GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE | GFX_VERTEX_SPECULAR | GFX_VERTEX_TEX1;
static_assert(sizeof(ScreenVertex) == 32, "matches the layout of kScreenFormat");

struct Rgb
{
    int r, g, b;
};

// Alpha is dropped: 0xFF102030 gives {16, 32, 48}.
inline Rgb RgbOf(uint32_t argb)
{
    return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF)};
}

// Channels are compared separately and the tolerance is inclusive: with the default of 1, 127
// matches 128 but 126 does not. The result carries both colours, so EXPECT_TRUE(Near(...)) prints
// them on failure.
inline ::testing::AssertionResult Near(Rgb got, Rgb want, int tolerance = 1)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << ") want (" << want.r
                                         << "," << want.g << "," << want.b << ")";
}

class GlDeviceTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 48;

    // A device on a fresh window; `bits` 16 makes a 5-6-5 back buffer (full-screen creation). The back
    // buffer is always kWidth x kHeight; the window may be of another size.
    void MakeDevice(uint32_t bits = 32, GfxDepthFormat depth = {24, 8}, int windowWidth = kWidth,
                    int windowHeight = kHeight)
    {
        m_Window = wnd_Create("gfx test", windowWidth, windowHeight, WND_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << wnd_GetLastError();
        GfxResult r;
        m_Driver = gfx_OpenGLBackend().OpenDriver(GfxGuid{}, r);
        ASSERT_TRUE(m_Driver) << gfx_ResultName(r);
        std::vector<GfxDeviceDesc> devices;
        ASSERT_EQ(m_Driver->EnumerateDevices(devices), GfxResult::Ok);
        // The skip returns from MakeDevice only, but GoogleTest then leaves out the test body and
        // still runs TearDown, so m_Device may be null there.
        if (devices.empty())
            GTEST_SKIP() << "no OpenGL 3.3 context on this machine: " << gfx_GetLastErrorText();
        m_Desc = devices[0];
        GfxColourBufferDesc colour;
        colour.window = m_Window;
        colour.fullScreen = bits == 16;
        colour.bits = bits;
        // Taken from the constants and not from the window arguments, since ClearAll and Pixel
        // compute with kWidth and kHeight.
        colour.width = kWidth;
        colour.height = kHeight;
        ASSERT_EQ(m_Driver->CreateColourBuffers(colour), GfxResult::Ok) << gfx_GetLastErrorText();
        // Passing a depthBits of 0 gives a device without a depth buffer.
        if (depth.depthBits)
        {
            ASSERT_EQ(m_Driver->CreateDepthBuffer(depth), GfxResult::Ok) << gfx_GetLastErrorText();
        }
        m_Device = m_Driver->CreateDevice(m_Desc.guid, r);
        ASSERT_TRUE(m_Device) << gfx_ResultName(r) << ": " << gfx_GetLastErrorText();
        // The plain state the tests start from: no culling, no depth test, no lighting-style extras.
        Set(GfxRenderState::CullMode, gfx_Value(GfxCull::None));
        Set(GfxRenderState::ZEnable, 0);
        SetStage(0, GfxStageState::ColourOp, gfx_Value(GfxTexOp::SelectArg2));
        SetStage(0, GfxStageState::AlphaOp, gfx_Value(GfxTexOp::SelectArg2));
    }

    void SetUp() override
    {
        ASSERT_TRUE(wnd_Init()) << wnd_GetLastError();
        MakeDevice();
    }

    // GoogleTest calls this even when SetUp failed or skipped, so it may find only some of the
    // objects created. The device goes before its driver, and both before the window they draw to.
    void TearDown() override
    {
        m_Device.reset();
        m_Driver.reset();
        wnd_Destroy(m_Window);
        wnd_Shutdown();
    }

    // ASSERT_EQ needs a function returning void and leaves only this helper: a failure marks the
    // test as failed, but the caller carries on.
    void Set(GfxRenderState s, uint32_t v) { ASSERT_EQ(m_Device->SetRenderState(s, v), GfxResult::Ok); }
    void SetStage(uint32_t stage, GfxStageState s, uint32_t v)
    {
        ASSERT_EQ(m_Device->SetStageState(stage, s, v), GfxResult::Ok);
    }

    // Widens the viewport to the whole buffer for the clear and then puts the test's own viewport
    // back. Depth is reset to 1.0 and stencil to 0.
    void ClearAll(uint32_t colour)
    {
        GfxRect all{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
        GfxViewport keep;
        m_Device->GetViewport(keep);
        GfxViewport full{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight), 0, 1};
        ASSERT_EQ(m_Device->SetViewport(full), GfxResult::Ok);
        ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET | GFX_CLEAR_DEPTH | GFX_CLEAR_STENCIL, &all, colour, 1.0f, 0),
                  GfxResult::Ok);
        ASSERT_EQ(m_Device->SetViewport(keep), GfxResult::Ok);
    }

    // An axis-aligned quad of screen pixels [x0, x1) x [y0, y1) at one depth and 1/w.
    static std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, float z, float rhw, uint32_t diffuse,
                                          uint32_t specular = 0xFF000000u)
    {
        // Corners run clockwise on screen from the top left, so a fan splits them into triangles
        // 0-1-2 and 0-2-3. Texture coordinates span the full 0 to 1 range across the quad.
        return {{x0, y0, z, rhw, diffuse, specular, 0, 0},
                {x1, y0, z, rhw, diffuse, specular, 1, 0},
                {x1, y1, z, rhw, diffuse, specular, 1, 1},
                {x0, y1, z, rhw, diffuse, specular, 0, 1}};
    }

    // Wraps the draw in its own scene, so it must not be called between BeginScene and EndScene.
    // Another format must still describe data laid out as ScreenVertex.
    void DrawFan(const std::vector<ScreenVertex>& v, uint32_t format = kScreenFormat)
    {
        ASSERT_EQ(m_Device->BeginScene(), GfxResult::Ok);
        ASSERT_EQ(m_Device->DrawPrimitive(GfxPrimitive::TriangleFan, format, v.data(), static_cast<uint32_t>(v.size())),
                  GfxResult::Ok);
        ASSERT_EQ(m_Device->EndScene(), GfxResult::Ok);
    }

    // The whole back buffer, top row first, as 0x00RRGGBB words.
    std::vector<uint32_t> ReadAll()
    {
        GfxLockedRect rect;
        std::vector<uint32_t> pixels;
        EXPECT_EQ(m_Device->LockBackBuffer(rect), GfxResult::Ok);
        if (!rect.bits)
            return pixels;
        EXPECT_EQ(rect.format, GfxFormat::X8R8G8B8);
        pixels.resize(static_cast<size_t>(rect.width) * rect.height);
        // Rows are copied one by one because the pitch, in bytes, may be larger than width * 4.
        for (uint32_t y = 0; y < rect.height; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * rect.width],
                        static_cast<const uint8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch, rect.width * 4);
        EXPECT_EQ(m_Device->UnlockBackBuffer(), GfxResult::Ok);
        // Clears the unused top byte, so pixels can be compared directly with 0x00RRGGBB values.
        for (uint32_t& p : pixels)
            p &= 0xFFFFFF;
        return pixels;
    }

    // Expects x below kWidth and y below kHeight: (10, 2) reads index 2 * 64 + 10 = 138. Every
    // call copies the whole back buffer, so a test probing many points does better to call ReadAll
    // once.
    Rgb Pixel(int x, int y)
    {
        std::vector<uint32_t> all = ReadAll();
        if (all.empty())
            return {-1, -1, -1};
        return RgbOf(all[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)]);
    }

    // A texture of one level filled from 0xAARRGGBB texels (top row first) in an 8-8-8-8 format.
    std::unique_ptr<GfxTexture> MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels,
                                            GfxFormat format = GfxFormat::A8R8G8B8)
    {
        // The texels must hold at least w * h entries, and the format must use 4 bytes per texel,
        // as the row copy assumes. The result is null if creation fails.
        GfxTextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        GfxResult r;
        std::unique_ptr<GfxTexture> texture = m_Device->CreateTexture(desc, r);
        EXPECT_EQ(r, GfxResult::Ok);
        if (!texture)
            return texture;
        GfxLockedRect rect;
        EXPECT_EQ(texture->Lock(0, rect), GfxResult::Ok);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch, &texels[y * w], w * 4);
        EXPECT_EQ(texture->Unlock(0), GfxResult::Ok);
        return texture;
    }

    // A raw pointer, so TearDown has to destroy it explicitly, unlike the two owners below.
    WndWindow* m_Window = nullptr;
    std::unique_ptr<GfxDriver> m_Driver;
    std::unique_ptr<GfxDevice> m_Device;
    GfxDeviceDesc m_Desc;
};
