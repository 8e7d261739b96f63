// The in-game camera and its modes.
#include "vehicles/TCamera.h"

#include <cmath>
#include <cstring>

#include "Core/controls/GameControls.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "gamedata/GameDataSettings.h"
#include "library/car/TCar.h"
#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/AnimatedPropManager.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputManager.h"
#include "library/math/Geometry.h"
#include "library/render/TRender.h"
#include "vehicles/CarDriver.h"
#include "vehicles/TCarCockpit.h"

namespace
{
constexpr float kPi = MATH_PI;
constexpr float kTwoPi = 2.0f * MATH_PI;
// FitToCar takes the logarithm of this plus half the extra height, so no extra height gives a
// factor of 1 and the plain base distance. The zoom methods subtract it again in the inverse
// formula, so all three must use the same value.
constexpr float kLogBase = 2.71828f;
constexpr float kMaxExtraHeight = 7.0f;
// Speed factor scales and caps: the chase views, and the crazy one.
constexpr float kChaseSpeedScale = 0.000057142857f;
constexpr float kChaseSpeedCap = 0.8f;
constexpr float kCrazySpeedScale = 0.000025714287f;
constexpr float kCrazySpeedCap = 0.2f;
// BlendFromSavedPose multiplies the blend time by 2.5, the inverse of this length. Change both
// together, or the blend ends with a jump.
constexpr float kBlendLength = 0.4f;
// The viewport assumed while no display is up.
constexpr int32_t kDefaultViewportWidth = 640;
constexpr int32_t kDefaultViewportHeight = 480;

// The mode number is the index here, so the order must match the camera mode values. LoadModeNames
// also looks the texts up under these strings.
const char* const kModeKeys[CAMERA_MODE_COUNT] = {
    "STILL",         "CHASE_HIGH",       "CHASE_TRY",          "CHASE_LOW",          "CHASE_LEFT",
    "CHASE_RIGHT",   "CHASE_CRAZY_HIGH", "CHASE_CRAZY",        "IN_CAR",             "OVERHEAD1",
    "LOOK_AT",       "SPIN_VIEW",        "TV",                 "CHASE_HIGH_NEW",     "OUTTA_CONTROL_VIEW",
    "OUTTA_CONTROL_AUTO", "CHASE_TRY_NEW", "COCKPIT",          "MOUSE_LOOK",
};

TString* ModeNames()
{
    // The table is built on first use and holds the bare keys until LoadModeNames replaces them,
    // so a name can be shown before the texts are loaded.
    static TString names[CAMERA_MODE_COUNT] = {
        kModeKeys[0],  kModeKeys[1],  kModeKeys[2],  kModeKeys[3],  kModeKeys[4],  kModeKeys[5],  kModeKeys[6],
        kModeKeys[7],  kModeKeys[8],  kModeKeys[9],  kModeKeys[10], kModeKeys[11], kModeKeys[12], kModeKeys[13],
        kModeKeys[14], kModeKeys[15], kModeKeys[16], kModeKeys[17], kModeKeys[18],
    };
    return names;
}

// Corrects by one turn at most, so the input must lie within three times pi of zero. SmoothHeading
// keeps to this: its target angle runs from 0 to two pi and its old heading from -pi to two pi,
// which puts the difference between -2 pi and 3 pi.
float WrapPi(float a)
{
    if (a > kPi)
        a -= kTwoPi;
    else if (a < -kPi)
        a += kTwoPi;
    return a;
}

// 1 - e^(-40 dt): every smoothed view asks it once or twice a frame with the same frame time.
float ApproachGain(float dt)
{
    // The starting pair is already right, since a frame time of 0 gives a gain of 0. A frame of
    // 0.016 s gives 1 - e^-0.64, about 0.47.
    static float s_Dt = 0.0f;
    static float s_Gain = 0.0f;
    if (dt != s_Dt)
    {
        s_Dt = dt;
        s_Gain = 1.0f - std::exp(-40.0f * dt);
    }
    return s_Gain;
}

Vec3 SmoothApproach(const Vec3& target, const Vec3& current, const Vec3& gains, float dt)
{
    const float k = ApproachGain(dt);
    return Vec3{current.x + gains.x * k * (target.x - current.x), current.y + gains.y * k * (target.y - current.y),
                current.z + gains.z * k * (target.z - current.z)};
}

// The static world tests of this camera go through here, so a log set by the caller receives them
// in order, each noted before it runs. Tests against the animated props do not pass through and
// are not logged.
TCollisionHit StaticLineTest(const Vec3& start, const Vec3& end, bool stopAtFirst, bool oneSided)
{
    if (TCamera::s_pLineTestLog)
        TCamera::s_pLineTestLog->push_back(TCameraLineTest{start, end, stopAtFirst, oneSided});
    return TStaticCollision::LineTest(start, end, stopAtFirst, oneSided);
}

bool IsHit(const TCollisionHit& hit)
{
    return hit.m_kind == COL_HIT_IMPACT;
}

void ShowTicker(const TString& text)
{
    if (g_pHudMessages && !text.IsEmpty())
        g_pHudMessages->AddTickerMessage(text.c_str());
}

TInputManager* GameInput()
{
    return g_pGameControls ? g_pGameControls->GetInputManager() : nullptr;
}

// The camera's box of the car body in body space: the shape's box is kept in model space, whose
// origin lies the centre of mass away.
AABox BodyBox(const TRigidBody& body)
{
    // A body without a shape gets a box of zero size at its centre of mass, so the callers need no
    // test of their own.
    AABox box{{0, 0, 0}, {0, 0, 0}};
    if (body.m_pShape)
    {
        box = body.m_pShape->m_localBox;
        box.centre -= body.m_centreOfMass;
    }
    return box;
}

// Every record of the near-plane edge tests.
struct TEdgeRecord
{
    // 1 when the edge, followed from its start corner, runs along the surface normal at the hit
    // and so comes out of the surface; 0 when it goes in.
    uint8_t exit;
    // The edge's number, 0 to 3, which is also the index of the corner it ends at.
    int32_t edge;
    Vec3 point;
    float fraction;
};
constexpr int32_t kMaxEdgeRecords = 16;
}  // namespace

TCamera* TCamera::s_pGameCamera = nullptr;
bool TCamera::s_bCockpitViewAllowed = true;
std::vector<TCameraLineTest>* TCamera::s_pLineTestLog = nullptr;
int32_t TCamera::s_FixedPointCount = 0;
Vec3* TCamera::s_pFixedPoints = nullptr;

int32_t cam_CurrentMode()
{
    return kzGame::s_pCurrentCamera ? kzGame::s_pCurrentCamera->m_nMode : -1;
}

