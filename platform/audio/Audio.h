#pragma once
// The sound layer: one digital output, 3D providers with a listener and room types, a pool of 32
// sample voices shared by 2D and 3D sounds, and a music stream voice. Handles are small integers,
// 0 meaning none; every call takes a stale or zero handle quietly (it does nothing, a query answers
// the neutral value), so the sound code above never has to guard a call.
//
// Calls go to the installed back end (AudioBackend.h): OpenAL Soft by default, the scripted fake
// (AudioFake.h) in tests, or OpenAL Soft on its loopback device for tests that measure the mix.
// Everything runs on the main thread: the end of a voice and its end callback are seen at
// audio_Poll, never on a thread of the library.
//
// Coordinates are the game's own (those of the renderer and the cameras); the OpenAL back end
// converts their handedness, so a source on the listener's right plays in the right channel.
#include <cstddef>
#include <cstdint>
#include <vector>

struct WndWindow;

using AudioDriver = int32_t;   // the open output (1 while open)
using AudioProvider = int32_t; // a 3D provider: AUDIO_PROVIDER_SOFTWARE or AUDIO_PROVIDER_ROOMS
using AudioListener = int32_t; // the listener of an open provider
using AudioVoice = int32_t;    // a sample voice, 1 ... AUDIO_VOICE_COUNT
using AudioStream = int32_t;   // a music stream voice

constexpr int AUDIO_VOICE_COUNT = 32;
constexpr int AUDIO_PROVIDER_MAX = 30;
constexpr int AUDIO_NAME_MAX = 256;

// Providers keep these handles from run to run, so a handle saved in the preferences means the same
// provider next time. The rooms provider is offered only when the device has reverb effects.
constexpr AudioProvider AUDIO_PROVIDER_SOFTWARE = 1;
constexpr AudioProvider AUDIO_PROVIDER_ROOMS = 2;
extern const char* const AUDIO_PROVIDER_SOFTWARE_NAME; // "DirectSound3D Software Emulation (OpenAL Soft)"
extern const char* const AUDIO_PROVIDER_ROOMS_NAME;    // "Creative Labs EAX (TM) (OpenAL Soft EFX)"

// Room types: the 26 reverb presets by number, 0 GENERIC ... 19 PLAIN ... 22 UNDERWATER ... 25.
constexpr int32_t AUDIO_ROOM_COUNT = 26;

struct AudioProviderInfo
{
    AudioProvider handle = 0;
    char name[AUDIO_NAME_MAX] = {};
};

enum AudioVoiceStatus : int32_t
{
    AUDIO_VOICE_NONE = 0,    // not an allocated voice
    AUDIO_VOICE_DONE = 1,    // allocated, never started, ended, or played to its end
    AUDIO_VOICE_PLAYING = 2, // started and not yet at its end (counted loops still to go)
};

enum AudioStreamStatus : int32_t
{
    AUDIO_STREAM_NONE = 0,    // not an open stream
    AUDIO_STREAM_STOPPED = 1, // opened and not started, stopped, or played to its end
    AUDIO_STREAM_PLAYING = 2,
    AUDIO_STREAM_ERROR = 3,   // the data could not be decoded
};

// Called at audio_Poll once for each end of a voice that has a callback: when the voice has played
// its last frame, never for audio_EndSample.
using AudioEndCallback = void (*)(AudioVoice voice, void* context);

// ---- The library and the output ----------------------------------------------------------------
void audio_Startup();  // before any other call; again after audio_Shutdown
void audio_Shutdown(); // closes everything still open

// The output switch: false = the DirectSound path, true = waveOut. Both reach the same device here;
// the flag lets the fall-back chain above run as it is written, and the fake fails formats per path.
void audio_SetUseWaveOut(bool waveOut);
bool audio_UseWaveOut();

// Opens the output at a PCM format (rate in Hz, 8 or 16 bits, 1 or 2 channels). Answers 0 when the
// device cannot take it or there is no sound card; one output at a time.
AudioDriver audio_OpenOutput(int32_t rate, int32_t bits, int32_t channels);
void audio_CloseOutput(AudioDriver driver);
// The device's description, "OpenAL Soft: <device name>"; "" without an output. A description with
// "Emulated" in it tells the chain above to switch path (only the fake says so).
const char* audio_OutputDescription(AudioDriver driver);
void audio_SetOutputWindow(AudioDriver driver, WndWindow* window); // kept for the caller; no effect
// Milliseconds of a steady clock (the fake's moves only when the test moves it).
uint32_t audio_Milliseconds();

// ---- Providers, listener, rooms ------------------------------------------------------------------
// Fills out[0 .. answer) with the providers of the open output, at most max (0 without an output).
int audio_EnumerateProviders(AudioProviderInfo* out, int max);
bool audio_OpenProvider(AudioProvider provider);
void audio_CloseProvider(AudioProvider provider); // ends and frees its 3D voices and its listener
// The current room type, or -1 when the provider has no rooms.
int32_t audio_RoomType(AudioProvider provider);
void audio_SetRoomType(AudioProvider provider, int32_t roomType); // 0 ... 25; others ignored
// True when the provider lets the game choose among the room presets (the rooms provider).
bool audio_SelectsEnvironments(AudioProvider provider);
void audio_SetSpeakerType(AudioProvider provider, int32_t type); // kept for the caller; no effect

