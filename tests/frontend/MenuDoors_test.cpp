// The door model and the menu camera: which calls start or stop the doors, the order of their
// states and the servo samples on the way, the minimum time step, where open and shut doors stand,
// the software renderer's speeds, the refused models, and the view the camera and its end node give
// the renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuScene.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/api/TRenderProfile.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/ScopedHierarchyRender.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"
#include "tests/frontend/MenuFrameTest.h"

namespace
{
constexpr int32_t SERVO_ON = 7;
constexpr int32_t SERVO_OFF = 8;

struct Heard
{
    int32_t sample;
    float volume;
    uint32_t message;
    int32_t handle;
};
std::vector<Heard> g_Heard;

int32_t FindSample(const char* name)
{
    const std::string n = name;
    return n == "SERVO_ON" ? SERVO_ON : n == "SERVO_OFF" ? SERVO_OFF : -1;
}

int32_t Msg2D(int32_t sample, float volume, uint32_t message, float /*pitch*/, int32_t handle)
{
    g_Heard.push_back(Heard{sample, volume, message, handle});
    return handle < 0 ? 100 + int32_t(g_Heard.size()) : handle;
}

Mat34 Place(float x, float y, float z, float turn = 0.0f)
{
    Mat34 m;
    m.SetIdentity();
    m.RotateZ(turn);
    m.pos = Vec3{x, y, z};
    return m;
}

// Node 0 holds the doors, nodes 1 to 4; each shut place is a matrix of its own, one of them turned,
// so that a door that went back to the identity instead of its shut place shows.
THieWriteDesc DoorModel()
{
    THieWriteDesc desc;
    desc.matrices = {{Place(0.5f, 0.25f, 0.0f), ""},
                     {Place(1.0f, 2.0f, 0.0f, 0.3f), ""},
                     {Place(0.0f, 0.0f, -0.5f), ""},
                     {Place(-1.0f, 0.0f, 0.0f), ""}};
    desc.nodes.push_back({HNODE_GROUP, 0, 1, -1});
    for (int32_t d = 0; d < 4; ++d)
        desc.nodes.push_back({HNODE_TRANSFORM, d, -1, d < 3 ? d + 2 : -1});
    return desc;
}

// The model written into a game folder of the test's own and mounted for its length.
class DoorAssets
{
public:
    explicit DoorAssets(const THieWriteDesc& model)
    {
        m_Dir.Write(std::string("assets/menu/") + MENUDOORS_MODEL, hie_WriteDescriptor(model));
        mounted = MountAssetFolder(m_Dir.Path());
    }
    ~DoorAssets() { AssetMgr_Destroy(); }
    DoorAssets(const DoorAssets&) = delete;
    DoorAssets& operator=(const DoorAssets&) = delete;
    bool mounted = false;

private:
    TempDir m_Dir{"menu_doors"};
};

Mat34 NodeMatrix(const MenuDoors& doors, int32_t door)
{
    Mat34 m;
    doors.GetModel()->GetNodeMatrix(&m, door + 1);
    return m;
}

void ExpectMatrixNear(const Mat34& a, const Mat34& b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.At(r, c), b.At(r, c), tolerance) << "row " << r << " column " << c;
}

bool AtRest(const MenuDoors& doors)
{
    return doors.IsOpen() || doors.IsClosed();
}

// Frames of dt until the doors rest; the states seen after each frame, each once in a row.
std::vector<int32_t> RunToRest(MenuDoors& doors, float dt)
{
    std::vector<int32_t> states{doors.GetState()};
    for (int i = 0; i < 100000 && !AtRest(doors); ++i)
    {
        doors.Update(dt);
        if (doors.GetState() != states.back())
            states.push_back(doors.GetState());
    }
    return states;
}

class MenuDoorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Assets.mounted);
        g_Heard.clear();
        static const TSoundFront front{&FindSample, &Msg2D, nullptr};
        Sound_SetFront(&front);
    }
    void TearDown() override { Sound_SetFront(nullptr); }

    DoorAssets m_Assets{DoorModel()};
    TRenderProfile m_Profile;
    ScopedGlobal<TRenderProfile*> m_UseProfile{g_pRenderProfile, &m_Profile};
};

