#pragma once
// The sound system as a replay client: plays flagged for recording and the ends of the sounds they
// started go into one event channel of 48-byte records; in playback they are sent again as play
// messages, forwards or backwards. Played backwards a sample's data is reversed in memory.
#include <cstdint>

#include "library/foundation/TReplayStream.h"

constexpr uint32_t SOUND_EVENT_SIZE = 48;

// One event as recorded: a play (the voice's state after the message) or an end (state 6).
struct TSoundEvent
{
    uint8_t is3D = 0;
    uint8_t newInstance = 0;
    int32_t sample = 0;
    float volume = 0.0f;
    int32_t state = 0;
    float pitch = 0.0f;
    int32_t handle = 0;
    float position[3] = {};
    float velocity[3] = {};
};

// The record's bytes: 3D flag, new-instance flag, two bytes of padding, then sample, volume, state,
// pitch, handle, position and velocity as little-endian 32-bit words.
void sound_EncodeEvent(const TSoundEvent& event, uint8_t (&bytes)[SOUND_EVENT_SIZE]);
TSoundEvent sound_DecodeEvent(const uint8_t (&bytes)[SOUND_EVENT_SIZE]);

class SoundReplayClient : public TReplayClient
{
public:
    SoundReplayClient();

    // Writes m_Event to the channel (nothing outside recording).
    void Record();
    void ApplyEvent(const TSoundEvent& event);
    void ModeChanged(int32_t mode);

    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;

    int32_t GetChannelId() const { return m_iChannelId; }
    // The stream it registered with is gone: nothing to unregister from.
    void Detach()
    {
        m_iClientId = -1;
        m_iChannelId = -1;
    }

    TSoundEvent m_Event;

private:
    int32_t m_iChannelId;
};

// The one client, made on the program's replay stream (nothing without one) and destroyed at
// shutdown; while there is none nothing is recorded.
void SoundReplayClient_Create();
void SoundReplayClient_Destroy();
SoundReplayClient* Sound_GetReplayClient();

// True while the replay stream plays backwards.
bool Sound_IsReplayBackwards();
// Reverses the order of a loaded sample's frames inside its data and toggles its reversed flag
// (0x2000); reversing twice gives the bytes back. An index outside the loaded samples does nothing.
void Sound_ReverseSample(int32_t sample);
