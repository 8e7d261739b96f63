/*
 * Builds and frees a memory context with a bitmap selected into it. Create empties the holder
 * through Destroy, converts the image to RGBA, then makes and fills the bitmap before selecting
 * it; a refusal ends in Fail, which does not return.
 */
#include "library/render/dib/TImageDC.h"

#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/ImageDib.h"
#include "platform/window/Window.h"

namespace
{
[[noreturn]] void Fail(const char* text)
{
    dbg_MessageBox(text, "error", SYS_MB_OK);
    DBG_ABORT();
}
} // namespace

TImageDC::~TImageDC()
{
    Destroy();
}

int TImageDC::Destroy()
{
    // The context marks a filled holder: a second call finds none and frees nothing.
    if (!m_hDC)
        return 0;
    m_pBits.clear();
    m_pBits.shrink_to_fit();
    // The bitmap is still selected into the context, so the context goes first.
    wnd_DeleteMemoryContext(m_hDC);
    wnd_DeleteBitmap(m_hBitmap);
    m_hDC = nullptr;
    m_hBitmap = nullptr;
    return 1;
}

void TImageDC::Create(const TImage& image, const TPalette* palette)
{
    Destroy();
    const TImage rgba = img_ToRGBA(image, palette);
    m_hDC = wnd_CreateMemoryContext(nullptr);
    if (!m_hDC)
        Fail("Cannot create memory DC!");
    m_pBits = img_ToBitmap(rgba);
    m_hBitmap = wnd_CreateBitmap(nullptr, rgba.m_Width, rgba.m_Height);
    if (!m_hBitmap || !wnd_SetBitmapBits(m_hBitmap, m_pBits.data(), m_pBits.size()))
    {
        m_pBits.clear();
        wnd_DeleteBitmap(m_hBitmap);
        m_hBitmap = nullptr;
        Fail("Cannot create bitmap!");
    }
    if (!wnd_SelectBitmap(m_hDC, m_hBitmap))
        Fail("Cannot select bitmap into memory DC");
}
