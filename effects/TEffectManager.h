#pragma once
// The level's line effects: a fixed table of 200 slots, each an effect between two points of the
// world. Arcs flicker along a segment; a bolt grows from its start to its end at 100 units a second,
// laying pairs of arcs as it goes; a spring shoots out and back; a fuse burns down with a spark at its
// tip; an arrow bobs and pulses; a beam lives until it is killed; a blast trail runs from its start to
// its end leaving explosions. Callers hold slot indices; the game core ages and turns the strips to the
// camera each frame and draws them. Starts, ends and moved ends go into replays on one event channel.
#include <cstdint>

#include "library/foundation/TReplayStream.h"
#include "library/math/MathTypes.h"

class TFrame;
class THierarchy;
class TSprite;
struct TTextureRecord;

constexpr int32_t EFFECT_SLOT_COUNT = 200;

enum TEffectType : int32_t
{
    EFFECT_NONE = -1,
    EFFECT_ARC = 0,
    EFFECT_BOLT = 1,
    EFFECT_SPRING = 2,
    EFFECT_FUSE = 3,
    EFFECT_ARROW = 4,
    EFFECT_BEAM = 5,
    EFFECT_BLAST_TRAIL = 6,
    EFFECT_TYPE_COUNT = 7,
};

struct EffectSlot
{
    uint8_t updated = 0;
    Vec3 start{0.0f, 0.0f, 0.0f};
    // The fuse's end is an offset from its start.
    Vec3 end{0.0f, 0.0f, 0.0f};
    float age = 0.0f;
    float lifetime = 0.0f;
    int32_t type = EFFECT_NONE;
    // Half the width of the drawn strip across the screen; the bolt's second axis.
    Vec3 side{0.0f, 0.0f, 0.0f};
    Vec3 direction{0.0f, 0.0f, 0.0f};
    // The bolt's first axis; the arrow's bob.
    Vec3 normal{0.0f, 0.0f, 0.0f};
    // The last point a bolt laid, from its start.
    Vec3 boltTip{0.0f, 0.0f, 0.0f};
    // An arc's length, a spring's extension, a blast trail's time since its last explosion, a bolt's
    // time of its next step (endless once it has reached its end).
    float scratch = 0.0f;
    float length = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
    // Counts the starts of the slot, so that a holder can tell its effect from one that took the slot
    // over when the table was full.
    uint32_t serial = 0;
    // Rebuilt backward from its end in this frame's playback, the frame that ended it in the
    // recording: aged, not drawn, so that the frame before shows it at the age it showed then.
    uint8_t heldAtEnd = 0;
};

// A replay event, as its payload carries it.
struct EffectEvent
{
    int32_t kind = 0;  // 0 start, 1 end, 2 endpoints
    float age = 0.0f;
    float lifetime = 0.0f;
    int32_t slot = 0;
    int32_t type = 0;
    Vec3 start{0.0f, 0.0f, 0.0f};
    Vec3 end{0.0f, 0.0f, 0.0f};
    uint32_t colour = 0xFFFFFFFFu;
};

class TEffectManager : public TReplayClient
{
public:
    static constexpr uint32_t EVENT_SIZE = 48;
    static constexpr uint32_t ENDPOINTS_EVENT_SIZE = 32;
    static constexpr int32_t SPRING_PROFILE_COUNT = 20;

    // Loads the strip textures "Spring", "ElectroBastard" and "Sparkst" through the renderer and the
    // arrow model "ArrowArrow.hie"; every slot free.
    TEffectManager();
    ~TEffectManager() override;
    TEffectManager(const TEffectManager&) = delete;
    TEffectManager& operator=(const TEffectManager&) = delete;

    // A new effect in the first free slot; with none free in the oldest (the greatest age, the lowest
    // index among equals, slot 0 when none has aged), overwritten without an end event. -1, and nothing
    // done, when the two points coincide or the type is not one of the seven.
    int32_t Spawn(int32_t type, const Vec3& start, const Vec3& end);
    void Start(int32_t slot, int32_t type, const Vec3& start, const Vec3& end);
    // Frees the slot with its end event (not for bolts and blast trails). Nothing outside 0-199.
    void Kill(int32_t slot);
    // The slot's type, or -1 for a slot outside 0-199 (nothing changed then).
    int32_t SetColour(int32_t slot, uint32_t argb);
    int32_t SetAlpha(int32_t slot, uint8_t alpha);
    int32_t SetEndpoints(int32_t slot, const Vec3& start, const Vec3& end);

    // Ages every live slot by dt (negative while a replay plays backward), turns the strips to the
    // camera, lets the bolts grow and the trails explode, and frees what is past its life.
    void Update(float dt, TFrame camera);
    virtual void Draw();

    // TReplayClient.
    void ApplyReplayEvent(int32_t channelId, float blockTime, float replayTime, uint32_t length,
                          const void* payload) override;
    virtual void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length,
                               const void* payload);

    static void PackEvent(uint8_t* out, const EffectEvent& e);
    // False for a payload of another length or kind, or one holding a value that is no number.
    static bool UnpackEvent(EffectEvent& out, const void* payload, uint32_t length);

    // The half-width direction of a strip from p0 to p1 across the screen of the camera, in the
    // world; (1, 0, 0) for points closer than 0.1 or a projection that gives no number.
    static Vec3 ScreenSide(const Vec3& p0, const Vec3& p1, const TFrame& camera);

    const EffectSlot& Slot(int32_t slot) const { return m_Slots[slot]; }
    // The slot's start count; 0 outside 0-199.
    uint32_t SlotSerial(int32_t slot) const;
    int32_t GetChannel() const { return m_iChannel; }
    float LastEventTime() const { return m_fLastEventTime; }

    static const float* SpringProfile() { return s_SpringProfile; }

    // The level's one manager; null outside a level.
    static TEffectManager* s_pInstance;

private:
    void WriteEvent(const EffectEvent& e) const;
    EffectEvent EventOf(int32_t kind, int32_t slot) const;
    void UpdateSlot(int32_t index, float dt, const TFrame& camera);
    void GrowBolt(int32_t index, float dt);
    void DrawArc(const EffectSlot& s);
    void DrawSpring(const EffectSlot& s);
    void DrawFuse(const EffectSlot& s);
    void DrawArrow(const EffectSlot& s);
    void DrawBeam(const EffectSlot& s);
    // One quad of the four corners (relative to the slot's start), their UVs and one colour.
    void SendQuad(const Vec3 (&corners)[4], const float (&uv)[4][2], uint32_t colour);

    EffectSlot m_Slots[EFFECT_SLOT_COUNT];
    TTextureRecord* m_pStripTexture = nullptr;
    TTextureRecord* m_pSpringTexture = nullptr;
    TTextureRecord* m_pSparkTexture = nullptr;
    TSprite* m_pSpark = nullptr;
    THierarchy* m_pArrow = nullptr;
    int32_t m_iChannel = -1;
    float m_fLastEventTime = 0.0f;
    // The one vertex block every quad is written into before it is sent.
    uint32_t m_Quad[1 + 4 * 6] = {};
    uint32_t m_NormalQuad[1 + 4 * 9] = {};

    static float s_SpringProfile[SPRING_PROFILE_COUNT];
};
