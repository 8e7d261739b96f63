/*
 * Opens and closes the chain that sound plays through: the digital output first, then a 3D
 * provider, then a listener on that provider. The handles and the output format live in
 * g_SoundState and Sound_hDigitalDriver, where 0 means that nothing is open. Start-up reads the
 * preferences, loads the samples and opens the chain; shutdown takes it down in reverse. Choosing
 * a provider is a separate path that tests candidates by opening and closing them, and can store
 * the choice in the preferences.
 */
#include "library/sound/SoundStartup.h"

#include <cstring>

#include "library/foundation/dbg.h"
#include "library/sound/CDAudio.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundVoiceInternal.h"

uint8_t Sound_bDisabled = 0;
uint8_t Sound_bNoSound = 0;
AudioDriver Sound_hDigitalDriver = 0;

// The entry at index i answers to selection code i + 1, and the order is the order of preference
// when all are tried. Each is matched as a case-sensitive part of a provider's name.
const char* const g_SoundProviderPatterns[SOUND_PROVIDER_PATTERNS] = {
    "DirectSound3D Software Emulation", "Creative Labs EAX (TM)", "Aureal A3D Interactive (TM)",
    "DirectSound3D Hardware Support",   "Miles Fast 2D Positional Audio",
};

namespace
{
constexpr int32_t LOWEST_RATE = 11025;

// Sound_OpenDigitalDriver lowers these values in place, so start-up has to set them back to the
// full format.
void ResetOutputFormat()
{
    g_SoundState.outputRate = 22050;
    g_SoundState.outputBits = 16;
    g_SoundState.outputChannels = 2;
}
}  // namespace

int32_t Sound_GetOutputRate()
{
    return g_SoundState.outputRate;
}

AudioProvider Sound_GetProvider()
{
    return g_SoundState.provider;
}

// Just notes the handle; Sound_OpenProvider does the opening.
void Sound_SetProvider(AudioProvider provider)
{
    g_SoundState.provider = provider;
}

void Sound_SetSpeakerType(int32_t type)
{
    if (g_SoundState.provider)
        audio_SetSpeakerType(g_SoundState.provider, type);
}

// Tries ever simpler outputs until one opens. From 22050 Hz and 16 bits the order is: the first
// interface, then wave-out with the same format, then wave-out at 11025/16, 22050/8 and 11025/8.
// The format that worked stays in g_SoundState.
bool Sound_OpenDigitalDriver(WndWindow* window)
{
    TSoundState& st = g_SoundState;
    audio_SetUseWaveOut(false);
    for (;;)
    {
        // After a complete failure the rate is left at 5512, so another call ends here at once
        // until the format is set anew, as Sound_Init does.
        if (st.outputRate < LOWEST_RATE)
        {
            Sound_hDigitalDriver = 0;
            return false;
        }
        const AudioDriver driver = audio_OpenOutput(st.outputRate, st.outputBits, st.outputChannels);
        if (!driver)
        {
            if (!audio_UseWaveOut())
            {
                audio_SetUseWaveOut(true);
                continue;
            }
            st.outputRate /= 2;
            if (st.outputRate < LOWEST_RATE)
            {
                // The rates have run out: with 16 bits the search starts again at 22050 with 8
                // bits, and with 8 bits it is over.
                if (st.outputBits != 16)
                {
                    Sound_hDigitalDriver = 0;
                    return false;
                }
                st.outputBits = 8;
                st.outputRate = 22050;
            }
            continue;
        }
        const char* description = audio_OutputDescription(driver);
        // An emulated device is given up for wave-out at the same rate. The test is skipped once
        // wave-out is in use, otherwise the loop could close and reopen the same device without
        // end.
        if (!audio_UseWaveOut() && std::strstr(description, "Emulated"))
        {
            audio_CloseOutput(driver);
            audio_SetUseWaveOut(true);
            continue;
        }
        dbg_Printf("Device: %s\n", description);
        if (window)
            audio_SetOutputWindow(driver, window);
        Sound_hDigitalDriver = driver;
        return true;
    }
}

void Sound_CloseDigitalDriver()
{
    if (Sound_hDigitalDriver)
        audio_CloseOutput(Sound_hDigitalDriver);
    Sound_hDigitalDriver = 0;
}

