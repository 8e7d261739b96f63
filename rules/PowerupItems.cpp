// The held items the local player fires with the two power-up buttons, and what they leave behind:
// mortars, droppings, repulsions and throws.
#include <algorithm>
#include <cmath>

#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetNode.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "ai/TAIOpponent.h"
#include "effects/BlastManager.h"
#include "effects/TEffectManager.h"
#include "effects/Weather.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/collision/TCollisionHit.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/scene/TTyreMarks.h"
#include "library/sound/SoundMessages.h"
#include "rules/PowerupEffects.h"
#include "rules/PowerupEffectsInternal.h"
#include "rules/PowerupManager.h"
#include "rules/PowerupScripts.h"
#include "vehicles/CarDriver.h"

namespace
{
// Squared, so a pedestrian's squared distance can be compared without a root: the reach is 30
// units.
constexpr float PUNCH_RANGE_SQ = 900.0f;
// Cosine of the angle off the car's nose, about 32 degrees to each side.
constexpr float PUNCH_CONE = 0.85f;
constexpr float PUNCH_STRENGTH = 600.0f;
// Added to the squared distance under the strength, so the push stays finite at distance zero. At
// 10 units the impulse is 600 * 10 / (100 + 10), about 54.5.
constexpr float PUNCH_SOFTENING = 10.0f;
constexpr float FLAME_RANGE = 30.0f;
constexpr float FLAME_CONE = 0.9f;
constexpr float REPULSE_RANGE = 36.0f;
constexpr float REPULSE_STRENGTH = 1240.0f;
constexpr float REPULSE_MIN_DISTANCE = 18.0f;
constexpr float THROW_RANGE = 30.0f;
constexpr float THROW_CONE = 0.9f;
constexpr uint32_t THROW_COLOUR = 0xFFFF0000u;
// Compared with the car's own up axis and not the world's, so a car standing on a slope can still
// drop onto that slope. The limit is about 32 degrees between the two.
constexpr float DROP_STEEPEST = 0.85f;
constexpr float DROP_LIFT = 0.12f;
constexpr float JUMP_SPEED = 10.0f;
constexpr uint32_t SOUND_PLAY = 129;
constexpr uint32_t SOUND_MOVE = 13;

// One stamp each for the booster, the spikes and the hover: the level time of the last frame the
// button was down; none while it is up.
struct Stamp
{
    bool set = false;
    float time = 0.0f;

