#pragma once
// The sound system's module state: the output, the provider and listener, the preference volumes and
// the runtime fader, the 16 + 16 voice slots and what the environments and the replay client share
// with the voices. Private to library/sound and its tests.
#include <cstdint>

#include "library/sound/SoundMessages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundSample.h"
#include "platform/audio/Audio.h"

constexpr int32_t SOUND_SLOTS = 16;
constexpr float SOUND_TICK = 0.02f;

// Messages (the low 4 bits of the message word).
constexpr uint32_t SOUNDMSG_MASK = 0xF;
constexpr uint32_t SOUNDMSG_PLAY = 1;
constexpr uint32_t SOUNDMSG_PITCH = 3;
constexpr uint32_t SOUNDMSG_STOP = 6;
constexpr uint32_t SOUNDMSG_RETRIGGER = 11;
constexpr uint32_t SOUNDMSG_MOVE = 13;
constexpr uint32_t SOUNDMSG_STOP_GROUP = 14;
// Play bits of the message word.
constexpr uint32_t SOUNDMSG_FADE_IN = 0x10;
constexpr uint32_t SOUNDMSG_FADE_OUT = 0x20;
constexpr uint32_t SOUNDMSG_REVERSED = 0x40;
constexpr uint32_t SOUNDMSG_RECORD = 0x80;
constexpr uint32_t SOUNDMSG_FOLLOW_LISTENER = 0x100;

// Sample flags (those the loaders set are in SoundSample.h) and voice flags share one word: a voice
// takes its sample's flags and the message's bits translated into the voice flags below.
constexpr uint32_t SOUNDFLAG_RELEASE_AT_END = 0x1;
constexpr uint32_t SOUNDFLAG_RESTART_WHEN_DONE = 0x2;
constexpr uint32_t SOUNDFLAG_RESTART_AT_ONCE = 0x4;
constexpr uint32_t SOUNDFLAG_PITCH_PAIR = 0x10;
constexpr uint32_t SOUNDFLAG_EFFECTS = 0x20;
constexpr uint32_t SOUNDFLAG_REVERSED_DATA = 0x2000;  // a sample's bytes are reversed now
constexpr uint32_t VOICEFLAG_FOLLOW_LISTENER = 0x40;
constexpr uint32_t VOICEFLAG_FADE_IN = 0x100;
constexpr uint32_t VOICEFLAG_FADE_OUT = 0x200;
constexpr uint32_t VOICEFLAG_RECORD = 0x400;
constexpr uint32_t VOICEFLAG_MUTED = 0x800;
constexpr uint32_t VOICEFLAG_REVERSED = 0x2000;  // the play asked for the data reversed

// Voice states.
constexpr int32_t VOICE_IDLE = 0;
constexpr int32_t VOICE_NEW = 2;
constexpr int32_t VOICE_CHANGED = 3;
constexpr int32_t VOICE_START = 4;
constexpr int32_t VOICE_RESTART_IF_DONE = 5;
constexpr int32_t VOICE_ENDED = 6;  // only in replay records
constexpr int32_t VOICE_PLAYING = 9;
constexpr int32_t VOICE_SWITCH = 10;
constexpr int32_t VOICE_KEEP = 12;
constexpr int32_t VOICE_MOVED = 13;

struct Voice2D
{
    const uint8_t* m_pData;  // null: the slot is free
    int32_t m_iVolume;       // 0..127
    int32_t m_iTargetVolume;
    int32_t m_iRate;
    int32_t m_iLoopStart, m_iLoopEnd, m_iLoopCount;
    int32_t m_iSample;
    int32_t m_iInstance;
    int32_t m_iUniqueId;
    int32_t m_iSpare;
    int32_t m_iState;
    uint32_t m_uFlags;
    AudioVoice m_hSample;
};

struct Voice3D
{
    const uint8_t* m_pData;
    float m_Position[3];
    float m_Velocity[3];  // per millisecond
    int32_t m_iVolume;
    float m_fMinDistance, m_fMaxDistance, m_fMaxDistanceSq;
    int32_t m_iRate;
    int32_t m_iLoopStart, m_iLoopEnd, m_iLoopCount;
    int32_t m_iSample;
    int32_t m_iInstance;
    int32_t m_iUniqueId;
    int32_t m_iSpare;
    int32_t m_iState;
    uint32_t m_uFlags;
    AudioVoice m_hSample;
};

extern Voice2D SlotList2D[SOUND_SLOTS];
extern Voice3D SlotList3D[SOUND_SLOTS];
extern int32_t UniqueSampleID;

// What the other modules of the sound system keep beside the voices.
struct TSoundState
{
    AudioProvider provider = 0;
    AudioListener listener = 0;
    int32_t outputRate = 22050;
    int32_t outputBits = 16;
    int32_t outputChannels = 2;
    bool roomsSupported = false;
    bool environmentSelection = false;
    // The environments turn effects on; 3D voices of samples with SOUNDFLAG_EFFECTS then get a send.
    bool environmentEffects = false;
    float fader = 1.0f;
    float listenerPosition[3] = {0, 0, 0};
    TSoundTickTimers ticks;
    // Voices of a stop-all still fading: they belong to no slot any more.
    AudioVoice draining[AUDIO_VOICE_COUNT] = {};
    float drainingVolume[AUDIO_VOICE_COUNT] = {};
    int32_t drainingCount = 0;
    float drainFader = 0.0f;  // the fader the fade starts from
    float drainClock = 0.0f;
    int32_t drainStep = 0;
    // Pitch-pair gains, built when the sample lists load.
    float gainA[100] = {};
    float gainB[100] = {};
};
extern TSoundState g_SoundState;

// What the environments and CD audio fill in; each may stay null.
struct TSoundVoiceHooks
{
    // Runs on every 2D tick with that frame's dt (the CD-audio watchdog).
    void (*pfnTick2D)(float dt) = nullptr;
    // Start-up: CD audio with its drive letter; provider open and close: the random-effect list.
    void (*pfnInitCDAudio)(char driveLetter) = nullptr;
    void (*pfnNewRandomEffects)() = nullptr;
    void (*pfnDeleteRandomEffects)() = nullptr;
};
extern TSoundVoiceHooks g_SoundVoiceHooks;

// True while either off switch is set.
bool sound_IsOff();
// The message volume times the master and the 2D or 3D preference.
float sound_EffectiveVolume(float volume, bool is3D);
// Empties every slot and every sample's run-time part (no calls on the layer).
void sound_ResetVoices();
void sound_BuildGainTables();
// The slots that fill in the sample hooks of the loaders.
void sound_InstallSampleHooks();
// Ends and releases every voice at once, without a fade (shutdown).
void sound_ReleaseAllVoicesNow();

// The replay client's side: records a message or an end when a client exists.
void sound_RecordEvent(bool is3D, bool newInstance, int32_t sample, float volume, int32_t state, float pitch,
                       int32_t handle, const float* position, const float* velocity);
bool sound_ReplayClientExists();
