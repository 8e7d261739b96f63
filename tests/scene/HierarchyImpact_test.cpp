// The crush of a car body by impacts: the dent rule (crush sphere, smallest dent, limit box, never away
// from the centre), damage nodes that swing open, the bend and split decision, the change record with
// its playback forward and backward, and the repair.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/scene/HierarchyDamageHooks.h"
#include "library/scene/TShardEmitter.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/scene/DamageTestCar.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;
using namespace damagetest;

namespace
{
const Vec3 kZero{0.0f, 0.0f, 0.0f};
// Far below the car: outside every crush sphere of these tests.
const Vec3 kFar1{0.0f, -40.0f, 0.0f};
// With kFar1 it fills a one-vertex case up to a mesh of three positions, so the vertex under study
// is the one an impact can reach.
const Vec3 kFar2{1.0f, -40.0f, 0.0f};

// Depth of the dent at the impact point is force x softness x 0.09: the force of a wanted depth under
// softness 1.
float ForceFor(float depth)
{
    // The inverse of that product: a wanted depth of 0.18 gives a force of 2, and 2 x 1 x 0.09 is
    // 0.18 again. With a softness other than 1 the dent would no longer have the wanted depth.
    return depth / 0.09f;
}

// The change record's words as written.
struct TRecordView
{
    // A copy of the bytes, because the record belongs to the class and not to one body: the next
    // recorded impact or LoadChangeRecord replaces it while the test still needs the old one.
    std::vector<uint8_t> bytes;
    // The offset counts bytes, not words. Word(0) is the mesh index of the first header and
    // Word(4) its second word, which holds the entry count and the flags.
    uint32_t Word(int32_t at) const { return le_ReadU32(bytes.data() + at); }
};

// Must be called before the next impact that records or the next load of a list, since it takes
// whatever the shared record holds at that moment.
TRecordView Record()
{
    const uint8_t* p = THierarchy::GetChangeRecord();
    return TRecordView{std::vector<uint8_t>(p, p + THierarchy::GetChangeRecordLength())};
}

// Stands in for the game side of the damage code: it answers whether this is a network game and
// keeps what it is sent. Tests install it with ScopedGlobal, so the global pointer goes back
// before the hooks object declared ahead of it is destroyed.
class FakeHooks : public THierarchyDamageHooks
{
public:
    bool IsNetworkGame() override { return network; }
    void SendBodyChange(THierarchy&, uint16_t code) override { sent.push_back(code); }
    void WriteChangeRecord(THierarchy&, const uint8_t* data, int32_t length) override
    {
        // Copied because the record is filled again from its start once it has been handed over; a
        // kept pointer would show the later contents.
        records.emplace_back(data, data + length);
    }

    bool network = false;
    std::vector<uint16_t> sent;
    std::vector<std::vector<uint8_t>> records;
};

// Records the shards thrown from whole meshes.
class FakeShards : public TShardEmitterBase
{
public:
    void ShatterSkinnedMesh(const void*, const Mat44*, const float*, const Mat34&, const Vec3&, const Vec3&,
                            TTextureRecord*) override
    {
    }
    void ShatterPolygons(uint32_t, const void*, const float*, const Mat34&, const Vec3&, const Vec3&, TTextureRecord*,
                         float) override
    {
    }
    void ShatterMesh(const TMeshRecord* mesh, const float* params, const Mat34& meshToWorld, const Vec3& shard,
                     const Vec3& direction, TTextureRecord*, float scale) override
    {
        // The pointer itself is kept, so that a test can compare it with the hierarchy's own mesh
        // entry.
        meshes.push_back(mesh);
        // Five floats are read because the swing effect passes five; the parameter hides the
        // member of the same name, hence the this-> here and below.
        this->params.assign(params, params + 5);
        where = meshToWorld.pos;
        this->shard = shard;
        this->direction = direction;
        this->scale = scale;
    }

    std::vector<const TMeshRecord*> meshes;
    std::vector<float> params;
    Vec3 where{}, shard{}, direction{};
    float scale = 0.0f;
};

// Builds small car bodies in memory and hits them. Each body goes through the same steps as a game
// asset: the builder writes the hierarchy, the damage head is added beside it, the hierarchy is
// loaded, and then its deformation is set up.
class HierarchyImpactTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        dbg_SetMessageBoxesSuppressed(true);
        // Some decisions are drawn at random, such as the top or bottom pivot of a bend. A fixed
        // seed before each test makes the draws the same in every run, whatever tests ran before.
        rnd_Seed(7);
    }
    // Undone in the reverse order of SetUp, with the base fixture last.
    void TearDown() override
    {
        dbg_SetMessageBoxesSuppressed(false);
        SceneTest::TearDown();
    }

    // Writes the builder's car under a fresh name and returns it ready for impacts. The same
    // builder may be loaded again: each call adds its own assets and yields an independent,
    // undamaged body. The root is the node index of the body transform.
    std::unique_ptr<THierarchy> Load(CarBuilder& b, int root, const std::string& head = kDamageHead)
    {
        // The counter keeps asset names apart within one test: car0.hie with car0_damage.txt, then
        // car1.hie and so on. The prefix "car" matters too, since the log and error checks below
        // search for it.
        const std::string name = "car" + std::to_string(m_iCars++);
        b.Write([this](const std::string& n, const std::vector<uint8_t>& bytes) { AddAsset(n, bytes); }, name + ".hie");
        AddAsset(name + "_damage.txt", head);
        auto h = std::make_unique<THierarchy>((name + ".hie").c_str(), "", "", "", "");
        h->SetupDeformation((name + "_damage.txt").c_str(), root);
        return h;
    }

    // Node 0 a group, node 1 the body transform (the root), node 2 a damage node, node 3 its mesh.
    std::unique_ptr<THierarchy> OneMesh(const std::vector<Vec3>& positions,
                                        const std::vector<THieAnimatorField>& damage = DamageFields(1, 0, 1e26f, 0, 100))
    {
        CarBuilder b("one" + std::to_string(m_iCars));
        const int root = b.Transform(b.Group(), Identity());
        // The default record has softness 1, kind 0, a starting angle of 0 and an open angle of
        // 100. Kind 0 swings only at a dent deeper than half the open angle, here 50, so the dents
        // of these tests leave such a node shut.
        b.Mesh(b.Transform(root, Identity(), HSUB_TEXTUREPAIR, damage), positions);
        return Load(b, root);
    }

    static THierarchyImpactResult* Hit(THierarchy& h, const Vec3& point, const Vec3& direction, float force,
                                       int32_t mode = HIE_RECORD_NONE, int32_t detach = HIE_DETACH_BY_THRESHOLD)
    {
        // With the identity as the car's matrix, world and body coordinates are the same, so tests
        // can give points straight in the body's space. The result is null when the impact decides
        // neither a bend nor a split.
        return h.ApplyImpact(point, direction, force, kZero, Identity(), detach, mode, true);
    }

    int m_iCars = 0;
};

