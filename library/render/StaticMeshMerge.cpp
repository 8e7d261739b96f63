/*
 * Copies the meshes of a model hierarchy into level space and draws them grouped by texture and
 * material. MergeHierarchy walks the node tree, keeping the matrix, texture and material flags in
 * force in the set's m_Current fields, and AddMesh files a transformed copy of each mesh found
 * under them. Draw goes through the opaque texture groups before the translucent ones. The set
 * owns its texture groups, these own their material groups, and those own the batches, so deleting
 * the set frees the whole chain. The renderer must outlive the set, because texture groups release
 * their textures through it.
 */
#include "library/render/StaticMeshMerge.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/render/TRender.h"

namespace
{
// Copies through memcpy, so p needs no float alignment inside the record.
void StoreVec3(uint8_t* p, const Vec3& v)
{
    std::memcpy(p, &v.x, 4);
    std::memcpy(p + 4, &v.y, 4);
    std::memcpy(p + 8, &v.z, 4);
}

// Bytes of an indexed coloured record's vertex and of its triangle.
constexpr size_t MERGE_VERTEX_BYTES = 24;
constexpr size_t MERGE_TRIANGLE_BYTES = 12;

// State of one merge. Children recurse and siblings loop, so the recursion is as deep as the tree,
// not as long as a sibling list. meshes counts the mesh nodes, spheres only those that held a
// record to merge.
struct TMergeWalk
{
    TMergedMeshSet& set;
    const TMergeSource& source;
    // Limit for visits: with 3 nodes the fourth visit is refused, which also bounds the recursion.
    int32_t nodeCount;
    int32_t visits;
    int32_t meshes;
    int32_t spheres;

    [[noreturn]] void Refuse(const char* what, int32_t node, int32_t value) const
    {
        const char* name = source.GetName();
        dbg_ThrowError("MergeHierarchy: '%s' node %d: %s (%d)\n", name ? name : "", node, what, value);
    }

    void Children(const TMergeSourceNode& node)
    {
        for (int32_t c = node.firstChild; c >= 0;)
        {
            TMergeSourceNode child;
            if (!source.GetNode(c, child))
                Refuse("links to a node that does not exist", c, c);
            Walk(c, child);
            c = child.nextSibling;
        }
    }

    // Applies node n to the set's current values, walks its children under them and puts the old
    // values back, so a sibling never inherits from the node beside it. Siblings of the start node
    // are not visited, as only Children follows nextSibling.
    void Walk(int32_t n, const TMergeSourceNode& node)
    {
        // A well-formed tree visits each node once; more visits than nodes means the links loop.
        if (++visits > nodeCount)
            Refuse("the node links form a cycle", n, visits);

        switch (node.kind)
        {
        case MERGE_NODE_TRANSFORM:
        {
            const Mat34* m = source.GetMatrix(node.index);
            if (!m)
                Refuse("names a matrix that does not exist", n, node.index);
            // The product is written over m_CurrentMatrix, so the parent's matrix is copied first:
            // it is both an input and the value to restore.
            const Mat34 saved = set.m_CurrentMatrix;
            m->Multiply(&set.m_CurrentMatrix, saved);
            Children(node);
            set.m_CurrentMatrix = saved;
            break;
        }
        case MERGE_NODE_TEXTURE:
        {
            TTextureRecord* saved = set.m_pCurrentTexture;
            // A negative index makes the subtree untextured; it does not keep the texture from
            // above.
            set.m_pCurrentTexture = node.index >= 0 ? source.GetTextureSlot(node.index) : nullptr;
            Children(node);
            set.m_pCurrentTexture = saved;
            break;
        }
        case MERGE_NODE_MESH:
        {
            ++meshes;
            // A mesh slot left empty (an instance copy's) has nothing to merge.
            if (const TMeshRecord* mesh = source.GetMesh(node.index))
            {
                // The batch constructor assumes the 24-byte vertex layout without checking it, so
                // other record types have to stop here.
                if (mesh->Type() != MESH_INDEXEDCOLOURED)
                    Refuse("holds a mesh that is not an indexed coloured record", n, int32_t(mesh->Type()));
                set.AddMesh(set.m_pCurrentTexture, set.m_CurrentFlags, *mesh, set.m_CurrentMatrix);
                ++spheres;
            }
            Children(node);
            break;
        }
        case MERGE_NODE_RANGE:
            // Ranged geometry depends on the eye distance and stays with the hierarchy.
            break;
        case MERGE_NODE_MATERIAL:
        {
            const uint32_t saved = set.m_CurrentFlags;
            // Unlike a texture node, a material node with a negative index changes nothing: the
            // flags from above stay in force for its children.
            if (node.index >= 0 && !source.GetMaterialFlags(node.index, set.m_CurrentFlags))
                Refuse("names a material that does not exist", n, node.index);
            Children(node);
            set.m_CurrentFlags = saved;
            break;
        }
        case MERGE_NODE_GROUP:
        case MERGE_NODE_LINESET:
        case MERGE_NODE_BODY:
        case MERGE_NODE_LIGHT:
            Children(node);
            break;
        // A node of an unlisted kind is skipped with its whole subtree, like a range node.
        default:
            break;
        }
    }
};
}  // namespace

