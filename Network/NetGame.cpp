/*
 * Holds what the network game modes share: the countdown and exit timers, the standard scoring of
 * a wasted car, the way off the score sheet, and the drawing of the in-game list and of the sheet.
 * A wasting is scored and moves the victim from the active list to the node's connected list;
 * leaving the sheet then respawns the local player or, once the game is over, goes on to the next
 * level. Server and client take different branches in these steps. The sheet is drawn through one
 * cursor in 640 x 480 units, which BeginScoreSheet resets, so the order of the drawing calls
 * decides the layout.
 */
#include "Network/NetGame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetClient.h"
#include "Network/NetDiag.h"
#include "Network/NetGameModes.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "Network/WastedMessages.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/MathTypes.h"
#include "library/render/TRender.h"
#include "library/render/font/TFont.h"
#include "vehicles/CarDriver.h"
#include "vehicles/NetCarDriver.h"

const char* const NETGAME_TEXT_KEYS[NETGAME_TEXT_COUNT] = {
    "STR_NetYouWastedEm",
    "STR_DeathRace_FinishedTheRace",
    "STR_DeathRace_FinalLap",
    "STR_DeathRace_CompletedALap",
    "STR_DeathRace_Waiting",
    "STR_DeathRace_LineUp",
    "STR_DeathRace_Results",
    "STR_DeathRace_Continue",
    "STR_KnockoutRace_YouGotKnockedOut",
    "STR_KnockoutRace_GotKnockedOut",
    "STR_KnockoutRace_Lineup",
    "STR_KnockoutRace_Results",
    "STR_HitEscapeToQuit",
};

TString NetGame::s_aTexts[NETGAME_TEXT_COUNT];
bool NetGame::s_bTextsLoaded = false;

namespace
{
// The string database answers its own error text for a missing key.
void LoadTexts()
{
    // Without the page each key serves as its own text, so s_aTexts is filled either way.
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    for (int32_t i = 0; i < NETGAME_TEXT_COUNT; ++i)
        NetGame::s_aTexts[i] = page != 0 ? TStringsDatabase::FindText(page, NETGAME_TEXT_KEYS[i])
                                         : TString(NETGAME_TEXT_KEYS[i]);
}



// Players of the in-game list.
constexpr size_t LIST_MAX = 32;

// Without a renderer the answer is 640 x 480 at the origin, so scales computed from it are 1.
TRenderRect Viewport()
{
    TRenderRect view{0, 0, 640, 480};
    if (g_pRender != nullptr)
        g_pRender->GetViewport(&view);
    return view;
}

NetClient* Client() { return g_pNetManager != nullptr ? g_pNetManager->GetClient() : nullptr; }

// The node's local player comes first; the game's own is the fallback when the node gives none.
PlayerInfo* LocalPlayer()
{
    if (PlayerInfo* local = NetNode::GetLocalPlayer())
        return local;
    return kzGame::s_pLocalPlayer;
}
bool IsLocal(const PlayerInfo* player) { return player != nullptr && player == LocalPlayer(); }
bool InPlay(const PlayerInfo* player) { return g_pBleakDB != nullptr && g_pBleakDB->m_Players.Contains(player); }

// From the in-play list to the end of the waiting list; the server counts it joined again.
void MoveToWaiting(PlayerInfo* player)
{
    NetNode* node = netgame_Node();
    if (g_pBleakDB != nullptr)
        g_pBleakDB->m_Players.Remove(player);
    // The check keeps a player who is already waiting from being listed, and so drawn, twice.
    if (node != nullptr && !node->m_ConnectedList.Contains(player))
        node->m_ConnectedList.Append(player);
    if (netgame_IsServer() && player->m_pNetPlayer != nullptr)
        player->m_pNetPlayer->m_nActiveState = NETPLAYER_JOINED;
}

void SetLocalDriverActive(bool active)
{
    const PlayerInfo* local = LocalPlayer();
    if (local != nullptr && local->m_pVehicle != nullptr)
        local->m_pVehicle->m_bActive = active ? 1 : 0;
}
}  // namespace

