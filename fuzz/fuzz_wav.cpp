// RIFF/WAV headers. Whatever the chunk sizes claim, a file that reads reports whole frames of sample
// data lying inside the bytes it was given.
#include "fuzz/FuzzCommon.h"
#include "platform/audio/AudioWav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioWavInfo info;
    const AudioWavResult result = audio_ReadWavInfo(data, size, info);
    audio_WavResultText(result);
    if (result != AUDIO_WAV_OK)
    {
        const AudioWavInfo untouched;
        if (info.dataSize != untouched.dataSize || info.channels != untouched.channels)
            fuzz::Broken("a refused file changed the answer");
        return 0;
    }
    if (info.dataOffset < 12 || info.dataOffset > size || info.dataSize > size - info.dataOffset)
        fuzz::Broken("the data range lies outside the file");
    if (info.channels < 1 || info.channels > 2 || (info.bitsPerSample != 8 && info.bitsPerSample != 16) ||
        info.sampleRate <= 0 || info.blockAlign != info.channels * info.bitsPerSample / 8)
        fuzz::Broken("a format out of range was taken");
    if (info.frameCount == 0 || uint64_t(info.frameCount) * uint32_t(info.blockAlign) != info.dataSize)
        fuzz::Broken("the data is not a whole number of frames");
    // Touch every byte of the range, so that the sanitizer sees a read past the end.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < info.dataSize; ++i)
        sum += data[info.dataOffset + i];
    volatile uint32_t sink = sum;
    (void)sink;
    return 0;
}
