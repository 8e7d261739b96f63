#pragma once
// What every particle emitter of a level shares: the emitter interface (a replay client with one event
// channel), the particle pool with its live ring, the lifetime and playback-direction rule, and the
// little-endian payload fields of the replay events.
//
// A particle is a closed-form function of its age, so an emitter keeps only each record's birth
// parameters. Spawning writes a birth event and a dying or reused record its death event (in record
// mode only); on playback a birth event recreates its record while playing forward and a death event
// while playing backward, and the lifetime rule drops records again. The one event that frees a
// record is a death met playing forward, which frees the record of the same birth fields where the
// recording freed it (see EndsForward).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/TReplayStream.h"
#include "library/math/MathTypes.h"

// What a free record holds in its `prev` link.
constexpr uintptr_t EMITTER_FREE_MARKER = 0xDEADC0DEu;

// Gravity of the ballistic families; a family's own factor multiplies it.
constexpr float EMITTER_GRAVITY = 9.81f;

class TEmitter : public TReplayClient
{
public:
    // Registers the emitter's one channel with the replay stream (every family's flags are
    // REPLAY_CHANNEL_EVENT but the shards', which pass 0). Without a stream the channel is -1 and
    // nothing is recorded.
    explicit TEmitter(uint32_t channelFlags = REPLAY_CHANNEL_EVENT);
    ~TEmitter() override = default;
    TEmitter(const TEmitter&) = delete;
    TEmitter& operator=(const TEmitter&) = delete;

    virtual void OnModeChanged(int32_t /*mode*/) {}
    // Recreates a record from a replay event of the emitter's channel.
    virtual void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                               const void* payload) = 0;
    // Every live record back to the free list, nothing recorded.
    virtual void Clear() = 0;
    // Every live record brought to the time; the dead ones freed.
    virtual void Update(float time) = 0;
    virtual void Draw() = 0;

    // TReplayClient, handed on to the emitter's own operations.
    void OnReplayModeChanged(int32_t newMode) final { OnModeChanged(newMode); }
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) final
    {
        OnReplayEvent(channelId, blockTime, replayTime, length, payload);
    }

    int32_t GetChannel() const { return m_iChannel; }

    // The replay stream's state; without a stream the mode is off and the direction forward.
    static int32_t ReplayMode();
    static int32_t ReplayDirection();
    static bool IsRecording() { return ReplayMode() == REPLAY_MODE_RECORD; }
    static bool IsPlayback() { return ReplayMode() == REPLAY_MODE_PLAYBACK; }
    // The replay stream's current time, or the fallback when it has none (no stream, no open block).
    static float ReplayTime(float fallback);
    // Whether a replayed event is a death met playing forward. The recording freed that record in the
    // event's frame, at its end or before it (struck, killed, reused from a full pool), so playing
    // forward frees it there too: rebuilt from its birth event alone it would fly on to the end it
    // was born with and hold a place the recording had free. Backward a death event rebuilds instead.
    static bool EndsForward(bool death) { return death && ReplayDirection() > 0; }
    static bool PlayingBackward() { return IsPlayback() && ReplayDirection() < 0; }

protected:
    // One event on the emitter's channel; the stream drops it outside recording.
    void WriteEvent(const uint8_t* payload, uint32_t length) const;

    int32_t m_iChannel;
};

// The top bit of an event's count or size word, set in a death event.
constexpr uint32_t EMITTER_DEATH_BIT = 0x80000000u;

// The replay checks every family makes of an event before it rebuilds a record from it: a payload of
// exactly the family's length (TPayloadReader's Fits), then these.
//
// Whether the event rebuilds its record now: a birth event while playing forward, a death event while
// playing backward.
inline bool emitter_Rebuilds(bool death)
{
    return death == (TEmitter::ReplayDirection() < 0);
}
inline bool emitter_IsDeathWord(uint32_t word)
{
    return (word & EMITTER_DEATH_BIT) != 0;
}
// The count of a count word, its death bit dropped, held to the size of the record's array.
inline int32_t emitter_EventCount(uint32_t word, int32_t arraySize)
{
    const uint32_t count = word & ~EMITTER_DEATH_BIT;
    return count < uint32_t(arraySize) ? int32_t(count) : arraySize;
}
// Whether every number of the fields (floats and vectors) is finite: a damaged event makes no record.
inline bool emitter_IsFinite(float f)
{
    return std::isfinite(f);
}
inline bool emitter_IsFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
template <class... T>
bool emitter_AllFinite(const T&... fields)
{
    return (emitter_IsFinite(fields) && ...);
}

// A size word: a float size (never negative) whose sign bit carries the death bit.
inline uint32_t emitter_SizeWord(float size, bool death)
{
    const uint32_t bits = std::bit_cast<uint32_t>(size) & ~EMITTER_DEATH_BIT;
    return death ? bits | EMITTER_DEATH_BIT : bits;
}
inline float emitter_WordSize(uint32_t word)
{
    return std::bit_cast<float>(word & ~EMITTER_DEATH_BIT);
}

// A number from 0 up to 1 (not reached), from the shared generator.
float emitter_Uniform();

// What the lifetime rule makes of a record at a time.
enum class TLife
{
    LIVE,  // evaluated at the time (in playback also a record outside its life the other way)
    DROP,  // playback: freed silently
    DEAD,  // outside playback: its death event (in record mode) and freed
};

// A record that lives from birth to end.
TLife emitter_LifeOf(float time, float birth, float end);
// A record of a family with a fixed lifetime, by its age; outside playback the direction counts as
// forward, so only an age past the lifetime kills.
TLife emitter_LifeOfAge(float age, float lifetime);

// A pool of particle records, each ending with `R* next; R* prev;`. One block of capacity records is
// made at construction and never grows: records move between the free list (chained through `next`,
// the marker in `prev`) and the live ring, a circular doubly linked list through both links whose
// cursor is the newest record, its `next` the oldest.
template <class R>
class TParticlePool
{
public:
    explicit TParticlePool(uint32_t capacity) : m_uCapacity(capacity)
    {
        if (capacity == 0)
            return;
        m_pBlock = std::make_unique<R[]>(capacity);
        // Threaded in address order: the first record at the head.
        for (uint32_t i = capacity; i-- > 0;)
        {
            R* r = &m_pBlock[i];
            r->next = m_pFreeHead;
            r->prev = FreeMarker();
            m_pFreeHead = r;
        }
    }
    TParticlePool(const TParticlePool&) = delete;
    TParticlePool& operator=(const TParticlePool&) = delete;

    static R* FreeMarker() { return reinterpret_cast<R*>(EMITTER_FREE_MARKER); }
    static bool IsFree(const R* r) { return r->prev == FreeMarker(); }

    // A record for a new particle, or null with no capacity. Normally taken from the free list and
    // linked in after the cursor, becoming the cursor; with the pool full the oldest live record is
    // reused in place (reused set: the caller writes its death event before overwriting it). With
    // `backward` (the families that rebuild in reverse playback) a free record goes in before the
    // cursor, and a full pool reuses the cursor itself, the cursor stepping to its `prev`.
    R* Allocate(bool& reused, bool backward = false)
    {
        reused = false;
        if (R* r = m_pFreeHead)
        {
            m_pFreeHead = r->next;
            ++m_iInUse;
            if (backward && m_pCursor)
                LinkBefore(r, m_pCursor);
            else
            {
                if (m_pCursor)
                    LinkBefore(r, m_pCursor->next);
                else
                    r->next = r->prev = r;
                m_pCursor = r;
            }
            ++m_iLiveCount;
            return r;
        }
        if (!m_pCursor)
            return nullptr;
        reused = true;
        if (backward)
        {
            R* r = m_pCursor;
            m_pCursor = r->prev;
            return r;
        }
        m_pCursor = m_pCursor->next;
        return m_pCursor;
    }

    // Allocate for a record that a replayed event rebuilds. Playing backward (latestBack set) a full
    // pool gives up the live record born last by birthOf(record), not the oldest: going back it is the
    // next to go, and over a reuse it is the very record the reuse made, whose birth lies in the block
    // of the death being undone. Giving up the oldest there would lose, for the rest of the pass, a
    // record the recording still held. Otherwise as Allocate.
    template <class B>
    R* AllocateRebuilt(bool& reused, bool latestBack, B&& birthOf)
    {
        if (!latestBack || m_pFreeHead || !m_pCursor)
            return Allocate(reused);
        reused = true;
        R* latest = m_pCursor;
        R* r = m_pCursor;
        for (int32_t i = 1; i < m_iLiveCount; ++i)
        {
            r = r->next;
            if (birthOf(static_cast<const R&>(*r)) > birthOf(static_cast<const R&>(*latest)))
                latest = r;
        }
        return latest;
    }

    // Unlinks a live record and puts it on the free list; the cursor moves on to its `next` (null
    // when it was alone). A record already free is left as it is.
    void Free(R* r)
    {
        if (!r || IsFree(r))
            return;
        if (r->next == r)
            m_pCursor = nullptr;
        else
        {
            r->prev->next = r->next;
            r->next->prev = r->prev;
            if (m_pCursor == r)
                m_pCursor = r->next;
        }
        --m_iLiveCount;
        r->next = m_pFreeHead;
        r->prev = FreeMarker();
        m_pFreeHead = r;
        --m_iInUse;
    }