TFont* netgame_Font(int32_t index)
{
    // An index outside the table gives null, and the drawing methods here skip their text when
    // they get no font.
    return index >= 0 && index < kzGame::FONT_COUNT ? kzGame::s_pFonts[index] : nullptr;
}

NetGame::NetGame()
{
    // The texts are static, so the first game constructed loads them and later ones reuse them.
    if (!s_bTextsLoaded)
    {
        LoadTexts();
        s_bTextsLoaded = true;
    }
}

NetGame::~NetGame()
{
    // A game can be destroyed before OnSpawnNotice has taken the loading screen down, so it is
    // ended here too.
    kzGame::EndLoadingScreen();
    kzGame::ClearLoadingProgress();
}

bool NetGame::ShowTimer()
{
    return g_pNetManager != nullptr && (g_pNetManager->m_uGameOptionBits & NET_USE_TIME_LIMIT) != 0;
}

float NetGame::DrawScoreList(float x, float y)
{
    std::vector<PlayerInfo*> inPlay;
    if (g_pBleakDB != nullptr)
        for (void* item : g_pBleakDB->m_Players)
            if (item != nullptr && inPlay.size() < LIST_MAX)
                inPlay.push_back(static_cast<PlayerInfo*>(item));
    // Sorting a copy leaves the shared player list in its own order. The sort is stable, so
    // players with equal points keep their list order and their lines do not trade places from one
    // frame to the next.
    std::stable_sort(inPlay.begin(), inPlay.end(),
                     [](const PlayerInfo* a, const PlayerInfo* b) { return a->m_iPoints > b->m_iPoints; });
    char line[160];
    for (PlayerInfo* player : inPlay)
    {
        const long health = player->m_pVehicle != nullptr ? long(player->m_pVehicle->m_Car.GetHealthPercent()) : 0L;
        std::snprintf(line, sizeof line, "%ld  %s %ld%%", static_cast<long>(player->m_iPoints),
                      player->m_DriverName.c_str(), health);
        // A player whose latency is above the mark is drawn in the same colours as the waiting
        // players below.
        const bool lagging = player->m_pNetPlayer != nullptr && player->m_pNetPlayer->m_fLatency > NETGAME_LAG_MARK;
        const uint32_t* colours = lagging ? NETGAME_LAG_COLOURS : NETGAME_PLAY_COLOURS;
        y += DrawListLine(x, y, colours[0], colours[1], line);
    }
    if (const NetNode* node = netgame_Node())
        for (void* item : node->m_ConnectedList)
        {
            const auto* player = static_cast<const PlayerInfo*>(item);
            if (player == nullptr)
                continue;
            std::snprintf(line, sizeof line, "%ld  %s", static_cast<long>(player->m_iPoints), player->m_DriverName.c_str());
            y += DrawListLine(x, y, NETGAME_LAG_COLOURS[0], NETGAME_LAG_COLOURS[1], line);
        }
    return y + 4.0f;
}

// Steps the game clock by the time since the last call: with 10 seconds left, a stamp of 100 and a
// present time of 100.5, 9.5 remain. A stamp of -1 means the clock was not stepped yet; it becomes
// the present time, so the first step takes nothing off.
void NetGame::UpdateCountdown()
{
    const float now = netgame_Now();
    if (m_fTimeStamp == -1.0f)
        m_fTimeStamp = now;
    if (m_fTimeRemaining == 0.0f)
        return;
    m_fTimeRemaining -= now - m_fTimeStamp;
    m_fTimeStamp = now;
    // A running clock that lands on 0 exactly has run out too: 0 is also "no clock", so it would
    // never be stepped again and the game would never end.
    if (m_fTimeRemaining <= 0.0f)
    {
        // Clamped to 0 before the call, so the next update returns early and the same clock does
        // not run out a second time.
        m_fTimeRemaining = 0.0f;
        OutOfTime();
    }
    NetServer* server = netgame_Server();
    if (server == nullptr)
        return;
    // Only the server gets this far. A negative stamp means that no interval has begun, so the
    // first pass just starts one; after that the clock is sent whenever more than 2 seconds have
    // passed since the last sending.
    if (m_fClockSentStamp < 0.0f)
        m_fClockSentStamp = now;
    else if (now - m_fClockSentStamp > 2.0f)
    {
        server->SendGameClock(m_fTimeRemaining);
        m_fClockSentStamp = now;
    }
}

