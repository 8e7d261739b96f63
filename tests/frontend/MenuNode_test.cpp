// The menu tree: linking and unlinking, the update and draw walks with their flags, the hit test, the
// matrix stack's limit, and the glides MoveNodeTo plans through the game core's task list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "frontend/menu/MenuNode.h"
#include "frontend/menu/MenuScene.h"
#include "library/foundation/dbg.h"
#include "library/render/api/TRenderProfile.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
// A node that logs its updates and draws under its name, with bounds of its own.
class LogNode : public MenuNode
{
public:
    // The log is borrowed and must outlive the node. Bounds default to an empty box, enough for
    // tests that look only at the order of updates and draws.
    LogNode(std::string name, std::vector<std::string>* log, MenuBounds bounds = {0, 0, 0, 0})
        : MenuNode(MENUNODE_KIND_PLAIN), m_Name(std::move(name)), m_pLog(log), m_Bounds(bounds)
    {
    }
    ~LogNode() override
    {
        // The flag lives outside the node, so a test can still read it after the update walk has
        // deleted the node.
        if (m_pDestroyed)
            *m_pDestroyed = true;
    }
    void Update(float dt) override
    {
        // Logged before the base update runs. The base call has to stay: it applies the velocity,
        // and FlagsDecideUpdateDrawAndHit checks that an updated node has moved.
        m_pLog->push_back("u:" + m_Name);
        MenuNode::Update(dt);
    }
    void Draw() override
    {
        // Without a renderer the draw is still logged, but drawnWorld keeps its zeroes. With one,
        // it holds the world matrix the renderer had at the moment this node was drawn.
        m_pLog->push_back("d:" + m_Name);
        if (g_pRender)
            g_pRender->GetWorldMatrix(&drawnWorld);
    }
    // The box is x, y, width, height relative to the node's own position, not two corners.
    void GetBounds(MenuBounds* out) override { *out = m_Bounds; }

    Mat34 drawnWorld{};
    bool* m_pDestroyed = nullptr;

private:
    std::string m_Name;
    std::vector<std::string>* m_pLog;
    MenuBounds m_Bounds;
};

// A snapshot of the direct children in sibling order. It holds plain pointers, so it is good only
// while those nodes live.
std::vector<MenuNode*> Children(MenuNode* parent)
{
    std::vector<MenuNode*> out;
    for (MenuNode* n = parent->GetFirstChild(); n; n = n->GetNextSibling())
        out.push_back(n);
    return out;
}

// The hit node and its depth are statics of MenuScene, shared by all scenes, so they are reset on
// both sides of each test. Nodes declared in a test body go before the scene, which is a fixture
// member, and therefore have to unlink themselves from a living parent.
class MenuTreeTest : public ::testing::Test
{
protected:
    void SetUp() override { MenuScene::ResetHit(); }
    void TearDown() override { MenuScene::ResetHit(); }
    // The walk starts at the first child's link, so the scene's children are updated and the scene
    // itself is not a node of the walk.
    void Update(float dt = 0.02f) { scene.UpdateTree(scene.GetFirstChildLink(), dt); }

    MenuScene scene;
    std::vector<std::string> log;
};

TEST_F(MenuTreeTest, LinkingKeepsOrderAndParents)
{
    MenuNode a(0), b(0), c(0), d(0), e(0);
    scene.AddChild(&a);
    scene.AddChild(&b);
    scene.AddChildFirst(&c);
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&c, &a, &b}));
    scene.InsertChildBefore(&d, &a);
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&c, &d, &a, &b}));
    // A "before" that is not a child appends.
    scene.InsertChildBefore(&e, &e);
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&c, &d, &a, &b, &e}));
    for (MenuNode* n : Children(&scene))
        EXPECT_EQ(n->GetParent(), &scene);

    // Moving an attached node detaches it first.
    scene.InsertChildBefore(&b, &c);
    // b stood fourth and now stands first. It appears once and the other four keep their order, so
    // its old links were closed before the new ones were made.
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&b, &c, &d, &a, &e}));

    // The three successful detaches take a node from the middle, then the first, then the last,
    // since each position mends different links.
    EXPECT_TRUE(d.Detach());
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&b, &c, &a, &e}));
    EXPECT_EQ(d.GetParent(), nullptr);
    EXPECT_EQ(d.GetNextSibling(), nullptr);
    // A node that has no parent reports false, so a repeated detach is harmless.
    EXPECT_FALSE(d.Detach());
    EXPECT_TRUE(b.Detach());
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&c, &a, &e}));
    EXPECT_TRUE(e.Detach());
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&c, &a}));
}

