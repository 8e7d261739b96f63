// The WAV reader against well-formed files of each kind the game ships, and against damaged ones:
// every chunk size is checked against what is left, so no refusal ever reads outside the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/audio/AudioWav.h"

namespace
{
// Builds small WAV files in memory, edits their header bytes at fixed offsets and checks what the
// reader reports. The builder's plain layout is the base for this: RIFF header at 0, format chunk
// at 12, data chunk at 36 and samples from 44. An edit that inserts bytes must also correct the
// RIFF size at 4, or the reader would see a shorter file. The refusal cases apply one damage each
// to a fresh copy of a good file, and check both the error code and that the caller's result is
// left alone.
std::vector<uint8_t> Samples(size_t n)
{
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = uint8_t(i * 7);
    return s;
}

// Overwrites four bytes in little-endian order, as WAV stores its numbers. There is no bounds
// check: the vector must already hold at + 4 bytes.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Keeps only the low 16 bits of the value, so the header field that follows stays as it was.
void PutU16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Reads from an exact-size heap copy, so that the sanitizer sees any byte read past the end.
AudioWavResult Read(const std::vector<uint8_t>& file, AudioWavInfo& info)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() ? file.size() : 1]);
    // An empty vector may hand out a null pointer, which memcpy must not be given.
    if (!file.empty())
        std::memcpy(exact.get(), file.data(), file.size());
    return audio_ReadWavInfo(exact.get(), file.size(), info);
}
}  // namespace

TEST(AudioWav, ReadsTheFormatAndDataOfEachKind)
{
    struct Case
    {
        int32_t channels, bits, rate;
        size_t bytes;
        uint32_t frames;
    } cases[] = {
        {1, 8, 11025, 101, 101},   // odd data: the file carries a pad byte
        {2, 16, 22050, 400, 100},
        {1, 16, 44100, 10, 5},
        {2, 8, 8000, 7, 3},        // a part frame at the end is dropped
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << "x" << c.bits);
        const std::vector<uint8_t> file = audio_BuildWav(c.channels, c.bits, c.rate, Samples(c.bytes));
        AudioWavInfo info;
        ASSERT_EQ(Read(file, info), AUDIO_WAV_OK);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bitsPerSample, c.bits);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.blockAlign, c.channels * c.bits / 8);
        // The samples follow 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk
        // header.
        EXPECT_EQ(info.dataOffset, 44u);
        EXPECT_EQ(info.frameCount, c.frames);
        // The size reported covers whole frames only: 7 bytes of 8-bit stereo make 3 frames and a
        // size of 6.
        EXPECT_EQ(info.dataSize, c.frames * uint32_t(info.blockAlign));
        // The second sample byte is 1 * 7, which shows that the samples really begin at offset 44.
        EXPECT_EQ(file[44 + 1], uint8_t(7));
    }
}

TEST(AudioWav, SkipsUnknownChunksAndTakesTheExtensibleForm)
{
    // A "LIST" chunk of odd size with its pad byte between the format and the data.
    std::vector<uint8_t> file = audio_BuildWav(1, 16, 22050, Samples(20));
    // The size field says 3 and leaves out the pad byte, yet the chunk takes 8 + 3 + 1 = 12 bytes.
    // A reader that forgot the pad would look for the next chunk one byte early.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 36 is where the format chunk ends and the data chunk begins.
    file.insert(file.begin() + 36, list.begin(), list.end());
    // The RIFF size leaves out the first 8 bytes of the file: here 76 - 8 = 68.
    PutU32(file, 4, uint32_t(file.size() - 8));
    AudioWavInfo info;
    ASSERT_EQ(Read(file, info), AUDIO_WAV_OK);
    EXPECT_EQ(info.dataOffset, 44u + 12u);
    EXPECT_EQ(info.frameCount, 10u);

    // The extensible format chunk: 40 bytes with the PCM sub-format.
    std::vector<uint8_t> ext = audio_BuildWav(2, 16, 48000, Samples(8));
    PutU32(ext, 16, 40);
    PutU16(ext, 20, AUDIO_WAV_FORMAT_EXTENSIBLE);
    // These 24 bytes extend the 16 of the plain format chunk to the 40 announced above. The
    // sub-format starts 8 bytes in, at file offset 44, which is the byte changed further down.
    const std::vector<uint8_t> tail = {22, 0, 16, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    ext.insert(ext.begin() + 36, tail.begin(), tail.end());
    PutU32(ext, 4, uint32_t(ext.size() - 8));
    ASSERT_EQ(Read(ext, info), AUDIO_WAV_OK);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.frameCount, 2u);
    // The same with another sub-format (IEEE float) is refused.
    ext[44] = 3;
    EXPECT_EQ(Read(ext, info), AUDIO_WAV_BAD_FORMAT);
}

