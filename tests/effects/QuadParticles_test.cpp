// The textured-quad particles: shapes from a UV rectangle (made by the list, read from a weapon
// description, cut from the debris atlas), the ballistic spinning motion, the quad drawing, the
// thrown weapons' physics step with its segment for the dynamics, kills and their events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "effects/TDebrisEmitter.h"
#include "effects/TQuadEmitter.h"
#include "library/dynamics/TDynamics.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/TempLog.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/EmitterTestUtil.h"

using fxtest::ExpectConsistent;
using fxtest::ReplayRig;

namespace
{
// One full turn, the modulus the expected angles in the motion test are wrapped by.
constexpr float kTwoPi = 6.283185307f;

// A renderer whose textures of names starting "missing" do not load, and that counts texture and
// format changes.
class QuadRender : public fxtest::EffectsRender
{
public:
    // A name that fails returns before the base renderer is called, so a failed load leaves no
    // record there for a release to match.
    TTextureRecord* LoadTexture(const char* name) override
    {
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test: "missingBottle" fails to load, "Bottle" does not.
        if (std::string(name).rfind("missing", 0) == 0)
            return nullptr;
        return EffectsRender::LoadTexture(name);
    }
    // Counts calls, not changes of texture: setting the same record twice adds two. A test
    // therefore zeroes the count just before the draw it measures.
    TTextureRecord* SetTexture(TTextureRecord* record) override
    {
        ++textureSets;
        return EffectsRender::SetTexture(record);
    }
    int textureSets = 0;
};

// One polygon corner decoded from its raw words. u and v stay 0 for a shape without a texture.
struct Corner
{
    float x, y, u, v;
    uint32_t colour;
};

// The four corners of a shape's polygon as it holds them.
std::vector<Corner> Corners(const QuadParticleShape& s)
{
    std::vector<Corner> out;
    // The stride is in bytes and the polygon in 32-bit words, so 24 gives six words a corner and
    // 16 gives four.
    const size_t words = size_t(s.stride / 4);
    for (size_t i = 0; i < 4; ++i)
    {
        // Word 0 holds the corner count, hence the 1. With six words a corner, corner 2 starts at
        // word 13.
        const uint32_t* v = &s.polygon[1 + i * words];
        // Word 2 of a corner, between y and the colour, is passed over because these shapes are
        // flat.
        Corner c{fxtest::WordFloat(v[0]), fxtest::WordFloat(v[1]), 0.0f, 0.0f, v[3]};
        // Without a texture a corner is four words long, so words 4 and 5 would already belong to
        // the next corner.
        if (s.texture)
        {
            c.u = fxtest::WordFloat(v[4]);
            c.v = fxtest::WordFloat(v[5]);
        }
        out.push_back(c);
    }
    return out;
}

// A list that makes its shapes on demand, as a derived emitter would.
class PlainList : public TQuadParticleList
{
public:
    using TQuadParticleList::TQuadParticleList;
};

// An emitter that keeps every event it is handed in playback.
template <class E>
class Logged : public E
{
public:
    using E::E;
    // Logs first and hands on afterwards, so the log keeps playback order and also holds events
    // that the emitter itself turns down.
    void OnReplayEvent(int32_t channelId, float blockTime, float time, uint32_t length, const void* payload) override
    {
        QuadParticleEvent e{};
        // The length is compared before unpacking, so a payload of another size is not read as a
        // record. It still goes to the emitter below.
        if (length == this->PayloadSize() && this->UnpackRecord(e, static_cast<const uint8_t*>(payload)))
            seen.push_back(e);
        E::OnReplayEvent(channelId, blockTime, time, length, payload);
    }
    std::vector<QuadParticleEvent> seen;
};

// Gives a test a recording renderer in g_pRender, a temporary asset folder and a clock to set by
// hand. Emitters are locals of the test bodies, so they are destroyed while the renderer and the
// mounted folder still exist.
class QuadFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(MountAssetFolder(dir.Path())); }
    void TearDown() override { AssetMgr_Destroy(); }

    // Writes a file under the animation assets and mounts the folder again, so the loads that
    // follow use a mount made with the file in place. A failed assertion here leaves this helper
    // but does not stop the calling test.
    void Put(const std::string& name, const std::string& text)
    {
        dir.Write("assets/Animation/" + name, text);
        ASSERT_TRUE(MountAssetFolder(dir.Path()));
    }

    QuadRender render;
    // Declared after the renderer, so it is destroyed first and the global stops pointing at the
    // renderer before that goes away.
    ScopedGlobal<TRender*> useRender{g_pRender, &render};
    TempDir dir{"bkn_quads"};
    // Emitters are given its address, so a test moves their time by assigning to it.
    float clock = 0.0f;
};
}  // namespace

