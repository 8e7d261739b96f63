#pragma once
// One civilian traffic car. While it drives it is not simulated: it glides along the sections of the
// road network on the shared spline at a speed chosen from the lights and the car ahead, and its body
// follows it, resting in the dynamics' grid as an obstacle. A hit wakes the body and the drone breaks
// loose as an ordinary wreck, until far and unseen it quietly rejoins the traffic. Unseen drones stand
// still. It signals its turns, lights its brake lamps, casts a shadow, sounds engine and horn, and
// records its pose and light changes in the replay.
//
// Its frame is the cars': x to its left, y up, z forward.
#include <cstdint>

#include "ai/TAIDroneManager.h"
#include "library/foundation/TReplayStream.h"
#include "library/math/MathTypes.h"

class SplineBezier;
class TAIPath;
class TCarLight;
class TCarShadow;
class THierarchy;
class TRigidBody;

// Top speed of the traffic, units a second.
constexpr float DRONE_TOP_SPEED = 16.0f;
// Replay event codes of the light channel.
enum : uint32_t
{
    DRONE_EVENT_RIGHT_ON = 0,
    DRONE_EVENT_RIGHT_OFF = 1,
    DRONE_EVENT_LEFT_ON = 2,
    DRONE_EVENT_LEFT_OFF = 3,
    DRONE_EVENT_BRAKE_ON = 4,
    DRONE_EVENT_BRAKE_OFF = 5,
    DRONE_EVENT_ACTIVE = 6,
    DRONE_EVENT_INACTIVE = 7,
};

class TAIDrone : public TReplayClient
{
public:
    TAIDrone(TAIPath* path, SplineBezier* spline, TAIDroneManager* manager, THierarchy* model,
             const TAIDroneNodes& nodes, int32_t engineSample, int32_t hornSample);
    ~TAIDrone() override;
    TAIDrone(const TAIDrone&) = delete;
    TAIDrone& operator=(const TAIDrone&) = delete;

    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;

    void StepPhysics(float dt);
    void Activate();
    void Move(float dt, float fraction);
    void Draw(float dt);

    // The drone's world matrix: rows its axes, then its position.
    void GetTransform(Mat34* out) const;
    // Breaks the drone loose from the traffic into the dynamics.
    void WakeBody();
    void FreezeBody();
    void AddLinearVelocity(const Vec3& v);
    void AddAngularVelocity(const Vec3& v);
    void SetActive(bool active);

    // --- the speed choice and the turn, exposed for the traffic's tests ---
    // The acceleration of this frame from the light and the car ahead; the leader found (or null)
    // and its gap g.
    float ChooseAcceleration(TAIDrone** leader, float* gap);
    // 0 straight, 1 left, 2 right at the next section.
    int32_t TurnAtNext();
    // The section's world frame at a distance along it (rows x left, y up, z forward).
    void SectionFrame(int32_t section, float distance, Mat34* out) const;
    // Signed distance of the body's centre from the section's spline, across the road.
    float LateralOffset() const;
    // Puts the drone on a section at a distance (tests, and the placement's slide).
    void PlaceAt(int32_t section, float distance);

    // --- state ---
    TAIDroneNodes m_Nodes;
    THierarchy* m_pModel;
    int32_t m_iEngineSample;
    int32_t m_iHornSample;
    int32_t m_iEngineVoice = -1;
    int32_t m_iHornVoice = -1;

    TAIPath* m_pPath;
    SplineBezier* m_pSpline;
    TAIDroneManager* m_pManager;
    int32_t m_iSection = 0;
    int32_t m_iNextSection = -1;

    float m_fDistance = 0.0f;
    float m_fSectionLength = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fAcceleration = 0.0f;
    Mat34 m_Target;       // the spline's pose at the distance
    Mat33 m_Orientation;  // smoothed
    Vec3 m_Position = {0.0f, 0.0f, 0.0f};
    Mat33 m_WheelSpin;
    float m_fInvWheelRadius = 0.0f;

    float m_fFrontOverhang = 0.0f;
    float m_fWidth = 0.0f;
    float m_fLength = 0.0f;
    float m_fCentreHeight = 0.0f;

    bool m_bActive = true;
    float m_fVisibilityTimer = 0.0f;
    bool m_bLoose = false;
    float m_fPoseTimer = 0.0f;

    int32_t m_iTurnSection = -1;  // last section evaluated as a turn
    int32_t m_iTurn = 0;
    Vec3 m_Junction = {0.0f, 0.0f, 0.0f};
    int32_t m_iStraightSection = -1;
    float m_fTurnCosine = 1.0f;
    float m_fTurnSide = 0.0f;

    TCarLight* m_pLeftLight = nullptr;
    TCarLight* m_pRightLight = nullptr;
    TCarLight* m_pBrakeLights = nullptr;
    bool m_bLeftOn = false;
    bool m_bRightOn = false;
    bool m_bBrakeOn = false;

    TRigidBody* m_pBody = nullptr;
    TAIObstacleLinks m_Links;
    TCarShadow* m_pShadow = nullptr;

    int32_t m_iPoseChannel = -1;
    int32_t m_iEventChannel = -1;

    // Playback: the recorded pose the replay stands on and when.
    bool m_bReplayPoseKnown = false;
    float m_fReplayPoseTime = 0.0f;
    Pose m_ReplayPose;
    float m_fLastReplayTime = 0.0f;
    bool m_bReplayTimeKnown = false;

    // The leader and gap of the last speed choice, for the status line.
    TAIDrone* m_pLeader = nullptr;
    float m_fGap = 0.0f;

private:
    void Place();
    bool Conflicts(int32_t section, int32_t next, const Vec3& at, TAIDrone** with) const;
    void SetLight(bool& flag, bool on, uint32_t onCode, uint32_t offCode, TCarLight* light, bool blink);
    void RecordEvent(uint32_t code);
    void RecordPose();
    void ApplyPoseToBody(const Pose& pose);
    static void OnBodyWake(void* self);
    static void OnBodySleep(void* self);
};
