// The computer opponent on the real demo car: what its making sets, how impacts turn into anger,
// respawns that wait to be unseen, placing on the ground, the automatic target, the upgrade levels
// from the career, suspension and the opponents' chain; respawns on the block's opponent path.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/TAIOpponent.h"
#include "ai/TAIPathFinder.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/math/MathTypes.h"
#include "library/render/TRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/carsim/CarsimScene.h"
#include "tools/demogen/DemoRacePaths.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"
#include "Core/base/kzGame.h"

namespace
{
// A driver with no input of its own: a car that is not the player's.
class PlainDriver : public CarDriver
{
public:
    PlainDriver() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) {}
    // Does nothing, so the car keeps whatever controls it has. The impact test uses such a driver
    // as the other car that is neither the player nor an opponent.
    void ReadControls(float /*dt*/) override {}
};

class AIOpponentTest : public VehicleWorldFixture
{
protected:
    // A fatal assertion in the base SetUp returns from that function only, so it has to be asked
    // for here before going on. ResetModule then zeroes the opponents' static clock and counters,
    // which lets tests count from 0.
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        TAIOpponent::ResetModule();
        m_pCar = MakeCarInfo(3);
    }
    // The opponents go before the world that their cars live in, and the player's car, which
    // Player allocates and leaves in the global, is deleted here. Deleting null is fine for tests
    // that made no player.
    void TearDown() override
    {
        m_Opponents.clear();
        delete kzGame::s_pLocalCar;
        kzGame::s_pLocalCar = nullptr;
        VehicleWorldFixture::TearDown();
    }
    // Builds the car record from two short texts, one with the data and one with the display name,
    // as CarInfo reads them through two lexers. The driver type is the only part that varies,
    // because the voice kind depends on it.
    static std::unique_ptr<CarInfo> MakeCarInfo(int32_t driverType)
    {
        const std::string record = std::string("NAME \"kes\" DESCRIPTOR \"") + CARSIM_CAR_DESCRIPTOR +
                                   "\" DRIVER_TYPE " + std::to_string(driverType) + " END";
        const std::string strings = "DISPLAY_NAME \"Kestrel\" END";
        const TBuffer a(record.data(), int32_t(record.size()));
        const TBuffer b(strings.data(), int32_t(strings.size()));
        TLex la(a), lb(b);
        return std::make_unique<CarInfo>(la, lb);
    }
    // The fixture owns the opponent through m_Opponents. The returned pointer stays good while
    // more are made, since the vector moves only the unique_ptrs, and it ends at the next clear.
    // Without a car of its own the opponent uses m_pCar.
    TAIOpponent* Make(int32_t number, bool cop, bool mayWarp = true, CarInfo* car = nullptr)
    {
        m_Opponents.push_back(std::make_unique<TAIOpponent>(number, car ? car : m_pCar.get(), nullptr, cop, mayWarp));
        return m_Opponents.back().get();
    }
    // The player's car, far from where the opponents are placed unless given.
    HumanDriver* Player(const Vec3& position)
    {
        // TearDown owns this driver through kzGame::s_pLocalCar, so a test should call Player
        // once: a second call would replace the pointer to the first driver.
        auto* driver = new HumanDriver(nullptr, 0, DEMO_CAR_DESCRIPTOR);
        kzGame::s_pLocalCar = driver;
        driver->m_Car.m_pBody->m_pose.pos = position;
        return driver;
    }
    // Changes the position alone. Rotation and velocity stay, unlike PlaceCar, which also turns
    // the car and stops it.
    static void Put(TAIOpponent* o, const Vec3& position) { o->GetBody()->m_pose.pos = position; }
    // Height of the static ground under (x, z).
    static float Ground(float x, float z)
    {
        // Probes straight down from 50 to -50. A miss is recorded as a failure, but the function
        // still returns, so a later height check in the same test may fail with it.
        const TCollisionHit hit = TStaticCollision::LineTest(Vec3{x, 50.0f, z}, Vec3{x, -50.0f, z}, false, false);
        EXPECT_NE(hit.m_kind, COL_HIT_NONE) << "the demo floor is under the road";
        return hit.m_point.y;
    }

    // These hold the values of the shared statics and globals from before the test and put them
    // back when the fixture object is destroyed, which is after TearDown. Tests can therefore
    // assign them freely.
    ScopedGlobal<float> m_KeepClock{TAIOpponent::s_Clock};
    ScopedGlobal<float> m_KeepNastiness{TAIOpponent::s_Nastiness};
    ScopedGlobal<int32_t> m_KeepPathSteps{TAIOpponent::s_PathSteps};
    ScopedGlobal<bool> m_KeepRouteSearched{TAIOpponent::s_bRouteSearched};
    ScopedGlobal<int32_t> m_KeepRouteSearches{TAIOpponent::s_RouteSearches};
    ScopedGlobal<TOpponentShared*> m_KeepShared{TAIOpponent::s_pShared};
    ScopedGlobal<int32_t> m_KeepDifficulty{g_GameDataSettings.iDifficulty};
    ScopedGlobal<PlayerInfo*> m_KeepLocalPlayer{kzGame::s_pLocalPlayer};
    ScopedGlobal<RaceProgress*> m_KeepProgress{g_pRaceProgress};
    std::unique_ptr<CarInfo> m_pCar;
    std::vector<std::unique_ptr<TAIOpponent>> m_Opponents;
};

// A body faces along its local +z, so rotating that axis by the pose gives the heading in the
// world.
Vec3 Forward(const TRigidBody& body)
{
    Vec3 forward;
    body.m_pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
    return forward;
}
}  // namespace

// --- making ---------------------------------------------------------------------------------------

