// The demo's skinned figure, as the game would load it: its set from the set descriptor, its skin
// linked to the skeleton, and a controller walking it; drawn through the renderer's pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "library/anim/TAnimController.h"
#include "library/anim/TSkinnedModel.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/math/TFrame.h"
#include "tests/anim/SkinTestFiles.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoFigure.h"

namespace
{
// Treats p as a row vector with w taken as 1: the rows of m are weighted by x, y and z, and the
// translation is added from elements 12 to 14. There is no divide by w, so m has to be an affine
// matrix.
Vec3 Posed(const Vec3& p, const Mat44& m)
{
    return Vec3{p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}
// The soles of the feet and the top of the head, at rest.
constexpr Vec3 kLeftSole{0.10f, 0.0f, 0.02f};
constexpr Vec3 kRightSole{-0.10f, 0.0f, 0.02f};
constexpr Vec3 kCrown{0.0f, 1.78f, 0.0f};
}  // namespace

// The model is built from a raw pointer to the set, so m_pModel is declared after m_pSet and is
// destroyed before it. m_Folders comes first and so outlives both.
class DemoFigureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // A short count means some file was not written. The fatal assertion then ends SetUp and
        // the test body is not run, so no test reaches a null set or model.
        ASSERT_EQ(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildFigureFiles(), error),
                  int32_t(demo_BuildFigureFiles().size()))
            << error;
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        TLex lex(GetAsset(DEMO_FIGURE_SETS));
        m_pSet = std::make_unique<TAnimSet>(lex, DEMO_FIGURE_SETS, g_AnimTypeNames, ANIM_TYPE_COUNT);
        // The model takes an array of sets and its length; here it holds the one set, which
        // GetAnimSet is expected to return.
        TAnimSet* sets[] = {m_pSet.get()};
        m_pModel = std::make_unique<TSkinnedModel>(DEMO_FIGURE_SKIN, sets, 1);
    }

    TestGameFolders m_Folders{"bkn_figure"};
    std::unique_ptr<TAnimSet> m_pSet;
    std::unique_ptr<TSkinnedModel> m_pModel;
};

TEST_F(DemoFigureTest, LoadsAsASetWithASkinOfTwoLevels)
{
    EXPECT_EQ(m_pSet->m_Name, DEMO_FIGURE_SET_NAME);
    EXPECT_EQ(m_pSet->GetBoneCount(), DEMO_FIGURE_BONES);
    EXPECT_EQ(m_pModel->GetAnimSet(), m_pSet.get());
    ASSERT_EQ(m_pModel->GetLevelCount(), DEMO_FIGURE_LEVELS);
    // Comparing a random pick with one file name works only while the set has a single walk clip
    // and a single idle clip. A second clip of either type would make these checks depend on the
    // draw.
    const TAnimClip* walk = m_pSet->PickRandom(ANIM_TYPE_WALK);
    const TAnimClip* idle = m_pSet->PickRandom(ANIM_TYPE_WAIT);
    ASSERT_NE(walk, nullptr);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(walk->m_FileName, DEMO_FIGURE_WALK);
    EXPECT_EQ(idle->m_FileName, DEMO_FIGURE_IDLE);
    EXPECT_EQ(m_pSet->GetDefaultClip()->m_FileName, DEMO_FIGURE_IDLE);
    EXPECT_EQ(walk->BoneCount(), DEMO_FIGURE_BONES);
    EXPECT_FLOAT_EQ(walk->GetLength(), float(DEMO_WALK_FRAMES) / DEMO_WALK_FPS);
    for (int32_t level = 0; level < DEMO_FIGURE_LEVELS; ++level)
        for (int32_t part = 0; part < DEMO_FIGURE_BONES; ++part)
        {
            const uint8_t* block = m_pModel->GetPartBlock(level, part, false);
            ASSERT_NE(block, nullptr);
            // The side faces number sides times segments, and the 2 stands for the faces closing
            // the ends.
            EXPECT_EQ(TSkinnedModel::PartPolygonCount(block),
                      DEMO_FIGURE_SIDES[level] * DEMO_FIGURE_SEGMENTS[level] + 2);
            // With the last argument true there is no block for any part at either level, so a
            // caller has to be ready for null.
            EXPECT_EQ(m_pModel->GetPartBlock(level, part, true), nullptr);
        }
    EXPECT_NE(m_pModel->m_FirstCaps[DEMO_BONE_TORSO].m_pPolygons, nullptr);
    ASSERT_NE(m_pSet->m_pBody, nullptr);
    EXPECT_FLOAT_EQ(m_pSet->m_pBody->m_mass, DEMO_FIGURE_MASS);
}

