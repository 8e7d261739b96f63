/*
 * Plays the part of the input hardware in memory: a script sets keys, axes, focus and time, and
 * the engine reads them back through the ordinary back end calls. Both sides meet in one
 * InpFakeState. A typical call finds its handle in the open set, asks whether a failure was
 * scripted for it, checks the device, changes the state and adds a record. After HandOver the
 * device calls go to another back end instead, through the device stored in each handle, while
 * effects made earlier stay here.
 */
#include "platform/input/InputFake.h"
#include "platform/input/InputRingInternal.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <vector>

// Empty on purpose: callers hold only a pointer to it, and the real contents are in FakeHandle,
// which derives from it.
struct InpDevice
{
};

struct InpEffect
{
};

namespace
{
struct FakeJoystick
{
    InpDeviceInfo info;
    InpJoystickState state;
    int32_t min = INP_AXIS_MIN;
    int32_t max = INP_AXIS_MAX;
};

// One open device. Several handles may share an identity, and each has its own acquisition,
// pending mouse motion and event ring, while key and button levels are shared in InpFakeState.
// LoseFocus turns acquired into lost, and a successful Acquire does the reverse.
struct FakeHandle : InpDevice
{
    InpGuid guid;
    // Stays 0 in a handle opened after the hand-over, where calls go by the real pointer and do
    // not look at the kind.
    uint32_t kind = 0;
    bool buffered = false;
    // 0 means no level was set; HandOver then passes none on.
    uint32_t coop = 0;
    bool acquired = false;
    bool lost = false;
    InpMouseState mouse; // deltas pending for this handle
    uint32_t bufferSize = 0;
    InpEventRing ring;
    int32_t deadZone[8] = {};
    InpDevice* real = nullptr; // the device it reads once handed over
};

struct FakeEffect : InpEffect
{
    int number = 0;
    InpGuid guid;
    InpEffectParams params;
    bool playing = false;
};

// Indexed by the value of InpCall, so the names must stand in the order of the enumerators. The
// assertion below catches a wrong number of names, not a wrong order.
const char* const kCallNames[] = {"Init", "Enum", "Open", "Close", "SetCooperativeLevel", "Acquire", "Unacquire",
                                  "Poll", "GetState", "GetAxisRange", "SetBufferSize", "GetBufferedData",
                                  "CreateEffect", "StartEffect", "StopEffect", "UpdateEffect",
                                  "QueryEffectUpdates", "ReleaseEffect"};
static_assert(sizeof(kCallNames) / sizeof(kCallNames[0]) == size_t(InpCall::Count));

bool IsJoystickAxisOffset(size_t offset)
{
    // Accepts 0, 4, 8 and so on up to 28, the eight 32-bit axes including both sliders. 30 fails
    // as it is no multiple of 4, and 32 is already the first hat.
    return offset <= INP_JOY_OFFSET_SLIDER0 + 4 && offset % 4 == 0;
}
} // namespace

// Everything the script writes and the engine reads. The handles and effects in the two sets are
// owned by it through raw pointers: they are deleted on Close, on ReleaseEffect or by the back
// end's destructor.
struct InpFakeState
{
    bool initialised = false;
    bool focus = true;
    bool hasMouse = true;
    bool hasKeyboard = true;
    uint8_t keys[INP_KEYBOARD_STATE_SIZE] = {};
    uint8_t mouseButtons[4] = {};
    std::vector<FakeJoystick> joysticks;
    std::vector<InpDeviceInfo> others;
    std::set<FakeHandle*> handles;
    uint32_t sequence = 0;
    double now = 0.0;
    double idleStep = 0.01;
    int idleCount = 0;
    std::function<void(InpFakeBackend&, double)> idleHook;
    int nextJoystick = 0;
    std::vector<InpGuid> refused;
    std::set<FakeEffect*> effects;
    int nextEffect = 0;
    bool effectUpdatesWhilePlaying = true;
    FakeRecorder<InpRecord> recorder;
    FakeFailures<InpCall, InpResult> failures;
    WndWindow* window = nullptr;
    InpBackend* real = nullptr; // every call's, once handed over

    // The other back end's device behind a handle of ours, once handed over.
    InpDevice* Real(InpDevice* device)
    {
        FakeHandle* h = Find(device);
        return h ? h->real : nullptr;
    }

