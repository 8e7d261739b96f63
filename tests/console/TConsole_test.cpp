/*
 * Tests the console's command line, variables, history, editing, printing, key input and logging
 * without drawing anything. Most tests push bytes into the text key queue, let Update take them,
 * and read back the rows, cursor, history or bound variables. The cursor is one index into the
 * whole character buffer, row times CONSOLE_COLUMNS plus column, and both that buffer and the
 * history wrap around. Text mode is a static setting shared by all consoles, so the tests that
 * turn it on turn it off again. The last fixture takes its keys from a fake input backend through
 * the input manager instead.
 */
#include "library/console/TConsole.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "library/input/TBufferedKeyboard.h"
#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"
#include "platform/sys/SysConsole.h"
#include "platform/sys/SysTerminal.h"
#include "tests/common/TempLog.h"

#include <unistd.h>

namespace
{
// A console without renderer or input; keys go through the text-console key queue.
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A closed console leaves its keys in the queue, so it has to be open before anything is
        // typed.
        console.Toggle();
        // The console writes through these pointers, so a typed line changes the fixture's own
        // members. The final false says that the name is given in plain form, not scrambled.
        console.AddFloatVar("speed", &speed, false);
        console.AddIntVar("count", &count, false);
        console.AddBoolVar("flag", &flag, false);
    }

    // Types the text one character at a time: '\n' is Enter.
    void Type(const std::string& text)
    {
        for (char c : text)
        {
            console.QueueTextKey(uint8_t(c == '\n' ? 13 : c));
            // Updating after each key keeps the ring from filling, so the text may be longer than
            // the ring.
            console.Update();
        }
    }
    // Only queues the byte; the test calls Update itself.
    void QueueRaw(int code) { console.QueueTextKey(uint8_t(code)); }
    void Up()
    {
        // 224 announces a special key and the next byte says which. The two make a single queued
        // key, so one Update is enough.
        console.QueueTextKey(224);
        console.QueueTextKey(72);
        console.Update();
    }
    void Down()
    {
        console.QueueTextKey(224);
        console.QueueTextKey(80);
        console.Update();
    }
    std::string Row(int row) const { return console.GetRow(row).c_str(); }
    std::string CursorRow() const { return Row(console.GetCursor() / CONSOLE_COLUMNS); }

    TConsole console{nullptr, "console_bgnd", "LucidaConsole6x10"};
    float speed = 12.5f;
    int32_t count = 3;
    uint8_t flag = 0;
};

// The last three fields are the values of all three variables after the line, starting from 12.5,
// 3 and 0, so a line that touched the wrong variable shows too.
struct VarCase
{
    const char* line;
    const char* output;
    float speed;
    int32_t count;
    uint8_t flag;
};

TEST_F(ConsoleTest, VariablesStoreTheirFirstWordAndPrintTheirValue)
{
    // A bare name only reads the variable, but a name with a trailing space has an empty argument,
    // which stores 0, as does a word that is no number. Integers out of range stop at the int32_t
    // limits instead of wrapping, and a flag turns any of the nonzero numbers tried here into 1.
    const VarCase cases[] = {
        {"speed 90", "90.000000", 90.0f, 3, 0},
        {"speed", "12.500000", 12.5f, 3, 0},
        {"speed ", "0.000000", 0.0f, 3, 0},
        {"speed -1.25 7", "-1.250000", -1.25f, 3, 0},
        {"speed fast", "0.000000", 0.0f, 3, 0},
        {"count 12 7", "12", 12.5f, 12, 0},
        {"count -5", "-5", 12.5f, -5, 0},
        {"count", "3", 12.5f, 3, 0},
        {"count 99999999999999", "2147483647", 12.5f, INT32_MAX, 0},
        {"count -99999999999999", "-2147483648", 12.5f, INT32_MIN, 0},
        {"flag 3", "1", 12.5f, 3, 1},
        {"flag 0", "0", 12.5f, 3, 0},
        {"flag", "0", 12.5f, 3, 0},
        {"flag x", "0", 12.5f, 3, 0},
    };
    for (const VarCase& c : cases)
    {
        // Every case starts from the same values, so that none depends on the one before it.
        speed = 12.5f;
        count = 3;
        flag = 0;
        TString output;
        EXPECT_TRUE(console.Execute(c.line, output)) << c.line;
        EXPECT_STREQ(output.c_str(), c.output) << c.line;
        EXPECT_EQ(speed, c.speed) << c.line;
        EXPECT_EQ(count, c.count) << c.line;
        EXPECT_EQ(flag, c.flag) << c.line;
    }
}

