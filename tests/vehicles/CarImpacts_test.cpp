// The driver's side of car damage on the real demo car: how hard a step's contacts hit the car (the
// damage factor), how they group into impacts, what an impact pays the player who caused it, the
// repair and its charges, the replay's impact, bend and split records, the car swap, and real runs
// into a wall and into another car.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetGame.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TReplayStream.h"
#include "library/scene/HierarchyDamageHooks.h"
#include "library/scene/MeshPositions.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/QuietNetGame.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/carsim/CarsimScene.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HierarchyToughness.h"
#include "vehicles/HumanDriver.h"

namespace
{
constexpr float kStep = cartest::kLogicStep;

struct ImpactCall
{
    Vec3 normal;
    Vec3 pointA;
    Vec3 pointB;
    bool hasPointB;
    CarDriver* other;
    float strength;
};

struct ReplayRecord
{
    int32_t channel;
    std::vector<uint8_t> bytes;
};

// A driver that can note its impacts instead of taking them, and keeps the records the replay hands
// back to it.
template <class Base>
class Recorder : public Base
{
public:
    template <class... Args>
    explicit Recorder(Args&&... args) : Base(std::forward<Args>(args)...)
    {
    }

    void HandleImpact(const Vec3& normal, const Vec3& pointA, const Vec3& pointB, bool hasPointB, const Vec3& velocity,
                      const Mat34& pose, CarDriver* other, float strength) override
    {
        calls.push_back(ImpactCall{normal, pointA, pointB, hasPointB, other, strength});
        if (!noteOnly)
            Base::HandleImpact(normal, pointA, pointB, hasPointB, velocity, pose, other, strength);
    }
    void ApplyReplayEvent(int32_t channelId, float /*blockTime*/, float /*replayTime*/, uint32_t length,
                          const void* payload) override
    {
        if (!payload)
            return;
        const auto* p = static_cast<const uint8_t*>(payload);
        records.push_back(ReplayRecord{channelId, std::vector<uint8_t>(p, p + length)});
    }
    // The records of one of this driver's channels, in the order handed back.
    std::vector<std::vector<uint8_t>> On(int32_t channel) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const ReplayRecord& r : records)
            if (r.channel == this->m_ReplayChannels[channel])
                out.push_back(r.bytes);
        return out;
    }

    bool noteOnly = false;
    std::vector<ImpactCall> calls;
    std::vector<ReplayRecord> records;
};

struct DamagedBy
{
    CarDriver* other;
    float amount;
    bool otherWasFaster;
};

class ComputerCar : public Recorder<CarDriver>
{
public:
    explicit ComputerCar(const char* descriptor = CARSIM_CAR_DESCRIPTOR) : Recorder<CarDriver>(0, descriptor, false)
    {
        m_Car.Reset();
    }
    void ReadControls(float /*dt*/) override {}
    void OnDamagedBy(CarDriver* other, float amount, bool otherWasFaster) override
    {
        damagedBy.push_back(DamagedBy{other, amount, otherWasFaster});
    }
    std::vector<DamagedBy> damagedBy;
    // The order of work of a driven car, with the inputs as the test set them.
    void Update(float dt) override
    {
        if (m_Car.m_pBody)
            m_Car.m_pBody->Wake();
        m_Car.Update(dt);
        CarDriver::Update(dt);
    }
};

// The local player's driver, without controls: the test sets its inputs.
class PlayerCar : public Recorder<HumanDriver>
{
public:
    PlayerCar() : Recorder<HumanDriver>(nullptr, 0, CARSIM_CAR_DESCRIPTOR) {}
    void ReadControls(float /*dt*/) override {}
};

Vec3 Forward(const TCar& car)
{
    Vec3 f;
    car.m_pBody->m_pose.Rotate(&f, Vec3{0.0f, 0.0f, 1.0f});
    return f;
}

// The car at rest on the ground at (x, z), heading +z (or -z), then moving along its heading.
void Place(CarDriver& driver, float x, float z, bool south, float speed)
{
    Pose pose;
    pose.q = south ? Quat{0.0f, 1.0f, 0.0f, 0.0f} : Quat{0.0f, 0.0f, 0.0f, 1.0f};
    pose.pos = Vec3{x, CARSIM_START_HEIGHT, z};
    driver.SetPose(pose);
    TCar& car = driver.m_Car;
    car.m_pBody->m_velocity = Forward(car) * speed;
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        car.m_pWheels[i].m_Spin = speed / car.m_pWheels[i].m_Radius;
}

// The repair's two samples, heard through the sound front.
constexpr int32_t kRepairSample = 71;
constexpr int32_t kRepairFailSample = 72;
std::vector<int32_t> g_Plays2D;

int32_t FindSampleHook(const char* name)
{
    if (std::strcmp(name, "REPAIR") == 0)
        return kRepairSample;
    if (std::strcmp(name, "REPAIRFAIL") == 0)
        return kRepairFailSample;
    return -1;
}

int32_t Msg2DHook(int32_t sample, float /*volume*/, uint32_t message, float /*pitch*/, int32_t handle)
{
    if (message == 129)
        g_Plays2D.push_back(sample);
    return handle >= 0 ? handle : 5;
}

const TSoundFront kFront{FindSampleHook, Msg2DHook, nullptr};

// The body node's meshes dent: the node becomes a damage node (subtype 6) of the given softness that
// never swings open, so that impacts crush the demo body and may bend or split it.
void MakeBodyDentable(TCar& car, float softness)
{
    THierarchyNode* node = car.m_pHierarchy->GetNode(DEMO_CAR_BODY_NODE);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->m_iFieldCount, 0);
    const float detach = 1.0e26f, angle = 0.0f, open = 1.0e9f;
    const int32_t kind = 0, zero = 0;
    node->AddField('F', 4, &softness);
    node->AddField('I', 4, &kind);
    node->AddField('F', 4, &detach);
    node->AddField('F', 4, &angle);
    node->AddField('I', 4, &zero);
    node->AddField('I', 4, &zero);
    node->AddField('F', 4, &open);
    node->m_uSubtype = HSUB_TEXTUREPAIR;
}

// A contact of the last world step on the car's body, at a point of the car frame.
void AddContact(CarDriver& driver, const Vec3& localPoint, const Vec3& normal, float impulse, CarDriver* by = nullptr)
{
    TRigidBody* body = driver.m_Car.m_pBody;
    Pose frame;
    rb_ModelPose(body->m_prevPose, body->m_centreOfMass, &frame);
    Vec3 world;
    frame.TransformPoint(&world, localPoint);
    TContactReport* r = body->AddContactReport();
    r->normal = normal;
    r->point = world;
    r->impulse = impulse;
    r->other = by ? by->m_Car.m_pBody : nullptr;
    r->kind = by ? RB_REPORT_BODY : RB_REPORT_WORLD;
}

// The strongest hit of the last step: its kind and the body that dealt it (none: the world).
void Hit(CarDriver& driver, int32_t kind, CarDriver* by, float impulse)
{
    TRigidBody* body = driver.m_Car.m_pBody;
    body->m_hitKind = kind;
    body->m_bHitByBody = by != nullptr;
    body->m_pLastHitBy = by ? by->m_Car.m_pBody : nullptr;
    body->m_hitImpulse = impulse;
}

void Entering(CarDriver& driver, const Vec3& velocity)
{
    driver.m_EnteringVelocity[0] = velocity;
    driver.m_EnteringTime[0] = TDynamics::GetTime() - 1.0f;
    driver.m_EnteringCount = 1;
}

Vec3 ModelPoint(const CarDriver& driver, const Vec3& local)
{
    Vec3 world;
    driver.m_Car.m_pBody->m_modelPose.TransformPoint(&world, local);
    return world;
}

