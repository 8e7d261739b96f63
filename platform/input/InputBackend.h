#pragma once
// The back end below the input layer. Every call of Input.h goes to the back end installed with
// inp_SetBackend: the SDL one unless another was installed (tests install InpFakeBackend). Change back
// ends only while the layer is shut down: a handle belongs to the back end that opened it.
#include "platform/input/Input.h"
#include "platform/input/InputHaptic.h"

class InpBackend
{
public:
    virtual ~InpBackend() = default;
    virtual const char* GetName() const = 0;

    virtual bool Init(WndWindow* window) = 0;
    virtual void Shutdown() = 0;
    virtual bool IsInitialised() const = 0;
    virtual int EnumDevices(InpDeviceInfo* out, int max) = 0;
    virtual InpDevice* Open(const InpGuid& guid, bool buffered) = 0;
    virtual void Close(InpDevice* device) = 0;
    virtual InpResult SetCooperativeLevel(InpDevice* device, uint32_t flags) = 0;
    virtual InpResult Acquire(InpDevice* device) = 0;
    virtual InpResult Unacquire(InpDevice* device) = 0;
    virtual InpResult Poll(InpDevice* device) = 0;
    virtual InpResult GetState(InpDevice* device, void* state, size_t size) = 0;
    virtual InpResult GetAxisRange(InpDevice* device, size_t offset, int32_t& min, int32_t& max) = 0;
    virtual InpResult SetDeadZone(InpDevice* device, size_t offset, int32_t deadZone) = 0;
    virtual InpResult GetDeadZone(InpDevice* device, size_t offset, int32_t& deadZone) = 0;
    virtual InpResult SetBufferSize(InpDevice* device, uint32_t size) = 0;
    virtual InpResult GetBufferSize(InpDevice* device, uint32_t& size) = 0;
    virtual InpResult GetBufferedData(InpDevice* device, InpBufferedEvent* events, uint32_t& count) = 0;
    // Force-feedback effects (InputHaptic.h); effect handles are checked against the back end's own.
    virtual InpEffect* CreateEffect(InpDevice* device, const InpEffectParams& params) = 0;
    virtual InpResult StartEffect(InpEffect* effect, uint32_t iterations) = 0;
    virtual InpResult StopEffect(InpEffect* effect) = 0;
    virtual InpResult UpdateEffect(InpEffect* effect, const InpEffectParams& params, bool restart) = 0;
    virtual InpResult QueryEffectUpdates(InpEffect* effect, bool& updatesWhilePlaying) = 0;
    virtual void ReleaseEffect(InpEffect* effect) = 0;
    virtual double Now() = 0;
    virtual void Idle() = 0;
};

InpBackend& inp_SdlBackend();
InpBackend& inp_Backend();
void inp_SetBackend(InpBackend* backend); // null: back to SDL
