#pragma once
// Animated props: level objects that move by themselves along a closed cycle of key poses (doors,
// platforms, gates). A prop steps at the game's fixed step and is drawn at a pose interpolated between
// its last two steps; its collision mesh moves with it, so bodies of the dynamics ride on it. Its start
// and stop events go into one state channel of the replay stream and are replayed, the motion between
// them rebuilt by stepping.
//
// The prop's transform: with pivot the position of the model's node 0, rotation R and displacement d
// of a pose, a model point p goes to (p - pivot) R + pivot + d (row vectors).
#include <cstdint>
#include <memory>
#include <vector>

#include "library/dynamics/AnimatedPropManager.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

class TCollisionMesh;
class THierarchy;
class TLex;
class AnimatedProp;

// The replay record of a prop's channel: segTime, kind (0 start, 1 stop), the key's low byte, two
// unused bytes.
constexpr uint32_t PROP_REPLAY_RECORD_SIZE = 8;
constexpr uint8_t PROP_REPLAY_START = 0;
constexpr uint8_t PROP_REPLAY_STOP = 1;

// Per-key sound commands of a sound description.
constexpr int32_t PROP_SOUND_PLAY = -1;            // play keySample at the prop
constexpr int32_t PROP_SOUND_NOTHING = 0;
constexpr int32_t PROP_SOUND_STOP = 1;             // stop the voice started at key keyParam
constexpr int32_t PROP_SOUND_SET_AMBIENT = 2;      // the ambient sound becomes keyParam
constexpr int32_t PROP_SOUND_SET_AMBIENT_STATIC = 3;  // stop every key voice, play keySample, ambient keyParam

// The sound messages the props send.
constexpr uint32_t PROP_SOUNDMSG_PLAY = 1;
constexpr uint32_t PROP_SOUNDMSG_STOP = 6;

// The drawing pass of a prop's subtree.
constexpr uint32_t PROP_DRAW_PASS = 0x80000000u;

// Whether the lexer's token is this word, in any case (the descriptions' keywords are written both ways).
bool prop_WordIs(const TLex& lex, const char* word);

// Behaviour added to a node of a prop's model, owned by the prop.
class PropAttachment
{
public:
    virtual ~PropAttachment() = default;
    // Every frame, from AnimatedProp::Interpolate.
    virtual void Update(AnimatedProp& prop, float frameTime) = 0;
    // Every replayed step, from ApplyReplayEvent.
    virtual void ReplayUpdate(AnimatedProp& prop, float step) = 0;
    // After the prop's own drawing, with the prop's world matrix.
    virtual void Draw(AnimatedProp& prop, const Mat34& world) = 0;
};

struct AnimatedPropKey
{
    float duration;   // seconds, positive
    Vec3 translation; // of the pivot over the key
    Vec3 axis;        // in the model's frame
    float angle;      // radians
    Pose startPose;   // accumulated over the keys before
};

class AnimatedProp : public TReplayClient, public TAnimatedProp
{
public:
    // Loads the description asset. A missing asset raises "Unable to retrieve asset: %s"; a
    // description that does not read, that has no keys, a key shorter than 0.001 s (or not a number)
    // or a key whose velocities or accumulated pose no float holds, is refused with a fatal error
    // naming it.
    explicit AnimatedProp(const char* name);
    ~AnimatedProp() override;

    // TReplayClient.
    void OnReplayModeChanged(int32_t newMode) override;
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;

    virtual void Interpolate(float frameTime, float fraction);
    // One step of dt seconds (negative runs the cycle backwards).
    virtual void Update(float dt);
    virtual float GetDuration();
    virtual Vec3 GetPointVelocity(const Vec3& point);

    void Start();
    void Stop();
    void StartUntilKey(int32_t key);
    // The server's state of the prop: a correction spread over the next steps.
    void SyncTo(float remoteSegTime, int32_t remoteKey);
    void UpdateAmbientSound();
    void Draw();
    void DrawCollision();

    Mat34 GetMatrix() const;
    Mat34 GetPrevMatrix() const;
    Vec3 LocalToWorld(const Vec3& p) const;
    Vec3 LocalToWorldPrev(const Vec3& p) const;
    Vec3 WorldToLocal(const Vec3& p) const;
    Pose ToLocalPose(const Pose& world) const;
    Pose ToLocalPosePrev(const Pose& world) const;
    TCollisionHit LineTest(const Vec3& start, const Vec3& end, bool oneSided) const;

    // The moving-prop list, which the dynamics walks.
    void Register();
    void Unregister();
    static TPtrList& GetMovingList();

