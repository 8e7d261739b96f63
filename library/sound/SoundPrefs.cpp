/*
 * Carries the sound settings between their text file and g_SoundPrefs. Reading resolves the path,
 * loads the whole file and parses it into a local copy, which replaces the global once the parse
 * succeeds. A missing, unreadable or refused file gives the default values and a full runtime
 * fader instead. Saving formats the global in the same field order that the parser reads, so the
 * two must change together.
 */
#include "library/sound/SoundPrefs.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/sound/SoundVoiceInternal.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

TSoundPrefs g_SoundPrefs;
std::string g_SoundPrefsFile = SOUND_PREFS_FILE;

namespace
{
// Far more than the two lines ever take; anything longer is not a preferences file.
constexpr size_t MAX_PREFS_BYTES = 4096;

std::string PrefsPath()
{
    // A leading slash marks a full path, used as it stands; any other name, an empty one included,
    // is joined to the user folder.
    if (!g_SoundPrefsFile.empty() && g_SoundPrefsFile[0] == '/')
        return g_SoundPrefsFile;
    return sys_GetUserDir() + "/" + g_SoundPrefsFile;
}

// Reads the numbers as the C library's formatted input does: white space, then the longest number.
class NumberReader
{
public:
    // Keeps a bare pointer, so the text must end in a NUL and outlive the reader.
    explicit NumberReader(const char* text) : m_p(text) {}
    bool Literal(const char* word)
    {
        SkipSpace();
        const size_t n = std::strlen(word);
        if (std::strncmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }
    bool Int(int32_t& out)
    {
        SkipSpace();
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(m_p, &end, 10);
        // strtol works in long, which may be wider than 32 bits, so the range is tested before the
        // cast: 3000000000 is refused, not wrapped. On failure neither out nor the number's
        // position changes.
        if (end == m_p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            return false;
        m_p = end;
        out = int32_t(v);
        return true;
    }
    bool Real(float& out)
    {
        SkipSpace();
        char* end = nullptr;
        const float v = std::strtof(m_p, &end);
        if (end == m_p)
            return false;
        m_p = end;
        out = v;
        return true;
    }

private:
    void SkipSpace()
    {
        while (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r' || *m_p == '\v' || *m_p == '\f')
            ++m_p;
    }
    const char* m_p;
};

float Checked(float value, float fallback)
{
    // A NaN fails both comparisons and so takes the fallback too.
    return value >= 0.0f && value <= 1.0f ? value : fallback;
}

void MissingFileValues()
{
    g_SoundPrefs = TSoundPrefs();
    g_SoundState.fader = 1.0f;
}
}  // namespace

bool sound_ParsePrefs(const char* text, size_t size, TSoundPrefs& prefs, const char** why)
{
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!text)
        return refuse("cannot be read");
    if (size > MAX_PREFS_BYTES)
        return refuse("are longer than a preferences file");
    // The bytes as one string: a NUL inside ends the text where a reader of lines would stop.
    const std::string copy(text, size);
    NumberReader in(copy.c_str());
    float version = 0.0f;
    // The tolerance absorbs float rounding of the two written decimals: 1.06 passes, while 1.05 is
    // off by 0.01 and is refused.
    if (!in.Literal("Version:") || !in.Real(version) || std::fabs(version - SOUND_PREFS_VERSION) > 0.001f)
        return refuse("are of another version");
    // Work goes on in a copy, so a refusal further down leaves the caller's values untouched.
    TSoundPrefs read = prefs;
    // Both switches are written as 0 or 1, also in a file cut short after one of them.
    auto isSwitch = [](int32_t v) { return v == 0 || v == 1; };
    // The chain stops at the first integer that cannot be read, and the fields after it keep the
    // values they came in with.
    const bool ints = in.Int(read.provider) && in.Int(read.disabled) && in.Int(read.manual);
    // Tested even when the integers broke off early: "0 5" with nothing after it is refused for
    // its 5.
    if (!isSwitch(read.disabled) || !isSwitch(read.manual))
        return refuse("have a switch other than 0 or 1");
    if (ints)
    {
        // Pointers, fallbacks and names share one index, in file order. After "0.5 1.3" ambient is
        // 0.5, music falls back to 0.8, and the other three keep their earlier values.
        float* const volumes[5] = {&read.ambient, &read.music, &read.master, &read.volume2D, &read.volume3D};
        const float fallbacks[5] = {SOUND_DEFAULT_AMBIENT, SOUND_DEFAULT_MUSIC, SOUND_DEFAULT_MASTER, SOUND_DEFAULT_2D,
                                    SOUND_DEFAULT_3D};
        static const char* const names[5] = {"ambient", "music", "master", "2D", "3D"};
        for (int i = 0; i < 5; ++i)
        {
            float v;
            if (!in.Real(v))
                break;
            *volumes[i] = Checked(v, fallbacks[i]);
            if (*volumes[i] != v)
                dbg_Printf("Sound preferences: the %s volume %g lies outside 0..1; %g is used\n", names[i], double(v),
                           double(fallbacks[i]));
        }
    }
    prefs = read;
    return true;
}

std::string sound_FormatPrefs(const TSoundPrefs& p)
{
    char text[512];
    // The 3 in %3f is a minimum width, not a precision: 0.7 is written as 0.700000.
    std::snprintf(text, sizeof text, "Version: %2.2f\n%d %d %d %3f %3f %3f %3f %3f", double(SOUND_PREFS_VERSION),
                  int(p.provider), int(p.disabled), int(p.manual), double(p.ambient), double(p.music),
                  double(p.master), double(p.volume2D), double(p.volume3D));
    return text;
}

bool Sound_ReadPrefs()
{
    const std::string path = PrefsPath();
    std::vector<uint8_t> data;
    if (!sys_PathExists(path.c_str()) || !sys_ReadWholeFile(path.c_str(), data))
    {
        MissingFileValues();
        return false;
    }
    // The fields a short file does not reach keep the missing-file values.
    TSoundPrefs prefs;
    const char* why = "cannot be read";
    // An empty file is refused as well, since it has no version line, and is moved aside like any
    // other refused one.
    if (!sound_ParsePrefs(reinterpret_cast<const char*>(data.data()), data.size(), prefs, &why))
    {
        if (sys_MoveAside(path.c_str()))
            dbg_Printf("Sound preferences \"%s\" %s: moved aside as \"%s.bad\"\n", path.c_str(), why, path.c_str());
        else
            dbg_Printf("Sound preferences \"%s\" %s and could not be moved aside\n", path.c_str(), why);
        MissingFileValues();
        return false;
    }
    g_SoundPrefs = prefs;
    return true;
}

bool Sound_SavePrefs()
{
    const std::string path = PrefsPath();
    const std::string text = sound_FormatPrefs(g_SoundPrefs);
    if (sys_WriteFileAtomic(path.c_str(), text.data(), text.size()))
        return true;
    dbg_Printf("Could not save the sound preferences to \"%s\"\n", path.c_str());
    return false;
}
