// The race-select hub: which races of the current group its list offers and which it selects in
// career and free driving, a group with nothing to choose, choosing a race, the group arrows, the
// buttons each mode shows, Save with and without the cheat, the network track choice, the starts
// of a career race and a free drive, the garage file of free driving, the group pictures, and what
// Open makes and Close takes away.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/TMenuRaceSelect.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuControl.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuList.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuScene.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/SaveGame.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/math/MathTypes.h"
#include "library/scene/THierarchy.h"
#include "platform/input/InputFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/GarageTestFiles.h"
#include "tests/frontend/MenuDemoTest.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoCanvas.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoMenu.h"

namespace
{
// Texts in the string-table format, a key followed by its quoted text. The tests compare against
// the texts on the right, such as "No race chosen" or "Main menu", so changing one here means
// changing the expectations too. HubDemoTest writes the same table over its demo files.
const char kMiscStrings[] = "s_tRecoverCost \"Recovery\"\n"
                            "STR_Default_Car \"Default car\"\n"
                            "STR_MainMenu \"Main menu\"\n"
                            "STR_To_Garage \"To garage\"\n"
                            "STR_Start \"Start\"\n"
                            "STR_Save \"Save\"\n"
                            "STR_Load \"Load\"\n"
                            "STR_Options \"Options\"\n"
                            "STR_Info \"Info\"\n"
                            "STR_No_race_chosen \"No race chosen\"\n"
                            "STR_You_cannot_play_that_mission_yet \"Not yet\"\n"
                            "STR_SaveSuccessful \"Game saved\"\n"
                            "STR_SaveFailed \"Save failed\"\n"
                            "STR_CHOOSE_TRACK \"Choose a track\"\n"
                            "STR_FreeDriving \"Free driving\"\n";

// The cheat test also presses this number plus one, 43, as the neighbouring key that must not
// count as Shift.
constexpr uint8_t KEY_LEFT_SHIFT = 42;

// One row of the table below. The order of the rows matters: a row's index decides the width of
// its picture, and the width is how a test recognises the picture.
struct PictureRow
{
    // The group's name as the table spells it; the table test also looks it up in capitals.
    const char* group;
    // The file's name without folder and extension; WritePicture adds both.
    const char* picture;
};

// The group pictures as the hub's worlds are drawn, looked up by the group's name.
const PictureRow kPictureRows[] = {
    {"hirise", "highrise"},     {"bulldogs", "british"},
    {"police state", "Police"}, {"carpark", "carpark"},
    {"bridge", "bridge"},       {"dirttrack", "dirttrack"},
    {"docks", "docks"},         {"gyrobox", "gyro"},
    {"hollowood", "holowood"},  {"hirise_multiplayer", "hirisemulti"},
    {"military", "military"},   {"refinery", "refinery"},
    {"Necropolis", "necro"},    {"stuntpark", "stuntpark"},
    {"slums", "slums"},         {"warehouse", "warehouses"},
    {"back of beyond", "bob"},  {"bombmulti", "bombmulti"},
    {"Arena", "Arena"},
};
// There are 19 rows, so the table's pictures are 1 to 19 texels wide and cannot be confused with
// the two widths below, 100 and 101.
constexpr int32_t kPictureRowCount = int32_t(sizeof kPictureRows / sizeof kPictureRows[0]);
// Every picture of the folder is one texel high and as wide as its number: row i is i + 1 wide.
constexpr int32_t kGenericWidth = 100;
// One more than the generic width, so that a race's own picture is told from the generic one.
constexpr int32_t kOwnPictureWidth = 101;

// The lines the manager reports for its messages and titles.
std::vector<std::string> Lines(const std::string& out, const std::string& prefix)
{
    // Keeps the lines that start with the prefix and returns what follows it, in order. With the
    // prefix "message: " the line `message: "Game saved"` gives `"Game saved"`, quotes included,
    // which is why the expectations carry escaped quotes.
    std::vector<std::string> lines;
    std::istringstream in(out);
    // A reverse search from position 0 can only match at the very start of the line, so a prefix
    // that turns up further in does not count.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// Names its textures, keeps the width and a sum of the texels of every picture it is given, and the
// environment texture.
class HubRender : public NamingRender
{
public:
    // What is remembered of one image. The pointer given out as a TImageRecord is really the
    // address of one of these.
    struct Picture
    {
        int32_t width;
        // Depends on the order of the texels as well as their values, since each step multiplies
        // by 31 before adding. It wraps around in 64 bits, which is well defined for an unsigned
        // type.
        uint64_t sum;
    };
    HubRender() { Initialize(640, 480, 32); }
    TImageRecord* CreateImage(const TImage& image) override
    {
        // Stays 0 for an image without texels, because the loop condition tests the pointer before
        // it reads.
        uint64_t sum = 0;
        const uint8_t* texels = image.m_Pixels.GetData();
        for (int32_t i = 0; texels != nullptr && i < image.m_Pixels.Size(); ++i)
            sum = sum * 31u + texels[i];
        // Each Picture has its own allocation, so its address stays valid when the vector grows;
        // storing the pictures by value would leave earlier records dangling.
        m_Pictures.push_back(std::make_unique<Picture>(Picture{image.m_Width, sum}));
        // The record is opaque to the code under test. It must be read back only through Of, which
        // casts it to a Picture again.
        return reinterpret_cast<TImageRecord*>(m_Pictures.back().get());
    }
    // Only clears the caller's pointer. The Picture itself lives until this renderer is destroyed,
    // so another copy of the record can still be read.
    void ReleaseImage(TImageRecord** image) override { *image = nullptr; }
    TTextureRecord* SetEnvironmentTexture(TTextureRecord* record) override
    {
        // Kept before the base class handles it, so that a test can compare the texture last set,
        // or null after Close, with the screen's own.
        environment = record;
        return TRender::SetEnvironmentTexture(record);
    }
    static Picture Of(const TImageRecord* image)
    {
        // A null image reads as width 0 and sum 0. No picture written by the tests has width 0, so
        // an image that was not loaded fails the width checks instead of crashing.
        return image ? *reinterpret_cast<const Picture*>(image) : Picture{0, 0};
    }
    static int32_t WidthOf(const TImageRecord* image) { return Of(image).width; }
    TTextureRecord* environment = nullptr;

private:
    std::vector<std::unique_ptr<Picture>> m_Pictures;
};

// The fixture of the hub tests. Career, manager and screen are built on first use, so that a test
// can add its races, and where it matters set the mode, before the screen exists. Races go in
// first, then Progress(), then Screen() or Open().
class HubTest : public MenuScreenTest
{
protected:
    HubTest() : MenuScreenTest({.tag = "bkn_race_select", .strings = kMiscStrings}) {}
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        // A fatal failure in the base class only returns from that function, so this one has to
        // stop by itself before it uses a database that may not be there.
        if (HasFatalFailure())
            return;
        m_pPlayer = m_pDb->CreatePlayer("Tester", 0, 0);
        m_pDb->m_Players.Append(m_pPlayer);
        // The hub's player is the one this global names; the title test expects the name "Tester"
        // in a career.
        kzGame::s_pLocalPlayer = m_pPlayer;
    }
    void WriteGameFiles() override
    {
        WritePicture("generic", kGenericWidth);
        WritePicture("ownpic", kOwnPictureWidth);
        // Row i gets a picture i + 1 wide, because a width of 0 would look like no picture at all.
        for (int32_t i = 0; i < kPictureRowCount; ++i)
            WritePicture(kPictureRows[i].picture, i + 1);
    }
    void TearDown() override
    {
        // The screen goes before the manager it was built on, and both go before the career. The
        // player pointer is cleared before the base class takes down the rest.
        m_pScreen.reset();
        m_pManager.reset();
        m_pProgress.reset();
        kzGame::s_pLocalPlayer = nullptr;
        MenuScreenTest::TearDown();
    }

    void WritePicture(const char* name, int32_t width)
    {
        m_Folders.WriteGame(std::string("assets/menu/") + name + ".tga", DemoCanvas(width, 1).Targa());
    }
    // A race of the database: its display name is the name with " shown" after it.
    RaceInfo* AddRace(const char* world, const char* name, int32_t id = 1, int32_t dependency = 0, bool addOn = false)
    {
        // The race is handed to the database's list as a raw pointer; the returned pointer is for
        // adjusting the race before the test goes on, and the tests do not delete it.
        auto* race = new RaceInfo();
        race->m_World = world;
        race->m_Name = name;
        race->m_DisplayName = (std::string(name) + " shown").c_str();
        race->m_Description = (std::string("About ") + name).c_str();
        // In capitals while the database's track is called "Only", so a career start also shows
        // that the track is matched without regard to case.
        race->m_Track = "ONLY";
        race->m_iRaceId = id;
        // The id of the race that must be won first, or 0 for none. With id 2 and dependency 1 a
        // race waits for the one whose id is 1. The tests use powers of two as ids: 1, 2, 4 and so
        // on.
        race->m_iRaceDependency = dependency;
        race->m_bAddOn = addOn;
        m_pDb->m_Races.Append(race);
        return race;
    }
    // The career over the races added so far.
    RaceProgress& Progress()
    {
        // Made at the first call, so races belong in the database before it. The global points at
        // the same object, which lets the test and the code under test see one mode, one current
        // race and one current group.
        if (!m_pProgress)
        {
            m_pProgress = std::make_unique<RaceProgress>(m_pDb.get());
            g_pRaceProgress = m_pProgress.get();
        }
        return *m_pProgress;
    }
    // Builds the manager over the fixture's own input the first time, and again after a test has
    // reset it.
    MenuManager& Manager() { return m_pManager ? *m_pManager : MakeManager(OwnInput()); }
    TMenuRaceSelect& Screen()
    {
        // Must come first: the screen's constructor already depends on the career's mode, as the
        // Main menu test shows.
        Progress();
        if (!m_pScreen)
            m_pScreen = std::make_unique<TMenuRaceSelect>(&Manager());
        return *m_pScreen;
    }
    // Opens the screen; the manager's report lines while it did.
    std::string Open()
    {
        // Built outside the capture, so that anything reported by the constructor does not mix
        // with the lines of Open.
        TMenuRaceSelect& screen = Screen();
        return CaptureOutput([&] { screen.Open(); });
    }
    std::string ClickStart()
    {
        // Calls the button's callback directly with the screen as its first argument, so the tests
        // do not depend on where the button stands or on pointer input.
        return CaptureOutput([&] { TMenuRaceSelect::OnStart(&Screen(), 0, nullptr, MENU_EVENT_CLICK); });
    }
    std::string ClickSave()
    {
        return CaptureOutput([&] { TMenuRaceSelect::OnSave(&Screen(), 0, nullptr, MENU_EVENT_CLICK); });
    }
    std::vector<std::string> ListTexts() const
    {
        std::vector<std::string> texts;
        // The list is null once the screen is closed, so the loop condition guards it. The screen
        // itself must have been built, since this goes to m_pScreen and not through Screen().
        MenuList* list = m_pScreen->GetRaceList();
        for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i)
            texts.push_back(list->GetItem(i)->GetText());
        return texts;
    }
    std::string InfoText() const { return m_pScreen->GetInfoBox()->GetText(); }
    bool Shown(const MenuNode* node) const { return node->TestFlags(MENUNODE_HIDDEN) == 0; }
    // The object existing is not enough: it counts as shown only once it hangs under a parent.
    bool LoadingShown() const { return pLoadingScreen != nullptr && pLoadingScreen->GetParent() != nullptr; }
    int32_t SavedGames() const
    {
        // Scans the folder anew at every call, so the count is of what is really on disk and not
        // of what the screen believes it saved.
        SaveGameList list;
        list.Scan();
        return list.Count();
    }