void cam_SetFrameLookAt(TFrame& frame, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    const Vec3 dir = target - eye;
    const float dirSq = dir.LengthSq();
    // The comparison is negated so that a NaN distance is refused as well. The frame then keeps
    // its last orientation and position.
    if (!(dirSq > 1e-12f))
        return;
    Vec3 u = up;
    // The squared length of c is dirSq times the squared length of up times the squared sine of
    // the angle between them. The limit of 1e-6 is therefore an angle of about 0.001 radians, and
    // a zero up vector falls under it too.
    const Vec3 c = CrossProduct(dir, u);
    // The view's side axis comes from up x view: it must not vanish. The world axis that lies
    // furthest from the view takes the place of an up vector along it.
    if (!(c.LengthSq() > 1e-6f * dirSq * u.LengthSq()))
    {
        const float ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
        if (ay <= ax && ay <= az)
            u = Vec3{0.0f, 1.0f, 0.0f};
        else if (ax <= az)
            u = Vec3{1.0f, 0.0f, 0.0f};
        else
            u = Vec3{0.0f, 0.0f, 1.0f};
    }
    Mat44 view;
    mat44_LookAt(&view, eye, target, u);
    // The view's columns are the frame's axes and the eye is its position: the same frame that
    // SetFromViewMatrix gives, without inverting the view back.
    Mat33 axes;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            axes.m[i][j] = view.m[j * 4 + i];
    quat_FromMat33(&frame.m_orientation, axes);
    frame.m_position = eye;
}

// Steps 0.1 off the surface to the side the look-at point is on, whichever way the normal faces.
// For a wall at z = 0 with its normal along +z and a look-at point at z = -3, the eye ends at z =
// -0.1. On the other side the wall would hide the target.
Vec3 cam_PushOffSurface(const Vec3& q, const Vec3& n, const Vec3& lookAt)
{
    const float side = DotProduct(lookAt - q, n) >= 0.0f ? 0.1f : -0.1f;
    return q + n * side;
}

// --- life ----------------------------------------------------------------------------------------

TCamera::TCamera()
{
    m_nMode = 0;
    Reset();
    m_TvPoint = Vec3{0, 0, 0};
    m_ShakeTime = 0.0f;
    m_ShakeAmplitude = 0.0f;
    m_ShakePhase = 0.0f;
    m_ShakeDirection = Vec3{0, 0, 0};
    m_AirborneTime = 0.0f;
    m_pTargetDriver = nullptr;
    m_ReturnMode = 1;
    m_bHeadingFollow = 1;
    mat33_Identity(&m_MouseLookRotation);
    mat33_Identity(&m_SavedOrientation);
    m_SavedPosition = Vec3{0, 0, 0};
    m_Eye = Vec3{0, 0, 0};
    m_LookAt = Vec3{0, 0, 0};
    // The camera made last becomes the game camera. The destructor clears the pointer only while
    // it names the camera being destroyed, so an older camera can go without unsetting a newer
    // one.
    s_pGameCamera = this;
}

TCamera::~TCamera()
{
    // A cockpit that still shows must not reach a camera that is gone.
    if (s_pGameCamera == this)
        s_pGameCamera = nullptr;
}

// Drops the target car, so Update places no view until SetTarget supplies one. The shake, the
// airborne time and the saved blend pose are left as they are.
void TCamera::Reset()
{
    m_nMode = 0;
    m_PreviousMode = 0;
    m_Heading = 0.0f;
    m_SmoothedHeading = 0.0f;
    m_BaseDistance = 12.0f;
    m_FollowDistance = 12.0f;
    m_ExtraHeight = 0.0f;
    m_ZoomBase = 0.9f;
    m_pTargetCar = nullptr;
    m_TargetTag = 0;
    m_SpinAngle = 0.0f;
    m_FixedEye = Vec3{0, 0, 0};
    m_FixedLookAt = Vec3{0, 0, 0};
    TFrame::Reset();
    m_bMouseLook = 0;
    m_bLookBack = 0;
    m_bSnap = 0;
    m_bHeadingFollow = 1;
    m_CockpitEye = Vec3{0.0f, 2.0f, -8.0f};
    m_CockpitLookAt = Vec3{0.0f, 1.2f, 3.6f};
    for (Vec3& p : m_PushHistory)
        p = Vec3{0, 0, 0};
}

TRigidBody* TCamera::GetTargetBody() const
{
    return m_pTargetCar ? m_pTargetCar->m_pBody : nullptr;
}

// --- the mode names and the camera points ----------------------------------------------------------

const char* TCamera::GetModeKey(int32_t mode)
{
    return mode >= 0 && mode < CAMERA_MODE_COUNT ? kModeKeys[mode] : "";
}

const TString& TCamera::GetModeName(int32_t mode)
{
    // The method returns a reference, so a mode out of range needs a string that outlives the
    // call.
    static const TString empty;
    return mode >= 0 && mode < CAMERA_MODE_COUNT ? ModeNames()[mode] : empty;
}

void TCamera::LoadModeNames()
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", true);
    TString* names = ModeNames();
    for (int32_t i = 0; i < CAMERA_MODE_COUNT; ++i)
        names[i] = TStringsDatabase::FindText(page, kModeKeys[i]);
}

// Reads a 4-byte count followed by 12 bytes for each point, and raises every point by
// CAMERA_POINT_RAISE. The old points are freed first, so a load that fails leaves none.
void TCamera::LoadFixedPoints()
{
    FreeFixedPoints();
    if (!g_pAssetMgr)
        dbg_ThrowError("AssetMgr_PriorityCombined::Get : Asset not found '%s'\n", CAMERA_POINTS_FILE);
    g_pAssetMgr->PushSearchState();
    TBuffer data;
    try
    {
        g_pAssetMgr->StartSearchingAt(CAMERA_POINTS_FOLDER, true);
        data = g_pAssetMgr->Get(CAMERA_POINTS_FILE);
    }
    catch (...)
    {
        // The search state pushed above has to be popped on the failing path too, before the error
        // travels on.
        g_pAssetMgr->PopSearchState();
        throw;
    }
    g_pAssetMgr->PopSearchState();

    const uint8_t* bytes = data.GetData();
    const int64_t size = data.size;
    if (!bytes || size < 4)
        dbg_ThrowError("Camera points file %s is too short: %d bytes\n", CAMERA_POINTS_FILE, int(size));
    int32_t count = 0;
    std::memcpy(&count, bytes, 4);
    // The size is worked out in 64 bits, because a damaged count such as 400 million times 12
    // would overflow 32 bits and might pass. Two points need 4 + 24 = 28 bytes; extra bytes at the
    // end are accepted.
    if (count < 0 || 4 + 12 * int64_t(count) > size)
        dbg_ThrowError("Camera points file %s is damaged: %d points in %d bytes\n", CAMERA_POINTS_FILE, int(count),
                       int(size));
    s_pFixedPoints = count > 0 ? new Vec3[size_t(count)] : nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        Vec3 p = vec3_Load(bytes + 4 + 12 * i);
        p.y += CAMERA_POINT_RAISE;
        s_pFixedPoints[i] = p;
    }
    s_FixedPointCount = count;
}

void TCamera::FreeFixedPoints()
{
    // Deleting a null array has no effect, so this may run before any load or twice in a row.
    delete[] s_pFixedPoints;
    s_pFixedPoints = nullptr;
    s_FixedPointCount = 0;
}

// --- target, mode, zoom, shake -----------------------------------------------------------------------

// The cockpit takes the game camera's near clip and fills its cockpit eye and look-at while it shows.
void TCamera::EnterCockpit(CarDriver* driver)
{
    if (!driver || !driver->m_pCockpit)
        return;
    driver->m_pCockpit->Enter();
}

