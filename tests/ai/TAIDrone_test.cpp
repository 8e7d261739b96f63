// The traffic: the drone list, the node header and the sound options as read; the manager over the
// demo's van and taxi on the east road's lanes; placement, the light and the car ahead, the turn
// signal, breaking loose and rejoining.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/TAIDrone.h"
#include "ai/TAIDroneManager.h"
#include "ai/TAIPath.h"
#include "effects/BlastManager.h"
#include "effects/TCarLight.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineBezier.h"
#include "library/render/TRender.h"
#include "library/scene/SplineHierarchy.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoTraffic.h"

namespace
{
// The size is passed along with the pointer, so the buffer covers the characters of s without the
// string's terminating zero.
TBuffer Text(const std::string& s)
{
    return TBuffer(s.data(), int32_t(s.size()));
}

// --- the asset texts -------------------------------------------------------------------------------

TEST(DroneListTest, TypesCountsAndTheOptionalSpacing)
{
    struct Case
    {
        const char* text;
        float spacing;
        int32_t drones;
    };
    // The spacing is told from the first type by being a bare number: when a quoted name follows
    // the type count, the list keeps 60. The drone count is the sum over the types, 3 + 5 = 8, and
    // 256 in one list is still accepted.
    const Case cases[] = {
        {"2 45.0 \"A\" 3 \"B\" 5", 45.0f, 8},
        {"2 \"A\" 3 \"B\" 5", 60.0f, 8},
        {"0", 60.0f, 0},
        {"1 \"A\" 256", 60.0f, 256},
    };
    for (const Case& c : cases)
    {
        const TAIDroneList list = drone_ReadList(Text(c.text), "list.txt");
        EXPECT_FLOAT_EQ(list.m_fSpacing, c.spacing) << c.text;
        EXPECT_EQ(list.m_iDroneCount, c.drones) << c.text;
    }
    const TAIDroneList two = drone_ReadList(Text("2 45.0 \"A\" 3 \"B\" 5"), "list.txt");
    ASSERT_EQ(two.m_Types.size(), 2u);
    EXPECT_STREQ(two.m_Types[0].m_Name.c_str(), "A");
    EXPECT_EQ(two.m_Types[0].m_iCount, 3);
    EXPECT_EQ(two.m_Types[1].m_iCount, 5);
}

TEST(DroneListTest, BadCountsAreFatalNamingTheAsset)
{
    // Four ways to be out of range: a negative type count, a negative drone count, a total of 200
    // + 57 = 257, which is one more than the largest list read above, and a negative spacing.
    for (const char* text : {"-1", "1 \"A\" -2", "2 \"A\" 200 \"B\" 57", "1 -5.0 \"A\" 1"})
    {
        // The reader reports a fatal error by throwing, so the line after the call is reached only
        // when the bad text was accepted. The message must also hold the asset name, or nobody
        // could tell which list is broken.
        try
        {
            drone_ReadList(Text(text), "Broken_drones.txt");
            ADD_FAILURE() << text << " was taken";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::strstr(e.what(), "Broken_drones.txt"), nullptr) << e.what();
        }
    }
}

TEST(DroneHeaderTest, WordsPickTheirNodes)
{
    struct Case
    {
        const char* text;
        int32_t left, right, spare, wheelSlot, wheel;
    };
    // A wheel's slot is its number less one, so WHEEL12 lands in slot 11 and WHEEL21 in slot 20,
    // the last one. A word such as AERIAL goes to the spare node, while MAIN_NULL and COLLISION
    // leave the spare at -1.
    const Case cases[] = {
        {"#define VAN_WHEEL12 40\n", -1, -1, -1, 11, 40},
        {"#define VAN_LEFT_BRAKE 5\n#define VAN_RIGHT_BRAKE 6\n", 5, 6, -1, 0, -1},
        {"#define VAN_WHEEL1 7\n#define VAN_MAIN_NULL 0\n#define VAN_COLLISION 4\n", -1, -1, -1, 0, 7},
        {"#define VAN_AERIAL 9\n", -1, -1, 9, 0, -1},
        // Numbers outside the 21 slots are left alone.
        {"#define VAN_WHEEL0 3\n#define VAN_WHEEL22 8\n#define VAN_WHEEL99 8\n", -1, -1, -1, 0, -1},
        {"#define VAN_WHEEL21 30\n", -1, -1, -1, 20, 30},
    };
    for (const Case& c : cases)
    {
        TAIDroneNodes nodes;
        drone_ReadNodeHeader(Text(c.text), "Van.h", &nodes);
        EXPECT_EQ(nodes.m_iLeftBrake, c.left) << c.text;
        EXPECT_EQ(nodes.m_iRightBrake, c.right) << c.text;
        EXPECT_EQ(nodes.m_iSpare, c.spare) << c.text;
        EXPECT_EQ(nodes.m_Wheels[c.wheelSlot], c.wheel) << c.text;
        // Counting the filled slots shows that nothing else was written. For WHEEL0, WHEEL22 and
        // WHEEL99 the count must be 0, which a look at one slot could not prove.
        int32_t set = 0;
        for (int32_t w : nodes.m_Wheels)
            set += w >= 0 ? 1 : 0;
        EXPECT_EQ(set, c.wheel >= 0 ? 1 : 0) << c.text;
    }
}