    ScopedGlobal<uint8_t> m_Network{kzGame::s_bNetworkGame, uint8_t(0)};
    // No start gives the index -7, so a test that still reads it afterwards knows that OnStart
    // left the global alone. The same holds for the track and the car below.
    ScopedGlobal<int32_t> m_RaceIndex{kzGame::s_iRaceIndex, -7};
    ScopedGlobal<int32_t> m_TrackIndex{kzGame::s_iTrackIndex, -7};
    ScopedGlobal<int32_t> m_CarIndex{kzGame::s_iCarIndex, -7};
    // Given no new value here; the tests change the cheat and free-play switches themselves.
    ScopedGlobal<TGameDataSettings> m_Settings{g_GameDataSettings};
    // Null until Progress() fills it in.
    ScopedGlobal<RaceProgress*> m_UseProgress{g_pRaceProgress, nullptr};
    PlayerInfo* m_pPlayer = nullptr;
    std::unique_ptr<RaceProgress> m_pProgress;
    // Declared after the career, so that even without TearDown it would be destroyed first.
    std::unique_ptr<TMenuRaceSelect> m_pScreen;
};
}  // namespace

// --- what the list offers and selects ------------------------------------------------------------

TEST_F(HubTest, AGroupWithoutRacesShowsNoRaceChosenAndStartDoesNothing)
{
    Open();
    // With no race in the database the list is still made, only empty.
    ASSERT_NE(Screen().GetRaceList(), nullptr);
    EXPECT_EQ(Screen().GetRaceList()->GetCount(), 0);
    EXPECT_EQ(InfoText(), "No race chosen");
    EXPECT_EQ(Screen().GetShownRace(), nullptr);

    ClickStart();
    EXPECT_FALSE(LoadingShown());
    // Still the marker value, so the start gave up before handing anything over.
    EXPECT_EQ(kzGame::s_iRaceIndex, -7);
    Screen().Close();
}

