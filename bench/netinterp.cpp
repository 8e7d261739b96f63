// The network state interpolator's cost for a full game's cars: 16 cars, each receiving a state every
// network frame of 0.04 s, as a client takes them.
//
// BM_InterpolatorFrame: one frame of the 16: AddFrame of the new state, CalcInterpolants from the
// body's motion at the previous frame's time, Snap at this frame's, and the dynamics' move of the body
// to the pose Snap set (AdvanceFrame); allocs_per_frame is its allocations a frame (goal 0).
//
// BM_PlainCubicLoop: the same frame written out over plain arrays: the two newest states, the target
// extrapolated from them, the cubic from the car's position and velocity evaluated at the frame's
// time, the target orientation turned by the spin, the slerp to it, the velocity and spin given to
// the car and its model position. Both sides give the same poses and velocities for every car over
// the states' table and its wrap (checked before timing).
//
// BM_InterpolatorVsPlain: a batch of frames of each side in each iteration, timed apart so that they
// see the same machine load: "x plain" is the interpolator's time over the loop's (goal <= 3).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "Network/NetInterpolator.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchClock.h"
#include "library/dynamics/TRigidBody.h"

namespace
{
constexpr int32_t kCars = 16;
// States made before timing, taken in turn; the frame numbers go on rising past the table's end.
constexpr int32_t kStates = 256;
constexpr float kStep = NETINTERP_FRAME_SECONDS;

struct State
{
    Vec3 position, velocity, spin;
    Quat orientation;
};

// Car i drives a circle of its own radius and speed, a little up and down.
State StateAt(int32_t car, int32_t frame)
{
    const float radius = 20.0f + float(car);
    const float rate = 0.3f + 0.05f * float(car);
    const float t = float(frame % kStates) * kStep;
    const float a = rate * t;
    State s;
    s.position = Vec3{radius * std::cos(a), 0.5f + 0.2f * std::sin(3.0f * a), radius * std::sin(a)};
    s.velocity = Vec3{-radius * rate * std::sin(a), 0.6f * rate * std::cos(3.0f * a), radius * rate * std::cos(a)};
    s.spin = Vec3{0.0f, -rate, 0.0f};
    s.orientation = Quat{0.0f, std::sin(-a * 0.5f), 0.0f, std::cos(-a * 0.5f)};
    return s;
}

struct Table
{
    std::array<std::array<State, kStates>, kCars> states;
    Table()
    {
        for (int32_t c = 0; c < kCars; ++c)
            for (int32_t f = 0; f < kStates; ++f)
                states[size_t(c)][size_t(f)] = StateAt(c, f);
    }
    const State& At(int32_t car, int32_t frame) const { return states[size_t(car)][size_t(frame % kStates)]; }
};

struct Car
{
    TRigidBody body;
    NetInterpolator interp;
};

// The interpolator side: the cars' bodies and their interpolators, at network frame `frame`.
struct InterpolatedCars
{
    std::array<Car, kCars> cars;
    // From the second: the first frame's previous time would be 0, which the interpolator takes for
    // no time at all.
    int32_t frame = 2;

    void Frame(const Table& table)
    {
        const float last = float(frame - 1) * kStep;
        const float now = float(frame) * kStep;
        for (int32_t c = 0; c < kCars; ++c)
        {
            Car& car = cars[size_t(c)];
            const State& s = table.At(c, frame);
            car.interp.AddFrame(frame, s.position, s.velocity, s.orientation, s.spin);
            car.interp.CalcInterpolants(&car.body, last);
            car.interp.Snap(&car.body, now);
            car.body.AdvanceFrame();
        }
        ++frame;
    }
};

// The plain side: the same frame in plain arrays, written out: the target, the cubic, its point,
// the turned target orientation, the slerp to it, and the body's next pose and velocities.
struct PlainCars
{
    struct Frame2
    {
        Vec3 position, velocity, spin;
        Quat orientation;
        float time;
        bool valid;
    };
    std::array<Frame2, kCars> prev{}, next{};
    std::array<Vec3, kCars> pos{}, prevPos{}, modelPos{}, velocity{}, spin{};
    std::array<Quat, kCars> q{};
    std::array<bool, kCars> placed{};
    Vec3 com{};
    int32_t frame = 2;

    PlainCars()
    {
        for (Quat& o : q)
            o = Quat{0, 0, 0, 1};
    }

