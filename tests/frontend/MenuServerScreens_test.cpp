// The host's two rule screens: the server options (entries kept inside their ranges, restored or cut
// to the bound; the checkboxes and what they enable; one car assignment at most) and the network race
// select (the races each game type offers, what a type or race choice stores and writes).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "frontend/FrontEndScreens.h"
#include "frontend/MenuNetRaceSelect.h"
#include "frontend/MenuServerOptions.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "tests/frontend/MenuScreenTest.h"

namespace
{
// One entry a line, a key followed by its quoted text; ServerScreenTest hands the table to
// MenuScreenTest. The adjacent literals join into a single string, so an entry added without its
// closing \n would run into the next one.
const char kStrings[] = "STR_ServerName \"Server name\"\n"
                        "STR_WastedLimit \"Wasted limit\"\n"
                        "STR_TimeLimit \"Time limit\"\n"
                        "STR_RecoverDelay \"Recover delay\"\n"
                        "STR_MaxPlayers \"Max players\"\n"
                        "STR_NumberLaps \"Laps\"\n"
                        "STR_InitialMoney \"Money\"\n"
                        "STR_Repair \"Repair\"\n"
                        "STR_CarsOnMap \"Cars on map\"\n"
                        "STR_ServerSetCar \"Host sets the car\"\n"
                        "STR_RandomCarsHeading \"Random cars\"\n"
                        "STR_RandomFastCars \"Fast\"\n"
                        "STR_RandomNoveltyCars \"Novelty\"\n"
                        "STR_RandomAnyCars \"Any\"\n"
                        "STR_MultiplayerOptions \"Multiplayer options\"\n"
                        "STR_NetOptionsOk \"OK\"\n"
                        "STR_LBGameType \"Game type\"\n"
                        "STR_LBRace \"Race\"\n"
                        "STR_GameType \"Choose the game\"\n"
                        "STR_NetRaceSelectOk \"OK\"\n"
                        "STR_NetFreeForAll \"Free For All\"\n"
                        "STR_NetDeathRace \"Death Race\"\n"
                        "STR_NetKnockoutRace \"Knockout Race\"\n"
                        "STR_NetBritishBulldogs \"British Bulldogs\"\n"
                        "STR_NetFoxNHounds \"Fox'n'Hounds\"\n"
                        "STR_NetHotNut \"Hot Nut\"\n"
                        "s_tRecoverCost \"Recovery\"\n";

// Shared by the tests of both screens. The makers are registered while the fixture is constructed,
// SetUp then builds the manager that hands the screens out, and a saved option is noticed by the
// options file appearing on disk.
class ServerScreenTest : public MenuScreenTest
{
protected:
    ServerScreenTest() : MenuScreenTest({.tag = "bkn_menu_server", .strings = kStrings}) {}

    void SetUp() override
    {
        // The base set-up has to succeed before a manager is made. A fatal assertion in it only
        // returns from that function, so the failure is asked for here and the rest skipped.
        MenuScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeManager(nullptr);
    }

    // Only whether the file can be opened counts, not what it holds. Once one write has happened
    // this stays true until ForgetWrite deletes the file, so a test that checks a later step must
    // call that first.
    bool Written() const { return std::ifstream(g_pBleakDB->m_pOptions->UserFilePath()).good(); }
    // The result of remove is ignored, so calling this when nothing has been written yet is fine.
    void ForgetWrite() const { std::remove(g_pBleakDB->m_pOptions->UserFilePath().c_str()); }

