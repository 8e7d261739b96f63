// The music tracks over the output's stream voice.
#include "library/sound/CDAudio.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundEnvInternal.h"
#include "platform/audio/Audio.h"

// Holds the state that callers have asked for, while s_Out holds what is sounding. The two differ
// while a fade runs.
TCDAudioState g_CDAudio;

namespace
{
constexpr int32_t FULL_GAIN = 127;
// The gain moves by 1 per step, so fading from 127 to silence takes 12.7 seconds when switching
// tracks.
constexpr uint32_t SWITCH_STEP_MS = 100;
// At this rate the full range takes 2.54 seconds.
constexpr uint32_t VOLUME_STEP_MS = 20;

enum class Job : uint8_t
{
    None,
    Ramp,    // move the gain to the target and leave it there
    Switch,  // fade to 0, then start the pending play
    Stop,    // fade to 0, then stop and close
};

// What is heard: the stream, the track in it, where the play ends, and a fade in progress.
struct TMusicOutput
{
    // 0 means that no stream is open.
    AudioStream stream = 0;
    int32_t track = 0;
    // The last track of the play, inclusive; equal to track when a single one is played.
    int32_t rangeEnd = 0;
    bool error = false;
    int32_t gain = FULL_GAIN;
    Job job = Job::None;
    int32_t fadeTarget = 0;
    uint32_t stepMs = 0;
    uint32_t lastStep = 0;
    // Used by Job::Switch alone: the play to start once the old track is silent.
    int32_t nextFirst = 0, nextEnd = 0, nextGain = 0;
};
TMusicOutput s_Out;

int32_t ToGain(float volume)
{
    // Rounds down, so a volume of 0.5 gives 63.5 and then 63. Results outside 0..127 are clamped.
    const float g = std::floor(volume * float(FULL_GAIN));
    return g < 0.0f ? 0 : g > float(FULL_GAIN) ? FULL_GAIN : int32_t(g);
}

void SetGain(int32_t gain)
{
    // Remembered here because the fades step on from this value.
    s_Out.gain = gain;
    audio_SetStreamVolume(s_Out.stream, float(gain));
}

void CloseStream()
{
    audio_CloseStream(s_Out.stream);
    s_Out.stream = 0;
    s_Out.track = 0;
    s_Out.rangeEnd = 0;
    // A track that could not be opened is the closed drive's error, not the next one's.
    s_Out.error = false;
}

std::string TrackFile(int32_t track)
{
    char name[32];
    // Audio track 1 is disc track 2, hence "track02.ogg".
    std::snprintf(name, sizeof name, "track%02d.ogg", int(track + 1));
    return name;
}

// Starts audio track t in a new stream at the gain; the play goes on to track rangeEnd.
void StartTrack(int32_t track, int32_t rangeEnd, int32_t gain)
{
    // Must come before the fields are set, as closing clears the track, the range end and the
    // error.
    CloseStream();
    s_Out.job = Job::None;
    s_Out.error = false;
    s_Out.gain = gain;
    s_Out.track = track;
    s_Out.rangeEnd = rangeEnd;
    TBuffer bytes;
    const std::string name = TrackFile(track);
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(name.c_str(), bytes))
    {
        dbg_Printf("Music %s not found\n", name.c_str());
        // The track fields stay set, and CDAudio_Status reports an error until the stream is
        // closed or another track starts.
        s_Out.error = true;
        return;
    }
    const uint8_t* p = bytes.GetData();
    s_Out.stream = audio_OpenStream(sndenv_Driver(), p ? std::vector<uint8_t>(p, p + bytes.Size()) : std::vector<uint8_t>());
    if (!s_Out.stream)
    {
        s_Out.error = true;
        return;
    }
    // Set before the start so that the track is not heard at another gain first.
    SetGain(gain);
    audio_StartStream(s_Out.stream);
}

void BeginFade(Job job, int32_t target, uint32_t stepMs)
{
    // A running fade with the same step keeps its clock. If each call restarted it, volume changes
    // arriving every 16 ms would keep a 20 ms step from ever coming due.
    if (s_Out.job == Job::None || s_Out.stepMs != stepMs)
        s_Out.lastStep = audio_Milliseconds();
    s_Out.job = job;
    s_Out.fadeTarget = target;
    s_Out.stepMs = stepMs;
}

void FinishFade()
{
    const Job job = s_Out.job;
    // Cleared first, so the work below runs with no fade pending. A finished ramp needs nothing
    // more, as its gain is already at the target.
    s_Out.job = Job::None;
    if (job == Job::Switch)
        StartTrack(s_Out.nextFirst, s_Out.nextEnd, s_Out.nextGain);
    else if (job == Job::Stop)
    {
        audio_StopStream(s_Out.stream);
        // Puts back the gain noted when the drive was opened, while the stream still exists.
        SetGain(g_CDAudio.startVolume);
        CloseStream();
    }
}

