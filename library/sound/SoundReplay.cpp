/*
 * Records sound events into the replay stream and turns them back into sound messages on playback.
 * sound_RecordEvent fills the client's event, which is packed into a fixed-size record and written
 * to the client's channel; a record coming back is unpacked and sent as a play message. One client
 * exists at a time, tied to the stream it was created for, and it counts as absent once another
 * stream is current. Reversing sample data serves backward sound, and mode changes put reversed
 * samples back to normal.
 */
#include "library/sound/SoundReplay.h"

#include <cstring>

#include "library/sound/SoundMessages.h"
#include "library/sound/SoundVoiceInternal.h"

namespace
{
// The client and the stream it was created for are set and cleared together; comparing that stream
// with the current one shows whether the client is stale.
SoundReplayClient* s_pClient = nullptr;
TReplayStream* s_pClientStream = nullptr;

// Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
// GetWord reverses this.
void PutWord(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

uint32_t GetWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Copies the bit pattern instead of converting the value, so a float comes back from Real exactly
// as it was.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float Real(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Whether the client still belongs to the live stream (a test or the viewer may have replaced it).
bool ClientLive()
{
    return s_pClient && s_pClientStream && s_pClientStream == g_pReplayStream;
}
}  // namespace

// The two flag bytes come first, the words start at offset 4, position fills bytes 24 to 35 and
// velocity 36 to 47. sound_DecodeEvent must use the same offsets.
void sound_EncodeEvent(const TSoundEvent& e, uint8_t (&b)[SOUND_EVENT_SIZE])
{
    // Bytes 2 and 3 are not written below, so clearing first gives equal events equal records.
    std::memset(b, 0, sizeof b);
    b[0] = e.is3D;
    b[1] = e.newInstance;
    PutWord(b + 4, uint32_t(e.sample));
    PutWord(b + 8, Bits(e.volume));
    PutWord(b + 12, uint32_t(e.state));
    PutWord(b + 16, Bits(e.pitch));
    PutWord(b + 20, uint32_t(e.handle));
    for (int i = 0; i < 3; ++i)
    {
        PutWord(b + 24 + 4 * i, Bits(e.position[i]));
        PutWord(b + 36 + 4 * i, Bits(e.velocity[i]));
    }
}

TSoundEvent sound_DecodeEvent(const uint8_t (&b)[SOUND_EVENT_SIZE])
{
    TSoundEvent e;
    e.is3D = b[0];
    e.newInstance = b[1];
    e.sample = int32_t(GetWord(b + 4));
    e.volume = Real(GetWord(b + 8));
    e.state = int32_t(GetWord(b + 12));
    e.pitch = Real(GetWord(b + 16));
    e.handle = int32_t(GetWord(b + 20));
    for (int i = 0; i < 3; ++i)
    {
        e.position[i] = Real(GetWord(b + 24 + 4 * i));
        e.velocity[i] = Real(GetWord(b + 36 + 4 * i));
    }
    return e;
}

// Without a stream or a valid client id the channel is -1, and Record then writes nothing.
SoundReplayClient::SoundReplayClient()
    : m_iChannelId(g_pReplayStream && m_iClientId >= 0
                       ? g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId})
                       : -1)
{
}

void SoundReplayClient::Record()
{
    if (!g_pReplayStream || m_iChannelId < 0)
        return;
    uint8_t bytes[SOUND_EVENT_SIZE];
    sound_EncodeEvent(m_Event, bytes);
    g_pReplayStream->WriteRecord(m_iChannelId, bytes, SOUND_EVENT_SIZE);
}

void SoundReplayClient::ApplyEvent(const TSoundEvent& e)
{
    // The low 4 bits hold the type. The flags above them are dropped, and the messages below are
    // sent as a bare SOUNDMSG_PLAY, so the record bit is not passed on and playback does not
    // record itself again.
    int32_t type = e.state & 0xF;
    if (Sound_IsReplayBackwards())
    {
        // Backwards an end is where the reversed sound starts, and a start where it ends.
        if (type == VOICE_NEW)
            type = VOICE_ENDED;
        else if (type == VOICE_ENDED)
            type = 1;
    }
    // Forwards this drops recorded ends; backwards it drops recorded starts, which the swap above
    // has turned into ends.
    if (type == VOICE_ENDED)
        return;
    if (e.is3D)
    {
        // The velocity was stored per millisecond; the message takes it per second.
        const float velocity[3] = {e.velocity[0] * 1000.0f, e.velocity[1] * 1000.0f, e.velocity[2] * 1000.0f};
        SendSoundMsg3D(e.sample, e.volume, SOUNDMSG_PLAY, e.position, velocity, e.pitch, e.handle);
    }
    else
        SendSoundMsg2D(e.sample, e.volume, SOUNDMSG_PLAY, e.pitch, e.handle);
}

