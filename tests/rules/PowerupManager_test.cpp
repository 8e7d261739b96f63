// The power-up manager on hand-made placements: the type table, the pickup box, the countdown and
// respawn, lasting timers and the catcher, type resolution on a scripted random sequence, the network
// rules, the replay's visibility both ways, held items and free recoveries, the save file, and the
// meteor storm on the demo's movable objects, and a lasting effect on the demo car.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "platform/sys/SysFile.h"
#include "rules/PowerupManager.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/HudTexts.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"
#include "tools/demogen/DemoObjects.h"
#include "tools/demogen/DemoPowerups.h"

namespace
{
// --- the scripted random sequence ---------------------------------------------------------------
std::vector<int32_t> g_Script;
// Index of the next value to hand out. It also counts the draws taken from the script, so a test
// can compare it with the script's length to prove that all of it was used.
size_t g_ScriptAt = 0;
// Counts draws past the end of the script, which g_ScriptAt cannot show because it stops at the
// script's size.
int g_ScriptOverrun = 0;

// Takes the place of the manager's random source through g_pfnPowerupRand. Past the end it returns
// 0 and counts the overrun instead of failing, so a test that draws more than it planned goes on
// and has to check g_ScriptOverrun itself.
int32_t Scripted()
{
    if (g_ScriptAt < g_Script.size())
        return g_Script[g_ScriptAt++];
    ++g_ScriptOverrun;
    return 0;
}

// Installs a new sequence and rewinds both counters, so it may be called repeatedly within a test.
// The fixture does not clear an old script in SetUp; a test whose result depends on the draws must
// call this first.
void Script(std::vector<int32_t> values)
{
    g_Script = std::move(values);
    g_ScriptAt = 0;
    g_ScriptOverrun = 0;
}

// --- what the manager plays ------------------------------------------------------------------------
int g_Sounds2D = 0;
int g_Sounds3D = 0;

// Knows two sample names and gives -1 for the rest. The handles 1 and 2 differ so that the pickup
// and respawn sounds are not the same sample.
int32_t FindSample(const char* name)
{
    return std::string(name) == "POWERUP" ? 1 : std::string(name) == "POWERUP_RESP" ? 2 : -1;
}
// Counts every 2D message whatever its arguments. A handle that is already valid is passed back; a
// negative one is answered with 10, so the caller receives a usable handle without real sound.
int32_t Msg2D(int32_t, float, uint32_t, float, int32_t handle)
{
    ++g_Sounds2D;
    return handle >= 0 ? handle : 10;
}
// The 3D counterpart answers a negative handle with 20, which keeps it apart from the 10 of the 2D
// side.
int32_t Msg3D(int32_t, float, uint32_t, const float*, const float*, float, int32_t handle)
{
    ++g_Sounds3D;
    return handle >= 0 ? handle : 20;
}

// The length is passed explicitly, so the buffer covers the characters without the string's
// terminating zero.
TBuffer Text(const std::string& text)
{
    return TBuffer(text.data(), int32_t(text.size()));
}

// Builds a replay record by hand: the kind as a little-endian 32-bit word at offset 0 and the
// placement's index as another at offset 4. Record(1, 1) therefore starts with the bytes 01 00 00
// 00 01 00 00 00.
std::vector<uint8_t> Record(uint32_t kind, uint32_t index)
{
    std::vector<uint8_t> r(POWERUP_RECORD_SIZE);
    le_WriteU32(r.data(), kind);
    le_WriteU32(r.data() + 4, index);
    return r;
}

// Gives a test an empty manager amid replaced globals: its own replay stream, scripted random
// numbers, counting sound callbacks, a message HUD and two players. Globals are swapped by
// ScopedGlobal members, which put the old values back when the fixture is destroyed, so a test may
// freely change them, as the network tests do.
class PowerupManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The names belong to the class and not to one manager, so they outlive it. Without this,
        // a name set by one test, such as "Bouncy" for type 33, would make that type catchable in
        // another.
        for (int32_t t = 0; t < POWERUP_TYPE_COUNT; ++t)
        {
            PowerupManager::SetPowerupName(t, nullptr);
            PowerupManager::SetInternalName(t, nullptr);
        }
        g_Sounds2D = g_Sounds3D = 0;
        TSoundFront front;
        front.pfnFindSample = FindSample;
        front.pfnMsg2D = Msg2D;
        front.pfnMsg3D = Msg3D;
        Sound_SetFront(&front);
        // The global has to point at this HUD before a test collects anything, because Ticker()
        // reads back the messages from this very object.
        m_pHud = std::make_unique<THudMessages>(nullptr, 640, 480);
        g_pHudMessages = m_pHud.get();
        m_pManager = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
        // The local player is set apart by kzGame::s_pLocalPlayer pointing at m_Player; this one
        // additionally carries a flag of its own.
        m_Remote.m_PlayerFlag = 1;
    }
    void TearDown() override
    {
        // The captured log goes to the console only after a failure, and before the members it is
        // read from are destroyed.
        if (HasFailure())
            std::printf("%s", m_Log.Text().c_str());
        // The manager goes first, while the sound front and the string pages it may have used are
        // still in place.
        m_pManager.reset();
        Sound_SetFront(nullptr);
        TStringsDatabase::UnloadAll();
    }

    // Places a power-up through the real text parser, so the type checks and the network rules
    // apply as for a file. Place(24, {0.5, 0, 0}) feeds it "24 0.500000 0.000000 0.000000 0 0.0".
    // The closing 0.0 is a delay that the parser replaces by its fixed one. Positions pass through
    // six decimals, so pick coordinates that survive this where an exact match matters.
    PlacedPowerup* Place(int32_t type, const Vec3& at)
    {
        const TBuffer text = Text(TString::Format("%d %f %f %f 0 0.0\n", int(type), double(at.x), double(at.y),
                                                  double(at.z)).c_str());
        TLex lex(text);
        const int32_t before = m_pManager->Placed().Count();
        m_pManager->ReadPlacements(lex, "test.txt");
        // The new entry is appended, so its index is the old count. An unchanged count means the
        // record was refused, and the caller gets nullptr.
        return m_pManager->Placed().Count() > before ? m_pManager->PlacedAt(before) : nullptr;
    }
    // A pickup test against a box car of half extents (1, 0.5, 2) standing at the origin.
    int32_t Touch() { return m_pManager->TestBody(&m_Player, m_pBody.get()); }
    std::vector<std::string> Ticker() const { return TickerTexts(*m_pHud); }

    // Declared before the ScopedGlobal that points at it. Members are destroyed in reverse order,
    // so the global is put back before the stream goes.
    TReplayStream m_Stream;
    ScopedGlobal<TReplayStream*> m_UseStream{g_pReplayStream, &m_Stream};
    ScopedGlobal<uint8_t> m_Network{kzGame::s_bNetworkGame, 0};
    // With no pedestrian manager, type resolution has to replace pedestrian types; the cases of
    // the scripted test count on this.
    ScopedGlobal<PedManager*> m_NoPeds{kzGame::s_pPedManager, nullptr};
    ScopedGlobal<TRadar*> m_NoRadar{kzGame::s_pRadar, nullptr};
    ScopedGlobal<MovableObjectManager*> m_NoObjects{kzGame::s_pMovableObjects, nullptr};
    // Draws made by the manager come from g_Script from here on; a test that wants real random
    // numbers overrides this again in its own scope.
    ScopedGlobal<int32_t (*)()> m_UseScript{g_pfnPowerupRand, Scripted};
    ScopedGlobal<TGameDataSettings> m_Settings{g_GameDataSettings, TGameDataSettings{}};
    ScopedGlobal<THudMessages*> m_KeepHud{g_pHudMessages};
    // The level time is printed in the manager's log lines, so a pickup in these tests is logged
    // with t=12.50 unless the test changes it.
    ScopedGlobal<float> m_KeepTime{kzGame::s_fLevelTime, 12.5f};
    PlayerInfo m_Player;
    PlayerInfo m_Remote;
    // Makes m_Player the local player, which decides between a 2D and a 3D pickup sound and
    // whether collecting starts a timer.
    ScopedGlobal<PlayerInfo*> m_UseLocal{kzGame::s_pLocalPlayer, &m_Player};
    // The half extents set the limits in the pickup cases: grown by 1 they become 2, 1.5 and 3.
    std::unique_ptr<TRigidBody> m_pBody{dyntest::MakeBody(1000.0f, Vec3{1.0f, 0.5f, 2.0f})};
    std::unique_ptr<THudMessages> m_pHud;
    TempLog m_Log;
    std::unique_ptr<PowerupManager> m_pManager;
};

