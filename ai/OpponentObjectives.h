#pragma once
// The opponents' objective names: 31 texts indexed by objective id, in groups of three variants of
// one behaviour. Each holds its key until start-up localises it; an opponent shows the text of its
// current objective.
#include <cstdint>

#include "library/foundation/TString.h"

constexpr int32_t OBJECTIVE_NAME_COUNT = 31;

// The keys, by id.
extern const char* const g_ObjectiveNameKeys[OBJECTIVE_NAME_COUNT];
// The texts, by id.
extern TString g_ObjectiveNames[OBJECTIVE_NAME_COUNT];

// Replaces every name by the text under its key on the page "Misc_Strings" of the current language
// (loaded when it is not). A name without a text there, or every name without the page, keeps its key.
void LocaliseObjectiveNames();
// The keys back in place (tests, and a language change before localising again).
void ResetObjectiveNames();
// The name of an objective id; "" outside 0 to 30.
const TString& GetObjectiveName(int32_t id);