// --- shapes -------------------------------------------------------------------------------------------

TEST_F(QuadFixture, AShapeTakesItsRectanglesAspectWithTheLongerSideTheSizeFromEitherSource)
{
    // hx and hy are half extents. The longer side of the rectangle becomes size and the other
    // keeps the ratio: 0.5 by 1.0 at size 1 gives hy = 0.5 and hx = 0.5 * 0.5 / 1.0 = 0.25. The
    // backwards case measures 1.0 by 0.5 whatever its direction, while its UVs stay as written,
    // which mirrors the picture.
    const struct
    {
        float ua, va, ub, vb, size;
        float hx, hy;
    } cases[] = {
        {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.25f, 0.5f},   // twice as tall as wide
        {0.0f, 0.0f, 0.25f, 0.5f, 0.4f, 0.1f, 0.2f},
        {0.5f, 0.0f, 1.0f, 0.25f, 2.0f, 1.0f, 0.5f},   // wider than tall
        {0.3f, 0.0f, 0.3f, 1.0f, 0.8f, 0.4f, 0.4f},    // no width: a square of side size
        {0.0f, 0.7f, 1.0f, 0.7f, 0.6f, 0.3f, 0.3f},    // no height
        {1.0f, 1.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.25f},   // written backwards
    };
    TQuadEmitter weapons(&clock, 4);
    PlainList list(&clock, 4);
    int n = 0;
    for (const auto& c : cases)
    {
        char text[256];
        // %g prints these values in short form, 0.3f as 0.3, and that text reads back as the same
        // float. This is why the UVs below can be compared exactly.
        std::snprintf(text, sizeof text, "\"Sheet\" %g %g %g %g %g 1.0 0.0", double(c.ua), double(c.va), double(c.ub),
                      double(c.vb), double(c.size));
        const std::string name = "case" + std::to_string(n++) + ".txt";
        Put(name, text);
        const QuadShape* loaded = weapons.LoadShape(name.c_str());
        TTextureRecord* texture = render.LoadTexture("Sheet");
        const QuadParticleShape* made = list.CreateShape(c.size, 0x80FF0000u, texture, c.ua, c.va, c.ub, c.vb);
        // Both sources go through the same checks, so a loaded shape and a made one must agree in
        // everything but colour.
        for (const QuadParticleShape* s : {loaded, made})
        {
            ASSERT_NE(s, nullptr);
            // A description has no colour field, so its shape is expected opaque white, while a
            // made shape carries the colour passed in.
            const uint32_t colour = s == loaded ? 0xFFFFFFFFu : 0x80FF0000u;
            EXPECT_EQ(s->vertexFormat, 0x49u);
            EXPECT_EQ(s->stride, 24);
            EXPECT_EQ(s->polygon[0], 4u);
            const std::vector<Corner> k = Corners(*s);
            // The corners run top left, bottom left, bottom right, top right. The first v belongs
            // to the upper edge, where y is positive.
            const Corner want[4] = {{-c.hx, c.hy, c.ua, c.va, colour},
                                    {-c.hx, -c.hy, c.ua, c.vb, colour},
                                    {c.hx, -c.hy, c.ub, c.vb, colour},
                                    {c.hx, c.hy, c.ub, c.va, colour}};
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_NEAR(s->corners[i].x, want[i].x, 1e-6f) << name << " corner " << i;
                EXPECT_NEAR(s->corners[i].y, want[i].y, 1e-6f) << name << " corner " << i;
                // The half extents are calculated and get a tolerance above, but the polygon must
                // repeat the corner table bit for bit, since both describe the same points.
                EXPECT_EQ(k[size_t(i)].x, s->corners[i].x) << name << " corner " << i;
                EXPECT_EQ(k[size_t(i)].u, want[i].u) << name << " corner " << i;
                EXPECT_EQ(k[size_t(i)].v, want[i].v) << name << " corner " << i;
                EXPECT_EQ(k[size_t(i)].colour, want[i].colour) << name << " corner " << i;
            }
        }
    }
    EXPECT_EQ(weapons.CreateShape(1.0f, 0, nullptr, 0, 0, 1, 1), nullptr) << "the weapons' shapes are read only";
}

