// The car's visual update and drawing on the demo car: spikes and hover folding, tyre marks and oil,
// the distances at which lights, shadow and flames are drawn, the spikes at the wheels, and the
// bottle flames' ring.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/car/CarGameValues.h"
#include "library/collision/SurfaceAttributes.h"
#include "library/foundation/TReplayStream.h"
#include "library/render/TRender.h"
#include "library/render/font/Sprites.h"
#include "library/scene/TCarShadow.h"
#include "library/scene/TFlameEmitter.h"
#include "library/scene/TTyreMarks.h"
#include "tests/car/CarFixture.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
using cartest::CarFixture;

// Keeps what the car draws through DrawPolygons (sprites and spikes) without drawing it, and hands
// out texture records so that sprites and the flare texture have something to draw with.
class DrawRecorder : public RecordingRender
{
public:
    // One DrawPolygons call with the state it was made under. Format, texture and world matrix are
    // copied at the time of the call, because later draws change them.
    struct Batch
    {
        uint32_t format;
        TTextureRecord* texture;
        Mat34 world;
        int32_t count;
        uint32_t firstColour;  // the first vertex's colour (sprites)
        float firstX;          // the first vertex's x (spike sets)
    };

    DrawRecorder() { Initialize(640, 480, 32); }

    // Makes a new record on each call, even for a name seen before. The records are held by
    // pointer, so those handed out stay valid when the vector grows. A name and its record share
    // an index, which Texture relies on, so both lists must be extended together.
    TTextureRecord* LoadTexture(const char* name) override
    {
        auto t = std::make_unique<TTextureRecord>();
        t->handle = int32_t(m_Textures.size()) + 1;
        t->refCount = 1;
        t->kind = 1;
        names.push_back(name);
        m_Textures.push_back(std::move(t));
        return m_Textures.back().get();
    }
    // Null when the name was never loaded; of several loads of one name the first is returned.
    TTextureRecord* Texture(const std::string& name) const
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return m_Textures[i].get();
        return nullptr;
    }
    void DrawPolygons(const void* data, int32_t count) override
    {
        Batch b;
        b.format = GetVertexFormat();
        b.texture = GetRequestedPair().texture;
        GetWorldMatrix(&b.world);
        b.count = count;
        // The data starts with a 4-byte word, then the first vertex, so x is at byte 4. The colour
        // is at byte 4 + 12 = 16, or at 28 when a 12-byte normal stands before it. The data must
        // hold at least one vertex.
        const uint8_t* p = static_cast<const uint8_t*>(data);
        std::memcpy(&b.firstX, p + 4, 4);
        // Counted vertices: x y z, then a normal when there is one, then the colour.
        std::memcpy(&b.firstColour, p + 4 + 12 + ((b.format & VFMT_NORMAL) ? 12 : 0), 4);
        batches.push_back(b);
    }
    // With no rotation the view's translation is the eye negated: an eye at (10, 0, 0) gives (-10,
    // 0, 0).
    void PutEyeAt(const Vec3& eye)
    {
        Mat34 view;
        view.SetIdentity();
        view.pos = eye * -1.0f;
        SetViewMatrix(view);
        // The eye is taken from the matrices the camera applies at the start of a frame.
        FlushMatrices();
    }
    // Compares record pointers, so a null texture would count the batches drawn without one. The
    // tests check that their texture exists before they count.
    int32_t Count(TTextureRecord* texture) const
    {
        int32_t n = 0;
        for (const Batch& b : batches)
            n += b.texture == texture ? 1 : 0;
        return n;
    }

    std::vector<std::string> names;
    std::vector<Batch> batches;

private:
    std::vector<std::unique_ptr<TTextureRecord>> m_Textures;
};

// Kept apart from FakeShadow so that a test reads its own object and not the car's pointer. The
// fake holds a reference to it, so the car must not be drawn after the log has gone out of scope.
struct ShadowLog
{
    std::vector<float> intensities;
    Vec3 down{};
};

class FakeShadow : public TCarShadowBase
{
public:
    explicit FakeShadow(ShadowLog& log) : m_Log(log) {}
    void Draw(const Mat34& /*bodyMatrix*/, float intensity, const Vec3& down) override
    {
        m_Log.intensities.push_back(intensity);
        m_Log.down = down;
    }

private:
    ShadowLog& m_Log;
};

// Notes which records it is given and writes nothing into them. The colours, flags and times that
// the tests read from a flame are therefore the car's own work.
class FakeFlames : public TFlameEmitterBase
{
public:
    void Spawn(const Vec3&, float, uint32_t, int32_t, float) override {}
    void InitFlame(FlameRecord* flame, const Vec3&, float, uint32_t, uint32_t, float) override
    {
        started.push_back(flame);
    }
    void DrawFlame(const FlameRecord* flame) override { drawn.push_back(flame); }
    std::vector<const FlameRecord*> started;
    std::vector<const FlameRecord*> drawn;
};

class MarkRecorder : public TSkidMarksBase
{
public:
    struct Quad
    {
        Vec3 corners[4];
        uint32_t colour;
        float intensity;
    };
    // The quad is copied, positions and first corner's colour, so that a test can look at it after
    // the call has returned.
    void AddMark(const SkidQuad& quad, float intensity) override
    {
        Quad q;
        for (int i = 0; i < 4; ++i)
            q.corners[i] = quad.corner[i].position;
        q.colour = quad.corner[0].colour;
        q.intensity = intensity;
        quads.push_back(q);
    }
    std::vector<Quad> quads;
};

