// The sound preferences "BKN2000.snd" over hostile bytes: the file is the player's, so whatever it
// holds the reader answers without harm, a refused file changes nothing, every volume it keeps lies
// in 0..1, and what it writes back reads to the same values and writes the same text again.
#include <cstring>

#include "fuzz/FuzzCommon.h"
#include "library/sound/SoundPrefs.h"

namespace
{
bool InRange(float v)
{
    return v >= 0.0f && v <= 1.0f;
}

bool Same(const TSoundPrefs& a, const TSoundPrefs& b)
{
    // Six decimals are written: the values read back agree to that.
    auto near = [](float x, float y) { return x - y < 1e-5f && y - x < 1e-5f; };
    return a.provider == b.provider && a.disabled == b.disabled && a.manual == b.manual && near(a.ambient, b.ambient) &&
           near(a.music, b.music) && near(a.master, b.master) && near(a.volume2D, b.volume2D) &&
           near(a.volume3D, b.volume3D);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Values of their own beforehand, so that a refused file shows whatever it changed.
    TSoundPrefs prefs;
    prefs.provider = 7;
    prefs.music = 0.25f;
    const TSoundPrefs before = prefs;
    const char* why = nullptr;
    if (!sound_ParsePrefs(reinterpret_cast<const char*>(data), size, prefs, &why))
    {
        if (!why || sound_FormatPrefs(prefs) != sound_FormatPrefs(before))
            fuzz::Broken("refused preferences changed the values or gave no reason");
        return 0;
    }
    if (!InRange(prefs.ambient) || !InRange(prefs.music) || !InRange(prefs.master) || !InRange(prefs.volume2D) ||
        !InRange(prefs.volume3D))
        fuzz::Broken("a volume outside 0..1 was kept");
    if ((prefs.disabled != 0 && prefs.disabled != 1) || (prefs.manual != 0 && prefs.manual != 1))
        fuzz::Broken("a switch the writer never writes was kept");
    const std::string text = sound_FormatPrefs(prefs);
    TSoundPrefs again;
    if (!sound_ParsePrefs(text.data(), text.size(), again) || !Same(prefs, again))
        fuzz::Broken("written preferences read back to other values");
    if (sound_FormatPrefs(again) != text)
        fuzz::Broken("written preferences write again to other text");
    return 0;
}
