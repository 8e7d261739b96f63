/*
 * Checks that collision meshes and shapes load by asset name from files the fixture writes. Each
 * test writes its files, calls Mount, then constructs objects by name. A fake attribute factory,
 * installed through a global, records what the mesh constructor asks for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library/collision/TAttributeIndexFactory.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"

using namespace coltest;

namespace
{
std::string s_AttributeName;
// Create adds one and Destroy takes one away, so zero after the meshes are gone means the calls
// balanced.
int s_AttributeIndexes = 0;
// Counts the indexes it hands out, as stand-ins that no mesh reads in these tests.
class FakeIndexes : public TAttributeIndexFactory
{
public:
    TSurfaceAttributeIndex* Create(const char* name) override
    {
        s_AttributeName = name ? name : "(none)";
        ++s_AttributeIndexes;
        // The counter's address serves only as a non-null handle; reading an index through it
        // would be invalid.
        return reinterpret_cast<TSurfaceAttributeIndex*>(&s_AttributeIndexes);
    }
    void Destroy(TSurfaceAttributeIndex*) override { --s_AttributeIndexes; }
};

class CollisionAssets : public ::testing::Test
{
protected:
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) { m_Folders.WriteGame("assets/" + name, bytes); }
    void Write(const std::string& name, const std::string& text)
    {
        Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Mount()
    {
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    TestGameFolders m_Folders{"bkn_collision"};
    FakeIndexes m_Indexes;
    // Declared after m_Indexes, so it is destroyed first, while the factory it points to still
    // exists.
    ScopedGlobal<TAttributeIndexFactory*> m_UseIndexes{g_pAttributeIndexFactory, &m_Indexes};
};
}  // namespace

TEST_F(CollisionAssets, MeshFromItsDescriptorWithAndWithoutAnAttribute)
{
    Write("floor.col", FloorSpec(10).Asset().b);
    Write("floor_desc.txt", "\"floor.col\" \"ASPHALT\"\n");
    Write("plain_desc.txt", "\"floor.col\"\n");
    Mount();
    {
        TCollisionMesh mesh("floor_desc.txt");
        EXPECT_EQ(s_AttributeName, "ASPHALT");
        EXPECT_NE(mesh.m_pAttribute, nullptr);
        EXPECT_EQ(mesh.LineTest({0, 5, 0}, {0, -5, 0}, true).m_kind, COL_HIT_IMPACT);
        EXPECT_EQ(mesh.m_debugTexture, nullptr);  // no renderer: taken at the first debug draw
    }
    {
        TCollisionMesh mesh("plain_desc.txt");
        // Without a Create call for this mesh, "ASPHALT" would still be here from the first.
        EXPECT_EQ(s_AttributeName, "(none)");
    }
    EXPECT_EQ(s_AttributeIndexes, 0);
    EXPECT_THROW(TCollisionMesh("missing_desc.txt"), ErrorException);
}

TEST_F(CollisionAssets, ShapeAssetByName)
{
    Write("crate.shape", BoxSpec({1, 2, 3}).Block().b);
    Bytes bad = BoxSpec({1, 1, 1}).Block();
    bad.b.resize(100);
    Write("broken.shape", bad.b);
    Mount();
    TCollisionShape crate("crate.shape");
    EXPECT_TRUE(crate.m_name.Equals("crate.shape"));
    EXPECT_EQ(crate.m_faceCount, 6);
    try
    {
        TCollisionShape broken("broken.shape");
        // Records the failure without throwing, so the handler below does not swallow it.
        ADD_FAILURE() << "accepted";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.what()).find("broken.shape"), std::string::npos);
    }
    // Only crate still lives: the constructor that threw must leave nothing counted, as no
    // destructor runs for broken.
    EXPECT_EQ(g_ShapeScratch.liveShapes, 1);
}
