#pragma once
// Skinned models: a character's body parts as skinned polygon lists at several levels of detail, each
// part in a primary and an alternate form, extra parts and wound caps, built for one skeleton.
//
// Skin file (little-endian). A block is a 32-bit size s and s bytes (s = 0: absent). In order:
//   1. length L and L bytes: the skeleton's name, zero-terminated;
//   2. level count D, then D records: a 32-bit value and 11 pairs of part blocks (primary, alternate);
//   3. count E and E extra part blocks;
//   4. count G; when G > 0, a count G2 <= G and G2 blocks;
//   5. 11 pairs of cap blocks (first cap, second cap).
// A part block: 7 words, the polygon count, then the polygons (vertex format 0xCD). A cap block: a
// point, a 32-bit value, the polygon count, then the polygons (vertex format 0x4D).
//
// Every count, size and bone number is checked when the model loads, so that drawing never reads
// past a block nor past the bone buffers.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TAnimSet;
struct TTextureRecord;

constexpr int32_t SKIN_PART_COUNT = 11;
constexpr uint32_t SKIN_PART_FORMAT = 0xCD;
constexpr uint32_t SKIN_CAP_FORMAT = 0x4D;
// Words of a part block before its polygon count, and bytes of a cap block before its polygons.
constexpr int32_t SKIN_PART_HEADER_WORDS = 7;
constexpr int32_t SKIN_CAP_HEADER_SIZE = 20;
// A skin vertex's position, normal and four bone numbers; a texture record's unused word and u, v.
constexpr int32_t SKIN_VERTEX_SIZE = 28;
constexpr int32_t SKIN_TEXTURE_RECORD_SIZE = 12;
// A cap vertex: position, normal, colour, u, v.
constexpr int32_t SKIN_CAP_VERTEX_SIZE = 36;

struct TSkinBlock
{
    const uint8_t* data = nullptr;  // null when absent
    int32_t size = 0;
};

struct TSkinCapRecord
{
    int32_t m_iValue = 0;
    int32_t m_iUnused = 0;
    Vec3 m_Point{0.0f, 0.0f, 0.0f};
    int32_t m_iPolygonCount = 0;
    const uint8_t* m_pPolygons = nullptr;  // null when the block is absent

    void Draw() const;
};

struct TSkinLevel
{
    int32_t value = 0;
    TSkinBlock primary[SKIN_PART_COUNT];
    TSkinBlock alternate[SKIN_PART_COUNT];
};

class TSkinnedModel
{
public:
    // Loads the skin and links it to the first set of the list whose name matches its skeleton's,
    // without regard to case. A missing, damaged or unlinkable skin is fatal, naming the file.
    TSkinnedModel(const char* assetName, TAnimSet* const* sets, int32_t setCount);
    ~TSkinnedModel();
    TSkinnedModel(const TSkinnedModel&) = delete;
    TSkinnedModel& operator=(const TSkinnedModel&) = delete;

    // Level clamped to the last; nothing for a part outside 0..10 or an absent block.
    void DrawPart(const Mat44* bones, int32_t level, int32_t part, bool alternate, uint32_t colour) const;
    void DrawExtra(const Mat44* bones, uint32_t colour) const;
    // Hands the part block DrawPart would draw to the shard emitter, thrown along the direction and
    // pushed by the push vector, drawn with the texture.
    void ShatterPart(const Mat44* bones, int32_t level, int32_t part, bool alternate, const Mat34& matrix,
                     const Vec3& direction, const Vec3& push, TTextureRecord* texture) const;
    bool IsVisible() const;

    // The posed positions of the part block DrawPart would draw, vertex by vertex in file order, as the
    // skinned drawing blends them; at most capacity are written. The number of vertices of the block
    // (0 when it is absent).
    int32_t BlendPart(const Mat44* bones, int32_t level, int32_t part, bool alternate, Vec3* out,
                      int32_t capacity) const;

    // The part block DrawPart would draw; null when absent.
    const uint8_t* GetPartBlock(int32_t level, int32_t part, bool alternate) const;
    // Polygon count and data of a part block.
    static int32_t PartPolygonCount(const uint8_t* block);
    static const uint8_t* PartPolygons(const uint8_t* block);

    int32_t GetLevelCount() const { return m_iLevelCount; }
    TAnimSet* GetAnimSet() const { return m_pAnimSet; }
    const TString& GetSkeletonName() const { return m_SkeletonName; }

    TString m_Name;
    int32_t m_iLevelCount = 0;
    TAnimSet* m_pAnimSet = nullptr;
    int32_t m_iAnimSetIndex = -1;
    TBuffer m_File;  // locked for the model's life
    int32_t m_iExtraCount = 0;
    TSkinBlock* m_pExtras = nullptr;
    int32_t m_iKeptCount = 0;
    TSkinBlock* m_pKept = nullptr;
    TSkinCapRecord m_FirstCaps[SKIN_PART_COUNT];
    TSkinCapRecord m_SecondCaps[SKIN_PART_COUNT];
    TSkinLevel* m_pLevels = nullptr;

private:
    void Parse(const char* assetName, TAnimSet* const* sets, int32_t setCount);
    void Destroy();

    TString m_SkeletonName;
    const uint8_t* m_pLocked = nullptr;
};

// The matrix-palette blend of a checked polygon list of the skinned vertex format: bone number 0
// alone keeps the position, one bone moves it by that bone's matrix, more are weighed. Writes at most
// capacity positions and returns the number of vertices the list holds.
int32_t skin_BlendVertices(const uint8_t* polygons, int32_t count, const Mat44* bones, Vec3* out, int32_t capacity);

// Checks one polygon list of the skinned vertex format against its block: counts, sizes and bone
// numbers (1 to maxBone). False with the reason in why.
bool skin_CheckPartPolygons(const uint8_t* data, int64_t size, int32_t count, int32_t maxBone, const char** why);
bool skin_CheckCapPolygons(const uint8_t* data, int64_t size, int32_t count, const char** why);
