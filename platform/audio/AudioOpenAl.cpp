// The OpenAL Soft back ends: the system's default device, and a loopback device that mixes only when
// asked (for tests and the headless demo). Both share everything but the device they open.
//
// Coordinates: the game's frame is right-handed with y up (the renderer looks down the camera's -z
// with its x to the right of the screen), and so is OpenAL's. Positions, velocities and the listener
// orientation therefore go across unchanged; the listener's right is front x up in both. Velocities
// arrive in units per millisecond and leave in units per second.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioStreamDecoder.h"
#include "platform/audio/AudioWav.h"

namespace
{
// Plays samples and streamed music through OpenAL. OpenOutput makes the context, a source for each
// voice and, where the device supports them, the reverb objects. Callers hold small integer
// handles, which Live and LiveStream turn into slots, or into null once the output is closed. A
// sample goes from SetSampleFile to StartSample, which takes its OpenAL buffer from a cache shared
// by the voices; Poll later notices the end and runs the callback. Streams decode into a few
// queued buffers that Poll refills, so Poll has to be called regularly.
constexpr int STREAM_BUFFERS = 4;
// Four chunks of 4096 frames make 16384 frames, about 370 ms at 44100 Hz. That is roughly the
// longest gap between polls a stream can bridge without a break.
constexpr int STREAM_CHUNK_FRAMES = 4096;

// SetRoomType uses the room number as the index, so the order here must match the numbers callers
// pass: 0 is the generic room, 8 the cave.
const EFXEAXREVERBPROPERTIES ROOM_PRESETS[AUDIO_ROOM_COUNT] = {
    EFX_REVERB_PRESET_GENERIC,       EFX_REVERB_PRESET_PADDEDCELL, EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,      EFX_REVERB_PRESET_LIVINGROOM, EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,    EFX_REVERB_PRESET_CONCERTHALL, EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,         EFX_REVERB_PRESET_HANGAR,     EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,       EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,        EFX_REVERB_PRESET_CITY,       EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,        EFX_REVERB_PRESET_PLAIN,      EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,     EFX_REVERB_PRESET_UNDERWATER, EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,         EFX_REVERB_PRESET_PSYCHOTIC,
};

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// One slot for a playing sample. The source is made by OpenOutput and serves one allocation after
// another until CloseOutput; Reset puts the sound's settings back in between. A slot whose source
// is 0 is never handed out.
struct Voice
{
    ALuint source = 0;
    bool allocated = false;
    bool is3D = false;
    // The caller's bytes, not a copy. BufferFor reads them when a loop block is first started, and
    // the address is part of the cache key.
    const uint8_t* wav = nullptr;
    size_t wavSize = 0;
    bool reversed = false;
    // Set when SetSampleFile could read the header. Without it BufferFor gives no buffer and the
    // playback rate cannot be changed.
    bool fileOk = false;
    AudioWavInfo info;
    // Runs from 0 to 127, where 127 is a gain of 1.
    float volume = 127.0f;
    // Runs from 0 (left) to 127 (right), with 64 as the centre.
    float pan = 64.0f;
    int32_t rate = 0;
    int32_t loopStart = 0;
    // In frames and exclusive; zero or less stands for the end of the file.
    int32_t loopEnd = -1;
    // 0 repeats without end, 1 plays once, and n above 1 plays the block n times.
    int32_t loopCount = 1;
    int32_t loopsLeft = 0; // counted loops still to play (loop counts above 1)
    // The sample offset seen at the last poll, kept to detect a wrap.
    ALint lastOffset = 0;
    ALuint bound = 0;      // the buffer on the source
    bool started = false;  // started and its end not yet seen by a poll
    std::array<intptr_t, 8> userData{};
    AudioEndCallback callback = nullptr;
    void* context = nullptr;
    float effectsLevel = 0.0f;
};

// One music track with its own source and buffers, which exist from OpenStream to CloseStream. A
// closed slot is filled again by a later OpenStream.
struct Stream
{
    bool open = false;
    ALuint source = 0;
    ALuint buffers[STREAM_BUFFERS] = {};
    AudioStreamDecoder decoder;
    float volume = 127.0f;
    // Means the track has been started and has not run out; Poll refills only such streams.
    bool playing = false;
    // Set by a failed rewind or decode, and cleared by a start that rewinds successfully.
    bool error = false;
};

// Handles are plain indices: a voice or stream handle is its place in the array, 0 means none, and
// the output and the listener are each the single handle 1. No lock is taken anywhere, so calls
// have to come from one thread; end callbacks run on that thread, inside Poll.
class AudioOpenAlBackend final : public AudioBackend
{
public:
    explicit AudioOpenAlBackend(bool loopback) : m_Loopback(loopback) {}
    // Left open at exit on purpose: the library tears its devices down itself.
    ~AudioOpenAlBackend() override = default;

