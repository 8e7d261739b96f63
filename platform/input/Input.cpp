/*
 * Forwards the input calls to one back end, picked at the moment of each call from a single
 * file-wide pointer. The wrappers keep no state of their own and add only a few argument checks,
 * so results come back as the back end gave them. Because the pointer is looked up again each
 * time, a new back end takes effect with the very next call.
 */
#include "platform/input/Input.h"

#include "platform/input/InputBackend.h"

// Fixed identities: the keyboard's and the mouse's are the ones every bindings file names.
const InpGuid INP_GUID_SYS_KEYBOARD = {{0x61, 0x89, 0xD8, 0x6F, 0x4A, 0x1D, 0xCF, 0x11,
                                        0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const InpGuid INP_GUID_SYS_MOUSE = {{0x60, 0x89, 0xD8, 0x6F, 0x4A, 0x1D, 0xCF, 0x11,
                                     0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// "first joystick": its first two bytes are no bus type that a joystick identity starts with.
const InpGuid INP_GUID_FIRST_JOYSTICK = {{'f', 'i', 'r', 's', 't', ' ', 'j', 'o', 'y', 's', 't', 'i', 'c', 'k', 0, 0}};

namespace
{
InpBackend* s_pBackend = nullptr;
}

InpBackend& inp_Backend()
{
    // The SDL back end is reached only when nothing is installed.
    return s_pBackend ? *s_pBackend : inp_SdlBackend();
}

void inp_SetBackend(InpBackend* backend)
{
    // The pointer is borrowed and never deleted here, so the back end must stay alive until
    // another one or null is installed.
    s_pBackend = backend;
}

bool inp_Init(WndWindow* window) { return inp_Backend().Init(window); }
void inp_Shutdown() { inp_Backend().Shutdown(); }
bool inp_IsInitialised() { return inp_Backend().IsInitialised(); }
// A null array or a max of 0 or less answers 0 without reaching the back end.
int inp_EnumDevices(InpDeviceInfo* out, int max) { return max <= 0 || !out ? 0 : inp_Backend().EnumDevices(out, max); }
InpDevice* inp_Open(const InpGuid& guid, bool buffered) { return inp_Backend().Open(guid, buffered); }
void inp_Close(InpDevice* device) { if (device) inp_Backend().Close(device); }
InpResult inp_SetCooperativeLevel(InpDevice* device, uint32_t flags) { return inp_Backend().SetCooperativeLevel(device, flags); }
InpResult inp_Acquire(InpDevice* device) { return inp_Backend().Acquire(device); }
InpResult inp_Unacquire(InpDevice* device) { return inp_Backend().Unacquire(device); }
InpResult inp_Poll(InpDevice* device) { return inp_Backend().Poll(device); }
InpResult inp_GetState(InpDevice* device, void* state, size_t size)
{
    return state ? inp_Backend().GetState(device, state, size) : INP_ERR_INVALID;
}
InpResult inp_GetAxisRange(InpDevice* device, size_t offset, int32_t& min, int32_t& max)
{
    return inp_Backend().GetAxisRange(device, offset, min, max);
}
InpResult inp_SetDeadZone(InpDevice* device, size_t offset, int32_t deadZone)
{
    return inp_Backend().SetDeadZone(device, offset, deadZone);
}
InpResult inp_GetDeadZone(InpDevice* device, size_t offset, int32_t& deadZone)
{
    return inp_Backend().GetDeadZone(device, offset, deadZone);
}
InpResult inp_SetBufferSize(InpDevice* device, uint32_t size) { return inp_Backend().SetBufferSize(device, size); }
InpResult inp_GetBufferSize(InpDevice* device, uint32_t& size) { return inp_Backend().GetBufferSize(device, size); }
InpResult inp_GetBufferedData(InpDevice* device, InpBufferedEvent* events, uint32_t& count)
{
    // With no array to fill, the capacity must be 0, whatever the caller left in count, so that no
    // event is copied through the null pointer.
    if (!events)
        count = 0;
    return inp_Backend().GetBufferedData(device, events, count);
}
double inp_Now() { return inp_Backend().Now(); }
void inp_Idle() { inp_Backend().Idle(); }
