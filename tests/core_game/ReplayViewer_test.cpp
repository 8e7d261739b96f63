// The replay viewer's VCR state machine, slow motion, winds, camera cycle and remote, on a stream
// recorded here from 0 to 10 s; its TV camera's rules, and its incident camera on recorded hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/game/ReplayViewer.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "library/foundation/TReplayStream.h"
#include "library/sound/SoundMessages.h"
#include "library/car/CarGameValues.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/core_game/GameCoreFixture.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCamera.h"
#include "vehicles/TPedCamera.h"

namespace
{
// These two must match the first and last frame times that SetUp records, because the tests use
// them as the limits where play, jumps and winds come to rest.
constexpr float FIRST = 0.0f;
constexpr float LAST = 10.0f;

// Each test gets its own eleven-frame recording, already in playback, with the replay time halfway
// through it, so either direction has five seconds of room. The viewer works through globals and a
// static time, so the members that cover those are as much a part of the setup as the stream.
class ReplayViewerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The channel is added before the first frame begins, since every frame below writes its
        // record into it.
        const int32_t channel = m_Stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, m_Client.GetClientId()});
        const uint32_t record = 1;
        for (int32_t i = 0; i <= 10; ++i)
        {
            m_Stream.BeginFrame(float(i));
            m_Stream.WriteRecord(channel, &record, sizeof record);
            m_Stream.EndFrame();
        }
        // The switch to playback comes after the last EndFrame, so all eleven frames are closed
        // before a viewer looks for the ends of the recording.
        m_Stream.SetMode(REPLAY_MODE_PLAYBACK);
        ReplayViewer::s_fReplayTime = 5.0f;
    }
    // Stop mutes the game: the cases after these hear it again.
    void TearDown() override { Sound_SetMasterVolume(m_fVolume); }

    // A default member initialiser runs when the fixture is built, before the test body, so this
    // holds the volume from before a viewer could stop and mute.
    float m_fVolume = Sound_GetMasterVolume();

    // Declared ahead of m_StreamGlobal, and members are destroyed in reverse order, so the stream
    // still exists when the guard over the global pointer goes.
    TReplayStream m_Stream{65536};
    ScopedGlobal<TReplayStream*> m_StreamGlobal{g_pReplayStream, &m_Stream};
    TReplayClient m_Client;
    // The replay time is static and therefore shared by all viewers: a new viewer made in a loop
    // starts from whatever time the last one left unless the test sets it.
    ScopedGlobal<float> m_Time{ReplayViewer::s_fReplayTime};
    ScopedGlobal<TFrame*> m_Camera{kzGame::s_pCurrentCamera};
};

TEST_F(ReplayViewerTest, StartsStoppedAtFullSpeedOnTheStandardCamera)
{
    ReplayViewer viewer;
    EXPECT_EQ(viewer.GetState(), VCR_STOP);
    EXPECT_EQ(viewer.GetDivisor(), 1);
    EXPECT_EQ(viewer.GetCameraMode(), REPLAY_CAMERA_STANDARD);
    // The clock starts at the full highlight time. Zero is the reading of a button that is held
    // down, as the wind test checks.
    EXPECT_FLOAT_EQ(viewer.GetHighlightClock(), REPLAY_HIGHLIGHT_TIME);
    EXPECT_FLOAT_EQ(viewer.GetFastStep(), 0.0f);
    EXPECT_FALSE(viewer.IsRecording());
}

TEST_F(ReplayViewerTest, PressingPlayAgainHalvesTheSpeedDownToASixteenthThenFullAgain)
{
    // A new viewer for each direction keeps the divisor of one run out of the next. The first
    // press only enters the state and leaves the divisor at 1; the next four double it to 16, and
    // the sixth wraps to 1.
    for (int32_t state : {VCR_PLAY_FORWARDS, VCR_PLAY_BACKWARDS})
    {
        SCOPED_TRACE(state);
        ReplayViewer viewer;
        std::vector<int32_t> divisors;
        for (int i = 0; i < 6; ++i)
        {
            viewer.SetState(state, true);
            divisors.push_back(viewer.GetDivisor());
        }
        EXPECT_EQ(divisors, (std::vector<int32_t>{1, 2, 4, 8, 16, 1}));
    }
}

TEST_F(ReplayViewerTest, TheDirectionAndTheCameraKeepTheSpeedAndEveryOtherStateResetsIt)
{
    struct Case
    {
        int32_t next;
        int32_t divisor;
    };
    const Case cases[] = {
        {VCR_PLAY_BACKWARDS, 4}, {VCR_NEXT_CAMERA, 4},  {VCR_STOP, 1},     {VCR_FAST_FORWARD, 1},
        {VCR_FAST_REWIND, 1},    {VCR_JUMP_START, 1},   {VCR_JUMP_END, 1}, {VCR_TOGGLE_RECORDING, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.next);
        ReplayViewer viewer;
        // Three presses take the divisor through 1 and 2 to 4, a value that differs from the reset
        // value of 1, so keeping and resetting can be told apart.
        for (int i = 0; i < 3; ++i)
            viewer.SetState(VCR_PLAY_FORWARDS, false);
        ASSERT_EQ(viewer.GetDivisor(), 4);
        viewer.SetState(c.next, false);
        EXPECT_EQ(viewer.GetDivisor(), c.divisor);
        EXPECT_EQ(viewer.GetPreviousState(), VCR_PLAY_FORWARDS);
    }
}

