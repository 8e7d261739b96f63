#pragma once
// The replay viewer: plays the level's replay stream back like a video recorder (stop, play either
// way at full or slowed speed, fast winds, jumps to either end), picks the camera the replay is
// watched through, draws the clickable remote and records the replay as a video.
//
// One viewer exists per loaded level (kzGame::s_pReplayViewer). The replay state's open and close
// call Enter and Leave, its tick Update and its frame DrawHud; the game keys turn keys and clicks
// into SetState, Release, SetCameraMode and the pointer calls.
#include <cstdint>
#include <vector>

#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TReplayStream;
class TFrame;
class Pedestrian;
struct TTextureRecord;
// The video writer of platform/video; the recording half owns its use.
struct VideoWriter;

// The VCR states; each is also the index of its remote button.
enum : int32_t
{
    VCR_STOP = 0,
    VCR_JUMP_START = 1,
    VCR_FAST_REWIND = 2,
    VCR_PLAY_BACKWARDS = 3,
    VCR_NEXT_CAMERA = 4,
    VCR_TOGGLE_RECORDING = 5,
    VCR_PLAY_FORWARDS = 6,
    VCR_JUMP_END = 7,
    VCR_FAST_FORWARD = 8,
    VCR_STATE_COUNT = 9
};

// The replay camera modes.
enum : int32_t
{
    REPLAY_CAMERA_STANDARD = 0,
    REPLAY_CAMERA_MANUAL = 1,
    REPLAY_CAMERA_TV = 2,
    REPLAY_CAMERA_INCIDENT = 3,
    REPLAY_CAMERA_CHASE_TRY = 4,
    REPLAY_CAMERA_CHASE_LOW = 5,
    REPLAY_CAMERA_CHASE_LEFT = 6,
    REPLAY_CAMERA_CHASE_RIGHT = 7,
    REPLAY_CAMERA_CHASE_CRAZY = 8,
    REPLAY_CAMERA_COCKPIT = 9,
    REPLAY_CAMERA_OVERHEAD1 = 10,
    REPLAY_CAMERA_LOOK_AT = 11,
    REPLAY_CAMERA_SPIN_VIEW = 12,
    REPLAY_CAMERA_COUNT = 13
};

// The remote's texture is a 256 x 32 strip: the buttons over their pressed row.
constexpr int32_t REPLAY_REMOTE_WIDTH = 256;
constexpr int32_t REPLAY_REMOTE_HEIGHT = 32;
// A pressed button shows this long (seconds).
constexpr float REPLAY_HIGHLIGHT_TIME = 0.5f;
constexpr float REPLAY_FAST_STEP_FROM_PLAY = 0.1f;
constexpr float REPLAY_FAST_STEP_GROWTH = 0.001f;
constexpr float REPLAY_FAST_STEP_MAX = 0.2f;
constexpr int32_t REPLAY_MAX_DIVISOR = 16;

// A remote button in texels of the remote's texture.
struct ReplayButton
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The video stream's header values.
struct ReplayVideoStreamInfo
{
    int32_t scale = 1;
    float rate = 0.0f;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// What the compressor is given: its code, quality and saved state.
struct ReplayVideoOptions
{
    uint32_t handler = 0;
    int32_t quality = 0;
    bool valid = false;
    std::vector<uint8_t> state;
};

class ReplayViewer
{
public:
    ReplayViewer();
    ~ReplayViewer();
    ReplayViewer(const ReplayViewer&) = delete;
    ReplayViewer& operator=(const ReplayViewer&) = delete;

    void Enter();
    void Leave();
    void SetState(int32_t state, bool highlight);
    // The momentary states (all but stop and the two plays) go back to the previous state.
    void Release();
    // The button under the pointer (viewport x, y, w, h; pointer in the viewport's pixels, y down
    // from the viewport's top), or the current state when none is.
    int32_t HitTest(const int32_t viewport[4], float x, float y) const;
    // The button under the pointer; -1 when none is.
    int32_t ButtonAt(const int32_t viewport[4], float x, float y) const;
    // mode -1: the next in the cycle.
    void SetCameraMode(int32_t mode, bool showName);
    // A camera key took over: the viewer's automatic cameras stop and the game camera is current,
    // its mode left to the key.
    void ReleaseCamera();
    void SetPointer(float x, float y);
    void ShowPointer(bool show);
    bool IsPointerShown() const { return m_bPointerShown; }
    void Update(float dt);
    void DrawHud(const int32_t viewport[4]);

