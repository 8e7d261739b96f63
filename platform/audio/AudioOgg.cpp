// OGG Vorbis files written in memory through libsndfile, for the tools that make music tracks.
#include <sndfile.h>

#include <cstring>

#include "platform/audio/Audio.h"

namespace
{
// Runs libsndfile's encoder against a growing byte vector instead of a file. audio_EncodeOggVorbis
// hands the five callbacks to sf_open_virtual with a Sink as user data, and each call works on
// that Sink's bytes and its one position, shared by reads and writes. The Sink has to outlive the
// SNDFILE handle.
struct Sink
{
    std::vector<uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t Length(void* user)
{
    return sf_count_t(static_cast<Sink*>(user)->bytes.size());
}

sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
    // With 100 bytes held, SEEK_END and -10 give 90; a target before the start returns -1 and
    // leaves the position alone.
    Sink& s = *static_cast<Sink*>(user);
    const sf_count_t size = sf_count_t(s.bytes.size());
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.at + offset : size + offset;
    if (to < 0)
        return -1;
    s.at = to;
    return to;
}

sf_count_t Read(void* out, sf_count_t count, void* user)
{
    Sink& s = *static_cast<Sink*>(user);
    const sf_count_t left = sf_count_t(s.bytes.size()) - s.at;
    const sf_count_t n = count < 0 || left < 0 ? 0 : count < left ? count : left;
    if (n > 0)
        std::memcpy(out, s.bytes.data() + s.at, size_t(n));
    s.at += n;
    return n;
}

sf_count_t Write(const void* data, sf_count_t count, void* user)
{
    Sink& s = *static_cast<Sink*>(user);
    if (count <= 0)
        return 0;
    const size_t end = size_t(s.at + count);
    // Writes inside the data overwrite in place; a position past the end gets a gap of zeros.
    if (s.bytes.size() < end)
        s.bytes.resize(end);
    std::memcpy(s.bytes.data() + s.at, data, size_t(count));
    s.at += count;
    return count;
}

sf_count_t Tell(void* user)
{
    return static_cast<Sink*>(user)->at;
}
} // namespace

std::vector<uint8_t> audio_EncodeOggVorbis(const int16_t* frames, size_t frameCount, int32_t channels,
                                           int32_t rate, double quality)
{
    if (!frames || frameCount == 0 || channels < 1 || channels > 2 || rate < 8000 || rate > 192000)
        return {};
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    Sink sink;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file)
        return {};
    double q = quality < 0.0 ? 0.0 : quality > 1.0 ? 1.0 : quality;
    // The quality has to be set before the first frames are written.
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q);
    const sf_count_t written = sf_writef_short(file, frames, sf_count_t(frameCount));
    // sf_close comes first so that it runs even after a short write; it also flushes the last
    // pages into the sink.
    const bool ok = sf_close(file) == 0 && written == sf_count_t(frameCount);
    if (!ok)
        return {};
    return std::move(sink.bytes);
}
