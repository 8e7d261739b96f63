#pragma once
// The sound preferences: the player's file "BKN2000.snd" in the user folder, two text lines
//   Version: 1.06
//   <provider> <disabled> <manual> <ambient> <music> <master> <2D> <3D>
// read by the sound start-up and written by the provider selection, the audio set-up and the
// options screen. A file of another version, longer than 4096 bytes, or with a disabled or manual
// switch other than 0 or 1 (the writer writes nothing else) is refused: it is moved aside as
// "<name>.bad" with one log line giving the reason and the missing-file values take its place, so
// the next save starts a fresh file. A volume outside 0..1 takes its default, logged.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr float SOUND_PREFS_VERSION = 1.06f;
constexpr const char* SOUND_PREFS_FILE = "BKN2000.snd";

struct TSoundPrefs
{
    // The provider handle of the machine that wrote the file.
    int32_t provider = 0;
    int32_t disabled = 0;
    int32_t manual = 0;
    float ambient = 1.0f;
    float music = 1.0f;
    float master = 1.0f;
    float volume2D = 1.0f;
    float volume3D = 1.0f;
};

// What a real out of 0..1 is read as, field by field.
constexpr float SOUND_DEFAULT_AMBIENT = 0.7f;
constexpr float SOUND_DEFAULT_MUSIC = 0.8f;
constexpr float SOUND_DEFAULT_MASTER = 1.0f;
constexpr float SOUND_DEFAULT_2D = 0.8f;
constexpr float SOUND_DEFAULT_3D = 0.9f;

// Reads the file's bytes into prefs. False, prefs untouched and why set (when given), when the file
// is refused (above). Past the version line the numbers are read in order until one cannot be
// read: the fields read are set, the others keep their values (a short file keeps what it has).
bool sound_ParsePrefs(const char* text, size_t size, TSoundPrefs& prefs, const char** why = nullptr);
// The file's text for the values.
std::string sound_FormatPrefs(const TSoundPrefs& prefs);

// The module's preferences and the file they live in (a relative name is in the user folder).
extern TSoundPrefs g_SoundPrefs;
extern std::string g_SoundPrefsFile;

// Reads g_SoundPrefsFile into g_SoundPrefs and answers true. No file, or a file refused (moved
// aside): g_SoundPrefs takes the missing-file values (provider 0, enabled, manual off, every volume
// 1.0) and the runtime fader 1.0; answers false.
bool Sound_ReadPrefs();
// Writes g_SoundPrefs through a temporary file; false (old file kept, one log line) on failure.
bool Sound_SavePrefs();
