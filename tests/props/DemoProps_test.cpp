// The demo block's props as the generator writes them: the list loads, the turnstile turns a quarter
// round each key, the shuttle rides its path and back with its wheel spinning, and they draw.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <memory>
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/math/TFrame.h"
#include "library/props/AnimatedPropList.h"
#include "library/props/SplineProp.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"
#include "tests/props/PropTestUtil.h"
#include "tools/demogen/DemoProps.h"

using namespace proptest;

namespace
{
class DemoPropsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_GE(demo_WriteFileList(m_Game.Path(), demo_BuildFiles(), error), 0) << error;
        ASSERT_GE(demo_WriteFileList(m_Game.Path(), demo_BuildPropFiles(), error), 0) << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        spline_UseHierarchies();
        hie_SetRender(&m_Render);
        m_Render.Initialize(320, 240, 32);
    }
    void TearDown() override
    {
        hie_SetRender(nullptr);
        spline_RemoveHierarchies();
        AssetMgr_Destroy();
    }

    TempDir m_Game{"bkn_demoprops"};
    ScopedEnv m_GameEnv{"BKN_GAME_DIR", m_Game.Path().c_str()};
    ScopedEnv m_UserEnv{"BKN_USER_DIR", m_Game.Path().c_str()};
    RecordingRender m_Render;
};

std::string BaseName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Assets are found by file name whatever their folder and case: a prop file named like a block file
// would hide it.
TEST(DemoPropFiles, NameNoOtherFileOfTheDemo)
{
    std::set<std::string> names;
    for (const TDemoFile& f : demo_BuildFiles())
        names.insert(BaseName(f.path));
    for (const TDemoFile& f : demo_BuildPropFiles())
    {
        EXPECT_FALSE(f.bytes.empty()) << f.path;
        EXPECT_EQ(f.path.rfind(std::string(DEMO_CITY_FOLDER) + "/", 0), 0u) << f.path;
        EXPECT_TRUE(names.insert(BaseName(f.path)).second) << f.path << " has the name of another file";
    }
}

TEST_F(DemoPropsTest, TheTurnstileTurnsAndTheShuttleRidesBackAndForth)
{
    TAnimatedPropList list(DEMO_PROP_LIST);
    ASSERT_EQ(list.GetCount(), 2);
    AnimatedProp* turnstile = list.FindByName(TString(DEMO_TURNSTILE));
    auto* shuttle = dynamic_cast<SplineProp*>(list.FindByName(TString(DEMO_SHUTTLE)));
    ASSERT_NE(turnstile, nullptr);
    ASSERT_NE(shuttle, nullptr);
    EXPECT_FLOAT_EQ(turnstile->GetDuration(), DEMO_TURNSTILE_KEY * float(DEMO_TURNSTILE_KEYS));
    const float travel = (DEMO_SHUTTLE_TO - DEMO_SHUTTLE_FROM).Length() / DEMO_SHUTTLE_SPEED;
    EXPECT_NEAR(shuttle->GetDuration(), 2.0f * (DEMO_SHUTTLE_PAUSE + travel), 1e-4f);

    // One key and a half-step later: a quarter turn about the pivot, which stays put.
    const Vec3 arm = DEMO_TURNSTILE_PIVOT + Vec3{1.0f, 0.0f, 0.0f};
    const int steps = int(std::lround(DEMO_TURNSTILE_KEY / kStep));
    for (int i = 0; i < steps + 1; ++i)
    {
        list.Update(kStep);
        list.Interpolate(kStep, 0.5f);
    }
    const Vec3 turned = turnstile->LocalToWorld(arm) - DEMO_TURNSTILE_PIVOT;
    EXPECT_NEAR(std::fabs(turned.z), 1.0f, 0.01f);
    EXPECT_NEAR(turned.x, 0.0f, 0.01f);
    EXPECT_NEAR((turnstile->LocalToWorld(DEMO_TURNSTILE_PIVOT) - DEMO_TURNSTILE_PIVOT).Length(), 0.0f, 1e-4f);

    // The shuttle left its start after its pause and comes back, its wheel turning.
    const Vec3 start = shuttle->LocalToWorld(Vec3{0, 0, 0});
    EXPECT_GT(start.z, DEMO_SHUTTLE_FROM.z);
    EXPECT_NEAR(start.x, DEMO_SHUTTLE_FROM.x, 1e-3f);
    float farthest = start.z;
    for (float t = 0.0f; t < DEMO_SHUTTLE_PAUSE + travel; t += kStep)
    {
        list.Update(kStep);
        list.Interpolate(kStep, 1.0f);
        farthest = std::max(farthest, shuttle->LocalToWorld(Vec3{0, 0, 0}).z);
    }
    EXPECT_NEAR(farthest, DEMO_SHUTTLE_TO.z, 0.05f);
    ASSERT_EQ(shuttle->GetAttachmentCount(), 1);
    auto* wheel = dynamic_cast<PropRotator*>(shuttle->GetAttachment(0));
    ASSERT_NE(wheel, nullptr);
    EXPECT_LT(wheel->m_Spin.rot.m[0][0], 0.999f);

    // Seen from above the block's south side, both props draw their meshes.
    const Mat34 view = TFrame::LookingView(Vec3{0.0f, 30.0f, 60.0f}, Vec3{0.0f, 2.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    m_Render.SetPerspective(320.0f, 320.0f, 240.0f, 1.0f, 400.0f);
    m_Render.SetViewMatrix(view);
    m_Render.polygons.clear();
    turnstile->Draw();
    m_Render.FlushSortedPolygons();
    const size_t turnstilePolygons = m_Render.polygons.size();
    shuttle->Draw();
    m_Render.FlushSortedPolygons();
    EXPECT_GT(turnstilePolygons, 0u);
    EXPECT_GT(m_Render.polygons.size(), turnstilePolygons);
}
}  // namespace
