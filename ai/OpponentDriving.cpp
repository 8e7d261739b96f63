// Routes, steering, recovery and travel out of view.
#include <algorithm>
#include <cmath>

#include "Core/game/GameLevel.h"
#include "ai/TAIOpponent.h"
#include "ai/TAIPathFinder.h"
#include "gamedata/BleakDB.h"
#include "gamedata/RaceInfo.h"
#include "library/car/CarParts.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "vehicles/HumanDriver.h"

namespace
{
// The fatal checks of the opponent name its source file as the abort report shows it.
constexpr const char* OPPONENT_SOURCE = "AIOpponent.cpp";

// Lies in [0, 1) as long as rnd_Rand stays within 0 to 32767; the durations and odds below count
// on that range.
float Random01()
{
    return float(rnd_Rand()) / 32768.0f;
}

// Objectives come in runs of three consecutive values, so a base of 6 would match 6, 7 and 8.
bool InGroup(int32_t objective, int32_t base)
{
    return objective >= base && objective < base + 3;
}

// Pure yaw: the height of the direction is ignored, so a body posed with it stands level. Angle 0
// faces +z and (1, 0, 0) gives a quarter turn. A direction with no horizontal part gives the
// identity instead of a heading.
Quat HeadingQuat(const Vec3& direction)
{
    Quat q;
    quat_Identity(&q);
    if (direction.x != 0.0f || direction.z != 0.0f)
        quat_RotateUnitAxis(&q, Vec3{0.0f, 1.0f, 0.0f}, std::atan2(direction.x, direction.z));
    return q;
}

// A zero vector comes back as zero rather than being divided by its length, so callers may pass
// two coinciding points.
Vec3 Normalised(const Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 0.0f};
}

// The wanted yaw rate of the steering law: the velocity's heading error against the target
// direction, scaled to the car's yaw rate; 0 at a standstill.
float HeadingYawRate(const Vec3& velocity, float speed, const Vec3& direction)
{
    if (speed <= 0.0001f)
        return 0.0f;
    // The two factors multiply to about 2.83, so for level unit directions the result is 2.83
    // times the sine of the heading error. A velocity of (0, 0, 10) against a direction of (1, 0,
    // 0) gives 10 / 10 * 2.83 = 2.83.
    return (velocity.x * -direction.z + velocity.z * direction.x) * 0.0078125f / speed * 362.04f;
}

const TRigidBody* PlayerBody()
{
    const HumanDriver* player = kzGame::s_pLocalCar;
    return player ? player->m_Car.m_pBody : nullptr;
}

float PlayerSpeed()
{
    const TRigidBody* body = PlayerBody();
    return body ? body->m_velocity.Length() : 0.0f;
}

bool RaceRunning()
{
    const RaceInfo* race = g_pBleakDB ? g_pBleakDB->m_pCurrentRace : nullptr;
    return race && race->m_bCountdownRunning;
}

// The section must have at least one point, since the index is the count less one.
const Vec3& LastPoint(const TAIPath& path, int32_t section)
{
    return path.GetSectionPoint(section, path.GetSectionPointCount(section) - 1);
}

// The unit direction at a point of a section; the last point takes its segment's.
Vec3 DirectionAt(const TAIPath& path, int32_t section, int32_t point)
{
    // Directions belong to segments, one fewer than the points: with 5 points, point 4 is clamped
    // to segment 3. A section without a segment falls back to +z.
    const int32_t segments = path.GetSectionPointCount(section) - 1;
    if (segments <= 0)
        return Vec3{0.0f, 0.0f, 1.0f};
    return path.GetVecNormalised(section, std::clamp(point, 0, segments - 1));
}
}  // namespace

// --- routes ---

void TAIOpponent::PushRouteSection(int32_t section)
{
    // Running over the array is fatal here, whereas AppendRaceLine checks the room first and
    // refuses.
    if (m_iRouteLength >= MAX_ROUTE)
        dbg_AbortAt(OPPONENT_SOURCE, __LINE__);
    m_Route[m_iRouteLength++] = section;
}

// Appends one whole lap that begins at race line index start. The index is not wrapped here: with
// a lap of 10 and start 7 it asks for 7 to 16, so GetRaceLineSection has to accept indices past
// the lap.
bool TAIOpponent::AppendRaceLine(int32_t start)
{
    const int32_t lap = m_pFinder ? m_pFinder->GetRaceLineLength() : 0;
    if (lap <= 0)
        return false;
    // A lap that does not fit is refused whole: a route cut short of the race line would end the
    // race somewhere on the lap.
    if (m_iRouteLength + lap > MAX_ROUTE)
    {
        dbg_Printf("opponent %d: race line of %d sections does not fit behind a route of %d\n", m_iIndex, lap,
                   m_iRouteLength);
        return false;
    }
    for (int32_t i = 0; i < lap; ++i)
        m_Route[m_iRouteLength++] = m_pFinder->GetRaceLineSection(start + i);
    return true;
}

