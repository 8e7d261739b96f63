/*
 * Turns a mesh of quads and a text of definitions into typed lists of six-sided volumes and
 * answers point and segment queries against them. Construction reads the shared type table, parses
 * the header into value, type and letter, joins quads that share vertex indices into groups, and
 * files each group of six under the type its value maps to. Queries walk one type's list and
 * compare positions with the outward planes. A failed construction frees what it had built. The
 * writers at the end produce the layouts that the readers take, so a change of layout has to be
 * made on both sides.
 */
#include "library/math/SpecialVolume.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"
#include "library/math/Geometry.h"
#include "library/math/TSampleLookup.h"
#include "platform/sys/SysText.h"

// Indexed by the SPECVOL_ enum, so order and count must follow it. The strings are also file
// syntax: header names are compared with them exactly, case included.
const char* const SpecialVolume::s_TypeNames[SPECVOL_TYPE_COUNT] = {
    "CHECKPOINT", "TRIGGER", "WHATEVER", "WATER1",  "HANGER1",  "PIPE1",   "DRYPIPE1",
    "CANYON1",    "CAVE1",   "ACID",     "DYNAMIC", "BLUEZONE", "REDZONE",
};

SpecialVolumeTypeInfo SpecialVolume::s_TypeTable[SPECVOL_TYPE_COUNT] = {};
// May stay null. ReadTypeTable uses it only while it runs, so a lookup installed later changes
// nothing in the table until the next read.
TSampleLookup* g_pSampleLookup = nullptr;

