#pragma once
// The viewer's developer console, and the options of the console, the movie (HieViewMovie.h) and the
// spline editor (HieViewSplines.h).
//
// The grave-accent key opens the console over the block. The console holds the camera's orbit speed
// as the float variable "orbit_speed" (radians a second) and the command "orbit", which prints the
// orbit's speed and angle. In a run of a fixed frame count the keys come from a typing script
// (--type T:TEXT) played through the fake input back end, one character a frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class InpFakeBackend;
class TInputManager;
struct THieViewOptions;
struct WndWindow;

// Text typed from t (seconds of the run) on: '`' is the grave-accent key, '\n' Enter, other
// characters the keys that give them (with Shift where needed).
struct THieViewTyping
{
    double t = 0.0;
    std::string text;
};

// The key presses of a text (scan code, with Shift); false when a character has no key.
struct THieViewKeyPress
{
    uint8_t scancode = 0;
    bool shift = false;
};
bool hv_KeysOfText(const std::string& text, std::vector<THieViewKeyPress>& keys);
// Parses "T:TEXT" (T >= 0, TEXT not empty and typable).
bool hv_ParseTyping(const char* text, THieViewTyping& out);

// Reads the console's, the movie's and the spline editor's options: the count of arguments taken
// (1 or 2), 0 when arg is none of them, -1 with `error` set when its value is wrong.
int hv_ParseScreenOption(const std::string& arg, const char* value, THieViewOptions& options, std::string& error);
// Checks them against the rest of the command line.
bool hv_CheckScreenOptions(const THieViewOptions& options, std::string& error);
// True when the run reads scripted keys.
bool hv_WantsScriptedKeys(const THieViewOptions& options);

class THieViewConsole
{
public:
    // Creates the global console on the game controls' input manager, or on one of its own over
    // the window when the game controls are not up. `orbitSpeed` and `orbitAngle` are the viewer's.
    THieViewConsole(WndWindow* window, float* orbitSpeed, const double* orbitAngle,
                    std::vector<THieViewTyping> typing, InpFakeBackend* fake);
    ~THieViewConsole();
    THieViewConsole(const THieViewConsole&) = delete;
    THieViewConsole& operator=(const THieViewConsole&) = delete;

    // Once a frame at run time t: plays the typing due, opens the console on the grave key, lets it
    // take the keys while open, and prints "hieview: orbit_speed=<S>" when a line changed the speed.
    // `advanceFake` also steps the fake back end's clock (when no drive does).
    void Update(double t, float frameDt, bool advanceFake);
    void Draw();
    bool IsOpen() const;

private:
    std::unique_ptr<TInputManager> m_pOwnInput;
    float* m_pOrbitSpeed;
    const double* m_pOrbitAngle;
    float m_ReportedSpeed;
    std::vector<THieViewKeyPress> m_Keys;  // the typing, in order
    std::vector<double> m_KeyTimes;        // when each may be typed, at the earliest
    size_t m_NextKey = 0;
    InpFakeBackend* m_pFake;
};
