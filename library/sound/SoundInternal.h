#pragma once
// What the sample-list, quote and level loaders share.
#include <cstdint>

#include "library/foundation/TLex.h"
#include "library/foundation/TString.h"

// The numbers of one entry, as a list or a quote description gives them.
struct TSoundEntryFields
{
    int32_t loopStart = 0, loopEnd = 0, loopCount = 0, retriggerMs = 0;
    int32_t defaultRate = 0, rateFullPitch = 0, rateZeroPitch = 0;
    int32_t volumeBase = 0, volumeTop = 0;
    float minDistance = 0.0f, maxDistance = 0.0f;
    int32_t groupSize = 1;
    int32_t maxInstances = 0;
    uint32_t flags = 0;
};

// The group size of an entry with `variations` records after its first. Saturated: a list may give
// any count, and the groups are cut to the records loaded (sound_CutGroups) before anything uses them.
inline int32_t sound_GroupSize(int32_t variations)
{
    return variations == INT32_MAX ? INT32_MAX : variations + 1;
}

// Loads one record at the next free index: takes the WAV, enters the name (a name already in the
// table is not entered again and takes the last entered index as its head) and counts it. On any
// failure logs one line naming listName (limitFormat, with listName, for a full table) and answers
// false; the record stays free and the name table unchanged.
bool sound_AddSample(const char* fileName, const char* sampleName, const TSoundEntryFields& fields,
                     const char* listName, const char* limitFormat);
// The table's name lookup alone: the index, or -1.
int32_t sound_LookUpName(const char* name);
// Cuts every record's group size to the records that follow it under its name and head, so that a
// variation drawn from a group never leaves it.
void sound_CutGroups();

// Typed reads that answer false instead of raising on a token of another kind.
bool sound_ReadInt(TLex& lex, int32_t& out);
bool sound_ReadReal(TLex& lex, float& out);
bool sound_ReadWord(TLex& lex, TString& out);
