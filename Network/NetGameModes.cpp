/*
 * Looks up the players, server and texts the round modes need and does the small jobs they share.
 * Nothing is kept here between calls: each answer is read anew from the network manager, its node
 * or the game database, and without them the lookups give null, false or an empty list. The
 * in-game list takes two steps: RoleLines turns the players into coloured text, then
 * netgame_DrawListLines draws the lines downwards through the mode's own DrawListLine.
 */
#include "Network/NetGameModes.h"

#include <algorithm>
#include <cstdio>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetGame.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/tmr.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

namespace
{
// Null entries are dropped, so callers may use each pointer untested. Only the pointers are
// copied, not the players: one freed during a walk would leave a dangling entry in the copy.
std::vector<PlayerInfo*> Copy(const TPtrList& list)
{
    std::vector<PlayerInfo*> out;
    for (void* item : list)
        if (item != nullptr)
            out.push_back(static_cast<PlayerInfo*>(item));
    return out;
}
}  // namespace

float netgame_Now()
{
    return static_cast<float>(tmr_GetTime());
}

NetNode* netgame_Node()
{
    return g_pNetManager != nullptr ? g_pNetManager->GetNode() : nullptr;
}

NetServer* netgame_Server()
{
    return g_pNetManager != nullptr ? g_pNetManager->GetServer() : nullptr;
}

bool netgame_IsServer()
{
    return netgame_Server() != nullptr;
}

bool netgame_IsDedicated()
{
    return g_pNetManager != nullptr && g_pNetManager->m_bDedicatedServer != 0;
}

// The dpid alone does not decide. The dedicated flag is tested too, so a player who hosts and
// drives under that dpid can still take a role.
bool netgame_IsServerOwn(const PlayerInfo* player)
{
    return player != nullptr && netgame_IsDedicated() && player->m_pNetPlayer != nullptr &&
           player->m_pNetPlayer->m_dpid == NET_SERVER_DPID;
}

PlayerInfo* netgame_LocalPlayer()
{
    return NetNode::GetLocalPlayer();
}

bool netgame_IsLocal(const PlayerInfo* player)
{
    return player != nullptr && player == netgame_LocalPlayer();
}

std::vector<PlayerInfo*> netgame_InPlay()
{
    return g_pBleakDB != nullptr ? Copy(g_pBleakDB->m_Players) : std::vector<PlayerInfo*>{};
}

std::vector<PlayerInfo*> netgame_Waiting()
{
    NetNode* node = netgame_Node();
    return node != nullptr ? Copy(node->m_ConnectedList) : std::vector<PlayerInfo*>{};
}

bool netgame_IsWaiting(const PlayerInfo* player)
{
    NetNode* node = netgame_Node();
    return player != nullptr && node != nullptr && node->m_ConnectedList.Contains(player);
}

std::vector<PlayerInfo*> netgame_Eligible()
{
    std::vector<PlayerInfo*> out = netgame_InPlay();
    // remove_if moves the kept players forward in their order and erase cuts the tail. The order
    // matters to callers: British Bulldogs takes the first entry as king when no other is due.
    out.erase(std::remove_if(out.begin(), out.end(), [](const PlayerInfo* p) { return netgame_IsServerOwn(p); }),
              out.end());
    return out;
}

TString netgame_Text(const char* key)
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", false);
    TString text = page != 0 ? TStringsDatabase::FindText(page, key) : TString();
    // An empty text counts as missing, so a blank entry shows as its key.
    return text.Length() > 0 ? text : TString(key);
}

void netgame_TickerAbout(const PlayerInfo* player, const char* key)
{
    if (g_pHudMessages == nullptr || player == nullptr)
        return;
    TString line = player->m_DriverName;
    // No separator goes in between, so the text must bring its own leading space where one is
    // wanted.
    line.Append(netgame_Text(key).c_str());
    g_pHudMessages->AddTickerMessage(line.c_str());
}

void netgame_Ticker(const char* key)
{
    if (g_pHudMessages != nullptr)
        g_pHudMessages->AddTickerMessage(netgame_Text(key).c_str());
}

void netgame_SetLocalDriverActive(bool active)
{
    PlayerInfo* local = netgame_LocalPlayer();
    if (local != nullptr && local->m_pVehicle != nullptr)
        local->m_pVehicle->m_bActive = active ? 1 : 0;
}

