// Skinned models: which block each draw takes, the link to the skeleton's set, the shard burst, and
// the refusal of skins whose counts, sizes or bone numbers do not hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/anim/TAnimSet.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/dbg.h"
#include "library/scene/TShardEmitter.h"
#include "tests/anim/SkinTestFiles.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

using namespace skintest;

namespace
{
// Records the skinned draws it is asked for, without drawing them.
class SkinRender : public RecordingRender
{
public:
    // One entry per call. The data and bones pointers are kept as they come, without a copy, so a
    // test may follow them only while the model and the bone array are alive.
    struct Draw
    {
        uint32_t format;
        const uint8_t* data;
        int32_t count;
        const Mat44* bones;
        uint32_t colour;
    };
    SkinRender() { Initialize(320, 240, 32); }
    // The vertex format is not an argument of the draw. It is read from the renderer at the moment
    // of the call, so an entry also shows which format was in force for that draw.
    void DrawSkinnedPolygons(const void* data, int32_t count, const Mat44* bones, uint32_t colour) override
    {
        draws.push_back(Draw{GetVertexFormat(), static_cast<const uint8_t*>(data), count, bones, colour});
    }
    // Plain draws go into the same list with null bones and colour 0, so a test that counts the
    // entries sees cap draws and skinned draws together.
    void DrawPolygons(const void* data, int32_t count) override
    {
        draws.push_back(Draw{GetVertexFormat(), static_cast<const uint8_t*>(data), count, nullptr, 0});
    }
    std::vector<Draw> draws;
};

// Stands in for the shard emitter. Each skinned burst adds its block to the list, while the other
// members hold the arguments of the last burst alone. The two other kinds of burst are swallowed
// without a trace.
class RecordingShards : public TShardEmitterBase
{
public:
    void ShatterSkinnedMesh(const void* partBlock, const Mat44* bones, const float* params, const Mat34&,
                            const Vec3& direction, const Vec3& push, TTextureRecord* texture) override
    {
        blocks.push_back(static_cast<const uint8_t*>(partBlock));
        this->bones = bones;
        // The five numbers are copied out because the caller's array need not outlive the call.
        for (int i = 0; i < 5; ++i)
            this->params[i] = params[i];
        this->direction = direction;
        this->push = push;
        this->texture = texture;
    }
    void ShatterPolygons(uint32_t, const void*, const float*, const Mat34&, const Vec3&, const Vec3&, TTextureRecord*,
                         float) override
    {
    }
    void ShatterMesh(const TMeshRecord*, const float*, const Mat34&, const Vec3&, const Vec3&, TTextureRecord*,
                     float) override
    {
    }
    std::vector<const uint8_t*> blocks;
    const Mat44* bones = nullptr;
    float params[5] = {};
    Vec3 direction{0, 0, 0}, push{0, 0, 0};
    TTextureRecord* texture = nullptr;
};

// The tag a part block of the test skins carries in its first word: level, part, form.
int32_t Tag(int32_t level, int32_t part, bool alternate)
{
    // Level 2, part 10, alternate gives 1000 + 200 + 20 + 1 = 1221. Parts below 50 keep the tags
    // of two levels apart, and no tag is negative, which leaves -1 free to mean that nothing is
    // drawn.
    return 1000 + level * 100 + part * 2 + (alternate ? 1 : 0);
}

std::vector<uint8_t> OneTriangle(uint8_t bone)
{
    std::vector<uint8_t> p;
    const uint8_t bones[4] = {bone, 0, 0, 0};
    PutPolygon(p, 3, bones);
    return p;
}
}  // namespace

