#include "library/input/TBufferedKeyboard.h"

#include "library/input/TInputDevice.h"

namespace
{
struct CharPair
{
    char plain;
    char shifted;
};

struct CharTable
{
    CharPair pairs[INPUT_KEY_NAME_COUNT] = {};
    void Both(int code, char c) { pairs[code] = {c, c}; }
    CharTable()
    {
        const char* digits = "1234567890";
        const char* symbols = "!@#$%^&*()";
        for (int i = 0; i < 10; ++i)
            pairs[0x02 + i] = {digits[i], symbols[i]};
        pairs[0x0C] = {'-', '_'};
        pairs[0x0D] = {'=', '+'};
        const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        const int starts[] = {0x10, 0x1E, 0x2C};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i)
                pairs[starts[r] + i] = {rows[r][i], char(rows[r][i] - 'a' + 'A')};
        pairs[0x1A] = {'[', '{'};
        pairs[0x1B] = {']', '}'};
        pairs[0x27] = {';', ':'};
        pairs[0x28] = {'\'', '"'};
        pairs[0x29] = {'`', '~'};
        pairs[0x2B] = {'\\', '|'};
        pairs[0x33] = {',', '<'};
        pairs[0x34] = {'.', '>'};
        pairs[0x35] = {'/', '?'};
        Both(0x0F, '\t');
        Both(0x1C, '\n');
        Both(0x9C, '\n');
        Both(0x39, ' ');
        Both(0x37, '*');
        const char* pad = "789-456+1230.";
        for (int i = 0; i < 13; ++i)
            Both(0x47 + i, pad[i]);
        Both(0x8D, '=');
        Both(0xB3, ',');
        Both(0xB5, '/');
    }
};

const CharTable& Chars()
{
    static const CharTable s_Table;
    return s_Table;
}
} // namespace

char input_GetKeyChar(int scancode, bool shifted)
{
    if (scancode < 0 || scancode >= INPUT_KEY_NAME_COUNT)
        return 0;
    const CharPair& p = Chars().pairs[scancode];
    return shifted ? p.shifted : p.plain;
}

TBufferedKeyboard::TBufferedKeyboard(WndWindow* window) : m_pWindow(window)
{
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
    uint32_t count = m_Capacity;
    InpResult r = inp_GetBufferedData(m_pDevice, m_Events, count);
    if (r == INP_ERR_INPUT_LOST || r == INP_ERR_NOT_ACQUIRED)
    {
        // Focus came back: take the keyboard again; what was typed meanwhile is gone.
        inp_Acquire(m_pDevice);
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
    while (m_Index < m_Count && (m_Events[m_Index].data & 0xFF) == 0)
    {
        ApplyShift(m_Events[m_Index]);
        ++m_Index;
    }
}

int TBufferedKeyboard::GetKey() const
{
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
