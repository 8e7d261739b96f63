// The mission's tests, waits and position references on the demo car, a computer opponent and a
// hand-made crowd: what each test reads and when it holds, the waits on the typewriter, position
// records resolved again and again (the car moving, an object gone), the nearest pedestrian, the
// vector writes by destination kind, and the drawing of the objective marker and the volume sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "gamedata/BleakDB.h"
#include "gamedata/RaceInfo.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/SpecialVolume.h"
#include "library/render/font/TFont.h"
#include "library/scene/THierarchy.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoMission.h"
#include "tools/demogen/DemoObjects.h"
#include "vehicles/TCamera.h"

namespace
{
// Runs mission statements against a small real scene built from the demo data: a player's car, one
// opponent and the game globals that lead to them. A test plants a statement as text, the mission
// reads it once into its pending command and position records, and evaluation then runs as often
// as the test likes while it changes the scene in between. Managers and the display start out
// null, and a test that needs one lays a scoped global over the fixture's. The overlay tests at
// the end swap in a renderer that keeps what it is asked to draw.
constexpr float kEps = 1e-4f;

// A crowd of bare pedestrians the test places itself.
class Crowd : public PedManager
{
public:
    // Places one pedestrian and returns it for later changes. The vector holds pointers, so the
    // reference stays good while more are added. The order of adding gives the index that GetPed
    // takes.
    Pedestrian& Add(const Vec3& at, bool active = true)
    {
        auto p = std::make_unique<Pedestrian>();
        p->m_bActive = active ? 1 : 0;
        p->m_ModelFrame.pos = at;
        peds.push_back(std::move(p));
        return *peds.back();
    }
    int32_t NumPeds() const override { return int32_t(peds.size()); }
    Pedestrian* GetPed(int32_t index) const override
    {
        // An index outside the crowd gives null, negative ones included. The range test comes
        // before the cast to size_t, which would turn -1 into a huge index.
        return index >= 0 && index < NumPeds() ? peds[size_t(index)].get() : nullptr;
    }
    std::vector<std::unique_ptr<Pedestrian>> peds;
};

// The display's text layers with the typewriter's finished flag in the test's hand.
class TestHud : public THudMessages
{
public:
    TestHud() : THudMessages(nullptr, 640, 480) {}
    // Sets the flag directly, so a wait can be held or released without any text being typed out.
    void SetFinished(bool finished) { m_bCutsceneFinished = finished ? 1 : 0; }
};

void ExpectNear(const Vec3& got, const Vec3& want, const std::string& what)
{
    // Components are compared one by one, and the label names the table row or step in a failure.
    EXPECT_NEAR(got.x, want.x, kEps) << what;
    EXPECT_NEAR(got.y, want.y, kEps) << what;
    EXPECT_NEAR(got.z, want.z, kEps) << what;
}

// An inert mission (no script) whose reader is a text of the test's own, on the demo car as the
// player's, with a computer opponent of the demo car in slot 2.
class MissionTestsTest : public GameDataFixture
{
protected:
    static constexpr Vec3 kCarAt{10.0f, 1.0f, 20.0f};
    static constexpr Vec3 kOpponentAt{5.0f, 1.0f, 5.0f};

