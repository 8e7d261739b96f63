// Morph meshes: the stepping through the keys, the vertex morph between a key's meshes and the next
// key's, play-once lists with their trailing -1, and the key lists and key subtrees that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "library/anim/TMorphMesh.h"
#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

namespace
{
constexpr const char* kName = "morph.hie";
// Key nodes 4, 9 and 12, each with two meshes found depth first (the second below a group); the
// other nodes are empty groups.
constexpr int32_t kKeyNodes[3] = {4, 9, 12};
// Key k's meshes lie at height kHeights[k]; the second mesh of a key is 10 units along x.
constexpr float kHeights[3] = {0.0f, 2.0f, 6.0f};
// Node indexes run from 0 to 16, and 16 is used by key 12's second mesh, so 17 is the first index
// out of range.
constexpr int32_t kNodeCount = 17;

// A flat right triangle with legs of length 1. In this corner order (p1 - p0) x (p2 - p1) is (0,
// -1, 0), which is the flat normal the face normal test expects.
std::vector<Vec3> Triangle(float height, float x)
{
    return {Vec3{x, height, 0.0f}, Vec3{x + 1.0f, height, 0.0f}, Vec3{x, height, 1.0f}};
}

// Each three positions make one triangle with corners of its own, so 3 positions give one triangle
// and 6 give two. One or two positions left over are ignored.
void AppendCornerMesh(std::vector<uint8_t>& out, const std::vector<Vec3>& positions)
{
    const Vec3 n{0, 1, 0};
    std::vector<THieMeshTriangle> triangles;
    for (int32_t i = 0; i + 2 < int32_t(positions.size()); i += 3)
        triangles.push_back(THieMeshTriangle{{{i, 0xFFFFFF, 0, 0, n}, {i + 1, 0xFFFFFF, 1, 0, n}, {i + 2, 0xFFFFFF, 0, 1, n}}});
    hie_AppendIndexedCornerMesh(out, positions, triangles);
}

// What to spoil in the descriptor.
enum class Fault
{
    None,
    FewerMeshesInLastKey,   // key 12 has one mesh
    MoreVerticesInLastKey,  // key 12's first mesh has six vertices
    PolygonListInLastKey,   // key 12's first mesh is a polygon list
    TiltedMiddleKey,        // not a fault: key 9's first triangle has its third vertex 4 units higher
};

struct MorphFiles
{
    std::string descriptor;
    std::vector<uint8_t> meshes;
};

// Meshes are appended key by key, so mesh m of key k has index 2 * k + m, and the nodes below
// refer to them by that number. Every fault has to keep six meshes in this order, or the later
// indexes would shift.
MorphFiles MakeMorph(Fault fault)
{
    MorphFiles files;
    THieWriteDesc d;
    d.version = 0;
    for (int32_t k = 0; k < 3; ++k)
    {
        for (int32_t m = 0; m < 2; ++m)
        {
            const bool last = k == 2 && m == 0;
            std::vector<Vec3> positions = Triangle(kHeights[k], 10.0f * float(m));
            // The vertex goes from height 2 to 6, so halfway from key 4's height of 0 it is at 3.
            if (k == 1 && m == 0 && fault == Fault::TiltedMiddleKey)
                positions[2].y += 4.0f;
            if (last && fault == Fault::MoreVerticesInLastKey)
            {
                // The added triangle leaves this mesh with six vertices against three in the
                // matching mesh of the other keys.
                const std::vector<Vec3> more = Triangle(kHeights[k], 5.0f);
                positions.insert(positions.end(), more.begin(), more.end());
            }
            if (last && fault == Fault::PolygonListInLastKey)
            {
                // The square takes the place of the corner mesh and is not added to it, so the
                // mesh after it is still number 5.
                const std::vector<uint8_t> square = SquareMesh();
                files.meshes.insert(files.meshes.end(), square.begin(), square.end());
            }
            else
                AppendCornerMesh(files.meshes, positions);
        }
    }
    d.meshCount = 6;
    d.meshNames = {"morph.mshs"};
    // Per key: key -> first mesh (its first child), whose sibling is a group holding the second mesh.
    constexpr int32_t kFirstMesh[3] = {5, 10, 13};
    constexpr int32_t kGroup[3] = {6, 11, 15};
    // Key 9's second mesh is node 14, which lies between key 12's nodes 13 and 15. The meshes of a
    // key can therefore be found only by following child and sibling links, not by taking a run of
    // node indexes.
    constexpr int32_t kSecondMesh[3] = {7, 14, 16};
    // Every node starts as an empty group; the loop then overwrites the twelve that make up the
    // three keys.
    d.nodes.assign(size_t(kNodeCount), Node(HNODE_GROUP, 0));
    for (int32_t k = 0; k < 3; ++k)
    {
        // Key 12's group, node 15, loses its child and node 16 becomes an empty group. Mesh 5
        // stays in the mesh file but no node uses it, so only the count found below the key
        // differs.
        const bool fewer = k == 2 && fault == Fault::FewerMeshesInLastKey;
        d.nodes[size_t(kKeyNodes[k])] = Node(HNODE_GROUP, 0, kFirstMesh[k]);
        // The third argument is the first child and the fourth the next sibling, with -1 for none.
        // For key 12 the walk goes from 13 (mesh 4) to its sibling 15 and down to 16 (mesh 5).
        d.nodes[size_t(kFirstMesh[k])] = Node(HNODE_MESH, 2 * k, -1, kGroup[k]);
        d.nodes[size_t(kGroup[k])] = Node(HNODE_GROUP, 0, fewer ? -1 : kSecondMesh[k]);
        d.nodes[size_t(kSecondMesh[k])] = fewer ? Node(HNODE_GROUP, 0) : Node(HNODE_MESH, 2 * k + 1);
    }
    files.descriptor = hie_WriteDescriptor(d);
    return files;
}

class MorphMeshTest : public SceneTest
{
protected:
    void Write(Fault fault = Fault::None)
    {
        const MorphFiles files = MakeMorph(fault);
        AddAsset(kName, files.descriptor);
        AddAsset("morph.mshs", files.meshes);
    }
    // The assets have to be written before the morph is created, since it loads them by name. The
    // returned pointer is handed to the caller's unique_ptr, which deletes it.
    std::unique_ptr<TMorphMesh> Make(std::vector<int32_t> keys, float duration, Fault variant = Fault::None)
    {
        Write(variant);
        return std::unique_ptr<TMorphMesh>(createMorphData(kName, int32_t(keys.size()), keys.data(), duration));
    }
    // Returns the text of the fatal error, or an empty string if the morph was accepted. An empty
    // string contains none of the expected texts, so a missing refusal fails the test.
    std::string Refusal(Fault fault, std::vector<int32_t> keys, float duration)
    {
        Write(fault);
        try
        {
            TMorphMesh morph(kName, int32_t(keys.size()), keys.data(), duration);
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "";
    }

    // Vertex i of key k's m-th mesh.
    static Vec3 Vertex(TMorphMesh& morph, int32_t k, int32_t m, int32_t i)
    {
        // GetMeshIndex takes the mesh first and the key second, the reverse of the order used
        // here.
        return MeshVertex(morph, morph.GetMeshIndex(m, k), i);
    }
    static Vec3 MeshVertex(TMorphMesh& morph, int32_t meshIndex, int32_t i)
    {
        const TMeshRecord* mesh = morph.m_ppMeshes[meshIndex];
        // The mesh data starts with one 32-bit word, followed by the vertices as three packed
        // floats each, so vertex i begins at word 1 + 3 * i.
        const float* p = reinterpret_cast<const float*>(static_cast<const uint32_t*>(mesh->Data()) + 1) + 3 * i;
        return Vec3{p[0], p[1], p[2]};
    }
    // Every vertex of key k's meshes lies at height y, over its own x and z.
    static void ExpectKeyAt(TMorphMesh& morph, int32_t k, float y, const char* when)
    {
        for (int32_t m = 0; m < 2; ++m)
        {
            // Only x and z are taken from this triangle, so its height of 0 does not matter. They
            // are the same in all keys, and a morph must leave them as they are.
            const std::vector<Vec3> own = Triangle(0.0f, 10.0f * float(m));
            for (int32_t i = 0; i < 3; ++i)
            {
                const Vec3 v = Vertex(morph, k, m, i);
                EXPECT_NEAR(v.y, y, 1e-5f) << when << ": key " << k << " mesh " << m << " vertex " << i;
                EXPECT_FLOAT_EQ(v.x, own[size_t(i)].x) << when;
                EXPECT_FLOAT_EQ(v.z, own[size_t(i)].z) << when;
            }
        }
    }
    // The mesh records the last Draw drew.
    std::vector<const TMeshRecord*> Drawn(TMorphMesh& morph)
    {
        // Earlier draws are dropped so that the result holds this Draw alone. The global renderer
        // is set only for the call and cleared afterwards.
        m_pRender->draws.clear();
        g_pRender = m_pRender.get();
        morph.Draw();
        g_pRender = nullptr;
        std::vector<const TMeshRecord*> out;
        for (const SceneRender::MeshDraw& d : m_pRender->draws)
            out.push_back(d.mesh);
        return out;
    }
    // Compared by address and in order, so a check fails if the right meshes are drawn in the
    // wrong order or others are drawn as well.
    static std::vector<const TMeshRecord*> KeyMeshes(TMorphMesh& morph, int32_t first, int32_t second)
    {
        return {morph.m_ppMeshes[first], morph.m_ppMeshes[second]};
    }
};
}  // namespace

TEST_F(MorphMeshTest, TwoKeysMorphHalfwayThereAndHalfwayBack)
{
    auto morph = Make({4, 9}, 2.0f);
    EXPECT_FLOAT_EQ(morph->GetTimePerKey(), 1.0f);
    EXPECT_FALSE(morph->IsPlayOnce());
    ASSERT_EQ(morph->GetMeshesPerKey(), 2);

    morph->Advance(0.5f);
    ExpectKeyAt(*morph, 0, 1.0f, "t=0.5: key 4 halfway to key 9");
    EXPECT_EQ(Drawn(*morph), KeyMeshes(*morph, 0, 1)) << "key 4's subtree is drawn";

    // The total is now 1.5 s, half a second into key 9, whose height goes from 2 toward 0 and so
    // stands at 1. Leaving key 4 has to undo its morph, or its meshes would stay displaced.
    morph->Advance(1.0f);
    EXPECT_EQ(morph->GetCurrentKey(), 1);
    ExpectKeyAt(*morph, 1, 1.0f, "t=1.5: key 9 halfway back to key 4");
    ExpectKeyAt(*morph, 0, 0.0f, "t=1.5: key 4's meshes are back at their own places");
    EXPECT_EQ(Drawn(*morph), KeyMeshes(*morph, 2, 3));

    // 2.5 s is past the two keys' 2 s, so the time wraps to 0.5 s into key 4.
    morph->Advance(1.0f);
    EXPECT_EQ(morph->GetCurrentKey(), 0) << "after the last key the first comes again";
    ExpectKeyAt(*morph, 0, 1.0f, "t=2.5");
}

TEST_F(MorphMeshTest, TheTrailingMinusOnePlaysOnceAndTakesItsShareOfTheDuration)
{
    auto morph = Make({4, 9, 12, -1}, 3.0f);
    EXPECT_TRUE(morph->IsPlayOnce());
    EXPECT_EQ(morph->GetKeyCount(), 3);
    EXPECT_FLOAT_EQ(morph->GetTimePerKey(), 0.75f) << "3 s over four entries, the -1 counted";

    // Half of 0.75 s, so key 4 is halfway from height 0 to 2.
    morph->Advance(0.375f);
    ExpectKeyAt(*morph, 0, 1.0f, "halfway through key 4");
    // 1.125 s in all is 0.375 s into key 9, halfway from height 2 to 6.
    morph->Advance(0.75f);
    ExpectKeyAt(*morph, 1, 4.0f, "halfway through key 9 toward key 12");
    const Vec3 kept = Vertex(*morph, 1, 0, 0);

    // This step ends exactly at 1.5 s, where key 12 begins. Unlike in the looping list, key 9 is
    // not put back and keeps the height of 4 saved above.
    morph->Advance(0.375f);
    EXPECT_EQ(morph->GetCurrentKey(), 2) << "key 12 became current";
    EXPECT_EQ(Drawn(*morph), KeyMeshes(*morph, 4, 5)) << "the last key is drawn";
    EXPECT_FLOAT_EQ(Vertex(*morph, 1, 0, 0).y, kept.y) << "the morph stopped: key 9 keeps its last positions";
    ExpectKeyAt(*morph, 2, kHeights[2], "key 12 is not morphed back toward key 4");

    // Five more seconds, well past the whole duration, must neither wrap to key 4 nor move key 12.
    for (int i = 0; i < 10; ++i)
        morph->Advance(0.5f);
    EXPECT_EQ(morph->GetCurrentKey(), 2) << "it stays at its end";
    EXPECT_EQ(Drawn(*morph), KeyMeshes(*morph, 4, 5));
    ExpectKeyAt(*morph, 2, kHeights[2], "after the end");
}

TEST_F(MorphMeshTest, WithoutTheMinusOneTheLastKeyMorphsBackToTheFirst)
{
    auto morph = Make({4, 9, 12}, 3.0f);
    EXPECT_FALSE(morph->IsPlayOnce());
    EXPECT_FLOAT_EQ(morph->GetTimePerKey(), 1.0f);
    // One step passes two whole keys and ends 0.5 s into key 12, halfway from height 6 back to 0.
    morph->Advance(2.5f);
    ExpectKeyAt(*morph, 2, 3.0f, "key 12 halfway back to key 4");
}

TEST_F(MorphMeshTest, ASingleKeyNeverMorphsAndIsAlwaysDrawn)
{
    // A single key needs no time per key: even a duration of 0 is taken.
    auto morph = Make({9}, 0.0f);
    morph->Advance(0.5f);
    morph->Advance(-3.0f);
    // Meshes 2 and 3 belong to key node 9. They are named by mesh index because a lone key reports
    // no meshes per key.
    for (int32_t mesh : {2, 3})
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(MeshVertex(*morph, mesh, i).y, kHeights[1]) << "mesh " << mesh << " vertex " << i;
    EXPECT_EQ(morph->GetMeshesPerKey(), 0);
    EXPECT_EQ(Drawn(*morph), KeyMeshes(*morph, 2, 3)) << "key node 9 is drawn";
}

TEST_F(MorphMeshTest, ANegativeStepGoesBackThroughTheKeys)
{
    auto morph = Make({4, 9}, 2.0f);
    // Going back 0.25 s from the start enters key 9 from its end, at 1 - 0.25 = 0.75 s. Its height
    // is then 2 - 0.75 * 2 = 0.5.
    morph->Advance(-0.25f);
    EXPECT_EQ(morph->GetCurrentKey(), 1) << "before key 4 comes key 9";
    EXPECT_FLOAT_EQ(morph->GetTimeInKey(), 0.75f);
    ExpectKeyAt(*morph, 1, 0.5f, "three quarters of the way from key 9 back to key 4");
    EXPECT_EQ(Drawn(*morph), KeyMeshes(*morph, 2, 3));
}

TEST_F(MorphMeshTest, FaceNormalsFollowTheMorphedVertices)
{
    // Key 4's flat triangle morphs toward key 9's tilted one: halfway its corners are (0, 1, 0),
    // (1, 1, 0) and (0, 3, 1), and its face normal (p1 - p0) x (p2 - p1) is (0, -1, 2), not normalised.
    auto morph = Make({4, 9}, 2.0f, Fault::TiltedMiddleKey);
    // This pointer is taken before the steps and read after them, so the test also relies on the
    // morph writing into the same mesh data.
    const uint32_t* words = static_cast<const uint32_t*>(morph->m_ppMeshes[0]->Data());
    float n[3];
    morph->Advance(0.5f);
    // The normal follows the leading word and the nine floats of the three vertices. It is copied
    // out because the data is addressed as integers.
    std::memcpy(n, words + 1 + 9, sizeof n);
    EXPECT_FLOAT_EQ(Vertex(*morph, 0, 0, 2).y, 3.0f);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], -1.0f);
    EXPECT_FLOAT_EQ(n[2], 2.0f);

    morph->Advance(1.0f);
    std::memcpy(n, words + 1 + 9, sizeof n);
    EXPECT_FLOAT_EQ(n[1], -1.0f) << "key 4 put back: its flat triangle's normal again";
    EXPECT_FLOAT_EQ(n[2], 0.0f);
}

