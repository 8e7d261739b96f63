// The new-game screen on the demo's database: opening it starts a new career whichever way the player
// leaves, the name box and the name popup name the driver (only the popup names the network player)
// and refuse a double quote, the 3D car hangs under the camera, and Start counts one attempt and points
// the game core at the current race, its track and the garage car (or the default car when the
// database does not know the garage car).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/MenuNewGame.h"
#include "frontend/menu/LoadingScreen.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuDifficultySelector.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/car/TCar.h"
#include "library/foundation/AssetSource.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempLog.h"
#include "tests/frontend/MenuFrameTest.h"
#include "tools/demogen/DemoCity.h"

namespace
{
// The screen's button whose click calls fn.
MenuButton* ButtonWith(const MenuPage& screen, MenuCallback fn)
{
    for (MenuNode* n = screen.GetFirstChild(); n != nullptr; n = n->GetNextSibling())
        if (auto* button = dynamic_cast<MenuButton*>(n))
            if (button->GetCallback() == fn)
                return button;
    return nullptr;
}

void Type(MenuTextBox* box, const std::string& text)
{
    box->SetText(nullptr);
    for (char ch : text)
        box->HandleChar(ch);
}

// A small career beside the demo's block and car: the demo car as the default "kestrel4" and as the
// add-on "DemoCar" its folder makes of it (so "kestrel4" stands second), two tracks ("Alpha" sorts
// before the block's "DemoCity"), world A with three races and world B with one.
struct TestRace
{
    const char* name;
    const char* world;
    const char* track;
};
const TestRace kRaces[] = {
    {"Opening", "A", "DemoCity"}, {"Detour", "A", "Nowhere"}, {"Decider", "A", "DemoCity"}, {"Parkway", "B", "alpha"}};

bool WriteCareer(const TempDir& game, std::string& error)
{
    if (demo_WriteFiles(game.Path(), error) <= 0)
        return false;
    std::string races, raceTexts;
    for (const TestRace& r : kRaces)
    {
        races += std::string("RACE \"") + r.name + "\"\n  NAME \"" + r.name + "\"\n  TRACK \"" + r.track + "\"\nEND\n";
        raceTexts += std::string("RACE \"") + r.name + "\"\n  WORLD \"" + r.world + "\"\n  DISPLAY_NAME \"" + r.name +
                     "\"\nEND\n";
    }
    game.Write("assets/Options.txt", GameOptions::FormatDefaults(false));
    game.Write("assets/difficulty.txt", std::string("END"));
    game.Write("assets/races.txt", races);
    game.Write("assets/text/Races_Strings_UK.txt", raceTexts);
    game.Write("assets/Car_Descriptor.txt",
               std::string("CAR\n  NAME \"kestrel4\"\n  DESCRIPTOR \"kestrel4Descriptor.txt\"\nEND\n"));
    game.Write("assets/text/Car_Strings_UK.txt", std::string("CAR\n  DISPLAY_NAME \"Kestrel\"\nEND\n"));
    game.Write("assets/cars/kestrel4/kestrel4Descriptor.txt", demo_CarDescriptorText());
    game.Write(std::string(DEMO_CAR_FOLDER) + "/DemoCar.txt",
               std::string("NAME \"DemoCar\"\nDESCRIPTOR \"") + DEMO_CAR_DESCRIPTOR + "\"\nEND\n");
    game.Write(std::string(DEMO_CITY_FOLDER) + "/DemoCity.txt", std::string("NAME \"Demo City\"\n"));
    game.Write("assets/tracks/Alpha/Alpha.txt", std::string("NAME \"Alpha Park\"\n"));
    return true;
}

// The textures the screen loads, and the one it makes the environment.
class EnvironmentRender : public NamingRender
{
public:
    TTextureRecord* Environment() const { return m_pEnvironmentTexture; }
};
}  // namespace

