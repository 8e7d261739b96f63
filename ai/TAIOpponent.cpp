/*
 * Drives the computer's cars, racers and cops alike, by turning what each one knows of the player,
 * the road and its own state into steering, throttle and brake. Update runs Think before the car
 * model: Think settles a pending respawn and a wreck first, and only then keeps its objective
 * going or chooses another. Impacts set flags that Think reads and clears at its end. A respawn is
 * spread over calls: a request stores the place, Draw finds out whether place and car are both out
 * of view, and a later Think puts the car down. The opponents share one clock, a route-search
 * table and a chain whose head also picks the player's automatic target.
 */
#include "ai/TAIOpponent.h"

#include <algorithm>
#include <cmath>

#include "ai/OpponentObjectives.h"
#include "ai/TAIPathFinder.h"
#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/GameRaceEnd.h"
#include "Core/game/kzGame.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/RaceRoster.h"
#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/math/MathTypes.h"
#include "library/render/DebugArrows.h"
#include "library/render/TRender.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "vehicles/HumanDriver.h"

TOpponentShared* TAIOpponent::s_pShared = nullptr;
TPtrList* TAIOpponent::s_pOpponentList = nullptr;
float TAIOpponent::s_Nastiness = 0.0f;
int32_t TAIOpponent::s_AggressionLevel = 1;
// The deadlines, sight tests, teleports and suspensions of every opponent are stored as absolute
// times on this clock.
float TAIOpponent::s_Clock = 0.0f;
TAIPathFinder* TAIOpponent::s_pRacePath = nullptr;
int32_t TAIOpponent::s_PathSteps = 0;
bool TAIOpponent::s_bRouteSearched = false;
int32_t TAIOpponent::s_RouteSearches = 0;
bool TAIOpponent::s_bNoWarp = false;
bool TAIOpponent::s_bDrawRaceLine = false;

namespace
{
const char* const kVoiceNames[] = {"M_DRV_NORMAL", "F_DRV_NORMAL", "M_DRV_COP", "F_DRV_COP", "M_DRV_GANG", "F_DRV_GANG"};
constexpr int32_t kVoiceKinds = int32_t(sizeof(kVoiceNames) / sizeof(kVoiceNames[0]));

// Heavier than this, a racer cruises at the slowest racer's speed.
constexpr float kHeavyWeight = 2500.0f;
// Equal to 5 * 1 + 35, the cruise speed the constructor gives racer number 1, so the two belong
// together when either is changed.
constexpr float kHeavyCruise = 40.0f;
// Impacts weaker than this are scrapes and do not count.
constexpr float kImpactFloor = 100.0f;
// A hit of 20000 by the player adds 0.4 to the anger, while a ram of the same strength on a
// pursued player takes off 1.0, the whole range.
constexpr float kAngerPerHit = 0.00002f;
constexpr float kAngerPerRam = 0.00005f;
constexpr float kVoiceInterval = 5.0f;
// The flag survives only after this long out of view, so a car that flickers behind a lamp post
// does not start warping.
constexpr float kOutOfViewDelay = 3.0f;
constexpr float kRespawnPointRadius = 4.0f;
constexpr float kRacerLockTimeout = 20.0f;
constexpr float kUpsideDownLimit = 5.0f;
constexpr float kSightRange = 200.0f;
constexpr float kEyeHeight = 1.5f;
constexpr float kRespawnRaise = 2.0f;
constexpr float kOutOfWorldInterval = 10.0f;
constexpr float kTeleportMinDistance = 50.0f;
constexpr float kTeleportInterval = 3.0f;
constexpr float kPlaceProbe = 5.0f;
constexpr float kPlaceFallbackProbe = 10.0f;
constexpr float kOnTopOfBody = 0.2f;
constexpr int32_t kWastedIcon = 17;
constexpr uint32_t kRaceLineColour = 0xC000FFFFu;

// Sound message words.
constexpr uint32_t kPlay = 1;
constexpr uint32_t kStopRecorded = 134;
constexpr uint32_t kStop = 6;
constexpr uint32_t kMove = 13;
constexpr uint32_t kOneShot = 385;
constexpr uint32_t kKeepOneShot = 397;
constexpr float kPitchPerRev = 0.000125f;

float Rand01()
{
    // Stays below 1 as long as rnd_Rand stays below 32768.
    return float(rnd_Rand()) / 32768.0f;
}

int32_t Difficulty()
{
    // The clamp matters because the result indexes the three-entry tables of AdjustUpgradeLevel.
    return std::clamp(g_GameDataSettings.iDifficulty, 0, 2);
}

bool IsHit(const TCollisionHit& hit)
{
    // A fraction of 1 means the line got to its end, so it counts as clear even if a kind is set.
    return hit.m_kind != COL_HIT_NONE && hit.m_fraction < 1.0f;
}

CarDriver* LocalCar()
{
    return kzGame::s_pLocalCar;
}

TRigidBody* LocalBody()
{
    CarDriver* car = LocalCar();
    return car ? car->m_Car.m_pBody : nullptr;
}

bool IsFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Race progress through the career, 0..1.
float CareerProgress()
{
    const RaceProgress* progress = g_pRaceProgress;
    if (!progress || progress->GetRaceCount() <= 0)
        return 0.0f;
    // Counts six races to a group: race index 3 in group index 2 of a 30-race career gives (3 +
    // 12) / 30 = 0.5.
    const float p = float(progress->GetCurrentRaceIndex() + 6 * progress->GetCurrentGroupIndex()) /
                    float(progress->GetRaceCount());
    return std::clamp(p, 0.0f, 1.0f);
}

int32_t s_WastedSample = -2;  // not looked up yet
}  // namespace