// --- the type table --------------------------------------------------------------------------------

TEST(PowerupTypeTable, RowsAsListed)
{
    struct Case
    {
        int32_t type;
        // The initialisers follow the order duration, icon, hudRow, hudColumn, sparkleColour. Type
        // 22's {30, 7, 0, 11, 7} thus means 30 seconds, icon 7, row 0, column 11 and colour 7.
        PowerupTypeInfo row;
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0}},     {14, {0, 2, 0, 0, 1}},    {19, {0, 3, 0, 0, 3}},   {22, {30, 7, 0, 11, 7}},
        {28, {3, 7, 0, 1, 7}},    {30, {20, 7, 0, 3, 7}},   {35, {10, 7, 0, 7, 7}},  {40, {15, 7, 0, 12, 7}},
        {43, {10, 7, 3, 15, 7}},  {49, {0, 8, 1, 5, 8}},    {59, {10, 8, 1, 15, 8}}, {61, {10, 8, 2, 1, 8}},
        {62, {10, 8, 1, 2, 8}},   {66, {0, 8, 2, 6, 8}},    {69, {0, 6, 2, 8, 6}},   {72, {0, 5, 0, 0, 5}},
        {75, {5, 7, 2, 10, 7}},   {76, {0, 15, 3, 12, 10}}, {82, {0, 7, 2, 15, 7}},  {85, {5, 7, 3, 2, 7}},
        {88, {0, 8, 0, 0, 10}},   {95, {0, 9, 3, 9, 7}},    {96, {0, 0, 0, 0, 0}},   {99, {20, 7, 2, 3, 7}},
        {103, {0, 12, 0, 15, 9}}, {105, {0, 14, 3, 10, 9}}, {108, {0, 7, 4, 2, 7}},  {110, {20, 7, 4, 4, 7}},
    };
    for (const Case& c : cases)
    {
        const PowerupTypeInfo& r = g_PowerupTypeInfo[c.type];
        EXPECT_EQ(r.duration, c.row.duration) << c.type;
        EXPECT_EQ(r.icon, c.row.icon) << c.type;
        EXPECT_EQ(r.hudRow, c.row.hudRow) << c.type;
        EXPECT_EQ(r.hudColumn, c.row.hudColumn) << c.type;
        EXPECT_EQ(r.sparkleColour, c.row.sparkleColour) << c.type;
    }
    // The whole table is searched, not just the sampled rows, so a further type that lost its icon
    // would show up as an extra member of the set.
    std::set<int32_t> iconless;
    for (int32_t t = 0; t < POWERUP_TYPE_COUNT; ++t)
    {
        const PowerupTypeInfo& r = g_PowerupTypeInfo[t];
        // These are the bounds for every row: an icon below POWERUP_ICON_COUNT, a HUD row from 0
        // to 4, a HUD column from 0 to 15 and no negative duration.
        EXPECT_TRUE(r.icon >= 0 && r.icon < POWERUP_ICON_COUNT && r.hudRow >= 0 && r.hudRow <= 4 &&
                    r.hudColumn >= 0 && r.hudColumn <= 15 && r.duration >= 0.0f)
            << t;
        if (r.icon == 0)
            iconless.insert(t);
    }
    EXPECT_EQ(iconless, (std::set<int32_t>{0, 23, 96}));
    // Flags of 0 belong to types without a timer of their own. The two others are told apart by
    // later tests: 3 on type 75 counts uses and stays put during updates, while 5 on type 24 runs
    // down with time.
    EXPECT_EQ(PowerupTimerFlags(48), 0);
    EXPECT_EQ(PowerupTimerFlags(97), 0);
    EXPECT_EQ(PowerupTimerFlags(75), 3);
    EXPECT_EQ(PowerupTimerFlags(24), 5);
}

// --- the pickup test -------------------------------------------------------------------------------

TEST_F(PowerupManagerTest, PickupBoxIsTheBodysGrownByOneStrictlyInTheEarlierPose)
{
    // The limits used in the cases hold only if the body really has this shape, so a changed body
    // helper fails here and not as a puzzling miss further down.
    ASSERT_NE(m_pBody->m_pShape, nullptr);
    ASSERT_FLOAT_EQ(m_pBody->m_pShape->m_localBox.half.x, 1.0f);
    ASSERT_FLOAT_EQ(m_pBody->m_pShape->m_localBox.half.z, 2.0f);
    struct Case
    {
        const char* what;
        Vec3 point;
        // One quarter turn swaps the reach along x and z. A point at x = 2.5 is outside the
        // unturned box, which ends at 2, but inside the turned one, which reaches 3.
        float quarterTurns;  // of the previous pose about the vertical
        // Separating the two poses by 50 shows which of them is used: a point near the origin is
        // still hit, and one near the current pose is missed.
        Vec3 currentOffset;  // the current pose moved away from the previous one
        // Scaling a unit quaternion by s makes its squared length s * s. The scale goes on the
        // current pose alone, so a miss proves that this pose's quaternion is checked even though
        // the box is placed by the previous one.
        float quatScale;     // of the current pose's quaternion
        int32_t touched;
    };
    // The square roots give squared lengths of 1.21 and 1.19. The first must be refused and the
    // second accepted, which puts the allowed deviation from 1 between 0.19 and 0.21.
    const float s121 = std::sqrt(1.21f);
    const float s119 = std::sqrt(1.19f);
    const Case cases[] = {
        {"inside on x", {1.99f, 0, 0}, 0, {}, 1, 1},
        {"on the grown face", {2.0f, 0, 0}, 0, {}, 1, 0},
        {"inside on y", {0, 1.49f, 0}, 0, {}, 1, 1},
        {"on y's face", {0, 1.5f, 0}, 0, {}, 1, 0},
        {"inside on z", {0, 0, -2.99f}, 0, {}, 1, 1},
        {"beyond z", {0, 0, 3.01f}, 0, {}, 1, 0},
        {"x beyond unturned", {2.5f, 0, 0}, 0, {}, 1, 0},
        {"x within the turned length", {2.5f, 0, 0}, 1, {}, 1, 1},
        {"the previous pose counts", {0.5f, 0, 0}, 0, {50, 0, 0}, 1, 1},
        {"not the current one", {50.5f, 0, 0}, 0, {50, 0, 0}, 1, 0},
        {"|q|^2 off by 0.21", {0.5f, 0, 0}, 0, {}, s121, 0},
        {"|q|^2 off by 0.19", {0.5f, 0, 0}, 0, {}, s119, 1},
    };
    for (const Case& c : cases)
    {
        // A fresh manager for each case; otherwise power-ups from earlier cases would add to the
        // number touched.
        m_pManager = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
        ASSERT_NE(Place(24, c.point), nullptr);
        Pose prev;
        // A quaternion holds half the rotation angle. One quarter turn is pi/2, so half is pi/4
        // and both the y and w parts come to about 0.707.
        const float half = c.quarterTurns * 0.25f * std::numbers::pi_v<float>;
        prev.q.Set(0.0f, std::sin(half), 0.0f, std::cos(half));
        prev.pos = Vec3{0, 0, 0};
        m_pBody->m_prevPose = prev;
        m_pBody->m_pose = prev;
        // The current pose differs in position and quaternion length but keeps the direction of
        // the previous one, so a case tests one difference at a time.
        m_pBody->m_pose.pos = c.currentOffset;
        m_pBody->m_pose.q.Set(prev.q.x * c.quatScale, prev.q.y * c.quatScale, prev.q.z * c.quatScale,
                              prev.q.w * c.quatScale);
        EXPECT_EQ(Touch(), c.touched) << c.what;
    }
}

