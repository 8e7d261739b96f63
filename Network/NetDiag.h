#pragma once
// The network log: a ring of the 16 newest lines of network events in memory, filtered by level,
// each line also copied to the log file as "NET: %s\n". Made when networking starts and deleted
// when it stops; its page is drawn elsewhere.
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/dbg.h"

constexpr int32_t NETDIAG_LINE_COUNT = 16;
constexpr int32_t NETDIAG_LINE_SIZE = 128; // terminator included
constexpr const char* NETDIAG_FONT = "HandelSMALL_Hud";

// The page's two display switches, console variables that outlive any one log (a developer sets
// them before or during a network game): the players of the session, and the ring's lines. Off at
// start.
inline uint8_t net_bDiagShowLines = 0;
inline uint8_t net_bDiagShowPlayers = 0;
constexpr const char* NETDIAG_SHOW_LINES_VAR = "netloglines";
constexpr const char* NETDIAG_SHOW_PLAYERS_VAR = "netlogplayers";

// One text of the network log page, with or without its drop shadow.
struct NetDiagPageText
{
    std::string text;
    bool shadow = false;
};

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

    // The network log page over the game: the texts of PageTexts from (m_nX, m_nY) in 640 x 480
    // units, each above the one before.
    void Draw() const;
    // What the page shows, lowest first: with the players switch, every player in play
    // ("%d. '%s'", with "  ping %ld  state %ld" when it has a network record; ping in milliseconds)
    // under the heading "Active :", then the node's waiting players under "Connected :"; with the
    // lines switch, the ring's non-empty lines from the newest back, shadowed.
    std::vector<NetDiagPageText> PageTexts() const;

    int32_t m_nLevel = 1;
    char** m_apLines = nullptr;
    int32_t m_nLines = NETDIAG_LINE_COUNT;
    int32_t m_nHead = 0;
    int32_t m_nX = 10;
    int32_t m_nY = 460;
    uint32_t m_nColour = 0xFFFF0000u;
    // The display switches are the console variables above.
    uint8_t& m_bShowLines = net_bDiagShowLines;
    uint8_t& m_bShowPlayers = net_bDiagShowPlayers;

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
