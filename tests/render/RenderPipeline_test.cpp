// The polygon pipeline: transform and emit, culling, lighting, clipping against each plane, the depth
// buckets, the work-buffer limits, environment mapping, screen quads and skinned polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "library/foundation/Random.h"
#include "library/render/TRender.h"
#include "tests/common/RecordingRender.h"

using rendertest::Translation;

namespace
{
// Polygon data in whatever vertex format a test draws with.
class PolyData
{
public:
    // The bytes go in as they lie in memory, since the drawing code is handed a plain byte
    // pointer. Each appending method returns the object, so a vertex can be written as one chain
    // in the order its format needs.
    PolyData& Word(uint32_t v)
    {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        m_Bytes.insert(m_Bytes.end(), b, b + 4);
        return *this;
    }
    // The bit pattern is copied, not the value converted: 1.0f goes in as 0x3F800000, not as the
    // integer 1.
    PolyData& Float(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return Word(v);
    }
    PolyData& Vec(float x, float y, float z) { return Float(x).Float(y).Float(z); }
    PolyData& Byte4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        m_Bytes.insert(m_Bytes.end(), {a, b, c, d});
        return *this;
    }
    // The pointer holds until the next append, which may move the vector's storage, so the data
    // must be complete before it is drawn.
    const void* Data() const { return m_Bytes.data(); }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

class PipelineFixture : public ::testing::Test
{
protected:
    // Loops over cases call this again to get a new render with an empty polygon list and zero
    // counters. The sizes are large enough that the work buffers do not decide the outcome of a
    // test.
    void SetUp() override { Make(1 << 20, 1 << 20); }
    void Make(int32_t store, int32_t pool)
    {
        r = std::make_unique<RecordingRender>(store, pool);
        r->Initialize(640, 480, 32);
        // State and matrices are flushed at once because several tests skip DrawPolygons and call
        // PoolVertex, SubmitPolygons or LightVertex directly, and those work with what has been
        // applied, not with what was last set.
        r->SetState(RSTATE_VERTEXCOLOUR);
        r->FlushState();
        r->FlushMatrices();
        r->Clear();
    }
    // One triangle in format 0x08 (position, colour).
    void Triangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour = 0xFF112233u)
    {
        // The corners are written position first, then colour, which must agree with the format
        // set two lines below. DrawPolygons gets no size, so a mismatch would make it read the
        // wrong bytes.
        PolyData d;
        d.Vec(a.x, a.y, a.z).Word(colour).Vec(b.x, b.y, b.z).Word(colour).Vec(c.x, c.y, c.z).Word(colour);
        r->SetVertexFormat(VFMT_COLOUR);
        r->DrawPolygons(d.Data(), 1);
    }
    // A triangle facing the camera at view distance d.
    void FacingAt(float d, uint32_t colour)
    {
        // Seen from the camera, which looks down -z, the corners run counter-clockwise, the
        // winding that counts as the front. With an untouched world matrix the three corners all
        // have w equal to d.
        Triangle(Vec3{-1.0f, -1.0f, -d}, Vec3{1.0f, -1.0f, -d}, Vec3{0.0f, 1.0f, -d}, colour);
    }

    std::unique_ptr<RecordingRender> r;
};

// Counts what the lighting asks of the point lights and adds a fixed colour.
class CountingLights : public TLightSetBase
{
public:
    uint32_t colour = 0;
    int vertexCalls = 0;
    int prepareCalls = 0;
    // The counter tells how often the light set is asked to prepare, as opposed to vertexCalls,
    // which rises with the vertices lit.
    void PrepareForObject(const TRenderMatrixBlock&) override { ++prepareCalls; }
    // The position is ignored and a constant returned, so an expected colour can be worked out by
    // hand.
    uint32_t GetVertexColour(const Vec3&) override
    {
        ++vertexCalls;
        return colour;
    }
};

// Installs a light set in the global pointer for the length of a block. The destructor also runs
// when an ASSERT leaves the test early, so the pointer does not outlive the local lights. It
// resets to null, not to the previous set, so scopes must not be nested. Declare the lights before
// the scope, so that the scope ends first.
struct LightSetScope
{
    explicit LightSetScope(TLightSetBase* set) { g_pLightSet = set; }
    ~LightSetScope() { g_pLightSet = nullptr; }
};
}  // namespace

// --- transform, culling ---------------------------------------------------------------------------

TEST_F(PipelineFixture, VerticesAreTransformedByTheCompositeAndEmittedWithTheirColour)
{
    // The move by (0.5, 0, -2) turns x = -1, 1, 0 into -0.5, 1.5, 0.5 and z = -10 into -12, which
    // are the view coordinates used for the expected values below.
    r->SetWorldMatrix(Translation(0.5f, 0.0f, -2.0f));
    Triangle(Vec3{-1.0f, -1.0f, -10.0f}, Vec3{1.0f, -1.0f, -10.0f}, Vec3{0.0f, 1.0f, -10.0f}, 0x80FF0000u);
    ASSERT_EQ(r->polygons.size(), 1u);
    const auto& v = r->polygons[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    const Mat44& p = *r->GetProjectionMatrix();
    const float viewX[3] = {-0.5f, 1.5f, 0.5f};
    const float viewY[3] = {-1.0f, -1.0f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].x, viewX[i] * p.m[0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, viewY[i] * p.m[5]) << i;
        // Matrices are stored with the translation in elements 12 to 14, so z is -12 times m[10]
        // plus m[14]. The emitted w is the view distance, 12, and x, y and z are still undivided.
        EXPECT_FLOAT_EQ(v[i].z, -12.0f * p.m[10] + p.m[14]) << i;
        EXPECT_FLOAT_EQ(v[i].w, 12.0f) << i;
        EXPECT_EQ(v[i].outcode, 0u);
        EXPECT_EQ(v[i].colour, 0x80FF0000u) << "unlit colour passes unchanged";
    }
    EXPECT_EQ(r->GetStats().trianglesEmitted, 1);
    EXPECT_EQ(r->GetStats().verticesTransformed, 3);
}

