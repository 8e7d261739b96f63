#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "library/collision/TBreakableObject.h"
#include "tests/collision/CollisionTestUtil.h"

using namespace coltest;

namespace
{
struct FakePiece
{
    uint32_t flags;
    uint32_t attribute;
    Vec3 normal;
    std::vector<Vec3> corners;  // counter-clockwise about normal
};

// A breakable object held in memory: pieces as polygons under a box tree the test builds. It records
// which pieces the pass asks about.
class FakeBreakable : public TBreakableObject
{
public:
    std::vector<FakePiece> pieces;
    std::deque<TBreakableNode> nodes;
    TBreakableNode* root = nullptr;
    std::vector<int32_t> flagsAsked;
    std::vector<int32_t> polygonsAsked;

    TBreakableNode* Leaf(int32_t piece)
    {
        const FakePiece& p = pieces[size_t(piece)];
        AABox box{p.corners[0], {0, 0, 0}};
        for (const Vec3& c : p.corners)
            box.AddPoint(c);
        nodes.push_back(TBreakableNode{box, piece, nullptr, nullptr});
        return &nodes.back();
    }
    TBreakableNode* Inner(TBreakableNode* first, TBreakableNode* second)
    {
        AABox box = first->box;
        if (second)
            box.GetUnion(&box, second->box);
        nodes.push_back(TBreakableNode{box, -1, first, second});
        return &nodes.back();
    }

    void Draw() override {}
    TCollisionHit LineTest(const Vec3&, const Vec3&) override { return col_NoHit(); }
    TCollisionHit SweepTest(const Vec3&, const Vec3&, float) override { return col_NoHit(); }
    TBreakableNode* GetRoot() override { return root; }
    uint32_t GetPieceFlags(int32_t piece) override
    {
        flagsAsked.push_back(piece);
        return pieces.at(size_t(piece)).flags;
    }
    TCollisionPolygon* GetPiecePolygon(int32_t piece) override
    {
        polygonsAsked.push_back(piece);
        const FakePiece& p = pieces.at(size_t(piece));
        m_polygon.resize(TCollisionPolygon::Bytes(int32_t(p.corners.size())));
        TCollisionPolygon* poly = reinterpret_cast<TCollisionPolygon*>(m_polygon.data());
        col_FillPolygon(poly, p.corners.data(), int32_t(p.corners.size()), p.normal, p.attribute);
        return poly;
    }
    TBreakablePieceState* GetPieceState(int32_t) override { return nullptr; }
    const TBreakableType* GetType(int32_t) override { return nullptr; }

private:
    std::vector<uint8_t> m_polygon;
};

// An attribute word whose high half is not zero, so that a pass delivering only the low half shows.
constexpr uint32_t PIECE_WORD = 0x00070005u;

FakePiece FlatPiece(float s, uint32_t flags, uint32_t attribute = PIECE_WORD)
{
    return FakePiece{flags, attribute, {0, 1, 0}, {{-s, 0, -s}, {-s, 0, s}, {s, 0, s}, {s, 0, -s}}};
}

// One flat piece under a root node.
std::unique_ptr<FakeBreakable> FlatObject(uint32_t flags)
{
    auto o = std::make_unique<FakeBreakable>();
    o->pieces = {FlatPiece(10, flags)};
    o->root = o->Inner(o->Leaf(0), nullptr);
    return o;
}

}  // namespace

