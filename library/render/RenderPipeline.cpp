// The polygon pipeline: object-space vertices to clip space, outcodes, back-face culling, per-vertex
// lighting, texture coordinates, homogeneous clipping and the depth buckets of deferred drawing.
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include <emmintrin.h>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/render/ColourOps.h"
#include "library/render/TRender.h"

namespace
{
// New vertices one clipping of a triangle may take from the pool. A convex triangle gains at most one
// vertex a plane; the margin covers rounding near the planes.
constexpr int32_t CLIP_NEW_VERTICES_MAX = 32;

// Byte size of a sort record with its vertex pointers behind it, rounded up to a multiple of 8 so
// that the record placed after it in the store keeps the same alignment: a sum of 44 becomes 48,
// and 48 stays 48. ReservePolygon and EmitOrDefer both size records here, so the room reserved
// matches the room taken.
size_t DeferredRecordBytes(int32_t count, size_t headerBytes)
{
    const size_t bytes = headerBytes + size_t(count) * sizeof(TClipVertex*);
    return (bytes + 7) & ~size_t(7);
}
}  // namespace

// --- per-vertex work ----------------------------------------------------------------------------

void TRender::PrepareDraw()
{
    // Reads only the applied state, so it must run after ApplyDirty; run earlier, the drawing
    // loops would work with the modes of the previous draw.
    const uint32_t flags = m_AppliedPair.flags;
    const uint32_t renderFlags = m_AppliedBlock.renderFlags;
    m_Draw.writeColour = (flags & RSTATE_VERTEXCOLOUR) != 0;
    m_Draw.writeSpecular = (flags & RSTATE_SPECULAR) != 0;
    m_Draw.textured = m_AppliedPair.texture != nullptr;
    m_Draw.envMap = (flags & RSTATE_ENVMAP) != 0;
    m_Draw.twoSided = (flags & RSTATE_TWOSIDED) != 0;
    m_Draw.orthographic = (renderFlags & RFLAG_ORTHOGRAPHIC) != 0;
    // Coloured light wins when both flags are set. The numbers 0, 1 and 2 are also the Light
    // argument of DrawPolygonsAs and the column in SpecialisedDraw's table, so the three places
    // must change together.
    m_Draw.lighting = (renderFlags & RFLAG_COLOUREDLIGHT) ? 1 : ((renderFlags & RFLAG_GREYLIGHT) ? 2 : 0);
}

// Tests in object space, before any transform. Only the sign counts, so the normal need not be of
// unit length. With the eye at the origin, p0 = (0, 0, 5) and normal (0, 0, 1) the product is 5,
// so the face looks away and is culled. An edge-on face or a zero normal gives 0 and is kept.
bool TRender::IsBackFace(const Vec3& p0, const Vec3& normal) const
{
    if (m_Draw.orthographic)
        return DotProduct(normal, m_ObjectViewDir) > 0.0f;
    return DotProduct(p0 - m_ObjectEye, normal) > 0.0f;
}

// Expects at least one vertex, with u2 already set on each of them. It has to run before clipping,
// because the clipper interpolates u2 between neighbours and would otherwise sweep the long way
// across the map.
void TRender::FixEnvWrap(TClipVertex** vertices, int32_t n)
{
    float lo = vertices[0]->u2;
    float hi = lo;
    for (int32_t i = 1; i < n; ++i)
    {
        lo = std::fmin(lo, vertices[i]->u2);
        hi = std::fmax(hi, vertices[i]->u2);
    }
    // For u2 values 0.9, 0.95 and 0.1 the spread is 0.85. Only 0.1 lies nearer the low end, so it
    // becomes 1.1 and the spread shrinks to 0.2. The limits lo and hi stay as first measured while
    // the vertices change.
    if (hi - lo > 0.5f)
    {
        // The polygon straddles the seam of the sphere map: bring the low side round.
        for (int32_t i = 0; i < n; ++i)
            if (vertices[i]->u2 - lo < hi - vertices[i]->u2)
                vertices[i]->u2 += 1.0f;
    }
}

// --- work buffers -------------------------------------------------------------------------------

TClipVertex* TRender::ReservePolygon(int32_t n)
{
    // Hands out the current pool position without moving it; SubmitPolygons moves it on only when
    // something was deferred. A polygon dropped after this call therefore costs no room, and the
    // next one writes over its vertices.
    const uint8_t* poolEnd = m_pVertexPool + m_VertexPoolSize;
    if (m_DeferredCount > 0)
    {
        const uint8_t* storeEnd = m_pRecordStore + m_RecordStoreSize;
        // The worst case assumes that each triangle of the fan is clipped and deferred by itself.
        // For n = 4 that is 2 triangles, so 4 + 2 * 32 = 68 vertices, and two records of 35
        // pointers plus one for the whole quad.
        const size_t triangles = size_t(n > 2 ? n - 2 : 1);
        const size_t vertexNeed = (size_t(n) + triangles * CLIP_NEW_VERTICES_MAX) * sizeof(TClipVertex);
        const size_t recordNeed =
            triangles * DeferredRecordBytes(3 + CLIP_NEW_VERTICES_MAX, sizeof(TDeferredPolygon)) +
            DeferredRecordBytes(n, sizeof(TDeferredPolygon));
        if (size_t(poolEnd - m_pVertexPoolPos) < vertexNeed ||
            (m_SortMode == 1 && size_t(storeEnd - m_pRecordPos) < recordNeed))
        {
            // Draw what is deferred now rather than run out of room part-way through this polygon.
            ++m_Stats.earlyFlushes;
            // Flushing sets both the vertex and the record position back to the start of their
            // buffers, so it has to happen before this polygon's vertices are written.
            FlushSortedPolygons();
        }
    }
    // Only the polygon's own vertices must fit here. The clipper checks the pool's end again for
    // each vertex it adds.
    if (size_t(poolEnd - m_pVertexPoolPos) < size_t(n) * sizeof(TClipVertex))
        return nullptr;
    return reinterpret_cast<TClipVertex*>(m_pVertexPoolPos);
}