TAIOpponent::TAIOpponent(int32_t number, CarInfo* car, TAIPathFinder* finder, bool cop, bool mayWarp)
    : CarDriver(DRIVER_KIND, car->m_Descriptor.c_str(), false)
{
    m_Number = number;
    m_pFinder = finder;
    m_bCop = cop ? 1 : 0;
    m_bMayWarp = mayWarp ? 1 : 0;
    m_bHostile = 1;
    m_DriverType = car->m_iDriverType;
    m_DisplayName = car->m_DisplayName;

    // The first made heads the chain; each later one goes in directly behind the head.
    CarDriver*& first = kzGame::s_pFirstOpponent;
    if (!first)
    {
        first = this;
    }
    else
    {
        // With A the head and B behind it, a new C makes the chain A, C, B. The head keeps its
        // place, so the once-a-step work in Simulate stays with the same car.
        m_pPrevOpponent = first;
        m_pNextOpponent = first->m_pNextOpponent;
        if (m_pNextOpponent)
            m_pNextOpponent->m_pPrevOpponent = this;
        first->m_pNextOpponent = this;
    }
    // The route-search table grows by one entry; every entry starts idle again.
    if (TOpponentShared* shared = s_pShared)
    {
        // The index is this car's place in the table, which holds exactly one entry for each
        // opponent counted. The old array is deleted and not copied, so pointers into it do not
        // outlive the making of another opponent.
        m_iIndex = shared->m_iCount++;
        delete[] shared->m_pSearches;
        shared->m_pSearches = new TRouteSearchEntry[shared->m_iCount];
        shared->m_iSearchCount = shared->m_iCount;
    }

    m_iRouteLength = 0;
    m_iRouteIndex = 0;
    m_iScratchLength[0] = m_iScratchLength[1] = 0;
    m_bInPlay = 1;
    m_iObjective = OBJECTIVE_NONE;

    const int32_t d = Difficulty();
    m_iVoiceKind = m_DriverType;
    if (!m_bCop)
    {
        // Racer number 3 cruises at 50. The anger threshold falls with the difficulty, from 0.9 to
        // 0.8 to 0.7.
        m_fCruiseSpeed = 5.0f * float(number) + 35.0f;
        m_fNastinessWeight = 0.1f;
        m_fAngerThreshold = 0.9f - 0.1f * float(d);
        m_fHardHit = 20000.0f;
        m_fVeryHardHit = 40000.0f;
        m_iMode = 1;
    }
    else
    {
        // Cops cruise at 40, 50 or 60 by difficulty, whatever their number, and their anger
        // threshold of 0.4, 0.3 or 0.2 is well below a racer's.
        m_fCruiseSpeed = 10.0f * float(d) + 40.0f;
        m_fNastinessWeight = 0.1f;
        m_fAngerThreshold = 0.4f - 0.1f * float(d);
        m_fHardHit = 30000.0f;
        m_fVeryHardHit = 40000.0f;
        m_iMode = 3;
        if (m_iVoiceKind == 0 || m_iVoiceKind == 1)
            m_iVoiceKind += 4;
    }

    const PlayerInfo* player = kzGame::s_pLocalPlayer;
    static_assert(int32_t(CAR_UPGRADE_COUNT) == int32_t(UPGRADE_CATEGORY_COUNT));
    for (int32_t k = 0; k < CAR_UPGRADE_COUNT; ++k)
    {
        int32_t maxSlots = 0, slots = 0, bought = 0;
        if (player)
            player->GetUpgradeLevels(k, &maxSlots, &slots, &bought);
        // Without a local player the bought level stays 0, so the car is matched against a player
        // who has no upgrades.
        m_Car.m_Upgrades[k].m_Level = AdjustUpgradeLevel(m_Car.m_Upgrades[k].m_Level, bought, m_bCop != 0);
    }

    // Gives 40 to 60 on the lowest difficulty and 30 to 50 on the highest.
    m_fModeHold = 40.0f + 20.0f * Rand01() - 5.0f * float(d);

    const TRigidBody* body = m_Car.m_pBody;
    // Overrides the speed by number: racer number 4 drops from 55 to 40 when over the weight. Cops
    // are exempt, and note that the flag is 1 for cars that are not held back.
    if (body && body->m_mass > kHeavyWeight && !m_bCop)
    {
        m_fCruiseSpeed = kHeavyCruise;
        m_bNotHeavy = 0;
    }
    else
    {
        m_bNotHeavy = 1;
    }

    // Runs from 80 at nastiness 0 down to 30 at nastiness 1. It is worked out once here, so a
    // later change of s_Nastiness does not reach cars already made.
    m_fFleeDistance = (1.0f - s_Nastiness) * 50.0f + 30.0f;
    m_fFleeBonus = 0.4f;
    m_fCopRange = 200.0f;
    // A driver type without a name in the table leaves the car without a voice sample, at -1.
    m_iVoiceSample = m_iVoiceKind >= 0 && m_iVoiceKind < kVoiceKinds ? Sound_FindSample(kVoiceNames[m_iVoiceKind]) : -1;

    if (!m_bCop)
    {
        m_iRouteLength = 0;
        m_iRouteIndex = 0;
        if (m_pFinder)
            AppendRaceLine(0);
        m_iObjective = OBJECTIVE_COMPLETE_RACE;
        // The first objective runs out 20 to 60 after the current clock, at random, so the racers
        // do not all choose again in the same step.
        m_fDeadline = s_Clock + 20.0f + 40.0f * Rand01();
        m_ObjectiveText = GetObjectiveName(RandomObjectiveVariant(OBJECTIVE_COMPLETE_RACE));
        m_bObjectiveFinished = 0;
    }
    else
    {
        m_ObjectiveText = GetObjectiveName(RandomObjectiveVariant(OBJECTIVE_WAIT));
        m_iObjective = OBJECTIVE_NONE;
        // Counts as finished from the start, so the first Think that gets as far as the objectives
        // chooses one for the cop.
        m_bObjectiveFinished = 1;
    }
}

