// The renderer's state words and dirty marking, the save stacks, texture tables, lights, projections,
// the derived camera values, the viewport constants and the sphere visibility tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "library/render/TRender.h"
#include "tests/common/RecordingRender.h"

using rendertest::FloatBits;
using rendertest::Identity34;
using rendertest::Translation;

namespace
{
// Copies the bytes rather than converting the value, which keeps the conversion defined under the
// aliasing rules. Tests use it where an expected factor must match to the last bit and a rounded
// decimal literal might not.
float FloatFromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A triangle facing the default camera, in the vertex format 0 (positions only).
const float kFacingTriangle[9] = {-1.0f, -1.0f, -10.0f, 1.0f, -1.0f, -10.0f, 0.0f, 1.0f, -10.0f};

// Each test gets its own renderer with nothing pending, so a dirty mark or a recorded call seen in
// a test body was caused by that body.
class RenderFixture : public ::testing::Test
{
protected:
    // The two flushes use up the dirty marks left by initialisation, and Clear comes last so that
    // whatever the flushes recorded is dropped as well.
    void SetUp() override
    {
        r = std::make_unique<RecordingRender>();
        r->Initialize(640, 480, 32);
        r->FlushState();
        r->FlushMatrices();
        r->Clear();
    }
    // A draw is what pushes pending state and matrices through, so tests call this whenever they
    // need changes to take effect, not just to get a polygon recorded.
    void DrawTriangle()
    {
        r->SetVertexFormat(0);
        r->DrawPolygons(kFacingTriangle, 1);
    }

