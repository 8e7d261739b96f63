/*
 * Loads a spline path by name from a hierarchy, a line set file and a sequence text, all written
 * to a temporary game folder. The files are written first, then the asset sources are added and
 * the hierarchy loader is installed, and only then is the path built. The checks follow the
 * sequence from its nodes to their line sets, then read control points to see where the transform
 * applied.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/math/SplineLinear.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/SplineHierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
class SplineHierarchyTest : public ::testing::Test
{
protected:
    // The loader a test installs goes when it ends.
    ScopedGlobal<TSplineModelLoader*> m_KeepLoader{g_pSplineModelLoader};
    void Write(const std::string& name, const std::string& bytes)
    {
        m_Folders.WriteGame("assets/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    TestGameFolders m_Folders{"bkn_splinehie"};
};
} // namespace

TEST_F(SplineHierarchyTest, PathByNameLoadsItsHierarchy)
{
    // A transform moving the first line set by (0, 0, 5); the second line set sits beside it, unmoved.
    THieWriteDesc desc;
    // This counts line sets, not files: both sets sit in the single "route.lins".
    desc.lineSetCount = 2;
    desc.lineSetNames = {"route.lins"};
    Mat34 move;
    move.SetIdentity();
    move.pos.Set(0.0f, 0.0f, 5.0f);
    desc.matrices.push_back({move, ""});
    desc.nodes = {{HNODE_GROUP, 0, 1, -1}, {HNODE_TRANSFORM, 0, 2, 3}, {HNODE_LINESET, 0, -1, -1}, {HNODE_LINESET, 1, -1, -1}};
    Write("route.hie", hie_WriteDescriptor(desc));

    const Vec3 square[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    const Vec3 line[] = {{0, 1, 0}, {20, 1, 0}, {40, 1, 0}};
    std::vector<uint8_t> lins;
    // Both calls append to one buffer, and the order gives the indices: "loop" is line set 0,
    // "spur" is line set 1.
    SplineLinear_WriteLins(lins, "loop", square, 4);
    SplineLinear_WriteLins(lins, "spur", line, 3);
    Write("route.lins", std::string(lins.begin(), lins.end()));
    // Node 1 is a transform whose first child holds line set 0; node 3 is line set 1 itself.
    Write("route.txt", "OPT_PATH_SEQUENCE 2  1 3  1 2\n");
    AssetMgr_AddStandardSources("");

    spline_UseHierarchies();
    SplineBezier path("route.hie");
    auto* model = dynamic_cast<TSplineHierarchyModel*>(path.GetModel());
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetHierarchy()->m_Name.c_str(), "route.hie");
    ASSERT_EQ(path.GetLineSetCount(), 2);
    ASSERT_EQ(path.m_iListCount, 2);
    EXPECT_EQ(path.m_pListLines[0], 0);
    EXPECT_EQ(path.m_pListLines[1], 1);

    path.SetSequence(0);
    // Point 1 of the square is (10, 0, 0); its transform adds 5 to z. The spur, read below, keeps
    // its z of 0.
    const Vec3* p = path.GetControlPoint(1);
    EXPECT_FLOAT_EQ(p->x, 10.0f);
    EXPECT_FLOAT_EQ(p->z, 5.0f);
    path.SetSequence(1);
    EXPECT_FLOAT_EQ(path.GetControlPoint(2)->x, 40.0f);
    EXPECT_FLOAT_EQ(path.GetControlPoint(2)->z, 0.0f);
    EXPECT_FLOAT_EQ(path.GetTotalDuration(), 0.12f);
}