// A null record counts as kind 0, which files untextured meshes with the opaque groups.
int32_t MergeTextureKind(const TTextureRecord* record)
{
    if (!record)
        return 0;
    return record->kind;
}

// --- merge objects ----------------------------------------------------------------------------------

TMergeMeshBatch::TMergeMeshBatch(const TMeshRecord& source, const Mat34& toLevel) : m_pRecord(nullptr)
{
    const uint8_t* data = static_cast<const uint8_t*>(source.Data());
    const uint32_t triangles = source.Count();
    const uint32_t vertices = mem_LoadU32(data);
    // The data is a vertex count word, the vertices, then three 32-bit indices per triangle. With
    // 4 vertices and 2 triangles that is 4 + 96 + 24 = 124 bytes.
    const size_t dataBytes = 4 + size_t(vertices) * MERGE_VERTEX_BYTES + size_t(triangles) * MERGE_TRIANGLE_BYTES;
    // Header and data share one malloc block, which is why the destructor uses free and not
    // delete.
    void* block = std::malloc(sizeof(TMeshRecord) + dataBytes);
    if (!block)
        dbg_OutOfMemory(long(sizeof(TMeshRecord) + dataBytes));
    m_pRecord = static_cast<TMeshRecord*>(block);

    // The record type goes in the top byte and the triangle count in the 24 bits below it.
    m_pRecord->header = (uint32_t(MESH_INDEXEDCOLOURED) << 24) | triangles;
    Vec3 centre{source.centre[0], source.centre[1], source.centre[2]};
    toLevel.TransformPoint(&centre, centre);
    m_pRecord->centre[0] = centre.x;
    m_pRecord->centre[1] = centre.y;
    m_pRecord->centre[2] = centre.z;
    // The radius is copied unscaled, so toLevel is expected to keep lengths.
    m_pRecord->radius = source.radius;
    m_pRecord->format = source.format;

    uint8_t* out = static_cast<uint8_t*>(m_pRecord->Data());
    std::memcpy(out, data, dataBytes);
    // Only the 12 position bytes change; the other 12 bytes of each vertex stay as copied.
    for (uint32_t v = 0; v < vertices; ++v)
    {
        uint8_t* p = out + 4 + size_t(v) * MERGE_VERTEX_BYTES;
        Vec3 position = vec3_Load(p);
        toLevel.TransformPoint(&position, position);
        StoreVec3(p, position);
    }
    const uint8_t* indices = out + 4 + size_t(vertices) * MERGE_VERTEX_BYTES;
    // Checked once here, so that a finished batch never indexes past its own vertices.
    for (size_t i = 0; i < size_t(triangles) * 3; ++i)
    {
        if (mem_LoadU32(indices + i * 4) >= vertices)
        {
            // The destructor does not run for an object whose constructor has not finished, so the
            // record is freed by hand.
            std::free(m_pRecord);
            m_pRecord = nullptr;
            dbg_ThrowError("MergeHierarchy: a mesh uses vertex %u of %u\n", mem_LoadU32(indices + i * 4), vertices);
        }
    }
}

