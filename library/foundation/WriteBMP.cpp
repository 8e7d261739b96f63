/*
 * Builds a whole BMP image in memory, headers first and then the converted, padded rows, and hands
 * it to one atomic write. Sizes are worked out and checked before anything is allocated.
 */
#include "library/foundation/WriteBMP.h"

#include <cstdint>
#include <vector>

#include "library/foundation/ByteOrder.h"
#include "platform/sys/SysFile.h"

namespace
{
bool Supported(int s, int d)
{
    return (s == 16 && d == 24) || (s == 24 && d == 24) || (s == 32 && (d == 24 || d == 32));
}
} // namespace

bool WriteBMP(const char* path, int w, int h, const void* pixels, int srcBits, int dstBits)
{
    if (!path || !pixels || w <= 0 || h <= 0 || !Supported(srcBits, dstBits))
        return false;
    const uint64_t rowBytes = uint64_t(w) * uint64_t(dstBits / 8);
    // Rounds up to a multiple of four: 3 pixels of 24 bits take 9 bytes, so the stride is 12 and
    // the padding 3.
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    // 54 is the 14-byte file header plus the 40-byte information header.
    const uint64_t fileSize = 54 + stride * uint64_t(h);
    if (fileSize > 0x7FFFFFFF)
        return false;

    std::vector<uint8_t> out;
    out.reserve(size_t(fileSize));
    // File header.
    out.push_back('B');
    out.push_back('M');
    le_PutU32(out, uint32_t(fileSize));
    le_PutU32(out, 0);
    le_PutU32(out, 54);
    // Information header.
    le_PutU32(out, 40);
    le_PutU32(out, uint32_t(w));
    // A positive height tells readers that the bottom row comes first.
    le_PutU32(out, uint32_t(h));
    le_PutU16(out, 1);
    le_PutU16(out, uint32_t(dstBits));
    for (int i = 0; i < 6; ++i)
        le_PutU32(out, 0); // compression, image size, resolutions, colours used, important colours

    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    const size_t srcPixel = size_t(srcBits / 8);
    const size_t dstPixel = size_t(dstBits / 8);
    const size_t padding = size_t(stride - rowBytes);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x, src += srcPixel)
        {
            if (srcBits == 16)
            {
                // Moves each five-bit field to the top of its own byte, lowest field first: 0x7C00
                // gives 00 00 F8.
                uint32_t p = uint32_t(src[0]) | (uint32_t(src[1]) << 8);
                out.push_back(uint8_t((p << 3) & 0xFF));
                out.push_back(uint8_t((p >> 2) & 0xFF));
                out.push_back(uint8_t((p >> 7) & 0xFF));
            }
            else
            {
                // Going from 32 to 24 copies three bytes and skips the fourth, as src still
                // advances by srcPixel.
                for (size_t b = 0; b < dstPixel; ++b)
                    out.push_back(src[b]);
            }
        }
        out.insert(out.end(), padding, 0);
    }
    return sys_WriteFileAtomic(sys_ResolvePath(path).c_str(), out.data(), out.size());
}