TEST_F(AIOpponentTest, MakingSetsSpeedTemperAndFirstObjectiveByKindAndDifficulty)
{
    struct Case
    {
        bool cop;
        int32_t number;
        int32_t difficulty;
        int32_t driverType;
        float cruise;
        float threshold;
        float hardHit;
        int32_t mode;
        // A racer's cruise speed is 5 * number + 35, so number 3 gives 50; a cop's is 40 + 10 *
        // difficulty whatever its number. The threshold drops by 0.1 with each difficulty. The
        // voice kind is the driver type, to which a cop adds 4 for types 0 and 1 but not for 3.
        int32_t voiceKind;
    } const cases[] = {
        {false, 1, 1, 0, 40.0f, 0.8f, 20000.0f, 1, 0},
        {false, 3, 0, 1, 50.0f, 0.9f, 20000.0f, 1, 1},
        {false, 2, 2, 3, 45.0f, 0.7f, 20000.0f, 1, 3},
        {true, 1, 0, 0, 40.0f, 0.4f, 30000.0f, 3, 4},
        {true, 1, 2, 1, 60.0f, 0.2f, 30000.0f, 3, 5},
        {true, 4, 1, 3, 50.0f, 0.3f, 30000.0f, 3, 3},
    };
    TAIOpponent::s_Nastiness = 0.4f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "cop " << c.cop << " number " << c.number << " d " << c.difficulty);
        g_GameDataSettings.iDifficulty = c.difficulty;
        const std::unique_ptr<CarInfo> car = MakeCarInfo(c.driverType);
        TAIOpponent* o = Make(c.number, c.cop, true, car.get());
        EXPECT_FLOAT_EQ(o->m_fCruiseSpeed, c.cruise);
        EXPECT_NEAR(o->m_fAngerThreshold, c.threshold, 1e-6f);
        EXPECT_FLOAT_EQ(o->m_fHardHit, c.hardHit);
        EXPECT_FLOAT_EQ(o->m_fVeryHardHit, 40000.0f);
        EXPECT_FLOAT_EQ(o->m_fNastinessWeight, 0.1f);
        EXPECT_EQ(o->m_iMode, c.mode);
        EXPECT_EQ(o->m_iVoiceKind, c.voiceKind);
        EXPECT_EQ(o->m_bNotHeavy, 1) << "the demo car is light";
        EXPECT_FLOAT_EQ(o->m_fFleeDistance, 60.0f);
        EXPECT_FLOAT_EQ(o->m_fFleeBonus, 0.4f);
        EXPECT_FLOAT_EQ(o->m_fCopRange, 200.0f);
        const float d = float(c.difficulty);
        // The hold time is checked as a range, not a value: 40 to 60 s at difficulty 0 and 30 to
        // 50 s at difficulty 2. A racer's first deadline is likewise only known to lie from 20 up
        // to 60.
        EXPECT_GE(o->m_fModeHold, 40.0f - 5.0f * d);
        EXPECT_LT(o->m_fModeHold, 60.0f - 5.0f * d);
        EXPECT_TRUE(o->IsInPlay());
        if (c.cop)
        {
            EXPECT_EQ(o->GetObjective(), OBJECTIVE_NONE);
            EXPECT_EQ(o->m_bObjectiveFinished, 1) << "its first think chooses";
        }
        else
        {
            EXPECT_EQ(o->GetObjective(), OBJECTIVE_COMPLETE_RACE);
            EXPECT_EQ(o->m_bObjectiveFinished, 0);
            EXPECT_GE(o->m_fDeadline, 20.0f);
            EXPECT_LT(o->m_fDeadline, 60.0f);
        }
        // The opponent was made from this round's car record, so it is deleted before the record
        // goes out of scope at the end of the round.
        m_Opponents.clear();
    }
}

// A heavy body slows a racer to the slowest cruise; a cop keeps its own.
TEST_F(AIOpponentTest, HeavyRacerCruisesAtForty)
{
    const std::string path = m_Folders.Root() + "/game/" + DEMO_CAR_FOLDER + "/" + DEMO_CAR_BODY_DESCRIPTOR;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string body = text.str();
    // The second line is the mass.
    const size_t first = body.find('\n');
    // The mass is what stands between the first and the second line break. Only that span is
    // replaced, so the rest of the descriptor stays as the demo wrote it.
    const size_t second = body.find('\n', first + 1);
    ASSERT_NE(second, std::string::npos);
    body.replace(first + 1, second - first - 1, "3000.0");
    // The temporary stream is closed at the end of this statement, so the new text is on disk
    // before Make reads the descriptor.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << body;

    g_GameDataSettings.iDifficulty = 2;
    TAIOpponent* racer = Make(5, false);
    // Checked first, as the speeds below would mean nothing if the light body had been used.
    // Number 5 would cruise at 60 as a light racer; the cop made from the same heavy body reaches
    // its 60 from 40 + 10 * 2 and still has m_bNotHeavy set.
    ASSERT_GT(racer->GetBody()->m_mass, 2500.0f) << "the heavier body was read";
    EXPECT_FLOAT_EQ(racer->m_fCruiseSpeed, 40.0f) << "not 5 x 5 + 35";
    EXPECT_EQ(racer->m_bNotHeavy, 0);
    TAIOpponent* cop = Make(5, true);
    EXPECT_FLOAT_EQ(cop->m_fCruiseSpeed, 60.0f);
    EXPECT_EQ(cop->m_bNotHeavy, 1);
}

// Each opponent takes the shared count as its index, and the search table grows, every entry idle.
TEST_F(AIOpponentTest, SharedTableGrowsWithEveryOpponent)
{
    // A local table takes the place of the roster's through the static pointer; m_KeepShared puts
    // the old one back after the test.
    TOpponentShared shared;
    TAIOpponent::s_pShared = &shared;
    TAIOpponent* a = Make(1, false);
    TAIOpponent* b = Make(2, true);
    TAIOpponent* c = Make(3, false);
    EXPECT_EQ(a->m_iIndex, 0);
    EXPECT_EQ(b->m_iIndex, 1);
    EXPECT_EQ(c->m_iIndex, 2);
    ASSERT_EQ(shared.m_iSearchCount, 3);
    ASSERT_NE(shared.m_pSearches, nullptr);
    // Looks at all three entries after the last opponent was added, so the entries of the first
    // two are checked after the table has grown past them.
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(shared.m_pSearches[i].m_iPosition, 0);
        EXPECT_EQ(shared.m_pSearches[i].m_pTarget, nullptr);
        EXPECT_EQ(shared.m_pSearches[i].m_iState, ROUTE_SEARCH_IDLE);
    }
    // The roster frees the table, not the opponents.
    m_Opponents.clear();
    EXPECT_NE(shared.m_pSearches, nullptr);
    EXPECT_EQ(shared.m_iSearchCount, 3);
    // The test plays the roster's part here: the opponents are gone and did not free the array, so
    // it is released by hand.
    delete[] shared.m_pSearches;
}