// Besides the strengths and the failed texture, this covers the layout of a description: the
// fields are the same whether they share a line or are spread over several, and a comment may come
// before or after them.
TEST_F(QuadFixture, AWeaponDescriptionCarriesItsStrengthsAndATextureThatFailsGivesAPlainShape)
{
    Put("Human_WeaponsDesc.txt", "// a bottle\n\"missingBottle\"\n0 0 0.5 1\n0.5\n25 0");
    Put("Human_ExplosiveWeaponsDesc.txt", "\"Bomb\" 0.5 0.0 1.0 0.5 0.6 // no push\n0.0 60.0");
    TQuadEmitter weapons(&clock, 4);
    const QuadShape* bottle = weapons.LoadShape("Human_WeaponsDesc.txt");
    const QuadShape* bomb = weapons.LoadShape("Human_ExplosiveWeaponsDesc.txt");
    EXPECT_EQ(bottle->texture, nullptr);
    // With no texture the corners lose their UV words: stride 16 in place of 24, and a vertex
    // format to match.
    EXPECT_EQ(bottle->vertexFormat, 0x09u);
    EXPECT_EQ(bottle->stride, 16);
    EXPECT_EQ(bottle->impactSquared, 25.0f);
    EXPECT_EQ(bottle->explosive, 0.0f);
    EXPECT_EQ(fxtest::EffectsRender::NameOf(bomb->texture), "Bomb");
    EXPECT_EQ(bomb->impactSquared, 0.0f);
    EXPECT_EQ(bomb->explosive, 60.0f);
    EXPECT_EQ(weapons.ShapeCount(), 2);
    // Indices follow the order of loading from 0, so the second description is shape 1.
    EXPECT_EQ(weapons.ShapeIndex(bomb), 1);
}

