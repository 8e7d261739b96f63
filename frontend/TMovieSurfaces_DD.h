#pragma once
// The movie player's surfaces on the software renderer's device: its back buffer, and its front
// buffer flipped in full screen or blitted onto in a window.
#include "frontend/TMoviePlayer.h"
#include "platform/gfx/GfxSoft.h"

struct WndWindow;
class TRenderDevice_DD;

class TMovieSurfaces_DD : public TMovieSurfaces
{
public:
    TMovieSurfaces_DD(GfxSoftSurface* back, GfxSoftSurface* front, WndWindow* window, bool fullScreen);
    // The surfaces and settings of a live device; null surfaces when it is not live.
    explicit TMovieSurfaces_DD(TRenderDevice_DD& device);

    bool LockBack(TMovieSurfaceDesc& desc) override;
    void UnlockBack() override;
    bool DescribeBack(TMovieSurfaceDesc& desc) override;
    bool Present() override;

private:
    GfxSoftSurface* m_pBack;
    GfxSoftSurface* m_pFront;
    WndWindow* m_pWindow;
    bool m_bFullScreen;
};
