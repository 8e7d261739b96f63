// The voices: messages write the wanted state into the slots, the processing passes apply it on the
// layer every 0.02 s. Slots and samples are fixed arrays; nothing is allocated per message.
#include "library/sound/SoundMessages.h"

#include <cmath>
#include <cstring>

#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundEnvironment.h"
#include "library/sound/SoundReplay.h"
#include "library/sound/SoundStartup.h"
#include "library/sound/SoundVoiceInternal.h"

// Carries each sound from a message to a layer voice and back to a free slot. SendSoundMsg2D and
// SendSoundMsg3D check and scale a message and pass it on by kind; a play picks an instance of the
// sample and claims a slot, Run2D or Run3D gives the slot its layer voice on a tick, and a later
// tick notices the end. Slots and g_SoundSamples refer to each other through m_Voices,
// m_Variations and m_iPlayingCount, so both sides must change together. A slot is taken while
// m_pData is set, and callers hold unique ids, not slot numbers.
Voice2D SlotList2D[SOUND_SLOTS];
Voice3D SlotList3D[SOUND_SLOTS];
// The id given out last, not the next one.
int32_t UniqueSampleID = 0;
TSoundState g_SoundState;
TSoundVoiceHooks g_SoundVoiceHooks;
TSoundDebugText* g_pSoundDebugText = nullptr;

