#pragma once
// What the car's own source files share: a matrix product by value, for chains of frames. Only
// library/car includes this.
#include "library/math/MathTypes.h"

// first applied, then `then`.
inline Mat34 car_Product(const Mat34& first, const Mat34& then)
{
    Mat34 out;
    first.Multiply(&out, then);
    return out;
}
