// The per-frame animators: sliders, rotators, flipbooks, texture scrolls and spinners, and freezing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/scene/SceneTestUtil.h"

using namespace scenetest;

namespace
{
// Reads the mesh data as 32-bit words, so an index is a count of words and not of bytes. The copy
// through memcpy avoids an unaligned or type-punned read.
float Word(const TMeshRecord* mesh, size_t wordIndex)
{
    float f;
    std::memcpy(&f, static_cast<const uint8_t*>(mesh->Data()) + wordIndex * 4, 4);
    return f;
}

// u and v of vertex i of the first polygon of a polygon-list record.
float PolygonU(const TMeshRecord* mesh, int i)
{
    // The first word sets how long the header is: the vertices start at word 4 + 3n and take six
    // words each, with u at offset 4 and v at offset 5. With n = 1, vertex 2 starts at word 7 + 12
    // = 19, so its u is word 23.
    uint32_t n;
    std::memcpy(&n, mesh->Data(), 4);
    return Word(mesh, 4 + n * 3 + size_t(i) * 6 + 4);
}
float PolygonV(const TMeshRecord* mesh, int i)
{
    uint32_t n;
    std::memcpy(&n, mesh->Data(), 4);
    return Word(mesh, 4 + n * 3 + size_t(i) * 6 + 5);
}

// Only the first vertex takes the given u and v. The third stays at (0.5, 0.25), which the scroll
// test relies on to see u move while v stands still.
std::vector<uint8_t> StripMesh(float u0, float v0)
{
    std::vector<uint8_t> out;
    hie_AppendPolygonListMesh(out, {{Vertex(0, 0, 0, 0xFFFFFF, u0, v0), Vertex(1, 0, 0, 0xFFFFFF, 0.0f, 0.0f),
                                     Vertex(1, 1, 0, 0xFFFFFF, 0.5f, 0.25f)}});
    return out;
}

// One triangle in the indexed layout, where texture coordinates belong to the triangle's corners
// and not to the shared positions. The corner u values start at 0, 0.5 and 0.5.
std::vector<uint8_t> CornerMesh()
{
    std::vector<uint8_t> out;
    const THieMeshCorner a{0, 0xFFFFFF, 0.0f, 0.0f, Vec3{0, 0, 1}};
    const THieMeshCorner b{1, 0xFFFFFF, 0.5f, 0.0f, Vec3{0, 0, 1}};
    const THieMeshCorner c{2, 0xFFFFFF, 0.5f, 0.5f, Vec3{0, 0, 1}};
    hie_AppendIndexedCornerMesh(out, {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}}, {THieMeshTriangle{{a, b, c}}});
    return out;
}

// Compares the three rotation rows and the translation row element by element, with an absolute
// tolerance, since the expected matrices are built by separate float arithmetic.
bool SameMatrix(const Mat34& a, const Mat34& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.At(r, c) - b.At(r, c)) > tolerance)
                return false;
    return true;
}
}  // namespace

class HierarchyAnimateTest : public SceneTest
{
protected:
    // One animated transform (node 0) over one mesh (node 1).
    std::unique_ptr<THierarchy> Animated(const std::string& animator, const Mat34& matrix,
                                         const std::vector<uint8_t>& mesh = StripMesh(0.0f, 0.0f))
    {
        // Both assets have to be registered before the hierarchy is constructed, because the
        // descriptor refers to them by name only. The animator reaches node 0 through the name
        // attached to its matrix.
        AddAsset("node.anim", animator);
        AddAsset("mesh.msh", mesh);
        THieWriteDesc desc;
        desc.matrices = {Matrix(matrix, "node.anim")};
        desc.meshCount = 1;
        desc.meshNames = {"mesh.msh"};
        desc.nodes = {Node(HNODE_TRANSFORM, 0, 1), Node(HNODE_MESH, 0)};
        AddAsset("anim.hie", hie_WriteDescriptor(desc));
        return std::make_unique<THierarchy>("anim.hie", "", "", "", "");
    }
};

