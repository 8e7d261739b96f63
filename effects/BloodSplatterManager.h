#pragma once
// The body parts of a pedestrian blown apart: each flies off as a rigid piece that tumbles about its
// pivot under gravity and trails eight blood drops, re-emitted every 0.16 s 0.02 s apart, each fading
// from alpha 221 while it grows. Motion is closed-form in the age, so playback either way shows the
// same flight; the drops' scatter is drawn anew.
//
// A part names its body by the pedestrian manager's identifier, never by a pointer: the meshes, their
// textures and the pivot are looked up there (PedManager::GetBodyPart), and a part whose body the
// manager does not know draws its drops only.
//
// The description's first token, a quoted string, names the drop texture; the rest of the file is the
// blood-splatter chunk emitter's.
//
// Replay events (72 bytes): kind (0 birth, 1 death), body, node, birth, end, velocity, spin, the start
// pose (quaternion x, y, z, w, position).
#include <cstdint>

#include "effects/TEmitter.h"

struct TTextureRecord;
struct TPedPartMesh;

struct BloodDrop
{
    float time;  // when it is next emitted
    Vec3 position;
    float sine, cosine;  // of its quad's turn
    int32_t alpha;       // 0 to 221
    float growth;        // 0 to 1
};

struct BloodSplatter
{
    static constexpr int32_t DROP_COUNT = 8;

    uint32_t body;  // the pedestrian manager's identifier of the model
    int32_t node;   // the body part
    float birth;
    float end;
    Vec3 velocity;
    Vec3 spin;  // axis times angular speed
    Pose start;  // its position the part's centre, the pivot turned and added
    Pose current;
    Vec3 pivot;
    BloodDrop drops[DROP_COUNT];
    BloodSplatter* next;
    BloodSplatter* prev;
};

class BloodSplatterManager : public TEmitter
{
public:
    static constexpr uint32_t PAYLOAD_SIZE = 72;
    static constexpr uint32_t MESH_STATE = 0x181;
    static constexpr uint32_t MESH_FLAGS = 8;
    static constexpr uint32_t MESH_FORMAT = 0x4D;
    static constexpr uint32_t DROP_STATE = 0x95;
    static constexpr uint32_t DROP_FORMAT = 0x49;
    static constexpr float HALF_GRAVITY = -0.5f * EMITTER_GRAVITY;
    static constexpr float DROP_PERIOD = 0.16f;
    static constexpr float DROP_STAGGER = 0.02f;
    static constexpr int32_t DROP_ALPHA = 221;

    // A missing description is fatal ("Unable to retrieve asset: %s"), and so is one that does not
    // start with the quoted texture, naming the file. levelClock: the level time, which a reused part's
    // death event takes as its end.
    BloodSplatterManager(const char* descriptionName, const float* levelClock, uint32_t capacity);
    ~BloodSplatterManager() override;

    // A part born at t that flies for d seconds from the pose M (its bone's world matrix), with the
    // velocity and the spin; its birth event. Null without capacity.
    BloodSplatter* Spawn(float t, float d, const Mat34& M, const Vec3& velocity, const Vec3& spin, uint32_t body,
                         int32_t node);

    // A birth playing forward (born at the event's time) or a death playing backward (at its recorded
    // birth) makes the part again; anything else, a payload of another length or one with a field that
    // is no finite number, is ignored.
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                       const void* payload) override;
    void Clear() override;
    void Update(float time) override;
    void Draw() override;

    TTextureRecord* DropTexture() const { return m_pTexture; }
    const TParticlePool<BloodSplatter>& Pool() const { return m_Pool; }
    TParticlePool<BloodSplatter>& Pool() { return m_Pool; }

private:
    BloodSplatter* Take();
    void Fill(BloodSplatter& s, float birth, float end, const Mat34& M, const Vec3& velocity, const Vec3& spin,
              uint32_t body, int32_t node, bool addPivot, float dropsFrom) const;
    void WriteSplatterEvent(const BloodSplatter& s, bool death, float end) const;
    void DrawMesh(const TPedPartMesh& mesh) const;
    void DrawDrops(const BloodSplatter& s) const;

    TParticlePool<BloodSplatter> m_Pool;
    const float* m_pLevelClock;
    TTextureRecord* m_pTexture = nullptr;
};

// The level's one manager; null without a level.
extern BloodSplatterManager* g_pBloodSplatterManager;
