#pragma once
// The in-game camera: it follows one driver's car and turns the car's pose and motion into an eye,
// a look-at point and an up direction once a frame, in one of nineteen numbered modes. It keeps the
// car in sight when static geometry comes between, keeps its near plane out of walls, shakes on
// explosions, zooms on request and turns with the mouse. One exists per level.
#include <cstdint>
#include <vector>

#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"
#include "library/math/TFrame.h"

class CarDriver;
class TCar;
class TCarCockpit;
class TRigidBody;
struct TCollisionHit;

enum : int32_t
{
    CAMERA_STILL = 0,
    CAMERA_CHASE_HIGH = 1,
    CAMERA_CHASE_TRY = 2,
    CAMERA_CHASE_LOW = 3,
    CAMERA_CHASE_LEFT = 4,
    CAMERA_CHASE_RIGHT = 5,
    CAMERA_CHASE_CRAZY_HIGH = 6,
    CAMERA_CHASE_CRAZY = 7,
    CAMERA_IN_CAR = 8,
    CAMERA_OVERHEAD1 = 9,
    CAMERA_LOOK_AT = 10,
    CAMERA_SPIN_VIEW = 11,
    CAMERA_TV = 12,
    CAMERA_CHASE_HIGH_NEW = 13,
    CAMERA_OUTTA_CONTROL_VIEW = 14,
    CAMERA_OUTTA_CONTROL_AUTO = 15,
    CAMERA_CHASE_TRY_NEW = 16,
    CAMERA_COCKPIT = 17,
    CAMERA_MOUSE_LOOK = 18,
    CAMERA_MODE_COUNT = 19
};

// The camera points file, searched for from this folder.
constexpr const char* CAMERA_POINTS_FILE = "blekcam.dat";
constexpr const char* CAMERA_POINTS_FOLDER = "assets\\stuff";
// Each point is raised by this much on loading.
constexpr float CAMERA_POINT_RAISE = 12.0f;

// Sets the frame from mat44_LookAt(eye, target, up), with another up axis when the one given is
// (nearly) parallel to the view; a target on the eye leaves the frame as it was.
void cam_SetFrameLookAt(TFrame& frame, const Vec3& eye, const Vec3& target, const Vec3& up);
// The eye pushed off a surface hit at q with normal n, onto the side of the surface that faces the
// point it looks at.
Vec3 cam_PushOffSurface(const Vec3& q, const Vec3& n, const Vec3& lookAt);

// The mode of the game core's current camera (kzGame::s_pCurrentCamera); -1 without one.
int32_t cam_CurrentMode();

// One static line test as the camera asked it.
struct TCameraLineTest
{
    Vec3 start;
    Vec3 end;
    bool stopAtFirst;
    bool oneSided;
};

class TCamera : public TFrame
{
public:
    TCamera();
    ~TCamera() override;
    TCamera(const TCamera&) = delete;
    TCamera& operator=(const TCamera&) = delete;

    void Update(float dt) override;
    // mode 0..18 (18 toggles mouse look), showName: the ticker shows the mode's name, toggle: a second
    // request for the cockpit view turns it off.
    void SetMode(int32_t mode, int32_t showName, int32_t toggle) override;

    void Reset();
    void SetTarget(CarDriver* driver, int32_t tag);
    void SnapBehindTarget();
    void SetEyePoint(float x, float y, float z) { m_FixedEye.Set(x, y, z); }
    void SetLookAtPoint(float x, float y, float z) { m_FixedLookAt.Set(x, y, z); }
    void Shake(float amount);
    void ZoomOut(float dt);
    void ZoomIn(float dt);

    static void LoadModeNames();
    // Fatal when the file or the folder is missing, or the file is shorter than its count says.
    static void LoadFixedPoints();
    static void FreeFixedPoints();
    static int32_t GetFixedPointCount() { return s_FixedPointCount; }
    static const Vec3* GetFixedPoints() { return s_pFixedPoints; }
    // The localised name of a mode (its key until LoadModeNames); empty outside 0..18.
    static const TString& GetModeName(int32_t mode);
    static const char* GetModeKey(int32_t mode);

    // The level's game camera: the one made last that still exists. The cockpit fills its cockpit eye
    // and look-at and moves its near clip; a recovery snaps it behind its target.
    static TCamera* s_pGameCamera;
    // The current race allows the cockpit view. The race records carry no such switch yet, so it
    // stays on.
    static bool s_bCockpitViewAllowed;
    // When set, every static line test the game camera makes is appended to it, so that a benchmark can
    // time the same tests alone. Null in the game.
    static std::vector<TCameraLineTest>* s_pLineTestLog;

    // The car body the camera follows; null without one.
    TRigidBody* GetTargetBody() const;
    bool IsMouseLookOn() const { return m_bMouseLook != 0; }
    bool HasSavedPose() const { return m_bPoseSaved != 0; }

    // --- fields, in the order the other modules know them ---
    Vec3 m_FixedEye;
    Vec3 m_FixedLookAt;
    float m_Heading = 0.0f;
    float m_BaseDistance = 12.0f;
    float m_SmoothedHeading = 0.0f;
    Vec3 m_Eye;
    Vec3 m_LookAt;
    float m_ExtraHeight = 0.0f;
    float m_FollowDistance = 12.0f;
    uint8_t m_bSnap = 0;
    Vec3 m_PushHistory[5];
    float m_ZoomBase = 0.9f;
    uint8_t m_bMouseLook = 0;
    uint8_t m_bLookBack = 0;
    uint8_t m_bHeadingFollow = 1;
    TCar* m_pTargetCar = nullptr;
    CarDriver* m_pTargetDriver = nullptr;
    int32_t m_TargetTag = 0;
    float m_SpinAngle = 0.0f;
    Vec3 m_TvPoint;
    float m_ShakeTime = 0.0f;
    float m_ShakePhase = 0.0f;
    Vec3 m_ShakeDirection;
    float m_ShakeAmplitude = 0.0f;
    float m_AirborneTime = 0.0f;
    int32_t m_ReturnMode = 1;
    int32_t m_PreviousMode = 0;
    Vec3 m_CockpitEye;
    Vec3 m_CockpitLookAt;
    Mat33 m_MouseLookRotation;
    float m_MouseYaw = 0.0f;
    float m_MousePitch = 0.0f;
    float m_BlendTime = 0.0f;
    Mat33 m_SavedOrientation;
    Vec3 m_SavedPosition;
    // The (shaken) up vector of the last update.
    Vec3 m_Up{0.0f, 1.0f, 0.0f};

private:
    // The up vector with this frame's shake.
    Vec3 ShakenUp(float dt);
    void SmoothHeading(const Vec3& v, float dt);
    void FitToCar();
    // Car-space smoothing: the car's x and y by k, the car's z whole.
    Vec3 MoveInCarSpace(const Vec3& desired, const Vec3& current, float k) const;
    void ApplyChase(float f, float dt);
    void UpdateOuttaControl(const Vec3& up, float dt);
    void UpdateLookAt(const Vec3& up);
    bool FinishView(const Vec3& up, bool lineOfSight);
    bool PushNearPlaneClear();
    void ApplyMouseLook();
    void BlendFromSavedPose();
    // The speed factor with its scale and cap; 0 in a network game.
    float SpeedFactor(float scale, float cap) const;
    bool IsTargetGrounded() const;
    void EnterCockpit(CarDriver* driver);
    void LeaveCockpit(CarDriver* driver);

    uint8_t m_bPoseSaved = 0;

    static int32_t s_FixedPointCount;
    static Vec3* s_pFixedPoints;
};
