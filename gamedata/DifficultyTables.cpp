/*
 * Reads the reward and price tables from a text file and picks a value from them by the current
 * difficulty. The tables start with built-in values, so a key missing from the file keeps its
 * default. The difficulty is looked up at each call, so a changed setting counts from the next
 * one.
 */
#include "gamedata/DifficultyTables.h"

#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Descriptor.h"

TDifficultyTables g_DifficultyTables;

namespace
{
// An index outside the tables becomes 1: a difficulty of 3 reads RecoverCost[1], which is 3000 by
// default.
int32_t Level()
{
    const int32_t level = g_GameDataSettings.iDifficulty;
    return level >= 0 && level <= 2 ? level : 1;
}
} // namespace

int32_t diff_Value(const int32_t (&table)[3])
{
    return table[Level()];
}

float diff_Value(const float (&table)[3])
{
    return table[Level()];
}

void ReadDifficultyFile()
{
    TDifficultyTables& t = g_DifficultyTables;
    TPtrList b;
    // Each binding takes three values, so the target must be an array of three.
    auto ints = [&](const char* k, int32_t* v) { b.Append((new TTokenBinding)->InitInt(k, v, 3)); };
    ints("PED_CREDITS", t.PedCredits);
    ints("PED_TIME", t.PedTime);
    ints("CHECKPOINT_CREDITS", t.CheckpointCredits);
    ints("CAR_DAMAGE_CREDITS", t.CarDamageCredits);
    b.Append((new TTokenBinding)->InitFloat("CAR_DAMAGE_TIME", t.CarDamageTime, 3));
    ints("CAR_WASTE_CREDITS", t.CarWasteCredits);
    ints("CAR_WASTE_TIME", t.CarWasteTime);
    ints("CUNNING_STUNT_BONUS", t.CunningStuntBonus);
    ints("REPAIR_COST", t.RepairCost);
    ints("RECOVER_COST", t.RecoverCost);
    ints("APO_COST_ARMOUR", t.ApoCostArmour);
    ints("APO_SLOT_COST_ARMOUR", t.ApoSlotCostArmour);
    ints("APO_TRADEIN_ARMOUR", t.ApoTradeInArmour);
    ints("APO_COST_POWER", t.ApoCostPower);
    ints("APO_SLOT_COST_POWER", t.ApoSlotCostPower);
    ints("APO_TRADEIN_POWER", t.ApoTradeInPower);
    ints("APO_COST_OFFENSIVE", t.ApoCostOffensive);
    ints("APO_SLOT_COST_OFFENSIVE", t.ApoSlotCostOffensive);
    ints("APO_TRADEIN_OFFENSIVE", t.ApoTradeInOffensive);
    b.Append((new TTokenBinding)->InitSkipOrEnd("DIFFICULTY", false));
    b.Append((new TTokenBinding)->InitSkipOrEnd("END", true));
    if (g_pAssetMgr)
        g_pAssetMgr->PushSearchState();
    // The saved search state has to be popped on failure too, or the push would stay unmatched;
    // the error then goes on to the caller.
    try
    {
        ReadDescriptorFile("difficulty.txt", b);
    }
    catch (...)
    {
        if (g_pAssetMgr)
            g_pAssetMgr->PopSearchState();
        throw;
    }
    if (g_pAssetMgr)
        g_pAssetMgr->PopSearchState();
}
