#pragma once
// Static-mesh merging: a level's static scenery, loaded as a model hierarchy, is transformed once into
// level space and filed under its texture and its material, so that a frame draws the whole entry with
// one texture change per texture and one state change per material. The hierarchy can be deleted
// once merged.
//
// The merge reads a hierarchy only through TMergeSource (its nodes, matrices, texture slots, material
// flag words and mesh records), so the renderer needs nothing of the scene library; the scene side
// supplies the adapter over its hierarchy.
#include <cstdint>

#include "library/math/MathTypes.h"

class TRender;
struct TTextureRecord;
struct TMeshRecord;

// Node kinds the merge walk tells apart.
enum : uint32_t
{
    MERGE_NODE_GROUP = 0,
    MERGE_NODE_TRANSFORM = 1,
    MERGE_NODE_TEXTURE = 2,
    MERGE_NODE_MESH = 3,
    MERGE_NODE_RANGE = 4,
    MERGE_NODE_MATERIAL = 5,
    MERGE_NODE_LINESET = 6,
    MERGE_NODE_BODY = 7,
    MERGE_NODE_LIGHT = 8,
};

// Material flag bits a merged material group sets on the render state.
constexpr uint32_t MERGE_MATERIAL_BITS = 0x2C;
// Texture-record kind of translucent (alpha-blended) textures.
constexpr int32_t MERGE_TEXTURE_TRANSLUCENT = 2;

// One node of the source hierarchy, links given as node numbers (-1 none).
struct TMergeSourceNode
{
    uint32_t kind;
    int32_t index;  // into the pool of its kind; negative means none for texture and material nodes
    int32_t firstChild;
    int32_t nextSibling;
};

// What the merge reads of a model hierarchy.
class TMergeSource
{
public:
    virtual ~TMergeSource() = default;
    // For messages.
    virtual const char* GetName() const = 0;
    virtual int32_t GetNodeCount() const = 0;
    // False when n is not a node.
    virtual bool GetNode(int32_t n, TMergeSourceNode& out) const = 0;
    // Null when the index is outside the matrix pool.
    virtual const Mat34* GetMatrix(int32_t index) const = 0;
    // The record in a texture slot; null for an empty slot or one beyond the slots (no texture).
    virtual TTextureRecord* GetTextureSlot(int32_t slot) const = 0;
    // False when the index is outside the materials.
    virtual bool GetMaterialFlags(int32_t index, uint32_t& flags) const = 0;
    // Null when the index is outside the meshes or the slot holds no mesh.
    virtual const TMeshRecord* GetMesh(int32_t index) const = 0;
};

// The kind word of a texture record (2 = translucent).
int32_t MergeTextureKind(const TTextureRecord* record);

class TMergedMeshSet;

// Every merge object is a node of a singly linked list.
class TMergeNode
{
public:
    TMergeNode() : m_pNext(nullptr) {}
    virtual ~TMergeNode() = default;
    TMergeNode(const TMergeNode&) = delete;
    TMergeNode& operator=(const TMergeNode&) = delete;
    virtual int32_t Execute(TMergedMeshSet& set) = 0;

    TMergeNode* m_pNext;
};

// One mesh moved into level space; the record is its own.
class TMergeMeshBatch : public TMergeNode
{
public:
    // Copies an indexed coloured record with its sphere centre and vertex positions transformed.
    TMergeMeshBatch(const TMeshRecord& source, const Mat34& toLevel);
    ~TMergeMeshBatch() override;
    // Hands the batch to the set's queue: a set with a vertex buffer streams it, the generic set
    // queues nothing and draws its batches through DrawMesh.
    int32_t Execute(TMergedMeshSet& set) override;

    TMergeMeshBatch* Next() const { return static_cast<TMergeMeshBatch*>(m_pNext); }
    const TMeshRecord* GetRecord() const { return m_pRecord; }

    TMeshRecord* m_pRecord;
};

// The batches of one material flag word under one texture.
class TMergeMaterialGroup : public TMergeNode
{
public:
    explicit TMergeMaterialGroup(uint32_t flags) : m_Flags(flags), m_pFirstBatch(nullptr) {}
    ~TMergeMaterialGroup() override;
    // Sets the material bits on the render state, only when they change it.
    int32_t Execute(TMergedMeshSet& set) override;

    TMergeMaterialGroup* Next() const { return static_cast<TMergeMaterialGroup*>(m_pNext); }

    uint32_t m_Flags;
    TMergeMeshBatch* m_pFirstBatch;
};

// The material groups of one texture; holds one reference on the texture.
class TMergeTextureGroup : public TMergeNode
{
public:
    TMergeTextureGroup(TRender& render, int32_t handle);
    ~TMergeTextureGroup() override;
    int32_t Execute(TMergedMeshSet& set) override;

    TMergeTextureGroup* Next() const { return static_cast<TMergeTextureGroup*>(m_pNext); }

    int32_t m_Handle;  // 0 = untextured
    TMergeMaterialGroup* m_pFirstMaterial;

private:
    TRender& m_Render;
};

class TMergedMeshSet
{
public:
    explicit TMergedMeshSet(TRender& render);
    virtual ~TMergedMeshSet();
    TMergedMeshSet(const TMergedMeshSet&) = delete;
    TMergedMeshSet& operator=(const TMergedMeshSet&) = delete;

    // Draws the whole set; the world matrix must be the level's own.
    virtual void Draw() = 0;
    // Queues a batch for a streamed draw; 0 when nothing was queued.
    virtual int32_t QueueBatch(TMergeMeshBatch& batch) = 0;

    // The merge walk's filing: the group for a texture and material flags, created at the head of
    // its list when missing, and a new batch at the head of that group.
    TMergeMeshBatch* AddMesh(TTextureRecord* texture, uint32_t flags, const TMeshRecord& mesh, const Mat34& toLevel);

    TRender& GetRender() const { return m_Render; }
    TMergeTextureGroup* GetOpaqueGroups() const { return m_pOpaque; }
    TMergeTextureGroup* GetTranslucentGroups() const { return m_pTranslucent; }

    TTextureRecord* m_pCurrentTexture;
    Mat34 m_CurrentMatrix;
    uint32_t m_CurrentFlags;

protected:
    // Draws the groups as every set does: the opaque ones depth-tested and written through
    // DrawOpaqueGroup, then the translucent ones sorted and blended through DrawMesh, with mesh
    // culling on; the caller's state, sort mode and culling flag come back after.
    void DrawGroups();
    // The generic path for one group: its texture, then each material and its meshes through DrawMesh.
    void DrawGroupMeshes(TMergeTextureGroup& group);
    virtual void DrawOpaqueGroup(TMergeTextureGroup& group) { DrawGroupMeshes(group); }

    TRender& m_Render;
    TMergeTextureGroup* m_pOpaque;
    TMergeTextureGroup* m_pTranslucent;
};

// The set for renderers without a vertex-buffer path: every merged mesh goes through DrawMesh.
class TMergedMeshSetGeneric : public TMergedMeshSet
{
public:
    explicit TMergedMeshSetGeneric(TRender& render) : TMergedMeshSet(render) {}
    void Draw() override;
    int32_t QueueBatch(TMergeMeshBatch& batch) override;
};

// Merges the subtree of node n into the set: 0, or -1 when node n does not exist. A mesh that is not
// an indexed coloured record, a matrix or material index outside its pool or a node cycle is fatal,
// naming the source; a mesh slot that holds no mesh is skipped.
int32_t MergeHierarchy(TMergedMeshSet& set, const TMergeSource& hierarchy, int32_t n);
