// The load game screen: what the list holds (never the automatic save) and how its lines read, a
// stamp without a local time, Delete with the reselection and the empty list, Load and AutoLoad into
// the hub from the front end and from a race, and what a No, a missing selection or a save file gone
// since the scan leave behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/MenuLoadGame.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/SaveGame.h"
#include "platform/sys/SysFile.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
// The tests drive the load game screen against real save files written to the test's user folder.
// Save() sets a fake clock and writes a file under that stamp, Open() scans the folder into the
// list, and Press() calls a button's callback directly with the dialog's answer arranged
// beforehand. Results are read back from the screen's widgets, the printed messages, the files on
// disk and the screen type requested next. The order matters: saves must be written before Open(),
// because an open screen keeps what its scan found.
const char kMiscStrings[] = "STR_Yes \"Yes\"\n"
                            "STR_No \"No\"\n"
                            "STR_AreYouSure \"Are you sure?\"\n"
                            "STR_LoadGame \"Load game\"\n"
                            "STR_Back \"Back\"\n"
                            "STR_Load \"Load\"\n"
                            "STR_AutoLoad \"Load the automatic save\"\n"
                            "STR_Delete \"Delete\"\n"
                            "STR_NothingSelected \"Nothing selected\"\n"
                            "STR_LoadFailed \"Load failed\"\n"
                            "STR_Deleted \"Deleted\"\n";

constexpr int kYes = 0;
constexpr int kNo = 1;

// The time the next save is stamped with. The stamp is also part of the file name, so saves within
// one test need different values.
uint32_t s_Now = 0;
uint32_t FakeClock()
{
    return s_Now;
}

// Set after the time zone's variable goes back, so that local time follows it again.
struct TimeZoneReset
{
    // A member's destructor runs in reverse order of declaration, so this object has to be
    // declared before the ScopedEnv that sets TZ. Declared after it, tzset() would run while TZ
    // still said UTC, and later tests would keep that zone.
    ~TimeZoneReset() { tzset(); }
};

class MenuLoadGameTest : public MenuScreenTest
{
protected:
    MenuLoadGameTest() : MenuScreenTest({.tag = "bkn_menu_load_game", .strings = kMiscStrings}) {}
    void SetUp() override
    {
        // The fixture's members have already set TZ to UTC; this makes the C library take it up,
        // since the expected lines spell out UTC times.
        tzset();
        MenuScreenTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so it has to be
        // checked here before the database is used.
        if (HasFatalFailure())
            return;
        m_pPlayer = new PlayerInfo();
        m_pDb->m_Players.Append(m_pPlayer);
        kzGame::s_pLocalPlayer = m_pPlayer;
        m_pProgress = std::make_unique<RaceProgress>(m_pDb.get());
        g_pRaceProgress = m_pProgress.get();
        // With the fake clock each save gets exactly the stamp the test chose, which fixes both
        // its file name and the time in its line.
        SaveGameList::SetClock(FakeClock);
        // No input is attached: these tests call the button callbacks themselves instead of moving
        // a pointer.
        MakeManager(nullptr);
        m_pScreen = std::make_unique<MenuLoadGame>(m_pManager.get());
    }
    // Takes things down in the reverse order of SetUp(): the screen before the manager it was
    // built with, and the progress before the base class ends the database it points to. It also
    // runs when SetUp() stopped early; resetting the empty pointers then does nothing.
    void TearDown() override
    {
        m_pScreen.reset();
        m_pManager.reset();
        SaveGameList::SetClock(nullptr);
        // Cleared before the object goes, so the global never points at a destroyed RaceProgress.
        g_pRaceProgress = nullptr;
        m_pProgress.reset();
        MenuScreenTest::TearDown();
    }

