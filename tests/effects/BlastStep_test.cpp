// The game's explosion step and effects step drive the blasts and the line effects: the fronts grow
// as the current camera sees them and reach the pedestrians; the effect manager ages by the frame time,
// and in a replay by the playback step from its previous frame.
#include <gtest/gtest.h>

#include <memory>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/PedManager.h"
#include "effects/BlastManager.h"
#include "effects/TEffectManager.h"
#include "library/math/TFrame.h"
#include "library/scene/ExplodeAnimManager.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/BlastAssets.h"
#include "tests/effects/EmitterTestUtil.h"

namespace
{
TEST(BlastStepTest, TheExplosionStepGrowsTheFrontsAsTheCameraSeesThemAndReachesThePedestrians)
{
    TFrame camera;
    camera.m_position = Vec3{600, 0, 0};
    fxtest::Crowd crowd;
    crowd.walkers.push_back(std::make_unique<fxtest::Walker>(Vec3{0, 0, 12}));
    BlastManager blasts(nullptr, nullptr);
    ScopedGlobal<TFrame*> useCamera(kzGame::s_pCurrentCamera, &camera);
    ScopedGlobal<PedManager*> usePeds(kzGame::s_pPedManager, &crowd);
    ScopedGlobal<HumanDriver*> noCar(kzGame::s_pLocalCar, nullptr);
    ScopedGlobal<RaceRoster*> noRoster(kzGame::s_pRaceRoster, nullptr);
    ScopedGlobal<ExplodeAnimManagerBase*> noFireballs(g_pExplodeAnimManager, nullptr);
    kzGame::StepExplosions(0.1f);  // no blast manager: nothing
    ScopedGlobal<BlastManager*> useBlasts(kzGame::s_pBlastManager, &blasts);
    BlastWave* wave = blasts.AddBlast(Vec3{0, 0, 0}, 100.0f);
    kzGame::StepExplosions(0.1f);
    EXPECT_NEAR(wave->radius, 0.07f, 1e-6f);
    EXPECT_FLOAT_EQ(wave->intensity, 100.0f / 600.0f) << "seen from the current camera";
    for (int i = 0; i < 20; ++i)
        kzGame::StepExplosions(0.1f);
    EXPECT_EQ(crowd.walkers[0]->blownApart, 1);
}

TEST(BlastStepTest, TheEffectsStepAgesTheLineEffects)
{
    fxtest::ReplayRig rig;
    fxtest::BlastAssets assets;
    ASSERT_TRUE(assets.mounted);
    TEffectManager effects;
    TFrame camera;
    ScopedGlobal<TEffectManager*> useEffects(TEffectManager::s_pInstance, &effects);
    ScopedGlobal<TFrame*> useCamera(kzGame::s_pCurrentCamera, &camera);
    ScopedGlobal<int32_t> state(kzGame::s_iGameState, GAMESTATE_INGAME);
    const int32_t beam = effects.Spawn(EFFECT_BEAM, Vec3{0, 0, -10}, Vec3{3, 0, -10});
    kzGame::StepEffects(0.25f);
    EXPECT_FLOAT_EQ(effects.Slot(beam).age, 0.25f);
    EXPECT_EQ(effects.Slot(beam).updated, 1);

    // A replay's first frame ages nothing; the next ones by the step of the playback time.
    for (float t : {1.0f, 1.5f, 2.0f})
        rig.Record(t, [] {});
    rig.Play(-1);
    kzGame::s_iGameState = GAMESTATE_REPLAY;
    rig.stream.PlayTo(1.0f);
    kzGame::StepEffects(0.0f);
    EXPECT_FLOAT_EQ(effects.Slot(beam).age, 0.25f);
    rig.Play(1);
    rig.stream.PlayTo(1.5f);
    kzGame::StepEffects(0.0f);
    EXPECT_FLOAT_EQ(effects.Slot(beam).age, 0.75f);
}
}  // namespace