// Null means either that the pool has no room or that the whole polygon lies beyond one plane;
// only the first counts as rejected. The caller may read orCodes only when the result is not null,
// as it stays unset when the reservation fails.
TClipVertex* TRender::TransformPolygon(int32_t n, const uint8_t* positions, size_t stride, bool outcodes,
                                       uint32_t& orCodes)
{
    TClipVertex* base = ReservePolygon(n);
    if (!base)
    {
        ++m_Stats.polygonsRejected;
        return nullptr;
    }
    // A bit survives in andCodes only if every vertex is outside that plane, while orCodes gathers
    // the planes that any vertex is outside of. Codes 1 and 3 give 1 and 3, so the polygon is
    // dropped; codes 1 and 2 give 0 and 3, so it goes on to the clipper.
    uint32_t andCodes = 0xFFFFFFFFu;
    orCodes = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        TClipVertex* cv = base + i;
        TransformPoint4(cv, reinterpret_cast<const float*>(positions + size_t(i) * stride));
        const uint32_t code = outcodes ? ComputeOutcode(cv) : 0u;
        cv->outcode = code;
        andCodes &= code;
        orCodes |= code;
    }
    m_Stats.verticesTransformed += n;
    return andCodes ? nullptr : base;
}

// Links the bucket heads into one chain from the highest, farthest bucket down to bucket 0. The
// count of -1 marks a head, since real records hold at least three vertices. Overwriting the links
// also drops any records that were still chained in.
void TRender::ResetBuckets()
{
    for (int i = 0; i < RENDER_DEPTH_BUCKETS; ++i)
    {
        m_Buckets[i].next = i > 0 ? &m_Buckets[i - 1] : nullptr;
        m_Buckets[i].count = -1;
    }
}

// Draws the polygon at once, or in sort mode 1 files it by depth for FlushSortedPolygons. A record
// copies the list of pointers, because the caller reuses that array, but not the vertices
// themselves, which must stay untouched in the pool until the flush.
void TRender::EmitOrDefer(TClipVertex** vertices, int32_t count, uint8_t* pool)
{
    if (m_SortMode == 1)
    {
        const size_t bytes = DeferredRecordBytes(count, sizeof(TDeferredPolygon));
        if (size_t(m_pRecordStore + m_RecordStoreSize - m_pRecordPos) >= bytes)
        {
            TDeferredPolygon* record = reinterpret_cast<TDeferredPolygon*>(m_pRecordPos);
            m_pRecordPos += bytes;
            record->count = count;
            // The state pair is stored with the record because other state may be applied before
            // the flush draws it.
            record->flags = m_AppliedPair.flags;
            record->texture = m_AppliedPair.texture;
            TClipVertex** copy = record->Vertices();
            float key;
            if (m_AppliedBlock.renderFlags & RFLAG_ORTHOGRAPHIC)
            {
                // The nearest vertex decides the depth of the whole polygon, here by the smallest
                // z and under perspective by the smallest w.
                float z = vertices[0]->z;
                for (int32_t i = 1; i < count; ++i)
                    z = std::fmin(z, vertices[i]->z);
                key = z * m_AppliedBlock.farDist - m_AppliedBlock.nearDist;
            }
            else
            {
                float w = vertices[0]->w;
                for (int32_t i = 1; i < count; ++i)
                    w = std::fmin(w, vertices[i]->w);
                key = w;
            }
            for (int32_t i = 0; i < count; ++i)
                copy[i] = vertices[i];
            record->key = key;

            // The upper test comes before the conversion, so a huge key never reaches RoundToInt,
            // and a value below 1023 cannot round past the last bucket. A scaled key of 2000 goes
            // to bucket 1023 and one of -3 to bucket 0.
            const float scaled = key * m_BucketScale;
            int32_t bucket = 0;
            if (scaled >= 1023.0f)
                bucket = 1023;
            else if (scaled > 0.0f)  // also sends a key that is not a number to bucket 0
                bucket = RoundToInt(scaled);

            // Within a bucket the records run from far to near; of equal keys the later comes first.
            TSortNode* at = &m_Buckets[bucket];
            // The count test stops the walk at the next bucket head, which is not a
            // TDeferredPolygon and has no key to read. With keys 9, 7 and 5 in the bucket, a new 7
            // passes the 9, stops before the old 7 and gives 9, new 7, old 7, 5.
            while (at->next && at->next->count >= 0 && static_cast<TDeferredPolygon*>(at->next)->key > key)
                at = at->next;
            record->next = at->next;
            at->next = record;
            ++m_DeferredCount;
            m_bDeferredInSubmit = true;
            return;
        }
        // No room for the record even after the early flush: draw it unsorted rather than lose it.
    }
    EmitPolygon(vertices, count, pool);
    // A polygon of count vertices is counted as a fan of count - 2 triangles. Deferred polygons
    // are counted when they are flushed, so none is counted twice.
    m_Stats.trianglesEmitted += count - 2;
}

// --- drawing ------------------------------------------------------------------------------------

void TRender::DrawPolygons(const void* data, int32_t count)
{
    ApplyDirty();
    PrepareDraw();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t format = m_VertexFormat;
    // The specialised loops work out their stride from the format bits alone, so they may only
    // take vertices packed as position plus attributes with nothing between. Any other input
    // stride goes through DrawPolygonGeneric.
    const size_t vertexSize = size_t(m_InputVertexSize);
    // Sphere mapping is rare enough to stay on the general path.
    if (!m_bGenericPipeline && !m_Draw.envMap && vertexSize == size_t(12 + vfmt_AttributeBytes(format)))
    {
        (this->*SpecialisedDraw(format, m_Draw.lighting))(p, count);
        return;
    }
    for (int32_t k = 0; k < count; ++k)
    {
        int32_t n = 3;
        if (format & VFMT_COUNTED)
        {
            n = int32_t(mem_LoadU32(p));
            p += 4;
        }
        Vec3 faceNormal;
        const Vec3* pFaceNormal = nullptr;
        if (format & VFMT_FACENORMAL)
        {
            faceNormal = vec3_Load(p);
            pFaceNormal = &faceNormal;
            p += 12;
        }
        if (n < 0 || n > 0xFFFF)
        {
            // A count like this is not a polygon; nothing after it can be trusted.
            ++m_Stats.polygonsSubmitted;
            ++m_Stats.polygonsRejected;
            return;
        }
        // Positions and attributes are interleaved here, so both walk with the same stride and the
        // attributes start 12 bytes in, after x, y and z.
        DrawPolygonGeneric(n, pFaceNormal, p, vertexSize, p + 12, vertexSize, format);
        p += size_t(n) * vertexSize;
    }
}