TEST_F(ConsoleTest, EnteredLineRunsAndItsOutputGoesOnTheNextRow)
{
    Type("speed 90\n");
    EXPECT_EQ(speed, 90.0f);
    EXPECT_EQ(Row(0), "speed 90");
    EXPECT_EQ(Row(1), "90.000000");
    // The output ended with an added line feed: the cursor waits on a fresh row.
    EXPECT_EQ(console.GetCursor(), 2 * CONSOLE_COLUMNS);
    EXPECT_EQ(g_nConsoleRow, 2);
    // The line went into slot 0. The write position and the browsing cursor both stand at 1, the
    // next free slot, so the next Up recalls this line.
    EXPECT_STREQ(console.GetHistoryEntry(0), "speed 90");
    EXPECT_EQ(console.GetHistoryWrite(), 1);
    EXPECT_EQ(console.GetHistoryCursor(), 1);
}

TEST_F(ConsoleTest, UnknownCommandPrintsAndIsNotStored)
{
    // Starts with text in it to show that a failed Execute empties the output. The message for the
    // user appears only on the console's rows, as the second half checks.
    TString output = "stale";
    EXPECT_FALSE(console.Execute("nosuch 1", output));
    EXPECT_TRUE(output.IsEmpty());

    // A second console, so that its rows and history start empty; Type works on the fixture's own
    // console, hence the loop here.
    TConsole fresh{nullptr, nullptr, nullptr};
    fresh.Toggle();
    for (char c : std::string("nosuch 1\n"))
    {
        fresh.QueueTextKey(uint8_t(c == '\n' ? 13 : c));
        fresh.Update();
    }
    EXPECT_EQ(std::string(fresh.GetRow(0).c_str()), "nosuch 1");
    EXPECT_EQ(std::string(fresh.GetRow(1).c_str()), "Unknown command.");
    EXPECT_EQ(fresh.GetHistoryWrite(), 0);
    EXPECT_STREQ(fresh.GetHistoryEntry(0), "");
    // Commands are matched exactly, case included.
    EXPECT_FALSE(console.Execute("Speed 1", output));
    EXPECT_EQ(speed, 12.5f);
}

TEST_F(ConsoleTest, EnterOnAnEmptyRowDoesNothing)
{
    Type("\n\n");
    EXPECT_EQ(console.GetCursor(), 0);
    EXPECT_EQ(console.GetHistoryWrite(), 0);
    // The command takes row 0 and its output row 1. The second Enter finds row 2 empty and adds
    // neither a row nor a history entry.
    Type("speed 1\n\n");
    EXPECT_EQ(console.GetHistoryWrite(), 1);
    EXPECT_EQ(console.GetCursor(), 2 * CONSOLE_COLUMNS);
}