namespace
{
// Size of one polygon record of the mesh, and the bytes before the first one after the vertices.
constexpr int64_t MESH_POLY_SIZE = 48;
// 64-bit like the record size, so that offsets worked out from 32-bit counts in the mesh do not
// overflow.
constexpr int64_t MESH_POLY_GAP = 8;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Compares whole strings, so PIPE1 does not match DRYPIPE1. The index is the type number; -1 makes
// ReadHeader try again without the last letter.
int32_t FindTypeName(const char* name)
{
    for (int32_t t = 0; t < SPECVOL_TYPE_COUNT; ++t)
        if (std::strcmp(name, SpecialVolume::s_TypeNames[t]) == 0)
            return t;
    return -1;
}

// What one header line defines.
struct HeaderRecord
{
    int32_t value;
    int32_t type;
    // Becomes the volume's id. It is 0 for A and also for a name without a letter, so ACID and
    // ACIDA share an id.
    int32_t letter;
};

// Reads "#define NAME value" from one line [p, end). False for a line that is not a definition
// (blank lines, comments); a definition without a usable name or value is fatal.
bool ScanDefine(const char* p, const char* end, int32_t lineNumber, char (&name)[SpecialVolume::HEADER_NAME_MAX + 1],
                int32_t* value)
{
    while (p < end && IsBlank(*p))
        ++p;
    static const char keyword[] = "#define";
    const size_t keywordLen = sizeof keyword - 1;
    if (size_t(end - p) < keywordLen || std::memcmp(p, keyword, keywordLen) != 0)
        return false;
    p += keywordLen;
    while (p < end && IsBlank(*p))
        ++p;

    // Names are text: a NUL ends one like a blank does.
    int32_t n = 0;
    while (p < end && *p != '\0' && !IsBlank(*p))
    {
        if (n >= SpecialVolume::HEADER_NAME_MAX)
            dbg_ThrowError("Special volume header line %d: name longer than %d characters\n", lineNumber,
                           SpecialVolume::HEADER_NAME_MAX);
        name[n++] = *p++;
    }
    name[n] = '\0';
    while (p < end && IsBlank(*p))
        ++p;

    // Only a sign and decimal digits belong to the number; text after them is ignored.
    const char* digits = p;
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    int32_t v = 0;
    // std::from_chars accepts '-' but not '+', so a plus is stepped over: "+7" is parsed from the
    // 7.
    const char* from = digits < end && *digits == '+' ? digits + 1 : digits;
    const auto res = std::from_chars(from, p, v);
    // A missing number gives from_chars nothing to read and one outside int32_t sets its error
    // code, so both end here, as does a keyword with no name after it.
    if (n == 0 || res.ec != std::errc() || res.ptr != p)
        dbg_ThrowError("Special volume header line %d is not \"#define NAME value\"\n", lineNumber);
    *value = v;
    return true;
}

std::vector<HeaderRecord> ReadHeader(const TBuffer& header)
{
    std::vector<HeaderRecord> records;
    const char* p = reinterpret_cast<const char*>(header.GetData());
    const char* const end = p ? p + header.Size() : p;
    char name[SpecialVolume::HEADER_NAME_MAX + 1];
    for (int32_t line = 1; p < end; ++line)
    {
        const void* lf = std::memchr(p, '\n', size_t(end - p));
        const char* lineEnd = lf ? static_cast<const char*>(lf) : end;
        int32_t value;
        if (ScanDefine(p, lineEnd, line, name, &value))
        {
            // The full name is tried first because a type name may itself end in a letter: ACID
            // must not be cut to ACI with letter D. WATER1B fails whole, loses its B and becomes
            // type 3 with letter 1.
            int32_t type = FindTypeName(name);
            int32_t letter = 0;
            if (type < 0)
            {
                // A trailing letter names one of several volumes of the type: CHECKPOINTC is number 2.
                const size_t len = std::strlen(name);
                if (len == 0)
                    dbg_ThrowError("Bad special volume type '%s'\n", name);
                const char last = name[len - 1];
                name[len - 1] = '\0';
                type = FindTypeName(name);
                if (type < 0)
                    dbg_ThrowError("Bad special volume type '%s'\n", name);
                letter = last - 'A';
            }
            records.push_back(HeaderRecord{value, type, letter});
        }
        p = lf ? lineEnd + 1 : end;
    }
    return records;
}

// A point is outside once it lies a positive distance along one outward normal. Test skips the
// face on which it has just computed a crossing, since rounding can leave that point slightly
// beyond the plane; a skip of -1 matches no plane, so all six are checked.
bool InsideExcept(const SpecialVolumeEntry& v, const Vec3& x, int skip)
{
    for (int j = 0; j < SpecialVolume::PLANE_COUNT; ++j)
        if (j != skip && DotProduct(x - v.planes[j].point, v.planes[j].normal) > 0.0f)
            return false;
    return true;
}

// Zero is a class of its own: Test takes a segment with one end exactly on a plane as crossing it,
// while one lying in the plane has 0 at both ends and is passed over.
int Sign(float v)
{
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

void AppendReal(std::string& out, float v)
{
    if (!TLex::AppendReal(out, v))
        dbg_ThrowError("A special volume number that is not finite cannot be written\n");
}
} // namespace

bool SpecialVolumeEntry::Contains(const Vec3& x) const
{
    return InsideExcept(*this, x, -1);
}

// Entries are assigned by position alone: four numbers and three sample names per type, in enum
// order. That is why the count in front must match exactly.
void SpecialVolume::ReadTypeTable()
{
    TBuffer text = GetAsset("specvol.txt");
    TLex lex(text);
    if (lex.GetInt() != SPECVOL_TYPE_COUNT)
        dbg_ThrowError("Special volume count in specvol.txt doesn't match internal special volume count.");
    for (SpecialVolumeTypeInfo& info : s_TypeTable)
    {
        for (float& v : info.values)
            v = float(lex.GetFloat());
        for (int32_t& sample : info.samples)
        {
            const TString name = lex.GetString();
            if (sys_CompareNoCase(name.c_str(), "NONE") == 0)
                sample = -1;
            else
                sample = g_pSampleLookup ? g_pSampleLookup->FindSample(name.c_str()) : -2;
        }
    }
}

SpecialVolume::SpecialVolume(const TBuffer& mesh, const TBuffer& header)
    : m_pDebugTexture(nullptr), m_pQuads(nullptr), m_iQuadCount(0)
{
    // The destructor does not run for an object whose constructor throws, so the quads and the
    // volumes already listed are freed here before the error goes on.
    try
    {
        Build(mesh, header);
    }
    catch (...)
    {
        Clear();
        throw;
    }
}

SpecialVolume::~SpecialVolume()
{
    Clear();
}

void SpecialVolume::Clear()
{
    delete[] m_pQuads;
    m_pQuads = nullptr;
    m_iQuadCount = 0;
    for (TPtrList& list : m_Lists)
    {
        for (void* volume : list)
            delete static_cast<SpecialVolumeEntry*>(volume);
        list.Clear();
    }
    // Emptied after the call, so a second Clear does not release the texture again. The destructor
    // comes through here too, so what the callable refers to must still exist then.
    if (m_ReleaseDebugTexture)
        m_ReleaseDebugTexture();
    m_ReleaseDebugTexture = nullptr;
    m_pDebugTexture = nullptr;
}

// Each count is checked against the bytes available before records are read by it. Quads go into
// the member array at once and volumes into the lists as they are finished, so that Clear finds
// them if a later check throws.
void SpecialVolume::Build(const TBuffer& mesh, const TBuffer& header)
{
    ReadTypeTable();
    const std::vector<HeaderRecord> records = ReadHeader(header);

    const uint8_t* data = mesh.GetData();
    const int64_t size = data ? mesh.Size() : 0;
    if (size < 4)
        dbg_ThrowError("SpecialVolume mesh cut short\n");
    const int32_t vertexCount = le_ReadI32(data);
    // Covers everything up to the first quad record, so the quad count can be read next. With 8
    // vertices that is 4 + 96 + 4 + 8 = 112 bytes.
    if (vertexCount < 0 || 4 + 12 * int64_t(vertexCount) + 4 + MESH_POLY_GAP > size)
        dbg_ThrowError("SpecialVolume mesh of %d vertices cut short\n", vertexCount);
    const uint8_t* polyCountAt = data + 4 + 12 * int64_t(vertexCount);
    const int32_t polyCount = le_ReadI32(polyCountAt);
    const uint8_t* polys = polyCountAt + 4 + MESH_POLY_GAP;
    if (polyCount < 0 || int64_t(polyCount) * MESH_POLY_SIZE > size - (polys - data))
        dbg_ThrowError("SpecialVolume mesh of %d polys cut short\n", polyCount);

    std::unique_ptr<Vec3[]> vertices(new Vec3[vertexCount]);
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        const uint8_t* v = data + 4 + 12 * int64_t(i);
        vertices[i].Set(le_ReadF32(v), le_ReadF32(v + 4), le_ReadF32(v + 8));
    }