    MenuLoadGame& Screen() { return *m_pScreen; }
    // A save of the career as it stands, stamped with the given time.
    void Save(const char* name, const char* description, uint32_t when, bool autosave = false)
    {
        s_Now = when;
        SaveGameList list;
        // Save() returns the stamp it used, and 0 is a legitimate one here, so the check is for
        // equality rather than for non-zero. A failed ASSERT leaves only this helper; the calling
        // test goes on.
        ASSERT_EQ(list.Save(name, description, autosave), when) << name;
    }
    // The path of an ordinary save: stamp 300 gives Save/Bkn2000300.sve. The automatic save has
    // the letter A in place of the number, so this does not find it.
    std::string SavePath(uint32_t when) const
    {
        return UserFile("Save/Bkn2000" + std::to_string(when) + ".sve");
    }
    void RemoveSaves()
    {
        std::filesystem::remove_all(UserFile("Save"));
        // The folder was removed directly through std::filesystem, so the cached paths of the sys
        // file functions have to be dropped as well.
        sys_ClearPathCache();
    }
    // The text of the lines from top to bottom; a closed screen has no list and gives an empty
    // vector.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        MenuScrollList* list = m_pScreen->GetSaveList();
        for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i)
            out.emplace_back(list->GetItem(i)->GetText());
        return out;
    }
    // "(none)" means there is no box at all, which keeps a closed screen apart from an open one
    // whose box is empty.
    std::string Description() const
    {
        return m_pScreen->GetDescriptionBox() != nullptr ? m_pScreen->GetDescriptionBox()->GetText() : "(none)";
    }
    std::string SelectedName() const
    {
        return m_pScreen->GetSelected() != nullptr ? m_pScreen->GetSelected()->m_Name.GetText() : "(none)";
    }
    bool AutoLoadShown() const { return !m_pScreen->GetAutoLoadButton()->TestFlags(MENUNODE_HIDDEN); }

    // Presses one of the screen's buttons and answers its question with the dialog's button (0 Yes,
    // 1 No); the printed output.
    std::string Press(MenuCallback action, int button)
    {
        // The answer has to be arranged first, because the question is asked and answered within
        // the callback and the results are checked as soon as it returns.
        AnswerNextDialogWith(button);
        testing::internal::CaptureStdout();
        action(m_pScreen.get(), 0, nullptr, MENU_EVENT_CLICK);
        return testing::internal::GetCapturedStdout();
    }

    // Must stay above m_Utc: members are destroyed from the bottom up, so TZ gets its old value
    // back first and tzset() reads it afterwards.
    TimeZoneReset m_TimeZoneReset;
    ScopedEnv m_Utc{"TZ", "UTC"};
    ScopedGlobal<TGameDataSettings> m_Settings{g_GameDataSettings};
    // This and the next member put the globals back to what they were before SetUp() changed them.
    ScopedGlobal<RaceProgress*> m_UseProgress{g_pRaceProgress};
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer};
    // The hub a load leads to.
    ScopedScreenMaker m_HubMaker{MENUSCREEN_RACE_SELECT};
    PlayerInfo* m_pPlayer = nullptr;  // the database's
    std::unique_ptr<RaceProgress> m_pProgress;
    std::unique_ptr<MenuLoadGame> m_pScreen;
};

// The stamp text is 24 characters, with the day of the month padded to two columns, hence the two
// spaces before the 1.
const std::string kEpoch = "Thu Jan  1 00:00:00 1970";

std::string Spaces(size_t n)
{
    return std::string(n, ' ');
}
}  // namespace

// --- the list -------------------------------------------------------------------------------------

