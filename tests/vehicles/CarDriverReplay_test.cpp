// The driver's replay channels on the demo car: the car-state record's layout, the car carried
// between pose records both ways, bends, splits and granite undone by a reversal, the replay viewer's
// questions, damaged records skipped, and the car's bottle flames through a playback both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ai/PedManager.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TReplayStream.h"
#include "library/scene/MeshPositions.h"
#include "library/scene/THierarchy.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/carsim/CarsimScene.h"
#include "vehicles/CarDriver.h"

namespace
{
class ReplayCar : public CarDriver
{
public:
    ReplayCar() : CarDriver(0, CARSIM_CAR_DESCRIPTOR, false) { m_Car.Reset(); }
    void ReadControls(float /*dt*/) override {}
};

// Three pedestrians the manager knows by their place; only their addresses are ever used.
class FakePeds : public PedManager
{
public:
    int32_t NumPeds() const override { return 3; }
    Pedestrian* GetPed(int32_t index) const override
    {
        return index >= 0 && index < 3 ? reinterpret_cast<Pedestrian*>(const_cast<char*>(&m_Slots[index])) : nullptr;
    }
    char m_Slots[3] = {};
};

Pose At(float x, float z, float yaw)
{
    Pose p;
    p.q = Quat{0.0f, std::sin(0.5f * yaw), 0.0f, std::cos(0.5f * yaw)};
    p.pos = Vec3{x, CARSIM_START_HEIGHT, z};
    return p;
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        le_PutU32(out, w);
    return out;
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class DriverReplayTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        m_pStream = std::make_unique<TReplayStream>(1u << 22);
        g_pReplayStream = m_pStream.get();
        VehicleWorldFixture::SetUp();
    }
    void TearDown() override
    {
        VehicleWorldFixture::TearDown();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }
    // One recorded frame at time t.
    void Frame(float t, const std::function<void()>& work)
    {
        m_pStream->SetMode(REPLAY_MODE_RECORD);
        m_pStream->BeginFrame(t);
        g_CarGameValues.fGameTime = t;
        work();
        m_pStream->EndFrame();
    }
    void Play(int32_t direction, float t)
    {
        m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
        m_pStream->SetDirection(direction);
        m_pStream->PlayTo(t);
    }
    // The car placed and its state record written, as at the end of a frame.
    static void PlaceAndRecord(ReplayCar& car, const Pose& pose)
    {
        car.SetPose(pose);
        car.m_Car.m_pBody->m_velocity = pose.pos;
        car.WriteCarStateRecord();
    }
    // The payload of this channel's record in the newest block.
    std::vector<uint8_t> NewestRecord(int32_t channel)
    {
        m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
        float t = 0.0f;
        const void* payload = nullptr;
        // A search starts past the block it is given.
        const TReplayBlock* from = m_pStream->GetPreviousBlock(m_pStream->GetNewest());
        m_pStream->FindRecord(1, channel, t, payload, 1.0e6f, from);
        std::vector<uint8_t> out;
        if (payload)
        {
            const auto* p = static_cast<const uint8_t*>(payload);
            out.assign(p, p + TReplayStream::GetPayloadLength(payload));
        }
        m_pStream->SetMode(REPLAY_MODE_OFF);
        return out;
    }

    std::unique_ptr<TReplayStream> m_pStream;
};

std::vector<Vec3> BodyVertices(const TCar& car)
{
    std::vector<Vec3> out;
    const THierarchy* h = car.m_pHierarchy;
    for (int32_t m = 0; m < h->m_iMeshCount; ++m)
        if (h->m_ppMeshes[m])
            hie_ForEachPosition(h->m_ppMeshes[m], [&](uint8_t* p, int32_t) { out.push_back(hie_LoadVec3(p)); });
    return out;
}

float F32(const std::vector<uint8_t>& b, size_t at)
{
    return le_ReadF32(b.data() + at);
}

