#include "platform/audio/AudioWav.h"

#include <cstring>

namespace
{
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

bool IsTag(const uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

// The GUID tail every extensible sub-format shares; the first two bytes are the format tag.
const uint8_t PCM_SUBFORMAT_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}  // namespace

AudioWavResult audio_ReadWavInfo(const uint8_t* bytes, size_t size, AudioWavInfo& out)
{
    if (!bytes || size < 12 || !IsTag(bytes, "RIFF") || !IsTag(bytes + 8, "WAVE"))
        return AUDIO_WAV_NOT_RIFF;
    // Writers often get the RIFF size wrong by a few bytes: the chunks are walked within the smaller
    // of what it claims and what is there.
    const uint64_t claimed = uint64_t(ReadU32(bytes + 4)) + 8;
    const size_t end = claimed < size ? size_t(claimed) : size;

    AudioWavInfo info;
    bool haveFormat = false;
    size_t at = 12;
    // A RIFF size under 4 ends the file before its first chunk.
    while (at <= end && end - at >= 8)
    {
        const uint8_t* chunk = bytes + at;
        const uint32_t chunkSize = ReadU32(chunk + 4);
        const size_t left = end - at - 8;
        if (chunkSize > left)
            return AUDIO_WAV_CHUNK_OVERRUN;
        const uint8_t* body = chunk + 8;
        if (IsTag(chunk, "fmt ") && !haveFormat)
        {
            if (chunkSize < 16)
                return AUDIO_WAV_BAD_FORMAT;
            uint16_t format = ReadU16(body);
            if (format == AUDIO_WAV_FORMAT_EXTENSIBLE)
            {
                // cbSize, valid bits, channel mask, then the sub-format GUID.
                if (chunkSize < 40 || ReadU16(body + 16) < 22 ||
                    std::memcmp(body + 26, PCM_SUBFORMAT_TAIL, sizeof PCM_SUBFORMAT_TAIL) != 0)
                    return AUDIO_WAV_BAD_FORMAT;
                format = ReadU16(body + 24);
            }
            info.channels = ReadU16(body + 2);
            info.sampleRate = int32_t(ReadU32(body + 4) & 0x7FFFFFFFu);
            info.blockAlign = ReadU16(body + 12);
            info.bitsPerSample = ReadU16(body + 14);
            if (format != AUDIO_WAV_FORMAT_PCM || info.channels < 1 || info.channels > 2 ||
                (info.bitsPerSample != 8 && info.bitsPerSample != 16) || info.sampleRate <= 0 ||
                info.blockAlign != info.channels * info.bitsPerSample / 8)
                return AUDIO_WAV_BAD_FORMAT;
            haveFormat = true;
        }
        else if (IsTag(chunk, "data"))
        {
            if (!haveFormat)
                return AUDIO_WAV_NO_FORMAT;
            // A trailing part frame is not played.
            info.frameCount = chunkSize / uint32_t(info.blockAlign);
            if (info.frameCount == 0)
                return AUDIO_WAV_NO_DATA;
            info.dataOffset = uint32_t(body - bytes);
            info.dataSize = info.frameCount * uint32_t(info.blockAlign);
            out = info;
            return AUDIO_WAV_OK;
        }
        // Chunks are padded to an even size; a missing pad byte at the very end is tolerated.
        at += 8 + size_t(chunkSize);
        if ((chunkSize & 1u) && at < end)
            ++at;
    }
    return haveFormat ? AUDIO_WAV_NO_DATA : AUDIO_WAV_NO_FORMAT;
}

const char* audio_WavResultText(AudioWavResult result)
{
    switch (result)
    {
    case AUDIO_WAV_OK:
        return "ok";
    case AUDIO_WAV_NOT_RIFF:
        return "not a RIFF WAVE file";
    case AUDIO_WAV_CHUNK_OVERRUN:
        return "a chunk runs past the end of the file";
    case AUDIO_WAV_NO_FORMAT:
        return "no format chunk before the data";
    case AUDIO_WAV_BAD_FORMAT:
        return "not 8- or 16-bit PCM in one or two channels";
    case AUDIO_WAV_NO_DATA:
        return "no sample data";
    }
    return "unknown";
}
