/*
 * One clock drives the game: m_fTimeRemaining counts down, and OutOfTime reads m_nState to decide
 * whether its end hands out a nut or blows one up. The server takes these decisions and sends
 * them, and the two Client methods repeat the result on the other machines. Ramming, and a holder
 * being wasted or leaving, change the cycle from outside the clock. Scoring, drawing and the score
 * list share m_pNutHolder, so SetNutLook has to follow a change of it before the bomb is next
 * drawn.
 */
#include "Network/NetGame_HotNut.h"

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Network/NetDiag.h"
#include "Network/NetGameModes.h"
#include "Network/NetGame_BritishBulldogs.h"
#include "Network/NetManager.h"
#include "Network/NetServer.h"
#include "effects/BlastManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "vehicles/CarDriver.h"

namespace
{
float FuseSeconds() { return g_pNetManager != nullptr ? float(g_pNetManager->m_uTimeLimit) * 60.0f : 0.0f; }

// The cast is unchecked: game has to be a NetGame_HotNut, which holds because ScoreListLines
// passes its own object along with this function.
TString RoleWord(const NetGame* game, const PlayerInfo* player)
{
    return player == static_cast<const NetGame_HotNut*>(game)->m_pNutHolder ? TString("NUT!") : TString();
}
}  // namespace

int32_t NetGame_HotNut::FusePoints(float before, float after)
{
    // The marks run from high to low, so the first match is the highest one crossed: a step from
    // 2.5 to 0.5 passes 2 and 1 but pays 1 point, not 5. A step that lands exactly on 10 pays
    // there, and the next one, starting at 10, does not pay again.
    for (const FuseMark& mark : FUSE_MARKS)
        if (before > mark.seconds && after <= mark.seconds)
            return mark.points;
    return 0;
}

NetGame_HotNut::NetGame_HotNut()
{
    m_nGameType = NETGAME_HOT_NUT;
    dbg_Printf("Initialising Hot Nut net game\n");
    NetGame_HotNut::Reset();
    m_pBombModel = net_LoadBombModel();
}

NetGame_HotNut::~NetGame_HotNut()
{
    delete m_pBombModel;
}

void NetGame_HotNut::Reset()
{
    dbg_Printf("Resetting Hot Nut net game\n");
    m_bGameOver = 0;
    m_bCanContinue = 0;
    m_bGoingToNextLevel = 0;
    m_nState = 0;
    m_fTimeStamp = -1.0f;
    m_fTimeRemaining = NEXT_NUT;
    m_fLastNutPass = 0.0f;
    netgame_SetLocalDriverActive(true);
    m_pNutHolder = nullptr;
}

void NetGame_HotNut::SetNutLook()
{
    if (m_pBombModel == nullptr)
        return;
    const bool here = m_pNutHolder != nullptr && netgame_IsLocal(m_pNutHolder);
    // No holder counts as not here, so the model goes back to opaque once the nut is gone.
    m_pBombModel->m_bTranslucent = here;
    m_pBombModel->SetAlpha(here ? ALPHA_HELD_HERE : ALPHA_HELD_THERE);
}

void NetGame_HotNut::Tick(float /*dt*/)
{
    if (!netgame_IsServer())
    {
        // A client's clock only counts: OutOfTime returns at once there, and the nut changes hands
        // when the server's messages arrive.
        UpdateCountdown();
        return;
    }
    // Both values are taken before UpdateCountdown, which may blow up the nut, clear the holder
    // and set the clock to 15.
    const float before = m_fTimeRemaining;
    PlayerInfo* holder = m_nState == 1 && !m_bGameOver ? m_pNutHolder : nullptr;
    UpdateCountdown();
    if (holder == nullptr)
        return;
    // A fuse that ran out in this step has blown the nut up already (the clock then shows the wait
    // for the next one): the holder still passed every mark on the way to 0.
    const bool burntOut = m_pNutHolder != holder || m_nState != 1;
    // With 1.5 s left and a step that ends the fuse, the 0 passed here crosses the 1 s mark and
    // pays 5, so with the 9 lost in BlowUpTheNut the holder ends 4 down. The new clock value of 15
    // would have paid nothing.
    const int32_t points = FusePoints(before, burntOut ? 0.0f : m_fTimeRemaining);
    if (points != 0)
        holder->AddPoints(points);
}

