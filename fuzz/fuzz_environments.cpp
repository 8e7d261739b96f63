// Environment descriptors. The input is the descriptor; a small sample list is loaded once. Whatever
// loads leaves every entry with no sample or a loaded one and no room or one of the presets, and the
// frame updates that follow only ever send loaded samples and presets.
#include "fuzz/FuzzCommon.h"
#include "library/sound/SoundEnvironment.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "platform/audio/AudioWav.h"

namespace
{
void CheckSample(int32_t sample)
{
    if (sample != -1 && (sample < 0 || sample >= g_iSoundSampleCount))
        fuzz::Broken("an environment names a sample that is not loaded");
}

void CheckRoom(int32_t room)
{
    if (room < 0 || room >= SOUND_ROOM_COUNT)
        fuzz::Broken("a room outside the presets is set");
}

int32_t Send2D(int32_t sample, float, uint32_t, float, int32_t handle)
{
    CheckSample(sample);
    return handle >= 0 ? handle : 1;
}

int32_t Send3D(int32_t sample, float, uint32_t, const float*, const float*, float, int32_t handle)
{
    CheckSample(sample);
    return handle >= 0 ? handle : 1;
}

void CheckTable()
{
    for (const TSoundEnvironmentEntry& e : g_SoundEnvironment.table)
    {
        CheckSample(e.sample);
        if (e.roomType != -1)
            CheckRoom(e.roomType);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    static const bool s_bReady = [&] {
        const std::vector<uint8_t> wav = audio_BuildWav(1, 8, 11025, std::vector<uint8_t>(64, 0x80));
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            assets.Put(name, wav.data(), wav.size());
        assets.Put("samplelist.txt", std::string("a.wav CITYLOOP 0 64 0 0 11025 11025 11025 0 127 1 50 0 1 0\n"
                                                 "b.wav CAVE 0 64 0 0 11025 11025 11025 0 127 1 50 0 1 0\n"
                                                 "c.wav UNDERWATER 0 64 0 0 11025 11025 11025 0 127 1 50 0 1 0\n"));
        Sound_LoadSampleLists();
        return true;
    }();
    (void)s_bReady;
    assets.Put("env.txt", std::string(reinterpret_cast<const char*>(data), size));
    fuzz::Refusable([&] {
        Sound_ResetEnvironmentState();
        g_SoundEnvironmentHooks = {&CheckRoom};
        // The messages are checked; the sample names go to the table loaded for real.
        static const TSoundFront s_Front{nullptr, &Send2D, &Send3D};
        Sound_SetFront(&s_Front);
        Sound_SetEnvironmentEffects(true);
        Sound_LoadEnvironments("env.txt");
        CheckTable();
        const float p[3] = {0, 0, 0};
        Sound_UpdateEnvironment(p, nullptr, false);
        Sound_UpdateEnvironment(p, nullptr, true);
    });
    Sound_SetFront(nullptr);
    return 0;
}
