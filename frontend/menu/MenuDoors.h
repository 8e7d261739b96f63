#pragma once
// The four 3D doors that close over the screen while the front end switches screens (and while a
// level loads), and the camera they are seen through. The camera node turns the renderer to a
// perspective view for everything drawn after it in the tree; its end node, drawn last among the
// camera's children, gives the renderer back the flat menu view.
#include <cstdint>

#include "frontend/menu/MenuNode.h"
#include "library/math/TFrame.h"

class THierarchy;

class MenuCamera : public MenuNode
{
public:
    MenuCamera();
    // Flushes what the flat view drew, clears the depth and loads the perspective view of the frame,
    // which stays at the eye wherever the tree has placed the camera node.
    void Draw() override;
    TFrame& GetFrame() { return m_Frame; }

private:
    TFrame m_Frame;
};

// The camera's last child: draws nothing of its own, but ends the perspective view.
class MenuCameraEnd : public MenuNode
{
public:
    MenuCameraEnd();
    void Draw() override;
};

constexpr const char* MENUDOORS_MODEL = "4doorsNULL1.hie";
constexpr int32_t MENUDOORS_COUNT = 4;
// Hierarchy nodes 1 to 4 are the doors; node 0 holds them.
constexpr int32_t MENUDOORS_MIN_NODES = 1 + MENUDOORS_COUNT;
constexpr float MENUDOORS_DEPTH = -35.0f;
// How far an open door stands from its shut place, along its direction.
constexpr float MENUDOORS_OPEN_DISTANCE = 17.5f;
// The first short slide that unlatches the doors.
constexpr float MENUDOORS_UNLATCH_DISTANCE = 3.5f;
// Doors 1 and 3 stand turned about z by this much when open.
constexpr float MENUDOORS_OPEN_TURN = 1.5533f;
constexpr float MENUDOORS_MIN_STEP = 0.02f;
constexpr float MENUDOORS_ARRIVE_DISTANCE = 0.004f;
constexpr float MENUDOORS_ARRIVE_ANGLE = 0.001f;

// Door states.
enum : int32_t
{
    MENUDOORS_OPENING = 0,   // unlatching
    MENUDOORS_OPENING_1 = 1, // sliding aside
    MENUDOORS_OPENING_2 = 2, // turning out of the way
    MENUDOORS_OPEN = 3,
    MENUDOORS_CLOSING = 4,   // turning back
    MENUDOORS_CLOSING_1 = 5, // sliding shut
    MENUDOORS_CLOSED = 6,
};

// The door speeds (units or radians a second): the fast and the slow move of opening, the turn and
// the slide of closing; the software renderer's frames come slower, so it runs them at about half.
constexpr float MENUDOORS_OPEN_SPEEDS[2] = {61.0f, 10.0f};
constexpr float MENUDOORS_OPEN_SPEEDS_SOFTWARE[2] = {30.5f, 6.5f};
constexpr float MENUDOORS_CLOSE_SPEEDS[2] = {20.0f, 22.0f};
constexpr float MENUDOORS_CLOSE_SPEEDS_SOFTWARE[2] = {10.0f, 11.0f};

class MenuDoors : public MenuNode
{
public:
    // Loads the model; one with fewer than five nodes is a fatal error naming it. Starts closed.
    MenuDoors();
    ~MenuDoors() override;

    // Instant: every door at its open place at once, from any state. Otherwise only shut doors
    // start to open.
    void Open(bool instant);
    // Instant: every door at its shut place at once, from any state. Otherwise only open doors
    // start to close.
    void Close(bool instant);
    bool IsOpen() const { return m_iState == MENUDOORS_OPEN; }
    bool IsClosed() const { return m_iState == MENUDOORS_CLOSED; }
    // Moves the doors by at least MENUDOORS_MIN_STEP seconds.
    void Update(float dt) override;
    void Draw() override;

    int32_t GetState() const { return m_iState; }
    float GetSpeed(int32_t i) const { return m_fSpeeds[i & 1]; }
    THierarchy* GetModel() const { return m_pModel; }
    // The door's place (i = 0 to 3), shut and open, as its node's matrix.
    const Mat34& GetClosedMatrix(int32_t i) const { return m_Doors[i & 3].closed; }
    const Mat34& GetOpenMatrix(int32_t i) const { return m_Doors[i & 3].open; }
    int32_t GetLastSample() const { return m_iLastSample; }
    int32_t GetInstance() const { return m_iInstance; }

    // The unit direction each door slides along to open, in the model's frame: every door away
    // from the middle, sideways.
    static const Vec3 s_Directions[MENUDOORS_COUNT];

private:
    struct Door
    {
        int32_t node;
        Mat34 closed;
        Mat34 open;
        // Where the current phase takes the door: the distance along its direction and its turn.
        float targetDistance;
        float targetAngle;
        float angle;
    };
    void PlaceAll(bool open);
    void StartPhase();
    // One door towards its phase target; true once it is there.
    bool MoveDoor(Door& door, float step);
    Mat34 DoorMatrix(const Door& door, float distance, float angle) const;
    void PlayServo(int32_t sample);

    THierarchy* m_pModel = nullptr;
    Door m_Doors[MENUDOORS_COUNT];
    int32_t m_iState = MENUDOORS_CLOSED;
    float m_fSpeeds[2] = {0.0f, 0.0f};
    int32_t m_iServoOn = -1;
    int32_t m_iServoOff = -1;
    int32_t m_iLastSample = -1;
    int32_t m_iInstance = -1;
    bool m_bSamplesFound = false;
    // A motion was started and its servo has not been heard yet.
    bool m_bStarted = false;
};

// The door model, made by the first menu manager (or the loading script) and kept from one menu
// manager to the next; null while there is none.
extern MenuDoors* pMenuDoors;
