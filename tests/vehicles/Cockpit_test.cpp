// The cockpit on the real demo car: its block in the car's descriptor, entering and leaving the
// cockpit view, the steering wheel, when the driver updates and draws it, and what bad blocks get.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "library/car/CarGameValues.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "tests/car/CarFixture.h"
#include "Core/game/GameKeys.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCarCockpit.h"
#include "vehicles/TCamera.h"

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// ReadControls is empty here, so the steering a test writes into m_Car.m_Steer is not overwritten
// by an input device. The other two constructor arguments are fixed, and the descriptor alone
// decides which cockpit block the car reads.
class TestDriver : public CarDriver
{
public:
    explicit TestDriver(const char* descriptor = DEMO_CAR_DESCRIPTOR) : CarDriver(0, descriptor, false) {}
    void ReadControls(float /*dt*/) override {}
};

// Keeps every mesh the hierarchies hand over, with the world matrix it came with; draws nothing.
class MeshRecorder : public RecordingRender
{
public:
    bool DrawMesh(const TMeshRecord* record, uint32_t /*hint*/) override
    {
        // The matrix is copied during the call because the render's world matrix changes from mesh
        // to mesh; asking for it after Draw would not tell where this mesh stood. The record is
        // kept as a bare pointer, so it may be compared only while its hierarchy is alive.
        Mat34 world;
        GetWorldMatrix(&world);
        drawn.push_back({record, world});
        return true;
    }
    // How many of the hierarchy's meshes were drawn, and the world matrix of the last one.
    int32_t CountOf(const THierarchy& h, Mat34* world = nullptr) const
    {
        // Counts draws, not distinct meshes: a mesh drawn twice counts twice. A null record is
        // skipped so that it cannot match an empty mesh slot. With no match the caller's matrix
        // stays untouched.
        int32_t n = 0;
        for (const auto& [record, matrix] : drawn)
            for (int32_t i = 0; i < h.m_iMeshCount; ++i)
                if (record && record == h.m_ppMeshes[i])
                {
                    ++n;
                    if (world)
                        *world = matrix;
                }
        return n;
    }
    bool Drew(const TMeshRecord* record) const
    {
        for (const auto& d : drawn)
            if (d.first == record)
                return true;
        return false;
    }
    std::vector<std::pair<const TMeshRecord*, Mat34>> drawn;
};

// The demo game folder, the dynamics world with the block's floor, and a game camera that is also the
// current camera.
class CockpitTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        // The base goes first. A failed ASSERT in it leaves only the base's own function, so the
        // check that follows stops the rest of the setup from running on a half-built world.
        VehicleWorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        hie_SetRender(&m_Meshes);
        // The tests read what Enter and Leave write through m_Camera, so they depend on the game
        // camera being this very object. Nothing in this fixture assigns that pointer; the check
        // states the dependence.
        ASSERT_EQ(TCamera::s_pGameCamera, &m_Camera);
        m_Camera.m_CockpitEye = Vec3{0.0f, 2.0f, -8.0f};
        m_Camera.m_CockpitLookAt = Vec3{0.0f, 1.2f, 3.6f};
        kzGame::s_pCurrentCamera = &m_Camera;
    }

    // The current camera in this mode; -1: no current camera.
    void SetCameraMode(int32_t mode)
    {
        // Without a current camera the mode goes back to 0, so the -1 marker does not end up in
        // m_Camera, which is still the game camera.
        kzGame::s_pCurrentCamera = mode < 0 ? nullptr : &m_Camera;
        m_Camera.m_nMode = mode < 0 ? 0 : mode;
    }
    void TearDown() override
    {
        VehicleWorldFixture::TearDown();
    }

    std::string CarFolder() const { return m_Folders.Root() + "/game/" + DEMO_CAR_FOLDER + "/"; }

    // Writes files into the car's folder and indexes the game folder again.
    void AddCarFiles(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [name, text] : files)
        {
            const std::string path = CarFolder() + name;
            // ASSERT returns from this helper only, not from the test, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_TRUE(sys_WriteFileAtomic(path.c_str(), text.data(), text.size())) << path;
        }
        // Done after the last write, so that the new files are on disk when the folder is indexed.
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }

    // The demo car's descriptor with its cockpit line replaced (an empty line: no cockpit).
    static std::string WithCockpitLine(const std::string& line)
    {
        std::string text = demo_CarDescriptorText();
        // Everything from the first "cockpit " to the end of the text is cut and the given line
        // put in its place, so anything after the cockpit line is dropped too. If the word is not
        // found the failure is recorded, and substr then keeps the whole text with the line added
        // at its end.
        const size_t at = text.find("cockpit ");
        EXPECT_NE(at, std::string::npos);
        return text.substr(0, at) + line + "\n";
    }

    // The node holds an index into the model's matrices, not a matrix of its own. The result is a
    // reference to the live matrix, so it shows later updates; copy what has to be compared across
    // an Update. The model must not be null.
    static const Mat34& WheelMatrix(const TCarCockpit& c)
    {
        return c.m_pModel->m_pMatrices[c.m_pModel->m_pNodes[COCKPIT_WHEEL_NODE].m_iIndex];
    }

    MeshRecorder m_Meshes;
    TCamera m_Camera;
};

