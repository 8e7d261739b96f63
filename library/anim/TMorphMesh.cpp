// Morph meshes: the set-up over the key subtrees, the stepping through the keys and the vertex morph.
#include "library/anim/TMorphMesh.h"

#include <cmath>
#include <cstring>

#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/render/TRender.h"

namespace
{
constexpr const char* kWhere = "createMorphData(..) in Morphmesh:\n";
// Beyond this many keys' worth of time in one call the keys are counted off at once, not one by one.
constexpr float kFoldKeys = 64.0f;
// The words of an indexed-corner triangle.
constexpr int32_t kTriangleWords = 24;

// Copies the bits instead of casting the pointer, because reading a uint32_t object through a
// float pointer breaks the aliasing rules.
float Word(const uint32_t* words, int32_t i)
{
    float f;
    std::memcpy(&f, words + i, 4);
    return f;
}

void SetWord(uint32_t* words, int32_t i, float f)
{
    std::memcpy(words + i, &f, 4);
}

// Every triangle's face normal from its corners: (p1 - p0) x (p2 - p1), not normalised.
void FaceNormals(const float* positions, uint32_t* triangles, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // Words 0 to 2 of a triangle hold its normal and words 3 to 5 its corner indices, which
        // must be below the vertex count. Corners (0,0,0), (1,0,0) and (0,1,0) give edges (1,0,0)
        // and (-1,1,0) and the normal (0,0,1); swapping two corners flips it.
        uint32_t* t = triangles + size_t(i) * kTriangleWords;
        const float* p0 = positions + 3 * size_t(t[3]);
        const float* p1 = positions + 3 * size_t(t[4]);
        const float* p2 = positions + 3 * size_t(t[5]);
        const float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
        const float bx = p2[0] - p1[0], by = p2[1] - p1[1], bz = p2[2] - p1[2];
        SetWord(t, 0, ay * bz - az * by);
        SetWord(t, 1, az * bx - ax * bz);
        SetWord(t, 2, ax * by - ay * bx);
    }
}

// Morphing overwrites the key's own mesh, so this copies the saved vertices back and recomputes
// the normals to match.
void Restore(TMorphEntry& e, int32_t vertexCount)
{
    if (!e.positions)
        return;
    std::memcpy(e.positions, e.base.data(), sizeof(float) * 3 * size_t(vertexCount));
    FaceNormals(e.positions, e.triangles, e.triangleCount);
}
}  // namespace

TMorphMesh::TMorphMesh(const char* name, int32_t n, const int32_t* keyNodes, float duration)
    : THierarchy(name, "", "", "", "")
{
    // Called from the body because it needs the nodes and meshes that the base constructor has set
    // up.
    SetupMorph(name, n, keyNodes, duration);
}

TMorphMesh::~TMorphMesh() = default;

TMorphMesh* createMorphData(const char* name, int32_t n, const int32_t* keyNodes, float duration)
{
    return new TMorphMesh(name, n, keyNodes, duration);
}

void TMorphMesh::SetupMorph(const char* name, int32_t n, const int32_t* keyNodes, float duration)
{
    if (n < 1 || !keyNodes)
        dbg_ThrowError("%sNo key nodes for '%s'.", kWhere, name);
    // The -1 takes its share of the duration: a play-once morph ends one share early.
    m_fTimePerKey = duration / float(n);
    int32_t keys = n;
    if (n > 1 && keyNodes[n - 1] == -1)
    {
        m_bPlayOnce = true;
        keys = n - 1;
    }
    m_iKeyCount = keys;
    m_KeyNodes.assign(keyNodes, keyNodes + keys);
    for (int32_t k = 0; k < keys; ++k)
        if (m_KeyNodes[size_t(k)] < 0 || m_KeyNodes[size_t(k)] >= m_iNodeCount)
            dbg_ThrowError("%sKey node %d out of range (%d nodes) in '%s'.", kWhere, int(m_KeyNodes[size_t(k)]),
                           int(m_iNodeCount), name);
    // A single key is a still model: no records are built, Advance returns at once and
    // GetDrawnNode answers that key.
    if (keys == 1)
        return;
    // Stepping divides the time by the time per key: it must be a positive number.
    if (!(m_fTimePerKey > 0.0f) || !std::isfinite(m_fTimePerKey))
        dbg_ThrowError("%sDuration %g gives no time per key in '%s'.", kWhere, double(duration), name);

    m_iMeshesPerKey = CountMeshes(m_KeyNodes[0]);
    for (int32_t k = 1; k < keys; ++k)
        if (CountMeshes(m_KeyNodes[size_t(k)]) != m_iMeshesPerKey)
            dbg_ThrowError("%sNodes have different mesh counts in '%s'.", kWhere, name);
    m_Records.resize(size_t(m_iMeshesPerKey));
    for (int32_t m = 0; m < m_iMeshesPerKey; ++m)
    {
        TMorphRecord& record = m_Records[size_t(m)];
        record.entries.resize(size_t(keys));
        for (int32_t k = 0; k < keys; ++k)
        {
            const THierarchyNode* a = FindMesh(m_KeyNodes[size_t(k)], m);
            // Meshes are paired by their order in the two subtrees, not by name, so every key must
            // list its parts in the same order. The modulo pairs the last key with the first,
            // which closes the loop.
            const THierarchyNode* b = FindMesh(m_KeyNodes[size_t((k + 1) % keys)], m);
            if (!a || !b)
                dbg_ThrowError("%sCouldnt find mesh number %d in '%s'.", kWhere, int(m), name);
            SetupEntry(record.entries[size_t(k)], record, a->m_iIndex, b->m_iIndex, name);
        }
    }
}

