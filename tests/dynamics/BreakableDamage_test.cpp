#include <cstring>
#include <memory>

#include "library/collision/CollisionTests.h"
#include "library/collision/TBreakableObject.h"
#include "library/dynamics/ContactRowsInternal.h"
#include "library/dynamics/TDynamicsSound.h"
#include "library/foundation/TReplayStream.h"
#include "library/render/TRender.h"
#include "library/scene/TShardEmitter.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/dynamics/StepTestUtil.h"

using steptest::At;
using steptest::kDt;

namespace
{
constexpr int W = BREAKABLE_VERTEX_WORDS;
constexpr int U = BREAKABLE_VERTEX_U;
// Four corners, each of W words laid end to end, so word k of corner i is at W * i + k.
constexpr int kPaneWords = 4 * W;
constexpr uint32_t kPaneColour = 0xFF804020u;

// The fourth word of a vertex is a colour kept in a float's place. Copying its bits reads it
// without treating it as a number.
uint32_t ColourWord(const float* vertex)
{
    uint32_t c;
    std::memcpy(&c, vertex + 3, 4);
    return c;
}

// One square pane (piece 0) of 4 x 4 at height y, its texture at the intact quadrant.
class Pane : public TBreakableObject
{
public:
    Pane(float y, int32_t kind, float crack, float breakSpeed, int32_t sound = -1)
    {
        // A tree of a single leaf: its box is centred on the pane, reaches 2 units to each side
        // and is very thin in height.
        m_Node = TBreakableNode{AABox{{0, y, 0}, {2, 0.01f, 2}}, 0, nullptr, nullptr};
        const Vec3 corners[4] = {{-2, y, -2}, {-2, y, 2}, {2, y, 2}, {2, y, -2}};
        for (int i = 0; i < 4; ++i)
        {
            m_Vertices[W * i] = corners[i].x;
            m_Vertices[W * i + 1] = corners[i].y;
            m_Vertices[W * i + 2] = corners[i].z;
            // Copied as bits, since an assignment would convert the integer to a float value and
            // change the word.
            std::memcpy(&m_Vertices[W * i + 3], &kPaneColour, 4);
            // A different u at each corner, 0 to 0.3, so that a shift applied to the wrong vertex
            // shows up.
            m_Vertices[W * i + U] = 0.1f * float(i);
            m_Vertices[W * i + U + 1] = 0.2f;
        }
        // The state and the type point at this object's own vertices and texture, so a pane must
        // stay where it was made; a copy would still point into the first one.
        m_State = TBreakablePieceState{0, 0x301u, 4, m_Vertices};
        m_Type = TBreakableType{kind, crack, breakSpeed, 0.75f, sound, &m_Texture};
        // The upward normal faces the falling box. The function fills the raw buffer below, which
        // is sized for four corners.
        col_FillPolygon(Polygon(), corners, 4, Vec3{0, 1, 0}, 0);
    }
    void Draw() override {}
    // Line and sweep tests report no hit, so the contact in these tests comes from the node tree
    // and the piece's polygon.
    TCollisionHit LineTest(const Vec3&, const Vec3&) override { return col_NoHit(); }
    TCollisionHit SweepTest(const Vec3&, const Vec3&, float) override { return col_NoHit(); }
    TBreakableNode* GetRoot() override { return &m_Node; }
    uint32_t GetPieceFlags(int32_t piece) override { return piece == 0 ? BREAKABLE_COLLIDES : 0; }
    TCollisionPolygon* GetPiecePolygon(int32_t) override { return Polygon(); }
    TBreakablePieceState* GetPieceState(int32_t piece) override { return piece == 0 ? &m_State : nullptr; }
    const TBreakableType* GetType(int32_t type) override { return type == 0 ? &m_Type : nullptr; }

