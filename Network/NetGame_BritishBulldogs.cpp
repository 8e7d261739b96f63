/*
 * Plays a chase in rounds: a king and the runners already caught hunt the remaining runners, who
 * score by crossing between two ends along z before their clocks run out. m_nState is 0 during the
 * countdown between rounds and 1 during a round. On the server StartRound hands out the roles, and
 * RunRound and CarToCarCollision find the catches, which go through ConvertRunner and, with the
 * last one, EndRound. These steps send events, and a client's OnEvent calls the same methods to
 * keep its own arrays in step; having no server object, it sends nothing on.
 */
#include "Network/NetGame_BritishBulldogs.h"

#include <algorithm>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Network/NetDiag.h"
#include "Network/NetGameModes.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"
#include "vehicles/NetCarDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// ConvertRunner clamps its random index to 3, the last entry here; change the two together.
const char* const CONVERT_KEYS[4] = {
    "STR_BritishBulldogs_Convert1",
    "STR_BritishBulldogs_Convert2",
    "STR_BritishBulldogs_Convert3",
    "STR_BritishBulldogs_Convert4",
};

TString RoleWord(const NetGame* game, const PlayerInfo* player)
{
    const auto* bulldogs = static_cast<const NetGame_BritishBulldogs*>(game);
    // The king is tested first because IsBulldog is true for him as well.
    if (player == bulldogs->m_pKingDog)
        return netgame_Text("STR_BritishBulldogs_Kingdog");
    if (bulldogs->IsBulldog(player))
        return netgame_Text("STR_BritishBulldogs_Bulldog");
    return TString();
}

}  // namespace

// --- the bomb ------------------------------------------------------------------------------------------

THierarchy* net_LoadBombModel()
{
    // The load runs in game: the loading screen's progress callback must not tick the game from
    // inside it.
    void (*progress)() = TLex::s_ProgressHook;
    TLex::s_ProgressHook = nullptr;
    THierarchy* model = nullptr;
    try
    {
        model = new THierarchy("BIG_BOMBBomb.hie", "", "", "", "");
    }
    catch (...)
    {
        // The hook is restored on the failing path too; otherwise later loads would run without
        // their progress callback.
        TLex::s_ProgressHook = progress;
        throw;
    }
    TLex::s_ProgressHook = progress;
    // The caller owns the model; the mode deletes it in its destructor.
    return model;
}

float net_CarHeight(const CarDriver* car)
{
    const TRigidBody* body = car != nullptr ? car->m_Car.m_pBody : nullptr;
    if (body == nullptr || body->m_pShape == nullptr)
        return 0.0f;
    const AABox& box = body->m_pShape->m_localBox;
    // The top of the shape's box above the body's origin: a centre at 0.3 with a half height of
    // 0.5 gives 0.8.
    return box.centre.y + box.half.y;
}

void net_DrawBombOver(THierarchy* model, const CarDriver* car)
{
    const TRigidBody* body = car != nullptr ? car->m_Car.m_pBody : nullptr;
    if (model == nullptr || body == nullptr)
        return;
    Mat34 m;
    body->m_pose.GetMatrix(&m);
    // Row 1 is the car's own up axis, so the bomb leans and rolls with the car. It sits 0.6 above
    // the box: a height of 0.8 puts it 1.4 from the body's origin.
    m.pos = m.pos + m.rot.Row(1) * (net_CarHeight(car) + 0.6f);
    // When the push fails nothing was saved, so the function leaves without drawing or popping and
    // the matrix stack stays balanced.
    if (!hie_PushMatrix())
        return;
    hie_SetMatrix(m);
    model->Draw(0, 0x80000000u);
    hie_PopMatrix();
}

// --- the mode ------------------------------------------------------------------------------------------

NetGame_BritishBulldogs::NetGame_BritishBulldogs()
{
    m_nGameType = NETGAME_BRITISH_BULLDOGS;
    dbg_Printf("Initialising British Bulldogs net game\n");
    NetGame_BritishBulldogs::Reset();
    m_pBombModel = net_LoadBombModel();
    m_pBombModel->m_bTranslucent = true;
    m_pBombModel->SetAlpha(BOMB_ALPHA);
}

NetGame_BritishBulldogs::~NetGame_BritishBulldogs()
{
    delete m_pBombModel;
}

