// Replay stream: recording a frame of 64 clients, and stepping playback through the recorded blocks.
// Every operator new of the program is counted, so that an allocation made while recording shows up
// as a counter of the benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/AllocationCounter.h"
#include "library/foundation/TReplayStream.h"


namespace
{
constexpr int CLIENTS = 64;

// Records like a car would: a pose on a state channel every frame, now and then an event built in pieces.
class BenchClient : public TReplayClient
{
public:
    BenchClient()
    {
        m_iPose = g_pReplayStream->AddChannel({0, m_iClientId});
        m_iEvent = g_pReplayStream->AddChannel({REPLAY_CHANNEL_EVENT, m_iClientId});
        for (int i = 0; i < 7; ++i)
            m_Pose[i] = float(m_iClientId) + 0.1f * float(i);
    }

    void Record(int frame)
    {
        m_Pose[4] += 0.01f;
        g_pReplayStream->WriteRecord(m_iPose, m_Pose, sizeof m_Pose);
        if ((frame + m_iClientId) % 4 == 0)
        {
            const int32_t kind = frame & 7;
            g_pReplayStream->BeginRecord(m_iEvent);
            g_pReplayStream->WriteData(&kind, sizeof kind);
            g_pReplayStream->WriteData(m_Pose, 12);
            g_pReplayStream->EndRecord();
        }
    }

    void ApplyReplayEvent(int32_t, float, float replayTime, uint32_t length, const void* payload) override
    {
        m_fSum += replayTime + float(length) + (payload ? 1.0f : 0.0f);
        benchmark::DoNotOptimize(m_fSum);
    }

private:
    int32_t m_iPose = -1;
    int32_t m_iEvent = -1;
    float m_Pose[7] = {};
    float m_fSum = 0.0f;
};

struct Session
{
    Session()
    {
        g_pReplayStream = stream.get();
        for (int i = 0; i < CLIENTS; ++i)
            clients.push_back(std::make_unique<BenchClient>());
    }
    ~Session()
    {
        clients.clear();
        stream.reset();
    }
    std::unique_ptr<TReplayStream> stream = std::make_unique<TReplayStream>(TReplayStream::DEFAULT_RING_SIZE);
    std::vector<std::unique_ptr<BenchClient>> clients;
};

void BM_ReplayRecordFrame64Clients(benchmark::State& state)
{
    const uint64_t newAtStart = benchalloc::Count();
    Session s;
    int frame = 0;
    float time = 0.0f;
    uint64_t records = 0;
    const uint64_t newBefore = benchalloc::Count();
    for (auto _ : state)
    {
        time += 0.04f;
        s.stream->BeginFrame(time);
        for (auto& c : s.clients)
            c->Record(frame);
        records += uint64_t(s.stream->EndFrame());
        ++frame;
    }
    const uint64_t allocations = benchalloc::Count() - newBefore;
    state.counters["allocs_per_frame"] = double(allocations) / double(frame ? frame : 1);
    state.counters["allocs_total"] = double(allocations);
    // Setting up the stream and the clients does allocate: shows that the count works.
    state.counters["allocs_setup"] = double(newBefore - newAtStart);
    state.counters["records_per_frame"] = double(records) / double(frame ? frame : 1);
    state.counters["ring_blocks"] = double(s.stream->GetBlockCount());
    state.SetItemsProcessed(int64_t(records));
}
BENCHMARK(BM_ReplayRecordFrame64Clients);

// One frame of playback, stepping the cursor one block on, forwards then backwards over the ring.
void BM_ReplayPlaybackStep64Clients(benchmark::State& state)
{
    Session s;
    std::vector<float> times;
    float time = 0.0f;
    for (int frame = 0; frame < 1000; ++frame)
    {
        time += 0.04f;
        s.stream->BeginFrame(time);
        for (auto& c : s.clients)
            c->Record(frame);
        s.stream->EndFrame();
    }
    for (const TReplayBlock* b = s.stream->GetOldest(); b; b = s.stream->GetNextBlock(b))
        times.push_back(s.stream->GetBlockTime(b));
    s.stream->SetMode(REPLAY_MODE_PLAYBACK);
    s.stream->SetDirection(-1);
    s.stream->PlayTo(times.front());
    s.stream->SetDirection(1);

    size_t at = 0;
    int32_t step = 1;
    int64_t records = 0;
    const uint64_t newBefore = benchalloc::Count();
    for (auto _ : state)
    {
        if ((step > 0 && at + 1 == times.size()) || (step < 0 && at == 0))
        {
            step = -step;
            s.stream->SetDirection(step);
        }
        at = size_t(int64_t(at) + step);
        records += s.stream->PlayTo(times[at]);
    }
    state.counters["allocs_total"] = double(benchalloc::Count() - newBefore);
    state.counters["blocks"] = double(times.size());
    state.SetItemsProcessed(records);
}
BENCHMARK(BM_ReplayPlaybackStep64Clients);
}  // namespace