// Does the work of DrawPolygonGeneric with the attribute set and light mode fixed at compile time.
// Both paths must keep the same tests, order and formulas, or a mesh would look different
// depending on which one draws it. It never writes u2 and v2, which is why DrawPolygons keeps
// sphere mapping away from it.
template <uint32_t Attributes, int Light>
void TRender::DrawPolygonsAs(const uint8_t* p, int32_t count)
{
    constexpr TAttributeLayout kLayout = vfmt_AttributeLayout(Attributes);
    constexpr size_t kStride = size_t(12 + vfmt_AttributeBytes(Attributes));
    static_assert(Light == 0 || kLayout.normal >= 0, "lighting needs a vertex normal");

    // Everything below is fixed for the whole call; the loops read it from registers and locals.
    const uint32_t format = m_VertexFormat;
    // The count and face normal are read once per polygon, so they stay run-time tests and do not
    // multiply the number of compiled variants.
    const bool counted = (format & VFMT_COUNTED) != 0;
    const bool faceNormals = (format & VFMT_FACENORMAL) != 0;
    const bool writeColour = m_Draw.writeColour;
    const bool writeSpecular = m_Draw.writeSpecular;
    const bool writeAny = writeColour || writeSpecular;
    const bool twoSided = m_Draw.twoSided;
    [[maybe_unused]] const bool useUV = m_Draw.textured && kLayout.uv >= 0;
    // Stands in for the specular colour when the vertices carry none, as in LightFromAttributes.
    [[maybe_unused]] const uint32_t defaultSpecular = m_LightColourPacked;
    [[maybe_unused]] const Vec3 lightDir = m_ObjectLightDir;
    [[maybe_unused]] const Vec3 halfVector = m_HalfVector;
    [[maybe_unused]] const float ambient = m_Ambient;
    [[maybe_unused]] const float oneMinusAmbient = m_OneMinusAmbient;
    [[maybe_unused]] const float baseR = m_LightColour[0] * m_Ambient255;
    [[maybe_unused]] const float baseG = m_LightColour[1] * m_Ambient255;
    [[maybe_unused]] const float baseB = m_LightColour[2] * m_Ambient255;
    [[maybe_unused]] auto* const lightSet = g_pLightSet;
    // The composite's rows as vectors: x * row0 + y * row1 + z * row2 + row3, summed in the same
    // order as TransformPoint4, so every lane rounds as the scalar form does.
    const __m128 row0 = _mm_loadu_ps(m_Composite.m);
    const __m128 row1 = _mm_loadu_ps(m_Composite.m + 4);
    const __m128 row2 = _mm_loadu_ps(m_Composite.m + 8);
    const __m128 row3 = _mm_loadu_ps(m_Composite.m + 12);

    for (int32_t k = 0; k < count; ++k)
    {
        int32_t n = 3;
        if (counted)
        {
            n = int32_t(mem_LoadU32(p));
            p += 4;
        }
        Vec3 normal;
        if (faceNormals)
        {
            normal = vec3_Load(p);
            p += 12;
        }
        if (n < 0 || n > 0xFFFF)
        {
            ++m_Stats.polygonsSubmitted;
            ++m_Stats.polygonsRejected;
            return;
        }
        const uint8_t* const vertices = p;
        // Stepping past the vertices before any test lets each later continue land on the next
        // polygon, even when this one has too many corners to draw.
        p += size_t(n) * kStride;

        ++m_Stats.polygonsSubmitted;
        // Must come before the culling below, which reads three vertices to build a normal.
        if (n < 3 || n > RENDER_MAX_CLIP_VERTICES)
        {
            ++m_Stats.polygonsRejected;
            continue;
        }
        if (!twoSided)
        {
            // Without a stored face normal, the first three corners give one, so their winding
            // decides which side is the front. Two-sided drawing skips this work altogether.
            const Vec3 p0 = vec3_Load(vertices);
            if (!faceNormals)
                normal = CrossProduct(vec3_Load(vertices + kStride) - p0, vec3_Load(vertices + 2 * kStride) - p0);
            if (IsBackFace(p0, normal))
            {
                ++m_Stats.backFacesCulled;
                continue;
            }
        }

        TClipVertex* const base = ReservePolygon(n);
        if (!base)
        {
            ++m_Stats.polygonsRejected;
            continue;
        }
        uint32_t andCodes = 0xFFFFFFFFu;
        uint32_t orCodes = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            float position[3];
            std::memcpy(position, vertices + size_t(i) * kStride, sizeof(position));
            const __m128 clip = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(position[0]), row0), _mm_mul_ps(_mm_set1_ps(position[1]), row1)),
                           _mm_mul_ps(_mm_set1_ps(position[2]), row2)),
                row3);
            TClipVertex* const cv = base + i;
            // Writes x, y, z and w in one store, which relies on the four floats lying next to
            // each other in that order in TClipVertex.
            _mm_storeu_ps(&cv->x, clip);
            const uint32_t code = ComputeOutcode(cv);
            cv->outcode = code;
            andCodes &= code;
            orCodes |= code;
        }
        m_Stats.verticesTransformed += n;
        // Wholly beyond one plane: skipped before any lighting.
        if (andCodes)
            continue;

        for (int32_t i = 0; i < n; ++i)
        {
            TClipVertex* const cv = base + i;
            const uint8_t* const attr = vertices + size_t(i) * kStride + 12;
            if (writeAny)
            {
                // Vertices without a colour count as opaque white, so that light alone sets their
                // colour.
                uint32_t colour = 0xFFFFFFFFu;
                if constexpr (kLayout.colour >= 0)
                    colour = mem_LoadU32(attr + kLayout.colour);
                uint32_t specular = defaultSpecular;
                if constexpr (kLayout.specular >= 0)
                    specular = mem_LoadU32(attr + kLayout.specular);
                if constexpr (Light == 0)
                {
                    if (writeColour)
                        cv->colour = colour;
                    if (writeSpecular)
                        cv->specular = specular;
                }
                else
                {
                    const Vec3 vn = vec3_Load(attr + kLayout.normal);
                    // The light direction points from the light towards the surface, hence the
                    // minus: a normal of (0, 1, 0) under a direction of (0, -1, 0) gives d = 1,
                    // fully lit.
                    const float d = -DotProduct(vn, lightDir);
                    if (writeColour)
                        cv->colour = Light == 1 ? RenderLitColoured(d, colour, baseR, baseG, baseB, oneMinusAmbient,
                                                                    lightSet, vn)
                                                : RenderLitGrey(d, colour, ambient, oneMinusAmbient);
                    if (writeSpecular)
                        cv->specular = RenderSpecular(DotProduct(vn, halfVector), specular, Light == 1);
                }
            }
            if constexpr (kLayout.uv >= 0)
            {
                if (useUV)
                {
                    cv->u = mem_LoadF32(attr + kLayout.uv);
                    cv->v = mem_LoadF32(attr + kLayout.uv + 4);
                }
            }
            m_PolygonVertices[i] = cv;
        }

        // Vertices made by clipping go directly behind the polygon's own n in the same pool.
        uint8_t* pool = reinterpret_cast<uint8_t*>(base + n);
        SubmitPolygons(pool, m_PolygonVertices, orCodes, n);
    }
}

