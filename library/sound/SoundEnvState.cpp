// The environments' and the music's view of the sound system's module state.
#include "library/sound/SoundEnvInternal.h"
#include "library/sound/SoundPrefs.h"
#include "library/sound/SoundStartup.h"
#include "library/sound/SoundVoiceInternal.h"
#include "platform/audio/Audio.h"

// Thin accessors that pass the environments and the music single values from g_SoundState,
// g_SoundPrefs and the digital driver. Nothing is cached here, so each call sees the present
// value.
bool sndenv_SoundIsOff()
{
    return sound_IsOff();
}

bool sndenv_RoomsSupported()
{
    return g_SoundState.roomsSupported;
}

bool sndenv_EaxSelection()
{
    return g_SoundState.environmentSelection;
}

// The pointer aims into the live state, so a caller that keeps it sees later listener updates.
const float* sndenv_Listener()
{
    return g_SoundState.listenerPosition;
}

float sndenv_AmbientVolume()
{
    return g_SoundPrefs.ambient;
}

float sndenv_MusicVolume()
{
    return g_SoundPrefs.music;
}

int32_t sndenv_Driver()
{
    return Sound_hDigitalDriver;
}

bool sndenv_EffectsOn()
{
    return g_SoundState.environmentEffects;
}

void sndenv_SetEffectsOn(bool on)
{
    g_SoundState.environmentEffects = on;
}

void sndenv_SetRoomType(int32_t roomType)
{
    audio_SetRoomType(g_SoundState.provider, roomType);
}