TEST_F(ConsoleTest, HistoryWrapsAndUpStopsAtEntryOne)
{
    // The history has 32 slots. The 33rd line overwrites slot 0, which leaves the write position
    // at 1 and "count 2" in slot 1 as the oldest entry.
    for (int i = 1; i <= 33; ++i)
        Type("count " + std::to_string(i) + "\n");
    EXPECT_EQ(count, 33);
    EXPECT_EQ(console.GetHistoryWrite(), 1);
    EXPECT_EQ(console.GetHistoryOldest(), 1);
    EXPECT_EQ(console.GetHistoryCursor(), 1);
    EXPECT_STREQ(console.GetHistoryEntry(0), "count 33");
    EXPECT_STREQ(console.GetHistoryEntry(1), "count 2");
    // The browsing cursor already stands at the oldest mark, so Up cannot move it and leaves the
    // row blank.
    Up();
    EXPECT_EQ(console.GetHistoryCursor(), 1);
    EXPECT_EQ(CursorRow(), "");

    // These go into slots 1 and 2 and put the browsing cursor at 3. Up then shows slot 2, then
    // slot 1, and after that a blank row with the cursor still at 1.
    Type("count 34\ncount 35\n");
    Up();
    EXPECT_EQ(CursorRow(), "count 35");
    Up();
    EXPECT_EQ(CursorRow(), "count 34");
    Up();
    EXPECT_EQ(console.GetHistoryCursor(), 1);
    EXPECT_EQ(CursorRow(), "");
    // Down moves before it shows anything: from slot 1 to slot 2.
    Down();
    EXPECT_EQ(CursorRow(), "count 35");
    Type("\n");
    EXPECT_EQ(count, 35);
}

TEST_F(ConsoleTest, UpAndDownWalkTheHistoryBeforeItWraps)
{
    Type("count 1\ncount 2\n");
    // Two entries put the cursor at 2, so Up shows slot 1 and then slot 0.
    Up();
    EXPECT_EQ(CursorRow(), "count 2");
    Up();
    EXPECT_EQ(CursorRow(), "count 1");
    Up(); // historyOldest is 0: no further
    EXPECT_EQ(CursorRow(), "");
    EXPECT_EQ(console.GetHistoryCursor(), 0);
    // The blank row left the cursor at slot 0, so Down goes on to slot 1 and shows "count 2", not
    // "count 1".
    Down();
    EXPECT_EQ(CursorRow(), "count 2");
    Down();
    EXPECT_EQ(console.GetHistoryCursor(), 2);
    Down(); // at historyWrite: stays
    EXPECT_EQ(console.GetHistoryCursor(), 2);
}

TEST_F(ConsoleTest, TypingPastTheRowEndContinuesAndEnterRunsOnlyTheCursorRow)
{
    // The z characters fill row 0 exactly and the command lands on row 1. Enter reads row 1 alone,
    // so neither the command nor its history entry contains any z.
    Type(std::string(CONSOLE_COLUMNS, 'z') + "count 5");
    EXPECT_EQ(g_nConsoleRow, 1);
    EXPECT_EQ(Row(0), std::string(CONSOLE_COLUMNS, 'z'));
    EXPECT_EQ(Row(1), "count 5");
    Type("\n");
    EXPECT_EQ(count, 5);
    EXPECT_STREQ(console.GetHistoryEntry(0), "count 5");
}

TEST_F(ConsoleTest, EditingKeys)
{
    Type("abc");
    QueueRaw(8);
    console.Update();
    EXPECT_EQ(CursorRow(), "ab");
    // Escape empties the cursor's row and takes the cursor back to its start.
    Type("\x1b");
    EXPECT_EQ(CursorRow(), "");
    EXPECT_EQ(console.GetCursor(), 0);
    QueueRaw(8); // Backspace at a row start stays there
    console.Update();
    EXPECT_EQ(console.GetCursor(), 0);
    // Backspace does not join rows: after a full row the cursor's row start is a wall.
    Type(std::string(CONSOLE_COLUMNS, 'q'));
    QueueRaw(8);
    console.Update();
    EXPECT_EQ(console.GetCursor(), CONSOLE_COLUMNS);
    // The grave key closes; in the normal game nothing is read while closed.
    Type("`");
    EXPECT_FALSE(console.IsOpen());
    // Update leaves the key in the queue while the console is closed, hence the count of 1 and the
    // blank row.
    Type("x");
    EXPECT_EQ(console.GetQueuedKeyCount(), 1);
    EXPECT_EQ(CursorRow(), "");
}