TEST_F(ReplayViewerTest, PlayMovesTheTimeByTheFrameOverTheDivisorAndStopsAtTheEnds)
{
    struct Case
    {
        int32_t state;
        int32_t presses;
        float start;
        float dt;
        float expected;
        int32_t stateAfter;
    };
    // The time moves by dt over the divisor. Two presses give 5 + 0.5 / 2 = 5.25, and three
    // backwards give 5 - 0.5 / 4 = 4.875. From 9.9 a step would reach 10.4 and from 0.2 it would
    // reach -0.3; both are held at the recorded end, and the viewer stops there.
    const Case cases[] = {
        {VCR_PLAY_FORWARDS, 1, 5.0f, 0.5f, 5.5f, VCR_PLAY_FORWARDS},
        {VCR_PLAY_FORWARDS, 2, 5.0f, 0.5f, 5.25f, VCR_PLAY_FORWARDS},
        {VCR_PLAY_BACKWARDS, 3, 5.0f, 0.5f, 4.875f, VCR_PLAY_BACKWARDS},
        {VCR_PLAY_FORWARDS, 1, 9.9f, 0.5f, LAST, VCR_STOP},
        {VCR_PLAY_BACKWARDS, 1, 0.2f, 0.5f, FIRST, VCR_STOP},
        {VCR_JUMP_START, 1, 5.0f, 0.5f, FIRST, VCR_STOP},
        {VCR_JUMP_END, 1, 5.0f, 0.5f, LAST, VCR_STOP},
        {VCR_STOP, 1, 5.0f, 0.5f, 5.0f, VCR_STOP},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " presses " << c.presses << " from " << c.start);
        ReplayViewer viewer;
        for (int i = 0; i < c.presses; ++i)
            viewer.SetState(c.state, true);
        // Set after the presses, so the result below depends on this start and on one Update only.
        ReplayViewer::s_fReplayTime = c.start;
        viewer.Update(c.dt);
        EXPECT_NEAR(ReplayViewer::s_fReplayTime, c.expected, 1e-5f);
        EXPECT_EQ(viewer.GetState(), c.stateAfter);
        // All rows share one stream, so its direction carries over from the row before; a stop row
        // therefore checks none. The conditional binds last: either backwards play or a jump to
        // the start expects -1, and the other states expect 1.
        if (c.state != VCR_STOP)
            EXPECT_EQ(m_Stream.GetDirection(), c.state == VCR_PLAY_BACKWARDS || c.state == VCR_JUMP_START ? -1 : 1);
    }
}

TEST_F(ReplayViewerTest, AnEmptyStreamLeavesTheTimeWhereItIs)
{
    // With no frames there is no first or last time to hold the replay time to. Even the jump to
    // the start, which goes to FIRST on the recorded stream, has to leave 3.0 alone.
    TReplayStream empty(65536);
    empty.SetMode(REPLAY_MODE_PLAYBACK);
    ScopedGlobal<TReplayStream*> useEmpty(g_pReplayStream, &empty);
    ReplayViewer viewer;
    for (int32_t state : {VCR_PLAY_FORWARDS, VCR_JUMP_START, VCR_FAST_REWIND})
    {
        SCOPED_TRACE(state);
        ReplayViewer::s_fReplayTime = 3.0f;
        viewer.SetState(state, false);
        viewer.Update(0.5f);
        EXPECT_FLOAT_EQ(ReplayViewer::s_fReplayTime, 3.0f);
    }
}