class MenuNewGameTest : public MenuFrameTest
{
protected:
    // The demo's block, car and database, written once for the suite and searched behind the door
    // folder of each test's manager.
    static void SetUpTestSuite()
    {
        s_pGame = new TempDir("bkn_new_game");
        std::string error;
        s_bWritten = WriteCareer(*s_pGame, error);
        EXPECT_TRUE(s_bWritten) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_pGame;
        s_pGame = nullptr;
    }

    void SetUp() override
    {
        MenuFrameTest::SetUp();
        ASSERT_TRUE(s_bWritten);
        dbg_SetMessageBoxesSuppressed(true);
        m_pManager = std::make_unique<MenuFrameManager>();
        ASSERT_TRUE(AddAssetFolder(s_pGame->Path()));
        m_pDatabase = std::make_unique<BleakDB>("Options.txt");
        ASSERT_NE(m_pDatabase->m_pOptions, nullptr);
        ASSERT_NE(m_pDatabase->m_pDefaultCar, nullptr);
        g_pBleakDB = m_pDatabase.get();
        m_pProgress = std::make_unique<RaceProgress>(m_pDatabase.get());
        g_pRaceProgress = m_pProgress.get();
        screen = static_cast<MenuNewGame*>(Manager()->GetScreen(MENUSCREEN_NEW_GAME));
        ASSERT_NE(screen, nullptr);
        // Made without a renderer, as the frame's widgets are; the car's model needs one to load into.
        g_pRender = &render;
    }
    void TearDown() override
    {
        m_pManager.reset();
        g_pRaceProgress = nullptr;
        m_pProgress.reset();
        g_pBleakDB = nullptr;
        m_pDatabase.reset();
        g_pRender = nullptr;
        dbg_SetMessageBoxesSuppressed(false);
        MenuFrameTest::TearDown();
    }
    MenuManager* Manager() { return &**m_pManager; }
    // Frames of the game tick until no switch is under way.
    bool Settle()
    {
        for (int i = 0; i < 2000 && Manager()->GetTransitionState() != MENUTRANSITION_IDLE; ++i)
        {
            tasks.Update(0.02f);
            Manager()->Update(0.02f);
        }
        return Manager()->GetTransitionState() == MENUTRANSITION_IDLE;
    }
    void Click(MenuCallback fn)
    {
        MenuButton* button = ButtonWith(*screen, fn);
        ASSERT_NE(button, nullptr);
        // The loading overlay's fonts are the manager's, read without a renderer.
        ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
        button->FireCallback(MENU_EVENT_CLICK);
    }
    // A career well under way: another race current, attempts made, credits, another name and car.
    void PlayForAWhile()
    {
        ASSERT_TRUE(m_pProgress->SetCurrent(0, 2));
        m_pProgress->GetCurrentRaceStats()->iAttempts = 4;
        player.m_uCredits = 123456;
        player.m_DriverName = "Old Hand";
        player.ClearGarage();
        player.AddCarToGarage(DEMO_CAR_DESCRIPTOR);
    }

    static inline TempDir* s_pGame = nullptr;
    static inline bool s_bWritten = false;
    EnvironmentRender render;
    PlayerInfo player;
    ScopedGlobal<PlayerInfo*> usePlayer{kzGame::s_pLocalPlayer, &player};
    ScopedGlobal<BleakDB*> keepDatabase{g_pBleakDB};
    ScopedGlobal<RaceProgress*> keepProgress{g_pRaceProgress};
    ScopedGlobal<TGameDataSettings> keepSettings{g_GameDataSettings};
    ScopedGlobal<int32_t> keepRace{kzGame::s_iRaceIndex};
    ScopedGlobal<int32_t> keepTrack{kzGame::s_iTrackIndex};
    ScopedGlobal<int32_t> keepCar{kzGame::s_iCarIndex};
    ScopedScreenMaker startMaker{MENUSCREEN_START};
    ScopedScreenMaker newGameMaker{MENUSCREEN_NEW_GAME, MenuNewGame_Make};
    std::unique_ptr<MenuFrameManager> m_pManager;
    std::unique_ptr<BleakDB> m_pDatabase;
    std::unique_ptr<RaceProgress> m_pProgress;
    MenuNewGame* screen = nullptr;
};

