/*
 * Runs a lap race for network play. The server sweeps each car's path through the checkpoint
 * volumes in UpdateCheckpoints, keeps the counters and sends each event; CheckpointPassed,
 * LapCompleted, FinalLap and CompletedAllLaps apply the same steps to a machine that only receives
 * them. m_nState leads through a race: 1 for the line-up set by Reset, 0 once StartRace has run, 2
 * when CheckFinish or EndGame brings up the results. Tick drives the finish check and the clock
 * from the finish status, laps and wasted flags the other methods leave on the player records.
 * Reset must have built the grid before ChooseSpawnPose hands out its slots.
 */
#include "Network/NetGame_DeathRace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/TRadar.h"
#include "Network/NetDiag.h"
#include "Network/NetGameModes.h"
#include "Network/NetManager.h"
#include "Network/NetNode.h"
#include "Network/NetPlayer.h"
#include "Network/NetServer.h"
#include "Network/WastedMessages.h"
#include "Scripts/GameScripts.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/NetCarDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// The lines of a racer who has finished.
constexpr uint32_t FINISHED_COLOURS[2] = {0xFF0022FFu, 0xFF3355FFu};
constexpr float MARKER_SIZE = 60.0f;
// A grid car starts this far above its ground contact. Dropped from 2.5 units the car lands on its
// chassis with its wheels through the floor and never drives; from 0.5 it settles on its wheels.
constexpr float SPAWN_RAISE = 0.5f;
// Both probe lengths are used upwards and downwards from the slot, so the segments are 10 and 20
// units long.
constexpr float PROBE_NEAR = 5.0f;
constexpr float PROBE_FAR = 10.0f;
constexpr float POSITION_INTERVAL = 1.0f;



// The running game's race wins over the database's current one; null when neither exists, which
// callers have to test.
RaceInfo* Race()
{
    if (kzGame::s_pRace != nullptr)
        return kzGame::s_pRace;
    return g_pBleakDB != nullptr ? g_pBleakDB->m_pCurrentRace : nullptr;
}

const TrackInfo* Track()
{
    if (kzGame::s_pTrack != nullptr)
        return kzGame::s_pTrack;
    return g_pBleakDB != nullptr ? g_pBleakDB->m_pCurrentTrack : nullptr;
}

int32_t RaceLaps()
{
    const RaceInfo* race = Race();
    return race != nullptr ? race->m_iLaps : 0;
}

bool IsLocal(const PlayerInfo* p) { return netgame_IsLocal(p); }
bool IsRemote(const PlayerInfo* p) { return !netgame_IsLocal(p); }
// 0 stands for a player without a record or a network side.
uint32_t DpidOf(const PlayerInfo* p) { return p != nullptr && p->m_pNetPlayer != nullptr ? p->m_pNetPlayer->m_dpid : 0; }

// A player without a car counts as not wasted, which makes him one of the living in CheckFinish
// and someone to wait for in CanExitScoreSheet.
bool IsWasted(const PlayerInfo* p) { return p->m_pVehicle != nullptr && p->m_pVehicle->m_Car.m_Damage.m_bWasted != 0; }

// Both lists, in play first; the waiting ones also into *waiting.
std::vector<PlayerInfo*> AllPlayers(std::vector<PlayerInfo*>* waiting = nullptr)
{
    // The result is a copy, so a caller may move players between the lists while walking it.
    std::vector<PlayerInfo*> out = netgame_InPlay();
    const std::vector<PlayerInfo*> rest = netgame_Waiting();
    out.insert(out.end(), rest.begin(), rest.end());
    if (waiting != nullptr)
        *waiting = rest;
    return out;
}

// The dedicated server's own player drives no car and takes no part in the race.
bool IsDedicatedServersOwn(const PlayerInfo* p)
{
    // The second test compares ids and applies in dedicated mode only; a server whose host also
    // drives keeps that player in the race.
    if (netgame_IsServerOwn(p))
        return true;
    const NetServer* server = netgame_Server();
    return kzGame::s_bDedicated && server != nullptr && DpidOf(p) == server->GetDpid();
}

CarDriver* LocalDriver()
{
    PlayerInfo* local = netgame_LocalPlayer();
    return local != nullptr ? local->m_pVehicle : nullptr;
}

// Asking only from another state keeps repeated calls, such as CheckFinish followed by EndGame,
// from requesting a sheet that is already up.
void RequestScoreSheet()
{
    if (kzGame::GetGameState() != GAMESTATE_INGAME_SCORESHEET)
        kzGame::RequestGameState(GAMESTATE_INGAME_SCORESHEET);
}

void Ticker(const char* text)
{
    if (g_pHudMessages != nullptr && text != nullptr)
        g_pHudMessages->AddTickerMessage(text);
}

// "<name> <text>", as the ticker shows another player's race events.
void TickerAbout(const PlayerInfo* p, const TString& text)
{
    Ticker((std::string(p->m_DriverName.c_str()) + " " + text.c_str()).c_str());
}

// The race samples, looked up once per run.
struct RaceSamples
{
    // An index of -1 means no sample, and Play stays silent for it.
    bool looked = false;
    int32_t checkpoint = -1;
    int32_t wrongCheckpoint = -1;
    int32_t finalLap = -1;
};
RaceSamples s_Samples;

const RaceSamples& Samples()
{
    if (!s_Samples.looked)
    {
        s_Samples.checkpoint = Sound_FindSample("CHECKPOINT");
        s_Samples.wrongCheckpoint = Sound_FindSample("W_CHECKPOINT");
        s_Samples.finalLap = Sound_FindSample("FINALLAP");
        // Set whatever the lookups returned, so a missing sample is not searched for again at
        // every event.
        s_Samples.looked = true;
    }
    return s_Samples;
}

void Play(int32_t sample)
{
    if (sample >= 0)
        SendSoundMsg2D(sample, 1.0f, 1, 0.0f, -1);
}

// The radar takes the marker back; the record forgets it.
void RemoveCheckpointMarker(PlayerInfo* p)
{
    if (kzGame::s_pRadar != nullptr && p->m_pCheckpointMarker != nullptr)
        kzGame::s_pRadar->RemoveMarker(p->m_pCheckpointMarker);
    // Cleared even without a radar, so that UpdateCheckpointMarker later adds a new marker instead
    // of moving one that may be gone.
    p->m_pCheckpointMarker = nullptr;
}