void NetGame_HotNut::OutOfTime()
{
    // Only the server decides, and once the game is over the final sheet's scores stand.
    if (!netgame_IsServer() || m_bGameOver)
        return;
    switch (m_nState)
    {
    case 0: AssignTheNut(); break;
    case 1: BlowUpTheNut(); break;
    default: dbg_ThrowError("Hot Nut!");
    }
}

void NetGame_HotNut::AssignTheNut()
{
    NetServer* server = netgame_Server();
    if (server == nullptr)
        dbg_ThrowError("AssignTheNut: Not server!");
    // A dedicated server's own player drives no car: the draw is among the others, each as likely.
    const std::vector<PlayerInfo*> players = netgame_Eligible();
    if (players.size() < 2)
    {
        // A lone player would have nobody to pass the nut to. In state 0 the state is left as it
        // is, so the end of this wait leads back here.
        m_fTimeRemaining = RETRY;
        return;
    }
    // The check above keeps the divisor at 2 or more, and the remainder is always a valid index.
    m_pNutHolder = players[size_t(rnd_Rand()) % players.size()];
    SetNutLook();
    m_nState = 1;
    m_fTimeRemaining = FuseSeconds();
    netgame_TickerAbout(m_pNutHolder, "STR_HotNut_HasTheHotNut");
    server->SendGotNut(m_pNutHolder);
}

// Runs on the server from BlowUpTheNut and on a client from ClientBlowUpTheNut. The player must
// not be null, which both callers check; one without a car gets only the ticker line.
void NetGame_HotNut::Explode(PlayerInfo* player)
{
    if (CarDriver* car = player->m_pVehicle)
    {
        if (const TRigidBody* body = car->m_Car.m_pBody; body != nullptr && kzGame::s_pBlastManager != nullptr)
            kzGame::s_pBlastManager->AddBlast(body->m_pose.pos, BLAST_STRENGTH);
        TCarDamage& damage = car->m_Car.m_Damage;
        damage.m_PartDamage[0] = 99;
        car->m_Car.CheckWasted();
        // Written after CheckWasted so that these values stand at the end: the car wasted itself
        // and no other car is the source.
        damage.m_DamageFlags |= NET_WASTED_SELF;
        damage.m_DamageSource = nullptr;
    }
    netgame_TickerAbout(player, "STR_HotNut_GotHotNut");
}

void NetGame_HotNut::BlowUpTheNut()
{
    NetServer* server = netgame_Server();
    if (server == nullptr)
        dbg_ThrowError("BlowUpTheNut! Not server!");
    PlayerInfo* holder = m_pNutHolder;
    if (holder != nullptr)
    {
        holder->AddPoints(-BLOW_UP_POINTS);
        Explode(holder);
        server->SendBlowUpTheNut(holder);
    }
    // This part runs even without a holder, so the cycle always returns to the 15 s wait.
    m_nState = 0;
    m_fTimeRemaining = NEXT_NUT;
    m_pNutHolder = nullptr;
    SetNutLook();
}

