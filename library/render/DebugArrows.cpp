/*
 * Keeps debug arrows as entries on two singly linked lists in one file-wide pool: the free list
 * and the queue. Adding an arrow moves an entry from the free list to the front of the queue.
 * Flushing pops each entry, draws it as four quads in world space and returns it to the free list.
 * Nothing here takes a lock, so adding and flushing must not overlap on different threads.
 */
#include "library/render/DebugArrows.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "library/render/TRender.h"

namespace
{
struct TArrowBlock
{
    TArrowBlock* next;
    TDebugArrow entries[DBG_ARROWS_PER_BLOCK];
};

// The pool lives for the whole program; its blocks go back to the system only at exit.
struct TArrowPool
{
    TDebugArrow* freeList = nullptr;
    TArrowBlock* blocks = nullptr;
    int32_t blockCount = 0;
    TDebugArrow* queue = nullptr;
    int32_t queued = 0;

    ~TArrowPool()
    {
        while (blocks)
        {
            TArrowBlock* next = blocks->next;
            delete blocks;
            blocks = next;
        }
    }

    TDebugArrow* Take()
    {
        if (!freeList)
        {
            TArrowBlock* block = new TArrowBlock;
            block->next = blocks;
            blocks = block;
            ++blockCount;
            // Runs backwards so that entry 0 ends up at the head and a new block is handed out in
            // ascending order.
            for (int32_t i = DBG_ARROWS_PER_BLOCK - 1; i >= 0; --i)
            {
                block->entries[i].next = freeList;
                freeList = &block->entries[i];
            }
        }
        TDebugArrow* entry = freeList;
        freeList = entry->next;
        return entry;
    }
};

TArrowPool s_ArrowPool;

void PutVertex(uint32_t*& out, const Vec3& p, uint32_t colour)
{
    std::memcpy(out, &p.x, 4);
    std::memcpy(out + 1, &p.y, 4);
    std::memcpy(out + 2, &p.z, 4);
    out[3] = colour;
    out += 4;
}

void DrawArrow(TRender& render, const TDebugArrow& arrow)
{
    const bool pushedState = render.PushState();
    const bool pushedMatrices = render.PushMatrices();
    render.SetWorldIdentity();
    render.SetTexture(nullptr);
    render.SetRenderFlags(0);
    render.SetState(arrow.depthTested ? 149u : 21u);
    render.SetVertexFormat(VFMT_COUNTED | VFMT_COLOUR);

    const Vec3& p = arrow.position;
    const Vec3& d = arrow.direction;
    // Both offsets scale with the direction, so a longer arrow is also thicker: direction (0, 0,
    // 10) gives a = (0, 0.2, 0) and b = (0.2, 0, 0).
    const Vec3 a = Vec3{d.x, d.z, -d.y} * 0.02f;
    const Vec3 b = Vec3{d.z, d.y, -d.x} * 0.02f;
    const Vec3 tip = p + d;
    const Vec3 point = p + d * 1.1f;
    const uint32_t c = arrow.colour;

    // Two flat shafts and two flat heads, one pair spread along each side offset.
    uint32_t words[4 * (1 + 4 * 4)];
    // A polygon takes 17 words, its count and four vertices of x, y, z and colour, so four
    // polygons fill the 68 words exactly.
    uint32_t* out = words;
    for (const Vec3& side : {a, b})
    {
        *out++ = 4;
        PutVertex(out, p - side, c);
        PutVertex(out, p + side, c);
        PutVertex(out, tip + side, c);
        PutVertex(out, tip - side, c);
    }
    // The point is written twice, which makes each head a triangle in the same four-vertex form as
    // the shafts.
    for (const Vec3& side : {a, b})
    {
        *out++ = 4;
        PutVertex(out, tip - side * 3.0f, c);
        PutVertex(out, tip + side * 3.0f, c);
        PutVertex(out, point, c);
        PutVertex(out, point, c);
    }
    render.DrawPolygons(words, 4);

    if (pushedMatrices)
        render.PopMatrices();
    if (pushedState)
        render.PopState();
}
}  // namespace

void dbg_AddArrow(const Vec3& position, const Vec3& direction, uint32_t colour, bool depthTested)
{
    const float lengthSq = direction.LengthSq();
    // Written as a negated test so that a NaN fails it too. A tiny direction whose square
    // underflows to 0 is also dropped.
    if (!(lengthSq > 0.0f) || !std::isfinite(lengthSq))
        return;
    TDebugArrow* entry = s_ArrowPool.Take();
    entry->position = position;
    entry->direction = direction;
    entry->colour = colour;
    entry->depthTested = depthTested ? 1 : 0;
    entry->next = s_ArrowPool.queue;
    s_ArrowPool.queue = entry;
    ++s_ArrowPool.queued;
}

void dbg_FlushArrows(TRender& render)
{
    while (TDebugArrow* entry = s_ArrowPool.queue)
    {
        s_ArrowPool.queue = entry->next;
        DrawArrow(render, *entry);
        // The link to the next queued entry was saved above, so it can be overwritten here.
        entry->next = s_ArrowPool.freeList;
        s_ArrowPool.freeList = entry;
    }
    s_ArrowPool.queued = 0;
}

int32_t dbg_GetArrowBlockCount()
{
    return s_ArrowPool.blockCount;
}

int32_t dbg_GetQueuedArrowCount()
{
    return s_ArrowPool.queued;
}
