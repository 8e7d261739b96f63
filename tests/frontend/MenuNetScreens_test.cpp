// The network screens of the menus on the scripted network: the connection screen's list, panels and
// saved settings, the join screen's session lines and what choosing them does, and the create-server
// screen's car line and its refusal to host without the rotation script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "frontend/FrontEndScreens.h"
#include "frontend/MenuJoinGame.h"
#include "frontend/MenuMultiplayer.h"
#include "frontend/MenuNetConnection.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDialogBox.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/PlayerInfo.h"
#include "library/tnet/TNet.h"
#include "platform/net/NetFake.h"
#include "tests/frontend/MenuScreenTest.h"

namespace
{
// Drives the menu screens built by the registered factory against a NetFakeNetwork, so that a
// press on a button or list row runs the same handlers as in the game. The fixture swaps in the
// real screen makers, a local player, the fake transport and a NetManager, and takes them down
// again in a fixed order. Tests set the options first, open a screen, act on it, and then read the
// outcome from the options in memory, the saved options file, captured stdout, the requested next
// screen or the fake's call counts. Because makers, options and the network manager are shared
// state, the order of Open, OfferConnections and option changes matters in many tests.
const char kStrings[] = "STR_Create \"Create\"\n"
                        "STR_Join \"Join\"\n"
                        "STR_Cancel \"Cancel\"\n"
                        "STR_MaxDataRate_Full \"Full\"\n"
                        "STR_QUOTEQUOTEDFSLASHdPlayers \"Players\"\n"
                        "STR_NetVersion \"Version\"\n"
                        "STR_CantJoin \"Can't join\"\n"
                        "STR_JoinName \"Name: \"\n"
                        "STR_JoinCar \"Car: \"\n"
                        "STR_CarCOLON \"Car: \"\n"
                        "STR_NameCOLON \"Name: \"\n"
                        "STR_TrackCOLON \"Track: \"\n"
                        "STR_TypeCOLON \"Type: \"\n"
                        "STR_NetFreeForAll \"Free For All\"\n"
                        "STR_MultiplayerGame \"Multiplayer game\"\n"
                        "STR_JoinGame \"Join game\"\n"
                        "STR_CreateServer \"Create server\"\n"
                        "s_tRecoverCost \"Recovery\"\n";

// The opening of the version suffix inside a session's name. Tests append the number and the
// closing bracket, so "demo" becomes "demo (BKN Net Version 1.1)".
constexpr const char* kVersionTag = " (BKN Net Version ";

// The value on the file's line for the key (up to a tab or the line's end); empty when it has none.
std::string OptionInFile(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t start = line.find_first_not_of(" \t");
        // The space is part of the comparison, so a key does not match a longer key that begins
        // with it: "NET_MODEM " is not found in "NET_MODEM_X 1". A line shorter than the key is
        // simply unequal, as compare clips to what is left of the line.
        if (start == std::string::npos || line.compare(start, key.size() + 1, key + " ") != 0)
            continue;
        const size_t value = start + key.size() + 1;
        // With no tab or carriage return, find_first_of gives npos; npos minus value is still
        // larger than the line, and substr clips it to the end. Quotes stay in the result, which
        // is why the protocol check compares against a quoted name.
        return line.substr(value, line.find_first_of("\t\r", value) - value);
    }
    return {};
}

// Fixture for the three network screens. It keeps raw pointers into objects that the database and
// the menu manager hold, so they are valid only between SetUp and TearDown.
class MenuNetScreensTest : public MenuScreenTest
{
protected:
    MenuNetScreensTest() : MenuScreenTest({.tag = "bkn_menu_net", .strings = kStrings}) {}

