#pragma once
// The damage a car has taken and the clauses that turn impacts into it. The car holds one TCarDamage
// and forwards its damage calls here; the clause sets come from the car's damage description, a text
// asset that is outside input.
#include <cstdint>
#include <vector>

#include "library/car/CarParts.h"
#include "library/math/MathTypes.h"

class CarDriver;
class TLex;
struct TCarWheel;

constexpr int32_t CAR_DAMAGE_MAX_CONDITIONS = 2;
constexpr int32_t CAR_DAMAGE_MAX_EFFECTS = 12;

// The faces of the damage box, in the order the description lists their clause sets.
enum : int32_t
{
    CARFACE_TOP = 0,     // +y
    CARFACE_BOTTOM = 1,  // -y
    CARFACE_LEFT = 2,    // +x
    CARFACE_RIGHT = 3,   // -x
    CARFACE_FRONT = 4,   // +z
    CARFACE_REAR = 5,    // -z
    CARFACE_COUNT = 6,
};

// Condition senses.
constexpr int32_t CARDAMAGE_BELOW = 0;
constexpr int32_t CARDAMAGE_ABOVE = 1;

struct TCarDamageCondition
{
    // 0 x, 1 y, 2 z.
    int32_t m_Axis = 0;
    int32_t m_Sense = CARDAMAGE_BELOW;
    float m_Threshold = 0.0f;
};

struct TCarDamageEffect
{
    int32_t m_Part = 0;
    float m_Amount = 0.0f;
};

struct TCarDamageClause
{
    int32_t m_ConditionCount = 0;
    int32_t m_EffectCount = 0;
    TCarDamageCondition m_Conditions[CAR_DAMAGE_MAX_CONDITIONS];
    TCarDamageEffect m_Effects[CAR_DAMAGE_MAX_EFFECTS];
};

// The clauses of one face. A set dropped for bad text keeps count 0 and whatever storage it took, so
// m_Count, not the array's size, says how many clauses apply.
struct TCarDamageClauseSet
{
    int32_t m_Count = 0;
    std::vector<TCarDamageClause> m_Clauses;
};

struct TCarDamage
{
    // Skips the head (the body deformation's), takes the damage box from the body's collision box and
    // reads the six sets. A malformed set is dropped and the next one read from where it stopped; a
    // token of the wrong kind raises the tokenizer's error.
    void LoadDamageClauses(const char* assetName, const Vec3& bodyBoxCentre, const Vec3& bodyBoxHalfExtents);
    static TCarDamageClauseSet ReadDamageClauseSet(TLex& lex);

    // The face of the damage box an impact at the point (car frame) strikes, CARFACE_*: the nearest
    // face on the axis whose nearer face is nearest, z before x before y on a tie, the maximum face
    // on a tie within the axis. fractions takes the point's place along each axis, from the box's
    // minimum face in parts of its size; conditions on the two axes in the face's plane test these.
    int32_t FindStruckFace(const Vec3& point, float fractions[3]) const;
    // Every clause of the struck face's set whose conditions hold gives each of its effects to its
    // part, scaled by the amount.
    void ApplyImpactClauses(const Vec3& point, float amount, TCarWheel* wheels, int32_t wheelCount);
    // Engine, transmission or driver at the top, or all four wheels: what wastes a car.
    bool PartsWasteCar() const;

    // Damage of amount x factor x 1.2, none below 3 points.
    void DamagePartScaled(int32_t part, float amount, float factor, TCarWheel* wheels, int32_t wheelCount);
    // A hit that would reach the top counts only when it is a real one (6 points or more).
    void AddPartDamage(int32_t part, int32_t damage, TCarWheel* wheels, int32_t wheelCount);
    void UpdateWheelMisalignment(TCarWheel* wheels, int32_t wheelCount) const;
    // 0 when wasted; else from the engine, the transmission and the wheels' mean. The driver's part
    // is cleared first: it never counts against the health.
    int32_t GetHealthPercent();

    uint8_t m_bWasted = 0;
    uint8_t m_bJustGotWasted = 0;
    // Bit 0 split in two, bit 1 wasted by another driver's impact.
    uint32_t m_DamageFlags = 0;
    CarDriver* m_DamageSource = nullptr;
    // 0..99 each, by part index.
    int32_t m_PartDamage[CAR_PART_COUNT] = {};
    TCarDamageClauseSet m_DamageClauses[CARFACE_COUNT];
    Vec3 m_DamageBoxMin{};
    Vec3 m_DamageBoxMax{};
    // The car's count of part-damage events, which the replay and the network read.
    int32_t m_DamageEventCount = 0;
};
