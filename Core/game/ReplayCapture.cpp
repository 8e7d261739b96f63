// The replay viewer's recording: a replay played back is written frame by frame into an AVI file of
// the video layer, at the rate, size, depth and compressor of the preferences file.
#include "Core/game/ReplayCapture.h"

#include <cstdio>
#include <memory>

#include "Core/game/ReplayViewer.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/video/Video.h"

namespace
{
// Records a played-back replay into an AVI file, one captured frame at a time. ToggleRecording
// picks a free file name and opens the writer, but the stream itself waits for the first usable
// screen copy, when CaptureFrame reads the preferences and sets rate, size, compressor and format.
// Each later frame is converted to that fixed size and depth and handed to WriteFrame, which
// numbers it. Whatever ends the recording, a stop or a failed write, passes through
// CloseRecording, which frees the writer and resets the shared flags and frame counter.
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
        // Trailing slashes go so that "/" and the file name can be appended; a lone "/" stays,
        // since emptying it would leave folder[0] nothing to test.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // A folder of its own name alone is one under the user folder, as everything the game writes.
        return folder[0] == '/' ? folder : user + "/" + folder;
    }
    if (user.empty())
        return std::string();
    const std::string folder = user + "/" + REPLAY_VIDEO_FOLDER;
    // The default folder is made on first use; one named in the preferences is returned above
    // without being checked or made.
    if (!sys_IsDirectory(folder.c_str()) && !sys_MakeDir(folder.c_str()))
    {
        dbg_Printf("replay-capture: folder \"%s\" could not be made\n", folder.c_str());
        return std::string();
    }
    return folder;
}
} // namespace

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
    // Takes the lowest free number, so gaps are filled: with BKN0000.AVI and BKN0002.AVI present,
    // the next recording is BKN0001.AVI.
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
    // From here the viewer owns the writer through a raw pointer, and CloseRecording deletes it.
    m_pAviFile = writer.release();
    m_RecordingPath = path.c_str();
    m_uBytesWritten = 0;
    // A zero counter together with a clear m_bCompressedStream is what makes CaptureFrame set up
    // the stream on the first frame.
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

// Works with or without an open file, so failure paths can call it too. The stop line is logged
// first because it prints the frame counter, which is reset below. A failed Close is only logged,
// and its error text is read before the writer is deleted.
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
        // 32-bit output is written as 24-bit, because the converter packs only 16 or 24 bits.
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
        // The cast loses nothing, as the rates are whole numbers from 5 to 30; with a scale of 1,
        // a rate of 15 means 15 frames a second.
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
        // The order matters: the compressor is set only on a stream that was created, and the
        // format only after the compressor was accepted.
        m_bCompressedStream = m_bRawStream && m_pAviFile->SetCompressor(options);
        if (!m_bCompressedStream || !m_pAviFile->SetFormat(format))
        {
            // Logged before CloseRecording, which deletes the writer holding the error text.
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
    // The counter serves as the frame's index and advances only after a successful write, so
    // skipped screen copies leave no gap in the numbering. One failed write ends the whole
    // recording.
    if (!m_pAviFile->WriteFrame(m_iFrameCounter, bytes, size, written))
    {
        dbg_Printf("replay-capture: \"%s\" frame %d not written: %s\n", m_RecordingPath.c_str(), m_iFrameCounter,
                   m_pAviFile->GetError().c_str());
        CloseRecording();
        return false;
    }
    ++m_iFrameCounter;
    // Adds what the writer reports as written, which may differ from the size passed in.
    m_uBytesWritten += written;
    return true;
}
