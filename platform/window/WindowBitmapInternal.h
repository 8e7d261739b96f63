#pragma once
// Inside the window layer: memory bitmaps and contexts, the same for every back end, and the
// in-process image clipboard used where there is no system clipboard for images.
#include <cstdint>
#include <vector>

#include "platform/window/Window.h"

struct WndBitmap
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits; // width x height x 4, top row first
};

struct WndMemoryContext
{
    WndBitmap* selected = nullptr;
};

// The live objects of the layer; handles are checked here before they are followed.
WndBitmap* wnd_LiveBitmap(const WndBitmap* bitmap);
WndMemoryContext* wnd_LiveMemoryContext(const WndMemoryContext* context);

// An image clipboard held in the process.
class WndLocalImageClipboard
{
public:
    void Set(const std::vector<uint8_t>& dib) { m_Dib = dib; }
    bool Get(std::vector<uint8_t>& dib) const
    {
        if (m_Dib.empty())
            return false;
        dib = m_Dib;
        return true;
    }
    bool Has() const { return !m_Dib.empty(); }
    bool Header(WndDibHeader& header) const { return wnd_ReadDibHeader(m_Dib.data(), m_Dib.size(), header); }
    void Clear() { m_Dib.clear(); }

private:
    std::vector<uint8_t> m_Dib;
};

// The X display's CLIPBOARD selection (WindowX11Clipboard.cpp). Available is false, once and for the
// rest of the run, when no X display can be opened; the others then fail.
bool wnd_X11ClipboardAvailable();
bool wnd_X11SetClipboardImage(const std::vector<uint8_t>& dib);
bool wnd_X11GetClipboardImage(std::vector<uint8_t>& dib);
bool wnd_X11HasClipboardImage();
// From the last fetch; asks the fetching thread for a new one when the last is half a second old.
bool wnd_X11GetClipboardImageHeader(WndDibHeader& header);
