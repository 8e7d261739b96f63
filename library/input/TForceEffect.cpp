/*
 * Creates force effects on a control's device and decides which changes are worth sending. The
 * base constructor creates and starts the effect; the Update methods compare a new value with
 * m_Params, store it there and call Send. m_Params is therefore also the baseline of the filters:
 * a value stored without being sent would make later changes look too small.
 */
#include "library/input/TForceEffect.h"

#include <algorithm>
#include <cstdlib>

#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"

namespace
{
constexpr int32_t kMaxLevel = 10000;
constexpr int32_t kSpringMinimum = 500;
// Shared by the spring, friction and damper filters.
constexpr int32_t kConditionMinChange = 2000;
constexpr int32_t kVibrationMinMagnitude = 500;
// In microseconds: 0.02 s, or 50 cycles a second.
constexpr int32_t kVibrationShortPeriod = 20000;
constexpr int32_t kVibrationMinPeriodChange = 100000;
constexpr int32_t kVibrationMinMagnitudeChange = 3000;

// The same coefficient on both sides makes the effect equally strong in both directions.
InpEffectParams ConditionParams(InpEffectKind kind, int32_t coefficient)
{
    InpEffectParams p;
    p.kind = kind;
    p.condition.positiveCoefficient = coefficient;
    p.condition.negativeCoefficient = coefficient;
    p.condition.positiveSaturation = kMaxLevel;
    p.condition.negativeSaturation = kMaxLevel;
    return p;
}

InpEffectParams VibrationParams()
{
    InpEffectParams p;
    p.kind = InpEffectKind::Periodic;
    p.periodic.period = 1000000;
    return p;
}

InpEffectParams ConstantParams()
{
    InpEffectParams p;
    p.kind = InpEffectKind::Constant;
    return p;
}
} // namespace

TForceEffect::TForceEffect(TInputControl* control, const InpEffectParams& initial) : m_Params(initial)
{
    TInputDevice* device = control ? control->GetDevice() : nullptr;
    // Leaving here keeps m_pEffect null, which the other methods test.
    if (!device || !device->HasForceFeedback() || !device->GetInterface())
        return;
    m_pDevice = device->GetInterface();
    // A negative offset falls back to axis 0 instead of wrapping to a huge index.
    m_Axis = size_t(std::max(control->GetOffset(), 0));
    m_Params.axis = m_Axis;
    // Assumed until the query below succeeds and reports that changes in place work.
    m_bRestart = 1;
    m_pEffect = inp_CreateEffect(m_pDevice, m_Params);
    if (!m_pEffect)
        return;
    inp_StartEffect(m_pEffect, 1);
    bool inPlace = false;
    if (inp_Succeeded(inp_QueryEffectUpdates(m_pEffect, inPlace)) && inPlace)
        m_bRestart = 0;
}

TForceEffect::~TForceEffect()
{
    inp_ReleaseEffect(m_pEffect);
}

void TForceEffect::Start()
{
    if (m_pEffect)
        inp_StartEffect(m_pEffect, 1);
}

void TForceEffect::Stop()
{
    if (m_pEffect)
        inp_StopEffect(m_pEffect);
}

// Needs a created effect: the Update methods return before this when m_pEffect is null. m_bRestart
// is not consulted; the caller's argument alone decides.
void TForceEffect::Send(bool restart)
{
    // A refused change is left: the next update that passes the filters sends again.
    inp_UpdateEffect(m_pEffect, m_Params, restart);
}

// --- spring ---

TSpringEffect::TSpringEffect(TInputControl* control)
    : TForceEffect(control, ConditionParams(InpEffectKind::Spring, kMaxLevel))
{
}

bool TSpringEffect::Update(int32_t s)
{
    if (!m_pEffect)
        return true;
    InpCondition& c = m_Params.condition;
    s = std::min(s, kMaxLevel);
    // An exact 0 skips the change filter. With 1000 stored, 0 is sent at once, while 300 becomes 0
    // only further down and is held back as a change of 1000.
    if (s == 0 && c.positiveCoefficient != 0)
    {
        c.positiveCoefficient = c.negativeCoefficient = 0;
        Send(false);
        return true;
    }
    if (std::abs(s) < kSpringMinimum)
        s = 0;
    // From the initial 10000, a strength of 8500 is held back and 8000 is sent.
    if (std::abs(s - c.positiveCoefficient) < kConditionMinChange || (s == 0 && c.positiveCoefficient == 0))
        return false;
    c.positiveCoefficient = c.negativeCoefficient = s;
    // The spring changes in place: a restart would jerk the wheel back to the centre.
    Send(false);
    return true;
}

// --- vibration ---

