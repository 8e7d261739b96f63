// Environments, ambient sounds and random effects.
#include "library/sound/SoundEnvironment.h"

#include <cmath>
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundEnvInternal.h"
#include "library/sound/SoundInternal.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "library/sound/SoundVoiceInternal.h"
#include "platform/sys/SysText.h"

// Turns the listener's place in the level into a room type and a background loop, and starts
// ambient and random sounds near it. A level load fills the entry table; each update then tests
// the special volumes, picks a volume type, a table entry or the default, and sends messages only
// where that differs from what g_SoundEnvironment records as in force. Sounds go out through
// SendSoundMsg2D and SendSoundMsg3D, room changes through g_SoundEnvironmentHooks. The sample list
// must be loaded before the first update with sound on, because two loop samples are looked up
// then and kept.
const char* const g_SoundRoomNames[SOUND_ROOM_COUNT] = {
    "GENERIC",     "PADDEDCELL", "ROOM",       "BATHROOM",        "LIVINGROOM", "STONEROOM",     "AUDITORIUM",
    "CONCERTHALL", "CAVE",       "ARENA",      "HANGAR",          "CARPETEDHALLWAY", "HALLWAY", "STONECORRIDOR",
    "ALLEY",       "FOREST",     "CITY",       "MOUNTAINS",       "QUARRY",     "PLAIN",         "PARKINGLOT",
    "SEWERPIPE",   "UNDERWATER", "DRUGGED",    "DIZZY",           "PSYCHOTIC",
};

TSoundEnvironmentState g_SoundEnvironment;

namespace
{
constexpr float LOOP_VOLUME = 1.0f;
// A sample plays once the listener is within this share of its reach.
constexpr float NEAR_SHARE = 0.95f;
// A chance per update, not per second: at 30 updates a second about three draws a second succeed.
constexpr float RANDOM_CHANCE = 0.1f;
// Volumes of this type carry the number of a table entry in their id instead of setting a fixed
// room.
constexpr int32_t VOLUME_ENTRY_TYPE = SPECVOL_DYNAMIC;

// The volume types that set an environment of their own, in the order they are tested.
struct TVolumeEnvironment
{
    int32_t volumeType;
    int32_t roomType;
    int32_t loop;  // 0 none, 1 "CAVE", 2 "UNDERWATER"
};
// The first row whose volume holds the listener wins, so where a pipe and a cave overlap the
// pipe's room and loop are used.
constexpr TVolumeEnvironment VOLUME_ENVIRONMENTS[] = {
    {SPECVOL_PIPE1, SOUND_ROOM_SEWERPIPE, 1},  {SPECVOL_DRYPIPE1, SOUND_ROOM_SEWERPIPE, 0},
    {SPECVOL_WATER1, SOUND_ROOM_UNDERWATER, 2}, {SPECVOL_HANGER1, SOUND_ROOM_HANGAR, 0},
    {SPECVOL_CANYON1, SOUND_ROOM_QUARRY, 0},   {SPECVOL_CAVE1, SOUND_ROOM_CAVE, 1},
};

// The result stays below 1 as long as rnd_Rand stays below 32768; 16384 gives 0.5.
float Rand01()
{
    return float(rnd_Rand()) / 32768.0f;
}

int32_t PlainOrGeneric()
{
    return sndenv_EaxSelection() ? SOUND_ROOM_PLAIN : SOUND_ROOM_GENERIC;
}

// The room is recorded even when the provider reports no room types, because EnterDefault compares
// against the record to decide whether anything changed.
void SetRoom(int32_t room)
{
    g_SoundEnvironment.roomType = room;
    if (sndenv_RoomsSupported())
        g_SoundEnvironmentHooks.pfnSetRoomType(room);
}

// A loop whose start was refused has a sample but no handle, so no stop is sent for it. Both
// fields are forgotten in either case.
void StopLoop()
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    if (e.loopSample >= 0 && e.loopHandle >= 0)
        SendSoundMsg2D(e.loopSample, LOOP_VOLUME, SOUND_ENV_LOOP_OUT, 0.0f, e.loopHandle);
    e.loopSample = -1;
    e.loopHandle = -1;
}

// The sample is recorded even if the message is refused, so the default environment does not try
// the same loop again on each update. A negative sample means no loop.
void StartLoop(int32_t sample)
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    e.loopSample = sample;
    e.loopHandle = sample >= 0 ? SendSoundMsg2D(sample, LOOP_VOLUME, SOUND_ENV_LOOP_IN, 0.0f, -1) : -1;
}