// A fraction of 1 is the segment's far end and counts as no hit.
bool IsHit(const TCollisionHit& hit) { return hit.m_kind != COL_HIT_NONE && hit.m_fraction < 1.0f; }

// How far the car's reference point stands above the ground: as much as its shape reaches below it.
float CarHeight(const TRigidBody* body)
{
    if (body == nullptr || body->m_pShape == nullptr)
        return 0.0f;
    const AABox& box = body->m_pShape->m_localBox;
    // The box's bottom lies at centre.y - half.y. With half.y 0.6 and centre.y 0.2 that is -0.4,
    // so the reference point stands 0.4 above the ground. A box wholly above the reference point
    // gives 0 rather than a negative height.
    return std::max(0.0f, box.half.y - box.centre.y);
}
}  // namespace

NetGame_DeathRace::NetGame_DeathRace()
{
    m_nGameType = NETGAME_DEATH_RACE;
    dbg_Printf("Initialising Death Race net game\n");
    for (PlayerInfo* p : AllPlayers())
        p->ResetRaceState();
    // Named with its class because a derived mode's own Reset cannot run yet while this part is
    // being constructed.
    NetGame_DeathRace::Reset();
}

NetGame_DeathRace::~NetGame_DeathRace() = default;

// Puts the mode back to the line-up: results, informed list, clock, player records and grid. It
// leaves m_nState at 1, and StartRace takes it on from there.
void NetGame_DeathRace::Reset()
{
    m_nLeadLaps = 0;
    m_nFinished = 0;
    dbg_Printf("Resetting Death Race net game\n");
    net_DiagPrintf(1, "Resetting Death Race net game");
    m_bGameOver = 0;
    m_bGoingToNextLevel = 0;
    m_nState = 1;
    m_nInformed = 0;
    std::fill(std::begin(m_apInformed), std::end(m_apInformed), nullptr);
    m_bCanContinue = netgame_IsServer() ? 1 : 0;
    m_fTimeStamp = -1.0f;
    // The limit is multiplied by 60, so a setting of 10 gives 600; without a network manager the
    // time is 0.
    m_fTimeRemaining = g_pNetManager != nullptr ? float(g_pNetManager->m_uTimeLimit) * 60.0f : 0.0f;
    for (PlayerInfo* p : AllPlayers())
    {
        // The marker would be lost with the record's pointer to it.
        RemoveCheckpointMarker(p);
        p->ResetRaceState();
    }
    // The network lap option replaces the race's own lap count here, before CheckFinish and
    // UpdateCheckpoints compare against it.
    if (RaceInfo* race = Race(); race != nullptr && g_pBleakDB != nullptr && g_pBleakDB->m_pOptions != nullptr)
        race->m_iLaps = g_pBleakDB->m_pOptions->m_iNetNumberLaps;
    if (LocalDriver() != nullptr)
        netgame_SetLocalDriverActive(false);
    else
    {
        // Logged only: a box here would stall a dedicated or unattended server.
        dbg_Printf("Like big time bummer doode! kzGame::GetPlayerCar() is 0.\n");
        net_DiagPrintf(1, "Reset without a local car");
    }
    BuildGrid();
    m_nLastGridSlot = GRID_FIRST_SLOT;
    m_nSpawnState = GAMESTATE_INGAME_SCORESHEET;
    m_nSpawnPhase = 2;
}

// Lays the slots out from the track's start point along its start heading, every second one
// shifted sideways, and marks them all free. Without a track the grid starts at the origin with
// heading 0.
void NetGame_DeathRace::BuildGrid()
{
    const TrackInfo* track = Track();
    const Vec3 start = track != nullptr ? Vec3{track->m_StartPos[0], track->m_StartPos[1], track->m_StartPos[2]}
                                        : Vec3{0.0f, 0.0f, 0.0f};
    const float heading = track != nullptr ? track->m_fStartAngle : 0.0f;
    Quat turn;
    quat_Identity(&turn);
    quat_RotateUnitAxis(&turn, Vec3{0.0f, 1.0f, 0.0f}, heading);
    Vec3 forward;
    quat_RotateVector(&forward, turn, Vec3{0.0f, 0.0f, 1.0f});
    // The forward vector turned by a quarter in the ground plane: forward (0, 0, 1) gives side
    // (-1, 0, 0).
    const Vec3 side{-forward.z, 0.0f, forward.x};
    for (int32_t i = 0; i < GRID_SLOTS; ++i)
    {
        // Slot 3 lies three steps along and one across, slot 4 four steps along and none across,
        // which makes two staggered columns.
        const float along = GRID_STEP_ALONG * float(i);
        const float across = GRID_STEP_ACROSS * float(i % 2);
        NetGridSlot& slot = m_aGrid[i];
        slot.x = start.x + along * forward.x + across * side.x;
        // Only the start point's height; ChooseSpawnPose probes for the real ground under each
        // slot.
        slot.y = start.y;
        slot.z = start.z + along * forward.z + across * side.z;
        slot.heading = heading;
        slot.used = 0;
    }
}