    // As members these are constructed before SetUp runs, so both makers are in place by the time
    // MakeManager is called.
    ScopedScreenMaker m_Options{MENUSCREEN_NET_SERVER_OPTIONS, MenuServerOptions_Make};
    ScopedScreenMaker m_Races{MENUSCREEN_NET_RACE_SELECT, MenuNetRaceSelect_Make};
};

// --- server options --------------------------------------------------------------------------------

class ServerOptionsTest : public ServerScreenTest
{
protected:
    // Returns null when the manager gives no screen or one of another class. The check is left to
    // the caller's ASSERT_NE, because a fatal gtest assertion cannot be used in a function that
    // returns a value. Options a test wants to see in the boxes must be set before this call.
    MenuServerOptions* Open()
    {
        auto* screen = dynamic_cast<MenuServerOptions*>(m_pManager->GetScreen(MENUSCREEN_NET_SERVER_OPTIONS));
        if (screen != nullptr)
            screen->Open();
        return screen;
    }
    // Types the text into the row's box and presses Enter there.
    void Enter(MenuServerOptions* screen, int32_t row, const char* text)
    {
        // The row must have a box: the pointer is used unchecked, and a row such as Repair has
        // none.
        MenuTextBox* box = screen->GetRow(row).box;
        box->SetText(text);
        box->HandleKey(MENUKEY_ENTER);
    }
};

TEST_F(ServerOptionsTest, EntriesOutsideTheirRangeAreRestoredOrCutToTheBound)
{
    // Each case puts a value in the option, types a text and checks the option, the box and the
    // file. Too large a number is mostly cut to the upper bound (600 gives 500), but 17 players
    // brings back the stored 8. Too small a number or one without digits restores the stored
    // value, while 0 is a valid amount of money. With "45 kills" the 45 is stored and the box
    // keeps the text as typed. Only an accepted entry writes the file.
    struct Case
    {
        int32_t row;
        int32_t stored;
        const char* typed;
        int32_t expected;  // stored
        const char* shown;
        bool written;
    };
    const Case cases[] = {
        {SERVEROPT_WASTED_LIMIT, 20, "600", 500, "500", true},
        {SERVEROPT_WASTED_LIMIT, 20, "0", 20, "20", false},
        {SERVEROPT_WASTED_LIMIT, 20, "lots", 20, "20", false},
        {SERVEROPT_WASTED_LIMIT, 20, "-3", 20, "20", false},
        {SERVEROPT_WASTED_LIMIT, 20, "45 kills", 45, "45 kills", true},
        {SERVEROPT_TIME_LIMIT, 5, "11", 10, "10", true},
        {SERVEROPT_RECOVER_DELAY, 5, "31", 30, "30", true},
        {SERVEROPT_MAX_PLAYERS, 8, "1", 8, "8", false},
        {SERVEROPT_MAX_PLAYERS, 8, "16", 16, "16", true},
        {SERVEROPT_MAX_PLAYERS, 8, "17", 8, "8", false},
        {SERVEROPT_NUMBER_LAPS, 3, "0", 3, "3", false},
        {SERVEROPT_NUMBER_LAPS, 3, "301", 300, "300", true},
        {SERVEROPT_INITIAL_MONEY, 500, "0", 0, "0", true},
        {SERVEROPT_INITIAL_MONEY, 500, "40000", 30000, "30000", true},
        {SERVEROPT_INITIAL_MONEY, 500, "99999999999999999999", 30000, "30000", true},
    };
    GameOptions& o = Options();
    // Indexed by row, so the order must match the SERVEROPT_ values. The first slot is null, as is
    // any slot past the seven given here, and the loop below dereferences the slot without a
    // check: a new case needs a row with an integer option.
    int32_t* const options[SERVEROPT_ROWS] = {
        nullptr, &o.m_iNetWastedLimit, &o.m_iNetTimeLimit, &o.m_iNetRecoverDelay, &o.m_iNetMaxPlayers,
        &o.m_iNetNumberLaps, &o.m_iNetInitialMoney};
    // The limits' boxes take entries only while their checkboxes are on.
    o.m_bNetUseWastedLimit = o.m_bNetUseTimeLimit = o.m_bNetRecover = true;
    MenuServerOptions* screen = Open();
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases)
    {
        const std::string what = std::string(screen->GetRow(c.row).label->GetText()) + " '" + c.typed + "'";
        *options[c.row] = c.stored;
        // The file of the previous case must go, or Written would still be true. The option has
        // just been set behind the open screen's back, so a restored box has to take its text from
        // the option: in the second case the box still shows 500 from the first, yet must end up
        // showing 20.
        ForgetWrite();
        Enter(screen, c.row, c.typed);
        EXPECT_EQ(*options[c.row], c.expected) << what;
        EXPECT_STREQ(screen->GetRow(c.row).box->GetText(), c.shown) << what;
        EXPECT_EQ(Written(), c.written) << what;
    }
}