    void SetUp() override
    {
        MenuScreenTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it must be tested here
        // before the database and manager are used.
        if (HasFatalFailure())
            return;
        // The makers sit in a table shared by the whole process. They are copied before
        // FrontEnd_RegisterScreens replaces them, so TearDown can give other tests back what they
        // had.
        for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
            m_OldMakers[type] = MenuManager::GetScreenMaker(type);
        FrontEnd_RegisterScreens();
        m_pLocal = new PlayerInfo;
        // The same object is in the database's player list and behind s_pLocalPlayer, so a test
        // can read through m_pLocal what a screen did to the local player.
        m_pDb->m_Players.Append(m_pLocal);
        kzGame::s_pLocalPlayer = m_pLocal;
        // The fake network goes in before the NetManager is created and comes out after it is
        // destroyed, so the manager has the fake under it for its whole life.
        m_pNet.emplace();
        NetManager::CreateInstance();
        MakeManager(nullptr);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the screens go first, since they use the NetManager, then the
        // NetManager, then the fake beneath it.
        m_pManager.reset();
        NetManager::DestroyInstance();
        m_pNet.reset();
        // This flag is static and would otherwise carry over from a test that joined a session
        // into the next one.
        kzGame::s_bNetworkGame = 0;
        MenuScreenTest::TearDown();
        for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
            MenuManager::RegisterScreenMaker(type, m_OldMakers[type]);
    }
    void WriteGameFiles() override
    {
        // The text is copied to the file by iterator range, so no terminating zero ends up in it.
        const std::string wasted = "WASTED_SELF \"%1 ate it\"\n";
        m_Folders.WriteGame("assets/text/wasted_UK.txt", std::vector<uint8_t>(wasted.begin(), wasted.end()));
    }

    // Gives null when the manager has no such screen or the maker built another class, so callers
    // assert on the result before using it.
    template <class T>
    T* Screen(int32_t type)
    {
        return dynamic_cast<T*>(m_pManager->GetScreen(type));
    }
    // Reads the file afresh on each call, so two calls around an action show whether that action
    // wrote anything.
    std::string SavedOptions() const { return ReadFile(m_pDb->m_pOptions->UserFilePath()); }

    // The transport's connections replaced by one of each kind named, in that order (our layer has
    // only TCP/IP; the screens are written for the four).
    static void OfferConnections(const std::vector<std::pair<int32_t, const char*>>& kinds)
    {
        // GetConnections hands out a const list, hence the cast. Any connection pointer taken
        // before this call dangles afterwards, so a screen that is already open must run
        // FillFromConnections again.
        auto& list = const_cast<TPtrList&>(g_pNetManager->GetTNet()->GetConnections());
        // The list holds untyped pointers; the cast back to NetConnection is needed for delete to
        // run the right destructor. The new entries are left to the list, and a later call here
        // frees them in the same way.
        for (void* item : list)
            delete static_cast<NetConnection*>(item);
        list.Clear();
        for (const auto& [kind, name] : kinds)
        {
            auto* connection = new NetConnection;
            connection->type = kind;
            connection->name = name;
            list.Append(connection);
        }
    }

    static NetSessionDesc Session(const std::string& name, uint32_t current, uint32_t most, uint32_t user0 = 0)
    {
        NetSessionDesc session;
        session.name = name;
        session.currentPlayers = current;
        session.maxPlayers = most;
        session.user[0] = user0;
        // The identifier comes from the name, so the same name gives the same session within a run
        // and different names are told apart. Only the low 32 bits of the hash are kept.
        session.instance.words[0] = uint32_t(std::hash<std::string>{}(name));
        return session;
    }

    // Static because the modem test's task is a lambda without captures, which cannot reach the
    // fixture's members. The test resets both values for each case.
    static inline bool s_bWaited = false;
    static inline int s_iTicks = 0;
    MenuScreenMaker m_OldMakers[MENUSCREEN_TYPE_COUNT] = {};
    PlayerInfo* m_pLocal = nullptr;
    ScopedGlobal<PlayerInfo*> m_UseLocal{kzGame::s_pLocalPlayer};
    // Optional so that SetUp and TearDown decide when the fake exists, rather than the fixture's
    // constructor and destructor.
    std::optional<NetFakeNetwork> m_pNet;
};

// Screen casts dynamically, so this checks the concrete class behind each type number and not
// merely that something was made.
TEST_F(MenuNetScreensTest, TheFactoryMakesTheThreeNetworkScreens)
{
    EXPECT_NE(Screen<MenuNetConnection>(MENUSCREEN_NET_CONNECTION), nullptr);
    EXPECT_NE(Screen<MenuJoinGame>(MENUSCREEN_NET_JOIN), nullptr);
    EXPECT_NE(Screen<MenuMultiplayer>(MENUSCREEN_NET_CREATE), nullptr);
}