TEST_F(ConsoleTest, PrintWrapsFromTheLastRowToRowZero)
{
    // One line feed moves down one row, so CONSOLE_ROWS - 1 of them reach the last row from row 0.
    console.Print(TString(std::string(CONSOLE_ROWS - 1, '\n').c_str()));
    EXPECT_EQ(console.GetCursor(), (CONSOLE_ROWS - 1) * CONSOLE_COLUMNS);
    EXPECT_EQ(g_nConsoleRow, CONSOLE_ROWS - 1);
    console.Print("abc\nxyz");
    EXPECT_EQ(g_nConsoleRow, 0);
    EXPECT_EQ(Row(CONSOLE_ROWS - 1), "abc");
    EXPECT_EQ(Row(0), "xyz");
    // Row 0, column 3: the index starts again from the top of the buffer after the wrap.
    EXPECT_EQ(console.GetCursor(), 3);
}

TEST_F(ConsoleTest, PrintLineStartsAFreshRowAndExpandsTabs)
{
    console.Print("old text");
    console.Print(TString(std::string(CONSOLE_ROWS - 1, '\n').c_str())); // back on the row before 0
    // A tab moves on to the next multiple of four columns: "a" is filled up to column 4, and
    // "bcde" ends exactly at column 8, so the second tab adds four full spaces and "f" stands at
    // column 12.
    console.PrintLine("a\tbcde\tf\nnext");
    EXPECT_EQ(Row(0), "a   bcde    f");
    EXPECT_EQ(Row(1), "next");
}

TEST_F(ConsoleTest, LongTextStaysInsideTheBufferEntryAndRing)
{
    // Three full turns of the buffer plus 17 characters, so the cursor must end at index 17.
    const std::string huge(3 * CONSOLE_BUFFER_SIZE + 17, 'w');
    console.Print(TString(huge.c_str()));
    EXPECT_EQ(console.GetCursor(), (3 * CONSOLE_BUFFER_SIZE + 17) % CONSOLE_BUFFER_SIZE);
    console.PrintLine(huge.c_str());
    // Only the range is checked here, not the exact place where PrintLine ends.
    EXPECT_GE(console.GetCursor(), 0);
    EXPECT_LT(console.GetCursor(), CONSOLE_BUFFER_SIZE);

    // A command line longer than an entry keeps its first 39 characters.
    console.Print("\n");
    // The line starts on the fresh row made above, because Enter takes the whole cursor row and
    // the w characters would otherwise be part of the command. The variable uses the first word,
    // 7, and ignores the rest. The history keeps "count 7 " and 31 of the 70 k characters.
    const std::string line = "count 7 " + std::string(70, 'k');
    Type(line + "\n");
    EXPECT_EQ(count, 7);
    EXPECT_EQ(std::string(console.GetHistoryEntry(0)), line.substr(0, CONSOLE_HISTORY_ENTRY - 1));

    // The ring keeps one entry free and drops what does not fit.
    for (int i = 0; i < 100; ++i)
        console.QueueTextKey('m');
    // No Update ran in between, so nothing left the ring while it was being filled.
    EXPECT_EQ(console.GetQueuedKeyCount(), CONSOLE_KEY_RING_SIZE - 1);
}

// The bytes as they arrive, then the editor key and the character expected from them. Keys that
// type nothing have the character 0, typed characters have the key 0, and Tab has both.
struct KeyCase
{
    std::vector<uint8_t> bytes;
    int key;
    char c;
};