TEST_F(QuadFixture, ADamagedWeaponDescriptionIsTheFatalErrorNamingItsFile)
{
    // Four hundred nines are about 1e400, past the largest double as well as the largest float, so
    // no finite value can come of them.
    const std::string huge(400, '9');
    const struct
    {
        const char* what;
        std::string text;  // empty: no file
        const char* error;
    } cases[] = {
        {"missing", "", "Unable to retrieve asset: w.txt"},
        {"unquoted texture", "Sheet 0 0 1 1 1 0 0", "w.txt"},
        {"a word for a real", "\"Sheet\" 0 0 one 1 1 0 0", "w.txt"},
        {"too short", "\"Sheet\" 0 0 1 1 1 0", "w.txt"},
        {"size 0", "\"Sheet\" 0 0 1 1 0 0 0", "w.txt"},
        {"size below 0", "\"Sheet\" 0 0 1 1 -1.5 0 0", "w.txt"},
        {"size not finite", "\"Sheet\" 0 0 1 1 " + huge + ".0 0 0", "w.txt"},
        {"UV not finite", "\"Sheet\" 0 0 " + huge + ".0 1 1 0 0", "w.txt"},
        {"push not finite", "\"Sheet\" 0 0 1 1 1 " + huge + ".0 0", "w.txt"},
        {"blast not finite", "\"Sheet\" 0 0 1 1 1 0 -" + huge + ".0", "w.txt"},
    };
    for (const auto& c : cases)
    {
        // Clears away the file of the case before, so an empty text really means no file. Removing
        // a file that is not there is no error.
        std::filesystem::remove(dir / "assets/Animation/w.txt");
        if (!c.text.empty())
            Put("w.txt", c.text);
        else
            ASSERT_TRUE(MountAssetFolder(dir.Path()));
        // The number of textures held before the emitter exists. The sizes are unsigned, so they
        // are converted before subtracting.
        const int32_t textures = int32_t(render.loads.size()) - int32_t(render.releases.size());
        {
            // The emitter lives in an inner block so that its destructor has run before the
            // balance is taken again. Textures may be released either when the load fails or when
            // the emitter goes.
            TQuadEmitter weapons(&clock, 2);
            const std::string error = ErrorOf([&] { weapons.LoadShape("w.txt"); });
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
        EXPECT_EQ(int32_t(render.loads.size()) - int32_t(render.releases.size()), textures)
            << c.what << ": every texture taken is given back";
    }
}

// The atlas is four by four cells of 0.25, numbered along the rows: piece p sits in column p % 4
// and row p / 4. Piece 6 is column 2, row 1, so its first corner is at (0.5, 0.25).
TEST_F(QuadFixture, DebrisPiecesAreCutFromTheAtlasAlongItsRows)
{
    TDebrisEmitter debris(&clock, "Debris", 8);
    EXPECT_EQ(fxtest::EffectsRender::NameOf(debris.m_pAtlas), "Debris");
    ASSERT_EQ(debris.ShapeCount(), 16);
    const struct
    {
        int32_t piece;
        float u0, v0;
    } cases[] = {{0, 0.0f, 0.0f}, {3, 0.75f, 0.0f}, {5, 0.25f, 0.25f}, {6, 0.5f, 0.25f}, {15, 0.75f, 0.75f}};
    for (const auto& c : cases)
    {
        const QuadParticleShape* s = debris.m_pShapes[c.piece];
        EXPECT_EQ(s, debris.Shape(c.piece)) << "in index order in the list";
        const std::vector<Corner> k = Corners(*s);
        EXPECT_EQ(k[0].u, c.u0) << "piece " << c.piece;
        EXPECT_EQ(k[0].v, c.v0) << "piece " << c.piece;
        // Corner 2 lies diagonally opposite corner 0, so these two fix the whole cell.
        EXPECT_EQ(k[2].u, c.u0 + 0.25f) << "piece " << c.piece;
        EXPECT_EQ(k[2].v, c.v0 + 0.25f) << "piece " << c.piece;
        // Half extents of 0.2 mean a square piece of side 0.4, as a square cell keeps both sides
        // equal.
        EXPECT_NEAR(s->corners[0].x, -0.2f, 1e-6f);
        EXPECT_NEAR(s->corners[0].y, 0.2f, 1e-6f);
        EXPECT_NEAR(s->corners[2].x, 0.2f, 1e-6f);
        EXPECT_NEAR(s->corners[2].y, -0.2f, 1e-6f);
        EXPECT_EQ(s->vertexFormat, 0x49u);
    }
    {
        // The global is null while the second emitter is built and also while it is destroyed,
        // since the emitter is declared later and goes first. Both must cope without a renderer.
        ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
        TDebrisEmitter plain(&clock, "Debris", 8);
        EXPECT_EQ(plain.m_pShapes[7]->vertexFormat, 0x09u) << "no atlas: pieces without UVs";
        EXPECT_EQ(plain.m_pShapes[7]->stride, 16);
    }
}

TEST_F(QuadFixture, ADebrisPieceDiesExactlyTwoSecondsAfterItsBirthAndABadIndexMakesNone)
{
    TempLog log;
    TDebrisEmitter debris(&clock, "Debris", 8);
    clock = 10.0f;
    // 15 is the last valid piece; the refused indices further down start at 16.
    debris.Spawn(Vec3{0, 5, 0}, Vec3{1, 0, 0}, 3.14159f, 15);
    ASSERT_EQ(debris.Pool().LiveCount(), 1);
    const QuadParticle& p = *debris.Pool().Cursor();
    EXPECT_EQ(p.birth, 10.0f) << "no replay stream: the level time";
    EXPECT_EQ(p.end, 12.0f);
    debris.Update(12.0f);
    EXPECT_EQ(debris.Pool().LiveCount(), 1) << "at its end";
    // The next float above 12 is the smallest step past the end, so this pins the comparison as
    // strict: a piece is still alive at its end time exactly.
    debris.Update(std::nextafter(12.0f, 13.0f));
    EXPECT_EQ(debris.Pool().LiveCount(), 0) << "just after";

    // -1 and 16 lie just outside the range 0 to 15. Each refusal must leave the pool empty and
    // write one log line.
    for (const int32_t bad : {-1, 16, 1000})
        debris.Spawn(Vec3{}, Vec3{}, 0.0f, bad);
    EXPECT_EQ(debris.Pool().LiveCount(), 0);
    EXPECT_EQ(log.Count("TDebrisEmitter::Spawn : no piece"), 3);
}

// --- motion and drawing ---------------------------------------------------------------------------

TEST_F(QuadFixture, AParticleFliesBallisticallyAndTurnsBySpinTimesAge)
{
    // Heights follow y + vy * t - 4.905 * t * t, half of 9.81. For "thrown" that is 2 + 3 * 0.5 -
    // 4.905 * 0.25 = 3.5 - 1.22625. The angle is spin times age, brought within a turn only when
    // it is above one: 7 becomes about 0.717, exactly one turn stays, a negative angle is left
    // alone, and an infinite one becomes 0.
    const struct
    {
        const char* what;
        Vec3 start, velocity;
        float spin, age;
        Vec3 at;
        float angle;
    } cases[] = {
        {"dropped from rest", {0, 10, 0}, {0, 0, 0}, 0.0f, 1.0f, {0, 5.095f, 0}, 0.0f},
        {"thrown", {1, 2, 3}, {2, 3, 4}, 0.0f, 0.5f, {2, 3.5f - 1.22625f, 5}, 0.0f},
        {"spin 1 at age 7", {0, 0, 0}, {0, 0, 0}, 1.0f, 7.0f, {0, -240.345f, 0}, 7.0f - kTwoPi},
        {"spin 7 at age 1", {0, 0, 0}, {0, 0, 0}, 7.0f, 1.0f, {0, -4.905f, 0}, 7.0f - kTwoPi},
        {"a turn exactly", {0, 0, 0}, {0, 0, 0}, kTwoPi, 1.0f, {0, -4.905f, 0}, kTwoPi},
        {"backwards spin stays negative", {0, 0, 0}, {0, 0, 0}, -1.0f, 1.0f, {0, -4.905f, 0}, -1.0f},
        {"many turns", {0, 0, 0}, {0, 0, 0}, 100.0f, 1.0f, {0, -4.905f, 0}, std::fmod(100.0f, kTwoPi)},
        {"a spin no float holds", {0, 0, 0}, {0, 0, 0}, std::numeric_limits<float>::infinity(), 1.0f,
         {0, -4.905f, 0}, 0.0f},
    };
    TDebrisEmitter debris(&clock, "Debris", 4);
    for (const auto& c : cases)
    {
        debris.Clear();
        // Born at 2 rather than 0, so a motion worked out from the absolute time instead of the
        // age would miss the expected values.
        QuadParticle* p = debris.Emit(debris.m_pShapes[0], 2.0f, 100.0f, c.start, c.velocity, c.spin);
        ASSERT_NE(p, nullptr);
        // A single update jumps to the full age, so the result must come from the birth values and
        // not from small steps added up.
        debris.Update(2.0f + c.age);
        EXPECT_NEAR(p->position.x, c.at.x, 1e-3f) << c.what;
        EXPECT_NEAR(p->position.y, c.at.y, 1e-3f) << c.what;
        EXPECT_NEAR(p->position.z, c.at.z, 1e-3f) << c.what;
        EXPECT_NEAR(p->angle, c.angle, 1e-5f) << c.what;
    }
}

TEST_F(QuadFixture, EachQuadIsTurnedByItsAngleAtItsPositionAndTheTextureChangesOnlyWithTheShape)
{
    TDebrisEmitter debris(&clock, "Debris", 8);
    // Oldest first: two pieces of shape 1, then one of shape 2, then shape 1 again.
    debris.Emit(debris.m_pShapes[1], 0.0f, 9.0f, Vec3{1, 0, 0}, Vec3{}, 0.0f);
    // The one turned piece: at age 1 its spin of 0.5 gives an angle of 0.5, the value expected for
    // index 1 below.
    debris.Emit(debris.m_pShapes[1], 0.0f, 9.0f, Vec3{2, 0, 0}, Vec3{}, 0.5f);
    debris.Emit(debris.m_pShapes[2], 0.0f, 9.0f, Vec3{3, 0, 0}, Vec3{}, 0.0f);
    debris.Emit(debris.m_pShapes[1], 0.0f, 9.0f, Vec3{4, 0, 0}, Vec3{}, 0.0f);
    debris.Update(1.0f);
    // Building the emitter may have set textures too, so counting starts here.
    render.textureSets = 0;
    debris.Draw();
    ASSERT_EQ(render.polygonCalls.size(), 4u);
    // All four pieces use the same atlas, yet three sets are expected for the order 1, 1, 2, 1:
    // the count follows changes of shape, not of texture pointer.
    EXPECT_EQ(render.textureSets, 3) << "shape 1, shape 2, shape 1";
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& call = render.polygonCalls[i];
        EXPECT_EQ(call.world.pos.x, float(i + 1)) << i;
        EXPECT_NEAR(call.world.pos.y, -4.905f, 1e-4f) << i;
        EXPECT_EQ(call.format, 0x49u);
        EXPECT_EQ(call.texture, debris.m_pAtlas);
        const float angle = i == 1 ? 0.5f : 0.0f;
        for (size_t k = 0; k < 4; ++k)
        {
            // The vertices are relative to the piece, already turned but not moved. The position
            // travels in the world matrix checked above.
            const Vec3 got = fxtest::PolygonPoint(call.words, 0, k, 6);
            // The shape's own corners must still be unturned after drawing, because pieces of the
            // same shape share them.
            const Vec3 corner = debris.m_pShapes[i == 2 ? 2 : 1]->corners[k];
            // An ordinary rotation in the quad's plane, counterclockwise for a positive angle.
            EXPECT_NEAR(got.x, corner.x * std::cos(angle) - corner.y * std::sin(angle), 1e-6f) << i << "," << k;
            EXPECT_NEAR(got.y, corner.x * std::sin(angle) + corner.y * std::cos(angle), 1e-6f) << i << "," << k;
            EXPECT_EQ(got.z, 0.0f);
        }
    }
}