TEST_F(PipelineFixture, BackFacesAreCulledUnlessTwoSided)
{
    // Here drawn is 0 or 1 and also fixes the expected cull count: a polygon that is not drawn
    // must have been counted as a back face, not lost for some other reason.
    struct Case
    {
        const char* what;
        bool reversed;
        uint32_t state;
        bool orthographic;
        size_t drawn;
    };
    const Case cases[] = {
        {"front face", false, RSTATE_VERTEXCOLOUR, false, 1},
        {"back face", true, RSTATE_VERTEXCOLOUR, false, 0},
        {"back face, two-sided", true, RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED, false, 1},
        {"front face, orthographic", false, RSTATE_VERTEXCOLOUR, true, 1},
        {"back face, orthographic", true, RSTATE_VERTEXCOLOUR, true, 0},
    };
    for (const Case& c : cases)
    {
        // A new render for each row, since the polygon list and the counters would otherwise add
        // up over the rows.
        SetUp();
        if (c.orthographic)
            r->SetOrthographic(64.0f, 48.0f, 0.0f, 0.0f, 100.0f);
        r->SetState(c.state);
        const Vec3 a{-1.0f, -1.0f, -10.0f}, b{1.0f, -1.0f, -10.0f}, d{0.0f, 1.0f, -10.0f};
        // Exchanging the last two corners reverses the winding and leaves the area and position
        // alone, so facing is the sole difference between the two triangles.
        if (c.reversed)
            Triangle(a, d, b);
        else
            Triangle(a, b, d);
        EXPECT_EQ(r->polygons.size(), c.drawn) << c.what;
        EXPECT_EQ(r->GetStats().backFacesCulled, c.drawn ? 0 : 1) << c.what;
    }
}

TEST_F(PipelineFixture, AGivenFaceNormalDecidesTheCulling)
{
    // Counted polygons with a face normal (0x3): the normal given wins over the winding.
    PolyData d;
    // Each polygon begins with its vertex count, then its face normal, then its positions. This
    // one is wound as a front face but its normal points along -z, so it is the one culled.
    d.Word(3).Vec(0.0f, 0.0f, -1.0f);  // pointing away from the camera
    d.Vec(-1.0f, -1.0f, -10.0f).Vec(1.0f, -1.0f, -10.0f).Vec(0.0f, 1.0f, -10.0f);
    d.Word(3).Vec(0.0f, 0.0f, 1.0f);
    d.Vec(-1.0f, -1.0f, -10.0f).Vec(0.0f, 1.0f, -10.0f).Vec(1.0f, -1.0f, -10.0f);
    r->SetVertexFormat(VFMT_COUNTED | VFMT_FACENORMAL);
    r->DrawPolygons(d.Data(), 2);
    ASSERT_EQ(r->polygons.size(), 1u);
    // The two polygons differ in their last corner: x is 0 in the first and 1 in the second, so a
    // positive x identifies the second.
    EXPECT_GT(r->polygons[0].vertices[2].x, 0.0f) << "the second polygon (winding reversed) was drawn";
    EXPECT_EQ(r->GetStats().backFacesCulled, 1);
}

TEST_F(PipelineFixture, APolygonBeyondOnePlaneIsSkippedBeforeLighting)
{
    CountingLights lights;
    LightSetScope scope(&lights);
    // Lighting must be on for the zero count below to mean that the polygon was dropped early, and
    // not that there was nothing to light.
    r->AddRenderFlags(RFLAG_COLOUREDLIGHT);
    PolyData beyond, visible;
    for (PolyData* d : {&beyond, &visible})
    {
        // At distance 10 the corners with x from 99 to 101 are all beyond the right plane, so the
        // whole polygon can be discarded without clipping. The other triangle sits in the middle
        // of the view.
        const float x = d == &beyond ? 100.0f : 0.0f;
        d->Vec(x - 1, -1, -10).Vec(0, 0, 1).Word(0xFFFFFFFFu);
        d->Vec(x + 1, -1, -10).Vec(0, 0, 1).Word(0xFFFFFFFFu);
        d->Vec(x, 1, -10).Vec(0, 0, 1).Word(0xFFFFFFFFu);
    }
    r->SetVertexFormat(VFMT_NORMAL | VFMT_COLOUR);
    r->DrawPolygons(beyond.Data(), 1);
    EXPECT_EQ(r->polygons.size(), 0u);
    EXPECT_EQ(lights.vertexCalls, 0);
    EXPECT_EQ(r->GetStats().polygonsPassed, 0);

    r->DrawPolygons(visible.Data(), 1);
    EXPECT_EQ(r->polygons.size(), 1u);
    // Three corners give three calls, which also proves that the light set was installed and would
    // have been asked for the first polygon.
    EXPECT_EQ(lights.vertexCalls, 3);
    // The count covers both DrawPolygons calls, with no matrix change between them, so the second
    // draw must not prepare again after the first.
    EXPECT_EQ(lights.prepareCalls, 1) << "the lights are picked once for the object";
}

// --- lighting ------------------------------------------------------------------------------------

