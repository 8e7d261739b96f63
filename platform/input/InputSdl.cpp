// The input back end over SDL: the keyboard from the window layer's key states, the mouse and the
// buffered keyboards from the events the window layer shows its raw hook, joysticks and game
// controllers through SDL's joystick and controller calls.
#include <SDL.h>

#include <cstdio>
#include <deque>
#include <set>
#include <vector>

#include "platform/input/InputBackend.h"
#include "platform/input/InputRingInternal.h"
#include "platform/sys/SysClock.h"
#include "platform/window/Window.h"

// Serves the game's input calls from SDL. Init opens the joysticks and installs a raw hook in the
// window layer. From then on events run through RawHook into OnEvent, which adds mouse motion to
// the acquired mouse handles and pushes keys into the rings of buffered keyboards. GetState reads
// keys and joysticks live but hands out mouse motion gathered since the last read, so events must
// be pumped between reads. Device and effect pointers from callers are looked up in the back end's
// own sets before use. A handle yields data only between Acquire and Unacquire or a focus loss.
struct InpDevice
{
};

// The base has no virtual destructor, so an effect must be deleted as an SdlEffect, which
// ReleaseEffect and Shutdown do.
struct InpEffect
{
};

namespace
{
// SDL axes run -32768..32767 (triggers 0..32767); ours 0..65535.
int32_t AxisValue(int16_t v)
{
    // The shift maps -32768 to 0, the centre 0 to 32768 and 32767 to 65535.
    return int32_t(v) + 32768;
}

// A trigger at rest gives INP_AXIS_MIN, not the middle of the range. Doubling and adding one
// stretches the positive half over the whole range: 16384 gives 32769 and 32767 gives 65535.
int32_t TriggerValue(int16_t v)
{
    return v <= 0 ? INP_AXIS_MIN : int32_t(v) * 2 + 1;
}

// Angles are hundredths of a degree, clockwise from up. A combination that is none of the eight
// directions, such as up and down together, reads as centred.
uint32_t HatAngle(uint8_t hat)
{
    switch (hat)
    {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return INP_HAT_CENTRED;
    }
}

// An opened device. With `controller` set, `joystick` is borrowed from it and must not be closed
// on its own; otherwise `joystick` is owned here. Handles and effects keep pointers to these
// entries.
struct SdlJoystick
{
    // The guid here can differ from SDL's, since OpenJoysticks numbers identical pads;
    // forceFeedback can turn false later, when CreateEffect fails to open the haptic device.
    InpDeviceInfo info;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    SDL_Haptic* haptic = nullptr; // opened with the first effect
};

// The full SDL description is kept because UpdateEffect rewrites only its parameters and must
// still hand SDL the whole structure.
struct SdlEffect : InpEffect
{
    SdlJoystick* joystick = nullptr;
    int id = -1;
    SDL_HapticEffect effect{};
};

// The value serves both as the effect's type and as the bit CreateEffect looks for in the device's
// SDL_HapticQuery mask.
uint16_t HapticKind(InpEffectKind kind)
{
    switch (kind)
    {
    case InpEffectKind::Constant: return SDL_HAPTIC_CONSTANT;
    case InpEffectKind::Spring: return SDL_HAPTIC_SPRING;
    case InpEffectKind::Friction: return SDL_HAPTIC_FRICTION;
    case InpEffectKind::Damper: return SDL_HAPTIC_DAMPER;
    case InpEffectKind::Periodic: return SDL_HAPTIC_SINE;
    }
    // Zero matches no bit of that mask, so CreateEffect refuses an unknown kind.
    return 0;
}

// The type-specific part of an effect; the kind, direction, length and the rest are set at creation.
// One axis: SDL's first, which is the steering axis of every wheel it knows.
void FillHapticParams(SDL_HapticEffect& e, const InpEffectParams& p)
{
    // The choice goes by the type stored at creation, not by p.kind, so an update cannot write
    // into the fields of another kind of effect.
    switch (e.type)
    {
    case SDL_HAPTIC_CONSTANT: e.constant.level = inp_HapticLevel(p.constant); break;
    case SDL_HAPTIC_SINE:
        e.periodic.magnitude = inp_HapticLevel(p.periodic.magnitude);
        e.periodic.offset = inp_HapticLevel(p.periodic.offset);
        // The phase is in hundredths of a degree and wraps at a full turn: 45000 becomes 9000.
        e.periodic.phase = uint16_t(p.periodic.phase % 36000);
        e.periodic.period = inp_HapticPeriodMs(p.periodic.period);
        break;
    default:
    {
        const InpCondition& c = p.condition;
        // Right is the positive side of the axis and left the negative. Only element 0 is written;
        // the other axes keep the zeros from FillHapticEffect.
        e.condition.center[0] = inp_HapticLevel(c.offset);
        e.condition.right_coeff[0] = inp_HapticLevel(c.positiveCoefficient);
        e.condition.left_coeff[0] = inp_HapticLevel(c.negativeCoefficient);
        e.condition.right_sat[0] = inp_HapticSpan(c.positiveSaturation);
        e.condition.left_sat[0] = inp_HapticSpan(c.negativeSaturation);
        e.condition.deadband[0] = inp_HapticSpan(c.deadBand);
        break;
    }
    }
}

void FillHapticEffect(SDL_HapticEffect& e, const InpEffectParams& p)
{
    // Clearing comes first because it wipes the type as well, and FillHapticParams at the end
    // picks its fields by that type.
    e = SDL_HapticEffect{};
    e.type = HapticKind(p.kind);
    // Every kind keeps its direction and length fields at the same place.
    SDL_HapticDirection dir{};
    // The direction is a fixed vector along the first axis, so the sign and strength of a force
    // come from its level alone.
    dir.type = SDL_HAPTIC_CARTESIAN;
    dir.dir[0] = 1;
    switch (e.type)
    {
    case SDL_HAPTIC_CONSTANT:
        e.constant.direction = dir;
        // With an endless length the effect does not run out by itself; it plays until it is
        // stopped or destroyed.
        e.constant.length = SDL_HAPTIC_INFINITY;
        break;
    case SDL_HAPTIC_SINE:
        e.periodic.direction = dir;
        e.periodic.length = SDL_HAPTIC_INFINITY;
        break;
    default:
        e.condition.direction = dir;
        e.condition.length = SDL_HAPTIC_INFINITY;
        break;
    }
    FillHapticParams(e, p);
}

// What Open hands out. Several handles may refer to one device, each with its own acquisition,
// motion and buffer; `joystick` is set only for the joystick kind.
struct SdlHandle : InpDevice
{
    uint32_t kind = 0;
    SdlJoystick* joystick = nullptr;
    bool buffered = false;
    uint32_t coop = 0;
    bool acquired = false;
    // Tells a handle dropped by a focus loss from one that is merely not acquired, so that reads
    // answer INP_ERR_INPUT_LOST. Acquire clears it.
    bool lost = false;
    // Holds the motion since the last GetState. The buttons are not kept here: GetState fills them
    // from m_Buttons.
    InpMouseState mouse;
    uint32_t bufferSize = 0;
    InpEventRing ring;
    // One slot for each four-byte axis field: the axis at offset 8 uses slot 2.
    int32_t deadZone[8] = {};
};

// Offsets are bytes into the joystick state. The + 4 lets the second slider in, and an offset
// inside a field is refused, as offset / 4 is used as an index into deadZone.
bool IsAxisOffset(size_t offset)
{
    return offset <= INP_JOY_OFFSET_SLIDER0 + 4 && offset % 4 == 0;
}

class SdlInputBackend final : public InpBackend
{
public:
    const char* GetName() const override { return "sdl"; }

