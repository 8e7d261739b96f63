#pragma once
// Model hierarchies: the model of every drawn object that is not a sprite. A tree of typed nodes over
// shared pools (matrices, texture slots, meshes, materials, distance ranges, bodies, lights, line
// sets), loaded from a ".hie" descriptor, animated by per-node animators and drawn through the
// renderer. Other modules (the car's body damage, the AI path graph, the pedestrians) read and write
// the pools and fields directly, so they are public.
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TGrowArray.h"
#include "library/foundation/THashTable.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"

class TLex;
class TRender;
class TRigidBody;
class TCollisionShape;
class SplineLinear;
struct TMeshRecord;
struct TTextureRecord;

// Node kinds.
enum : uint32_t
{
    HNODE_GROUP = 0,
    HNODE_TRANSFORM = 1,
    HNODE_TEXTURE = 2,
    HNODE_MESH = 3,
    HNODE_RANGE = 4,
    HNODE_MATERIAL = 5,
    HNODE_LINESET = 6,
    HNODE_BODY = 7,
    HNODE_LIGHT = 8,
};

// Transform subtypes (the animator kind of a transform node).
enum : uint32_t
{
    HSUB_PLAIN = 0,
    HSUB_BODYOWNER = 1,     // children only; the node owns the body it holds
    HSUB_SHOWNBYPARENT = 2,
    HSUB_FOLLOWBODY = 3,    // follows a body while the parent's word 0 is 1; also a texture pair
    HSUB_TURNED = 4,        // turned at draw time by field 1 degrees about axis field 0
    HSUB_SHOWNBYPARENT2 = 5,
    HSUB_TEXTUREPAIR = 6,
    HSUB_ROTATOR = 7,
    HSUB_SLIDER = 8,
    HSUB_FLIPBOOK = 9,
    HSUB_CAMERAFACING = 10,
    HSUB_HIDDEN = 11,
    HSUB_CAMERAFACING2 = 12,
    HSUB_TEXTURESCROLL = 13,
    HSUB_SPINNER = 14,
    HSUB_SWITCHED = 15,
};

// Material flag bits that are render-state bits.
constexpr uint32_t HMATERIAL_STATE_BITS = 0x2C;

// Degrees to radians as the animators have always used it.
constexpr float HIERARCHY_DEGREES = 0.017451111f;

// Deepest node tree the loader accepts: drawing and the other walks recurse once per level.
constexpr int32_t HIERARCHY_MAX_DEPTH = 512;
// Longest texture name (they are lower-cased into a buffer one byte longer).
constexpr int32_t HIERARCHY_TEXTURE_NAME_MAX = 259;
// Entries of the global matrix stack.
constexpr int32_t HIERARCHY_MATRIX_STACK_SIZE = 256;

struct THierarchyMaterial
{
    float values[4];
    uint32_t flags;  // only 0x4, 0x8 and 0x20
};

struct THierarchyRange
{
    float farDist;   // negative: no far limit
    float nearDist;  // negative: no near limit
};

struct THierarchyLight
{
    float values[10];  // 6, 7, 8: glow centre; 9: its radius

    Vec3 Centre() const { return Vec3{values[6], values[7], values[8]}; }
    float Radius() const { return values[9]; }
};

// One node of the tree. Typed fields live in a data block, each padded to a multiple of four bytes.
class THierarchyNode
{
public:
    THierarchyNode() noexcept;
    ~THierarchyNode();
    THierarchyNode(const THierarchyNode&) = delete;
    THierarchyNode& operator=(const THierarchyNode&) = delete;

    // Appends a field of kind 'I', 'F' or 'S' holding size bytes of value; returns the rounded size.
    int32_t AddField(char kind, int32_t size, const void* value);
    // Sets each child's parent below node; a plain transform child of a body-following transform
    // becomes a group.
    static void LinkChildren(THierarchyNode* node);