// Taking a reference to an array of exactly three floats makes the compiler refuse a constant of
// another length.
Vec3 V(const float (&v)[3])
{
    return Vec3{v[0], v[1], v[2]};
}

// A turn by a about the wheel's upright: the first row is (cos a, 0, sin a).
void SetTurn(Mat34& m, float a)
{
    // Identity first, because only four of the elements are written below. For a = 0.3 the first
    // row becomes (0.955, 0, 0.296), from which atan2 of the third and first elements gives 0.3
    // back.
    m.SetIdentity();
    m.rot.m[0][0] = std::cos(a);
    m.rot.m[0][2] = std::sin(a);
    m.rot.m[2][0] = -std::sin(a);
    m.rot.m[2][2] = std::cos(a);
}

// Compares exactly, without a tolerance. It fits values that are copied or left alone; computed
// ones are checked with EXPECT_NEAR instead.
void ExpectVec(const Vec3& a, const Vec3& b, const char* what)
{
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}
}  // namespace

// --- the block --------------------------------------------------------------------------------

TEST_F(CockpitTest, DemoCarReadsItsCockpitBlock)
{
    TestDriver d;
    ASSERT_NE(d.m_pCockpit, nullptr);
    const TCarCockpit& c = *d.m_pCockpit;
    EXPECT_TRUE(c.m_bHasCockpit);
    EXPECT_EQ(c.m_pOwner, &d);
    ASSERT_NE(c.m_pModel, nullptr);
    EXPECT_EQ(c.m_pModel->m_Name, DEMO_COCKPIT_MODEL);
    ExpectVec(c.m_EyePosition, V(DEMO_COCKPIT_EYE), "eye");
    ExpectVec(c.m_LookAt, V(DEMO_COCKPIT_LOOK_AT), "look-at");
    ExpectVec(c.m_ModelOffset, V(DEMO_COCKPIT_OFFSET), "offset");
    EXPECT_EQ(c.m_DriverNode, DEMO_CAR_DRIVER_NODE);
    // 0.35 pi is about 1.0996 radians, or 63 degrees, the wheel's turn at full lock.
    EXPECT_FLOAT_EQ(c.m_MaxWheelAngle, 0.35f * kPi);
    EXPECT_FALSE(c.m_bActive);
    EXPECT_EQ(c.m_SavedNearClip, 1.0f);
}

// Leaving out the cockpit line is no error: the car still gets a TCarCockpit with a model, but
// with no driver node, and Enter has to cope with the index -1.
TEST_F(CockpitTest, CarWithoutCockpitShowsTheStandAloneWheelAndHidesNothing)
{
    ASSERT_NO_FATAL_FAILURE(AddCarFiles({{"NoCockpit.txt", WithCockpitLine("")}}));
    TestDriver d("NoCockpit.txt");
    ASSERT_NE(d.m_pCockpit, nullptr);
    TCarCockpit& c = *d.m_pCockpit;
    EXPECT_FALSE(c.m_bHasCockpit);
    ASSERT_NE(c.m_pModel, nullptr);
    EXPECT_EQ(c.m_pModel->m_Name, COCKPIT_STANDALONE_WHEEL);
    EXPECT_EQ(c.m_DriverNode, -1);

    // The kind of each node is noted before Enter and compared afterwards. With a driver node of
    // -1 there is no single node to watch, so a change anywhere in the car's hierarchy counts as a
    // failure.
    std::vector<uint32_t> kinds;
    for (int32_t i = 0; i < d.m_Car.m_pHierarchy->m_iNodeCount; ++i)
        kinds.push_back(d.m_Car.m_pHierarchy->m_pNodes[i].m_uKind);
    c.Enter();
    EXPECT_TRUE(c.m_bActive);
    for (int32_t i = 0; i < d.m_Car.m_pHierarchy->m_iNodeCount; ++i)
        EXPECT_EQ(d.m_Car.m_pHierarchy->m_pNodes[i].m_uKind, kinds[size_t(i)]) << "node " << i;
}