    bool Init(WndWindow* window) override
    {
        // A repeated call changes nothing, not even the window; Shutdown must come first for that.
        if (m_bInitialised)
            return true;
        // Failing here does not fail Init: the keyboard and mouse work without the joystick
        // subsystem.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        {
            std::fprintf(stderr, "input: joysticks unavailable: %s\n", SDL_GetError());
            m_bJoysticks = false;
        }
        else
            m_bJoysticks = true;
        // Force feedback is a bonus: a system without haptics still plays.
        m_bHaptics = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
        m_pWindow = window;
        m_bFocusLost = false;
        m_Buttons = 0;
        m_Sequence = 0;
        // This has to follow the haptic start-up, since OpenJoysticks reads m_bHaptics to decide
        // each device's forceFeedback.
        if (m_bJoysticks)
            OpenJoysticks();
        // The hook goes in last, after the state that OnEvent changes has been reset.
        wnd_SetRawEventHook(&SdlInputBackend::RawHook, this);
        m_bInitialised = true;
        return true;
    }

    void Shutdown() override
    {
        if (!m_bInitialised)
            return;
        // The hook comes out first, so that no event reaches handles that are being deleted.
        wnd_SetRawEventHook(nullptr, nullptr);
        for (SdlEffect* e : m_Effects)
            delete e; // their device closes below and takes its effects with it
        m_Effects.clear();
        for (SdlHandle* h : m_Handles)
            delete h;
        m_Handles.clear();
        SDL_SetRelativeMouseMode(SDL_FALSE);
        for (SdlJoystick& j : m_Joysticks)
        {
            // The haptic device was opened from the joystick, so it closes before it.
            if (j.haptic)
                SDL_HapticClose(j.haptic);
            // Closing a controller also gives up the joystick it lent. Closing that joystick too
            // would drop a reference this layer never took.
            if (j.controller)
                SDL_GameControllerClose(j.controller);
            else if (j.joystick)
                SDL_JoystickClose(j.joystick);
        }
        m_Joysticks.clear();
        // SDL counts subsystem starts, so only those that succeeded in Init are given back.
        if (m_bHaptics)
            SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        if (m_bJoysticks)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        m_bInitialised = false;
    }

