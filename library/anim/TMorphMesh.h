#pragma once
// Morph meshes: a hierarchy whose descriptor holds several key poses of one object, each a subtree
// under its own key node with the same meshes in the same order. It plays through the key nodes in a
// given sequence, moving every vertex of the current key's meshes linearly toward its place in the
// next key, and draws the current key's subtree. The path followers make one per object from their
// frame sequence (key node numbers, a trailing -1 asking to play once) and its duration.
#include <cstdint>
#include <vector>

#include "library/scene/THierarchy.h"

struct TMeshRecord;

// One key's mesh at one mesh position, morphing toward the same position's mesh of the next key.
struct TMorphEntry
{
    std::vector<float> delta;  // per vertex x, y, z: units per second
    std::vector<float> base;   // per vertex x, y, z: the mesh's own positions
    float* positions = nullptr;    // the mesh's vertex positions (3 floats a vertex)
    uint32_t* triangles = nullptr; // its triangles, 24 words each: face normal, three indices, ...
    int32_t meshIndex = -1;
    int32_t triangleCount = 0;  // the mesh's own, so that no key's normals run past its triangles
};

// One mesh position: an entry per key; the counts are the key-0 mesh's.
struct TMorphRecord
{
    std::vector<TMorphEntry> entries;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
};

class TMorphMesh : public THierarchy
{
public:
    // Loads the hierarchy (no texture replacements) and sets up the morph over the n key nodes of
    // keyNodes (a last -1 of more than one entry: play once); the keys share duration evenly, the -1
    // counted. Bad key lists, mismatched key subtrees and descriptors that cannot be loaded are
    // refused with a fatal error naming the asset.
    TMorphMesh(const char* name, int32_t n, const int32_t* keyNodes, float duration);
    ~TMorphMesh() override;
    TMorphMesh(const TMorphMesh&) = delete;
    TMorphMesh& operator=(const TMorphMesh&) = delete;

    // Moves the morph on by dt seconds (back for a negative dt).
    void Advance(float dt);
    // With flag set: the loaded key's meshes back to their own positions, and back to key 0.
    void Reset(bool flag);
    // Draws the current key's subtree (the last key's once a play-once morph has ended).
    void Draw();
    using THierarchy::Draw;

    // The node Draw draws.
    int32_t GetDrawnNode() const;
    int32_t GetCurrentKey() const { return m_iCurrentKey; }
    int32_t GetLoadedKey() const { return m_iLoadedKey; }
    int32_t GetKeyCount() const { return m_iKeyCount; }
    int32_t GetMeshesPerKey() const { return m_iMeshesPerKey; }
    int32_t GetKeyNode(int32_t k) const { return m_KeyNodes[size_t(k)]; }
    bool IsPlayOnce() const { return m_bPlayOnce; }
    float GetTimePerKey() const { return m_fTimePerKey; }
    float GetTimeInKey() const { return m_fTimeInKey; }
    float GetTotalTime() const { return m_fTotalTime; }
    // The mesh index of key k's m-th mesh.
    int32_t GetMeshIndex(int32_t m, int32_t k) const { return m_Records[size_t(m)].entries[size_t(k)].meshIndex; }

private:
    void SetupMorph(const char* name, int32_t n, const int32_t* keyNodes, float duration);
    // The (m+1)-th mesh node, depth first, among the descendants of node; null when there are fewer.
    THierarchyNode* FindMesh(int32_t node, int32_t m) const;
    int32_t CountMeshes(int32_t node) const;
    void SetupEntry(TMorphEntry& entry, TMorphRecord& record, int32_t meshA, int32_t meshB, const char* name);
    // Every vertex of the key's meshes at t x delta + base, then their face normals.
    void PlaceKey(int32_t key, float t);

    std::vector<TMorphRecord> m_Records;
    int32_t m_iMeshesPerKey = 0;
    int32_t m_iKeyCount = 0;
    int32_t m_iCurrentKey = 0;
    int32_t m_iLoadedKey = 0;
    std::vector<int32_t> m_KeyNodes;
    bool m_bPlayOnce = false;
    float m_fTotalTime = 0.0f;
    float m_fTimePerKey = 0.0f;
    float m_fTimeInKey = 0.0f;
};

// The path followers' entry: a new morph mesh (see the constructor).
TMorphMesh* createMorphData(const char* name, int32_t n, const int32_t* keyNodes, float duration);
