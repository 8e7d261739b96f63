#pragma once
// What the power-up effects' files share: the car of a player, the local and network tests, the
// lazily looked-up samples with one voice per sound kind, and the line test the held items use.
#include <cstdint>

#include "library/math/MathTypes.h"

class CarDriver;
class PlayerInfo;
class TRigidBody;

namespace pwr
{
// The player's driver; null for a missing player.
CarDriver* VehicleOf(const PlayerInfo* player);
// The car body of the player's vehicle; null when either is missing.
TRigidBody* BodyOf(const PlayerInfo* player);
bool IsLocal(const PlayerInfo* player);
bool NetworkGame();

// The effects' sounds, looked up once on first use.
enum Sound : int32_t
{
    SOUND_FAIL = 0,  // "POWERUPFAIL"
    SOUND_JUMP,      // "ROOJUMP"
    SOUND_BOING,     // "BOING1"
    SOUND_ZAP,       // "ZAP1"
    SOUND_FLAME,     // "FLAMETHROWER"
    SOUND_GRENADE,   // "GRENADE1"
    SOUND_OIL,       // "OILSLICK"
    SOUND_COUNT
};
int32_t SoundSample(Sound sound);
// The kind's voice, as the last play answered it (-1 before any).
int32_t& SoundVoice(Sound sound);
void Play2D(Sound sound);
void Play3D(Sound sound, const Vec3& at);
// 2D for the local player, else 3D at the point.
void PlayFor(const PlayerInfo* player, Sound sound, const Vec3& at);
// Forgets the looked-up samples and voices (a test that installs its own sound front).
void ResetSounds();

// The segment meets no static mesh nor breakable.
bool LineClear(const Vec3& from, const Vec3& to);
bool Finite(const Vec3& v);

// The car's half width and the top of its collision box above the body's origin, both in the body's
// frame; 1.0 and 1.0 without a shape.
float CarWidth(const TRigidBody* body);
float CarTopOffset(const TRigidBody* body);
// The box's half length along the body's z axis and half height; 1.0 without a shape.
float CarHalfLength(const TRigidBody* body);
float CarHalfHeight(const TRigidBody* body);

// The car's axes in the world.
Vec3 Forward(const TRigidBody* body);
Vec3 Up(const TRigidBody* body);

// The state-change notice (message 54), sent when the network fills it.
void SendStateChange(PlayerInfo* player, int32_t type, bool on);
}  // namespace pwr