namespace
{
// Kept just under 1 so that pitch times group size stays below the size: for a group of four,
// 0.99999 gives 3.99996 and recording 3, where 1.0 would give 4, one past the group.
constexpr float MAX_PITCH = 0.99999f;
// Stop-all fades the fader down by a tenth every 50 ms.
constexpr float DRAIN_STEP_TIME = 0.05f;
// An amount taken off the fader, not a factor. From 1.0 the fade takes ten steps or half a second;
// from 0.35 it is over after four.
constexpr float DRAIN_STEP = 0.1f;

// A record without data counts as not loaded, even when its index is in range.
bool ValidSample(int32_t sample)
{
    return sample >= 0 && sample < SOUND_MAX_SAMPLES && g_SoundSamples[sample].m_pData;
}

// Translates the message's play bits into voice flags.
uint32_t VoiceFlagsOf(uint32_t message, bool is3D)
{
    uint32_t flags = 0;
    // Fade-in wins when a message carries both fade bits.
    if (message & SOUNDMSG_FADE_IN)
        flags |= VOICEFLAG_FADE_IN;
    else if (message & SOUNDMSG_FADE_OUT)
        flags |= VOICEFLAG_FADE_OUT;
    if (message & SOUNDMSG_REVERSED)
        flags |= VOICEFLAG_REVERSED;
    if (message & SOUNDMSG_RECORD)
        flags |= VOICEFLAG_RECORD;
    if (is3D && (message & SOUNDMSG_FOLLOW_LISTENER))
        flags |= VOICEFLAG_FOLLOW_LISTENER;
    return flags;
}

// A voice takes its sample's flags without the fade-out bit and without the sample's own orientation
// bit, which would otherwise read as a request for reversed play.
uint32_t SampleVoiceFlags(const SoundSample& s)
{
    return s.m_uFlags & ~(VOICEFLAG_FADE_OUT | SOUNDFLAG_REVERSED_DATA);
}

float ClampPitch(float pitch)
{
    return pitch > MAX_PITCH ? MAX_PITCH : pitch;
}

// A pitch of zero or less means none was given and selects the default rate. Otherwise, with a
// zero-pitch rate of 11025 and a range of 22050, pitch 0.5 gives 22050.
int32_t RateFor(const SoundSample& s, float pitch)
{
    if (pitch <= 0.0f)
        return s.m_iDefaultRate;
    return s.m_iRateZeroPitch + int32_t(ClampPitch(pitch) * float(s.m_iRateRange));
}

int32_t LoopEndFrame(int32_t start, int32_t end)
{
    // An empty or inverted block means the whole file to its end.
    return end > start ? end : -1;
}

float DistanceSq(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

bool WantsReversed(uint32_t voiceFlags)
{
    return (voiceFlags & VOICEFLAG_REVERSED) || (sound_ReplayClientExists() && Sound_IsReplayBackwards());
}

// Hands a sample's file to a layer voice in the orientation the play wants.
void SetVoiceFile(AudioVoice voice, int32_t sample, uint32_t voiceFlags)
{
    SoundSample& s = g_SoundSamples[sample];
    const bool reversed = WantsReversed(voiceFlags);
    // The data is turned only when its present orientation differs from the wanted one. The flag
    // is read afresh in the call below, because the turn changes the orientation the layer has to
    // be told.
    if (((s.m_uFlags & SOUNDFLAG_REVERSED_DATA) != 0) != reversed)
        Sound_ReverseSample(sample);
    audio_SetSampleFile(voice, s.m_pData, size_t(s.m_Data.Size()), (s.m_uFlags & SOUNDFLAG_REVERSED_DATA) != 0);
}

// Accepts -1 and stops at zero, so a repeated release cannot drive the count negative and let too
// many instances through later.
void DecrementCount(int32_t sample)
{
    if (sample >= 0 && sample < SOUND_MAX_SAMPLES && g_SoundSamples[sample].m_iPlayingCount > 0)
        --g_SoundSamples[sample].m_iPlayingCount;
}

// Undoes a head-variation link of an instance; the head's count rose with the link.
void Unlink(int32_t sample, int32_t instance)
{
    if (sample < 0 || sample >= SOUND_MAX_SAMPLES || instance < 0 || instance >= SOUND_INSTANCE_SLOTS)
        return;
    SoundSample& s = g_SoundSamples[sample];
    // A link is stored on both sides: the head names the variation and the variation names the
    // head, under the same instance number. Both ends are cleared so that FindInstance can give
    // the instance out again.
    const int32_t other = s.m_Variations[instance];
    if (other < 0 || other >= SOUND_MAX_SAMPLES)
        return;
    SoundSample& o = g_SoundSamples[other];
    s.m_Variations[instance] = -1;
    if (o.m_Variations[instance] == sample)
        o.m_Variations[instance] = -1;
    // The head is the one whose voice entry does not belong to this pair's voice.
    const int32_t head = s.m_iGroupHead == sample ? sample : other;
    DecrementCount(head);
}

template <class Voice>
void ClearSlot(Voice& v)
{
    // Zeroing clears m_pData, which marks the slot as free. The three fields below need -1, since
    // 0 is a valid sample and instance number.
    std::memset(&v, 0, sizeof v);
    v.m_iSample = -1;
    v.m_iInstance = -1;
    v.m_iUniqueId = -1;
}

// Frees a slot's bookkeeping: the sample's voice entry and count, the variation link.
template <class Voice>
void FreeSlot(Voice& v, int32_t slot)
{
    if (v.m_iSample >= 0 && v.m_iSample < SOUND_MAX_SAMPLES && v.m_iInstance >= 0 &&
        v.m_iInstance < SOUND_INSTANCE_SLOTS)
    {
        SoundSample& s = g_SoundSamples[v.m_iSample];
        // Must run while the slot still holds its sample and instance; ClearSlot wipes both.
        Unlink(v.m_iSample, v.m_iInstance);
        // The entry is cleared only if it still names this slot, so a voice that has taken over
        // the instance keeps its own entry.
        if (s.m_Voices[v.m_iInstance] == slot)
            s.m_Voices[v.m_iInstance] = -1;
        DecrementCount(v.m_iSample);
    }
    ClearSlot(v);
}

// FreeSlot alone never touches the layer, so a slot with a layer voice has to come through here,
// or that voice would never return to the pool.
template <class Voice>
void ReleaseSlot(Voice& v, int32_t slot)
{
    if (v.m_hSample)
    {
        audio_EndSample(v.m_hSample);
        audio_ReleaseSample(v.m_hSample);
    }
    FreeSlot(v, slot);
}

// The end of a sound found at a tick: without the release flag the voice keeps its layer voice, its
// data and its instance for the next play of the same instance.
template <class Voice>
void EndVoice(Voice& v, int32_t slot, bool is3D)
{
    if (v.m_uFlags & VOICEFLAG_RECORD)
    {
        // Slot volumes run on a scale up to 127, while the recorder gets a share of 1: a slot
        // volume of 64 is recorded as about 0.5.
        const float volume = float(v.m_iVolume) / 127.0f;
        sound_RecordEvent(is3D, false, v.m_iSample, volume, VOICE_ENDED, 0.0f, v.m_iUniqueId, nullptr, nullptr);
    }
    Unlink(v.m_iSample, v.m_iInstance);
    if (v.m_uFlags & SOUNDFLAG_RELEASE_AT_END)
    {
        ReleaseSlot(v, slot);
        return;
    }
    // An idle voice still holds its m_Voices entry and its place in the count, so it goes on
    // counting toward MaxInstances until its slot is freed.
    v.m_iState = VOICE_IDLE;
}

// Searches from slot 0 upward, so when two slots share an id the lower one is found. Free slots
// are skipped by their null data.
template <class Voice, size_t N>
int32_t FindById(Voice (&slots)[N], int32_t id)
{
    for (int32_t i = 0; i < int32_t(N); ++i)
        if (slots[i].m_pData && slots[i].m_iUniqueId == id)
            return i;
    return -1;
}

// What finding the instance of a play decided.
struct Instance
{
    bool done = false;      // the play ends here with this answer
    int32_t code = 0;
    int32_t number = -1;    // the instance
    int32_t chosen = -1;    // the sample that plays it (a variation when one is drawn)
    int32_t slot = -1;      // a pitch pair's voice the handle names
    bool variationDrawn = false;
};

template <class Voice, size_t N>
Instance FindInstance(Voice (&slots)[N], int32_t sample, int32_t handle)
{
    Instance r;
    SoundSample& s = g_SoundSamples[sample];
    if (handle >= 0)
    {
        const int32_t slot = FindById(slots, handle);
        if (slot >= 0)
        {
            Voice& v = slots[slot];
            // Recordings under one group head count as the same sound, so a handle stays usable
            // after its voice has moved to another variation.
            const bool sameGroup = v.m_iSample == sample ||
                                   (v.m_iSample >= 0 && g_SoundSamples[v.m_iSample].m_iGroupHead == s.m_iGroupHead);
            if (!sameGroup)
            {
                // The handle now names another group's sound: that one makes way.
                if ((s.m_uFlags & SOUNDFLAG_RESTART_AT_ONCE) || !v.m_hSample)
                    ReleaseSlot(v, slot);
                else if constexpr (requires { v.m_iTargetVolume; })
                {
                    // The old voice fades out in its own slot, while the play goes on below to
                    // look for a free instance.
                    v.m_uFlags |= VOICEFLAG_FADE_OUT;
                    v.m_iTargetVolume = 0;
                    // This state replaces any start still pending, and it is the one the tick
                    // checks for an ended layer voice.
                    v.m_iState = VOICE_PLAYING;
                }
                else
                {
                    // 3D voices have no ramp: the stop is at once.
                    audio_EndSample(v.m_hSample);
                    v.m_iState = VOICE_PLAYING;
                }
            }
            else
            {
                // A pitch pair's voices move through the group, so the instance stays theirs while
                // the voice lives, whichever recording it plays now.
                const int32_t k = v.m_iInstance;
                const bool pair = (s.m_uFlags & SOUNDFLAG_PITCH_PAIR) != 0;
                if (k >= 0 && k < SOUND_INSTANCE_SLOTS && (s.m_Voices[k] >= 0 || s.m_Variations[k] >= 0 || pair))
                {
                    r.number = k;
                    // Play2D needs the slot itself, because the recording named by the message may
                    // have no voice entry once the pair has moved on.
                    r.slot = pair ? slot : -1;
                }
            }
        }
    }
    if (r.number < 0)
    {
        // Enter counts a drawn variation on its head as well, so the head's limit covers the
        // variations playing for it.
        if (s.m_iPlayingCount >= s.MaxInstances)
        {
            r.done = true;
            r.code = -1;
            return r;
        }
        // An instance number is free only if neither a voice of this sample nor a linked variation
        // uses it.
        for (int32_t k = 0; k < SOUND_INSTANCE_SLOTS && r.number < 0; ++k)
            if (s.m_Voices[k] < 0 && s.m_Variations[k] < 0)
                r.number = k;
        if (r.number < 0)
        {
            r.done = true;
            r.code = -1;
            return r;
        }
    }
    r.chosen = sample;
    if (s.m_uFlags & SOUNDFLAG_RANDOM_VARIATION)
    {
        // While the link stands, later messages for this instance reach the same variation instead
        // of drawing another.
        const int32_t linked = s.m_Variations[r.number];
        if (linked >= 0)
            r.chosen = linked;
        else
        {
            const int32_t size = s.m_iGroupSize > 0 ? s.m_iGroupSize : 1;
            const int32_t head = s.m_iGroupHead;
            r.chosen = -1;
            // A group of three gets five draws. Draws that hit an unloaded record or one already
            // busy under this instance number are wasted, and if all fail the play is refused.
            for (int32_t draw = 0; draw < 2 * size - 1; ++draw)
            {
                // With three recordings a draw of 0.7 gives 2.1, so the third one, head + 2, is
                // tried.
                const int32_t v = head + int32_t(float(rnd_Rand()) / 32768.0f * float(size));
                if (ValidSample(v) && g_SoundSamples[v].m_Voices[r.number] < 0)
                {
                    r.chosen = v;
                    break;
                }
            }
            if (r.chosen < 0)
            {
                r.done = true;
                r.code = -1;
                return r;
            }
            // When the draw hits the requested sample itself no link is made; linking it would
            // count one voice twice.
            r.variationDrawn = r.chosen != sample;
        }
    }
    // The retrigger limit, per chosen sample and instance; 0 means never started.
    SoundSample& c = g_SoundSamples[r.chosen];
    const uint32_t now = audio_Milliseconds();
    const uint32_t last = c.m_LastStart[r.number];
    // Unsigned subtraction stays right across a wrap of the millisecond counter: last at
    // 0xFFFFFFFB and now at 5 gives 10 ms. A play that comes too soon answers with the caller's
    // own handle, so a running sound keeps its id.
    if (last != 0 && now - last < uint32_t(c.m_iRetriggerMs > 0 ? c.m_iRetriggerMs : 0))
    {
        r.done = true;
        r.code = handle;
        return r;
    }
    // A clock reading of 0 is stored as 1, because 0 is kept for an instance that never started.
    c.m_LastStart[r.number] = now ? now : 1;
    return r;
}

// Enters a new voice in the bookkeeping of its sample (and of the head of a drawn variation).
void Enter(int32_t sample, int32_t instance, int32_t slot, int32_t head, bool variationDrawn)
{
    SoundSample& c = g_SoundSamples[sample];
    c.m_Voices[instance] = slot;
    ++c.m_iPlayingCount;
    if (variationDrawn)
    {
        // The link is written in both directions and the head's count rises with it; Unlink undoes
        // exactly these three changes.
        g_SoundSamples[head].m_Variations[instance] = sample;
        c.m_Variations[instance] = head;
        ++g_SoundSamples[head].m_iPlayingCount;
    }
}

void SetUp2D(int32_t slot, int32_t sample, float effective, int32_t rate, uint32_t flags, int32_t instance,
             int32_t id)
{
    const SoundSample& c = g_SoundSamples[sample];
    Voice2D& v = SlotList2D[slot];
    const int32_t volume = int32_t(float(c.m_iVolumeRange) * effective);
    // A fade-in starts silent and lets Ramp climb to the target; without one the voice starts at
    // full wanted volume.
    v.m_iVolume = (flags & VOICEFLAG_FADE_IN) ? 0 : volume;
    v.m_iTargetVolume = (flags & VOICEFLAG_FADE_OUT) ? 0 : volume;
    v.m_pData = c.m_pData;
    v.m_iLoopStart = c.m_iLoopStart;
    v.m_iLoopEnd = c.m_iLoopEnd;
    v.m_iLoopCount = c.m_iLoopCount;
    v.m_iRate = rate;
    v.m_iState = VOICE_NEW;
    v.m_uFlags = flags;
    // Zero marks a voice the layer has not seen yet. Stop2D relies on it to free such a slot at
    // once.
    v.m_hSample = 0;
    v.m_iSample = sample;
    v.m_iInstance = instance;
    v.m_iUniqueId = id;
    v.m_iSpare = 0;
}

// Moves a 2D voice to another sample of its group; a started voice restarts with the new file on the
// next tick.
void SwitchVariation(int32_t slot, int32_t sample)
{
    Voice2D& v = SlotList2D[slot];
    if (v.m_iSample == sample || !ValidSample(sample))
        return;
    const int32_t k = v.m_iInstance;
    // The instance number stays the same while the voice entry and the count move from the old
    // sample to the new one, so that a later FreeSlot releases the sample the voice really plays.
    // The rate is left to the caller.
    if (v.m_iSample >= 0 && g_SoundSamples[v.m_iSample].m_Voices[k] == slot)
        g_SoundSamples[v.m_iSample].m_Voices[k] = -1;
    DecrementCount(v.m_iSample);
    SoundSample& s = g_SoundSamples[sample];
    s.m_Voices[k] = slot;
    ++s.m_iPlayingCount;
    v.m_iSample = sample;
    v.m_pData = s.m_pData;
    v.m_iLoopStart = s.m_iLoopStart;
    v.m_iLoopEnd = s.m_iLoopEnd;
    v.m_iLoopCount = s.m_iLoopCount;
    // A voice still marked new loads whatever sample it holds when it is first run, so it needs no
    // switch.
    if (v.m_iState != VOICE_NEW && v.m_iState != VOICE_KEEP)
        v.m_iState = VOICE_SWITCH;
}

int32_t Play2D(int32_t sample, float effective, uint32_t message, float pitch, int32_t handle)
{
    const Instance in = FindInstance(SlotList2D, sample, handle);
    if (in.done)
        return in.code;
    const int32_t k = in.number;
    const SoundSample& c = g_SoundSamples[in.chosen];
    const int32_t rate = RateFor(c, pitch);
    const uint32_t flags = SampleVoiceFlags(c) | VoiceFlagsOf(message, false);
    // The chosen sample's own voice comes first; the slot found by handle stands in when a pitch
    // pair has moved to other recordings.
    const int32_t existing = c.m_Voices[k] >= 0 ? c.m_Voices[k] : in.slot;
    if (existing < 0)
    {
        // Only -1 asks for a new id. Any other handle is kept, so a caller whose voice has ended
        // goes on with the same number.
        const int32_t id = handle == -1 ? Sound_NewUniqueId() : handle;
        const int32_t head = g_SoundSamples[sample].m_iGroupHead;
        if (c.m_uFlags & SOUNDFLAG_PITCH_PAIR)
        {
            // The partner: the next sample of the group, or the one before at its top.
            const SoundSample& h = g_SoundSamples[c.m_iGroupHead];
            const int32_t last = c.m_iGroupHead + (h.m_iGroupSize > 0 ? h.m_iGroupSize : 1) - 1;
            // With head 10 and four recordings the last is 13: 12 is paired with 13, and 13 with
            // 12. A group of one gives a partner below the head, which the next line rejects.
            const int32_t partner = in.chosen < last ? in.chosen + 1 : in.chosen - 1;
            const bool paired = partner >= c.m_iGroupHead && ValidSample(partner);
            // The two voices need neighbouring slots, because Pitch2D and BlendPair take the
            // partner to be at the lower slot plus one.
            for (int32_t n = 0; n + 1 < SOUND_SLOTS; ++n)
            {
                if (SlotList2D[n].m_pData || SlotList2D[n + 1].m_pData)
                    continue;
                SetUp2D(n, in.chosen, effective, rate, flags, k, id);
                Enter(in.chosen, k, n, head, in.variationDrawn);
                if (paired)
                {
                    const SoundSample& p = g_SoundSamples[partner];
                    // The partner starts silent; BlendPair brings it in once a pitch message
                    // arrives.
                    SetUp2D(n + 1, partner, 0.0f, RateFor(p, pitch), SampleVoiceFlags(p) | VoiceFlagsOf(message, false),
                            k, id);
                    Enter(partner, k, n + 1, head, false);
                }
                return id;
            }
            return id;
        }
        for (int32_t n = 0; n < SOUND_SLOTS; ++n)
        {
            if (SlotList2D[n].m_pData)
                continue;
            SetUp2D(n, in.chosen, effective, rate, flags, k, id);
            Enter(in.chosen, k, n, head, in.variationDrawn);
            return id;
        }
        // With every slot taken the caller still gets an id. Pitch and stop messages then find no
        // slot for it, and a later play with the same id tries again.
        return id;
    }
    Voice2D& v = SlotList2D[existing];
    v.m_iRate = rate;
    v.m_uFlags = flags;
    // Only the target changes, so Ramp moves a running voice to the new volume over several
    // frames.
    v.m_iTargetVolume = int32_t(float(c.m_iVolumeRange) * effective);
    if (v.m_iState == VOICE_PLAYING)
    {
        // A playing voice without either restart flag just plays on, so repeating a play message
        // each frame does not make it stutter.
        if (flags & SOUNDFLAG_RESTART_WHEN_DONE)
            v.m_iState = VOICE_RESTART_IF_DONE;
        else if (flags & SOUNDFLAG_RESTART_AT_ONCE)
            v.m_iState = VOICE_START;
    }
    else if (v.m_iState == VOICE_IDLE && v.m_hSample)
    {
        // The recording the voice holds: a pitch pair's voice may have moved off the one named.
        v.m_pData = g_SoundSamples[v.m_iSample].m_pData;
        SetVoiceFile(v.m_hSample, v.m_iSample, flags);
        v.m_iState = VOICE_START;
    }
    return v.m_iUniqueId;
}

// The pitch-pair blend of two adjacent voices a and b = a + 1.
void BlendPair(int32_t a, float pitch, float effective)
{
    // Splits the pitch into a recording and a fraction. With head 10, four recordings and pitch
    // 0.7 the scaled value is 2.8: recording 12 is wanted and f is about 0.8, so 13 is blended in.
    // The wanted one gets about 0.92 of its volume range and its neighbour about 0.38, each on top
    // of its base volume. At pitch 0.55, f is about 0.2 and the neighbour is 11 instead.
    Voice2D& va = SlotList2D[a];
    const int32_t head = g_SoundSamples[va.m_iSample].m_iGroupHead;
    const SoundSample& h = g_SoundSamples[head];
    const int32_t size = h.m_iGroupSize > 0 ? h.m_iGroupSize : 1;
    const int32_t last = head + size - 1;
    const float scaled = pitch * float(size);
    const int32_t w = int32_t(std::floor(scaled));
    const float f = scaled - float(w);
    // Holds the wanted recording inside the group even if the scaled pitch reaches its size.
    const int32_t want = head + w > last ? last : head + w;
    const int32_t b = a + 1;
    // With voices on 10 and 11 and 12 wanted, the distances are 2 and 1, so the voice on 10 moves
    // and the one on 11 is already the right neighbour.
    if (SlotList2D[a].m_iSample != want && SlotList2D[b].m_iSample != want)
    {
        // The voice whose sample lies farther from the wanted one moves to it.
        const int32_t da = std::abs(SlotList2D[a].m_iSample - want), db = std::abs(SlotList2D[b].m_iSample - want);
        SwitchVariation(da >= db ? a : b, want);
    }
    // The roles are independent of slot order: either slot can hold the wanted recording, so a
    // rising pitch moves one voice at a time and leaves the other undisturbed.
    const int32_t p = SlotList2D[a].m_iSample == want ? a : b;
    const int32_t o = p == a ? b : a;
    Voice2D& vp = SlotList2D[p];
    Voice2D& vo = SlotList2D[o];
    const SoundSample& sv = g_SoundSamples[want];
    // Over one recording's share f runs from 0 to 1 and this factor from 0.2 to 0.7. As a
    // neighbour, the recording goes on above with f - 0.6 or f + 1.4, which cover 0 to 0.2 and 0.7
    // to 0.9, so its rate moves evenly as the roles change.
    vp.m_iRate = sv.m_iRateZeroPitch + int32_t((f + 0.4f) * 0.5f * float(sv.m_iRateRange));
    int32_t i = int32_t(std::floor(f * 100.0f));
    // Keeps the index within the 100 entries of the gain tables.
    i = i < 0 ? 0 : (i > 99 ? 99 : i);
    const float* A = g_SoundState.gainA;
    const float* B = g_SoundState.gainB;
    if (f > 0.6f && want < last)
    {
        SwitchVariation(o, want + 1);
        const SoundSample& n = g_SoundSamples[want + 1];
        vp.m_iTargetVolume = int32_t(float(int32_t(std::floor(float(sv.m_iVolumeRange) * A[i])) + sv.m_iVolumeBase) * effective);
        vo.m_iTargetVolume = int32_t(float(int32_t(std::floor(float(n.m_iVolumeRange) * B[i])) + n.m_iVolumeBase) * effective);
        vo.m_iRate = n.m_iRateZeroPitch + int32_t((f - 0.6f) * 0.5f * float(n.m_iRateRange));
    }
    else if (f < 0.4f && want > head)
    {
        SwitchVariation(o, want - 1);
        const SoundSample& n = g_SoundSamples[want - 1];
        vp.m_iTargetVolume = int32_t(float(int32_t(std::floor(float(sv.m_iVolumeRange) * A[i])) + sv.m_iVolumeBase) * effective);
        vo.m_iTargetVolume = int32_t(float(int32_t(std::floor(float(n.m_iVolumeRange) * B[i])) + n.m_iVolumeBase) * effective);
        vo.m_iRate = n.m_iRateZeroPitch + int32_t((f + 1.4f) * 0.5f * float(n.m_iRateRange));
    }
    else
    {
        // In the middle band the wanted recording plays at its top volume and the other at its
        // base. The other is already moved to the side the pitch leans to, so the right file is
        // loaded before it has to be heard.
        if (f >= 0.4f && f <= 0.6f)
        {
            if (f < 0.5f && want > head)
                SwitchVariation(o, want - 1);
            else if (f >= 0.5f && want < last)
                SwitchVariation(o, want + 1);
        }
        vp.m_iTargetVolume = int32_t(float(sv.m_iVolumeTop) * effective);
        vo.m_iTargetVolume = int32_t(float(g_SoundSamples[vo.m_iSample].m_iVolumeBase) * effective);
    }
}

int32_t Pitch2D(int32_t sample, float effective, uint32_t message, float pitch, int32_t handle)
{
    if (handle < 0)
        return -3;
    // The lowest slot with the id: for a pitch pair, the lower voice of the two.
    const int32_t a = FindById(SlotList2D, handle);
    (void)sample;
    if (a < 0)
        return -1;
    pitch = ClampPitch(pitch);
    // The neighbour counts as a partner only if it carries the same id; a pair may have started
    // with one voice, and the next slot may belong to another sound.
    const bool paired = (SlotList2D[a].m_uFlags & SOUNDFLAG_PITCH_PAIR) && a + 1 < SOUND_SLOTS &&
                        SlotList2D[a + 1].m_pData && SlotList2D[a + 1].m_iUniqueId == handle;
    const uint32_t add = VoiceFlagsOf(message, false);
    for (int32_t slot = a; slot <= (paired ? a + 1 : a); ++slot)
    {
        Voice2D& v = SlotList2D[slot];
        // Other states hold a start or switch not yet carried out, and overwriting them would lose
        // it. The new rate still gets through, since those states send m_iRate too.
        if (v.m_iState == VOICE_IDLE || v.m_iState == VOICE_PLAYING)
            v.m_iState = VOICE_CHANGED;
        v.m_uFlags |= add;
    }
    if (paired)
        BlendPair(a, pitch, effective);
    else
    {
        Voice2D& v = SlotList2D[a];
        const SoundSample& s = g_SoundSamples[v.m_iSample];
        v.m_iRate = s.m_iRateZeroPitch + int32_t(pitch * float(s.m_iRateRange));
        v.m_iTargetVolume = s.m_iVolumeBase + int32_t(float(s.m_iVolumeTop) * effective);
    }
    return handle;
}

int32_t Stop2D(uint32_t message, int32_t handle)
{
    if (handle < 0)
        return -3;
    if (FindById(SlotList2D, handle) < 0)
        return -1;
    // The answer turns to -1 when a slot is freed here, telling the caller that its handle names
    // nothing any more.
    int32_t answer = handle;
    // Both voices of a pitch pair carry the id.
    for (int32_t slot = 0; slot < SOUND_SLOTS; ++slot)
    {
        Voice2D& v = SlotList2D[slot];
        if (!v.m_pData || v.m_iUniqueId != handle)
            continue;
        v.m_uFlags |= VoiceFlagsOf(message, false);
        if (!v.m_hSample)
        {
            // Never processed: nothing reached the layer, so the slot is free at once. Any other
            // voice without a layer voice is of no use either.
            FreeSlot(v, slot);
            answer = -1;
        }
        else if ((message & SOUNDMSG_FADE_OUT) && !(v.m_uFlags & VOICEFLAG_MUTED))
        {
            // A muted voice takes no ramp, so its fade would never end: it stops at once instead.
            v.m_uFlags |= VOICEFLAG_FADE_OUT;
            v.m_iTargetVolume = 0;
            // The state drops any pending restart, which would otherwise bring the sound back
            // during its fade.
            v.m_iState = VOICE_PLAYING;
        }
        else
        {
            audio_EndSample(v.m_hSample);
            // The slot is not freed here; the next tick finds the layer voice ended, and EndVoice
            // records it, then idles or releases it.
            v.m_iState = VOICE_PLAYING;
        }
    }
    return answer;
}

void SetUp3D(int32_t slot, int32_t sample, float effective, int32_t rate, uint32_t flags, int32_t instance, int32_t id,
             const float position[3], const float velocity[3])
{
    const SoundSample& c = g_SoundSamples[sample];
    Voice3D& v = SlotList3D[slot];
    v.m_pData = c.m_pData;
    // 3D voices have no target volume and no ramp, so the volume is stored as the one to play.
    v.m_iVolume = int32_t(float(c.m_iVolumeRange) * effective);
    v.m_fMinDistance = c.m_fMinDistance;
    v.m_fMaxDistance = c.m_fMaxDistance;
    v.m_fMaxDistanceSq = c.m_fMaxDistanceSq;
    v.m_iRate = rate;
    v.m_iLoopStart = c.m_iLoopStart;
    v.m_iLoopEnd = c.m_iLoopEnd;
    v.m_iLoopCount = c.m_iLoopCount;
    v.m_iSample = sample;
    v.m_uFlags = flags;
    v.m_iInstance = instance;
    v.m_iUniqueId = id;
    v.m_iSpare = 0;
    for (int i = 0; i < 3; ++i)
    {
        v.m_Position[i] = position[i];
        v.m_Velocity[i] = velocity[i];
    }
    v.m_iState = VOICE_NEW;
    v.m_hSample = 0;
}

int32_t Play3D(int32_t sample, float effective, uint32_t message, const float position[3], const float velocity[3],
               float pitch, int32_t handle)
{
    const Instance in = FindInstance(SlotList3D, sample, handle);
    if (in.done)
        return in.code;
    const int32_t k = in.number;
    const SoundSample& c = g_SoundSamples[in.chosen];
    const uint32_t flags = SampleVoiceFlags(c) | VoiceFlagsOf(message, true);
    const float distSq = DistanceSq(position, g_SoundState.listenerPosition);
    const int32_t existing = c.m_Voices[k];
    if (existing < 0)
    {
        // Starting needs less than 95 percent of the squared reach, while Sound_Process3D ends a
        // voice only beyond the full reach. The gap keeps a sound near the edge from starting and
        // stopping over and over.
        if (distSq >= 0.95f * c.m_fMaxDistanceSq)
            return -1;
        for (int32_t n = 0; n < SOUND_SLOTS; ++n)
        {
            if (SlotList3D[n].m_pData)
                continue;
            const int32_t id = handle == -1 ? Sound_NewUniqueId() : handle;
            SetUp3D(n, in.chosen, effective, RateFor(c, pitch), flags, k, id, position, velocity);
            Enter(in.chosen, k, n, g_SoundSamples[sample].m_iGroupHead, in.variationDrawn);
            return id;
        }
        return -1;
    }
    Voice3D& v = SlotList3D[existing];
    for (int i = 0; i < 3; ++i)
    {
        v.m_Position[i] = position[i];
        v.m_Velocity[i] = velocity[i];
    }
    v.m_uFlags = flags;
    if (distSq >= v.m_fMaxDistanceSq)
    {
        // Out of reach, an existing voice is not restarted; in this state the tick finds its end
        // or ends it for distance. A new voice keeps its state, because it has no layer voice to
        // check yet.
        if (v.m_iState != VOICE_NEW)
            v.m_iState = VOICE_PLAYING;
        return v.m_iUniqueId;
    }
    // A play without a pitch leaves the rate set by an earlier pitch message alone.
    if (pitch > 0.0f)
        v.m_iRate = RateFor(c, pitch);
    if (v.m_iState == VOICE_PLAYING)
    {
        // The restart flags come first, since both restart states also send position and rate.
        // Otherwise the choice is the lightest update that covers what changed.
        if (flags & SOUNDFLAG_RESTART_WHEN_DONE)
        {
            v.m_iState = VOICE_RESTART_IF_DONE;
            v.m_iVolume = int32_t(float(c.m_iVolumeRange) * effective);
        }
        else if (flags & SOUNDFLAG_RESTART_AT_ONCE)
            v.m_iState = VOICE_START;
        else if (pitch > 0.0f)
            v.m_iState = VOICE_CHANGED;
        else
            v.m_iState = VOICE_MOVED;
    }
    else if (v.m_iState == VOICE_IDLE && v.m_hSample)
    {
        // The recording the voice holds: a pitch pair's voice may have moved off the one named.
        v.m_pData = g_SoundSamples[v.m_iSample].m_pData;
        SetVoiceFile(v.m_hSample, v.m_iSample, flags);
        v.m_iState = VOICE_START;
    }
    return v.m_iUniqueId;
}

int32_t Pitch3D(float effective, float pitch, const float position[3], int32_t handle)
{
    if (handle < 0)
        return -3;
    const int32_t slot = FindById(SlotList3D, handle);
    if (slot < 0)
        return -1;
    Voice3D& v = SlotList3D[slot];
    // A voice not yet run keeps the values of its play message; replacing its state here would
    // skip the allocation of its layer voice.
    if (v.m_iState == VOICE_NEW)
        return handle;
    pitch = ClampPitch(pitch);
    const SoundSample& s = g_SoundSamples[v.m_iSample];
    if (s.m_uFlags & SOUNDFLAG_PITCH_PAIR)
    {
        const int32_t head = s.m_iGroupHead;
        const int32_t size = g_SoundSamples[head].m_iGroupSize > 0 ? g_SoundSamples[head].m_iGroupSize : 1;
        const float scaled = pitch * float(size);
        const int32_t w = int32_t(std::floor(scaled));
        // A 3D pitch group uses one voice that moves between recordings, without a blend. With
        // head 20, three recordings and pitch 0.5 the scaled value is 1.5: recording 21 plays at
        // its zero-pitch rate plus half its range.
        const int32_t want = head + (w < size ? w : size - 1);
        if (want != v.m_iSample && ValidSample(want) && v.m_hSample)
        {
            const int32_t k = v.m_iInstance;
            SoundSample& old = g_SoundSamples[v.m_iSample];
            // The voice entry and the count move to the new recording under the same instance
            // number, as in SwitchVariation, so that freeing the slot later finds the right
            // sample.
            if (old.m_Voices[k] == slot)
                old.m_Voices[k] = -1;
            DecrementCount(v.m_iSample);
            g_SoundSamples[want].m_Voices[k] = slot;
            ++g_SoundSamples[want].m_iPlayingCount;
            v.m_iSample = want;
            v.m_pData = g_SoundSamples[want].m_pData;
            SetVoiceFile(v.m_hSample, want, v.m_uFlags);
        }
        const SoundSample& sv = g_SoundSamples[v.m_iSample];
        v.m_iRate = sv.m_iRateZeroPitch + int32_t((scaled - float(w)) * float(sv.m_iRateRange));
    }
    else
        v.m_iRate = s.m_iRateZeroPitch + int32_t(pitch * float(s.m_iRateRange));
    for (int i = 0; i < 3; ++i)
        v.m_Position[i] = position[i];
    v.m_iVolume = int32_t(float(g_SoundSamples[v.m_iSample].m_iVolumeRange) * effective);
    v.m_iState = VOICE_CHANGED;
    return handle;
}

int32_t Move3D(float effective, const float position[3], const float velocity[3], int32_t handle)
{
    if (handle < 0)
        return -3;
    const int32_t slot = FindById(SlotList3D, handle);
    if (slot < 0)
        return -1;
    Voice3D& v = SlotList3D[slot];
    if (v.m_iState == VOICE_NEW)
        return handle;
    for (int i = 0; i < 3; ++i)
    {
        v.m_Position[i] = position[i];
        v.m_Velocity[i] = velocity[i];
    }
    v.m_iVolume = int32_t(float(g_SoundSamples[v.m_iSample].m_iVolumeRange) * effective);
    v.m_iState = VOICE_MOVED;
    return handle;
}

int32_t Stop3D(int32_t handle)
{
    if (handle < 0)
        return -3;
    const int32_t slot = FindById(SlotList3D, handle);
    if (slot < 0)
        return -1;
    Voice3D& v = SlotList3D[slot];
    // No layer voice means nothing has been heard yet, so the slot is freed at once and -1 tells
    // the caller that the id is gone.
    if (!v.m_hSample)
    {
        FreeSlot(v, slot);
        return -1;
    }
    audio_EndSample(v.m_hSample);
    v.m_iState = VOICE_PLAYING;
    return handle;
}

void EndSlot3D(int32_t slot)
{
    // Callers pass voice entries straight from the sample record, where -1 means no voice.
    if (slot < 0 || slot >= SOUND_SLOTS)
        return;
    Voice3D& v = SlotList3D[slot];
    if (v.m_hSample)
        audio_EndSample(v.m_hSample);
    v.m_iState = VOICE_PLAYING;
}

// Ends all instances of the sample, including variations linked to it. The voice entries are taken
// as slots of SlotList3D, and the handle only comes back as the answer.
int32_t StopGroup3D(int32_t sample, int32_t handle)
{
    const SoundSample& s = g_SoundSamples[sample];
    for (int32_t k = 0; k < SOUND_INSTANCE_SLOTS; ++k)
    {
        EndSlot3D(s.m_Voices[k]);
        const int32_t var = s.m_Variations[k];
        if (var >= 0 && var < SOUND_MAX_SAMPLES)
            EndSlot3D(g_SoundSamples[var].m_Voices[k]);
    }
    return handle;
}

// An id without a slot is reported as idle, which is what the recorder gets for a sound that found
// no room.
int32_t StateOf2D(int32_t id)
{
    const int32_t slot = id >= 0 ? FindById(SlotList2D, id) : -1;
    return slot >= 0 ? SlotList2D[slot].m_iState : VOICE_IDLE;
}

int32_t StateOf3D(int32_t id)
{
    const int32_t slot = id >= 0 ? FindById(SlotList3D, id) : -1;
    return slot >= 0 ? SlotList3D[slot].m_iState : VOICE_IDLE;
}

// The sample a recorded play actually started: the variation when one plays the instance.
int32_t PlayedSample2D(int32_t sample, int32_t id)
{
    const int32_t slot = id >= 0 ? FindById(SlotList2D, id) : -1;
    return slot >= 0 ? SlotList2D[slot].m_iSample : sample;
}

int32_t PlayedSample3D(int32_t sample, int32_t id)
{
    const int32_t slot = id >= 0 ? FindById(SlotList3D, id) : -1;
    return slot >= 0 ? SlotList3D[slot].m_iSample : sample;
}

// ---- processing ----------------------------------------------------------------------------

void FinishDrain();

void Ramp(Voice2D& v, float dt)
{
    if (v.m_iVolume == v.m_iTargetVolume || (v.m_uFlags & VOICEFLAG_MUTED))
        return;
    // At a dt of 0.02 the step is 2 volume units, at 0.1 it is 7. The added 1 keeps a fade moving
    // on very short frames.
    const int32_t step = int32_t(std::floor(dt * 65.0f)) + 1;
    if (v.m_uFlags & VOICEFLAG_FADE_OUT)
    {
        v.m_iVolume -= step;
        if (v.m_iVolume < v.m_iTargetVolume + 1)
        {
            v.m_iVolume = v.m_iTargetVolume;
            v.m_uFlags &= ~VOICEFLAG_FADE_OUT;
            if (v.m_hSample)
                audio_EndSample(v.m_hSample);
            // The layer voice has been ended; this state lets the next tick see that and close the
            // slot in the usual way.
            v.m_iState = VOICE_PLAYING;
        }
    }
    else if (v.m_uFlags & VOICEFLAG_FADE_IN)
    {
        v.m_iVolume += step;
        if (v.m_iVolume > v.m_iTargetVolume - 1)
        {
            v.m_iVolume = v.m_iTargetVolume;
            v.m_uFlags &= ~VOICEFLAG_FADE_IN;
        }
    }
    else
        v.m_iVolume = (v.m_iVolume + v.m_iTargetVolume) / 2;
    if (v.m_hSample)
        audio_SetSampleVolume(v.m_hSample, float(v.m_iVolume) * g_SoundState.fader);
}

void ApplyLoop(AudioVoice h, int32_t start, int32_t end, int32_t count)
{
    audio_SetSampleLoopBlock(h, start, LoopEndFrame(start, end));
    audio_SetSampleLoopCount(h, count);
}

// Carries out the state a message left and puts the voice back to playing. States without a case
// here, idle and playing among them, need nothing from the layer.
void Run2D(int32_t slot)
{
    Voice2D& v = SlotList2D[slot];
    switch (v.m_iState)
    {
    case VOICE_NEW:
    {
        AudioVoice h = audio_AllocateSample(Sound_hDigitalDriver);
        if (!h && g_SoundState.drainingCount > 0)
        {
            // The voices of a stop-all still fading give way to a new sound.
            FinishDrain();
            h = audio_AllocateSample(Sound_hDigitalDriver);
        }
        if (!h)
        {
            // The pool is empty: the sound is dropped and the slot freed.
            FreeSlot(v, slot);
            return;
        }
        v.m_hSample = h;
        audio_InitSample(h);
        SetVoiceFile(h, v.m_iSample, v.m_uFlags);
        audio_SetSampleUserData(h, 1, 0);
        audio_SetSampleVolume(h, float(v.m_iVolume) * g_SoundState.fader);
        ApplyLoop(h, v.m_iLoopStart, v.m_iLoopEnd, v.m_iLoopCount);
        audio_SetSamplePlaybackRate(h, v.m_iRate);
        audio_StartSample(h);
        v.m_iState = VOICE_PLAYING;
        break;
    }
    case VOICE_CHANGED:
        audio_SetSamplePlaybackRate(v.m_hSample, v.m_iRate);
        v.m_iState = VOICE_PLAYING;
        break;
    case VOICE_START:
        audio_SetSamplePlaybackRate(v.m_hSample, v.m_iRate);
        audio_StartSample(v.m_hSample);
        v.m_iState = VOICE_PLAYING;
        break;
    case VOICE_RESTART_IF_DONE:
        audio_SetSamplePlaybackRate(v.m_hSample, v.m_iRate);
        // A finished sound starts again. One still running with a loop count gets one more pass
        // instead, so that repeated messages prolong it without a cut.
        if (audio_SampleStatus(v.m_hSample) == AUDIO_VOICE_DONE)
            audio_StartSample(v.m_hSample);
        else if (v.m_iLoopCount > 0)
            audio_SetSampleLoopCount(v.m_hSample, audio_SampleLoopCount(v.m_hSample) + 1);
        v.m_iState = VOICE_PLAYING;
        break;
    case VOICE_SWITCH:
    {
        const AudioVoice h = v.m_hSample;
        audio_SetSampleUserData(h, 0, slot);
        // The new recording starts at its target volume at once, because BlendPair has already
        // worked out the right level for it.
        v.m_iVolume = v.m_iTargetVolume;
        v.m_iState = VOICE_PLAYING;
        // The old file is stopped before the voice is given another one.
        audio_EndSample(h);
        SetVoiceFile(h, v.m_iSample, v.m_uFlags);
        audio_SetSamplePlaybackRate(h, v.m_iRate);
        audio_SetSampleVolume(h, float(v.m_iVolume) * g_SoundState.fader);
        ApplyLoop(h, v.m_iLoopStart, v.m_iLoopEnd, v.m_iLoopCount);
        audio_StartSample(h);
        audio_SetSampleUserData(h, 1, 0);
        break;
    }
    default:
        break;
    }
}

void DrainStep(float dt)
{
    TSoundState& st = g_SoundState;
    if (st.drainingCount == 0)
        return;
    // Time is collected, so one long frame takes several steps: 0.12 s gives two and leaves 0.02 s
    // for the next call.
    st.drainClock += dt;
    while (st.drainClock >= DRAIN_STEP_TIME && st.drainingCount > 0)
    {
        st.drainClock -= DRAIN_STEP_TIME;
        ++st.drainStep;
        // Worked out from the starting fader each time, so rounding does not add up over the
        // steps. The small margin below catches a remainder that should be zero after the last
        // one.
        const float fader = st.drainFader - DRAIN_STEP * float(st.drainStep);
        const bool done = fader <= 0.001f;
        for (int32_t i = 0; i < st.drainingCount; ++i)
        {
            const AudioVoice h = st.draining[i];
            if (done)
            {
                audio_EndSample(h);
                audio_ReleaseSample(h);
            }
            else
                audio_SetSampleVolume(h, st.drainingVolume[i] * fader);
        }
        if (done)
            st.drainingCount = 0;
    }
}

// Ends the fade of a stop-all at once (the pool is needed, or the sound shuts down).
void FinishDrain()
{
    for (int32_t i = 0; i < g_SoundState.drainingCount; ++i)
    {
        audio_EndSample(g_SoundState.draining[i]);
        audio_ReleaseSample(g_SoundState.draining[i]);
    }
    g_SoundState.drainingCount = 0;
}

// Removes itself on its first call, so it runs at most once for each time Run3D sets it.
void End3DCallback(AudioVoice voice, void*)
{
    audio_SetSampleEndCallback(voice, nullptr, nullptr);
    audio_SetSampleUserData(voice, 1, 0);
}

// Position and velocity are sent in either case. A move passes false and leaves the rate and
// volume on the layer untouched; a muted voice never gets a volume here, or it would become
// audible.
void Apply3D(Voice3D& v, bool withVolume)
{
    const AudioVoice h = v.m_hSample;
    audio_SetSamplePosition(h, v.m_Position[0], v.m_Position[1], v.m_Position[2]);
    audio_SetSampleVelocity(h, v.m_Velocity[0], v.m_Velocity[1], v.m_Velocity[2]);
    if (withVolume)
    {
        audio_SetSamplePlaybackRate(h, v.m_iRate);
        if (!(v.m_uFlags & VOICEFLAG_MUTED))
            audio_SetSampleVolume(h, float(v.m_iVolume) * g_SoundState.fader);
    }
}

void Run3D(int32_t slot)
{
    Voice3D& v = SlotList3D[slot];
    switch (v.m_iState)
    {
    case VOICE_NEW:
    {
        AudioVoice h = audio_Allocate3DSample(g_SoundState.provider);
        if (!h && g_SoundState.drainingCount > 0)
        {
            FinishDrain();
            // A second try after the fading voices of a stop-all have been given back. If that
            // fails too, the sound is dropped and its slot freed.
            h = audio_Allocate3DSample(g_SoundState.provider);
        }
        if (!h)
        {
            FreeSlot(v, slot);
            return;
        }
        v.m_hSample = h;
        audio_InitSample(h);
        SetVoiceFile(h, v.m_iSample, v.m_uFlags);
        audio_SetSampleVolume(h, float(v.m_iVolume) * g_SoundState.fader);
        ApplyLoop(h, v.m_iLoopStart, v.m_iLoopEnd, v.m_iLoopCount);
        audio_SetSamplePlaybackRate(h, v.m_iRate);
        audio_SetSamplePosition(h, v.m_Position[0], v.m_Position[1], v.m_Position[2]);
        audio_SetSampleDistances(h, v.m_fMinDistance, v.m_fMaxDistance);
        audio_SetSampleVelocity(h, v.m_Velocity[0], v.m_Velocity[1], v.m_Velocity[2]);
        // All three conditions are needed, and they are tested only when a voice first gets its
        // layer voice; switching the effects later does not change voices already running.
        const bool effects = g_SoundState.environmentEffects && g_SoundState.roomsSupported &&
                             (v.m_uFlags & SOUNDFLAG_EFFECTS);
        audio_SetSampleEffectsLevel(h, effects ? 0.3f : 0.0f);
        audio_SetSampleUserData(h, 0, slot);
        audio_SetSampleEndCallback(h, &End3DCallback, nullptr);
        audio_StartSample(h);
        v.m_iState = VOICE_PLAYING;
        break;
    }
    case VOICE_CHANGED:
        Apply3D(v, true);
        v.m_iState = VOICE_PLAYING;
        break;
    case VOICE_START:
        Apply3D(v, true);
        audio_StartSample(v.m_hSample);
        v.m_iState = VOICE_PLAYING;
        break;
    case VOICE_RESTART_IF_DONE:
        Apply3D(v, true);
        if (audio_SampleStatus(v.m_hSample) == AUDIO_VOICE_DONE)
            audio_StartSample(v.m_hSample);
        else if (v.m_iLoopCount > 0)
            audio_SetSampleLoopCount(v.m_hSample, audio_SampleLoopCount(v.m_hSample) + 1);
        v.m_iState = VOICE_PLAYING;
        break;
    case VOICE_MOVED:
        Apply3D(v, false);
        v.m_iState = VOICE_PLAYING;
        break;
    default:
        break;
    }
}
}  // namespace

// ---- entry points ----------------------------------------------------------------------------

bool sound_IsOff()
{
    return Sound_bDisabled || Sound_bNoSound;
}

// Volumes above 1 count as 1, and the rest is a plain product: master 0.8, group 0.5 and volume 1
// give 0.4, which on a sample range of 127 becomes a slot volume of 50.
float sound_EffectiveVolume(float volume, bool is3D)
{
    if (volume > 1.0f)
        volume = 1.0f;
    return g_SoundPrefs.master * (is3D ? g_SoundPrefs.volume3D : g_SoundPrefs.volume2D) * volume;
}

int32_t Sound_NewUniqueId()
{
    // Wraps through the negatives as a counter of its width does; the log line marks the wrap.
    const int32_t before = UniqueSampleID;
    // The counter rises before it is read, so the first id after a reset is 1. The unsigned sum
    // avoids signed overflow at the top of the range.
    UniqueSampleID = int32_t(uint32_t(UniqueSampleID) + 1u);
    if (before == -1)
        dbg_Printf("Sound has clocked the UniqueSampleID value!\n");
    return UniqueSampleID;
}

namespace
{
TSoundFront s_Front;
bool s_bFront = false;
}  // namespace

void Sound_SetFront(const TSoundFront* front)
{
    // The front is copied, so the caller's struct need not outlive this call. Null removes it and
    // leads the messages back to the voices.
    s_Front = front ? *front : TSoundFront{};
    s_bFront = front != nullptr;
}

const TSoundFront* Sound_GetFront()
{
    return s_bFront ? &s_Front : nullptr;
}

int32_t SendSoundMsg2D(int32_t sample, float volume, uint32_t message, float pitch, int32_t handle)
{
    // An installed front gets the message before any check on the off switch or the sample, so it
    // also sees those that would be refused below.
    if (s_bFront && s_Front.pfnMsg2D)
        return s_Front.pfnMsg2D(sample, volume, message, pitch, handle);
    if (sound_IsOff() || !ValidSample(sample))
        return -1;
    const float effective = sound_EffectiveVolume(volume, false);
    const uint32_t kind = message & SOUNDMSG_MASK;
    int32_t answer = handle;
    // With either preference at zero no slot is touched, and the caller gets its own handle back
    // unchanged.
    if (g_SoundPrefs.master == 0.0f || g_SoundPrefs.volume2D == 0.0f)
        answer = handle;
    else if (kind == SOUNDMSG_PLAY)
        answer = Play2D(sample, effective, message, pitch, handle);
    else if (kind == SOUNDMSG_PITCH)
        answer = Pitch2D(sample, effective, message, pitch, handle);
    else if (kind == SOUNDMSG_STOP)
        answer = Stop2D(message, handle);
    else if (kind == SOUNDMSG_RETRIGGER)
        g_SoundSamples[sample].m_iRetriggerMs = int32_t(pitch);
    else
        return -1;
    // Recorded only when the answer is a usable id. The variation that really plays is named
    // instead of the requested sample, so a replay does not depend on a new random draw.
    if ((message & SOUNDMSG_RECORD) && answer >= 0)
        sound_RecordEvent(false, handle < 0, PlayedSample2D(sample, answer), effective, StateOf2D(answer), pitch,
                          answer, nullptr, nullptr);
    return answer;
}

int32_t SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity,
                       float pitch, int32_t handle)
{
    if (s_bFront && s_Front.pfnMsg3D)
        return s_Front.pfnMsg3D(sample, volume, message, position, velocity, pitch, handle);
    if (sound_IsOff() || !ValidSample(sample) || (g_SoundSamples[sample].m_uFlags & SOUNDFLAG_STEREO))
        return -1;
    const float effective = sound_EffectiveVolume(volume, true);
    float where[3], speed[3] = {0, 0, 0};
    // Local copies let a null position stand for the listener's place and a null velocity for
    // rest. Velocity is scaled by a thousandth: 30 is stored as 0.03.
    for (int i = 0; i < 3; ++i)
    {
        where[i] = position ? position[i] : g_SoundState.listenerPosition[i];
        if (velocity)
            speed[i] = velocity[i] * 0.001f;
    }
    const uint32_t kind = message & SOUNDMSG_MASK;
    int32_t answer = handle;
    // Without an open 3D provider nothing could play the voice, so the message is answered like
    // one at zero volume.
    if (g_SoundPrefs.master == 0.0f || g_SoundPrefs.volume3D == 0.0f || !g_SoundState.provider)
        answer = handle;
    else if (kind == SOUNDMSG_PLAY)
        answer = Play3D(sample, effective, message, where, speed, pitch, handle);
    else if (kind == SOUNDMSG_PITCH)
        answer = Pitch3D(effective, pitch, where, handle);
    else if (kind == SOUNDMSG_MOVE)
        answer = Move3D(effective, where, speed, handle);
    else if (kind == SOUNDMSG_STOP)
        answer = Stop3D(handle);
    else if (kind == SOUNDMSG_STOP_GROUP)
        answer = StopGroup3D(sample, handle);
    else if (kind == SOUNDMSG_RETRIGGER)
        g_SoundSamples[sample].m_iRetriggerMs = int32_t(pitch);
    else
        return -3;
    if ((message & SOUNDMSG_RECORD) && answer >= 0)
        sound_RecordEvent(true, handle < 0, PlayedSample3D(sample, answer), effective, StateOf3D(answer), pitch,
                          answer, where, speed);
    return answer;
}

