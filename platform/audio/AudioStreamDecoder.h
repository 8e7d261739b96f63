#pragma once
// A whole encoded sound file held in memory (OGG Vorbis, FLAC, WAV: whatever libsndfile reads),
// decoded to interleaved 16-bit frames a piece at a time. The decoder reads only the bytes it owns.
#include <cstdint>
#include <memory>
#include <vector>

class AudioStreamDecoder
{
public:
    AudioStreamDecoder();
    ~AudioStreamDecoder();
    AudioStreamDecoder(AudioStreamDecoder&& other) noexcept;
    AudioStreamDecoder& operator=(AudioStreamDecoder&& other) noexcept;
    AudioStreamDecoder(const AudioStreamDecoder&) = delete;
    AudioStreamDecoder& operator=(const AudioStreamDecoder&) = delete;

    // Takes the file over; false when it is not a sound file of one or two channels at 8 to 192 kHz.
    bool Open(std::vector<uint8_t> bytes);
    void Close();
    bool IsOpen() const;
    int Channels() const;  // 1 or 2 while open
    int Rate() const;      // frames per second while open
    int64_t Frames() const; // as the file's header says (may be unknown: 0)
    // Up to `frames` frames into out (frames x Channels() values): the frames written, 0 at the end,
    // -1 when the data cannot be decoded.
    int64_t Read(int16_t* out, int64_t frames);
    bool Rewind(); // back to the first frame

    struct State; // the bytes, the read position, the library's handle

private:
    std::unique_ptr<State> m;
};
