#pragma once
// What the car's own source files share: a matrix product by value, for chains of frames, and the
// wheels' bump phase kept within half a turn of zero. Only library/car includes this.
#include <cmath>

#include "library/math/MathTypes.h"

// first applied, then `then`.
inline Mat34 car_Product(const Mat34& first, const Mat34& then)
{
    Mat34 out;
    first.Multiply(&out, then);
    return out;
}

// The phase brought into [-pi, pi] by whole turns; one already there is returned untouched.
inline float car_WrapPhase(float phase)
{
    constexpr float kPi = 3.14159265f;
    constexpr float kTwoPi = 6.2831855f;
    if (phase > kPi || phase < -kPi)
    {
        phase = std::fmod(phase + kPi, kTwoPi);
        if (phase < 0.0f)
            phase += kTwoPi;
        phase -= kPi;
    }
    return phase;
}
