/*
 * Builds the pregame text files in memory from one table of keys with UK and US wordings. A pass
 * over the table turns each row into one line of a file, so the four files hold the same keys in
 * the same order, and the key list handed to callers is read from that same table. The caller gets
 * paths with their bytes and does the writing itself.
 */
#include "tools/demogen/DemoPregame.h"

#include <string>

namespace
{
struct TPregameText
{
    // Goes into the file without quotes, so it must be a single word with no blank in it.
    const char* key;
    // Must be set in every row, since it is also the US text wherever us is null, and a null
    // pointer must not be appended to a std::string.
    const char* uk;
    // The US wording where it differs, else null.
    const char* us;
};

// The row order is the line order of each file and of demo_PregameKeys(). A new text needs just a
// row here, as both walk the whole table.
constexpr TPregameText kTexts[] = {
    {"MAIN_START", "&Start", nullptr},
    {"MAIN_OPTIONS", "&Options", nullptr},
    {"MAIN_PROFILE", "&Profile", nullptr},
    {"MAIN_CLOSE", "&Close", nullptr},
    {"LOADING", "BKN 2000 is loading. Please wait...", nullptr},
    {"PROFILE_QUESTION", "No hardware profile was found. Test the display and sound hardware now?", nullptr},
    {"PROFILE_TITLE", "BKN 2000 hardware profile", nullptr},
    {"OPTIONS", "BKN 2000 Options", nullptr},
    {"DISPLAY", "Display", nullptr},
    {"SOUND", "Sound", nullptr},
    {"REPLAY", "Replay Video", nullptr},
    {"ParentalLock", "Content Lock", nullptr},
    {"ERROR", "Error", nullptr},
    {"GRAPHICS_API", "Graphics API", nullptr},
    {"ADVANCED_IN", "Advanced <<", nullptr},
    {"ADVANCED_OUT", "Advanced >>", nullptr},
    {"SOUND_SELECT", "3D sound provider", nullptr},
    {"RADIOHARD", "Hardware 3D", nullptr},
    {"RADIOMOST", "Software 3D", nullptr},
    {"RADIOFASTEST", "Fast 2D", nullptr},
    {"NOAUDIO_CHECKBOX", "Disable all sound", nullptr},
    {"TEST_BUTTON", "Test 2D Sound", nullptr},
    {"DTEST_BUTTON", "Test 3D Sound", nullptr},
    {"SOUND_DRIVER", "Sound device", nullptr},
    {"SOUND_EMU", "Software emulation", nullptr},
    {"MANUAL_CHECKBOX", "Manual selection", nullptr},
    {"SOUND_DISABLED", "Sound is switched off.", nullptr},
    {"SOUND_ERROR", "The sound provider could not be opened", nullptr},
    {"SOUND_ENABLED", "Sound is working.", nullptr},
    {"SOUND_FAILED_TO_INIT", "No sound provider could be started.", nullptr},
    {"SOUND_HAS_BEEN_DISABLED", "Sound has been switched off.", nullptr},
    {"SOUND_STOP", "Stop", nullptr},
    {"SOUND_TEST_2D", "Test 2D Sound", nullptr},
    {"SOUND_TEST_3D", "Test 3D Sound", nullptr},
    {"COMPRESSION_QUALITY", "Compression quality", nullptr},
    {"CONFIGURE", "Configure...", nullptr},
    {"FULL_FRAMES", "Full frames (uncompressed)", nullptr},
    {"REPLAY_FOLDER", "Video folder", nullptr},
    {"REPLAY_BIT_DEPTH", "Colour depth", "Color depth"},
    {"REPLAY_RES", "Resolution", nullptr},
    {"REPLAY_COMPRESSOR", "Compressor", nullptr},
    {"REPLAY_OPTIONS", "Frame rate", nullptr},
    {"REPLAY_SELECT", "Choose the folder for replay videos", nullptr},
    {"REPLAY_NO_EXIST", "That folder does not exist.", nullptr},
    {"STATIC_QUALITY", "Quality", nullptr},
    {"WIZARD_TITLE", "Display set-up", "Display setup"},
    {"WIZARD_LIST", "Display devices", nullptr},
    {"WIZARD_CHIPSET", "Chipset", nullptr},
    {"WIZARD_RES", "Resolution", nullptr},
    {"WIZARD_PLAY", "&Play", nullptr},
    {"INDEXED", "indexed", nullptr},
    {"DD_DRIVER", "Driver", nullptr},
    {"DD_DEVICE", "Device", nullptr},
    {"DD_RES", "Resolution", nullptr},
    {"DD_WINDOWEDCHECK", "Windowed", nullptr},
    {"DD_TEXTUREQUALITY", "Texture quality", nullptr},
    {"DD_PRESET", "Preset", nullptr},
    {"DD_BTN_ADVANCED", "Advanced >>", nullptr},
    {"DD_TEXTURES", "Texture formats", nullptr},
    {"DD_OPAQUE", "Opaque", nullptr},
    {"DD_MIN", "Minify", nullptr},
    {"DD_TRANSLUCENT", "Translucent", nullptr},
    {"DD_MAG", "Magnify", nullptr},
    {"DD_STATICMIPFILTER", "Mip filter", nullptr},
    {"DD_STATICLODBIAS", "Detail bias", nullptr},
    {"DD_STATICANISOTROPY", "Anisotropy", nullptr},
    {"DD_STATICTRANSPARENT", "Transparent", nullptr},
    {"DD_TRANSPARENT_FORMAT", "Transparent format", nullptr},
    {"DD_FILTERTRANSPARENCY", "Filter transparency", nullptr},
    {"DD_DEPTH", "Depth buffer", nullptr},
    {"DD_RENDERING", "Rendering", nullptr},
    {"DD_MISC", "Miscellaneous", nullptr},
    {"DD_ANTIALIASCHECK", "Anti-aliasing", nullptr},
    {"DD_DITHERCHECK", "Dithering", nullptr},
    {"DD_GAMMALINEARCHECK", "Linear gamma", nullptr},
    {"DD_TRIPLEBUFFERCHECK", "Triple buffering", nullptr},
    {"DD_WBUFFERCHECK", "W-buffer", nullptr},
    {"DD_WFOGCHECK", "W-fog", nullptr},
    {"SOFT_DRIVER", "Driver", nullptr},
    {"SOFT_RES", "Resolution", nullptr},
    {"SOFT_TEXTURE_QUALITY", "Texture quality", nullptr},
    {"SOFT_TRIPLEBUFFERCHECK", "Triple buffering", nullptr},
    {"PAINT_NORMAL", "Normal", nullptr},
    {"PAINT_DAMAGED", "Damaged", nullptr},
    {"PAINT_STANDARD", "Standard", nullptr},
};

// Makes one file: folder is the directory, code the ending of the file name, and us picks the
// wording. Folder and code are separate because one folder holds two files: "UK" with "UKzombie"
// gives "assets/strings/UK/pregame_UKzombie.txt".
TDemoFile Build(const char* folder, const char* code, bool us)
{
    std::string text;
    for (const TPregameText& t : kTexts)
    {
        text += t.key;
        // Nothing is escaped between the quotes, so a text must not hold a double quote or a line
        // break.
        text += " \"";
        // The && binds before the ?:, so the US wording needs both the flag and a non-null us.
        // REPLAY_BIT_DEPTH gives "Color depth" with the flag and "Colour depth" without;
        // MAIN_START gives "&Start" either way.
        text += us && t.us ? t.us : t.uk;
        text += "\"\n";
    }
    const std::string path = std::string("assets/strings/") + folder + "/pregame_" + code + ".txt";
    return TDemoFile{path, std::vector<uint8_t>(text.begin(), text.end())};
}
}  // namespace

std::vector<std::string> demo_PregameKeys()
{
    std::vector<std::string> keys;
    for (const TPregameText& t : kTexts)
        keys.push_back(t.key);
    return keys;
}

std::vector<TDemoFile> demo_BuildPregameFiles()
{
    // The zombie files carry the same texts as the plain ones beside them; only their paths
    // differ.
    return {Build("UK", "UK", false), Build("UK", "UKzombie", false), Build("US", "US", true),
            Build("US", "USzombie", true)};
}