TEST_F(PipelineFixture, VertexLighting)
{
    // A colour of 0 in a row means that the colour is not checked, as in the power row, where only
    // the highlight matters.
    struct Case
    {
        const char* what;
        uint32_t renderFlags;
        Vec3 normal;
        uint32_t pointLights;  // added colour of the light set, 0 for none installed
        uint32_t colour;
        uint32_t specular;
    };
    // Light straight down -z, white, ambient 0.5; the half vector is +z.
    const float tilt = std::sqrt(1.0f - 0.99f * 0.99f);
    // 0.99 to the power 256 is about 0.0763, and times the specular channel 200 (0xC8) that is
    // about 15.3, so 15. The tilt above makes the normal unit length with 0.99 along z.
    const uint32_t spec99 = uint32_t(std::lround(200.0f * std::pow(0.99f, 256.0f)));
    // Facing the light, a channel is 128 of ambient plus half the vertex colour: 0x80 gives 128 +
    // 64 = 0xC0 and 0x40 gives 128 + 32 = 0xA0. Turned away, 0x80 is left. Point lights are added
    // on top, 0xC0 + 0x30 = 0xF0, and held at 0xFF. A normal of length 3 gives 128 + 192, also
    // held at 0xFF. Grey light ignores the vertex colour. Both alphas pass through.
    const Case cases[] = {
        {"unlit passes both unchanged", 0, {0, 0, 1}, 0, 0xFF804020u, 0x80C8C8C8u},
        {"coloured, facing the light", RFLAG_COLOUREDLIGHT, {0, 0, 1}, 0, 0xFFC0A090u, 0x80C8C8C8u},
        {"coloured, turned away", RFLAG_COLOUREDLIGHT, {0, 0, -1}, 0, 0xFF808080u, 0x80000000u},
        {"coloured, specular power 256", RFLAG_COLOUREDLIGHT, {tilt, 0, 0.99f}, 0, 0,
         0x80000000u | spec99 << 16 | spec99 << 8 | spec99},
        {"coloured with point lights", RFLAG_COLOUREDLIGHT, {0, 0, 1}, 0x00302010u, 0xFFF0C0A0u, 0x80C8C8C8u},
        {"point lights saturate", RFLAG_COLOUREDLIGHT, {0, 0, 1}, 0xFFFF0000u, 0xFFFFA090u, 0x80C8C8C8u},
        {"an unnormalised normal is held to a byte", RFLAG_COLOUREDLIGHT, {0, 0, 3}, 0, 0xFFFFE0B0u, 0x80FFFFFFu},
        {"grey, facing the light", RFLAG_GREYLIGHT, {0, 0, 1}, 0, 0xFFFFFFFFu, 0x80FFFFFFu},
        {"grey, turned away", RFLAG_GREYLIGHT, {0, 0, -1}, 0, 0xFF808080u, 0x80000000u},
    };
    for (const Case& c : cases)
    {
        CountingLights lights;
        lights.colour = c.pointLights;
        // Rows without point lights pass null, so the lighting is also run with no light set
        // installed.
        LightSetScope scope(c.pointLights ? &lights : nullptr);
        // One render serves all the rows, so the flags of the previous row have to be replaced,
        // and state and matrices flushed, before LightVertex is called directly.
        r->SetRenderFlags(c.renderFlags);
        r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_SPECULAR);
        r->FlushState();
        r->FlushMatrices();
        TClipVertex v{};
        r->LightVertex(&v, &c.normal, 0xFF804020u, 0x80C8C8C8u);
        if (c.colour)
        {
            EXPECT_EQ(v.colour, c.colour) << c.what;
        }
        EXPECT_EQ(v.specular, c.specular) << c.what;
    }

    // Without vertex colour in the applied state the colour word is not written.
    r->SetState(RSTATE_SPECULAR);
    r->FlushState();
    TClipVertex v{};
    // A recognisable value is put in first, since a zero would not show whether the lighting had
    // left the word alone or written black.
    v.colour = 0x12345678u;
    const Vec3 n{0, 0, 1};
    r->LightVertex(&v, &n, 0xFF804020u, 0x80C8C8C8u);
    EXPECT_EQ(v.colour, 0x12345678u);
}

// --- clipping ------------------------------------------------------------------------------------

TEST_F(PipelineFixture, ClippingAgainstEachPlane)
{
    struct Case
    {
        const char* what;
        uint32_t plane;
        float out[4];  // the vertex beyond the plane
        float in1[4];
        float in2[4];
    };
    // Vertices are given as x, y, z, w after projection, where the view spans -w to w. With w = 2,
    // an x of -3 is beyond the left plane. Each row puts its first vertex beyond exactly one plane
    // and the other two inside, which the outcode assertion below confirms.
    const Case cases[] = {
        {"left", CLIP_LEFT, {-3, 0, 0.5f, 2}, {1, 0, 0.5f, 2}, {1, 1, 0.5f, 2}},
        {"right", CLIP_RIGHT, {3, 0, 0.5f, 2}, {-1, 1, 0.5f, 2}, {-1, 0, 0.5f, 2}},
        {"top", CLIP_TOP, {0, 3, 0.5f, 2}, {0, -1, 0.5f, 2}, {1, -1, 0.5f, 2}},
        {"bottom", CLIP_BOTTOM, {0, -3, 0.5f, 2}, {1, 1, 0.5f, 2}, {0, 1, 0.5f, 2}},
        {"near", CLIP_NEAR, {0, 0, -0.5f, 0.1f}, {0.5f, 0, 0.5f, 2}, {0, 0.5f, 0.5f, 2}},
        {"far", CLIP_FAR, {0, 0, 300, 300}, {0.5f, 0, 0.5f, 2}, {0, 0.5f, 0.5f, 2}},
    };
    for (const Case& c : cases)
    {
        SetUp();
        TClipVertex* v[3] = {r->PoolVertex(0, c.out[0], c.out[1], c.out[2], c.out[3]),
                             r->PoolVertex(1, c.in1[0], c.in1[1], c.in1[2], c.in1[3]),
                             r->PoolVertex(2, c.in2[0], c.in2[1], c.in2[2], c.in2[3])};
        // The blue channel is 0 outside and 255 inside, so a corner made on an edge between them
        // must have a blue strictly between the two.
        v[0]->colour = 0xFF000000u;
        v[1]->colour = 0xFF0000FFu;
        v[2]->colour = 0xFF0000FFu;
        ASSERT_EQ(v[0]->outcode, c.plane) << c.what;
        // Clipping writes its new vertices into the pool. The position handed over must lie behind
        // the three vertices in use, or they would be overwritten while still being read.
        uint8_t* pool = r->PoolAfter(3);
        r->SubmitPolygons(pool, v, v[0]->outcode | v[1]->outcode | v[2]->outcode, 3);

        ASSERT_EQ(r->polygons.size(), 1u) << c.what;
        const auto& out = r->polygons[0].vertices;
        // The outer corner goes and the two crossings of its edges take its place: 3 - 1 + 2 = 4.
        ASSERT_EQ(out.size(), 4u) << c.what << ": one corner cut off gives a quad";
        EXPECT_EQ(r->GetStats().polygonsClipped, 1) << c.what;
        int onPlane = 0;
        for (const TClipVertex& cv : out)
        {
            // The outcode is computed afresh as well as read from the vertex, since a stored 0
            // alone would not show that the coordinates really lie inside.
            EXPECT_EQ(r->ComputeOutcode(&cv), 0u) << c.what;
            EXPECT_EQ(cv.outcode, 0u) << c.what;
            bool on = false;
            switch (c.plane)
            {
            // The comparison is exact on purpose. A coordinate that rounding left slightly off the
            // plane could get an outcode again, so the corner has to be put on the plane itself,
            // for near and far in both w and z.
            case CLIP_LEFT: on = cv.x == -cv.w; break;
            case CLIP_RIGHT: on = cv.x == cv.w; break;
            case CLIP_TOP: on = cv.y == cv.w; break;
            case CLIP_BOTTOM: on = cv.y == -cv.w; break;
            case CLIP_NEAR: on = cv.w == r->GetClipNear() && cv.z == 0.0f; break;
            case CLIP_FAR: on = cv.w == r->GetClipFar() && cv.z == 0.99999f * r->GetClipFar(); break;
            }
            if (on)
            {
                ++onPlane;
                // The new corners' colours lie between the two ends of their edges.
                EXPECT_GT(cv.colour & 0xFF, 0u) << c.what;
                EXPECT_LT(cv.colour & 0xFF, 0xFFu) << c.what;
            }
        }
        // The two inner vertices lie clear of the plane, so just the two new corners may be
        // counted.
        EXPECT_EQ(onPlane, 2) << c.what;
    }
}

