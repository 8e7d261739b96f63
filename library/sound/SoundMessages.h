#pragma once
// Sound messages: every sound effect is played, moved, re-pitched or stopped by a message naming a
// sample (an index from Sound_FindSample), a volume, what to do (the low 4 bits of the message word;
// higher bits are play flags) and the handle of the instance it concerns (-1 asks for a new one).
// A message only writes the wanted state into one of 16 2D or 16 3D voice slots; the processing
// passes turn the slots' pending states into calls on the sound layer every 0.02 s.
//
// The answer is the instance's unique id (0 or more) or a negative code: -1 refused (sound off, no
// such sample, no free instance or voice, too far away, rate-limited), -3 a message that needs a
// handle or is not known, -4 a voice index out of range. Nothing here raises.
//
// Messages: 1 play, 3 pitch, 6 stop, 11 retrigger interval (the pitch argument, in milliseconds),
// 13 move (3D), 14 stop the sample's whole group (3D). Play bits: 0x10 fade in, 0x20 fade out,
// 0x40 play the data reversed, 0x80 record into the replay stream, 0x100 (3D) follow the listener.
#include <cstdint>

// A sound without a place. A pitch of 0 or less plays at the sample's default rate.
int32_t SendSoundMsg2D(int32_t sample, float volume, uint32_t message, float pitch, int32_t handle);
// A sound at a position (three floats; null: the listener's) moving with a velocity (three floats per
// second; null: at rest).
int32_t SendSoundMsg3D(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity,
                       float pitch, int32_t handle);

// The sound front: while one is installed, every Sound_FindSample, SendSoundMsg2D and SendSoundMsg3D
// call goes to it instead of the sample table and the voices, and its answers are the calls'
// answers. An entry left null passes its calls to the real sound system. Tests install one to hear
// what a module plays; start-up installs none.
struct TSoundFront
{
    int32_t (*pfnFindSample)(const char* name) = nullptr;
    int32_t (*pfnMsg2D)(int32_t sample, float volume, uint32_t message, float pitch, int32_t handle) = nullptr;
    int32_t (*pfnMsg3D)(int32_t sample, float volume, uint32_t message, const float* position, const float* velocity,
                        float pitch, int32_t handle) = nullptr;
};
// Installs a copy of the front; null removes it (the real sound system again).
void Sound_SetFront(const TSoundFront* front);
// The front installed, or null.
const TSoundFront* Sound_GetFront();

// After every frame's state work: the 0.02-s ticks (2D volume ramps run on every call).
void Sound_Process2D(float dt);
void Sound_Process3D(float dt);
// The time left before each processing pass's next tick: every call takes its dt off, and a pass
// whose time has run out ticks and starts again at 0.02. Start-up sets both to 0. A test that sets
// them far off reads from them how much time its frames gave each pass.
struct TSoundTickTimers
{
    float timer2D = 0.0f;
    float timer3D = 0.0f;
};
TSoundTickTimers& Sound_TickTimers();

// The runtime fader, 0..1: multiplies every volume handed to the layer.
void Sound_SetMasterVolume(float volume);
float Sound_GetMasterVolume();
// Silences every voice at once (the front end's sound switch, which also sets Sound_bDisabled).
void Sound_MuteAll();
// Sound switched on again: every voice with a layer voice gets its volume back, muting is cleared.
void Sound_UnmuteAll();
// Ends and frees every voice and resets every sample's run-time part. What the call leaves is final
// at return (every slot free, every playing count 0, the fader as it was); the sounds themselves fade
// out over the next half second of 2D ticks, so the main loop is never held up.
void Sound_StopAllSamples();
// The next unique id.
int32_t Sound_NewUniqueId();

// The sound debug view: a marker 2 units above every 3D voice in use, drawn through g_pSoundDebugText
// (the font's 3D text drawing lives above the sound library). Nothing while it is null.
class TSoundDebugText
{
public:
    virtual ~TSoundDebugText() = default;

    virtual void Text3D(const float position[3], float size, uint32_t colour, const char* text) = 0;
};
extern TSoundDebugText* g_pSoundDebugText;
void Sound_DebugDrawVoices();
