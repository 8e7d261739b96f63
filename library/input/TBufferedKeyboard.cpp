/*
 * Turns the keyboard's buffered events into a queue of key presses with the Shift state that
 * belongs to them. Read fetches a batch, GetKey and GetChar look at the current event, and
 * NextEvent moves on, using up releases on the way. Read discards what is left of the previous
 * batch, so step through it to the end first.
 */
#include "library/input/TBufferedKeyboard.h"

#include "library/input/TInputDevice.h"
#include "platform/input/InputKeyChars.h"

static_assert(INP_KEY_CHAR_COUNT == INPUT_KEY_NAME_COUNT, "one table of key characters for every key name");

char input_GetKeyChar(int scancode, bool shifted) { return inp_KeyChar(scancode, shifted); }

TBufferedKeyboard::TBufferedKeyboard(WndWindow* window) : m_pWindow(window)
{
    // The size really granted. A smaller one lowers m_Capacity; a larger one is ignored, as
    // m_Events has no more room.
    uint32_t size = 0;
    m_pDevice = inp_Open(INP_GUID_SYS_KEYBOARD, true);
    if (!m_pDevice || !inp_Succeeded(inp_SetCooperativeLevel(m_pDevice, INP_COOP_NONEXCLUSIVE | INP_COOP_BACKGROUND)) ||
        !inp_Succeeded(inp_SetBufferSize(m_pDevice, m_Capacity)) ||
        !inp_Succeeded(inp_GetBufferSize(m_pDevice, size)) || !inp_Succeeded(inp_Acquire(m_pDevice)))
    {
        DInputError("Create buffered device failed");
        inp_Close(m_pDevice);
        m_pDevice = nullptr;
    }
    else if (size < m_Capacity)
        m_Capacity = size;
}

TBufferedKeyboard::~TBufferedKeyboard()
{
    if (m_pDevice)
    {
        inp_Unacquire(m_pDevice);
        inp_Close(m_pDevice);
    }
}

void TBufferedKeyboard::Read()
{
    m_Index = 0;
    m_Count = 0;
    if (!m_pDevice)
        return;
    // Goes in as the room in m_Events and comes back as the number of events delivered.
    uint32_t count = m_Capacity;
    InpResult r = inp_GetBufferedData(m_pDevice, m_Events, count);
    if (r == INP_ERR_INPUT_LOST || r == INP_ERR_NOT_ACQUIRED)
    {
        // Focus came back: take the keyboard again; what was typed meanwhile is gone.
        inp_Acquire(m_pDevice);
        // A Shift release may be among the lost events, and a flag left set would keep shifting
        // later text.
        m_bLeftShift = m_bRightShift = false;
        count = 0;
    }
    else if (r != INP_OK && r != INP_BUFFER_OVERFLOW)
        count = 0;
    m_Count = count <= m_Capacity ? count : 0;
}

void TBufferedKeyboard::ApplyShift(const InpBufferedEvent& e)
{
    const bool down = (e.data & 0xFF) != 0;
    if (e.scancode == 0x2A)
        m_bLeftShift = down;
    else if (e.scancode == 0x36)
        m_bRightShift = down;
}

void TBufferedKeyboard::NextEvent()
{
    if (m_Index >= m_Count)
        return;
    ApplyShift(m_Events[m_Index]);
    ++m_Index;
    // For Shift down, A down, A up, Shift up, the first call stops at A with Shift set; the second
    // passes both releases and empties the queue.
    while (m_Index < m_Count && (m_Events[m_Index].data & 0xFF) == 0)
    {
        ApplyShift(m_Events[m_Index]);
        ++m_Index;
    }
}

int TBufferedKeyboard::GetKey() const
{
    // The first event after a Read can be a release: HasEvent is then true but the key is 0, and
    // NextEvent must still be called.
    if (m_Index >= m_Count || (m_Events[m_Index].data & 0xFF) == 0)
        return 0;
    return int(m_Events[m_Index].scancode);
}

char TBufferedKeyboard::GetChar() const
{
    if (m_Index >= m_Count || (m_Events[m_Index].data & 0xFF) == 0)
        return 0;
    const uint32_t code = m_Events[m_Index].scancode;
    if (code >= uint32_t(INPUT_KEY_NAME_COUNT))
        return 0;
    return input_GetKeyChar(int(code), m_bLeftShift || m_bRightShift);
}

void TBufferedKeyboard::Flush()
{
    Read();
    m_Index = m_Count = 0;
}