// The shared route-search table and list are the roster's: it frees them once at its clear, after
// every opponent is gone, so no opponent frees what the others still use.
TAIOpponent::~TAIOpponent()
{
    s_bRouteSearched = false;
    if (s_pShared)
        s_pShared->m_bSearchedThisFrame = false;
    RemoveRadarMarker();
    // A car with a predecessor is cut out of the middle; one without hands the head on, but only
    // if it really is the head. The links of both neighbours have to be mended, since the chain is
    // kept in both directions.
    if (m_pPrevOpponent)
        m_pPrevOpponent->m_pNextOpponent = m_pNextOpponent;
    else if (kzGame::s_pFirstOpponent == this)
        kzGame::s_pFirstOpponent = m_pNextOpponent;
    if (m_pNextOpponent)
        m_pNextOpponent->m_pPrevOpponent = m_pPrevOpponent;
    m_pNextOpponent = m_pPrevOpponent = nullptr;
}

// --- the car interface ----------------------------------------------------------------------------

void TAIOpponent::Update(float dt)
{
    if (!m_bInPlay)
        return;
    TRigidBody* body = m_Car.m_pBody;
    if (body && !IsFinite(body->m_pose.pos))
    {
        RespawnAtRandomSection();
        return;
    }
    m_GearChangeTimer += dt;
    // Think comes first because it writes the controls that the car's own update is to run on in
    // this step.
    if (m_pFinder)
        Think(dt);
    AutoShift();
    m_Car.Update(dt);
    CarDriver::Update(dt);
    if (body)
    {
        // Refreshes the car's axes in world space from the pose after the update. PlaceCar probes
        // along m_Up and RespawnAt keeps m_Forward, so both work from these values.
        body->m_pose.Rotate(&m_Forward, Vec3{0.0f, 0.0f, 1.0f});
        body->m_pose.Rotate(&m_Side, Vec3{1.0f, 0.0f, 0.0f});
        body->m_pose.Rotate(&m_Up, Vec3{0.0f, 1.0f, 0.0f});
    }
}

void TAIOpponent::Simulate(float dt, float f, float c)
{
    // Only the car's own simulation depends on being in play. A head that is out of play goes on
    // to choose the target for the others.
    if (m_bInPlay)
        CarDriver::Simulate(dt, f, c);
    if (kzGame::s_pFirstOpponent != this)
        return;

    // The automatic target: once a step, by the head of the chain.
    PlayerInfo* player = kzGame::s_pLocalPlayer;
    const TRigidBody* playerBody = LocalBody();
    if (!player || !playerBody)
        return;
    TAIOpponent* nearest = nullptr;
    float best = 0.0f;
    for (CarDriver* d = kzGame::s_pFirstOpponent; d; d = d->m_pNextOpponent)
    {
        // The chain holds plain CarDriver pointers, so anything that is not an opponent is passed
        // over.
        auto* o = dynamic_cast<TAIOpponent*>(d);
        if (!o || !o->m_bInPlay || !o->m_Car.m_pBody)
            continue;
        const float d2 = (o->m_Car.m_pBody->m_pose.pos - playerBody->m_pose.pos).LengthSq();
        // Squared distances give the same order as distances and save the square root.
        if (!nearest || d2 < best)
        {
            nearest = o;
            best = d2;
        }
    }
    // If the nearest car is a wreck, the target is left alone; the search does not fall back on
    // the second nearest.
    if (nearest && player->m_bAutoTarget && !nearest->IsWasted() && player->m_pTarget != nearest)
    {
        player->UnhighlightTarget();
        player->m_pTarget = nearest;
        player->m_bTargetInOpponentList = 1;
        player->HighlightTarget();
    }
}

