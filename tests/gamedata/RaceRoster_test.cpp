#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/RosterPath.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"
#include "tools/demogen/DemoCity.h"

namespace
{
// What the stand-ins saw, in one place: the calls of the per-frame services as letters, the AI
// clock each simulate saw, the race path's file and deletion, and the cars the blast pushed.
struct FakeLog
{
    std::string calls;
    int pathsDeleted = 0;
    std::string pathFile;
    std::vector<float> clockSeen;
    std::vector<const CarDriver*> blasted;
};
FakeLog g_Log;

class FakePath : public TRosterPath
{
public:
    explicit FakePath(int32_t sections) : m_Sections(sections) {}
    ~FakePath() override { ++g_Log.pathsDeleted; }
    int32_t GetSectionCount() const override { return m_Sections; }
    Vec3 GetSectionPoint(int32_t section, float fraction) const override
    {
        return Vec3{100.0f + 10.0f * float(section) + fraction, 0.0f, -50.0f};
    }
    int32_t m_Sections;
};

// An opponent on the demo car whose per-frame operations are recorded: a 'B' when the frame's route
// search is still free (the update then takes it, as a real opponent's search does).
class RecordingOpponent : public TAIOpponent
{
public:
    RecordingOpponent(CarInfo* car, bool cop) : TAIOpponent(0, car, nullptr, cop, false) {}
    void Update(float) override
    {
        if (!TAIOpponent::s_bRouteSearched)
            g_Log.calls += 'B';
        g_Log.calls += 'U';
        TAIOpponent::s_bRouteSearched = true;
    }
    void Simulate(float, float, float) override
    {
        g_Log.calls += 'S';
        g_Log.clockSeen.push_back(TAIOpponent::s_Clock);
    }
    void Draw() override { g_Log.calls += 'D'; }
    void UpdateSounds() override { g_Log.calls += 's'; }
};

// The modules still to come: the race path of six sections, its debug lines and the blast push.
TRosterPath* LoadFakePath(const char* file)
{
    g_Log.pathFile = file;
    return new FakePath(6);
}
void DrawFakeRaceLine()
{
    g_Log.calls += 'L';
}
void FakeBlast(void*, CarDriver* car)
{
    g_Log.blasted.push_back(car);
}

TAIOpponent* AI(void* p)
{
    return static_cast<TAIOpponent*>(p);
}

std::vector<TAIOpponent*> Field(bool cops)
{
    std::vector<TAIOpponent*> out;
    for (void* p : g_RosterOpponents)
        if (AI(p)->IsCop() == cops)
            out.push_back(AI(p));
    return out;
}

TRigidBody& Body(TAIOpponent* o)
{
    return *o->GetBody();
}

// The opponents alive, from the drivers' chain of them.
int ChainLength()
{
    int n = 0;
    for (CarDriver* d = kzGame::s_pFirstOpponent; d; d = d->m_pNextOpponent)
        ++n;
    return n;
}

// The demo car's descriptor, which every test car is built from under its own descriptor name.
std::string DemoCarDescriptorText()
{
    const std::string path = std::string(DEMO_CAR_FOLDER) + "/" + DEMO_CAR_DESCRIPTOR;
    for (const TDemoFile& f : demo_BuildFiles())
        if (f.path == path)
            return std::string(f.bytes.begin(), f.bytes.end());
    ADD_FAILURE() << "no demo car descriptor";
    return std::string();
}

// The track's start is P = (10, 1, 20).
constexpr float kStart[3] = {10.0f, 1.0f, 20.0f};

class RaceRosterTest : public GameDataFixture
{
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        g_Log = FakeLog{};
        // Values the roster never sets stand out.
        TAIOpponent::s_pOpponentList = nullptr;
        TAIOpponent::s_pRacePath = nullptr;
        TAIOpponent::s_Nastiness = -1.0f;
        TAIOpponent::s_AggressionLevel = -1;
        TAIOpponent::s_Clock = 0.0f;
        RaceRoster::s_pfnLoadPath = LoadFakePath;
        RaceRoster::s_pfnDrawRaceLine = DrawFakeRaceLine;
        RaceRoster::s_pfnApplyBlast = FakeBlast;
        rnd_Seed(7);
        PutDatabase();
    }
    void TearDown() override
    {
        m_pRoster.reset();
        m_Drivers.Clear();
        g_pBleakDB = nullptr;
        m_pDB.reset();
        AssetMgr_Destroy();
        // The database writes the options back into the user folder; the next case starts clean.
        std::filesystem::remove_all(Root() + "/user");
        GameDataFixture::TearDown();
    }

