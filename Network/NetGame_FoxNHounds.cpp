/*
 * Runs a game of tag as two states, waiting and hunting, around the countdown in m_fTimeRemaining.
 * On the server the end of a wait draws a fox and the end of a hunt makes the fox the winner,
 * while rams, wrecks and departures move the role in between. These decisions change the server's
 * own state and go out as messages, which the two Client handlers turn into the same state
 * elsewhere. m_pFoxPlayer links it all: the tick reads it to place the sparks and the radar
 * marker.
 */
#include "Network/NetGame_FoxNHounds.h"

#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/TRadar.h"
#include "Network/NetGameModes.h"
#include "Network/NetGame_BritishBulldogs.h"
#include "Network/NetManager.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/scene/TSparkEmitter.h"
#include "vehicles/CarDriver.h"

namespace
{
// Scales a random integer by 1/32768: 16384 gives 0.5, and draws of 0 to 32767 stay below 1.
float Unit() { return float(rnd_Rand()) / 32768.0f; }

constexpr int32_t FOX_MARKER_TYPE = 31;
constexpr int32_t FOX_MARKER_FLAGS = 3;
constexpr int32_t FOX_MARKER_DOTS = 2;
}  // namespace

NetGame_FoxNHounds::NetGame_FoxNHounds()
{
    m_nGameType = NETGAME_FOX_N_HOUNDS;
    dbg_Printf("Initialising Fox'n'Hounds net game\n");
    NetGame_FoxNHounds::Reset();
}

NetGame_FoxNHounds::~NetGame_FoxNHounds()
{
    RemoveFoxMarker();
}

float NetGame_FoxNHounds::FoxSeconds()
{
    // Minutes to seconds: a limit of 3 gives 180. Without a manager the clock is 0.
    return g_pNetManager != nullptr ? float(g_pNetManager->m_uTimeLimit) * 60.0f : 0.0f;
}

void NetGame_FoxNHounds::TickerFox(const PlayerInfo* fox)
{
    netgame_TickerAbout(fox, "STR_FoxNHounds_IsTheFox");
}

void NetGame_FoxNHounds::RemoveFoxMarker()
{
    // The radar goes before the mode at level close and takes its markers with it.
    if (m_pFoxMarker != nullptr && kzGame::s_pRadar != nullptr)
        kzGame::s_pRadar->RemoveMarker(m_pFoxMarker);
    // Cleared even when the radar is already gone, so a repeated call does nothing and the next
    // trail burst can add a new marker.
    m_pFoxMarker = nullptr;
}

void NetGame_FoxNHounds::Reset()
{
    dbg_Printf("Resetting Fox'n'Hounds net game\n");
    m_bGameOver = 0;
    m_bCanContinue = 0;
    m_bGoingToNextLevel = 0;
    m_fTrailTime = 0.0f;
    m_nState = STATE_WAITING;
    m_fTimeRemaining = WAIT_SECONDS;
    m_fTimeStamp = -1.0f;
    m_fLastFoxChange = 0.0f;
    netgame_SetLocalDriverActive(true);
    m_pFoxPlayer = nullptr;
    RemoveFoxMarker();
}

void NetGame_FoxNHounds::Tick(float dt)
{
    // The countdown goes first, so a state change made in it already counts for the trail below.
    UpdateCountdown();
    if (m_nState == STATE_HUNTING)
    {
        if (m_pFoxPlayer != nullptr)
            UpdateTrail(dt);
        else
        {
            // A client gets here when the fox leaves: PlayerLeft clears the pointer, but the state
            // stays at hunting until the server's next message. The marker must not stay behind
            // meanwhile.
            RemoveFoxMarker();
            dbg_Trace("ticking no fox\n");
        }
    }
    if (UpdateExitTimer())
        ExitScoreSheet();
}

