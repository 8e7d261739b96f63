/*
 * Finds spheres that lie wholly behind quads. The constructor reads the quads from a file and
 * works out their edges, bounding spheres and normals once, in world space. UpdateForView turns
 * the ones in view into view space and builds a plane through the eye and each edge; it has to run
 * again when the view changes, before the sphere tests. Those tests bring their centre into view
 * space and share SphereHiddenView, which reads the planes. DrawDebug shows the occluders that the
 * last update left active.
 */
#include "library/render/TOccluderSet.h"

#include <cmath>
#include <cstring>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"

namespace
{
// Returns by value so that transforms can be nested in one expression.
Vec3 RowTimes(const Vec3& v, const Mat33& r)
{
    Vec3 out;
    v.Rotate(&out, r);
    return out;
}

// Unit vector, or false when the vector has no usable length.
bool UnitOf(const Vec3& v, Vec3& out)
{
    const float len = v.Length();
    // The negated test also rejects a length that is not a number, and the finite check one that
    // overflowed.
    if (!(len > 1e-12f) || !std::isfinite(len))
        return false;
    out = v * (1.0f / len);
    return true;
}

// A coordinate for a log line, truncated toward zero without leaving the integer range.
int TruncForLog(float f)
{
    // Converting a float outside the range of int is undefined in C++, so such values, and those
    // that are not numbers, become 0. -3.7 gives -3.
    if (!(f > -2.0e9f && f < 2.0e9f))
        return 0;
    return int(f);
}

// Stores the float's bit pattern, so floats and integer words can share one buffer.
void PutFloat(std::vector<uint32_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    out.push_back(bits);
}

void PutVec3(std::vector<uint32_t>& out, const Vec3& v)
{
    PutFloat(out, v.x);
    PutFloat(out, v.y);
    PutFloat(out, v.z);
}
}  // namespace

