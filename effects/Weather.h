#pragma once
// Weather: a fixed number of falling particles (rain, snow, the fall-out after a big blast) in a box
// around the camera. Positions are kept relative to the camera and moved against its motion, so the
// particles stand still in the world; a particle leaving the box re-enters on the opposite side, and a
// fixed count gives endless weather wherever the camera goes.
//
// The description is a text of seven numbers, in this order:
//   kind (integer: 0 streaks facing along their axis, 1 or 2 camera-facing flakes; any other kind
//         draws nothing), count (integer, 0..65536), fall speed (units a second, downwards),
//   wobble amplitude, wobble divisor (truncated to an integer; 1 turns the wobble once a second,
//         larger values hold it still, 0 or less leaves it off), box half-edge R (> 0), triangle size
//         (> 0).
// Reals may be written with or without a decimal point. A description outside these limits is the
// fatal error naming the file.
//
// The level owns one weather in g_pWeather (null without a level): level load creates it with
// weather_CreateForLevel, the effects step calls Update each frame with the current camera, the frame
// draws it with Draw, and level close deletes it.
#include <cstdint>
#include <memory>

#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class RaceInfo;
class SpecialVolume;
class TFrame;
class TrackInfo;
struct TTextureRecord;

// A uniform real in [-x, x] from the shared generator (one draw).
float RandomSpread(float x);
// True when all three values are finite.
bool Vec3IsFinite(float x, float y, float z);

struct WeatherParticle
{
    Vec3 position;  // relative to the camera
    uint8_t visible;
    uint8_t dead;
    uint8_t wobbleOffset;
};

class TWeather
{
public:
    static constexpr int32_t MAX_PARTICLES = 65536;
    static constexpr int32_t SINE_STEPS = 256;
    // Floats of one counted triangle: the count word, then three corners of x y z u v.
    static constexpr int32_t TEMPLATE_FLOATS = 1 + 3 * 5;

    // With an empty name the weather has no particles and no texture, and draws nothing until a
    // description is loaded. Otherwise it takes the texture "weather" and loads the description
    // (a refused one gives the texture back).
    explicit TWeather(const char* descriptorName);
    ~TWeather();
    TWeather(const TWeather&) = delete;
    TWeather& operator=(const TWeather&) = delete;

    // Gives the texture back and frees the particles; the destructor's body.
    void Release();

    // Reads the description (a missing one or a bad token is fatal) and starts a new field: every
    // particle at a random place in the box, visible and alive, the wrap on, no drift, phase 0. The
    // texture "weather" is taken here when the weather has none yet.
    void Load(const char* descriptorName);

    void SetWrap(bool wrap) { m_bWrap = wrap; }
    // A vector that is not finite is taken as no drift.
    void SetDrift(const Vec3& drift);
    // Every particle dead: they come back to life as they wrap at the bottom of the box, so a newly
    // loaded field falls in from the top.
    void KillAll();

    // One frame: moves the field against the camera's motion and by its fall, turns the wobble, and
    // tests a fifth of the particles against the box, the view and the sheltered volumes. Nothing
    // happens without a camera or particles, or with a camera position or step that is not finite.
    void Update(const TFrame* camera, float dt, const SpecialVolume* volumes);
    // Draws up to a fifth of the particles, those first in order that are visible and alive.
    void Draw();

    // --- read access for the effects that act on the field and for tests ---
    int32_t GetCount() const { return m_iCount; }
    int32_t GetKind() const { return m_iKind; }
    float GetPhase() const { return m_fPhase; }
    float GetBoxHalf() const { return m_fBoxHalf; }
    float GetFallSpeed() const { return m_fFallSpeed; }
    float GetAmplitude() const { return m_fAmplitude; }
    int32_t GetWobbleDivisor() const { return m_iWobbleDivisor; }
    float GetSize() const { return m_fSize; }
    bool GetWrap() const { return m_bWrap; }
    const Vec3& GetDrift() const { return m_Drift; }
    const Vec3& GetLastCamera() const { return m_LastCamera; }
    int32_t GetCheckIndex() const { return m_iCheckIndex; }
    float GetSine(int32_t i) const { return m_SineTable[i & (SINE_STEPS - 1)]; }
    const float* GetTemplate(int32_t kind) const { return kind >= 0 && kind < 3 ? m_Templates[kind] : nullptr; }
    WeatherParticle* GetParticles() { return m_pParticles.get(); }
    const WeatherParticle* GetParticles() const { return m_pParticles.get(); }
    TTextureRecord* GetTexture() const { return m_pTexture; }

private:
    void BuildTemplates();
    void TestParticles(const SpecialVolume* volumes);

    float m_fPhase = 0.0f;
    std::unique_ptr<WeatherParticle[]> m_pParticles;
    float m_SineTable[SINE_STEPS] = {};
    float m_fLastStep = -1.0f;
    Vec3 m_LastCamera{0.0f, 0.0f, 0.0f};
    Vec3 m_PrevCamera{0.0f, 0.0f, 0.0f};
    TTextureRecord* m_pTexture = nullptr;
    float m_Templates[3][TEMPLATE_FLOATS] = {};
    int32_t m_iCheckIndex = 0;
    int32_t m_iKind = 0;
    int32_t m_iCount = 0;
    float m_fFallSpeed = 0.0f;
    float m_fAmplitude = 0.0f;
    int32_t m_iWobbleDivisor = 0;
    float m_fBoxHalf = 0.0f;
    float m_fSize = 0.0f;
    float m_fBoxEdge = 0.0f;
    bool m_bWrap = true;
    Vec3 m_Drift{0.0f, 0.0f, 0.0f};
    Mat34 m_DrawMatrix{};
};

// The level's weather; null while no level is loaded.
extern TWeather* g_pWeather;

// The description a level takes: the track's WEATHER_DESCRIPTOR when free driving (or without a
// race), else the race's WEATHER_DESC. Empty: no weather.
TString weather_DescriptorName(const TrackInfo& track, const RaceInfo* race, bool freeDriving);
// The level's weather, created with the searches started in "assets\stuff" (the description and
// the texture are found there first); always an object, without particles when the name is empty.
TWeather* weather_CreateForLevel(const TrackInfo& track, const RaceInfo* race, bool freeDriving);