TEST_F(ServerOptionsTest, TheServerNameIsKeptUnlessEmptiedAndTheBoxesShowTheOptionsOnOpen)
{
    // Set before Open, since opening is what copies the options into the boxes.
    GameOptions& o = Options();
    o.m_NetSessionName = "Old host";
    o.m_iNetWastedLimit = 12;
    o.m_iNetInitialMoney = 2500;
    MenuServerOptions* screen = Open();
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(screen->GetRow(SERVEROPT_SERVER_NAME).box->GetText(), "Old host");
    EXPECT_STREQ(screen->GetRow(SERVEROPT_WASTED_LIMIT).box->GetText(), "12");
    EXPECT_STREQ(screen->GetRow(SERVEROPT_INITIAL_MONEY).box->GetText(), "2500");

    ForgetWrite();
    // An empty name is refused like a number out of range: the stored name returns to the box and
    // no file is written.
    Enter(screen, SERVEROPT_SERVER_NAME, "");
    EXPECT_STREQ(screen->GetRow(SERVEROPT_SERVER_NAME).box->GetText(), "Old host");
    EXPECT_FALSE(Written());
    // Leaving the box takes its text as Enter does.
    MenuTextBox* box = screen->GetRow(SERVEROPT_SERVER_NAME).box;
    // No key is pressed this time, so losing the focus is the only thing that can store the new
    // name and write the file.
    box->SetText("demo");
    box->LoseFocus();
    EXPECT_STREQ(o.m_NetSessionName.c_str(), "demo");
    EXPECT_TRUE(Written());
}

TEST_F(ServerOptionsTest, ALimitTurnedOffDisablesItsRowAndKeepsItsValue)
{
    GameOptions& o = Options();
    o.m_bNetUseTimeLimit = true;
    o.m_iNetTimeLimit = 7;
    MenuServerOptions* screen = Open();
    ASSERT_NE(screen, nullptr);
    const MenuServerOptions::Row& row = screen->GetRow(SERVEROPT_TIME_LIMIT);
    ASSERT_TRUE(row.checkbox->IsOn());
    EXPECT_TRUE(row.box->IsEnabled());

    ForgetWrite();
    // The click must reach three places: the option, the enabled state of the box and label, and
    // the file. The limit of 7 is left alone, so it is still there when the checkbox is turned on
    // again.
    Click(row.checkbox);
    EXPECT_FALSE(o.m_bNetUseTimeLimit);
    EXPECT_FALSE(row.box->IsEnabled());
    EXPECT_FALSE(row.label->IsEnabled());
    EXPECT_EQ(o.m_iNetTimeLimit, 7);
    EXPECT_TRUE(Written());
    // A disabled box takes no entry.
    Enter(screen, SERVEROPT_TIME_LIMIT, "3");
    EXPECT_EQ(o.m_iNetTimeLimit, 7);

    Click(row.checkbox);
    EXPECT_TRUE(o.m_bNetUseTimeLimit);
    EXPECT_TRUE(row.box->IsEnabled());
    EXPECT_TRUE(row.label->IsEnabled());

    // Repair has a label but no box.
    const MenuServerOptions::Row& repair = screen->GetRow(SERVEROPT_REPAIR);
    // The starting value of this option is not set by the test, so only the flip is checked, and
    // that the label follows it.
    const bool was = o.m_bNetRepair;
    Click(repair.checkbox);
    EXPECT_NE(o.m_bNetRepair, was);
    EXPECT_EQ(repair.label->IsEnabled(), o.m_bNetRepair);
}