void TCamera::LeaveCockpit(CarDriver* driver)
{
    if (!driver || !driver->m_pCockpit)
        return;
    driver->m_pCockpit->Leave();
}

void TCamera::SetTarget(CarDriver* driver, int32_t tag)
{
    // Without a driver only the mode changes. The old target stays stored, and mode 0 has no case
    // in Update, so the view holds still.
    if (!driver)
    {
        m_nMode = 0;
        return;
    }
    if (m_nMode == CAMERA_COCKPIT)
    {
        // The old driver's cockpit has to be left while m_pTargetDriver still points at that
        // driver. The cockpit view carries over only if the new driver has one too; otherwise the
        // camera drops to the high chase view.
        LeaveCockpit(m_pTargetDriver);
        if (driver->m_pCockpit)
            EnterCockpit(driver);
        else
            m_nMode = CAMERA_CHASE_HIGH;
    }
    m_pTargetDriver = driver;
    m_TargetTag = tag;
    m_pTargetCar = &driver->m_Car;
    m_bMouseLook = 0;
    m_bLookBack = 0;
    // Order matters from here: the zoom goes back to its default, FitToCar may raise it for a tall
    // car, and SnapBehindTarget then places the eye from the resulting distance.
    m_FollowDistance = 12.0f;
    m_ExtraHeight = 0.0f;
    FitToCar();
    if (m_nMode == 0)
        m_nMode = CAMERA_CHASE_HIGH;
    m_bHeadingFollow = 1;
    SnapBehindTarget();
}

// Backs the camera off for tall cars. A half height of 3 gives an extra height of 3 and a distance
// of 12 * ln(1.5 + 2.718), about 17.3. After a reset to zero extra height, a half height of up to
// 1 changes nothing. It only ever raises the height, so a larger zoom already set is kept.
void TCamera::FitToCar()
{
    const TRigidBody* body = GetTargetBody();
    if (!body || !body->m_pShape)
        return;
    const float hy = body->m_pShape->m_localBox.half.y;
    if (m_ExtraHeight + 1.0f < hy)
    {
        m_ExtraHeight = std::fmin(hy, kMaxExtraHeight);
        m_FollowDistance = m_BaseDistance * std::log(m_ExtraHeight * 0.5f + kLogBase);
    }
}

void TCamera::SnapBehindTarget()
{
    const TRigidBody* body = GetTargetBody();
    if (!body)
        return;
    const Pose& pose = body->m_pose;
    Vec3 f;
    pose.Rotate(&f, Vec3{0.0f, 0.0f, 1.0f});
    f.y = 0.0f;
    // A car pointing straight up or down keeps the zero vector.
    if (f.LengthSq() > 0.0f)
        vec3_NormalizeInPlace(f);
    const Vec3& p = pose.pos;
    const float d = m_FollowDistance;
    // At the default distance of 12 the eye stands 8.4 units behind the car and the look-at point
    // 3.6 units ahead of it.
    m_Eye = p - f * (0.7f * d) + Vec3{0.0f, 1.7f, 0.0f};
    m_LookAt = p + f * (0.3f * d) + Vec3{0.0f, 1.0f, 0.0f};
    // The heading is the angle from the car to the camera, hence the half turn. A car facing +z
    // has atan2(1, 0), a quarter turn; adding pi gives three quarters, whose cosine is 0 and sine
    // -1, so the camera belongs on the -z side. Both headings are set, or SmoothHeading would
    // swing in from the old angle.
    m_Heading = m_SmoothedHeading = std::atan2(f.z, f.x) + kPi;
    SetPosition(m_Eye);
    cam_SetFrameLookAt(*this, m_Eye, m_LookAt, Vec3{0.0f, 1.0f, 0.0f});
    SetZoom(m_ZoomBase, 1.0f);
}

// Changes the view or refuses silently, for an unknown mode or a cockpit that is not available.
// Mouse look is not a mode of its own here but a switch laid over the current view, so it leaves
// m_nMode alone and returns early.
void TCamera::SetMode(int32_t mode, int32_t showName, int32_t toggle)
{
    int32_t m = mode;
    if (m < 0 || m > CAMERA_MOUSE_LOOK)
        return;
    bool skipRetarget = false;
    if ((m_nMode == CAMERA_CHASE_TRY && m == CAMERA_OUTTA_CONTROL_AUTO) ||
        (m_nMode == CAMERA_OUTTA_CONTROL_AUTO && m == CAMERA_CHASE_TRY))
    {
        // Only the change between these two views is blended. The view as it stands now is kept,
        // and BlendFromSavedPose leads over from it while the restarted blend time is under 0.4 s.
        m_BlendTime = 0.0f;
        GetOrientationMatrix(&m_SavedOrientation);
        GetPosition(&m_SavedPosition);
        m_bPoseSaved = 1;
        skipRetarget = true;
    }
    if (m == CAMERA_MOUSE_LOOK)
    {
        if (m_nMode == CAMERA_COCKPIT)
            return;
        // Both angles start from zero at each switch, so turning mouse look on does not bring back
        // an earlier turn.
        m_MouseYaw = 0.0f;
        m_MousePitch = 0.0f;
        m_bMouseLook = m_bMouseLook ? 0 : 1;
        if (TInputManager* input = GameInput())
            input->EnableMouseAxes(m_bMouseLook != 0);
        if (showName)
            ShowTicker(m_bMouseLook ? ModeNames()[CAMERA_MOUSE_LOOK] : GetModeName(m_nMode));
        return;
    }
    if (m == CAMERA_COCKPIT)
    {
        if (!s_bCockpitViewAllowed || !m_pTargetDriver || !m_pTargetDriver->m_pCockpit)
            return;
        if (m_nMode == CAMERA_COCKPIT)
        {
            if (toggle == 0)
                return;
            // A second request for the cockpit with toggle set means going back to the view before
            // it. Once m names another mode, the test below also leaves the cockpit.
            m = m_PreviousMode;
        }
        else
            EnterCockpit(m_pTargetDriver);
    }
    if (m_nMode == CAMERA_COCKPIT && m != CAMERA_COCKPIT)
        LeaveCockpit(m_pTargetDriver);
    // Update switches to and from the automatic out-of-control view by itself, so mouse look and
    // look back survive that change. Other changes of view end both.
    if (m != CAMERA_OUTTA_CONTROL_AUTO && m_nMode != CAMERA_OUTTA_CONTROL_AUTO)
    {
        m_bMouseLook = 0;
        m_bLookBack = 0;
    }
    // UpdateLookAt sets the frame without writing m_Eye or m_LookAt, so those points are stale by
    // now. Setting the same target again snaps them behind the car instead of letting the next
    // view glide in from far away.
    if (m_nMode == CAMERA_LOOK_AT && m != CAMERA_LOOK_AT && !skipRetarget)
        SetTarget(m_pTargetDriver, m_TargetTag);
    if (m_pTargetCar)
    {
        m_PreviousMode = m_nMode;
        m_nMode = m;
    }
    else
        m_nMode = 0;
    // The spin view starts from the current heading, so it begins on the side where the camera
    // already is.
    m_SpinAngle = m_Heading;
    m_BaseDistance = 12.0f;
    if (showName && m_nMode != CAMERA_OUTTA_CONTROL_AUTO)
        ShowTicker(GetModeName(m_nMode));
}