bool Fail(const char* descriptor, const char* what, int32_t line)
{
    dbg_Printf("Environments %s: %s at line %d\n", descriptor, what, int(line));
    return false;
}

bool IsNone(const char* name)
{
    return sys_CompareNoCase(name, "none") == 0;
}

// A volume type of its own: the room and loop it sets, whenever the state is not that type already.
void EnterVolumeType(const TVolumeEnvironment& v)
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    if (e.volumeType == v.volumeType)
        return;
    // The old loop is stopped first, because StartLoop overwrites the handle needed to fade it
    // out.
    StopLoop();
    SetRoom(v.roomType);
    StartLoop(v.loop == 1 ? e.caveSample : v.loop == 2 ? e.underwaterSample : -1);
    e.volumeType = v.volumeType;
    // Forgetting the entry makes EnterEntry act again when the listener walks from this volume
    // back into the entry volume it came from.
    e.entry = -1;
}

void EnterEntry(int32_t entry)
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    e.volumeType = -1;
    if (entry == e.entry)
        return;
    const TSoundEnvironmentEntry& t = e.table[entry];
    StopLoop();
    // A letter the descriptor never gave still has room -1: the old loop stops and the room stays
    // as it was.
    if (t.roomType != -1)
        SetRoom(t.roomType);
    StartLoop(t.sample);
    e.entry = entry;
}

// Back to entry Z, changing only what differs from it.
void EnterDefault()
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    const TSoundEnvironmentEntry& z = e.table[SOUND_ENVIRONMENT_DEFAULT];
    // Both at -1 means an empty default is already in force. After a reset roomType is -2, so the
    // first update outside all volumes passes this test and applies entry Z.
    if (e.roomType != -1 || e.loopSample != -1)
    {
        if (z.roomType == -1)
        {
            if (e.roomType != -1)
            {
                SetRoom(PlainOrGeneric());
                // SetRoom has just recorded the plain or generic room; -1 replaces it so that
                // later updates see the default as applied and do not set the room again.
                e.roomType = -1;
            }
        }
        else if (z.roomType != e.roomType)
            SetRoom(z.roomType);
        // A loop that entry Z shares with the place just left plays on without a break.
        if (z.sample != e.loopSample)
        {
            StopLoop();
            StartLoop(z.sample);
        }
    }
    e.entry = -1;
    e.volumeType = -1;
}
}  // namespace

TSoundEnvironmentHooks Sound_DefaultEnvironmentHooks()
{
    return {&sndenv_SetRoomType};
}

TSoundEnvironmentHooks g_SoundEnvironmentHooks = Sound_DefaultEnvironmentHooks();

// A null name fails the loop condition at once and gives -1.
int32_t Sound_FindRoomType(const char* name)
{
    for (int32_t i = 0; name && i < SOUND_ROOM_COUNT; ++i)
        if (std::strcmp(name, g_SoundRoomNames[i]) == 0)
            return i;
    return -1;
}

bool Sound_LoadEnvironments(const char* descriptor)
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    // The table is cleared before any early return, so a level without a descriptor never inherits
    // the entries of the one before.
    for (TSoundEnvironmentEntry& t : e.table)
        t = {-1, -1};
    if (sndenv_SoundIsOff() || !descriptor || !descriptor[0])
        return true;
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(descriptor, text))
    {
        dbg_Printf("Environments %s not found\n", descriptor);
        return false;
    }
    TLex lex(text);
    while (lex.TokenType() != TLEX_END)
    {
        // Taken before the three reads, so that a message names the line where the entry starts.
        const int32_t line = lex.Line();
        TString letter, room, sample;
        if (!sound_ReadWord(lex, letter) || !sound_ReadWord(lex, room) || !sound_ReadWord(lex, sample))
            return Fail(descriptor, "short entry", line);
        const char c = letter.c_str()[0];
        int32_t entry;
        if (c == 'Z')
            entry = SOUND_ENVIRONMENT_DEFAULT;
        else if (c >= 'A' && c <= 'J')
            entry = c - 'A';
        else
            return Fail(descriptor, "bad letter", line);
        // A stored entry always has a room of 0 or more, so a repeated letter is caught even when
        // its first entry had \"none\" as its sample.
        if (e.table[entry].sample != -1 || e.table[entry].roomType != -1)
            return Fail(descriptor, "letter given twice", line);
        int32_t roomType = Sound_FindRoomType(room.c_str());
        if (roomType < 0)
            return Fail(descriptor, "unknown environment", line);
        // Without preset selection the provider's plain room is its generic one, and the other way.
        if (!sndenv_EaxSelection() && roomType == SOUND_ROOM_PLAIN)
            roomType = SOUND_ROOM_GENERIC;
        else if (sndenv_EaxSelection() && roomType == SOUND_ROOM_GENERIC)
            roomType = SOUND_ROOM_PLAIN;
        int32_t index = -1;
        if (!IsNone(sample.c_str()))
        {
            index = Sound_FindSample(sample.c_str());
            if (index < 0)
                return Fail(descriptor, "unknown sample", line);
        }
        e.table[entry] = {index, roomType};
    }
    return true;
}

