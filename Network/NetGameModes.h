#pragma once
// What the round and bomb modes share beyond the mode base: who is in play and who waits, the
// dedicated server's own player (never given a role), the ticker lines that name a player, the
// local driver's switch, and the in-game list whose lines may carry a role.
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TString.h"

class CarDriver;
class NetGame;
class NetNode;
class NetServer;
class PlayerInfo;

// The game's clock in seconds.
float netgame_Now();
// The network node of the session (the server or the client); null without one.
NetNode* netgame_Node();
// The network server when this machine hosts; null otherwise.
NetServer* netgame_Server();
bool netgame_IsServer();
// The session's server is dedicated (its own player drives no car and takes no role).
bool netgame_IsDedicated();
// The dedicated server's own player (the server's dpid); false in any other session.
bool netgame_IsServerOwn(const PlayerInfo* player);
// This machine's own player; null when none.
PlayerInfo* netgame_LocalPlayer();
bool netgame_IsLocal(const PlayerInfo* player);

// The game database's player list (in play) and the node's connected list (waiting), copied in
// their order so that the rules may move players between the lists while walking them.
std::vector<PlayerInfo*> netgame_InPlay();
std::vector<PlayerInfo*> netgame_Waiting();
bool netgame_IsWaiting(const PlayerInfo* player);
// The players in play that may take a role: all but the dedicated server's own.
std::vector<PlayerInfo*> netgame_Eligible();

// The text of the key on "Misc_Strings"; the key itself when the page or the key is missing.
TString netgame_Text(const char* key);
// The player's name directly followed by the key's text, on the ticker.
void netgame_TickerAbout(const PlayerInfo* player, const char* key);
void netgame_Ticker(const char* key);

// The local driver's active flag (in play: controls and pick-ups).
void netgame_SetLocalDriverActive(bool active);

// The lasting power-up effects on this machine end for the player (null: for every player) and
// the running list is emptied: the timers of the other players go without their effects' end.
void netgame_EndPowerupEffects(const PlayerInfo* player);

// The radar icon of another machine's player's car (this machine's own has none to change).
void netgame_SetRemoteIcon(PlayerInfo* player, int32_t icon);

// The in-game list of the round and bomb modes: the players in play with a car, highest points
// first, each with its role's word when it has one (lagging lines in the lag colours), then the
// waiting players in red. Answers the y below the list. The word is empty for a player without a role.
using NetGameRoleWord = TString (*)(const NetGame* game, const PlayerInfo* player);
float netgame_DrawRoleList(NetGame* game, float x, float y, NetGameRoleWord role);
// The list's lines as it draws them, in order.
struct NetGameListLine
{
    std::string text;
    uint32_t colour1;
    uint32_t colour2;
};
std::vector<NetGameListLine> netgame_RoleListLines(const NetGame* game, NetGameRoleWord role);
// Draws the lines from (x, y) down; answers the y below them.
float netgame_DrawListLines(NetGame* game, float x, float y, const std::vector<NetGameListLine>& lines);
// The same with a fixed word (null for none).
using NetGameRoleText = const char* (*)(const NetGame* game, const PlayerInfo* player);
float netgame_DrawRoleList(NetGame* game, float x, float y, NetGameRoleText role);
