// The car replay over a ten-second drive of eight demo cars at full throttle, in frames of 1/60 s:
// writing the drivers' and cars' records frame by frame, and playing them back (PlayTo with every
// driver's apply: pose records found and interpolated, wheels rolled on), back then forth. Each beside
// the stream alone writing and walking records of the same channels and lengths. The drive itself is
// made once, untimed; each frame's car state is put back before it is written.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/BenchCarAssets.h"
#include "bench/BenchClock.h"
#include "library/car/CarGameValues.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TReplayStream.h"
#include "tools/carsim/CarsimScene.h"

namespace
{
constexpr int32_t kCars = 8;
constexpr int32_t kFps = 60;
constexpr int32_t kFrames = 10 * kFps;
constexpr float kDt = 1.0f / float(kFps);

struct CarFrame
{
    Pose pose;
    Vec3 velocity;
    std::vector<Mat34> wheels;
    std::vector<float> spins;
};

// A client that takes every record and does nothing with it: the stream's own cost.
class NullClient : public TReplayClient
{
public:
    NullClient()
    {
        m_Channel = g_pReplayStream->AddChannel({0, m_iClientId});
    }
    void ApplyReplayEvent(int32_t, float, float replayTime, uint32_t length, const void* payload) override
    {
        m_Sum += replayTime + float(length) + (payload ? 1.0f : 0.0f);
        benchmark::DoNotOptimize(m_Sum);
    }
    int32_t m_Channel = -1;
    float m_Sum = 0.0f;
};

// The stream, the eight drivers of the drive and their recorded states, made once.
struct Drive
{
    std::unique_ptr<TReplayStream> stream = std::make_unique<TReplayStream>(TReplayStream::DEFAULT_RING_SIZE);
    std::unique_ptr<TCarsimScene> scene;
    std::vector<std::vector<CarFrame>> frames;  // [frame][car]
    std::vector<std::unique_ptr<NullClient>> peers;
    uint32_t recordLength = 0;

    Drive()
    {
        g_pReplayStream = stream.get();
        scene = std::make_unique<TCarsimScene>(TCarsimScript::Throttle, kCars);
        for (int32_t i = 0; i < kCars; ++i)
            peers.push_back(std::make_unique<NullClient>());
        recordLength = scene->Driver(0).GetCarStateRecordLength();
        for (int32_t f = 0; f < kFrames; ++f)
        {
            const float t = float(f) * kDt;
            while (float(scene->Steps() + 1) * CARSIM_STEP <= t + 0.5f * kDt)
                scene->LogicStep();
            std::vector<CarFrame> cars;
            for (int32_t i = 0; i < kCars; ++i)
            {
                CarDriver& d = scene->Driver(i);
                d.m_Car.UpdateVisuals(kDt, 0.0f, t);
                CarFrame c{d.m_Car.m_pBody->m_renderPose, d.m_Car.m_pBody->m_velocity, {}, {}};
                for (int32_t w = 0; w < d.m_Car.m_WheelCount; ++w)
                {
                    c.wheels.push_back(d.m_Car.m_pWheels[w].m_Matrix);
                    c.spins.push_back(d.m_Car.m_pWheels[w].m_Spin);
                }
                cars.push_back(std::move(c));
            }
            frames.push_back(std::move(cars));
        }
    }
    ~Drive()
    {
        peers.clear();
        scene.reset();
        stream.reset();
        g_pReplayStream = nullptr;
    }

    // Only the drivers' and cars' channels, or only the peers'.
    void Listen(bool drivers)
    {
        for (int32_t i = 0; i < kCars; ++i)
        {
            CarDriver& d = scene->Driver(i);
            for (int32_t ch : d.m_ReplayChannels)
                drivers ? stream->EnableChannel(ch) : stream->DisableChannel(ch);
            for (int32_t ch : d.m_Car.m_ReplayChannels)
                drivers ? stream->EnableChannel(ch) : stream->DisableChannel(ch);
            drivers ? stream->DisableChannel(peers[size_t(i)]->m_Channel) : stream->EnableChannel(peers[size_t(i)]->m_Channel);
        }
    }

    void PutBack(int32_t f)
    {
        for (int32_t i = 0; i < kCars; ++i)
        {
            TCar& car = scene->Driver(i).m_Car;
            const CarFrame& c = frames[size_t(f)][size_t(i)];
            car.m_pBody->m_renderPose = c.pose;
            car.m_pBody->m_velocity = c.velocity;
            for (int32_t w = 0; w < car.m_WheelCount; ++w)
            {
                car.m_pWheels[w].m_Matrix = c.wheels[size_t(w)];
                car.m_pWheels[w].m_Spin = c.spins[size_t(w)];
            }
        }
    }

