// The video preferences "BKN2000.rpl" over hostile bytes: the file is the player's, so whatever it
// holds the reader answers without harm, keeps a folder and a compressor state within their bounds,
// and what the options sheet would write of the values read reads back to the same values.
#include <cstdio>
#include <string>

#include "Core/entry/OptionsSheet.h"
#include "Core/game/ReplayCapture.h"
#include "fuzz/FuzzCommon.h"

namespace
{
// What the options sheet writes of the values.
std::string Format(const ReplayVideoPrefs& p)
{
    VideoPrefsValues v;
    v.folder = p.folder;
    v.handler = p.handler;
    v.depth = p.depth;
    v.quality = p.quality;
    v.frameRateIndex = p.frameRateIndex;
    v.resolutionIndex = p.sizeIndex;
    return VideoPrefs_Format(v, p.state);
}

bool Same(const ReplayVideoPrefs& a, const ReplayVideoPrefs& b)
{
    return a.folder == b.folder && a.handler == b.handler && a.depth == b.depth && a.quality == b.quality &&
           a.frameRateIndex == b.frameRateIndex && a.sizeIndex == b.sizeIndex && a.state == b.state;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReplayVideoPrefs prefs;
    if (!ReplayCapture_ParsePrefs(data, size, prefs))
    {
        if (!Same(prefs, ReplayVideoPrefs{}))
            fuzz::Broken("a refused file left values other than the defaults");
        return 0;
    }
    if (prefs.folder.size() > REPLAY_PREFS_MAX_FOLDER || prefs.state.size() > size_t(REPLAY_PREFS_MAX_STATE))
        fuzz::Broken("a folder or a state past its bound was kept");
    if (prefs.folder.find_first_of("*\n") != std::string::npos)
        fuzz::Broken("the folder kept its end");
    const std::string text = Format(prefs);
    ReplayVideoPrefs again;
    if (!ReplayCapture_ParsePrefs(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again) ||
        !Same(prefs, again))
        fuzz::Broken("written preferences read back to other values");
    return 0;
}
