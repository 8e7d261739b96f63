// Path followers: the travel along the spline (wrapping, acceleration, time scale), the turn to
// physical when hit and back, the frame sounds, the option file, replays of both states and the
// definitions that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ai/Pathfollower.h"
#include "library/anim/TMorphMesh.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TLex.h"
#include "library/math/SplineBezier.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/props/PropTestUtil.h"

namespace
{
using proptest::Heard;

std::vector<int32_t>& Heard2D()
{
    static std::vector<int32_t> s_Heard;
    return s_Heard;
}

int32_t Msg2D(int32_t sample, float, uint32_t, float, int32_t handle)
{
    Heard2D().push_back(sample);
    return handle >= 0 ? handle : 50;
}

// The props' world (a 50-unit line "line.hie", a closed square "loop.hie" of 100.6, a replay stream
// and a sound front) with a dynamics world, a box body "box.txt" and a morph model "morph.hie" of
// three keys (nodes 1, 3 and 5, one triangle each).
class FollowerTest : public ::testing::Test
{
protected:
    FollowerTest()
    {
        TDynamics::Init(nullptr, 0.0f);
        Heard2D().clear();
        static const TSoundFront s_Front{&proptest::FindSample, &Msg2D, &proptest::Msg3D};
        Sound_SetFront(&s_Front);
        const coltest::Bytes shape = coltest::BoxSpec(Vec3{1, 1, 1}).Block();
        m_World.Add("box.shape", std::string(shape.b.begin(), shape.b.end()));
        m_World.Add("box.txt", "\"box.shape\"\n100.0\n1.0 1.0 1.0\n0.0\n0.0 0.0 0.0\n");

        std::vector<uint8_t> meshes;
        for (int32_t k = 0; k < 3; ++k)
        {
            const float y = float(k);
            const Vec3 n{0, 1, 0};
            hie_AppendIndexedCornerMesh(meshes, {Vec3{0, y, 0}, Vec3{1, y, 0}, Vec3{0, y, 1}},
                                        {THieMeshTriangle{{{0, 0xFFFFFF, 0, 0, n}, {1, 0xFFFFFF, 1, 0, n}, {2, 0xFFFFFF, 0, 1, n}}}});
        }
        m_World.Add("morph.mshs", std::string(meshes.begin(), meshes.end()));
        THieWriteDesc d;
        d.version = 0;
        d.meshCount = 3;
        d.meshNames = {"morph.mshs"};
        d.nodes = {{HNODE_GROUP, 0, 1, -1}, {HNODE_GROUP, 0, 2, 3}, {HNODE_MESH, 0, -1, -1}, {HNODE_GROUP, 0, 4, 5},
                   {HNODE_MESH, 1, -1, -1},  {HNODE_GROUP, 0, 6, -1}, {HNODE_MESH, 2, -1, -1}};
        m_World.Add("morph.hie", hie_WriteDescriptor(d));
    }
    ~FollowerTest() override
    {
        m_Followers.clear();
        TDynamics::Shutdown();
        Sound_SetFront(nullptr);
    }

    Pathfollower& Make(const std::string& definition)
    {
        m_World.Add("def.txt", definition);
        TLex lex(GetAsset("def.txt"));
        m_Followers.push_back(std::make_unique<Pathfollower>(lex, "test"));
        return *m_Followers.back();
    }