    const char* GetName() const override { return m_Loopback ? "openal-loopback" : "openal"; }
    void Startup() override {}
    void Shutdown() override { CloseOutput(1); }
    void SetUseWaveOut(bool waveOut) override { m_WaveOut = waveOut; }
    bool UseWaveOut() const override { return m_WaveOut; }
    AudioDriver OpenOutput(int32_t rate, int32_t bits, int32_t channels) override;
    void CloseOutput(AudioDriver driver) override;
    // The pointer refers to a member string, so it holds until the next OpenOutput writes a new
    // description.
    const char* OutputDescription(AudioDriver driver) override
    {
        return driver == 1 && m_Context ? m_Description.c_str() : "";
    }
    // Counts from the steady clock's own epoch and wraps after 2^32 ms, about 49.7 days. Compare
    // two readings by unsigned subtraction, which stays right across a wrap.
    uint32_t Milliseconds() override
    {
        using namespace std::chrono;
        return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    int EnumerateProviders(AudioProviderInfo* out, int max) override;
    bool OpenProvider(AudioProvider provider) override;
    void CloseProvider(AudioProvider provider) override;
    int32_t RoomType(AudioProvider provider) override;
    void SetRoomType(AudioProvider provider, int32_t roomType) override;
    bool SelectsEnvironments(AudioProvider provider) override { return RoomType(provider) != -1; }
    void SetSpeakerType(AudioProvider, int32_t) override {}
    AudioListener OpenListener(AudioProvider provider) override;
    void CloseListener(AudioListener listener) override
    {
        if (listener == 1)
            m_ListenerOpen = false;
    }
    void SetListenerPosition(AudioListener listener, float x, float y, float z) override
    {
        if (ListenerOk(listener))
            alListener3f(AL_POSITION, x, y, z);
    }
    // The cross product front x up is used only as a check. Looking down -z with y up, (0,0,-1) x
    // (0,1,0) gives (1,0,0), which has length 1 and passes.
    void SetListenerOrientation(AudioListener listener, const float front[3], const float up[3]) override
    {
        if (!ListenerOk(listener) || !front || !up)
            return;
        // A zero or parallel pair (the start-up's "orientation 0") has no right: keep the last one.
        const float side[3] = {front[1] * up[2] - front[2] * up[1], front[2] * up[0] - front[0] * up[2],
                               front[0] * up[1] - front[1] * up[0]};
        // Written as "not greater" so that a NaN in either vector is refused too.
        if (!(side[0] * side[0] + side[1] * side[1] + side[2] * side[2] > 1e-12f))
            return;
        const ALfloat orientation[6] = {front[0], front[1], front[2], up[0], up[1], up[2]};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    void SetListenerVelocity(AudioListener listener, float x, float y, float z) override
    {
        // 0.01 units per millisecond becomes 10 units per second, the scale the Doppler
        // calculation needs to agree with the speed of sound.
        if (ListenerOk(listener))
            alListener3f(AL_VELOCITY, x * 1000.0f, y * 1000.0f, z * 1000.0f);
    }

    AudioVoice AllocateSample(AudioDriver driver) override { return driver == 1 ? Allocate(false) : 0; }
    // 3D voices belong to the open provider: with none open, or another handle, there is no voice,
    // and CloseProvider releases them all.
    AudioVoice Allocate3DSample(AudioProvider provider) override
    {
        return provider != 0 && provider == m_Provider ? Allocate(true) : 0;
    }
    void ReleaseSample(AudioVoice voice) override;
    void InitSample(AudioVoice voice) override;
    bool SetSampleFile(AudioVoice voice, const uint8_t* wav, size_t size, bool reversed) override;
    void ForgetSampleFile(const uint8_t* wav) override;
    void SetSampleVolume(AudioVoice voice, float volume) override;
    void SetSamplePan(AudioVoice voice, float pan) override;
    void SetSamplePlaybackRate(AudioVoice voice, int32_t hz) override;
    int32_t SamplePlaybackRate(AudioVoice voice) override
    {
        const Voice* v = Live(voice);
        return v ? v->rate : 0;
    }
    // Only stores the block. BufferFor turns it into a buffer at the next StartSample, so a voice
    // already playing keeps its old block.
    void SetSampleLoopBlock(AudioVoice voice, int32_t startFrame, int32_t endFrame) override
    {
        if (Voice* v = Live(voice))
        {
            v->loopStart = startFrame < 0 ? 0 : startFrame;
            v->loopEnd = endFrame;
        }
    }
    void SetSampleLoopCount(AudioVoice voice, int32_t count) override;
    int32_t SampleLoopCount(AudioVoice voice) override
    {
        const Voice* v = Live(voice);
        return v ? v->loopCount : 0;
    }
    void StartSample(AudioVoice voice) override;
    void EndSample(AudioVoice voice) override;
    AudioVoiceStatus SampleStatus(AudioVoice voice) override;
    // Indices outside 0 to 7 are ignored here and read back as 0.
    void SetSampleUserData(AudioVoice voice, int index, intptr_t value) override
    {
        if (Voice* v = Live(voice); v && index >= 0 && index < 8)
            v->userData[size_t(index)] = value;
    }
    intptr_t SampleUserData(AudioVoice voice, int index) override
    {
        const Voice* v = Live(voice);
        return v && index >= 0 && index < 8 ? v->userData[size_t(index)] : 0;
    }
    // Reset clears the callback, so set it after allocating or initialising the voice. It belongs
    // to the voice and not to one start: it stays for later starts.
    void SetSampleEndCallback(AudioVoice voice, AudioEndCallback callback, void* context) override
    {
        if (Voice* v = Live(voice))
        {
            v->callback = callback;
            v->context = context;
        }
    }
    void SetSamplePosition(AudioVoice voice, float x, float y, float z) override
    {
        if (Voice* v = Live(voice); v && v->is3D)
            alSource3f(v->source, AL_POSITION, x, y, z);
    }
    void SetSampleVelocity(AudioVoice voice, float x, float y, float z) override
    {
        if (Voice* v = Live(voice); v && v->is3D)
            alSource3f(v->source, AL_VELOCITY, x * 1000.0f, y * 1000.0f, z * 1000.0f);
    }
    void SetSampleDistances(AudioVoice voice, float minDistance, float maxDistance) override;
    void SetSampleEffectsLevel(AudioVoice voice, float level) override;

    AudioStream OpenStream(AudioDriver driver, std::vector<uint8_t> bytes) override;
    void CloseStream(AudioStream stream) override;
    void StartStream(AudioStream stream) override;
    void StopStream(AudioStream stream) override;
    void SetStreamVolume(AudioStream stream, float volume) override;
    float StreamVolume(AudioStream stream) override
    {
        const Stream* s = LiveStream(stream);
        return s ? s->volume : 0.0f;
    }
    AudioStreamStatus StreamStatus(AudioStream stream) override;

    void Poll() override;
    size_t Render(float* stereo, size_t frames) override;

private:
    using BufferKey = std::tuple<const uint8_t*, size_t, bool, int32_t, int32_t>;

    bool ListenerOk(AudioListener listener) const { return listener == 1 && m_ListenerOpen && m_Context; }
    // Null for a handle that is out of range, not allocated, or used while no output is open.
    // Methods that go through here therefore need no context check of their own before making
    // OpenAL calls.
    Voice* Live(AudioVoice voice)
    {
        if (!m_Context || voice < 1 || voice > AUDIO_VOICE_COUNT || !m_Voices[size_t(voice)].allocated)
            return nullptr;
        return &m_Voices[size_t(voice)];
    }
    // The pointer goes into a vector that OpenStream may grow, so don't keep it across that call.
    Stream* LiveStream(AudioStream stream)
    {
        if (!m_Context || stream < 1 || size_t(stream) >= m_Streams.size() || !m_Streams[size_t(stream)].open)
            return nullptr;
        return &m_Streams[size_t(stream)];
    }
    AudioVoice Allocate(bool is3D);
    void Reset(Voice& v);
    void Stop(Voice& v);
    ALuint BufferFor(Voice& v);
    void ApplySend(Voice& v);
    bool FillStream(Stream& s, ALuint buffer);
    void RefillStream(Stream& s);

    bool m_Loopback;
    bool m_WaveOut = false;
    ALCdevice* m_Device = nullptr;
    // Non-null exactly while the output is open; the other methods test this rather than the
    // device.
    ALCcontext* m_Context = nullptr;
    std::string m_Description;
    int32_t m_Rate = 0;
    // True only when the extension is present and the slot, effect and filter below were made.
    bool m_Efx = false;
    bool m_DirectChannels = false;
    bool m_LoopPoints = false;
    // One slot and one effect serve all voices, so there is a single room at a time; a voice
    // chooses only how much of itself it sends there.
    ALuint m_Slot = 0, m_Effect = 0, m_SendFilter = 0;
    bool m_EaxReverb = false;
    AudioProvider m_Provider = 0;
    // Here -1 means no room has been loaded into the effect yet.
    int32_t m_Room = 0;
    bool m_ListenerOpen = false;
    std::array<Voice, AUDIO_VOICE_COUNT + 1> m_Voices{}; // [0] unused
    // Owns the sample buffers. They outlive the voices that play them and go in ForgetSampleFile
    // or CloseOutput.
    std::map<BufferKey, ALuint> m_Buffers;
    // Entry 0 is never opened, which keeps 0 free as the "no stream" handle.
    std::vector<Stream> m_Streams = std::vector<Stream>(1);
    // Scratch space for one decoded chunk, shared by the streams; alBufferData copies it, so it
    // can be overwritten straight after.
    std::vector<int16_t> m_Pcm;
};

// Returns 1, the only driver handle, or 0 with nothing left open. A second call while the output
// is open is refused, and so are rates outside 8000 to 192000 Hz.
AudioDriver AudioOpenAlBackend::OpenOutput(int32_t rate, int32_t bits, int32_t channels)
{
    if (m_Context || rate < 8000 || rate > 192000 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2))
        return 0;
    // The device always mixes in stereo floats; the format asked for only sets the mixing rate.
    std::vector<ALCint> attributes = {ALC_FREQUENCY, rate, ALC_MONO_SOURCES, AUDIO_VOICE_COUNT + 8,
                                      ALC_STEREO_SOURCES, AUDIO_VOICE_COUNT + 8, ALC_MAX_AUXILIARY_SENDS, 1};
    if (m_Loopback)
    {
        m_Device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!m_Device)
            return 0;
        // A loopback device renders only formats it supports, so this is asked before a context is
        // made for it.
        if (!alcIsRenderFormatSupportedSOFT(m_Device, rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
        {
            alcCloseDevice(m_Device);
            m_Device = nullptr;
            return 0;
        }
        // Plain stereo panning, no head-related filtering: the mix of a test comes out exact.
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_FLOAT_SOFT, ALC_HRTF_SOFT, ALC_FALSE});
    }
    else
    {
        m_Device = alcOpenDevice(nullptr);
        if (!m_Device)
            return 0;
    }
    // The attribute list ends at the first zero key, so this has to follow the loopback additions.
    attributes.push_back(0);
    m_Context = alcCreateContext(m_Device, attributes.data());
    // The al calls act on the current context, so it has to be set before the first of them,
    // including the extension queries below.
    if (!m_Context || !alcMakeContextCurrent(m_Context))
    {
        if (m_Context)
            alcDestroyContext(m_Context);
        m_Context = nullptr;
        alcCloseDevice(m_Device);
        m_Device = nullptr;
        return 0;
    }
    m_Rate = rate;
    const ALCchar* name = alcGetString(m_Device, ALC_DEVICE_SPECIFIER);
    m_Description = std::string("OpenAL Soft: ") + (name ? name : "default");
    // EFX is an extension of the device and is asked for through alc; the two after it belong to
    // the context.
    m_Efx = alcIsExtensionPresent(m_Device, "ALC_EXT_EFX") == ALC_TRUE;
    m_DirectChannels = alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE;
    m_LoopPoints = alIsExtensionPresent("AL_SOFT_loop_points") == AL_TRUE;
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // OpenAL holds an error until it is read. One left over here would look like a failure of the
    // first alGenSources below.
    alGetError();

