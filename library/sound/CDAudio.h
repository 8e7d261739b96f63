#pragma once
// The music, played as the tracks of a disc: disc track NN is the asset "trackNN.ogg" of the
// "music" folder (track 1 is the disc's data track and has no file; audio tracks are numbered from
// 1 = disc track 2, up to 29 = disc track 30), streamed through the output's music stream voice.
// The drive volume is the stream's gain.
//
// Fades are stepped on the sound tick (CDAudio_Watchdog) at one step per 100 ms (switching tracks)
// or 20 ms (volume changes and stopping) of the output's clock, so the main thread never waits.
// Every call leaves at once the state its fade ends in: after CDAudio_Play the current and
// last-played track are the new one and the volumes are the new volume, while the old track is
// still fading out; after CDAudio_Stop the drive reads as closed while the music fades.
//
// Everything does nothing while sound is off; play, next and previous also while the music volume
// is 0. A drive with no audio tracks leaves the music silent without errors.
#include <cstdint>

enum : uint32_t
{
    CDFLAG_FADE = 0x1,         // fade the old track out first (and fade stops and volume changes)
    CDFLAG_KEEP_GOING = 0x2,   // the watchdog restarts a track that has ended
    CDFLAG_READY = 0x4,        // set by a play
    CDFLAG_PLAY_TO_END = 0x10, // play through to the last track
    CDFLAG_RANDOM = 0x20,      // choose a random track
};

enum : int32_t
{
    CDSTATUS_STOPPED = 0,
    CDSTATUS_PLAYING = 1,
    CDSTATUS_ERROR = 2,
};

// Disc tracks 2 ... 30 can carry music.
constexpr int32_t CDAUDIO_MAX_TRACKS = 29;
constexpr float CDAUDIO_WATCHDOG_PERIOD = 10.0f;

struct TCDAudioState
{
    char driveLetter = 0;      // from start-up; any letter reaches the same tracks
    bool open = false;
    int32_t startVolume = 0;   // the stream's gain when the drive was opened, 0 ... 127
    int32_t currentVolume = 0; // 0 ... 127
    int32_t targetVolume = 0;
    float volume = 1.0f;       // the caller's last volume (0 ... 1), kept by next and previous
    int32_t currentTrack = 0;  // 1 = the first audio track
    int32_t lastTrack = 0;     // the last track played, read by the front end
    int32_t trackCount = 0;    // audio tracks
    uint32_t flags = 0;
    float watchdog = CDAUDIO_WATCHDOG_PERIOD;
};
extern TCDAudioState g_CDAudio;

// Start-up: remembers the drive letter.
void CDAudio_Init(char driveLetter);
// Plays track (1 ... track count) at volume (0 ... 1, times the music volume) with the CD flags.
void CDAudio_Play(int32_t track, float volume, uint32_t flags);
void CDAudio_SetVolume(float volume, uint32_t flags);
void CDAudio_Stop(uint32_t flags);
// The next track, or track 1 after the last one, from then on played through to the end and kept
// going; the volume stays.
void CDAudio_Next();
// The previous track when there is one; the volume stays.
void CDAudio_Previous();
// The drive's status as the watchdog sees it.
int32_t CDAudio_Status();
// Inside each 2D processing tick with that frame's dt: steps the fades, moves on to the next file of
// a play through several tracks, and every 10 s of ticks restarts an ended track while the flags ask
// for it.
void CDAudio_Watchdog(float dt);
// The stream's present gain, 0 ... 127 (what is heard while a fade runs).
int32_t CDAudio_OutputVolume();
// Closes the stream at once and forgets everything but the drive letter (shutdown and tests).
void CDAudio_Reset();
