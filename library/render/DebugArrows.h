#pragma once
// Debug arrows: any module queues a coloured 3D arrow for the current frame; the frame render draws
// every queued arrow once and empties the queue. Entries come from a pool of fixed blocks that only
// grows, so queuing allocates nothing once the pool has seen the busiest frame.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRender;

// Entries a pool block holds.
constexpr int32_t DBG_ARROWS_PER_BLOCK = 28;

struct TDebugArrow
{
    Vec3 position;
    Vec3 direction;  // the arrow runs from position to position + direction
    uint32_t colour;  // packed ARGB
    TDebugArrow* next;  // the next queued entry, or the next free one while the entry is free
    uint8_t depthTested;
};

// Queues an arrow; a zero, infinite or not-a-number direction queues nothing.
void dbg_AddArrow(const Vec3& position, const Vec3& direction, uint32_t colour, bool depthTested);
// Draws every queued arrow through the renderer, most recently queued first, and empties the queue.
void dbg_FlushArrows(TRender& render);

// Pool figures, for the debug console and the tests.
int32_t dbg_GetArrowBlockCount();
int32_t dbg_GetQueuedArrowCount();