// In career mode only the races whose prerequisites are won are listed; in free driving only the
// available ones.
TEST_F(HubTest, TheListOffersWhatTheModeAllows)
{
    // In career terms the first and third race wait for nothing and the second waits for the
    // first, whose id is 1.
    AddRace("G", "first", 1, 0);
    AddRace("G", "second", 2, 1);
    AddRace("G", "third", 4, 0);
    RaceGroup& group = *Progress().GetGroup(0);
    // Availability is what free driving looks at. Setting it for the race that is still locked in
    // the career makes the two modes list different races: the career leaves this one out although
    // it is available.
    group.Races[1].bAvailable = 1;

    Open();
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"first shown", "third shown"}));
    EXPECT_STREQ(Screen().GetGroupName()->GetText(), "G");
    Screen().Close();

    // Changed between Close and Open because the list is filled during Open. Here the
    // prerequisites no longer matter, so the second race appears without the first being won.
    Progress().SetFreeDriving(true);
    Open();
    // Race 0 is available from the start, race 1 was made so, race 2 is not.
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"first shown", "second shown"}));
    Screen().Close();
}

// One row of the selection table: the group and the mode before Open, then what the list, the
// career and the box should show afterwards.
struct SelectCase
{
    const char* name;
    bool freeDriving;
    // Applies to every race of the group.
    bool addOn;
    // At most 6, the number of names the test has.
    int32_t races;
    int32_t listed;   // the first ones: available while free driving, prerequisites won in the career
    int32_t current;  // before Open
    int32_t selected;
    // The career's current race after Open, which changes only when the selection had to be
    // corrected.
    int32_t currentAfter;
    const char* shown;  // the race in the box
};

// googletest finds this by argument lookup and prints the case's name in a failure message in
// place of the raw bytes.
void PrintTo(const SelectCase& c, std::ostream* out)
{
    *out << c.name;
}

class HubSelection : public HubTest, public ::testing::WithParamInterface<SelectCase>
{
};

TEST_P(HubSelection, TheCurrentRaceChoosesTheEntry)
{
    const SelectCase& c = GetParam();
    static const char* const names[] = {"r0", "r1", "r2", "r3", "r4", "r5"};
    // Race i has the id 1 << i, at most 32 for six races. A locked one waits for 1 << 10, an id
    // that no race here has, so it cannot be unlocked by accident.
    for (int32_t i = 0; i < c.races; ++i)
        AddRace("G", names[i], 1 << i, i < c.listed ? 0 : 1 << 10, c.addOn);
    RaceGroup& group = *Progress().GetGroup(0);
    // The same first races are open for both modes, by availability here and by prerequisite
    // above, so one number describes the list whichever mode the case uses. This also overrides
    // the availability a race has from the start.
    for (int32_t i = 0; i < c.races; ++i)
        group.Races[i].bAvailable = i < c.listed ? 1 : 0;
    ASSERT_TRUE(Progress().SetCurrent(0, c.current));
    Progress().SetFreeDriving(c.freeDriving);

    Open();
    EXPECT_EQ(Screen().GetRaceList()->GetSelected(), c.selected);
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), c.currentAfter);
    // The box holds the display name, a line break and the description, both of them made by
    // AddRace from the race's name.
    EXPECT_EQ(InfoText(), std::string(c.shown) + " shown\nAbout " + c.shown);
    Screen().Close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HubSelection,
    ::testing::Values(
        // Free driving halves the current race unless the group is an add-on's.
        SelectCase{"FreeHalvesFourToTwo", true, false, 6, 6, 4, 2, 4, "r4"},
        SelectCase{"FreeAddOnKeepsFour", true, true, 6, 6, 4, 4, 4, "r4"},
        SelectCase{"FreeHalfPastTheListStartsOver", true, false, 6, 2, 5, 0, 0, "r0"},
        SelectCase{"FreeHalfOnTheList", true, false, 6, 3, 5, 2, 5, "r5"},
        // The career keeps the current race while the list reaches it, else takes the last entry.
        SelectCase{"CareerInsideTheList", false, false, 3, 3, 1, 1, 1, "r1"},
        SelectCase{"CareerPastTheListStopsAtTheLast", false, false, 3, 2, 2, 1, 1, "r1"}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

// A career group whose every race waits for another: nothing to choose, and nothing to start.
TEST_F(HubTest, ACareerGroupWithEveryRaceLockedShowsNoRaceAndStartsNothing)
{
    // The two races wait for each other, id 1 for id 2 and the reverse, so neither can be listed.
    AddRace("G", "needs two", 1, 2);
    AddRace("G", "needs one", 2, 1);
    ASSERT_TRUE(Progress().SetCurrent(0, 1));
    Open();
    MenuList* list = Screen().GetRaceList();
    EXPECT_EQ(list->GetCount(), 0);
    // An empty list selects nothing, which reads as -1.
    EXPECT_EQ(list->GetSelected(), -1);
    EXPECT_EQ(InfoText(), "No race chosen");
    EXPECT_EQ(Screen().GetShownRace(), nullptr);
    // With no line to fall back to, the current race is left as it was, unlike the case of a list
    // that is merely too short.
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), 1);

    ClickStart();
    EXPECT_FALSE(LoadingShown());
    EXPECT_EQ(kzGame::s_iRaceIndex, -7);
    // A refused start must not count as an attempt at the race.
    EXPECT_EQ(Progress().GetAttempts(), 0);
    Screen().Close();
}