TEST_F(ReplayViewerTest, FastForwardFromPlayStartsAtATenthAndGrowsToAFifth)
{
    struct Case
    {
        int32_t from;
        float firstStep;
    };
    // From play the wind starts at 0.1 s a frame; from stop it starts at nothing and grows by 0.001.
    const Case cases[] = {{VCR_PLAY_FORWARDS, 0.1f}, {VCR_STOP, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        ReplayViewer viewer;
        viewer.SetState(c.from, false);
        // Starting at the first recorded time leaves the whole recording ahead, so the end cannot
        // cut short the two steps measured next.
        ReplayViewer::s_fReplayTime = FIRST;
        viewer.SetState(VCR_FAST_FORWARD, true);
        EXPECT_FLOAT_EQ(viewer.GetFastStep(), c.firstStep);
        // The wind moves by its step per update, not by the frame time: with dt at 0.01 the first
        // move from play is 0.1 and the second 0.101, while from stop they are 0 and 0.001.
        viewer.Update(0.01f);
        EXPECT_NEAR(ReplayViewer::s_fReplayTime, FIRST + c.firstStep, 1e-5f);
        float previous = ReplayViewer::s_fReplayTime;
        viewer.Update(0.01f);
        EXPECT_NEAR(ReplayViewer::s_fReplayTime - previous, c.firstStep + REPLAY_FAST_STEP_GROWTH, 1e-5f);
        // The held button shows pressed while it winds.
        EXPECT_FLOAT_EQ(viewer.GetHighlightClock(), 0.0f);
        // Held for 300 frames (kept off the end), the step grows to the cap and stays there.
        std::vector<float> steps;
        // Growing by 0.001 a frame, the step needs about 100 frames from 0.1 to reach a fifth and
        // about 200 from nothing, so 300 frames pass the cap in both cases.
        for (int frame = 0; frame < 300; ++frame)
        {
            // Without this the wind would run into the end and stop long before 300 frames. As
            // FIRST is zero, the difference taken below is the step itself with no rounding, which
            // the sorted check relies on.
            ReplayViewer::s_fReplayTime = FIRST;
            // The held key repeats its state every frame without slowing the wind.
            viewer.SetState(VCR_FAST_FORWARD, true);
            viewer.Update(0.01f);
            steps.push_back(ReplayViewer::s_fReplayTime - FIRST);
        }
        EXPECT_LT(steps.front(), REPLAY_FAST_STEP_MAX - 0.05f);
        EXPECT_NEAR(*std::max_element(steps.begin(), steps.end()), REPLAY_FAST_STEP_MAX, 1e-5f);
        EXPECT_NEAR(steps.back(), REPLAY_FAST_STEP_MAX, 1e-5f);
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        // It stops at the last recorded time.
        ReplayViewer::s_fReplayTime = LAST - 0.1f;
        // The step is at its cap by now, so from 0.1 s before the end this one update would
        // overshoot and has to be held at LAST.
        viewer.Update(0.01f);
        EXPECT_EQ(viewer.GetState(), VCR_STOP);
        EXPECT_FLOAT_EQ(ReplayViewer::s_fReplayTime, LAST);
    }
}

TEST_F(ReplayViewerTest, ReleasingAMomentaryStateGoesBackAndThePlaysAndStopStay)
{
    struct Case
    {
        int32_t held;
        int32_t after;
    };
    // Each state is entered from forward play. The winds fall back to it when released, whereas
    // backward play and stop stay although the state before them was also forward play.
    const Case cases[] = {
        {VCR_FAST_FORWARD, VCR_PLAY_FORWARDS}, {VCR_FAST_REWIND, VCR_PLAY_FORWARDS},
        {VCR_PLAY_BACKWARDS, VCR_PLAY_BACKWARDS}, {VCR_STOP, VCR_STOP},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.held);
        ReplayViewer viewer;
        viewer.SetState(VCR_PLAY_FORWARDS, false);
        viewer.SetState(c.held, true);
        viewer.Release();
        EXPECT_EQ(viewer.GetState(), c.after);
    }
}

TEST_F(ReplayViewerTest, RecordingAdvancesOneVideoFrameWhateverTheFrameTime)
{
    for (float dt : {0.001f, 0.5f, 0.1f})
    {
        SCOPED_TRACE(dt);
        ReplayViewer viewer;
        viewer.m_bRecording = true;
        // A video frame at 25 a second is 0.04 s, so 2.0 becomes 2.04 for all three frame times.
        // The divisor of 2 would have given 2.02 if it applied.
        viewer.m_fFrameStep = 1.0f / 25.0f;
        viewer.SetState(VCR_PLAY_FORWARDS, false);
        viewer.SetState(VCR_PLAY_FORWARDS, false);  // half speed does not slow the video
        ReplayViewer::s_fReplayTime = 2.0f;
        viewer.Update(dt);
        EXPECT_NEAR(ReplayViewer::s_fReplayTime, 2.04f, 1e-5f);
        // Cleared while the viewer is still alive, so its destructor does not run with the
        // recording flag set.
        viewer.m_bRecording = false;
    }
}

