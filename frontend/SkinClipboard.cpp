/*
 * Moves skin pictures between a texture and the system clipboard. Copying follows the texture's
 * descriptor to its 32-bit Targa image, decodes it and hands it over through a device context, and
 * the failures it tests for end in one shared dialog. Pasting refuses the standard set and
 * oversized pictures first, then has BuildSkinTexture write the picture as the temporary texture.
 */
#include "frontend/SkinClipboard.h"

#include <string>

#include "frontend/ScreenSupport.h"
#include "frontend/SkinFiles.h"
#include "frontend/menu/MenuManager.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/render/TTexture.h"
#include "library/render/dib/ImageClipboard.h"
#include "library/render/dib/TImageDC.h"
#include "library/render/image/Targa.h"
#include "platform/window/Window.h"

namespace
{
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

void CopyFailed(MenuManager* manager)
{
    dbg_Printf("Copying the skin to the clipboard failed\n");
    if (manager)
        manager->ShowModalDialog("Error copying to clipboard!", SKIN_DIALOG_OK);
}
} // namespace

bool ClipboardHasSquareBitmap()
{
    WndDibHeader header;
    if (!wnd_GetClipboardImageHeader(header))
        return false;
    // Widened before the sign is dropped, since a height of -2147483648 has no positive 32-bit
    // counterpart. A top-down picture of 256 by -256 counts as square.
    const int64_t height = header.height < 0 ? -int64_t(header.height) : int64_t(header.height);
    return int64_t(header.width) == height && (header.compression == BI_RGB || header.compression == BI_BITFIELDS);
}

bool CopyToClipboard(WndWindow* owner, const char* texture, MenuManager* manager)
{
    if (!texture || !g_pAssetMgr)
    {
        CopyFailed(manager);
        return false;
    }
    // The shown texture's files are the game's own data: a missing one is a broken installation.
    TTexture descriptor(g_pAssetMgr->Get((std::string(texture) + ".tx").c_str()));
    const uint32_t w = descriptor.GetWidth();
    const uint32_t h = descriptor.GetHeight();
    const TString image32 = descriptor.GetLevelImage(TEXIMG_RGBA32, w, h);
    // A descriptor without a 32-bit image for its largest level gives an empty name, which must
    // not reach the lookup as a bare ".tga".
    if (image32.Length() == 0)
    {
        CopyFailed(manager);
        return false;
    }
    const TImage image = tga_Parse(g_pAssetMgr->Get((std::string(image32.c_str()) + ".tga").c_str()));
    if (image.IsEmpty())
    {
        CopyFailed(manager);
        return false;
    }
    TImageDC dc;
    dc.Create(image, nullptr);
    if (!ImageToClipboard(owner, dc))
    {
        CopyFailed(manager);
        return false;
    }
    return true;
}

bool PasteFromClipboard(WndWindow* owner, bool standardSet, MenuManager* manager, int32_t& width, int32_t& height)
{
    if (standardSet)
    {
        if (manager)
            manager->ShowModalDialog(screens::MiscText("STR_Youcannotchangethestandardtexture").GetText(), SKIN_DIALOG_OK);
        return false;
    }
    TImage image;
    if (!ImageFromClipboard(owner, image))
        return false;
    // The image files hold no texture past this; refused before anything is written.
    if (!img_IsSizeAllowed(SkinTextureSide(image.m_Width), SkinTextureSide(image.m_Height)))
    {
        dbg_Printf("Pasted %dx%d picture is too large for a skin\n", image.m_Width, image.m_Height);
        if (manager)
            manager->ShowModalDialog("Inappropriate DIB on Clipboard!", SKIN_DIALOG_OK);
        return false;
    }
    if (!BuildSkinTexture(SKIN_ASSETS_FOLDER, SKIN_TEMP_TEXTURE, image))
        return false;
    // Set after the build has succeeded: a refused or failed paste leaves the caller's values as
    // they were.
    width = image.m_Width;
    height = image.m_Height;
    return true;
}
