// The animation controller: clips played once and looping, the 0.3-s blend from the clip left
// behind, the blend offset, and times that leave the clip.
#include <gtest/gtest.h>

#include <memory>

#include "library/anim/TAnimController.h"
#include "library/anim/TSkinnedModel.h"
#include "library/foundation/TLex.h"
#include "tests/anim/SkinTestFiles.h"

using namespace skintest;

namespace
{
constexpr int32_t kBones = 4;

// Clip A's elements rise by 1 a frame, B's fall by 2: both move linearly in time, so a pose at any
// time is known without sampling.
float ElementA(int32_t k, int32_t b, int32_t i)
{
    return 10.0f + float(k) + float(b * 16 + i) * 0.5f;
}
float ElementB(int32_t k, int32_t b, int32_t i)
{
    return 500.0f - 2.0f * float(k) - float(b * 16 + i);
}
constexpr float kFps = 10.0f;
float PoseA(float t, int32_t b, int32_t i)
{
    return 10.0f + t * kFps + float(b * 16 + i) * 0.5f;
}
float PoseB(float t, int32_t b, int32_t i)
{
    return 500.0f - 2.0f * t * kFps - float(b * 16 + i);
}

struct TEnds
{
    int32_t calls = 0;
};
void CountEnd(void* user)
{
    ++static_cast<TEnds*>(user)->calls;
}
}  // namespace

class AnimControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder.Put("Walker.skl", Skeleton(kBones));
        m_Folder.Put("box.shape", BoxShape());
        m_Folder.Put("body.txt", BodyDescriptor("box.shape"));
        m_Folder.Put("A.anm", Clip(10, kFps, kBones, ElementA));           // 1 s
        m_Folder.Put("B.anm", Clip(10, kFps, kBones, ElementB));           // 1 s
        m_Folder.Put("two.anm", Clip(20, kFps, kBones, Numbered));         // 2 s
        m_Folder.Put("one.anm", Clip(10, kFps, kBones, Numbered));         // 1 s
        m_Folder.Put("tiny.anm", Clip(1, 1e30f, kBones, Numbered));        // 1e-30 s
        // At rest at (5, 6, 7), the fourth column as a rigid matrix has it.
        m_Folder.Put("rest.anm", Clip(1, kFps, kBones, [](int32_t, int32_t, int32_t i) {
                         const float rest[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
                         return rest[i];
                     }));
        m_Folder.Put("walker.skn", Skin(TSkinLayout{}));
        ASSERT_TRUE(m_Folder.Mount());
        TLexText text(SetText("Walker", "Walker.skl", "A.anm", "body.txt",
                              {{"Walk", "B.anm"}, {"Run", "one.anm"}, {"Panic", "two.anm"}, {"Tired", "tiny.anm"},
                               {"Taunt", "rest.anm"}}));
        m_pSet = std::make_unique<TAnimSet>(text.lex, "peds.txt", g_AnimTypeNames, ANIM_TYPE_COUNT);
        TAnimSet* sets[] = {m_pSet.get()};
        m_pModel = std::make_unique<TSkinnedModel>("walker.skn", sets, 1);
    }

    TFolder m_Folder;
    std::unique_ptr<TAnimSet> m_pSet;
    std::unique_ptr<TSkinnedModel> m_pModel;
};

TEST_F(AnimControllerTest, StartsOnTheDefaultClipLoopingIntoTheSharedBuffer)
{
    TAnimController a(m_pModel.get());
    TAnimController b(m_pModel.get());
    EXPECT_EQ(a.GetAnimation(), m_pSet->GetDefaultClip());
    EXPECT_TRUE(a.IsLooping());
    EXPECT_FALSE(a.HasEnded());
    EXPECT_EQ(a.GetMatrices(), b.GetMatrices());
    EXPECT_EQ(a.GetMatrices(), TAnimController::SharedOutput());
    // The shared buffer holds the pose of the controller that evaluated last.
    a.SetTime(0.5f);
    b.SetAnimation(ANIM_TYPE_WALK);
    a.Evaluate();
    b.Evaluate();
    EXPECT_FLOAT_EQ(a.GetMatrices()[1].m[2], PoseB(0.0f, 1, 2));
}

