#pragma once
// The renderer every module draws through. TRender owns everything that does not depend on the device:
// requested and applied state, the matrix block and its derived camera values, texture-handle tables,
// lights, the viewport transform, the polygon pipeline up to clipped clip-space polygons, depth-sorted
// deferral, mesh records and the two save stacks. The derived renderers do the device work and
// rasterise what EmitPolygon hands them.
//
// Nothing reaches the device when a caller changes state or matrices: the values are stored and marked
// dirty, and every drawing operation applies dirty state and matrices first.
#include <cstddef>
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/math/MathTypes.h"

class TRenderDevice;
class TImage;
class TMipLevelList;
struct TMeshRecord;

// State flags of a TRenderStatePair.
enum : uint32_t
{
    RSTATE_VERTEXCOLOUR = 0x1,    // vertex colour modulates the texture (or is the colour untextured)
    RSTATE_FOG = 0x2,
    RSTATE_TWOSIDED = 0x4,        // no back-face culling
    RSTATE_ENVMAP = 0x8,          // environment map on the second stage, coordinates from normals
    RSTATE_BLEND = 0x10,          // alpha blending
    RSTATE_ADDITIVE = 0x20,       // with RSTATE_BLEND: destination factor one
    RSTATE_SPECULAR = 0x40,
    RSTATE_DEPTHTEST = 0x80,
    RSTATE_DEPTHWRITE = 0x100,
    RSTATE_CUTOUT = 0x200,        // no blending, alpha test against 128
    RSTATE_DEPTHBIAS = 0x800,     // near distance moved out by 0.01 for drawing
    RSTATE_BUMPENV = 0x1000,      // set and cleared by the hardware renderer itself
    RSTATE_SECONDTEXTURE = 0x2000,
};

// Render flags of the matrix block.
enum : uint32_t
{
    RFLAG_ORTHOGRAPHIC = 0x1,     // only SetOrthographic and SetPerspective change it
    RFLAG_CAMERAFACING = 0x2,
    RFLAG_AXISFACING = 0x4,
    RFLAG_COLOUREDLIGHT = 0x8,
    RFLAG_GREYLIGHT = 0x10,
    RFLAG_MESHCULLING = 0x40,
};

// Clip planes (clip mask and outcode bits).
enum : uint32_t
{
    CLIP_LEFT = 0x1,    // x < -w
    CLIP_RIGHT = 0x2,   // x > w
    CLIP_TOP = 0x4,     // y > w
    CLIP_BOTTOM = 0x8,  // y < -w
    CLIP_NEAR = 0x10,   // w < clip near
    CLIP_FAR = 0x20,    // w > clip far
    CLIP_ALL = 0x3F,
};

// Input vertex format bits (SetVertexFormat).
enum : uint32_t
{
    VFMT_COUNTED = 0x1,      // each polygon starts with its vertex count; else triangles
    VFMT_FACENORMAL = 0x2,   // each polygon carries a face normal after the count
    VFMT_NORMAL = 0x4,       // per-vertex normal after the position
    VFMT_COLOUR = 0x8,       // per-vertex ARGB colour
    VFMT_SPECULAR = 0x20,    // per-vertex ARGB specular colour
    VFMT_UV = 0x40,          // per-vertex u, v
};

// Byte offsets, after the position, of the attributes a vertex format names (-1 when absent), in the
// order they are stored.
struct TAttributeLayout
{
    int32_t normal;
    int32_t colour;
    int32_t specular;
    int32_t uv;
};

constexpr TAttributeLayout vfmt_AttributeLayout(uint32_t format)
{
    TAttributeLayout l{-1, -1, -1, -1};
    int32_t at = 0;
    if (format & VFMT_NORMAL)
    {
        l.normal = at;
        at += 12;
    }
    if (format & VFMT_COLOUR)
    {
        l.colour = at;
        at += 4;
    }
    if (format & VFMT_SPECULAR)
    {
        l.specular = at;
        at += 4;
    }
    if (format & VFMT_UV)
        l.uv = at;
    return l;
}

