#include "Network/NetDiag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

NetDiag* g_pNetDiag = nullptr;
bool NetDiag::s_bFailRingForTest = false;

NetDiag::NetDiag(int32_t level) : m_nLevel(level)
{
    m_apLines = s_bFailRingForTest ? nullptr : new (std::nothrow) char*[NETDIAG_LINE_COUNT];
    if (!m_apLines)
    {
        // No ring: every later Printf still lands in the log file.
        Printf(0, "Couldn't initialise line buffers");
    }
    else
    {
        for (int32_t i = 0; i < NETDIAG_LINE_COUNT; ++i)
            m_apLines[i] = nullptr;
        for (int32_t i = 0; i < NETDIAG_LINE_COUNT; ++i)
        {
            m_apLines[i] = new (std::nothrow) char[NETDIAG_LINE_SIZE];
            if (!m_apLines[i])
            {
                for (int32_t j = 0; j < i; ++j)
                    delete[] m_apLines[j];
                delete[] m_apLines;
                m_apLines = nullptr;
                dbg_ThrowError("net_Diag line buffers failed");
            }
            std::memset(m_apLines[i], 0, NETDIAG_LINE_SIZE);
        }
    }
    Printf(1, "Network debug systems activated");
}

NetDiag::~NetDiag()
{
    dbg_Printf("~NetDiag\n");
    if (m_apLines)
    {
        for (int32_t i = 0; i < NETDIAG_LINE_COUNT; ++i)
            delete[] m_apLines[i];
        delete[] m_apLines;
    }
    if (g_pNetDiag == this)
        g_pNetDiag = nullptr;
}

void NetDiag::Record(const char* text)
{
    if (m_apLines)
    {
        m_nHead = (m_nHead + 1) % NETDIAG_LINE_COUNT;
        std::memcpy(m_apLines[m_nHead], text, std::strlen(text) + 1);
    }
    dbg_Printf("NET: %s\n", text);
}

void NetDiag::Printf(int32_t level, const char* format, ...)
{
    if (m_nLevel < level)
        return;
    char text[NETDIAG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    Record(text);
}

const char* NetDiag::GetLine(int32_t age) const
{
    if (!m_apLines || age < 0 || age >= NETDIAG_LINE_COUNT)
        return nullptr;
    return m_apLines[(m_nHead - age + NETDIAG_LINE_COUNT) % NETDIAG_LINE_COUNT];
}

void net_DiagPrintf(int32_t level, const char* format, ...)
{
    if (!g_pNetDiag || g_pNetDiag->m_nLevel < level)
        return;
    char text[NETDIAG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        text[0] = '\0';
    g_pNetDiag->Printf(level, "%s", text);
}