TEST_F(ServerOptionsTest, OneCarAssignmentAtMost)
{
    GameOptions& o = Options();
    o.m_bNetServerSetCar = true;
    o.m_bNetRandomFastCars = o.m_bNetRandomNoveltyCars = o.m_bNetRandomAnyCars = false;
    MenuServerOptions* screen = Open();
    ASSERT_NE(screen, nullptr);
    // Runs parallel to rows below: the same index must mean the same assignment in both arrays.
    bool* const flags[] = {&o.m_bNetServerSetCar, &o.m_bNetRandomFastCars, &o.m_bNetRandomNoveltyCars,
                           &o.m_bNetRandomAnyCars};
    const int32_t rows[] = {SERVEROPT_SERVER_SET_CAR, SERVEROPT_RANDOM_FAST, SERVEROPT_RANDOM_NOVELTY,
                            SERVEROPT_RANDOM_ANY};
    // The argument on is an index into flags and rows, not a row number, and -1 expects all four
    // to be off. Passing false for options leaves out the stored flags and checks only the
    // checkboxes and labels.
    auto expectOnly = [&](int32_t on, const char* what, bool options = true) {
        for (int32_t i = 0; i < 4; ++i)
        {
            if (options)
                EXPECT_EQ(*flags[i], i == on) << what << ", row " << rows[i];
            EXPECT_EQ(screen->GetRow(rows[i]).checkbox->IsOn(), i == on) << what << ", row " << rows[i];
            EXPECT_EQ(screen->GetRow(rows[i]).label->IsEnabled(), i == on) << what << ", row " << rows[i];
        }
    };
    expectOnly(0, "opened with the host's car");

    ForgetWrite();
    Click(screen->GetRow(SERVEROPT_RANDOM_NOVELTY).checkbox);
    expectOnly(2, "novelty turned on");
    EXPECT_TRUE(Written());
    // Turning the chosen kind off leaves no assignment at all; the host's car, which was on at the
    // start, does not come back.
    Click(screen->GetRow(SERVEROPT_RANDOM_NOVELTY).checkbox);
    expectOnly(-1, "novelty turned off again: all four off");

    // On opening, the random kinds come before the host's car.
    o.m_bNetServerSetCar = o.m_bNetRandomAnyCars = true;
    // The two flags were set directly while the screen was open, so it has to be opened again to
    // read them.
    screen->Close();
    screen->Open();
    // Index 3 is the any-cars row. The stored flags are left out because two of them are still
    // true, which the check for a single one would reject.
    expectOnly(3, "opened with both any cars and the host's car stored", false);
    EXPECT_TRUE(o.m_bNetServerSetCar) << "opening changes no option";
}

TEST_F(ServerOptionsTest, TheFactoryMakesTypes8And9AndOkGoesBack)
{
    // Registering the front end's screens replaces makers held by MenuManager itself, not by this
    // test's manager. All of them are saved first so that the fixture's own makers can be put
    // back.
    MenuScreenMaker old[MENUSCREEN_TYPE_COUNT];
    for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
        old[type] = MenuManager::GetScreenMaker(type);
    FrontEnd_RegisterScreens();
    EXPECT_EQ(MenuManager::GetScreenMaker(MENUSCREEN_NET_SERVER_OPTIONS), &MenuServerOptions_Make);
    EXPECT_EQ(MenuManager::GetScreenMaker(MENUSCREEN_NET_RACE_SELECT), &MenuNetRaceSelect_Make);
    // Done before the first fatal assertion, so a failure further down cannot leave the replaced
    // makers behind for other tests. The two checks above are EXPECTs and let the test run on to
    // this loop.
    for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
        MenuManager::RegisterScreenMaker(type, old[type]);

    MenuServerOptions* screen = Open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(MenuServerOptions::GetLive(), screen);
    Click(screen->GetOkButton());
    EXPECT_TRUE(m_pManager->IsBackRequested());
    // Destroying the manager takes the screen with it, so the screen pointer must not be used from
    // here on; GetLive has to report null instead.
    m_pManager.reset();
    EXPECT_EQ(MenuServerOptions::GetLive(), nullptr);
    // An entry's callback after the screen has gone finds nothing to change.
    MenuServerOptions::OnEnter(SERVEROPT_WASTED_LIMIT);
}