// --- impacts --------------------------------------------------------------------------------------

TEST_F(AIOpponentTest, ImpactsTurnIntoAngerAndHitFlags)
{
    struct Case
    {
        const char* name;
        float strength;
        bool fromPlayer;
        bool aggressor;
        bool racerLock;
        bool pursuing;
        float angerBefore;
        float anger;
        bool hitByPlayer;
        bool hard;
        // Blamed hits by the player add strength / 50000: 150 gives 0.003 and 25000 gives 0.5. A
        // hit of 100 is too light to count. A ram made while pursuing takes away strength / 20000,
        // so 2000 lowers 0.5 to 0.4, and 20000 would give -0.5 but stops at 0. Under the racer
        // lock the anger falls to 0 and no flag is set.
        bool veryHard;
    } const cases[] = {
        {"a hit of 150", 150.0f, true, true, false, false, 0.0f, 0.003f, true, false, false},
        {"a scrape", 100.0f, true, true, false, false, 0.2f, 0.2f, false, false, false},
        {"another car", 5000.0f, false, true, false, false, 0.2f, 0.2f, false, false, false},
        {"a hard hit", 25000.0f, true, true, false, false, 0.0f, 0.5f, true, true, false},
        {"a very hard hit", 50000.0f, true, true, false, false, 0.0f, 1.0f, true, true, true},
        {"under the racer lock", 25000.0f, true, true, true, false, 0.6f, 0.0f, false, false, false},
        {"a ram while pursuing", 2000.0f, true, false, false, true, 0.5f, 0.4f, false, false, false},
        {"a ram taken to below 0", 20000.0f, true, false, false, true, 0.5f, 0.0f, false, false, false},
        {"hit without blame, not pursuing", 2000.0f, true, false, false, false, 0.5f, 0.5f, false, false, false},
    };
    HumanDriver* player = Player(Vec3{500.0f, 0.0f, 500.0f});
    PlainDriver other;
    // A clock value that is not 0 lets the time stamps of the last ram and the last player hit be
    // told from fields that were never written.
    TAIOpponent::s_Clock = 7.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new opponent, because the hit flags and the anger would otherwise carry
        // over from the case before.
        TAIOpponent* o = Make(1, false);
        o->m_bRacerLock = c.racerLock ? 1 : 0;
        o->m_fAnger = c.angerBefore;
        if (c.pursuing)
        {
            // A ram lowers the anger only for an opponent that is after this very car, so both the
            // objective and the target have to be set.
            o->m_iObjective = OBJECTIVE_PURSUE_AND_TWAT;
            o->SetPursuitTarget(player);
        }
        CarDriver* hitter = c.fromPlayer ? static_cast<CarDriver*>(player) : &other;
        o->OnDamagedBy(hitter, c.strength, c.aggressor);
        EXPECT_NEAR(o->m_fAnger, c.anger, 1e-6f);
        EXPECT_EQ(o->m_bHitByPlayer != 0, c.hitByPlayer);
        EXPECT_EQ(o->m_bHardHit != 0, c.hard);
        EXPECT_EQ(o->m_bVeryHardHit != 0, c.veryHard);
        // Holds in each case, also for the scrape, the other car and the racer lock: the hitter is
        // noted even when the impact changes neither anger nor flags.
        EXPECT_EQ(o->m_pLastHitter, hitter) << "the other driver is remembered";
        if (c.pursuing)
        {
            EXPECT_FLOAT_EQ(o->m_fLastRam, 7.0f);
        }
        if (c.hitByPlayer)
        {
            EXPECT_FLOAT_EQ(o->m_fLastPlayerHit, 7.0f);
        }
        m_Opponents.clear();
    }
}

TEST_F(AIOpponentTest, WastedOpponentIgnoresImpactsAndPlayerHitsMakeTheVoiceDue)
{
    HumanDriver* player = Player(Vec3{500.0f, 0.0f, 500.0f});
    TAIOpponent* o = Make(1, false);
    // The voice timer holds the seconds since the opponent last spoke. At 4 the hit leaves the
    // voice silent, and at 5.5 the same hit makes it due.
    o->m_fVoiceTimer = 4.0f;
    o->OnCarImpact(player, 1000.0f, true);
    EXPECT_EQ(o->m_bVoiceDue, 0) << "spoke less than 5 s ago";
    o->m_fVoiceTimer = 5.5f;
    o->OnCarImpact(player, 1000.0f, true);
    EXPECT_EQ(o->m_bVoiceDue, 1);
    const float anger = o->m_fAnger;
    // The wasted flag is set on the car's damage, not on the opponent, and that is enough: even a
    // hit of 10000, worth 0.2 of anger otherwise, leaves the anger unchanged.
    o->m_Car.m_Damage.m_bWasted = 1;
    o->OnCarImpact(player, 10000.0f, true);
    EXPECT_FLOAT_EQ(o->m_fAnger, anger);
}

// --- respawns -------------------------------------------------------------------------------------

