// Model hierarchies: construction and ownership, queries and edits, the draw walk and the animators.
// The descriptor loader is in HierarchyLoad.cpp.
#include "library/scene/THierarchy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "library/render/TGlowSprite.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineLinear.h"
#include "library/render/MeshRecord.h"
#include "library/render/TRender.h"
#include "library/scene/HierarchyInternal.h"
#include "platform/sys/SysText.h"

namespace
{
// Not owned. It is tested before each call in this file, so a program without dynamics can still
// load, draw and free hierarchies. It has to stay set until the last master is destroyed, because
// Destroy hands bodies and shapes back only while it is there.
THierarchyDynamics* s_pDynamics = nullptr;
// Raised by hie_AddLive and lowered once by each Destroy. It is a plain integer with no lock, so
// hierarchies made or destroyed on several threads at once need a lock of the caller's.
int32_t s_iLiveCount = 0;

// World matrices saved by hie_PushMatrix. s_iMatrixTop is the next free entry and stays between 0
// and HIERARCHY_MATRIX_STACK_SIZE. Draw does not use this stack: it pushes on the renderer's own.
Mat34 s_MatrixStack[HIERARCHY_MATRIX_STACK_SIZE];
int32_t s_iMatrixTop = 0;

Mat34 Identity()
{
    Mat34 m;
    m.SetIdentity();
    return m;
}

// Rotation about X, Y or Z (0, 1, 2); any other axis rotates nothing.
Mat34 AxisRotation(int32_t axis, float angle)
{
    Mat34 m = Identity();
    if (axis == 0)
        m.RotateX(angle);
    else if (axis == 1)
        m.RotateY(angle);
    else if (axis == 2)
        m.RotateZ(angle);
    return m;
}

// Where the colour and texture coordinates of a record's vertices lie. Polygon lists and the two
// vertex-indexed types each have their own layout; indexed-corner records (type 1) keep them per
// corner.
struct TVertexLayout
{
    uint8_t* first;
    int32_t count;
    size_t stride;
    size_t colourAt;
    size_t uAt;
};

// Calls fn(colour pointer, u pointer) for every vertex (every corner of a type-1 record).
template <typename Fn>
void ForEachVertex(TMeshRecord* record, Fn fn)
{
    // A mesh table entry may be null, so callers can pass one straight in without a test of their
    // own.
    if (!record)
        return;
    uint8_t* data = static_cast<uint8_t*>(record->Data());
    const uint32_t count = record->Count();
    switch (record->Type())
    {
    case MESH_POLYGONLIST:
    {
        uint8_t* p = data;
        for (uint32_t k = 0; k < count; ++k)
        {
            // Polygons differ in size, so the start of each is known only after walking the one
            // before. With n = 4 the positions run from byte 16 to 64, the 24-byte attributes from
            // 64 to 160, and the next polygon starts at 160.
            const uint32_t n = mem_LoadU32(p);
            uint8_t* attributes = p + 16 + size_t(n) * 12;
            for (uint32_t i = 0; i < n; ++i)
            {
                uint8_t* a = attributes + size_t(i) * 24;
                fn(a + 12, a + 16);
            }
            p = attributes + size_t(n) * 24;
        }
        break;
    }
    case MESH_INDEXEDCORNERS:
    {
        // Here Count() gives the triangles, while the vertex count is the first word of the data
        // and is needed only to step over the 12-byte positions.
        const uint32_t vertexCount = mem_LoadU32(data);
        uint8_t* triangles = data + 4 + size_t(vertexCount) * 12;
        for (uint32_t t = 0; t < count; ++t)
        {
            // In each 96-byte triangle the three colours are packed together from byte 24 and the
            // three u, v pairs from byte 36. Corner 2 therefore has its colour at 32 and its u at
            // 52.
            uint8_t* tri = triangles + size_t(t) * 96;
            for (int c = 0; c < 3; ++c)
                fn(tri + 24 + c * 4, tri + 36 + c * 8);
        }
        break;
    }
    case MESH_INDEXEDCOLOURED:
    case MESH_INDEXEDLIT:
    {
        const bool lit = record->Type() == MESH_INDEXEDLIT;
        const size_t stride = lit ? 36 : 24;
        const size_t colourAt = lit ? 24 : 12;
        // For both vertex-indexed types the loop bound is the vertex count stored in the data, not
        // Count(). Each vertex is visited once however many triangles use it, so an edit that adds
        // to a value is applied once.
        const uint32_t vertexCount = mem_LoadU32(data);
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            uint8_t* vertex = data + 4 + size_t(v) * stride;
            fn(vertex + colourAt, vertex + colourAt + 4);
        }
        break;
    }
    default:
        break;
    }
}

// The first mesh node down the first-child chain of node.
THierarchyNode* FirstMeshBelow(THierarchyNode* node)
{
    // Only first children are followed, so a mesh that is a later sibling is not found, and node
    // itself is not considered. An animator that changes texture coordinates therefore acts on a
    // single mesh.
    for (THierarchyNode* n = node->m_pFirstChild; n; n = n->m_pFirstChild)
    {
        if (n->m_uKind == HNODE_MESH)
            return n;
    }
    return nullptr;
}

