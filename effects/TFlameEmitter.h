#pragma once
// Burning things, each a record that owns a fixed set of sub-particles.
//
// TFlameEmitter: a flame is an upright sprite animated from the "AllFlames" atlas (eight frames, four
// across and two down, at 15 a second) and/or 32 lit puffs from the flare sheet that rise, grow and
// fade over a second and are recycled by whole seconds while the flame lives. Its own pool holds the
// flames the dynamics starts where a thrown projectile bursts; it also brings up to date and draws the
// flame records that cars and pedestrians own (InitFlame, UpdateFlame, DrawFlame), which are not
// recorded into replays.
//
// TFireEmitter: a fire starts, at random, up to 24 sparks that live two seconds: 0.8 s of flame on
// "FireParticle1" in a ramp from white-yellow through orange to dark, then smoke from the flare sheet
// in the fire's colour. Nothing in the game starts a fire; its records come only from replay events.
//
// Both record a flame's or a fire's birth and death in a 32-byte event: operation (0 birth, 1 death),
// birth, end, position, size, colour. A record rebuilt from one has both flame flags (sprite and
// puffs); its sub-particles are made anew.
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/math/MathTypes.h"
#include "library/scene/TFlameEmitter.h"

struct TTextureRecord;

// What both draw in: vertex colour, both sides, blended, depth-tested; counted quads with colour and UVs.
constexpr uint32_t FLAME_DRAW_STATE = 0x95;
constexpr uint32_t FLAME_FORMAT = 0x49;

// A flame's or a fire's event.
struct FlameEvent
{
    int32_t operation;  // 0 birth, 1 death
    float birth;
    float end;
    Vec3 position;
    float size;
    uint32_t colour;
};

// Reads and writes the 32-byte payload both emitters share.
struct FlameEventCodec
{
    static constexpr uint32_t PAYLOAD_SIZE = 32;
    static void Pack(uint8_t* out, const FlameEvent& e);
    // False for a payload of another length.
    static bool Unpack(FlameEvent& out, const void* payload, uint32_t length);
};

class TFlameEmitter : public TEmitter, public TFlameEmitterBase
{
public:
    static constexpr float FRAMES_PER_SECOND = 15.0f;

    // levelTime: the clock a flame is started at (the game's level time).
    TFlameEmitter(const float* levelTime, uint32_t capacity);
    ~TFlameEmitter() override;

    // Fills a flame record, the caller's or the pool's: born at the level time, ending duration later,
    // the colour's low 24 bits, age 0, every puff born within the first second at the flame's base and
    // rising at 3.
    void InitFlame(FlameRecord* flame, const Vec3& position, float size, uint32_t colour, uint32_t flags,
                   float duration) override;
    // Age at the time; with FLAME_PUFFS, each puff more than a second old (or, once the flame is a
    // second old, not yet born) is moved on by whole seconds with a new rising velocity.
    void UpdateFlame(FlameRecord* flame, float time) override;
    // The sprite (FLAME_SPRITE) and the puffs (FLAME_PUFFS) as the record stands.
    void DrawFlame(const FlameRecord* flame) override;
    // A flame of the pool, with its birth event (the oldest reused when the pool is full).
    void Spawn(const Vec3& position, float size, uint32_t colour, int32_t flags, float duration) override;

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    float LevelTime() const { return m_pLevelTime ? *m_pLevelTime : 0.0f; }
    TParticlePool<FlameRecord>& Pool() { return m_Pool; }
    const TParticlePool<FlameRecord>& Pool() const { return m_Pool; }
    TTextureRecord* SpriteTexture() const { return m_pSprite; }
    TTextureRecord* PuffTexture() const { return m_pPuff; }

    // The sprite's UV corners (drawing order) for a frame of the animation: u moves on a quarter per
    // frame, every four frames down half a row, the atlas repeating every eight.
    static void FrameUV(float frame, float (&uv)[4][2]);

    // The level's one instance; null outside a level.
    static TFlameEmitter* s_pInstance;

private:
    FlameRecord* Take();
    void WriteFlameEvent(const FlameRecord& f, int32_t operation) const;

    TParticlePool<FlameRecord> m_Pool;
    const float* m_pLevelTime;
    TTextureRecord* m_pSprite;
    TTextureRecord* m_pPuff;
};

// One spark of a fire; a birth of -1 marks a free slot.
struct FireSpark
{
    float birth;
    Vec3 position;
    Vec3 velocity;
};

constexpr int32_t FIRE_SPARK_COUNT = 24;
constexpr float FIRE_SPARK_FREE = -1.0f;

struct FireRecord
{
    float birth;
    float end;
    Vec3 position;
    float size;
    int32_t kind;  // 3 once rebuilt; nothing reads it
    uint32_t colour;
    FireSpark sparks[FIRE_SPARK_COUNT];
    float age;
    FireRecord* next;
    FireRecord* prev;
};

// A fire spark's look at w, 0..1 through its phase.
struct FireLook
{
    uint32_t colour;
    float size;  // times the fire's size
};

class TFireEmitter : public TEmitter
{
public:
    static constexpr float SPARK_LIFE = 2.0f;
    static constexpr float START_CHANCE = 0.7f;

    TFireEmitter(const float* levelTime, uint32_t capacity);
    ~TFireEmitter() override;

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    // Kept for the fires a spawner would start; nothing does.
    float LevelTime() const { return m_pLevelTime ? *m_pLevelTime : 0.0f; }
    TParticlePool<FireRecord>& Pool() { return m_Pool; }
    const TParticlePool<FireRecord>& Pool() const { return m_Pool; }
    TTextureRecord* FlameTexture() const { return m_pFlame; }
    TTextureRecord* SmokeTexture() const { return m_pSmoke; }

    // The flame phase's colour ramp and size factor, and the smoke phase's alpha and size factor.
    static FireLook FlameLook(float w);
    static FireLook SmokeLook(float w, uint32_t fireColour);
    // One update of a fire's sparks at the time with the fire's draw r: out-of-life sparks freed, and
    // at most one started in the first free slot when r < 0.7 and the fire has 2 s left.
    static void StepSparks(FireRecord& fire, float time, float r);

    // The level's one instance; null outside a level.
    static TFireEmitter* s_pInstance;

private:
    void WriteFireEvent(const FireRecord& f, int32_t operation) const;

    TParticlePool<FireRecord> m_Pool;
    const float* m_pLevelTime;
    TTextureRecord* m_pFlame;
    TTextureRecord* m_pSmoke;
};