    // Field n as a number, converted from the kind it was given; 0 for a missing or text field.
    int32_t GetFieldInt(int32_t n) const;
    float GetFieldFloat(int32_t n) const;
    // Stores by the field's kind ('S' fields become 'I'); a missing field is left alone.
    void SetFieldInt(int32_t n, int32_t value);
    void SetFieldFloat(int32_t n, float value);
    // The text of an 'S' field; null for any other.
    const char* GetFieldText(int32_t n) const;
    char GetFieldKind(int32_t n) const { return n >= 0 && n < m_iFieldCount ? m_pFieldKinds[n] : '\0'; }
    // The first 32 bits of the data block as they are; 0 without data.
    uint32_t GetWord0() const;
    void SetWord0(uint32_t value);

    uint32_t m_uKind;
    int32_t m_iIndex;  // into the pool of its kind; negative = none for texture and material nodes
    THierarchyNode* m_pParent;
    THierarchyNode* m_pNextSibling;
    THierarchyNode* m_pFirstChild;
    uint32_t m_uSubtype;
    int32_t m_iDataSize;
    int32_t m_iFieldCount;
    int32_t* m_pFieldOffsets;
    uint8_t* m_pData;
    char* m_pFieldKinds;
    // The body a body-owner transform (subtype 1) holds and destroys with itself. A pointer does not
    // fit a 32-bit field here, so the node keeps it beside its fields.
    TRigidBody* m_pOwnedBody;
};

class THierarchy
{
public:
    // Loads the named descriptor; textures named old1 / old2 (any case) are loaded as new1 / new2.
    THierarchy(const char* name, const char* old1, const char* new1, const char* old2, const char* new2);
    // Loads from descriptor bytes; named "Initialized with buffer".
    explicit THierarchy(const TBuffer& buffer);
    // A working copy that shares every pool of the master but owns copies of its meshes. The master
    // must outlive it.
    explicit THierarchy(THierarchy& master);
    virtual ~THierarchy();
    THierarchy& operator=(const THierarchy&) = delete;

    void Load(const TBuffer& buffer);

    THierarchyNode* GetNode(int32_t n) { return n >= 0 && n < m_iNodeCount ? &m_pNodes[n] : nullptr; }
    bool IsTransformNode(int32_t n) const { return n >= 0 && n < m_iNodeCount && m_pNodes[n].m_uKind == HNODE_TRANSFORM; }
    void SetNodeMatrix(int32_t n, const Mat34& m);
    void GetNodeMatrix(Mat34* out, int32_t n) const;

    int32_t GetTextureCount() const { return m_iTextureCount; }
    TTextureRecord* GetTexture(int32_t n) const;
    // Stores without releasing; returns the record that was there.
    TTextureRecord* SetTexture(int32_t n, TTextureRecord* record);
    int32_t FindTextureSlot(const char* name) const;

    void SetRenderFlags(uint32_t bits) { m_RenderFlags = bits & 0x180u; }

    // -666: the first body. Otherwise the body of the first body node (found once and kept).
    TRigidBody* GetBody(int32_t n);
    void AttachChildBodies();
    void StepChildBodies(float dt);
    int32_t InterpolateChildBodies(float t);

    float GetRadius(int32_t n);
    void SetMeshColour(uint32_t value, uint32_t mask);
    void SetPackedColour(uint32_t value, uint32_t keep);
    void SetAlpha(uint32_t alpha) { SetPackedColour(alpha << 24, 0x00FFFFFFu); }
    float Scale(float s);
    void FreezeAnimators(bool freeze);
    void Animate(float dt, float factor);
    void Draw(int32_t n, uint32_t pass);

    // Live hierarchies of the program (masters and copies).
    static int32_t GetLiveCount();

    // --- body deformation ---
    // Prepares the hierarchy to be dented from rootNode down: reads the head of the damage
    // description (the bend shapes' asset or "None", six limit-box fractions, five bend reals), takes
    // the body box from the body at rootNode and keeps every deformable mesh's undamaged vertices.
    // A description that does not read so is refused with a fatal error naming it.
    void SetupDeformation(const char* damageDescription, int32_t rootNode);
    // The number of vertex positions of a mesh record (what its original-vertex array holds).
    static int32_t GetMeshVertexCount(const TMeshRecord* mesh);