// Empties the roles only. The state, the clock and m_pNextKing are left alone, so EndRound and
// StartRound set what they need around this call, and the next king outlives the clearing.
void NetGame_BritishBulldogs::ClearRound()
{
    m_pKingDog = nullptr;
    m_nBulldogs = 0;
    m_nRunners = 0;
    m_nPlaced = 0;
    // Nobody is left behind in the arrays: a player who leaves is freed.
    std::fill(std::begin(m_apBulldogs), std::end(m_apBulldogs), nullptr);
    std::fill(std::begin(m_apRunners), std::end(m_apRunners), nullptr);
    netgame_SetLocalDriverActive(true);
}

void NetGame_BritishBulldogs::Reset()
{
    dbg_Printf("Restarting BritishBulldogs net game\n");
    m_bGameOver = 0;
    m_bCanContinue = 0;
    m_bGoingToNextLevel = 0;
    m_nState = 0;
    m_fTimeStamp = -1.0f;
    // With state 0 and this clock set, Tick counts down to the first round just as it does between
    // later ones.
    m_fTimeRemaining = BETWEEN_ROUNDS;
    m_pNextKing = nullptr;
    ClearRound();
}

int32_t NetGame_BritishBulldogs::RunnerIndex(const PlayerInfo* player) const
{
    for (int32_t i = 0; i < m_nRunners; ++i)
        if (player != nullptr && m_apRunners[i] == player)
            return i;
    return -1;
}

bool NetGame_BritishBulldogs::IsRunner(const PlayerInfo* player) const
{
    return RunnerIndex(player) >= 0;
}

// The king is not in m_apBulldogs, so he is tested separately; m_nBulldogs counts only converted
// runners.
bool NetGame_BritishBulldogs::IsBulldog(const PlayerInfo* player) const
{
    if (player == nullptr)
        return false;
    if (player == m_pKingDog)
        return true;
    for (int32_t i = 0; i < m_nBulldogs; ++i)
        if (m_apBulldogs[i] == player)
            return true;
    return false;
}

// Counts only players in play, not those waiting, and stops at the number of places in a round.
// RunRound compares it with m_nPlaced to notice that the field has changed.
int32_t NetGame_BritishBulldogs::PlaceableCount() const
{
    return std::min<int32_t>(int32_t(netgame_Eligible().size()), MAX_PLACED);
}

void NetGame_BritishBulldogs::PlacePlayer(PlayerInfo* player, float x, float y, float z)
{
    if (player == nullptr)
        return;
    const Vec3 position{x, y, z};
    // Only the server spawns a waiting player, and it does so before the vehicle is read below, so
    // that a car gained by the spawn is placed in the same call.
    if (NetServer* server = netgame_Server(); server != nullptr && netgame_IsWaiting(player))
        server->SpawnPlayer(player, position, Quat{0.0f, 0.0f, 0.0f, 1.0f});
    if (CarDriver* car = player->m_pVehicle)
    {
        if (TRigidBody* body = car->m_Car.m_pBody)
        {
            Pose pose;
            pose.q = Quat{0.0f, 0.0f, 0.0f, 1.0f};
            pose.pos = position;
            body->SetPose(pose);
        }
        car->Repair(0.0f, false, true);
        std::fill(std::begin(car->m_abStateFlags), std::end(car->m_abStateFlags), uint8_t(0));
        if (netgame_IsLocal(player))
        {
            if (auto* netCar = dynamic_cast<NetCarDriver*>(car))
                netCar->ClearRecoverText();
            // SetPose is given a position and a rotation only, so the local car's motion is reset
            // separately; otherwise it could carry its old speed into the start position.
            if (TRigidBody* body = car->m_Car.m_pBody)
                body->ResetMotion();
            netgame_EndPowerupEffects(player);
        }
    }
    if (kzGame::s_pPlayerCamera != nullptr)
        kzGame::s_pPlayerCamera->SnapBehindTarget();
}

// A player who is already a bulldog is refused, so a repeated event changes nothing.
void NetGame_BritishBulldogs::MakeKing(PlayerInfo* player)
{
    if (player == nullptr || IsBulldog(player))
        return;
    netgame_SetRemoteIcon(player, ICON_DOG);
    m_nState = 1;
    // A king who replaces another takes over his place, so the count goes up only for the first
    // one of a round.
    if (m_pKingDog == nullptr)
        ++m_nPlaced;
    m_pKingDog = player;
    netgame_TickerAbout(player, "STR_BritishBulldogs_NewKing");
    PlacePlayer(player, KING_START.x, KING_START.y, KING_START.z);
    // This must follow PlacePlayer, which ends the local player's running effects and would take
    // these away again.
    for (int i = 0; i < 3; ++i)
        StartPowerupEffect(kzGame::s_pPowerups, player, KING_POWERUP);
    if (NetServer* server = netgame_Server())
        server->SendBulldogsState(player, BULLDOGS_EVENT_NEW_KING);
}