    // The whole drive recorded; answers the thread seconds spent writing (the putting back is not
    // counted). Pose records every sixth frame, as a driver's 0.1 s timer gives them at 60 frames.
    double RecordDrivers()
    {
        Listen(true);
        stream->Reset();
        stream->SetMode(REPLAY_MODE_RECORD);
        double seconds = 0.0;
        for (int32_t f = 0; f < kFrames; ++f)
        {
            PutBack(f);
            const double t0 = bench_ThreadSeconds();
            stream->BeginFrame(float(f) * kDt);
            if (f % 6 == 0)
                for (int32_t i = 0; i < kCars; ++i)
                    scene->Driver(i).WriteCarStateRecord();
            stream->EndFrame();
            seconds += bench_ThreadSeconds() - t0;
        }
        return seconds;
    }
    double RecordPeers()
    {
        Listen(false);
        stream->Reset();
        stream->SetMode(REPLAY_MODE_RECORD);
        std::vector<uint8_t> bytes(recordLength, 0x3f);
        const double t0 = bench_ThreadSeconds();
        for (int32_t f = 0; f < kFrames; ++f)
        {
            stream->BeginFrame(float(f) * kDt);
            if (f % 6 == 0)
                for (const auto& p : peers)
                    stream->WriteRecord(p->m_Channel, bytes.data(), recordLength);
            stream->EndFrame();
        }
        return bench_ThreadSeconds() - t0;
    }
    // Back to the start and forth to the end, a PlayTo half a frame after each frame.
    double PlayBack()
    {
        stream->SetMode(REPLAY_MODE_PLAYBACK);
        g_CarGameValues.bReplayPlayback = true;
        const double t0 = bench_ThreadSeconds();
        for (const int32_t direction : {-1, 1})
        {
            stream->SetDirection(direction);
            for (int32_t k = 0; k < kFrames; ++k)
            {
                const int32_t f = direction < 0 ? kFrames - 1 - k : k;
                stream->PlayTo((float(f) + 0.5f) * kDt);
            }
        }
        const double seconds = bench_ThreadSeconds() - t0;
        g_CarGameValues.bReplayPlayback = false;
        stream->SetMode(REPLAY_MODE_OFF);
        return seconds;
    }
};

Drive* TheDrive(benchmark::State& state)
{
    static BenchCarAssets assets("bkn_bench_carreplay");
    if (!assets.error.empty())
    {
        state.SkipWithError(assets.error.c_str());
        return nullptr;
    }
    static Drive drive;
    return &drive;
}

void Report(benchmark::State& state, double seconds, double peerSeconds, uint64_t allocations, int32_t frames)
{
    const double carFrames = double(state.iterations()) * double(frames) * kCars;
    state.counters["us_per_car_frame"] = seconds * 1e6 / carFrames;
    state.counters["stream_us_per_car_frame"] = peerSeconds * 1e6 / carFrames;
    state.counters["x_stream"] = peerSeconds > 0.0 ? seconds / peerSeconds : 0.0;
    state.counters["allocs_per_frame"] = double(allocations) / (double(state.iterations()) * double(frames));
}

// Goal: under 1 us a car a frame, no allocation a recorded frame.
void BM_CarReplay_Record(benchmark::State& state)
{
    Drive* drive = TheDrive(state);
    if (!drive)
        return;
    double seconds = 0.0, peer = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        const uint64_t before = benchalloc::Count();
        seconds += drive->RecordDrivers();
        allocations += benchalloc::Count() - before;
        peer += drive->RecordPeers();
    }
    Report(state, seconds, peer, allocations, kFrames);
}
BENCHMARK(BM_CarReplay_Record)->Unit(benchmark::kMillisecond);

// Goal: under 5 us a car a frame.
void BM_CarReplay_Playback(benchmark::State& state)
{
    Drive* drive = TheDrive(state);
    if (!drive)
        return;
    double seconds = 0.0, peer = 0.0;
    uint64_t allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        drive->RecordDrivers();
        state.ResumeTiming();
        const uint64_t before = benchalloc::Count();
        seconds += drive->PlayBack();
        allocations += benchalloc::Count() - before;
        state.PauseTiming();
        drive->RecordPeers();
        state.ResumeTiming();
        peer += drive->PlayBack();
    }
    Report(state, seconds, peer, allocations, 2 * kFrames);
}
BENCHMARK(BM_CarReplay_Playback)->Unit(benchmark::kMillisecond);
}  // namespace
