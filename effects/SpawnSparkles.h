#pragma once
// The respawn points of a network game, each marked by two glittering spirals of 60 camera-facing
// sparkles that wind about the vertical line through the point: the first climbs and falls over ten
// turns at 6 rad/s, fading from cyan to pale blue along its trail; the second at half the speed the
// other way round, from white at its head to pale green. Nothing is recorded for replays.
//
// The definition is a run of entries of four reals each (x, y, z and a fourth value that is kept and
// not used) up to the end of the text; anything else, an integer among them too, stops the level load
// with "Error in '%s'".
#include <cstdint>
#include <vector>

struct TTextureRecord;

struct SparklePoint
{
    float x, y, z;
    float extra;
};

class SpawnSparkles
{
public:
    static constexpr int32_t TRAIL = 60;
    static constexpr float RADIUS = 2.4f;
    static constexpr uint32_t DRAW_STATE = 0xB5;
    static constexpr uint32_t VERTEX_FORMAT = 0x49;

    // Reads the definition when the name is not empty (a missing asset raises the asset manager's
    // error), then loads "sparkly_for_spawn".
    explicit SpawnSparkles(const char* definitionName);
    ~SpawnSparkles();
    SpawnSparkles(const SpawnSparkles&) = delete;
    SpawnSparkles& operator=(const SpawnSparkles&) = delete;

    // Appends the definition's points.
    void Load(const char* name);
    // The first head moves on by 6 dt, the second back by 3 dt, each kept in [0, 20 pi].
    void Update(float dt);
    void Draw();

    float PhaseA() const { return m_fPhaseA; }
    float PhaseB() const { return m_fPhaseB; }
    void SetPhases(float a, float b)
    {
        m_fPhaseA = a;
        m_fPhaseB = b;
    }
    const std::vector<SparklePoint>& Points() const { return m_Points; }
    TTextureRecord* Texture() const { return m_pTexture; }

    // The height above the point at an angle of the spiral: up over the first ten pi, down over the
    // next, and as far up again below 0.
    static float Height(float theta);
    // Sparkle i (0 at the head) of the first or the second spiral: its angle and its colour.
    float Angle(int32_t spiral, int32_t i) const;
    static uint32_t Colour(int32_t spiral, int32_t i);

private:
    float m_fPhaseA;
    float m_fPhaseB;
    TTextureRecord* m_pTexture = nullptr;
    std::vector<SparklePoint> m_Points;
};
