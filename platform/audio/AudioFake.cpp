/*
 * Keeps the state of a pretend sound device in memory: one output and one listener, both with
 * handle 1, at most one open provider, a fixed array of voices and a list of streams that grows.
 * Most calls check their handle, change the state only when the check passes, and then add a
 * record with the outcome, so refused calls show up too. Voices need an open output and 3D voices
 * an open provider; closing either blanks what depends on it. A natural end is first marked on the
 * voice or stream and takes effect in Poll, which also runs the end callbacks.
 */
#include "platform/audio/AudioFake.h"

#include <cstdio>
#include <cstring>

#include "platform/audio/AudioWav.h"

namespace
{
// Indexed by the value of AudioCall, so the names must stand in the order of the enumerators.
const char* const CALL_NAMES[] = {
    "Startup",           "Shutdown",           "SetUseWaveOut",        "OpenOutput",
    "CloseOutput",       "EnumerateProviders", "OpenProvider",         "CloseProvider",
    "SetRoomType",       "SetSpeakerType",     "OpenListener",         "CloseListener",
    "SetListenerPosition", "SetListenerOrientation", "SetListenerVelocity", "AllocateSample",
    "Allocate3DSample",  "ReleaseSample",      "InitSample",           "SetSampleFile",
    "SetSampleVolume",   "SetSamplePan",       "SetSamplePlaybackRate", "SetSampleLoopBlock",
    "SetSampleLoopCount", "StartSample",       "EndSample",            "SetSampleUserData",
    "SetSampleEndCallback", "SetSamplePosition", "SetSampleVelocity",  "SetSampleDistances",
    "SetSampleEffectsLevel", "OpenStream",     "CloseStream",          "StartStream",
    "StopStream",        "SetStreamVolume",    "Poll",                 "SampleEnded",
};
// Catches a call added on one side only. It compares counts, so two swapped names would still
// pass.
static_assert(sizeof(CALL_NAMES) / sizeof(CALL_NAMES[0]) == size_t(AudioCall::Count));

// Voice and Stream return references to these for a bad handle, so they have to outlive the call.
const AudioFakeVoice BLANK_VOICE{};
const AudioFakeStream BLANK_STREAM{};

// Assigning a fresh value also drops the file, the end callback, the user data and a pending end;
// the two flags are then set again because the defaults describe a free slot.
void ResetVoice(AudioFakeVoice& v, bool is3D)
{
    v = AudioFakeVoice{};
    v.allocated = true;
    v.is3D = is3D;
}
} // namespace

// The bound check lets Count, which a default AudioRecord holds, print as "?" instead of reading
// past the table.
const char* audio_CallName(AudioCall call)
{
    return size_t(call) < size_t(AudioCall::Count) ? CALL_NAMES[size_t(call)] : "?";
}

// Prints all three integers and floats whether the call used them or not. Opening 22050 Hz, 16
// bits, 2 channels with waveOut off gives "OpenOutput 1 22050 16 2 0 0 0"; refused, the handle is
// 0 and " failed" follows.
std::string AudioRecord::ToString() const
{
    char text[192];
    std::snprintf(text, sizeof text, "%s %d %d %d %d %g %g %g%s", audio_CallName(call), handle, i[0], i[1], i[2],
                  double(f[0]), double(f[1]), double(f[2]), ok ? "" : " failed");
    return text;
}

AudioFakeBackend::AudioFakeBackend()
{
    m_Description[0] = m_Description[1] = "OpenAL Soft: Fake Device";
    AudioProviderInfo software, rooms;
    software.handle = AUDIO_PROVIDER_SOFTWARE;
    std::snprintf(software.name, sizeof software.name, "%s", AUDIO_PROVIDER_SOFTWARE_NAME);
    rooms.handle = AUDIO_PROVIDER_ROOMS;
    std::snprintf(rooms.name, sizeof rooms.name, "%s", AUDIO_PROVIDER_ROOMS_NAME);
    m_Providers = {software, rooms};
    // Fills slot 0, so the first stream gets handle 1 and 0 can mean failure.
    m_Streams.resize(1);
}

