/*
 * Drives the game's fade by stepping the timer list by hand and reading the fade record after each
 * run of steps. StartFade hangs the fade on kzGame::s_pTimerList, so fade time passes here only
 * when Steps updates that list; no tick or render runs. The record gives alpha from 0 to 255 and
 * volume from 0 to 1, and it outlives the fade unless StartFade was asked to remove it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "library/sound/SoundMessages.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
using FadeTest = GameCoreTest;

// A step the timer list takes whole and that sums without rounding.
constexpr float kStep = 0.0625f;

// Sixteen steps make one second, so the 2 second ping-pong below covers fully after 16 steps and
// is clear again after 32.
void Steps(int n)
{
    for (int i = 0; i < n; ++i)
        kzGame::s_pTimerList->Update(kStep);
}

TEST_F(FadeTest, APingPongFadeCoversFullyHalfWayClearsAtTheEndAndStaysFinished)
{
    kzGame::StartFade(0.0f, 1.0f, 0x000000u, 2.0f, 0.0f, true, false, false);
    ASSERT_TRUE(kzGame::IsFadeRunning());
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 127.5f);
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 255.0f);
    EXPECT_TRUE(kzGame::IsFadeRunning());
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 127.5f);
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 0.0f);
    EXPECT_FALSE(kzGame::IsFadeRunning());
    Steps(40);
    ASSERT_NE(kzGame::GetFadeRecord(), nullptr) << "not removed when done";
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 0.0f);
    EXPECT_EQ(kzGame::GetFadeRecord()->bFinished, 1);
}

TEST_F(FadeTest, AFadeToBlackWithSoundLowersTheVolumeFromOneToZero)
{
    Sound_SetMasterVolume(1.0f);
    kzGame::StartFade(0.0f, 1.0f, 0x000000u, 1.0f, 0.0f, false, false, true);
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord()->fVolume, 0.5f);
    EXPECT_NEAR(Sound_GetMasterVolume(), 0.5f, 1e-6f);
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord()->fVolume, 0.0f);
    EXPECT_EQ(kzGame::GetFadeRecord()->bFadeSound, 0);
    EXPECT_NEAR(Sound_GetMasterVolume(), 0.0f, 1e-6f);
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 255.0f);
    EXPECT_FALSE(kzGame::IsFadeRunning());
}

// The record is gone after 8 steps (0.5 s); the list is given one more update before its count
// must be 0.
TEST_F(FadeTest, AFadeRemovedWhenDoneTakesItsTimerWithIt)
{
    kzGame::StartFade(1.0f, 0.0f, 0xFFFFFFu, 0.5f, 0.0f, false, true, false);
    EXPECT_EQ(kzGame::s_pTimerList->Count(), 1);
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord(), nullptr);
    EXPECT_FALSE(kzGame::IsFadeRunning());
    Steps(1);
    EXPECT_EQ(kzGame::s_pTimerList->Count(), 0);
}

TEST_F(FadeTest, EveryLaterFadeReusesTheOneTimerAndStartsAfresh)
{
    kzGame::StartFade(0.0f, 1.0f, 0x000000u, 1.0f, 0.0f, false, false, false);
    Steps(16);
    ASSERT_FALSE(kzGame::IsFadeRunning());
    kzGame::StartFade(1.0f, 0.0f, 0x102030u, 1.0f, 0.0f, false, false, false);
    EXPECT_EQ(kzGame::s_pTimerList->Count(), 1);
    EXPECT_TRUE(kzGame::IsFadeRunning());
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 255.0f);
    EXPECT_EQ(kzGame::GetFadeRecord()->uColour, 0x102030u);
    Steps(8);
    EXPECT_EQ(kzGame::GetFadeRecord()->fAlpha, 127.5f);
}

// Dividing the change by a length of 0 would give an infinite rate, so the rate must stay finite
// while a single step still reaches the end values.
TEST_F(FadeTest, AFadeOfNoTimeEndsAtOnceWithoutARunawayRate)
{
    kzGame::StartFade(0.0f, 1.0f, 0x000000u, 0.0f, 0.0f, false, false, true);
    Steps(1);
    const TFadeRecord* record = kzGame::GetFadeRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(std::isfinite(record->fAlphaRate));
    EXPECT_EQ(record->fAlpha, 255.0f);
    EXPECT_EQ(record->fVolume, 0.0f);
    EXPECT_FALSE(kzGame::IsFadeRunning());
}

TEST_F(FadeTest, WithoutATimerListNoFadeStarts)
{
    // The pointer is nulled after the delete so that TearDown's own delete meets null, which does
    // nothing.
    delete kzGame::s_pTimerList;
    kzGame::s_pTimerList = nullptr;
    kzGame::StartFade(0.0f, 1.0f, 0x000000u, 1.0f, 0.0f, false, false, false);
    EXPECT_FALSE(kzGame::IsFadeRunning());
    EXPECT_EQ(kzGame::GetFadeRecord(), nullptr);
}
}  // namespace
