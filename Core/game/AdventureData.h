#pragma once
// The console adventure's tables: the content templates (AdventureContent.cpp) and the working copy
// a game plays on. A game starts by copying the templates, so every game starts from the same world.
#include <array>
#include <cstdint>
#include <string>

constexpr int32_t ADV_COLUMNS = 8;
constexpr int32_t ADV_ROWS = 6;
constexpr int32_t ADV_ROOM_COUNT = ADV_COLUMNS * ADV_ROWS;
constexpr int32_t ADV_ROOM_SLOTS = 8;
constexpr int32_t ADV_OBJECT_COUNT = 21;  // index 0 is no object
constexpr int32_t ADV_MAX_CHARACTERS = 16;
constexpr int32_t ADV_VEHICLE_COUNT = 2;
constexpr int32_t ADV_INVENTORY_SLOTS = 8;
constexpr int32_t ADV_TRANSCRIPT_SIZE = 4096;
constexpr int32_t ADV_DIRECTIONS = 8;

// Exit bits, in the order the room line lists them.
enum : uint32_t
{
    ADV_NORTH = 1u << 0,
    ADV_NORTHEAST = 1u << 1,
    ADV_EAST = 1u << 2,
    ADV_SOUTHEAST = 1u << 3,
    ADV_SOUTH = 1u << 4,
    ADV_SOUTHWEST = 1u << 5,
    ADV_WEST = 1u << 6,
    ADV_NORTHWEST = 1u << 7,
};
extern const char* const ADV_DIRECTION_NAMES[ADV_DIRECTIONS];
extern const int32_t ADV_DIRECTION_OFFSETS[ADV_DIRECTIONS];

// Object flags.
enum : uint32_t
{
    ADV_OBJ_TAKE = 1u << 0,    // can be taken and moved
    ADV_OBJ_LISTED = 1u << 1,  // listed when the room is looked at
    ADV_OBJ_KEEP = 1u << 2,    // cannot be put down
};

// Character flags.
enum : uint32_t
{
    ADV_CHR_WANDERS = 1u << 0,
    ADV_CHR_HOSTILE = 1u << 1,
    ADV_CHR_SHY = 1u << 2,
    ADV_CHR_ALWAYS_MOVES = 1u << 3,
};

struct AdvRoom
{
    const char* name;
    uint32_t exits;
    int32_t objects[ADV_ROOM_SLOTS];
    const char* description;
};

struct AdvObject
{
    const char* name;
    uint32_t flags;
    const char* description;
};

// A list ended by an entry without a name.
struct AdvCharacter
{
    const char* name;
    int32_t maxHitPoints;
    int32_t hitPoints;  // 0 to 99
    int32_t room;       // -1 when gone
    int32_t counter;    // the toll keeper's count of corpses still wanted
    uint32_t flags;
    int32_t extra;
    const char* speech;
};

struct AdvVehicle
{
    const char* name;
    int32_t armour;
};

// Everything the content decides: the world and its texts, and which entries the hooks use.
struct AdvContent
{
    const AdvRoom* rooms;  // ADV_ROOM_COUNT
    const AdvObject* objects;  // ADV_OBJECT_COUNT
    const AdvCharacter* characters;  // ended by an entry without a name
    const char* const* characterDescriptions;  // parallel to characters
    const AdvVehicle* vehicles;  // ADV_VEHICLE_COUNT
    const char* const* weather;
    int32_t weatherCount;
    const char* const* times;
    int32_t timeCount;
    const char* const* banner;  // null-terminated list of lines
    const char* title;
    const char* opening;
    const char* walking;  // the vehicle line without a vehicle
    const char* idle;  // an empty line
    const char* loneSpeak;  // "speak" alone
    const char* credits;
    const char* thankYou;
    const char* signEnding;
    const char* burnEnding;
    const char* wastedEnding;
    // The frame-rate door: going South from its room needs 50 frames a second.
    int32_t doorRoom;
    const char* doorWarning;
    const char* doorRefused;
    const char* doorPassed;
    // The hidden passage: opens South in its room and North in the room below.
    int32_t passageRoom;
    int32_t passageObject;
    const char* passageFound;
    // The frame-rate part and the character guarding it in its room.
    int32_t partObject;
    int32_t partGuardian;
    int32_t partRoom;
    // The toll keeper, who wants corpses before letting anyone East.
    int32_t tollKeeper;
    int32_t corpseObject;
    const char* tollWants;  // a format with %d
    const char* tollPassage;
    const char* tollRefused;
    // Signing or burning it ends the game.
    int32_t endingObject;
};

extern const AdvContent g_AdventureContent;

enum AdvMode : int32_t
{
    ADV_MODE_PLAYING = 0,
    ADV_MODE_ASKING = 1,
};

// Transcript categories (they only tag the entries).
enum AdvCategory : int32_t
{
    ADV_TEXT = 0,
    ADV_ECHO = 1,
    ADV_ROOMTEXT = 2,
    ADV_PEOPLE = 3,
    ADV_FIGHT = 4,
    ADV_THINGS = 5,
    ADV_SKY = 6,
    ADV_FPS = 7,
    ADV_ENDING = 8,
};

struct AdvPlayer
{
    int32_t room = 0;
    int32_t vehicle = 0;  // -1 when walking
    // The current vehicle's armour left: each hit takes the vehicle's armour off the damage and one
    // off this; at 0 the vehicle is lost.
    int32_t armourLeft = 0;
    int32_t maxHitPoints = 10;
    int32_t hitPoints = 10;
    int32_t frameRateBase = 11;
    int32_t inventory[ADV_INVENTORY_SLOTS] = {};
};

// The working copy of one game, and the game's own state.
struct AdventureState
{
    AdvRoom rooms[ADV_ROOM_COUNT] = {};
    AdvObject objects[ADV_OBJECT_COUNT] = {};
    AdvCharacter characters[ADV_MAX_CHARACTERS + 1] = {};
    int32_t characterCount = 0;
    AdvVehicle vehicles[ADV_VEHICLE_COUNT] = {};
    AdvPlayer player;
    int32_t mode = ADV_MODE_PLAYING;
    int32_t weather = 0;
    int32_t time = 0;
    // This turn's transcript: entries of a negated category byte, the text and a zero.
    std::array<char, ADV_TRANSCRIPT_SIZE> transcript = {};
    int32_t transcriptLength = 0;
    bool transcriptFull = false;
    // Everything printed by the last call of Adventure_Start or Adventure_Input, line ends as given.
    std::string lastOutput;
    uint32_t random = 1;
};

// The game in progress (for the console's display and for tests).
AdventureState& Adventure_State();