    bool IsInitialised() const override { return m_bInitialised; }

    // The order is keyboard, mouse, then joysticks as they were opened. A short `max` cuts the
    // list from the end: with 1 only the keyboard is reported, with 0 nothing is written.
    int EnumDevices(InpDeviceInfo* out, int max) override
    {
        std::vector<InpDeviceInfo> all;
        InpDeviceInfo keyboard;
        keyboard.guid = INP_GUID_SYS_KEYBOARD;
        keyboard.type = INP_KIND_KEYBOARD;
        std::snprintf(keyboard.name, sizeof(keyboard.name), "Keyboard");
        all.push_back(keyboard);
        InpDeviceInfo mouse;
        mouse.guid = INP_GUID_SYS_MOUSE;
        mouse.type = INP_KIND_MOUSE;
        std::snprintf(mouse.name, sizeof(mouse.name), "Mouse");
        all.push_back(mouse);
        for (const SdlJoystick& j : m_Joysticks)
            all.push_back(j.info);
        int n = 0;
        for (; n < max && n < int(all.size()); ++n)
            out[n] = all[size_t(n)];
        return n;
    }

    // Only the keyboard can be opened buffered. A buffered request for another device, or an
    // unknown guid, leaves the kind at 0 and answers null.
    InpDevice* Open(const InpGuid& guid, bool buffered) override
    {
        auto* h = new SdlHandle;
        if (guid == INP_GUID_SYS_KEYBOARD)
            h->kind = INP_KIND_KEYBOARD;
        else if (guid == INP_GUID_SYS_MOUSE && !buffered)
            h->kind = INP_KIND_MOUSE;
        else if (!buffered)
            for (SdlJoystick& j : m_Joysticks)
                if (j.info.guid == guid)
                {
                    h->kind = INP_KIND_JOYSTICK;
                    h->joystick = &j;
                }
        if (h->kind == 0)
        {
            delete h;
            return nullptr;
        }
        h->buffered = buffered;
        m_Handles.insert(h);
        return h;
    }

    // A null or already closed pointer is not in the set and is ignored. Effects belong to the
    // joystick rather than the handle, so they survive this call.
    void Close(InpDevice* device) override
    {
        if (SdlHandle* h = Find(device))
        {
            // The pointer is given back here because the handle's flags are gone once it is
            // deleted.
            if (h->kind == INP_KIND_MOUSE && h->acquired && (h->coop & INP_COOP_EXCLUSIVE))
                SDL_SetRelativeMouseMode(SDL_FALSE);
            m_Handles.erase(h);
            delete h;
        }
    }

    InpResult SetCooperativeLevel(InpDevice* device, uint32_t flags) override
    {
        SdlHandle* h = Find(device);
        if (!h)
            return INP_ERR_NO_DEVICE;
        const bool exclusive = flags & INP_COOP_EXCLUSIVE, shared = flags & INP_COOP_NONEXCLUSIVE;
        const bool fore = flags & INP_COOP_FOREGROUND, back = flags & INP_COOP_BACKGROUND;
        // Exactly one flag of each pair is required; equality catches both set as well as neither.
        // Exclusive with foreground passes, while exclusive alone fails because fore and back are
        // both false.
        if (exclusive == shared || fore == back)
            return INP_ERR_INVALID;
        // The flags are only stored. Setting them on a mouse that is already acquired does not
        // capture the pointer; Acquire does that.
        h->coop = flags;
        return INP_OK;
    }

