/*
 * Tests the queries that ask the world for a line hit, a sphere sweep, bounds, triangles or the
 * nearest body. Static floors and breakables sit in shared lists while their objects live, so a
 * test sets up its world by holding them as locals, and the queries find them without being handed
 * them. World line and sweep queries weigh both lists against each other, whereas bodies are found
 * through a registry that they join on Activate. The locals are destroyed before TearDown runs,
 * which then expects the lists and the registry to be empty.
 */
#include <memory>
#include <vector>

#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TBreakableLoader.h"
#include "library/dynamics/TStaticCollision.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/dynamics/DynamicsTestUtil.h"

using coltest::MeshSpec;

namespace
{
// A breakable whose answers the test sets.
class FakeBreakable : public TBreakableObject
{
public:
    // A fraction of 1 or more makes each query miss; a smaller one is reported as an impact on
    // whatever segment is asked about.
    explicit FakeBreakable(float fraction, uint32_t piece = 7) : m_Fraction(fraction), m_Piece(piece) {}
    void Draw() override { ++draws; }
    TCollisionHit LineTest(const Vec3& start, const Vec3& end) override { return Answer(start, end); }
    TCollisionHit SweepTest(const Vec3& start, const Vec3& end, float) override { return Answer(start, end); }
    TBreakableNode* GetRoot() override { return nullptr; }
    uint32_t GetPieceFlags(int32_t) override { return 0; }
    TCollisionPolygon* GetPiecePolygon(int32_t) override { return nullptr; }
    TBreakablePieceState* GetPieceState(int32_t) override { return nullptr; }
    const TBreakableType* GetType(int32_t) override { return nullptr; }
    int draws = 0;

private:
    // Line and sweep tests share this answer, so the sweep radius has no effect. With fraction 0.3
    // on a segment from y = 4 to y = -4, the point lies at 4 - 8 x 0.3 = 1.6. The normal stays as
    // col_NoHit left it.
    TCollisionHit Answer(const Vec3& start, const Vec3& end) const
    {
        TCollisionHit hit = col_NoHit();
        if (m_Fraction < 1.0f)
        {
            hit.m_kind = COL_HIT_IMPACT;
            hit.m_fraction = m_Fraction;
            hit.m_point = start + (end - start) * m_Fraction;
            hit.m_feature = m_Piece;
        }
        return hit;
    }
    float m_Fraction;
    uint32_t m_Piece;
};

// A floor at height y over [-s, s], its attribute word a.
std::unique_ptr<TStaticCollision> Floor(float y, uint32_t a, float s = 10.0f)
{
    // FloorSpec takes the half size before the height, unlike the parameters here.
    return std::make_unique<TStaticCollision>(coltest::MakeMesh(coltest::FloorSpec(s, y, a)));
}

// A floor square with its corners about x: [x0, x1] x [-1, 1] at height 0.
std::unique_ptr<TStaticCollision> FloorAt(float x0, float x1)
{
    MeshSpec m;
    // The corner order sets the facing: (v1 - v0) x (v2 - v0) points along +y, so the square faces
    // up.
    m.vertices = {{x0, 0, -1}, {x0, 0, 1}, {x1, 0, 1}, {x1, 0, -1}};
    m.leaves = {{0, {0, 1, 2, 3}}};
    return std::make_unique<TStaticCollision>(coltest::MakeMesh(m));
}

class DynamicsQueriesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(TStaticCollision::GetList().Count(), 0);
        EXPECT_EQ(TBreakableCollision::GetList().Count(), 0);
        dyntest::ExpectWorldEmpty();
    }
};
}  // namespace

TEST_F(DynamicsQueriesTest, EmptyListsAndMissesAnswerNoHit)
{
    TCollisionHit hit = TDynamics::LineTestWorld(Vec3{0, 5, 0}, Vec3{0, -5, 0});
    EXPECT_EQ(hit.m_kind, COL_HIT_NONE);
    EXPECT_FLOAT_EQ(hit.m_fraction, 1.0f);
    auto floor = Floor(0.0f, 3);
    // This line ends at y = 1, short of the floor, and the feature must then read 0 rather than
    // the floor's 3.
    hit = TDynamics::LineTestWorld(Vec3{0, 5, 0}, Vec3{0, 1, 0});
    EXPECT_EQ(hit.m_kind, COL_HIT_NONE);
    EXPECT_FLOAT_EQ(hit.m_fraction, 1.0f);
    EXPECT_EQ(hit.m_feature, 0u);
}