// The fields after the type number are axis, position, speed, minimum and maximum, counted from 0.
// A step that overshoots stops at the bound and reverses the speed; the excess is not reflected
// back. From 1.0 at 2.5 for 0.4 s the slider would reach 2.0, so it is held at 1.5 with speed
// -2.5.
TEST_F(HierarchyAnimateTest, SlidersMoveAlongTheirAxisAndBounceAtTheEnds)
{
    struct Case
    {
        const char* what;
        int axis;
        float speed;
        float dt;
        float position;  // expected
        float newSpeed;
    };
    const Case cases[] = {
        {"inside the range", 1, 2.5f, 0.1f, 1.25f, 2.5f},
        {"past the maximum", 1, 2.5f, 0.4f, 1.5f, -2.5f},
        {"below the minimum", 1, -2.5f, 0.4f, 0.5f, 2.5f},
        {"along x", 0, 1.0f, 0.25f, 1.25f, 1.0f},
        {"along z", 2, -1.0f, 0.25f, 0.75f, -1.0f},
    };
    for (const Case& c : cases)
    {
        auto h = Animated(hie_WriteAnimator(8, {THieAnimatorField::Int(c.axis), THieAnimatorField::Float(1.0f),
                                                THieAnimatorField::Float(c.speed), THieAnimatorField::Float(0.5f),
                                                THieAnimatorField::Float(1.5f)}),
                          Translation(10.0f, 20.0f, 30.0f));
        h->Animate(c.dt, 1.0f);
        const THierarchyNode& node = h->m_pNodes[0];
        EXPECT_FLOAT_EQ(node.GetFieldFloat(1), c.position) << c.what;
        EXPECT_FLOAT_EQ(node.GetFieldFloat(2), c.newSpeed) << c.what;
        // The matrix moves by the change in position and is not set to the position itself: a
        // slider going from 1.0 to 1.25 on y takes the translation from 20 to 20.25.
        Vec3 expected{10.0f, 20.0f, 30.0f};
        (c.axis == 0 ? expected.x : c.axis == 1 ? expected.y : expected.z) += c.position - 1.0f;
        EXPECT_FLOAT_EQ(h->m_pMatrices[0].pos.x, expected.x) << c.what;
        EXPECT_FLOAT_EQ(h->m_pMatrices[0].pos.y, expected.y) << c.what;
        EXPECT_FLOAT_EQ(h->m_pMatrices[0].pos.z, expected.z) << c.what;
    }
}

TEST_F(HierarchyAnimateTest, FrozenSlidersStayAndThawedOnesMoveOnTheSameAxis)
{
    auto h = Animated("8 I 1 F 1.0 F 2.5 F 0.5 F 1.5", Translation(0.0f, 0.0f, 0.0f));
    h->FreezeAnimators(true);
    h->Animate(0.1f, 1.0f);
    EXPECT_EQ(h->m_pMatrices[0].pos.y, 0.0f);
    EXPECT_EQ(h->m_pNodes[0].GetFieldFloat(1), 1.0f);
    h->FreezeAnimators(false);
    // Thawing has to give back the axis as it was, or the next step would move the wrong component
    // or none.
    EXPECT_EQ(h->m_pNodes[0].GetFieldInt(0), 1);
    h->Animate(0.1f, 1.0f);
    EXPECT_FLOAT_EQ(h->m_pMatrices[0].pos.y, 0.25f);
}

// The speed is in degrees per second, so 2 s at 45 makes a quarter turn. An axis that is negative
// or not known leaves the matrix as it was.
TEST_F(HierarchyAnimateTest, RotatorsTurnAboutTheirAxisUnlessFrozen)
{
    struct Case
    {
        const char* what;
        int axis;
        bool freeze;
        bool thaw;
        bool turns;
    };
    const Case cases[] = {
        {"about z", 2, false, false, true},
        {"frozen", 2, true, false, false},
        {"frozen then thawed", 2, true, true, true},
        {"negative axis", -1, false, false, false},
        {"unknown axis", 5, false, false, false},
    };
    for (const Case& c : cases)
    {
        auto h = Animated(hie_WriteAnimator(7, {THieAnimatorField::Int(c.axis), THieAnimatorField::Int(0),
                                                THieAnimatorField::Float(45.0f)}),
                          Translation(3.0f, 0.0f, 0.0f));
        if (c.freeze)
            h->FreezeAnimators(true);
        if (c.thaw)
            h->FreezeAnimators(false);
        h->Animate(2.0f, 1.0f);
        Mat34 expected = Translation(3.0f, 0.0f, 0.0f);
        if (c.turns)
        {
            Mat34 turn = Translation(0.0f, 0.0f, 0.0f);
            turn.RotateZ(2.0f * 45.0f * HIERARCHY_DEGREES);
            // Only the rotation part is replaced. Had the quarter turn been applied to the
            // translation too, x would no longer be 3.
            expected.rot = turn.rot;
        }
        EXPECT_TRUE(SameMatrix(h->m_pMatrices[0], expected)) << c.what;
        EXPECT_EQ(h->m_pMatrices[0].pos.x, 3.0f) << c.what << ": the translation is not turned";
    }
}

