#pragma once
// The pregame texts of the demo: "assets\strings\UK\pregame_UK.txt", "pregame_UKzombie.txt" beside
// it, and the US pair, one line a text (a key word, then its quoted text) for every dialog that
// comes before the game's string database: launcher, loading notice, profiling question, options
// sheet and its pages, display set-up and the paint shop's labels.
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

// The keys every demo pregame file holds, in file order.
std::vector<std::string> demo_PregameKeys();

// The four files, paths below the game folder.
std::vector<TDemoFile> demo_BuildPregameFiles();