void Sound_SetEnvironmentEffects(bool on)
{
    sndenv_SetEffectsOn(on);
}

void Sound_UpdateEnvironment(const float* listener, const SpecialVolume* volumes, bool reset)
{
    if (sndenv_SoundIsOff())
        return;
    TSoundEnvironmentState& e = g_SoundEnvironment;
    // The lookup runs once and a missing sample stays -1, which StartLoop takes as silence.
    // Sound_ResetEnvironmentState clears the flag.
    if (!e.samplesLookedUp)
    {
        e.underwaterSample = Sound_FindSample("UNDERWATER");
        e.caveSample = Sound_FindSample("CAVE");
        e.samplesLookedUp = true;
    }
    if (!listener)
        listener = sndenv_Listener();
    if (reset)
    {
        // The hook is called directly instead of through SetRoom, since the record must end up as
        // -2 and not as the room sent here.
        if (sndenv_RoomsSupported())
            g_SoundEnvironmentHooks.pfnSetRoomType(PlainOrGeneric());
        // Level close stops every voice itself; the loop is only forgotten.
        e.loopSample = -1;
        e.loopHandle = -1;
        // -2 matches neither -1 nor a preset, which forces the next default to be applied.
        e.roomType = -2;
        e.entry = -1;
        e.volumeType = -1;
        return;
    }
    // With the effects switch off or no volumes given, the room and loop in force are left as they
    // are; random effects still run below.
    if (sndenv_EffectsOn() && volumes)
    {
        const Vec3 p = {listener[0], listener[1], listener[2]};
        bool inside = false;
        for (const TVolumeEnvironment& v : VOLUME_ENVIRONMENTS)
        {
            SpecialVolumeEntry* found = nullptr;
            volumes->TestPoint(p, v.volumeType, &found);
            if (found)
            {
                EnterVolumeType(v);
                inside = true;
                break;
            }
        }
        if (!inside)
        {
            SpecialVolumeEntry* found = nullptr;
            volumes->TestPoint(p, VOLUME_ENTRY_TYPE, &found);
            // Ids 0 to 9 pick the entries A to J. Any other id counts as being outside, which
            // leads to entry Z.
            if (found && found->id >= 0 && found->id < SOUND_ENVIRONMENT_DEFAULT)
                EnterEntry(found->id);
            else
                EnterDefault();
        }
    }
    if (e.randomEffectsExist)
        Sound_UpdateRandomEffects(listener);
}

void Sound_ResetAmbients()
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    for (TSoundAmbient& a : e.ambients)
        a = {-1, -1, {0.0f, 0.0f, 0.0f}};
    e.ambientCount = 0;
}

// A sample of -1 is accepted and takes up a place; Sound_UpdateAmbient skips it. False comes only
// from a full table.
bool Sound_AddAmbient(int32_t sample, int32_t x, int32_t y, int32_t z)
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    if (e.ambientCount >= SOUND_MAX_AMBIENTS)
        return false;
    e.ambients[e.ambientCount++] = {sample, -1, {float(x), float(y), float(z)}};
    return true;
}