TEST_F(PipelineFixture, ClippedVerticesInterpolateEveryAppliedAttribute)
{
    TTextureRecord texture{1, 1};
    r->SetTexture(&texture);
    // Interpolation follows the applied state, so the texture, colour, specular and environment
    // map must be set and flushed before the polygon is submitted; the four attributes checked
    // below depend on them.
    r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_SPECULAR | RSTATE_ENVMAP);
    r->FlushState();
    TClipVertex* v[3] = {r->PoolVertex(0, -3, 0, 0.5f, 2), r->PoolVertex(1, 1, 0, 0.5f, 2),
                         r->PoolVertex(2, 1, 1, 0.5f, 2)};
    v[0]->colour = 0xFF000000u;
    v[1]->colour = 0xFF0000FFu;
    v[0]->specular = 0x00000000u;
    v[1]->specular = 0x0000FF00u;
    v[0]->u = 0.0f;
    v[1]->u = 1.0f;
    v[0]->u2 = 2.0f;
    v[1]->u2 = 6.0f;
    uint8_t* pool = r->PoolAfter(3);
    // Vertex 0 is the one beyond the plane, so the combined outcode is just CLIP_LEFT and is
    // written out instead of being gathered from the vertices.
    r->SubmitPolygons(pool, v, CLIP_LEFT, 3);
    ASSERT_EQ(r->polygons.size(), 1u);
    // The edge from (-3, w 2) to (1, w 2) meets x = -w a quarter of the way along.
    bool found = false;
    for (const TClipVertex& cv : r->polygons[0].vertices)
    {
        // The crossing on the edge to v[2] is at y = 0.25, so y = 0 picks the one on the edge to
        // v[1], whose attributes are set at both ends. There x + w goes from -1 to 3 and reaches 0
        // at 1/4, so u2 is 2 + 4 / 4 = 3.
        if (cv.x == -2.0f && cv.y == 0.0f)
        {
            found = true;
            EXPECT_EQ(cv.colour, 0xFF000040u);  // 255 / 4 = 63.75 rounds to 64
            EXPECT_EQ(cv.specular, 0x00004000u);
            EXPECT_FLOAT_EQ(cv.u, 0.25f);
            EXPECT_FLOAT_EQ(cv.u2, 3.0f);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(PipelineFixture, ClipMaskAndOutcodesDecideWhatIsClipped)
{
    // A plane taken out of the clip mask gives no outcode and clips nothing.
    r->ClearOptionBits(CLIP_LEFT);
    // The changed clip mask has to be applied before PoolVertex is called, because the outcodes of
    // the new vertices depend on it.
    r->FlushMatrices();
    TClipVertex* v[3] = {r->PoolVertex(0, -3, 0, 0.5f, 2), r->PoolVertex(1, 1, 0, 0.5f, 2),
                         r->PoolVertex(2, 1, 1, 0.5f, 2)};
    EXPECT_EQ(v[0]->outcode, 0u);
    uint8_t* pool = r->PoolAfter(3);
    r->SubmitPolygons(pool, v, 0, 3);
    ASSERT_EQ(r->polygons.size(), 1u);
    // Vertex 0 has x = -3 with w = 2 and is emitted as it stands; clipping would have given a
    // quad.
    EXPECT_EQ(r->polygons[0].vertices.size(), 3u);

    // In a fan, triangles wholly beyond a plane go and the rest are clipped one by one.
    r->SetOptionBits(CLIP_LEFT);
    r->FlushMatrices();
    // The plain Clear empties the list of recorded polygons, so the count at the end is that of
    // the fan alone.
    r->Clear();
    // For the left plane x + w decides: it is -3, -3, -2 and 3, so the first three vertices are
    // outside and the last is inside.
    TClipVertex* quad[4] = {r->PoolVertex(0, -5, 0, 0.5f, 2), r->PoolVertex(1, -5, 1, 0.5f, 2),
                            r->PoolVertex(2, -4, 1, 0.5f, 2), r->PoolVertex(3, 1, 0, 0.5f, 2)};
    pool = r->PoolAfter(4);
    // SubmitPolygons is given the union of the outcodes. A plane missing from it would not be
    // clipped against.
    uint32_t orCodes = 0;
    for (TClipVertex* q : quad)
        orCodes |= q->outcode;
    r->SubmitPolygons(pool, quad, orCodes, 4);
    EXPECT_EQ(r->polygons.size(), 1u) << "(v0, v1, v2) is beyond left; (v0, v2, v3) straddles it";
}

TEST_F(PipelineFixture, PolygonsOfMoreThan128VerticesAreRefused)
{
    // The pair lies on either side of the limit: 128 is the largest count accepted and 129 the
    // smallest refused.
    for (int n : {128, 129})
    {
        SetUp();
        PolyData d;
        d.Word(uint32_t(n));
        for (int i = 0; i < n; ++i)
        {
            // A circle of radius 1 at distance 10 lies well inside the view, so clipping neither
            // adds nor removes corners and 128 go in and come out. The rising angle makes it a
            // front face.
            const float a = 6.2831853f * float(i) / float(n);
            d.Vec(std::cos(a), std::sin(a), -10.0f);
        }
        r->SetVertexFormat(VFMT_COUNTED);
        r->DrawPolygons(d.Data(), 1);
        if (n == 128)
        {
            ASSERT_EQ(r->polygons.size(), 1u);
            EXPECT_EQ(r->polygons[0].vertices.size(), 128u);
        }
        else
        {
            // The polygon is refused as a whole and counted, not cut down to its first 128
            // corners.
            EXPECT_EQ(r->polygons.size(), 0u);
            EXPECT_EQ(r->GetStats().polygonsRejected, 1);
        }
    }
}

// --- depth buckets ---------------------------------------------------------------------------------

TEST_F(PipelineFixture, DeferredPolygonsAreDrawnFarthestFirstAndEqualKeysLaterFirst)
{
    r->SetSortMode(1);
    // Keys are the smallest w; each polygon is tagged by its colour. 500 is beyond clip far and
    // -5 below zero: they land in the end buckets.
    struct Item
    {
        float w;
        uint32_t colour;
    };
    // The colour is the submission number. The two keys of 10 test the order of equals. Item 7 is
    // both slightly farther and later than they are, so it comes before them whether or not it
    // shares their bucket.
    const Item items[] = {{50, 1}, {10, 2}, {100, 3}, {10, 4}, {500, 5}, {-5, 6}, {10.001f, 7}};
    for (const Item& it : items)
    {
        // Deferred vertices stay where they are until the flush: each polygon takes fresh pool space.
        TClipVertex* base = reinterpret_cast<TClipVertex*>(r->m_pVertexPoolPos);
        TClipVertex* v[3];
        for (int i = 0; i < 3; ++i)
        {
            // The w values rise from it.w, so the smallest, and with it the sort key, belongs to
            // the first vertex.
            base[i] = TClipVertex{0, 0, 0, it.w + float(i), 0, it.colour, 0, 0, 0, 0, 0, 0};
            v[i] = base + i;
        }
        uint8_t* pool = reinterpret_cast<uint8_t*>(base + 3);
        // The combined outcode is passed as 0, so the vertices at 500 and -5 are not clipped and
        // reach the buckets with their out-of-range keys.
        r->SubmitPolygons(pool, v, 0, 3);
    }
    EXPECT_EQ(r->polygons.size(), 0u) << "nothing is drawn before the flush";
    EXPECT_EQ(r->GetDeferredCount(), 7);

    r->FlushSortedPolygons();
    std::vector<uint32_t> order;
    for (const auto& p : r->polygons)
        order.push_back(p.vertices[0].colour);
    // By key this is 500, 100, 50, 10.001, 10, 10, -5; of the two tens, number 4 was submitted
    // after number 2 and is drawn first.
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 1, 7, 4, 2, 6}));
    EXPECT_EQ(r->GetDeferredCount(), 0);
    // After the flush no deferred polygon refers to pool vertices any more, so the position goes
    // back to the start and the space is used again.
    EXPECT_EQ(r->m_pVertexPoolPos, r->m_pVertexPool);
}

