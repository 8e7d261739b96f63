// The ring of safe poses: newest first out, the oldest dropped when full, and the time accumulator
// re-armed when the last pose is taken.
#include <gtest/gtest.h>

#include "vehicles/PoseTrail.h"

namespace
{
Pose At(float x)
{
    Pose p;
    p.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    p.pos = Vec3{x, 0.0f, 0.0f};
    return p;
}

// Pops everything, newest first, as the x of each pose.
std::vector<float> Drain(PoseTrail& trail)
{
    std::vector<float> out;
    Pose p;
    while (trail.Pop(&p))
        out.push_back(p.pos.x);
    return out;
}
}  // namespace

TEST(PoseTrail, EmptyTrailPopsNothingAndLeavesTheOutPoseAlone)
{
    PoseTrail trail(25, 3.0f, 30.0f);
    Pose p = At(7.0f);
    EXPECT_FALSE(trail.Pop(&p));
    EXPECT_EQ(p.pos.x, 7.0f);
}

TEST(PoseTrail, PopsInReverseOrderOfPushing)
{
    PoseTrail trail(25, 3.0f, 30.0f);
    for (int i = 0; i < 5; ++i)
        trail.Push(At(float(i)));
    EXPECT_EQ(Drain(trail), (std::vector<float>{4, 3, 2, 1, 0}));
    EXPECT_TRUE(trail.IsEmpty());
}

// Twenty-five slots keep the newest twenty-five poses; the twenty-sixth pop finds none.
TEST(PoseTrail, FullTrailKeepsTheNewestCapacityPosesAcrossTheWrap)
{
    PoseTrail trail(25, 3.0f, 30.0f);
    for (int i = 0; i < 60; ++i)
        trail.Push(At(float(i)));
    std::vector<float> expected;
    for (int i = 59; i >= 35; --i)
        expected.push_back(float(i));
    const std::vector<float> got = Drain(trail);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), size_t(25));
}

// Pushing after a partial pop goes on from the popped slot: the ring never hands back a pose twice.
TEST(PoseTrail, PushAfterPopOverwritesThePoppedSlot)
{
    PoseTrail trail(3, 3.0f, 30.0f);
    trail.Push(At(1));
    trail.Push(At(2));
    trail.Push(At(3));
    Pose p;
    ASSERT_TRUE(trail.Pop(&p));
    EXPECT_EQ(p.pos.x, 3.0f);
    trail.Push(At(4));
    trail.Push(At(5));
    EXPECT_EQ(Drain(trail), (std::vector<float>{5, 4, 2}));
}

TEST(PoseTrail, CapacityBelowOneIsRefused)
{
    EXPECT_ANY_THROW(PoseTrail(0, 3.0f, 30.0f));
}