// A test first puts its own skins into the folder, then calls Mount, then Load. The sets belong to
// the fixture, and a model points into them, so the models are locals of the tests and go before
// the sets do.
class SkinnedModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder.Put("Walker.skl", Skeleton(3));
        m_Folder.Put("Runner.skl", Skeleton(5));
        m_Folder.Put("box.shape", BoxShape());
        m_Folder.Put("body.txt", BodyDescriptor("box.shape"));
        m_Folder.Put("default.anm", Clip(2, 10.0f, 3, Numbered));
    }

    // Runner becomes set 0 and Walker set 1, so a skin for Walker has to be matched by name and
    // not just take the first set. A failed ASSERT here leaves this function only, not the test
    // that called it.
    void Mount()
    {
        ASSERT_TRUE(m_Folder.Mount());
        for (const char* name : {"Runner", "Walker"})
        {
            TLexText text(SetText(name, std::string(name) + ".skl", "default.anm", "body.txt", {}));
            m_Sets.push_back(std::make_unique<TAnimSet>(text.lex, "peds.txt", g_AnimTypeNames, ANIM_TYPE_COUNT));
        }
    }
    // Needs Mount first, because both sets are taken from m_Sets without a check. The array of
    // pointers lasts only for the constructor call, while the sets it points to stay with the
    // fixture.
    std::unique_ptr<TSkinnedModel> Load(const char* name)
    {
        TAnimSet* sets[] = {m_Sets[0].get(), m_Sets[1].get()};
        return std::make_unique<TSkinnedModel>(name, sets, 2);
    }

    TFolder m_Folder;
    std::vector<std::unique_ptr<TAnimSet>> m_Sets;
};

TEST_F(SkinnedModelTest, DrawsTakeTheirLevelPartAndFormWithTheLastLevelBeyond)
{
    TSkinLayout layout;
    layout.skeleton = "WALKER";  // the link ignores case
    layout.levels = 3;
    layout.part = [](int32_t level, int32_t part, bool alternate) {
        // Level 1 has no alternate of part 4.
        if (level == 1 && part == 4 && alternate)
            return std::vector<uint8_t>();
        // The bone number runs through 1 to 3, within the three bones of the Walker skeleton; part
        // 10, for example, hangs on bone 1 + 10 % 3 = 2.
        return PartBlock(1, OneTriangle(uint8_t(1 + part % 3)), Tag(level, part, alternate));
    };
    // DrawExtra takes no number, so two extras with different tags are needed to show that it
    // draws the first one, 77, and not the last.
    layout.extras = {PartBlock(1, OneTriangle(2), 77), PartBlock(1, OneTriangle(2), 78)};
    m_Folder.Put("walker.skn", Skin(layout));
    Mount();
    const auto model = Load("walker.skn");
    EXPECT_EQ(model->m_Name, "walker");
    EXPECT_EQ(model->GetAnimSet(), m_Sets[1].get());
    EXPECT_EQ(model->m_iAnimSetIndex, 1);
    EXPECT_EQ(model->GetLevelCount(), 3);
    EXPECT_EQ(model->m_iExtraCount, 2);

    SkinRender render;
    const TRenderScope scope(&render);
    Mat44 bones[ANIM_MAX_BONES] = {};
    struct Case
    {
        int32_t level, part;
        bool alternate;
        int32_t tag;  // -1: nothing drawn
    };
    // Level 7 is held to the last level, 2, so part 3 gives tag 1206, and level -2 is held to
    // level 0. Parts are not held in this way: 11 and -1 draw nothing. A missing alternate also
    // draws nothing, although the plain form of the same part exists, as the next case shows.
    const Case cases[] = {
        {0, 0, false, Tag(0, 0, false)}, {2, 10, true, Tag(2, 10, true)}, {7, 3, false, Tag(2, 3, false)},
        {-2, 5, true, Tag(0, 5, true)},  {1, 4, true, -1},                {1, 4, false, Tag(1, 4, false)},
        {0, 11, false, -1},              {0, -1, false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.level << " " << c.part << " " << c.alternate);
        render.draws.clear();
        model->DrawPart(bones, c.level, c.part, c.alternate, 0xFF112233u);
        if (c.tag < 0)
        {
            EXPECT_TRUE(render.draws.empty());
            continue;
        }
        ASSERT_EQ(render.draws.size(), 1u);
        const SkinRender::Draw& d = render.draws[0];
        EXPECT_EQ(d.format, SKIN_PART_FORMAT);
        EXPECT_EQ(d.count, 1);
        EXPECT_EQ(d.bones, bones);
        EXPECT_EQ(d.colour, 0xFF112233u);
        // The draw is handed the polygons, which start after the 32 bytes at the head of the part
        // block. Stepping back by 32 reaches the block's first word, where the tag is.
        EXPECT_EQ(le_ReadI32(d.data - 32), c.tag);
    }
    render.draws.clear();
    model->DrawExtra(bones, 0xFFFFFFFFu);
    ASSERT_EQ(render.draws.size(), 1u);
    EXPECT_EQ(le_ReadI32(render.draws[0].data - 32), 77);
}