// Picks a free slot, loads a car for a network player who has none, and works out a pose resting
// on the ground there. The car comes first because its shape decides the height. Position and
// orientation may each be null, and the result is true in every case.
bool NetGame_DeathRace::ChooseSpawnPose(PlayerInfo* player, Vec3* position, Quat* orientation)
{
    // With every slot taken the whole grid is freed, so the search below is sure to find one. From
    // then on slots are handed out a second time.
    if (std::all_of(std::begin(m_aGrid), std::end(m_aGrid), [](const NetGridSlot& s) { return s.used != 0; }))
    {
        dbg_Trace("not enough grid positions!\n");
        for (NetGridSlot& slot : m_aGrid)
            slot.used = 0;
        m_nLastGridSlot = GRID_FIRST_SLOT;
    }
    // Odd slots search upwards, even ones downwards, so the grid fills outwards in pairs.
    const int32_t step = (m_nLastGridSlot % 2) != 0 ? 1 : GRID_SLOTS - 1;
    int32_t slotIndex = m_nLastGridSlot;
    for (int32_t n = 0; n < GRID_SLOTS; ++n)
    {
        // Adding GRID_SLOTS - 1 and taking the remainder steps back by one without going negative:
        // with 16 slots, slot 4 gives (4 + 15) % 16 = 3. The step comes before the test, so the
        // last slot used is the last one tried.
        slotIndex = (slotIndex + step) % GRID_SLOTS;
        if (m_aGrid[slotIndex].used == 0)
            break;
    }
    NetGridSlot& slot = m_aGrid[slotIndex];

    NetPlayer* net = player != nullptr ? player->m_pNetPlayer : nullptr;
    // A player who already has a car keeps it and is only given a new pose.
    if (player != nullptr && net != nullptr && player->m_pVehicle == nullptr && g_pBleakDB != nullptr)
    {
        // The bits are 0 without a manager, so the branch for a server-set car, which reads the
        // manager unchecked, is entered only when there is one.
        const uint32_t bits = g_pNetManager != nullptr ? g_pNetManager->m_uGameOptionBits : 0;
        // The player's own car name is the fallback whenever a lookup below finds nothing. A car
        // set by the server goes before the random options, and those before the player's own
        // choice.
        std::string name = player->m_CarName.c_str();
        uint8_t bodySync = 1;
        if ((bits & NET_SERVER_SET_CAR) != 0)
        {
            if (netgame_IsServer())
            {
                if (const PlayerInfo* local = NetNode::GetLocalPlayer())
                    name = local->m_CarName.c_str();
            }
            else if (g_pNetManager->m_iServerCarIndex >= 0)
            {
                if (const CarInfo* car = g_pBleakDB->GetCar(g_pNetManager->m_iServerCarIndex))
                    name = car->m_Name.c_str();
            }
            else
            {
                if (const PlayerInfo* local = NetNode::GetLocalPlayer())
                    name = local->m_CarName.c_str();
                // The server's car index is still negative here, so the local player's car stands
                // in for it, and the cleared flag marks the loaded car as such.
                bodySync = 0;
            }
        }
        else if ((bits & (NET_RANDOM_FAST_CARS | NET_RANDOM_NOVELTY_CARS | NET_RANDOM_ANY_CARS)) != 0 &&
                 g_pNetManager != nullptr)
        {
            if (const CarInfo* car = g_pBleakDB->GetCar(g_pNetManager->GetRandomCar(net->m_dpid)))
                name = car->m_Name.c_str();
        }
        else if (const CarInfo* car = g_pBleakDB->GetCar(g_pBleakDB->GetCarIndex(player->m_CarName.c_str())))
            name = car->m_Name.c_str();
        // Written back before loading, so the record names the chosen car even when the load
        // fails; the sync flag is set only when it succeeds.
        player->m_CarName = name.c_str();
        if (net->LoadCar(name.c_str()))
            net->m_bBodySync = bodySync;
    }

    // The ground under the slot: the near probe, then the far one, against the static meshes and the
    // bodies (the car's own body is no ground).
    const Vec3 at{slot.x, slot.y, slot.z};
    // For a slot at height 20 this probe runs from 25 down to 15, the far one from 30 to 10. The
    // short one goes first so that a roof or bridge 8 units up is not taken for the ground while
    // there is ground closer by.
    Vec3 top = at + Vec3{0.0f, PROBE_NEAR, 0.0f};
    Vec3 bottom = at - Vec3{0.0f, PROBE_NEAR, 0.0f};
    TCollisionHit hit = TStaticCollision::LineTest(top, bottom, false, false);
    if (!IsHit(hit))
    {
        top = at + Vec3{0.0f, PROBE_FAR, 0.0f};
        bottom = at - Vec3{0.0f, PROBE_FAR, 0.0f};
        hit = TStaticCollision::LineTest(top, bottom, false, false);
    }
    // Read after the loading above, so a car created in this call is already taken into account.
    TRigidBody* body = player != nullptr && player->m_pVehicle != nullptr ? player->m_pVehicle->m_Car.m_pBody : nullptr;
    // The result is kept because only a body that was in the registry may be put back; appending
    // one that was not would register it as a side effect.
    const bool registered = body != nullptr && TDynamics::GetBodyRegistry().Remove(body);
    // Uses the segment of whichever static probe ran last. Both fractions therefore refer to the
    // same segment and can be compared below, where the smaller one is the higher surface.
    const TCollisionHit bodyHit = TDynamics::FindNearestBodyHit(top, bottom);
    if (registered)
        TDynamics::GetBodyRegistry().Append(body);
    if (IsHit(bodyHit) && (!IsHit(hit) || bodyHit.m_fraction < hit.m_fraction))
        hit = bodyHit;

    Pose pose;
    pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    if (IsHit(hit))
    {
        // The ground's side that faces the probe's start: a normal given towards the segment's end
        // would stand the car on its roof.
        Vec3 up = hit.m_normal;
        if (up.y < 0.0f)
            up = up * -1.0f;
        vec3_NormalizeInPlace(up);
        // Builds the axes of a car standing on the slope and facing along z. On level ground up is
        // (0, 1, 0), side becomes (1, 0, 0) and forward (0, 0, 1), so the rotation is the identity
        // and the heading is left to the turn below.
        Vec3 side = CrossProduct(up, Vec3{0.0f, 0.0f, 1.0f});
        vec3_NormalizeInPlace(side);
        Vec3 forward = CrossProduct(side, up);
        vec3_NormalizeInPlace(forward);
        Mat33 axes;
        axes.SetRow(0, side);
        axes.SetRow(1, up);
        axes.SetRow(2, forward);
        quat_FromMat33(&pose.q, axes);
        pose.q.Normalize();
        // Raised along the ground's normal, not straight up, so the car's underside meets the
        // slope.
        pose.pos = hit.m_point + up * CarHeight(body);
    }
    else
    {
        // Without ground the car still starts on its own slot, not at the world's origin where every
        // such car would meet.
        pose.pos = at;
    }
    pose.pos.y += SPAWN_RAISE;
    Quat turn;
    quat_Identity(&turn);
    quat_RotateUnitAxis(&turn, Vec3{0.0f, 1.0f, 0.0f}, slot.heading);
    Quat q;
    // Joins the ground's tilt with the slot's heading; on level ground, or without any, the
    // heading alone remains.
    quat_Multiply(&q, pose.q, turn);
    q.Normalize();
    if (position != nullptr)
        *position = pose.pos;
    if (orientation != nullptr)
        *orientation = q;
    // The slot is taken even when no player was given, and the next search starts from it.
    slot.used = 1;
    m_nLastGridSlot = slotIndex;
    return true;
}