TSoundTickTimers& Sound_TickTimers()
{
    return g_SoundState.ticks;
}

void Sound_Process2D(float dt)
{
    TSoundState& st = g_SoundState;
    // Runs on every call, ahead of the timer and the off switch, so a stop-all fade keeps its own
    // pace.
    DrainStep(dt);
    st.ticks.timer2D -= dt;
    if (st.ticks.timer2D > 0.0f)
    {
        // Ramps run on the frames between ticks; a frame that reaches the tick goes on to the
        // slots instead.
        for (Voice2D& v : SlotList2D)
            if (v.m_pData)
                Ramp(v, dt);
        return;
    }
    // Set to a full tick without carrying over the rest, so a long frame causes one pass and not
    // several to catch up.
    st.ticks.timer2D = SOUND_TICK;
    if (sound_IsOff())
        return;
    // Ends and loops are seen here, once per tick, on this thread.
    audio_Poll();
    for (int32_t slot = 0; slot < SOUND_SLOTS; ++slot)
    {
        Voice2D& v = SlotList2D[slot];
        if (!v.m_pData)
            continue;
        // Only a new voice may lack a layer voice; any other slot without one has nothing left to
        // play and is given back.
        if (!v.m_hSample && v.m_iState != VOICE_NEW)
        {
            FreeSlot(v, slot);
            continue;
        }
        Run2D(slot);
    }
    // A second pass, after every pending start has reached the layer, so a voice started on this
    // tick is not mistaken for one that has ended.
    for (int32_t slot = 0; slot < SOUND_SLOTS; ++slot)
    {
        Voice2D& v = SlotList2D[slot];
        if (v.m_pData && v.m_iState == VOICE_PLAYING && audio_SampleStatus(v.m_hSample) != AUDIO_VOICE_PLAYING)
            EndVoice(v, slot, false);
    }
    if (g_SoundVoiceHooks.pfnTick2D)
        g_SoundVoiceHooks.pfnTick2D(dt);
}