// --- entering and leaving ---------------------------------------------------------------------

TEST_F(CockpitTest, LeaveRestoresTheExactNodeKindAndNearClip)
{
    // The path runs Enter, Enter, Leave, Leave. The first Enter saves the kind and the near clip
    // (HNODE_GROUP and 0.7), the second must be ignored, the first Leave puts both back, and the
    // second must be ignored again. Before each ignored call the test plants other values, so an
    // unwanted write shows.
    TestDriver d;
    TCarCockpit& c = *d.m_pCockpit;
    THierarchyNode& driver = d.m_Car.m_pHierarchy->m_pNodes[DEMO_CAR_DRIVER_NODE];
    // Makes sure that the kind planted next really differs from the one the file gave; otherwise a
    // Leave that wrote a fixed HNODE_TRANSFORM would pass unnoticed.
    ASSERT_EQ(driver.m_uKind, HNODE_TRANSFORM);
    // Not what the file gave it, and a near clip nothing else uses: only a saved copy brings them back.
    driver.m_uKind = HNODE_GROUP;
    m_Camera.m_fNearClip = 0.7f;

    c.Enter();
    EXPECT_EQ(driver.m_uKind, COCKPIT_HIDDEN_KIND);
    EXPECT_EQ(m_Camera.m_fNearClip, 0.25f);
    ExpectVec(m_Camera.m_CockpitEye, V(DEMO_COCKPIT_EYE), "camera's cockpit eye");
    ExpectVec(m_Camera.m_CockpitLookAt, V(DEMO_COCKPIT_LOOK_AT), "camera's cockpit look-at");

    // A second Enter changes nothing: it neither saves the hidden kind nor touches the camera.
    m_Camera.m_fNearClip = 0.5f;
    m_Camera.m_CockpitEye = Vec3{9.0f, 9.0f, 9.0f};
    c.Enter();
    EXPECT_EQ(m_Camera.m_fNearClip, 0.5f);
    EXPECT_EQ(m_Camera.m_CockpitEye.x, 9.0f);
    // Had the second Enter saved again, this would be 0.5 and the saved kind would be the hidden
    // one, and Leave would then keep the driver hidden for good.
    EXPECT_EQ(c.m_SavedNearClip, 0.7f);
    EXPECT_EQ(c.m_SavedNodeKind, int32_t(HNODE_GROUP));

    c.Leave();
    EXPECT_FALSE(c.m_bActive);
    EXPECT_EQ(driver.m_uKind, HNODE_GROUP);
    EXPECT_EQ(m_Camera.m_fNearClip, 0.7f);

    // Leaving twice restores nothing the second time.
    m_Camera.m_fNearClip = 3.0f;
    // Differs from the saved HNODE_GROUP, so a second restore would be seen.
    driver.m_uKind = HNODE_MESH;
    c.Leave();
    EXPECT_EQ(m_Camera.m_fNearClip, 3.0f);
    EXPECT_EQ(driver.m_uKind, HNODE_MESH);
}

// --- the steering wheel -----------------------------------------------------------------------