void NetGame_HotNut::CarToCarCollision(CarDriver* a, CarDriver* b)
{
    NetServer* server = netgame_Server();
    if (server == nullptr)
    {
        NetGame::CarToCarCollision(a, b);
        return;
    }
    if (m_pNutHolder == nullptr || g_pBleakDB == nullptr)
        return;
    PlayerInfo* pa = g_pBleakDB->FindPlayerByCar(a);
    PlayerInfo* pb = g_pBleakDB->FindPlayerByCar(b);
    if (pa == nullptr || pb == nullptr || pa == pb)
        return;
    // The taker is whichever of the two does not hold the nut; a crash between two others gives
    // null and changes nothing.
    PlayerInfo* taker = pa == m_pNutHolder ? pb : (pb == m_pNutHolder ? pa : nullptr);
    if (taker == nullptr || netgame_IsServerOwn(taker))
        return;
    const float now = netgame_Now();
    // Cars in contact can collide again at once, and the nut would jump straight back. After a
    // pass at 10.0 s a hit at 12.9 is ignored and one at 13.0 counts.
    if (now - m_fLastNutPass < PASS_QUIET)
        return;
    // The clock is left alone: the new holder takes over the fuse with whatever time it has left.
    m_pNutHolder = taker;
    SetNutLook();
    netgame_TickerAbout(taker, "STR_HotNut_HasTheHotNut");
    server->SendGotNut(taker);
    m_fLastNutPass = now;
}

void NetGame_HotNut::PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how)
{
    // The nut of a holder wasted after the game is over stays put, as its fuse does: the final
    // sheet's scores stand. The kill that ends the game still blows up the nut its victim held.
    const bool over = m_bGameOver != 0;
    StandardPlayerWasted(victim, culprit, how);
    // The null test matters because without a holder a null victim would compare equal to
    // m_pNutHolder.
    if (netgame_IsServer() && !over && victim != nullptr && victim == m_pNutHolder)
        BlowUpTheNut();
}

void NetGame_HotNut::PlayerLeft(PlayerInfo* player)
{
    if (player == nullptr || player != m_pNutHolder)
        return;
    // Cleared first, so that nothing goes on using a player who has left. The server then draws a
    // new holder at once instead of waiting out NEXT_NUT.
    m_pNutHolder = nullptr;
    SetNutLook();
    if (netgame_IsServer())
        AssignTheNut();
}

void NetGame_HotNut::EndGame()
{
    net_DiagPrintf(1, "EndGame");
    // From here on Tick pays no more fuse points and OutOfTime does nothing.
    m_bGameOver = 1;
    m_bCanContinue = netgame_IsServer() ? 1 : 0;
    netgame_SetLocalDriverActive(false);
    kzGame::RequestGameState(GAMESTATE_INGAME_SCORESHEET);
}

void NetGame_HotNut::ExitScoreSheet()
{
    StandardExitScoreSheet();
}

void NetGame_HotNut::DrawScoreSheet()
{
    DrawCommonSheet();
}

bool NetGame_HotNut::ShowTimer()
{
    return m_nState == 1;
}

float NetGame_HotNut::DrawScoreList(float x, float y)
{
    return netgame_DrawListLines(this, x, y, ScoreListLines());
}

std::vector<NetGameListLine> NetGame_HotNut::ScoreListLines() const
{
    return netgame_RoleListLines(this, RoleWord);
}

void NetGame_HotNut::Draw()
{
    if (m_pNutHolder != nullptr)
        net_DrawBombOver(m_pBombModel, m_pNutHolder->m_pVehicle);
}

// Serves a first assignment and a pass alike, since the server sends SendGotNut for both.
void NetGame_HotNut::ClientAssignTheNut(PlayerInfo* player)
{
    m_pNutHolder = player;
    SetNutLook();
    m_nState = 1;
    netgame_TickerAbout(player, "STR_HotNut_HasTheHotNut");
}

// Repeats the blast and the return to state 0, but takes off no points: that is done in the
// server's BlowUpTheNut. A null player skips only the blast.
void NetGame_HotNut::ClientBlowUpTheNut(PlayerInfo* player)
{
    if (player != nullptr)
        Explode(player);
    m_pNutHolder = nullptr;
    SetNutLook();
    m_nState = 0;
    m_fTimeRemaining = NEXT_NUT;
}