    // The time since the last stamp (0 on the first frame down), and a new stamp.
    float Take()
    {
        const float now = kzGame::s_fLevelTime;
        // With frames at 5.00 and 5.02 the second call answers 0.02. Without a stamp the answer is
        // 0, so time spent with the button up is not charged.
        const float elapsed = set ? now - time : 0.0f;
        set = true;
        time = now;
        return elapsed;
    }
    void Clear() { set = false; }
};
// Separate stamps, because two held lists can be worked in the same frame; with a shared one the
// first item would take the other's elapsed time.
Stamp s_BoosterStamp;
Stamp s_SpikesStamp;
Stamp s_HoverStamp;

// True only in the frame the button goes down: a held button has no change, and a release has the
// change without down.
bool Pressed(bool changed, bool down) { return changed && down; }

void LogFire(const HeldItem* item)
{
    dbg_Printf("powerup: fire type=%d left=%.1f t=%.2f\n", int(item->type), double(item->amount),
               double(kzGame::s_fLevelTime));
}

// The orientation of something standing on a surface with the normal n: the rows are the local axes,
// the second one n.
Quat StandOn(const Vec3& n)
{
    const Vec3 up{0.0f, 1.0f, 0.0f};
    Vec3 a{1.0f, 0.0f, 0.0f};
    // A normal within about 45 degrees of vertical takes the x axis as its helper. A steeper one
    // takes the horizontal direction across the slope; only a normal pointing straight down makes
    // that product zero and falls back to x.
    if (DotProduct(n, up) <= 0.7f)
    {
        a = CrossProduct(up, n);
        const float l = a.Length();
        a = l > 0.0f ? a * (1.0f / l) : Vec3{1.0f, 0.0f, 0.0f};
    }
    Vec3 first = CrossProduct(a, n);
    const float l = first.Length();
    first = l > 0.0f ? first * (1.0f / l) : Vec3{1.0f, 0.0f, 0.0f};
    // Needs no scaling as long as n has unit length: first and n are then perpendicular unit
    // vectors. For n = (0,1,0) the rows come out as z, y and -x, a proper rotation.
    const Vec3 third = CrossProduct(first, n);
    Mat33 m;
    m.SetRow(0, first);
    m.SetRow(1, n);
    m.SetRow(2, third);
    Quat q;
    quat_SetFromMat33(&q, m);
    return q;
}

Quat Identity()
{
    Quat q;
    quat_Identity(&q);
    return q;
}

// Does not stop at zero and does not remove the item.
void SpendOne(HeldItem* item) { item->amount -= 1.0f; }

// The opponent's attention turns to the player who pushed it.
void MakeAttacker(TAIOpponent* opponent, CarDriver* car)
{
    opponent->m_pLastHitter = car;
    opponent->m_fLastPlayerHit = TAIOpponent::s_Clock;
}

// The player record whose vehicle is the car; null when none.
PlayerInfo* PlayerOfCar(const CarDriver* car)
{
    // The network's car list holds drivers, while throws work on player records; this is the way
    // back from one to the other.
    if (!car || !g_pBleakDB)
        return nullptr;
    for (void* p : g_pBleakDB->m_Players)
        if (auto* player = static_cast<PlayerInfo*>(p); player && player->m_pVehicle == car)
            return player;
    return nullptr;
}

bool Wasted(const CarDriver* car) { return car->m_Car.m_Damage.m_bWasted != 0; }

// The nearest live pedestrian ahead within the punch's reach, or -1.
int32_t FindPunchVictim(PedManager* peds, const Vec3& from, const Vec3& forward)
{
    int32_t best = -1;
    // Starts at the reach limit and shrinks with each find, so one comparison covers both range
    // and nearness. On a tie the lower index stays.
    float bestSq = PUNCH_RANGE_SQ;
    for (int32_t i = 0; i < peds->NumPeds(); ++i)
    {
        const Pedestrian* ped = peds->GetPed(i);
        if (!ped || ped->m_bDead)
            continue;
        const Vec3 d = ped->GetPosition() - from;
        const float sq = d.LengthSq();
        if (sq >= bestSq)
            continue;
        // Within one unit the direction is not tested, so a pedestrian touching the car counts
        // even beside or behind it, and a zero distance is never divided by. Farther out, 10 ahead
        // and 5 aside gives 0.894 and passes.
        if (sq >= 1.0f && DotProduct(d * (1.0f / std::sqrt(sq)), forward) <= PUNCH_CONE)
            continue;
        best = i;
        bestSq = sq;
    }
    return best;
}

bool InWater(const Vec3& p)
{
    const SpecialVolume* volumes = TDynamics::GetSpecialVolumes();
    return volumes && volumes->TestPoint(p, SPECVOL_WATER1) >= 0;
}

// The first pedestrian the flame can reach from the point, or -1.
int32_t FindFlameVictim(PedManager* peds, const Vec3& from, const Vec3& forward)
{
    // Takes the lowest index that passes, not the nearest. The cheap tests come first, so the line
    // test runs only for pedestrians in range and in the cone.
    for (int32_t i = 0; i < peds->NumPeds(); ++i)
    {
        const Pedestrian* ped = peds->GetPed(i);
        // One already burning or targeted is passed over, so a second shot goes to somebody else
        // and the kill is not paid twice.
        if (!ped || ped->m_bDead || ped->m_iState == PED_STATE_BURNING || ped->m_bTargeted)
            continue;
        const Vec3 at = ped->GetPosition() + Vec3{0.0f, 1.0f, 0.0f};
        const Vec3 d = at - from;
        const float dist = d.Length();
        // Written as a negated comparison so that a distance that is not a number is rejected too.
        // Zero is rejected because the direction below divides by it.
        if (!(dist < FLAME_RANGE) || dist <= 0.0f)
            continue;
        if (DotProduct(d * (1.0f / dist), forward) < FLAME_CONE)
            continue;
        if (!pwr::LineClear(from, at))
            continue;
        // Water at either end of the flame's path rules the pedestrian out.
        if (InWater(from) || InWater(at))
            continue;
        return i;
    }
    return -1;
}

// A dropping goes to the network or falls here.
void Drop(PlayerInfo* player, const Vec3& at, const Vec3& normal, int32_t kind)
{
    // In a network game nothing falls here: the request is only sent, with the position first and
    // then the normal.
    if (pwr::NetworkGame())
    {
        const float values[6] = {at.x, at.y, at.z, normal.x, normal.y, normal.z};
        if (g_pNetNode != nullptr)
            g_pNetNode->SendExcretion(player, values, uint8_t(kind));
    }
    else
        DropExcretion(player, at, normal, kind);
}

// The land mine's and smoke canister's place: on fairly level ground just behind the car.
void DropBehind(PlayerInfo* player, HeldItem* item, const TRigidBody* body, int32_t kind)
{
    const Vec3 up = pwr::Up(body);
    const Vec3 back = pwr::Forward(body) * -1.0f;
    // With a half length of 2 the point lies 3 units behind the centre, 1 beyond the rear end. The
    // line test then runs four half heights above and below it along the car's up axis.
    const Vec3 point = body->m_pose.pos + back * (1.5f * pwr::CarHalfLength(body));
    const float reach = 4.0f * pwr::CarHalfHeight(body);
    const TCollisionHit hit = TDynamics::LineTestWorld(point + up * reach, point - up * reach);
    // Without ground, or with ground too steep against the car, nothing is dropped and the item is
    // not spent.
    if (hit.m_kind == COL_HIT_NONE || DotProduct(hit.m_normal, up) <= DROP_STEEPEST)
        return;
    Drop(player, hit.m_point + Vec3{0.0f, DROP_LIFT, 0.0f}, hit.m_normal, kind);
    SpendOne(item);
}

// False means no victim was found and makes FireHeldItem play the fail sound. A victim behind a
// wall or a skipped push answers true: no fail sound, and nothing spent. The caller must have
// checked that the pedestrian manager exists.
bool Punch(HeldItem* item, TRigidBody* body)
{
    PedManager* peds = kzGame::s_pPedManager;
    const Vec3 from = body->m_pose.pos;
    const int32_t index = FindPunchVictim(peds, from, pwr::Forward(body));
    Pedestrian* victim = peds->GetPed(index);
    if (!victim)
        return false;
    const Vec3 at = victim->GetPosition();
    // Aims one unit above the victim's position, so that the ground at its feet does not block the
    // line.
    if (!pwr::LineClear(from, at + Vec3{0.0f, 1.0f, 0.0f}))
        return true;
    const Vec3 d = at - from;
    const Vec3 impulse = d * (PUNCH_STRENGTH / (d.LengthSq() + PUNCH_SOFTENING));
    if (!pwr::Finite(impulse))
    {
        // One bad frame of physics must not end the game: the push is skipped.
        dbg_Printf("HACKY FALLOFF\n");
        return true;
    }
    // Stays -1 when there is no effect manager; the push is started all the same.
    int32_t slot = -1;
    if (TEffectManager* effects = TEffectManager::s_pInstance)
        slot = effects->Spawn(EFFECT_SPRING, from, at);
    SCR_StartSpringPush(slot, body, victim->m_pBody, impulse, true);
    pwr::Play2D(pwr::SOUND_BOING);
    SpendOne(item);
    return true;
}

// False only when no pedestrian can be reached. The caller must have checked the pedestrian
// manager.
bool Flame(PlayerInfo* player, HeldItem* item, TRigidBody* body)
{
    PedManager* peds = kzGame::s_pPedManager;
    const Vec3 from = body->m_pose.pos + Vec3{0.0f, 1.0f, 0.0f};
    const int32_t index = FindFlameVictim(peds, from, pwr::Forward(body));
    Pedestrian* victim = peds->GetPed(index);
    if (!victim)
        return false;
    int32_t slot = -1;
    if (TEffectManager* effects = TEffectManager::s_pInstance)
        slot = effects->Spawn(EFFECT_BLAST_TRAIL, from, victim->GetPosition() + Vec3{0.0f, 1.0f, 0.0f});
    SCR_StartFlame(index, slot, from);
    // Credits, time and the kill are given when the flame starts, without waiting for the
    // pedestrian to die.
    player->AddCredits(diff_Value(g_DifficultyTables.PedCredits), false);
    player->AwardTime(diff_Value(g_DifficultyTables.PedTime));
    ++player->m_iPedsKilled;
    pwr::Play2D(pwr::SOUND_FLAME);
    SpendOne(item);
    return true;
}

// The repulsor outside network games: every opponent close enough and in sight is pushed away.
bool Repulse(PlayerInfo* player, HeldItem* item, CarDriver* car, TRigidBody* body)
{
    bool pushed = false;
    const int32_t n = RaceRoster::GetOpponentCount();
    for (int32_t i = 0; i < n; ++i)
    {
        TAIOpponent* opponent = RaceRoster::GetOpponent(i);
        if (!opponent || opponent->IsWasted() || !opponent->m_Car.m_pBody)
            continue;
        // The range and sight tests sit in RepulseOne. However many opponents are pushed, the item
        // is spent once and one sound is played after the loop.
        if (RepulseOne(player, opponent->m_Car.m_pBody))
        {
            MakeAttacker(opponent, car);
            pushed = true;
        }
    }
    if (!pushed)
        return false;
    pwr::PlayFor(player, pwr::SOUND_BOING, body->m_pose.pos);
    SpendOne(item);
    return true;
}

// Counts the held amount down by the time since the last frame down, for the local player only. A
// press starts afresh: a stamp left by an item that was cycled away while held is not the time since
// this button went down.
void CountDown(PlayerInfo* player, HeldItem* item, Stamp& stamp, bool pressed)
{
    if (pressed)
        stamp.Clear();
    // The stamp is renewed for a remote player too; only the amount is left alone.
    const float elapsed = stamp.Take();
    if (pwr::IsLocal(player))
        item->amount -= elapsed;
}
}  // namespace