// ok stands before the integers, so a call that records an integer argument has to pass ok as
// well.
const AudioRecord& AudioFakeBackend::Add(AudioCall call, int32_t handle, bool ok, int32_t i0, int32_t i1, int32_t i2,
                                         float f0, float f1, float f2)
{
    AudioRecord r;
    r.call = call;
    r.handle = handle;
    r.ok = ok;
    r.i[0] = i0;
    r.i[1] = i1;
    r.i[2] = i2;
    r.f[0] = f0;
    r.f[1] = f1;
    r.f[2] = f2;
    return m_Recorder.Add(r);
}

// Rules add up and stay for the life of the object: ClearFailures empties only the failures set
// with FailNext.
void AudioFakeBackend::FailFormat(bool waveOut, int32_t rate, int32_t bits, int32_t channels)
{
    m_FormatFailures.push_back({waveOut, rate, bits, channels});
}

void AudioFakeBackend::SetDescription(bool waveOut, const std::string& text)
{
    m_Description[waveOut ? 1 : 0] = text;
}

void AudioFakeBackend::SetProviders(const std::vector<AudioProviderInfo>& providers)
{
    m_Providers = providers;
}

void AudioFakeBackend::SetRooms(bool rooms)
{
    m_Rooms = rooms;
}

// Lowering the limit frees nothing. With 3 voices in use and a limit of 2, allocation is refused
// until fewer than 2 remain.
void AudioFakeBackend::SetVoiceLimit(int count)
{
    m_VoiceLimit = count < 0 ? 0 : count > AUDIO_VOICE_COUNT ? AUDIO_VOICE_COUNT : count;
}

// Only marks the end: SampleStatus still answers playing until Poll. A voice that is not playing
// is left alone, and no record is added.
void AudioFakeBackend::FinishSample(AudioVoice voice)
{
    if (AudioFakeVoice* v = Live(voice); v && v->playing)
        v->finishPending = true;
}

void AudioFakeBackend::FinishStream(AudioStream stream)
{
    if (AudioFakeStream* s = LiveStream(stream); s && s->status == AUDIO_STREAM_PLAYING)
        s->finishPending = true;
}

// A handle is the index itself, hence the extra element in m_Voices. A free voice reads as blank
// too, since its slot was reset when it was given up.
const AudioFakeVoice& AudioFakeBackend::Voice(AudioVoice voice) const
{
    return voice >= 1 && voice <= AUDIO_VOICE_COUNT ? m_Voices[size_t(voice)] : BLANK_VOICE;
}

// The reference points into a vector that OpenStream may enlarge, so fetch it again after opening
// another stream.
const AudioFakeStream& AudioFakeBackend::Stream(AudioStream stream) const
{
    return stream >= 1 && size_t(stream) < m_Streams.size() ? m_Streams[size_t(stream)] : BLANK_STREAM;
}

int AudioFakeBackend::VoicesInUse() const
{
    int n = 0;
    for (const AudioFakeVoice& v : m_Voices)
        n += v.allocated ? 1 : 0;
    return n;
}

// Null for a handle out of range or not allocated; callers turn that into a refused call. Handles
// are reused, so an old one passes again once its slot has been given to a new voice.
AudioFakeVoice* AudioFakeBackend::Live(AudioVoice voice)
{
    if (voice < 1 || voice > AUDIO_VOICE_COUNT || !m_Voices[size_t(voice)].allocated)
        return nullptr;
    return &m_Voices[size_t(voice)];
}

// The pointer holds only until OpenStream next grows the list.
AudioFakeStream* AudioFakeBackend::LiveStream(AudioStream stream)
{
    if (stream < 1 || size_t(stream) >= m_Streams.size() || !m_Streams[size_t(stream)].open)
        return nullptr;
    return &m_Streams[size_t(stream)];
}

bool AudioFakeBackend::ProviderListed(AudioProvider provider) const
{
    for (const AudioProviderInfo& p : m_Providers)
        if (p.handle == provider)
            return true;
    return false;
}

// ---- Library and output ----

void AudioFakeBackend::Startup()
{
    Add(AudioCall::Startup, 0);
}

void AudioFakeBackend::Shutdown()
{
    // With no output open this passes 0 and CloseOutput returns without a record. Otherwise its
    // records come before the one for Shutdown.
    CloseOutput(m_OutputOpen ? 1 : 0);
    Add(AudioCall::Shutdown, 0);
}

void AudioFakeBackend::SetUseWaveOut(bool waveOut)
{
    // Takes effect at the next OpenOutput; an output already open keeps its path in
    // m_OutputWaveOut.
    m_WaveOut = waveOut;
    Add(AudioCall::SetUseWaveOut, 0, true, waveOut ? 1 : 0);
}