// Message boxes are off while these tests run, because a dialog would hold up an unattended run
// until somebody closed it. TearDown sets the flag to false whatever it was before.
class DroneOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override { dbg_SetMessageBoxesSuppressed(true); }
    void TearDown() override { dbg_SetMessageBoxesSuppressed(false); }
};

TEST_F(DroneOptionsTest, EntriesAreCountedByTheirEnds)
{
    struct Case
    {
        const char* text;
        size_t entries;
        const char* last;
    };
    // The number of entries is the number of END words plus one. Two ENDs therefore give three
    // entries, the last with an empty name, and in the final row one END gives two, so \"Bus\" and
    // \"Tram\" find no place and \"Taxi\" stays last.
    const Case cases[] = {
        // Without an "END" there is still one entry.
        {"\"Van\" OPT_SFX \"A\"", 1, "Van"},
        {"\"Van\" OPT_SFX \"A\" END \"Taxi\" OPT_SFXHORN \"B\" END", 3, ""},
        // An unknown keyword is skipped and the entry goes on.
        {"\"Van\" OPT_COLOUR OPT_SFX \"A\" END", 2, ""},
        // Past the counted entries nothing is stored.
        {"\"Van\" END \"Taxi\" \"Bus\" \"Tram\"", 2, "Taxi"},
    };
    for (const Case& c : cases)
    {
        const std::vector<TAIDroneSoundOption> o = drone_ReadSoundOptions(Text(c.text));
        ASSERT_EQ(o.size(), c.entries) << c.text;
        EXPECT_STREQ(o.back().m_Name.c_str(), c.last) << c.text;
        EXPECT_NE(drone_FindSoundOption(o, "VAN"), nullptr) << "letter case ignored: " << c.text;
        EXPECT_EQ(drone_FindSoundOption(o, "Lorry"), nullptr) << c.text;
    }
}

// --- the demo traffic ------------------------------------------------------------------------------

std::vector<std::string> g_Sounds;
// Knows two samples, numbered 1 and 2, and answers -1 for any other name. The numbers come back in
// the drones' engine and horn samples and in the recorded sounds.
int32_t FindSample(const char* name)
{
    return std::strcmp(name, "ENGINE1") == 0 ? 1 : (std::strcmp(name, "CRASH") == 0 ? 2 : -1);
}
// Records each call as \"sample:low four bits of the message\", so the horn test can look for
// \"2:1\". A call that brings a handle gets it back; one with a negative handle gets 7, as if a
// new sound had started.
int32_t Msg3D(int32_t sample, float, uint32_t message, const float*, const float*, float, int32_t handle)
{
    g_Sounds.push_back(std::to_string(sample) + ":" + std::to_string(message & 15));
    return handle >= 0 ? handle : 7;
}