// Entering playback also takes the runtime fader to 0. Sound_ReverseSample toggles, so the flag is
// tested first; a call on an unflagged sample would reverse it. Modes other than these two change
// nothing.
void SoundReplayClient::ModeChanged(int32_t mode)
{
    if (mode == REPLAY_MODE_PLAYBACK)
    {
        Sound_SetMasterVolume(0.0f);
        // Whatever is reversed goes back to normal; a play that wants it reversed turns it again.
        for (int32_t i = 0; i < SOUND_MAX_SAMPLES; ++i)
            if (g_SoundSamples[i].m_uFlags & SOUNDFLAG_REVERSED_DATA)
                Sound_ReverseSample(i);
    }
    else if (mode == REPLAY_MODE_RECORD)
    {
        for (int32_t i = 0; i < SOUND_MAX_SAMPLES; ++i)
            if (g_SoundSamples[i].m_uFlags & SOUNDFLAG_REVERSED_DATA)
                Sound_ReverseSample(i);
    }
}

void SoundReplayClient::OnReplayModeChanged(int32_t newMode)
{
    ModeChanged(newMode);
}

void SoundReplayClient::ApplyReplayEvent(int32_t channelId, float, float, uint32_t length, const void* payload)
{
    // The length must match exactly because the decoder reads a whole fixed-size record.
    if (channelId != m_iChannelId || length != SOUND_EVENT_SIZE || !payload)
        return;
    uint8_t bytes[SOUND_EVENT_SIZE];
    std::memcpy(bytes, payload, SOUND_EVENT_SIZE);
    ApplyEvent(sound_DecodeEvent(bytes));
}

void SoundReplayClient_Create()
{
    if (ClientLive() || !g_pReplayStream)
        return;
    // Clears a client left from an earlier stream. This has to come before the assignment below,
    // as it also resets s_pClientStream.
    SoundReplayClient_Destroy();
    s_pClientStream = g_pReplayStream;
    s_pClient = new SoundReplayClient();
}

void SoundReplayClient_Destroy()
{
    if (!s_pClient)
        return;
    // A stream that is gone took the registration with it: the object must not unregister from
    // whatever stream is current now.
    if (s_pClientStream != g_pReplayStream)
        s_pClient->Detach();
    delete s_pClient;
    s_pClient = nullptr;
    s_pClientStream = nullptr;
}

SoundReplayClient* Sound_GetReplayClient()
{
    return ClientLive() ? s_pClient : nullptr;
}

bool sound_ReplayClientExists()
{
    return ClientLive();
}

bool Sound_IsReplayBackwards()
{
    return g_pReplayStream && g_pReplayStream->GetDirection() == -1;
}

void sound_RecordEvent(bool is3D, bool newInstance, int32_t sample, float volume, int32_t state, float pitch,
                       int32_t handle, const float* position, const float* velocity)
{
    SoundReplayClient* client = Sound_GetReplayClient();
    // A negative handle is a refusal code, not an instance, so there is nothing to record.
    if (!client || handle < 0)
        return;
    TSoundEvent& e = client->m_Event;
    e = TSoundEvent();
    e.is3D = is3D ? 1 : 0;
    e.newInstance = newInstance ? 1 : 0;
    e.sample = sample;
    e.volume = volume;
    e.state = state;
    e.pitch = pitch;
    e.handle = handle;
    for (int i = 0; i < 3; ++i)
    {
        e.position[i] = position ? position[i] : 0.0f;
        // Stored as given, and ApplyEvent multiplies by 1000, so callers pass units per
        // millisecond. A null vector is stored as zeros.
        e.velocity[i] = velocity ? velocity[i] : 0.0f;
    }
    client->Record();
}

// Turns the sample's audio data end for end in place and flips its flag, so a second call restores
// it. An index out of range or data that fails the checks leaves both unchanged.
void Sound_ReverseSample(int32_t sample)
{
    if (sample < 0 || sample >= g_iSoundSampleCount)
        return;
    SoundSample& s = g_SoundSamples[sample];
    const AudioWavInfo& w = s.m_Wav;
    // A frame is at most two 16-bit channels.
    if (!s.m_pData || w.blockAlign <= 0 || w.blockAlign > 16 || s.m_Data.Size() < 0 ||
        uint64_t(w.dataOffset) + uint64_t(w.dataSize) > uint64_t(s.m_Data.Size()))
        return;
    // Whole frames change places, so a stereo frame keeps its left and right.
    // Write access may give the record a private copy of bytes it shared with the asset cache.
    uint8_t* const base = s.m_Data.Lock();
    if (!base)
        return;
    // Locking may have moved the bytes. The old address goes to audio_ForgetSampleFile while
    // m_pData still holds it, and then the sample takes the new one.
    if (base != s.m_pData)
    {
        audio_ForgetSampleFile(s.m_pData);
        s.m_pData = base;
    }
    uint8_t* data = base + w.dataOffset;
    const size_t frame = size_t(w.blockAlign);
    // Bytes beyond the last whole frame stay where they are: 10 bytes in 4-byte frames make 2
    // frames and leave 2 bytes alone.
    const size_t frames = size_t(w.dataSize) / frame;
    uint8_t tmp[16];
    // With no frames b starts at 0 instead of wrapping below it, and the loop does not run. Of 3
    // frames the outer two change places and the middle one stays.
    for (size_t a = 0, b = frames ? frames - 1 : 0; a < b; ++a, --b)
    {
        std::memcpy(tmp, data + a * frame, frame);
        std::memmove(data + a * frame, data + b * frame, frame);
        std::memcpy(data + b * frame, tmp, frame);
    }
    s.m_Data.Unlock();
    s.m_uFlags ^= SOUNDFLAG_REVERSED_DATA;
}
