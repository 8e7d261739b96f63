// Tests and waits of the script, and the position references they and the cameras resolve.
#include <strings.h>

#include <cmath>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "ai/Pathfollower.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "ai/TAIOpponent.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/props/AnimatedProp.h"
#include "library/props/AnimatedPropList.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// CLOSESTPEDPOS searches again after this long.
constexpr float kPedSearchInterval = 2.0f;
// Compared with squared distances, so a pedestrian has to be within 100000 units of the car to be
// picked at all.
constexpr float kPedSearchStart = 1.0e10f;
// The point a pedestrian record names stands this high above its feet.
constexpr Vec3 kPedRaise{0.0f, 1.0f, 0.0f};
// The teleport guards a scripted move satisfies: far from the player, and long after the last one.
constexpr float kTeleportDistance = 999999.0f;
// Subtracted from the opponents' clock, not from a date of the opponent's own: at clock 50 the
// last teleport is made to read 44.
constexpr float kTeleportAge = 6.0f;
// Goes into the log line when an opponent refuses the move and has no effect on the move itself.
constexpr const char* kTeleportReason = "Mission SET_VECTOR did it";

// Guards the per-slot arrays. kSlots itself is already out of range, and so is the -1 that stands
// for "none" or for the player.
bool InSlots(int32_t index) { return index >= 0 && index < Mission::kSlots; }

CarDriver* PlayerCar() { return kzGame::s_pLocalCar; }

// Null when there is no local car or the car has no body, so callers make one check for both.
TRigidBody* PlayerBody()
{
    CarDriver* car = PlayerCar();
    return car != nullptr ? car->m_Car.m_pBody : nullptr;
}

// Null both when there is no database and when no race is current; the tests that use it then
// fail.
RaceInfo* CurrentRace() { return g_pBleakDB != nullptr ? g_pBleakDB->m_pCurrentRace : nullptr; }

// The offset turned into the pose's frame (its orientation's rows are the axes).
Vec3 Turned(const Quat& q, const Vec3& offset)
{
    Mat33 m;
    quat_ToMat33(q, &m);
    // An offset of (0, 0, 5) becomes five times row 2, a point five units along the body's own z
    // axis, whichever way it faces in the world.
    return m.Row(0) * offset.x + m.Row(1) * offset.y + m.Row(2) * offset.z;
}

