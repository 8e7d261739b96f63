/*
 * Stands in for a real video back end by turning each call into a VideoRecord. A writer fills in
 * the record of its call and passes it to Finish, which applies a scripted failure, if one is due,
 * and adds the record to the back end's recorder; Open does the same itself, as no writer exists
 * yet. Records of all writers thus land in one list in call order. Writers refer back to the back
 * end, so it must outlive them.
 */
#include "platform/video/VideoFake.h"

#include <cstdio>

namespace
{
const char* const CALL_NAMES[] = {"Open", "CreateStream", "SetCompressor", "SetFormat", "WriteFrame", "Close"};
// Stops the build when a call is added to the enum without a name here, since video_CallName
// indexes by the enum value.
static_assert(sizeof(CALL_NAMES) / sizeof(CALL_NAMES[0]) == size_t(VideoCall::Count));
} // namespace

const char* video_CallName(VideoCall call)
{
    // Count itself and anything above it would index past the table.
    return call < VideoCall::Count ? CALL_NAMES[size_t(call)] : "?";
}

std::string VideoRecord::ToString() const
{
    char text[256];
    switch (call)
    {
    case VideoCall::Open:
        // snprintf cuts what does not fit in 256 bytes, so a very long path is shortened in the
        // log; the record keeps it whole.
        std::snprintf(text, sizeof text, "Open \"%s\"", path.c_str());
        break;
    case VideoCall::CreateStream:
        std::snprintf(text, sizeof text, "CreateStream scale=%d rate=%d rect=%d,%d,%d,%d", info.scale, info.rate,
                      info.left, info.top, info.right, info.bottom);
        break;
    case VideoCall::SetCompressor:
        std::snprintf(text, sizeof text, "SetCompressor \"%s\" quality=%d state=%zu",
                      video_HandlerText(options.handler).c_str(), options.quality, options.state.size());
        break;
    case VideoCall::SetFormat:
        std::snprintf(text, sizeof text, "SetFormat size=%u %dx%d planes=%u bits=%u compression=%u", header.size,
                      header.width, header.height, unsigned(header.planes), unsigned(header.bitCount),
                      header.compression);
        break;
    case VideoCall::WriteFrame:
        std::snprintf(text, sizeof text, "WriteFrame %d bytes=%zu", index, bytes.size());
        break;
    default:
        std::snprintf(text, sizeof text, "%s", video_CallName(call));
        break;
    }
    std::string s = text;
    if (failed)
        s += " failed";
    return s;
}

class VideoFakeWriter final : public VideoWriter
{
public:
    explicit VideoFakeWriter(VideoFakeBackend& owner) : m_Owner(owner) { ++m_Owner.m_iOpen; }
    ~VideoFakeWriter() override
    {
        // A writer dropped without Close still leaves a Close record and lowers the open count.
        if (!m_bClosed)
            Close();
    }

    bool CreateStream(const VideoStreamInfo& info) override
    {
        VideoRecord r;
        r.call = VideoCall::CreateStream;
        r.info = info;
        return Finish(std::move(r));
    }
    bool SetCompressor(const VideoCompressOptions& options) override
    {
        VideoRecord r;
        r.call = VideoCall::SetCompressor;
        r.options = options;
        return Finish(std::move(r));
    }
    bool SetFormat(const VideoBitmapHeader& header) override
    {
        VideoRecord r;
        r.call = VideoCall::SetFormat;
        r.header = header;
        return Finish(std::move(r));
    }
    bool WriteFrame(int32_t index, const uint8_t* bytes, uint32_t size, uint32_t& written) override
    {
        VideoRecord r;
        r.call = VideoCall::WriteFrame;
        r.index = index;
        if (bytes)
            r.bytes.assign(bytes, bytes + size);
        // The record is moved away here, so written is worked out from size and not from r.
        const bool ok = Finish(std::move(r));
        written = ok ? size : 0;
        return ok;
    }
    bool Close() override
    {
        // A repeated Close adds no record, uses up no scripted failure and answers true, even when
        // the first one failed.
        if (m_bClosed)
            return true;
        // Marked and counted as closed before Finish, so a scripted failure of Close still ends
        // the writer and the destructor does not record a second one.
        m_bClosed = true;
        --m_Owner.m_iOpen;
        VideoRecord r;
        r.call = VideoCall::Close;
        return Finish(std::move(r));
    }
    const std::string& GetError() const override { return m_Error; }

private:
    bool Finish(VideoRecord r)
    {
        if (auto failure = m_Owner.m_Failures.Next(r.call))
        {
            // Later successes do not clear this: GetError keeps the last failure's text.
            m_Error = *failure;
            r.failed = true;
        }
        // Taken before the move below, after which r is not to be read.
        const bool ok = !r.failed;
        m_Owner.m_Recorder.Add(std::move(r));
        return ok;
    }

    VideoFakeBackend& m_Owner;
    std::string m_Error;
    bool m_bClosed = false;
};

VideoFakeBackend::VideoFakeBackend()
{
    for (const VideoCompressor& c : video_AllCompressors())
        m_Encoders.insert(c.encoder);
}

bool VideoFakeBackend::HasEncoder(const char* encoder) const
{
    // The null test must come first, as the set's key is a std::string and cannot be built from
    // null.
    return encoder && m_Encoders.count(encoder) != 0;
}

std::unique_ptr<VideoWriter> VideoFakeBackend::Open(const std::string& path, std::string& error)
{
    VideoRecord r;
    r.call = VideoCall::Open;
    r.path = path;
    // A failed open is recorded too, but makes no writer, so the open count stays as it was.
    if (auto failure = m_Failures.Next(VideoCall::Open))
    {
        error = *failure;
        r.failed = true;
        m_Recorder.Add(std::move(r));
        return nullptr;
    }
    m_Recorder.Add(std::move(r));
    return std::make_unique<VideoFakeWriter>(*this);
}