// Follows one power-up through a full cycle. From 120 the updates leave 60, then 0.01, then -0.03;
// the last value is below zero, so the countdown is set to 0 and the icon returns.
TEST_F(PowerupManagerTest, CountdownHidesThePowerupUntilItFallsBelowZero)
{
    PlacedPowerup* p = Place(24, Vec3{0.5f, 0, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->respawnDelay, POWERUP_RESPAWN_DELAY);
    EXPECT_EQ(Touch(), 1);
    EXPECT_EQ(p->countdown, 120.0f);
    EXPECT_EQ(p->bVisible, 0);
    // The line names the placed type first and the resolved type after "as"; they are equal here
    // because 24 is not a random kind.
    EXPECT_EQ(m_Log.Count("powerup: pickup type=24 as=24 at 0.5 0.0 0.0 t=12.50\n"), 1);
    EXPECT_EQ(g_Sounds2D, 1) << "the local player hears the pickup without a place";

    m_pManager->Update(60.0f, false, false, false, false, &m_Player);
    EXPECT_EQ(Touch(), 0) << "a running countdown collects nothing";
    m_pManager->Update(59.99f, false, false, false, false, &m_Player);
    EXPECT_GT(p->countdown, 0.0f);
    EXPECT_EQ(Touch(), 0);
    EXPECT_EQ(m_Log.Count("powerup: respawn"), 0);

    // The level time is a global that the test moves by hand. Update takes its step as an
    // argument, and the time only has to agree with the t=132.50 expected in the log.
    kzGame::s_fLevelTime = 132.5f;
    m_pManager->Update(0.04f, false, false, false, false, &m_Player);
    EXPECT_EQ(p->countdown, 0.0f);
    EXPECT_EQ(p->bVisible, 1);
    EXPECT_EQ(m_Log.Count("powerup: respawn type=24 at 0.5 0.0 0.0 t=132.50\n"), 1);
    EXPECT_EQ(g_Sounds3D, 1) << "the respawn sound at its place";
    EXPECT_EQ(Touch(), 1) << "collected again the frame after";

    // The second Touch set the countdown to 120 again, so a step of 120.5 brings it below zero at
    // once. The icon returns a second time while the count of 3D sounds stays at 1.
    m_pManager->Update(120.5f, false, false, false, false, &m_Player);
    EXPECT_EQ(p->bVisible, 1);
    EXPECT_EQ(g_Sounds3D, 1) << "each power-up plays its respawn sound once";
}

// Two steps of 60 are exact in floating point and leave precisely 0, not a value below it. Since a
// countdown of 0 means the power-up can be collected, it must be visible too.
TEST_F(PowerupManagerTest, ACountdownLandingOnZeroRespawnsTheIcon)
{
    PlacedPowerup* p = Place(24, Vec3{0.5f, 0, 0});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Touch(), 1);
    m_pManager->Update(60.0f, false, false, false, false, &m_Player);
    m_pManager->Update(60.0f, false, false, false, false, &m_Player);
    EXPECT_EQ(p->countdown, 0.0f);
    EXPECT_EQ(p->bVisible, 1) << "a live power-up is never left invisible";
}

TEST_F(PowerupManagerTest, UpgradesCashAndMissionPowerupsDoNotComeBack)
{
    // The last two types are the controls that do come back. The others must stay hidden although
    // the update of 200 is longer than the delay.
    for (int32_t type : {1, 13, 20, 71, 72, 24, 68})
    {
        m_pManager = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
        PlacedPowerup* p = Place(type, Vec3{0.5f, 0, 0});
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(Touch(), 1) << type;
        m_pManager->Update(200.0f, false, false, false, false, &m_Player);
        const bool back = type == 24 || type == 68;
        EXPECT_EQ(p->bVisible, back ? 1 : 0) << type;
        // A type that does not return keeps its countdown at 120: it is not run down at all, and a
        // running countdown is what blocks further pickups.
        EXPECT_EQ(p->countdown, back ? 0.0f : 120.0f) << type;
    }
    // Adding at a place takes the mission delay instead of the normal one. The manager used here
    // is the one left by the loop's last pass.
    PlacedPowerup* mission = m_pManager->AddPowerupAt(24, 10, 5, 0);
    ASSERT_NE(mission, nullptr);
    EXPECT_EQ(mission->respawnDelay, POWERUP_MISSION_DELAY);
    EXPECT_EQ(mission->position.y, 5.0f) << "no ground below: it stays where it was asked";
    // 111 is one past the highest valid type, so no entry is made and the caller receives nullptr.
    EXPECT_EQ(m_pManager->AddPowerupAt(111, 0, 0, 0), nullptr);
}

// --- placements ------------------------------------------------------------------------------------

TEST_F(PowerupManagerTest, PlacementRecordsTakeTheFixedDelayAndRefuseBadOnes)
{
    // Six records follow the comment, counted from 1. Records 2 and 3 have types outside the
    // range. Records 4 and 6 hold a position and a delay of the order of 1e40, beyond the largest
    // float of about 3.4e38. Records 1 and 5 remain.
    const TBuffer text = Text("// comment\n24 1 2 3 5 999.0\n111 0 0 0 0 0\n-1 0 0 0 0 0\n68 1" + std::string(40, '0') + ".0 0 0 0 0\n"
                              "87 4 5 6 0 1\n44 0 0 0 0 -1" + std::string(40, '0') + ".0\n");
    TLex lex(text);
    m_pManager->ReadPlacements(lex, "race.txt");
    ASSERT_EQ(m_pManager->Placed().Count(), 2);
    const PlacedPowerup* a = m_pManager->PlacedAt(0);
    EXPECT_EQ(a->type, 24);
    EXPECT_EQ(a->group, 5);
    // The 999.0 in the text is read but not used; a placed power-up gets the fixed delay whatever
    // its record says.
    EXPECT_EQ(a->respawnDelay, 120.0f);
    EXPECT_EQ(a->position.z, 3.0f);
    EXPECT_EQ(a->respawnVoice, -1);
    EXPECT_EQ(a->bVisible, 1);
    EXPECT_EQ(m_pManager->PlacedAt(1)->type, 87);
    EXPECT_EQ(m_Log.Count("powerup: skipped record"), 4);
    EXPECT_EQ(m_Log.Count("record 2 of 'race.txt'"), 1);
    EXPECT_EQ(m_Log.Count("record 6 of 'race.txt'"), 1);
}

TEST_F(PowerupManagerTest, ANetworkGamePlacesNoPedestrianOrTimePowerups)
{
    // Of these six types 24 alone survives in a network game. The same text is read in both modes,
    // so the difference comes from the flag and not from bad records.
    const std::string text = "44 0 0 0 0 0\n68 0 0 0 0 0\n24 0 0 0 0 0\n88 0 0 0 0 0\n69 0 0 0 0 0\n70 0 0 0 0 0\n";
    for (uint8_t network : {uint8_t(0), uint8_t(1)})
    {
        // The flag has to be set before the text is read, since refused types are dropped while
        // the records are parsed.
        kzGame::s_bNetworkGame = network;
        m_pManager = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
        const TBuffer buffer = Text(text);
        TLex lex(buffer);
        m_pManager->ReadPlacements(lex, "net.txt");
        EXPECT_EQ(m_pManager->Placed().Count(), network ? 1 : 6);
    }
}