// Counts only below the node: neither the node itself nor its siblings are included. FindMesh must
// walk in the same way, so that every number below this count finds a mesh.
int32_t TMorphMesh::CountMeshes(int32_t node) const
{
    int32_t count = 0;
    std::vector<const THierarchyNode*> stack;
    if (m_pNodes[node].m_pFirstChild)
        stack.push_back(m_pNodes[node].m_pFirstChild);
    while (!stack.empty())
    {
        const THierarchyNode* at = stack.back();
        stack.pop_back();
        if (at->m_uKind == HNODE_MESH)
            ++count;
        if (at->m_pNextSibling)
            stack.push_back(at->m_pNextSibling);
        if (at->m_pFirstChild)
            stack.push_back(at->m_pFirstChild);
    }
    return count;
}

THierarchyNode* TMorphMesh::FindMesh(int32_t node, int32_t m) const
{
    int32_t seen = 0;
    std::vector<THierarchyNode*> stack;
    if (m_pNodes[node].m_pFirstChild)
        stack.push_back(m_pNodes[node].m_pFirstChild);
    while (!stack.empty())
    {
        THierarchyNode* at = stack.back();
        stack.pop_back();
        if (at->m_uKind == HNODE_MESH && seen++ == m)
            return at;
        // The sibling is pushed before the child, so the child is popped first and the walk goes
        // depth first, in order.
        if (at->m_pNextSibling)
            stack.push_back(at->m_pNextSibling);
        if (at->m_pFirstChild)
            stack.push_back(at->m_pFirstChild);
    }
    return nullptr;
}

void TMorphMesh::SetupEntry(TMorphEntry& entry, TMorphRecord& record, int32_t meshA, int32_t meshB, const char* name)
{
    TMeshRecord* a = m_ppMeshes[meshA];
    TMeshRecord* b = m_ppMeshes[meshB];
    entry.meshIndex = meshA;
    const bool usable = a && b && a->Type() == MESH_INDEXEDCORNERS && b->Type() == MESH_INDEXEDCORNERS;
    uint32_t* wordsA = usable ? static_cast<uint32_t*>(a->Data()) : nullptr;
    const uint32_t* wordsB = usable ? static_cast<const uint32_t*>(b->Data()) : nullptr;
    // Word 0 is the vertex count. Since each key is compared with the next, all keys of a record
    // end up with the same count, which is why one vertexCount can serve every entry.
    if (!usable || wordsA[0] != wordsB[0] || wordsA[0] == 0)
        dbg_ThrowError("%sDidnt find any vertices in '%s'.", kWhere, name);
    const int32_t v = int32_t(wordsA[0]);
    // These point into the mesh itself, so its data must not move while the entry is in use. The
    // base copy below is the only record of the original shape once morphing starts.
    entry.positions = reinterpret_cast<float*>(wordsA + 1);
    entry.triangles = wordsA + 1 + 3 * size_t(v);
    entry.triangleCount = int32_t(a->Count());
    entry.delta.resize(3 * size_t(v));
    entry.base.resize(3 * size_t(v));
    for (int32_t i = 0; i < 3 * v; ++i)
    {
        const float pa = Word(wordsA, 1 + i);
        const float pb = Word(wordsB, 1 + i);
        // Stored as a speed per second: a coordinate going from 1 to 3 with 0.5 seconds per key
        // gets 4, and PlaceKey at t = 0.25 puts it at 0.25 x 4 + 1 = 2.
        entry.delta[size_t(i)] = (pb - pa) / m_fTimePerKey;
        entry.base[size_t(i)] = pa;
    }
    record.vertexCount = v;
    record.triangleCount = int32_t(a->Count());
}

