// The race roster over the real opponents and their path finder: the grid, the counts and the cars
// of a race, the cops, the race path it loads from the race's folder (or refuses), the per-frame
// services, race control and what Clear gives back.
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
#include "ai/TAIPathFinder.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "effects/BlastManager.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"
#include "library/render/DebugArrows.h"
#include "tests/ai/PathFiles.h"
#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"
#include "tools/demogen/DemoCity.h"

namespace
{
// What the stand-ins saw: the calls of the per-frame services as letters, the AI clock each simulate
// saw and the cars the blast pushed.
struct FakeLog
{
    std::string calls;
    std::vector<float> clockSeen;
    std::vector<const CarDriver*> blasted;
};
FakeLog g_Log;

// An opponent on a database car whose per-frame operations are recorded: a 'B' when the frame's
// route search is still free (the update then takes it, as a real opponent's search does).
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
};

// The blasts, as far as the roster hands them its cars.
class BlastLog : public BlastManager
{
public:
    BlastLog() : BlastManager(nullptr, nullptr) {}
    void ApplyToCar(CarDriver* car) override { g_Log.blasted.push_back(car); }
};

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
    for (const TDemoFile& f : DemoBuildFilesOnce())
        if (f.path == path)
            return std::string(f.bytes.begin(), f.bytes.end());
    ADD_FAILURE() << "no demo car descriptor";
    return std::string();
}

// The track's start is P = (10, 1, 20).
constexpr float kStart[3] = {10.0f, 1.0f, 20.0f};
// The race's path lives in the track's "Race Paths" folder unless a case moves it.
const char* const kRacePaths = "assets/tracks/Strip/Race Paths";
const char* const kTrackFolder = "assets/tracks/Strip";

// The race line: a loop of four sides of 40, three points each, on the ground.
TAIPathWriteSpec LoopPath()
{
    TAIPathWriteSpec spec;
    const Vec3 c[4] = {{-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20}};
    for (int i = 0; i < 4; ++i)
    {
        const Vec3 a = c[i];
        const Vec3 b = c[(i + 1) % 4];
        spec.sections.push_back(PathSection({a, (a + b) * 0.5f, b}, 20.0f, 40.0f, true, i == 0));
    }
    return spec;
}

