#pragma once
// The dedicated server's status page: a column of text lines (session, track, players, game type,
// game state, uptime, frame rate, game script and the player lists) that NetServer::DrawStatusPage
// builds every frame and StatusLine draws, one under the other, from the top of the viewport. A
// dedicated server also prints the page to standard output, each line as "status: <line>", about
// once a second: its terminal is all the display it has.
#include <cstdint>
#include <string>
#include <vector>

class NetServer;
class PlayerInfo;

// The status page's font and colour.
constexpr const char* NET_STATUS_FONT = "LucidaConsole6x10";
constexpr uint32_t NET_STATUS_COLOUR = 0xFFFF0000u;
// Seconds between two prints of the page to standard output.
constexpr float NET_STATUS_PRINT_INTERVAL = 1.0f;

// One line of the status page at the page cursor, which then moves down by the font's height; also
// printed as "status: <line>" while the page is being printed.
void StatusLine(const char* text);

// The uptime's words: "%d days " while there are days, "%d hours " while there are hours or days,
// "%d minutes " while there are minutes, hours or days, then "%d seconds".
std::string net_UptimeText(int64_t seconds);
// FREE_FOR_ALL ... HOT_NUT for the game types 0 to 5, else "???".
const char* net_StatusTypeName(int32_t type);
// The game state's name as the page shows it, "???" for the states it does not name.
const char* net_StatusStateName(int32_t state);
// A player list line: "  (server player)" for the server's own player, else "  '<name>' '<car>'
// <points>"; " (READY)" follows when the player's network record is ready.
std::string net_StatusPlayerLine(const PlayerInfo* player, uint32_t serverDpid);
// The page's lines for the server, in order (the dedicated server's whole page; on any other server
// only the frame rate), with the frame rate given.
std::vector<std::string> net_StatusPageLines(const NetServer& server, bool dedicated, float frameRate);

// The page's frame rate: frames are counted and their times summed until the sum reaches 1 s, when
// the rate becomes frames / sum and both start again; the last rate stands meanwhile.
class NetStatusRate
{
public:
    void AddFrame(float seconds);
    float Rate() const { return m_fRate; }

private:
    int32_t m_nFrames = 0;
    float m_fSum = 0.0f;
    float m_fRate = 0.0f;
};