// Every point lies in a spill while it is on.
class FakeOilSpill : public TOilSpillEmitterBase
{
public:
    // Writes the colour only while the spill is on, so the caller's value is untouched otherwise.
    // The radius is noted either way.
    bool FindAt(const Vec3& /*point*/, float radius, uint32_t* trackColour) override
    {
        lastRadius = radius;
        if (on)
            *trackColour = bits;
        return on;
    }
    void Spawn(const void*, const Vec3&, uint32_t, uint32_t, float, float, float) override {}
    bool on = false;
    uint32_t bits = 0;
    float lastRadius = 0.0f;
};

class CarVisuals : public CarFixture
{
protected:
    void SetUp() override
    {
        CarFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Built again with the recorder as the renderer, so that its sprites and the flare texture
        // have textures to draw with.
        m_pCar.reset();
        // The order matters: the old car goes while the renderer it was built with is still set,
        // and the new one loads its textures into the recorder.
        hie_SetRender(&m_Draw);
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
        // These values are global, so they are reset here and again in TearDown; otherwise a game
        // time or debug switch set by one test would reach the next.
        g_CarGameValues = TCarGameValues{};
    }
    void TearDown() override
    {
        g_CarGameValues = TCarGameValues{};
        CarFixture::TearDown();
    }

    TCarWheel& Wheel(int32_t i) const { return m_pCar->m_pWheels[i]; }
    // The eye at a squared distance from the car's centre of mass.
    void EyeAtDistanceSq(float d) { m_Draw.PutEyeAt(m_pCar->m_pBody->m_renderPose.pos + Vec3{std::sqrt(d), 0.0f, 0.0f}); }
    TTextureRecord* BrakeLightTexture() const { return m_pCar->m_pBrakeLights[0].m_pSprite->GetTexture(); }

    // As a member it outlives TearDown, where the car is destroyed, so the texture records the car
    // was given stay valid for the car's whole life.
    DrawRecorder m_Draw;
};
}  // namespace

TEST_F(CarVisuals, SpikesComeOutAndFoldAwayAtFourPerSecond)
{
    struct Case
    {
        const char* what;
        float dt;
        int on;   // frames with spikes on
        int off;  // then frames with spikes off
        float extension;
    };
    // At 4 per second a frame of 0.05 s moves the spikes by 0.2, so five frames reach 1.0. A frame
    // of 0.1 s moves them by 0.4: 0.4, 0.8, then 1.2. The third frame may pass 1, and the fourth
    // brings the value back to 1.
    const Case cases[] = {
        {"a quarter of a second brings them all the way out", 0.05f, 5, 0, 1.0f},
        {"and they stay out", 0.05f, 8, 0, 1.0f},
        {"on and off within 0.1 s: half way and back", 0.05f, 2, 2, 0.0f},
        {"on for 0.1 s, off for 0.05 s", 0.05f, 2, 1, 0.2f},
        {"a long frame overshoots once", 0.1f, 3, 0, 1.2f},
        {"and is held at 1 on the next", 0.1f, 4, 0, 1.0f},
        {"off from out: gone in a quarter of a second", 0.05f, 5, 5, 0.0f},
    };
    for (const Case& c : cases)
    {
        // The cases share one car, so each has to start with the spikes fully in.
        m_pCar->m_SpikeExtension = 0.0f;
        m_pCar->SpikesOn();
        for (int i = 0; i < c.on; ++i)
            m_pCar->UpdateVisuals(c.dt, 1.0f, 0.0f);
        m_pCar->SpikesOff();
        for (int i = 0; i < c.off; ++i)
            m_pCar->UpdateVisuals(c.dt, 1.0f, 0.0f);
        EXPECT_NEAR(m_pCar->m_SpikeExtension, c.extension, 1e-5f) << c.what;
    }
}

TEST_F(CarVisuals, HoverFoldsTheWheelsAtThreeAndAHalfRadiansASecondWithTheSteeringHeld)
{
    // A steering angle other than zero, so that the check below can see hover clearing it.
    for (int32_t i = 0; i < m_pCar->m_WheelCount; ++i)
        Wheel(i).m_SteerAngle = 0.3f;
    m_pCar->HoverOn();
    const float dt = 0.05f;
    for (int frame = 1; frame <= 10; ++frame)
    {
        m_pCar->UpdateVisuals(dt, 1.0f, 0.0f);
        // Each frame adds 3.5 * 0.05 = 0.175 rad. Frame 8 stands at 1.4; frame 9 would reach 1.575
        // and is held at pi/2 at once, with no overshoot like that of the spikes.
        const float expected = std::fmin(frame * 3.5f * dt, 1.5707964f);
        ASSERT_NEAR(m_pCar->m_FoldAngle, expected, 1e-5f) << "frame " << frame;
        for (int32_t i = 0; i < m_pCar->m_WheelCount; ++i)
        {
            // The two sides fold in mirror image: wheels at negative x take the negative angle,
            // and a mount at exactly x = 0 would count with the positive side.
            const float side = Wheel(i).m_Mount.pos.x < 0.0f ? -1.0f : 1.0f;
            EXPECT_NEAR(Wheel(i).m_FoldAngle, side * expected, 1e-5f) << "wheel " << i;
            EXPECT_EQ(Wheel(i).m_SteerAngle, 0.0f) << "wheel " << i;
        }
    }
    // Folded after 0.45 s: nine frames of 0.05 s reach pi/2 and hold it.
    EXPECT_FLOAT_EQ(m_pCar->m_FoldAngle, 1.5707964f);

    m_pCar->HoverOff();
    // Set after HoverOff, so the value has to survive a frame in which the wheels are still partly
    // folded.
    Wheel(0).m_SteerAngle = 0.2f;
    m_pCar->UpdateVisuals(dt, 1.0f, 0.0f);
    EXPECT_NEAR(m_pCar->m_FoldAngle, 1.5707964f - 0.175f, 1e-5f);
    EXPECT_EQ(Wheel(0).m_SteerAngle, 0.2f) << "without hover the steering is the dynamics' again";
}

