// The level's emitter set as a whole: each family's count of the records within their life, the lines
// that print them, and the textures the set gives back when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effects/LevelEmitters.h"
#include "effects/TBubbleEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TFlameEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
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
class LevelSetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.Write("assets/Animation/Bottle.txt", std::string("\"Sheet\" 0 0 0.5 1 0.5 1.0 0.0"));
        // The effect manager's arrow, from the demo's "assets\stuff".
        for (const TDemoFile& f : demo_BuildBlastFiles())
            dir.Write(f.path, f.bytes);
        // The explosions' and the blood's descriptions.
        for (const TDemoFile& f : demo_BuildBloodFiles())
            dir.Write(f.path, f.bytes);
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
        emitters_CreateLevelSet(&levelTime);
        ASSERT_NE(TQuadEmitter::s_pInstance, nullptr);
        bottle = TQuadEmitter::s_pInstance->LoadShape("Bottle.txt");
        ASSERT_NE(bottle, nullptr);
    }
    void TearDown() override
    {
        emitters_DeleteLevelSet();
        AssetMgr_Destroy();
    }

    // Records of every family born at the level time 0, a family's count apart from the others'.
    void SpawnEach()
    {
        const Vec3 at{1.0f, 2.0f, 3.0f}, still{0.0f, 0.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
        for (int i = 0; i < 3; ++i)
            g_pSmokeEmitter->Spawn(&at, &still, 0.5f, 0xFF808080u);
        for (int i = 0; i < 2; ++i)
            g_pSmokeEmitter2->Spawn(&at, &still, 0.5f, 0xFF808080u);
        g_pSplashEmitter->Spawn(at, 1.0f, 1);
        for (int i = 0; i < 4; ++i)
            g_pBubbleEmitter->Spawn(at, 10.0f);
        for (int i = 0; i < 2; ++i)
            g_pFlameEmitter->Spawn(at, 1.0f, 0xFF4020u, FLAME_SPRITE | FLAME_PUFFS, 3.0f);
        // Only replay events make fires.
        uint8_t fire[FlameEventCodec::PAYLOAD_SIZE];
        FlameEventCodec::Pack(fire, {0, 0.0f, 4.0f, at, 1.0f, 0x602010u});
        TFireEmitter::s_pInstance->OnReplayEvent(TFireEmitter::s_pInstance->GetChannel(), 0.0f, 0.0f,
                                                 FlameEventCodec::PAYLOAD_SIZE, fire);
        for (int i = 0; i < 2; ++i)
            g_pSparkEmitter->Spawn(at, up, Vec3{0.0f, 10.0f, 0.0f}, 10.0f, 1.0f, 0);
        for (int i = 0; i < 3; ++i)
            TDebrisEmitter::s_pInstance->Spawn(at, up, 3.0f, i);
        TQuadEmitter::s_pInstance->Emit(bottle, 0.0f, 0.5f, at, up, 1.0f);
        for (int i = 0; i < 5; ++i)
            g_pParticleEmitter->Spawn(at, up, 0.5f, 0xFF20A020u);
    }

    fxtest::EffectsRender render;
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    ScopedGlobal<TReplayStream*> noReplay{g_pReplayStream, nullptr};
    TempDir dir{"bkn_level_set"};
    float levelTime = 0.0f;
    QuadShape* bottle = nullptr;
};
}  // namespace

// A record counts from its birth to its end, both included, by its family's life: smoke 1 s, slow
// smoke 5 s, splashes and misc particles and debris 2 s, bubbles 10 to 12 s, spark bursts 1 s; flames,
// fires and projectiles as they were given. The counts read the records and change none.
TEST_F(LevelSetFixture, EachFamilyCountsItsRecordsWithinTheirLife)
{
    SpawnEach();
    const struct
    {
        float time;
        int32_t live[EMITTER_FAMILY_COUNT];
    } cases[] = {
        {-0.5f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // before every birth
        {0.0f, {3, 2, 1, 4, 2, 1, 2, 3, 1, 5}},
        {0.5f, {3, 2, 1, 4, 2, 1, 2, 3, 1, 5}},   // the projectile's last moment
        {0.75f, {3, 2, 1, 4, 2, 1, 2, 3, 0, 5}},
        {1.5f, {0, 2, 1, 4, 2, 1, 0, 3, 0, 5}},
        {2.5f, {0, 2, 0, 4, 2, 1, 0, 0, 0, 0}},
        {3.5f, {0, 2, 0, 4, 0, 1, 0, 0, 0, 0}},
        {4.5f, {0, 2, 0, 4, 0, 0, 0, 0, 0, 0}},
        {7.0f, {0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},
        {12.5f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        TEmitterFamilyCount counts[EMITTER_FAMILY_COUNT];
        emitters_CountLive(c.time, counts);
        for (int32_t f = 0; f < EMITTER_FAMILY_COUNT; ++f)
            EXPECT_EQ(counts[f].live, c.live[f]) << counts[f].family << " at " << c.time;
    }
    EXPECT_EQ(TSmokeEmitter::s_pInstance->Pool().LiveCount(), 3) << "counting frees nothing";
}

// One line a family, in the set's order, with the pass's word; a family the set lacks counts 0.
TEST_F(LevelSetFixture, TheLinesNameEveryFamilyInOrder)
{
    SpawnEach();
    delete TSparkEmitter::s_pInstance;
    TSparkEmitter::s_pInstance = nullptr;
    g_pSparkEmitter = nullptr;
    testing::internal::CaptureStdout();
    emitters_PrintLive("record", 0.25f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "effects: record smoke live=3\n"
                   "effects: record smoke2 live=2\n"
                   "effects: record splash live=1\n"
                   "effects: record bubbles live=4\n"
                   "effects: record flames live=2\n"
                   "effects: record fire live=1\n"
                   "effects: record sparks live=0\n"
                   "effects: record debris live=3\n"
                   "effects: record projectiles live=1\n"
                   "effects: record misc live=5\n");
}

// Every texture the set's emitters loaded, the projectiles' shapes' among them, is given back once
// when the set goes, so that a level's close leaves none of them behind.
TEST_F(LevelSetFixture, DeletingTheSetGivesEveryTextureBack)
{
    SpawnEach();
    ASSERT_FALSE(render.loads.empty());
    emitters_DeleteLevelSet();
    std::vector<std::string> loads = render.loads, releases = render.releases;
    std::sort(loads.begin(), loads.end());
    std::sort(releases.begin(), releases.end());
    EXPECT_EQ(releases, loads);
}