// Picks the compiled loop for a format and light mode. The row is a four-bit attribute set and the
// column the light mode. Normal and u, v under grey light give bits 1 + 8 = 9 and light 2, so
// entry 9 * 3 + 2 = 29.
TRender::DrawPolygonsFn TRender::SpecialisedDraw(uint32_t format, int lighting)
{
    // One entry per set of per-vertex attribute bits and light mode; without a normal nothing is lit.
    constexpr int kLights = 3;
    static const std::array<DrawPolygonsFn, 16 * kLights> s_Table = []<size_t... I>(std::index_sequence<I...>) {
        constexpr auto entry = []<size_t At>() -> DrawPolygonsFn {
            // Undoes the index made at the end of the function: entry 29 gives 29 / 3 = 9 for the
            // attributes and 29 % 3 = 2 for the light. Both sides must give the attributes the
            // same bits.
            constexpr uint32_t bits = uint32_t(At / kLights);
            constexpr uint32_t attributes = ((bits & 1) ? VFMT_NORMAL : 0u) | ((bits & 2) ? VFMT_COLOUR : 0u) |
                                            ((bits & 4) ? VFMT_SPECULAR : 0u) | ((bits & 8) ? VFMT_UV : 0u);
            // Without a normal all three columns lead to the unlit loop, which also keeps the
            // static_assert in DrawPolygonsAs satisfied.
            constexpr int light = (attributes & VFMT_NORMAL) ? int(At % kLights) : 0;
            return &TRender::DrawPolygonsAs<attributes, light>;
        };
        return std::array<DrawPolygonsFn, sizeof...(I)>{entry.template operator()<I>()...};
    }(std::make_index_sequence<16 * kLights>{});
    const uint32_t bits = ((format & VFMT_NORMAL) ? 1u : 0u) | ((format & VFMT_COLOUR) ? 2u : 0u) |
                          ((format & VFMT_SPECULAR) ? 4u : 0u) | ((format & VFMT_UV) ? 8u : 0u);
    const int light = lighting >= 0 && lighting < kLights ? lighting : 0;
    return s_Table[size_t(bits) * kLights + size_t(light)];
}

// Fills the colours and, if asked, u and v of one vertex. The result is null or points at the
// caller's normal, so it lives only as long as that variable. Pass useUV only when the layout has
// a u, v offset, because the offset is not checked again.
const Vec3* TRender::LightFromAttributes(TClipVertex* cv, const uint8_t* attr, const TAttributeLayout& layout,
                                         bool useUV, Vec3& normal)
{
    const Vec3* pNormal = nullptr;
    if (layout.normal >= 0)
    {
        normal = vec3_Load(attr + layout.normal);
        pNormal = &normal;
    }
    const uint32_t colour = layout.colour >= 0 ? mem_LoadU32(attr + layout.colour) : 0xFFFFFFFFu;
    const uint32_t specular = layout.specular >= 0 ? mem_LoadU32(attr + layout.specular) : m_LightColourPacked;
    LightVertex(cv, pNormal, colour, specular);
    if (useUV)
    {
        cv->u = mem_LoadF32(attr + layout.uv);
        cv->v = mem_LoadF32(attr + layout.uv + 4);
    }
    return pNormal;
}

