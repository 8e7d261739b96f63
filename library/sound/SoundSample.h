#pragma once
// The sample table: every sound of the game is an index into 300 SoundSample records, filled from
// the sample lists, the patch lists, a level's extension list and the generated quote sets. Other
// modules turn a name into an index once with Sound_FindSample and send messages with the index.
//
// Nothing here raises: a damaged list, a missing or damaged WAV file, a full table all stop the list
// being loaded with a false answer and a log line; what was loaded before stays.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"
#include "platform/audio/AudioWav.h"

class TSampleLookup;

constexpr int32_t SOUND_MAX_SAMPLES = 300;
// The last index a list may fill: one record is never loaded.
constexpr int32_t SOUND_LAST_LOADABLE = 298;
// Name fields hold 30 characters: at most 29 are kept.
constexpr int32_t SOUND_NAME_FIELD = 30;
constexpr int32_t SOUND_MAX_INSTANCES = 9;
constexpr int32_t SOUND_INSTANCE_SLOTS = 10;
constexpr int32_t SOUND_MAX_QUOTE_VARIATIONS = 20;

// Sample flags set by the loaders (the voices define the rest).
constexpr uint32_t SOUNDFLAG_RANDOM_VARIATION = 0x8;
constexpr uint32_t SOUNDFLAG_STEREO = 0x80;

struct SoundSample
{
    char m_FileName[SOUND_NAME_FIELD];
    char m_Name[SOUND_NAME_FIELD];  // the key of the name table
    int32_t m_iLoopStart;
    int32_t m_iLoopEnd;
    int32_t m_iLoopCount;  // 0 loops for ever
    int32_t m_iRetriggerMs;
    int32_t m_iDefaultRate;
    int32_t m_iRateFullPitch;
    int32_t m_iRateZeroPitch;
    int32_t m_iRateRange;  // full - zero: pitch p plays at zero + p x range
    int32_t m_iVolumeBase;
    int32_t m_iVolumeTop;
    int32_t m_iVolumeRange;
    float m_fMinDistance;
    float m_fMaxDistance;
    float m_fMaxDistanceSq;
    int32_t m_iGroupSize;
    float m_fGroupSizeInv;
    uint32_t m_uFlags;
    TBuffer m_Data;              // the whole WAV file
    const uint8_t* m_pData;      // its bytes; null while the record is free
    AudioWavInfo m_Wav;          // where the samples lie in m_Data
    uint32_t m_Spare[3];
    int32_t m_iGroupHead;        // index of the record heading this one's variation group
    // Run time of the voices.
    int32_t m_iPlayingCount;
    int32_t MaxInstances;
    int32_t m_Voices[SOUND_INSTANCE_SLOTS];
    int32_t m_Variations[SOUND_INSTANCE_SLOTS];
    uint32_t m_LastStart[SOUND_INSTANCE_SLOTS];
};

// The table and its module state.
extern SoundSample g_SoundSamples[SOUND_MAX_SAMPLES];
extern int32_t g_iSoundSampleCount;
// Records below this survive level changes.
extern int32_t g_iSoundPermanentCount;
// Set when "samplelist.txt" loaded.
extern bool g_bSoundSamplesLoaded;

// What the sample loaders need of the voices and the environments, filled by those modules when they
// start. Each pointer may be null: the loaders then skip that step (the ambient and random-effect
// entries of a level descriptor are still read and checked).
struct TSoundSampleHooks
{
    void (*pfnResetVoices)() = nullptr;
    void (*pfnResetUniqueId)() = nullptr;
    void (*pfnBuildGainTables)() = nullptr;
    void (*pfnResetAmbients)() = nullptr;
    // Adds an ambient sound at a position; false when the table of 30 is full.
    bool (*pfnAddAmbient)(int32_t sample, int32_t x, int32_t y, int32_t z) = nullptr;
    // The level's random-effect list: whether it exists, clearing it, adding a sample.
    bool (*pfnRandomEffectsExist)() = nullptr;
    void (*pfnClearRandomEffects)() = nullptr;
    void (*pfnAddRandomEffect)(int32_t sample) = nullptr;
    // True while sound is switched off.
    bool (*pfnSoundIsOff)() = nullptr;
};
extern TSoundSampleHooks g_SoundSampleHooks;

// Sound start-up: resets the voices, the unique ids and the ambients, builds the gain tables, clears
// the table, loads "samplelist.txt" (its answer becomes the loaded flag) and every patch list that
// "patchlists.txt" names, then makes what was loaded permanent.
void Sound_LoadSampleLists();
// Loads one list above the loaded records. "none" (any case) loads nothing and succeeds; an empty
// name fails.
bool Sound_LoadSampleList(const char* fileName);
// Frees the records from first to the end of the table (nothing for a first outside the table).
void Sound_ClearSampleList(int32_t first);
// Frees the records above the permanent count.
void Sound_DropLevelSamples();
// Index of the named sample; -1 for an empty name or "none" (any case), -2 while the main list is
// not loaded, -3 for a name not in the table. While a sound front is installed (SoundMessages.h),
// its answer instead.
int32_t Sound_FindSample(const char* name);
// Sound_FindSample as the lookup the layers below the sound read (g_pSampleLookup).
TSampleLookup& Sound_GetSampleLookup();
// Generates and loads a quote set of n variations of the type described in "Quotes.txt".
bool Sound_LoadQuotes(const char* quoteType, int32_t variations);
// The level's sounds: the extension list, the quotes, the ambient and random-effect entries.
bool Sound_LoadLevelSounds(const char* descriptorName, bool quotesWanted);

// The engine-rate console command: "k r" sets the rate at zero pitch of "ENGINE<k>" to r, recomputes
// its rate range and answers the range printed with "%i". Arguments it cannot use answer an empty
// text and change nothing.
TString Sound_EngineRateCommand(const char* arguments);

// Empties the whole table and the name table and clears the loaded flag and counts (start-up and
// tests).
void Sound_ResetSampleTable();