// Grows the route by random successors. On an empty route the section nearest the car goes in
// first and counts as one of them, so a count of 3 gives that section and two more.
void TAIOpponent::ExtendRoute(int32_t count)
{
    if (!m_pFinder)
        return;
    if (m_iRouteLength == 0)
    {
        float distance = 0.0f, height = 0.0f;
        int32_t point = 0;
        const int32_t nearest = m_pFinder->NearestSection(m_Car.m_pBody->m_pose.pos, &distance, &point, &height);
        if (nearest < 0)
            return;
        PushRouteSection(nearest);
        --count;
    }
    for (; count > 0; --count)
    {
        const int32_t next = m_pFinder->RandomNextSection(m_Route[m_iRouteLength - 1]);
        // A section without a successor ends the extension early; the route keeps what it has
        // gained so far.
        if (next < 0)
            return;
        PushRouteSection(next);
    }
}

// Searches a route into scratch slot k and returns the sum of its section lengths, leaving m_Route
// alone so that two candidates can be compared. NO_ROUTE_COST means no usable route; equal ends
// cost 0 and leave the slot empty. With keepGoal false the goal is neither stored nor counted in
// the cost.
float TAIOpponent::SearchScratchRoute(int32_t k, int32_t from, int32_t goal, int32_t excluded, bool keepGoal)
{
    m_iScratchLength[k] = 0;
    if (from == goal)
        return 0.0f;
    if (!m_pFinder->FindRoute(from, goal, excluded))
    {
        // The finder's search state is reset on both ways out after FindRoute, so the next search
        // starts afresh.
        m_pFinder->ResetSearch();
        return NO_ROUTE_COST;
    }
    // The goal node's parent chain runs goal first; count it, then copy it start first.
    const TAISearchNode* goalNode = m_pFinder->GetGoalNode();
    const TAISearchNode* first = keepGoal ? goalNode : (goalNode ? goalNode->m_pParent : nullptr);
    int32_t length = 0;
    // Stops one past MAX_ROUTE, which is enough to tell that the chain does not fit; such a route
    // is then treated as not found.
    for (const TAISearchNode* n = first; n; n = n->m_pParent)
        if (++length > MAX_ROUTE)
            break;
    float cost = NO_ROUTE_COST;
    if (length <= MAX_ROUTE)
    {
        cost = 0.0f;
        int32_t i = length;
        for (const TAISearchNode* n = first; n; n = n->m_pParent)
        {
            // Filling from the back turns the order round: a chain C, B, A of length 3 goes to
            // slots 2, 1, 0 and reads A, B, C.
            m_Scratch[k][--i] = n->m_iSection;
            cost += m_pFinder->GetSectionLength(n->m_iSection);
        }
        m_iScratchLength[k] = length;
    }
    // Must come after the copy, because the loop above still reads the search nodes.
    m_pFinder->ResetSearch();
    return cost;
}

// Replaces the current route and starts it from its first section, so anything to be appended has
// to follow this call.
void TAIOpponent::TakeScratchRoute(int32_t k)
{
    std::copy(m_Scratch[k], m_Scratch[k] + m_iScratchLength[k], m_Route);
    m_iRouteLength = m_iScratchLength[k];
    m_iRouteIndex = 0;
}

// Builds a route from the car to the nearest place on the race line, followed by a full lap from
// there. The old route is dropped at the start, even when no new one is found.
bool TAIOpponent::RouteToRaceLine()
{
    m_iRouteLength = 0;
    m_iRouteIndex = 0;
    if (!m_pFinder)
        return false;
    const Vec3& position = m_Car.m_pBody->m_pose.pos;
    float distance = 0.0f, height = 0.0f;
    int32_t point = 0;
    const int32_t a = m_pFinder->NearestSection(position, &distance, &point, &height);
    const int32_t e = m_pFinder->NearestRaceLineIndex(position, &distance, &point, &height);
    if (a < 0 || e < 0)
        return false;
    // Two searches are made, one from the car's section and one from its twin, each with the other
    // start excluded so that neither route can run through it.
    const int32_t t = m_pFinder->GetTwin(a);
    const int32_t g = m_pFinder->GetRaceLineSection(e);
    // The goal stays out of the searched part: the race line appended behind it begins with it.
    const float cost1 = SearchScratchRoute(0, a, g, t, false);
    const float cost2 = SearchScratchRoute(1, t, g, a, false);
    if (cost1 >= NO_ROUTE_COST && cost2 >= NO_ROUTE_COST)
        return false;
    // The cheaper candidate wins and a tie goes to the car's own section: costs of 120 and 90 take
    // slot 1, 90 and 90 take slot 0. A failed search loses to a successful one because of its
    // NO_ROUTE_COST.
    TakeScratchRoute(cost2 < cost1 ? 1 : 0);
    // The lap begins at index e, whose section is the goal g left out of the scratch route, so g
    // follows the approach exactly once.
    return AppendRaceLine(e);
}

