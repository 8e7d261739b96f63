#pragma once
// Fixtures of the hierarchy tests: a temporary asset folder behind the global asset manager, and a
// recording renderer that hands out texture records, keeps every mesh draw with the state it was drawn
// in, and counts releases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/render/MeshRecord.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "tests/common/RecordingRender.h"

namespace scenetest
{
using rendertest::DataFloat;
using rendertest::DataWord;

// A texture record as the renderers make them, with the name it was loaded by.
struct TestTexture : TTextureRecord
{
    std::string name;
};

class SceneRender : public RecordingRender
{
public:
    struct MeshDraw
    {
        const TMeshRecord* mesh;
        uint32_t hint;
        Mat34 world;
        uint32_t state;
        uint32_t renderFlags;
        TTextureRecord* texture;
        int32_t sortMode;
    };

    SceneRender() { Initialize(640, 480, 32); }

    TTextureRecord* LoadTexture(const char* name) override
    {
        loads.push_back(name);
        auto t = std::make_unique<TestTexture>();
        t->handle = int32_t(textures.size()) + 1;
        t->refCount = 1;
        // Names starting with "glass" are translucent, as an alpha-blended texture would be.
        t->kind = std::string(name).rfind("glass", 0) == 0 ? 2 : 1;
        t->name = name;
        textures.push_back(std::move(t));
        return textures.back().get();
    }
    void ReleaseTexture(TTextureRecord* record) override
    {
        RecordingRender::ReleaseTexture(record);
        released.push_back(static_cast<TestTexture*>(record)->name);
    }
    bool DrawMesh(const TMeshRecord* record, uint32_t hint) override
    {
        MeshDraw d;
        d.mesh = record;
        d.hint = hint;
        GetWorldMatrix(&d.world);
        d.state = GetRequestedPair().flags;
        d.renderFlags = GetRenderFlags();
        d.texture = GetRequestedPair().texture;
        d.sortMode = GetSortMode();
        draws.push_back(d);
        return RecordingRender::DrawMesh(record, hint);
    }

    const char* TextureName(const TTextureRecord* record) const
    {
        return record ? static_cast<const TestTexture*>(record)->name.c_str() : "";
    }

    std::vector<std::unique_ptr<TestTexture>> textures;
    std::vector<std::string> loads;
    std::vector<std::string> released;
    std::vector<MeshDraw> draws;
};

// A fresh asset manager over a temporary folder, with the renderer installed for the hierarchies.
class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("BKN_GAME_DIR", m_Dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_Dir.Path().c_str(), 1);
        AssetMgr_Create();
        m_pSource = new AssetSource_Index;
        m_pSource->SetRoot(AssetMgr_FolderRoot(m_Dir.Path().c_str()).c_str());
        g_pAssetMgr->AddSource(m_pSource);
        m_pRender = std::make_unique<SceneRender>();
        hie_SetRender(m_pRender.get());
        m_iLiveAtStart = THierarchy::GetLiveCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(THierarchy::GetLiveCount(), m_iLiveAtStart) << "a hierarchy outlived its test";
        hie_SetRender(nullptr);
        hie_SetDynamics(nullptr);
        m_pRender.reset();
        AssetMgr_Destroy();
    }

    void AddAsset(const std::string& name, const std::string& text)
    {
        AddAsset(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void AddAsset(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        m_Dir.Write(name, bytes);
        m_pSource->AddFile(name.c_str());
    }

    // The fatal text a load of the descriptor raises ("" when it loads).
    std::string LoadError(const std::string& name)
    {
        try
        {
            THierarchy h(name.c_str(), "", "", "", "");
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "";
    }

    rendertest::TempFolder m_Dir;
    AssetSource_Index* m_pSource = nullptr;
    std::unique_ptr<SceneRender> m_pRender;
    int32_t m_iLiveAtStart = 0;
};

inline Mat34 Translation(float x, float y, float z)
{
    return rendertest::Translation(x, y, z);
}

inline THieMeshVertex Vertex(float x, float y, float z, uint32_t colour = 0xFFFFFF, float u = 0.0f, float v = 0.0f)
{
    return THieMeshVertex{Vec3{x, y, z}, Vec3{0.0f, 0.0f, 1.0f}, colour, u, v};
}

// A unit square facing +z at height z, as one polygon-list mesh.
inline std::vector<uint8_t> SquareMesh(float z = 0.0f, uint32_t colour = 0xFFFFFF)
{
    std::vector<uint8_t> out;
    hie_AppendPolygonListMesh(out, {{Vertex(-0.5f, -0.5f, z, colour, 0.0f, 0.0f), Vertex(0.5f, -0.5f, z, colour, 0.25f, 0.0f),
                                     Vertex(0.5f, 0.5f, z, colour, 0.25f, 0.5f), Vertex(-0.5f, 0.5f, z, colour, 0.0f, 0.5f)}});
    return out;
}

inline THieWriteDesc::Node Node(uint32_t kind, int32_t index, int32_t child = -1, int32_t sibling = -1)
{
    return THieWriteDesc::Node{kind, index, child, sibling};
}

inline THieWriteDesc::Matrix Matrix(const Mat34& m, const std::string& name = "")
{
    return THieWriteDesc::Matrix{m, name};
}
}  // namespace scenetest