// Opens the provider noted in g_SoundState and gives it a new listener at rest at the origin. An
// old listener is closed first. If the provider does not open, both handles are left at 0; a
// provider of 0 is not opened and does not count as a failure.
bool Sound_OpenProvider()
{
    TSoundState& st = g_SoundState;
    if (st.listener)
    {
        audio_CloseListener(st.listener);
        st.listener = 0;
    }
    if (st.provider && !audio_OpenProvider(st.provider))
    {
        st.provider = 0;
        return false;
    }
    st.listener = audio_OpenListener(st.provider);
    const float zero[3] = {0, 0, 0};
    audio_SetListenerPosition(st.listener, 0, 0, 0);
    audio_SetListenerOrientation(st.listener, zero, zero);
    audio_SetListenerVelocity(st.listener, 0, 0, 0);
    audio_SetSpeakerType(st.provider, 1);
    st.roomsSupported = audio_RoomType(st.provider) != -1;
    st.environmentSelection = audio_SelectsEnvironments(st.provider);
    audio_SetRoomType(st.provider, st.environmentSelection ? 19 : 0);
    if (g_SoundVoiceHooks.pfnNewRandomEffects)
        g_SoundVoiceHooks.pfnNewRandomEffects();
    return true;
}

// The listener belongs to the provider and is closed before it. The handles are zeroed, so a
// second call closes nothing twice.
void Sound_CloseProvider()
{
    TSoundState& st = g_SoundState;
    if (st.listener)
        audio_CloseListener(st.listener);
    st.listener = 0;
    if (st.provider)
        audio_CloseProvider(st.provider);
    st.provider = 0;
    st.roomsSupported = false;
    st.environmentSelection = false;
    if (g_SoundVoiceHooks.pfnDeleteRandomEffects)
        g_SoundVoiceHooks.pfnDeleteRandomEffects();
}

void Sound_EnumerateProviders(TSoundProviderList& list)
{
    AudioProviderInfo found[SOUND_PROVIDER_LIST_MAX];
    int n = audio_EnumerateProviders(found, SOUND_PROVIDER_LIST_MAX);
    // The count is forced into 0 to 30 so that the loop stays inside both arrays whatever the
    // layer answers.
    n = n < 0 ? 0 : (n > SOUND_PROVIDER_LIST_MAX ? SOUND_PROVIDER_LIST_MAX : n);
    for (int i = 0; i < n; ++i)
    {
        list.handles[i] = found[i].handle;
        std::strncpy(list.names[i], found[i].name, SOUND_PROVIDER_NAME_MAX - 1);
        list.names[i][SOUND_PROVIDER_NAME_MAX - 1] = '\0';
    }
    list.count = n;
}

// Tests the current provider by opening and closing it again; on success it is still selected but
// not open.
bool Sound_TryProvider()
{
    const AudioProvider p = g_SoundState.provider;
    if (!p || !audio_OpenProvider(p))
        return false;
    audio_CloseProvider(p);
    return true;
}

