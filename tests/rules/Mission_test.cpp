// The mission interpreter on small scripts with no level around them: the frames a run loop takes,
// the flow commands, subroutine files, the timer ring, the label cache and the error report.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/hud/THud.h"
#include "library/foundation/AssetMgr.h"
#include "rules/Mission.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"
#include "vehicles/TCamera.h"

namespace
{
constexpr const char* kScript = "quest.txt";

// A folder of script files mounted as the asset tree; missions made on it run with no level.
class MissionRun : public ::testing::Test
{
protected:
    MissionRun() : m_Dir("bkn_mission") {}
    ~MissionRun() override
    {
        m_Mission.reset();
        AssetMgr_Destroy();
        kzGame::s_iGameState = GAMESTATE_NONE;
        kzGame::s_iRequestedState = GAMESTATE_STARTUP;
    }

    void Write(const std::string& name, const std::string& text) const { m_Dir.Write("assets/" + name, text); }
    // Writes the script (and the other files) and makes a race mission of it.
    Mission& Start(const std::string& script, const std::map<std::string, std::string>& files = {})
    {
        Write(kScript, script);
        for (const auto& [name, text] : files)
            Write(name, text);
        EXPECT_TRUE(MountAssetFolder(m_Dir.Path()));
        m_Mission = std::make_unique<Mission>(TString(kScript), 0);
        return *m_Mission;
    }
    void Frames(int n, float dt = 0.5f)
    {
        for (int i = 0; i < n; ++i)
            m_Mission->Update(dt);
    }
    // The variables 0 to 9, for a compact comparison.
    std::vector<float> Vars() const { return std::vector<float>(m_Mission->m_fVarArray, m_Mission->m_fVarArray + 10); }
    // Reports since the last Mark.
    int Reports(const std::string& message) const { return CountSinceMark("(Message: [" + message + "])\n"); }
    int AllReports() const { return CountSinceMark("Mission error"); }
    void Mark() { m_Mark = m_Log.Text().size(); }
    int CountSinceMark(const std::string& what) const
    {
        const std::string text = m_Log.Text().substr(m_Mark);
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
    // Ends a row of a table: the next starts on a fresh tree and counts its own reports.
    void EndRow()
    {
        m_Mission.reset();
        AssetMgr_Destroy();
        Mark();
    }

    TempDir m_Dir;
    TempLog m_Log;
    std::unique_ptr<Mission> m_Mission;
    size_t m_Mark = 0;
};

std::vector<float> VarsSet(std::initializer_list<int> indices)
{
    std::vector<float> v(10, 0.0f);
    for (int i : indices)
        v[size_t(i)] = 1.0f;
    return v;
}

// How many frames statements take: each row's variable read after every frame.
TEST_F(MissionRun, FramesEndAtTestsWaitsAndTwentyPasses)
{
    std::string twentyFive;
    for (int i = 0; i < 25; ++i)
        twentyFive += "SET_VAR " + std::to_string(i) + " 1\n";
    struct Case
    {
        const char* name;
        std::string script;
        float dt;
        int var;
        std::vector<float> after;  // the variable after frames 1, 2, ...
    };
    const Case cases[] = {
        // The timer reaches 0 in frame 6 (5 s at 1 s a frame after the frame that set it); the test
        // passes there and the statement after it waits for frame 7.
        {"timer", "SET_TIMER 1 5 TEST_TIMER 1 SET_VAR 0 1", 1.0f, 0, {0, 0, 0, 0, 0, 0, 1, 1}},
        {"twenty passes", twentyFive, 0.5f, 19, {1, 1}},
        {"the 21st in the next frame", twentyFive, 0.5f, 24, {0, 1}},
        {"a loop with WAITVBL", "@loop SET_VAR 0 VARARRAYPLUS 0 1 WAITVBL GOTO loop", 0.5f, 0, {1, 2, 3, 4, 5}},
        {"a loop of JUMPs", "SET_VAR 0 3 @l SET_VAR 0 VARARRAYMINUS 0 1 WAITVBL JUMP JMP_GT VARARRAY 0 l SET_VAR 1 7",
         0.5f, 1, {0, 0, 0, 7}},
        {"a test that holds costs the frame", "TEST_VAR 1 SET_VAR 0 1", 0.5f, 0, {0, 1}},
        {"a test that fails waits", "TEST_VAR 0 SET_VAR 0 1", 0.5f, 0, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.script);
        std::vector<float> seen;
        for (size_t i = 0; i < c.after.size(); ++i)
        {
            Frames(1, c.dt);
            seen.push_back(m_Mission->m_fVarArray[c.var]);
        }
        EXPECT_EQ(seen, c.after);
        EXPECT_EQ(AllReports(), 0);
        EndRow();
    }
}

// Flow commands and subroutine files: the variables set after a few frames and the one report.
TEST_F(MissionRun, FlowCommandsAndSubroutines)
{
    struct Case
    {
        const char* name;
        std::string script;
        std::map<std::string, std::string> files;
        std::vector<float> vars;
        const char* error;  // nullptr: none
    };
    const Case cases[] = {
        {"IF true", "IF TEST_VAR 1 SET_VAR 1 1 ELSE SET_VAR 2 1 ENDIF SET_VAR 3 1", {}, VarsSet({1, 3}), nullptr},
        {"IF false runs ELSE", "IF TEST_VAR 0 SET_VAR 1 1 ELSE SET_VAR 2 1 ENDIF SET_VAR 3 1", {}, VarsSet({2, 3}),
         nullptr},
        {"IF false without ELSE", "IF TEST_VAR 0 SET_VAR 1 1 ENDIF SET_VAR 3 1", {}, VarsSet({3}), nullptr},
        {"a nested IF in the skipped branch is skipped whole",
         "IF TEST_VAR 0 IF TEST_VAR 1 SET_VAR 1 1 ELSE SET_VAR 4 1 ENDIF SET_VAR 5 1 ELSE SET_VAR 2 1 ENDIF "
         "SET_VAR 3 1",
         {}, VarsSet({2, 3}), nullptr},
        {"a nested IF in the branch run",
         "IF TEST_VAR 1 IF TEST_VAR 0 SET_VAR 1 1 ELSE SET_VAR 4 1 ENDIF ELSE SET_VAR 2 1 ENDIF SET_VAR 3 1", {},
         VarsSet({4, 3}), nullptr},
        {"ELSE IF shares the ENDIF",
         "IF TEST_VAR 0 SET_VAR 1 1 ELSE IF TEST_VAR 1 SET_VAR 2 1 ELSE SET_VAR 4 1 ENDIF SET_VAR 3 1", {},
         VarsSet({2, 3}), nullptr},
        {"ELSE IF chain to its last branch",
         "IF TEST_VAR 0 SET_VAR 1 1 ELSE IF TEST_VAR 0 SET_VAR 2 1 ELSE SET_VAR 4 1 ENDIF SET_VAR 3 1", {},
         VarsSet({4, 3}), nullptr},
        {"IF to the end of the text", "IF TEST_VAR 0 SET_VAR 1 1", {}, VarsSet({}), "TOKEN_IF: Reached the end of file."},
        {"ELSE to the end of the text", "IF TEST_VAR 1 SET_VAR 1 1 ELSE SET_VAR 2 1", {}, VarsSet({1}),
         "TOKEN_ELSE: Reached the end of file."},
        {"JUMP taken", "JUMP JMP_GT 1 over SET_VAR 1 1 @over SET_VAR 2 1", {}, VarsSet({2}), nullptr},
        {"JUMP not taken drops its label", "JUMP JMP_EQ 1 over SET_VAR 1 1 @over SET_VAR 2 1", {}, VarsSet({1, 2}),
         nullptr},
        {"JUMP JMP_NE", "JUMP jmp_ne -1 over SET_VAR 1 1 @over SET_VAR 2 1", {}, VarsSet({2}), nullptr},
        {"JUMP JMP_LE at 0", "JUMP JMP_LE 0 over SET_VAR 1 1 @over SET_VAR 2 1", {}, VarsSet({2}), nullptr},
        {"JUMP JMP_LT at 0", "JUMP JMP_LT 0 over SET_VAR 1 1 @over SET_VAR 2 1", {}, VarsSet({1, 2}), nullptr},
        {"JUMP of an unknown kind", "JUMP JMP_XX 1 over SET_VAR 1 1 @over", {}, VarsSet({}),
         "TOKEN_JUMP: Unknown Jump type JMP_XX (JMP+<GT,GE,EQ,LE,LT,NE>)"},
        {"GOTO forward", "GOTO b SET_VAR 1 1 @b SET_VAR 2 1", {}, VarsSet({2}), nullptr},
        {"GOTO without its label", "GOTO x SET_VAR 1 1", {}, VarsSet({}), "NextCommand_GOTO: @x label not found."},
        {"numbers, texts and labels where a command stands", "12 3.5 \"words\" @here SET_VAR 1 1", {}, VarsSet({1}),
         nullptr},
        {"an unknown word", "SET_VAR 1 1 FROB SET_VAR 2 1", {}, VarsSet({1}), "Nexcommand(): Unknown token FROB"},
        {"RETURN outside a subroutine", "RETURN SET_VAR 1 1", {}, VarsSet({}),
         "RETURN: Not in a subroutine (LOAD_FILE token)"},
        {"LOAD_FILE at the start, RETURN", "LOAD_FILE sub.txt start SET_VAR 2 1",
         {{"sub.txt", "SET_VAR 1 1 RETURN SET_VAR 4 1"}}, VarsSet({1, 2}), nullptr},
        {"LOAD_FILE to the end of the file", "LOAD_FILE sub.txt start SET_VAR 2 1", {{"sub.txt", "SET_VAR 1 1"}},
         VarsSet({1, 2}), nullptr},
        {"LOAD_FILE at a label", "LOAD_FILE sub.txt entry SET_VAR 2 1",
         {{"sub.txt", "SET_VAR 4 1 @entry SET_VAR 1 1 RETURN"}}, VarsSet({1, 2}), nullptr},
        {"LOAD_FILE of a missing file", "LOAD_FILE none.txt start SET_VAR 2 1", {}, VarsSet({}),
         "LOAD_FILE: Cannot find file."},
        {"LOAD_FILE of an empty file", "LOAD_FILE sub.txt start SET_VAR 2 1", {{"sub.txt", ""}}, VarsSet({}),
         "LOAD_FILE: Empty File."},
        {"LOAD_FILE at a missing label", "LOAD_FILE sub.txt nowhere SET_VAR 2 1", {{"sub.txt", "SET_VAR 1 1"}},
         VarsSet({}), "LOAD_FILE: Label not found in file"},
        // Subroutines do not nest: the inner RETURN resumes the outer file, whose RETURN then has
        // nothing to go back to.
        {"nested subroutines", "LOAD_FILE a.txt start SET_VAR 3 1",
         {{"a.txt", "LOAD_FILE b.txt start SET_VAR 2 1 RETURN"}, {"b.txt", "SET_VAR 1 1 RETURN"}}, VarsSet({1, 2}),
         "RETURN: Not in a subroutine (LOAD_FILE token)"},
        {"a GOTO inside a subroutine file", "LOAD_FILE sub.txt start SET_VAR 2 1",
         {{"sub.txt", "GOTO in SET_VAR 4 1 @in SET_VAR 1 1 RETURN"}}, VarsSet({1, 2}), nullptr},
    };
    std::string ifs;
    for (int i = 0; i < 5000; ++i)
        ifs += "IF ";
    const Case deep = {"a text of IFs", ifs + "TEST_VAR 1 SET_VAR 1 1", {}, VarsSet({}), "TOKEN_IF: Nested too deeply."};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back(deep);
    for (const Case& c : all)
    {
        SCOPED_TRACE(c.name);
        Start(c.script, c.files);
        Frames(3);
        EXPECT_EQ(Vars(), c.vars);
        if (c.error != nullptr)
        {
            EXPECT_EQ(Reports(c.error), 1);
            EXPECT_EQ(m_Mission->m_nError, -1);
        }
        EXPECT_EQ(AllReports(), c.error != nullptr ? 1 : 0) << m_Log.Text().substr(m_Mark, 3000);
        EndRow();
    }
}

// SET_TIMER keeps the ring of running timers; TEST_TIMER passes on a run-out timer only.
TEST_F(MissionRun, TimersRunInTheirRing)
{
    struct Case
    {
        const char* name;
        const char* script;
        int frames;
        bool passed;  // the SET_VAR after the test ran
    };
    const Case cases[] = {
        {"a timer never set waits for ever", "TEST_TIMER 4 SET_VAR 0 1", 20, false},
        {"a running timer stopped by OFF waits for ever", "SET_TIMER 4 2 SET_TIMER 4 OFF TEST_TIMER 4 SET_VAR 0 1", 20,
         false},
        {"OFF on a timer not running passes in the next frame", "SET_TIMER 4 OFF TEST_TIMER 4 SET_VAR 0 1", 3, true},
        {"a timer out of range is ignored", "SET_TIMER 100 1 TEST_TIMER 4 SET_VAR 0 1", 20, false},
        {"a timer run out", "SET_TIMER 4 1 TEST_TIMER 4 SET_VAR 0 1", 4, true},
        {"a timer set again while running", "SET_TIMER 4 1 SET_TIMER 4 50 TEST_TIMER 4 SET_VAR 0 1", 20, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mission& m = Start(c.script);
        Frames(c.frames);
        EXPECT_EQ(m.m_fVarArray[0], c.passed ? 1.0f : 0.0f);
        EXPECT_EQ(AllReports(), 0);
        EndRow();
    }

    // The ring holds exactly the timers that count down, whatever the order they stop in.
    Mission& m = Start("SET_TIMER 1 1 SET_TIMER 2 3 SET_TIMER 3 2 SET_TIMER 4 10 SET_TIMER 4 OFF WAITVBL");
    Frames(1, 0.5f);
    EXPECT_EQ(m.m_nRunningTimers, 3);
    EXPECT_EQ(m.m_fTimers[4], Mission::kOff);
    const int running[] = {1, 2, 3};
    for (int n : running)
        EXPECT_EQ(m.m_bTimerRunning[n], 1) << n;
    Frames(2, 0.5f);  // timer 1 runs out
    EXPECT_EQ(m.m_nRunningTimers, 2);
    EXPECT_EQ(m.m_bTimerRunning[1], 0);
    EXPECT_EQ(m.m_fTimers[1], 0.0f);
    Frames(2, 0.5f);  // then timer 3
    EXPECT_EQ(m.m_nRunningTimers, 1);
    EXPECT_FLOAT_EQ(m.m_fTimers[2], 1.0f);
    Frames(2, 0.5f);  // and timer 2
    EXPECT_EQ(m.m_nRunningTimers, 0);
    EXPECT_EQ(m.m_pTimerCursor, nullptr);
    EXPECT_EQ(m.m_fTimers[2], 0.0f);
}

// An error stops the script and asks for the in-game state once, however many frames follow.
TEST_F(MissionRun, AnErrorRequestsTheInGameStateOnce)
{
    Mission& m = Start("SET_VAR 1 1 GOTO nowhere SET_VAR 2 1");
    kzGame::s_iGameState = kzGame::s_iRequestedState = GAMESTATE_INGAME_CUTSCENE;
    Frames(1);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    EXPECT_EQ(m.m_nError, -1);
    kzGame::s_iRequestedState = GAMESTATE_INGAME_CUTSCENE;
    Frames(5);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_CUTSCENE);
    EXPECT_EQ(Vars(), VarsSet({1}));
    EXPECT_EQ(AllReports(), 1);
    // The report names the line and the statement it stopped at.
    EXPECT_EQ(m_Log.Count("Mission error:\n(Line   : 1)\n(String : [GOTO  nowhere SET_VAR 2 1])\n"
                          "(Message: [NextCommand_GOTO: @nowhere label not found.])\n"),
              1);
}

// A jump back to a label is answered from the cache; a reader's entries leave with the reader, so a
// later subroutine file never lands on a place cached in an earlier one.
TEST_F(MissionRun, TheLabelCacheHoldsOnlyLiveReaders)
{
    Mission& m = Start("@top SET_VAR 0 VARARRAYPLUS 0 1 WAITVBL JUMP JMP_LT VARARRAYMINUS 0 3 top "
                       "LOAD_FILE a.txt start LOAD_FILE b.txt start SET_VAR 3 1",
                       {{"a.txt", "GOTO in SET_VAR 4 1 @in SET_VAR 1 1 RETURN"},
                        {"b.txt", "SET_VAR 5 1 SET_VAR 6 1 GOTO in SET_VAR 7 1 @in SET_VAR 2 1 RETURN"}});
    Frames(2);
    ASSERT_EQ(m.m_Labels.count, 1);
    EXPECT_STREQ(m.m_Labels.head->label.c_str(), "@top");
    EXPECT_EQ(m.m_Labels.head->reader, m.m_pLex);
    Frames(3);
    const std::vector<float> expected = {3, 1, 1, 1, 0, 1, 1, 0, 0, 0};
    EXPECT_EQ(Vars(), expected);
    EXPECT_EQ(AllReports(), 0);
    for (const MissionLabel* l = m.m_Labels.head; l != nullptr; l = l->next)
        EXPECT_EQ(l->reader, m.m_pLex) << l->label.c_str();
    EXPECT_EQ(m.m_Labels.count, 1);
}

TEST_F(MissionRun, GotoScansInExactCaseOnceAndThenRestoresTheCachedPlace)
{
    Start("@a SET_VAR 0 VARARRAYPLUS 0 1 WAITVBL GOTO A");
    Frames(2);
    EXPECT_EQ(Reports("NextCommand_GOTO: @A label not found."), 1);
    EndRow();

    Mission& m = Start("@a SET_VAR 0 VARARRAYPLUS 0 1 WAITVBL GOTO a");
    Frames(4);
    EXPECT_EQ(m.m_fVarArray[0], 4.0f);
    ASSERT_EQ(m.m_Labels.count, 1);
    EXPECT_STREQ(m.m_Labels.head->label.c_str(), "@a");
    EXPECT_EQ(AllReports(), 0);
}

// SET_MISSION_STOP halts the script for good; a mission with an empty name is inert.
TEST_F(MissionRun, StopAndInertMissions)
{
    Mission& m = Start("SET_VAR 1 1 SET_MISSION_STOP SET_VAR 2 1");
    Frames(5);
    EXPECT_EQ(m.m_nCommand, Mission::TOKEN_SET_MISSION_STOP);
    EXPECT_EQ(Vars(), VarsSet({1}));
    m_Mission.reset();

    Mission inert(TString(""), 0);
    EXPECT_EQ(inert.m_pLex, nullptr);
    inert.Update(0.5f);
    EXPECT_EQ(inert.m_fArrowAngle, 0.0f);
    EXPECT_EQ(inert.GetResult(), 0);
    EXPECT_EQ(AllReports(), 0);
}

// A level script runs its statements, timers and variables but none of the race mission's frame work.
TEST_F(MissionRun, ALevelScriptSkipsTheRaceWork)
{
    Write(kScript, "SET_TIMER 2 1 TEST_TIMER 2 SET_VAR 0 1");
    ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));
    THud hud(nullptr, 640, 480);
    ScopedGlobal<THud*> useHud(g_pHud, &hud);
    TCamera camera;
    ScopedGlobal<TCamera*> useCamera(kzGame::s_pPlayerCamera, &camera);
    Mission level(TString(kScript), 1);
    Mission race(TString(kScript), 0);
    // Both hold a scripted camera on a fixed point.
    for (Mission* m : {&level, &race})
    {
        m->m_bScriptCamera = 1;
        m->m_PosRefs[Mission::POSREF_CAMERA_EYE].offset = Vec3{1.0f, 2.0f, 3.0f};
    }
    const auto run = [&](Mission& m) {
        hud.SetMissionStatusText("from before");
        camera.m_FixedEye = Vec3{0.0f, 0.0f, 0.0f};
        m.Update(0.5f);
    };
    for (int i = 0; i < 4; ++i)
    {
        run(level);
        EXPECT_EQ(hud.m_MissionStatus, "from before") << "the level script leaves the statistics line";
        EXPECT_EQ(camera.m_FixedEye.x, 0.0f) << "and the camera";
        run(race);
        EXPECT_EQ(hud.m_MissionStatus, "") << "the race mission clears a line it has no text for";
        EXPECT_EQ(camera.m_FixedEye.y, 2.0f) << "and holds its camera";
    }
    EXPECT_EQ(level.m_fVarArray[0], 1.0f);
    EXPECT_EQ(race.m_fVarArray[0], 1.0f);
    EXPECT_EQ(level.m_fArrowAngle, 0.0f);
    EXPECT_FLOAT_EQ(race.m_fArrowAngle, 4.0f);
}

