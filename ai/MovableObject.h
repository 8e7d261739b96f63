#pragma once
// The loose props of a level: bins, signs, lamp posts, hanging signs, barrels, mines, shrapnel. Each
// is a palette kind's shared model drawn at the pose of its own rigid body, with the kind's physical
// type (free, attached, attached-electric, swinger, springy swinger, floater), its sounds and a
// two-stage scripted action (the codes of MovableObjectActions.cpp). MovableObjectManager owns them.
#include <cstdint>

#include "ai/TAIPath.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class THierarchy;
class TRigidBody;
class TConstraint;
class TArticulatedBody;
class MovableObjectManager;

// One kind of the palette. The text fields are owned copies.
struct MovablePaletteEntry
{
    TString m_Name;
    TString m_ModelFile;      // name + ".hie"
    TString m_CollisionFile;  // name + ".dcol"
    uint8_t m_uFirstActionCode = 0;
    uint8_t m_uSecondActionCode = 0;
    float m_fFirstActionValue = 0.0f;
    float m_fSecondActionValue = 0.0f;
    float m_fJointLimit = -2.0f;
    TString m_ImpactSound;
    TString m_DetachSound;
    TString m_AmbientSound;
    TString m_ActionSound;
    // Compared with squared distances.
    int32_t m_iAmbientRange = 0;
    // 0 while the range is 0, so that a volume worked from it stays a number.
    float m_fAmbientRangeRecip = 0.0f;
    uint8_t m_bAttached = 0;
    uint8_t m_bElectric = 0;
    uint8_t m_bSwinger = 0;
    uint8_t m_bSpringySwinger = 0;
    uint8_t m_bFloater = 0;
    Vec3 m_SwingAxis{1.0f, 0.0f, 0.0f};
    uint8_t m_bFriction = 1;
    // Null until the first object of the kind is made.
    THierarchy* m_pModel = nullptr;
    int32_t m_iFirstRenderNode = 0;
    int32_t m_iSecondRenderNode = 0;
    float m_fCullDistanceSq = 250000.0f;
};

// The record of a pose on an object's replay-id channel: quaternion x, y, z, w, then position.
constexpr uint32_t MO_POSE_RECORD_SIZE = 28;

class MovableObject : public TReplayClient
{
public:
    // replayId -1 makes the object its own replay channels; another id takes over that channel (an
    // object re-created by the replay).
    MovableObject(MovablePaletteEntry* entry, const Vec3& position, const Quat& orientation, int32_t replayId,
                  int32_t owner);
    ~MovableObject() override;
    MovableObject(const MovableObject&) = delete;
    MovableObject& operator=(const MovableObject&) = delete;

    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;
    virtual void Step(float dt);
    virtual void Update(float dt, float fraction);
    void UpdateSounds()
    {
        // Most objects have no voice to keep: they need nothing of their body here.
        if (m_iAmbientSample < 0 && m_iAmbientVoice < 0 && m_iActionVoice < 0)
            return;
        KeepVoices();
    }

    // 1 the entry's first render node, 2 its second; anything else changes nothing.
    void SetRenderNode(int32_t n);
    // Into the manager's pending-removal ring once; the object goes at the end of the physics step.
    void QueueForRemoval();
    void Explode();
    void KickUpwards();
    Vec3 SetPosition(const Vec3& position);
    Vec3 GetAngularVelocity() const;
    void SetSpinSpeed(float speed) { m_fSpinSpeedSq = speed * speed; }
    bool HasSwitchedNode() const;
    void DoAction(int32_t code, float dt)
    {
        // Most objects run no action at all: nothing more to do for them.
        if (code < 1 || code > 17)
        {
            if (!m_bFinished)
                m_bActed = 1;
            return;
        }
        RunAction(code, dt);
    }

    // The drawn pose: rows its axes in the world (the second its up), then its position.
    void GetPose(Mat34* out) const;
    // The flash byte is the alpha the model is drawn with: a big bomb fades in over its first second.
    void SetFlash(uint8_t flash) { m_uAlpha = flash; }