// The run-time counterpart of DrawPolygonsAs, which also handles sphere mapping. The cheap tests
// come first: corner count, then facing, then the planes, so that only polygons which may be seen
// are lit.
void TRender::DrawPolygonGeneric(int32_t n, const Vec3* faceNormal, const uint8_t* positions, size_t positionStride,
                                 const uint8_t* attributes, size_t attributeStride, uint32_t format)
{
    ++m_Stats.polygonsSubmitted;
    if (n < 3 || n > RENDER_MAX_CLIP_VERTICES)
    {
        ++m_Stats.polygonsRejected;
        return;
    }

    // Back faces go before any vertex is transformed.
    Vec3 normal;
    // Keeps the cross product from being worked out twice. A two-sided polygon skips the culling
    // below and may need the normal only later, for sphere mapping.
    bool haveNormal = false;
    if (faceNormal)
    {
        normal = *faceNormal;
        haveNormal = true;
    }
    if (!m_Draw.twoSided)
    {
        const Vec3 p0 = vec3_Load(positions);
        if (!haveNormal)
        {
            const Vec3 p1 = vec3_Load(positions + positionStride);
            const Vec3 p2 = vec3_Load(positions + 2 * positionStride);
            normal = CrossProduct(p1 - p0, p2 - p0);
            haveNormal = true;
        }
        if (IsBackFace(p0, normal))
        {
            ++m_Stats.backFacesCulled;
            return;
        }
    }

    // Null also when wholly beyond one plane: that is before any lighting.
    uint32_t orCodes;
    TClipVertex* base = TransformPolygon(n, positions, positionStride, true, orCodes);
    if (!base)
        return;

    const TAttributeLayout layout = vfmt_AttributeLayout(format);
    const bool useUV = m_Draw.textured && layout.uv >= 0;
    for (int32_t i = 0; i < n; ++i)
    {
        TClipVertex* cv = base + i;
        const uint8_t* attr = attributes + size_t(i) * attributeStride;
        Vec3 vertexNormal;
        const Vec3* pNormal = LightFromAttributes(cv, attr, layout, useUV, vertexNormal);
        if (m_Draw.envMap)
        {
            if (!pNormal)
            {
                if (!haveNormal)
                {
                    const Vec3 p0 = vec3_Load(positions);
                    normal = CrossProduct(vec3_Load(positions + positionStride) - p0,
                                          vec3_Load(positions + 2 * positionStride) - p0);
                    haveNormal = true;
                }
                // Sphere mapping falls back on the face normal, whereas the lighting above was
                // given null and passed the colours through unlit.
                pNormal = &normal;
            }
            float* uv2 = &cv->u2;
            ComputeSphereMapUV(uv2, vec3_Load(positions + size_t(i) * positionStride), *pNormal);
        }
        m_PolygonVertices[i] = cv;
    }
    if (m_Draw.envMap)
        FixEnvWrap(m_PolygonVertices, n);

    uint8_t* pool = reinterpret_cast<uint8_t*>(base + n);
    SubmitPolygons(pool, m_PolygonVertices, orCodes, n);
}

// Sends a transformed polygon on whole, or as a fan of clipped triangles if any vertex is outside
// a plane. On entry pool must point just behind the polygon's vertices, as that is where the
// clipper writes and what the pool position is set from at the end.
void TRender::SubmitPolygons(uint8_t*& pool, TClipVertex** vertices, uint32_t orCodes, int32_t count)
{
    ++m_Stats.polygonsPassed;
    if (count < 3 || count > RENDER_MAX_CLIP_VERTICES)
    {
        ++m_Stats.polygonsRejected;
        return;
    }
    // Cleared for each polygon and set by EmitOrDefer, so that the end of this function knows
    // whether a record now points at these vertices.
    m_bDeferredInSubmit = false;
    if (orCodes == 0)
    {
        EmitOrDefer(vertices, count, pool);
    }
    else
    {
        ++m_Stats.polygonsClipped;
        uint8_t* const start = pool;
        TClipVertex* const v0 = vertices[0];
        // Five corners give the triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4). This keeps the shape
        // only for convex polygons.
        for (int32_t i = 1; i + 1 < count; ++i)
        {
            TClipVertex* const v1 = vertices[i];
            TClipVertex* const v2 = vertices[i + 1];
            const uint32_t c0 = v0->outcode, c1 = v1->outcode, c2 = v2->outcode;
            // A single triangle can lie wholly beyond a plane although the polygon as a whole does
            // not.
            if (c0 & c1 & c2)
                continue;
            if ((c0 | c1 | c2) == 0)
            {
                TClipVertex* triangle[3] = {v0, v1, v2};
                EmitOrDefer(triangle, 3, pool);
            }
            else
            {
                // ClipPolygon takes its input from m_ClipListA and uses it as working space, so
                // the list has to be filled again for each triangle.
                m_ClipListA[0] = v0;
                m_ClipListA[1] = v1;
                m_ClipListA[2] = v2;
                TClipVertex** result = nullptr;
                const int32_t clipped = ClipPolygon(3, c0 | c1 | c2, pool, result);
                if (clipped > 0)
                    EmitOrDefer(result, clipped, pool);
            }
            // Emitted triangles are done with their new vertices; deferred ones keep theirs.
            if (m_SortMode != 1)
                pool = start;
        }
    }
    // Moves the pool position past the vertices that records point at. If nothing was deferred it
    // stays, and the next polygon reuses the space.
    if (m_bDeferredInSubmit && pool > m_pVertexPoolPos)
        m_pVertexPoolPos = pool;
}

// Chooses the clipper compiled for the attributes in use, so that no vertex spends time on values
// that are not drawn. The result points into m_ClipListA or m_ClipListB and holds only until the
// next clipping; a return of 0 leaves it unset.
int32_t TRender::ClipPolygon(int32_t count, uint32_t orCodes, uint8_t*& pool, TClipVertex**& result)
{
    using ClipFn = int32_t (TRender::*)(int32_t, uint32_t, uint8_t*&, TClipVertex**&);
    static const std::array<ClipFn, 16> s_Table = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<ClipFn, 16>{&TRender::ClipPolygonAs<uint32_t(I)>...};
    }(std::make_index_sequence<16>{});
    const uint32_t flags = m_AppliedPair.flags;
    // Vertex colour and a texture together give 1 + 4, so variant 5. The bits must match the tests
    // in ClipPolygonAs's lerp.
    const uint32_t attributes = ((flags & RSTATE_VERTEXCOLOUR) ? 1u : 0u) | ((flags & RSTATE_SPECULAR) ? 2u : 0u) |
                                (m_AppliedPair.texture ? 4u : 0u) | ((flags & RSTATE_ENVMAP) ? 8u : 0u);
    return (this->*s_Table[attributes])(count, orCodes, pool, result);
}