    // --- fields, in the order other modules know them ---
    // Body deformation: the inner box no dent goes past, in the model frame.
    Vec3 m_LimitMin;
    Vec3 m_LimitMax;
    float m_fOwnerFloat;
    // The body's collision box in the model frame.
    Vec3 m_BodyBoxMin;
    Vec3 m_BodyBoxMax;
    // [1] rear and [2] front bend line (z), [3] toughness; [0] and [4] kept only.
    float m_BendReals[5];
    uint32_t m_OwnerBlock1[6];
    // The body's own shape while it wears the bent one; then the straight source of the bend and the
    // bent shape. All three are owned.
    TCollisionShape* m_pKeptShape;
    TCollisionShape* m_pBendShapes[2];
    // The last impact asks for a bend / a split.
    uint8_t m_BendPending;
    uint8_t m_SplitPending;
    bool m_bSolid;
    bool m_bInstance;
    bool m_bTranslucent;
    bool m_bSortEnabled;
    TTextureRecord* m_pOverrideTexture;
    int32_t m_iCurrentSortMode;
    THierarchyMaterial m_CurrentMaterial;
    uint8_t m_OwnerBlock2[48];
    TTextureRecord* m_pCurrentTexture;
    uint32_t m_RenderFlags;
    // Per mesh the undamaged vertex positions (std::malloc blocks, freed by the master); null for a
    // mesh that is not deformed.
    Vec3** m_pOriginalVertices;
    // Where the impact walk starts (the car's body node); -1 before SetupDeformation.
    int32_t m_RootNode;
    uint8_t m_bFirstMesh;
    // A damage node had no collision mesh.
    uint8_t m_bMeshError;
    // The car is wasted; drawing reads it.
    uint8_t m_bWasted;
    THierarchyNode* m_pNodes;
    int32_t m_iNodeCount;
    TGrowArray<TTextureRecord*> m_TextureSlots;
    THashTable<int32_t> m_TextureNames;
    int32_t m_iTextureCount;
    THierarchyMaterial* m_pMaterials;
    int32_t m_iMaterialCount;
    TMeshRecord** m_ppMeshes;
    int32_t m_iMeshCount;
    Mat34* m_pMatrices;
    uint8_t* m_pMatrixMarks;
    int32_t m_iMatrixCount;
    THierarchyRange* m_pRanges;
    int32_t m_iRangeCount;
    TString* m_pMatrixNames;
    int32_t m_iLineSetCount;
    SplineLinear* m_pLineSets;
    int32_t m_iBodyCount;
    TRigidBody** m_ppBodies;
    // The body asset names of the descriptor, kept whether or not a dynamics is there to build them.
    TString* m_pBodyNames;
    int32_t m_iLightCount;
    THierarchyLight* m_pLights;
    TString m_Name;
    void* m_pOwner1;  // std::malloc block of the owner, freed here
    uint32_t m_OwnerWords2[2];
    void* m_pOwner2;  // std::malloc block of the owner, freed here
    uint8_t m_OwnerBlock3[88];
    uint32_t m_OwnerWords3[2];
    uint8_t m_OwnerBlock4[24];
    Mat34 m_RadiusMatrix;
    uint32_t m_OwnerWord2;
    Mat34 m_BaseMatrix;
    float m_fRadius;
    int32_t m_iBodyNode;
    uint8_t m_bFlag3;
    uint8_t m_bFlag4;
    uint8_t m_OwnerBytes[6];
    bool m_bSecondTexture;
    TString m_NewTexture1;
    TString m_OldTexture1;
    TString m_NewTexture2;
    TString m_OldTexture2;

private:
    void Clear();
    // Frees what this object owns (all of it for a master, its mesh copies for an instance).
    void Destroy();
    void DrawNode(TRender* render, THierarchyNode* node, uint32_t pass);
    void DrawChildren(TRender* render, THierarchyNode* node, uint32_t pass);
    void DrawTransform(TRender* render, THierarchyNode* node, uint32_t pass);
    void DrawTexture(TRender* render, THierarchyNode* node, uint32_t pass);
    void ApplyTexture(TRender* render, TTextureRecord* texture);
    void ApplyMaterial(TRender* render, const THierarchyMaterial& material);
    bool RangePasses(TRender* render, const THierarchyRange& range) const;
    void RadiusWalk(THierarchyNode* node);
    TTextureRecord* OverrideTexture(TRender* render);
    // Copies the vertices of every mesh below node that has none kept yet, unless it lies under a
    // transform excluded from damage.
    void KeepOriginalVertices(THierarchyNode* node, bool excluded);

