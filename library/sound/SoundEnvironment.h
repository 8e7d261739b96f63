#pragma once
// The level's atmosphere around the voices: the acoustic environment (the provider's room type and
// a looping background sample) chosen each frame from the special volumes around the listener,
// fixed ambient sounds placed in the level, random one-shot effects near the listener, and the
// music (CDAudio.h).
//
// Nothing here raises; everything does nothing while sound is off.
#include <cstdint>

class SpecialVolume;

// The 26 room presets, value = position in this list.
constexpr int32_t SOUND_ROOM_COUNT = 26;
enum : int32_t
{
    SOUND_ROOM_GENERIC = 0,
    SOUND_ROOM_CAVE = 8,
    SOUND_ROOM_HANGAR = 10,
    SOUND_ROOM_QUARRY = 18,
    SOUND_ROOM_PLAIN = 19,
    SOUND_ROOM_SEWERPIPE = 21,
    SOUND_ROOM_UNDERWATER = 22,
};
extern const char* const g_SoundRoomNames[SOUND_ROOM_COUNT];
// The preset of that name (exact case), or -1.
int32_t Sound_FindRoomType(const char* name);

// Entries 0-9 for the letters A-J, 10 for the default Z.
constexpr int32_t SOUND_ENVIRONMENT_ENTRIES = 11;
constexpr int32_t SOUND_ENVIRONMENT_DEFAULT = 10;
constexpr int32_t SOUND_MAX_AMBIENTS = 30;
constexpr int32_t SOUND_MAX_RANDOM_EFFECTS = 15;

// Messages this module sends.
constexpr uint32_t SOUND_ENV_LOOP_IN = 0x11;   // play with fade-in
constexpr uint32_t SOUND_ENV_LOOP_OUT = 0x26;  // stop with fade-out

struct TSoundEnvironmentEntry
{
    int32_t sample;    // loop sample, -1 none
    int32_t roomType;  // -1 none
};

struct TSoundAmbient
{
    int32_t sample;  // -1 none
    int32_t handle;  // -1 none
    float position[3];
};

struct TSoundEnvironmentState
{
    TSoundEnvironmentEntry table[SOUND_ENVIRONMENT_ENTRIES];
    int32_t loopSample = -1;
    int32_t loopHandle = -1;
    // -1 none, -2 after a reset; a program starts as after one, so that the first level takes its
    // default room and loop.
    int32_t roomType = -2;
    int32_t entry = -1;         // table entry in force, -1 none
    int32_t volumeType = -1;    // special-volume type in force (3-8), -1 none
    int32_t underwaterSample = -1, caveSample = -1;
    bool samplesLookedUp = false;

    TSoundAmbient ambients[SOUND_MAX_AMBIENTS];
    int32_t ambientCount = 0;

    // The random-effect list lives with the 3D provider: it exists only between
    // Sound_CreateRandomEffects and Sound_DeleteRandomEffects.
    bool randomEffectsExist = false;
    int32_t randomEffects[SOUND_MAX_RANDOM_EFFECTS];
    int32_t randomEffectCount = 0;
};
extern TSoundEnvironmentState g_SoundEnvironment;

// Where the environment's room changes go. Start-up leaves the default (the provider); the tests put
// a recorder here. The environment's sounds are plain messages (SoundMessages.h), heard through the
// sound front.
struct TSoundEnvironmentHooks
{
    void (*pfnSetRoomType)(int32_t roomType);
};
extern TSoundEnvironmentHooks g_SoundEnvironmentHooks;
// The hooks start-up leaves.
TSoundEnvironmentHooks Sound_DefaultEnvironmentHooks();

// Clears the table, then reads the descriptor: per line a word whose first letter is A-J or Z, a
// room preset name, a sample name or "none". False for a bad letter, a letter given twice, an
// unknown preset or sample, or a descriptor that cannot be read; the entries read so far stay.
bool Sound_LoadEnvironments(const char* descriptorName);
// Per frame with the listener and the level's special volumes (null: none); level close calls it
// with reset set.
void Sound_UpdateEnvironment(const float* listener, const SpecialVolume* volumes, bool reset);
// Per frame: starts each ambient sound once the listener comes near it.
void Sound_UpdateAmbient(const float* listener);
// The game core's switch, set at level load when the level has environment volumes; 3D voices
// then get their effects send.
void Sound_SetEnvironmentEffects(bool on);

// The ambient table, filled by the level sound loader.
void Sound_ResetAmbients();
bool Sound_AddAmbient(int32_t sample, int32_t x, int32_t y, int32_t z);

// The random-effect list: created when the 3D provider opens, deleted with it; cleared and filled
// by the level sound loader; drawn from on every environment update.
void Sound_CreateRandomEffects();
void Sound_DeleteRandomEffects();
bool Sound_RandomEffectsExist();
void Sound_ClearRandomEffects();
void Sound_AddRandomEffect(int32_t sample);
void Sound_UpdateRandomEffects(const float* listener);

// Installs the ambient and random-effect functions into the sample loaders' hooks, and the music
// watchdog, the drive letter and the random-effect list into the voices' (start-up runs it).
void Sound_InstallEnvironmentHooks();
// Back to the state before any level (tests and shutdown).
void Sound_ResetEnvironmentState();
