#pragma once
// What a load run prints, read back by the programs that run it: netbots' summary line
// ("netbots: summary key=value ...") and the dedicated server's status pages.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The first summary line's values by key; empty when the output has none.
inline std::map<std::string, double> netbots_ReadSummary(const std::string& out)
{
    static const std::string head = "netbots: summary ";
    std::map<std::string, double> values;
    const size_t at = out.find(head);
    if (at == std::string::npos)
        return values;
    const size_t from = at + head.size();
    const size_t end = out.find('\n', from);
    std::istringstream line(out.substr(from, end == std::string::npos ? std::string::npos : end - from));
    std::string field;
    while (line >> field)
        if (const size_t eq = field.find('='); eq != std::string::npos)
            values[field.substr(0, eq)] = std::stod(field.substr(eq + 1));
    return values;
}

// The frame rates of the printed pages of a full session in game with every player spawned (none
// left on the connected list), but the first such page: its second holds the frame in which the
// server spawned the waiting players' cars all at once.
inline std::vector<double> netbots_FullSessionFrameRates(const std::string& out, const std::string& players)
{
    std::vector<double> rates;
    std::istringstream in(out);
    std::string line;
    bool full = false, inGame = false, connected = false, waiting = false, first = true;
    double fps = -1.0;
    auto endPage = [&] {
        if (full && inGame && connected && !waiting && fps >= 0.0)
        {
            if (!first)
                rates.push_back(fps);
            first = false;
        }
        full = inGame = connected = waiting = false;
        fps = -1.0;
    };
    while (std::getline(in, line))
    {
        if (line == "status: BKN2000 Dedicated Server (Alt-F4 to quit)")
            endPage();
        else if (line == "status: Players : " + players)
            full = true;
        else if (line == "status: GameState : GAMESTATE_INGAME")
            inGame = true;
        else if (line == "status: Connected List : ")
            connected = true;
        else if (connected && line.rfind("status:   ", 0) == 0)
            waiting = true;
        else
            std::sscanf(line.c_str(), "status: FPS : %lf", &fps);
    }
    endPage();
    return rates;
}
