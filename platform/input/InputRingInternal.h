#pragma once
// The buffered-event ring a device handle keeps, shared by every back end of the input layer.
#include <cstdint>
#include <deque>

#include "platform/input/Input.h"

struct InpEventRing
{
    std::deque<InpBufferedEvent> events;
    // An event arrived while the ring was full; reported once by the next Drain.
    bool overflow = false;

    // Appends the event unless capacity events wait already.
    void Push(const InpBufferedEvent& e, uint32_t capacity)
    {
        if (events.size() >= capacity)
            overflow = true;
        else
            events.push_back(e);
    }
    // Moves up to count events into out, oldest first; count becomes the number moved.
    InpResult Drain(InpBufferedEvent* out, uint32_t& count)
    {
        uint32_t n = 0;
        while (n < count && !events.empty())
        {
            out[n++] = events.front();
            events.pop_front();
        }
        count = n;
        const InpResult r = overflow ? INP_BUFFER_OVERFLOW : INP_OK;
        overflow = false;
        return r;
    }
};