TEST_F(ServerOptionsTest, TheLayoutFollowsTheCountry)
{
    struct Case
    {
        int32_t country;
        float recoverLabelX, playersLabelX;
        float repairX, repairY, checkboxLeft;  // the second block's origin and its checkbox offset
    };
    const Case cases[] = {
        {1, 124, 124, 430, 320, 30}, {2, 116, 124, 402, 320, 24}, {3, 124, 92, 345, 169, 30},
        {4, 124, 124, 398, 320, 20}, {5, 124, 124, 372, 169, 22},
    };
    for (const Case& c : cases)
    {
        Options().m_iCountry = c.country;
        // Built directly for each country instead of taken from the manager, and never opened: the
        // positions are settled in the constructor, so the country must be set before this line.
        MenuServerOptions screen(m_pManager.get());
        const std::string what = "country " + std::to_string(c.country);
        EXPECT_FLOAT_EQ(At(screen.GetRow(SERVEROPT_RECOVER_DELAY).label).x, c.recoverLabelX) << what;
        EXPECT_FLOAT_EQ(At(screen.GetRow(SERVEROPT_RECOVER_DELAY).label).y, 241.0f) << what;
        EXPECT_FLOAT_EQ(At(screen.GetRow(SERVEROPT_RECOVER_DELAY).checkbox).x, 92.0f) << what;
        EXPECT_FLOAT_EQ(At(screen.GetRow(SERVEROPT_MAX_PLAYERS).label).x, c.playersLabelX) << what;
        EXPECT_FLOAT_EQ(At(screen.GetRow(SERVEROPT_REPAIR).label).x, c.repairX) << what;
        EXPECT_FLOAT_EQ(At(screen.GetRow(SERVEROPT_REPAIR).label).y, c.repairY) << what;
        // The random cars' heading and checkboxes are placed relative to the Repair label. For
        // country 1 the heading is at 430 - 30 = 400, the any-cars checkbox at x 400 + 16 = 416
        // and y 320 - 168 - 8 = 144.
        EXPECT_FLOAT_EQ(At(screen.GetRow(SERVEROPT_RANDOM_HEADING).label).x, c.repairX - c.checkboxLeft) << what;
        const Vec3 any = At(screen.GetRow(SERVEROPT_RANDOM_ANY).checkbox);
        EXPECT_FLOAT_EQ(any.x, c.repairX - c.checkboxLeft + 16.0f) << what;
        EXPECT_FLOAT_EQ(any.y, c.repairY - 168.0f - 8.0f) << what;
    }
}