TEST_F(MenuTreeTest, SetParentReparentsTheLaterSiblings)
{
    MenuNode a(0), b(0), c(0), other(0);
    scene.AddChild(&a);
    scene.AddChild(&b);
    scene.AddChild(&c);
    // SetParent on b also rewrites the parent of c, which follows it in the sibling chain. a
    // stands before b and keeps its parent.
    b.SetParent(&other);
    EXPECT_EQ(a.GetParent(), &scene);
    EXPECT_EQ(b.GetParent(), &other);
    EXPECT_EQ(c.GetParent(), &other);
    // Back under the scene, so that the nodes unlink cleanly when they go.
    b.SetParent(&scene);
    EXPECT_EQ(c.GetParent(), &scene);
}

TEST_F(MenuTreeTest, DetachKeepChildrenHandsTheChildrenUp)
{
    MenuNode mid(0), x(0), y(0), after(0);
    scene.AddChild(&mid);
    scene.AddChild(&after);
    mid.AddChild(&x);
    mid.AddChild(&y);
    EXPECT_TRUE(mid.DetachKeepChildren());
    // The children go to the end of the grandparent's list in their own order, not into the place
    // mid had: after now comes before x and y.
    EXPECT_EQ(Children(&scene), (std::vector<MenuNode*>{&after, &x, &y}));
    EXPECT_EQ(x.GetParent(), &scene);
    EXPECT_EQ(y.GetParent(), &scene);
    EXPECT_EQ(mid.GetFirstChild(), nullptr);
    MenuNode lone(0), kid(0);
    lone.AddChild(&kid);
    // Without a parent there is nobody to hand the children to, so the call fails and changes
    // nothing.
    EXPECT_FALSE(lone.DetachKeepChildren());
    EXPECT_EQ(lone.GetFirstChild(), &kid);
}

// Which of update, draw and hit test reach a node, by its flags and its parent's.
struct FlagCase
{
    // The set and clear masks are applied to a freshly made node. The first row shows what such a
    // node starts with: given just the target flag, it is updated, drawn and hit.
    const char* name;
    uint32_t parentFlagsSet, parentFlagsClear;
    uint32_t childFlagsSet, childFlagsClear;
    bool updated, drawn, hit;
};

TEST_F(MenuTreeTest, FlagsDecideUpdateDrawAndHit)
{
    // Hidden on a parent cuts off everything below it, while clearing update and draw on a parent
    // stops that node alone and its child still gets both. The hit test belongs to the update
    // walk, so a target that is not updated cannot be hit, though one that is not drawn can.
    const FlagCase cases[] = {
        {"plain target", 0, 0, MENUNODE_TARGET, 0, true, true, true},
        {"no target flag", 0, 0, 0, 0, true, true, false},
        {"moves but not drawn", 0, 0, MENUNODE_TARGET, MENUNODE_DRAW, true, false, true},
        {"drawn but still", 0, 0, MENUNODE_TARGET, MENUNODE_UPDATE, false, true, false},
        {"hidden", 0, 0, MENUNODE_TARGET | MENUNODE_HIDDEN, 0, false, false, false},
        {"hidden parent", MENUNODE_HIDDEN, 0, MENUNODE_TARGET, 0, false, false, false},
        {"still parent", 0, MENUNODE_UPDATE | MENUNODE_DRAW, MENUNODE_TARGET, 0, true, true, true},
    };
    RecordingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    for (const FlagCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        MenuScene::ResetHit();
        // A new pair for each row, so no flag carries over to the next. The child is declared
        // second and so is destroyed first.
        LogNode parent("p", &log);
        LogNode child("c", &log, MenuBounds{0, 0, 50, 50});
        scene.AddChild(&parent);
        parent.AddChild(&child);
        parent.SetFlags(c.parentFlagsSet);
        parent.ClearFlags(c.parentFlagsClear);
        child.SetFlags(c.childFlagsSet);
        child.ClearFlags(c.childFlagsClear);
        // At 10 units a second for half a second an updated child moves 5 along x. The pointer at
        // 10,10 lies inside its 50 by 50 box before and after that move, so the motion cannot
        // change the hit result.
        child.SetVelocity(10.0f, 0.0f, 0.0f);
        scene.SetPointer(10.0f, 10.0f);

        Update(0.5f);
        scene.DrawTree(scene.GetFirstChild());
        const bool updated = std::find(log.begin(), log.end(), "u:c") != log.end();
        const bool drawn = std::find(log.begin(), log.end(), "d:c") != log.end();
        EXPECT_EQ(updated, c.updated);
        EXPECT_EQ(child.GetX() != 0.0f, c.updated);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(MenuScene::s_pHitNode == &child, c.hit);
        // Hidden and still nodes leave the walks early, and the matrix stack has to be balanced on
        // those paths too.
        EXPECT_EQ(scene.GetStackDepth(), 0);
        parent.Detach();
    }
}