// --- hover ----------------------------------------------------------------------------------------

void HoverItem(PlayerInfo* player, HeldItem* item, bool changed, bool down)
{
    CarDriver* car = pwr::VehicleOf(player);
    if (!car || !item)
        return;
    // Compared with the state at the end, so a notice goes out only when the hover really changed,
    // whichever call below changed it.
    const bool before = car->m_bHover != 0;
    if (changed)
        down ? car->HoverOn() : car->HoverOff();
    if (down)
    {
        CountDown(player, item, s_HoverStamp, Pressed(changed, down));
        // Runs out while the button is still down: 0.01 left and a frame of 0.02 gives -0.01. A
        // new press on an empty item switches the hover on and off again within this call, so no
        // notice is sent.
        if (item->amount <= 0.0f)
            car->HoverOff();
    }
    else
        s_HoverStamp.Clear();
    const bool after = car->m_bHover != 0;
    if (after != before)
        pwr::SendStateChange(player, 106, after);
}

// --- firing ---------------------------------------------------------------------------------------

void FireHeldItem(PowerupManager* manager, PlayerInfo* player, HeldItem* item, bool changed, bool down)
{
    CarDriver* car = pwr::VehicleOf(player);
    TRigidBody* body = car ? car->m_Car.m_pBody : nullptr;
    if (!car || !body || !item)
        return;
    TCar& c = car->m_Car;
    const bool boosting = c.m_bThrust != 0;
    // Thrust is dropped on each call and only the booster's case sets it again, so it lasts no
    // longer than the button is held. The earlier value is kept to tell whether a notice is due.
    c.m_bThrust = 0;
    const bool pressed = Pressed(changed, down);
    // Set only by the punch, the flame and the repulsor outside network games, when they found
    // nobody to act on.
    bool fail = false;

    switch (item->type)
    {
    case 27:
        if (down)
        {
            c.m_bThrust = 1;
            CountDown(player, item, s_BoosterStamp, pressed);
            if (item->amount <= 0.0f)
                c.m_bThrust = 0;
        }
        else
            s_BoosterStamp.Clear();
        if ((c.m_bThrust != 0) != boosting)
            pwr::SendStateChange(player, 27, c.m_bThrust != 0);
        break;
    case 41:
        if (pressed)
        {
            // Added to the present vertical speed and not set: a car falling at 4 leaves at 6
            // upwards.
            body->m_velocity.y += JUMP_SPEED;
            SpendOne(item);
            pwr::PlayFor(player, pwr::SOUND_JUMP, body->m_pose.pos);
        }
        break;
    case 49:
        if (pressed)
            SCR_StartZapper(body, pwr::CarWidth(body), pwr::CarTopOffset(body), 49, ZAPPER_START_RANGE);
        break;
    case 66:
        if (pressed && kzGame::s_pPedManager)
            fail = !Punch(item, body);
        break;
    case 76:
        if (pressed)
        {
            if (manager)
            {
                TPtrList& timers = manager->Timers();
                // Ends the running effects one by one from the head of the list. Each timer is
                // unlinked before its effect ends and deleted last, because its player and type
                // are still read in between. The item is spent even when no timer was running.
                while (!timers.IsEmpty())
                {
                    auto* timer = static_cast<PowerupEffectTimer*>(timers.Head()->pItem);
                    timers.Remove(timer);
                    EndPowerupEffect(manager, timer->player, timer->type);
                    delete timer;
                }
            }
            SpendOne(item);
        }
        break;
    case 82:
        if (pressed)
        {
            if (pwr::NetworkGame())
            {
                // The others are told first, then the push is worked out here as well. The item is
                // spent only if a car was pushed here, and a miss makes no fail sound, unlike
                // outside network games.
                if (g_pNetNode != nullptr)
                    g_pNetNode->SendRepulsification(player);
                if (Repulsify(player))
                    SpendOne(item);
            }
            else
                fail = !Repulse(player, item, car, body);
        }
        break;
    case 91:
    case 108:
        if (pressed)
            DropBehind(player, item, body, item->type == 91 ? 0 : 3);
        break;
    case 92:
        if (pressed)
        {
            // The oil starts from the drawn pose, at the rear end of the car as seen on screen. No
            // ground is searched for, so the item is spent on each press.
            const Pose& drawn = body->m_renderPose;
            Vec3 back;
            drawn.Rotate(&back, Vec3{0.0f, 0.0f, -1.0f});
            Drop(player, drawn.pos + back * pwr::CarHalfLength(body), Vec3{0.0f, 1.0f, 0.0f}, 1);
            SpendOne(item);
        }
        break;
    case 93:
        if (pressed && kzGame::s_pPedManager && !ped_ModeOn(PED_MODE_INVULNERABLE))
            fail = !Flame(player, item, body);
        break;
    case 94:
        if (pressed)
        {
            const Vec3 up = pwr::Up(body);
            const Vec3 at = body->m_pose.pos + up * (pwr::CarTopOffset(body) + 0.6f);
            // The car's own velocity is added so that the mine leaves it at the same relative
            // speed however fast it drives: at 20 forwards the mine flies at 44.
            const Vec3 velocity = pwr::Forward(body) * 24.0f + up * 1.6f + body->m_velocity;
            const float sx = RandomSpread(0.3f);
            const float sy = RandomSpread(0.3f);
            const float sz = RandomSpread(0.3f);
            const Vec3 spin{sx, sy, sz};
            SpendOne(item);
            if (pwr::NetworkGame())
            {
                // Position, velocity and spin in this order, three values each. The random spin is
                // drawn once and sent along with the shot.
                const float values[9] = {at.x, at.y, at.z, velocity.x, velocity.y, velocity.z, spin.x, spin.y, spin.z};
                if (g_pNetNode != nullptr)
                    g_pNetNode->SendShootSlaughterMortar(0, player, values);
            }
            else
                ShootSlaughterMortar(player, at, velocity, spin);
        }
        break;
    case 95:
        if (pressed)
        {
            const Vec3 at = body->m_pose.pos + pwr::Up(body) * (pwr::CarTopOffset(body) + 0.6f);
            Drop(player, at, Vec3{0.0f, 1.0f, 0.0f}, 2);
            SpendOne(item);
        }
        break;
    case 98:
        if (pressed)
        {
            c.ReleaseMortarTail();
            // Letting go of the tail uses up the whole item, whatever was left.
            item->amount = 0.0f;
            if (manager)
                if (PowerupEffectTimer* tail = manager->FindTimer(97, nullptr))
                {
                    // The timer of type 97 is taken out without calling EndPowerupEffect, since
                    // the tail has already been released above.
                    manager->Timers().Remove(tail);
                    delete tail;
                }
            pwr::SendStateChange(player, 98, false);
        }
        break;
    case 100: case 101: case 102: case 103: case 104: case 105:
        // The flag stands only for the frame of the press: in the next frame the button is down
        // without a change, and the flag is cleared.
        if (pressed)
            item->flags |= HELD_ITEM_IN_USE;
        else
            item->flags &= ~HELD_ITEM_IN_USE;
        break;
    case 106:
        HoverItem(player, item, changed, down);
        if (pressed)
            LogFire(item);
        // Leaves before the common end below, which would switch the hover off again in the very
        // frame it was pressed.
        return;
    case 107:
        if (changed)
        {
            down ? car->SpikesOn() : car->SpikesOff();
            pwr::SendStateChange(player, 107, down);
        }
        if (down)
        {
            CountDown(player, item, s_SpikesStamp, pressed);
            // The spikes go in when the amount is used up, even though the button is still down.
            if (item->amount <= 0.0f)
            {
                car->SpikesOff();
                pwr::SendStateChange(player, 107, false);
            }
        }
        else
            s_SpikesStamp.Clear();
        break;
    default: break;
    }

    // Pressing any other item's button while hovering ends the hover.
    if (car->m_bHover && pressed)
    {
        car->HoverOff();
        // The flag is read again because HoverOff need not have cleared it; the notice must match
        // the car's real state.
        if (!car->m_bHover)
            pwr::SendStateChange(player, 106, false);
    }
    // Comes after the item's own work, so the logged amount is what remains after spending.
    if (pressed)
        LogFire(item);
    if (fail && pwr::IsLocal(player))
        pwr::Play2D(pwr::SOUND_FAIL);
}