// A new start replaces a timer that is still running. Since UpdateExitTimer takes 0 as no timer,
// starting with 0 seconds amounts to stopping it.
void NetGame::StartExitTimer(float seconds)
{
    m_fExitTimer = seconds;
    m_fExitStamp = netgame_Now();
}

// The call that takes the remainder below 0 answers true and clears the timer, so one start gives
// at most one true.
bool NetGame::UpdateExitTimer()
{
    if (m_fExitTimer == 0.0f)
        return false;
    const float now = netgame_Now();
    m_fExitTimer -= now - m_fExitStamp;
    m_fExitStamp = now;
    if (m_fExitTimer >= 0.0f)
        return false;
    m_fExitTimer = 0.0f;
    return true;
}

bool NetGame::IsReady(const PlayerInfo* player)
{
    return player != nullptr && player->m_pNetPlayer != nullptr && player->m_pNetPlayer->m_nState != 0;
}

bool NetGame::IsLocalPlayerUnready()
{
    // Readiness is asked for only on a machine that joined a dedicated server; a host, or a
    // session without one, gets false. So does a local player without a network record, whom
    // IsReady alone would report as unready.
    if (g_pNetManager == nullptr || g_pNetManager->m_bDedicatedServer == 0 || g_pNetManager->IsHosting())
        return false;
    const PlayerInfo* local = LocalPlayer();
    return local != nullptr && local->m_pNetPlayer != nullptr && !NetGame::IsReady(local);
}

void NetGame::OnSpawnNotice()
{
    // GoToNextLevel clears this flag on a client, so the notice of the next level counts anew.
    m_bSpawnNoticed = 1;
    // The software renderer's load never keeps its screen for the spawn.
    if (g_pRender == nullptr || !g_pRender->IsSoftware())
        kzGame::EndLoadingScreen();
    kzGame::ClearLoadingProgress();
}

// --- the standard rules ------------------------------------------------------------------------------

void NetGame::StandardPlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how)
{
    // A victim without a vehicle is passed over entirely: no score, no move to the waiting list
    // and no message.
    if (victim == nullptr || victim->m_pVehicle == nullptr)
        return;
    victim->m_pVehicle->m_Car.m_Damage.m_bWasted = 1;
    const bool victimLocal = IsLocal(victim);
    if (victimLocal)
    {
        net_DiagPrintf(1, "local player was wasted");
        // The recover text belongs to NetCarDriver; for another kind of driver the cast gives null
        // and the step is skipped.
        if (auto* driver = dynamic_cast<NetCarDriver*>(victim->m_pVehicle))
            driver->ClearRecoverText();
        kzGame::RequestGameState(GAMESTATE_INGAME_SCORESHEET);
    }
    else
        net_DiagPrintf(1, "remote player was wasted");

    if (m_bGameOver)
    {
        // The final sheet's scores stand: a wreck that still hits, or is hit, after the ending
        // scores nothing, and the end already said who may leave the sheet.
        net_DiagPrintf(1, "game over: no score for this wasting");
    }
    else if (culprit != nullptr)
    {
        culprit->AddCredits(diff_Value(g_DifficultyTables.CarWasteCredits), !IsLocal(culprit));
        // The point is added before the limit is tested, so this wasting counts toward it: with a
        // limit of 10, a culprit going from 9 to 10 ends the game now.
        culprit->AddPoints(1);
        if (IsLocal(culprit))
        {
            if (g_pHudMessages != nullptr)
                g_pHudMessages->AddPopupText(s_aTexts[NETGAME_TEXT_YOU_WASTED_EM].c_str());
            net_DiagPrintf(1, "local player wasted someone");
        }
        else
            net_DiagPrintf(1, "remote player wasted someone");
        // When the limit ends the game, m_bCanContinue stays as EndGame left it. Otherwise a local
        // victim may leave the sheet to respawn.
        const NetManager* manager = g_pNetManager;
        if (manager != nullptr && (manager->m_uGameOptionBits & NET_USE_WASTED_LIMIT) != 0 &&
            culprit->m_iPoints >= int32_t(manager->m_uWastedLimit))
            EndGame();
        else if (victimLocal)
            m_bCanContinue = 1;
    }
    else
    {
        // With no culprit the wasting costs the victim a point and nobody gains one.
        victim->AddPoints(-1);
        net_DiagPrintf(1, "no culprit for this wasting");
        if (victimLocal)
            m_bCanContinue = 1;
    }

    // StandardExitScoreSheet respawns only a player who is no longer in play, so without this move
    // the victim could not come back.
    MoveToWaiting(victim);
    const char* text = MakeWastedMessage(victim->m_DriverName.c_str(), uint32_t(how),
                                         culprit != nullptr ? culprit->m_DriverName.c_str() : nullptr);
    // No message means no announcement; the scoring above stands regardless.
    if (text != nullptr)
    {
        if (g_pHudMessages != nullptr)
            g_pHudMessages->AddTickerMessage(text);
        net_DiagPrintf(1, "%s", text);
    }
}