TEST_F(MenuNewGameTest, BuildsTheDialTheThreeButtonsAndTheNameBox)
{
    const struct
    {
        MenuCallback fn;
        float y;
        const void* owner;
    } rows[] = {
        {MenuNewGame::OnStart, 173.0f, screen},
        {MenuNewGame::OnChangeName, 213.0f, Manager()},
        {MenuManager::RequestBackCallback, 133.0f, Manager()},
    };
    for (const auto& row : rows)
    {
        MenuButton* button = ButtonWith(*screen, row.fn);
        ASSERT_NE(button, nullptr) << row.y;
        EXPECT_FLOAT_EQ(button->GetX(), 100.0f) << row.y;
        EXPECT_FLOAT_EQ(button->GetY(), row.y);
        EXPECT_FLOAT_EQ(button->GetWidth(), 192.0f) << "200 wide, in whole 32-unit cells";
        EXPECT_EQ(button->GetCallbackOwner(), row.owner) << row.y;
    }
    MenuDifficultySelector* dial = screen->GetDifficultySelector();
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->GetParent(), screen);
    EXPECT_FLOAT_EQ(dial->GetX(), 320.0f);
    EXPECT_FLOAT_EQ(dial->GetY(), 100.0f);
    MenuTextBox* name = screen->GetNameBox();
    EXPECT_EQ(name->GetParent(), screen);
    EXPECT_FLOAT_EQ(name->GetX(), 100.0f);
    EXPECT_FLOAT_EQ(name->GetY(), 340.0f);
    EXPECT_EQ(name->GetCapacity(), 15);
    EXPECT_EQ(name->GetOptions() & (MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP),
              MENUTEXTBOX_EDITABLE | MENUTEXTBOX_TITLE_STRIP);
}

TEST_F(MenuNewGameTest, OpeningStartsANewCareerEvenWhenThePlayerLeavesByMainMenu)
{
    PlayForAWhile();
    // As from the main menu's Single Player.
    Manager()->OpenScreen(MENUSCREEN_START);
    ASSERT_TRUE(Settle());
    MenuPage* start = Manager()->GetCurrentScreen();
    ASSERT_NE(Manager()->OpenScreen(MENUSCREEN_NEW_GAME), nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Manager()->GetCurrentScreen(), screen);
    Click(MenuManager::RequestBackCallback);
    Manager()->Update(0.02f);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Manager()->GetCurrentScreen(), start);

    EXPECT_EQ(m_pProgress->GetCurrentGroupIndex(), 0);
    EXPECT_EQ(m_pProgress->GetCurrentRaceIndex(), 0);
    ASSERT_TRUE(m_pProgress->SetCurrent(0, 2));
    EXPECT_EQ(m_pProgress->GetAttempts(), 0);
    EXPECT_STREQ(player.m_DriverName.c_str(), "Vance Rukker");
    EXPECT_NE(player.m_uCredits, 123456u);
    ASSERT_EQ(player.GetGarageCount(), 1);
    EXPECT_STREQ(player.GetCurrentGarageCarName(), m_pDatabase->m_pDefaultCar->m_Descriptor.c_str());
    // Nothing of the 3D scene outlives the screen.
    EXPECT_EQ(screen->GetDisplayCar(), nullptr);
    EXPECT_EQ(screen->GetCamera(), nullptr);
}