void TCamera::Shake(float amount)
{
    m_ShakeTime = 0.5f;
    // This phase lies past the 0.2 s limit in ShakenUp, so the first shaken frame draws a random
    // direction at once in place of the zero vector set below.
    m_ShakePhase = 100.0f;
    m_ShakeDirection = Vec3{0, 0, 0};
    m_ShakeAmplitude = std::fmax(m_ShakeAmplitude, std::fmin(std::fabs(amount), 5.0f));
}

namespace
{
// The numbers are camera mode values. The in-car, cockpit, look-at, TV and out-of-control views
// are left out, so the zoom methods change nothing while one of them shows.
bool ZoomMode(int32_t mode)
{
    switch (mode)
    {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 11: case 13: case 16:
        return true;
    default:
        return false;
    }
}
}  // namespace

void TCamera::ZoomOut(float dt)
{
    if (!ZoomMode(m_nMode))
        return;
    if (m_FollowDistance < m_BaseDistance)
    {
        m_ExtraHeight = 0.0f;
        return;
    }
    // The limit of 7 is reached at a distance of about 21.9. It is tested before the step, so the
    // last step may end slightly above it.
    if (m_ExtraHeight < kMaxExtraHeight)
    {
        m_FollowDistance += 5.0f * std::fmin(dt, 2.0f);
        // This is FitToCar's formula solved for the height, which keeps distance and height on one
        // curve. A distance of 15 gives 2 * (e^1.25 - 2.718), about 1.54.
        m_ExtraHeight = 2.0f * (std::exp(m_FollowDistance / m_BaseDistance) - kLogBase);
    }
}

void TCamera::ZoomIn(float dt)
{
    if (!ZoomMode(m_nMode))
        return;
    if (m_FollowDistance < m_BaseDistance)
    {
        m_ExtraHeight = 0.0f;
        return;
    }
    m_FollowDistance -= 5.0f * dt;
    m_ExtraHeight = 2.0f * (std::exp(m_FollowDistance / m_BaseDistance) - kLogBase);
    // Below the base distance the formula would give a negative height and sink the camera, so
    // both values stop at their defaults.
    if (m_FollowDistance < m_BaseDistance)
    {
        m_FollowDistance = m_BaseDistance;
        m_ExtraHeight = 0.0f;
    }
}

// --- the per-frame update ----------------------------------------------------------------------------

float TCamera::SpeedFactor(float scale, float cap) const
{
    // In a network game the views that use this keep the same distance and zoom at any speed.
    if (g_GameDataSettings.bNetworkGame)
        return 0.0f;
    const TRigidBody* body = GetTargetBody();
    // A chase view at speed 50 gets 2500 * 0.0000571, about 0.14; the cap of 0.8 is reached near
    // speed 118. The target must have a body, which Update checks before any view runs.
    return std::fmin(body->m_velocity.LengthSq() * scale, cap);
}

bool TCamera::IsTargetGrounded() const
{
    const TCar& car = *m_pTargetCar;
    // A hovering car counts as grounded whenever it has wheels at all, so it does not set off the
    // out-of-control view.
    return car.m_bHover ? car.m_WheelCount > 0 : car.m_WheelsTouching > 0;
}

Vec3 TCamera::ShakenUp(float dt)
{
    Vec3 up{0.0f, 1.0f, 0.0f};
    if (m_ShakeTime > 0.0f)
    {
        m_ShakePhase += dt;
        // One direction lasts 0.2 s, exactly half a wave of the sine below. The sway is thus back
        // near zero when a new direction is drawn, and the view does not jerk.
        if (m_ShakePhase >= 0.2f)
        {
            m_ShakePhase = 0.5f * dt;
            for (int i = 0; i < 3; ++i)
            {
                // A draw of 0 gives -0.3 and one of 32767 gives 0.3.
                const float spread = 0.3f * (2.0f * float(rnd_Rand()) / 32767.0f - 1.0f);
                (i == 0 ? m_ShakeDirection.x : i == 1 ? m_ShakeDirection.y : m_ShakeDirection.z) = spread;
            }
        }
        const float a = std::sin(m_ShakePhase * 5.0f * kPi) * m_ShakeAmplitude;
        m_ShakeTime -= dt;
        // The last frame of a shake lands exactly on the rest position, also when the frame times
        // add up to a hair short of the shake's length.
        if (m_ShakeTime < 1e-5f)
            m_ShakeTime = 0.0f;
        // The time left scales the sway, so a shake fades out by itself. With the highest
        // amplitude of 5 and nearly 0.5 s left, an axis moves by up to about 0.75 before the
        // vector is made unit length again.
        up = up + m_ShakeDirection * (m_ShakeTime * a);
        vec3_NormalizeInPlace(up);
    }
    return up;
}

void TCamera::SmoothHeading(const Vec3& v, float dt)
{
    float h = m_SmoothedHeading;
    // At a ground speed of 1 or less the direction of travel means little, so the last heading is
    // held and the camera does not spin round a standing car.
    if (v.x * v.x + v.z * v.z > 1.0f && m_bHeadingFollow)
    {
        const float t = std::atan2(v.z, v.x) + kPi;
        // Wrapping the difference makes the camera take the short way round. The exponential
        // leaves e^-0.5, about 61 percent, of it after 0.1 s, whatever the number of frames in
        // that time.
        const float d = WrapPi(t - h);
        h = WrapPi(t - d * std::exp(-5.0f * dt));
        m_SmoothedHeading = h;
    }
    m_Heading = h;
}

// Eases the point only sideways and in height, measured in the car's own axes. The part along the
// car is taken in full, so braking or accelerating does not stretch the following distance.
Vec3 TCamera::MoveInCarSpace(const Vec3& desired, const Vec3& current, float k) const
{
    const Pose& pose = GetTargetBody()->m_pose;
    Vec3 d;
    pose.InverseRotate(&d, desired - current);
    d.x *= k;
    d.y *= k;
    Vec3 w;
    pose.Rotate(&w, d);
    return current + w;
}

// The chase offset behind the direction of travel shared by mode 1 and the out-of-control views.
void TCamera::ApplyChase(float f, float dt)
{
    const TRigidBody& body = *GetTargetBody();
    const Vec3& p = body.m_pose.pos;
    const float s = m_bLookBack ? -1.0f : 1.0f;
    // The eye closes in as the car speeds up. At a distance of 12 it stands 8.4 units back when f
    // is 0, 3.6 at 0.4 and 1.2 from 0.6 on, where both branches meet without a jump. The callers
    // lower the zoom by the same f, which widens the view.
    const float k = f > 0.6f ? 0.1f : 0.7f - f;
    const float h = m_SmoothedHeading;
    const Vec3 desired = p + Vec3{k * m_FollowDistance * std::cos(h) * s, 2.0f + m_ExtraHeight,
                                  k * m_FollowDistance * std::sin(h) * s};
    m_Eye = SmoothApproach(desired, m_Eye, Vec3{0.8f, 0.45f, 0.8f}, dt);
    m_LookAt = SmoothApproach(p + Vec3{0.0f, 1.2f, 0.0f}, m_LookAt, Vec3{0.8f, 0.45f, 0.8f}, dt);
}