// Bytes a vertex of the format carries after its position.
constexpr int32_t vfmt_AttributeBytes(uint32_t format)
{
    return ((format & VFMT_NORMAL) ? 12 : 0) + ((format & VFMT_COLOUR) ? 4 : 0) +
           ((format & VFMT_SPECULAR) ? 4 : 0) + ((format & VFMT_UV) ? 8 : 0);
}

// Results of the sphere visibility tests.
constexpr uint32_t VIS_HIDDEN = 0;
constexpr uint32_t VIS_INSIDE = 1;
constexpr uint32_t VIS_PARTIAL = 0x80000000u;  // ORed with the clip-plane bits the sphere cuts

// Fixed sizes of the base renderer.
constexpr int RENDER_STACK_DEPTH = 64;
constexpr int RENDER_TEXTURE_SLOTS = 2053;   // handles 1..2052; 0 is "no texture"
constexpr int RENDER_DEPTH_BUCKETS = 1024;
constexpr int RENDER_MAX_CLIP_VERTICES = 128;
constexpr int RENDER_SKIN_NORMALS = 341;

// A texture record begins with its handle and its reference count; the renderers extend it.
struct TTextureRecord
{
    int32_t handle;
    int32_t refCount;
    // 2 = translucent (alpha-blended); set by the implementation's loader.
    int32_t kind = 0;
};

// A screen image held by a renderer implementation.
struct TImageRecord;

// The renderer's state word and its texture record; one unit of the state stack.
struct TRenderStatePair
{
    uint32_t flags;
    TTextureRecord* texture;
};

// The matrix block ApplyMatrices consumes; one unit of the matrix stack.
struct TRenderMatrixBlock
{
    Mat34 world;           // object to world
    Mat34 view;            // world to camera (looking down -z)
    Mat44 projection;
    Mat44 postProjection;  // multiplied onto the projection when applied
    float nearDist;
    float farDist;
    uint32_t clipPlaneMask;
    uint32_t renderFlags;
};

// A vertex in clip space, as the pipeline writes it into the vertex pool and EmitPolygon receives it.
// Only the fields the applied state asks for are meaningful: colour (RSTATE_VERTEXCOLOUR), specular
// (RSTATE_SPECULAR), u, v (a texture is applied), u2, v2 (RSTATE_ENVMAP).
struct TClipVertex
{
    float x, y, z, w;
    uint32_t outcode;
    uint32_t colour;
    uint32_t specular;
    float u, v;
    float u2, v2;
    uint32_t reserved;
};
static_assert(sizeof(TClipVertex) == 48);

// Rectangle of BlitImage and GetViewport: x, y, width, height.
struct TRenderRect
{
    int32_t x, y, width, height;
};

// Frame statistics; the implementations reset them when a frame is presented.
struct TRenderStats
{
    int32_t polygonsSubmitted;    // polygons given to the drawing operations
    int32_t polygonsPassed;       // polygons that reached SubmitPolygons
    int32_t polygonsClipped;      // of those, polygons that needed clipping
    int32_t occludersActive;
    int32_t meshesCulled;         // meshes whose bounding sphere was outside the view
    int32_t backFacesCulled;
    int32_t trianglesEmitted;
    int32_t verticesTransformed;
    int32_t polygonsRejected;     // too many vertices, or no room left in the work buffers
    int32_t earlyFlushes;         // deferred polygons drawn early because a work buffer was full
};

// The level's point lights, as the per-vertex lighting asks them. The light set derives from this and
// is installed in g_pLightSet while a level is loaded.
class TLightSetBase
{
public:
    virtual ~TLightSetBase() = default;
    // Picks the lights that reach the object of the block; called when coloured lighting is applied.
    virtual void PrepareForObject(const TRenderMatrixBlock& block) = 0;
    // The summed point-light colour for an object-space vertex normal.
    virtual uint32_t GetVertexColour(const Vec3& normal) = 0;
};

// The current light set; null while none is installed (directional light only).
extern TLightSetBase* g_pLightSet;

// The occluders, as the visibility tests ask them; installed with TRender::SetOccluders.
class TOccluderSetBase
{
public:
    virtual ~TOccluderSetBase() = default;
    // 0 when an active occluder hides the sphere, 1 otherwise.
    virtual int32_t SphereHiddenWorld(const Vec3& centre, float radius) = 0;
    virtual int32_t SphereHiddenObject(const Vec3& centre, float radius) = 0;
};

