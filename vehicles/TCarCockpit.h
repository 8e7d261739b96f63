#pragma once
// The in-car view of one car: a cockpit model (or, for a car without one, a stand-alone steering
// wheel) drawn at the viewer's eye while the camera is in its cockpit mode, with the steering wheel
// turning as the driver steers. The camera enters and leaves it when it switches into and out of that
// mode; the driver updates and draws it in that mode.
#include <cstdint>

#include "library/math/MathTypes.h"

class CarDriver;
class THierarchy;
class THierarchyNode;

// The model a car without a cockpit of its own shows.
constexpr const char* COCKPIT_STANDALONE_WHEEL = "incarwheelconvsoftnull1.hie";
// The model's node that turns with the steering.
constexpr int32_t COCKPIT_WHEEL_NODE = 1;
// The render kind that hides a node.
constexpr uint32_t COCKPIT_HIDDEN_KIND = 9;
// The camera's near clip while the cockpit shows, and its default before any Enter.
constexpr float COCKPIT_NEAR_CLIP = 0.25f;
constexpr float COCKPIT_DEFAULT_NEAR_CLIP = 1.0f;
// One key press of the developer placement, in units.
constexpr float COCKPIT_EDIT_STEP = 0.0025f;

// The free camera's controls the developer placement reads, in the order it tries them.
enum : int32_t
{
    COCKPIT_EDIT_UP = 0,
    COCKPIT_EDIT_DOWN,
    COCKPIT_EDIT_LEFT,
    COCKPIT_EDIT_RIGHT,
    COCKPIT_EDIT_BACK,
    COCKPIT_EDIT_FORWARD,
    COCKPIT_EDIT_MODIFIER,
};

// Whether one of the free camera's movement controls (COCKPIT_EDIT_...) is held. Those controls are
// not among the game controls yet; until they are, this stays null and the placement moves nothing.
inline bool (*g_pfnCockpitEditControlHeld)(int32_t control) = nullptr;

class TCarCockpit
{
public:
    // Reads the cockpit block of the car descriptor. A bad block (a missing or malformed value, a
    // driver node outside the owner car's hierarchy, a model without a steering wheel) is fatal with a
    // message naming the descriptor; a model that does not load leaves the cockpit without one.
    TCarCockpit(const char* descriptorName, CarDriver* owner);
    ~TCarCockpit();
    TCarCockpit(const TCarCockpit&) = delete;
    TCarCockpit& operator=(const TCarCockpit&) = delete;

    // The camera switches into and out of its cockpit mode; each does something only once.
    void Enter();
    void Leave();
    // Turns the steering wheel by the owner car's steering input.
    void Update();
    // Draws the model at the viewer, in the car's orientation; only with a model and while active.
    void Draw();
    // The developer placement by keys; the game core calls it every frame.
    void EditPosition();

    // The wheel angle the replay shows: from the car's first steered wheel that is still attached,
    // grown with the car's speed, at most the maximum angle; 0 without such a wheel.
    float ReplayWheelAngle() const;

    // --- fields, in the order the other modules know them ---
    Mat34 m_ModelMatrix;
    Vec3 m_EyePosition{0.0f, 0.0f, 0.0f};
    Vec3 m_LookAt{0.0f, 0.0f, 0.0f};
    Vec3 m_ModelOffset{0.0f, 0.0f, 0.0f};
    float m_MaxWheelAngle;
    THierarchy* m_pModel = nullptr;
    CarDriver* m_pOwner = nullptr;
    int32_t m_DriverNode = -1;
    int32_t m_SavedNodeKind = 0;
    uint8_t m_bActive = 0;
    uint8_t m_bHasCockpit = 0;
    float m_SavedNearClip = COCKPIT_DEFAULT_NEAR_CLIP;

private:
    void ReadDescriptor(const char* descriptorName);
    // The hidden node of the owner car's hierarchy; null for none.
    THierarchyNode* DriverNode() const;
    // The steering wheel's rotation about its z axis, its position kept.
    void TurnWheel(float angle);
};