TEST_F(HubTest, ChoosingALockedCareerRaceSaysSoAndKeepsTheCurrentOne)
{
    AddRace("G", "open", 1, 0);
    AddRace("G", "locked", 2, 4);
    AddRace("G", "later", 4, 0);
    Open();
    ASSERT_EQ(Screen().GetRaceList()->GetCount(), 2);

    // The list's second line is race 2 of the group.
    const std::string out = CaptureOutput([&] { Screen().GetRaceList()->GetItem(1)->OnPointerUp(0.0f, 0.0f); });
    // The listed race is accepted without any message.
    EXPECT_TRUE(Lines(out, "message: ").empty());
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), 2);
    EXPECT_EQ(InfoText(), "later shown\nAbout later");
    EXPECT_EQ(Screen().GetRaceList()->GetSelected(), 1);

    const std::string refused =
        CaptureOutput([&] { TMenuRaceSelect::OnRaceChosen(&Screen(), 1, nullptr, MENU_EVENT_CLICK); });
    EXPECT_EQ(Lines(refused, "message: "), (std::vector<std::string>{"\"Not yet\""})) << "in green";
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), 2);
    EXPECT_EQ(InfoText(), "later shown\nAbout later");

    // Only a click chooses, and a press on the list itself names no race.
    TMenuRaceSelect::OnRaceChosen(&Screen(), 0, nullptr, MENU_EVENT_PRESSED);
    Screen().GetRaceList()->FireCallback(MENU_EVENT_CLICK);
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), 2);

    // Free driving takes any race it is given.
    Progress().SetFreeDriving(true);
    TMenuRaceSelect::OnRaceChosen(&Screen(), 1, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), 1);
    EXPECT_EQ(InfoText(), "locked shown\nAbout locked");
    Screen().Close();
}

TEST_F(HubTest, TheGroupArrowsStopAtTheEnds)
{
    // The races name two worlds, which gives two groups in the order in which the worlds were
    // first added.
    AddRace("First", "a", 1, 0);
    AddRace("Second", "b", 1, 0);
    AddRace("Second", "c", 2, 0);
    // Set by hand, because nothing has been won in the first group at this point.
    Progress().GetGroup(1)->bUnlocked = 1;
    Open();
    EXPECT_STREQ(Screen().GetGroupName()->GetText(), "First");

    TMenuRaceSelect::OnPreviousGroup(&Screen(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(Progress().GetCurrentGroupIndex(), 0);
    TMenuRaceSelect::OnNextGroup(&Screen(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(Progress().GetCurrentGroupIndex(), 1);
    EXPECT_STREQ(Screen().GetGroupName()->GetText(), "Second");
    // The arrow refills the list of the open screen; no second Open is needed.
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"b shown", "c shown"}));
    TMenuRaceSelect::OnNextGroup(&Screen(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(Progress().GetCurrentGroupIndex(), 1);
    TMenuRaceSelect::OnPreviousGroup(&Screen(), 0, nullptr, MENU_EVENT_CLICK);
    EXPECT_EQ(Progress().GetCurrentGroupIndex(), 0);
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"a shown"}));
    Screen().Close();
}

// --- the buttons and the title -------------------------------------------------------------------

TEST_F(HubTest, LoadAndOptionsNeverShowTogetherAndBackFollowsTheMode)
{
    AddRace("G", "a", 1, 0);
    // Every mode comes up twice, each time on a fresh screen and manager, while the career stays
    // the same object throughout.
    for (const bool freeDriving : {false, true, false, true})
    {
        SCOPED_TRACE(freeDriving ? "free driving" : "career");
        // Set before the screen is built as well as before it opens, so both see the same mode.
        Progress().SetFreeDriving(freeDriving);
        Open();
        TMenuRaceSelect& screen = Screen();
        // The two buttons stand at the same spot, 462 by 144 in the layout test, so showing both
        // would lay one over the other.
        EXPECT_NE(Shown(screen.GetLoadButton()), Shown(screen.GetOptionsButton()));
        EXPECT_EQ(Shown(screen.GetOptionsButton()), freeDriving);
        EXPECT_EQ(Shown(screen.GetSaveButton()), !freeDriving);
        // Captured only to keep the manager's report out of the test's output.
        CaptureOutput([&] { EXPECT_TRUE(screen.OnBack()); });
        EXPECT_EQ(NextType(), freeDriving ? MENUSCREEN_START : MENUSCREEN_QUIT_INGAME);
        screen.Close();
        // One manager a switch: the next round starts without one pending.
        m_pScreen.reset();
        m_pManager.reset();
    }
}

TEST_F(HubTest, MainMenuFollowsTheSwitchAsItWasWhenTheScreenWasBuilt)
{
    for (const bool freeDriving : {false, true})
    {
        Progress().SetFreeDriving(freeDriving);
        TMenuRaceSelect& screen = Screen();
        // The mode is turned round after the construction and before the click, so the expectation
        // below can only hold if the button kept the mode from when it was built.
        Progress().SetFreeDriving(!freeDriving);
        MenuButton* mainMenu = nullptr;
        // Finds the button by its caption among the screen's children. The caption may be null, so
        // it is tested before its text is read.
        for (MenuNode* n = screen.GetFirstChild(); n != nullptr; n = n->GetNextSibling())
            if (auto* button = dynamic_cast<MenuButton*>(n))
                if (button->GetCaption() != nullptr && std::string(button->GetCaption()->GetText()) == "Main menu")
                    mainMenu = button;
        ASSERT_NE(mainMenu, nullptr);
        CaptureOutput([&] { mainMenu->FireCallback(MENU_EVENT_CLICK); });
        EXPECT_EQ(NextType(), freeDriving ? MENUSCREEN_START : MENUSCREEN_QUIT_INGAME);
        // Without this Screen() would return the button already built for the other mode.
        m_pScreen.reset();
        m_pManager.reset();
    }
}

// The expected place, width and style of one button.
struct ButtonRow
{
    const char* caption;
    float x, y, width;
    uint8_t style;
};

