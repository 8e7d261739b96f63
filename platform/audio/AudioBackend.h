#pragma once
// The back end below the sound layer. Every call of Audio.h goes to the back end installed with
// audio_SetBackend: OpenAL Soft on the system's device unless another was installed. Tests install
// the fake (AudioFake.h) or the loopback back end, whose mix they read with audio_RenderLoopback.
// Change back ends only while the layer is shut down: handles belong to the back end that made them.
#include "platform/audio/Audio.h"

class AudioBackend
{
public:
    virtual ~AudioBackend() = default;
    virtual const char* GetName() const = 0;

    virtual void Startup() = 0;
    virtual void Shutdown() = 0;
    virtual void SetUseWaveOut(bool waveOut) = 0;
    virtual bool UseWaveOut() const = 0;
    virtual AudioDriver OpenOutput(int32_t rate, int32_t bits, int32_t channels) = 0;
    virtual void CloseOutput(AudioDriver driver) = 0;
    virtual const char* OutputDescription(AudioDriver driver) = 0;
    virtual uint32_t Milliseconds() = 0;
    virtual void SetOutputWindow(AudioDriver driver, WndWindow* window)
    {
        (void)driver;
        (void)window;
    }

    virtual int EnumerateProviders(AudioProviderInfo* out, int max) = 0;
    virtual bool OpenProvider(AudioProvider provider) = 0;
    virtual void CloseProvider(AudioProvider provider) = 0;
    virtual int32_t RoomType(AudioProvider provider) = 0;
    virtual void SetRoomType(AudioProvider provider, int32_t roomType) = 0;
    virtual bool SelectsEnvironments(AudioProvider provider) = 0;
    virtual void SetSpeakerType(AudioProvider provider, int32_t type) = 0;
    virtual AudioListener OpenListener(AudioProvider provider) = 0;
    virtual void CloseListener(AudioListener listener) = 0;
    virtual void SetListenerPosition(AudioListener listener, float x, float y, float z) = 0;
    virtual void SetListenerOrientation(AudioListener listener, const float front[3], const float up[3]) = 0;
    virtual void SetListenerVelocity(AudioListener listener, float x, float y, float z) = 0;

    virtual AudioVoice AllocateSample(AudioDriver driver) = 0;
    virtual AudioVoice Allocate3DSample(AudioProvider provider) = 0;
    virtual void ReleaseSample(AudioVoice voice) = 0;
    virtual void InitSample(AudioVoice voice) = 0;
    virtual bool SetSampleFile(AudioVoice voice, const uint8_t* wav, size_t size, bool reversed) = 0;
    virtual void ForgetSampleFile(const uint8_t* wav) = 0;
    virtual void SetSampleVolume(AudioVoice voice, float volume) = 0;
    virtual void SetSamplePan(AudioVoice voice, float pan) = 0;
    virtual void SetSamplePlaybackRate(AudioVoice voice, int32_t hz) = 0;
    virtual int32_t SamplePlaybackRate(AudioVoice voice) = 0;
    virtual void SetSampleLoopBlock(AudioVoice voice, int32_t startFrame, int32_t endFrame) = 0;
    virtual void SetSampleLoopCount(AudioVoice voice, int32_t count) = 0;
    virtual int32_t SampleLoopCount(AudioVoice voice) = 0;
    virtual void StartSample(AudioVoice voice) = 0;
    virtual void EndSample(AudioVoice voice) = 0;
    virtual AudioVoiceStatus SampleStatus(AudioVoice voice) = 0;
    virtual void SetSampleUserData(AudioVoice voice, int index, intptr_t value) = 0;
    virtual intptr_t SampleUserData(AudioVoice voice, int index) = 0;
    virtual void SetSampleEndCallback(AudioVoice voice, AudioEndCallback callback, void* context) = 0;
    virtual void SetSamplePosition(AudioVoice voice, float x, float y, float z) = 0;
    virtual void SetSampleVelocity(AudioVoice voice, float x, float y, float z) = 0;
    virtual void SetSampleDistances(AudioVoice voice, float minDistance, float maxDistance) = 0;
    virtual void SetSampleEffectsLevel(AudioVoice voice, float level) = 0;

    virtual AudioStream OpenStream(AudioDriver driver, std::vector<uint8_t> bytes) = 0;
    virtual void CloseStream(AudioStream stream) = 0;
    virtual void StartStream(AudioStream stream) = 0;
    virtual void StopStream(AudioStream stream) = 0;
    virtual void SetStreamVolume(AudioStream stream, float volume) = 0;
    virtual float StreamVolume(AudioStream stream) = 0;
    virtual AudioStreamStatus StreamStatus(AudioStream stream) = 0;

    virtual void Poll() = 0;

    // The loopback back end mixes on request: the next frames of the open output, interleaved
    // stereo floats. Other back ends answer 0.
    virtual size_t Render(float* stereo, size_t frames)
    {
        (void)stereo;
        (void)frames;
        return 0;
    }
};

// OpenAL Soft on the system's default device (no sound card: the output does not open).
AudioBackend& audio_OpenAlBackend();
// OpenAL Soft on a loopback device: nothing reaches a sound card; audio_RenderLoopback mixes.
AudioBackend& audio_LoopbackBackend();
AudioBackend& audio_Backend();
void audio_SetBackend(AudioBackend* backend); // null: back to audio_OpenAlBackend

// The next frames of the installed back end's mix, stereo interleaved floats (-1 ... 1) at the
// output's rate. Answers the frames written: 0 unless the loopback back end has an output open.
size_t audio_RenderLoopback(float* stereo, size_t frames);