// Routes to the section nearest the target car, goal included. Each failure returns before
// TakeScratchRoute, so the current route survives a failed search.
int32_t TAIOpponent::RouteToCar(CarDriver* target)
{
    if (!m_pFinder || !target || !target->m_Car.m_pBody)
        return ROUTE_SEARCH_FAILED;
    float distance = 0.0f, height = 0.0f;
    int32_t point = 0;
    const int32_t b = m_pFinder->NearestSection(target->m_Car.m_pBody->m_pose.pos, &distance, &point, &height);
    const int32_t c = m_pFinder->NearestSection(m_Car.m_pBody->m_pose.pos, &distance, &point, &height);
    if (b < 0 || c < 0)
        return ROUTE_SEARCH_FAILED;
    const int32_t t = m_pFinder->GetTwin(c);
    const float cost1 = SearchScratchRoute(0, c, b, t, true);
    const float cost2 = SearchScratchRoute(1, t, b, c, true);
    if (cost1 >= NO_ROUTE_COST && cost2 >= NO_ROUTE_COST)
        return ROUTE_SEARCH_FAILED;
    TakeScratchRoute(cost2 < cost1 ? 1 : 0);
    // An empty winner means that the car's section or its twin is already the target's section;
    // the route then becomes that one section.
    if (m_iRouteLength > 0)
        return ROUTE_SEARCH_FOUND;
    m_Route[0] = b;
    m_iRouteLength = 1;
    return ROUTE_SEARCH_SAME_SECTION;
}

// --- following and steering ---

bool TAIOpponent::RespawnWhileUnseen()
{
    // Lying upside down is handled before being stuck and respawns the car where it is; a stuck
    // car is moved to the nearest path point instead.
    if (m_bUpsideDown5)
    {
        RespawnAt(m_Car.m_pBody->m_renderPose.pos);
        return true;
    }
    if (m_bStuck && m_bSampled)
    {
        RespawnAtNearestPathPoint();
        return true;
    }
    return false;
}

