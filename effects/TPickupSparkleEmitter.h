#pragma once
// The burst a power-up plays when it is picked up, in that power-up's three colours: a flat flash
// disc ("PickupSphere") spreading on the ground and fading in half a second, and 16 to 32 sparkles
// that jump and fall back under half gravity. Even sparkles play the eight frames of "Sparkie" at ten
// a second and are gone after 2.4 s; odd ones show the whole "TobrinSparkie" for the burst's 2.5 s.
//
// Replay events (28 bytes): count (sign bit set on a death), birth, radius, position, colour index.
// A rebuilt burst draws its sparkles anew.
#include <cstdint>

#include "effects/TEmitter.h"

class TEmitterDrawScope;
struct TTextureRecord;

struct Sparkle
{
    float timeOffset;  // added to the burst's age
    Vec3 offset;       // from the burst's position
    float size;
    uint32_t colour;  // alpha 0
    Vec3 velocity;
};

struct SparkleBurst
{
    static constexpr int32_t MAX_SPARKLES = 32;

    float birth;
    float end;  // birth + 2.5
    Vec3 position;
    float radius;
    float age;            // of the last update
    int32_t colourIndex;  // 1 to 10
    int32_t count;        // sparkles
    Sparkle sparkle[MAX_SPARKLES];
    SparkleBurst* next;
    SparkleBurst* prev;
};

class TPickupSparkleEmitter : public TEmitter
{
public:
    static constexpr float LIFETIME = 2.5f;
    static constexpr float GRAVITY_FACTOR = 0.5f;
    static constexpr uint32_t PAYLOAD_SIZE = 28;
    static constexpr uint32_t DRAW_STATE = 0xB5;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    static constexpr int32_t COLOUR_COUNT = 10;
    // The three colours of each power-up's gradient, RGB with alpha 0, by colour index 1 to 10.
    static constexpr uint32_t GRADIENTS[COLOUR_COUNT][3] = {
        {0xFFEA00, 0xFF9C00, 0xFF00F6}, {0xFFCE9D, 0xFF8B00, 0xCB3400}, {0xA2FFFF, 0x46C3FF, 0x3E006E},
        {0xF8E600, 0xEF7C00, 0xD8004C}, {0xA8FE9F, 0x11C500, 0x00575A}, {0xB0FFF5, 0x3CEBFF, 0x005A4D},
        {0xFFED99, 0xDC0000, 0x90004B}, {0xF8E600, 0xEF9200, 0xD42D00}, {0x5BE59A, 0xFFD200, 0xB9003D},
        {0xFFED99, 0xFF662A, 0xDC0000},
    };

    // The three textures through the renderer, when there is one.
    TPickupSparkleEmitter(const float* levelTime, uint32_t capacity);
    ~TPickupSparkleEmitter() override;

    // A burst at the pickup point, born at the level time, of 16 to 32 sparkles.
    void Spawn(const Vec3& position, float radius, int32_t colourIndex);
    // An index outside 1 to 10 draws in the first gradient; the count is held to 0 to 32.
    SparkleBurst* Emit(float birth, const Vec3& position, float radius, int32_t colourIndex, int32_t count);

    // The gradient of the colour index at f in [0, 1], alpha 0.
    static uint32_t GradientColour(int32_t colourIndex, float f);

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    TParticlePool<SparkleBurst>& Pool() { return m_Pool; }
    const TParticlePool<SparkleBurst>& Pool() const { return m_Pool; }

private:
    void WriteBurstEvent(const SparkleBurst& b, bool death) const;
    void DrawQuad(TEmitterDrawScope& scope, const float (&corners)[4][3], const float (&uv)[4][2], float scale,
                  uint32_t colour);

    TParticlePool<SparkleBurst> m_Pool;
    const float* m_pLevelTime;
    TTextureRecord* m_pSparkie = nullptr;
    TTextureRecord* m_pTobrinSparkie = nullptr;
    TTextureRecord* m_pSphere = nullptr;
    uint32_t m_Quad[1 + 4 * 6] = {};
};
