// Screen images of the hardware renderer, their restore after a lost display, and the capture of the
// back buffer as a Targa file in memory.
#include "library/render/d3d/TD3DScreenImage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "library/foundation/dbg.h"
#include "library/render/image/ImageConvert.h"
#include "library/render/image/ImageLoad.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "library/render/d3d/TexelConvert.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

namespace
{
// Records carved from 1,024-byte blocks; a freed record goes back to the free list, and the blocks
// go when the program ends.
class ScreenImagePool
{
public:
    ScreenImagePool() = default;
    ScreenImagePool(const ScreenImagePool&) = delete;
    ScreenImagePool& operator=(const ScreenImagePool&) = delete;
    ~ScreenImagePool()
    {
        while (m_pBlocks)
        {
            Block* next = m_pBlocks->next;
            std::free(m_pBlocks);
            m_pBlocks = next;
        }
    }

    TD3DScreenImage* Take()
    {
        // The slot leaves the free list before the record is built in it, as the link and the
        // record share the same bytes. The record starts value-initialised.
        if (!m_pFree)
            AddBlock();
        Slot* slot = m_pFree;
        m_pFree = slot->next;
        ++m_Live;
        return new (slot) TD3DScreenImage{};
    }

    void Give(TD3DScreenImage* image)
    {
        // The reverse order of Take: the record is destroyed before the link overwrites it. The
        // pointer must come from Take and be given back once; a second time would put the slot on
        // the list twice.
        image->~TD3DScreenImage();
        Slot* slot = reinterpret_cast<Slot*>(image);
        slot->next = m_pFree;
        m_pFree = slot;
        --m_Live;
    }