    FakeHandle* Find(InpDevice* device)
    {
        // The cast pointer is only compared with the set's entries, not read, until it is found
        // there. Null or a foreign pointer therefore yields null.
        auto* h = static_cast<FakeHandle*>(device);
        return handles.count(h) ? h : nullptr;
    }
    FakeJoystick* Joystick(const InpGuid& guid)
    {
        for (FakeJoystick& j : joysticks)
            if (j.info.guid == guid)
                return &j;
        return nullptr;
    }
    // Tells whether the device behind an open handle is still plugged in. RemoveDevice leaves
    // handles open, so calls that need the device must ask this as well as Find.
    bool Attached(const FakeHandle& h)
    {
        switch (h.kind)
        {
        case INP_KIND_KEYBOARD: return hasKeyboard;
        case INP_KIND_MOUSE: return hasMouse;
        case INP_KIND_JOYSTICK: return Joystick(h.guid) != nullptr;
        default:
            for (const InpDeviceInfo& o : others)
                if (o.guid == h.guid)
                    return true;
            return false;
        }
    }
    // Returns the result it was given, so that a caller can record and return in one statement.
    // Without a handle the record keeps an all-zero identity.
    InpResult Record(InpCall call, InpResult result, const FakeHandle* h, uint32_t flags = 0, size_t size = 0)
    {
        InpRecord r;
        r.call = call;
        r.result = result;
        if (h)
            r.guid = h->guid;
        r.flags = flags;
        r.size = size;
        recorder.Add(r);
        return result;
    }
    FakeEffect* FindEffect(InpEffect* effect)
    {
        auto* e = static_cast<FakeEffect*>(effect);
        return effects.count(e) ? e : nullptr;
    }
    // Looks up by the number shown in the records. Numbers start at 1, and a released effect is no
    // longer found.
    const FakeEffect* EffectByNumber(int number) const
    {
        for (const FakeEffect* e : effects)
            if (e->number == number)
                return e;
        return nullptr;
    }
    // The counterpart of Record for effects. A null effect leaves the identity and number at their
    // defaults, and params are copied, so later updates do not alter an old record.
    InpResult RecordEffect(InpCall call, InpResult result, const FakeEffect* e, const InpEffectParams* params = nullptr,
                           bool restart = false, uint32_t iterations = 0)
    {
        InpRecord r;
        r.call = call;
        r.result = result;
        if (e)
        {
            r.guid = e->guid;
            r.effect = e->number;
        }
        if (params)
            r.params = *params;
        r.restart = restart;
        r.iterations = iterations;
        recorder.Add(r);
        return result;
    }
};

const char* inp_CallName(InpCall call)
{
    return call < InpCall::Count ? kCallNames[size_t(call)] : "?";
}

std::string InpRecord::ToString() const
{
    char text[256];
    // Relies on the effect calls standing together at the end of InpCall, from CreateEffect up to
    // Count.
    if (call >= InpCall::CreateEffect && call < InpCall::Count)
    {
        const InpCondition& c = params.condition;
        std::snprintf(text, sizeof(text),
                      "%s effect=%d kind=%d constant=%d coefficients=%d/%d magnitude=%d period=%u restart=%d "
                      "iterations=%u result=%d",
                      inp_CallName(call), effect, int(params.kind), int(params.constant), int(c.positiveCoefficient),
                      int(c.negativeCoefficient), int(params.periodic.magnitude), unsigned(params.periodic.period),
                      restart ? 1 : 0, unsigned(iterations), int(result));
        return text;
    }
    // Two bytes of the identity are enough to tell the devices apart in a log: the keyboard prints
    // as 6100, the mouse as 6000 and the first joystick from AddJoystick as 4a01.
    std::snprintf(text, sizeof(text), "%s device=%02x%02x flags=0x%x size=%zu result=%d", inp_CallName(call),
                  guid.bytes[0], guid.bytes[15], flags, size, int(result));
    return text;
}

InpFakeBackend::InpFakeBackend() : m(std::make_unique<InpFakeState>()) {}

InpFakeBackend::~InpFakeBackend()
{
    for (FakeHandle* h : m->handles)
        delete h;
    for (FakeEffect* e : m->effects)
        delete e;
}

void InpFakeBackend::SetEffectUpdatesWhilePlaying(bool updates)
{
    m->effectUpdatesWhilePlaying = updates;
}

// The pointer leads into the live effect: UpdateEffect changes what it shows, and ReleaseEffect
// ends its life.
const InpEffectParams* InpFakeBackend::EffectParams(int effect) const
{
    const FakeEffect* e = m->EffectByNumber(effect);
    return e ? &e->params : nullptr;
}

bool InpFakeBackend::EffectPlaying(int effect) const
{
    const FakeEffect* e = m->EffectByNumber(effect);
    return e && e->playing;
}

int InpFakeBackend::LiveEffectCount() const
{
    return int(m->effects.size());
}

InpEffect* InpFakeBackend::CreateEffect(InpDevice* device, const InpEffectParams& params)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->CreateEffect(d, params) : nullptr;
    }
    FakeHandle* h = m->Find(device);
    FakeEffect probe;
    if (h)
        probe.guid = h->guid;
    if (auto f = m->failures.Next(InpCall::CreateEffect))
    {
        m->RecordEffect(InpCall::CreateEffect, *f, &probe, &params);
        return nullptr;
    }
    // Needs an open handle on a joystick that is still attached and has force feedback. A keyboard
    // or mouse ends up with null here too, and acquisition is not asked for.
    const FakeJoystick* j = h && m->Attached(*h) ? m->Joystick(h->guid) : nullptr;
    if (!j || !j->info.forceFeedback)
    {
        m->RecordEffect(InpCall::CreateEffect, INP_ERR_NO_DEVICE, &probe, &params);
        return nullptr;
    }
    auto* e = new FakeEffect;
    // Counts up and is not reused after a release, so a number in the log means one effect for the
    // whole life of the back end.
    e->number = ++m->nextEffect;
    e->guid = h->guid;
    e->params = params;
    m->effects.insert(e);
    m->RecordEffect(InpCall::CreateEffect, INP_OK, e, &params);
    return e;
}