// Turns progress into one number to sort by: checkpoints passed overall, plus a fraction that
// grows towards the next one. With 8 checkpoints a lap, 2 laps done, checkpoint 3 next and 500
// units to go it gives 3 + 16 + 0.95 = 19.95.
float NetGame_DeathRace::RacePositionValue(const PlayerInfo* player) const
{
    const RaceInfo* race = Race();
    const int32_t perLap = race != nullptr ? race->m_iNumCheckpoints : 0;
    float value = float(player->m_iNextCheckpoint) + float(perLap) * float(player->m_iLaps);
    const TRigidBody* body = player->m_pVehicle != nullptr ? player->m_pVehicle->m_Car.m_pBody : nullptr;
    const SpecialVolumeEntry* next = kzGame::s_pCheckpointVolumes != nullptr
                                         ? kzGame::s_pCheckpointVolumes->FindVolume(SPECVOL_CHECKPOINT, player->m_iNextCheckpoint)
                                         : nullptr;
    if (body != nullptr && next != nullptr)
    {
        const Vec3 d = body->m_pose.pos - next->centre;
        // The term falls by 1 for every 10000 units, so below that distance nobody is ranked
        // behind a player with one checkpoint fewer.
        value += 1.0f - 0.0001f * std::sqrt(DotProduct(&d, &d));
    }
    return value;
}

// Copies lap and checkpoint counts received over the network into the player's record, once for
// each arrival. The event methods call it before they count: taken afterwards, the received
// numbers would overwrite the step just added.
void NetGame_DeathRace::TakeNewRaceStats(PlayerInfo* player)
{
    NetPlayer* net = player->m_pNetPlayer;
    if (net == nullptr || net->m_bRaceStatsSet == 0)
        return;
    // The points came with the same player information and are the player's already; a score that
    // arrived after it is newer and stays.
    player->m_iLaps = int32_t(net->m_nLapsCompleted);
    player->m_iNextCheckpoint = int32_t(net->m_nNextCheckpoint);
    net->m_bRaceStatsSet = 0;
    net_DiagPrintf(1, "pPlayer(%x) has got new race stats", unsigned(net->m_dpid));
}

void NetGame_DeathRace::UpdateRacePositions()
{
    for (PlayerInfo* p : AllPlayers())
        if (p->m_pNetPlayer != nullptr)
            p->m_pNetPlayer->m_fRacePosition = RacePositionValue(p);
}

// One step of the mode: ranking, received statistics, finish check, then the clocks. The
// statistics come before the check so that it judges the newest lap counts.
void NetGame_DeathRace::Tick(float dt)
{
    m_fPositionClock += dt;
    // The ranking is refreshed about once a second; DrawScoreList sorts by the stored values in
    // between.
    if (m_fPositionClock > POSITION_INTERVAL)
    {
        m_fPositionClock = 0.0f;
        UpdateRacePositions();
    }
    for (PlayerInfo* p : AllPlayers())
        TakeNewRaceStats(p);
    RaceInfo* race = Race();
    const bool running = race != nullptr && race->m_bCountdownRunning;
    if (running || (g_pNetManager != nullptr && g_pNetManager->m_bGameOver != 0))
        CheckFinish();
    // Read again instead of using the earlier result, because CheckFinish may just have stopped
    // the race; the local car is then held in this same tick.
    if (race != nullptr && race->m_bCountdownRunning)
    {
        if (ShowTimer())
            UpdateCountdown();
    }
    else
        netgame_SetLocalDriverActive(false);
    if (UpdateExitTimer())
        ExitScoreSheet();
}

