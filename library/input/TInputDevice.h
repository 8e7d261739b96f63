#pragma once
// The player's devices: one object per attached keyboard, mouse, joystick or other device, the
// record a device fills when it sees the player press or move something, the display names of keys
// and device objects, and the menu navigation each device derives from its state.
#include <cstdint>

#include "library/foundation/TString.h"
#include "platform/input/Input.h"

class TFrame;
class TInputDevice;

// Binding types: the kind in the low bits, the half or the hat direction above.
constexpr int32_t INPUT_UNBOUND = 0;
constexpr int32_t INPUT_RELATIVE_AXIS = 1;
constexpr int32_t INPUT_ABSOLUTE_AXIS = 2;
constexpr int32_t INPUT_BUTTON = 3;
constexpr int32_t INPUT_HAT = 4;
constexpr int32_t INPUT_POSITIVE_HALF = 8;
constexpr int32_t INPUT_NEGATIVE_HALF = 16;
constexpr int32_t INPUT_HAT_UP = 4 + 32;
constexpr int32_t INPUT_HAT_DOWN = 4 + 64;
constexpr int32_t INPUT_HAT_LEFT = 4 + 128;
constexpr int32_t INPUT_HAT_RIGHT = 4 + 256;

// True for the codes that a control can read; everything else reads as unbound.
bool input_IsKnownBindingType(int32_t type);

constexpr int INPUT_BINDING_NAME_MAX = 200;

struct TInputBinding
{
    uint8_t* m_pValue = nullptr; // the object's raw value in the device's state buffer; null = none
    int32_t m_Type = INPUT_UNBOUND;
    char m_Name[INPUT_BINDING_NAME_MAX] = {};
    TInputDevice* m_pDevice = nullptr;
    int32_t m_Offset = 0;
};

// Display names and text keys of the scan codes 0x00-0xDF.
constexpr int INPUT_KEY_NAME_COUNT = 224;
const TString& input_GetKeyName(int scancode);    // empty outside the table
const TString& input_GetKeyTextKey(int scancode); // empty outside the table or without one

// Names of the device objects, in table order.
enum TInputObjectName
{
    INPUT_NAME_JOY_DOWN,
    INPUT_NAME_JOY_UP,
    INPUT_NAME_JOY_RIGHT,
    INPUT_NAME_JOY_LEFT,
    INPUT_NAME_JOY_Z,
    INPUT_NAME_JOY_RY,
    INPUT_NAME_JOY_RX,
    INPUT_NAME_JOY_RZ,
    INPUT_NAME_HAT_UP,
    INPUT_NAME_HAT_RIGHT,
    INPUT_NAME_HAT_DOWN,
    INPUT_NAME_HAT_LEFT,
    INPUT_NAME_JOY_BUTTON,
    INPUT_NAME_JOY_UNKNOWN,
    INPUT_NAME_MOUSE_X,
    INPUT_NAME_MOUSE_Y,
    INPUT_NAME_MOUSE_Z,
    INPUT_NAME_MOUSE_BUTTON,
    INPUT_NAME_MOUSE_UNKNOWN,
    INPUT_OBJECT_NAME_COUNT
};
const TString& input_GetObjectName(int index);
// Text keys of the device objects' names, in table order ("INPUT_STRING_JOYSTICK_DOWN", ...).
const char* input_GetObjectTextKey(int index);

// Localised names in place of the built-in ones. Object names shown with a number ("Joystick Button
// %d") are used as formats: a text for one of them must hold exactly one %d and no other conversion,
// and the others none, or it is refused (false) and the built-in name stays.
bool input_SetKeyName(int scancode, const char* name);
bool input_SetObjectName(int index, const char* name);
// Back to the built-in names.
void input_ResetNames();

// Logs "DInputError: <text>".
void DInputError(const char* text);

// Mouse look, shared by the program: a camera frame moved by the mouse (null: none) and its speed.
void input_SetMouseLook(TFrame* frame, float speed);
TFrame* input_GetMouseLookFrame();
float input_GetMouseLookSpeed();

// Reads a 32-bit value of a state buffer (state buffers are byte arrays read by offset).
int32_t input_ReadValue(const uint8_t* value);

class TInputDevice
{
public:
    // The input layer's device identity, kind and name; the keyboard's cooperative level follows the
    // manager's foreground-keyboard flag.
    TInputDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard);
    virtual ~TInputDevice();
    TInputDevice(const TInputDevice&) = delete;
    TInputDevice& operator=(const TInputDevice&) = delete;

    virtual void Update(float dt);
    virtual void DetectInput(TInputBinding& binding, float dt) = 0;
    virtual void GetObjectName(char* text, int32_t type, uint8_t*& value) = 0;
    virtual int32_t GetCenter() { return 0; }
    virtual int32_t GetMin() { return 0; }
    virtual int32_t GetMax() { return 0; }
    virtual int32_t GetThreshold() { return 0; }
    virtual void SetExclusive(bool exclusive) = 0;
    virtual bool AnyButtonDown() = 0;
    virtual bool AnyButtonPressed() = 0;
    virtual void UpdateMenuState(float dt) = 0;
    virtual void EnableAxes(bool) {}
    virtual void SetSensitivity(float) {}
    virtual float GetDeltaX() { return 0.0f; }
    virtual float GetDeltaY() { return 0.0f; }
    virtual bool IsPrimaryButtonDown() { return false; }

    const InpGuid& GetGuid() const { return m_Guid; }
    uint32_t GetType() const { return m_Type; }
    uint32_t GetKind() const { return m_Type & 0xFF; }
    const char* GetInstanceName() const { return m_InstanceName; }
    bool HasForceFeedback() const { return m_bForceFeedback != 0; }
    bool HasInterface() const { return m_pInterface != nullptr; }
    InpDevice* GetInterface() const { return m_pInterface; }

    // The state buffer and its size (0 for devices without one).
    uint8_t* GetState() { return m_pState; }
    uint32_t GetStateSize() const { return m_StateSize; }

    // Menu flags, read by the input manager after UpdateMenuState.
    enum Flag
    {
        MENU_UP,
        MENU_DOWN,
        MENU_LEFT,
        MENU_RIGHT,
        MENU_PREV_UP,
        MENU_PREV_DOWN,
        MENU_PREV_LEFT,
        MENU_PREV_RIGHT,
        MENU_SELECT,
        MENU_PREV_SELECT,
        MENU_BACK,
        MENU_PREV_BACK,
        MENU_FLAG_COUNT
    };
    uint8_t m_MenuFlags[MENU_FLAG_COUNT] = {};