// The respawn waits while the point or the car is seen, keeping the last controls; after 20 s of
// waiting the racer lock goes; once unseen the car is put on the point's ground.
TEST_F(AIOpponentTest, RespawnWaitsUntilUnseenAndDropsTheLockAfterTwentySeconds)
{
    Player(Vec3{500.0f, 0.0f, 500.0f});
    TAIOpponent* o = Make(1, false);
    Put(o, Vec3{cartest::kRoadX + 30.0f, 5.0f, cartest::kRoadZ});
    const float ground = Ground(cartest::kRoadX, cartest::kRoadZ);
    // The point is 2 above the road while the car stands 30 away and higher up, so the final
    // checks can tell a car that was really placed from one that stayed or was simply moved to the
    // raw point.
    o->RespawnAt(Vec3{cartest::kRoadX, ground + 2.0f, cartest::kRoadZ});
    EXPECT_EQ(o->m_bRespawnPending, 1);
    EXPECT_EQ(o->m_bRespawnHidden, 0);
    o->m_bRacerLock = 1;
    // Unusual control values serve as markers. A think that returns early because of the waiting
    // respawn leaves them, and one that goes on to drive overwrites them.
    o->m_Car.m_Throttle = 0.7f;
    o->m_Car.m_Steer = -0.3f;

    // Without a renderer nothing is drawn and no point is seen: the car's own view flag decides.
    ScopedGlobal<TRender*> noRender{g_pRender, nullptr};
    o->m_bCulled = 0;
    // Whether the place and the car are unseen is settled in Draw, not in Think. Think only reads
    // the flag, so the respawn cannot happen before a Draw has found both out of view.
    o->Draw();
    EXPECT_EQ(o->m_bRespawnHidden, 0);
    // Twenty thinks of 1 s bring the wait to exactly 20, which still keeps the lock, as the limit
    // has to be passed. The extra half second does that and drops the lock, but the respawn itself
    // goes on waiting.
    for (int32_t i = 0; i < 20; ++i)
        o->Think(1.0f);
    EXPECT_EQ(o->m_bRespawnPending, 1);
    EXPECT_EQ(o->m_bRacerLock, 1) << "exactly 20 s of waiting";
    EXPECT_FLOAT_EQ(o->m_Car.m_Throttle, 0.7f) << "the controls keep their last values";
    EXPECT_FLOAT_EQ(o->m_Car.m_Steer, -0.3f);
    o->Think(0.5f);
    EXPECT_EQ(o->m_bRacerLock, 0);
    EXPECT_EQ(o->m_bRespawnPending, 1);

    o->m_bCulled = 1;
    o->Draw();
    EXPECT_EQ(o->m_bRespawnHidden, 1);
    // With the hidden flag set, this think places the car, clears both respawn flags and marks the
    // objective finished so that a new one is chosen.
    o->Think(0.04f);
    EXPECT_EQ(o->m_bRespawnPending, 0);
    EXPECT_EQ(o->m_bRespawnHidden, 0);
    EXPECT_EQ(o->m_bObjectiveFinished, 1);
    const Vec3 at = o->GetBody()->m_pose.pos;
    EXPECT_NEAR(at.x, cartest::kRoadX, 1e-3f);
    EXPECT_NEAR(at.z, cartest::kRoadZ, 1e-3f);
    EXPECT_GT(at.y, ground) << "on the ground, not in it";
    EXPECT_LT(at.y, ground + 2.0f);
    EXPECT_EQ(o->m_Car.m_Throttle, 0.0f) << "the think went on and set this step's controls";
}

// A player who hits a watched opponent that waits to respawn calls the respawn off.
TEST_F(AIOpponentTest, PlayerHitInSightCancelsAWaitingRespawn)
{
    HumanDriver* player = Player(Vec3{cartest::kRoadX + 10.0f, 0.5f, cartest::kRoadZ});
    TAIOpponent* o = Make(1, false);
    Put(o, Vec3{cartest::kRoadX, 0.5f, cartest::kRoadZ});
    o->RespawnAt(Vec3{cartest::kRoadX + 60.0f, 2.0f, cartest::kRoadZ});
    // 500 is strong enough to count as a player hit, which a scrape of 100 would not be; the flag
    // it sets is what the think below acts on.
    o->OnCarImpact(player, 500.0f, true);
    ASSERT_EQ(o->m_bHitByPlayer, 1);
    // The line of sight is not tested in every think. Putting the next test at 0 with the clock at
    // 1 makes it due now, so the think knows that the player is near and visible when it decides
    // about the respawn.
    TAIOpponent::s_Clock = 1.0f;
    o->m_fNextSightTest = 0.0f;
    o->Think(0.04f);
    EXPECT_EQ(o->m_bPlayerInSight, 1) << "10 away with nothing between";
    EXPECT_EQ(o->m_bRespawnPending, 0);
    EXPECT_EQ(o->m_bHitByPlayer, 0) << "cleared at the end of the think";
}

TEST_F(AIOpponentTest, PlacingNeedsGroundWithinReach)
{
    const float x = cartest::kRoadX;
    const float z = cartest::kRoadZ;
    const float ground = Ground(x, z);
    // Heights are measured from the ground under the target point. The first probe reaches 5 and
    // the second 10, so 9.5 still finds the road and 10.5 does not.
    struct Case
    {
        float above;
        bool placed;
    } const cases[] = {
        {1.0f, true},    // the probe along the car's up axis
        {4.5f, true},
        {8.0f, true},    // beyond 5: the second, vertical probe of 10
        {9.5f, true},
        {10.5f, false},  // no ground within 10
        {40.0f, false},
    };
    TAIOpponent* o = Make(1, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.above);
        // Every case starts 50 to the side and well above the road. A refused placing is then seen
        // by the unchanged x, and a placed car cannot owe its position to the case before.
        Put(o, Vec3{x + 50.0f, 30.0f, z});
        EXPECT_EQ(o->PlaceCar(Vec3{x, ground + c.above, z}, Vec3{1.0f, 0.0f, 0.0f}), c.placed);
        const TRigidBody& body = *o->GetBody();
        if (c.placed)
        {
            EXPECT_NEAR(body.m_pose.pos.x, x, 1e-3f);
            EXPECT_LT(body.m_pose.pos.y, ground + 2.0f);
            EXPECT_GT(body.m_pose.pos.y, ground);
            const Vec3 forward = Forward(body);
            EXPECT_NEAR(forward.x, 1.0f, 1e-4f) << "facing the heading";
            EXPECT_NEAR(forward.y, 0.0f, 1e-4f);
            // Placing also stops the car. With an old velocity left in, it would drive or fall
            // away from its new place at the next step.
            EXPECT_EQ(body.m_velocity.LengthSq(), 0.0f);
        }
        else
        {
            EXPECT_FLOAT_EQ(body.m_pose.pos.x, x + 50.0f) << "left where it was";
        }
    }
}

