#pragma once
// Path followers: scripted level objects that run along a spline for ever (a boat, a train, a
// flying machine), drawn as a morph mesh, with an engine sound that moves with them, sounds on chosen
// animation keys and an optional rigid body. Untouched, a follower is kinematic: placed on its spline
// every update, its frozen body laid in the body grid as a moving obstacle. Hit, it turns physical:
// springs pull the body back towards its place on the spline until it is close again or out of view,
// and then it goes back to kinematic travel. Only the physical state writes pose records; a replay
// re-runs the kinematic travel from the elapsed time.
//
// PathfollowerManager holds the level's followers, made from the track's PATH_FOLLOWERS list.
#include <cstdint>
#include <vector>

#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TLex;
class TMorphMesh;
class SplineBezier;
class TRigidBody;
class TAnimSequenceList;

// The longest frame sequence of a definition and the longest frame-sound key list of an option file.
constexpr int32_t FOLLOWER_MAX_FRAMES = 100;
// The most followers a list may declare.
constexpr int32_t FOLLOWER_MAX_FOLLOWERS = 256;
// A pose record: quaternion x, y, z, w, then position x, y, z.
constexpr uint32_t FOLLOWER_POSE_RECORD_SIZE = 28;
// Pose records are written at most this often while physical.
constexpr float FOLLOWER_POSE_INTERVAL = 0.2f;

class Pathfollower : public TReplayClient
{
public:
    // Reads one definition from the lexer; name is the creator's ("undefined" from the manager).
    Pathfollower(TLex& lex, const char* name);
    // A clone of a mission's template: shares its spline, mesh and frame list, so the template
    // must outlive it.
    explicit Pathfollower(const Pathfollower* templateFollower);
    ~Pathfollower() override;
    Pathfollower(const Pathfollower&) = delete;
    Pathfollower& operator=(const Pathfollower&) = delete;

    void Update(float dt);
    void Draw();
    // Answers the position before the move. A non-zero vector moves the whole spline there (its
    // offset) when the follower has one, else the follower itself.
    Vec3 SetPosition(float x, float y, float z);
    // Freezes the body and takes it out of the simulation (mission templates).
    void Deactivate();

    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;

    // The drawn pose: the body's render pose when there is a body, else the current matrix's.
    Pose GetRenderPose() const;
    const Mat34& GetMatrix() const { return m_Current; }
    bool IsPhysical() const { return m_bPhysical != 0; }
    float GetPhase() const { return m_fPhase; }
    float GetRate() const { return m_fRate; }
    float GetSpeed() const { return m_fSpeed; }
    float GetClock() const { return m_fClock; }
    TRigidBody* GetBody() const { return m_pBody; }
    TMorphMesh* GetMesh() const { return m_pMesh; }
    SplineBezier* GetSpline() const { return m_pSpline; }
    const TString& GetName() const { return m_Name; }
    int32_t GetModeChannel() const { return m_iModeChannel; }
    int32_t GetPoseChannel() const { return m_iPoseChannel; }

    // Copies after each update while the publish flag is set.
    Vec3 m_PublishedPosition{0.0f, 0.0f, 0.0f};
    Mat33 m_PublishedOrientation{};
    int32_t m_iPublish = 1;

private:
    void ReadOptions(const TString& fileName);
    void SetUpBody(TRigidBody* body);
    void AddReplayChannels();
    void Release();
    bool IsRecording() const;
    bool IsPlayingBack() const;
    void WritePose();
    void WriteMode(uint8_t physical);
    void StepKinematic();
    void StepPhysical(float dt);
    void StepSounds();
    // The pose records round the playback cursor.
    void FindKeyframes(const void* cursorRecord, float cursorTime);

    TString m_SplineName, m_BodyName, m_ModelName, m_Name, m_AnimDescName;
    int32_t m_iEngineSample = -1;
    int32_t m_iEngineVoice = -1;
    int32_t m_iModeChannel = -1;
    int32_t m_iPoseChannel = -1;
    float m_fPoseTimer = 0.0f;
    float m_fClock = 0.0f;
    // Pose records before and after the playback time.
    struct Keyframe
    {
        bool valid = false;
        float time = 0.0f;
        Pose pose{};
    };
    Keyframe m_Key0, m_Key1;
    uint8_t m_bClone = 0;
    uint8_t m_bPhysical = 0;
    // The body came from the definition's body name or from a clone: this follower deletes it.
    uint8_t m_bOwnsBody = 0;
    TMorphMesh* m_pMesh = nullptr;
    SplineBezier* m_pSpline = nullptr;
    TRigidBody* m_pBody = nullptr;
    TAnimSequenceList* m_pAnimList = nullptr;
    int32_t m_iFrameSample = -1;
    int32_t m_iFrameVoice = -1;
    std::vector<int32_t>* m_pFrameList = nullptr;
    int32_t m_iNextFrame = 0;
    int32_t m_iLastSoundedKey = -1;
    int32_t m_iPreviousKey = -1;
    float m_fSpeed = 0.0f;
    float m_fPhase = 0.0f;
    float m_fStartPhase = 0.0f;
    float m_fAcceleration = 0.0f;
    float m_fRate = 0.0f;
    float m_fPeriod = 0.0f;
    float m_fBankAmount = 0.0f;
    Mat34 m_Current{};
    int32_t m_iSmoothing = 0;
    uint8_t m_bAlwaysMoving = 0;
    uint8_t m_bAccelerate = 0;
};

class PathfollowerManager
{
public:
    // A null or empty name gives an empty manager. A missing list is fatal ("Unable to retrieve
    // asset: %s"), as is a count above FOLLOWER_MAX_FOLLOWERS.
    explicit PathfollowerManager(const char* listName);
    ~PathfollowerManager();
    PathfollowerManager(const PathfollowerManager&) = delete;
    PathfollowerManager& operator=(const PathfollowerManager&) = delete;

    void Update(float dt);
    void Draw();
    void DrawCollision();
    void Add(Pathfollower* follower);
    // Unlinks the follower when listed and deletes it in any case; answers whether it was listed.
    bool Remove(Pathfollower* follower);

    int32_t GetCount() const { return int32_t(m_Followers.size()); }
    Pathfollower* GetFollower(int32_t i) const;

    float m_fTimeScale = 1.0f;
    int32_t m_iPublish = 1;
    int32_t m_iDeclaredCount = 0;

private:
    std::vector<Pathfollower*> m_Followers;
};
