// A car's damage description. A description that loads holds only clauses within a clause's limits,
// naming parts and axes that exist, and no set counts more clauses than it stored; the damage every
// effect then gives stays within 0..99.
#include "fuzz/FuzzCommon.h"
#include "library/car/CarDamage.h"
#include "library/car/TCarWheel.h"

namespace
{
// Takes the damage by non-const reference because the effects are really applied to it: what is
// left in d afterwards is the sum of them all.
void Check(TCarDamage& d)
{
    TCarWheel wheels[4];
    const Vec3 mounts[4] = {{1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1}};
    for (int32_t i = 0; i < 4; ++i)
        wheels[i].m_Mount.pos = mounts[i];
    for (const TCarDamageClauseSet& set : d.m_DamageClauses)
    {
        // The count bounds the loop below, which indexes m_Clauses with it, so it is compared with
        // the stored size first.
        if (set.m_Count < 0 || size_t(set.m_Count) > set.m_Clauses.size())
            fuzz::Broken("a set counting more clauses than it holds");
        for (int32_t i = 0; i < set.m_Count; ++i)
        {
            const TCarDamageClause& c = set.m_Clauses[size_t(i)];
            if (c.m_ConditionCount < 0 || c.m_ConditionCount > CAR_DAMAGE_MAX_CONDITIONS)
                fuzz::Broken("a clause with too many conditions");
            if (c.m_EffectCount < 0 || c.m_EffectCount > CAR_DAMAGE_MAX_EFFECTS)
                fuzz::Broken("a clause with too many effects");
            for (int32_t k = 0; k < c.m_ConditionCount; ++k)
                if (c.m_Conditions[k].m_Axis < 0 || c.m_Conditions[k].m_Axis > 2 || c.m_Conditions[k].m_Sense < 0 ||
                    c.m_Conditions[k].m_Sense > 1)
                    fuzz::Broken("a condition on no axis or with no sense");
            for (int32_t k = 0; k < c.m_EffectCount; ++k)
            {
                // The part is checked before it is handed to DamagePartScaled.
                if (c.m_Effects[k].m_Part < 0 || c.m_Effects[k].m_Part >= CAR_PART_COUNT)
                    fuzz::Broken("an effect on no part");
                // Applied whether or not the clause's conditions would hold, so each effect of the
                // description is exercised. Damage is not reset in between, so repeated effects on
                // one part pile up.
                d.DamagePartScaled(c.m_Effects[k].m_Part, 50.0f, c.m_Effects[k].m_Amount, wheels, 4);
            }
        }
    }
    // Checked once, after the last effect, on the accumulated values; 99 passes and 100 is
    // reported.
    for (int32_t p : d.m_PartDamage)
        if (p < 0 || p > 99)
            fuzz::Broken("part damage outside 0..99");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("fuzz_car.dmg", data, size);
    TCarDamage d;
    // Set only once LoadDamageClauses has returned, so a description refused halfway is never
    // checked.
    bool loaded = false;
    fuzz::Refusable([&] {
        d.LoadDamageClauses("fuzz_car.dmg", Vec3{0.0f, 0.5f, 0.0f}, Vec3{1.0f, 0.5f, 2.0f});
        loaded = true;
    });
    if (loaded)
        Check(d);
    return 0;
}
