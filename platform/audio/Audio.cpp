// The layer's entry points: each forwards to the installed back end.
#include "platform/audio/Audio.h"

#include <utility>

#include "platform/audio/AudioBackend.h"

// A const pointer at namespace scope is private to its source file unless declared extern first;
// the declarations in Audio.h make these two visible to other files.
const char* const AUDIO_PROVIDER_SOFTWARE_NAME = "DirectSound3D Software Emulation (OpenAL Soft)";
const char* const AUDIO_PROVIDER_ROOMS_NAME = "Creative Labs EAX (TM) (OpenAL Soft EFX)";

namespace
{
// Null stands for the OpenAL back end. The pointer is not owned, so an installed back end must
// outlive its use here.
AudioBackend* g_Backend = nullptr;
}

// The choice is made anew on each call, so a change of back end takes effect with the very next
// entry point, and the OpenAL one is not asked for while another is installed.
AudioBackend& audio_Backend()
{
    return g_Backend ? *g_Backend : audio_OpenAlBackend();
}

// Only swaps the pointer: neither back end is started, shut down or told. Handles and open outputs
// stay with the back end that gave them, so swap before audio_Startup or after audio_Shutdown.
// Null returns to the default.
void audio_SetBackend(AudioBackend* backend)
{
    g_Backend = backend;
}

size_t audio_RenderLoopback(float* stereo, size_t frames)
{
    return audio_Backend().Render(stereo, frames);
}

void audio_Startup() { audio_Backend().Startup(); }
void audio_Shutdown() { audio_Backend().Shutdown(); }
// The switch is held by the back end, not here, so it has to be set after the back end is
// installed and before the output is opened on that path.
void audio_SetUseWaveOut(bool waveOut) { audio_Backend().SetUseWaveOut(waveOut); }
bool audio_UseWaveOut() { return audio_Backend().UseWaveOut(); }
AudioDriver audio_OpenOutput(int32_t rate, int32_t bits, int32_t channels)
{
    return audio_Backend().OpenOutput(rate, bits, channels);
}
void audio_CloseOutput(AudioDriver driver) { audio_Backend().CloseOutput(driver); }
const char* audio_OutputDescription(AudioDriver driver) { return audio_Backend().OutputDescription(driver); }
void audio_SetOutputWindow(AudioDriver driver, WndWindow* window) { audio_Backend().SetOutputWindow(driver, window); }
uint32_t audio_Milliseconds() { return audio_Backend().Milliseconds(); }

int audio_EnumerateProviders(AudioProviderInfo* out, int max) { return audio_Backend().EnumerateProviders(out, max); }
bool audio_OpenProvider(AudioProvider provider) { return audio_Backend().OpenProvider(provider); }
void audio_CloseProvider(AudioProvider provider) { audio_Backend().CloseProvider(provider); }
int32_t audio_RoomType(AudioProvider provider) { return audio_Backend().RoomType(provider); }
void audio_SetRoomType(AudioProvider provider, int32_t roomType) { audio_Backend().SetRoomType(provider, roomType); }
bool audio_SelectsEnvironments(AudioProvider provider) { return audio_Backend().SelectsEnvironments(provider); }
void audio_SetSpeakerType(AudioProvider provider, int32_t type) { audio_Backend().SetSpeakerType(provider, type); }
AudioListener audio_OpenListener(AudioProvider provider) { return audio_Backend().OpenListener(provider); }
void audio_CloseListener(AudioListener listener) { audio_Backend().CloseListener(listener); }
// Coordinates pass through unchanged. The back end converts their handedness, so a conversion here
// as well would undo it.
void audio_SetListenerPosition(AudioListener listener, float x, float y, float z)
{
    audio_Backend().SetListenerPosition(listener, x, y, z);
}
// Array sizes in parameters are not enforced by the compiler; the caller must really supply three
// floats for each vector.
void audio_SetListenerOrientation(AudioListener listener, const float front[3], const float up[3])
{
    audio_Backend().SetListenerOrientation(listener, front, up);
}
// Velocities are per millisecond: a speed of 10 units per second is passed as 0.01.
void audio_SetListenerVelocity(AudioListener listener, float x, float y, float z)
{
    audio_Backend().SetListenerVelocity(listener, x, y, z);
}