#define EXPECT_VEC3_EQ(v, e)                                                                                         \
    do                                                                                                               \
    {                                                                                                                \
        EXPECT_FLOAT_EQ((v).x, (e).x);                                                                               \
        EXPECT_FLOAT_EQ((v).y, (e).y);                                                                               \
        EXPECT_FLOAT_EQ((v).z, (e).z);                                                                               \
    } while (0)
}  // namespace

// The default body box (-0.9, -0.2, -2.3)..(0.9, 1.0, 1.7) gives a crush radius of 0.35 x |(1.8, 1.2,
// 4.0)| = 1.5916 and, with every fraction 1, the limit box (-0.45, 0.1, -1.3)..(0.45, 0.7, 0.7).
TEST_F(HierarchyImpactTest, TheDentRuleAsATable)
{
    const Vec3 down{0.0f, -1.0f, 0.0f};
    // One over the square root of two, so that (-d, -d, 0) has length 1 and the depth is not
    // scaled by the direction.
    const float d = 0.70710678f;
    struct Case
    {
        const char* what;
        Vec3 vertex;
        Vec3 point;
        Vec3 direction;
        float depth;
        Vec3 expect;
    };
    // The depth falls off evenly from the impact point to the sphere's edge: at 0.7958 of 1.5916
    // half of 0.2 is left, so y goes from 1 to 0.9. The limit box then cuts the move: a full dent
    // of 1 would bring the roof to 0, but it stops at 0.7. The first case lies 1.7 away, just past
    // the radius. The cases of 0.04 and 0.06 enclose the smallest dent that is made.
    const Case cases[] = {
        {"a vertex outside the crush sphere stays", {0, 1, 0}, {0, 1, 1.7f}, down, 1.0f, {0, 1, 0}},
        {"a dent of 0.04 stays", {0, 1, 0}, {0, 1, 0}, down, 0.04f, {0, 1, 0}},
        {"a dent of 0.06 is made", {0, 1, 0}, {0, 1, 0}, down, 0.06f, {0, 0.94f, 0}},
        {"half way to the sphere's edge, half the depth", {0, 1, 0}, {0, 1, 0.7958f}, down, 0.2f, {0, 0.9f, 0}},
        {"a roof hit from above stops at the top of the limit box", {0, 1, 0}, {0, 1, 0}, down, 1.0f, {0, 0.7f, 0}},
        {"an x inside the limit box never moves sideways", {0.2f, 1, 0}, {0.2f, 1, 0}, {-d, -d, 0}, 1.0f,
         {0.2f, 0.7f, 0}},
        {"a vertex below the limit box is pushed up no further than its bottom", {0, -0.2f, 0}, {0, -0.2f, 0},
         {0, 1, 0}, 0.5f, {0, 0.1f, 0}},
        {"an outward hit never moves a vertex away from the centre", {0, 1, 1.5f}, {0, 1, 1.5f}, {0, 0.6f, 0.8f},
         1.0f, {0, 1, 1.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new body for each case, since dents stay in the mesh and would shift the start of the
        // next one.
        auto h = OneMesh({c.vertex, kFar1, kFar2});
        EXPECT_EQ(Hit(*h, c.point, c.direction, ForceFor(c.depth), HIE_RECORD), nullptr);
        const std::vector<Vec3> after = Positions(*h, 0);
        EXPECT_NEAR(after[0].x, c.expect.x, 1e-5f);
        EXPECT_NEAR(after[0].y, c.expect.y, 1e-5f);
        EXPECT_NEAR(after[0].z, c.expect.z, 1e-5f);
        EXPECT_TRUE(SameBits({after[1], after[2]}, {kFar1, kFar2}));
        const bool moved = after[0].x != c.vertex.x || after[0].y != c.vertex.y || after[0].z != c.vertex.z;
        // One header and one entry for a moved vertex; an unchanged mesh leaves no header.
        EXPECT_EQ(THierarchy::GetChangeRecordLength(), moved ? 36 : 0);
    }
    // Bit for bit where the rule says a coordinate is kept.
    auto h = OneMesh({{0.2f, 1, 0}, kFar1, kFar2});
    // Along this direction y would fall by 0.707 to about 0.293, below the box top, so it must
    // land on the limit's own value, while x at 0.2 is already between -0.45 and 0.45 and keeps
    // its bits.
    Hit(*h, {0.2f, 1, 0}, {-d, -d, 0}, ForceFor(1.0f));
    EXPECT_EQ(Positions(*h, 0)[0].x, 0.2f);
    EXPECT_EQ(Positions(*h, 0)[0].y, h->m_LimitMax.y);
}

TEST_F(HierarchyImpactTest, OnlyAKindZeroRecordUnderItsOwnTransformDents)
{
    const Vec3 roof{0, 1, 0};
    struct Case
    {
        const char* what;
        uint32_t subtype;
        std::vector<THieAnimatorField> fields;
        bool dents;
    };
    // Both transform subtypes that appear with softness 1 and kind 0 dent; changing either the
    // kind or the softness is enough to stop it. The last row carries no damage fields at all.
    const Case cases[] = {
        {"a damage node of kind 0", HSUB_TEXTUREPAIR, DamageFields(1, 0, 1e26f, 0, 100), true},
        {"a detachable bit of kind 0", HSUB_FOLLOWBODY, DamageFields(1, 0, 1e26f, 0, 100), true},
        {"kind 2 only swings", HSUB_TEXTUREPAIR, DamageFields(1, 2, 1e26f, 0, 100), false},
        {"softness 0", HSUB_TEXTUREPAIR, DamageFields(0, 0, 1e26f, 0, 100), false},
        {"an ordinary transform has the record that never dents", HSUB_PLAIN, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CarBuilder b("kind" + std::to_string(m_iCars));
        const int root = b.Transform(b.Group(), Identity());
        // The mesh hangs two transforms below the root, with a body owner in between. The record
        // that counts is the one of the transform directly above the mesh, not that of the owner
        // or the root.
        b.Mesh(b.Transform(b.Transform(root, Identity(), HSUB_BODYOWNER, {THieAnimatorField::Int(0)}), Identity(),
                           c.subtype, c.fields),
               {roof, kFar1, kFar2});
        auto h = Load(b, root);
        Hit(*h, roof, {0, -1, 0}, ForceFor(0.2f));
        // A dent of 0.2 straight down on the vertex would bring y to 0.8, so a change in y alone
        // tells whether the record let it through.
        EXPECT_EQ(Positions(*h, 0)[0].y != 1.0f, c.dents);
    }

    // Under an excluded transform nothing is kept and nothing dents.
    CarBuilder b("hidden");
    const int root = b.Transform(b.Group(), Identity());
    // The damage node below carries the same fields as the first row of the table, which does
    // dent; the excluded transform above it makes the difference.
    const int hidden = b.Transform(root, Identity(), HSUB_HIDDEN);
    b.Mesh(b.Transform(hidden, Identity(), HSUB_TEXTUREPAIR, DamageFields(1, 0, 1e26f, 0, 100)), {roof, kFar1, kFar2});
    auto h = Load(b, root);
    Hit(*h, roof, {0, -1, 0}, ForceFor(0.2f));
    EXPECT_EQ(Positions(*h, 0)[0].y, 1.0f);
}

TEST_F(HierarchyImpactTest, ASweptImpactDentsFromTheNearestPointOfItsSegment)
{
    const Vec3 roof{0, 1, 0};
    struct Case
    {
        const char* what;
        Vec3 from;
        Vec3 to;
        float expectY;
    };
    // The distance is taken to the segment and not to the endless line through it. In the first
    // row the nearest point is the vertex itself and the whole 0.2 applies; in the other two the
    // nearest end is 2 away, past the radius of 1.5916.
    const Case cases[] = {
        {"the segment passes over the vertex", {0, 1, -3}, {0, 1, 3}, 0.8f},
        {"the segment ends short of the sphere", {0, 1, -3}, {0, 1, -2}, 1.0f},
        {"the segment starts beyond the sphere", {0, 1, 2}, {0, 1, 3}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto h = OneMesh({roof, kFar1, kFar2});
        h->ApplySweptImpact(c.from, c.to, {0, -1, 0}, ForceFor(0.2f), kZero, Identity(), 0, 0, true);
        EXPECT_NEAR(Positions(*h, 0)[0].y, c.expectY, 1e-5f);
    }
    // The sweep lasts one impact: the next one is centred on its point again.
    auto h = OneMesh({roof, kFar1, kFar2});
    h->ApplySweptImpact({0, 1, 2}, {0, 1, 3}, {0, -1, 0}, ForceFor(0.2f), kZero, Identity(), 0, 0, true);
    // The point lies 2 from the vertex, so an impact centred on it reaches nothing.
    Hit(*h, {0, 1, 2}, {0, -1, 0}, ForceFor(0.2f));
    EXPECT_EQ(Positions(*h, 0)[0].y, 1.0f);
}

TEST_F(HierarchyImpactTest, RecordedImpactPlaysBackwardAndForwardBitForBit)
{
    // A 12 x 12 roof, and a damage node that swings open at a dent deeper than half its open angle.
    std::vector<Vec3> roof;
    // Columns and rows are 0.1 apart, from -0.55 to 0.55, and the height steps down through five
    // levels from 1.0 to 0.96. Vertex 14, for example, is at (-0.35, 0.96, -0.45). The uneven
    // heights give the bit comparison more than one value to get wrong.
    for (int i = 0; i < 144; ++i)
        roof.push_back(Vec3{-0.55f + 0.1f * float(i % 12), 1.0f - 0.01f * float(i % 5), -0.55f + 0.1f * float(i / 12)});
    CarBuilder b("replay");
    const int root = b.Transform(b.Group(), Identity());
    // The open angle is 0.2, so any dent deeper than 0.1 swings this node; the impact below asks
    // for 0.6. The transform is also shifted, so the impact has to be brought into the mesh's own
    // space.
    const int door = b.Transform(root, At(0.0f, 0.05f, 0.1f), HSUB_TEXTUREPAIR, DamageFields(1, 0, 1e26f, 0, 0.2f));
    b.Mesh(door, roof);
    auto h = Load(b, root);
    THierarchyNode& damage = h->m_pNodes[door];
    const std::vector<Vec3> before = Positions(*h, 0);
    FakeHooks hooks;
    ScopedGlobal<THierarchyDamageHooks*> useHooks(g_pHierarchyDamageHooks, &hooks);

    // A turned and shifted car makes the impact pass through a real world matrix. Point and
    // direction are chosen in body space and carried out with the same matrix that ApplyImpact
    // receives; with a different one the hit would miss the roof.
    Mat34 carWorld = Identity();
    carWorld.RotateY(0.3f);
    carWorld.pos = Vec3{10.0f, 0.5f, -4.0f};
    Vec3 point;
    carWorld.TransformPoint(&point, Vec3{0.1f, 1.05f, 0.05f});
    Vec3 down;
    carWorld.RotateVector(&down, Vec3{0.1f, -1.0f, 0.0f});
    h->ApplyImpact(point, down, ForceFor(0.6f), kZero, carWorld, 0, HIE_RECORD, true);
    const std::vector<Vec3> after = Positions(*h, 0);
    ASSERT_FALSE(SameBits(before, after));
    EXPECT_EQ(damage.GetFieldFloat(HDAMAGE_ANGLE), 0.2f) << "swung open to its open angle";
    EXPECT_TRUE(hooks.records.empty()) << "the record is far from full";

    // Taken before anything is played, because the bytes are loaded back below and compared in
    // length afterwards.
    const TRecordView record = Record();
    ASSERT_GE(record.bytes.size(), 8u);
    EXPECT_EQ(record.Word(0), 0u) << "mesh 0";
    // The second header word is shared: the masked part counts the entries, the remaining bits are
    // flags such as the swing.
    const uint32_t count = record.Word(4) & HCHANGE_COUNT_MASK;
    EXPECT_EQ(record.Word(4) & ~HCHANGE_COUNT_MASK, HCHANGE_SWUNG_OPEN);
    EXPECT_EQ(record.bytes.size(), 8u + 28u * count);
    int32_t changed = 0;
    // Counted bit by bit from the positions, independently of the record, so that a missing entry
    // or one for an unmoved vertex shows up as a different number.
    for (size_t i = 0; i < before.size(); ++i)
        changed += !SameBits({before[i]}, {after[i]});
    EXPECT_EQ(int32_t(count), changed) << "one entry a moved vertex";

    // Played the way the replay does: a zero point and direction, force 1, the identity matrix.
    ASSERT_TRUE(THierarchy::LoadChangeRecord(record.bytes.data(), int32_t(record.bytes.size())));
    EXPECT_EQ(THierarchy::GetChangeRecord()[record.bytes.size()], 0xFF) << "the end word follows the list";
    // Backward writes the stored positions before the impact, not a computed inverse, which is why
    // the result can match bit for bit. It also undoes the swing, so the forward pass after it
    // starts from a shut node.
    h->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_BACKWARD, true);
    EXPECT_TRUE(SameBits(Positions(*h, 0), before));
    EXPECT_EQ(damage.GetFieldFloat(HDAMAGE_ANGLE), 0.0f);
    h->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_FORWARD, true);
    EXPECT_TRUE(SameBits(Positions(*h, 0), after));
    EXPECT_EQ(damage.GetFieldFloat(HDAMAGE_ANGLE), 1.0e20f) << "a replayed swing opens all the way";
    EXPECT_EQ(THierarchy::GetChangeRecordLength(), int32_t(record.bytes.size())) << "playback reads, never writes";
    EXPECT_TRUE(hooks.sent.empty()) << "not a network game";
}

TEST_F(HierarchyImpactTest, APlaybackReadsTheListOnlyAsFarAsItHolds)
{
    // Two meshes under the damage node; the list moves vertex 1 of mesh 0, then vertex 0 of mesh 1.
    CarBuilder b("lists");
    const int root = b.Transform(b.Group(), Identity());
    const int damage = b.Transform(root, Identity(), HSUB_TEXTUREPAIR, DamageFields(1, 0, 1e26f, 0, 100));
    b.Mesh(damage, {{0, 1, 0}, {0, 1, 0.1f}, {0, 1, 0.2f}});
    b.Mesh(damage, {{0, 0, 1}, {0, 0.1f, 1}, {0, 0.2f, 1}});
    auto h = Load(b, root);
    const std::vector<Vec3> mesh0 = Positions(*h, 0);
    const std::vector<Vec3> mesh1 = Positions(*h, 1);

    auto put = [](std::vector<uint8_t>& out, uint32_t v) { le_PutU32(out, v); };
    auto putF = [](std::vector<uint8_t>& out, float f) { le_PutF32(out, f); };
    // Lays out one entry of 28 bytes as the record has it: the vertex index, the position before,
    // the position after.
    auto entry = [&](std::vector<uint8_t>& out, uint32_t vertex, const Vec3& before, const Vec3& after) {
        put(out, vertex);
        for (const Vec3& v : {before, after})
        {
            putF(out, v.x);
            putF(out, v.y);
            putF(out, v.z);
        }
    };
    const Vec3 moved0{5, 5, 5};
    const Vec3 moved1{6, 6, 6};
    // The first header is sound in every case; the second is what each case damages.
    auto list = [&](uint32_t mesh, uint32_t countWord, uint32_t vertex, float x, bool twoEntries) {
        // Mesh 0 gets one good entry for vertex 1. The block for the second mesh takes its index,
        // count word, vertex and x from the arguments, so each case can spoil one thing and leave
        // the rest sound.
        std::vector<uint8_t> out;
        put(out, 0);
        put(out, 1);
        entry(out, 1, mesh0[1], moved0);
        put(out, mesh);
        put(out, countWord);
        // Vertex 3 is one past the mesh's three, so its position before is borrowed from vertex 0
        // instead of reading outside the vector.
        entry(out, vertex, mesh1[vertex < 3 ? vertex : 0], Vec3{x, 6, 6});
        if (twoEntries)
            entry(out, 0, mesh1[0], moved1);
        return out;
    };
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool secondApplies;
    };
    // One word short: the header still announces an entry, but its last float is gone.
    std::vector<uint8_t> truncated = list(1, 1, 0, 6, false);
    truncated.resize(truncated.size() - 4);
    // Three bytes are too few for another header. Both blocks before them are complete and must
    // still be played.
    std::vector<uint8_t> trailing = list(1, 1, 0, 6, false);
    trailing.resize(trailing.size() + 3, 0);
    // A spoiled block is dropped as a whole. With a count of 2 and one entry present, even the
    // complete entry is not applied, and in the row out of order the entry for vertex 0, which
    // comes after vertex 2, is not applied either. The flag row sets bit 16 beside a count of 1.
    const Case cases[] = {
        {"a sound list", list(1, 1, 0, 6, false), true},
        {"a count past the bytes left", list(1, 2, 0, 6, false), false},
        {"an entry cut short", truncated, false},
        {"a mesh index out of range", list(2, 1, 0, 6, false), false},
        {"a negative mesh index", list(0xFFFFFFFFu, 1, 0, 6, false), false},
        {"a vertex index out of range", list(1, 1, 3, 6, false), false},
        {"a position that is not a number", list(1, 1, 0, std::nanf(""), false), false},
        {"an infinite position", list(1, 1, 0, INFINITY, false), false},
        {"a flag no change has", list(1, 0x10001, 0, 6, false), false},
        {"entries out of order", list(1, 2, 2, 6, true), false},
        {"three stray bytes at the end", trailing, true},
    };
    for (const int32_t mode : {HIE_REPLAY_FORWARD, HIE_REPLAY_BACKWARD})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (mode == HIE_REPLAY_FORWARD ? ", forward" : ", backward"));
            // Loaded anew for every case, because the sound first block moves a vertex in each
            // forward run.
            auto fresh = Load(b, root);
            // Opened after the load, so the counts below cover loading the list and playing it and
            // nothing from building the car.
            TempLog log;
            // Loading looks at the length and not at the contents: even the damaged lists are
            // accepted here, and their faults come to light during playback.
            ASSERT_TRUE(THierarchy::LoadChangeRecord(c.bytes.data(), int32_t(c.bytes.size())));
            fresh->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, mode, true);
            const std::vector<Vec3> now0 = Positions(*fresh, 0);
            const std::vector<Vec3> now1 = Positions(*fresh, 1);
            // Backward, every entry puts back its position before, which is where the vertex is.
            if (mode == HIE_REPLAY_FORWARD)
                EXPECT_TRUE(SameBits({now0[1]}, {moved0})) << "what comes before the fault is played";
            else
                EXPECT_TRUE(SameBits(now0, mesh0));
            // Vertex 0 of mesh 1 reaches x = 6 only when the block is sound and played forward;
            // backward it stays where it was.
            EXPECT_EQ(mode == HIE_REPLAY_FORWARD && c.secondApplies, now1[0].x == 6.0f);
            // Each fault gives one log line and a sound list gives none. The length test adds the
            // list with stray bytes, which is played in full and still reported.
            if (!c.secondApplies || c.bytes.size() % 4 != 0)
                EXPECT_EQ(log.Count("THierarchy car"), 1) << log.Text();
            else
                EXPECT_EQ(log.Count("THierarchy car"), 0) << log.Text();
        }
    }

    TempLog log;
    // One byte more than a list may have. The same buffer serves the last check, which passes the
    // maximum itself and shows that the limit is included.
    std::vector<uint8_t> big(size_t(HIERARCHY_CHANGE_LIST_MAX) + 1, 0);
    EXPECT_FALSE(THierarchy::LoadChangeRecord(big.data(), int32_t(big.size())));
    EXPECT_FALSE(THierarchy::LoadChangeRecord(big.data(), -1));
    EXPECT_EQ(log.Count("is refused"), 2);
    EXPECT_TRUE(THierarchy::LoadChangeRecord(big.data(), HIERARCHY_CHANGE_LIST_MAX));
}