// Bounds are relative to the composed position; every edge hits.
struct HitCase
{
    // The pointer's position in the scene's coordinates, not relative to the target.
    float px, py;
    bool hit;
};

TEST_F(MenuTreeTest, HitTestIncludesEveryEdge)
{
    const HitCase cases[] = {
        {110.0f, 220.0f, true},  {150.0f, 245.0f, true},  {130.0f, 230.0f, true},
        {109.9f, 230.0f, false}, {150.1f, 230.0f, false}, {130.0f, 219.9f, false},
        {130.0f, 245.1f, false},
    };
    MenuNode holder(0);
    holder.SetPosition(100.0f, 200.0f, 0.0f);
    // With the holder at 100,200 the box spans x from 100 + 10 = 110 to 110 + 40 = 150, and y from
    // 200 + 20 = 220 to 220 + 25 = 245. The misses in the table lie a tenth outside one edge each.
    LogNode target("t", &log, MenuBounds{10, 20, 40, 25});
    target.SetFlags(MENUNODE_TARGET);
    scene.AddChild(&holder);
    holder.AddChild(&target);
    for (const HitCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        MenuScene::ResetHit();
        scene.SetPointer(c.px, c.py);
        Update();
        EXPECT_EQ(MenuScene::s_pHitNode == &target, c.hit);
    }
}

TEST_F(MenuTreeTest, HitTestPrefersTheNearerThenTheLaterNode)
{
    // Three identical boxes, so that depth and tree order alone decide between them.
    LogNode a("a", &log, MenuBounds{0, 0, 100, 100});
    LogNode b("b", &log, MenuBounds{0, 0, 100, 100});
    LogNode c("c", &log, MenuBounds{0, 0, 100, 100});
    for (MenuNode* n : {&a, &b, &c})
    {
        n->SetFlags(MENUNODE_TARGET | MENUNODE_DRAG_X);
        scene.AddChild(n);
    }
    scene.SetPointer(30.0f, 40.0f);
    Update();
    EXPECT_EQ(MenuScene::s_pHitNode, &c);  // same depth: the later in tree order
    Vec3 hit;
    c.GetPointerHit(&hit);
    EXPECT_FLOAT_EQ(hit.x, 30.0f);
    EXPECT_FLOAT_EQ(hit.y, 40.0f);

    MenuScene::ResetHit();
    // A greater z is nearer. a is visited first, so b and c at z 0 must not replace it merely by
    // coming later.
    a.SetZ(1.0f);
    Update();
    EXPECT_EQ(MenuScene::s_pHitNode, &a);  // nearer wins though visited first
    EXPECT_FLOAT_EQ(MenuScene::s_fHitDepth, 1.0f);

    // A node being dragged keeps its grip point.
    MenuScene::ResetHit();
    a.SetFlags(MENUNODE_DRAGGING);
    a.SetPointerHit(1.0f, 2.0f, 0.0f);
    Update();
    a.GetPointerHit(&hit);
    // The pointer is still at 30,40, so an x of 30 here would mean the walk had overwritten the
    // grip point.
    EXPECT_FLOAT_EQ(hit.x, 1.0f);

    // Drag-all makes every node a target.
    MenuScene::ResetHit();
    a.ClearFlags(MENUNODE_TARGET);
    b.ClearFlags(MENUNODE_TARGET);
    c.ClearFlags(MENUNODE_TARGET);
    Update();
    EXPECT_EQ(MenuScene::s_pHitNode, nullptr);
    scene.SetDragAll(true);
    Update();
    // a still has z 1 and wins again, this time without the target flag.
    EXPECT_EQ(MenuScene::s_pHitNode, &a);

    // Destroying the hit node clears it.
    a.Detach();
    {
        LogNode doomed("x", &log, MenuBounds{0, 0, 100, 100});
        // The hit was not reset after a was hit at depth 1, so the new node needs a greater z than
        // that. Drag-all is still on, which is why it needs no target flag.
        doomed.SetZ(5.0f);
        scene.AddChild(&doomed);
        Update();
        EXPECT_EQ(MenuScene::s_pHitNode, &doomed);
    }
    EXPECT_EQ(MenuScene::s_pHitNode, nullptr);
    // The depth must go back along with the pointer; a leftover depth of 5 would keep farther
    // nodes from being hit.
    EXPECT_FLOAT_EQ(MenuScene::s_fHitDepth, MENU_NO_HIT_DEPTH);
}