void TAIOpponent::Draw()
{
    if (!m_bInPlay)
        return;
    CarDriver::Draw();
    if (m_bCulled)
    {
        // Adds up frame time while the car is culled; a single frame in view sets it back to zero.
        m_fOutOfViewTimer += kzGame::s_fFrameTime;
        m_bOutOfView = m_fOutOfViewTimer >= kOutOfViewDelay ? 1 : 0;
    }
    else
    {
        m_fOutOfViewTimer = 0.0f;
        m_bOutOfView = 0;
    }
    if (!m_bMayWarp)
        m_bOutOfView = 0;

    if (m_bRespawnPending)
    {
        bool pointSeen = false;
        if (TRender* render = g_pRender)
        {
            // The respawn point is in world coordinates, so the test needs an identity world
            // matrix. State and matrices are restored to leave later drawing unaffected.
            render->PushState();
            render->PushMatrices();
            render->SetWorldIdentity();
            pointSeen = render->SphereVisibleObject(m_RespawnPosition, kRespawnPointRadius) != VIS_HIDDEN;
            render->PopMatrices();
            render->PopState();
        }
        // The car's own view test of this frame, not the delayed flag: a car that may not warp
        // clears that flag, and it must still be able to respawn unseen.
        m_bRespawnHidden = !pointSeen && m_bCulled ? 1 : 0;
    }
}

// --- the think ------------------------------------------------------------------------------------

void TAIOpponent::Think(float dt)
{
    m_fStepLength = dt;
    UpdatePlayerRelation();

    if (m_bRespawnPending)
    {
        if (m_bRespawnHidden)
        {
            if (TRigidBody* body = m_Car.m_pBody)
                body->Wake();
            // If the place is refused, a random section is requested instead. That request clears
            // the hidden flag, so the new place has to pass the view test in Draw before the next
            // attempt.
            if (PlaceCar(m_RespawnPosition, m_RespawnDirection))
            {
                m_bRespawnPending = 0;
                m_bRespawnHidden = 0;
            }
            else
            {
                RespawnAtRandomSection();
            }
            // Set after either outcome, because the old objective belonged to the place the car
            // has left. Think carries on from here in the same step.
            m_bObjectiveFinished = 1;
        }
        else
        {
            m_fRespawnWait += dt;
            // After waiting more than 20 seconds to be unseen, the racer lock is lifted, and from
            // then on OnCarImpact lets the player's hits count again.
            if (m_fRespawnWait > kRacerLockTimeout)
                m_bRacerLock = 0;
            // A hit by a player in sight calls the respawn off and sends the car after the player,
            // unless it has been upside down for more than 5 seconds. The waiting return below
            // skips the clearing of the hit flags at the end, so the hit and the sighting need not
            // fall in the same step.
            if (m_bPlayerInSight && m_bHitByPlayer && m_UpsideDownTime <= kUpsideDownLimit)
            {
                m_bRespawnPending = 0;
                m_bRespawnHidden = 0;
                SetObjective(OBJECTIVE_GET_NEAR_PLAYER, nullptr);
            }
            else
            {
                // Waiting to be unseen: the controls stay as they were.
                return;
            }
        }
    }

    CheckWasted();
    if (IsWasted())
    {
        CheckOutOfWorld();
        return;
    }

    CheckOutOfWorld();
    // The controls start from zero in each step, so nothing stays held from the last one and a
    // suspended car simply coasts.
    m_Car.m_Steer = 0.0f;
    m_Car.m_Throttle = 0.0f;
    m_Car.m_Brake = 0.0f;
    m_bUpsideDown5 = m_UpsideDownTime > kUpsideDownLimit ? 1 : 0;

    SampleStuck();
    const TRigidBody* body = m_Car.m_pBody;
    m_fSpeed = body ? body->m_velocity.Length() : 0.0f;
    UpdateSlowTimers();

    if (m_bMayWarp)
    {
        // Being stuck ends a warp even while the conditions for it still hold. The else keeps a
        // car from entering and leaving within the same step.
        if (!m_bWarping && ShouldWarp())
            EnterWarp();
        else if ((m_bWarping && !ShouldWarp()) || m_bStuck)
            LeaveWarp();
    }

    // A suspended car gives up its place in the route-search queue, as it will not act on a route
    // for now.
    if (IsSuspended())
    {
        LeaveRouteSearchQueue();
    }
    else
    {
        Resume();
        // An unfinished objective is carried on when there was no hit. A hit during it asks for a
        // choice with false, and an objective that is finished, past its deadline or given up asks
        // with true.
        const bool unfinished = !m_bObjectiveFinished && s_Clock <= m_fDeadline && !m_bGiveUp;
        if (!m_bHitByPlayer && unfinished)
            RunObjective(1);
        else
            ChooseObjective(!(m_bHitByPlayer && unfinished));
    }

    // The flags have been acted on by now; clearing them makes an impact count for one full think
    // only.
    m_bHitByPlayer = 0;
    m_bHardHit = 0;
    m_bVeryHardHit = 0;
}