// Skipping the cut-scene drops pending tests as passed until a command that ends the cut-scene.
TEST_F(MissionRun, SkippingTheCutsceneDropsPendingTests)
{
    Mission& m = Start("TEST_VAR 0 SET_VAR 1 1 IF TEST_VAR 0 SET_VAR 2 1 ENDIF TEST_TIMER 5 SET_VAR 3 1");
    Frames(2);
    EXPECT_EQ(Vars(), VarsSet({}));
    m.SkipCutscene();
    Frames(2);
    EXPECT_EQ(Vars(), VarsSet({1, 2, 3}));
}

// A script that is not there, or that names a static that is not, is fatal; the mission that was
// being made leaves nothing behind (the leak check of the sanitizer build sees to that).
TEST_F(MissionRun, AMissingScriptOrStaticIsFatal)
{
    ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));
    EXPECT_NE(ErrorOf([] { Mission m(TString("none.txt"), 0); }).find("none.txt"), std::string::npos);
    AssetMgr_Destroy();
    Write(kScript, "SET_TIMER 1 5 CREATE_STATIC 1 \"nowall.txt\"");
    ASSERT_TRUE(MountAssetFolder(m_Dir.Path()));
    EXPECT_NE(ErrorOf([] { Mission m(TString(kScript), 0); }).find("nowall.txt"), std::string::npos);
}

// The current statement with the rest of its line, as the report and the script view show it, is cut
// to the display's text buffer.
TEST_F(MissionRun, TheContextIsCutToTheDisplaysBuffer)
{
    std::string line = "\"" + std::string(1000, 'a') + "\" WAITVBL";
    for (int i = 0; i < 100; ++i)
        line += " SET_VAR 1 1";
    Mission& m = Start(line);
    Frames(1);
    EXPECT_EQ(m.m_Context.Length(), Mission::kTextBufferSize - 1);
    EXPECT_EQ(std::string(m.m_Context.c_str()).substr(0, 4), "aaaa");
    EXPECT_EQ(m.m_nCommand, Mission::TOKEN_WAITVBL);
}

// Global values outlive the mission that set them.
TEST_F(MissionRun, GlobalValuesSurviveTheMission)
{
    Start("SET_GLOBAL 7 42");
    Frames(1);
    EndRow();
    Mission& next = Start("SET_VAR 0 GLOBALVAR 7");
    Frames(1);
    EXPECT_EQ(next.m_fVarArray[0], 42.0f);
    Mission::s_fGlobalVars[7] = 0.0f;
}
}  // namespace