TEST_F(ReplayViewerTest, TheCameraButtonStepsThroughEveryModeBackToStandard)
{
    TCamera camera;
    ScopedGlobal<TCamera*> useCamera(TCamera::s_pGameCamera, &camera);
    ReplayViewer viewer;
    std::vector<std::string> names;
    std::vector<int32_t> gameModes;
    // One press for each mode: the first leaves the standard camera, so the standard key comes
    // last in the list.
    for (int i = 0; i < REPLAY_CAMERA_COUNT; ++i)
    {
        TFrame other;
        // The current camera is pointed elsewhere before each press, so the check at the end of
        // the loop shows that this press set it and not an earlier one.
        kzGame::s_pCurrentCamera = &other;
        // A mode of -1 asks for the next one in the cycle; the incident tests pass a mode of their
        // own instead.
        viewer.SetCameraMode(-1, false);
        names.emplace_back(ReplayViewer::GetCameraKey(viewer.GetCameraMode()));
        gameModes.push_back(ReplayViewer::GetGameCameraMode(viewer.GetCameraMode()));
        // Every mode watches through the game camera.
        EXPECT_EQ(kzGame::s_pCurrentCamera, &camera);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"E_CHASE_TRY", "E_CHASE_LOW", "E_CHASE_LEFT", "E_CHASE_RIGHT",
                                               "E_CHASE_CRAZY", "E_COCKPIT", "E_OVERHEAD1", "E_LOOK_AT",
                                               "E_SPIN_VIEW", "E_TV", "E_INCIDENT", "E_MANUAL", "E_STANDARD"}));
    // In the same order as the names. The mapping cannot be reversed: the TV and incident modes
    // share CAMERA_TV, and the manual and standard modes share CAMERA_CHASE_HIGH.
    EXPECT_EQ(gameModes, (std::vector<int32_t>{CAMERA_CHASE_TRY, CAMERA_CHASE_LOW, CAMERA_CHASE_LEFT,
                                               CAMERA_CHASE_RIGHT, CAMERA_CHASE_CRAZY, CAMERA_COCKPIT,
                                               CAMERA_OVERHEAD1, CAMERA_LOOK_AT, CAMERA_SPIN_VIEW, CAMERA_TV,
                                               CAMERA_TV, CAMERA_CHASE_HIGH, CAMERA_CHASE_HIGH}));
}

TEST_F(ReplayViewerTest, TheCameraStateActsOnceThenTheStateBeforeRunsInTheSameUpdate)
{
    ReplayViewer viewer;
    viewer.SetState(VCR_PLAY_FORWARDS, false);
    viewer.SetState(VCR_NEXT_CAMERA, true);
    ReplayViewer::s_fReplayTime = 1.0f;
    // One update does both jobs: it moves the camera on from standard, then returns to forward
    // play and advances 1.0 by 0.25. The camera state keeps the divisor at 1, so the full frame
    // time counts.
    viewer.Update(0.25f);
    EXPECT_EQ(viewer.GetCameraMode(), REPLAY_CAMERA_CHASE_TRY);
    EXPECT_EQ(viewer.GetState(), VCR_PLAY_FORWARDS);
    EXPECT_NEAR(ReplayViewer::s_fReplayTime, 1.25f, 1e-5f);
}

TEST_F(ReplayViewerTest, TheRemoteAt800x600MapsPointsToButtonsAndElsewhereKeepsTheState)
{
    // Scale 1.25: the strip's origin is (800 - 320 - 5, 600 - 20 - 5) = (475, 575), 25 pixels high.
    struct Case
    {
        int32_t viewport[4];
        float x, y;
        int32_t button;
    };
    // The gap row follows from the scale: 522.5 is 475 + 38 * 1.25 and 523.75 is 475 + 39 * 1.25,
    // so 523 falls between two buttons. In the moved viewport, (770, 640) less (100, 50) is the
    // play point (670, 590) again, while (670, 590) itself becomes (570, 540), above the strip.
    const Case cases[] = {
        {{0, 0, 800, 600}, 476.0f, 576.0f, VCR_NEXT_CAMERA},
        {{0, 0, 800, 600}, 522.0f, 594.0f, VCR_NEXT_CAMERA},
        {{0, 0, 800, 600}, 523.0f, 580.0f, -1},  // between camera (to 522.5) and rewind (from 523.75)
        {{0, 0, 800, 600}, 670.0f, 590.0f, VCR_PLAY_FORWARDS},
        {{0, 0, 800, 600}, 620.0f, 590.0f, VCR_STOP},
        {{0, 0, 800, 600}, 794.0f, 580.0f, VCR_TOGGLE_RECORDING},
        {{0, 0, 800, 600}, 796.0f, 580.0f, -1},
        {{0, 0, 800, 600}, 670.0f, 574.0f, -1},
        {{0, 0, 800, 600}, 670.0f, 596.0f, -1},
        {{0, 0, 800, 600}, 474.0f, 580.0f, -1},
        // The same button in a viewport moved by (100, 50).
        {{100, 50, 800, 600}, 770.0f, 640.0f, VCR_PLAY_FORWARDS},
        {{100, 50, 800, 600}, 670.0f, 590.0f, -1},
    };
    ReplayViewer viewer;
    // No row expects this state as a button, so when HitTest returns it, it can only be the
    // fallback to the current state.
    viewer.SetState(VCR_PLAY_BACKWARDS, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(viewer.ButtonAt(c.viewport, c.x, c.y), c.button);
        EXPECT_EQ(viewer.HitTest(c.viewport, c.x, c.y), c.button >= 0 ? c.button : VCR_PLAY_BACKWARDS);
    }
}