TEST_F(DriverReplayTest, TheCarStateRecordHasAFixedLayoutWithPlaceholders)
{
    ReplayCar car;
    Frame(0.0f, [&] { PlaceAndRecord(car, At(0.0f, 0.0f, 0.0f)); });
    Frame(1.0f, [&] { PlaceAndRecord(car, At(3.0f, 4.0f, 0.5f)); });
    const std::vector<uint8_t> record = NewestRecord(car.m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE]);

    const TCar& c = car.m_Car;
    const int32_t further = c.m_pHierarchy->m_iBodyCount > 1 ? c.m_pHierarchy->m_iBodyCount - 1 : 0;
    const size_t expected = 40 + 32 * size_t(c.m_WheelCount) + 28 * size_t(further) + 28 + 3 * 28;
    ASSERT_EQ(record.size(), expected);
    EXPECT_EQ(car.GetCarStateRecordLength(), expected);
    const Pose& body = c.m_pBody->m_renderPose;
    const float head[10] = {body.q.x, body.q.y, body.q.z, body.q.w, body.pos.x, body.pos.y, body.pos.z, 3.0f,
                            CARSIM_START_HEIGHT, 4.0f};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(F32(record, 4 * size_t(i)), head[i]) << "float " << i;
    // The first wheel's spin follows its pose.
    EXPECT_EQ(F32(record, 40 + 28), c.m_pWheels[0].m_Spin);
    // Not split, no tail: the last four poses are placeholders.
    for (size_t k = 0; k < 4; ++k)
    {
        const size_t at = record.size() - 28 * (4 - k);
        const float placeholder[7] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 9999.9f, 0.0f};
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(F32(record, at + 4 * i), placeholder[i]) << "pose " << k << " float " << i;
    }
}

// The towed tail's three bodies take the last three poses while it is fitted, placeholders once it is
// not: the record keeps its length either way.
TEST_F(DriverReplayTest, TheTailsBodiesFillTheirPlacesWhileFitted)
{
    ReplayCar car;
    TCar& c = car.m_Car;
    c.LoadMortarTail();
    c.FitMortarTail();
    ASSERT_TRUE(c.m_bMortarTail);
    const int32_t channel = car.m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE];
    Frame(0.0f, [&] { car.WriteCarStateRecord(); });
    Frame(1.0f, [&] { car.WriteCarStateRecord(); });
    const std::vector<uint8_t> fitted = NewestRecord(channel);
    c.UnfitMortarTail();
    Frame(2.0f, [&] { car.WriteCarStateRecord(); });
    const std::vector<uint8_t> unfitted = NewestRecord(channel);
    ASSERT_EQ(fitted.size(), car.GetCarStateRecordLength());
    ASSERT_EQ(unfitted.size(), fitted.size());
    for (size_t k = 0; k < 3; ++k)
    {
        const size_t at = fitted.size() - 28 * (3 - k);
        const Pose& pose = c.m_pMortarBodies[k]->m_renderPose;
        EXPECT_EQ(F32(fitted, at + 20), pose.pos.y) << "body " << k;
        EXPECT_EQ(F32(unfitted, at + 20), 9999.9f) << "body " << k;
    }
    c.FreeMortarTail();
}