AudioDriver AudioFakeBackend::OpenOutput(int32_t rate, int32_t bits, int32_t channels)
{
    // Fails is asked only when no output is open, so a call refused for that reason does not use
    // up a scripted failure.
    bool ok = !m_OutputOpen && !Fails(AudioCall::OpenOutput) && (bits == 8 || bits == 16) &&
              (channels == 1 || channels == 2) && rate > 0;
    // A 0 in a rule matches any value: FailFormat(false, 0, 16, 0) refuses 22050/16/2 while
    // waveOut is off, but lets 22050/8/2 through.
    for (const FormatFailure& f : m_FormatFailures)
        if (ok && f.waveOut == m_WaveOut && (f.rate == 0 || f.rate == rate) && (f.bits == 0 || f.bits == bits) &&
            (f.channels == 0 || f.channels == channels))
            ok = false;
    if (ok)
    {
        m_OutputOpen = true;
        m_OutputWaveOut = m_WaveOut;
        m_Rate = rate;
        m_Bits = bits;
        m_Channels = channels;
    }
    // The format fills the three integers, so the path goes into the first float.
    Add(AudioCall::OpenOutput, ok ? 1 : 0, ok, rate, bits, channels, m_WaveOut ? 1.0f : 0.0f);
    return ok ? 1 : 0;
}

void AudioFakeBackend::CloseOutput(AudioDriver driver)
{
    if (driver != 1 || !m_OutputOpen)
        return;
    // Runs while the output still counts as open, so the provider's record precedes the output's.
    // With no provider open it does nothing.
    CloseProvider(m_Provider);
    // Slots are blanked but the list keeps its length, so later streams reuse handles from 1
    // upward.
    for (size_t s = 1; s < m_Streams.size(); ++s)
        m_Streams[s] = AudioFakeStream{};
    // Voices vanish without their end callbacks and without ReleaseSample records.
    for (AudioFakeVoice& v : m_Voices)
        v = AudioFakeVoice{};
    m_OutputOpen = false;
    Add(AudioCall::CloseOutput, driver);
}

const char* AudioFakeBackend::OutputDescription(AudioDriver driver)
{
    if (driver != 1 || !m_OutputOpen)
        return "";
    // The pointer belongs to the stored string and holds until SetDescription changes the text for
    // that path.
    return m_Description[m_OutputWaveOut ? 1 : 0].c_str();
}

// ---- Providers ----

int AudioFakeBackend::EnumerateProviders(AudioProviderInfo* out, int max)
{
    // Stays 0 when the output is closed or out is null. The record is marked ok in either case and
    // carries the count.
    int n = 0;
    if (m_OutputOpen && out)
        for (const AudioProviderInfo& p : m_Providers)
            if (n < max && n < AUDIO_PROVIDER_MAX)
                out[n++] = p;
    Add(AudioCall::EnumerateProviders, 0, true, n);
    return n;
}

bool AudioFakeBackend::OpenProvider(AudioProvider provider)
{
    const bool ok = m_OutputOpen && m_Provider == 0 && ProviderListed(provider) && !Fails(AudioCall::OpenProvider);
    if (ok)
    {
        m_Provider = provider;
        // A room chosen under an earlier provider must not carry over.
        m_Room = 0;
    }
    Add(AudioCall::OpenProvider, provider, ok);
    return ok;
}

void AudioFakeBackend::CloseProvider(AudioProvider provider)
{
    // m_Provider is 0 when none is open, so without the first test handle 0 would match and be
    // recorded as a close.
    if (provider == 0 || provider != m_Provider)
        return;
    // Only 3D voices belong to the provider; the others go on playing.
    for (AudioFakeVoice& v : m_Voices)
        if (v.allocated && v.is3D)
            v = AudioFakeVoice{};
    m_Listener = AudioFakeListener{};
    m_Provider = 0;
    Add(AudioCall::CloseProvider, provider);
}

// -1 means no rooms can be chosen. SetRoomType and SelectsEnvironments rely on that answer as
// their test.
int32_t AudioFakeBackend::RoomType(AudioProvider provider)
{
    if (provider == 0 || provider != m_Provider || provider != AUDIO_PROVIDER_ROOMS || !m_Rooms)
        return -1;
    return m_Room;
}