TEST_F(MenuTreeTest, DeletingAFirstChildKeepsItsSiblingsAndEndsTheChainForTheFrame)
{
    bool gone = false;
    // On the heap, because the update walk deletes a marked node itself. After Update the pointer
    // dangles, hence the outside flag.
    auto* first = new LogNode("first", &log);
    first->m_pDestroyed = &gone;
    LogNode second("second", &log), third("third", &log), parent("parent", &log), later("later", &log);
    scene.AddChild(&parent);
    scene.AddChild(&later);
    parent.AddChild(first);
    parent.AddChild(&second);
    parent.AddChild(&third);
    // Marking does not delete yet; the node goes when the next update walk reaches it, and without
    // an update of its own, as the log below shows.
    first->MarkForDelete();
    Update();
    EXPECT_TRUE(gone);
    EXPECT_EQ(Children(&parent), (std::vector<MenuNode*>{&second, &third}));
    EXPECT_EQ(second.GetParent(), &parent);
    // The deleted node's followers wait a frame; the walk above goes on.
    EXPECT_EQ(log, (std::vector<std::string>{"u:parent", "u:later"}));
    log.clear();
    Update();
    EXPECT_EQ(log, (std::vector<std::string>{"u:parent", "u:second", "u:third", "u:later"}));
}

TEST_F(MenuTreeTest, DeletingANodeOrphansItsChildren)
{
    RecordingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    auto* parent = new LogNode("parent", &log);
    // These live on the stack: the parent's deletion must let them go, not delete them.
    LogNode a("a", &log), b("b", &log);
    scene.AddChild(parent);
    parent->AddChild(&a);
    parent->AddChild(&b);
    parent->MarkForDelete();
    Update();
    EXPECT_EQ(scene.GetFirstChild(), nullptr);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(b.GetParent(), nullptr);
    log.clear();
    scene.DrawTree(scene.GetFirstChild());
    Update();
    // Neither walk finds anything, so no link from the scene still leads to the orphans.
    EXPECT_TRUE(log.empty());
}

