#pragma once
// Explosions drawn as camera-facing sprites that play the frames of one texture atlas over a fixed
// lifetime, drift with a velocity, fade from alpha 208 to 0 and leave a slow smoke puff when they reach
// their middle frame. A burst adds three to six smaller sub-explosions around its own, starting up to
// 0.1 s later; an explosion made with SpawnAt sets the pedestrians within 2 of it burning.
//
// The description (six tokens, no keywords): the frame count, the base duration (the lifetime is 1.3
// times it), the frame width and height in texture units, the quoted atlas texture and the quoted
// explosion sample. Frames run along the atlas's rows, as many to a row as the nearest integer to
// 1 / width.
//
// Replay events (32 bytes): birth, start, velocity, size (its sign bit set on a death). Sub-explosions
// have events of their own, written before their parent's birth; playback touches no pedestrian, plays
// no sound and leaves no puff (the puffs come back from the smoke's own events).
#include <cstdint>
#include <memory>

#include "effects/TEmitter.h"
#include "library/scene/ExplodeAnimManager.h"

struct TTextureRecord;

struct ExplodeAnim
{
    float birth;
    Vec3 position;
    Vec3 start;
    Vec3 velocity;
    float size;  // half the sprite's width
    int32_t frame;
    uint32_t colour;  // ARGB; the update rewrites its alpha
    ExplodeAnim* next;
    ExplodeAnim* prev;
};

class ExplodeAnimManager : public TEmitter, public ExplodeAnimManagerBase
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 32;
    static constexpr uint32_t DRAW_STATE = 0xB5;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    static constexpr float LIFETIME_FACTOR = 1.3f;
    static constexpr uint32_t PUFF_COLOUR = 0xFF202020u;
    static constexpr uint32_t FULL_ALPHA = 208;
    // Pedestrians nearer than this (squared) to an explosion of SpawnAt catch fire.
    static constexpr float BURN_RADIUS_SQ = 4.0f;
    // The frame table is allocated by the description's count.
    static constexpr int32_t MAX_FRAMES = 1024;

    // The description is game data: a missing one, a frame count outside 1 to MAX_FRAMES, a frame size
    // outside (0, 1] or a value that is no finite number is fatal, naming the file.
    ExplodeAnimManager(uint32_t capacity, const char* descriptionName);
    ~ExplodeAnimManager() override;

    void SpawnBurst(const Vec3& position, float size, int32_t sound) override;
    void SpawnAt(const Vec3& position, const Vec3& velocity, float size, int32_t sound) override;
    // The core spawn: an explosion of the size (half its width) with n sub-explosions, each with its
    // birth event before this one's. Null without capacity.
    ExplodeAnim* AddExplosion(float birth, const Vec3& position, const Vec3& velocity, float size, int32_t subCount,
                              bool sound);

    // A birth event playing forward or a death event playing backward makes the explosion again
    // without sub-explosions; anything else, a payload of another length or one with a field that is
    // no finite number, is ignored.
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    float Lifetime() const { return m_fLifetime; }
    int32_t FrameCount() const { return m_iFrameCount; }
    float FrameWidth() const { return m_fFrameWidth; }
    float FrameHeight() const { return m_fFrameHeight; }
    // The atlas corner of frame i, 0 to FrameCount() - 1.
    float FrameU(int32_t i) const { return m_pFrames[size_t(i)][0]; }
    float FrameV(int32_t i) const { return m_pFrames[size_t(i)][1]; }
    int32_t Sample() const { return m_iSample; }
    TTextureRecord* Texture() const { return m_pTexture; }
    const TParticlePool<ExplodeAnim>& Pool() const { return m_Pool; }
    TParticlePool<ExplodeAnim>& Pool() { return m_Pool; }

    // The level's one instance; null without a level.
    static ExplodeAnimManager* s_pInstance;

private:
    void Load(const char* file);
    void WriteAnimEvent(float birth, const Vec3& start, const Vec3& velocity, float size, bool death) const;

    TParticlePool<ExplodeAnim> m_Pool;
    float m_fLifetime = 0.0f;
    float m_fInvLifetime = 0.0f;
    int32_t m_iFrameCount = 0;
    int32_t m_iSample = -1;
    TTextureRecord* m_pTexture = nullptr;
    float m_fFrameWidth = 0.0f;
    float m_fFrameHeight = 0.0f;
    std::unique_ptr<float[][2]> m_pFrames;
    // The time of the last update: a spawn's birth when the replay stream tells none.
    float m_fLastTime = 0.0f;
};
