#pragma once
// The viewer's drive: the demo car on the demo block under the player's driver, read from the game
// controls, seen through the game camera. The world runs as the game's world step runs it: the
// devices read once a frame, the camera keys, the 0.04-s logic steps due by the frame's time (the
// driver's Update, then the dynamics step), then the driver's frame work with the fraction of a step
// left over and the camera's update.
//
// In a scripted run the keys, and the axes and buttons of scripted gamepads, come from holds through
// the fake input back end, which the viewer installs before the game controls start.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/Input.h"

class HumanDriver;
class InpFakeBackend;
class TCamera;
class TRender;
class TStaticCollision;

// A key held from t0 (inclusive) to t1 (exclusive), seconds of the run.
struct THieViewHold
{
    uint8_t scancode = 0;
    double t0 = 0.0;
    double t1 = 0.0;
};

// A gamepad's axis held at a value, or its button held down, from t0 (inclusive) to t1 (exclusive).
// Outside its holds an axis rests at its centre, a trigger (Z, RZ) at the low end.
struct THieViewPadHold
{
    int32_t joystick = 0;  // J0 the first joystick
    bool button = false;
    int32_t index = 0;  // offset of the axis in the joystick's state, or the button's number
    int32_t value = 0;  // the axis' value while held, INP_AXIS_MIN..INP_AXIS_MAX
    double t0 = 0.0;
    double t1 = 0.0;
};

// An action of the game controls bound to a key or to an object of a joystick, as the controls
// screen binds it.
struct THieViewRebind
{
    std::string action;  // its text key, "CONTROLS_..."
    uint8_t scancode = 0;
    int32_t joystick = -1;  // -1: the key; else J<n>, the object's binding type and offset
    int32_t type = 0;
    int32_t offset = 0;
};

// Parses "SC:T0-T1" (scan code 1..223, 0 <= T0 < T1); false for anything else.
bool hv_ParseHold(const char* text, THieViewHold& out);
// Parses "J<n>:<axis>=VALUE:T0-T1" (axis X, Y, Z, RX, RY or RZ; VALUE 0..65535).
bool hv_ParseAxisHold(const char* text, THieViewPadHold& out);
// Parses "J<n>:B:T0-T1" (button 0..31).
bool hv_ParseButtonHold(const char* text, THieViewPadHold& out);
// Parses "CONTROLS_X=SC" or "CONTROLS_X=J<n>:OBJECT" for a user-bindable action of the game
// controls, OBJECT one of X+, X-, Y+, ... RZ- (an axis' half), BUTTON<b> (0..31) or HAT<h>_UP,
// _RIGHT, _DOWN, _LEFT (0..3); false for anything else.
bool hv_ParseRebind(const char* text, THieViewRebind& out);
// How many joysticks the holds and rebinds name (the highest J<n> plus one).
int32_t hv_JoysticksNamed(const std::vector<THieViewPadHold>& holds, const std::vector<THieViewRebind>& rebinds);
// Adds that many joysticks to the scripted back end, their axes at rest; their identities in order.
std::vector<InpGuid> hv_AddFakeJoysticks(InpFakeBackend& fake, int32_t count);

// With no bindings file of the player's, the drive starts from the shipped defaults, which also bind
// the car controls to the first gamepad when there is one.
void hv_LoadStartBindings();

// Binds each action to its key and saves the player's bindings file.
void hv_ApplyRebinds(const std::vector<THieViewRebind>& rebinds);

class THieViewDrive
{
public:
    // Needs the game controls started and the asset manager on the game folder; `fake` is the back end
    // that the holds are played through (null: live input).
    THieViewDrive(int32_t cameraMode, std::vector<THieViewHold> holds, InpFakeBackend* fake,
                  std::vector<THieViewPadHold> padHolds = {}, std::vector<InpGuid> pads = {});
    ~THieViewDrive();
    THieViewDrive(const THieViewDrive&) = delete;
    THieViewDrive& operator=(const THieViewDrive&) = delete;

    // Runs the world up to time t (seconds since the start; frameDt the frame's length), moves the
    // camera and sets the renderer's view and projection (for a view of that size) from it.
    void Advance(double t, float frameDt, TRender& render, int32_t width, int32_t height);
    // Draws the car (and its cockpit in the cockpit view).
    void Draw();

    int32_t CameraMode() const;
    // "drive: t=<s> speed=<km/h> gear=<gear> rpm=<rpm> x=<x> y=<y> z=<z>", printed at the start and
    // every second; a camera key that changes the mode prints "drive: camera mode <mode>".
    std::string Line() const;

private:
    void ApplyHolds(double t, float frameDt);
    void ProcessCameraKeys();
    void LogicStep();

    std::unique_ptr<TStaticCollision> m_pFloor;
    std::unique_ptr<HumanDriver> m_pDriver;
    std::unique_ptr<TCamera> m_pCamera;
    std::vector<THieViewHold> m_Holds;
    std::vector<THieViewPadHold> m_PadHolds;
    std::vector<InpGuid> m_Pads;  // the scripted joysticks, J0 first
    InpFakeBackend* m_pFake = nullptr;
    int32_t m_Steps = 0;
    int32_t m_SavedGameState = 0;  // the game core's state before the drive took it
    int32_t m_ReportedMode = -1;  // the camera mode last printed (a key's switch prints the new one)
    bool m_bFirst = true;
};