// A quarter of the stride in, the left foot is ahead and the right behind; at three quarters the
// other way round; the feet stay at the ground and the head up all the way.
TEST_F(DemoFigureTest, TheWalkStridesAndTheIdleStands)
{
    TAnimController walker(m_pModel.get());
    walker.SetAnimation(ANIM_TYPE_WALK);
    const float step = 1.0f / 30.0f;
    // Both start on the wrong side of their limits, so the checks after the loop fail if no sole
    // position ever replaces them.
    float lowest = 1.0f, highest = -1.0f;
    float leftAhead = 0.0f, rightAhead = 0.0f;
    for (int32_t frame = 0; frame < 30; ++frame)
    {
        // Evaluate comes before Advance, so frame n shows the pose at n / 30 s: the first is at 0
        // and the last at 29 / 30 s.
        walker.Evaluate();
        const Mat44* m = walker.GetMatrices();
        // The bone matrices take a point of the figure at rest straight to its posed place, so the
        // soles are given in the figure's space and not relative to the shin.
        const Vec3 left = Posed(kLeftSole, m[DEMO_BONE_LEFT_SHIN]);
        const Vec3 right = Posed(kRightSole, m[DEMO_BONE_RIGHT_SHIN]);
        const Vec3 crown = Posed(kCrown, m[DEMO_BONE_HEAD]);
        lowest = std::min({lowest, left.y, right.y});
        highest = std::max({highest, left.y, right.y});
        // The crown is at 1.78 at rest, so the walk may lower it by less than 0.13.
        EXPECT_GT(crown.y, 1.65f) << frame;
        if (frame == 7)  // 0.23 s
        {
            leftAhead = left.z;
            rightAhead = right.z;
        }
        walker.Advance(step);
    }
    EXPECT_GT(leftAhead, 0.2f);
    EXPECT_LT(rightAhead, -0.2f);
    EXPECT_GT(lowest, -0.1f);
    EXPECT_LT(lowest, 0.1f);
    EXPECT_LT(highest, 0.45f);
    EXPECT_GT(highest, 0.15f) << "a foot is lifted while it swings";

    // The time is set outright, whatever the loop advanced to, and the matrices are read only
    // after Evaluate has run for it.
    walker.SetTime(0.75f);
    walker.Evaluate();
    EXPECT_LT(Posed(kLeftSole, walker.GetMatrices()[DEMO_BONE_LEFT_SHIN]).z, -0.2f);
    EXPECT_GT(Posed(kRightSole, walker.GetMatrices()[DEMO_BONE_RIGHT_SHIN]).z, 0.2f);

    TAnimController idle(m_pModel.get());
    idle.SetAnimation(ANIM_TYPE_WAIT);
    for (const float t : {0.0f, 0.5f, 1.3f})
    {
        idle.SetTime(t);
        idle.Evaluate();
        for (const auto& [sole, bone] : {std::pair{kLeftSole, DEMO_BONE_LEFT_SHIN}, std::pair{kRightSole, DEMO_BONE_RIGHT_SHIN}})
        {
            const Vec3 p = Posed(sole, idle.GetMatrices()[bone]);
            EXPECT_NEAR(p.y, 0.0f, 0.05f) << t;
            // The rest pose has both soles at z 0.02, so standing still means staying within 0.05
            // of that, where the walk passes 0.2 either way.
            EXPECT_NEAR(p.z, sole.z, 0.05f) << t;
        }
    }
}

TEST_F(DemoFigureTest, BothLevelsDrawThroughThePipeline)
{
    RecordingRender render;
    // Declared after render, so the scope ends before the renderer it points to is destroyed.
    const skintest::TRenderScope scope(&render);
    render.Initialize(320, 240, 32);
    render.SetPerspective(0.65f * 320.0f, 320.0f, 240.0f, 0.5f, 300.0f);
    // The eye is about 4.3 from its target, which lies at 0.9, near half the figure's height.
    const Mat34 view = TFrame::LookingView(Vec3{1.5f, 1.2f, 4.0f}, Vec3{0.0f, 0.9f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f});
    render.SetViewMatrix(view);
    render.SetWorldIdentity();
    render.SetTexture(nullptr);
    render.SetState(RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);

    TAnimController walker(m_pModel.get());
    walker.SetAnimation(ANIM_TYPE_WALK);
    walker.Advance(0.3f);
    walker.Evaluate();
    EXPECT_TRUE(m_pModel->IsVisible());
    size_t drawn[DEMO_FIGURE_LEVELS] = {};
    for (int32_t level = 0; level < DEMO_FIGURE_LEVELS; ++level)
    {
        // Emptying the record gives each level its own count; otherwise the second would include
        // the first.
        render.Clear();
        for (int32_t part = 0; part < DEMO_FIGURE_BONES; ++part)
            walker.DrawPart(level, part, false, 0xFFC08040u);
        // Polygons held back for sorting reach the record only with the flush, so the count is
        // taken after it.
        render.FlushSortedPolygons();
        drawn[level] = render.polygons.size();
        // About half the faces of a closed body face the camera.
        const size_t faces = size_t(DEMO_FIGURE_BONES * (DEMO_FIGURE_SIDES[level] * DEMO_FIGURE_SEGMENTS[level] + 2));
        // The bounds are loose around that half: more than a quarter shows the figure was drawn,
        // and fewer than all shows that faces turned away were dropped.
        EXPECT_GT(drawn[level], faces / 4) << level;
        EXPECT_LT(drawn[level], faces) << level;
    }
    EXPECT_GT(drawn[0], drawn[1] * 2);
}
