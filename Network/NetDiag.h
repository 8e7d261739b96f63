#pragma once
// The network log: a ring of the 16 newest lines of network events in memory, filtered by level,
// each line also copied to the log file as "NET: %s\n". Made when networking starts and deleted
// when it stops; its page is drawn elsewhere.
#include <cstdint>

#include "library/foundation/dbg.h"

constexpr int32_t NETDIAG_LINE_COUNT = 16;
constexpr int32_t NETDIAG_LINE_SIZE = 128; // terminator included

class NetDiag
{
public:
    // Levels of the lines: 0 always, 1 events, 2 detail, 3 clamps of network cars.
    explicit NetDiag(int32_t level);
    ~NetDiag();
    NetDiag(const NetDiag&) = delete;
    NetDiag& operator=(const NetDiag&) = delete;

    // Records the formatted text (cut to 127 characters) as the newest line when its level is at
    // most m_nLevel. Safe without a ring: then only the log copy is written.
    void Printf(int32_t level, const char* format, ...) DBG_PRINTF_LIKE(3, 4);

    // The line `age` steps before the newest (0 the newest); null outside the ring or without one.
    const char* GetLine(int32_t age) const;

    int32_t m_nLevel = 1;
    char** m_apLines = nullptr;
    int32_t m_nLines = NETDIAG_LINE_COUNT;
    int32_t m_nHead = 0;
    int32_t m_nX = 10;
    int32_t m_nY = 460;
    uint32_t m_nColour = 0xFFFF0000u;
    uint8_t m_bShowLines = 0;
    uint8_t m_bShowPlayers = 0;

private:
    void Record(const char* text);
    // Stands in for a failed allocation of the ring's array (tests only).
    friend struct NetDiagTestAccess;
    static bool s_bFailRingForTest;
};

// The running network log, or null while networking is off.
extern NetDiag* g_pNetDiag;

// NetDiag::Printf on g_pNetDiag; nothing without one.
void net_DiagPrintf(int32_t level, const char* format, ...) DBG_PRINTF_LIKE(2, 3);
