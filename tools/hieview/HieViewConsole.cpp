/*
 * Turns text into key presses, reads and checks the screen options, and runs the global console.
 * Option parsing refuses text that cannot be typed, so the constructor can expand each text into
 * presses one fixed step apart without checking again. Update sends at most one press a call to
 * the fake back end before the keyboard is read: by Update itself while the console is closed, by
 * the console while it is open. The console works on the viewer's own orbit speed through a
 * pointer, so the viewer's values must outlive it.
 */
#include "tools/hieview/HieViewConsole.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Core/controls/GameControls.h"
#include "library/console/TConsole.h"
#include "library/input/TBufferedKeyboard.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "platform/input/InputFake.h"
#include "tools/hieview/HieView.h"

namespace
{
constexpr const char* kConsoleBackground = "console_bgnd";
constexpr const char* kConsoleFont = "LucidaConsole6x10";
constexpr uint8_t kScanGrave = 0x29;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanLeftShift = 0x2A;
}  // namespace

bool hv_KeysOfText(const std::string& text, std::vector<THieViewKeyPress>& keys)
{
    keys.clear();
    for (const char c : text)
    {
        THieViewKeyPress press;
        if (c == '`')
            press.scancode = kScanGrave;
        else if (c == '\n')
            press.scancode = kScanEnter;
        else
        {
            // The first key of the keyboard's table that gives the character, plain before shifted.
            for (int shifted = 0; shifted < 2 && !press.scancode; ++shifted)
                for (int sc = 1; sc < INPUT_KEY_NAME_COUNT && !press.scancode; ++sc)
                    if (input_GetKeyChar(sc, shifted != 0) == c && input_GetKeyChar(sc, shifted == 0) != 0)
                    {
                        // The key must give a character in the other Shift state too, so a key
                        // with a character in one state alone is passed over.
                        press.scancode = uint8_t(sc);
                        press.shift = shifted != 0;
                    }
            // The search starts at scan code 1, so 0 still means that nothing was found. The
            // presses gathered before the failing character stay in the vector.
            if (!press.scancode)
                return false;
        }
        keys.push_back(press);
    }
    return !keys.empty();
}

bool hv_ParseTyping(const char* text, THieViewTyping& out)
{
    if (!text)
        return false;
    char* end = nullptr;
    const double t = std::strtod(text, &end);
    // The negated comparison also refuses NaN, which strtod accepts as a number. "2.5:abc" passes
    // with t = 2.5 and the text "abc".
    if (end == text || *end != ':' || !(t >= 0.0) || t > 1e6)
        return false;
    // The presses are thrown away: they only prove that the text can be typed, before anything is
    // written to out.
    std::vector<THieViewKeyPress> keys;
    if (!hv_KeysOfText(end + 1, keys))
        return false;
    out.t = t;
    out.text = end + 1;
    return true;
}

int hv_ParseScreenOption(const std::string& arg, const char* value, THieViewOptions& options, std::string& error)
{
    if (arg == "--movie")
    {
        if (!value || !*value)
        {
            error = "--movie needs the movie's asset name, e.g. Bkn2000Intro.bik";
            return -1;
        }
        options.movie = value;
        return 2;
    }
    if (arg == "--movie-screenshot")
    {
        if (!value || !*value)
        {
            error = "--movie-screenshot needs a file name";
            return -1;
        }
        options.movieScreenshot = value;
        return 2;
    }
    if (arg == "--edit-splines")
    {
        options.editSplines = true;
        return 1;
    }
    if (arg == "--type")
    {
        THieViewTyping typing;
        if (!hv_ParseTyping(value, typing))
        {
            error = "--type needs T:TEXT: seconds from 0 and a text of keys of the keyboard ('`' the grave key, a line "
                    "feed Enter)";
            return -1;
        }
        // Typings add up when the option is repeated, while a second --movie replaces the first.
        options.typing.push_back(typing);
        return 2;
    }
    return 0;
}

bool hv_CheckScreenOptions(const THieViewOptions& options, std::string& error)
{
    if (!options.typing.empty() && options.frames == 0)
    {
        error = "--type needs --frames: the text is typed on the fixed frame clock";
        return false;
    }
    if (!options.movieScreenshot.empty() && (options.movie.empty() || options.frames == 0))
    {
        error = "--movie-screenshot needs --movie and --frames";
        return false;
    }
    if (options.editSplines && (options.drive || options.crates || !options.carScript.empty()))
    {
        error = "--edit-splines edits the block's path: give it without --drive, --crates or --car";
        return false;
    }
    return true;
}

bool hv_WantsScriptedKeys(const THieViewOptions& options)
{
    // Without a fixed frame count the answer is no, even for a drive or the spline editor.
    return options.frames > 0 && (options.drive || options.editSplines || !options.typing.empty());
}