// Follows the direction of travel instead of the car's axes, so a tumbling car turns in view
// without dragging the camera round. The offsets depend on m_ReturnMode, the view to go back to
// after landing, which keeps the change small both ways.
void TCamera::UpdateOuttaControl(const Vec3& up, float dt)
{
    const TRigidBody& body = *GetTargetBody();
    const Vec3& p = body.m_pose.pos;
    const Vec3& v = body.m_velocity;
    SmoothHeading(v, dt);
    Vec3 g{v.x, 0.0f, v.z};
    // When the car is slow or moves straight up or down there is no usable ground direction. The
    // eye then stays where it is and only the look-at point follows.
    if (v.LengthSq() > 1.0f && g.LengthSq() > 0.0f)
    {
        vec3_NormalizeInPlace(g);
        if (m_ReturnMode == CAMERA_CHASE_TRY_NEW)
        {
            m_LookAt = p + Vec3{0.0f, 1.2f, 0.0f};
            const Vec3 desired = p - g * 8.0f + Vec3{0.0f, 2.0f + m_ExtraHeight, 0.0f};
            m_Eye = SmoothApproach(desired, m_Eye, Vec3{0.7f, 0.5f, 0.7f}, dt);
            SetZoom(m_ZoomBase, 1.0f);
        }
        else if (m_ReturnMode == CAMERA_CHASE_TRY)
        {
            const float k = 0.4f * ApproachGain(dt);
            const Vec3 eye = p - g * (0.7f * m_FollowDistance) + Vec3{0.0f, 2.4f + m_ExtraHeight, 0.0f};
            const Vec3 lookAt = p + g * (0.3f * m_FollowDistance) + Vec3{0.0f, 1.2f, 0.0f};
            m_Eye = MoveInCarSpace(eye, m_Eye, k);
            m_LookAt = MoveInCarSpace(lookAt, m_LookAt, k);
            SetZoom(m_ZoomBase, 1.0f);
        }
        else
        {
            const float f = SpeedFactor(kChaseSpeedScale, kChaseSpeedCap);
            SetZoom(m_ZoomBase - f, 1.0f);
            ApplyChase(f, dt);
        }
    }
    else
    {
        m_LookAt = p + Vec3{0.0f, 1.2f, 0.0f};
        SetZoom(m_ZoomBase, 1.0f);
    }
    FinishView(up, true);
    ApplyMouseLook();
    BlendFromSavedPose();
}

void TCamera::UpdateLookAt(const Vec3& up)
{
    // A look-at point of exactly zero means that none is set, so the world origin cannot serve as
    // a fixed look-at point.
    if (m_FixedLookAt.x != 0.0f || m_FixedLookAt.y != 0.0f || m_FixedLookAt.z != 0.0f)
    {
        cam_SetFrameLookAt(*this, m_FixedEye, m_FixedLookAt, up);
        return;
    }
    const Vec3 t = GetTargetBody()->m_pose.pos + Vec3{0.0f, 1.0f, 0.0f};
    Vec3 n = t - m_FixedEye;
    if (n.LengthSq() > 0.0f)
        vec3_NormalizeInPlace(n);
    // The eye goes 8.4 units past the car on the line from m_FixedEye, so the view looks back over
    // the car towards that point.
    Vec3 e = t + n * 8.4f + Vec3{0.0f, 1.4f, 0.0f};
    SetZoom(m_ZoomBase, 1.0f);
    const TCollisionHit hit = StaticLineTest(t, e, false, true);
    if (IsHit(hit))
    {
        // Short of the wall by a twentieth of the way, so that the near plane stays in front of it.
        float f = hit.m_fraction;
        if (f > 0.05f)
            f -= 0.05f;
        e = t + (e - t) * f;
    }
    cam_SetFrameLookAt(*this, e, t, up);
}