void netgame_EndPowerupEffects(const PlayerInfo* player)
{
    PowerupManager* manager = kzGame::s_pPowerups;
    if (manager == nullptr)
        return;
    // Taken off the list first: ending an effect may look at the list.
    std::vector<PowerupEffectTimer*> timers;
    for (void* item : manager->Timers())
        timers.push_back(static_cast<PowerupEffectTimer*>(item));
    manager->Timers().Clear();
    // The list no longer holds these timers, so the loop must delete each one, whether or not its
    // effect is ended here.
    for (PowerupEffectTimer* timer : timers)
    {
        if (player == nullptr || timer->player == player)
            EndPowerupEffect(manager, timer->player, timer->type);
        delete timer;
    }
}

void netgame_SetRemoteIcon(PlayerInfo* player, int32_t icon)
{
    if (player != nullptr && !netgame_IsLocal(player) && player->m_pVehicle != nullptr)
        player->m_pVehicle->SetRadarMarkerIcon(icon);
}

namespace
{
// word(player): the player's role word, empty for none.
template <typename Word>
std::vector<NetGameListLine> RoleLines(const Word& word)
{
    std::vector<NetGameListLine> lines;
    std::vector<PlayerInfo*> inPlay = netgame_InPlay();
    // The sort gives equal points no order; a stable one keeps the list's.
    std::stable_sort(inPlay.begin(), inPlay.end(),
                     [](const PlayerInfo* a, const PlayerInfo* b) { return a->m_iPoints > b->m_iPoints; });
    // snprintf cuts a line at 255 characters, so a long name shortens the line and cannot overrun.
    // The buffer can be reused because each NetGameListLine keeps its own std::string.
    char line[256];
    for (PlayerInfo* p : inPlay)
    {
        CarDriver* car = p->m_pVehicle;
        // Without a car there is no health to show, so the player gets no line at all.
        if (car == nullptr)
            continue;
        const long health = long(car->m_Car.GetHealthPercent());
        const TString role = word(p);
        if (!role.IsEmpty())
            std::snprintf(line, sizeof line, "%ld  %s %ld%% %s", long(p->m_iPoints), p->m_DriverName.c_str(), health,
                          role.c_str());
        else
            std::snprintf(line, sizeof line, "%ld  %s %ld%%", long(p->m_iPoints), p->m_DriverName.c_str(), health);
        // The limit itself still counts as in time: a latency of 0.5 keeps the play colours, 0.51
        // changes them. A player without a network record is not marked.
        const bool lagging = p->m_pNetPlayer != nullptr && p->m_pNetPlayer->m_fLatency > NETGAME_LAG_MARK;
        const uint32_t* colours = lagging ? NETGAME_LAG_COLOURS : NETGAME_PLAY_COLOURS;
        lines.push_back(NetGameListLine{line, colours[0], colours[1]});
    }
    // The waiting players keep the node's order; they are not sorted by points and show neither
    // health nor role.
    for (PlayerInfo* p : netgame_Waiting())
    {
        std::snprintf(line, sizeof line, "%ld  %s", long(p->m_iPoints), p->m_DriverName.c_str());
        lines.push_back(NetGameListLine{line, NETGAME_RED_COLOURS[0], NETGAME_RED_COLOURS[1]});
    }
    return lines;
}

}  // namespace

float netgame_DrawListLines(NetGame* game, float x, float y, const std::vector<NetGameListLine>& lines)
{
    for (const NetGameListLine& line : lines)
        y += game->DrawListLine(x, y, line.colour1, line.colour2, line.text.c_str());
    // The 4 units are a gap below the list, added even when it is empty: from y = 100, two lines
    // of height 10 give 124 and no lines give 104.
    return y + 4.0f;
}

// A null role function is allowed and leaves each player without a word.
std::vector<NetGameListLine> netgame_RoleListLines(const NetGame* game, NetGameRoleWord role)
{
    return RoleLines([&](const PlayerInfo* p) { return role != nullptr ? role(game, p) : TString(); });
}

float netgame_DrawRoleList(NetGame* game, float x, float y, NetGameRoleWord role)
{
    return netgame_DrawListLines(game, x, y, netgame_RoleListLines(game, role));
}

float netgame_DrawRoleList(NetGame* game, float x, float y, NetGameRoleText role)
{
    // A null word becomes an empty TString, which RoleLines takes as no role.
    return netgame_DrawListLines(game, x, y, RoleLines([&](const PlayerInfo* p) {
                         const char* word = role != nullptr ? role(game, p) : nullptr;
                         return word != nullptr ? TString(word) : TString();
                     }));
}
