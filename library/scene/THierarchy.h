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

class TArticulatedBody;
class TConstraint;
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

// What an impact asks of the car when it bends or splits it: the bend of the part beyond the pivot and
// the axis of a split.
struct THierarchyImpactResult
{
    float angleX;      // pitch of the bent part, radians, within +-0.5235988
    float angleY;      // yaw, within +-0.8726646
    float angleZ;      // always 0
    Vec3 pivot;        // in the car's model frame
    float referenceZ;  // the body box's z end opposite the bend
    int32_t splitAxis; // 0 left and right halves, 2 front and rear halves
};

// Record modes of an impact or a repair.
enum : int32_t
{
    HIE_RECORD_NONE = 0,
    HIE_RECORD = 1,
    HIE_REPLAY_FORWARD = 2,
    HIE_REPLAY_BACKWARD = 3,
};

// Detach modes of an impact: by the threshold alone, by the threshold or an even chance, always.
enum : int32_t
{
    HIE_DETACH_BY_THRESHOLD = 0,
    HIE_DETACH_OR_CHANCE = 1,
    HIE_DETACH_ALWAYS = 2,
};

// The change record: per changed mesh a header {mesh index, count word} and seven words per moved
// vertex {vertex index, position before, position after}, little-endian.
constexpr int32_t HIERARCHY_CHANGE_RECORD_SIZE = 65536;
// The most one replay record takes (65535 less its length word, in whole words): a record that would
// grow past it goes out through the damage hooks and the list starts again.
constexpr int32_t HIERARCHY_CHANGE_RECORD_MAX = 65528;
// The longest list a playback accepts: it must leave room for the end word.
constexpr int32_t HIERARCHY_CHANGE_LIST_MAX = HIERARCHY_CHANGE_RECORD_SIZE - 4;
constexpr uint32_t HCHANGE_COUNT_MASK = 0x0FFF;
constexpr uint32_t HCHANGE_SWUNG_OPEN = 0x8000;
constexpr uint32_t HCHANGE_BROKE_LOOSE = 0x4000;
constexpr uint32_t HCHANGE_CLOSED = 0x2000;
constexpr uint32_t HCHANGE_REATTACHED = 0x1000;

// Body change codes between players: the mesh node in the low 14 bits, the action above.
constexpr uint32_t HBODY_NODE_MASK = 0x3FFF;
constexpr uint32_t HBODY_BREAK_LOOSE = 0x0000;
constexpr uint32_t HBODY_REATTACH = 0x4000;
constexpr uint32_t HBODY_SWING_OPEN = 0x8000;
constexpr uint32_t HBODY_CLOSE = 0xC000;

// Field numbers of a damage node's record (a transform of subtype 3 or 6).
constexpr int32_t HDAMAGE_SOFTNESS = 0;
constexpr int32_t HDAMAGE_KIND = 1;
constexpr int32_t HDAMAGE_DETACH = 2;
constexpr int32_t HDAMAGE_ANGLE = 3;
constexpr int32_t HDAMAGE_OPEN_ANGLE = 6;
// Field numbers of a door or bonnet pivot (a transform of subtype 4).
constexpr int32_t HPIVOT_AXIS = 0;
constexpr int32_t HPIVOT_ANGLE = 1;
constexpr int32_t HPIVOT_LIMIT1 = 2;
constexpr int32_t HPIVOT_LIMIT2 = 3;