    int made = 0;
    for (AudioVoice h = 1; h <= AUDIO_VOICE_COUNT; ++h)
    {
        Voice& v = m_Voices[size_t(h)];
        v = Voice{};
        alGenSources(1, &v.source);
        if (alGetError() != AL_NO_ERROR)
        {
            // Running out of sources is not fatal. The slots from here on keep source 0, and
            // Allocate passes over them.
            v.source = 0;
            break;
        }
        ++made;
    }
    if (made < AUDIO_VOICE_COUNT)
        std::fprintf(stderr, "audio: only %d of %d voices\n", made, AUDIO_VOICE_COUNT);

    if (m_Efx)
    {
        alGenAuxiliaryEffectSlots(1, &m_Slot);
        alGenEffects(1, &m_Effect);
        alGenFilters(1, &m_SendFilter);
        if (alGetError() != AL_NO_ERROR)
        {
            m_Efx = false;
        }
        else
        {
            // EAX reverb knows more parameters than the standard one, so it is tried first.
            // m_EaxReverb records the outcome, because SetRoomType must use the parameter names of
            // the chosen type.
            alEffecti(m_Effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
            m_EaxReverb = alGetError() == AL_NO_ERROR;
            if (!m_EaxReverb)
                alEffecti(m_Effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
            // The type has to be chosen before ApplySend can set the low-pass gains.
            alFilteri(m_SendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            alGetError();
        }
    }
    return 1;
}

// Takes things down in order of use: sources before the buffers they play and the effect slot they
// feed, and all of them before the context. Handles die with it, without end callbacks.
void AudioOpenAlBackend::CloseOutput(AudioDriver driver)
{
    if (driver != 1 || !m_Context)
        return;
    // Has to run while the context is still there, since it releases voices through Live; the same
    // holds for CloseStream below.
    CloseProvider(m_Provider);
    for (size_t s = 1; s < m_Streams.size(); ++s)
        CloseStream(AudioStream(s));
    m_Streams.resize(1);
    for (Voice& v : m_Voices)
    {
        if (v.source)
        {
            alSourceStop(v.source);
            // A buffer attached to a source cannot be deleted, so each source lets go of its own
            // before the cache is emptied.
            alSourcei(v.source, AL_BUFFER, 0);
            alDeleteSources(1, &v.source);
        }
        v = Voice{};
    }
    for (auto& [key, buffer] : m_Buffers)
        alDeleteBuffers(1, &buffer);
    m_Buffers.clear();
    if (m_Efx)
    {
        alDeleteFilters(1, &m_SendFilter);
        alDeleteEffects(1, &m_Effect);
        alDeleteAuxiliaryEffectSlots(1, &m_Slot);
    }
    m_Slot = m_Effect = m_SendFilter = 0;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_Context);
    alcCloseDevice(m_Device);
    m_Context = nullptr;
    m_Device = nullptr;
    m_Efx = false;
}

// ---- Providers ----

int AudioOpenAlBackend::EnumerateProviders(AudioProviderInfo* out, int max)
{
    // Writes at most max entries and returns how many. The software provider comes first; the one
    // with rooms appears only when the reverb objects exist.
    if (!m_Context || !out)
        return 0;
    int n = 0;
    if (n < max)
    {
        out[n].handle = AUDIO_PROVIDER_SOFTWARE;
        std::snprintf(out[n].name, sizeof out[n].name, "%s", AUDIO_PROVIDER_SOFTWARE_NAME);
        ++n;
    }
    if (m_Efx && n < max)
    {
        out[n].handle = AUDIO_PROVIDER_ROOMS;
        std::snprintf(out[n].name, sizeof out[n].name, "%s", AUDIO_PROVIDER_ROOMS_NAME);
        ++n;
    }
    return n;
}

// One provider is open at a time: a second open fails until CloseProvider.
bool AudioOpenAlBackend::OpenProvider(AudioProvider provider)
{
    if (!m_Context || m_Provider != 0)
        return false;
    if (provider != AUDIO_PROVIDER_SOFTWARE && !(provider == AUDIO_PROVIDER_ROOMS && m_Efx))
        return false;
    m_Provider = provider;
    // SetRoomType skips a room that is already set. With -1 here, room 0 counts as a change and
    // really gets loaded.
    m_Room = -1;
    if (provider == AUDIO_PROVIDER_ROOMS)
        SetRoomType(provider, 0);
    return true;
}

// Releases the 3D voices, silences the reverb and closes the listener. 2D voices and streams play
// on.
void AudioOpenAlBackend::CloseProvider(AudioProvider provider)
{
    if (provider == 0 || provider != m_Provider)
        return;
    for (AudioVoice h = 1; h <= AUDIO_VOICE_COUNT; ++h)
        if (m_Voices[size_t(h)].allocated && m_Voices[size_t(h)].is3D)
            ReleaseSample(h);
    // An empty slot makes no sound, so no reverb tail rings on after the provider is closed.
    if (m_Efx)
        alAuxiliaryEffectSloti(m_Slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    m_ListenerOpen = false;
    m_Provider = 0;
}

// -1 means "no rooms here": ApplySend and SelectsEnvironments both rely on it to tell the two
// providers apart.
int32_t AudioOpenAlBackend::RoomType(AudioProvider provider)
{
    return provider != 0 && provider == m_Provider && provider == AUDIO_PROVIDER_ROOMS && m_Efx ? m_Room : -1;
}

// Loads a preset into the shared effect. Voices that already send to the slot change room with it
// and need no update of their own. Out-of-range numbers and the current room are ignored.
void AudioOpenAlBackend::SetRoomType(AudioProvider provider, int32_t roomType)
{
    if (provider != AUDIO_PROVIDER_ROOMS || provider != m_Provider || !m_Efx || roomType < 0 ||
        roomType >= AUDIO_ROOM_COUNT || roomType == m_Room)
        return;
    const EFXEAXREVERBPROPERTIES& p = ROOM_PRESETS[roomType];
    if (m_EaxReverb)
    {
        alEffectf(m_Effect, AL_EAXREVERB_DENSITY, p.flDensity);
        alEffectf(m_Effect, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
        alEffectf(m_Effect, AL_EAXREVERB_GAIN, p.flGain);
        alEffectf(m_Effect, AL_EAXREVERB_GAINHF, p.flGainHF);
        alEffectf(m_Effect, AL_EAXREVERB_GAINLF, p.flGainLF);
        alEffectf(m_Effect, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
        alEffectf(m_Effect, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        alEffectf(m_Effect, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
        alEffectf(m_Effect, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
        alEffectf(m_Effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        alEffectfv(m_Effect, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
        alEffectf(m_Effect, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
        alEffectf(m_Effect, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
        alEffectfv(m_Effect, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
        alEffectf(m_Effect, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
        alEffectf(m_Effect, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
        alEffectf(m_Effect, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
        alEffectf(m_Effect, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
        alEffectf(m_Effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
        alEffectf(m_Effect, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
        alEffectf(m_Effect, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
        alEffectf(m_Effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        alEffecti(m_Effect, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    }
    else
    {
        // The standard reverb has no low-frequency, panning, echo or modulation parameters, so
        // only the values both types share are set.
        alEffectf(m_Effect, AL_REVERB_DENSITY, p.flDensity);
        alEffectf(m_Effect, AL_REVERB_DIFFUSION, p.flDiffusion);
        alEffectf(m_Effect, AL_REVERB_GAIN, p.flGain);
        alEffectf(m_Effect, AL_REVERB_GAINHF, p.flGainHF);
        alEffectf(m_Effect, AL_REVERB_DECAY_TIME, p.flDecayTime);
        alEffectf(m_Effect, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        alEffectf(m_Effect, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
        alEffectf(m_Effect, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        alEffectf(m_Effect, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
        alEffectf(m_Effect, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
        alEffectf(m_Effect, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
        alEffectf(m_Effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        alEffecti(m_Effect, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    }
    // The slot copies the effect when it is attached: attach it again for the new values to count.
    alAuxiliaryEffectSloti(m_Slot, AL_EFFECTSLOT_EFFECT, ALint(m_Effect));
    alGetError();
    m_Room = roomType;
}

// There is one listener per context, so opening it only lifts the gate that ListenerOk checks;
// repeated calls return the same handle.
AudioListener AudioOpenAlBackend::OpenListener(AudioProvider provider)
{
    if (!m_Context || provider == 0 || provider != m_Provider)
        return 0;
    m_ListenerOpen = true;
    return 1;
}

// ---- Voices ----

AudioVoice AudioOpenAlBackend::Allocate(bool is3D)
{
    if (!m_Context)
        return 0;
    for (AudioVoice h = 1; h <= AUDIO_VOICE_COUNT; ++h)
    {
        Voice& v = m_Voices[size_t(h)];
        // The lowest free slot wins. With all slots taken, or no source behind the rest, the
        // caller gets 0.
        if (v.source && !v.allocated)
        {
            v.allocated = true;
            // Reset reads this to choose between the world and the listener-relative set-up, so it
            // has to be set first.
            v.is3D = is3D;
            Reset(v);
            return h;
        }
    }
    return 0;
}

// Clearing started hides the stop from Poll, so the end callback runs only for sounds that end by
// themselves.
void AudioOpenAlBackend::Stop(Voice& v)
{
    alSourceStop(v.source);
    v.started = false;
}

// Brings a slot to its defaults whether it is new, reused or being released. The fields and the
// OpenAL source are set side by side because the source keeps its old properties from one
// allocation to the next.
void AudioOpenAlBackend::Reset(Voice& v)
{
    Stop(v);
    // Detaching also lets the cached buffer be deleted later. The source must already be stopped,
    // as OpenAL refuses to change the buffer of a playing one.
    alSourcei(v.source, AL_BUFFER, 0);
    v.bound = 0;
    v.wav = nullptr;
    v.wavSize = 0;
    v.reversed = false;
    v.fileOk = false;
    v.info = AudioWavInfo{};
    v.volume = 127.0f;
    v.pan = 64.0f;
    v.rate = 0;
    v.loopStart = 0;
    v.loopEnd = -1;
    v.loopCount = 1;
    v.loopsLeft = 0;
    v.userData.fill(0);
    v.callback = nullptr;
    v.context = nullptr;
    v.effectsLevel = 0.0f;
    alSourcef(v.source, AL_GAIN, 1.0f);
    alSourcef(v.source, AL_PITCH, 1.0f);
    alSourcei(v.source, AL_LOOPING, AL_FALSE);
    alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(v.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcef(v.source, AL_REFERENCE_DISTANCE, 1.0f);
    // Far enough out that the fall-off goes on, in practice, until SetSampleDistances gives a real
    // limit.
    alSourcef(v.source, AL_MAX_DISTANCE, 1e9f);
    if (v.is3D)
    {
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
        if (m_DirectChannels)
            alSourcei(v.source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
    }
    else
    {
        // At the listener, without distance fall-off; stereo files go to the speakers as they are.
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
        if (m_DirectChannels)
            alSourcei(v.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    // With the effects level back at 0, this disconnects the source from the reverb.
    ApplySend(v);
    alGetError();
}

// Reset comes first, while the slot still counts as allocated and is3D still describes it.
// Afterwards Live refuses the handle until the slot is given out again.
void AudioOpenAlBackend::ReleaseSample(AudioVoice voice)
{
    if (Voice* v = Live(voice))
    {
        Reset(*v);
        v->allocated = false;
        v->is3D = false;
    }
}

void AudioOpenAlBackend::InitSample(AudioVoice voice)
{
    if (Voice* v = Live(voice))
        Reset(*v);
}

// Only the header is read here; the audio goes to OpenAL at StartSample. Volume, pan, loop block
// and loop count carry over to the new file, while the rate returns to the file's own. On a bad
// file the voice stays allocated, with nothing to play.
bool AudioOpenAlBackend::SetSampleFile(AudioVoice voice, const uint8_t* wav, size_t size, bool reversed)
{
    Voice* v = Live(voice);
    if (!v)
        return false;
    Stop(*v);
    alSourcei(v->source, AL_BUFFER, 0);
    v->bound = 0;
    v->wav = wav;
    v->wavSize = size;
    v->reversed = reversed;
    AudioWavInfo info;
    const AudioWavResult result = audio_ReadWavInfo(wav, size, info);
    v->fileOk = result == AUDIO_WAV_OK;
    if (!v->fileOk)
    {
        std::fprintf(stderr, "audio: sample not played: %s\n", audio_WavResultText(result));
        v->info = AudioWavInfo{};
        v->rate = 0;
        return false;
    }
    v->info = info;
    v->rate = info.sampleRate;
    // Undoes the pitch of an earlier SetSamplePlaybackRate, which was relative to the previous
    // file's rate.
    alSourcef(v->source, AL_PITCH, 1.0f);
    return true;
}

// Buffers are cached by the address of the file, so call this before that memory is freed or
// reused. Otherwise another file at the same address, with the same size and loop block, would
// play the old sound.
void AudioOpenAlBackend::ForgetSampleFile(const uint8_t* wav)
{
    if (!m_Context || !wav)
        return;
    // Voices let go first, because OpenAL does not delete a buffer that is still attached to a
    // source.
    for (Voice& v : m_Voices)
        if (v.allocated && v.wav == wav)
        {
            Stop(v);
            alSourcei(v.source, AL_BUFFER, 0);
            v.bound = 0;
        }
    for (auto it = m_Buffers.begin(); it != m_Buffers.end();)
    {
        // One file can have several entries, one per loop block, so the search goes on after a
        // match.
        if (std::get<0>(it->first) == wav)
        {
            alDeleteBuffers(1, &it->second);
            it = m_Buffers.erase(it);
        }
        else
            ++it;
    }
}

// Finds or makes the buffer for the voice's file and loop block; 0 means nothing can be played.
// For a file of 1000 frames, a block of 200 to 600 gets loop points {200, 600}, a block of 200 to
// 0 becomes 200 to 1000, and 600 to 200 falls back to the whole file.
ALuint AudioOpenAlBackend::BufferFor(Voice& v)
{
    if (!v.fileOk)
        return 0;
    const int32_t frames = int32_t(v.info.frameCount);
    int32_t start = v.loopStart, end = v.loopEnd;
    // Sample lists write 0 for "to the end"; a block that is empty or inside out is the whole file.
    if (end <= 0 || end > frames)
        end = frames;
    if (start < 0)
        start = 0;
    if (start >= end)
    {
        start = 0;
        end = frames;
    }
    // The whole file is OpenAL's own loop block: those buffers need no loop points.
    const bool whole = start == 0 && end == frames;
    // All the ways to ask for the whole file share the key 0, -1, so they share one buffer as
    // well.
    const BufferKey key{v.wav, v.wavSize, v.reversed, whole ? 0 : start, whole ? -1 : end};
    if (auto it = m_Buffers.find(key); it != m_Buffers.end())
        return it->second;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    const ALenum format = v.info.channels == 1 ? (v.info.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                               : (v.info.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    // OpenAL takes its own copy of the audio, which is why voices with the same key can share the
    // buffer.
    alBufferData(buffer, format, v.wav + v.info.dataOffset, ALsizei(v.info.dataSize), v.info.sampleRate);
    if (!whole && m_LoopPoints)
    {
        // Loop points belong to the buffer, not the source, hence one buffer per block. They can
        // be set only while no source uses the buffer, and after its data is loaded.
        const ALint points[2] = {start, end};
        alBufferiv(buffer, AL_LOOP_POINTS_SOFT, points);
    }
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    // Stored only after every step has worked, so a failed upload is tried again at the next
    // start.
    m_Buffers.emplace(key, buffer);
    return buffer;
}

// The clamped value divided by 127 is the gain: 127 gives 1.0, 64 about 0.5, 0 silence. It takes
// effect at once on a playing voice.
void AudioOpenAlBackend::SetSampleVolume(AudioVoice voice, float volume)
{
    if (Voice* v = Live(voice))
    {
        v->volume = Clamp(volume, 0.0f, 127.0f);
        alSourcef(v->source, AL_GAIN, v->volume / 127.0f);
    }
}

// Pans by moving the source, which is listener-relative for 2D voices. 3D voices are left out
// because their position comes from SetSamplePosition.
void AudioOpenAlBackend::SetSamplePan(AudioVoice voice, float pan)
{
    Voice* v = Live(voice);
    if (!v || v->is3D)
        return;
    v->pan = Clamp(pan, 0.0f, 127.0f);
    // Centre stays at the listener itself (equal in both channels); off centre the source sits on
    // the unit circle in front, from hard left (0) to hard right (127).
    if (v->pan == 64.0f)
    {
        alSource3f(v->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        return;
    }
    // There are 64 steps left of centre and 63 to the right, so each side has its own divisor and
    // both ends reach a quarter turn. Pan 32 gives -32/64 of it, -45 degrees, and the point
    // (-0.71, 0, -0.71); pan 127 gives 63/63 and (1, 0, 0).
    const float angle = (v->pan - 64.0f) / (v->pan < 64.0f ? 64.0f : 63.0f) * 1.5707964f;
    alSource3f(v->source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
}

// The rate is applied as a pitch relative to the file's own: 44100 Hz on a 22050 Hz file is a
// pitch of 2. It therefore needs a readable file and has no effect before SetSampleFile.
void AudioOpenAlBackend::SetSamplePlaybackRate(AudioVoice voice, int32_t hz)
{
    Voice* v = Live(voice);
    if (!v || hz <= 0 || !v->fileOk)
        return;
    v->rate = hz;
    alSourcef(v->source, AL_PITCH, float(hz) / float(v->info.sampleRate));
}

void AudioOpenAlBackend::SetSampleLoopCount(AudioVoice voice, int32_t count)
{
    Voice* v = Live(voice);
    if (!v)
        return;
    if (count < 0)
        count = 0;
    // Say 5 passes were asked for and two wraps have been seen, leaving 2. A change to 3 gives 2 +
    // (3 - 5) = 0, so the pass now playing, the third, is the last. The max covers a new count
    // that has already been passed.
    if (v->started && v->loopCount > 1 && count > 1)
        v->loopsLeft = std::max(0, v->loopsLeft + (count - v->loopCount)); // a playing voice keeps its count
    else
        v->loopsLeft = count > 1 ? count - 1 : 0;
    v->loopCount = count;
    alSourcei(v->source, AL_LOOPING, count == 0 || v->loopsLeft > 0 ? AL_TRUE : AL_FALSE);
}

// Plays from the beginning, also when the voice is already playing; the restart does not trigger
// the end callback.
void AudioOpenAlBackend::StartSample(AudioVoice voice)
{
    Voice* v = Live(voice);
    if (!v)
        return;
    // Must come before the buffer changes, since a playing source refuses a new one.
    alSourceStop(v->source);
    const ALuint buffer = BufferFor(*v);
    // A restart with the same file and block finds the same cached buffer and skips the rebinding.
    if (buffer != v->bound)
    {
        alSourcei(v->source, AL_BUFFER, ALint(buffer));
        v->bound = buffer;
    }
    // The first pass is not a repeat: a loop count of 3 leaves 2 wraps for Poll to count.
    v->loopsLeft = v->loopCount > 1 ? v->loopCount - 1 : 0;
    // An offset left from the previous run would make the first poll see a wrap that never
    // happened.
    v->lastOffset = 0;
    alSourcei(v->source, AL_LOOPING, v->loopCount == 0 || v->loopsLeft > 0 ? AL_TRUE : AL_FALSE);
    // A voice with nothing to play ends at once: its end is seen at the next poll like any other.
    if (buffer)
        alSourcePlay(v->source);
    v->started = true;
    alGetError();
}

// Ends the sound without its callback. File, settings and buffer stay, so StartSample can play it
// again.
void AudioOpenAlBackend::EndSample(AudioVoice voice)
{
    if (Voice* v = Live(voice))
    {
        Stop(*v);
        alSourceRewind(v->source);
    }
}

AudioVoiceStatus AudioOpenAlBackend::SampleStatus(AudioVoice voice)
{
    Voice* v = Live(voice);
    if (!v)
        return AUDIO_VOICE_NONE;
    // Without a buffer the voice reports done at once, although its callback waits for the next
    // poll.
    if (!v->started || !v->bound)
        return AUDIO_VOICE_DONE;
    ALint state = AL_STOPPED;
    alGetSourcei(v->source, AL_SOURCE_STATE, &state);
    // Asks the source itself, so a finished sound shows as done even before Poll has noticed it.
    return state == AL_PLAYING || state == AL_PAUSED ? AUDIO_VOICE_PLAYING : AUDIO_VOICE_DONE;
}

// Under the clamped inverse model the gain is full up to the minimum and then falls as minimum /
// distance. With 10 and 100 it is 0.5 at 20 and stays at 0.1 from 100 outwards.
void AudioOpenAlBackend::SetSampleDistances(AudioVoice voice, float minDistance, float maxDistance)
{
    Voice* v = Live(voice);
    if (!v || !v->is3D)
        return;
    const float lo = minDistance > 0.0f ? minDistance : 0.0f;
    // The maximum is never below the minimum, which keeps the clamping range in order.
    const float hi = maxDistance > lo ? maxDistance : lo;
    alSourcef(v->source, AL_REFERENCE_DISTANCE, lo);
    alSourcef(v->source, AL_MAX_DISTANCE, hi);
}

// The level, from 0 to 1, is how much of the voice goes into the reverb; the direct sound is not
// changed.
void AudioOpenAlBackend::SetSampleEffectsLevel(AudioVoice voice, float level)
{
    Voice* v = Live(voice);
    if (!v || !v->is3D)
        return;
    v->effectsLevel = Clamp(level, 0.0f, 1.0f);
    ApplySend(*v);
}

// Connects the source to the reverb slot or takes it off. It needs a level above 0, a 3D voice and
// the provider with rooms; anything else disconnects it. Call it again after changing the level,
// as the source does not follow the field.
void AudioOpenAlBackend::ApplySend(Voice& v)
{
    if (!m_Efx)
        return;
    if (v.effectsLevel > 0.0f && v.is3D && RoomType(m_Provider) != -1)
    {
        // The filter's values are copied into the source's send: one filter serves every voice.
        alFilterf(m_SendFilter, AL_LOWPASS_GAIN, v.effectsLevel);
        // Full high frequencies turn the low-pass filter into a plain volume control for the send.
        alFilterf(m_SendFilter, AL_LOWPASS_GAINHF, 1.0f);
        alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, ALint(m_Slot), 0, ALint(m_SendFilter));
    }
    else
        alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    alGetError();
}

// ---- Streams ----

AudioStream AudioOpenAlBackend::OpenStream(AudioDriver driver, std::vector<uint8_t> bytes)
{
    if (driver != 1 || !m_Context)
        return 0;
    // Opened in a local first, so data that cannot be decoded takes up no slot and makes no OpenAL
    // objects.
    AudioStreamDecoder decoder;
    if (!decoder.Open(std::move(bytes)))
        return 0;
    size_t slot = 1;
    // Closed slots are reused before the vector grows, so a handle can come back for a different
    // track after CloseStream.
    while (slot < m_Streams.size() && m_Streams[slot].open)
        ++slot;
    if (slot == m_Streams.size())
        m_Streams.emplace_back();
    Stream& s = m_Streams[slot];
    alGenSources(1, &s.source);
    alGenBuffers(STREAM_BUFFERS, s.buffers);
    if (alGetError() != AL_NO_ERROR)
    {
        if (s.source)
            alDeleteSources(1, &s.source);
        s = Stream{};
        return 0;
    }
    s.decoder = std::move(decoder);
    s.open = true;
    s.volume = 127.0f;
    s.playing = false;
    s.error = false;
    // Music sits at the listener with no fall-off, so the listener's movement does not change it.
    alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(s.source, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(s.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    if (m_DirectChannels)
        alSourcei(s.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alGetError();
    return AudioStream(slot);
}

// Deleting the source and then its buffers needs the queue to be emptied first, which setting the
// buffer to 0 does. CloseOutput calls this for each slot; closed ones return at the top.
void AudioOpenAlBackend::CloseStream(AudioStream stream)
{
    Stream* s = LiveStream(stream);
    if (!s)
        return;
    alSourceStop(s->source);
    alSourcei(s->source, AL_BUFFER, 0);
    alDeleteSources(1, &s->source);
    alDeleteBuffers(STREAM_BUFFERS, s->buffers);
    *s = Stream{};
}

// Decodes one chunk into a buffer and queues it. False means that nothing was queued, either at
// the end of the track or on an error; s.error is set only when decoding failed.
bool AudioOpenAlBackend::FillStream(Stream& s, ALuint buffer)
{
    const int channels = s.decoder.Channels();
    // The decoder counts in frames, the vector in samples: 4096 stereo frames need 8192.
    m_Pcm.resize(size_t(STREAM_CHUNK_FRAMES) * size_t(channels));
    const int64_t frames = s.decoder.Read(m_Pcm.data(), STREAM_CHUNK_FRAMES);
    if (frames < 0)
    {
        s.error = true;
        return false;
    }
    if (frames == 0)
        return false;
    // Two bytes per 16-bit sample: a full stereo chunk is 4096 * 2 * 2 = 16384 bytes. The last
    // chunk of a track may be shorter.
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, m_Pcm.data(),
                 ALsizei(frames * channels * 2), s.decoder.Rate());
    alSourceQueueBuffers(s.source, 1, &buffer);
    return alGetError() == AL_NO_ERROR;
}

// Starts from the beginning each time. The buffers are filled before playing so that the source
// has sound to last until the first poll.
void AudioOpenAlBackend::StartStream(AudioStream stream)
{
    Stream* s = LiveStream(stream);
    if (!s)
        return;
    alSourceStop(s->source);
    // Takes all buffers off the queue at once, played or not; they could not be filled again while
    // queued.
    alSourcei(s->source, AL_BUFFER, 0);
    alGetError();
    s->error = !s->decoder.Rewind();
    s->playing = false;
    if (s->error)
        return;
    int queued = 0;
    // A track shorter than the four chunks leaves some buffers unused, which is fine as long as
    // one was queued.
    for (ALuint buffer : s->buffers)
        queued += FillStream(*s, buffer) ? 1 : 0;
    if (queued == 0)
        return;
    alSourcef(s->source, AL_GAIN, s->volume / 127.0f);
    alSourcePlay(s->source);
    s->playing = true;
}

// Drops the queued sound as well. There is no resuming: the next StartStream rewinds.
void AudioOpenAlBackend::StopStream(AudioStream stream)
{
    if (Stream* s = LiveStream(stream))
    {
        alSourceStop(s->source);
        alSourcei(s->source, AL_BUFFER, 0);
        alGetError();
        s->playing = false;
    }
}

// The value is also stored because StartStream sets the gain from it again.
void AudioOpenAlBackend::SetStreamVolume(AudioStream stream, float volume)
{
    if (Stream* s = LiveStream(stream))
    {
        s->volume = Clamp(volume, 0.0f, 127.0f);
        alSourcef(s->source, AL_GAIN, s->volume / 127.0f);
    }
}

AudioStreamStatus AudioOpenAlBackend::StreamStatus(AudioStream stream)
{
    Stream* s = LiveStream(stream);
    if (!s)
        return AUDIO_STREAM_NONE;
    // An error outranks playing: after a failed decode the chunks already queued may still be
    // heard.
    if (s->error)
        return AUDIO_STREAM_ERROR;
    return s->playing ? AUDIO_STREAM_PLAYING : AUDIO_STREAM_STOPPED;
}

// Takes back the buffers that have been played, fills them with the next chunks and queues them
// behind the rest, then checks whether the source is still running.
void AudioOpenAlBackend::RefillStream(Stream& s)
{
    ALint processed = 0;
    alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
    bool more = true;
    while (processed-- > 0)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(s.source, 1, &buffer);
        // After the end or an error no more is decoded, but played buffers still have to leave the
        // queue so that the count below covers only sound yet to come.
        if (more)
            more = FillStream(s, buffer);
    }
    ALint queued = 0, state = AL_STOPPED;
    alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    // A source stops when it has played its whole queue, even if chunks were added just now, so a
    // stop alone does not mean the end of the track.
    if (state != AL_PLAYING)
    {
        // Starved between polls: play on from what is queued; with nothing left the track is over.
        if (queued > 0 && !s.error)
            alSourcePlay(s.source);
        else
            s.playing = false;
    }
    alGetError();
}

// ---- Poll and render ----

void AudioOpenAlBackend::Poll()
{
    if (!m_Context)
        return;
    for (AudioVoice h = 1; h <= AUDIO_VOICE_COUNT; ++h)
    {
        Voice& v = m_Voices[size_t(h)];
        // Voices that were stopped on purpose or have already been reported are skipped, so each
        // start gives at most one callback.
        if (!v.allocated || !v.started)
            continue;
        ALint state = AL_STOPPED;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING && v.loopsLeft > 0)
        {
            // A wrap shows as the offset going back; the last counted pass plays on past the block.
            ALint offset = 0;
            alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
            // At most one wrap is counted per poll, so polls have to come more often than the
            // block repeats. For 3 passes, loopsLeft goes from 2 to 1 to 0, and looping is
            // switched off as the third pass begins.
            if (offset < v.lastOffset && --v.loopsLeft == 0)
                alSourcei(v.source, AL_LOOPING, AL_FALSE);
            v.lastOffset = offset;
            continue;
        }
        // Also the way out for endless loops, which have no counted passes and so never end here.
        if (state == AL_PLAYING || state == AL_PAUSED)
            continue;
        // Cleared before the callback, so the callback can start the same voice again without this
        // loop undoing it.
        v.started = false;
        if (v.callback)
            v.callback(h, v.context);
    }
    // Runs after the voice callbacks, so a stream they start or stop is seen in its new state.
    for (Stream& s : m_Streams)
        if (s.open && s.playing)
            RefillStream(s);
}

// The buffer must hold two floats per frame. Returns 0 on the system device, which mixes by
// itself, and on a closed output.
size_t AudioOpenAlBackend::Render(float* stereo, size_t frames)
{
    if (!m_Loopback || !m_Context || !stereo)
        return 0;
    // Time on a loopback device passes only here: offsets move and sounds end by the frames
    // rendered, so a sound's end needs a render and then a poll.
    alcRenderSamplesSOFT(m_Device, stereo, ALCsizei(frames));
    return frames;
}
} // namespace

// Built on the first call and the same object from then on. Construction opens no device; that
// waits for OpenOutput.
AudioBackend& audio_OpenAlBackend()
{
    static AudioOpenAlBackend backend(false);
    return backend;
}

// A separate object from the system back end, with its own device, voices and buffers.
AudioBackend& audio_LoopbackBackend()
{
    static AudioOpenAlBackend backend(true);
    return backend;
}