    InpResult Acquire(InpDevice* device) override
    {
        SdlHandle* h = Find(device);
        if (!h || !Attached(*h))
            return INP_ERR_NO_DEVICE;
        // Leaving early keeps the motion already gathered by a handle that is acquired twice.
        if (h->acquired)
            return INP_ALREADY_ACQUIRED;
        // Only a focus loss seen by this layer refuses the foreground: offscreen windows never get one.
        if ((h->coop & INP_COOP_FOREGROUND) && m_bFocusLost)
            return INP_ERR_FAILED;
        h->acquired = true;
        h->lost = false;
        // Motion left over from an earlier acquisition is dropped, so the first read does not
        // jump.
        h->mouse = InpMouseState();
        if (h->kind == INP_KIND_MOUSE && (h->coop & INP_COOP_EXCLUSIVE) && (h->coop & INP_COOP_FOREGROUND))
            SDL_SetRelativeMouseMode(SDL_TRUE); // refused on some drivers; the deltas come all the same
        return INP_OK;
    }

    InpResult Unacquire(InpDevice* device) override
    {
        SdlHandle* h = Find(device);
        if (!h)
            return INP_ERR_NO_DEVICE;
        if (h->kind == INP_KIND_MOUSE && h->acquired && (h->coop & INP_COOP_EXCLUSIVE))
            SDL_SetRelativeMouseMode(SDL_FALSE);
        // The answer is taken before the flag is cleared. A handle that was not acquired gets
        // INP_ALREADY_ACQUIRED, the code that Acquire also gives when nothing changes.
        const InpResult r = h->acquired ? INP_OK : INP_ALREADY_ACQUIRED;
        h->acquired = false;
        return r;
    }

    InpResult Poll(InpDevice* device) override
    {
        SdlHandle* h = Find(device);
        if (!h || !Attached(*h))
            return INP_ERR_NO_DEVICE;
        // SDL refreshes all its open joysticks at once here, so polling one handle also brings the
        // others up to date.
        if (h->kind == INP_KIND_JOYSTICK)
            SDL_JoystickUpdate();
        return h->acquired ? INP_OK : INP_ERR_NOT_ACQUIRED;
    }

    // The size must match the device's state exactly. A handle that is not acquired fails before
    // `state` is written.
    InpResult GetState(InpDevice* device, void* state, size_t size) override
    {
        SdlHandle* h = Find(device);
        if (!h || !Attached(*h))
            return INP_ERR_NO_DEVICE;
        if (!h->acquired)
            return h->lost ? INP_ERR_INPUT_LOST : INP_ERR_NOT_ACQUIRED;
        switch (h->kind)
        {
        case INP_KIND_KEYBOARD:
        {
            // Buffered keyboards are read through GetBufferedData only.
            if (size != INP_KEYBOARD_STATE_SIZE || h->buffered)
                return INP_ERR_INVALID;
            uint8_t keys[INP_KEYBOARD_STATE_SIZE] = {};
            const uint8_t* system = wnd_GetKeyboardState();
            // System codes run from 1, and one without a game scan code translates to 0 and is
            // left out.
            for (int32_t sc = 1; sc < WND_KEY_COUNT; ++sc)
                if (system[sc])
                    if (const uint8_t k = inp_ScanCodeFromSystem(sc))
                        keys[k] = 0x80;
            std::memcpy(state, keys, size);
            return INP_OK;
        }
        case INP_KIND_MOUSE:
        {
            if (size != sizeof(InpMouseState))
                return INP_ERR_INVALID;
            InpMouseState s = h->mouse;
            // Buttons come from the mask shared by all mouse handles, so a button still held shows
            // in every read.
            for (int b = 0; b < 4; ++b)
                s.buttons[b] = (m_Buttons >> b) & 1 ? 0x80 : 0;
            std::memcpy(state, &s, size);
            // Motion is handed out once: moves of 5 and 3 between reads give 8, and the next read
            // gives 0 if nothing moved.
            h->mouse = InpMouseState();
            return INP_OK;
        }
        case INP_KIND_JOYSTICK:
        {
            if (size != sizeof(InpJoystickState))
                return INP_ERR_INVALID;
            InpJoystickState s;
            ReadJoystick(*h->joystick, s);
            std::memcpy(state, &s, size);
            return INP_OK;
        }
        default: return INP_ERR_INVALID;
        }
    }