void AudioFakeBackend::SetRoomType(AudioProvider provider, int32_t roomType)
{
    // Valid rooms run from 0 to AUDIO_ROOM_COUNT - 1. A refused value leaves the current room but
    // still appears in the record.
    const bool ok = RoomType(provider) != -1 && roomType >= 0 && roomType < AUDIO_ROOM_COUNT;
    if (ok)
        m_Room = roomType;
    Add(AudioCall::SetRoomType, provider, ok, roomType);
}

bool AudioFakeBackend::SelectsEnvironments(AudioProvider provider)
{
    return RoomType(provider) != -1;
}

void AudioFakeBackend::SetSpeakerType(AudioProvider provider, int32_t type)
{
    // No speaker state is kept; the type can be read only from the record.
    Add(AudioCall::SetSpeakerType, provider, true, type);
}

AudioListener AudioFakeBackend::OpenListener(AudioProvider provider)
{
    const bool ok = provider != 0 && provider == m_Provider && !Fails(AudioCall::OpenListener);
    // Opening again while a listener is open gives the same handle 1 and zeroes its position,
    // orientation and velocity.
    if (ok)
        m_Listener = AudioFakeListener{true, {}, {}, {}, {}};
    Add(AudioCall::OpenListener, ok ? 1 : 0, ok, provider);
    return ok ? 1 : 0;
}

void AudioFakeBackend::CloseListener(AudioListener listener)
{
    if (listener != 1 || !m_Listener.open)
        return;
    m_Listener = AudioFakeListener{};
    Add(AudioCall::CloseListener, listener);
}

void AudioFakeBackend::SetListenerPosition(AudioListener listener, float x, float y, float z)
{
    const bool ok = listener == 1 && m_Listener.open;
    if (ok)
    {
        m_Listener.position[0] = x;
        m_Listener.position[1] = y;
        m_Listener.position[2] = z;
    }
    Add(AudioCall::SetListenerPosition, listener, ok, 0, 0, 0, x, y, z);
}

void AudioFakeBackend::SetListenerOrientation(AudioListener listener, const float front[3], const float up[3])
{
    const bool ok = listener == 1 && m_Listener.open && front && up;
    if (ok)
    {
        // The sizes come from the member arrays: front and up are pointers here, and sizeof on
        // them would give the size of a pointer.
        std::memcpy(m_Listener.front, front, sizeof m_Listener.front);
        std::memcpy(m_Listener.up, up, sizeof m_Listener.up);
    }
    // The ok tests keep a null front from being read. Only front fits in the record; up is found
    // through Listener().
    Add(AudioCall::SetListenerOrientation, listener, ok, 0, 0, 0, ok ? front[0] : 0, ok ? front[1] : 0,
        ok ? front[2] : 0);
}

void AudioFakeBackend::SetListenerVelocity(AudioListener listener, float x, float y, float z)
{
    const bool ok = listener == 1 && m_Listener.open;
    if (ok)
    {
        m_Listener.velocity[0] = x;
        m_Listener.velocity[1] = y;
        m_Listener.velocity[2] = z;
    }
    Add(AudioCall::SetListenerVelocity, listener, ok, 0, 0, 0, x, y, z);
}

// ---- Voices ----

AudioVoice AudioFakeBackend::AllocateSample(AudioDriver driver)
{
    AudioVoice found = 0;
    // Takes the lowest free handle: with 1 and 3 in use, 2 is next. Both kinds of voice share this
    // pool and its limit.
    if (driver == 1 && m_OutputOpen && VoicesInUse() < m_VoiceLimit && !Fails(AudioCall::AllocateSample))
        for (AudioVoice h = 1; h <= AUDIO_VOICE_COUNT && found == 0; ++h)
            if (!m_Voices[size_t(h)].allocated)
                found = h;
    if (found)
        ResetVoice(m_Voices[size_t(found)], false);
    Add(AudioCall::AllocateSample, found, found != 0);
    return found;
}

AudioVoice AudioFakeBackend::Allocate3DSample(AudioProvider provider)
{
    AudioVoice found = 0;
    // No test of the output is needed: a provider opens only on an open output and is closed with
    // it.
    if (provider != 0 && provider == m_Provider && VoicesInUse() < m_VoiceLimit && !Fails(AudioCall::Allocate3DSample))
        for (AudioVoice h = 1; h <= AUDIO_VOICE_COUNT && found == 0; ++h)
            if (!m_Voices[size_t(h)].allocated)
                found = h;
    if (found)
        ResetVoice(m_Voices[size_t(found)], true);
    Add(AudioCall::Allocate3DSample, found, found != 0, provider);
    return found;
}

