#pragma once
// Force-feedback effects on a joystick: five kinds, each on one axis, of infinite length, in the
// engine's own units. Magnitudes, offsets and coefficients run -10000..10000, saturations and dead
// bands 0..10000, periods are in microseconds; the back end scales them to the device's ranges.
//
// A device without force feedback (or a kind it cannot play) gives no effect: inp_CreateEffect
// answers null and every call on a null effect answers INP_ERR_NO_DEVICE and does nothing.
#include <cstddef>
#include <cstdint>

#include "platform/input/Input.h"

struct InpEffect;

enum class InpEffectKind : uint8_t
{
    Constant,
    Spring,
    Friction,
    Damper,
    Periodic, // a sine wave
};

// Spring, friction and damper: the force grows with the axis's offset from `offset` (spring) or with
// its speed (friction, damper), by the coefficient of that side, up to the side's saturation.
struct InpCondition
{
    int32_t offset = 0;
    int32_t positiveCoefficient = 0;
    int32_t negativeCoefficient = 0;
    int32_t positiveSaturation = 10000;
    int32_t negativeSaturation = 10000;
    int32_t deadBand = 0;
};

struct InpPeriodic
{
    int32_t magnitude = 0;
    int32_t offset = 0;
    uint32_t phase = 0;  // hundredths of a degree
    uint32_t period = 0; // microseconds
};

struct InpEffectParams
{
    InpEffectKind kind = InpEffectKind::Constant;
    // The axis the effect pushes, as its offset in the joystick state (INP_JOY_OFFSET_X, ...).
    size_t axis = INP_JOY_OFFSET_X;
    int32_t constant = 0; // the constant force's magnitude
    InpCondition condition;
    InpPeriodic periodic;
};

// Made stopped; null when the device cannot play it.
InpEffect* inp_CreateEffect(InpDevice* device, const InpEffectParams& params);
// Plays it `iterations` times of its (infinite) length.
InpResult inp_StartEffect(InpEffect* effect, uint32_t iterations);
InpResult inp_StopEffect(InpEffect* effect);
// New parameters of the effect's own kind (the kind and the axis stay as created); restart starts it
// again with them, otherwise a playing effect changes in place.
InpResult inp_UpdateEffect(InpEffect* effect, const InpEffectParams& params, bool restart);
// Whether the device changes a playing effect's parameters in place; INP_ERR_FAILED when it cannot
// tell.
InpResult inp_QueryEffectUpdates(InpEffect* effect, bool& updatesWhilePlaying);
// Stops and frees it; null does nothing.
void inp_ReleaseEffect(InpEffect* effect);

// The scaling to the usual haptic ranges, shared by the back ends: a signed level to -32767..32767,
// a saturation or dead band to 0..65535, a period in microseconds to whole milliseconds (rounded,
// 0 stays 0, at most 65535). Out-of-range values are limited first.
int16_t inp_HapticLevel(int32_t value);
uint16_t inp_HapticSpan(int32_t value);
uint16_t inp_HapticPeriodMs(uint32_t microseconds);