// Records at 0.1-s steps along x: playback carries the car between them both ways, also after a
// turn in the middle; two records of the same time make the car jump to the later one.
TEST_F(DriverReplayTest, PlaybackInterpolatesBetweenPoseRecordsAndJumpsAtEqualTimes)
{
    ReplayCar car;
    for (int32_t i = 0; i <= 4; ++i)
        Frame(0.1f * float(i), [&] { PlaceAndRecord(car, At(float(i), 0.0f, 0.0f)); });
    car.SetPose(At(-50.0f, 0.0f, 0.0f));

    struct Case
    {
        int32_t direction;
        float t;
        float x;
    };
    const Case cases[] = {
        {-1, 0.35f, 3.5f}, {-1, 0.25f, 2.5f}, {-1, 0.15f, 1.5f}, {-1, 0.0f, 0.0f},
        {1, 0.05f, 0.5f},  {1, 0.15f, 1.5f},  {1, 0.3f, 3.0f},   {1, 0.35f, 3.5f},
        {-1, 0.32f, 3.2f}, {-1, 0.12f, 1.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction << " t " << c.t);
        Play(c.direction, c.t);
        EXPECT_NEAR(car.m_Car.m_pBody->m_renderPose.pos.x, c.x, 1e-4f);
        EXPECT_NEAR(car.m_Car.m_pBody->m_velocity.x, c.x, 1e-4f);
        // Drawn where it stands: the model pose follows the centre-of-mass pose.
        Pose model;
        rb_ModelPose(car.m_Car.m_pBody->m_renderPose, car.m_Car.m_pBody->m_centreOfMass, &model);
        EXPECT_EQ(model.pos.x, car.m_Car.m_pBody->m_renderModelPose.pos.x);
    }

    // The pair: the earlier and later record of one time.
    std::vector<uint8_t> earlier = NewestRecord(car.m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE]);
    std::vector<uint8_t> later = earlier;
    le_WriteU32(later.data() + 16, Bits(7.0f));
    m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
    m_pStream->SetDirection(1);
    car.m_pReplayEarlier = earlier.data();
    car.m_pReplayLater = later.data();
    car.m_ReplayEarlierTime = car.m_ReplayLaterTime = 0.4f;
    car.ApplyReplayEvent(car.m_ReplayChannels[DRIVER_CHANNEL_CAR_STATE], 0.4f, 0.4f, 0, nullptr);
    EXPECT_EQ(car.m_Car.m_pBody->m_renderPose.pos.x, 7.0f);
    car.OnReplayModeChanged(REPLAY_MODE_OFF);
    EXPECT_EQ(car.m_pReplayEarlier, nullptr);
    EXPECT_EQ(car.m_pReplayLater, nullptr);
}

TEST_F(DriverReplayTest, AReversalUndoesBendsWeldsAndGranite)
{
    ReplayCar car;
    const float angles[3] = {0.2f, -0.1f, 0.0f};
    const Vec3 pivot{0.0f, 1.0f, 1.2f};
    const int32_t bend = car.m_ReplayChannels[DRIVER_CHANNEL_BEND];
    const int32_t split = car.m_ReplayChannels[DRIVER_CHANNEL_SPLIT];
    const int32_t granite = car.m_ReplayChannels[DRIVER_CHANNEL_GRANITE];
    const std::vector<uint8_t> bendRecord = Words({uint32_t(DRIVER_BEND_BEND), Bits(angles[0]), Bits(angles[1]),
                                                   Bits(angles[2]), Bits(pivot.x), Bits(pivot.y), Bits(pivot.z),
                                                   Bits(-2.2f)});
    const std::vector<Vec3> vertices = BodyVertices(car.m_Car);
    // Between the events, frames with only the pose: the block a playback stops on is one of them,
    // so each event is on the far side of the stop whichever way the replay runs.
    const auto quiet = [&](float t) { Frame(t, [&] { car.WriteCarStateRecord(); }); };
    quiet(0.5f);
    Frame(1.0f, [&] { m_pStream->WriteRecord(bend, bendRecord.data(), uint32_t(bendRecord.size())); });
    quiet(1.5f);
    Frame(2.0f, [&] {
        const std::vector<uint8_t> r = Words({uint32_t(DRIVER_SPLIT_SPLIT), 0u});
        m_pStream->WriteRecord(split, r.data(), uint32_t(r.size()));
    });
    quiet(2.5f);
    Frame(3.0f, [&] {
        const std::vector<uint8_t> r = Words({uint32_t(DRIVER_SPLIT_JOIN)});
        m_pStream->WriteRecord(split, r.data(), uint32_t(r.size()));
    });
    quiet(3.5f);
    Frame(4.0f, [&] {
        // A change to granite records 0.
        const std::vector<uint8_t> r = Words({0u});
        m_pStream->WriteRecord(granite, r.data(), uint32_t(r.size()));
    });
    quiet(4.5f);

    struct Step
    {
        int32_t direction;
        float t;
        bool bent, split, granite;
    };
    const Step steps[] = {{-1, 0.5f, false, false, false}, {1, 1.5f, true, false, false},
                          {1, 2.5f, true, true, false},    {1, 3.5f, true, false, false},
                          {1, 4.5f, true, false, true},    {-1, 3.5f, true, false, false},
                          {-1, 2.5f, true, true, false},   {-1, 0.5f, false, false, false}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "direction " << s.direction << " t " << s.t);
        Play(s.direction, s.t);
        EXPECT_EQ(car.m_Car.m_bBent != 0, s.bent);
        EXPECT_EQ(car.m_Car.m_bSplit != 0, s.split);
        EXPECT_EQ(car.m_bSolidGranite != 0, s.granite);
        if (s.split)
        {
            EXPECT_EQ(car.m_Car.m_SplitAxis, 0) << "split again along the earlier axis";
        }
    }
    // Unbent, the body's vertices are where they were, to within rounding.
    const std::vector<Vec3> after = BodyVertices(car.m_Car);
    ASSERT_EQ(after.size(), vertices.size());
    int32_t off = 0;
    for (size_t i = 0; i < after.size(); ++i)
        off += (after[i] - vertices[i]).Length() > 1e-5f;
    EXPECT_EQ(off, 0);
}