void TAIOpponent::UpdatePlayerRelation()
{
    const TRigidBody* body = m_Car.m_pBody;
    const TRigidBody* playerBody = LocalBody();
    if (!body || !playerBody)
        return;
    const Vec3& own = body->m_pose.pos;
    const Vec3& player = playerBody->m_pose.pos;
    // In the car's own frame, z is how far ahead the player is, which the cops' sight test below
    // relies on.
    body->m_pose.InverseTransformPoint(&m_PlayerLocal, player);
    m_ToPlayer = player - own;
    m_fPlayerDistance = m_ToPlayer.Length();

    // Position and distance are renewed in every step, but the line test runs only when its time
    // has come. Until then the last answer stands.
    if (s_Clock <= m_fNextSightTest)
        return;
    m_bPlayerInSight = 0;
    // Both ends are lifted to eye height so that the line does not run along the road surface
    // itself.
    const Vec3 raise{0.0f, kEyeHeight, 0.0f};
    const bool clear = !IsHit(TStaticCollision::LineTest(own + raise, player + raise, true, false));
    if (!m_bCop)
    {
        // Racers look again after 2 to 2.9 seconds, cops after 0.1 to 1. The random part keeps the
        // cars' line tests from bunching in one step.
        m_fNextSightTest = s_Clock + 2.0f + 0.9f * Rand01();
        m_bPlayerInSight = m_fPlayerDistance < kSightRange && clear ? 1 : 0;
    }
    else
    {
        m_fNextSightTest = s_Clock + 0.1f + 0.9f * Rand01();
        // A cop sees only what is ahead of it, while a racer notices the player on all sides.
        m_bPlayerInSight = m_fPlayerDistance < kSightRange && m_PlayerLocal.z > 0.0f && clear ? 1 : 0;
    }
}

void TAIOpponent::OnCarImpact(CarDriver* other, float strength, bool otherWasAggressor)
{
    if (IsWasted())
        return;
    // Cleared by any impact, even a scrape or one with another car. The last hitter is noted
    // whoever it was; from the next test on only the local player's car counts.
    m_bHitByPlayer = 0;
    m_pLastHitter = other;
    if (strength <= kImpactFloor || !other || other != LocalCar())
        return;
    // The two grades add up: for a racer, 30000 sets only the first flag and 45000 sets both.
    if (strength > m_fHardHit)
        m_bHardHit = 1;
    if (strength > m_fVeryHardHit)
        m_bVeryHardHit = 1;
    if (otherWasAggressor)
    {
        m_bHitByPlayer = 1;
        m_fLastPlayerHit = s_Clock;
        m_fAnger += strength * kAngerPerHit;
        // The voice is only marked as due here; UpdateSounds plays it and resets the timer.
        if (m_fVoiceTimer > kVoiceInterval)
            m_bVoiceDue = 1;
    }
    else if (m_iObjective == OBJECTIVE_PURSUE_AND_TWAT && m_pPursuitTarget == other)
    {
        // The car ran into the player it was chasing: that is its own success, not a hit on it,
        // and it works off anger.
        m_bHitByPlayer = 0;
        m_fLastRam = s_Clock;
        m_fAnger -= strength * kAngerPerRam;
    }
    m_fAnger = std::clamp(m_fAnger, 0.0f, 1.0f);
    // A locked racer shrugs off the player: the hit flags and the anger are wiped, though the time
    // of the hit and a voice already due remain.
    if (m_bRacerLock)
    {
        m_bHitByPlayer = 0;
        m_bHardHit = 0;
        m_bVeryHardHit = 0;
        m_fAnger = 0.0f;
    }
}

// --- respawns and placing -------------------------------------------------------------------------

namespace
{
void BeginRespawn(TAIOpponent& o)
{
    // Only marks the request; the car stays where it is. The callers fill in position and
    // direction straight afterwards, before Draw or Think can read them.
    o.m_ObjectiveText = GetObjectiveName(TAIOpponent::RandomObjectiveVariant(OBJECTIVE_WAIT));
    o.m_bRespawnPending = 1;
    o.m_bRespawnHidden = 0;
    o.m_fRespawnWait = 0.0f;
}
}  // namespace

void TAIOpponent::RespawnAtNearestPathPoint()
{
    const TRigidBody* body = m_Car.m_pBody;
    if (!m_pFinder || !body)
        return;
    float distance = 0.0f, height = 0.0f;
    int32_t point = 0;
    const int32_t section = m_pFinder->NearestSection(body->m_pose.pos, &distance, &point, &height);
    if (section < 0)
        return;
    // A section of 5 points has segments 0 to 3, so point 4 takes its direction from segment 3.
    // The max keeps the upper bound at 0 for a section with a single point.
    const int32_t count = m_pFinder->GetSectionPointCount(section);
    // The last point has no segment of its own: it faces along the one that ends there.
    const int32_t segment = std::clamp(point, 0, std::max(count - 2, 0));
    BeginRespawn(*this);
    // Raised by 2 above the road, so for an upright car the first probe in PlaceCar runs from 7
    // above the road to 3 below it.
    m_RespawnPosition = m_pFinder->GetSectionPoint(section, point) + Vec3{0.0f, kRespawnRaise, 0.0f};
    m_RespawnDirection = m_pFinder->GetVecNormalised(section, segment);
}