TEST_F(DynamicsQueriesTest, WorldLineTestIsOneSidedAndCarriesTheAttribute)
{
    // Both halves of the word are non-zero, so an attribute cut to 16 bits would show up as 3.
    auto floor = Floor(0.0f, 0x00050003u);
    TCollisionHit hit = TDynamics::LineTestWorld(Vec3{1, 4, 2}, Vec3{1, -4, 2});
    EXPECT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_fraction, 0.5f, 1e-5f);
    EXPECT_VEC3_NEAR(hit.m_point, 1, 0, 2, 1e-4f);
    EXPECT_VEC3_NEAR(hit.m_normal, 0, 1, 0, 1e-5f);
    EXPECT_EQ(hit.m_feature, 0x00050003u);
    EXPECT_EQ(hit.m_pNext, nullptr);

    EXPECT_EQ(TDynamics::LineTestWorld(Vec3{1, -4, 2}, Vec3{1, 4, 2}).m_kind, COL_HIT_NONE) << "from below: a back face";
    EXPECT_EQ(TStaticCollision::LineTest(Vec3{1, -4, 2}, Vec3{1, 4, 2}, false, false).m_kind, COL_HIT_IMPACT)
        << "the two-sided test meets it";
}

TEST_F(DynamicsQueriesTest, NearestMeshWinsUnlessStoppingAtTheFirst)
{
    auto low = Floor(-2.0f, 1);
    auto high = Floor(2.0f, 2);
    // The line spans 20 units and meets the upper floor at 8 / 20 = 0.4 and the lower at 12 / 20 =
    // 0.6. The lower floor was built first, so stopping at the first hit returns the farther one.
    const Vec3 a{0, 10, 0}, b{0, -10, 0};
    EXPECT_EQ(TStaticCollision::LineTest(a, b, false, true).m_feature, 2u);
    EXPECT_EQ(TStaticCollision::LineTest(a, b, true, true).m_feature, 1u) << "the first mesh in list order";

    // Unregistering hides a mesh from the queries while the object lives on, and Register brings
    // it back.
    high->Unregister();
    EXPECT_EQ(TStaticCollision::LineTest(a, b, false, true).m_feature, 1u);
    high->Register();
    high->Register();
    EXPECT_EQ(TStaticCollision::GetList().Count(), 2) << "registering twice lists the entry once";

    const TCollisionHit sweep = TDynamics::SweepTestWorld(a, b, 1.0f);
    EXPECT_EQ(sweep.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(sweep.m_fraction, (10.0f - 3.0f) / 20.0f, 1e-4f) << "the sphere meets the upper floor a radius early";
}

TEST_F(DynamicsQueriesTest, BreakableHitsCompeteWithTheStaticOnes)
{
    auto floor = Floor(0.0f, 9);  // met at 0.5
    const Vec3 a{0, 4, 0}, b{0, -4, 0};
    {
        // The inner scope matters: a breakable left in the list at 0.3 would also win the cases
        // that follow.
        TBreakableCollision nearer(new FakeBreakable(0.3f, 44));
        const TCollisionHit hit = TDynamics::LineTestWorld(a, b);
        EXPECT_FLOAT_EQ(hit.m_fraction, 0.3f);
        EXPECT_EQ(hit.m_feature, 44u);
        EXPECT_EQ(TDynamics::SweepTestWorld(a, b, 0.1f).m_feature, 44u);
    }
    {
        // At 0.7 this one loses to the floor at 0.5. It is also built before the 0.2 one, so list
        // order and distance disagree and the two modes of the breakable test give different
        // answers.
        TBreakableCollision farther(new FakeBreakable(0.7f, 45));
        EXPECT_EQ(TDynamics::LineTestWorld(a, b).m_feature, 9u);
        TBreakableCollision nearest(new FakeBreakable(0.2f, 46));
        EXPECT_EQ(TBreakableCollision::LineTest(a, b, true).m_feature, 45u) << "stopping at the first breakable";
        EXPECT_EQ(TBreakableCollision::LineTest(a, b, false).m_feature, 46u);
        auto* fake = static_cast<FakeBreakable*>(nearest.m_pObject);
        nearest.Draw();
        EXPECT_EQ(fake->draws, 1);
    }
    floor.reset();
    TBreakableCollision only(new FakeBreakable(0.6f, 47));
    EXPECT_EQ(TDynamics::LineTestWorld(a, b).m_feature, 47u) << "no static hit: the breakable's";
}

namespace
{
// Stands in for the breakables' loader: a fake breakable for every descriptor, or none once refusing.
class FakeBreakableLoader final : public TBreakableLoader
{
public:
    TBreakableObject* LoadObject(const char*) override { return refuse ? nullptr : new FakeBreakable(0.5f); }
    bool refuse = false;
};
}  // namespace

TEST_F(DynamicsQueriesTest, BreakablesNeedTheirLoader)
{
    ScopedGlobal noLoader(g_pBreakableLoader, nullptr);
    EXPECT_NE(dyntest::ErrorOf([] { TBreakableCollision b("bridge.txt"); }).find("bridge.txt"), std::string::npos);
    // Declared before useLoader, so it outlives the global that points at it: locals are destroyed
    // in reverse order.
    FakeBreakableLoader loader;
    ScopedGlobal useLoader(g_pBreakableLoader, &loader);
    {
        TBreakableCollision b("bridge.txt");
        EXPECT_EQ(TBreakableCollision::GetList().Count(), 1);
    }
    loader.refuse = true;
    // The constructor fails here too, and TearDown's count of 0 requires that a failed breakable
    // leaves no entry behind.
    EXPECT_NE(dyntest::ErrorOf([] { TBreakableCollision b("gone.txt"); }).find("gone.txt"), std::string::npos);
}

TEST_F(DynamicsQueriesTest, WorldBoundsAlwaysHoldTheOrigin)
{
    // Both floors lie at x >= 100, so a lower edge of 0 can only come from the origin. The box
    // then runs from 0 to 200, with centre 100 and half extent 100.
    auto a = FloorAt(100.0f, 120.0f);
    auto b = FloorAt(150.0f, 200.0f);
    const AABox box = TStaticCollision::GetWorldBounds();
    EXPECT_NEAR(box.centre.x - box.half.x, 0.0f, 1e-4f);
    EXPECT_NEAR(box.centre.x + box.half.x, 200.0f, 1e-3f);
}

TEST_F(DynamicsQueriesTest, TrianglesOfEveryMeshInOneChain)
{
    auto a = FloorAt(0.0f, 2.0f);
    auto b = FloorAt(3.0f, 5.0f);
    auto c = FloorAt(100.0f, 101.0f);
    // The box covers x from -0.5 to 5.5, which takes in the first two squares whole and leaves out
    // the one at 100. The caller owns the returned chain and must release it with
    // col_FreeTriangles.
    TCollisionTriangle* list = TStaticCollision::CollectTriangles(AABox{{2.5f, 0, 0}, {3, 1, 2}});
    int n = 0;
    float minX = 1e9f, maxX = -1e9f;
    for (const TCollisionTriangle* t = list; t; t = t->next, ++n)
        for (const Vec3& v : {t->a, t->b, t->c})
        {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
        }
    EXPECT_EQ(n, 4) << "two squares of two triangles each";
    EXPECT_FLOAT_EQ(minX, 0.0f);
    EXPECT_FLOAT_EQ(maxX, 5.0f);
    col_FreeTriangles(&list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(DynamicsQueriesTest, NearestBodyHitOverTheRegistry)
{
    std::unique_ptr<TRigidBody> near(dyntest::MakeBody()), far(dyntest::MakeBody()), idle(dyntest::MakeBody());
    near->SetPose(Pose{{0, 0, 0, 1}, {5, 0, 0}});
    far->SetPose(Pose{{0, 0, 0, 1}, {8, 0, 0}});
    // Never activated, so it is not in the registry. If it were found, its face at x = 1 would win
    // with 0.1.
    idle->SetPose(Pose{{0, 0, 0, 1}, {2, 0, 0}});
    // The farther body is activated first, so the order of activation differs from the order along
    // the line.
    far->Activate();
    near->Activate();
    TCollisionHit hit = TDynamics::FindNearestBodyHit(Vec3{0, 0, 0}, Vec3{10, 0, 0});
    EXPECT_EQ(hit.m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(hit.m_fraction, 0.4f, 1e-5f) << "the near body's face at x = 4, not the unregistered one at 1";
    EXPECT_VEC3_NEAR(hit.m_normal, -1, 0, 0, 1e-5f);
    EXPECT_EQ(hit.m_pNext, nullptr);
    EXPECT_EQ(col_GetContacts(), nullptr) << "the shared list is emptied again";

    EXPECT_EQ(TDynamics::FindNearestBodyHit(Vec3{0, 5, 0}, Vec3{10, 5, 0}).m_kind, COL_HIT_NONE);
    // With the near body out of the registry, the far one's face at x = 7 gives 7 / 10.
    near->Deactivate();
    EXPECT_NEAR(TDynamics::FindNearestBodyHit(Vec3{0, 0, 0}, Vec3{10, 0, 0}).m_fraction, 0.7f, 1e-5f);
    far->Deactivate();
}