// Where a test starts from.
enum Start
{
    SHUT,
    OPENING,
    OPEN,
    CLOSING,
};

void Reach(MenuDoors& doors, Start start)
{
    switch (start)
    {
    case SHUT:
        break;
    case OPENING:
        doors.Open(false);
        doors.Update(0.01f);
        break;
    case OPEN:
        doors.Open(true);
        break;
    case CLOSING:
        doors.Open(true);
        doors.Close(false);
        doors.Update(0.01f);
        break;
    }
}
}  // namespace

TEST_F(MenuDoorsTest, OnlyShutDoorsStartToOpenAndOnlyOpenDoorsStartToClose)
{
    struct Case
    {
        const char* name;
        Start start;
        bool open;  // Open(false), else Close(false)
        int32_t state;  // after the call; the start's state when nothing may happen
        bool starts;
    };
    const Case cases[] = {
        {"shut, open", SHUT, true, MENUDOORS_OPENING, true},
        {"opening, open again", OPENING, true, MENUDOORS_OPENING, false},
        {"open, open", OPEN, true, MENUDOORS_OPEN, false},
        {"closing, open", CLOSING, true, MENUDOORS_CLOSING, false},
        {"shut, close", SHUT, false, MENUDOORS_CLOSED, false},
        {"opening, close", OPENING, false, MENUDOORS_OPENING, false},
        {"open, close", OPEN, false, MENUDOORS_CLOSING, true},
        {"closing, close again", CLOSING, false, MENUDOORS_CLOSING, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MenuDoors doors;
        Reach(doors, c.start);
        Mat34 before[MENUDOORS_COUNT];
        for (int32_t d = 0; d < MENUDOORS_COUNT; ++d)
            before[d] = NodeMatrix(doors, d);
        const float speed = doors.GetSpeed(1);
        if (c.open)
            doors.Open(false);
        else
            doors.Close(false);
        EXPECT_EQ(doors.GetState(), c.state);
        if (!c.starts)
        {
            // A refused call leaves a motion under way as it was.
            EXPECT_EQ(doors.GetSpeed(1), speed);
            for (int32_t d = 0; d < MENUDOORS_COUNT; ++d)
                ExpectMatrixNear(NodeMatrix(doors, d), before[d], 0.0f);
        }
    }
}

TEST_F(MenuDoorsTest, InstantOpenAndCloseWorkFromEveryState)
{
    for (Start start : {SHUT, OPENING, OPEN, CLOSING})
    {
        for (bool open : {true, false})
        {
            SCOPED_TRACE("start " + std::to_string(int(start)) + (open ? ", open" : ", close"));
            MenuDoors doors;
            Reach(doors, start);
            g_Heard.clear();
            if (open)
                doors.Open(true);
            else
                doors.Close(true);
            EXPECT_EQ(doors.GetState(), open ? MENUDOORS_OPEN : MENUDOORS_CLOSED);
            // Nothing is left moving: more frames change nothing, and a door placed at once makes
            // no sound.
            doors.Update(0.5f);
            EXPECT_EQ(doors.GetState(), open ? MENUDOORS_OPEN : MENUDOORS_CLOSED);
            for (int32_t d = 0; d < MENUDOORS_COUNT; ++d)
                ExpectMatrixNear(NodeMatrix(doors, d), open ? doors.GetOpenMatrix(d) : doors.GetClosedMatrix(d), 0.0f);
            EXPECT_TRUE(g_Heard.empty());
        }
    }
}

TEST_F(MenuDoorsTest, DoorsRunThroughTheirStatesInOrderWithOneServoChangeAtEachEnd)
{
    MenuDoors doors;
    ASSERT_TRUE(doors.IsClosed());
    for (int i = 0; i < 5; ++i)
        doors.Update(0.02f);
    EXPECT_TRUE(g_Heard.empty()) << "resting doors play nothing";

    for (float dt : {1.0f / 60.0f, 0.1f})
    {
        SCOPED_TRACE("dt " + std::to_string(dt));
        g_Heard.clear();
        doors.Open(false);
        EXPECT_EQ(RunToRest(doors, dt), (std::vector<int32_t>{0, 1, 2, 3}));
        doors.Close(false);
        EXPECT_EQ(RunToRest(doors, dt), (std::vector<int32_t>{4, 5, 6}));

        // On when a motion starts, off when it ends; the phases between change nothing.
        ASSERT_EQ(g_Heard.size(), 4u);
        const int32_t order[] = {SERVO_ON, SERVO_OFF, SERVO_ON, SERVO_OFF};
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(g_Heard[i].sample, order[i]) << i;
            EXPECT_EQ(g_Heard[i].volume, 1.0f);
            EXPECT_EQ(g_Heard[i].message, 1u);
        }
        // Each sample goes to the instance the one before it answered.
        for (size_t i = 1; i < 4; ++i)
            EXPECT_EQ(g_Heard[i].handle, doors.GetInstance()) << i;
    }
}