TEST_F(CarVisuals, OilGivesSkidFiveEighthsAndDrainsByOneToTenAFrame)
{
    MarkRecorder marks;
    FakeOilSpill oil;
    ScopedGlobal<TSkidMarksBase*> useMarks(g_pTyreMarkManager, &marks);
    ScopedGlobal<TOilSpillEmitterBase*> useOil(g_pOilSpillEmitter, &oil);
    oil.on = true;
    oil.bits = 0x00102030u;
    // One update both fills and drains: the top byte of the mark colour is the oil left, set to
    // 160 by the spill and reduced to 154 in the same frame. The lower three bytes take the
    // spill's colour.
    m_pCar->UpdateVisuals(0.05f, 1.0f, 0.0f);
    EXPECT_EQ(oil.lastRadius, 8.0f);
    EXPECT_FLOAT_EQ(Wheel(0).m_Skid, 0.625f);
    EXPECT_EQ(Wheel(0).m_MarkColour >> 24, 160u - 6u) << "0.05 s drains truncate(6.4)";
    EXPECT_EQ(Wheel(0).m_MarkColour & 0x00FFFFFFu, 0x00102030u) << "the spill's colour is picked up";
    EXPECT_TRUE(marks.quads.empty()) << "the wheels stand on nothing that takes marks";
    oil.on = false;

    struct Case
    {
        float dt;
        uint32_t drained;
    };
    // The drain is dt * 128 cut to a whole number and kept within 1 to 10. 0.001 s gives 0.128,
    // raised to 1; 0.0781 s gives 9.997, cut to 9; 0.1 s gives 12.8, held at 10. The spill is off
    // by now, so nothing refills the wheel between cases.
    const Case cases[] = {{0.001f, 1}, {0.05f, 6}, {0.0781f, 9}, {0.1f, 10}, {1.0f, 10}};
    for (const Case& c : cases)
    {
        Wheel(0).m_MarkColour = 160u << 24;
        // Starting from no skid shows that the 0.625 comes from the oil still on the wheel.
        Wheel(0).m_Skid = 0.0f;
        m_pCar->UpdateVisuals(c.dt, 1.0f, 0.0f);
        EXPECT_EQ(Wheel(0).m_MarkColour >> 24, 160u - c.drained) << "dt " << c.dt;
        EXPECT_FLOAT_EQ(Wheel(0).m_Skid, 0.625f) << "dt " << c.dt;
    }
    // Only 4 is left while the frame would drain 10. The amount is an unsigned top byte, so
    // without a stop at zero it would wrap round to a large value.
    Wheel(0).m_MarkColour = 4u << 24;
    Wheel(0).m_Skid = 0.9f;
    m_pCar->UpdateVisuals(0.1f, 1.0f, 0.0f);
    EXPECT_EQ(Wheel(0).m_MarkColour >> 24, 0u) << "the oil runs out, not below nothing";
    EXPECT_FLOAT_EQ(Wheel(0).m_Skid, 0.9f) << "oil never lowers the skid";
}