TEST_F(CockpitTest, SteeringTurnsTheWheelAboutItsZAxisUpToPoint35Pi)
{
    TestDriver d;
    TCarCockpit& c = *d.m_pCockpit;
    // A copy, not a reference, so it still holds the place from before the first Update.
    const Vec3 position = WheelMatrix(c).pos;
    struct Case
    {
        float steer;
        float angle;  // of the wheel's x axis from the model's, counter-clockwise about z
    };
    // The angle is the steering times the maximum: 0.5 gives 0.175 pi, or 31.5 degrees. The cases
    // run one after another on the same cockpit, so they also show that each Update sets the angle
    // afresh; if turns added up, the last case would not come back to 0.
    const Case cases[] = {{1.0f, 0.35f * kPi}, {-1.0f, -0.35f * kPi}, {0.5f, 0.175f * kPi}, {0.0f, 0.0f}};
    for (const Case& k : cases)
    {
        d.m_Car.m_Steer = k.steer;
        c.Update();
        const Mat34& m = WheelMatrix(c);
        const float angle = std::atan2(m.rot.m[0][1], m.rot.m[0][0]);
        // Only the size of the turn is compared here. That the two locks go opposite ways is
        // checked after the loop.
        EXPECT_NEAR(std::fabs(angle), std::fabs(k.angle), 1e-5f) << "steer " << k.steer;
        // About z: the z axis stays put, and so does the wheel's place.
        EXPECT_NEAR(m.rot.m[2][2], 1.0f, 1e-6f) << "steer " << k.steer;
        EXPECT_NEAR(m.rot.m[0][2], 0.0f, 1e-6f) << "steer " << k.steer;
        ExpectVec(m.pos, position, "wheel position");
    }
    // Full lock one way and the other turn opposite ways by 63 degrees each.
    d.m_Car.m_Steer = 1.0f;
    c.Update();
    // The angle is worked out before the next Update, which overwrites the matrix WheelMatrix
    // refers to.
    const float left = std::atan2(WheelMatrix(c).rot.m[0][1], WheelMatrix(c).rot.m[0][0]);
    d.m_Car.m_Steer = -1.0f;
    c.Update();
    const float right = std::atan2(WheelMatrix(c).rot.m[0][1], WheelMatrix(c).rot.m[0][0]);
    EXPECT_NEAR(left, -right, 1e-6f);
    EXPECT_NEAR(std::fabs(left) * 180.0f / kPi, 63.0f, 1e-3f);
}

TEST_F(CockpitTest, ReplayWheelAngleFollowsTheFirstAttachedSteeredWheel)
{
    TestDriver d;
    TCarCockpit& c = *d.m_pCockpit;
    TCar& car = d.m_Car;
    // The case table takes wheels 0 and 1 to be the first two steered ones. On a car laid out
    // otherwise the expected angles would mean nothing, so the test stops here.
    ASSERT_TRUE(car.m_pWheels[0].m_Flags & CARWHEEL_STEERED);
    ASSERT_TRUE(car.m_pWheels[1].m_Flags & CARWHEEL_STEERED);
    struct Case
    {
        const char* name;
        float first, second;  // the two front wheels' turns
        bool firstOff;
        float speed;
        float expected;
    };
    const float max = 0.35f * kPi;
    // The second wheel stays at 0.1 throughout, so a result of 0.1 shows that it was the one read.
    // At speed 20 the growth is e to the 0.7, about 2.014: a turn of 0.3 becomes 0.604, still
    // under the maximum of 1.0996, while 1.0 would become 2.014 and is cut to the maximum.
    const Case cases[] = {
        {"the first wheel's angle at rest", 0.3f, 0.1f, false, 0.0f, 0.3f},
        {"negative when the first row's third element is", -0.3f, 0.1f, false, 0.0f, -0.3f},
        {"a detached first wheel passes to the second", 0.3f, 0.1f, true, 0.0f, 0.1f},
        {"grown with speed", 0.3f, 0.1f, false, 20.0f, 0.3f * std::exp(0.7f)},
        {"at most the maximum", 1.0f, 0.1f, false, 20.0f, max},
    };
    for (const Case& k : cases)
    {
        SetTurn(car.m_pWheels[0].m_Matrix, k.first);
        SetTurn(car.m_pWheels[1].m_Matrix, k.second);
        // Written in each case, false included, so a detached wheel does not carry over into the
        // cases after it.
        car.m_pWheels[0].m_bDetached = k.firstOff;
        car.m_pBody->m_velocity = Vec3{0.0f, 0.0f, k.speed};
        EXPECT_NEAR(c.ReplayWheelAngle(), k.expected, 1e-5f) << k.name;
    }
}

// --- the driver's view ------------------------------------------------------------------------

