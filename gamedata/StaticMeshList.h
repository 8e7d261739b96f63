#pragma once
// The unmoving scenery of a level: the model hierarchies drawn every frame, as they are or merged into
// per-material batches made for the renderer in use, and the static collision meshes the dynamics test
// against. Filled from the track's static mesh descriptor at level load, drawn every frame.
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class THierarchy;
class TMergedMeshSet;
class TRender;

// The hardware renderer's merged batch lives above the database; the game core installs the maker at
// start-up. Without one (tools, tests) a merged entry takes the generic batch.
using TMergedSetMaker = TMergedMeshSet* (*)(TRender& render);
void gamedata_SetHardwareMergedSetMaker(TMergedSetMaker maker);

class StaticMeshEntry
{
public:
    // Loads the named model; a merged entry keeps only its batch, built from node renderNode.
    StaticMeshEntry(const char* name, int32_t renderNode, int32_t merge);
    ~StaticMeshEntry();
    StaticMeshEntry(const StaticMeshEntry&) = delete;
    StaticMeshEntry& operator=(const StaticMeshEntry&) = delete;

    THierarchy* m_pHierarchy;
    TMergedMeshSet* m_pMerged;
    int32_t m_iRenderNode;
    int32_t m_iMerge;
};

class StaticMeshList
{
public:
    StaticMeshList() = default;
    ~StaticMeshList();
    StaticMeshList(const StaticMeshList&) = delete;
    StaticMeshList& operator=(const StaticMeshList&) = delete;

    bool Load(const char* fileName);
    void AddStatic(const char* meshName, int32_t renderNode, int32_t merge);
    void AddCollisionMesh(const char* name);
    void Render();
    int32_t CountHierarchies() const;
    // out has room for CountHierarchies() entries.
    void GetHierarchies(THierarchy** out) const;
    void RenderCollisionMeshes();

    // A name ending in ".TXT" (any case) names a file whose first quoted string is the mesh name, when
    // the asset manager has that file; one level only.
    static TString ResolveName(const char* meshName);

    TPtrList m_CollisionMeshes;  // TStaticCollision, owned
    TPtrList m_Meshes;           // StaticMeshEntry, owned
};
