#pragma once
// An image as a memory bitmap selected into a memory context of the window layer, for drawing it
// off screen and for handing it to the clipboard. The holder owns all three parts.
#include <cstdint>
#include <vector>

#include "library/render/image/TImage.h"

struct WndBitmap;
struct WndMemoryContext;

class TImageDC
{
public:
    TImageDC() = default;
    ~TImageDC();
    TImageDC(const TImageDC&) = delete;
    TImageDC& operator=(const TImageDC&) = delete;

    // Nonzero when there was something to destroy; the holder is empty afterwards.
    int Destroy();
    // Replaces the content with the image (indexed images through `palette`). A context or bitmap
    // the window layer refuses is shown in an error box and aborts.
    void Create(const TImage& image, const TPalette* palette);

    WndMemoryContext* m_hDC = nullptr;
    std::vector<uint8_t> m_pBits; // the bitmap's pixel bytes, as img_ToBitmap made them
    WndBitmap* m_hBitmap = nullptr;
};