TEST_F(SkinnedModelTest, CapsAndTheShardBurstUseTheirBlocks)
{
    TSkinLayout layout;
    // Only the plain form of part 2 exists, at every level, so the same skin serves for a burst
    // that finds its block and for one that does not.
    layout.part = [](int32_t, int32_t part, bool alternate) {
        return part == 2 && !alternate ? PartBlock(1, OneTriangle(3), 55) : std::vector<uint8_t>();
    };
    std::vector<uint8_t> cap;
    // A cap is laid down as three floats for its point, its value, its polygon count and then the
    // polygons, each led by its vertex count. Here that is one triangle whose vertices are all
    // zero bytes.
    for (const float f : {1.0f, 2.0f, 3.0f})
        le_PutF32(cap, f);
    le_PutI32(cap, 9);
    le_PutI32(cap, 1);
    le_PutU32(cap, 3);
    cap.resize(cap.size() + 3 * SKIN_CAP_VERTEX_SIZE, 0);
    layout.firstCap0 = cap;
    m_Folder.Put("walker.skn", Skin(layout));
    Mount();
    const auto model = Load("walker.skn");
    const TSkinCapRecord& first = model->m_FirstCaps[0];
    EXPECT_EQ(first.m_iValue, 9);
    EXPECT_EQ(first.m_iPolygonCount, 1);
    EXPECT_FLOAT_EQ(first.m_Point.y, 2.0f);
    EXPECT_NE(first.m_pPolygons, nullptr);
    EXPECT_EQ(model->m_SecondCaps[0].m_pPolygons, nullptr);
    EXPECT_EQ(model->m_FirstCaps[1].m_pPolygons, nullptr);

    SkinRender render;
    const TRenderScope scope(&render);
    first.Draw();
    // This cap has no polygons, so its Draw must add nothing. The single entry expected below
    // comes from the first cap.
    model->m_SecondCaps[0].Draw();
    ASSERT_EQ(render.draws.size(), 1u);
    EXPECT_EQ(render.draws[0].format, SKIN_CAP_FORMAT);
    EXPECT_EQ(render.draws[0].data, first.m_pPolygons);

    Mat44 bones[ANIM_MAX_BONES] = {};
    Mat34 m;
    m.SetIdentity();
    TTextureRecord skinTexture{3, 1};
    const Vec3 direction{0, 1, 0}, push{2, 0, 0};
    // Without the emitter nothing happens.
    model->ShatterPart(bones, 0, 2, false, m, direction, push, &skinTexture);
    RecordingShards shards;
    {
        // The emitter is global, so it is set for this block only and put back before shards goes
        // out of scope.
        ScopedGlobal<TShardEmitterBase*> useShards(g_pShardEmitter, &shards);
        model->ShatterPart(bones, 0, 2, false, m, direction, push, &skinTexture);
        model->ShatterPart(bones, 0, 2, true, m, direction, push, &skinTexture);  // absent
    }
    // Three calls leave one block: the first found no emitter, and the third asked for the absent
    // alternate.
    ASSERT_EQ(shards.blocks.size(), 1u);
    // Unlike a draw, the burst receives the start of the part block, so the tag is read without
    // stepping back.
    EXPECT_EQ(le_ReadI32(shards.blocks[0]), 55);
    EXPECT_EQ(shards.bones, bones);
    EXPECT_EQ(shards.texture, &skinTexture);
    EXPECT_EQ(shards.direction.y, 1.0f);
    EXPECT_EQ(shards.push.x, 2.0f);
    // The test passes none of these five numbers to ShatterPart; they are the model's own for this
    // part, in the order the emitter receives them.
    const float want[5] = {1.5f, 4.0f, 2.0f, 3.0f, 3.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(shards.params[i], want[i]);
}

// Every count, size and bone number is held against the file before anything is drawn from it.
TEST_F(SkinnedModelTest, DamagedSkinsAreRefusedNamingTheFile)
{
    // Builds a whole skin that is sound except for the given block, which becomes the plain part 0
    // of every level. A refusal can then be put down to that block.
    const auto withPart = [](std::vector<uint8_t> block) {
        TSkinLayout s;
        s.part = [block](int32_t, int32_t part, bool alternate) {
            return part == 0 && !alternate ? block : std::vector<uint8_t>();
        };
        return Skin(s);
    };
    const auto polygonOf = [](uint32_t n, uint8_t b0, uint8_t b1) {
        std::vector<uint8_t> p;
        const uint8_t bones[4] = {b0, b1, 0, 0};
        PutPolygon(p, n, bones);
        return p;
    };
    std::vector<uint8_t> truncated = Skin(TSkinLayout{});
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> badName = Skin(TSkinLayout{});
    badName[0] = 0xFF;  // a name longer than the file
    std::vector<uint8_t> unterminated = Skin(TSkinLayout{});
    // Four bytes of length and the six letters put the terminator at offset 10.
    unterminated[4 + 6] = 'X';  // "Walker" then its terminator
    TSkinLayout noLevels;
    noLevels.levels = 0;
    std::vector<uint8_t> manyLevels = Skin(TSkinLayout{});
    // The largest positive 32-bit number passes a test for zero or less, so only a comparison with
    // what the file can hold refuses it.
    le_WriteU32(manyLevels.data() + 4 + 7, 0x7FFFFFFF);  // after "Walker" and its terminator
    TSkinLayout overKept;
    overKept.keptAnnounced = 1;
    overKept.kept = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // Two bones make each vertex carry weights. The block still announces one polygon of three
    // vertices after its last 40 bytes are cut off.
    std::vector<uint8_t> shortWeights = PartBlock(1, polygonOf(3, 1, 2));
    shortWeights.resize(shortWeights.size() - 40);
    // Four zero words stand for the point and the value. One polygon of three vertices is then
    // announced, and the block ends without them.
    std::vector<uint8_t> shortCap;
    for (int i = 0; i < 4; ++i)
        le_PutI32(shortCap, 0);
    le_PutI32(shortCap, 1);
    le_PutU32(shortCap, 3);
    TSkinLayout capLayout;
    capLayout.firstCap0 = shortCap;

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The bone cases rely on numbers that start at 1 and fit a byte: ANIM_MAX_BONES + 1 is the
    // first one refused, and ANIM_MAX_BONES must stay below 255 for the blended case to be out of
    // range.
    const Case cases[] = {
        {"truncated", truncated},
        {"empty", {}},
        {"name past the end", badName},
        {"name without its end", unterminated},
        {"no levels", Skin(noLevels)},
        {"more levels than the file", manyLevels},
        {"more kept blocks than announced", Skin(overKept)},
        {"part block too short", withPart({1, 2, 3, 4})},
        {"polygon count past the block", withPart(PartBlock(2, polygonOf(3, 1, 0)))},
        {"negative polygon count", withPart(PartBlock(-1, {}))},
        {"vertex count past the block", withPart(PartBlock(1, {200, 0, 0, 0, 0, 0}))},
        {"a polygon of too many vertices", withPart(PartBlock(1, polygonOf(342, 1, 0)))},
        {"bone past the buffers", withPart(PartBlock(1, polygonOf(3, ANIM_MAX_BONES + 1, 0)))},
        {"blended bone past the buffers", withPart(PartBlock(1, polygonOf(3, 1, 255)))},
        {"weights past the block", withPart(shortWeights)},
        {"cap polygons past the block", Skin(capLayout)},
    };
    // The files are numbered in the order of the cases, and the loop after Mount counts again from
    // 0 to find them. Two loops are needed because the folder is mounted once, when everything is
    // in it.
    int n = 0;
    for (const Case& c : cases)
        m_Folder.Put("bad" + std::to_string(n++) + ".skn", c.bytes);
    TSkinLayout orphan;
    orphan.skeleton = "Crawler";
    m_Folder.Put("orphan.skn", Skin(orphan));
    // Stands exactly on the limits, with the highest bone number in both places and the largest
    // vertex count, so that a check made one too strict fails here.
    m_Folder.Put("full.skn", withPart(PartBlock(1, polygonOf(RENDER_SKIN_NORMALS, ANIM_MAX_BONES, ANIM_MAX_BONES))));
    Mount();
    n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = "bad" + std::to_string(n++) + ".skn";
        const std::string error = ErrorOf([&] { Load(file.c_str()); });
        EXPECT_NE(error.find("Skin file \"" + file + "\" is damaged"), std::string::npos) << error;
    }
    EXPECT_NE(ErrorOf([&] { Load("orphan.skn"); }).find("Unable to link skin to skeleton: orphan.skn -> Crawler"),
              std::string::npos);
    EXPECT_NE(ErrorOf([&] { Load("absent.skn"); }).find("Unable to retrieve asset: absent.skn"), std::string::npos);
    // The limits themselves load.
    EXPECT_EQ(ErrorOf([&] { Load("full.skn"); }), "");
}