    std::unique_ptr<RecordingRender> r;
    // Both records hold the same values on purpose: the tests tell them apart by address, so a
    // setter that compared contents would miss the change from one to the other.
    TTextureRecord t1{0, 1};
    TTextureRecord t2{0, 1};
};

// Compares raw bytes, so the match is exact: 0.0 and -0.0 count as different and no tolerance
// applies. That suits a block that has been saved and copied back, not one that has been
// recomputed.
bool SameBlock(const TRenderMatrixBlock& a, const TRenderMatrixBlock& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
}  // namespace

// --- state words and dirty marking ----------------------------------------------------------------

TEST_F(RenderFixture, SetTextureMarksStateDirtyOnlyWhenTheRecordChanges)
{
    EXPECT_FALSE(r->IsStateDirty());
    EXPECT_EQ(r->SetTexture(&t1), &t1);
    EXPECT_TRUE(r->IsStateDirty());
    r->FlushState();
    ASSERT_FALSE(r->IsStateDirty());

    r->SetTexture(&t1);
    EXPECT_FALSE(r->IsStateDirty()) << "the same record again is no change";
    r->SetTexture(&t2);
    EXPECT_TRUE(r->IsStateDirty());
    EXPECT_EQ(r->GetTexture(), &t2);

    // Two draws in a row send the state once.
    r->Clear();
    // The switch to t2 is still pending here. The first draw sends it and clears the mark, so the
    // second finds nothing to send, yet both polygons are recorded.
    DrawTriangle();
    DrawTriangle();
    ASSERT_EQ(r->appliedStates.size(), 1u);
    EXPECT_EQ(r->appliedStates[0].texture, &t2);
    EXPECT_EQ(r->polygons.size(), 2u);
}

// Each setter has its own return convention, so callers can't treat the result as the new word in
// general. The table checks the returned and the stored word separately.
TEST_F(RenderFixture, StateSettersReturnTheirWordsAndMarkDirty)
{
    struct Case
    {
        const char* what;
        uint32_t before;
        int op;  // 0 SetState, 1 AddStateBits, 2 RemoveStateBits
        uint32_t arg;
        uint32_t result;
        uint32_t after;
    };
    // Worked values: 0x11 | 0x180 = 0x191, and 0x195 & ~0x84 = 0x111. SetState replaces the word
    // outright, so no bit of 0x11 is merged into 149.
    const Case cases[] = {
        {"SetState returns the old flags", 0x11, 0, 149, 0x11, 149},
        {"AddStateBits returns its argument", 0x11, 1, 0x180, 0x180, 0x191},
        {"RemoveStateBits returns the complement", 0x195, 2, 0x84, ~0x84u, 0x111},
    };
    for (const Case& c : cases)
    {
        r->SetState(c.before);
        // Clears the mark made by loading the starting word; otherwise the dirty check below would
        // pass whatever the tested setter did.
        r->FlushState();
        uint32_t got = 0;
        if (c.op == 0)
            got = r->SetState(c.arg);
        else if (c.op == 1)
            got = r->AddStateBits(c.arg);
        else
            got = r->RemoveStateBits(c.arg);
        EXPECT_EQ(got, c.result) << c.what;
        EXPECT_EQ(r->GetState(), c.after) << c.what;
        EXPECT_TRUE(r->IsStateDirty()) << c.what;
    }
}

// Bit 0x1 of the render flags belongs to the projection setters. The flag setters mask it out of
// their argument and carry over its current value, whether it is set or clear.
TEST_F(RenderFixture, RenderFlagSettersKeepTheOrthographicBit)
{
    r->SetOrthographic(640.0f, 480.0f, 0.0f, 0.0f, 100.0f);
    // Switching projection may leave the matrices marked, and the check that an unchanged word
    // marks nothing needs a clean start.
    r->FlushMatrices();
    ASSERT_EQ(r->GetRenderFlags(), RFLAG_ORTHOGRAPHIC);

    EXPECT_EQ(r->SetRenderFlags(0), RFLAG_ORTHOGRAPHIC) << "returns the old word";
    EXPECT_EQ(r->GetRenderFlags(), RFLAG_ORTHOGRAPHIC);
    EXPECT_FALSE(r->AreMatricesDirty()) << "an unchanged word marks nothing";

    // Unlike AddStateBits, this returns the resulting word, not its argument: 0x1 | 0x1A = 0x1B.
    EXPECT_EQ(r->AddRenderFlags(0x1A), 0x1Bu);
    EXPECT_TRUE(r->AreMatricesDirty());
    EXPECT_EQ(r->RemoveRenderFlags(0xFFFFFFFFu), RFLAG_ORTHOGRAPHIC) << "every bit but 0x1 goes";

    // A perspective projection clears 0x1, so the same rule is now tested from the other side:
    // adding all bits gives 0xFFFFFFFE, and setting 0x41 stores only 0x40.
    r->SetPerspective(640.0f, 640.0f, 480.0f, 0.2f, 200.0f);
    EXPECT_EQ(r->AddRenderFlags(0xFFFFFFFFu), 0xFFFFFFFEu) << "the setters never set 0x1";
    EXPECT_EQ(r->SetRenderFlags(0x41), 0xFFFFFFFEu);
    EXPECT_EQ(r->GetRenderFlags(), 0x40u);
}

// Every setter here feeds the matrix side of the renderer, so each must mark the matrices. The
// flush before each step keeps one setter's mark from standing in for the next one's.
TEST_F(RenderFixture, ClipMaskAndMatrixSettersMarkMatricesDirty)
{
    // The return conventions follow those of the state bits: clearing gives the complement of the
    // argument, setting gives the argument itself.
    EXPECT_EQ(r->ClearOptionBits(CLIP_FAR), ~CLIP_FAR);
    EXPECT_EQ(r->GetClipPlaneMask(), CLIP_ALL & ~CLIP_FAR);
    EXPECT_TRUE(r->AreMatricesDirty());
    r->FlushMatrices();
    EXPECT_EQ(r->SetOptionBits(CLIP_FAR), CLIP_FAR);
    EXPECT_EQ(r->GetClipPlaneMask(), CLIP_ALL);
    EXPECT_TRUE(r->AreMatricesDirty());

    r->FlushMatrices();
    // Length 4 on purpose: dividing by it gives z = -1, whereas a direction stored as passed would
    // read -4.
    r->SetLightDirection(Vec3{0.0f, 0.0f, -4.0f});
    EXPECT_TRUE(r->AreMatricesDirty());
    const Vec3* light = r->GetLightDirection();
    EXPECT_FLOAT_EQ(light->z, -1.0f) << "stored normalised";

    r->FlushMatrices();
    r->SetWorldMatrix(Translation(1, 2, 3));
    EXPECT_TRUE(r->AreMatricesDirty());
    Mat34 out;
    EXPECT_FLOAT_EQ(r->GetWorldMatrix(&out)->pos.y, 2.0f);
}

TEST_F(RenderFixture, DepthBiasChangeRederivesTheProjection)
{
    // The bias is a state bit but it shapes the projection in use: toggling it must not leave the
    // previous projection applied.
    r->AddStateBits(RSTATE_VERTEXCOLOUR);
    r->FlushMatrices();
    EXPECT_FALSE(r->AreMatricesDirty()) << "other state bits leave the matrices alone";
    // Element 14 is the constant term of clip-space depth, which the bias alters, so this one
    // number shows which projection is applied.
    const float before = r->GetProjectionInUse().m[14];

    r->AddStateBits(RSTATE_DEPTHBIAS);
    EXPECT_TRUE(r->AreMatricesDirty());
    // Marking alone does not change the projection in use. The draw applies the matrices, and only
    // after it can the biased value be read.
    DrawTriangle();
    EXPECT_NE(r->GetProjectionInUse().m[14], before);

    r->RemoveStateBits(RSTATE_DEPTHBIAS);
    EXPECT_TRUE(r->AreMatricesDirty());
    DrawTriangle();
    EXPECT_FLOAT_EQ(r->GetProjectionInUse().m[14], before);
}

// --- save stacks --------------------------------------------------------------------------------

TEST_F(RenderFixture, PushPopStateRestoresFlagsAndTextureAndTheNextDrawReappliesThem)
{
    r->SetState(0x11);
    r->SetTexture(&t1);
    // Puts the first pair into effect before the push. The second draw further down then replaces
    // it, so after the pop the applied state differs from the current one and has to be sent
    // again.
    DrawTriangle();
    ASSERT_TRUE(r->PushState());
    r->SetState(149);
    r->SetTexture(&t2);
    DrawTriangle();
    ASSERT_TRUE(r->PopState());
    EXPECT_EQ(r->GetState(), 0x11u);
    EXPECT_EQ(r->GetTexture(), &t1);
    EXPECT_TRUE(r->IsStateDirty());

    // Drops the two earlier draws, leaving the records to show only what the draw after the pop
    // sends.
    r->Clear();
    DrawTriangle();
    ASSERT_EQ(r->appliedStates.size(), 1u);
    EXPECT_EQ(r->appliedStates[0].flags, 0x11u);
    EXPECT_EQ(r->appliedStates[0].texture, &t1);
    ASSERT_EQ(r->polygons.size(), 1u);
    EXPECT_EQ(r->polygons[0].state.flags, 0x11u);
}

TEST_F(RenderFixture, PushPopMatricesRestoresTheWholeBlockAndTheFrustum)
{
    r->SetWorldMatrix(Translation(0, 0, -5));
    r->FlushMatrices();
    // A copy by value, since the block it comes from is overwritten by the setters below.
    const TRenderMatrixBlock saved = r->GetCurrentBlock();
    float factors[4];
    r->GetFrustumFactors(factors);

    // The changes that follow touch the world matrix, both planes, the clip mask, the flags and
    // the projection, so a push that missed one of these parts would show up in the byte
    // comparison.
    ASSERT_TRUE(r->PushMatrices());
    r->SetWorldMatrix(Translation(3, 4, 5));
    r->SetNearPlane(1.0f);
    r->SetFarPlane(50.0f);
    r->ClearOptionBits(CLIP_FAR);
    r->AddRenderFlags(RFLAG_CAMERAFACING | RFLAG_GREYLIGHT);
    r->SetPerspective(100.0f, 400.0f, 100.0f, 1.0f, 50.0f);
    // Applies the changed block, so that the dirty mark seen after the pop comes from the pop and
    // not from the setters.
    DrawTriangle();
    ASSERT_TRUE(r->PopMatrices());

    EXPECT_TRUE(SameBlock(r->GetCurrentBlock(), saved));
    EXPECT_TRUE(r->AreMatricesDirty());
    // The factors are read apart from the block and compared exactly. If a pop brought back the
    // matrix but left the factors of the popped projection, the sphere tests would use the wrong
    // side planes.
    float after[4];
    r->GetFrustumFactors(after);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], factors[i]) << "frustum factor " << i << " belongs to the restored projection";
}