TMergeMeshBatch::~TMergeMeshBatch()
{
    std::free(m_pRecord);
}

int32_t TMergeMeshBatch::Execute(TMergedMeshSet& set)
{
    return set.QueueBatch(*this);
}

TMergeMaterialGroup::~TMergeMaterialGroup()
{
    while (TMergeMeshBatch* b = m_pFirstBatch)
    {
        // The head moves on before the delete, because the link lives in the batch being deleted.
        m_pFirstBatch = b->Next();
        delete b;
    }
}

int32_t TMergeMaterialGroup::Execute(TMergedMeshSet& set)
{
    TRender& render = set.GetRender();
    const uint32_t s = render.GetState();
    // Replaces the material bits and keeps the rest. With state 0x35 and flags 0x08, clearing 0x2C
    // leaves 0x11 and the result is 0x19.
    const uint32_t wanted = (s & ~MERGE_MATERIAL_BITS) | m_Flags;
    if (wanted != s)
        render.SetState(wanted);
    return 0;
}

TMergeTextureGroup::TMergeTextureGroup(TRender& render, int32_t handle)
    : m_Handle(handle), m_pFirstMaterial(nullptr), m_Render(render)
{
    // Taken once per group, however many meshes share the texture; the destructor gives it back.
    m_Render.AddTextureRef(handle);
}

TMergeTextureGroup::~TMergeTextureGroup()
{
    while (TMergeMaterialGroup* m = m_pFirstMaterial)
    {
        m_pFirstMaterial = m->Next();
        delete m;
    }
    if (m_Handle != 0)
        m_Render.ReleaseTextureHandle(m_Handle);
}

// Nothing to do, as DrawGroupMeshes binds the texture itself.
int32_t TMergeTextureGroup::Execute(TMergedMeshSet& /*set*/)
{
    return 0;
}

// --- the set ----------------------------------------------------------------------------------------

TMergedMeshSet::TMergedMeshSet(TRender& render)
    : m_pCurrentTexture(nullptr),
      m_CurrentFlags(0),
      m_Render(render),
      m_pOpaque(nullptr),
      m_pTranslucent(nullptr)
{
    m_CurrentMatrix.SetIdentity();
}

TMergedMeshSet::~TMergedMeshSet()
{
    for (TMergeTextureGroup** list : {&m_pOpaque, &m_pTranslucent})
    {
        while (TMergeTextureGroup* g = *list)
        {
            *list = g->Next();
            delete g;
        }
    }
}

TMergeMeshBatch* TMergedMeshSet::AddMesh(TTextureRecord* texture, uint32_t flags, const TMeshRecord& mesh,
                                         const Mat34& toLevel)
{
    // Groups are matched by handle, not by record pointer, with 0 standing for no texture.
    const int32_t handle = texture ? texture->handle : 0;
    // A reference to the chosen head pointer, so that assigning to list below updates the set
    // itself.
    TMergeTextureGroup*& list = MergeTextureKind(texture) == MERGE_TEXTURE_TRANSLUCENT ? m_pTranslucent : m_pOpaque;
    TMergeTextureGroup* group = list;
    while (group && group->m_Handle != handle)
        group = group->Next();
    if (!group)
    {
        group = new TMergeTextureGroup(m_Render, handle);
        group->m_pNext = list;
        list = group;
    }

    TMergeMaterialGroup* material = group->m_pFirstMaterial;
    while (material && material->m_Flags != flags)
        material = material->Next();
    if (!material)
    {
        material = new TMergeMaterialGroup(flags);
        material->m_pNext = group->m_pFirstMaterial;
        group->m_pFirstMaterial = material;
    }

    // Both groups are already linked into the set here, so it still owns them if the copy fails.
    // New batches go in front, so the meshes of one material draw in the reverse of the order they
    // were added.
    TMergeMeshBatch* batch = new TMergeMeshBatch(mesh, toLevel);
    batch->m_pNext = material->m_pFirstBatch;
    material->m_pFirstBatch = batch;
    return batch;
}

