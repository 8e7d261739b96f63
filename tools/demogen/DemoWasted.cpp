/*
 * Builds the network game's text files in memory as path and byte pairs, leaving the writing to
 * the caller. Two functions return fixed text, and the builder turns it into one message file per
 * country code plus a single rotation script.
 */
#include "tools/demogen/DemoWasted.h"

namespace
{
// The countries of the demo's pregame texts.
const char* const kCountries[] = {"UK", "UKzombie", "US", "USzombie"};
} // namespace

std::string demo_WastedText()
{
    // Adjacent literals join into one string, so each line needs its own \n or a heading would run
    // into the next template. No formatting happens here: %1, %2 and %% reach the file as typed.
    return "// Shown on every machine when a car is wasted in a network game.\n"
           "// %1 is the wasted player, %2 the one who did it, %% a percent sign.\n"
           "WASTED_SELF\n"
           "\"%1 scrapped themselves\"\n"
           "\"%1 took the short way out\"\n"
           "WASTED_BY_CAR\n"
           "\"%1 was fragged by %2\"\n"
           "\"%2 turned %1 into scrap\"\n"
           "\"%1 met %2's bumper at 100%%\"\n"
           "WASTED_NONSPECIFIC\n"
           "\"%1 is wasted\"\n"
           "\"%1 is off to the crusher\"\n";
}

std::string demo_GameScriptText()
{
    return "// The dedicated server's rotation: one game per level, back to the first after the last.\n"
           "FREE_FOR_ALL\n"
           "  TRACK \"Arena\"\n"
           "  USE_TIME_LIMIT 1\n"
           "  TIME_LIMIT 5\n"
           "  WASTED_LIMIT 10\n"
           "END\n"
           "FOX_AND_HOUNDS\n"
           "  TRACK \"Arena\"\n"
           "  TIME_LIMIT 3\n"
           "END\n";
}

std::vector<TDemoFile> demo_BuildWastedFiles()
{
    const std::string text = demo_WastedText();
    std::vector<TDemoFile> files;
    // Every country gets the same bytes under its own name, so "UK" yields
    // assets/text/wasted_UK.txt; a code added to kCountries adds a file.
    for (const char* code : kCountries)
        files.push_back({std::string("assets/text/wasted_") + code + ".txt",
                         std::vector<uint8_t>(text.begin(), text.end())});
    const std::string script = demo_GameScriptText();
    files.push_back({"assets/gamescript.txt", std::vector<uint8_t>(script.begin(), script.end())});
    return files;
}