TOccluderSet::TOccluderSet(TRender& render, const TBuffer& fileData, const char* assetName)
    : m_Render(render),
      m_OccluderCount(0),
      m_ActiveCount(0),
      m_MaxActive(OCCLUDERS_MAX_ACTIVE),
      m_pLastHider(nullptr),
      m_pDebugTexture(nullptr),
      m_PassedCount(0)
{
    const char* name = assetName ? assetName : "";
    const uint8_t* data = fileData.GetData();
    // Null data counts as size 0, so the first check reports it as a file cut short.
    const uint64_t size = data ? uint64_t(fileData.Size()) : 0;
    uint64_t at = 0;
    // at never passes size, so size - at cannot wrap.
    auto need = [&](uint64_t bytes, const char* what) {
        if (bytes > size - at)
            dbg_ThrowError("TOccluderSet: '%s' is cut short in its %s\n", name, what);
    };

    need(4, "vertex count");
    const uint32_t vertexCount = le_ReadU32(data + at);
    at += 4;
    if (vertexCount > 0x7FFFFFFFu)
        dbg_ThrowError("TOccluderSet: '%s' has a bad vertex count\n", name);
    // Checked before the vector is sized, so a wrong count cannot ask for memory the file does not
    // back. 10 vertices need 120 bytes.
    need(uint64_t(vertexCount) * 12, "vertex positions");
    std::vector<Vec3> positions(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i, at += 12)
        positions[i] = Vec3{le_ReadF32(data + at), le_ReadF32(data + at + 4), le_ReadF32(data + at + 8)};

    need(12, "polygon count");
    const uint32_t polygonCount = le_ReadU32(data + at);
    // Only the first of these three words is used.
    at += 12;
    // Every polygon takes at least its eight header words, so the count is bounded by the file.
    if (uint64_t(polygonCount) * 32 > size - at)
        dbg_ThrowError("TOccluderSet: '%s' names %u polygons but is too short for them\n", name, polygonCount);

    m_Occluders.resize(polygonCount);
    for (uint32_t p = 0; p < polygonCount; ++p)
    {
        need(32, "polygon header");
        const uint32_t kept = le_ReadU32(data + at + 24);
        const uint32_t n = le_ReadU32(data + at + 28);
        at += 32;
        // Dividing the bytes left avoids overflow in n * 4; 40 bytes left allow at most 10
        // indices.
        if (n > (size - at) / 4)
            dbg_ThrowError("TOccluderSet: '%s' polygon %u has %u vertices, more than the file holds\n", name, p, n);

        TOccluder& o = m_Occluders[p];
        o.vertexCount = int32_t(n);
        o.keptWord = kept;
        o.edges.resize(n);
        o.views.resize(n);
        o.active = false;
        o.usable = false;
        o.normal = Vec3{0.0f, 0.0f, 0.0f};
        o.viewNormal = o.normal;
        for (uint32_t k = 0; k < n; ++k, at += 4)
        {
            const uint32_t index = le_ReadU32(data + at);
            if (index >= vertexCount)
                dbg_ThrowError("TOccluderSet: '%s' polygon %u uses vertex %u of %u\n", name, p, index, vertexCount);
            o.edges[k].position = positions[index];
            o.edges[k].enabled = true;
        }

        // Edges, bounding box and normal.
        bool edgesOk = n >= 2;
        Vec3 lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < n; ++k)
        {
            TOccluderEdge& e = o.edges[k];
            // The modulo closes the outline: in a quad, edge 3 runs from corner 3 back to corner
            // 0.
            const Vec3& next = o.edges[(k + 1) % n].position;
            if (!UnitOf(next - e.position, e.direction))
            {
                e.direction = Vec3{0.0f, 0.0f, 0.0f};
                edgesOk = false;
            }
            if (k == 0)
                lo = hi = e.position;
            lo = Vec3{std::fmin(lo.x, e.position.x), std::fmin(lo.y, e.position.y), std::fmin(lo.z, e.position.z)};
            hi = Vec3{std::fmax(hi.x, e.position.x), std::fmax(hi.y, e.position.y), std::fmax(hi.z, e.position.z)};
        }
        // The sphere goes round the bounding box. Corners spanning (0,0,0) to (4,3,0) give the
        // centre (2, 1.5, 0) and half the diagonal of 5, a radius of 2.5.
        o.centre = (lo + hi) * 0.5f;
        o.radius = (hi - lo).Length() * 0.5f;
        // edgesOk comes first because it is true only with two or more vertices, so edges[1]
        // exists when it is read.
        const bool normalOk = edgesOk && UnitOf(CrossProduct(o.edges[0].direction, o.edges[1].direction), o.normal);

        const Vec3 first = n > 0 ? o.edges[0].position : Vec3{0.0f, 0.0f, 0.0f};
        // Such a polygon stays in the array with usable false, and UpdateForView then keeps it
        // inactive.
        if (n != uint32_t(OCCLUDER_VERTICES))
        {
            dbg_MessageBox("Occluder polys must have four vertices.", "Error by some artist.", SYS_MB_OK);
            dbg_Printf("Occluder polys must have four vertices. location <%d,%d,%d> \n", TruncForLog(first.x),
                       TruncForLog(first.y), TruncForLog(first.z));
        }
        else if (!normalOk)
        {
            // A quad with coincident or collinear corners has no plane: its tests would compare with
            // values that are not numbers and could hide everything.
            dbg_Printf("Occluder poly has no area, ignored. location <%d,%d,%d> \n", TruncForLog(first.x),
                       TruncForLog(first.y), TruncForLog(first.z));
        }
        else
        {
            o.usable = true;
        }
    }

    m_OccluderCount = int32_t(polygonCount);
    // These pointers hold only while m_Occluders is not resized; it got its final size above.
    m_TestOrder.resize(polygonCount);
    for (uint32_t p = 0; p < polygonCount; ++p)
        m_TestOrder[p] = &m_Occluders[p];
    // Starts at the full count, so the first UpdateForView compares all active occluders before
    // the m_MaxActive limit applies.
    m_ActiveCount = m_OccluderCount;
    m_pDebugTexture = m_Render.LoadTexture("FlaresFX");
}

TOccluderSet::~TOccluderSet()
{
    if (m_pDebugTexture)
        m_Render.ReleaseTexture(m_pDebugTexture);
}