// --- the thrown weapons ---------------------------------------------------------------------------

TEST_F(QuadFixture, ThePhysicsStepLeavesASegmentFromNowToOneStepAheadAndEndsLivesInsideIt)
{
    ReplayRig rig;
    Put("w.txt", "\"Sheet\" 0 0 1 1 0.5 4 0");
    Logged<TQuadEmitter> weapons(&clock, 8);
    QuadShape* shape = weapons.LoadShape("w.txt");
    // A second emitter holds an identical projectile and is moved by plain updates. It supplies
    // the values that the physics step has to match exactly.
    Logged<TQuadEmitter> reference(&clock, 8);
    QuadShape* same = reference.LoadShape("w.txt");
    constexpr float t = 1.0f, kStep = 0.04f;
    clock = t;
    rig.Record(t, [&] {
        weapons.Emit(shape, 0.5f, 3.0f, Vec3{0, 20, 0}, Vec3{3, 4, -1}, 2.0f);
        weapons.Emit(shape, 0.5f, t + 0.02f, Vec3{5, 20, 0}, Vec3{0, 0, 0}, 0.0f);  // ends within the step
        reference.Emit(same, 0.5f, 3.0f, Vec3{0, 20, 0}, Vec3{3, 4, -1}, 2.0f);
        // Run inside the recorded block, so the death it causes at 1.02, between 1.0 and 1.04,
        // enters the stream along with the births.
        weapons.StepPhysics(t, kStep);
    });
    ASSERT_EQ(weapons.Pool().LiveCount(), 1) << "the one ending inside the step died there";
    const Projectile& p = *weapons.Pool().Cursor();
    const Projectile& r = *reference.Pool().Cursor();
    // The reference is taken to the end of the step and then back to its start. That works because
    // a position depends on the birth values and the age, so time may run either way.
    reference.Update(t + kStep);
    EXPECT_EQ(p.nextPosition.x, r.position.x);
    EXPECT_EQ(p.nextPosition.y, r.position.y);
    EXPECT_EQ(p.nextPosition.z, r.position.z);
    reference.Update(t);
    EXPECT_EQ(p.position.x, r.position.x);
    EXPECT_EQ(p.position.y, r.position.y);
    EXPECT_EQ(p.angle, r.angle);

    rig.Play(1);
    rig.stream.PlayTo(t);
    // Two births and the death. The reference emitter keeps its own log, so its birth is not
    // counted here.
    ASSERT_EQ(weapons.seen.size(), 3u);
    EXPECT_EQ(weapons.seen[2].kind, 1) << "its death event";
    EXPECT_EQ(weapons.seen[2].end, t + 0.02f) << "with its own end";
    // The start x of 5 shows that the death belongs to the short-lived projectile and not to its
    // neighbour.
    EXPECT_EQ(weapons.seen[2].start.x, 5.0f);
}