TEST_F(MenuLoadGameTest, ListsEverySaveButTheAutomaticOne)
{
    // In the last case 200 is written before 100, yet it is the one selected on the last line, so
    // the selection follows the stamps and not the order of writing. The automatic save, stamped
    // 50, adds no line but makes its button appear.
    struct Case
    {
        const char* name;
        bool autosave;
        std::vector<uint32_t> saves;
        size_t lines;
        const char* selected;
        const char* description;
    };
    const Case cases[] = {
        {"no saves", false, {}, 0, "(none)", ""},
        {"only the automatic save", true, {}, 0, "(none)", ""},
        {"two saves and the automatic one", true, {200, 100}, 2, "Save 200", "Notes 200"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemoveSaves();
        if (c.autosave)
            Save("Auto", "Automatic", 50, true);
        for (uint32_t when : c.saves)
            Save(("Save " + std::to_string(when)).c_str(), ("Notes " + std::to_string(when)).c_str(), when);

        Screen().Open();
        EXPECT_EQ(Lines().size(), c.lines);
        EXPECT_EQ(SelectedName(), c.selected);
        EXPECT_EQ(Description(), c.description);
        EXPECT_EQ(AutoLoadShown(), c.autosave);
        EXPECT_EQ(Screen().GetAutoSave() != nullptr, c.autosave);
        // With no lines there is no last index to compare; SelectedName() has covered that case.
        if (c.lines > 0)
        {
            EXPECT_EQ(Screen().GetSaveList()->GetSelected(), int32_t(c.lines) - 1);
        }
        Screen().Close();
    }
}

TEST_F(MenuLoadGameTest, AListLineIsTheNameFilledToTwentyThenTheLocalTime)
{
    const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    const std::string name20 = "ABCDEFGHIJKLMNOPQRST";
    const std::string name19 = "ABCDEFGHIJKLMNOPQRS";
    const std::string name300(300, 'x');
    // The name is filled with spaces to 20 columns, with at least one space before the time. "Dee"
    // gets 17 spaces, 19 characters get one, and 20 or 25 characters stay whole and still get one.
    // A name with a line break shows only its first line. Stamp 0xFFFFFFFF has to read as 2106:
    // taken as a signed number it would be -1, the last second of 1969.
    const struct
    {
        const char* title;
        std::string name;
        uint32_t when;
        std::string line;
    } cases[] = {
        {"three characters", "Dee", 0, "Dee" + Spaces(17) + kEpoch},
        {"twenty-five characters", name25, 2678400, name25 + " Sun Feb  1 00:00:00 1970"},
        {"twenty characters", name20, 1000000000, name20 + " Sun Sep  9 01:46:40 2001"},
        {"nineteen characters", name19, 0x7FFFFFFF, name19 + " Tue Jan 19 03:14:07 2038"},
        {"the last stamp there is", "Late", 0xFFFFFFFF, "Late" + Spaces(16) + "Sun Feb  7 06:28:15 2106"},
        {"two lines", "Top\nsecond line", 0, "Top" + Spaces(17) + kEpoch},
        {"a Windows line break", "Top\r\nsecond line", 0, "Top" + Spaces(17) + kEpoch},
        // Cut so that the stamp still fits the line's buffer.
        {"three hundred characters", name300, 0, std::string(MENULOADGAME_ENTRY_SIZE - 26, 'x') + " " + kEpoch},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        RemoveSaves();
        Save(c.name.c_str(), "", c.when);
        Screen().Open();
        EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
        // Strictly less, to leave room for the terminating zero. The 300-character name reaches
        // the limit: SIZE - 26 characters, one space and 24 of time make SIZE - 1.
        EXPECT_LT(c.line.size(), MENULOADGAME_ENTRY_SIZE);
        Screen().Close();
    }
}

TEST(MenuLoadGameStamp, AStampWithoutALocalTimeShowsQuestionMarksAndEveryLineStaysInItsBuffer)
{
    // Not a fixture test, so it sets the time zone itself; reset comes before utc for the same
    // order of destruction as in the fixture.
    TimeZoneReset reset;
    ScopedEnv utc("TZ", "UTC");
    tzset();
    char text[64];
    // The year of this time does not fit the int in struct tm, so the conversion to local time
    // fails.
    MenuLoadGame::FormatStamp(INT64_MAX, text, sizeof text);
    EXPECT_STREQ(text, "????");
    MenuLoadGame::FormatEntry("Dee", INT64_MAX, text, sizeof text);
    EXPECT_EQ(std::string(text), "Dee" + Spaces(17) + "????");
    // A negative time is still a real one, a second before the epoch, and must not be mistaken for
    // a failure.
    MenuLoadGame::FormatStamp(-1, text, sizeof text);
    EXPECT_STREQ(text, "Wed Dec 31 23:59:59 1969");

    // The last byte past each buffer is a guard that must survive.
    for (size_t size : {size_t(1), size_t(10), size_t(26), size_t(30)})
    {
        SCOPED_TRACE(size);
        std::vector<char> buffer(size + 1, '#');
        MenuLoadGame::FormatEntry("A rather long name for a save", 0, buffer.data(), size);
        EXPECT_EQ(buffer[size], '#');
        EXPECT_EQ(std::string(buffer.data()).size(), size - 1);
    }
    // A null name is treated as an empty one: 20 columns of spaces, then the time.
    MenuLoadGame::FormatEntry(nullptr, 0, text, sizeof text);
    EXPECT_EQ(std::string(text), Spaces(20) + kEpoch);
}

// --- delete ---------------------------------------------------------------------------------------

TEST_F(MenuLoadGameTest, DeleteReselectsTheLastLineAndReportsNothingSelectedOnceTheListIsEmpty)
{
    Save("Alpha", "First", 100);
    Save("Bravo", "Second", 200);
    Save("Charlie", "Third", 300);
    Screen().Open();
    ASSERT_EQ(Lines().size(), 3u);
    ASSERT_EQ(SelectedName(), "Charlie");

    const struct
    {
        size_t lines;
        const char* selected;
        const char* description;
        // Each step deletes the selected last line, so the stamps go 300, 200, 100. Once the last
        // save is gone the box holds a single space, not the empty text that opening with no saves
        // gives.
        uint32_t gone;
    } steps[] = {{2, "Bravo", "Second", 300}, {1, "Alpha", "First", 200}, {0, "(none)", " ", 100}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.gone);
        const std::string out = Press(MenuLoadGame::OnDelete, kYes);
        EXPECT_NE(out.find("message: \"Deleted\"\n"), std::string::npos) << out;
        EXPECT_EQ(Lines().size(), s.lines);
        EXPECT_EQ(SelectedName(), s.selected);
        EXPECT_EQ(Description(), s.description);
        EXPECT_FALSE(std::filesystem::exists(SavePath(s.gone)));
    }
    const std::string out = Press(MenuLoadGame::OnDelete, kYes);
    EXPECT_NE(out.find("message: \"Nothing selected\" red\n"), std::string::npos) << out;
    EXPECT_EQ(Lines().size(), 0u);
}

