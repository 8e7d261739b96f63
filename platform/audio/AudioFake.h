#pragma once
// The scripted sound back end: it plays nothing, records every call, and lets a test decide what the
// device takes (formats per output path, the description with or without "Emulated", the providers
// and whether rooms exist, how many voices the pool gives), when voices and streams reach their end
// (FinishSample / FinishStream, seen at the next poll as the real back ends see them) and what the
// clock says. Install it with audio_SetBackend while the layer is shut down.
#include <array>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/fake/FakeCalls.h"

enum class AudioCall : uint8_t
{
    Startup,
    Shutdown,
    SetUseWaveOut,
    OpenOutput,
    CloseOutput,
    EnumerateProviders,
    OpenProvider,
    CloseProvider,
    SetRoomType,
    SetSpeakerType,
    OpenListener,
    CloseListener,
    SetListenerPosition,
    SetListenerOrientation,
    SetListenerVelocity,
    AllocateSample,
    Allocate3DSample,
    ReleaseSample,
    InitSample,
    SetSampleFile,
    SetSampleVolume,
    SetSamplePan,
    SetSamplePlaybackRate,
    SetSampleLoopBlock,
    SetSampleLoopCount,
    StartSample,
    EndSample,
    SetSampleUserData,
    SetSampleEndCallback,
    SetSamplePosition,
    SetSampleVelocity,
    SetSampleDistances,
    SetSampleEffectsLevel,
    OpenStream,
    CloseStream,
    StartStream,
    StopStream,
    SetStreamVolume,
    Poll,
    SampleEnded, // not a call: a voice's end seen at a poll (its callback ran when it has one)
    Count
};
const char* audio_CallName(AudioCall call);

// One call: the handle it concerns (the new handle for allocations and opens), up to three integer
// and three float arguments, and whether it succeeded (false when it failed or was refused).
struct AudioRecord
{
    AudioCall call = AudioCall::Count;
    int32_t handle = 0;
    int32_t i[3] = {};
    float f[3] = {};
    bool ok = true;

    std::string ToString() const;
};

// What the fake knows about one voice.
struct AudioFakeVoice
{
    bool allocated = false;
    bool is3D = false;
    const uint8_t* wav = nullptr; // as last set
    size_t wavSize = 0;
    bool reversed = false;
    bool fileOk = false;
    int32_t fileRate = 0;         // the file's own rate (0 without a file)
    float volume = 127.0f;
    float pan = 64.0f;
    int32_t rate = 0;             // playback rate; the file's rate until set
    int32_t loopStart = 0;
    int32_t loopEnd = -1;
    int32_t loopCount = 1;
    bool playing = false;
    int32_t starts = 0;           // starts since allocation
    std::array<intptr_t, 8> userData{};
    AudioEndCallback callback = nullptr;
    void* context = nullptr;
    float position[3] = {};
    float velocity[3] = {};
    float minDistance = 1.0f;
    float maxDistance = 1e9f;
    float effectsLevel = 0.0f;
    bool finishPending = false;   // FinishSample called; the next poll ends it
};

struct AudioFakeStream
{
    bool open = false;
    std::vector<uint8_t> bytes;
    float volume = 127.0f;
    AudioStreamStatus status = AUDIO_STREAM_NONE;
    int32_t starts = 0;
    bool finishPending = false;
};

struct AudioFakeListener
{
    bool open = false;
    float position[3] = {};
    float front[3] = {};
    float up[3] = {};
    float velocity[3] = {};
};

class AudioFakeBackend : public AudioBackend
{
public:
    AudioFakeBackend();

    // ---- Script ----
    // The output refuses this format on that path (waveOut true / false = the DirectSound path).
    // rate, bits or channels 0 match any value, so FailFormat(false, 0, 0, 0) fails the whole path.
    void FailFormat(bool waveOut, int32_t rate, int32_t bits, int32_t channels);
    // The device description the output reports on that path (default "OpenAL Soft: Fake Device").
    void SetDescription(bool waveOut, const std::string& text);
    // The providers the output lists (default: the software and the rooms provider).
    void SetProviders(const std::vector<AudioProviderInfo>& providers);
    // Whether the rooms provider has rooms (default true); the software provider never has them.
    void SetRooms(bool rooms);
    // How many voices the pool gives (default AUDIO_VOICE_COUNT, at most that).
    void SetVoiceLimit(int count);
    // The voice (stream) reaches its end at the next poll, as if it had played out.
    void FinishSample(AudioVoice voice);
    void FinishStream(AudioStream stream);
    // The next `times` calls of that kind fail (allocations answer 0, opens 0 or false, set file
    // false); times < 0: every call from now on.
    void FailNext(AudioCall call, int times = 1) { m_Failures.FailNext(call, true, times); }
    void ClearFailures() { m_Failures.Clear(); }
    void SetMilliseconds(uint32_t ms) { m_Ms = ms; }
    void AdvanceMilliseconds(uint32_t ms) { m_Ms += ms; }

    // ---- Reading ----
    const std::vector<AudioRecord>& Records() const { return m_Recorder.Records(); }
    size_t Count(AudioCall call) const { return m_Recorder.Count(call); }
    std::vector<AudioRecord> Find(AudioCall call) const { return m_Recorder.Find(call); }
    std::string Log() const { return m_Recorder.Log(); }
    void ClearRecords() { m_Recorder.Clear(); }
    const AudioFakeVoice& Voice(AudioVoice voice) const; // a blank voice for a bad handle
    const AudioFakeStream& Stream(AudioStream stream) const;
    const AudioFakeListener& Listener() const { return m_Listener; }
    bool OutputOpen() const { return m_OutputOpen; }
    int32_t OutputRate() const { return m_Rate; }
    int32_t OutputBits() const { return m_Bits; }
    int32_t OutputChannels() const { return m_Channels; }
    bool OutputWaveOut() const { return m_OutputWaveOut; } // the path the open output took
    AudioProvider OpenedProvider() const { return m_Provider; }
    int32_t CurrentRoomType() const { return m_Room; }
    int VoicesInUse() const;

