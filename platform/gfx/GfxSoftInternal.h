#pragma once
// Inside the software display layer: the memory surfaces, palettes and clippers are the same for
// every backend; a backend supplies only the host below (the display it plays, and how a finished
// picture reaches the screen).
#include <memory>

#include "platform/gfx/GfxSoft.h"

struct GfxSoftSurfaceData;

class GfxSoftHost
{
public:
    virtual ~GfxSoftHost() = default;

    // Called as every call begins; an answer other than Ok fails the call before it does anything.
    virtual GfxResult Enter(GfxSoftCall) { return GfxResult::Ok; }
    // Called as every call ends, with what it did.
    virtual void Record(const GfxSoftRecord&) {}
    // True while locks, flips and blits must answer StillDrawing.
    virtual bool Busy() { return false; }
    // Extra bytes at the end of every row of new surfaces.
    virtual uint32_t PitchPadding() { return 0; }

    virtual bool IsWindow(WndWindow* window) = 0;
    virtual GfxResult GetIdentifier(GfxDriverIdentifier& identifier) = 0;
    virtual GfxResult GetCaps(GfxSoftDriverCaps& hardware, GfxSoftDriverCaps& emulation) = 0;
    virtual GfxResult GetVideoMemory(uint32_t& total, uint32_t& free) = 0;
    virtual GfxResult EnumerateModes(std::vector<GfxSoftMode>& modes) = 0;
    virtual GfxSoftMode Desktop() = 0;
    virtual GfxResult EnterFullScreen(WndWindow* window, const GfxSoftMode& mode) = 0;
    virtual GfxResult LeaveFullScreen(WndWindow* window) = 0;
    virtual GfxResult TestCooperativeLevel() = 0;
    virtual GfxResult ClientRect(WndWindow* window, GfxRect& rect, bool& minimised) = 0;
    // Puts a picture (0x00RRGGBB, top row first, width x height) into the window: scaled over the
    // whole drawable keeping its proportions when `fill` is false, stretched over all of it otherwise.
    virtual void Show(WndWindow* window, const uint32_t* pixels, uint32_t width, uint32_t height, bool fill) = 0;
    // The driver that used the window is gone: drop what was kept for showing pictures in it.
    virtual void ForgetWindow(WndWindow*) {}
    // A driver of the host was destroyed (after ForgetWindow).
    virtual void DriverClosed() {}

    // Counters of live objects, kept by the shared code.
    int liveSurfaces = 0;
    int livePalettes = 0;
    int liveDrivers = 0;
    // Every surface memory alive on the host, for losing them all at once.
    std::vector<GfxSoftSurfaceData*> surfaceData;
};

// A driver over memory surfaces for the host.
std::unique_ptr<GfxSoftDriver> gfx_MakeSoftDriver(const std::shared_ptr<GfxSoftHost>& host);
// Marks every live surface of every driver of the host lost.
void gfx_LoseSoftSurfaces(GfxSoftHost* host);