TEST_F(DriverReplayTest, TheViewerFindsWhereTheCarWasAndWhomItHit)
{
    FakePeds peds;
    ScopedGlobal<PedManager*> keep{g_pPedManager};
    g_pPedManager = &peds;
    ReplayCar car;
    for (int32_t i = 0; i <= 40; ++i)
    {
        const float t = 0.1f * float(i);
        Frame(t, [&] {
            PlaceAndRecord(car, At(float(i), 0.0f, 0.0f));
            if (i == 15)
                car.RecordPedHit(peds.GetPed(2));
            if (i == 18)
                car.RecordPedHit(nullptr);
        });
    }
    Play(-1, 4.0f);
    Vec3 where{};
    ASSERT_TRUE(car.GetReplayStateBefore(2.0f, &where));
    EXPECT_NEAR(where.x, 20.0f, 0.5f) << "two seconds back";
    Pedestrian* hit = nullptr;
    float when = 0.0f;
    ASSERT_TRUE(car.FindRecentPedHit(3.0f, &hit, &when));
    EXPECT_EQ(hit, peds.GetPed(2));
    EXPECT_NEAR(when, 1.5f, 1e-4f);
    EXPECT_FALSE(car.FindRecentPedHit(1.0f, &hit, &when)) << "none within a second";
}

// Records that do not fit the car are skipped with one line each; the car stays as it was.
TEST_F(DriverReplayTest, DamagedRecordsAreSkippedWithALogLine)
{
    ReplayCar car;
    TempLog log;
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        int32_t channel;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"impact length past its record", DRIVER_CHANNEL_IMPACT, Words({8u, 0u}), "impact record"},
        {"impact length not whole words", DRIVER_CHANNEL_IMPACT, Words({3u, 0u}), "impact record"},
        {"impact too long", DRIVER_CHANNEL_IMPACT, Words({65532u}), "impact record"},
        {"bend angle no number", DRIVER_CHANNEL_BEND, Words({0u, Bits(nan), 0u, 0u, 0u, 0u, 0u, 0u}), "bend record"},
        {"bend of unknown kind", DRIVER_CHANNEL_BEND, Words({7u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}), "bend record"},
        {"bend short", DRIVER_CHANNEL_BEND, Words({0u, 0u}), "bend record"},
        {"split along y", DRIVER_CHANNEL_SPLIT, Words({0u, 1u}), "split record"},
        {"split without axis", DRIVER_CHANNEL_SPLIT, Words({0u}), "split record"},
        {"granite 2", DRIVER_CHANNEL_GRANITE, Words({2u}), "granite record"},
        {"car state short", DRIVER_CHANNEL_CAR_STATE, Words({0u, 0u, 0u}), "car-state record"},
    };
    m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
    const Pose before = car.m_Car.m_pBody->m_renderPose;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int lines = log.Count(c.line);
        car.ApplyReplayEvent(car.m_ReplayChannels[c.channel], 1.0f, 1.0f, uint32_t(c.bytes.size()), c.bytes.data());
        EXPECT_EQ(log.Count(c.line), lines + 1);
        EXPECT_FALSE(car.m_Car.m_bBent);
        EXPECT_FALSE(car.m_Car.m_bSplit);
        EXPECT_FALSE(car.m_bSolidGranite);
        EXPECT_EQ(car.m_Car.m_pBody->m_renderPose.pos.y, before.pos.y);
    }
}

// --- the car's bottle flames -----------------------------------------------------------------------

