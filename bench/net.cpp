// The network packets' per-message cost.
//
// BM_WalkFourPackets_VsPlainSum: net_WalkMessage over one message of four packets (a car state, a
// ping, a ping reply and a sequenced score), each checked by the guaranteed store and dispatched by
// type to a handler that reads its fields, against a plain loop summing the same bytes. "walk / plain"
// is the walk's time over the loop's (goal: at most 4).
//
// BM_StoreAndCheck: GuaranteedStore::Store of a 60-byte packet to one of four recipients and the
// receiving check of its number, as every guaranteed message costs its sender and its receiver;
// "allocs/msg" must be 0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Network/GuaranteedStore.h"
#include "Network/Packet.h"
#include "Network/PacketRecords.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "library/foundation/dbg.h"

namespace
{
constexpr int32_t kMessages = 20000;

class SummingHandler : public PacketHandler
{
public:
    bool CheckGuaranteed(PacketReader& reader, uint32_t sender) override
    {
        return store.CheckReceived(reader.GetSeq(), sender).skip;
    }
    void HandlePacket(PacketReader& reader, uint32_t) override
    {
        switch (reader.GetType())
        {
        case NETMSG_CAR_STATE:
        {
            sum += reader.ReadId();
            CarStateBlock state;
            if (state.Read(reader))
                sum += state.counter + uint32_t(state.position[0]);
            break;
        }
        case NETMSG_PING:
        case NETMSG_PING_REPLY:
            sum += uint32_t(reader.ReadF32() * 1000.0f);
            break;
        case NETMSG_SCORE:
            sum += reader.ReadId() + uint32_t(reader.ReadI16());
            break;
        default:
            break;
        }
    }
    GuaranteedStore store;
    uint64_t sum = 0;
};

std::vector<uint8_t> FourPackets()
{
    std::vector<uint8_t> message;
    Packet p(PACKET_MAX_MESSAGE);
    auto take = [&] { message.insert(message.end(), p.GetBuffer(), p.GetBuffer() + p.GetLength()); };
    p.Begin(NETMSG_CAR_STATE);
    p.WriteU32(2);
    CarStateBlock state;
    state.position[0] = 12.0f;
    state.counter = 40;
    state.Write(p);
    take();
    p.Begin(NETMSG_PING);
    p.WriteF32(1.25f);
    take();
    p.Begin(NETMSG_PING_REPLY);
    p.WriteF32(1.5f);
    take();
    p.Begin(NETMSG_SCORE);
    p.WriteU32(2);
    p.WriteU16(5);
    take();
    return message;
}

uint64_t PlainSum(const uint8_t* data, uint32_t size)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < size; ++i)
        sum += data[i];
    return sum;
}

void BM_WalkFourPackets_VsPlainSum(benchmark::State& state)
{
    dbg_SetMessageBoxesSuppressed(true);
    std::vector<uint8_t> message = FourPackets();
    // The score is sequenced: each message carries the next number, as a sender's would.
    const size_t scoreSeq = message.size() - (PACKET_HEADER_SIZE + 6) + 5;
    SummingHandler handler;
    int32_t last = 0;
    uint64_t plain = 0;
    double walkTime = 0.0, plainTime = 0.0;
    uint32_t seq = 0;
    for (auto _ : state)
    {
        // Each loop timed whole: a clock read per message would cost more than the work.
        const double t0 = bench_ThreadSeconds();
        for (int32_t m = 0; m < kMessages; ++m)
        {
            message[scoreSeq] = uint8_t(PACKET_SEQ_FLAG | (seq++ & 0x7F));
            net_WalkMessage(message.data(), uint32_t(message.size()), 2, handler, last);
        }
        const double t1 = bench_ThreadSeconds();
        for (int32_t m = 0; m < kMessages; ++m)
        {
            message[scoreSeq] = uint8_t(PACKET_SEQ_FLAG | (seq & 0x7F));
            plain += PlainSum(message.data(), uint32_t(message.size()));
            benchmark::ClobberMemory();
        }
        const double t2 = bench_ThreadSeconds();
        walkTime += t1 - t0;
        plainTime += t2 - t1;
    }
    benchmark::DoNotOptimize(handler.sum);
    benchmark::DoNotOptimize(plain);
    const double n = double(state.iterations()) * kMessages;
    state.counters["walk ns"] = walkTime * 1e9 / n;
    state.counters["plain ns"] = plainTime * 1e9 / n;
    state.counters["walk / plain"] = plainTime > 0.0 ? walkTime / plainTime : 0.0;
    state.counters["bytes"] = double(message.size());
}
BENCHMARK(BM_WalkFourPackets_VsPlainSum)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StoreAndCheck(benchmark::State& state)
{
    dbg_SetMessageBoxesSuppressed(true);
    GuaranteedStore sender;
    GuaranteedStore receiver;
    Packet p(PACKET_MAX_MESSAGE);
    p.Begin(NETMSG_GOT_POWERUP);
    for (int i = 0; i < 12; ++i)
        p.WriteU32(uint32_t(i));
    uint64_t allocations = 0;
    int64_t skipped = 0;
    float time = 0.0f;
    for (auto _ : state)
    {
        for (int32_t m = 0; m < kMessages; ++m)
        {
            const uint32_t to = 2 + uint32_t(m & 3);
            const uint64_t before = benchalloc::Count();
            const int32_t seq = sender.Store(to, p.GetBuffer(), p.GetLength(), time);
            skipped += receiver.CheckReceived(uint8_t(PACKET_SEQ_FLAG | seq), to).skip;
            allocations += benchalloc::Count() - before;
            time += 0.001f;
        }
    }
    const double n = double(state.iterations()) * kMessages;
    state.counters["allocs/msg"] = double(allocations) / n;
    state.counters["skipped"] = double(skipped);
}
BENCHMARK(BM_StoreAndCheck)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