    proptest::PropWorld m_World;
    std::vector<std::unique_ptr<Pathfollower>> m_Followers;
};

TEST_F(FollowerTest, TravelsItsSplineAndWrapsBothWays)
{
    // 10 units a second over 50: a fifth of the line a second.
    Pathfollower& ahead = Make("\"none\" \"line.hie\" \"none\" 10.0 0 0 1.0 0.9 0\n");
    // Made with one update of 0.04 s.
    EXPECT_NEAR(ahead.GetRate(), 0.2f, 1e-5f);
    EXPECT_NEAR(ahead.GetPhase(), 0.9f + 0.008f, 1e-5f);
    ahead.Update(0.5f);
    EXPECT_NEAR(ahead.GetPhase(), 0.008f, 1e-4f);
    EXPECT_GT(ahead.GetMatrix().pos.x, 0.0f);
    EXPECT_LT(ahead.GetMatrix().pos.x, 1.0f);
    EXPECT_NEAR(ahead.m_PublishedPosition.x, ahead.GetMatrix().pos.x, 1e-6f);
    // The first row is the way it goes.
    EXPECT_NEAR(ahead.GetMatrix().rot.Row(0).x, 1.0f, 1e-3f);

    Pathfollower& back = Make("\"none\" \"line.hie\" \"none\" -10.0 0 0 1.0 0.05 0\n");
    back.Update(0.5f);
    EXPECT_NEAR(back.GetPhase(), 0.05f - 0.008f - 0.1f + 1.0f, 1e-4f);
    EXPECT_GE(back.GetPhase(), 0.0f);
    EXPECT_LT(back.GetPhase(), 1.0f);
}

TEST_F(FollowerTest, AccelerationTimeScaleAndNoSpline)
{
    m_World.Add("prop.txt", "OPT_ACCELERATE 1\n");
    Pathfollower& speeding = Make("\"prop.hie\" \"line.hie\" \"none\" 10.0 0 0 1.0 0 1 0\n");
    // Starts at rest; R^2 / L^2 = 0.04 phase per second squared.
    EXPECT_NEAR(speeding.GetRate(), 0.04f * 0.04f, 1e-6f);
    speeding.Update(1.0f);
    EXPECT_NEAR(speeding.GetRate(), 0.04f * 1.04f, 1e-5f);
    EXPECT_NEAR(speeding.GetSpeed(), speeding.GetRate() * 50.0f, 1e-3f);

    // A follower list of two under a time scale: 0 stops every follower.
    m_World.Add("list.txt", "2 \"none\" \"line.hie\" \"none\" 5.0 0 0 1.0 0.25 0\n"
                            "word \"none\" \"none\" \"none\" 5.0 0 0 1.0 0.5 0\n");
    PathfollowerManager manager("list.txt");
    ASSERT_EQ(manager.GetCount(), 2);
    EXPECT_EQ(manager.GetFollower(0)->GetName(), "undefined");
    const float phase = manager.GetFollower(0)->GetPhase();
    manager.m_fTimeScale = 0.0f;
    manager.Update(1.0f);
    EXPECT_EQ(manager.GetFollower(0)->GetPhase(), phase);
    manager.m_fTimeScale = 2.0f;
    manager.Update(1.0f);
    EXPECT_NEAR(manager.GetFollower(0)->GetPhase(), phase + 0.2f, 1e-4f);

    // Without a spline nothing moves it but SetPosition.
    Pathfollower* still = manager.GetFollower(1);
    const Vec3 at = still->GetMatrix().pos;
    manager.Update(1.0f);
    EXPECT_EQ(still->GetMatrix().pos.x, at.x);
    const Vec3 previous = still->SetPosition(3.0f, 4.0f, 5.0f);
    EXPECT_EQ(previous.x, at.x);
    EXPECT_EQ(still->GetMatrix().pos.z, 5.0f);
    // With one, the whole path moves.
    Pathfollower* moving = manager.GetFollower(0);
    moving->SetPosition(0.0f, 10.0f, 0.0f);
    manager.Update(0.0f);
    EXPECT_NEAR(moving->GetMatrix().pos.y, 10.0f, 1e-3f);
    EXPECT_TRUE(manager.Remove(moving));
    EXPECT_EQ(manager.GetCount(), 1);
}

TEST_F(FollowerTest, AHitTurnsItPhysicalAndCloseToItsPlaceItComesBack)
{
    Pathfollower& boat = Make("\"none\" \"loop.hie\" \"box.txt\" 2.0 0 0 1.0 0 0\n");
    TRigidBody* body = boat.GetBody();
    ASSERT_NE(body, nullptr);
    // Kinematic: frozen in the grid where the spline puts it, moving with it.
    EXPECT_FALSE(boat.IsPhysical());
    EXPECT_FALSE(body->IsSimulated());
    EXPECT_TRUE(body->InInGridList());
    EXPECT_NEAR((body->m_pose.pos - boat.GetMatrix().pos).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR(body->m_velocity.Length(), 2.0f, 1e-4f);
    boat.Update(0.04f);
    EXPECT_FALSE(boat.IsPhysical());

    // Knocked two units off its path.
    body->m_hitKind = RB_HIT_CONTACT;
    boat.Update(0.04f);
    EXPECT_TRUE(boat.IsPhysical());
    EXPECT_TRUE(body->IsSimulated());
    EXPECT_FALSE(body->m_bNoWorldCollision);
    Pose knocked = body->m_pose;
    knocked.pos.y += 2.0f;
    body->SetPose(knocked);
    int32_t frames = 0;
    while (boat.IsPhysical() && frames < 500)
    {
        boat.Update(0.04f);
        TDynamics::Step(0.04f);
        ++frames;
    }
    EXPECT_FALSE(boat.IsPhysical()) << "still pulled after " << frames << " frames";
    EXPECT_GT(frames, 1);
    EXPECT_FALSE(body->IsSimulated());
    EXPECT_TRUE(body->m_bNoWorldCollision);
    boat.Update(0.04f);
    EXPECT_NEAR((body->m_pose.pos - boat.GetMatrix().pos).Length(), 0.0f, 1e-5f);

    // Without a body nothing turns it physical.
    Pathfollower& ghost = Make("\"none\" \"loop.hie\" \"none\" 2.0 0 0 1.0 0 0\n");
    ghost.Update(0.04f);
    EXPECT_EQ(ghost.GetBody(), nullptr);
    EXPECT_FALSE(ghost.IsPhysical());
}

TEST_F(FollowerTest, FrameSoundsPlayOnceEachAndSkippedKeysStillSound)
{
    m_World.Add("morph.txt", "OPT_SFX_ON_FRAMES \"BELL\" 1 1\nOPT_SFX_FILE \"HUM\"\nOPT_SMOOTH_INDEX 2\n"
                             "BOGUS 7 OPT_BANK_AMOUNT 0.5\n");
    // The morph loads into a renderer.
    RecordingRender render;
    const ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // Three keys over 3 s: one a second.
    Pathfollower& f = Make("\"morph.hie\" \"line.hie\" \"none\" 1.0 0 0 9.0 0 3 1 3 5\n");
    ASSERT_NE(f.GetMesh(), nullptr);
    EXPECT_EQ(f.GetMesh()->GetKeyCount(), 3);
    EXPECT_EQ(f.GetSpline()->m_fBankAmount, 0.5f);
    // The engine hums at the follower every update.
    ASSERT_FALSE(Heard().empty());
    EXPECT_EQ(Heard().back().sample, 7);
    Heard2D().clear();
    f.Update(1.0f);  // key 1: the listed key
    EXPECT_EQ(Heard2D().size(), 1u);
    f.Update(0.1f);  // still key 1: once only
    EXPECT_EQ(Heard2D().size(), 1u);
    f.Update(0.95f);  // key 2
    f.Update(1.0f);   // key 0
    EXPECT_EQ(Heard2D().size(), 1u);
    f.Update(2.0f);  // from key 0 to key 2, over 1: the skipped key sounds once
    EXPECT_EQ(f.GetMesh()->GetCurrentKey(), 2);
    EXPECT_EQ(Heard2D().size(), 2u);
    EXPECT_EQ(Heard2D().back(), 5);
}

TEST_F(FollowerTest, AKinematicReplayReRunsItsPath)
{
    TReplayStream& stream = m_World.Stream();
    // A frame with no record is not kept: something else writes one every frame, as in a level.
    TReplayClient ticker;
    const int32_t tick = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, ticker.GetClientId()});
    const uint8_t byte = 0;
    stream.BeginFrame(0.0f);
    Pathfollower& f = Make("\"none\" \"loop.hie\" \"none\" 5.0 0 0 1.0 0.1 0\n");
    std::vector<std::pair<float, Vec3>> seen;
    float t = 0.0f;
    for (int32_t i = 0; i < 50; ++i)
    {
        stream.EndFrame();
        t += 0.04f;
        stream.BeginFrame(t);
        stream.WriteRecord(tick, &byte, 1);
        f.Update(0.04f);
        seen.push_back({t, f.GetMatrix().pos});
    }
    stream.EndFrame();
    stream.SetMode(REPLAY_MODE_PLAYBACK);
    stream.SetDirection(-1);
    for (int32_t i = 48; i >= 10; i -= 3)
    {
        stream.PlayTo(seen[size_t(i)].first);
        EXPECT_NEAR((f.GetMatrix().pos - seen[size_t(i)].second).Length(), 0.0f, 1e-3f) << "back at " << i;
    }
    stream.SetDirection(1);
    for (int32_t i = 13; i < 50; i += 4)
    {
        stream.PlayTo(seen[size_t(i)].first);
        EXPECT_NEAR((f.GetMatrix().pos - seen[size_t(i)].second).Length(), 0.0f, 1e-3f) << "forward at " << i;
    }
}

