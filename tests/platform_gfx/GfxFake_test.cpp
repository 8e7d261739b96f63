/*
 * Tests the fake gfx backend, which plays a driver and device from a configuration, records the
 * calls made on them and can be told to fail chosen calls. The fixture opens the driver and
 * creates the colour buffers, the depth buffer and then the device; the fake refuses the later
 * steps without colour buffers. Tests act through the GfxDriver and GfxDevice interfaces and then
 * look at the result through the backend: its records, its log text and the GfxFakeDevice behind
 * m_Device. Configuration changes are made before the driver is opened.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/GfxFake.h"

namespace
{

// Any non-null handle will do for the fake: it never touches the window.
WndWindow* const kWindow = reinterpret_cast<WndWindow*>(0x1000);

class GfxFakeTest : public ::testing::Test
{
protected:
    // Opens the primary driver and makes a live device on buffers of the given size and depth.
    void MakeDevice(uint32_t width = 32, uint32_t height = 16, bool fullScreen = false, uint32_t bits = 16)
    {
        // The ASSERT macros return from the function they stand in, so this helper is void and
        // hands its results over through m_Driver and m_Device.
        GfxResult r;
        m_Driver = m_Backend.OpenDriver(GfxGuid{}, r);
        ASSERT_TRUE(m_Driver) << gfx_ResultName(r);
        GfxColourBufferDesc desc;
        desc.window = kWindow;
        desc.fullScreen = fullScreen;
        desc.bits = bits;
        desc.width = width;
        desc.height = height;
        ASSERT_EQ(m_Driver->CreateColourBuffers(desc), GfxResult::Ok);
        ASSERT_EQ(m_Driver->CreateDepthBuffer({16, 0}), GfxResult::Ok);
        std::vector<GfxDeviceDesc> devices;
        ASSERT_EQ(m_Driver->EnumerateDevices(devices), GfxResult::Ok);
        ASSERT_EQ(devices.size(), 1u);
        m_Device = m_Driver->CreateDevice(devices[0].guid, r);
        ASSERT_TRUE(m_Device) << gfx_ResultName(r);
        // m_Device owns the device; the backend hands out the same object as a GfxFakeDevice,
        // whose extra readers the tests use.
        ASSERT_EQ(m_Backend.Device(), m_Device.get());
    }

    // Members are destroyed in reverse order, so the device goes first, then the driver, and the
    // backend is still there to record the release.
    GfxFakeBackend m_Backend;
    std::unique_ptr<GfxDriver> m_Driver;
    std::unique_ptr<GfxDevice> m_Device;
};

TEST_F(GfxFakeTest, RecordsCallsWithTheirArgumentsAndKeepsState)
{
    MakeDevice();
    // Drops what MakeDevice recorded, so that the count of four and the log below cover this
    // test's calls only.
    m_Backend.ClearRecords();
    ASSERT_EQ(m_Device->SetRenderState(GfxRenderState::SrcBlend, gfx_Value(GfxBlend::SrcAlpha)), GfxResult::Ok);
    ASSERT_EQ(m_Device->SetStageState(1, GfxStageState::ColourOp, gfx_Value(GfxTexOp::Add)), GfxResult::Ok);
    // A refused call is still recorded, with its result after the arrow in the log.
    EXPECT_EQ(m_Device->SetRenderState(GfxRenderState::ZFunc, 42), GfxResult::InvalidCall);
    uint32_t value = 0;
    ASSERT_EQ(m_Device->GetRenderState(GfxRenderState::ZFunc, value), GfxResult::Ok);
    EXPECT_EQ(value, gfx_Value(GfxCompare::LessEqual)) << "the refused value was not taken";

    ASSERT_EQ(m_Backend.Records().size(), 4u);
    EXPECT_EQ(m_Backend.Count(GfxCall::SetRenderState), 2u);
    EXPECT_EQ(m_Backend.Log(), "SetRenderState SrcBlend=4\n"
                               "SetStageState 1 ColourOp=6\n"
                               "SetRenderState ZFunc=42 -> InvalidCall\n"
                               "GetRenderState ZFunc=3\n");
    const GfxFakeDevice* fake = m_Backend.Device();
    EXPECT_EQ(fake->RenderState(GfxRenderState::SrcBlend), gfx_Value(GfxBlend::SrcAlpha));
    EXPECT_EQ(fake->StageState(1, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Add));
    EXPECT_EQ(fake->StageState(0, GfxStageState::ColourOp), gfx_Value(GfxTexOp::Modulate)) << "defaults";
    // Stage 2 reads coordinate pair 2 by default, its own number.
    EXPECT_EQ(fake->StageState(2, GfxStageState::TexCoordIndex), 2u);

    // Deleting the device records its release and makes the backend forget it, so fake must not be
    // used after this line.
    m_Device.reset();
    EXPECT_EQ(m_Backend.Device(), nullptr);
    EXPECT_EQ(m_Backend.Records().back().call, GfxCall::ReleaseDevice);
}

TEST_F(GfxFakeTest, ScriptedFailuresRunInOrderAndChangeNothing)
{
    MakeDevice();
    // Scripts for the same call queue up: two SurfaceLost, then one WrongMode, then the call works
    // normally again.
    m_Backend.FailNext(GfxCall::SetRenderState, GfxResult::SurfaceLost, 2);
    m_Backend.FailNext(GfxCall::SetRenderState, GfxResult::WrongMode);
    m_Backend.FailNext(GfxCall::Present, GfxResult::StillDrawing, -1);
    const GfxResult expected[] = {GfxResult::SurfaceLost, GfxResult::SurfaceLost, GfxResult::WrongMode, GfxResult::Ok};
    for (GfxResult want : expected)
    {
        EXPECT_EQ(m_Device->SetRenderState(GfxRenderState::FogEnable, 1), want);
        // A scripted failure has to leave the state alone, so FogEnable stays 0 for three rounds
        // and turns 1 in the fourth.
        EXPECT_EQ(m_Backend.Device()->RenderState(GfxRenderState::FogEnable), want == GfxResult::Ok ? 1u : 0u);
    }
    // A script on one call leaves the others alone; a script for ever lasts until cleared.
    EXPECT_EQ(m_Device->BeginScene(), GfxResult::Ok);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_Device->Present(), GfxResult::StillDrawing);
    EXPECT_EQ(m_Backend.Device()->PresentCount(), 0u);
    m_Backend.ClearFailures();
    EXPECT_EQ(m_Device->Present(), GfxResult::Ok);
    EXPECT_EQ(m_Backend.Device()->PresentCount(), 1u);

    // Failures reach drivers and resources too.
    m_Backend.FailNext(GfxCall::TestCooperativeLevel, GfxResult::SurfaceLost, 3);
    int rounds = 0;
    // Each pass uses up one scripted failure; the fourth call succeeds and ends the loop.
    while (m_Driver->TestCooperativeLevel() != GfxResult::Ok)
        ++rounds;
    EXPECT_EQ(rounds, 3);
    GfxResult r;
    std::unique_ptr<GfxSurface> surface = m_Device->CreateImageSurface(4, 4, r);
    ASSERT_TRUE(surface);
    // Without a count the script covers one call, so the second query is Ok again.
    m_Backend.FailNext(GfxCall::SurfaceIsLost, GfxResult::SurfaceLost);
    EXPECT_EQ(surface->IsLost(), GfxResult::SurfaceLost);
    EXPECT_EQ(surface->IsLost(), GfxResult::Ok);
    m_Backend.FailNext(GfxCall::CreateTexture, GfxResult::OutOfVideoMemory);
    GfxTextureDesc desc{8, 8, 1, GfxFormat::R5G6B5, false};
    // A failed creation returns null and leaves the reason in r.
    EXPECT_FALSE(m_Device->CreateTexture(desc, r));
    EXPECT_EQ(r, GfxResult::OutOfVideoMemory);
}

TEST_F(GfxFakeTest, DriverPlaysItsConfigurationAndChecksTheOrderOfCreation)
{
    // A device whose only depth format carries stencil, on a 16-bit desktop.
    GfxFakeConfig& config = m_Backend.Config();
    config.drivers[0].devices[0].depthFormats = {{24, 8}};
    config.drivers[0].desktop.bits = 16;
    GfxResult r;
    m_Driver = m_Backend.OpenDriver(GfxGuid{}, r);
    ASSERT_TRUE(m_Driver);
    EXPECT_FALSE(m_Backend.OpenDriver(gfx_GuidFromId(5), r));
    EXPECT_EQ(r, GfxResult::NotFound);
    EXPECT_EQ(m_Driver->GetDesktopBits(), 16u);

    const GfxGuid device = config.drivers[0].devices[0].desc.guid;
    // A missing step is InvalidCall, an unknown guid or format NotFound. Here the guid is right,
    // so only the missing colour buffers can be the cause; guid 9 further down is tried after the
    // buffers exist.
    EXPECT_FALSE(m_Driver->CreateDevice(device, r));
    EXPECT_EQ(r, GfxResult::InvalidCall) << "no colour buffers";
    EXPECT_EQ(m_Driver->CreateDepthBuffer({24, 8}), GfxResult::InvalidCall) << "no colour buffers";

    GfxColourBufferDesc colour;
    colour.window = kWindow;
    colour.width = 40;
    colour.height = 30;
    colour.bits = 32; // windowed: the desktop's depth decides
    ASSERT_EQ(m_Driver->CreateColourBuffers(colour), GfxResult::Ok);
    EXPECT_EQ(m_Driver->CreateDepthBuffer({16, 0}), GfxResult::NotFound);
    ASSERT_EQ(m_Driver->CreateDepthBuffer({24, 8}), GfxResult::Ok);
    EXPECT_FALSE(m_Driver->CreateDevice(gfx_GuidFromId(9), r));
    EXPECT_EQ(r, GfxResult::NotFound);
    m_Device = m_Driver->CreateDevice(device, r);
    ASSERT_TRUE(m_Device);
    // 32 bits were asked for, but the window takes the 16-bit desktop's format.
    EXPECT_EQ(m_Device->GetBackBufferFormat(), GfxFormat::R5G6B5);
    EXPECT_EQ(m_Device->GetBackBufferWidth(), 40u);

    // Display modes change only when exclusive; the current mode follows.
    GfxDisplayMode mode;
    ASSERT_EQ(m_Driver->GetDisplayMode(mode), GfxResult::Ok);
    EXPECT_EQ(mode.width, 1024u);
    // No cooperative level has been set yet; the same call succeeds below once the level is
    // Exclusive.
    EXPECT_EQ(m_Driver->SetDisplayMode({640, 480, 16, 0}), GfxResult::InvalidCall);
    ASSERT_EQ(m_Driver->SetCooperativeLevel(kWindow, GfxCooperation::Exclusive), GfxResult::Ok);
    ASSERT_EQ(m_Driver->SetDisplayMode({640, 480, 16, 0}), GfxResult::Ok);
    ASSERT_EQ(m_Driver->GetDisplayMode(mode), GfxResult::Ok);
    EXPECT_EQ(mode.width, 640u);
    ASSERT_EQ(m_Driver->RestoreDisplayMode(), GfxResult::Ok);
    ASSERT_EQ(m_Driver->GetDisplayMode(mode), GfxResult::Ok);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(m_Driver->SetCooperativeLevel(nullptr, GfxCooperation::Normal), GfxResult::InvalidCall);

    const std::vector<GfxRecord> made = m_Backend.Find(GfxCall::CreateColourBuffers);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].width, 40u);
    // The record keeps what was asked for, 32 bits, and not the 16 that the buffers ended up with.
    EXPECT_EQ(made[0].value, 32u);
    EXPECT_EQ(made[0].object, kWindow);
}

TEST_F(GfxFakeTest, DrawsAreCheckedAndKeepCopiesOfTheirVertices)
{
    MakeDevice();
    // Matches the format below byte for byte, 16 for the screen position and 4 for the colour, so
    // recorded bytes can be copied straight back into it.
    struct Vertex
    {
        float x, y, z, rhw;
        uint32_t diffuse;
    };
    const uint32_t format = GFX_VERTEX_SCREEN | GFX_VERTEX_DIFFUSE;
    Vertex v[3] = {{0, 0, 0.5f, 1, 1}, {4, 0, 0.5f, 1, 2}, {0, 4, 0.5f, 1, 3}};
    const uint16_t indices[3] = {0, 1, 2};
    const uint16_t past[3] = {0, 1, 3};
    EXPECT_EQ(m_Device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, format, v, 3, indices, 3),
              GfxResult::NotInScene);
    ASSERT_EQ(m_Device->BeginScene(), GfxResult::Ok);
    EXPECT_TRUE(m_Backend.Device()->InScene());
    EXPECT_EQ(m_Device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, format, v, 3, past, 3),
              GfxResult::InvalidCall);
    EXPECT_EQ(m_Device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, 0x3, v, 3, indices, 3),
              GfxResult::InvalidCall);
    m_Backend.ClearRecords();
    ASSERT_EQ(m_Device->DrawIndexedPrimitive(GfxPrimitive::TriangleList, format, v, 3, indices, 3), GfxResult::Ok);
    v[1].diffuse = 99; // the record holds what was drawn, not the caller's buffer
    const GfxRecord& draw = m_Backend.Records().back();
    EXPECT_EQ(draw.ToString(), "DrawIndexedPrimitive TriangleList format=0x5 vertices=3 indices=3");
    ASSERT_EQ(draw.vertices.size(), sizeof(v));
    Vertex drawn[3];
    std::memcpy(drawn, draw.vertices.data(), sizeof(drawn));
    EXPECT_EQ(drawn[1].diffuse, 2u);
    EXPECT_EQ(draw.indices, std::vector<uint16_t>({0, 1, 2}));

    // Vertex-buffer draws copy the range they use, counted from the first vertex.
    GfxResult r;
    std::unique_ptr<GfxVertexBuffer> buffer = m_Device->CreateVertexBuffer(format, 10, r);
    ASSERT_TRUE(buffer);
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(buffer->Lock(GFX_LOCK_DISCARD, data, size), GfxResult::Ok);
    EXPECT_EQ(size, 10 * sizeof(Vertex));
    for (uint32_t i = 0; i < 10; ++i)
        static_cast<Vertex*>(data)[i] = {0, 0, 0, 1, 100 + i};
    EXPECT_EQ(m_Device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, buffer.get(), 5, 3, indices, 3),
              GfxResult::InvalidCall)
        << "still locked";
    ASSERT_EQ(buffer->Unlock(), GfxResult::Ok);
    // First vertex 5 with a count of 3 uses vertices 5 to 7. The indices stay relative to the
    // first vertex, so 0, 1 and 2 reach the colours 105 to 107.
    ASSERT_EQ(m_Device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, buffer.get(), 5, 3, indices, 3),
              GfxResult::Ok);
    std::memcpy(drawn, m_Backend.Records().back().vertices.data(), sizeof(drawn));
    EXPECT_EQ(drawn[0].diffuse, 105u);
    EXPECT_EQ(drawn[2].diffuse, 107u);
    // 8 + 3 = 11 vertices would be needed and the buffer holds 10.
    EXPECT_EQ(m_Device->DrawIndexedPrimitiveVB(GfxPrimitive::TriangleList, buffer.get(), 8, 3, indices, 3),
              GfxResult::InvalidCall)
        << "past the end of the buffer";
    ASSERT_EQ(m_Device->EndScene(), GfxResult::Ok);
    EXPECT_EQ(m_Device->EndScene(), GfxResult::NotInScene);
    EXPECT_EQ(m_Device->GetDrawCallCount(), 2u) << "refused draws are not counted";
}

TEST_F(GfxFakeTest, BackBufferTakesClearsAndBlitsAtItsPitch)
{
    // Six spare bytes a row make the pitch 8 * 2 + 6 = 22, so code that takes the pitch for twice
    // the width writes to the wrong place and fails here.
    m_Backend.Config().pitchPadding = 6;
    // Full screen, because in a window the desktop's depth would decide the format.
    MakeDevice(8, 4, true, 16);
    GfxFakeDevice* fake = m_Backend.Device();
    ASSERT_EQ(m_Device->GetBackBufferFormat(), GfxFormat::R5G6B5);
    EXPECT_EQ(fake->BackBufferPitch(), 8 * 2 + 6);
    ASSERT_EQ(m_Device->SetViewport({2, 1, 4, 2, 0, 1}), GfxResult::Ok);
    EXPECT_EQ(m_Device->SetViewport({2, 1, 7, 2, 0, 1}), GfxResult::InvalidCall);
    ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET | GFX_CLEAR_DEPTH, nullptr, 0xFF00FF00u, 1, 0), GfxResult::Ok);
    // Columns 0 to 2 and rows 0 to 9, against a viewport of columns 2 to 5 and rows 1 to 2: column
    // 2 alone turns red.
    GfxRect wide{0, 0, 3, 10};
    ASSERT_EQ(m_Device->Clear(GFX_CLEAR_TARGET, &wide, 0xFFFF0000u, 1, 0), GfxResult::Ok);

    auto at = [&](const GfxLockedRect& rect, int x, int y) {
        uint16_t p;
        // For (2, 1) this is byte 1 * 22 + 2 * 2 = 26. memcpy reads the texel without needing an
        // aligned uint16_t pointer.
        std::memcpy(&p, static_cast<const uint8_t*>(rect.bits) + y * rect.pitch + x * 2, 2);
        return p;
    };
    GfxLockedRect rect;
    ASSERT_EQ(m_Device->LockBackBuffer(rect), GfxResult::Ok);
    EXPECT_EQ(rect.pitch, 22);
    // Row 0 and columns outside the viewport keep 0; the rectangle was cut to the viewport.
    const uint16_t expected[4][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0xF800, 0x07E0, 0x07E0, 0x07E0, 0, 0},
        {0, 0, 0xF800, 0x07E0, 0x07E0, 0x07E0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(at(rect, x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(m_Device->Present(), GfxResult::InvalidCall) << "not while locked";
    ASSERT_EQ(m_Device->UnlockBackBuffer(), GfxResult::Ok);

    // A 2 x 2 picture blitted at its size and stretched to 4 x 2 (nearest texels).
    GfxResult r;
    std::unique_ptr<GfxSurface> surface = m_Device->CreateImageSurface(2, 2, r);
    ASSERT_TRUE(surface);
    GfxLockedRect pic;
    ASSERT_EQ(surface->Lock(GFX_LOCK_WRITEONLY, pic), GfxResult::Ok);
    EXPECT_EQ(pic.pitch, 2 * 2 + 6);
    const uint16_t texels[2][2] = {{1, 2}, {3, 4}};
    // Copied a row at a time, since the rows are 10 bytes apart and hold 4 bytes of texels.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(pic.bits) + y * pic.pitch, texels[y], 4);
    ASSERT_EQ(surface->Unlock(), GfxResult::Ok);
    ASSERT_EQ(m_Device->BlitFast(surface.get(), nullptr, 6, 2), GfxResult::Ok); // partly off the right edge
    ASSERT_EQ(m_Device->Blit(surface.get(), nullptr, {0, 0, 4, 2}), GfxResult::Ok);
    // Needs columns 1 and 2 of a picture that is two wide. A blit refuses such a source rectangle,
    // where a clear cuts its rectangle to the viewport.
    GfxRect tooBig{1, 1, 2, 2};
    EXPECT_EQ(m_Device->BlitFast(surface.get(), &tooBig, 0, 0), GfxResult::InvalidCall);
    ASSERT_EQ(m_Device->LockBackBuffer(rect), GfxResult::Ok);
    EXPECT_EQ(at(rect, 6, 2), 1);
    EXPECT_EQ(at(rect, 7, 3), 4);
    // Destination column x takes texel column x * 2 / 4, so columns 0 and 1 show the first texel
    // and columns 2 and 3 the second.
    const uint16_t stretched[2][4] = {{1, 1, 2, 2}, {3, 3, 4, 4}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(at(rect, x, y), stretched[y][x]) << x << "," << y;
    ASSERT_EQ(m_Device->UnlockBackBuffer(), GfxResult::Ok);
}

TEST_F(GfxFakeTest, TexturesKeepTheirTexelsAndTheirBindingsAreSafe)
{
    m_Backend.Config().pitchPadding = 4;
    MakeDevice();
    GfxTextureDesc desc{8, 2, 4, GfxFormat::A4R4G4B4, false};
    GfxResult r;
    std::unique_ptr<GfxTexture> texture = m_Device->CreateTexture(desc, r);
    ASSERT_TRUE(texture);
    // Each level halves both sides but stops at 1, so 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1. With
    // the padding the pitches are 20, 12, 8 and 6.
    const uint32_t widths[4] = {8, 4, 2, 1};
    const uint32_t heights[4] = {2, 1, 1, 1};
    for (uint32_t level = 0; level < 4; ++level)
    {
        GfxLockedRect rect;
        ASSERT_EQ(texture->Lock(level, rect), GfxResult::Ok);
        EXPECT_EQ(rect.width, widths[level]);
        EXPECT_EQ(rect.height, heights[level]);
        EXPECT_EQ(rect.pitch, static_cast<int32_t>(widths[level] * 2 + 4));
        // Marks each level with its own byte, so level 2 reads back as 0x12 only if the levels
        // have separate storage.
        static_cast<uint8_t*>(rect.bits)[0] = static_cast<uint8_t>(0x10 + level);
        ASSERT_EQ(texture->Unlock(level), GfxResult::Ok);
    }
    GfxLockedRect again;
    ASSERT_EQ(texture->Lock(2, again), GfxResult::Ok);
    EXPECT_EQ(static_cast<uint8_t*>(again.bits)[0], 0x12) << "the fake keeps what was written";
    // Level 2 is the locked one, so unlocking level 1 fails and leaves that lock in place.
    EXPECT_EQ(texture->Unlock(1), GfxResult::InvalidCall);
    ASSERT_EQ(texture->Unlock(2), GfxResult::Ok);
    EXPECT_EQ(texture->Lock(4, again), GfxResult::InvalidCall);

    desc.format = GfxFormat::Unknown;
    EXPECT_FALSE(m_Device->CreateTexture(desc, r));
    desc = {4096, 4, 1, GfxFormat::R5G6B5, false}; // the fake device's limit is 2048
    EXPECT_FALSE(m_Device->CreateTexture(desc, r));
    EXPECT_EQ(r, GfxResult::InvalidCall);

    ASSERT_EQ(m_Device->SetTexture(0, texture.get()), GfxResult::Ok);
    EXPECT_EQ(m_Backend.Device()->BoundTexture(0), texture.get());
    texture.reset();
    EXPECT_EQ(m_Backend.Device()->BoundTexture(0), nullptr) << "a deleted texture reads as unbound";
    EXPECT_EQ(m_Backend.Count(GfxCall::ReleaseTexture), 1u);
}

} // namespace
