// The damage rules of a car, and the car's side of them: the wasting and what it sets off, the
// engine's smoke and the wheels that come off.
#include "library/car/CarDamage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "library/car/TCar.h"
#include "library/car/TCarWheel.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/dbg.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TTyreMarks.h"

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

// A wheel past this much damage comes off.
constexpr int32_t WHEEL_OFF_DAMAGE = 80;
// In 100: the chance of each wheel coming off when the car is wasted.
constexpr float WASTED_WHEEL_CHANCE = 15.0f;
// The wasted car's explosion: the burst's size, the blast's reach (squared) and strength.
constexpr float WASTED_BURST_SIZE = 3.0f;
constexpr float WASTED_BLAST_RADIUS_SQ = 25.0f;
constexpr float WASTED_BLAST_STRENGTH = 3.0f;
// The puddle it leaves.
constexpr uint32_t WASTED_SPILL_COLOUR = 0xFF000000u;
constexpr float WASTED_SPILL_SIZE = 0.6f;
constexpr float WASTED_SPILL_TIME = 3.0f;
// The engine smokes light from 50 points and dark from 75.
constexpr int32_t ENGINE_LIGHT_SMOKE = 50;
constexpr int32_t ENGINE_DARK_SMOKE = 75;
// DamageAllParts' amounts come back to the range given once DamagePartScaled adds its 1.2.
constexpr float ALL_PARTS_SCALE = 0.8333333f;

// 0 <= draw < 1.
float Draw01()
{
    return float(rnd_Rand()) / 32768.0f;
}

void WriteWheelRecord(int32_t channel, uint32_t word)
{
    if (g_pReplayStream)
        g_pReplayStream->WriteRecord(channel, &word, sizeof word);
}

