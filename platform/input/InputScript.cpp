/*
 * Turns a text of timed input lines into a list of events, then plays that list into the scripted
 * back end as its clock advances. The parser stops at the first bad line and reports its number,
 * so a script is taken whole or not at all. It also refuses times that run backwards, because the
 * player walks the list once from the front and stops at the first event that is not yet due.
 */
#include "platform/input/InputScript.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/input/InputFake.h"
#include "platform/input/InputKeyChars.h"

namespace
{
constexpr uint8_t kScanLeftShift = 0x2A;
// A typed text's keys: one every tenth of a second, each held for half of that.
constexpr double kTypeKeyGap = 0.1;
// Shorter than the gap, so a doubled letter is released before it is pressed again.
constexpr double kTypeKeyHold = 0.05;

bool Fail(std::string& error, size_t line, const char* what)
{
    error = "line " + std::to_string(line) + ": " + what;
    return false;
}

// Splits what follows the time into at most four words (a fourth means too many); answers how many.
int SplitWords(const char* p, const char* (&words)[4], size_t (&lengths)[4])
{
    // The words point into the line and are not terminated, so each is valid only with its length.
    // Text after the fourth word is left unread.
    int count = 0;
    while (count < 4)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == 0)
            break;
        words[count] = p;
        while (*p != 0 && *p != ' ' && *p != '\t')
            ++p;
        lengths[count] = size_t(p - words[count]);
        ++count;
    }
    return count;
}

// A whole word of decimal digits with an optional sign; values too large to hold come out at the
// type's limit, which every range check refuses.
bool ParseInteger(const char* text, size_t length, long& value)
{
    // The word is copied to get a terminator of its own, since strtol would otherwise depend on
    // what follows it in the line.
    char digits[256];
    if (length == 0 || length >= sizeof(digits))
        return false;
    std::memcpy(digits, text, length);
    digits[length] = 0;
    const char* p = digits + (digits[0] == '-' || digits[0] == '+' ? 1 : 0);
    // A sign with no digits is refused here.
    if (*p == 0)
        return false;
    for (const char* d = p; *d; ++d)
        if (*d < '0' || *d > '9')
            return false;
    value = std::strtol(digits, nullptr, 10);
    return true;
}
} // namespace