void StepFade()
{
    if (s_Out.job == Job::None)
        return;
    const uint32_t now = audio_Milliseconds();
    // Counts whole steps, and the remainder carries over: 50 ms at 20 ms a step gives 2 steps and
    // leaves 10 ms for the next tick. The unsigned difference also holds when the clock wraps
    // round.
    const uint32_t steps = (now - s_Out.lastStep) / s_Out.stepMs;
    s_Out.lastStep += steps * s_Out.stepMs;
    int32_t gain = s_Out.gain;
    for (uint32_t i = 0; i < steps && gain != s_Out.fadeTarget; ++i)
        gain += gain < s_Out.fadeTarget ? 1 : -1;
    if (gain != s_Out.gain)
        SetGain(gain);
    // A fade that begins at its target ends on the first tick, even with no step due.
    if (gain == s_Out.fadeTarget)
        FinishFade();
}

// A play through several tracks moves on to the next file when one ends.
void AdvanceTrack()
{
    // During a fade the next file is not started; a switch or stop decides what follows.
    if (s_Out.job != Job::None || !s_Out.stream || s_Out.track >= s_Out.rangeEnd)
        return;
    if (audio_StreamStatus(s_Out.stream) == AUDIO_STREAM_STOPPED)
        StartTrack(s_Out.track + 1, s_Out.rangeEnd, s_Out.gain);
}

bool Open()
{
    TCDAudioState& cd = g_CDAudio;
    if (cd.open)
        return true;
    // No track counts as current on a newly opened drive, so CDAudio_Play starts the requested one
    // instead of just changing its volume.
    cd.currentTrack = 0;
    if (!sndenv_Driver() || !g_pAssetMgr)
        return false;
    int32_t count = 0;
    // Counting stops at the first gap: with files 02, 03 and 05 present the count is 2.
    while (count < CDAUDIO_MAX_TRACKS && g_pAssetMgr->Exists(TrackFile(count + 1).c_str()))
        ++count;
    // A disc of its data track alone has nothing to play.
    if (count == 0)
        return false;
    // A stream can still be open here when an earlier stop is fading out.
    cd.startVolume = s_Out.stream ? s_Out.gain : FULL_GAIN;
    cd.trackCount = count;
    // Set before the status is asked for, since a closed drive reads as stopped.
    cd.open = true;
    if (CDAudio_Status() == CDSTATUS_ERROR)
        cd.flags &= ~CDFLAG_READY;
    else
        cd.flags |= CDFLAG_READY;
    return true;
}

int32_t PlayEnd(int32_t track)
{
    return (g_CDAudio.flags & CDFLAG_PLAY_TO_END) ? g_CDAudio.trackCount : track;
}
}  // namespace

void CDAudio_Init(char driveLetter)
{
    g_CDAudio.driveLetter = driveLetter;
}

int32_t CDAudio_Status()
{
    // A stop that is still fading has closed the drive already.
    if (s_Out.job == Job::Stop || !g_CDAudio.open)
        return CDSTATUS_STOPPED;
    // The track waiting to start counts as playing.
    if (s_Out.job == Job::Switch)
        return CDSTATUS_PLAYING;
    if (s_Out.error || audio_StreamStatus(s_Out.stream) == AUDIO_STREAM_ERROR)
        return CDSTATUS_ERROR;
    // Between two files of one play the stream has stopped but tracks remain; this still counts as
    // playing, so the watchdog does not restart the play.
    if (audio_StreamStatus(s_Out.stream) == AUDIO_STREAM_PLAYING || (s_Out.stream && s_Out.track < s_Out.rangeEnd))
        return CDSTATUS_PLAYING;
    return CDSTATUS_STOPPED;
}

void CDAudio_Play(int32_t track, float volume, uint32_t flags)
{
    if (sndenv_SoundIsOff() || sndenv_MusicVolume() <= 0.0f)
        return;
    TCDAudioState& cd = g_CDAudio;
    const float v = sndenv_MusicVolume() * volume;
    // Stored without the music volume, so that next and previous can pass it back in without
    // applying that factor twice.
    cd.volume = volume;
    cd.flags = flags;
    if (!Open())
        return;
    const int32_t status = CDAudio_Status();
    if (status == CDSTATUS_ERROR)
    {
        cd.flags &= ~CDFLAG_READY;
        return;
    }
    if (cd.flags & CDFLAG_RANDOM)
    {
        // With 10 tracks, a random value of 16384 gives 0.5 * 10 = 5, and so track 6.
        track = int32_t(std::floor(float(rnd_Rand()) / 32768.0f * float(cd.trackCount))) + 1;
        // Removed so that next and previous, which pass these flags on, step to a neighbouring
        // track.
        cd.flags &= ~CDFLAG_RANDOM;
    }
    if (track < 1 || track > cd.trackCount)
    {
        dbg_Printf("Music track %d of %d cannot be played\n", int(track), int(cd.trackCount));
        return;
    }
    const int32_t gain = ToGain(v);
    // A stop still fading reads as stopped, so a new play then cuts it off and starts at once.
    if (track != cd.currentTrack || status == CDSTATUS_STOPPED)
    {
        if ((cd.flags & CDFLAG_FADE) && status == CDSTATUS_PLAYING)
        {
            // The old track fades out on the ticks; the new one starts when it is silent.
            BeginFade(Job::Switch, 0, SWITCH_STEP_MS);
            // A further play during the fade replaces these values, and the track that was waiting
            // is not started.
            s_Out.nextFirst = track;
            s_Out.nextEnd = PlayEnd(track);
            s_Out.nextGain = gain;
        }
        else
            StartTrack(track, PlayEnd(track), gain);
        cd.currentTrack = track;
        cd.lastTrack = track;
    }
    else if (s_Out.job == Job::Switch)
        s_Out.nextGain = gain;
    else
    {
        // Ends a volume ramp, which would otherwise pull the gain away from the new value.
        s_Out.job = Job::None;
        SetGain(gain);
    }
    cd.currentVolume = cd.targetVolume = gain;
    cd.flags = (cd.flags & ~CDFLAG_FADE) | CDFLAG_READY;
}