// The server may leave the final sheet at once, while a client starts with m_bCanContinue at 0 and
// is shown the waiting hint unless CanExitScoreSheet allows more.
void NetGame::StandardEndGame()
{
    net_DiagPrintf(1, "EndGame");
    m_bGameOver = 1;
    m_bCanContinue = netgame_IsServer() ? 1 : 0;
    SetLocalDriverActive(false);
    kzGame::RequestGameState(GAMESTATE_INGAME_SCORESHEET);
    // A dedicated server also starts a 5 second timer, whose end is reported by UpdateExitTimer.
    if (netgame_IsServer() && kzGame::s_bDedicated)
        StartExitTimer(5.0f);
}

// The server moves the session on itself; a client only tells its node and waits for a new spawn
// notice. The flag set at the end makes DrawSheetOpening show the going-to-next-level title in
// place of the scores.
void NetGame::GoToNextLevel()
{
    if (NetServer* server = netgame_Server())
        server->NextLevel();
    else if (NetClient* client = Client())
    {
        client->NextLevel();
        m_bSpawnNoticed = 0;
    }
    m_bGoingToNextLevel = 1;
    m_bCanContinue = 0;
}

void NetGame::StandardExitScoreSheet()
{
    net_DiagPrintf(1, "ExitScoreSheet");
    // After the game's end the sheet leads to the next level and not to a respawn, so this test
    // comes first.
    if (m_bGameOver)
    {
        net_DiagPrintf(1, "gameover");
        GoToNextLevel();
        return;
    }
    net_DiagPrintf(1, "respawn");
    PlayerInfo* local = LocalPlayer();
    // Only a player outside the active list is respawned; one who is still driving gets a log line
    // and nothing else. The server spawns its own player directly, while a client has to ask.
    if (local != nullptr && !InPlay(local))
    {
        net_DiagPrintf(1, "attempting to respawn...");
        if (NetServer* server = netgame_Server())
            server->SendSpawnPlayer(local);
        else if (NetClient* client = Client())
            client->SendRespawnRequest();
        // Counterpart of the deactivation in StandardEndGame: without it a driver switched off
        // there would stay off.
        SetLocalDriverActive(true);
    }
    else if (local != nullptr)
        net_DiagPrintf(1, "'%s' (0x%08lx) tried to respawn from scoresheet while already active", local->m_DriverName.c_str(),
                       static_cast<unsigned long>(local->m_pNetPlayer != nullptr ? local->m_pNetPlayer->m_dpid : 0u));
    m_bCanContinue = 0;
}

void NetGame::CarToCarCollision(CarDriver* a, CarDriver* b)
{
    // Only a client reports collisions, and only when both cars belong to players of the active
    // list; a hit with any other car is dropped.
    NetClient* client = Client();
    if (client == nullptr || g_pBleakDB == nullptr)
        return;
    PlayerInfo* first = g_pBleakDB->FindPlayerByCar(a);
    PlayerInfo* second = g_pBleakDB->FindPlayerByCar(b);
    if (first != nullptr && second != nullptr)
        client->SendCarToCarCollision(first, second);
}

// --- drawing -----------------------------------------------------------------------------------------

