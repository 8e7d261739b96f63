/*
 * Snapshots taken of each car while a crash is recorded serve as the reference for the same cars
 * when the replay stream later drives them. A snapshot holds mesh vertices, detached wheels, fire
 * colours and bottle flames; body poses are kept apart, as they are checked within a tolerance and
 * not bit by bit. Record has to run before PlayBack, which relies on its shots, poses and frame
 * count. Both work through the global replay stream and the global game values, so the two must be
 * set up first. Mismatches are printed and counted, not returned.
 */
#pragma once
// The crash recorded and played back: ten seconds of the crash in frames of 1/60 s with bottle
// flames, a wasting and a repair on top, then the replay played back from the end to the start and
// forth again without dynamics, each frame's cars compared with what the recording left.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/car/CarGameValues.h"
#include "library/car/CarParts.h"
#include "library/collision/TCollisionShape.h"
#include "library/foundation/TReplayStream.h"
#include "tools/carsim/CarsimScene.h"

// Events turns seconds into frame numbers with this rate, and Expected turns block times back into
// frame numbers, so recording and playback must share it.
constexpr int32_t CARSIM_REPLAY_FPS = 60;
// Decides only whether a pose mismatch is printed; the summary line gives the pose error even when
// it is below this.
constexpr float CARSIM_REPLAY_POSE_TOLERANCE = 1e-4f;

// What one car shows after a frame.
struct TCarsimCarShot
{
    // Positions in mesh order, then in order within the mesh. The comparison is positional, so the
    // order must be the same for each shot.
    std::vector<Vec3> vertices;
    std::vector<uint8_t> detached;
    std::vector<int32_t> fires;
    // Each bottle flame's colour and start time, oldest first.
    std::vector<int32_t> flameColours;
    std::vector<float> flameStarts;
};

// Reads the car without changing it. A split car is read from its saved hierarchy when it has one,
// otherwise from the current one; with no hierarchy the shot simply has no vertices.
inline TCarsimCarShot carsim_Shoot(const TCar& car)
{
    TCarsimCarShot s;
    const THierarchy* h = car.m_bSplit && car.m_pSavedHierarchy ? car.m_pSavedHierarchy : car.m_pHierarchy;
    for (int32_t m = 0; h && m < h->m_iMeshCount; ++m)
        if (h->m_ppMeshes[m])
            hie_ForEachPosition(h->m_ppMeshes[m], [&](uint8_t* p, int32_t) { s.vertices.push_back(hie_LoadVec3(p)); });
    for (int32_t i = 0; i < car.m_WheelCount; ++i)
        s.detached.push_back(car.m_pWheels[i].m_bDetached);
    for (int32_t i = 0; i < car.m_FireNodeCount; ++i)
        s.fires.push_back(car.m_pFireNodes[i].m_Flame.m_Colour);
    if (const TCarBottleFlame* newest = car.m_pCurrentFlame)
    {
        // The current flame is the newest and the one after it is taken as the oldest, so with
        // three active flames the walk visits first, second, third. The active count ends the
        // walk, since a list that leads from newest back to oldest need not have a null end.
        const TCarBottleFlame* f = newest->m_pNext;
        for (int32_t i = 0; i < car.m_ActiveFlames && f; ++i, f = f->m_pNext)
        {
            s.flameColours.push_back(f->m_Flame.m_Colour);
            s.flameStarts.push_back(f->m_Flame.m_StartTime);
        }
    }
    return s;
}

