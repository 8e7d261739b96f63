#pragma once
// Occluders: large hand-placed quads (building walls) that hide whatever lies wholly in their shadow
// as seen from the eye. Each frame the set turns the quads that face the camera into view-space
// planes (the quad's own plane and one plane through the eye and each edge); the renderer's
// visibility tests then ask it whether a sphere lies behind one of them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/math/MathTypes.h"
#include "library/render/TRender.h"

// The most occluders the sphere tests look at.
constexpr int32_t OCCLUDERS_MAX_ACTIVE = 140;
// Only quads become occluders.
constexpr int32_t OCCLUDER_VERTICES = 4;

struct TOccluderEdge
{
    Vec3 position;
    Vec3 direction;  // unit vector to the next vertex (the last wraps to the first)
    bool enabled;
};

// Rewritten by every update.
struct TOccluderView
{
    Vec3 position;     // the vertex in view space
    Vec3 edge;         // the edge direction in view space
    Vec3 planeNormal;  // unit normal of the plane through the eye and the edge, pointing out of the quad
};

struct TOccluder
{
    int32_t vertexCount;
    std::vector<TOccluderEdge> edges;
    std::vector<TOccluderView> views;
    Vec3 centre;
    Vec3 normal;
    uint32_t keptWord;
    float radius;
    Vec3 viewNormal;
    bool active;
    // False for polygons that can never hide anything: not a quad, or one whose normal is undefined.
    bool usable;
};

class TOccluderSet : public TOccluderSetBase
{
public:
    // Builds the occluders from an occluder file; the renderer supplies the debug texture and the
    // view. Counts and indices that do not fit the file are fatal, naming the asset.
    TOccluderSet(TRender& render, const TBuffer& fileData, const char* assetName);
    ~TOccluderSet() override;
    TOccluderSet(const TOccluderSet&) = delete;
    TOccluderSet& operator=(const TOccluderSet&) = delete;

    // Per-frame update, after the camera's view matrix is set. Always true.
    bool UpdateForView();

    int32_t SphereHiddenWorld(const Vec3& centre, float radius) override;
    int32_t SphereHiddenObject(const Vec3& centre, float radius) override;

    // Draws the occluders the tests look at, at most maxCount of them; returns how many passed the
    // last update.
    int32_t DrawDebug(int32_t maxCount = INT32_MAX);

    int32_t GetOccluderCount() const { return m_OccluderCount; }
    int32_t GetActiveCount() const { return m_ActiveCount; }
    const TOccluder& GetOccluder(int32_t i) const { return m_Occluders[size_t(i)]; }
    const TOccluder* GetLastHider() const { return m_pLastHider; }
    // Occluders that stayed active through the last update (the renderer's statistics figure).
    int32_t GetPassedCount() const { return m_PassedCount; }

private:
    // The view-space centre of a sphere given in world space.
    Vec3 WorldToView(const Vec3& centre) const;
    int32_t SphereHiddenView(const Vec3& viewCentre, float radius);

    TRender& m_Render;
    int32_t m_OccluderCount;
    int32_t m_ActiveCount;
    std::vector<TOccluder> m_Occluders;
    std::vector<TOccluder*> m_TestOrder;
    int32_t m_MaxActive;
    TOccluder* m_pLastHider;
    TTextureRecord* m_pDebugTexture;
    int32_t m_PassedCount;
};