// Works from the saved base each time and not from the last pose, so rounding errors do not pile
// up over the frames.
void TMorphMesh::PlaceKey(int32_t key, float t)
{
    for (TMorphRecord& record : m_Records)
    {
        TMorphEntry& e = record.entries[size_t(key)];
        const size_t n = 3 * size_t(record.vertexCount);
        for (size_t i = 0; i < n; ++i)
            e.positions[i] = t * e.delta[i] + e.base[i];
        FaceNormals(e.positions, e.triangles, e.triangleCount);
    }
}

void TMorphMesh::Advance(float dt)
{
    const int32_t K = m_iKeyCount;
    if (K == 1 || (m_bPlayOnce && m_iCurrentKey >= K - 1) || m_Records.empty())
        return;
    // A step that is not a number would leave every vertex at one.
    if (!std::isfinite(dt))
        return;
    m_fTotalTime += dt;
    const float perKey = m_fTimePerKey;
    float t = m_fTimeInKey + dt;
    int32_t key = m_iCurrentKey;
    if (!(std::fabs(t) < kFoldKeys * perKey))
    {
        // Whole keys at once, so that a long step does not walk key by key.
        // fmod is exact, so what is left lies within one key whatever the size of the step.
        double rest = std::fmod(double(t), double(perKey));
        // fmod takes the sign of t, so a negative rest is moved up by one key. With 0.5 per key, 3
        // keys and key 1, t = 40.2 leaves 0.2 and 80 whole keys; 81 modulo 3 is key 0.
        if (rest < 0.0)
            rest += double(perKey);
        const double whole = std::floor((double(t) - rest) / double(perKey) + 0.5);
        t = float(rest);
        const double at = double(key) + whole;
        // The key can be far beyond the int range here, so it is replaced by K or reduced modulo K
        // before the conversion.
        if (m_bPlayOnce && at >= double(K - 1))
            key = K;
        else
            key = int32_t(std::fmod(at, double(K)));
    }
    while (t < 0.0f)
    {
        --key;
        t += perKey;
    }
    // Afterwards t lies from 0 up to, but not including, perKey. This also catches a folded rest
    // that rounded up to a whole key.
    while (t >= perKey)
    {
        ++key;
        t -= perKey;
    }
    m_iCurrentKey = key;
    m_fTimeInKey = t;
    // A finished play-once morph places nothing more, and GetDrawnNode now answers the last key.
    // With 3 keys at 0.5 seconds each that happens after 1 second.
    if (m_bPlayOnce && key >= K - 1)
        return;
    key %= K;
    if (key < 0)
        key += K;
    m_iCurrentKey = key;
    if (m_iLoadedKey != key)
    {
        // Must come before PlaceKey: two keys may name the same node, and restoring afterwards
        // would wipe out the new pose.
        for (TMorphRecord& record : m_Records)
            Restore(record.entries[size_t(m_iLoadedKey)], record.vertexCount);
        m_iLoadedKey = key;
    }
    PlaceKey(key, t);
}

void TMorphMesh::Reset(bool flag)
{
    if (!flag)
        return;
    for (TMorphRecord& record : m_Records)
        Restore(record.entries[size_t(m_iLoadedKey)], record.vertexCount);
    m_iCurrentKey = 0;
    m_iLoadedKey = 0;
    m_fTimeInKey = 0.0f;
}

int32_t TMorphMesh::GetDrawnNode() const
{
    if (m_iKeyCount == 1)
        return m_KeyNodes[0];
    if (m_bPlayOnce && m_iCurrentKey >= m_iKeyCount)
        return m_KeyNodes[size_t(m_iKeyCount - 1)];
    // Clamped because the current key may have run past the last one when a play-once morph ended.
    const int32_t key = m_iCurrentKey < 0 ? 0 : (m_iCurrentKey >= m_iKeyCount ? m_iKeyCount - 1 : m_iCurrentKey);
    return m_KeyNodes[size_t(key)];
}

void TMorphMesh::Draw()
{
    // Draws only the current key's subtree; the other keys are poses of the same object and would
    // overlap it.
    THierarchy::Draw(GetDrawnNode(), VIS_PARTIAL);
}