// One step of driving along the route. Warping and steering to a point take over first, in that
// order. Otherwise the car's offset is measured, the section is chosen from a point ahead of it,
// and steering and then speed are set.
int32_t TAIOpponent::FollowRoute(bool allowRespawn)
{
    if (m_bWarping)
        return WarpAlongRoute();
    if (m_bSteerToPoint)
        return SteerToPoint(allowRespawn, 1.0f, 0.0f);
    if (m_iRouteLength == 0)
        return ROUTE_DONE;
    TRigidBody* body = m_Car.m_pBody;
    const Vec3 position = body->m_pose.pos;
    const Vec3 velocity = body->m_velocity;
    // Where the car would be after one second at its present velocity, so the look-ahead grows
    // with speed.
    const Vec3 lookAhead = position + velocity;

    int32_t section = -1, point = 0;
    float lateral = 0.0f, lookLateral = 0.0f, toEnd = 0.0f, below = 0.0f;
    if (m_pFinder)
    {
        int32_t fromStart = 0, carPoint = 0;
        float carToEnd = 0.0f, lookBelow = 0.0f;
        if (m_pFinder->NearestRoutePoint(m_Route, m_iRouteLength, position, &fromStart, &carPoint, &lateral, &carToEnd,
                                         &below) >= 0)
        {
            // The search for the look-ahead point decides the section, the point, the distance to
            // the end and the route index; the search above only supplies lateral and below for
            // the car itself.
            int32_t index = m_iRouteIndex;
            section = m_pFinder->NearestRoutePoint(m_Route, m_iRouteLength, lookAhead, &index, &point, &lookLateral,
                                                   &toEnd, &lookBelow);
            if (section >= 0)
                m_iRouteIndex = index;
        }
    }
    // A null finder also ends up here, so the code below may use m_pFinder without a check.
    if (section < 0)
    {
        RespawnAtRandomSection();
        return ROUTE_FAILED;
    }
    m_iSection = section;

    const Vec3 direction = DirectionAt(*m_pFinder, section, point);
    if (m_bOutOfView && s_Clock > 4.0f)
        FaceDirection(direction);
    // Returns at once after a respawn, because the position, section and offsets above belong to
    // the old place.
    if (allowRespawn && m_bOutOfView && RespawnWhileUnseen())
        return ROUTE_DRIVING;

    // A dead zone, so that small offsets do not make the car weave.
    if (std::fabs(lookLateral) < 3.0f)
        lookLateral = 0.0f;
    if (below > 5.0f)
        return ROUTE_FAILED;
    // Between 20 and 200 off the route the car drives freely towards the end of the section, so 50
    // changes the objective; from 200 on the route has failed.
    if (std::fabs(lateral) > 20.0f)
    {
        if (std::fabs(lateral) >= 200.0f)
            return ROUTE_FAILED;
        const Vec3 sectionEnd = LastPoint(*m_pFinder, section);
        SetObjective(OBJECTIVE_FREE_DRIVING, &sectionEnd);
        return ROUTE_DRIVING;
    }

    const float speed = velocity.Length();
    float wanted = 0.0f;
    // The offset adds two thirds of its size to the wanted yaw rate, so 6 adds 4. During a
    // manoeuvre the wanted rate stays 0.
    if (m_iManoeuvre == 0)
        wanted = HeadingYawRate(velocity, speed, direction) + lookLateral / 3.0f * 2.0f;
    m_fWantedYawRate = wanted;
    // The yaw rate error is clamped to 1, which limits the steering to 0.35 either way: wanted 2
    // against an actual 0.5 gives 1.5, clamped to 1, and a steer of -0.35.
    if (speed != 0.0f)
        m_Car.m_Steer = -(std::clamp(wanted - body->m_angularVelocity.y, -1.0f, 1.0f) * 0.35f);

    // Entering the last section finishes the route, before any throttle or brake is set. It also
    // keeps the index + 1 read below inside the route.
    if (m_iRouteIndex >= m_iRouteLength - 1)
        return ROUTE_DONE;
    const float entry = m_pFinder->GetEntrySpeed(m_Route[m_iRouteIndex + 1]);
    float top = m_pFinder->GetTopSpeed(section);
    // With m_bCapCheatSpeed set the cheat speed can only lower the section's top speed; without
    // it, it replaces it.
    if (m_fCheatSpeed > 0.0f)
        top = m_bCapCheatSpeed ? std::min(top, m_fCheatSpeed) : m_fCheatSpeed;
    // The braking distance at a deceleration of 2: from v squared less e squared over 2 * 2. At
    // speed 30 with an entry speed of 10 it is (900 - 100) / 4 = 200, so braking starts when less
    // than 200 remains.
    if (top <= speed || (speed * speed - entry * entry) / 4.0f > toEnd)
        m_Car.m_Brake = 0.6f;
    else
        m_Car.m_Throttle = 0.9f;
    return ROUTE_DRIVING;
}

void TAIOpponent::StartReverse(float duration)
{
    m_fReverseStart = s_Clock;
    m_fReverseDuration = duration;
    // Must run before m_fLastReverseStart is overwritten, as it measures the time since the
    // previous reverse.
    CountRecovery();
    m_iManoeuvre = 1;
    m_fLastReverseStart = s_Clock;
}

// Steers along the line from m_Source to m_Destination, with the same dead zone and steering
// limits as FollowRoute. The result is 0 on both ways out.
int32_t TAIOpponent::SteerToPoint(bool allowRespawn, float throttle, float brake)
{
    TRigidBody* body = m_Car.m_pBody;
    const Vec3 position = body->m_pose.pos;
    float offset = 0.0f;
    TAIPath::SignedDistanceToSegment(m_Source, m_Destination, position, &offset);
    if (std::fabs(offset) < 3.0f)
        offset = 0.0f;
    if (allowRespawn && m_bOutOfView && RespawnWhileUnseen())
        return 0;

    const Vec3 way = m_Destination - m_Source;
    if (DotProduct(way, m_Forward) < 0.0f)
    {
        // Facing against the line starts a reverse of 1.5 to 3.5 seconds in free driving and 4 to
        // 6 otherwise. Once its time is up the manoeuvre ends, and a later step may start another
        // if the car still faces away.
        if (m_iManoeuvre == 0)
            StartReverse(2.0f * Random01() + (InGroup(m_iObjective, OBJECTIVE_FREE_DRIVING) ? 1.5f : 4.0f));
        else if (s_Clock > m_fReverseStart + m_fReverseDuration)
            m_iManoeuvre = 0;
    }

    const Vec3 velocity = body->m_velocity;
    const float speed = velocity.Length();
    float wanted = 0.0f;
    if (m_iManoeuvre == 0)
        wanted = HeadingYawRate(velocity, speed, Normalised(way)) + offset / 3.0f * 2.0f;
    m_fWantedYawRate = wanted;
    if (speed != 0.0f)
        m_Car.m_Steer = -(std::clamp(wanted - body->m_angularVelocity.y, -1.0f, 1.0f) * 0.35f);
    m_Car.m_Brake = brake;
    // Throttle eases off in bends: at the steering limit of 0.35 set above, the factor is 1 - 0.49
    // = 0.51.
    m_Car.m_Throttle = (1.0f - std::fabs(m_Car.m_Steer) * 1.4f) * throttle;
    return 0;
}