TEST(CollideBreakable, BoxFallingOnAPieceGivesFourImpactsOnlyWhenThePieceCollides)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    struct Case
    {
        uint32_t flags;
        float fromY, toY;  // a box rising from below meets the piece's back
        size_t contacts;
    } cases[] = {{BREAKABLE_COLLIDES, 1.5f, 0.5f, 4},
                 {BREAKABLE_COLLIDES | 0x100u | 1u, 1.5f, 0.5f, 4},
                 {BREAKABLE_COLLIDES, -1.5f, -0.5f, 4},
                 {0x100u, 1.5f, 0.5f, 0},
                 {0, 1.5f, 0.5f, 0}};
    for (const Case& c : cases)
    {
        auto object = FlatObject(c.flags);
        const Mat34 start = Translation(0, c.fromY, 0), end = Translation(0, c.toY, 0);
        box->PrepareWorldTest(start, end);
        box->CollideBreakable(object.get(), start, end, false);
        const auto list = ContactList();
        ASSERT_EQ(list.size(), c.contacts) << std::hex << c.flags << std::dec << " from " << c.fromY;
        EXPECT_TRUE(c.contacts || object->polygonsAsked.empty()) << "a piece that takes no part is not built";
        for (const auto& h : list)
        {
            EXPECT_EQ(h.m_kind, COL_HIT_IMPACT);
            EXPECT_FLOAT_EQ(h.m_fraction, 0.5f);
            EXPECT_VEC3_NEAR(h.m_normal, 0, 1, 0, 1e-6f);
            EXPECT_EQ(std::fabs(h.m_point.x), 1.0f);
            EXPECT_EQ(std::fabs(h.m_point.y), 0.5f);  // the vertex's start position
            EXPECT_EQ(std::fabs(h.m_point.z), 1.0f);
            EXPECT_EQ(h.m_feature, PIECE_WORD);
        }
    }
}

TEST(CollideBreakable, PieceUnderASpheresWheelGivesSphereContacts)
{
    std::unique_ptr<TCollisionShape> wheel(new TCollisionShape(1.0f, 0.4f));
    int32_t low = 0;
    for (int32_t j = 1; j < wheel->m_sphereCount; ++j)
        if (wheel->m_pSpheres[j].centre.y < wheel->m_pSpheres[low].centre.y)
            low = j;
    const Vec3 c = wheel->m_pSpheres[low].centre;  // (0, -0.8, 0): radius 0.2
    ASSERT_NEAR(c.y, -0.8f, 1e-5f);
    auto object = FlatObject(BREAKABLE_COLLIDES);

    // Falling: only the lowest sphere arrives, its centre from 0.7 to 0.1 above the piece.
    Mat34 start = Translation(0, 1.5f, 0), end = Translation(0, 0.9f, 0);
    wheel->PrepareWorldTest(start, end);
    wheel->CollideBreakable(object.get(), start, end, false);
    auto list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(list[0].m_fraction, 0.5f / 0.6f, 1e-5f);
    EXPECT_VEC3_NEAR(list[0].m_point, c.x, 0.0f, c.z, 1e-5f);  // the touching point under the sphere
    EXPECT_VEC3_NEAR(list[0].m_normal, 0, 1, 0, 1e-6f);
    EXPECT_EQ(list[0].m_feature, PIECE_WORD);

    // Already cutting the piece: a resting sphere contact at the start centre.
    start = Translation(0, 0.9f, 0);
    wheel->PrepareWorldTest(start, start);
    wheel->CollideBreakable(object.get(), start, start, false);
    list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_kind, COL_HIT_RESTING);
    EXPECT_VEC3_NEAR(list[0].m_point, c.x, 0.1f, c.z, 1e-5f);
    EXPECT_EQ(list[0].m_feature, PIECE_WORD);
}

