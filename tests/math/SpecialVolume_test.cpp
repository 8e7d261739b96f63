/*
 * Builds small box meshes and "#define" headers in memory, loads them into SpecialVolume and
 * checks what its queries answer. A mesh goes from Mesh::Box through Write and Bytes to the
 * constructor, where the header text ties the number on each quad to a volume type and id. The
 * constructor also reads specvol.txt, so a folder holding that table has to be mounted first,
 * which the fixture does. The type table and the sample lookup are global state shared between
 * tests. Damaged copies of good input are made by patching single words at known offsets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "library/math/SpecialVolume.h"
#include "library/math/TSampleLookup.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/math/MathTestUtil.h"
#include "tests/math/SplineTestAssets.h"

using spline_test::AssetFolders;
using spline_test::ExpectFatal;

namespace
{
Mat34 At(float x, float y, float z)
{
    Mat34 m;
    m.SetIdentity();
    m.pos.Set(x, y, z);
    return m;
}

// The size is passed along with the pointer, so a NUL inside the text does not end it. The header
// cases with embedded NULs depend on this.
TBuffer Text(const std::string& s)
{
    return TBuffer(s.data(), int32_t(s.size()));
}

TBuffer Bytes(const std::vector<uint8_t>& b)
{
    return TBuffer(b.data(), int32_t(b.size()));
}

// Writes the least significant byte first, whatever the host's byte order. Going through uint32_t
// makes -1 come out as four 0xFF bytes. The vector is not grown, so at + 3 must lie inside it.
void PatchI32(std::vector<uint8_t>& bytes, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

struct Mesh
{
    std::vector<Vec3> vertices;
    std::vector<SpecialVolumeMeshQuad> quads;

    // Each call appends 8 vertices and 6 quads, so box n owns quads 6n to 6n + 5. typeValue is the
    // number that the header later maps to a name. Returning the mesh lets calls be chained.
    Mesh& Box(const Mat34& placement, const Vec3& half, int32_t typeValue)
    {
        SpecialVolume_AddBox(vertices, quads, placement, half, typeValue);
        return *this;
    }
    std::vector<uint8_t> Write() const
    {
        return SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
    }
    // Where quad q's record starts in the written mesh.
    size_t QuadAt(size_t q) const { return 16 + 12 * vertices.size() + 48 * q; }
};

// The array is static but refilled on every call, so changes made through the returned reference
// do not reach the next caller. The three spellings of "none" check that the reader ignores case.
SpecialVolumeTypeText (&DefaultTypes())[SPECVOL_TYPE_COUNT]
{
    static SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
    for (int t = 0; t < SPECVOL_TYPE_COUNT; ++t)
        types[t] = SpecialVolumeTypeText{{float(t), 0.5f, -1.25f, 1e-3f}, {"NONE", "none", "NoNe"}};
    types[SPECVOL_WATER1].samples[0] = "splash";
    types[SPECVOL_ACID].samples[2] = "hiss";
    return types;
}

// The sound system as far as the type table sees it: one sample, "splash".
class SplashOnly final : public TSampleLookup
{
public:
    // -3 is neither -1, which the table uses for "none", nor -2, which it uses when there is no
    // sound system. The test can therefore see that a lookup result is stored as it is.
    int32_t FindSample(const char* name) override { return std::strcmp(name, "splash") == 0 ? 42 : -3; }
};

class SpecialVolumeTest : public ::testing::Test
{
protected:
    // Runs before each test body, so a set can be constructed there without further preparation.
    void SetUp() override
    {
        folders.WriteGame("specvol.txt", SpecialVolume_WriteTypeTable(DefaultTypes()));
        folders.Mount();
    }

    AssetFolders folders;
};
} // namespace

TEST_F(SpecialVolumeTest, TypeTableFromSpecvol)
{
    {
        SplashOnly samples;
        // The lookup is installed for this block only, so the second ReadTypeTable further down
        // runs without one. samples is declared first and so outlives the guard that points to it.
        ScopedGlobal useSamples(g_pSampleLookup, &samples);
        SpecialVolume::ReadTypeTable();
    }
    for (int t = 0; t < SPECVOL_TYPE_COUNT; ++t)
    {
        const SpecialVolumeTypeInfo& info = SpecialVolume::s_TypeTable[t];
        EXPECT_EQ(info.values[0], float(t));
        EXPECT_EQ(info.values[2], -1.25f);
        EXPECT_EQ(info.values[3], 1e-3f);
        EXPECT_EQ(info.samples[1], -1) << "lower-case none";
    }
    EXPECT_EQ(SpecialVolume::s_TypeTable[SPECVOL_WATER1].samples[0], 42);
    EXPECT_EQ(SpecialVolume::s_TypeTable[SPECVOL_ACID].samples[2], -3);

    // Without a sound system every named sample reads as "no sample list".
    SpecialVolume::ReadTypeTable();
    // A named sample becomes -2 while "none" stays -1, so the two remain distinct even without
    // sound.
    EXPECT_EQ(SpecialVolume::s_TypeTable[SPECVOL_WATER1].samples[0], -2);
    EXPECT_EQ(SpecialVolume::s_TypeTable[SPECVOL_WATER1].samples[1], -1);
}

TEST(SpecialVolumeTypeTable, BadTablesAreRefused)
{
    // The first table has the wrong count. The other two pass the count but fail on their first
    // row: one writes the fourth number as 4 without a decimal point, the other has two sample
    // names instead of three.
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"12\n", "Special volume count in specvol.txt doesn't match internal special volume count."},
        {"13\n1.0 2.0 3.0 4 \"NONE\" \"NONE\" \"NONE\"\n", "Error! Line:"},
        {"13\n1.0 2.0 3.0 4.0 \"NONE\" \"NONE\"\n", "Error! Line:"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        AssetFolders folders;
        folders.WriteGame("specvol.txt", c.text);
        folders.Mount();
        ExpectFatal([] { SpecialVolume::ReadTypeTable(); }, c.message);
        // The constructor must fail with the same message, which shows that it reads the type
        // table itself.
        ExpectFatal([] { SpecialVolume set(Text(""), Text("")); }, c.message);
    }
}

TEST_F(SpecialVolumeTest, PointTests)
{
    Mesh mesh;
    // The last two boxes overlap: the second spans x from 9 to 11 and the third from 9 to 13. So x
    // = 10 lies in both, and 12.5 only in the red zone.
    mesh.Box(At(0, 0, 0), {1, 1, 1}, 7).Box(At(10, 0, 0), {1, 1, 1}, 3).Box(At(11, 0, 0), {2, 2, 2}, 12);
    SpecialVolume set(Bytes(mesh.Write()), Text("#define CHECKPOINTB 7\n#define WATER1 3\n#define REDZONEB 12\n"));
    EXPECT_EQ(set.m_iQuadCount, 18);
    EXPECT_EQ(set.m_Lists[SPECVOL_CHECKPOINT].Count(), 1);
    EXPECT_EQ(set.m_Lists[SPECVOL_WATER1].Count(), 1);
    EXPECT_EQ(set.m_Lists[SPECVOL_REDZONE].Count(), 1);

    // The final letter of the name gives the id, A being 0, so CHECKPOINTB is id 1. WATER1 gets id
    // 0.
    SpecialVolumeEntry* checkpoint = set.FindVolume(SPECVOL_CHECKPOINT, 1);
    ASSERT_NE(checkpoint, nullptr);
    ExpectVecNear(checkpoint->centre, Vec3{0, 0, 0});
    EXPECT_EQ(set.FindVolume(SPECVOL_CHECKPOINT, 0), nullptr);
    EXPECT_EQ(set.FindVolume(SPECVOL_TYPE_COUNT, 1), nullptr);
    EXPECT_EQ(set.FindVolume(-1, 1), nullptr);

    const struct
    {
        Vec3 point;
        int32_t type;
        int32_t id;
    } cases[] = {
        {{0, 0, 0}, SPECVOL_CHECKPOINT, 1},
        {{1, 0, 0}, SPECVOL_CHECKPOINT, 1},   // on a face
        {{-1, 1, -1}, SPECVOL_CHECKPOINT, 1}, // on a corner
        {{1.001f, 0, 0}, SPECVOL_CHECKPOINT, -1},
        {{0, 0, 0}, SPECVOL_WATER1, -1},
        {{10, 0.5f, -0.5f}, SPECVOL_WATER1, 0},
        {{12.5f, 0, 0}, SPECVOL_REDZONE, 1},
        {{12.5f, 0, 0}, SPECVOL_WATER1, -1},
        {{0, 0, 0}, SPECVOL_TYPE_COUNT, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z << " type " << c.type);
        // Starts out non-null so that a miss is seen to reset the pointer rather than leave it
        // alone.
        SpecialVolumeEntry* volume = checkpoint;
        EXPECT_EQ(set.TestPoint(c.point, c.type, &volume), c.id);
        EXPECT_EQ(volume, c.id == -1 ? nullptr : set.FindVolume(c.type, c.id));
        EXPECT_EQ(set.TestPoint(c.point, c.type), c.id);
    }

    // Checkpoints, triggers and "whatever" volumes are not searched; water comes before the red zone.
    SpecialVolumeEntry* volume = checkpoint;
    // The origin lies inside the checkpoint box, yet the search passes over that type and clears
    // the pointer.
    EXPECT_EQ(set.FindTypeAtPoint({0, 0, 0}, &volume), -1);
    EXPECT_EQ(volume, nullptr);
    EXPECT_EQ(set.FindTypeAtPoint({10, 0, 0}, &volume), SPECVOL_WATER1);
    EXPECT_EQ(volume, set.FindVolume(SPECVOL_WATER1, 0));
    EXPECT_EQ(set.FindTypeAtPoint({12.5f, 0, 0}, &volume), SPECVOL_REDZONE);
    EXPECT_EQ(volume, set.FindVolume(SPECVOL_REDZONE, 1));
}

TEST_F(SpecialVolumeTest, SegmentTests)
{
    Mesh mesh;
    mesh.Box(At(0, 0, 0), {1, 1, 1}, 5);
    SpecialVolume set(Bytes(mesh.Write()), Text("#define CHECKPOINTD 5\n"));
    // Crossings lie between 0 and 1, so a value of -7 that is still there proves the fraction was
    // not written.
    const float unset = -7.0f;
    // Fractions run from a to b. From -1.5 to 0.5 the face at x = -1 is reached after 0.5 of 2
    // units, which is 0.25. From 2 to -2 the same face lies at 3/4, although the +x face is
    // crossed earlier at 1/4: the first face in plane order that is hit decides, not the nearest.
    // Callers must not take the fraction for the point of entry.
    const struct
    {
        const char* what;
        Vec3 a, b;
        int32_t id;
        float fraction;
    } cases[] = {
        {"enters at a quarter and ends inside", {-1.5f, 0, 0}, {0.5f, 0, 0}, 3, 0.25f},
        {"passes through: the -x face comes first in plane order", {-2, 0, 0}, {2, 0, 0}, 3, 0.25f},
        {"the other way round it is still the -x face", {2, 0, 0}, {-2, 0, 0}, 3, 0.75f},
        {"leaves through the +x face", {0, 0, 0}, {2, 0, 0}, 3, 0.5f},
        {"wholly inside: found by its start", {-0.5f, 0, 0}, {0.5f, 0.2f, 0}, 3, unset},
        {"misses above", {-2, 2, 0}, {2, 2, 0}, -1, 0.0f},
        {"stops short", {-3, 0, 0}, {-1.5f, 0, 0}, -1, unset},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SpecialVolumeEntry* volume = nullptr;
        float fraction = unset;
        EXPECT_EQ(set.Test(c.a, c.b, SPECVOL_CHECKPOINT, &volume, &fraction), c.id);
        EXPECT_EQ(volume, c.id == -1 ? nullptr : set.FindVolume(SPECVOL_CHECKPOINT, c.id));
        // After a miss the fraction is not compared, so the table's values for those rows carry no
        // meaning.
        if (c.id != -1)
        {
            EXPECT_FLOAT_EQ(fraction, c.fraction);
        }
        EXPECT_EQ(set.Test(c.a, c.b, SPECVOL_CHECKPOINT), c.id);
    }
    EXPECT_EQ(set.Test({-2, 0, 0}, {2, 0, 0}, SPECVOL_TRIGGER), -1);
    // A type outside the table's range is answered as a miss, just like a type without volumes.
    EXPECT_EQ(set.Test({-2, 0, 0}, {2, 0, 0}, 99), -1);
}

TEST_F(SpecialVolumeTest, TurnedBoxesAndHeaderForms)
{
    Mat34 turned = At(0, 0, 20);
    // An eighth of a full turn puts the long side of the box diagonally between the world's x and
    // z axes.
    mat33_RotationY(&turned.rot, 0.25f * MATH_PI);
    Mesh mesh;
    mesh.Box(turned, {4, 1, 1}, 21).Box(At(0, 0, -20), {1, 1, 1}, 22);
    // The accepted forms are comment and blank lines, both kinds of line ending, leading spaces,
    // tabs as separators, words after the value and a last line without a newline. Value 21 is
    // defined twice on purpose.
    const char* header = "// made by the level tool\r\n"
                         "\r\n"
                         "   #define TRIGGERC 21\r\n"
                         "#define\tWHATEVER\t22   trailing words\n"
                         "#define CHECKPOINTZ 21";
    SpecialVolume set(Bytes(mesh.Write()), Text(header));
    EXPECT_EQ(set.TestPoint({0, 0, 20}, SPECVOL_TRIGGER), 2);
    // Along the turned long axis, not the world's.
    EXPECT_EQ(set.TestPoint(turned.pos + turned.rot.Row(0) * 3.5f, SPECVOL_TRIGGER), 2);
    // 1.5 along the short axis exceeds its half size of 1. The world point below is 3.5 off along
    // x, which is about 2.47 on each turned axis, so it falls outside as well.
    EXPECT_EQ(set.TestPoint(turned.pos + turned.rot.Row(2) * 1.5f, SPECVOL_TRIGGER), -1);
    EXPECT_EQ(set.TestPoint({3.5f, 0, 20}, SPECVOL_TRIGGER), -1);
    EXPECT_EQ(set.TestPoint({0, 0, -20}, SPECVOL_WHATEVER), 0);
    // The first record of a value wins.
    EXPECT_EQ(set.m_Lists[SPECVOL_CHECKPOINT].Count(), 0);
}

// A level's worth of boxes groups in time that grows with the mesh; each box stays its own volume,
// in mesh order, whatever order its quads come in.
TEST_F(SpecialVolumeTest, ManyBoxesGroupIntoOneVolumeEach)
{
    // The boxes stand 3 apart in rows of 100 and reach 1 to each side. That leaves a gap of 1, so
    // neighbours have no corner in common and must not merge.
    const int boxes = 3000;
    Mesh mesh;
    for (int b = 0; b < boxes; ++b)
        mesh.Box(At(float(3 * (b % 100)), 0.0f, float(3 * (b / 100))), {1, 1, 1}, b % 2 ? 22 : 21);
    // The faces of neighbouring boxes interleaved: grouping goes by shared corners, not by order.
    for (size_t q = 0; q + 6 < mesh.quads.size(); q += 12)
        std::swap(mesh.quads[q + 1], mesh.quads[q + 7]);
    SpecialVolume set(Bytes(mesh.Write()), Text("#define TRIGGERC 21\n#define WATER1 22\n"));
    EXPECT_EQ(set.m_Lists[SPECVOL_TRIGGER].Count() + set.m_Lists[SPECVOL_WATER1].Count(), boxes);
    EXPECT_EQ(set.m_Lists[SPECVOL_TRIGGER].Count(), boxes / 2);
    // The step of 37 is odd, so the boxes sampled alternate between the two types.
    for (int b = 0; b < boxes; b += 37)
    {
        const Vec3 centre{float(3 * (b % 100)), 0.0f, float(3 * (b / 100))};
        SpecialVolumeEntry* volume = nullptr;
        const int32_t type = b % 2 ? SPECVOL_WATER1 : SPECVOL_TRIGGER;
        EXPECT_EQ(set.TestPoint(centre, type, &volume), b % 2 ? 0 : 2) << b;
        ASSERT_NE(volume, nullptr);
        EXPECT_NEAR(volume->centre.x, centre.x, 1e-4f);
        EXPECT_NEAR(volume->centre.z, centre.z, 1e-4f);
        // The box ends at +1 and the next one starts at +2, so +1.5 falls into the gap.
        EXPECT_EQ(set.TestPoint(centre + Vec3{1.5f, 0.0f, 0.0f}, type), -1) << "between boxes";
    }
}

TEST_F(SpecialVolumeTest, DamagedInputIsRefused)
{
    Mesh box;
    box.Box(At(0, 0, 0), {1, 1, 1}, 5);
    const std::vector<uint8_t> good = box.Write();
    const std::string header = "#define CHECKPOINTA 5\n";

    // Quad 6 is the first face of the second box. Moving one of its corners to vertex 0 links it
    // to the first box, while its other corners still tie it to the rest of its own. Grouping by
    // shared corners then collects all twelve quads.
    Mesh twoBoxes = box;
    twoBoxes.Box(At(5, 0, 0), {1, 1, 1}, 5);
    std::vector<uint8_t> sharedCorner = twoBoxes.Write();
    PatchI32(sharedCorner, twoBoxes.QuadAt(6) + 32, 0);  // the second box touches the first's corner 0

    Mesh fiveQuads = box;
    fiveQuads.quads.pop_back();

    // Within a 48-byte quad record the corner count is at offset 28 and the four vertex indices
    // start at 32. A box has vertices 0 to 7, so 8 is the first index out of range. The flat quad
    // names vertex 3 four times.
    std::vector<uint8_t> triangle = good, indexHigh = good, indexLow = good, flat = good;
    PatchI32(triangle, box.QuadAt(2) + 28, 3);
    PatchI32(indexHigh, box.QuadAt(1) + 36, 8);
    PatchI32(indexLow, box.QuadAt(1) + 36, -1);
    for (int k = 0; k < 4; ++k)
        PatchI32(flat, box.QuadAt(0) + 32 + 4 * size_t(k), 3);
    // One box takes 16 + 96 + 288 = 400 bytes, with the quad count at offset 100. A count of 100
    // vertices would need 1200 bytes, and 7 quads would end at 448, so both run past the end.
    std::vector<uint8_t> manyVertices = good, manyQuads = good, negativeQuads = good;
    PatchI32(manyVertices, 0, 100);
    PatchI32(manyQuads, 4 + 12 * 8, 7);
    PatchI32(negativeQuads, 4 + 12 * 8, -1);
    std::vector<uint8_t> negativeVertices = good;
    PatchI32(negativeVertices, 0, -2);
    const std::vector<uint8_t> cut(good.begin(), good.end() - 1);

    // Each row pairs the input with part of the message it must produce, so a refusal for some
    // other reason fails the test. "LAVA" is reported as 'LAV' because the last letter is split
    // off as the id before the name is looked up.
    const struct
    {
        const char* what;
        std::vector<uint8_t> mesh;
        std::string header;
        const char* message;
    } cases[] = {
        {"unknown type name", good, "#define LAVA 5\n", "Bad special volume type 'LAV'\n"},
        {"one-letter name", good, "#define X 5\n", "Bad special volume type ''\n"},
        {"name that starts with a NUL", good, std::string("#define \0CHECKPOINTA 5\n", 23),
         "is not \"#define NAME value\""},
        {"NUL inside a name", good, std::string("#define CHECKPOINTA\0 5\n", 23), "is not \"#define NAME value\""},
        {"definition without a value", good, "#define CHECKPOINTA\n", "is not \"#define NAME value\""},
        {"value that is no number", good, "#define CHECKPOINTA five\n", "is not \"#define NAME value\""},
        {"value beyond 32 bits", good, "#define CHECKPOINTA 99999999999\n", "is not \"#define NAME value\""},
        {"name beyond the scan buffer", good, "#define " + std::string(300, 'C') + " 5\n", "longer than 255"},
        {"value the header does not map", good, "#define CHECKPOINTA 6\n", "Special volumes type map fubar\n"},
        {"polygon of three corners", triangle, header, "SpecialVolume poly not a quad!\n"},
        {"index past the vertices", indexHigh, header, "poly 1 names vertex 8 of 8"},
        {"negative index", indexLow, header, "poly 1 names vertex -1 of 8"},
        {"quad without area", flat, header, "poly 0 has no area"},
        {"two boxes sharing a corner make one group of twelve", sharedCorner, header, "more than 6 quads"},
        {"box missing a face", fiveQuads.Write(), header, "has 5 quads, not 6"},
        {"vertex count past the end", manyVertices, header, "cut short"},
        {"negative vertex count", negativeVertices, header, "cut short"},
        {"quad count past the end", manyQuads, header, "cut short"},
        {"negative quad count", negativeQuads, header, "cut short"},
        {"last byte missing", cut, header, "cut short"},
        {"empty mesh", {}, header, "cut short"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectFatal([&] { SpecialVolume set(Bytes(c.mesh), Text(c.header)); }, c.message);
    }
    // The undamaged pair has to load, which shows that the refusals above come from the damage and
    // not from the setup.
    EXPECT_NO_THROW(SpecialVolume(Bytes(good), Text(header)));
}

TEST_F(SpecialVolumeTest, ClearEmptiesEverythingAndReleasesTheTextureOnce)
{
    Mesh mesh;
    mesh.Box(At(0, 0, 0), {1, 1, 1}, 5).Box(At(5, 0, 0), {1, 1, 1}, 5);
    // Lives outside the inner block because the callback holds a reference to it and the count is
    // read again after the set is destroyed.
    int released = 0;
    {
        SpecialVolume set(Bytes(mesh.Write()), Text("#define CHECKPOINTA 5\n"));
        ASSERT_EQ(set.m_Lists[SPECVOL_CHECKPOINT].Count(), 2);
        set.m_ReleaseDebugTexture = [&released] { ++released; };
        set.Clear();
        EXPECT_EQ(released, 1);
        EXPECT_EQ(set.m_iQuadCount, 0);
        EXPECT_EQ(set.m_pQuads, nullptr);
        for (const TPtrList& list : set.m_Lists)
            EXPECT_TRUE(list.IsEmpty());
        // Queries stay allowed on a cleared set and simply find nothing.
        EXPECT_EQ(set.TestPoint({0, 0, 0}, SPECVOL_CHECKPOINT), -1);
    }
    // Destroying the set after Clear must not run the release callback a second time.
    EXPECT_EQ(released, 1);
}

TEST(SpecialVolumeWriters, MeshLayout)
{
    const Vec3 vertices[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const SpecialVolumeMeshQuad quad{77, {0, 1, 2, 3}};
    const std::vector<uint8_t> bytes = SpecialVolume_WriteMesh(vertices, 4, &quad, 1);
    // 16 bytes of counts and padding, 4 vertices of 12 bytes and one quad of 48 make 112.
    ASSERT_EQ(bytes.size(), 16u + 48u + 48u);
    // Puts the word together from single bytes, so the check of the little-endian layout does not
    // depend on the host. The casts come before the shifts to keep them unsigned.
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(word(0), 4u);
    // This is the bit pattern of 1.0f in IEEE single precision.
    EXPECT_EQ(word(4 + 12), 0x3F800000u);  // vertex 1's x
    EXPECT_EQ(word(52), 1u);               // the quad count
    EXPECT_EQ(word(56) | word(60), 0u);
    EXPECT_EQ(word(64 + 24), 77u);
    EXPECT_EQ(word(64 + 28), 4u);
    EXPECT_EQ(word(64 + 44), 3u);

    // With 4 vertices the valid indices are 0 to 3. The writer refuses 4 itself, before a reader
    // could meet it.
    const SpecialVolumeMeshQuad bad{77, {0, 1, 2, 4}};
    ExpectFatal([&] { SpecialVolume_WriteMesh(vertices, 4, &bad, 1); }, "names vertex 4 of 4");
    // A space would split the name when the line is read back: CHECK would be the name and POINT
    // the value.
    const SpecialVolumeDefine spaced{"CHECK POINT", 1};
    ExpectFatal([&] { SpecialVolume_WriteHeader(&spaced, 1); }, "cannot be written");
    const SpecialVolumeDefine defines[] = {{"CHECKPOINTA", 5}, {"REDZONE", -3}};
    // Names are written as given, and a negative value keeps its sign.
    EXPECT_EQ(SpecialVolume_WriteHeader(defines, 2), "#define CHECKPOINTA 5\n#define REDZONE -3\n");
}