    int32_t Live() const { return m_Live; }

private:
    union Slot
    {
        Slot* next;
        alignas(TD3DScreenImage) unsigned char bytes[sizeof(TD3DScreenImage)];
    };
    struct Block
    {
        Block* next;
    };
    static constexpr size_t kBlockBytes = 1024;
    // Rounds the block header up to the slot alignment: an 8-byte header stays 8 for an alignment
    // of 8 and becomes 16 for one of 16. The division on the next line drops the rest that holds
    // no whole slot.
    static constexpr size_t kFirstSlot = (sizeof(Block) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
    static constexpr size_t kSlotsPerBlock = (kBlockBytes - kFirstSlot) / sizeof(Slot);
    static_assert(kSlotsPerBlock >= 1);

    void AddBlock()
    {
        void* memory = std::malloc(kBlockBytes);
        if (!memory)
            dbg_OutOfMemory(long(kBlockBytes));
        Block* block = static_cast<Block*>(memory);
        block->next = m_pBlocks;
        m_pBlocks = block;
        unsigned char* base = static_cast<unsigned char*>(memory) + kFirstSlot;
        // Runs backwards so that slot 0 ends up at the head and a new block is used in address
        // order.
        for (size_t i = kSlotsPerBlock; i-- > 0;)
        {
            Slot* slot = reinterpret_cast<Slot*>(base + i * sizeof(Slot));
            slot->next = m_pFree;
            m_pFree = slot;
        }
    }

    Block* m_pBlocks = nullptr;
    Slot* m_pFree = nullptr;
    int32_t m_Live = 0;
};

ScreenImagePool& Pool()
{
    static ScreenImagePool pool;
    return pool;
}

void PutLE16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
}  // namespace

TD3DScreenImage* D3D_NewScreenImage()
{
    return Pool().Take();
}

void D3D_FreeScreenImage(TD3DScreenImage* image)
{
    if (image)
        Pool().Give(image);
}

int32_t D3D_LiveScreenImageCount()
{
    return Pool().Live();
}

// --- screen images -------------------------------------------------------------------------------

TImageRecord* TD3DRender::CreateImage(const TImage& source)
{
    if (source.IsEmpty() || !img_IsSizeAllowed(source.m_Width, source.m_Height) || !source.HasAllPixels())
        return nullptr;
    // The surface is filled from RGBA pixels; grey-alpha pictures are converted once here, and an
    // indexed one, which carries no palette, has no colours to show.
    TImage image;
    if (source.m_Format == IMGFMT_RGBA32)
        image = source;
    else if (source.m_Format == IMGFMT_GREYALPHA32)
        image = img_GreyAlphaToRGBA(source);
    else
        return nullptr;

    GfxResult result = GfxResult::Failed;
    std::unique_ptr<GfxSurface> surface =
        GetGfxDevice()->CreateImageSurface(uint32_t(image.m_Width), uint32_t(image.m_Height), result);
    if (!surface || !gfx_Succeeded(result))
        return nullptr;

    // Taken only once the surface exists, so the failures above leave no record to give back.
    TD3DScreenImage* record = D3D_NewScreenImage();
    record->references = 1;
    record->width = image.m_Width;
    record->height = image.m_Height;
    // The picture stays with the record because a restored surface has lost its contents;
    // RestoreImages fills it again from here.
    record->image = image;
    record->surface = std::move(surface);
    D3D_FillSurfaceFromImage(*record->surface, record->image, false, 0, 0, m_ResultHandler);

    record->previous = nullptr;
    record->next = m_pScreenImages;
    if (m_pScreenImages)
        m_pScreenImages->previous = record;
    m_pScreenImages = record;
    return D3D_ImageRecord(record);
}

TImageRecord* TD3DRender::LoadImage(const char* name)
{
    const TImage image = LoadImageAsset(name);
    return CreateImage(image);
}

void TD3DRender::ReleaseImage(TImageRecord** handle)
{
    if (!handle || !*handle)
        return;
    TD3DScreenImage* image = D3D_ScreenImage(*handle);
    // While references remain, the caller's handle keeps its value; it becomes null only when the
    // record goes.
    if (--image->references > 0)
        return;
    image->surface.reset();
    image->image.Clear();
    if (image->previous)
        image->previous->next = image->next;
    if (image->next)
        image->next->previous = image->previous;
    if (m_pScreenImages == image)
        m_pScreenImages = image->next;
    // A background that is gone is no longer blitted at the frame start.
    if (m_pBackgroundImage == *handle)
        m_pBackgroundImage = nullptr;
    D3D_FreeScreenImage(image);
    *handle = nullptr;
}

void TD3DRender::BlitImage(TImageRecord* handle, const TRenderRect* source, const TRenderRect* dest)
{
    if (!handle || !dest)
        return;
    TD3DScreenImage* image = D3D_ScreenImage(handle);
    if (!image->surface)
        return;
    // Without a source the whole picture is copied. The edge test below adds in 64 bits, since x =
    // 2147483647 plus a width of 1 would overflow 32 bits.
    GfxRect src{0, 0, image->width, image->height};
    if (source)
        src = GfxRect{source->x, source->y, source->width, source->height};
    // A rectangle outside the picture, or of no size, has nothing to copy.
    if (src.x < 0 || src.y < 0 || src.width <= 0 || src.height <= 0 || int64_t(src.x) + src.width > image->width ||
        int64_t(src.y) + src.height > image->height || dest->width <= 0 || dest->height <= 0)
        return;
    GfxDevice* device = GetGfxDevice();
    GfxSurface* surface = image->surface.get();
    if (src.width == dest->width && src.height == dest->height)
        D3D_Checked([&] { return device->BlitFast(surface, &src, dest->x, dest->y); });
    else
    {
        const GfxRect to{dest->x, dest->y, dest->width, dest->height};
        D3D_Checked([&] { return device->Blit(surface, &src, to); });
    }
}

void TD3DRender::SetBackgroundImage(TImageRecord* image)
{
    // No reference is added: the background lasts as long as its owner keeps the image, and
    // ReleaseImage clears the pointer at the last release.
    m_pBackgroundImage = image;
}

TImageRecord* TD3DRender::GetBackgroundImage()
{
    return m_pBackgroundImage;
}

void TD3DRender::RestoreImages()
{
    for (TD3DScreenImage* image = m_pScreenImages; image; image = image->next)
    {
        if (!image->surface)
            continue;
        // A surface that is not lost skips the restore but is filled again all the same. One that
        // fails is reported and left, so that the others still get their contents.
        GfxResult r = image->surface->IsLost();
        if (r == GfxResult::SurfaceLost)
            r = image->surface->Restore();
        if (r != GfxResult::Ok)
        {
            dbg_Printf("TD3DRender::RestoreImages() : Error, surface restore failed with 0x%08x\n", D3D_ResultWord(r));
            continue;
        }
        D3D_FillSurfaceFromImage(*image->surface, image->image, false, 0, 0, m_ResultHandler);
    }
}

// --- screenshot ----------------------------------------------------------------------------------

int32_t TD3DRender::SaveScreenshot(TBuffer& out)
{
    // Flush and FlushSortedPolygons may still add to the batch, so the batch is drawn last, and
    // only then does the back buffer hold the whole picture.
    Flush();
    FlushSortedPolygons();
    D3D_DrawBatch();
    return D3D_CaptureBackBuffer(out);
}

int32_t TD3DRender::D3D_CaptureBackBuffer(TBuffer& out)
{
    GfxDevice* device = GetGfxDevice();
    GfxLockedRect rect;
    if (!gfx_Succeeded(device->LockBackBuffer(rect)))
        return 0;
    int32_t size = 0;
    // The file is built while the lock lasts, as the pixel pointer is valid only until the unlock.
    // An empty rectangle leaves the size at 0 but still reaches the unlock.
    if (rect.height != 0 && rect.bits)
    {
        const GfxPixelFormat pf = gfx_DescribeFormat(rect.format);
        size = D3D_BuildTarga(static_cast<const uint8_t*>(rect.bits), rect.pitch, rect.width, rect.height,
                              pf.bitsPerPixel, pf.redMask, pf.greenMask, pf.blueMask, out);
    }
    device->UnlockBackBuffer();
    return size;
}

int32_t D3D_BuildTarga(const uint8_t* rows, int32_t pitch, uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                       uint32_t redMask, uint32_t greenMask, uint32_t blueMask, TBuffer& out)
{
    const uint32_t B = bitsPerPixel / 8;
    // The header keeps sizes in 16 bits; the whole file must fit a signed 32-bit count.
    if (!rows || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || B < 1 || B > 4)
        return 0;
    const int64_t rowBytes = int64_t(width) * B;
    if (pitch < rowBytes)
        return 0;
    // The 44 bytes are the 18-byte header and the 26-byte footer, the 768 a palette of 256 entries
    // of 3 bytes. A 640 by 480 picture at 32 bits takes 2560 * 480 + 44 = 1228844 bytes.
    const int64_t total = rowBytes * height + 44 + (B == 1 ? 768 : 0);
    if (total > INT32_MAX)
        return 0;
    const int32_t size = int32_t(total);

    out.Allocate(size);
    uint8_t* file = out.Lock();
    // The zeros serve later: the pixels of unsupported layouts, the fourth byte of swapped pixels
    // and the two footer offsets are not written again.
    std::memset(file, 0, size_t(size));

    uint8_t* h = file;
    h[0] = 0;
    // One byte per pixel is written as a colour-mapped picture (type 1) with a grey ramp for its
    // palette, other depths as true colour (type 2).
    h[1] = B == 1 ? 1 : 0;
    h[2] = B == 1 ? 1 : 2;
    PutLE16(h + 3, 0);
    PutLE16(h + 5, B == 1 ? 256 : 0);
    h[7] = B == 1 ? 24 : 0;
    PutLE16(h + 8, 0);
    PutLE16(h + 10, 0);
    PutLE16(h + 12, width);
    PutLE16(h + 14, height);
    h[16] = uint8_t(8 * B);
    h[17] = 0;
    uint8_t* p = file + 18;
    if (B == 1)
    {
        for (int i = 0; i < 256; ++i)
        {
            *p++ = uint8_t(i);
            *p++ = uint8_t(i);
            *p++ = uint8_t(i);
        }
    }

    // Descriptor 0 puts the origin at the bottom left, so the last row of the buffer is written
    // first. p moves on by packed rows, while the source steps by its pitch, which may be wider.
    for (uint32_t y = height; y-- > 0; p += rowBytes)
    {
        const uint8_t* row = rows + int64_t(y) * pitch;
        if (B == 1)
            std::memcpy(p, row, size_t(rowBytes));
        else if (B == 2 && redMask == 0xF800 && greenMask == 0x7E0 && blueMask == 0x1F)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                // Turns 5-6-5 into the 5-5-5 that a 16-bit Targa holds: red and green move down
                // one bit and green loses its lowest. Pure green 0x07E0 becomes 0x03F0 and,
                // masked, 0x03E0; blue stays in place.
                const uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
                PutLE16(p + 2 * x, ((v >> 1) & 0x7FE0) | (v & 0x1F));
            }
        }
        else if (B == 2 && redMask == 0x7C00 && greenMask == 0x3E0 && blueMask == 0x1F)
            std::memcpy(p, row, size_t(rowBytes));
        else if (B >= 3 && redMask == 0xFF0000 && greenMask == 0xFF00 && blueMask == 0xFF)
            std::memcpy(p, row, size_t(rowBytes));
        else if (B >= 3 && redMask == 0xFF && greenMask == 0xFF00 && blueMask == 0xFF0000)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                const uint8_t* s = row + size_t(x) * B;
                uint8_t* d = p + size_t(x) * B;
                // Targa stores blue first, so red and blue change places; a fourth byte is not
                // copied and stays 0.
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        // Other layouts keep a zero pixel area.
    }

    // p stands behind the pixels here. The footer begins with two 4-byte offsets left at 0, and
    // the count of 18 takes in the terminating zero after the 17 characters.
    std::memcpy(p + 8, "TRUEVISION-XFILE.", 18);
    out.Unlock();
    return size;
}

bool D3D_WriteScreenshotFile(TRender& render, const char* fileName)
{
    if (!fileName || !*fileName)
        return false;
    TBuffer shot;
    const int32_t size = render.SaveScreenshot(shot);
    if (size <= 0 || shot.Size() < size)
        return false;
    std::string path;
    // An absolute path is used as it is; a bare name goes into the ScreenShots folder, which is
    // made first if need be.
    if (fileName[0] == '/')
        path = fileName;
    else
    {
        const std::string folder = sys_GetUserDir() + "/ScreenShots";
        if (!sys_MakeDirs(folder.c_str()))
            return false;
        path = folder + "/" + fileName;
    }
    const bool written = sys_WriteFileAtomic(path.c_str(), shot.GetData(), size_t(size));
    if (!written)
        dbg_Printf("Screenshot \"%s\" could not be written\n", path.c_str());
    return written;
}
