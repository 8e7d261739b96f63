// Props through the replay stream: five seconds recorded with a stop and a start on the way, played
// backwards to the start and forwards to the end again. The poses are rebuilt by stepping and follow
// the recorded ones; when playback ends the live state is back exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/props/AnimatedProp.h"
#include "library/props/SplineProp.h"
#include "tests/props/PropTestUtil.h"

using namespace proptest;

namespace
{
// Writes a record every frame, as the cars do, so that every frame is a block of the ring.
class FrameClock : public TReplayClient
{
public:
    FrameClock() : m_iChannel(g_pReplayStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_iClientId})) {}
    void Tick()
    {
        const uint8_t byte = 1;
        g_pReplayStream->WriteRecord(m_iChannel, &byte, 1);
    }

private:
    int32_t m_iChannel;
};

struct ReplayCase
{
    const char* name;
    const char* file;
    const char* description;
    bool spline;
};

class PropReplayTest : public ::testing::TestWithParam<ReplayCase>
{
protected:
    PropWorld m_World;
};

constexpr int kFrames = 125;  // 5 s
constexpr int kStopFrame = 50;
constexpr int kStartFrame = 75;

float FrameTime(int i)
{
    return float(i) * kStep;
}

void ExpectNearPose(const Pose& got, const Pose& want, const char* pass, int frame)
{
    EXPECT_LT((got.pos - want.pos).Length(), 1e-3f) << pass << " frame " << frame;
    EXPECT_LT(AngleBetween(got.q, want.q), 1e-3f) << pass << " frame " << frame;
}

TEST_P(PropReplayTest, PlaysBackAndForthAndReturnsToTheLiveState)
{
    const ReplayCase& c = GetParam();
    m_World.Add(c.file, c.description);
    std::unique_ptr<AnimatedProp> prop;
    if (c.spline)
        prop = std::make_unique<SplineProp>(c.file);
    else
        prop = std::make_unique<AnimatedProp>(c.file);
    FrameClock clock;
    TReplayStream& stream = m_World.Stream();

    std::vector<Pose> recorded;
    std::vector<bool> stopped;
    for (int i = 0; i < kFrames; ++i)
    {
        stream.BeginFrame(FrameTime(i));
        if (i == kStopFrame)
            prop->Stop();
        if (i == kStartFrame)
            prop->Start();
        prop->Update(kStep);
        prop->Interpolate(0.0f, 1.0f);
        clock.Tick();
        stream.EndFrame();
        recorded.push_back(prop->m_Pose);
        stopped.push_back(prop->m_bStopped);
    }
    const float segTime = prop->m_fSegTime;
    const int32_t key = prop->m_iCurKey;
    const Pose pose = prop->m_Pose;
    const Pose prevPose = prop->m_PrevPose;
    ASSERT_EQ(stream.GetBlockCount(), kFrames);

    stream.SetMode(REPLAY_MODE_PLAYBACK);
    stream.SetDirection(-1);
    for (int i = kFrames - 1; i >= 0; --i)
    {
        stream.PlayTo(FrameTime(i));
        ExpectNearPose(prop->m_RenderPose, recorded[size_t(i)], "backward", i);
        // A start record played backwards stops the prop, a stop record starts it.
        EXPECT_EQ(prop->m_bStopped, i >= kStopFrame && i < kStartFrame) << "backward frame " << i;
    }
    stream.SetDirection(1);
    for (int i = 0; i < kFrames; ++i)
    {
        stream.PlayTo(FrameTime(i));
        ExpectNearPose(prop->m_RenderPose, recorded[size_t(i)], "forward", i);
        EXPECT_EQ(prop->m_bStopped, stopped[size_t(i)]) << "forward frame " << i;
    }
    // Half-way back again, then playback ends: the live state, to the bit.
    stream.SetDirection(-1);
    for (int i = kFrames - 1; i >= kFrames / 2; --i)
        stream.PlayTo(FrameTime(i));
    stream.SetMode(REPLAY_MODE_RECORD);
    EXPECT_EQ(prop->m_fSegTime, segTime);
    EXPECT_EQ(prop->m_iCurKey, key);
    EXPECT_EQ(std::memcmp(&prop->m_Pose, &pose, sizeof pose), 0);
    EXPECT_EQ(std::memcmp(&prop->m_PrevPose, &prevPose, sizeof prevPose), 0);
    EXPECT_FALSE(prop->m_bStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Props, PropReplayTest,
    ::testing::Values(ReplayCase{"Keyed", "turner.txt",
                                 "\"prop.hie\" \"floor_col.txt\" \"\" 2\n"
                                 "1.5 3.0 0.0 0.0 0.0 1.0 0.0 60.0\n1.0 -3.0 0.0 0.0 0.0 1.0 0.0 -60.0\n",
                                 false},
                      // No frame lands within a float's error of the single key's jump back to its start.
                      ReplayCase{"OneKey", "spinner.txt",
                                 "\"prop.hie\" \"floor_col.txt\" \"\" 1\n0.735 0.0 0.0 0.0 0.0 1.0 0.0 90.0\n", false},
                      ReplayCase{"SplinePingPong", "shuttle.txt",
                                 "\"prop.hie\" \"floor_col.txt\" \"line.hie\" \"\" 25.0 pingpong 0.5\n", true},
                      ReplayCase{"SplineLoop", "tram.txt",
                                 "\"prop.hie\" \"floor_col.txt\" \"loop.hie\" \"\" 30.0\n", true}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