TEST_F(AnimControllerTest, AOneShotClipEndsOnItsLastFrameAndCallsBackOnce)
{
    TAnimController c(m_pModel.get());
    c.SetAnimation(2);  // "Panic"
    ASSERT_EQ(c.GetAnimation()->m_FileName, "two.anm");
    TEnds ends;
    c.SetEndCallback(CountEnd, &ends);
    EXPECT_FALSE(c.IsLooping());
    c.Advance(1.5f);
    EXPECT_FALSE(c.HasEnded());
    EXPECT_EQ(ends.calls, 0);
    c.Advance(0.7f);
    EXPECT_TRUE(c.HasEnded());
    EXPECT_FLOAT_EQ(c.GetTime(), 1.99f);
    EXPECT_EQ(ends.calls, 1);
    for (int i = 0; i < 3; ++i)
    {
        c.Advance(0.5f);
        c.Evaluate();
        EXPECT_TRUE(c.HasEnded());
        EXPECT_EQ(ends.calls, 1);
        for (int32_t b = 0; b < kBones; ++b)
            for (int32_t e = 0; e < 16; ++e)
            {
                if (e % 4 == 3)
                    continue;
                EXPECT_FLOAT_EQ(c.GetMatrices()[b].m[e], Numbered(19, b, e)) << b << "/" << e;
            }
    }
}

TEST_F(AnimControllerTest, ALoopingClipWraps)
{
    struct Case
    {
        float step;
        int32_t steps;
        float time;
    };
    const Case cases[] = {
        {2.5f, 1, 0.5f}, {0.25f, 4, 0.0f}, {0.75f, 3, 0.25f}, {1.0f, 1, 0.0f}, {0.1f, 5, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        TAnimController ctrl(m_pModel.get());
        ctrl.SetAnimation(ANIM_TYPE_RUN);
        ASSERT_EQ(ctrl.GetAnimation()->m_FileName, "one.anm");
        for (int32_t i = 0; i < c.steps; ++i)
            ctrl.Advance(c.step);
        EXPECT_NEAR(ctrl.GetTime(), c.time, 1e-5f);
        EXPECT_FALSE(ctrl.HasEnded());
        EXPECT_NEAR(ctrl.GetTimeSinceSwitch(), c.step * float(c.steps), 1e-5f) << "not wrapped";
    }
    // A clip far shorter than the step still wraps in one go.
    TAnimController ctrl(m_pModel.get());
    ctrl.SetAnimation(3);  // "Tired"
    ASSERT_EQ(ctrl.GetAnimation()->m_FileName, "tiny.anm");
    ctrl.Advance(1.0f);
    EXPECT_GE(ctrl.GetTime(), 0.0f);
    EXPECT_LT(ctrl.GetTime(), ctrl.GetAnimation()->GetLength());
}

// Halfway through the 0.3-s blend the pose is the average of the frozen clip's and the new one's.
TEST_F(AnimControllerTest, TheBlendWeighsTheNewClipByTimeOverPointThree)
{
    const float frozen = 0.4f;
    struct Case
    {
        float after;
        float weight;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.075f, 0.25f}, {0.15f, 0.5f}, {0.225f, 0.75f}, {0.3f, 1.0f}, {0.5f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after);
        TAnimController ctrl(m_pModel.get());
        ctrl.Advance(frozen);
        ctrl.BlendToAnimation(ANIM_TYPE_WALK);
        ASSERT_EQ(ctrl.GetAnimation()->m_FileName, "B.anm");
        ASSERT_EQ(ctrl.GetPrevious(), m_pSet->GetDefaultClip());
        EXPECT_FLOAT_EQ(ctrl.GetTime(), 0.0f);
        if (c.after > 0.0f)
            ctrl.Advance(c.after);
        ctrl.Evaluate();
        for (int32_t b = 0; b < kBones; ++b)
            for (int32_t e = 0; e < 16; ++e)
            {
                if (e % 4 == 3)
                    continue;
                const float want = PoseA(frozen, b, e) + c.weight * (PoseB(c.after, b, e) - PoseA(frozen, b, e));
                EXPECT_NEAR(ctrl.GetMatrices()[b].m[e], want, 2e-3f) << b << "/" << e;
            }
        EXPECT_EQ(ctrl.GetPrevious() == nullptr, c.after >= 0.3f);
    }
}

