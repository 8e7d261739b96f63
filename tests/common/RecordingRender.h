#pragma once
// A renderer without a device: it keeps every polygon EmitPolygon receives, with the state pair that
// was applied when it came, and counts the state and matrix applications. The pipeline, the meshes
// and the benchmarks are tested through it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/render/TRender.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempLog.h"

class RecordingRender : public TRender
{
public:
    struct Polygon
    {
        std::vector<TClipVertex> vertices;
        TRenderStatePair state;
        int32_t viewportWidth;  // the viewport the polygon was drawn into
    };

    explicit RecordingRender(int32_t recordStoreSize = 1 << 20, int32_t vertexPoolSize = 1 << 20)
        : TRender(nullptr, recordStoreSize, vertexPoolSize)
    {
    }

    // --- what the tests read ---
    std::vector<Polygon> polygons;
    std::vector<TRenderStatePair> appliedStates;
    int applyMatricesCalls = 0;
    int releasedTextures = 0;
    // Off in the benchmarks: count and checksum instead of copying.
    bool keepPolygons = true;
    int64_t emittedPolygons = 0;
    int64_t emittedVertices = 0;
    double checksum = 0.0;

    void Clear()
    {
        polygons.clear();
        appliedStates.clear();
        applyMatricesCalls = 0;
    }

    // --- the device work, as a recorder ---
    void Initialize(int32_t width, int32_t height, int32_t /*bits*/) override { InitializeView(width, height); }
    bool IsSoftware() override { return true; }
    void FlipToGDISurface() override {}
    TTextureRecord* LoadTexture(const char* /*name*/) override { return nullptr; }
    void ReleaseTexture(TTextureRecord* record) override
    {
        ++releasedTextures;
        if (record)
            --record->refCount;
    }
    void SetStageTexture(int32_t /*stage*/, int32_t /*handle*/) override {}
    TImageRecord* CreateImage(const TImage& /*image*/) override { return nullptr; }
    TImageRecord* LoadImage(const char* /*name*/) override { return nullptr; }
    void ReleaseImage(TImageRecord** image) override { *image = nullptr; }
    void BlitImage(TImageRecord*, const TRenderRect*, const TRenderRect*) override {}
    void SetBackgroundImage(TImageRecord* image) override { m_pBackgroundImage = image; }
    TImageRecord* GetBackgroundImage() override { return m_pBackgroundImage; }
    void FlushMatrices() override
    {
        if (m_bMatricesDirty)
            ApplyMatrices(m_CurrentBlock);
    }
    void ApplyMatrices(const TRenderMatrixBlock& block) override
    {
        ++applyMatricesCalls;
        TRender::ApplyMatrices(block);
    }
    void SetFogRange(float, float) override {}
    void GetFogRange(float* start, float* end) override
    {
        if (start)
            *start = 0.0f;
        if (end)
            *end = 0.0f;
    }
    void SetFogColour(float, float, float) override {}
    uint32_t GetFogColour() override { return 0xFF000000u; }
    void SetClearValues(uint32_t, float, uint32_t) override {}
    void Clear(uint32_t /*flags*/) override
    {
        Flush();
        FlushSortedPolygons();
    }
    void ApplyState(const TRenderStatePair* pair) override
    {
        if (keepPolygons)
            appliedStates.push_back(*pair);
        RecordAppliedState(*pair);
    }
    void FlushState() override
    {
        if (m_bStateDirty)
        {
            ApplyState(&m_RequestedPair);
            m_bStateDirty = false;
        }
    }
    void DrawRect2D(float, float, float, float, const void*) override {}
    void BeginFrame() override {}
    void EndFrame() override {}
    void Present() override { ResetStats(); }
    int32_t SaveScreenshot(TBuffer& /*out*/) override { return 0; }
    void EmitPolygon(TClipVertex** vertices, int32_t count, uint8_t* /*pool*/) override
    {
        ++emittedPolygons;
        emittedVertices += count;
        if (keepPolygons)
        {
            Polygon p;
            p.state = m_AppliedPair;
            p.viewportWidth = m_ViewportWidth;
            for (int32_t i = 0; i < count; ++i)
                p.vertices.push_back(*vertices[i]);
            polygons.push_back(p);
        }
        else
        {
            checksum += double(vertices[0]->x) + double(vertices[count - 1]->w);
        }
    }

    // --- internals the tests look at ---
    using TRender::ComputeOutcode;
    using TRender::LightVertex;
    using TRender::m_pVertexPoolPos;
    using TRender::m_pVertexPool;
    using TRender::TransformPoint4;
    using TRender::m_NextTextureHandle;
    using TRender::m_TextureRecords;
    using TRender::m_TextureSlots;

    // Registers a record under a handle, as a renderer's texture loader does.
    void RegisterTexture(TTextureRecord* record, int32_t handle)
    {
        record->handle = handle;
        m_TextureSlots[handle] = handle;
        m_TextureRecords[handle] = record;
    }

    // A clip vertex built in the vertex pool (the way the pipeline hands them to SubmitPolygons).
    TClipVertex* PoolVertex(int index, float x, float y, float z, float w)
    {
        TClipVertex* v = reinterpret_cast<TClipVertex*>(m_pVertexPool) + index;
        *v = TClipVertex{x, y, z, w, 0, 0xFFFFFFFFu, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0};
        v->outcode = ComputeOutcode(v);
        return v;
    }
    uint8_t* PoolAfter(int count) { return m_pVertexPool + count * int(sizeof(TClipVertex)); }
};

namespace rendertest
{
// A fresh folder under the temporary folder, removed afterwards.
using TempFolder = ::TempDir;
// The log, opened in a temporary folder for the life of the object.
using LogFile = ::TempLog;

// Word and float `index` of a mesh record's data, in the host's order, as the renderer reads them.
inline uint32_t DataWord(const TMeshRecord* mesh, size_t index)
{
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(mesh->Data()) + index * 4, 4);
    return w;
}

inline float DataFloat(const TMeshRecord* mesh, size_t index)
{
    float f;
    std::memcpy(&f, static_cast<const uint8_t*>(mesh->Data()) + index * 4, 4);
    return f;
}

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    static_assert(sizeof(u) == sizeof(f));
    __builtin_memcpy(&u, &f, 4);
    return u;
}

inline Mat34 Identity34()
{
    Mat34 m{};
    m.rot.m[0][0] = m.rot.m[1][1] = m.rot.m[2][2] = 1.0f;
    return m;
}

inline Mat34 Translation(float x, float y, float z)
{
    Mat34 m = Identity34();
    m.pos = Vec3{x, y, z};
    return m;
}
}  // namespace rendertest