// A camera that takes every mode it is given.
class ModeCamera : public TFrame
{
public:
    // Stores the mode with no conditions, so the test can read back from m_nMode exactly what
    // Leave handed over.
    void SetMode(int32_t mode, int32_t /*showName*/, int32_t /*toggle*/) override { m_nMode = mode; }
};

TEST_F(ReplayViewerTest, EnterStopsAndLeaveGivesTheCameraBackInItsMode)
{
    ModeCamera camera;
    camera.m_nMode = CAMERA_LOOK_AT;
    kzGame::s_pCurrentCamera = &camera;
    ReplayViewer viewer;
    viewer.SetState(VCR_PLAY_FORWARDS, false);
    // Enter has to remember both the current camera and its mode. The test then changes each of
    // them, so Leave passes only if it puts both back.
    viewer.Enter();
    EXPECT_EQ(viewer.GetState(), VCR_STOP);
    camera.m_nMode = CAMERA_TV;
    TFrame other;
    kzGame::s_pCurrentCamera = &other;
    viewer.Leave();
    EXPECT_EQ(kzGame::s_pCurrentCamera, &camera);
    EXPECT_EQ(camera.m_nMode, CAMERA_LOOK_AT);
}
}  // namespace

namespace
{
// The replay and the pause open on the recording played back and the viewer stopped; the race
// records again when it goes on from the time it had.
class ReplayStatesTest : public GameCoreTest
{
protected:
    // A failed ASSERT returns from the test at once, possibly while the game is still in playback.
    // The global flag and the volume are therefore put back here, before the base fixture takes
    // its world down.
    void TearDown() override
    {
        g_CarGameValues.bReplayPlayback = false;
        Sound_SetMasterVolume(m_fVolume);
        GameCoreTest::TearDown();
    }
    float m_fVolume = Sound_GetMasterVolume();
};

TEST_F(ReplayStatesTest, TheReplayAndThePausePlayBackAndTheRaceRecordsAgain)
{
    for (int32_t state : {GAMESTATE_REPLAY, GAMESTATE_INGAME_PAUSED})
    {
        SCOPED_TRACE(state);
        // Each state gets a new stream and viewer, because the first pass ends with its stream
        // recording again.
        TReplayStream stream(65536);
        ScopedGlobal<TReplayStream*> useStream(g_pReplayStream, &stream);
        TReplayClient client;
        const int32_t channel = stream.AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, client.GetClientId()});
        const uint32_t record = 1;
        for (int32_t i = 0; i <= 4; ++i)
        {
            stream.BeginFrame(float(i));
            stream.WriteRecord(channel, &record, sizeof record);
            stream.EndFrame();
        }
        ReplayViewer viewer;
        ScopedGlobal<ReplayViewer*> useViewer(kzGame::s_pReplayViewer, &viewer);
        // Starting from 0 means that the 4.0 expected after the switch can only have come from the
        // last recorded frame.
        ScopedGlobal<float> time(ReplayViewer::s_fReplayTime, 0.0f);
        // The viewer is left playing on purpose, so finding it stopped later shows that entering
        // the state stopped it.
        viewer.SetState(VCR_PLAY_FORWARDS, false);

        EnterState(GAMESTATE_INGAME);
        // A state change takes two calls, the request and then the switch, and the checks are made
        // only after the second.
        kzGame::RequestGameState(state);
        kzGame::SwitchGameState();
        ASSERT_EQ(kzGame::GetGameState(), state);
        EXPECT_EQ(stream.GetMode(), REPLAY_MODE_PLAYBACK);
        EXPECT_EQ(stream.GetDirection(), -1);
        EXPECT_TRUE(g_CarGameValues.bReplayPlayback);
        EXPECT_EQ(viewer.GetState(), VCR_STOP);
        EXPECT_FLOAT_EQ(ReplayViewer::s_fReplayTime, 4.0f);
        // Both states play the recording back, but only the replay shows the pointer; the pause
        // leaves it hidden.
        EXPECT_EQ(viewer.IsPointerShown(), state == GAMESTATE_REPLAY);

        TFrame other;
        kzGame::s_pCurrentCamera = &other;
        kzGame::RequestGameState(GAMESTATE_INGAME);
        kzGame::SwitchGameState();
        ASSERT_EQ(kzGame::GetGameState(), GAMESTATE_INGAME);
        EXPECT_EQ(kzGame::s_pCurrentCamera, kzGame::s_pPlayerCamera);
        EXPECT_EQ(stream.GetMode(), REPLAY_MODE_RECORD);
        EXPECT_EQ(stream.GetDirection(), 1);
        EXPECT_FALSE(g_CarGameValues.bReplayPlayback);
        EXPECT_FALSE(viewer.IsPointerShown());
    }
}
}  // namespace