// The start is turned about x and the animator turns about y. Rotations about different axes do
// not commute, so the swapped order would give another matrix and fail here.
TEST_F(HierarchyAnimateTest, RotationIsAppliedBeforeTheOldOne)
{
    Mat34 start = Translation(0.0f, 0.0f, 0.0f);
    start.RotateX(0.5f);
    auto h = Animated("7 I 1 I 0 F 10.0", start);
    h->Animate(1.0f, 1.0f);
    Mat34 expected;
    expected.SetIdentity();
    expected.RotateY(10.0f * HIERARCHY_DEGREES);
    expected.Multiply(&expected, start);
    EXPECT_TRUE(SameMatrix(h->m_pMatrices[0], expected));
}

// The fields are enable, frame count, frames per second and elapsed time. At 10 frames per second,
// 0.1 s is one frame and 0.05 s is none.
TEST_F(HierarchyAnimateTest, FlipbooksStepTheirMeshAcrossTheTexture)
{
    struct Case
    {
        const char* what;
        int enable;
        int frames;
        float dt;
        float u0, v0;          // first vertex before
        float u, v;            // and after
    };
    // Eight frames lie in four columns and two rows, so a step adds 0.25 to u, and leaving the
    // last column resets u and adds 0.5 to v. Four frames lie two by two, with steps of 0.5. A
    // step past either end wraps round the whole grid.
    const Case cases[] = {
        {"one frame of eight", 1, 8, 0.1f, 0.25f, 0.0f, 0.5f, 0.0f},
        {"into the next row", 1, 8, 0.1f, 0.75f, 0.0f, 0.0f, 0.5f},
        {"past the last row", 1, 8, 0.1f, 0.75f, 0.5f, 0.0f, 0.0f},
        {"one frame of four", 1, 4, 0.1f, 0.0f, 0.0f, 0.5f, 0.0f},
        {"no frame yet", 1, 8, 0.05f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"six frames are not stepped", 1, 6, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"disabled", 0, 8, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"backwards wraps to the last frame", 1, 8, -0.1f, 0.0f, 0.0f, 0.75f, 0.5f},
    };
    for (const Case& c : cases)
    {
        auto h = Animated(hie_WriteAnimator(9, {THieAnimatorField::Int(c.enable), THieAnimatorField::Int(c.frames),
                                                THieAnimatorField::Float(10.0f), THieAnimatorField::Float(0.0f)}),
                          Translation(0.0f, 0.0f, 0.0f), StripMesh(c.u0, c.v0));
        h->Animate(c.dt, 1.0f);
        const TMeshRecord* mesh = h->m_ppMeshes[0];
        EXPECT_FLOAT_EQ(PolygonU(mesh, 0), c.u) << c.what;
        EXPECT_FLOAT_EQ(PolygonV(mesh, 0), c.v) << c.what;
        if (c.enable)
        {
            // Holds even where no picture changes, as with six frames or half a frame, and a
            // negative step leaves a negative time.
            EXPECT_FLOAT_EQ(h->m_pNodes[0].GetFieldFloat(3), c.dt) << c.what << ": the time moves on";
        }
    }
}

TEST_F(HierarchyAnimateTest, FlipbooksLeaveIndexedCornerMeshesAlone)
{
    auto h = Animated("9 I 1 I 8 F 10.0 F 0.0", Translation(0.0f, 0.0f, 0.0f), CornerMesh());
    // A copy is needed because animators edit the mesh data in place. It spans the vertex count,
    // three positions of 12 bytes and one triangle of 96.
    std::vector<uint8_t> before(static_cast<const uint8_t*>(h->m_ppMeshes[0]->Data()),
                                static_cast<const uint8_t*>(h->m_ppMeshes[0]->Data()) + 4 + 36 + 96);
    // Long enough for one whole frame, so a polygon-list mesh would have stepped here.
    h->Animate(0.1f, 1.0f);
    EXPECT_EQ(std::memcmp(before.data(), h->m_ppMeshes[0]->Data(), before.size()), 0);
}