TEST_F(PipelineFixture, DeferredPolygonsKeepTheirOwnStateAndTheStateIsRestoredAfter)
{
    TTextureRecord a{1, 1}, b{2, 1};
    r->SetSortMode(1);
    r->SetTexture(&a);
    r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_BLEND);
    // The nearer polygon is submitted first, with its own texture and blending, so drawing
    // farthest first must also switch the state back and forth.
    FacingAt(10.0f, 1);
    r->SetTexture(&b);
    r->SetState(RSTATE_VERTEXCOLOUR);
    FacingAt(20.0f, 2);
    // Applies texture b before the flush. The nearer polygon, drawn last, leaves texture a
    // applied, so the final check would fail if the flush did not restore the earlier pair.
    r->FlushState();
    r->FlushSortedPolygons();

    ASSERT_EQ(r->polygons.size(), 2u);
    EXPECT_EQ(r->polygons[0].vertices[0].colour, 2u) << "the farther one first";
    EXPECT_EQ(r->polygons[0].state.texture, &b);
    EXPECT_EQ(r->polygons[1].state.texture, &a);
    EXPECT_EQ(r->polygons[1].state.flags, RSTATE_VERTEXCOLOUR | RSTATE_BLEND);
    EXPECT_EQ(r->GetAppliedPair().texture, &b) << "the pair applied before the flush comes back";
}

TEST_F(PipelineFixture, SetViewportAndClearDrawTheDeferredPolygonsFirst)
{
    r->SetSortMode(1);
    FacingAt(10.0f, 1);
    FacingAt(20.0f, 2);
    EXPECT_EQ(r->polygons.size(), 0u);
    // The waiting vertices were made for the old viewport. If the change came first, they would be
    // drawn into 320x240 and the recorded widths would not be 640.
    r->SetViewport(0, 0, 320, 240);
    ASSERT_EQ(r->polygons.size(), 2u);
    EXPECT_EQ(r->GetDeferredCount(), 0);
    EXPECT_EQ(r->polygons[0].viewportWidth, 640) << "drawn before the viewport changed";
    EXPECT_EQ(r->polygons[1].viewportWidth, 640);

    FacingAt(10.0f, 3);
    // Unlike the plain Clear, this call leaves the recorded list in place: the two polygons from
    // before plus the one just deferred make 3.
    r->Clear(2);
    EXPECT_EQ(r->polygons.size(), 3u);
}

TEST_F(PipelineFixture, SmallWorkBuffersFlushEarlyInsteadOfOverrunning)
{
    struct Case
    {
        const char* what;
        int32_t store;
        int32_t pool;
    };
    // Each row starves one buffer and leaves the other large, so an early flush can be put down to
    // that one: the records of deferred polygons or the vertices they keep in the pool.
    const Case cases[] = {
        {"small record store", 2048, 1 << 20},
        {"small vertex pool", 1 << 20, 8192},
    };
    for (const Case& c : cases)
    {
        Make(c.store, c.pool);
        r->SetSortMode(1);
        for (int i = 0; i < 200; ++i)
        {
            // Every fourth one straddles the left plane and needs new vertices.
            const float x = (i % 4 == 0) ? -5.0f : 0.0f;
            // With x = -5 the corners are at -6, -4 and -5, on both sides of the left plane at
            // distance 10. The number i is the colour. One in four of 200 gives the 50 clipped
            // polygons expected below.
            Triangle(Vec3{x - 1.0f, -1.0f, -10.0f}, Vec3{x + 1.0f, -1.0f, -10.0f}, Vec3{x, 1.0f, -10.0f},
                     uint32_t(i));
        }
        // Draws what is still waiting after the early flushes. A total of 200 then shows that a
        // flush in mid-stream neither dropped polygons nor drew them twice.
        r->FlushSortedPolygons();
        EXPECT_EQ(r->polygons.size(), 200u) << c.what << ": every polygon drawn once";
        // Guards the test itself: if the buffers were large enough to need no early flush, the
        // other checks would prove nothing about the limits.
        EXPECT_GT(r->GetStats().earlyFlushes, 0) << c.what;
        EXPECT_EQ(r->GetStats().polygonsClipped, 50) << c.what;
        EXPECT_EQ(r->GetStats().polygonsRejected, 0) << c.what;
    }

    // A pool too small for even one polygon refuses it and writes nothing.
    Make(1 << 10, 2 * int32_t(sizeof(TClipVertex)));
    // The pool has room for two vertices and a triangle needs three. Flushing cannot help an empty
    // pool, so the polygon is counted as rejected.
    FacingAt(10.0f, 9);
    EXPECT_EQ(r->polygons.size(), 0u);
    EXPECT_EQ(r->GetStats().polygonsRejected, 1);
}

// --- environment map, screen quads ------------------------------------------------------------------

