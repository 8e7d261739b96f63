#pragma once
// The one input object: the devices, the named game actions bound to their objects, menu navigation,
// the pointer, waiting for the player to press something to bind, and the bindings block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/foundation/TString.h"
#include "library/input/TInputDevice.h"

class TBufferedKeyboard;
class TFrame;

constexpr int INPUT_MAX_DEVICES = 20;
constexpr int INPUT_MAX_CONTROLS = 400;
// Longest control name of the bindings block, its terminating zero included.
constexpr uint32_t INPUT_BINDING_NAME_LENGTH_MAX = 100;

class TInputControl
{
public:
    float GetValue() const;
    bool IsDown() const;
    bool HasChanged();
    bool IsAxis() const;
    const char* GetName() const { return m_Name.c_str(); }
    const char* GetKeyText() const { return m_KeyText.c_str(); }
    // The device the control is bound to (null when unbound) and its object's offset in that
    // device's state buffer; force-feedback effects act on that device and axis.
    TInputDevice* GetDevice() const { return m_pDevice; }
    int32_t GetOffset() const { return m_Offset; }

private:
    friend class TInputManager;
    int32_t Raw() const;
    // Relative codes read their accumulator in place of the device's value.
    bool IsRelative() const { return (m_Type & 7) == INPUT_RELATIVE_AXIS; }
    int32_t Current() const { return IsRelative() ? m_LastRaw : Raw(); }
    void Rebind(const TInputBinding& binding);

    int32_t m_Type = INPUT_UNBOUND;
    uint8_t* m_pValue = nullptr;
    int32_t m_LastRaw = 0;
    TString m_Name;
    TString m_KeyText;
    uint8_t m_bUserBindable = 0;
    uint8_t m_bShareable = 0;
    int32_t m_Max = 0;
    int32_t m_Min = 0;
    int32_t m_Center = 0;
    int32_t m_Threshold = 0;
    TInputDevice* m_pDevice = nullptr;
    int32_t m_Offset = 0;
    int32_t m_LastRelative = 0; // the accumulator at the last HasChanged, for the relative codes
};

class TInputManager
{
public:
    TInputManager(WndWindow* window, bool foregroundKeyboard);
    ~TInputManager();
    TInputManager(const TInputManager&) = delete;
    TInputManager& operator=(const TInputManager&) = delete;

    void Poll(float dt);
    void EnableMouseAxes(bool enable);
    bool SetMouseCamera(TFrame* frame, int32_t flag, float speed);
    TInputControl* AddControl(int scancode, const char* name, bool userBindable, bool shareable);

    bool MenuUp() const { return m_VerticalCount > 0; }
    bool MenuDown() const { return m_VerticalCount < 0; }
    bool MenuLeft() const { return m_HorizontalCount < 0; }
    bool MenuRight() const { return m_HorizontalCount > 0; }
    int32_t GetVerticalCount() const { return m_VerticalCount; }
    int32_t GetHorizontalCount() const { return m_HorizontalCount; }
    bool MenuSelectPressed() const { return m_bSelectPressed; }
    bool MenuSelectReleased() const { return m_bSelectReleased; }
    bool MenuBack() const { return m_bBackPressed; }

    float GetCursorX() const { return m_CursorX; }
    float GetCursorY() const { return m_CursorY; }
    float GetCursorMaxX() const { return m_CursorMaxX; }
    float GetCursorMaxY() const { return m_CursorMaxY; }
    float GetCursorMinX() const { return m_CursorMinX; }
    float GetCursorMinY() const { return m_CursorMinY; }
    float GetDeltaSumX() const { return m_DeltaSumX; }
    float GetDeltaSumY() const { return m_DeltaSumY; }
    int32_t GetMouseLookFlag() const { return m_MouseLookFlag; }

    TBufferedKeyboard* GetBufferedKeyboard();
    // Waits for the player to press or move something new; a wait given up (the program asked to end,
    // or nothing at all for INPUT_WAIT_GIVE_UP seconds) leaves the record's value pointer null.
    void WaitForInput(TInputBinding& binding);
    // The same wait spread over frames, so that the game goes on meanwhile: Begin notes what is held
    // already, and each Poll looks once; Poll answers true when the wait is over, with the binding as
    // WaitForInput gives it. A Poll with no wait begun answers true with nothing.
    void BeginWaitForInput();
    bool PollWaitForInput(TInputBinding& binding);
    bool IsWaitingForInput() const { return m_bWaiting; }
    void SetControlBinding(int index, const TInputBinding& binding);
    bool UnbindControl(int index);
    bool IsControlBound(int index) const;
    const char* GetControlName(int index) const;
    const char* GetControlKeyText(int index) const;
    bool IsControlUserBindable(int index) const;
    bool IsControlKeyShareable(int index) const;
    void FlushInput();

    // The bindings block, from the record count on. Load checks the whole block before it applies a
    // record, so a damaged block changes nothing; `used` is the number of bytes it took.
    bool LoadBindings(const uint8_t* data, size_t size, size_t* used = nullptr);
    // The same checks alone.
    bool CheckBindings(const uint8_t* data, size_t size, size_t* used = nullptr) const;
    bool SaveBindings(std::vector<uint8_t>& out);

    int GetDeviceCount() const { return m_DeviceCount; }
    TInputDevice* GetDevice(int index) const;
    int GetControlCount() const { return m_ControlCount; }
    TInputControl* GetControl(int index) const;
    // The device of that identity; INP_GUID_FIRST_JOYSTICK finds the first joystick attached.
    TInputDevice* FindDevice(const InpGuid& guid) const;
    bool IsInitialised() const { return m_bInitialised; }

private:
    bool ValidIndex(int index) const { return index >= 0 && index < m_ControlCount; }

    WndWindow* m_pWindow = nullptr;
    uint8_t m_bInitialised = 0;
    [[maybe_unused]] uint8_t m_bForegroundKeyboard = 0;
    TInputDevice* m_pDevices[INPUT_MAX_DEVICES] = {};
    int m_DeviceCount = 0;
    int m_DeviceCapacity = INPUT_MAX_DEVICES;
    TInputControl* m_pControls[INPUT_MAX_CONTROLS] = {};
    int m_ControlCount = 0;
    int m_ControlCapacity = INPUT_MAX_CONTROLS;
    TBufferedKeyboard* m_pBufferedKeyboard = nullptr;
    int32_t m_VerticalCount = 0;
    int32_t m_HorizontalCount = 0;
    uint8_t m_bSelectPressed = 0;
    uint8_t m_bSelectReleased = 0;
    uint8_t m_bBackPressed = 0;
    int32_t m_MouseLookFlag = 0;
    bool m_bLayerStarted = false;
    float m_DeltaSumX = 0.0f;
    float m_DeltaSumY = 0.0f;
    float m_CursorX = 320.0f;
    float m_CursorY = 240.0f;
    float m_CursorMaxX = 640.0f;
    float m_CursorMaxY = 480.0f;
    float m_CursorMinX = 0.0f;
    float m_CursorMinY = 0.0f;
    float m_CursorSpeed = 64.0f;
    // The wait for input under way: when it began, when something was last held, and what the last
    // look saw.
    bool m_bWaiting = false;
    double m_WaitStart = 0.0;
    double m_WaitLastInput = 0.0;
    TInputBinding m_WaitBinding;
};

// Seconds of no input at all after which a wait for input gives up.
constexpr double INPUT_WAIT_GIVE_UP = 60.0;
