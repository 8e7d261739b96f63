// What the car carries besides its body, on the demo car: bottle flames put out by water, and the
// towed mortar tail.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TConstraint.h"
#include "library/foundation/TReplayStream.h"
#include "library/sound/SoundMessages.h"
#include "tests/car/CarFixture.h"

namespace
{
struct Message
{
    int32_t sample;
    uint32_t message;
    int32_t handle;
};
// Global because the sound front takes plain functions, which cannot reach the fixture. SetUp
// empties it, so no test sees the messages of the one before.
std::vector<Message> g_Messages;

int32_t FindHook(const char* name)
{
    return std::strcmp(name, "BOTTLE") == 0 ? 30 : -1;
}
// The car keeps this answer as its voice: 7 after a play, and a negative number after a stop,
// which marks the voice as free.
int32_t Msg2DHook(int32_t sample, float /*volume*/, uint32_t message, float /*pitch*/, int32_t handle)
{
    g_Messages.push_back({sample, message, handle});
    // A play gets a voice; a stop answers that the voice is gone.
    return message == 1 ? 7 : -1;
}
const TSoundFront kFront{FindHook, Msg2DHook, nullptr};

// Runs the car with a replay stream and a recording sound front. The stream is in place before the
// base fixture is set up and goes only after that fixture is torn down, so the car has it from
// start to end.
class CarAttachments : public cartest::CarFixture
{
protected:
    void SetUp() override
    {
        m_pStream = std::make_unique<TReplayStream>(1u << 20);
        g_pReplayStream = m_pStream.get();
        cartest::CarFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        Sound_SetFront(&kFront);
        g_Messages.clear();
    }
    void TearDown() override
    {
        Sound_SetFront(nullptr);
        cartest::CarFixture::TearDown();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }

    // The headers of the second channel's records in the newest block.
    std::vector<uint32_t> FlameHeaders() const
    {
        std::vector<uint32_t> out;
        const TReplayBlock* newest = m_pStream->GetNewest();
        const uint8_t* p = reinterpret_cast<const uint8_t*>(newest) + TReplayStream::BLOCK_HEADER_SIZE;
        for (uint32_t i = 0; i < m_pStream->GetBlockRecordCount(newest); ++i)
        {
            uint32_t word, header;
            std::memcpy(&word, p, 4);
            std::memcpy(&header, p + TReplayStream::RECORD_HEADER_SIZE, 4);
            // A record's first word holds the channel in its low 16 bits and the payload's length
            // in the high 16. With 0x00040002, for instance, the channel is 2, and p moves on by
            // the record header plus 4 bytes. The payload's own first word is the header collected
            // here.
            if ((word & 0xFFFFu) == (uint32_t(m_pCar->m_ReplayChannels[1]) & 0xFFFFu))
                out.push_back(header);
            p += TReplayStream::RECORD_HEADER_SIZE + (word >> 16);
        }
        return out;
    }

    std::unique_ptr<TReplayStream> m_pStream;
};
}  // namespace

// Water puts every bottle flame out with its removal record, so that playback backward finds each
// flame's start again, and the fire's loop stops with them.
TEST_F(CarAttachments, WaterRemovesBottleFlamesWithTheirRecordsAndStopsTheFireVoice)
{
    PlaceOnRoad();
    m_pCar->m_SampleFire = 31;
    const Vec3 centre = m_pCar->m_pBody->m_prevPose.pos;
    m_pStream->SetMode(REPLAY_MODE_RECORD);
    m_pStream->BeginFrame(1.0f);
    for (int32_t i = 0; i < 3; ++i)
        m_pCar->AddBottleFlame(centre + Vec3{0.0f, 1.0f, float(i)});
    m_pStream->EndFrame();
    ASSERT_EQ(m_pCar->m_ActiveFlames, 3);
    ASSERT_EQ(m_pCar->m_Voices[CAR_VOICE_FIRE], 7);

    // The play message of the lighting is dropped, and the dousing gets a frame of its own, so
    // what is checked below belongs to the water alone.
    g_Messages.clear();
    m_pStream->BeginFrame(2.0f);
    m_pCar->m_pBody->m_flags |= RB_IN_WATER;
    m_pCar->DouseFiresInWater();
    m_pStream->EndFrame();
    m_pCar->m_pBody->m_flags &= ~RB_IN_WATER;

    EXPECT_EQ(m_pCar->m_ActiveFlames, 0);
    EXPECT_EQ(m_pCar->m_pCurrentFlame, nullptr);
    EXPECT_EQ(FlameHeaders(), (std::vector<uint32_t>{0xB000000u, 0xB000000u, 0xB000000u}));
    // Three flames share one fire voice, so they end in one stop and not three.
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0].sample, 31);
    EXPECT_EQ(g_Messages[0].message, 0x26u) << "a stop with fade-out";
    EXPECT_EQ(g_Messages[0].handle, 7);
    EXPECT_LT(m_pCar->m_Voices[CAR_VOICE_FIRE], 0);

    // Without flames the water has nothing to say to the sound.
    g_Messages.clear();
    // The voice was given up with the last flame, so a second dousing must not send another stop.
    m_pCar->m_pBody->m_flags |= RB_IN_WATER;
    m_pCar->DouseFiresInWater();
    m_pCar->m_pBody->m_flags &= ~RB_IN_WATER;
    EXPECT_TRUE(g_Messages.empty());
}

