// The game's commands on every console the game core makes.
#include "Core/game/ConsoleCommands.h"
#include "Core/game/ConsoleDebug.h"
#include "Core/game/kzGame.h"
#include "Network/NetDiag.h"
#include "library/console/TConsole.h"

namespace kzGame
{
void AddConsoleCommands(TConsole* console)
{
    if (console == nullptr)
        return;
    Console_RegisterBase(console);
    // The statistics from the start too: the network runs drop packets without the cheats.
    static constexpr TScrambledName kStats("stats");
    console->AddCommand(kStats.c_str(), Console_Stats, nullptr, true);
    // The network log page's two switches.
    console->AddBoolVar(NETDIAG_SHOW_LINES_VAR, &net_bDiagShowLines, false);
    console->AddBoolVar(NETDIAG_SHOW_PLAYERS_VAR, &net_bDiagShowPlayers, false);
}
}  // namespace kzGame