class TRender
{
public:
    TRender(TRenderDevice* device, int32_t recordStoreSize, int32_t vertexPoolSize);
    virtual ~TRender();

    TRender(const TRender&) = delete;
    TRender& operator=(const TRender&) = delete;

    // --- device work of the implementations ---
    virtual void Initialize(int32_t width, int32_t height, int32_t bitsPerPixel) = 0;
    virtual bool IsSoftware() = 0;
    virtual void FlipToGDISurface() = 0;

    virtual TTextureRecord* LoadTexture(const char* name) = 0;
    virtual TTextureRecord* CreateTexture(TMipLevelList& levels);
    virtual void ReleaseTexture(TTextureRecord* record) = 0;
    // Stores the requested texture; marks state dirty only when it differs. Returns the record.
    virtual TTextureRecord* SetTexture(TTextureRecord* record);
    virtual void SetStageTexture(int32_t stage, int32_t handle) = 0;
    virtual TTextureRecord* GetTexture();

    virtual TImageRecord* CreateImage(const TImage& image) = 0;
    virtual TImageRecord* LoadImage(const char* name) = 0;
    virtual void ReleaseImage(TImageRecord** image) = 0;
    virtual void BlitImage(TImageRecord* image, const TRenderRect* source, const TRenderRect* dest) = 0;
    virtual void SetBackgroundImage(TImageRecord* image) = 0;
    virtual TImageRecord* GetBackgroundImage() = 0;

    // --- matrices ---
    virtual void SetNearPlane(float nearDist);
    virtual void SetFarPlane(float farDist);
    virtual float GetNearPlane();
    virtual float GetFarPlane();
    // OR bits into the clip-plane mask (returns its argument) / clear them (returns ~bits).
    virtual uint32_t SetOptionBits(uint32_t bits);
    virtual uint32_t ClearOptionBits(uint32_t bits);
    virtual void SetWorldIdentity();
    virtual void SetWorldMatrix(const Mat34& world);
    virtual Mat34* GetWorldMatrix(Mat34* out);
    virtual void SetViewIdentity();
    virtual void SetViewMatrix(const Mat34& view);
    virtual const Mat34* GetViewMatrix();
    virtual const Mat44* GetProjectionMatrix();
    virtual void SetProjectionMatrix(const Mat44& projection);
    virtual void SetPostProjectionMatrix(const Mat44& post);
    virtual const Mat44* GetPostProjectionMatrix();
    // Derives the camera values and composite matrices from the block and records it as applied.
    virtual void ApplyMatrices(const TRenderMatrixBlock& block);
    virtual void FlushMatrices() = 0;
    // Render-flag setters never change RFLAG_ORTHOGRAPHIC. SetRenderFlags returns the old word,
    // Add/Remove the new one.
    virtual uint32_t SetRenderFlags(uint32_t bits);
    virtual uint32_t AddRenderFlags(uint32_t bits);
    virtual uint32_t RemoveRenderFlags(uint32_t bits);
    virtual int32_t SetOrthographic(float width, float height, float unused, float nearDist, float farDist);

    // --- fog, viewport, textures, colours, clearing ---
    virtual void SetFogRange(float start, float end) = 0;
    virtual void GetFogRange(float* start, float* end) = 0;
    virtual void SetFogColour(float r, float g, float b) = 0;
    virtual uint32_t GetFogColour() = 0;
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void GetViewport(TRenderRect* out);
    virtual TTextureRecord* SetEnvironmentTexture(TTextureRecord* record);
    virtual void SetSecondTexture(TTextureRecord* record);
    virtual void SetSecondTextureColour(const uint32_t* colour);
    virtual void SetConstantColour(uint32_t colour);
    virtual void SetConstantColourMask(uint32_t mask);
    virtual uint32_t GetConstantColour();
    virtual uint32_t GetConstantColourMask();
    virtual void SetClearValues(uint32_t colour, float depth, uint32_t stencil) = 0;
    // Flags: 1 depth buffer, 2 colour, 4 stencil.
    virtual void Clear(uint32_t flags) = 0;