    // TAnimatedProp: what the dynamics sees.
    TCollisionMesh* GetCollisionMesh() override { return m_pCollision.get(); }
    void ToPropFrame(const Pose& current, const Pose& next, Mat34* start, Mat34* end) override;
    Vec3 PointToWorld(const Vec3& point) override { return LocalToWorld(point); }
    Vec3 NormalToWorld(const Vec3& normal) override;
    Vec3 SurfaceVelocity(const Vec3& point) override { return GetPointVelocity(point); }

    // Position of a node of the model (its matrix's translation); the origin for a node it lacks.
    Vec3 NodePosition(int32_t node) const;
    THierarchy* GetModel() const { return m_pModel.get(); }
    int32_t GetKeyCount() const { return int32_t(m_Keys.size()); }
    const AnimatedPropKey& GetKey(int32_t i) const { return m_Keys[size_t(i)]; }
    int32_t GetChannelId() const { return m_iChannelId; }
    void AddAttachment(std::unique_ptr<PropAttachment> attachment);
    int32_t GetAttachmentCount() const { return int32_t(m_Attachments.size()); }
    PropAttachment* GetAttachment(int32_t i) const { return m_Attachments[size_t(i)].get(); }

    // --- state, in the order the system knows it ---
    int32_t m_iChannelId = -1;
    float m_fSegTime = 0.0f;
    float m_fSyncRate = 0.0f;
    int32_t m_iSyncStepsLeft = 0;
    int32_t m_iSyncWindow = 10;
    float m_fSyncError = 0.0f;
    float m_fLastReplayTime = 0.0f;
    bool m_bStopped = false;
    TString m_Name;
    int32_t m_iAmbientSample = -1;
    int32_t m_iAmbientVoice = -1;
    int32_t m_iSoundKeyCount = 0;
    std::vector<int32_t> m_KeyParam;
    std::vector<int32_t> m_KeySample;
    std::vector<int32_t> m_KeyVoice;
    std::vector<int32_t> m_KeyCommand;
    int32_t m_iCurKey = 0;
    int32_t m_iStopKey = -1;
    int32_t m_iRenderNode = 0;
    int32_t m_iListIndex = 0;
    Pose m_Pose{};
    Pose m_PrevPose{};
    Pose m_RenderPose{};
    Vec3 m_LinearVelocity{0, 0, 0};
    Vec3 m_AngularVelocity{0, 0, 0};
    bool m_bRegistered = false;

protected:
    struct SplineTag
    {
    };
    // For the spline prop: registers, sets the initial state and keeps the name; reads nothing.
    AnimatedProp(const char* name, SplineTag);

    // The description's text ("Unable to retrieve asset: %s" when it is missing).
    TBuffer GetDescription() const;
    // Reads the model's and the collision mesh's names and loads both.
    void LoadModelAndCollision(TLex& lex);
    // Handles a sound string: empty is none, a name holding ".txt" a sound description, any other the
    // ambient sample.
    void SetSound(const TString& sound);
    void ReadSoundDescription(const char* name, const TBuffer& text);
    void ResetMotion();
    void SetKeyVelocities();
    void OnKeyReached();
    void AddReplayChannel();
    bool IsRecording() const;
    bool IsPlayingBack() const;
    void WriteReplayRecord(uint8_t kind);
    // The pose's transform as a matrix about the given pivot.
    static Mat34 PoseMatrix(const Pose& pose, const Vec3& pivot);
    Vec3 Pivot() const { return NodePosition(0); }
    // A fatal error naming the description.
    [[noreturn]] void Refuse(const char* why) const;

    // Live state kept while a replay plays.
    struct SavedState
    {
        float segTime;
        int32_t key;
        Pose pose;
        Pose prevPose;
        Pose renderPose;
        Vec3 linearVelocity;
        Vec3 angularVelocity;
        bool stopped;
        int32_t stopKey;
    };
    // A replayed start or stop, and the replay time at which it takes effect.
    struct PendingRecord
    {
        float segTime;
        int32_t key;
        uint8_t kind;
        float boundary;
    };
    void ApplyReplayRecord(const PendingRecord& record);
    // One replayed step: the prop's and its attachments'.
    void ReplayStep(float delta);
    PendingRecord m_Pending{};
    bool m_bPendingRecord = false;

    virtual void SaveLiveState();
    virtual void RestoreLiveState();
    SavedState m_Saved{};

    std::unique_ptr<TCollisionMesh> m_pCollision;
    std::unique_ptr<THierarchy> m_pModel;
    std::vector<AnimatedPropKey> m_Keys;
    std::vector<std::unique_ptr<PropAttachment>> m_Attachments;
};
