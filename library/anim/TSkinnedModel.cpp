/*
 * Turns a skin file into block pointers that can be drawn, blended or shattered without copying
 * vertex data. The constructor reads the blocks in file order through a bounds-checking reader,
 * links the skin to an animation set, then walks the part and cap polygons against their block
 * sizes. The drawing and blending paths rely on that pass: they look up a block and go through its
 * polygons with no bounds checks of their own. Block pointers lead into the locked file, so the
 * lock is held until the model is destroyed.
 */
#include "library/anim/TSkinnedModel.h"

#include <cstring>

#include "library/anim/TAnimSet.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/render/TRender.h"
#include "library/scene/TShardEmitter.h"
#include "platform/sys/SysText.h"

namespace
{
// The record of the shard burst a skinned body breaks into.
constexpr float kShatterParams[5] = {1.5f, 4.0f, 2.0f, 3.0f, 3.0f};

// A little-endian reader over the skin file that refuses, naming the file, whatever would read past
// its end.
class TSkinReader
{
public:
    TSkinReader(const uint8_t* data, int32_t size, const char* name) : m_pData(data), m_iSize(size), m_pName(name) {}

    // The reported byte is where the reader stands: the start of a word that is cut short, but
    // just past a count or block size whose value was refused.
    [[noreturn]] void Fail(const char* what) const
    {
        dbg_ThrowError("Skin file \"%s\" is damaged: %s at byte %d.", m_pName, what, int(m_iAt));
    }
    // Never negative, because each read checks its size before moving on, and callers of Skip must
    // do the same.
    int32_t Left() const { return m_iSize - m_iAt; }
    int32_t ReadI32(const char* what)
    {
        if (Left() < 4)
            Fail(what);
        const int32_t v = le_ReadI32(m_pData + m_iAt);
        m_iAt += 4;
        return v;
    }
    // A count of items of at least minBytes each that the rest of the file could hold.
    int32_t ReadCount(const char* what, int32_t minBytes)
    {
        // The product is taken in 64 bits, so a huge count cannot wrap round and pass. With 100
        // bytes left after the count and minBytes 4, 25 is accepted and 26 refused. This bounds
        // the allocations sized from the count.
        const int32_t n = ReadI32(what);
        if (n < 0 || int64_t(n) * minBytes > int64_t(Left()))
            Fail(what);
        return n;
    }
    // Returns a view into the file bytes, not a copy. A size of 0 leaves data null, which is how
    // the rest of the code recognises an absent block.
    TSkinBlock ReadBlock(const char* what)
    {
        const int32_t s = ReadI32(what);
        if (s < 0 || s > Left())
            Fail(what);
        TSkinBlock block;
        if (s > 0)
        {
            block.data = m_pData + m_iAt;
            block.size = s;
        }
        m_iAt += s;
        return block;
    }
    const uint8_t* Here() const { return m_pData + m_iAt; }
    void Skip(int32_t n) { m_iAt += n; }

private:
    const uint8_t* m_pData;
    int32_t m_iSize;
    int32_t m_iAt = 0;
    const char* m_pName;
};
}  // namespace

namespace
{
// Walks count polygons of a block, each a 32-bit vertex count followed by what rest(n, at) passes
// over (moving at past it); false, with the reason in why, at the first thing that does not fit.
// rest answers its reason, or null when its part fits.
template <class Rest>
bool CheckPolygons(const uint8_t* data, int64_t size, int32_t count, const char* countPastEnd, const char** why,
                   Rest&& rest)
{
    // A negative count sets the reason up front, so the loop does not run and no data is read.
    const char* reason = count < 0 ? "a negative polygon count" : nullptr;
    int64_t at = 0;
    for (int32_t k = 0; !reason && k < count; ++k)
    {
        if (size - at < 4)
        {
            reason = countPastEnd;
            break;
        }
        const uint32_t n = le_ReadU32(data + at);
        at += 4;
        // rest takes at by reference and must leave it at the next polygon's count; a reason it
        // returns ends the loop.
        reason = rest(n, at);
    }
    if (reason && why)
        *why = reason;
    return !reason;
}
}  // namespace