// --- recovery ---

void TAIOpponent::Reverse(const Vec3& direction)
{
    // The first 60 percent of the manoeuvre backs up and the rest brakes: a duration of 4 seconds
    // reverses for 2.4 and brakes until 4.
    const float elapsed = s_Clock - m_fReverseStart;
    if (elapsed < 0.6f * m_fReverseDuration)
    {
        m_bDirection = 0;
        m_Car.m_Throttle = 0.6f;
        m_Car.m_Brake = 0.0f;
        // The chance is drawn on each call while backing up; once set, the handbrake stays on
        // until this method ends the manoeuvre.
        if (Random01() < 0.05f)
            m_Car.m_bHandbrake2 = 1;
        const float ahead = DotProduct(direction, m_Forward);
        // For a unit direction, a goal dead ahead needs no steering, one at 45 degrees about 0.29,
        // and one abeam or behind full lock. The side it lies on sets the sign.
        float steer = ahead > 0.0f ? 1.0f - std::fabs(ahead) : 1.0f;
        if (DotProduct(direction, m_Side) < 0.0f)
            steer = -steer;
        m_Car.m_Steer = steer;
        return;
    }
    m_Car.m_Brake = 1.0f;
    m_Car.m_Throttle = 0.0f;
    if (elapsed >= m_fReverseDuration)
    {
        m_Car.m_Brake = 0.0f;
        m_bDirection = 1;
        // The slow timers restart so that CheckStuck does not start the next reverse before the
        // car has had time to pull away.
        m_fSlowTime1 = 0.0f;
        m_fSlowTime5 = 0.0f;
        m_iManoeuvre = 0;
        m_Car.m_bHandbrake2 = 0;
    }
}

void TAIOpponent::ReverseAlongRoute()
{
    const Vec3 position = m_Car.m_pBody->m_pose.pos;
    int32_t section = -1;
    if (m_pFinder)
    {
        int32_t point = 0;
        float distance = 0.0f, height = 0.0f;
        if (m_iRouteLength > 0)
        {
            int32_t index = 0;
            float toEnd = 0.0f;
            section = m_pFinder->NearestRoutePoint(m_Route, m_iRouteLength, position, &index, &point, &distance, &toEnd,
                                                   &height);
        }
        else
        {
            section = m_pFinder->NearestSection(position, &distance, &point, &height);
        }
    }
    if (section < 0)
    {
        RespawnAtRandomSection();
        return;
    }
    // The reverse turns the car's nose towards the end of its section, on the route if there is
    // one and otherwise on the nearest section.
    Reverse(Normalised(LastPoint(*m_pFinder, section) - position));
}

void TAIOpponent::CheckStuck()
{
    if (m_bWarping)
        return;
    // Nothing counts as stuck in the first 10 seconds of the clock. After that it takes more than
    // 2 seconds below speed 1 or more than 10 below speed 5.
    if (s_Clock <= 10.0f || (m_fSlowTime1 <= 2.0f && m_fSlowTime5 <= 10.0f))
        return;
    // IsBlockedAhead stands last because it can also move the destination through SideStep; it
    // runs only when a new reverse is possible.
    if (m_iManoeuvre == 0 && m_bDirection == 1 && IsBlockedAhead())
    {
        StartReverse(2.0f * Random01() + (InGroup(m_iObjective, OBJECTIVE_PURSUE_AND_TWAT) ? 4.0f : 1.5f));
    }
    else if (IsBlockedBehind())
    {
        // Something behind the car ends the reverse early and puts it back into forward.
        m_bDirection = 1;
        m_iManoeuvre = 0;
    }
}