namespace
{
// A wall across x = 0 hides everything on one side from the other.
bool WallAtZero(const Vec3& a, const Vec3& b)
{
    // A point exactly at x = 0 counts as being on the positive side.
    return (a.x < 0.0f) != (b.x < 0.0f);
}
bool Open(const Vec3&, const Vec3&)
{
    // The callback answers whether the line is blocked, so false means a clear view.
    return false;
}

TEST(ReplayTvCamera, TheCameraIsPlacedAgainWhenItLosesTheCar)
{
    struct Case
    {
        Vec3 p;
        bool lost;
    };
    const Vec3 car{10.0f, 0.0f, 0.0f};
    // The distances are compared squared and include the height: (10, 3, 10) to the car at (10, 0,
    // 0) gives 0 + 9 + 100 = 109.
    const Case cases[] = {
        {{10.0f, 3.0f, 10.0f}, false},  // 109 away squared, in sight
        {{10.0f, 0.0f, 2.0f}, true},    // 4: too near
        {{10.0f, 0.0f, 30.0f}, true},   // 900: too far
        {{-5.0f, 0.0f, 0.0f}, true},    // 225, behind the wall
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.z);
        EXPECT_EQ(ReplayViewer::TvCameraLost(c.p, car, WallAtZero), c.lost);
    }
}

TEST(ReplayTvCamera, ItStandsWhereTheCarWasThreeSecondsBeforeRaisedAndToTheSide)
{
    // The camera's present place, far from every other expected result, so getting it back shows
    // that the camera was not moved.
    const Vec3 p{50.0f, 50.0f, 50.0f};
    const Vec3 car{10.0f, 0.0f, 0.0f};
    struct Case
    {
        bool haveBefore;
        Vec3 before;
        // The two variations are passed in rather than drawn inside, which makes the placement
        // repeatable. The first adds up to eight units of height for a value of 1, the second
        // widens the step to the side.
        float r1, r2;
        ReplayViewer::LineBlockedFn blocked;
        Vec3 expected;
    };
    // With 0.5 and 0.25 the height is 1 + 8 * 0.5 = 5 and the side 4 * 1.25 = 5. The hidden place
    // starts at (-2, 0, -4), becomes (-2, 1, 0), and moves one unit along (12, -1, 0), which still
    // leaves it behind the wall. In the last row the raised place (-22, 1, 0) is 32 * 32 + 1 =
    // 1025 away squared, so it is refused.
    const Case cases[] = {
        // Without a recorded place: above and beside the car, height 1 + 8 r1, side 4 (1 + r2).
        {false, {}, 0.5f, 0.25f, Open, {10.0f, 5.0f, 5.0f}},
        // The place before, raised and moved aside.
        {true, {4.0f, 0.0f, 0.0f}, 0.0f, 0.0f, Open, {4.0f, 1.0f, 4.0f}},
        // Hidden from the car: one unit towards it.
        // (-2, 1, 0) sees the car along (12, -1, 0), of length sqrt(145).
        {true, {-2.0f, 0.0f, -4.0f}, 0.0f, 0.0f, WallAtZero,
         {-2.0f + 12.0f / std::sqrt(145.0f), 1.0f - 1.0f / std::sqrt(145.0f), 0.0f}},
        // 1000 or more away squared: the camera stays.
        {true, {-22.0f, 0.0f, -4.0f}, 0.0f, 0.0f, Open, p},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.before.x << ", " << c.before.z);
        const Vec3 got = ReplayViewer::PlaceTvCamera(p, car, c.haveBefore ? &c.before : nullptr, c.r1, c.r2, c.blocked);
        EXPECT_NEAR(got.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(got.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(got.z, c.expected.z, 1e-4f);
    }
}
}  // namespace

namespace
{
// The incident camera on the demo car's recorded drive: 10 units a second along x for ten seconds,
// one pedestrian hit at 4 s that is marked as hit and one at 9 s that is not.
class IncidentPeds : public PedManager
{
public:
    int32_t NumPeds() const override { return int32_t(m_List.size()); }
    Pedestrian* GetPed(int32_t index) const override
    {
        // The negative test must come before the cast, which would turn a negative index into a
        // huge one. An index out of range gives null.
        return index >= 0 && size_t(index) < m_List.size() ? m_List[size_t(index)] : nullptr;
    }
    // Borrowed pointers: the fixture's m_PedOwners owns the pedestrians.
    std::vector<Pedestrian*> m_List;
};

class IncidentCar : public CarDriver
{
public:
    IncidentCar() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) { m_Car.Reset(); }
    // Empty so that no input drives the car; SetUp gives it a pose for each frame instead.
    void ReadControls(float /*dt*/) override {}
};

class IncidentCameraTest : public VehicleWorldFixture
{
protected:
    // Has to agree with the frame at which SetUp records the first hit: frame 40 at 0.1 s a frame.
    static constexpr float kMarkedHit = 4.0f;

