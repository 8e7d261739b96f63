// The replay viewer's recording: a replay played back is written frame by frame into an AVI file of
// the video layer, at the rate, size, depth and compressor of the preferences file.
#include "Core/game/ReplayCapture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Core/game/ReplayViewer.h"
#include "gamedata/UserFile.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/render/image/ImageResample.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/video/Video.h"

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

void LogStop(const ReplayViewer& v)
{
    std::printf("replay-capture: stop \"%s\" frames=%d bytes=%u size=%dx%d fps=%g depth=%d\n",
                v.m_RecordingPath.c_str(), v.m_iFrameCounter, v.m_uBytesWritten, v.m_iOutputWidth,
                v.m_iOutputHeight, double(v.m_fFramesPerSecond), v.m_iOutputDepth);
    std::fflush(stdout);
}

// The folder recordings go to; empty when it cannot be had.
std::string DestinationFolder()
{
    const std::string user = sys_GetUserDir();
    const ReplayVideoPrefs prefs = ReplayCapture_LoadPrefs();
    if (!prefs.folder.empty())
    {
        std::string folder = sys_ToSystemSeparators(prefs.folder.c_str());
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // A folder of its own name alone is one under the user folder, as everything the game writes.
        return folder[0] == '/' ? folder : user + "/" + folder;
    }
    if (user.empty())
        return std::string();
    const std::string folder = user + "/" + REPLAY_VIDEO_FOLDER;
    if (!sys_IsDirectory(folder.c_str()) && !sys_MakeDir(folder.c_str()))
    {
        dbg_Printf("replay-capture: folder \"%s\" could not be made\n", folder.c_str());
        return std::string();
    }
    return folder;
}
} // namespace

