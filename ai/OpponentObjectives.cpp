#include "ai/OpponentObjectives.h"

#include "library/foundation/TStringsDatabase.h"

const char* const g_ObjectiveNameKeys[OBJECTIVE_NAME_COUNT] = {
    "eOpponentObjective_None",
    "eOpponentObjective_CompleteRace1",
    "eOpponentObjective_CompleteRace2",
    "eOpponentObjective_CompleteRace3",
    "eOpponentObjective_PursueAndTwat1",
    "eOpponentObjective_PursueAndTwat2",
    "eOpponentObjective_PursueAndTwat3",
    "eOpponentObjective_RunAway1",
    "eOpponentObjective_RunAway2",
    "eOpponentObjective_RunAway3",
    "eOpponentObjective_GetNearPlayer1",
    "eOpponentObjective_GetNearPlayer2",
    "eOpponentObjective_GetNearPlayer3",
    "eOpponentObjective_Levitate1",
    "eOpponentObjective_Levitate2",
    "eOpponentObjective_Levitate3",
    "eOpponentObjective_KnackeredAndFreewheeling1",
    "eOpponentObjective_KnackeredAndFreewheeling2",
    "eOpponentObjective_KnackeredAndFreewheeling3",
    "eOpponentObjective_Frozen1",
    "eOpponentObjective_Frozen2",
    "eOpponentObjective_Frozen3",
    "eOpponentObjective_WaitForSomeHaplessSod1",
    "eOpponentObjective_WaitForSomeHaplessSod2",
    "eOpponentObjective_WaitForSomeHaplessSod3",
    "eOpponentObjective_ReturnToStart1",
    "eOpponentObjective_ReturnToStart2",
    "eOpponentObjective_ReturnToStart3",
    "eOpponentObjective_FreeDriving1",
    "eOpponentObjective_FreeDriving2",
    "eOpponentObjective_FreeDriving3",
};

TString g_ObjectiveNames[OBJECTIVE_NAME_COUNT] = {
    g_ObjectiveNameKeys[0],  g_ObjectiveNameKeys[1],  g_ObjectiveNameKeys[2],  g_ObjectiveNameKeys[3],
    g_ObjectiveNameKeys[4],  g_ObjectiveNameKeys[5],  g_ObjectiveNameKeys[6],  g_ObjectiveNameKeys[7],
    g_ObjectiveNameKeys[8],  g_ObjectiveNameKeys[9],  g_ObjectiveNameKeys[10], g_ObjectiveNameKeys[11],
    g_ObjectiveNameKeys[12], g_ObjectiveNameKeys[13], g_ObjectiveNameKeys[14], g_ObjectiveNameKeys[15],
    g_ObjectiveNameKeys[16], g_ObjectiveNameKeys[17], g_ObjectiveNameKeys[18], g_ObjectiveNameKeys[19],
    g_ObjectiveNameKeys[20], g_ObjectiveNameKeys[21], g_ObjectiveNameKeys[22], g_ObjectiveNameKeys[23],
    g_ObjectiveNameKeys[24], g_ObjectiveNameKeys[25], g_ObjectiveNameKeys[26], g_ObjectiveNameKeys[27],
    g_ObjectiveNameKeys[28], g_ObjectiveNameKeys[29], g_ObjectiveNameKeys[30],
};

void ResetObjectiveNames()
{
    for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
        g_ObjectiveNames[i] = g_ObjectiveNameKeys[i];
}

void LocaliseObjectiveNames()
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", true);
    if (page == 0)
        return;
    // A name the page lacks keeps its key: it is a debugging aid, not worth a box per name.
    for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
    {
        const TString text = TStringsDatabase::FindText(page, g_ObjectiveNameKeys[i]);
        g_ObjectiveNames[i] = !text.IsEmpty() ? text : TString(g_ObjectiveNameKeys[i]);
    }
}

const TString& GetObjectiveName(int32_t id)
{
    static const TString empty;
    return id >= 0 && id < OBJECTIVE_NAME_COUNT ? g_ObjectiveNames[id] : empty;
}

// --- the objectives and the route-search queue ----------------------------------------------------
// Placeholders until the objectives land.
#include "ai/TAIOpponent.h"

int32_t TAIOpponent::RandomObjectiveVariant(int32_t base)
{
    return base;
}
void TAIOpponent::SetObjective(int32_t, const void*) {}
void TAIOpponent::ChooseObjective(bool) {}
void TAIOpponent::RunObjective(int32_t) {}
void TAIOpponent::SetRacerMode() {}
void TAIOpponent::SetAttackMode() {}
void TAIOpponent::EnqueueRouteSearch(CarDriver*) {}
void TAIOpponent::DequeueRouteSearch() {}
void TAIOpponent::LeaveRouteSearchQueue() {}
TRouteSearchEntry* TAIOpponent::GetRouteSearchEntry() const
{
    return nullptr;
}
