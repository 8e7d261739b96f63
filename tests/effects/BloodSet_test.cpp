// The explosions, the flying body parts and the two chunk emitters in the level's set: made with the
// descriptions of the pedestrians' kind, handed to their pointers and the engine's global, and gone with
// the set; a kind without its descriptions stops the set, leaving nothing of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/LevelEmitters.h"
#include "effects/TChunkEmitter.h"
#include "effects/TSmokeEmitter.h"
#include "tests/common/ErrorOf.h"
#include "tests/effects/BlastAssets.h"

namespace
{
TEST(BloodSetTest, TheSetMakesTheKindsBloodAndTheExplosions)
{
    struct Case
    {
        const char* kind;
        const char* drops;
        const char* chunks;
    };
    const Case cases[] = {
        {"Human", "Human_Blood", "Human_Chunks"},
        {"Zombie", "Zombie_Blood", "Zombie_Chunks"},
        {"Alien", "Alien_Blood", "Alien_Chunks"},
    };
    fxtest::BlastAssets assets;
    ASSERT_TRUE(assets.mounted);
    fxtest::EffectsRender& render = assets.render;
    float levelTime = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        render.loads.clear();
        emitters_CreateLevelSet(&levelTime, c.kind);
        ASSERT_NE(ExplodeAnimManager::s_pInstance, nullptr);
        EXPECT_EQ(g_pExplodeAnimManager, ExplodeAnimManager::s_pInstance);
        EXPECT_EQ(ExplodeAnimManager::s_pInstance->Pool().Capacity(), 92u);
        EXPECT_EQ(ExplodeAnimManager::s_pInstance->FrameCount(), 16);
        ASSERT_NE(g_pBloodSplatterManager, nullptr);
        ASSERT_NE(g_pSplatterChunks, nullptr);
        ASSERT_NE(g_pBloodyChunks, nullptr);
        EXPECT_EQ(g_pBloodSplatterManager->Pool().Capacity(), 32u);
        EXPECT_EQ(g_pSplatterChunks->Bursts().Capacity(), 32u);
        EXPECT_EQ(g_pSplatterChunks->ChunkCapacity(), 256u);
        EXPECT_EQ(g_pBloodyChunks->ChunkCapacity(), 256u);
        EXPECT_EQ(fxtest::EffectsRender::NameOf(g_pBloodSplatterManager->DropTexture()), c.drops);
        EXPECT_EQ(fxtest::EffectsRender::NameOf(g_pSplatterChunks->Texture()), c.drops);
        EXPECT_EQ(fxtest::EffectsRender::NameOf(g_pBloodyChunks->Texture()), c.chunks);
        // In the set's order: the explosions after the sparks, the blood after the explosions, and the
        // two chunk emitters splatter first.
        const auto at = [&](const char* name) { return std::find(render.loads.begin(), render.loads.end(), name); };
        EXPECT_LT(at("Spark"), at("ExplodeAnim"));
        EXPECT_LT(at("ExplodeAnim"), at(c.drops));
        EXPECT_LT(at(c.drops), at(c.chunks));

        // The explosions' puffs go to the set's slow smoke, and the level time is the blood's clock.
        levelTime = 3.0f;
        g_pExplodeAnimManager->SpawnAt(Vec3{0, 0, 0}, Vec3{0, 0, 0}, 2.0f, 0);
        ExplodeAnimManager::s_pInstance->Update(0.65f);
        EXPECT_EQ(TSmokeEmitter2::s_pInstance->Pool().LiveCount(), 1);

        render.releases.clear();
        emitters_DeleteLevelSet();
        EXPECT_EQ(ExplodeAnimManager::s_pInstance, nullptr);
        EXPECT_EQ(g_pExplodeAnimManager, nullptr);
        EXPECT_EQ(g_pBloodSplatterManager, nullptr);
        EXPECT_EQ(g_pSplatterChunks, nullptr);
        EXPECT_EQ(g_pBloodyChunks, nullptr);
        for (const char* texture : {"ExplodeAnim", c.drops, c.chunks})
            EXPECT_NE(std::find(render.releases.begin(), render.releases.end(), texture), render.releases.end())
                << texture;
    }

    // A kind whose descriptions the game does not have is fatal, and the set is given back whole.
    const std::string error = ErrorOf([&] { emitters_CreateLevelSet(&levelTime, "Martian"); });
    EXPECT_NE(error.find("Unable to retrieve asset: Martian_BloodSplatter.txt"), std::string::npos) << error;
    EXPECT_EQ(ExplodeAnimManager::s_pInstance, nullptr);
    EXPECT_EQ(g_pBloodSplatterManager, nullptr);
    EXPECT_EQ(TSmokeEmitter::s_pInstance, nullptr);
}
}  // namespace