// The first loop prepares the occluders for the current view, the second drops those hidden by
// others. An inactive occluder can keep old view data, so check active before reading views.
bool TOccluderSet::UpdateForView()
{
    m_PassedCount = 0;
    const Mat34& view = m_Render.GetCurrentBlock().view;
    for (TOccluder& o : m_Occluders)
    {
        if (!o.usable || m_Render.SphereVisibleWorld(o.centre, o.radius) == VIS_HIDDEN)
        {
            o.active = false;
            continue;
        }
        o.active = true;
        o.viewNormal = RowTimes(o.normal, view.rot);
        for (int32_t k = 0; k < o.vertexCount; ++k)
        {
            o.edges[size_t(k)].enabled = true;
            // A position takes the view's rotation and translation, a direction only the rotation.
            o.views[size_t(k)].position = RowTimes(o.edges[size_t(k)].position, view.rot) + view.pos;
            o.views[size_t(k)].edge = RowTimes(o.edges[size_t(k)].direction, view.rot);
        }

        // The eye is the origin of view space, so h is the signed distance from the eye to the
        // quad's plane along its normal.
        const float h = DotProduct(o.views[0].position, o.viewNormal);
        if (!(std::fabs(h) > 0.01f))
        {
            o.active = false;  // seen edge-on
            continue;
        }
        // The normal is turned to face the eye, which lets a quad hide things from either side.
        const bool flipped = h > 0.0f;
        if (flipped)
            o.viewNormal = -o.viewNormal;
        for (int32_t k = 0; k < o.vertexCount && o.active; ++k)
        {
            TOccluderView& v = o.views[size_t(k)];
            // Normal of the plane through the eye and this edge, pointing out of the region the
            // quad covers. Seen from its other side the quad winds the other way, so the operands
            // swap to keep the normal pointing outwards.
            const Vec3 n = flipped ? CrossProduct(v.edge, v.position) : CrossProduct(v.position, v.edge);
            // The eye on an edge's line leaves that plane undefined; such a quad hides nothing.
            if (!UnitOf(n, v.planeNormal))
                o.active = false;
        }
    }

    // Drop the occluders that others hide, testing them in the order the sphere tests use.
    for (int32_t i = 0; i < m_ActiveCount; ++i)
    {
        TOccluder* o = m_TestOrder[size_t(i)];
        if (!o->active)
            continue;
        // An occluder does not drop itself: its sphere encloses its own corners and so reaches its
        // plane instead of lying behind it. Dropped ones no longer hide others, so two occluders
        // cannot remove each other.
        if (SphereHiddenWorld(o->centre, o->radius) == 0)
            o->active = false;
        else
            ++m_PassedCount;
    }

    // Limits how many entries of m_TestOrder are looked at; inactive ones among them still use up
    // places.
    m_ActiveCount = m_OccluderCount < m_MaxActive ? m_OccluderCount : m_MaxActive;
    return true;
}

Vec3 TOccluderSet::WorldToView(const Vec3& centre) const
{
    const TRenderMatrixBlock& block = m_Render.GetCurrentBlock();
    // For camera-facing drawing the offset is taken as already lying along the view axes, so only
    // the translation is added.
    if (block.renderFlags & RFLAG_CAMERAFACING)
        return centre + block.view.pos;
    return RowTimes(centre, block.view.rot) + block.view.pos;
}

// Returns 0 when a single occluder hides the whole sphere and 1 otherwise; a sphere covered only
// by two occluders together counts as visible. m_pLastHider changes only when a hider is found.
int32_t TOccluderSet::SphereHiddenView(const Vec3& c, float r)
{
    // Every comparison is written so that a value that is not a number never hides a sphere.
    for (int32_t i = 0; i < m_ActiveCount; ++i)
    {
        TOccluder* o = m_TestOrder[size_t(i)];
        if (!o->active)
            continue;
        // The sphere must lie wholly beyond the quad's plane. With the quad facing the eye at
        // depth 10 and a centre at depth 15, radius 2 gives 2 - 5 = -3 and passes, while radius 6
        // gives 1 and fails.
        if (!(r + DotProduct(c - o->views[0].position, o->viewNormal) <= 0.0f))
            continue;
        bool inside = true;
        for (int32_t k = 0; k < o->vertexCount && inside; ++k)
        {
            // These planes pass through the eye, so the dot product alone is the distance. For a
            // quad reaching 1 to each side at depth 10, a centre straight behind at depth 20 is
            // about 1.99 inside each plane: radius 1 is hidden, radius 2 is not.
            if (o->edges[size_t(k)].enabled && !(r + DotProduct(o->views[size_t(k)].planeNormal, c) <= 0.0f))
                inside = false;
        }
        if (inside)
        {
            m_pLastHider = o;
            return 0;
        }
    }
    return 1;
}

