#pragma once
// The level test set: the tester picks races in the "Test Parameters" dialog (resource 137); the
// game then loads each in turn, lets it run a minute from the moment the level is in play, and moves
// on until the list is done, when "All levels tested ok." goes to the log. The first race starts as
// soon as the front end is up, as a race given on the command line does.
#include <cstdint>

#include "platform/dialog/Dialog.h"

constexpr int32_t TESTSET_DIALOG = 137;
enum : int32_t
{
    TESTSET_ADD = 1002,
    TESTSET_REMOVE = 1003,
    TESTSET_TO_TEST = 1095,
    TESTSET_AVAILABLE = 1096,
    TESTSET_SEQUENTIAL = 1097,
    TESTSET_RANDOM_ORDER = 1098,
    TESTSET_MINUTES = 1099,
    TESTSET_RANDOM_TIME = 1100,
    TESTSET_TIMED = 1101,
    TESTSET_UNTIL_BROKEN = 1102,
    TESTSET_EXHAUSTIVE = 1103,
};
// Seconds each level runs, whatever the dialog's time choice (the choices are recorded only).
constexpr float TESTSET_LEVEL_SECONDS = 60.0f;
constexpr size_t TESTSET_MINUTES_MAX = 127;

class TestSet
{
public:
    struct Entry
    {
        Entry* next = nullptr;
        int32_t* race = nullptr;
    };

    TestSet();
    ~TestSet();
    TestSet(const TestSet&) = delete;
    TestSet& operator=(const TestSet&) = delete;

    void Append(int32_t race);
    // The race of the entry at the position, the position moved on; -1 once the list is done.
    int32_t NextLevel();

    int32_t m_iCount = 0;
    Entry* m_pFirst = nullptr;
    Entry* m_pLast = nullptr;
    float m_fMinutes[2] = {0.0f, 0.0f};
    int32_t m_iTimeMode = 2; // 0 random, 1 the typed minutes, 2 until it breaks
    int32_t m_iOrder = 0;    // 0 sequentially, 1 randomly, 2 exhaustively randomly
    int32_t m_iPosition = 0;
};

// The one set, from the dialog's OK on; null before.
extern TestSet* g_pTestSet;
// The game core's globals of the set.
extern bool g_bTestSetRunning;
extern int32_t g_iTestSetNextRace;
extern float g_fTestSetLevelStart;
extern bool g_bTestSetLevelOpen; // the in-game state opened for the level that runs

DlgTemplate app_TestParametersTemplate();
bool app_TestParametersDialogProc(Dialog& dlg, const DlgMessage& msg);

// The game core's tick: the minute of the level in play, then the next race or the end of the set.
void TestSet_Step();
// Forgets the set (tests).
void TestSet_Reset();