void Sound_Process3D(float dt)
{
    TSoundState& st = g_SoundState;
    st.ticks.timer3D -= dt;
    if (st.ticks.timer3D > 0.0f)
        return;
    st.ticks.timer3D = SOUND_TICK;
    if (sound_IsOff() || !st.provider)
        return;
    for (int32_t slot = 0; slot < SOUND_SLOTS; ++slot)
    {
        Voice3D& v = SlotList3D[slot];
        if (!v.m_pData)
            continue;
        // Stereo samples cannot play in 3D, so such a slot is released along with those that have
        // lost their layer voice.
        if ((!v.m_hSample && v.m_iState != VOICE_NEW) || (v.m_uFlags & SOUNDFLAG_STEREO))
        {
            ReleaseSlot(v, slot);
            continue;
        }
        // The position is refreshed before Run3D, so a voice starting on this tick starts at the
        // listener's present place.
        if (v.m_uFlags & VOICEFLAG_FOLLOW_LISTENER)
            for (int i = 0; i < 3; ++i)
                v.m_Position[i] = st.listenerPosition[i];
        Run3D(slot);
    }
    for (int32_t slot = 0; slot < SOUND_SLOTS; ++slot)
    {
        Voice3D& v = SlotList3D[slot];
        if (!v.m_pData || v.m_iState != VOICE_PLAYING)
            continue;
        // A voice beyond its reach is only ended here. It stays in the playing state, and a later
        // tick finds it stopped and closes it through EndVoice.
        if (audio_SampleStatus(v.m_hSample) != AUDIO_VOICE_PLAYING)
            EndVoice(v, slot, true);
        else if (DistanceSq(v.m_Position, st.listenerPosition) > v.m_fMaxDistanceSq)
            audio_EndSample(v.m_hSample);
    }
}