void TAIOpponent::RespawnAtRandomSection()
{
    if (!m_pFinder || m_pFinder->GetSectionCount() <= 0)
        return;
    const int32_t count = m_pFinder->GetSectionCount();
    // Guards the index in case the product comes out as the count itself.
    const int32_t section = std::min(int32_t(Rand01() * float(count)), count - 1);
    BeginRespawn(*this);
    m_RespawnPosition = m_pFinder->GetSectionPoint(section, 0) + Vec3{0.0f, kRespawnRaise, 0.0f};
    m_RespawnDirection = m_pFinder->GetVecNormalised(section, 0);
}

void TAIOpponent::RespawnAt(const Vec3& point)
{
    BeginRespawn(*this);
    // The point is used as given, without the raise the other two requests add, and the car keeps
    // its present heading.
    m_RespawnPosition = point;
    m_RespawnDirection = m_Forward;
}

bool TAIOpponent::PlaceCar(const Vec3& point, const Vec3& direction)
{
    TRigidBody* body = m_Car.m_pBody;
    if (!body)
        return false;
    // The first probe follows the car's own up axis. For a car lying on its side that line runs
    // along the ground and may find nothing, so a longer, vertical one follows.
    Vec3 start = point + m_Up * kPlaceProbe;
    Vec3 end = point - m_Up * kPlaceProbe;
    TCollisionHit hit = TStaticCollision::LineTest(start, end, false, false);
    if (!IsHit(hit))
    {
        start = point + Vec3{0.0f, kPlaceFallbackProbe, 0.0f};
        end = point - Vec3{0.0f, kPlaceFallbackProbe, 0.0f};
        hit = TStaticCollision::LineTest(start, end, false, false);
    }
    // The car's own body is no ground to stand on: it leaves the registry for the query.
    const bool registered = TDynamics::GetBodyRegistry().Remove(body);
    const TCollisionHit bodyHit = TDynamics::FindNearestBodyHit(start, end);
    // Put back only if it was there before, so that placing a car does not add a body the registry
    // did not hold. This must happen before any of the returns below.
    if (registered)
        TDynamics::GetBodyRegistry().Append(body);
    if (IsHit(bodyHit))
    {
        // A warping car must not appear inside another; a placed one stands on top of it.
        if (m_bWarping)
            return false;
        hit = bodyHit;
        hit.m_point.y += kOnTopOfBody;
    }
    if (!IsHit(hit))
        return false;

    // The car is stood on the slope it was given: its up axis is the surface normal, not the
    // world's.
    Vec3 up = hit.m_normal;
    vec3_NormalizeInPlace(up);
    Vec3 forward{direction.x, 0.0f, direction.z};
    // A direction that points straight up or down, or is zero, leaves no heading once flattened; z
    // is taken instead, so the cross product has something to work on.
    if (forward.LengthSq() <= 0.0f)
        forward = Vec3{0.0f, 0.0f, 1.0f};
    // On level ground with forward (0, 0, 1) this gives side (1, 0, 0). Forward is then rebuilt
    // from side and up, which tilts it into the slope and makes the three axes perpendicular, as
    // the conversion to a quaternion needs.
    Vec3 side = CrossProduct(up, forward);
    vec3_NormalizeInPlace(side);
    forward = CrossProduct(side, up);
    vec3_NormalizeInPlace(forward);
    Mat33 axes;
    axes.SetRow(0, side);
    axes.SetRow(1, up);
    axes.SetRow(2, forward);
    Pose pose;
    quat_FromMat33(&pose.q, axes);
    pose.q.Normalize();
    // The car's reference point sits on the ground, raised by as much as its shape reaches below
    // it; the body's own position is that point plus its centre of mass.
    float height = 0.0f;
    if (body->m_pShape)
    {
        const AABox& box = body->m_pShape->m_localBox;
        // With a half height of 0.7 and a box centre 0.2 above the reference point, the shape
        // reaches 0.5 below it, and that is the raise. A box wholly above the point needs none.
        height = std::max(0.0f, box.half.y - box.centre.y);
    }
    Vec3 com;
    pose.Rotate(&com, body->m_centreOfMass);
    pose.pos = hit.m_point + up * height + com;
    SetPose(pose);
    // The speed from the old place must not carry over to the new one.
    body->ResetMotion();
    body->Wake();
    return true;
}

bool TAIOpponent::Teleport(const Vec3& point, const Vec3& direction)
{
    // All three must hold for a jump: the car was culled, the player is at least 50 away, and 3
    // seconds have passed since the last one.
    if (!m_bCulled || m_fPlayerDistance < kTeleportMinDistance || s_Clock - m_fLastTeleport < kTeleportInterval)
        return false;
    PlaceCar(point, direction);
    if (TRigidBody* body = m_Car.m_pBody)
        body->Wake();
    m_fLastTeleport = s_Clock;
    return true;
}