TEST_F(AnimControllerTest, TheBlendOffsetPosesTheFrozenClip)
{
    TAnimController ctrl(m_pModel.get());
    ctrl.SetAnimation(4);  // "Taunt": at rest at (5, 6, 7)
    ASSERT_EQ(ctrl.GetAnimation()->m_FileName, "rest.anm");
    ctrl.BlendToAnimation(ANIM_TYPE_WALK);
    Mat34 offset;
    offset.SetIdentity();
    offset.pos = Vec3{1.0f, 2.0f, 3.0f};
    ctrl.SetBlendOffset(offset);
    ctrl.Evaluate();  // weight 0: the frozen clip alone
    for (int32_t b = 0; b < kBones; ++b)
    {
        const Mat44& m = ctrl.GetMatrices()[b];
        EXPECT_FLOAT_EQ(m.m[12], 6.0f);
        EXPECT_FLOAT_EQ(m.m[13], 8.0f);
        EXPECT_FLOAT_EQ(m.m[14], 10.0f);
        EXPECT_FLOAT_EQ(m.m[0], 1.0f);
        EXPECT_FLOAT_EQ(m.m[1], 0.0f);
    }
    // Any switch turns the offset off again.
    ctrl.SetAnimation(4);
    EXPECT_FALSE(ctrl.m_bBlendOffset);
}

TEST_F(AnimControllerTest, SwitchesKeepOrResetWhatTheyShould)
{
    TAnimController ctrl(m_pModel.get());
    ctrl.Advance(0.4f);
    // The clip already playing: nothing changes.
    ctrl.SetAnimation(ANIM_TYPE_DEFAULT);
    EXPECT_FLOAT_EQ(ctrl.GetTime(), 0.4f);
    ctrl.BlendToAnimation(ANIM_TYPE_DEFAULT);
    EXPECT_EQ(ctrl.GetPrevious(), nullptr);
    // By index the time stays.
    ctrl.SetAnimationByIndex(1);
    EXPECT_EQ(ctrl.GetAnimation()->m_FileName, "one.anm");
    EXPECT_FLOAT_EQ(ctrl.GetTime(), 0.4f);
    EXPECT_FLOAT_EQ(ctrl.GetTimeSinceSwitch(), 0.0f);
    // A type or index outside the set changes nothing.
    ctrl.SetAnimation(ANIM_TYPE_COUNT);
    ctrl.SetAnimationByIndex(99);
    EXPECT_EQ(ctrl.GetAnimation()->m_FileName, "one.anm");
    // A negative time starts the clip at 0; a time past a once-played clip's end ends it.
    ctrl.SetTime(-3.0f);
    EXPECT_FLOAT_EQ(ctrl.GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(ctrl.GetTimeSinceSwitch(), 0.0f);
    ctrl.SetTime(2.25f);
    EXPECT_NEAR(ctrl.GetTime(), 0.25f, 1e-6f);
    TEnds ends;
    ctrl.SetEndCallback(CountEnd, &ends);
    ctrl.SetTime(3.0f);
    EXPECT_TRUE(ctrl.HasEnded());
    EXPECT_EQ(ends.calls, 1);
    EXPECT_FLOAT_EQ(ctrl.GetTime(), 0.99f);
    // A switch plays looping again, without the callback.
    ctrl.SetAnimationPtr(m_pSet->GetClip(0));
    EXPECT_TRUE(ctrl.IsLooping());
    EXPECT_FALSE(ctrl.HasEnded());
    ctrl.Advance(5.0f);
    EXPECT_EQ(ends.calls, 1);
}
