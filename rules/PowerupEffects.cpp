// The start and end of every power-up's effect, and the lasting states switched from outside the
// timers.
#include "rules/PowerupEffects.h"

#include <cmath>

#include "Core/entry/AppEntry.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "Network/NetNode.h"
#include "ai/PedManager.h"
#include "ai/TAIOpponent.h"
#include "effects/TEffectManager.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/collision/TCollisionHit.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/dbg.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundSample.h"
#include "rules/PowerupEffectsInternal.h"
#include "rules/PowerupManager.h"
#include "vehicles/CarDriver.h"


namespace
{
// Play and record into the replay stream.
constexpr uint32_t SOUND_PLAY = 129;
// Also the value written back when types 32 and 62 end. During 62 the pedestrians get a tenth of
// it, -0.981.
constexpr float GRAVITY = -9.81f;
// The opponents that 78 and 79 put out of play stay out this long (the end brings them back).
constexpr float OPPONENT_SUSPEND_SECONDS = 36000.0f;

// Indexed by the Sound value, as are the two arrays below, so the order must follow that
// enumeration.
const char* const SOUND_NAMES[pwr::SOUND_COUNT] = {"POWERUPFAIL", "ROOJUMP",  "BOING1",  "ZAP1",
                                                    "FLAMETHROWER", "GRENADE1", "OILSLICK"};
int32_t s_Samples[pwr::SOUND_COUNT] = {};
// -1 stands for no voice. The seven entries are written out because an array grown without them
// would start its new entries at 0.
int32_t s_Voices[pwr::SOUND_COUNT] = {-1, -1, -1, -1, -1, -1, -1};
bool s_bSamplesLooked = false;

// The pedestrian switch of each flagged pedestrian power-up. The pedestrians read the first nine
// (their PED_MODE_ indices); the rest only say that the effect runs.
struct PedFlag
{
    int32_t type;
    int32_t index;
};
// Types 49, 57 and 66 have no row, so SetPedFlag does nothing for them. The array's size is fixed
// by the switch count, and a row left out would be filled with zeros and not reported.
constexpr PedFlag PED_FLAGS[APP_GLOBAL_EFFECT_SWITCHES] = {
    {46, PED_MODE_ALL_PANIC},   {51, PED_MODE_NO_PANIC},  {52, PED_MODE_PASSIVE},
    {59, PED_MODE_TRANSLUCENT}, {67, PED_MODE_INSTANT_KILL}, {53, PED_MODE_EXPLODING},
    {58, PED_MODE_FRAGILE},     {50, PED_MODE_INVULNERABLE}, {61, PED_MODE_REVERSED_FLIGHT},
    {44, 9},  {45, 10}, {47, 11}, {48, 12}, {54, 13}, {55, 14}, {56, 15},
    {60, 16}, {62, 17}, {63, 18}, {64, 19}, {65, 20},
};

void SetPedFlag(int32_t type, bool on)
{
    for (const PedFlag& f : PED_FLAGS)
        if (f.type == type)
            g_AppGlobalEffectSwitches[f.index] = on ? 1 : 0;
}

void LogLine(const char* what, int32_t type)
{
    dbg_Printf("powerup: %s type=%d t=%.2f\n", what, int(type), double(kzGame::s_fLevelTime));
}

TCarUpgrade* Upgrades(CarDriver* car) { return car->m_Car.m_Upgrades; }

void FitUpgrade(CarDriver* car, int32_t category)
{
    // The level stops at the number of slots: with level 2 of 3 the first call gives 3 and a
    // second changes nothing.
    TCarUpgrade& u = Upgrades(car)[category];
    if (u.m_Level < u.m_Slots)
        ++u.m_Level;
}

void FillUpgrades(CarDriver* car, int32_t category)
{
    TCarUpgrade& u = Upgrades(car)[category];
    u.m_Level = u.m_Slots;
}

void AddUpgradeSlot(CarDriver* car, int32_t category)
{
    // Adds room only. The level stays where it is, so the new slot is empty until an upgrade is
    // fitted, and the slots stop at the category's maximum.
    TCarUpgrade& u = Upgrades(car)[category];
    if (u.m_Slots < u.m_Maximum)
        ++u.m_Slots;
}

void ForEachCategory(CarDriver* car, void (*step)(CarDriver*, int32_t))
{
    // Takes a plain function pointer, so the one-category helpers above can be passed directly.
    // Types that act twice call this twice, and the limits are applied on each pass.
    for (int32_t c = CAR_UPGRADE_ARMOUR; c < CAR_UPGRADE_COUNT; ++c)
        step(car, c);
}

void ForEachOpponent(bool cops, void (*act)(TAIOpponent*))
{
    const int32_t n = RaceRoster::GetOpponentCount();
    // The flag picks one side exactly: true visits the cops alone, false all the others. Empty
    // roster entries are skipped.
    for (int32_t i = 0; i < n; ++i)
        if (TAIOpponent* o = RaceRoster::GetOpponent(i); o && o->IsCop() == cops)
            act(o);
}

void AddItem(PowerupManager* manager, PlayerInfo* player, int32_t type, float amount)
{
    // Held items go to the local player's manager only. For a remote player, or without a manager,
    // this does nothing, so the callers need no test of their own.
    if (manager && pwr::IsLocal(player))
        manager->AddHeldItem(type, amount);
}

void StartPedestrianEffect(int32_t type)
{
    PedManager* peds = kzGame::s_pPedManager;
    if (!peds)
        return;
    // The switch is set before the cases below, and for types such as 46, 53 or 67 it is the whole
    // effect, since they have no case.
    SetPedFlag(type, true);
    switch (type)
    {
    case 44: g_PedModule.walkFactor = 0.1f; break;
    // Large and slow: twice the size and walking factor at half the time scale. Type 56 is the
    // mirror image, with halves and a doubled time scale, and one shared case ends both.
    case 45:
        peds->SetScale(true, 2.0f, 2.0f, 2.0f);
        g_PedModule.walkFactor = 2.0f;
        peds->SetTimeScale(0.5f);
        break;
    case 47: peds->SetTimeScale(2.0f); break;
    case 48: peds->ShowOnRadar(); break;
    case 55: peds->SetTimeScale(0.5f); break;
    case 56:
        peds->SetScale(true, 0.5f, 0.5f, 0.5f);
        g_PedModule.walkFactor = 0.5f;
        peds->SetTimeScale(2.0f);
        break;
    case 59: peds->SetTranslucent(); break;
    case 60: peds->SetAllDancing(); break;
    case 62: peds->SetGravity(Vec3{0.0f, 0.1f * GRAVITY, 0.0f}); break;
    case 63: peds->SetAllDrunk(); break;
    case 64: peds->SetScale(true, 2.0f, 1.0f, 2.0f); break;
    case 65: peds->SetScale(true, 0.2f, 1.0f, 0.2f); break;
    default: break;
    }
}

void EndPedestrianEffect(int32_t type)
{
    PedManager* peds = kzGame::s_pPedManager;
    if (!peds)
        return;
    // The end clears the switch and writes fixed neutral values, 1.0 for the factors and full
    // gravity for 62. Nothing is saved at the start, so a new effect here needs its neutral value
    // written in the matching end case.
    SetPedFlag(type, false);
    switch (type)
    {
    case 44: g_PedModule.walkFactor = 1.0f; break;
    case 45:
    case 56:
        peds->SetScale(false, 1.0f, 1.0f, 1.0f);
        g_PedModule.walkFactor = 1.0f;
        peds->SetTimeScale(1.0f);
        break;
    case 47:
    case 55: peds->SetTimeScale(1.0f); break;
    case 48: peds->HideFromRadar(); break;
    case 59: peds->SetOpaque(); break;
    case 60: peds->ClearDancing(); break;
    case 62: peds->SetGravity(Vec3{0.0f, GRAVITY, 0.0f}); break;
    case 63: peds->ClearDrunk(); break;
    case 64:
    case 65: peds->SetScale(false, 1.0f, 1.0f, 1.0f); break;
    default: break;
    }
}

// Takes the first held list's type-98 item out; the selection moves to the list's first item.
void RemoveTailItem(PowerupManager* manager)
{
    TPtrList& list = manager->Held1();
    HeldItem* found = nullptr;
    for (void* p : list)
        if (auto* item = static_cast<HeldItem*>(p); item && item->type == 98)
        {
            found = item;
            break;
        }
    if (!found)
        return;
    // Taken out before the selection is mended, so that Head() below cannot return the item about
    // to be freed. A selection on some other item is left alone, and an emptied list gives a null
    // selection.
    list.Remove(found);
    if (manager->Selected1() == found)
        manager->Selected1() = list.Head() ? static_cast<HeldItem*>(list.Head()->pItem) : nullptr;
    delete found;
}
}  // namespace