    TBreakablePieceState m_State;
    float m_Vertices[kPaneWords];
    TTextureRecord m_Texture{7, 1};

private:
    TCollisionPolygon* Polygon() { return reinterpret_cast<TCollisionPolygon*>(m_Polygon); }
    TBreakableNode m_Node;
    TBreakableType m_Type;
    // Raw aligned storage, because a polygon's size depends on its number of corners and a plain
    // member could not hold them.
    alignas(16) uint8_t m_Polygon[TCollisionPolygon::Bytes(4)];
};

// Records the arguments of the last polygon shatter and counts the calls. The two mesh variants
// are empty because a pane's pieces are polygons.
struct ShardLog : TShardEmitterBase
{
    void ShatterSkinnedMesh(const void*, const Mat44*, const float*, const Mat34&, const Vec3&, const Vec3&,
                            TTextureRecord*) override
    {
    }
    void ShatterMesh(const TMeshRecord*, const float*, const Mat34&, const Vec3&, const Vec3&, TTextureRecord*,
                     float) override
    {
    }
    void ShatterPolygons(uint32_t flags, const void* polygon, const float* params, const Mat34&, const Vec3& direction,
                         const Vec3& push, TTextureRecord* texture, float scale) override
    {
        ++calls;
        lastFlags = flags;
        // The polygon begins with its corner count in four bytes, followed by the first corner's
        // x. Copying from the untyped pointer makes no assumption about alignment.
        std::memcpy(&lastCount, polygon, 4);
        std::memcpy(&lastFirstX, static_cast<const uint8_t*>(polygon) + 4, 4);
        lastBaseSpeed = params[0];
        lastDirection = direction;
        lastPush = push;
        lastTexture = texture;
        lastScale = scale;
    }
    int calls = 0;
    uint32_t lastFlags = 0;
    int32_t lastCount = 0;
    float lastFirstX = 0;
    Vec3 lastDirection{0, 0, 0}, lastPush{0, 0, 0};
    TTextureRecord* lastTexture = nullptr;
    float lastBaseSpeed = 0, lastScale = 0;
};

// Reset in SetUp, as it outlives a single test; the message number is read just after a sound has
// been counted.
int s_Sounds = 0;
uint32_t s_SoundMessage = 0;
// Counts the messages; knows no sample by name.
class CountSound : public TDynamicsSound
{
public:
    int32_t FindSample(const char*) override { return -1; }
    int32_t SendSoundMsg3D(int32_t, float, uint32_t message, const float*, const float*, float, int32_t) override
    {
        ++s_Sounds;
        s_SoundMessage = message;
        return 0;
    }
};

class BreakableDamageTest : public steptest::StepWorld
{
protected:
    void SetUp() override
    {
        // The stream is made and published before the base class sets up the world, so that it is
        // there from the first step.
        stream = std::make_unique<TReplayStream>();
        g_pReplayStream = stream.get();
        StepWorld::SetUp();
        s_Sounds = 0;
    }
    void TearDown() override
    {
        // Taken down in the reverse order: the breakables go first, then the world, and the stream
        // last.
        breakables.clear();
        StepWorld::TearDown();
        stream.reset();
    }
    // Wraps a new pane in a collision object that joins the world. The first pane added is
    // breakable 0 in the replay records. The returned pointer is for looking at the pane; the
    // tests do not delete it.
    Pane* AddPane(float y, int32_t kind, float crack, float breakSpeed, int32_t sound = -1)
    {
        Pane* pane = new Pane(y, kind, crack, breakSpeed, sound);
        breakables.push_back(std::make_unique<TBreakableCollision>(pane));
        return pane;
    }
    // A box dropped onto the pane at y = 0 at speed, in one recorded frame at time t.
    void Strike(TRigidBody* box, float speed, float t)
    {
        // The box is put back at its start with a fresh speed each time, so a second strike does
        // not depend on where the first one left it.
        Place(box, At(0, 0.51f, 0), Vec3{0, -speed, 0});
        // The step has to run between the two frame calls, so that damage done in it is recorded
        // at time t.
        stream->BeginFrame(t);
        TDynamics::Step(kDt);
        stream->EndFrame();
    }

