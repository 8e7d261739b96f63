#pragma once
// What the head-up display reads of the modules that are built above it or not yet at all: the fonts
// of the game core, the message layers, the power-up manager, the opponents and their targets, the
// network game mode and the camera. Every entry is tested for null before use; a null entry is a
// module the level does not have.
#include <cstdint>

class PlayerInfo;
class RaceInfo;
class TFont;
struct TTextureRecord;

// What the display reads of a car: the player's for the dial and the bars, the followed one's for
// the damage diagram.
struct THudCarState
{
    float revs = 0.0f;
    float speed = 0.0f;  // length of the velocity, m/s
    int32_t gear = 1;
    int32_t partDamage[11] = {};
    // Per category (armour, power, offensive): the first and the second upgrade integer.
    int32_t upgrades[3][2] = {};
};

// The three fonts of the game core's font step: A for the speed, gear, counters and target line, B
// for the race clock and the message layers, and the typewriter's.
struct THudFonts
{
    TFont* small = nullptr;
    TFont* large = nullptr;
    TFont* typewriter = nullptr;
};

// The message layers (ticker, pop-ups, tallies, pause text, autosave notice, caption, typewriter) that
// share the display's object and its per-frame update.
class THudMessageLayers
{
public:
    virtual ~THudMessageLayers() = default;
    virtual void Update(float dt) = 0;
    // Every layer but the pause text, inside the display's own draw.
    virtual void DrawLayers() = 0;
    virtual void ResetTypewriter() = 0;
    virtual void DrawTypewriter(float dt) = 0;
};

// One active timed power-up effect, or one held power-up kind.
struct THudPowerupEntry
{
    int32_t atlas = 0;   // icon texture "Powerups1" .. "Powerups5" as 0 .. 4
    int32_t cell = 0;    // 0 .. 15 of the atlas's 4 x 4 grid
    int32_t type = 0;
    float value = 0.0f;  // the effect's value or the held amount
    uint32_t flags = 0;
};

// The player's side of the power-up manager.
class THudPowerups
{
public:
    virtual ~THudPowerups() = default;
    virtual int32_t GetActiveEffectCount() = 0;
    virtual bool GetActiveEffect(int32_t index, THudPowerupEntry* out) = 0;
    virtual int32_t GetHeldCount() = 0;
    virtual int32_t GetSelectedHeld() = 0;
    virtual bool GetHeld(int32_t index, THudPowerupEntry* out) = 0;
    // The player's mission power-up with its icon and value; false when the player has none.
    virtual bool GetMissionPowerup(THudPowerupEntry* out) = 0;
};

// The player's target opponent as the target line shows it.
struct THudTarget
{
    const char* driverName = "";
    const char* objective = "";
    int32_t healthPercent = 0;
    float distance = 0.0f;
    float position[3] = {};
};

struct THudWorld
{
    THudFonts fonts;
    // The local player's record and the current race; the game database's when null.
    PlayerInfo* (*localPlayer)() = nullptr;
    RaceInfo* (*currentRace)() = nullptr;
    // The local player's car; read from the player record's driver when null. False: no car.
    bool (*playerCar)(THudCarState* out) = nullptr;
    THudMessageLayers* messages = nullptr;
    THudPowerups* powerups = nullptr;
    // The game clock in seconds the damage diagram blinks by; the timer's own clock when null.
    double (*gameClock)() = nullptr;
    // Opponents active and not wasted; the roster's count when null.
    int32_t (*countActiveOpponents)() = nullptr;
    // Opponents wasted and in the race (cops added in free driving); the roster's counts when null.
    void (*countWasted)(int32_t* wasted, int32_t* total) = nullptr;
    // A pedestrian manager exists.
    bool (*hasPedestrians)() = nullptr;
    // The player's target; false when the player has none.
    bool (*getPlayerTarget)(THudTarget* out) = nullptr;
    // Asks the player record for a new target.
    void (*chooseTarget)() = nullptr;
    // The current camera is in its LOOK_AT mode.
    bool (*cameraLooksAt)() = nullptr;
    // The mission's direction arrow at a position with an angle, in the given texture.
    void (*drawTargetArrow)(TTextureRecord* texture, const float* position, float angle) = nullptr;
    // The network game mode's panel from an origin; answers the y below it.
    int32_t (*drawNetworkPanel)(int32_t x, int32_t y) = nullptr;
    // The network game mode's clock: whole seconds left and whether it runs; false when there is none.
    bool (*networkClock)(int32_t* seconds, bool* running) = nullptr;
};

// One set for the whole program; the game core fills it before the first level.
extern THudWorld g_HudWorld;