// Gives each racer a finish status, recounts everyone from scratch and decides whether the race is
// over. The race ends when nobody is racing any more, when three have done all laps, when one car
// is left of several, or when the network manager says so.
void NetGame_DeathRace::CheckFinish()
{
    bool over = false;
    if (g_pNetManager != nullptr && g_pNetManager->m_bGameOver != 0)
    {
        // A late joiner learns from the game information that this race is over.
        over = true;
        // Taken back at once so that the news is acted on a single time.
        g_pNetManager->m_bGameOver = 0;
    }
    const bool server = netgame_IsServer();
    const int32_t laps = RaceLaps();
    bool localFinished = false;
    int32_t byLaps = 0;
    int32_t counted = 0;
    int32_t wasted = 0;
    int32_t racing = 0;
    PlayerInfo* lastAlive = nullptr;
    for (PlayerInfo* p : AllPlayers())
    {
        // Counted in, this player would stay among the racing for good and the race could not end
        // by everyone finishing.
        if (IsDedicatedServersOwn(p))
            continue;
        // A status is given only to someone still racing, so points are awarded once and a
        // finisher wrecked later keeps his finish.
        if (p->m_iFinishStatus == FINISH_RACING)
        {
            // Tested before the laps: a car wrecked in the tick it completes the last lap counts
            // as wasted.
            if (IsWasted(p))
            {
                p->m_iFinishStatus = NETRACE_FINISH_WASTED;
                net_DiagPrintf(1, "pPlayer(%x) has finished by getting wasted", unsigned(DpidOf(p)));
            }
            else if (p->m_iLaps >= laps)
            {
                p->m_iFinishStatus = FINISH_ALL_LAPS;
                // m_nFinished still holds the count of the previous check, so the finishers get 3,
                // 2 and 1 points in turn, and two who finish in the same tick get the same.
                if (server)
                    p->AddPoints(3 - m_nFinished);
                net_DiagPrintf(1, "pPlayer(%x) has finished by doing laps (nFinished %d)", unsigned(DpidOf(p)),
                               int(m_nFinished));
            }
            // True only in the tick in which the local player's status changes, so his finish
            // opens the score sheet once.
            if (IsLocal(p) && p->m_iFinishStatus != FINISH_RACING)
                localFinished = true;
        }
        ++counted;
        if (p->m_iFinishStatus == FINISH_ALL_LAPS)
            ++byLaps;
        if (p->m_iFinishStatus == NETRACE_FINISH_WASTED)
            ++wasted;
        if (p->m_iFinishStatus == FINISH_RACING)
            ++racing;
        if (!IsWasted(p))
            lastAlive = p;
    }
    m_nFinished = byLaps;
    const int32_t alive = counted - wasted;
    // The test for counted players keeps an empty server from ending its race at once.
    if (counted > 0 && racing == 0)
        over = true;
    if (byLaps > 2)
        over = true;
    // At least one wreck is required, so a player racing alone is not declared the survivor. With
    // four counted and three wasted the remaining one wins, and this status replaces any he had.
    if (alive == 1 && wasted >= 1 && lastAlive != nullptr)
    {
        lastAlive->m_iFinishStatus = FINISH_ALL_WASTED;
        over = true;
    }
    if (over)
    {
        // With the countdown flag down, Tick stops calling this method unless the manager reports
        // a finished game again.
        if (RaceInfo* race = Race())
            race->m_bCountdownRunning = false;
        m_bGameOver = 1;
        net_DiagPrintf(1, "m_bGameOver reached.");
    }
    if (localFinished)
    {
        if (CarDriver* driver = LocalDriver())
            driver->m_abStateFlags[0] = 1;
        net_DiagPrintf(1, "local finished detected");
    }
    if (over || localFinished)
    {
        // Also set when only the local player has finished and others race on, so state 2 alone
        // does not mean that the race is over; m_bGameOver tells.
        m_nState = 2;
        m_bCanContinue = server ? 1 : 0;
        if (kzGame::s_pPlayerCamera != nullptr)
            kzGame::s_pPlayerCamera->SetMode(CAMERA_SPIN_VIEW, 0, 1);
        RequestScoreSheet();
    }
}

// The server's judgement of who passed what; it does nothing on a machine without a server. For
// each car in play it tests the stretch driven since the last call, moves the counters on and
// informs the players.
void NetGame_DeathRace::UpdateCheckpoints(SpecialVolume* volumes)
{
    NetServer* server = netgame_Server();
    RaceInfo* race = Race();
    if (server == nullptr || volumes == nullptr || race == nullptr || g_pBleakDB == nullptr)
        return;
    const RaceSamples& samples = Samples();
    // Only players in play are tested, from a copy of the list, so changes to the list do not
    // disturb the walk.
    std::vector<PlayerInfo*> inPlay;
    for (void* item : g_pBleakDB->m_Players)
        if (item != nullptr)
            inPlay.push_back(static_cast<PlayerInfo*>(item));
    for (PlayerInfo* p : inPlay)
    {
        NetPlayer* net = p->m_pNetPlayer;
        const TRigidBody* body = p->m_pVehicle != nullptr ? p->m_pVehicle->m_Car.m_pBody : nullptr;
        if (net == nullptr || body == nullptr)
            continue;
        const Vec3 pos = body->m_pose.pos;
        // Without this a car placed anew would be tested along a line from its old position and
        // could pass checkpoints it never drove through.
        if (net->m_bProbeSet == 0)
        {
            // The first probe after a spawn starts where the car stands.
            net->m_LastProbePosition = pos;
            net->m_bProbeSet = 1;
            continue;
        }
        // Testing the whole stretch and not just the position keeps a fast car from jumping over a
        // volume between two ticks.
        const int32_t passed = volumes->Test(net->m_LastProbePosition, pos, SPECVOL_CHECKPOINT);
        // Stored before the early exit below, so the stretches join without gaps or overlaps.
        net->m_LastProbePosition = pos;
        if (passed < 0)
            continue;
        const bool local = !IsRemote(p);
        const float now = netgame_Now();
        // Checkpoints count in order only. With 5 of them, passing number 4 raises the index to 5,
        // which is no longer below the count, so the lap is complete and the index returns to 0.
        if (passed == p->m_iNextCheckpoint)
        {
            ++p->m_iNextCheckpoint;
            if (p->m_iNextCheckpoint < race->m_iNumCheckpoints)
            {
                if (local)
                {
                    Ticker(s_tFinishTypeStringsCheckPoint.c_str());
                    Play(samples.checkpoint);
                    UpdateCheckpointMarker(p);
                }
                server->SendCheckpointPassed(p);
            }
            else
            {
                p->m_iNextCheckpoint = 0;
                ++p->m_iLaps;
                // Called with the new lap count in place but before the leader's laps and the lap
                // times are updated.
                LapFinished(p);
                m_nLeadLaps = std::max(m_nLeadLaps, p->m_iLaps);
                p->m_fLastLapTime = now - p->m_fLapStart;
                p->m_fLapStart = now;
                // In a race of 3 laps the counter reaches 1 for a completed lap, 2 for the final
                // lap and 3 for the finish. A race of one lap goes straight to the finish without
                // a final lap message.
                if (p->m_iLaps >= race->m_iLaps)
                {
                    if (local)
                    {
                        Ticker(s_tFinishTypeStringsFinished.c_str());
                        RemoveCheckpointMarker(p);
                    }
                    else
                        TickerAbout(p, s_aTexts[NETGAME_TEXT_FINISHED_THE_RACE]);
                    server->SendCompletedAllLaps(p);
                }
                else if (p->m_iLaps + 1 == race->m_iLaps)
                {
                    if (local)
                    {
                        Ticker(s_tFinishTypeStringsFinalLap.c_str());
                        Play(samples.finalLap);
                        UpdateCheckpointMarker(p);
                    }
                    else
                        TickerAbout(p, s_aTexts[NETGAME_TEXT_FINAL_LAP]);
                    server->SendFinalLap(p);
                }
                else
                {
                    if (local)
                    {
                        Ticker(s_tFinishTypeStringsLapComplt.c_str());
                        UpdateCheckpointMarker(p);
                    }
                    else
                        TickerAbout(p, s_aTexts[NETGAME_TEXT_COMPLETED_A_LAP]);
                    server->SendLapCompleted(p);
                }
            }
            // Starts the quiet time. The next index has moved on, so a further report of the
            // volume just passed would otherwise be announced as a wrong checkpoint.
            net->m_fCheckpointEventTime = now;
        }
        else if (now - net->m_fCheckpointEventTime > WRONG_CHECKPOINT_QUIET)
        {
            // Unlike the other events, this one is sent only for a remote player; the local one is
            // told here.
            if (local)
            {
                Ticker(s_tFinishTypeStringsWrongCheck.c_str());
                Play(samples.wrongCheckpoint);
            }
            else
                server->SendWrongCheckpoint(p);
            net->m_fCheckpointEventTime = now;
        }
    }
}