TEST_F(HubTest, TheButtonsStandWhereThePlayerLooksForThem)
{
    // In the order of the screen's children, since the comparison goes by position. Load and
    // Options share one place because only one of them is visible at a time.
    const ButtonRow expected[] = {
        {"Main menu", 197.0f, 50.0f, 128.0f, MENUBUTTON_STYLE_JOIN_RIGHT},
        {"To garage", 462.0f, 84.0f, 96.0f, 0},
        {"Start", 325.0f, 50.0f, 128.0f, MENUBUTTON_STYLE_JOIN_LEFT},
        {"Save", 462.0f, 174.0f, 96.0f, 0},
        {"Load", 462.0f, 144.0f, 96.0f, 0},
        {"Options", 462.0f, 144.0f, 96.0f, 0},
        {"Info", 462.0f, 114.0f, 96.0f, 0},
    };
    std::vector<MenuButton*> buttons;
    std::vector<MenuImageButton*> arrows;
    for (MenuNode* n = Screen().GetFirstChild(); n != nullptr; n = n->GetNextSibling())
    {
        // Sorts the children by their type into captioned buttons and picture buttons; the other
        // nodes of the screen are passed over.
        if (auto* button = dynamic_cast<MenuButton*>(n))
            buttons.push_back(button);
        else if (auto* arrow = dynamic_cast<MenuImageButton*>(n))
            arrows.push_back(arrow);
    }
    // Fatal, because the loop below uses the same index for both arrays.
    ASSERT_EQ(buttons.size(), std::size(expected));
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        SCOPED_TRACE(expected[i].caption);
        ASSERT_NE(buttons[i]->GetCaption(), nullptr);
        EXPECT_STREQ(buttons[i]->GetCaption()->GetText(), expected[i].caption);
        EXPECT_FLOAT_EQ(buttons[i]->GetX(), expected[i].x);
        EXPECT_FLOAT_EQ(buttons[i]->GetY(), expected[i].y);
        EXPECT_FLOAT_EQ(buttons[i]->GetWidth(), expected[i].width);
        EXPECT_EQ(buttons[i]->GetStyle(), expected[i].style);
    }

    // Previous above next, the next arrow's picture upside down.
    ASSERT_EQ(arrows.size(), 2u);
    // The vertical coordinate grows upwards here: 374 for the upper arrow, 362 for the lower.
    EXPECT_FLOAT_EQ(arrows[0]->GetY(), 374.0f);
    EXPECT_FLOAT_EQ(arrows[1]->GetY(), 362.0f);
    MenuUV up[4], down[4];
    arrows[0]->GetQuad().GetTextureCoordinates(up);
    arrows[1]->GetQuad().GetTextureCoordinates(down);
    // Turned upside down means that the first two corners have exchanged their vertical texture
    // coordinate. The last check of the three keeps this from passing trivially, as it would if
    // both corners had the same value.
    EXPECT_FLOAT_EQ(down[0].v, up[1].v);
    EXPECT_FLOAT_EQ(down[1].v, up[0].v);
    EXPECT_NE(up[0].v, up[1].v);

    EXPECT_FLOAT_EQ(Screen().GetGroupBar()->GetX(), 100.0f);
    EXPECT_FLOAT_EQ(Screen().GetGroupBar()->GetY(), 360.0f);
    EXPECT_STREQ(Screen().GetGroupName()->GetText(), "Default car") << "until the first Open";
    EXPECT_FLOAT_EQ(Screen().GetInfoBox()->GetX(), 100.0f);
    EXPECT_FLOAT_EQ(Screen().GetInfoBox()->GetY(), 84.0f);
    EXPECT_EQ(Screen().GetInfoBox()->GetCapacity(), 2048);
    // The flag must be clear: the player reads the box but cannot type in it.
    EXPECT_EQ(Screen().GetInfoBox()->GetOptions() & MENUTEXTBOX_EDITABLE, 0u);
}

TEST_F(HubTest, TheTitleNamesTheTrackChoiceInANetworkGameInEitherMode)
{
    AddRace("G", "a", 1, 0);
    struct Case
    {
        bool network;
        bool freeDriving;
        const char* title;
    };
    // All four combinations. A network game decides the title whatever the mode; otherwise free
    // driving has a title of its own and the career shows the player's name.
    for (const Case& c : {Case{false, false, "Tester"}, Case{false, true, "Free driving"},
                          Case{true, false, "Choose a track"}, Case{true, true, "Choose a track"}})
    {
        kzGame::s_bNetworkGame = c.network ? 1 : 0;
        Progress().SetFreeDriving(c.freeDriving);
        // The whole vector is compared, so Open must set the title exactly once.
        const std::vector<std::string> titles = Lines(Open(), "frontend: title ");
        EXPECT_EQ(titles, (std::vector<std::string>{std::string("\"") + c.title + "\""}))
            << c.network << c.freeDriving;
        Screen().Close();
    }
}

// --- saving ----------------------------------------------------------------------------------------

TEST_F(HubTest, SaveWritesTheCareerAndSaysSo)
{
    AddRace("G", "a", 1, 0);
    Open();
    const std::string out = ClickSave();
    EXPECT_EQ(Lines(out, "message: "), (std::vector<std::string>{"\"Game saved\""}));
    EXPECT_EQ(SavedGames(), 1);
    Screen().Close();
}

TEST_F(HubTest, ASaveThatCannotBeWrittenSaysSoInRed)
{
    AddRace("G", "a", 1, 0);
    // A file where the save folder should be.
    std::filesystem::create_directories(UserFile(""));
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the screen opens. The user folder is created first because a stream does not make folders.
    // With a file of that name in place, the save folder cannot be created.
    std::ofstream(UserFile(SaveGameList::FOLDER)) << "in the way";
    Open();
    const std::string out = ClickSave();
    EXPECT_EQ(Lines(out, "message: "), (std::vector<std::string>{"\"Save failed\" red"}));
    Screen().Close();
}

TEST_F(HubTest, TheCheatRefusesToSaveUnlessLeftShiftIsHeld)
{
    AddRace("G", "a", 1, 0);
    // The switch that the save handler treats as cheating.
    g_GameDataSettings.bFreePurchase = true;
    Open();
    const std::string refused = ClickSave();
    // Both messages must come, in this order, and the check after it makes sure that nothing was
    // written all the same.
    EXPECT_EQ(Lines(refused, "message: "),
              (std::vector<std::string>{"\"Your cheat'n hearrrt\" red", "\"Not Saved!\" red"}));
    EXPECT_EQ(SavedGames(), 0);

    // Another key held does not count; the state is read as the keyboard has it now.
    m_Input.SetKey(KEY_LEFT_SHIFT + 1, true);
    // The key is set on the fake device; polling lets the input manager take it in before Save is
    // clicked.
    m_pInput->Poll(0.02f);
    EXPECT_EQ(Lines(ClickSave(), "message: ").size(), 2u);
    EXPECT_EQ(SavedGames(), 0);

    // The neighbouring key is still down as well, so what makes the difference is Shift alone.
    m_Input.SetKey(KEY_LEFT_SHIFT, true);
    m_pInput->Poll(0.02f);
    const std::string saved = ClickSave();
    EXPECT_EQ(Lines(saved, "message: "), (std::vector<std::string>{"\"Game saved\""}));
    EXPECT_EQ(SavedGames(), 1);
    // Leaves no key held for whatever the rest of the test does with the input.
    m_Input.ReleaseAllKeys();
    Screen().Close();
}

// --- starting ----------------------------------------------------------------------------------