// Fields a transform subtype reads, so that the loader can refuse a node that lacks them.
int32_t FieldsNeeded(uint32_t subtype)
{
    // For the subtypes animated below, the count is the highest field number read plus one: the
    // slider reads up to field 4 and needs 5, the rotator up to field 2 and needs 3. Keep these in
    // step with Animate and DrawTransform when a subtype starts to read another field.
    switch (subtype)
    {
    case HSUB_FOLLOWBODY:
    case HSUB_TEXTUREPAIR:
        return 9;
    case HSUB_TURNED:
        return 2;
    case HSUB_ROTATOR:
        return 3;
    case HSUB_SLIDER:
        return 5;
    case HSUB_FLIPBOOK:
        return 4;
    case HSUB_TEXTURESCROLL:
    case HSUB_SPINNER:
    case HSUB_SWITCHED:
        return 1;
    default:
        return 0;
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared state

void hie_SetRender(TRender* render)
{
    // The renderer is not owned. It should outlive the hierarchies: once it is null, Destroy falls
    // back to std::free for mesh records and leaves textures unreleased.
    g_pRender = render;
}

TRender* hie_GetRender()
{
    return g_pRender;
}

void hie_SetDynamics(THierarchyDynamics* dynamics)
{
    s_pDynamics = dynamics;
}

THierarchyDynamics* hie_GetDynamics()
{
    return s_pDynamics;
}

int32_t hie_GetTextureKind(const TTextureRecord* record)
{
    if (!record)
        return 0;
    return record->kind;
}

std::mutex& hie_TextureLock()
{
    // A local static is built on the first call, and the language makes that safe between threads,
    // so the lock can be used during start-up whatever the order of static construction.
    static std::mutex lock;
    return lock;
}

// Destroy lowers the count without a test, so each way of constructing a hierarchy must come
// through here exactly once before Destroy can run. The copy constructor does it straight after
// Clear.
void hie_AddLive()
{
    ++s_iLiveCount;
}

int32_t THierarchy::GetLiveCount()
{
    return s_iLiveCount;
}

int32_t hie_FieldsNeeded(uint32_t subtype)
{
    return FieldsNeeded(subtype);
}

// ---------------------------------------------------------------------------------------------------
// The matrix stack

void hie_SetMatrix(const Mat34& m)
{
    if (g_pRender)
        g_pRender->SetWorldMatrix(m);
}

// Puts m beneath the current world matrix, in the same order of factors as DrawTransform uses for
// a node under its parent, so m is given in the frame that is current at the call.
void hie_MultMatrix(const Mat34& m)
{
    if (!g_pRender)
        return;
    Mat34 world;
    g_pRender->GetWorldMatrix(&world);
    Mat34 product;
    m.Multiply(&product, world);
    g_pRender->SetWorldMatrix(product);
}

// Saves the world matrix and leaves it in force. On false nothing was saved, and the caller must
// then leave out the matching pop, or it would take an outer caller's entry.
bool hie_PushMatrix()
{
    if (!g_pRender)
        return false;
    if (s_iMatrixTop >= HIERARCHY_MATRIX_STACK_SIZE)
    {
        dbg_Printf("hie_PushMatrix: the matrix stack is full (%d entries)\n", HIERARCHY_MATRIX_STACK_SIZE);
        return false;
    }
    g_pRender->GetWorldMatrix(&s_MatrixStack[s_iMatrixTop]);
    ++s_iMatrixTop;
    return true;
}

bool hie_PopMatrix()
{
    if (!g_pRender)
        return false;
    if (s_iMatrixTop <= 0)
    {
        dbg_Printf("hie_PopMatrix: the matrix stack is empty\n");
        return false;
    }
    --s_iMatrixTop;
    g_pRender->SetWorldMatrix(s_MatrixStack[s_iMatrixTop]);
    return true;
}

int32_t hie_GetMatrixStackDepth()
{
    return s_iMatrixTop;
}

// ---------------------------------------------------------------------------------------------------
// THierarchyNode

THierarchyNode::THierarchyNode() noexcept
    : m_uKind(0),
      m_iIndex(0),
      m_pParent(nullptr),
      m_pNextSibling(nullptr),
      m_pFirstChild(nullptr),
      m_uSubtype(0),
      m_iDataSize(0),
      m_iFieldCount(0),
      m_pFieldOffsets(nullptr),
      m_pData(nullptr),
      m_pFieldKinds(nullptr),
      m_pOwnedBody(nullptr)
{
}

// Frees only the three blocks that AddField grows with realloc. m_pOwnedBody is left alone:
// THierarchy::Destroy gives it to the dynamics before the node array is deleted.
THierarchyNode::~THierarchyNode()
{
    std::free(m_pFieldOffsets);
    std::free(m_pData);
    std::free(m_pFieldKinds);
}

// Appends a field and returns the bytes it took, rounded up to four so that each field starts on a
// word: size 5 takes 8. A null value leaves the field zeroed. The blocks may move, so pointers
// into the data from before the call, such as GetFieldText's, are no longer valid.
int32_t THierarchyNode::AddField(char kind, int32_t size, const void* value)
{
    if (size < 0)
        size = 0;
    const int32_t rounded = (size + 3) & ~3;
    const size_t dataBytes = size_t(m_iDataSize) + size_t(rounded);
    // A request for zero bytes may make realloc return null, which would look like running out of
    // memory, so at least one byte is asked for.
    auto* data = static_cast<uint8_t*>(std::realloc(m_pData, dataBytes ? dataBytes : 1));
    if (!data)
        dbg_OutOfMemory(long(dataBytes));
    // Each grown block is stored at once, since realloc has already given up the old one. The
    // field count and data size change only at the end, when all three blocks are large enough.
    m_pData = data;
    auto* offsets = static_cast<int32_t*>(std::realloc(m_pFieldOffsets, sizeof(int32_t) * size_t(m_iFieldCount + 1)));
    if (!offsets)
        dbg_OutOfMemory(long(sizeof(int32_t) * size_t(m_iFieldCount + 1)));
    m_pFieldOffsets = offsets;
    auto* kinds = static_cast<char*>(std::realloc(m_pFieldKinds, size_t(m_iFieldCount + 1)));
    if (!kinds)
        dbg_OutOfMemory(long(m_iFieldCount + 1));
    m_pFieldKinds = kinds;

    m_pFieldOffsets[m_iFieldCount] = m_iDataSize;
    std::memset(m_pData + m_iDataSize, 0, size_t(rounded));
    if (value && size > 0)
        std::memcpy(m_pData + m_iDataSize, value, size_t(size));
    m_pFieldKinds[m_iFieldCount] = kind;
    ++m_iFieldCount;
    m_iDataSize += rounded;
    return rounded;
}

// Sets the parent pointers of everything below node; node's own parent is left as it was.
// DrawTransform and DrawTexture look upwards through these pointers, so this must run after the
// tree is linked and before it is drawn. The recursion goes as deep as the tree.
void THierarchyNode::LinkChildren(THierarchyNode* node)
{
    if (!node)
        return;
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
    {
        child->m_pParent = node;
        // A plain transform directly under a follow-body node becomes a group, so DrawNode passes
        // straight through it to its children and its matrix no longer takes part in the drawing.
        if (child->m_uKind == HNODE_TRANSFORM && child->m_uSubtype == HSUB_PLAIN && node->m_uSubtype == HSUB_FOLLOWBODY)
            child->m_uKind = HNODE_GROUP;
        LinkChildren(child);
    }
}

// Held to the integer range: a float stored in or read from an integer field must not be undefined.
static int32_t FloatToFieldInt(float f)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here
    // and becomes 0. The rest of this branch is at or below the lowest integer and is held to it.
    if (!(f > -2147483648.0f))
        return f != f ? 0 : INT32_MIN;
    // As a float this limit rounds up to 2^31, so the test catches precisely the values that do
    // not fit. The largest float below it, 2147483520, still converts. The conversion drops the
    // fraction, so -2.7 gives -2.
    if (f >= 2147483647.0f)
        return INT32_MAX;
    return int32_t(f);
}

// Converts according to the kind the field was stored with, so callers need not know whether the
// descriptor gave an integer or a real. A missing field and a text field both give 0, which cannot
// be told from a stored 0.
int32_t THierarchyNode::GetFieldInt(int32_t n) const
{
    if (n < 0 || n >= m_iFieldCount)
        return 0;
    const uint8_t* p = m_pData + m_pFieldOffsets[n];
    switch (m_pFieldKinds[n])
    {
    case 'I':
        return int32_t(mem_LoadU32(p));
    case 'F':
        return FloatToFieldInt(mem_LoadF32(p));
    default:
        return 0;
    }
}

float THierarchyNode::GetFieldFloat(int32_t n) const
{
    if (n < 0 || n >= m_iFieldCount)
        return 0.0f;
    const uint8_t* p = m_pData + m_pFieldOffsets[n];
    switch (m_pFieldKinds[n])
    {
    case 'F':
        return mem_LoadF32(p);
    case 'I':
        return float(int32_t(mem_LoadU32(p)));
    default:
        return 0.0f;
    }
}

// A real field keeps its kind and takes the converted value, which is exact up to 2^24: 16777217
// is stored as 16777216. A field of another kind is overwritten and becomes an integer, and an
// absent field is ignored.
void THierarchyNode::SetFieldInt(int32_t n, int32_t value)
{
    if (n < 0 || n >= m_iFieldCount)
        return;
    uint8_t* p = m_pData + m_pFieldOffsets[n];
    if (m_pFieldKinds[n] == 'F')
    {
        mem_StoreF32(p, float(value));
        return;
    }
    mem_StoreU32(p, uint32_t(value));
    m_pFieldKinds[n] = 'I';
}

// The mirror of SetFieldInt: an integer field stays an integer and loses the fraction, so 0.75 is
// stored as 0. An animator that keeps a running value, such as the slider's position, needs a real
// field to advance by small steps.
void THierarchyNode::SetFieldFloat(int32_t n, float value)
{
    if (n < 0 || n >= m_iFieldCount)
        return;
    uint8_t* p = m_pData + m_pFieldOffsets[n];
    if (m_pFieldKinds[n] == 'I')
    {
        mem_StoreU32(p, uint32_t(FloatToFieldInt(value)));
        return;
    }
    mem_StoreF32(p, value);
    m_pFieldKinds[n] = 'F';
}

// Points into the node's own data, so it lasts until the next AddField or the end of the node.
// AddField copies just the size it is given, so the terminating zero must be counted in it: four
// letters stored with size 4 get no padding to end them.
const char* THierarchyNode::GetFieldText(int32_t n) const
{
    if (n < 0 || n >= m_iFieldCount || m_pFieldKinds[n] != 'S')
        return nullptr;
    return reinterpret_cast<const char*>(m_pData + m_pFieldOffsets[n]);
}

// Reads the first four data bytes as they are, whatever the kind of field 0. A real 0.0 and an
// integer 0 both read as 0, but a real 1.0 reads as 0x3F800000, which matters where the value is
// compared with 1.
uint32_t THierarchyNode::GetWord0() const
{
    return m_iDataSize >= 4 ? mem_LoadU32(m_pData) : 0u;
}

void THierarchyNode::SetWord0(uint32_t value)
{
    if (m_iDataSize >= 4)
        mem_StoreU32(m_pData, value);
}

// ---------------------------------------------------------------------------------------------------
// Construction and ownership

void THierarchy::Clear()
{
    // Gives every constructor a state that Destroy can take apart: null pointers and zero counts.
    // It must come first, since a failure while loading or copying goes straight to Destroy. It
    // frees nothing, so it is not a way to empty a hierarchy already in use.
    m_LimitMin = m_LimitMax = Vec3{0.0f, 0.0f, 0.0f};
    m_fOwnerFloat = 0.0f;
    m_BodyBoxMin = m_BodyBoxMax = Vec3{0.0f, 0.0f, 0.0f};
    std::memset(m_BendReals, 0, sizeof m_BendReals);
    std::memset(m_OwnerBlock1, 0, sizeof m_OwnerBlock1);
    m_pKeptShape = m_pBendShapes[0] = m_pBendShapes[1] = nullptr;
    m_BendPending = m_SplitPending = 0;
    m_bSolid = false;
    m_bInstance = false;
    m_bTranslucent = false;
    m_bSortEnabled = true;
    m_pOverrideTexture = nullptr;
    m_iCurrentSortMode = 0;
    m_CurrentMaterial = THierarchyMaterial{{0.0f, 0.0f, 0.0f, 0.0f}, 0};
    std::memset(m_OwnerBlock2, 0, sizeof m_OwnerBlock2);
    m_pCurrentTexture = nullptr;
    m_RenderFlags = 0x180;
    m_pOriginalVertices = nullptr;
    m_RootNode = -1;
    m_bFirstMesh = m_bMeshError = m_bWasted = 0;
    m_bCanBend = m_bCanSplit = 0;
    m_pBendMarks = nullptr;
    std::memset(m_BendMarkAngles, 0, sizeof m_BendMarkAngles);
    m_BendMarkPivot = Vec3{0.0f, 0.0f, 0.0f};
    m_BendMarkReferenceZ = 0.0f;
    m_bBendMarked = 0;
    m_pNodes = nullptr;
    m_iNodeCount = 0;
    m_iTextureCount = 0;
    m_pMaterials = nullptr;
    m_iMaterialCount = 0;
    m_ppMeshes = nullptr;
    m_iMeshCount = 0;
    m_pMatrices = nullptr;
    m_pMatrixMarks = nullptr;
    m_iMatrixCount = 0;
    m_pRanges = nullptr;
    m_iRangeCount = 0;
    m_pMatrixNames = nullptr;
    m_iLineSetCount = 0;
    m_pLineSets = nullptr;
    m_iBodyCount = 0;
    m_ppBodies = nullptr;
    m_pBodyNames = nullptr;
    m_iLightCount = 0;
    m_pLights = nullptr;
    m_pOwner1 = nullptr;
    std::memset(m_OwnerWords2, 0, sizeof m_OwnerWords2);
    m_pOwner2 = nullptr;
    std::memset(m_OwnerBlock3, 0, sizeof m_OwnerBlock3);
    std::memset(m_OwnerWords3, 0, sizeof m_OwnerWords3);
    std::memset(m_OwnerBlock4, 0, sizeof m_OwnerBlock4);
    m_RadiusMatrix.SetIdentity();
    m_OwnerWord2 = 0;
    m_BaseMatrix.SetIdentity();
    m_fRadius = 0.0f;
    m_iBodyNode = -1;
    m_bFlag3 = m_bFlag4 = 0;
    std::memset(m_OwnerBytes, 0, sizeof m_OwnerBytes);
    m_bSecondTexture = false;
}

// The name and the texture substitutions are set before Load so that they are in place while it
// runs.
THierarchy::THierarchy(const char* name, const char* old1, const char* new1, const char* old2, const char* new2)
    : m_TextureNames(5)
{
    Clear();
    m_Name = name;
    m_OldTexture1 = old1;
    m_NewTexture1 = new1;
    m_OldTexture2 = old2;
    m_NewTexture2 = new2;
    TBuffer descriptor = GetAsset(name);
    try
    {
        Load(descriptor);
    }
    catch (...)
    {
        // A constructor that throws gets no destructor call, so what was loaded so far is freed
        // here. For the same reason Destroy does not run twice on one object.
        Destroy();
        throw;
    }
}

THierarchy::THierarchy(const TBuffer& buffer) : m_TextureNames(5)
{
    Clear();
    m_Name = "Initialized with buffer";
    try
    {
        Load(buffer);
    }
    catch (...)
    {
        Destroy();
        throw;
    }
}

// Makes an instance that shares the master's nodes, matrices, materials, ranges and bodies and has
// its own mesh records. The master must outlive it. Edits to shared pools, such as SetNodeMatrix
// or Animate, show in the master and in all its instances. Drawing choices such as solid and
// translucent start from Clear's defaults.
THierarchy::THierarchy(THierarchy& master) : m_TextureNames(5)
{
    Clear();
    hie_AddLive();
    m_Name = master.m_Name;
    m_RenderFlags = master.m_RenderFlags;
    m_LimitMin = master.m_LimitMin;
    m_LimitMax = master.m_LimitMax;
    m_fOwnerFloat = master.m_fOwnerFloat;
    m_BodyBoxMin = master.m_BodyBoxMin;
    m_BodyBoxMax = master.m_BodyBoxMax;
    std::memcpy(m_BendReals, master.m_BendReals, sizeof m_BendReals);
    std::memcpy(m_OwnerBlock1, master.m_OwnerBlock1, sizeof m_OwnerBlock1);
    std::memcpy(m_OwnerBlock2, master.m_OwnerBlock2, sizeof m_OwnerBlock2);
    m_RootNode = master.m_RootNode;
    m_bFirstMesh = master.m_bFirstMesh;
    m_bMeshError = master.m_bMeshError;
    m_bWasted = master.m_bWasted;
    m_bCanBend = master.m_bCanBend;
    m_bCanSplit = master.m_bCanSplit;
    std::memcpy(m_OwnerWords2, master.m_OwnerWords2, sizeof m_OwnerWords2);
    std::memcpy(m_OwnerBlock3, master.m_OwnerBlock3, sizeof m_OwnerBlock3);
    std::memcpy(m_OwnerWords3, master.m_OwnerWords3, sizeof m_OwnerWords3);
    std::memcpy(m_OwnerBlock4, master.m_OwnerBlock4, sizeof m_OwnerBlock4);
    m_OwnerWord2 = master.m_OwnerWord2;
    m_BaseMatrix = master.m_BaseMatrix;
    m_BendPending = master.m_BendPending;
    m_SplitPending = master.m_SplitPending;
    m_bFlag3 = master.m_bFlag3;
    m_CurrentMaterial = master.m_CurrentMaterial;
    m_iCurrentSortMode = master.m_iCurrentSortMode;

    // Shared pools: the copy only points at them.
    m_pNodes = master.m_pNodes;
    m_iNodeCount = master.m_iNodeCount;
    m_pMaterials = master.m_pMaterials;
    m_iMaterialCount = master.m_iMaterialCount;
    m_pMatrices = master.m_pMatrices;
    m_pMatrixMarks = master.m_pMatrixMarks;
    m_iMatrixCount = master.m_iMatrixCount;
    m_pRanges = master.m_pRanges;
    m_iRangeCount = master.m_iRangeCount;
    m_pMatrixNames = master.m_pMatrixNames;
    m_pLineSets = master.m_pLineSets;
    m_iLineSetCount = master.m_iLineSetCount;
    m_ppBodies = master.m_ppBodies;
    m_pBodyNames = master.m_pBodyNames;
    m_iBodyCount = master.m_iBodyCount;
    m_pLights = master.m_pLights;
    m_iLightCount = master.m_iLightCount;
    m_pKeptShape = master.m_pKeptShape;
    m_pBendShapes[0] = master.m_pBendShapes[0];
    m_pBendShapes[1] = master.m_pBendShapes[1];
    m_pOriginalVertices = master.m_pOriginalVertices;

    m_iTextureCount = master.m_iTextureCount;
    // Only the record pointers are copied, and no reference is taken on them. To match, Destroy
    // releases the slots of a master alone.
    for (int32_t i = 0; i < master.m_TextureSlots.Capacity(); ++i)
        m_TextureSlots[i] = *master.m_TextureSlots.Peek(i);
    // The position of the walk is kept in the master's map, not in a local, so only one copy of a
    // given master should be under way at a time.
    master.m_TextureNames.StartIteration();
    TString key;
    int32_t slot = 0;
    while (master.m_TextureNames.NextEntry(key, slot))
        m_TextureNames.Insert(key, slot);

    // The copy is the instance from here on, so a failure below frees only what it owns.
    m_bInstance = true;
    m_iMeshCount = master.m_iMeshCount;
    try
    {
        if (m_iMeshCount > 0)
        {
            // The entries start as null, so a failure part-way, or an entry skipped below, leaves
            // nothing that Destroy would wrongly free.
            m_ppMeshes = new TMeshRecord*[size_t(m_iMeshCount)]();
            TRender* render = g_pRender;
            for (int32_t i = 0; i < m_iMeshCount; ++i)
            {
                const TMeshRecord* source = master.m_ppMeshes[i];
                // Only the renderer can tell the size of a record, so without one the instance
                // keeps null entries. The code that draws or edits meshes tests for null.
                const int32_t size = render && source ? render->GetMeshSize(source) : 0;
                if (size <= 0)
                    continue;
                // The renderer frees records with std::free, so copies are made the same way.
                void* copy = std::malloc(size_t(size));
                if (!copy)
                    dbg_OutOfMemory(long(size));
                std::memcpy(copy, source, size_t(size));
                m_ppMeshes[i] = static_cast<TMeshRecord*>(copy);
            }
        }
    }
    catch (...)
    {
        Destroy();
        throw;
    }
}

THierarchy::~THierarchy()
{
    Destroy();
}

// Frees what this hierarchy owns: an instance its bend marks, mesh records and override texture, a
// master the shared pools as well. The loops need the counts, so those are cleared only after
// them.
void THierarchy::Destroy()
{
    TRender* render = g_pRender;
    auto freeMesh = [render](TMeshRecord* mesh) {
        if (!mesh)
            return;
        if (render)
            render->FreeMesh(mesh);
        else
            std::free(mesh);
    };

    // Each hierarchy bends its own meshes, so each has marks of its own.
    for (int32_t i = 0; m_pBendMarks && i < m_iMeshCount; ++i)
        std::free(m_pBendMarks[i]);
    std::free(m_pBendMarks);
    m_pBendMarks = nullptr;
    if (m_bInstance)
    {
        for (int32_t i = 0; m_ppMeshes && i < m_iMeshCount; ++i)
            freeMesh(m_ppMeshes[i]);
    }
    else
    {
        for (int32_t i = 0; m_ppMeshes && i < m_iMeshCount; ++i)
        {
            freeMesh(m_ppMeshes[i]);
            if (m_pOriginalVertices)
                std::free(m_pOriginalVertices[i]);
        }
        for (int32_t i = 0; i < m_TextureSlots.Capacity(); ++i)
        {
            TTextureRecord* record = *m_TextureSlots.Peek(i);
            if (record && render)
                render->ReleaseTexture(record);
        }
        // The bodies go before the shapes handled below, so no body of the table is still there
        // when a shape is destroyed.
        for (int32_t i = 0; m_ppBodies && i < m_iBodyCount; ++i)
        {
            if (m_ppBodies[i] && s_pDynamics)
                s_pDynamics->DestroyBody(m_ppBodies[i]);
        }
        if (s_pDynamics)
        {
            // While the body wears the bent shape the kept shape is the one left over.
            if (m_pBendShapes[0])
                s_pDynamics->DestroyShape(m_pBendShapes[0]);
            // At most one of the kept shape and m_pBendShapes[1] is destroyed here: while a kept
            // shape is set, the other is left alone.
            if (m_pKeptShape)
                s_pDynamics->DestroyShape(m_pKeptShape);
            else if (m_pBendShapes[1])
                s_pDynamics->DestroyShape(m_pBendShapes[1]);
        }
        // These bodies are reachable only through their nodes, so they must go before the node
        // array is deleted.
        for (int32_t i = 0; m_pNodes && i < m_iNodeCount; ++i)
        {
            THierarchyNode& node = m_pNodes[i];
            if (node.m_uKind == HNODE_TRANSFORM && node.m_uSubtype == HSUB_BODYOWNER && node.m_pOwnedBody && s_pDynamics)
                s_pDynamics->DestroyBody(node.m_pOwnedBody);
        }
        delete[] m_pNodes;
        delete[] m_pMaterials;
        delete[] m_pMatrices;
        delete[] m_pMatrixMarks;
        delete[] m_pRanges;
        delete[] m_pMatrixNames;
        delete[] m_pLineSets;
        delete[] m_ppBodies;
        delete[] m_pBodyNames;
        delete[] m_pLights;
        delete[] m_pOriginalVertices;
        std::free(m_pOwner1);
        std::free(m_pOwner2);
    }
    // A copy may have been drawn solid too; its override texture is its own.
    if (m_pOverrideTexture && render)
        render->ReleaseTexture(m_pOverrideTexture);
    delete[] m_ppMeshes;

    m_pOverrideTexture = nullptr;
    m_ppMeshes = nullptr;
    m_iMeshCount = 0;
    m_pNodes = nullptr;
    m_iNodeCount = 0;
    m_pMaterials = nullptr;
    m_pMatrices = nullptr;
    m_pMatrixMarks = nullptr;
    m_pRanges = nullptr;
    m_pMatrixNames = nullptr;
    m_pLineSets = nullptr;
    m_ppBodies = nullptr;
    m_pBodyNames = nullptr;
    m_pLights = nullptr;
    m_pOriginalVertices = nullptr;
    m_pOwner1 = m_pOwner2 = nullptr;
    --s_iLiveCount;
}

// ---------------------------------------------------------------------------------------------------
// Queries and edits

void THierarchy::SetNodeMatrix(int32_t n, const Mat34& m)
{
    // The node's kind is not looked at: its index is taken as a matrix number, so n should be a
    // transform. For a mesh node with index 2 this would replace matrix 2. The matrix is the
    // shared one, so a change made through a copy reaches the master too.
    const THierarchyNode* node = GetNode(n);
    if (node && node->m_iIndex >= 0 && node->m_iIndex < m_iMatrixCount)
        m_pMatrices[node->m_iIndex] = m;
}

void THierarchy::GetNodeMatrix(Mat34* out, int32_t n) const
{
    if (n >= 0 && n < m_iNodeCount)
    {
        const int32_t index = m_pNodes[n].m_iIndex;
        if (index >= 0 && index < m_iMatrixCount)
        {
            *out = m_pMatrices[index];
            return;
        }
    }
    out->SetIdentity();
}

TTextureRecord* THierarchy::GetTexture(int32_t n) const
{
    TTextureRecord* const* slot = m_TextureSlots.Peek(n);
    return slot ? *slot : nullptr;
}

// Nothing is released here. The caller gets the previous record and with it the duty to release
// it, while a master's Destroy releases the new one. For a negative n the record is not stored and
// stays the caller's.
TTextureRecord* THierarchy::SetTexture(int32_t n, TTextureRecord* record)
{
    if (n < 0)
        return nullptr;
    TTextureRecord** slot = m_TextureSlots.At(n);
    TTextureRecord* previous = *slot;
    *slot = record;
    return previous;
}

// The name is case-folded and cut to HIERARCHY_TEXTURE_NAME_MAX characters before the lookup, so
// two longer names that agree up to that length find the same slot. A null name is looked up as
// empty text.
int32_t THierarchy::FindTextureSlot(const char* name) const
{
    char lowered[HIERARCHY_TEXTURE_NAME_MAX + 1];
    size_t i = 0;
    for (; name && name[i] && i < size_t(HIERARCHY_TEXTURE_NAME_MAX); ++i)
        lowered[i] = sys_FoldCase(name[i]);
    lowered[i] = '\0';
    int32_t slot = -1;
    if (!m_TextureNames.Find(lowered, slot))
        return -1;
    return slot;
}

// With -666 this is entry 0 of the body table, whatever the nodes say. With any other n it is the
// body of the first body node in array order, whose place is remembered in m_iBodyNode after the
// first search.
TRigidBody* THierarchy::GetBody(int32_t n)
{
    if (n == -666)
        return m_iBodyCount > 0 && m_ppBodies ? m_ppBodies[0] : nullptr;
    if (m_iBodyNode < 0)
    {
        for (int32_t i = 0; i < m_iNodeCount; ++i)
        {
            if (m_pNodes[i].m_uKind == HNODE_BODY)
            {
                m_iBodyNode = i;
                break;
            }
        }
        if (m_iBodyNode < 0)
            return nullptr;
    }
    const int32_t index = m_pNodes[m_iBodyNode].m_iIndex;
    return index >= 0 && index < m_iBodyCount ? m_ppBodies[index] : nullptr;
}

// Joins the body of every other body node to the main one. It does nothing while m_iBodyNode is
// still -1, as it is in a fresh copy, so GetBody must have found the node first. The same holds
// for StepChildBodies and InterpolateChildBodies.
void THierarchy::AttachChildBodies()
{
    if (m_iBodyNode < 0 || !s_pDynamics)
        return;
    TRigidBody* main = GetBody(0);
    if (!main)
        return;
    for (int32_t i = 0; i < m_iNodeCount; ++i)
    {
        const THierarchyNode& node = m_pNodes[i];
        if (i == m_iBodyNode || node.m_uKind != HNODE_BODY || node.m_iIndex < 0 || node.m_iIndex >= m_iBodyCount)
            continue;
        if (TRigidBody* child = m_ppBodies[node.m_iIndex])
            s_pDynamics->AttachChild(main, child);
    }
}

void THierarchy::StepChildBodies(float dt)
{
    if (m_iBodyNode < 0 || !s_pDynamics)
        return;
    if (TRigidBody* main = GetBody(0))
        s_pDynamics->StepChildren(main, dt);
}

// Tells two empty cases apart: -1 when no body node is known, 0 when the node is known but there
// is no body or no dynamics. Otherwise the result is the dynamics' own.
int32_t THierarchy::InterpolateChildBodies(float t)
{
    if (m_iBodyNode < 0)
        return -1;
    TRigidBody* main = GetBody(0);
    // Without the dynamics there are no bodies, and so no children to count.
    if (!main || !s_pDynamics)
        return 0;
    return s_pDynamics->InterpolateChildren(main, t);
}

// Carries the matrix from the start node in m_RadiusMatrix and the largest reach so far in
// m_fRadius. Body-owner nodes add no matrix, just as when drawing. These members are shared by the
// whole walk, so two walks on one hierarchy must not overlap.
void THierarchy::RadiusWalk(THierarchyNode* node)
{
    const bool transform = node->m_uKind == HNODE_TRANSFORM && node->m_uSubtype != HSUB_BODYOWNER;
    Mat34 kept;
    if (transform)
    {
        kept = m_RadiusMatrix;
        m_pMatrices[node->m_iIndex].Multiply(&m_RadiusMatrix, kept);
    }
    else if (node->m_uKind == HNODE_MESH)
    {
        const TMeshRecord* mesh = m_ppMeshes[node->m_iIndex];
        if (mesh)
        {
            Vec3 centre;
            m_RadiusMatrix.TransformPoint(&centre, Vec3{mesh->centre[0], mesh->centre[1], mesh->centre[2]});
            // The farthest point of the mesh's sphere from the origin: a centre at (3, 0, 4) is 5
            // away, and with radius 2 it reaches 7. The radius is added as stored, which holds for
            // matrices that only turn and move.
            const float reach = centre.Length() + mesh->radius;
            if (reach > m_fRadius)
                m_fRadius = reach;
        }
    }
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        RadiusWalk(child);
    if (transform)
        m_RadiusMatrix = kept;
}

// The walk starts from identity and applies node n's own matrix, so the result is measured about
// the origin of the frame that n sits in, not the root's. An n without a node, or one with no mesh
// below it, gives 0.
float THierarchy::GetRadius(int32_t n)
{
    m_RadiusMatrix.SetIdentity();
    m_fRadius = 0.0f;
    if (THierarchyNode* node = GetNode(n))
        RadiusWalk(node);
    return m_fRadius;
}

// Bits set in mask come from value, the others stay: value 0x00FF0000 with the same mask turns
// 0x00102030 into 0x00FF2030. A mesh used by several nodes is written several times, with the same
// result.
void THierarchy::SetMeshColour(uint32_t value, uint32_t mask)
{
    for (int32_t i = 0; i < m_iNodeCount; ++i)
    {
        const THierarchyNode& node = m_pNodes[i];
        if (node.m_uKind != HNODE_MESH)
            continue;
        ForEachVertex(m_ppMeshes[node.m_iIndex], [value, mask](uint8_t* colour, uint8_t*) {
            mem_StoreU32(colour, (value & mask) | (mem_LoadU32(colour) & ~mask));
        });
    }
}

// Unlike SetMeshColour, the mask names the bits to keep, and value is added whole: value
// 0x00110000 and keep 0xFF00FF00 turn 0x80203040 into 0x80113000. It goes through the mesh table,
// so meshes that no node uses are changed too.
void THierarchy::SetPackedColour(uint32_t value, uint32_t keep)
{
    for (int32_t i = 0; m_ppMeshes && i < m_iMeshCount; ++i)
    {
        TMeshRecord* mesh = m_ppMeshes[i];
        if (!mesh || mesh->Type() != MESH_INDEXEDCORNERS)
            continue;
        ForEachVertex(mesh, [value, keep](uint8_t* colour, uint8_t*) {
            mem_StoreU32(colour, value | (keep & mem_LoadU32(colour)));
        });
    }
}

float THierarchy::Scale(float s)
{
    float radius = 0.0f;
    for (int32_t i = 0; m_ppMeshes && i < m_iMeshCount; ++i)
    {
        TMeshRecord* mesh = m_ppMeshes[i];
        if (!mesh)
            continue;
        mesh->radius *= s;
        radius = mesh->radius;
        if (mesh->Type() != MESH_INDEXEDCORNERS)
            continue;
        uint8_t* data = static_cast<uint8_t*>(mesh->Data());
        const uint32_t vertexCount = mem_LoadU32(data);
        // The positions are treated as one flat run of floats after the count, so 10 vertices make
        // 30 steps.
        for (uint32_t k = 0; k < vertexCount * 3; ++k)
        {
            uint8_t* p = data + 4 + size_t(k) * 4;
            mem_StoreF32(p, mem_LoadF32(p) * s);
        }
    }
    return radius;
}

void THierarchy::FreezeAnimators(bool freeze)
{
    for (int32_t i = 0; i < m_iNodeCount; ++i)
    {
        THierarchyNode& node = m_pNodes[i];
        if (node.m_uKind != HNODE_TRANSFORM)
            continue;
        switch (node.m_uSubtype)
        {
        case HSUB_ROTATOR:
        case HSUB_SLIDER:
            // The top bit of the axis field serves as the frozen mark, which Animate tests before
            // it reads the axis. The axis itself survives, so unfreezing carries on as before.
            node.SetWord0(freeze ? node.GetWord0() | 0x80000000u : node.GetWord0() & 0x7FFFFFFFu);
            break;
        case HSUB_TEXTURESCROLL:
        case HSUB_SPINNER:
            // The speed itself is cleared, and zero bits mean 0 for an integer and a real alike.
            // It is not kept anywhere, so a later call with freeze false leaves these nodes still.
            if (freeze)
                node.SetWord0(0);
            break;
        case HSUB_SWITCHED:
            if (freeze)
                node.SetWord0(0);
            else
                node.SetFieldInt(0, 1);
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Animation

void THierarchy::Animate(float dt, float factor)
{
    // Goes through the node array, not the tree, so animators in hidden branches move on too. The
    // results stay in the node fields and matrices, which copies share: animating a master and its
    // copy in one frame moves those twice.
    for (int32_t i = 0; i < m_iNodeCount; ++i)
    {
        THierarchyNode& node = m_pNodes[i];
        if (node.m_uKind != HNODE_TRANSFORM)
            continue;
        // Taken before the subtype is known, so every transform node must have a valid matrix
        // index.
        Mat34& matrix = m_pMatrices[node.m_iIndex];
        switch (node.m_uSubtype)
        {
        case HSUB_ROTATOR:
        {
            if (node.GetWord0() & 0x80000000u)
                break;
            // Field 2 is a speed in degrees: 90 with dt 0.5 turns by 45. Only the rotation part is
            // multiplied, and it keeps the sum of all turns so far, so the node spins about its
            // own origin.
            const float angle = dt * node.GetFieldFloat(2) * HIERARCHY_DEGREES;
            const Mat34 turn = AxisRotation(node.GetFieldInt(0), angle);
            turn.rot.Multiply(&matrix.rot, matrix.rot);
            break;
        }
        case HSUB_SLIDER:
        {
            if (node.GetWord0() & 0x80000000u)
                break;
            const float old = node.GetFieldFloat(1);
            // At a limit the position is held and the speed changes sign. From 9 at speed 4 with
            // dt 0.5 and an upper limit of 10, the step would reach 11; it stops at 10 and the
            // speed becomes -4.
            float p = old + node.GetFieldFloat(2) * dt;
            if (p < node.GetFieldFloat(3))
            {
                p = node.GetFieldFloat(3);
                node.SetFieldFloat(2, -node.GetFieldFloat(2));
            }
            if (p > node.GetFieldFloat(4))
            {
                p = node.GetFieldFloat(4);
                node.SetFieldFloat(2, -node.GetFieldFloat(2));
            }
            // The matrix moves by the distance really covered, 1 in that case, so whatever offset
            // the node had from the start is kept.
            const int32_t axis = node.GetFieldInt(0);
            if (axis == 0)
                matrix.pos.x += p - old;
            else if (axis == 1)
                matrix.pos.y += p - old;
            else if (axis == 2)
                matrix.pos.z += p - old;
            node.SetFieldFloat(1, p);
            break;
        }
        case HSUB_FLIPBOOK:
        {
            // Switched off, the flipbook also stops its clock, so it goes on from the same frame
            // when switched on again.
            if (node.GetWord0() == 0)
                break;
            const float oldTime = node.GetFieldFloat(3);
            const float newTime = oldTime + dt;
            node.SetFieldFloat(3, newTime);
            const float fps = node.GetFieldFloat(2);
            // Whole frames passed; each count is held within 2^53 so that neither the conversion nor the
            // difference can overflow, whatever the time and the rate have grown to.
            auto frameCount = [](double t) {
                constexpr double limit = 9007199254740992.0;
                return t != t ? int64_t(0) : int64_t(std::trunc(std::clamp(t, -limit, limit)));
            };
            // Counting both times from zero and subtracting loses no part frames between calls. At
            // 10 frames a second, going from 0.25 to 0.45 passes from 2.5 to 4.5, which counts as
            // 4 - 2 = 2 frames.
            int64_t k = frameCount(double(newTime * fps)) - frameCount(double(oldTime * fps));
            if (k == 0)
                break;
            const int32_t frames = node.GetFieldInt(1);
            float step;
            // The frames lie in two rows, each half the texture high: four columns of 0.25 for 8
            // frames, two of 0.5 for 4. Other counts have no layout here, so nothing moves.
            if (frames == 8)
                step = 0.25f;
            else if (frames == 4)
                step = 0.5f;
            else
                break;
            // Going back is done as going forward the rest of the way round: -3 of 8 frames
            // becomes 5. The shift is then positive, and that is all the wrapping below handles.
            if (k < 0)
            {
                k %= frames;
                if (k < 0)
                    k += frames;
                if (k == 0)
                    break;
            }
            THierarchyNode* meshNode = FirstMeshBelow(&node);
            if (!meshNode)
                break;
            TMeshRecord* mesh = m_ppMeshes[meshNode->m_iIndex];
            if (!mesh || mesh->Type() == MESH_INDEXEDCORNERS)
                break;
            const float shift = float(k) * step;
            ForEachVertex(mesh, [shift](uint8_t*, uint8_t* uv) {
                float u = mem_LoadF32(uv) + shift;
                // Passing the right edge moves on one row. With 8 frames and k = 2, u = 0.8
                // becomes 1.3, so u ends at 0.3 and v gains 0.5. A full round, k = 8, passes two
                // rows, and v wraps to where it was.
                if (u >= 1.0f)
                {
                    const float whole = std::floor(u);
                    u -= whole;
                    float v = mem_LoadF32(uv + 4) + whole * 0.5f;
                    if (v >= 1.0f)
                        v -= std::floor(v);
                    mem_StoreF32(uv + 4, v);
                }
                mem_StoreF32(uv, u);
            });
            break;
        }
        case HSUB_TEXTURESCROLL:
        {
            // The offset is added to the coordinates in the mesh record itself and is not wrapped,
            // so u goes on growing with time.
            const float s = node.GetFieldFloat(0) * dt * factor;
            THierarchyNode* meshNode = FirstMeshBelow(&node);
            if (!meshNode)
                break;
            ForEachVertex(m_ppMeshes[meshNode->m_iIndex], [s](uint8_t*, uint8_t* uv) { mem_StoreF32(uv, mem_LoadF32(uv) + s); });
            break;
        }
        case HSUB_SPINNER:
        {
            // The angle goes to the rotation as it stands, without the HIERARCHY_DEGREES of the
            // rotator, and it also follows factor.
            const Mat34 turn = AxisRotation(0, node.GetFieldFloat(0) * dt * factor);
            turn.rot.Multiply(&matrix.rot, matrix.rot);
            break;
        }
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Drawing

TTextureRecord* THierarchy::OverrideTexture(TRender* render)
{
    // Loaded at the first textured node drawn solid and kept, so hierarchies that are never drawn
    // solid do not load it. Destroy releases it.
    if (!m_pOverrideTexture)
        m_pOverrideTexture = render->LoadTexture("solidgranite");
    return m_pOverrideTexture;
}

// Draws node n and what is below it, but not its siblings. pass is a visibility result: VIS_INSIDE
// spares the sphere tests of light nodes below, and VIS_HIDDEN makes those nodes draw nothing.
void THierarchy::Draw(int32_t n, uint32_t pass)
{
    TRender* render = g_pRender;
    THierarchyNode* node = GetNode(n);
    if (!render || !node)
        return;
    // A stack that is full refuses the push; then nothing is drawn, so that the pops stay paired.
    if (!render->PushState())
        return;
    if (!render->PushMatrices())
    {
        render->PopState();
        return;
    }
    if (m_iLightCount > 0)
        render->RemoveRenderFlags(64);
    // The walk keeps its current texture, material flags and sort mode in members, so they are
    // reset here, or the last mesh of the previous Draw would colour the first of this one.
    m_pCurrentTexture = nullptr;
    m_CurrentMaterial.flags = 0;
    m_iCurrentSortMode = 0;
    if (m_bSortEnabled)
        render->SetSortMode(0);
    // The two bits are cleared first so that m_RenderFlags alone decides them, whatever was drawn
    // before.
    render->RemoveStateBits(0x180);
    render->AddStateBits(m_RenderFlags);
    DrawNode(render, node, pass);
    render->PopMatrices();
    render->PopState();
}

void THierarchy::DrawChildren(TRender* render, THierarchyNode* node, uint32_t pass)
{
    for (THierarchyNode* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        DrawNode(render, child, pass);
}

void THierarchy::DrawNode(TRender* render, THierarchyNode* node, uint32_t pass)
{
    switch (node->m_uKind)
    {
    case HNODE_GROUP:
    case HNODE_LINESET:
    case HNODE_BODY:
        DrawChildren(render, node, pass);
        break;
    case HNODE_TRANSFORM:
        DrawTransform(render, node, pass);
        break;
    case HNODE_TEXTURE:
        DrawTexture(render, node, pass);
        break;
    case HNODE_MESH:
        // The texture goes first because ApplyMaterial then has the last word on any state bit
        // both of them touch.
        ApplyTexture(render, m_pCurrentTexture);
        ApplyMaterial(render, m_CurrentMaterial);
        if (const TMeshRecord* mesh = m_ppMeshes[node->m_iIndex])
            render->DrawMesh(mesh, pass);
        DrawChildren(render, node, pass);
        break;
    case HNODE_RANGE:
        if (RangePasses(render, m_pRanges[node->m_iIndex]))
            DrawChildren(render, node, pass);
        break;
    case HNODE_MATERIAL:
    {
        // Saved and put back around the children, so a material holds for its subtree and not for
        // later siblings. A negative index keeps the material from above.
        const THierarchyMaterial kept = m_CurrentMaterial;
        if (node->m_iIndex >= 0)
            m_CurrentMaterial = m_pMaterials[node->m_iIndex];
        DrawChildren(render, node, pass);
        m_CurrentMaterial = kept;
        break;
    }
    case HNODE_LIGHT:
    {
        if (pass == VIS_HIDDEN)
            break;
        if (pass == VIS_INSIDE)
        {
            DrawChildren(render, node, VIS_INSIDE);
            break;
        }
        const THierarchyLight& light = m_pLights[node->m_iIndex];
        // The outcome of this sphere test replaces pass for the children. When the sphere is
        // wholly inside, the light nodes below skip their tests; when it is hidden, the whole
        // subtree is left out.
        const uint32_t visible = render->SphereVisibleObject(light.Centre(), light.Radius());
        if (visible == VIS_HIDDEN)
            break;
        if (visible == VIS_INSIDE && g_pGlowSprite && render->m_bDebugMeshSpheres)
            g_pGlowSprite->Draw(light.Centre(), light.Radius(), 0xff00ff00u);
        DrawChildren(render, node, visible);
        break;
    }
    default:
        break;
    }
}

// Ends in one of three ways: nothing is drawn, the children are drawn under a body's pose, or they
// are drawn under the node's own matrix times the current world. Where the world matrix was
// changed it is put back, since the siblings are placed relative to it.
void THierarchy::DrawTransform(TRender* render, THierarchyNode* node, uint32_t pass)
{
    const uint32_t subtype = node->m_uSubtype;
    const THierarchyNode* parent = node->m_pParent;
    switch (subtype)
    {
    case HSUB_BODYOWNER:
        DrawChildren(render, node, pass);
        return;
    case HSUB_SHOWNBYPARENT:
    case HSUB_SHOWNBYPARENT2:
        // These nodes have no switch of their own: word 0 of the parent shows them, and without a
        // parent they are never drawn.
        if (!parent || parent->GetWord0() == 0)
            return;
        break;
    case HSUB_FLIPBOOK:
    case HSUB_SWITCHED:
        if (node->GetWord0() == 0)
            return;
        break;
    case HSUB_HIDDEN:
        return;
    case HSUB_FOLLOWBODY:
        if (parent && parent->GetWord0() == 1)
        {
            // The nearest body: along the siblings when there are any, else down the first children.
            const THierarchyNode* found = node;
            // Once the search turns to the siblings it does not come back to the children: if none
            // of the siblings is a body, nothing is drawn.
            while (found->m_uKind != HNODE_BODY)
            {
                if (found->m_pNextSibling)
                {
                    const THierarchyNode* s = found->m_pNextSibling;
                    while (s && s->m_uKind != HNODE_BODY)
                        s = s->m_pNextSibling;
                    if (!s)
                        return;
                    found = s;
                }
                else
                {
                    found = found->m_pFirstChild;
                    if (!found)
                        return;
                }
            }
            TRigidBody* body = found->m_iIndex >= 0 && found->m_iIndex < m_iBodyCount ? m_ppBodies[found->m_iIndex] : nullptr;
            // Without the dynamics there is no body to follow: the node draws as a plain transform.
            if (body && s_pDynamics)
            {
                Mat34 kept;
                render->GetWorldMatrix(&kept);
                // The body was placed with its model frame where the bit was drawn; its own pose sits
                // at its centre of mass, away from that frame.
                Mat34 pose;
                s_pDynamics->GetBodyModelMatrix(body, &pose);
                // The pose is also stored as the parent's matrix, so the parent stays where the
                // body last was if the body is no longer followed.
                if (parent->m_uKind == HNODE_TRANSFORM)
                    m_pMatrices[parent->m_iIndex] = pose;
                // Set, not multiplied: the pose already places the model frame in the world, so
                // the matrices above must not be applied again.
                render->SetWorldMatrix(pose);
                DrawChildren(render, node, pass);
                render->SetWorldMatrix(kept);
                return;
            }
        }
        break;
    default:
        break;
    }

    // Decided afresh at each transform that gets this far, so a plain transform below a
    // camera-facing one draws its meshes without the flag.
    if (subtype == HSUB_CAMERAFACING || subtype == HSUB_CAMERAFACING2)
        render->AddRenderFlags(RFLAG_CAMERAFACING);
    else
        render->RemoveRenderFlags(RFLAG_CAMERAFACING);

    Mat34 local = m_pMatrices[node->m_iIndex];
    // The turn is applied to a local copy, so field 1 is the whole angle and not a step. Drawing
    // twice with 30 degrees still shows 30.
    if (subtype == HSUB_TURNED)
    {
        const float degrees = node->GetFieldFloat(1);
        if (degrees != 0.0f)
        {
            const Mat34 turn = AxisRotation(node->GetFieldInt(0), degrees * HIERARCHY_DEGREES);
            turn.Multiply(&local, local);
        }
    }
    Mat34 kept;
    render->GetWorldMatrix(&kept);
    Mat34 world;
    local.Multiply(&world, kept);
    render->SetWorldMatrix(world);
    DrawChildren(render, node, pass);
    render->SetWorldMatrix(kept);
}

void THierarchy::DrawTexture(TRender* render, THierarchyNode* node, uint32_t pass)
{
    // The material is kept as well as the texture, because choosing the second texture below
    // clears one of its flags.
    TTextureRecord* const keptTexture = m_pCurrentTexture;
    const THierarchyMaterial keptMaterial = m_CurrentMaterial;
    if (node->m_iIndex < 0)
    {
        m_pCurrentTexture = nullptr;
    }
    else
    {
        int32_t slot = node->m_iIndex;
        if (node->m_pParent)
        {
            // Only the nearest transform above counts. If it is of another subtype, a texture pair
            // further up is not considered.
            const THierarchyNode* a = node->m_pParent;
            while (a && a->m_uKind != HNODE_TRANSFORM)
                a = a->m_pParent;
            if (a && (a->m_uSubtype == HSUB_FOLLOWBODY || a->m_uSubtype == HSUB_TEXTUREPAIR))
            {
                // Field 3 below field 6 picks the slot in field 4, otherwise the one in field 5,
                // drawn without the environment map bit. With 2 against 5 it is field 4; at 5
                // against 5 it is already field 5. m_bSecondTexture forces field 5 whatever the
                // values.
                if (a->GetFieldFloat(3) < a->GetFieldFloat(6))
                {
                    slot = a->GetFieldInt(4);
                }
                else
                {
                    slot = a->GetFieldInt(5);
                    m_CurrentMaterial.flags &= ~0x8u;
                }
                if (m_bSecondTexture)
                {
                    slot = a->GetFieldInt(5);
                    m_CurrentMaterial.flags &= ~0x8u;
                }
                // The choice is written to the node, which copies share, and is made again at each
                // draw. Fields 4 and 5 must hold slots of zero or more: a negative one would make
                // the node count as untextured from the next draw on.
                node->m_iIndex = slot;
            }
        }
        m_pCurrentTexture = m_bSolid ? OverrideTexture(render) : GetTexture(slot);
    }
    DrawChildren(render, node, pass);
    m_CurrentMaterial = keptMaterial;
    m_pCurrentTexture = keptTexture;
}

void THierarchy::ApplyTexture(TRender* render, TTextureRecord* texture)
{
    // Added again for each mesh because the blended case below removes RSTATE_DEPTHWRITE. When
    // m_RenderFlags holds that bit, this brings it back for the next mesh.
    render->AddStateBits(m_RenderFlags);
    if (texture)
    {
        if (hie_GetTextureKind(texture) == 2)
        {
            render->AddStateBits(RSTATE_BLEND);
            if (m_bSortEnabled)
                render->SetSortMode(1);
            render->RemoveStateBits(RSTATE_DEPTHWRITE);
        }
        else
        {
            if (m_bTranslucent)
                render->AddStateBits(RSTATE_BLEND);
            else
                render->RemoveStateBits(RSTATE_BLEND);
            if (m_bSortEnabled)
                render->SetSortMode(m_iCurrentSortMode);
        }
        render->SetTexture(texture);
    }
    else
    {
        if (m_bSortEnabled)
            render->SetSortMode(m_iCurrentSortMode);
        // Without a texture blending is always turned off, even when m_bTranslucent is set.
        render->RemoveStateBits(RSTATE_BLEND);
        render->SetTexture(nullptr);
    }
}

void THierarchy::ApplyMaterial(TRender* render, const THierarchyMaterial& material)
{
    const uint32_t s = render->GetState();
    // The material bits are cleared before the new ones go in, so a flag of the previous mesh's
    // material does not linger. The state is set only when it really changes.
    const uint32_t wanted = (s & ~HMATERIAL_STATE_BITS) | material.flags;
    if (wanted != s)
        render->SetState(wanted);
}

// Measures from the viewer to the origin of the current world matrix, so a range node follows the
// transform above it. A negative limit is no limit, and squared distances avoid a square root.
bool THierarchy::RangePasses(TRender* render, const THierarchyRange& range) const
{
    if (range.farDist < 0.0f && range.nearDist < 0.0f)
        return true;
    Mat34 world;
    render->GetWorldMatrix(&world);
    Vec3 p;
    render->GetViewMatrix()->TransformPoint(&p, world.pos);
    const float d2 = p.LengthSq();
    if (range.farDist >= 0.0f && d2 > range.farDist * range.farDist)
        return false;
    if (range.nearDist < 0.0f)
        return true;
    // The near limit is left out and the far limit is included, so ranges that meet do not
    // overlap: at a distance of exactly 50, a range from 10 to 50 is drawn and one from 50 to 100
    // is not.
    return d2 > range.nearDist * range.nearDist;
}
