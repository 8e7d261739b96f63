/*
 * After the base's own step, Tick compares the leading lap count with the one last acted on and
 * has the server pick a victim when they differ. A second path starts in PlayerSpawned, which
 * records late arrivals for Tick to count down. Both paths end in KnockedOut, which wrecks the
 * car, announces it and raises m_nKnockedOut, the count that opens the late-joiner path. The list
 * owns its records, so whatever takes one out must also delete it.
 */
#include "Network/NetGame_KnockoutRace.h"

#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Network/NetDiag.h"
#include "Network/NetGameModes.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "effects/BlastManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/CarParts.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "vehicles/CarDriver.h"

namespace
{
// Nobody's race position reaches this.
constexpr float NO_POSITION = 9999999.0f;
// The cause bit of a car that wasted itself.
constexpr uint32_t WASTED_ITSELF = 4;
}  // namespace

NetGame_KnockoutRace::NetGame_KnockoutRace()
{
    m_nLastKnockLap = 0;
    m_bLocalKnockedOut = 0;
    m_nKnockedOut = 0;
    // Set after the base constructor has run, so this value replaces any game type stored there.
    m_nGameType = NETGAME_KNOCKOUT_RACE;
    dbg_Printf("Initialising Knockout Race net game\n");
    NetGame_KnockoutRace::Reset();
}

NetGame_KnockoutRace::~NetGame_KnockoutRace()
{
    FreeLateJoiners();
}

void NetGame_KnockoutRace::FreeLateJoiners()
{
    // The list holds untyped pointers, so each is cast back to its real type before the delete.
    // Clear then drops the dead pointers, and a second call finds nothing to free.
    for (void* item : m_lLateJoiners)
        delete static_cast<NetLateJoiner*>(item);
    m_lLateJoiners.Clear();
}

void NetGame_KnockoutRace::Reset()
{
    dbg_Printf("Resetting Knockout Race net game...\n");
    m_nLastKnockLap = 0;
    m_bLocalKnockedOut = 0;
    m_nKnockedOut = 0;
    // A record of the last game would knock out a player of the next one.
    FreeLateJoiners();
    NetGame_DeathRace::Reset();
}

void NetGame_KnockoutRace::Tick(float dt)
{
    NetGame_DeathRace::Tick(dt);
    NetServer* server = netgame_Server();
    if (m_bGameOver == 0 && m_nState != 1 && server != nullptr && m_nLeadLaps != m_nLastKnockLap)
    {
        KnockSomeOneOut();
        // Takes over the present count instead of adding one: a lead that jumps from 2 to 4 laps
        // between two steps costs one player, not two. It is also set when nobody could be picked,
        // so there is no new try until the count changes again.
        m_nLastKnockLap = m_nLeadLaps;
    }
    // Due records are gathered first, because removing them inside the loop would change the list
    // being walked.
    std::vector<NetLateJoiner*> due;
    for (void* item : m_lLateJoiners)
    {
        auto* record = static_cast<NetLateJoiner*>(item);
        record->secondsLeft -= dt;
        if (record->secondsLeft < 0.0f)
            due.push_back(record);
    }
    for (NetLateJoiner* record : due)
    {
        // The record leaves the list before the knock-out, so it cannot fire twice, and the player
        // is copied out before the delete.
        m_lLateJoiners.Remove(record);
        PlayerInfo* player = record->player;
        delete record;
        net_DiagPrintf(1, "Knocked out late joining player");
        if (server != nullptr)
            server->SendKnockedOut(player);
        KnockedOut(player);
    }
}

void NetGame_KnockoutRace::KnockSomeOneOut()
{
    NetServer* server = netgame_Server();
    if (server == nullptr || g_pBleakDB == nullptr)
        return;
    PlayerInfo* lowest = nullptr;
    float lowestValue = NO_POSITION;
    int32_t count = 0;
    for (void* item : g_pBleakDB->m_Players)
    {
        auto* p = static_cast<PlayerInfo*>(item);
        if (p == nullptr)
            continue;
        // Counts passed-over players too; the number is only for the message below.
        ++count;
        if (netgame_IsServerOwn(p) || (kzGame::s_bDedicated && p->m_pNetPlayer != nullptr &&
                                       p->m_pNetPlayer->m_dpid == server->GetDpid()))
            continue;
        const float value = RacePositionValue(p);
        if (p->m_pNetPlayer != nullptr)
            p->m_pNetPlayer->m_fRacePosition = value;
        // A strict comparison: among equal values the player earlier in the list goes. With 3.2,
        // 2.7 and 2.7 it is the second.
        if (value < lowestValue)
        {
            lowestValue = value;
            lowest = p;
        }
    }
    if (lowest == nullptr)
    {
        dbg_Printf("KnockSomeOneOut(): No player found for knocking out.\n");
        dbg_Printf("KnockSomeOneOut(): Num players = %d\n", int(count));
        return;
    }
    server->SendKnockedOut(lowest);
    KnockedOut(lowest);
}

