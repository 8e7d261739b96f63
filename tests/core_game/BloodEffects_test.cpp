// The explosions, the flying body parts, the two chunk emitters and the respawn sparkles in the tick:
// each family gets its time at its place in the effects step, the level time in play and the replay's
// playback time while a replay plays; the sparkles move on by the frame time in a network game only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/SpawnSparkles.h"
#include "effects/TChunkEmitter.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/core_game/GameCoreFixture.h"
#include "tests/effects/EmitterTestUtil.h"
#include "tools/demogen/DemoBlood.h"

namespace
{
struct Step
{
    std::string family;
    float time;
};
std::vector<Step> g_Steps;

// A family that notes the time of each of its updates.
template <class E>
class Timed : public E
{
public:
    template <class... A>
    explicit Timed(const char* name, A&&... args) : E(std::forward<A>(args)...), m_Name(name)
    {
    }
    void Update(float time) override
    {
        g_Steps.push_back({m_Name, time});
        E::Update(time);
    }

private:
    std::string m_Name;
};

class BloodEffectsTick : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        g_Steps.clear();
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildBloodFiles(), error), 0) << error;
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        m_pExplosions = std::make_unique<Timed<ExplodeAnimManager>>("explosions", 8u, "ExplodeAnim.txt");
        m_pParts = std::make_unique<Timed<BloodSplatterManager>>("body parts", "Human_BloodSplatter.txt",
                                                                 &kzGame::s_fLevelTime, 4u);
        m_pSplatter = std::make_unique<Timed<TChunkEmitter>>("splatter chunks", "Human_BloodSplatter.txt",
                                                             &kzGame::s_fLevelTime, 4u, 8u);
        m_pBloody = std::make_unique<Timed<TChunkEmitter>>("bloody chunks", "Human_BloodyChunks.txt",
                                                           &kzGame::s_fLevelTime, 4u, 8u);
        ExplodeAnimManager::s_pInstance = m_pExplosions.get();
        g_pBloodSplatterManager = m_pParts.get();
        g_pSplatterChunks = m_pSplatter.get();
        g_pBloodyChunks = m_pBloody.get();
    }
    void TearDown() override
    {
        ExplodeAnimManager::s_pInstance = nullptr;
        g_pBloodSplatterManager = nullptr;
        g_pSplatterChunks = nullptr;
        g_pBloodyChunks = nullptr;
        kzGame::s_pSpawnSparkles = nullptr;
        m_pExplosions.reset();
        m_pParts.reset();
        m_pSplatter.reset();
        m_pBloody.reset();
        g_pReplayStream = nullptr;
        GameCoreTest::TearDown();
    }

    static std::vector<std::string> Families()
    {
        std::vector<std::string> out;
        for (const Step& s : g_Steps)
            out.push_back(s.family);
        return out;
    }

    TestGameFolders m_Folders{"bkn_blood_tick"};
    std::unique_ptr<Timed<ExplodeAnimManager>> m_pExplosions;
    std::unique_ptr<Timed<BloodSplatterManager>> m_pParts;
    std::unique_ptr<Timed<TChunkEmitter>> m_pSplatter;
    std::unique_ptr<Timed<TChunkEmitter>> m_pBloody;
};

// In play the body parts and both chunk emitters come before the sparks, the explosions after the spills
// and before the debris, all at the level time; while a replay plays the body parts come after the
// shards, the chunks after the projectiles and the explosions after the spills, at the playback time.
TEST_F(BloodEffectsTick, EachFamilyIsSteppedAtItsPlaceWithItsClock)
{
    const std::vector<std::string> order = {"body parts", "splatter chunks", "bloody chunks", "explosions"};
    EnterState(GAMESTATE_INGAME);
    Frame(0.1);
    EXPECT_EQ(Families(), order);
    for (const Step& s : g_Steps)
        EXPECT_FLOAT_EQ(s.time, kzGame::s_fLevelTime) << s.family;

    fxtest::ReplayRig rig;
    rig.Record(1.0f, [] {});
    rig.Record(2.0f, [] {});
    rig.Play(-1);
    rig.stream.PlayTo(1.5f);
    float playback = 0.0f;
    ASSERT_TRUE(rig.stream.GetTime(playback));
    g_Steps.clear();
    EnterState(GAMESTATE_REPLAY);
    Frame(0.1);
    EXPECT_EQ(Families(), order);
    for (const Step& s : g_Steps)
        EXPECT_EQ(s.time, playback) << s.family;

    kzGame::s_Enables.bEffects = 0;
    EnterState(GAMESTATE_INGAME);
    g_Steps.clear();
    Frame(0.1);
    EXPECT_TRUE(g_Steps.empty()) << "the effects switch";
}

// The respawn sparkles turn by the frame's time while a network game runs, and stand still otherwise.
TEST_F(BloodEffectsTick, TheRespawnSparklesTurnInANetworkGame)
{
    SpawnSparkles sparkles(DEMO_RESPAWN_POINTS);
    ASSERT_EQ(sparkles.Points().size(), size_t(DEMO_RESPAWN_POINT_COUNT));
    kzGame::s_pSpawnSparkles = &sparkles;
    EnterState(GAMESTATE_INGAME);
    Frame(0.05);
    EXPECT_EQ(sparkles.PhaseA(), 0.0f) << "single player";
    kzGame::s_bNetworkGame = 1;
    Frame(0.05);
    EXPECT_NEAR(sparkles.PhaseA(), 0.3f, 1e-4f);
    EXPECT_NEAR(sparkles.PhaseB(), 10.0f * MATH_PI - 0.15f, 1e-4f);
}
}  // namespace