InpResult InpFakeBackend::StartEffect(InpEffect* effect, uint32_t iterations)
{
    // An effect made after the hand-over is the other back end's.
    if (m->real && !m->FindEffect(effect))
        return m->real->StartEffect(effect, iterations);
    // Effects made before the hand-over keep being handled and recorded here and do not reach the
    // other back end.
    FakeEffect* e = m->FindEffect(effect);
    if (!e)
        return m->RecordEffect(InpCall::StartEffect, INP_ERR_NO_DEVICE, nullptr, nullptr, false, iterations);
    if (auto f = m->failures.Next(InpCall::StartEffect))
        return m->RecordEffect(InpCall::StartEffect, *f, e, nullptr, false, iterations);
    // Zero iterations succeed but leave the effect not playing. No time limit is simulated: once
    // started it counts as playing until it is stopped, started with 0 or released.
    e->playing = iterations > 0;
    return m->RecordEffect(InpCall::StartEffect, INP_OK, e, nullptr, false, iterations);
}

InpResult InpFakeBackend::StopEffect(InpEffect* effect)
{
    // An effect made after the hand-over is the other back end's.
    if (m->real && !m->FindEffect(effect))
        return m->real->StopEffect(effect);
    FakeEffect* e = m->FindEffect(effect);
    if (!e)
        return m->RecordEffect(InpCall::StopEffect, INP_ERR_NO_DEVICE, nullptr);
    if (auto f = m->failures.Next(InpCall::StopEffect))
        return m->RecordEffect(InpCall::StopEffect, *f, e);
    e->playing = false;
    return m->RecordEffect(InpCall::StopEffect, INP_OK, e);
}

InpResult InpFakeBackend::UpdateEffect(InpEffect* effect, const InpEffectParams& params, bool restart)
{
    // An effect made after the hand-over is the other back end's.
    if (m->real && !m->FindEffect(effect))
        return m->real->UpdateEffect(effect, params, restart);
    FakeEffect* e = m->FindEffect(effect);
    if (!e)
        return m->RecordEffect(InpCall::UpdateEffect, INP_ERR_NO_DEVICE, nullptr, &params, restart);
    if (auto f = m->failures.Next(InpCall::UpdateEffect))
        return m->RecordEffect(InpCall::UpdateEffect, *f, e, &params, restart);
    // The kind and the axis stay as made.
    const InpEffectKind kind = e->params.kind;
    const size_t axis = e->params.axis;
    // The whole block is overwritten, so kind and axis had to be saved first and are put back
    // after it.
    e->params = params;
    e->params.kind = kind;
    e->params.axis = axis;
    // Without restart the playing flag is left alone: a stopped effect stays stopped and a playing
    // one goes on.
    if (restart)
        e->playing = true;
    // Records the stored parameters, with the kind and axis that were kept, whereas the failure
    // records above show what the caller passed.
    return m->RecordEffect(InpCall::UpdateEffect, INP_OK, e, &e->params, restart);
}

InpResult InpFakeBackend::QueryEffectUpdates(InpEffect* effect, bool& updatesWhilePlaying)
{
    // An effect made after the hand-over is the other back end's.
    if (m->real && !m->FindEffect(effect))
        return m->real->QueryEffectUpdates(effect, updatesWhilePlaying);
    // Set before the checks, so that a failed query also leaves a definite answer.
    updatesWhilePlaying = false;
    FakeEffect* e = m->FindEffect(effect);
    if (!e)
        return m->RecordEffect(InpCall::QueryEffectUpdates, INP_ERR_NO_DEVICE, nullptr);
    if (auto f = m->failures.Next(InpCall::QueryEffectUpdates))
        return m->RecordEffect(InpCall::QueryEffectUpdates, *f, e);
    updatesWhilePlaying = m->effectUpdatesWhilePlaying;
    return m->RecordEffect(InpCall::QueryEffectUpdates, INP_OK, e);
}

void InpFakeBackend::ReleaseEffect(InpEffect* effect)
{
    if (m->real && !m->FindEffect(effect))
    {
        m->real->ReleaseEffect(effect);
        return;
    }
    FakeEffect* e = m->FindEffect(effect);
    if (!e)
        return;
    // The record reads the effect's number and identity, so it must come before the delete. Null
    // and unknown effects return above without a record.
    m->RecordEffect(InpCall::ReleaseEffect, INP_OK, e);
    m->effects.erase(e);
    delete e;
}

