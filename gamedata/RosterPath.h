#pragma once
// The race path the roster's opponents follow. It comes with the AI's road network, still to come:
// until then the roster has no loader for it and a race gets no opponents.
#include <cstdint>

#include "library/math/MathTypes.h"

// Sections with points along them.
class TRosterPath
{
public:
    virtual ~TRosterPath() = default;
    virtual int32_t GetSectionCount() const = 0;
    // A point of the section, fraction 0 at its start and 1 at its end.
    virtual Vec3 GetSectionPoint(int32_t section, float fraction) const = 0;
};