    std::unique_ptr<TReplayStream> stream;
    std::vector<std::unique_ptr<TBreakableCollision>> breakables;
    ShardLog shards;
    CountSound m_Sound;
    // Declared after the logs they point to. Members are destroyed in reverse order, so the
    // globals are restored before the logs go away.
    ScopedGlobal<TShardEmitterBase*> m_UseShards{g_pShardEmitter, &shards};
    ScopedGlobal<TDynamicsSound*> m_UseSound{g_pDynamicsSound, &m_Sound};
};

TEST_F(BreakableDamageTest, CracksOnceBetweenCrackAndBreakSpeedAndReplaysBackToIntact)
{
    // Cracks at 1 and breaks at 10, so a strike at 3 lies between the two.
    Pane* pane = AddPane(0.0f, 3, 1.0f, 10.0f);
    float intact[kPaneWords];
    std::memcpy(intact, pane->m_Vertices, sizeof intact);
    TRigidBody* box = Box(At(0, 0.51f, 0));

    Strike(box, 3.0f, 1.0f);
    EXPECT_EQ(pane->m_State.state, 0x302u) << "cracked; the mesh flags stay";
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(pane->m_Vertices[W * i + U], intact[W * i + U] + 0.49f) << "u moves to the cracked quadrant";
        EXPECT_FLOAT_EQ(pane->m_Vertices[W * i + U + 1], intact[W * i + U + 1]);
        EXPECT_EQ(ColourWord(&pane->m_Vertices[W * i]), kPaneColour) << "the colour word is not a texture coordinate";
        EXPECT_FLOAT_EQ(pane->m_Vertices[W * i + 2], intact[W * i + 2]) << "nor is the position";
    }
    EXPECT_NEAR(box->m_velocity.y, 0.0f, 0.02f) << "the pane's row stops the box";
    EXPECT_EQ(shards.calls, 0) << "a kind-3 piece that only cracks throws no shards";

    float cracked[kPaneWords];
    std::memcpy(cracked, pane->m_Vertices, sizeof cracked);
    Strike(box, 3.0f, 1.04f);
    // A speed of 3 is still below the breaking speed, and a cracked pane must not have its u
    // shifted by 0.49 a second time.
    EXPECT_EQ(pane->m_State.state, 0x302u) << "a second strike at the same speed leaves it cracked";
    EXPECT_EQ(std::memcmp(cracked, pane->m_Vertices, sizeof cracked), 0);

    stream->SetMode(REPLAY_MODE_PLAYBACK);
    stream->SetDirection(-1);
    // Time 0.5 lies before both recorded strikes, at 1.0 and 1.04, so playing back to it has to
    // undo the crack.
    stream->PlayTo(0.5f);
    EXPECT_EQ(pane->m_State.state, 0x301u);
    for (int i = 0; i < kPaneWords; ++i)
    {
        // The colour word is compared as bits: read as a float, 0xFF804020 is a NaN, which is not
        // equal even to itself.
        if (i % W == 3)
            EXPECT_EQ(ColourWord(&pane->m_Vertices[i - 3]), kPaneColour);
        else
            EXPECT_FLOAT_EQ(pane->m_Vertices[i], intact[i]) << "vertex value " << i;
    }

    stream->SetDirection(1);
    // Time 2.0 lies after both strikes. One shift of 0.49 is expected, not two, as the second
    // strike did no damage.
    stream->PlayTo(2.0f);
    EXPECT_EQ(pane->m_State.state, 0x302u) << "forward again: cracked";
    EXPECT_FLOAT_EQ(pane->m_Vertices[U], intact[U] + 0.49f);
}

struct DamageCase
{
    const char* name;
    int32_t kind;
    float speed;
    uint32_t expectState;
    // Also the number of sounds expected, since a strike that throws shards sends one sound and
    // the others send none.
    int expectShards;
};

