// Memory bitmaps, memory contexts and the image clipboard's calls.
#include <algorithm>
#include <memory>

#include "platform/window/WindowBackend.h"
#include "platform/window/WindowBitmapInternal.h"

namespace
{
// Larger than any image the game makes; keeps width x height x 4 far inside a signed 32-bit size.
constexpr int kMaxBitmapSide = 16384;

// Owns each live bitmap. Entries are held by unique_ptr, so a WndBitmap keeps its address, which
// is the caller's handle, when the vector grows or another entry is erased. The list belongs to
// the process, not to one back end.
std::vector<std::unique_ptr<WndBitmap>>& Bitmaps()
{
    static std::vector<std::unique_ptr<WndBitmap>> s_Bitmaps;
    return s_Bitmaps;
}

// Owns the contexts in the same way; a context's selection is a plain pointer to an entry of
// Bitmaps() and owns nothing.
std::vector<std::unique_ptr<WndMemoryContext>>& Contexts()
{
    static std::vector<std::unique_ptr<WndMemoryContext>> s_Contexts;
    return s_Contexts;
}
} // namespace

// Compares addresses only and never reads through the argument, so a handle that is not in the
// list gives null instead of being followed.
WndBitmap* wnd_LiveBitmap(const WndBitmap* bitmap)
{
    if (!bitmap)
        return nullptr;
    for (const auto& b : Bitmaps())
        if (b.get() == bitmap)
            return b.get();
    return nullptr;
}

WndMemoryContext* wnd_LiveMemoryContext(const WndMemoryContext* context)
{
    if (!context)
        return nullptr;
    for (const auto& c : Contexts())
        if (c.get() == context)
            return c.get();
    return nullptr;
}

WndBitmap* WndBackend::CreateBitmap(const WndWindow*, int width, int height)
{
    auto bitmap = std::make_unique<WndBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    // Widened to size_t before multiplying: an 800x600 bitmap gets 1,920,000 zero bytes.
    bitmap->bits.assign(size_t(width) * size_t(height) * 4, 0);
    Bitmaps().push_back(std::move(bitmap));
    return Bitmaps().back().get();
}

void WndBackend::DeleteBitmap(WndBitmap* bitmap)
{
    // A context keeps no dangling selection of a deleted bitmap.
    for (const auto& c : Contexts())
        if (c->selected == bitmap)
            c->selected = nullptr;
    auto& all = Bitmaps();
    // Erasing the unique_ptr frees the bitmap; an address that is not in the list removes nothing.
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& b) { return b.get() == bitmap; }), all.end());
}

WndMemoryContext* WndBackend::CreateMemoryContext(const WndWindow*)
{
    Contexts().push_back(std::make_unique<WndMemoryContext>());
    return Contexts().back().get();
}

void WndBackend::DeleteMemoryContext(WndMemoryContext* context)
{
    auto& all = Contexts();
    // Only the context goes; the bitmap selected in it stays in Bitmaps() until its own delete.
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& c) { return c.get() == context; }), all.end());
}

bool WndBackend::SelectBitmap(WndMemoryContext* context, WndBitmap* bitmap)
{
    // Follows the context unchecked, so wnd_SelectBitmap vets both handles first. Null deselects,
    // and one bitmap may be selected in several contexts at once.
    context->selected = bitmap;
    return true;
}

WndBitmap* wnd_CreateBitmap(const WndWindow* compatibleWith, int width, int height)
{
    // At the limit, 16384 x 16384 x 4 is 2^30 bytes, below the signed 32-bit maximum of 2^31 - 1.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    return wnd_Backend().CreateBitmap(compatibleWith, width, height);
}

void wnd_DeleteBitmap(WndBitmap* bitmap)
{
    // A null or unlisted handle stops here, so the fake records no call for it.
    if (wnd_LiveBitmap(bitmap))
        wnd_Backend().DeleteBitmap(bitmap);
}

bool wnd_IsBitmap(const WndBitmap* bitmap)
{
    return wnd_LiveBitmap(bitmap) != nullptr;
}

bool wnd_GetBitmapSize(const WndBitmap* bitmap, int& width, int& height)
{
    const WndBitmap* b = wnd_LiveBitmap(bitmap);
    width = b ? b->width : 0;
    height = b ? b->height : 0;
    return b != nullptr;
}

bool wnd_SetBitmapBits(WndBitmap* bitmap, const uint8_t* bits, size_t size)
{
    WndBitmap* b = wnd_LiveBitmap(bitmap);
    // The size must match exactly: a 2x2 bitmap takes 16 bytes, no more and no fewer.
    if (!b || !bits || size != b->bits.size())
        return false;
    std::copy(bits, bits + size, b->bits.begin());
    return true;
}

std::vector<uint8_t> wnd_GetBitmapBits(const WndBitmap* bitmap)
{
    const WndBitmap* b = wnd_LiveBitmap(bitmap);
    return b ? b->bits : std::vector<uint8_t>();
}

WndMemoryContext* wnd_CreateMemoryContext(const WndWindow* compatibleWith)
{
    return wnd_Backend().CreateMemoryContext(compatibleWith);
}

void wnd_DeleteMemoryContext(WndMemoryContext* context)
{
    if (wnd_LiveMemoryContext(context))
        wnd_Backend().DeleteMemoryContext(context);
}

bool wnd_SelectBitmap(WndMemoryContext* context, WndBitmap* bitmap)
{
    // A null bitmap passes, as the way to deselect; a non-null one must be live.
    if (!wnd_LiveMemoryContext(context) || (bitmap && !wnd_LiveBitmap(bitmap)))
        return false;
    return wnd_Backend().SelectBitmap(context, bitmap);
}

WndBitmap* wnd_GetSelectedBitmap(const WndMemoryContext* context)
{
    const WndMemoryContext* c = wnd_LiveMemoryContext(context);
    // Needs no second check: DeleteBitmap clears the selection in every context that held the
    // bitmap.
    return c ? c->selected : nullptr;
}

bool wnd_SetClipboardBitmap(WndWindow* owner, const WndBitmap* bitmap)
{
    const WndBitmap* b = wnd_LiveBitmap(bitmap);
    if (!b)
        return false;
    return wnd_Backend().SetClipboardImage(owner, wnd_DibFromBits(b->width, b->height, b->bits.data()));
}

bool wnd_SetClipboardDib(WndWindow* owner, const std::vector<uint8_t>& dib)
{
    return !dib.empty() && wnd_Backend().SetClipboardImage(owner, dib);
}

bool wnd_GetClipboardDib(WndWindow* owner, std::vector<uint8_t>& dib)
{
    return wnd_Backend().GetClipboardImage(owner, dib);
}

bool wnd_HasClipboardImage()
{
    return wnd_Backend().HasClipboardImage();
}

bool wnd_GetClipboardImageHeader(WndDibHeader& header)
{
    return wnd_Backend().GetClipboardImageHeader(header);
}
