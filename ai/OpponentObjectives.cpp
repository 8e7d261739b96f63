/*
 * Keeps the display names of the opponents' objectives and drives an opponent through the
 * objective it is on. ChooseObjective picks a behaviour from damage, anger and sight of the
 * player, SetObjective ends the old one and starts the new, and RunObjective steps the current
 * one. The last two reach the handlers through RunObjectiveHandler, whose phase is 0 to start, 1
 * to step and 2 to end. A handler moves on by calling SetObjective itself or by raising
 * m_bObjectiveFinished. Through s_pShared, which may be null, the opponents share counts of
 * attackers and pursuers and a queue that spreads costly route searches over frames.
 */
#include "ai/OpponentObjectives.h"

#include <algorithm>
#include <cmath>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "ai/TAIOpponent.h"
#include "ai/TAIPathFinder.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "library/car/CarParts.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"

// The order is the objective id: 0 stands alone, then ten groups of three begin at 1, 4, 7 and so
// on up to 28. GroupBase and RandomObjectiveVariant compute with this layout, so an entry added or
// moved must keep the triples whole. The strings are also the lookup keys for the localised texts.
const char* const g_ObjectiveNameKeys[OBJECTIVE_NAME_COUNT] = {
    "eOpponentObjective_None",
    "eOpponentObjective_CompleteRace1",
    "eOpponentObjective_CompleteRace2",
    "eOpponentObjective_CompleteRace3",
    "eOpponentObjective_PursueAndTwat1",
    "eOpponentObjective_PursueAndTwat2",
    "eOpponentObjective_PursueAndTwat3",
    "eOpponentObjective_RunAway1",
    "eOpponentObjective_RunAway2",
    "eOpponentObjective_RunAway3",
    "eOpponentObjective_GetNearPlayer1",
    "eOpponentObjective_GetNearPlayer2",
    "eOpponentObjective_GetNearPlayer3",
    "eOpponentObjective_Levitate1",
    "eOpponentObjective_Levitate2",
    "eOpponentObjective_Levitate3",
    "eOpponentObjective_KnackeredAndFreewheeling1",
    "eOpponentObjective_KnackeredAndFreewheeling2",
    "eOpponentObjective_KnackeredAndFreewheeling3",
    "eOpponentObjective_Frozen1",
    "eOpponentObjective_Frozen2",
    "eOpponentObjective_Frozen3",
    "eOpponentObjective_WaitForSomeHaplessSod1",
    "eOpponentObjective_WaitForSomeHaplessSod2",
    "eOpponentObjective_WaitForSomeHaplessSod3",
    "eOpponentObjective_ReturnToStart1",
    "eOpponentObjective_ReturnToStart2",
    "eOpponentObjective_ReturnToStart3",
    "eOpponentObjective_FreeDriving1",
    "eOpponentObjective_FreeDriving2",
    "eOpponentObjective_FreeDriving3",
};

// Starts out as the keys, so a name can be shown before localisation has run.
TString g_ObjectiveNames[OBJECTIVE_NAME_COUNT] = {
    g_ObjectiveNameKeys[0],  g_ObjectiveNameKeys[1],  g_ObjectiveNameKeys[2],  g_ObjectiveNameKeys[3],
    g_ObjectiveNameKeys[4],  g_ObjectiveNameKeys[5],  g_ObjectiveNameKeys[6],  g_ObjectiveNameKeys[7],
    g_ObjectiveNameKeys[8],  g_ObjectiveNameKeys[9],  g_ObjectiveNameKeys[10], g_ObjectiveNameKeys[11],
    g_ObjectiveNameKeys[12], g_ObjectiveNameKeys[13], g_ObjectiveNameKeys[14], g_ObjectiveNameKeys[15],
    g_ObjectiveNameKeys[16], g_ObjectiveNameKeys[17], g_ObjectiveNameKeys[18], g_ObjectiveNameKeys[19],
    g_ObjectiveNameKeys[20], g_ObjectiveNameKeys[21], g_ObjectiveNameKeys[22], g_ObjectiveNameKeys[23],
    g_ObjectiveNameKeys[24], g_ObjectiveNameKeys[25], g_ObjectiveNameKeys[26], g_ObjectiveNameKeys[27],
    g_ObjectiveNameKeys[28], g_ObjectiveNameKeys[29], g_ObjectiveNameKeys[30],
};