class BreakableKindTest : public BreakableDamageTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(BreakableKindTest, SpeedAndKindChooseTheDamage)
{
    const DamageCase& c = GetParam();
    // The thresholds are the same for all cases, crack at 1 and break at 4, with sound 12, so
    // speed and kind alone make the difference.
    Pane* pane = AddPane(0.0f, c.kind, 1.0f, 4.0f, 12);
    TRigidBody* box = Box(At(0, 0.51f, 0));
    Strike(box, c.speed, 1.0f);
    EXPECT_EQ(pane->m_State.state, c.expectState);
    EXPECT_EQ(shards.calls, c.expectShards);
    EXPECT_EQ(s_Sounds, c.expectShards);
    if (c.expectShards)
    {
        EXPECT_EQ(shards.lastFlags, 0x49u);
        EXPECT_EQ(shards.lastCount, 4) << "the piece as a counted polygon";
        EXPECT_FLOAT_EQ(shards.lastFirstX, -2.0f);
        // This 0.75 is the value that the pane's constructor puts into its type, not a constant of
        // the emitter.
        EXPECT_FLOAT_EQ(shards.lastBaseSpeed, 0.75f) << "the type's debris value is the speed along the normal";
        EXPECT_FLOAT_EQ(shards.lastScale, 1.0f);
        EXPECT_EQ(shards.lastTexture, &pane->m_Texture) << "the pieces' texture";
        EXPECT_FLOAT_EQ(shards.lastDirection.Length(), 1.0f) << "thrown along the hit normal";
        EXPECT_NEAR(shards.lastPush.y, -c.speed, 1e-4f) << "an impact pushes shards with the struck velocity";
        EXPECT_EQ(s_SoundMessage, 129u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strikes, BreakableKindTest,
    ::testing::Values(DamageCase{"TooSlow", 3, 0.8f, 0x301u, 0}, DamageCase{"GlassCracks", 3, 3.0f, 0x302u, 0},
                      DamageCase{"GlassBreaks", 3, 5.0f, 0x103u, 1},
                      DamageCase{"BrittleShattersOnCrack", 2, 3.0f, 0x002u, 1},
                      DamageCase{"BrittleNeverBreaks", 2, 5.0f, 0x002u, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BreakableDamageTest, ARecordNamingNoPieceIsSkipped)
{
    Pane* pane = AddPane(0.0f, 3, 1.0f, 10.0f);
    TDynamics::Step(kDt);  // the replay client registers
    // Records of a second breakable and of a ninth piece that do not exist, then one of the pane.
    stream->BeginFrame(1.0f);
    // The world holds one breakable with one piece, so neither record finds a target. Their
    // values, 0x7301 and 0x7302, differ from the pane's, so a record that reached it by mistake
    // would be seen.
    dyn_RecordDamage(dyn_PieceId(1, 0), 0x7301u, 0x7302u);
    dyn_RecordDamage(dyn_PieceId(0, 9), 0x7301u, 0x7302u);
    stream->EndFrame();
    stream->BeginFrame(1.04f);
    dyn_RecordDamage(dyn_PieceId(0, 0), 0x301u, 0x302u);
    stream->EndFrame();
    // The records are written directly, without a strike, so the pane is put by hand into the
    // state that its record ends with.
    pane->m_State.state = 0x302u;

    stream->SetMode(REPLAY_MODE_PLAYBACK);
    stream->SetDirection(-1);
    // Playing backwards restores a record's old value, here 0x301.
    stream->PlayTo(0.5f);
    EXPECT_EQ(pane->m_State.state, 0x301u) << "only the record naming the pane reached it";

    // With no breakables at all the records are passed over.
    breakables.clear();
    stream->SetDirection(1);
    // The same three records are played forward with their breakable gone, so even the valid one
    // now has no target.
    stream->PlayTo(2.0f);
    EXPECT_TRUE(TBreakableCollision::GetList().IsEmpty());
}
}  // namespace
