// Placeholder until the OpenAL Soft back end lands: behaves as a machine without a sound card.
#include "platform/audio/AudioFake.h"

namespace
{
AudioFakeBackend& Silent()
{
    static AudioFakeBackend backend = [] {
        AudioFakeBackend b;
        b.FailFormat(false, 0, 0, 0);
        b.FailFormat(true, 0, 0, 0);
        return b;
    }();
    return backend;
}
} // namespace

AudioBackend& audio_OpenAlBackend() { return Silent(); }
AudioBackend& audio_LoopbackBackend() { return Silent(); }

std::vector<uint8_t> audio_EncodeOggVorbis(const int16_t*, size_t, int32_t, int32_t, double) { return {}; }
