#pragma once
// Splashes where a body enters or leaves water: one to four upright droplet sprites, animated through
// the sixteen frames of the "WaterSplash" atlas at 15 frames a second, over a flat "WaterRipple" ring
// on the surface that widens and fades over the splash's two seconds; "SPLASH" sounds on entering and
// "SPLASHOUT" on leaving, every splash of the emitter on one voice.
//
// Replay events (24 bytes): count (sign bit set on a death), birth, strength, position. A recreated
// splash draws new droplets; its sound is not replayed.
#include <cstdint>

#include "effects/TEmitter.h"
#include "library/scene/TSplashEmitter.h"

struct TTextureRecord;

struct SplashDroplet
{
    float timeOffset;  // seconds ahead in the animation
    Vec3 offset;       // on the surface, from the splash's position
    float scale;
};

struct Splash
{
    static constexpr int32_t MAX_DROPLETS = 4;

    float birth;
    float end;  // birth + 2
    Vec3 position;
    float strength;  // scales the droplets and the ripple
    float age;       // at the last update
    int32_t count;   // droplets, 1 to 4
    SplashDroplet droplet[MAX_DROPLETS];
    Splash* next;
    Splash* prev;
};

class TSplashEmitter : public TEmitter, public TSplashEmitterBase
{
public:
    static constexpr float LIFETIME = 2.0f;
    static constexpr uint32_t PAYLOAD_SIZE = 24;
    static constexpr uint32_t DRAW_STATE = 0x95;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;
    static constexpr float FRAMES_PER_SECOND = 15.0f;
    static constexpr int32_t FRAME_COUNT = 16;
    // The sound message: play, recorded into the replay stream.
    static constexpr uint32_t SOUND_MESSAGE = 129;

    // The textures "WaterSplash" and "WaterRipple" come through the renderer, when there is one.
    TSplashEmitter(const float* levelTime, uint32_t capacity);
    ~TSplashEmitter() override;

    // A splash of one to four droplets at the level time where a body crossed the surface, and its
    // sound: "SPLASH" when entering is not 0, else "SPLASHOUT".
    void Spawn(const Vec3& position, float strength, int32_t entering) override;
    Splash* Emit(float birth, const Vec3& position, float strength, int32_t count);

    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    const TParticlePool<Splash>& Pool() const { return m_Pool; }
    TParticlePool<Splash>& Pool() { return m_Pool; }
    int32_t GetSoundHandle() const { return m_iSoundHandle; }

    // The level's one instance; null without a level.
    static TSplashEmitter* s_pInstance;

private:
    void WriteSplashEvent(const Splash& s, bool death) const;

    TParticlePool<Splash> m_Pool;
    const float* m_pLevelTime;
    TTextureRecord* m_pSplashTexture = nullptr;
    TTextureRecord* m_pRippleTexture = nullptr;
    int32_t m_iSoundHandle = -1;
    // The two samples, looked up by name on the first splash that sounds and kept by this emitter,
    // so that a new level's emitter asks the sound system of its own time.
    bool m_bSamplesFound = false;
    int32_t m_iSplashSample = -1;
    int32_t m_iSplashOutSample = -1;
};