    // --- light ---
    virtual void SetLightDirection(const Vec3& direction);
    virtual void SetLightColourBytes(int32_t r, int32_t g, int32_t b);
    virtual void SetLightColourRGB(float r, float g, float b);
    virtual void SetLightColour(const Vec3& colour);
    virtual void SetAmbient(float ambient);
    virtual void SetPerspective(float focal, float width, float height, float nearDist, float farDist);
    virtual const Vec3* GetLightDirection();
    virtual const float* GetLightColour();
    virtual const Vec3* GetObjectViewDirection();
    virtual const Vec3* GetViewDirection();
    virtual const Vec3* GetObjectEyePosition();
    virtual const Vec3* GetEyePosition();

    // --- state ---
    // Sends the pair to the device and records it as the applied pair (RecordAppliedState).
    virtual void ApplyState(const TRenderStatePair* pair) = 0;
    virtual void FlushState() = 0;
    virtual uint32_t RemoveStateBits(uint32_t bits);
    virtual uint32_t AddStateBits(uint32_t bits);
    virtual uint32_t SetState(uint32_t flags);
    virtual uint32_t GetState();
    virtual void SetVertexFormat(uint32_t format);
    virtual uint32_t GetVertexFormat();
    // 0 (or 2) draws each polygon at once, 1 defers polygons into the depth buckets.
    virtual void SetSortMode(int32_t mode);
    virtual int32_t GetSortMode();

    virtual TBuffer& BuildPaletteTables(TBuffer& out);
    virtual void SetPaletteTables(TBuffer tables);
    virtual void ApplyPalette();

    // --- drawing ---
    virtual void DrawPolygons(const void* data, int32_t count);
    // DrawPolygons normally runs per-vertex code chosen for the vertex format and light mode; this
    // sends it down the one general path instead, to check the two against each other.
    void SetGenericPipeline(bool generic) { m_bGenericPipeline = generic; }
    virtual void DrawRect2D(float x, float y, float width, float height, const void* corners) = 0;
    virtual void DrawScreenQuad(float x, float y, float depth, float width, float height, const void* corners);
    virtual void DrawRotatedScreenQuad(float x, float y, float depth, float halfWidth, float halfHeight, float angle,
                                       float pivotX, float pivotY, const void* corners);
    virtual void FillViewport(const uint32_t* colours);

    // --- mesh records ---
    virtual int32_t GetMeshSize(const TMeshRecord* record);
    virtual TMeshRecord* LoadMesh(const char* name);
    // Converts the stored mesh at data (size bytes available) into a new record; returns the end of the
    // consumed data. Bad data stops the program with a fatal error naming the asset.
    virtual const uint8_t* ConvertMesh(const uint8_t* data, size_t size, TMeshRecord** out, const char* assetName);
    virtual void FreeMesh(TMeshRecord* record);
    virtual bool DrawMesh(const TMeshRecord* record, uint32_t hint);

    virtual void Flush();
    virtual void FlushSortedPolygons();

    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void Present() = 0;
    // The frame as a Targa file in memory; the byte count, 0 on failure.
    virtual int32_t SaveScreenshot(TBuffer& out) = 0;

    // Writes u, v from a normal turned into view space and advances out by two floats.
    virtual void ComputeSphereMapUV(float*& out, const Vec3& position, const Vec3& normal);
    // Rasterises or batches one clipped convex polygon. pool is free vertex-pool space the
    // implementation may use as scratch, up to GetVertexPoolEnd().
    virtual void EmitPolygon(TClipVertex** vertices, int32_t count, uint8_t* pool) = 0;
    virtual void DrawMeshData(const void* data, uint32_t header, uint32_t hint);
    virtual void DrawSkinnedPolygons(const void* data, int32_t count, const Mat44* bones, uint32_t colour);
    // Clips (when orCodes is not 0) and emits or defers one polygon of clip vertices. New vertices are
    // taken from pool, which moves past them.
    virtual void SubmitPolygons(uint8_t*& pool, TClipVertex** vertices, uint32_t orCodes, int32_t count);

