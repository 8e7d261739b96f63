// Mesh records: conversion from stored meshes, loading, sphere culling and drawing by record type.
#include "library/render/MeshRecord.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/render/TGlowSprite.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"

namespace
{
// Reads a stored mesh word by word, little-endian, never past the data it was given. Anything short
// or out of range stops the program with an error naming the asset: a broken mesh is a broken install.
class TStoredMeshReader
{
public:
    // A null or empty name is replaced here, so the error messages always have something to print.
    TStoredMeshReader(const uint8_t* data, size_t size, const char* name)
        : m_pAt(data), m_pEnd(data + size), m_Name(name && name[0] ? name : "(unnamed)")
    {
    }

    // Whole words only: 7 bytes left count as one word, so a trailing fragment is never read.
    size_t WordsLeft() const { return size_t(m_pEnd - m_pAt) / 4; }

    // Fails unless `words` more words are there to read.
    void Need(uint64_t words) const
    {
        // The count is 64-bit so that a product such as triangles times 33 is compared in full,
        // not after wrapping.
        if (words > WordsLeft())
            dbg_ThrowError("ConvertMesh: mesh \"%s\" is truncated\n", m_Name);
    }

    uint32_t Word()
    {
        Need(1);
        const uint32_t v = le_ReadU32(m_pAt);
        m_pAt += 4;
        return v;
    }

    float Float()
    {
        const uint32_t bits = Word();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }

    uint32_t Index(uint32_t vertexCount)
    {
        // With a vertex count of 0 every index is refused, so only a mesh without triangles gets
        // through.
        const uint32_t index = Word();
        if (index >= vertexCount)
            dbg_ThrowError("ConvertMesh: mesh \"%s\": vertex index %u out of range (%u vertices)\n", m_Name, index,
                           vertexCount);
        return index;
    }

    // A colour channel stored as a float 0..1: times 255, truncated; values outside 0..1 (or not numbers)
    // are held to the byte's range instead of wrapping.
    uint32_t ColourChannel()
    {
        // For example 0.5 gives 127.5 and so 127. The range checks come before the cast because
        // converting a NaN or an out-of-range float to an unsigned integer is undefined.
        const float f = Float() * 255.0f;
        if (!(f > 0.0f))
            return 0;
        return f >= 255.0f ? 255u : uint32_t(f);
    }

    const uint8_t* Position() const { return m_pAt; }
    const char* Name() const { return m_Name; }

private:
    // Both pointers borrow the caller's data, which must outlive the reader.
    const uint8_t* m_pAt;
    const uint8_t* m_pEnd;
    const char* m_Name;
};

// Writes the run-time record word by word.
class TMeshRecordWriter
{
public:
    // Nothing here checks bounds: ConvertMesh has to size the record for every word it writes.
    explicit TMeshRecordWriter(uint8_t* at) : m_pAt(at) {}
    void Word(uint32_t v)
    {
        std::memcpy(m_pAt, &v, 4);
        m_pAt += 4;
    }
    void Float(float v)
    {
        std::memcpy(m_pAt, &v, 4);
        m_pAt += 4;
    }
    uint8_t* Position() const { return m_pAt; }
    // Needed for polygon lists, where the stored vertices interleave what the record keeps in two
    // separate blocks.
    void Seek(uint8_t* at) { m_pAt = at; }

private:
    uint8_t* m_pAt;
};

TMeshRecord* AllocateRecord(uint64_t bytes)
{
    // Comes from malloc, so FreeMesh and the error paths of ConvertMesh must give it back with
    // free, not delete.
    void* block = std::malloc(size_t(bytes));
    if (!block)
        dbg_OutOfMemory(long(bytes));
    return static_cast<TMeshRecord*>(block);
}

void CopyFloats(TStoredMeshReader& in, TMeshRecordWriter& out, int count)
{
    for (int i = 0; i < count; ++i)
        out.Float(in.Float());
}

// Three colour floats and the packed word: the first float lands in the lowest byte unless redFirst.
uint32_t ReadPackedColour(TStoredMeshReader& in, bool redFirst)
{
    // Read in separate statements because the operands of one expression have no fixed evaluation
    // order, and each read advances the reader. Stored channels 1, 0.5, 0 give 0xFFFF7F00 with
    // redFirst and 0xFF007FFF without; alpha is set to 0xFF either way.
    const uint32_t c0 = in.ColourChannel();
    const uint32_t c1 = in.ColourChannel();
    const uint32_t c2 = in.ColourChannel();
    return redFirst ? (0xFF000000u | c0 << 16 | c1 << 8 | c2) : (0xFF000000u | c2 << 16 | c1 << 8 | c0);
}

void CheckIndexedVertexCount(uint32_t vertexCount, const char* name)
{
    // The indexed drawing functions keep transformed vertices in an array addressed by vertex
    // index, so a larger mesh would run past its end.
    if (vertexCount > MESH_VERTEX_CACHE_SIZE)
        dbg_ThrowError("ConvertMesh: mesh \"%s\" holds %u vertices, more than the %u an indexed mesh may have\n",
                       name, vertexCount, MESH_VERTEX_CACHE_SIZE);
}
}  // namespace