// Points the radar at the player's next checkpoint, moving his marker if he has one and adding it
// otherwise. The checkpoint's index also selects the icon. Without a player, radar, volumes or
// matching volume nothing changes.
void NetGame_DeathRace::UpdateCheckpointMarker(PlayerInfo* player)
{
    TRadar* radar = kzGame::s_pRadar;
    const SpecialVolume* volumes = kzGame::s_pCheckpointVolumes;
    if (player == nullptr || radar == nullptr || volumes == nullptr)
        return;
    const SpecialVolumeEntry* next = volumes->FindVolume(SPECVOL_CHECKPOINT, player->m_iNextCheckpoint);
    if (next == nullptr)
        return;
    if (player->m_pCheckpointMarker != nullptr)
    {
        player->m_pCheckpointMarker->position = next->centre;
        radar->SetMarkerIcon(player->m_pCheckpointMarker, player->m_iNextCheckpoint);
    }
    else
        player->m_pCheckpointMarker =
            radar->AddMarker(player->m_iNextCheckpoint, MARKER_SIZE, 0xFFFFFFFFu, 0xFFFFFFFFu, next->centre,
                             Vec3{0.0f, 0.0f, -1.0f}, RADAR_MARKER_EDGE | RADAR_MARKER_PINGS, 2);
}

// The receiving side of a passed checkpoint. UpdateCheckpoints has already raised the server's own
// counter, so calling this there for the same event would count it twice.
void NetGame_DeathRace::CheckpointPassed(PlayerInfo* player)
{
    TakeNewRaceStats(player);
    ++player->m_iNextCheckpoint;
    if (IsLocal(player))
    {
        Ticker(s_tFinishTypeStringsCheckPoint.c_str());
        Play(Samples().checkpoint);
        UpdateCheckpointMarker(player);
    }
}

// Sets the checkpoint index to 0 instead of raising it, which brings it back in step at every lap.
void NetGame_DeathRace::LapCompleted(PlayerInfo* player)
{
    TakeNewRaceStats(player);
    player->m_iNextCheckpoint = 0;
    ++player->m_iLaps;
    if (IsLocal(player))
    {
        Ticker(s_tFinishTypeStringsLapComplt.c_str());
        Play(Samples().checkpoint);
        UpdateCheckpointMarker(player);
    }
    else
        TickerAbout(player, s_aTexts[NETGAME_TEXT_COMPLETED_A_LAP]);
}

// Counts a lap exactly as LapCompleted does; only the announcement differs, so one completed lap
// must lead to one of the two, not both.
void NetGame_DeathRace::FinalLap(PlayerInfo* player)
{
    TakeNewRaceStats(player);
    player->m_iNextCheckpoint = 0;
    ++player->m_iLaps;
    if (IsLocal(player))
    {
        Ticker(s_tFinishTypeStringsFinalLap.c_str());
        Play(Samples().finalLap);
        UpdateCheckpointMarker(player);
    }
    else
        TickerAbout(player, s_aTexts[NETGAME_TEXT_FINAL_LAP]);
}

// Sets the full lap count instead of adding one, so CheckFinish sees the player as finished even
// if an earlier lap event was missed here.
void NetGame_DeathRace::CompletedAllLaps(PlayerInfo* player)
{
    TakeNewRaceStats(player);
    player->m_iLaps = RaceLaps();
    if (IsLocal(player))
        RemoveCheckpointMarker(player);
}

void NetGame_DeathRace::WrongCheckpoint()
{
    Ticker(s_tFinishTypeStringsWrongCheck.c_str());
    Play(Samples().wrongCheckpoint);
}

// Takes the line-up into the race: informs the clients, clears the local counters and starts the
// countdown. Called again during a race it only refreshes the marker.
void NetGame_DeathRace::StartRace()
{
    PlayerInfo* local = NetNode::GetLocalPlayer();
    UpdateCheckpointMarker(local);
    if (m_nState == 0)
        return;
    if (NetServer* server = netgame_Server())
        server->SendStartRace();
    if (local != nullptr)
    {
        local->m_iLaps = 0;
        local->m_iNextCheckpoint = 0;
    }
    kzGame::s_bRaceStartCountdown = 1;
    SCR_StartCountdown();
    kzGame::RequestGameState(GAMESTATE_INGAME);
    kzGame::s_iRacePhase = 2;
    // Set last; from now on a second call returns early, and PlayerSpawned sends newcomers the
    // start.
    m_nState = 0;
}

bool NetGame_DeathRace::IsInformed(const PlayerInfo* player) const
{
    return std::find(m_apInformed, m_apInformed + m_nInformed, player) != m_apInformed + m_nInformed;
}

// Prepares a player whose car has just been placed and, on the server, brings a remote newcomer up
// to date. Later spawns of the same player only restart his checkpoint test.
void NetGame_DeathRace::PlayerSpawned(PlayerInfo* player)
{
    NetServer* server = netgame_Server();
    if (player == nullptr)
        return;
    // The checkpoint test starts again from wherever the car is placed now.
    if (player->m_pNetPlayer != nullptr)
        player->m_pNetPlayer->m_bProbeSet = 0;
    // A full list also ends here, so the array is never written past its end.
    if (IsInformed(player) || m_nInformed >= MAX_INFORMED)
        return;
    m_apInformed[m_nInformed++] = player;
    // The server's own player needs no messages to learn what its machine knows.
    if (server == nullptr || !IsRemote(player))
        return;
    // The line-up is over but the race is not, so the newcomer has missed the start message. This
    // includes state 2 when only the server's own player has finished.
    if (m_bGameOver == 0 && m_nState != 1)
        server->SendStartRaceTo(player);
    server->SendExistingPlayerInfo(player);
    server->SendUpdateGameParams(player);
    net_DiagPrintf(1, "pPlayer(%x) has spawned, sending him player info", unsigned(DpidOf(player)));
}