void NetGame_BritishBulldogs::AddRunner(PlayerInfo* player)
{
    if (player == nullptr || IsRunner(player))
        return;
    netgame_SetRemoteIcon(player, ICON_RUNNER);
    m_nState = 1;
    // This limit guards the runner arrays and RUNNER_STARTS, both indexed by n below. A player
    // turned away is not counted as placed and no event is sent for him.
    if (m_nRunners >= MAX_PLAYERS)
    {
        net_DiagPrintf(1, "Too many players in british bulldogs");
        return;
    }
    const int32_t n = m_nRunners;
    m_apRunners[n] = player;
    ++m_nRunners;
    // Counts roles handed out, not runners left, so ConvertRunner does not lower it. With five
    // players it stays 5 through each catch, and RunRound starts the round again only when the
    // number in play is no longer 5.
    ++m_nPlaced;
    const Vec3& start = RUNNER_STARTS[n];
    PlacePlayer(player, start.x, start.y, start.z);
    // Neighbouring starts run in opposite directions: runners 0, 2 and 4 head for the high z end,
    // 1, 3 and 5 for the low one.
    m_anHeading[n] = n % 2;
    m_afRunnerTime[n] = RUNNER_TIME;
    m_afRunnerStamp[n] = -1.0f;
    if (NetServer* server = netgame_Server())
        server->SendBulldogsState(player, BULLDOGS_EVENT_PLACED);
}

// The index must be that of a current runner. The four arrays are parallel and move together: with
// four runners, removing index 1 moves 2 to 1 and 3 to 2 and clears slot 3. The old heading may
// stay there, as AddRunner sets it before the slot is used again.
void NetGame_BritishBulldogs::RemoveRunner(int32_t index)
{
    for (int32_t i = index; i + 1 < m_nRunners; ++i)
    {
        m_apRunners[i] = m_apRunners[i + 1];
        m_anHeading[i] = m_anHeading[i + 1];
        m_afRunnerTime[i] = m_afRunnerTime[i + 1];
        m_afRunnerStamp[i] = m_afRunnerStamp[i + 1];
    }
    --m_nRunners;
    m_apRunners[m_nRunners] = nullptr;
    m_afRunnerTime[m_nRunners] = 0.0f;
    m_afRunnerStamp[m_nRunners] = -1.0f;
}

void NetGame_BritishBulldogs::ConvertRunner(PlayerInfo* player)
{
    const int32_t index = RunnerIndex(player);
    if (index >= 0)
    {
        netgame_SetRemoteIcon(player, ICON_DOG);
        RemoveRunner(index);
        if (m_nBulldogs >= MAX_PLAYERS)
            net_DiagPrintf(1, "Too many players in british bulldogs %d\n", int(m_nBulldogs));
        else
            m_apBulldogs[m_nBulldogs++] = player;
        // The clamp is for the top value: rnd_Rand() equal to RND_MAX gives 4, one past the last
        // key. The choice is not part of the event, so each machine draws its own line.
        const int32_t pick = std::min((rnd_Rand() * 4) / RND_MAX, 3);
        netgame_TickerAbout(player, CONVERT_KEYS[pick]);
        if (NetServer* server = netgame_Server())
            server->SendBulldogsState(player, BULLDOGS_EVENT_CONVERTED);
    }
    // Reached after the removal above, so the count is of runners still free. With a king and two
    // runners, the first catch leaves 1 and the survivor gets a point, given on the server only;
    // the second leaves 0 and ends the round.
    if (m_nRunners == 1)
    {
        PlayerInfo* last = m_apRunners[0];
        netgame_TickerAbout(last, "STR_BritishBulldogs_LastOne");
        if (netgame_IsServer())
            last->AddPoints(1);
    }
    else if (m_nRunners == 0)
    {
        // The one just caught is the next round's king; a stray conversion of nobody ends the round
        // without one.
        PlayerInfo* caught = index >= 0 ? player : nullptr;
        netgame_TickerAbout(caught, "STR_BritishBulldogs_EndRound");
        EndRound(caught);
    }
}

void NetGame_BritishBulldogs::EndRound(PlayerInfo* nextKing)
{
    ClearRound();
    m_nState = 0;
    // Set after ClearRound has emptied the arrays; the player stays known through the parameter.
    // The server reads it in the next StartRound.
    m_pNextKing = nextKing;
    m_fTimeRemaining = BETWEEN_ROUNDS;
    m_fTimeStamp = -1.0f;
    if (NetServer* server = netgame_Server())
        server->SendBulldogsState(nullptr, BULLDOGS_EVENT_ROUND_ENDED);
}

