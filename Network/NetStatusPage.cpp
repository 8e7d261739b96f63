/*
 * Builds the server's status text and draws it line by line, echoing it to standard output about
 * once a second on a dedicated server. NetServer::DrawStatusPage drives it: it updates the frame
 * rate and uptime, decides whether this frame prints, resets the cursor, then hands each line from
 * net_StatusPageLines to StatusLine. The cursor, the printing flag, the print timer and the rate
 * are file-level state, so one page at a time can be drawn and the flag and cursor must be set
 * before the first line. The functions that build the text only read game state, and put
 * placeholders where the database, track or manager is absent.
 */
#include "Network/NetStatusPage.h"

#include <cstdarg>
#include <cstdio>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/GameScript.h"
#include "Network/NetManager.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"

namespace
{
// The page as it is drawn this frame: the cursor in 640 x 480 units, and whether its lines also go
// to standard output.
float s_fCursorY = 0.0f;
// True only while DrawStatusPage is sending out a page that is due for printing, so a StatusLine
// call from elsewhere draws without printing.
bool s_bPrinting = false;
// Starts at a full interval, so the first page shown on a dedicated server is printed at once
// instead of a second later.
float s_fSincePrint = NET_STATUS_PRINT_INTERVAL;
NetStatusRate s_Rate;

// Looks the font up by name on each call, so the page copes with fonts being loaded or released
// between lines. Null when the font is not loaded.
TFont* StatusFont()
{
    for (int i = 0; i < kzGame::FONT_COUNT; ++i)
        if (kzGame::s_pFonts[i] != nullptr && kzGame::FONT_NAMES[i] == std::string(NET_STATUS_FONT))
            return kzGame::s_pFonts[i];
    return nullptr;
}

// The attribute lets the compiler check the arguments against the format string. It needs a
// declaration of its own, ahead of the definition.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
std::string Format(const char* format, ...)
{
    // Longer results are cut to 255 characters plus the terminator, so a very long session or
    // driver name shortens its line and cannot overrun the buffer.
    char text[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(text);
}

// The pointer belongs to the track's own string: use it at once and do not keep it across a track
// change. Null when there is no database or current track.
const char* TrackName()
{
    const TrackInfo* track = g_pBleakDB != nullptr ? g_pBleakDB->m_pCurrentTrack : nullptr;
    return track != nullptr ? track->m_Name.c_str() : nullptr;
}
}  // namespace

void NetStatusRate::AddFrame(float seconds)
{
    ++m_nFrames;
    m_fSum += seconds;
    // The sum is at least 1 when it divides, so there is no division by zero. Four frames of 0.25
    // s give 4 / 1.0 = 4 FPS; a single frame of 2 s gives 1 / 2 = 0.5. Until the first full second
    // the rate reads 0.
    if (m_fSum >= 1.0f)
    {
        m_fRate = float(m_nFrames) / m_fSum;
        m_nFrames = 0;
        m_fSum = 0.0f;
    }
}

void StatusLine(const char* text)
{
    if (text == nullptr)
        return;
    // Printing comes before the font and renderer checks, so a server that can draw nothing still
    // gets its page on the terminal.
    if (s_bPrinting)
        std::printf("status: %s\n", text);
    TFont* font = StatusFont();
    if (font == nullptr || g_pRender == nullptr)
        return;
    TRenderRect view{0, 0, 640, 480};
    g_pRender->GetViewport(&view);
    // The layout is in 640 x 480 units and scaled to the real viewport here. With a viewport 960
    // high sy is 2, so a cursor at 10 draws 20 pixels below the viewport's top.
    const float sx = float(view.width) / 640.0f;
    const float sy = float(view.height) / 480.0f;
    const TRenderRect rect{view.x, view.y + int32_t(s_fCursorY * sy), int32_t(float(font->GetTextWidth(text)) * sx),
                           int32_t(float(font->GetLineHeight()) * sy)};
    font->DrawText(rect, 0.0f, NET_STATUS_COLOUR, NET_STATUS_COLOUR, text, false);
    // Advances by the unscaled height, because the scale is applied when the rectangle is made;
    // adding the scaled height would apply it twice.
    s_fCursorY += float(font->GetLineHeight());
}

std::string net_UptimeText(int64_t u)
{
    // A negative uptime counts as zero, which keeps minus signs out of the divisions and
    // remainders below.
    if (u < 0)
        u = 0;
    // Days are not wrapped, while each smaller unit is reduced by the next larger one. 86405 s
    // gives 1 day, 0 hours, 0 minutes and 5 seconds, shown as "1 days 0 hours 0 minutes 5
    // seconds": once a larger unit appears, the zero units after it are kept.
    const int64_t days = u / 86400;
    const int64_t hours = (u / 3600) % 24;
    const int64_t minutes = (u / 60) % 60;
    const int64_t seconds = u % 60;
    std::string text;
    if (days != 0)
        text += Format("%lld days ", static_cast<long long>(days));
    if (hours != 0 || days != 0)
        text += Format("%lld hours ", static_cast<long long>(hours));
    if (minutes != 0 || hours != 0 || days != 0)
        text += Format("%lld minutes ", static_cast<long long>(minutes));
    text += Format("%lld seconds", static_cast<long long>(seconds));
    return text;
}

const char* net_StatusTypeName(int32_t type)
{
    static const char* const names[NET_GAME_TYPE_COUNT] = {"FREE_FOR_ALL",      "DEATH_RACE",     "KNOCKOUT_RACE",
                                                           "BRITISH_BULLDOGS", "FOX_AND_HOUNDS", "HOT_NUT"};
    // The range check guards the array index; callers pass -1 when there are no options to read a
    // type from.
    return type >= 0 && type < NET_GAME_TYPE_COUNT ? names[type] : "???";
}

// The strings are display text and do not all match their enumerators: START_LEVEL shows as
// LEVEL_START, END_LEVEL as LEVEL_END, and CUTSCENE_CLOSE as CUTSCENE_CLOSING.
const char* net_StatusStateName(int32_t state)
{
    switch (state)
    {
    case GAMESTATE_UI_START: return "GAMESTATE_UI_START";
    case GAMESTATE_UI: return "GAMESTATE_UI";
    case GAMESTATE_WAITING_FOR_PLAYERS: return "GAMESTATE_WAITING_FOR_PLAYERS";
    case GAMESTATE_START_LEVEL: return "GAMESTATE_LEVEL_START";
    case GAMESTATE_INGAME: return "GAMESTATE_INGAME";
    case GAMESTATE_INGAME_UI: return "GAMESTATE_INGAME_UI";
    case GAMESTATE_INGAME_CUTSCENE: return "GAMESTATE_INGAME_CUTSCENE";
    case GAMESTATE_INGAME_CUTSCENE_CLOSE: return "GAMESTATE_INGAME_CUTSCENE_CLOSING";
    case GAMESTATE_INGAME_SCORESHEET: return "GAMESTATE_INGAME_SCORESHEET";
    case GAMESTATE_INGAME_PAUSED: return "GAMESTATE_INGAME_PAUSED";
    case GAMESTATE_END_LEVEL: return "GAMESTATE_LEVEL_END";
    case GAMESTATE_FMV: return "GAMESTATE_FMV";
    case GAMESTATE_REPLAY: return "GAMESTATE_REPLAY";
    case GAMESTATE_EXIT: return "GAMESTATE_EXIT";
    case GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT: return "GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT";
    case GAMESTATE_AUTOLAUNCH: return "GAMESTATE_AUTOLAUNCH";
    default: return "???";
    }
}

std::string net_StatusPlayerLine(const PlayerInfo* player, uint32_t serverDpid)
{
    if (player == nullptr)
        return std::string();
    const NetPlayer* net = player->m_pNetPlayer;
    // The server's own player is recognised by its network id. A player without a network record
    // gets the ordinary line and can't be marked ready.
    std::string line = net != nullptr && net->m_dpid == serverDpid
                           ? std::string("  (server player)")
                           : Format("  '%s' '%s'  %ld", player->m_DriverName.c_str(), player->m_CarName.c_str(),
                                    static_cast<long>(player->m_iPoints));
    if (net != nullptr && net->m_bReady != 0)
        line += " (READY)";
    return line;
}

std::vector<std::string> net_StatusPageLines(const NetServer& server, bool dedicated, float frameRate)
{
    std::vector<std::string> lines;
    const NetManager* manager = g_pNetManager;
    const GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    const TPtrList* active = g_pBleakDB != nullptr ? &g_pBleakDB->m_Players : nullptr;
    if (dedicated)
    {
        lines.emplace_back("BKN2000 Dedicated Server (Alt-F4 to quit)");
        lines.emplace_back("==========================================");
        // The name the session was hosted with: the command line's server name over the option's.
        const char* session = net_IsServerNameGiven()
                                  ? net_GetServerName().c_str()
                                  : (options != nullptr ? options->m_NetSessionName.c_str() : "");
        lines.push_back(Format("Session Name : '%s'", session));
        const char* track = TrackName();
        lines.push_back(track != nullptr ? Format("Track : '%s'", track) : std::string("Track : ???"));
        lines.push_back(Format("Players : %d/%d", manager != nullptr ? manager->GetPlayerCount() : 0,
                               manager != nullptr ? manager->GetMaxPlayers() : 0));
        lines.push_back(Format("Type : %s", net_StatusTypeName(options != nullptr ? options->m_iNetSelectedType : -1)));
        lines.push_back(Format("Games played : %d", manager != nullptr ? manager->m_iGamesPlayed : 0));
        lines.push_back(Format("GameState : %s", net_StatusStateName(kzGame::GetGameState())));
        lines.push_back("Uptime : " +
                        net_UptimeText(manager != nullptr ? static_cast<int64_t>(manager->m_fServerUpTime) : 0));
    }
    lines.push_back(Format("FPS : %.2f", static_cast<double>(frameRate)));
    // Any other server stops here, with the frame rate as its only line.
    if (!dedicated)
        return lines;
    if (manager != nullptr && manager->GetGameScript() != nullptr)
        lines.push_back(Format("Game Script : '%s'", GameScript::GetFileName()));
    lines.emplace_back("===================================");
    lines.emplace_back("Player List : ");
    if (active != nullptr)
        for (const void* item : *active)
            lines.push_back(net_StatusPlayerLine(static_cast<const PlayerInfo*>(item), server.GetDpid()));
    lines.emplace_back("Connected List : ");
    for (const void* item : server.m_ConnectedList)
        lines.push_back(net_StatusPlayerLine(static_cast<const PlayerInfo*>(item), server.GetDpid()));
    return lines;
}

void NetServer::DrawStatusPage()
{
    const float dt = kzGame::s_fFrameTime;
    // Counted before the visibility test below, so the rate is current as soon as the page is
    // switched back on.
    s_Rate.AddFrame(dt);
    // The manager's uptime counts the seconds the server's page has been running.
    if (g_pNetManager != nullptr)
        g_pNetManager->m_fServerUpTime += dt;
    s_fSincePrint += dt;
    const bool dedicated = kzGame::s_bDedicated != 0;
    // The timer also runs while the page is hidden, so a page shown again after a second or more
    // prints straight away. It restarts only when a print happens.
    s_bPrinting = dedicated && m_bShowStatusPage && s_fSincePrint >= NET_STATUS_PRINT_INTERVAL;
    if (s_bPrinting)
        s_fSincePrint = 0.0f;
    if (!m_bShowStatusPage)
        return;
    s_fCursorY = 0.0f;
    for (const std::string& line : net_StatusPageLines(*this, dedicated, s_Rate.Rate()))
        StatusLine(line.c_str());
    // Standard output may be buffered when it goes to a pipe or file; flushing makes the whole
    // page appear now.
    if (s_bPrinting)
        std::fflush(stdout);
    s_bPrinting = false;
}