void TAIOpponent::SampleStuck()
{
    if (IsSuspended())
        return;
    const Vec3 position = m_Car.m_pBody->m_pose.pos;
    // Measures the movement since the previous call; the first call only takes a sample. Moving
    // 0.2 or more clears both the timer and the stuck flag.
    if (m_bSampled && (position - m_SampledPosition).Length() < 0.2f)
    {
        m_fStuckTimer += m_fStepLength;
        if (m_fStuckTimer > 5.0f)
            m_bStuck = 1;
    }
    else
    {
        m_fStuckTimer = 0.0f;
        m_bStuck = 0;
    }
    m_SampledPosition = position;
    m_bSampled = 1;
}

void TAIOpponent::UpdateSlowTimers()
{
    m_fSlowTime1 = m_fSpeed >= 1.0f ? 0.0f : m_fSlowTime1 + m_fStepLength;
    m_fSlowTime5 = m_fSpeed >= 5.0f ? 0.0f : m_fSlowTime5 + m_fStepLength;
}

void TAIOpponent::CountRecovery()
{
    // Only a reverse within 27 seconds of the last one adds to the count, and the fourth in a row
    // gives up. After a reset at 40, reverses at 50, 60, 70 and 80 count 1 to 4 and set m_bGiveUp
    // at 80.
    if (s_Clock - m_fLastReverseStart < 27.0f && s_Clock > 27.0f)
    {
        if (++m_iRecoveryCount > 3)
            m_bGiveUp = 1;
    }
    else
    {
        m_iRecoveryCount = 0;
        m_bGiveUp = 0;
    }
}

bool TAIOpponent::IsBlockedAhead()
{
    const Vec3 raise{0.0f, 0.5f, 0.0f};
    const Vec3 start = m_Car.m_pBody->m_pose.pos + raise;
    const TCollisionHit hit = TStaticCollision::LineTest(start, start + m_Forward * 3.0f, false, false);
    if (hit.m_kind != COL_HIT_IMPACT)
        return false;
    if (InGroup(m_iObjective, OBJECTIVE_FREE_DRIVING))
        SideStep(hit.m_normal, true);
    return true;
}

bool TAIOpponent::IsBlockedBehind()
{
    const Vec3 raise{0.0f, 0.5f, 0.0f};
    const Vec3 start = m_Car.m_pBody->m_pose.pos + raise;
    return TStaticCollision::LineTest(start, start - m_Forward * 3.0f, false, false).m_kind == COL_HIT_IMPACT;
}

void TAIOpponent::SideStep(const Vec3& direction, bool fresh)
{
    const int32_t count = m_iSideStepCount;
    // The first hit only arms the side step; the destination moves from the second one on.
    if (count == 0)
    {
        m_iSideStepCount = 1;
        return;
    }
    const Vec3 position = m_Car.m_pBody->m_pose.pos;
    if (count == 1)
        m_fSideSign = DotProduct(m_FirstDestination - position, m_Side) > 0.0f ? -1.0f : 1.0f;
    // Turns the hit normal a quarter turn in the ground plane, giving a direction along the
    // obstacle: (0, 0, 1) becomes (1, 0, 0).
    if (fresh)
        m_SideDirection = Vec3{direction.z, 0.0f, -direction.x};
    // Later hits reach further to one side: counts 1, 2, 3 give 8, 11, 14 with a positive sign and
    // 8, 5, 2 with a negative one, which crosses to the other side at count 4. The count stops at
    // 10, bounding the distance at 35 or -19.
    m_Destination = position + m_SideDirection * (float(count - 1) * m_fSideSign * 3.0f + 8.0f);
    m_iSideStepCount = std::min(count + 1, 10);
}

// --- travel out of view ---

bool TAIOpponent::ShouldWarp()
{
    if (!RaceRunning() || s_bNoWarp || !m_bMayWarp || IsSuspended())
        return false;
    // The two seconds of waiting apply only before a warp; the conditions below are tested during
    // one as well.
    if (!m_bWarping)
    {
        m_fWarpWait += m_fStepLength;
        if (m_fWarpWait < 2.0f)
            return false;
    }
    return !m_bSteerToPoint && !m_bObjectiveFinished && !InGroup(m_iObjective, OBJECTIVE_FREE_DRIVING) &&
           m_bOutOfView && m_fOutOfViewTimer > 5.0f && m_fPlayerDistance > 20.0f;
}