// Closes the gap in the informed list and keeps the order. If the entry stayed, a later player
// whose record got the same address would pass as informed and receive nothing.
void NetGame_DeathRace::PlayerLeft(PlayerInfo* player)
{
    PlayerInfo** end = std::remove(m_apInformed, m_apInformed + m_nInformed, player);
    std::fill(end, m_apInformed + m_nInformed, nullptr);
    m_nInformed = int32_t(end - m_apInformed);
}

// Books a wrecked car: marks it, shares out points and credits, moves the victim to the connected
// list and announces it. The culprit may be null, which costs the victim a point.
void NetGame_DeathRace::PlayerWasted(PlayerInfo* victim, PlayerInfo* culprit, int32_t how)
{
    if (victim == nullptr)
        return;
    const bool server = netgame_IsServer();
    // CheckFinish reads this flag to give the victim his finish status, so it must be set on every
    // machine that runs the check.
    if (victim->m_pVehicle != nullptr)
        victim->m_pVehicle->m_Car.m_Damage.m_bWasted = 1;
    if (IsLocal(victim))
    {
        net_DiagPrintf(1, "local player was wasted");
        if (auto* driver = dynamic_cast<NetCarDriver*>(victim->m_pVehicle))
            driver->ClearRecoverText();
    }
    else
        net_DiagPrintf(1, "remote player was wasted");
    if (culprit != nullptr)
    {
        if (IsLocal(culprit))
        {
            if (g_pHudMessages != nullptr)
                g_pHudMessages->AddPopupText(s_aTexts[NETGAME_TEXT_YOU_WASTED_EM].c_str());
            net_DiagPrintf(1, "local player wasted someone");
        }
        else
            net_DiagPrintf(1, "remote player wasted someone");
        // Points are changed by the server alone, while the credits below are added wherever this
        // runs.
        if (server)
            culprit->AddPoints(1);
        culprit->AddCredits(diff_Value(g_DifficultyTables.CarWasteCredits), false);
    }
    else
    {
        if (server)
            victim->AddPoints(-1);
        net_DiagPrintf(1, "no culprit for this wasting");
    }
    // Out of the players in play, the wreck is no longer tested against the checkpoints. The check
    // for an existing entry below keeps a repeated report from listing the victim twice.
    if (g_pBleakDB != nullptr)
        g_pBleakDB->m_Players.Remove(victim);
    if (NetNode* node = netgame_Node(); node != nullptr && !node->m_ConnectedList.Contains(victim))
        node->m_ConnectedList.Append(victim);
    const char* text = MakeWastedMessage(victim->m_DriverName.c_str(), uint32_t(how),
                                         culprit != nullptr ? culprit->m_DriverName.c_str() : nullptr);
    Ticker(text);
    net_DiagPrintf(1, "%s", text != nullptr ? text : "");
}

void NetGame_DeathRace::OutOfTime()
{
    net_DiagPrintf(1, "OutOfTime");
    EndGame();
}

// Ends the race without giving anyone a finish status; those still racing are shown as such on the
// results.
void NetGame_DeathRace::EndGame()
{
    net_DiagPrintf(1, "EndGame");
    m_bGameOver = 1;
    m_nState = 2;
    m_bCanContinue = netgame_IsServer() ? 1 : 0;
    netgame_SetLocalDriverActive(false);
    RequestScoreSheet();
}

// Lets the local car roll out and decides whether the sheet may be left yet.
void NetGame_DeathRace::EnterScoreSheet()
{
    if (CarDriver* car = LocalDriver())
    {
        // The finish hand-over of a single-player race: with its controls off the car coasts out
        // turning.
        car->m_bActive = 0;
        if (auto* human = dynamic_cast<HumanDriver*>(car))
            human->m_bControlsEnabled = 0;
        car->m_Car.m_Throttle = 0.0f;
        // An even chance for either direction: random values from 16384 up steer to -0.7, the
        // others to 0.7.
        car->m_Car.m_Steer = float(rnd_Rand()) / 32768.0f >= 0.5f ? -0.7f : 0.7f;
    }
    dbg_Trace("EnterScoreSheet\n");
    if (m_nState == 1)
    {
        // The camera pans in behind the car for the new line-up and ends in DonePanning.
        SCR_StartRace();
        // Held back until DonePanning, so the server cannot start the race while the camera is
        // still moving.
        m_bCanContinue = 0;
    }
    else
        m_bCanContinue = m_bGameOver != 0 && netgame_IsServer() ? 1 : 0;
}

void NetGame_DeathRace::DonePanning()
{
    dbg_Trace("DonePanning\n");
    m_bCanContinue = netgame_IsServer() ? 1 : 0;
}

// Leaves the sheet by state: from the line-up the server starts the race and a client does
// nothing, otherwise the next level is requested.
void NetGame_DeathRace::ExitScoreSheet()
{
    net_DiagPrintf(1, "ExitScoreSheet");
    if (m_nState == 1)
    {
        if (netgame_IsServer())
            StartRace();
        return;
    }
    // Asked for once only.
    if (m_bGoingToNextLevel == 0)
        GoToNextLevel();
    m_bCanContinue = 0;
}

// On the results the server also waits as long as the connected list holds a player who is not
// wasted. Wrecked players, moved there by PlayerWasted, do not hold it up.
bool NetGame_DeathRace::CanExitScoreSheet()
{
    if (netgame_IsServer() && m_nState == 2)
        if (NetNode* node = netgame_Node())
            for (void* item : node->m_ConnectedList)
            {
                const auto* p = static_cast<const PlayerInfo*>(item);
                if (p != nullptr && !IsWasted(p))
                    return false;
            }
    return m_bCanContinue != 0;
}