    // --- save stacks: a full push or an empty pop is refused and logged (false) ---
    bool PushState();
    bool PopState();
    bool PushMatrices();
    bool PopMatrices();

    // --- texture tables ---
    int32_t GetTextureSlot(int32_t handle) const;
    TTextureRecord* GetTextureRecordBySlot(int32_t slot) const;
    TTextureRecord* GetTextureRecord(int32_t handle) const;
    int32_t AddTextureRef(int32_t handle);
    bool ReleaseTextureHandle(int32_t handle);

    // --- visibility and transforms ---
    float DistanceSqToEye(const Vec3& point) const;
    uint32_t SphereVisibleWorld(const Vec3& centre, float radius);
    uint32_t SphereVisibleObject(const Vec3& centre, float radius);
    void SetOccluders(TOccluderSetBase* occluders);
    void ScreenToWorld(int32_t count, const float* screenPoints, float depth, const Mat34& camera, Vec3* out) const;

    // --- read access for the implementations, tools and tests ---
    TRenderDevice* GetDevice() const { return m_pDevice; }
    const TRenderStats& GetStats() const { return m_Stats; }
    void ResetStats();
    bool IsStateDirty() const { return m_bStateDirty; }
    bool AreMatricesDirty() const { return m_bMatricesDirty; }
    const TRenderStatePair& GetRequestedPair() const { return m_RequestedPair; }
    const TRenderStatePair& GetAppliedPair() const { return m_AppliedPair; }
    const TRenderMatrixBlock& GetCurrentBlock() const { return m_CurrentBlock; }
    const TRenderMatrixBlock& GetAppliedBlock() const { return m_AppliedBlock; }
    uint32_t GetRenderFlags() const { return m_CurrentBlock.renderFlags; }
    uint32_t GetClipPlaneMask() const { return m_CurrentBlock.clipPlaneMask; }
    const Mat44& GetComposite() const { return m_Composite; }
    const Mat44& GetProjectionInUse() const { return m_ProjectionInUse; }
    const Mat34& GetWorldView() const { return m_WorldView; }
    float GetClipNear() const { return m_ClipNear; }
    float GetClipFar() const { return m_ClipFar; }
    float GetBucketScale() const { return m_BucketScale; }
    float GetViewportScaleX() const { return m_ViewScaleX; }
    float GetViewportScaleY() const { return m_ViewScaleY; }
    float GetViewportOffsetX() const { return m_ViewOffsetX; }
    float GetViewportOffsetY() const { return m_ViewOffsetY; }
    // k_x, k_y, n_x, n_y.
    void GetFrustumFactors(float* out) const;
    int32_t GetDeferredCount() const { return m_DeferredCount; }
    // Bytes between consecutive clip vertices in the vertex pool.
    int32_t GetClipVertexSize() const { return m_ClipVertexSize; }
    int32_t GetStateStackDepth() const { return m_StateTop; }
    int32_t GetMatrixStackDepth() const { return m_MatrixTop; }
    const uint8_t* GetVertexPoolEnd() const { return m_pVertexPool + m_VertexPoolSize; }
    TOccluderSetBase* GetOccluders() const { return m_pOccluders; }
    uint32_t GetLightColourPacked() const { return m_LightColourPacked; }
    float GetAmbient() const { return m_Ambient; }

    // Draws, for each wholly visible mesh, a glow sprite of its bounding sphere.
    bool m_bDebugMeshSpheres;

protected:
    // The steps both implementations' Initialize share: size, near 0.2, far 200, clip mask 63, world and
    // view identity, the default perspective, matrices applied, full-size viewport.
    void InitializeView(int32_t width, int32_t height);
    // What an implementation's ApplyState records after sending the pair to the device.
    void RecordAppliedState(const TRenderStatePair& pair) { m_AppliedPair = pair; }
    // Before a texture record is freed: the applied pair is sent again without it, and the requested
    // pair, the saved pairs and the environment and second textures stop pointing at it (a pair keeps
    // its flags). The record will come back for another texture, and comparing with it would skip
    // that one's bind.
    void ForgetTextureInState(const TTextureRecord* record);
    // Applies dirty state and dirty matrices, as every drawing operation does first.
    void ApplyDirty();