    m_pQuads = new SpecialVolumeQuad[polyCount];
    m_iQuadCount = polyCount;
    for (int32_t q = 0; q < polyCount; ++q)
    {
        // The first 24 bytes of a record are not read. The type value is at 24, the corner count
        // at 28 and the four vertex indices fill bytes 32 to 47.
        const uint8_t* rec = polys + MESH_POLY_SIZE * q;
        SpecialVolumeQuad& quad = m_pQuads[q];
        quad.typeValue = le_ReadI32(rec + 24);
        if (le_ReadI32(rec + 28) != 4)
            dbg_ThrowError("SpecialVolume poly not a quad!\n");
        for (int k = 0; k < 4; ++k)
        {
            const int32_t index = le_ReadI32(rec + 32 + 4 * k);
            if (index < 0 || index >= vertexCount)
                dbg_ThrowError("SpecialVolume poly %d names vertex %d of %d\n", q, index, vertexCount);
            quad.indices[k] = index;
            quad.corners[k] = vertices[index];
        }
        quad.group = -1;
        geom_NewellNormal(&quad.normal, quad.corners, 4);
        // A face without a direction would make its volume contain nothing.
        if (!std::isfinite(quad.normal.x) || !std::isfinite(quad.normal.y) || !std::isfinite(quad.normal.z))
            dbg_ThrowError("SpecialVolume poly %d has no area\n", q);
    }