// Clips a convex polygon against one plane after another (the Sutherland-Hodgman method), reading
// one list and writing the other, then swapping them. Vertices inside are passed on by pointer and
// never changed, which matters because neighbouring triangles of the fan share them.
template <uint32_t Attributes>
int32_t TRender::ClipPolygonAs(int32_t count, uint32_t orCodes, uint8_t*& pool, TClipVertex**& result)
{
    static const uint32_t kPlanes[6] = {CLIP_NEAR, CLIP_FAR, CLIP_LEFT, CLIP_RIGHT, CLIP_TOP, CLIP_BOTTOM};
    const uint8_t* poolEnd = m_pVertexPool + m_VertexPoolSize;
    const uint8_t* const poolStart = m_pVertexPool;
    // Read once: the stores into new vertices below could otherwise be taken to change them.
    const float clipNear = m_ClipNear, clipFar = m_ClipFar;
    const uint32_t clipMask = m_ClipMask;
    const float sideSigns[4] = {m_SideSigns[0], m_SideSigns[1], m_SideSigns[2], m_SideSigns[3]};
    // Has to give the same bits as ComputeOutcode, since the vertices coming in were coded there
    // and both kinds are tested together below.
    auto outcode = [&](const TClipVertex* v) {
        const uint32_t code = uint32_t(v->x < -v->w) | uint32_t(v->x > v->w) << 1 | uint32_t(v->y > v->w) << 2 |
                              uint32_t(v->y < -v->w) << 3 | uint32_t(v->w < clipNear) << 4 |
                              uint32_t(v->w > clipFar) << 5;
        return code & clipMask;
    };
    // The compile-time form of LerpClipVertex. Attributes outside the set are left unwritten in
    // the new vertex.
    auto lerp = [](TClipVertex* out, const TClipVertex* a, const TClipVertex* b, float t) {
        out->x = a->x + (b->x - a->x) * t;
        out->y = a->y + (b->y - a->y) * t;
        out->z = a->z + (b->z - a->z) * t;
        out->w = a->w + (b->w - a->w) * t;
        if constexpr ((Attributes & 1) != 0)
            out->colour = LerpColour(a->colour, b->colour, t);
        if constexpr ((Attributes & 2) != 0)
            out->specular = LerpColour(a->specular, b->specular, t);
        if constexpr ((Attributes & 4) != 0)
        {
            out->u = a->u + (b->u - a->u) * t;
            out->v = a->v + (b->v - a->v) * t;
        }
        if constexpr ((Attributes & 8) != 0)
        {
            out->u2 = a->u2 + (b->u2 - a->u2) * t;
            out->v2 = a->v2 + (b->v2 - a->v2) * t;
        }
    };
    TClipVertex** in = m_ClipListA;
    TClipVertex** out = m_ClipListB;
    int32_t created = 0;
    uint8_t* at = pool;

    for (const uint32_t plane : kPlanes)
    {
        // orCodes is worked out afresh after each pass, so a plane is also skipped when earlier
        // cuts have already removed everything beyond it.
        if (!(orCodes & plane))
            continue;
        const bool depthPlane = plane == CLIP_NEAR || plane == CLIP_FAR;
        const float planeW = plane == CLIP_NEAR ? clipNear : clipFar;
        const bool axisX = plane == CLIP_LEFT || plane == CLIP_RIGHT;
        const int side = plane == CLIP_LEFT ? 0 : (plane == CLIP_RIGHT ? 1 : (plane == CLIP_TOP ? 2 : 3));
        const float s = depthPlane ? 0.0f : sideSigns[side];
        int32_t m = 0;
        // Starting from the last vertex makes the first edge the closing one, so the outline is
        // walked all the way round.
        TClipVertex* a = in[count - 1];
        bool aInside = !(a->outcode & plane);
        for (int32_t j = 0; j < count; ++j)
        {
            TClipVertex* b = in[j];
            const bool bInside = !(b->outcode & plane);
            if (aInside != bInside)
            {
                // New vertices come from the first vertex pool only, and never past its end.
                const uintptr_t next = uintptr_t(at);
                if (m >= RENDER_MAX_CLIP_VERTICES || created >= CLIP_NEW_VERTICES_MAX ||
                    next < uintptr_t(poolStart) || next + sizeof(TClipVertex) > uintptr_t(poolEnd))
                {
                    // With no room left the triangle is given up whole, as the caller emits
                    // nothing for 0. The pool is still moved past the vertices already made.
                    pool = at;
                    return 0;
                }
                TClipVertex* nv = reinterpret_cast<TClipVertex*>(at);
                at += sizeof(TClipVertex);
                ++created;

                if (depthPlane)
                {
                    // The ends lie on different sides of the plane, so their w differ and the
                    // divisor is not zero. With the plane at 1, a.w = 0.5 and b.w = 2.5, t is 0.5
                    // / 2 = 0.25.
                    const float t = (planeW - a->w) / (b->w - a->w);
                    lerp(nv, a, b, t);
                    // Set exactly, because a rounded w could fall just outside and give the new
                    // vertex the outcode bit of the plane it was cut on.
                    nv->w = planeW;
                    // Depth is pinned to the end of its range: 0 at the near plane, and slightly
                    // under w at the far plane so that z / w stays below 1.
                    nv->z = plane == CLIP_NEAR ? 0.0f : 0.99999f * planeW;
                }
                else
                {
                    // The signed distances from the plane x = s * w, or y = s * w. With s = 1, a
                    // at x = 0 and b at x = 6, both with w = 2, da is 2 and db is -4, so t = 2 / 6
                    // and the new x is 2, equal to its w.
                    const float da = s * a->w - (axisX ? a->x : a->y);
                    const float db = s * b->w - (axisX ? b->x : b->y);
                    const float t = da / (da - db);
                    lerp(nv, a, b, t);
                    if (axisX)
                        nv->x = s * nv->w;
                    else
                        nv->y = s * nv->w;
                }
                // The new vertex may still be outside planes that are yet to come, so it needs a
                // code of its own.
                nv->outcode = outcode(nv);
                out[m++] = nv;
            }
            if (bInside)
            {
                if (m >= RENDER_MAX_CLIP_VERTICES)
                {
                    pool = at;
                    return 0;
                }
                out[m++] = b;
            }
            a = b;
            aInside = bInside;
        }
        count = m;
        // The list just written becomes the input of the next plane, and the old input is free to
        // be overwritten.
        TClipVertex** swap = in;
        in = out;
        out = swap;
        // Fewer than three vertices enclose no area, so nothing of the triangle is left to draw.
        if (count < 3)
        {
            pool = at;
            return 0;
        }
        orCodes = 0;
        for (int32_t j = 0; j < count; ++j)
            orCodes |= in[j]->outcode;
        if (orCodes == 0)
            break;
    }
    pool = at;
    result = in;
    return count;
}