TEST_F(RenderFixture, FullStacksRefuseThe65thPushAndEmptyOnesThePopAndLogIt)
{
    rendertest::LogFile log;
    r->SetState(7);
    for (int i = 0; i < RENDER_STACK_DEPTH; ++i)
        ASSERT_TRUE(r->PushState()) << i;
    // Changes the state before the refused push, so that a push that overwrote an entry could be
    // seen: if it wrapped round to the first slot, the last pop would give 9 instead of 7.
    r->SetState(9);
    EXPECT_FALSE(r->PushState());
    EXPECT_EQ(r->GetStateStackDepth(), RENDER_STACK_DEPTH);

    // Fills the second stack while the first is still full, which shows that each has its own
    // depth limit.
    for (int i = 0; i < RENDER_STACK_DEPTH; ++i)
        ASSERT_TRUE(r->PushMatrices()) << i;
    EXPECT_FALSE(r->PushMatrices());
    EXPECT_EQ(r->GetMatrixStackDepth(), RENDER_STACK_DEPTH);

    for (int i = 0; i < RENDER_STACK_DEPTH; ++i)
    {
        ASSERT_TRUE(r->PopState());
        ASSERT_TRUE(r->PopMatrices());
    }
    EXPECT_EQ(r->GetState(), 7u) << "the refused push left the stack as it was";
    // Popping an empty stack must fail and leave the current state alone, which the check for 7
    // right after confirms.
    EXPECT_FALSE(r->PopState());
    EXPECT_FALSE(r->PopMatrices());
    EXPECT_EQ(r->GetState(), 7u);

    const std::string text = log.Text();
    EXPECT_NE(text.find("state stack is full"), std::string::npos) << text;
    EXPECT_NE(text.find("matrix stack is full"), std::string::npos) << text;
    EXPECT_NE(text.find("state stack is empty"), std::string::npos) << text;
    EXPECT_NE(text.find("matrix stack is empty"), std::string::npos) << text;
}

// --- texture tables, lights, colours ------------------------------------------------------------

