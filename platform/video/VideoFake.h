#pragma once
// The recording video back end: every call is recorded with its arguments (a frame with its bytes),
// any call can be scripted to fail, and the encoders it offers are the test's. It writes no file.
// Install it with video_SetBackend.
#include <set>
#include <string>
#include <vector>

#include "platform/fake/FakeCalls.h"
#include "platform/video/Video.h"

enum class VideoCall : uint8_t
{
    Open,
    CreateStream,
    SetCompressor,
    SetFormat,
    WriteFrame,
    Close,
    Count
};
const char* video_CallName(VideoCall call);

struct VideoRecord
{
    VideoCall call = VideoCall::Open;
    std::string path;             // Open
    VideoStreamInfo info;         // CreateStream
    VideoCompressOptions options; // SetCompressor
    VideoBitmapHeader header;     // SetFormat
    int32_t index = -1;           // WriteFrame
    std::vector<uint8_t> bytes;   // WriteFrame
    bool failed = false;
    std::string ToString() const;
};

class VideoFakeBackend : public VideoBackend
{
public:
    // Offers every encoder of the fixed list.
    VideoFakeBackend();
    const char* GetName() const override { return "fake"; }
    bool HasEncoder(const char* encoder) const override;
    std::unique_ptr<VideoWriter> Open(const std::string& path, std::string& error) override;

    void SetEncoders(std::set<std::string> encoders) { m_Encoders = std::move(encoders); }
    void FailNext(VideoCall call, std::string error, int times = 1) { m_Failures.FailNext(call, std::move(error), times); }
    void ClearFailures() { m_Failures.Clear(); }

    const std::vector<VideoRecord>& Records() const { return m_Recorder.Records(); }
    std::vector<VideoRecord> Find(VideoCall call) const { return m_Recorder.Find(call); }
    size_t Count(VideoCall call) const { return m_Recorder.Count(call); }
    std::string Log() const { return m_Recorder.Log(); }
    void Clear() { m_Recorder.Clear(); }
    // Writers opened and not yet closed.
    int32_t OpenWriters() const { return m_iOpen; }

private:
    friend class VideoFakeWriter;
    std::set<std::string> m_Encoders;
    FakeRecorder<VideoRecord> m_Recorder;
    FakeFailures<VideoCall, std::string> m_Failures;
    int32_t m_iOpen = 0;
};