TEST_F(PipelineFixture, EnvironmentMapCoordinatesWrapAcrossTheSeam)
{
    struct Case
    {
        const char* what;
        float nx[3];
        float u2[3];
    };
    // The coordinate is 0.5 + nx / 2, so -0.8 gives 0.1 and 0.8 gives 0.9. That span of 0.8 is
    // more than half the map, so the low corner is moved up by 1 to 1.1 and interpolation crosses
    // the seam instead of running back over the whole picture. A span of 0.4 is left alone.
    const Case cases[] = {
        {"span 0.1 .. 0.9 moves the low side", {-0.8f, 0.8f, 0.8f}, {1.1f, 0.9f, 0.9f}},
        {"span 0.3 .. 0.7 stays", {-0.4f, 0.4f, 0.0f}, {0.3f, 0.7f, 0.5f}},
    };
    TTextureRecord texture{1, 1};
    for (const Case& c : cases)
    {
        SetUp();
        r->SetTexture(&texture);
        r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_ENVMAP);
        PolyData d;
        const float pos[3][3] = {{-1, -1, -10}, {1, -1, -10}, {0, 1, -10}};
        for (int i = 0; i < 3; ++i)
        {
            // Completes the normal to unit length with y = 0, which is why v2 is expected to be
            // 0.5 at the three corners.
            const float nz = std::sqrt(1.0f - c.nx[i] * c.nx[i]);
            d.Vec(pos[i][0], pos[i][1], pos[i][2]).Vec(c.nx[i], 0.0f, nz).Float(0.25f).Float(0.75f);
        }
        r->SetVertexFormat(VFMT_NORMAL | VFMT_UV);
        r->DrawPolygons(d.Data(), 1);
        ASSERT_EQ(r->polygons.size(), 1u) << c.what;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(r->polygons[0].vertices[i].u2, c.u2[i], 1e-5f) << c.what << " vertex " << i;
            EXPECT_FLOAT_EQ(r->polygons[0].vertices[i].v2, 0.5f) << c.what;
            EXPECT_FLOAT_EQ(r->polygons[0].vertices[i].u, 0.25f) << c.what;
        }
    }
}

TEST_F(PipelineFixture, ScreenQuadsAtAViewDepth)
{
    r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_ENVMAP);
    r->SetVertexFormat(0x48);  // colour, u, v
    PolyData corners;
    for (int i = 0; i < 4; ++i)
        corners.Word(0xFF000000u | uint32_t(i)).Float(float(i)).Float(0.0f);

    // The limit is read from the render rather than written as a number, so the first quad stays a
    // hair beyond it if the default changes.
    const float farDist = r->GetFarPlane();
    r->DrawScreenQuad(100.0f, 50.0f, farDist * 1.0001f, 64.0f, 32.0f, corners.Data());
    EXPECT_EQ(r->polygons.size(), 0u) << "just beyond the applied far";
    r->DrawScreenQuad(100.0f, 50.0f, 0.1f, 64.0f, 32.0f, corners.Data());
    EXPECT_EQ(r->polygons.size(), 0u) << "before the applied near";
    // The state bit is gone although neither quad was drawn, so a caller who wants the environment
    // map afterwards has to set it again.
    EXPECT_EQ(r->GetState() & RSTATE_ENVMAP, 0u) << "screen quads take the environment map off";

    r->DrawScreenQuad(100.0f, 50.0f, 10.0f, 64.0f, 32.0f, corners.Data());
    ASSERT_EQ(r->polygons.size(), 1u);
    const auto& v = r->polygons[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    // The corners run (x, y), (x, y + height), (x + width, y + height), (x + width, y): 100 + 64 =
    // 164 and 50 + 32 = 82.
    const float px[4] = {100, 100, 164, 164};
    const float py[4] = {50, 82, 82, 50};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(v[i].w, 10.0f);
        // Divides by w and applies the viewport scale and offset, as the final mapping to pixels
        // does, so the wanted pixel must come back whatever the view depth is.
        EXPECT_NEAR(r->GetViewportOffsetX() + r->GetViewportScaleX() * v[i].x / v[i].w, px[i], 1e-3f) << i;
        EXPECT_NEAR(r->GetViewportOffsetY() + r->GetViewportScaleY() * v[i].y / v[i].w, py[i], 1e-3f) << i;
        EXPECT_EQ(v[i].colour, 0xFF000000u | uint32_t(i));
    }

    // The rotated form turns the corners about (x, y).
    r->Clear();
    // Of the arguments, 200, 200 is the pivot and 1.5707964 a quarter turn. The turn maps (x, y)
    // to (-y, x), so (20, 10) becomes (-10, 20) and the corner lands at (190, 220).
    r->DrawRotatedScreenQuad(200.0f, 200.0f, 10.0f, 10.0f, 5.0f, 1.5707964f, 0.0f, 0.0f, corners.Data());
    ASSERT_EQ(r->polygons.size(), 1u);
    const TClipVertex& c2 = r->polygons[0].vertices[2];  // (20, 10) from the pivot, turned a quarter
    EXPECT_NEAR(r->GetViewportOffsetX() + r->GetViewportScaleX() * c2.x / c2.w, 190.0f, 1e-3f);
    EXPECT_NEAR(r->GetViewportOffsetY() + r->GetViewportScaleY() * c2.y / c2.w, 220.0f, 1e-3f);
}

// --- skinned polygons ----------------------------------------------------------------------------------

namespace
{
// The matrix starts as zeros, gets ones on the diagonal and takes the translation in elements 12
// to 14, the layout the projection matrix uses as well.
Mat44 TranslationMat44(float x, float y, float z)
{
    Mat44 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}
}  // namespace