TEST_F(RenderFixture, TextureTablesMapHandlesToRecords)
{
    TTextureRecord record{0, 1};
    r->RegisterTexture(&record, 5);

    EXPECT_EQ(r->GetTextureSlot(5), 5);
    EXPECT_EQ(r->GetTextureRecord(5), &record);
    EXPECT_EQ(r->GetTextureRecordBySlot(5), &record);
    // Three kinds of bad handle: the reserved 0, the unregistered 6, and values outside the table,
    // including the first one past its end. All give null rather than a neighbouring record.
    for (int32_t handle : {0, 6, -1, RENDER_TEXTURE_SLOTS, 100000})
        EXPECT_EQ(r->GetTextureRecord(handle), nullptr) << handle;
    EXPECT_EQ(r->GetTextureSlot(-1), -1);
    EXPECT_EQ(r->GetTextureSlot(RENDER_TEXTURE_SLOTS), -1);

    // Handle 0 yields a plain 1 without touching a record, so callers can pass it without a
    // special case.
    EXPECT_EQ(r->AddTextureRef(0), 1) << "handle 0 is no texture";
    EXPECT_EQ(record.refCount, 1);
    EXPECT_EQ(r->AddTextureRef(5), 2);
    EXPECT_EQ(record.refCount, 2);

    // An unregistered handle is refused before it reaches the recorder, hence the unchanged
    // counter.
    EXPECT_FALSE(r->ReleaseTextureHandle(6));
    EXPECT_EQ(r->releasedTextures, 0);
    // The counter goes up although a reference remains: the count falls from 2 to 1, so
    // releasedTextures counts accepted release calls, not records that ran out of references.
    EXPECT_TRUE(r->ReleaseTextureHandle(5));
    EXPECT_EQ(r->releasedTextures, 1);
    EXPECT_EQ(record.refCount, 1);
}

TEST_F(RenderFixture, LightColourIsStoredAsFloatsAndPackedBytes)
{
    // The packed form is 0xFFRRGGBB with alpha always full: 255, 128, 0 become FF, 80, 00. The
    // float side is compared exactly, so it has to come from multiplying by this very constant,
    // not from dividing by 255.
    r->SetLightColourBytes(255, 128, 0);
    EXPECT_EQ(r->GetLightColourPacked(), 0xFFFF8000u);
    EXPECT_EQ(r->GetLightColour()[1], 128.0f * 0.003921569f);

    r->SetLightColour(Vec3{0.0f, 0.5f, 1.0f});
    EXPECT_EQ(r->GetLightColourPacked(), 0xFF0080FFu) << "0.5 x 255 rounds to 128";
    EXPECT_EQ(r->GetLightColour()[2], 1.0f);

    // Clamping happens in the packed form: 2.0 becomes FF, -1.0 becomes 00, and 0.25 x 255 = 63.75
    // rounds to 64, or 0x40.
    r->SetLightColourRGB(2.0f, -1.0f, 0.25f);
    EXPECT_EQ(r->GetLightColourPacked(), 0xFFFF0040u) << "out-of-range channels are held to a byte";

    r->SetAmbient(0.25f);
    EXPECT_EQ(r->GetAmbient(), 0.25f);
    EXPECT_EQ(r->GetConstantColour(), 0u);
    EXPECT_EQ(r->GetConstantColourMask(), 0xFFFFFFFFu);
}

// --- projections and the viewport ---------------------------------------------------------------

TEST(RenderProjection, DefaultsBeforeAnyProjectionTestA90DegreeFrustumWithNorm2)
{
    // Built without Initialize or a projection, so these factors come from construction alone.
    RecordingRender fresh;
    float factors[4];
    fresh.GetFrustumFactors(factors);
    EXPECT_EQ(factors[0], 1.0f);
    EXPECT_EQ(factors[1], 1.0f);
    // The true norm for a side slope of 1 would be the square root of 2. The plane at depth 10 is
    // 10 - 8.5 = 1.5 away before scaling: 1.5 / 1.414 = 1.06 would put the unit sphere inside,
    // while 1.5 / 2 = 0.75 makes it cut.
    EXPECT_EQ(factors[2], 2.0f);
    EXPECT_EQ(factors[3], 2.0f);
    // At distance 10 a unit sphere 8.5 to the right cuts the right plane only with a plane norm of 2.
    EXPECT_EQ(fresh.SphereVisibleWorld(Vec3{8.5f, 0.0f, -10.0f}, 1.0f), VIS_PARTIAL | CLIP_RIGHT);
    EXPECT_EQ(fresh.SphereVisibleWorld(Vec3{0.0f, 0.0f, -10.0f}, 1.0f), VIS_INSIDE);
}