// The answer tells whether the preferences were read, not whether a provider was found: for that,
// look at list.selected, which is -1 without one. If no output can be opened, it returns before
// anything is listed or saved.
bool Sound_SelectProvider(WndWindow* window, TSoundProviderList& list, uint32_t flags)
{
    TSoundState& st = g_SoundState;
    list.selected = -1;
    list.count = 0;
    st.provider = 0;
    // An output opened just for this search is closed again at the end; one that was already open
    // is left alone.
    const bool openedHere = !Sound_hDigitalDriver;
    if (openedHere && !Sound_OpenDigitalDriver(window))
        return false;
    Sound_EnumerateProviders(list);

    const uint32_t code = flags & SOUND_SELECT_CODE_MASK;
    bool prefsRead = false;
    bool done = false;
    if (flags & SOUND_SELECT_FROM_PREFS)
    {
        prefsRead = Sound_ReadPrefs();
        if (prefsRead)
        {
            for (int32_t i = 0; i < list.count; ++i)
                if (list.handles[i] == g_SoundPrefs.provider)
                {
                    list.selected = i;
                    st.provider = list.handles[i];
                    break;
                }
            if (st.provider && Sound_TryProvider())
            {
                dbg_Printf("Using audio driver: %s\n", list.names[list.selected]);
                // A preferred provider that works ends the search unless a code was given, for
                // then the pattern of that code decides.
                done = code == 0;
            }
            else
            {
                st.provider = 0;
                list.selected = -1;
            }
        }
    }
    if (!done)
    {
        bool found = false;
        // Code 2 gives first = last = 1, so just the second pattern is tried. Code 0, and also 6
        // and 7, run through all five.
        const int32_t first = code >= 1 && code <= SOUND_PROVIDER_PATTERNS ? int32_t(code) - 1 : 0;
        const int32_t last = code >= 1 && code <= SOUND_PROVIDER_PATTERNS ? first : SOUND_PROVIDER_PATTERNS - 1;
        // Patterns form the outer loop, so an earlier pattern wins over an earlier place in the
        // provider list.
        for (int32_t t = first; t <= last && !found; ++t)
            for (int32_t i = 0; i < list.count && !found; ++i)
            {
                if (!std::strstr(list.names[i], g_SoundProviderPatterns[t]))
                    continue;
                st.provider = list.handles[i];
                if (Sound_TryProvider())
                {
                    found = true;
                    list.selected = i;
                    dbg_Printf("Using audio driver: %s\n", list.names[i]);
                }
            }
        if (!found)
        {
            st.provider = 0;
            list.selected = -1;
            dbg_Printf("ERROR: Unable to initialise a suitable audio driver!\n");
        }
    }
    if (openedHere)
        Sound_CloseDigitalDriver();
    // Saves the result even when no provider was found; the preference is then 0.
    if (flags & SOUND_SELECT_SAVE)
    {
        g_SoundPrefs.provider = st.provider;
        Sound_SavePrefs();
    }
    return prefsRead;
}

// Sound_bNoSound is read but not reset, so a start mode must set it before this call. A failed
// output or provider does not change the answer, which is true on each path.
bool Sound_Init(WndWindow* window, char cdDriveLetter)
{
    TSoundState& st = g_SoundState;
    g_bSoundSamplesLoaded = false;
    st.fader = 1.0f;
    Sound_hDigitalDriver = 0;
    st.provider = 0;
    st.listener = 0;
    st.ticks = TSoundTickTimers{};
    ResetOutputFormat();
    // Has to come before Sound_LoadSampleLists, which calls these hooks.
    sound_InstallSampleHooks();
    if (g_SoundVoiceHooks.pfnInitCDAudio)
        g_SoundVoiceHooks.pfnInitCDAudio(cdDriveLetter);

    const bool read = Sound_ReadPrefs();
    Sound_bDisabled = 0;
    if (!read || g_SoundPrefs.disabled || Sound_bNoSound)
    {
        Sound_bDisabled = 1;
        audio_Shutdown();
        return true;
    }
    Sound_LoadSampleLists();
    // Sound_OpenProvider takes its provider from here, so it is set first and cleared again if
    // there is no output.
    st.provider = g_SoundPrefs.provider;
    if (Sound_OpenDigitalDriver(window))
        Sound_OpenProvider();
    else
        st.provider = 0;
    return true;
}

void Sound_Shutdown()
{
    // The music stream goes with the output: the drive must not read as open afterwards.
    CDAudio_Reset();
    // Voices are released while the provider and the output they play through are still open.
    sound_ReleaseAllVoicesNow();
    Sound_CloseProvider();
    Sound_CloseDigitalDriver();
    audio_Shutdown();
}

void Sound_UpdateListener(const float position[3], const float front[3], const float up[3], const float velocity[3])
{
    // Without a position nothing is updated, not even a given orientation or velocity.
    if (sound_IsOff() || !position)
        return;
    TSoundState& st = g_SoundState;
    audio_SetListenerPosition(st.listener, position[0], position[1], position[2]);
    if (front && up)
        audio_SetListenerOrientation(st.listener, front, up);
    // The speed comes in per second and is passed on per millisecond: 1500 becomes 1.5.
    if (velocity)
        audio_SetListenerVelocity(st.listener, velocity[0] * 0.001f, velocity[1] * 0.001f, velocity[2] * 0.001f);
    for (int i = 0; i < 3; ++i)
        st.listenerPosition[i] = position[i];
}