bool skin_CheckPartPolygons(const uint8_t* data, int64_t size, int32_t count, int32_t maxBone, const char** why)
{
    // A polygon is its count, n vertices of 28 bytes, each followed by its weights if any, then n
    // texture records of 12 bytes. A triangle with one bone per vertex takes 4 + 84 + 36 = 124
    // bytes; with two bones per vertex, six 4-byte weights make it 148.
    return CheckPolygons(data, size, count, "a polygon past the end of its block", why,
                         [&](uint32_t n, int64_t& at) -> const char* {
                             // The renderer blends the normals of one polygon in room for this many.
                             if (n > uint32_t(RENDER_SKIN_NORMALS))
                                 return "a polygon of too many vertices";
                             for (uint32_t i = 0; i < n; ++i)
                             {
                                 if (size - at < SKIN_VERTEX_SIZE)
                                     return "a skin vertex past the end of its block";
                                 // Bone numbers sit after the 12-byte position and 12-byte normal.
                                 // The pointer is taken before at moves past the vertex.
                                 const uint8_t* b = data + at + 24;
                                 at += SKIN_VERTEX_SIZE;
                                 int32_t weights = 0;
                                 for (int j = 0; j < 4; ++j)
                                 {
                                     // Numbers count from 1 and 0 means no bone, so maxBone itself
                                     // is allowed: it picks matrix maxBone - 1.
                                     if (b[j] > maxBone)
                                         return "a bone number beyond the skeleton's bones";
                                     if (b[j] != 0)
                                         ++weights;
                                 }
                                 // Weights are stored only when the second bone number is set, one
                                 // float for each non-zero number. skin_BlendVertices makes the
                                 // same choice; if the two differed, the polygons would be walked
                                 // at different offsets.
                                 if (b[1] != 0)
                                 {
                                     if (size - at < int64_t(weights) * 4)
                                         return "bone weights past the end of its block";
                                     at += int64_t(weights) * 4;
                                 }
                             }
                             if (size - at < int64_t(n) * SKIN_TEXTURE_RECORD_SIZE)
                                 return "texture records past the end of its block";
                             at += int64_t(n) * SKIN_TEXTURE_RECORD_SIZE;
                             return nullptr;
                         });
}

bool skin_CheckCapPolygons(const uint8_t* data, int64_t size, int32_t count, const char** why)
{
    return CheckPolygons(data, size, count, "a cap polygon past the end of its block", why,
                         [&](uint32_t n, int64_t& at) -> const char* {
                             // Widened to 64 bits before multiplying, since n is an unchecked
                             // 32-bit value from the file.
                             if (int64_t(n) * SKIN_CAP_VERTEX_SIZE > size - at)
                                 return "cap vertices past the end of its block";
                             at += int64_t(n) * SKIN_CAP_VERTEX_SIZE;
                             return nullptr;
                         });
}