TEST_F(MenuTreeTest, DrawComposesEachNodeUnderItsAncestorsAndTheScene)
{
    RecordingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // The scene's own offset counts in every node's world position, although the scene is not
    // drawn as a node.
    scene.SetPosition(0.0f, 0.0f, -19.5f);
    LogNode outer("outer", &log), inner("inner", &log);
    outer.SetPosition(100.0f, 50.0f, 0.0f);
    // A quarter turn swings the child's offset of 10 along x onto the y axis. The child ends 10
    // units above or below y 50, with x staying at 100.
    outer.RotateZ(float(M_PI / 2));
    inner.SetPosition(10.0f, 0.0f, 1.0f);
    scene.AddChild(&outer);
    outer.AddChild(&inner);
    scene.DrawTree(scene.GetFirstChild());
    EXPECT_EQ(log, (std::vector<std::string>{"d:outer", "d:inner"}));
    // The rotation turns the child's offset, and RotateZ left the node's own position alone.
    EXPECT_NEAR(outer.GetX(), 100.0f, 1e-4f);
    Vec3 expected;
    Mat34 world;
    // Two independent routes to the same matrix: GetWorldMatrix works it out from the node,
    // drawnWorld is what the draw walk had given the renderer.
    inner.GetWorldMatrix(&world);
    EXPECT_NEAR(inner.drawnWorld.pos.x, world.pos.x, 1e-4f);
    EXPECT_NEAR(inner.drawnWorld.pos.y, world.pos.y, 1e-4f);
    EXPECT_NEAR(inner.drawnWorld.pos.z, world.pos.z, 1e-4f);
    Vec3 offset{10.0f, 0.0f, 0.0f};
    outer.GetMatrixPtr()->RotateVector(&expected, offset);
    EXPECT_NEAR(world.pos.x, 100.0f + expected.x, 1e-4f);
    EXPECT_NEAR(world.pos.y, 50.0f + expected.y, 1e-4f);
    EXPECT_NEAR(std::fabs(world.pos.y - 50.0f), 10.0f, 1e-4f);
    EXPECT_NEAR(world.pos.z, 1.0f - 19.5f, 1e-4f);
    // After the walk the current matrix is back to the scene's own, without the offsets of the
    // nodes.
    EXPECT_FLOAT_EQ(MenuScene::s_CurrentMatrix.pos.z, -19.5f);
    EXPECT_EQ(scene.GetStackDepth(), 0);
}

TEST_F(MenuTreeTest, ATreeDeeperThanTheStackIsFatal)
{
    TempLog tempLog;
    // The vector owns the nodes, while the tree links hold plain pointers to them.
    std::vector<std::unique_ptr<MenuNode>> chain;
    MenuNode* parent = &scene;
    // Each call carries on below the deepest node made so far, so grow(1) adds a single level to
    // the existing chain.
    auto grow = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            chain.push_back(std::make_unique<MenuNode>(0));
            parent->AddChild(chain.back().get());
            parent = chain.back().get();
        }
    };
    // A chain exactly as deep as the stack still fits both walks; the one extra level is what
    // makes the update throw.
    grow(MENU_MATRIX_STACK_DEPTH);
    EXPECT_NO_THROW(Update());
    EXPECT_NO_THROW(scene.DrawTree(scene.GetFirstChild()));
    grow(1);
    EXPECT_THROW(Update(), ErrorException);
    // Unlink before the nodes go, deepest first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        it->reset();
}

// --- glides ---------------------------------------------------------------------------------------

int g_Arrivals = 0;
// The callback receives just the node, so it reports through these globals, which SetUp clears
// before each test.
MenuNode* g_pArrived = nullptr;
void OnArrive(MenuNode* node)
{
    ++g_Arrivals;
    g_pArrived = node;
}

class MenuGlideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Arrivals = 0;
        g_pArrived = nullptr;
    }
    // One tick: the tasks, then the tree, as the game tick runs them.
    void Step(float dt)
    {
        tasks.Update(dt);
        scene.UpdateTree(scene.GetFirstChildLink(), dt);
    }

    // Order matters: members go in reverse, so the scene goes first, then the game core's pointer
    // is restored, and the list it pointed to goes last.
    TaskList tasks;
    ScopedGlobal<TaskList*> useTasks{kzGame::s_pTaskList, &tasks};
    MenuScene scene;
};

TEST_F(MenuGlideTest, NoNodeOrNoDistanceMakesNoTask)
{
    // With no node there is nothing to arrive, so the callback is not called either.
    EXPECT_EQ(MoveNodeTo(nullptr, Vec3{1, 2, 3}, 100.0f, 0.0f, 0.0f, OnArrive), nullptr);
    EXPECT_EQ(g_Arrivals, 0);
    MenuNode node(0);
    node.SetPosition(5.0f, 5.0f, 0.0f);
    // The 0.005 left to go counts as no distance. The callback then runs inside the call itself,
    // before MoveNodeTo returns null, so callers must be ready for an immediate arrival.
    EXPECT_EQ(MoveNodeTo(&node, Vec3{5.005f, 5.0f, 0.0f}, 100.0f, 0.0f, 0.0f, OnArrive), nullptr);
    EXPECT_EQ(g_Arrivals, 1);
    EXPECT_EQ(g_pArrived, &node);
    EXPECT_EQ(tasks.Count(), 0);
    // Without a task list nothing glides.
    ScopedGlobal<TaskList*> noTasks(kzGame::s_pTaskList, nullptr);
    EXPECT_EQ(MoveNodeTo(&node, Vec3{100, 0, 0}, 100.0f, 0.0f, 0.0f, OnArrive), nullptr);
}