void NetGame_BritishBulldogs::StartRound()
{
    ClearRound();
    m_nState = 1;
    m_fTimeRemaining = ROUND_CLOCK;
    m_fTimeStamp = -1.0f;
    NetServer* server = netgame_Server();
    if (server == nullptr)
        return;
    // This has to go out before any role event: a client's own StartRound clears its arrays and
    // would wipe out roles it had already received.
    server->SendBulldogsState(nullptr, BULLDOGS_EVENT_ROUND_STARTED);
    const int32_t placeable = PlaceableCount();
    // Nothing has been placed yet, so this returns when nobody is eligible. Past it the players
    // list has at least one entry, which players.front() below relies on.
    if (m_nPlaced >= placeable)
        return;
    const std::vector<PlayerInfo*> players = netgame_Eligible();
    // The next king is not cleared once used, so a round started again halfway picks the same
    // player while he is in play or waiting. If he is neither, or none was named, the first
    // eligible player becomes king.
    PlayerInfo* king = m_pNextKing;
    if (king == nullptr || netgame_IsServerOwn(king) ||
        (!netgame_IsWaiting(king) && std::find(players.begin(), players.end(), king) == players.end()))
        king = players.front();
    MakeKing(king);
    // One pass over the players in play: the king and eight runners fill a round, and whoever is
    // left over waits for a round with room.
    for (PlayerInfo* p : players)
    {
        if (m_nPlaced >= placeable || m_nRunners >= MAX_PLAYERS)
            break;
        if (!IsBulldog(p) && !IsRunner(p))
            AddRunner(p);
    }
}

void NetGame_BritishBulldogs::Tick(float /*dt*/)
{
    // Once the game is over the final sheet's scores stand: no round starts or scores again.
    if (!m_bGameOver)
    {
        // Runs on clients too, but their OutOfTime does nothing: they wait for the server's event
        // to start the round.
        if (m_nState == 0)
            UpdateCountdown();
        else if (m_nState == 1 && netgame_IsServer() && !RunRound())
            return;
    }
    if (UpdateExitTimer())
        ExitScoreSheet();
}

// For the server only: Tick checks this before the call, and the server pointer is used below
// without a test. False means a runner's time ran out and the walk was cut short.
bool NetGame_BritishBulldogs::RunRound()
{
    NetServer* server = netgame_Server();
    const float now = netgame_Now();
    for (int32_t i = 0; i < m_nRunners; ++i)
    {
        PlayerInfo* runner = m_apRunners[i];
        // The clock is tested before the safe zone: an arrival as the time runs out is caught.
        if (m_afRunnerTime[i] != 0.0f)
        {
            // A negative stamp marks a clock that has not started, so its first step takes nothing
            // off. Stamped at 10.0 and stepped again at 10.1, it loses 0.1.
            if (m_afRunnerStamp[i] < 0.0f)
                m_afRunnerStamp[i] = now;
            m_afRunnerTime[i] -= now - m_afRunnerStamp[i];
            m_afRunnerStamp[i] = now;
            if (m_afRunnerTime[i] < 0.0f)
            {
                m_afRunnerTime[i] = 0.0f;
                // The conversion shifts the arrays down, or clears them when the round ends, so i
                // no longer names the same runner and the walk must stop. The runners after him
                // lose no time: their stamps are unchanged, and the next step takes off the whole
                // gap.
                ConvertRunner(runner);
                return false;
            }
        }
        // The server's own player reads his clock from m_fTimeRemaining; each other runner is sent
        // his own value every step.
        if (netgame_IsLocal(runner))
            m_fTimeRemaining = m_afRunnerTime[i];
        else
            server->SendGameClockTo(runner, m_afRunnerTime[i]);
        const TRigidBody* body = runner->m_pVehicle != nullptr ? runner->m_pVehicle->m_Car.m_pBody : nullptr;
        if (body == nullptr)
            continue;
        const float z = body->m_pose.pos.z;
        // Heading 0 runs to high z and 1 to low z. Only the end being headed for counts, so a
        // runner who stays in a zone scores once and must cross to the other end for the next
        // point.
        if ((m_anHeading[i] == 0 && z > SAFE_HIGH_Z) || (m_anHeading[i] == 1 && z < SAFE_LOW_Z))
        {
            m_anHeading[i] ^= 1;
            runner->AddPoints(1);
            m_afRunnerTime[i] = RUNNER_TIME;
            // The fresh clock gets its stamp on the next step and so starts from its full time.
            m_afRunnerStamp[i] = -1.0f;
            if (netgame_IsLocal(runner))
                netgame_Ticker("STR_BritishBulldogs_ReachedSafeZone");
            else
                server->SendBulldogsState(runner, BULLDOGS_EVENT_SAFE);
        }
    }
    // A player wasted, gone or newly in play: the round starts again with everyone.
    if (PlaceableCount() != m_nPlaced)
        StartRound();
    return true;
}

