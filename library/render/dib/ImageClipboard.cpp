/*
 * Carries images both ways through the clipboard: ImageFromClipboard fetches the raw DIB bytes and
 * has them decoded, ImageToClipboard hands over the bitmap a TImageDC already holds.
 */
#include "library/render/dib/ImageClipboard.h"

#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/dib/TImageDC.h"
#include "library/render/image/ImageDib.h"
#include "platform/window/Window.h"

bool ImageFromClipboard(WndWindow* window, TImage& image)
{
    std::vector<uint8_t> dib;
    if (!wnd_GetClipboardDib(window, dib))
    {
        dbg_MessageBox("Cannot find DIB on Clipboard!", "error", SYS_MB_OK);
        return false;
    }
    if (!img_FromDIB(dib.data(), dib.size(), image))
    {
        dbg_MessageBox("Inappropriate DIB on Clipboard!", "error", SYS_MB_OK);
        return false;
    }
    return true;
}

bool ImageToClipboard(WndWindow* window, const TImageDC& dc)
{
    // An empty holder answers false here, before the clipboard is touched.
    return dc.m_hBitmap && wnd_SetClipboardBitmap(window, dc.m_hBitmap);
}