void TAIOpponent::EnterWarp()
{
    // m_bWarpExitPending pairs this method with LeaveWarp, so repeated calls do not deactivate the
    // car twice.
    if (m_bWarpExitPending)
        return;
    if (m_iRouteLength == 0)
    {
        m_bObjectiveFinished = 1;
        return;
    }
    TRigidBody* body = m_Car.m_pBody;
    int32_t section = -1, index = m_iRouteIndex, point = 0;
    if (m_pFinder)
    {
        float lateral = 0.0f, toEnd = 0.0f, height = 0.0f;
        section = m_pFinder->NearestRoutePoint(m_Route, m_iRouteLength, body->m_pose.pos, &index, &point, &lateral,
                                               &toEnd, &height);
    }
    if (section < 0)
    {
        const Vec3 ahead = body->m_pose.pos + m_Forward * 40.0f;
        SetObjective(OBJECTIVE_FREE_DRIVING, &ahead);
        return;
    }
    m_iRouteIndex = index;
    m_iWarpSection = section;
    m_iWarpPoint = point;
    // The smoothing of the warp speed starts from the speed the car had.
    m_fWarpSpeed = m_fPrevWarpSpeed = body->m_velocity.Length();
    m_Car.m_bHandbrake2 = 0;
    m_Car.Deactivate();
    m_bWarping = 1;
    m_bWarpExitPending = 1;
    m_bFirstWarpStep = 1;
}

// Moves the body along the route's points without driving it. Returns 0 while travelling, 1 when
// the route has run out and 2 when the car stands exactly on the next point; both nonzero results
// have left the warp.
int32_t TAIOpponent::WarpAlongRoute()
{
    if (!m_pFinder || m_iRouteIndex >= m_iRouteLength - 1)
    {
        LeaveWarp();
        return 1;
    }
    const TAIPath& path = *m_pFinder;
    const int32_t section = m_Route[m_iRouteIndex];
    // The route index may have changed since the last step; the walk then starts at the new
    // section's first point.
    if (section != m_iWarpSection)
    {
        m_iWarpSection = section;
        m_iWarpPoint = 0;
    }
    const float entry = path.GetEntrySpeed(section);
    float target;
    // On fast or off-line sections a car with m_bNotHeavy set goes a little faster than the
    // player: with the player at 30 and a cruise speed of 25, a cop aims for 35 and another car
    // for 33.
    if (entry > 20.0f || !path.IsOnRaceLine(section))
        target = m_bNotHeavy ? std::max(PlayerSpeed() + (m_bCop ? 5.0f : 3.0f), m_fCruiseSpeed) : m_fCruiseSpeed;
    else
        target = std::min(m_fCruiseSpeed, (entry + path.GetTopSpeed(section)) * 0.5f);
    float speed = target * float(m_Car.GetHealthPercent()) * 0.01f;
    if (m_fPlayerDistance < 45.0f)
        speed *= 0.7f;
    m_fPrevWarpSpeed = m_fWarpSpeed;
    // Closes 30 percent of the gap on each call: from 10 towards 20 it gives 13, then 15.1.
    m_fWarpSpeed = m_fPrevWarpSpeed + (speed - m_fPrevWarpSpeed) * 0.3f;
    const float step = m_fWarpSpeed * m_fStepLength;

    // The point after (section, point) along the route: the next one of the section, or point 1 of
    // the next route section after a section's last point.
    auto following = [&](int32_t routeIndex, int32_t sec, int32_t pt, int32_t* outIndex, int32_t* outPoint) {
        if (pt + 1 < path.GetSectionPointCount(sec))
        {
            *outIndex = routeIndex;
            *outPoint = pt + 1;
            return true;
        }
        if (routeIndex + 1 >= m_iRouteLength)
            return false;
        *outIndex = routeIndex + 1;
        *outPoint = std::min(1, path.GetSectionPointCount(m_Route[routeIndex + 1]) - 1);
        return true;
    };

    const Vec3 position = m_Car.m_pBody->m_pose.pos;
    int32_t nextIndex = 0, nextPoint = 0;
    if (!following(m_iRouteIndex, section, m_iWarpPoint, &nextIndex, &nextPoint))
    {
        LeaveWarp();
        return 1;
    }
    const Vec3 next = path.GetSectionPoint(m_Route[nextIndex], nextPoint);
    const Vec3 toNext = next - position;
    const float distance = toNext.Length();
    if (distance == 0.0f)
    {
        LeaveWarp();
        return 2;
    }
    if (step < distance)
    {
        const Vec3 way = toNext * (1.0f / distance);
        // The heading is set on the first step and again when a point is passed; between points
        // only the position changes.
        if (m_bFirstWarpStep)
            SetBodyPose(position + way * step, way);
        else
            SetBodyPosition(position + way * step);
        m_bFirstWarpStep = 0;
        return 0;
    }

    // Past the point: what is left of the step carries on towards the one after it.
    // Past a section's last point the car is on the next route section, at its point 0 (the same
    // place): the route index moves on with it, so that the route's end is seen as soon as it is
    // entered.
    if (nextPoint == path.GetSectionPointCount(m_Route[nextIndex]) - 1 && nextIndex + 1 < m_iRouteLength)
    {
        ++nextIndex;
        nextPoint = 0;
    }
    m_iRouteIndex = nextIndex;
    m_iWarpSection = m_Route[nextIndex];
    m_iWarpPoint = nextPoint;
    int32_t afterIndex = 0, afterPoint = 0;
    Vec3 placed = next;
    Vec3 facing = toNext * (1.0f / distance);
    if (following(nextIndex, m_iWarpSection, nextPoint, &afterIndex, &afterPoint))
    {
        const Vec3 onward = path.GetSectionPoint(m_Route[afterIndex], afterPoint) - next;
        const float onwardLength = onward.Length();
        if (onwardLength > 0.0f)
        {
            facing = onward * (1.0f / onwardLength);
            // With a step of 5 and the point 3 away, the car lands 2 beyond it. The remainder is
            // capped at the following point, so it cannot overshoot that one.
            placed = next + facing * std::min(step - distance, onwardLength);
        }
    }
    SetBodyPose(placed, facing);
    m_bFirstWarpStep = 0;
    return 0;
}