Mat34 ModelMatrix(const CarDriver& driver)
{
    Mat34 m;
    driver.m_Car.m_pBody->m_modelPose.GetMatrix(&m);
    return m;
}

// On the hull's front face, above the bumper line.
constexpr Vec3 kFrontPoint{0.0f, 0.7f, 2.2f};
constexpr Vec3 kIntoFront{0.0f, 0.0f, -1.0f};

class CarImpactsTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_GameDataSettings = TGameDataSettings{};
        m_pMessages = std::make_unique<THudMessages>(nullptr, 640, 480);
        g_pHudMessages = m_pMessages.get();
        Sound_SetFront(&kFront);
        g_Plays2D.clear();
    }
    void TearDown() override
    {
        Sound_SetFront(nullptr);
        g_pHudMessages = nullptr;
        m_pMessages.reset();
        if (g_pBleakDB == m_pDB.get())
            g_pBleakDB = g_pPlayerDB = nullptr;
        m_pDB.reset();
        VehicleWorldFixture::TearDown();
    }

    // The demo database (the cars' STRENGTH becomes their toughness) with the local player's record
    // and a race for the time awards; built before the drivers that read it.
    PlayerInfo* MakeDatabase()
    {
        m_pDB = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = g_pPlayerDB = m_pDB.get();
        PlayerInfo* player = m_pDB->CreatePlayer("Tester", 0, 0);
        m_pDB->m_Players.Append(player);
        if (m_pDB->m_Races.Head())
            m_pDB->m_pCurrentRace = static_cast<RaceInfo*>(m_pDB->m_Races.Head()->pItem);
        if (m_pDB->m_pCurrentRace)
            m_pDB->m_pCurrentRace->m_fCountdown = 0.0f;
        return player;
    }

    // Logic steps as the world step runs them: each driver's update, then the world's step.
    static void Steps(const std::vector<CarDriver*>& drivers, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            for (CarDriver* d : drivers)
                d->Update(kStep);
            TDynamics::Step(kStep);
        }
    }

    std::vector<std::string> Popups() const
    {
        std::vector<std::string> out;
        for (void* p : m_pMessages->GetTextPopups())
            out.push_back(static_cast<const THudPopup*>(p)->text.c_str());
        return out;
    }

    std::unique_ptr<THudMessages> m_pMessages;
    std::unique_ptr<BleakDB> m_pDB;
    ScopedGlobal<TGameDataSettings> m_KeepSettings{g_GameDataSettings};
    ScopedGlobal<BleakDB*> m_KeepDB{g_pBleakDB};
    ScopedGlobal<BleakDB*> m_KeepPlayerDB{g_pPlayerDB};
};

// --- real runs ------------------------------------------------------------------------------------

// At 50 km/h into the south wall of the north-east building the car's engine is left smoking, not
// wasted: its toughness (the database's STRENGTH) must not multiply the hit many times over.
TEST_F(CarImpactsTest, FiftyIntoAWallLeavesTheEngineSmoking)
{
    MakeDatabase();
    PlayerCar car;
    ScopedGlobal useLocal(kzGame::s_pLocalCar, static_cast<HumanDriver*>(&car));
    Place(car, 15.0f, -4.0f, false, 50.0f / 3.6f);
    Steps({&car}, 50);
    const int32_t engine = car.m_Car.m_Damage.m_PartDamage[CARPART_ENGINE];
    ASSERT_FALSE(car.calls.empty()) << "the wall was never felt";
    EXPECT_EQ(car.calls.front().other, nullptr);
    EXPECT_GE(engine, 50);
    EXPECT_LE(engine, 74);
    EXPECT_FALSE(car.m_Car.m_Damage.m_bWasted);
}

// --- the damage factor ----------------------------------------------------------------------------

// A player's car, two computer cars on the opponents' chain; the cars stand apart, and each case
// sets the last step's hit and one contact, then reads the impact's strength: inverse mass x impulse
// x the damage factor.
class DamageFactorTest : public CarImpactsTest
{
protected:
    void SetUp() override
    {
        CarImpactsTest::SetUp();
        if (HasFatalFailure())
            return;
        m_pPlayer = std::make_unique<PlayerCar>();
        m_pA = std::make_unique<ComputerCar>();
        m_pB = std::make_unique<ComputerCar>();
        Place(*m_pPlayer, 0.0f, 0.0f, false, 0.0f);
        Place(*m_pA, 0.0f, 10.0f, true, 0.0f);
        Place(*m_pB, -4.0f, 10.0f, true, 0.0f);
        m_pPlayer->noteOnly = m_pA->noteOnly = m_pB->noteOnly = true;
        kzGame::s_pLocalCar = m_pPlayer.get();
        kzGame::s_pFirstOpponent = m_pA.get();
        m_pA->m_pNextOpponent = m_pB.get();
    }
    void TearDown() override
    {
        for (CarDriver* d : Drivers())
            if (d && d->m_Car.m_pBody)
                d->m_Car.m_pBody->ReleaseContactReports();
        kzGame::s_pLocalCar = nullptr;
        kzGame::s_pFirstOpponent = nullptr;
        m_pB.reset();
        m_pA.reset();
        m_pPlayer.reset();
        CarImpactsTest::TearDown();
    }
    std::vector<CarDriver*> Drivers() const { return {m_pPlayer.get(), m_pA.get(), m_pB.get()}; }

    // One contact of twice the car's mass on the victim's front, the hit as given; the strength its
    // impact got, or -1 when none.
    float StrengthOf(CarDriver& victim, int32_t kind, CarDriver* by)
    {
        auto& calls = victim.m_bIsPlayer ? m_pPlayer->calls : static_cast<ComputerCar&>(victim).calls;
        calls.clear();
        const float impulse = 2.0f * victim.m_Car.m_pBody->m_mass;
        Hit(victim, kind, by, impulse);
        victim.m_Car.m_pBody->ReleaseContactReports();
        AddContact(victim, kFrontPoint, kIntoFront, impulse, by);
        victim.ProcessContacts(kStep);
        victim.m_Car.m_pBody->ReleaseContactReports();
        if (calls.size() != 1)
            return -1.0f;
        m_LastOther = calls[0].other;
        return calls[0].strength / (victim.m_Car.m_pBody->m_invMass * impulse);
    }

    std::unique_ptr<PlayerCar> m_pPlayer;
    std::unique_ptr<ComputerCar> m_pA;
    std::unique_ptr<ComputerCar> m_pB;
    CarDriver* m_LastOther = nullptr;
};

