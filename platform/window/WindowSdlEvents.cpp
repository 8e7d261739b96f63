/*
 * Turns SDL's queued events into WndEvents and WndEvents back into SDL events. PollSystemEvent
 * takes one event off the queue into m_Event, and Translate builds the WndEvent from it. PostEvent
 * goes the other way and pushes onto the same queue, so a posted event comes back through a later
 * poll.
 */
#include <cstring>

#include "platform/window/WindowSdlInternal.h"

namespace
{
// Each KMOD mask here covers the left and right key, so either side sets the one flag: KMOD_RCTRL
// alone gives WND_MOD_CTRL.
uint16_t ModifiersOf(uint16_t sdlMod)
{
    uint16_t mod = 0;
    if (sdlMod & KMOD_SHIFT)
        mod |= WND_MOD_SHIFT;
    if (sdlMod & KMOD_CTRL)
        mod |= WND_MOD_CTRL;
    if (sdlMod & KMOD_ALT)
        mod |= WND_MOD_ALT;
    return mod;
}

// The side is not known here, so the left key stands for both; ModifiersOf maps the result back to
// the same flags.
uint16_t SdlModifiersOf(uint16_t mod)
{
    uint16_t sdlMod = 0;
    if (mod & WND_MOD_SHIFT)
        sdlMod |= KMOD_LSHIFT;
    if (mod & WND_MOD_CTRL)
        sdlMod |= KMOD_LCTRL;
    if (mod & WND_MOD_ALT)
        sdlMod |= KMOD_LALT;
    return sdlMod;
}

// Our event for an SDL event; type None for events only the raw hook wants.
WndEvent Translate(const WndSdlBackend& backend, const SDL_Event& e)
{
    WndEvent out;
    switch (e.type)
    {
    case SDL_QUIT: out.type = WndEventType::Quit; break;
    case SDL_WINDOWEVENT:
        out.window = backend.FromId(e.window.windowID);
        switch (e.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE: out.type = WndEventType::Close; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = WndEventType::FocusGained; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.type = WndEventType::FocusLost; break;
        case SDL_WINDOWEVENT_MINIMIZED: out.type = WndEventType::Minimised; break;
        case SDL_WINDOWEVENT_RESTORED: out.type = WndEventType::Restored; break;
        // SDL sends this for size changes made by the program as well as by the user, unlike
        // SDL_WINDOWEVENT_RESIZED.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out.type = WndEventType::Resized;
            out.width = e.window.data1;
            out.height = e.window.data2;
            break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.type = e.type == SDL_KEYDOWN ? WndEventType::KeyDown : WndEventType::KeyUp;
        out.window = backend.FromId(e.key.windowID);
        out.scancode = e.key.keysym.scancode;
        out.keycode = e.key.keysym.sym;
        out.modifiers = ModifiersOf(e.key.keysym.mod);
        out.repeat = e.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        out.type = WndEventType::Text;
        out.window = backend.FromId(e.text.windowID);
        static_assert(sizeof(out.text) >= sizeof(e.text.text), "text event must fit");
        std::memcpy(out.text, e.text.text, sizeof(e.text.text));
        out.text[sizeof(out.text) - 1] = 0;
        break;
    default: break;
    }
    return out;
}
} // namespace

static_assert(SDL_NUM_SCANCODES == WND_KEY_COUNT, "key states are indexed by SDL's scan codes");

bool WndSdlBackend::PollSystemEvent(WndEvent& event, const void*& system)
{
    // False means the queue is empty. An event without a translation still returns true with type
    // None, so a polling loop must not stop on None. The system pointer refers to m_Event, which
    // the next poll overwrites.
    if (!SDL_PollEvent(&m_Event))
        return false;
    event = Translate(*this, m_Event);
    system = &m_Event;
    return true;
}

const uint8_t* WndSdlBackend::GetKeyboardState() const
{
    // The array belongs to SDL and changes as events are pumped; events pushed by PostEvent do not
    // alter it.
    return SDL_GetKeyboardState(nullptr);
}

bool WndSdlBackend::PostEvent(const WndEvent& event)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    const WndSdlWindow* window = Live(event.window);
    // SDL window ids start at 1, so 0 names no window; the event is still posted.
    const uint32_t windowId = window ? window->id : 0;
    switch (event.type)
    {
    case WndEventType::Quit: e.type = SDL_QUIT; break;
    case WndEventType::Close:
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = windowId;
        break;
    case WndEventType::KeyDown:
    case WndEventType::KeyUp:
        e.type = event.type == WndEventType::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = event.type == WndEventType::KeyDown ? SDL_PRESSED : SDL_RELEASED;
        e.key.windowID = windowId;
        e.key.repeat = event.repeat ? 1 : 0;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(event.scancode);
        e.key.keysym.sym = event.keycode;
        e.key.keysym.mod = SdlModifiersOf(event.modifiers);
        break;
    case WndEventType::Text:
    {
        e.type = SDL_TEXTINPUT;
        e.text.windowID = windowId;
        // Leaves room for the terminator: with SDL's 32-byte buffer, a 40-byte text is cut to 31
        // bytes and the zero goes to index 31.
        const size_t n = strnlen(event.text, sizeof(e.text.text) - 1);
        std::memcpy(e.text.text, event.text, n);
        e.text.text[n] = '\0';
        break;
    }
    default: return false;
    }
    e.common.timestamp = SDL_GetTicks();
    // SDL returns 0 when an event filter dropped the event and a negative value on failure; both
    // give false.
    return SDL_PushEvent(&e) == 1;
}