TEST_F(FollowerTest, APhysicalReplayShowsItsPoseRecords)
{
    TReplayStream& stream = m_World.Stream();
    TReplayClient ticker;
    const int32_t tick = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, ticker.GetClientId()});
    const uint8_t byte = 0;
    stream.BeginFrame(0.0f);
    Pathfollower& f = Make("\"none\" \"loop.hie\" \"box.txt\" 5.0 0 0 1.0 0 0\n");
    std::vector<Vec3> kinematic;
    float t = 0.0f;
    for (int32_t i = 0; i < 40; ++i)
    {
        stream.EndFrame();
        t += 0.04f;
        stream.BeginFrame(t);
        stream.WriteRecord(tick, &byte, 1);
        if (i == 5)
            f.GetBody()->m_hitKind = RB_HIT_CONTACT;
        f.Update(0.04f);
        if (i == 5)
        {
            Pose knocked = f.GetBody()->m_pose;
            knocked.pos.y += 3.0f;
            f.GetBody()->SetPose(knocked);
        }
        TDynamics::Step(0.04f);
        if (i < 5)
            kinematic.push_back(f.GetMatrix().pos);
        ASSERT_EQ(f.IsPhysical(), i >= 5) << i;
    }
    stream.EndFrame();
    stream.SetMode(REPLAY_MODE_PLAYBACK);

    // The pose records, oldest first: the switch, then one every 0.2 s or so.
    std::vector<std::pair<float, Pose>> records;
    const TReplayBlock* at = stream.GetOldest();
    float when = 0.0f;
    const void* payload = nullptr;
    while (stream.FindRecord(1, f.GetPoseChannel(), when, payload, 1e9f, at) == REPLAY_FIND_FOUND && payload)
    {
        Pose p;
        std::memcpy(&p, payload, FOLLOWER_POSE_RECORD_SIZE);
        records.push_back({when, p});
    }
    ASSERT_GE(records.size(), 6u);
    EXPECT_NEAR(records[0].first, 0.24f, 1e-4f);
    const auto expectShown = [&](const std::pair<float, Pose>& r) {
        const Pose shown = f.GetRenderPose();
        EXPECT_NEAR((shown.pos - r.second.pos).Length(), 0.0f, 1e-4f) << "at " << r.first;
        // Component by component, as the replay check compares them.
        const float dq[4] = {shown.q.x - r.second.q.x, shown.q.y - r.second.q.y, shown.q.z - r.second.q.z,
                             shown.q.w - r.second.q.w};
        for (const float d : dq)
            EXPECT_NEAR(d, 0.0f, 1e-4f) << "at " << r.first;
    };
    stream.SetDirection(-1);
    for (size_t k = records.size(); k-- > 0;)
    {
        stream.PlayTo(records[k].first);
        expectShown(records[k]);
    }
    // Before the hit it ran its path again.
    for (int32_t i = 4; i >= 0; --i)
    {
        stream.PlayTo(0.04f * float(i + 1));
        EXPECT_FALSE(f.IsPhysical());
        EXPECT_NEAR((f.GetMatrix().pos - kinematic[size_t(i)]).Length(), 0.0f, 1e-3f) << i;
    }
    stream.SetDirection(1);
    for (const auto& r : records)
    {
        stream.PlayTo(r.first);
        EXPECT_TRUE(f.IsPhysical());
        expectShown(r);
    }
}

