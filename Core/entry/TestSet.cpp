/*
 * Runs a list of races one after another, each for a fixed time. The dialog procedure fills two
 * list boxes, and OK turns the right-hand one into a linked list of race numbers held by
 * g_pTestSet, takes the first number out into g_iTestSetNextRace and sets g_bTestSetRunning. From
 * then on each call of TestSet_Step looks at the game state, notes the clock when a level comes
 * into play and requests the next level once its time is over. The time and order choices are
 * stored in the set, but Step and NextLevel do not read them.
 */
#include "Core/entry/TestSet.h"

#include <cstdlib>
#include <string>

#include "Core/base/kzGame.h"
#include "Core/entry/AppEntry.h"
#include "gamedata/BleakDB.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysMessageBox.h"

TestSet* g_pTestSet = nullptr;
bool g_bTestSetRunning = false;
int32_t g_iTestSetNextRace = 0;
float g_fTestSetLevelStart = 0.0f;
bool g_bTestSetLevelOpen = false;

TestSet::TestSet() = default;

TestSet::~TestSet()
{
    // The set owns each entry and the separately allocated number in it. The next pointer is read
    // before the delete, as the entry is gone afterwards.
    for (Entry* e = m_pFirst; e;)
    {
        Entry* next = e->next;
        delete e->race;
        delete e;
        e = next;
    }
}

void TestSet::Append(int32_t race)
{
    auto* e = new Entry{nullptr, new int32_t(race)};
    if (m_pLast)
        m_pLast->next = e;
    else
        m_pFirst = e;
    m_pLast = e;
    ++m_iCount;
}

int32_t TestSet::NextLevel()
{
    // -1 is the end mark, so a race number of -1 in the list would end the set early. Otherwise
    // the walk starts at the head: position 2 follows two next pointers and returns the third race
    // appended.
    if (m_iPosition >= m_iCount)
        return -1;
    Entry* e = m_pFirst;
    for (int32_t i = 0; i < m_iPosition && e; ++i)
        e = e->next;
    ++m_iPosition;
    return e ? *e->race : -1;
}

DlgTemplate app_TestParametersTemplate()
{
    DlgTemplate t;
    t.id = TESTSET_DIALOG;
    t.title = "Test Parameters";
    t.width = 440;
    t.height = 330;
    // The two DLG_GROUP_START flags split the radio buttons into a time group and an order group,
    // so one of each can be checked together.
    t.Add(DlgControlKind::Static, 0, "Available levels", 10, 8, 170, 18)
        .Add(DlgControlKind::ListBox, TESTSET_AVAILABLE, "", 10, 28, 170, 180, DLG_MULTI_SELECT)
        .Add(DlgControlKind::Button, TESTSET_ADD, "->", 190, 70, 60, 26)
        .Add(DlgControlKind::Button, TESTSET_REMOVE, "<-", 190, 110, 60, 26)
        .Add(DlgControlKind::Static, 0, "Levels to test", 260, 8, 170, 18)
        .Add(DlgControlKind::ListBox, TESTSET_TO_TEST, "", 260, 28, 170, 180, DLG_MULTI_SELECT)
        .Add(DlgControlKind::Radio, TESTSET_RANDOM_TIME, "Random", 10, 220, 170, 20, DLG_GROUP_START)
        .Add(DlgControlKind::Radio, TESTSET_TIMED, "This long in minutes", 10, 242, 170, 20)
        .Add(DlgControlKind::Radio, TESTSET_UNTIL_BROKEN, "Until it breaks", 10, 264, 170, 20)
        .Add(DlgControlKind::Edit, TESTSET_MINUTES, "", 180, 242, 60, 22)
        .Add(DlgControlKind::Radio, TESTSET_SEQUENTIAL, "Sequentially", 260, 220, 170, 20, DLG_GROUP_START)
        .Add(DlgControlKind::Radio, TESTSET_RANDOM_ORDER, "Randomly", 260, 242, 170, 20)
        .Add(DlgControlKind::Radio, TESTSET_EXHAUSTIVE, "Exhaustively Randomly", 260, 264, 170, 20)
        .Add(DlgControlKind::Button, 1, "OK", 260, 296, 80, 26, DLG_DEFAULT_BUTTON)
        .Add(DlgControlKind::Button, 2, "Cancel", 350, 296, 80, 26);
    return t;
}