// Child flags of the car body for the body of one of its bits.
constexpr uint8_t HBIT_OFF_BODY = 1;   // drawn and stepped as a body of its own
constexpr uint8_t HBIT_COLLIDES = 2;   // collides as a body of its own
constexpr uint8_t HBIT_LOOSE = 4;      // knocked loose in place (a door or bonnet on its pivot)
constexpr uint8_t HBIT_HINGED = 8;     // hangs on a door or bonnet hinge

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

    // Crushes the meshes from the root node down by an impact at a world point along a direction;
    // swings damage nodes open and breaks bits loose. carWorld is the car's model pose. Record mode 1
    // writes the change record, 2 and 3 play the change record forward and backward in place of the
    // crush. The result when the impact asks for a bend or a split (valid until the next impact), else
    // null.
    THierarchyImpactResult* ApplyImpact(const Vec3& point, const Vec3& direction, float force, const Vec3& shard,
                                        const Mat34& carWorld, int32_t detachMode, int32_t recordMode,
                                        bool allowDetach);
    // The same with the crush centred on the segment from point to end.
    THierarchyImpactResult* ApplySweptImpact(const Vec3& point, const Vec3& end, const Vec3& direction, float force,
                                             const Vec3& shard, const Mat34& carWorld, int32_t detachMode,
                                             int32_t recordMode, bool allowDetach);
    // Moves every dented vertex up to step toward its undamaged place; once a mesh is whole its damage
    // node closes and its bit is put back. True when no vertex moved (the body is whole).
    bool Repair(float step, int32_t recordMode);

    // The change record shared by every hierarchy: what the last impact or repair wrote (record mode
    // 1), or the list a playback reads.
    static const uint8_t* GetChangeRecord();
    static int32_t GetChangeRecordLength();
    // Puts a recorded list in the buffer for a playback (record modes 2 and 3), with the end word after
    // it. A length below 0 or above HIERARCHY_CHANGE_LIST_MAX is refused (false, logged).
    static bool LoadChangeRecord(const void* data, int32_t length);

    // --- hinges, bends and splits ---
    // The matrix of a node in the model frame, from node 0 down (a pivot turned by its angle); also
    // left as the module's accumulated matrix. False (identity) for a node not in the tree.
    bool GetNodeWorldMatrix(int32_t node, Mat34* out = nullptr);
    static const Mat34& GetAccumulatedMatrix();
    // Whether the bit under a door or bonnet pivot has been knocked loose.
    bool IsBitLoose(int32_t pivotNode);
    // Hangs the bit under the pivot from the car body on two joints of the list that make a hinge
    // along the pivot axis; slots receives them. Nothing when the bit is off the body already.
    void HingePart(int32_t pivotNode, TArticulatedBody* joints, TConstraint** slots);
    // Fixes the bit back in place and removes the two joints in slots (which are then null).
    void UnhingePart(int32_t pivotNode, TArticulatedBody* joints, TConstraint** slots);
    // Turns the vertices beyond the pivot's z (on the side away from referenceZ) about the pivot: about
    // Y by angleY, then X, then Z. A bend by the negated angles about the same pivot undoes the last
    // one, vertex for vertex.
    void Bend(float angleX, float angleY, float angleZ, const Vec3& pivot, float referenceZ);
    // One half of the split body: a new instance whose meshes keep the side (0 positive, 1 negative
    // coordinates on the axis, 0 x or 2 z) and squash the other into a slab at the split plane.
    THierarchy* MakeSplitHalf(int32_t axis, int32_t side);
    // A body change code from another player (HBODY_*); codes naming no node of this body do nothing.
    void ApplyRemoteBodyChange(uint32_t code);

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
    // The body may bend / split when an impact asks for it: set by SetupDeformation, copied to
    // instances, cleared by an owner whose car must stay whole.
    uint8_t m_bCanBend;
    uint8_t m_bCanSplit;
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
    // Per mesh the vertices the last bend moved, one byte each (std::malloc blocks, each hierarchy its
    // own), and that bend, so that the bend undoing it moves exactly those.
    uint8_t** m_pBendMarks;
    float m_BendMarkAngles[3];
    Vec3 m_BendMarkPivot;
    float m_BendMarkReferenceZ;
    uint8_t m_bBendMarked;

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

    // --- what the body damage does to the bodies of a car's bits ---
    // The parent's child flags for one of its children (HBIT_*); 0, and nothing stored, for a body
    // that is not its child.
    virtual uint8_t GetChildFlags(const TRigidBody* /*parent*/, const TRigidBody* /*child*/) { return 0; }
    virtual void SetChildFlags(TRigidBody* /*parent*/, TRigidBody* /*child*/, uint8_t /*flags*/) {}
    virtual Vec3 GetVelocity(const TRigidBody* /*body*/) { return Vec3{0.0f, 0.0f, 0.0f}; }
    virtual void SetVelocity(TRigidBody* /*body*/, const Vec3& /*velocity*/) {}
    // The body's model pose (its model origin, not its centre of mass) as a matrix.
    virtual void GetBodyModelMatrix(const TRigidBody* body, Mat34* out) { GetBodyMatrix(body, out); }
    // Places the body so that its model frame is the matrix (every pose, the drawn one too).
    virtual void PlaceBody(TRigidBody* /*body*/, const Mat34& /*model*/) {}
    // The three exclusions of a body that collides only through its parent: no contacts of its own,
    // outside the world- and body-collision lists.
    virtual void SetCollisionExcluded(TRigidBody* /*body*/, bool /*excluded*/) {}
    virtual void SetSimulated(TRigidBody* /*body*/, bool /*on*/) {}
    virtual void ResetMotion(TRigidBody* /*body*/) {}
    virtual void UpdateWorldBounds(TRigidBody* /*body*/) {}
    // Out of every list of the world.
    virtual void Deactivate(TRigidBody* /*body*/) {}
    // The joint list the body's owner keeps for it; null when there is none.
    virtual TArticulatedBody* GetJointList(TRigidBody* /*body*/) { return nullptr; }
    // A ball joint at anchorA (in a's frame) with the cosine limit between the bodies' views of it.
    virtual TConstraint* AddJoint(TArticulatedBody* /*list*/, TRigidBody* /*a*/, TRigidBody* /*b*/,
                                  const Vec3& /*anchorA*/, float /*limit1*/)
    {
        return nullptr;
    }
    // The hinge a bit hangs from when it breaks loose: a joint with both limits 0 on the given axes
    // (axisA in a's frame, the others in b's) that breaks past the cosine 0.1 between the first two,
    // and then lets b fall free.
    virtual TConstraint* AddBreakingHinge(TArticulatedBody* /*list*/, TRigidBody* /*a*/, TRigidBody* /*b*/,
                                          const Vec3& /*axisA*/, const Vec3& /*axisB*/, const Vec3& /*axis2B*/,
                                          const Vec3& /*anchorA*/)
    {
        return nullptr;
    }
    virtual void RemoveJoint(TArticulatedBody* /*list*/, TConstraint* /*joint*/) {}
    // Every joint of the list that uses the body and has no break flag.
    virtual void RemoveBodyJoints(TArticulatedBody* /*list*/, TRigidBody* /*body*/) {}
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