// Roads that meet nowhere: every section of the network (twins too) starts at a point of its own.
TAIPathWriteSpec ApartPath(int sections)
{
    TAIPathWriteSpec spec;
    for (int i = 0; i < sections; ++i)
        spec.sections.push_back(PathSection({{-30.0f + 12.0f * float(i), 0, -35}, {-30.0f + 12.0f * float(i), 0, -27}}));
    return spec;
}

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
        TAIOpponent::s_pShared = nullptr;
        TAIOpponent::s_Nastiness = -1.0f;
        TAIOpponent::s_AggressionLevel = -1;
        TAIOpponent::s_Clock = 0.0f;
        TAIOpponent::s_bNoWarp = false;
        TAIOpponent::s_bDrawRaceLine = false;
        rnd_Seed(7);
        PutDatabase();
    }
    void TearDown() override
    {
        m_pRoster.reset();
        m_pFloor.reset();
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
    // is the demo car under its own descriptor name. The race's path is the loop, in the track's
    // "Race Paths" folder.
    void PutDatabase()
    {
        // What an earlier case of the same test put beside the track goes.
        std::filesystem::remove_all(Root() + "/game/" + kTrackFolder);
        std::filesystem::remove_all(Root() + "/game/assets/paths");
        DemoDrivers::WriteCarFiles(Root() + "/game");
        const std::string descriptor = DemoCarDescriptorText();
        Put("Options.txt", "OPTIONS END");
        Put("difficulty.txt", "END");
        Put("tracks/Strip/Strip.txt", "NAME \"Strip\" START_POS 10.0 1.0 20.0 START_ANGLE 0.0");
        Put("races.txt", "RACE \"strip\" NAME \"Strip\" TRACK \"Strip\" NUM_OPPONENTS 3 OPPONENT_NASTINESS 6\n"
                         "  MAX_OPPONENT_VALUE 100 OPPONENT_PATHS \"strip.hie\" END\n");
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
        PutPath(kRacePaths, LoopPath(), "strip");
    }
    // A path's files in a folder below the game folder, before the mount.
    void PutPath(const std::string& folder, const TAIPathWriteSpec& spec, const std::string& base)
    {
        for (const TDemoFile& f : demo_AIPathFiles(spec, folder, base))
            m_Folders.WriteGame(f.path, f.bytes);
    }

    // Mounts the folder, builds the database with the race current and the local player in "mine"
    // with "garaged" in the garage, lays the ground the cars are placed on and makes the roster.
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
        m_pFloor = std::make_unique<TStaticCollision>(coltest::MakeMesh(coltest::FloorSpec(60.0f)));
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
    // Where each source's search starts, user folder first.
    static std::vector<int32_t> SearchState()
    {
        std::vector<int32_t> starts;
        for (const AssetMgr_PriorityCombined::Entry* e = g_pAssetMgr->GetFirstEntry(); e; e = e->pNext)
            starts.push_back(e->pSource->m_iSearchStart);
        return starts;
    }
    // The folder a search now starts at, relative to its source's root; empty when none has one.
    static std::string PreferredFolder()
    {
        for (const AssetMgr_PriorityCombined::Entry* e = g_pAssetMgr->GetFirstEntry(); e; e = e->pNext)
        {
            const AssetSource_Index* source = e->pSource;
            if (source->m_iSearchStart == 0)
                continue;
            const AssetSource_Sub* sub = source->GetSubSource(source->m_iSearchStart);
            const std::string name = sub ? sub->GetName().c_str() : "";
            const std::string root = source->GetRoot().c_str();
            return name.rfind(root, 0) == 0 ? name.substr(root.size()) : name;
        }
        return std::string();
    }
    // A search start the roster must give back: the first car's folder.
    static void StartSearchingSomewhere()
    {
        ASSERT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\cars\\alpha", false));
        ASSERT_EQ(PreferredFolder(), "assets\\cars\\alpha");
    }

    // The AI module's class-wide values the roster sets, given back after every case.
    ScopedGlobal<TPtrList*> m_KeepOpponentList{TAIOpponent::s_pOpponentList};
    ScopedGlobal<TAIPathFinder*> m_KeepRacePath{TAIOpponent::s_pRacePath};
    ScopedGlobal<TOpponentShared*> m_KeepShared{TAIOpponent::s_pShared};
    ScopedGlobal<float> m_KeepNastiness{TAIOpponent::s_Nastiness};
    ScopedGlobal<int32_t> m_KeepAggression{TAIOpponent::s_AggressionLevel};
    ScopedGlobal<float> m_KeepClock{TAIOpponent::s_Clock};
    ScopedGlobal<int32_t> m_KeepPathSteps{TAIOpponent::s_PathSteps};
    ScopedGlobal<bool> m_KeepRouteSearched{TAIOpponent::s_bRouteSearched};
    ScopedGlobal<int32_t> m_KeepRouteSearches{TAIOpponent::s_RouteSearches};
    ScopedGlobal<bool> m_KeepNoWarp{TAIOpponent::s_bNoWarp};
    ScopedGlobal<bool> m_KeepDrawRaceLine{TAIOpponent::s_bDrawRaceLine};
    DemoDrivers m_Drivers;
    std::unique_ptr<TStaticCollision> m_pFloor;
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

// Where the opponent's own placing puts its car on the ground at point, facing +z; the body's pose
// is given back afterwards.
Vec3 PlacedAt(TAIOpponent* o, const Vec3& point)
{
    TRigidBody& body = Body(o);
    const Pose saved = body.m_pose;
    EXPECT_TRUE(o->PlaceCar(point, Vec3{0.0f, 0.0f, 1.0f})) << "ground under the point";
    const Vec3 at = body.m_pose.pos;
    body.SetPose(saved);
    return at;
}

// The section of the finder, never its first or last, whose first point the car stands over (within
// the half metre its centre of mass sits off its reference point), or -1.
int32_t PathStartOf(TAIOpponent* o, const TAIPathFinder& finder)
{
    const Vec3 pos = Body(o).m_pose.pos;
    for (int32_t i = 1; i + 1 < finder.GetSectionCount(); ++i)
    {
        const Vec3& p = finder.GetSectionPoint(i, 0);
        if (std::hypot(p.x - pos.x, p.z - pos.z) < 0.5f)
            return i;
    }
    return -1;
}

// The section of the finder whose first point is (x, z), or -1.
int32_t SectionStartingAt(const TAIPathFinder& finder, float x, float z)
{
    for (int32_t i = 0; i < finder.GetSectionCount(); ++i)
    {
        const Vec3& p = finder.GetSectionPoint(i, 0);
        if (std::fabs(p.x - x) < 1e-4f && std::fabs(p.z - z) < 1e-4f)
            return i;
    }
    return -1;
}
} // namespace

