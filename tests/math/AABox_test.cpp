// Axis-aligned box overlap, transform, union, growth and longest axis.
#include <gtest/gtest.h>

#include <cmath>

#include "MathTestUtil.h"
#include "library/math/MathTypes.h"

namespace
{

TEST(MathBox, Overlaps)
{
    // Boxes are given as centre and half extents, so this one runs from -1 to 1 on each axis. A
    // box at x = 2 with half 1 starts at 1 and only touches it, which does not count as overlap;
    // at 1.999 it does.
    const AABox unit{{0, 0, 0}, {1, 1, 1}};
    struct Case
    {
        const char* name;
        AABox other;
        bool overlaps;
    };
    const Case cases[] = {
        {"same box", unit, true},
        {"inside", {{0.2f, 0.1f, -0.3f}, {0.1f, 0.1f, 0.1f}}, true},
        {"shares the x face", {{2, 0, 0}, {1, 1, 1}}, false},
        {"shares the z face from below", {{0, 0, -3}, {1, 1, 2}}, false},
        {"overlaps slightly in x", {{1.999f, 0, 0}, {1, 1, 1}}, true},
        {"apart in y only", {{0, 3, 0}, {1, 1, 1}}, false},
        {"touches on an edge", {{2, 2, 0}, {1, 1, 1}}, false},
        {"flat box through the middle", {{0, 0, 0}, {5, 0, 5}}, true},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(unit.Overlaps(k.other), k.overlaps);
        // Asked both ways round, since the answer must not depend on which box is the caller.
        EXPECT_EQ(k.other.Overlaps(unit), k.overlaps);
    }
}

TEST(MathBox, LongestAxis)
{
    // Ties are settled in a fixed order, z before x and x before y, so code that splits along this
    // axis gives the same result each time.
    struct Case
    {
        Vec3 half;
        int axis;
    };
    const Case cases[] = {
        {{2, 1, 2}, 2},  // x and z tie: z
        {{2, 2, 1}, 0},  // x and y tie above z: x
        {{1, 1, 1}, 2},  // all equal: z
        {{1, 2, 2}, 2},  // y and z tie: z
        {{3, 1, 1}, 0},
        {{1, 3, 1}, 1},
        {{1, 1, 3}, 2},
        {{2, 3, 2}, 1},  // x and z tie under y: y
        {{3, 4, 1}, 1},
    };
    for (const Case& k : cases)
    {
        const AABox b{{0, 0, 0}, k.half};
        EXPECT_EQ(b.LongestAxis(), k.axis) << k.half.x << " " << k.half.y << " " << k.half.z;
    }
}

TEST(MathBox, TransformedUnderRotationAndTranslation)
{
    const AABox cube{{1, 0, 0}, {0.5f, 0.5f, 0.5f}};
    Mat34 m;
    m.SetIdentity();
    mat33_RotationZ(&m.rot, MATH_PI / 4.0f);
    m.pos = Vec3{0, 0, 10};
    AABox out;
    cube.GetTransformed(&out, m);
    // The centre (1, 0) turned by 45 degrees lands on (r, r) with r = 0.7071. Each half extent in
    // x and y is 0.5r + 0.5r = r, while z keeps 0.5 and moves up by 10.
    const float r = std::sqrt(0.5f);
    ExpectVecNear(out.half, Vec3{r, r, 0.5f}, 1e-5f);
    ExpectVecNear(out.centre, Vec3{r, r, 10}, 1e-5f);

    // A skewed box: each half extent gathers |R_ij| h_i over the source axes.
    const AABox slab{{0, 0, 0}, {2, 0.5f, 1}};
    // A quarter turn about x swaps the y and z extents: (2, 0.5, 1) becomes (2, 1, 0.5).
    mat33_RotationX(&m.rot, MATH_PI / 2.0f);
    m.pos = Vec3{0, 0, 0};
    AABox a;
    slab.GetTransformed(&a, m);
    ExpectVecNear(a.half, Vec3{2, 1, 0.5f}, 1e-6f);
    // In place.
    AABox b = slab;
    // The output is the box itself, so the source must be read before it is overwritten. The same
    // sums give the same floats, hence the tolerance of 0.
    b.GetTransformed(&b, m);
    ExpectVecNear(b.half, a.half, 0.0f);
    ExpectVecNear(b.centre, a.centre, 0.0f);
}

TEST(MathBox, UnionAndAddPoint)
{
    const AABox a{{0, 0, 0}, {1, 1, 1}};
    const AABox b{{3, -1, 0.5f}, {1, 0.5f, 0.25f}};
    AABox u;
    a.GetUnion(&u, b);
    // x: -1..4, y: -1.5..1, z: -1..1
    ExpectVecNear(u.centre, Vec3{1.5f, -0.25f, 0}, 0.0f);
    // For x, (-1 + 4) / 2 = 1.5 is the centre and (4 + 1) / 2 = 2.5 the half extent. These values
    // are exact in floats.
    ExpectVecNear(u.half, Vec3{2.5f, 1.25f, 1}, 0.0f);
    AABox self = a;
    self.GetUnion(&self, b);
    ExpectVecNear(self.centre, u.centre, 0.0f);
    ExpectVecNear(self.half, u.half, 0.0f);
    AABox other = b;
    // Here the output is the other operand, the second way in which the boxes may share storage.
    a.GetUnion(&other, other);
    ExpectVecNear(other.centre, u.centre, 0.0f);
    ExpectVecNear(other.half, u.half, 0.0f);

    AABox g = a;
    g.AddPoint(Vec3{3, 0, -0.5f});  // grows in +x only
    ExpectVecNear(g.centre, Vec3{1, 0, 0}, 0.0f);
    ExpectVecNear(g.half, Vec3{2, 1, 1}, 0.0f);
    g.AddPoint(Vec3{0, 0, 0});  // inside: unchanged
    ExpectVecNear(g.centre, Vec3{1, 0, 0}, 0.0f);
    ExpectVecNear(g.half, Vec3{2, 1, 1}, 0.0f);
    g.AddPoint(Vec3{-2, -3, 5});
    // x now runs from -2 to 3, y from -3 to 1 and z from -1 to 5, so the low side grows in x and y
    // and the high side in z.
    ExpectVecNear(g.centre, Vec3{0.5f, -1, 2}, 0.0f);
    ExpectVecNear(g.half, Vec3{2.5f, 2, 3}, 0.0f);
}

}  // namespace