    static Quat Mul(const Quat& a, const Quat& b)
    {
        return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    static Quat Unit(const Quat& a)
    {
        const float inv = 1.0f / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w);
        return Quat{a.x * inv, a.y * inv, a.z * inv, a.w * inv};
    }

    void Frame(const Table& table)
    {
        const float lead = NETINTERP_DEFAULT_LEAD, w = NETINTERP_DEFAULT_WINDOW;
        const float t0 = float(frame - 1) * kStep + lead;
        const float now = float(frame) * kStep;
        for (size_t c = 0; c < size_t(kCars); ++c)
        {
            const State& s = table.At(int32_t(c), frame);
            prev[c] = next[c];
            next[c] = Frame2{s.position, s.velocity, s.spin, s.orientation, float(uint32_t(frame)) * kStep, true};
            const Frame2& n = next[c];

            // The target and the cubic to it.
            const Vec3 u = (pos[c] - prevPos[c]) * (1.0f / kStep);
            const float tau = t0 - n.time + w;
            Vec3 p = n.position + n.velocity * tau, v = n.velocity;
            const float d = prev[c].time - n.time;
            if (prev[c].valid && d < -0.0001f)
            {
                const Vec3 a = (prev[c].position - n.velocity * d - n.position) * (1.0f / (d * d));
                p = n.position + n.velocity * tau + a * (tau * tau);
                v = n.velocity + a * (2.0f * tau);
            }
            const Vec3 j = ((v + u) * (w * 0.5f) + pos[c] - p) * (12.0f / (w * w * w));
            const Vec3 acc = ((v - u) - j * (w * w * 0.5f)) * (1.0f / w);
            Quat target = n.orientation;
            const Vec3 turn = n.spin * (t0 + w - n.time);
            const float turnSq = turn.x * turn.x + turn.y * turn.y + turn.z * turn.z;
            if (turnSq > 0.0f)
            {
                const float angle = std::sqrt(turnSq);
                const float sh = std::sin(angle * 0.5f) / angle;
                target = Unit(Mul(Quat{turn.x * sh, turn.y * sh, turn.z * sh, std::cos(angle * 0.5f)}, target));
            }
            if (q[c].x * target.x + q[c].y * target.y + q[c].z * target.z + q[c].w * target.w < 0.0f)
                target = Quat{-target.x, -target.y, -target.z, -target.w};

            // The point of the curve at the frame's time.
            const float t = std::fmin(now - t0 + lead, w);
            const Vec3 at = pos[c] + u * t + acc * (t * t * 0.5f) + j * (t * t * t * (1.0f / 6.0f));
            Quat turned = q[c];
            const float dot = std::fmax(-1.0f, std::fmin(1.0f, q[c].x * target.x + q[c].y * target.y +
                                                                 q[c].z * target.z + q[c].w * target.w));
            const float theta = std::acos(dot);
            const float sinTheta = std::sin(theta);
            if (sinTheta >= 0.00001f && dot >= -0.999999f)
            {
                const float wa = std::sin((1.0f - t / w) * theta) / sinTheta;
                const float wb = std::sin(t / w * theta) / sinTheta;
                turned = Quat{q[c].x * wa + target.x * wb, q[c].y * wa + target.y * wb, q[c].z * wa + target.z * wb,
                              q[c].w * wa + target.w * wb};
            }
            turned = Unit(turned);

            if (!placed[c])
            {
                // The first state places the car at rest, as the interpolator's pending snap does.
                velocity[c] = spin[c] = Vec3{0, 0, 0};
                placed[c] = true;
                prevPos[c] = pos[c] = at;
            }
            else
            {
                velocity[c] = n.velocity * 0.8f + (at - pos[c]) * (0.1f / kStep) + velocity[c] * 0.1f;
                if (!std::isfinite(velocity[c].x) || !std::isfinite(velocity[c].y) || !std::isfinite(velocity[c].z))
                    velocity[c] = Vec3{0, 0, 0};
                Quat r = Mul(turned, Quat{-q[c].x, -q[c].y, -q[c].z, q[c].w});
                if (r.w < 0.0f)
                    r = Quat{-r.x, -r.y, -r.z, -r.w};
                const float axisLength = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
                const float angle = axisLength > 0.0f ? 2.0f * std::acos(r.w) : 0.0f;
                spin[c] = angle > 0.0f ? Vec3{r.x, r.y, r.z} * (angle / (axisLength * kStep)) : Vec3{0, 0, 0};
                prevPos[c] = pos[c];
                pos[c] = at;
            }
            // The model's origin behind the centre of mass.
            const Quat cq =
                Mul(Mul(turned, Quat{com.x, com.y, com.z, 0.0f}), Quat{-turned.x, -turned.y, -turned.z, turned.w});
            modelPos[c] = at - Vec3{cq.x, cq.y, cq.z};
            q[c] = turned;
        }
        ++frame;
    }
};

// Frames a timed batch holds: a clock read costs about as much as the plain side's frame.
constexpr int32_t kBatch = 32;

bool Near(const Vec3& a, const Vec3& b, float tolerance)
{
    return (a - b).Length() < tolerance;
}

struct Bench
{
    Table table;
    InterpolatedCars interp;
    PlainCars plain;
    bool agree = false;