    void SetUp() override
    {
        // The drivers take their channels from the stream when they are made.
        m_pStream = std::make_unique<TReplayStream>(1u << 22);
        g_pReplayStream = m_pStream.get();
        VehicleWorldFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // tested here before the car is built on a world that is not ready.
        if (HasFatalFailure())
            return;
        m_pCar = std::make_unique<IncidentCar>();
        ASSERT_NE(m_pCar->m_Car.m_pBody, nullptr);
        // The car covers 10 units a second, so x = 40 and x = 90 are where it is at 4 s and 9 s.
        // Both pedestrians stand 6 units to the side of its path.
        for (const Vec3& at : {Vec3{40.0f, 0.0f, 6.0f}, Vec3{90.0f, 0.0f, 6.0f}})
        {
            auto ped = std::make_unique<Pedestrian>();
            ped->m_bActive = 1;
            ped->m_ModelFrame.pos = at;
            m_Peds.m_List.push_back(ped.get());
            m_PedOwners.push_back(std::move(ped));
        }
        m_PedOwners[0]->m_bHitMark = true;
        g_pPedManager = &m_Peds;
        m_pStream->SetMode(REPLAY_MODE_RECORD);
        for (int32_t i = 0; i <= 100; ++i)
        {
            // Computed from the index rather than added up, so rounding does not build up over 101
            // frames and the hits stay at 4 s and 9 s.
            const float t = 0.1f * float(i);
            m_pStream->BeginFrame(t);
            g_CarGameValues.fGameTime = t;
            Pose pose;
            quat_Identity(&pose.q);
            pose.pos = Vec3{10.0f * t, 1.0f, 0.0f};
            m_pCar->SetPose(pose);
            m_pCar->WriteCarStateRecord();
            if (i == 40)
                m_pCar->RecordPedHit(m_PedOwners[0].get());
            if (i == 90)
                m_pCar->RecordPedHit(m_PedOwners[1].get());
            m_pStream->EndFrame();
        }
        m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
        m_Camera.m_pTargetDriver = m_pCar.get();
        m_Camera.m_pTargetCar = &m_pCar->m_Car;
    }
    // The playback moved to time t, as the viewer's winds leave it.
    void Seek(float t)
    {
        float now = 0.0f;
        m_pStream->GetTime(now);
        // The direction is set before PlayTo, because reaching an earlier time means playing
        // backwards. An equal time counts as forwards.
        m_pStream->SetDirection(t < now ? -1 : 1);
        m_pStream->PlayTo(t);
        // The viewer's time is kept equal to the stream's, so the next Update steps on from the
        // place just sought.
        ReplayViewer::s_fReplayTime = t;
    }
    void TearDown() override
    {
        Sound_SetMasterVolume(m_fVolume);
        // The car goes first, while the stream it took its channels from and the world it was made
        // in still exist. The global is cleared before the stream is freed, so it does not point
        // at a deleted stream.
        m_pCar.reset();
        m_PedOwners.clear();
        VehicleWorldFixture::TearDown();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }

    std::unique_ptr<TReplayStream> m_pStream;
    std::unique_ptr<IncidentCar> m_pCar;
    std::vector<std::unique_ptr<Pedestrian>> m_PedOwners;
    IncidentPeds m_Peds;
    TCamera m_Camera;
    TPedCamera m_PedCamera;
    // Built before SetUp runs, so it sees the manager that was there before SetUp assigns m_Peds
    // to the global directly.
    ScopedGlobal<PedManager*> m_UsePeds{g_pPedManager};
    ScopedGlobal<TCamera*> m_UseCamera{TCamera::s_pGameCamera, &m_Camera};
    ScopedGlobal<TPedCamera*> m_UsePedCamera{kzGame::s_pPedCamera, &m_PedCamera};
    ScopedGlobal<float> m_Time{ReplayViewer::s_fReplayTime};
    float m_fVolume = Sound_GetMasterVolume();
};