void Sound_SetMasterVolume(float volume)
{
    const float v = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    // Stored before the off check, so the value is in place for Sound_GetMasterVolume and for
    // voices started later.
    g_SoundState.fader = v;
    if (sound_IsOff())
        return;
    for (const Voice2D& s : SlotList2D)
        if (s.m_hSample && !(s.m_uFlags & VOICEFLAG_MUTED))
            audio_SetSampleVolume(s.m_hSample, float(s.m_iVolume) * v);
    if (g_SoundState.provider)
        for (const Voice3D& s : SlotList3D)
            if (s.m_hSample && !(s.m_uFlags & VOICEFLAG_MUTED))
                audio_SetSampleVolume(s.m_hSample, float(s.m_iVolume) * v);
}

float Sound_GetMasterVolume()
{
    return g_SoundState.fader;
}

void Sound_MuteAll()
{
    if (sound_IsOff())
        return;
    for (Voice2D& v : SlotList2D)
    {
        if (!v.m_hSample)
            continue;
        audio_SetSampleVolume(v.m_hSample, 0.0f);
        // Ramp skips muted voices, so the volume jumps to its target now and unmuting brings back
        // the level the ramp was heading for. A voice in any other state loses its pending work
        // and goes idle.
        if (v.m_iState == VOICE_PLAYING)
            v.m_iVolume = v.m_iTargetVolume;
        else
            v.m_iState = VOICE_IDLE;
        v.m_uFlags |= VOICEFLAG_MUTED;
    }
    for (Voice3D& v : SlotList3D)
    {
        if (!v.m_hSample)
            continue;
        audio_SetSampleVolume(v.m_hSample, 0.0f);
        if (v.m_iState != VOICE_PLAYING)
            v.m_iState = VOICE_IDLE;
        v.m_uFlags |= VOICEFLAG_MUTED;
    }
}

