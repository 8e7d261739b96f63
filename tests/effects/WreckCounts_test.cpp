// The counts of what a crash leaves in the level's set: each family's records in use at a time, by
// the family's own rule (marks and effect slots as they stand, sparkle bursts within their life,
// spills from their birth on, started steam puffs, shards in groups, respawn points), a family the
// level lacks counting 0, and the lines that print them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "effects/LevelEmitters.h"
#include "effects/SpawnSparkles.h"
#include "effects/SteamEmitterSet.h"
#include "effects/TEffectManager.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TShardEmitter.h"
#include "effects/TSkidMarks.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TReplayStream.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoBlood.h"

namespace
{
int32_t Live(const char* family, float time)
{
    TEmitterFamilyCount counts[EMITTER_WRECK_FAMILY_COUNT];
    emitters_CountWreckLive(time, counts);
    for (const TEmitterFamilyCount& c : counts)
        if (std::strcmp(c.family, family) == 0)
            return c.live;
    ADD_FAILURE() << "no family " << family;
    return -1;
}

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class WreckCountFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The effect manager's arrow and the blood's descriptions, from the demo's "assets\stuff";
        // two respawn points of their own.
        for (const std::vector<TDemoFile>& files : {demo_BuildBlastFiles(), demo_BuildBloodFiles()})
            for (const TDemoFile& f : files)
                dir.Write(f.path, std::string(f.bytes.begin(), f.bytes.end()));
        dir.Write("assets/stuff/TwoPoints.txt", std::string("1.0 0.0 2.0 0.0\n5.0 0.0 6.0 1.0\n"));
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
        g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
        emitters_CreateLevelSet(&levelTime);
    }
    void TearDown() override
    {
        kzGame::s_pSpawnSparkles = nullptr;
        respawn.reset();
        emitters_DeleteLevelSet();
        AssetMgr_Destroy();
    }

    // Three marks apart, two endless beams, a sparkle burst born at 0 (2.5 s of life), a spill born at
    // 1, one triangle broken into shards, a vent of five puffs a second apart stepped 2.5 s, and two
    // respawn points.
    void SpawnEach()
    {
        for (int i = 0; i < 3; ++i)
        {
            const Vec3 p{float(4 * i), 0.0f, 0.0f};
            const Vec3 corners[4] = {p, p + Vec3{0, 0, -1}, p + Vec3{0.3f, 0, -1}, p + Vec3{0.3f, 0, 0}};
            const uint32_t colours[4] = {0xC8141414u, 0xC8141414u, 0xC8141414u, 0xC8141414u};
            g_pTyreMarkManager->AddQuad(corners, colours, 1.0f);
        }
        for (int i = 0; i < 2; ++i)
            TEffectManager::s_pInstance->Spawn(EFFECT_BEAM, Vec3{0, 1, float(i)}, Vec3{0, 3, float(i)});
        g_pLevelPickupSparkles->Emit(0.0f, Vec3{0, 0.5f, 0}, 0.8f, 3, 16);
        TOilSpillEmitter::s_pInstance->Emit(1.0f, nullptr, Vec3{0, 0.5f, 0}, 0xFFFFFFFFu, 0xFF800000u, 0.2f, 0.6f, 1.5f);
        const uint32_t triangle[1 + 3 * 5] = {3, Bits(0), Bits(1), Bits(0), 0, 0, Bits(1), Bits(1), Bits(0), Bits(1), 0,
                                              Bits(0), Bits(2), Bits(0), 0, Bits(1)};
        const float params[5] = {1.0f, 2.0f, 0.0f, 0.5f, 1.0f};
        Mat34 model;
        model.SetIdentity();
        TShardEmitter::s_pInstance->ShatterPolygons(0x41, triangle, params, model, Vec3{0, 1, 0}, Vec3{0, 0, 0},
                                                    render.LoadTexture("Glass"), 1.0f);
        Mat34 vent;
        vent.SetIdentity();
        SteamEmitterSet::s_pInstance->AddEmitter(vent, 5, 0.05f, 1.5f, 1.0f, 1.0f, 0xFFFFFFFFu, 128.0f);
        SteamEmitterSet::s_pInstance->Update(2.5f);
        respawn = std::make_unique<SpawnSparkles>("TwoPoints.txt");
        kzGame::s_pSpawnSparkles = respawn.get();
    }

    fxtest::EffectsRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    ScopedGlobal<TReplayStream*> noReplay{g_pReplayStream, nullptr};
    TempDir dir{"bkn_wreck_counts"};
    float levelTime = 0.0f;
    // The ground the spill lies on.
    fxtest::StaticGround ground{{TDemoCollisionPolygon{0, {{-30, 0, -30}, {-30, 0, 30}, {30, 0, 30}, {30, 0, -30}}}}};
    std::unique_ptr<SpawnSparkles> respawn;
};
}  // namespace

TEST_F(WreckCountFixture, EachFamilyCountsByItsOwnRule)
{
    SpawnEach();
    const int32_t shards = TShardEmitter::s_pInstance->ShardsInUse();
    ASSERT_GE(shards, 3) << "one triangle breaks into three to seven shards";
    ASSERT_LE(shards, 7);
    const struct
    {
        const char* family;
        float time;
        int32_t live;
    } cases[] = {
        {"tyremarks", -1.0f, 3}, {"tyremarks", 100.0f, 3},  // marks stay as laid
        {"effects", 0.0f, 2},    {"effects", 50.0f, 2},     // slots taken, whatever the time
        {"sparkles", -0.1f, 0},  {"sparkles", 0.0f, 1},     {"sparkles", 2.5f, 1}, {"sparkles", 2.6f, 0},
        {"spills", 0.9f, 0},     {"spills", 1.0f, 1},       {"spills", 1000.0f, 1},  // never die forward
        {"steam", 0.0f, 3},                                 // puffs 0, 1 and 2 started by 2.5 s
        {"shards", 0.0f, shards},
        {"respawn", 0.0f, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Live(c.family, c.time), c.live) << c.family << " at " << c.time;
}

// One line a family, in order, with the pass's word; a family the level lacks counts 0.
TEST_F(WreckCountFixture, TheLinesNameEveryFamilyInOrder)
{
    SpawnEach();
    delete TSkidMarks::s_pInstance;
    TSkidMarks::s_pInstance = nullptr;
    g_pTyreMarkManager = nullptr;
    testing::internal::CaptureStdout();
    emitters_PrintWreckLive("record", 1.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = out.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(out.substr(at, next - at));
    ASSERT_EQ(lines.size(), size_t(EMITTER_WRECK_FAMILY_COUNT)) << out;
    for (int32_t i = 0; i < EMITTER_WRECK_FAMILY_COUNT; ++i)
        EXPECT_EQ(lines[size_t(i)].rfind(std::string("effects: record ") + g_EmitterWreckFamilyNames[i] + " live=", 0),
                  0u)
            << lines[size_t(i)];
    EXPECT_EQ(lines[0], "effects: record tyremarks live=0");
    EXPECT_EQ(lines[10], "effects: record respawn live=2");
}
