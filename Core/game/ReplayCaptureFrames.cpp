// The video preferences file and the conversion of the renderer's screen copy into video frames.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/game/ReplayCapture.h"
#include "gamedata/UserFile.h"
#include "library/foundation/TBuffer.h"
#include "library/render/image/ImageResample.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

namespace
{
constexpr uint8_t TGA_TYPE_TRUE_COLOUR = 2;
// Bits 0-3 count alpha bits; any other bit is an ordering this capture does not read.
constexpr uint8_t TGA_DESC_ORDER_BITS = 0xF0;

// One line of the file, without its end; false past the end.
bool NextLine(const uint8_t* data, size_t size, size_t& at, std::string& line)
{
    if (at >= size)
        return false;
    size_t end = at;
    while (end < size && data[end] != '\n')
        ++end;
    line.assign(reinterpret_cast<const char*>(data + at), end - at);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    at = end < size ? end + 1 : end;
    return true;
}

// A whole line as one number of that base, spaces around it allowed.
bool ParseNumber(const std::string& line, int base, long long low, long long high, long long& value)
{
    const char* text = line.c_str();
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, base);
    if (errno != 0 || end == text)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Five bits onto eight, so that a full channel is full.
uint8_t Widen5(uint32_t v)
{
    return uint8_t((v << 3) | (v >> 2));
}

// Sums of n values divided by n, rounded half to even as the resampler rounds its averages; a table
// while the sums are few, so that a frame costs no division a channel.
class AverageOf
{
public:
    explicit AverageOf(uint32_t n) : m_N(n)
    {
        if (uint64_t(n) * 255u >= TABLE_LIMIT)
            return;
        m_Table.resize(size_t(n) * 255u + 1u);
        for (uint32_t sum = 0; sum < m_Table.size(); ++sum)
            m_Table[sum] = uint8_t(Divide(sum));
    }
    uint8_t operator()(uint32_t sum) const { return m_Table.empty() ? uint8_t(Divide(sum)) : m_Table[sum]; }

private:
    static constexpr uint64_t TABLE_LIMIT = 1u << 16;
    uint32_t Divide(uint32_t sum) const
    {
        const uint32_t q = sum / m_N, r = sum % m_N;
        return 2 * r > m_N || (2 * r == m_N && (q & 1u)) ? q + 1 : q;
    }
    uint32_t m_N;
    std::vector<uint8_t> m_Table;
};

// Kept apart so that the compiler knows the two do not overlap and adds many bytes at once.
template <typename Sum>
void AddBytes(const uint8_t* __restrict s, size_t count, Sum* __restrict sums)
{
    for (size_t i = 0; i < count; ++i)
        sums[i] = Sum(sums[i] + s[i]);
}

// The halving of a 24-bit screen into a 24-bit frame, the common capture: each byte of a row pair
// summed with its neighbour below and the same channels of the next pixel, averaged and rounded half
// to even, over the whole row at once (the compiler runs many bytes a step); then every other pixel
// kept.
void HalveRows(const uint8_t* __restrict upper, const uint8_t* __restrict lower, int32_t width,
               uint8_t* __restrict pairs, uint8_t* __restrict out)
{
    const size_t count = size_t(width) * 6 - 3;
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t sum = uint32_t(upper[i]) + lower[i] + upper[i + 3] + lower[i + 3];
        pairs[i] = uint8_t((sum + 1u + ((sum >> 2) & 1u)) >> 2);
    }
    // Four bytes a pixel, the fourth overwritten by the next one; the last pixel takes its three.
    for (int32_t x = 0; x + 1 < width; ++x)
        std::memcpy(out + 3 * size_t(x), pairs + 6 * size_t(x), 4);
    std::memcpy(out + 3 * size_t(width - 1), pairs + 6 * size_t(width - 1), 3);
}

