// The level sound descriptor: its extension list, quotes, ambient sounds and random effects, through
// the hooks the environments fill.
#include <vector>

#include "tests/sound/SoundTestUtil.h"

namespace
{
// What the hooks were called with, plus two switches, full and off, that decide what the hooks
// answer.
struct Recorded
{
    std::vector<std::vector<int32_t>> ambients;
    std::vector<int32_t> effects;
    int clears = 0;
    bool full = false;
    bool off = false;
};
// The hooks are lambdas without captures, so they reach the running test's record through this
// pointer.
Recorded* s_pRec = nullptr;
}  // namespace

class LevelSoundsTest : public SoundTableTest
{
protected:
    void SetUp() override
    {
        s_pRec = &m_Rec;
        g_SoundSampleHooks.pfnAddAmbient = [](int32_t sample, int32_t x, int32_t y, int32_t z) {
            if (s_pRec->full)
                return false;
            s_pRec->ambients.push_back({sample, x, y, z});
            return true;
        };
        g_SoundSampleHooks.pfnRandomEffectsExist = [] { return true; };
        g_SoundSampleHooks.pfnClearRandomEffects = [] { ++s_pRec->clears; };
        g_SoundSampleHooks.pfnAddRandomEffect = [](int32_t sample) { s_pRec->effects.push_back(sample); };
        g_SoundSampleHooks.pfnSoundIsOff = [] { return s_pRec->off; };

        WriteWav("a.wav");
        // Two-digit numbers, ex01 to ex10, cover the range 1 to 10 that the LEVELTYPE quote line
        // gives.
        for (int i = 1; i <= 10; ++i)
            WriteWav("ex" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".wav");
        Write("samplelist.txt", Entry("a.wav", "WIND"));
        Write("ext.txt", Entry("a.wav", "BIRDS") + Entry("a.wav", "BELL"));
        Write("Quotes.txt", "LEVELTYPE ex 0 0 1 0 11025 11025 11025 90 127 4.0 60.0 0 1 0 0 0 1 10\n");
        // One effect more than the 15 that are kept; even places are BIRDS, odd ones BELL.
        std::string effects = "16";
        for (int i = 0; i < 16; ++i)
            effects += i % 2 ? " BELL" : " BIRDS";
        // The extension list and quote type come first, then the ambient count with a name and
        // position for each, then the effects. NOTLOADED is in no list.
        Write("level.txt", "ext.txt LEVELTYPE\n2 BIRDS 10 -20 30 NOTLOADED 1 2 3\n" + effects + "\n");
        Write("noeffects.txt", "none LEVELTYPE 1 WIND 0 0 0");
        Write("toomany.txt", "none LEVELTYPE 30");
        // The same text as "noeffects.txt": here the refusal has to come from the ambient hook.
        Write("full.txt", "none LEVELTYPE 1 WIND 0 0 0");
        Mount();
        Sound_LoadSampleLists();
    }
    void TearDown() override { s_pRec = nullptr; }
    Recorded m_Rec;
};

TEST_F(LevelSoundsTest, ALevelLoadsItsListQuotesAmbientsAndEffects)
{
    ASSERT_TRUE(Sound_LoadLevelSounds("level.txt", true));
    EXPECT_EQ(Sound_FindSample("BIRDS"), 1);
    EXPECT_EQ(Sound_FindSample("BELL"), 2);
    // EXCLAIM and DRV_NORMAL are not described: only the level's type loads, with 6 files.
    EXPECT_EQ(Sound_FindSample("LEVELTYPE"), 3);
    EXPECT_EQ(g_SoundSamples[3].m_iGroupSize, 6);
    // WIND from the permanent list, two from "ext.txt" and six quotes: 1 + 2 + 6.
    EXPECT_EQ(g_iSoundSampleCount, 9);
    ASSERT_EQ(m_Rec.ambients.size(), 2u);
    EXPECT_EQ(m_Rec.ambients[0], (std::vector<int32_t>{1, 10, -20, 30}));
    // A name that is not found still reaches the hook, carrying the lookup's -3 in place of an
    // index.
    EXPECT_EQ(m_Rec.ambients[1][0], -3);
    EXPECT_EQ(m_Rec.clears, 1);
    ASSERT_EQ(m_Rec.effects.size(), 15u) << "only the first 15 effects are kept";
    EXPECT_EQ(m_Rec.effects[0], 1);
    EXPECT_EQ(m_Rec.effects[1], 2);

    // The next level drops this one's samples first.
    ASSERT_TRUE(Sound_LoadLevelSounds("noeffects.txt", false));
    // Only WIND is left: "none" brings no extension list, and with false as the second argument
    // the LEVELTYPE quotes are not drawn.
    EXPECT_EQ(g_iSoundSampleCount, 1);
    EXPECT_EQ(Sound_FindSample("BIRDS"), -3);
    EXPECT_EQ(m_Rec.clears, 1) << "a descriptor that ends after its ambients leaves the effects alone";
}

TEST_F(LevelSoundsTest, RefusalsAndTheCasesThatLoadNothing)
{
    // An empty descriptor name counts as success, as does a load while sound is off; a missing
    // file does not.
    EXPECT_TRUE(Sound_LoadLevelSounds("", true));
    EXPECT_FALSE(Sound_LoadLevelSounds("toomany.txt", false));
    m_Rec.full = true;
    EXPECT_FALSE(Sound_LoadLevelSounds("full.txt", false));
    EXPECT_FALSE(Sound_LoadLevelSounds("absent.txt", false));
    m_Rec.off = true;
    EXPECT_TRUE(Sound_LoadLevelSounds("level.txt", true));
    EXPECT_EQ(g_iSoundSampleCount, 1) << "nothing loads while sound is off";
}
