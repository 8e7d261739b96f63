#pragma once
// Rewrites the chosen screen of every device in a stored display profile, as the display pages
// would save it, for runs that need a given size or a window: the programs have no switch for it.
// Header-only, so that the benchmarks can use it as well as the tests.
#include <fstream>
#include <regex>
#include <string>
#include <vector>

struct TProfileScreen
{
    int width = 0;  // 0 with height 0 keeps each screen's size
    int height = 0;
    bool windowed = false;  // clears the full-screen switch; false keeps it
};

// A screen is a "full screen, buffers" line with the "width, height, bits, refresh" line under it;
// the colour depth and refresh are kept. The count of screens changed; 0 when the file could not be
// read or written.
inline int RewriteProfileScreens(const std::string& path, const TProfileScreen& to)
{
    std::vector<std::string> lines;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return 0;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    const std::regex screen("^([01]),([0-9]+)$");
    const std::regex mode("^([0-9]+),([0-9]+),([0-9]+),([0-9]+)$");
    int changed = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
    {
        std::smatch s;
        std::smatch m;
        const std::string next = lines[i + 1];
        if (!std::regex_match(lines[i], s, screen) || !std::regex_match(next, m, mode))
            continue;
        if (to.windowed)
            lines[i] = "0," + s[2].str();
        if (to.width > 0 && to.height > 0)
            lines[i + 1] = std::to_string(to.width) + "," + std::to_string(to.height) + "," + m[3].str() + "," + m[4].str();
        ++changed;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines)
        out << line << "\n";
    return out ? changed : 0;
}