TEST_F(HubTest, CareerStartHandsTheRaceTrackAndCarToTheGameCore)
{
    AddRace("G", "warm up", 1, 0);
    AddRace("G", "the race", 2, 0);
    // The second race, so that the expected index 1 differs from the 0 that a start ignoring the
    // current race might give.
    ASSERT_TRUE(Progress().SetCurrent(0, 1));
    // Switched on beforehand, so that finding it off afterwards shows that the career start
    // cleared it.
    g_GameDataSettings.bFreePlay = true;
    Open();
    ClickStart();
    EXPECT_EQ(kzGame::s_iRaceIndex, 1);
    // The race's track matched without regard to case; the database knows no car of the garage's.
    EXPECT_EQ(kzGame::s_iTrackIndex, 0);
    // A name without a match gives the count, one past the last index, rather than a negative
    // number.
    EXPECT_EQ(kzGame::s_iCarIndex, m_pDb->m_Cars.Count());
    GameOptions& options = *m_pDb->m_pOptions;
    EXPECT_STREQ(options.m_Race.c_str(), "the race");
    EXPECT_STREQ(options.m_Track.c_str(), "Only") << "the track's name";
    EXPECT_FALSE(g_GameDataSettings.bFreePlay);
    EXPECT_EQ(Progress().GetAttempts(), 1);
    EXPECT_TRUE(LoadingShown());
    Screen().Close();
}

TEST_F(HubTest, FreeStartCountsNoAttemptAndATrackNoneMatchesIsPastTheList)
{
    RaceInfo* race = AddRace("G", "a", 1, 0);
    // No track has this name, so the search runs off the end and the index equals the number of
    // tracks.
    race->m_Track = "nowhere";
    Progress().SetFreeDriving(true);
    Open();
    ClickStart();
    EXPECT_EQ(kzGame::s_iRaceIndex, 0);
    EXPECT_EQ(kzGame::s_iTrackIndex, m_pDb->m_Tracks.Count());
    EXPECT_TRUE(g_GameDataSettings.bFreePlay);
    EXPECT_EQ(Progress().GetAttempts(), 0);
    EXPECT_TRUE(LoadingShown());

    // Only a click starts.
    delete pLoadingScreen;
    // Nulled so that LoadingShown does not look into the deleted object; from here on only a new
    // loading screen could make it true.
    pLoadingScreen = nullptr;
    TMenuRaceSelect::OnStart(&Screen(), 0, nullptr, MENU_EVENT_PRESSED);
    EXPECT_FALSE(LoadingShown());
    Screen().Close();
}

TEST_F(HubTest, FreeStartInANetworkGameOnlyChoosesTheNetworkRaceAndGoesBack)
{
    AddRace("G", "a", 1, 0);
    AddRace("G", "b", 2, 0);
    ASSERT_TRUE(Progress().SetCurrent(0, 1));
    Progress().GetGroup(0)->Races[1].bAvailable = 1;
    Progress().SetFreeDriving(true);
    kzGame::s_bNetworkGame = 1;
    // Starts out true so that the check for false below means something.
    g_GameDataSettings.bFreePlay = true;
    GameOptions& options = *m_pDb->m_pOptions;
    // A marker: the network choice goes into a field of its own and must leave the race of a
    // normal start untouched.
    options.m_Race = "kept";
    // Free driving shows entry 0 for race 1: the race started is the current race.
    Open();
    ClickStart();
    EXPECT_STREQ(options.m_NetPlayerRace.c_str(), "b");
    EXPECT_STREQ(options.m_Race.c_str(), "kept");
    EXPECT_EQ(kzGame::s_iRaceIndex, 1);
    // The marker value again, so no track was looked up for the game core.
    EXPECT_EQ(kzGame::s_iTrackIndex, -7);
    EXPECT_FALSE(g_GameDataSettings.bFreePlay);
    // In place of loading a race, the hub asks the manager to return to the screen before it.
    EXPECT_TRUE(Manager().IsBackRequested());
    EXPECT_FALSE(LoadingShown());
    // The choice is already in the options file in the user folder when the click returns, written
    // in quotes.
    EXPECT_NE(ReadFile(UserFile("assets/Options.txt")).find("\"b\""), std::string::npos);
    Screen().Close();
}

TEST_F(HubTest, OpenClearsTheCarsForSaleAndMovesOnAfterAWinOnlyInTheCareer)
{
    AddRace("G", "a", 1, 0);
    AddRace("G", "b", 2, 0);
    m_pPlayer->AddCarForSale("Prize");
    // The first race is finished before the hub opens; the current race is still 0 after this.
    ASSERT_FALSE(Progress().CompleteCurrentRace());
    Progress().SetFreeDriving(true);
    Open();
    EXPECT_EQ(m_pPlayer->GetCarsForSaleCount(), 0);
    // Free driving clears the cars for sale but does not use up the win, so the career Open that
    // follows can still move on.
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), 0);
    Screen().Close();

    Progress().SetFreeDriving(false);
    Open();
    // The move from race 0 to race 1 happens in Open, and the list's selection follows it.
    EXPECT_EQ(Progress().GetCurrentRaceIndex(), 1);
    EXPECT_EQ(Screen().GetRaceList()->GetSelected(), 1);
    Screen().Close();
}

// --- pictures, and what Open makes ---------------------------------------------------------------

class HubPictureTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        if (HasFatalFailure())
            return;
        // The menu fonts are made before the renderer comes, so that they read no descriptors the
        // folder does not have.
        Manager();
        for (int32_t id = 0; id < MENU_FONT_COUNT; ++id)
            MenuManager::GetMenuFont(id);
        // Installed last, after the manager and the fonts exist. From here on pictures and
        // textures are made by the HubRender below.
        m_pUseRender = std::make_unique<ScopedGlobal<TRender*>>(g_pRender, &render);
    }
    void TearDown() override
    {
        // The screen must go while the HubRender is still installed, since its pictures and
        // textures came from it. The base class resets the screen again, which then does nothing.
        m_pScreen.reset();
        m_pUseRender.reset();
        HubTest::TearDown();
    }
    // A member of the derived class is destroyed before those of HubTest, among them the screen,
    // which is why TearDown has to release the screen explicitly.
    HubRender render;
    std::unique_ptr<ScopedGlobal<TRender*>> m_pUseRender;
};

TEST_F(HubPictureTest, EachGroupOfTheTableHasItsPicture)
{
    // Starts without an image, so a width read later can only come from SetGroupBackground.
    MenuPicture picture(nullptr);
    for (int32_t i = 0; i < kPictureRowCount; ++i)
    {
        std::string shouted = kPictureRows[i].group;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        for (char& ch : shouted)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        for (const std::string& name : {std::string(kPictureRows[i].group), shouted})
        {
            SetGroupBackground(&picture, name.c_str());
            // The width names the row: 1 for the first, 19 for the last. A wrong picture therefore
            // shows in the failure message which one was taken.
            EXPECT_EQ(HubRender::WidthOf(picture.GetImage()), i + 1) << name;
        }
    }
}