// A whole-number shrink, or none, straight from the copy's rows. Every texel of the copy is opaque,
// so the resampler's box average is the plain one: these are the bytes the general path gives,
// without the RGBA image in between, which cost most of a captured frame. `row` gives the copy's
// row of an output-ordered row (bottom first).
template <typename Sum, typename RowFn>
void ConvertWhole(const RowFn& row, int32_t bits, int32_t srcW, int32_t srcH, int32_t width, int32_t height,
                  int32_t depth, uint8_t* out)
{
    const int32_t bx = srcW / width, by = srcH / height;
    const size_t bpp = size_t(bits / 8);
    const size_t rowBytes = size_t(srcW) * bpp;
    if (bx == 2 && by == 2 && bits == 24 && depth == 24)
    {
        std::vector<uint8_t> pairs(rowBytes);
        for (int32_t y = 0; y < height; ++y, out += size_t(width) * 3)
            HalveRows(row(2 * y), row(2 * y + 1), width, pairs.data(), out);
        return;
    }
    const AverageOf average(uint32_t(bx) * uint32_t(by));
    // The band of `by` copy rows summed down each byte (the 16-bit copy: each widened channel), then
    // across `bx` pixels into the output row.
    const size_t columns = bits == 16 ? size_t(srcW) * 3 : rowBytes;
    const size_t step = bits == 16 ? 3 : bpp;
    std::vector<Sum> band(columns);
    for (int32_t y = 0; y < height; ++y)
    {
        Sum* const b = band.data();
        for (int32_t r = 0; r < by; ++r)
        {
            const uint8_t* s = row(y * by + r);
            if (bits == 16)
            {
                // Blue, green and red, in the order of the deeper copies.
                for (size_t x = 0; x < size_t(srcW); ++x, s += 2)
                {
                    const uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
                    const uint32_t blue = Widen5(v & 31u), green = Widen5((v >> 5) & 31u),
                                   red = Widen5((v >> 10) & 31u);
                    b[3 * x] = Sum(r == 0 ? blue : b[3 * x] + blue);
                    b[3 * x + 1] = Sum(r == 0 ? green : b[3 * x + 1] + green);
                    b[3 * x + 2] = Sum(r == 0 ? red : b[3 * x + 2] + red);
                }
            }
            else if (r == 0)
                std::copy(s, s + rowBytes, b);
            else
                AddBytes(s, rowBytes, b);
        }
        const Sum* p = b;
        for (int32_t x = 0; x < width; ++x)
        {
            uint32_t blue = 0, green = 0, red = 0;
            if (bx == 2)
            {
                blue = p[0] + p[step];
                green = p[1] + p[step + 1];
                red = p[2] + p[step + 2];
                p += 2 * step;
            }
            else
                for (int32_t c = 0; c < bx; ++c, p += step)
                {
                    blue += p[0];
                    green += p[1];
                    red += p[2];
                }
            const uint8_t r8 = average(red), g8 = average(green), b8 = average(blue);
            if (depth == 16)
            {
                const uint32_t v = uint32_t(r8 >> 3) << 10 | uint32_t(g8 >> 3) << 5 | uint32_t(b8 >> 3);
                *out++ = uint8_t(v);
                *out++ = uint8_t(v >> 8);
            }
            else
            {
                *out++ = b8;
                *out++ = g8;
                *out++ = r8;
            }
        }
    }
}

} // namespace

bool ReplayCapture_ParsePrefs(const uint8_t* data, size_t size, ReplayVideoPrefs& prefs,
                              const ReplayVideoPrefs& start)
{
    prefs = start;
    ReplayVideoPrefs read = start;
    read.state.clear();
    size_t at = 0;
    std::string line;
    if (!data || !NextLine(data, size, at, line))
        return true;
    const size_t star = line.find('*');
    read.folder = line.substr(0, star);
    if (read.folder.size() > REPLAY_PREFS_MAX_FOLDER || read.folder.find('\0') != std::string::npos)
        return false;

    long long value = 0;
    if (NextLine(data, size, at, line))
    {
        if (!ParseNumber(line, 16, 0, 0xFFFFFFFFll, value))
            return false;
        read.handler = uint32_t(value);
    }
    int32_t* const numbers[] = {&read.depth, &read.quality, &read.frameRateIndex, &read.sizeIndex};
    for (int32_t* field : numbers)
    {
        if (!NextLine(data, size, at, line))
        {
            prefs = read;
            return true;
        }
        if (!ParseNumber(line, 10, INT32_MIN, INT32_MAX, value))
            return false;
        *field = int32_t(value);
    }
    if (!NextLine(data, size, at, line))
    {
        prefs = read;
        return true;
    }
    if (!ParseNumber(line, 10, 0, REPLAY_PREFS_MAX_STATE, value))
        return false;
    const auto length = size_t(value);
    read.state.reserve(length);
    for (size_t i = 0; i < length; ++i)
    {
        // Each value keeps its low byte, as the sheet stored bytes as signed numbers.
        if (!NextLine(data, size, at, line) || !ParseNumber(line, 10, INT32_MIN, INT32_MAX, value))
            return false;
        read.state.push_back(uint8_t(value));
    }
    prefs = std::move(read);
    return true;
}

ReplayVideoPrefs ReplayCapture_LoadPrefs()
{
    ReplayVideoPrefs prefs;
    const std::string user = sys_GetUserDir();
    if (user.empty())
        return prefs;
    const std::string path = user + "/" + REPLAY_PREFS_FILE;
    std::vector<uint8_t> bytes;
    if (!sys_IsRegularFile(path.c_str()) || !sys_ReadWholeFile(path.c_str(), bytes))
        return prefs;
    if (!ReplayCapture_ParsePrefs(bytes.data(), bytes.size(), prefs))
        gamedata_SetAside("Video preferences", path, "are damaged", ", recording with the defaults");
    return prefs;
}

