#pragma once
// A level's special volumes: convex boxes marking checkpoints, triggers, water, hangars, pipes,
// canyons, caves, acid, dynamic zones and the blue and red zones. Designers model each volume as six
// quads of a volume mesh and name its type and letter in a header text of "#define" lines; the
// loader groups the quads into volumes, sorts them into thirteen typed lists and answers point and
// segment queries. A global type table from "specvol.txt" gives each type four numbers and three
// sounds.
//
// The debug texture and the debug drawing belong to the renderer's library
// (library/render/SpecialVolumeDraw.cpp); this library knows the texture only as a pointer.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TPtrList.h"
#include "library/math/MathTypes.h"

struct TTextureRecord;
class TRender;

enum : int32_t
{
    SPECVOL_CHECKPOINT = 0,
    SPECVOL_TRIGGER = 1,
    SPECVOL_WHATEVER = 2,
    SPECVOL_WATER1 = 3,
    SPECVOL_HANGER1 = 4,
    SPECVOL_PIPE1 = 5,
    SPECVOL_DRYPIPE1 = 6,
    SPECVOL_CANYON1 = 7,
    SPECVOL_CAVE1 = 8,
    SPECVOL_ACID = 9,
    SPECVOL_DYNAMIC = 10,
    SPECVOL_BLUEZONE = 11,
    SPECVOL_REDZONE = 12,
    SPECVOL_TYPE_COUNT = 13,
};

// One quad of the volume mesh.
struct SpecialVolumeQuad
{
    int32_t typeValue;  // as the mesh gives it; the header maps it to a type and letter
    int32_t indices[4];
    Vec3 corners[4];
    int32_t group;  // -1 until grouped
    Vec3 normal;    // outward when the corners run counter-clockwise seen from outside
};

struct SpecialVolumePlane
{
    Vec3 point;
    Vec3 normal;  // outward
};

// One volume. It owns nothing; the typed lists own their volumes.
struct SpecialVolumeEntry
{
    SpecialVolumePlane planes[6];
    Vec3 centre;
    int32_t id;  // the letter of the header name: A is 0

    // On the inner side of all six planes; a point on a face counts as inside.
    bool Contains(const Vec3& x) const;
};

// One entry of the type table: four numbers (the dynamics reads the first two) and three sample
// indexes (negative for none).
struct SpecialVolumeTypeInfo
{
    float values[4];
    int32_t samples[3];
};

class SpecialVolume
{
public:
    static constexpr int32_t PLANE_COUNT = 6;
    // Longest name a header line may define.
    static constexpr int32_t HEADER_NAME_MAX = 255;

    // Builds the set from the volume mesh and its "#define" header text, after reading the type
    // table from "specvol.txt". Damaged input stops the load with a fatal error.
    SpecialVolume(const TBuffer& mesh, const TBuffer& header);
    ~SpecialVolume();
    SpecialVolume(const SpecialVolume&) = delete;
    SpecialVolume& operator=(const SpecialVolume&) = delete;

    // Frees the quads and every volume (the lists are left empty) and releases the debug texture.
    void Clear();

    SpecialVolumeEntry* FindVolume(int32_t type, int32_t id) const;
    // Id of the first volume of the type that contains the point, -1 if none.
    int32_t TestPoint(const Vec3& point, int32_t type, SpecialVolumeEntry** outVolume = nullptr) const;
    // The first type from WATER1 to REDZONE with a volume containing the point, -1 if none.
    int32_t FindTypeAtPoint(const Vec3& point, SpecialVolumeEntry** outVolume = nullptr) const;
    // Id of the first volume of the type that the segment a-b meets, -1 if none. The fraction is
    // that of the last face passage examined, so it means something only for a hit through a face.
    int32_t Test(const Vec3& a, const Vec3& b, int32_t type, SpecialVolumeEntry** outVolume = nullptr,
                 float* outFraction = nullptr) const;

    // Renderer side (library/render/SpecialVolumeDraw.cpp): takes the "FlaresFX" texture, released
    // by Clear; and draws every quad in the colour.
    void LoadDebugTexture(TRender& render);
    void DrawDebug(TRender& render, uint32_t colour);

    // Reads "specvol.txt" into the type table.
    static void ReadTypeTable();

    static const char* const s_TypeNames[SPECVOL_TYPE_COUNT];
    static SpecialVolumeTypeInfo s_TypeTable[SPECVOL_TYPE_COUNT];

    TTextureRecord* m_pDebugTexture;
    SpecialVolumeQuad* m_pQuads;
    int32_t m_iQuadCount;
    TPtrList m_Lists[SPECVOL_TYPE_COUNT];  // of SpecialVolumeEntry, owned
    // Hands the debug texture back to the renderer that gave it.
    std::function<void()> m_ReleaseDebugTexture;

private:
    void Build(const TBuffer& mesh, const TBuffer& header);
};

// Writers of what the loader reads, for the tools that build assets.
struct SpecialVolumeMeshQuad
{
    int32_t typeValue;
    int32_t indices[4];
};

struct SpecialVolumeDefine
{
    std::string name;  // a type name, optionally followed by one letter
    int32_t value;
};

struct SpecialVolumeTypeText
{
    float values[4];
    std::string samples[3];  // "NONE" for none
};

// The volume mesh: vertex count, vertices, quad count, eight zero bytes, 48-byte quad records.
std::vector<uint8_t> SpecialVolume_WriteMesh(const Vec3* vertices, int32_t vertexCount,
                                             const SpecialVolumeMeshQuad* quads, int32_t quadCount);
// One "#define NAME value" line per entry.
std::string SpecialVolume_WriteHeader(const SpecialVolumeDefine* defines, int32_t count);
// "specvol.txt": the type count, then the four reals and three quoted sample names of each type.
std::string SpecialVolume_WriteTypeTable(const SpecialVolumeTypeText (&types)[SPECVOL_TYPE_COUNT]);
// Appends the eight corners and the six outward quads of a box of the given half extents, placed by
// a rigid transform.
void SpecialVolume_AddBox(std::vector<Vec3>& vertices, std::vector<SpecialVolumeMeshQuad>& quads,
                          const Mat34& placement, const Vec3& half, int32_t typeValue);