// With no ground under the respawn point the placing fails and a new request follows.
TEST_F(AIOpponentTest, NoGroundUnderTheRespawnPointAsksAgain)
{
    Player(Vec3{500.0f, 0.0f, 500.0f});
    TAIOpponent* o = Make(1, false);
    Put(o, Vec3{cartest::kRoadX + 30.0f, 5.0f, cartest::kRoadZ});
    const Vec3 high{cartest::kRoadX, Ground(cartest::kRoadX, cartest::kRoadZ) + 25.0f, cartest::kRoadZ};
    o->RespawnAt(high);
    // Sets the flag directly instead of going through Draw, since this test is about what happens
    // after the wait. The point is 25 above the road, beyond the reach of both probes.
    o->m_bRespawnHidden = 1;
    o->Think(0.04f);
    // This opponent has no path finder, so there is no other point to ask for and the old request
    // remains. The next test gives it one.
    EXPECT_EQ(o->m_bRespawnPending, 1) << "the request stays";
    EXPECT_EQ(o->m_bObjectiveFinished, 1);
    EXPECT_FLOAT_EQ(o->GetBody()->m_pose.pos.x, cartest::kRoadX + 30.0f) << "not placed";
}

// On the block's own opponent path: no ground under the respawn point turns the request into one at
// the start of a section of the network, raised 2 and facing along it, which is then carried out.
TEST_F(AIOpponentTest, NoGroundUnderTheRespawnPointAsksAgainAtASectionsStart)
{
    TAIPathFinder finder(DEMO_RACE_PATHS_FILE, 0);
    ASSERT_GT(finder.GetSectionCount(), 0);
    Player(Vec3{500.0f, 0.0f, 500.0f});
    TAIOpponent* o = Make(1, false);
    o->m_pFinder = &finder;
    Put(o, Vec3{cartest::kRoadX + 30.0f, 5.0f, cartest::kRoadZ});
    const float ground = Ground(cartest::kRoadX, cartest::kRoadZ);
    // 10.5 above the ground: beyond both probes.
    const Vec3 high{cartest::kRoadX, ground + 10.5f, cartest::kRoadZ};
    o->RespawnAt(high);
    o->m_bRespawnHidden = 1;
    o->Think(0.04f);
    ASSERT_EQ(o->m_bRespawnPending, 1) << "a new request";
    // The new point has not been looked at yet, so the flag starts from 0 and the respawn waits
    // again until the point is found unseen.
    EXPECT_EQ(o->m_bRespawnHidden, 0);
    EXPECT_FLOAT_EQ(o->GetBody()->m_pose.pos.x, cartest::kRoadX + 30.0f) << "not placed";
    // Some section starts 2 below the point and runs the way the request faces (a side and an arm
    // may start at the one point).
    const Vec3 at = o->m_RespawnPosition;
    // The test does not know which section was picked, so it accepts any whose start, raised by 2,
    // matches the point. The direction must fit the same section, because two sections may share a
    // start but run different ways.
    bool found = false;
    for (int32_t s = 0; s < finder.GetSectionCount(); ++s)
    {
        const Vec3 start = finder.GetSectionPoint(s, 0) + Vec3{0.0f, 2.0f, 0.0f};
        if ((start - at).Length() < 1e-4f && (finder.GetVecNormalised(s, 0) - o->m_RespawnDirection).Length() < 1e-4f)
            found = true;
    }
    EXPECT_TRUE(found) << "at " << at.x << " " << at.y << " " << at.z;

    // Unseen, it goes there: on the ground under the section's start.
    o->m_bRespawnHidden = 1;
    o->Think(0.04f);
    EXPECT_EQ(o->m_bRespawnPending, 0);
    const Vec3 placed = o->GetBody()->m_pose.pos;
    EXPECT_NEAR(placed.x, at.x, 1e-3f);
    EXPECT_NEAR(placed.z, at.z, 1e-3f);
    // The request is 2 above the section's start, so a car put on the road ends below it. One left
    // at the requested height would fail here.
    EXPECT_LT(placed.y, at.y);
}

// The nearest path point: the start of the nearest segment of the nearest section, raised 2, facing
// along that segment; carried out, the car stands on the road there facing the same way.
TEST_F(AIOpponentTest, RespawnAtTheNearestPathPointFacesAlongItsSection)
{
    TAIPathFinder finder(DEMO_RACE_PATHS_FILE, 0);
    // mid is the middle of the road, halfway between the block's edge and the road's outer edge
    // measured from the centre. A half side runs from 0 to mid less the turn radius and has two
    // segments, each of length half.
    const float mid = 0.5f * (DEMO_BLOCK_HALF + DEMO_ROAD_HALF);
    const float y = DEMO_PATH_HEIGHT;
    const float half = 0.5f * (mid - demo_RaceTurnRadius());  // a segment of a half side
    struct Case
    {
        Vec3 car;
        Vec3 point;
        // The car stands 1 off the path and 5 past a segment's start, so the answer must be that
        // start and not the closest point on the line. At z = 5 it is z = 0, and at z = half + 5
        // it is z = half.
        Vec3 direction;
    } const cases[] = {
        // The east side's second half runs north from the middle of the side, in two segments.
        {{mid + 1.0f, 1.0f, 5.0f}, {mid, y + 2.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{mid + 1.0f, 1.0f, half + 5.0f}, {mid, y + 2.0f, half}, {0.0f, 0.0f, 1.0f}},
        // The north side's first half runs west from the turn.
        {{2.0f * half - 5.0f, 1.0f, mid - 1.0f}, {2.0f * half, y + 2.0f, mid}, {-1.0f, 0.0f, 0.0f}},
    };
    Player(Vec3{500.0f, 0.0f, 500.0f});
    TAIOpponent* o = Make(1, false);
    o->m_pFinder = &finder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.car.x << " " << c.car.z);
        Put(o, c.car);
        o->RespawnAtNearestPathPoint();
        ASSERT_EQ(o->m_bRespawnPending, 1);
        EXPECT_NEAR((o->m_RespawnPosition - c.point).Length(), 0.0f, 1e-3f)
            << o->m_RespawnPosition.x << " " << o->m_RespawnPosition.y << " " << o->m_RespawnPosition.z;
        EXPECT_NEAR((o->m_RespawnDirection - c.direction).Length(), 0.0f, 1e-3f);
        // Calls the placing directly with the stored request, so the test needs no wait until the
        // car is unseen.
        ASSERT_TRUE(o->PlaceCar(o->m_RespawnPosition, o->m_RespawnDirection));
        const Vec3 forward = Forward(*o->GetBody());
        EXPECT_NEAR(forward.x, c.direction.x, 1e-3f);
        EXPECT_NEAR(forward.z, c.direction.z, 1e-3f);
        EXPECT_LT(o->GetBody()->m_pose.pos.y, c.point.y) << "on the road under the point";
        // The same opponent serves all the cases. Clearing the request makes the next check of
        // m_bRespawnPending prove that the next call made one.
        o->m_bRespawnPending = 0;
    }
}

