#include "platform/input/InputScript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input/InputFake.h"

namespace
{
bool Fail(std::string& error, size_t line, const char* what)
{
    error = "line " + std::to_string(line) + ": " + what;
    return false;
}
} // namespace

bool inp_ParseScript(const char* text, size_t size, std::vector<InpScriptEvent>& events, std::string& error)
{
    events.clear();
    std::vector<InpScriptEvent> out;
    size_t at = 0;
    size_t lineNumber = 0;
    while (at < size)
    {
        ++lineNumber;
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        const size_t length = end - at;
        if (length > 255)
            return Fail(error, lineNumber, "longer than 255 characters");
        if (std::memchr(text + at, 0, length))
            return Fail(error, lineNumber, "holds a NUL byte");
        char line[256];
        std::memcpy(line, text + at, length);
        line[length] = 0;
        at = end + 1;
        if (length > 0 && line[length - 1] == '\r')
            line[length - 1] = 0;
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0 || *p == '#')
            continue;
        if (out.size() >= INP_SCRIPT_MAX_EVENTS)
            return Fail(error, lineNumber, "too many lines");
        char* next = nullptr;
        const double seconds = std::strtod(p, &next);
        if (next == p || !std::isfinite(seconds) || seconds < 0.0)
            return Fail(error, lineNumber, "no time in seconds at or above 0");
        char word[8] = {};
        int used = 0;
        long code = 0;
        if (std::sscanf(next, " %7s %ld %n", word, &code, &used) < 2 || next[used] != 0)
            return Fail(error, lineNumber, "not \"<seconds> down|up <scan code>\"");
        const bool down = std::strcmp(word, "down") == 0;
        if (!down && std::strcmp(word, "up") != 0)
            return Fail(error, lineNumber, "neither down nor up");
        if (code < 1 || code > 255)
            return Fail(error, lineNumber, "scan code outside 1 to 255");
        if (!out.empty() && seconds < out.back().seconds)
            return Fail(error, lineNumber, "time runs backwards");
        out.push_back(InpScriptEvent{seconds, down, uint8_t(code)});
    }
    events = std::move(out);
    return true;
}

size_t InpScriptPlayer::Play(double now)
{
    size_t played = 0;
    while (m_Next < m_Events.size() && m_Events[m_Next].seconds <= now)
    {
        const InpScriptEvent& e = m_Events[m_Next++];
        m_Backend.SetKey(e.scancode, e.down);
        ++played;
    }
    return played;
}