    InpResult GetAxisRange(InpDevice* device, size_t offset, int32_t& min, int32_t& max) override
    {
        SdlHandle* h = Find(device);
        if (!h || !Attached(*h))
            return INP_ERR_NO_DEVICE;
        if (h->kind != INP_KIND_JOYSTICK || !IsAxisOffset(offset))
            return INP_ERR_INVALID;
        // One range fits every axis because AxisValue and TriggerValue have already scaled them to
        // it.
        min = INP_AXIS_MIN;
        max = INP_AXIS_MAX;
        return INP_OK;
    }

    InpResult SetDeadZone(InpDevice* device, size_t offset, int32_t deadZone) override
    {
        SdlHandle* h = Find(device);
        // Both ends are allowed: 0 and 10000 pass, while -1 and 10001 are refused.
        if (!h || h->kind != INP_KIND_JOYSTICK || !IsAxisOffset(offset) || deadZone < 0 || deadZone > 10000)
            return INP_ERR_INVALID;
        h->deadZone[offset / 4] = deadZone;
        return INP_OK;
    }

    InpResult GetDeadZone(InpDevice* device, size_t offset, int32_t& deadZone) override
    {
        SdlHandle* h = Find(device);
        if (!h || h->kind != INP_KIND_JOYSTICK || !IsAxisOffset(offset))
            return INP_ERR_INVALID;
        deadZone = h->deadZone[offset / 4];
        return INP_OK;
    }

    InpResult SetBufferSize(InpDevice* device, uint32_t size) override
    {
        SdlHandle* h = Find(device);
        // The size starts at 0 and may be set from 1 to 1024. Buffer passes it to the ring with
        // each event, so a change applies from the next key on.
        if (!h || !h->buffered || size == 0 || size > 1024)
            return INP_ERR_INVALID;
        h->bufferSize = size;
        return INP_OK;
    }

    InpResult GetBufferSize(InpDevice* device, uint32_t& size) override
    {
        SdlHandle* h = Find(device);
        if (!h || !h->buffered)
            return INP_ERR_INVALID;
        size = h->bufferSize;
        return INP_OK;
    }

    InpResult GetBufferedData(InpDevice* device, InpBufferedEvent* events, uint32_t& count) override
    {
        SdlHandle* h = Find(device);
        if (!h || !h->buffered)
        {
            // The count is zeroed on failure, so a caller that goes by it alone finds no events.
            count = 0;
            return INP_ERR_INVALID;
        }
        if (!h->acquired)
        {
            count = 0;
            return h->lost ? INP_ERR_INPUT_LOST : INP_ERR_NOT_ACQUIRED;
        }
        return h->ring.Drain(events, count);
    }

    InpEffect* CreateEffect(InpDevice* device, const InpEffectParams& params) override
    {
        SdlHandle* h = Find(device);
        if (!h || h->kind != INP_KIND_JOYSTICK || !h->joystick->info.forceFeedback || !Attached(*h))
            return nullptr;
        SdlJoystick& j = *h->joystick;
        // The haptic device is opened once per joystick and shared by its effects; it stays open
        // until Shutdown.
        if (!j.haptic)
        {
            j.haptic = SDL_HapticOpenFromJoystick(j.joystick);
            if (!j.haptic)
            {
                std::fprintf(stderr, "input: no force feedback on %s: %s\n", j.info.name, SDL_GetError());
                // Clearing the flag makes later calls stop at the first check, without another
                // attempt or message, and EnumDevices reports the change too.
                j.info.forceFeedback = false;
                return nullptr;
            }
        }
        auto* e = new SdlEffect;
        e->joystick = &j;
        FillHapticEffect(e->effect, params);
        // The order matters: the effect is sent to the device only if its type is supported, and a
        // negative id means the device did not take it.
        if (!(SDL_HapticQuery(j.haptic) & e->effect.type) || (e->id = SDL_HapticNewEffect(j.haptic, &e->effect)) < 0)
        {
            delete e;
            return nullptr;
        }
        // Only effects the device accepted enter the set, so whatever FindEffect returns has an
        // open haptic device and a valid id.
        m_Effects.insert(e);
        return e;
    }