TEST_F(MorphMeshTest, ResetPutsTheMeshesBackAndStartsAgain)
{
    auto morph = Make({4, 9}, 2.0f);
    // This leaves key 9 current and morphed to height 1, so the reset has both a key and vertices
    // to put back.
    morph->Advance(1.5f);
    morph->Reset(false);
    EXPECT_EQ(morph->GetCurrentKey(), 1) << "a clear flag changes nothing";
    morph->Reset(true);
    EXPECT_EQ(morph->GetCurrentKey(), 0);
    EXPECT_EQ(morph->GetLoadedKey(), 0);
    EXPECT_FLOAT_EQ(morph->GetTimeInKey(), 0.0f);
    ExpectKeyAt(*morph, 1, 2.0f, "key 9 back at its own place");
    morph->Advance(0.25f);
    ExpectKeyAt(*morph, 0, 0.5f, "from key 4 again");
}

TEST_F(MorphMeshTest, AVeryLongStepCountsTheKeysOffAtOnce)
{
    auto morph = Make({4, 9}, 2.0f);
    // The value is exact in a float. An even number of whole keys leads back to key 4, with half a
    // key left over.
    morph->Advance(1000000.5f);
    EXPECT_EQ(morph->GetCurrentKey(), 0);
    ExpectKeyAt(*morph, 0, 1.0f, "a million keys on and half a key");
    // From 0.5 s into key 4 this lands at -1000000.5 s, which is 0.5 s into a key an odd number of
    // places back, so key 9 is current at height 1.
    morph->Advance(-1000001.0f);
    EXPECT_EQ(morph->GetCurrentKey(), 1);
    ExpectKeyAt(*morph, 1, 1.0f, "a million keys and one back");
    const Vec3 before = Vertex(*morph, 1, 0, 0);
    // The NaN must not enter the stored time, where it would spoil every later position.
    morph->Advance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(Vertex(*morph, 1, 0, 0).y, before.y) << "a step that is not a number is no step";
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
// The last field is a piece of the message that tells this refusal from the others.
struct RefusalCase
{
    const char* name;
    Fault fault;
    std::vector<int32_t> keys;
    float duration;
    const char* expect;
};

class MorphMeshRefusalTest : public MorphMeshTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(MorphMeshRefusalTest, IsAFatalErrorNamingTheAsset)
{
    // Three things are required of the text: the heading with the failing function, the reason for
    // this case and the asset's name.
    const RefusalCase& c = GetParam();
    const std::string text = Refusal(c.fault, c.keys, c.duration);
    EXPECT_NE(text.find("createMorphData(..) in Morphmesh:\n"), std::string::npos) << text;
    EXPECT_NE(text.find(c.expect), std::string::npos) << text;
    EXPECT_NE(text.find(kName), std::string::npos) << text;
}

// The negative key node is -2 because a trailing -1 is the play-once mark and would be accepted.
// The duration cases use at least two keys, since a single key takes a duration of 0. An infinite
// duration divided by the keys is still infinite, so it gives no usable time either.
INSTANTIATE_TEST_SUITE_P(
    BadMorphs, MorphMeshRefusalTest,
    ::testing::Values(
        RefusalCase{"MeshCounts", Fault::FewerMeshesInLastKey, {4, 9, 12}, 3.0f, "Nodes have different mesh counts in"},
        RefusalCase{"VertexCounts", Fault::MoreVerticesInLastKey, {4, 9, 12}, 3.0f, "Didnt find any vertices"},
        RefusalCase{"NotIndexedCorners", Fault::PolygonListInLastKey, {4, 12}, 3.0f, "Didnt find any vertices"},
        RefusalCase{"KeyNodePastTheEnd", Fault::None, {4, kNodeCount}, 2.0f, "Key node 17 out of range"},
        RefusalCase{"NegativeKeyNode", Fault::None, {4, -2}, 2.0f, "Key node -2 out of range"},
        RefusalCase{"NoKeys", Fault::None, {}, 2.0f, "No key nodes"},
        RefusalCase{"ZeroDuration", Fault::None, {4, 9}, 0.0f, "gives no time per key"},
        RefusalCase{"NegativeDuration", Fault::None, {4, 9, -1}, -1.0f, "gives no time per key"},
        RefusalCase{"EndlessDuration", Fault::None, {4, 9}, std::numeric_limits<float>::infinity(),
                    "gives no time per key"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });
