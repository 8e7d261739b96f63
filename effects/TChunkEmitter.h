#pragma once
// Bursts of small sprites cut from one texture (blood drops, flesh chunks): each chunk flies out from
// the burst point in its own random direction and falls under reduced gravity, while the whole burst
// grows from a quarter of its size and fades over its life.
//
// The description (read by the tokenizer): the quoted texture, a count n of at least 1, then n UV
// rectangles of four reals each (uStart vStart uEnd vEnd), one a chunk image.
//
// Replay events (48 bytes): operation (0 birth, 1 death), birth, end, velocity, start, the spare value,
// size, the chunks the burst got. A burst made again on playback draws its chunks anew at random.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/TEmitter.h"

struct TTextureRecord;

struct Chunk
{
    Vec3 velocity;
    Vec3 start;
    int32_t image;  // into the description's UV table
    Vec3 position;
    float size;
    float sine, cosine;  // of its fixed turn
    Chunk* next;
    Chunk* prev;
};

struct ChunkBurst
{
    float birth, end;
    Vec3 velocity;
    Vec3 start;
    float spare;  // the spawner's, recorded and never read
    int32_t chunksMade;
    float size;
    Vec3 position;
    float fraction;  // of the life at the last update
    int32_t alpha;
    // The burst's own ring of chunks: the count, and the newest, whose next is the oldest.
    int32_t chunkCount;
    Chunk* chunkCursor;
    ChunkBurst* next;
    ChunkBurst* prev;
};

// The bursts and the chunks inside them: two fixed pools. The bursts keep the emitter's live ring;
// the chunks are taken from a free list of their own into each burst's ring, and go back to it when
// the burst dies or is reused. Events are ignored here; a family that replays says how.
class TChunkEmitterBase : public TEmitter
{
public:
    TChunkEmitterBase(uint32_t burstCapacity, uint32_t chunkCapacity);
    ~TChunkEmitterBase() override;

    void OnReplayEvent(int32_t, float, float, uint32_t, const void*) override {}
    void Clear() override;

    const TParticlePool<ChunkBurst>& Bursts() const { return m_Bursts; }
    TParticlePool<ChunkBurst>& Bursts() { return m_Bursts; }
    uint32_t ChunkCapacity() const { return m_uChunkCapacity; }
    int32_t ChunksInUse() const { return m_iChunksInUse; }
    Chunk* FreeChunks() const { return m_pFreeChunk; }

protected:
    // A chunk off the free list, linked into the burst's ring after its cursor; null when none is free.
    Chunk* TakeChunk(ChunkBurst& burst);
    // Every chunk of the burst back to the free list.
    void ReturnChunks(ChunkBurst& burst);

    TParticlePool<ChunkBurst> m_Bursts;

private:
    std::unique_ptr<Chunk[]> m_pChunks;
    uint32_t m_uChunkCapacity;
    Chunk* m_pFreeChunk = nullptr;
    int32_t m_iChunksInUse = 0;
};

class TChunkEmitter : public TChunkEmitterBase
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 48;
    static constexpr uint32_t DRAW_STATE = 0x95;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    static constexpr float GRAVITY_FACTOR = 0.4f;
    // A spawn on the software renderer goes on once in this many, counted over both emitters.
    static constexpr int32_t SOFTWARE_SPAWN_PERIOD = 8;

    // The description is game data: a missing one is fatal ("Unable to retrieve asset: %s"), and so
    // is one with no rectangles, fewer than its count says or a value of no finite number, naming the
    // file. The level time is the level's clock; the spawners give every burst its birth and end.
    TChunkEmitter(const char* descriptionName, const float* levelTime, uint32_t burstCapacity,
                  uint32_t chunkCapacity);
    ~TChunkEmitter() override;

    // A burst from the start point with up to chunkCount chunks, with its birth event. On the software
    // renderer only every 8th call of both emitters together makes one.
    void Spawn(float birth, float end, const Vec3& start, const Vec3& velocity, float spare, float size,
               int32_t chunkCount);
    // The burst itself; the oldest is reused when none is free (its death event first). It gets as
    // many of the chunks as the chunk pool still has.
    ChunkBurst* EmitBurst(float birth, float end, const Vec3& start, const Vec3& velocity, float spare, float size,
                          int32_t chunkCount);

    // A birth playing forward or a death playing backward makes the burst again; anything else, a
    // payload of another length or one with a field that is no finite number, is ignored.
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Update(float time) override;
    void Draw() override;

    int32_t ImageCount() const { return int32_t(m_UV.size()); }
    // uStart, vStart, uEnd, vEnd of image i, 0 to ImageCount() - 1.
    const float* ImageUV(int32_t i) const { return m_UV[size_t(i)].data(); }
    TTextureRecord* Texture() const { return m_pTexture; }

    // The software renderer's count of spawns, 1 to 8, shared by both emitters; a level's emitters
    // start it again.
    static int32_t s_iSoftwareSpawns;

private:
    void WriteBurstEvent(const ChunkBurst& b, bool death) const;

    TTextureRecord* m_pTexture = nullptr;
    std::vector<std::array<float, 4>> m_UV;
};

// The level's two chunk emitters, of the blood splatter's and of the bloody chunks' descriptions;
// null without a level.
extern TChunkEmitter* g_pSplatterChunks;
extern TChunkEmitter* g_pBloodyChunks;