    // Connected groups of quads: depth first from each quad still without a group, through a table of
    // the quads at each vertex index, so that the work grows with the mesh and not its square.
    std::vector<int32_t> firstAt(size_t(vertexCount) + 1, 0);  // quads of vertex v: [firstAt[v], firstAt[v+1])
    // Counts go one slot up so that the running sum turns them into start positions. A box whose 8
    // vertices each meet 3 quads gives 0, 3, 6 and so on up to 24.
    for (int32_t q = 0; q < polyCount; ++q)
        for (const int32_t index : m_pQuads[q].indices)
            ++firstAt[size_t(index) + 1];
    for (size_t v = 0; v < size_t(vertexCount); ++v)
        firstAt[v + 1] += firstAt[v];
    std::vector<int32_t> quadsAt(size_t(polyCount) * 4);
    {
        // A copy of the starts tracks the next free slot of each vertex; firstAt itself must stay
        // intact for the search below.
        std::vector<int32_t> fill(firstAt.begin(), firstAt.end() - 1);
        for (int32_t q = 0; q < polyCount; ++q)
            for (const int32_t index : m_pQuads[q].indices)
                quadsAt[size_t(fill[size_t(index)]++)] = q;
    }
    int32_t groupCount = 0;
    std::vector<int32_t> pending;
    // Quads are joined by a shared vertex index, not by equal positions. Two boxes that share even
    // one index become a single group and fail the count of six further down.
    for (int32_t first = 0; first < polyCount; ++first)
    {
        if (m_pQuads[first].group != -1)
            continue;
        const int32_t group = groupCount++;
        m_pQuads[first].group = group;
        pending.push_back(first);
        while (!pending.empty())
        {
            const int32_t q = pending.back();
            pending.pop_back();
            for (const int32_t index : m_pQuads[q].indices)
            {
                for (int32_t at = firstAt[size_t(index)]; at < firstAt[size_t(index) + 1]; ++at)
                {
                    SpecialVolumeQuad& other = m_pQuads[quadsAt[size_t(at)]];
                    if (other.group == -1)
                    {
                        // Marked when pushed, not when popped, so a quad enters the stack once
                        // however many vertices it shares.
                        other.group = group;
                        pending.push_back(quadsAt[size_t(at)]);
                    }
                }
            }
        }
    }

    // The first header record of each value, which is the one a volume takes.
    std::unordered_map<int32_t, size_t> firstRecord;
    for (size_t r = 0; r < records.size(); ++r)
        firstRecord.emplace(records[r].value, r);

    // The quads of each group in mesh order, so that building the volumes is one pass as well.
    std::vector<int32_t> groupStart(size_t(groupCount) + 1, 0);
    for (int32_t q = 0; q < polyCount; ++q)
        ++groupStart[size_t(m_pQuads[q].group) + 1];
    for (size_t g = 0; g < size_t(groupCount); ++g)
        groupStart[g + 1] += groupStart[g];
    std::vector<int32_t> groupQuads(static_cast<size_t>(polyCount));
    {
        std::vector<int32_t> fill(groupStart.begin(), groupStart.end() - 1);
        for (int32_t q = 0; q < polyCount; ++q)
            groupQuads[size_t(fill[size_t(m_pQuads[q].group)]++)] = q;
    }

    for (int32_t g = 0; g < groupCount; ++g)
    {
        auto volume = std::make_unique<SpecialVolumeEntry>();
        int32_t planes = 0;
        int32_t typeValue = 0;
        Vec3 sum{0.0f, 0.0f, 0.0f};
        for (int32_t at = groupStart[size_t(g)]; at < groupStart[size_t(g) + 1]; ++at)
        {
            const SpecialVolumeQuad& quad = m_pQuads[groupQuads[size_t(at)]];
            // A volume is a closed box of exactly six faces: more would overrun its planes, fewer
            // would leave planes that bound nothing.
            if (planes == PLANE_COUNT)
                dbg_ThrowError("SpecialVolume group %d has more than %d quads\n", g, PLANE_COUNT);
            sum += (quad.corners[0] + quad.corners[1] + quad.corners[2] + quad.corners[3]) * 0.25f;
            volume->planes[planes++] = SpecialVolumePlane{quad.corners[0], quad.normal};
            // Overwritten by each quad, so the last one of the group in mesh order decides the
            // volume's type.
            typeValue = quad.typeValue;
        }
        if (planes != PLANE_COUNT)
            dbg_ThrowError("SpecialVolume group %d has %d quads, not %d\n", g, planes, PLANE_COUNT);
        volume->centre = sum * (1.0f / float(planes));

        const auto found = firstRecord.find(typeValue);
        if (found == firstRecord.end())
            dbg_ThrowError("Special volumes type map fubar\n");
        const HeaderRecord* record = &records[found->second];
        volume->id = record->letter;
        // Ownership passes from the unique_ptr to the list, and Clear deletes the volume from
        // there.
        m_Lists[record->type].Append(volume.release());
    }
}