TEST_F(RenderFixture, PerspectiveAndOrthographicMatrices)
{
    // The scales are twice the first argument over the second and third: 2 x 100 / 200 = 1 and 2 x
    // 100 / 100 = 2. Depth runs from 0 to 1, so element 10 is 11 / (1 - 11) = -1.1.
    r->SetPerspective(100.0f, 200.0f, 100.0f, 1.0f, 11.0f);
    // Held by reference, so the same name shows the orthographic matrix once the projection is
    // switched below.
    const Mat44& p = *r->GetProjectionMatrix();
    const float expected[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(p.m[i], expected[i]) << i;
    float factors[4];
    r->GetFrustumFactors(factors);
    // The first two factors are the side slopes, the reciprocals of the matrix scales. The last
    // two are the lengths of the plane normals, sqrt(1 + slope squared): sqrt(1 + 1) and sqrt(1 +
    // 0.25).
    EXPECT_FLOAT_EQ(factors[0], 1.0f);
    EXPECT_FLOAT_EQ(factors[1], 0.5f);
    EXPECT_FLOAT_EQ(factors[2], std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(factors[3], std::sqrt(1.25f));
    EXPECT_EQ(r->GetRenderFlags() & RFLAG_ORTHOGRAPHIC, 0u);
    EXPECT_FLOAT_EQ(r->GetNearPlane(), 0.2f) << "the block's near is not the projection's";

    EXPECT_EQ(r->SetOrthographic(200.0f, 100.0f, 0.0f, 1.0f, 11.0f), 1);
    // The x and y scales are 2 / 200 and 2 / 100, and w stays 1 at any depth because element 11 is
    // 0 and element 15 is 1.
    const float ortho[16] = {0.01f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0.1f, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(p.m[i], ortho[i]) << i;
    EXPECT_EQ(r->GetNearPlane(), 0.5f) << "whatever near the projection was given";
    EXPECT_EQ(r->GetRenderFlags() & RFLAG_ORTHOGRAPHIC, RFLAG_ORTHOGRAPHIC);
    float same[4];
    r->GetFrustumFactors(same);
    EXPECT_EQ(same[0], factors[0]) << "orthographic leaves the frustum factors";
}

TEST_F(RenderFixture, ViewportTransformAndClipDistanceConstants)
{
    r->SetViewport(10, 20, 640, 480);
    // Slightly under one half. The checks below are exact, so the expected values must use this
    // bit pattern and not 0.5.
    const float half = FloatFromBits(0x3EFFFF58u);
    EXPECT_EQ(r->GetViewportScaleX(), 640.0f * half);
    // Negative because clip-space y points up while screen y grows downward.
    EXPECT_EQ(r->GetViewportScaleY(), -480.0f * half);
    EXPECT_EQ(r->GetViewportOffsetX(), 10.0f + 640.0f * half);
    EXPECT_EQ(r->GetViewportOffsetY(), 20.0f + 480.0f * half);
    // The edges of clip space land just inside the rectangle.
    const float left = r->GetViewportOffsetX() - r->GetViewportScaleX();
    // With the reduced half, the right edge falls at about 649.994 instead of 650, so the pixel
    // column one past the rectangle is not reached.
    const float right = r->GetViewportOffsetX() + r->GetViewportScaleX();
    EXPECT_GE(left, 10.0f);
    EXPECT_LT(right, 650.0f);
    TRenderRect rect;
    r->GetViewport(&rect);
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.height, 480);

    // The near factor is a little above 1 and the far factor a little below, so both clip
    // distances lie just inside the planes. The bucket scale then maps the far clip distance to
    // 1023.
    EXPECT_EQ(r->GetClipNear(), 0.2f * FloatFromBits(0x3F800054u));
    EXPECT_EQ(r->GetClipFar(), 200.0f * FloatFromBits(0x3F7FFF58u));
    EXPECT_EQ(r->GetBucketScale(), 1023.0f / r->GetClipFar());
}

// The bias acts as a near plane pushed out by 0.01, from 0.2 to 0.21 or from 0 to 0.01, with far
// unchanged. For the orthographic case at 50, depth drops from 0.5 to 49.99 / 99.99, about
// 0.49995.
TEST_F(RenderFixture, DepthBiasMovesDepthTowardTheViewerAndKeepsFar)
{
    struct Case
    {
        const char* what;
        bool orthographic;
        float biasedNear;
        float farDist;
        float middle;
    };
    const Case cases[] = {
        {"perspective", false, 0.21f, 200.0f, 10.0f},
        {"orthographic", true, 0.01f, 100.0f, 50.0f},
    };
    for (const Case& c : cases)
    {
        if (c.orthographic)
            r->SetOrthographic(640.0f, 480.0f, 0.0f, 0.0f, c.farDist);
        else
            r->SetPerspective(640.0f, 640.0f, 480.0f, 0.2f, c.farDist);
        // Depth of a point straight ahead at distance d.
        auto depth = [&](float d) {
            // Fetched on each call, so the result reflects whichever projection the latest draw
            // applied. The view looks down -z, so a point at distance d has z = -d, and dividing
            // by w gives the final depth.
            const Mat44& p = r->GetProjectionInUse();
            const float w = c.orthographic ? 1.0f : d;
            return (-d * p.m[10] + p.m[14]) / w;
        };
        // Also removes the bias bit left set by the previous case, without which the plain depth
        // would be a biased one.
        r->SetState(0);
        DrawTriangle();
        const float plain = depth(c.middle);
        r->SetState(RSTATE_DEPTHBIAS);
        DrawTriangle();
        EXPECT_NEAR(depth(c.biasedNear), 0.0f, 1e-4f) << c.what;
        EXPECT_NEAR(depth(c.farDist), 1.0f, 1e-4f) << c.what;
        EXPECT_LT(depth(c.middle), plain) << c.what;
        EXPECT_GT(depth(c.middle), 0.0f) << c.what;
    }
}

// --- derived camera values ----------------------------------------------------------------------

TEST_F(RenderFixture, ApplyMatricesDerivesEyeAndViewDirectionInWorldAndObjectSpace)
{
    // A camera at (1, 2, 3) turned 30 degrees about y; its view matrix is its rigid inverse.
    Mat34 camera = Identity34();
    camera.RotateY(0.5235988f);
    camera.pos = Vec3{1.0f, 2.0f, 3.0f};
    Mat34 view;
    camera.GetRigidInverse(&view);
    // An object at (4, 5, 6) turned 90 degrees about z.
    Mat34 world = Identity34();
    world.RotateZ(1.5707964f);
    world.pos = Vec3{4.0f, 5.0f, 6.0f};
    r->SetViewMatrix(view);
    r->SetWorldMatrix(world);
    // Eye position, view direction and the composite are derived here, after both matrices are
    // set; reading them earlier would give values for the old camera.
    r->FlushMatrices();

    // The rows of the rotation are the camera's axes in world space, and the camera looks along
    // its negative z axis.
    const Vec3 lookWorld = -camera.rot.Row(2);
    EXPECT_NEAR(r->GetEyePosition()->x, 1.0f, 1e-5f);
    EXPECT_NEAR(r->GetEyePosition()->y, 2.0f, 1e-5f);
    EXPECT_NEAR(r->GetEyePosition()->z, 3.0f, 1e-5f);
    EXPECT_NEAR(r->GetViewDirection()->x, lookWorld.x, 1e-6f);
    EXPECT_NEAR(r->GetViewDirection()->z, lookWorld.z, 1e-6f);

    // The same two values carried into the object's frame by the inverse of its world matrix.
    Vec3 eyeObject;
    (camera.pos - world.pos).InverseRotate(&eyeObject, world.rot);
    Vec3 lookObject;
    lookWorld.InverseRotate(&lookObject, world.rot);
    const Vec3& oe = *r->GetObjectEyePosition();
    const Vec3& od = *r->GetObjectViewDirection();
    EXPECT_NEAR(oe.x, eyeObject.x, 1e-5f);
    EXPECT_NEAR(oe.y, eyeObject.y, 1e-5f);
    EXPECT_NEAR(oe.z, eyeObject.z, 1e-5f);
    EXPECT_NEAR(od.x, lookObject.x, 1e-6f);
    EXPECT_NEAR(od.y, lookObject.y, 1e-6f);
    EXPECT_NEAR(od.z, lookObject.z, 1e-6f);
    // The point differs from the eye at (1, 2, 3) only by 2 in z, so the squared distance is 4.
    EXPECT_NEAR(r->DistanceSqToEye(Vec3{1.0f, 2.0f, 5.0f}), 4.0f, 1e-4f);

    // Composite: object point -> world -> view -> clip.
    const Vec3 p{0.5f, -0.25f, 2.0f};
    // Works the chain out one step at a time as a check on the single composite matrix. The side
    // terms need just the diagonal elements as the projection is centred, and w is the distance in
    // front of the camera.
    Vec3 inWorld, inView;
    world.TransformPoint(&inWorld, p);
    view.TransformPoint(&inView, inWorld);
    const Mat44& proj = *r->GetProjectionMatrix();
    TClipVertex cv;
    r->TransformPoint4(&cv, &p.x);
    EXPECT_NEAR(cv.x, inView.x * proj.m[0], 1e-4f);
    EXPECT_NEAR(cv.y, inView.y * proj.m[5], 1e-4f);
    EXPECT_NEAR(cv.z, inView.z * proj.m[10] + proj.m[14], 1e-4f);
    EXPECT_NEAR(cv.w, -inView.z, 1e-4f);
}

TEST_F(RenderFixture, FacingModesReplaceTheObjectRotation)
{
    Mat34 world = Identity34();
    world.RotateY(0.7f);
    world.RotateX(0.3f);
    world.pos = Vec3{0.0f, 0.0f, -10.0f};
    r->SetWorldMatrix(world);

    r->SetRenderFlags(RFLAG_CAMERAFACING);
    r->FlushMatrices();
    TClipVertex cv;
    // With the rotation dropped the point lands at (1, 0, -10) in view space. The default
    // horizontal scale is 2, so clip x is 2 and w is 10; a rotation left in would shorten x.
    const float point[3] = {1.0f, 0.0f, 0.0f};
    r->TransformPoint4(&cv, point);
    EXPECT_NEAR(cv.x, 2.0f, 1e-5f) << "only the translation of the world-view is kept";
    EXPECT_NEAR(cv.w, 10.0f, 1e-5f);
    EXPECT_EQ(r->GetObjectViewDirection()->z, -1.0f);
    EXPECT_NEAR(r->GetObjectEyePosition()->z, 10.0f, 1e-5f);

    // Axis-facing: the object keeps its own y axis and turns about it toward the view.
    Mat34 upright = Identity34();
    upright.RotateY(0.7f);
    upright.pos = Vec3{0.0f, 0.0f, -10.0f};
    r->SetWorldMatrix(upright);
    r->SetRenderFlags(RFLAG_AXISFACING);
    r->FlushMatrices();
    // The view direction is (0, 0, -1), so x = (0, 1, 0) cross (0, 0, -1) = (-1, 0, 0), and z = x
    // cross y = (0, 0, -1). The 0.7 turn about y has no effect on the result.
    const Mat34& wv = r->GetWorldView();
    EXPECT_NEAR(wv.rot.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(wv.rot.m[0][0], -1.0f, 1e-6f) << "x = y cross the view direction";
    EXPECT_NEAR(wv.rot.m[2][2], -1.0f, 1e-6f);
    EXPECT_NEAR(wv.pos.z, -10.0f, 1e-6f);
}

TEST_F(RenderFixture, SphereMapAndScreenToWorld)
{
    r->FlushMatrices();
    float uv[4] = {0, 0, 0, 0};
    float* out = uv;
    // Both results fit u = 0.5 + 0.5x and v = 0.5 - 0.5y of the normal. The second normal is not
    // of unit length and is used as given, which is how it reaches the corner (1, 0).
    r->ComputeSphereMapUV(out, Vec3{0, 0, 0}, Vec3{0.0f, 0.0f, 1.0f});
    r->ComputeSphereMapUV(out, Vec3{0, 0, 0}, Vec3{1.0f, 1.0f, 0.0f});
    EXPECT_EQ(out, uv + 4) << "advances two floats a call";
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1], 0.5f);
    EXPECT_FLOAT_EQ(uv[2], 1.0f);
    EXPECT_FLOAT_EQ(uv[3], 0.0f);

    // The centre of the viewport lies on the camera's axis; its right edge at depth d is d / P[0]
    // across. The camera matrix carries the point into the world.
    const float screen[4] = {r->GetViewportOffsetX(), r->GetViewportOffsetY(),
                             r->GetViewportOffsetX() + r->GetViewportScaleX(), r->GetViewportOffsetY()};
    Vec3 world[2];
    // The second point is 10 / 2 = 5 across at depth 10, so the camera's offset of 100 puts it at
    // x = 105.
    r->ScreenToWorld(2, screen, 10.0f, Translation(100.0f, 0.0f, 0.0f), world);
    EXPECT_NEAR(world[0].x, 100.0f, 1e-4f);
    EXPECT_NEAR(world[0].y, 0.0f, 1e-4f);
    EXPECT_NEAR(world[1].x, 100.0f + 10.0f / r->GetProjectionMatrix()->m[0], 1e-4f);
}

// --- visibility ---------------------------------------------------------------------------------

TEST_F(RenderFixture, SphereVisibilityCodes)
{
    struct Case
    {
        const char* what;
        Vec3 centre;
        float radius;
        uint32_t expected;
    };
    // The side slope is 0.5, so at depth 10 the left and right planes stand at 5: a centre there
    // is cut, while one at 8 is 3 / 1.118 = 2.68 outside and hidden. At depth 0.25 a radius of
    // 0.06 spans 0.19 to 0.31, across near at 0.2 but clear of the sides. 0x1F is near plus the
    // four sides, without far.
    const Case cases[] = {
        {"wholly inside", {0.0f, 0.0f, -10.0f}, 1.0f, VIS_INSIDE},
        {"straddling near only", {0.0f, 0.0f, -0.25f}, 0.06f, VIS_PARTIAL | CLIP_NEAR},
        {"straddling near with its sides", {0.0f, 0.0f, -0.5f}, 1.0f, VIS_PARTIAL | 0x1F},
        {"wholly behind the camera", {0.0f, 0.0f, 5.0f}, 1.0f, VIS_HIDDEN},
        {"wholly before the near plane", {0.0f, 0.0f, -0.05f}, 0.1f, VIS_HIDDEN},
        {"straddling far", {0.0f, 0.0f, -200.0f}, 1.0f, VIS_PARTIAL | CLIP_FAR},
        {"beyond far", {0.0f, 0.0f, -202.0f}, 1.0f, VIS_HIDDEN},
        {"cutting the left plane", {-5.0f, 0.0f, -10.0f}, 1.0f, VIS_PARTIAL | CLIP_LEFT},
        {"cutting the right plane", {5.0f, 0.0f, -10.0f}, 1.0f, VIS_PARTIAL | CLIP_RIGHT},
        {"cutting the top plane", {0.0f, 3.75f, -10.0f}, 1.0f, VIS_PARTIAL | CLIP_TOP},
        {"cutting the bottom plane", {0.0f, -3.75f, -10.0f}, 1.0f, VIS_PARTIAL | CLIP_BOTTOM},
        {"outside left", {-8.0f, 0.0f, -10.0f}, 1.0f, VIS_HIDDEN},
        {"outside top", {0.0f, 6.0f, -10.0f}, 1.0f, VIS_HIDDEN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r->SphereVisibleWorld(c.centre, c.radius), c.expected) << c.what;

    // The object test applies the world matrix first; camera-facing adds only its translation.
    r->SetWorldMatrix(Translation(-5.0f, 0.0f, 0.0f));
    // The offset brings the centre to (-5, 0, -10), the same place as the left-plane case in the
    // table, so the same code is expected.
    EXPECT_EQ(r->SphereVisibleObject(Vec3{0.0f, 0.0f, -10.0f}, 1.0f), VIS_PARTIAL | CLIP_LEFT);
    Mat34 turned = Identity34();
    turned.RotateY(3.14159265f);
    r->SetWorldMatrix(turned);
    // The half turn carries z = 10 to z = -10, in front of the camera. Camera-facing ignores that
    // turn, so the same sphere then stays behind the camera and is hidden.
    EXPECT_EQ(r->SphereVisibleObject(Vec3{0.0f, 0.0f, 10.0f}, 1.0f), VIS_INSIDE);
    r->AddRenderFlags(RFLAG_CAMERAFACING);
    EXPECT_EQ(r->SphereVisibleObject(Vec3{0.0f, 0.0f, 10.0f}, 1.0f), VIS_HIDDEN);
    EXPECT_EQ(r->SphereVisibleWorld(Vec3{0.0f, 0.0f, -10.0f}, 1.0f), VIS_INSIDE);

    // Reads the current block: no draw is needed in between.
    r->SetOrthographic(640.0f, 480.0f, 0.0f, 0.0f, 100.0f);
    // Under an orthographic projection a sphere in front is reported as cutting every plane, even
    // here at x = 50 with a half width of 320. The answer is conservative: the caller clips more
    // than needed, but spheres behind the view are still rejected.
    EXPECT_EQ(r->SphereVisibleWorld(Vec3{50.0f, 0.0f, -10.0f}, 1.0f), VIS_PARTIAL | CLIP_ALL);
    EXPECT_EQ(r->SphereVisibleWorld(Vec3{0.0f, 0.0f, 5.0f}, 1.0f), VIS_HIDDEN);
}

namespace
{
class FixedOccluders : public TOccluderSetBase
{
public:
    int32_t answer = 1;
    int calls = 0;
    int32_t SphereHiddenWorld(const Vec3&, float) override
    {
        ++calls;
        return answer;
    }
    int32_t SphereHiddenObject(const Vec3&, float) override
    {
        ++calls;
        return answer;
    }
};
}  // namespace

TEST_F(RenderFixture, OccludersAreAskedOnlyForSpheresInTheFrustum)
{
    FixedOccluders occluders;
    r->SetOccluders(&occluders);
    const Vec3 inside{0.0f, 0.0f, -10.0f};
    const Vec3 partial{-5.0f, 0.0f, -10.0f};

    // One sphere inside and one cutting a plane, one through each entry point, so both codes and
    // both queries are covered by the hidden answer.
    occluders.answer = 0;
    EXPECT_EQ(r->SphereVisibleWorld(inside, 1.0f), VIS_HIDDEN);
    EXPECT_EQ(r->SphereVisibleObject(partial, 1.0f), VIS_HIDDEN);
    occluders.answer = 1;
    EXPECT_EQ(r->SphereVisibleWorld(inside, 1.0f), VIS_INSIDE);
    EXPECT_EQ(r->SphereVisibleWorld(partial, 1.0f), VIS_PARTIAL) << "the plane bits are dropped";

    // Earlier queries have raised the count, so it restarts here; a sphere behind the camera must
    // be rejected by the frustum before the occluders are asked.
    occluders.calls = 0;
    EXPECT_EQ(r->SphereVisibleWorld(Vec3{0.0f, 0.0f, 5.0f}, 1.0f), VIS_HIDDEN);
    EXPECT_EQ(occluders.calls, 0);

    // Detaching brings the plane bits back, which shows they were lost through the occluder path
    // alone. It also leaves the renderer, which outlives this local object, without a pointer to
    // it.
    r->SetOccluders(nullptr);
    EXPECT_EQ(r->SphereVisibleWorld(partial, 1.0f), VIS_PARTIAL | CLIP_LEFT);
}