TEST_F(MenuDoorsTest, DoorsStandAsideWhenOpenAndBackInTheirShutPlacesWhenClosed)
{
    MenuDoors doors;
    EXPECT_EQ(doors.GetZ(), -35.0f);
    const THieWriteDesc model = DoorModel();
    for (int32_t d = 0; d < MENUDOORS_COUNT; ++d)
        ExpectMatrixNear(doors.GetClosedMatrix(d), model.matrices[size_t(d)].matrix, 1e-6f);

    doors.Open(false);
    RunToRest(doors, 1.0f / 60.0f);
    const float turn = MENUDOORS_OPEN_TURN;
    for (int32_t d = 0; d < MENUDOORS_COUNT; ++d)
    {
        SCOPED_TRACE("door " + std::to_string(d + 1));
        const Mat34 shut = doors.GetClosedMatrix(d);
        const Mat34 open = NodeMatrix(doors, d);
        ExpectMatrixNear(open, doors.GetOpenMatrix(d), 1e-5f);
        // Sideways away from the middle: doors 1 and 4 to the left, 2 and 3 to the right.
        const float side = d == 0 || d == 3 ? -1.0f : 1.0f;
        EXPECT_NEAR(open.pos.x, shut.pos.x + 17.5f * side, 1e-4f);
        EXPECT_NEAR(open.pos.y, shut.pos.y, 1e-5f);
        EXPECT_NEAR(open.pos.z, shut.pos.z, 1e-5f);
        // Doors 1 and 3 stand turned about z; every axis of the shut door turns with them.
        const float a = d == 0 || d == 2 ? turn : 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const Vec3 s = shut.rot.Row(axis), o = open.rot.Row(axis);
            EXPECT_NEAR(o.x, s.x * std::cos(a) - s.y * std::sin(a), 1e-5f) << "axis " << axis;
            EXPECT_NEAR(o.y, s.x * std::sin(a) + s.y * std::cos(a), 1e-5f) << "axis " << axis;
            EXPECT_NEAR(o.z, s.z, 1e-5f) << "axis " << axis;
        }
    }

    doors.Close(false);
    RunToRest(doors, 1.0f / 60.0f);
    for (int32_t d = 0; d < MENUDOORS_COUNT; ++d)
        ExpectMatrixNear(NodeMatrix(doors, d), doors.GetClosedMatrix(d), 1e-6f);
}