// Compares the saved file byte for byte, so the header, the three decimals and the line order are
// all fixed by this test.
TEST_F(PowerupManagerTest, SaveWritesTheHeaderAndNamesOnlyNamedTypes)
{
    TestGameFolders folders("bkn_pmsave");
    // Type 24 gets a name and 41 stays without one, which shows that the "//Nitro" comment line is
    // left out entirely for an unnamed type.
    PowerupManager::SetPowerupName(24, "Nitro");
    // The bare file name is set by hand because the empty manager was not given one; the file then
    // appears under assets in the user folder.
    m_pManager->m_SaveFile = "saved.txt";
    Place(24, Vec3{1, 2, 3});
    Place(41, Vec3{-4.5f, 0, 0.25f});
    ASSERT_TRUE(m_pManager->SavePlacements());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(sys_ReadWholeFile((folders.Root() + "/user/assets/saved.txt").c_str(), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "//\n//Name\n//<int type> <vec3 pos> <int group> <float respawn_delay>\n//\n"
              "//Nitro\n24\n1.000 2.000 3.000 0 120.000\n"
              "41\n-4.500 0.000 0.250 0 120.000\n");
}

// --- collection ------------------------------------------------------------------------------------

TEST_F(PowerupManagerTest, ALastingPowerupTimesOnlyTheLocalPlayer)
{
    PlacedPowerup* p = Place(24, Vec3{0, 0, 0});
    // Collected directly for a remote player, without a body test: the pickup is heard in 3D but
    // leaves no timer on this machine.
    m_pManager->CollectPowerup(&m_Remote, p, Vec3{0, 0, 0});
    EXPECT_EQ(m_pManager->Timers().Count(), 0) << "remote players get no timer here";
    EXPECT_EQ(g_Sounds3D, 1) << "and are heard at their place";
    // Ends the countdown by hand so that the same entry is live again for the local player.
    p->countdown = 0.0f;
    m_pManager->CollectPowerup(&m_Player, p, Vec3{0, 0, 0});
    ASSERT_EQ(m_pManager->Timers().Count(), 1);
    const PowerupEffectTimer* t = m_pManager->FindTimer(24, &m_Player);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->time, 20.0f);
    EXPECT_EQ(t->flags, 5);
    // GiveNow adds the type's duration to a timer that is already running: 20 + 20 = 40. No second
    // timer appears, so the pointer found before still shows the new time.
    m_pManager->GiveNow(&m_Player, 24);
    EXPECT_EQ(t->time, 40.0f) << "giving extends the same timer";
    m_pManager->GiveNow(&m_Remote, 26);
    EXPECT_NE(m_pManager->FindTimer(26, &m_Remote), nullptr) << "giving times any player";
    m_pManager->GiveNow(&m_Player, 41);
    // A null player makes FindTimer match any player, so this proves that no one has a timer for
    // type 41.
    EXPECT_EQ(m_pManager->FindTimer(41, nullptr), nullptr) << "an instant power-up has no timer";
}

// Covers both outcomes while a type 22 timer runs. An unnamed pickup is lost and leaves the
// catcher running; a named one becomes a held item and uses the catcher up.
TEST_F(PowerupManagerTest, TheCatcherStoresTheNextNamedPowerupInsteadOfStartingIt)
{
    const TBuffer misc = Text("s_POWStringCaught \"Caught: \"\n");
    // The page name carries the current language suffix, because strings are looked up in the page
    // for that language.
    TStringsDatabase::AddPage(TString("Misc_Strings") + TStringsDatabase::GetSuffix(), misc);
    PowerupManager::SetPowerupName(33, "Bouncy");
    // Giving starts the catcher without a placed power-up, so the next pickup is the first one it
    // can catch.
    m_pManager->GiveNow(&m_Player, 22);
    PowerupEffectTimer* catcher = m_pManager->FindTimer(22, &m_Player);
    ASSERT_NE(catcher, nullptr);
    EXPECT_EQ(catcher->time, 30.0f);

    // Only type 33 was named above, so 34 is the unnamed case.
    PlacedPowerup* unnamed = Place(34, Vec3{0, 0, 0});
    m_pManager->CollectPowerup(&m_Player, unnamed, Vec3{});
    EXPECT_EQ(m_pManager->Held1().Count(), 0) << "a type without a name cannot be caught";
    EXPECT_EQ(m_pManager->FindTimer(34, nullptr), nullptr) << "nor does it start";
    EXPECT_EQ(catcher->time, 30.0f);

    PlacedPowerup* named = Place(33, Vec3{0, 0, 0});
    m_pManager->CollectPowerup(&m_Player, named, Vec3{});
    ASSERT_EQ(m_pManager->Held1().Count(), 1);
    const HeldItem* stored = m_pManager->Selected1();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->type, 33);
    EXPECT_EQ(stored->amount, 1.0f);
    EXPECT_EQ(stored->flags, HELD_ITEM_STORED);
    EXPECT_EQ(m_pManager->FindTimer(33, nullptr), nullptr) << "no effect starts";
    // Two messages are expected in this order: the name shown for the pickup, then the caught text
    // with the same name joined to it.
    EXPECT_EQ(Ticker(), (std::vector<std::string>{"Bouncy", "Caught: Bouncy"}));
    // Catching sets the time to 0 but leaves the timer in the list. Removal is left to Update, so
    // code between the two can still find a spent catcher.
    EXPECT_EQ(catcher->time, 0.0f);
    m_pManager->Update(0.01f, false, false, false, false, &m_Player);
    EXPECT_EQ(m_pManager->FindTimer(22, nullptr), nullptr) << "the catcher ends on the next update";
}

TEST_F(PowerupManagerTest, SixPickupsInOneTestLogOnce)
{
    // Five pickups in one test log nothing, while six and seven log once each, which makes the two
    // lines expected below. The limit therefore lies between five and six.
    for (int32_t n : {5, 6, 7})
    {
        m_pManager = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
        // Steps of 0.1 keep even the seventh power-up, at x = 0.6, well inside the grown box,
        // whose limit is 2.
        for (int32_t i = 0; i < n; ++i)
            Place(24, Vec3{0.1f * float(i), 0, 0});
        EXPECT_EQ(Touch(), n);
    }
    EXPECT_EQ(m_Log.Count("Powerup::Test(playa): [picked up heaps]"), 2);
}

TEST_F(PowerupManagerTest, ARandomPowerupStaysRandomHereWhileTheNoticeFixesItElsewhere)
{
    PlacedPowerup* p = Place(87, Vec3{0.5f, 0, 0});
    // A draw of 0 gives the bottom of type 87's range, which is 24, and 24 needs no second draw.
    Script({0});
    ASSERT_EQ(Touch(), 1);
    EXPECT_EQ(p->type, 87) << "the collecting machine keeps the random kind";
    EXPECT_EQ(m_Log.Count("powerup: pickup type=87 as=24"), 1);
    EXPECT_NE(m_pManager->FindTimer(24, &m_Player), nullptr) << "the resolved type's effect is timed";

    PlacedPowerup* q = Place(89, Vec3{7, 8, 9});
    // The notice finds its power-up by exact float comparison. 9.0001 differs from 9 by far more
    // than the spacing of floats there, so nothing matches.
    m_pManager->PlayerGotPowerup(&m_Remote, 33, 7.0f, 8.0f, 9.0001f);
    EXPECT_EQ(q->countdown, 0.0f) << "the position must match exactly";
    // An invalid type is refused even though the position matches. The next call does the reverse,
    // with a valid type and a position that is not a number.
    m_pManager->PlayerGotPowerup(&m_Remote, 111, 7, 8, 9);
    m_pManager->PlayerGotPowerup(&m_Remote, 33, std::numeric_limits<float>::quiet_NaN(), 8, 9);
    EXPECT_EQ(q->type, 89) << "bad notices are dropped";
    EXPECT_EQ(q->countdown, 0.0f);
    m_pManager->PlayerGotPowerup(&m_Remote, 33, 7, 8, 9);
    EXPECT_EQ(q->type, 33) << "the received type replaces the random kind for good";
    EXPECT_EQ(q->countdown, 120.0f);
    // The countdown is at 120 from the notice before, and this one still takes effect. Unlike
    // TestBody, a notice is not held back by a running countdown.
    m_pManager->PlayerGotPowerup(&m_Remote, 34, 7, 8, 9);
    EXPECT_EQ(q->type, 34) << "a power-up whose countdown runs is collected all the same";
}