TEST_F(AIOpponentTest, OutOfTheWorldIsCheckedEveryTenSeconds)
{
    TAIOpponent* o = Make(1, false);
    const AABox world = TStaticCollision::GetWorldBounds();
    Put(o, world.centre);
    // The first look happens at clock 1 and sets the next one to 1 + 10 = 11. The car then moves
    // outside, yet at 10.5 the answer is still false; at 11.5 it is seen, and the following look
    // counts from then, 21.5.
    TAIOpponent::s_Clock = 1.0f;
    EXPECT_FALSE(o->CheckOutOfWorld());
    EXPECT_FLOAT_EQ(o->m_fNextOutOfWorldCheck, 11.0f);
    // Half the world's width plus 100 from its centre puts the car clearly outside along x,
    // whatever the size of the demo world.
    Put(o, world.centre + Vec3{world.half.x + 100.0f, 0.0f, 0.0f});
    TAIOpponent::s_Clock = 10.5f;
    EXPECT_FALSE(o->CheckOutOfWorld()) << "not yet time to look";
    TAIOpponent::s_Clock = 11.5f;
    EXPECT_TRUE(o->CheckOutOfWorld());
    EXPECT_FLOAT_EQ(o->m_fNextOutOfWorldCheck, 21.5f);
}

TEST_F(AIOpponentTest, TeleportOnlyUnseenFarFromThePlayerAndNotTooOften)
{
    const float x = cartest::kRoadX;
    const float z = cartest::kRoadZ;
    const float ground = Ground(x, z);
    TAIOpponent* o = Make(1, false);
    TAIOpponent::s_Clock = 10.0f;
    // The distance to the player is a stored value, set here by hand, so no player car is needed.
    // 80 is far enough and 40 is not.
    o->m_fPlayerDistance = 80.0f;
    o->m_bCulled = 0;
    EXPECT_FALSE(o->Teleport(Vec3{x, ground + 1.0f, z}, Vec3{0.0f, 0.0f, 1.0f})) << "seen";
    o->m_bCulled = 1;
    o->m_fPlayerDistance = 40.0f;
    EXPECT_FALSE(o->Teleport(Vec3{x, ground + 1.0f, z}, Vec3{0.0f, 0.0f, 1.0f})) << "near the player";
    o->m_fPlayerDistance = 80.0f;
    // Succeeds at the same clock as the two refusals, so a refused call does not start the waiting
    // time; only a teleport that was carried out does. 2 s after it the next is refused, and 3.5 s
    // after it is allowed.
    EXPECT_TRUE(o->Teleport(Vec3{x, ground + 1.0f, z}, Vec3{0.0f, 0.0f, 1.0f}));
    EXPECT_NEAR(o->GetBody()->m_pose.pos.x, x, 1e-3f);
    TAIOpponent::s_Clock = 12.0f;
    EXPECT_FALSE(o->Teleport(Vec3{x + 5.0f, ground + 1.0f, z}, Vec3{0.0f, 0.0f, 1.0f})) << "2 s after the last";
    TAIOpponent::s_Clock = 13.5f;
    EXPECT_TRUE(o->Teleport(Vec3{x + 5.0f, ground + 1.0f, z}, Vec3{0.0f, 0.0f, 1.0f}));
}

// --- the automatic target -------------------------------------------------------------------------

TEST_F(AIOpponentTest, AutomaticTargetIsTheNearestInPlayUnlessWasted)
{
    struct Case
    {
        const char* name;
        bool nearInPlay;
        bool nearWasted;
        bool autoTarget;
        // Out of play and wasted are treated differently. An opponent out of play is passed over
        // and the next nearest is taken, but a wasted one that is nearest in play leaves the
        // player with no target at all.
        int32_t expected;  // 0 the near one, 1 the far one, -1 no target
    } const cases[] = {
        {"nearest in play", true, false, true, 0},
        {"the nearest is out of play", false, false, true, 1},
        {"the nearest is wasted", true, true, true, -1},
        {"the nearest is out of play and wasted", false, true, true, 1},
        {"the option is off", true, false, false, -1},
    };
    Player(Vec3{0.0f, 0.0f, 0.0f});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlayerInfo player;
        player.m_bAutoTarget = c.autoTarget ? 1 : 0;
        kzGame::s_pLocalPlayer = &player;
        TAIOpponent* head = Make(1, false);
        TAIOpponent* nearOne = Make(2, false);
        TAIOpponent* farOne = Make(3, false);
        // The first opponent made heads the chain, and its Simulate chooses the target for the
        // player. It is put 300 away so that it is never the nearest itself.
        ASSERT_EQ(kzGame::s_pFirstOpponent, head);
        Put(head, Vec3{0.0f, 0.0f, 300.0f});
        Put(nearOne, Vec3{0.0f, 0.0f, 20.0f});
        Put(farOne, Vec3{0.0f, 0.0f, 60.0f});
        nearOne->m_bInPlay = c.nearInPlay ? 1 : 0;
        nearOne->m_bWasted = c.nearWasted ? 1 : 0;
        // Only the head chooses.
        nearOne->Simulate(0.04f, 0.0f, 0.0f);
        farOne->Simulate(0.04f, 0.0f, 0.0f);
        // The other two have been stepped by now, and the target must still be empty. If each
        // opponent chose, the result would depend on the order of the steps.
        EXPECT_EQ(player.m_pTarget, nullptr);
        head->Simulate(0.04f, 0.0f, 0.0f);
        const CarDriver* expected = c.expected == 0 ? nearOne : c.expected == 1 ? farOne : nullptr;
        EXPECT_EQ(player.m_pTarget, expected);
        // PlayerInfo is local to the round, so the opponents are deleted and the global is cleared
        // before it goes out of scope.
        m_Opponents.clear();
        kzGame::s_pLocalPlayer = nullptr;
    }
}

// --- upgrade levels -------------------------------------------------------------------------------