// --- conversion ---------------------------------------------------------------------------------

const uint8_t* TRender::ConvertMesh(const uint8_t* data, size_t size, TMeshRecord** out, const char* assetName)
{
    *out = nullptr;
    // On success the caller owns the record in *out and gives it back through FreeMesh. For an
    // unknown type *out stays null and the returned pointer equals data.
    TStoredMeshReader in(data, size, assetName);
    in.Need(1);
    // Looks at the header word without advancing; each branch steps over it with its first Word().
    // The top byte is the type and the low 24 bits the count of polygons or triangles: 0x02000010
    // is type 2 with 16 triangles.
    const uint32_t first = mem_LoadU32(data);
    const uint32_t type = first >> 24;
    if (type > MESH_INDEXEDLIT)
        return data;  // not a mesh this renderer knows; nothing consumed
    const uint32_t count = first & 0x00FFFFFFu;
    // Each layout opens with six words: header, vertex count, centre and radius. Types 2 and 3
    // hold the vertex count last, the other two hold it second.
    in.Need(6);

    TMeshRecord* record = nullptr;
    if (type == MESH_POLYGONLIST)
    {
        in.Word();
        const uint32_t totalVertices = in.Word();
        // A braced list is evaluated left to right, so the three reads take the coordinates in
        // stored order.
        const float centre[3] = {in.Float(), in.Float(), in.Float()};
        const float radius = in.Float();
        // Each polygon needs four words and each vertex twelve, so counts beyond that are truncation.
        if (uint64_t(count) * 4 + uint64_t(totalVertices) * 12 > in.WordsLeft())
            in.Need(uint64_t(count) * 4 + uint64_t(totalVertices) * 12);

        // 16 bytes per polygon (vertex count and face normal), 36 per vertex (12 of position, 24
        // of attributes) and 24 for the record's own fields. A single quad takes 16 + 144 + 24 =
        // 184 bytes.
        record = AllocateRecord(uint64_t(count) * 16 + uint64_t(totalVertices) * 36 + 24);
        record->header = count;
        std::memcpy(record->centre, centre, sizeof(centre));
        record->radius = radius;
        record->format = MESH_FORMAT_POLYGONLIST;

        TMeshRecordWriter w(static_cast<uint8_t*>(record->Data()));
        uint64_t verticesSeen = 0;
        // The caller has not received the record yet, so an error thrown part-way must free it
        // here or it would leak.
        try
        {
            for (uint32_t k = 0; k < count; ++k)
            {
                const uint32_t n = in.Word();
                if (n < 3 || n > MESH_POLYGON_VERTICES_MAX)
                    dbg_ThrowError("ConvertMesh: mesh \"%s\" has a polygon of %u vertices (3 to %u allowed)\n",
                                   in.Name(), n, MESH_POLYGON_VERTICES_MAX);
                verticesSeen += n;
                // Checked before the polygon is written, because the record was sized from the
                // header's total and the writer would run past its end.
                if (verticesSeen > totalVertices)
                    dbg_ThrowError("ConvertMesh: mesh \"%s\": its polygons hold more than the %u vertices its "
                                   "header gives\n",
                                   in.Name(), totalVertices);
                in.Need(3 + uint64_t(n) * 12);
                w.Word(n);
                CopyFloats(in, w, 3);
                uint8_t* positions = w.Position();
                // All positions of a polygon come first, then all its attributes, which is the
                // layout DrawMeshPolygonList walks. With four vertices the attributes start 48
                // bytes after the positions and take 96.
                uint8_t* attributes = positions + size_t(n) * 12;
                for (uint32_t i = 0; i < n; ++i)
                {
                    w.Seek(positions + size_t(i) * 12);
                    CopyFloats(in, w, 3);
                    w.Seek(attributes + size_t(i) * 24);
                    CopyFloats(in, w, 3);
                    const uint32_t colour = ReadPackedColour(in, false);
                    in.Float();  // the fourth colour float is not used
                    w.Word(colour);
                    CopyFloats(in, w, 2);
                }
                w.Seek(attributes + size_t(n) * 24);
            }
            if (verticesSeen != totalVertices)
                dbg_ThrowError("ConvertMesh: mesh \"%s\": its polygons hold %u vertices, not the %u its header "
                               "gives\n",
                               in.Name(), unsigned(verticesSeen), totalVertices);
        }
        catch (...)
        {
            std::free(record);
            throw;
        }
    }
    else if (type == MESH_INDEXEDCORNERS)
    {
        in.Word();
        const uint32_t vertexCount = in.Word();
        const float centre[3] = {in.Float(), in.Float(), in.Float()};
        const float radius = in.Float();
        CheckIndexedVertexCount(vertexCount, in.Name());
        // A stored triangle has 33 words: face normal 3, indices 3, three colours of 4 floats,
        // texture coordinates 6 and corner normals 9.
        in.Need(uint64_t(vertexCount) * 3 + uint64_t(count) * 33);

        // Packing each colour into one word shrinks a triangle from 33 words to 24, or 96 bytes.
        // The 28 are the record's 24 bytes of fields plus the vertex count word. With 8 vertices
        // and 12 triangles that makes 96 + 1152 + 28 = 1276 bytes. GetMeshSize repeats this sum,
        // so change both together.
        record = AllocateRecord(uint64_t(vertexCount) * 12 + uint64_t(count) * 96 + 28);
        record->header = first;
        std::memcpy(record->centre, centre, sizeof(centre));
        record->radius = radius;
        record->format = MESH_FORMAT_INDEXEDCORNERS;
        TMeshRecordWriter w(static_cast<uint8_t*>(record->Data()));
        try
        {
            w.Word(vertexCount);
            CopyFloats(in, w, int(vertexCount) * 3);
            for (uint32_t t = 0; t < count; ++t)
            {
                CopyFloats(in, w, 3);
                for (int c = 0; c < 3; ++c)
                    w.Word(in.Index(vertexCount));
                for (int c = 0; c < 3; ++c)
                {
                    w.Word(ReadPackedColour(in, false));
                    // Steps over the fourth colour float, which the packed word has no use for.
                    in.Float();
                }
                // Six texture coordinates, then the nine floats of the three corner normals, in
                // the order TCornerTriangle expects.
                CopyFloats(in, w, 6 + 9);
            }
        }
        catch (...)
        {
            std::free(record);
            throw;
        }
    }
    else
    {
        // Types 2 and 3: coloured vertices, the lit ones with a normal each.
        const bool lit = type == MESH_INDEXEDLIT;
        in.Word();
        const float centre[3] = {in.Float(), in.Float(), in.Float()};
        const float radius = in.Float();
        const uint32_t vertexCount = in.Word();
        CheckIndexedVertexCount(vertexCount, in.Name());
        // Position 3, normal 3 if lit, colour 3, one skipped word and u, v.
        const uint32_t storedWords = lit ? 12 : 9;
        in.Need(uint64_t(vertexCount) * storedWords + uint64_t(count) * 3);

        // The record drops the skipped word and packs the colour, so each vertex is three words
        // shorter than stored. Four unlit vertices and two triangles take (6 + 24) * 4 + 28 = 148
        // bytes.
        const uint32_t recordWords = lit ? 9 : 6;
        record = AllocateRecord((uint64_t(count) * 3 + uint64_t(vertexCount) * recordWords) * 4 + 28);
        record->header = first;
        std::memcpy(record->centre, centre, sizeof(centre));
        record->radius = radius;
        record->format = lit ? MESH_FORMAT_INDEXEDLIT : MESH_FORMAT_INDEXEDCOLOURED;
        TMeshRecordWriter w(static_cast<uint8_t*>(record->Data()));
        try
        {
            w.Word(vertexCount);
            for (uint32_t v = 0; v < vertexCount; ++v)
            {
                CopyFloats(in, w, lit ? 6 : 3);
                // The two types store their channels in opposite order: the first one goes to bits
                // 16 to 23 for lit vertices and to the lowest byte for the others.
                w.Word(ReadPackedColour(in, lit));
                in.Word();  // unused
                CopyFloats(in, w, 2);
            }
            // The count has at most 24 bits, so three times it still fits in 32.
            for (uint32_t i = 0; i < count * 3; ++i)
                w.Word(in.Index(vertexCount));
        }
        catch (...)
        {
            std::free(record);
            throw;
        }
    }
    *out = record;
    // Points just past the mesh, so a caller can carry on with whatever follows it in the same
    // data.
    return in.Position();
}