TEST_F(PowerupManagerTest, ADisabledManagerDoesNothing)
{
    PlacedPowerup* p = Place(24, Vec3{0.5f, 0, 0});
    // All the entry points below must respect the switch. The notice at 466 uses the exact
    // position of the power-up, so only the disabled state can hold it back.
    m_pManager->SetEnabled(false);
    EXPECT_FALSE(m_pManager->Test(&m_Player));
    EXPECT_EQ(Touch(), 0);
    m_pManager->PlayerGotPowerup(&m_Remote, 24, 0.5f, 0, 0);
    m_pManager->GiveNow(&m_Player, 24);
    EXPECT_EQ(p->countdown, 0.0f);
    EXPECT_EQ(m_pManager->Timers().Count(), 0);
    m_pManager->SetEnabled(true);
    EXPECT_EQ(Touch(), 1);
}

// --- type resolution -------------------------------------------------------------------------------

TEST_F(PowerupManagerTest, ResolutionOnAScriptedSequence)
{
    // One case fixes the placed type, the network flag, the raw draws and the result. For 90 the
    // two ends of the draw give 31 and 43, so its range has 13 types. For 89 a second draw of
    // 16384 gives 16384 / 32768 * 5 = 2.5, cut to 2, and 106 + 2 = 108.
    struct Case
    {
        int32_t type;
        bool network;
        // The raw values in the order they are drawn. The list must be exactly as long as the
        // number of draws, so an empty one states that the type is settled without chance.
        std::vector<int32_t> randoms;
        int32_t expected;
    };
    // R(n, b) = int(r / 32768 * n + b); G = R(21, 24), and 44 there becomes R(5, 106).
    const Case cases[] = {
        {87, false, {0}, 24},
        {87, false, {32343, 0}, 106},       // R(77, 24) = 100, then R(5, 106)
        {87, false, {32767, 32767}, 110},   // 100, then the top of R(5, 106)
        {87, false, {26811, 0}, 24},        // 87 again: it becomes G
        {87, false, {8512, 0}, 24},         // 44 without pedestrians: G
        {88, false, {0, 31208, 32767}, 110},  // 44, no pedestrians: G = 44, then R(5, 106)
        {88, false, {32767, 9363, 0}, 24},  // 67, no pedestrians: G = 30, which the next step redraws
        {89, false, {0}, 24},
        {89, false, {31044, 0}, 106},       // R(19, 24) = 42, then R(5, 106)
        {89, false, {32767, 16384}, 108},
        {90, false, {0}, 31},
        {90, false, {32767}, 43},
        {23, false, {9363}, 30},            // G = 30 is not replaced again
        {77, false, {23406}, 39},           // nor is 39
        {69, false, {}, 68},
        {70, false, {}, 68},
        {68, false, {}, 68},
        {22, false, {0}, 24},
        {22, true, {}, 22},
        {68, true, {0}, 24},
        {78, true, {0}, 24},
        {81, true, {0}, 24},
        {97, true, {0}, 24},
        {93, true, {0}, 24},
        {44, true, {0}, 24},
        {97, false, {}, 97},
        {41, false, {}, 41},
    };
    for (const Case& c : cases)
    {
        kzGame::s_bNetworkGame = c.network ? 1 : 0;
        Script(c.randoms);
        // A bare entry outside any manager is enough, since resolution works on the type held in
        // it and changes it in place.
        PlacedPowerup p;
        p.type = c.type;
        ResolvePowerupType(&p);
        EXPECT_EQ(p.type, c.expected) << c.type << (c.network ? " networked" : "");
        // Checks the number of draws as well as the result. Too few leave g_ScriptAt short of the
        // size, and too many raise g_ScriptOverrun, so a changed order of steps is caught even if
        // the type comes out the same.
        EXPECT_EQ(g_ScriptAt, c.randoms.size()) << c.type << ": draws used";
        EXPECT_EQ(g_ScriptOverrun, 0) << c.type << ": draws beyond the script";
    }
}

TEST_F(PowerupManagerTest, ResolutionNeverGivesWhatTheGameCannotHave)
{
    // Swaps the script for the library's generator until the end of this test; the fixture's own
    // replacement comes back afterwards.
    ScopedGlobal<int32_t (*)()> useRand(g_pfnPowerupRand, rnd_Rand);
    for (uint8_t network : {uint8_t(0), uint8_t(1)})
    {
        kzGame::s_bNetworkGame = network;
        // The fixed seed makes a failure repeatable, and both modes start from the same sequence.
        rnd_Seed(7);
        for (int32_t type = 0; type < POWERUP_TYPE_COUNT; ++type)
            for (int i = 0; i < 60; ++i)
            {
                // Sixty tries for every type sample the random kinds broadly. The checks are about
                // what must not come out, so no particular draw is expected.
                PlacedPowerup p;
                p.type = type;
                ResolvePowerupType(&p);
                const int32_t t = p.type;
                ASSERT_TRUE(PowerupTypeValid(t)) << type;
                EXPECT_FALSE(t >= 87 && t <= 90) << type;
                EXPECT_FALSE((t >= 44 && t <= 67) || t == 93) << type << " gave a pedestrian type " << t;
                EXPECT_FALSE(t == 69 || t == 70) << type;
                // The modes exclude different types: a network game may keep 22 but not 68, 78 to
                // 81 or 97, and a single game the other way round.
                if (network)
                    EXPECT_FALSE(t == 68 || (t >= 78 && t <= 81) || t == 97) << type << " gave " << t;
                else
                    EXPECT_NE(t, 22) << type;
            }
    }
}

// --- replay ----------------------------------------------------------------------------------------

TEST_F(PowerupManagerTest, ReplayRecordsShowAndHideBothWays)
{
    // Takes index 0, so that the records below, which carry index 1, must pick the second entry
    // and leave this one alone.
    Place(24, Vec3{0, 0, 0});
    PlacedPowerup* p = Place(33, Vec3{9, 0, 0});
    struct Case
    {
        uint32_t kind;
        bool backwards;
        uint8_t visible;
    };
    // Kind 1 hides and kind 0 shows when played forwards; played backwards the two swap, since
    // undoing a pickup brings the icon back.
    const Case cases[] = {{1, false, 0}, {0, false, 1}, {1, true, 1}, {0, true, 0}};
    for (const Case& c : cases)
    {
        // Starts from the opposite of the expected state, so the event really has to change it to
        // pass.
        p->bVisible = c.visible ? 0 : 1;
        const std::vector<uint8_t> r = Record(c.kind, 1);
        m_pManager->OnReplayEvent(m_pManager->GetReplayChannel(), uint32_t(r.size()), r.data(), c.backwards);
        EXPECT_EQ(p->bVisible, c.visible) << c.kind << (c.backwards ? " backwards" : " forwards");
    }
    // Out of range, short, of another kind or another channel: nothing changes.
    p->bVisible = 1;
    // With two power-ups the valid indices are 0 and 1, so 2 is the first one out of range. All
    // these records are sent forwards, where a kind 1 record that got through would hide a
    // power-up and be noticed.
    const std::vector<uint8_t> far = Record(1, 2);
    const std::vector<uint8_t> huge = Record(1, 0xFFFFFFFFu);
    const std::vector<uint8_t> other = Record(7, 1);
    const std::vector<uint8_t> good = Record(1, 1);
    m_pManager->OnReplayEvent(m_pManager->GetReplayChannel(), 8, far.data(), false);
    m_pManager->OnReplayEvent(m_pManager->GetReplayChannel(), 8, huge.data(), false);
    m_pManager->OnReplayEvent(m_pManager->GetReplayChannel(), 8, other.data(), false);
    // The record itself is valid; the stated length of 7 is one byte short of the two words, so it
    // must be ignored.
    m_pManager->OnReplayEvent(m_pManager->GetReplayChannel(), 7, good.data(), false);
    m_pManager->OnReplayEvent(m_pManager->GetReplayChannel() + 1, 8, good.data(), false);
    EXPECT_EQ(p->bVisible, 1);
    EXPECT_EQ(m_pManager->PlacedAt(0)->bVisible, 1);
}