TEST_F(MenuLoadGameTest, AnsweringNoChangesNothing)
{
    Save("Alpha", "First", 100);
    Save("Auto", "Automatic", 50, true);
    Screen().Open();
    // All three run on the same open screen, so each No must also leave things fit for the next
    // question.
    for (MenuCallback action : {MenuLoadGame::OnDelete, MenuLoadGame::OnLoad, MenuLoadGame::OnAutoLoad})
    {
        const std::string out = Press(action, kNo);
        EXPECT_EQ(out.find("message:"), std::string::npos) << out;
        // The log gives the No button, index 1 in the dialog, as 2.
        EXPECT_NE(out.find("dialog: \"Are you sure?\" -> 2"), std::string::npos) << out;
        EXPECT_EQ(Lines().size(), 1u);
        EXPECT_EQ(SelectedName(), "Alpha");
        EXPECT_TRUE(std::filesystem::exists(SavePath(100)));
        // -1 means no screen has been requested.
        EXPECT_EQ(NextType(), -1);
    }
}

// --- load -----------------------------------------------------------------------------------------

TEST_F(MenuLoadGameTest, LoadAppliesTheSaveAndGoesOnToTheHub)
{
    m_pPlayer->m_uCredits = 1234;
    Save("Alpha", "First", 100);
    // Changed after saving, so that 1234 can only come back from the file. It is read through the
    // same pointer after the load, so the load has to fill the existing player.
    m_pPlayer->m_uCredits = 7;
    Screen().Open();
    const std::string out = Press(MenuLoadGame::OnLoad, kYes);
    EXPECT_EQ(out.find("message:"), std::string::npos) << out;
    EXPECT_EQ(m_pPlayer->m_uCredits, 1234u);
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_UI);
}

TEST_F(MenuLoadGameTest, LoadFromTheInGameMenuLeavesTheRaceFirst)
{
    Save("Alpha", "First", 100);
    Screen().Open();
    // Set after Open() to stand for a race in progress. The load must reset the current state, the
    // requested state and the race phase.
    kzGame::s_iGameState = GAMESTATE_INGAME_UI;
    kzGame::s_iRequestedState = GAMESTATE_INGAME_UI;
    kzGame::s_iRacePhase = RACEPHASE_RACING;
    Press(MenuLoadGame::OnLoad, kYes);
    EXPECT_EQ(kzGame::s_iGameState, GAMESTATE_UI);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_UI);
    EXPECT_EQ(kzGame::s_iRacePhase, RACEPHASE_FRONT_END);
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);
}