void AudioFakeBackend::ReleaseSample(AudioVoice voice)
{
    AudioFakeVoice* v = Live(voice);
    // Also discards a pending end, so Poll will not call back for a released voice.
    if (v)
        *v = AudioFakeVoice{};
    Add(AudioCall::ReleaseSample, voice, v != nullptr);
}

void AudioFakeBackend::InitSample(AudioVoice voice)
{
    AudioFakeVoice* v = Live(voice);
    // The handle and the 2D or 3D kind survive; volume, file, callback and user data do not and
    // must be set again.
    if (v)
        ResetVoice(*v, v->is3D);
    Add(AudioCall::InitSample, voice, v != nullptr);
}

bool AudioFakeBackend::SetSampleFile(AudioVoice voice, const uint8_t* wav, size_t size, bool reversed)
{
    AudioFakeVoice* v = Live(voice);
    bool ok = v && !Fails(AudioCall::SetSampleFile);
    AudioWavInfo info;
    // A scripted failure skips this block and leaves the previous file in place, while unreadable
    // data replaces it and leaves the voice with fileOk false and rate 0.
    if (ok)
    {
        ok = wav && audio_ReadWavInfo(wav, size, info) == AUDIO_WAV_OK;
        // Only the pointer is kept, for tests to compare; the bytes are not copied.
        v->wav = wav;
        v->wavSize = size;
        v->reversed = reversed;
        v->fileOk = ok;
        v->fileRate = ok ? info.sampleRate : 0;
        v->rate = v->fileRate;
        // A new file stops the voice, and dropping the pending end keeps the old sound from being
        // reported at the next poll.
        v->playing = false;
        v->finishPending = false;
    }
    Add(AudioCall::SetSampleFile, voice, ok, int32_t(size), reversed ? 1 : 0);
    return ok;
}

// No per-file data is held here, so there is nothing to drop, and AudioCall has no entry to record
// it under.
void AudioFakeBackend::ForgetSampleFile(const uint8_t* wav)
{
    (void)wav;
}

void AudioFakeBackend::SetSampleVolume(AudioVoice voice, float volume)
{
    AudioFakeVoice* v = Live(voice);
    // The voice holds the clamped value and the record the one passed: 200 is stored as 127 but
    // logged as 200.
    if (v)
        v->volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
    Add(AudioCall::SetSampleVolume, voice, v != nullptr, 0, 0, 0, volume);
}

void AudioFakeBackend::SetSamplePan(AudioVoice voice, float pan)
{
    AudioFakeVoice* v = Live(voice);
    if (v)
        v->pan = pan < 0 ? 0 : pan > 127 ? 127 : pan;
    Add(AudioCall::SetSamplePan, voice, v != nullptr, 0, 0, 0, pan);
}

void AudioFakeBackend::SetSamplePlaybackRate(AudioVoice voice, int32_t hz)
{
    AudioFakeVoice* v = Live(voice);
    // Set the rate after the file: without a playable file it is refused, and SetSampleFile puts
    // back the file's own rate.
    const bool ok = v && hz > 0 && v->fileOk;
    if (ok)
        v->rate = hz;
    Add(AudioCall::SetSamplePlaybackRate, voice, ok, hz);
}

int32_t AudioFakeBackend::SamplePlaybackRate(AudioVoice voice)
{
    const AudioFakeVoice* v = Live(voice);
    return v ? v->rate : 0;
}

void AudioFakeBackend::SetSampleLoopBlock(AudioVoice voice, int32_t startFrame, int32_t endFrame)
{
    AudioFakeVoice* v = Live(voice);
    if (v)
    {
        // Only the start is clamped; the end is kept as given, so its default of -1 can be passed
        // back.
        v->loopStart = startFrame < 0 ? 0 : startFrame;
        v->loopEnd = endFrame;
    }
    Add(AudioCall::SetSampleLoopBlock, voice, v != nullptr, startFrame, endFrame);
}

void AudioFakeBackend::SetSampleLoopCount(AudioVoice voice, int32_t count)
{
    AudioFakeVoice* v = Live(voice);
    // The count is only stored. It never ends a voice here; that takes FinishSample, EndSample or
    // another file.
    if (v)
        v->loopCount = count < 0 ? 0 : count;
    Add(AudioCall::SetSampleLoopCount, voice, v != nullptr, count);
}

