// The splash, bubble and spark emitters in the level's set, and through a whole replay: a recorded run
// played from its last frame back to its first and forward again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "effects/LevelEmitters.h"
#include "effects/TBubbleEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "library/foundation/Random.h"
#include "library/foundation/tmr.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/effects/BlastAssets.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterTestUtil.h"

namespace
{
// The set makes the three with their textures and hands them to the engine's globals; deleting it
// gives the textures back and leaves every pointer null.
TEST(WaterSparkSetTest, TheLevelSetHoldsTheSplashBubbleAndSparkEmitters)
{
    // The set's models come from the demo's "assets\stuff".
    fxtest::BlastAssets assets;
    ASSERT_TRUE(assets.mounted);
    fxtest::EffectsRender& render = assets.render;
    float levelTime = 0.0f;
    emitters_CreateLevelSet(&levelTime);
    ASSERT_NE(TSplashEmitter::s_pInstance, nullptr);
    ASSERT_NE(TBubbleEmitter::s_pInstance, nullptr);
    ASSERT_NE(TSparkEmitter::s_pInstance, nullptr);
    EXPECT_EQ(g_pSplashEmitter, TSplashEmitter::s_pInstance);
    EXPECT_EQ(g_pBubbleEmitter, TBubbleEmitter::s_pInstance);
    EXPECT_EQ(g_pSparkEmitter, TSparkEmitter::s_pInstance);
    EXPECT_EQ(TSplashEmitter::s_pInstance->Pool().Capacity(), 32u);
    EXPECT_EQ(TBubbleEmitter::s_pInstance->Pool().Capacity(), 64u);
    EXPECT_EQ(TSparkEmitter::s_pInstance->Pool().Capacity(), 20u);
    const auto loaded = [&](const char* name) { return std::count(render.loads.begin(), render.loads.end(), name); };
    for (const char* name : {"WaterSplash", "WaterRipple", "WaterBubble", "Spark"})
        EXPECT_EQ(loaded(name), 1) << name;
    // Made in the set's order: splash, bubbles, then the sparks.
    const auto at = [&](const char* name) { return std::find(render.loads.begin(), render.loads.end(), name); };
    EXPECT_LT(at("WaterRipple"), at("WaterBubble"));
    EXPECT_LT(at("WaterBubble"), at("Spark"));

    // The level time is the splash's and the bubbles' clock.
    levelTime = 7.0f;
    g_pSplashEmitter->Spawn(Vec3{0, 0, 0}, 2.0f, 1);
    g_pBubbleEmitter->Spawn(Vec3{0, -1, 0}, 0.0f);
    EXPECT_EQ(TSplashEmitter::s_pInstance->Pool().Cursor()->birth, 7.0f);
    EXPECT_EQ(TBubbleEmitter::s_pInstance->Pool().Cursor()->birth, 7.0f);

    emitters_DeleteLevelSet();
    EXPECT_EQ(TSplashEmitter::s_pInstance, nullptr);
    EXPECT_EQ(TBubbleEmitter::s_pInstance, nullptr);
    EXPECT_EQ(TSparkEmitter::s_pInstance, nullptr);
    EXPECT_EQ(g_pSplashEmitter, nullptr);
    EXPECT_EQ(g_pBubbleEmitter, nullptr);
    EXPECT_EQ(g_pSparkEmitter, nullptr);
    const auto released = [&](const char* name) {
        return std::count(render.releases.begin(), render.releases.end(), name);
    };
    for (const char* name : {"WaterSplash", "WaterRipple", "WaterBubble", "Spark"})
        EXPECT_EQ(released(name), 1) << name;
}

struct Family
{
    const char* name;
    float step;      // seconds a frame
    int32_t frames;  // recorded after frame 0
    // Spawns of a frame (none at frame 0: the first block's births would be handed over again when
    // playback turns round on it), and how many.
    std::function<int32_t(int32_t frame)> spawn;
    std::function<void(float time)> update;
    std::function<int32_t()> live;
    // A rebuilt bubble draws a lifetime of its own, so forward its death is not the recorded one.
    float forwardUntil;
};

// At every frame, each family has the live records it had while recording. Backward, a frame whose
// last block of events holds a death is left out: that block is handed over at the frame, and its
// deaths rebuild records that had died by then.
TEST(WaterSparkSetTest, LiveRecordsMatchTheRecordingBothWaysThroughAReplay)
{
    BuildSineTable();
    rnd_Seed(3);
    fxtest::ReplayRig rig;
    float levelTime = 0.0f;
    TSplashEmitter splashes(&levelTime, 32);
    TBubbleEmitter bubbles(&levelTime, 64);
    TSparkEmitter sparks(20);
    const Family families[] = {
        {"splash", 0.1f, 60,
         [&](int32_t frame) {
             if (frame % 7 != 1 || frame > 40)
                 return 0;
             splashes.Spawn(Vec3{float(frame), 0, 0}, 2.0f, 1);
             return 1;
         },
         [&](float t) { splashes.Update(t); }, [&] { return splashes.Pool().LiveCount(); }, 1.0e9f},
        {"bubbles", 0.25f, 64,
         [&](int32_t frame) {
             if (frame % 3 != 1 || frame > 12)
                 return 0;
             bubbles.Spawn(Vec3{0, -10.0f, float(frame)}, 0.0f);
             bubbles.Spawn(Vec3{1, -10.0f, float(frame)}, 0.0f);
             return 2;
         },
         [&](float t) { bubbles.Update(t); }, [&] { return bubbles.Pool().LiveCount(); }, 10.0f},
        {"sparks", 0.05f, 64,
         [&](int32_t frame) {
             if (frame % 3 != 1 || frame > 40)
                 return 0;
             sparks.Spawn(Vec3{float(frame), 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, 20.0f, 0.04f, 1);
             return 1;
         },
         [&](float t) { sparks.Update(t); }, [&] { return sparks.Pool().LiveCount(); }, 1.0e9f},
    };
    for (const Family& f : families)
    {
        SCOPED_TRACE(f.name);
        rig.stream.Reset();
        std::vector<float> times;
        std::vector<int32_t> live;
        std::vector<bool> afterDeaths;
        bool lastBlockHadDeaths = false;
        for (int32_t frame = 0; frame <= f.frames; ++frame)
        {
            levelTime = f.step * float(frame);
            const int32_t before = f.live();
            int32_t spawned = 0;
            rig.Record(levelTime, [&] {
                spawned = f.spawn(frame);
                f.update(levelTime);
            });
            const int32_t died = before + spawned - f.live();
            if (spawned + died > 0)
                lastBlockHadDeaths = died > 0;
            times.push_back(levelTime);
            live.push_back(f.live());
            afterDeaths.push_back(lastBlockHadDeaths);
        }
        ASSERT_GT(*std::max_element(live.begin(), live.end()), 1);
        ASSERT_EQ(live.back(), 0) << "everything died before the end";

        for (int32_t direction : {-1, 1})
        {
            SCOPED_TRACE(direction < 0 ? "backward" : "forward");
            rig.Play(direction);
            int32_t compared = 0;
            for (size_t n = 0; n < times.size(); ++n)
            {
                const size_t i = direction < 0 ? times.size() - 1 - n : n;
                rig.stream.PlayTo(times[i]);
                f.update(times[i]);
                if (direction < 0 ? afterDeaths[i] : times[i] >= f.forwardUntil)
                    continue;
                ASSERT_EQ(f.live(), live[i]) << "at " << times[i];
                ++compared;
            }
            EXPECT_GT(compared, int32_t(times.size()) / 3);
        }
        EXPECT_EQ(f.live(), 0);
    }
}
}  // namespace
