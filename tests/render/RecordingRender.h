#pragma once
// A renderer without a device: it keeps every polygon EmitPolygon receives, with the state pair that
// was applied when it came, and counts the state and matrix applications. The pipeline, the meshes
// and the benchmarks are tested through it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "library/foundation/dbg.h"
#include "library/render/TRender.h"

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
// A fresh folder under /tmp, removed afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = "/tmp/bkn_render_XXXXXX";
        char* made = mkdtemp(pattern.data());
        m_Path = made ? made : "/tmp";
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_Path; }
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path p(m_Path + "/" + relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    std::string m_Path;
};

// The log, opened in a temporary folder for the life of the object.
class LogFile
{
public:
    LogFile() : m_Path(m_Dir.Path() + "/render.log") { dbg_OpenLog(m_Path.c_str()); }
    ~LogFile() { dbg_CloseLog(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    std::string Text() const
    {
        std::ifstream in(m_Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    TempFolder m_Dir;
    std::string m_Path;
};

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