TEST_F(HierarchyImpactTest, AFullChangeRecordGoesOutWholeAndLosesNothing)
{
    // Two meshes of 2000 vertices close around the roof point: 4000 entries, more than one record holds.
    std::vector<Vec3> cloud;
    // 50 columns by 40 rows: vertex 51 is at (-0.192, 1, -0.19). The farthest corner is about
    // 0.283 from the impact, where a dent of 0.5 still leaves about 0.41, so every vertex moves
    // and each must get an entry.
    for (int i = 0; i < 2000; ++i)
        cloud.push_back(Vec3{-0.2f + 0.008f * float(i % 50), 1.0f, -0.2f + 0.01f * float(i / 50)});
    CarBuilder b("full");
    const int root = b.Transform(b.Group(), Identity());
    const int damage = b.Transform(root, Identity(), HSUB_TEXTUREPAIR, DamageFields(1, 0, 1e26f, 0, 100));
    b.Mesh(damage, cloud);
    b.Mesh(damage, cloud);
    auto h = Load(b, root);
    const std::vector<Vec3> before0 = Positions(*h, 0);

    FakeHooks hooks;
    {
        // The hooks are installed for this one impact. They must be gone again before the last
        // part, which needs an overflow with no one to receive it.
        ScopedGlobal<THierarchyDamageHooks*> useHooks(g_pHierarchyDamageHooks, &hooks);
        Hit(*h, {0, 1, 0}, {0, -1, 0}, ForceFor(0.5f), HIE_RECORD);
    }
    const std::vector<Vec3> after0 = Positions(*h, 0);
    const std::vector<Vec3> after1 = Positions(*h, 1);
    // One hand-over is expected, so the 4000 entries lie in this record and in the remainder still
    // held by the class.
    ASSERT_EQ(hooks.records.size(), 1u);
    const std::vector<uint8_t>& first = hooks.records[0];
    const TRecordView rest = Record();
    EXPECT_LE(int32_t(first.size()), HIERARCHY_CHANGE_RECORD_MAX);
    // An entry takes 28 bytes, so a record that stops within 28 bytes of the limit had no room for
    // another one.
    EXPECT_GT(int32_t(first.size()), HIERARCHY_CHANGE_RECORD_MAX - 28) << "filled before it went";
    // The rest starts again with the header of the mesh being written (mesh 1 at the flush).
    EXPECT_EQ(rest.Word(0), 1u);
    // Walks from header to header, each time by 8 bytes plus 28 for every entry, and adds up the
    // counts. The low 12 bits hold up to 4095, enough for the 2000 vertices of one mesh.
    auto entries = [](const std::vector<uint8_t>& bytes) {
        int32_t n = 0;
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8 + 28 * (le_ReadU32(&bytes[at + 4]) & 0xFFF))
            n += int32_t(le_ReadU32(&bytes[at + 4]) & 0xFFF);
        return n;
    };
    EXPECT_EQ(entries(first) + entries(rest.bytes), 4000) << "every moved vertex is in one of the two";

    // Backward: the later record first.
    for (const std::vector<uint8_t>* r : {&rest.bytes, &first})
    {
        ASSERT_TRUE(THierarchy::LoadChangeRecord(r->data(), int32_t(r->size())));
        h->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_BACKWARD, true);
    }
    EXPECT_TRUE(SameBits(Positions(*h, 0), before0));
    // Compared with the start of mesh 0, because both meshes were built from the same cloud.
    EXPECT_TRUE(SameBits(Positions(*h, 1), before0));
    // Forward runs in the order of writing, the mirror of the backward pass above.
    for (const std::vector<uint8_t>* r : {&first, &rest.bytes})
    {
        ASSERT_TRUE(THierarchy::LoadChangeRecord(r->data(), int32_t(r->size())));
        h->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_FORWARD, true);
    }
    EXPECT_TRUE(SameBits(Positions(*h, 0), after0));
    EXPECT_TRUE(SameBits(Positions(*h, 1), after1));

    // With nobody to take a full record, the dents are still made and the overflow is logged once.
    auto other = Load(b, root);
    TempLog log;
    // No hooks are installed now. The same hit on an undamaged copy must give the same shape as
    // before: running out of record space may cost entries but not dents.
    Hit(*other, {0, 1, 0}, {0, -1, 0}, ForceFor(0.5f), HIE_RECORD);
    EXPECT_TRUE(SameBits(Positions(*other, 1), after1));
    EXPECT_EQ(log.Count("the change record is full"), 1);
    EXPECT_LE(THierarchy::GetChangeRecordLength(), HIERARCHY_CHANGE_RECORD_MAX);
}