// Runs once a frame. The automatic change of view comes before the switch over the modes, so the
// new view is already drawn in the same frame. A mode then sets eye and look-at, and where it uses
// them, FinishView, mouse look and the blend follow in that order, because each works on the frame
// the one before it left.
void TCamera::Update(float dt)
{
    m_BlendTime += dt;
    TRigidBody* body = GetTargetBody();
    if (!body)
        return;
    const Vec3 up = ShakenUp(dt);
    m_Up = up;

    const bool grounded = IsTargetGrounded();
    if (!grounded && (m_nMode == CAMERA_CHASE_HIGH || m_nMode == CAMERA_CHASE_TRY))
    {
        m_AirborneTime += dt;
        if (m_AirborneTime > 0.2f && body->m_angularVelocity.LengthSq() > 1.0f)
        {
            // The mode must be stored before SetMode overwrites it; UpdateOuttaControl reads it
            // and landing returns to it. Only a car turning faster than 1 radian a second gets
            // here, so a level jump keeps its normal view.
            m_ReturnMode = m_nMode;
            SetMode(CAMERA_OUTTA_CONTROL_AUTO, 0, 1);
        }
    }
    else if (grounded && m_nMode == CAMERA_OUTTA_CONTROL_AUTO)
    {
        m_AirborneTime = 0.0f;
        SetMode(m_ReturnMode, 0, 1);
    }

    const Pose& pose = body->m_pose;
    const Vec3& p = pose.pos;
    const Vec3& v = body->m_velocity;
    const float s = m_bLookBack ? -1.0f : 1.0f;
    const float D = m_FollowDistance;
    const float H = m_ExtraHeight;
    switch (m_nMode)
    {
    case CAMERA_CHASE_HIGH:
    {
        const float f = SpeedFactor(kChaseSpeedScale, kChaseSpeedCap);
        SmoothHeading(v, dt);
        const float k = f > 0.6f ? 0.1f : 0.7f - f;
        const float h = m_SmoothedHeading;
        Vec3 o{k * D * std::cos(h) * s, 2.0f, k * D * std::sin(h) * s};
        Vec3 forward, side;
        pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
        pose.Rotate(&side, Vec3{1.0f, 0.0f, 0.0f});
        // Half the car's pitch tilts the offset about the car's side axis, so that the view leans
        // into slopes (the turn of the identity quaternion about that axis, applied directly).
        const float tilt = -0.5f * std::asin(std::fmax(-1.0f, std::fmin(1.0f, forward.y)));
        if (tilt != 0.0f)
        {
            Quat q;
            quat_Identity(&q);
            q.RotateUnitAxis(side, tilt);
            quat_RotateVector(&o, q, o);
        }
        const Vec3 desired = p + o + Vec3{0.0f, H, 0.0f};
        // If the near plane met a wall in the last frame, the eye goes straight to its place
        // instead of gliding on from the pushed position.
        m_Eye = m_bSnap ? desired : SmoothApproach(desired, m_Eye, Vec3{0.8f, 0.45f, 0.8f}, dt);
        SetZoom(m_ZoomBase - f, 1.0f);
        m_LookAt = SmoothApproach(p + Vec3{0.0f, 1.2f, 0.0f}, m_LookAt, Vec3{0.8f, 0.45f, 0.8f}, dt);
        m_bSnap = FinishView(up, true) ? 1 : 0;
        ApplyMouseLook();
        BlendFromSavedPose();
        break;
    }
    case CAMERA_CHASE_TRY:
    {
        SmoothHeading(v, dt);
        Vec3 carUp, forward;
        pose.Rotate(&carUp, Vec3{0.0f, 1.0f, 0.0f});
        pose.Rotate(&forward, Vec3{0.0f, 0.0f, 1.0f});
        // The offsets follow the car's own axes, so this view pitches and rolls with it; only the
        // zoom height is added straight up. Looking back moves the eye to 0.7 D in front, beyond
        // the look-at point at 0.3 D, which turns the view round.
        const Vec3 eye = p + forward * (s * -0.7f * D) + carUp * 2.2f + Vec3{0.0f, H, 0.0f};
        const float k = 0.4f * ApproachGain(dt);
        m_Eye = MoveInCarSpace(eye, m_Eye, k);
        SetZoom(m_ZoomBase, 1.0f);
        const Vec3 lookAt = p + forward * (0.3f * D) + carUp * 1.2f;
        m_LookAt = MoveInCarSpace(lookAt, m_LookAt, k);
        Vec3 rotatedUp;
        pose.Rotate(&rotatedUp, up);
        FinishView(rotatedUp, true);
        ApplyMouseLook();
        BlendFromSavedPose();
        break;
    }
    case CAMERA_CHASE_LOW:
    case CAMERA_CHASE_HIGH_NEW:
    {
        const float f = SpeedFactor(kChaseSpeedScale, kChaseSpeedCap);
        SmoothHeading(v, dt);
        const float h = m_SmoothedHeading;
        // Neither view smooths its eye, so their only lag is that of the heading. Looking back
        // works in the low view alone.
        if (m_nMode == CAMERA_CHASE_LOW)
            m_Eye = p + Vec3{0.5f * D * std::cos(h) * s, 1.0f + H, 0.5f * D * std::sin(h) * s};
        else
            m_Eye = p + Vec3{0.7f * D * std::cos(h), 2.0f + H, 0.7f * D * std::sin(h)};
        SetZoom(m_ZoomBase - f, 1.0f);
        m_LookAt = p + Vec3{0.0f, 1.2f, 0.0f};
        FinishView(up, true);
        ApplyMouseLook();
        break;
    }
    case CAMERA_CHASE_LEFT:
    case CAMERA_CHASE_RIGHT:
    {
        const float x = m_nMode == CAMERA_CHASE_LEFT ? 11.0f : -11.0f;
        Vec3 desired;
        pose.TransformPoint(&desired, Vec3{x, 1.0f + H, 0.0f});
        m_Eye = SmoothApproach(desired, m_Eye, Vec3{0.5f, 0.5f, 0.5f}, dt);
        SetZoom(m_ZoomBase, 1.0f);
        m_LookAt = p;
        FinishView(up, true);
        // Out of the car's own box: a view from inside the body shows nothing.
        const AABox carBox = BodyBox(*body);
        // Lifts the eye in steps of 0.1 until a box of 1.1 units each way round it clears the car.
        // The test runs in the car's space, where both boxes line up with the axes. The count
        // stops the search after 100 units if the boxes never part.
        for (int32_t i = 0; i < 1000; ++i)
        {
            AABox eyeBox{{0, 0, 0}, {1.1f, 1.1f, 1.1f}};
            pose.InverseTransformPoint(&eyeBox.centre, m_Eye);
            if (!eyeBox.Overlaps(carBox))
                break;
            m_Eye.y += 0.1f;
            cam_SetFrameLookAt(*this, m_Eye, m_LookAt, Vec3{0.0f, 1.0f, 0.0f});
        }
        ApplyMouseLook();
        break;
    }
    case CAMERA_CHASE_CRAZY_HIGH:
    {
        m_LookAt = p;
        SmoothHeading(v, dt);
        const float h = m_SmoothedHeading;
        // The distance is fixed at 14 units, so zooming changes only the height of this view.
        m_Eye = p + Vec3{14.0f * std::cos(h), 3.7f + H, 14.0f * std::sin(h)};
        m_LookAt.y += 1.0f;
        SetZoom(m_ZoomBase, 1.0f);
        FinishView(up, true);
        break;
    }
    case CAMERA_CHASE_CRAZY:
    {
        SmoothHeading(v, dt);
        const float f = SpeedFactor(kCrazySpeedScale, kCrazySpeedCap);
        const float h = m_SmoothedHeading;
        // The up vector leans forward along the smoothed direction of travel, so the picture tilts
        // while the eye lags in a turn. It replaces the shaken one, so shakes do not show here.
        const Vec3 tilted{-0.7f * std::cos(h), 1.0f, -0.7f * std::sin(h)};
        const Vec3 desired = p + Vec3{0.6f * D * std::cos(h) * s, 2.0f + H, 0.6f * D * std::sin(h) * s};
        m_Eye = SmoothApproach(desired, m_Eye, Vec3{0.5f, 0.5f, 0.5f}, dt);
        SetZoom(m_ZoomBase - f, 1.0f);
        m_LookAt = SmoothApproach(p + Vec3{0.0f, 1.2f, 0.0f}, m_LookAt, Vec3{0.5f, 0.5f, 0.5f}, dt);
        FinishView(tilted, true);
        ApplyMouseLook();
        break;
    }
    case CAMERA_IN_CAR:
    {
        const AABox box = BodyBox(*body);
        // For half sizes of 0.75 in height and 2.5 in length the eye sits 0.6 up and 1.3 forward.
        // The look-at point is a mere 0.1 ahead, as only its direction matters.
        const Vec3 local{0.0f, 0.8f * box.half.y, box.half.z - 1.2f};
        pose.TransformPoint(&m_Eye, local);
        pose.TransformPoint(&m_LookAt, local + Vec3{0.0f, 0.0f, 0.1f});
        Vec3 rotatedUp;
        pose.Rotate(&rotatedUp, up);
        FinishView(rotatedUp, false);
        break;
    }
    case CAMERA_OVERHEAD1:
    {
        SmoothHeading(v, dt);
        const Vec3 desired = p + Vec3{0.0f, 12.0f + 2.0f * H, 0.0f};
        m_Eye = SmoothApproach(desired, m_Eye, Vec3{0.08f, 0.8f, 0.08f}, dt);
        SetZoom(m_ZoomBase, 1.0f);
        m_LookAt = p;
        const float h = m_SmoothedHeading;
        // Looking straight down, the world's up axis lies along the view and cannot orient it. The
        // direction of travel takes its place and points up the screen.
        FinishView(Vec3{-std::cos(h), 0.0f, -std::sin(h)}, false);
        ApplyMouseLook();
        break;
    }
    case CAMERA_LOOK_AT:
        UpdateLookAt(up);
        break;
    case CAMERA_SPIN_VIEW:
    {
        m_SpinAngle += 0.5f * dt;
        // An infinite angle would keep the loops below running for ever, since taking a turn off
        // infinity changes nothing.
        if (!std::isfinite(m_SpinAngle))
            m_SpinAngle = 0.0f;
        while (m_SpinAngle > kTwoPi)
            m_SpinAngle -= kTwoPi;
        while (m_SpinAngle < 0.0f)
            m_SpinAngle += kTwoPi;
        m_Heading = m_SpinAngle;
        const float a = m_SpinAngle;
        m_Eye = p + Vec3{12.0f * std::cos(a), 1.7f + H, 12.0f * std::sin(a)};
        m_LookAt = p + Vec3{0.0f, 1.0f, 0.0f};
        SetZoom(m_ZoomBase, 1.0f);
        FinishView(up, true);
        break;
    }
    case CAMERA_TV:
    {
        const float d = (p - m_TvPoint).Length();
        // The zoom grows with distance so that the car keeps a fair size. At 31 units it is 31 /
        // 17.5, about 1.77, and far away it levels off towards 3.1; close to the point the lower
        // limit of 0.5 takes over.
        float zoom = d / (d * (1.0f / 31.0f) * 10.0f + 7.5f);
        zoom = zoom < 0.5f ? 0.5f : (zoom > 25.0f ? 25.0f : zoom);
        SetZoom(zoom, 1.0f);
        cam_SetFrameLookAt(*this, m_TvPoint, p, Vec3{0.0f, 1.0f, 0.0f});
        break;
    }
    case CAMERA_OUTTA_CONTROL_VIEW:
    case CAMERA_OUTTA_CONTROL_AUTO:
        UpdateOuttaControl(up, dt);
        break;
    case CAMERA_CHASE_TRY_NEW:
    {
        Vec3 local;
        // The eye is kept in world space between frames, so the car's movement since the last one
        // appears here as an offset in car space, which is then eased out.
        pose.InverseTransformPoint(&local, m_Eye);
        local = SmoothApproach(Vec3{0.0f, 2.0f + H, -8.0f}, local, Vec3{0.7f, 0.5f, 0.7f}, dt);
        pose.TransformPoint(&m_Eye, local);
        SetZoom(m_ZoomBase, 1.0f);
        m_LookAt = p + Vec3{0.0f, 1.2f, 0.0f};
        Vec3 rotatedUp;
        pose.Rotate(&rotatedUp, up);
        FinishView(rotatedUp, true);
        ApplyMouseLook();
        break;
    }
    case CAMERA_COCKPIT:
    {
        Vec3 local;
        pose.InverseTransformPoint(&local, m_LookAt);
        // Only the side and height of the look-at point lag, by about 0.61 of the way closed in a
        // 0.016 s frame, which gives the head a slight sway. The eye is fixed to the car, so no
        // collision test is made.
        const float k = 1.0f - std::exp(-70.0f * dt);
        local.x += 0.9f * k * (m_CockpitLookAt.x - local.x);
        local.y += 0.9f * k * (m_CockpitLookAt.y - local.y);
        local.z = m_CockpitLookAt.z;
        pose.TransformPoint(&m_LookAt, local);
        pose.TransformPoint(&m_Eye, m_CockpitEye);
        Vec3 rotatedUp;
        pose.Rotate(&rotatedUp, up);
        cam_SetFrameLookAt(*this, m_Eye, m_LookAt, rotatedUp);
        SetZoom(0.9f, 1.0f);
        break;
    }
    default:
        break;
    }
}