// Glides with endSpeed 0: they come to rest at the target when the time-out falls, 2L/speed after
// the start, whatever the number of axes and the frame time.
struct GlideCase
{
    const char* name;
    Vec3 start, target;
    // The speed at the start. Slowing evenly to rest, the node averages half of it, which is where
    // 2L/speed comes from: 300 units at 600 take 1 second.
    float speed;
    bool software;  // the software renderer snaps the node onto the target at the end
    float dt;
};

TEST_F(MenuGlideTest, GlidesRestAtTheTargetAfterTwiceTheLengthOverTheSpeed)
{
    const GlideCase cases[] = {
        {"along x", {0, 0, 0}, {300, 0, 0}, 600.0f, false, 0.001f},
        {"along -y", {0, 400, 0}, {0, 100, 0}, 300.0f, false, 0.001f},
        {"diagonal", {10, 20, 0}, {310, 420, 0}, 500.0f, false, 0.001f},
        {"three axes", {0, 0, 0}, {120, -90, 40}, 250.0f, false, 0.001f},
        {"diagonal, software", {10, 20, 0}, {310, 420, 0}, 500.0f, true, 0.001f},
        // A car screen's root and the title bar at the game's frame rates.
        {"root at 30 frames a second", {-500, 0, 2}, {0, 0, 2}, 1000.0f, false, 1.0f / 30.0f},
        {"title bar at 60 frames a second", {-500, 20, 1}, {-40, 20, 1}, 700.0f, false, 1.0f / 60.0f},
        {"three axes at 30 frames a second", {0, 0, 0}, {120, -90, 40}, 250.0f, false, 1.0f / 30.0f},
    };
    // The profile tells the glide which renderer is in use, and so whether it snaps onto the
    // target at the end.
    TRenderProfile profile;
    ScopedGlobal<TRenderProfile*> useProfile(g_pRenderProfile, &profile);
    for (const GlideCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float dt = c.dt;
        profile.m_CurrentAPI = c.software ? int32_t(RENDER_API_SOFTWARE) : int32_t(RENDER_API_D3D);
        g_Arrivals = 0;
        MenuNode node(0);
        scene.AddChild(&node);
        node.SetPosition(c.start);
        Task* task = MoveNodeTo(&node, c.target, c.speed, 0.0f, 0.0f, OnArrive);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->m_iId, TASK_MENU_MOVE_NODE);
        const Vec3 d = c.target - c.start;
        const float length = std::sqrt(DotProduct(d, d));
        const float planned = 2.0f * length / c.speed;
        // The plan seldom fills whole frames at game rates. The title bar covers 460 units at 700,
        // which is 1.314 seconds or 78.9 frames at 60 a second, rounded to 79.
        const int steps = int(std::lround(planned / dt));
        float closest = 1e9f;
        // Stops two frames short of the plan, where no arrival is allowed yet. The loop after it
        // gives the time-out four frames to fall.
        for (int i = 0; i < steps - 2; ++i)
        {
            Step(dt);
            Vec3 p;
            node.GetPosition(&p);
            const Vec3 left = c.target - p;
            closest = std::min(closest, std::sqrt(DotProduct(left, left)));
        }
        EXPECT_EQ(g_Arrivals, 0) << "arrived early";
        for (int i = 0; i < 4 && g_Arrivals == 0; ++i)
            Step(dt);
        EXPECT_EQ(g_Arrivals, 1);
        Vec3 p, v, a;
        node.GetPosition(&p);
        node.GetVelocity(&v);
        node.GetAcceleration(&a);
        const Vec3 left = c.target - p;
        // The time-out falls on a frame, up to one frame from the moment of rest: what is left is the
        // braking of that part of a frame (and the floats' rounding over the steps), never a share of
        // the start speed's travel.
        const float braking = c.speed * c.speed / (2.0f * length);
        const float tolerance = c.software ? 1e-4f : 0.5f * braking * dt * dt * 1.01f + 1e-4f * length;
        EXPECT_LT(std::sqrt(DotProduct(left, left)), tolerance);
        // Measured before the arrival, so a node that hardly moved and was then snapped onto the
        // target would fail here.
        EXPECT_LT(closest, c.speed * dt * 2.0f);
        EXPECT_FLOAT_EQ(DotProduct(v, v), 0.0f);
        EXPECT_FLOAT_EQ(DotProduct(a, a), 0.0f);
        // At rest: it stays.
        for (int i = 0; i < 50; ++i)
            Step(dt);
        Vec3 after;
        node.GetPosition(&after);
        EXPECT_FLOAT_EQ(after.x, p.x);
        EXPECT_FLOAT_EQ(after.y, p.y);
        // The callback came once and is not repeated while the node rests.
        EXPECT_EQ(g_Arrivals, 1);
        EXPECT_EQ(tasks.Count(), 0);
        node.Detach();
    }
}