TEST_F(FollowerTest, RefusedDefinitions)
{
    m_World.Add("list257.txt", "257\n");
    std::string many = "\"none\" \"none\" \"none\" 1.0 0 0 1.0 0 101";
    for (int32_t i = 0; i < 101; ++i)
        many += " 0";
    m_World.Add("list101.txt", "1 " + many + "\n");
    m_World.Add("listreal.txt", "1 \"none\" \"none\" \"none\" 1.0 0 0 1.0 0 2 1 2.5\n");
    m_World.Add("morph.txt", "OPT_SFX_ON_FRAMES \"BELL\" 500\n");
    m_World.Add("listkeys.txt", "1 \"morph.hie\" \"none\" \"none\" 1.0 0 0 1.0 0 1 1\n");
    const struct
    {
        const char* list;
        const char* error;
    } cases[] = {
        {"missing.txt", "Unable to retrieve asset: missing.txt"},
        {"list257.txt", "follower count 257"},
        {"list101.txt", "frame count 101"},
        {"listreal.txt", "2.5"},
        {"listkeys.txt", "sound key count 500"},
    };
    const int32_t bodies = TRigidBody::GetLiveCount();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.list);
        const std::string error = ErrorOf([&] { PathfollowerManager manager(c.list); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(TRigidBody::GetLiveCount(), bodies);
    }
    PathfollowerManager empty("");
    EXPECT_EQ(empty.GetCount(), 0);
}
}  // namespace
