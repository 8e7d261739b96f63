// Music tracks over hostile bytes: the stream decoder either refuses the file or decodes it in
// pieces of at most the frames asked for, in one or two channels at a sane rate, and never reads
// outside the bytes it holds.
#include "fuzz/FuzzCommon.h"
#include "platform/audio/AudioStreamDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioStreamDecoder decoder;
    if (!decoder.Open(std::vector<uint8_t>(data, data + size)))
    {
        if (decoder.IsOpen() || decoder.Channels() != 0)
            fuzz::Broken("a refused file left the decoder open");
        return 0;
    }
    const int channels = decoder.Channels();
    if (channels < 1 || channels > 2 || decoder.Rate() < 8000 || decoder.Rate() > 192000)
        fuzz::Broken("a format out of range was taken");
    std::vector<int16_t> pcm(size_t(1024) * size_t(channels));
    // Bounded: a file that claims hours of sound is read for a few seconds only.
    int64_t total = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int piece = 0; piece < 256; ++piece)
        {
            const int64_t n = decoder.Read(pcm.data(), 1024);
            if (n > 1024)
                fuzz::Broken("more frames than asked for");
            if (n <= 0)
                break;
            total += n;
        }
        if (!decoder.Rewind())
            break;
    }
    volatile int64_t sink = total;
    (void)sink;
    return 0;
}
