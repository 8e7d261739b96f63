#pragma once
// A driver and device opened on the recording graphics backend, for tests that work on device
// resources without a renderer in front of them.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gfx/GfxFake.h"

// Opens the backend's default driver and its first device, with colour buffers of the size given on
// a stand-in window (the backend only needs a window to be named). A failed step is a fatal test
// failure: call it under ASSERT_NO_FATAL_FAILURE.
inline void OpenFakeDevice(GfxFakeBackend& backend, uint32_t width, uint32_t height,
                           std::unique_ptr<GfxDriver>& driver, std::unique_ptr<GfxDevice>& device)
{
    static int windowStandIn = 0;
    GfxResult r;
    driver = backend.OpenDriver(GfxGuid{}, r);
    ASSERT_TRUE(driver);
    std::vector<GfxDeviceDesc> devices;
    ASSERT_EQ(driver->EnumerateDevices(devices), GfxResult::Ok);
    ASSERT_FALSE(devices.empty());
    GfxColourBufferDesc colour;
    colour.window = reinterpret_cast<WndWindow*>(&windowStandIn);
    colour.width = width;
    colour.height = height;
    ASSERT_EQ(driver->CreateColourBuffers(colour), GfxResult::Ok);
    device = driver->CreateDevice(devices[0].guid, r);
    ASSERT_TRUE(device);
}