TEST_F(CockpitTest, CockpitIsUpdatedAndDrawnOnlyInMode17)
{
    TestDriver d;
    TCarCockpit& c = *d.m_pCockpit;
    const THierarchy& car = *d.m_Car.m_pHierarchy;
    // The driver's head: the mesh under the driver's node and its texture.
    const THierarchyNode* headMesh = car.m_pNodes[DEMO_CAR_DRIVER_NODE].m_pFirstChild->m_pFirstChild;
    // Only for a mesh node is m_iIndex used here as a place in m_ppMeshes, so the kind is checked
    // before the index.
    ASSERT_EQ(headMesh->m_uKind, HNODE_MESH);
    const TMeshRecord* head = car.m_ppMeshes[headMesh->m_iIndex];
    ASSERT_NE(head, nullptr);
    // An unusual place, far from the origin, so the cockpit model's position checked at the end
    // can be traced to the camera.
    m_Camera.m_position = Vec3{3.0f, 33.0f, 5.0f};
    d.m_Car.m_Steer = 1.0f;

    // The steering is at full lock all along. An Update would bring the first element down to cos
    // 63 degrees, about 0.454, so a value of exactly 1 shows that none ran. These modes must come
    // before the cockpit mode, because a wheel once turned keeps its matrix.
    for (const int32_t mode : {-1, 0, 1, 2, 8, 9, 16})
    {
        SCOPED_TRACE(mode);
        SetCameraMode(mode);
        // Even an entered cockpit stays out of the other modes.
        c.Enter();
        d.Simulate(0.04f, 1.0f, 0.0f);
        EXPECT_EQ(WheelMatrix(c).rot.m[0][0], 1.0f) << "the wheel turned";
        // Cleared just before Draw, so that the counts cover this one drawing only.
        m_Meshes.drawn.clear();
        d.Draw();
        EXPECT_EQ(m_Meshes.CountOf(*c.m_pModel), 0);
        EXPECT_GT(m_Meshes.CountOf(car), 0);
        // Leaving in each pass lets the next Enter take effect instead of being ignored, and
        // brings the driver's node back for the check that follows the loop.
        c.Leave();
    }
    SetCameraMode(1);
    m_Meshes.drawn.clear();
    d.Draw();
    EXPECT_TRUE(m_Meshes.Drew(head)) << "the driver is hidden outside the cockpit";

    SetCameraMode(CAMERA_COCKPIT);
    c.Enter();
    d.Simulate(0.04f, 1.0f, 0.0f);
    // acos gives the size of the turn only; its direction is not tested here.
    EXPECT_NEAR(std::acos(WheelMatrix(c).rot.m[0][0]), 0.35f * kPi, 1e-5f);
    m_Meshes.drawn.clear();
    d.Draw();
    Mat34 world;
    EXPECT_EQ(m_Meshes.CountOf(*c.m_pModel, &world), 2) << "wheel and dashboard";
    EXPECT_GT(m_Meshes.CountOf(car), 0) << "the car is drawn round the cockpit";
    EXPECT_FALSE(m_Meshes.Drew(head)) << "the driver shows in the cockpit";
    // The model sits at the viewer (plus the zero offset), turned with the car.
    const Pose& pose = d.m_Car.m_pBody->m_renderModelPose;
    // The rotation is compared with the body's render pose. The position is not, since the model
    // takes it from the camera.
    Mat34 carMatrix;
    pose.GetMatrix(&carMatrix);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(c.m_ModelMatrix.rot.m[r][k], carMatrix.rot.m[r][k]);
    EXPECT_NEAR(c.m_ModelMatrix.pos.x, 3.0f, 1e-4f);
    EXPECT_NEAR(c.m_ModelMatrix.pos.y, 33.0f, 1e-4f);
    EXPECT_NEAR(c.m_ModelMatrix.pos.z, 5.0f, 1e-4f);
    c.Leave();
}