int32_t TRender::GetMeshSize(const TMeshRecord* record)
{
    // Only indexed-corners records are measured; null and the other types give 0.
    if (!record || record->Type() != MESH_INDEXEDCORNERS)
        return 0;
    const uint32_t vertexCount = mem_LoadU32(static_cast<const uint8_t*>(record->Data()));
    return int32_t(vertexCount * 12 + record->Count() * 96 + 28);
}

TMeshRecord* TRender::LoadMesh(const char* name)
{
    // The record holds copies and no pointers into the asset data, so this buffer need not outlive
    // the call. The result is null if the asset's type is not one ConvertMesh knows.
    TBuffer asset = GetAsset(name);
    TMeshRecord* record = nullptr;
    ConvertMesh(asset.GetData(), size_t(asset.Size()), &record, name);
    return record;
}

void TRender::FreeMesh(TMeshRecord* record)
{
    // Passing null is allowed, since free ignores it.
    std::free(record);
}

// --- drawing ------------------------------------------------------------------------------------

bool TRender::DrawMesh(const TMeshRecord* record, uint32_t hint)
{
    if (!record)
        return false;
    // Kept first, so that the debug sprite's own format does not leak to the caller either.
    const uint32_t keptFormat = m_VertexFormat;
    // With culling on, the sphere test replaces the caller's hint. With it off the hint is used as
    // given, and a wrong VIS_INSIDE would let a polygon list skip the outcodes its clipping
    // depends on.
    if (m_CurrentBlock.renderFlags & RFLAG_MESHCULLING)
    {
        const Vec3 centre{record->centre[0], record->centre[1], record->centre[2]};
        hint = SphereVisibleObject(centre, record->radius);
        if (hint == VIS_HIDDEN)
        {
            ++m_Stats.meshesCulled;
            return false;
        }
        if (hint == VIS_INSIDE && m_bDebugMeshSpheres && g_pGlowSprite)
            g_pGlowSprite->Draw(centre + m_CurrentBlock.world.pos, record->radius, 0xAAFF0000u);
    }
    SetVertexFormat(record->format);
    DrawMeshData(record->Data(), record->header, hint);
    SetVertexFormat(keptFormat);
    return true;
}