TEST_F(DamageFactorTest, TheFactorFollowsWhoHitWhomHowFastAndHowLongAgo)
{
    enum Who
    {
        NOBODY,
        PLAYER,
        COMPUTER
    };
    struct Case
    {
        const char* name;
        Who victim;        // PLAYER or COMPUTER (car A)
        Who by;            // the car that hit it this step (COMPUTER: car B, or A when the player is hit)
        bool explosion;
        float sinceContact;  // without a hitter: seconds since the last touch with another car
        Who lastContact;
        bool hitterFaster;
        float factor;
        Who passedOther;   // the other driver the impact names
    };
    const Case cases[] = {
        {"the player into a wall", PLAYER, NOBODY, false, 1.0e23f, NOBODY, false, 1.0f, NOBODY},
        {"a computer car into a wall 4.9 s after touching the player", COMPUTER, NOBODY, false, 4.9f, PLAYER, false,
         1.6f, PLAYER},
        {"... 5.1 s after", COMPUTER, NOBODY, false, 5.1f, PLAYER, false, 0.1f, NOBODY},
        {"... 4.9 s after touching another computer car", COMPUTER, NOBODY, false, 4.9f, COMPUTER, false, 0.1f,
         COMPUTER},
        {"... soon after a touch with a driver since gone", COMPUTER, NOBODY, false, 1.0f, NOBODY, false, 1.0f, NOBODY},
        {"an explosion of nobody's on the player", PLAYER, NOBODY, true, 1.0e23f, NOBODY, false, 1.0f, NOBODY},
        {"an explosion of nobody's on a computer car", COMPUTER, NOBODY, true, 1.0e23f, NOBODY, false, 0.1f, NOBODY},
        {"the player rams a computer car, faster", COMPUTER, PLAYER, false, 0.0f, NOBODY, true, 1.6f, PLAYER},
        {"the player rams a computer car, slower", COMPUTER, PLAYER, false, 0.0f, NOBODY, false, 0.2f, PLAYER},
        {"the player's explosion on a computer car", COMPUTER, PLAYER, true, 0.0f, NOBODY, false, 1.8f, PLAYER},
        {"two computer cars, the other faster", COMPUTER, COMPUTER, false, 0.0f, NOBODY, true, 0.1f, COMPUTER},
        {"two computer cars, the other slower", COMPUTER, COMPUTER, false, 0.0f, NOBODY, false, 0.02f, COMPUTER},
        {"a computer car rams the player, faster", PLAYER, COMPUTER, false, 0.0f, NOBODY, true, 1.0f, COMPUTER},
        {"a computer car rams the player, slower", PLAYER, COMPUTER, false, 0.0f, NOBODY, false, 0.2f, COMPUTER},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CarDriver& victim = c.victim == PLAYER ? static_cast<CarDriver&>(*m_pPlayer) : *m_pA;
        CarDriver* computerOther = c.victim == PLAYER ? static_cast<CarDriver*>(m_pA.get()) : m_pB.get();
        auto driverOf = [&](Who w) -> CarDriver* {
            return w == PLAYER ? static_cast<CarDriver*>(m_pPlayer.get()) : w == COMPUTER ? computerOther : nullptr;
        };
        CarDriver* by = driverOf(c.by);
        for (CarDriver* d : Drivers())
        {
            d->m_TimeSinceContact = 1.0e23f;
            d->m_pLastContact = nullptr;
        }
        victim.m_TimeSinceContact = c.sinceContact;
        victim.m_pLastContact = driverOf(c.lastContact);
        Entering(victim, Vec3{0.0f, 0.0f, c.hitterFaster ? 5.0f : 10.0f});
        if (by)
            Entering(*by, Vec3{0.0f, 0.0f, c.hitterFaster ? -10.0f : -5.0f});
        EXPECT_FLOAT_EQ(StrengthOf(victim, c.explosion ? RB_HIT_EXPLOSION : RB_HIT_CONTACT, by), c.factor);
        EXPECT_EQ(m_LastOther, driverOf(c.passedOther));
    }
}

