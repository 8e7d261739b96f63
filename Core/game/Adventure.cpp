// The console adventure's engine. The world it plays on is content (AdventureContent.cpp); the
// engine only knows which entries of it the hooks use.
#include "Core/game/Adventure.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Core/game/AdventureData.h"
#include "library/console/TConsole.h"
#include "library/foundation/TString.h"

const char* const ADV_DIRECTION_NAMES[ADV_DIRECTIONS] = {"North", "NorthEast", "East",  "SouthEast",
                                                         "South", "SouthWest", "West", "NorthWest"};
// Steps in a room table laid out row by row, eight rooms to a row: from room 10, South leads to 18
// and NorthWest to 1. The steps do not know the side edges, as 7 + 1 is 8, the first room of the
// next row, so the exit bits of the rooms must keep walkers inside their row. The order has to
// match ADV_DIRECTION_NAMES and the bits 1 << d of an exits mask.
const int32_t ADV_DIRECTION_OFFSETS[ADV_DIRECTIONS] = {-8, -7, 1, 9, 8, 7, -1, -9};

namespace
{
// Indices into the two direction tables, not exit bits.
constexpr int32_t DIR_EAST = 2;
constexpr int32_t DIR_SOUTH = 4;

AdventureState s_State;
uint32_t s_FixedSeed = 0;
// Text printed but not yet a whole line.
std::string s_PendingLine;

// The values index kVerbs, so both lists must change together. A verb added here without its word
// would leave a null pointer at the end of kVerbs, which the matching loop would then read
// through.
enum Verb
{
    VERB_GO,
    VERB_DRIVE,
    VERB_STATUS,
    VERB_LOOK,
    VERB_EXAMINE,
    VERB_GET,
    VERB_TAKE,
    VERB_DING,
    VERB_DROP,
    VERB_UNDING,
    VERB_MOVE,
    VERB_INVENTORY,
    VERB_INV,
    VERB_RUNOVER,
    VERB_KILL,
    VERB_GIVE,
    VERB_SPEAK,
    VERB_HELP,
    VERB_ABOUT,
    VERB_SEARCH,
    VERB_SIGN,
    VERB_BURN,
    VERB_FPS,
    VERB_CAR,
    VERB_WEATHER,
    VERB_EXITS,
    VERB_EXIT,
    VERB_QUIT,
    VERB_COUNT
};

// In matching order: the first verb the typed word begins with wins ("exits" before "exit").
const char* const kVerbs[VERB_COUNT] = {
    "go",      "drive", "status", "look", "examine", "get",   "take",  "ding",    "drop", "unding",
    "move",    "inventory", "inv", "runover", "kill", "give", "speak", "help",   "about", "search",
    "sign",    "burn",  "fps",    "car",  "weather", "exits", "exit",  "quit",
};

// These match the whole typed line, not its first word: "n" becomes "go north", while "go n" stays
// as it is and finds no direction.
const struct
{
    const char* typed;
    const char* replacement;
} kShortcuts[] = {
    {"n", "go north"},      {"e", "go east"},      {"s", "go south"},      {"w", "go west"},
    {"ne", "go northeast"}, {"nw", "go northwest"}, {"se", "go southeast"}, {"sw", "go southwest"},
};

AdventureState& S() { return s_State; }
const AdvContent& C() { return g_AdventureContent; }

bool EqualNoCase(const char* a, const char* b)
{
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can be. The loop ends when either text ends, and the last comparison then holds only if
    // both ended together.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

bool BeginsWithNoCase(const char* text, const char* prefix)
{
    // A text shorter than the prefix fails at its terminator, before anything past it is read. An
    // empty prefix matches any text.
    for (; *prefix; ++text, ++prefix)
        if (*text == '\0' ||
            std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// A linear congruential generator of the adventure's own, 15 bits a number like the game's.
int32_t Rand()
{
    S().random = S().random * 214013u + 2531011u;
    return int32_t((S().random >> 16) & 0x7fff);
}
// 0 to n - 1.
int32_t RandBelow(int32_t n) { return n > 0 ? Rand() % n : 0; }

// Sends the finished lines of s_PendingLine to the console without their line ends and keeps the
// unfinished tail, so a sentence printed in several pieces comes out as one line. With all set the
// tail goes out too, which Adventure_Start and Adventure_Input do before they return, so that no
// text waits for the next turn. Without a console the lines are dropped here, but lastOutput still
// has them.
void FlushLines(bool all)
{
    size_t start = 0;
    for (;;)
    {
        const size_t end = s_PendingLine.find('\n', start);
        if (end == std::string::npos)
            break;
        size_t stop = end;
        if (stop > start && s_PendingLine[stop - 1] == '\r')
            --stop;
        if (g_pConsole)
            g_pConsole->PrintLine(s_PendingLine.substr(start, stop - start).c_str());
        start = end + 1;
    }
    s_PendingLine.erase(0, start);
    if (all && !s_PendingLine.empty())
    {
        if (g_pConsole)
            g_pConsole->PrintLine(s_PendingLine.c_str());
        s_PendingLine.clear();
    }
}

// Text that is not kept in the transcript: the replay itself.
void Emit(const char* text)
{
    // lastOutput collects the raw text of the whole turn, line ends included, apart from what the
    // console gets line by line.
    S().lastOutput += text;
    s_PendingLine += text;
    FlushLines(false);
}

// Appends one entry to the transcript: a byte with the negated category, the text and a
// terminator, so "Hi" takes four bytes. InstantReplay steps by the same length + 2, and a change
// to this layout has to be made there as well.
void Keep(int32_t category, const char* text)
{
    AdventureState& s = S();
    const size_t length = std::strlen(text);
    // A whole entry or nothing: past the buffer the turn's text is still printed, never replayed.
    if (s.transcriptFull || size_t(s.transcriptLength) + length + 2 > s.transcript.size())
    {
        // The flag stays set until ClearTranscript. Otherwise a shorter text later in the turn
        // could still fit, and the replay would have a hole in the middle.
        s.transcriptFull = true;
        return;
    }
    s.transcript[size_t(s.transcriptLength)] = char(-category);
    std::memcpy(&s.transcript[size_t(s.transcriptLength) + 1], text, length);
    s.transcript[size_t(s.transcriptLength) + 1 + length] = '\0';
    s.transcriptLength += int32_t(length + 2);
}

void ClearTranscript()
{
    S().transcriptLength = 0;
    S().transcriptFull = false;
}

AdvRoom& Room() { return S().rooms[S().player.room]; }

const char* RoomName(int32_t room)
{
    return room >= 0 && room < ADV_ROOM_COUNT ? S().rooms[room].name : "";
}

int32_t FrameRate()
{
    // The two draws of 0 to 9 spread the rate up to 9 on either side of the base: a base of 50
    // gives 41 to 59. The printed number is also returned, so that MoveBlocked judges the very
    // rate the player has just read.
    const int32_t rate = RandBelow(10) + S().player.frameRateBase - RandBelow(10);
    Adventure_Print(ADV_FPS, "You are now running at %d fps.\r\n", rate);
    return rate;
}

void PrintExits(const AdvRoom& room, int32_t index)
{
    // Bit d of the mask stands for direction d, and the neighbour's name comes from the same
    // offset that Go uses to walk there. A neighbour outside the table gets an empty name from
    // RoomName instead of a read past the rooms.
    for (int32_t d = 0; d < ADV_DIRECTIONS; ++d)
        if (room.exits & (1u << d))
            Adventure_Print(ADV_ROOMTEXT, "%s%s%s%s.  ", "To the ", ADV_DIRECTION_NAMES[d], ", you can see the ",
                            RoomName(index + ADV_DIRECTION_OFFSETS[d]));
    Adventure_Print(ADV_ROOMTEXT, "\r\n");
}

void PrintPeople()
{
    bool any = false;
    for (int32_t i = 0; i < S().characterCount; ++i)
    {
        const AdvCharacter& c = S().characters[i];
        if (c.room != S().player.room)
            continue;
        // The heading waits for the first person found, so an empty room prints nothing at all.
        if (!any)
            Adventure_Print(ADV_PEOPLE, " The following people are here:\r\n");
        any = true;
        Adventure_Print(ADV_PEOPLE, " - %s\r\n", c.name);
    }
}

void PrintRoomLine()
{
    const AdvRoom& room = Room();
    Adventure_Print(ADV_ROOMTEXT, "You are in the %s.  ", room.name);
    Adventure_Print(ADV_ROOMTEXT, "%s  ", room.description);
    PrintExits(room, S().player.room);
}

void EnterRoom(int32_t index)
{
    // The room must be set first, because the printing functions below read it from the player.
    S().player.room = index;
    PrintRoomLine();
    PrintPeople();
    FrameRate();
}

void PrintVehicle()
{
    const int32_t v = S().player.vehicle;
    // Any index outside the table means on foot; CharacterAttacks sets -1 when the car is lost.
    if (v >= 0 && v < ADV_VEHICLE_COUNT)
        Adventure_Print(ADV_TEXT, "You are in a %s.\r\n", S().vehicles[v].name);
    else
        Adventure_Print(ADV_TEXT, "%s", C().walking);
}

void WeatherStep()
{
    // A coin toss decides whether the weather changes this turn. If it does, it moves on by one
    // and wraps round: with three entries, 2 is followed by 0. The content must have at least one
    // entry, or the remainder would divide by zero.
    if (RandBelow(2) != 0)
        return;
    S().weather = (S().weather + 1) % C().weatherCount;
    Adventure_Print(ADV_SKY, "It is %s.\r\n", C().weather[S().weather]);
}

void TimeStep()
{
    // The toss is separate from the weather's, so a turn can change both, one or neither.
    if (RandBelow(2) != 0)
        return;
    S().time = (S().time + 1) % C().timeCount;
    Adventure_Print(ADV_SKY, "It is now %s.\r\n", C().times[S().time]);
}

// --- finding things ---------------------------------------------------------------------------------

int32_t* FindInSlots(int32_t* slots, int32_t count, const char* name)
{
    for (int32_t i = 0; i < count; ++i)
        if (slots[i] > 0 && slots[i] < ADV_OBJECT_COUNT && EqualNoCase(S().objects[slots[i]].name, name))
            return &slots[i];
    return nullptr;
}
int32_t* FindInRoom(const char* name) { return FindInSlots(Room().objects, ADV_ROOM_SLOTS, name); }
int32_t* FindCarried(const char* name) { return FindInSlots(S().player.inventory, ADV_INVENTORY_SLOTS, name); }
int32_t* FindFree(int32_t* slots, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (slots[i] == 0)
            return &slots[i];
    return nullptr;
}

int32_t FindCharacterHere(const char* name)
{
    for (int32_t i = 0; i < S().characterCount; ++i)
        if (S().characters[i].room == S().player.room && EqualNoCase(S().characters[i].name, name))
            return i;
    return -1;
}

// --- endings ----------------------------------------------------------------------------------------

void EndGame(const char* text, bool won)
{
    Adventure_Print(ADV_ENDING, "%s", text);
    Adventure_Print(ADV_ENDING, won ? "YOU WIN!!!\r\n" : "YOU LOSE!!! LOSER!!\r\n");
    Adventure_Print(ADV_ENDING, "%s", C().thankYou);
    Adventure_Print(ADV_ENDING, "Would you like to play again? (y/n)\r\n");
    // From here on Adventure_Input takes the next line as the answer to the question, and
    // CharactersTurn stops before the next character acts.
    S().mode = ADV_MODE_ASKING;
}

// --- hooks ------------------------------------------------------------------------------------------

void TollSpeech(const AdvCharacter& keeper, int32_t wanted)
{
    // The content's text serves as the format and has to hold exactly one %d, for the number still
    // wanted. A longer result is cut to 255 characters.
    char text[256];
    std::snprintf(text, sizeof text, C().tollWants, wanted);
    Adventure_Print(ADV_PEOPLE, "%s says: \"%s\"\r\n", keeper.name, text);
}

// True when a hook keeps the player where he is.
bool MoveBlocked(int32_t direction)
{
    const AdvContent& c = C();
    if (direction == DIR_SOUTH && S().player.room == c.doorRoom)
    {
        Adventure_Print(ADV_TEXT, "%s", c.doorWarning);
        // The rate is drawn anew at each try. With the base of 50 that TakePart sets, 55 of the
        // 100 equally likely pairs of draws reach 50 or more, so a refused player may simply try
        // again.
        if (FrameRate() < 50)
        {
            Adventure_Print(ADV_TEXT, "%s", c.doorRefused);
            return true;
        }
        Adventure_Print(ADV_TEXT, "%s", c.doorPassed);
    }
    if (direction == DIR_EAST && c.tollKeeper >= 0 && c.tollKeeper < S().characterCount)
    {
        const AdvCharacter& keeper = S().characters[c.tollKeeper];
        // The keeper bars the way east only from the room he stands in and only while his counter
        // is above zero. Once he is dead his room is -1, and the way is open as well.
        if (keeper.room == S().player.room && keeper.counter > 0)
        {
            TollSpeech(keeper, keeper.counter);
            return true;
        }
    }
    return false;
}

void OpenPassage()
{
    const int32_t room = C().passageRoom;
    Adventure_Print(ADV_TEXT, "%s", C().passageFound);
    // Both rooms get their bit, so that the passage can be walked in either direction. Setting the
    // bits again changes nothing, which is why a second search or move needs no check.
    S().rooms[room].exits |= ADV_SOUTH;
    if (room + ADV_COLUMNS < ADV_ROOM_COUNT)
        S().rooms[room + ADV_COLUMNS].exits |= ADV_NORTH;
}

// True when the part may be taken.
bool TakePart()
{
    const AdvContent& c = C();
    // The guardian protects the part only while he is in its room. Having wandered off or died,
    // with his room at -1, he no longer stops the player.
    if (c.partGuardian >= 0 && c.partGuardian < S().characterCount &&
        S().characters[c.partGuardian].room == c.partRoom)
    {
        Adventure_Print(ADV_PEOPLE, "%s does not like you stealing his hardware.\r\n",
                        S().characters[c.partGuardian].name);
        return false;
    }
    // This raises the base that FrameRate varies around, and so opens a chance at the door in
    // MoveBlocked.
    S().player.frameRateBase = 50;
    FrameRate();
    return true;
}

// True when the keeper answered the gift.
bool GiveToKeeper(int32_t character, int32_t object)
{
    const AdvContent& c = C();
    // Returning false leaves the ordinary thanks to Give; for each true the answer has been
    // printed here.
    if (character != c.tollKeeper || object != c.corpseObject)
        return false;
    AdvCharacter& keeper = S().characters[character];
    if (keeper.counter <= 0)
    {
        Adventure_Print(ADV_PEOPLE, "%s", c.tollRefused);
        return true;
    }
    // Each gift lowers the counter by one. Starting from 2, the first gift makes the keeper ask
    // for 1 more and the second prints the passage text, after which MoveBlocked lets the player
    // go east.
    if (--keeper.counter == 0)
        Adventure_Print(ADV_PEOPLE, "%s", c.tollPassage);
    else
        TollSpeech(keeper, keeper.counter);
    return true;
}

// --- verbs ------------------------------------------------------------------------------------------

int32_t DirectionOf(const char* name)
{
    // Names must be complete, though case does not matter: "NORTH" is found, "nor" is not.
    for (int32_t d = 0; d < ADV_DIRECTIONS; ++d)
        if (EqualNoCase(ADV_DIRECTION_NAMES[d], name))
            return d;
    return -1;
}

void Go(const char* rest)
{
    const int32_t d = DirectionOf(rest);
    if (d < 0)
    {
        Adventure_Print(ADV_TEXT, "How does one find %s?\r\n", rest);
        return;
    }
    // The hooks come first, then the exit bit, then the table bounds. The room changes only in
    // EnterRoom, so each return before it leaves the player where he was.
    if (MoveBlocked(d))
        return;
    if (!(Room().exits & (1u << d)))
    {
        Adventure_Print(ADV_TEXT, "I cannot go %s!\r\n", ADV_DIRECTION_NAMES[d]);
        return;
    }
    const int32_t next = S().player.room + ADV_DIRECTION_OFFSETS[d];
    // The content keeps exits inside the grid; a damaged table must still not index outside it.
    if (next < 0 || next >= ADV_ROOM_COUNT)
    {
        Adventure_Print(ADV_TEXT, "I cannot go %s!\r\n", ADV_DIRECTION_NAMES[d]);
        return;
    }
    EnterRoom(next);
}

void Status()
{
    Adventure_Print(ADV_ROOMTEXT, "You are in the %s.\r\n", Room().name);
    PrintVehicle();
    Adventure_Print(ADV_TEXT, "You have %d / %d hit points.\r\n", S().player.hitPoints, S().player.maxHitPoints);
    Adventure_Print(ADV_SKY, "It is %s.\r\n", C().weather[S().weather]);
    Adventure_Print(ADV_SKY, "It is now %s.\r\n", C().times[S().time]);
    FrameRate();
}

void Look(const char* rest, bool examine)
{
    if (*rest)
    {
        // A name is looked for among the room's objects, then the carried ones, then the people
        // here, and the first match wins.
        const int32_t* slot = FindInRoom(rest);
        if (!slot)
            slot = FindCarried(rest);
        if (slot)
        {
            Adventure_Print(ADV_THINGS, "%s\r\n", S().objects[*slot].description);
            return;
        }
        const int32_t who = FindCharacterHere(rest);
        if (who >= 0)
        {
            // The descriptions are indexed like the characters in the state, which works because
            // LoadTemplates copies these in the content's order. An entry may be null and then
            // prints as an empty line.
            const char* text = C().characterDescriptions[who];
            Adventure_Print(ADV_PEOPLE, "%s\r\n", text ? text : "");
            return;
        }
        Adventure_Print(ADV_TEXT, "You cannot see the %s here.\r\n", rest);
        return;
    }
    if (examine)
    {
        Adventure_Print(ADV_TEXT, "What should I examine?\r\n");
        return;
    }
    PrintRoomLine();
    Adventure_Print(ADV_ROOMTEXT, "%s  ", Room().description);
    bool any = false;
    // An object without ADV_OBJ_LISTED is left out of this list but still answers when examined by
    // name, so the content can hide things in a room.
    for (int32_t slot : Room().objects)
        if (slot > 0 && slot < ADV_OBJECT_COUNT && (S().objects[slot].flags & ADV_OBJ_LISTED))
        {
            Adventure_Print(ADV_THINGS, "You can see a %s.  ", S().objects[slot].name);
            any = true;
        }
    if (!any)
        Adventure_Print(ADV_THINGS, "You can see nothing special.");
    Adventure_Print(ADV_THINGS, "\r\n");
    PrintPeople();
}

void Get(const char* rest, bool take)
{
    if (!*rest)
    {
        Adventure_Print(ADV_TEXT, take ? "What should I take?\r\n" : "What should I get?\r\n");
        return;
    }
    int32_t* slot = FindInRoom(rest);
    if (!slot)
    {
        Adventure_Print(ADV_TEXT, "There is no dingable %s here.\r\n", rest);
        return;
    }
    // The number is copied because the slot is emptied at the end, while the object's name is
    // needed for the last message.
    const int32_t object = *slot;
    const AdvObject& o = S().objects[object];
    if (!(o.flags & ADV_OBJ_TAKE))
    {
        Adventure_Print(ADV_TEXT, "I'm dingin' the %s, but it's not friggin moving!\r\n", o.name);
        return;
    }
    // TakePart is asked only for the one special object; for others the short circuit skips it,
    // along with its change of the frame rate.
    if (object == C().partObject && !TakePart())
        return;
    int32_t* free = FindFree(S().player.inventory, ADV_INVENTORY_SLOTS);
    if (!free)
    {
        Adventure_Print(ADV_TEXT, "No room in inventory to ding the friggin' %s.\r\n", o.name);
        return;
    }
    *free = object;
    *slot = 0;
    Adventure_Print(ADV_THINGS, "You've dinged the %s.\r\n", o.name);
}

void Drop(const char* rest, bool unding)
{
    if (!*rest)
    {
        Adventure_Print(ADV_TEXT, unding ? "What should I friggin' unding?\r\n" : "What should I drop?\r\n");
        return;
    }
    int32_t* slot = FindCarried(rest);
    if (!slot)
    {
        Adventure_Print(ADV_TEXT, "You are not carrying any undingable %s.\r\n", rest);
        return;
    }
    const AdvObject& o = S().objects[*slot];
    // Objects flagged ADV_OBJ_KEEP cannot be dropped once carried. This flag is independent of
    // ADV_OBJ_TAKE, which governs picking up.
    if (o.flags & ADV_OBJ_KEEP)
    {
        Adventure_Print(ADV_TEXT, "The %s is not undingable.\r\n", o.name);
        return;
    }
    // A slot is found in the room before the carried one is emptied, so a full room leaves the
    // object with the player.
    int32_t* free = FindFree(Room().objects, ADV_ROOM_SLOTS);
    if (!free)
    {
        Adventure_Print(ADV_TEXT, "This location cannot hold anymore %s!\r\n", o.name);
        return;
    }
    *free = *slot;
    *slot = 0;
    Adventure_Print(ADV_THINGS, "You've undinged the %s.\r\n", o.name);
}

void Move(const char* rest)
{
    if (!*rest)
    {
        Adventure_Print(ADV_TEXT, "Move what?!\r\n");
        return;
    }
    if (const int32_t* slot = FindInRoom(rest))
    {
        const AdvObject& o = S().objects[*slot];
        if (!(o.flags & ADV_OBJ_TAKE))
            Adventure_Print(ADV_TEXT, "I'm dingin' the %s, but it's not friggin' moving!\r\n", o.name);
        else if (*slot == C().passageObject && S().player.room == C().passageRoom)
            OpenPassage();
        else
            Adventure_Print(ADV_TEXT, "Moving the %s has no effect.\r\n", o.name);
        return;
    }
    const int32_t who = FindCharacterHere(rest);
    if (who >= 0)
    {
        Adventure_Print(ADV_PEOPLE, "%s does not look like he wants to be moved.\r\n", S().characters[who].name);
        return;
    }
    Adventure_Print(ADV_TEXT, "I cannot see the %s here.\r\n", rest);
}

void Inventory()
{
    bool any = false;
    for (int32_t slot : S().player.inventory)
    {
        if (slot <= 0 || slot >= ADV_OBJECT_COUNT)
            continue;
        if (!any)
            Adventure_Print(ADV_THINGS, "You are carrying these objects:\r\n");
        any = true;
        Adventure_Print(ADV_THINGS, "- %s\r\n", S().objects[slot].name);
    }
    if (!any)
        Adventure_Print(ADV_THINGS, "You are not carrying anything.\r\n");
}

const char* WoundText(const AdvCharacter& c)
{
    // Lost hit points as a whole percentage, rounded down: 30 left of 40 gives 10 * 100 / 40 = 25,
    // which picks the lost limb. A maximum of zero counts as 100 and avoids the division.
    const int32_t lost = c.maxHitPoints > 0 ? (c.maxHitPoints - c.hitPoints) * 100 / c.maxHitPoints : 100;
    if (lost <= 9)
        return "is slightly wounded.";
    if (lost <= 24)
        return "is bleeding badly.";
    if (lost < 50)
        return "has lost a limb.";
    if (lost <= 74)
        return "has been whipped like an animal in a friggin' cage!!";
    if (lost < 100)
        return "is starting to unravel now!";
    return "has been taken to the liiiine, baby!";
}

void Attack(const char* rest, bool kill)
{
    if (!*rest)
    {
        Adventure_Print(ADV_TEXT, kill ? "Who should I kill?\r\n" : "Who should I runover?\r\n");
        return;
    }
    const int32_t who = FindCharacterHere(rest);
    if (who < 0)
    {
        Adventure_Print(ADV_TEXT, "I cannot see %s here.\r\n", rest);
        return;
    }
    AdvCharacter& c = S().characters[who];
    // The roll runs from 0 to 49, and 26 of the 50 values miss.
    const int32_t roll = RandBelow(50);
    if (roll < 26)
    {
        Adventure_Print(ADV_FIGHT, "You attempt to ding %s, but he swiftly evades!\r\n", c.name);
        // Even a miss has its price: a shy character gets the flag that makes CharacterWanders
        // find him a way out, any other turns hostile and strikes back in CharactersTurn.
        if (c.flags & ADV_CHR_SHY)
            c.flags |= ADV_CHR_ALWAYS_MOVES;
        else
            c.flags |= ADV_CHR_HOSTILE;
        return;
    }
    // Rolls of 26 to 29 give 1 point, 30 to 34 give 2, and so on up to 5 for 45 to 49.
    const int32_t damage = (roll - 25) / 5 + 1;
    Adventure_Print(ADV_FIGHT, "You ding %s for %d points of damage!\r\n", c.name, damage);
    c.flags |= ADV_CHR_HOSTILE;
    // Hit points stop at zero. The death itself is dealt with in CharactersTurn later in the same
    // input, so the character is still in his room for the wound text below.
    c.hitPoints = c.hitPoints > damage ? c.hitPoints - damage : 0;
    Adventure_Print(ADV_FIGHT, "%s %s\r\n", c.name, WoundText(c));
}

void Give(char* rest)
{
    if (!*rest)
    {
        Adventure_Print(ADV_TEXT, "Give what to who?!\r\n");
        return;
    }
    std::string object = rest;
    std::string whom;
    // For "corpse to bob" the split is at 7: the name after the blank gives "bob", and cutting
    // there leaves "corpse ", whose trailing blank the loop below removes.
    const size_t to = object.find("to");
    if (to != std::string::npos)
    {
        if (to + 2 < object.size() && object[to + 2] == ' ')
            whom = object.substr(to + 3);
        object.erase(to);
    }
    while (!object.empty() && object.back() == ' ')
        object.pop_back();
    if (whom.empty())
    {
        Adventure_Print(ADV_TEXT, "Give %s to who?\r\n", object.c_str());
        return;
    }
    int32_t* slot = FindCarried(object.c_str());
    if (!slot)
    {
        Adventure_Print(ADV_TEXT, "You do not own the %s.\r\n", object.c_str());
        return;
    }
    const int32_t who = FindCharacterHere(whom.c_str());
    if (who < 0)
    {
        Adventure_Print(ADV_TEXT, "%s is not here.\r\n", whom.c_str());
        return;
    }
    // The number is kept because GiveToKeeper and the thanks need it after the slot is emptied.
    // Characters have no inventory, so the gift is not stored with the receiver.
    const int32_t given = *slot;
    *slot = 0;
    if (!GiveToKeeper(who, given))
        Adventure_Print(ADV_PEOPLE, "%s accepts the %s.\r\n", S().characters[who].name, S().objects[given].name);
}

void Speak(const char* rest)
{
    if (!*rest)
    {
        Adventure_Print(ADV_TEXT, "%s", C().loneSpeak);
        return;
    }
    const int32_t who = FindCharacterHere(rest);
    if (who < 0)
    {
        Adventure_Print(ADV_TEXT, "I cannot see %s here.\r\n", rest);
        return;
    }
    const AdvCharacter& c = S().characters[who];
    // A character without a speech has a null pointer, which must not reach %s.
    Adventure_Print(ADV_PEOPLE, "%s speaks, \"%s\"\r\n", c.name, c.speech ? c.speech : "");
}

void Search()
{
    if (S().player.room == C().passageRoom)
        OpenPassage();
    else
        Adventure_Print(ADV_TEXT, "You found nothing in your search.\r\n");
}

void SignOrBurn(const char* rest, bool burn)
{
    const int32_t* slot = FindInRoom(rest);
    if (!slot)
        slot = FindCarried(rest);
    if (!slot)
    {
        Adventure_Print(ADV_TEXT, "I cannot see the %s here.\r\n", rest);
        return;
    }
    // Just one object can end the game, whether it lies in the room or is carried. Burning it wins
    // and signing it loses.
    if (*slot != C().endingObject)
    {
        Adventure_Print(ADV_TEXT, burn ? "How do I burn the %s?" : "How do I sign the %s?", S().objects[*slot].name);
        return;
    }
    if (burn)
        EndGame(C().burnEnding, true);
    else
        EndGame(C().signEnding, false);
}

// --- the characters' turn ---------------------------------------------------------------------------

void CharacterAttacks(AdvCharacter& c)
{
    AdvPlayer& p = S().player;
    Adventure_Print(ADV_FIGHT, "%s attacks you, ", c.name);
    // Weak attackers count as 25, and the roll lies between the strength and 99, so healthier
    // attackers hit more often: at 25, 24 of 75 rolls reach 76, at 60 it is 24 of 40. From a
    // strength of 100 on, RandBelow gets no positive range and returns 0, so the roll equals the
    // strength.
    const int32_t strength = c.hitPoints < 25 ? 25 : c.hitPoints;
    const int32_t roll = strength + RandBelow(99 - strength + 1);
    if (roll < 76)
    {
        Adventure_Print(ADV_FIGHT, "but misses.\r\n");
        return;
    }
    // A roll of 76 does 1 point and 99 does 5, before the armour is taken off.
    int32_t damage = (roll - 75) / 5 + 1;
    bool carLost = false;
    if (p.vehicle >= 0 && p.vehicle < ADV_VEHICLE_COUNT)
    {
        const int32_t armour = S().vehicles[p.vehicle].armour;
        // The armour value is taken off each hit in full, while armourLeft counts down by one per
        // hit, even one that was fully absorbed. When it reaches zero the car is lost, but it
        // still protects against this last hit.
        damage = damage > armour ? damage - armour : 0;
        p.armourLeft = p.armourLeft > 0 ? p.armourLeft - 1 : 0;
        carLost = p.armourLeft == 0;
    }
    if (damage == 0)
        Adventure_Print(ADV_FIGHT, "but the car absorbed all the damage.\r\n");
    else
    {
        Adventure_Print(ADV_FIGHT, "and hits for %d points of damage.\r\n", damage);
        p.hitPoints = p.hitPoints > damage ? p.hitPoints - damage : 0;
        if (p.hitPoints == 0)
        {
            Adventure_Print(ADV_FIGHT, "BAAM!! You are wasted!\r\n");
            EndGame(C().wastedEnding, false);
            // Nothing more may be printed after the ending, so the loss of the car below is
            // skipped.
            return;
        }
        Adventure_Print(ADV_TEXT, "You have %d / %d hit points.\r\n", p.hitPoints, p.maxHitPoints);
    }
    if (carLost)
    {
        // The name has to be printed before the index is set to -1.
        Adventure_Print(ADV_FIGHT, "Your %s has been wasted!\r\n", S().vehicles[p.vehicle].name);
        p.vehicle = -1;
    }
}

void CharacterWanders(AdvCharacter& c)
{
    if (c.room < 0 || c.room >= ADV_ROOM_COUNT)
        return;
    const uint32_t exits = S().rooms[c.room].exits;
    int32_t way = -1;
    // Each open exit gets a coin toss in table order and the first success is taken. With two
    // exits the first is chosen half the time, the second a quarter, and in the last quarter the
    // character stays.
    for (int32_t d = 0; d < ADV_DIRECTIONS && way < 0; ++d)
        if ((exits & (1u << d)) && RandBelow(2) == 0)
            way = d;
    // When the tosses all failed, a character who always moves takes his first open exit. In a
    // room without exits even he stays.
    if (way < 0 && (c.flags & ADV_CHR_ALWAYS_MOVES))
        for (int32_t d = 0; d < ADV_DIRECTIONS && way < 0; ++d)
            if (exits & (1u << d))
                way = d;
    if (way < 0)
        return;
    const int32_t next = c.room + ADV_DIRECTION_OFFSETS[way];
    if (next < 0 || next >= ADV_ROOM_COUNT)
        return;
    // Leaving is reported before the room changes and entering after it. In both cases it is the
    // player's room that counts, so Room() gives the right name.
    if (c.room == S().player.room)
        Adventure_Print(ADV_PEOPLE, "%s has left the %s.\r\n", c.name, Room().name);
    c.room = next;
    if (c.room == S().player.room)
        Adventure_Print(ADV_PEOPLE, "%s has entered the %s.\r\n", c.name, Room().name);
}

void CharactersTurn()
{
    // The mode is checked before each character, because an attack can end the game and the others
    // must not act after that.
    for (int32_t i = 0; i < S().characterCount && S().mode == ADV_MODE_PLAYING; ++i)
    {
        AdvCharacter& c = S().characters[i];
        if (c.room < 0)
            continue;
        // The dead are handled before attacks, so a character killed by this turn's command does
        // not strike back. His body takes a free slot of the room, or is left out if there is
        // none. Room -1 then keeps him out of later turns and out of name searches.
        if (c.hitPoints <= 0)
        {
            if (c.room < ADV_ROOM_COUNT)
                if (int32_t* free = FindFree(S().rooms[c.room].objects, ADV_ROOM_SLOTS))
                    *free = C().corpseObject;
            c.room = -1;
            continue;
        }
        // A hostile character fights when he shares the player's room. Elsewhere he wanders like
        // the rest, provided he has that flag.
        if ((c.flags & ADV_CHR_HOSTILE) && c.room == S().player.room)
            CharacterAttacks(c);
        else if (c.flags & ADV_CHR_WANDERS)
            CharacterWanders(c);
    }
}

void InstantReplay()
{
    // Emit rather than Adventure_Print, as the latter would append to the transcript while the
    // loop below walks it, and the replay would go on to replay itself.
    Emit("LET'S SEE THAT AGAIN!!!\r\n");
    Emit("======================\r\n");
    Emit("*** INSTANT REPLAY ***\r\n");
    Emit("======================\r\n");
    const AdventureState& s = S();
    for (int32_t at = 0; at < s.transcriptLength;)
    {
        const char* text = &s.transcript[size_t(at) + 1];
        Emit(text);
        at += int32_t(std::strlen(text)) + 2;
    }
}

void LoadTemplates()
{
    AdventureState& s = S();
    const AdvContent& c = C();
    // The game works on copies, so opened exits, moved objects and wounds never touch the content,
    // and playing again starts from a fresh world.
    for (int32_t i = 0; i < ADV_ROOM_COUNT; ++i)
        s.rooms[i] = c.rooms[i];
    for (int32_t i = 0; i < ADV_OBJECT_COUNT; ++i)
        s.objects[i] = c.objects[i];
    s.characterCount = 0;
    // The content's list ends at an entry with a null name, and the copy stops at
    // ADV_MAX_CHARACTERS at the latest. The end mark is written after the last copy, so the
    // state's array needs one place more than that maximum.
    for (const AdvCharacter* ch = c.characters; ch->name && s.characterCount < ADV_MAX_CHARACTERS; ++ch)
        s.characters[s.characterCount++] = *ch;
    s.characters[s.characterCount] = AdvCharacter{nullptr, 0, 0, -1, 0, 0, 0, nullptr};
    for (int32_t i = 0; i < ADV_VEHICLE_COUNT; ++i)
        s.vehicles[i] = c.vehicles[i];
    s.player = AdvPlayer{};
    // Reads the vehicle table without a range check: the default player must start in a valid
    // vehicle.
    s.player.armourLeft = s.vehicles[s.player.vehicle].armour;
}
}  // namespace

AdventureState& Adventure_State() { return s_State; }

// Takes effect at the next Adventure_Start. A fixed seed makes a game repeatable for the same
// input; 0 goes back to the clock.
void Adventure_SetSeed(uint32_t seed) { s_FixedSeed = seed; }

void Adventure_Print(int32_t category, const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n < 0)
        text.clear();
    else if (size_t(n) < sizeof small)
        text.assign(small, size_t(n));
    else
    {
        // vsnprintf returns the length without the terminator. A text of 600 characters gets 601
        // bytes for the second pass and is then cut back to 600, so that the terminator is not
        // part of the string. At 511 the small buffer is still enough.
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(n));
    }
    va_end(again);
    Keep(category, text.c_str());
    Emit(text.c_str());
}

void Adventure_Start()
{
    AdventureState& s = S();
    s.random = s_FixedSeed != 0 ? s_FixedSeed : uint32_t(std::time(nullptr));
    // The templates must be loaded before anything that prints a room, as names and exits come
    // from the state. The transcript and the pending text are emptied before the banner, so
    // nothing of an earlier game shows up in this one.
    LoadTemplates();
    ClearTranscript();
    s.lastOutput.clear();
    s_PendingLine.clear();
    for (const char* const* line = C().banner; *line; ++line)
        Adventure_Print(ADV_TEXT, "%s", *line);
    Adventure_Print(ADV_TEXT, "Welcome to %s!\r\n", C().title);
    Adventure_Print(ADV_TEXT, "%s\r\n", std::string(70, '-').c_str());
    Adventure_Print(ADV_TEXT, "%s", C().opening);
    s.weather = 0;
    s.time = 0;
    EnterRoom(0);
    PrintVehicle();
    WeatherStep();
    TimeStep();
    s.mode = ADV_MODE_PLAYING;
    FlushLines(true);
}

bool Adventure_Input(char* line, int32_t capacity)
{
    // Plays one turn and returns false once the player has left the adventure. The line is changed
    // in place when a shortcut applies, so the caller must pass a writable buffer and its true
    // size.
    AdventureState& s = S();
    if (!line)
        return true;
    s.lastOutput.clear();
    if (s.mode == ADV_MODE_PLAYING)
        for (const auto& shortcut : kShortcuts)
            if (EqualNoCase(line, shortcut.typed) && int32_t(std::strlen(shortcut.replacement)) < capacity)
            {
                std::strcpy(line, shortcut.replacement);
                break;
            }
    // Clearing before the echo makes the replay cover just this turn, beginning with the command
    // that started it. The echo shows the line after the shortcut was replaced.
    ClearTranscript();
    Adventure_Print(ADV_ECHO, ">%s\r\n", line);

    if (s.mode == ADV_MODE_ASKING)
    {
        if (line[0] == 'n' || line[0] == 'N')
        {
            FlushLines(true);
            return false;
        }
        if (line[0] == 'y' || line[0] == 'Y')
        {
            FlushLines(true);
            // Adventure_Start empties lastOutput, so the echo of the answer is saved and put back
            // in front of the new game's text. Pending text was flushed just before for the same
            // reason.
            const std::string echo = s.lastOutput;
            Adventure_Start();
            s.lastOutput.insert(0, echo);
            return true;
        }
        Adventure_Print(ADV_TEXT, "Would you like to play again? (y/n)\r\n");
        FlushLines(true);
        return true;
    }

    // The verb word and the rest, split at the first blank.
    char* rest = std::strchr(line, ' ');
    std::string word = rest ? std::string(line, size_t(rest - line)) : std::string(line);
    // rest points into the line, past the blank, or at its terminator when there is none. Verbs
    // can therefore test *rest for a missing argument without checking for null.
    if (rest)
        ++rest;
    else
        rest = line + std::strlen(line);

    int32_t verb = -1;
    if (!word.empty())
        for (int32_t v = 0; v < VERB_COUNT && verb < 0; ++v)
            if (BeginsWithNoCase(word.c_str(), kVerbs[v]))
                verb = v;
    // An empty word comes from an empty line or a leading blank. Like an unknown verb it leaves
    // verb at -1, and the turn still goes on: the characters act after it.
    if (word.empty())
        Adventure_Print(ADV_TEXT, "%s", C().idle);
    else if (verb < 0)
        Adventure_Print(ADV_TEXT, "How do I %s?\r\n", word.c_str());

    switch (verb)
    {
    case VERB_EXIT:
    // Leaves at once, without a turn for the characters, but flushes what was printed.
    case VERB_QUIT: FlushLines(true); return false;
    case VERB_GO: Go(rest); break;
    case VERB_DRIVE:
        if (*rest)
            Go(rest);
        else
            Adventure_Print(ADV_TEXT, "Drive where?!\r\n");
        break;
    case VERB_STATUS: Status(); break;
    case VERB_LOOK: Look(rest, false); break;
    case VERB_EXAMINE: Look(rest, true); break;
    case VERB_GET: Get(rest, false); break;
    case VERB_TAKE: Get(rest, true); break;
    case VERB_DROP: Drop(rest, false); break;
    case VERB_UNDING: Drop(rest, true); break;
    case VERB_MOVE: Move(rest); break;
    case VERB_INVENTORY:
    case VERB_INV: Inventory(); break;
    case VERB_DING:
    case VERB_RUNOVER: Attack(rest, false); break;
    case VERB_KILL: Attack(rest, true); break;
    case VERB_GIVE: Give(rest); break;
    case VERB_SPEAK: Speak(rest); break;
    case VERB_HELP: Adventure_Print(ADV_TEXT, "!!!FIXME: TO DO: <Insert help text here!!!>\r\n"); break;
    case VERB_ABOUT: Adventure_Print(ADV_TEXT, "%s", C().credits); break;
    case VERB_SEARCH: Search(); break;
    case VERB_SIGN: SignOrBurn(rest, false); break;
    case VERB_BURN: SignOrBurn(rest, true); break;
    case VERB_FPS: FrameRate(); break;
    case VERB_CAR: PrintVehicle(); break;
    case VERB_WEATHER: Adventure_Print(ADV_SKY, "It is %s.\r\n", C().weather[s.weather]); break;
    case VERB_EXITS:
        Adventure_Print(ADV_ROOMTEXT, "%s  ", Room().description);
        PrintExits(Room(), s.player.room);
        break;
    default: break;
    }

    if (s.mode == ADV_MODE_PLAYING)
    {
        CharactersTurn();
        // Checked again because an attack in CharactersTurn may have ended the game; the question
        // to play again should then be the last thing printed.
        if (s.mode == ADV_MODE_PLAYING)
        {
            WeatherStep();
            TimeStep();
            Adventure_Print(ADV_TEXT, "\r\n");
            // One turn in twenty is repeated on average. It comes last, so that the transcript
            // already holds the whole turn.
            if (RandBelow(20) == 0)
                InstantReplay();
        }
    }
    FlushLines(true);
    return true;
}

void Adventure_LineHandler(void* /*userData*/, const char* line, TString& output)
{
    std::string text = line ? line : "";
    // Compared as a whole line before the game sees it, so it also works while the game waits for
    // y or n, where the verb "exit" would only bring the question again.
    bool goOn = !EqualNoCase(text.c_str(), "Exit Adventure");
    if (goOn)
    {
        // Room for the longest shortcut's replacement.
        std::string buffer = text;
        buffer.resize(text.size() + 16, '\0');
        goOn = Adventure_Input(buffer.data(), int32_t(buffer.size()));
    }
    if (!goOn)
    {
        // The handler takes itself out only if it is still the one installed, so another handler
        // set in the meantime is kept. While the game goes on, output is left untouched, as the
        // text has already gone to the console through FlushLines.
        if (g_pConsole && g_pConsole->lineHandler == Adventure_LineHandler)
            g_pConsole->lineHandler = nullptr;
        output = "End Adventure";
    }
}