protected:
    void ClearMenuFlags();
    // The directions', select's and back's flags become their previous values, before a menu update
    // reads the device again.
    void KeepPreviousMenuFlags();

    InpGuid m_Guid;
    InpDevice* m_pInterface = nullptr;
    char m_InstanceName[INP_NAME_MAX] = {};
    uint8_t* m_pState = nullptr;
    uint32_t m_StateSize = 0;
    uint32_t m_Type = 0;
    float m_HoldTimers[4] = {};
    float m_RepeatInterval = 0.25f;
    uint8_t m_bForceFeedback = 0;
    WndWindow* m_pWindow = nullptr;
    bool m_bForegroundKeyboard = false;
};

class TKeyboardDevice : public TInputDevice
{
public:
    TKeyboardDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard);
    ~TKeyboardDevice() override;
    void Update(float dt) override;
    void DetectInput(TInputBinding& binding, float dt) override;
    void GetObjectName(char* text, int32_t type, uint8_t*& value) override;
    void SetExclusive(bool exclusive) override;
    bool AnyButtonDown() override;
    bool AnyButtonPressed() override;
    void UpdateMenuState(float dt) override;

private:
    uint8_t m_Keys[INP_KEYBOARD_STATE_SIZE] = {};
    uint8_t m_Scratch[INP_KEYBOARD_STATE_SIZE] = {};
    uint8_t m_Detected[INP_KEYBOARD_STATE_SIZE] = {}; // the keys at the last DetectInput
};

class TMouseDevice : public TInputDevice
{
public:
    TMouseDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard);
    ~TMouseDevice() override;
    void Update(float dt) override;
    void DetectInput(TInputBinding& binding, float dt) override;
    void GetObjectName(char* text, int32_t type, uint8_t*& value) override;
    int32_t GetCenter() override { return 100; }
    int32_t GetMax() override { return 200; }
    int32_t GetThreshold() override { return 50; }
    void SetExclusive(bool exclusive) override;
    bool AnyButtonDown() override { return false; }
    bool AnyButtonPressed() override { return false; }
    void UpdateMenuState(float dt) override;
    void EnableAxes(bool enable) override { m_bAxesEnabled = enable; }
    void SetSensitivity(float sensitivity) override { m_Sensitivity = sensitivity; }
    float GetDeltaX() override;
    float GetDeltaY() override;
    bool IsPrimaryButtonDown() override;

    bool IsAcquiredOk() const { return m_bAcquiredOk; }
    const InpMouseState& GetMouseState() const { return m_Mouse; }

private:
    bool ReadState();
    void MouseLook(float dt);

    InpMouseState m_Mouse;
    float m_Accum[3] = {30.0f, 30.0f, 30.0f};
    float m_Wrap[3] = {60.0f, 60.0f, 60.0f};
    bool m_bAcquiredOk = true;
    bool m_bExclusiveAttempt = true;
    bool m_bSpare[2] = {};
    bool m_bAxesEnabled = false;
    float m_Sensitivity = 0.01f;
};

class TJoystickDevice : public TInputDevice
{
public:
    TJoystickDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard);
    ~TJoystickDevice() override;
    void Update(float dt) override;
    void DetectInput(TInputBinding& binding, float dt) override;
    void GetObjectName(char* text, int32_t type, uint8_t*& value) override;
    int32_t GetCenter() override { return m_Center; }
    int32_t GetMin() override { return m_Min; }
    int32_t GetMax() override { return m_Max; }
    int32_t GetThreshold() override { return m_Threshold; }
    void SetExclusive(bool) override {}
    bool AnyButtonDown() override { return false; }
    bool AnyButtonPressed() override { return false; }
    void UpdateMenuState(float dt) override;

    const InpJoystickState& GetJoystickState() const { return m_Joy; }

private:
    bool ReadState();

    InpJoystickState m_Joy;
    InpJoystickState m_Previous;
    int32_t m_Max = 0;
    int32_t m_Min = 0;
    int32_t m_Center = 0;
    int32_t m_Threshold = 0;
};

class TOtherInputDevice : public TInputDevice
{
public:
    TOtherInputDevice(WndWindow* window, const InpDeviceInfo& info, bool foregroundKeyboard);
    ~TOtherInputDevice() override;
    void Update(float dt) override;
    void DetectInput(TInputBinding& binding, float dt) override;
    void GetObjectName(char* text, int32_t type, uint8_t*& value) override;
    void SetExclusive(bool) override {}
    bool AnyButtonDown() override { return false; }
    bool AnyButtonPressed() override { return false; }
    void UpdateMenuState(float) override {}
};