void UseStoredPowerup(PowerupManager* manager, PlayerInfo* player, int32_t /*type*/, bool changed, bool down)
{
    if (!pwr::NetworkGame() || !Pressed(changed, down) || !manager)
        return;
    // Nothing is spent here: the amount goes down in ThrowPowerup when the thrower is the local
    // player. The type sent is that of the selected item, not the parameter.
    const HeldItem* item = manager->Selected1();
    if (item && g_pNetNode != nullptr)
        g_pNetNode->SendThrowPowerup(player, uint32_t(item->type));
}

// --- what the items leave behind ------------------------------------------------------------------

MovableObject* ShootSlaughterMortar(PlayerInfo* player, const Vec3& position, const Vec3& velocity,
                                    const Vec3& spin)
{
    MovableObjectManager* objects = kzGame::s_pMovableObjects;
    if (!objects)
        return nullptr;
    MovableObject* mine = objects->SpawnByName("DingablesSlaughterMine", position, Identity(), 1, -1, 0);
    if (mine && mine->m_pBody)
    {
        TRigidBody* b = mine->m_pBody;
        // The reset must come before the velocities, or it would wipe out the launch.
        b->ResetMotion();
        b->Wake();
        b->m_restitution = 0.6f;
        b->m_velocity = velocity;
        b->m_angularVelocity = spin;
    }
    const TRigidBody* body = pwr::BodyOf(player);
    // Sounds from the car, or from the launch point when the player has no body. It plays even if
    // no mine could be spawned.
    pwr::PlayFor(player, pwr::SOUND_GRENADE, body ? body->m_pose.pos : position);
    return mine;
}