int32_t TMergedMeshSetGeneric::QueueBatch(TMergeMeshBatch& /*batch*/)
{
    // Without a vertex buffer nothing is streamed: Draw hands every batch to DrawMesh.
    return 0;
}

void TMergedMeshSetGeneric::Draw()
{
    DrawGroups();
}

// Each material sets its bits before its meshes are drawn. VIS_PARTIAL is passed for every mesh,
// since no visibility test is made here.
void TMergedMeshSet::DrawGroupMeshes(TMergeTextureGroup& group)
{
    m_Render.SetTexture(m_Render.GetTextureRecord(group.m_Handle));
    for (TMergeMaterialGroup* m = group.m_pFirstMaterial; m; m = m->Next())
    {
        m->Execute(*this);
        for (TMergeMeshBatch* b = m->m_pFirstBatch; b; b = b->Next())
            m_Render.DrawMesh(b->m_pRecord, VIS_PARTIAL);
    }
}

void TMergedMeshSet::DrawGroups()
{
    TRender& render = m_Render;
    const bool pushed = render.PushState();
    const bool hadCulling = (render.GetRenderFlags() & RFLAG_MESHCULLING) != 0;
    render.AddRenderFlags(RFLAG_MESHCULLING);
    render.FlushMatrices();
    render.AddStateBits(RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE);
    render.FlushState();
    for (TMergeTextureGroup* g = m_pOpaque; g; g = g->Next())
        DrawOpaqueGroup(*g);

    // Like the culling flag, the sort mode is saved separately and put back by hand after
    // PopState.
    const int32_t sortMode = render.GetSortMode();
    render.SetSortMode(1);
    render.AddStateBits(RSTATE_BLEND | RSTATE_DEPTHTEST);
    // With depth writes off, a translucent surface does not block another drawn after it, while
    // the depth test still lets opaque ones cover it.
    render.RemoveStateBits(RSTATE_DEPTHWRITE);
    for (TMergeTextureGroup* g = m_pTranslucent; g; g = g->Next())
        DrawGroupMeshes(*g);

    // Popped only if the push succeeded, which keeps the state stack balanced.
    if (pushed)
        render.PopState();
    render.SetSortMode(sortMode);
    if (!hadCulling)
        render.RemoveRenderFlags(RFLAG_MESHCULLING);
}

// Starts from no texture, flags 0 and the identity, so matrices above node n are not applied. The
// lists are not cleared, so several merges can add to one set. An unknown n returns before the set
// is touched.
int32_t MergeHierarchy(TMergedMeshSet& set, const TMergeSource& hierarchy, int32_t n)
{
    TMergeSourceNode start;
    if (!hierarchy.GetNode(n, start))
        return -1;
    set.m_pCurrentTexture = nullptr;
    set.m_CurrentFlags = 0;
    set.m_CurrentMatrix.SetIdentity();

    TMergeWalk walk{set, hierarchy, hierarchy.GetNodeCount(), 0, 0, 0};
    walk.Walk(n, start);
    dbg_Trace("MergeHierarchy: Num Meshes = %d\n", walk.meshes);
    dbg_Trace("MergeHierarchy: Num Spheres = %d\n", walk.spheres);
    return 0;
}