namespace
{
void FinishOk(Dialog& dlg)
{
    const int32_t count = dlg.GetItemCount(TESTSET_TO_TEST);
    // An empty list acts like Cancel: a set from an earlier OK stays as it was.
    if (count == 0)
    {
        dlg.End(0);
        return;
    }
    auto* set = new (std::nothrow) TestSet();
    if (!set)
    {
        g_pAppMessageBox->Show("Memory allocation failure", "Error", SYS_MB_OK | SYS_MB_ICONERROR);
        dlg.End(0);
        return;
    }
    if (dlg.GetCheck(TESTSET_RANDOM_TIME))
        set->m_iTimeMode = 0;
    else if (dlg.GetCheck(TESTSET_TIMED))
    {
        std::string text = dlg.GetText(TESTSET_MINUTES).substr(0, TESTSET_MINUTES_MAX);
        // A text that is no number reads as 0 minutes.
        const float minutes = float(std::atof(text.c_str()));
        set->m_iTimeMode = 1;
        set->m_fMinutes[0] = set->m_fMinutes[1] = minutes;
    }
    else
        set->m_iTimeMode = 2;
    set->m_iOrder = dlg.GetCheck(TESTSET_RANDOM_ORDER) ? 1 : dlg.GetCheck(TESTSET_EXHAUSTIVE) ? 2 : 0;
    for (int32_t i = 0; i < count; ++i)
        set->Append(int32_t(dlg.GetItemData(TESTSET_TO_TEST, i)));
    // The old set goes only now that the new one is filled, so the early returns above leave
    // g_pTestSet usable.
    delete g_pTestSet;
    g_pTestSet = set;
    g_bTestSetRunning = true;
    g_bTestSetLevelOpen = false;
    g_iTestSetNextRace = g_pTestSet->NextLevel();
    dlg.End(1);
}
} // namespace

bool app_TestParametersDialogProc(Dialog& dlg, const DlgMessage& msg)
{
    switch (msg.event)
    {
    case DlgEvent::Init:
    {
        // The item data is the race's position in m_Races. It travels with the item to the other
        // list box and ends up as kzGame::s_iRaceIndex.
        int32_t index = 0;
        if (g_pBleakDB)
            for (void* item : g_pBleakDB->m_Races)
                dlg.AddItem(TESTSET_AVAILABLE, static_cast<const RaceInfo*>(item)->m_Name.c_str(), index++);
        dlg.SetCheck(TESTSET_RANDOM_TIME, true);
        dlg.SetCheck(TESTSET_SEQUENTIAL, true);
        dlg.SetText(TESTSET_MINUTES, "5");
        dlg.Enable(TESTSET_MINUTES, false);
        return true;
    }
    case DlgEvent::Command:
        switch (msg.id)
        {
        case TESTSET_ADD:
            // Items are copied, not moved, so a race added twice is listed twice and runs twice.
            for (int32_t i : dlg.GetSelectedItems(TESTSET_AVAILABLE))
                dlg.AddItem(TESTSET_TO_TEST, dlg.GetItemText(TESTSET_AVAILABLE, i),
                            dlg.GetItemData(TESTSET_AVAILABLE, i));
            break;
        case TESTSET_REMOVE:
        {
            const std::vector<int32_t> chosen = dlg.GetSelectedItems(TESTSET_TO_TEST);
            // Deleting from the back keeps the remaining indices valid: with 1 and 3 chosen,
            // deleting 1 first would turn 3 into 2. This relies on the selection coming in
            // ascending order.
            for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
                dlg.DeleteItem(TESTSET_TO_TEST, *it);
            break;
        }
        case TESTSET_RANDOM_TIME:
        case TESTSET_UNTIL_BROKEN: dlg.Enable(TESTSET_MINUTES, false); break;
        case TESTSET_TIMED: dlg.Enable(TESTSET_MINUTES, true); break;
        case 1: FinishOk(dlg); break;
        case 2: dlg.End(0); break;
        default: break;
        }
        return true;
    default: return false;
    }
}

void TestSet_Step()
{
    if (!g_bTestSetRunning || !g_pTestSet)
        return;
    // After a request the old level may still be in game while g_bTestSetLevelOpen is already
    // false. Without this return it would be taken for the new level and start its clock too
    // early.
    if (kzGame::IsStateChangePending())
        return;
    if (kzGame::GetGameState() == GAMESTATE_INGAME && !g_bTestSetLevelOpen)
    {
        // The minute counts from the level's being in play, not from the program's start.
        g_bTestSetLevelOpen = true;
        g_fTestSetLevelStart = kzGame::s_fGameClock;
        dbg_Printf("test-set: race %d in play at %.2f s\n", int(kzGame::s_iRaceIndex), double(g_fTestSetLevelStart));
        return;
    }
    // A level opened at 12.5 s is left on the first tick with the clock past 72.5 s.
    if (!g_bTestSetLevelOpen || kzGame::s_fGameClock - g_fTestSetLevelStart <= TESTSET_LEVEL_SECONDS)
        return;
    const int32_t next = g_pTestSet->NextLevel();
    if (next == -1)
    {
        g_bTestSetRunning = false;
        dbg_Printf("All levels tested ok.\n");
        return;
    }
    g_iTestSetNextRace = next;
    // Clearing the flag lets the next in-game state take a fresh start time; the race index is set
    // before the request that loads it.
    g_bTestSetLevelOpen = false;
    kzGame::s_iRaceIndex = next;
    kzGame::RequestGameState(GAMESTATE_START_LEVEL);
}

void TestSet_Reset()
{
    delete g_pTestSet;
    g_pTestSet = nullptr;
    g_bTestSetRunning = false;
    g_bTestSetLevelOpen = false;
    g_iTestSetNextRace = 0;
    g_fTestSetLevelStart = 0.0f;
}