void NetGame_FoxNHounds::UpdateTrail(float dt)
{
    const CarDriver* car = m_pFoxPlayer->m_pVehicle;
    const TRigidBody* body = car != nullptr ? car->m_Car.m_pBody : nullptr;
    if (body == nullptr)
        return;
    m_fTrailTime += dt;
    // At 0.02 s a tick the sum reaches 0.06 on the third tick and a burst follows. The clock then
    // restarts from zero, dropping the excess, so a long tick still gives one burst.
    if (m_fTrailTime <= TRAIL_INTERVAL)
        return;
    m_fTrailTime = 0.0f;
    // Sparks keep 80% of the car's velocity, with up to 0.1 of sideways scatter and an upward push
    // from 0.5 to 1. A Unit() of 0.5 gives no scatter and a push of 0.75.
    Vec3 velocity = body->m_velocity * 0.8f;
    velocity.x += Unit() * 0.2f - 0.1f;
    velocity.z += Unit() * 0.2f - 0.1f;
    velocity.y += (Unit() + 1.0f) * 0.5f;
    Vec3 up;
    // The offset follows the car's own up axis, so it tilts and rolls with the car.
    body->m_pose.Rotate(&up, Vec3{0.0f, 1.0f, 0.0f});
    const Vec3 position = body->m_pose.pos + up * net_CarHeight(car);
    if (g_pSparkEmitter != nullptr)
        g_pSparkEmitter->Spawn(position, Vec3{0.0f, 1.0f, 0.0f}, velocity, 10.0f, 0.5f, 0);
    // The marker is made on the first burst and then only moved, at the pace of the bursts. A new
    // fox takes over the existing one.
    if (m_pFoxMarker != nullptr)
        m_pFoxMarker->position = position;
    else if (kzGame::s_pRadar != nullptr)
        m_pFoxMarker = kzGame::s_pRadar->AddMarker(FOX_MARKER_TYPE, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, position,
                                                   Vec3{0.0f, 0.0f, -1.0f}, FOX_MARKER_FLAGS, FOX_MARKER_DOTS);
}

void NetGame_FoxNHounds::OutOfTime()
{
    // Only the server decides; a client's clock follows the server's messages. Once the fox has won
    // the game is decided: the wait's clock that follows must not draw a new fox, whose win would
    // score again on the final sheet.
    if (netgame_Server() == nullptr || m_bGameOver)
        return;
    dbg_Trace("NetGame_FoxNHounds::OutOfTime()\n");
    if (m_nState == STATE_WAITING)
    {
        dbg_Trace("calling AssignTheFox()\n");
        AssignTheFox();
    }
    else if (m_nState == STATE_HUNTING)
    {
        dbg_Trace("calling FoxIsTheWinner()\n");
        FoxIsTheWinner();
    }
    else
        dbg_ThrowError("Fox'n'Hounds!");
}

void NetGame_FoxNHounds::AssignTheFox()
{
    dbg_Trace("NetGame_FoxNHounds::AssignTheFox()\n");
    NetServer* server = netgame_Server();
    if (server == nullptr)
        dbg_ThrowError("AssignTheFox: Not server!");
    // A dedicated server's own player has no car to be hunted in; drawing among the others alone
    // keeps the draw even.
    const std::vector<PlayerInfo*> candidates = netgame_Eligible();
    // A hunt needs a fox and at least one hound. This path leaves m_pFoxPlayer alone, so callers
    // that lose a fox must clear it first; the null message puts the clients back to waiting too.
    if (candidates.size() < 2)
    {
        dbg_Trace("NetGame_FoxNHounds::AssignTheFox() not enough players to assign fox\n");
        m_nState = STATE_WAITING;
        m_fTimeRemaining = WAIT_SECONDS;
        server->SendAssignTheFox(nullptr);
        return;
    }
    dbg_Trace("AssignTheFox: players...\n");
    for (const PlayerInfo* p : candidates)
        dbg_Trace("'%s'\n", p->m_DriverName.c_str());
    // The size check above keeps the divisor from being zero. A draw of 10 among 4 candidates
    // picks index 2.
    m_pFoxPlayer = candidates[size_t(rnd_Rand()) % candidates.size()];
    m_fTimeRemaining = FoxSeconds();
    m_nState = STATE_HUNTING;
    TickerFox(m_pFoxPlayer);
    server->SendAssignTheFox(m_pFoxPlayer);
}

void NetGame_FoxNHounds::FoxIsTheWinner()
{
    dbg_Trace("NetGame_FoxNHounds::FoxIsTheWinner()\n");
    NetServer* server = netgame_Server();
    if (server == nullptr)
        dbg_ThrowError("FoxIsTheWinner: Not server!");
    if (m_pFoxPlayer == nullptr)
        return;
    dbg_Trace("NetGame_FoxNHounds::FoxIsTheWinner() - m_pFoxPlayer cool\n");
    // The message and the point both need the fox, so the pointer is cleared only after them.
    // EndGame comes last, with the point already added.
    server->SendFoxIsTheWinner(m_pFoxPlayer);
    m_nState = STATE_WAITING;
    m_fTimeRemaining = WAIT_SECONDS;
    m_pFoxPlayer->AddPoints(1);
    m_pFoxPlayer = nullptr;
    EndGame();
}