// --- line of sight and the near plane ---------------------------------------------------------------

bool TCamera::FinishView(const Vec3& up, bool lineOfSight)
{
    const TRigidBody& body = *GetTargetBody();
    const Pose& pose = body.m_pose;
    // The second pass tests the props from the eye the first pass may have moved, and it is
    // skipped when no prop can be hit. A continue below ends one pass, not the whole check.
    const bool props = g_pAnimatedPropManager && g_pAnimatedPropManager->GetCollidablePropCount() > 0;
    for (int32_t pass = 0; pass < (props ? 2 : 1); ++pass)
    {
        auto lineTest = [pass](const Vec3& a, const Vec3& b, bool stopAtFirst, bool oneSided) {
            if (pass == 0)
                return StaticLineTest(a, b, stopAtFirst, oneSided);
            TCollisionHit hit = col_NoHit();
            g_pAnimatedPropManager->LineTest(&hit, a, b, stopAtFirst, oneSided);
            return hit;
        };
        if (lineOfSight)
        {
            // The body's pose sits on its centre of mass.
            const TCollisionHit hit = lineTest(pose.pos, m_Eye, true, false);
            if (!IsHit(hit))
                continue;
            // From the plane across the car that faces the eye, along the view, to the eye.
            Vec3 axis{0.0f, 0.0f, 1.0f};
            if (m_nMode == CAMERA_CHASE_LEFT)
                axis = Vec3{-1.0f, 0.0f, 0.0f};
            else if (m_nMode == CAMERA_CHASE_RIGHT)
                axis = Vec3{1.0f, 0.0f, 0.0f};
            // The plane runs through the body's centre. Starting the second test where the view
            // line crosses it means that a wall which merely cuts the line from the centre, but
            // not the view itself, leaves the eye alone.
            Vec3 n;
            pose.Rotate(&n, axis);
            n = -n;
            const float d = -DotProduct(n, pose.pos);
            Vec3 x;
            if (!geom_SegmentPlaneIntersect(m_Eye.x, m_Eye.y, m_Eye.z, m_LookAt.x, m_LookAt.y, m_LookAt.z, n.x, n.y,
                                            n.z, d, &x))
                continue;
            const TCollisionHit wall = lineTest(x, m_Eye, true, false);
            if (IsHit(wall))
                m_Eye = cam_PushOffSurface(wall.m_point, wall.m_normal, m_LookAt);
        }
        else
        {
            const TCollisionHit hit = lineTest(m_LookAt, m_Eye, false, true);
            if (IsHit(hit))
                m_Eye = cam_PushOffSurface(hit.m_point, hit.m_normal, m_LookAt);
        }
    }
    cam_SetFrameLookAt(*this, m_Eye, m_LookAt, up);
    // The push moves m_Eye after the frame was set, so the frame is built again. The high chase
    // view uses the answer to skip its smoothing next time.
    if (PushNearPlaneClear())
    {
        cam_SetFrameLookAt(*this, m_Eye, m_LookAt, up);
        return true;
    }
    return false;
}