void Sound_UnmuteAll()
{
    for (Voice2D& v : SlotList2D)
    {
        // Restores the slot's own volume times the present fader, so a fader change made while
        // muted takes effect now.
        if (v.m_hSample)
            audio_SetSampleVolume(v.m_hSample, float(v.m_iVolume) * g_SoundState.fader);
        v.m_uFlags &= ~VOICEFLAG_MUTED;
    }
    for (Voice3D& v : SlotList3D)
    {
        if (v.m_hSample)
            audio_SetSampleVolume(v.m_hSample, float(v.m_iVolume) * g_SoundState.fader);
        v.m_uFlags &= ~VOICEFLAG_MUTED;
    }
}

// Only the bookkeeping is reset and no layer voice is ended. Callers must end or take over the
// layer voices first, since their handles are wiped here.
void sound_ResetVoices()
{
    for (Voice2D& v : SlotList2D)
        ClearSlot(v);
    for (Voice3D& v : SlotList3D)
        ClearSlot(v);
    for (SoundSample& s : g_SoundSamples)
    {
        s.m_iPlayingCount = 0;
        for (int32_t k = 0; k < SOUND_INSTANCE_SLOTS; ++k)
        {
            s.m_Voices[k] = -1;
            s.m_Variations[k] = -1;
            // Zero stands for never started, so the retrigger limit cannot hold back the first
            // sound afterwards.
            s.m_LastStart[k] = 0;
        }
    }
}