TEST_F(CockpitTest, ReplayPlaybackTurnsTheDrawnWheelFromTheCarsWheels)
{
    TestDriver d;
    TCarCockpit& c = *d.m_pCockpit;
    SetCameraMode(CAMERA_COCKPIT);
    // In playback the wheel's turn comes from ReplayWheelAngle, not from the steering.
    g_CarGameValues.bReplayPlayback = true;
    c.Enter();
    // With the steering at 0 a turn of 0.2 can come only from the car wheel's matrix.
    d.m_Car.m_Steer = 0.0f;
    SetTurn(d.m_Car.m_pWheels[0].m_Matrix, 0.2f);
    // At rest the angle is not grown with speed, so the drawn wheel turns by exactly the 0.2 set
    // above.
    d.m_Car.m_pBody->m_velocity = Vec3{0.0f, 0.0f, 0.0f};
    // No Simulate comes before this: during playback Draw itself has to turn the wheel.
    c.Draw();
    EXPECT_NEAR(std::acos(WheelMatrix(c).rot.m[0][0]), 0.2f, 1e-5f);
    c.Leave();
}

TEST_F(CockpitTest, FadeInTakesTheCockpitModelAlong)
{
    TestDriver d;
    THierarchy& model = *d.m_pCockpit->m_pModel;
    d.FadeIn(0.5f);
    EXPECT_TRUE(model.m_bTranslucent);
    // The limit of 100 draws turns a fade that never ends into a failed check instead of a hanging
    // test.
    for (int i = 0; i < 100 && d.m_bFading; ++i)
        d.Draw();
    EXPECT_FALSE(d.m_bFading);
    EXPECT_FALSE(model.m_bTranslucent);
}

// --- bad blocks -------------------------------------------------------------------------------

TEST_F(CockpitTest, BadCockpitBlocksAreRefusedClearly)
{
    // The car's own defines are read back so that the extended header keeps every name the
    // descriptor uses. The lambda returns a string, so it can use EXPECT but not ASSERT, which
    // needs a void function.
    const std::string defines = [&] {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(sys_ReadWholeFile((CarFolder() + DEMO_CAR_DEFINES).c_str(), bytes));
        return std::string(bytes.begin(), bytes.end());
    }();
    // A model whose node 1 is no transform: nothing to turn.
    THieWriteDesc flat;
    flat.nodes = {{HNODE_GROUP, 0, 1, -1}, {HNODE_GROUP, 0, -1, -1}};
    ASSERT_NO_FATAL_FAILURE(AddCarFiles({
        {"Far_defines.h", defines + "#define GHOST 99\n#define HALF\n"},
        {"FlatCockpit.hie", hie_WriteDescriptor(flat)},
    }));

    struct Case
    {
        const char* name;
        std::string text;
        const char* message;
    };
    // Starts as a line naming GHOST, which the new header defines as 99. The first mention of the
    // car's defines file is then swapped for the new header. If that name were missing, replace
    // would throw and end the test.
    std::string far = WithCockpitLine("cockpit \"DemoCockpit.hie\" 0 1 0 0 1 1 0 0 0 \"GHOST\"");
    far.replace(far.find(DEMO_CAR_DEFINES), std::string(DEMO_CAR_DEFINES).size(), "Far_defines.h");
    // Copied after the swap, so it names the new header too.
    std::string half = far;
    // 7 is the length of GHOST together with its two quotes.
    half.replace(half.find("\"GHOST\""), 7, "\"HALF\"");
    // The nine reals are read in the order eye, look-at, offset. With only four of them, 0 1 0 0,
    // the first three fill the eye and the fourth is look-at x, so look-at y is the first one
    // missing. The word "up" stands in that same fifth place and gets the same message.
    const Case cases[] = {
        {"a model that is not a name", WithCockpitLine("cockpit 5 0 1 0 0 1 1 0 0 0"), "the cockpit model name must be"},
        {"an empty model name", WithCockpitLine("cockpit \"\" 0 1 0 0 1 1 0 0 0"), "the cockpit model name is empty"},
        {"too few reals", WithCockpitLine("cockpit \"DemoCockpit.hie\" 0.0 1.0 0.0 0.0"), "look-at y is missing"},
        {"a word for a real", WithCockpitLine("cockpit \"DemoCockpit.hie\" 0 1 0 0 up 1 0 0 0"), "look-at y is missing"},
        {"a driver node that is not a name", WithCockpitLine("cockpit \"DemoCockpit.hie\" 0 1 0 0 1 1 0 0 0 24"),
         "the driver node name must be"},
        {"a driver node past the car's nodes", far, "driver node GHOST is 99, outside the car's"},
        {"a define without its index", half, "HALF in Far_defines.h is not followed by a node index"},
        {"a model without a steering wheel", WithCockpitLine("cockpit \"FlatCockpit.hie\" 0 1 0 0 1 1 0 0 0"),
         "has no steering wheel"},
    };
    // One good driver serves all the cases. Its car supplies the node count that the driver node
    // 99 is measured against.
    TestDriver owner;
    for (const Case& k : cases)
    {
        // The pointer difference is the case's index, so the files are Bad0.txt to Bad7.txt and
        // each error can be matched to its own file name.
        const std::string file = std::string("Bad") + std::to_string(&k - cases) + ".txt";
        ASSERT_NO_FATAL_FAILURE(AddCarFiles({{file, k.text}}));
        try
        {
            // Built directly, not through a driver: a driver takes a refused block quietly and
            // keeps a null cockpit, so the message could not be seen there.
            TCarCockpit cockpit(file.c_str(), &owner);
            ADD_FAILURE() << k.name << ": accepted";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find("Error in the cockpit of car descriptor " + file), std::string::npos)
                << k.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.name << ": " << e.what();
        }
    }
}

