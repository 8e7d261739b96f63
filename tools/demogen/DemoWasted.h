#pragma once
// The wasted-message templates of the demo, "assets/text/wasted_<code>.txt" for each country the
// demo's pregame texts cover: three sections (the player wasted itself, wasted by a car, no
// particular cause) of quoted templates with %1 the victim, %2 the culprit and %% a percent sign.
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

// The text every demo country's file holds.
std::string demo_WastedText();
// The server's default game rotation, "assets/gamescript.txt": two games on the arena, Free For All
// then Fox'n'Hounds, each against the clock.
std::string demo_GameScriptText();

// The network's text files: the wasted messages of every country and the game rotation.
std::vector<TDemoFile> demo_BuildWastedFiles();