namespace
{
// Multiplies the point as a row vector, with the translation in elements 12 to 14. The fourth
// column is ignored, so the matrix must be affine.
inline Vec3 PosedBy(const Vec3& p, const Mat44& m)
{
    return Vec3{p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}
}  // namespace

// The list must have passed skin_CheckPartPolygons, and bones must hold a matrix for each bone
// number used: the walk trusts both.
int32_t skin_BlendVertices(const uint8_t* polygons, int32_t count, const Mat44* bones, Vec3* out, int32_t capacity)
{
    const uint8_t* p = polygons;
    int32_t written = 0;
    for (int32_t k = 0; k < count; ++k)
    {
        const uint32_t n = le_ReadU32(p);
        p += 4;
        for (uint32_t i = 0; i < n; ++i)
        {
            const Vec3 position{le_ReadF32(p), le_ReadF32(p + 4), le_ReadF32(p + 8)};
            const uint8_t* b = p + 24;
            p += SKIN_VERTEX_SIZE;
            Vec3 posed = position;
            // Without a second bone there are no weights to read: number 5 alone uses bones[4] at
            // full strength, and number 0 leaves the position as stored.
            if (b[1] == 0)
            {
                if (b[0] != 0)
                    posed = PosedBy(position, bones[b[0] - 1]);
            }
            else
            {
                posed = Vec3{0.0f, 0.0f, 0.0f};
                // Each non-zero number consumes the next float. Numbers 3, 7, 0, 0 give bones[2]
                // times the first weight plus bones[6] times the second. The weights are used as
                // stored, not scaled to sum to 1.
                for (int j = 0; j < 4; ++j)
                {
                    if (b[j] == 0)
                        continue;
                    posed += PosedBy(position, bones[b[j] - 1]) * le_ReadF32(p);
                    p += 4;
                }
            }
            // Counting goes on past capacity, so a result above capacity tells the caller the
            // output was cut short; a capacity of 0 only counts.
            if (written < capacity)
                out[written] = posed;
            ++written;
        }
        // Texture records follow all of the polygon's vertices and play no part in posing, but
        // must be skipped to reach the next count.
        p += size_t(n) * SKIN_TEXTURE_RECORD_SIZE;
    }
    return written;
}

TSkinnedModel::TSkinnedModel(const char* assetName, TAnimSet* const* sets, int32_t setCount)
{
    try
    {
        Parse(assetName, sets, setCount);
    }
    catch (...)
    {
        // A destructor does not run for an object whose constructor throws, so the arrays and the
        // file lock are given back here before the error goes on.
        Destroy();
        throw;
    }
}

TSkinnedModel::~TSkinnedModel()
{
    Destroy();
}

void TSkinnedModel::Destroy()
{
    delete[] m_pLevels;
    m_pLevels = nullptr;
    delete[] m_pExtras;
    m_pExtras = nullptr;
    delete[] m_pKept;
    m_pKept = nullptr;
    // The file is unlocked before it is released, and only if Parse got as far as locking it.
    // Pointers are nulled as they are freed, so a partly loaded model can be cleaned up too.
    if (m_pLocked)
        m_File.Unlock();
    m_pLocked = nullptr;
    m_File.Release();
}

void TSkinnedModel::Parse(const char* assetName, TAnimSet* const* sets, int32_t setCount)
{
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(assetName, m_File))
        dbg_ThrowError("Unable to retrieve asset: %s", assetName);
    // The name without its extension.
    const char* dot = std::strrchr(assetName, '.');
    const int32_t nameLength = dot ? int32_t(dot - assetName) : int32_t(std::strlen(assetName));
    std::memcpy(m_Name.Allocate(nameLength), assetName, size_t(nameLength));

    // Every block pointer kept below leads into these bytes, so they stay locked after parsing
    // ends.
    m_pLocked = m_File.Lock();
    TSkinReader r(m_pLocked, m_File.Size(), assetName);

    const int32_t length = r.ReadI32("the skeleton name's length");
    if (length < 1 || length > r.Left())
        r.Fail("the skeleton name's length");
    const uint8_t* text = r.Here();
    // The terminator must lie within the stated length, or the string assignment below would run
    // on into the following data.
    const void* end = std::memchr(text, 0, size_t(length));
    if (!end)
        r.Fail("a skeleton name without its end");
    m_SkeletonName = reinterpret_cast<const char*>(text);
    // Moves by the stated length, not by the string's, so bytes after the terminator are passed
    // over.
    r.Skip(length);

    // The loop stops at the first match; a null list or null entries are passed over and end in
    // the link error below.
    for (int32_t i = 0; i < setCount && !m_pAnimSet; ++i)
        if (sets && sets[i] && sys_CompareNoCase(sets[i]->m_Name.c_str(), m_SkeletonName.c_str()) == 0)
        {
            m_pAnimSet = sets[i];
            m_iAnimSetIndex = i;
        }
    if (!m_pAnimSet)
        dbg_ThrowError("Unable to link skin to skeleton: %s -> %s", assetName, m_SkeletonName.c_str());