int32_t TAIOpponent::WarpToPoint()
{
    const float speed = float(m_Car.GetHealthPercent()) * m_fCruiseSpeed * 0.01f;
    const Vec3 position = m_Car.m_pBody->m_pose.pos;
    const Vec3 toGoal = m_Destination - position;
    const float distance = toGoal.Length();
    // Arrival is within 5 of the goal, which also keeps the division below away from zero.
    if (distance < 5.0f)
    {
        LeaveWarp();
        return 1;
    }
    const Vec3 way = toGoal * (1.0f / distance);
    SetBodyPose(position + way * std::min(speed * m_fStepLength, distance), way);
    return 0;
}

// Does nothing unless EnterWarp has run, so it can be called from each end of the warp. Position
// and heading are copied before ResetPose and PlaceCar change the body.
void TAIOpponent::LeaveWarp()
{
    if (!m_bWarpExitPending)
        return;
    TRigidBody* body = m_Car.m_pBody;
    const Vec3 position = body->m_pose.pos;
    const Vec3 forward = m_Forward;
    body->ResetPose();
    // If the car cannot be placed, it goes back to its old position with the orientation left in
    // the body's pose.
    if (!PlaceCar(position, forward))
    {
        Pose pose = body->m_pose;
        pose.pos = position;
        body->SetPose(pose);
    }
    body->Wake();
    body->ResetMotion();
    // A car with m_bNotHeavy set leaves at 10 or more and at most 40, or the player's speed plus 4
    // if that is higher: a player at 50 raises the limit to 54.
    if (m_bNotHeavy)
        m_fWarpSpeed = std::clamp(m_fWarpSpeed, 10.0f, std::max(40.0f, PlayerSpeed() + 4.0f));
    body->m_velocity = forward * m_fWarpSpeed;
    m_Car.m_Throttle = 0.9f;
    m_Car.m_Brake = 0.0f;
    m_bWarping = 0;
    m_bWarpExitPending = 0;
    // ShouldWarp has to count its two seconds again before the next warp.
    m_fWarpWait = 0.0f;
    m_Car.Activate();
}

void TAIOpponent::FaceDirection(const Vec3& direction)
{
    // Turns the car only when it points more than 90 degrees away. Its speed is read before the
    // reset and given back along the new direction, which should be a unit vector.
    if (DotProduct(m_Forward, direction) >= 0.0f)
        return;
    TRigidBody* body = m_Car.m_pBody;
    const float speed = body->m_velocity.Length();
    Pose pose;
    pose.q = HeadingQuat(direction);
    pose.pos = body->m_pose.pos;
    body->SetPose(pose);
    body->ResetMotion();
    body->m_velocity = direction * speed;
    body->Wake();
}

void TAIOpponent::SetBodyPose(const Vec3& point, const Vec3& direction)
{
    Pose pose;
    pose.q = HeadingQuat(direction);
    pose.pos = point;
    m_Car.m_pBody->SetPose(pose);
}

// Keeps the body's orientation, unlike SetBodyPose, which replaces it with a level heading.
void TAIOpponent::SetBodyPosition(const Vec3& point)
{
    Pose pose = m_Car.m_pBody->m_pose;
    pose.pos = point;
    m_Car.m_pBody->SetPose(pose);
}