TEST_F(IncidentCameraTest, AMarkedHitWithinThreeSecondsAheadIsWatchedFromBesideThePedestrianUntilItIsPast)
{
    struct Step
    {
        float time;    // the replay time reached by this update
        bool watched;  // through the pedestrian camera
    };
    struct Case
    {
        const char* name;
        int32_t state;
        float start;
        // Listed in the order of play and run on one viewer, so whether an incident is already
        // being watched carries over from step to step.
        std::vector<Step> steps;
    };
    // The car is asked for a hit within 3 s ahead in the direction of play: the camera cuts to the
    // pedestrian before the car gets there.
    const Case cases[] = {
        // Forwards it is shown from 3 s before the hit until half a second after it.
        {"forwards", VCR_PLAY_FORWARDS, 0.5f, {{0.6f, false}, {1.5f, true}, {4.5f, true}, {4.6f, false}, {5.0f, false}}},
        // Backwards from 3 s after it until 2 s before it.
        {"backwards", VCR_PLAY_BACKWARDS, 7.5f, {{7.4f, false}, {6.5f, true}, {4.0f, true}, {2.0f, true}, {1.9f, false}}},
        // Behind the car in the direction of play it is not looked for.
        {"passed", VCR_PLAY_FORWARDS, 4.2f, {{4.3f, false}}},
        // A pedestrian hit but not marked as hit is not shown.
        {"not marked", VCR_PLAY_FORWARDS, 7.0f, {{7.1f, false}, {8.9f, false}}},
    };
    // Forwards, 0.6 is 3.4 s before the hit and too early, 1.5 is 2.5 s before it and starts the
    // watch, and 4.6 is 0.6 s after it and ends it. The passed case is at 4.3, inside that half
    // second, yet shows nothing: the time after a hit only prolongs a watch already begun.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReplayViewer viewer;
        viewer.SetCameraMode(REPLAY_CAMERA_INCIDENT, false);
        ASSERT_EQ(kzGame::s_pCurrentCamera, &m_Camera);
        viewer.SetState(c.state, false);
        Seek(c.start);
        for (const Step& s : c.steps)
        {
            SCOPED_TRACE(s.time);
            // Update takes a positive frame time and the play state supplies the sign. Measuring
            // from the time actually reached keeps small errors from adding up over the steps.
            viewer.Update(std::fabs(s.time - ReplayViewer::s_fReplayTime));
            ASSERT_NEAR(ReplayViewer::s_fReplayTime, s.time, 1e-4f);
            EXPECT_EQ(viewer.m_bIncident, s.watched);
            // The cast gives both branches of the conditional a common type, since pointers to two
            // different camera classes have none by themselves.
            EXPECT_EQ(kzGame::s_pCurrentCamera, s.watched ? static_cast<TFrame*>(&m_PedCamera) : &m_Camera);
            if (s.watched)
            {
                EXPECT_EQ(m_PedCamera.m_pTarget, m_PedOwners[0].get());
                EXPECT_EQ(m_PedCamera.m_nMode, PEDCAMERA_FIXED_EYE);
                EXPECT_NEAR(viewer.m_fIncidentTime, kMarkedHit, 1e-4f);
            }
            else
            {
                EXPECT_FLOAT_EQ(viewer.m_IncidentOffset.LengthSq(), 0.0f) << "the offset goes with the incident";
            }
        }
    }
}

TEST_F(IncidentCameraTest, TheEyeStandsFifteenUnitsFromThePedestrianAwayFromTheCar)
{
    ReplayViewer viewer;
    viewer.SetCameraMode(REPLAY_CAMERA_INCIDENT, false);
    viewer.SetState(VCR_PLAY_FORWARDS, false);
    Seek(3.0f);
    // This brings the time to 3.1, where the car is at x = 31 and the hit is 0.9 s ahead, well
    // within the search.
    viewer.Update(0.1f);
    ASSERT_TRUE(viewer.m_bIncident);
    const Vec3 ped = m_PedOwners[0]->GetPosition();
    // The car as the playback shows it, not where its body was when the replay began.
    const Vec3 car = m_pCar->m_Car.m_pBody->m_renderPose.pos;
    EXPECT_NEAR(car.x, 31.0f, 0.5f) << "the car is where the recording has it";
    const Vec3 toCar = car - ped;
    // From the pedestrian at (40, 0, 6) to the car at (31, 1, 0) is (-9, 1, -6), of squared length
    // 118. Scaled to 15 units it is about (-12.4, 1.4, -8.3). Subtracting it puts the eye on the
    // far side from the car, and the added (2, 5, 2) gives about (54.4, 3.6, 16.3).
    const Vec3 offset = toCar * (15.0f / toCar.Length());
    EXPECT_NEAR(viewer.m_IncidentOffset.Length(), 15.0f, 1e-3f);
    const Vec3 expected{ped.x - offset.x + 2.0f, ped.y + 5.0f - offset.y, ped.z - offset.z + 2.0f};
    EXPECT_NEAR(m_PedCamera.m_Eye.x, expected.x, 1e-3f);
    EXPECT_NEAR(m_PedCamera.m_Eye.y, expected.y, 1e-3f);
    EXPECT_NEAR(m_PedCamera.m_Eye.z, expected.z, 1e-3f);

    // Nearer than the square root of 35 the last offset stays.
    m_PedOwners[0]->m_ModelFrame.pos = car + Vec3{1.0f, 0.0f, 2.0f};
    // A copy taken before the next update. The pedestrian now stands 1 + 4 = 5 away squared, under
    // 35, and the car's move of one unit keeps it under, so an offset worked out again would point
    // another way and fail the checks.
    const Vec3 kept = viewer.m_IncidentOffset;
    viewer.Update(0.1f);
    ASSERT_TRUE(viewer.m_bIncident);
    EXPECT_FLOAT_EQ(viewer.m_IncidentOffset.x, kept.x);
    EXPECT_FLOAT_EQ(viewer.m_IncidentOffset.z, kept.z);
}
}  // namespace
