#include "library/car/CarDamage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "library/car/TCarWheel.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"

namespace
{
const char* const kPartNames[CAR_PART_COUNT] = {
    "engine",   "transmission", "steering", "lf_wheel", "rf_wheel", "lr_wheel",
    "rr_wheel", "lf_brake",     "rf_brake", "lr_brake", "rr_brake", "driver",
};

// The reals the body deformation reads from the head of the description.
constexpr int32_t HEAD_REALS = 11;

// Wheel damage below this is not enough to bend the wheel; above the cap it bends no further.
constexpr int32_t WOBBLE_MIN_DAMAGE = 20;
constexpr int32_t WOBBLE_MAX_DAMAGE = 50;
// 0.13 degree a point, in radians.
constexpr float WOBBLE_PER_POINT = 0.0022689279f;

int32_t PartIndex(const char* name)
{
    for (int32_t i = 0; i < CAR_PART_COUNT; ++i)
        if (std::strcmp(name, kPartNames[i]) == 0)
            return i;
    return -1;
}

int32_t AxisOf(char c)
{
    return c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : -1;
}

// Conditions as "x<0.5&z>0.25": the scan stops at the first place that holds no axis letter. False
// for a bad sense or more conditions than a clause holds.
bool ParseConditions(const char* text, TCarDamageClause& clause)
{
    const char* p = text;
    while (p)
    {
        const int32_t axis = AxisOf(*p);
        if (axis < 0)
            return true;
        if (p[1] != '<' && p[1] != '>')
            return false;
        if (clause.m_ConditionCount >= CAR_DAMAGE_MAX_CONDITIONS)
            return false;
        float threshold = 0.0f;
        std::sscanf(p + 2, "%f", &threshold);
        TCarDamageCondition& c = clause.m_Conditions[clause.m_ConditionCount++];
        c.m_Axis = axis;
        c.m_Sense = p[1] == '<' ? CARDAMAGE_BELOW : CARDAMAGE_ABOVE;
        c.m_Threshold = threshold;
        p = std::strchr(p + 2, '&');
        if (p)
            ++p;
    }
    return true;
}

TCarDamageClauseSet Dropped(TCarDamageClauseSet set)
{
    dbg_Trace("Error in damage clause condition\n");
    set.m_Count = 0;
    return set;
}
}  // namespace

TCarDamageClauseSet TCarDamage::ReadDamageClauseSet(TLex& lex)
{
    TCarDamageClauseSet set;
    const int32_t count = lex.GetInt();
    // Every clause holds at least a byte of the text past the current token, which bounds the count
    // before anything is taken for it.
    if (count < 0 || int64_t(count) > lex.BytesLeft())
        return Dropped(std::move(set));
    set.m_Count = count;
    set.m_Clauses.resize(size_t(count));
    for (TCarDamageClause& clause : set.m_Clauses)
    {
        const TString conditions = lex.GetString();
        if (!ParseConditions(conditions.c_str(), clause))
            return Dropped(std::move(set));
        const int32_t effects = lex.GetInt();
        if (effects < 0 || effects > CAR_DAMAGE_MAX_EFFECTS)
            return Dropped(std::move(set));
        for (int32_t e = 0; e < effects; ++e)
        {
            const TString name = lex.GetString();
            const int32_t part = PartIndex(name.c_str());
            if (part < 0)
                return Dropped(std::move(set));
            clause.m_Effects[e].m_Part = part;
            clause.m_Effects[e].m_Amount = float(lex.GetReal());
            clause.m_EffectCount = e + 1;
        }
    }
    return set;
}

void TCarDamage::LoadDamageClauses(const char* assetName, const Vec3& bodyBoxCentre, const Vec3& bodyBoxHalfExtents)
{
    const TBuffer text = GetAsset(assetName ? assetName : "");
    TLex lex(text);
    lex.GetString();
    for (int32_t i = 0; i < HEAD_REALS; ++i)
        lex.GetReal();
    m_DamageBoxMin = bodyBoxCentre - bodyBoxHalfExtents;
    m_DamageBoxMax = bodyBoxCentre + bodyBoxHalfExtents;
    for (TCarDamageClauseSet& set : m_DamageClauses)
        set = ReadDamageClauseSet(lex);
}

void TCarDamage::DamagePartScaled(int32_t part, float amount, float factor, TCarWheel* wheels, int32_t wheelCount)
{
    const float scaled = amount * factor * 1.2f;
    // Also keeps a NaN out; a huge hit saturates instead of overflowing the conversion.
    if (!(scaled >= 3.0f))
        return;
    const int32_t damage = scaled >= 2147483520.0f ? INT32_MAX : int32_t(scaled);
    AddPartDamage(part, damage, wheels, wheelCount);
}

void TCarDamage::AddPartDamage(int32_t part, int32_t damage, TCarWheel* wheels, int32_t wheelCount)
{
    ++m_DamageEventCount;
    if (part >= 0 && part < CAR_PART_COUNT)
    {
        int32_t& entry = m_PartDamage[part];
        if (int64_t(entry) + damage < 99)
            entry += damage;
        else if (damage >= 6)
            entry = 99;
    }
    UpdateWheelMisalignment(wheels, wheelCount);
}

int32_t TCarDamage::GetHealthPercent()
{
    if (m_bWasted)
        return 0;
    m_PartDamage[CARPART_DRIVER] = 0;
    const int32_t e = m_PartDamage[CARPART_ENGINE];
    const int32_t t = m_PartDamage[CARPART_TRANSMISSION];
    const int32_t w = (m_PartDamage[CARPART_LF_WHEEL] + m_PartDamage[CARPART_RF_WHEEL] + m_PartDamage[CARPART_LR_WHEEL] +
                       m_PartDamage[CARPART_RR_WHEEL]) >>
                      2;
    if (e <= 75 && t <= 75 && w <= 75)
        return std::max(100 - ((e + t + w) >> 2), 25);
    if (e > t && e > 0 && e > w)
        return 100 - e;
    if (t > 0 && t > w)
        return 100 - t;
    return w >= 0 ? 100 - w : 100;
}

void TCarDamage::UpdateWheelMisalignment(TCarWheel* wheels, int32_t wheelCount) const
{
    for (int32_t i = 0; wheels && i < wheelCount; ++i)
    {
        int32_t d = m_PartDamage[car_WheelPart(wheels[i].m_Mount.pos)];
        if (d > WOBBLE_MAX_DAMAGE)
            d = WOBBLE_MAX_DAMAGE;
        if (d < WOBBLE_MIN_DAMAGE)
            d = 0;
        wheels[i].m_Wobble = float(d) * WOBBLE_PER_POINT;
    }
}