TEST_F(PowerupManagerTest, APickupPlayedBackwardsShowsThePowerupAgain)
{
    PlacedPowerup* p = Place(24, Vec3{0.5f, 0, 0});
    // Records four frames: nothing at 1, the pickup at 2, the respawn at 3 and nothing at 4. The
    // empty frames at both ends give playback times to start from and return to beyond the two
    // changes.
    m_Stream.BeginFrame(1.0f);
    m_Stream.EndFrame();
    m_Stream.BeginFrame(2.0f);
    ASSERT_EQ(Touch(), 1);
    EXPECT_EQ(m_Stream.EndFrame(), 1);
    m_Stream.BeginFrame(3.0f);
    // A step of 121 exceeds the delay of 120, so the respawn falls entirely into this frame.
    m_pManager->Update(121.0f, false, false, false, false, &m_Player);
    EXPECT_EQ(m_Stream.EndFrame(), 1);
    m_Stream.BeginFrame(4.0f);
    m_Stream.EndFrame();
    ASSERT_EQ(p->bVisible, 1);

    m_Stream.SetMode(REPLAY_MODE_PLAYBACK);
    m_Stream.SetDirection(-1);
    // Playback is first brought to the end of the recording. Going back to 3.5 then undoes the
    // respawn, and going on to 1.5 undoes the pickup.
    m_Stream.PlayTo(4.0f);
    m_Stream.PlayTo(3.5f);
    EXPECT_EQ(p->bVisible, 0) << "before the respawn it was gone";
    m_Stream.PlayTo(1.5f);
    EXPECT_EQ(p->bVisible, 1) << "before the pickup it was there";
    m_Stream.SetDirection(1);
    // Forwards again, the same two changes are applied instead of undone, so the states at 2.5 and
    // 3.5 follow the recording.
    m_Stream.PlayTo(2.5f);
    EXPECT_EQ(p->bVisible, 0);
    m_Stream.PlayTo(3.5f);
    EXPECT_EQ(p->bVisible, 1);
    EXPECT_EQ(p->countdown, 0.0f) << "only visibility is replayed";
}

// --- held items ------------------------------------------------------------------------------------

TEST_F(PowerupManagerTest, HeldAmountsCapAndCountOverBothLists)
{
    // The same type is merged into one entry: 60 + 60 would be 120, and the amount stops at 99.
    m_pManager->AddHeldItem(41, 60.0f);
    m_pManager->AddHeldItem(41, 60.0f);
    ASSERT_EQ(m_pManager->Held1().Count(), 1);
    EXPECT_EQ(m_pManager->Selected1()->amount, 99.0f);
    m_pManager->AddHeldItem(92, 2.7f);
    EXPECT_EQ(m_pManager->Selected1()->type, 92) << "a new item becomes the selection";
    m_pManager->AddHeldItem(41, 1.0f);
    EXPECT_EQ(m_pManager->Selected1()->type, 41) << "so does one that grows";
    m_pManager->AddMissionItem(92, 1.5f);
    m_pManager->AddMissionItem(92, 120.0f);
    EXPECT_EQ(m_pManager->Selected2()->amount, 99.0f);
    // Sets the fraction by hand, because the cap left 99 here. The amounts are cut to whole
    // numbers separately, so 2.7 and 1.5 count as 3; cutting their sum of 4.2 would give 4.
    m_pManager->Selected2()->amount = 1.5f;
    EXPECT_EQ(m_pManager->CountHeld(92), 3) << "2.7 and 1.5 count as 2 and 1";
    EXPECT_EQ(m_pManager->CountHeld(41), 99);
    EXPECT_EQ(m_pManager->CountHeld(27), 0);

    // The 2 is taken from the entry in each list, not shared between them: 2.7 falls to 0.7, and
    // 1.5 stops at 0.
    m_pManager->ReduceHeld(92, 2.0f);
    EXPECT_EQ(m_pManager->CountHeld(92), 0) << "0.7 and 0 left";
    // Growing an item moves the selection but not its place in the list, so type 92, added after
    // 41, is still the tail.
    EXPECT_FLOAT_EQ(static_cast<HeldItem*>(m_pManager->Held1().Tail()->pItem)->amount, 0.7f);
    EXPECT_EQ(m_pManager->Selected2()->amount, 0.0f) << "never below 0";
    m_pManager->ClearHeld(41);
    EXPECT_EQ(m_pManager->CountHeld(41), 0);

    EXPECT_FALSE(m_pManager->IsHeldInUse(92));
    // Marks the first list's entry while the one in the second list stays unmarked.
    static_cast<HeldItem*>(m_pManager->Held1().Tail()->pItem)->flags = HELD_ITEM_IN_USE;
    EXPECT_TRUE(m_pManager->IsHeldInUse(92)) << "the first list's item answers";
    EXPECT_FALSE(m_pManager->IsHeldInUse(27));
}

TEST_F(PowerupManagerTest, CyclingWrapsBothLists)
{
    // Adding selects the newest item, so both lists start with their last entry selected.
    for (int32_t type : {100, 101, 102})
        m_pManager->AddHeldItem(type, 1.0f);
    m_pManager->AddMissionItem(103, 1.0f);
    m_pManager->AddMissionItem(104, 1.0f);
    ASSERT_EQ(m_pManager->Selected1()->type, 102);
    ASSERT_EQ(m_pManager->Selected2()->type, 104);
    // One call moves the selections of both lists, and each wraps at its own length.
    m_pManager->SelectNextItem();
    EXPECT_EQ(m_pManager->Selected1()->type, 100) << "from the last to the first";
    EXPECT_EQ(m_pManager->Selected2()->type, 103);
    // The second list has two items, so this step brings it back to 104 while the first list is at
    // 101. The two steps backwards below then pass 100 and 103 and end on 102 and 104.
    m_pManager->SelectNextItem();
    EXPECT_EQ(m_pManager->Selected1()->type, 101);
    m_pManager->SelectPrevItem();
    m_pManager->SelectPrevItem();
    EXPECT_EQ(m_pManager->Selected1()->type, 102) << "from the first to the last";
    EXPECT_EQ(m_pManager->Selected2()->type, 104);
}

TEST_F(PowerupManagerTest, SpentItemsLeaveTheListsAndTheFirstIsSelected)
{
    m_pManager->AddHeldItem(100, 1.0f);
    m_pManager->AddHeldItem(101, 1.0f);
    m_pManager->AddMissionItem(102, 1.0f);
    // The selected items are the spent ones, so their removal also forces a new selection. An
    // amount of 0 and one below it are both treated as spent.
    m_pManager->Selected1()->amount = 0.0f;
    m_pManager->Selected2()->amount = -1.0f;
    m_pManager->Update(0.04f, false, false, false, false, &m_Player);
    ASSERT_EQ(m_pManager->Held1().Count(), 1);
    EXPECT_EQ(m_pManager->Selected1()->type, 100);
    EXPECT_EQ(m_pManager->Held2().Count(), 0);
    // An emptied list has no selection left, so callers of Selected2 must expect nullptr.
    EXPECT_EQ(m_pManager->Selected2(), nullptr);
}