    // --- the video recording ---
    void ToggleRecording();
    void StopRecording();
    void CloseRecording();
    void CaptureFrame();
    // One converted frame of width x height x depth / 8 bytes.
    bool WriteFrame(const uint8_t* bytes, uint32_t size);

    // --- reading the viewer ---
    int32_t GetState() const { return m_iState; }
    int32_t GetPreviousState() const { return m_iPreviousState; }
    int32_t GetDivisor() const { return m_iDivisor; }
    float GetFastStep() const { return m_fFastStep; }
    int32_t GetCameraMode() const { return m_iCameraMode; }
    bool IsRecording() const { return m_bRecording; }
    float GetHighlightClock() const { return m_fHighlightClock; }
    int32_t GetHighlighted() const { return m_iHighlighted; }
    static const ReplayButton& GetButton(int32_t index);
    static int32_t GetCameraSuccessor(int32_t mode);
    // The game camera's mode a replay camera mode selects.
    static int32_t GetGameCameraMode(int32_t mode);
    static const char* GetCameraKey(int32_t mode);
    // The TV camera's rules, with the static line test given: whether the camera at p has lost the
    // car at k (hidden, too far or too near), and where it goes next from r1, r2 in [0, 1) and the
    // car's place 3 s before (null without one); p itself when that place is too far away.
    using LineBlockedFn = bool (*)(const Vec3& from, const Vec3& to);
    static bool TvCameraLost(const Vec3& p, const Vec3& k, LineBlockedFn blocked);
    static Vec3 PlaceTvCamera(const Vec3& p, const Vec3& k, const Vec3* before, float r1, float r2,
                              LineBlockedFn blocked);

    // The replay time, shared with the game core.
    static float s_fReplayTime;

    // --- fields, in the order the other modules know them ---
    VideoWriter* m_pAviFile = nullptr;
    ReplayVideoStreamInfo m_StreamInfo;
    // The raw and the compressed stream: with one video stream a writer, both are open once the first
    // frame set the format.
    bool m_bRawStream = false;
    bool m_bCompressedStream = false;
    ReplayVideoOptions m_Options;
    std::vector<uint8_t> m_CapturedFrame;
    int32_t m_iFrameCounter = 0;
    float m_fFrameStep = 0.0f;
    // The recording settings.
    int32_t m_iOutputDepth = 24;
    int32_t m_iFrameRateIndex = 3;
    int32_t m_iSizeIndex = 2;
    int32_t m_iOutputWidth = 400;
    int32_t m_iOutputHeight = 300;
    float m_fFramesPerSecond = 15.0f;

    TString m_CameraNames[REPLAY_CAMERA_COUNT];
    // Half, quarter, eighth, sixteenth and thirty-second speed.
    TString m_SlowLabels[5];
    TString m_RecordingLabel;
    TString m_StopLabel;
    bool m_bPointerShown = false;
    bool m_bRecording = false;
    int32_t m_iState = VCR_STOP;
    int32_t m_iPreviousState = VCR_STOP;
    int32_t m_iHighlighted = VCR_STOP;
    int32_t m_Successor[VCR_STATE_COUNT] = {};
    int32_t m_iCameraMode = REPLAY_CAMERA_STANDARD;
    int32_t m_CameraCycle[REPLAY_CAMERA_COUNT] = {};
    float m_PointerX = 0.0f;
    float m_PointerY = 0.0f;
    float m_fHighlightClock = REPLAY_HIGHLIGHT_TIME;
    TReplayStream* m_pStream = nullptr;
    ReplayButton m_Buttons[VCR_STATE_COUNT] = {};
    TTextureRecord* m_pRemoteTexture = nullptr;
    TTextureRecord* m_pPointerTexture = nullptr;
    float m_fFastStep = 0.0f;
    int32_t m_iDivisor = 1;
    TFrame* m_pSavedCamera = nullptr;
    int32_t m_iSavedCameraMode = 0;
    bool m_bIncident = false;
    Pedestrian* m_pIncidentPed = nullptr;
    float m_fIncidentTime = 0.0f;
    Vec3 m_IncidentOffset{0.0f, 0.0f, 0.0f};
    TString m_RecordingPath;
    uint32_t m_uBytesWritten = 0;

private:
    // One state's step; a play or wind that reaches an end stops there.
    void RunState(int32_t state, float step);
    void PlayStreamTo(int32_t direction);
    void UpdateTvCamera(bool place);
    void UpdateIncidentCamera();

    // Real seconds since the last progress line.
    float m_fLogClock = 0.0f;
};