// A descriptor the cockpit refuses still gives a car: the driver goes on without a cockpit and shows
// the car from outside in the cockpit mode too.
TEST_F(CockpitTest, DriverWithoutACockpitKeepsWorking)
{
    // Only two of the nine reals are given, so reading stops inside the eye position.
    ASSERT_NO_FATAL_FAILURE(AddCarFiles({{"BadCockpit.txt", WithCockpitLine("cockpit \"DemoCockpit.hie\" 1 2")}}));
    TestDriver d("BadCockpit.txt");
    EXPECT_EQ(d.m_pCockpit, nullptr);
    ASSERT_NE(d.m_Car.m_pHierarchy, nullptr);
    SetCameraMode(CAMERA_COCKPIT);
    // The camera's mode alone does not make a cockpit view; the driver must have a cockpit as
    // well.
    EXPECT_FALSE(d.InCockpitView());
    d.m_Car.m_Steer = 1.0f;
    // FadeIn, Simulate and Draw each have to get by with a null m_pCockpit, in the very mode that
    // would otherwise use it.
    d.FadeIn(0.5f);
    d.Simulate(0.04f, 1.0f, 0.0f);
    m_Meshes.drawn.clear();
    d.Draw();
    EXPECT_GT(m_Meshes.CountOf(*d.m_Car.m_pHierarchy), 0);
    EXPECT_TRUE(m_Meshes.Drew(d.m_Car.m_pHierarchy->m_ppMeshes[2])) << "the driver stays in view";
}

// A model file that does not load leaves the cockpit without a model: nothing to turn or draw.
TEST_F(CockpitTest, MissingModelLeavesTheCockpitWithoutOne)
{
    ASSERT_NO_FATAL_FAILURE(
        AddCarFiles({{"NoModel.txt", WithCockpitLine("cockpit \"NoSuchCockpit.hie\" 0 1 0 0 1 1 0 0 0 \"DRIVER\"")}}));
    TestDriver d("NoModel.txt");
    ASSERT_NE(d.m_pCockpit, nullptr);
    TCarCockpit& c = *d.m_pCockpit;
    // The flag tells that the descriptor has a cockpit block, not that its model was loaded.
    EXPECT_TRUE(c.m_bHasCockpit);
    EXPECT_EQ(c.m_pModel, nullptr);
    SetCameraMode(CAMERA_COCKPIT);
    c.Enter();
    // Hiding the driver depends on the node named in the block and not on the model, so it works
    // without one, and Leave must undo it all the same.
    EXPECT_EQ(d.m_Car.m_pHierarchy->m_pNodes[DEMO_CAR_DRIVER_NODE].m_uKind, COCKPIT_HIDDEN_KIND);
    d.m_Car.m_Steer = 1.0f;
    d.Simulate(0.04f, 1.0f, 0.0f);
    m_Meshes.drawn.clear();
    d.Draw();
    EXPECT_GT(m_Meshes.CountOf(*d.m_Car.m_pHierarchy), 0);
    c.Leave();
    EXPECT_EQ(d.m_Car.m_pHierarchy->m_pNodes[DEMO_CAR_DRIVER_NODE].m_uKind, HNODE_TRANSFORM);
}