TEST_F(RaceRosterTest, OpponentsTakeTheGridSlotsFromSlotOneAndSpaceOutBeyondThem)
{
    // Each opponent is put on the ground at its slot and raised 0.5. Beyond the grid, later ones line
    // up 5 apart ahead of the last slot (P when the section has none) instead of on top of it.
    struct Case
    {
        const char* what;
        const char* grid;
        float angle;
        int opponents;
        std::vector<Vec3> slots;
    };
    const float h = kStart[1];
    const Case cases[] = {
        {"no section: default grid P+5F+4S, P+10F, P+15F+4S", nullptr, 0.0f, 3,
         {{6.0f, h, 25.0f}, {10.0f, h, 30.0f}, {6.0f, h, 35.0f}}},
        {"default grid turned a quarter", nullptr, 1.5707964f, 2, {{15.0f, h, 24.0f}, {20.0f, h, 20.0f}}},
        {"two slots, the second written in integers", "Strip\n PLAYER 0.0 0.0 0.0 0.0\n 2 0 7 0.0\nEND\n", 0.0f, 3,
         {{2.0f, 0.0f, 7.0f}, {2.0f, 0.0f, 12.0f}, {2.0f, 0.0f, 17.0f}}},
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
        ASSERT_EQ(field.size(), c.slots.size());
        for (size_t i = 0; i < field.size(); ++i)
        {
            SCOPED_TRACE(i);
            const Vec3 pos = Body(field[i]).m_pose.pos;
            EXPECT_LT(std::hypot(pos.x - c.slots[i].x, pos.z - c.slots[i].z), 0.5f) << "over its slot";
            // Placed facing +z, then turned by the slot's angle: any other facing turns it further.
            Vec3 forward;
            quat_RotateVector(&forward, Body(field[i]).m_pose.q, Vec3{0.0f, 0.0f, 1.0f});
            ExpectNear(forward, std::sin(c.angle), 0.0f, std::cos(c.angle), "turned by the slot's angle");
            ExpectNear(Body(field[i]).m_velocity, 0.0f, 0.0f, 0.0f, "motion reset");
            EXPECT_EQ(Body(field[i]).m_nextPose.pos.y, pos.y) << "the pose is made current";
        }
        // Last, since the opponent's own placing wakes the body: the roster's placing is the
        // opponent's at the slot, raised 0.5.
        for (size_t i = 0; i < field.size(); ++i)
        {
            const Vec3 placed = PlacedAt(field[i], c.slots[i]);
            ExpectNear(Body(field[i]).m_pose.pos, placed.x, placed.y, placed.z, "standing where it was placed");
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
        bool mission;
        int difficulty;
        int cpuCars;
        int numberCops;
        int cpuAggression;
        int opponents;
        int cops;
        float nastiness;
        int aggression;
        float held;  // how long the racers wait for the start
    };
    const Case cases[] = {
        {"career easy", false, false, 0, 0, 0, 0, 3, 2, 0.6f, 1, 3600.0f},
        {"career normal", false, false, 1, 0, 0, 0, 3, 4, 0.6f, 1, 3600.0f},
        {"career hard", false, false, 2, 0, 0, 0, 3, 6, 0.6f, 2, 3600.0f},
        {"a mission's racers drive at once", false, true, 1, 0, 0, 0, 3, 4, 0.6f, 1, 0.0f},
        {"free play", true, false, 2, 5, 3, 5, 5, 3, 0.5f, 2, 3600.0f},
        {"free play asks for more cops than there may be", true, false, 0, 2, 9, 3, 2, 6, 0.3f, 1, 3600.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build();
        g_GameDataSettings.bFreePlay = c.freePlay;
        g_GameDataSettings.iDifficulty = c.difficulty;
        m_pRace->m_bMission = c.mission;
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
            EXPECT_FALSE(cop->IsSuspended());
            EXPECT_EQ(cop->m_SuspendedUntil, 0.0f);
        }
        for (TAIOpponent* o : Field(false))
        {
            EXPECT_EQ(o->IsSuspended(), c.held > 0.0f);
            EXPECT_EQ(o->m_SuspendedUntil, c.held) << "they wait for the start";
            EXPECT_TRUE(o->IsInPlay());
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
        bool pursuitSet;  // the pursuit factor 0 and both ranges 1000000
        float skill;
    };
    const Case cases[] = {
        {0, 8, 10000.0f, true, 24.0f},
        {4, 7, 0.6f, false, 21.0f},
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
        ASSERT_NE(m_pRoster->m_pRacePath, nullptr);
        // Untouched values keep what a cop of its own has.
        const auto own = std::make_unique<TAIOpponent>(0, Car("pig"), nullptr, true, false);
        for (TAIOpponent* o : Field(false))
        {
            EXPECT_FLOAT_EQ(o->m_fAngerThreshold, c.nastiness);
            EXPECT_EQ(o->m_PursuitSkill[0], 0.0f);
            EXPECT_GE(PathStartOf(o, *m_pRoster->m_pRacePath), 1) << "without the free-drive switch they start on the path";
        }
        ASSERT_EQ(Field(true).size(), 1u);
        const TAIOpponent* cop = Field(true)[0];
        EXPECT_TRUE(cop->IsInPlay()) << "active from the start";
        EXPECT_EQ(cop->m_fAngerThreshold, own->m_fAngerThreshold);
        EXPECT_EQ(cop->m_fNastinessWeight, c.pursuitSet ? 0.0f : own->m_fNastinessWeight);
        EXPECT_EQ(cop->m_fHardHit, c.pursuitSet ? 1000000.0f : own->m_fHardHit);
        EXPECT_EQ(cop->m_fVeryHardHit, c.pursuitSet ? 1000000.0f : own->m_fVeryHardHit);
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

// However few cars are left free and however the draws fall, the fallback never hands out a car
// the race's restricted list keeps out; with every other car of the list taken it takes one of them
// twice rather than the restricted one.
TEST_F(RaceRosterTest, PickOpponentCarFallbackNeverTakesARestrictedCar)
{
    Build();
    Attach();
    m_pRoster->LoadRestrictedCars();
    m_pRoster->BuildEligibleCars();
    for (const char* name : {"alpha", "bravo", "charlie", "pig", "garaged", "pricey"})
        ASSERT_NE(m_pRoster->AddOpponent(Car(name), 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1), nullptr);
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        rnd_Seed(seed);
        const CarInfo* car = m_pRoster->PickOpponentCar(1);
        ASSERT_NE(car, nullptr) << seed;
        EXPECT_STRNE(car->m_Name.c_str(), "banned") << "seed " << seed;
    }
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

TEST_F(RaceRosterTest, NoUsablePathOrANetworkGameMeansNoOpponentsAndNoCops)
{
    // A path file that is missing or that the network refuses is logged once by the roster; a race
    // that names none, and a network game, are not.
    struct Case
    {
        const char* what;
        const char* paths;
        bool network;
        int logged;
    };
    const Case cases[] = {
        {"no OPPONENT_PATHS", "", false, 0},
        {"None", "None", false, 0},
        {"network game", "strip.hie", true, 0},
        {"\"None\" is exact: \"none\" is a file that is not there", "none", false, 1},
        {"a missing file", "nowhere.hie", false, 1},
        {"nested past 8 levels", "deep.hie", false, 1},
        {"eleven roads out of one point", "fan.hie", false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        {
            TAIPathWriteSpec deep;
            deep.sections.push_back(PathSection({{0, 0, 0}, {5, 0, 0}}));
            deep.transforms = 8;
            PutPath(kRacePaths, deep, "deep");
            TAIPathWriteSpec fan;
            fan.sections.push_back(PathSection({{0, 0, -10}, {0, 0, 0}}));
            for (int k = 0; k < 11; ++k)
            {
                const float a = float(k) * 0.5f;
                fan.sections.push_back(PathSection({{0, 0, 0}, {10.0f * std::cos(a), 0.0f, 10.0f * std::sin(a) + 1.0f}}));
            }
            PutPath(kRacePaths, fan, "fan");
        }
        Build();
        const TempLog log;
        m_pRace->m_OpponentPaths = c.paths;
        g_GameDataSettings.bNetworkGame = c.network;
        StartSearchingSomewhere();
        const std::vector<int32_t> searchState = SearchState();
        EXPECT_FALSE(m_pRoster->SetUpRace());
        EXPECT_EQ(g_RosterOpponents.Count(), 0);
        EXPECT_EQ(g_iRosterCopCount, 0);
        EXPECT_EQ(ChainLength(), 0);
        EXPECT_EQ(m_pRoster->m_pRacePath, nullptr);
        EXPECT_EQ(TAIOpponent::s_pRacePath, nullptr);
        EXPECT_EQ(SearchState(), searchState) << "search state restored";
        EXPECT_EQ(log.Count("Race roster: no usable opponent path"), c.logged) << log.Text();
        if (c.logged)
        {
            EXPECT_EQ(log.Count(std::string("'") + c.paths + "' for race 'Strip'"), 1) << log.Text();
        }
    }
}

TEST_F(RaceRosterTest, RacePathIsSearchedForInTheRacesFolderAndPublished)
{
    // The race's "Race Paths" folder when there is one, else the track's own folder.
    struct Case
    {
        const char* what;
        const char* folder;     // where the loop goes
        const char* preferred;  // where the search starts
    };
    const Case cases[] = {
        {"a Race Paths folder", kRacePaths, "assets\\tracks\\Strip\\Race Paths"},
        {"none: the track's folder", kTrackFolder, "assets\\tracks\\Strip"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::filesystem::remove_all(Root() + "/game/" + kRacePaths);
        PutPath(c.folder, LoopPath(), "strip");
        Build();
        Attach();
        TAIOpponent::s_PathSteps = 5;
        ASSERT_TRUE(m_pRoster->LoadRacePath());
        EXPECT_EQ(PreferredFolder(), c.preferred);
        const TAIPathFinder* finder = m_pRoster->m_pRacePath;
        ASSERT_NE(finder, nullptr);
        EXPECT_EQ(finder->GetSectionCount(), 8) << "the loop, both ways";
        EXPECT_EQ(finder->GetRaceLineLength(), 4);
        EXPECT_EQ(TAIOpponent::s_pRacePath, finder);
        EXPECT_EQ(TAIOpponent::s_PathSteps, 0);

        // The whole set-up gives the search back as it found it.
        m_pRoster->Clear();
        EXPECT_EQ(TAIOpponent::s_pRacePath, nullptr);
        StartSearchingSomewhere();
        const std::vector<int32_t> searchState = SearchState();
        ASSERT_TRUE(m_pRoster->SetUpRace());
        EXPECT_EQ(SearchState(), searchState);
        finder = m_pRoster->m_pRacePath;
        ASSERT_NE(finder, nullptr);
        EXPECT_EQ(TAIOpponent::s_pRacePath, finder);
        EXPECT_EQ(TAIOpponent::s_pOpponentList, &g_RosterOpponents);
        // Cops start at the first point of a random section of the loop, never the first or last.
        ASSERT_EQ(Field(true).size(), 4u);
        for (TAIOpponent* cop : Field(true))
            EXPECT_GE(PathStartOf(cop, *finder), 1);
    }

    // A race whose name no track folder bears has nowhere to look: the asset manager's fatal error.
    TearDown();
    SetUp();
    Build();
    m_pRace->m_Name = "Elsewhere";
    StartSearchingSomewhere();
    const std::vector<int32_t> searchState = SearchState();
    EXPECT_THROW(m_pRoster->SetUpRace(), ErrorException);
    EXPECT_EQ(SearchState(), searchState) << "restored when the load raises too";
    EXPECT_EQ(g_RosterOpponents.Count(), 0);
}

TEST_F(RaceRosterTest, RandomPathStartReadsTheFindersSections)
{
    // Five roads apart: ten sections, each starting at a point of its own.
    std::filesystem::remove_all(Root() + "/game/" + kRacePaths);
    PutPath(kRacePaths, ApartPath(5), "strip");
    Build();
    Attach();
    float position[3] = {-1.0f, -1.0f, -1.0f};
    float angle = -1.0f;
    // Without a path, the track's start.
    m_pRoster->RandomPathStart(position, &angle);
    EXPECT_EQ(std::vector<float>(position, position + 3), std::vector<float>(kStart, kStart + 3));
    EXPECT_EQ(angle, 0.0f);

    ASSERT_TRUE(m_pRoster->LoadRacePath());
    const TAIPathFinder& finder = *m_pRoster->m_pRacePath;
    const int32_t n = finder.GetSectionCount();
    ASSERT_EQ(n, 10);
    std::vector<int> drawn(size_t(n), 0);
    for (int i = 0; i < 400; ++i)
    {
        angle = -1.0f;
        m_pRoster->RandomPathStart(position, &angle);
        EXPECT_EQ(angle, 0.0f);
        const int32_t section = SectionStartingAt(finder, position[0], position[2]);
        ASSERT_GE(section, 0) << position[0] << " " << position[2];
        EXPECT_EQ(position[1], finder.GetSectionPoint(section, 0).y);
        ++drawn[size_t(section)];
    }
    EXPECT_EQ(drawn.front(), 0) << "never the first section";
    EXPECT_EQ(drawn.back(), 0) << "never the last";
    for (int32_t i = 1; i + 1 < n; ++i)
        EXPECT_GT(drawn[size_t(i)], 0) << "section " << i << " is drawn too";
}

TEST_F(RaceRosterTest, EachOpponentDrivesTheFinderAndRacersMayWarpUnlessForbidden)
{
    for (const bool noWarp : {false, true})
    {
        SCOPED_TRACE(noWarp);
        TearDown();
        SetUp();
        Build();
        TAIOpponent::s_bNoWarp = noWarp;
        ASSERT_TRUE(m_pRoster->SetUpRace());
        ASSERT_NE(m_pRoster->m_pRacePath, nullptr);
        ASSERT_EQ(Field(false).size(), 3u);
        ASSERT_EQ(Field(true).size(), 4u);
        for (void* p : g_RosterOpponents)
        {
            EXPECT_EQ(AI(p)->m_pFinder, m_pRoster->m_pRacePath);
            EXPECT_EQ(AI(p)->m_bMayWarp, !AI(p)->IsCop() && !noWarp) << "cop " << AI(p)->IsCop();
        }
        // A mission's or a script's opponent asks for itself; the switch still wins.
        TAIOpponent* added = m_pRoster->AddOpponent(Car("garaged"), 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->m_bMayWarp, !noWarp);
        TAIOpponent* stays = m_pRoster->AddOpponent(Car("pricey"), 5.0f, 0.0f, 0.0f, 0.0f, -1, false, 0);
        ASSERT_NE(stays, nullptr);
        EXPECT_EQ(stays->m_bMayWarp, 0);
    }
}

TEST_F(RaceRosterTest, SharedSearchTableStandsBeforeTheFirstOpponentAndClearFreesIt)
{
    Build();
    ASSERT_EQ(TAIOpponent::s_pShared, nullptr);
    ASSERT_TRUE(m_pRoster->SetUpRace());
    const TOpponentShared* shared = TAIOpponent::s_pShared;
    ASSERT_NE(shared, nullptr);
    const int32_t n = g_RosterOpponents.Count();
    ASSERT_EQ(n, 7);
    // Every opponent, the first too, took its entry as it was made.
    EXPECT_EQ(shared->m_iCount, n);
    EXPECT_EQ(shared->m_iSearchCount, n);
    EXPECT_NE(shared->m_pSearches, nullptr);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(RaceRoster::GetOpponent(i)->m_iIndex, i);
    m_pRoster->Clear();
    EXPECT_EQ(TAIOpponent::s_pShared, nullptr);
    EXPECT_EQ(ChainLength(), 0);
    // A second clear (the roster's own end runs one too) finds nothing to free again.
    m_pRoster->Clear();
    EXPECT_EQ(TAIOpponent::s_pShared, nullptr);

    // An opponent added by itself, as a mission adds one, makes the table too.
    Attach();
    ASSERT_TRUE(m_pRoster->LoadRacePath());
    ASSERT_NE(m_pRoster->AddOpponent(Car("alpha"), 0.0f, 0.0f, 0.0f, 0.0f, -1, false, 1), nullptr);
    ASSERT_NE(TAIOpponent::s_pShared, nullptr);
    EXPECT_EQ(TAIOpponent::s_pShared->m_iCount, 1);
    EXPECT_EQ(RaceRoster::GetOpponent(0)->m_iIndex, 0);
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
    {
        const Vec3 placed = PlacedAt(first, Vec3{1.0f, 2.0f, 3.0f});
        ExpectNear(Body(first).m_pose.pos, placed.x, placed.y, placed.z, "standing where it was placed");
    }
    TAIOpponent* cop = m_pRoster->AddOpponent(Car("pig"), 0.0f, 0.0f, 0.0f, 0.0f, 9, true, 0);
    ASSERT_NE(cop, nullptr);
    EXPECT_EQ(cop->m_Number, 9);
    EXPECT_FALSE(cop->IsInPlay());
    EXPECT_FALSE(Body(cop).IsSimulated()) << "a waiting cop's car is out of the world, not awake on the road";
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
    const Vec3 placed = PlacedAt(Field(false)[0], Vec3{6.0f, kStart[1], 25.0f});
    ExpectNear(Body(Field(false)[0]).m_pose.pos, placed.x, placed.y, placed.z, "the free-drive switch uses the grid");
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

    // The cops are held too, so that a resume of theirs would show; every body is asleep, so that a
    // wake shows.
    for (TAIOpponent* c : cops)
        c->SuspendFor(50.0f);
    for (void* p : g_RosterOpponents)
    {
        EXPECT_TRUE(AI(p)->IsSuspended()) << "held: racers for the start, cops by the test";
        Body(AI(p)).Freeze();
        ASSERT_FALSE(Body(AI(p)).IsSimulated());
    }
    m_pRoster->ReleaseOpponents();
    for (TAIOpponent* o : field)
    {
        EXPECT_FALSE(o->IsSuspended()) << "resumed";
        EXPECT_EQ(o->m_SuspendedUntil, 0.0f);
        EXPECT_TRUE(Body(o).IsSimulated()) << "woken";
    }
    for (TAIOpponent* c : cops)
    {
        EXPECT_EQ(c->m_SuspendedUntil, 50.0f) << "cops are not released";
        EXPECT_FALSE(Body(c).IsSimulated()) << "nor woken";
    }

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

    CarDriver* player = m_Drivers.Target(Vec3{0.0f, 0.0f, 50.0f});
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
        EXPECT_EQ(AI(p)->m_SuspendedUntil, 36000.0f);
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
    EXPECT_EQ(g_Log.calls, "SS");
    EXPECT_EQ(g_Log.clockSeen, (std::vector<float>{0.0f, 0.0f})) << "the clock advances after the field";
    EXPECT_FLOAT_EQ(TAIOpponent::s_Clock, 0.25f);
    g_Log.calls.clear();
    m_pRoster->RenderOpponents();
    EXPECT_EQ(g_Log.calls, "DD");
    BlastLog blasts;
    m_pRoster->ApplyBlasts(&blasts);
    ASSERT_EQ(g_Log.blasted.size(), 2u);
    EXPECT_EQ(g_Log.blasted[0], RaceRoster::GetOpponent(0)->GetDriver());
    EXPECT_EQ(g_Log.blasted[1], RaceRoster::GetOpponent(1)->GetDriver());
}

TEST_F(RaceRosterTest, RaceLineIsDrawnOnlyWhileItsSwitchIsOn)
{
    Build();
    ASSERT_TRUE(m_pRoster->SetUpRace());
    const TAIPathFinder& finder = *m_pRoster->m_pRacePath;
    ASSERT_EQ(finder.GetRaceLineLength(), 4);
    // An arrow along each segment of each race-line section.
    int32_t segments = 0;
    for (int32_t i = 0; i < finder.GetRaceLineLength(); ++i)
        segments += finder.GetSectionPointCount(finder.GetRaceLineSection(i)) - 1;
    ASSERT_GE(segments, 4);
    RecordingRender render;
    dbg_FlushArrows(render);
    struct Case
    {
        bool on;
        int32_t arrows;
    };
    for (const Case& c : {Case{false, 0}, Case{true, segments}, Case{false, 0}})
    {
        SCOPED_TRACE(c.on);
        TAIOpponent::s_bDrawRaceLine = c.on;
        m_pRoster->RenderOpponents();
        EXPECT_EQ(dbg_GetQueuedArrowCount(), c.arrows);
        dbg_FlushArrows(render);
    }
    // The clear turns the display off with the path.
    TAIOpponent::s_bDrawRaceLine = true;
    m_pRoster->Clear();
    EXPECT_FALSE(TAIOpponent::s_bDrawRaceLine);
    TAIOpponent::s_bDrawRaceLine = true;
    m_pRoster->RenderOpponents();
    EXPECT_EQ(dbg_GetQueuedArrowCount(), 0) << "no path, no line";
}

TEST_F(RaceRosterTest, ClearDeletesTheFieldAndResetsTheModule)
{
    Build();
    ASSERT_TRUE(m_pRoster->SetUpRace());
    const int created = ChainLength();
    ASSERT_EQ(created, g_RosterOpponents.Count());
    ASSERT_GT(created, 0);
    ASSERT_NE(TAIOpponent::s_pRacePath, nullptr);
    ASSERT_NE(TAIOpponent::s_pShared, nullptr);
    TAIOpponent::s_Clock = 12.0f;
    TAIOpponent::s_PathSteps = 3;
    TAIOpponent::s_RouteSearches = 4;
    TAIOpponent::s_bRouteSearched = true;
    m_pRoster->Clear();
    EXPECT_EQ(ChainLength(), 0) << "every opponent deleted";
    EXPECT_EQ(m_pRoster->m_pRacePath, nullptr) << "the path deleted";
    EXPECT_EQ(TAIOpponent::s_pRacePath, nullptr);
    EXPECT_EQ(TAIOpponent::s_pShared, nullptr);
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
