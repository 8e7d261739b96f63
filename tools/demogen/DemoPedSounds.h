#pragma once
// The pedestrians' sounds: the sound groups' voices and thumps and the smasher's "POLE" in a patch
// list of their own (named in "patchlists.txt"), and the quote types BASIC and ZOMBIE, a male and a
// female set of seven recordings each, as lines of "Quotes.txt".
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr int32_t DEMO_PED_PATCH_NUMBER = 6;
constexpr const char* DEMO_PED_PATCH_LIST = "Patchlist6.txt";

// The samples and their patch list.
void demo_AddPedSampleFiles(std::vector<TDemoFile>& files);
// The quote types' lines of "Quotes.txt", and their recordings.
std::string demo_PedQuoteLines();
void demo_AddPedQuoteFiles(std::vector<TDemoFile>& files);