    // Ten cars (prices in thousands): four ordinary ones under the race's limit of 100, one over it,
    // a restricted one, the player's, one in the player's garage and two special cop vehicles. Each
    // is the demo car under its own descriptor name.
    void PutDatabase()
    {
        DemoDrivers::WriteCarFiles(Root() + "/game");
        const std::string descriptor = DemoCarDescriptorText();
        Put("Options.txt", "OPTIONS END");
        Put("difficulty.txt", "END");
        Put("tracks/Strip/Strip.txt", "NAME \"Strip\" START_POS 10.0 1.0 20.0 START_ANGLE 0.0");
        Put("races.txt", "RACE \"strip\" NAME \"Strip\" TRACK \"Strip\" NUM_OPPONENTS 3 OPPONENT_NASTINESS 6\n"
                         "  MAX_OPPONENT_VALUE 100 OPPONENT_PATHS \"strip.path\" END\n");
        Put("text/Races_Strings_UK.txt", "RACE END\n");
        struct Car
        {
            const char* name;
            const char* descriptor;
            int cost;
        };
        const Car cars[] = {
            {"alpha", "alphaDescriptor.txt", 50},     {"banned", "bannedDescriptor.txt", 10},
            {"bravo", "bravoDescriptor.txt", 60},     {"charlie", "charlieDescriptor.txt", 100},
            {"copcar", "copcardescriptor.txt", 10},   {"garaged", "garagedDescriptor.txt", 10},
            {"mine", "mineDescriptor.txt", 10},       {"pig", "pigDescriptor.txt", 10},
            {"pricey", "priceyDescriptor.txt", 120},  {"tank", "The_Tankdescriptor.txt", 10},
        };
        std::string list, strings;
        for (const Car& c : cars)
        {
            list += std::string("CAR NAME \"") + c.name + "\" DESCRIPTOR \"" + c.descriptor + "\" COST " +
                    std::to_string(c.cost) + " END\n";
            strings += std::string("CAR DISPLAY_NAME \"") + c.name + " shown\" END\n";
            Put(std::string("cars/") + c.name + "/" + c.descriptor, descriptor);
        }
        Put("Car_Descriptor.txt", list);
        Put("text/Car_Strings_UK.txt", strings);
        Put("starting_grid_desc.txt", "Other 1.0 2.0 3.0 0.0 END\n");
        Put("cop_desc.txt", "Strip \"pigDescriptor.txt\" \"pigDescriptor.txt\" \"pigDescriptor.txt\" "
                            "\"pigDescriptor.txt\" \"pigDescriptor.txt\" \"pigDescriptor.txt\" \"pigDescriptor.txt\" END\n");
        Put("restricted.txt", "Strip \"bannedDescriptor.txt\" END\n");
    }

    // Mounts the folder, builds the database with the race current and the local player in "mine"
    // with "garaged" in the garage, and makes the roster.
    void Build()
    {
        Mount();
        m_pDB = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = m_pDB.get();
        m_pRace = static_cast<RaceInfo*>(m_pDB->m_Races.Head()->pItem);
        m_pDB->m_pCurrentRace = m_pRace;
        m_pDB->m_pCurrentTrack = m_pDB->FindTrack("Strip");
        ASSERT_NE(m_pDB->m_pCurrentTrack, nullptr);
        m_pPlayer = m_pDB->CreatePlayer("P", m_pDB->GetCarIndex("mine"), 0);
        m_pDB->m_Players.Append(m_pPlayer);
        m_pPlayer->ClearGarage();
        m_pPlayer->AddCarToGarage("garagedDescriptor.txt");
        m_Drivers.Start();
        m_pRoster = std::make_unique<RaceRoster>();
    }
    // The building blocks alone: the roster takes the current records as SetUpRace would.
    void Attach()
    {
        m_pRoster->m_pDatabase = m_pDB.get();
        m_pRoster->m_pTrack = m_pDB->m_pCurrentTrack;
        m_pRoster->m_pRace = m_pRace;
    }
    GameOptions& Options() { return *m_pDB->m_pOptions; }
    CarInfo* Car(const char* name) { return m_pDB->FindCar(name, true); }

    // The modules still to come are the test's own.
    ScopedGlobal<TRosterPath* (*)(const char*)> m_KeepLoadPath{RaceRoster::s_pfnLoadPath};
    ScopedGlobal<void (*)()> m_KeepDrawRaceLine{RaceRoster::s_pfnDrawRaceLine};
    ScopedGlobal<void (*)(void*, CarDriver*)> m_KeepApplyBlast{RaceRoster::s_pfnApplyBlast};
    // The AI module's class-wide values the roster sets, given back after every case.
    ScopedGlobal<TPtrList*> m_KeepOpponentList{TAIOpponent::s_pOpponentList};
    ScopedGlobal<TRosterPath*> m_KeepRacePath{TAIOpponent::s_pRacePath};
    ScopedGlobal<float> m_KeepNastiness{TAIOpponent::s_Nastiness};
    ScopedGlobal<int32_t> m_KeepAggression{TAIOpponent::s_AggressionLevel};
    ScopedGlobal<float> m_KeepClock{TAIOpponent::s_Clock};
    ScopedGlobal<int32_t> m_KeepPathSteps{TAIOpponent::s_PathSteps};
    ScopedGlobal<bool> m_KeepRouteSearched{TAIOpponent::s_bRouteSearched};
    ScopedGlobal<int32_t> m_KeepRouteSearches{TAIOpponent::s_RouteSearches};
    DemoDrivers m_Drivers;
    std::unique_ptr<BleakDB> m_pDB;
    std::unique_ptr<RaceRoster> m_pRoster;
    RaceInfo* m_pRace = nullptr;
    PlayerInfo* m_pPlayer = nullptr;
};

