// The input manager's frame: Poll over 20 scripted devices (the system keyboard and mouse and 18
// joysticks), then 400 controls read as the game reads them (value, held, changed), bound to keys,
// joystick axes, hats and buttons and the mouse's relative axes. Goal: under 50 us a frame, and no
// allocation. Every operator new of the program is counted; the scripted back end's call log is
// cleared each frame, keeping its storage, so that what it keeps does not grow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/AllocationCounter.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"


namespace
{
constexpr int kJoysticks = INPUT_MAX_DEVICES - 2;
constexpr int kControls = INPUT_MAX_CONTROLS;

struct TInputScene
{
    InpFakeBackend fake;
    std::vector<InpGuid> pads;
    std::unique_ptr<TInputManager> manager;

    TInputScene()
    {
        inp_SetBackend(&fake);
        for (int i = 0; i < kJoysticks; ++i)
            pads.push_back(fake.AddJoystick("Bench pad"));
        manager = std::make_unique<TInputManager>(nullptr, true);
        char name[32];
        for (int i = 0; i < kControls; ++i)
        {
            std::snprintf(name, sizeof(name), "Action %d", i);
            manager->AddControl(1 + i % 200, name, true, false);
        }
        // A quarter stay on keys; the rest go to the pads' axes, hats and buttons and the mouse.
        static const int32_t kAxisTypes[] = {INPUT_ABSOLUTE_AXIS + INPUT_POSITIVE_HALF,
                                             INPUT_ABSOLUTE_AXIS + INPUT_NEGATIVE_HALF};
        static const int32_t kHatTypes[] = {INPUT_HAT_UP, INPUT_HAT_RIGHT, INPUT_HAT_DOWN, INPUT_HAT_LEFT};
        TInputDevice* mouse = manager->FindDevice(INP_GUID_SYS_MOUSE);
        for (int i = kControls / 4; i < kControls; ++i)
        {
            TInputBinding b;
            const int kind = i % 5;
            TInputDevice* pad = manager->FindDevice(pads[size_t(i) % pads.size()]);
            if (kind == 4 && mouse)
            {
                b.m_pDevice = mouse;
                b.m_Type = INPUT_RELATIVE_AXIS + ((i & 1) ? INPUT_POSITIVE_HALF : INPUT_NEGATIVE_HALF);
                b.m_Offset = int32_t(INP_MOUSE_OFFSET_X);
            }
            else if (kind == 0 || kind == 1)
            {
                b.m_pDevice = pad;
                b.m_Type = kAxisTypes[i & 1];
                b.m_Offset = 4 * (i % 6);
            }
            else if (kind == 2)
            {
                b.m_pDevice = pad;
                b.m_Type = kHatTypes[i % 4];
                b.m_Offset = int32_t(INP_JOY_OFFSET_HAT0);
            }
            else
            {
                b.m_pDevice = pad;
                b.m_Type = INPUT_BUTTON;
                b.m_Offset = int32_t(INP_JOY_OFFSET_BUTTON0) + i % 32;
            }
            if (!b.m_pDevice || !b.m_pDevice->GetState())
                continue;
            b.m_pValue = b.m_pDevice->GetState() + b.m_Offset;
            manager->SetControlBinding(i, b);
        }
    }
    ~TInputScene()
    {
        manager.reset();
        inp_SetBackend(nullptr);
    }

    // What the player does in a frame: a key, a stick, a hat and a button change, the mouse moves.
    void Play(int frame)
    {
        const bool on = (frame & 8) != 0;
        const InpGuid& pad = pads[size_t(frame) % pads.size()];
        fake.SetKey(uint8_t(1 + frame % 200), on);
        fake.SetAxis(pad, INP_JOY_OFFSET_X, on ? INP_AXIS_MAX : INP_AXIS_MIN);
        fake.SetHat(pad, 0, on ? 9000u : INP_HAT_CENTRED);
        fake.SetButton(pad, frame % 32, on);
        fake.MoveMouse(on ? 3 : -3, 1);
    }
};

void BM_InputPollAndRead(benchmark::State& state)
{
    TInputScene scene;
    TInputManager& m = *scene.manager;
    if (m.GetDeviceCount() != INPUT_MAX_DEVICES || m.GetControlCount() != kControls)
    {
        state.SkipWithError("the scene did not get its devices and controls");
        return;
    }
    // One warm-up frame, so that the back end's log has its storage before counting starts.
    scene.Play(0);
    m.Poll(1.0f / 60.0f);
    scene.fake.ClearRecords();

    const uint64_t before = benchalloc::Count();
    int frame = 1;
    float sum = 0.0f;
    int down = 0, changed = 0;
    for (auto _ : state)
    {
        scene.Play(frame++);
        m.Poll(1.0f / 60.0f);
        for (int i = 0; i < kControls; ++i)
        {
            TInputControl* c = m.GetControl(i);
            sum += c->GetValue();
            down += c->IsDown() ? 1 : 0;
            changed += c->HasChanged() ? 1 : 0;
        }
        scene.fake.ClearRecords();
        benchmark::DoNotOptimize(sum);
    }
    const uint64_t allocations = benchalloc::Count() - before;
    const double frames = double(frame - 1 > 0 ? frame - 1 : 1);
    state.counters["allocs_per_frame"] = double(allocations) / frames;
    state.counters["down_per_frame"] = double(down) / frames;
    state.counters["changed_per_frame"] = double(changed) / frames;
    state.counters["us_per_frame"] = benchmark::Counter(1e-6 * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InputPollAndRead)->Unit(benchmark::kMicrosecond);
} // namespace
