// Throughput of the hot math leaves: matrix products, point transforms and quaternion slerp.
#include <benchmark/benchmark.h>

#include <vector>

#include "library/math/MathTypes.h"

namespace
{

// Times small matrix, pose and quaternion operations on fixed sample values. Inputs are made
// before each timed loop, and results are handed to DoNotOptimize so that the compiler has to
// produce them. Where a benchmark does several operations per iteration, it reports items, so its
// rate is per product or per point.
Mat34 SampleMatrix(float a)
{
    Mat34 m;
    m.SetIdentity();
    m.RotateX(a);
    m.RotateY(a * 0.7f);
    m.RotateZ(a * 1.3f);
    m.pos = Vec3{a, -2.0f * a, 0.5f};
    return m;
}

std::vector<Vec3> SamplePoints(int n)
{
    // n must not be negative, as the cast would turn it into a huge size. Point 10 is (0.1, 0.8,
    // 1.5), the last from 0.5 x (10 % 7).
    std::vector<Vec3> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        pts[static_cast<size_t>(i)] = Vec3{0.01f * i, 1.0f - 0.02f * i, 0.5f * (i % 7)};
    return pts;
}

void BM_Mat34Multiply(benchmark::State& state)
{
    const Mat34 a = SampleMatrix(0.3f);
    const Mat34 b = SampleMatrix(-1.1f);
    Mat34 out;
    for (auto _ : state)
    {
        a.Multiply(&out, b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mat34Multiply);

// A node chain as the hierarchy walks it: each world matrix = local x parent world, in place.
void BM_Mat34MultiplyChainInPlace(benchmark::State& state)
{
    const Mat34 local = SampleMatrix(0.05f);
    for (auto _ : state)
    {
        // Starting again from identity gives each iteration the same 64 products. world is both
        // right operand and output, so Multiply has to read what it needs before overwriting it.
        Mat34 world;
        world.SetIdentity();
        for (int i = 0; i < 64; ++i)
            local.Multiply(&world, world);
        benchmark::DoNotOptimize(world);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Mat34MultiplyChainInPlace);

void BM_Mat44Multiply(benchmark::State& state)
{
    Mat44 a, b, out;
    // The same two transforms as in BM_Mat34Multiply, so the two times can be set side by side.
    SampleMatrix(0.3f).GetMat44(&a);
    SampleMatrix(-1.1f).GetMat44(&b);
    for (auto _ : state)
    {
        a.Multiply(&out, b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mat44Multiply);

void BM_Mat34TransformPoints(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const Mat34 m = SampleMatrix(0.3f);
    const std::vector<Vec3> in = SamplePoints(n);
    std::vector<Vec3> out(in.size());
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            m.TransformPoint(&out[static_cast<size_t>(i)], in[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Mat34TransformPoints)->Arg(64)->Arg(4096);

void BM_PoseTransformPoints(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The quaternion has unit length: 0.01 + 0.04 + 0.09 + 0.86 = 1.
    Pose pose{Quat{0.1f, 0.2f, 0.3f, 0.9273618f}, Vec3{1.0f, 2.0f, 3.0f}};
    const std::vector<Vec3> in = SamplePoints(n);
    std::vector<Vec3> out(in.size());
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
            pose.TransformPoint(&out[static_cast<size_t>(i)], in[static_cast<size_t>(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PoseTransformPoints)->Arg(4096);

void BM_QuatSlerp(benchmark::State& state)
{
    Quat a{0.0f, 0.0f, 0.0f, 1.0f};
    Quat b = a;
    b.RotateAxis(Vec3{1.0f, 2.0f, 3.0f}, 1.2f);
    float t = 0.0f;
    Quat out;
    for (auto _ : state)
    {
        quat_Slerp(a, b, t, &out);
        benchmark::DoNotOptimize(out);
        // t sweeps the range in about a thousand steps, so the time is an average over it. The
        // wrap comes before the next call, which keeps the t passed to the slerp within 0 to 1.
        t += 0.001f;
        if (t > 1.0f)
            t = 0.0f;
    }
}
BENCHMARK(BM_QuatSlerp);

void BM_QuatToMat33(benchmark::State& state)
{
    Quat q{0.1f, 0.2f, 0.3f, 0.9273618f};
    Mat33 m;
    for (auto _ : state)
    {
        // Makes the compiler treat q as possibly changed, so the conversion cannot be worked out
        // once and moved out of the loop.
        benchmark::DoNotOptimize(q);
        quat_ToMat33(q, &m);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_QuatToMat33);

}  // namespace