TEST_F(AIOpponentTest, UpgradeLevelsFollowTheCareerAndThePlayer)
{
    // Twelve races in two worlds; the fourth race of the second world: p = (3 + 6) / 12 = 0.75.
    std::vector<std::unique_ptr<RaceInfo>> races;
    // The races are declared before the progress that is given bare pointers to them, so they are
    // destroyed after it. Six races carry world \"A\" and six \"B\", which makes the two worlds
    // that SetCurrent(1, 3) counts in.
    RaceProgress progress(nullptr);
    for (int32_t i = 0; i < 12; ++i)
    {
        races.push_back(std::make_unique<RaceInfo>());
        races.back()->m_World = i < 6 ? "A" : "B";
        progress.AddRace(races.back().get(), i);
    }
    ASSERT_EQ(progress.GetRaceCount(), 12);
    ASSERT_TRUE(progress.SetCurrent(1, 3));
    g_pRaceProgress = &progress;

    struct Case
    {
        int32_t difficulty;
        bool cop;
        int32_t player;
        // The pull works downwards only: a player at 20 does not raise a racer above 15. It
        // weakens with difficulty, by 0.9, 0.4 and 0.1 of the gap for racers and 0.3, 0.2 and 0.1
        // for cops. So a player at 5 takes 9 off the easy racer's 15 and leaves 6.
        int32_t expected;
    } const cases[] = {
        // Racers: trunc(0.75 M) = 15, 18, 18; a weaker player pulls it back by K of the gap.
        {0, false, 20, 15},
        {0, false, 5, 6},   // 15 - trunc(10 x 0.9)
        {1, false, 18, 18},
        {1, false, 3, 12},  // 18 - trunc(15 x 0.4)
        {2, false, 0, 17},  // 18 - trunc(18 x 0.1)
        // Cops: trunc(0.75 x 25) = 18, pulled by P, never below the minimum.
        {0, true, 30, 18},
        {0, true, 0, 13},   // 18 - trunc(18 x 0.3)
        {1, true, 8, 16},   // 18 - trunc(10 x 0.2)
        {2, true, 0, 17},   // 18 - trunc(1.8)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "d " << c.difficulty << " cop " << c.cop << " player " << c.player);
        g_GameDataSettings.iDifficulty = c.difficulty;
        EXPECT_EQ(TAIOpponent::AdjustUpgradeLevel(0, c.player, c.cop), c.expected);
    }

    // At the start of the career the cops' minimum shows.
    ASSERT_TRUE(progress.SetCurrent(0, 0));
    // At the first race the career share is 0, so the computed level is 0 for both kinds. A racer
    // keeps that 0, and a cop is lifted to the minimum for its difficulty.
    const int32_t minimum[3] = {4, 6, 10};
    for (int32_t d = 0; d < 3; ++d)
    {
        g_GameDataSettings.iDifficulty = d;
        EXPECT_EQ(TAIOpponent::AdjustUpgradeLevel(0, 0, true), minimum[d]);
        EXPECT_EQ(TAIOpponent::AdjustUpgradeLevel(0, 0, false), 0);
    }

    // A new opponent's car takes the levels from the local player's.
    PlayerInfo player;
    // Armour is left at level 0 and power gets 20. At the middle difficulty the racer's base is
    // 18, so armour becomes 18 - trunc(7.2) = 11, while the stronger power level leaves 18.
    player.SetUpgradeLevels(UPGRADE_ARMOUR, 30, 30, 0);
    player.SetUpgradeLevels(UPGRADE_POWER, 30, 30, 20);
    kzGame::s_pLocalPlayer = &player;
    ASSERT_TRUE(progress.SetCurrent(1, 3));
    g_GameDataSettings.iDifficulty = 1;
    TAIOpponent* o = Make(1, false);
    EXPECT_EQ(o->m_Car.m_Upgrades[CAR_UPGRADE_ARMOUR].m_Level, 18 - int32_t(18 * 0.4f));
    EXPECT_EQ(o->m_Car.m_Upgrades[CAR_UPGRADE_POWER].m_Level, 18);
    // The opponents go first and the two globals are cleared next, as player and progress are
    // locals that end with this function, before TearDown runs.
    m_Opponents.clear();
    kzGame::s_pLocalPlayer = nullptr;
    g_pRaceProgress = nullptr;
}

// --- suspension, play, the chain ------------------------------------------------------------------

TEST_F(AIOpponentTest, SuspensionKeepsTheLaterEnd)
{
    TAIOpponent* o = Make(1, false);
    // The clock starts from 0 after the reset, so it is now 2 and a suspension of 10 ends at 12.
    // One of 5 would end at 7, earlier, and is ignored; one of 20 moves the end to 22.
    TAIOpponent::s_Clock += 2.0f;
    o->SuspendFor(10.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendedUntil, 12.0f);
    o->SuspendFor(5.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendedUntil, 12.0f) << "a later end already set stays";
    o->SuspendFor(20.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendedUntil, 22.0f);
    EXPECT_TRUE(o->IsSuspended());
    // The clock is now 22.5, past 22. Nobody has to end the suspension: IsSuspended compares the
    // end with the clock.
    TAIOpponent::s_Clock += 20.5f;
    EXPECT_FALSE(o->IsSuspended()) << "the clock passed the end";
    o->SuspendFor(1.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendedUntil, 23.5f);
    o->Resume();
    EXPECT_FALSE(o->IsSuspended());
    o->SuspendFor(1.0f);
    EXPECT_FLOAT_EQ(o->m_SuspendedUntil, 23.5f) << "after a resume the new end counts from now";
}