    // ---- AudioBackend ----
    const char* GetName() const override { return "fake"; }
    void Startup() override;
    void Shutdown() override;
    void SetUseWaveOut(bool waveOut) override;
    bool UseWaveOut() const override { return m_WaveOut; }
    AudioDriver OpenOutput(int32_t rate, int32_t bits, int32_t channels) override;
    void CloseOutput(AudioDriver driver) override;
    const char* OutputDescription(AudioDriver driver) override;
    uint32_t Milliseconds() override { return m_Ms; }

    int EnumerateProviders(AudioProviderInfo* out, int max) override;
    bool OpenProvider(AudioProvider provider) override;
    void CloseProvider(AudioProvider provider) override;
    int32_t RoomType(AudioProvider provider) override;
    void SetRoomType(AudioProvider provider, int32_t roomType) override;
    bool SelectsEnvironments(AudioProvider provider) override;
    void SetSpeakerType(AudioProvider provider, int32_t type) override;
    AudioListener OpenListener(AudioProvider provider) override;
    void CloseListener(AudioListener listener) override;
    void SetListenerPosition(AudioListener listener, float x, float y, float z) override;
    void SetListenerOrientation(AudioListener listener, const float front[3], const float up[3]) override;
    void SetListenerVelocity(AudioListener listener, float x, float y, float z) override;

    AudioVoice AllocateSample(AudioDriver driver) override;
    AudioVoice Allocate3DSample(AudioProvider provider) override;
    void ReleaseSample(AudioVoice voice) override;
    void InitSample(AudioVoice voice) override;
    bool SetSampleFile(AudioVoice voice, const uint8_t* wav, size_t size, bool reversed) override;
    void ForgetSampleFile(const uint8_t* wav) override;
    void SetSampleVolume(AudioVoice voice, float volume) override;
    void SetSamplePan(AudioVoice voice, float pan) override;
    void SetSamplePlaybackRate(AudioVoice voice, int32_t hz) override;
    int32_t SamplePlaybackRate(AudioVoice voice) override;
    void SetSampleLoopBlock(AudioVoice voice, int32_t startFrame, int32_t endFrame) override;
    void SetSampleLoopCount(AudioVoice voice, int32_t count) override;
    int32_t SampleLoopCount(AudioVoice voice) override;
    void StartSample(AudioVoice voice) override;
    void EndSample(AudioVoice voice) override;
    AudioVoiceStatus SampleStatus(AudioVoice voice) override;
    void SetSampleUserData(AudioVoice voice, int index, intptr_t value) override;
    intptr_t SampleUserData(AudioVoice voice, int index) override;
    void SetSampleEndCallback(AudioVoice voice, AudioEndCallback callback, void* context) override;
    void SetSamplePosition(AudioVoice voice, float x, float y, float z) override;
    void SetSampleVelocity(AudioVoice voice, float x, float y, float z) override;
    void SetSampleDistances(AudioVoice voice, float minDistance, float maxDistance) override;
    void SetSampleEffectsLevel(AudioVoice voice, float level) override;

    AudioStream OpenStream(AudioDriver driver, std::vector<uint8_t> bytes) override;
    void CloseStream(AudioStream stream) override;
    void StartStream(AudioStream stream) override;
    void StopStream(AudioStream stream) override;
    void SetStreamVolume(AudioStream stream, float volume) override;
    float StreamVolume(AudioStream stream) override;
    AudioStreamStatus StreamStatus(AudioStream stream) override;

    void Poll() override;

private:
    struct FormatFailure
    {
        bool waveOut;
        int32_t rate, bits, channels;
    };
    AudioFakeVoice* Live(AudioVoice voice);
    AudioFakeStream* LiveStream(AudioStream stream);
    bool Fails(AudioCall call) { return m_Failures.Next(call).has_value(); }
    const AudioRecord& Add(AudioCall call, int32_t handle, bool ok = true, int32_t i0 = 0, int32_t i1 = 0,
                           int32_t i2 = 0, float f0 = 0, float f1 = 0, float f2 = 0);
    bool ProviderListed(AudioProvider provider) const;

    FakeRecorder<AudioRecord> m_Recorder;
    FakeFailures<AudioCall, bool> m_Failures;
    std::vector<FormatFailure> m_FormatFailures;
    std::string m_Description[2];
    std::vector<AudioProviderInfo> m_Providers;
    bool m_Rooms = true;
    int m_VoiceLimit = AUDIO_VOICE_COUNT;
    uint32_t m_Ms = 0;
    bool m_WaveOut = false;
    bool m_OutputOpen = false;
    bool m_OutputWaveOut = false;
    int32_t m_Rate = 0, m_Bits = 0, m_Channels = 0;
    AudioProvider m_Provider = 0;
    int32_t m_Room = 0;
    AudioFakeListener m_Listener;
    std::array<AudioFakeVoice, AUDIO_VOICE_COUNT + 1> m_Voices{}; // [0] stays blank
    std::vector<AudioFakeStream> m_Streams;                     // [0] stays blank
};