    InpResult StartEffect(InpEffect* effect, uint32_t iterations) override
    {
        SdlEffect* e = FindEffect(effect);
        if (!e)
            return INP_ERR_NO_DEVICE;
        return SDL_HapticRunEffect(e->joystick->haptic, e->id, iterations) == 0 ? INP_OK : INP_ERR_FAILED;
    }

    InpResult StopEffect(InpEffect* effect) override
    {
        SdlEffect* e = FindEffect(effect);
        if (!e)
            return INP_ERR_NO_DEVICE;
        return SDL_HapticStopEffect(e->joystick->haptic, e->id) == 0 ? INP_OK : INP_ERR_FAILED;
    }

    InpResult UpdateEffect(InpEffect* effect, const InpEffectParams& params, bool restart) override
    {
        SdlEffect* e = FindEffect(effect);
        if (!e)
            return INP_ERR_NO_DEVICE;
        // Kind, direction and length stay as they were created; only the parameters change.
        FillHapticParams(e->effect, params);
        if (SDL_HapticUpdateEffect(e->joystick->haptic, e->id, &e->effect) != 0)
            return INP_ERR_FAILED;
        // A restart plays the effect once, whatever iteration count StartEffect was given.
        if (restart && SDL_HapticRunEffect(e->joystick->haptic, e->id, 1) != 0)
            return INP_ERR_FAILED;
        return INP_OK;
    }

    InpResult QueryEffectUpdates(InpEffect* effect, bool& updatesWhilePlaying) override
    {
        // SDL changes a playing effect in place on every driver it has.
        updatesWhilePlaying = FindEffect(effect) != nullptr;
        return updatesWhilePlaying ? INP_OK : INP_ERR_NO_DEVICE;
    }

    void ReleaseEffect(InpEffect* effect) override
    {
        if (SdlEffect* e = FindEffect(effect))
        {
            // SDL stops the effect if it is playing. This needs the id, so it comes before the
            // delete.
            SDL_HapticDestroyEffect(e->joystick->haptic, e->id);
            m_Effects.erase(e);
            delete e;
        }
    }

    double Now() override { return sys_MonotonicSeconds(); }