Vec3 Difference(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
// Left squared because the pedestrian search compares distances with each other; the proximity
// test takes the root itself, since its limit is a plain distance.
float LengthSq(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
}  // namespace

// --- position references -------------------------------------------------------------------------

Vec3 Mission::ResolvePosition(MissionPosRef& ref)
{
    // An index outside the slots turns the offset into the point itself: CARPOS with index -1 and
    // offset (1, 2, 3) yields (1, 2, 3), wherever the car is. The check also covers the direct
    // reads of m_vVecArray below. CLOSESTPEDPOS is let through because its index is a pedestrian's
    // number plus one, not a slot.
    if (ref.kind != CLOSESTPEDPOS && !InSlots(ref.index) && !(ref.kind == PROPPOS || ref.kind == PROPPOSTRANSFORM))
    {
        ref.base = ref.offset;
        ref.result = ref.offset;
        return ref.result;
    }
    // A prop index is an index into the level's props, not a slot; -1 names no prop.
    if ((ref.kind == PROPPOS || ref.kind == PROPPOSTRANSFORM) && ref.index < 0)
    {
        ref.base = Vec3{0.0f, 0.0f, 0.0f};
        ref.result = ref.offset;
        return ref.result;
    }

    // Prop and pedestrian indices reach this point without being slots, so each lookup checks the
    // range again and gives null instead of reading past the array.
    TAIOpponent* opponent = InSlots(ref.index) ? m_pOpponents[ref.index] : nullptr;
    TRigidBody* opponentBody = opponent != nullptr ? opponent->GetBody() : nullptr;
    MovableObject* object = InSlots(ref.index) ? m_pDingables[ref.index] : nullptr;
    TRigidBody* objectBody = object != nullptr ? object->m_pBody : nullptr;
    Pathfollower* follower = InSlots(ref.index) ? m_pFollowers[ref.index] : nullptr;
    TRigidBody* car = PlayerBody();

    // Each case either sets the base and the result from what it names, or, when that is gone,
    // leaves both as they were: the record goes on yielding its last point.
    auto plain = [&ref](const Vec3& base) {
        // The offset is added along the world axes here; the TRANSFORM kinds turn it into the
        // body's frame first.
        ref.base = base;
        ref.result = base + ref.offset;
    };
    switch (ref.kind)
    {
        case CARPOS:
        case CARPOSOFFSET:
            if (car)
                plain(car->m_pose.pos);
            break;
        case CARTRANSFORM:
            if (car)
            {
                // With the car at (100, 0, 50) and its row 2 equal to (1, 0, 0), an offset of (0,
                // 0, 5) gives (105, 0, 50).
                ref.base = car->m_pose.pos;
                ref.result = ref.base + Turned(car->m_pose.q, ref.offset);
            }
            else
            {
                // Unlike CARPOS, this kind does not keep its last point when the car is gone: the
                // offset is then taken as a world position.
                ref.base = Vec3{0.0f, 0.0f, 0.0f};
                ref.result = ref.offset;
            }
            break;
        case OPPONENTTRANSFORM:
            if (opponentBody)
            {
                ref.base = opponentBody->m_pose.pos;
                ref.result = ref.base + Turned(opponentBody->m_pose.q, ref.offset);
            }
            break;
        // Read as a source, both kinds give the car's velocity plus the offset. They differ as
        // destinations in SetVector, where one adds to the velocity and the other replaces it.
        case CARIMPULSE:
        case CARVELOCITY:
            if (car)
                plain(car->m_velocity);
            break;
        case OPPONENTPOS:
        case OPPONENTPOSOFFSET:
            if (opponentBody)
                plain(opponentBody->m_pose.pos);
            break;
        case OPPONENTVEL:
            if (opponentBody)
                plain(opponentBody->m_velocity);
            break;
        case FOLLOWERPOS:
        case FOLLOWERPOSOFFSET:
            if (follower)
                plain(follower->GetMatrix().pos);
            break;
        // Asks the object itself, so it works for one without a rigid body; DINGABLEANGULARV reads
        // the body and keeps its last value when there is none.
        case DINGABLE_ANGULAR:
            if (object)
                plain(object->GetAngularVelocity());
            break;
        case DINGABLEPOS:
            if (objectBody)
                plain(objectBody->m_pose.pos);
            break;
        case DINGABLEVELOCITY:
            if (objectBody)
                plain(objectBody->m_velocity);
            break;
        case DINGABLEANGULARV:
            if (objectBody)
                plain(objectBody->m_angularVelocity);
            break;
        case VECARRAY:
        case VECARRAYOFFSET:
        case VECARRAYMINUS:
            plain(m_vVecArray[ref.index]);
            break;
        case VECARRAYPRODUCT:
        {
            const Vec3& v = m_vVecArray[ref.index];
            ref.base = v;
            // The offset scales each component: (2, 3, 4) with offset (1, 0, 0.5) gives (2, 0, 2).
            // The base keeps the vector as it was before scaling.
            ref.result = Vec3{v.x * ref.offset.x, v.y * ref.offset.y, v.z * ref.offset.z};
            break;
        }
        case PROPPOS:
        case PROPPOSTRANSFORM:
        {
            TAnimatedPropList* props = kzGame::s_pAnimatedProps;
            AnimatedProp* prop = props != nullptr ? props->GetProp(ref.index) : nullptr;
            if (!prop)
                break;
            const Mat34 pose = prop->GetMatrix();
            ref.base = pose.pos;
            // PROPPOS leaves the offset in world axes, while PROPPOSTRANSFORM lets it turn with
            // the prop, by the same row rule as Turned.
            if (ref.kind == PROPPOS)
                ref.result = ref.base + ref.offset;
            else
                ref.result = ref.base + pose.rot.Row(0) * ref.offset.x + pose.rot.Row(1) * ref.offset.y +
                             pose.rot.Row(2) * ref.offset.z;
            break;
        }
        case VECTOR:
            // The numbers themselves, at every resolution.
            ref.base = Vec3{0.0f, 0.0f, 0.0f};
            ref.result = ref.offset;
            break;
        case CLOSESTPEDPOS:
        {
            PedManager* peds = kzGame::s_pPedManager;
            // An index of -1 switches the search off for this record. In that case, and without a
            // car or any pedestrians, the record keeps its last point.
            if (ref.index == -1 || !car || !peds || peds->NumPeds() <= 0)
                break;
            // Index 0 means nobody is picked yet, and that searches at once whatever the timer
            // says. Otherwise the earlier pick is kept until the timer runs out. The timer belongs
            // to the mission, not the record, so a search for one record also delays the next
            // search for another.
            if (m_fPedSearchTimer <= 0.0f || ref.index == 0)
            {
                const Vec3 from = car->m_pose.pos;
                float best = kPedSearchStart;
                for (int32_t i = 0; i < peds->NumPeds(); ++i)
                {
                    const Pedestrian* ped = peds->GetPed(i);
                    // Dead and inactive pedestrians are passed over while searching, but the
                    // current pick is not checked again between searches: one that dies stays the
                    // target until the next search.
                    if (!ped || !ped->m_bActive || ped->m_bDead)
                        continue;
                    const float d = LengthSq(Difference(ped->m_ModelFrame.pos, from));
                    // Strictly nearer, so of two at the same distance the one with the lower
                    // number wins.
                    if (d < best)
                    {
                        best = d;
                        // Stored one higher to leave 0 free for "nobody": pedestrian 4 is kept as
                        // 5 and fetched below as 5 - 1. If no candidate qualifies, the index keeps
                        // its earlier value.
                        ref.index = i + 1;
                    }
                }
                // Restarted even when the search found nobody; a record still at index 0 searches
                // again anyway.
                m_fPedSearchTimer = kPedSearchInterval;
            }
            const Pedestrian* ped = ref.index > 0 ? peds->GetPed(ref.index - 1) : nullptr;
            if (ped)
                ref.base = ped->m_ModelFrame.pos + kPedRaise;
            else
            {
                // The picked pedestrian no longer exists. Going back to 0 makes the next
                // resolution search without waiting for the timer; this one yields the origin.
                ref.index = 0;
                ref.base = Vec3{0.0f, 0.0f, 0.0f};
            }
            // The record's offset plays no part for this kind; kPedRaise is the one shift applied.
            ref.result = ref.base;
            break;
        }
        default:  // VECLIST and words outside the table: nothing computed
            // The base is whatever an earlier resolution or the reader left in the record, so
            // repeated calls give the same point as long as the offset stays the same.
            ref.result = ref.base + ref.offset;
            break;
    }
    return ref.result;
}

// Writes the resolved source into the thing the destination names. The destination needs a valid
// slot index even for the car kinds, which do not otherwise use it; without one, nothing is
// resolved or written.
void Mission::SetVector(MissionPosRef& destination, MissionPosRef& source)
{
    const int32_t index = destination.index;
    if (!InSlots(index))
        return;
    // Copied before anything is changed, so source and destination may name the same object:
    // adding an offset to the car's own position works from the old position.
    const Vec3 value = ResolvePosition(source);
    TRigidBody* car = PlayerBody();
    TAIOpponent* opponent = m_pOpponents[index];
    MovableObject* object = m_pDingables[index];
    TRigidBody* objectBody = object != nullptr ? object->m_pBody : nullptr;
    switch (destination.kind)
    {
        case CARPOS:
            if (car)
            {
                car->m_pose.pos = value;
                // The car also loses its old heading and tilt: a scripted position puts it down in
                // the identity orientation.
                quat_Identity(&car->m_pose.q);
                car->ResetMotion();
            }
            break;
        case CARIMPULSE:
            if (car)
                car->m_velocity += value;
            break;
        case CARVELOCITY:
            if (car)
            {
                // The car is turned to face along its new velocity, measured from the z axis: (0,
                // 0, 10) gives angle 0 and (10, 0, 0) a quarter turn. The vertical part does not
                // affect the angle.
                quat_RotateUnitAxis(&car->m_pose.q, Vec3{0.0f, 1.0f, 0.0f}, std::atan2(value.x, value.z));
                car->ResetMotion();
                // Written after ResetMotion so that the reset cannot disturb the new velocity.
                car->m_velocity = value;
            }
            break;
        case OPPONENTPOS:
            if (opponent)
            {
                // These fields have to be in place before Teleport is called. It may still refuse,
                // in which case the refusal is logged, the script is not told, and the fields keep
                // these values.
                opponent->m_fPlayerDistance = kTeleportDistance;
                opponent->m_bCulled = 1;
                opponent->m_fLastTeleport = TAIOpponent::s_Clock - kTeleportAge;
                if (!opponent->Teleport(value, Vec3{1.0f, 0.0f, 0.0f}))
                    dbg_Printf("mission: teleport refused (%s)\n", kTeleportReason);
            }
            break;
        case FOLLOWERPOS:
            if (Pathfollower* follower = m_pFollowers[index])
                follower->SetPosition(value.x, value.y, value.z);
            break;
        case DINGABLE_ANGULAR:
            // Only the length counts, the direction is dropped: (3, 0, 4) sets a spin speed of 5.
            if (object)
                object->SetSpinSpeed(std::sqrt(LengthSq(value)));
            break;
        case DINGABLEPOS:
            // The position goes through the object, whereas the two velocity kinds below write
            // straight to its body and do nothing when it has none.
            if (object)
                object->SetPosition(value);
            break;
        case DINGABLEVELOCITY:
            if (objectBody)
                objectBody->m_velocity = value;
            break;
        case DINGABLEANGULARV:
            if (objectBody)
                objectBody->m_angularVelocity = value;
            break;
        case VECARRAY:
            m_vVecArray[index] = value;
            break;
        // Kinds without a case above, such as CARTRANSFORM or VECARRAYOFFSET, can be read but not
        // written; the source has still been resolved by then.
        default:
            break;
    }
}

// --- reading a test --------------------------------------------------------------------------------

void Mission::ReadTest(int32_t command)
{
    // Takes the command's arguments from the script, in script order, into members that
    // EvaluateTest reads. The tests share these members, so the arguments of one test last only
    // until another test that uses the same members is read.
    switch (command)
    {
        case TOKEN_TEST_LAST_FORCE:
            m_fTestForce = GetFloat();
            break;
        case TOKEN_TEST_LAST_FORCE_FOLLOWER:
            // Not checked against the slots here; EvaluateTest does that and reports a follower
            // that does not exist.
            m_nTestIndex = GetInt();
            m_fTestForce = GetFloat();
            break;
        case TOKEN_TEST_TIMER:
            m_nTestTimer = GetInt();
            // A timer that does not exist cannot be waited for: the test counts as passed.
            if (!InSlots(m_nTestTimer))
                m_nCommand = TOKEN_NONE;
            break;
        case TOKEN_TEST_OPPONENT_STATUS:
        case TOKEN_TEST_DINGABLE_STATUS:
            m_nTestIndex = GetInt();
            break;
        case TOKEN_TEST_USABLE_POWERUP_COUNT:
        {
            PowerupManager* powerups = kzGame::s_pPowerups;
            if (!powerups)
            {
                ReportError("TOKEN_TEST_USABLE_POWERUP_COUNT: No powerup manager found.");
                break;
            }
            // The name is turned into a type number once, at reading, so each evaluation works
            // with the number alone.
            m_nTestType = powerups->FindTypeByInternalName(GetString().c_str());
            m_nTestCount = GetInt();
            break;
        }
        case TOKEN_TEST_USE_POWERUP:
        {
            PowerupManager* powerups = kzGame::s_pPowerups;
            if (!powerups)
            {
                ReportError("TOKEN_TEST_USE_POWERUP: No powerup manager found.");
                break;
            }
            m_nTestType = powerups->FindTypeByInternalName(GetString().c_str());
            break;
        }
        case TOKEN_TEST_OBJECT:
            // The keyword decides which arguments follow. An unknown one reads nothing more, and
            // its evaluation fails unless tests are forced.
            m_nTestKind = LookupKeyword(GetString().c_str(), s_ObjectTests);
            switch (m_nTestKind)
            {
                case TEST_NAME:
                    m_nTestIndex = GetInt();
                    m_TestName = GetString();
                    break;
                case TEST_STATUS:
                case TEST_CARSWAPPER:
                    m_nTestIndex = GetInt();
                    break;
                case TEST_SV:
                    m_nTestIndex = GetInt();
                    // Besides returning the point, this leaves the reference in POSREF_A, which
                    // EvaluateTest resolves afresh so that the point can follow a moving object.
                    m_vTestPos = GetPosition(m_PosRefs[POSREF_A]);
                    break;
                default:
                    break;
            }
            break;
        case TOKEN_TEST_PROP_STATUS:
            m_TestName = GetString();
            break;
        case TOKEN_TEST_PROXIMITY:
            // The returned points are dropped on purpose: the two references are what matters,
            // since both ends may move before the test passes.
            GetPosition(m_PosRefs[POSREF_A]);
            GetPosition(m_PosRefs[POSREF_B]);
            m_fTestValue = GetFloat();
            break;
        case TOKEN_TEST_LEVEL_NAME:
        {
            const TString name = GetString();
            const RaceInfo* race = CurrentRace();
            // The answer is settled here and kept as 1 or 0 in m_nTestKind, the member TEST_OBJECT
            // uses for its keyword. Case is ignored; free driving, or having no current race,
            // gives 0.
            m_nTestKind = race != nullptr && !kzGame::s_bFreeDriving &&
                                  strcasecmp(name.c_str(), race->m_Name.c_str()) == 0
                              ? 1
                              : 0;
            break;
        }
        case TOKEN_TEST_VAR:
            m_fTestValue = GetFloat();
            break;
        case TOKEN_TEST_PED_COUNT:
            m_nTestType = GetInt();
            m_nTestCount = GetInt();
            break;
        case TOKEN_TEST_PED_COUNT_SV:
            m_nTestIndex = GetInt();
            m_nTestCount = GetInt();
            break;
        default:  // TEST_GAME_TIME, TEST_INGAME_STATE and the waits read nothing
            break;
    }
}

// --- evaluating a test -----------------------------------------------------------------------------

namespace
{
// The car a TEST_OBJECT slot names: the player's for -1, else the opponent's in the slot.
CarDriver* ObjectTestCar(int32_t slot, TAIOpponent* const* opponents)
{
    // -1 has to be handled before the slot check, which would reject it.
    if (slot == -1)
        return PlayerCar();
    return InSlots(slot) ? opponents[slot] : nullptr;
}
}  // namespace

namespace
{
// CAMERA_RESTORE once its wait is over: the player's camera and car as CAMERA_SAVE found them.
void RestoreCamera(Mission& mission)
{
    // The impact setting goes back to its saved value rather than simply to off, so a car that
    // ignored impacts before CAMERA_SAVE still does.
    if (CarDriver* car = PlayerCar())
        car->m_bIgnoreImpacts = mission.m_bSavedInvincible;
    mission.m_bScriptCamera = 0;
    mission.m_bCutscene = 0;
    kzGame::RequestGameState(GAMESTATE_INGAME);
    // Cleared so that a skip asked for in this cut-scene does not cut short the next one.
    mission.m_bSkipCutscene = 0;
    if (TCamera* camera = kzGame::s_pPlayerCamera)
    {
        const MissionSavedCamera& saved = mission.m_SavedCamera;
        camera->SetEyePoint(saved.eye.x, saved.eye.y, saved.eye.z);
        camera->SetLookAtPoint(saved.lookAt.x, saved.lookAt.y, saved.lookAt.z);
        camera->m_Heading = saved.heading;
        camera->SetMode(saved.mode, 1, 0);
        camera->m_fFarClip = saved.farDistance;
        // Makes the player's camera the current one again. The flags and the game state above are
        // restored even when there is no player camera.
        kzGame::s_pCurrentCamera = camera;
    }
}
}  // namespace

// Returns true once the test has passed or the wait is over. It is not a pure query: a follower's
// hit is used up, forced tests can add powerups or move the car, and the ending waits set the
// mission's result.
bool Mission::EvaluateTest(int32_t command)
{
    // Forcing does not reach every case: the two force tests, the timer, game time, prop status,
    // in-game state and level name tests, and the closing waits, ignore it.
    const bool forced = m_bForceTests != 0;
    switch (command)
    {
        case TOKEN_TEST_LAST_FORCE:
        {
            const TRigidBody* car = PlayerBody();
            // Impulse times inverse mass is a change of speed, so the limit means the same for
            // light and heavy cars: 3000 at an inverse mass of 0.001 is 3, which passes a limit of
            // 2.5. With no car body the test passes.
            return !car || car->m_hitImpulse * car->m_invMass > m_fTestForce;
        }
        case TOKEN_TEST_LAST_FORCE_FOLLOWER:
        {
            Pathfollower* follower = InSlots(m_nTestIndex) ? m_pFollowers[m_nTestIndex] : nullptr;
            if (!follower)
            {
                ReportError("TEST_LAST_FORCE_FOLLOWER: follower doesnt exist");
                return false;
            }
            TRigidBody* body = follower->GetBody();
            if (!body)
            {
                ReportError("TEST_LAST_FORCE_FOLLOWER: Follower doesnt have a dynamic body.");
                return false;
            }
            if (body->m_hitImpulse * body->m_invMass > m_fTestForce)
            {
                // Uses the hit up, so that one blow does not pass a second test. The car's version
                // above leaves its impulse alone.
                body->m_hitImpulse = 0.0f;
                return true;
            }
            return false;
        }
        case TOKEN_TEST_TIMER:
        {
            if (!InSlots(m_nTestTimer))
                return true;
            const float t = m_fTimers[m_nTestTimer];
            // A timer set to kOff is not running and must not pass as one that has run out, hence
            // the separate comparison.
            return t != kOff && t <= 0.0f;
        }
        case TOKEN_TEST_GAME_TIME:
        {
            const RaceInfo* race = CurrentRace();
            // Passes when the countdown reaches 1, not 0: 1.5 fails and 0.8 passes.
            return race != nullptr && race->m_fCountdown <= 1.0f;
        }
        case TOKEN_TEST_OPPONENT_STATUS:
        {
            // An empty or invalid slot counts as an opponent already dealt with, so the script
            // does not wait for a car that is not there.
            if (forced || !InSlots(m_nTestIndex) || !m_pOpponents[m_nTestIndex])
                return true;
            return m_pOpponents[m_nTestIndex]->IsWasted();
        }
        case TOKEN_TEST_DINGABLE_STATUS:
        {
            if (forced || !InSlots(m_nTestIndex) || !m_pDingables[m_nTestIndex])
                return true;
            MovableObject* object = m_pDingables[m_nTestIndex];
            const MovableObjectManager* manager = kzGame::s_pMovableObjects;
            // An object the manager no longer holds counts as done. This is asked before any
            // question to the object itself, which may no longer be valid.
            if (manager && !manager->Contains(object))
                return true;
            return object->HasSwitchedNode();
        }
        case TOKEN_TEST_USABLE_POWERUP_COUNT:
        {
            PowerupManager* powerups = kzGame::s_pPowerups;
            if (forced)
            {
                // A forced pass also supplies the powerups, placed at the car's position. The full
                // count is added whatever the player holds: with 2 held and 3 wanted, 3 more
                // appear.
                if (powerups)
                    if (const TRigidBody* car = PlayerBody())
                        for (int32_t i = 0; i < m_nTestCount; ++i)
                            powerups->AddPowerupAt(m_nTestType, car->m_pose.pos.x, car->m_pose.pos.y,
                                                   car->m_pose.pos.z);
                return true;
            }
            return !powerups || powerups->CountHeld(m_nTestType) >= m_nTestCount;
        }
        case TOKEN_TEST_USE_POWERUP:
        {
            const PowerupManager* powerups = kzGame::s_pPowerups;
            return forced || !powerups || powerups->IsHeldInUse(m_nTestType);
        }
        case TOKEN_TEST_OBJECT:
        {
            if (forced)
                return true;
            switch (m_nTestKind)
            {
                case TEST_NAME:
                case TEST_STATUS:
                case TEST_CARSWAPPER:
                {
                    CarDriver* car = ObjectTestCar(m_nTestIndex, m_pOpponents);
                    if (!car)
                    {
                        ReportError(m_nTestKind == TEST_CARSWAPPER ? "TEST_OBJECT: TEST_CARSWAPPER: Opponentindex invalid."
                                                                   : "TEST_OBJECT: Opponentindex invalid.");
                        return false;
                    }
                    if (m_nTestKind == TEST_NAME)
                        return car->m_DescriptorName == m_TestName;
                    if (m_nTestKind == TEST_STATUS)
                        return car->m_Car.m_Damage.m_bWasted != 0 ||
                               (car != PlayerCar() && static_cast<TAIOpponent*>(car)->IsWasted());
                    return car->m_bSwapOnContact != 0;
                }
                case TEST_SV:
                {
                    SpecialVolume* volumes = InSlots(m_nTestIndex) ? m_pSpecialVolumes[m_nTestIndex] : nullptr;
                    if (!volumes)
                    {
                        ReportError("TEST_OBJECT: Special volume index is invalid.");
                        return false;
                    }
                    // Resolved again at each evaluation, replacing the point stored when the test
                    // was read.
                    m_vTestPos = ResolvePosition(m_PosRefs[POSREF_A]);
                    return volumes->FindTypeAtPoint(m_vTestPos) != -1;
                }
                default:
                    return false;
            }
        }
        case TOKEN_TEST_PROP_STATUS:
        {
            const TAnimatedPropList* props = kzGame::s_pAnimatedProps;
            if (!props)
                return false;
            const AnimatedProp* prop = props->FindByName(m_TestName);
            if (!prop)
            {
                ReportError("TOKEN_TEST_PROP_STATUS: Animated prop not found.");
                return false;
            }
            // Passes as long as the prop has not stopped. A level without a prop list fails
            // quietly, while an unknown name is reported.
            return !prop->m_bStopped;
        }
        case TOKEN_TEST_INGAME_STATE:
            return kzGame::s_iGameState == GAMESTATE_INGAME;
        case TOKEN_TEST_PROXIMITY:
        {
            MissionPosRef& a = m_PosRefs[POSREF_A];
            MissionPosRef& b = m_PosRefs[POSREF_B];
            if (forced)
            {
                // A forced pass moves something only when the first reference is CARPOS; for other
                // kinds it passes and leaves the world as it is.
                if (a.kind == CARPOS)
                {
                    // The car is put where the test wants it, a negative distance that far away.
                    if (m_fTestValue < 0.0f)
                        b.offset.z += -m_fTestValue;
                    // With a distance of -20 and B at the origin, the car lands at z = 20, just
                    // far enough to meet the test. The enlarged offset stays in B's record.
                    SetVector(a, b);
                }
                return true;
            }
            const Vec3 pa = ResolvePosition(a);
            const Vec3 pb = ResolvePosition(b);
            const float d = std::sqrt(LengthSq(Difference(pa, pb)));
            // The sign picks the direction of the test: 15 passes at 15 units or nearer, -15 at 15
            // units or farther. Zero belongs to the first kind and needs both points to coincide.
            return m_fTestValue >= 0.0f ? d <= m_fTestValue : d >= -m_fTestValue;
        }
        case TOKEN_TEST_LEVEL_NAME:
            return m_nTestKind == 1;
        case TOKEN_TEST_VAR:
            return forced || m_fTestValue > 0.0f;
        case TOKEN_TEST_PED_COUNT:
            // Passes when the number has fallen to the limit or below; the volume variant below
            // passes when it has risen to the limit or above.
            return forced || !kzGame::s_pPedManager || g_PedModule.markedAlive <= m_nTestCount;
        case TOKEN_TEST_PED_COUNT_SV:
        {
            PedManager* peds = kzGame::s_pPedManager;
            if (forced || !peds)
                return true;
            SpecialVolume* volumes = InSlots(m_nTestIndex) ? m_pSpecialVolumes[m_nTestIndex] : nullptr;
            return !volumes || peds->CountInVolume(volumes) >= m_nTestCount;
        }
        case TOKEN_SET_MISSION_SUCCESS:
        case TOKEN_SET_MISSION_FAIL:
        case TOKEN_CAMERA_RESTORE:
        {
            // A cut-scene's closing text is read to its end unless the player skips it; without a
            // display there is nothing to read, and the ending waits decide nothing.
            const THudMessages* hud = g_pHudMessages;
            // Leaves before m_nResult is written. CAMERA_RESTORE goes on regardless, so that the
            // camera and controls come back even without a display.
            if (!hud && command != TOKEN_CAMERA_RESTORE)
                return true;
            // While the text runs, false is returned before anything has been changed, so the wait
            // can be evaluated again and again.
            if (hud && m_bCutscene && !hud->IsCutsceneFinished() && !m_bSkipCutscene)
                return false;
            if (command == TOKEN_CAMERA_RESTORE)
            {
                RestoreCamera(*this);
                return true;
            }
            m_bSkipCutscene = 0;
            // Set only once the wait is over, so the result never shows before the closing text
            // has ended or been skipped.
            m_nResult = command == TOKEN_SET_MISSION_SUCCESS ? RESULT_SUCCEEDED : RESULT_FAILED;
            m_bCutscene = 0;
            return true;
        }
        // A command that is not a test or a wait does not pass, even when tests are forced.
        default:
            return false;
    }
}