    void FreeAll()
    {
        while (m_pCursor)
            Free(m_pCursor);
    }

    // The update walk: the live count of records from the cursor along `next`. step(r) answers true
    // when it freed r, the cursor having moved to r's `next` already.
    template <class F>
    void UpdateWalk(F&& step)
    {
        const int32_t n = m_iLiveCount;
        for (int32_t i = 0; i < n && m_pCursor; ++i)
        {
            R* r = m_pCursor;
            if (!step(r))
                m_pCursor = r->next;
        }
    }

    // The draw walk: oldest first, the cursor moving along and ending where it started.
    template <class F>
    void DrawWalk(F&& draw)
    {
        const int32_t n = m_iLiveCount;
        for (int32_t i = 0; i < n && m_pCursor; ++i)
        {
            m_pCursor = m_pCursor->next;
            draw(*m_pCursor);
        }
    }

    // Frees the oldest live record that same(record) accepts; false when none does.
    template <class F>
    bool FreeOldest(F&& same)
    {
        R* r = m_pCursor;
        for (int32_t i = 0; i < m_iLiveCount && r; ++i)
        {
            r = r->next;
            if (same(static_cast<const R&>(*r)))
            {
                Free(r);
                return true;
            }
        }
        return false;
    }

    // The cursor one record on along `next` (a search that leaves it where it found something).
    void Advance()
    {
        if (m_pCursor)
            m_pCursor = m_pCursor->next;
    }

    uint32_t Capacity() const { return m_uCapacity; }
    int32_t InUse() const { return m_iInUse; }
    int32_t LiveCount() const { return m_iLiveCount; }
    R* Cursor() const { return m_pCursor; }
    R* FreeHead() const { return m_pFreeHead; }
    // The block's records, for tests and the benchmarks: capacity of them.
    R* Records() const { return m_pBlock.get(); }

private:
    static void LinkBefore(R* r, R* at)
    {
        r->next = at;
        r->prev = at->prev;
        at->prev->next = r;
        at->prev = r;
    }

    std::unique_ptr<R[]> m_pBlock;
    R* m_pFreeHead = nullptr;
    uint32_t m_uCapacity;
    int32_t m_iInUse = 0;
    int32_t m_iLiveCount = 0;
    R* m_pCursor = nullptr;
};

// The end of a record's life inside an update walk (the step of UpdateWalk): a dead record has its
// death event written by writeDeath(record) and a dead or dropped one is freed. Answers whether the
// record was freed; a live one is left to the caller.
template <class R, class D>
bool emitter_EndOfLife(TParticlePool<R>& pool, R* r, TLife life, D&& writeDeath)
{
    if (life == TLife::LIVE)
        return false;
    if (life == TLife::DEAD)
        writeDeath(*r);
    pool.Free(r);
    return true;
}

// Whether two vectors hold the same numbers: a replayed record keeps its event's fields as they were
// written, so its death event names it by them exactly.
inline bool emitter_SameVec(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Writes the fields of an event payload, little-endian, one after the other.
class TPayloadWriter
{
public:
    explicit TPayloadWriter(uint8_t* out) : m_pOut(out) {}
    void U32(uint32_t v)
    {
        le_WriteU32(m_pOut, v);
        m_pOut += 4;
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void V3(const Vec3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }

private:
    uint8_t* m_pOut;
};

// Reads them back; the caller has checked the payload's length.
class TPayloadReader
{
public:
    explicit TPayloadReader(const uint8_t* in) : m_pIn(in) {}
    // An event's payload, which must hold exactly a family's length: for a missing one or one of
    // another length Fits() is false, and nothing may be read.
    TPayloadReader(const void* payload, uint32_t length, uint32_t familyLength)
        : m_pIn(payload && length == familyLength ? static_cast<const uint8_t*>(payload) : nullptr)
    {
    }
    bool Fits() const { return m_pIn != nullptr; }
    uint32_t U32()
    {
        const uint32_t v = le_ReadU32(m_pIn);
        m_pIn += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const float f = le_ReadF32(m_pIn);
        m_pIn += 4;
        return f;
    }
    Vec3 V3()
    {
        Vec3 v;
        v.x = F32();
        v.y = F32();
        v.z = F32();
        return v;
    }

private:
    const uint8_t* m_pIn;
};