int32_t DropExcretion(PlayerInfo* player, const Vec3& position, const Vec3& normal, int32_t kind)
{
    switch (kind)
    {
    case 0:
    case 3:
        if (MovableObjectManager* objects = kzGame::s_pMovableObjects)
        {
            // The two kinds differ only in the object's name. Both are turned to stand on the
            // surface they were dropped on.
            objects->SpawnByName(kind == 0 ? "DingablesLandMine" : "DingablesSmokeCarnister", position,
                                 StandOn(normal), 1, -1, 0);
            pwr::PlayFor(player, pwr::SOUND_GRENADE, position);
        }
        return 0;
    case 1:
        if (g_pOilSpillEmitter)
            g_pOilSpillEmitter->Spawn(player, position, 0xFF000000u, 0xFF000000u, 0.2f, 2.0f, 1.0f);
        pwr::PlayFor(player, pwr::SOUND_OIL, position);
        return 0;
    case 2:
        if (BlastManager* blasts = kzGame::s_pBlastManager)
        {
            const BlastBomb* bomb = blasts->DropBigBomb(position, 80.0f, 8.0f);
            const TRigidBody* body = pwr::BodyOf(player);
            pwr::PlayFor(player, pwr::SOUND_GRENADE, body ? body->m_pose.pos : position);
            // The sound above plays either way; the answer tells the caller whether a bomb really
            // exists.
            return bomb ? 1 : 0;
        }
        return 0;
    default: return 0;
    }
}

