/*
 * Checks what one tick sends to the renderer: the frame begin, the fade's fill and the present.
 * Each test enters a state through the core fixture, runs frames of fixed length and reads the
 * counts of a recording renderer, which SetUp puts into g_pRender and TearDown takes out again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/common/RecordingRender.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
class FrameRender : public RecordingRender
{
public:
    int begun = 0;
    int presented = 0;
    std::vector<uint32_t> fills;  // the first corner of each fill
    void BeginFrame() override { ++begun; }
    void Present() override
    {
        ++presented;
        RecordingRender::Present();
    }
    void FillViewport(const uint32_t* colours) override { fills.push_back(colours[0]); }
};

class RenderTest : public GameCoreTest
{
protected:
    // The base fixture goes first, so the pointer saved here is the one in place after it;
    // TearDown puts it back before the base is torn down.
    void SetUp() override
    {
        GameCoreTest::SetUp();
        m_Render.Initialize(640, 480, 32);
        m_pSaved = g_pRender;
        g_pRender = &m_Render;
    }
    void TearDown() override
    {
        g_pRender = m_pSaved;
        GameCoreTest::TearDown();
    }
    FrameRender m_Render;
    TRender* m_pSaved = nullptr;
};

TEST_F(RenderTest, AMoviePlayingOwnsTheScreen)
{
    EnterState(GAMESTATE_FMV);
    kzGame::StartFade(0.0f, 1.0f, 0x000000u, 1.0f, 0.0f, false, false, false);
    Frame(0.02);
    EXPECT_EQ(m_Render.begun, 0);
    EXPECT_EQ(m_Render.presented, 0);
    EXPECT_TRUE(m_Render.fills.empty()) << "the fade does not step either";
}

TEST_F(RenderTest, EveryOtherStateBeginsAndPresentsOneFrameATick)
{
    for (int32_t state : {int32_t(GAMESTATE_UI), int32_t(GAMESTATE_INGAME), int32_t(GAMESTATE_UI_START), 18})
    {
        // Both counts restart for each state, so 1 means one call in this tick.
        m_Render.begun = m_Render.presented = 0;
        EnterState(state);
        Frame(0.02);
        EXPECT_EQ(m_Render.begun, 1) << state;
        EXPECT_EQ(m_Render.presented, 1) << state;
    }
}

TEST_F(RenderTest, TheFadeCoversTheFrameWithItsAlphaAndAFinishedOneKeepsCovering)
{
    EnterState(GAMESTATE_UI);
    // The fade lasts 0.16 s, four frames of 0.04 s: after the first the alpha is 255 x 0.25 =
    // 63.75, cut to 0x3F, and after the fourth it is 0xFF.
    kzGame::StartFade(0.0f, 1.0f, 0x123456u, 0.16f, 0.0f, false, false, false);
    for (int i = 0; i < 4; ++i)
        Frame(0.04);
    ASSERT_EQ(m_Render.fills.size(), 4u);
    EXPECT_EQ(m_Render.fills[0], 0x3F123456u) << "a quarter of the way: trunc(63.75)";
    EXPECT_EQ(m_Render.fills[3], 0xFF123456u);
    EXPECT_FALSE(kzGame::IsFadeRunning());
    Frame(0.04);
    ASSERT_EQ(m_Render.fills.size(), 5u);
    EXPECT_EQ(m_Render.fills[4], 0xFF123456u);
}

TEST_F(RenderTest, ConsoleModeDrawsTheReducedFrame)
{
    kzGame::s_bConsoleMode = 1;
    EnterState(GAMESTATE_UI);
    kzGame::StartFade(0.0f, 1.0f, 0x000000u, 1.0f, 0.0f, false, false, false);
    Frame(0.02);
    EXPECT_EQ(m_Render.begun, 1);
    EXPECT_EQ(m_Render.presented, 1);
    EXPECT_EQ(m_Render.fills.size(), 1u) << "the display timers run in the console frame too";
}
}  // namespace