    // A level is its value and 22 block sizes at the least; without one there is nothing to draw.
    const int32_t levels = r.ReadCount("the level count", 4 + 2 * SKIN_PART_COUNT * 4);
    if (levels < 1)
        r.Fail("a skin without levels of detail");
    m_iLevelCount = levels;
    m_pLevels = new TSkinLevel[size_t(levels)];
    for (int32_t d = 0; d < levels; ++d)
    {
        TSkinLevel& level = m_pLevels[d];
        level.value = r.ReadI32("a level's value");
        for (int32_t p = 0; p < SKIN_PART_COUNT; ++p)
        {
            level.primary[p] = r.ReadBlock("a part block");
            level.alternate[p] = r.ReadBlock("a part block");
        }
    }
    m_iExtraCount = r.ReadCount("the extra part count", 4);
    // One element more than the count keeps the array non-empty when there are no extra parts.
    m_pExtras = new TSkinBlock[size_t(m_iExtraCount) + 1];
    for (int32_t i = 0; i < m_iExtraCount; ++i)
        m_pExtras[i] = r.ReadBlock("an extra part block");
    const int32_t g = r.ReadCount("the count of kept blocks", 4);
    if (g > 0)
    {
        // The second count is present only when the first is above zero, and it alone says how
        // many blocks follow.
        m_iKeptCount = r.ReadCount("the count of kept blocks", 4);
        if (m_iKeptCount > g)
            r.Fail("more kept blocks than announced");
    }
    m_pKept = new TSkinBlock[size_t(m_iKeptCount) + 1];
    for (int32_t i = 0; i < m_iKeptCount; ++i)
        m_pKept[i] = r.ReadBlock("a kept block");
    // Held locally because only the decoded cap records outlive parsing.
    TSkinBlock caps[2][SKIN_PART_COUNT];
    for (int32_t p = 0; p < SKIN_PART_COUNT; ++p)
    {
        caps[0][p] = r.ReadBlock("a cap block");
        caps[1][p] = r.ReadBlock("a cap block");
    }

    // The polygons, against their blocks and the bone buffers.
    const char* why = nullptr;
    auto checkPart = [&](const TSkinBlock& block) {
        if (!block.data)
            return;
        // 7 header words and the polygon count make 32 bytes, the least a present block can have;
        // this must hold before the count is read.
        if (block.size < (SKIN_PART_HEADER_WORDS + 1) * 4)
            dbg_ThrowError("Skin file \"%s\" is damaged: a part block of %d bytes.", assetName, int(block.size));
        const int32_t count = PartPolygonCount(block.data);
        if (!skin_CheckPartPolygons(PartPolygons(block.data), block.size - (SKIN_PART_HEADER_WORDS + 1) * 4, count,
                                    ANIM_MAX_BONES, &why))
            dbg_ThrowError("Skin file \"%s\" is damaged: %s.", assetName, why);
    };
    for (int32_t d = 0; d < levels; ++d)
        for (int32_t p = 0; p < SKIN_PART_COUNT; ++p)
        {
            checkPart(m_pLevels[d].primary[p]);
            checkPart(m_pLevels[d].alternate[p]);
        }
    for (int32_t i = 0; i < m_iExtraCount; ++i)
        checkPart(m_pExtras[i]);
    for (int32_t which = 0; which < 2; ++which)
        for (int32_t p = 0; p < SKIN_PART_COUNT; ++p)
        {
            const TSkinBlock& block = caps[which][p];
            TSkinCapRecord& cap = (which == 0 ? m_FirstCaps : m_SecondCaps)[p];
            if (!block.data)
                continue;
            if (block.size < SKIN_CAP_HEADER_SIZE)
                dbg_ThrowError("Skin file \"%s\" is damaged: a cap block of %d bytes.", assetName, int(block.size));
            cap.m_Point = Vec3{le_ReadF32(block.data), le_ReadF32(block.data + 4), le_ReadF32(block.data + 8)};
            cap.m_iValue = le_ReadI32(block.data + 12);
            cap.m_iPolygonCount = le_ReadI32(block.data + 16);
            if (!skin_CheckCapPolygons(block.data + SKIN_CAP_HEADER_SIZE, block.size - SKIN_CAP_HEADER_SIZE,
                                       cap.m_iPolygonCount, &why))
                dbg_ThrowError("Skin file \"%s\" is damaged: %s.", assetName, why);
            // Set only once the polygons have passed, and Draw takes a null here as an absent cap.
            cap.m_pPolygons = block.data + SKIN_CAP_HEADER_SIZE;
        }
}