TEST_F(MenuDoorsTest, AFrameShorterThanTheMinimumStepStillMovesTheDoorsByIt)
{
    struct Case
    {
        float dt;
        float moved;  // door 1's first slide, at the slow opening speed of 10 a second
    };
    const Case cases[] = {
        {0.0001f, 0.2f}, {0.0f, 0.2f}, {-0.5f, 0.2f}, {NAN, 0.2f}, {0.02f, 0.2f}, {0.05f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("dt " + std::to_string(c.dt));
        MenuDoors doors;
        doors.Open(false);
        doors.Update(c.dt);
        EXPECT_EQ(doors.GetState(), MENUDOORS_OPENING);
        EXPECT_NEAR(NodeMatrix(doors, 0).pos.x, doors.GetClosedMatrix(0).pos.x - c.moved, 1e-5f);
    }
}

TEST_F(MenuDoorsTest, TheSoftwareRendererRunsTheDoorsAtItsOwnSpeeds)
{
    struct Case
    {
        bool software;
        bool open;
        float speeds[2];
    };
    const Case cases[] = {
        {false, true, {61.0f, 10.0f}},
        {true, true, {30.5f, 6.5f}},
        {false, false, {20.0f, 22.0f}},
        {true, false, {10.0f, 11.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.software ? "software, " : "hardware, ") + (c.open ? "open" : "close"));
        m_Profile.m_CurrentAPI = int32_t(c.software ? RENDER_API_SOFTWARE : RENDER_API_D3D);
        MenuDoors doors;
        if (c.open)
            doors.Open(false);
        else
        {
            doors.Open(true);
            doors.Close(false);
        }
        EXPECT_EQ(doors.GetSpeed(0), c.speeds[0]);
        EXPECT_EQ(doors.GetSpeed(1), c.speeds[1]);
        EXPECT_EQ(RunToRest(doors, 0.02f).back(), c.open ? MENUDOORS_OPEN : MENUDOORS_CLOSED);
    }
}

// A model that does not have four movable doors under its root stops the program, naming the file.
TEST(MenuDoorsModel, AModelWithoutFourDoorTransformsIsRefused)
{
    struct Case
    {
        const char* name;
        THieWriteDesc model;
    };
    THieWriteDesc three = DoorModel();
    three.nodes.resize(4);
    three.nodes[3].nextSibling = -1;
    THieWriteDesc grouped = DoorModel();
    grouped.nodes[3].kind = HNODE_GROUP;
    const Case cases[] = {{"four nodes", three}, {"door 3 a group", grouped}};
    TempLog log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DoorAssets assets(c.model);
        ASSERT_TRUE(assets.mounted);
        const std::string error = ErrorOf([] { MenuDoors doors; });
        EXPECT_NE(error.find(MENUDOORS_MODEL), std::string::npos) << error;
    }
}

namespace
{
// Keeps what the renderer's view is while a node of the tree draws, and every clear.
class ViewRender : public RecordingRender
{
public:
    std::vector<uint32_t> clears;
    using RecordingRender::Clear;
    void Clear(uint32_t flags) override
    {
        clears.push_back(flags);
        RecordingRender::Clear(flags);
    }
    uint32_t RenderFlags() const { return m_CurrentBlock.renderFlags; }
};

class ViewProbe : public MenuNode
{
public:
    ViewProbe() : MenuNode(MENUNODE_KIND_PLAIN) {}
    void Draw() override
    {
        g_pRender->GetWorldMatrix(&world);
        view = *g_pRender->GetViewMatrix();
        projection = *g_pRender->GetProjectionMatrix();
        nearPlane = g_pRender->GetNearPlane();
        farPlane = g_pRender->GetFarPlane();
        sortMode = g_pRender->GetSortMode();
        state = g_pRender->GetState();
        flags = static_cast<ViewRender*>(g_pRender)->RenderFlags();
        clears = static_cast<ViewRender*>(g_pRender)->clears.size();
    }
    Mat34 world{}, view{};
    Mat44 projection{};
    float nearPlane = 0.0f, farPlane = 0.0f;
    int32_t sortMode = -1;
    uint32_t state = 0, flags = 0;
    size_t clears = 0;
};
}  // namespace