TEST_F(ConsoleTest, TextConsoleKeyMapping)
{
    // The 224 in front decides the meaning: 224, 72 is Up, while 72 alone is the letter 'H'. A
    // code without a mapping of its own, such as 71, comes through as its number.
    const KeyCase cases[] = {
        {{8}, CONSOLE_KEY_BACKSPACE, 0},
        {{27}, CONSOLE_KEY_ESCAPE, 0},
        {{9}, CONSOLE_KEY_TAB, '\t'},
        {{10}, CONSOLE_KEY_ENTER, 0},
        {{13}, CONSOLE_KEY_ENTER, 0},
        {{96}, CONSOLE_KEY_GRAVE, 0},
        {{224, 72}, CONSOLE_KEY_UP, 0},
        {{224, 75}, CONSOLE_KEY_LEFT, 0},
        {{224, 77}, CONSOLE_KEY_RIGHT, 0},
        {{224, 80}, CONSOLE_KEY_DOWN, 0},
        {{224, 71}, 71, 0},
        // Plain characters are typed, even where their value is one of the editor's codes.
        {{'H'}, 0, 'H'},
        {{')'}, 0, ')'},
        {{'a'}, 0, 'a'},
        {{1}, 0, 1},
    };
    for (const KeyCase& c : cases)
    {
        TConsole fresh{nullptr, nullptr, nullptr};
        // Without an Update the key stays in the queue, where it can be looked at. Two-byte keys
        // must still count as one.
        for (uint8_t b : c.bytes)
            fresh.QueueTextKey(b);
        int key = -1;
        char ch = 1;
        ASSERT_EQ(fresh.GetQueuedKeyCount(), 1) << int(c.bytes.back());
        ASSERT_TRUE(fresh.PeekQueuedKey(0, key, ch));
        EXPECT_EQ(key, c.key) << int(c.bytes.back());
        EXPECT_EQ(ch, c.c) << int(c.bytes.back());
    }
}

TEST_F(ConsoleTest, TextConsoleKeysAreEchoed)
{
    sys_ConsoleOpen();
    // Capturing starts once the text console is open, so that only the echo of the keys is
    // compared.
    testing::internal::CaptureStdout();
    for (uint8_t b : std::vector<uint8_t>{'a', 9, 8, 96, 224, 72, 224, 77, 13, 'b'})
        console.QueueTextKey(b);
    const std::string echoed = testing::internal::GetCapturedStdout();
    sys_ConsoleClose();
    // The letters come back as they are and Enter as a line feed; all the special keys between
    // them leave just one '*'.
    EXPECT_EQ(echoed, "a*\nb");
}

// Collects the arguments of each call in the vector passed as user data. A null argument is
// written as "<null>", to tell a bare command from one followed by an empty argument.
void Record(void* userData, const char* args, TString& output)
{
    auto* seen = static_cast<std::vector<std::string>*>(userData);
    seen->push_back(args ? args : "<null>");
    output = "ok";
}

// Answers with two lines, so that the log test can see each one get its own prefix.
void Reply2(void*, const char*, TString& output)
{
    output = "first\nsecond";
}

// At file level because the line handler gets a null user data pointer and so has no other way to
// reach the test's list. The test empties it before use.
std::vector<std::string> s_HandledLines;
void HandleLine(void* userData, const char* line, TString& output)
{
    EXPECT_EQ(userData, nullptr);
    s_HandledLines.push_back(line);
    output.Clear();
}

TEST_F(ConsoleTest, CommandsAndLineHandler)
{
    std::vector<std::string> first, second;
    // Two commands may share a name. The one added first answers, and the second is reached only
    // after the first is removed.
    console.AddCommand("go", Record, &first, false);
    console.AddCommand("go", Record, &second, false);
    TString output;
    EXPECT_TRUE(console.Execute("go", output));
    EXPECT_TRUE(console.Execute("go a b", output));
    EXPECT_TRUE(console.Execute("go ", output));
    EXPECT_EQ(first, (std::vector<std::string>{"<null>", "a b", ""}));
    EXPECT_TRUE(second.empty());
    EXPECT_STREQ(output.c_str(), "ok");

    console.RemoveCommand("go");
    EXPECT_TRUE(console.Execute("go x", output));
    EXPECT_EQ(second, (std::vector<std::string>{"x"}));
    // Each call takes away one command of that name: this one removes the second, and the next
    // finds none and does nothing.
    console.RemoveCommand("go");
    console.RemoveCommand("go");
    EXPECT_FALSE(console.Execute("go", output));

    s_HandledLines.clear();
    console.lineHandler = HandleLine;
    // No command "say" exists. The handler receives the whole line, first word included, and
    // unlike an unknown command the line enters the history.
    Type("say hello there\n");
    EXPECT_EQ(s_HandledLines, (std::vector<std::string>{"say hello there"}));
    EXPECT_STREQ(console.GetHistoryEntry(0), "say hello there");
    EXPECT_EQ(speed, 12.5f);
}

