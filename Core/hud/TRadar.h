#pragma once
// The level's map and the markers other parts place on it. The map itself (its pool, pings, map
// view and drawing) is still to come: until it exists the game core's radar (kzGame::s_pRadar)
// stays null and every marker owner skips its markers. The marker operations are virtual so that
// the map, and a test's stand-in, provide them.
#include <cstdint>

#include "library/math/MathTypes.h"

// Marker flags.
constexpr int32_t RADAR_MARKER_EDGE = 1;   // kept on the minimap's edge with an arrow when out of view
constexpr int32_t RADAR_MARKER_PINGS = 2;  // animated ping rings

struct TRadarPing
{
    float value = 0.0f;
    float time = 0.0f;
    float period = 0.0f;
};

// One marker. Its owner writes the position, the direction and the flags directly; the rest is the
// radar's.
struct TRadarMarker
{
    int32_t type = 0;  // icon cell in the "MinimapMarkers" atlas (0-31)
    int32_t flags = 0;
    int32_t edgeState = 0;  // edge arrow in use, set by the minimap drawing
    float halfSize = 0.0f;
    Vec3 position{};
    Vec3 direction{};
    uint32_t colour = 0;      // ARGB of the icon
    uint32_t edgeColour = 0;  // ARGB of the edge arrow
    float iconRect[4] = {};   // left u, top v, right u, bottom v
    float edgeIconRect[4] = {};
    int32_t pingCount = 0;
    TRadarPing pings[2] = {};
    TRadarMarker* next = nullptr;
    TRadarMarker* previous = nullptr;
};

class TRadar
{
public:
    virtual ~TRadar() = default;
    // A new marker, or null when the pool is empty (the owner keeps its null and tries again).
    virtual TRadarMarker* AddMarker(int32_t type, float size, uint32_t colour, uint32_t edgeColour,
                                    const Vec3& position, const Vec3& direction, int32_t flags, int32_t pingCount) = 0;
    // The marker's icon becomes the atlas cell; nothing for a null marker.
    virtual void SetMarkerIcon(TRadarMarker* marker, int32_t cell) = 0;
    // Takes the marker back into the pool; the owner clears its own pointer.
    virtual void RemoveMarker(TRadarMarker*& marker) = 0;
};