TEST_F(MenuNewGameTest, OpenHangsThePlayersCarUnderTheCameraWithTheEnvironmentTexture)
{
    screen->Open();

    MenuCamera* camera = screen->GetCamera();
    GarageDisplayCar* car = screen->GetDisplayCar();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(camera->GetParent(), screen);
    EXPECT_EQ(car->GetParent(), camera);
    EXPECT_EQ(screen->GetCameraEnd()->GetParent(), car);
    EXPECT_STREQ(car->m_pCar->m_DescriptorName.c_str(), m_pDatabase->m_pDefaultCar->m_Descriptor.c_str());
    Vec3 at;
    car->GetPosition(&at);
    EXPECT_EQ(at.x, 4.0f);
    EXPECT_EQ(at.y, 2.0f);
    EXPECT_EQ(at.z, 0.0f);
    Mat34 m;
    car->GetMatrix(&m);
    EXPECT_NEAR(m.At(1, 1), std::cos(0.2f), 1e-6f) << "tipped 0.2 about x";
    EXPECT_NEAR(std::fabs(m.At(1, 2)), std::sin(0.2f), 1e-6f);
    EXPECT_EQ(Manager()->GetScene()->GetFirstChild(), screen);
    EXPECT_STREQ(screen->GetNameBox()->GetText(), "Vance Rukker");
    ASSERT_NE(render.Environment(), nullptr);
    EXPECT_EQ(render.NameOf(render.Environment()), "enviro1");

    screen->Close();
    EXPECT_EQ(screen->GetParent(), nullptr);
    EXPECT_EQ(screen->GetDisplayCar(), nullptr);
    EXPECT_EQ(screen->GetCameraEnd(), nullptr);
    EXPECT_EQ(render.Environment(), nullptr);
    EXPECT_EQ(render.LiveTextures(), 0) << "every texture the screen loaded is given back";
}

TEST_F(MenuNewGameTest, NameBoxNamesTheDriverButNotTheNetworkPlayer)
{
    screen->Open();
    GameOptions& options = *m_pDatabase->m_pOptions;
    options.m_NetPlayerName = "Net Name";
    MenuTextBox* box = screen->GetNameBox();
    Type(box, "Ann \"Ace\"");
    EXPECT_STREQ(box->GetText(), "Ann Ace") << "the quote would break the options file";
    box->HandleKey(MENUKEY_ENTER);
    EXPECT_STREQ(player.m_DriverName.c_str(), "Ann Ace");
    EXPECT_STREQ(options.m_NetPlayerName.c_str(), "Net Name");

    // Leaving the box takes the name too.
    Type(box, "Bea");
    box->LoseFocus();
    EXPECT_STREQ(player.m_DriverName.c_str(), "Bea");
    EXPECT_STREQ(options.m_NetPlayerName.c_str(), "Net Name");
    screen->Close();
}

TEST_F(MenuNewGameTest, NamePopupNamesTheDriverAndTheNetworkPlayerAndFillsTheNameBox)
{
    screen->Open();
    GameOptions& options = *m_pDatabase->m_pOptions;
    MenuNewGame::OnChangeName(Manager(), reinterpret_cast<intptr_t>(screen), nullptr, MENU_EVENT_CLICK);
    MenuInputPopup* popup = Manager()->GetInputPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->IsHidden());
    MenuTextBox* box = popup->GetTextBox();
    EXPECT_STREQ(box->GetText(), "Vance Rukker");

    // While the popup is busy a second press changes nothing.
    Type(box, "Racer \"One\"");
    EXPECT_STREQ(box->GetText(), "Racer One");
    MenuNewGame::OnChangeName(Manager(), reinterpret_cast<intptr_t>(screen), nullptr, MENU_EVENT_CLICK);
    EXPECT_STREQ(box->GetText(), "Racer One");

    box->HandleKey(MENUKEY_ENTER);
    EXPECT_STREQ(player.m_DriverName.c_str(), "Racer One");
    EXPECT_STREQ(options.m_NetPlayerName.c_str(), "Racer One");
    EXPECT_STREQ(screen->GetNameBox()->GetText(), "Racer One");
    EXPECT_EQ(popup->GetState(), MENUBAR_SLIDING_OUT);
    ASSERT_TRUE(options.Save());
    GameOptions reread(options.m_FileName.c_str());
    EXPECT_STREQ(reread.m_NetPlayerName.c_str(), "Racer One");

    // Closed, the screen gives the popup back as it found it: Enter names only the driver.
    screen->Close();
    Type(box, "Cal \"C\"");
    EXPECT_STREQ(box->GetText(), "Cal \"C\"");
    box->HandleKey(MENUKEY_ENTER);
    EXPECT_STREQ(player.m_DriverName.c_str(), "Cal \"C\"");
    EXPECT_STREQ(options.m_NetPlayerName.c_str(), "Racer One");
}