// A null player is ignored. One without a car is still announced and counted, only the blast and
// the damage are skipped.
void NetGame_KnockoutRace::KnockedOut(PlayerInfo* player)
{
    if (player == nullptr)
        return;
    if (CarDriver* driver = player->m_pVehicle)
    {
        TCar& car = driver->m_Car;
        if (kzGame::s_pBlastManager != nullptr && car.m_pBody != nullptr)
            kzGame::s_pBlastManager->AddBlast(car.m_pBody->m_pose.pos, KNOCK_OUT_BLAST);
        car.m_Damage.m_PartDamage[CARPART_ENGINE] = 99;
        car.CheckWasted();
        // Set after CheckWasted, so the wreck ends up as the car's own doing, with no other car as
        // its source.
        car.m_Damage.m_DamageFlags |= WASTED_ITSELF;
        car.m_Damage.m_DamageSource = nullptr;
    }
    if (netgame_IsLocal(player))
    {
        netgame_Ticker(NETGAME_TEXT_KEYS[NETGAME_TEXT_YOU_GOT_KNOCKED_OUT]);
        // Makes DrawScoreSheet add the knocked-out title on this machine until Reset.
        m_bLocalKnockedOut = 1;
    }
    else
        netgame_TickerAbout(player, NETGAME_TEXT_KEYS[NETGAME_TEXT_GOT_KNOCKED_OUT]);
    ++m_nKnockedOut;
}

void NetGame_KnockoutRace::PlayerSpawned(PlayerInfo* player)
{
    NetGame_DeathRace::PlayerSpawned(player);
    // Until the first knock-out a spawning player simply joins the race.
    if (player == nullptr || m_nKnockedOut < 1)
        return;
    // A second spawn keeps the running countdown: a player who spawns at 0 s and again at 3 s is
    // still due just after 5 s.
    for (void* item : m_lLateJoiners)
        if (static_cast<NetLateJoiner*>(item)->player == player)
            return;
    auto* record = new NetLateJoiner;
    record->secondsLeft = LATE_JOINER_SECONDS;
    record->player = player;
    m_lLateJoiners.Append(record);
}

void NetGame_KnockoutRace::PlayerLeft(PlayerInfo* player)
{
    NetGame_DeathRace::PlayerLeft(player);
    // The record would outlive the player and knock out a freed one.
    std::vector<NetLateJoiner*> gone;
    for (void* item : m_lLateJoiners)
        if (static_cast<NetLateJoiner*>(item)->player == player)
            gone.push_back(static_cast<NetLateJoiner*>(item));
    for (NetLateJoiner* record : gone)
    {
        // Unlinked before it is freed, so the list never holds a dead record.
        m_lLateJoiners.Remove(record);
        delete record;
    }
}

void NetGame_KnockoutRace::LapFinished(PlayerInfo* player)
{
    // Points are given on the server only; elsewhere a finished lap changes no score here.
    if (netgame_Server() != nullptr && player != nullptr)
        player->AddPoints(1);
}

void NetGame_KnockoutRace::DrawScoreSheet()
{
    // The title is an extra: the race sheet below is drawn in either case.
    if (m_bLocalKnockedOut != 0)
    {
        BeginScoreSheet();
        m_fCursorY = 55.0f;
        DrawSheetTitle(s_aTexts[NETGAME_TEXT_YOU_GOT_KNOCKED_OUT].c_str());
    }
    DrawRaceSheet(s_aTexts[NETGAME_TEXT_KNOCKOUT_LINEUP].c_str(), s_aTexts[NETGAME_TEXT_KNOCKOUT_RESULTS].c_str());
}