TEST_F(HierarchyImpactTest, DamageRecordsAreGameData)
{
    struct Case
    {
        const char* what;
        std::vector<THieAnimatorField> fields;
        const char* expect;
    };
    // Each row spoils one field. The rows for the kind sit just outside both ends of its range,
    // and the last check of this test loads kind 4 with softness 0, the outermost values that are
    // accepted.
    const Case cases[] = {
        {"a negative softness", DamageFields(-0.5f, 0, 1, 0, 1), "the softness -0.5 is not a finite number of 0 or more"},
        {"kind 5", DamageFields(1, 5, 1, 0, 1), "the kind 5 is not one of 0 to 4"},
        {"kind -1", DamageFields(1, -1, 1, 0, 1), "the kind -1 is not one of 0 to 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Stays empty if nothing is thrown, and then all three searches fail; no separate check
        // for a missing exception is needed.
        std::string error;
        try
        {
            OneMesh({{0, 1, 0}, kFar1, kFar2}, c.fields);
        }
        catch (const ErrorException& e)
        {
            error = e.GetText();
        }
        EXPECT_NE(error.find("Error in hierarchy car"), std::string::npos) << error;
        // Node 2 is the damage node in the layout OneMesh builds.
        EXPECT_NE(error.find("damage node 2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    EXPECT_NO_THROW(OneMesh({{0, 1, 0}, kFar1, kFar2}, DamageFields(0, 4, 1, 0, 1)));
}

TEST_F(HierarchyImpactTest, DamageNodesSwingOpenByKind)
{
    struct Case
    {
        const char* what;
        int32_t kind;
        float open;
        Vec3 direction;
        float depth;
        bool opens;
    };
    // For kind 0 the dent must pass half the open angle: 0.2 passes 0.15 but not 0.25. Kinds 1 to
    // 4 compare the depth with 1.5 open angles, 0.15 for an angle of 0.1 and 0.3 for 0.2, and also
    // need the right direction: -z, +z, -x and +x in that order. The larger of x and z decides the
    // direction, and x wins when they are equal.
    const Case cases[] = {
        {"kind 0 opens at a dent deeper than half its open angle", 0, 0.3f, {0, -1, 0}, 0.2f, true},
        {"kind 0 stays shut at a shallower one", 0, 0.5f, {0, -1, 0}, 0.2f, false},
        {"kind 1: from behind", 1, 0.1f, {0, 0, -1}, 0.2f, true},
        {"kind 1 needs a depth past 1.5 open angles", 1, 0.2f, {0, 0, -1}, 0.2f, false},
        {"kind 1 ignores a hit from the front", 1, 0.1f, {0, 0, 1}, 0.2f, false},
        {"kind 2: from the front", 2, 0.1f, {0, 0, 1}, 0.2f, true},
        {"kind 3: from the left", 3, 0.1f, {-1, 0, 0}, 0.2f, true},
        {"kind 4: from the right", 4, 0.1f, {1, 0, 0}, 0.2f, true},
        {"kind 4 needs x to lead: a tie goes to x over z", 4, 0.1f, {0.5f, 0, 0.5f}, 0.2f, true},
        {"kind 2 loses the tie to x", 2, 0.1f, {0.5f, 0, 0.5f}, 0.2f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto h = OneMesh({{0, 1, 0}, kFar1, kFar2}, DamageFields(1, c.kind, 1e26f, 0, c.open));
        FakeHooks hooks;
        // Without a network game nothing would be sent and the check of the codes could not see
        // the swing.
        hooks.network = true;
        ScopedGlobal<THierarchyDamageHooks*> useHooks(g_pHierarchyDamageHooks, &hooks);
        Hit(*h, {0, 1, 0}, c.direction, ForceFor(c.depth), HIE_RECORD);
        EXPECT_EQ(h->m_pNodes[2].GetFieldFloat(HDAMAGE_ANGLE), c.opens ? c.open : 0.0f);
        // The mesh node's index with the swing action goes to the other players.
        EXPECT_EQ(hooks.sent, c.opens ? std::vector<uint16_t>{0x8003} : std::vector<uint16_t>{});
    }
    // An open node does not open again.
    auto h = OneMesh({{0, 1, 0}, kFar1, kFar2}, DamageFields(1, 1, 1e26f, 0.1f, 0.1f));
    Hit(*h, {0, 1, 0}, {0, 0, -1}, ForceFor(0.2f), HIE_RECORD);
    // Kind 1 makes no dents, so a header here could only come from a second swing; an empty record
    // shows there was none.
    EXPECT_EQ(THierarchy::GetChangeRecordLength(), 0);
}

TEST_F(HierarchyImpactTest, ASwingOpenThrowsShardsFromTheMeshOutsidePlayback)
{
    FakeShards shards;
    ScopedGlobal<TShardEmitterBase*> useShards(g_pShardEmitter, &shards);
    auto h = OneMesh({{0, 1, 0}, kFar1, kFar2}, DamageFields(1, 1, 1e26f, 0, 0.1f));
    // The car stands 3 to the side and the impact is moved along with it, so it strikes the same
    // roof point while the mesh's world position can be told from its local one.
    Mat34 carWorld = At(3, 0, 0);
    h->ApplyImpact({3, 1, 0}, {0, 0, -1}, ForceFor(0.2f), {7, 8, 9}, carWorld, 0, HIE_RECORD, true);
    ASSERT_EQ(shards.meshes.size(), 1u);
    EXPECT_EQ(shards.meshes[0], h->m_ppMeshes[0]);
    EXPECT_EQ(shards.params, (std::vector<float>{1.0f, 5.0f, 1.5f, 0.0f, 2.0f * MATH_PI}));
    EXPECT_EQ(shards.where.x, 3.0f) << "posed by the mesh's world matrix";
    EXPECT_EQ(shards.shard.z, 9.0f);
    EXPECT_EQ(shards.direction.z, -1.0f);
    EXPECT_EQ(shards.scale, 0.5f);
    // Played back, the node opens without a shard.
    const TRecordView record = Record();
    // Plays the record just written, which is still in place, and shuts the node. An open node
    // does not open again, so the forward pass would otherwise prove nothing.
    h->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_BACKWARD, true);
    ASSERT_TRUE(THierarchy::LoadChangeRecord(record.bytes.data(), int32_t(record.bytes.size())));
    h->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_FORWARD, true);
    EXPECT_EQ(h->m_pNodes[2].GetFieldFloat(HDAMAGE_ANGLE), 1.0e20f);
    // Still the one shard throw from the real impact.
    EXPECT_EQ(shards.meshes.size(), 1u);
}

TEST_F(HierarchyImpactTest, TheFirstMeshDecidesABendOrASplit)
{
    // Chances of 0 and 100 take the random draw out of the decision: the first rules it out and
    // the second makes it certain once the other conditions hold.
    auto options = [](int32_t bend, int32_t split, float bendFudge, float splitFudge) {
        return THierarchyDamageOptions{bend, split, bendFudge, splitFudge};
    };
    // The bend value is depth x BEND_FUDGE_FACTOR: depth 9 under fudge 1/3 gives 3.
    const float third = 1.0f / 3.0f;
    struct Case
    {
        const char* what;
        THierarchyDamageOptions options;
        Vec3 point;
        Vec3 direction;
        bool bends;
        float angleX;  // magnitude; the sign follows the pivot
        float angleY;
        Vec3 pivot;    // y is checked only off the z axis
        float referenceZ;
        int32_t split; // -1 none
    };
    const float front = 1.4f;
    const float rear = -1.2f;
    // The force of 100 gives depth 9, so a bend value of 3 under fudge 1/3. That value is what
    // must reach 2.5; the angle uses its share along the direction: 3 x 0.3 = 0.9, and atan2(0.9,
    // 2.5) is about 0.346, or 19.8 degrees. Full length gives about 50 degrees, cut to 30 about x.
    // Sideways under fudge 1 the 74 degrees are cut to 50. The pivot lies on the side that was
    // hit, the reference at the far end of the box.
    const Case cases[] = {
        {"beyond the front line, from behind", options(100, 0, third, 1), {0, 0.5f, 1.5f}, {0, 0, -0.3f}, true,
         std::atan2(0.9f, 2.5f), 0, {0, 0, front}, -2.3f, -1},
        {"clamped to 30 degrees", options(100, 0, third, 1), {0, 0.5f, 1.5f}, {0, 0, -1}, true, 0.5235988f, 0,
         {0, 0, front}, -2.3f, -1},
        {"from the left beyond the front line", options(100, 0, third, 1), {0, 0.5f, 1.5f}, {-0.3f, 0, 0}, true, 0,
         -std::atan2(0.9f, 2.5f), {0.9f, 0, front}, -2.3f, -1},
        {"from the right beyond the rear line", options(100, 0, third, 1), {0, 0.5f, -1.5f}, {0.3f, 0, 0}, true, 0,
         -std::atan2(0.9f, 2.5f), {-0.9f, 0, rear}, 1.7f, -1},
        {"from the left beyond the rear line, clamped to 50 degrees", options(100, 0, 1, 1), {0, 0.5f, -1.5f},
         {-1, 0, 0}, true, 0, 0.8726646f, {0.9f, 0, rear}, 1.7f, -1},
        {"from above beyond the front line", options(100, 0, third, 1), {0, 0.5f, 1.5f}, {0, -0.3f, 0}, true,
         std::atan2(0.9f, 2.5f), 0, {0, 1.0f, front}, -2.3f, -1},
        {"from below beyond the rear line", options(100, 0, third, 1), {0, 0.5f, -1.5f}, {0, 0.3f, 0}, true,
         std::atan2(0.9f, 2.5f), 0, {0, -0.2f, rear}, 1.7f, -1},
        {"between the bend lines", options(100, 0, 1, 1), {0, 0.5f, 0}, {0, 0, -1}, false, 0, 0, {}, 0, -1},
        {"a bend value just short of 2.5 is not enough", options(100, 0, 2.49f / 9.0f, 1), {0, 0.5f, 1.5f}, {0, 0, -1}, false, 0,
         0, {}, 0, -1},
        {"no chance", options(0, 0, 1, 1), {0, 0.5f, 1.5f}, {0, 0, -1}, false, 0, 0, {}, 0, -1},
        {"a split along the car from the front", options(0, 100, 1, 1), {0.3f, 0.5f, 0}, {0, 0, -1}, false, 0, 0, {},
         0, 0},
        {"a split across the car from the side", options(0, 100, 1, 1), {0, 0.5f, -0.3f}, {1, 0, 0}, false, 0, 0, {},
         0, 2},
        {"no split off the middle", options(0, 100, 1, 1), {0.5f, 0.5f, 0}, {0, 0, -1}, false, 0, 0, {}, 0, -1},
        {"no split at a slant", options(0, 100, 1, 1), {0, 0.5f, 0}, {0, 0.45f, -0.9f}, false, 0, 0, {}, 0, -1},
        {"a split value just short of 2.9 is not enough", options(0, 100, 1, 2.89f / 9.0f), {0, 0.5f, 0}, {0, 0, -1}, false, 0,
         0, {}, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set for this case only; the old options return at the end of the loop body.
        ScopedGlobal<THierarchyDamageOptions> useOptions(g_HierarchyDamageOptions, c.options);
        // The mesh lies far from the impact: only the decision is looked at.
        auto h = OneMesh({kFar1, kFar2, {2, -40, 0}});
        const THierarchyImpactResult* r = Hit(*h, c.point, c.direction, 100.0f);
        EXPECT_EQ(h->m_BendPending, c.bends ? 1 : 0);
        EXPECT_EQ(h->m_SplitPending, c.split >= 0 ? 1 : 0);
        // A result exists exactly when something was decided. This has to stop the test on a
        // mismatch, since the lines below read through the pointer.
        ASSERT_EQ(r != nullptr, c.bends || c.split >= 0);
        if (c.split >= 0)
        {
            EXPECT_EQ(r->splitAxis, c.split);
        }
        // Pivot, angles and reference are checked for bends alone; a split is described here by
        // its axis, 0 for a hit along z and 2 for one along x.
        if (!c.bends)
            continue;
        EXPECT_FLOAT_EQ(r->angleZ, 0.0f);
        EXPECT_FLOAT_EQ(r->pivot.x, c.pivot.x);
        EXPECT_FLOAT_EQ(r->pivot.z, c.pivot.z);
        EXPECT_FLOAT_EQ(r->referenceZ, c.referenceZ);
        EXPECT_FLOAT_EQ(std::fabs(r->angleY), std::fabs(c.angleY));
        EXPECT_FLOAT_EQ(r->angleY, c.angleY);
        if (c.direction.z != 0.0f)
        {
            // Along z the pivot is the top or the bottom of the box by an even draw; the top bends up
            // beyond the front line, the bottom down.
            ASSERT_TRUE(r->pivot.y == 1.0f || r->pivot.y == -0.2f) << r->pivot.y;
            EXPECT_FLOAT_EQ(r->angleX, (r->pivot.y == 1.0f ? 1.0f : -1.0f) * c.angleX);
        }
        else
        {
            EXPECT_FLOAT_EQ(r->pivot.y, c.pivot.y);
            EXPECT_FLOAT_EQ(r->angleX, c.angleX);
        }
    }
}

TEST_F(HierarchyImpactTest, RepairRestoresTheBodyAndClosesItsNodes)
{
    std::vector<Vec3> roof;
    // A 5 by 5 grid from -0.4 to 0.4. The corners are about 0.57 from the impact and still sink by
    // about 0.19, so every vertex is dented by far more than the first small repair step.
    for (int i = 0; i < 25; ++i)
        roof.push_back(Vec3{-0.4f + 0.2f * float(i % 5), 1.0f, -0.4f + 0.2f * float(i / 5)});
    auto h = OneMesh(roof, DamageFields(1, 0, 1e26f, 0, 0.2f));
    const std::vector<Vec3> whole = Positions(*h, 0);
    Hit(*h, {0, 1, 0}, {0, -1, 0}, ForceFor(0.3f));
    ASSERT_EQ(h->m_pNodes[2].GetFieldFloat(HDAMAGE_ANGLE), 0.2f);

    // A small step moves each dented vertex that far toward its undamaged place.
    const std::vector<Vec3> dented = Positions(*h, 0);
    // False means that this call still had vertices to move. The caller is expected to go on until
    // it gets true.
    EXPECT_FALSE(h->Repair(0.01f, HIE_RECORD_NONE));
    const std::vector<Vec3> stepped = Positions(*h, 0);
    for (size_t i = 0; i < whole.size(); ++i)
    {
        const float gap = (whole[i] - dented[i]).Length();
        // A vertex moves by the step or by what is left of its dent, whichever is smaller, so it
        // never passes its undamaged place.
        EXPECT_NEAR((stepped[i] - dented[i]).Length(), std::fmin(gap, 0.01f), 1e-6f) << i;
    }
    EXPECT_EQ(h->m_pNodes[2].GetFieldFloat(HDAMAGE_ANGLE), 0.2f) << "closed only once the mesh is whole";

    // A step longer than every dent restores the body at once; the next call finds nothing to move and
    // closes the node.
    FakeHooks hooks;
    hooks.network = true;
    ScopedGlobal<THierarchyDamageHooks*> useHooks(g_pHierarchyDamageHooks, &hooks);
    // Still false although the body is whole afterwards: the answer tells that something moved in
    // this call. Closing is left to the next one, so this record holds entries but no flag and
    // nothing is sent.
    EXPECT_FALSE(h->Repair(10.0f, HIE_RECORD));
    EXPECT_TRUE(SameBits(Positions(*h, 0), whole));
    EXPECT_GT(THierarchy::GetChangeRecordLength(), 8);
    EXPECT_EQ(Record().Word(4) & ~HCHANGE_COUNT_MASK, 0u);
    EXPECT_TRUE(hooks.sent.empty());
    EXPECT_TRUE(h->Repair(10.0f, HIE_RECORD));
    EXPECT_EQ(h->m_pNodes[2].GetFieldFloat(HDAMAGE_ANGLE), 0.0f);
    const TRecordView closing = Record();
    ASSERT_EQ(closing.bytes.size(), 8u) << "a header with no entries, only the flag";
    EXPECT_EQ(closing.Word(4), HCHANGE_CLOSED);
    // 0xC003 names the mesh node 3 again; it differs from the swing code 0x8003 by one more bit,
    // which marks the closing.
    EXPECT_EQ(hooks.sent, std::vector<uint16_t>{0xC003});

    // A whole body records and sends nothing more.
    EXPECT_TRUE(h->Repair(10.0f, HIE_RECORD));
    // The node is shut already, so not even a header is written, and the count of sent codes stays
    // at the one from the closing.
    EXPECT_EQ(THierarchy::GetChangeRecordLength(), 0);
    EXPECT_EQ(hooks.sent.size(), 1u);

    // Backward over the closing, the node opens again.
    ASSERT_TRUE(THierarchy::LoadChangeRecord(closing.bytes.data(), 8));
    h->ApplyImpact(kZero, kZero, 1.0f, kZero, Identity(), 0, HIE_REPLAY_BACKWARD, true);
    // The record keeps the fact of the closing and not the angle the node had, so it comes back at
    // the replay's wide open value instead of 0.2.
    EXPECT_EQ(h->m_pNodes[2].GetFieldFloat(HDAMAGE_ANGLE), 1.0e20f);
}