TEST_F(MenuLoadGameTest, AutoLoadLoadsTheAutomaticSaveAndDoesNothingWithoutOne)
{
    m_pPlayer->m_uCredits = 4321;
    Save("Auto", "Automatic", 50, true);
    m_pPlayer->m_uCredits = 7;
    Screen().Open();
    Press(MenuLoadGame::OnAutoLoad, kYes);
    EXPECT_EQ(m_pPlayer->m_uCredits, 4321u);
    EXPECT_EQ(NextType(), MENUSCREEN_RACE_SELECT);
    Screen().Close();

    RemoveSaves();
    // The first half left the hub as the requested screen. Requesting another one here lets the
    // last check notice if the button asks for the hub again.
    m_pManager->OpenScreen(MENUSCREEN_START);
    Screen().Open();
    const std::string out = Press(MenuLoadGame::OnAutoLoad, kYes);
    EXPECT_EQ(out.find("message:"), std::string::npos) << out;
    EXPECT_EQ(NextType(), MENUSCREEN_START);
}

TEST_F(MenuLoadGameTest, LoadWithoutASelectionSaysSo)
{
    Screen().Open();
    const std::string out = Press(MenuLoadGame::OnLoad, kYes);
    EXPECT_NE(out.find("message: \"Nothing selected\" red\n"), std::string::npos) << out;
    EXPECT_EQ(NextType(), -1);
}

TEST_F(MenuLoadGameTest, ASaveFileGoneSinceTheScanFailsAndLeavesTheList)
{
    Save("Alpha", "First", 100);
    Save("Bravo", "Second", 200);
    Screen().Open();
    ASSERT_EQ(SelectedName(), "Bravo");
    // Removed while the screen is open, so the list still offers Bravo and the load finds out only
    // when it tries the file.
    std::filesystem::remove(SavePath(200));
    sys_ClearPathCache();

    const std::string out = Press(MenuLoadGame::OnLoad, kYes);
    EXPECT_NE(out.find("message: \"Load failed\" red\n"), std::string::npos) << out;
    EXPECT_EQ(NextType(), -1);
    // The list and the selection no longer hold the save the load dropped.
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(SelectedName(), "Alpha");
    EXPECT_EQ(Description(), "First");

    // The same for the automatic save: its button goes with it.
    Screen().Close();
    Save("Auto", "Automatic", 50, true);
    Screen().Open();
    ASSERT_TRUE(AutoLoadShown());
    std::filesystem::remove(UserFile("Save/Bkn2000A.sve"));
    sys_ClearPathCache();
    const std::string again = Press(MenuLoadGame::OnAutoLoad, kYes);
    EXPECT_NE(again.find("message: \"Load failed\" red\n"), std::string::npos) << again;
    EXPECT_EQ(Screen().GetAutoSave(), nullptr);
    EXPECT_FALSE(AutoLoadShown());
    EXPECT_EQ(SelectedName(), "Alpha");
}

// --- open and close -------------------------------------------------------------------------------

TEST_F(MenuLoadGameTest, OpenScansAfreshAndCloseLetsTheListGo)
{
    testing::internal::CaptureStdout();
    Screen().Open();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frontend: title \"Load game\""), std::string::npos) << out;
    // Opening hangs the screen into the manager's scene, and closing takes it out again, leaving
    // its parent null.
    EXPECT_EQ(m_pManager->GetScene()->GetFirstChild(), &Screen());
    ASSERT_NE(Screen().GetSaveList(), nullptr);
    EXPECT_EQ(Screen().GetSaveList()->GetParent(), &Screen());
    EXPECT_FLOAT_EQ(Screen().GetSaveList()->GetX(), 112.0f);
    EXPECT_FLOAT_EQ(Screen().GetSaveList()->GetY(), 196.0f);
    EXPECT_EQ(Screen().GetDescriptionBox()->GetParent(), &Screen());
    EXPECT_EQ(Lines().size(), 0u);

    Screen().Close();
    EXPECT_EQ(Screen().GetParent(), nullptr);
    EXPECT_EQ(Screen().GetSaveList(), nullptr);
    EXPECT_EQ(Screen().GetDescriptionBox(), nullptr);
    EXPECT_EQ(Screen().GetSaves(), nullptr);

    // Written while the screen is closed, so it can only show up if the second Open() scans again.
    Save("Alpha", "A description longer than the box's forty characters, shown whole", 100);
    Screen().Open();
    EXPECT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Description(), "A description longer than the box's forty characters, shown whole");
}