void ResetObjectiveNames()
{
    for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
        g_ObjectiveNames[i] = g_ObjectiveNameKeys[i];
}

void LocaliseObjectiveNames()
{
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings", true);
    if (page == 0)
        return;
    // A name the page lacks keeps its key: it is a debugging aid, not worth a box per name.
    for (int32_t i = 0; i < OBJECTIVE_NAME_COUNT; ++i)
    {
        // An empty result counts as a missing text.
        const TString text = TStringsDatabase::FindText(page, g_ObjectiveNameKeys[i]);
        g_ObjectiveNames[i] = !text.IsEmpty() ? text : TString(g_ObjectiveNameKeys[i]);
    }
}

const TString& GetObjectiveName(int32_t id)
{
    // Static, because the function returns a reference that must outlive the call.
    static const TString empty;
    return id >= 0 && id < OBJECTIVE_NAME_COUNT ? g_ObjectiveNames[id] : empty;
}


// --- the objectives and the route-search queue ----------------------------------------------------

namespace
{
float Rand01()
{
    // Dividing by 32768 and not 32767 keeps a 15-bit random value below 1, so that int32_t(3.0f *
    // Rand01()) cannot reach 3.
    return float(rnd_Rand()) / 32768.0f;
}

// The local player's driver; null without a player or a car.
CarDriver* PlayerDriver()
{
    return kzGame::s_pLocalPlayer ? kzGame::s_pLocalPlayer->m_pVehicle : nullptr;
}

TRigidBody* BodyOf(const CarDriver* driver)
{
    return driver ? driver->m_Car.m_pBody : nullptr;
}

// A missing driver or body gives Vec3{}, which a caller cannot tell from a real position; code
// that cares has to test the driver itself.
Vec3 PositionOf(const CarDriver* driver)
{
    const TRigidBody* body = BodyOf(driver);
    return body ? body->m_pose.pos : Vec3{};
}

Vec3 VelocityOf(const CarDriver* driver)
{
    const TRigidBody* body = BodyOf(driver);
    return body ? body->m_velocity : Vec3{};
}

// Where a pursuer aims: a little ahead of where the target is going.
Vec3 AimPoint(const CarDriver* target, float dt)
{
    // The lead is three steps of travel: at 20 units per second and a step of 0.04 s the point
    // lies 2.4 units ahead.
    return PositionOf(target) + VelocityOf(target) * (dt * 3.0f);
}

Vec3 UnitTowards(const Vec3& from, const Vec3& to)
{
    // Coinciding points have no direction and give Vec3{} instead of a division by zero.
    Vec3 d = to - from;
    const float length = std::sqrt(DotProduct(d, d));
    return length > 0.0f ? d * (1.0f / length) : Vec3{};
}

// The car's health in percent from its engine, transmission and wheel damage; 0 once wasted.
bool SamePoint(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Maps an id to the first of its group of three: for 6, (6 - 1) % 3 is 2, giving 4, and 4 itself
// stays 4. Ids of 0 or less become OBJECTIVE_NONE. Switches and comparisons go through this so
// that the variants of a group behave alike.
constexpr int32_t GroupBase(int32_t id)
{
    return id <= 0 ? OBJECTIVE_NONE : id - (id - 1) % 3;
}
}  // namespace

int32_t TAIOpponent::RandomObjectiveVariant(int32_t base)
{
    // Without a race there is nothing to complete: the racers drive about instead.
    if (kzGame::s_bFreeDriving && base == OBJECTIVE_COMPLETE_RACE)
        base = OBJECTIVE_FREE_DRIVING;
    // The cast truncates to 0, 1 or 2, so base 4 yields 4, 5 or 6 with about equal chance.
    const int32_t id = base + int32_t(3.0f * Rand01());
    return id > OBJECTIVE_FREE_DRIVING + 2 || id < 0 ? OBJECTIVE_COMPLETE_RACE : id;
}

// Changes only the text shown; m_iObjective and the running behaviour stay as they are.
void TAIOpponent::SetObjectiveVariantText(int32_t base)
{
    m_ObjectiveText = GetObjectiveName(RandomObjectiveVariant(base));
}

// Keeps the shared count in step with m_iMode: a change to mode 3 goes with +1 and a change away
// from it with -1. A missed or doubled call would skew the limit ChooseObjective tests against
// s_AggressionLevel.
void TAIOpponent::ChangeAttackers(int32_t delta)
{
    if (s_pShared)
        s_pShared->m_iAttackers += delta;
}

// What argument points to depends on id: the CarDriver to chase for OBJECTIVE_PURSUE_AND_TWAT, a
// Vec3 destination for OBJECTIVE_FREE_DRIVING. Other ids ignore it.
void TAIOpponent::SetObjective(int32_t id, const void* argument)
{
    // The old objective has to end before m_iObjective is overwritten, since RunObjectiveHandler
    // picks the handler from that field. For a pursuit this is where the shared pursuer count goes
    // down again.
    if (m_iObjective != OBJECTIVE_NONE)
        RunObjectiveHandler(2);

    // An opponent flipping between objectives is caught in a loop it cannot drive out of: it goes
    // back to the road instead.
    if (s_Clock - m_fLastChange < 5.0f)
    {
        // Counts changes that come less than 5 seconds after the one before; the eighth in a row
        // triggers the respawn, and a single slower change starts the count again.
        ++m_iQuickChanges;
        if (m_iQuickChanges > 7)
        {
            m_iQuickChanges = 0;
            m_fLastChange = 0.0f;
            RespawnAtNearestPathPoint();
            return;
        }
    }
    else
    {
        m_iQuickChanges = 0;
        m_fLastChange = 0.0f;
    }

    m_bObjectiveFinished = 0;
    m_fLastChange = s_Clock;
    if (!m_bDirection)
        m_bDirection = 1;
    // Must be stored before the start phase at the end, which dispatches on it.
    m_iObjective = id;
    // Between 20 and 60 seconds from now; pursuit and free driving replace it below with fixed
    // spans of 90 and 20 seconds.
    m_fDeadline = s_Clock + 20.0f + 40.0f * Rand01();
    m_fObjectiveStart = s_Clock;

    // Only the first id of a group draws a new text at random; an id that is already a variant
    // leaves the text alone.
    if (id > OBJECTIVE_NONE && id <= OBJECTIVE_FREE_DRIVING && GroupBase(id) == id)
        SetObjectiveVariantText(id);
    if (id == OBJECTIVE_PURSUE_AND_TWAT)
    {
        m_fDeadline = s_Clock + 90.0f;
        m_pPursuitTarget = static_cast<CarDriver*>(const_cast<void*>(argument));
        // Balanced by the decrement in the end phase of PursueAndTwatHandler.
        if (s_pShared)
            ++s_pShared->m_iPursuers;
    }
    else if (id == OBJECTIVE_FREE_DRIVING)
    {
        m_fDeadline = s_Clock + 20.0f;
        // Copied here, before the handler runs, so callers may pass the address of a local. With a
        // null argument the previous m_Destination stays in force.
        if (argument)
            m_Destination = *static_cast<const Vec3*>(argument);
    }
    RunObjectiveHandler(0);
}

// Decides in order of urgency: the attacking turn, then the cases that end the choice at once,
// then flight, then attack, then a default. With allowDefault false the current objective carries
// on unless flight or attack wins its roll.
void TAIOpponent::ChooseObjective(bool allowDefault)
{
    CarDriver* player = PlayerDriver();

    // Racers take turns at attacking the player; the turn ends once the fighting has stopped for
    // longer than the hold.
    if (!m_bCop)
    {
        // The smaller of the two elapsed times, so the more recent of the last player hit and the
        // last ram counts.
        const float t = std::min(s_Clock - m_fLastPlayerHit, s_Clock - m_fLastRam);
        if (t > m_fModeHold)
        {
            if (m_iMode == 3)
            {
                ChangeAttackers(-1);
                m_iMode = 1;
            }
            else if (s_pShared && s_pShared->m_iAttackers < s_AggressionLevel)
            {
                ChangeAttackers(1);
                m_iMode = 3;
                // The hold grows with each turn taken: one of 30 becomes 50, so this turn ends
                // only after more than 50 quiet seconds, and the same longer wait then applies
                // before the next.
                m_fModeHold += 20.0f;
            }
        }
    }

    m_bGiveUp = 0;
    m_iRecoveryCount = 0;

    const int32_t base = GroupBase(m_iObjective);
    if (base == OBJECTIVE_KNACKERED)
        return;
    if (CheckOutOfWorld())
        return;

    const float n = s_Nastiness;
    const bool pursuing = base == OBJECTIVE_PURSUE_AND_TWAT;
    if (m_bVeryHardHit && m_Car.GetHealthPercent() < 20 && m_fPlayerDistance < m_fFleeDistance)
    {
        // Nastier opponents flee less: outside a pursuit the chance is 0.6 at nastiness 0, 0.35 at
        // 0.5 and 0.1 at 1. m_fFleeBonus shifts it during a pursuit.
        const float chance = 0.6f - 0.5f * n + (pursuing ? m_fFleeBonus : 0.0f);
        if (Rand01() < chance)
        {
            m_fAnger = 0.0f;
            SetObjective(OBJECTIVE_RUN_AWAY, nullptr);
            return;
        }
    }

    if (GroupBase(m_iObjective) != OBJECTIVE_RUN_AWAY)
    {
        const bool pursuingPlayer = pursuing && player != nullptr && m_pPursuitTarget == player;
        const bool approaching = base == OBJECTIVE_GET_NEAR_PLAYER;
        const bool byPlayer = player != nullptr && m_pLastHitter == player;
        const bool angry = m_fAnger > m_fAngerThreshold;
        bool attack = false;
        // This roll and the next are independent, so a racer with both hit flags set gets two
        // tries. With n 0.5, a weight of 0.4 and anger 0.3 each succeeds half the time, together
        // three times in four. Cops get only this first one.
        if (m_bHardHit && byPlayer && !pursuingPlayer && !approaching && angry)
            attack = Rand01() < n * m_fNastinessWeight + m_fAnger;
        if (!attack && !pursuingPlayer && !approaching && m_bHitByPlayer && !m_bCop && byPlayer && angry)
            attack = Rand01() < n * m_fNastinessWeight + m_fAnger;
        if (!attack && !pursuingPlayer && !approaching && m_bPlayerInSight && !m_bRacerLock && m_bFirstSighting)
        {
            // Cleared before the roll, so a sighting is judged once, whatever the outcome, until
            // the flag is set again.
            m_bFirstSighting = 0;
            const int32_t pursuers = s_pShared ? s_pShared->m_iPursuers : 0;
            // Anger adds to the chance only while the pursuers number no more than
            // s_AggressionLevel.
            const float q = pursuers < s_AggressionLevel + 1 ? 0.5f * m_fAnger : 0.0f;
            float f = 0.0f;
            if (const TRigidBody* body = BodyOf(player))
            {
                Vec3 playerForward;
                quat_RotateVector(&playerForward, body->m_pose.q, Vec3{0.0f, 0.0f, 1.0f});
                // Compares headings, not positions: opposite headings give -1 and so f = 1, worth
                // a chance of 0.5, while the same heading adds nothing.
                const float dot = DotProduct(playerForward, m_Forward);
                if (dot < 0.0f)
                    f = -dot;
            }
            attack = Rand01() < 0.5f * f + q;
        }
        if (attack)
        {
            SetObjective(OBJECTIVE_GET_NEAR_PLAYER, player);
            return;
        }
    }

    if (!allowDefault)
        return;
    // Sampled opponents attack by mode; for the others the cop flag decides.
    const bool attacker = m_bSampled ? m_iMode == 3 : m_bCop != 0;
    if (attacker)
        SetObjective(OBJECTIVE_GET_NEAR_PLAYER, player);
    else
        SetObjective(OBJECTIVE_COMPLETE_RACE, nullptr);
}

void TAIOpponent::RunObjective(int32_t phase)
{
    // A cop parked out of sight has a sleeping body that would not move under its controls.
    if (m_bCop && m_bInPlay)
        if (TRigidBody* body = GetBody(); body && !body->IsSimulated())
            body->Wake();
    // A queued opponent has no route to follow yet. Its steps are turned into starts, because the
    // start phase of GetNearPlayerHandler is what checks the queue and runs the search when its
    // turn comes.
    if (phase == 1 && GroupBase(m_iObjective) == OBJECTIVE_GET_NEAR_PLAYER)
        if (const TRouteSearchEntry* entry = GetRouteSearchEntry(); entry && entry->m_iState == ROUTE_SEARCH_WAITING)
            phase = 0;
    RunObjectiveHandler(phase);
}

void TAIOpponent::RunObjectiveHandler(int32_t phase)
{
    const int32_t base = GroupBase(m_iObjective);
    // An opponent that goes on to something else must give up its place: only position 1 may
    // search, so an abandoned entry would end up blocking those behind it.
    if (phase == 0 && base != OBJECTIVE_GET_NEAR_PLAYER)
        LeaveRouteSearchQueue();
    switch (base)
    {
    case OBJECTIVE_COMPLETE_RACE:
        CompleteRaceHandler(phase);
        break;
    case OBJECTIVE_PURSUE_AND_TWAT:
        PursueAndTwatHandler(phase);
        break;
    case OBJECTIVE_RUN_AWAY:
        RunAwayHandler(phase);
        break;
    case OBJECTIVE_GET_NEAR_PLAYER:
        GetNearPlayerHandler(phase);
        break;
    case OBJECTIVE_FREE_DRIVING:
        FreeDrivingHandler(phase);
        break;
    default:
        // Knackered and the rest have no work of their own.
        break;
    }
}

void TAIOpponent::CompleteRaceHandler(int32_t phase)
{
    if (phase == 0)
    {
        // Starting only plans the route; the driving begins with the first step.
        if (!RouteToRaceLine())
            m_bObjectiveFinished = 1;
        return;
    }
    if (phase != 1)
        return;
    CheckStuck();
    if (m_iManoeuvre == 1)
    {
        ReverseAlongRoute();
        return;
    }
    // Spinning the wheels off the grid.
    m_Car.m_bHandbrake2 = s_Clock < 4.0f ? 1 : 0;
    const int32_t result = FollowRoute(true);
    if (result == ROUTE_DRIVING)
        return;
    // A route that failed is no loss with the player in view: the racer goes for the player
    // directly, unless SetRacerMode has locked it to racing.
    if (result == ROUTE_FAILED && m_bPlayerInSight && !m_bRacerLock)
        SetObjective(OBJECTIVE_PURSUE_AND_TWAT, PlayerDriver());
    else
        m_bObjectiveFinished = 1;
}

// Backs off for 4 to 6 seconds. While m_iManoeuvre is 1 the pursuit reverses instead of steering,
// and m_fReverseStart keeps it from backing off again for lack of a hit within 10 seconds.
void TAIOpponent::StartPursuitReverse()
{
    m_fReverseStart = s_Clock;
    m_fReverseDuration = 4.0f + 2.0f * Rand01();
    CountRecovery();
    m_fLastReverseStart = s_Clock;
    m_iManoeuvre = 1;
}

void TAIOpponent::PursueAndTwatHandler(int32_t phase)
{
    CarDriver* target = m_pPursuitTarget;
    if (phase == 2)
    {
        m_bSteerToPoint = 0;
        if (s_pShared)
            --s_pShared->m_iPursuers;
        return;
    }
    if (phase == 0)
    {
        // All three timers start at the present, otherwise old times would make the pursuer back
        // off on its first step.
        m_fLastRam = m_fReverseStart = m_fLastFar = s_Clock;
        m_Source = PositionOf(this);
        m_iManoeuvre = 0;
        m_bSteerToPoint = 1;
        m_Destination = AimPoint(target, m_fStepLength);
        return;
    }
    if (!target)
    {
        m_bObjectiveFinished = 1;
        return;
    }

    // Remembers when the player was last more than 30 units away; the time since then is how long
    // the two have been close.
    if (m_fPlayerDistance > 30.0f)
        m_fLastFar = s_Clock;
    // An opponent without the attacking turn drops the chase once it has calmed down, but not
    // within the first 10 seconds.
    if (m_iMode != 3 && m_fAnger < m_fAngerThreshold && s_Clock - m_fObjectiveStart > 10.0f)
    {
        m_bObjectiveFinished = 1;
        return;
    }
    CheckStuck();
    if (m_iManoeuvre == 0)
    {
        // Just rammed, nearly at a standstill and still touching distance away: there is no run-up
        // for another hit, so make room.
        if (s_Clock - m_fLastRam < 1.0f && m_fSpeed < 3.0f && m_fPlayerDistance < 5.0f)
        {
            StartPursuitReverse();
        }
        else if (s_Clock - m_fLastFar < 7.0f || s_Clock - m_fLastRam < 7.0f || s_Clock - m_fReverseStart < 10.0f)
        {
            // Losing sight is tolerated for the first 3 seconds of the pursuit.
            if (!m_bPlayerInSight && s_Clock - m_fObjectiveStart > 3.0f)
            {
                // 200 units is also the limit in FreeDrivingHandler, which would give up at once
                // on a destination farther off.
                if (m_fPlayerDistance >= 200.0f)
                {
                    m_bObjectiveFinished = 1;
                }
                else
                {
                    const Vec3 playerPosition = PositionOf(PlayerDriver());
                    SetObjective(OBJECTIVE_FREE_DRIVING, &playerPosition);
                }
                // Leaves at once, because SetObjective has put the player's position in
                // m_Destination and the aiming below would overwrite it.
                return;
            }
        }
        else
        {
            // Pressed against the player for seven seconds without a real hit: back off and come again.
            StartPursuitReverse();
        }
    }

    m_Source = PositionOf(this);
    m_Destination = AimPoint(target, m_fStepLength);
    if (m_iManoeuvre == 0)
    {
        const TRigidBody* body = GetBody();
        // The null test matters: without it a body nobody has hit would match a target that has no
        // body, and count as a ram.
        if (body && body->m_pLastHitBy && body->m_pLastHitBy == BodyOf(target))
            m_fLastRam = s_Clock;
        SteerToPoint(true, 1.0f, 0.0f);
    }
    else
    {
        Reverse(UnitTowards(m_Source, m_Destination));
    }
}

void TAIOpponent::RunAwayHandler(int32_t phase)
{
    if (phase == 0)
    {
        // Flees for 30 to 90 seconds.
        m_fRunAwayEnd = s_Clock + 30.0f + 60.0f * Rand01();
        float distance = 0.0f, height = 0.0f;
        int32_t point = 0;
        const int32_t section = m_pFinder ? m_pFinder->NearestSection(PositionOf(this), &distance, &point, &height) : -1;
        if (section < 0)
        {
            RespawnAtRandomSection();
            m_bObjectiveFinished = 1;
            return;
        }
        // The old route is dropped and a new one grown from the section nearest the car, so the
        // car does not first drive back to where it left the old one.
        m_iRouteLength = 0;
        m_iRouteIndex = 0;
        PushRouteSection(section);
        m_bSteerToPoint = 0;
        ExtendRoute(12);
        // Following the route once here shows whether it can be driven at all; if not, the
        // objective ends before its first step.
        if (FollowRoute(true) == ROUTE_DRIVING)
        {
            m_iManoeuvre = 0;
            m_fReverseStart = 0.0f;
        }
        else
        {
            m_bObjectiveFinished = 1;
        }
        return;
    }
    if (phase != 1)
        return;
    if (s_Clock > m_fRunAwayEnd)
    {
        m_bObjectiveFinished = 1;
        return;
    }
    CheckStuck();
    if (m_iManoeuvre == 1)
        ReverseAlongRoute();
    else if (FollowRoute(true) != ROUTE_DRIVING)
        m_bObjectiveFinished = 1;
}

void TAIOpponent::GetNearPlayerHandler(int32_t phase)
{
    CarDriver* player = PlayerDriver();
    TRouteSearchEntry* entry = GetRouteSearchEntry();
    // Runs more than once per approach: RunObjective repeats it while the entry waits. The entry
    // goes from idle to waiting to the search's result, and the step phase takes over after that.
    if (phase == 0)
    {
        if (!entry)
        {
            m_bObjectiveFinished = 1;
            return;
        }
        switch (entry->m_iState)
        {
        case ROUTE_SEARCH_IDLE:
            EnqueueRouteSearch(player);
            break;
        case ROUTE_SEARCH_WAITING:
            // One search a frame for all opponents together; the others stay queued and try again
            // later.
            if (s_bRouteSearched || (s_pShared && s_pShared->m_bSearchedThisFrame))
                break;
            // Not at the head of the queue yet: only the text changes, to one of the waiting
            // variants.
            if (entry->m_iPosition != 1)
            {
                SetObjectiveVariantText(OBJECTIVE_WAIT);
                break;
            }
            // The result replaces the waiting state, which stops RunObjective from turning steps
            // into starts. Dequeuing then takes this entry from position 1 to 0 and moves the rest
            // up.
            entry->m_iState = RouteToCar(player);
            DequeueRouteSearch();
            s_bRouteSearched = true;
            if (s_pShared)
                s_pShared->m_bSearchedThisFrame = true;
            ++s_RouteSearches;
            break;
        default:
        {
            // A result left from an earlier approach: act on it rather than search again.
            const int32_t result = entry->m_iState;
            // Back to idle before acting on the result, so that the next approach queues a fresh
            // search.
            entry->m_iState = ROUTE_SEARCH_IDLE;
            entry->m_pTarget = nullptr;
            if (result == ROUTE_SEARCH_FAILED)
            {
                m_bObjectiveFinished = 1;
            }
            else if (m_bPlayerInSight)
            {
                SetObjective(OBJECTIVE_PURSUE_AND_TWAT, player);
            }
            else
            {
                const Vec3 playerPosition = PositionOf(player);
                SetObjective(OBJECTIVE_FREE_DRIVING, &playerPosition);
            }
            break;
        }
        }
        return;
    }
    if (phase != 1)
        return;

    if (entry && entry->m_iState == ROUTE_SEARCH_FAILED)
    {
        m_bObjectiveFinished = 1;
        return;
    }
    // Seeing the player makes the rest of the route pointless.
    if (m_bPlayerInSight)
    {
        SetObjective(OBJECTIVE_PURSUE_AND_TWAT, player);
        return;
    }
    CheckStuck();
    if (m_iManoeuvre == 1)
    {
        ReverseAlongRoute();
        return;
    }
    const int32_t result = FollowRoute(true);
    // The route led to where the player was when it was searched. If the player has moved on but
    // is within 200 units, drive straight for the present position; farther away, give up so that
    // a new choice is made.
    if (result == ROUTE_DONE)
    {
        if (m_bPlayerInSight)
        {
            SetObjective(OBJECTIVE_PURSUE_AND_TWAT, player);
        }
        else if (m_fPlayerDistance < 200.0f)
        {
            const Vec3 playerPosition = PositionOf(player);
            SetObjective(OBJECTIVE_FREE_DRIVING, &playerPosition);
        }
        else
        {
            m_bObjectiveFinished = 1;
        }
    }
    else if (result == ROUTE_FAILED)
    {
        m_bObjectiveFinished = 1;
    }
}

void TAIOpponent::FreeDrivingHandler(int32_t phase)
{
    if (phase == 0)
    {
        m_fReverseStart = m_fLastRam = m_fLastFar = s_Clock;
        m_Source = PositionOf(this);
        m_iManoeuvre = 0;
        // Keeps the real destination while m_Destination may be moved to side-step points.
        m_FirstDestination = m_Destination;
        return;
    }
    if (phase != 1)
        return;

    CarDriver* player = PlayerDriver();
    if (m_iMode == 3 && m_bPlayerInSight)
        SetObjective(OBJECTIVE_PURSUE_AND_TWAT, player);

    m_Source = PositionOf(this);
    const Vec3 toDestination = m_Destination - m_Source;
    // Squared distance, so the limits below are squares too: 40000 is 200 units and 25 is 5 units.
    const float d2 = DotProduct(toDestination, toDestination);
    if (d2 > 40000.0f)
    {
        m_bObjectiveFinished = 1;
        return;
    }
    // Brake when the distance left is shorter than what stopping from this speed takes.
    const float stopping = (m_fSpeed * m_fSpeed - 64.0f) / 4.0f;
    // Squaring stopping loses its sign, hence the separate test for speeds above 8: at rest it is
    // -16 and would otherwise brake within 16 units. At speed 20 it is (400 - 64) / 4 = 84, so
    // braking starts 84 units out.
    float brake = d2 < stopping * stopping && m_fSpeed > 8.0f ? 0.4f : 0.0f;
    const float throttle = 0.7f;
    if (d2 < 25.0f)
    {
        // An exact comparison is enough, since m_FirstDestination is a plain copy of
        // m_Destination.
        if (SamePoint(m_Destination, m_FirstDestination))
        {
            m_bObjectiveFinished = 1;
            return;
        }
        // At a side-step point: back to the real destination when nothing stands in the way, else
        // further aside.
        const TCollisionHit hit = TDynamics::LineTestWorld(m_Source, m_Destination);
        if (hit.m_kind == COL_HIT_NONE)
        {
            // The brake value was worked out for the side-step point just reached, so it is
            // dropped along with that point.
            m_Destination = m_FirstDestination;
            m_iSideStepCount = 0;
            brake = 0.0f;
        }
        else
        {
            SideStep(m_SideDirection, false);
        }
    }
    if (m_iSideStepCount > 10)
        m_iSideStepCount = 0;

    CheckStuck();
    if (m_bWarping)
        WarpToPoint();
    else if (m_iManoeuvre == 0)
        SteerToPoint(true, throttle, brake);
    else
        Reverse(UnitTowards(m_Source, m_Destination));
}

// Pins the opponent to racing. The huge hold keeps ChooseObjective from giving it an attacking
// turn, the huge threshold keeps it from counting as angry, and m_bRacerLock rules out attacks on
// sight.
void TAIOpponent::SetRacerMode()
{
    m_bRacerLock = 1;
    m_fAnger = 0.0f;
    m_bObjectiveFinished = 1;
    // Gives back the attacking turn only if it held one, and before m_iMode is overwritten.
    if (m_iMode == 3)
        ChangeAttackers(-1);
    m_iMode = 1;
    m_fModeHold = 1.0e10f;
    m_fAngerThreshold = 1.0e9f;
    SetObjectiveVariantText(OBJECTIVE_COMPLETE_RACE);
}

void TAIOpponent::SetAttackMode()
{
    // Already attacking, and so already counted: adding it again would use up a second place.
    if (m_iMode == 3)
        return;
    m_bObjectiveFinished = 1;
    m_iMode = 3;
    ChangeAttackers(1);
    m_fModeHold = 1.0e10f;
    SetObjectiveVariantText(OBJECTIVE_GET_NEAR_PLAYER);
}

// The entry belongs to the shared array and is found by the opponent's own index. A non-null
// result also proves that s_pShared and m_pSearches are set, which the queue methods rely on.
TRouteSearchEntry* TAIOpponent::GetRouteSearchEntry() const
{
    if (!s_pShared || !s_pShared->m_pSearches || m_iIndex < 0 || m_iIndex >= s_pShared->m_iSearchCount)
        return nullptr;
    return &s_pShared->m_pSearches[m_iIndex];
}

void TAIOpponent::EnqueueRouteSearch(CarDriver* target)
{
    TRouteSearchEntry* entry = GetRouteSearchEntry();
    if (!entry)
        return;
    // Entries outside the queue hold position 0, so an empty queue gives position 1, and positions
    // 1, 2 and 0 give 3.
    int32_t last = 0;
    for (int32_t i = 0; i < s_pShared->m_iSearchCount; ++i)
        last = std::max(last, s_pShared->m_pSearches[i].m_iPosition);
    entry->m_iPosition = last + 1;
    entry->m_pTarget = target;
    entry->m_iState = ROUTE_SEARCH_WAITING;
}

void TAIOpponent::DequeueRouteSearch()
{
    if (!s_pShared || !s_pShared->m_pSearches)
        return;
    // Takes out the head by moving everyone up: 1, 2, 0, 3 becomes 0, 1, 0, 2. Zeros are skipped,
    // as they are not queued and must not turn negative.
    for (int32_t i = 0; i < s_pShared->m_iSearchCount; ++i)
        if (s_pShared->m_pSearches[i].m_iPosition != 0)
            --s_pShared->m_pSearches[i].m_iPosition;
}

void TAIOpponent::LeaveRouteSearchQueue()
{
    TRouteSearchEntry* entry = GetRouteSearchEntry();
    if (!entry || entry->m_iState != ROUTE_SEARCH_WAITING)
        return;
    // Saved before the entry is cleared, as the loop needs it to close the gap: when 2 leaves 1,
    // 2, 3, the last moves up to 2 and the first keeps its place.
    const int32_t position = entry->m_iPosition;
    entry->m_iState = ROUTE_SEARCH_IDLE;
    entry->m_iPosition = 0;
    entry->m_pTarget = nullptr;
    for (int32_t i = 0; i < s_pShared->m_iSearchCount; ++i)
        if (s_pShared->m_pSearches[i].m_iPosition > position)
            --s_pShared->m_pSearches[i].m_iPosition;
}
