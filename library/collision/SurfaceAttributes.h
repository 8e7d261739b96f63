#pragma once
// Surface attributes: what a surface of the static world does to the cars on it (grip, bumps, dust,
// skid marks, its sound). Attributes are shared by name among all meshes: each is read once from
// "Attribute_<name>.txt" and kept in one table until the program ends. A mesh maps the attribute
// words of its polygons to them through a TSurfaceAttributeIndex built from its "#define" header.
#include <cstdint>

#include "library/collision/TAttributeIndexFactory.h"
#include "library/foundation/THashTable.h"

struct TTextureRecord;

// Bits of TSurfaceAttribute::effects.
constexpr uint32_t SURFACE_GENERATE_SMOKE = 1;
constexpr uint32_t SURFACE_GENERATE_DUST = 2;
constexpr uint32_t SURFACE_GENERATE_GRASS = 4;
constexpr uint32_t SURFACE_GENERATE_TYRE_SCREECH = 8;
constexpr uint32_t SURFACE_GENERATE_SKID_MARK = 16;

struct TSurfaceAttribute
{
    float sparkiness = 0.0f;
    float collisionFriction = 1.0f;
    TTextureRecord* skidMarkTexture = nullptr;
    float hardness = 0.0f;
    float ffbBumpiness = 0.0f;
    float bumpiness = 0.0f;
    float dampening = 0.0f;
    float wheelFriction = 1.0f;
    uint32_t dustColour = 0xB0B09080u;  // ARGB
    uint32_t grassColour = 0xFF00F000u;
    uint32_t skidMarkColour = 0xFF000000u;
    uint32_t effects = 0;
    int32_t sound = -1;  // sample index; negative for none
};

// The shared table: requested size 32 (37 buckets), overflowing into a chain of larger blocks. It is
// made at start-up (or by the first mesh that needs it) and freed at exit with its attributes and
// their skid-mark textures.
void col_InitSurfaceAttributes();
void col_ShutdownSurfaceAttributes();
// Null before col_InitSurfaceAttributes.
const THashTable<TSurfaceAttribute*>* col_GetSurfaceAttributeTable();
// Attribute files read since start-up.
int32_t col_GetSurfaceAttributeFilesRead();

class TSurfaceAttributeIndex
{
public:
    // Longest slot name a header line may give.
    static constexpr int32_t HEADER_NAME_MAX = 255;

    TSurfaceAttributeIndex() = default;
    ~TSurfaceAttributeIndex();
    TSurfaceAttributeIndex(const TSurfaceAttributeIndex&) = delete;
    TSurfaceAttributeIndex& operator=(const TSurfaceAttributeIndex&) = delete;

    // Builds the slots from the header asset; null or empty gives none. A missing attribute file, an
    // unknown key, a colour part outside 0..255 or a header name over 255 characters is fatal.
    void Load(const char* headerName);
    // The slot of the word's low 16 bits; the default attribute past the last slot. Never null.
    TSurfaceAttribute* Get(uint32_t attributeWord)
    {
        const uint32_t slot = attributeWord & 0xFFFFu;
        return slot < uint32_t(m_iSlotCount) ? m_ppSlots[slot] : &m_Default;
    }
    int32_t GetSlotCount() const { return m_iSlotCount; }

    TSurfaceAttribute** m_ppSlots = nullptr;
    TSurfaceAttribute m_Default;
    int32_t m_iSlotCount = 0;
};

// The collision meshes' indexes read through the shared table: each one loaded from the header its
// mesh names. What the start-up puts in g_pAttributeIndexFactory.
class TSurfaceAttributeLoader final : public TAttributeIndexFactory
{
public:
    TSurfaceAttributeIndex* Create(const char* name) override;
    void Destroy(TSurfaceAttributeIndex* index) override;
};