// Draws the deferred polygons from the farthest bucket to the nearest, each under the state it was
// deferred with, then empties the buckets and both buffers. Vertices of earlier polygons are no
// longer valid afterwards.
void TRender::FlushSortedPolygons()
{
    if (m_DeferredCount == 0)
        return;
    // ReservePolygon can start a flush in the middle of a draw, whose remaining polygons still
    // need their own state, so it is put back at the end.
    const TRenderStatePair before = m_AppliedPair;
    // Bucket 1023 heads the chain; each sentinel links on to the next nearer bucket.
    for (TSortNode* node = &m_Buckets[RENDER_DEPTH_BUCKETS - 1]; node; node = node->next)
    {
        if (node->count < 0)
            continue;
        TDeferredPolygon* record = static_cast<TDeferredPolygon*>(node);
        const TRenderStatePair pair{record->flags, record->texture};
        ApplyState(&pair);
        // The scratch space handed over starts behind all kept vertices, so that work on one
        // record cannot overwrite those of records still waiting.
        EmitPolygon(record->Vertices(), record->count, m_pVertexPoolPos);
        m_Stats.trianglesEmitted += record->count - 2;
    }
    ApplyState(&before);
    // The resets wait until the walk is over, because the nodes being followed lie in the record
    // store and their vertices in the pool.
    ResetBuckets();
    m_DeferredCount = 0;
    m_pVertexPoolPos = m_pVertexPool;
    m_pRecordPos = m_pRecordStore;
}

// --- screen quads -------------------------------------------------------------------------------

void TRender::DrawScreenQuad(float x, float y, float depth, float width, float height, const void* corners)
{
    // Nothing on this path fills u2 and v2, so sphere mapping is turned off, and before ApplyDirty
    // so that this draw already goes without it.
    RemoveStateBits(RSTATE_ENVMAP);
    ApplyDirty();
    PrepareDraw();
    // Written as a negated range test so that a depth which is not a number is turned away too.
    if (!(m_AppliedBlock.nearDist <= depth && depth <= m_AppliedBlock.farDist))
        return;
    // The attribute records in corners must follow this order: (x, y), then along y, then the
    // opposite corner, then back along x.
    const float points[4][2] = {{x, y}, {x, y + height}, {x + width, y + height}, {x + width, y}};
    DrawScreenCorners(points, depth, corners);
}

// Turns the quad about a pivot given relative to its unrotated (x, y) corner; the pivot itself
// lands on (x, y). The angle is in radians.
void TRender::DrawRotatedScreenQuad(float x, float y, float depth, float halfWidth, float halfHeight, float angle,
                                    float pivotX, float pivotY, const void* corners)
{
    ApplyDirty();
    PrepareDraw();
    if (!(m_AppliedBlock.nearDist <= depth && depth <= m_AppliedBlock.farDist))
        return;
    // With half sizes 10 and 5 and the pivot at (10, 5), the corners are (-10, -5), (-10, 5), (10,
    // 5) and (10, -5), so the quad turns about its middle.
    const float offsets[4][2] = {{-pivotX, -pivotY},
                                 {-pivotX, 2.0f * halfHeight - pivotY},
                                 {2.0f * halfWidth - pivotX, 2.0f * halfHeight - pivotY},
                                 {2.0f * halfWidth - pivotX, -pivotY}};
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    float points[4][2];
    for (int i = 0; i < 4; ++i)
    {
        // A quarter turn takes the offset (1, 0) to (0, 1), so positive angles turn from the x
        // axis towards the y axis of the screen.
        points[i][0] = x + offsets[i][0] * c - offsets[i][1] * s;
        points[i][1] = y + offsets[i][0] * s + offsets[i][1] * c;
    }
    DrawScreenCorners(points, depth, corners);
}

// Turns screen points back into clip space, so that screen quads share the clipping, sorting and
// drawing of ordinary polygons. There is no back-face test, so the order of the corners does not
// hide a quad.
void TRender::DrawScreenCorners(const float (*points)[2], float depth, const void* corners)
{
    ++m_Stats.polygonsSubmitted;
    TClipVertex* base = ReservePolygon(4);
    if (!base)
    {
        ++m_Stats.polygonsRejected;
        return;
    }
    const Mat44& p = m_AppliedBlock.projection;
    uint32_t andCodes = 0xFFFFFFFFu;
    uint32_t orCodes = 0;
    for (int i = 0; i < 4; ++i)
    {
        TClipVertex* cv = base + i;
        // Reverses the divide by w and the viewport mapping. With offset and scale both 320, a
        // point at 480 and depth 2, x is 160 * 2 / 320 = 1, and 1 / 2 * 320 + 320 leads back to
        // 480.
        cv->x = (points[i][0] - m_ViewOffsetX) * depth / m_ViewScaleX;
        cv->y = (points[i][1] - m_ViewOffsetY) * depth / m_ViewScaleY;
        // The clip z that the projection's depth terms give a point at view-space z = -depth, so
        // the quad sorts and tests against the scene at that depth.
        cv->z = p.m[14] - depth * p.m[10];
        cv->w = depth;
        cv->outcode = ComputeOutcode(cv);
        andCodes &= cv->outcode;
        orCodes |= cv->outcode;
    }
    if (andCodes)
        return;

    const uint32_t format = m_VertexFormat;
    const TAttributeLayout layout = vfmt_AttributeLayout(format);
    // The corner records hold attributes only, without the 12 bytes of position that DrawPolygons
    // expects.
    const size_t stride = size_t(vfmt_AttributeBytes(format));
    const uint8_t* attributes = static_cast<const uint8_t*>(corners);
    for (int i = 0; i < 4; ++i)
    {
        TClipVertex* cv = base + i;
        const uint8_t* attr = attributes + size_t(i) * stride;
        Vec3 normal;
        LightFromAttributes(cv, attr, layout, m_Draw.textured && layout.uv >= 0, normal);
        m_PolygonVertices[i] = cv;
    }
    uint8_t* pool = reinterpret_cast<uint8_t*>(base + 4);
    SubmitPolygons(pool, m_PolygonVertices, orCodes, 4);
}

