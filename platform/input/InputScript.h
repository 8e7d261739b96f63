#pragma once
// Scripted keys for unattended runs: a text of "<seconds> down|up <scan code>" lines, played onto the
// recording back end as the run's clock passes each line's time. Blank lines and lines starting with
// '#' are passed over.
#include <cstdint>
#include <string>
#include <vector>

class InpFakeBackend;

struct InpScriptEvent
{
    double seconds = 0.0;
    bool down = false;
    uint8_t scancode = 0;
};

// Lines past this many, or longer than 255 characters, are refused.
constexpr size_t INP_SCRIPT_MAX_EVENTS = 100000;

// False, with the line's number and what is wrong in `error`, for a line that is not of the form
// above (a time below 0 or not finite, a word other than down or up, a scan code outside 1 to 255)
// or for times that run backwards; `events` then holds nothing.
bool inp_ParseScript(const char* text, size_t size, std::vector<InpScriptEvent>& events, std::string& error);

// Plays parsed events onto a back end as time goes on.
class InpScriptPlayer
{
public:
    InpScriptPlayer(InpFakeBackend& backend, std::vector<InpScriptEvent> events)
        : m_Backend(backend), m_Events(std::move(events))
    {
    }
    // Applies every event whose time is at or before `now`; answers how many it applied.
    size_t Play(double now);
    bool Finished() const { return m_Next >= m_Events.size(); }

private:
    InpFakeBackend& m_Backend;
    std::vector<InpScriptEvent> m_Events;
    size_t m_Next = 0;
};