bool inp_ParseScript(const char* text, size_t size, std::vector<InpScriptEvent>& events, std::string& error)
{
    // Cleared at once and filled only on success, so a failed parse leaves the caller an empty
    // list and not half a script.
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
        // The limit leaves one byte of the line buffer for the terminator; a carriage return
        // counts towards it.
        if (length > 255)
            return Fail(error, lineNumber, "longer than 255 characters");
        // A NUL would end the line early for the string functions below and silently hide the rest
        // of it.
        if (std::memchr(text + at, 0, length))
            return Fail(error, lineNumber, "holds a NUL byte");
        char line[256];
        std::memcpy(line, text + at, length);
        line[length] = 0;
        // Steps over the newline. After a last line without one this passes size, which ends the
        // loop just the same.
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
        // strtod also accepts "inf" and "nan", which could not be ordered or reached by a clock,
        // hence the finite check.
        if (next == p || !std::isfinite(seconds) || seconds < 0.0)
            return Fail(error, lineNumber, "no time in seconds at or above 0");
        const char* words[4] = {};
        size_t lengths[4] = {};
        const int count = SplitWords(next, words, lengths);
        InpScriptEvent event;
        event.seconds = seconds;
        const std::string_view word = count > 0 ? std::string_view(words[0], lengths[0]) : std::string_view();
        if (word == "release")
        {
            if (count != 1)
                return Fail(error, lineNumber, "not \"<seconds> release\"");
            event.action = InpScriptAction::Release;
        }
        else if (word == "move")
        {
            long dx = 0, dy = 0;
            if (count != 3 || !ParseInteger(words[1], lengths[1], dx) || !ParseInteger(words[2], lengths[2], dy))
                return Fail(error, lineNumber, "not \"<seconds> move <dx> <dy>\"");
            if (dx < -INP_SCRIPT_MAX_COUNT || dx > INP_SCRIPT_MAX_COUNT || dy < -INP_SCRIPT_MAX_COUNT ||
                dy > INP_SCRIPT_MAX_COUNT)
                return Fail(error, lineNumber, "move outside -10000 to 10000 counts");
            event.action = InpScriptAction::MouseMove;
            event.dx = int32_t(dx);
            event.dy = int32_t(dy);
        }
        else if (word == "down" || word == "up")
        {
            event.down = word == "down";
            // The prefix alone selects the mouse branch; a bare "mouse" then fails there, because
            // ParseInteger refuses an empty number.
            const bool mouse = count >= 2 && lengths[1] >= 5 && std::memcmp(words[1], "mouse", 5) == 0;
            long code = 0;
            if (mouse)
            {
                if (count != 2 || !ParseInteger(words[1] + 5, lengths[1] - 5, code))
                    return Fail(error, lineNumber, "not \"<seconds> down|up mouse<button>\"");
                if (code < 0 || code > INP_SCRIPT_MAX_BUTTON)
                    return Fail(error, lineNumber, "mouse button outside 0 to 7");
                event.action = InpScriptAction::MouseButton;
                event.button = uint8_t(code);
            }
            else
            {
                if (count != 2 || !ParseInteger(words[1], lengths[1], code))
                    return Fail(error, lineNumber, "not \"<seconds> down|up <scan code>\"");
                if (code < 1 || code > 255)
                    return Fail(error, lineNumber, "scan code outside 1 to 255");
                event.scancode = uint8_t(code);
            }
        }
        else if (word == "type")
        {
            // The rest of the line, as it stands after the blanks behind the word.
            const char* typed = count >= 2 ? words[1] : "";
            // Measured to the end of the line and not to the end of the word, so blanks inside and
            // after the text are typed too: "2 type a b" gives 3 characters.
            const size_t n = std::strlen(typed);
            if (n == 0)
                return Fail(error, lineNumber, "not \"<seconds> type <text>\"");
            // Checked here as well, because this branch adds its events itself and skips the
            // common check at the end of the loop.
            if (!out.empty() && seconds < out.back().seconds)
                return Fail(error, lineNumber, "time runs backwards");
            // Counts four events for each character, the most one can need: Shift down, key down,
            // key up, Shift up.
            if (out.size() + 4 * n > INP_SCRIPT_MAX_EVENTS)
                return Fail(error, lineNumber, "too many lines");
            for (size_t i = 0; i < n; ++i)
            {
                uint8_t code = 0;
                bool shifted = false;
                // Refusing 0x29 also refuses '~', which is Shift with that key.
                if (!inp_KeyOfChar(typed[i], code, shifted) || code == 0x1C || code == 0x29 || code == 0x9C)
                    return Fail(error, lineNumber, "type: a character no key types (grave and Enter are down/up lines)");
                // Worked out from the index, so rounding does not build up along the text. For a
                // text at 2 s the third character goes down at 2.2 s and up at 2.25 s.
                const double down = seconds + kTypeKeyGap * double(i);
                InpScriptEvent key;
                key.action = InpScriptAction::Key;
                if (shifted)
                {
                    // Shift shares the key's time but stands before it in the list, so it is
                    // already down when the key is pressed.
                    key.seconds = down;
                    key.down = true;
                    key.scancode = kScanLeftShift;
                    out.push_back(key);
                }
                key.seconds = down;
                key.down = true;
                key.scancode = code;
                out.push_back(key);
                key.seconds = down + kTypeKeyHold;
                key.down = false;
                out.push_back(key);
                if (shifted)
                {
                    // Keeps the key's release time and follows it in the list, so Shift is let go
                    // last.
                    key.scancode = kScanLeftShift;
                    out.push_back(key);
                }
            }
            continue;
        }
        else
            return Fail(error, lineNumber, "neither down, up, move, type nor release");
        // Equal times pass and play in the order of the lines. After a text the last key's release
        // counts: "1 type ab" ends at 1.15 s, so a following line at 1.1 s is refused.
        if (!out.empty() && seconds < out.back().seconds)
            return Fail(error, lineNumber, "time runs backwards");
        out.push_back(event);
    }
    events = std::move(out);
    return true;
}

size_t InpScriptPlayer::Play(double now)
{
    size_t played = 0;
    // One call plays all the events that have come due, so a large step of the clock skips none of
    // them.
    while (m_Next < m_Events.size() && m_Events[m_Next].seconds <= now)
    {
        // The index moves on before the event is carried out, so a later call continues behind it.
        const InpScriptEvent& e = m_Events[m_Next++];
        switch (e.action)
        {
        case InpScriptAction::Key: m_Backend.SetKey(e.scancode, e.down); break;
        case InpScriptAction::MouseButton: m_Backend.SetMouseButton(e.button, e.down); break;
        case InpScriptAction::MouseMove: m_Backend.MoveMouse(e.dx, e.dy); break;
        // Without a target set on the player, the handles go to the SDL back end.
        case InpScriptAction::Release: m_Backend.HandOver(m_pReleaseTo ? *m_pReleaseTo : inp_SdlBackend()); break;
        }
        ++played;
    }
    return played;
}