TEST_F(CarVisuals, MarksJoinBetweenFramesButNotOverAJumpOfTenUnits)
{
    MarkRecorder marks;
    ScopedGlobal<TSkidMarksBase*> useMarks(g_pTyreMarkManager, &marks);
    TSurfaceAttribute asphalt;
    asphalt.effects = SURFACE_GENERATE_SKID_MARK;
    asphalt.skidMarkColour = 0xFF000000u;
    TCarWheel& w = Wheel(0);
    // Laid frame by frame at the wheel's contact point.
    auto frame = [&](const Vec3& at) {
        m_pCar->m_bVisualsCurrent = 1;
        w.m_pSurface = &asphalt;
        w.m_bLoaded = 1;
        w.m_Skid = 0.5f;
        w.m_ContactNormal = Vec3{0.0f, 1.0f, 0.0f};
        // Both contact positions get the same point, so any blend of the two still puts the mark
        // exactly there.
        w.m_PrevContactPos = at;
        w.m_ContactPoint = at;
        m_pCar->UpdateVisuals(0.04f, 0.5f, 0.0f);
    };
    const Vec3 start{10.0f, 0.0f, 20.0f};
    frame(start);
    EXPECT_TRUE(marks.quads.empty()) << "the first point only starts the mark";
    EXPECT_TRUE(w.m_bMarking);
    frame(start + Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_EQ(marks.quads.size(), 1u);
    const MarkRecorder::Quad& q = marks.quads[0];
    // The strip reaches half a wheel width to each side of the path. Corner 0 is at the new end, x
    // = 10 + 3 = 13, and corner 1 at the old end, x = 10, both on the -z side; corners 2 and 3 lie
    // on the +z side.
    const float half = 0.5f * m_pCar->m_WheelWidth;
    // (3, 0, 0) x up gives the side +z; each corner lifted by 0.1 along the normal.
    EXPECT_NEAR(q.corners[0].x, 13.0f, 1e-5f);
    EXPECT_NEAR(q.corners[0].z, 20.0f - half, 1e-5f);
    EXPECT_NEAR(q.corners[1].x, 10.0f, 1e-5f);
    EXPECT_NEAR(q.corners[2].z, 20.0f + half, 1e-5f);
    EXPECT_NEAR(q.corners[3].z, 20.0f + half, 1e-5f);
    EXPECT_NEAR(q.corners[3].y, 0.1f, 1e-6f);
    EXPECT_EQ(q.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(q.intensity, 0.5f);

    // The last point was at x = 13 and this one is at x = 23, exactly 10 away, so the limit itself
    // is already too far. The next point is measured from x = 23, and its 9.9 along z makes the
    // second quad.
    frame(start + Vec3{13.0f, 0.0f, 0.0f});
    EXPECT_EQ(marks.quads.size(), 1u) << "a jump of exactly 10 units is not joined";
    EXPECT_TRUE(w.m_bMarking) << "the mark starts again from there";
    frame(start + Vec3{13.0f, 0.0f, 9.9f});
    EXPECT_EQ(marks.quads.size(), 2u) << "9.9 units are";

    // Off the marking surface the mark ends; it starts again without joining.
    w.m_pSurface = nullptr;
    m_pCar->UpdateVisuals(0.04f, 0.5f, 0.0f);
    EXPECT_FALSE(w.m_bMarking);
    EXPECT_EQ(w.m_MarkSide.LengthSq(), 0.0f);
    // Just one unit from the last point, well within joining distance, so the missing quad is due
    // to the mark having ended in between.
    frame(start + Vec3{14.0f, 0.0f, 9.9f});
    EXPECT_EQ(marks.quads.size(), 2u);
}

TEST_F(CarVisuals, LightsShadowAndFlamesEachHaveTheirDistance)
{
    ShadowLog shadows;
    m_pCar->m_pShadow = new FakeShadow(shadows);
    FakeFlames flames;
    ScopedGlobal<TFlameEmitterBase*> useFlames(g_pFlameEmitter, &flames);
    ASSERT_GE(m_pCar->m_FireNodeCount, 1);
    // The one fire lit in this test; no bottle flames are added, so a drawn count of 1 means this
    // fire node.
    m_pCar->StartFireNode(0x383838, 0);
    ASSERT_EQ(flames.started.size(), 1u);
    m_pCar->m_bBrakeLightsOn = 1;
    ASSERT_NE(BrakeLightTexture(), nullptr);

    struct Case
    {
        float distanceSq;
        int lights;       // sprites drawn
        float shadow;     // -1: none
        size_t flames;
    };
    // Distances are squared. The shadow is full up to 900 (30 units) and then fades as (5625 - d)
    // / 4725: 3262.5 gives 2362.5 / 4725 = 0.5. Lights and shadow end at 5625 (75 units) and
    // flames at 7225 (85 units). At the limit itself the thing is already gone, which is why each
    // limit is tried together with the value just below it.
    const Case cases[] = {
        {100.0f, 2, 1.0f, 1},
        {899.0f, 2, 1.0f, 1},
        {900.0f, 2, 1.0f, 1},
        {3262.5f, 2, 0.5f, 1},
        {5000.0f, 2, 625.0f / 4725.0f, 1},
        {5624.0f, 2, 1.0f / 4725.0f, 1},
        {5625.0f, 0, -1.0f, 1},
        {7224.0f, 0, -1.0f, 1},
        {7225.0f, 0, -1.0f, 0},
    };
    for (const Case& c : cases)
    {
        EyeAtDistanceSq(c.distanceSq);
        // The records are emptied before each draw so that the counts belong to this distance
        // alone.
        m_Draw.batches.clear();
        shadows.intensities.clear();
        flames.drawn.clear();
        m_pCar->Draw(true);
        EXPECT_EQ(m_Draw.Count(BrakeLightTexture()), c.lights) << c.distanceSq;
        if (c.shadow < 0.0f)
        {
            EXPECT_TRUE(shadows.intensities.empty()) << c.distanceSq;
        }
        else
        {
            ASSERT_EQ(shadows.intensities.size(), 1u) << c.distanceSq;
            EXPECT_NEAR(shadows.intensities[0], c.shadow, 1e-4f) << c.distanceSq;
            EXPECT_EQ(shadows.down.y, -1.0f);
        }
        EXPECT_EQ(flames.drawn.size(), c.flames) << c.distanceSq;
    }
    for (const DrawRecorder::Batch& b : m_Draw.batches)
    {
        if (b.texture == BrakeLightTexture())
        {
            EXPECT_EQ(b.firstColour, 0xFFFF0000u) << "opaque red";
        }
    }

    // Without the flag no shadow; with the lights off no sprites; stopped fires are not drawn.
    EyeAtDistanceSq(100.0f);
    m_Draw.batches.clear();
    shadows.intensities.clear();
    flames.drawn.clear();
    m_pCar->m_bBrakeLightsOn = 0;
    m_pCar->StopFireNode(0);
    m_pCar->Draw(false);
    EXPECT_TRUE(shadows.intensities.empty());
    EXPECT_EQ(m_Draw.Count(BrakeLightTexture()), 0);
    EXPECT_TRUE(flames.drawn.empty());

    // The collision-debug switch draws the shape in place of the body and leaves the lights out.
    m_pCar->m_bBrakeLightsOn = 1;
    g_CarGameValues.bCollisionDebug = true;
    m_Draw.batches.clear();
    m_pCar->Draw(true);
    EXPECT_EQ(m_Draw.Count(BrakeLightTexture()), 0);
}

TEST_F(CarVisuals, SpikesAreDrawnAtEveryAttachedWheelWithTheSetOfItsSide)
{
    TTextureRecord* flare = TCar::s_pFlareTexture;
    ASSERT_NE(flare, nullptr);
    EyeAtDistanceSq(100.0f);
    m_pCar->UpdateVisuals(0.04f, 1.0f, 0.0f);
    m_pCar->Draw(true);
    EXPECT_EQ(m_Draw.Count(flare), 0) << "spikes in";

    // Set by hand with no visual update afterwards, so the draw sees exactly 0.5.
    m_pCar->m_SpikeExtension = 0.5f;
    g_CarGameValues.fGameTime = 0.0f;
    m_Draw.batches.clear();
    m_pCar->Draw(true);
    ASSERT_EQ(m_Draw.Count(flare), m_pCar->m_WheelCount);
    int32_t k = 0;
    for (const DrawRecorder::Batch& b : m_Draw.batches)
    {
        if (b.texture != flare)
            continue;
        // Spikes are drawn in wheel order, one flare batch for each wheel, so the running index
        // pairs a batch with its wheel. This holds while no wheel is detached.
        const TCarWheel& w = Wheel(k++);
        EXPECT_EQ(b.count, 2);
        EXPECT_EQ(b.format, uint32_t(VFMT_COUNTED | VFMT_NORMAL | VFMT_COLOUR | VFMT_UV));
        EXPECT_EQ(b.firstColour, 0xff44ffffu);
        EXPECT_EQ(b.firstX < 0.0f, w.m_Mount.pos.x < 0.0f) << "the set of the wheel's side, wheel " << k - 1;
        // The axle row is stretched by the extension (+0.01) before the wheel's own turn.
        Mat34 expected;
        expected.SetIdentity();
        // 0.51 is the extension of 0.5 set above plus 0.01.
        for (int col = 0; col < 3; ++col)
            expected.rot.m[0][col] *= 0.51f;
        Mat34 centre, step, world;
        m_pCar->m_pBody->m_renderPose.GetMatrix(&centre);
        // The stretch is applied first, then the wheel's matrix, then the body's. In another order
        // the spikes would be stretched along an axis of the body or the world instead of the
        // axle.
        expected.Multiply(&step, w.m_Matrix);
        step.Multiply(&world, centre);
        EXPECT_NEAR(b.world.pos.x, world.pos.x, 1e-4f);
        EXPECT_NEAR(b.world.rot.m[0][0], world.rot.m[0][0], 1e-4f);
    }

    Wheel(1).m_bDetached = 1;
    m_Draw.batches.clear();
    m_pCar->Draw(true);
    EXPECT_EQ(m_Draw.Count(flare), m_pCar->m_WheelCount - 1) << "a wheel that came off has no spikes";
    Wheel(1).m_bDetached = 0;
}

TEST_F(CarVisuals, WithoutARendererNothingIsDrawn)
{
    hie_SetRender(nullptr);
    // Spikes and brake lights are both on, so there would be something to draw if the missing
    // renderer were not noticed.
    m_pCar->m_SpikeExtension = 1.0f;
    m_pCar->m_bBrakeLightsOn = 1;
    m_pCar->Draw(true);
    // Leaving early must not leave a pushed matrix behind, or later draws would start from the
    // wrong one.
    EXPECT_EQ(hie_GetMatrixStackDepth(), 0);
    hie_SetRender(&m_Draw);
    EXPECT_TRUE(m_Draw.batches.empty());
}

TEST_F(CarVisuals, BottleFlamesRecycleTheOldestBurnFiveSecondsAndGoOutInWater)
{
    FakeFlames flames;
    ScopedGlobal<TFlameEmitterBase*> useFlames(g_pFlameEmitter, &flames);
    PlaceOnRoad();
    const Vec3 centre = m_pCar->m_pBody->m_prevPose.pos;
    // The car has five flame records, so this uses them all up and empties the free list.
    for (int i = 0; i < 5; ++i)
        m_pCar->AddBottleFlame(centre + Vec3{1.0f, 0.0f, float(i)});
    EXPECT_EQ(m_pCar->m_ActiveFlames, 5);
    EXPECT_EQ(m_pCar->m_pFreeFlames, nullptr);
    TCarBottleFlame* newest = m_pCar->m_pCurrentFlame;
    // Burning flames form a ring: the current one is the newest and the one after it the oldest,
    // which is the record the next bottle will take.
    TCarBottleFlame* oldest = newest->m_pNext;
    // 0.2 in from the hit towards the centre.
    EXPECT_NEAR(newest->m_Flame.m_Position.x, centre.x + 1.0f - 0.2f / std::sqrt(17.0f), 1e-4f);
    EXPECT_EQ(newest->m_Flame.m_Colour, 0x383838);
    EXPECT_EQ(newest->m_Flame.m_Flags, FLAME_SPRITE) << "a burning flame";

    m_pCar->AddBottleFlame(centre + Vec3{-1.0f, 0.0f, 0.0f});
    EXPECT_EQ(m_pCar->m_ActiveFlames, 5) << "the sixth takes the first one's record";
    EXPECT_EQ(m_pCar->m_pCurrentFlame, oldest);
    EXPECT_EQ(oldest->m_pPrev, newest);
    EXPECT_FLOAT_EQ(oldest->m_Life, 5.0f);

    // Burning down: each flame loses the frame time; the recycled one outlives the rest by its start.
    for (int i = 0; i < 4; ++i)
        m_pCar->UpdateFlames(1.0f, float(i));
    EXPECT_EQ(m_pCar->m_ActiveFlames, 5);
    // The fifth second brings the lives to 5 - 5 = 0, and a flame goes out only below zero. The
    // half second after it takes them to -0.5 and puts them all out.
    m_pCar->UpdateFlames(1.0f, 4.0f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 5) << "five seconds left is not yet below zero";
    m_pCar->UpdateFlames(0.5f, 5.0f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 0);
    EXPECT_EQ(m_pCar->m_pCurrentFlame, nullptr);

    for (int i = 0; i < 3; ++i)
        m_pCar->AddBottleFlame(centre + Vec3{0.0f, 1.0f, 0.0f});
    ASSERT_EQ(m_pCar->m_ActiveFlames, 3);
    // The water flag is set by hand, so no water is needed in the scene; it is cleared again at
    // the end of the test.
    m_pCar->m_pBody->m_flags |= RB_IN_WATER;
    m_pCar->DouseFiresInWater();
    EXPECT_EQ(m_pCar->m_ActiveFlames, 0);
    // Unlike the ring of burning flames, the free list ends in null, so it can be walked like
    // this. The five are the three doused flames and the two that were not in use.
    int32_t free = 0;
    for (TCarBottleFlame* f = m_pCar->m_pFreeFlames; f; f = f->m_pNext)
        ++free;
    EXPECT_EQ(free, 5) << "every record is back on the free list";
    m_pCar->m_pBody->m_flags &= ~RB_IN_WATER;
}

TEST_F(CarVisuals, SetPosePlacesTheCarAtRestWithItsControlsCleared)
{
    PlaceOnRoad();
    // Five steps at full throttle give the car motion and control values, so that SetPose has
    // something to clear.
    LogicSteps(5, [](TCar& car, int32_t) { car.m_Throttle = 1.0f; });
    Pose pose;
    // The quaternion holds half the angle, so this is a yaw of 0.5 rad about +y.
    pose.q.Set(0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f));
    pose.pos = Vec3{cartest::kRoadX, 2.0f, cartest::kRoadZ + 10.0f};
    m_pCar->SetPose(pose);
    const TRigidBody& body = *m_pCar->m_pBody;
    // Compared exactly: the pose has to be taken over as given, not worked out again.
    EXPECT_EQ(body.m_pose.pos.z, pose.pos.z);
    EXPECT_EQ(body.m_pose.q.y, pose.q.y);
    EXPECT_EQ(body.m_velocity.LengthSq(), 0.0f);
    EXPECT_EQ(body.m_angularVelocity.LengthSq(), 0.0f);
    EXPECT_EQ(m_pCar->m_Throttle, 0.0f);
    EXPECT_EQ(m_pCar->m_Gear, 1);
    EXPECT_EQ(m_pCar->m_StepRemainder, 0.0f);
}

TEST_F(CarVisuals, UpdateKeepsTheLastVelocityAndThePopTimerKicksUpwards)
{
    PlaceOnRoad();
    // Gives the car time to drop from its starting height before the kick.
    LogicSteps(10);
    // One step of 0.04 s takes the timer to 4.03, past its limit, so the kick comes in this very
    // update and the timer goes back to 0.
    m_pCar->m_PopTimer = 3.99f;
    m_pCar->Update(0.04f);
    EXPECT_EQ(m_pCar->m_PopTimer, 0.0f);
    // A speed of 10 over 0.04 s is a rise of about 0.4, so 0.2 leaves room for gravity and the
    // suspension.
    EXPECT_GT(m_pCar->m_pBody->m_nextPose.pos.y - m_pCar->m_pBody->m_pose.pos.y, 0.2f)
        << "the kick of 10 lifts the body in the update it comes in";
    EXPECT_EQ(m_pCar->m_LastVelocity[1], m_pCar->m_pBody->m_velocity.y);
    // Update marks the visuals as out of date, and the next UpdateVisuals marks them as current
    // again.
    EXPECT_FALSE(m_pCar->m_bVisualsCurrent);
    m_pCar->UpdateVisuals(0.04f, 0.5f, 0.0f);
    EXPECT_TRUE(m_pCar->m_bVisualsCurrent);
}

namespace
{
// The car built while a replay stream records, so that it has its two channels.
class CarReplay : public CarVisuals
{
protected:
    void SetUp() override
    {
        // The stream must be in place before a car is built, as a car gets its channels while it
        // is being built.
        m_pStream = std::make_unique<TReplayStream>(1u << 20);
        g_pReplayStream = m_pStream.get();
        CarVisuals::SetUp();
        if (HasFatalFailure())
            return;
        m_pCar.reset();
        m_pCar = std::make_unique<TCar>(DEMO_CAR_DESCRIPTOR, false);
        // A negative channel number would mean that the car got no channel.
        ASSERT_GE(m_pCar->m_ReplayChannels[1], 0);
    }
    void TearDown() override
    {
        // The car is destroyed first, while the global still points to a live stream. The global
        // is cleared before the stream is freed, so it never points to freed memory.
        CarVisuals::TearDown();
        g_pReplayStream = nullptr;
        m_pStream.reset();
    }

    std::unique_ptr<TReplayStream> m_pStream;
};
}  // namespace

TEST_F(CarReplay, RewindingUndoesFlamesAndSmokeAndPlayingForwardRedoesThem)
{
    FakeFlames flames;
    ScopedGlobal<TFlameEmitterBase*> useFlames(g_pFlameEmitter, &flames);
    PlaceOnRoad();
    m_pStream->SetMode(REPLAY_MODE_RECORD);
    const Vec3 centre = m_pCar->m_pBody->m_prevPose.pos;
    // Each call writes one block: the events run between BeginFrame and EndFrame, so their records
    // carry time t. The game time is set to the same t, because start and end times of flames are
    // checked against it later.
    auto frame = [&](float t, const std::function<void()>& events) {
        m_pStream->BeginFrame(t);
        g_CarGameValues.fGameTime = t;
        events();
        m_pStream->EndFrame();
    };
    Vec3 second{};
    frame(1.0f, [&] {
        m_pCar->StartFireNode(0x383838, 0);
        m_pCar->AddBottleFlame(centre + Vec3{0.0f, 1.0f, 0.0f});
        m_pCar->AddBottleFlame(centre + Vec3{0.0f, 1.0f, 1.0f});
        // Kept for later: playing forward has to put this flame back at the same point.
        second = m_pCar->m_pCurrentFlame->m_Flame.m_Position;
    });
    frame(2.0f, [&] { m_pCar->StopFireNode(0); });
    frame(3.0f, [&] { m_pCar->AddBottleFlame(centre + Vec3{1.0f, 0.0f, 0.0f}); });
    ASSERT_EQ(m_pStream->GetBlockCount(), 3);
    ASSERT_EQ(m_pCar->m_ActiveFlames, 3);

    // Back into the block of the stop.
    m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
    m_pStream->SetDirection(-1);
    // Going back to 2.5 undoes the block at 3.0, which leaves two of the three flames, and the
    // smoke's stop at 2.0. The smoke started at 1.0 and stopped at 2.0, hence its age of 1.
    m_pStream->PlayTo(2.5f);
    const TCarFireNode& fire = m_pCar->m_pFireNodes[0];
    EXPECT_EQ(m_pCar->m_ActiveFlames, 2) << "rewinding over a start removes that flame";
    EXPECT_EQ(fire.m_Flame.m_Colour, 0x383838) << "rewinding over the stop restarts the smoke in its colour";
    EXPECT_EQ(fire.m_Flame.m_Flags, FLAME_SPRITE) << "dark smoke burns";
    EXPECT_FLOAT_EQ(fire.m_Flame.m_StartTime, 1.0f);
    EXPECT_FLOAT_EQ(fire.m_Age, 1.0f) << "it had burnt from its start to the stop";

    // This also undoes the block at 1.0, so both flames go and the smoke's colour becomes -1,
    // which marks a fire node that is not burning.
    m_pStream->PlayTo(0.5f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 0);
    EXPECT_EQ(fire.m_Flame.m_Colour, -1);

    // Forward in one go over the start and the stop.
    m_pStream->SetDirection(1);
    // Plays the blocks at 1.0 and 2.0 but not the one at 3.0. The flame's end time of 6.0 is its
    // recorded start of 1.0 plus the five seconds it burns.
    m_pStream->PlayTo(2.5f);
    ASSERT_EQ(m_pCar->m_ActiveFlames, 2);
    EXPECT_NEAR(m_pCar->m_pCurrentFlame->m_Flame.m_Position.z, second.z, 1e-5f) << "at the recorded point";
    EXPECT_FLOAT_EQ(m_pCar->m_pCurrentFlame->m_Flame.m_StartTime, 1.0f);
    EXPECT_FLOAT_EQ(m_pCar->m_pCurrentFlame->m_Flame.m_EndTime, 6.0f);
    EXPECT_EQ(fire.m_Flame.m_Colour, -1) << "the smoke started and stopped again";
    m_pStream->PlayTo(3.5f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 3);

    // Rewound once more and played into the first block only, the smoke burns again from its start.
    m_pStream->SetDirection(-1);
    m_pStream->PlayTo(0.5f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 0);
    m_pStream->SetDirection(1);
    // Stops short of the block at 2.0, so the smoke is started and not stopped again.
    m_pStream->PlayTo(1.5f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 2);
    EXPECT_EQ(fire.m_Flame.m_Colour, 0x383838);
    EXPECT_EQ(fire.m_Age, 0.0f);
    m_pStream->SetMode(REPLAY_MODE_OFF);
}

TEST_F(CarReplay, WheelRecordsSetAndClearTheDetachedFlagByDirection)
{
    struct Case
    {
        int32_t direction;
        uint32_t word;
        uint8_t detached;
    };
    // The low bits are the wheel number and 0x8000 marks a wheel put back on. Backwards playing
    // turns the meaning round: the word 2 takes wheel 2 off when played forwards and puts it back
    // when played backwards, and 2 | 0x8000 does the opposite.
    const Case cases[] = {{1, 2, 1}, {-1, 2, 0}, {1, 2 | 0x8000u, 0}, {-1, 2 | 0x8000u, 1}};
    for (const Case& c : cases)
    {
        m_pStream->SetDirection(c.direction);
        // Starts from the opposite state, so an event that does nothing fails the check.
        Wheel(2).m_bDetached = c.detached ? 0 : 1;
        m_pCar->ApplyReplayEvent(m_pCar->m_ReplayChannels[0], 1.0f, 1.0f, 4, &c.word);
        EXPECT_EQ(Wheel(2).m_bDetached, c.detached) << c.direction << " " << c.word;
    }
    // A wheel the car does not have, or a short record, changes nothing.
    const uint32_t beyond = 14;
    m_pCar->ApplyReplayEvent(m_pCar->m_ReplayChannels[0], 1.0f, 1.0f, 4, &beyond);
    const uint32_t wheel1 = 1;
    // Read in full, the word 1 would take wheel 1 off; with a length of 2 bytes instead of 4 the
    // flag has to stay clear.
    Wheel(1).m_bDetached = 0;
    m_pCar->ApplyReplayEvent(m_pCar->m_ReplayChannels[0], 1.0f, 1.0f, 2, &wheel1);
    EXPECT_EQ(Wheel(1).m_bDetached, 0);
}

TEST_F(CarReplay, TheSixthBottleRecordsTheFirstOnesRemovalBeforeItsOwnStart)
{
    PlaceOnRoad();
    m_pStream->SetMode(REPLAY_MODE_RECORD);
    const Vec3 centre = m_pCar->m_pBody->m_prevPose.pos;
    m_pStream->BeginFrame(1.0f);
    for (int i = 0; i < 5; ++i)
        m_pCar->AddBottleFlame(centre + Vec3{1.0f, 0.0f, float(i)});
    m_pStream->EndFrame();
    ASSERT_EQ(m_pStream->GetBlockRecordCount(m_pStream->GetNewest()), 5u) << "one start record each";

    m_pStream->BeginFrame(2.0f);
    // All five records are burning, so this bottle must free one first. Both changes are recorded,
    // since playback has to repeat the removal before the start can find a record.
    m_pCar->AddBottleFlame(centre + Vec3{-1.0f, 0.0f, 0.0f});
    m_pStream->EndFrame();
    EXPECT_EQ(m_pStream->GetBlockRecordCount(m_pStream->GetNewest()), 2u) << "the removal, then the start";

    // Played forward from the start in one go, the removal frees the oldest flame for the sixth again.
    m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
    m_pStream->SetDirection(-1);
    m_pStream->PlayTo(0.5f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 0);
    m_pStream->SetDirection(1);
    m_pStream->PlayTo(2.5f);
    EXPECT_EQ(m_pCar->m_ActiveFlames, 5);
    // The sixth bottle hit at x = -1 and is moved 0.2 towards the centre, hence -0.8.
    EXPECT_NEAR(m_pCar->m_pCurrentFlame->m_Flame.m_Position.x, centre.x - 0.8f, 1e-4f);
    // The second bottle hit at (1, 0, 1), sqrt(2) from the centre, so its z is 1 - 0.2 / sqrt(2) =
    // 0.859. The first one, at z = 0, has been recycled.
    EXPECT_NEAR(m_pCar->m_pCurrentFlame->m_pNext->m_Flame.m_Position.z, centre.z + 1.0f - 0.2f / std::sqrt(2.0f), 1e-4f)
        << "the oldest left is the second bottle";
    m_pStream->SetMode(REPLAY_MODE_OFF);
}

namespace
{
// The world matrix of every mesh drawn.
class MeshRecorder : public DrawRecorder
{
public:
    bool DrawMesh(const TMeshRecord* /*record*/, uint32_t /*hint*/) override
    {
        // Only the world matrix is filled in; the other fields stay zero and say nothing about the
        // mesh.
        Batch b{};
        GetWorldMatrix(&b.world);
        batches.push_back(b);
        return true;
    }
};
}  // namespace

// The garage screen's car: everything scaled about the body's model origin, the wheels standing a
// quarter up their travel, the matrix stack left as it was.
TEST_F(CarVisuals, TheDisplayCarIsDrawnScaledWithItsWheelsPartLoaded)
{
    const float scale = 2.0f;
    const TRigidBody& body = *m_pCar->m_pBody;
    MeshRecorder meshes;
    hie_SetRender(&meshes);
    meshes.PutEyeAt(body.m_renderPose.pos + Vec3{10.0f, 0.0f, 0.0f});
    m_pCar->DrawForDisplay(scale);
    hie_SetRender(&m_Draw);
    EXPECT_EQ(hie_GetMatrixStackDepth(), 0);
    const int32_t wheels = m_pCar->m_WheelCount;
    ASSERT_GT(int32_t(meshes.batches.size()), wheels) << "the body and then each wheel";
    const DrawRecorder::Batch& first = meshes.batches.front();
    const Vec3 row{first.world.rot.m[0][0], first.world.rot.m[0][1], first.world.rot.m[0][2]};
    // The rows of a plain rotation have length 1, so the length of this one is the scale itself.
    EXPECT_NEAR(row.Length(), scale, 1e-4f);
    for (int32_t i = 0; i < wheels; ++i)
    {
        const TCarWheel& w = Wheel(i);
        EXPECT_FLOAT_EQ(w.m_SuspPos, 0.75f * w.m_SuspBottom + 0.25f * w.m_SuspTop) << i;
        // The wheels are the last meshes drawn, in order, however many the body takes: with four
        // wheels, wheel 0 is the fourth from the end and wheel 3 the last.
        const DrawRecorder::Batch& b = meshes.batches[meshes.batches.size() - size_t(wheels - i)];
        Vec3 unscaled;
        // Mounts are relative to the centre of mass, so that is added to get into model space, and
        // then the travel along the suspension direction. The scaling follows, measured from the
        // model origin, so the origin itself stays in place.
        body.m_modelPose.TransformPoint(&unscaled, body.m_centreOfMass + w.m_Mount.pos + w.m_SuspDir * w.m_SuspPos);
        const Vec3 expected = body.m_modelPose.pos + (unscaled - body.m_modelPose.pos) * scale;
        EXPECT_NEAR((b.world.pos - expected).Length(), 0.0f, 1e-3f) << "wheel " << i;
    }
    // Without a renderer nothing is drawn and nothing is left on the stack.
    hie_SetRender(nullptr);
    m_pCar->DrawForDisplay(scale);
    EXPECT_EQ(hie_GetMatrixStackDepth(), 0);
    hie_SetRender(&m_Draw);
}
