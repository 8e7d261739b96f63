#pragma once
// The radar's marker operations as the game calls them. The radar itself is still to come: until it
// exists the game core's radar (kzGame::s_pRadar) stays null and its callers skip the markers.
#include <cstdint>

#include "library/math/MathTypes.h"

struct TRadarMarker;

class TRadar
{
public:
    virtual ~TRadar() = default;
    // type, size, colour, second colour, position, direction, icon, trail dots -> the marker.
    virtual TRadarMarker* AddMarker(int32_t type, float size, int32_t colour, int32_t secondColour,
                                    const Vec3& position, const Vec3& direction, int32_t icon, int32_t trailDots) = 0;
    virtual void RemoveMarker(TRadarMarker* marker) = 0;
    virtual void SetMarkerIcon(TRadarMarker* marker, int32_t icon) = 0;
    virtual void SetMarkerPosition(TRadarMarker* marker, const Vec3& position) = 0;
};
