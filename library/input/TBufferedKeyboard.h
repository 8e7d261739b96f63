#pragma once
// Typed text: the keyboard's presses and releases in order, with the US layout's characters.
#include <cstdint>

#include "platform/input/Input.h"

// Presses and releases kept between two reads. A frame can take a second on a slow machine while the
// player types a whole console line: every key of it must still arrive, in order.
constexpr uint32_t BUFFERED_KEYBOARD_CAPACITY = 256;

// The character of a scan code (0 when it types none), unshifted or shifted.
char input_GetKeyChar(int scancode, bool shifted);

class TBufferedKeyboard
{
public:
    explicit TBufferedKeyboard(WndWindow* window);
    ~TBufferedKeyboard();
    TBufferedKeyboard(const TBufferedKeyboard&) = delete;
    TBufferedKeyboard& operator=(const TBufferedKeyboard&) = delete;

    void Read();
    bool HasEvent() const { return m_Index < m_Count; }
    void NextEvent();
    int GetKey() const;
    char GetChar() const;
    void Flush();

private:
    void ApplyShift(const InpBufferedEvent& e);

    [[maybe_unused]] WndWindow* m_pWindow = nullptr;
    InpDevice* m_pDevice = nullptr;
    InpBufferedEvent m_Events[BUFFERED_KEYBOARD_CAPACITY];
    uint32_t m_Capacity = BUFFERED_KEYBOARD_CAPACITY;
    uint32_t m_Index = 0;
    uint32_t m_Count = 0;
    bool m_bLeftShift = false;
    bool m_bRightShift = false;
};