// Plugs in a joystick and returns its new identity, which the script passes to SetAxis, SetHat and
// SetButton. It can be opened at once, even if other handles are already open.
InpGuid InpFakeBackend::AddJoystick(const char* name, bool forceFeedback)
{
    FakeJoystick j;
    // Only the low byte is the kind, so 0x0104 still counts as a joystick wherever the type is
    // masked with 0xFF.
    j.info.type = INP_KIND_JOYSTICK | 0x0100;
    j.info.forceFeedback = forceFeedback;
    std::snprintf(j.info.name, sizeof(j.info.name), "%s", name ? name : "");
    const int n = ++m->nextJoystick;
    j.info.guid.bytes[0] = 0x4A;
    j.info.guid.bytes[1] = 0x53;
    // The running number goes in high byte first: joystick 1 ends in 0, 1 and joystick 300 in 1,
    // 44. It is not reused after a removal, so a joystick plugged in later gets a different
    // identity.
    j.info.guid.bytes[14] = uint8_t(n >> 8);
    j.info.guid.bytes[15] = uint8_t(n);
    // (65535 - 0) / 2 gives 32767 in whole numbers. The two sliders are not centred and start at
    // 0; the hats are centred by their own default.
    const int32_t centre = (INP_AXIS_MAX - INP_AXIS_MIN) / 2;
    j.state.x = j.state.y = j.state.z = j.state.rx = j.state.ry = j.state.rz = centre;
    m->joysticks.push_back(j);
    return j.info.guid;
}

// Takes the identity and type as the caller gives them. A joystick added this way starts with its
// axes at 0, not centred as in AddJoystick.
void InpFakeBackend::AddDevice(const InpDeviceInfo& info)
{
    if ((info.type & 0xFF) == INP_KIND_JOYSTICK)
    {
        FakeJoystick j;
        j.info = info;
        m->joysticks.push_back(j);
    }
    else
        m->others.push_back(info);
}

// Open handles on the device are kept and must still be closed; calls that check Attached then
// answer INP_ERR_NO_DEVICE. An identity that matches nothing is ignored.
void InpFakeBackend::RemoveDevice(const InpGuid& guid)
{
    if (guid == INP_GUID_SYS_MOUSE)
        m->hasMouse = false;
    if (guid == INP_GUID_SYS_KEYBOARD)
        m->hasKeyboard = false;
    m->joysticks.erase(std::remove_if(m->joysticks.begin(), m->joysticks.end(),
                                      [&](const FakeJoystick& j) { return j.info.guid == guid; }),
                       m->joysticks.end());
    m->others.erase(std::remove_if(m->others.begin(), m->others.end(),
                                   [&](const InpDeviceInfo& o) { return o.guid == guid; }),
                    m->others.end());
}

void InpFakeBackend::SetKey(uint8_t scancode, bool down)
{
    const uint8_t value = down ? 0x80 : 0x00;
    // Only a change makes an event: pressing a held key again adds nothing to the rings and uses
    // no sequence number.
    if (m->keys[scancode] == value)
        return;
    m->keys[scancode] = value;
    InpBufferedEvent e;
    e.scancode = scancode;
    e.data = value;
    // Seconds to milliseconds on the fake clock: 1.25 becomes 1250.
    e.time = uint32_t(m->now * 1000.0);
    // One number for each key change, the same in every ring that receives it, and used up even if
    // no handle is listening.
    e.sequence = ++m->sequence;
    for (FakeHandle* h : m->handles)
    {
        // Buffered handles are keyboards, since Open refuses the others, so the kind need not be
        // checked. Changes made while a handle is not acquired do not enter its ring.
        if (!h->buffered || !h->acquired || h->lost)
            continue;
        h->ring.Push(e, h->bufferSize);
    }
}

void InpFakeBackend::ReleaseAllKeys()
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    // Going through SetKey gives each held key its release event and skips the rest.
    for (int i = 0; i < int(INP_KEYBOARD_STATE_SIZE); ++i)
        SetKey(uint8_t(i), false);
}

// Motion is added to each acquired mouse handle separately, so one reader does not use up
// another's. Moves of 3 and 4 read as 7, and the next read gives 0.
void InpFakeBackend::MoveMouse(int32_t dx, int32_t dy, int32_t dz)
{
    for (FakeHandle* h : m->handles)
        if (h->kind == INP_KIND_MOUSE && h->acquired && !h->lost)
        {
            h->mouse.x += dx;
            h->mouse.y += dy;
            h->mouse.z += dz;
        }
}

void InpFakeBackend::SetMouseButton(int button, bool down)
{
    // Buttons are levels shared by all mouse handles, not deltas: a button pressed before Acquire
    // still reads as held afterwards. Other button numbers are ignored.
    if (button >= 0 && button < 4)
        m->mouseButtons[button] = down ? 0x80 : 0;
}