struct StartCase
{
    int32_t group, race;
    int32_t raceIndex, trackIndex;
    const char* track;  // the TRACK option afterwards
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.group << "/" << c.race;
}

class MenuNewGameStart : public MenuNewGameTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(MenuNewGameStart, CountsOneAttemptAndPointsTheGameCoreAtTheRaceTrackAndCar)
{
    const StartCase& c = GetParam();
    screen->Open();
    ASSERT_TRUE(m_pProgress->SetCurrent(c.group, c.race));
    g_GameDataSettings.bFreePlay = true;
    GameOptions& options = *m_pDatabase->m_pOptions;
    options.m_Track = "Before";

    Click(MenuNewGame::OnStart);
    EXPECT_EQ(kzGame::s_iRaceIndex, c.raceIndex);
    EXPECT_EQ(kzGame::s_iTrackIndex, c.trackIndex);
    EXPECT_EQ(kzGame::s_iCarIndex, 1) << "\"DemoCar\" sorts first";
    EXPECT_EQ(player.m_pCarInfo, m_pDatabase->m_pDefaultCar);
    EXPECT_STREQ(options.m_Car.c_str(), "kestrel4");
    EXPECT_STREQ(options.m_Track.c_str(), c.track);
    EXPECT_STREQ(options.m_Race.c_str(), kRaces[c.raceIndex].name);
    EXPECT_FALSE(g_GameDataSettings.bFreePlay);
    EXPECT_EQ(m_pProgress->GetAttempts(), 1);
    ASSERT_NE(pLoadingScreen, nullptr);
    EXPECT_EQ(pLoadingScreen->GetParent(), pMenuScene) << "the level starts loading";
    screen->Close();
}

// A race names its track by the track's id, whatever its case; a track no list holds leaves the
// index past the list and the TRACK option as it was.
INSTANTIATE_TEST_SUITE_P(Races, MenuNewGameStart,
                         ::testing::Values(StartCase{0, 0, 0, 1, "Demo City"}, StartCase{0, 1, 1, 2, "Before"},
                                           StartCase{0, 2, 2, 1, "Demo City"}, StartCase{1, 0, 3, 0, "Alpha Park"}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(kRaces[info.param.raceIndex].name);
                         });

TEST_F(MenuNewGameTest, StartTakesTheDefaultCarForAGarageCarTheDatabaseLacks)
{
    screen->Open();
    // As a damaged garage file would leave it.
    player.ClearGarage();
    player.AddCarToGarage("NoSuchCarDescriptor.txt");
    TempLog log;

    Click(MenuNewGame::OnStart);
    EXPECT_EQ(player.m_pCarInfo, m_pDatabase->m_pDefaultCar);
    EXPECT_EQ(kzGame::s_iCarIndex, m_pDatabase->m_iDefaultCarIndex);
    EXPECT_STREQ(m_pDatabase->m_pOptions->m_Car.c_str(), "kestrel4");
    EXPECT_EQ(log.Count("NoSuchCarDescriptor.txt"), 1) << log.Text();
    EXPECT_EQ(m_pProgress->GetAttempts(), 1);
    screen->Close();
}