TEST(ConsoleNames, UnscrambleRestoresScrambledNames)
{
    EXPECT_STREQ(TConsole::UnscrambleName(nullptr).c_str(), "");
    for (const char* name : {"a", "speed", "god_mode_for_everybody", "x y"})
    {
        // Scrambling has to change the text but keep its length, and unscrambling has to give back
        // the exact name.
        const TString scrambled = TConsole::ScrambleName(name);
        EXPECT_STRNE(scrambled.c_str(), name);
        EXPECT_EQ(std::strlen(scrambled.c_str()), std::strlen(name));
        EXPECT_STREQ(TConsole::UnscrambleName(scrambled.c_str()).c_str(), name);
    }
    TConsole console{nullptr, nullptr, nullptr};
    float v = 0.0f;
    // With true as the last argument the name is passed scrambled, yet the user still types the
    // plain one.
    console.AddFloatVar(TConsole::ScrambleName("gravity").c_str(), &v, true);
    TString output;
    EXPECT_TRUE(console.Execute("gravity 9.5", output));
    EXPECT_EQ(v, 9.5f);
}

TEST(ConsoleNames, NamesScrambledWhileCompilingMatchTheRuntimeScrambleAndRegister)
{
    // constexpr forces the scrambling to happen during compilation. It must give the same
    // characters as ScrambleName, or the console could not find the name again.
    static constexpr TScrambledName kName("alllevels");
    EXPECT_STREQ(kName.c_str(), TConsole::ScrambleName("alllevels").c_str());
    EXPECT_STRNE(kName.c_str(), "alllevels");
    TConsole console{nullptr, nullptr, nullptr};
    int32_t v = 0;
    console.AddIntVar(kName.c_str(), &v, true);
    TString output;
    EXPECT_TRUE(console.Execute("alllevels 4", output));
    EXPECT_EQ(v, 4);
}