    // Pumping is what delivers window events to OnEvent, so a loop that waits for a key must call
    // this or pump by itself. The sleep keeps such a loop from spinning.
    void Idle() override
    {
        wnd_PumpEvents();
        SDL_JoystickUpdate();
        sys_Sleep(1);
    }

private:
    // Runs only from Init, so the list of devices stays fixed until Shutdown.
    void OpenJoysticks()
    {
        const int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i)
        {
            SdlJoystick j;
            // A device SDL knows as a game controller is opened as one, which gives ReadJoystick
            // named axes and buttons instead of the device's own numbering.
            if (SDL_IsGameController(i))
            {
                j.controller = SDL_GameControllerOpen(i);
                j.joystick = j.controller ? SDL_GameControllerGetJoystick(j.controller) : nullptr;
            }
            if (!j.joystick)
            {
                // A controller that would not open is tried as a plain joystick. The null
                // `controller` sends ReadJoystick and Shutdown down their joystick branches.
                j.controller = nullptr;
                j.joystick = SDL_JoystickOpen(i);
            }
            if (!j.joystick)
                continue;
            const SDL_JoystickGUID guid = SDL_JoystickGetGUID(j.joystick);
            static_assert(sizeof(guid.data) == 16);
            std::memcpy(j.info.guid.bytes, guid.data, 16);
            // Identical pads share SDL's identity: the index among them keeps each one's own.
            int same = 0;
            for (const SdlJoystick& other : m_Joysticks)
            {
                // SDL's own identity is compared, not info.guid, which may already carry an index
                // and would no longer match.
                SDL_JoystickGUID og = SDL_JoystickGetGUID(other.joystick);
                same += std::memcmp(og.data, guid.data, 16) == 0 ? 1 : 0;
            }
            // The index is added over two bytes, low part first. Three identical pads with 5 in
            // byte 10 end up with 5, 6 and 7 there.
            j.info.guid.bytes[10] = uint8_t(j.info.guid.bytes[10] + same);
            j.info.guid.bytes[11] = uint8_t(j.info.guid.bytes[11] + (same >> 8));
            j.info.type = INP_KIND_JOYSTICK;
            const char* name = j.controller ? SDL_GameControllerName(j.controller) : SDL_JoystickName(j.joystick);
            // SDL may have no name for a device, and a null must not reach the format; long names
            // are cut to fit.
            std::snprintf(j.info.name, sizeof(j.info.name), "%s", name ? name : "Joystick");
            j.info.forceFeedback = m_bHaptics && SDL_JoystickIsHaptic(j.joystick) == SDL_TRUE;
            m_Joysticks.push_back(j);
        }
    }

    // Controllers fill a fixed layout with the d-pad as hat 0; plain joysticks are copied in their
    // own order. Whatever a device lacks keeps the defaults of InpJoystickState.
    static void ReadJoystick(const SdlJoystick& j, InpJoystickState& s)
    {
        if (j.controller)
        {
            SDL_GameController* c = j.controller;
            s.x = AxisValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
            s.y = AxisValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
            s.rx = AxisValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
            s.ry = AxisValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
            s.z = TriggerValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
            s.rz = TriggerValue(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
            uint8_t hat = SDL_HAT_CENTERED;
            // The bits add up to SDL's diagonal values: up and right together make
            // SDL_HAT_RIGHTUP, which HatAngle turns into 4500.
            hat |= SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP) ? SDL_HAT_UP : 0;
            hat |= SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) ? SDL_HAT_DOWN : 0;
            hat |= SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) ? SDL_HAT_LEFT : 0;
            hat |= SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ? SDL_HAT_RIGHT : 0;
            s.hats[0] = HatAngle(hat);
            // The d-pad is the hat: the other buttons keep SDL's order without it.
            int n = 0;
            for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && n < 32; ++b)
            {
                // The four d-pad values are consecutive, and n does not advance over them, so
                // buttons after the d-pad move down by four places.
                if (b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT)
                    continue;
                s.buttons[n++] = SDL_GameControllerGetButton(c, SDL_GameControllerButton(b)) ? 0x80 : 0;
            }
            return;
        }
        SDL_Joystick* js = j.joystick;
        // Axes are assigned by position, so the device's third axis lands in z whatever it is. An
        // axis past the eighth is ignored.
        int32_t* axes[8] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.sliders[0], &s.sliders[1]};
        const int naxes = SDL_JoystickNumAxes(js);
        for (int a = 0; a < 8 && a < naxes; ++a)
            *axes[a] = AxisValue(SDL_JoystickGetAxis(js, a));
        const int nhats = SDL_JoystickNumHats(js);
        for (int h = 0; h < 4 && h < nhats; ++h)
            s.hats[h] = HatAngle(SDL_JoystickGetHat(js, h));
        const int nbuttons = SDL_JoystickNumButtons(js);
        for (int b = 0; b < 32 && b < nbuttons; ++b)
            s.buttons[b] = SDL_JoystickGetButton(js, b) ? 0x80 : 0;
    }

    // The set is searched by address without reading through the pointer, so null or a closed
    // handle simply gives null.
    SdlHandle* Find(InpDevice* device)
    {
        auto* h = static_cast<SdlHandle*>(device);
        return m_Handles.count(h) ? h : nullptr;
    }

    SdlEffect* FindEffect(InpEffect* effect)
    {
        auto* e = static_cast<SdlEffect*>(effect);
        return m_Effects.count(e) ? e : nullptr;
    }

    bool Attached(const SdlHandle& h) const
    {
        // The kind is tested first because keyboard and mouse handles have a null joystick; they
        // always count as attached.
        return h.kind != INP_KIND_JOYSTICK || SDL_JoystickGetAttached(h.joystick->joystick) == SDL_TRUE;
    }

    // The hook takes a plain function, so the object travels in `user`, set to `this` by Init.
    static void RawHook(const WndEvent& event, const void* systemEvent, void* user)
    {
        static_cast<SdlInputBackend*>(user)->OnEvent(event, static_cast<const SDL_Event*>(systemEvent));
    }

    // Each event is handled twice: first as the window layer's own event for focus and keys, then
    // as the raw SDL event for the mouse.
    void OnEvent(const WndEvent& event, const SDL_Event* e)
    {
        switch (event.type)
        {
        case WndEventType::FocusLost:
            // A loss of focus in another window is ignored. If either window is null, the event
            // counts as ours.
            if (m_pWindow && event.window && event.window != m_pWindow)
                break;
            m_bFocusLost = true;
            // Joysticks stay acquired; keyboards and mice must be acquired again by their users.
            for (SdlHandle* h : m_Handles)
                if (h->acquired && h->kind != INP_KIND_JOYSTICK)
                {
                    h->acquired = false;
                    h->lost = true;
                }
            // A button released while the focus is elsewhere may send no event here, and its bit
            // would stay set.
            m_Buttons = 0;
            break;
        // This only lets foreground handles be acquired again; it does not reacquire them.
        case WndEventType::FocusGained: m_bFocusLost = false; break;
        case WndEventType::KeyDown:
        case WndEventType::KeyUp:
            // Repeats of a held key are dropped, so a buffer gets one event per press and one per
            // release. The time is in milliseconds, from SDL's event or else from the clock.
            if (!event.repeat)
                if (const uint8_t k = inp_ScanCodeFromSystem(event.scancode))
                    Buffer(k, event.type == WndEventType::KeyDown, e ? e->key.timestamp : uint32_t(Now() * 1000));
            break;
        default: break;
        }
        if (!e)
            return;
        switch (e->type)
        {
        case SDL_MOUSEMOTION: AddMouse(e->motion.xrel, e->motion.yrel, 0); break;
        case SDL_MOUSEWHEEL:
        {
            int32_t y = e->wheel.y;
            // SDL marks a wheel whose direction is reversed; negating undoes that.
            if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                y = -y;
            // One wheel step counts as 120, so two steps back add -240 to z.
            AddMouse(0, 0, y * 120);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            int b = -1;
            // SDL numbers the middle button before the right one, while the state has right at 1
            // and middle at 2. Other buttons leave -1 and are ignored.
            switch (e->button.button)
            {
            case SDL_BUTTON_LEFT: b = 0; break;
            case SDL_BUTTON_RIGHT: b = 1; break;
            case SDL_BUTTON_MIDDLE: b = 2; break;
            case SDL_BUTTON_X1: b = 3; break;
            default: break;
            }
            if (b >= 0)
            {
                // The mask follows the buttons even when no mouse is acquired, so a handle
                // acquired during a press reads that button as down.
                if (e->type == SDL_MOUSEBUTTONDOWN)
                    m_Buttons |= 1u << b;
                else
                    m_Buttons &= ~(1u << b);
            }
            break;
        }
        default: break;
        }
    }

    // Each acquired handle gathers its own sum, so reading one does not take motion from another.
    void AddMouse(int32_t dx, int32_t dy, int32_t dz)
    {
        for (SdlHandle* h : m_Handles)
            if (h->kind == INP_KIND_MOUSE && h->acquired)
            {
                h->mouse.x += dx;
                h->mouse.y += dy;
                h->mouse.z += dz;
            }
    }

    void Buffer(uint8_t scancode, bool down, uint32_t time)
    {
        InpBufferedEvent ev;
        ev.scancode = scancode;
        ev.data = down ? 0x80 : 0;
        ev.time = time;
        // The count rises for each key event, even when no handle takes it, and handles that share
        // an event see the same number. The first after Init is 1.
        ev.sequence = ++m_Sequence;
        for (SdlHandle* h : m_Handles)
        {
            if (!h->buffered || !h->acquired)
                continue;
            h->ring.Push(ev, h->bufferSize);
        }
    }

    bool m_bInitialised = false;
    bool m_bJoysticks = false;
    bool m_bHaptics = false;
    bool m_bFocusLost = false;
    WndWindow* m_pWindow = nullptr;
    uint32_t m_Buttons = 0;
    uint32_t m_Sequence = 0;
    // Handles and effects point at the elements, so the vector must not grow or shrink while any
    // of them exist.
    std::vector<SdlJoystick> m_Joysticks;
    // This set and the next own their objects and also serve as the list of pointers that calls
    // may use.
    std::set<SdlHandle*> m_Handles;
    std::set<SdlEffect*> m_Effects;
};
} // namespace

InpBackend& inp_SdlBackend()
{
    // Built on the first call and kept at one address, which the hook relies on. It opens no
    // device until Init.
    static SdlInputBackend s_Backend;
    return s_Backend;
}