TEST_F(MenuNetScreensTest, TheStoredProtocolPicksTheEntryAndAMissingIPXGivesWayToTCPIP)
{
    using Kinds = std::vector<std::pair<int32_t, const char*>>;
    // The order here is the order of the rows, and the expected selection is an index into it: IPX
    // 0, TCP/IP 1, Serial 2, Modem 3.
    const Kinds four = {{NETCONNECTION_IPX, "IPX"},
                        {NETCONNECTION_TCPIP, "TCP/IP"},
                        {NETCONNECTION_SERIAL, "Serial"},
                        {NETCONNECTION_MODEM, "Modem"}};
    const Kinds noTcp = {{NETCONNECTION_IPX, "IPX"}, {NETCONNECTION_SERIAL, "Serial"}};
    struct Case
    {
        const char* what;
        Kinds kinds;
        const char* stored;
        int32_t selected;
        const char* protocol;
        int32_t panel;  // the kind of the panel shown
    };
    // Each case covers the chosen row, the rewritten option and the panel. "serial" matches no row
    // of the four, and the result is TCP/IP at row 1, not the IPX entry at row 0; in the list
    // without TCP/IP, IPX at row 0 stays selected although it is disabled.
    const Case cases[] = {
        {"IPX stored but missing", four, "IPX", 1, "TCP/IP", NETCONNECTION_TCPIP},
        {"serial kept", four, "Serial", 2, "Serial", NETCONNECTION_SERIAL},
        {"the name compares exactly", four, "serial", 1, "TCP/IP", NETCONNECTION_TCPIP},
        {"unknown: the first entry", {{NETCONNECTION_TCPIP, "TCP/IP"}, {NETCONNECTION_MODEM, "Modem"}}, "Carrier pigeon",
         0, "TCP/IP", NETCONNECTION_TCPIP},
        {"IPX and no TCP/IP: the first entry", noTcp, "IPX", 0, "IPX", NETCONNECTION_IPX},
    };
    MenuNetConnection* screen = Screen<MenuNetConnection>(MENUSCREEN_NET_CONNECTION);
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases)
    {
        // Open comes first because it restarts networking and fills the list from the layer's own
        // connection. The offered ones then replace that connection, and the explicit
        // FillFromConnections makes the screen read them.
        screen->Open();
        OfferConnections(c.kinds);
        Options().m_NetProtocol = c.stored;
        screen->FillFromConnections();
        MenuScrollList* list = screen->GetConnectionList();
        ASSERT_EQ(list->GetCount(), int32_t(c.kinds.size())) << c.what;
        EXPECT_EQ(list->GetSelected(), c.selected) << c.what;
        EXPECT_STREQ(Options().m_NetProtocol.c_str(), c.protocol) << c.what;
        // The corrected name must reach the file as well as memory, so the next start does not
        // meet the missing protocol again.
        EXPECT_EQ(OptionInFile(SavedOptions(), "NET_PROTOCOL"), std::string("\"") + c.protocol + "\"") << c.what;
        EXPECT_EQ(screen->GetCurrentPanel(), screen->GetPanel(c.panel)) << c.what;
        // Checks the hidden flag of each panel, so a panel left visible from the previous case is
        // caught too.
        for (int32_t kind = 0; kind < NETCONNECTION_PANELS; ++kind)
            EXPECT_EQ(screen->GetPanel(kind)->TestFlags(MENUNODE_HIDDEN) == 0, kind == c.panel)
                << c.what << ": panel " << kind;
        // Our layer never has IPX: its entry cannot be chosen.
        EXPECT_EQ(list->GetItem(0)->IsEnabled(), c.kinds[0].first != NETCONNECTION_IPX) << c.what;
        screen->Close();
    }
}