// The blend as the skinned drawing does it: no bone keeps the position, one moves it, more are
// weighed, each non-zero number on its own.
TEST_F(SkinnedModelTest, TheBlendWeighsTheBonesEachVertexNames)
{
    struct Case
    {
        uint8_t bones[4];
        // Packed without gaps: for bones {1, 2, 0, 3} the third weight belongs to bone 3, since
        // the zero takes none.
        float weights[4];  // in the order of the non-zero numbers
        // For {1, 2} at 0.25 and 0.75, bone 1 takes the vertex to (11, 2, 3) and bone 2 to (1, 22,
        // 3). So x is 0.25 * 11 + 0.75 * 1 = 3.5 and y is 0.25 * 2 + 0.75 * 22 = 17.
        Vec3 want;         // of the vertex at (1, 2, 3)
    };
    // Bone 1 moves by (10, 0, 0), bone 2 by (0, 20, 0), bone 3 by (0, 0, 30).
    const Case cases[] = {
        {{0, 0, 0, 0}, {}, {1, 2, 3}},
        {{2, 0, 0, 0}, {}, {1, 22, 3}},
        {{1, 2, 0, 0}, {0.25f, 0.75f}, {3.5f, 17.0f, 3.0f}},
        {{1, 2, 0, 3}, {0.5f, 0.25f, 0.25f}, {6.0f, 7.0f, 10.5f}},
        {{0, 3, 0, 0}, {1.0f}, {1, 2, 33}},
    };
    std::vector<uint8_t> polygon;
    le_PutU32(polygon, uint32_t(std::size(cases)));
    for (const Case& c : cases)
    {
        for (const float f : {1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f})
            le_PutF32(polygon, f);
        for (const uint8_t b : c.bones)
            polygon.push_back(b);
        // The second bone number decides whether weights follow at all. {2, 0, 0, 0} has none,
        // while {0, 3, 0, 0} has one even though only one bone moves it.
        if (c.bones[1] != 0)
        {
            int w = 0;
            for (const uint8_t b : c.bones)
                if (b != 0)
                    le_PutF32(polygon, c.weights[w++]);
        }
    }
    // The texture records come after all the vertices, one for each, and have to be there for the
    // block to hold its polygon. The blend does not depend on their content.
    polygon.resize(polygon.size() + std::size(cases) * SKIN_TEXTURE_RECORD_SIZE, 0);
    TSkinLayout layout;
    layout.part = [&](int32_t, int32_t part, bool alternate) {
        return part == 1 && !alternate ? PartBlock(1, polygon) : std::vector<uint8_t>();
    };
    m_Folder.Put("walker.skn", Skin(layout));
    Mount();
    const auto model = Load("walker.skn");
    Mat44 bones[ANIM_MAX_BONES];
    for (Mat44& m : bones)
        mat44_Identity(&m);
    // Bone numbers start at 1 and the matrices at 0, so bone 1 uses bones[0]. The translation is
    // in elements 12 to 14.
    bones[0].m[12] = 10.0f;
    bones[1].m[13] = 20.0f;
    bones[2].m[14] = 30.0f;
    Vec3 out[8] = {};
    ASSERT_EQ(model->BlendPart(bones, 0, 1, false, out, 8), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(out[i].x, cases[i].want.x);
        EXPECT_FLOAT_EQ(out[i].y, cases[i].want.y);
        EXPECT_FLOAT_EQ(out[i].z, cases[i].want.z);
    }
    // Room for two: two written, all counted.
    Vec3 two[3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    // The result is the number of vertices in the part, not the number written, so a caller can
    // tell that its room was too small. The third entry keeps its -1 as proof that nothing was
    // written past the limit.
    EXPECT_EQ(model->BlendPart(bones, 0, 1, false, two, 2), int32_t(std::size(cases)));
    EXPECT_FLOAT_EQ(two[1].y, 22.0f);
    EXPECT_FLOAT_EQ(two[2].x, -1.0f);
    EXPECT_EQ(model->BlendPart(bones, 0, 1, true, out, 8), 0);
}