void NetGame::BeginScoreSheet()
{
    // Has to run before the other sheet methods, because they place their text with the scales
    // computed here. The cursor itself stays in 640 x 480 units.
    const TRenderRect view = Viewport();
    m_fScaleX = float(view.width) / 640.0f;
    m_fScaleY = float(view.height) / 480.0f;
    m_fCursorX = 0.0f;
    m_fCursorY = 20.0f;
}

void NetGame::DrawSheetText(const char* text, TFont* font, uint32_t colour1, uint32_t colour2, uint32_t flags)
{
    if (font == nullptr || text == nullptr)
        return;
    const TRenderRect view = Viewport();
    const int32_t width = font->GetTextWidth(text);
    // Bit 1 centres the text and ignores the cursor's x. A text 200 wide starts at (640 - 200) / 2
    // = 220, which on a 1280 wide view becomes 440, and its rectangle is 200 * 1280 / 640 = 400
    // pixels wide. The cursor is not moved, so the caller sets the next line.
    const float x = (flags & 1) != 0 ? float(view.x) + m_fScaleX * float((640 - width) / 2)
                                     : float(view.x) + m_fScaleX * m_fCursorX;
    const float y = float(view.y) + m_fScaleY * m_fCursorY;
    TRenderRect rect{int32_t(x), int32_t(y), width * view.width / 640, font->GetLineHeight() * view.height / 480};
    font->DrawText(rect, 0.0f, colour1, colour2, text, true);
}

void NetGame::DrawSheetColumn(const char* text, uint32_t colour1, uint32_t colour2, uint32_t flags)
{
    TFont* font = netgame_Font(NETGAME_FONT_LARGE);
    if (font == nullptr || text == nullptr)
        return;
    char copy[200];
    std::snprintf(copy, sizeof copy, "%s", text);
    // Bits 2, 4, 8 and 16 choose a width of 32, 64, 128 or 192, and 64 is used when none is set.
    // Each test overrides the one before, so with several bits the highest wins.
    int32_t column = 64;
    if ((flags & 2) != 0)
        column = 32;
    if ((flags & 4) != 0)
        column = 64;
    if ((flags & 8) != 0)
        column = 128;
    if ((flags & 16) != 0)
        column = 192;
    size_t length = std::strlen(copy);
    // Bit 1 shortens the local copy from its end until it fits, so a long name does not run into
    // the next column.
    if ((flags & 1) != 0)
        while (length > 0 && font->GetTextWidth(copy) > column)
            copy[--length] = '\0';
    const int32_t width = font->GetTextWidth(copy);
    int32_t offset = 0;
    if ((flags & 128) == 0 && (flags & 64) != 0)
        offset = (width - column) >> 1;
    const TRenderRect view = Viewport();
    const float x = float(view.x) + (float(offset) + m_fCursorX) * m_fScaleX;
    const float y = float(view.y) + m_fCursorY * m_fScaleY;
    TRenderRect rect{int32_t(x), int32_t(y), width * view.width / 640, font->GetLineHeight() * view.height / 480};
    font->DrawText(rect, 0.0f, colour1, colour2, copy, true);
    // The cursor moves by the column's width and not the text's, which keeps the columns of all
    // lines aligned. The line height is stored for DrawSheetLine, which uses it to step down.
    m_fCursorX += float(column) + m_fColumnGap;
    m_fLineHeight = float(font->GetLineHeight());
}

void NetGame::DrawScoreSheetLine(PlayerInfo* player, uint8_t ready)
{
    if (player == nullptr)
        return;
    DrawSheetLine(player, ready ? NETGAME_READY_COLOURS : NETGAME_UNREADY_COLOURS);
}

void NetGame::DrawSheetLine(const PlayerInfo* player, const uint32_t colours[2])
{
    const uint32_t c1 = colours[0];
    const uint32_t c2 = colours[1];
    char points[32];
    std::snprintf(points, sizeof points, "%ld", static_cast<long>(player->m_iPoints));
    // 129 is 128 + 1, a cut column of the default width 64; 145 is 128 + 16 + 1, a cut column of
    // 192. With left margin L and gap G the points start at L, the name at L + 64 + G and the car
    // at L + 256 + 2G.
    DrawSheetColumn(points, c1, c2, 129);
    DrawSheetColumn(player->m_DriverName.c_str(), c1, c2, 145);
    // A player without a vehicle gets no car name. It is the last column, so leaving it out shifts
    // nothing.
    if (player->m_pVehicle != nullptr)
        DrawSheetColumn(player->m_CarName.c_str(), c1, c2, 145);
    m_fCursorX = m_fLeftMargin;
    m_fCursorY += m_fLineGap + m_fLineHeight;
}