TEST(ServerOptionsReadInt, LeadingDigitsOnly)
{
    struct Case
    {
        const char* text;
        int32_t value;
    };
    // Leading blanks are skipped, one sign is taken and reading stops at the first character that
    // is not a digit. Numbers too large for 32 bits stop at the nearest limit instead of wrapping.
    // The lowest value is written as a subtraction because 2147483648 by itself does not fit an
    // int.
    const Case cases[] = {{"42", 42},          {"  7x", 7},       {"abc", 0},        {"", 0},
                          {"-5", -5},          {"+9", 9},         {"12 34", 12},     {"99999999999", 2147483647},
                          {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ServerOptions_ReadInt(c.text), c.value) << "'" << c.text << "'";
    // Null gives 0 just as text without digits does, so a caller cannot tell either from a typed
    // 0.
    EXPECT_EQ(ServerOptions_ReadInt(nullptr), 0);
}

// --- network race select ---------------------------------------------------------------------------

class NetRaceSelectTest : public ServerScreenTest
{
protected:
    // One race of the test's game data. The type is a set of bits, so a race can carry both the
    // arena and the race bit, or neither.
    struct Race
    {
        const char* name;
        const char* display;
        int32_t type;
    };
    // Turns the race table into the two files the game data is read from, the races and their
    // display names. Races get their indices from their order here, which is what the tests'
    // numbers refer to. A derived fixture can change the table in its constructor, as that runs
    // before SetUp.
    void WriteGameFiles() override
    {
        std::string races, texts;
        // This m_Races is the vector declared below; it hides the base fixture's screen maker of
        // the same name.
        for (const Race& r : m_Races)
        {
            races += std::string("RACE \"") + r.name + "\" NAME \"" + r.name + "\" TRACK \"Only\" TYPE " +
                     std::to_string(r.type) + " END\n";
            texts += std::string("RACE \"") + r.name + "\" DISPLAY_NAME \"" + r.display + "\" END\n";
        }
        m_Folders.WriteGame("assets/races.txt", Bytes(races));
        m_Folders.WriteGame("assets/text/Races_Strings_UK.txt", Bytes(texts));
    }

    // The lists are filled from the stored type and race on opening, so tests set those options
    // first.
    MenuNetRaceSelect* Open()
    {
        auto* screen = dynamic_cast<MenuNetRaceSelect*>(m_pManager->GetScreen(MENUSCREEN_NET_RACE_SELECT));
        if (screen != nullptr)
            screen->Open();
        return screen;
    }
    // The race indices the race list offers, in order.
    static std::vector<int32_t> Listed(const MenuNetRaceSelect& screen)
    {
        // Each list item carries its race index as user data. That index differs from the item's
        // position whenever the list leaves races out.
        std::vector<int32_t> out;
        for (int32_t i = 0; i < screen.GetRaceList()->GetCount(); ++i)
            out.push_back(int32_t(screen.GetRaceList()->GetItem(i)->GetUserData()));
        return out;
    }

    // Races 0-4: a race, an arena, the Bulldogs corridor (its name in capitals), another arena and one
    // fit for both kinds.
    std::vector<Race> m_Races = {{"circuit", "Circuit", NETRACE_TYPE_RACE},
                                 {"Arena", "The arena", NETRACE_TYPE_ARENA},
                                 {"BULLDOGS", "Bulldogs", 0},
                                 {"yard", "Yard", NETRACE_TYPE_ARENA},
                                 {"both", "Both", NETRACE_TYPE_ARENA | NETRACE_TYPE_RACE}};
};

TEST_F(NetRaceSelectTest, EachGameTypeOffersItsRaces)
{
    // The expected lists are made of race indices, so there is no point in going on unless all
    // five races were read.
    ASSERT_EQ(g_pBleakDB->m_Races.Count(), 5);
    struct Case
    {
        int32_t type;
        std::vector<int32_t> races;
    };
    // The arena games offer races 1, 3 and 4, the racing ones 0 and 4; race 4 is in both because
    // it has both bits. Race 2 has neither bit and is offered only by British Bulldogs. The values
    // 6 and -1 are no game type: they give an empty race list while the type list stays complete.
    const Case cases[] = {
        {NETGAME_FREE_FOR_ALL, {1, 3, 4}},  {NETGAME_DEATH_RACE, {0, 4}},   {NETGAME_KNOCKOUT_RACE, {0, 4}},
        {NETGAME_BRITISH_BULLDOGS, {2}},    {NETGAME_FOX_N_HOUNDS, {1, 3, 4}}, {NETGAME_HOT_NUT, {1, 3, 4}},
        {6, {}},                            {-1, {}},
    };
    for (const Case& c : cases)
    {
        Options().m_iNetSelectedType = c.type;
        MenuNetRaceSelect* screen = Open();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(Listed(*screen), c.races) << "type " << c.type;
        EXPECT_EQ(screen->GetTypeList()->GetCount(), NETGAME_TYPE_COUNT);
        screen->Close();
    }
}

TEST_F(NetRaceSelectTest, ATypeSwitchStoresRaceZeroAndHandsOverTheFirstListedRace)
{
    GameOptions& o = Options();
    o.m_iNetSelectedType = NETGAME_FREE_FOR_ALL;
    o.m_iNetSelectedRace = 3;
    o.m_NetPlayerRace = "yard";
    NetManager* manager = NetManager::CreateInstance();
    manager->m_iGameType = NETGAME_FREE_FOR_ALL;
    // Both globals start with values the type switch must change, so the checks below cannot pass
    // by chance. ScopedGlobal puts the old values back when the test ends.
    ScopedGlobal<bool> freePlay(kzGame::s_bFreeDriving, true);
    ScopedGlobal<int32_t> race(kzGame::s_iRaceIndex, 3);

    MenuNetRaceSelect* screen = Open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetChosenRace(), 3);
    // Free For All lists races 1, 3 and 4, so the chosen race 3 sits at position 1.
    EXPECT_EQ(screen->GetRaceList()->GetSelected(), 1);
    EXPECT_FALSE(Written()) << "opening changes no option";

    // Death Race lists race 0, so race 0 is the one chosen.
    Click(screen->GetTypeList()->GetItem(NETGAME_DEATH_RACE));
    EXPECT_EQ(o.m_iNetSelectedType, NETGAME_DEATH_RACE);
    EXPECT_EQ(o.m_iNetSelectedRace, 0);
    EXPECT_EQ(screen->GetChosenRace(), 0);
    EXPECT_STREQ(o.m_NetPlayerRace.c_str(), "circuit");
    EXPECT_EQ(manager->m_iGameType, NETGAME_DEATH_RACE);
    EXPECT_FALSE(kzGame::s_bFreeDriving);
    EXPECT_EQ(kzGame::s_iRaceIndex, 0);
    EXPECT_TRUE(Written());

    // Hot Nut does not list race 0: the first listed race is chosen and named, the option stays 0.
    Click(screen->GetTypeList()->GetItem(NETGAME_HOT_NUT));
    // The list is now 1, 3 and 4. The option holds the 0 that every type switch stores, while the
    // chosen race, its name and the game's race index all come from the first item, race 1.
    EXPECT_EQ(o.m_iNetSelectedRace, 0);
    EXPECT_EQ(screen->GetChosenRace(), 1);
    EXPECT_EQ(screen->GetRaceList()->GetSelected(), 0);
    EXPECT_STREQ(o.m_NetPlayerRace.c_str(), "Arena");
    EXPECT_EQ(kzGame::s_iRaceIndex, 1);

    // A race chosen by hand is stored.
    Click(screen->GetRaceList()->GetItem(2));
    // Position 2 of the same list is race 4. Unlike a type switch, a click on a race stores the
    // race's real index in the option.
    EXPECT_EQ(o.m_iNetSelectedRace, 4);
    EXPECT_STREQ(o.m_NetPlayerRace.c_str(), "both");
    EXPECT_EQ(kzGame::s_iRaceIndex, 4);
    NetManager::DestroyInstance();
}