void Sound_UpdateAmbient(const float* listener)
{
    if (sndenv_SoundIsOff())
        return;
    if (!listener)
        listener = sndenv_Listener();
    TSoundEnvironmentState& e = g_SoundEnvironment;
    for (int32_t i = 0; i < e.ambientCount; ++i)
    {
        TSoundAmbient& a = e.ambients[i];
        if (a.sample < 0 || a.sample >= SOUND_MAX_SAMPLES)
            continue;
        const float dx = a.position[0] - listener[0], dy = a.position[1] - listener[1], dz = a.position[2] - listener[2];
        // The share applies to the squared distance: with a squared reach of 10000 the limit is
        // 9500, about 97.5 units. Play3D uses the same factor, so it does not refuse a start for
        // distance that passes here. Handing back the old handle updates the running voice instead
        // of adding a second one.
        if (dx * dx + dy * dy + dz * dz < NEAR_SHARE * g_SoundSamples[a.sample].m_fMaxDistanceSq)
            a.handle = SendSoundMsg3D(a.sample, sndenv_AmbientVolume(), 1, a.position, nullptr, 0.0f, a.handle);
    }
}

void Sound_CreateRandomEffects()
{
    g_SoundEnvironment.randomEffectsExist = true;
    g_SoundEnvironment.randomEffectCount = 0;
}

void Sound_DeleteRandomEffects()
{
    g_SoundEnvironment.randomEffectsExist = false;
    g_SoundEnvironment.randomEffectCount = 0;
}

bool Sound_RandomEffectsExist()
{
    return g_SoundEnvironment.randomEffectsExist;
}

void Sound_ClearRandomEffects()
{
    g_SoundEnvironment.randomEffectCount = 0;
}

// Effects beyond the fifteenth, or added while no list exists, are dropped silently.
void Sound_AddRandomEffect(int32_t sample)
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    if (e.randomEffectsExist && e.randomEffectCount < SOUND_MAX_RANDOM_EFFECTS)
        e.randomEffects[e.randomEffectCount++] = sample;
}

void Sound_UpdateRandomEffects(const float* listener)
{
    TSoundEnvironmentState& e = g_SoundEnvironment;
    // The chance is tested last, so an empty list uses up no random number.
    if (!e.randomEffectsExist || e.randomEffectCount <= 0 || Rand01() >= RANDOM_CHANCE)
        return;
    // With six effects a draw of 0.5 gives index 3. The remainder keeps the index inside the list
    // should a draw ever reach 1.
    const int32_t sample = e.randomEffects[int32_t(std::floor(Rand01() * float(e.randomEffectCount))) % e.randomEffectCount];
    // A name the lists lack plays nothing; the messages refuse it too, but the distances below read
    // the record.
    if (sample < 0 || sample >= SOUND_MAX_SAMPLES)
        return;
    const SoundSample& s = g_SoundSamples[sample];
    // SendSoundMsg3D refuses stereo samples, so these play without a position.
    if (s.m_uFlags & SOUNDFLAG_STEREO)
    {
        SendSoundMsg2D(sample, 1.0f, 1, 0.0f, -1);
        return;
    }
    float at[3];
    for (int32_t i = 0; i < 3; ++i)
        at[i] = listener[i] + Rand01() * s.m_fMaxDistance + s.m_fMinDistance;
    SendSoundMsg3D(sample, 1.0f, 1, at, nullptr, 0.0f, -1);
}

void Sound_InstallEnvironmentHooks()
{
    TSoundSampleHooks& h = g_SoundSampleHooks;
    h.pfnResetAmbients = &Sound_ResetAmbients;
    h.pfnAddAmbient = &Sound_AddAmbient;
    h.pfnRandomEffectsExist = &Sound_RandomEffectsExist;
    h.pfnClearRandomEffects = &Sound_ClearRandomEffects;
    h.pfnAddRandomEffect = &Sound_AddRandomEffect;
    TSoundVoiceHooks& v = g_SoundVoiceHooks;
    v.pfnTick2D = &CDAudio_Watchdog;
    v.pfnInitCDAudio = &CDAudio_Init;
    v.pfnNewRandomEffects = &Sound_CreateRandomEffects;
    v.pfnDeleteRandomEffects = &Sound_DeleteRandomEffects;
}

// Handles are dropped without a stop message, so voices still playing have to be ended elsewhere.
void Sound_ResetEnvironmentState()
{
    g_SoundEnvironment = TSoundEnvironmentState();
    // The fresh state holds zeros here, which would name sample 0 and the generic room, so every
    // entry is set to -1.
    for (TSoundEnvironmentEntry& t : g_SoundEnvironment.table)
        t = {-1, -1};
    Sound_ResetAmbients();
    g_SoundEnvironmentHooks = Sound_DefaultEnvironmentHooks();
}