// Builds the ranking from the active list first and the connected list second, sorting by
// insertion. When the table is full, further players are passed over, so those in play get their
// places first.
std::vector<NetGame::SheetEntry> NetGame::GatherSheetEntries() const
{
    std::vector<SheetEntry> table;
    const bool dedicated = g_pNetManager != nullptr && g_pNetManager->m_bDedicatedServer != 0;
    const auto gather = [&](const TPtrList* list, bool inPlay) {
        if (list == nullptr)
            return;
        for (void* item : *list)
        {
            auto* player = static_cast<PlayerInfo*>(item);
            if (player == nullptr || table.size() >= NETGAME_SHEET_MAX)
                continue;
            // Being in play normally counts as ready. With a dedicated server the state in the
            // network record decides instead, so a waiting player can show as ready and a driving
            // one as unready.
            uint8_t ready = inPlay ? 1 : 0;
            if (dedicated)
                ready = IsReady(player) ? 1 : 0;
            // Before the first entry it equals or beats: of equal points the later gathered leads.
            auto at = table.begin();
            while (at != table.end() && at->player->m_iPoints > player->m_iPoints)
                ++at;
            table.insert(at, SheetEntry{player, ready});
        }
    };
    gather(g_pBleakDB != nullptr ? &g_pBleakDB->m_Players : nullptr, true);
    const NetNode* node = netgame_Node();
    gather(node != nullptr ? &node->m_ConnectedList : nullptr, false);
    return table;
}

// Moves one line down before the first entry, which leaves a gap under whatever was drawn at the
// cursor. The result lies 4 units below the cursor's final place.
float NetGame::DrawScoreSheetList()
{
    const std::vector<SheetEntry> table = GatherSheetEntries();
    m_fCursorX = m_fLeftMargin;
    m_fCursorY += m_fLineGap + m_fLineHeight;
    for (const SheetEntry& entry : table)
        DrawScoreSheetLine(entry.player, entry.ready);
    return m_fCursorY + 4.0f;
}

void NetGame::DrawEscapeHint()
{
    DrawSheetText(s_aTexts[NETGAME_TEXT_HIT_ESCAPE_TO_QUIT].c_str(), netgame_Font(NETGAME_FONT_SMALL), NETGAME_HINT_COLOURS[0],
                  NETGAME_HINT_COLOURS[1], NETGAME_CENTRED);
}

void NetGame::DrawSheetTitle(const char* text)
{
    DrawSheetText(text, netgame_Font(NETGAME_FONT_LARGE), NETGAME_TITLE_COLOURS[0], NETGAME_TITLE_COLOURS[1], NETGAME_CENTRED);
}

void NetGame::DrawSheetHint(const char* text)
{
    DrawSheetText(text, netgame_Font(NETGAME_FONT_LARGE), NETGAME_HINT_COLOURS[0], NETGAME_HINT_COLOURS[1], NETGAME_CENTRED);
}

// Draws the states that all modes show alike and answers true when the sheet is complete. False
// means the game is over and nothing was drawn, so the caller has to draw its own final sheet.
bool NetGame::DrawSheetOpening(float listTop)
{
    // First: the server's move to the next game clears the game-over flag, and the sheet would
    // offer the scores and Space again (a respawn into the level that is ending).
    if (m_bGoingToNextLevel)
    {
        m_fCursorY = 232.0f;
        DrawSheetTitle(netgame_Text("STR_NetGoingToNextLevel").c_str());
        return true;
    }
    if (m_bGameOver)
        return false;
    DrawSheetTitle(netgame_Text("STR_NetScores").c_str());
    m_fCursorY = listTop;
    DrawScoreSheetList();
    m_fCursorY = 416.0f;
    DrawSheetHint(netgame_Text("STR_NetPressSpace").c_str());
    return true;
}