// The camera's frame stays at the eye: under a scene 19.5 back, a node 35 before the camera is seen
// 54.5 away in the camera's perspective; after the end node the flat menu view is back.
TEST(MenuCameraView, TheCameraSeesItsChildrenInPerspectiveAndTheEndNodeGivesTheMenuViewBack)
{
    ViewRender render;
    render.Initialize(640, 480, 32);
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    MenuScene scene;
    scene.SetPosition(0.0f, 0.0f, -19.5f);
    MenuCamera camera;
    ViewProbe inside, after;
    MenuCameraEnd end;
    inside.SetPosition(0.0f, 0.0f, MENUDOORS_DEPTH);
    scene.AddChild(&camera);
    camera.AddChild(&inside);
    camera.AddChild(&end);
    scene.AddChild(&after);
    render.SetSortMode(0);
    render.SetState(0);
    scene.DrawTree(scene.GetFirstChild());

    Vec3 seen;
    inside.view.TransformPoint(&seen, inside.world.pos);
    EXPECT_NEAR(seen.x, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.z, -54.5f, 1e-4f);
    // A reset frame: zoom and view-plane width 1, the height 0.75 of the width.
    EXPECT_FLOAT_EQ(inside.projection.m[0], 2.0f);
    EXPECT_FLOAT_EQ(inside.projection.m[5], 2.0f / 0.75f);
    EXPECT_FLOAT_EQ(inside.projection.m[11], -1.0f);
    EXPECT_EQ(inside.nearPlane, 1.0f);
    EXPECT_EQ(inside.farPlane, 70.0f);
    EXPECT_EQ(inside.flags & RFLAG_ORTHOGRAPHIC, 0u);
    EXPECT_EQ(inside.sortMode, 1);
    EXPECT_EQ(inside.state, 149u);
    ASSERT_EQ(inside.clears, 1u);

    EXPECT_NE(after.flags & RFLAG_ORTHOGRAPHIC, 0u);
    EXPECT_EQ(after.sortMode, 1);
    EXPECT_EQ(after.state, 149u);
    EXPECT_EQ(render.clears, (std::vector<uint32_t>{9, 1}));
}

namespace
{
// How much of the view, in -1..1 across and up, the polygons drawn since the last clear cover (they
// do not overlap: each door is a quarter of one wall).
float CoveredArea(const RecordingRender& render)
{
    float area = 0.0f;
    for (const RecordingRender::Polygon& p : render.polygons)
    {
        float twice = 0.0f;
        for (size_t i = 0; i < p.vertices.size(); ++i)
        {
            const TClipVertex& a = p.vertices[i];
            const TClipVertex& b = p.vertices[(i + 1) % p.vertices.size()];
            twice += a.x / a.w * (b.y / b.w) - b.x / b.w * (a.y / a.w);
        }
        area += std::fabs(twice) / 2.0f;
    }
    return area;
}
}  // namespace

// The demo's doors seen through the menu camera, with the scene where the menu manager keeps it:
// shut, they hide the whole view; open, nothing of them is left in it.
TEST(MenuDoorsOnTheDemoModel, ShutTheyHideTheWholeViewAndOpenTheyLeaveIt)
{
    DemoDoorsFolder folder("bkn_menu_doors");
    ASSERT_TRUE(folder.written);
    ASSERT_TRUE(g_pAssetMgr->StartSearchingAt("assets\\menu", true));
    ScopedHierarchyRender render;

    MenuScene scene;
    scene.SetPosition(0.0f, 0.0f, -19.5f);
    MenuCamera camera;
    MenuDoors doors;
    MenuCameraEnd end;
    scene.AddChild(&camera);
    camera.AddChild(&doors);
    camera.AddChild(&end);
    const auto covered = [&] {
        render.Clear();
        scene.DrawTree(scene.GetFirstChild());
        return CoveredArea(render);
    };

    EXPECT_NEAR(covered(), 4.0f, 1e-3f) << "the shut doors leave part of the view open";
    doors.Open(false);
    RunToRest(doors, 1.0f / 60.0f);
    ASSERT_TRUE(doors.IsOpen());
    EXPECT_NEAR(covered(), 0.0f, 1e-3f) << "the open doors still cover part of the view";
    doors.Close(false);
    RunToRest(doors, 1.0f / 60.0f);
    EXPECT_NEAR(covered(), 4.0f, 1e-3f);
}