void InpFakeBackend::SetAxis(const InpGuid& joystick, size_t offset, int32_t value)
{
    FakeJoystick* j = m->Joystick(joystick);
    // Writes by byte offset, as the engine reads: offset 24 lands in the first slider. The value
    // is stored as given, without clamping to the joystick's range.
    if (j && IsJoystickAxisOffset(offset))
        std::memcpy(reinterpret_cast<uint8_t*>(&j->state) + offset, &value, 4);
}

void InpFakeBackend::SetHat(const InpGuid& joystick, int hat, uint32_t angle)
{
    FakeJoystick* j = m->Joystick(joystick);
    if (j && hat >= 0 && hat < 4)
        j->state.hats[hat] = angle;
}

void InpFakeBackend::SetButton(const InpGuid& joystick, int button, bool down)
{
    FakeJoystick* j = m->Joystick(joystick);
    if (j && button >= 0 && button < 32)
        j->state.buttons[button] = down ? 0x80 : 0;
}

// Changes only what GetAxisRange answers; axis values already set are not rescaled.
void InpFakeBackend::SetAxisRange(const InpGuid& joystick, int32_t min, int32_t max)
{
    if (FakeJoystick* j = m->Joystick(joystick))
    {
        j->min = min;
        j->max = max;
    }
}

void InpFakeBackend::RefuseAcquire(const InpGuid& guid, bool refuse)
{
    auto& r = m->refused;
    // Removing first keeps an identity in the list at most once, so a single call with false lifts
    // the refusal however often it was set.
    r.erase(std::remove(r.begin(), r.end(), guid), r.end());
    if (refuse)
        r.push_back(guid);
}

// Takes acquired keyboards and mice away and marks them lost, which makes their next read answer
// INP_ERR_INPUT_LOST. Joysticks keep their acquisition.
void InpFakeBackend::LoseFocus()
{
    m->focus = false;
    for (FakeHandle* h : m->handles)
        if (h->acquired && (h->kind == INP_KIND_KEYBOARD || h->kind == INP_KIND_MOUSE))
        {
            h->acquired = false;
            h->lost = true;
        }
}

void InpFakeBackend::GainFocus()
{
    // Nothing is acquired again by itself: a lost handle stays lost until its owner calls Acquire.
    m->focus = true;
}

void InpFakeBackend::AdvanceTime(double seconds) { m->now += seconds; }
void InpFakeBackend::SetIdleStep(double seconds) { m->idleStep = seconds; }
void InpFakeBackend::SetIdleHook(std::function<void(InpFakeBackend&, double)> hook) { m->idleHook = std::move(hook); }
int InpFakeBackend::IdleCount() const { return m->idleCount; }
const std::vector<InpRecord>& InpFakeBackend::Records() const { return m->recorder.Records(); }
size_t InpFakeBackend::Count(InpCall call) const { return m->recorder.Count(call); }
std::string InpFakeBackend::Log() const { return m->recorder.Log(); }
void InpFakeBackend::ClearRecords() { m->recorder.Clear(); }
void InpFakeBackend::FailNext(InpCall call, InpResult result, int times) { m->failures.FailNext(call, result, times); }
void InpFakeBackend::ClearFailures() { m->failures.Clear(); }

bool InpFakeBackend::Init(WndWindow* window)
{
    if (m->real)
        return m->real->Init(window);
    if (auto f = m->failures.Next(InpCall::Init))
    {
        m->Record(InpCall::Init, *f, nullptr);
        return false;
    }
    m->initialised = true;
    // Kept for HandOver, which initialises the other back end with the same window.
    m->window = window;
    m->Record(InpCall::Init, INP_OK, nullptr);
    return true;
}

// Open handles and effects survive this; they go with Close, ReleaseEffect or the destructor.
void InpFakeBackend::Shutdown()
{
    if (m->real)
        m->real->Shutdown();
    m->initialised = false;
}

bool InpFakeBackend::IsInitialised() const
{
    if (m->real)
        return m->real->IsInitialised();
    return m->initialised;
}

int InpFakeBackend::EnumDevices(InpDeviceInfo* out, int max)
{
    if (m->real)
        return m->real->EnumDevices(out, max);
    if (auto f = m->failures.Next(InpCall::Enum))
    {
        m->Record(InpCall::Enum, *f, nullptr);
        // A failed enumeration is -1, which a caller can tell from 0, no devices.
        return -1;
    }
    std::vector<InpDeviceInfo> all;
    InpDeviceInfo keyboard;
    keyboard.guid = INP_GUID_SYS_KEYBOARD;
    keyboard.type = INP_KIND_KEYBOARD;
    std::snprintf(keyboard.name, sizeof(keyboard.name), "Keyboard");
    if (m->hasKeyboard)
        all.push_back(keyboard);
    if (m->hasMouse)
    {
        InpDeviceInfo mouse;
        mouse.guid = INP_GUID_SYS_MOUSE;
        mouse.type = INP_KIND_MOUSE;
        std::snprintf(mouse.name, sizeof(mouse.name), "Mouse");
        all.push_back(mouse);
    }
    for (const FakeJoystick& j : m->joysticks)
        all.push_back(j.info);
    for (const InpDeviceInfo& o : m->others)
        all.push_back(o);
    int n = 0;
    // Cuts the list off at max: with keyboard, mouse and two joysticks and a max of 3, the last
    // joystick is left out. The record's size is the number filled.
    for (; n < max && n < int(all.size()); ++n)
        out[n] = all[size_t(n)];
    m->Record(InpCall::Enum, INP_OK, nullptr, 0, size_t(n));
    return n;
}

