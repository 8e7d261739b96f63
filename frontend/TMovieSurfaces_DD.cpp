/*
 * Lets a movie be drawn on the software render device: pictures are written into its locked back
 * surface, which is then flipped or blitted to the front one. The surfaces and the window are raw
 * pointers taken once at construction, so they must outlive this object.
 */
#include "frontend/TMovieSurfaces_DD.h"

#include "library/render/soft/TRenderDevice_DD.h"
#include "platform/window/Window.h"

namespace
{
void FromFormat(const GfxSoftPixelFormat& f, TMovieSurfaceDesc& desc)
{
    // A palettised surface has no channel masks: its type comes out unsupported.
    desc.bitCount = f.bitCount;
    desc.redMask = f.redMask;
    desc.greenMask = f.greenMask;
    desc.blueMask = f.blueMask;
}
} // namespace

TMovieSurfaces_DD::TMovieSurfaces_DD(GfxSoftSurface* back, GfxSoftSurface* front, WndWindow* window, bool fullScreen)
    : m_pBack(back), m_pFront(front), m_pWindow(window), m_bFullScreen(fullScreen)
{
}

TMovieSurfaces_DD::TMovieSurfaces_DD(TRenderDevice_DD& device)
    : TMovieSurfaces_DD(device.m_pBackBuffer.get(), device.m_pFrontBuffer.get(), device.GetWindow(),
                        device.m_Settings.bFullScreen != 0)
{
}

bool TMovieSurfaces_DD::LockBack(TMovieSurfaceDesc& desc)
{
    GfxSoftLock lock;
    // On failure desc is left as it was.
    if (!m_pBack || m_pBack->Lock(GFXSOFT_LOCK_WAIT | GFX_LOCK_WRITEONLY, lock) != GfxResult::Ok)
        return false;
    FromFormat(lock.format, desc);
    desc.width = lock.width;
    desc.height = lock.height;
    desc.bits = lock.bits;
    desc.pitch = lock.pitch;
    return true;
}

void TMovieSurfaces_DD::UnlockBack()
{
    if (m_pBack)
        m_pBack->Unlock();
}

bool TMovieSurfaces_DD::DescribeBack(TMovieSurfaceDesc& desc)
{
    if (!m_pBack)
        return false;
    FromFormat(m_pBack->GetFormat(), desc);
    desc.width = m_pBack->GetWidth();
    desc.height = m_pBack->GetHeight();
    // Without a lock there is no address to give, and the movie player takes null bits as a
    // surface it cannot draw on.
    desc.bits = nullptr;
    desc.pitch = 0;
    return true;
}

bool TMovieSurfaces_DD::Present()
{
    if (!m_pFront)
        return false;
    // Full screen needs no window check or size, since the surfaces are flipped instead of copied.
    if (m_bFullScreen)
        return m_pFront->Flip(true) == GfxResult::Ok;
    if (!m_pWindow || wnd_IsMinimised(m_pWindow))
        return false;
    int width = 0, height = 0;
    // The size is read anew for each picture, so a window resized during the movie is followed.
    wnd_GetClientSize(m_pWindow, width, height);
    if (width <= 0 || height <= 0)
        return false;
    // A blit onto the windowed primary is in client coordinates and waits until it is done.
    GfxRect dest{0, 0, width, height};
    return m_pFront->Blit(&dest, m_pBack, nullptr, true) == GfxResult::Ok;
}