void TRender::DrawMeshData(const void* data, uint32_t header, uint32_t hint)
{
    // Both calls come before the switch because the functions below read the applied state and
    // m_Draw, not the current block.
    ApplyDirty();
    PrepareDraw();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint32_t count = header & 0x00FFFFFFu;
    // The hint matters to polygon lists alone; the indexed types compute an outcode for each
    // vertex they transform.
    switch (header >> 24)
    {
    case MESH_POLYGONLIST:
        DrawMeshPolygonList(bytes, count, hint);
        break;
    case MESH_INDEXEDCORNERS:
        DrawMeshIndexedCorners(bytes, count);
        break;
    case MESH_INDEXEDCOLOURED:
        DrawMeshIndexedColoured(bytes, count, false);
        break;
    case MESH_INDEXEDLIT:
        DrawMeshIndexedColoured(bytes, count, true);
        break;
    default:
        break;
    }
}

void TRender::DrawMeshPolygonList(const uint8_t* p, uint32_t polygonCount, uint32_t hint)
{
    constexpr size_t kAttributeSize = 24;  // normal, colour, u, v
    const uint32_t stateFlags = m_AppliedPair.flags;
    // Any of these calls for work the short path below leaves out, such as lighting or environment
    // mapping. It is decided once because the state stays the same for the whole mesh.
    const bool general = (m_AppliedBlock.renderFlags & (RFLAG_COLOUREDLIGHT | RFLAG_GREYLIGHT | RFLAG_ORTHOGRAPHIC)) ||
                         (stateFlags & (RSTATE_TWOSIDED | RSTATE_ENVMAP | RSTATE_SPECULAR)) || !m_Draw.textured;
    for (uint32_t k = 0; k < polygonCount; ++k)
    {
        const int32_t n = int32_t(mem_LoadU32(p));
        const Vec3 faceNormal = vec3_Load(p + 4);
        const uint8_t* positions = p + 16;
        const uint8_t* attributes = positions + size_t(n) * 12;
        // Moves on to the next polygon before any continue can skip the rest of the loop. A quad
        // advances it by 16 + 48 + 96 = 160 bytes.
        p = attributes + size_t(n) * kAttributeSize;
        if (general)
        {
            DrawPolygonGeneric(n, &faceNormal, positions, 12, attributes, kAttributeSize, MESH_FORMAT_POLYGONLIST);
            continue;
        }

        // Textured, unlit, one-sided, perspective: straight to submission.
        ++m_Stats.polygonsSubmitted;
        if (n < 3 || n > RENDER_MAX_CLIP_VERTICES)
        {
            ++m_Stats.polygonsRejected;
            continue;
        }
        // Tested in object space, before any vertex is transformed. With the eye at (0, 0, -5), a
        // vertex at the origin and normal (0, 0, 1) the product is 5, so the polygon faces away. A
        // product of 0, seen edge-on, is kept.
        if (DotProduct(vec3_Load(positions) - m_ObjectEye, faceNormal) > 0.0f)
        {
            ++m_Stats.backFacesCulled;
            continue;
        }
        // A wholly visible mesh needs no outcodes: nothing of it is clipped.
        uint32_t orCodes;
        TClipVertex* base = TransformPolygon(n, positions, 12, hint != VIS_INSIDE, orCodes);
        if (!base)
            continue;
        for (int32_t i = 0; i < n; ++i)
        {
            TClipVertex* cv = base + i;
            const uint8_t* attr = attributes + size_t(i) * kAttributeSize;
            if (m_Draw.writeColour)
                cv->colour = mem_LoadU32(attr + 12);
            cv->u = mem_LoadF32(attr + 16);
            cv->v = mem_LoadF32(attr + 20);
            m_PolygonVertices[i] = cv;
        }
        uint8_t* pool = reinterpret_cast<uint8_t*>(base + n);
        SubmitPolygons(pool, m_PolygonVertices, orCodes, n);
    }
}