InpDevice* InpFakeBackend::Open(const InpGuid& guid, bool buffered)
{
    if (m->real)
    {
        InpDevice* device = m->real->Open(guid, buffered);
        if (!device)
            return nullptr;
        // The caller gets a handle of this back end even now, so that Find and Real work alike for
        // devices opened before and after the hand-over.
        auto* wrapper = new FakeHandle();
        wrapper->guid = guid;
        wrapper->buffered = buffered;
        wrapper->real = device;
        m->handles.insert(wrapper);
        return wrapper;
    }
    auto h = std::make_unique<FakeHandle>();
    h->guid = guid;
    // The kind is settled before any check, and 0 stands for an identity that nothing attached
    // has.
    if (guid == INP_GUID_SYS_KEYBOARD)
        h->kind = m->hasKeyboard ? INP_KIND_KEYBOARD : 0;
    else if (guid == INP_GUID_SYS_MOUSE)
        h->kind = m->hasMouse ? INP_KIND_MOUSE : 0;
    else if (m->Joystick(guid))
        h->kind = INP_KIND_JOYSTICK;
    else
        for (const InpDeviceInfo& o : m->others)
            if (o.guid == guid)
                h->kind = o.type & 0xFF;
    // Comes after the handle is filled in so that the record names the device; the unique_ptr
    // frees the handle on this and the next early return.
    if (auto f = m->failures.Next(InpCall::Open))
    {
        m->Record(InpCall::Open, *f, h.get());
        return nullptr;
    }
    if (h->kind == 0 || (buffered && h->kind != INP_KIND_KEYBOARD))
    {
        m->Record(InpCall::Open, INP_ERR_NO_DEVICE, h.get());
        return nullptr;
    }
    h->buffered = buffered;
    m->Record(InpCall::Open, INP_OK, h.get());
    FakeHandle* raw = h.release();
    // From here the set owns the handle, and its presence there is what makes the pointer valid in
    // later calls.
    m->handles.insert(raw);
    return raw;
}

void InpFakeBackend::Close(InpDevice* device)
{
    if (m->real)
    {
        if (FakeHandle* h = m->Find(device))
        {
            // Null if the other back end could not open this device at the hand-over; then only
            // the handle itself goes.
            if (h->real)
                m->real->Close(h->real);
            m->handles.erase(h);
            delete h;
        }
        return;
    }
    FakeHandle* h = m->Find(device);
    if (!h)
        return;
    m->Record(InpCall::Close, INP_OK, h);
    m->handles.erase(h);
    delete h;
}

InpResult InpFakeBackend::SetCooperativeLevel(InpDevice* device, uint32_t flags)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->SetCooperativeLevel(d, flags) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h)
        return m->Record(InpCall::SetCooperativeLevel, INP_ERR_NO_DEVICE, nullptr, flags);
    if (auto f = m->failures.Next(InpCall::SetCooperativeLevel))
        return m->Record(InpCall::SetCooperativeLevel, *f, h, flags);
    const bool exclusive = flags & INP_COOP_EXCLUSIVE, shared = flags & INP_COOP_NONEXCLUSIVE;
    const bool fore = flags & INP_COOP_FOREGROUND, back = flags & INP_COOP_BACKGROUND;
    // Exactly one flag of each pair is required. 0x5 (exclusive, foreground) passes; 0x1 fails as
    // neither foreground nor background is set, and 0x7 fails as both sharing flags are. A refused
    // call keeps the old level.
    if (exclusive == shared || fore == back)
        return m->Record(InpCall::SetCooperativeLevel, INP_ERR_INVALID, h, flags);
    h->coop = flags;
    return m->Record(InpCall::SetCooperativeLevel, INP_OK, h, flags);
}