void CDAudio_SetVolume(float volume, uint32_t flags)
{
    if (sndenv_SoundIsOff())
        return;
    TCDAudioState& cd = g_CDAudio;
    // Recorded even when the drive is closed, for a later next or previous.
    cd.volume = volume;
    cd.targetVolume = ToGain(sndenv_MusicVolume() * volume);
    cd.currentVolume = cd.targetVolume;
    if (!cd.open || s_Out.job == Job::Stop)
        return;
    if (s_Out.job == Job::Switch)
        s_Out.nextGain = cd.targetVolume;
    else if (flags & CDFLAG_FADE)
        BeginFade(Job::Ramp, cd.targetVolume, VOLUME_STEP_MS);
    else
    {
        s_Out.job = Job::None;
        SetGain(cd.targetVolume);
    }
}

void CDAudio_Stop(uint32_t flags)
{
    if (sndenv_SoundIsOff())
        return;
    TCDAudioState& cd = g_CDAudio;
    if (cd.open)
    {
        if ((flags & CDFLAG_FADE) && CDAudio_Status() == CDSTATUS_PLAYING)
        {
            // A pending switch never starts: what is heard now fades and stops.
            BeginFade(Job::Stop, 0, VOLUME_STEP_MS);
        }
        else
        {
            // Runs the end of a stop fade directly, so both ways of stopping share one cleanup.
            s_Out.job = Job::Stop;
            FinishFade();
        }
    }
    // Closed after the branches above, because CDAudio_Status reads this flag. A second stop finds
    // the drive closed and leaves a running fade alone.
    cd.open = false;
    cd.flags = 0;
    cd.currentTrack = 0;
    cd.trackCount = 0;
}

void CDAudio_Next()
{
    if (sndenv_SoundIsOff() || sndenv_MusicVolume() <= 0.0f)
        return;
    const TCDAudioState& cd = g_CDAudio;
    // On a closed drive both numbers are 0, so the other branch plays track 1.
    if (cd.currentTrack < cd.trackCount)
        CDAudio_Play(cd.currentTrack + 1, cd.volume, cd.flags);
    else
        CDAudio_Play(1, cd.volume, cd.flags | CDFLAG_PLAY_TO_END | CDFLAG_KEEP_GOING);
}

void CDAudio_Previous()
{
    if (sndenv_SoundIsOff() || sndenv_MusicVolume() <= 0.0f)
        return;
    const TCDAudioState& cd = g_CDAudio;
    if (cd.currentTrack > 1)
        CDAudio_Play(cd.currentTrack - 1, cd.volume, cd.flags);
}

void CDAudio_Watchdog(float dt)
{
    // Fades go first: a switch that completes here clears its job before the next file is
    // considered.
    StepFade();
    AdvanceTrack();
    TCDAudioState& cd = g_CDAudio;
    if (cd.watchdog < 0.0f)
    {
        if (!sndenv_SoundIsOff() && (cd.flags & CDFLAG_KEEP_GOING) && (cd.flags & CDFLAG_READY))
        {
            // An error closes the drive and clears the flags, which ends further retries. A
            // restart begins at the track last asked for: a play from 3 through to 12 starts again
            // at 3.
            const int32_t status = CDAudio_Status();
            if (status == CDSTATUS_ERROR)
                CDAudio_Stop(0);
            else if (status == CDSTATUS_STOPPED && cd.currentTrack >= 1)
                StartTrack(cd.currentTrack, PlayEnd(cd.currentTrack), cd.currentVolume);
        }
        cd.watchdog = CDAUDIO_WATCHDOG_PERIOD;
    }
    else if (cd.flags & CDFLAG_READY)
        cd.watchdog -= dt;
}

int32_t CDAudio_OutputVolume()
{
    return s_Out.gain;
}

void CDAudio_Reset()
{
    // Closed before the state is overwritten, which would lose the stream's handle.
    CloseStream();
    s_Out = TMusicOutput();
    const char letter = g_CDAudio.driveLetter;
    g_CDAudio = TCDAudioState();
    g_CDAudio.driveLetter = letter;
}