// The 2D and 3D calls draw on the same 32 voices. The sound system's 16 + 16 slots can fill that
// pool exactly, and voices still fading after a stop-all hold places too, so callers must expect
// 0.
AudioVoice audio_AllocateSample(AudioDriver driver) { return audio_Backend().AllocateSample(driver); }
AudioVoice audio_Allocate3DSample(AudioProvider provider) { return audio_Backend().Allocate3DSample(provider); }
void audio_ReleaseSample(AudioVoice voice) { audio_Backend().ReleaseSample(voice); }
void audio_InitSample(AudioVoice voice) { audio_Backend().InitSample(voice); }
// Set the file after audio_InitSample, which clears it, and before the playback rate, which needs
// one.
bool audio_SetSampleFile(AudioVoice voice, const uint8_t* wav, size_t size, bool reversed)
{
    return audio_Backend().SetSampleFile(voice, wav, size, reversed);
}
// The address alone names the file, so call this before the memory is freed or rewritten;
// otherwise a new file at the same address could play the old copy.
void audio_ForgetSampleFile(const uint8_t* wav) { audio_Backend().ForgetSampleFile(wav); }
// The scale is linear: 127 is full gain and 64 gives 64 / 127, about 0.5.
void audio_SetSampleVolume(AudioVoice voice, float volume) { audio_Backend().SetSampleVolume(voice, volume); }
void audio_SetSamplePan(AudioVoice voice, float pan) { audio_Backend().SetSamplePan(voice, pan); }
void audio_SetSamplePlaybackRate(AudioVoice voice, int32_t hz) { audio_Backend().SetSamplePlaybackRate(voice, hz); }
int32_t audio_SamplePlaybackRate(AudioVoice voice) { return audio_Backend().SamplePlaybackRate(voice); }
// Positions are frames, not bytes: in 16-bit stereo a frame takes 4 bytes, so byte offset 4000 of
// the samples is frame 1000.
void audio_SetSampleLoopBlock(AudioVoice voice, int32_t startFrame, int32_t endFrame)
{
    audio_Backend().SetSampleLoopBlock(voice, startFrame, endFrame);
}
// The count is the total number of passes, not of repeats. A 300-frame file with block 100 to 200
// and count 3 plays 100 + 3 * 100 + 100 = 500 frames.
void audio_SetSampleLoopCount(AudioVoice voice, int32_t count) { audio_Backend().SetSampleLoopCount(voice, count); }
int32_t audio_SampleLoopCount(AudioVoice voice) { return audio_Backend().SampleLoopCount(voice); }
void audio_StartSample(AudioVoice voice) { audio_Backend().StartSample(voice); }
void audio_EndSample(AudioVoice voice) { audio_Backend().EndSample(voice); }
AudioVoiceStatus audio_SampleStatus(AudioVoice voice) { return audio_Backend().SampleStatus(voice); }
void audio_SetSampleUserData(AudioVoice voice, int index, intptr_t value)
{
    audio_Backend().SetSampleUserData(voice, index, value);
}
intptr_t audio_SampleUserData(AudioVoice voice, int index) { return audio_Backend().SampleUserData(voice, index); }
// The context is a bare pointer, so what it points to must live until the end is reported or the
// callback is removed.
void audio_SetSampleEndCallback(AudioVoice voice, AudioEndCallback callback, void* context)
{
    audio_Backend().SetSampleEndCallback(voice, callback, context);
}
void audio_SetSamplePosition(AudioVoice voice, float x, float y, float z)
{
    audio_Backend().SetSamplePosition(voice, x, y, z);
}
void audio_SetSampleVelocity(AudioVoice voice, float x, float y, float z)
{
    audio_Backend().SetSampleVelocity(voice, x, y, z);
}
void audio_SetSampleDistances(AudioVoice voice, float minDistance, float maxDistance)
{
    audio_Backend().SetSampleDistances(voice, minDistance, maxDistance);
}
void audio_SetSampleEffectsLevel(AudioVoice voice, float level) { audio_Backend().SetSampleEffectsLevel(voice, level); }

AudioStream audio_OpenStream(AudioDriver driver, std::vector<uint8_t> bytes)
{
    // The vector arrives by value and is moved on, so a caller that moves its bytes in avoids
    // copying the whole encoded file.
    return audio_Backend().OpenStream(driver, std::move(bytes));
}
void audio_CloseStream(AudioStream stream) { audio_Backend().CloseStream(stream); }
void audio_StartStream(AudioStream stream) { audio_Backend().StartStream(stream); }
void audio_StopStream(AudioStream stream) { audio_Backend().StopStream(stream); }
void audio_SetStreamVolume(AudioStream stream, float volume) { audio_Backend().SetStreamVolume(stream, volume); }
float audio_StreamVolume(AudioStream stream) { return audio_Backend().StreamVolume(stream); }
AudioStreamStatus audio_StreamStatus(AudioStream stream) { return audio_Backend().StreamStatus(stream); }

// End callbacks run inside this call, on the caller's stack. If polling stops, ends go unreported,
// counted loops are not counted down and music streams run out of decoded data.
void audio_Poll() { audio_Backend().Poll(); }