TEST_F(HubPictureTest, OtherGroupsTakeTheirFirstRacesPictureOrTheGenericOne)
{
    // Both races of the world name a picture, and only the first one's may be used. The group is
    // asked for as "own" below, so this lookup ignores case too.
    AddRace("Own", "first", 1, 0)->m_UIBackground = "ownpic";
    AddRace("Own", "second", 2, 0)->m_UIBackground = "generic";
    // Names no picture of its own, so its group falls back to the generic one, as do a group
    // without races and an empty name.
    AddRace("Plain", "plain", 1, 0);
    struct Case
    {
        const char* group;
        int32_t width;
    };
    MenuPicture picture(nullptr);
    for (const Case& c : {Case{"own", kOwnPictureWidth}, Case{"Plain", kGenericWidth},
                          Case{"Unheard of", kGenericWidth}, Case{"", kGenericWidth}})
    {
        SetGroupBackground(&picture, c.group);
        EXPECT_EQ(HubRender::WidthOf(picture.GetImage()), c.width) << c.group;
    }
}

TEST_F(HubPictureTest, OpenShowsTheGroupsPictureAndCloseGivesBackTheEnvironment)
{
    AddRace("bridge", "a", 1, 0);
    // A name the database does not have, so that Open has to cope with a garage car it cannot
    // build.
    m_pPlayer->AddCarToGarage("NotInstalled");
    TMenuRaceSelect& screen = Screen();
    EXPECT_EQ(HubRender::WidthOf(screen.GetBackground()->GetImage()), kGenericWidth);
    // Counted after the construction, so that what the screen makes in its constructor stays out
    // of the comparison after Close.
    const int liveBefore = render.LiveTextures();
    Open();
    // "bridge" is row 4 of the table, counted from 0, so its picture is 5 wide. Inserting a row
    // before it changes this number.
    EXPECT_EQ(HubRender::WidthOf(screen.GetBackground()->GetImage()), 5);
    EXPECT_EQ(screen.GetParent(), Manager().GetScene());
    EXPECT_EQ(Manager().GetScene()->GetFirstChild(), &screen);
    EXPECT_EQ(screen.GetRaceList()->GetParent(), &screen);
    ASSERT_NE(screen.GetEnvironmentTexture(), nullptr);
    EXPECT_EQ(render.NameOf(screen.GetEnvironmentTexture()), "enviro1");
    EXPECT_EQ(render.environment, screen.GetEnvironmentTexture());
    // The tester's garage car is one the database does not know: nothing stands on the stand.
    EXPECT_EQ(screen.GetDisplayCar(), nullptr);
    EXPECT_EQ(screen.GetCamera(), nullptr);

    screen.Close();
    EXPECT_EQ(screen.GetParent(), nullptr);
    // The list lives only between Open and Close; a pointer to it must not be kept across a Close.
    EXPECT_EQ(screen.GetRaceList(), nullptr);
    EXPECT_EQ(render.environment, nullptr);
    // Every texture made by Open has been released again, the environment included.
    EXPECT_EQ(render.LiveTextures(), liveBefore);
}

// --- the garage file ----------------------------------------------------------------------------

// The hub over a car list of two cars made of the demo car's files, the demo car as an add-on car,
// and a renderer to show them: a garage file may hold only the list's descriptors, and the hub
// shows the current car.
class HubGarageTest : public HubPictureTest
{
protected:
    // The car files are written once for the whole suite, since the tests only read them. The
    // folder must outlive every test that adds it as a source.
    static void SetUpTestSuite()
    {
        s_pDemo = new TempDir("bkn_race_select_cars");
        std::string error;
        // Remembered because a failure here does not keep the tests from running; AddSources
        // checks it for each of them.
        s_bWritten = WriteGarageGameFiles(*s_pDemo, error);
        EXPECT_TRUE(s_bWritten) << error;
        // The demo car's folder makes it an add-on car.
        s_pDemo->Write(std::string(DEMO_CAR_FOLDER) + "/DemoCar.txt",
                       std::string("NAME \"DemoCar\"\nDESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\"\nEND\n");
    }
    static void TearDownTestSuite()
    {
        delete s_pDemo;
        // Nulled with the deletion, so that a repeated run of the suite starts clean.
        s_pDemo = nullptr;
    }
    void WriteGameFiles() override
    {
        HubPictureTest::WriteGameFiles();
        // Two cars in the list and, in the strings file after it, two blocks to match, one for
        // each car in the same order.
        m_Folders.WriteGame("assets/Car_Descriptor.txt", Bytes("CAR NAME \"Kept\" DESCRIPTOR \"KeptCar\" END\n"
                                                              "CAR NAME \"Career\" DESCRIPTOR \"CareerCar\" END\n"));
        m_Folders.WriteGame("assets/text/Car_Strings_UK.txt", Bytes("CAR END\nCAR END\n"));
        // Both cars use the demo car's descriptor text; they differ only by name, which is all the
        // garage file needs.
        m_Folders.WriteGame("assets/cars/Kept/KeptCar", Bytes(demo_CarDescriptorText()));
        m_Folders.WriteGame("assets/cars/Career/CareerCar", Bytes(demo_CarDescriptorText()));
    }
    void AddSources() override
    {
        // Fatal, so that a test does not go on without its car files; HubTest and HubPictureTest
        // check for such a failure in their SetUp.
        ASSERT_TRUE(s_bWritten);
        ASSERT_TRUE(AddAssetFolder(s_pDemo->Path()));
    }
    static inline TempDir* s_pDemo = nullptr;
    static inline bool s_bWritten = false;
};

TEST_F(HubGarageTest, FreeDrivingReadsTheGarageFileAndWritesItOnlyWhenMissing)
{
    AddRace("G", "a", 1, 0);
    const std::string garage = UserFile(PlayerInfo::GARAGE_FILE);
    Progress().SetFreeDriving(true);

    // None yet: the player's garage is written, then read back.
    m_pPlayer->ClearGarage();
    // The only car, so the file written by the first Open holds just this one.
    m_pPlayer->AddCarToGarage("KeptCar");
    Open();
    Screen().Close();
    ASSERT_TRUE(std::filesystem::exists(garage));
    EXPECT_TRUE(m_pPlayer->HasCarInGarage("KeptCar"));

    // One there: it is what the garage holds afterwards, not the career's cars.
    m_pPlayer->ClearGarage();
    // The file on disk still says KeptCar. After Open the garage must follow the file, and this
    // car must be gone from it.
    m_pPlayer->AddCarToGarage("CareerCar");
    Open();
    Screen().Close();
    EXPECT_TRUE(m_pPlayer->HasCarInGarage("KeptCar"));
    EXPECT_FALSE(m_pPlayer->HasCarInGarage("CareerCar"));

    // The career writes its garage at every Open.
    m_pPlayer->ClearGarage();
    m_pPlayer->AddCarToGarage("CareerCar");
    // In this mode Open writes the file although one exists, so it now names CareerCar in place of
    // KeptCar.
    Progress().SetFreeDriving(false);
    Open();
    Screen().Close();
    Progress().SetFreeDriving(true);
    // Emptied so that the car found after the next Open can only have come from the file.
    m_pPlayer->ClearGarage();
    Open();
    EXPECT_TRUE(m_pPlayer->HasCarInGarage("CareerCar"));
    Screen().Close();
}

// --- the demo's own world and car -----------------------------------------------------------------

// The demo's own files, with the hub's captions; each test builds the database and the front end over
// them afresh.
class HubDemoTest : public MenuDemoTest<HubRender>
{
protected:
    static void SetUpTestSuite()
    {
        WriteDemo("bkn_hub_demo");
        // Written after the demo's files, so that the hub's captions are what the strings file
        // holds.
        s_pFolders->WriteGame("assets/text/Misc_Strings_UK.txt", Bytes(kMiscStrings));
    }
    void TearDown() override
    {
        // Released before the base class takes down the manager that the screen was built on.
        m_pScreen.reset();
        MenuDemoTest::TearDown();
    }
    TMenuRaceSelect& Screen()
    {
        if (!m_pScreen)
            m_pScreen = std::make_unique<TMenuRaceSelect>(m_pManager.get());
        return *m_pScreen;
    }