THieViewConsole::THieViewConsole(WndWindow* window, float* orbitSpeed, const double* orbitAngle,
                                 std::vector<THieViewTyping> typing, InpFakeBackend* fake)
    : m_pOrbitSpeed(orbitSpeed), m_pOrbitAngle(orbitAngle), m_ReportedSpeed(*orbitSpeed), m_pFake(fake)
{
    TInputManager* input = g_pGameControls ? g_pGameControls->GetInputManager() : nullptr;
    if (!input)
    {
        m_pOwnInput = std::make_unique<TInputManager>(window, false);
        input = m_pOwnInput.get();
    }
    CreateConsole(input, kConsoleBackground, kConsoleFont);
    // The typing list is still empty here, so without a console Update sends no keys either.
    if (!g_pConsole)
        return;
    g_pConsole->AddFloatVar("orbit_speed", orbitSpeed, false);
    // The command keeps this object's address, which is why the console must be gone before the
    // object is.
    g_pConsole->AddCommand(
        "orbit",
        [](void* userData, const char*, TString& output) {
            const auto* self = static_cast<const THieViewConsole*>(userData);
            output = TString::Format("orbit: speed %f rad/s, angle %f rad", double(*self->m_pOrbitSpeed),
                                     *self->m_pOrbitAngle);
            std::printf("hieview: %s\n", output.c_str());
            std::fflush(stdout);
        },
        this, false);
    // Each text after the last: a later one never starts in the middle of an earlier one.
    double next = 0.0;
    for (const THieViewTyping& t : typing)
    {
        std::vector<THieViewKeyPress> keys;
        hv_KeysOfText(t.text, keys);
        // Three keys due at 1.0 take the frames at 1.0, 1.033 and 1.067, so a text asked for at
        // 1.05 starts at 1.1, and one asked for at 2.0 starts on time.
        next = std::max(next, t.t);
        // Times follow the order in which the texts were given, so m_KeyTimes never decreases and
        // Update needs to look only at the next entry.
        for (const THieViewKeyPress& k : keys)
        {
            m_Keys.push_back(k);
            m_KeyTimes.push_back(next);
            next += HIEVIEW_FIXED_STEP;
        }
    }
}

THieViewConsole::~THieViewConsole()
{
    // The console was created on an input manager that may be this object's own, so it goes first.
    DestroyConsole();
    m_pOwnInput.reset();
}

bool THieViewConsole::IsOpen() const
{
    return g_pConsole && g_pConsole->IsOpen();
}

void THieViewConsole::Update(double t, float frameDt, bool advanceFake)
{
    if (m_pFake)
    {
        if (advanceFake)
            m_pFake->AdvanceTime(frameDt);
        // One key a frame, pressed and let go: the console sees one press, and the grave key that
        // opens it is alone in its read.
        if (m_NextKey < m_Keys.size() && m_KeyTimes[m_NextKey] <= t + 1e-9)
        {
            // The times are sums of thirtieths, so rounding can leave one a hair above t; the
            // small slack in the test keeps its key from slipping a frame.
            const THieViewKeyPress k = m_Keys[m_NextKey++];
            // Shift goes down before the key and comes up after it, so that the key falls inside
            // the Shift press.
            if (k.shift)
                m_pFake->SetKey(kScanLeftShift, true);
            m_pFake->SetKey(k.scancode, true);
            m_pFake->SetKey(k.scancode, false);
            if (k.shift)
                m_pFake->SetKey(kScanLeftShift, false);
        }
    }
    if (!g_pConsole)
        return;
    if (!g_pConsole->IsOpen())
    {
        // Closed, the console reads nothing: the viewer looks for the grave key itself and lets the
        // other keys go.
        TInputManager* input = m_pOwnInput ? m_pOwnInput.get()
                                           : (g_pGameControls ? g_pGameControls->GetInputManager() : nullptr);
        TBufferedKeyboard* keyboard = input ? input->GetBufferedKeyboard() : nullptr;
        if (!keyboard)
            return;
        keyboard->Read();
        bool grave = false;
        // The whole queue is emptied, so keys pressed while the console was closed do not turn up
        // in it once it opens.
        for (; keyboard->HasEvent(); keyboard->NextEvent())
            grave = grave || keyboard->GetKey() == kScanGrave;
        if (grave)
            g_pConsole->Toggle();
        // The console's own update waits for the next call, after the grave key that opened it has
        // been used up.
        return;
    }
    g_pConsole->Update();
    // Compared after the console's update, so a changed speed is reported in the same frame.
    if (*m_pOrbitSpeed != m_ReportedSpeed)
    {
        m_ReportedSpeed = *m_pOrbitSpeed;
        std::printf("hieview: orbit_speed=%f\n", double(m_ReportedSpeed));
        std::fflush(stdout);
    }
}

void THieViewConsole::Draw()
{
    if (g_pConsole)
        g_pConsole->Draw();
}