// --- repulsion ------------------------------------------------------------------------------------

bool RepulseOne(PlayerInfo* player, TRigidBody* target)
{
    TRigidBody* body = pwr::BodyOf(player);
    if (!body || !target || target == body)
        return false;
    Vec3 d = target->m_pose.pos - body->m_pose.pos;
    // Two bodies in the same place have no direction between them, and the distance would be zero
    // in the division below. The offset becomes (0, 0.5, 0), which pushes the target straight up
    // with about 68.9.
    if (d.x + d.y + d.z == 0.0f)
        d.y = 0.5f;
    const float dist = d.Length();
    if (!(dist < REPULSE_RANGE) || !pwr::LineClear(body->m_pose.pos, target->m_pose.pos))
        return false;
    // One distance in the divisor turns d into a direction, the other gives the falloff with its
    // lower bound.
    const Vec3 impulse = d * (REPULSE_STRENGTH / (dist * std::max(dist, REPULSE_MIN_DISTANCE)));
    if (!pwr::Finite(impulse))
    {
        // One bad frame of physics must not end the game: the push is skipped.
        dbg_Printf("BOOHA!!!\n");
        return false;
    }
    int32_t slot = -1;
    if (TEffectManager* effects = TEffectManager::s_pInstance)
        slot = effects->Spawn(EFFECT_SPRING, body->m_pose.pos, target->m_pose.pos);
    SCR_StartSpringPush(slot, body, target, impulse, false);
    return true;
}