InpResult InpFakeBackend::Acquire(InpDevice* device)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->Acquire(d) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h || !m->Attached(*h))
        return m->Record(InpCall::Acquire, INP_ERR_NO_DEVICE, h);
    if (auto f = m->failures.Next(InpCall::Acquire))
        return m->Record(InpCall::Acquire, *f, h);
    // A refusal set by RefuseAcquire lasts until it is lifted and goes by identity, so it hits
    // every handle on that device.
    if (std::find(m->refused.begin(), m->refused.end(), h->guid) != m->refused.end())
        return m->Record(InpCall::Acquire, INP_ERR_FAILED, h);
    if (h->acquired)
        return m->Record(InpCall::Acquire, INP_ALREADY_ACQUIRED, h);
    // A foreground handle cannot be acquired between LoseFocus and GainFocus; one without that
    // flag can.
    if ((h->coop & INP_COOP_FOREGROUND) && !m->focus)
        return m->Record(InpCall::Acquire, INP_ERR_FAILED, h);
    h->acquired = true;
    h->lost = false;
    // Drops motion left unread from an earlier acquisition, so the first read does not jump.
    h->mouse = InpMouseState();
    return m->Record(InpCall::Acquire, INP_OK, h);
}

InpResult InpFakeBackend::Unacquire(InpDevice* device)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->Unacquire(d) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h)
        return m->Record(InpCall::Unacquire, INP_ERR_NO_DEVICE, nullptr);
    // Releasing a handle that is not acquired still counts as success, because
    // INP_ALREADY_ACQUIRED is a positive code. Attachment is not checked, so an unplugged device
    // can be released too.
    const InpResult r = h->acquired ? INP_OK : INP_ALREADY_ACQUIRED;
    h->acquired = false;
    return m->Record(InpCall::Unacquire, r, h);
}

InpResult InpFakeBackend::Poll(InpDevice* device)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->Poll(d) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h || !m->Attached(*h))
        return INP_ERR_NO_DEVICE;
    if (auto f = m->failures.Next(InpCall::Poll))
        return m->Record(InpCall::Poll, *f, h);
    // There is nothing to fetch, as SetAxis and its like write the state directly. Only scripted
    // failures are recorded.
    return h->acquired ? INP_OK : INP_ERR_NOT_ACQUIRED;
}

InpResult InpFakeBackend::GetState(InpDevice* device, void* state, size_t size)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->GetState(d, state, size) : INP_ERR_NO_DEVICE;
    }
    // Reads are too many to record one by one: only their failures are.
    FakeHandle* h = m->Find(device);
    if (!h || !m->Attached(*h))
        return m->Record(InpCall::GetState, INP_ERR_NO_DEVICE, h, 0, size);
    if (auto f = m->failures.Next(InpCall::GetState))
        return m->Record(InpCall::GetState, *f, h, 0, size);
    // A lost device gets its own code, so the caller can tell focus loss from never having
    // acquired.
    if (!h->acquired)
        return h->lost ? INP_ERR_INPUT_LOST : INP_ERR_NOT_ACQUIRED;
    switch (h->kind)
    {
    case INP_KIND_KEYBOARD:
        // A keyboard opened for buffered reads has no state to copy; its keys come through
        // GetBufferedData only.
        if (size != INP_KEYBOARD_STATE_SIZE || h->buffered)
            return INP_ERR_INVALID;
        std::memcpy(state, m->keys, size);
        return INP_OK;
    case INP_KIND_MOUSE:
    {
        if (size != sizeof(InpMouseState))
            return INP_ERR_INVALID;
        // Joins this handle's own deltas with the shared button levels, then clears the deltas,
        // since each read reports motion since the last one. A wrong size returns earlier and
        // loses no motion.
        InpMouseState s = h->mouse;
        std::memcpy(s.buttons, m->mouseButtons, 4);
        std::memcpy(state, &s, size);
        h->mouse = InpMouseState();
        return INP_OK;
    }
    case INP_KIND_JOYSTICK:
        if (size != sizeof(InpJoystickState))
            return INP_ERR_INVALID;
        // The lookup cannot be null here, because Attached has just found the same joystick.
        std::memcpy(state, &m->Joystick(h->guid)->state, size);
        return INP_OK;
    default: return INP_ERR_INVALID;
    }
}

InpResult InpFakeBackend::GetAxisRange(InpDevice* device, size_t offset, int32_t& min, int32_t& max)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->GetAxisRange(d, offset, min, max) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h || !m->Attached(*h))
        return INP_ERR_NO_DEVICE;
    if (auto f = m->failures.Next(InpCall::GetAxisRange))
        return m->Record(InpCall::GetAxisRange, *f, h, 0, offset);
    if (h->kind != INP_KIND_JOYSTICK || !IsJoystickAxisOffset(offset))
        return INP_ERR_INVALID;
    const FakeJoystick* j = m->Joystick(h->guid);
    // Written only on success; after an error the caller's min and max are as they were.
    min = j->min;
    max = j->max;
    return INP_OK;
}

InpResult InpFakeBackend::SetDeadZone(InpDevice* device, size_t offset, int32_t deadZone)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->SetDeadZone(d, offset, deadZone) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h || h->kind != INP_KIND_JOYSTICK || !IsJoystickAxisOffset(offset) || deadZone < 0 || deadZone > 10000)
        return INP_ERR_INVALID;
    // Four bytes an axis, so offset 24, the first slider, is entry 6. The value is only kept for
    // GetDeadZone and for the hand-over; GetState does not apply it.
    h->deadZone[offset / 4] = deadZone;
    return INP_OK;
}

