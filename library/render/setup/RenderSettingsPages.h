#pragma once
// The render APIs' settings pages: the Direct3D page (dialog 116) and the software page (dialog
// 118). A page edits the settings of one of its API's devices in place; nothing is applied to a live
// device, the edited settings are the ones the next live device is made from.
//
// Each page's logic is its handler, which works on a Dialog by control id and needs no window. It
// reaches its API through the API's GetActivePage, as when the API opened the page itself, or through
// the API it was made for (a page placed in a property sheet).
#include <cstdint>
#include <string>

#include "library/render/device/TRenderDevice.h"
#include "platform/dialog/Dialog.h"

class TRenderAPI;
class TSettingsPages;

// Direct3D page controls.
enum : int32_t
{
    RSP_DRIVER = 1005,
    RSP_DEVICE = 1009,
    RSP_RESOLUTION = 1008,
    RSP_WINDOWED = 1028,
    RSP_OPAQUE = 1011,
    RSP_TRANSLUCENT = 1012,
    RSP_TRANSPARENCY = 1018,
    RSP_TRANSPARENT = 1024,
    RSP_MINFILTER = 1015,
    RSP_MAGFILTER = 1023,
    RSP_MIPFILTER = 1016,
    RSP_LODBIAS = 1019,
    RSP_ANISOTROPY = 1017,
    RSP_LODBIAS_TEXT = 1022,
    RSP_ANISOTROPY_TEXT = 1021,
    RSP_FILTERTRANSPARENCY = 1025,
    RSP_DEPTH = 1010,
    RSP_WBUFFER = 1014,
    RSP_DITHER = 1026,
    RSP_ANTIALIAS = 1033,
    RSP_PIXELFOG = 1114,
    RSP_LINEARGAMMA = 1061,
    RSP_TRIPLEBUFFER = 1062,
    RSP_TEXTUREQUALITY = 1030,
    RSP_TEXTUREQUALITY_TEXT = 1059,
    RSP_PRESET = 1094,
    RSP_ADVANCED = 1031,
};

// The name of a texture format in the format combos: " 8 bpp - INDEXED", "16 bpp - RGB 565",
// "16 bpp - ARGB 1555", "16 bpp - DuDv 88", "32 bpp - DXT1" and so on.
std::string RenderSettings_FormatName(const TTextureFormat& format);

// The texture-quality read-out: "%d%%" of 100 halved `quality` times.
std::string RenderSettings_QualityText(uint32_t quality);

// The page templates and handlers, by dialog id (116 or 118). With `api` null the handler uses the
// API whose page of that kind is open (GetActivePage). The handler is given the device to show first
// as the Init message's param.
DlgTemplate RenderSettings_Template(uint32_t dialogId);
DlgHandler RenderSettings_Handler(uint32_t dialogId, TRenderAPI* api = nullptr);
// The page of the API for a property sheet; it starts at the API's selected device.
DlgPage RenderSettings_SheetPage(TRenderAPI* api);

// Installs the pages in g_pSettingsPages as the render APIs' settings pages (modeless dialogs of the
// dialog layer) / takes them out again.
void RenderSettings_InstallPages();
void RenderSettings_RemovePages();
// The pages that RenderSettings_InstallPages installs.
const TSettingsPages* RenderSettings_GetPages();

// The options sheet's "advanced" switch, which the Advanced button calls with the page's parent (the
// parent window given when the page was opened, or the property sheet the page is on). The game
// core's options sheet installs it in g_pSettingsAdvanced; while it is null the button does nothing.
class TSettingsAdvanced
{
public:
    virtual ~TSettingsAdvanced() = default;

    virtual void ToggleAdvanced(void* parent) = 0;
};

extern TSettingsAdvanced* g_pSettingsAdvanced;
