#pragma once
// Breaking geometry into loose triangles that fly off under gravity, tumbling, for five seconds. Each
// break makes one shard group: triangles that share a birth time and a texture and that live, die and
// replay together. The groups (ten) and the shards (the capacity) come from two fixed pools; a full
// group pool gives up its oldest group, a dry shard pool gives a break fewer shards, possibly none.
//
// A group is one replay event, birth and death alike: state (1 birth, 2 death), birth, texture handle,
// shard count n, then n shards of 108 bytes (start, velocity, spin, three corners of local position,
// colour, u, v), oldest first. The handle is looked up in the renderer's table when a group is rebuilt,
// never used as a pointer.
#include <cstdint>
#include <vector>

#include "effects/TEmitter.h"
#include "library/scene/TShardEmitter.h"

struct TTextureRecord;

struct ShardVertex
{
    Vec3 local;  // from the shard's centre
    uint32_t colour;
    float u, v;
};

struct Shard
{
    Vec3 start;     // world centre at birth
    Vec3 velocity;  // units a second
    Vec3 spin;      // axis times radians a second
    ShardVertex vertex[3];
    Pose pose;  // of the last update
    Shard* next;
    Shard* prev;
};

struct ShardGroup
{
    int32_t state;  // 1 alive, 2 while its death event is written
    float birth;
    TTextureRecord* texture;
    int32_t count;  // shards in the ring
    Shard* cursor;  // the newest shard; its next the oldest
    ShardGroup* next;
    ShardGroup* prev;
};

class TShardEmitter : public TEmitter, public TShardEmitterBase
{
public:
    static constexpr uint32_t GROUP_CAPACITY = 10;
    static constexpr float LIFETIME = 5.0f;
    static constexpr uint32_t SHARD_BYTES = 108;
    static constexpr uint32_t HEADER_BYTES = 16;
    static constexpr int32_t STATE_BIRTH = 1;
    static constexpr int32_t STATE_DEATH = 2;
    static constexpr uint32_t DRAW_STATE = 0x195;
    // Three-vertex polygons without a count: position, colour, u, v.
    static constexpr uint32_t DRAW_FORMAT = 0x48;
    // The splitting makes the pieces of a polygon spin this much faster than the given largest spin.
    static constexpr float SPLIT_SPIN = 5.0f;

    // The channel is an event channel like every emitter's: a channel without that flag has its
    // records handed over at every pass over their frame, and a replay played slowly would rebuild a
    // group many times over.
    TShardEmitter(const float* levelTime, uint32_t shardCapacity);
    ~TShardEmitter() override;

    void ShatterMesh(const TMeshRecord* mesh, const float* params, const Mat34& model, const Vec3& direction,
                     const Vec3& push, TTextureRecord* texture, float scale) override;
    void ShatterPolygons(uint32_t formatFlags, const void* polygon, const float* params, const Mat34& model,
                         const Vec3& direction, const Vec3& push, TTextureRecord* texture, float scale) override;
    void ShatterSkinnedMesh(const void* partBlock, const Mat44* bones, const float* params, const Mat34& model,
                            const Vec3& direction, const Vec3& push, TTextureRecord* texture) override;

    // A state-1 event playing forward or a state-2 event playing backward rebuilds its group; an event
    // of another state, a count its length does not hold exactly or a birth that is no number is
    // ignored, and a shard whose values are no numbers is left out.
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    const TParticlePool<ShardGroup>& Groups() const { return m_Groups; }
    uint32_t ShardCapacity() const { return m_uShardCapacity; }
    int32_t ShardsInUse() const { return m_iShardsInUse; }
    // The shards of a group, oldest first.
    template <class F>
    static void ForEachShard(const ShardGroup& g, F&& f)
    {
        Shard* s = g.cursor;
        for (int32_t i = 0; s && i < g.count; ++i)
        {
            s = s->next;
            f(*s);
        }
    }

    // The level's one instance; null without a level.
    static TShardEmitter* s_pInstance;

private:
    struct Corner
    {
        Vec3 position;
        uint32_t colour;
        float u, v;
    };
    struct Throw
    {
        const float* params;
        Vec3 direction;
        Vec3 push;
    };

    ShardGroup* AllocateGroup(float birth, TTextureRecord* texture);
    Shard* AllocateShard(const Vec3& start, const Vec3& velocity, const Vec3& spin);
    void AddShard(ShardGroup& g, Shard* s);
    void ReleaseShards(ShardGroup& g);
    void WriteGroupEvent(const ShardGroup& g);
    // The velocity and the spin of step 3: three axis draws, one push draw, then the spin's four.
    Vec3 ThrowVelocity(const Throw& t) const;
    Vec3 Spin(float most) const;
    void Split(ShardGroup& g, const Corner& a, const Corner& b, const Corner& c, bool colours);

    TParticlePool<ShardGroup> m_Groups;
    std::vector<Shard> m_Shards;
    Shard* m_pFreeShard = nullptr;
    uint32_t m_uShardCapacity;
    int32_t m_iShardsInUse = 0;
    const float* m_pLevelTime;
    // The splitting of ShatterPolygons, for one triangle at a time.
    int32_t m_iSplitCount = 0;
    int32_t m_iSplitLimit = 0;
    Vec3 m_SplitStart{0.0f, 0.0f, 0.0f};
    Vec3 m_SplitVelocity{0.0f, 0.0f, 0.0f};
    float m_fSplitSpin = 0.0f;
    // The largest event a group can make, kept so that writing one allocates nothing.
    std::vector<uint8_t> m_Payload;
};
