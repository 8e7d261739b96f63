#pragma once
// Scripted input for unattended runs, played onto the recording back end as the run's clock passes
// each line's time. A line is one of
//     <seconds> down|up <scan code>      a key of the system keyboard
//     <seconds> down|up mouse<button>    a button of the system mouse, 0 (left) to 7
//     <seconds> move <dx> <dy>           the system mouse moved by that many counts
//     <seconds> type <text>              the keys of the text, one every 0.1 s from then on, each
//                                        down for 0.05 s (Shift around a shifted character); the
//                                        grave key and Enter are down/up lines of their own
//     <seconds> release                  the game's input devices handed to the real back end: real
//                                        keys and the pointer drive the game from then on, and the
//                                        lines after it reach nothing
// Blank lines and lines starting with '#' are passed over.
//
// A move reaches the mouse handles acquired at its time, as a real mouse's motion does; the input
// manager turns counts into its cursor's menu units and keeps the cursor inside 640 x 480, so one
// large move homes it in a corner. The system mouse reports buttons 0 to 3: the higher ones parse
// (a mouse may have them) and reach nothing.
#include <cstdint>
#include <string>
#include <vector>

class InpBackend;
class InpFakeBackend;

enum class InpScriptAction : uint8_t
{
    Key,         // scancode, down
    MouseButton, // button, down
    MouseMove,   // dx, dy
    Release,     // the devices handed over
};

struct InpScriptEvent
{
    double seconds = 0.0;
    bool down = false;
    uint8_t scancode = 0;
    InpScriptAction action = InpScriptAction::Key;
    uint8_t button = 0;
    int32_t dx = 0;
    int32_t dy = 0;
};

// Lines past this many, or longer than 255 characters, are refused.
constexpr size_t INP_SCRIPT_MAX_EVENTS = 100000;
// A move's counts lie within plus or minus this; buttons are 0 to INP_SCRIPT_MAX_BUTTON.
constexpr int32_t INP_SCRIPT_MAX_COUNT = 10000;
constexpr int INP_SCRIPT_MAX_BUTTON = 7;

// False, with the line's number and what is wrong in `error`, for a line that is not of a form above
// (a time below 0 or not finite, another word, words after "release", a text with a character no key types, a scan code outside 1 to 255, a button outside 0 to 7,
// counts beyond 10,000 either way) or for times that run backwards; `events` then holds nothing.
bool inp_ParseScript(const char* text, size_t size, std::vector<InpScriptEvent>& events, std::string& error);

// Plays parsed events onto a back end as time goes on; a release hands the back end's devices over
// to `releaseTo`, the SDL back end when null.
class InpScriptPlayer
{
public:
    InpScriptPlayer(InpFakeBackend& backend, std::vector<InpScriptEvent> events, InpBackend* releaseTo = nullptr)
        : m_Backend(backend), m_Events(std::move(events)), m_pReleaseTo(releaseTo)
    {
    }
    // Applies every event whose time is at or before `now`; answers how many it applied.
    size_t Play(double now);
    bool Finished() const { return m_Next >= m_Events.size(); }

private:
    InpFakeBackend& m_Backend;
    std::vector<InpScriptEvent> m_Events;
    InpBackend* m_pReleaseTo = nullptr;
    size_t m_Next = 0;
};