TEST_F(MenuNetScreensTest, ADataRateWritesItsRowAndAModemChoiceResetsTheRateInMemoryOnly)
{
    MenuNetConnection* screen = Screen<MenuNetConnection>(MENUSCREEN_NET_CONNECTION);
    ASSERT_NE(screen, nullptr);
    // Checked before Open on purpose: the rate of -1, shown as "Full", is already set by
    // construction.
    EXPECT_FLOAT_EQ(Options().m_fNetMaxDataRate, -1.0f) << "building the screen sets the full rate";
    EXPECT_STREQ(screen->GetDataRateSelector()->GetField()->GetText(), "Full");
    screen->Open();

    MenuList* rates = screen->GetDataRateSelector()->GetList();
    ASSERT_EQ(rates->GetCount(), NETCONNECTION_DATA_RATES);
    ASSERT_STREQ(rates->GetItem(2)->GetText(), "38400");
    // Row 2 is the 38400 entry; releasing the pointer on it must set both the rate of 2200 and the
    // falloff of 0.5 and switch the automatic rate off. This also puts 2200 in the file, which the
    // modem check below relies on.
    rates->GetItem(2)->OnPointerUp(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(Options().m_fNetMaxDataRate, 2200.0f);
    EXPECT_FLOAT_EQ(Options().m_fNetDataRateFalloff, 0.5f);
    EXPECT_FALSE(Options().m_bNetAutoDataRate);
    EXPECT_FLOAT_EQ(std::strtof(OptionInFile(SavedOptions(), "NET_MAX_DATA_RATE").c_str(), nullptr), 2200.0f);
    EXPECT_FLOAT_EQ(std::strtof(OptionInFile(SavedOptions(), "NET_DATA_RATE_FALLOFF").c_str(), nullptr), 0.5f);

    // The handler is called directly with index 1 because there is no installed modem to give the
    // list such a row.
    MenuNetConnection::OnModemChosen(screen, 1, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(Options().m_iNetModem, 1);
    EXPECT_FLOAT_EQ(Options().m_fNetMaxDataRate, -1.0f);
    EXPECT_FLOAT_EQ(Options().m_fNetDataRateFalloff, 0.0f);
    EXPECT_FLOAT_EQ(std::strtof(OptionInFile(SavedOptions(), "NET_MAX_DATA_RATE").c_str(), nullptr), 2200.0f)
        << "the file keeps what was saved before the modem's rate";
    // The modem's own row is saved while the rate's row still says 2200. A handler that wrote out
    // the whole set of options would put -1 there and break the check above.
    EXPECT_EQ(std::strtol(OptionInFile(SavedOptions(), "NET_MODEM").c_str(), nullptr, 10), 1);
    screen->Close();
}

TEST_F(MenuNetScreensTest, OpenRestartsNetworkingAndLeavingStartsANewCareer)
{
    MenuNetConnection* screen = Screen<MenuNetConnection>(MENUSCREEN_NET_CONNECTION);
    ASSERT_NE(screen, nullptr);
    // Set before Open, since that is where the index is checked against the installed modems and
    // falls back to 0.
    Options().m_iNetModem = 3;  // no modems installed
    screen->Open();
    EXPECT_TRUE(g_pNetManager->IsActive());
    EXPECT_EQ(Options().m_iNetModem, 0) << "a modem beyond those installed";
    EXPECT_EQ(screen->GetConnectionList()->GetCount(), 1) << "our layer's one connection";
    // An arbitrary marker: after Close it is enough that the value has gone, so the test does not
    // depend on the starting credits.
    m_pLocal->m_uCredits = 123456;
    screen->Close();
    EXPECT_NE(m_pLocal->m_uCredits, 123456u) << "the local player's record starts again";

    // Cancel drops networking and goes back to the start menu.
    screen->Open();
    screen->GetCancelButton()->FireCallback(MENU_EVENT_CLICK);
    EXPECT_FALSE(g_pNetManager->IsActive());
    EXPECT_EQ(NextType(), MENUSCREEN_START);
}

TEST_F(MenuNetScreensTest, CreateAndJoinNeedTheStoredConnection)
{
    MenuNetConnection* screen = Screen<MenuNetConnection>(MENUSCREEN_NET_CONNECTION);
    ASSERT_NE(screen, nullptr);
    screen->Open();
    // Changed after Open, because filling the list replaces an unknown name with a real one. The
    // buttons therefore look the connection up by the option's value at the time of the press, not
    // by the selected row.
    Options().m_NetProtocol = "nowhere";
    screen->GetJoinButton()->FireCallback(MENU_EVENT_CLICK);
    screen->GetCreateButton()->FireCallback(MENU_EVENT_CLICK);
    // NextType gives -1 while no screen change has been requested. Both buttons are pressed before
    // the check, so either one acting would show.
    EXPECT_EQ(NextType(), -1) << "no connection of that name: nothing happens";
    Options().m_NetProtocol = "TCP/IP";
    screen->GetJoinButton()->FireCallback(MENU_EVENT_CLICK);
    EXPECT_EQ(NextType(), MENUSCREEN_NET_JOIN);
}

TEST_F(MenuNetScreensTest, AModemJoinDialsInsideTheScreenAndCancelOrFailureDropsTheLine)
{
    // One way for a modem join to end without a session. The two outcomes are told apart by the
    // dialog's result and by whether the screen ever reached its waiting state.
    struct Case
    {
        const char* what;
        bool failDial;
        int32_t result;  // the dialog's
        bool dialled;    // the screen waited for a session
    };
    const Case cases[] = {
        {"Cancel while waiting", false, MENUDIALOG_CANCEL, true},
        {"the dial fails", true, MENUDIALOG_NO, false},
    };
    MenuNetConnection* screen = Screen<MenuNetConnection>(MENUSCREEN_NET_CONNECTION);
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases)
    {
        screen->Open();
        // Placed between Open and FillFromConnections for the same reason as in the protocol test:
        // Open brings back the layer's own list.
        OfferConnections({{NETCONNECTION_TCPIP, "TCP/IP"}, {NETCONNECTION_MODEM, "Modem"}});
        Options().m_NetProtocol = "Modem";
        screen->FillFromConnections();
        // A port out of range: the line cannot be opened.
        Options().m_NetIpAddress = c.failDial ? "127.0.0.1:99999" : "";
        // Cancel is pressed once the screen waits for a session, or after 50 ticks.
        s_bWaited = false;
        s_iTicks = 0;
        // The press on Join does not return until its dialog is closed, so the answer has to come
        // from a task that runs meanwhile. It must be added before the callback is fired.
        m_Tasks.Add(
            900,
            [](Task* task, void*, int32_t) {
                auto* live = dynamic_cast<MenuNetConnection*>(pMenuSystem->GetScreen(MENUSCREEN_NET_CONNECTION));
                MenuDialogBox* dialog = pMenuSystem->GetModalDialog();
                if (live == nullptr || dialog == nullptr)
                    return;
                // Latched, because the screen no longer waits by the time the test looks; the flag
                // records that it did at some point.
                s_bWaited = s_bWaited || live->IsWaitingForSession();
                // The tick limit is for a dial that never reaches the waiting state: the 51st tick
                // with a dialog up presses the button anyway, so the test cannot hang on it. Ticks
                // without a screen or dialog return earlier and are not counted.
                if (live->IsWaitingForSession() || ++s_iTicks > 50)
                {
                    dialog->GetButton(0)->OnPointerUp(0.0f, 0.0f);
                    task->m_bDone = 1;
                }
            },
            0.0f, nullptr, 0);
        // The dialog is gone when the callback returns, so its result is read from the log line,
        // which ends in an arrow and the result's number.
        testing::internal::CaptureStdout();
        screen->GetJoinButton()->FireCallback(MENU_EVENT_CLICK);
        const std::string out = testing::internal::GetCapturedStdout();
        // If the dialog closed before the task pressed anything, the task is still queued and
        // would act on the next case's dialog.
        m_Tasks.RemoveAll();
        EXPECT_NE(out.find("\" -> " + std::to_string(c.result) + "\n"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(s_bWaited, c.dialled) << c.what;
        EXPECT_FALSE(screen->IsWaitingForSession()) << c.what;
        EXPECT_FALSE(g_pNetManager->m_bEnumerating) << c.what << ": the line is dropped";
        EXPECT_EQ(NextType(), -1) << c.what << ": the screen stays";
        if (c.failDial)
        {
            EXPECT_NE(out.find(" red\n"), std::string::npos) << c.what << ": " << out;
        }
        screen->Close();
    }
}

TEST_F(MenuNetScreensTest, TheJoinScreenOnAModemKeepsTheDialledLineAndHasNoAddress)
{
    // Networking must be active before the connections are replaced, as the list belongs to the
    // running transport.
    g_pNetManager->Activate();
    OfferConnections({{NETCONNECTION_TCPIP, "TCP/IP"}, {NETCONNECTION_MODEM, "Modem"}});
    Options().m_NetProtocol = "Modem";
    MenuJoinGame* screen = Screen<MenuJoinGame>(MENUSCREEN_NET_JOIN);
    ASSERT_NE(screen, nullptr);
    // Setting up may already have initialised connections, so the test compares with this count
    // rather than with zero.
    const size_t before = m_pNet->Count(NetFakeCall::Initialize);
    screen->Open();
    ASSERT_NE(screen->GetConnection(), nullptr);
    EXPECT_FALSE(screen->GetAddressBox()->IsEnabled());
    EXPECT_FALSE(screen->GetChangeIPButton()->IsEnabled());
    EXPECT_EQ(m_pNet->Count(NetFakeCall::Initialize), before) << "the modem was dialled already";
    screen->Close();
}

TEST_F(MenuNetScreensTest, SessionLinesShowNameCountsAndTheVersionCheck)
{
    const std::string tag = kVersionTag;
    // Long enough that the version tag after it falls outside the JOINGAME_NAME_SIZE buffer.
    const std::string longName(200, 'n');
    // A session with the line expected for it. The user value is the session's index when it can
    // be joined, and -1 when it cannot.
    struct Case
    {
        const char* what;
        NetSessionDesc session;
        std::string line;
        intptr_t user;
    };
    // A 1 in the first user word marks a dedicated server, whose own player is taken off both
    // counts: 3 of 8 becomes 2/7. With 0 of 0 the result stays 0/0; the counts are unsigned, so a
    // plain subtraction would wrap to 4294967295. A name cut before its tag, or a version number
    // with too many digits, is treated like a name with no tag.
    const Case cases[] = {
        {"our version", Session("name" + tag + "1.1)", 3, 8), "'name'  3/8 Players", 4},
        {"dedicated: the server's player is not counted", Session("name" + tag + "1.1)", 3, 8, 1), "'name'  2/7 Players",
         4},
        {"no tag", Session("name", 3, 8), "'name' <- tell owner to GET LATEST!", -1},
        {"version 1.0", Session("name" + tag + "1.0)", 3, 8), "'name'  Version 1.0  Can't join", -1},
        {"a tag past the name buffer does not count", Session(longName + tag + "1.1)", 1, 8),
         "'" + longName.substr(0, JOINGAME_NAME_SIZE - 1) + "' <- tell owner to GET LATEST!", -1},
        {"numbers read with limits", Session("x" + tag + "123456789.1)", 1, 8), "'x' <- tell owner to GET LATEST!",
         -1},
        {"dedicated with no players shows none", Session("d" + tag + "1.1)", 0, 0, 1), "'d'  0/0 Players", 4},
    };
    for (const Case& c : cases)
    {
        // The index 4 is the same throughout, so a user value of 4 means it was passed on
        // unchanged.
        const JoinGameLine line = MenuJoinGame::FormatSessionLine(c.session, 4, "Players", "Version", "Can't join");
        EXPECT_EQ(line.text, c.line) << c.what;
        EXPECT_EQ(line.user, c.user) << c.what;
    }
}

TEST_F(MenuNetScreensTest, TheJoinListFollowsTheSessionsAndOnlyOurVersionCanBeJoined)
{
    // One session of another version and one of ours, both with free places, so only the version
    // can decide which may be joined.
    m_pNet->AddSession(Session(std::string("old") + kVersionTag + "1.0)", 2, 8));
    m_pNet->AddSession(Session(std::string("demo") + kVersionTag + "1.1)", 1, 8));
    Options().m_NetProtocol = "TCP/IP";
    Options().m_NetIpAddress = "127.0.0.1";
    g_pNetManager->Activate();
    MenuJoinGame* screen = Screen<MenuJoinGame>(MENUSCREEN_NET_JOIN);
    ASSERT_NE(screen, nullptr);
    screen->Open();
    ASSERT_NE(screen->GetConnection(), nullptr);
    EXPECT_TRUE(screen->GetAddressBox()->IsEnabled()) << "TCP/IP has an address";
    EXPECT_STREQ(screen->GetAddressBox()->GetText(), "127.0.0.1");

    testing::internal::CaptureStdout();
    // The transport asks again every half second of the clock; the test asks at once.
    for (int i = 0; i < 3 && screen->GetSessionList()->GetCount() < 2; ++i)
    {
        // Asks for sessions and lets the screen take in the replies, at most three times. If they
        // never arrive, the count assertion below fails with the captured log instead of looping.
        g_pNetManager->GetTNet()->EnumSessionsNow();
        screen->Update(0.1f);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    MenuScrollList* list = screen->GetSessionList();
    ASSERT_EQ(list->GetCount(), 2) << out;
    EXPECT_NE(out.find("join-list: 'demo'  1/8 Players\n"), std::string::npos) << out;
    EXPECT_NE(out.find("join-list: 'old'  "), std::string::npos) << out;

    int32_t old = -1, demo = -1;
    // The order of the rows is not assumed. The conditional picks the variable that receives the
    // index, and rfind from position 0 is a prefix test. A missing row leaves its variable at -1,
    // which the assertions stop before GetItem is called.
    for (int32_t i = 0; i < list->GetCount(); ++i)
        (std::string(list->GetItem(i)->GetText()).rfind("'old'", 0) == 0 ? old : demo) = i;
    ASSERT_GE(old, 0);
    ASSERT_GE(demo, 0);
    list->GetItem(old)->OnPointerUp(0.0f, 0.0f);
    EXPECT_EQ(m_pNet->Count(NetFakeCall::Join), 0u) << "another version cannot be joined";
    list->GetItem(demo)->OnPointerUp(0.0f, 0.0f);
    // Exactly one join after both presses: the count was still 0 after the old session's row, so
    // this one belongs to 'demo'.
    EXPECT_EQ(m_pNet->Count(NetFakeCall::Join), 1u) << m_pNet->Log();
    EXPECT_NE(g_pNetManager->GetClient(), nullptr);
    screen->Close();
}

TEST_F(MenuNetScreensTest, ChoosingASessionPastTheListSaysItCannotJoin)
{
    Options().m_NetProtocol = "TCP/IP";
    g_pNetManager->Activate();
    MenuJoinGame* screen = Screen<MenuJoinGame>(MENUSCREEN_NET_JOIN);
    ASSERT_NE(screen, nullptr);
    screen->Open();
    testing::internal::CaptureStdout();
    // No sessions were added, so index 7 lies past the end and must produce the message. The -1
    // that FormatSessionLine gives to rows that cannot be joined must be ignored silently.
    MenuJoinGame::OnSessionChosen(screen, 7, nullptr, MENU_EVENT_CLICK);
    MenuJoinGame::OnSessionChosen(screen, -1, nullptr, MENU_EVENT_CLICK);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_pNet->Count(NetFakeCall::Join), 0u);
    EXPECT_NE(out.find(" red\n"), std::string::npos) << out;
    // The first and last match being the same means there is exactly one message. Both would also
    // be equal with no match, which is why the check before it is needed.
    EXPECT_EQ(out.find(" red\n"), out.rfind(" red\n")) << "-1 says nothing: " << out;
    screen->Close();
}

TEST_F(MenuNetScreensTest, CreateWithAMissingScriptHostsNothing)
{
    Options().m_NetProtocol = "TCP/IP";
    Options().m_NetScriptFile = "missing.txt";
    g_pNetManager->Activate();
    MenuMultiplayer* screen = Screen<MenuMultiplayer>(MENUSCREEN_NET_CREATE);
    ASSERT_NE(screen, nullptr);
    screen->Open();
    // Turns script mode on directly rather than through the checkbox, so that the press on Create
    // needs the file named in the options.
    g_AppSwitches.bGameScriptOn = true;
    testing::internal::CaptureStdout();
    screen->GetCreateButton()->FireCallback(MENU_EVENT_CLICK);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("message: \"Script not found.\" red"), std::string::npos) << out;
    // The refusal has to come before anything is hosted, so both the fake's count and the
    // manager's server pointer are checked.
    EXPECT_EQ(m_pNet->Count(NetFakeCall::Host), 0u);
    EXPECT_EQ(g_pNetManager->GetServer(), nullptr);
    screen->Close();
}

TEST_F(MenuNetScreensTest, RandomCarsDisableTheCarLineOnOpenAndAfterTheScriptBox)
{
    struct Case
    {
        const char* what;
        bool fast, novelty, any;
        bool carEnabled;
    };
    // Any one of the three flags is enough to disable the car line.
    const Case cases[] = {
        {"no random cars", false, false, false, true},
        {"fast", true, false, false, false},
        {"novelty", false, true, false, false},
        {"any", false, false, true, false},
    };
    MenuMultiplayer* screen = Screen<MenuMultiplayer>(MENUSCREEN_NET_CREATE);
    ASSERT_NE(screen, nullptr);
    for (const Case& c : cases)
    {
        // The three flags are written for each case and before Open, which reads them, so nothing
        // is left over from the previous case.
        Options().m_bNetRandomFastCars = c.fast;
        Options().m_bNetRandomNoveltyCars = c.novelty;
        Options().m_bNetRandomAnyCars = c.any;
        screen->Open();
        EXPECT_EQ(screen->GetCarLine()->IsEnabled(), c.carEnabled) << c.what;
        EXPECT_EQ(screen->GetCarButton()->IsEnabled(), c.carEnabled) << c.what;

        MenuCheckbox* script = screen->GetScriptCheckbox();
        // SetOn only changes the checkbox's state; the callback is what makes the screen react, so
        // both calls are needed, here and when switching off.
        script->SetOn();
        script->FireCallback(MENU_EVENT_CLICK);
        EXPECT_TRUE(g_AppSwitches.bGameScriptOn) << c.what;
        EXPECT_TRUE(screen->GetScriptBox()->IsEnabled()) << c.what;
        EXPECT_FALSE(screen->GetCarLine()->IsEnabled()) << c.what;
        EXPECT_FALSE(screen->GetRaceButton()->IsEnabled()) << c.what;
        EXPECT_FALSE(screen->GetNetOptionsButton()->IsEnabled()) << c.what;
        script->SetOff();
        script->FireCallback(MENU_EVENT_CLICK);
        EXPECT_FALSE(g_AppSwitches.bGameScriptOn) << c.what;
        EXPECT_FALSE(screen->GetScriptBox()->IsEnabled()) << c.what;
        EXPECT_TRUE(screen->GetRaceButton()->IsEnabled()) << c.what;
        // Switching the script off must work the car line out again from the random-car flags, not
        // simply enable it. With fast cars on, the race button comes back but the car line stays
        // disabled.
        EXPECT_EQ(screen->GetCarLine()->IsEnabled(), c.carEnabled) << c.what << ", after the script box";
        EXPECT_EQ(screen->GetCarButton()->IsEnabled(), c.carEnabled) << c.what << ", after the script box";
        screen->Close();
    }
}

// The script name's box reaches up over the script checkbox: a press at either checkbox's middle is
// the checkbox's, not the box's.
TEST_F(MenuNetScreensTest, TheCreateScreensCheckboxesTakeThePointer)
{
    MenuMultiplayer* screen = Screen<MenuMultiplayer>(MENUSCREEN_NET_CREATE);
    ASSERT_NE(screen, nullptr);
    screen->Open();
    MenuScene scene;
    // The screen is taken out of the manager's tree before it joins the local scene, so the
    // pointer test runs on this screen alone.
    screen->Detach();
    scene.AddChild(screen);
    for (MenuCheckbox* box : {screen->GetScriptCheckbox(), screen->GetClientServerCheckbox()})
    {
        // The hit node is static, so without a reset the first checkbox's result would still be
        // there while the second is tested.
        MenuScene::ResetHit();
        scene.SetPointer(At(box).x + 16.0f, At(box).y + 16.0f);
        scene.UpdateTree(scene.GetFirstChildLink(), 0.01f);
        EXPECT_EQ(MenuScene::s_pHitNode, box);
    }
    // Leaves no pointer to this screen's checkbox in the static once the screen is gone.
    MenuScene::ResetHit();
    screen->Close();
}

TEST_F(MenuNetScreensTest, AnUnknownRaceShowsNoNameAndRaceZero)
{
    Options().m_NetPlayerRace = "no such race";
    Options().m_NetPlayerName = "Ace";
    // A value other than 0, so that the 0 seen after Open proves the screen wrote it.
    kzGame::s_iRaceIndex = 5;
    MenuMultiplayer* screen = Screen<MenuMultiplayer>(MENUSCREEN_NET_CREATE);
    ASSERT_NE(screen, nullptr);
    screen->Open();
    EXPECT_EQ(kzGame::s_iRaceIndex, 0);
    // A prefix test: the track's line must end right after its label, while the text after "Type:
    // " is left open.
    EXPECT_EQ(std::string(screen->GetRaceBox()->GetText()).rfind("Track: \nType: ", 0), 0u)
        << screen->GetRaceBox()->GetText();
    EXPECT_STREQ(screen->GetNameLine()->GetText(), "Name: Ace");
    // Opening the screen also copies the name from the options to the local player.
    EXPECT_STREQ(m_pLocal->m_DriverName.c_str(), "Ace");

    // The client-server switch changes the option in memory only.
    const std::string before = SavedOptions();
    MenuCheckbox* mode = screen->GetClientServerCheckbox();
    // Set to the opposite of the option, so the callback has a real change to carry over whatever
    // the default is.
    mode->SetState(!Options().m_bNetClientServerMode);
    mode->FireCallback(MENU_EVENT_CLICK);
    EXPECT_EQ(Options().m_bNetClientServerMode, mode->IsOn());
    // Compares the whole file, so a write to any row would show, not just one for this option.
    EXPECT_EQ(SavedOptions(), before);
    screen->Close();
}
}  // namespace