TEST_F(PowerupManagerTest, FreeRecoveriesSpendUsesAndTheLastEndsTheEffect)
{
    EXPECT_FALSE(m_pManager->UseFreeRecovery(&m_Player)) << "no timer, no free recovery";
    m_pManager->GiveNow(&m_Player, 75);
    PowerupEffectTimer* uses = m_pManager->FindTimer(75, &m_Player);
    ASSERT_NE(uses, nullptr);
    ASSERT_EQ(uses->time, 5.0f);
    EXPECT_EQ(uses->flags, 3) << "it counts uses, not time";
    // A step of 10 would finish a timer of 5 seconds. This one must keep both its entry and its
    // value, because its 5 is a number of uses.
    m_pManager->Update(10.0f, false, false, false, false, &m_Player);
    ASSERT_EQ(m_pManager->FindTimer(75, nullptr), uses);
    EXPECT_EQ(uses->time, 5.0f);
    // Five uses succeed and the sixth is refused. The timer was given to m_Player and is spent
    // here by calls for m_Remote. No update runs in between, so spending the uses removes the
    // timer by itself.
    const bool answers[] = {true, true, true, true, true, false};
    for (size_t i = 0; i < std::size(answers); ++i)
        EXPECT_EQ(m_pManager->UseFreeRecovery(&m_Remote), answers[i]) << "use " << i;
    EXPECT_EQ(m_pManager->FindTimer(75, nullptr), nullptr);
}

// --- the meteor storm ------------------------------------------------------------------------------

class MeteorStormTest : public PowerupManagerTest
{
protected:
    // The dynamics and the two hierarchy hooks must be ready before the object manager is made,
    // and the demo files have to be written before the folder is mounted.
    void SetUp() override
    {
        PowerupManagerTest::SetUp();
        TDynamics::Init(nullptr, 0.0f);
        hie_SetRender(&m_Render);
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        for (const TDemoFile& f : demo_BuildObjectFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        m_pObjects = std::make_unique<MovableObjectManager>("", "", 1, "");
        kzGame::s_pMovableObjects = m_pObjects.get();
        // The centre is deliberately not the origin and differs in x and z, so a spawn position
        // that ignored it or swapped the axes would fail.
        PowerupManager::s_MeteorCentre = Vec3{100, 0, 50};
    }
    // Takes things down against the order of SetUp. The meteors have rigid bodies, so their
    // manager must go before the dynamics are shut down, and the global is cleared first so that
    // nothing reaches it afterwards.
    void TearDown() override
    {
        kzGame::s_pMovableObjects = nullptr;
        m_pObjects.reset();
        PowerupManagerTest::TearDown();
        hie_SetDynamics(nullptr);
        hie_SetRender(nullptr);
        TDynamics::Shutdown();
    }
    TestGameFolders m_Folders{"bkn_pmeteor"};
    RecordingRender m_Render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
    std::unique_ptr<MovableObjectManager> m_pObjects;
};

TEST_F(MeteorStormTest, EightyInAThousandAtATwentyFifthOfASecond)
{
    struct Case
    {
        int32_t roll;
        int32_t spawned;
    };
    // At a step of 0.04 the limit lies between 799 and 800, and it repeats a thousand higher, so
    // the roll is taken modulo 1000 before it is compared.
    const Case cases[] = {{799, 1}, {800, 0}, {1799, 1}, {1800, 0}, {0, 1}};
    int32_t total = 0;
    for (const Case& c : cases)
    {
        // After the roll come four draws, for x, z and the spin about x and z. 29 gives 100 + 14 =
        // 114 and 0 gives 50 - 15 = 35, so the offsets start at -15 from the centre.
        Script({c.roll, 29, 0, 3, 9});
        m_pManager->MeteorStormStep(0.04f, &m_Player);
        total += c.spawned;
        EXPECT_EQ(m_pObjects->NumObjects(), total) << c.roll;
        // A refused roll uses one draw and stops; a spawn uses all five.
        EXPECT_EQ(g_ScriptAt, c.spawned ? 5u : 1u) << c.roll;
    }
    // New objects are appended, so the tail is the meteor from the last roll that spawned one.
    const auto* meteor = static_cast<MovableObject*>(m_pObjects->Objects().Tail()->pItem);
    EXPECT_FLOAT_EQ(meteor->m_pBody->m_pose.pos.x, 114.0f);
    EXPECT_FLOAT_EQ(meteor->m_pBody->m_pose.pos.z, 35.0f);
    EXPECT_EQ(meteor->m_pBody->m_angularVelocity.x, 3.0f);
    EXPECT_EQ(meteor->m_pBody->m_angularVelocity.z, 9.0f);
    EXPECT_EQ(meteor->m_pBody->m_velocity.y, -40.0f) << "without a car, straight down";
    EXPECT_EQ(PowerupManager::s_iMeteorCursor, 3);
}

TEST_F(MeteorStormTest, TheRingOfTwoHundredAndFiftyWrapsAndTakesBackItsOldest)
{
    // Five draws for each of 250 slots and for one meteor more. A roll of 0 is below the limit, so
    // each step spawns.
    Script(std::vector<int32_t>(5 * 251, 0));
    for (int i = 0; i < POWERUP_METEOR_SLOTS; ++i)
        m_pManager->MeteorStormStep(0.04f, &m_Player);
    EXPECT_EQ(PowerupManager::s_iMeteorCursor, 0);
    EXPECT_EQ(m_pObjects->NumObjects(), POWERUP_METEOR_SLOTS);
    // Remembers the address in slot 0 before the next step reuses the slot. The cursor has
    // returned to 0, so this is the oldest meteor.
    void* first = PowerupManager::s_MeteorSlots[0];
    ASSERT_TRUE(m_pObjects->Contains(first));
    m_pManager->MeteorStormStep(0.04f, &m_Player);
    EXPECT_FALSE(m_pObjects->Contains(first)) << "the slot's old meteor is removed";
    // One meteor is removed for the one added, so the number of objects stays at the number of
    // slots.
    EXPECT_EQ(m_pObjects->NumObjects(), POWERUP_METEOR_SLOTS);
    EXPECT_EQ(PowerupManager::s_iMeteorCursor, 1);
}

TEST_F(MeteorStormTest, AStormTimerStepsEveryUpdateUntilItEnds)
{
    Script(std::vector<int32_t>(5 * 100, 0));
    // Put straight into the list so that it can have a short time of 0.1. Three updates leave
    // 0.06, 0.02 and -0.02: the third still makes its meteor and then ends the timer, and the
    // fourth adds nothing.
    m_pManager->Timers().Append(new PowerupEffectTimer{110, 0.1f, &m_Remote, 5});
    m_pManager->Update(0.04f, false, false, false, false, &m_Player);
    m_pManager->Update(0.04f, false, false, false, false, &m_Player);
    m_pManager->Update(0.04f, false, false, false, false, &m_Player);
    EXPECT_EQ(m_pObjects->NumObjects(), 3);
    EXPECT_EQ(m_pManager->Timers().Count(), 0);
    m_pManager->Update(0.04f, false, false, false, false, &m_Player);
    EXPECT_EQ(m_pObjects->NumObjects(), 3);
}
}  // namespace

