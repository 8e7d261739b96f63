/*
 * Holds the whole preset file as one string literal and hands it back as a single file's path and
 * bytes.
 */
#include "tools/demogen/DemoPresets.h"

#include <string>

namespace
{
// Each format is: bits per pixel, kind flags (1 = has alpha), alpha, red, green and blue bits.
const char* const kPresets =
    "// Display presets: the chipset list of each names the PCI vendor << 16 | device of the cards it\n"
    "// suits; \"a - b\" is a range. A width of 0 leaves the profiled settings alone.\n"
    "3\n"
    "\"Default\" 0\n"
    "\n"
    "// name  width height bits  texture-quality depth-bits\n"
    "//   opaque, translucent and transparent formats\n"
    "//   transparency (0x8 colour key, 0x10 alpha test) min mag mip anisotropy fog\n"
    "\"Fast (16-bit)\" 640 480 16  1 16\n"
    "  16 0 0 5 6 5   16 1 4 4 4 4   16 1 1 5 5 5\n"
    "  0x10 2 2 1 1 0\n"
    "  0x10DE0020 0x10DE0028 0x121A0001 - 0x121A0005\n"
    "\n"
    "\"Sharp (32-bit)\" 800 600 32  0 24\n"
    "  32 0 0 8 8 8   32 1 8 8 8 8   32 1 8 8 8 8\n"
    "  0x10 4 2 2 8 1\n"
    "  // Drivers that do not name their hardware give 0.\n"
    "  0 0x10DE0110 - 0x10DE0113\n";
} // namespace

// The number opening the literal counts the preset blocks after it and equals DEMO_PRESET_COUNT,
// so adding a preset means changing both.
std::vector<TDemoFile> demo_BuildPresetFiles()
{
    // The std::string stops at the literal's terminating zero, so that zero is not among the
    // file's bytes.
    const std::string text = kPresets;
    return {TDemoFile{DEMO_PRESETS_FILE, std::vector<uint8_t>(text.begin(), text.end())}};
}
