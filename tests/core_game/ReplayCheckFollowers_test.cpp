// The replay check's follower module: a boat knocked off its path mid-run writes pose records, and
// playing the recording back both ways shows every one of them exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Core/game/GameLevel.h"
#include "Core/game/GameReplayCheck.h"
#include "ai/Pathfollower.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/props/PropTestUtil.h"

namespace
{
TEST(ReplayCheckFollowers, AKnockedFollowersPoseRecordsReplayExactlyBothWays)
{
    proptest::PropWorld world;
    TDynamics::Init(nullptr, 0.0f);
    const coltest::Bytes shape = coltest::BoxSpec(Vec3{1, 1, 1}).Block();
    world.Add("box.shape", std::string(shape.b.begin(), shape.b.end()));
    world.Add("box.txt", "\"box.shape\"\n100.0\n1.0 1.0 1.0\n0.0\n0.0 0.0 0.0\n");
    world.Add("list.txt", "2 \"none\" \"loop.hie\" \"box.txt\" 5.0 0 0 1.0 0 0\n"
                          "\"none\" \"line.hie\" \"none\" 5.0 0 0 1.0 0 0\n");
    TReplayStream& stream = world.Stream();
    {
        // Every frame of a level writes something; here a channel of nobody's.
        TReplayClient ticker;
        const int32_t tick = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, ticker.GetClientId()});
        const uint8_t byte = 0;
        stream.BeginFrame(0.0f);
        PathfollowerManager followers("list.txt");
        const ScopedGlobal<PathfollowerManager*> useFollowers(kzGame::s_pPathFollowers, &followers);
        Pathfollower& boat = *followers.GetFollower(0);
        float t = 0.0f;
        for (int32_t i = 0; i < 30; ++i)
        {
            stream.EndFrame();
            t += 0.04f;
            stream.BeginFrame(t);
            stream.WriteRecord(tick, &byte, 1);
            if (i == 5)
                boat.GetBody()->m_hitKind = RB_HIT_CONTACT;
            followers.Update(0.04f);
            if (i == 5)
            {
                Pose knocked = boat.GetBody()->m_pose;
                knocked.pos.y += 3.0f;
                boat.GetBody()->SetPose(knocked);
            }
            TDynamics::Step(0.04f);
            kzGame::ReplayCheckNoteFrame(t);
        }
        ASSERT_TRUE(boat.IsPhysical());
        testing::internal::CaptureStdout();
        kzGame::RunReplayCheck();
        const std::string out = testing::internal::GetCapturedStdout();
        int records = -1, created = -1, removed = -1, mismatches = -1;
        double maxErr = -1.0;
        ASSERT_EQ(std::sscanf(out.c_str(), "replay-check: module=follower records=%d created=%d removed=%d max_err=%lf mismatches=%d",
                              &records, &created, &removed, &maxErr, &mismatches),
                  5)
            << out;
        // The switch and a record every 0.24 s after it, each met going back and again going forward.
        EXPECT_GE(records, 8);
        EXPECT_EQ(created, 0);
        EXPECT_EQ(removed, 0);
        EXPECT_LE(maxErr, 1e-4);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(out.find("module=mo"), std::string::npos) << "a level without movable objects has no mo line";
    }
    TDynamics::Shutdown();
}
}  // namespace