namespace
{
Vec3 InCarFrame(const TCar& car, const Vec3& world)
{
    Vec3 local;
    car.m_pBody->m_pose.InverseTransformPoint(&local, world);
    return local;
}
}  // namespace

TEST_F(CarAttachments, TheMortarTailHangsBehindOnThreeJointsAndGoesAsItCame)
{
    // The list is shared by everything in the world, so the test compares with this count instead
    // of expecting fixed numbers.
    const int32_t listsBefore = TArticulatedBody::ArticulatedBodyList.Count();
    PlaceOnRoad();
    TCar& car = *m_pCar;
    car.LoadMortarTail();
    ASSERT_NE(car.m_pMortarBodies[0], nullptr);
    ASSERT_NE(car.m_pMortarModels[0], nullptr);
    ASSERT_NE(car.m_pMortarModels[1], nullptr);
    EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), listsBefore + 1);
    EXPECT_EQ(car.m_bMortarTail, 0) << "loaded, not fitted";

    car.FitMortarTail();
    ASSERT_EQ(car.m_bMortarTail, 1);
    const AABox& box = car.m_pBody->m_pShape->m_localBox;
    // Forward is positive z, so the rear end is the low side of the box.
    const float rear = box.centre.z - box.half.z;
    const float behind[3] = {0.0f, 1.8f, 3.6f};
    for (int32_t i = 0; i < 3; ++i)
    {
        const Vec3 at = InCarFrame(car, car.m_pMortarBodies[i]->m_pose.pos);
        EXPECT_NEAR(at.x, 0.0f, 1e-4f) << i;
        EXPECT_NEAR(at.y, 0.5f, 1e-4f) << i;
        EXPECT_NEAR(at.z, rear - 1.3f - behind[i], 1e-4f) << i;
        // The segment's x axis along the car.
        Vec3 axis, forward;
        car.m_pMortarBodies[i]->m_pose.Rotate(&axis, Vec3{1.0f, 0.0f, 0.0f});
        car.m_pBody->m_pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
        EXPECT_NEAR(DotProduct(axis, forward), 1.0f, 1e-4f) << i;
    }
    // The reference holds through fitting, release and unfitting, which change only the joint
    // count. It must not be used after FreeMortarTail.
    const TArticulatedBody& joints = *car.m_pMortarBodies[0]->m_pArticulatedBody;
    EXPECT_EQ(joints.m_count, 3);
    // The segments are 1.8 apart, so each joint lies 0.9 from a segment's middle. The hitch at
    // rear - 0.4 is 0.9 ahead of the first segment at rear - 1.3, and -0.9 on a segment's x axis
    // is its back end, halfway to the next one.
    const struct
    {
        TRigidBody* a;
        TRigidBody* b;
        Vec3 anchor;
        float limit;
    } expected[] = {
        {car.m_pBody, car.m_pMortarBodies[0], Vec3{0.0f, 0.5f, rear - 0.4f}, 0.3f},
        {car.m_pMortarBodies[0], car.m_pMortarBodies[1], Vec3{-0.9f, 0.0f, 0.0f}, 0.0f},
        {car.m_pMortarBodies[1], car.m_pMortarBodies[2], Vec3{-0.9f, 0.0f, 0.0f}, 0.8f},
    };
    for (int32_t i = 0; i < 3; ++i)
    {
        const TConstraint* j = car.m_pMortarJoints[i];
        ASSERT_NE(j, nullptr) << i;
        EXPECT_EQ(j->m_pBodyA, expected[i].a) << i;
        EXPECT_EQ(j->m_pBodyB, expected[i].b) << i;
        EXPECT_NEAR((j->m_anchorA - expected[i].anchor).Length(), 0.0f, 1e-5f) << i;
        EXPECT_EQ(j->m_limit1, expected[i].limit) << i;
    }
    // Starts at 1 because only the two trailing segments have their own collision switched off.
    // The first segment collides on their behalf, with them as its children 0 and 1.
    for (int32_t i = 1; i < 3; ++i)
    {
        EXPECT_TRUE(car.m_pMortarBodies[i]->IsSimulated()) << i;
        EXPECT_FALSE(car.m_pMortarBodies[i]->InBodyCollision()) << i;
        EXPECT_FALSE(car.m_pMortarBodies[i]->InWorldCollision()) << i;
        EXPECT_TRUE(car.m_pMortarBodies[0]->ChildCollides(i - 1)) << i;
    }
    car.FitMortarTail();
    EXPECT_EQ(joints.m_count, 3) << "fitted already: nothing changes";

    // Released, the tail lies free: only the hitch goes.
    car.ReleaseMortarTail();
    EXPECT_EQ(car.m_bMortarReleased, 1);
    EXPECT_EQ(joints.m_count, 2);
    EXPECT_EQ(car.m_pMortarJoints[0], nullptr);
    car.FitMortarTail();
    EXPECT_EQ(car.m_bMortarReleased, 0);
    EXPECT_EQ(joints.m_count, 3) << "fitted again, on three joints";

    // A split lets it go.
    car.SplitBody(2);
    EXPECT_EQ(car.m_bMortarReleased, 1);
    EXPECT_EQ(joints.m_count, 2);
    car.Unsplit();
    car.FitMortarTail();
    // Placing the car fits the tail again behind it where it now stands.
    Pose pose = car.m_pBody->m_pose;
    pose.pos.z += 5.0f;
    car.SetPose(pose);
    EXPECT_EQ(car.m_bMortarTail, 1);
    EXPECT_EQ(car.m_bMortarReleased, 0);
    EXPECT_EQ(joints.m_count, 3);
    EXPECT_EQ(car.m_pMortarJoints[0]->m_pBodyA, car.m_pBody);
    // The last segment is 1.3 + 3.6 = 4.9 behind the rear, the same place as at the first fitting,
    // although the car has moved.
    EXPECT_NEAR(InCarFrame(car, car.m_pMortarBodies[2]->m_pose.pos).z, rear - 4.9f, 1e-4f);

    // Stepped and drawn with the car.
    LogicSteps(3);
    car.UpdateVisuals(cartest::kLogicStep, 1.0f, 0.0f);
    car.Draw(false);

    // Unfitting takes the joints away and the bodies out of the simulation but keeps them loaded,
    // which is why the next FitMortarTail needs no new load.
    car.UnfitMortarTail();
    EXPECT_EQ(car.m_bMortarTail, 0);
    EXPECT_EQ(joints.m_count, 0);
    for (TRigidBody* body : car.m_pMortarBodies)
        EXPECT_FALSE(body->IsSimulated());
    car.FitMortarTail();
    // Called while the tail is still fitted, so freeing has to undo the fitting by itself.
    car.FreeMortarTail();
    EXPECT_EQ(car.m_pMortarBodies[0], nullptr);
    EXPECT_EQ(car.m_bMortarTail, 0);
    EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), listsBefore) << "the list as it was";

    // A car that goes with its tail fitted takes the tail with it.
    car.LoadMortarTail();
    car.FitMortarTail();
    const int32_t withTail = TArticulatedBody::ArticulatedBodyList.Count();
    // From here on the reference car is dangling; only the count taken before may be used.
    m_pCar.reset();
    EXPECT_EQ(TArticulatedBody::ArticulatedBodyList.Count(), withTail - 2) << "the tail's list and the car's own";
}