void NetGame_FoxNHounds::CarToCarCollision(CarDriver* a, CarDriver* b)
{
    if (netgame_Server() == nullptr)
    {
        NetGame::CarToCarCollision(a, b);
        return;
    }
    // After a win there is no fox, so later collisions change nothing.
    if (m_pFoxPlayer == nullptr || g_pBleakDB == nullptr)
        return;
    PlayerInfo* pa = g_pBleakDB->FindPlayerByCar(a);
    PlayerInfo* pb = g_pBleakDB->FindPlayerByCar(b);
    if (pa == nullptr || pb == nullptr || pa == pb)
        return;
    if (pa != m_pFoxPlayer && pb != m_pFoxPlayer)
        return;
    const float now = netgame_Now();
    // Without this pause, cars that stay in contact would swap the role back and forth. After a
    // tag at 100.0, a hit at 102.9 is ignored and one at 103.0 counts.
    if (now - m_fLastFoxChange < TAG_GRACE)
        return;
    // The role goes to the other car of the pair, whichever of them did the ramming.
    m_pFoxPlayer = pa == m_pFoxPlayer ? pb : pa;
    TickerFox(m_pFoxPlayer);
    m_nState = STATE_HUNTING;
    m_fTimeRemaining = FoxSeconds();
    netgame_Server()->SendAssignTheFox(m_pFoxPlayer);
    // Only a tag sets this time; a draw in AssignTheFox leaves it as it was.
    m_fLastFoxChange = now;
}

void NetGame_FoxNHounds::PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how)
{
    StandardPlayerWasted(victim, culprit, how);
    if (netgame_Server() != nullptr && victim != nullptr && victim == m_pFoxPlayer)
    {
        // Cleared before the new draw, so that no fox remains if too few players are left.
        m_pFoxPlayer = nullptr;
        AssignTheFox();
    }
}

void NetGame_FoxNHounds::PlayerLeft(PlayerInfo* player)
{
    if (player == nullptr || player != m_pFoxPlayer)
        return;
    // The record is freed once this returns: no machine may keep it as the fox.
    m_pFoxPlayer = nullptr;
    if (netgame_Server() != nullptr)
        AssignTheFox();
}

void NetGame_FoxNHounds::PlayerSpawned(PlayerInfo* /*player*/)
{
    if (netgame_Server() == nullptr)
        return;
    if (m_nState == STATE_WAITING)
    {
        // The wait starts again for the newcomer.
        m_nState = STATE_WAITING;
        m_fTimeRemaining = WAIT_SECONDS;
    }
    else if (m_nState == STATE_HUNTING)
        netgame_Server()->SendAssignTheFox(m_pFoxPlayer);
    else
        dbg_ThrowError("Fox'n'Hounds!");
}

void NetGame_FoxNHounds::PlayerRecovers(PlayerInfo* player)
{
    // Added to what is left, without a cap: 42 seconds become 52. There is no server test, so each
    // machine that gets this call extends its own clock.
    if (player != nullptr && player == m_pFoxPlayer)
        m_fTimeRemaining += RECOVERY_BONUS;
}

void NetGame_FoxNHounds::ClientAssignTheFox(PlayerInfo* player)
{
    dbg_Trace("NetGame_FoxNHounds::ClientAssignTheFox()\n");
    // Set as for a real fox; the path for no player overwrites both values below.
    m_nState = STATE_HUNTING;
    m_fTimeRemaining = FoxSeconds();
    if (player != nullptr)
    {
        dbg_Trace("NetGame_FoxNHounds::ClientAssignTheFox() cool\n");
        m_pFoxPlayer = player;
        TickerFox(player);
        return;
    }
    dbg_Trace("NetGame_FoxNHounds::ClientAssignTheFox() zero!\n");
    m_pFoxPlayer = nullptr;
    m_fTimeRemaining = WAIT_SECONDS;
    m_nState = STATE_WAITING;
}

// Adds no point here, since the server does that in FoxIsTheWinner.
void NetGame_FoxNHounds::ClientFoxIsTheWinner(PlayerInfo* /*player*/)
{
    dbg_Trace("NetGame_FoxNHounds::ClientFoxIsTheWinner()\n");
    m_pFoxPlayer = nullptr;
    m_nState = STATE_WAITING;
    m_fTimeRemaining = WAIT_SECONDS;
    EndGame();
}

void NetGame_FoxNHounds::EndGame()
{
    StandardEndGame();
}

void NetGame_FoxNHounds::ExitScoreSheet()
{
    StandardExitScoreSheet();
}

void NetGame_FoxNHounds::DrawScoreSheet()
{
    DrawCommonSheet();
}

float NetGame_FoxNHounds::DrawScoreList(float x, float y)
{
    // The callback captures nothing and finds the fox through the game it is handed, so the cast
    // relies on that being the object passed here.
    return netgame_DrawRoleList(this, x, y, [](const NetGame* game, const PlayerInfo* player) -> const char* {
        return player == static_cast<const NetGame_FoxNHounds*>(game)->m_pFoxPlayer ? "FOX!" : nullptr;
    });
}