int32_t AudioFakeBackend::SampleLoopCount(AudioVoice voice)
{
    const AudioFakeVoice* v = Live(voice);
    return v ? v->loopCount : 0;
}

void AudioFakeBackend::StartSample(AudioVoice voice)
{
    AudioFakeVoice* v = Live(voice);
    // A voice without a playable file has nothing to play: it is done at once and its end is seen
    // at the next poll, as on the real back ends.
    if (v)
    {
        // Starting a playable voice again cancels an end still pending from the run before.
        v->playing = v->fileOk;
        v->finishPending = !v->fileOk;
        ++v->starts;
    }
    Add(AudioCall::StartSample, voice, v != nullptr);
}

void AudioFakeBackend::EndSample(AudioVoice voice)
{
    AudioFakeVoice* v = Live(voice);
    if (v)
    {
        // An explicit stop is no natural end: with the mark cleared, Poll neither records
        // SampleEnded nor runs the callback.
        v->playing = false;
        v->finishPending = false;
    }
    Add(AudioCall::EndSample, voice, v != nullptr);
}

AudioVoiceStatus AudioFakeBackend::SampleStatus(AudioVoice voice)
{
    const AudioFakeVoice* v = Live(voice);
    if (!v)
        return AUDIO_VOICE_NONE;
    return v->playing ? AUDIO_VOICE_PLAYING : AUDIO_VOICE_DONE;
}

void AudioFakeBackend::SetSampleUserData(AudioVoice voice, int index, intptr_t value)
{
    AudioFakeVoice* v = Live(voice);
    const bool ok = v && index >= 0 && index < 8;
    if (ok)
        v->userData[size_t(index)] = value;
    // The record keeps only 32 bits of the value, so read a stored pointer back with
    // SampleUserData instead.
    Add(AudioCall::SetSampleUserData, voice, ok, index, int32_t(value));
}

intptr_t AudioFakeBackend::SampleUserData(AudioVoice voice, int index)
{
    const AudioFakeVoice* v = Live(voice);
    // A bad handle or index answers 0, which looks the same as a stored 0.
    return v && index >= 0 && index < 8 ? v->userData[size_t(index)] : 0;
}

void AudioFakeBackend::SetSampleEndCallback(AudioVoice voice, AudioEndCallback callback, void* context)
{
    AudioFakeVoice* v = Live(voice);
    if (v)
    {
        // Null removes the callback; the voice's end is then still recorded, with 0 as its first
        // integer.
        v->callback = callback;
        v->context = context;
    }
    Add(AudioCall::SetSampleEndCallback, voice, v != nullptr, callback ? 1 : 0);
}

void AudioFakeBackend::SetSamplePosition(AudioVoice voice, float x, float y, float z)
{
    AudioFakeVoice* v = Live(voice);
    // A voice from AllocateSample has no place in space, so the call is recorded as failed and
    // changes nothing.
    const bool ok = v && v->is3D;
    if (ok)
    {
        v->position[0] = x;
        v->position[1] = y;
        v->position[2] = z;
    }
    Add(AudioCall::SetSamplePosition, voice, ok, 0, 0, 0, x, y, z);
}

void AudioFakeBackend::SetSampleVelocity(AudioVoice voice, float x, float y, float z)
{
    AudioFakeVoice* v = Live(voice);
    const bool ok = v && v->is3D;
    if (ok)
    {
        v->velocity[0] = x;
        v->velocity[1] = y;
        v->velocity[2] = z;
    }
    Add(AudioCall::SetSampleVelocity, voice, ok, 0, 0, 0, x, y, z);
}

void AudioFakeBackend::SetSampleDistances(AudioVoice voice, float minDistance, float maxDistance)
{
    AudioFakeVoice* v = Live(voice);
    const bool ok = v && v->is3D;
    if (ok)
    {
        v->minDistance = minDistance;
        v->maxDistance = maxDistance;
    }
    Add(AudioCall::SetSampleDistances, voice, ok, 0, 0, 0, minDistance, maxDistance);
}