void TRender::StartVertexCache()
{
    // A new generation makes every stamp stale at once, without clearing the array. It has to
    // happen for each mesh, because the same index means another vertex there. When the counter
    // wraps to 0 the stamps are cleared, since very old ones could match again, and counting
    // restarts at 1 so that cleared stamps stay stale.
    if (++m_CacheGeneration == 0)
    {
        std::memset(m_CacheStamps, 0, sizeof(m_CacheStamps));
        m_CacheGeneration = 1;
    }
}

const TClipVertex* TRender::CachedVertex(uint32_t index, const float* position)
{
    // The index must be below MESH_VERTEX_CACHE_SIZE, which the caller checks. A vertex shared by
    // six triangles is transformed for the first and reused by the other five.
    TClipVertex* cached = &m_CacheVertices[index];
    if (m_CacheStamps[index] != m_CacheGeneration)
    {
        TransformPoint4(cached, position);
        cached->outcode = ComputeOutcode(cached);
        m_CacheStamps[index] = m_CacheGeneration;
        ++m_Stats.verticesTransformed;
    }
    return cached;
}

TClipVertex* TRender::CachedTriangle(const uint32_t index[3], const uint8_t* const positions[3], uint32_t& orCodes)
{
    // If no room is left, the function returns before setting orCodes, so callers may read orCodes
    // only after a non-null result.
    TClipVertex* base = ReservePolygon(3);
    if (!base)
    {
        ++m_Stats.polygonsRejected;
        return nullptr;
    }
    uint32_t andCodes = 0xFFFFFFFFu;
    orCodes = 0;
    for (int c = 0; c < 3; ++c)
    {
        // Copied, not used in place: the caller then writes colour and texture coordinates, which
        // must not end up in the shared cache entry.
        base[c] = *CachedVertex(index[c], reinterpret_cast<const float*>(positions[c]));
        andCodes &= base[c].outcode;
        orCodes |= base[c].outcode;
    }
    // A bit left in andCodes means all three corners lie outside the same plane. Outcodes 1, 3 and
    // 5 leave 1 and the triangle is dropped; 1, 2 and 4 leave 0, so it goes on with orCodes 7.
    return andCodes ? nullptr : base;
}