bool ReplayCapture_ParsePrefs(const uint8_t* data, size_t size, ReplayVideoPrefs& prefs)
{
    prefs = ReplayVideoPrefs{};
    ReplayVideoPrefs read;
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

void ReplayViewer::ToggleRecording()
{
    if (m_bRecording)
    {
        StopRecording();
        return;
    }
    const std::string folder = DestinationFolder();
    if (folder.empty())
        return;
    std::string path;
    for (int32_t number = 0; number < REPLAY_VIDEO_NAME_COUNT && path.empty(); ++number)
    {
        char name[16];
        std::snprintf(name, sizeof name, "BKN%04d.AVI", int(number));
        const std::string candidate = folder + "/" + name;
        if (!sys_PathExists(candidate.c_str()))
            path = candidate;
    }
    if (path.empty())
    {
        dbg_Printf("replay-capture: \"%s\" holds every recording number\n", folder.c_str());
        return;
    }
    std::string error;
    std::unique_ptr<VideoWriter> writer = video_Open(path, error);
    if (!writer)
    {
        dbg_Printf("replay-capture: \"%s\" cannot be written: %s\n", path.c_str(), error.c_str());
        CloseRecording();
        return;
    }
    m_pAviFile = writer.release();
    m_RecordingPath = path.c_str();
    m_uBytesWritten = 0;
    m_iFrameCounter = 0;
    m_bRawStream = false;
    m_bCompressedStream = false;
    m_bRecording = true;
    std::printf("replay-capture: start \"%s\"\n", path.c_str());
    std::fflush(stdout);
}

void ReplayViewer::StopRecording()
{
    if (!m_bRecording)
        return;
    CloseRecording();
    ShowPointer(true);
}

void ReplayViewer::CloseRecording()
{
    if (m_pAviFile != nullptr)
    {
        LogStop(*this);
        if (!m_pAviFile->Close())
            dbg_Printf("replay-capture: \"%s\" not finished: %s\n", m_RecordingPath.c_str(),
                       m_pAviFile->GetError().c_str());
        delete m_pAviFile;
        m_pAviFile = nullptr;
    }
    m_bRawStream = false;
    m_bCompressedStream = false;
    m_iFrameCounter = 0;
    m_bRecording = false;
}

void ReplayViewer::CaptureFrame()
{
    if (!m_bRecording || m_pAviFile == nullptr || g_pRender == nullptr)
        return;
    TBuffer copy;
    const int32_t size = g_pRender->SaveScreenshot(copy);
    if (size <= 0 || copy.Size() < size || copy.GetData() == nullptr)
        return;

    // The streams are made once, on the first frame that comes; a skipped frame does not make them again.
    if (m_iFrameCounter == 0 && !m_bCompressedStream)
    {
        const ReplayVideoPrefs prefs = ReplayCapture_LoadPrefs();
        m_iOutputDepth = prefs.depth == 32 ? 24 : prefs.depth;
        m_iFrameRateIndex = prefs.frameRateIndex;
        m_iSizeIndex = prefs.sizeIndex;
        m_fFramesPerSecond = ReplayCapture_FramesPerSecond(m_iFrameRateIndex);
        ReplayCapture_FrameSize(m_iSizeIndex, m_iOutputWidth, m_iOutputHeight);
        std::string note;
        m_Options.handler = video_ResolveCompressor(prefs.handler, note);
        if (!note.empty())
            dbg_Printf("replay-capture: %s\n", note.c_str());
        m_Options.quality = prefs.quality;
        m_Options.state = prefs.state;
        m_Options.valid = true;
        m_StreamInfo = ReplayVideoStreamInfo{};
        m_StreamInfo.scale = 1;
        m_StreamInfo.rate = m_fFramesPerSecond;
        m_StreamInfo.right = m_iOutputWidth;
        m_StreamInfo.bottom = m_iOutputHeight;

        VideoStreamInfo info;
        info.scale = m_StreamInfo.scale;
        info.rate = int32_t(m_StreamInfo.rate);
        info.right = m_StreamInfo.right;
        info.bottom = m_StreamInfo.bottom;
        VideoCompressOptions options;
        options.handler = m_Options.handler;
        options.quality = m_Options.quality;
        options.state = m_Options.state;
        VideoBitmapHeader format;
        format.width = m_iOutputWidth;
        format.height = m_iOutputHeight;
        format.bitCount = uint16_t(m_iOutputDepth);
        m_bRawStream = m_pAviFile->CreateStream(info);
        m_bCompressedStream = m_bRawStream && m_pAviFile->SetCompressor(options);
        if (!m_bCompressedStream || !m_pAviFile->SetFormat(format))
        {
            dbg_Printf("replay-capture: \"%s\" refused its stream: %s\n", m_RecordingPath.c_str(),
                       m_pAviFile->GetError().c_str());
            CloseRecording();
            return;
        }
        m_fFrameStep = 1.0f / m_fFramesPerSecond;
    }

    if (!m_bCompressedStream)
        return;
    if (m_iOutputDepth != 16 && m_iOutputDepth != 24)
        return;
    // An 8-bit copy, or one whose header does not match its bytes, is skipped.
    if (!ReplayCapture_ConvertTarga(copy.GetData(), size, m_iOutputWidth, m_iOutputHeight, m_iOutputDepth, m_CapturedFrame))
        return;
    WriteFrame(m_CapturedFrame.data(), uint32_t(m_CapturedFrame.size()));
}

bool ReplayViewer::WriteFrame(const uint8_t* bytes, uint32_t size)
{
    if (m_pAviFile == nullptr || !m_bCompressedStream)
        return false;
    uint32_t written = 0;
    if (!m_pAviFile->WriteFrame(m_iFrameCounter, bytes, size, written))
    {
        dbg_Printf("replay-capture: \"%s\" frame %d not written: %s\n", m_RecordingPath.c_str(), m_iFrameCounter,
                   m_pAviFile->GetError().c_str());
        CloseRecording();
        return false;
    }
    ++m_iFrameCounter;
    m_uBytesWritten += written;
    return true;
}