TEST(CollideBreakable, TreeWalkSkipsSubtreesOutsideTheSweptBoxAndKeepsItsOrder)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    const Mat34 start = Translation(0, 1.5f, 0), end = Translation(0, 0.5f, 0);
    {
        // The node's box lies far from the falling box, though its piece would be hit.
        auto object = FlatObject(BREAKABLE_COLLIDES);
        object->root->box.centre = Vec3{50, 0, 0};
        box->PrepareWorldTest(start, end);
        box->CollideBreakable(object.get(), start, end, false);
        EXPECT_EQ(col_GetContacts(), nullptr);
        EXPECT_TRUE(object->flagsAsked.empty());
        EXPECT_TRUE(object->polygonsAsked.empty());
    }
    {
        // Pieces 0 and 1 under the first child, 2 as the second child, 3 far away; a chain of inner
        // nodes deeper than the walk's first stack above them all.
        auto object = std::make_unique<FakeBreakable>();
        object->pieces = {FlatPiece(2, BREAKABLE_COLLIDES, 10), FlatPiece(3, BREAKABLE_COLLIDES, 11),
                          FlatPiece(4, BREAKABLE_COLLIDES, 12), FlatPiece(1, BREAKABLE_COLLIDES, 13)};
        for (Vec3& v : object->pieces[3].corners)
            v.x += 40;
        TBreakableNode* top = object->Inner(object->Inner(object->Leaf(0), object->Leaf(1)), object->Leaf(2));
        top = object->Inner(top, object->Leaf(3));
        for (int32_t depth = 0; depth < 40; ++depth)
            top = object->Inner(top, object->Leaf(3));
        object->root = top;
        box->PrepareWorldTest(start, end);
        box->CollideBreakable(object.get(), start, end, false);
        EXPECT_EQ(object->flagsAsked, (std::vector<int32_t>{0, 1, 2}));
        // Four vertex impacts per piece, each piece's word on its own.
        const auto list = ContactList();
        ASSERT_EQ(list.size(), 12u);
        int32_t per[3] = {0, 0, 0};
        for (const auto& h : list)
            if (h.m_feature >= 10 && h.m_feature <= 12)
                ++per[h.m_feature - 10];
        EXPECT_EQ(per[0], 4);
        EXPECT_EQ(per[1], 4);
        EXPECT_EQ(per[2], 4);
    }
}

TEST(CollideBreakable, PieceCornerIntoAFallingBoxGivesAFaceContactPointingOutOfTheShape)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    auto object = std::make_unique<FakeBreakable>();
    // An upright triangle in the plane z = 0 whose top corner, at the origin, points up into the box.
    object->pieces = {FakePiece{BREAKABLE_COLLIDES, PIECE_WORD, {0, 0, 1}, {{-0.3f, -2, 0}, {0.3f, -2, 0}, {0, 0, 0}}}};
    object->root = object->Leaf(0);
    const Mat34 start = Translation(0, 1.5f, 0), end = Translation(0, 0.5f, 0);
    box->PrepareWorldTest(start, end);
    box->CollideBreakable(object.get(), start, end, true);
    const auto list = ContactList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_kind, COL_HIT_IMPACT);
    EXPECT_NEAR(list[0].m_fraction, 0.5f, 1e-6f);
    EXPECT_VEC3_NEAR(list[0].m_normal, 0, -1, 0, 1e-6f);  // the bottom face's own normal
    EXPECT_VEC3_NEAR(list[0].m_point, 0, 0, 0, 1e-6f);    // the corner, which does not move
    EXPECT_EQ(list[0].m_feature, PIECE_WORD);
}

TEST(CollideBreakable, EdgeOverAnEdgeTwoPiecesShareGivesOneContact)
{
    // The 4 x 4 square split along its diagonal into two pieces. Their words carry bits 16 to 18,
    // which would be edge flags on a mesh polygon; breakable polygons have none.
    const uint32_t wordA = 0x00070001u, wordB = 0x00070002u;
    std::unique_ptr<TCollisionShape> edge(MakeShape(LoneEdge()));
    struct Case
    {
        uint32_t flagsB;
        uint32_t feature;  // the piece met last
    } cases[] = {{BREAKABLE_COLLIDES, wordB}, {0, wordA}};
    for (const Case& c : cases)
    {
        auto object = std::make_unique<FakeBreakable>();
        object->pieces = {FakePiece{BREAKABLE_COLLIDES, wordA, {0, 1, 0}, {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}}},
                          FakePiece{c.flagsB, wordB, {0, 1, 0}, {{0, 0, 0}, {4, 0, 4}, {4, 0, 0}}}};
        object->root = object->Inner(object->Leaf(0), object->Leaf(1));
        const Mat34 start = Translation(0, 0.5f, 0), end = Translation(0, -0.5f, 0);
        edge->PrepareWorldTest(start, end);
        edge->CollideBreakable(object.get(), start, end, false);
        const auto list = ContactList();
        ASSERT_EQ(list.size(), 1u) << std::hex << c.flagsB;
        EXPECT_EQ(list[0].m_kind, COL_HIT_IMPACT);
        EXPECT_NEAR(list[0].m_fraction, 0.5f, 1e-4f);
        EXPECT_VEC3_NEAR(list[0].m_point, 1, 0, 1, 1e-4f);
        EXPECT_VEC3_NEAR(list[0].m_normal, 0, 1, 0, 1e-5f);
        EXPECT_EQ(list[0].m_feature, c.feature);
    }
}