TVibrationEffect::TVibrationEffect(TInputControl* control) : TForceEffect(control, VibrationParams()) {}

bool TVibrationEffect::Update(int32_t m, int32_t p, bool force)
{
    if (!m_pEffect)
        return true;
    InpPeriodic& v = m_Params.periodic;
    // Widened to 64 bits so that the difference from p cannot overflow.
    const int64_t current = int64_t(v.period);
    if (m < kVibrationMinMagnitude)
        m = 0;
    // A fast buzz that stays fast is not felt apart from the road's rumble.
    if (p < kVibrationShortPeriod && current < kVibrationShortPeriod)
        m = 0;
    // Both changes must be small to hold the update back. From magnitude 4000 and period 1000000,
    // 6000 at 950000 is held, but 7000 at 950000 is sent.
    if (!force && std::llabs(int64_t(p) - current) < kVibrationMinPeriodChange &&
        std::abs(m - v.magnitude) < kVibrationMinMagnitudeChange)
        return false;
    // Silence stays silence, even when forced. The new period is not stored, so the next
    // comparison still uses the last one sent.
    if (m == 0 && v.magnitude == 0)
        return true;
    v.magnitude = m;
    v.period = uint32_t(std::max(p, 0));
    Send(true);
    return true;
}

// --- constant force ---

TConstantForceEffect::TConstantForceEffect(TInputControl* control) : TForceEffect(control, ConstantParams()) {}

bool TConstantForceEffect::Update(int32_t f, bool forceSend)
{
    if (!m_pEffect)
        return true;
    int32_t& current = m_Params.constant;
    f = std::clamp(f, -kMaxLevel, kMaxLevel);
    // An exact 0 bypasses the minimum change, so a force can be released from any level.
    if (f == 0 && current != 0)
    {
        current = 0;
        Send(true);
        return true;
    }
    if (std::abs(f) < m_MinMagnitude)
        f = 0;
    // With the default minimum change and 5000 stored, 2000 is held back and 1000 is sent.
    // forceSend lifts only the change filter; going from zero to zero is never sent.
    if ((std::abs(f - current) < m_MinChange && !forceSend) || (f == 0 && current == 0))
        return false;
    current = f;
    Send(true);
    return true;
}

// --- friction ---

TFrictionEffect::TFrictionEffect(TInputControl* control)
    : TForceEffect(control, ConditionParams(InpEffectKind::Friction, 0))
{
}

bool TFrictionEffect::Update(int32_t c, bool forceSend, bool reset)
{
    if (!m_pEffect)
        return true;
    InpCondition& cond = m_Params.condition;
    if (reset)
    {
        // Stores 0, which lies under the default floor, so a following update to the floor counts
        // as leaving zero.
        cond.positiveCoefficient = cond.negativeCoefficient = 0;
        Send(true);
        return true;
    }
    // The floor is applied last, so with the default of 400 a negative coefficient becomes 400.
    c = std::max(std::clamp(c, -kMaxLevel, kMaxLevel), m_MinFriction);
    // With the floor at 400: from 0, a coefficient of 400 is sent but 1000 is held unless forced;
    // from 1000, a return to 400 is sent. Staying at the floor is not sent even when forced.
    const int32_t current = cond.positiveCoefficient;
    // Leaving zero for the floor is always sent; from then on the filters hold small changes back.
    if (m_MinFriction < c || current == m_MinFriction)
        if ((std::abs(c - current) < kConditionMinChange && !forceSend) || (c == m_MinFriction && current == m_MinFriction))
            return false;
    cond.positiveCoefficient = cond.negativeCoefficient = c;
    Send(true);
    return true;
}

// --- damper ---

TDamperEffect::TDamperEffect(TInputControl* control)
    : TForceEffect(control, ConditionParams(InpEffectKind::Damper, 0))
{
}

bool TDamperEffect::Update(int32_t c, bool forceSend)
{
    if (!m_pEffect)
        return true;
    InpCondition& cond = m_Params.condition;
    c = std::min(c, kMaxLevel);
    if (c <= 0)
    {
        c = 0;
        // Turning the damper off is sent whatever the size of the change. If it is already off,
        // the test below answers false, forced or not.
        if (cond.positiveCoefficient != 0)
        {
            cond.positiveCoefficient = cond.negativeCoefficient = 0;
            Send(true);
            return true;
        }
    }
    // From 0, a coefficient of 1500 is held back unless forced, and 2000 is sent.
    if ((std::abs(c - cond.positiveCoefficient) < kConditionMinChange && !forceSend) ||
        (c == 0 && cond.positiveCoefficient == 0))
        return false;
    cond.positiveCoefficient = cond.negativeCoefficient = c;
    Send(true);
    return true;
}
