#pragma once
// What each power-up does: the start and end of its effect on the player's car, the pedestrians, the
// opponents or the race; the lasting states that the held-item selection and the network switch on
// and off; and the held items that the local player fires with the two power-up buttons. The
// manager (rules/PowerupManager.h) calls in here on collection, on a timer's end and every frame for
// the selected held items.
#include <cstdint>

#include "library/math/MathTypes.h"

class PowerupManager;
class PlayerInfo;
class MovableObject;
class TRigidBody;
struct HeldItem;

// Highest power-up type; every type is 0..POWERUP_TYPE_MAX.
constexpr int32_t POWERUP_TYPE_MAX = 110;

// Nothing when the player or its vehicle is missing.
void StartPowerupEffect(PowerupManager* manager, PlayerInfo* player, int32_t type);
// The manager may be null: held items are then left alone. Nothing without player or vehicle.
void EndPowerupEffect(PowerupManager* manager, PlayerInfo* player, int32_t type);
// A lasting state switched on or off from outside the timers: the selection moving away from a held
// item, or another machine's notice. A type outside 0..110 does nothing.
void DoPowerupStateChange(PlayerInfo* player, int32_t type, bool on);
// Every frame for the selected item of each held list with its button's changed and down states.
void FireHeldItem(PowerupManager* manager, PlayerInfo* player, HeldItem* item, bool changed,
                  bool down);
void HoverItem(PlayerInfo* player, HeldItem* item, bool changed, bool down);
// A caught power-up: only a network game can throw it.
void UseStoredPowerup(PowerupManager* manager, PlayerInfo* player, int32_t type, bool changed,
                      bool down);
// The spawned mine, or null.
MovableObject* ShootSlaughterMortar(PlayerInfo* player, const Vec3& position, const Vec3& velocity,
                                    const Vec3& spin);
// Kinds: 0 land mine, 1 oil slick, 2 big bomb, 3 smoke canister. 1 when a big bomb was dropped, else 0.
int32_t DropExcretion(PlayerInfo* player, const Vec3& position, const Vec3& normal, int32_t kind);
// True when a push was started.
bool RepulseOne(PlayerInfo* player, TRigidBody* target);
// True when any car was pushed.
bool Repulsify(PlayerInfo* player);
// The first player whose car a throw from the thrower would reach, or null.
PlayerInfo* FindThrowTarget(PlayerInfo* thrower);
bool TestThrowTarget(PlayerInfo* candidate, PlayerInfo* thrower);
// A type outside 0..110 does nothing.
void ThrowPowerup(PlayerInfo* thrower, PlayerInfo* target, int32_t type);

// The checked entries for the network's power-up messages: a type outside 0..110 or an on byte other
// than 0 or 1 is dropped with one log line. False when dropped.
bool OnNetPowerupStateChange(PlayerInfo* player, int32_t type, int32_t on);
bool OnNetThrowPowerup(PlayerInfo* thrower, PlayerInfo* target, int32_t type);