TEST_F(PipelineFixture, SkinnedVerticesAreBlendedFromTheirBones)
{
    // The bytes after a normal are bone numbers counted from 1, with 0 for none, so 1 means
    // bones[0]. The first corner moves to z = -10 and the second keeps its -12. The third is half
    // of -10 and half of -20, so -15.
    const Mat44 bones[2] = {TranslationMat44(0, 0, -10), TranslationMat44(0, 0, -20)};
    PolyData d;
    d.Word(3);
    // One bone; no bone (the position as it is); two bones weighted half and half.
    d.Vec(-1, -1, 0).Vec(0, 0, 1).Byte4(1, 0, 0, 0);
    d.Vec(1, -1, -12).Vec(0, 0, 1).Byte4(0, 0, 0, 0);
    // Weights follow the bone numbers just where two bones are named. The single-bone and boneless
    // vertices above have none, so vertex records differ in length.
    d.Vec(0, 1, 0).Vec(0, 0, 1).Byte4(1, 2, 0, 0).Float(0.5f).Float(0.5f);
    // A second block follows the vertices: a word, u and v for each corner in turn. Corner 2
    // therefore has u = 2, which is checked below.
    for (int i = 0; i < 3; ++i)
        d.Word(0).Float(float(i)).Float(0.5f);
    TTextureRecord texture{1, 1};
    r->SetTexture(&texture);
    r->DrawSkinnedPolygons(d.Data(), 1, bones, 0xFF445566u);

    ASSERT_EQ(r->polygons.size(), 1u);
    const auto& v = r->polygons[0].vertices;
    EXPECT_FLOAT_EQ(v[0].w, 10.0f);
    EXPECT_FLOAT_EQ(v[1].w, 12.0f);
    EXPECT_FLOAT_EQ(v[2].w, 15.0f);
    EXPECT_FLOAT_EQ(v[2].u, 2.0f);
    EXPECT_EQ(v[0].colour, 0xFF445566u) << "unlit: the given colour";
}