AudioListener audio_OpenListener(AudioProvider provider);
void audio_CloseListener(AudioListener listener);
void audio_SetListenerPosition(AudioListener listener, float x, float y, float z);
// front and up: three floats each, not necessarily unit length.
// A zero or parallel pair is ignored (the last orientation stays).
void audio_SetListenerOrientation(AudioListener listener, const float front[3], const float up[3]);
void audio_SetListenerVelocity(AudioListener listener, float x, float y, float z); // units per ms

// ---- Sample voices -------------------------------------------------------------------------------
// 2D voices play at the listener (listener-relative at the origin, panned); 3D voices are positioned
// and fall off with distance (inverse, clamped: full volume up to the minimum distance, no further
// fall beyond the maximum). Both come from one pool of AUDIO_VOICE_COUNT; 0 when it is empty.
AudioVoice audio_AllocateSample(AudioDriver driver);
AudioVoice audio_Allocate3DSample(AudioProvider provider);
void audio_ReleaseSample(AudioVoice voice);
// Back to the defaults: no file, volume 127, pan 64, loop count 1, whole-file loop block, rate of
// the file, distances 1 and 1e9, at the origin, no velocity, no effects send, no callback, user
// data 0. Ends the voice first.
void audio_InitSample(AudioVoice voice);

// The WAV file the voice plays, held by the caller for as long as a voice or the cache may use it.
// reversed says which orientation the bytes are in now; the device keeps one copy of each file and
// orientation. A file the reader refuses (not PCM 8/16-bit mono/stereo, chunks past the bytes) gets
// one log line and the voice plays silence. Answers whether the file was taken.
bool audio_SetSampleFile(AudioVoice voice, const uint8_t* wav, size_t size, bool reversed);
// Forget the device copies of a file the caller is about to free or rewrite (both orientations).
void audio_ForgetSampleFile(const uint8_t* wav);

void audio_SetSampleVolume(AudioVoice voice, float volume);  // 0 ... 127: gain volume / 127
void audio_SetSamplePan(AudioVoice voice, float pan);        // 0 left ... 64 centre ... 127 right (2D, mono)
void audio_SetSamplePlaybackRate(AudioVoice voice, int32_t hz); // against the file's own rate; needs a file
int32_t audio_SamplePlaybackRate(AudioVoice voice);          // the file's rate until set; 0 without file
// Loop block in frames of the file: [start, end); end 0 or -1 (or past the file) = the file's end,
// start at or past end = the whole file. It counts from the next start.
void audio_SetSampleLoopBlock(AudioVoice voice, int32_t startFrame, int32_t endFrame);
// 0 = for ever; n = the block plays n times, then the file plays on to its end. Passes are counted
// at the poll, so a block shorter than the time between polls may play more often than asked.
void audio_SetSampleLoopCount(AudioVoice voice, int32_t count);
int32_t audio_SampleLoopCount(AudioVoice voice); // as set (counted loops do not lower it)
void audio_StartSample(AudioVoice voice);        // from the start, also while playing
void audio_EndSample(AudioVoice voice);          // stops it; status DONE, no callback
AudioVoiceStatus audio_SampleStatus(AudioVoice voice);
void audio_SetSampleUserData(AudioVoice voice, int index, intptr_t value); // index 0 ... 7
intptr_t audio_SampleUserData(AudioVoice voice, int index);
void audio_SetSampleEndCallback(AudioVoice voice, AudioEndCallback callback, void* context); // null: none

// 3D voices only (2D voices ignore these).
void audio_SetSamplePosition(AudioVoice voice, float x, float y, float z);
void audio_SetSampleVelocity(AudioVoice voice, float x, float y, float z); // units per ms
void audio_SetSampleDistances(AudioVoice voice, float minDistance, float maxDistance);
// The send to the provider's reverb room, 0 ... 1 (only the rooms provider has one).
void audio_SetSampleEffectsLevel(AudioVoice voice, float level);

// ---- Music stream --------------------------------------------------------------------------------
// A streamed voice over a whole encoded file (OGG Vorbis, FLAC or WAV), taken over by the layer.
// Decoding runs at audio_Poll, which keeps a few buffers queued ahead. 0 when nothing can decode it
// or there is no output.
AudioStream audio_OpenStream(AudioDriver driver, std::vector<uint8_t> bytes);
void audio_CloseStream(AudioStream stream);
void audio_StartStream(AudioStream stream); // from the start
void audio_StopStream(AudioStream stream);
void audio_SetStreamVolume(AudioStream stream, float volume); // 0 ... 127
float audio_StreamVolume(AudioStream stream);
AudioStreamStatus audio_StreamStatus(AudioStream stream);

// ---- The poll ------------------------------------------------------------------------------------
// On the main thread, once per sound tick: counts loops, sees ends (and calls their callbacks),
// refills the music streams.
void audio_Poll();

// ---- Writing OGG Vorbis --------------------------------------------------------------------------
// Interleaved 16-bit PCM → the bytes of an OGG Vorbis file (quality 0 ... 1). Empty on failure.
std::vector<uint8_t> audio_EncodeOggVorbis(const int16_t* frames, size_t frameCount, int32_t channels,
                                           int32_t rate, double quality = 0.5);