// Every executed line and every printed line reaches the log; blank lines do not.
TEST_F(ConsoleTest, ExecutedAndPrintedLinesAreLogged)
{
    // Opened before the first line is typed, since only lines that come while the log is open can
    // be found in it.
    TempLog log;
    console.AddCommand("two", Reply2, nullptr, false);
    Type("two lines\n");
    TString output;
    // The output string stays empty for an unknown command, but the log still gets the message.
    console.Execute("nothing", output);
    console.Print("\nplain\n\n");
    const std::string text = log.Text();
    EXPECT_NE(text.find("console: > two lines\n"), std::string::npos) << text;
    EXPECT_NE(text.find("console: first\nconsole: second\n"), std::string::npos) << text;
    EXPECT_NE(text.find("console: > nothing\nconsole: Unknown command.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("console: plain\n"), std::string::npos) << text;
    // A blank line would show as the prefix followed directly by a line feed.
    EXPECT_EQ(log.Count("console: \n"), 0) << text;
}

TEST(ConsoleGlobal, CreateAndDestroy)
{
    CreateConsole(nullptr, "console_bgnd", "LucidaConsole6x10");
    ASSERT_NE(g_pConsole, nullptr);
    int32_t v = 0;
    g_pConsole->AddIntVar("v", &v, false);
    // Removes variables as well as commands, since both are found by name.
    RemoveConsoleCommand("v");
    TString output;
    EXPECT_FALSE(g_pConsole->Execute("v 1", output));
    DestroyConsole();
    EXPECT_EQ(g_pConsole, nullptr);
    RemoveConsoleCommand("v"); // no console: nothing happens
}

TEST(ConsoleTextMode, AlwaysOpen)
{
    TConsole::SetTextMode(true);
    {
        // Lives in a block of its own, so that it is gone before text mode is turned off again.
        TConsole console{nullptr, nullptr, nullptr};
        EXPECT_TRUE(console.IsOpen());
        console.Close();
        EXPECT_TRUE(console.IsOpen());
    }
    TConsole::SetTextMode(false);
}

// The dedicated server's console reads the process's standard input: here a pipe in its place.
TEST(ConsoleTextMode, ReadsKeysFromStandardInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Keeps the real standard input under another descriptor, to put it back at the end.
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    // Has to come before the console is created: the terminal input is open as soon as the
    // constructor is done, and closed again once the console is gone.
    TConsole::SetTextMode(true);
    {
        TConsole console{nullptr, nullptr, nullptr};
        EXPECT_TRUE(sys_TerminalInputIsOpen());
        int32_t count = 0;
        console.AddIntVar("count", &count, false);
        // Carriage return and line feed both act as Enter. 0x7f erases the x, so the second line
        // runs as "count 9", and the closing escape sequence is the Up arrow, which recalls it.
        const std::string typed = "count 41\rcount 9x\x7f\n\x1b[A";
        ASSERT_EQ(write(fds[1], typed.data(), typed.size()), ssize_t(typed.size()));
        // A single Update takes everything waiting in the pipe: two commands, an erased character
        // and the arrow.
        console.Update();
        EXPECT_EQ(count, 9);
        EXPECT_STREQ(console.GetHistoryEntry(0), "count 41");
        EXPECT_STREQ(console.GetHistoryEntry(1), "count 9");
        EXPECT_STREQ(console.GetRow(console.GetCursor() / CONSOLE_COLUMNS).c_str(), "count 9");
        console.Update(); // nothing pending: returns at once
        EXPECT_EQ(console.GetQueuedKeyCount(), 0);
    }
    EXPECT_FALSE(sys_TerminalInputIsOpen());
    TConsole::SetTextMode(false);
    dup2(savedStdin, 0);
    close(savedStdin);
    close(fds[0]);
    close(fds[1]);
}

// The normal game: keys come from the buffered keyboard of the input manager.
class ConsoleKeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The backend has to be in place before the input manager is made, and the console needs
        // the manager.
        inp_SetBackend(&fake);
        manager = std::make_unique<TInputManager>(nullptr, true);
        console = std::make_unique<TConsole>(manager.get(), nullptr, nullptr);
        // Builds the way back from a character to its key. The lowest scan code wins when several
        // keys give the same character, and 0 means that no key was found.
        for (int code = 0; code < 256; ++code)
            if (char c = input_GetKeyChar(code, false); c && !scancode[uint8_t(c)])
                scancode[uint8_t(c)] = uint8_t(code);
    }
    void TearDown() override
    {
        // In the reverse order of SetUp, because the console holds the manager's pointer and the
        // manager was made on the fake backend.
        console.reset();
        manager.reset();
        inp_SetBackend(nullptr);
    }
    void Press(uint8_t code)
    {
        // The key is up again before Update runs, so it is noticed only because the keyboard
        // buffers its events.
        fake.SetKey(code, true);
        fake.SetKey(code, false);
        console->Update();
    }

    InpFakeBackend fake;
    std::unique_ptr<TInputManager> manager;
    std::unique_ptr<TConsole> console;
    uint8_t scancode[256] = {};
};

TEST_F(ConsoleKeyboardTest, TypedLineRunsAndGraveCloses)
{
    float speed = 1.0f;
    console->AddFloatVar("speed", &speed, false);
    // If this key were kept, row 0 would later read "sspeed 42".
    Press(scancode[uint8_t('s')]); // closed: ignored
    console->Toggle();
    ASSERT_TRUE(console->IsOpen());
    for (char c : std::string("speed 42"))
        Press(scancode[uint8_t(c)]);
    EXPECT_STREQ(console->GetRow(0).c_str(), "speed 42");
    // Scan codes from here on: 0x1C is Enter, 0xC8 is Up and 0x29 is the grave key.
    Press(0x1C);
    EXPECT_EQ(speed, 42.0f);
    EXPECT_STREQ(console->GetRow(1).c_str(), "42.000000");
    Press(0xC8);
    EXPECT_STREQ(console->GetRow(2).c_str(), "speed 42");
    Press(0x29);
    EXPECT_FALSE(console->IsOpen());
}
} // namespace