int32_t TOccluderSet::SphereHiddenWorld(const Vec3& centre, float radius)
{
    return SphereHiddenView(WorldToView(centre), radius);
}

int32_t TOccluderSet::SphereHiddenObject(const Vec3& centre, float radius)
{
    const TRenderMatrixBlock& block = m_Render.GetCurrentBlock();
    Vec3 c;
    // Only the object's origin is rotated into the view here; the centre is added unrotated, as a
    // camera-facing object has no turn of its own.
    if (block.renderFlags & RFLAG_CAMERAFACING)
        c = centre + (RowTimes(block.world.pos, block.view.rot) + block.view.pos);
    else
        c = RowTimes(RowTimes(centre, block.world.rot) + block.world.pos, block.view.rot) + block.view.pos;
    return SphereHiddenView(c, radius);
}

// The return value counts the occluders that survived the last update's hiding pass, whatever
// number maxCount lets be drawn.
int32_t TOccluderSet::DrawDebug(int32_t maxCount)
{
    if (m_ActiveCount == 0)
        return m_PassedCount;

    const Vec3* light = m_Render.GetLightDirection();
    const Vec3 lightDir = light ? *light : Vec3{0.0f, 0.0f, 0.0f};
    std::vector<uint32_t> words;
    int32_t quads = 0;
    for (int32_t i = 0; i < m_ActiveCount && quads < maxCount; ++i)
    {
        const TOccluder* o = m_TestOrder[size_t(i)];
        if (!o->active)
            continue;
        const float shade = 128.0f * std::fabs(DotProduct(o->normal, lightDir));
        // Blue runs from 127 to 255 with the light: a dot product of 0.5 gives 64 and so 191.
        // Without a light direction it stays 127.
        const uint32_t blue = 127u + uint32_t(shade > 0.0f ? (shade < 128.0f ? shade : 128.0f) : 0.0f);
        // A quad takes its count and 9 words per vertex, 37 in all, so one DrawPolygons call can
        // read the quads back to back.
        words.push_back(uint32_t(o->vertexCount));
        for (int32_t k = 0; k < o->vertexCount; ++k)
        {
            const TOccluderEdge& e = o->edges[size_t(k)];
            // Spreads the corners over a circle of radius 0.2 round (0.25, 0.75) in the texture:
            // in a quad, corner 0 gets (0.25, 0.95) and corner 1 gets (0.45, 0.75).
            const float w = float(k) / float(o->vertexCount) * MATH_PI;
            PutVec3(words, e.position);
            PutVec3(words, o->normal);
            words.push_back(0xFF000000u | (e.enabled ? 0x00FFFF00u : 0u) | blue);
            PutFloat(words, std::sin(2.0f * w) * 0.2f + 0.25f);
            PutFloat(words, std::cos(2.0f * w) * 0.2f + 0.75f);
        }
        ++quads;
    }

    const bool pushedState = m_Render.PushState();
    const bool pushedMatrices = m_Render.PushMatrices();
    m_Render.SetTexture(m_pDebugTexture);
    m_Render.SetVertexFormat(VFMT_COUNTED | VFMT_NORMAL | VFMT_COLOUR | VFMT_UV);
    m_Render.SetRenderFlags(0);
    m_Render.SetSortMode(0);
    m_Render.SetState(21);
    // The queued positions are already in world space.
    m_Render.SetWorldIdentity();
    if (quads > 0)
        m_Render.DrawPolygons(words.data(), quads);
    if (pushedMatrices)
        m_Render.PopMatrices();
    if (pushedState)
        m_Render.PopState();
    return m_PassedCount;
}