void NetGame_BritishBulldogs::OutOfTime()
{
    if (netgame_IsServer() && m_nState == 0 && !m_bGameOver)
        StartRound();
}

void NetGame_BritishBulldogs::Draw()
{
    // The king is drawn on his own because m_apBulldogs does not hold him.
    if (m_pKingDog != nullptr)
        net_DrawBombOver(m_pBombModel, m_pKingDog->m_pVehicle);
    for (int32_t i = 0; i < m_nBulldogs; ++i)
        if (m_apBulldogs[i] != nullptr)
            net_DrawBombOver(m_pBombModel, m_apBulldogs[i]->m_pVehicle);
}

void NetGame_BritishBulldogs::PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how)
{
    StandardPlayerWasted(victim, culprit, how);
}

void NetGame_BritishBulldogs::EndGame()
{
    StandardEndGame();
}

void NetGame_BritishBulldogs::ExitScoreSheet()
{
    StandardExitScoreSheet();
}

void NetGame_BritishBulldogs::DrawScoreSheet()
{
    DrawCommonSheet();
}

void NetGame_BritishBulldogs::PlayerLeft(PlayerInfo* /*player*/)
{
    // Any departure ends the round, whatever role the player had, and starts the countdown afresh.
    // Passing null also drops m_pNextKing, which might point to the player who is leaving.
    EndRound(nullptr);
}

bool NetGame_BritishBulldogs::ShowTimer()
{
    if (m_nState == 0)
        return true;
    // During a round only runners have a clock, so the king and the bulldogs see no timer.
    return m_nState == 1 && IsRunner(netgame_LocalPlayer());
}

float NetGame_BritishBulldogs::DrawScoreList(float x, float y)
{
    return netgame_DrawListLines(this, x, y, ScoreListLines());
}

std::vector<NetGameListLine> NetGame_BritishBulldogs::ScoreListLines() const
{
    return netgame_RoleListLines(this, RoleWord);
}

void NetGame_BritishBulldogs::CarToCarCollision(CarDriver* a, CarDriver* b)
{
    if (!netgame_IsServer())
    {
        // A client decides nothing itself; the base call reports the collision to the server,
        // which judges it by the roles it holds.
        NetGame::CarToCarCollision(a, b);
        return;
    }
    if (m_nState != 1 || g_pBleakDB == nullptr)
        return;
    PlayerInfo* pa = g_pBleakDB->FindPlayerByCar(a);
    PlayerInfo* pb = g_pBleakDB->FindPlayerByCar(b);
    if (pa == nullptr || pb == nullptr || pa == pb)
        return;
    if (IsBulldog(pa) && IsRunner(pb))
    {
        // This catch may end the round and clear all roles, but pa is still held here, so the
        // catcher gets the point for the last runner too. The second test then fails, since pa is
        // no runner.
        ConvertRunner(pb);
        pa->AddPoints(1);
    }
    if (IsRunner(pa) && IsBulldog(pb))
    {
        ConvertRunner(pa);
        pb->AddPoints(1);
    }
}

// A client's way into the round: the server's events arrive here in the order it made the changes.
// Codes not listed are ignored.
void NetGame_BritishBulldogs::OnEvent(PlayerInfo* player, uint32_t code)
{
    switch (code)
    {
    case BULLDOGS_EVENT_NEW_KING: MakeKing(player); break;
    case BULLDOGS_EVENT_CONVERTED: ConvertRunner(player); break;
    case BULLDOGS_EVENT_PLACED: AddRunner(player); break;
    case BULLDOGS_EVENT_SAFE:
        // The message concerns only the runner who arrived, so other machines show nothing.
        if (netgame_IsLocal(player))
            netgame_Ticker("STR_BritishBulldogs_ReachedSafeZone");
        break;
    case BULLDOGS_EVENT_ROUND_ENDED: EndRound(nullptr); break;
    case BULLDOGS_EVENT_ROUND_STARTED: StartRound(); break;
    default: break;
    }
}