bool Repulsify(PlayerInfo* player)
{
    bool pushed = false;
    // The player's own car may be in the list: RepulseOne turns it down, as target and source are
    // then the same body.
    for (void* item : g_NetworkCars)
    {
        auto* car = static_cast<CarDriver*>(item);
        if (car && car->m_Car.m_pBody && RepulseOne(player, car->m_Car.m_pBody))
            pushed = true;
    }
    // When another player's repulsor is worked out on this machine, the local car is tried on its
    // own, besides the network cars.
    if (!pwr::IsLocal(player))
        if (TRigidBody* local = pwr::BodyOf(kzGame::s_pLocalPlayer); local && RepulseOne(player, local))
            pushed = true;

    const TRigidBody* body = pwr::BodyOf(player);
    const Vec3 at = body ? body->m_pose.pos : Vec3{0.0f, 0.0f, 0.0f};
    const float p[3] = {at.x, at.y, at.z};
    int32_t& voice = pwr::SoundVoice(pwr::SOUND_BOING);
    const int32_t sample = pwr::SoundSample(pwr::SOUND_BOING);
    // The local player's push starts a new sound each time. A remote player's starts one only
    // while no voice is known; otherwise the existing voice is moved to the new place. The voice
    // is a reference, so the answer is kept for the next call.
    if (pushed && (pwr::IsLocal(player) || voice < 0))
        voice = SendSoundMsg3D(sample, 1.0f, SOUND_PLAY, p, nullptr, 0.0f, -1);
    else if (voice >= 0)
        SendSoundMsg3D(sample, 1.0f, SOUND_MOVE, p, nullptr, 0.0f, voice);
    return pushed;
}

