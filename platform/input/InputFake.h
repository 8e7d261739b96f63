#pragma once
// The scripted input back end: a system keyboard and mouse by default, joysticks added by the test,
// key states, mouse motion, axes, hats and buttons set by hand, focus loss, a clock that moves only
// when the test or a wait's idle step moves it, and calls that fail on script. Install it with
// inp_SetBackend while the layer is shut down.
//
// Key changes also become events of every acquired buffered keyboard; mouse motion adds to the
// deltas of every acquired mouse handle. Focus loss takes the keyboard and the mouse from every
// handle (their next read answers INP_ERR_INPUT_LOST) and refuses foreground acquisition until focus
// returns.
//
// HandOver gives the open handles to another back end (a scripted run's real keys and pointer take
// over from the script): the handles stay the ones their owners hold, each reading from then on the
// other back end's device of its identity, opened, set up and acquired as the handle stood. Every
// call after it is the other back end's.
#include <functional>
#include <memory>
#include <string>

#include "platform/fake/FakeCalls.h"
#include "platform/input/InputBackend.h"

enum class InpCall : uint8_t
{
    Init,
    Enum,
    Open,
    Close,
    SetCooperativeLevel,
    Acquire,
    Unacquire,
    Poll,
    GetState,
    GetAxisRange,
    SetBufferSize,
    GetBufferedData,
    CreateEffect,
    StartEffect,
    StopEffect,
    UpdateEffect,
    QueryEffectUpdates,
    ReleaseEffect,
    Count
};
const char* inp_CallName(InpCall call);

// One call: the device's identity (zero for Init and Enum), the flags (SetCooperativeLevel), the size
// (GetState, SetBufferSize) and the result. Effect calls also carry the effect's number (1 for the
// first made, 0 for a refused creation), the parameters sent (CreateEffect, UpdateEffect), the
// restart flag (UpdateEffect) and the iterations (StartEffect).
struct InpRecord
{
    InpCall call = InpCall::Count;
    InpResult result = INP_OK;
    InpGuid guid;
    uint32_t flags = 0;
    size_t size = 0;
    int effect = 0;
    InpEffectParams params;
    bool restart = false;
    uint32_t iterations = 0;

    std::string ToString() const;
};

struct InpFakeState;

class InpFakeBackend : public InpBackend
{
public:
    InpFakeBackend();
    ~InpFakeBackend() override;

    // Devices. Joysticks get identities of their own, distinct per call.
    InpGuid AddJoystick(const char* name, bool forceFeedback = false);
    void AddDevice(const InpDeviceInfo& info); // any kind, e.g. INP_KIND_OTHER
    void RemoveDevice(const InpGuid& guid);    // unplugged: its handles answer INP_ERR_NO_DEVICE
    void RemoveMouse() { RemoveDevice(INP_GUID_SYS_MOUSE); }
    void RemoveKeyboard() { RemoveDevice(INP_GUID_SYS_KEYBOARD); }

    // Scripted input.
    void SetKey(uint8_t scancode, bool down);
    void ReleaseAllKeys();
    void MoveMouse(int32_t dx, int32_t dy, int32_t dz = 0);
    void SetMouseButton(int button, bool down);
    void SetAxis(const InpGuid& joystick, size_t offset, int32_t value);
    void SetHat(const InpGuid& joystick, int hat, uint32_t angle);
    void SetButton(const InpGuid& joystick, int button, bool down);
    void SetAxisRange(const InpGuid& joystick, int32_t min, int32_t max);
    // Every acquisition of that device fails (INP_ERR_FAILED) while refused.
    void RefuseAcquire(const InpGuid& guid, bool refuse);
    void LoseFocus();
    void GainFocus();

    // The clock: Now answers it; every Idle moves it by the idle step (0.01 s) and then calls the hook.
    void AdvanceTime(double seconds);
    void SetIdleStep(double seconds);
    void SetIdleHook(std::function<void(InpFakeBackend&, double now)> hook);
    int IdleCount() const;

    // Force-feedback effects: made on joysticks added with force feedback only. Whether the device
    // changes a playing effect in place, as QueryEffectUpdates answers (true by default).
    void SetEffectUpdatesWhilePlaying(bool updates);
    // A live effect by its number: its parameters as last sent (null when released or never made)
    // and whether it plays; and how many are live.
    const InpEffectParams* EffectParams(int effect) const;
    bool EffectPlaying(int effect) const;
    int LiveEffectCount() const;

    // Once; the other back end is initialised on the window this one was, when this one is. Handles
    // whose device the other back end lacks answer INP_ERR_NO_DEVICE.
    void HandOver(InpBackend& real);
    bool HandedOver() const;

    // Records and failures.
    const std::vector<InpRecord>& Records() const;
    size_t Count(InpCall call) const;
    std::string Log() const;
    void ClearRecords();
    void FailNext(InpCall call, InpResult result, int times = 1);
    void ClearFailures();

    // InpBackend.
    const char* GetName() const override { return "fake"; }
    bool Init(WndWindow* window) override;
    void Shutdown() override;
    bool IsInitialised() const override;
    int EnumDevices(InpDeviceInfo* out, int max) override;
    InpDevice* Open(const InpGuid& guid, bool buffered) override;
    void Close(InpDevice* device) override;
    InpResult SetCooperativeLevel(InpDevice* device, uint32_t flags) override;
    InpResult Acquire(InpDevice* device) override;
    InpResult Unacquire(InpDevice* device) override;
    InpResult Poll(InpDevice* device) override;
    InpResult GetState(InpDevice* device, void* state, size_t size) override;
    InpResult GetAxisRange(InpDevice* device, size_t offset, int32_t& min, int32_t& max) override;
    InpResult SetDeadZone(InpDevice* device, size_t offset, int32_t deadZone) override;
    InpResult GetDeadZone(InpDevice* device, size_t offset, int32_t& deadZone) override;
    InpResult SetBufferSize(InpDevice* device, uint32_t size) override;
    InpResult GetBufferSize(InpDevice* device, uint32_t& size) override;
    InpResult GetBufferedData(InpDevice* device, InpBufferedEvent* events, uint32_t& count) override;
    InpEffect* CreateEffect(InpDevice* device, const InpEffectParams& params) override;
    InpResult StartEffect(InpEffect* effect, uint32_t iterations) override;
    InpResult StopEffect(InpEffect* effect) override;
    InpResult UpdateEffect(InpEffect* effect, const InpEffectParams& params, bool restart) override;
    InpResult QueryEffectUpdates(InpEffect* effect, bool& updatesWhilePlaying) override;
    void ReleaseEffect(InpEffect* effect) override;
    double Now() override;
    void Idle() override;

private:
    std::unique_ptr<InpFakeState> m;
};