// The finish decides the colour before readiness does: a wasted player is red and a winner has the
// finished colours, ready or not.
void NetGame_DeathRace::DrawScoreSheetLine(PlayerInfo* player, uint8_t ready)
{
    const uint32_t* colours = ready != 0 ? NETGAME_READY_COLOURS : NETGAME_UNREADY_COLOURS;
    if (player->m_iFinishStatus == NETRACE_FINISH_WASTED)
        colours = NETGAME_RED_COLOURS;
    else if (player->m_iFinishStatus == FINISH_ALL_LAPS || player->m_iFinishStatus == FINISH_ALL_WASTED)
        colours = FINISHED_COLOURS;
    DrawSheetLine(player, colours);
}

// Draws the in-game ranking, leader first, and returns the height below it for whatever is drawn
// next.
float NetGame_DeathRace::DrawScoreList(float x, float y)
{
    std::vector<PlayerInfo*> waiting;
    std::vector<PlayerInfo*> players = AllPlayers(&waiting);
    for (PlayerInfo* p : players)
        if (p->m_pNetPlayer != nullptr)
            p->m_pNetPlayer->m_bWaiting = std::find(waiting.begin(), waiting.end(), p) != waiting.end() ? 1 : 0;
    auto position = [](const PlayerInfo* p) { return p->m_pNetPlayer != nullptr ? p->m_pNetPlayer->m_fRacePosition : 0.0f; };
    // The stable sort keeps equal players in list order, so their lines do not swap places from
    // one frame to the next. A player without a network side ranks as 0.
    std::stable_sort(players.begin(), players.end(),
                     [&](const PlayerInfo* a, const PlayerInfo* b) { return position(a) > position(b); });
    bool first = true;
    for (PlayerInfo* p : players)
    {
        // A player without a car is listed with full health.
        const long health = p->m_pVehicle != nullptr ? long(p->m_pVehicle->m_Car.GetHealthPercent()) : 100L;
        char line[160];
        std::snprintf(line, sizeof line, "%ld  %s %ld%%", long(p->m_iPoints), p->m_DriverName.c_str(), health);
        uint32_t c1 = NETGAME_PLAY_COLOURS[0];
        uint32_t c2 = NETGAME_PLAY_COLOURS[1];
        if (p->m_iFinishStatus == FINISH_ALL_LAPS)
        {
            c1 = FINISHED_COLOURS[0];
            c2 = FINISHED_COLOURS[1];
        }
        else if (first)
        {
            c1 = 0xFFFFFF66;
            c2 = 0xFF887733;
        }
        // These marks override the colours chosen above: wasted goes before waiting, waiting
        // before lag, and all three before finished or leading.
        if (const NetPlayer* net = p->m_pNetPlayer)
        {
            if (IsWasted(p))
            {
                c1 = NETGAME_RED_COLOURS[0];
                c2 = NETGAME_RED_COLOURS[1];
            }
            else if (net->m_bWaiting != 0)
            {
                c1 = NETGAME_UNREADY_COLOURS[0];
                c2 = NETGAME_UNREADY_COLOURS[1];
            }
            else if (net->m_fLatency > NETGAME_LAG_MARK)
            {
                c1 = NETGAME_LAG_COLOURS[0];
                c2 = NETGAME_LAG_COLOURS[1];
            }
        }
        y += DrawListLine(x, y, c1, c2, line);
        first = false;
    }
    return y + 4.0f;
}

void NetGame_DeathRace::DrawScoreSheet()
{
    DrawRaceSheet(s_aTexts[NETGAME_TEXT_LINE_UP].c_str(), s_aTexts[NETGAME_TEXT_RESULTS].c_str());
}

// An unready player is asked to continue; once ready, he is told that the server is awaited.
void NetGame_DeathRace::DrawClientHint()
{
    if (IsLocalPlayerUnready())
        DrawSheetHint(s_aTexts[NETGAME_TEXT_CONTINUE].c_str());
    else
        DrawSheetHint(netgame_Text("STR_NetWaitingForServer").c_str());
}

// Draws the sheet for the current state under the titles given: line-up in state 1, results in
// state 2, and the plain scores title while the race runs.
void NetGame_DeathRace::DrawRaceSheet(const char* lineUpTitle, const char* resultsTitle)
{
    BeginScoreSheet();
    const bool server = netgame_IsServer();
    const char* continueText = s_aTexts[NETGAME_TEXT_CONTINUE].c_str();
    // Once the next level has been requested only this notice is shown, without list or hints.
    if (m_nState == 2 && m_bGoingToNextLevel != 0)
    {
        m_fCursorY = 232.0f;
        DrawSheetTitle(netgame_Text("STR_NetGoingToNextLevel").c_str());
        return;
    }
    const char* title = m_nState == 1 ? lineUpTitle : m_nState == 2 ? resultsTitle : nullptr;
    const TString scores = netgame_Text("STR_NetScores");
    DrawSheetTitle(title != nullptr ? title : scores.c_str());
    m_fCursorY = 70.0f * m_fScaleY;
    DrawScoreSheetList();
    // While the race runs this branch returns early, so the escape hint at the end belongs to the
    // line-up and the results only.
    if (m_nState == 0)
    {
        if (server)
        {
            m_fCursorY = 388.0f;
            // Both tests are needed: m_bCanContinue may still be set from the line-up while the
            // race is not over.
            if (CanExitScoreSheet() && m_bGameOver != 0)
                DrawSheetHint(continueText);
        }
        else
        {
            m_fCursorY = 416.0f;
            DrawClientHint();
        }
        return;
    }
    if (m_nState == 1 && server)
    {
        m_fCursorY = 360.0f;
        DrawSheetHint(s_aTexts[NETGAME_TEXT_WAITING].c_str());
        m_fCursorY += 28.0f;
        if (CanExitScoreSheet())
            DrawSheetHint(continueText);
    }
    else
    {
        m_fCursorY = 388.0f;
        if (!server)
            DrawClientHint();
        else if (CanExitScoreSheet())
            DrawSheetHint(continueText);
    }
    m_fCursorY += 28.0f;
    DrawEscapeHint();
}