    Bench()
    {
        const Vec3 com{0.0f, 0.3f, 0.2f};
        for (Car& car : interp.cars)
            car.body.m_centreOfMass = com;
        plain.com = com;
        // Both sides from the same start agree on every car's pose and velocities, frame after frame,
        // the table's wrap included.
        agree = true;
        for (int32_t f = 0; f < kStates + 64 && agree; ++f)
        {
            interp.Frame(table);
            plain.Frame(table);
            for (size_t c = 0; c < size_t(kCars); ++c)
            {
                const TRigidBody& body = interp.cars[c].body;
                agree = agree && Near(body.m_pose.pos, plain.pos[c], 1e-3f) &&
                        std::fabs(quat_Dot(body.m_pose.q, plain.q[c])) > 0.9999f &&
                        Near(body.m_modelPose.pos, plain.modelPos[c], 1e-3f) &&
                        Near(body.m_velocity, plain.velocity[c], 1e-2f) &&
                        Near(body.m_angularVelocity, plain.spin[c], 1e-2f);
            }
        }
    }
};

Bench* Ready(benchmark::State& state)
{
    static std::unique_ptr<Bench> s_Bench = std::make_unique<Bench>();
    if (!s_Bench->agree)
    {
        state.SkipWithError("the interpolator and the plain loop put the cars in different places");
        return nullptr;
    }
    return s_Bench.get();
}

void BM_InterpolatorFrame(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    const uint64_t before = benchalloc::Count();
    for (auto _ : state)
    {
        b->interp.Frame(b->table);
        benchmark::DoNotOptimize(b->interp.cars[0].body.m_pose);
    }
    const double frames = double(state.iterations());
    state.counters["allocs_per_frame"] = double(benchalloc::Count() - before) / (frames > 0 ? frames : 1);
    state.SetItemsProcessed(state.iterations() * kCars);
}
BENCHMARK(BM_InterpolatorFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainCubicLoop(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    for (auto _ : state)
    {
        b->plain.Frame(b->table);
        benchmark::DoNotOptimize(b->plain.pos.data());
    }
    state.SetItemsProcessed(state.iterations() * kCars);
}
BENCHMARK(BM_PlainCubicLoop)->Unit(benchmark::kMicrosecond);

// A batch of frames of each side in each iteration, timed apart: "x plain" the interpolator's time
// over the loop's, the counters each side's mean frame.
void BM_InterpolatorVsPlain(benchmark::State& state)
{
    Bench* b = Ready(state);
    if (!b)
        return;
    double ownSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state)
    {
        const double t0 = bench_ThreadSeconds();
        for (int32_t i = 0; i < kBatch; ++i)
        {
            b->interp.Frame(b->table);
            benchmark::DoNotOptimize(b->interp.cars[0].body.m_pose);
        }
        const double t1 = bench_ThreadSeconds();
        for (int32_t i = 0; i < kBatch; ++i)
        {
            b->plain.Frame(b->table);
            benchmark::DoNotOptimize(b->plain.pos.data());
        }
        const double t2 = bench_ThreadSeconds();
        ownSeconds += t1 - t0;
        plainSeconds += t2 - t1;
    }
    const double frames = double(state.iterations()) * kBatch;
    state.counters["interp us"] = ownSeconds * 1e6 / frames;
    state.counters["plain us"] = plainSeconds * 1e6 / frames;
    state.counters["x plain"] = plainSeconds > 0.0 ? ownSeconds / plainSeconds : 0.0;
    state.SetLabel("the interpolator's frame over the plain loop's (goal x plain <= 3)");
}
BENCHMARK(BM_InterpolatorVsPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