    // Per-vertex lighting into a clip vertex (colour and specular as the applied state asks).
    inline void LightVertex(TClipVertex* out, const Vec3* normal, uint32_t colour, uint32_t specular);
    inline void LerpClipVertex(TClipVertex* out, const TClipVertex* a, const TClipVertex* b, float t);
    inline uint32_t ComputeOutcode(const TClipVertex* v) const;
    inline void TransformPoint4(TClipVertex* out, const float* position) const;
    // Clips the first count entries of the first clip list; returns the vertex count (0 when nothing is
    // left) and the list that holds the result.
    int32_t ClipPolygon(int32_t count, uint32_t orCodes, uint8_t*& pool, TClipVertex**& result);
    // The same with the interpolated attributes fixed: 1 colour, 2 specular, 4 u and v, 8 u2 and v2.
    template <uint32_t Attributes>
    int32_t ClipPolygonAs(int32_t count, uint32_t orCodes, uint8_t*& pool, TClipVertex**& result);

    int32_t m_DisplayWidth;
    int32_t m_DisplayHeight;

    uint32_t m_VertexFormat;
    TRenderDevice* m_pDevice;
    TRenderStats m_Stats;

    int32_t m_NextTextureHandle;
    int32_t m_TextureSlots[RENDER_TEXTURE_SLOTS];
    TTextureRecord* m_TextureRecords[RENDER_TEXTURE_SLOTS];

    TImageRecord* m_pBackgroundImage;
    uint32_t m_ConstantColour;
    uint32_t m_ConstantColourMask;

    int32_t m_ViewportX, m_ViewportY, m_ViewportWidth, m_ViewportHeight;
    TOccluderSetBase* m_pOccluders;

    bool m_bStateDirty;
    bool m_bMatricesDirty;
    TRenderStatePair m_AppliedPair;
    TRenderStatePair m_RequestedPair;
    TRenderMatrixBlock m_AppliedBlock;
    TRenderMatrixBlock m_CurrentBlock;

    Vec3 m_ObjectEye;
    Vec3 m_ObjectViewDir;
    Vec3 m_EyeWorld;
    Vec3 m_ViewDirWorld;

    Vec3 m_LightDirection;
    float m_LightColour[3];
    uint32_t m_LightColourPacked;  // bytes blue, green, red, 255 in memory order
    Vec3 m_ObjectLightDir;
    Vec3 m_HalfVector;

    TTextureRecord* m_pEnvironmentTexture;
    TTextureRecord* m_pSecondTexture;
    uint32_t m_SecondTextureColour;

    float m_Ambient;
    float m_Ambient255;
    float m_OneMinusAmbient;

    uint32_t m_ClipMask;
    int32_t m_ClipVertexSize;
    int32_t m_InputVertexSize;
    float m_SideSigns[4];
    float m_ClipNear;
    float m_ClipFar;
    Mat44 m_ProjectionInUse;
    Mat44 m_Composite;
    Mat34 m_WorldView;
    float m_BucketScale;
    float m_ViewScaleX, m_ViewScaleY, m_ViewOffsetX, m_ViewOffsetY;

    int32_t m_SortMode;
    int32_t m_DeferredCount;

    // Depth buckets: a sentinel (count -1) per bucket, deferred records hung after their sentinel.
    struct TSortNode
    {
        TSortNode* next;
        int32_t count;  // -1 for a sentinel
    };
    struct TDeferredPolygon : TSortNode
    {
        uint32_t flags;
        TTextureRecord* texture;
        float key;
        // The count vertex pointers follow the record.
        TClipVertex** Vertices() { return reinterpret_cast<TClipVertex**>(this + 1); }
    };
    TSortNode m_Buckets[RENDER_DEPTH_BUCKETS];

    uint8_t* m_pRecordStore;
    int32_t m_RecordStoreSize;
    uint8_t* m_pVertexPool;
    uint8_t* m_pVertexPool2;
    int32_t m_VertexPoolSize;
    Vec3 m_SkinNormals[RENDER_SKIN_NORMALS];
    uint8_t* m_pVertexPoolPos;
    uint8_t* m_pRecordPos;
    TClipVertex* m_ClipListA[RENDER_MAX_CLIP_VERTICES];
    TClipVertex* m_ClipListB[RENDER_MAX_CLIP_VERTICES];
    TClipVertex* m_PolygonVertices[RENDER_MAX_CLIP_VERTICES];