// The rotation part of a wheel's matrix as a unit quaternion; a matrix that was never built (all
// zeros) stands for no turn.
Quat Orientation(const Mat33& m)
{
    Quat q;
    quat_FromMat33(&q, m);
    const float lengthSq = quat_Dot(q, q);
    if (!(lengthSq > 1e-12f))
        q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    else
        q.Normalize();
    return q;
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

int32_t TCarDamage::FindStruckFace(const Vec3& point, float fractions[3]) const
{
    float toMin[3];
    float toMax[3];
    float nearer[3];
    for (int32_t k = 0; k < 3; ++k)
    {
        toMin[k] = std::max(point.Get(k) - m_DamageBoxMin.Get(k), 0.0f);
        toMax[k] = std::max(m_DamageBoxMax.Get(k) - point.Get(k), 0.0f);
        nearer[k] = toMin[k] < toMax[k] ? toMin[k] : toMax[k];
        // A box without size on an axis puts every point at its minimum face there.
        const float size = m_DamageBoxMax.Get(k) - m_DamageBoxMin.Get(k);
        fractions[k] = size > 0.0f ? toMin[k] / size : 0.0f;
    }
    const int32_t axis = nearer[2] <= nearer[0] && nearer[2] <= nearer[1] ? 2 : nearer[0] <= nearer[1] ? 0 : 1;
    const bool minimum = toMin[axis] < toMax[axis];
    static const int32_t kFaces[3][2] = {
        {CARFACE_LEFT, CARFACE_RIGHT}, {CARFACE_TOP, CARFACE_BOTTOM}, {CARFACE_FRONT, CARFACE_REAR}};
    return kFaces[axis][minimum ? 1 : 0];
}

void TCarDamage::ApplyImpactClauses(const Vec3& point, float amount, TCarWheel* wheels, int32_t wheelCount)
{
    float at[3];
    const TCarDamageClauseSet& set = m_DamageClauses[FindStruckFace(point, at)];
    for (int32_t c = 0; c < set.m_Count && size_t(c) < set.m_Clauses.size(); ++c)
    {
        const TCarDamageClause& clause = set.m_Clauses[size_t(c)];
        bool holds = true;
        for (int32_t k = 0; k < clause.m_ConditionCount && holds; ++k)
        {
            const TCarDamageCondition& cond = clause.m_Conditions[k];
            const float v = at[cond.m_Axis];
            holds = cond.m_Sense == CARDAMAGE_BELOW ? v < cond.m_Threshold : v > cond.m_Threshold;
        }
        if (!holds)
            continue;
        for (int32_t e = 0; e < clause.m_EffectCount; ++e)
            DamagePartScaled(clause.m_Effects[e].m_Part, amount, clause.m_Effects[e].m_Amount, wheels, wheelCount);
    }
}

bool TCarDamage::PartsWasteCar() const
{
    const int32_t* d = m_PartDamage;
    return d[CARPART_ENGINE] >= 99 || d[CARPART_TRANSMISSION] >= 99 || d[CARPART_DRIVER] >= 99 ||
           (d[CARPART_LF_WHEEL] >= 99 && d[CARPART_RF_WHEEL] >= 99 && d[CARPART_LR_WHEEL] >= 99 &&
            d[CARPART_RR_WHEEL] >= 99);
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

// --- the car's side -------------------------------------------------------------------------------

bool TCar::ApplyImpactDamage(const Vec3& point, const Vec3& /*normal*/, float amount)
{
    m_Damage.ApplyImpactClauses(point, amount, m_pWheels, m_WheelCount);
    return CheckWasted();
}

bool TCar::DamageAllParts(int32_t low, int32_t high)
{
    for (int32_t part = 0; part < CAR_PART_COUNT; ++part)
    {
        const int32_t r = rnd_Rand();
        const int32_t amount = low + int32_t(int64_t(r) * (int64_t(high) - low) / RND_MAX);
        DamagePartScaled(part, float(amount) * ALL_PARTS_SCALE, 1.0f);
    }
    return CheckWasted();
}

bool TCar::CheckWasted()
{
    TCarDamage& d = m_Damage;
    UpdateWheelAttachment();
    // The mark is cleared for a car that a repair brought back; a wasted car keeps it through the
    // hits that follow.
    if (m_pHierarchy)
        m_pHierarchy->m_bWasted = d.m_bWasted;

    if (!d.m_bWasted && d.PartsWasteCar())
    {
        HoverOff();
        SpikesOff();
        if (m_pBody)
        {
            const Vec3 at = m_pBody->m_pose.pos;
            if (g_pExplodeAnimManager)
            {
                g_pExplodeAnimManager->SpawnBurst(at, WASTED_BURST_SIZE, 0);
                TDynamics::AddExplosion(at, WASTED_BLAST_RADIUS_SQ, WASTED_BLAST_STRENGTH, m_pBody->m_pLastHitBy);
            }
            if (g_pOilSpillEmitter)
                g_pOilSpillEmitter->Spawn(nullptr, at, WASTED_SPILL_COLOUR, WASTED_SPILL_COLOUR, WASTED_SPILL_SIZE,
                                          WASTED_SPILL_SIZE, WASTED_SPILL_TIME);
        }
        ShedWheelsWhenWasted();
        d.m_bWasted = 1;
        if (m_pHierarchy)
            m_pHierarchy->m_bWasted = 1;
        m_ImpactBits = CAR_IMPACT_WASTED;
        dbg_Trace("m_bJustGotWasted = true\n");
        d.m_bJustGotWasted = 1;
        d.m_DamageFlags = 0;
        d.m_DamageSource = nullptr;

        // One to four nodes burn dark. A node that smokes already is stopped first, so that every
        // start on the replay channel follows a stop and a rewind puts back what was shown.
        int32_t burning = 1 + int32_t(Draw01() * 4.0f);
        if (burning > m_FireNodeCount)
            burning = m_FireNodeCount;
        for (int32_t i = 0; i < burning; ++i)
        {
            if (m_pFireNodes[i].m_Flame.m_Colour != CAR_FIRE_NONE)
                StopFireNode(i);
            StartFireNode(CAR_FIRE_DARK_SMOKE, i);
        }
        DouseFiresInWater();
        if (m_pHierarchy)
            m_pHierarchy->FreezeAnimators(true);
        m_Throttle = 0.0f;
        m_Brake = 0.0f;
        return true;
    }

    if (m_FireNodeCount <= 0)
        return false;
    // The first node shows the engine's state.
    const int32_t engine = d.m_PartDamage[CARPART_ENGINE];
    const int32_t shown = m_pFireNodes[0].m_Flame.m_Colour;
    const int32_t wanted = engine >= ENGINE_DARK_SMOKE    ? CAR_FIRE_DARK_SMOKE
                           : engine >= ENGINE_LIGHT_SMOKE ? CAR_FIRE_LIGHT_SMOKE
                                                          : CAR_FIRE_NONE;
    if (shown != wanted)
    {
        if (shown != CAR_FIRE_NONE)
            StopFireNode(0);
        if (wanted != CAR_FIRE_NONE)
            StartFireNode(wanted, 0);
    }
    if (!d.m_bWasted)
    {
        for (int32_t i = 1; i < m_FireNodeCount; ++i)
            if (m_pFireNodes[i].m_Flame.m_Colour != CAR_FIRE_NONE)
                StopFireNode(i);
    }
    DouseFiresInWater();
    return false;
}

void TCar::UpdateWheelAttachment()
{
    for (int32_t i = 0; i < m_WheelCount; ++i)
    {
        if (m_Damage.m_PartDamage[GetWheelPart(i)] > WHEEL_OFF_DAMAGE)
            DetachWheel(i);
        else
            ReattachWheel(i);
    }
}

void TCar::ShedWheelsWhenWasted()
{
    for (int32_t i = 0; i < m_WheelCount; ++i)
        if (Draw01() * 100.0f < WASTED_WHEEL_CHANCE)
            DetachWheel(i);
}

void TCar::DetachWheel(int32_t wheel)
{
    if (wheel < 0 || wheel >= m_WheelCount || !m_pBody)
        return;
    TCarWheel& w = m_pWheels[wheel];
    if (w.m_bDetached || !(w.m_Flags & CARWHEEL_DETACHABLE) || !w.m_pWheelBody)
        return;
    // The wheel's matrix is kept from the body's centre of mass, as the wheels are drawn.
    Mat34 frame;
    m_pBody->m_pose.GetMatrix(&frame);
    Mat34 world;
    w.m_Matrix.Multiply(&world, frame);
    Pose pose;
    pose.q = Orientation(world.rot);
    pose.pos = world.pos;

    TRigidBody& body = *w.m_pWheelBody;
    body.SetPose(pose);
    body.Activate();
    body.Wake();
    body.ResetMotion();
    const float r1 = Draw01();
    const float r2 = Draw01();
    const float r3 = Draw01();
    body.m_velocity = m_pBody->m_velocity + Vec3{r1 * 0.2f, 0.2f + r2 * 1.8f, r3 * 0.2f};
    body.m_angularVelocity = Vec3{w.m_Spin, 0.0f, 0.0f};
    w.m_bDetached = 1;
    WriteWheelRecord(m_ReplayChannels[0], uint32_t(wheel));
}

void TCar::ReattachWheel(int32_t wheel)
{
    if (wheel < 0 || wheel >= m_WheelCount || m_Damage.m_bWasted)
        return;
    TCarWheel& w = m_pWheels[wheel];
    if (!w.m_bDetached)
        return;
    if (w.m_pWheelBody)
        w.m_pWheelBody->Deactivate();
    w.m_bDetached = 0;
    WriteWheelRecord(m_ReplayChannels[0], uint32_t(wheel) | CAR_REPLAY_WHEEL_BACK);
}