int32_t TSkinnedModel::PartPolygonCount(const uint8_t* block)
{
    return le_ReadI32(block + SKIN_PART_HEADER_WORDS * 4);
}

const uint8_t* TSkinnedModel::PartPolygons(const uint8_t* block)
{
    return block + (SKIN_PART_HEADER_WORDS + 1) * 4;
}

// With three levels, level 7 gives level 2 and level -1 gives level 0. A missing alternate block
// yields null, with no fall back to the primary one.
const uint8_t* TSkinnedModel::GetPartBlock(int32_t level, int32_t part, bool alternate) const
{
    if (part < 0 || part >= SKIN_PART_COUNT || m_iLevelCount < 1)
        return nullptr;
    if (level > m_iLevelCount - 1)
        level = m_iLevelCount - 1;
    if (level < 0)
        level = 0;
    const TSkinLevel& l = m_pLevels[level];
    return (alternate ? l.alternate : l.primary)[part].data;
}

int32_t TSkinnedModel::BlendPart(const Mat44* bones, int32_t level, int32_t part, bool alternate, Vec3* out,
                                 int32_t capacity) const
{
    const uint8_t* block = GetPartBlock(level, part, alternate);
    if (!block)
        return 0;
    return skin_BlendVertices(PartPolygons(block), PartPolygonCount(block), bones, out, capacity);
}

void TSkinnedModel::DrawPart(const Mat44* bones, int32_t level, int32_t part, bool alternate, uint32_t colour) const
{
    const uint8_t* block = GetPartBlock(level, part, alternate);
    if (!block || !g_pRender)
        return;
    g_pRender->SetVertexFormat(SKIN_PART_FORMAT);
    g_pRender->DrawSkinnedPolygons(PartPolygons(block), PartPolygonCount(block), bones, colour);
}

// Only the first extra block is drawn, whatever the count.
void TSkinnedModel::DrawExtra(const Mat44* bones, uint32_t colour) const
{
    if (m_iExtraCount < 1 || !m_pExtras[0].data || !g_pRender)
        return;
    const uint8_t* block = m_pExtras[0].data;
    g_pRender->SetVertexFormat(SKIN_PART_FORMAT);
    g_pRender->DrawSkinnedPolygons(PartPolygons(block), PartPolygonCount(block), bones, colour);
}

void TSkinnedModel::ShatterPart(const Mat44* bones, int32_t level, int32_t part, bool alternate, const Mat34& matrix,
                                const Vec3& direction, const Vec3& push, TTextureRecord* texture) const
{
    const uint8_t* block = GetPartBlock(level, part, alternate);
    if (!block || !g_pShardEmitter)
        return;
    // The emitter receives the whole block, header words included, unlike the renderer, which is
    // given the polygons and their count.
    g_pShardEmitter->ShatterSkinnedMesh(block, bones, kShatterParams, matrix, direction, push, texture);
}

bool TSkinnedModel::IsVisible() const
{
    // Tests a fixed sphere of radius 1 centred one unit up the y axis, not one fitted to the
    // skin's vertices or pose.
    return g_pRender && g_pRender->SphereVisibleObject(Vec3{0.0f, 1.0f, 0.0f}, 1.0f) != 0;
}

// Caps are drawn without bone matrices. The polygons belong to the model's locked file, so a
// copied record must not be drawn after the model is gone.
void TSkinCapRecord::Draw() const
{
    if (!m_pPolygons || !g_pRender)
        return;
    g_pRender->SetVertexFormat(SKIN_CAP_FORMAT);
    g_pRender->DrawPolygons(m_pPolygons, m_iPolygonCount);
}
