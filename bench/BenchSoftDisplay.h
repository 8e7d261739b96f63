#pragma once
// A software renderer on a hidden window of the headless display, for the benchmarks that draw real
// frames: made whole or not at all (render null), and taken down in the reverse order.
#include <cstdint>

#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/TSoftRender.h"
#include "platform/window/Window.h"

struct TBenchSoftDisplay
{
    TRenderAPI_Software api;
    WndWindow* window = nullptr;
    TRenderDevice* device = nullptr;
    TRender* render = nullptr;

    TBenchSoftDisplay(const char* title, int32_t width, int32_t height)
    {
        window = wnd_Create(title, width, height, WND_HIDDEN);
        TDeviceSettings settings{};
        settings.hWnd = window;
        settings.nBuffers = 2;
        settings.mode = TDisplayMode{uint32_t(width), uint32_t(height), 8, 0};
        device = window ? api.CreateDevice(&settings) : nullptr;
        render = device ? api.CreateRenderer(device) : nullptr;
        if (render)
            render->Initialize(width, height, 8);
    }
    ~TBenchSoftDisplay()
    {
        if (render)
            api.DestroyRenderer(render);
        if (device)
            api.DestroyDevice(device);
        if (window)
            wnd_Destroy(window);
    }
    TBenchSoftDisplay(const TBenchSoftDisplay&) = delete;
    TBenchSoftDisplay& operator=(const TBenchSoftDisplay&) = delete;
};
