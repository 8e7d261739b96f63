#pragma once
// RIFF/WAV files held in memory: the reader that finds the format and the sample data of a file the
// sound code was handed, and a writer for the tools and tests that make such files. Only PCM is
// read; the reader never looks past the bytes it was given, whatever the chunk sizes claim.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Format tags the reader takes: plain PCM, and the extensible form whose sub-format is PCM.
constexpr uint16_t AUDIO_WAV_FORMAT_PCM = 1;
constexpr uint16_t AUDIO_WAV_FORMAT_EXTENSIBLE = 0xFFFE;

struct AudioWavInfo
{
    int32_t channels = 0;       // 1 or 2
    int32_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    int32_t sampleRate = 0;     // frames per second
    int32_t blockAlign = 0;     // bytes of one frame: channels x bits / 8
    uint32_t dataOffset = 0;    // first byte of the sample data, from the start of the file
    uint32_t dataSize = 0;      // bytes of sample data, a whole number of frames
    uint32_t frameCount = 0;    // dataSize / blockAlign
};

// Why a file was refused; AUDIO_WAV_OK when it was read.
enum AudioWavResult : int32_t
{
    AUDIO_WAV_OK = 0,
    AUDIO_WAV_NOT_RIFF,          // no "RIFF" ... "WAVE" header
    AUDIO_WAV_CHUNK_OVERRUN,     // a chunk claims more bytes than the file has left
    AUDIO_WAV_NO_FORMAT,         // no "fmt " chunk before the data
    AUDIO_WAV_BAD_FORMAT,        // not PCM, or channels, bits, rate or block align out of range
    AUDIO_WAV_NO_DATA,           // no "data" chunk, or one without a whole frame
};

// Reads the header of the WAV file in [bytes, bytes + size). On success fills out and answers
// AUDIO_WAV_OK; otherwise out is left as it was.
AudioWavResult audio_ReadWavInfo(const uint8_t* bytes, size_t size, AudioWavInfo& out);
// A short text for the result, for log lines.
const char* audio_WavResultText(AudioWavResult result);

// A PCM WAV file: the 44-byte canonical header followed by the given sample bytes (already in the
// file's layout: interleaved frames, 8-bit unsigned or 16-bit little-endian).
inline std::vector<uint8_t> audio_BuildWav(int32_t channels, int32_t bitsPerSample, int32_t sampleRate,
                                           const std::vector<uint8_t>& samples)
{
    const uint32_t blockAlign = uint32_t(channels * bitsPerSample / 8);
    const uint32_t dataSize = uint32_t(samples.size());
    const uint32_t pad = dataSize & 1u;
    // Sized once and written in place: the header, the samples, the pad byte (zero).
    std::vector<uint8_t> out(44 + size_t(dataSize) + pad, 0);
    size_t at = 0;
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out[at++] = uint8_t(t[i]);
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at++] = uint8_t(v >> (8 * i));
    };
    auto u16 = [&](uint32_t v) {
        out[at++] = uint8_t(v);
        out[at++] = uint8_t(v >> 8);
    };
    tag("RIFF");
    u32(36 + dataSize + pad);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(AUDIO_WAV_FORMAT_PCM);
    u16(uint32_t(channels));
    u32(uint32_t(sampleRate));
    u32(uint32_t(sampleRate) * blockAlign);
    u16(blockAlign);
    u16(uint32_t(bitsPerSample));
    tag("data");
    u32(dataSize);
    std::copy(samples.begin(), samples.end(), out.begin() + 44);
    return out;
}