// The route budget and the module reset clear what the roster asks them to.
TEST_F(AIOpponentTest, TheRouteBudgetAndTheModuleReset)
{
    TOpponentShared shared;
    shared.m_bSearchedThisFrame = true;
    TAIOpponent::s_pShared = &shared;
    // The values are all different from 0 so that clearing can be seen. The budget reset must
    // leave the clock alone, since it clears only the marks that a search was made.
    TAIOpponent::s_Clock = 1.5f;
    TAIOpponent::s_PathSteps = 5;
    TAIOpponent::s_RouteSearches = 2;
    TAIOpponent::s_bRouteSearched = true;
    TAIOpponent::ResetRouteBudget();
    EXPECT_FALSE(TAIOpponent::s_bRouteSearched);
    EXPECT_FALSE(shared.m_bSearchedThisFrame);
    EXPECT_EQ(TAIOpponent::s_Clock, 1.5f) << "the budget alone";
    // Set again because the budget reset has just cleared it; without this the last check would
    // pass even if ResetModule left the flag alone.
    TAIOpponent::s_bRouteSearched = true;
    TAIOpponent::ResetModule();
    EXPECT_EQ(TAIOpponent::s_Clock, 0.0f);
    EXPECT_EQ(TAIOpponent::s_PathSteps, 0);
    EXPECT_EQ(TAIOpponent::s_RouteSearches, 0);
    EXPECT_FALSE(TAIOpponent::s_bRouteSearched);
}

// The first made heads the chain and each later one goes in directly behind it.
TEST_F(AIOpponentTest, LaterOpponentsGoInBehindTheHeadAndLeaveWhenDeleted)
{
    // Held in separate pointers and not made with Make, so that each can be deleted at a chosen
    // moment. A later one goes in right behind the head: after b the chain is a, b, and after c it
    // is a, c, b.
    auto a = std::make_unique<TAIOpponent>(1, m_pCar.get(), nullptr, false, true);
    auto b = std::make_unique<TAIOpponent>(2, m_pCar.get(), nullptr, true, true);
    auto c = std::make_unique<TAIOpponent>(3, m_pCar.get(), nullptr, false, true);
    EXPECT_EQ(a->m_Number, 1);
    EXPECT_TRUE(b->IsCop());
    EXPECT_STREQ(a->m_DisplayName.c_str(), "Kestrel");
    EXPECT_EQ(a->m_DriverType, 3);
    EXPECT_EQ(a->GetDriver(), static_cast<CarDriver*>(a.get()));
    EXPECT_EQ(FindDriverByBody(a->GetBody()), a.get());
    EXPECT_EQ(FindDriverByBody(b->GetBody()), b.get());
    ASSERT_EQ(kzGame::s_pFirstOpponent, a.get());
    EXPECT_EQ(a->m_pNextOpponent, c.get());
    EXPECT_EQ(c->m_pNextOpponent, b.get());
    EXPECT_EQ(b->m_pNextOpponent, nullptr);
    EXPECT_EQ(b->m_pPrevOpponent, c.get());
    // Three kinds of leaving: c from the middle, which joins a and b in both directions, then the
    // head a, which makes b the new head, and at last the only one left, which empties the chain.
    c.reset();
    EXPECT_EQ(a->m_pNextOpponent, b.get());
    EXPECT_EQ(b->m_pPrevOpponent, a.get());
    a.reset();
    EXPECT_EQ(kzGame::s_pFirstOpponent, b.get());
    EXPECT_EQ(b->m_pNextOpponent, nullptr);
    b.reset();
    EXPECT_EQ(kzGame::s_pFirstOpponent, nullptr);
}

TEST_F(AIOpponentTest, PlayAndPlacement)
{
    TAIOpponent* o = Make(1, true);
    ASSERT_TRUE(o->PlaceCar(Vec3{cartest::kRoadX, 1.0f, cartest::kRoadZ}, Vec3{1.0f, 0.0f, 0.0f}));
    const Vec3 forward = Forward(*o->GetBody());
    EXPECT_NEAR(forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);

    // Out of play the driver does nothing in its step; in play its think idles the controls. The
    // drivers ask a car's driver whether it is a computer opponent.
    const auto* asRoster = dynamic_cast<const TAIOpponent*>(static_cast<const CarDriver*>(o));
    ASSERT_NE(asRoster, nullptr);
    o->LeavePlay();
    EXPECT_FALSE(asRoster->IsInPlay());
    EXPECT_EQ(o->m_Car.m_bDeactivated, 1);
    // A full throttle serves as the marker. Out of play, Update returns without touching it, and
    // later, back in play, Think sets it to 0.
    o->m_Car.m_Throttle = 1.0f;
    o->Update(cartest::kLogicStep);
    EXPECT_EQ(o->m_Car.m_Throttle, 1.0f);
    // Suspends the opponent while it is out of play, so that the check after EnterPlay shows the
    // suspension being ended by it and not by the clock.
    o->SuspendFor(100.0f);
    o->EnterPlay();
    EXPECT_TRUE(asRoster->IsInPlay());
    EXPECT_EQ(o->m_Car.m_bDeactivated, 0);
    EXPECT_FALSE(o->IsSuspended()) << "entering play ends the suspension";
    o->Think(cartest::kLogicStep);
    EXPECT_EQ(o->m_Car.m_Throttle, 0.0f);
    // Damage close to the end is not yet wasted. IsWasted also looks at the car's own damage
    // state, so setting that flag is enough without CheckWasted having run.
    o->SetDamage(98.0f);
    EXPECT_EQ(o->m_Damage, 98.0f);
    EXPECT_FALSE(o->IsWasted());
    o->m_Car.m_Damage.m_bWasted = 1;
    EXPECT_TRUE(o->IsWasted()) << "the car's own wasted state counts";
}

// Wasted once: counted, offered for sale, the radar's wasted icon, the final objective.
TEST_F(AIOpponentTest, WastedOnceOffersTheCarForSale)
{
    PlayerInfo player;
    kzGame::s_pLocalPlayer = &player;
    TAIOpponent* racer = Make(1, false);
    TAIOpponent* cop = Make(2, true);
    racer->m_Car.m_Damage.m_bWasted = 1;
    cop->m_Car.m_Damage.m_bWasted = 1;
    // CheckWasted carries the car's wasted state over to the opponent's own m_bWasted. That flag
    // is also what keeps a second call from offering the same car for sale again.
    racer->CheckWasted();
    cop->CheckWasted();
    EXPECT_EQ(racer->m_bWasted, 1);
    EXPECT_EQ(cop->m_bWasted, 1);
    EXPECT_EQ(player.GetCarsForSaleCount(), 1) << "the racer's car only";
    racer->CheckWasted();
    EXPECT_EQ(player.GetCarsForSaleCount(), 1);
    // The player is a local, while the two opponents live until TearDown, so the global must not
    // go on pointing at it.
    kzGame::s_pLocalPlayer = nullptr;
}