    static void OnBodyWake(void* object);
    static void OnBodySleep(void* object);
    // The creation counter; 1 at the start of the program and of every test that resets it.
    static void ResetSerials() { s_iNextSerial = 1; }

    // --- fields, in their order ---
    float m_fPoseRecordTimer = 0.0f;
    int32_t m_iReplayId = -1;
    int32_t m_iNodeChannel = -1;
    // The pose records about the playback time (copies: the stream's payloads live only in its calls).
    float m_fKeyTime[2] = {0.0f, 0.0f};
    Pose m_KeyPose[2];
    // The pose the last pose record holds: what playback shows of the object until its removal.
    Pose m_RecordedPose;
    uint8_t m_bPoseRecorded = 0;
    uint8_t m_bKeyValid[2] = {0, 0};
    uint8_t m_bAttached = 0;
    MovablePaletteEntry* m_pEntry = nullptr;
    THierarchy* m_pModel = nullptr;
    TRigidBody* m_pBody = nullptr;
    int32_t m_iImpactSample = -1, m_iImpactVoice = -1;
    int32_t m_iAmbientSample = -1, m_iAmbientVoice = -1;
    int32_t m_iDetachSample = -1;
    float m_fDetachHold = 0.0f;
    int32_t m_iDetachVoice = -1;
    int32_t m_iActionSample = -1, m_iActionVoice = -1;
    uint8_t m_bActiveLastStep = 0;
    float m_fCameraDistSq = 0.0f;
    float m_fRadius = 0.0f;
    Vec3 m_RestAxes[3];
    uint8_t m_uAlpha = 255;
    TArticulatedBody* m_pJoints = nullptr;
    TConstraint* m_pJoint1 = nullptr;
    TConstraint* m_pJoint2 = nullptr;
    uint8_t m_bDrawn = 0;
    uint8_t m_bSave = 1;
    uint8_t m_bQueued = 0;
    int32_t m_iRenderNode = 0;
    int32_t m_iActionStage = 0;
    float m_fActionValue = 0.0f;
    int32_t m_iActionCode = 0;
    float m_fNextThreshold = 0.0f;
    int32_t m_iNextCode = 0;
    uint8_t m_bTrigger = 0;
    uint8_t m_bActed = 0;
    uint8_t m_bFinished = 0;
    // A piece a big explosion made: the blast that throws it is still to come, and is no hit.
    uint8_t m_bAwaitsLaunchBlast = 0;
    float m_fStageTimer = 0.0f;
    float m_fAge = 0.0f;
    int32_t m_iEffectSlot = -1;
    uint32_t m_uEffectSerial = 0;
    int32_t m_iSerial = 0;
    float m_fSpinSpeedSq = 0.0f;
    int32_t m_iOwner = 0;
    // Membership of the drone manager's obstacle cells.
    TAIObstacleLinks m_DroneLinks;
    // Membership of the pending-removal ring.
    MovableObject* m_pRingNext = nullptr;
    MovableObject* m_pRingPrev = nullptr;
    // Woken since it was made: only then is its going to rest an event of the log.
    uint8_t m_bWoken = 0;

private:
    void KeepVoices();
    void RunAction(int32_t code, float dt);
    void SetUpStages();
    void StepAttached(float dt);
    void BreakLoose();
    void ChangeStage();
    void TestTrigger();
    void WritePoseRecord();
    // The stage machine's own actions.
    void HomingFlight(float dt);
    void GrabCar(float dt);
    void BigExplosion();
    void ShrapnelFlight(float dt);
    void SteamJet();
    void SmallExplosion(float strength);

    static int32_t s_iNextSerial;
};

// The event lines of the objects ("mo-event: t=... serial=... name=... what=..."), printed while
// the switch is on (the game turns it on for a level); t is the world's game time.
namespace mo
{
inline bool s_bEventLog = false;
void LogEvent(const MovableObject& object, const char* what);
}  // namespace mo