// Ids may repeat within a type; the first match in list order is returned. The list keeps
// ownership, so the pointer is good only until Clear.
SpecialVolumeEntry* SpecialVolume::FindVolume(int32_t type, int32_t id) const
{
    if (type < 0 || type >= SPECVOL_TYPE_COUNT)
        return nullptr;
    for (void* item : m_Lists[type])
    {
        SpecialVolumeEntry* volume = static_cast<SpecialVolumeEntry*>(item);
        if (volume->id == id)
            return volume;
    }
    return nullptr;
}

int32_t SpecialVolume::TestPoint(const Vec3& point, int32_t type, SpecialVolumeEntry** outVolume) const
{
    if (outVolume)
        *outVolume = nullptr;
    if (type < 0 || type >= SPECVOL_TYPE_COUNT)
        return -1;
    for (void* item : m_Lists[type])
    {
        SpecialVolumeEntry* volume = static_cast<SpecialVolumeEntry*>(item);
        if (volume->Contains(point))
        {
            if (outVolume)
                *outVolume = volume;
            return volume->id;
        }
    }
    return -1;
}

int32_t SpecialVolume::FindTypeAtPoint(const Vec3& point, SpecialVolumeEntry** outVolume) const
{
    if (outVolume)
        *outVolume = nullptr;
    // Starts past CHECKPOINT, TRIGGER and WHATEVER and goes up in enum order, so where volumes
    // overlap the lower type wins: water before acid.
    for (int32_t type = SPECVOL_WATER1; type <= SPECVOL_REDZONE; ++type)
    {
        SpecialVolumeEntry* volume = nullptr;
        // The pointer is tested as well because an id can itself be -1: a header name ending in
        // '@' gives '@' - 'A' = -1 in ASCII.
        if (TestPoint(point, type, &volume) != -1 || volume)
        {
            if (outVolume)
                *outVolume = volume;
            return type;
        }
    }
    return -1;
}

// Looks for a face plane that the segment crosses at a point the other five planes have inside.
// Faces are tried in plane order, and the first such crossing ends the search of that volume.
int32_t SpecialVolume::Test(const Vec3& a, const Vec3& b, int32_t type, SpecialVolumeEntry** outVolume,
                            float* outFraction) const
{
    if (outVolume)
        *outVolume = nullptr;
    if (type < 0 || type >= SPECVOL_TYPE_COUNT)
        return -1;
    const Vec3 ab = b - a;
    for (void* item : m_Lists[type])
    {
        SpecialVolumeEntry* volume = static_cast<SpecialVolumeEntry*>(item);
        bool hit = false;
        for (int k = 0; k < PLANE_COUNT && !hit; ++k)
        {
            const SpecialVolumePlane& plane = volume->planes[k];
            const float da = DotProduct(a - plane.point, plane.normal);
            const float db = DotProduct(b - plane.point, plane.normal);
            // Equal signs mean no crossing. Past this test da and db differ, so the divisor below
            // is not zero.
            if (Sign(da) == Sign(db))
                continue;
            // Share of the way from a to b: da = 3 and db = -1 give 3 / 4 = 0.75.
            float t = std::fabs(da) / std::fabs(db - da);
            // Negated so that not-a-number is caught too; it becomes 0, while a value above 1
            // becomes 1.
            if (!(t >= 0.0f && t <= 1.0f))
            {
                dbg_Trace("SpecialVolume::Test fraction %f out of range\n", double(t));
                t = t >= 0.0f ? 1.0f : 0.0f;
            }
            const Vec3 x = a + ab * t;
            if (outFraction)
                *outFraction = t;
            hit = InsideExcept(*volume, x, k);
        }
        // A segment wholly inside crosses no face, so its ends are tested as well. No fraction is
        // written for such a volume.
        if (hit || volume->Contains(a) || volume->Contains(b))
        {
            if (outVolume)
                *outVolume = volume;
            return volume->id;
        }
    }
    return -1;
}