    void SetUp() override
    {
        GameDataFixture::SetUp();
        DemoDrivers::WriteCarFiles(Root() + "/game");
        for (const TDemoFile& f : demo_BuildMissionFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        for (const TDemoFile& f : demo_BuildDatabaseFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        for (const TDemoFile& f : demo_BuildObjectFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        Mount();
        m_pDb = std::make_unique<BleakDB>("Options.txt");
        // The scoped globals filled in here are held by pointer because their values exist only
        // once SetUp runs. Those with fixed values are plain members.
        m_UseDb = std::make_unique<ScopedGlobal<BleakDB*>>(g_pBleakDB, m_pDb.get());
        TStringsDatabase::SetLanguage("UK");
        m_pCar = m_Drivers.Player(kCarAt);
        m_pOpponent = m_Drivers.Opponent(true, false, kOpponentAt);
        m_UseCar = std::make_unique<ScopedGlobal<HumanDriver*>>(kzGame::s_pLocalCar, m_pCar);
        m_pMission = std::make_unique<Mission>(TString(""), 0);
        // This is the one opponent slot in use. Rows further down count on 4, 5, 6, 7 and 9 being
        // empty.
        m_pMission->m_pOpponents[2] = m_pOpponent;
        m_pMission->m_vVecArray[3] = Vec3{1.0f, 2.0f, 3.0f};
        // TEST_LEVEL_NAME compares with this name and TEST_GAME_TIME looks at the countdown. The
        // race belongs to the fixture and the database only points at it, so TearDown takes the
        // pointer out again.
        m_Race.m_Name = "DemoWreckers";
        m_Race.m_fCountdown = 60.0f;
        m_pDb->m_pCurrentRace = &m_Race;
    }
    void TearDown() override
    {
        // Takes the scene down so that nothing points at something already gone: the mission
        // first, then the car's global before the drivers, then the database's global before the
        // database. Google Test calls TearDown even after a fatal failure in SetUp, hence the null
        // checks.
        if (m_pDb)
            m_pDb->m_pCurrentRace = nullptr;
        if (m_pMission)
            for (SpecialVolume*& v : m_pMission->m_pSpecialVolumes)
                v = nullptr;
        m_pMission.reset();
        m_UseCar.reset();
        m_Drivers.Clear();
        m_UseDb.reset();
        m_pDb.reset();
        GameDataFixture::TearDown();
    }

    // Points the mission's reader at a text.
    void Text(const std::string& text)
    {
        // Whatever was unread in the old text is lost here. Operands that are to be read one after
        // the other must therefore stand in one text.
        delete m_pMission->m_pLex;
        m_pMission->m_pLex = new TLex(TBuffer(text.data(), int32_t(text.size())));
        m_pMission->m_nError = 0;
    }
    // Reads one test statement, as the statement reader leaves it pending.
    void Read(const std::string& statement)
    {
        Text(statement);
        Mission& m = *m_pMission;
        // Taking the command word leaves the reader on the first operand, where ReadTest starts.
        const TString word = m.GetString();
        // The id has to be in m_nCommand because Holds evaluates from there, without reading the
        // text again. ReadTest may clear it once more, as it does for a timer index out of range.
        m.m_nCommand = Mission::LookupKeyword(word.c_str(), Mission::s_Commands);
        // A fatal assertion leaves only this helper, so the calling test goes on after a misspelt
        // command word.
        ASSERT_NE(m.m_nCommand, 0) << statement;
        m.ReadTest(m.m_nCommand);
    }
    // One evaluation of the pending test.
    bool Holds() { return m_pMission->EvaluateTest(m_pMission->m_nCommand); }
    // Reads a position operand into the record.
    Vec3 Position(const std::string& text, MissionPosRef& ref)
    {
        Text(text);
        return m_pMission->GetPosition(ref);
    }
    TRigidBody& CarBody() { return *m_pCar->m_Car.m_pBody; }
    TRigidBody& OpponentBody() { return *m_pOpponent->m_Car.m_pBody; }
    int Reports(const std::string& message) const { return m_Log.Count("(Message: [" + message + "])"); }

    TempLog m_Log;
    DemoDrivers m_Drivers;
    HumanDriver* m_pCar = nullptr;
    DemoOpponent* m_pOpponent = nullptr;
    std::unique_ptr<ScopedGlobal<HumanDriver*>> m_UseCar;
    std::unique_ptr<Mission> m_pMission;
    std::unique_ptr<BleakDB> m_pDb;
    std::unique_ptr<ScopedGlobal<BleakDB*>> m_UseDb;
    RaceInfo m_Race;
    // With these three null the tests see what the mission does when a manager or the display is
    // absent.
    ScopedGlobal<PowerupManager*> m_NoPowerups{kzGame::s_pPowerups, nullptr};
    ScopedGlobal<PedManager*> m_NoPeds{kzGame::s_pPedManager, nullptr};
    ScopedGlobal<THudMessages*> m_NoHud{g_pHudMessages, nullptr};
    ScopedGlobal<int32_t> m_State{kzGame::s_iGameState, int32_t(GAMESTATE_INGAME)};
    // No value is given here. The camera restore writes this global, and the scope puts the old
    // one back.
    ScopedGlobal<int32_t> m_Requested{kzGame::s_iRequestedState};
    ScopedGlobal<bool> m_NotFree{kzGame::s_bFreeDriving, false};
    ScopedGlobal<int32_t> m_Alive{g_PedModule.markedAlive, 0};
};

// --- position references -------------------------------------------------------------------------

// Every kind read and then resolved four times more, as a pending test does frame after frame: the
// answer never changes while what it names stands still.
TEST_F(MissionTestsTest, PositionsResolveToTheSamePointAgainAndAgain)
{
    // A quarter turn about y makes a turned offset differ from a plain one: the local z axis comes
    // to lie along the world's x axis. Without the turn CARTRANSFORM and CARPOSOFFSET would give
    // the same point.
    quat_RotateUnitAxis(&CarBody().m_pose.q, Vec3{0.0f, 1.0f, 0.0f}, std::numbers::pi_v<float> / 2.0f);
    CarBody().m_velocity = Vec3{1.0f, 0.0f, -2.0f};
    Vec3 turned;
    // The expected offset comes from the body's own Rotate, so the row does not depend on which
    // way a positive angle turns.
    CarBody().m_pose.Rotate(&turned, Vec3{0.0f, 0.0f, 2.0f});
    const Vec3 car = CarBody().m_pose.pos;
    const Vec3 opponent = OpponentBody().m_pose.pos;
    struct Case
    {
        const char* text;
        Vec3 want;
    };
    // An operand that names nothing counts as the zero vector plus its offset, with no error:
    // PROPPOSTRANSFORM nosuchprop 1 0 0 gives (1, 0, 0), and slots 100 and -1 give zero. As a
    // source CARIMPULSE reads the velocity, like CARVELOCITY; the two part ways only as
    // destinations. The product row is (1*2, 2*0, 3*-1) = (2, 0, -3).
    const Case cases[] = {
        {"1.0 2.0 3.0", {1.0f, 2.0f, 3.0f}},
        {"VECTOR 1.0 2.0 3.0", {1.0f, 2.0f, 3.0f}},
        {"CARPOS", car},
        {"CARPOSOFFSET VECTOR 0.0 1.0 0.0", car + Vec3{0.0f, 1.0f, 0.0f}},
        {"CARTRANSFORM 0.0 0.0 2.0", car + turned},
        {"CARVELOCITY", {1.0f, 0.0f, -2.0f}},
        {"CARIMPULSE 7", {1.0f, 0.0f, -2.0f}},
        {"VECARRAY 3", {1.0f, 2.0f, 3.0f}},
        {"VECARRAYOFFSET 3 1.0 1.0 1.0", {2.0f, 3.0f, 4.0f}},
        {"VECARRAYMINUS 3 1.0 1.0 1.0", {0.0f, 1.0f, 2.0f}},
        {"VECARRAYPRODUCT 3 2.0 0.0 -1.0", {2.0f, 0.0f, -3.0f}},
        {"VECARRAY 100", {0.0f, 0.0f, 0.0f}},
        {"VECARRAY -1", {0.0f, 0.0f, 0.0f}},
        {"OPPONENTPOS 2", opponent},
        {"OPPONENTPOSOFFSET 2 0.0 2.0 0.0", opponent + Vec3{0.0f, 2.0f, 0.0f}},
        {"OPPONENTPOS 7", {0.0f, 0.0f, 0.0f}},
        {"FOLLOWERPOS 1", {0.0f, 0.0f, 0.0f}},
        {"DINGABLEPOS 1", {0.0f, 0.0f, 0.0f}},
        {"VECLIST 4", {0.0f, 0.0f, 0.0f}},
        {"PROPPOS nosuchprop", {0.0f, 0.0f, 0.0f}},
        {"PROPPOSTRANSFORM nosuchprop 1.0 0.0 0.0", {1.0f, 0.0f, 0.0f}},
        {"NOSUCHKIND", {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        // A new record for each row, so no last point from the row before can hide a wrong answer.
        MissionPosRef ref;
        ExpectNear(Position(c.text, ref), c.want, c.text);
        for (int i = 1; i <= 4; ++i)
            ExpectNear(m_pMission->ResolvePosition(ref), c.want, std::string(c.text) + " resolution " + std::to_string(i));
        EXPECT_EQ(m_pMission->m_nError, 0) << c.text;
    }
}

TEST_F(MissionTestsTest, ARecordFollowsWhatItNamesAndKeepsItsLastPointWhenThatGoes)
{
    MissionPosRef car;
    Position("CARPOSOFFSET 0.0 1.0 0.0", car);
    // The record keeps what it names and the offset, not a finished point: the new place (-3, 1,
    // 7) plus (0, 1, 0) gives (-3, 2, 7).
    CarBody().m_pose.pos = Vec3{-3.0f, 1.0f, 7.0f};
    ExpectNear(m_pMission->ResolvePosition(car), Vec3{-3.0f, 2.0f, 7.0f}, "the moved car");

    MissionPosRef opponent;
    const Vec3 at = Position("OPPONENTTRANSFORM 2 0.0 0.0 3.0", opponent);
    // Emptying the slot plays an opponent that has been removed while a test is pending. The last
    // point already contains the turned offset, so repeating the resolution must not add it again.
    m_pMission->m_pOpponents[2] = nullptr;
    for (int i = 0; i < 3; ++i)
        ExpectNear(m_pMission->ResolvePosition(opponent), at, "gone, frame " + std::to_string(i));
    // The opponent goes back into its slot before the car's part of the test.
    m_pMission->m_pOpponents[2] = m_pOpponent;

    // Without the car a turned offset has nothing to turn by: the offset alone.
    MissionPosRef transform;
    Position("CARTRANSFORM 0.0 0.0 3.0", transform);
    {
        ScopedGlobal<HumanDriver*> noCar(kzGame::s_pLocalCar, nullptr);
        // The car's record does not fall back on its last point as the opponent's did above.
        // Position and turn both drop out, and the local (0, 0, 3) is the whole answer.
        ExpectNear(m_pMission->ResolvePosition(transform), Vec3{0.0f, 0.0f, 3.0f}, "no car");
        MissionPosRef plain;
        ExpectNear(Position("CARPOS", plain), Vec3{0.0f, 0.0f, 0.0f}, "no car, read afresh");
    }
}

TEST_F(MissionTestsTest, TheNearestPedestrianIsFollowedForTwoSecondsBetweenSearches)
{
    Crowd crowd;
    ScopedGlobal<PedManager*> usePeds(kzGame::s_pPedManager, &crowd);
    Mission& m = *m_pMission;
    const Vec3 car = CarBody().m_pose.pos;

    // Nobody in play: the zero vector and index 0, so the next resolution searches again.
    crowd.Add(car + Vec3{1.0f, 0.0f, 0.0f}, false);
    MissionPosRef ref;
    ExpectNear(Position("CLOSESTPEDPOS", ref), Vec3{0.0f, 0.0f, 0.0f}, "nobody");
    // The record stores the crowd index plus one, so 0 is free to mean that nobody is being
    // followed.
    EXPECT_EQ(ref.index, 0);
    // The search starts the two seconds even when it finds nobody.
    EXPECT_FLOAT_EQ(m.m_fPedSearchTimer, 2.0f);

    Pedestrian& far = crowd.Add(car + Vec3{0.0f, 0.0f, 5.0f});
    Pedestrian& dead = crowd.Add(car + Vec3{0.0f, 0.0f, 1.0f});
    // The dead one is the nearest of the three at distance 1, so a search that forgot to skip the
    // dead would pick it.
    dead.m_bDead = true;
    crowd.Add(car + Vec3{0.0f, 0.0f, 3.0f});
    // The timer still stands at 2, yet a search takes place because the record's index is 0. The
    // point lies 1 above the pedestrian.
    ExpectNear(m.ResolvePosition(ref), car + Vec3{0.0f, 1.0f, 3.0f}, "the nearest living one, raised");
    // Index 3 in the crowd, stored as 4: the inactive one, the far one and the dead one were added
    // before it.
    EXPECT_EQ(ref.index, 4);

    // Within the two seconds the same one, wherever it goes, though another comes nearer.
    far.m_ModelFrame.pos = car + Vec3{0.0f, 0.0f, 0.5f};
    // The followed pedestrian moves off to 4 while the far one comes to 0.5. The next answer can
    // only be right if the mission keeps to its choice and still reads its current position.
    crowd.peds[3]->m_ModelFrame.pos = car + Vec3{0.0f, 0.0f, 4.0f};
    // Resolving does not need real time here: the test sets the timer itself, to 1 for halfway
    // through and then to 0 for run out.
    m.m_fPedSearchTimer = 1.0f;
    ExpectNear(m.ResolvePosition(ref), car + Vec3{0.0f, 1.0f, 4.0f}, "kept");
    m.m_fPedSearchTimer = 0.0f;
    ExpectNear(m.ResolvePosition(ref), car + Vec3{0.0f, 1.0f, 0.5f}, "searched again");
    // The choice has passed to crowd index 1, stored as 2.
    EXPECT_EQ(ref.index, 2);
}

// --- vector writes -------------------------------------------------------------------------------

TEST_F(MissionTestsTest, SetVectorWritesByTheDestinationsKind)
{
    Mission& m = *m_pMission;
    struct Case
    {
        const char* destination;
        const char* source;
        std::function<void()> check;
    };
    // Writing CARPOS places the car afresh, upright and at rest, and does not merely change its
    // position. CARIMPULSE adds: (0, 2, 0) plus (1, 0, 0.5) gives (1, 2, 0.5). CARVELOCITY
    // replaces the velocity and turns the car along it: (3, 0, 4) has length 5, so the car faces
    // (0.6, 0, 0.8). A slot out of range, an empty slot and a plain VECTOR as destination are
    // passed over.
    const Case cases[] = {
        {"VECARRAY 5", "CARPOS", [&] { ExpectNear(m.m_vVecArray[5], CarBody().m_pose.pos, "copied"); }},
        {"CARPOS", "VECARRAY 3",
         [&] {
             ExpectNear(CarBody().m_pose.pos, Vec3{1.0f, 2.0f, 3.0f}, "moved");
             EXPECT_FLOAT_EQ(CarBody().m_pose.q.w, 1.0f) << "the identity orientation";
             ExpectNear(CarBody().m_velocity, Vec3{0.0f, 0.0f, 0.0f}, "at rest");
             ExpectNear(CarBody().m_angularVelocity, Vec3{0.0f, 0.0f, 0.0f}, "not spinning");
         }},
        {"CARIMPULSE", "1.0 0.0 0.5",
         [&] { ExpectNear(CarBody().m_velocity, Vec3{1.0f, 2.0f, 0.5f}, "added to the velocity"); }},
        {"CARVELOCITY", "3.0 0.0 4.0",
         [&] {
             ExpectNear(CarBody().m_velocity, Vec3{3.0f, 0.0f, 4.0f}, "the velocity");
             Vec3 forward;
             CarBody().m_pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
             ExpectNear(forward, Vec3{0.6f, 0.0f, 0.8f}, "facing along it");
         }},
        {"VECARRAY 100", "CARPOS", [&] { ExpectNear(m.m_vVecArray[5], Vec3{0.0f, 0.0f, 0.0f}, "no slot 100"); }},
        {"VECTOR 5.0 5.0 5.0", "CARPOS",
         [&] { ExpectNear(CarBody().m_pose.pos, kCarAt, "a kind that writes nowhere"); }},
        // The opponent's guards let the teleport through however near the player is.
        {"OPPONENTPOS 2", "40.0 1.0 40.0",
         [&] { EXPECT_EQ(m_pOpponent->m_fLastTeleport, TAIOpponent::s_Clock) << "teleported"; }},
        {"OPPONENTPOS 9", "40.0 1.0 40.0",
         [&] { EXPECT_LT(m_pOpponent->m_fLastTeleport, TAIOpponent::s_Clock) << "an empty slot"; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.destination) + " <- " + c.source);
        // Each row starts from the same scene. Velocity and spin are not zero, so a write that
        // clears them can be told from one that leaves them alone.
        CarBody().m_pose.pos = kCarAt;
        CarBody().m_pose.q = Quat{0.0f, 0.0f, 0.0f, 1.0f};
        CarBody().m_velocity = Vec3{0.0f, 2.0f, 0.0f};
        CarBody().m_angularVelocity = Vec3{0.0f, 1.0f, 0.0f};
        OpponentBody().m_pose.pos = kOpponentAt;
        m_pOpponent->m_fPlayerDistance = 0.0f;
        m_pOpponent->m_bCulled = 0;
        // One second behind the clock: a teleport brings the stamp up to the clock, and without
        // one it stays behind. The check needs no look at where the opponent landed.
        m_pOpponent->m_fLastTeleport = TAIOpponent::s_Clock - 1.0f;
        m.m_vVecArray[5] = Vec3{0.0f, 0.0f, 0.0f};
        MissionPosRef& a = m.m_PosRefs[Mission::POSREF_A];
        MissionPosRef& b = m.m_PosRefs[Mission::POSREF_B];
        // Destination and source stand in one text because the reader goes on where the first
        // operand ended. SetVector then writes what b resolved to into whatever a names.
        Text(std::string(c.destination) + " " + c.source);
        m.GetPosition(a);
        m.GetPosition(b);
        m.SetVector(a, b);
        c.check();
    }
}

// A bin of the demo's movable objects in slot 2, made by the level's manager.
TEST_F(MissionTestsTest, ADingablesRecordsAndVectorsAndItsRemoval)
{
    Mission& m = *m_pMission;
    // The objects' bodies come and go through the hierarchies' dynamics, which outlive the manager.
    hie_SetDynamics(dyn_GetHierarchyDynamics());
    // Local objects are destroyed in reverse order, and this one is declared ahead of the manager.
    // The dynamics are therefore unhooked only after the manager and its objects are gone.
    struct Dynamics
    {
        ~Dynamics() { hie_SetDynamics(nullptr); }
    } dynamics;
    MovableObjectManager objects("", "tracks\\Test\\objects.txt", 1, "");
    ScopedGlobal<MovableObjectManager*> useObjects(kzGame::s_pMovableObjects, &objects);
    MovableObject* bin = objects.Spawn(TString("DemoBin"), Vec3{3.0f, 0.45f, 4.0f}, 1, 0);
    ASSERT_NE(bin, nullptr);
    // The mission's slot is a plain pointer beside the manager's own record of the object, so
    // removing the object from the manager does not empty the slot.
    m.m_pDingables[2] = bin;
    TRigidBody& body = *bin->m_pBody;
    const Vec3 at = body.m_pose.pos;
    // A spin to begin with, so that the velocity write can be seen to leave it as it was.
    body.m_angularVelocity = Vec3{0.0f, 0.5f, 0.0f};

    // The velocity alone changes, and then only the spin.
    Text("DINGABLEVELOCITY 2 1.0 2.0 3.0 DINGABLEANGULARV 2 0.0 0.0 4.0");
    // The text holds two destination and source pairs. These two reads take the first pair and
    // leave the reader on DINGABLEANGULARV.
    m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    m.GetPosition(m.m_PosRefs[Mission::POSREF_B]);
    m.SetVector(m.m_PosRefs[Mission::POSREF_A], m.m_PosRefs[Mission::POSREF_B]);
    ExpectNear(body.m_velocity, Vec3{1.0f, 2.0f, 3.0f}, "the velocity");
    ExpectNear(body.m_angularVelocity, Vec3{0.0f, 0.5f, 0.0f}, "the spin as it was");
    ExpectNear(body.m_pose.pos, at, "where it was");
    // The second pair goes into the same two records, so nothing of the first pair may survive in
    // them.
    m.GetPosition(m.m_PosRefs[Mission::POSREF_A]);
    m.GetPosition(m.m_PosRefs[Mission::POSREF_B]);
    m.SetVector(m.m_PosRefs[Mission::POSREF_A], m.m_PosRefs[Mission::POSREF_B]);
    ExpectNear(body.m_angularVelocity, Vec3{0.0f, 0.0f, 4.0f}, "the spin");
    ExpectNear(body.m_velocity, Vec3{1.0f, 2.0f, 3.0f}, "the velocity as it was");

    // A pending proximity test on the bin goes on measuring from its last point once REMOVE_DINGABLE
    // has taken it away.
    Read("TEST_PROXIMITY DINGABLEPOS 2 VECTOR 3.0 0.45 10.0 5.0");
    // The bin stands at z 4 and the point at z 10, with x and y equal. The limit of 5 therefore
    // fails here, and the limit of 7 further down holds.
    EXPECT_FALSE(Holds()) << "six away";
    Read("TEST_DINGABLE_STATUS 2");
    EXPECT_FALSE(Holds()) << "whole and in the manager";
    // The slot keeps its old pointer. The test turns true because the manager no longer lists that
    // object.
    objects.RemoveObject(bin);
    EXPECT_TRUE(Holds()) << "the manager no longer holds it";

    bin = objects.Spawn(TString("DemoBin"), at, 1, 0);
    ASSERT_NE(bin, nullptr);
    m.m_pDingables[2] = bin;
    Read("TEST_PROXIMITY DINGABLEPOS 2 VECTOR 3.0 0.45 10.0 7.0");
    EXPECT_TRUE(Holds());
    // Copied while the bin still exists, since its body cannot be read after the removal.
    const Vec3 last = bin->m_pBody->m_pose.pos;
    objects.RemoveObject(bin);
    // The slot is emptied as well this time, so the record has nothing left to resolve and must
    // answer from its last result.
    m.m_pDingables[2] = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(Holds()) << "frame " << i;
        ExpectNear(m.m_PosRefs[Mission::POSREF_A].result, last, "the last point, frame " + std::to_string(i));
    }
}

// --- tests ---------------------------------------------------------------------------------------

// Each row sets the scene, reads one test statement and evaluates it once.
TEST_F(MissionTestsTest, TestsHoldWhenTheirConditionDoes)
{
    Mission& m = *m_pMission;
    struct Case
    {
        const char* name;
        // Null where the default scene will do. It runs after the resets in the loop and before
        // the statement is read.
        std::function<void()> setUp;
        const char* statement;
        bool holds;
        const char* report;  // nullptr: none
    };
    // An absent opponent counts as beaten in TEST_OPPONENT_STATUS, so empty slot 4 and index 100
    // both hold. TEST_OBJECT treats the same absence as a script error: it reports and does not
    // hold. There, index -1 means the player's car. Descriptor names are compared with their case,
    // level names without, and free driving matches no level name even when the race is the right
    // one. A knock is measured as impulse over mass, so six times the mass gives 6 against the
    // limit of 5.
    const Case cases[] = {
        {"timer never set", nullptr, "TEST_TIMER 1", false, nullptr},
        {"timer run out", [&] { m.m_fTimers[1] = -0.5f; }, "TEST_TIMER 1", true, nullptr},
        {"timer running", [&] { m.m_fTimers[1] = 0.5f; }, "TEST_TIMER 1", false, nullptr},
        {"timer below OFF", [&] { m.m_fTimers[1] = -10.04f; }, "TEST_TIMER 1", true, nullptr},
        {"game time left", nullptr, "TEST_GAME_TIME", false, nullptr},
        {"game time out", [&] { m_Race.m_fCountdown = 1.0f; }, "TEST_GAME_TIME", true, nullptr},
        {"empty opponent slot", nullptr, "TEST_OPPONENT_STATUS 4", true, nullptr},
        {"opponent out of range", nullptr, "TEST_OPPONENT_STATUS 100", true, nullptr},
        {"opponent running", nullptr, "TEST_OPPONENT_STATUS 2", false, nullptr},
        {"opponent wasted", [&] { m_pOpponent->m_bWasted = 1; }, "TEST_OPPONENT_STATUS 2", true, nullptr},
        {"opponent forced", [&] { m.m_bForceTests = 1; }, "TEST_OPPONENT_STATUS 2", true, nullptr},
        {"empty dingable slot", nullptr, "TEST_DINGABLE_STATUS 4", true, nullptr},
        {"var zero", nullptr, "TEST_VAR VARARRAY 0", false, nullptr},
        {"var set", [&] { m.m_fVarArray[0] = 0.5f; }, "TEST_VAR VARARRAY 0", true, nullptr},
        {"var forced", [&] { m.m_bForceTests = 1; }, "TEST_VAR 0", true, nullptr},
        {"near enough", nullptr, "TEST_PROXIMITY CARPOS VECARRAY 3 30.0", true, nullptr},
        {"not near enough", nullptr, "TEST_PROXIMITY CARPOS VECARRAY 3 10.0", false, nullptr},
        {"far enough", nullptr, "TEST_PROXIMITY CARPOS VECARRAY 3 -10.0", true, nullptr},
        {"not far enough", nullptr, "TEST_PROXIMITY CARPOS VECARRAY 3 -30.0", false, nullptr},
        {"no force", [&] { CarBody().m_hitImpulse = 0.0f; }, "TEST_LAST_FORCE 5.0", false, nullptr},
        {"a hard knock", [&] { CarBody().m_hitImpulse = 6.0f * CarBody().m_mass; }, "TEST_LAST_FORCE 5.0", true, nullptr},
        {"follower missing", nullptr, "TEST_LAST_FORCE_FOLLOWER 3 5.0", false,
         "TEST_LAST_FORCE_FOLLOWER: follower doesnt exist"},
        {"the player's name", nullptr, "TEST_OBJECT TEST_NAME -1 \"DemoCarDescriptor.txt\"", true, nullptr},
        {"the name in another case", nullptr, "TEST_OBJECT TEST_NAME -1 \"democardescriptor.txt\"", false, nullptr},
        {"another car's name", [&] { m_pOpponent->m_DescriptorName = "other.txt"; },
         "TEST_OBJECT TEST_NAME 2 \"DemoCarDescriptor.txt\"", false, nullptr},
        {"name of no car", nullptr, "TEST_OBJECT TEST_NAME 6 x", false, "TEST_OBJECT: Opponentindex invalid."},
        {"status running", nullptr, "TEST_OBJECT TEST_STATUS 2", false, nullptr},
        {"status wasted", [&] { m_pOpponent->m_bWasted = 1; }, "TEST_OBJECT TEST_STATUS 2", true, nullptr},
        {"status of no car", nullptr, "TEST_OBJECT TEST_STATUS 101", false, "TEST_OBJECT: Opponentindex invalid."},
        {"swapper off", nullptr, "TEST_OBJECT TEST_CARSWAPPER -1", false, nullptr},
        {"swapper on", [&] { m_pCar->m_bSwapOnContact = 1; }, "TEST_OBJECT TEST_CARSWAPPER -1", true, nullptr},
        {"swapper of no car", nullptr, "TEST_OBJECT TEST_CARSWAPPER 5", false,
         "TEST_OBJECT: TEST_CARSWAPPER: Opponentindex invalid."},
        {"no volume set", nullptr, "TEST_OBJECT TEST_SV 5 CARPOS", false, "TEST_OBJECT: Special volume index is invalid."},
        {"a kind not in the table", nullptr, "TEST_OBJECT TEST_COLOUR 1", false, nullptr},
        {"object forced", [&] { m.m_bForceTests = 1; }, "TEST_OBJECT TEST_STATUS 2", true, nullptr},
        {"no prop manager", nullptr, "TEST_PROP_STATUS turnstile", false, nullptr},
        {"in game", nullptr, "TEST_INGAME_STATE", true, nullptr},
        {"in a cut-scene", [] { kzGame::s_iGameState = GAMESTATE_INGAME_CUTSCENE; }, "TEST_INGAME_STATE", false,
         nullptr},
        {"this level", nullptr, "TEST_LEVEL_NAME demowreckers", true, nullptr},
        {"another level", nullptr, "TEST_LEVEL_NAME DemoSmash", false, nullptr},
        {"this level in free driving", [] { kzGame::s_bFreeDriving = true; }, "TEST_LEVEL_NAME DemoWreckers", false,
         nullptr},
        {"no pedestrians", nullptr, "TEST_PED_COUNT 9 3", true, nullptr},
        {"no power-up manager for a count", nullptr, "TEST_USABLE_POWERUP_COUNT POWERUP_BIG_BOMB 1", false,
         "TOKEN_TEST_USABLE_POWERUP_COUNT: No powerup manager found."},
        {"no power-up manager for a use", nullptr, "TEST_USE_POWERUP POWERUP_BIG_BOMB", false,
         "TOKEN_TEST_USE_POWERUP: No powerup manager found."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With this flag on, a test on a running car or on the value 0 holds at once. Left over
        // from a row before, it would make the rows that expect false fail.
        m.m_bForceTests = 0;
        // OFF is -10 and marks a timer that was never set, so it does not count as run out
        // although it lies below zero. The values -0.5 and -10.04 do count.
        m.m_fTimers[1] = Mission::kOff;
        m.m_fVarArray[0] = 0.0f;
        // TEST_GAME_TIME already holds with 1 second on the countdown, so the rows use 60 for time
        // left and 1 for time out.
        m_Race.m_fCountdown = 60.0f;
        m_pOpponent->m_bWasted = 0;
        m_pCar->m_bSwapOnContact = 0;
        kzGame::s_iGameState = GAMESTATE_INGAME;
        kzGame::s_bFreeDriving = false;
        // From here to slot 3 at (1, 2, 3) the differences are 9, 1 and 17, a distance of about
        // 19.3. A positive limit asks for nearer than that many units, so 30 holds and 10 does
        // not. A negative one asks for farther, so -10 holds and -30 does not. The hit impulse and
        // the descriptor name are not reset, so a new row that reads them has to set them.
        CarBody().m_pose.pos = kCarAt;
        // Some rows share a message, so the count before the row is what the one new report is
        // measured against.
        const int before = c.report ? Reports(c.report) : 0;
        // A row with nullptr leaves the function object empty, and calling an empty std::function
        // throws.
        if (c.setUp)
            c.setUp();
        Read(c.statement);
        // A report made while reading (a test that needs a manager) stands for the evaluation.
        const bool holds = m.m_nError == 0 ? Holds() : false;
        EXPECT_EQ(holds, c.holds);
        if (c.report)
            EXPECT_EQ(Reports(c.report), before + 1);
        else
            EXPECT_EQ(m.m_nError, 0);
    }
}

TEST_F(MissionTestsTest, ATimerOutsideTheHundredIsDroppedAsSoonAsItIsRead)
{
    // The last timer is 99. ReadTest clears the pending command for 100, so the script does not
    // stand waiting for a timer that cannot run out.
    Read("TEST_TIMER 100");
    EXPECT_EQ(m_pMission->m_nCommand, 0) << "counted as passed";
    Read("TEST_TIMER 99");
    EXPECT_EQ(m_pMission->m_nCommand, Mission::TOKEN_TEST_TIMER);
}

TEST_F(MissionTestsTest, ForcedProximityPutsTheCarWhereTheTestWantsIt)
{
    // Forcing does more than answer true here: it also moves the car, so that what the script does
    // next finds it in a fitting place.
    m_pMission->m_bForceTests = 1;
    Read("TEST_PROXIMITY CARPOS VECARRAY 3 5.0");
    EXPECT_TRUE(Holds());
    ExpectNear(CarBody().m_pose.pos, Vec3{1.0f, 2.0f, 3.0f}, "on the point");

    // Far from it: the distance further along z.
    Read("TEST_PROXIMITY CARPOS VECARRAY 3 -20.0");
    EXPECT_TRUE(Holds());
    // The size of the negative limit is added to the point's z, 3 + 20 = 23, while x and y are
    // those of the point.
    ExpectNear(CarBody().m_pose.pos, Vec3{1.0f, 2.0f, 23.0f}, "20 away");
}

TEST_F(MissionTestsTest, PedestrianAndPowerupCountsCompareWithTheManagers)
{
    Mission& m = *m_pMission;
    Crowd crowd;
    ScopedGlobal<PedManager*> usePeds(kzGame::s_pPedManager, &crowd);
    struct Alive
    {
        int32_t alive;
        bool holds;
    };
    // The test holds at or below the limit of 3. The crowd itself has no members, so the number
    // compared can only come from the marked-alive count.
    for (const Alive a : {Alive{4, false}, Alive{3, true}, Alive{0, true}})
    {
        g_PedModule.markedAlive = a.alive;
        Read("TEST_PED_COUNT 9 3");
        EXPECT_EQ(Holds(), a.holds) << a.alive << " living";
    }
    Read("TEST_PED_COUNT_SV 7 1");
    // A volume slot without a set has nobody inside it, so the test holds and the script goes on.
    EXPECT_TRUE(Holds()) << "an empty volume slot";

    PowerupManager powerups{PowerupManager::EmptyTag{}};
    ScopedGlobal<PowerupManager*> usePowerups(kzGame::s_pPowerups, &powerups);
    // The name must be known before the statement is read, because reading turns it into the type
    // number 95.
    PowerupManager::SetInternalName(95, DEMO_MISSION_BOMB);
    Read(std::string("TEST_USABLE_POWERUP_COUNT ") + DEMO_MISSION_BOMB + " 2");
    EXPECT_EQ(m.m_nTestType, 95);
    EXPECT_FALSE(Holds());
    // The amount added is 2, which just reaches the 2 the statement asks for. The same pending
    // test turns from false to true without being read again.
    powerups.AddHeldItem(95, 2.0f);
    EXPECT_TRUE(Holds());

    // Forced, the power-ups come to the car first.
    m.m_bForceTests = 1;
    // Taken before the forced evaluation, which must place as many power-ups as the statement asks
    // for, here two.
    const int32_t placed = powerups.Placed().Count();
    EXPECT_TRUE(Holds());
    EXPECT_EQ(powerups.Placed().Count(), placed + 2);
    // The name table is static, so the entry is taken out again for the tests that follow.
    PowerupManager::SetInternalName(95, nullptr);
}

// --- waits ---------------------------------------------------------------------------------------

TEST_F(MissionTestsTest, TheEndingWaitsHoldUntilTheTypewriterIsDone)
{
    Mission& m = *m_pMission;
    {
        // No display: the wait passes and decides nothing.
        Read("SET_MISSION_SUCCESS");
        // Without a display there is nothing to wait for, but the mission is not ended either: the
        // result stays at 0.
        EXPECT_TRUE(Holds());
        EXPECT_EQ(m.m_nResult, 0);
    }
    TestHud hud;
    ScopedGlobal<THudMessages*> useHud(g_pHudMessages, &hud);
    struct Case
    {
        const char* statement;
        int32_t result;
    };
    // The result is 2 for success and 1 for failure; 0 means still undecided.
    for (const Case c : {Case{"SET_MISSION_SUCCESS", 2}, Case{"SET_MISSION_FAIL", 1}})
    {
        SCOPED_TRACE(c.statement);
        m.m_nResult = 0;
        m.m_bCutscene = 1;
        hud.SetFinished(false);
        Read(c.statement);
        EXPECT_FALSE(Holds());
        // A second frame of waiting, to show that the first left nothing behind that would let the
        // wait pass.
        EXPECT_FALSE(Holds());
        EXPECT_EQ(m.m_nResult, 0);
        hud.SetFinished(true);
        EXPECT_TRUE(Holds());
        EXPECT_EQ(m.m_nResult, c.result);
        // Ending the wait also ends the cut-scene.
        EXPECT_EQ(m.m_bCutscene, 0);

        // Skipped: at once.
        m.m_nResult = 0;
        m.m_bCutscene = 1;
        // The display is unfinished again below, so the skip alone has to release the wait.
        m.m_bSkipCutscene = 1;
        hud.SetFinished(false);
        EXPECT_TRUE(Holds());
        EXPECT_EQ(m.m_nResult, c.result);
        // The skip is used up by the wait it releases. Left standing, it would cut the next wait
        // short as well.
        EXPECT_EQ(m.m_bSkipCutscene, 0);

        // Outside a cut-scene there is nothing to wait for.
        m.m_nResult = 0;
        // The release above cleared the cut-scene flag and the text still counts as unfinished, so
        // only the missing cut-scene can let this pass.
        EXPECT_TRUE(Holds());
        EXPECT_EQ(m.m_nResult, c.result);
    }
}

TEST_F(MissionTestsTest, CameraRestorePutsBackTheCameraAndTheCarsInvulnerability)
{
    Mission& m = *m_pMission;
    TestHud hud;
    ScopedGlobal<THudMessages*> useHud(g_pHudMessages, &hud);
    TCamera camera;
    camera.SetTarget(m_pCar, 0);
    ScopedGlobal<TCamera*> useCamera(kzGame::s_pPlayerCamera, &camera);
    TFrame other;
    // Some other frame is the current camera at first, so the restore can be seen to bring back
    // the player's.
    ScopedGlobal<TFrame*> current(kzGame::s_pCurrentCamera, &other);
    // In order: eye, look-at point, heading, mode and far clip distance. The values are unusual
    // ones, so a field that was not restored would stand out.
    m.m_SavedCamera = MissionSavedCamera{Vec3{1.0f, 2.0f, 3.0f}, Vec3{4.0f, 5.0f, 6.0f}, 0.75f, 3, 321.0f};
    // The saved flag is 1 and the car's own is set to 0 below, so the 1 found afterwards can only
    // have come from the saved value.
    m.m_bSavedInvincible = 1;
    m.m_bCutscene = 1;
    m.m_bScriptCamera = 1;
    m_pCar->m_bIgnoreImpacts = 0;
    // The restore has to ask for the normal game state again, so the request starts out as the
    // cut-scene.
    kzGame::s_iRequestedState = GAMESTATE_INGAME_CUTSCENE;

    hud.SetFinished(false);
    Read("CAMERA_RESTORE");
    EXPECT_FALSE(Holds());
    EXPECT_EQ(m.m_bScriptCamera, 1) << "nothing restored while the text types";
    hud.SetFinished(true);
    EXPECT_TRUE(Holds());
    EXPECT_EQ(m_pCar->m_bIgnoreImpacts, 1);
    EXPECT_EQ(m.m_bScriptCamera, 0);
    EXPECT_EQ(m.m_bCutscene, 0);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    ExpectNear(camera.m_FixedEye, Vec3{1.0f, 2.0f, 3.0f}, "eye");
    ExpectNear(camera.m_FixedLookAt, Vec3{4.0f, 5.0f, 6.0f}, "look-at");
    EXPECT_FLOAT_EQ(camera.m_Heading, 0.75f);
    EXPECT_EQ(camera.m_nMode, 3);
    EXPECT_FLOAT_EQ(camera.m_fFarClip, 321.0f);
    EXPECT_EQ(kzGame::s_pCurrentCamera, &camera);
    EXPECT_EQ(m.m_nResult, 0) << "a camera wait decides nothing";

    // Without a display nothing is waited for, but the camera still comes back.
    ScopedGlobal<THudMessages*> noHud(g_pHudMessages, nullptr);
    // Spoiled on purpose, so that the 321 checked at the end proves a second restore and is not
    // left over from the first.
    camera.m_fFarClip = 5.0f;
    // Both flags are raised again because the restore above cleared them. The saved camera is not
    // touched and is good for a second use.
    m.m_bCutscene = 1;
    m.m_bScriptCamera = 1;
    EXPECT_TRUE(Holds());
    EXPECT_EQ(m.m_bScriptCamera, 0);
    EXPECT_EQ(m.m_bCutscene, 0);
    EXPECT_FLOAT_EQ(camera.m_fFarClip, 321.0f);
}

// --- drawing -------------------------------------------------------------------------------------

// A renderer that keeps the words of every polygon list it is given, with the world matrix and the
// texture then.
class CapturingRender : public RecordingRender
{
public:
    struct Call
    {
        std::vector<uint32_t> words;
        uint32_t format;
        Mat34 world;
        TTextureRecord* texture;
    };
    void DrawPolygons(const void* data, int32_t count) override
    {
        Call call;
        call.format = GetVertexFormat();
        // A vertex is three words of position, then three of normal, one of colour and two of
        // texture coordinates, as far as the format has them. With colour and coordinates that
        // makes 3 + 1 + 2 = 6, so a square takes 1 + 4 * 6 = 25 words.
        const int32_t vertexWords = 3 + ((call.format & VFMT_NORMAL) ? 3 : 0) + ((call.format & VFMT_COLOUR) ? 1 : 0) +
                                    ((call.format & VFMT_UV) ? 2 : 0);
        const uint32_t* w = static_cast<const uint32_t*>(data);
        // The first polygon only: every caller here draws one a call.
        const int32_t n = count > 0 ? int32_t(w[0]) : 0;
        // The first word is the vertex count and is kept with the vertices. The words are copied
        // because the caller's buffer need not outlast the call.
        call.words.assign(w, w + 1 + n * vertexWords);
        // Matrix and texture are read at the moment of drawing, since the caller puts its own
        // state back before a test can look.
        GetWorldMatrix(&call.world);
        call.texture = GetRequestedPair().texture;
        calls.push_back(call);
        RecordingRender::DrawPolygons(data, count);
    }
    // The colour of the first vertex of a call.
    uint32_t FirstColour(const Call& call) const
    {
        // Steps over the count, the position and, if there is one, the normal. The format must
        // contain a colour, or the word found is something else.
        return call.words[size_t(1 + 3 + ((call.format & VFMT_NORMAL) ? 3 : 0))];
    }
    std::vector<Call> calls;
};

float WordFloat(uint32_t w)
{
    float f;
    // Copies the bits and does not convert the number. A pointer cast would break C++'s aliasing
    // rules.
    std::memcpy(&f, &w, 4);
    return f;
}

class MissionOverlayTest : public MissionTestsTest
{
protected:
    void SetUp() override
    {
        MissionTestsTest::SetUp();
        m_Render.Initialize(640, 480, 32);
        // After the drivers, whose hierarchies' renderer is the game's too.
        m_UseRender = std::make_unique<ScopedGlobal<TRender*>>(g_pRender, &m_Render);
    }
    void TearDown() override
    {
        // The game gets its own renderer back before the base class takes the scene down.
        m_UseRender.reset();
        MissionTestsTest::TearDown();
    }
    CapturingRender m_Render;
    std::unique_ptr<ScopedGlobal<TRender*>> m_UseRender;
};

TEST_F(MissionOverlayTest, TheMarkerIsATurnedSquareAndTheRenderStateComesBackAsItWas)
{
    // The caller's state is set to differ from what the marker draws with: another vertex format
    // and a world matrix away from the origin. State that was not put back would show in the
    // checks at the end.
    m_Render.SetVertexFormat(VFMT_COUNTED | VFMT_NORMAL);
    m_Render.SetSortMode(0);
    m_Render.SetRenderFlags(0);
    m_Render.SetState(0x100);
    Mat34 world;
    world.SetIdentity();
    world.pos = Vec3{7.0f, 8.0f, 9.0f};
    m_Render.SetWorldMatrix(world);
    const TRenderStatePair pair = m_Render.GetRequestedPair();
    const uint32_t flags = m_Render.GetRenderFlags();
    // The stack depths are compared afterwards too. A push without its pop would leave the visible
    // values right and still let the stacks grow with every marker.
    const int32_t stateDepth = m_Render.GetStateStackDepth();
    const int32_t matrixDepth = m_Render.GetMatrixStackDepth();

    // The record is empty, as the test compares nothing but its address.
    TTextureRecord texture{};
    const float angle = 0.3f;
    DrawDirectionArrow(&texture, Vec3{1.0f, 2.0f, 3.0f}, angle);

    ASSERT_EQ(m_Render.calls.size(), 1u);
    const CapturingRender::Call& call = m_Render.calls[0];
    EXPECT_EQ(call.format, 0x49u);
    EXPECT_EQ(call.texture, &texture);
    ExpectNear(call.world.pos, Vec3{1.0f, 2.0f, 3.0f}, "placed at the point");
    // The matrix only moves the square to its place. The turning is worked into the corners.
    EXPECT_FLOAT_EQ(call.world.rot.m[0][0], 1.0f);
    ASSERT_EQ(call.words[0], 4u);
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k)
    {
        // Skips the count word and then six words a corner: position, colour and texture
        // coordinates.
        const uint32_t* v = &call.words[size_t(1 + k * 6)];
        // The corners lie 2 from the middle, a quarter turn apart. At 0.3 the first is (2 sin 0.3,
        // 2 cos 0.3), about (0.59, 1.91), and the next is a quarter turn further on.
        const float a = angle + float(k) * std::numbers::pi_v<float> / 2.0f;
        EXPECT_NEAR(WordFloat(v[0]), 2.0f * std::sin(a), kEps) << k;
        EXPECT_NEAR(WordFloat(v[1]), 2.0f * std::cos(a), kEps) << k;
        EXPECT_EQ(WordFloat(v[2]), 0.0f) << k;
        EXPECT_EQ(v[3], 0xFFFFFFFFu) << k;
        EXPECT_EQ(WordFloat(v[4]), uv[k][0]) << k;
        EXPECT_EQ(WordFloat(v[5]), uv[k][1]) << k;
    }

    EXPECT_EQ(m_Render.GetRequestedPair().flags, pair.flags);
    EXPECT_EQ(m_Render.GetRequestedPair().texture, pair.texture);
    EXPECT_EQ(m_Render.GetRenderFlags(), flags);
    EXPECT_EQ(m_Render.GetVertexFormat(), uint32_t(VFMT_COUNTED | VFMT_NORMAL));
    EXPECT_EQ(m_Render.GetSortMode(), 0);
    EXPECT_EQ(m_Render.GetStateStackDepth(), stateDepth);
    EXPECT_EQ(m_Render.GetMatrixStackDepth(), matrixDepth);
    Mat34 after;
    m_Render.GetWorldMatrix(&after);
    ExpectNear(after.pos, Vec3{7.0f, 8.0f, 9.0f}, "the caller's world matrix");
    EXPECT_TRUE(m_Render.IsStateDirty()) << "sent again before the next drawing";
    EXPECT_TRUE(m_Render.AreMatricesDirty());
}

TEST_F(MissionOverlayTest, TheObjectiveMarkerShowsOnlyInTheLookAtViewWithAZeroTarget)
{
    Mission& m = *m_pMission;
    TFont font(nullptr, "HandelSMALL_Hud");
    ScopedGlobal<TFont*> useFont(kzGame::s_pFonts[0], &font);
    TCamera camera;
    ScopedGlobal<TCamera*> useCamera(kzGame::s_pPlayerCamera, &camera);
    // The power-up editor is switched off for the whole test.
    ScopedGlobal<uint8_t> noEditors(kzGame::s_bPowerupEditor, uint8_t(0));
    struct Case
    {
        const char* name;
        int32_t mode;
        // One text with two operands: VECTOR takes the first three numbers for the eye, and the
        // three bare ones after it are the target.
        const char* points;  // the objective's eye and target
        int32_t scriptCamera;
        int32_t state;
        bool drawn;
    };
    // The first row meets every condition. Each later row changes one of them, so a wrong result
    // points at the condition concerned.
    const Case cases[] = {
        {"look-at, zero target", 10, "VECTOR 4.0 0.0 6.0 0.0 0.0 0.0", 0, GAMESTATE_INGAME, true},
        {"chase view", 1, "VECTOR 4.0 0.0 6.0 0.0 0.0 0.0", 0, GAMESTATE_INGAME, false},
        {"spin view", 11, "VECTOR 4.0 0.0 6.0 0.0 0.0 0.0", 0, GAMESTATE_INGAME, false},
        {"a target", 10, "VECTOR 4.0 0.0 6.0 1.0 0.0 0.0", 0, GAMESTATE_INGAME, false},
        {"the scripted camera", 10, "VECTOR 4.0 0.0 6.0 0.0 0.0 0.0", 1, GAMESTATE_INGAME, false},
        {"in a cut-scene", 10, "VECTOR 4.0 0.0 6.0 0.0 0.0 0.0", 0, GAMESTATE_INGAME_CUTSCENE, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The calls pile up in the renderer, so they are cleared to count those of this row alone.
        m_Render.calls.clear();
        camera.m_nMode = c.mode;
        Text(c.points);
        m.GetPosition(m.m_PosRefs[Mission::POSREF_OBJECTIVE_EYE]);
        m.GetPosition(m.m_PosRefs[Mission::POSREF_OBJECTIVE_TARGET]);
        m.m_bObjectiveCamera = 1;
        m.m_bScriptCamera = c.scriptCamera;
        m.m_fArrowAngle = 1.0f;
        kzGame::s_iGameState = c.state;
        m.DrawDebugInfo();
        ASSERT_EQ(m_Render.calls.size(), c.drawn ? 1u : 0u);
        if (c.drawn)
            ExpectNear(m_Render.calls[0].world.pos, Vec3{4.0f, 0.0f, 6.0f}, "at the objective's eye point");
    }
    // Without the objective camera nothing either.
    m_Render.calls.clear();
    // Everything is as in the row that draws, except for the objective flag.
    camera.m_nMode = 10;
    kzGame::s_iGameState = GAMESTATE_INGAME;
    m.m_bScriptCamera = 0;
    m.m_bObjectiveCamera = 0;
    m.DrawDebugInfo();
    EXPECT_TRUE(m_Render.calls.empty());
}

TEST_F(MissionOverlayTest, VolumeSetsAreToldApartByRedSteppingThroughAByte)
{
    Mission& m = *m_pMission;
    std::vector<uint8_t> mesh, header;
    // The volume's two files are picked out of the generator's list by the end of their paths,
    // without going through the mounted folders.
    for (const TDemoFile& f : demo_BuildMissionFiles())
    {
        if (f.path.ends_with(DEMO_MISSION_YARD_MESH))
            mesh = f.bytes;
        if (f.path.ends_with(DEMO_MISSION_YARD_HEADER))
            header = f.bytes;
    }
    // The sets below are built from these bytes, so the test stops here if the generator no longer
    // makes such a file.
    ASSERT_FALSE(mesh.empty());
    ASSERT_FALSE(header.empty());
    std::vector<std::unique_ptr<SpecialVolume>> sets;
    // Nine sets in ten slots: the empty slot takes no step.
    for (int32_t slot : {0, 1, 2, 4, 5, 6, 7, 8, 9})
    {
        sets.push_back(std::make_unique<SpecialVolume>(TBuffer(mesh.data(), int32_t(mesh.size())),
                                                       TBuffer(header.data(), int32_t(header.size()))));
        // The vector owns the sets and the mission gets plain pointers to them.
        m.m_pSpecialVolumes[slot] = sets.back().get();
    }
    m.TintScriptObjects();
    std::vector<uint32_t> colours;
    for (const CapturingRender::Call& call : m_Render.calls)
    {
        const uint32_t colour = m_Render.FirstColour(call);
        // A set may draw more than one polygon in its colour, so a run of equal colours is kept as
        // one entry. Neighbouring sets never share a colour, so no two sets melt into one.
        if (colours.empty() || colours.back() != colour)
            colours.push_back(colour);
    }
    // Red grows by 0x20 a set. The eighth set would reach 0x100 and wraps to 0x00 without carrying
    // into the top byte, which stays 0x77, and the ninth starts over at 0x20. Slot 3 is empty, and
    // slot 4 takes the fourth step, 0x80.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x77200000u, 0x77400000u, 0x77600000u, 0x77800000u, 0x77A00000u,
                                               0x77C00000u, 0x77E00000u, 0x77000000u, 0x77200000u}));
    // The sets are destroyed when this test's body ends, which is before TearDown runs. Emptying
    // the slots here keeps the mission from holding dead pointers in between.
    for (SpecialVolume*& v : m.m_pSpecialVolumes)
        v = nullptr;
}
}  // namespace
