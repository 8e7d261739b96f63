#pragma once
// The replay events an emitter wrote, in the order it wrote them: the emitter under test is an
// EventSpy, which notes every event the replay hands it before its own handling; playing the rig's
// stream back to the oldest block and then forward over every block hands each event over once more,
// in the order of the blocks and of the records inside them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/effects/EmitterTestUtil.h"

namespace fxtest
{
struct HandedEvent
{
    float blockTime;
    std::vector<uint8_t> payload;

    uint32_t Word(int index) const
    {
        uint32_t w = 0;
        if (size_t(index) * 4 + 4 <= payload.size())
            std::memcpy(&w, payload.data() + 4 * index, 4);
        return w;
    }
    float Field(int index) const
    {
        const uint32_t w = Word(index);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
};

template <class E>
class EventSpy : public E
{
public:
    using E::E;
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length, const void* payload) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(payload);
        seen.push_back({blockTime, std::vector<uint8_t>(p, p + length)});
        E::OnReplayEvent(channelId, blockTime, time, length, payload);
    }
    std::vector<HandedEvent> seen;
};

// Every event recorded so far, oldest first. The playback rebuilds records in the emitter; the
// stream is left playing forward.
template <class E>
std::vector<HandedEvent> RecordedEvents(ReplayRig& rig, EventSpy<E>& spy)
{
    rig.Play(-1);
    rig.stream.PlayTo(-1.0e9f);
    spy.seen.clear();
    rig.stream.SetDirection(1);
    rig.stream.PlayTo(1.0e9f);
    return spy.seen;
}
}  // namespace fxtest