TEST_F(NetRaceSelectTest, ChoosingTheChosenEntryWritesNothing)
{
    GameOptions& o = Options();
    o.m_iNetSelectedType = NETGAME_FREE_FOR_ALL;
    o.m_iNetSelectedRace = 3;
    // No race has this name, so it would be overwritten if either click below stored the race
    // again.
    o.m_NetPlayerRace = "untouched";
    MenuNetRaceSelect* screen = Open();
    ASSERT_NE(screen, nullptr);
    Click(screen->GetTypeList()->GetItem(NETGAME_FREE_FOR_ALL));
    // Position 1 is race 3, the one already chosen, so this click must change nothing either.
    Click(screen->GetRaceList()->GetItem(1));
    EXPECT_FALSE(Written());
    EXPECT_STREQ(o.m_NetPlayerRace.c_str(), "untouched");
    EXPECT_EQ(o.m_iNetSelectedRace, 3);
}

TEST_F(NetRaceSelectTest, AStoredRaceTheListLacksSelectsTheFirstEntryWithoutWriting)
{
    GameOptions& o = Options();
    o.m_iNetSelectedType = NETGAME_BRITISH_BULLDOGS;
    o.m_iNetSelectedRace = 1;
    MenuNetRaceSelect* screen = Open();
    ASSERT_NE(screen, nullptr);
    // The only race on the Bulldogs list is 2, so the stored 1 cannot be selected. The screen
    // falls back to its first item, but the option keeps 1, since opening a screen must not change
    // what is stored.
    EXPECT_EQ(screen->GetChosenRace(), 2);
    EXPECT_EQ(screen->GetRaceList()->GetSelected(), 0);
    EXPECT_EQ(o.m_iNetSelectedRace, 1);
    EXPECT_FALSE(Written());
}

// The same fixture with two arenas and no Bulldogs race. The constructor replaces the table before
// WriteGameFiles turns it into files, so the arenas become races 0 and 1.
class NetRaceSelectWithoutBulldogsTest : public NetRaceSelectTest
{
protected:
    NetRaceSelectWithoutBulldogsTest()
    {
        m_Races = {{"Arena", "The arena", NETRACE_TYPE_ARENA}, {"yard", "Yard", NETRACE_TYPE_ARENA}};
    }
};

TEST_F(NetRaceSelectWithoutBulldogsTest, BulldogsWithoutItsRaceListsNothingAndChoosesRaceZero)
{
    GameOptions& o = Options();
    o.m_iNetSelectedType = NETGAME_FREE_FOR_ALL;
    o.m_iNetSelectedRace = 1;
    MenuNetRaceSelect* screen = Open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetChosenRace(), 1);
    // The switch goes through although the new list is empty. With no first item to take, the
    // chosen race becomes 0 instead of keeping the earlier 1 or turning negative, even though race
    // 0 is an arena that Bulldogs does not offer.
    Click(screen->GetTypeList()->GetItem(NETGAME_BRITISH_BULLDOGS));
    EXPECT_EQ(screen->GetRaceList()->GetCount(), 0);
    EXPECT_EQ(screen->GetChosenRace(), 0);
    EXPECT_EQ(o.m_iNetSelectedRace, 0);
    EXPECT_EQ(o.m_iNetSelectedType, NETGAME_BRITISH_BULLDOGS);
}
}  // namespace
