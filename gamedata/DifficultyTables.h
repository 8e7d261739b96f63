#pragma once
// The career's per-difficulty rewards, times and prices: three values each (easy, normal, hard),
// read from "difficulty.txt" over the built-in defaults.
#include <cstdint>

struct TDifficultyTables
{
    int32_t PedCredits[3] = {300, 200, 150};
    int32_t PedTime[3] = {15, 10, 5};
    int32_t CheckpointCredits[3] = {2000, 1000, 500};
    int32_t CarDamageCredits[3] = {15, 13, 11};
    float CarDamageTime[3] = {1.0f, 0.75f, 0.5f};
    int32_t CarWasteCredits[3] = {3000, 2000, 1000};
    int32_t CarWasteTime[3] = {30, 23, 15};
    int32_t CunningStuntBonus[3] = {2000, 1000, 500};
    int32_t RepairCost[3] = {10, 20, 30};
    int32_t RecoverCost[3] = {2000, 3000, 4000};
    int32_t ApoCostArmour[3] = {};
    int32_t ApoSlotCostArmour[3] = {};
    int32_t ApoTradeInArmour[3] = {};
    int32_t ApoCostPower[3] = {};
    int32_t ApoSlotCostPower[3] = {};
    int32_t ApoTradeInPower[3] = {};
    int32_t ApoCostOffensive[3] = {};
    int32_t ApoSlotCostOffensive[3] = {};
    int32_t ApoTradeInOffensive[3] = {};
};

extern TDifficultyTables g_DifficultyTables;

// Reads "difficulty.txt" (a missing file is fatal) into the tables; the search positions of the
// asset manager are kept.
void ReadDifficultyFile();
// The table's value at the current difficulty (an index outside 0 to 2 reads the normal value).
int32_t diff_Value(const int32_t (&table)[3]);
float diff_Value(const float (&table)[3]);