inline bool carsim_SameBits(const void* a, const void* b, size_t n)
{
    // An empty vector may hand out a null pointer, which memcmp must not get even for zero bytes.
    // Comparing bits makes 0.0 and -0.0 differ, while a NaN equals an identical NaN.
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// Records of a channel in the ring after its oldest block (which the crash leaves without any: the
// cars are far apart then), the stream in playback.
inline int32_t carsim_CountRecords(TReplayStream& stream, int32_t channel)
{
    int32_t n = 0;
    const TReplayBlock* iterator = stream.GetOldest();
    for (;;)
    {
        float t = 0.0f;
        // Cleared on each pass: a search that finds nothing must leave it null, because that is
        // the only way out of the loop. The iterator carries the position from one search to the
        // next.
        const void* payload = nullptr;
        stream.FindRecord(1, channel, t, payload, 1.0e9f, iterator);
        if (!payload)
            return n;
        ++n;
    }
}

// Keeps a reference to the scene, which must outlive it. Use one object for one recording: Record
// starts m_Shots and m_Before anew but appends to m_Poses, and the mismatch counters run on.
class TCarsimReplayRun
{
public:
    explicit TCarsimReplayRun(TCarsimScene& scene) : m_Scene(scene) {}

    // Records the crash for the given seconds; each frame's events at its start, game time the
    // frame's time.
    void Record(int32_t seconds)
    {
        TReplayStream& stream = *g_pReplayStream;
        const float dt = 1.0f / float(CARSIM_REPLAY_FPS);
        const int32_t frames = seconds * CARSIM_REPLAY_FPS;
        m_Shots.assign(size_t(m_Scene.Count()), {});
        m_Before.clear();
        // The cars before the first frame, which is what the backward pass must arrive at once
        // frame 0 is undone too.
        for (int32_t i = 0; i < m_Scene.Count(); ++i)
            m_Before.push_back(carsim_Shoot(m_Scene.Driver(i).m_Car));
        stream.SetMode(REPLAY_MODE_RECORD);
        for (int32_t frame = 0; frame < frames; ++frame)
        {
            // Computed from the frame number, not summed up, so rounding does not build up and
            // PlayBack gets the identical time from the same expression.
            const float t = float(frame) * dt;
            stream.BeginFrame(t);
            g_CarGameValues.fGameTime = t;
            Events(frame);
            // Half a frame of slack keeps rounding from delaying a step that is due at this frame.
            // A step may therefore run slightly early: were a step 0.04 s, the first would run in
            // frame 2 (0.0333 + 0.0083 = 0.0417), and f below would be about -0.17.
            while (float(m_Scene.Steps() + 1) * CARSIM_STEP <= t + 0.5f * dt)
                m_Scene.LogicStep();
            // Set again so that Simulate sees the frame's time whatever the logic steps left
            // there.
            g_CarGameValues.fGameTime = t;
            const float f = (t - float(m_Scene.Steps()) * CARSIM_STEP) / CARSIM_STEP;
            for (int32_t i = 0; i < m_Scene.Count(); ++i)
            {
                CarDriver& d = m_Scene.Driver(i);
                d.Simulate(dt, f, t);
                // A timer at zero after Simulate marks a frame whose pose went into the replay.
                // Other frames have no record of their own to be compared with, so their poses are
                // not kept.
                if (d.m_ReplayPoseTimer == 0.0f && d.m_Car.m_pBody)
                    m_Poses.push_back(PoseShot{frame, i, d.m_Car.m_pBody->m_renderPose});
            }
            stream.EndFrame();
            for (int32_t i = 0; i < m_Scene.Count(); ++i)
                m_Shots[size_t(i)].push_back(carsim_Shoot(m_Scene.Driver(i).m_Car));
        }
        m_Frames = frames;
    }

    // Back from the end to the start, then forth again; prints every mismatch and the summary line.
    void PlayBack()
    {
        TReplayStream& stream = *g_pReplayStream;
        const float dt = 1.0f / float(CARSIM_REPLAY_FPS);
        stream.SetMode(REPLAY_MODE_PLAYBACK);
        g_CarGameValues.bReplayPlayback = true;
        TCarsimHash hash;
        // Backward comes first because the recording leaves the cars at the end; that pass brings
        // them to the start, where the forward pass begins.
        for (const int32_t direction : {-1, 1})
        {
            stream.SetDirection(direction);
            for (int32_t k = 0; k < m_Frames; ++k)
            {
                const int32_t frame = direction < 0 ? m_Frames - 1 - k : k;
                const float t = float(frame) * dt;
                // The pose records of this frame, at their own time.
                for (const PoseShot& p : m_Poses)
                    if (p.frame == frame)
                    {
                        stream.PlayTo(t);
                        CheckPose(p, direction, t);
                    }
                // Half a frame past t keeps the target clear of the neighbouring block times.
                // Frame 60 gives 1.0083 s, between the blocks at 1.0 and 1.0167 s, so float
                // rounding cannot select the wrong one.
                stream.PlayTo(t + 0.5f * dt);
                g_CarGameValues.fGameTime = t + 0.5f * dt;
                ++m_Samples;
                for (int32_t i = 0; i < m_Scene.Count(); ++i)
                {
                    const TCarsimCarShot now = carsim_Shoot(m_Scene.Driver(i).m_Car);
                    // Expected must be asked after PlayTo, since going backward it reads where the
                    // stream's cursor stopped.
                    Compare(now, Expected(i, frame, direction), direction, t, i);
                    // The hash takes in the played-back state of both passes in playing order, so
                    // two runs can be compared by this one number.
                    hash.Add(now.vertices.data(), now.vertices.size() * sizeof(Vec3));
                    hash.Add(now.detached.data(), now.detached.size());
                    hash.Add(now.fires.data(), now.fires.size() * sizeof(int32_t));
                    hash.Add(now.flameColours.data(), now.flameColours.size() * sizeof(int32_t));
                    hash.Add(now.flameStarts.data(), now.flameStarts.size() * sizeof(float));
                }
            }
        }
        int32_t impacts = 0, wheels = 0, fires = 0, flames = 0;
        for (int32_t i = 0; i < m_Scene.Count(); ++i)
        {
            CarDriver& d = m_Scene.Driver(i);
            // Counted before the playback flag is cleared and with the stream still in playback
            // mode, which the record search needs.
            impacts += carsim_CountRecords(stream, d.m_ReplayChannels[DRIVER_CHANNEL_IMPACT]);
            wheels += carsim_CountRecords(stream, d.m_Car.m_ReplayChannels[0]);
            CountFireRecords(stream, d.m_Car.m_ReplayChannels[1], fires, flames);
        }
        g_CarGameValues.bReplayPlayback = false;
        std::printf("carsim replay: samples=%d impacts=%d wheels=%d fires=%d flames=%d pose_err=%.6f vertex_diffs=%d "
                    "flame_diffs=%d dropped=%d hash=%016llx\n",
                    int(m_Samples), int(impacts), int(wheels), int(fires), int(flames), double(m_PoseError),
                    int(m_VertexDiffs), int(m_FlameDiffs), int(stream.GetDroppedCount()),
                    static_cast<unsigned long long>(hash.Value()));
    }

private:
    struct PoseShot
    {
        int32_t frame;
        int32_t car;
        Pose pose;
    };

    void Events(int32_t frame)
    {
        // The second car receives the flames and the damage; with fewer than two cars nothing
        // happens, the repair included.
        if (m_Scene.Count() < 2)
            return;
        CarDriver& d = m_Scene.Driver(1);
        TCar& car = d.m_Car;
        if ((frame == 1 * CARSIM_REPLAY_FPS || frame == 2 * CARSIM_REPLAY_FPS) && car.m_pBody)
        {
            // On the roof: the top of the body's box over its centre.
            const AABox box = car.m_pBody->m_pShape ? car.m_pBody->m_pShape->m_localBox : AABox{};
            Vec3 roof;
            // The box is in the body's own space, so its top centre goes through the model pose
            // before the flame is placed.
            car.m_pBody->m_modelPose.TransformPoint(&roof, Vec3{box.centre.x, box.centre.y + box.half.y, box.centre.z});
            car.AddBottleFlame(roof);
        }
        // Frame 480, reached only when more than 8 seconds are recorded. The damage comes first so
        // that CheckWasted finds it.
        if (frame == 8 * CARSIM_REPLAY_FPS)
        {
            car.AddPartDamage(CARPART_ENGINE, 99);
            car.AddPartDamage(CARPART_LF_WHEEL, 85);
            car.CheckWasted();
        }
        if (frame == 9 * CARSIM_REPLAY_FPS)
            for (int32_t i = 0; i < m_Scene.Count(); ++i)
                m_Scene.Driver(i).Repair(0.0f, false, true);
    }

    // Forward, what the frame left. Backward, the stream undoes the events of the block it stops on as
    // well (its final pass plays that block backward): what shows is what the recording showed before
    // that block's frame.
    const TCarsimCarShot& Expected(int32_t car, int32_t frame, int32_t direction) const
    {
        if (direction > 0)
            return m_Shots[size_t(car)][size_t(frame)];
        const TReplayStream& stream = *g_pReplayStream;
        // The block time is a float, so it is rounded to the nearest frame. A block at 0.05 s
        // gives 3, and the expected shot is that of frame 2; a block at 0 has no earlier shot and
        // gives m_Before.
        const int32_t stop =
            int32_t(std::lround(stream.GetBlockTime(stream.GetCursor()) * float(CARSIM_REPLAY_FPS)));
        return stop > 0 && stop <= m_Frames ? m_Shots[size_t(car)][size_t(stop - 1)] : m_Before[size_t(car)];
    }

    void CheckPose(const PoseShot& p, int32_t direction, float t)
    {
        const TRigidBody* body = m_Scene.Driver(p.car).m_Car.m_pBody;
        if (!body)
            return;
        const Pose& now = body->m_renderPose;
        const float err = std::fmax(std::fmax(std::fabs(now.pos.x - p.pose.pos.x), std::fabs(now.pos.y - p.pose.pos.y)),
                                    std::fabs(now.pos.z - p.pose.pos.z));
        // Components are compared one by one, so a quaternion with all signs flipped counts as an
        // error although it is the same rotation.
        const float qerr = std::fmax(std::fmax(std::fabs(now.q.x - p.pose.q.x), std::fabs(now.q.y - p.pose.q.y)),
                                     std::fmax(std::fabs(now.q.z - p.pose.q.z), std::fabs(now.q.w - p.pose.q.w)));
        const float e = std::fmax(err, qerr);
        // Written as a negated test so that an error that is NaN is reported as well.
        if (!(e <= CARSIM_REPLAY_POSE_TOLERANCE))
            std::printf("replay: t=%.4f dir=%d what=pose car=%d err=%g\n", double(t), int(direction), int(p.car),
                        double(e));
        if (!(e <= m_PoseError))
            m_PoseError = e;
    }

    void Compare(const TCarsimCarShot& now, const TCarsimCarShot& want, int32_t direction, float t, int32_t car)
    {
        if (now.vertices.size() != want.vertices.size() ||
            !carsim_SameBits(now.vertices.data(), want.vertices.data(), now.vertices.size() * sizeof(Vec3)))
        {
            ++m_VertexDiffs;
            std::printf("replay: t=%.4f dir=%d what=vertices car=%d\n", double(t), int(direction), int(car));
        }
        // Wheel and fire mismatches go into the flame counter too, so one car can add up to three
        // to flame_diffs in a sample.
        if (now.detached != want.detached)
            std::printf("replay: t=%.4f dir=%d what=wheels car=%d\n", double(t), int(direction), int(car)),
                ++m_FlameDiffs;
        if (now.fires != want.fires)
            std::printf("replay: t=%.4f dir=%d what=fires car=%d\n", double(t), int(direction), int(car)),
                ++m_FlameDiffs;
        if (now.flameColours != want.flameColours || now.flameStarts.size() != want.flameStarts.size() ||
            !carsim_SameBits(now.flameStarts.data(), want.flameStarts.data(), now.flameStarts.size() * sizeof(float)))
        {
            ++m_FlameDiffs;
            std::printf("replay: t=%.4f dir=%d what=flames car=%d count=%d want=%d\n", double(t), int(direction),
                        int(car), int(now.flameStarts.size()), int(want.flameStarts.size()));
        }
    }

    static void CountFireRecords(TReplayStream& stream, int32_t channel, int32_t& fires, int32_t& flames)
    {
        const TReplayBlock* iterator = stream.GetOldest();
        for (;;)
        {
            float t = 0.0f;
            const void* payload = nullptr;
            stream.FindRecord(1, channel, t, payload, 1.0e9f, iterator);
            if (!payload)
                break;
            uint32_t word;
            std::memcpy(&word, payload, 4);
            // Bit 27 of the record's first word separates the kinds: 0x08000001 counts as a flame,
            // 0x00000001 as a fire.
            ++((word & 0x8000000u) ? flames : fires);
        }
    }

    TCarsimScene& m_Scene;
    // Indexed by car, then by frame; each entry is the state after that frame ended.
    std::vector<std::vector<TCarsimCarShot>> m_Shots;
    std::vector<TCarsimCarShot> m_Before;
    std::vector<PoseShot> m_Poses;
    int32_t m_Frames = 0;
    // Counts frames over both passes: ten recorded seconds give 600 frames and 1200 samples.
    int32_t m_Samples = 0;
    int32_t m_VertexDiffs = 0;
    int32_t m_FlameDiffs = 0;
    float m_PoseError = 0.0f;
};