void Sound_StopAllSamples()
{
    if (sound_IsOff())
        return;
    // The layer voices leave the slots now and fade on the 2D ticks from the fader down, a tenth
    // every 50 ms; the slots and the samples are reset at once.
    TSoundState& st = g_SoundState;
    // A fade still running from an earlier stop-all is ended first, so the draining list starts
    // empty and holds voices with one common starting fader.
    FinishDrain();
    auto take = [&](AudioVoice h, int32_t volume) {
        if (!h)
            return;
        // Only a voice that can be heard is worth fading; a finished one, one at fader zero or one
        // beyond the list's size is ended and released at once.
        if (audio_SampleStatus(h) == AUDIO_VOICE_PLAYING && st.fader > 0.0f && st.drainingCount < AUDIO_VOICE_COUNT)
        {
            st.drainingVolume[st.drainingCount] = float(volume);
            st.draining[st.drainingCount++] = h;
        }
        else
        {
            audio_EndSample(h);
            audio_ReleaseSample(h);
        }
    };
    // A muted voice enters the fade with volume 0, or the first step would make it audible again.
    for (Voice2D& v : SlotList2D)
        take(v.m_hSample, (v.m_uFlags & VOICEFLAG_MUTED) ? 0 : v.m_iVolume);
    for (Voice3D& v : SlotList3D)
        take(v.m_hSample, (v.m_uFlags & VOICEFLAG_MUTED) ? 0 : v.m_iVolume);
    // The fade works from this copy, so a fader change during it does not make the dying voices
    // louder.
    st.drainFader = st.fader;
    st.drainClock = 0.0f;
    st.drainStep = 0;
    // Comes last, after the layer voices have left the slots for the draining list or been
    // released.
    sound_ResetVoices();
}