    // Loading steps.
    TString ReplaceTextureName(const TString& name) const;
    void LoadTextureSlot(const TString& name, int32_t slot, int32_t line);
    void ReadAnimator(THierarchyNode& node, int32_t line);
    void ResolveTexturePair(THierarchyNode& node, int32_t nameField, int32_t slotField, int32_t line);
    void CheckNodes(const int32_t* lines);
    // The fatal error that refuses the descriptor, naming it and the line.
    [[noreturn]] void Refuse(int32_t line, const char* fmt, ...) const DBG_PRINTF_LIKE(3, 4);
};

// --- the renderer's world matrix ---
void hie_SetMatrix(const Mat34& m);
// world = m followed by the current world matrix.
void hie_MultMatrix(const Mat34& m);
// A push onto a full stack or a pop of an empty one is refused and logged (false).
bool hie_PushMatrix();
bool hie_PopMatrix();
int32_t hie_GetMatrixStackDepth();

// The renderer hierarchies load into and draw through (the program's one renderer, g_pRender);
// null until the display is up.
void hie_SetRender(TRender* render);
TRender* hie_GetRender();

// What hierarchies need of the rigid bodies of the dynamics. Until one is installed a descriptor's
// bodies are only named (m_pBodyNames) and their pointers stay null.
class THierarchyDynamics
{
public:
    virtual ~THierarchyDynamics() = default;
    // The next collision-group id; taken once per hierarchy that has bodies.
    virtual int32_t NewGroupId() = 0;
    // A body from its description bytes, named after its asset and put in the group.
    virtual TRigidBody* CreateBody(const TBuffer& description, const TString& assetName, int32_t groupId) = 0;
    virtual void DestroyBody(TRigidBody* body) = 0;
    // The body's current pose as a matrix.
    virtual void GetBodyMatrix(const TRigidBody* body, Mat34* out) = 0;
    virtual void AttachChild(TRigidBody* parent, TRigidBody* child) = 0;
    // Steps / interpolates the children whose child flag has bit 0 set; Interpolate returns the
    // parent's child count.
    virtual void StepChildren(TRigidBody* parent, float dt) = 0;
    virtual int32_t InterpolateChildren(TRigidBody* parent, float t) = 0;
    virtual void DestroyShape(TCollisionShape* shape) = 0;
    // The box of the body's collision shape in the model frame; false when the body has none.
    virtual bool GetBodyBox(const TRigidBody* /*body*/, Vec3* /*centre*/, Vec3* /*halfExtents*/) { return false; }
    // A stand-alone collision shape asset, and a deep copy of a shape; null when shapes cannot be made.
    virtual TCollisionShape* LoadShape(const char* /*assetName*/) { return nullptr; }
    virtual TCollisionShape* CopyShape(const TCollisionShape& /*source*/) { return nullptr; }
};

void hie_SetDynamics(THierarchyDynamics* dynamics);
THierarchyDynamics* hie_GetDynamics();

// The record kind of a texture record (1 opaque, 2 translucent, ...): the word after its handle and
// reference count.
int32_t hie_GetTextureKind(const TTextureRecord* record);

// Reads one row of a descriptor's matrix: four numbers, the first three of which become row `row` of
// m (the fourth column is implied), then the ';' that ends it. False, with the lexer still on the
// token that stands where the ';' should, when the row does not end in one.
bool hie_ReadMatrixRow(TLex& lex, Mat34& m, int row);