void AudioFakeBackend::SetSampleEffectsLevel(AudioVoice voice, float level)
{
    AudioFakeVoice* v = Live(voice);
    const bool ok = v && v->is3D;
    // Clamped to 0 ... 1 on the voice, while the record keeps the level as passed.
    if (ok)
        v->effectsLevel = level < 0 ? 0 : level > 1 ? 1 : level;
    Add(AudioCall::SetSampleEffectsLevel, voice, ok, 0, 0, 0, level);
}

// ---- Streams ----

AudioStream AudioFakeBackend::OpenStream(AudioDriver driver, std::vector<uint8_t> bytes)
{
    const bool ok = driver == 1 && m_OutputOpen && !bytes.empty() && !Fails(AudioCall::OpenStream);
    AudioStream handle = 0;
    if (ok)
    {
        // Reuses the lowest closed slot before growing the list, so a handle may come back after
        // CloseStream.
        for (size_t s = 1; s < m_Streams.size() && handle == 0; ++s)
            if (!m_Streams[s].open)
                handle = AudioStream(s);
        if (handle == 0)
        {
            m_Streams.emplace_back();
            handle = AudioStream(m_Streams.size() - 1);
        }
        // Taken only after the list may have grown, since emplace_back can move the elements.
        AudioFakeStream& s = m_Streams[size_t(handle)];
        s = AudioFakeStream{};
        s.open = true;
        s.status = AUDIO_STREAM_STOPPED;
        s.bytes = std::move(bytes);
    }
    // On success the bytes have been moved into the stream, so their size must be read there.
    Add(AudioCall::OpenStream, handle, ok, int32_t(ok ? m_Streams[size_t(handle)].bytes.size() : bytes.size()));
    return handle;
}

void AudioFakeBackend::CloseStream(AudioStream stream)
{
    AudioFakeStream* s = LiveStream(stream);
    if (s)
        *s = AudioFakeStream{};
    Add(AudioCall::CloseStream, stream, s != nullptr);
}

void AudioFakeBackend::StartStream(AudioStream stream)
{
    AudioFakeStream* s = LiveStream(stream);
    if (s)
    {
        s->status = AUDIO_STREAM_PLAYING;
        // Restarting cancels a pending end, so the new run is not stopped by the next poll.
        s->finishPending = false;
        ++s->starts;
    }
    Add(AudioCall::StartStream, stream, s != nullptr);
}

void AudioFakeBackend::StopStream(AudioStream stream)
{
    AudioFakeStream* s = LiveStream(stream);
    if (s)
    {
        s->status = AUDIO_STREAM_STOPPED;
        s->finishPending = false;
    }
    Add(AudioCall::StopStream, stream, s != nullptr);
}

void AudioFakeBackend::SetStreamVolume(AudioStream stream, float volume)
{
    AudioFakeStream* s = LiveStream(stream);
    if (s)
        s->volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
    Add(AudioCall::SetStreamVolume, stream, s != nullptr, 0, 0, 0, volume);
}

float AudioFakeBackend::StreamVolume(AudioStream stream)
{
    const AudioFakeStream* s = LiveStream(stream);
    return s ? s->volume : 0.0f;
}

AudioStreamStatus AudioFakeBackend::StreamStatus(AudioStream stream)
{
    const AudioFakeStream* s = LiveStream(stream);
    return s ? s->status : AUDIO_STREAM_NONE;
}

// ---- Poll ----

void AudioFakeBackend::Poll()
{
    // Recorded first, so the ends seen in this poll follow it in the log.
    Add(AudioCall::Poll, 0);
    for (AudioVoice h = 1; h <= AUDIO_VOICE_COUNT; ++h)
    {
        AudioFakeVoice& v = m_Voices[size_t(h)];
        if (!v.allocated || !v.finishPending)
            continue;
        // Both flags change before the callback runs. Changed afterwards, they would undo a
        // StartSample made inside it.
        v.finishPending = false;
        v.playing = false;
        // Recorded ahead of the callback, so calls the callback makes come later in the log.
        Add(AudioCall::SampleEnded, h, true, v.callback ? 1 : 0);
        // The callback may release or restart the voice; it reads the state it finds.
        if (v.callback)
            v.callback(h, v.context);
    }
    // Streams have no callback and their end adds no record; it shows only in their status. This
    // runs after the voice loop, so a callback that opens a stream cannot disturb the iteration.
    for (AudioFakeStream& s : m_Streams)
        if (s.open && s.finishPending)
        {
            s.finishPending = false;
            s.status = AUDIO_STREAM_STOPPED;
        }
}