struct FlameState
{
    int32_t count;
    std::vector<float> starts;  // oldest first
    bool operator==(const FlameState&) const = default;
};

FlameState Flames(const TCar& car)
{
    FlameState s{car.m_ActiveFlames, {}};
    if (const TCarBottleFlame* newest = car.m_pCurrentFlame)
    {
        const TCarBottleFlame* f = newest->m_pNext;
        for (int32_t i = 0; i < car.m_ActiveFlames; ++i, f = f->m_pNext)
            s.starts.push_back(f->m_Flame.m_StartTime);
        EXPECT_EQ(f, newest->m_pNext) << "the ring closes";
    }
    return s;
}

// Flames at 1, 2 and 3 s that go out at 6, 7 and 8: a playback back and forth shows what the
// recording showed, in ring order, at every half second.
TEST_F(DriverReplayTest, BottleFlamesPlayBackBothWaysAsRecorded)
{
    ReplayCar car;
    TCar& c = car.m_Car;
    constexpr float kDt = 1.0f / 60.0f;
    std::vector<FlameState> shown;
    // Every frame writes the pose, so that each frame is a block a playback can stop on; the samples
    // are a quarter second off the flames' starts and ends.
    for (int32_t frame = 0; frame <= 600; ++frame)
    {
        const float t = float(frame) * kDt;
        Frame(t, [&] {
            if (frame == 60 || frame == 120 || frame == 180)
                c.AddBottleFlame(c.m_pBody->m_pose.pos + Vec3{0.0f, 1.0f, 0.0f});
            c.UpdateFlames(kDt, t);
            car.WriteCarStateRecord();
        });
        if (frame % 30 == 15)
            shown.push_back(Flames(c));
    }
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(shown[2].count, 1);
    EXPECT_EQ(shown[4].count, 2);
    EXPECT_EQ(shown[6].count, 3);
    EXPECT_EQ(shown[12].count, 2);
    EXPECT_EQ(shown[16].count, 0);

    ScopedGlobal<TCarGameValues> keep{g_CarGameValues};
    g_CarGameValues.bReplayPlayback = true;
    for (const int32_t direction : {-1, 1})
    {
        for (int32_t k = 0; k < 20; ++k)
        {
            const int32_t i = direction < 0 ? 19 - k : k;
            SCOPED_TRACE(testing::Message() << "direction " << direction << " sample " << i);
            Play(direction, float(i * 30 + 15) * kDt + 0.5f * kDt);
            const FlameState now = Flames(c);
            EXPECT_EQ(now.count, shown[size_t(i)].count);
            EXPECT_EQ(now.starts, shown[size_t(i)].starts);
        }
    }
}

// Past the pool, the oldest flame gives way: a start undone brings the one before it back as the
// newest, a removal undone brings its flame back as the oldest.
TEST_F(DriverReplayTest, TheRingStaysAQueueWhenThePoolIsRecycled)
{
    ReplayCar car;
    TCar& c = car.m_Car;
    std::vector<FlameState> shown;
    for (int32_t i = 0; i <= 8; ++i)
    {
        Frame(float(i), [&] {
            if (i > 0)
                c.AddBottleFlame(c.m_pBody->m_pose.pos + Vec3{0.0f, 1.0f, 0.0f});
        });
        Frame(float(i) + 0.5f, [&] { car.WriteCarStateRecord(); });
        shown.push_back(Flames(c));
    }
    ASSERT_EQ(shown[8].count, shown[5].count) << "the pool holds no more";
    ASSERT_NE(shown[8].starts, shown[5].starts);
    ScopedGlobal<TCarGameValues> keep{g_CarGameValues};
    g_CarGameValues.bReplayPlayback = true;
    for (const int32_t direction : {-1, 1})
    {
        for (int32_t k = 0; k <= 8; ++k)
        {
            const int32_t i = direction < 0 ? 8 - k : k;
            SCOPED_TRACE(testing::Message() << "direction " << direction << " t " << i);
            Play(direction, float(i) + 0.5f);
            const FlameState now = Flames(c);
            EXPECT_EQ(now.count, shown[size_t(i)].count);
            EXPECT_EQ(now.starts, shown[size_t(i)].starts);
        }
    }
}
}  // namespace