// --- the developer placement ------------------------------------------------------------------

namespace
{
// Bit n set means that control n is held. It is a global because the hook is a plain function
// pointer and can carry no state of its own.
uint32_t g_HeldControls = 0;
bool HeldControl(int32_t control)
{
    return (g_HeldControls >> control) & 1u;
}
}  // namespace

TEST_F(CockpitTest, EditPositionMovesTheFreeCameraOrWithTheModifierTheModel)
{
    TestDriver d;
    TCarCockpit& c = *d.m_pCockpit;
    TFrame freeCamera;
    // Turned half round about y: the camera's own +x is the world's -x.
    freeCamera.SetOrientation(Quat{0.0f, 1.0f, 0.0f, 0.0f});
    ScopedGlobal useFreeCamera(kzGame::s_pFreeCamera, &freeCamera);
    ScopedGlobal useControls(g_pfnCockpitEditControlHeld, &HeldControl);
    // Given no new value, this only remembers the switch and puts it back at the end; the loop
    // does the setting.
    ScopedGlobal<uint8_t> keepSwitch(kzGame::s_DebugSwitches[kzGame::DEBUG_SWITCH_COCKPIT_EDITOR]);
    const float s = COCKPIT_EDIT_STEP;
    struct Case
    {
        const char* name;
        bool placement, freeActive;
        uint32_t held;
        Vec3 cameraMove;  // in the world
        Vec3 offsetMove;
    };
    const auto bit = [](int32_t control) { return 1u << control; };
    // One step of s is made per call. With FORWARD and DOWN both held only the down step counts.
    // RIGHT becomes -s in the world because the camera is turned half round. BACK with the
    // modifier gives -s along z in the offset; if the camera's turn applied to the offset too, it
    // would be +s.
    const Case cases[] = {
        {"up moves the camera up", true, true, bit(COCKPIT_EDIT_UP), {0, s, 0}, {0, 0, 0}},
        {"right, in the camera's own frame", true, true, bit(COCKPIT_EDIT_RIGHT), {-s, 0, 0}, {0, 0, 0}},
        {"the first held in order wins", true, true, bit(COCKPIT_EDIT_FORWARD) | bit(COCKPIT_EDIT_DOWN), {0, -s, 0},
         {0, 0, 0}},
        {"the modifier moves the model", true, true, bit(COCKPIT_EDIT_BACK) | bit(COCKPIT_EDIT_MODIFIER), {0, 0, 0},
         {0, 0, -s}},
        {"the modifier alone does nothing", true, true, bit(COCKPIT_EDIT_MODIFIER), {0, 0, 0}, {0, 0, 0}},
        {"off without the switch", false, true, bit(COCKPIT_EDIT_UP), {0, 0, 0}, {0, 0, 0}},
        {"off outside the free camera", true, false, bit(COCKPIT_EDIT_UP), {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& k : cases)
    {
        ASSERT_TRUE(kzGame::SetDebugSwitch(kzGame::DEBUG_SWITCH_COCKPIT_EDITOR, k.placement ? 1 : 0));
        kzGame::s_pCurrentCamera = k.freeActive ? static_cast<TFrame*>(&freeCamera) : &m_Camera;
        g_HeldControls = k.held;
        // Both the camera and the offset start afresh in each case, so one case's step does not
        // add to the next.
        freeCamera.m_position = Vec3{1.0f, 2.0f, 3.0f};
        c.m_ModelOffset = Vec3{0.0f, 0.0f, 0.0f};
        c.EditPosition();
        // Taking the start away again leaves a rounding error, hence the tolerance below. The
        // offset starts from zero and can be compared exactly.
        const Vec3 moved = freeCamera.m_position - Vec3{1.0f, 2.0f, 3.0f};
        EXPECT_NEAR(moved.x, k.cameraMove.x, 1e-6f) << k.name;
        EXPECT_NEAR(moved.y, k.cameraMove.y, 1e-6f) << k.name;
        EXPECT_NEAR(moved.z, k.cameraMove.z, 1e-6f) << k.name;
        ExpectVec(c.m_ModelOffset, k.offsetMove, k.name);
    }
    g_HeldControls = 0;
}