TEST_F(DamageFactorTest, UpgradesToughnessGraniteAndTheDealtMultiplierScaleIt)
{
    struct Case
    {
        const char* name;
        std::function<void()> set;
        float factor;  // of the player ramming computer car A, faster (1.6 plain)
    };
    PlayerCar& p = *m_pPlayer;
    ComputerCar& a = *m_pA;
    const Case cases[] = {
        {"plain", [] {}, 1.6f},
        {"the victim is solid granite", [&] { a.m_bSolidGranite = 1; }, 1.6f * 0.2f},
        {"the rammer is solid granite", [&] { p.m_bSolidGranite = 1; }, 1.6f * 5.0f},
        {"the victim's toughness 0.5", [&] { veh_SetToughness(*a.m_Car.m_pHierarchy, 0.5f); }, 1.6f / 0.5f},
        {"the rammer's toughness 0.25", [&] { veh_SetToughness(*p.m_Car.m_pHierarchy, 0.25f); }, 1.6f * 0.25f},
        {"a toughness of 0 is not divided by", [&] { veh_SetToughness(*a.m_Car.m_pHierarchy, 0.0f); }, 1.6f},
        {"the victim's armour 3", [&] { a.m_Car.m_Upgrades[CAR_UPGRADE_ARMOUR].m_Level = 3; },
         1.6f * g_ArmourTable[3]},
        {"the rammer's offensive 2", [&] { p.m_Car.m_Upgrades[CAR_UPGRADE_OFFENSIVE].m_Level = 2; },
         1.6f * g_OffensiveTable[2]},
        {"the rammer deals double", [&] { p.m_DamageDealtScale = 2.0f; }, 1.6f * 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (CarDriver* d : {static_cast<CarDriver*>(&p), static_cast<CarDriver*>(&a)})
        {
            d->m_bSolidGranite = 0;
            d->m_DamageDealtScale = 1.0f;
            veh_SetToughness(*d->m_Car.m_pHierarchy, 1.0f);
            for (TCarUpgrade& u : d->m_Car.m_Upgrades)
                u.m_Level = 0;
        }
        c.set();
        Entering(a, Vec3{0.0f, 0.0f, 5.0f});
        Entering(p, Vec3{0.0f, 0.0f, -10.0f});
        EXPECT_FLOAT_EQ(StrengthOf(a, RB_HIT_CONTACT, &p), c.factor);
    }
}

// A touch between two cars is remembered by both, and a computer car the player damaged hears of it.
TEST_F(DamageFactorTest, BothCarsNoteTheTouchAndTheComputerCarHearsOfThePlayer)
{
    ComputerCar& a = *m_pA;
    Entering(a, Vec3{0.0f, 0.0f, 5.0f});
    Entering(*m_pPlayer, Vec3{0.0f, 0.0f, -10.0f});
    a.m_TimeSinceContact = m_pPlayer->m_TimeSinceContact = 3.0f;
    const float factor = StrengthOf(a, RB_HIT_CONTACT, m_pPlayer.get());
    EXPECT_EQ(a.m_pLastContact, m_pPlayer.get());
    EXPECT_EQ(m_pPlayer->m_pLastContact, &a);
    EXPECT_EQ(a.m_TimeSinceContact, 0.0f);
    EXPECT_EQ(m_pPlayer->m_TimeSinceContact, 0.0f);
    EXPECT_TRUE(a.m_bTouchedLocalPlayer);
    ASSERT_EQ(a.damagedBy.size(), 1u);
    EXPECT_EQ(a.damagedBy[0].other, m_pPlayer.get());
    EXPECT_FLOAT_EQ(a.damagedBy[0].amount, factor * a.m_Car.m_pBody->m_hitImpulse);
    EXPECT_TRUE(a.damagedBy[0].otherWasFaster);

    // Between two computer cars nobody is told, and the player's flag stays as it was.
    m_pB->m_bTouchedLocalPlayer = 0;
    StrengthOf(*m_pB, RB_HIT_CONTACT, &a);
    EXPECT_EQ(m_pB->damagedBy.size(), 0u);
    EXPECT_FALSE(m_pB->m_bTouchedLocalPlayer);
    EXPECT_EQ(m_pB->m_pLastContact, &a);
}

// The last step's strongest hit must be a contact or an explosion, or nothing happens.
TEST_F(DamageFactorTest, NoImpactsWithoutAContactOrExplosion)
{
    EXPECT_EQ(StrengthOf(*m_pA, RB_HIT_NONE, nullptr), -1.0f);
    EXPECT_TRUE(m_pA->calls.empty());
}

// The network game's rules, as the driver tells them of collisions.
class CollisionLog : public QuietNetGame
{
public:
    void CarToCarCollision(CarDriver* a, CarDriver* b) override { pairs.emplace_back(a, b); }
    std::vector<std::pair<CarDriver*, CarDriver*>> pairs;
};

// In a network game each step's collision with another car reaches the game once; this machine (not
// hosting) speaks only of its own car's, and an explosion is no collision.
TEST_F(DamageFactorTest, ANetworkGameHearsOfEachStepsCollisionOfTheOwnCar)
{
    CollisionLog game;
    ScopedGlobal<NetGame*> useGame(kzGame::s_pNetGame, &game);
    ScopedGlobal<bool> network(g_GameDataSettings.bNetworkGame, true);
    ComputerCar& a = *m_pA;
    struct Case
    {
        const char* name;
        CarDriver* victim;
        int32_t kind;
        CarDriver* by;
        bool told;
    };
    const Case cases[] = {
        {"the own car hit by another", m_pPlayer.get(), RB_HIT_CONTACT, &a, true},
        {"another hit by the own car", &a, RB_HIT_CONTACT, m_pPlayer.get(), true},
        {"two other cars", m_pB.get(), RB_HIT_CONTACT, &a, false},
        {"the own car in another's blast", m_pPlayer.get(), RB_HIT_EXPLOSION, &a, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        game.pairs.clear();
        StrengthOf(*c.victim, c.kind, c.by);
        const std::vector<std::pair<CarDriver*, CarDriver*>> expected =
            c.told ? std::vector<std::pair<CarDriver*, CarDriver*>>{{c.victim, c.by}}
                   : std::vector<std::pair<CarDriver*, CarDriver*>>{};
        EXPECT_EQ(game.pairs, expected);
    }
    g_GameDataSettings.bNetworkGame = false;
    game.pairs.clear();
    StrengthOf(*m_pPlayer, RB_HIT_CONTACT, &a);
    EXPECT_TRUE(game.pairs.empty()) << "outside network games";
}

// --- grouping contacts into impacts ---------------------------------------------------------------

// The player's car at rest, no other driver: each impact's strength is inverse mass x impulse.
class GroupingTest : public DamageFactorTest
{
protected:
    std::vector<ImpactCall> Group(const std::vector<std::pair<Vec3, Vec3>>& contacts, const std::vector<float>& impulses)
    {
        PlayerCar& p = *m_pPlayer;
        p.calls.clear();
        TRigidBody* body = p.m_Car.m_pBody;
        body->ReleaseContactReports();
        Hit(p, RB_HIT_CONTACT, nullptr, impulses[0]);
        for (size_t i = 0; i < contacts.size(); ++i)
            AddContact(p, contacts[i].first, contacts[i].second, impulses[i] * body->m_mass);
        p.ProcessContacts(kStep);
        body->ReleaseContactReports();
        return p.calls;
    }
    float InvMass() const { return m_pPlayer->m_Car.m_pBody->m_invMass; }
    float Mass() const { return m_pPlayer->m_Car.m_pBody->m_mass; }
};

// Seven contacts above the car's mass and one below it: the six strongest count, strongest first.
TEST_F(GroupingTest, OnlyTheSixStrongestContactsAboveTheMassCount)
{
    // Normals along the cube's diagonals: no two agree enough to pair.
    std::vector<std::pair<Vec3, Vec3>> contacts;
    const float k = 1.0f / std::sqrt(3.0f);
    for (int32_t i = 0; i < 8; ++i)
        contacts.push_back({Vec3{-0.6f + 0.15f * float(i), 0.7f, 2.2f},
                            Vec3{(i & 1) ? k : -k, (i & 2) ? k : -k, (i & 4) ? k : -k}});
    const std::vector<float> impulses = {3.0f, 7.0f, 0.5f, 5.0f, 2.0f, 8.0f, 4.0f, 6.0f};
    const std::vector<ImpactCall> calls = Group(contacts, impulses);
    ASSERT_EQ(calls.size(), 6u);
    const float expected[] = {8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f};
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_FALSE(calls[i].hasPointB) << i;
        EXPECT_FLOAT_EQ(calls[i].strength, InvMass() * expected[i] * Mass()) << i;
    }
}

TEST_F(GroupingTest, TwoContactsOnOneFaceWithNormalsCloseEnoughBecomeOneSweptImpact)
{
    struct Case
    {
        const char* name;
        Vec3 second;        // point of the weaker contact
        float degreesApart; // its normal turned from the first's about y
        bool paired;
    };
    const Case cases[] = {
        {"30 degrees apart on the front", Vec3{-0.5f, 0.7f, 2.2f}, 30.0f, true},
        {"45 degrees apart on the front (cosine 0.707)", Vec3{-0.5f, 0.7f, 2.2f}, 45.0f, false},
        {"the same normal, front and rear", Vec3{-0.5f, 0.7f, -2.2f}, 0.0f, false},
        {"the same normal, front and the corner to the left side", Vec3{0.85f, 0.5f, 2.2f}, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float a = c.degreesApart * MATH_PI / 180.0f;
        const Vec3 first{0.5f, 0.7f, 2.2f};
        const Vec3 turned{-std::sin(a), 0.0f, -std::cos(a)};
        const std::vector<ImpactCall> calls = Group({{first, kIntoFront}, {c.second, turned}}, {3.0f, 2.0f});
        if (c.paired)
        {
            ASSERT_EQ(calls.size(), 1u);
            const ImpactCall& i = calls[0];
            EXPECT_TRUE(i.hasPointB);
            EXPECT_NEAR((i.pointA - ModelPoint(*m_pPlayer, first)).Length(), 0.0f, 1e-4f);
            EXPECT_NEAR((i.pointB - ModelPoint(*m_pPlayer, c.second)).Length(), 0.0f, 1e-4f);
            EXPECT_NEAR((i.normal - turned).Length(), 0.0f, 1e-6f) << "the pair takes the second's normal";
            EXPECT_FLOAT_EQ(i.strength, InvMass() * 5.0f * Mass());
        }
        else
        {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_FALSE(calls[0].hasPointB);
            EXPECT_FALSE(calls[1].hasPointB);
        }
    }
}

// --- awards ---------------------------------------------------------------------------------------

// The player's car heading north, a computer car 4.4 further on heading south: their fronts meet at
// z = 2.2. The database's player record is paid, and its race's clock takes the time.
class AwardsTest : public CarImpactsTest
{
protected:
    void SetUp() override
    {
        CarImpactsTest::SetUp();
        if (HasFatalFailure())
            return;
        m_pRecord = MakeDatabase();
        ASSERT_NE(m_pDB->m_pCurrentRace, nullptr);
        m_pPlayer = std::make_unique<PlayerCar>();
        m_pVictim = std::make_unique<ComputerCar>();
        // The hits here are about the pay: the cars stay whole, neither bent nor split by chance.
        for (CarDriver* d : {static_cast<CarDriver*>(m_pPlayer.get()), static_cast<CarDriver*>(m_pVictim.get())})
            d->m_Car.m_pHierarchy->m_bCanBend = d->m_Car.m_pHierarchy->m_bCanSplit = 0;
        Place(*m_pPlayer, 0.0f, 0.0f, false, 0.0f);
        Place(*m_pVictim, 0.0f, 4.4f, true, 0.0f);
        kzGame::s_pLocalCar = m_pPlayer.get();
        kzGame::s_pFirstOpponent = m_pVictim.get();
    }
    void TearDown() override
    {
        kzGame::s_pLocalCar = nullptr;
        kzGame::s_pFirstOpponent = nullptr;
        m_pVictim.reset();
        m_pPlayer.reset();
        CarImpactsTest::TearDown();
    }

    struct Paid
    {
        int64_t credits;
        int32_t time;
        int32_t damage;
    };
    // One impact on the victim at the world point, from the given driver.
    Paid Impact(const Vec3& worldPoint, const Vec3& normal, float strength, CarDriver* other)
    {
        const uint32_t credits = m_pRecord->m_uCredits;
        const float time = m_pDB->m_pCurrentRace->m_fCountdown;
        const int32_t before = m_pVictim->m_Car.GetHealthPercent();
        m_pVictim->HandleImpact(normal, worldPoint, Vec3{0.0f, 0.0f, 0.0f}, false, Vec3{0.0f, 0.0f, 0.0f},
                                ModelMatrix(*m_pVictim), other, strength);
        return Paid{int64_t(m_pRecord->m_uCredits) - int64_t(credits),
                    int32_t(m_pDB->m_pCurrentRace->m_fCountdown - time), before - m_pVictim->m_Car.GetHealthPercent()};
    }
    void Heal()
    {
        TCarDamage& d = m_pVictim->m_Car.m_Damage;
        for (int32_t& part : d.m_PartDamage)
            part = 0;
        d.m_bWasted = 0;
        d.m_DamageFlags = 0;
        d.m_DamageSource = nullptr;
    }

    PlayerInfo* m_pRecord = nullptr;
    std::unique_ptr<PlayerCar> m_pPlayer;
    std::unique_ptr<ComputerCar> m_pVictim;
};

TEST_F(AwardsTest, ThePlayerIsPaidWhenAtLeastAsFastAndTwiceForAHeadOnAboveTheSpeed)
{
    struct Case
    {
        const char* name;
        float playerSpeed;  // along +z
        float victimSpeed;  // along -z (negative: along +z)
        bool explosion;
        bool byPlayer;
        bool side;          // on the victim's side, not its front
        int32_t times;      // awards paid
        bool headOn;
    };
    const Case cases[] = {
        {"head on at 4.5 each", 4.5f, 4.5f, false, true, false, 2, true},
        {"head on at 4.4 exactly", 4.4f, 4.4f, false, true, false, 1, false},
        {"the player slower", 3.0f, 5.0f, false, true, false, 0, false},
        {"as fast, below the head-on speed", 4.0f, 4.0f, false, true, false, 1, false},
        {"into the back of a slower car", 10.0f, -5.0f, false, true, false, 1, false},
        {"the player's explosion, the player standing", 0.0f, 5.0f, true, true, false, 1, false},
        {"on the side, head-on speeds", 6.0f, 6.0f, false, true, true, 1, false},
        {"hit by nobody", 6.0f, 6.0f, false, false, false, 0, false},
    };
    const int32_t credits = diff_Value(g_DifficultyTables.CarDamageCredits);
    const float time = diff_Value(g_DifficultyTables.CarDamageTime);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Heal();
        const size_t popupsBefore = Popups().size();
        m_pVictim->m_Car.m_pBody->m_hitKind = c.explosion ? RB_HIT_EXPLOSION : RB_HIT_CONTACT;
        Entering(*m_pPlayer, Vec3{0.0f, 0.0f, c.playerSpeed});
        Entering(*m_pVictim, Vec3{0.0f, 0.0f, -c.victimSpeed});
        // The side point is by the victim's front wheel, short of its front fifth.
        const Vec3 point = c.side ? ModelPoint(*m_pVictim, Vec3{0.85f, 0.7f, 1.5f}) : Vec3{0.0f, 0.7f, 2.2f};
        const Vec3 normal = c.side ? Vec3{-1.0f, 0.0f, 0.0f} : kIntoFront;
        const Paid paid = Impact(point, normal, 30.0f, c.byPlayer ? m_pPlayer.get() : nullptr);
        ASSERT_GT(paid.damage, 0);
        EXPECT_EQ(paid.credits, int64_t(c.times) * paid.damage * credits);
        EXPECT_EQ(paid.time, c.times * int32_t(float(paid.damage) * time));
        const std::vector<std::string> popups = Popups();
        const bool headOn = popups.size() > popupsBefore && popups.back() == "Head-on!";
        EXPECT_EQ(headOn, c.headOn);
    }
}

// The impact that wastes the car marks the player as its cause and pays the wasting on top, outside
// network games; an impact that does no damage pays nothing.
TEST_F(AwardsTest, WastingPaysItsBonusOutsideNetworkGames)
{
    const int32_t perPoint = diff_Value(g_DifficultyTables.CarDamageCredits);
    for (const bool network : {false, true})
    {
        SCOPED_TRACE(network ? "network game" : "single player");
        Heal();
        g_GameDataSettings.bNetworkGame = network;
        m_pVictim->m_Car.m_pBody->m_hitKind = RB_HIT_CONTACT;
        Entering(*m_pPlayer, Vec3{0.0f, 0.0f, 3.0f});
        Entering(*m_pVictim, Vec3{0.0f, 0.0f, -2.0f});
        const size_t popupsBefore = Popups().size();
        const Paid paid = Impact(Vec3{0.0f, 0.7f, 2.2f}, kIntoFront, 200.0f, m_pPlayer.get());
        const TCarDamage& d = m_pVictim->m_Car.m_Damage;
        ASSERT_TRUE(d.m_bWasted);
        EXPECT_EQ(paid.damage, 100);
        EXPECT_EQ(d.m_DamageFlags & 2u, 2u);
        EXPECT_EQ(d.m_DamageSource, m_pPlayer.get());
        const std::vector<std::string> popups = Popups();
        if (network)
        {
            EXPECT_EQ(paid.credits, 100 * perPoint);
            EXPECT_EQ(popups.size(), popupsBefore);
        }
        else
        {
            EXPECT_EQ(paid.credits, 100 * perPoint + diff_Value(g_DifficultyTables.CarWasteCredits));
            EXPECT_EQ(paid.time, int32_t(100.0f * diff_Value(g_DifficultyTables.CarDamageTime)) +
                                     diff_Value(g_DifficultyTables.CarWasteTime));
            ASSERT_EQ(popups.size(), popupsBefore + 1);
            EXPECT_EQ(popups.back(), "Scrapped!");
        }
        // Wasted already: no more damage, nothing more paid.
        const Paid again = Impact(Vec3{0.0f, 0.7f, 2.2f}, kIntoFront, 200.0f, m_pPlayer.get());
        EXPECT_EQ(again.damage, 0);
        EXPECT_EQ(again.credits, 0);
    }
}

TEST_F(AwardsTest, IgnoredImpactsDoNothing)
{
    m_pVictim->m_bIgnoreImpacts = 1;
    Entering(*m_pPlayer, Vec3{0.0f, 0.0f, 9.0f});
    const Paid paid = Impact(Vec3{0.0f, 0.7f, 2.2f}, kIntoFront, 30.0f, m_pPlayer.get());
    EXPECT_EQ(paid.damage, 0);
    EXPECT_EQ(paid.credits, 0);
}

// --- repair ---------------------------------------------------------------------------------------

// Moves the first vertex of the first mesh that keeps its undamaged vertices by the offset.
void Dent(TCar& car, const Vec3& offset)
{
    // The first mesh below the body's root node that keeps its undamaged vertices, the kind the
    // repair mends.
    THierarchy* h = car.m_pHierarchy;
    const std::function<int32_t(const THierarchyNode*)> find = [&](const THierarchyNode* node) -> int32_t {
        for (; node; node = node->m_pNextSibling)
        {
            if (node->m_uKind == HNODE_MESH && h->m_pOriginalVertices[node->m_iIndex] && h->m_ppMeshes[node->m_iIndex])
                return node->m_iIndex;
            const int32_t below = find(node->m_pFirstChild);
            if (below >= 0)
                return below;
        }
        return -1;
    };
    const int32_t m = find(h->GetNode(h->m_RootNode)->m_pFirstChild);
    ASSERT_GE(m, 0) << "the demo body keeps no undamaged vertices";
    bool done = false;
    hie_ForEachPosition(h->m_ppMeshes[m], [&](uint8_t* p, int32_t) {
        if (!done)
            hie_StoreVec3(p, hie_LoadVec3(p) + offset);
        done = true;
    });
}

// The local player's car and a computer car, the player's record and its wallet.
class RepairTest : public AwardsTest
{
protected:
    void Damage(TCar& car, int32_t engine, int32_t transmission, int32_t wheel)
    {
        car.m_Damage.m_PartDamage[CARPART_ENGINE] = engine;
        car.m_Damage.m_PartDamage[CARPART_TRANSMISSION] = transmission;
        car.m_Damage.m_PartDamage[CARPART_LF_WHEEL] = wheel;
        car.m_Damage.m_DamageEventCount = 3;
    }
    int64_t Spent(CarDriver& driver, float dt, bool instant)
    {
        const uint32_t before = m_pRecord->m_uCredits;
        driver.Repair(dt, true, instant);
        return int64_t(before) - int64_t(m_pRecord->m_uCredits);
    }
    int32_t Cost() const { return diff_Value(g_DifficultyTables.RepairCost); }
};

TEST_F(RepairTest, AnInstantRepairFinishesInOneCallAndChargesEveryPoint)
{
    TCar& car = m_pPlayer->m_Car;
    Damage(car, 40, 20, 10);
    Dent(car, Vec3{0.0f, 0.0f, -0.5f});
    m_pPlayer->m_RepairState = 2;
    EXPECT_EQ(Spent(*m_pPlayer, 0.0f, true), 70 * Cost());
    for (int32_t part : car.m_Damage.m_PartDamage)
        EXPECT_EQ(part, 0);
    EXPECT_EQ(carsim_MovedVertices(car), 0);
    EXPECT_EQ(car.GetHealthPercent(), 100);
    EXPECT_EQ(m_pPlayer->m_RepairState, 0);
    EXPECT_EQ(car.m_Damage.m_DamageEventCount, 0);
    EXPECT_EQ(Popups().back(), "Repairs: " + std::to_string(70 * Cost()));
    EXPECT_EQ(g_Plays2D, std::vector<int32_t>{kRepairFailSample}) << "the body was restored in that call";
}

// While the body is still dented, each call mends dt x 80 points of every part; once it is whole the
// rest goes at once.
TEST_F(RepairTest, AGradualRepairMendsThePartsStepByStepUntilTheBodyIsWhole)
{
    TCar& car = m_pPlayer->m_Car;
    Damage(car, 40, 20, 5);
    Dent(car, Vec3{0.0f, 0.0f, -0.25f});
    m_pPlayer->m_RepairState = 1;
    // 0.1 s mends 8 points of each part and 0.1 of the dent.
    EXPECT_EQ(Spent(*m_pPlayer, 0.1f, false), (8 + 8 + 5) * Cost());
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_ENGINE], 32);
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_TRANSMISSION], 12);
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_LF_WHEEL], 0);
    EXPECT_EQ(m_pPlayer->m_RepairState, 1);
    EXPECT_EQ(g_Plays2D, std::vector<int32_t>{kRepairSample});
    EXPECT_EQ(Spent(*m_pPlayer, 0.1f, false), (8 + 8) * Cost());
    EXPECT_GT(carsim_MovedVertices(car), 0);
    // The dent's last 0.05 goes: something still moved, so the parts mend by their 8 points.
    EXPECT_EQ(Spent(*m_pPlayer, 0.1f, false), (8 + 4) * Cost());
    EXPECT_EQ(carsim_MovedVertices(car), 0);
    EXPECT_EQ(m_pPlayer->m_RepairState, 1);
    // Whole: the engine's 16 points left go at once, and the repair is over.
    EXPECT_EQ(Spent(*m_pPlayer, 0.1f, false), 16 * Cost());
    EXPECT_EQ(car.m_Damage.m_PartDamage[CARPART_ENGINE], 0);
    EXPECT_EQ(m_pPlayer->m_RepairState, 0);
    EXPECT_EQ(g_Plays2D.back(), kRepairFailSample);
    EXPECT_FLOAT_EQ(m_pPlayer->m_RepairTime, 0.4f);
}

