#pragma once
// The game folder the car-screen tests start from: the demo's files, the default options, the
// demo's prices per difficulty and one race on the demo city. The cars are each test's own. Also
// the printed output of a call, which the screens' log lines are read from.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "gamedata/GameOptions.h"
#include "tests/common/TempDir.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"

inline bool WriteGarageGameFiles(const TempDir& game, std::string& error)
{
    if (demo_WriteFiles(game.Path(), error) <= 0)
        return false;
    game.Write("assets/Options.txt", GameOptions::FormatDefaults(false));
    for (const TDemoFile& f : demo_BuildDatabaseFiles())
        if (f.path == DEMO_DIFFICULTY_FILE)
            game.Write(f.path, f.bytes);
    game.Write("assets/races.txt", std::string("RACE \"Opening\"\n  NAME \"Opening\"\n  TRACK \"DemoCity\"\nEND\n"));
    game.Write("assets/text/Races_Strings_UK.txt",
               std::string("RACE \"Opening\"\n  WORLD \"A\"\n  DISPLAY_NAME \"Opening\"\nEND\n"));
    game.Write(std::string(DEMO_CITY_FOLDER) + "/DemoCity.txt", std::string("NAME \"Demo City\"\n"));
    return true;
}

namespace garagetest
{
// What fn printed.
inline std::string Capture(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

inline bool Has(const std::string& out, const std::string& part)
{
    return out.find(part) != std::string::npos;
}
}  // namespace garagetest