float ReplayCapture_FramesPerSecond(int32_t index)
{
    switch (index)
    {
    case 1:
        return 5.0f;
    case 2:
        return 10.0f;
    case 4:
        return 25.0f;
    case 5:
        return 30.0f;
    default:
        return 15.0f;
    }
}

void ReplayCapture_FrameSize(int32_t index, int32_t& width, int32_t& height)
{
    static const int32_t SIZES[7][2] = {{400, 300}, {320, 240}, {400, 300}, {512, 384},
                                        {640, 480}, {800, 600}, {720, 576}};
    const int32_t i = index >= 1 && index <= 6 ? index : 0;
    width = SIZES[i][0];
    height = SIZES[i][1];
}

bool ReplayCapture_ConvertTarga(const uint8_t* data, int32_t size, int32_t width, int32_t height, int32_t depth,
                                std::vector<uint8_t>& out)
{
    out.clear();
    TTargaHeader header{};
    if (!data || size < TGA_HEADER_SIZE || !tga_ReadHeader(data, size, header))
        return false;
    const int32_t bits = header.bitsPerPixel;
    if (header.imageType != TGA_TYPE_TRUE_COLOUR || header.colourMapType != 0 ||
        (header.descriptor & TGA_DESC_ORDER_BITS & ~TGA_DESC_TOP_DOWN) != 0 || (bits != 16 && bits != 24 && bits != 32))
        return false;
    const int32_t srcW = header.width, srcH = header.height;
    if (srcW == 0 || srcH == 0 || (depth != 16 && depth != 24) || !img_IsSizeAllowed(width, height))
        return false;
    const size_t srcBpp = size_t(bits / 8);
    const size_t start = size_t(TGA_HEADER_SIZE) + header.idLength;
    if (start + size_t(srcW) * size_t(srcH) * srcBpp > size_t(size))
        return false;
    const uint8_t* pixels = data + start;
    const bool topFirst = (header.descriptor & TGA_DESC_TOP_DOWN) != 0;
    // Source row of output row y, both bottom first.
    const auto srcRow = [&](int32_t y) {
        return pixels + size_t(topFirst ? srcH - 1 - y : y) * size_t(srcW) * srcBpp;
    };

    const size_t outBpp = size_t(depth / 8);
    out.resize(size_t(width) * size_t(height) * outBpp);
    if (bits == 16 && depth == 16 && srcW == width && srcH == height)
    {
        const size_t rowBytes = size_t(width) * 2;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(out.data() + size_t(y) * rowBytes, srcRow(y), rowBytes);
        return true;
    }

    const bool same = srcW == width && srcH == height;
    if (same || (srcW > width && srcH > height && srcW % width == 0 && srcH % height == 0))
    {
        // Sums of a few rows fit 16 bits, and half as wide they add twice as many at once.
        if (uint64_t(srcW / width) * uint64_t(srcH / height) * 255u <= 0xFFFFu)
            ConvertWhole<uint16_t>(srcRow, bits, srcW, srcH, width, height, depth, out.data());
        else
            ConvertWhole<uint32_t>(srcRow, bits, srcW, srcH, width, height, depth, out.data());
        return true;
    }

    TImage image(IMGFMT_RGBA32, TBuffer(srcW * srcH * 4), srcW, srcH);
    uint8_t* rgba = image.m_Pixels.Lock();
    for (int32_t y = 0; y < srcH; ++y)
    {
        const uint8_t* s = srcRow(y);
        uint8_t* d = rgba + size_t(y) * size_t(srcW) * 4;
        for (int32_t x = 0; x < srcW; ++x, s += srcBpp, d += 4)
        {
            if (bits == 16)
            {
                const uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
                d[0] = Widen5((v >> 10) & 31u);
                d[1] = Widen5((v >> 5) & 31u);
                d[2] = Widen5(v & 31u);
            }
            else
            {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
            d[3] = uint8_t(IMG_ALPHA_OPAQUE);
        }
    }
    image.m_Pixels.Unlock();
    if (srcW != width || srcH != height)
        image = img_Resize(image, width, height, nullptr);
    if (image.m_Width != width || image.m_Height != height || !image.HasAllPixels())
    {
        out.clear();
        return false;
    }
    const uint8_t* p = image.m_Pixels.GetData();
    uint8_t* d = out.data();
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i, p += 4)
    {
        if (depth == 16)
        {
            const uint32_t v = uint32_t(p[0] >> 3) << 10 | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3);
            *d++ = uint8_t(v);
            *d++ = uint8_t(v >> 8);
        }
        else
        {
            *d++ = p[2];
            *d++ = p[1];
            *d++ = p[0];
        }
    }
    return true;
}