// --- shared helpers -------------------------------------------------------------------------------

namespace pwr
{
CarDriver* VehicleOf(const PlayerInfo* player) { return player ? player->m_pVehicle : nullptr; }

// Null when the player, the car or the body is missing, so callers need one test instead of three.
TRigidBody* BodyOf(const PlayerInfo* player)
{
    CarDriver* car = VehicleOf(player);
    return car ? car->m_Car.m_pBody : nullptr;
}

bool IsLocal(const PlayerInfo* player) { return player != nullptr && player->IsLocal(); }

bool NetworkGame() { return kzGame::s_bNetworkGame != 0; }

int32_t SoundSample(Sound sound)
{
    // The names are looked up once, at the first request for any sound, and the results are kept
    // until ResetSounds clears the flag.
    if (!s_bSamplesLooked)
    {
        for (int32_t i = 0; i < SOUND_COUNT; ++i)
            s_Samples[i] = Sound_FindSample(SOUND_NAMES[i]);
        s_bSamplesLooked = true;
    }
    return s_Samples[sound];
}

// Returns a reference so that a caller can change the stored voice as well as read it.
int32_t& SoundVoice(Sound sound) { return s_Voices[sound]; }

// One voice is remembered per sound, so playing it again replaces the earlier voice here.
void Play2D(Sound sound) { s_Voices[sound] = SendSoundMsg2D(SoundSample(sound), 1.0f, SOUND_PLAY, 0.0f, -1); }

void Play3D(Sound sound, const Vec3& at)
{
    const float p[3] = {at.x, at.y, at.z};
    s_Voices[sound] = SendSoundMsg3D(SoundSample(sound), 1.0f, SOUND_PLAY, p, nullptr, 0.0f, -1);
}

void PlayFor(const PlayerInfo* player, Sound sound, const Vec3& at)
{
    // The local player hears the sound without a position; for anyone else it comes from the given
    // point.
    if (IsLocal(player))
        Play2D(sound);
    else
        Play3D(sound, at);
}

void ResetSounds()
{
    // Clearing the flag is enough for the samples: SoundSample refills the whole table before it
    // returns an entry. The voices have no such step and are set back to -1 here.
    s_bSamplesLooked = false;
    for (int32_t& v : s_Voices)
        v = -1;
}

bool LineClear(const Vec3& from, const Vec3& to)
{
    return TDynamics::LineTestWorld(from, to).m_kind == COL_HIT_NONE;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

namespace
{
// Points into the body's shape instead of copying the box, so use it at once and do not keep it.
// The size helpers below return 1.0 when there is no body or shape.
const AABox* BoxOf(const TRigidBody* body) { return body && body->m_pShape ? &body->m_pShape->m_localBox : nullptr; }
}  // namespace

float CarWidth(const TRigidBody* body)
{
    const AABox* box = BoxOf(body);
    // This is half the width, measured from the box's centre to its side.
    return box ? box->half.x : 1.0f;
}

float CarTopOffset(const TRigidBody* body)
{
    const AABox* box = BoxOf(body);
    // Measured from the body's origin, not from the box's centre: a centre at 0.25 with a half
    // height of 0.5 gives 0.75.
    return box ? box->centre.y + box->half.y : 1.0f;
}

float CarHalfLength(const TRigidBody* body)
{
    const AABox* box = BoxOf(body);
    return box ? box->half.z : 1.0f;
}

float CarHalfHeight(const TRigidBody* body)
{
    const AABox* box = BoxOf(body);
    return box ? box->half.y : 1.0f;
}

// The car's local +z axis turned into world space. Unlike the size helpers, this and Up need a
// body that is not null.
Vec3 Forward(const TRigidBody* body)
{
    Vec3 v;
    body->m_pose.Rotate(&v, Vec3{0.0f, 0.0f, 1.0f});
    return v;
}

Vec3 Up(const TRigidBody* body)
{
    Vec3 v;
    body->m_pose.Rotate(&v, Vec3{0.0f, 1.0f, 0.0f});
    return v;
}

void SendStateChange(PlayerInfo* player, int32_t type, bool on)
{
    // Outside a network game, or without a node, this does nothing, so callers may use it in
    // single-player too.
    if (NetworkGame() && g_pNetNode != nullptr)
        g_pNetNode->SendPowerupStateChange(player, type, on ? 1 : 0);
}
}  // namespace pwr

// --- start ----------------------------------------------------------------------------------------

void StartPowerupEffect(PowerupManager* manager, PlayerInfo* player, int32_t type)
{
    // The car is needed even for effects that do not touch it, such as the pedestrian ones:
    // without one nothing starts.
    CarDriver* car = pwr::VehicleOf(player);
    if (!car || !PowerupTypeValid(type))
        return;
    LogLine("start", type);
    TCar& c = car->m_Car;
    TRigidBody* body = c.m_pBody;
    const bool local = pwr::IsLocal(player);

    // The pedestrian range is dealt with here and never reaches the switch below. Types 49 and 66
    // are items to hold, not effects on the pedestrians, but they too are given only when there is
    // a pedestrian manager.
    if (type >= 44 && type <= 67)
    {
        if (!kzGame::s_pPedManager)
            return;
        if (type == 49)
            AddItem(manager, player, 49, 20.0f);
        else if (type == 66)
            AddItem(manager, player, 66, 5.0f);
        else
            StartPedestrianEffect(type);
        return;
    }

    switch (type)
    {
    // The subtraction turns the type into a category: 1, 2 and 3 become 0, 1 and 2. The groups
    // below do the same with their own first type, so 6 - 5 and 10 - 9 both give category 1.
    case 1: case 2: case 3: FitUpgrade(car, type - 1); break;
    case 4: ForEachCategory(car, FitUpgrade); break;
    case 5: case 6: case 7:
        // Two single steps instead of adding 2, so the limit holds at each step: with level 2 of 3
        // the car ends at 3, not 4.
        FitUpgrade(car, type - 5);
        FitUpgrade(car, type - 5);
        break;
    case 8:
        ForEachCategory(car, FitUpgrade);
        ForEachCategory(car, FitUpgrade);
        break;
    case 9: case 10: case 11: FillUpgrades(car, type - 9); break;
    case 12: ForEachCategory(car, FillUpgrades); break;
    case 13: case 14: case 15: AddUpgradeSlot(car, type - 13); break;
    case 16: ForEachCategory(car, AddUpgradeSlot); break;
    case 17: case 18: case 19:
        AddUpgradeSlot(car, type - 17);
        AddUpgradeSlot(car, type - 17);
        break;
    case 20:
        ForEachCategory(car, AddUpgradeSlot);
        ForEachCategory(car, AddUpgradeSlot);
        break;
    case 21: c.m_bNoBrakes = 1; break;
    case 24: c.m_PowerScale = 1.5f; break;
    case 25:
        c.m_PowerScale = 2.0f;
        c.m_GripScale = 1.5f;
        break;
    case 26:
        c.m_PowerScale = 4.0f;
        c.m_GripScale = 1.8f;
        break;
    case 27: AddItem(manager, player, 27, 10.0f); break;
    case 28:
        // Sets four things together, and the end case must put back all four. The water drag
        // belongs to the body, which may be missing, hence the test.
        c.m_bWallRide = 1;
        c.m_PowerScale = 10.0f;
        c.m_GripScale = 2.0f;
        if (body)
            body->m_waterDrag = 0.0f;
        break;
    case 29: car->m_bIgnoreImpacts = 1; break;
    case 30:
        if (body)
            body->m_flags |= RB_LIGHT_IN_WATER;
        break;
    case 31: car->BlowApart(); break;
    // Only switches custom gravity on. The end case clears the flag and also writes the normal
    // gravity vector back to the body.
    case 32: c.m_bCustomGravity = 1; break;
    case 33: c.m_PopTimer = 10.0f; break;
    case 34: c.m_DampingScale = 0.1f; break;
    case 35: c.m_GripScale = 0.35f; break;
    case 36: car->m_UpdateTimeFactor = 5.0f; break;
    case 37: c.m_bStopDead = 1; break;
    case 38: car->SetSolidGranite(1); break;
    case 39:
        c.m_DampingScale = 0.0f;
        c.m_StiffnessScale = 0.0f;
        break;
    case 40: c.m_GripScale = 2.0f; break;
    case 41: AddItem(manager, player, 41, 5.0f); break;
    case 42: car->m_bControlsReversed = 1; break;
    case 43: c.m_bFullThrottle = 1; break;
    case 68: player->AwardTime(PowerupRandRange(16, 15)); break;
    case 69:
    // One assignment serves both types: 69 freezes the countdown and 70 lets it run again.
    case 70:
        if (RaceInfo* race = kzGame::s_pRace)
            race->m_bCountdownFrozen = type == 69;
        break;
    case 71: player->AddCredits(250 * PowerupRandRange(6, 5), false); break;
    case 72: player->AddCredits(1000 * PowerupRandRange(6, 5), false); break;
    case 73: car->m_bFreeRepair = 1; break;
    case 74: car->Repair(0.0f, false, true); break;
    case 76: AddItem(manager, player, 76, 1.0f); break;
    case 77: car->m_bSwapOnContact = 1; break;
    case 78:
    // Type 79 acts on the cops and 78 on the other opponents; 80 and 81 divide them the same way.
    // The lambdas capture nothing, which lets them convert to the function pointer that
    // ForEachOpponent takes.
    case 79: ForEachOpponent(type == 79, [](TAIOpponent* o) { o->SuspendFor(OPPONENT_SUSPEND_SECONDS); }); break;
    case 80:
    case 81: ForEachOpponent(type == 81, [](TAIOpponent* o) { o->m_Car.m_PowerScale = 1.5f; }); break;
    case 82: AddItem(manager, player, 82, 3.0f); break;
    case 83:
        if (body)
            body->m_gravityScale = 0.2f;
        break;
    case 84:
        if (body)
        {
            body->m_restitution = 1.8f;
            body->m_bBouncy = true;
        }
        break;
    case 85: car->m_bViewWobble = 1; break;
    case 86:
        if (body)
            body->m_gravityScale = 3.0f;
        break;
    case 91: case 92: case 94: case 108: AddItem(manager, player, type, 5.0f); break;
    case 93: AddItem(manager, player, 93, 20.0f); break;
    case 95: AddItem(manager, player, 95, 1.0f); break;
    case 97:
        // Skipped while a fitted tail has not been released, so a second pick-up adds neither
        // another tail nor another held item. Once it has been released, a new one can be fitted.
        // The held item is type 98, not 97, and that is the type RemoveTailItem looks for.
        if (!(c.m_bMortarTail && !c.m_bMortarReleased))
        {
            AddItem(manager, player, 98, 1.0f);
            c.FitMortarTail();
        }
        break;
    case 99:
        if (body)
            body->m_bHeavyImpact = true;
        break;
    case 100: case 101: case 102: case 103: case 104: case 105:
        if (manager && local)
            manager->AddMissionItem(type, 1.0f);
        break;
    case 106: AddItem(manager, player, 106, 20.0f); break;
    case 107: AddItem(manager, player, 107, 15.0f); break;
    case 109:
        // The effect is applied to the car here for any player, but only the local player's start
        // is announced. The others arrive through DoPowerupStateChange.
        car->SetBadGas(1);
        if (local)
            pwr::SendStateChange(player, 109, true);
        break;
    case 110:
        // Keeps the place where the car was at the start, as a copy, so the centre does not follow
        // the car. It is one static value, so a later storm moves it.
        if (body)
            PowerupManager::s_MeteorCentre = body->m_pose.pos;
        if (local)
            pwr::SendStateChange(player, 110, true);
        break;
    default: break;
    }
}

// --- end ------------------------------------------------------------------------------------------

void EndPowerupEffect(PowerupManager* manager, PlayerInfo* player, int32_t type)
{
    CarDriver* car = pwr::VehicleOf(player);
    if (!car || !PowerupTypeValid(type))
        return;
    LogLine("end", type);
    // Only the local player's end is sent out. When DoPowerupStateChange ends a remote player's
    // effect through this function, the test fails and the message is not sent back.
    if (pwr::IsLocal(player))
        pwr::SendStateChange(player, type, false);
    if (type >= 44 && type <= 67)
    {
        // Types 49 and 66 come here too, but they have neither a switch nor a case, so nothing
        // changes for them.
        EndPedestrianEffect(type);
        return;
    }

    TCar& c = car->m_Car;
    TRigidBody* body = c.m_pBody;
    switch (type)
    {
    case 21: c.m_bNoBrakes = 0; break;
    case 24: c.m_PowerScale = 1.0f; break;
    // Both types changed power and grip, so one case returns both to 1.0. As with the pedestrians,
    // the ends in this switch write fixed normal values and do not restore what was there before.
    case 25:
    case 26:
        c.m_PowerScale = 1.0f;
        c.m_GripScale = 1.0f;
        break;
    case 28:
        c.m_bWallRide = 0;
        c.m_PowerScale = 1.0f;
        c.m_GripScale = 1.0f;
        if (body)
            body->m_waterDrag = 1.0f;
        break;
    case 29: car->m_bIgnoreImpacts = 0; break;
    case 30:
        if (body)
            body->m_flags &= ~RB_LIGHT_IN_WATER;
        break;
    case 32:
        c.m_bCustomGravity = 0;
        // The flag alone is not enough: the body keeps its own gravity vector, so it is set back
        // to straight down.
        if (body)
            body->m_gravity = Vec3{0.0f, GRAVITY, 0.0f};
        break;
    case 33: c.m_PopTimer = -1.0f; break;
    case 34: c.m_DampingScale = 1.0f; break;
    case 35:
    case 40: c.m_GripScale = 1.0f; break;
    case 36: car->m_UpdateTimeFactor = 1.0f; break;
    case 37: c.m_bStopDead = 0; break;
    case 38: car->SetSolidGranite(0); break;
    case 39:
        c.m_DampingScale = 1.0f;
        c.m_StiffnessScale = 1.0f;
        break;
    case 42: car->m_bControlsReversed = 0; break;
    case 43: c.m_bFullThrottle = 0; break;
    case 73: car->m_bFreeRepair = 0; break;
    case 77: car->m_bSwapOnContact = 0; break;
    case 78:
    case 79: ForEachOpponent(type == 79, [](TAIOpponent* o) { o->Resume(); }); break;
    case 80:
    case 81: ForEachOpponent(type == 81, [](TAIOpponent* o) { o->m_Car.m_PowerScale = 1.0f; }); break;
    // Low and high gravity, 0.2 and 3.0, share one field and so share one end.
    case 83:
    case 86:
        if (body)
            body->m_gravityScale = 1.0f;
        break;
    case 84:
        if (body)
        {
            body->m_restitution = 0.0f;
            body->m_bBouncy = false;
        }
        break;
    case 85: car->m_bViewWobble = 0; break;
    // The tail exists both as a part of the car and as a held item, and both must go whichever of
    // the two types ends. The tail is released only if it is still fitted. Without a manager, as
    // when the end comes from DoPowerupStateChange, only the car's part is done.
    case 97:
    case 98:
        if (c.m_bMortarTail && !c.m_bMortarReleased)
            c.ReleaseMortarTail();
        if (manager)
            RemoveTailItem(manager);
        break;
    case 99:
        if (body)
            body->m_bHeavyImpact = false;
        break;
    case 106: car->HoverOff(); break;
    case 109: car->SetBadGas(0); break;
    default: break;
    }
}

// --- state changes --------------------------------------------------------------------------------

void DoPowerupStateChange(PlayerInfo* player, int32_t type, bool on)
{
    if (!PowerupTypeValid(type))
        return;
    CarDriver* car = pwr::VehicleOf(player);
    // The types with a case here are handled completely and return. They never reach the general
    // end at the bottom, so a type that needs its "on" applied must have a case.
    switch (type)
    {
    case 27:
        if (car)
            car->m_Car.m_bThrust = on ? 1 : 0;
        return;
    case 106:
        if (car)
            on ? car->HoverOn() : car->HoverOff();
        return;
    case 107:
        if (car)
            on ? car->SpikesOn() : car->SpikesOff();
        return;
    case 109:
        dbg_Printf("DoPowerupStateChange(): POWERUP_BAD_GAS(%d).\n", on ? 1 : 0);
        if (car)
            car->SetBadGas(on ? 1 : 0);
        return;
    case 110:
        // Only the start of another player's storm is handled; "off" is ignored because the timer
        // added here runs instead. The local player is left out because StartPowerupEffect has
        // already set the centre for him. The centre is set before the timer joins the list.
        if (on && !pwr::IsLocal(player) && kzGame::s_pPowerups && car && car->m_Car.m_pBody)
        {
            dbg_Printf("DoPowerupStateChange(): POWERUP_METEOR_STORM\n");
            PowerupManager::s_MeteorCentre = car->m_Car.m_pBody->m_pose.pos;
            // The timer is created here and handed over to the manager's list; this function keeps
            // no pointer to it.
            auto* timer = new PowerupEffectTimer{110, 20.0f, player, PowerupTimerFlags(110)};
            kzGame::s_pPowerups->Timers().Append(timer);
        }
        return;
    default: break;
    }
    // For the other types only "off" has an effect, and only from 28 to 105 and for 108. An "off"
    // for 24, say, does nothing here. The null manager means that no held item is touched, only
    // the car, the opponents or the pedestrians.
    if (!on && ((type >= 28 && type <= 105) || type == 108))
        EndPowerupEffect(nullptr, player, type);
}

// --- the network's entries ------------------------------------------------------------------------

bool OnNetPowerupStateChange(PlayerInfo* player, int32_t type, int32_t on)
{
    // Values from the network are checked before use: the type must be valid and the state exactly
    // 0 or 1, so 2 is refused instead of being taken as "on". A missing player needs no test here,
    // since VehicleOf accepts null and the cases test the car.
    if (!PowerupTypeValid(type) || (on != 0 && on != 1))
    {
        dbg_Printf("powerup: state change refused type=%d on=%d\n", int(type), int(on));
        return false;
    }
    DoPowerupStateChange(player, type, on != 0);
    // True means that the message passed the checks, not that anything changed: an "on" for type
    // 40 also returns true and does nothing.
    return true;
}

bool OnNetThrowPowerup(PlayerInfo* thrower, PlayerInfo* target, int32_t type)
{
    // Only the type is checked here; both players go on to ThrowPowerup as received. False means
    // refused and logged, true that the throw was passed on.
    if (!PowerupTypeValid(type))
    {
        dbg_Printf("powerup: throw refused type=%d\n", int(type));
        return false;
    }
    ThrowPowerup(thrower, target, type);
    return true;
}
