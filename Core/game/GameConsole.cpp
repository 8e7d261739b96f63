// The game's developer-console commands.
#include "Core/game/kzGame.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "library/console/TConsole.h"
#include "library/foundation/dbg.h"
#include "library/tnet/TNet.h"

namespace
{
bool WordIs(const char* text, size_t length, const char* word)
{
    if (length != std::strlen(word))
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

// "stats <word>": the statistics and debug switches, the word compared without regard to case.
void StatsCommand(void* /*userData*/, const char* args, TString& output)
{
    const char* word = args != nullptr ? args : "";
    while (*word == ' ')
        ++word;
    size_t length = 0;
    while (word[length] != '\0' && word[length] != ' ')
        ++length;
    if (WordIs(word, length, "droppackets"))
    {
        g_TNetSwitches.bDropPackets = !g_TNetSwitches.bDropPackets;
        char text[128];
        std::snprintf(text, sizeof text, "%s\nDropped guaranteed packets: %d\n",
                      g_TNetSwitches.bDropPackets ? "Dropping guaranteed packets is ON"
                                                  : "Dropping guaranteed packets is OFF",
                      static_cast<int>(g_TNetSwitches.nDroppedPackets));
        output = text;
    }
    else
    {
        output = "error";
    }
    dbg_Printf("console: stats %.*s: %s\n", static_cast<int>(length), word, output.c_str());
}
}  // namespace

namespace kzGame
{
void AddConsoleCommands(TConsole* console)
{
    if (console != nullptr)
        console->AddCommand("stats", StatsCommand, nullptr, false);
}
}  // namespace kzGame