    std::unique_ptr<TMenuRaceSelect> m_pScreen;
};

TEST_F(HubDemoTest, TheBlocksWorldShowsItsOwnPictureAndTheLetteredWorldsTheGenericOne)
{
    // The database's list holds untyped pointers, so each one is cast back to the race it is.
    for (void* p : m_pDb->m_Races)
    {
        const auto* race = static_cast<const RaceInfo*>(p);
        EXPECT_STREQ(race->m_UIBackground.c_str(), std::string(race->m_World.c_str()) == "Block" ? "democity" : "")
            << race->m_Name.c_str();
    }
    const MenuPicture generic("generic");
    // Compared by the sum of the texels, which tells pictures apart even where they have the same
    // width.
    const HubRender::Picture genericPicture = HubRender::Of(generic.GetImage());
    MenuPicture picture(nullptr);
    SetGroupBackground(&picture, "Block");
    const HubRender::Picture block = HubRender::Of(picture.GetImage());
    EXPECT_EQ(block.width, 640);
    EXPECT_NE(block.sum, genericPicture.sum);
    for (const char* world : {"A", "B"})
    {
        SetGroupBackground(&picture, world);
        EXPECT_EQ(HubRender::Of(picture.GetImage()).sum, genericPicture.sum) << world;
    }
}

TEST_F(HubDemoTest, OpenPutsTheGarageCarOnItsStandAndCloseTakesItAway)
{
    TMenuRaceSelect& screen = Screen();
    // Taken with the screen built but not yet open, as the level that Close has to return to.
    const int liveBefore = m_Render.LiveTextures();
    Quietly([&] { screen.Open(); });
    GarageDisplayCar* car = screen.GetDisplayCar();
    ASSERT_NE(car, nullptr);
    ASSERT_NE(screen.GetCamera(), nullptr);
    // The nodes hang in a chain: the screen holds the camera, the camera the car and the car the
    // camera's end point. The car's place is therefore relative to the camera.
    EXPECT_EQ(screen.GetCamera()->GetParent(), &screen);
    EXPECT_EQ(car->GetParent(), screen.GetCamera());
    ASSERT_NE(screen.GetCameraEnd(), nullptr);
    EXPECT_EQ(screen.GetCameraEnd()->GetParent(), car);
    Mat34 placed;
    car->GetMatrix(&placed);
    EXPECT_FLOAT_EQ(placed.pos.x, 4.0f);
    EXPECT_FLOAT_EQ(placed.pos.y, 2.0f);
    EXPECT_FLOAT_EQ(placed.pos.z, 0.0f);
    // A 1 in the first place and the cosine of 0.2, about 0.98, in the middle describe a tilt of
    // 0.2 radians about the x axis. The cosine is the same for either direction, so the sign of
    // the tilt is not checked.
    EXPECT_FLOAT_EQ(placed.rot.m[0][0], 1.0f);
    EXPECT_NEAR(placed.rot.m[1][1], std::cos(0.2f), 1e-6f);
    EXPECT_EQ(m_Render.NameOf(m_Render.environment), "enviro1");

    Quietly([&] { screen.Close(); });
    // All three pointers are null after Close, so a later Open builds the car and its camera anew.
    EXPECT_EQ(screen.GetDisplayCar(), nullptr);
    EXPECT_EQ(screen.GetCamera(), nullptr);
    EXPECT_EQ(screen.GetCameraEnd(), nullptr);
    EXPECT_EQ(m_Render.environment, nullptr);
    EXPECT_EQ(m_Render.LiveTextures(), liveBefore);

    // The car's folder was searched only while the car was built.
    TBuffer file;
    EXPECT_TRUE(g_pAssetMgr->TryGet("generic.tga", file));
}

TEST_F(HubDemoTest, CareerStartNamesTheDemosTrackAndTheGarageCar)
{
    TMenuRaceSelect& screen = Screen();
    Quietly([&] {
        screen.Open();
        // Clicked while the screen is open and inside the same quiet block, since both steps
        // report to the output.
        TMenuRaceSelect::OnStart(&screen, 0, nullptr, MENU_EVENT_CLICK);
    });
    EXPECT_EQ(kzGame::s_iRaceIndex, 0);
    EXPECT_EQ(kzGame::s_iTrackIndex, 0);
    // Looked up by name, so the test does not depend on the car's place in the demo's list.
    const int32_t carIndex = m_pDb->GetCarIndex("kestrel4");
    ASSERT_GE(carIndex, 0);
    EXPECT_EQ(kzGame::s_iCarIndex, carIndex);
    // The start also gives the player the database's entry for the car, not just the index to the
    // game core.
    EXPECT_EQ(m_pPlayer->m_pCarInfo, m_pDb->GetCar(carIndex));
    EXPECT_STREQ(m_pDb->m_pOptions->m_Car.c_str(), "kestrel4");
    EXPECT_STREQ(m_pDb->m_pOptions->m_Track.c_str(), "Demo City");
    EXPECT_STREQ(m_pDb->m_pOptions->m_Race.c_str(), "DemoMainRoad");
    Quietly([&] { screen.Close(); });
}