std::vector<uint8_t> SpecialVolume_WriteMesh(const Vec3* vertices, int32_t vertexCount,
                                             const SpecialVolumeMeshQuad* quads, int32_t quadCount)
{
    if (vertexCount < 0 || quadCount < 0 || (vertexCount > 0 && !vertices) || (quadCount > 0 && !quads))
        dbg_ThrowError("Special volume mesh of %d vertices and %d quads cannot be written\n", vertexCount, quadCount);
    std::vector<uint8_t> out;
    // 16 bytes for the two counts and the gap: 8 vertices and 6 quads make 16 + 96 + 288 = 400.
    out.reserve(size_t(16 + 12 * int64_t(vertexCount) + 48 * int64_t(quadCount)));
    le_PutI32(out, vertexCount);
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        le_PutF32(out, vertices[i].x);
        le_PutF32(out, vertices[i].y);
        le_PutF32(out, vertices[i].z);
    }
    le_PutI32(out, quadCount);
    out.insert(out.end(), size_t(MESH_POLY_GAP), uint8_t(0));
    for (int32_t q = 0; q < quadCount; ++q)
    {
        out.insert(out.end(), 24, uint8_t(0));
        le_PutI32(out, quads[q].typeValue);
        le_PutI32(out, 4);
        for (int k = 0; k < 4; ++k)
        {
            const int32_t index = quads[q].indices[k];
            if (index < 0 || index >= vertexCount)
                dbg_ThrowError("Special volume quad %d names vertex %d of %d\n", q, index, vertexCount);
            le_PutI32(out, index);
        }
    }
    return out;
}

std::string SpecialVolume_WriteHeader(const SpecialVolumeDefine* defines, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i)
    {
        const std::string& name = defines[i].name;
        // A blank or line break in the name would split it when ScanDefine reads the line back.
        // Whether the name is a known type is left to ReadHeader.
        if (name.empty() || name.size() > size_t(SpecialVolume::HEADER_NAME_MAX) ||
            name.find_first_of(" \t\r\n\v\f") != std::string::npos)
            dbg_ThrowError("Special volume name '%s' cannot be written\n", name.c_str());
        out += "#define " + name + " " + std::to_string(defines[i].value) + "\n";
    }
    return out;
}

std::string SpecialVolume_WriteTypeTable(const SpecialVolumeTypeText (&types)[SPECVOL_TYPE_COUNT])
{
    std::string out = std::to_string(SPECVOL_TYPE_COUNT) + "\n";
    for (int32_t t = 0; t < SPECVOL_TYPE_COUNT; ++t)
    {
        for (float v : types[t].values)
        {
            AppendReal(out, v);
            out += ' ';
        }
        for (const std::string& sample : types[t].samples)
        {
            if (sample.find('"') != std::string::npos)
                dbg_ThrowError("Sample name '%s' cannot be written\n", sample.c_str());
            out += '"' + sample + "\" ";
        }
        out += std::string("# ") + SpecialVolume::s_TypeNames[t] + "\n";
    }
    return out;
}

void SpecialVolume_AddBox(std::vector<Vec3>& vertices, std::vector<SpecialVolumeMeshQuad>& quads,
                          const Mat34& placement, const Vec3& half, int32_t typeValue)
{
    // Each box gets eight vertices of its own, numbered from the current end of the array. Reusing
    // another box's vertices would join both into one group on loading.
    const int32_t base = int32_t(vertices.size());
    // Corner c has bit 0 for +x, bit 1 for +y, bit 2 for +z.
    for (int c = 0; c < 8; ++c)
    {
        const Vec3 local{c & 1 ? half.x : -half.x, c & 2 ? half.y : -half.y, c & 4 ? half.z : -half.z};
        Vec3 world;
        placement.TransformPoint(&world, local);
        vertices.push_back(world);
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        for (int side = 0; side < 2; ++side)
        {
            // Two face axes whose cross product is the outward normal, so that the corners below run
            // counter-clockwise seen from outside.
            int u = (axis + 1) % 3;
            int v = (axis + 2) % 3;
            // Swapping reverses the cross product: for the x axis, y then z gives +x, and z then y
            // gives -x.
            if (side == 0)
                std::swap(u, v);
            // Steps round the face as bits along u and v. The +x face gets corners 1, 3, 7, 5 and
            // the -x face 0, 4, 6, 2.
            static const int signs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            SpecialVolumeMeshQuad quad;
            quad.typeValue = typeValue;
            for (int k = 0; k < 4; ++k)
            {
                int corner = side ? (1 << axis) : 0;
                if (signs[k][0])
                    corner |= 1 << u;
                if (signs[k][1])
                    corner |= 1 << v;
                quad.indices[k] = base + corner;
            }
            quads.push_back(quad);
        }
    }
}