void ExpectNear(const Vec3& got, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(got.x, x, 1e-4f) << what;
    EXPECT_NEAR(got.y, y, 1e-4f) << what;
    EXPECT_NEAR(got.z, z, 1e-4f) << what;
}
} // namespace

TEST_F(RaceRosterTest, OpponentsTakeTheGridSlotsFromSlotOneAndSpaceOutBeyondThem)
{
    // Each opponent sits 0.5 above its slot. Beyond the grid, later ones line up 5 apart ahead of the
    // last slot (P when the section has none) instead of on top of it.
    struct Case
    {
        const char* what;
        const char* grid;
        float angle;
        int opponents;
        std::vector<Vec3> expected;
    };
    const float h = 1.5f;
    const Case cases[] = {
        {"no section: default grid P+5F+4S, P+10F, P+15F+4S", nullptr, 0.0f, 3,
         {{6.0f, h, 25.0f}, {10.0f, h, 30.0f}, {6.0f, h, 35.0f}}},
        {"default grid turned a quarter", nullptr, 1.5707964f, 2, {{15.0f, h, 24.0f}, {20.0f, h, 20.0f}}},
        {"two slots, the second written in integers", "Strip\n PLAYER 0.0 0.0 0.0 0.0\n 2 0 7 0.0\nEND\n", 0.0f, 3,
         {{2.0f, 0.5f, 7.0f}, {2.0f, 0.5f, 12.0f}, {2.0f, 0.5f, 17.0f}}},
        {"a section without slots", "strip END\n", 0.0f, 2, {{10.0f, h, 25.0f}, {10.0f, h, 30.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.grid)
            Put("starting_grid_desc.txt", c.grid);
        Build();
        m_pDB->m_pCurrentTrack->m_fStartAngle = c.angle;
        m_pRace->m_iNumOpponents = c.opponents;
        ASSERT_TRUE(m_pRoster->SetUpRace());
        const std::vector<TAIOpponent*> field = Field(false);
        ASSERT_EQ(field.size(), c.expected.size());
        for (size_t i = 0; i < field.size(); ++i)
        {
            ExpectNear(Body(field[i]).m_pose.pos, c.expected[i].x, c.expected[i].y, c.expected[i].z, "position");
            // Placed facing +z, then turned by the slot's angle: any other facing turns it further.
            Vec3 forward;
            quat_RotateVector(&forward, Body(field[i]).m_pose.q, Vec3{0.0f, 0.0f, 1.0f});
            ExpectNear(forward, std::sin(c.angle), 0.0f, std::cos(c.angle), "turned by the slot's angle");
            ExpectNear(Body(field[i]).m_velocity, 0.0f, 0.0f, 0.0f, "motion reset");
            EXPECT_EQ(Body(field[i]).m_nextPose.pos.y, Body(field[i]).m_pose.pos.y) << "the pose is made current";
        }
    }
}

TEST_F(RaceRosterTest, DefaultGridNeverHandsOutTheStartPosition)
{
    Build();
    Attach();
    m_pRoster->MakeDefaultGrid();
    ASSERT_EQ(m_pRoster->m_iSlotCount, RaceRoster::MAX_SLOTS);
    std::set<std::pair<float, float>> seen;
    RosterSlot slot;
    for (int i = 1; i < RaceRoster::MAX_SLOTS; ++i)
    {
        ASSERT_TRUE(m_pRoster->NextGridSlot(&slot)) << i;
        EXPECT_FALSE(slot.x == kStart[0] && slot.z == kStart[2]) << "slot " << i << " is the start";
        EXPECT_EQ(slot.y, kStart[1]);
        seen.insert({slot.x, slot.z});
    }
    EXPECT_EQ(seen.size(), size_t(RaceRoster::MAX_SLOTS - 1));
    const RosterSlot before{-1.0f, -2.0f, -3.0f, -4.0f};
    slot = before;
    EXPECT_FALSE(m_pRoster->NextGridSlot(&slot));
    EXPECT_EQ(slot.x, before.x);
    EXPECT_EQ(slot.angle, before.angle);
}

TEST_F(RaceRosterTest, NumbersForTheCareerAndFreePlay)
{
    struct Case
    {
        const char* what;
        bool freePlay;
        int difficulty;
        int cpuCars;
        int numberCops;
        int cpuAggression;
        int opponents;
        int cops;
        float nastiness;
        int aggression;
    };
    const Case cases[] = {
        {"career easy", false, 0, 0, 0, 0, 3, 2, 0.6f, 1},
        {"career normal", false, 1, 0, 0, 0, 3, 4, 0.6f, 1},
        {"career hard", false, 2, 0, 0, 0, 3, 6, 0.6f, 2},
        {"free play", true, 2, 5, 3, 5, 5, 3, 0.5f, 2},
        {"free play asks for more cops than there may be", true, 0, 2, 9, 3, 2, 6, 0.3f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build();
        g_GameDataSettings.bFreePlay = c.freePlay;
        g_GameDataSettings.iDifficulty = c.difficulty;
        Options().m_iCpuCars = c.cpuCars;
        Options().m_iNumberCops = c.numberCops;
        Options().m_iCpuAggression = c.cpuAggression;
        Options().m_bCopsActiveFromStart = false;
        ASSERT_TRUE(m_pRoster->SetUpRace());
        EXPECT_EQ(RaceRoster::GetRacingOpponentCount(), c.opponents);
        EXPECT_EQ(int(Field(false).size()), c.opponents);
        EXPECT_EQ(g_iRosterCopCount, c.cops);
        EXPECT_EQ(int(Field(true).size()), c.cops);
        EXPECT_FLOAT_EQ(TAIOpponent::s_Nastiness, c.nastiness);
        EXPECT_EQ(TAIOpponent::s_AggressionLevel, c.aggression);
        for (TAIOpponent* cop : Field(true))
        {
            EXPECT_STREQ(cop->GetDescriptorName().c_str(), "pigDescriptor.txt");
            EXPECT_FALSE(cop->IsInPlay()) << "cops wait to be activated";
            EXPECT_FALSE(cop->m_bSuspended);
            EXPECT_EQ(cop->m_SuspendUntil, 0.0f);
        }
        for (TAIOpponent* o : Field(false))
        {
            EXPECT_TRUE(o->m_bSuspended);
            EXPECT_EQ(o->m_SuspendUntil, 3600.0f) << "they wait for the start";
            EXPECT_EQ(o->m_bExtra, 1);
        }
    }
}

TEST_F(RaceRosterTest, FreePlaySettingsOfOpponentsAndCops)
{
    struct Case
    {
        int cpuAggression;
        int copsAggression;
        float nastiness;
        float pursuitFactor;
        float range;
        float skill;
    };
    // Untouched values keep the opponent's own: factors 1, ranges and skills 0.
    const Case cases[] = {
        {0, 8, 10000.0f, 0.0f, 1000000.0f, 24.0f},
        {4, 7, 0.6f, 1.0f, 0.0f, 21.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cpuAggression);
        TearDown();
        SetUp();
        Build();
        g_GameDataSettings.bFreePlay = true;
        Options().m_iCpuCars = 2;
        Options().m_iNumberCops = 1;
        Options().m_iCpuAggression = c.cpuAggression;
        Options().m_iCopsAggression = c.copsAggression;
        Options().m_bCopsActiveFromStart = true;
        Options().m_bFreeRaceFreeDriveToggle = false;
        ASSERT_TRUE(m_pRoster->SetUpRace());
        for (TAIOpponent* o : Field(false))
        {
            EXPECT_FLOAT_EQ(o->m_NastinessFactor, c.nastiness);
            EXPECT_EQ(o->m_PursuitSkill[0], 0.0f);
            EXPECT_EQ(Body(o).m_pose.pos.z, -50.0f) << "without the free-drive switch they start on the path";
        }
        ASSERT_EQ(Field(true).size(), 1u);
        const TAIOpponent* cop = Field(true)[0];
        EXPECT_TRUE(cop->IsInPlay()) << "active from the start";
        EXPECT_EQ(cop->m_NastinessFactor, 1.0f);
        EXPECT_EQ(cop->m_PursuitFactor, c.pursuitFactor);
        EXPECT_EQ(cop->m_PursuitRange[0], c.range);
        EXPECT_EQ(cop->m_PursuitRange[1], c.range);
        for (float s : cop->m_PursuitSkill)
            EXPECT_EQ(s, c.skill);
    }
}

TEST_F(RaceRosterTest, EligibleCarsLeaveOutExcludedOwnedAndDearCars)
{
    Build();
    Attach();
    m_pRoster->LoadRestrictedCars();
    m_pRoster->BuildEligibleCars();
    EXPECT_EQ(m_pRoster->m_iDatabaseCarCount, 10);
    std::vector<std::string> names;
    for (int i = 0; i < m_pRoster->m_iEligibleCount; ++i)
        names.push_back(m_pDB->GetCar(m_pRoster->m_pEligible[i])->m_Name.c_str());
    // charlie costs 100000, exactly the limit; pricey costs 120000.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "bravo", "charlie", "pig"}));

    struct Case
    {
        const char* car;
        bool excluded;
    };
    const Case cases[] = {{"alpha", false}, {"banned", true}, {"mine", true}, {"copcar", true}, {"tank", true},
                          {"pricey", false}, {"garaged", false}};
    for (const Case& c : cases)
        EXPECT_EQ(m_pRoster->IsCarExcluded(Car(c.car)), c.excluded) << c.car;
    EXPECT_TRUE(m_pRoster->IsCarExcluded(nullptr));
}

TEST_F(RaceRosterTest, DrawnOpponentsNeverDriveRestrictedPlayersOrCopCars)
{
    const std::set<std::string> allowed{"alphaDescriptor.txt", "bravoDescriptor.txt", "charlieDescriptor.txt"};
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        rnd_Seed(seed);
        Build();
        ASSERT_TRUE(m_pRoster->SetUpRace());
        std::set<std::string> driven;
        for (TAIOpponent* o : Field(false))
        {
            const char* descriptor = o->GetDescriptorName().c_str();
            EXPECT_EQ(allowed.count(descriptor), 1u) << descriptor;
            driven.insert(descriptor);
        }
        EXPECT_EQ(driven.size(), 3u) << "the cops took pig; each of the three others once";
    }
}

TEST_F(RaceRosterTest, PickOpponentCarFallsBackWhenEveryEligibleCarIsTaken)
{
    Build();
    Attach();
    m_pRoster->LoadRestrictedCars();
    m_pRoster->BuildEligibleCars();
    ASSERT_EQ(m_pRoster->m_iEligibleCount, 4);
    for (const char* name : {"alpha", "bravo", "charlie"})
        ASSERT_NE(m_pRoster->AddOpponent(Car(name), 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1), nullptr);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(m_pRoster->PickOpponentCar(1), Car("pig")) << "the one free eligible car";

    ASSERT_NE(m_pRoster->AddOpponent(Car("pig"), 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1), nullptr);
    std::set<const CarInfo*> drawn;
    for (int i = 0; i < 50; ++i)
    {
        const CarInfo* car = m_pRoster->PickOpponentCar(1);
        ASSERT_NE(car, nullptr);
        drawn.insert(car);
    }
    // The whole list's cars that are not excluded are garaged and pricey (neither the garage nor the
    // price excludes); a draw takes one of them unless all ten tries hit excluded ones.
    EXPECT_TRUE(drawn.count(Car("garaged")) || drawn.count(Car("pricey")));
}

TEST_F(RaceRosterTest, GetOpponentAnswersNoneOutsideTheList)
{
    Build();
    ASSERT_TRUE(m_pRoster->SetUpRace());
    const int32_t n = g_RosterOpponents.Count();
    ASSERT_EQ(n, 3 + 4);
    EXPECT_EQ(RaceRoster::GetOpponent(-1), nullptr);
    EXPECT_EQ(RaceRoster::GetOpponent(n), nullptr);
    EXPECT_EQ(RaceRoster::GetOpponent(0), g_RosterOpponents.Head()->pItem);
    EXPECT_EQ(RaceRoster::GetOpponent(n - 1), g_RosterOpponents.Tail()->pItem);
    EXPECT_TRUE(RaceRoster::GetOpponent(0)->IsCop()) << "cops are made first";
    EXPECT_EQ(RaceRoster::GetOpponent(n - 1)->m_Number, n) << "numbered in list order from 1";
}

TEST_F(RaceRosterTest, NoRacePathOrANetworkGameMeansNoOpponentsAndNoCops)
{
    struct Case
    {
        const char* what;
        const char* paths;
        bool network;
        bool loader;
    };
    const Case cases[] = {
        {"no OPPONENT_PATHS", "", false, true},
        {"None", "None", false, true},
        {"network game", "strip.path", true, true},
        {"no path loader installed", "strip.path", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build();
        m_pRace->m_OpponentPaths = c.paths;
        g_GameDataSettings.bNetworkGame = c.network;
        if (!c.loader)
            RaceRoster::s_pfnLoadPath = nullptr;
        const int32_t searchStart = g_pAssetMgr->m_pHead->pSource->m_iSearchStart;
        EXPECT_FALSE(m_pRoster->SetUpRace());
        EXPECT_EQ(g_RosterOpponents.Count(), 0);
        EXPECT_EQ(g_iRosterCopCount, 0);
        EXPECT_EQ(m_pRoster->m_pRacePath, nullptr);
        EXPECT_EQ(g_Log.pathFile, "");
        EXPECT_EQ(g_pAssetMgr->m_pHead->pSource->m_iSearchStart, searchStart) << "search state restored";
    }
}

TEST_F(RaceRosterTest, RacePathIsLoadedPublishedAndTheSearchStateRestored)
{
    Build();
    const int32_t searchStart = g_pAssetMgr->m_pHead->pSource->m_iSearchStart;
    TAIOpponent::s_PathSteps = 5;
    ASSERT_TRUE(m_pRoster->SetUpRace());
    EXPECT_EQ(g_Log.pathFile, "strip.path");
    ASSERT_NE(m_pRoster->m_pRacePath, nullptr);
    EXPECT_EQ(TAIOpponent::s_pRacePath, m_pRoster->m_pRacePath);
    EXPECT_EQ(TAIOpponent::s_PathSteps, 0);
    EXPECT_EQ(TAIOpponent::s_pOpponentList, &g_RosterOpponents);
    for (TAIOpponent* o : Field(true))
    {
        EXPECT_EQ(o->m_pPath, m_pRoster->m_pRacePath);
        // Cops start on a random section, never the first (100) or the last (150) of six.
        const float x = Body(o).m_pose.pos.x;
        EXPECT_TRUE(x >= 110.0f && x <= 140.0f) << x;
    }
    EXPECT_EQ(g_pAssetMgr->m_pHead->pSource->m_iSearchStart, searchStart);
}

TEST_F(RaceRosterTest, CopSectionsOverridesAndUnknownCars)
{
    struct Case
    {
        const char* what;
        const char* file;  // null: no cop file
        bool mission;
        bool freePlay;
        const char* copDesc2;
        std::vector<std::string> cops;
    };
    const Case cases[] = {
        {"unknown car uses up its number; COP_DESC_2 replaces the second",
         "Strip \"nobody.txt\" W \"pigDescriptor.txt\" \"pigDescriptor.txt\" END", false, false, "alphaDescriptor.txt",
         {"alphaDescriptor.txt", "pigDescriptor.txt"}},
        {"the default section when it comes first", "default \"bravoDescriptor.txt\" END Strip \"pigDescriptor.txt\" END",
         false, false, "", {"bravoDescriptor.txt"}},
        {"a career mission takes no default cops", "default \"bravoDescriptor.txt\" END", true, false, "", {}},
        {"a free-play mission does", "default \"bravoDescriptor.txt\" END", true, true, "", {"bravoDescriptor.txt"}},
        {"no section", "Other \"pigDescriptor.txt\" END", false, false, "", {}},
        {"no cop file", nullptr, false, false, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.file)
            Put("cop_desc.txt", c.file);
        else
            std::filesystem::remove(Root() + "/game/assets/cop_desc.txt");
        Build();
        Attach();
        m_pRace->m_bMission = c.mission;
        m_pRace->m_CopDesc[1] = c.copDesc2;
        g_GameDataSettings.bFreePlay = c.freePlay;
        m_pRoster->LoadCops(4);
        std::vector<std::string> got;
        for (TAIOpponent* cop : Field(true))
            got.push_back(cop->GetDescriptorName().c_str());
        EXPECT_EQ(got, c.cops);
        EXPECT_EQ(g_iRosterCopCount, int(c.cops.size()));
        EXPECT_TRUE(Field(false).empty());
    }
}

TEST_F(RaceRosterTest, RestrictedListReadsOnlyTheRacesSection)
{
    Put("restricted.txt", "Other \"alphaDescriptor.txt\" END\n"
                          "Strip \"bannedDescriptor.txt\" SKIPPED 12 \"BRAVODESCRIPTOR.TXT\" END \"charlieDescriptor.txt\"\n");
    Build();
    Attach();
    m_pRoster->LoadRestrictedCars();
    std::vector<std::string> names;
    for (void* p : g_RosterRestricted)
        names.push_back(static_cast<TString*>(p)->c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"bannedDescriptor.txt", "BRAVODESCRIPTOR.TXT"}));
    EXPECT_TRUE(m_pRoster->IsCarExcluded(Car("bravo"))) << "descriptors compare ignoring case";
    EXPECT_FALSE(m_pRoster->IsCarExcluded(Car("alpha")));
    EXPECT_FALSE(m_pRoster->IsCarExcluded(Car("charlie")));
}

TEST_F(RaceRosterTest, AddOpponentRules)
{
    Build();
    Attach();
    // Numbers, names and the cop rules.
    TAIOpponent* first = m_pRoster->AddOpponent(Car("alpha"), 1.0f, 2.0f, 3.0f, 0.0f, -1, false, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_Number, 1);
    EXPECT_STREQ(first->m_DisplayName.c_str(), "alpha shown");
    ExpectNear(Body(first).m_pose.pos, 1.0f, 2.5f, 3.0f, "raised by 0.5");
    TAIOpponent* cop = m_pRoster->AddOpponent(Car("pig"), 0.0f, 0.0f, 0.0f, 0.0f, 9, true, 0);
    ASSERT_NE(cop, nullptr);
    EXPECT_EQ(cop->m_Number, 9);
    EXPECT_FALSE(cop->IsInPlay());
    EXPECT_EQ(g_iRosterCopCount, 1);
    EXPECT_EQ(g_iRosterOpponentCount, 1);

    // A car the database does not know by its name, or one that cannot be built: nothing is made or
    // counted.
    CarInfo* bravo = Car("bravo");
    bravo->m_Name = "ghost";
    m_pDB->m_Cars.Remove(bravo);
    EXPECT_EQ(m_pRoster->AddOpponent(bravo, 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1), nullptr);
    m_pDB->m_Cars.Append(bravo);
    Put("cars/charlie/charlieDescriptor.txt", "not a car");
    EXPECT_EQ(m_pRoster->AddOpponent(Car("charlie"), 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1), nullptr);
    EXPECT_EQ(ChainLength(), 2) << "the failed one is gone";
    EXPECT_EQ(g_RosterOpponents.Count(), 2);
    EXPECT_EQ(g_iRosterOpponentCount, 1);

    // A car without its folder is the asset manager's fatal error.
    bravo->m_Name = "nofolder";
    EXPECT_THROW(m_pRoster->AddOpponent(bravo, 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1), ErrorException);

    // The forced car is driven by opponents, not by cops.
    m_pRoster->m_ForcedCar = "mineDescriptor.txt";
    TAIOpponent* forced = m_pRoster->AddOpponent(Car("alpha"), 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1);
    TAIOpponent* ownCop = m_pRoster->AddOpponent(Car("pig"), 0.0f, 0.0f, 0.0f, 0.0f, -1, true, 0);
    ASSERT_TRUE(forced && ownCop);
    EXPECT_STREQ(forced->GetDescriptorName().c_str(), "mineDescriptor.txt");
    EXPECT_STREQ(ownCop->GetDescriptorName().c_str(), "pigDescriptor.txt");
}

TEST_F(RaceRosterTest, FreePlayWithAllCarsSameAsPlayer)
{
    Build();
    g_GameDataSettings.bFreePlay = true;
    Options().m_iCpuCars = 3;
    Options().m_iNumberCops = 1;
    Options().m_bAllCarsSameAsPlayer = true;
    Options().m_bFreeRaceFreeDriveToggle = true;
    ASSERT_TRUE(m_pRoster->SetUpRace());
    ASSERT_EQ(Field(false).size(), 3u);
    for (TAIOpponent* o : Field(false))
        EXPECT_STREQ(o->GetDescriptorName().c_str(), "mineDescriptor.txt");
    EXPECT_STREQ(Field(true)[0]->GetDescriptorName().c_str(), "pigDescriptor.txt");
    ExpectNear(Body(Field(false)[0]).m_pose.pos, 6.0f, 1.5f, 25.0f, "the free-drive switch uses the grid");
}

TEST_F(RaceRosterTest, RaceControlAndQueries)
{
    Build();
    m_pRace->m_iNumOpponents = 3;
    ASSERT_TRUE(m_pRoster->SetUpRace());
    const std::vector<TAIOpponent*> field = Field(false);
    const std::vector<TAIOpponent*> cops = Field(true);
    ASSERT_EQ(field.size(), 3u);
    ASSERT_EQ(cops.size(), 4u);
    EXPECT_EQ(RaceRoster::CountActiveOpponents(), 3) << "the cops are out of play";

    // The cops are held too, so that a resume of theirs would show.
    for (TAIOpponent* c : cops)
        c->SuspendFor(50.0f);
    m_pRoster->ReleaseOpponents();
    for (TAIOpponent* o : field)
    {
        EXPECT_FALSE(o->m_bSuspended) << "resumed";
        EXPECT_EQ(o->m_SuspendUntil, 0.0f);
        EXPECT_TRUE(Body(o).IsSimulated()) << "woken";
    }
    for (TAIOpponent* c : cops)
        EXPECT_EQ(c->m_SuspendUntil, 50.0f) << "cops are not released";

    m_pRoster->ActivateNextCop();
    EXPECT_TRUE(cops[0]->IsInPlay());
    EXPECT_FALSE(cops[1]->IsInPlay());
    m_pRoster->ActivateNextCop();
    EXPECT_TRUE(cops[1]->IsInPlay());
    EXPECT_FALSE(cops[2]->IsInPlay()) << "one per call";
    cops[0]->m_bWasted = 1;
    m_pRoster->ActivateNextCop();
    EXPECT_FALSE(cops[2]->IsInPlay()) << "a wasted cop comes back first";
    cops[0]->m_bWasted = 0;

    field[1]->m_bWasted = 1;
    EXPECT_EQ(RaceRoster::CountActiveOpponents(), 2 + 2);
    EXPECT_EQ(RaceRoster::CountWastedOpponents(), 1);
    cops[1]->m_bWasted = 1;
    EXPECT_EQ(RaceRoster::CountWastedOpponents(), 1) << "cops are not counted";
    EXPECT_EQ(RaceRoster::GetRacingOpponentCount(), 3);
    EXPECT_EQ(RaceRoster::GetOpponentCount(), 3 + int(cops.size())) << "the list holds the cops too";
    EXPECT_EQ(RaceRoster::GetOpponent(0), cops.front()) << "the cops are made first";

    int vehicle = 0;
    CarDriver* player = reinterpret_cast<CarDriver*>(&vehicle);
    m_pPlayer->m_pVehicle = player;
    CarDriver* old = field[0];
    field[0]->m_pPursuitTarget = old;
    cops[3]->m_pPursuitTarget = old;
    m_pRoster->RetargetOpponents();
    EXPECT_EQ(field[0]->m_pPursuitTarget, player);
    EXPECT_EQ(cops[3]->m_pPursuitTarget, player);
    EXPECT_EQ(field[2]->m_pPursuitTarget, nullptr) << "no target, none given";

    m_pRoster->FreezeOpponents();
    m_pRoster->DingAllOpponents();
    for (void* p : g_RosterOpponents)
    {
        EXPECT_EQ(AI(p)->m_SuspendUntil, 36000.0f);
        EXPECT_EQ(AI(p)->m_Damage, 98.0f);
    }
}

TEST_F(RaceRosterTest, PerFrameServicesWalkTheListInOrder)
{
    Build();
    Attach();
    TAIOpponent::s_bRouteSearched = true;
    m_pRoster->StepOpponents(0.04f);
    EXPECT_TRUE(TAIOpponent::s_bRouteSearched) << "no route budget to clear without opponents";
    // Opponents as a mission appends them; the roster owns them from here.
    g_RosterOpponents.Append(new RecordingOpponent(Car("alpha"), false));
    g_RosterOpponents.Append(new RecordingOpponent(Car("pig"), true));
    m_pRoster->StepOpponents(0.04f);
    EXPECT_EQ(g_Log.calls, "BUU") << "the budget is cleared once, before the first update";
    g_Log.calls.clear();
    TAIOpponent::s_Clock = 0.0f;
    m_pRoster->UpdateOpponents(0.25f, 0.5f, 3.0f);
    EXPECT_EQ(g_Log.calls, "SsSs");
    EXPECT_EQ(g_Log.clockSeen, (std::vector<float>{0.0f, 0.0f})) << "the clock advances after the field";
    EXPECT_FLOAT_EQ(TAIOpponent::s_Clock, 0.25f);
    g_Log.calls.clear();
    m_pRoster->RenderOpponents();
    EXPECT_EQ(g_Log.calls, "DDL");
    int blastManager = 0;
    m_pRoster->ApplyBlasts(&blastManager);
    ASSERT_EQ(g_Log.blasted.size(), 2u);
    EXPECT_EQ(g_Log.blasted[0], RaceRoster::GetOpponent(0)->GetDriver());
}

TEST_F(RaceRosterTest, ClearDeletesTheFieldAndResetsTheModule)
{
    Build();
    ASSERT_TRUE(m_pRoster->SetUpRace());
    const int created = ChainLength();
    ASSERT_EQ(created, g_RosterOpponents.Count());
    ASSERT_GT(created, 0);
    ASSERT_NE(TAIOpponent::s_pRacePath, nullptr);
    TAIOpponent::s_Clock = 12.0f;
    TAIOpponent::s_PathSteps = 3;
    TAIOpponent::s_RouteSearches = 4;
    TAIOpponent::s_bRouteSearched = true;
    m_pRoster->Clear();
    EXPECT_EQ(ChainLength(), 0) << "every opponent deleted";
    EXPECT_EQ(g_Log.pathsDeleted, 1);
    EXPECT_EQ(TAIOpponent::s_pRacePath, nullptr);
    // The AI module's clock and counters start again.
    EXPECT_EQ(TAIOpponent::s_Clock, 0.0f);
    EXPECT_EQ(TAIOpponent::s_PathSteps, 0);
    EXPECT_EQ(TAIOpponent::s_RouteSearches, 0);
    EXPECT_FALSE(TAIOpponent::s_bRouteSearched);
    EXPECT_EQ(g_RosterOpponents.Count(), 0);
    EXPECT_EQ(g_RosterRestricted.Count(), 0);
    EXPECT_EQ(g_iRosterOpponentCount + g_iRosterCopCount, 0);
    EXPECT_EQ(m_pRoster->m_pEligible, nullptr);
    EXPECT_EQ(m_pRoster->m_pRace, nullptr);
    EXPECT_TRUE(m_pRoster->m_ForcedCar.IsEmpty());
}
