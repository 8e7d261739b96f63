#pragma once
// What the two placement editors' tests share: a frame's keys from one letter, and a file's text.
#include <cstdint>
#include <string>
#include <vector>

#include "Core/controls/PlacementKeys.h"
#include "platform/sys/SysFile.h"

namespace placementtest
{
// S select, U up, D down, P place, X delete, C select the closest; any other letter presses nothing.
inline PlacementKeys Key(char which)
{
    PlacementKeys k;
    k.select = which == 'S';
    k.up = which == 'U';
    k.down = which == 'D';
    k.place = which == 'P';
    k.remove = which == 'X';
    k.selectClosest = which == 'C';
    return k;
}

// The file's bytes as text; empty when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    sys_ReadWholeFile(path.c_str(), bytes);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace placementtest