TEST_F(PipelineFixture, SkinnedBackFacesAreDrawnTwoSidedWithTheirNormalsTurned)
{
    // The vertices name no bone, so this matrix is not applied to them and just fills the
    // parameter.
    const Mat44 bone = TranslationMat44(0, 0, 0);
    PolyData d;
    d.Word(3);
    // Wound away from the camera, normals pointing away from the light as well.
    d.Vec(-1, -1, -10).Vec(0, 0, -1).Byte4(0, 0, 0, 0);
    d.Vec(0, 1, -10).Vec(0, 0, -1).Byte4(0, 0, 0, 0);
    d.Vec(1, -1, -10).Vec(0, 0, -1).Byte4(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        d.Word(0).Float(0.0f).Float(0.0f);
    r->AddRenderFlags(RFLAG_GREYLIGHT);

    // First the one-sided state set up by the fixture: the same data must be culled here, or the
    // second draw would not show what two-sided drawing adds.
    r->DrawSkinnedPolygons(d.Data(), 1, &bone, 0xFF000000u);
    EXPECT_EQ(r->polygons.size(), 0u);
    EXPECT_EQ(r->GetStats().backFacesCulled, 1);

    r->SetState(RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED);
    r->DrawSkinnedPolygons(d.Data(), 1, &bone, 0xFF000000u);
    ASSERT_EQ(r->polygons.size(), 1u);
    // Grey light on a normal turned away would leave 0x80 in the channels, as in the lighting
    // test. Full white therefore shows that the normals were reversed before lighting.
    EXPECT_EQ(r->polygons[0].vertices[0].colour, 0xFFFFFFFFu) << "turned normals face the light";
}

// --- the specialised per-vertex code against the general path ------------------------------------

namespace
{
// Polygons in any vertex format: counted ones of three to six vertices when the format says so,
// spread over the view so that some are culled, some lie beyond a plane and some straddle one or two.
std::vector<uint8_t> MixedPolygons(uint32_t format, int polygons)
{
    PolyData d;
    // The seed depends on the format alone, so a failing format gets the same polygons again on
    // the next run.
    rnd_Seed(format * 7919u + 17u);
    auto unit = []() { return float(rnd_Rand()) / float(RND_MAX); };
    for (int k = 0; k < polygons; ++k)
    {
        // Counts run through 3, 4, 5, 6 in turn; formats without a count are triangles.
        const int n = (format & VFMT_COUNTED) ? 3 + k % 4 : 3;
        if (format & VFMT_COUNTED)
            d.Word(uint32_t(n));
        // In formats with a face normal this normal decides the culling, so one polygon in five is
        // made to point away whatever its winding.
        if (format & VFMT_FACENORMAL)
            d.Vec(unit() - 0.5f, unit() - 0.5f, (k % 5 == 0) ? -1.0f : 1.0f);
        const float depth = 0.5f + 60.0f * unit();  // from before the near plane to beyond the far one
        const float cx = (unit() - 0.5f) * 1.6f * depth, cy = (unit() - 0.5f) * 1.2f * depth;
        // One polygon in three is large, with a radius of 0.4 of its distance, and so is likely to
        // cross a plane. The rest are small and tend to lie wholly inside or outside.
        const float size = (k % 3 == 0 ? 0.4f : 0.05f) * depth;
        // One polygon in seven runs through its angles backwards, which reverses the winding and
        // feeds the culling in formats without a face normal.
        const bool facing = k % 7 != 0;
        for (int i = 0; i < n; ++i)
        {
            const float a = (facing ? 1.0f : -1.0f) * 6.2831853f * float(i) / float(n);
            // The depth varies from corner to corner by up to half the size, so a single polygon
            // has different w values and may cross the near or far plane.
            d.Vec(cx + size * std::cos(a), cy + size * std::sin(a), -depth + (unit() - 0.5f) * size);
            if (format & VFMT_NORMAL)
                d.Vec(unit() - 0.5f, unit() - 0.5f, unit() * 1.2f - 0.2f);
            if (format & VFMT_COLOUR)
                d.Word(uint32_t(rnd_Rand()) << 17 ^ uint32_t(rnd_Rand()) << 2 ^ uint32_t(rnd_Rand()));
            if (format & VFMT_SPECULAR)
                d.Word(uint32_t(rnd_Rand()) << 16 ^ uint32_t(rnd_Rand()) ^ 0x80000000u);
            if (format & VFMT_UV)
                d.Float(unit()).Float(unit());
        }
    }
    return d.Bytes();
}

struct DrawResult
{
    std::vector<RecordingRender::Polygon> polygons;
    TRenderStats stats;
};

// Draws the data on a render of its own, so the polygons and counters returned belong to this run
// alone. The generic flag chooses the general path; everything else must be the same for both runs
// that are compared.
DrawResult DrawMixed(bool generic, uint32_t format, uint32_t state, uint32_t renderFlags, bool textured, int sortMode,
                     bool lightSet, const std::vector<uint8_t>& data, int polygons)
{
    RecordingRender r(1 << 20, 1 << 20);
    r.Initialize(640, 480, 32);
    r.SetGenericPipeline(generic);
    TTextureRecord texture{1, 1};
    r.SetTexture(textured ? &texture : nullptr);
    r.SetState(state);
    if (renderFlags & RFLAG_ORTHOGRAPHIC)
        r.SetOrthographic(80.0f, 60.0f, 0.0f, 1.0f, 50.0f);
    // This comes after SetOrthographic, so the flags a mode passes must include RFLAG_ORTHOGRAPHIC
    // themselves, as the orthographic mode does.
    r.SetRenderFlags(renderFlags);
    r.SetLightDirection(Vec3{0.3f, -0.5f, -0.8f});
    r.SetLightColour(Vec3{1.0f, 0.9f, 0.7f});
    r.SetAmbient(0.25f);
    r.SetSortMode(sortMode);
    Mat34 world = Translation(0.3f, -0.2f, 0.5f);
    // 0.8 and 0.6 make a rotation about y, since 0.64 + 0.36 = 1, so the world matrix is neither a
    // plain move nor a scaling.
    world.rot.m[0][0] = world.rot.m[2][2] = 0.8f;
    world.rot.m[0][2] = 0.6f;
    world.rot.m[2][0] = -0.6f;
    r.SetWorldMatrix(world);
    r.SetVertexFormat(format);
    CountingLights lights;
    lights.colour = 0x00402010u;
    LightSetScope scope(lightSet ? &lights : nullptr);
    r.DrawPolygons(data.data(), polygons);
    // Needed for the modes that defer: without it their polygons would still be waiting and the
    // lists would compare as empty.
    r.FlushSortedPolygons();
    // The polygons are copied because the render is local. Their recorded state may still hold the
    // address of the local texture, so a caller should compare vertices and counters and leave
    // that pointer alone.
    DrawResult out{r.polygons, r.GetStats()};
    // The texture is declared after the render and so is destroyed before it; taking it off first
    // leaves the render without a pointer to it.
    r.SetTexture(nullptr);
    return out;
}
}  // namespace

TEST(PipelineSpecialised, EmitsWhatTheGeneralPathEmitsForEveryFormatAndLightMode)
{
    // The formats include ones with and without count, face normal, normal, colour, specular and
    // u, v. Each is drawn in all six modes, so a new specialised case should have its format in
    // this list.
    const uint32_t formats[] = {0x00, VFMT_COLOUR, 0x48, 0x4C, 0x4D, 0x49, 0x4F, 0x6C, 0x2C, 0x24, 0x04, 0x40, 0x0F, 0x6F, 0x20};
    struct Mode
    {
        const char* name;
        uint32_t state;
        uint32_t renderFlags;
        bool textured;
        int sortMode;
        bool lightSet;
    };
    const uint32_t lit = RSTATE_VERTEXCOLOUR | RSTATE_SPECULAR;
    // The modes vary what is written, how it is lit and whether drawing is deferred. The last one
    // has neither colour nor specular in its state, so positions, outcodes and u, v are what
    // remain to compare.
    const Mode modes[] = {
        {"unlit colour", RSTATE_VERTEXCOLOUR, 0, false, 0, false},
        {"coloured light, textured", lit, RFLAG_COLOUREDLIGHT, true, 0, false},
        {"coloured light with point lights, deferred", lit, RFLAG_COLOUREDLIGHT, true, 1, true},
        {"grey light, two-sided", lit | RSTATE_TWOSIDED, RFLAG_GREYLIGHT, true, 0, false},
        {"specular only, orthographic", RSTATE_SPECULAR, RFLAG_COLOUREDLIGHT | RFLAG_ORTHOGRAPHIC, false, 0, false},
        {"nothing written", RSTATE_TWOSIDED, RFLAG_GREYLIGHT, true, 1, false},
    };
    constexpr int kPolygons = 300;
    for (const uint32_t format : formats)
    {
        // The data is made once per format and given to both paths, so a difference in the results
        // cannot come from the input.
        const std::vector<uint8_t> data = MixedPolygons(format, kPolygons);
        for (const Mode& m : modes)
        {
            SCOPED_TRACE(::testing::Message() << "format 0x" << std::hex << format << ", " << m.name);
            const DrawResult want = DrawMixed(true, format, m.state, m.renderFlags, m.textured, m.sortMode, m.lightSet,
                                              data, kPolygons);
            const DrawResult got = DrawMixed(false, format, m.state, m.renderFlags, m.textured, m.sortMode, m.lightSet,
                                             data, kPolygons);
            // Compares the whole counter structure at once; the message names three counters to
            // help find the stage where the paths part.
            EXPECT_EQ(std::memcmp(&want.stats, &got.stats, sizeof(TRenderStats)), 0)
                << "clipped " << want.stats.polygonsClipped << " / " << got.stats.polygonsClipped << ", culled "
                << want.stats.backFacesCulled << " / " << got.stats.backFacesCulled << ", emitted "
                << want.stats.trianglesEmitted << " / " << got.stats.trianglesEmitted;
            // Makes sure the data reaches the clipping code: two paths that clipped nothing would
            // agree without testing it.
            EXPECT_GT(want.stats.polygonsClipped, 0);
            // Stops here on a difference, since the loop below indexes both lists with the same
            // number.
            ASSERT_EQ(want.polygons.size(), got.polygons.size());
            // Attributes that a mode does not write may hold whatever was in the pool before, so
            // colour, specular and u, v are compared just where the mode and format produce them.
            const bool colour = (m.state & RSTATE_VERTEXCOLOUR) != 0, specular = (m.state & RSTATE_SPECULAR) != 0;
            const bool uv = m.textured && (format & VFMT_UV);
            for (size_t p = 0; p < want.polygons.size(); ++p)
            {
                const auto& a = want.polygons[p].vertices;
                const auto& b = got.polygons[p].vertices;
                ASSERT_EQ(a.size(), b.size()) << "polygon " << p;
                for (size_t i = 0; i < a.size(); ++i)
                {
                    SCOPED_TRACE(::testing::Message() << "polygon " << p << ", vertex " << i);
                    // Bit for bit: the same arithmetic in the same order.
                    EXPECT_EQ(std::memcmp(&a[i].x, &b[i].x, 4 * sizeof(float)), 0);
                    EXPECT_EQ(a[i].outcode, b[i].outcode);
                    if (colour)
                    {
                        EXPECT_EQ(a[i].colour, b[i].colour);
                    }
                    if (specular)
                    {
                        EXPECT_EQ(a[i].specular, b[i].specular);
                    }
                    if (uv)
                    {
                        // Comparing the bits is stricter than comparing the floats: 0 and -0 count
                        // as different, while two equal NaN patterns count as the same.
                        EXPECT_EQ(rendertest::FloatBits(a[i].u), rendertest::FloatBits(b[i].u));
                        EXPECT_EQ(rendertest::FloatBits(a[i].v), rendertest::FloatBits(b[i].v));
                    }
                }
            }
        }
    }
}