    TRenderStatePair m_StateStack[RENDER_STACK_DEPTH];
    int32_t m_StateTop;
    TRenderMatrixBlock m_MatrixStack[RENDER_STACK_DEPTH];
    float m_FrustumStack[RENDER_STACK_DEPTH][4];
    int32_t m_MatrixTop;

    float m_FrustumKx, m_FrustumKy, m_FrustumNx, m_FrustumNy;

private:
    // What a drawing operation needs of the applied state, worked out once per draw.
    struct TDrawSetup
    {
        bool writeColour;
        bool writeSpecular;
        bool textured;
        bool envMap;
        bool twoSided;
        bool orthographic;
        int lighting;  // 0 none, 1 coloured, 2 grey
    };
    void PrepareDraw();
    bool IsBackFace(const Vec3& p0, const Vec3& normal) const;
    // Room for a polygon of n vertices: flushes deferred polygons early when a work buffer is short.
    // Null when the pool cannot hold the polygon at all.
    TClipVertex* ReservePolygon(int32_t n);
    // Reserves a polygon and transforms its n positions (stride bytes apart) into it, with outcodes
    // unless the caller knows the polygon is wholly inside. Null when there is no room (counted as
    // rejected) or when every vertex lies beyond one plane; orCodes gets the union of the outcodes.
    TClipVertex* TransformPolygon(int32_t n, const uint8_t* positions, size_t stride, bool outcodes,
                                  uint32_t& orCodes);
    // The same for a triangle of an indexed mesh, through the vertex cache.
    TClipVertex* CachedTriangle(const uint32_t index[3], const uint8_t* const positions[3], uint32_t& orCodes);
    void EmitOrDefer(TClipVertex** vertices, int32_t count, uint8_t* pool);
    void ResetBuckets();
    // Lights cv from its attribute record and, with useUV, sets its texture coordinates. Returns the
    // vertex normal (kept in normal), or null when the format carries none.
    const Vec3* LightFromAttributes(TClipVertex* cv, const uint8_t* attr, const TAttributeLayout& layout, bool useUV,
                                    Vec3& normal);
    void DrawPolygonGeneric(int32_t n, const Vec3* faceNormal, const uint8_t* positions, size_t positionStride,
                            const uint8_t* attributes, size_t attributeStride, uint32_t format);
    // DrawPolygons with the per-vertex work fixed for one set of attribute bits and one light mode
    // (0 none, 1 coloured, 2 grey), everything else read once per call.
    template <uint32_t Attributes, int Light>
    void DrawPolygonsAs(const uint8_t* p, int32_t count);
    using DrawPolygonsFn = void (TRender::*)(const uint8_t*, int32_t);
    static DrawPolygonsFn SpecialisedDraw(uint32_t format, int lighting);
    void FixEnvWrap(TClipVertex** vertices, int32_t n);
    void DrawScreenCorners(const float (*corners)[2], float depth, const void* attributes);
    uint32_t SphereVisibleView(const Vec3& viewCentre, float radius) const;

    // Mesh drawing by record type.
    void DrawMeshPolygonList(const uint8_t* data, uint32_t polygonCount, uint32_t hint);
    void DrawMeshIndexedCorners(const uint8_t* data, uint32_t triangleCount);
    void DrawMeshIndexedColoured(const uint8_t* data, uint32_t triangleCount, bool lit);
    // The per-draw vertex cache of indexed meshes.
    const TClipVertex* CachedVertex(uint32_t index, const float* position);
    void StartVertexCache();

    TDrawSetup m_Draw;
    bool m_bDeferredInSubmit;
    bool m_bGenericPipeline;
    uint32_t m_CacheGeneration;
    uint32_t m_CacheStamps[2048];
    TClipVertex m_CacheVertices[2048];
};

// The one renderer of the program, set by the game core once the chosen render API has created it
// (null before and after). Modules that draw reach it through here.
extern TRender* g_pRender;

#include "library/render/RenderInline.h"