// Repairing a split car charges the weld once, when it is welded, and not again while the parts mend.
TEST_F(RepairTest, AWeldIsChargedOnceThenThePartsAsUsual)
{
    TCar& car = m_pPlayer->m_Car;
    Dent(car, Vec3{0.0f, 0.0f, -1.0f});
    car.Split(0);
    ASSERT_TRUE(car.m_bSplit);
    Damage(car, 40, 0, 0);
    const size_t popups = Popups().size();
    EXPECT_EQ(Spent(*m_pPlayer, 0.1f, false), int64_t(DRIVER_WELD_COST) + 8 * Cost());
    EXPECT_FALSE(car.m_bSplit);
    EXPECT_FALSE(car.m_Damage.m_bWasted);
    std::vector<std::string> shown = Popups();
    ASSERT_EQ(shown.size(), popups + 2);
    EXPECT_EQ(shown[popups], "Welding: 2000");
    EXPECT_EQ(Spent(*m_pPlayer, 0.1f, false), 8 * Cost());
    shown = Popups();
    ASSERT_EQ(shown.size(), popups + 3);
    EXPECT_EQ(shown.back(), "Repairs: " + std::to_string(8 * Cost()));
}

TEST_F(RepairTest, FreeRepairsAndComputerCarsCostNothing)
{
    struct Case
    {
        const char* name;
        bool computer;
        bool free;
        bool split;
        std::vector<std::string> popups;
    };
    const Case cases[] = {
        {"the player's free repair", false, true, false, {"Free repair"}},
        {"the player's free weld", false, true, true, {"Free weld", "Free repair"}},
        {"a computer car's repair", true, false, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CarDriver& driver = c.computer ? static_cast<CarDriver&>(*m_pVictim) : *m_pPlayer;
        driver.m_bFreeRepair = c.free;
        if (c.split)
            driver.m_Car.Split(2);
        Damage(driver.m_Car, 30, 30, 0);
        const size_t before = Popups().size();
        EXPECT_EQ(Spent(driver, 0.0f, true), 0);
        const std::vector<std::string> popups = Popups();
        EXPECT_EQ(std::vector<std::string>(popups.begin() + long(before), popups.end()), c.popups);
        EXPECT_EQ(driver.m_Car.m_Damage.m_PartDamage[CARPART_ENGINE], 0);
        EXPECT_FALSE(driver.m_Car.m_bSplit);
    }
}

// Without its text the charge is still made; the log says so in place of the popup.
TEST_F(RepairTest, AMissingCostTextIsLoggedAndTheRepairStillCharged)
{
    TempLog log;
    CarDriver::FreeBonusStrings();
    Damage(m_pPlayer->m_Car, 10, 0, 0);
    const size_t before = Popups().size();
    EXPECT_EQ(Spent(*m_pPlayer, 0.0f, true), 10 * Cost());
    CarDriver::LoadBonusStrings();
    EXPECT_EQ(Popups().size(), before);
    EXPECT_EQ(log.Count("Big time error, repair cost string was not found!\n"), 1);
}

// --- the replay's records -------------------------------------------------------------------------

// A recording stream made before the drivers (they make their channels when they are built); each
// frame's records are read back by playing the stream back over them.
class RecordsTest : public CarImpactsTest
{
protected:
    void SetUp() override
    {
        m_pStream = std::make_unique<TReplayStream>(1u << 22);
        g_pReplayStream = m_pStream.get();
        CarImpactsTest::SetUp();
    }
    void TearDown() override
    {
        CarImpactsTest::TearDown();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }
    void Record(const std::function<void()>& work)
    {
        m_pStream->SetMode(REPLAY_MODE_RECORD);
        m_pStream->BeginFrame(m_Time += 1.0f);
        work();
        m_pStream->EndFrame();
    }
    // Back over everything recorded: every record reaches its driver.
    void PlayBack()
    {
        m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
        m_pStream->SetDirection(-1);
        m_pStream->PlayTo(0.0f);
        m_pStream->SetMode(REPLAY_MODE_OFF);
        m_pStream->SetDirection(1);
    }
    static std::vector<uint8_t> Words(const std::vector<uint32_t>& words)
    {
        std::vector<uint8_t> out;
        for (uint32_t w : words)
            le_PutU32(out, w);
        return out;
    }
    static uint32_t Bits(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    static std::vector<uint8_t> BendRecord(int32_t kind, const float angles[3], const Vec3& pivot, float referenceZ)
    {
        return Words({uint32_t(kind), Bits(angles[0]), Bits(angles[1]), Bits(angles[2]), Bits(pivot.x), Bits(pivot.y),
                      Bits(pivot.z), Bits(referenceZ)});
    }
    static std::vector<uint8_t> ImpactRecord(const std::vector<uint8_t>& changes)
    {
        std::vector<uint8_t> out = Words({uint32_t(changes.size())});
        out.insert(out.end(), changes.begin(), changes.end());
        return out;
    }
    static std::vector<uint8_t> ChangeRecord()
    {
        const uint8_t* p = THierarchy::GetChangeRecord();
        return std::vector<uint8_t>(p, p + THierarchy::GetChangeRecordLength());
    }

    std::unique_ptr<TReplayStream> m_pStream;
    float m_Time = 0.0f;
    ScopedGlobal<THierarchyDamageOptions> m_KeepOptions{g_HierarchyDamageOptions};
};

TEST_F(RecordsTest, AnImpactRecordsItsChangeListThenItsBendOrSplit)
{
    struct Case
    {
        const char* name;
        int32_t bendChance;
        int32_t splitChance;
    };
    const Case cases[] = {{"a dent", 0, 0}, {"a dent that bends", 100, 0}, {"a dent that splits", 0, 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pStream->Reset();
        g_HierarchyDamageOptions.iChanceOfBend = c.bendChance;
        g_HierarchyDamageOptions.iChanceOfSplit = c.splitChance;
        ComputerCar car;
        MakeBodyDentable(car.m_Car, 1.0f);
        Place(car, 0.0f, 0.0f, false, 0.0f);
        const Pose before = car.m_Car.m_pBody->m_pose;
        std::vector<uint8_t> changes;
        Record([&] {
            car.HandleImpact(kIntoFront, ModelPoint(car, kFrontPoint), Vec3{0.0f, 0.0f, 0.0f}, false,
                             Vec3{0.0f, 0.0f, 0.0f}, ModelMatrix(car), nullptr, 40.0f);
            changes = ChangeRecord();
        });
        PlayBack();
        EXPECT_GT(carsim_MovedVertices(car.m_Car), 0);
        ASSERT_EQ(car.On(DRIVER_CHANNEL_IMPACT).size(), 1u);
        EXPECT_EQ(car.On(DRIVER_CHANNEL_IMPACT)[0], ImpactRecord(changes));
        EXPECT_EQ(car.m_Car.m_bBent, c.bendChance > 0);
        EXPECT_EQ(car.m_Car.m_bSplit, c.splitChance > 0);
        const std::vector<std::vector<uint8_t>> bends = car.On(DRIVER_CHANNEL_BEND);
        const std::vector<std::vector<uint8_t>> splits = car.On(DRIVER_CHANNEL_SPLIT);
        if (c.bendChance > 0)
        {
            const TCar& t = car.m_Car;
            ASSERT_EQ(bends.size(), 1u);
            EXPECT_EQ(bends[0], BendRecord(DRIVER_BEND_BEND, t.m_BendAngles, t.m_BendPivot, t.m_BendReferenceZ));
            // Bent about x at one end, the car stands pitched on its wheels, where it was.
            const Pose& after = car.m_Car.m_pBody->m_pose;
            EXPECT_NE(t.m_BendAngles[0], 0.0f);
            EXPECT_NE(quat_Dot(after.q, before.q), 1.0f);
            EXPECT_EQ(after.pos.z, before.pos.z);
        }
        else
        {
            EXPECT_TRUE(bends.empty());
        }
        if (c.splitChance > 0)
        {
            ASSERT_EQ(splits.size(), 1u);
            EXPECT_EQ(splits[0], Words({uint32_t(DRIVER_SPLIT_SPLIT), uint32_t(car.m_Car.m_SplitAxis)}));
            EXPECT_TRUE(car.m_Car.m_Damage.m_bWasted);
            EXPECT_TRUE(car.m_Car.m_pBody->m_bKeepContactReports) << "the half's body feels no contacts";
        }
        else
        {
            EXPECT_TRUE(splits.empty());
        }
    }
}

// The repair writes the weld and the unbend (with the bend the car had) before the body's records;
// an instant repair's two steps give two.
TEST_F(RecordsTest, ARepairRecordsTheWeldTheUnbendAndTheBodysSteps)
{
    const float angles[3] = {0.2f, -0.1f, 0.0f};
    const Vec3 pivot{0.0f, 1.0f, 1.2f};
    for (const bool split : {true, false})
    {
        SCOPED_TRACE(split ? "split" : "bent");
        m_pStream->Reset();
        ComputerCar car;
        Place(car, 0.0f, 0.0f, false, 0.0f);
        if (split)
            car.m_Car.Split(2);
        else
            car.m_Car.Bend(angles[0], angles[1], angles[2], pivot, -2.2f, false);
        Record([&] { car.Repair(0.0f, false, true); });
        PlayBack();
        EXPECT_FALSE(car.m_Car.m_bSplit);
        EXPECT_FALSE(car.m_Car.m_bBent);
        EXPECT_EQ(car.On(DRIVER_CHANNEL_IMPACT).size(), 2u);
        if (split)
        {
            EXPECT_EQ(car.On(DRIVER_CHANNEL_SPLIT), std::vector<std::vector<uint8_t>>{Words({DRIVER_SPLIT_JOIN})});
            EXPECT_TRUE(car.On(DRIVER_CHANNEL_BEND).empty());
        }
        else
        {
            EXPECT_EQ(car.On(DRIVER_CHANNEL_BEND),
                      std::vector<std::vector<uint8_t>>{BendRecord(DRIVER_BEND_UNBEND, angles, pivot, -2.2f)});
            EXPECT_TRUE(car.On(DRIVER_CHANNEL_SPLIT).empty());
        }
    }
}

// (The demo body has no bits to blow loose, and pushed up from its middle no vertex may leave it.)
TEST_F(RecordsTest, BlowingApartRecordsItsImpactWithoutDamagingTheParts)
{
    ComputerCar car;
    MakeBodyDentable(car.m_Car, 1.0f);
    Place(car, 0.0f, 0.0f, false, 0.0f);
    std::vector<uint8_t> changes;
    Record([&] {
        car.BlowApart();
        changes = ChangeRecord();
    });
    PlayBack();
    EXPECT_EQ(car.On(DRIVER_CHANNEL_IMPACT), std::vector<std::vector<uint8_t>>{ImpactRecord(changes)});
    for (int32_t part : car.m_Car.m_Damage.m_PartDamage)
        EXPECT_EQ(part, 0);
    EXPECT_TRUE(car.calls.empty());
}

// --- swapping cars --------------------------------------------------------------------------------

// The drivers exchange their cars' state; each keeps its replay identity. Afterwards both drive,
// collide, are found by their (new) bodies and record on their own channels.
TEST_F(RecordsTest, SwappedCarsDriveCollideAreFoundAndRecordOnTheirOwnChannels)
{
    PlayerCar p;
    ComputerCar a;
    ScopedGlobal useLocal(kzGame::s_pLocalCar, static_cast<HumanDriver*>(&p));
    ScopedGlobal useOpponents(kzGame::s_pFirstOpponent, static_cast<CarDriver*>(&a));
    a.m_Car.m_Damage.m_PartDamage[CARPART_ENGINE] = 30;
    TRigidBody* const pBody = p.m_Car.m_pBody;
    TRigidBody* const aBody = a.m_Car.m_pBody;
    THierarchy* const aHierarchy = a.m_Car.m_pHierarchy;
    const int32_t pClient = p.m_Car.GetClientId();
    const int32_t pCarChannel = p.m_Car.m_ReplayChannels[0];
    const int32_t pImpactChannel = p.m_ReplayChannels[DRIVER_CHANNEL_IMPACT];

    p.SwapCars(&a);
    EXPECT_EQ(p.m_Car.m_pBody, aBody);
    EXPECT_EQ(a.m_Car.m_pBody, pBody);
    EXPECT_EQ(p.m_Car.m_pHierarchy, aHierarchy);
    EXPECT_EQ(p.m_Car.m_Damage.m_PartDamage[CARPART_ENGINE], 30);
    EXPECT_EQ(a.m_Car.m_Damage.m_PartDamage[CARPART_ENGINE], 0);
    EXPECT_EQ(p.m_Car.GetClientId(), pClient);
    EXPECT_EQ(p.m_Car.m_ReplayChannels[0], pCarChannel);
    EXPECT_EQ(p.m_ReplayChannels[DRIVER_CHANNEL_IMPACT], pImpactChannel);
    EXPECT_EQ(FindDriverByBody(aBody), &p);
    EXPECT_EQ(FindDriverByBody(pBody), &a);
    ASSERT_EQ(m_pStream->GetClient(p.m_Car.GetClientId()), static_cast<TReplayClient*>(&p.m_Car));

    // Head on at 8 each: both take impacts naming the other.
    Place(p, 0.0f, -5.0f, false, 8.0f);
    Place(a, 0.0f, 5.0f, true, 8.0f);
    for (int32_t i = 0; i < 40 && (p.calls.empty() || a.calls.empty()); ++i)
        Record([&] { Steps({&p, &a}, 1); });
    ASSERT_FALSE(p.calls.empty());
    ASSERT_FALSE(a.calls.empty());
    EXPECT_EQ(p.calls[0].other, &a);
    EXPECT_EQ(a.calls[0].other, &p);
    PlayBack();
    EXPECT_EQ(p.On(DRIVER_CHANNEL_IMPACT).size(), p.calls.size());
    EXPECT_EQ(a.On(DRIVER_CHANNEL_IMPACT).size(), a.calls.size());
}

// The flag exchanges the cars at the next touch, and that touch does no damage here.
TEST_F(RecordsTest, SwapOnContactSwapsAtTheTouchAndClearsTheFlag)
{
    PlayerCar p;
    ComputerCar a;
    ScopedGlobal useLocal(kzGame::s_pLocalCar, static_cast<HumanDriver*>(&p));
    ScopedGlobal useOpponents(kzGame::s_pFirstOpponent, static_cast<CarDriver*>(&a));
    Place(p, 0.0f, 0.0f, false, 0.0f);
    Place(a, 0.0f, 4.4f, true, 0.0f);
    TRigidBody* const aBody = a.m_Car.m_pBody;
    p.m_bSwapOnContact = 1;
    Hit(p, RB_HIT_CONTACT, &a, 3.0f * p.m_Car.m_pBody->m_mass);
    AddContact(p, kFrontPoint, kIntoFront, 3.0f * p.m_Car.m_pBody->m_mass, &a);
    TRigidBody* const pBody = p.m_Car.m_pBody;
    p.ProcessContacts(kStep);
    pBody->ReleaseContactReports();
    EXPECT_EQ(p.m_Car.m_pBody, aBody);
    EXPECT_FALSE(p.m_bSwapOnContact);
    EXPECT_TRUE(p.calls.empty());
}

// --- the velocities entering a step ---------------------------------------------------------------

// A driver that has already updated in this step still answers the velocity it entered the last
// step with, as does one that has not: the step's contacts are compared at those speeds.
TEST_F(CarImpactsTest, EnteringVelocitiesAreThoseTheLastStepStartedFrom)
{
    ComputerCar a;
    ComputerCar b;
    Place(a, 0.0f, -10.0f, false, 6.0f);
    Place(b, -8.0f, 10.0f, true, 3.0f);
    a.Update(kStep);
    b.Update(kStep);
    const Vec3 enteredA = a.m_Car.m_pBody->m_velocity;
    const Vec3 enteredB = b.m_Car.m_pBody->m_velocity;
    TDynamics::Step(kStep);
    // The next step: a has updated, b not yet.
    a.Update(kStep);
    EXPECT_NE(a.m_Car.m_pBody->m_velocity.z, enteredA.z);
    EXPECT_EQ(a.GetEnteringVelocity().z, enteredA.z);
    EXPECT_EQ(b.GetEnteringVelocity().z, enteredB.z);
}

// The head-on crash of the car tool: the player's car at full throttle into a computer car at half
// throttle. Compared after the step that resolved it, both cars move one way at one speed and no
// head-on bonus could pay.
TEST_F(CarImpactsTest, AHeadOnCrashPaysTheHeadOnBonus)
{
    MakeDatabase();
    m_pFloor.reset();
    TDynamics::Shutdown();
    {
        TCarsimScene scene(TCarsimScript::Crash, 2);
        for (int32_t i = 0; i < 8 * CARSIM_STEPS_PER_SECOND; ++i)
        {
            scene.Step();
            scene.TakeEventLines();
        }
        ASSERT_FALSE(scene.Impacts().empty());
        // Every impact that damaged the slower computer car, front to front, pays the bonus once; the
        // player's own car earns nothing.
        int32_t damaging = 0;
        for (const TCarsimImpact& impact : scene.Impacts())
            if (impact.car == 1 && impact.healthAfter < impact.healthBefore)
                ++damaging;
        EXPECT_GE(damaging, 1);
        EXPECT_EQ(scene.HeadOns(), damaging);
        EXPECT_GT(scene.Crash()->CreditsWon(), 0);
        EXPECT_GT(scene.Crash()->TimeWon(), 0);
        EXPECT_LT(scene.Driver(1).m_Car.GetHealthPercent(), scene.Driver(0).m_Car.GetHealthPercent());
    }
    TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
    m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
}

// --- the body damage's hooks ----------------------------------------------------------------------

class OtherHooks : public THierarchyDamageHooks
{
public:
    bool IsNetworkGame() override { return false; }
    void SendBodyChange(THierarchy&, uint16_t) override {}
    void WriteChangeRecord(THierarchy&, const uint8_t*, int32_t) override {}
};

// The drivers' hooks are in place while a driver exists and answer the network switch; hooks put in
// by someone else are left alone.
TEST_F(CarImpactsTest, TheDamageHooksComeWithTheFirstDriverAndGoWithTheLast)
{
    ScopedGlobal<THierarchyDamageHooks*> keep(g_pHierarchyDamageHooks, nullptr);
    {
        ComputerCar a;
        THierarchyDamageHooks* hooks = g_pHierarchyDamageHooks;
        ASSERT_NE(hooks, nullptr);
        EXPECT_FALSE(hooks->IsNetworkGame());
        g_GameDataSettings.bNetworkGame = true;
        EXPECT_TRUE(hooks->IsNetworkGame());
        {
            ComputerCar b;
            EXPECT_EQ(g_pHierarchyDamageHooks, hooks);
        }
        EXPECT_EQ(g_pHierarchyDamageHooks, hooks) << "taken out while a driver was left";
    }
    EXPECT_EQ(g_pHierarchyDamageHooks, nullptr);
    OtherHooks other;
    g_pHierarchyDamageHooks = &other;
    {
        ComputerCar a;
        EXPECT_EQ(g_pHierarchyDamageHooks, &other);
    }
    EXPECT_EQ(g_pHierarchyDamageHooks, &other);
}
}  // namespace
