// Keyed props: the key cycle's poses and velocities, stopping at a key, the network correction, the
// per-key sounds and what their descriptions are refused for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "library/props/AnimatedProp.h"
#include "tests/props/PropTestUtil.h"

using namespace proptest;

namespace
{
class AnimatedPropTest : public ::testing::Test
{
protected:
    // A keyed prop on the test model and floor with the given sound and keys text.
    std::unique_ptr<AnimatedProp> Make(const std::string& keys, const std::string& sound = "")
    {
        m_World.Add("keyed.txt", "\"prop.hie\" \"floor_col.txt\" \"" + sound + "\"\n" + keys);
        return std::make_unique<AnimatedProp>("keyed.txt");
    }
    static void Steps(AnimatedProp& prop, int n, float dt = kStep)
    {
        for (int i = 0; i < n; ++i)
            prop.Update(dt);
    }

    PropWorld m_World;
};

struct OneKeyCase
{
    const char* name;
    int steps;
    float segTime;  // into the 2-s key after the steps
};

class OneKeyTest : public AnimatedPropTest, public ::testing::WithParamInterface<OneKeyCase>
{
};

// A single key of 2 s turning 90 degrees about y: no easing, the prop turns linearly from the full
// angle back to none and jumps to the full angle again when the key repeats.
TEST_P(OneKeyTest, TurnsBackLinearlyAboutThePivot)
{
    const OneKeyCase& c = GetParam();
    auto prop = Make("1\n2.0 0.0 0.0 0.0 0.0 1.0 0.0 90.0\n");
    Steps(*prop, c.steps);
    EXPECT_NEAR(prop->m_fSegTime, c.segTime, 1e-4f);
    const float theta = 0.5f * kPi * (1.0f - c.segTime / 2.0f);
    // A point one unit along x from the pivot turns about y (row vectors: x goes towards -z).
    const Vec3 p = prop->LocalToWorld(kPivot + Vec3{1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(p.x, kPivot.x + std::cos(theta), 1e-4f);
    EXPECT_NEAR(p.y, kPivot.y, 1e-4f);
    EXPECT_NEAR(p.z, kPivot.z - std::sin(theta), 1e-4f);
    // The pivot stays where it is.
    const Vec3 pivot = prop->LocalToWorld(kPivot);
    EXPECT_NEAR((pivot - kPivot).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR(prop->m_AngularVelocity.y, -kPi / 4.0f, 1e-3f);
    EXPECT_NEAR(prop->m_AngularVelocity.x, 0.0f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Times, OneKeyTest,
                         ::testing::Values(OneKeyCase{"FirstStep", 1, 0.04f}, OneKeyCase{"Quarter", 25, 1.0f},
                                           OneKeyCase{"NearTheEnd", 49, 1.96f},
                                           OneKeyCase{"AfterTheJump", 51, 0.04f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two keys moving out by 4 along x and back: eased, halfway at the middle of each key, at rest at its
// ends, and the last key leads back to key 0's start.
TEST_F(AnimatedPropTest, TwoKeysEaseBetweenTheirStartPoses)
{
    auto prop = Make("2\n1.0 4.0 0.0 0.0 0.0 0.0 0.0 0.0\n1.0 -4.0 0.0 0.0 0.0 0.0 0.0 0.0\n");
    prop->Update(kStep);
    const float startSpeed = prop->m_LinearVelocity.x;
    Steps(*prop, 11);
    const float before = prop->m_Pose.pos.x;
    prop->Update(0.02f);
    // At the middle of key 0 (0.5 s): halfway, at the eased curve's top speed of 2 pi.
    EXPECT_EQ(prop->m_iCurKey, 0);
    EXPECT_NEAR(prop->m_fSegTime, 0.5f, 1e-4f);
    EXPECT_NEAR(prop->m_Pose.pos.x, 2.0f, 1e-3f);
    EXPECT_NEAR((prop->m_Pose.pos.x - before) / 0.02f, 2.0f * kPi, 0.01f);
    EXPECT_LT(startSpeed, 0.1f * 2.0f * kPi);
    // The middle of key 1 (1.5 s): halfway back.
    prop->Update(0.5f);
    prop->Update(0.5f);
    EXPECT_EQ(prop->m_iCurKey, 1);
    EXPECT_NEAR(prop->m_Pose.pos.x, 2.0f, 1e-3f);
    EXPECT_LT(prop->m_LinearVelocity.x, 0.0f);
    // And past the cycle's end it is home again.
    prop->Update(0.5f);
    prop->Update(0.02f);
    EXPECT_EQ(prop->m_iCurKey, 0);
    EXPECT_NEAR(prop->m_Pose.pos.x, 0.0f, 0.01f);
}

struct AxisCase
{
    const char* name;
    const char* axis;
    float startAngle;  // of key 1, degrees
};

class KeyAxisTest : public AnimatedPropTest, public ::testing::WithParamInterface<AxisCase>
{
};

// An axis shorter than the square root of 0.1 leaves the running rotation as it was; the key itself
// still turns the prop.
TEST_P(KeyAxisTest, ShortAxesDoNotTurnTheFollowingKeys)
{
    const AxisCase& c = GetParam();
    auto prop = Make(std::string("2\n1.0 0.0 0.0 0.0 ") + c.axis + " 90.0\n1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0\n");
    const Quat identity{0, 0, 0, 1};
    EXPECT_NEAR(AngleBetween(prop->GetKey(1).startPose.q, identity) * 180.0f / kPi, c.startAngle, 1e-2f);
    Steps(*prop, 10);
    EXPECT_GT(AngleBetween(prop->m_Pose.q, identity), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Axes, KeyAxisTest,
                         ::testing::Values(AxisCase{"Unit", "0.0 1.0 0.0", 90.0f},
                                           AxisCase{"Short", "0.0 0.3 0.0", 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sent to key 1 from a standstill at key 0: it runs through key 0 and stops on entering key 1, writing
// a start and a stop record.
TEST_F(AnimatedPropTest, StartUntilKeyStopsOnEnteringTheKey)
{
    auto prop = Make("2\n1.0 4.0 0.0 0.0 0.0 0.0 0.0 0.0\n1.0 -4.0 0.0 0.0 0.0 0.0 0.0 0.0\n");
    prop->Stop();
    TReplayStream& stream = m_World.Stream();
    for (int i = 0; i < 50; ++i)
    {
        stream.BeginFrame(float(i) * kStep);
        if (i == 0)
            prop->StartUntilKey(1);
        prop->Update(kStep);
        stream.EndFrame();
    }
    EXPECT_TRUE(prop->m_bStopped);
    EXPECT_EQ(prop->m_iCurKey, 1);
    EXPECT_LT(prop->m_fSegTime, 0.1f);
    // The stopping step keeps the pose of the step before: the end of key 0.
    EXPECT_NEAR(prop->m_Pose.pos.x, 4.0f, 0.02f);
    EXPECT_EQ(prop->m_LinearVelocity.LengthSq(), 0.0f);
    uint32_t records = 0;
    for (const TReplayBlock* b = stream.GetOldest(); b; b = stream.GetNextBlock(b))
        records += stream.GetBlockRecordCount(b);
    EXPECT_EQ(records, 2u);
}

struct SyncCase
{
    const char* name;
    float localTime;  // into the 10-s cycle of two 5-s keys
    float remoteSegTime;
    int32_t remoteKey;
    float correction;
};

class SyncTest : public AnimatedPropTest, public ::testing::WithParamInterface<SyncCase>
{
};

// The server's time is reached over the next ten steps, the shorter way round the cycle.
TEST_P(SyncTest, CorrectsOverTheWindowTheShorterWay)
{
    const SyncCase& c = GetParam();
    auto prop = Make("2\n5.0 1.0 0.0 0.0 0.0 0.0 0.0 0.0\n5.0 -1.0 0.0 0.0 0.0 0.0 0.0 0.0\n");
    prop->m_iCurKey = c.localTime < 5.0f ? 0 : 1;
    prop->m_fSegTime = c.localTime < 5.0f ? c.localTime : c.localTime - 5.0f;
    prop->SyncTo(c.remoteSegTime, c.remoteKey);
    EXPECT_NEAR(prop->m_fSyncRate, c.correction / 10.0f, 1e-5f);
    EXPECT_EQ(prop->m_iSyncStepsLeft, 10);
    const float before = prop->m_fSegTime + (prop->m_iCurKey == 1 ? 5.0f : 0.0f);
    Steps(*prop, 10);
    const float after = prop->m_fSegTime + (prop->m_iCurKey == 1 ? 5.0f : 0.0f);
    float moved = after - before;
    if (moved < -5.0f)
        moved += 10.0f;
    EXPECT_NEAR(moved, 10.0f * kStep + c.correction, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncTest,
                         ::testing::Values(SyncCase{"Behind", 3.05f, 3.0f, 0, -0.05f},
                                           SyncCase{"RemoteJustBeforeTheEnd", 0.1f, 4.9f, 1, -0.2f},
                                           SyncCase{"LocalJustBeforeTheEnd", 9.9f, 0.1f, 0, 0.2f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sound description: the ambient sample, an ignored block word, then per key a sample to play,
// a stop of key 0's voice and an entry that does nothing.
TEST_F(AnimatedPropTest, KeySoundsPlayAndStopAtTheirKeys)
{
    m_World.Add("keyed_sfx.txt", "AMBIENT_SFX \"HUM\"\nRUMBLE\nSFX_ON_MOVEMENT 3\n\"BELL\"\nCMD_STOP_SFX 0\nCMD_NOPE\n");
    auto prop = Make("3\n1.0 0.0 2.0 0.0 0.0 0.0 0.0 0.0\n1.0 0.0 -2.0 0.0 0.0 0.0 0.0 0.0\n"
                     "1.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n",
                     "keyed_sfx.txt");
    EXPECT_EQ(prop->m_iAmbientSample, 7);
    ASSERT_EQ(prop->m_iSoundKeyCount, 3);
    // Key 1, key 2, then key 0 of the next cycle, then key 1 again.
    Steps(*prop, 102);
    const std::vector<SoundMsg>& heard = Heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].sample, 5);
    EXPECT_EQ(heard[0].message, PROP_SOUNDMSG_PLAY);
    EXPECT_NEAR((heard[0].position - kPivot).Length(), 0.0f, 1e-3f);
    EXPECT_EQ(heard[1].message, PROP_SOUNDMSG_STOP);
    EXPECT_EQ(heard[1].handle, 101);
    EXPECT_EQ(prop->m_KeyVoice[0], -1);

    // The ambient sound: full volume while moving, 0.2 standing still, on the one voice.
    Heard().clear();
    prop->Update(kStep);
    prop->UpdateAmbientSound();
    prop->Stop();
    prop->Update(kStep);
    prop->UpdateAmbientSound();
    ASSERT_EQ(Heard().size(), 2u);
    EXPECT_EQ(Heard()[0].sample, 7);
    EXPECT_FLOAT_EQ(Heard()[0].volume, 1.0f);
    EXPECT_FLOAT_EQ(Heard()[1].volume, 0.2f);
    EXPECT_EQ(Heard()[0].handle, -1);
    EXPECT_EQ(Heard()[1].handle, 101);
}

struct RefusalCase
{
    const char* name;
    const char* description;
    const char* expect;  // a piece of the error's text
};

class PropRefusalTest : public AnimatedPropTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(PropRefusalTest, IsAFatalErrorNamingTheFile)
{
    const RefusalCase& c = GetParam();
    m_World.Add("bad_sfx.txt", "SFX_ON_MOVEMENT 2 \"BELL\" CMD_STOP_SFX 2\n");
    m_World.Add("neg_sfx.txt", "SFX_ON_MOVEMENT -1\n");
    m_World.Add("bad.txt", c.description);
    const std::string error = ErrorOf([] { AnimatedProp prop("bad.txt"); });
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, PropRefusalTest,
    ::testing::Values(
        RefusalCase{"NoKeys", "\"prop.hie\" \"floor_col.txt\" \"\" 0\n", "\"bad.txt\" cannot be used: it has no keys"},
        RefusalCase{"NegativeCount", "\"prop.hie\" \"floor_col.txt\" \"\" -3\n", "\"bad.txt\" cannot be used"},
        RefusalCase{"ZeroDuration", "\"prop.hie\" \"floor_col.txt\" 1 0.0 0.0 0.0 0.0 0.0 1.0 0.0 90.0\n",
                    "\"bad.txt\" cannot be used: a key's duration"},
        RefusalCase{"NegativeDuration",
                    "\"prop.hie\" \"floor_col.txt\" 2 1.0 0.0 0.0 0.0 0.0 1.0 0.0 9.0 -1.0 0.0 0.0 0.0 0.0 1.0 0.0 9.0\n",
                    "\"bad.txt\" cannot be used: a key's duration"},
        RefusalCase{"InfiniteReal",
                    "\"prop.hie\" \"floor_col.txt\" 1 "
                    "9999999999999999999999999999999999999999999999999.0 0.0 0.0 0.0 0.0 1.0 0.0 9.0\n",
                    "\"bad.txt\" cannot be used"},
        RefusalCase{"FarBelowAStep", "\"prop.hie\" \"floor_col.txt\" 1 0.0000001 0.0 0.0 0.0 0.0 1.0 0.0 90.0\n",
                    "\"bad.txt\" cannot be used: a key's duration"},
        RefusalCase{"HugeMotion",
                    "\"prop.hie\" \"floor_col.txt\" 1 0.01 0.0 0.0 0.0 0.0 1.0 0.0 "
                    "99999999999999999999999999999999999999.0\n",
                    "\"bad.txt\" cannot be used: a key's motion"},
        RefusalCase{"CountBeyondTheText", "\"prop.hie\" \"floor_col.txt\" 100000 1.0 0.0 0.0 0.0 0.0 1.0 0.0 9.0\n",
                    "\"bad.txt\" cannot be used: its key count"},
        RefusalCase{"MissingModel", "\"nomodel.hie\" \"floor_col.txt\" 1 1.0 0.0 0.0 0.0 0.0 1.0 0.0 9.0\n",
                    "Unable to retrieve asset: nomodel.hie"},
        RefusalCase{"StopOfAKeyOutsideTheList",
                    "\"prop.hie\" \"floor_col.txt\" \"bad_sfx.txt\" 1 1.0 0.0 0.0 0.0 0.0 1.0 0.0 9.0\n",
                    "\"bad_sfx.txt\" cannot be used"},
        RefusalCase{"NegativeSoundCount",
                    "\"prop.hie\" \"floor_col.txt\" \"neg_sfx.txt\" 1 1.0 0.0 0.0 0.0 0.0 1.0 0.0 9.0\n",
                    "\"neg_sfx.txt\" cannot be used"},
        RefusalCase{"NotAReal",
                    "\"prop.hie\" \"floor_col.txt\" 1 1.0 0.0 0.0 0.0 0.0 1.0 0.0 ninety"
                    "                                                                  \n",
                    "Error! Line"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnimatedPropTest, AMissingDescriptionIsNamed)
{
    EXPECT_NE(ErrorOf([] { AnimatedProp prop("absent.txt"); }).find("Unable to retrieve asset: absent.txt"),
              std::string::npos);
}
}  // namespace

namespace
{
// The shortest texts the counts allow still load: one key written last with nothing after it, and a
// sound list of one-letter words.
TEST_F(AnimatedPropTest, TheTightestTextsStillLoad)
{
    m_World.Add("tight_sfx.txt", "SFX_ON_MOVEMENT 3 a b c");
    m_World.Add("tight.txt", "\"prop.hie\" \"floor_col.txt\" \"tight_sfx.txt\" 1 1. 0. 0. 0. 0. 1. 0. 9.");
    AnimatedProp prop("tight.txt");
    EXPECT_EQ(prop.GetKeyCount(), 1);
    EXPECT_EQ(prop.m_iSoundKeyCount, 3);
}
}  // namespace

namespace
{
// The frames the dynamics reads agree with each other on a prop that turns and moves: a body's pose
// brought into the prop's frame comes back to the world through the prop's transform, and a point's
// velocity is how fast the prop carries it.
TEST_F(AnimatedPropTest, FramesAndPointVelocitiesAgree)
{
    auto prop = Make("1\n2.0 0.0 0.0 0.0 0.0 1.0 0.0 90.0\n");
    Steps(*prop, 10);
    Pose body{{0.0f, 0.0f, 0.0f, 1.0f}, {3.0f, 1.0f, -2.0f}};
    body.q.RotateAxis(Vec3{1.0f, 0.0f, 0.0f}, 0.7f);
    const Vec3 corner{0.5f, -0.25f, 1.0f};
    Vec3 world, local;
    body.TransformPoint(&world, corner);
    prop->ToLocalPose(body).TransformPoint(&local, corner);
    EXPECT_NEAR((prop->LocalToWorld(local) - world).Length(), 0.0f, 1e-4f);
    EXPECT_NEAR((prop->WorldToLocal(world) - local).Length(), 0.0f, 1e-4f);
    prop->ToLocalPosePrev(body).TransformPoint(&local, corner);
    EXPECT_NEAR((prop->LocalToWorldPrev(local) - world).Length(), 0.0f, 1e-4f);

    // Carried over the next step: the point fixed to the prop moves at its point velocity.
    const Vec3 fixed = prop->WorldToLocal(world);
    const Vec3 velocity = prop->GetPointVelocity(world);
    prop->Update(0.001f);
    const Vec3 moved = (prop->LocalToWorld(fixed) - world) * (1.0f / 0.001f);
    EXPECT_NEAR((moved - velocity).Length(), 0.0f, 0.01f * velocity.Length() + 1e-3f);
    EXPECT_GT(velocity.Length(), 0.1f);
    // Normals turn with the prop and do not move.
    const Vec3 n = prop->NormalToWorld(Vec3{0.0f, 0.0f, 1.0f});
    const Vec3 along = prop->LocalToWorld(kPivot + Vec3{0.0f, 0.0f, 1.0f}) - prop->LocalToWorld(kPivot);
    EXPECT_NEAR((n - along).Length(), 0.0f, 1e-4f);
}
}  // namespace
