#pragma once
// Sound start-up: the digital output with its fall-back chain, the 3D provider and listener, the
// provider selection against the preference table, and the per-frame listener update.
#include <cstdint>

#include "platform/audio/Audio.h"

struct WndWindow;

// The two off switches: switched off by the player (or by the preferences), and no sound for this
// run (start modes without sound). While either is set nothing plays.
extern uint8_t Sound_bDisabled;
extern uint8_t Sound_bNoSound;
// The digital output opened at start-up (0: none, the game is silent).
extern AudioDriver Sound_hDigitalDriver;

constexpr int32_t SOUND_PROVIDER_LIST_MAX = 30;
constexpr int32_t SOUND_PROVIDER_NAME_MAX = 256;

struct TSoundProviderList
{
    AudioProvider handles[SOUND_PROVIDER_LIST_MAX] = {};
    char names[SOUND_PROVIDER_LIST_MAX][SOUND_PROVIDER_NAME_MAX] = {};
    int32_t selected = -1;
    int32_t count = 0;
};

// Selection flags: a code 1-5 of the preference table in the low 3 bits (0: try them all in order).
constexpr uint32_t SOUND_SELECT_CODE_MASK = 0x7;
constexpr uint32_t SOUND_SELECT_FROM_PREFS = 0x8;
constexpr uint32_t SOUND_SELECT_SAVE = 0x10;
// The preference table's patterns, in order (codes 1-5).
constexpr int32_t SOUND_PROVIDER_PATTERNS = 5;
extern const char* const g_SoundProviderPatterns[SOUND_PROVIDER_PATTERNS];

// Start-up, after the sound layer itself started: reads the preferences; without them, or with
// sound disabled or off, sound stays off and the layer is shut down. Otherwise loads the sample lists,
// opens the output and the provider the preferences name. Answers true.
bool Sound_Init(WndWindow* window, char cdDriveLetter);
// Closes the provider, the output and the layer (shutdown).
void Sound_Shutdown();
bool Sound_OpenDigitalDriver(WndWindow* window);
void Sound_CloseDigitalDriver();
bool Sound_OpenProvider();
void Sound_CloseProvider();
void Sound_EnumerateProviders(TSoundProviderList& list);
bool Sound_TryProvider();
// Chooses a provider (see the flags) and answers whether the preferences could be read.
bool Sound_SelectProvider(WndWindow* window, TSoundProviderList& list, uint32_t flags);
// The rate the output was opened at (the fall-back chain may have lowered it).
int32_t Sound_GetOutputRate();
// The current provider (0: no 3D sound).
AudioProvider Sound_GetProvider();
void Sound_SetProvider(AudioProvider provider);
// The current provider's speaker type (the player's speaker configuration); nothing without one.
void Sound_SetSpeakerType(int32_t type);

// Per frame: the listener's position, orientation (front and up) and velocity (per second).
void Sound_UpdateListener(const float position[3], const float front[3], const float up[3], const float velocity[3]);
