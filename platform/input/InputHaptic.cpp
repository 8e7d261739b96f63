/*
 * Converts effect values from the engine's units to the integer ranges used for haptics, and
 * passes effect calls on to the current back end. The scalers limit or widen their input before
 * the arithmetic, so extreme values cannot wrap. The effect calls keep no state and answer a null
 * handle themselves.
 */
#include "platform/input/InputHaptic.h"

#include <algorithm>

#include "platform/input/InputBackend.h"

int16_t inp_HapticLevel(int32_t value)
{
    const int64_t v = std::clamp<int64_t>(value, -10000, 10000);
    // Rounded half away from zero, so that the scale is symmetric.
    const int64_t scaled = (v * 32767 + (v < 0 ? -5000 : 5000)) / 10000;
    return int16_t(scaled);
}

uint16_t inp_HapticSpan(int32_t value)
{
    const int64_t v = std::clamp<int64_t>(value, 0, 10000);
    // Adding half the divisor rounds to the nearest step: 5000 gives 327680000 / 10000 = 32768.
    return uint16_t((v * 65535 + 5000) / 10000);
}

uint16_t inp_HapticPeriodMs(uint32_t microseconds)
{
    // Widened first, since adding 500 near the 32-bit limit would wrap; 1499 gives 1, 1500 gives
    // 2.
    const uint64_t ms = (uint64_t(microseconds) + 500) / 1000;
    return uint16_t(std::min<uint64_t>(ms, 65535));
}

InpEffect* inp_CreateEffect(InpDevice* device, const InpEffectParams& params)
{
    return device ? inp_Backend().CreateEffect(device, params) : nullptr;
}

InpResult inp_StartEffect(InpEffect* effect, uint32_t iterations)
{
    return effect ? inp_Backend().StartEffect(effect, iterations) : INP_ERR_NO_DEVICE;
}

InpResult inp_StopEffect(InpEffect* effect)
{
    return effect ? inp_Backend().StopEffect(effect) : INP_ERR_NO_DEVICE;
}

InpResult inp_UpdateEffect(InpEffect* effect, const InpEffectParams& params, bool restart)
{
    return effect ? inp_Backend().UpdateEffect(effect, params, restart) : INP_ERR_NO_DEVICE;
}

InpResult inp_QueryEffectUpdates(InpEffect* effect, bool& updatesWhilePlaying)
{
    // Set before the null check, so the caller reads false even without an effect.
    updatesWhilePlaying = false;
    return effect ? inp_Backend().QueryEffectUpdates(effect, updatesWhilePlaying) : INP_ERR_NO_DEVICE;
}

void inp_ReleaseEffect(InpEffect* effect)
{
    if (effect)
        inp_Backend().ReleaseEffect(effect);
}