TEST(AudioWav, RefusesDamagedFilesWithoutReadingPastThem)
{
    // The good file is 60 bytes long, 44 of header and 16 of samples, with a block align of 1. The
    // damages rely on this: a data size of 17 is one too many, and a RIFF size of 40 ends the file
    // at 48, after 4 samples.
    const std::vector<uint8_t> good = audio_BuildWav(1, 8, 11025, Samples(16));
    struct Case
    {
        const char* what;
        // Edits the copy in place. Where a field depends on another, both are changed, as with six
        // channels and a block align of 6, so that the mismatch is not a second reason to refuse.
        std::function<void(std::vector<uint8_t>&)> damage;
        AudioWavResult expected;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, AUDIO_WAV_NOT_RIFF},
        {"no WAVE tag", [](std::vector<uint8_t>& b) { b[8] = 'X'; }, AUDIO_WAV_NOT_RIFF},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(12); }, AUDIO_WAV_NO_FORMAT},
        {"format chunk too long", [](std::vector<uint8_t>& b) { PutU32(b, 16, 0xFFFFFFF0u); }, AUDIO_WAV_CHUNK_OVERRUN},
        {"data chunk too long", [](std::vector<uint8_t>& b) { PutU32(b, 40, 17); }, AUDIO_WAV_CHUNK_OVERRUN},
        {"data cut short", [](std::vector<uint8_t>& b) { b.resize(50); }, AUDIO_WAV_CHUNK_OVERRUN},
        {"RIFF size cuts the data", [](std::vector<uint8_t>& b) { PutU32(b, 4, 40); }, AUDIO_WAV_CHUNK_OVERRUN},
        {"RIFF size under 4", [](std::vector<uint8_t>& b) { PutU32(b, 4, 3); }, AUDIO_WAV_NO_FORMAT},
        {"RIFF size 0, header only", [](std::vector<uint8_t>& b) { PutU32(b, 4, 0); b.resize(12); }, AUDIO_WAV_NO_FORMAT},
        {"format chunk under 16 bytes", [](std::vector<uint8_t>& b) { PutU32(b, 16, 14); }, AUDIO_WAV_BAD_FORMAT},
        {"compressed", [](std::vector<uint8_t>& b) { PutU16(b, 20, 2); }, AUDIO_WAV_BAD_FORMAT},
        {"no channels", [](std::vector<uint8_t>& b) { PutU16(b, 22, 0); }, AUDIO_WAV_BAD_FORMAT},
        {"six channels", [](std::vector<uint8_t>& b) { PutU16(b, 22, 6); PutU16(b, 32, 6); }, AUDIO_WAV_BAD_FORMAT},
        {"24-bit", [](std::vector<uint8_t>& b) { PutU16(b, 34, 24); PutU16(b, 32, 3); }, AUDIO_WAV_BAD_FORMAT},
        {"rate 0", [](std::vector<uint8_t>& b) { PutU32(b, 24, 0); }, AUDIO_WAV_BAD_FORMAT},
        {"block align wrong", [](std::vector<uint8_t>& b) { PutU16(b, 32, 4); }, AUDIO_WAV_BAD_FORMAT},
        {"data before format", [](std::vector<uint8_t>& b) { b[12] = 'x'; }, AUDIO_WAV_NO_FORMAT},
        {"no data chunk", [](std::vector<uint8_t>& b) { b[36] = 'x'; }, AUDIO_WAV_NO_DATA},
        {"empty data", [](std::vector<uint8_t>& b) { PutU32(b, 40, 0); b.resize(44); PutU32(b, 4, 36); }, AUDIO_WAV_NO_DATA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from its own copy, so no damage carries over to the next.
        std::vector<uint8_t> file = good;
        c.damage(file);
        AudioWavInfo info;
        // A marker that none of these files holds as a channel count; it must survive the refusal.
        info.channels = 99;
        // The text after the comparison is built only when it fails, so the second read is there
        // just to name the code that came back.
        EXPECT_EQ(Read(file, info), c.expected) << audio_WavResultText(Read(file, info));
        EXPECT_EQ(info.channels, 99) << "a refusal changed the result";
    }
    AudioWavInfo info;
    // A null pointer is refused even though the length claims 100 bytes. This goes straight to the
    // reader, because the helper above always passes a real buffer.
    EXPECT_EQ(audio_ReadWavInfo(nullptr, 100, info), AUDIO_WAV_NOT_RIFF);
}