TEST_F(HierarchyAnimateTest, TextureScrollsMoveEveryVertexAndCorner)
{
    {
        auto h = Animated("13 F 0.5", Translation(0.0f, 0.0f, 0.0f));
        // The shift is speed times time times factor: 0.5 * 0.2 * 2.0 = 0.2, added to u only. The
        // third vertex goes from 0.5 to 0.7.
        h->Animate(0.2f, 2.0f);
        EXPECT_FLOAT_EQ(PolygonU(h->m_ppMeshes[0], 0), 0.2f);
        EXPECT_FLOAT_EQ(PolygonU(h->m_ppMeshes[0], 2), 0.7f);
        EXPECT_FLOAT_EQ(PolygonV(h->m_ppMeshes[0], 2), 0.25f);
    }
    {
        auto h = Animated("13 F 0.5", Translation(0.0f, 0.0f, 0.0f), CornerMesh());
        h->Animate(0.2f, 2.0f);
        // Corner u values follow the vertex count, the nine position words and the triangle's normal,
        // indices and colours.
        EXPECT_FLOAT_EQ(Word(h->m_ppMeshes[0], 1 + 9 + 9), 0.2f);
        EXPECT_FLOAT_EQ(Word(h->m_ppMeshes[0], 1 + 9 + 11), 0.7f);
        EXPECT_FLOAT_EQ(Word(h->m_ppMeshes[0], 1 + 9 + 13), 0.7f);
        // Sliders and rotators resume after a thaw, but a scroll does not: were the speed
        // restored, the last step would bring this u to 0.4.
        h->FreezeAnimators(true);
        h->Animate(0.2f, 2.0f);
        h->FreezeAnimators(false);
        h->Animate(0.2f, 2.0f);
        EXPECT_FLOAT_EQ(Word(h->m_ppMeshes[0], 1 + 9 + 9), 0.2f) << "freezing zeroes the speed for good";
    }
}

// The angle is speed times time times factor, in radians and without the degree conversion
// rotators use: 2.0 * 0.25 * 0.5 = 0.25.
TEST_F(HierarchyAnimateTest, SpinnersTurnAboutXByFactoredSpeed)
{
    auto h = Animated("14 F 2.0", Translation(1.0f, 2.0f, 3.0f));
    h->Animate(0.25f, 0.5f);
    Mat34 expected = Translation(0.0f, 0.0f, 0.0f);
    expected.RotateX(0.25f);
    expected.pos = Vec3{1.0f, 2.0f, 3.0f};
    EXPECT_TRUE(SameMatrix(h->m_pMatrices[0], expected));
}

TEST_F(HierarchyAnimateTest, SwitchedNodesFreezeOffAndThawOn)
{
    auto h = Animated("15 I 7", Translation(0.0f, 0.0f, 0.0f));
    h->FreezeAnimators(true);
    EXPECT_EQ(h->m_pNodes[0].GetWord0(), 0u);
    h->Draw(0, VIS_INSIDE);
    EXPECT_TRUE(m_pRender->draws.empty());
    h->FreezeAnimators(false);
    // Thawing writes 1 and does not bring back the 7 the animator text gave.
    EXPECT_EQ(h->m_pNodes[0].GetWord0(), 1u);
    h->Draw(0, VIS_INSIDE);
    EXPECT_EQ(m_pRender->draws.size(), 1u);
}

// Animator state that has run off the ends of its ranges is held there, never converted out of range.
TEST_F(HierarchyAnimateTest, ExtremeAnimatorStateIsClampedNotWrapped)
{
    // An integer speed of the lowest value bounces to the highest one, not back to itself.
    auto slider = Animated("8 I 1 F 1.0 I -2147483648 F 0.5 F 1.5", Translation(0.0f, 0.0f, 0.0f));
    // The step goes far below the minimum, so the position is held at 0.5 and the speed is
    // reversed. Plain negation of the lowest integer does not fit in 32 bits, hence the highest
    // value.
    slider->Animate(1.0f, 1.0f);
    EXPECT_EQ(slider->m_pNodes[0].GetFieldInt(2), INT32_MAX);
    EXPECT_FLOAT_EQ(slider->m_pNodes[0].GetFieldFloat(1), 0.5f);

    // An integer position beyond the integer range stops at its end.
    const std::string e30 = "1" + std::string(30, '0') + ".0", e38 = "1" + std::string(38, '0') + ".0";
    // The bounds of 1e38 either way are wide enough that the slider's own range does not stop a
    // step of 1e30. What is left to limit the position is the conversion back to its integer
    // field.
    auto pushed = Animated("8 I 1 I 0 F " + e30 + " F -" + e38 + " F " + e38, Translation(0.0f, 0.0f, 0.0f));
    pushed->Animate(1.0f, 1.0f);
    EXPECT_EQ(pushed->m_pNodes[0].GetFieldInt(1), INT32_MAX);

    // A flipbook whose frame count overflows every integer still leaves its texture coordinates in range.
    auto flip = Animated("9 I 1 I 8 F 3" + std::string(38, '0') + ".0 F 0.0", Translation(0.0f, 0.0f, 0.0f),
                         StripMesh(0.0f, 0.0f));
    // The rate of 3e38 still fits a float, but multiplied by 1e30 seconds it does not.
    flip->Animate(1e30f, 1.0f);
    const float u = PolygonU(flip->m_ppMeshes[0], 0);
    // Together the two checks also reject a NaN, which fails every ordered comparison.
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
}