TEST_F(MenuGlideTest, ASecondGlideOfTheSameNodeCancelsTheFirst)
{
    MenuNode node(0), other(0);
    scene.AddChild(&node);
    scene.AddChild(&other);
    Task* first = MoveNodeTo(&node, Vec3{100, 0, 0}, 100.0f, 0.0f, 0.0f, OnArrive);
    ASSERT_NE(first, nullptr);
    Task* second = MoveNodeTo(&node, Vec3{0, 50, 0}, 100.0f, 0.0f, 0.0f, OnArrive);
    ASSERT_NE(second, nullptr);
    // One task for two calls: the new glide replaced the old one instead of joining it.
    EXPECT_EQ(tasks.Count(), 1);
    EXPECT_EQ(tasks.FindById(TASK_MENU_MOVE_NODE), second);
    // Another node's glide leaves the pending one alone.
    EXPECT_NE(MoveNodeTo(&other, Vec3{0, 0, 10}, 100.0f, 0.0f, 0.0f, nullptr), nullptr);
    EXPECT_EQ(tasks.Count(), 2);
    // Two seconds in all, enough for both remaining glides: 50 units at 100 take 1 second and 10
    // units take 0.2.
    for (int i = 0; i < 200; ++i)
        Step(0.01f);
    // Just the second glide reports. The cancelled one must not call back, and the other node has
    // no callback.
    EXPECT_EQ(g_Arrivals, 1);
    EXPECT_NEAR(node.GetX(), 0.0f, 1.0f);
    EXPECT_NEAR(node.GetY(), 50.0f, 1.0f);
    EXPECT_NEAR(other.GetZ(), 10.0f, 1.0f);
}
TEST_F(MenuGlideTest, ANodeDestroyedWhileItGlidesEndsItsGlide)
{
    {
        MenuNode doomed(0);
        scene.AddChild(&doomed);
        ASSERT_NE(MoveNodeTo(&doomed, Vec3{200, 0, 0}, 100.0f, 0.0f, 0.0f, OnArrive), nullptr);
        Step(0.1f);
    }
    // The node's end does not remove its task. It stays in the list until its time runs out and
    // must not touch the dead node or report an arrival.
    EXPECT_EQ(tasks.Count(), 1);
    // Ten seconds, well past the 4 that 200 units at 100 would take.
    for (int i = 0; i < 100; ++i)
        Step(0.1f);
    EXPECT_EQ(g_Arrivals, 0);
    EXPECT_EQ(tasks.Count(), 0);

    // The other way round: the task list empties first, then the node goes.
    auto node = std::make_unique<MenuNode>(0);
    scene.AddChild(node.get());
    ASSERT_NE(MoveNodeTo(node.get(), Vec3{0, 200, 0}, 100.0f, 0.0f, 0.0f, OnArrive), nullptr);
    // Emptying the list is not an arrival, and the node destroyed next must not reach for the task
    // that is gone.
    tasks.RemoveAll();
    node.reset();
    EXPECT_EQ(g_Arrivals, 0);
    // A glide of no length still leaves nothing behind for the next node at that address.
    MenuNode still(0);
    EXPECT_EQ(MoveNodeTo(&still, Vec3{0, 0, 0}, 100.0f, 0.0f, 0.0f, OnArrive), nullptr);
    EXPECT_EQ(g_Arrivals, 1);
}
}  // namespace