void NetGame::DrawCommonSheet()
{
    BeginScoreSheet();
    if (DrawSheetOpening(70.0f * m_fScaleY))
        return;
    DrawSheetTitle(netgame_Text("STR_NetFinalScores").c_str());
    m_fCursorY = 70.0f * m_fScaleY;
    DrawScoreSheetList();
    m_fCursorY = 388.0f;
    // The server is always offered Space; a client sees it only once CanExitScoreSheet agrees, and
    // is told to wait until then.
    const char* hint = netgame_IsServer() || CanExitScoreSheet() ? "STR_NetPressSpace" : "STR_NetWaitingForServer";
    DrawSheetHint(netgame_Text(hint).c_str());
    // 388 + 28 puts the escape hint at 416, the height at which the running game's sheet shows its
    // Space hint.
    m_fCursorY += 28.0f;
    DrawEscapeHint();
}

// Builds one line of results, such as scores=1:5:0,2:3:0 for player 1 with 5 points and player 2
// with 3, each entry being dpid, points and finish status. The status is 0 outside the two race
// modes.
std::string NetGame::FinalLine() const
{
    const bool race = m_nGameType == NETGAME_DEATH_RACE || m_nGameType == NETGAME_KNOCKOUT_RACE;
    std::vector<const PlayerInfo*> players;
    const auto take = [&](const TPtrList* list) {
        if (list != nullptr)
            for (void* item : *list)
                if (item != nullptr && static_cast<const PlayerInfo*>(item)->m_pNetPlayer != nullptr)
                    players.push_back(static_cast<const PlayerInfo*>(item));
    };
    take(g_pBleakDB != nullptr ? &g_pBleakDB->m_Players : nullptr);
    const NetNode* node = netgame_Node();
    take(node != nullptr ? &node->m_ConnectedList : nullptr);
    // Ordering by dpid makes the line independent of who is in play, who is waiting and who leads.
    std::stable_sort(players.begin(), players.end(), [](const PlayerInfo* a, const PlayerInfo* b) {
        return a->m_pNetPlayer->m_dpid < b->m_pNetPlayer->m_dpid;
    });
    char head[96];
    std::snprintf(head, sizeof head, "netgame: final type=%d over=%d local=0x%08x scores=", static_cast<int>(m_nGameType),
                  (m_bGameOver != 0 || m_bGoingToNextLevel != 0 || (race && m_nState == 2)) ? 1 : 0,
                  static_cast<unsigned>(g_pNetManager != nullptr ? g_pNetManager->GetLocalDpid() : 0u));
    std::string line = head;
    for (size_t i = 0; i < players.size(); ++i)
    {
        char entry[64];
        std::snprintf(entry, sizeof entry, "%s%u:%d:%d", i == 0 ? "" : ",", static_cast<unsigned>(players[i]->m_pNetPlayer->m_dpid),
                      static_cast<int>(players[i]->m_iPoints), race ? static_cast<int>(players[i]->m_iFinishStatus) : 0);
        line += entry;
    }
    return line;
}

void NetGame::PrintFinalLine() const
{
    std::printf("%s\n", FinalLine().c_str());
    // Flushed at once, so the line does not sit in the buffer when the output goes to a file or
    // pipe.
    std::fflush(stdout);
}

// Works out its own scales from the viewport, so the in-game list can be drawn without
// BeginScoreSheet. The result is added to y by DrawScoreList; 0 without a font or text leaves the
// position unchanged.
float NetGame::DrawListLine(float x, float y, uint32_t colour1, uint32_t colour2, const char* text)
{
    TFont* font = netgame_Font(NETGAME_FONT_LIST);
    if (font == nullptr || text == nullptr)
        return 0.0f;
    const TRenderRect view = Viewport();
    const float sx = float(view.width) / 640.0f;
    const float sy = float(view.height) / 480.0f;
    TRenderRect rect{int32_t(float(view.x) + sx * x), int32_t(float(view.y) + sy * y),
                     font->GetTextWidth(text) * view.width / 640, font->GetLineHeight() * view.height / 480};
    return float(font->DrawText(rect, 0.0f, colour1, colour2, text, true));
}