TEST(CollideBreakable, EdgesPiercingAPieceRestOnlyInTheFirstPass)
{
    std::unique_ptr<TCollisionShape> box(MakeShape(BoxSpec({1, 1, 1})));
    auto object = FlatObject(BREAKABLE_COLLIDES);
    // Sunk 0.1 into the piece and still: the four upright edges pierce it.
    const Mat34 pose = Translation(0, 0.9f, 0);
    box->PrepareWorldTest(pose, pose);
    box->CollideBreakable(object.get(), pose, pose, false);
    EXPECT_EQ(CountKind(ContactList(), COL_HIT_RESTING), 0);
    box->CollideBreakable(object.get(), pose, pose, true);
    const auto list = ContactList();
    EXPECT_EQ(CountKind(list, COL_HIT_RESTING), 4);
    for (const auto& h : list)
        if (h.m_kind == COL_HIT_RESTING)
        {
            EXPECT_NEAR(h.m_point.y, 0.0f, 1e-6f);
            EXPECT_NEAR(h.m_fraction, 0.05f, 1e-5f);
            EXPECT_VEC3_NEAR(h.m_normal, 0, 1, 0, 1e-6f);
            EXPECT_EQ(h.m_feature, PIECE_WORD);
        }
}

TEST(CollideBreakable, LoneEdgeContactNormalTurnsTowardsTheShapeAndOffThePolygonsSide)
{
    // A square piece x, z in [0, 4]; its edge 0 runs along z at x = 0 with edge normal -x. A shape edge at
    // z = 1, tilted by slope in the x-y plane, falls through that edge's line at the step's middle.
    const float r5 = 1.0f / std::sqrt(5.0f);
    struct Case
    {
        float slope;
        float centreY;  // the shape's box centre; below the edge turns the normal down
        Vec3 normal;
    } cases[] = {
        {0.5f, 2.5f, {-r5, 2 * r5, 0}},  // leans out over the edge: kept
        {-0.5f, 2.5f, {0, 1, 0}},        // leans back over the polygon: the polygon's normal
        {0.0f, -1.5f, {0, -1, 0}},       // the centre below: towards it
        {0.5f, -1.5f, {0, 1, 0}},        // turned towards the centre, then back over the polygon
    };
    for (const Case& c : cases)
    {
        ShapeSpec spec;
        spec.box = AABox{{0, c.centreY, 1}, {1, 3, 0.1f}};  // holds the edge
        spec.vertices = {{-1, 0.5f - c.slope, 1}, {1, 0.5f + c.slope, 1}};
        spec.edges = {{0, 1}};
        spec.edgeNormals = {{0, 1, 0}};
        std::unique_ptr<TCollisionShape> edge(MakeShape(spec));
        auto object = std::make_unique<FakeBreakable>();
        object->pieces = {
            FakePiece{BREAKABLE_COLLIDES, PIECE_WORD, {0, 1, 0}, {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}}}};
        object->root = object->Leaf(0);
        const Mat34 start = Translation(0, 0, 0), end = Translation(0, -1, 0);
        edge->PrepareWorldTest(start, end);
        edge->CollideBreakable(object.get(), start, end, false);
        const auto list = ContactList();
        ASSERT_EQ(list.size(), 1u) << c.slope << " " << c.centreY;
        EXPECT_EQ(list[0].m_kind, COL_HIT_IMPACT);
        EXPECT_NEAR(list[0].m_fraction, 0.5f, 1e-4f);
        EXPECT_VEC3_NEAR(list[0].m_point, 0, 0, 1, 1e-4f);
        EXPECT_VEC3_NEAR(list[0].m_normal, c.normal.x, c.normal.y, c.normal.z, 1e-4f);
        EXPECT_EQ(list[0].m_feature, PIECE_WORD);
    }
}