InpResult InpFakeBackend::GetDeadZone(InpDevice* device, size_t offset, int32_t& deadZone)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->GetDeadZone(d, offset, deadZone) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h || h->kind != INP_KIND_JOYSTICK || !IsJoystickAxisOffset(offset))
        return INP_ERR_INVALID;
    deadZone = h->deadZone[offset / 4];
    return INP_OK;
}

InpResult InpFakeBackend::SetBufferSize(InpDevice* device, uint32_t size)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->SetBufferSize(d, size) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h)
        return m->Record(InpCall::SetBufferSize, INP_ERR_NO_DEVICE, nullptr, 0, size);
    if (auto f = m->failures.Next(InpCall::SetBufferSize))
        return m->Record(InpCall::SetBufferSize, *f, h, 0, size);
    // Sizes 1 to 1024 are taken, on a buffered handle only; a refused call keeps the old size.
    if (!h->buffered || size == 0 || size > 1024)
        return m->Record(InpCall::SetBufferSize, INP_ERR_INVALID, h, 0, size);
    h->bufferSize = size;
    return m->Record(InpCall::SetBufferSize, INP_OK, h, 0, size);
}

InpResult InpFakeBackend::GetBufferSize(InpDevice* device, uint32_t& size)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        return d ? m->real->GetBufferSize(d, size) : INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h || !h->buffered)
        return INP_ERR_INVALID;
    size = h->bufferSize;
    return INP_OK;
}

InpResult InpFakeBackend::GetBufferedData(InpDevice* device, InpBufferedEvent* events, uint32_t& count)
{
    if (m->real)
    {
        InpDevice* d = m->Real(device);
        if (d)
            return m->real->GetBufferedData(d, events, count);
        count = 0;
        return INP_ERR_NO_DEVICE;
    }
    FakeHandle* h = m->Find(device);
    if (!h || !h->buffered)
    {
        // Every error path sets count to 0, so a caller that loops over count reads no stale
        // events.
        count = 0;
        return m->Record(InpCall::GetBufferedData, INP_ERR_INVALID, h);
    }
    if (auto f = m->failures.Next(InpCall::GetBufferedData))
    {
        count = 0;
        return m->Record(InpCall::GetBufferedData, *f, h);
    }
    if (!h->acquired)
    {
        count = 0;
        return h->lost ? INP_ERR_INPUT_LOST : INP_ERR_NOT_ACQUIRED;
    }
    return h->ring.Drain(events, count);
}

double InpFakeBackend::Now()
{
    if (m->real)
        return m->real->Now();
    // This clock moves only through AdvanceTime and Idle, which makes timed waits repeatable and
    // independent of real time.
    return m->now;
}

void InpFakeBackend::Idle()
{
    if (m->real)
    {
        m->real->Idle();
        return;
    }
    // With the default step of 0.01, a hundred idle calls make one second.
    m->now += m->idleStep;
    ++m->idleCount;
    // Runs after the clock has moved and gets the new time, so a script can press a key or change
    // a device in the middle of a wait loop.
    if (m->idleHook)
        m->idleHook(*this, m->now);
}

// Moves a running session to another back end while callers keep their handles. Pending mouse
// motion, unread events and effects are not carried over. The other back end is borrowed and must
// outlive its use here.
void InpFakeBackend::HandOver(InpBackend& real)
{
    // Works once. Handing over to itself is ignored, as each forwarded call would then call itself
    // without end.
    if (m->real || &real == this)
        return;
    m->real = &real;
    // From the line above on, calls are forwarded even if this stops early. If the layer was not
    // initialised yet, a later Init goes straight to the other back end.
    if (!m->initialised || !real.Init(m->window))
        return;
    // Set up in the order the input layer's owners do it: the level, the buffer, then acquisition.
    for (FakeHandle* h : m->handles)
    {
        h->real = real.Open(h->guid, h->buffered);
        // A device the other back end lacks keeps its handle, but calls through it answer
        // INP_ERR_NO_DEVICE.
        if (!h->real)
            continue;
        if (h->coop)
            real.SetCooperativeLevel(h->real, h->coop);
        if (h->buffered && h->bufferSize)
            real.SetBufferSize(h->real, h->bufferSize);
        // The index turns back into a byte offset: entry 6 becomes offset 24. Zero entries are
        // skipped as never set.
        for (size_t axis = 0; axis < 8; ++axis)
            if (h->deadZone[axis])
                real.SetDeadZone(h->real, axis * 4, h->deadZone[axis]);
        // Only handles acquired at this moment are acquired there; a lost one is left for its
        // owner to acquire.
        if (h->acquired)
            real.Acquire(h->real);
    }
}

bool InpFakeBackend::HandedOver() const
{
    return m->real != nullptr;
}
