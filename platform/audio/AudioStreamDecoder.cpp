/*
 * Decodes a sound file from memory by giving libsndfile a set of callbacks that work on a byte
 * vector in place of a disk file. Open checks the bytes, moves them into the State and hands that
 * State's address to the library as the user pointer, so later reads and rewinds come back through
 * the callbacks to the same bytes and position. The State must therefore keep its address and its
 * bytes for as long as a file is open.
 */
#include "platform/audio/AudioStreamDecoder.h"

#include <sndfile.h>

#include <array>
#include <cstring>
#include <utility>

struct AudioStreamDecoder::State
{
    std::vector<uint8_t> bytes;
    // Stays between 0 and bytes.size(): Seek refuses other targets and the Read callback advances
    // by no more than what is left.
    sf_count_t at = 0;
    SNDFILE* file = nullptr;
    SF_INFO info{};
};

namespace
{
using State = AudioStreamDecoder::State;

sf_count_t Length(void* user)
{
    return sf_count_t(static_cast<State*>(user)->bytes.size());
}

sf_count_t Seek(sf_count_t offset, int whence, void* user)
{
    State& s = *static_cast<State*>(user);
    const sf_count_t size = sf_count_t(s.bytes.size());
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.at + offset : size + offset;
    // A seek outside the bytes is refused; the position stays where it was.
    if (to < 0 || to > size)
        return -1;
    s.at = to;
    return to;
}

sf_count_t Read(void* out, sf_count_t count, void* user)
{
    State& s = *static_cast<State*>(user);
    const sf_count_t left = sf_count_t(s.bytes.size()) - s.at;
    const sf_count_t n = count < 0 ? 0 : count < left ? count : left;
    if (n > 0)
        std::memcpy(out, s.bytes.data() + s.at, size_t(n));
    s.at += n;
    return n;
}

// The callback table has a slot for writing. Files are opened with SFM_READ, and this reports that
// no bytes were taken.
sf_count_t Write(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t Tell(void* user)
{
    return static_cast<State*>(user)->at;
}

SF_VIRTUAL_IO g_Io = {Length, Seek, Read, Write, Tell};

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, starting from 0.
uint32_t OggCrc(const uint8_t* p, size_t n)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            // The byte starts in the top eight bits because the checksum shifts left. For i = 1,
            // seven shifts bring the bit to 0x80000000 and the eighth pushes it out, which leaves
            // t[1] = 0x04C11DB7.
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

// An Ogg file is taken only when it is whole: every page lies inside the bytes with a good checksum
// and the last one ends the stream. The decoding library handles a damaged or cut file badly
// (it loses memory on some), so such files never reach it. Other formats pass unchecked.
bool OggIsWhole(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "OggS", 4) != 0)
        return true;
    std::vector<uint8_t> page;
    size_t at = 0;
    bool ended = false;
    while (at < bytes.size())
    {
        const size_t left = bytes.size() - at;
        const uint8_t* p = bytes.data() + at;
        // A page after the one that ended the stream fails too, so extra bytes behind a whole
        // file, or a second stream chained on, get it refused.
        if (ended || left < 27 || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
            return false;
        const size_t segments = p[26];
        if (left < 27 + segments)
            return false;
        // The body length is the sum of the segment table. Two segments of 255 and 10 bytes give a
        // body of 265 and a page of 27 + 2 + 265 = 294 bytes.
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += p[27 + i];
        const size_t length = 27 + segments + body;
        if (left < length)
            return false;
        // The checksum is defined over the page with its own four bytes set to zero, so it is
        // computed on a copy and the caller's bytes stay as they are.
        page.assign(p, p + length);
        const uint32_t stored = uint32_t(p[22]) | uint32_t(p[23]) << 8 | uint32_t(p[24]) << 16 | uint32_t(p[25]) << 24;
        std::memset(page.data() + 22, 0, 4);
        if (OggCrc(page.data(), page.size()) != stored)
            return false;
        ended = (p[5] & 0x04) != 0;
        at += length;
    }
    return ended;
}
} // namespace

AudioStreamDecoder::AudioStreamDecoder() : m(std::make_unique<State>()) {}
AudioStreamDecoder::~AudioStreamDecoder()
{
    Close();
}
AudioStreamDecoder::AudioStreamDecoder(AudioStreamDecoder&& other) noexcept : m(std::move(other.m))
{
    // The moved-from decoder gets a fresh State, since IsOpen, Read and the others use m without a
    // null check.
    other.m = std::make_unique<State>();
}
AudioStreamDecoder& AudioStreamDecoder::operator=(AudioStreamDecoder&& other) noexcept
{
    if (this != &other)
    {
        Close();
        // The library holds the state's address as its user pointer: the state moves as a whole.
        std::swap(m, other.m);
    }
    return *this;
}

bool AudioStreamDecoder::Open(std::vector<uint8_t> bytes)
{
    Close();
    if (!OggIsWhole(bytes))
        return false;
    m->bytes = std::move(bytes);
    m->at = 0;
    // libsndfile wants the format field zero when opening for reading, so nothing from an earlier
    // file may remain here.
    m->info = SF_INFO{};
    m->file = sf_open_virtual(&g_Io, SFM_READ, &m->info, m.get());
    if (m->file && (m->info.channels < 1 || m->info.channels > 2 || m->info.samplerate < 8000 ||
                    m->info.samplerate > 192000))
    {
        sf_close(m->file);
        m->file = nullptr;
    }
    if (!m->file)
    {
        m->bytes.clear();
        return false;
    }
    return true;
}

// Must run before the State goes away, because the library's handle still points at it. A second
// call finds no file and does nothing.
void AudioStreamDecoder::Close()
{
    if (m && m->file)
    {
        sf_close(m->file);
        m->file = nullptr;
    }
}

bool AudioStreamDecoder::IsOpen() const
{
    return m->file != nullptr;
}

int AudioStreamDecoder::Channels() const
{
    return m->file ? m->info.channels : 0;
}

int AudioStreamDecoder::Rate() const
{
    return m->file ? m->info.samplerate : 0;
}

int64_t AudioStreamDecoder::Frames() const
{
    return m->file && m->info.frames > 0 ? int64_t(m->info.frames) : 0;
}

int64_t AudioStreamDecoder::Read(int16_t* out, int64_t frames)
{
    // A closed decoder answers -1, while an open one asked for nothing answers 0.
    if (!m->file || !out || frames <= 0)
        return m->file ? 0 : -1;
    const sf_count_t n = sf_readf_short(m->file, out, sf_count_t(frames));
    // Zero frames means either the end or a failure, and only the library's error state tells them
    // apart.
    if (n < 0 || (n == 0 && sf_error(m->file) != SF_ERR_NO_ERROR))
        return -1;
    return int64_t(n);
}

bool AudioStreamDecoder::Rewind()
{
    return m->file && sf_seek(m->file, 0, SEEK_SET) == 0;
}