class TrafficTest : public ::testing::Test
{
protected:
    // The order matters: the demo files and the extra lists are on disk before the asset manager
    // is created, and the hierarchy, physics and sound hooks are set before the path, the spline
    // and later the drone manager load anything.
    void SetUp() override
    {
        dbg_SetMessageBoxesSuppressed(true);
        const std::string game = m_Folders.Root() + "/game";
        std::string error;
        ASSERT_GT(demo_WriteFiles(game, error), 0) << error;
        std::vector<TDemoFile> files = demo_BuildTrafficFiles();
        // A van without its header, and lists of one drone each.
        demo_AddDroneType(files, DEMO_CITY_FOLDER,
                          TDemoDroneType{"BareVan", Vec3{1.0f, 0.9f, 2.3f}, 0xFFFFFFu, 1500.0f, false});
        // A list reads as type count, spacing, then name and drone count for each type. Spacing 0
        // asks for no distance from the start, while far_vans asks for 30 with three drones.
        files.push_back({std::string(DEMO_CITY_FOLDER) + "/one_van.txt", Bytes("1 0.0 \"DemoVan\" 1\n")});
        files.push_back({std::string(DEMO_CITY_FOLDER) + "/two_vans.txt", Bytes("1 0.0 \"DemoVan\" 2\n")});
        files.push_back({std::string(DEMO_CITY_FOLDER) + "/far_vans.txt", Bytes("1 30.0 \"DemoVan\" 3\n")});
        files.push_back({std::string(DEMO_CITY_FOLDER) + "/bare.txt", Bytes("1 0.0 \"BareVan\" 1\n")});
        ASSERT_GE(demo_WriteFileList(game, files, error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        hie_SetRender(&m_Render);
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        spline_UseHierarchies();
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        g_Sounds.clear();
        TSoundFront front;
        front.pfnFindSample = FindSample;
        front.pfnMsg3D = Msg3D;
        Sound_SetFront(&front);
        m_pPath = std::make_unique<TAIPath>(DEMO_TRAFFIC_PATHS, 0, false, 1024);
        m_pSpline = std::make_unique<SplineBezier>(TString(DEMO_TRAFFIC_PATHS));
        // This is static state which the manager's placement measures the spacing from, so it has
        // to be set before Make is called.
        TAIDroneManager::s_StartPosition = Vec3{36.0f, 0.8f, -12.0f};
    }
    // Takes things down in the reverse of SetUp. The manager goes first because it was given bare
    // pointers to the path and the spline, and the asset manager goes after everything that loaded
    // through it.
    void TearDown() override
    {
        m_pManager.reset();
        m_pSpline.reset();
        m_pPath.reset();
        Sound_SetFront(nullptr);
        TDynamics::Shutdown();
        spline_RemoveHierarchies();
        hie_SetDynamics(nullptr);
        hie_SetRender(nullptr);
        AssetMgr_Destroy();
        dbg_SetMessageBoxesSuppressed(false);
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

    // The new manager is built before the assignment destroys the old one, yet the drones are
    // reached through one static table. A test that needs a second manager therefore resets
    // m_pManager first, so that the two never exist together.
    TAIDroneManager& Make(const char* list)
    {
        m_pManager = std::make_unique<TAIDroneManager>(list, m_pPath.get(), m_pSpline.get());
        return *m_pManager;
    }
    // The slot must be filled: a type without a body leaves null in the table, and this
    // dereferences without looking. Tests check CountDrones before relying on an index.
    TAIDrone& Drone(int32_t i) { return *TAIDroneManager::s_ppDrones[i]; }

    // Drives every drone for the seconds at the fixed step, the light changing as in the game.
    void Drive(float seconds)
    {
        // Adding 0.5 rounds to the nearest whole number of steps. Half a second is 12.5 steps,
        // which becomes 13, so Drive(0.5f) really advances 0.52 s.
        for (int32_t k = 0; k < int32_t(seconds / 0.04f + 0.5f); ++k)
        {
            m_pManager->StepPhysics(0.04f);
            m_pManager->Update(0.04f, 0.0f);
            m_pPath->UpdateIntersections(0.04f);
        }
    }

    // Members are destroyed from the last to the first, so even without TearDown the manager would
    // go before the spline and the path, and the game folder would go last of all.
    TestGameFolders m_Folders{"bkn_traffic"};
    RecordingRender m_Render;
    std::unique_ptr<TAIPath> m_pPath;
    std::unique_ptr<SplineBezier> m_pSpline;
    std::unique_ptr<TAIDroneManager> m_pManager;
};

TEST_F(TrafficTest, TheDemoListMakesEveryTypesDronesInOrder)
{
    TAIDroneManager& m = Make(DEMO_TRAFFIC_LIST);
    ASSERT_EQ(m.NumDrones(), DEMO_VANS + DEMO_TAXIS);
    EXPECT_EQ(m.CountDrones(), 8);
    EXPECT_FLOAT_EQ(TAIDroneManager::s_fSpacing, DEMO_TRAFFIC_SPACING);
    // Slots are filled type by type, the vans first and then the taxis. The visibility timers
    // start staggered by 0.1 * i / 8, for instance 0.05 for drone 4, so the drones do not all come
    // due in the same step.
    for (int32_t i = 0; i < m.NumDrones(); ++i)
    {
        const TAIDrone& d = Drone(i);
        EXPECT_EQ(d.m_pModel, m.GetTypeModel(i < DEMO_VANS ? 0 : 1)) << i;
        EXPECT_FLOAT_EQ(d.m_fVisibilityTimer, 0.1f * float(i) / 8.0f) << i;
        EXPECT_TRUE(d.m_bActive && !d.m_bLoose) << i;
    }
    // The header's nodes; only the van has sounds.
    const TAIDroneNodes& van = m.GetTypeNodes(0);
    EXPECT_EQ(van.m_iLeftBrake, DEMO_DRONE_LEFT_BRAKE_NODE);
    EXPECT_EQ(van.m_iRightBrake, DEMO_DRONE_RIGHT_BRAKE_NODE);
    // Slot 3 is the fourth wheel, nine nodes after the first wheel's. Slot 4 must still be -1, as
    // the van's header names no fifth wheel.
    EXPECT_EQ(van.m_Wheels[3], DEMO_DRONE_FIRST_WHEEL_NODE + 9);
    EXPECT_EQ(van.m_Wheels[4], -1);
    EXPECT_EQ(Drone(0).m_iEngineSample, 1);
    EXPECT_EQ(Drone(0).m_iHornSample, 2);
    EXPECT_EQ(Drone(DEMO_VANS).m_iEngineSample, -1);
    EXPECT_EQ(Drone(DEMO_VANS).m_iHornSample, -1);
    // The van's size from its body box: front at the box's half length, lamps at the back.
    EXPECT_NEAR(Drone(0).m_fLength, 4.4f, 1e-4f);
    EXPECT_NEAR(Drone(0).m_fFrontOverhang, 2.2f, 1e-4f);
    // The radius that turns distance into wheel rotation is the wheel's own less
    // DEMO_TRAFFIC_HEIGHT. It is stored as its inverse, with 0 for a type that has no wheel nodes,
    // as the bare van shows.
    EXPECT_NEAR(Drone(0).m_fInvWheelRadius, 1.0f / (DEMO_DRONE_WHEEL_RADIUS - DEMO_TRAFFIC_HEIGHT), 1e-3f);
    EXPECT_NEAR(Drone(0).m_pBrakeLights->m_Light1.z, -2.2f, 1e-4f);
}

TEST_F(TrafficTest, DronesArePlacedApartAndAwayFromTheStart)
{
    Make(DEMO_TRAFFIC_LIST);
    // Each pair is compared once, and only when both stand on the same section. The least distance
    // is both lengths plus 2, so two vans of 4.4 must be at least 10.8 apart.
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = i + 1; j < 8; ++j)
            if (Drone(i).m_iSection == Drone(j).m_iSection)
            {
                EXPECT_GE((Drone(i).m_Position - Drone(j).m_Position).Length(),
                          Drone(i).m_fLength + Drone(j).m_fLength + 2.0f)
                    << i << " and " << j;
            }
    m_pManager.reset();
    // Where there is room, nobody stands nearer the start than the spacing: 30 leaves the lanes
    // beyond z = 18 and the turn between them.
    Make("far_vans.txt");
    ASSERT_EQ(m_pManager->CountDrones(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_GE((Drone(i).m_Position - TAIDroneManager::s_StartPosition).Length(), 30.0f) << i;
}

TEST_F(TrafficTest, ATypeWithoutHeaderHasNoLightsOrWheelsAndOneWithoutBodyIsLeftOut)
{
    Make("bare.txt");
    ASSERT_EQ(m_pManager->CountDrones(), 1);
    const TAIDrone& bare = Drone(0);
    // Without a header the node numbers stay at -1, and what is derived from them gets a value
    // that means none: 0 for the inverse wheel radius and CARLIGHT_NO_POSITION for a lamp.
    EXPECT_EQ(bare.m_Nodes.m_iLeftBrake, -1);
    EXPECT_EQ(bare.m_Nodes.m_Wheels[0], -1);
    EXPECT_EQ(bare.m_fInvWheelRadius, 0.0f);
    EXPECT_EQ(bare.m_pLeftLight->m_Light1.x, CARLIGHT_NO_POSITION);
    m_pManager.reset();

    // The block's path model has no body node: its drones' slots stay empty.
    m_Folders.WriteGame(std::string(DEMO_CITY_FOLDER) + "/paths.txt", Bytes("1 0.0 \"DemoCityPath\" 2\n"));
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
    Make("paths.txt");
    // NumDrones counts the slots the list asked for and CountDrones the ones that were filled. The
    // two step calls that follow must pass over the empty slots without touching a drone.
    EXPECT_EQ(m_pManager->NumDrones(), 2);
    EXPECT_EQ(m_pManager->CountDrones(), 0);
    m_pManager->StepPhysics(0.04f);
    m_pManager->Update(0.04f, 0.0f);
}

TEST_F(TrafficTest, ARedLightTwentyAwayHoldsTheDriveThenStopsAtTheLine)
{
    Make("one_van.txt");
    TAIDrone& d = Drone(0);
    const float length = m_pPath->GetSectionLength(DEMO_TRAFFIC_NORTH_TO_LIGHT);
    d.PlaceAt(DEMO_TRAFFIC_NORTH_TO_LIGHT, length - 0.6f - d.m_fFrontOverhang - 20.0f);
    d.m_iNextSection = DEMO_TRAFFIC_NORTH_JUNCTION;
    d.m_fSpeed = 6.0f;
    ASSERT_FALSE(m_pPath->SectionMayGo(DEMO_TRAFFIC_NORTH_JUNCTION)) << "the first phase is all red";
    bool braked = false;
    // 150 steps are 6 s. The loop moves the drone by itself and does not call UpdateIntersections
    // as Drive does, so the light is not moved on to its next phase while the van approaches.
    for (int32_t k = 0; k < 150; ++k)
    {
        const float m = d.m_fSectionLength - d.m_fDistance - 0.6f - d.m_fFrontOverhang;
        const float a = d.ChooseAcceleration(nullptr, nullptr);
        // From 17 upwards the light has no effect and the drone accelerates by 2. Nearer than that
        // it brakes by v * v / (2 * m), which brings it to rest just at the line: at speed 8 with
        // 16 left that is 64 / 32 = 2. Once it is almost standing the quotient is no longer
        // checked, as m is then close to 0.
        if (m >= 17.0f)
        {
            ASSERT_FLOAT_EQ(a, 2.0f) << "m " << m;
        }
        else if (d.m_fSpeed >= 0.05f)
        {
            ASSERT_NEAR(a, -(d.m_fSpeed * d.m_fSpeed) / (2.0f * m), 1e-3f) << "m " << m;
            braked = true;
        }
        d.Move(0.04f, 0.0f);
    }
    EXPECT_TRUE(braked);
    EXPECT_LT(d.m_fSpeed, 0.05f);
    EXPECT_TRUE(d.m_bBrakeOn);
    EXPECT_EQ(d.m_iSection, DEMO_TRAFFIC_NORTH_TO_LIGHT);
    EXPECT_NEAR(d.m_fSectionLength - d.m_fDistance - 0.6f - d.m_fFrontOverhang, 0.0f, 0.6f);
}

TEST_F(TrafficTest, ACarAheadSetsTheBrakingFromTheGap)
{
    Make("two_vans.txt");
    TAIDrone& back = Drone(0);
    TAIDrone& front = Drone(1);
    front.PlaceAt(DEMO_TRAFFIC_SOUTH_FROM_LIGHT, 30.0f);
    front.m_iNextSection = DEMO_TRAFFIC_SOUTH_TURN;
    front.m_fSpeed = 0.0f;
    struct Case
    {
        float behind, speed, a;
        bool leads;
    };
    // The distance between the two positions at which the gap counts as 0: the front van's part
    // behind its position, the back van's overhang and 2 to spare. For two vans that is 2.2 + 2.2
    // + 2 = 6.4, so 10 behind leaves a gap of 3.6 and a braking of 64 / 7.2, about 8.9.
    const float stand = front.m_fLength - front.m_fFrontOverhang + back.m_fFrontOverhang + 2.0f;
    const Case cases[] = {
        {10.0f, 8.0f, -(8.0f * 8.0f) / (2.0f * (10.0f - stand)), true},
        {stand + 0.1f, 3.0f, -(3.0f * 3.0f) / (2.0f * 0.25f), true},  // a gap below 0.25 counts as 0.25
        {stand - 0.5f, 3.0f, -10.0f, true},
        // Closing so slowly that the braking would be gentler than 1: the light's own 1.
        {20.0f, 1.0f, 1.0f, true},
        {30.0f, 8.0f, 1.0f, false},  // beyond 27: no leader
    };
    // The front van stays at 30 along the section, so a case may be at most 30 behind; that one
    // puts the back van at the section's start. A negative gap gives a flat -10 instead of the
    // formula.
    for (const Case& c : cases)
    {
        back.PlaceAt(DEMO_TRAFFIC_SOUTH_FROM_LIGHT, 30.0f - c.behind);
        back.m_iNextSection = DEMO_TRAFFIC_SOUTH_TURN;
        back.m_fSpeed = c.speed;
        TAIDrone* leader = nullptr;
        float gap = 0.0f;
        const float a = back.ChooseAcceleration(&leader, &gap);
        EXPECT_NEAR(a, c.a, 1e-2f) << c.behind;
        if (!c.leads)
        {
            EXPECT_EQ(leader, nullptr) << c.behind;
            continue;
        }
        EXPECT_EQ(leader, &front) << c.behind;
        EXPECT_NEAR(gap, c.behind - stand, 0.01f) << c.behind;
    }
    // The one in front sees nobody ahead.
    TAIDrone* none = &back;
    // The pointer starts as &back, so the check shows that the call writes null when there is no
    // leader and does not just leave the argument as it was.
    front.ChooseAcceleration(&none, nullptr);
    EXPECT_EQ(none, nullptr);
}

TEST_F(TrafficTest, ATurnAheadSlowsTheDroneAndSignalsItsSide)
{
    Make("one_van.txt");
    TAIDrone& d = Drone(0);
    // Heading north into the turn east: a right turn.
    d.PlaceAt(DEMO_TRAFFIC_NORTH_FROM_LIGHT, 10.0f);
    d.m_iNextSection = DEMO_TRAFFIC_NORTH_TURN;
    d.m_fSpeed = 12.0f;
    // TurnAtNext gives 2 for a right turn and 0 for a straight section. It looks at
    // m_iNextSection, which is why the test sets that by hand after PlaceAt.
    EXPECT_EQ(d.TurnAtNext(), 2);
    d.Move(0.04f, 0.0f);
    EXPECT_LE(d.m_fAcceleration, -2.0f);
    EXPECT_TRUE(d.m_bRightOn);
    EXPECT_FALSE(d.m_bLeftOn);
    // A straight section next: no signal.
    d.PlaceAt(DEMO_TRAFFIC_NORTH_TO_LIGHT, 5.0f);
    d.m_iNextSection = DEMO_TRAFFIC_NORTH_JUNCTION;
    EXPECT_EQ(d.TurnAtNext(), 0);
}

TEST_F(TrafficTest, DrivingKeepsTheLaneAndQueuesAtTheLight)
{
    Make(DEMO_TRAFFIC_LIST);
    float worstLateral = 0.0f;
    // Forty calls of 13 steps make 20.8 s of traffic. The lateral offset is sampled after each
    // call and the largest one kept, so one drone leaving its lane for a moment at a sample is
    // enough to fail.
    for (int32_t s = 0; s < 40; ++s)
    {
        Drive(0.5f);
        for (int32_t i = 0; i < 8; ++i)
        {
            EXPECT_FALSE(Drone(i).m_bLoose) << i;
            worstLateral = std::fmax(worstLateral, std::fabs(Drone(i).LateralOffset()));
        }
    }
    EXPECT_LE(worstLateral, 0.05f);
    // No two drones ever ran into each other.
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = i + 1; j < 8; ++j)
        {
            // Half the sum of the two lengths is the distance at which two drones in line would
            // touch bumpers, 4.4 for two vans.
            const float apart = (Drone(i).m_Position - Drone(j).m_Position).Length();
            EXPECT_GT(apart, 0.5f * (Drone(i).m_fLength + Drone(j).m_fLength)) << i << " and " << j;
        }
}

TEST_F(TrafficTest, AWokenBodyBreaksLooseWithHornAndHazardsAndRejoinsOnlyFarAway)
{
    Make("one_van.txt");
    TAIDrone& d = Drone(0);
    d.m_fSpeed = 5.0f;
    d.Move(0.04f, 0.0f);
    g_Sounds.clear();
    // A drone on its lane has a body that is not simulated. StepPhysics takes a woken body as the
    // sign of a collision and hands the drone over to the physics.
    d.m_pBody->Wake();  // as a car's hit does
    d.StepPhysics(0.04f);
    EXPECT_TRUE(d.m_bLoose);
    EXPECT_EQ(std::count(g_Sounds.begin(), g_Sounds.end(), "2:1"), 1) << "the horn";
    d.Move(0.04f, 0.0f);
    EXPECT_TRUE(d.m_bLeftOn && d.m_bRightOn && !d.m_bBrakeOn);
    EXPECT_EQ(d.m_pLeftLight->m_Mode, CARLIGHT_BLINKING);
    // The equal phase makes the two lamps flash together as hazard lights and not in turn.
    EXPECT_FLOAT_EQ(d.m_pLeftLight->m_BlinkPhase, d.m_pRightLight->m_BlinkPhase);

    // Nearer than 60 to the eye (the origin without a renderer, which sees nothing) it stays a wreck.
    ScopedGlobal<TRender*> noRender{g_pRender, nullptr};
    // 3000 steps are 120 s, so time alone must not bring the drone back. Moved to (200, 0, 200) it
    // is about 283 from the eye, beyond the 60, and the second loop ends as soon as it rejoins.
    for (int32_t k = 0; k < 3000; ++k)
        d.StepPhysics(0.04f);
    EXPECT_TRUE(d.m_bLoose);
    Pose far = d.m_pBody->m_pose;
    far.pos = Vec3{200.0f, 0.0f, 200.0f};
    d.m_pBody->m_pose = far;
    for (int32_t k = 0; k < 3000 && d.m_bLoose; ++k)
        d.StepPhysics(0.04f);
    EXPECT_FALSE(d.m_bLoose);
    EXPECT_TRUE(d.m_bActive);
    EXPECT_FALSE(d.m_pBody->IsSimulated());
}

TEST_F(TrafficTest, ABodyRestingOnTheSectionAheadBreaksTheDroneLoose)
{
    Make("one_van.txt");
    TAIDrone& d = Drone(0);
    d.PlaceAt(DEMO_TRAFFIC_NORTH_TO_LIGHT, 10.0f);
    d.m_iNextSection = DEMO_TRAFFIC_NORTH_JUNCTION;
    d.m_fSpeed = 8.0f;
    // A second van's body stands in the lane ahead, registered as an obstacle.
    TRigidBody block;
    block.InitShared(*d.m_pModel->GetBody(-666));
    // Starts from the drone's own pose and moves 8 along +z, the way this section runs, so the
    // block stands square in the lane in front of it.
    Pose at = d.m_pBody->m_pose;
    at.pos.z += 8.0f;
    block.SetPose(at);
    TAIObstacleLinks links;
    m_pManager->RegisterObstacle(&block, &links);
    ASSERT_GT(links.m_iCount, 0);
    for (int32_t k = 0; k < 50 && !d.m_bLoose; ++k)
    {
        d.StepPhysics(0.04f);
        d.Move(0.04f, 0.0f);
    }
    EXPECT_TRUE(d.m_bLoose);
    // The block and its links are locals that end before TearDown destroys the manager, so the
    // registration is taken back here, and the count of 0 shows that no link is left.
    m_pManager->UnregisterObstacle(&block, &links);
    EXPECT_EQ(links.m_iCount, 0);
}
TEST_F(TrafficTest, TheRecordedPosesAndLightsPlayBackBothWays)
{
    TReplayStream stream;
    ScopedGlobal<TReplayStream*> useStream{g_pReplayStream, &stream};
    Make("one_van.txt");
    TAIDrone& d = Drone(0);
    d.PlaceAt(DEMO_TRAFFIC_NORTH_TO_LIGHT, 2.0f);
    d.m_iNextSection = DEMO_TRAFFIC_NORTH_JUNCTION;
    d.m_fSpeed = 8.0f;
    constexpr int32_t kFrames = 150;
    const auto time = [](int32_t i) { return 0.04f * float(i + 1); };
    std::vector<Pose> before(kFrames);
    std::vector<bool> brake(kFrames), recorded(kFrames);
    for (int32_t i = 0; i < kFrames; ++i)
    {
        stream.BeginFrame(time(i));
        // The pose is taken before StepPhysics because that is the one the step writes to the
        // stream: at a frame with a written pose, playback must show the pose from the start of
        // the step.
        before[size_t(i)] = d.m_pBody->m_pose;
        const float timer = d.m_fPoseTimer;
        d.StepPhysics(0.04f);
        recorded[size_t(i)] = d.m_fPoseTimer < timer;  // the timer restarts as a pose is written
        m_pManager->Update(0.04f, 0.0f);
        stream.EndFrame();
        brake[size_t(i)] = d.m_bBrakeOn;
    }
    ASSERT_TRUE(brake.back()) << "it braked for the red light";
    ASSERT_GT(std::count(recorded.begin(), recorded.end(), true), 10);
    // Only frames in which a pose was written are compared, since the others have no exact
    // recorded pose. The quaternions are compared by the size of their dot product, because q and
    // -q are the same rotation.
    const auto expectAt = [&](int32_t i, const char* pass) {
        if (!recorded[size_t(i)])
            return;
        const Pose& want = before[size_t(i)];
        const Pose& got = d.m_pBody->m_renderPose;
        EXPECT_LT((got.pos - want.pos).Length(), 1e-4f) << pass << " frame " << i;
        EXPECT_GT(std::fabs(quat_Dot(got.q, want.q)), 1.0f - 1e-6f) << pass << " frame " << i;
    };
    stream.SetMode(REPLAY_MODE_PLAYBACK);
    stream.SetDirection(-1);
    for (int32_t i = kFrames - 1; i >= 0; --i)
    {
        stream.PlayTo(time(i));
        expectAt(i, "backward");
    }
    // Playing backward has to undo the lamp change too: the brake came on during the recording, so
    // it is off at the first frame and on again after the forward pass.
    EXPECT_FALSE(d.m_bBrakeOn) << "back at the start the brake lamps are off again";
    stream.SetDirection(1);
    for (int32_t i = 0; i < kFrames; ++i)
    {
        stream.PlayTo(time(i));
        expectAt(i, "forward");
    }
    EXPECT_TRUE(d.m_bBrakeOn);
    stream.SetMode(REPLAY_MODE_RECORD);
}
// A blast's front reaching a drone 10 from a strength-40 centre breaks it loose and pushes it away
// with m = 120: half of it on its velocity.
TEST_F(TrafficTest, ABlastBreaksADroneLooseAndPushesItAway)
{
    Make("one_van.txt");
    TAIDrone& d = Drone(0);
    d.PlaceAt(DEMO_TRAFFIC_NORTH_TO_LIGHT, 10.0f);
    Mat34 at;
    d.GetTransform(&at);
    EXPECT_LT((at.pos - d.m_Position).Length(), 1e-4f) << "the drone's frame stands on its lane";
    const Vec3 dir{1.0f, 0.0f, 0.0f};
    BlastManager blasts(nullptr, nullptr);
    // The centre lies 10 back along x, so the push points along +x and leaves z alone. The loop
    // gives the front 4 s to travel out to the drone.
    blasts.AddBlast(at.pos - dir * 10.0f, 40.0f);
    for (int32_t k = 0; k < 100; ++k)
    {
        blasts.Update(Vec3{0.0f, 1000.0f, 0.0f}, 0.04f, nullptr);
        blasts.ApplyToDrone(&d);
    }
    EXPECT_TRUE(d.m_bLoose);
    EXPECT_TRUE(d.m_pBody->IsSimulated());
    // 60 is half of m = 120, and the spin about x is 24, a fifth of it. The values hold after all
    // 100 rounds, so the blast pushes the drone once and not again in later steps.
    EXPECT_NEAR(d.m_pBody->m_velocity.x, 60.0f, 1e-2f);
    EXPECT_NEAR(d.m_pBody->m_velocity.z, 0.0f, 1e-2f);
    EXPECT_NEAR(d.m_pBody->m_angularVelocity.x, 24.0f, 1e-2f);
}
}  // namespace