namespace
{
// One triangle of an indexed-corners record as it lies in memory, read with one copy: the record's
// fields one by one cost a call each in an unoptimised build, and every car draws thousands a frame.
struct TCornerTriangle
{
    // The field order has to match what ConvertMesh writes for an indexed-corners triangle.
    float faceNormal[3];
    uint32_t index[3];
    uint32_t colour[3];
    float uv[3][2];
    float normal[3][3];
};
// The size is also the step from one triangle to the next, so padding or a new field would misread
// every triangle after the first.
static_assert(sizeof(TCornerTriangle) == 96);
}  // namespace

void TRender::DrawMeshIndexedCorners(const uint8_t* data, uint32_t triangleCount)
{
    const uint32_t vertexCount = mem_LoadU32(data);
    // Repeats the limit of ConvertMesh because the cache arrays are indexed directly below. The
    // whole mesh is counted as rejected.
    if (vertexCount > MESH_VERTEX_CACHE_SIZE)
    {
        m_Stats.polygonsRejected += int32_t(triangleCount);
        return;
    }
    const uint8_t* positions = data + 4;
    const uint8_t* triangles = positions + size_t(vertexCount) * 12;
    StartVertexCache();
    // Fixed for the whole call; the loop reads them from locals.
    const bool twoSided = m_Draw.twoSided;
    const bool orthographic = m_Draw.orthographic;
    const bool envMap = m_Draw.envMap;
    const Vec3 eye = m_ObjectEye;
    const Vec3 viewDir = m_ObjectViewDir;
    // Has to be copied after StartVertexCache; an earlier value would take vertices left by the
    // previous mesh as current.
    const uint32_t generation = m_CacheGeneration;
    const uint32_t specular = m_LightColourPacked;
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        TCornerTriangle tri;
        std::memcpy(&tri, triangles + size_t(t) * sizeof(TCornerTriangle), sizeof tri);
        ++m_Stats.polygonsSubmitted;
        if (tri.index[0] >= vertexCount || tri.index[1] >= vertexCount || tri.index[2] >= vertexCount)
        {
            ++m_Stats.polygonsRejected;
            continue;
        }
        if (!twoSided)
        {
            // IsBackFace written out, the same products summed in the same order.
            const float* n = tri.faceNormal;
            bool back;
            // In a parallel projection one view direction serves every triangle; in perspective it
            // depends on where the triangle is, so its first corner is used.
            if (orthographic)
                back = n[0] * viewDir.x + n[1] * viewDir.y + n[2] * viewDir.z > 0.0f;
            else
            {
                float p0[3];
                std::memcpy(p0, positions + size_t(tri.index[0]) * 12, sizeof p0);
                back = (p0[0] - eye.x) * n[0] + (p0[1] - eye.y) * n[1] + (p0[2] - eye.z) * n[2] > 0.0f;
            }
            if (back)
            {
                ++m_Stats.backFacesCulled;
                continue;
            }
        }
        TClipVertex* base = ReservePolygon(3);
        if (!base)
        {
            ++m_Stats.polygonsRejected;
            continue;
        }
        uint32_t andCodes = 0xFFFFFFFFu;
        uint32_t orCodes = 0;
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t index = tri.index[c];
            TClipVertex* cached = &m_CacheVertices[index];
            // The same steps as CachedVertex, written out in the loop; a change to one has to be
            // made in the other.
            if (m_CacheStamps[index] != generation)
            {
                float p[3];
                std::memcpy(p, positions + size_t(index) * 12, sizeof p);
                TransformPoint4(cached, p);
                cached->outcode = ComputeOutcode(cached);
                m_CacheStamps[index] = generation;
                ++m_Stats.verticesTransformed;
            }
            base[c] = *cached;
            andCodes &= cached->outcode;
            orCodes |= cached->outcode;
        }
        if (andCodes)
            continue;
        for (int c = 0; c < 3; ++c)
        {
            TClipVertex* cv = base + c;
            const Vec3 normal{tri.normal[c][0], tri.normal[c][1], tri.normal[c][2]};
            // Each corner brings its own normal and colour, so triangles sharing a position can
            // still be shaded differently across an edge. That is why the lit result is not
            // cached.
            LightVertex(cv, &normal, tri.colour[c], specular);
            cv->u = tri.uv[c][0];
            cv->v = tri.uv[c][1];
            if (envMap)
            {
                float* uv2 = &cv->u2;
                ComputeSphereMapUV(uv2, vec3_Load(positions + size_t(tri.index[c]) * 12), normal);
            }
            m_PolygonVertices[c] = cv;
        }
        // Takes the triangle as a whole, so it waits until all three corners have their second
        // coordinates.
        if (envMap)
            FixEnvWrap(m_PolygonVertices, 3);
        uint8_t* pool = reinterpret_cast<uint8_t*>(base + 3);
        SubmitPolygons(pool, m_PolygonVertices, orCodes, 3);
    }
}

