#pragma once
// The level's coloured point lights (street lamps, fires). Lighting is worked out per object: when the
// renderer applies an object's matrices with coloured lighting, the set picks the lights whose range
// reaches the object's origin and turns each into an object-space direction with an attenuated colour;
// the per-vertex lighting then adds a wrap-around diffuse term of each for every vertex normal.
// The packed-colour routines (LerpColour, AddColourSaturate, ScaleColour) live in ColourOps.h.
#include <cstdint>

#include "library/math/MathTypes.h"
#include "library/render/ColourOps.h"
#include "library/render/TRender.h"

// One light as the set keeps it (32-bit fields).
struct TLightRecord
{
    Vec3 position;
    float outerSq;     // outer radius squared: no light at or beyond it
    float invRangeSq;  // 1 / (outer squared - inner squared)
    float innerSq;     // inner radius squared: full colour inside it
    uint32_t colour;   // packed ARGB
};

// A record from the radii a light file gives.
TLightRecord MakeLightRecord(const Vec3& position, float innerRadius, float outerRadius, uint32_t colour);

constexpr int32_t LIGHTSET_MAX_PREPARED = 24;
constexpr int32_t LIGHTSET_INITIAL_ROOM = 64;

class TLightSet : public TLightSetBase
{
public:
    // A light prepared for the current object: unit direction toward the light in object space.
    struct TPreparedLight
    {
        Vec3 direction;
        uint32_t colour;
    };

    TLightSet();
    ~TLightSet() override;
    TLightSet(const TLightSet&) = delete;
    TLightSet& operator=(const TLightSet&) = delete;

    // Reads a light file through the asset manager and adds each light. A bad file is fatal.
    void Load(const char* assetName);
    void AddLight(const TLightRecord& record);

    void PrepareForObject(const TRenderMatrixBlock& block) override;
    uint32_t GetVertexColour(const Vec3& normal) override;

    // Each light as a camera-facing translucent square, when the debug view is on.
    void DrawDebug(TRender& render);

    int32_t GetLightCount() const { return m_LightCount; }
    const TLightRecord& GetLight(int32_t i) const { return m_pLights[i]; }
    int32_t GetCapacity() const { return m_Capacity; }

    TPreparedLight m_Prepared[LIGHTSET_MAX_PREPARED];
    int32_t m_PreparedCount;
    TLightRecord* m_pLights;
    int32_t m_LightCount;
    bool m_bDebugView;

private:
    int32_t m_Capacity;
};