bool TAIOpponent::CheckOutOfWorld()
{
    if (s_Clock <= m_fNextOutOfWorldCheck)
        return false;
    // Set before the tests, so the check runs at most once in 10 seconds whatever its outcome.
    // Think also calls it for wrecks, so one that has left the world is brought back too.
    m_fNextOutOfWorldCheck = s_Clock + kOutOfWorldInterval;
    const TRigidBody* body = m_Car.m_pBody;
    if (!body)
        return false;
    // The position is widened to a tiny box so that it can be tested against the world's bounds as
    // a box.
    const AABox car{body->m_pose.pos, Vec3{0.1f, 0.1f, 0.1f}};
    if (car.Overlaps(TStaticCollision::GetWorldBounds()))
        return false;
    if (m_bWarping)
        LeaveWarp();
    RespawnAtRandomSection();
    return true;
}

void TAIOpponent::CheckWasted()
{
    if (m_bWasted || !m_Car.m_Damage.m_bWasted)
        return;
    // Once: from here on the roster's counts see this car among the wasted.
    m_bWasted = 1;
    if (RaceRoster* roster = kzGame::s_pRaceRoster)
        roster->ActivateNextCop();
    PlayerInfo* player = kzGame::s_pLocalPlayer;
    // Comes after m_bWasted is set, so that the choice of the next target already finds this car
    // marked as a wreck.
    if (player && player->m_pTarget == this)
        player->SelectNextTarget();
    // Only a racer's wreck goes up for sale and has its time recorded; a cop's does neither.
    if (!m_bCop)
    {
        if (player)
            player->AddCarForSale(m_DescriptorName.c_str());
        if (g_pRaceProgress)
            g_pRaceProgress->RecordOpponentWasteTime(kzGame::RaceClock());
    }
    DequeueRouteSearch();
    SetRadarMarkerIcon(kWastedIcon);
    CheckOutOfWorld();
    // A wrecked car in mode 3 gives back its share of the common attacker count. The test keeps
    // the count from going below zero here.
    if (m_iMode == 3 && s_pShared && s_pShared->m_iAttackers > 0)
        --s_pShared->m_iAttackers;
    SetObjective(OBJECTIVE_KNACKERED, nullptr);
}

// --- play state -----------------------------------------------------------------------------------

void TAIOpponent::EnterPlay()
{
    if (m_bInPlay)
        return;
    TRigidBody* body = m_Car.m_pBody;
    Resume();
    m_Car.Activate();
    // A cop entering play is set on the ground beneath its drawn position, facing along z. A racer
    // resumes where it stands.
    if (m_bCop && body)
        PlaceCar(body->m_renderPose.pos, Vec3{0.0f, 0.0f, 1.0f});
    m_bInPlay = 1;
}

void TAIOpponent::LeavePlay()
{
    if (!m_bInPlay)
        return;
    m_Car.Deactivate();
    if (TRigidBody* body = m_Car.m_pBody)
        body->Freeze();
    m_bInPlay = 0;
}

void TAIOpponent::SuspendFor(float seconds)
{
    // The later end wins, so a short suspension cannot cut a longer one short.
    m_SuspendedUntil = std::max(m_SuspendedUntil, s_Clock + seconds);
}

void TAIOpponent::Resume()
{
    m_SuspendedUntil = 0.0f;
}

// --- upgrades -------------------------------------------------------------------------------------

int32_t TAIOpponent::AdjustUpgradeLevel(int32_t /*level*/, int32_t playerLevel, bool cop)
{
    // Racers follow the career towards their maximum but are pulled back to a weaker player; cops
    // never drop below their difficulty's minimum.
    static constexpr int32_t kRacerMax[3] = {20, 25, 25};
    // The share of its lead over the player that a racer gives up; it shrinks as the difficulty
    // rises.
    static constexpr float kRacerPull[3] = {0.9f, 0.4f, 0.1f};
    static constexpr float kCopPull[3] = {0.3f, 0.2f, 0.1f};
    static constexpr int32_t kCopMin[3] = {4, 6, 10};
    const int32_t d = Difficulty();
    const float p = CareerProgress();
    if (!cop)
    {
        // On the middle difficulty at the end of the career this is 25. Against a player at level
        // 5, the lead of 20 is cut by 0.4 of itself, 8, which leaves 17. A player at or above the
        // computed level changes nothing.
        int32_t l = int32_t(p * float(kRacerMax[d]));
        if (playerLevel < l)
            l -= int32_t(float(l - playerLevel) * kRacerPull[d]);
        return l;
    }
    // On the lowest difficulty at the end of the career, a player at level 5 pulls a cop from 25
    // to 19. At the start the product is 0 and the minimum of 4, 6 or 10 decides.
    int32_t l = int32_t(p * 25.0f);
    if (playerLevel < l)
        l -= int32_t(float(l - playerLevel) * kCopPull[d]);
    return std::max(l, kCopMin[d]);
}

void TAIOpponent::ResetRouteBudget()
{
    s_bRouteSearched = false;
    if (s_pShared)
        s_pShared->m_bSearchedThisFrame = false;
}

// --- sounds ---------------------------------------------------------------------------------------