void TRender::DrawMeshIndexedColoured(const uint8_t* data, uint32_t triangleCount, bool lit)
{
    const uint32_t vertexCount = mem_LoadU32(data);
    if (vertexCount > MESH_VERTEX_CACHE_SIZE)
    {
        m_Stats.polygonsRejected += int32_t(triangleCount);
        return;
    }
    // A lit vertex is position 12, normal 12, colour 4 and u, v 8 bytes, 36 in all; without the
    // normal it is 24 and the colour moves up to offset 12.
    const size_t stride = lit ? 36 : 24;
    const size_t colourAt = lit ? 24 : 12;
    const uint8_t* vertices = data + 4;
    const uint8_t* indices = vertices + size_t(vertexCount) * stride;
    StartVertexCache();
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        ++m_Stats.polygonsSubmitted;
        const uint32_t index[3] = {mem_LoadU32(indices + t * 12), mem_LoadU32(indices + t * 12 + 4),
                                   mem_LoadU32(indices + t * 12 + 8)};
        if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount)
        {
            ++m_Stats.polygonsRejected;
            continue;
        }
        const uint8_t* v[3] = {vertices + index[0] * stride, vertices + index[1] * stride,
                               vertices + index[2] * stride};
        if (!m_Draw.twoSided)
        {
            const Vec3 p0 = vec3_Load(v[0]);
            // These records store no face normal, so it comes from two edges and the index order
            // decides which side is the front. It is not normalised because only the sign of the
            // test matters.
            const Vec3 normal = CrossProduct(vec3_Load(v[1]) - p0, vec3_Load(v[2]) - p0);
            if (IsBackFace(p0, normal))
            {
                ++m_Stats.backFacesCulled;
                continue;
            }
        }
        uint32_t orCodes;
        TClipVertex* base = CachedTriangle(index, v, orCodes);
        if (!base)
            continue;
        for (int c = 0; c < 3; ++c)
        {
            TClipVertex* cv = base + c;
            const uint32_t colour = mem_LoadU32(v[c] + colourAt);
            if (lit)
            {
                const Vec3 normal = vec3_Load(v[c] + 12);
                // Lit again for each triangle that uses the vertex, since the cache keeps only the
                // transformed position and outcode.
                LightVertex(cv, &normal, colour, m_LightColourPacked);
                if (m_Draw.envMap)
                {
                    float* uv2 = &cv->u2;
                    ComputeSphereMapUV(uv2, vec3_Load(v[c]), normal);
                }
            }
            else
            {
                // Coloured records always carry their colour; they are drawn with vertex colour on.
                cv->colour = colour;
                // Without a normal there is no reflection to compute; the zeros replace whatever
                // was copied from the cache entry.
                if (m_Draw.envMap)
                    cv->u2 = cv->v2 = 0.0f;
            }
            // The texture coordinates follow the colour: offsets 28 and 32 for lit vertices, 16
            // and 20 for the others.
            cv->u = mem_LoadF32(v[c] + colourAt + 4);
            cv->v = mem_LoadF32(v[c] + colourAt + 8);
            m_PolygonVertices[c] = cv;
        }
        // Unlit triangles have all their second coordinates at 0, so there is no wrap to repair.
        if (lit && m_Draw.envMap)
            FixEnvWrap(m_PolygonVertices, 3);
        uint8_t* pool = reinterpret_cast<uint8_t*>(base + 3);
        SubmitPolygons(pool, m_PolygonVertices, orCodes, 3);
    }
}