// --- throws ---------------------------------------------------------------------------------------

bool TestThrowTarget(PlayerInfo* candidate, PlayerInfo* thrower)
{
    if (!candidate || !thrower || candidate == thrower)
        return false;
    CarDriver* car = pwr::VehicleOf(candidate);
    const TRigidBody* from = pwr::BodyOf(thrower);
    // A wasted car cannot be thrown to, and both cars need a body for the positions.
    if (!car || Wasted(car) || !car->m_Car.m_pBody || !from)
        return false;
    const Vec3 start = from->m_pose.pos + Vec3{0.0f, 1.0f, 0.0f};
    const Vec3 end = car->m_Car.m_pBody->m_pose.pos;
    const Vec3 d = end - start;
    const float dist = d.Length();
    if (!(dist < THROW_RANGE) || dist <= 0.0f)
        return false;
    // At equal height a car 20 ahead and 5 aside gives about 0.97 and is in the cone; 10 aside
    // gives 0.894 and is not.
    if (DotProduct(d * (1.0f / dist), pwr::Forward(from)) < THROW_CONE)
        return false;
    return pwr::LineClear(start, end);
}

PlayerInfo* FindThrowTarget(PlayerInfo* thrower)
{
    if (!pwr::NetworkGame())
        return nullptr;
    // The first car in the list that passes wins, not the nearest. The local player is tried last.
    for (void* item : g_NetworkCars)
    {
        auto* car = static_cast<CarDriver*>(item);
        if (!car)
            continue;
        if (PlayerInfo* candidate = PlayerOfCar(car); TestThrowTarget(candidate, thrower))
            return candidate;
    }
    PlayerInfo* local = kzGame::s_pLocalPlayer;
    return TestThrowTarget(local, thrower) ? local : nullptr;
}

void ThrowPowerup(PlayerInfo* thrower, PlayerInfo* target, int32_t type)
{
    if (!target || !thrower || !PowerupTypeValid(type))
        return;
    PowerupManager* manager = kzGame::s_pPowerups;
    // Each machine settles only its own player's side: the thrower's pays one from its selected
    // item, the target's receives the power-up. On the others only the arc is shown.
    if (pwr::IsLocal(thrower) && thrower->m_pVehicle)
    {
        if (manager && manager->Selected1())
            manager->Selected1()->amount -= 1.0f;
    }
    else if (pwr::IsLocal(target) && target->m_pVehicle)
    {
        if (manager)
            manager->GiveNow(target, type);
    }
    TRigidBody* from = pwr::BodyOf(thrower);
    TRigidBody* to = pwr::BodyOf(target);
    // Only the arc needs both bodies; paying and giving are done by now and stand even if one is
    // missing.
    if (!from || !to)
        return;
    int32_t slot = -1;
    if (TEffectManager* effects = TEffectManager::s_pInstance)
    {
        slot = effects->Spawn(EFFECT_SPRING, from->m_pose.pos + Vec3{0.0f, 1.0f, 0.0f}, to->m_pose.pos);
        effects->SetColour(slot, THROW_COLOUR);
    }
    SCR_StartThrowArc(slot, from, to);
}