void TAIOpponent::UpdateSounds(float dt)
{
    if (!m_bInPlay)
        return;
    const TRigidBody* body = m_Car.m_pBody;
    if (!body)
        return;
    if (s_WastedSample == -2)
        s_WastedSample = Sound_FindSample("CARWASTED");
    // The sound calls take a pointer to three floats in a row, so the address of x stands for the
    // whole vector.
    const float* position = &body->m_pose.pos.x;
    const float* velocity = &body->m_velocity.x;

    if (IsWasted())
    {
        // The impact bit marks the moment of the wreck: the crash sound starts and the engine loop
        // stops. Later calls only move the crash sound along with the wreck, until a negative
        // handle comes back.
        if (m_Car.m_ImpactBits & CAR_IMPACT_WASTED)
        {
            m_iWastedHandle = SendSoundMsg3D(s_WastedSample, 1.0f, kPlay, position, nullptr, 0.0f, -1);
            if (m_iEngineHandle >= 0)
                SendSoundMsg3D(m_Car.m_SampleLoop, 1.0f, kStopRecorded, position, nullptr, 0.0f, m_iEngineHandle);
            m_iEngineHandle = -1;
            m_fEngineRevs = 0.0f;
        }
        else if (m_iWastedHandle >= 0)
        {
            m_iWastedHandle = SendSoundMsg3D(s_WastedSample, 1.0f, kMove, position, nullptr, 0.0f, m_iWastedHandle);
        }
    }
    else if (m_Car.m_SampleLoop >= 0)
    {
        const float revs = std::fabs(m_Car.GetEngineRpm());
        // Smooths the engine note: each call closes half the gap, and a gap of 10 or less is
        // closed at once. From 1000 towards 3000 it goes 2000, 2500, 2750.
        if (std::fabs(revs - m_fEngineRevs) <= 10.0f)
            m_fEngineRevs = revs;
        else
            m_fEngineRevs += std::trunc((revs - m_fEngineRevs) / 2.0f);
        const float volume = m_Car.m_Throttle > 0.01f ? 1.0f : 0.75f;
        // The smoothed revs are scaled by 1/8000, so 4000 gives 0.5. The handle returned is passed
        // in again on the next call, so that the loop is updated under its own handle.
        m_iEngineHandle = SendSoundMsg3D(m_Car.m_SampleLoop, volume, kPlay, position, velocity,
                                         m_fEngineRevs * kPitchPerRev, m_iEngineHandle);
    }

    if (m_bCop && m_Car.m_SampleAux >= 0)
    {
        // This lies outside the wreck test above, so a wasted cop's siren is stopped as well once
        // its objective is none of these three. The stop is sent once, because the handle is then
        // dropped.
        const bool chasing = m_iObjective == OBJECTIVE_PURSUE_AND_TWAT || m_iObjective == OBJECTIVE_GET_NEAR_PLAYER ||
                             m_iObjective == OBJECTIVE_FREE_DRIVING;
        if (chasing)
            m_iSirenHandle = SendSoundMsg3D(m_Car.m_SampleAux, 1.0f, kPlay, position, nullptr, 0.0f, m_iSirenHandle);
        else if (m_iSirenHandle >= 0)
        {
            SendSoundMsg3D(m_Car.m_SampleAux, 1.0f, kStop, position, nullptr, 0.0f, m_iSirenHandle);
            m_iSirenHandle = -1;
        }
    }

    if (m_bVoiceDue)
    {
        m_iVoiceHandle = SendSoundMsg3D(m_iVoiceSample, 1.0f, kOneShot, position, nullptr, 0.0f, -1);
        m_bVoiceDue = 0;
        m_fVoiceTimer = 0.0f;
    }
    else if (m_iVoiceHandle >= 0)
    {
        m_iVoiceHandle = SendSoundMsg3D(m_iVoiceSample, 1.0f, kKeepOneShot, position, nullptr, 0.0f, m_iVoiceHandle);
    }
    // The timer runs only while no voice is sounding, so the 5 seconds between voices are counted
    // from the end of the last one.
    if (m_iVoiceHandle < 0)
        m_fVoiceTimer += dt;
}

// --- debug ----------------------------------------------------------------------------------------

void TAIOpponent::dbg_DrawAIRaceLine()
{
    const TAIPathFinder* path = s_pRacePath;
    if (!s_bDrawRaceLine || !path)
        return;
    const int32_t length = path->GetRaceLineLength();
    for (int32_t i = 0; i < length; ++i)
    {
        const int32_t section = path->GetRaceLineSection(i);
        // Race line entries that name no section of the network are passed over.
        if (section < 0 || section >= path->GetSectionCount())
            continue;
        const int32_t points = path->GetSectionPointCount(section);
        // Draws one arrow for each pair of neighbouring points, so a section with fewer than two
        // draws none.
        for (int32_t k = 0; k + 1 < points; ++k)
        {
            const Vec3& a = path->GetSectionPoint(section, k);
            dbg_AddArrow(a, path->GetSectionPoint(section, k + 1) - a, kRaceLineColour, true);
        }
    }
}

void TAIOpponent::ResetModule()
{
    // Opponents hold absolute times on this clock. One that lived through the reset would wait for
    // the clock to catch up with its old times before its next sight test or world check.
    s_Clock = 0.0f;
    s_PathSteps = 0;
    s_RouteSearches = 0;
    s_bRouteSearched = false;
    s_bDrawRaceLine = false;
}