// Tests the four edges of a rectangle just in front of the eye against the static world and moves
// m_Eye so that walls do not cut into the picture. The frame must already be set from the current
// eye, as the corners come from it. The answer tells whether an edge hit anything, even if no push
// resulted.
bool TCamera::PushNearPlaneClear()
{
    TRenderRect viewport{0, 0, kDefaultViewportWidth, kDefaultViewportHeight};
    TRender* render = g_pRender;
    if (render)
    {
        TRenderRect r;
        render->GetViewport(&r);
        if (r.width > 0 && r.height > 0)
            viewport = r;
        else
            render = nullptr;  // no display yet: the default viewport, the same arithmetic
    }
    // The frame's world matrix; the view matrix, its inverse, only for a renderer.
    Mat34 camera;
    quat_ToMat33(m_orientation, &camera.rot);
    camera.pos = m_position;
    const int32_t halfW = viewport.width / 2;
    const int32_t halfH = viewport.height / 2;
    // The height follows the viewport's shape: 640 by 480 gives 240 / 320, so three quarters of
    // the width, with negative sign. A viewport too narrow to halve divides by 1 instead of 0.
    const float height = -(float(halfH) / float(halfW > 0 ? halfW : 1)) * m_fWidth;
    const float nearDist = 1.0f;
    if (render)
    {
        Mat34 view;
        camera.GetRigidInverse(&view);
        render->SetViewMatrix(view);
        render->SetPerspective(m_fZoom, m_fWidth, height, nearDist, m_fFarClip);
    }

    const float x0 = float(viewport.x), y0 = float(viewport.y);
    const float x1 = float(viewport.x + viewport.width), y1 = float(viewport.y + viewport.height);
    // The corners go round the screen from top left through bottom left and bottom right to top
    // right, so neighbours in the array share an edge. The edge numbers below depend on this
    // order.
    const float screen[8] = {x0, y0, x0, y1, x1, y1, x1, y0};
    Vec3 corners[4];
    if (render)
        render->ScreenToWorld(4, screen, 1.0f, camera, corners);
    else
    {
        // The renderer's own mapping for this projection and viewport.
        const float p0 = 2.0f * m_fZoom / m_fWidth;
        const float p5 = 2.0f * m_fZoom / height;
        const float far = m_fFarClip;
        const float p10 = -far / (far - nearDist);
        // With a near distance of 1 this equals p10, so the corners come out level with the eye at
        // local z 0. The shift of 0.9 further down then places them just short of the near plane.
        const float p14 = -nearDist * far / (far - nearDist);
        const float scaleX = float(viewport.width) * 0.499995f;
        const float scaleY = -float(viewport.height) * 0.499995f;
        const float offX = float(viewport.x) + scaleX;
        const float offY = float(viewport.y) + float(viewport.height) * 0.499995f;
        for (int i = 0; i < 4; ++i)
        {
            const Vec3 local{(screen[2 * i] - offX) / (scaleX * p0), (screen[2 * i + 1] - offY) / (scaleY * p5),
                             p14 - p10};
            camera.TransformPoint(&corners[i], local);
        }
    }
    // The view direction: the camera's -z in the world.
    const Vec3 viewDir = -camera.rot.Row(2);
    for (Vec3& c : corners)
        c += viewDir * 0.9f;

    // Edge k runs from corner (k + 3) mod 4 to corner k, tested in the order 1, 2, 3, 0.
    TEdgeRecord records[kMaxEdgeRecords];
    int32_t count = 0;
    bool found = false;
    for (int32_t i = 0; i < 4; ++i)
    {
        const int32_t edge = (i + 1) & 3;
        const Vec3& a = corners[(edge + 3) & 3];
        const Vec3& b = corners[edge];
        const TCollisionHit hit = StaticLineTest(a, b, false, false);
        if (!IsHit(hit))
            continue;
        found = true;
        // Hits on one edge are linked in a chain. Once the records are full the rest are dropped,
        // but found is already set.
        for (const TCollisionHit* h = &hit; h && count < kMaxEdgeRecords; h = h->m_pNext)
        {
            if (!IsHit(*h))
                continue;
            records[count++] = TEdgeRecord{uint8_t(DotProduct(b - a, h->m_normal) >= 0.0f ? 1 : 0), edge, h->m_point,
                                           h->m_fraction};
        }
    }

    Vec3 push{0, 0, 0};
    int32_t first = -1;
    // Pairing has to begin where an edge goes into a surface. If there are only exits, no push is
    // made.
    for (int32_t i = 0; i < count && first < 0; ++i)
        if (!records[i].exit)
            first = i;
    if (first >= 0)
    {
        const TEdgeRecord* e = &records[first];
        for (int32_t step = 1; step < count; ++step)
        {
            // Goes round the records from the first entry, wrapping at the end, and pairs each
            // exit with the latest entry before it.
            const TEdgeRecord& r = records[(first + step) % count];
            if (!r.exit)
            {
                e = &r;
                continue;
            }
            // u leads from the corner the entering edge ends at back to the surface, and v from
            // the corner the leaving edge starts at. Both corners lie behind the surface, so
            // either vector would bring its own corner out.
            const Vec3 u = e->point - corners[e->edge];
            const Vec3 v = r.point - corners[(r.edge + 3) & 3];
            // Edges 1 or 3 apart are neighbours, as 3 and 0 meet at a corner. Edges 2 apart face
            // each other, and the shorter way out is used. An entry and exit on the same edge
            // leave the corners clear and add nothing.
            const int32_t apart = r.edge > e->edge ? r.edge - e->edge : e->edge - r.edge;
            if (apart == 1 || apart == 3)
                push += u + (u - v) * 0.5f;
            else if (apart == 2)
                push += v.LengthSq() < u.LengthSq() ? u : v;
        }
    }

    // A push dies out over five frames.
    Vec3 sum{0, 0, 0};
    // Adds up the last four pushes while shifting them down, then stores the new one in the last
    // slot. A single push of 1 unit thus moves the eye by 0.2 in each of five frames instead of
    // all at once.
    for (int32_t i = 0; i < 4; ++i)
    {
        m_PushHistory[i] = m_PushHistory[i + 1];
        sum += m_PushHistory[i];
    }
    m_PushHistory[4] = push;
    sum += push;
    m_Eye += sum * 0.2f;
    return found;
}

// Turns only the finished frame, not m_Eye or m_LookAt, so the smoothing of the next frame starts
// from the unturned view. It has to run after the frame is set, or that would overwrite the turn.
void TCamera::ApplyMouseLook()
{
    if (!m_bMouseLook)
        return;
    const TInputManager* input = GameInput();
    if (input)
    {
        // One unit of mouse movement turns the view by 0.05 pi, or 9 degrees. The angles add up
        // over the frames, so the turn holds when the mouse rests.
        m_MouseYaw += input->GetDeltaSumX() * kPi * 0.05f;
        m_MousePitch -= input->GetDeltaSumY() * kPi * 0.05f;
    }
    mat33_Identity(&m_MouseLookRotation);
    m_MouseLookRotation.RotateY(m_MouseYaw);
    m_MouseLookRotation.RotateX(m_MousePitch);
    Mat33 orientation;
    GetOrientationMatrix(&orientation);
    orientation.Multiply(&orientation, m_MouseLookRotation);
    SetOrientationMatrix(orientation);
}

void TCamera::BlendFromSavedPose()
{
    // Nothing to blend from before a switch between modes 2 and 15 has saved a view.
    if (!m_bPoseSaved || !(m_BlendTime >= 0.0f && m_BlendTime < kBlendLength))
        return;
    // The weight of the new view rises from 0 at the switch through 0.25 after 0.1 s to 1 at 0.4
    // s. Only the frame is blended; m_Eye and m_LookAt already belong to the new view.
    const float w = 2.5f * m_BlendTime;
    Mat33 orientation;
    GetOrientationMatrix(&orientation);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            orientation.m[i][j] = (1.0f - w) * m_SavedOrientation.m[i][j] + w * orientation.m[i][j];
    SetOrientationMatrix(orientation);
    Vec3 position;
    GetPosition(&position);
    SetPosition(m_SavedPosition * (1.0f - w) + position * w);
}