TEST_F(QuadFixture, AKilledProjectilesEventCarriesTheClocksTimeAndReplaysBackAlongItsPath)
{
    ReplayRig rig;
    Put("w.txt", "\"Sheet\" 0 0 1 1 0.5 4 0");
    Logged<TQuadEmitter> weapons(&clock, 8);
    weapons.LoadShape("w.txt");
    // Loaded a second time on purpose: the list makes another entry, so the shape in use has index
    // 1 and an event that merely left the index at zero would be noticed.
    QuadShape* shape = weapons.LoadShape("w.txt");
    // Multiples of a quarter are exact in binary, which lets the times and positions be compared
    // without tolerance.
    const float times[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    Vec3 recorded[5] = {};
    for (int k = 0; k < 5; ++k)
    {
        // The clock is set before the block because a kill stamps its event with the clock's time.
        clock = times[k];
        rig.Record(clock, [&] {
            if (k == 1)
                weapons.Emit(shape, clock, 10.0f, Vec3{0, 30, 0}, Vec3{8, 0, 0}, 1.0f);
            weapons.Update(clock);
            if (k == 3)
            {
                // Taken before the kill, since afterwards the pool is empty and the line after the
                // block has nothing to store.
                recorded[k] = weapons.Pool().Cursor()->position;
                EXPECT_EQ(weapons.Kill(weapons.Pool().Cursor()), 0);
            }
        });
        if (weapons.Pool().LiveCount())
            recorded[k] = weapons.Pool().Cursor()->position;
    }
    rig.Play(-1);
    for (int k = 4; k >= 0; --k)
    {
        // The stream goes first, so a projectile that its death event brings back at 0.75 is
        // already live when the update places it. Continuing back past its birth at 0.25 must
        // remove it, which is why step 0 expects none.
        rig.stream.PlayTo(times[k]);
        weapons.Update(times[k]);
        EXPECT_EQ(weapons.Pool().LiveCount(), k >= 1 && k <= 3 ? 1 : 0) << "backward " << k;
        if (k >= 1 && k <= 3)
        {
            EXPECT_EQ(weapons.Pool().Cursor()->position.x, recorded[k].x) << "backward " << k;
            EXPECT_EQ(weapons.Pool().Cursor()->shape, shape) << "the shape looked up in the list";
        }
    }
    // Playing backward meets the latest event first, so the front of the log is the death.
    ASSERT_FALSE(weapons.seen.empty());
    EXPECT_EQ(weapons.seen.front().kind, 1);
    EXPECT_EQ(weapons.seen.front().end, 0.75f) << "the clock's time, not the planned end";
    EXPECT_EQ(weapons.seen.front().shape, 1);
}

// Kills are listed by visit, not by start x. The walk begins at the newest, so visits 0 to 3 meet
// projectiles 3, 0, 1, 2; killing on visits 0 and 2 removes 3 and 1 and leaves 0 and 2.
TEST_F(QuadFixture, TheDynamicsWalkVisitsEveryLiveProjectileOnceWhateverItKills)
{
    Put("w.txt", "\"Sheet\" 0 0 1 1 0.5 4 0");
    const struct
    {
        const char* what;
        std::vector<bool> kill;  // by visit
        std::vector<int> left;   // start x of the ones left
    } cases[] = {
        {"none", {false, false, false, false}, {0, 1, 2, 3}},
        {"the first", {true, false, false, false}, {0, 1, 2}},
        {"every other", {true, false, true, false}, {0, 2}},
        {"the last", {false, false, false, true}, {0, 1, 3}},
        {"all", {true, true, true, true}, {}},
    };
    for (const auto& c : cases)
    {
        TQuadEmitter weapons(&clock, 8);
        QuadShape* shape = weapons.LoadShape("w.txt");
        for (int i = 0; i < 4; ++i)
            weapons.Emit(shape, 0.0f, 5.0f, Vec3{float(i), 0, 0}, Vec3{}, 0.0f);
        // Walked through the base type, the interface under which the dynamics are given the
        // emitter.
        TQuadEmitterBase& seen = weapons;
        std::vector<int> visited;
        size_t visit = 0;
        // NextLive takes no argument because the emitter remembers the place of the walk.
        // KillCurrent must therefore leave that place usable, or the next projectile would be
        // skipped or met twice.
        for (TQuadParticle* p = seen.FirstLive(); p; p = seen.NextLive(), ++visit)
        {
            // No update has run since the emission, so this also relies on Emit placing the
            // projectile at its start.
            visited.push_back(int(p->position.x));
            EXPECT_EQ(p->type, shape) << "the strike values are the shape's";
            if (visit < c.kill.size() && c.kill[visit])
                seen.KillCurrent();
        }
        EXPECT_EQ(visited, (std::vector<int>{3, 0, 1, 2})) << c.what << ": from the cursor along next";
        std::vector<int> left;
        weapons.Pool().DrawWalk([&](QuadParticle& p) { left.push_back(int(p.start.x)); });
        // Sorted because the order of the draw walk is not what this test is about.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(seen.GetLiveCount(), int32_t(c.left.size())) << c.what;
        ExpectConsistent(weapons.Pool());
    }
}

TEST_F(QuadFixture, TheDynamicsStrikesWithTheSegmentThePhysicsStepLeaves)
{
    Put("w.txt", "\"Sheet\" 0 0 1 1 0.5 4 0");
    TDynamics::Init(nullptr, 0.0f);
    {
        // Two triangles make a square of side 100 at height 0, wide enough that the projectile
        // falling at the origin must meet it.
        const fxtest::StaticGround ground(
            {TDemoCollisionPolygon{0, {{-50, 0, -50}, {-50, 0, 50}, {50, 0, -50}}},
             TDemoCollisionPolygon{0, {{50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}}});
        TQuadEmitter weapons(&clock, 4);
        // The dynamics step takes no emitter; it reaches the projectiles through this global,
        // which is put back before the emitter is destroyed.
        ScopedGlobal<TQuadEmitterBase*> use(g_pPedWeaponEmitter, &weapons);
        QuadShape* shape = weapons.LoadShape("w.txt");
        // Falling from 1 above the ground: the step from 0.40 s reaches below it, the one before does not.
        weapons.Emit(shape, 0.0f, 5.0f, Vec3{0, 1.0f, 0}, Vec3{}, 0.0f);
        clock = 0.36f;
        // At 0.36 s the height is 1 - 4.905 * 0.1296, about 0.36, and one step later about 0.22,
        // so the whole segment is above the ground.
        weapons.StepPhysics(clock, 0.04f);
        TDynamics::Step(0.04f);
        EXPECT_EQ(weapons.GetLiveCount(), 1) << "still above the ground one step ahead";
        clock = 0.44f;
        // At 0.44 s the height is about 0.05 and one step later about -0.13, so the segment
        // crosses the ground. Skipping 0.40 s does no harm, as the positions come from the age.
        weapons.StepPhysics(clock, 0.04f);
        // These two assertions confirm the setup itself: a segment that did not cross the ground
        // would make the strike below meaningless.
        ASSERT_GT(weapons.Pool().Cursor()->position.y, 0.0f);
        ASSERT_LT(weapons.Pool().Cursor()->nextPosition.y, 0.0f);
        TDynamics::Step(0.04f);
        EXPECT_EQ(weapons.GetLiveCount(), 0) << "its segment meets the ground";
    }
    // Comes after the inner block, so the emitter and the ground are gone before the dynamics shut
    // down.
    TDynamics::Shutdown();
}