// --- skinned polygons ---------------------------------------------------------------------------

void TRender::DrawSkinnedPolygons(const void* data, int32_t count, const Mat44* bones, uint32_t colour)
{
    // Skinning fills no u2 and v2 either, so sphere mapping goes off before the state is applied.
    RemoveStateBits(RSTATE_ENVMAP);
    ApplyDirty();
    PrepareDraw();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The second pool serves as scratch for blended object-space positions and is overwritten by
    // each polygon. The first pool cannot be used for this, as TransformPolygon writes its clip
    // vertices there while reading these.
    Vec3* blended = reinterpret_cast<Vec3*>(m_pVertexPool2);
    const int32_t blendRoom = m_VertexPoolSize / int32_t(sizeof(Vec3));

    for (int32_t k = 0; k < count; ++k)
    {
        const int32_t n = int32_t(mem_LoadU32(p));
        p += 4;
        ++m_Stats.polygonsSubmitted;
        if (n < 0 || n > RENDER_SKIN_NORMALS)
        {
            // The blended normals of one polygon have room for 341; a bigger count is not a polygon.
            ++m_Stats.polygonsRejected;
            return;
        }
        // A polygon that cannot be drawn is still read to its end, because skin records vary in
        // length and the next polygon can only be found by walking through them.
        const bool drawable = n >= 3 && n <= RENDER_MAX_CLIP_VERTICES && n <= blendRoom;

        // Skin records: position, normal, four bone numbers and the weights of the blended ones.
        for (int32_t i = 0; i < n; ++i)
        {
            const Vec3 position = vec3_Load(p);
            const Vec3 normal = vec3_Load(p + 12);
            // Bone numbers count from 1, and 0 means no bone, hence the - 1 wherever the matrices
            // are indexed.
            const uint8_t b[4] = {p[24], p[25], p[26], p[27]};
            p += 28;
            Vec3 out = position;
            // A zero second number means at most one bone at full weight, and then no weights
            // follow in the data. If the first is zero as well, the position is used as it stands.
            if (b[1] == 0)
            {
                if (b[0] != 0 && bones)
                {
                    const Mat44& m = bones[b[0] - 1];
                    out = Vec3{position.x * m.m[0] + position.y * m.m[4] + position.z * m.m[8] + m.m[12],
                               position.x * m.m[1] + position.y * m.m[5] + position.z * m.m[9] + m.m[13],
                               position.x * m.m[2] + position.y * m.m[6] + position.z * m.m[10] + m.m[14]};
                }
            }
            else
            {
                out = Vec3{0.0f, 0.0f, 0.0f};
                // One weight follows for each bone number that is not zero: numbers 3, 5, 0, 0
                // make a record of 28 + 2 * 4 = 36 bytes.
                for (int j = 0; j < 4; ++j)
                {
                    if (b[j] == 0)
                        continue;
                    const float weight = mem_LoadF32(p);
                    // The weight is stepped over even when there are no matrices, or the reading
                    // position would fall out of step with the data.
                    p += 4;
                    if (!bones)
                        continue;
                    const Mat44& m = bones[b[j] - 1];
                    out += Vec3{position.x * m.m[0] + position.y * m.m[4] + position.z * m.m[8] + m.m[12],
                                position.x * m.m[1] + position.y * m.m[5] + position.z * m.m[9] + m.m[13],
                                position.x * m.m[2] + position.y * m.m[6] + position.z * m.m[10] + m.m[14]} *
                           weight;
                }
            }
            if (drawable)
            {
                blended[i] = out;
                // Only positions go through the bones; the normal is kept as stored for the
                // lighting below.
                m_SkinNormals[i] = normal;
            }
        }
        // The texture records follow all the skin records of the polygon, 12 bytes for each
        // corner, with u at byte 4 and v at byte 8.
        const uint8_t* textureRecords = p;
        p += size_t(n) * 12;
        if (!drawable)
        {
            ++m_Stats.polygonsRejected;
            continue;
        }

        // Back faces: a two-sided polygon is drawn from behind with its normals turned round.
        const Vec3 faceNormal = CrossProduct(blended[1] - blended[0], blended[2] - blended[0]);
        // The face normal comes from the blended corners because the bones may have turned the
        // polygon.
        if (IsBackFace(blended[0], faceNormal))
        {
            if (!m_Draw.twoSided)
            {
                ++m_Stats.backFacesCulled;
                continue;
            }
            for (int32_t i = 0; i < n; ++i)
                m_SkinNormals[i] = -m_SkinNormals[i];
        }

        uint32_t orCodes;
        TClipVertex* base =
            TransformPolygon(n, reinterpret_cast<const uint8_t*>(blended), sizeof(Vec3), true, orCodes);
        if (!base)
            continue;
        for (int32_t i = 0; i < n; ++i)
        {
            TClipVertex* cv = base + i;
            // All corners share the caller's colour, with the packed light colour as specular,
            // since skin records carry neither.
            LightVertex(cv, &m_SkinNormals[i], colour, m_LightColourPacked);
            if (m_Draw.textured)
            {
                cv->u = mem_LoadF32(textureRecords + size_t(i) * 12 + 4);
                cv->v = mem_LoadF32(textureRecords + size_t(i) * 12 + 8);
            }
            m_PolygonVertices[i] = cv;
        }
        uint8_t* pool = reinterpret_cast<uint8_t*>(base + n);
        SubmitPolygons(pool, m_PolygonVertices, orCodes, n);
    }
}