namespace
{
// Collection on the player's real car: the effect it starts, once, and its end.
class PowerupOnACarTest : public GameDataFixture
{
protected:
    // The car's files are written after the base has made the folder and before it is mounted;
    // only then can the demo drivers supply the player's vehicle.
    void SetUp() override
    {
        GameDataFixture::SetUp();
        DemoDrivers::WriteCarFiles(Root() + "/game");
        Mount();
        TStringsDatabase::SetLanguage("UK");
        m_Player.m_pVehicle = m_Drivers.Player();
    }
    void TearDown() override
    {
        // The manager goes while the car still exists, and the player's pointer is cleared before
        // the drivers that own the vehicle are.
        m_pManager.reset();
        m_Player.m_pVehicle = nullptr;
        m_Drivers.Clear();
        GameDataFixture::TearDown();
    }

    TempLog m_Log;
    PlayerInfo m_Player;
    ScopedGlobal<PlayerInfo*> m_UseLocal{kzGame::s_pLocalPlayer, &m_Player};
    ScopedGlobal<THudMessages*> m_NoHud{g_pHudMessages, nullptr};
    ScopedGlobal<float> m_KeepTime{kzGame::s_fLevelTime, 3.0f};
    DemoDrivers m_Drivers;
    // Made with the fixture, before SetUp runs, which is possible because the empty manager is not
    // given any placement or name files.
    std::unique_ptr<PowerupManager> m_pManager = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
};

TEST_F(PowerupOnACarTest, TheSameLastingPowerupTwiceExtendsItsTimerAndStartsOnce)
{
    TCar& car = m_Player.m_pVehicle->m_Car;
    PlacedPowerup* p = m_pManager->AddPowerupAt(24, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(p, nullptr);
    // Collecting for the local player starts the effect on the car at once, so the power scale
    // changes without an update.
    m_pManager->CollectPowerup(&m_Player, p, Vec3{});
    EXPECT_EQ(car.m_PowerScale, 1.5f);
    // Leaves 20 - 5 = 15 seconds. The second pickup adds 20 to that and must not start the effect
    // again, or the scale would be raised twice.
    m_pManager->Update(5.0f, false, false, false, false, &m_Player);
    p->countdown = 0.0f;
    m_pManager->CollectPowerup(&m_Player, p, Vec3{});
    ASSERT_EQ(m_pManager->Timers().Count(), 1);
    EXPECT_EQ(m_pManager->FindTimer(24, &m_Player)->time, 35.0f) << "15 s left and 20 more";
    EXPECT_EQ(m_Log.Count("powerup: start type=24 "), 1);

    // Leaves about 0.1 of the 35 seconds, so the effect must still be on; the next step of 0.2
    // passes the end, which restores the scale and logs once.
    m_pManager->Update(34.9f, false, false, false, false, &m_Player);
    EXPECT_EQ(car.m_PowerScale, 1.5f);
    EXPECT_EQ(m_Log.Count("powerup: end type=24 "), 0);
    m_pManager->Update(0.2f, false, false, false, false, &m_Player);
    EXPECT_EQ(m_pManager->Timers().Count(), 0);
    EXPECT_EQ(car.m_PowerScale, 1.0f) << "back to rest";
    EXPECT_EQ(m_Log.Count("powerup: end type=24 "), 1);
}
}  // namespace

namespace
{
// The manager the level makes, on the demo's power-up files.
class LevelPowerupManagerTest : public ::testing::Test
{
protected:
    // Writes the demo files before mounting, since the manager under test reads its icons, names
    // and placements from the mounted folder.
    void SetUp() override
    {
        for (const TDemoFile& f : demo_BuildPowerupFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        TStringsDatabase::SetLanguage("UK");
        hie_SetRender(&m_Render);
    }
    void TearDown() override
    {
        TStringsDatabase::UnloadAll();
        hie_SetRender(nullptr);
    }
    std::string UserFile(const std::string& name) const { return m_Folders.Root() + "/user/" + name; }

    TestGameFolders m_Folders{"bkn_pdemo"};
    RecordingRender m_Render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
    TReplayStream m_Stream;
    ScopedGlobal<TReplayStream*> m_UseStream{g_pReplayStream, &m_Stream};
    ScopedGlobal<uint8_t> m_Network{kzGame::s_bNetworkGame, 0};
};

TEST_F(LevelPowerupManagerTest, TheLevelsManagerLoadsIconsPlacementsAndNamesAndEmptiesTheRecordings)
{
    for (const char* name : {PowerupManager::POSITION_FILE, PowerupManager::PATH_FILE})
    {
        // Fills both recordings first, so finding them empty at the end proves that the
        // constructor cleared them and not merely that they were missing.
        const std::string old = "an earlier session's line\n";
        ASSERT_TRUE(sys_WriteFileAtomic(UserFile(name).c_str(), old.data(), old.size()));
    }
    PowerupManager manager(DEMO_POWERUP_PLACEMENTS, DEMO_POWERUP_SAVE_NAME);
    EXPECT_EQ(manager.Placed().Count(), DEMO_POWERUP_PLACEMENT_COUNT);
    for (int32_t i = 0; i < DEMO_POWERUP_PLACEMENT_COUNT; ++i)
    {
        const PlacedPowerup* p = manager.PlacedAt(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, g_DemoPowerupPlacements[i].type) << i;
        EXPECT_FLOAT_EQ(p->position.x, g_DemoPowerupPlacements[i].position.x) << i;
    }
    // Icon 0 stands for no icon and has no model, so the loop over the loaded models starts at 1.
    EXPECT_EQ(manager.IconModel(0), nullptr);
    for (int32_t icon = 1; icon < POWERUP_ICON_COUNT; ++icon)
        EXPECT_NE(manager.IconModel(icon), nullptr) << icon;
    EXPECT_STREQ(manager.GetPowerupName(24), demo_PowerupDisplayName(24, false));
    EXPECT_EQ(manager.GetPowerupName(0), nullptr) << "type 0 has no name to show";
    EXPECT_EQ(manager.FindTypeByInternalName("POWERUP_METEOR_STORM"), 110);
    EXPECT_EQ(manager.FindTypeByInternalName("POWERUP_BAD_GAS"), 109);
    // 0 is the answer for a name that is not found, which is also a type number without a name to
    // show.
    EXPECT_EQ(manager.FindTypeByInternalName("powerup_bad_gas"), 0) << "internal names match case and all";
    EXPECT_EQ(manager.m_iEditorType, 94);
    EXPECT_GE(manager.GetReplayChannel(), 0);
    for (const char* name : {PowerupManager::POSITION_FILE, PowerupManager::PATH_FILE})
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(sys_ReadWholeFile(UserFile(name).c_str(), bytes));
        EXPECT_TRUE(bytes.empty()) << name;
    }
}

TEST_F(LevelPowerupManagerTest, WithoutItsInternalNamesTheManagerRefusesTheLevel)
{
    std::error_code ignored;
    // The error_code overload does not throw. If the file could not be removed, the check on the
    // message below would fail.
    std::filesystem::remove(m_Folders.Root() + "/game/" + DEMO_POWERUP_FOLDER + "/" + DEMO_POWERUP_INTERNAL_NAMES,
                            ignored);
    // Mounted again after the removal, so that the manager sees the folder without the file.
    ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
    // The constructor runs inside the lambda so that its error can be caught as text, which has to
    // name the file that is absent.
    const std::string error = ErrorOf([] { PowerupManager manager(DEMO_POWERUP_PLACEMENTS, DEMO_POWERUP_SAVE_NAME); });
    EXPECT_NE(error.find(DEMO_POWERUP_INTERNAL_NAMES), std::string::npos) << error;
}

// Unlike the internal names, the placement file is optional: the manager is still made, and its
// display names are loaded as usual.
TEST_F(LevelPowerupManagerTest, AMissingPlacementFileIsALevelWithoutPowerups)
{
    PowerupManager manager("NoSuchPowerups.txt", "saved.txt");
    EXPECT_EQ(manager.Placed().Count(), 0);
    EXPECT_STREQ(manager.GetPowerupName(110), demo_PowerupDisplayName(110, false));
}
}  // namespace
