#pragma once
// The demo's line-effect and blast models in a game folder of the test's own, with the searches
// started in "assets\stuff" as the level's effects load them, and the recording renderer as the one
// the hierarchies load into and draw through. Mesh draws are kept with the state of the moment and
// the mesh's bounding radius, which a hierarchy's scale multiplies.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ai/PedManager.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/MeshRecord.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoBlood.h"
#include "tools/demogen/DemoWeather.h"

namespace fxtest
{
class BlastRender : public EffectsRender
{
public:
    struct MeshCall
    {
        float radius;
        uint32_t state;
        uint32_t renderFlags;
        int32_t sortMode;
        Mat34 world;
    };
    std::vector<MeshCall> meshes;

    bool DrawMesh(const TMeshRecord* record, uint32_t hint) override
    {
        MeshCall c{record->radius, GetRequestedPair().flags, GetRenderFlags(), GetSortMode(), {}};
        GetWorldMatrix(&c.world);
        meshes.push_back(c);
        return TRender::DrawMesh(record, hint);
    }
};

class BlastAssets
{
public:
    // extra: more of the game folder's files, written with the set.
    explicit BlastAssets(const std::vector<TDemoFile>& extra = {}) : m_Folders("bkn_blast")
    {
        for (const TDemoFile& f : extra)
            m_Folders.WriteGame(f.path, f.bytes);
        for (const TDemoFile& f : demo_BuildBlastFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        for (const TDemoFile& f : demo_BuildWeatherFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        // The rest of the level's set: the explosions and the blood.
        for (const TDemoFile& f : demo_BuildBloodFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        mounted = MountAssetFolder(m_Folders.Root() + "/game") && g_pAssetMgr->StartSearchingAt("assets\\stuff", false);
        hie_SetRender(&render);
    }
    ~BlastAssets() { hie_SetRender(nullptr); }
    BlastAssets(const BlastAssets&) = delete;
    BlastAssets& operator=(const BlastAssets&) = delete;

    bool mounted = false;
    BlastRender render;

private:
    TestGameFolders m_Folders;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &render};
};

// Pedestrians a blast reaches, counting how often each is blown apart.
class Walker : public Pedestrian
{
public:
    explicit Walker(const Vec3& at) { m_ModelFrame.pos = at; }
    void BlowApart() override { ++blownApart; }
    int blownApart = 0;
};

class Crowd : public PedManager
{
public:
    int32_t NumPeds() const override { return int32_t(walkers.size()); }
    Pedestrian* GetPed(int32_t i) const override
    {
        return i >= 0 && i < NumPeds() ? walkers[size_t(i)].get() : nullptr;
    }
    std::vector<std::unique_ptr<Walker>> walkers;
};
}  // namespace fxtest
