// Numbered screenshots: the renderer's Targa copy of the frame written as "ScreenShots\SHnnnn.BMP"
// under the user folder, at the first number not taken.
#include "Core/game/GameKeys.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/foundation/WriteBMP.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

namespace kzGame
{
namespace
{
// Descriptor bits: the first pixel of a row is its rightmost; 6 and 7 interleave.
constexpr uint8_t TGA_DESC_RIGHT_TO_LEFT = 0x10;
constexpr uint8_t TGA_DESC_INTERLEAVED = 0xC0;

// The number of a name "SHnnnn.BMP" in any case; -1 for any other name.
int32_t ScreenshotNumberOf(const std::string& name)
{
    if (name.size() != 10)
        return -1;
    if (std::toupper(static_cast<unsigned char>(name[0])) != 'S' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'H')
        return -1;
    int32_t number = 0;
    for (int i = 2; i < 6; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    static const char kExtension[] = ".BMP";
    for (int i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(name[6 + i])) != kExtension[i])
            return -1;
    return number;
}
}  // namespace

std::string ScreenshotName(int32_t number)
{
    char name[16];
    std::snprintf(name, sizeof(name), "SH%04d.BMP", int(number % SCREENSHOT_COUNT));
    return name;
}

int32_t FindFreeScreenshotNumber(const char* folder)
{
    std::vector<SysDirEntry> entries;
    std::vector<bool> taken(SCREENSHOT_COUNT, false);
    // An unreadable folder has nothing in it that could be overwritten.
    if (sys_ListDir(folder, entries))
        for (const SysDirEntry& entry : entries)
        {
            const int32_t number = ScreenshotNumberOf(entry.name);
            if (number >= 0)
                taken[size_t(number)] = true;
        }
    for (int32_t number = 0; number < SCREENSHOT_COUNT; ++number)
        if (!taken[size_t(number)])
            return number;
    return -1;
}

bool WriteTargaAsBMP(const uint8_t* data, int32_t size, const char* path)
{
    TTargaHeader header{};
    if (!tga_ReadHeader(data, size, header))
        return false;
    // Only uncompressed true colour; an 8-bit copy is not written.
    if (header.imageType != 2 || header.colourMapType != 0 || (header.descriptor & TGA_DESC_INTERLEAVED) != 0)
        return false;
    const int32_t bits = header.bitsPerPixel;
    if (bits != 16 && bits != 24 && bits != 32)
        return false;
    const int32_t width = header.width;
    const int32_t height = header.height;
    if (width == 0 || height == 0)
        return false;
    const size_t pixelBytes = size_t(bits / 8);
    const size_t rowBytes = size_t(width) * pixelBytes;
    const size_t start = size_t(TGA_HEADER_SIZE) + header.idLength;
    const size_t needed = start + rowBytes * size_t(height);
    if (size < 0 || needed > size_t(size))
        return false;

    // The BMP's rows go bottom first; a copy stored top first is turned, a mirrored one flipped back.
    const bool topDown = (header.descriptor & TGA_DESC_TOP_DOWN) != 0;
    const bool rightToLeft = (header.descriptor & TGA_DESC_RIGHT_TO_LEFT) != 0;
    const uint8_t* pixels = data + start;
    std::vector<uint8_t> turned;
    if (topDown || rightToLeft)
    {
        turned.resize(rowBytes * size_t(height));
        for (int32_t row = 0; row < height; ++row)
        {
            const uint8_t* src = pixels + size_t(topDown ? height - 1 - row : row) * rowBytes;
            uint8_t* dst = turned.data() + size_t(row) * rowBytes;
            if (!rightToLeft)
                std::memcpy(dst, src, rowBytes);
            else
                for (int32_t x = 0; x < width; ++x)
                    std::memcpy(dst + size_t(x) * pixelBytes, src + size_t(width - 1 - x) * pixelBytes, pixelBytes);
        }
        pixels = turned.data();
    }
    return WriteBMP(path, width, height, pixels, bits, 24);
}

bool TakeScreenshot()
{
    // Made under the user folder only, one level, never above it.
    const std::string user = sys_GetUserDir();
    if (user.empty() || !sys_IsDirectory(user.c_str()))
        return false;
    const std::string folder = user + "/" + SCREENSHOT_FOLDER;
    if (!sys_IsDirectory(folder.c_str()) && !sys_MakeDir(folder.c_str()))
    {
        dbg_Printf("Screenshot folder \"%s\" could not be made\n", folder.c_str());
        return false;
    }
    const int32_t number = FindFreeScreenshotNumber(folder.c_str());
    if (number < 0)
    {
        dbg_Printf("No screenshot written: %s holds every number\n", folder.c_str());
        return false;
    }
    if (g_pRender == nullptr)
        return false;
    TBuffer copy;
    const int32_t size = g_pRender->SaveScreenshot(copy);
    if (size <= 0 || copy.Size() < size || copy.GetData() == nullptr)
        return false;
    const std::string path = folder + "/" + ScreenshotName(number);
    if (!WriteTargaAsBMP(copy.GetData(), size, path.c_str()))
    {
        dbg_Printf("Screenshot \"%s\" not written\n", path.c_str());
        return false;
    }
    dbg_Printf("Screenshot \"%s\" written\n", path.c_str());
    return true;
}
}  // namespace kzGame