// Ends everything without a fade and without asking whether sound is off, so no layer voice is
// left in a slot or in the draining list.
void sound_ReleaseAllVoicesNow()
{
    FinishDrain();
    for (int32_t slot = 0; slot < SOUND_SLOTS; ++slot)
    {
        if (SlotList2D[slot].m_hSample)
        {
            audio_EndSample(SlotList2D[slot].m_hSample);
            audio_ReleaseSample(SlotList2D[slot].m_hSample);
        }
        if (SlotList3D[slot].m_hSample)
        {
            audio_EndSample(SlotList3D[slot].m_hSample);
            audio_ReleaseSample(SlotList3D[slot].m_hSample);
        }
    }
    sound_ResetVoices();
}

// Fills the weights BlendPair reads by the hundredths of f: gainA for the wanted recording, gainB
// for its neighbour. At 0 both are about 0.71, from 40 to 60 they are 1 and 0, and at 80 about
// 0.92 and 0.38. The squares of a pair add up to 1, which keeps the combined power level through a
// crossing.
void sound_BuildGainTables()
{
    const double p = 3.14159265358979323846 / 4.0;
    for (int i = 0; i < 100; ++i)
    {
        double a, b;
        if (i < 40)
        {
            a = std::sin(p + i * p * 0.025);
            b = std::cos(p + i * p * 0.025);
        }
        else if (i <= 60)
        {
            a = 1.0;
            b = 0.0;
        }
        else
        {
            a = std::cos((i - 60) * p * 0.025);
            b = std::sin((i - 60) * p * 0.025);
        }
        g_SoundState.gainA[i] = float(a);
        g_SoundState.gainB[i] = float(b);
    }
}

// Gives the sample loader its way back into the voices, so that it can reset them without calling
// this code directly. The environment's hooks are installed in the same step.
void sound_InstallSampleHooks()
{
    g_SoundSampleHooks.pfnResetVoices = &sound_ResetVoices;
    g_SoundSampleHooks.pfnResetUniqueId = [] { UniqueSampleID = 0; };
    g_SoundSampleHooks.pfnBuildGainTables = &sound_BuildGainTables;
    g_SoundSampleHooks.pfnSoundIsOff = &sound_IsOff;
    Sound_InstallEnvironmentHooks();
}

void Sound_DebugDrawVoices()
{
    if (!g_pSoundDebugText)
        return;
    for (const Voice3D& v : SlotList3D)
    {
        // Free slots are skipped; their sample of -1 would index before the table.
        if (!v.m_pData || v.m_iSample < 0)
            continue;
        const char* name = g_SoundSamples[v.m_iSample].m_Name;
        uint32_t colour = 0xFFFFFFFFu;
        if (std::strcmp(name, "SPORTSCAR1") == 0 || std::strcmp(name, "DTRAIN") == 0)
            colour = 0x10202020u;
        else if (v.m_uFlags & SOUNDFLAG_RESTART_WHEN_DONE)
            colour = 0xFF2020FFu;
        else if (v.m_uFlags & SOUNDFLAG_RESTART_AT_ONCE)
            colour = 0xFFFF2020u;
        // The mark is drawn 2 units above the sound's position on the second axis, and its colour
        // shows which restart flag the voice has.
        const float at[3] = {v.m_Position[0], v.m_Position[1] + 2.0f, v.m_Position[2]};
        g_pSoundDebugText->Text3D(at, 0.3f, colour, "*");
    }
}
