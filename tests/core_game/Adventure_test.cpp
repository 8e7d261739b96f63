// The console adventure: its content's grid, the verbs, the characters' turn and the hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/game/Adventure.h"
#include "Core/game/AdventureData.h"
#include "library/console/TConsole.h"
#include "library/foundation/TString.h"

namespace
{
// C() is the constant content and S() the state that play changes. Tests set up a scene by writing
// to S() and take expected texts and room numbers from C(), so a changed wording there needs no
// change here.
const AdvContent& C() { return g_AdventureContent; }
AdventureState& S() { return Adventure_State(); }

// A test places the player, characters and objects directly in the state, plays lines through Type
// and looks for replies with Said. The fixed seed makes the dice fall the same way in each run, so
// the loops that wait for a random event are repeatable.
class AdventureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Seeded before the start, so that whatever the start draws is repeatable too.
        Adventure_SetSeed(12345);
        Adventure_Start();
    }
    void TearDown() override { Adventure_SetSeed(0); }

    // Plays one line; the result of Adventure_Input.
    bool Type(const std::string& line)
    {
        std::string buffer = line;
        // The copy is writable, zero-terminated and longer than the line, which leaves room for a
        // shortcut's full form: "se" is echoed as "go southeast", 12 characters.
        buffer.resize(line.size() + 16, '\0');
        return Adventure_Input(buffer.data(), int32_t(buffer.size()));
    }
    // Looks at the output of the latest turn or start, so check a reply before typing the next
    // line. It matches any part of the text.
    bool Said(const std::string& text) const { return S().lastOutput.find(text) != std::string::npos; }

    // Exact, case-sensitive match. A miss fails the test but returns index 0, so that the caller
    // can go on without reading outside the array.
    int32_t CharacterNamed(const char* name) const
    {
        for (int32_t i = 0; i < S().characterCount; ++i)
            if (std::strcmp(S().characters[i].name, name) == 0)
                return i;
        ADD_FAILURE() << name;
        return 0;
    }
    int32_t ObjectNamed(const char* name) const
    {
        // Starts at 1 because object 0 marks an empty slot.
        for (int32_t i = 1; i < ADV_OBJECT_COUNT; ++i)
            if (std::strcmp(S().objects[i].name, name) == 0)
                return i;
        ADD_FAILURE() << name;
        return 0;
    }
    // Everyone but these leaves the world, so that nobody wanders into a test.
    void ClearCharacters()
    {
        // Room -1 is nowhere. The rest of the character is kept, so a test brings one back by
        // setting its room. Adventure_Start sets the characters up anew, so tests that restart
        // clear them again.
        for (int32_t i = 0; i < S().characterCount; ++i)
            S().characters[i].room = -1;
    }
    int32_t Count(const int32_t* slots, int32_t n, int32_t object) const
    {
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i)
            count += slots[i] == object;
        // The slots may hold the same object more than once, so this is a count and not a yes or
        // no.
        return count;
    }
};

TEST(AdventureContentTest, ExitsStayOnTheGridAndLeadBothWays)
{
    // Indexed by direction number, clockwise from north: entry 1, northeast, holds southwest.
    const uint32_t opposite[ADV_DIRECTIONS] = {ADV_SOUTH, ADV_SOUTHWEST, ADV_WEST, ADV_NORTHWEST,
                                               ADV_NORTH, ADV_NORTHEAST, ADV_EAST, ADV_SOUTHEAST};
    // How far each direction moves across the columns, in the same order.
    const int32_t columnStep[ADV_DIRECTIONS] = {0, 1, 1, 1, 0, -1, -1, -1};
    for (int32_t r = 0; r < ADV_ROOM_COUNT; ++r)
    {
        const AdvRoom& room = C().rooms[r];
        ASSERT_NE(room.name, nullptr);
        EXPECT_GT(std::strlen(room.name), 0u) << r;
        for (int32_t d = 0; d < ADV_DIRECTIONS; ++d)
        {
            if (!(room.exits & (1u << d)))
                continue;
            const int32_t next = r + ADV_DIRECTION_OFFSETS[d];
            // The room index alone does not show a wrap. With 8 columns, going east from room 7
            // gives 8, a valid room but at the start of the next row; the column, 7 + 1 = 8, is
            // out of range.
            const int32_t column = r % ADV_COLUMNS + columnStep[d];
            SCOPED_TRACE(std::string(room.name) + " " + ADV_DIRECTION_NAMES[d]);
            // Fatal, because next is used as an index just below.
            ASSERT_TRUE(next >= 0 && next < ADV_ROOM_COUNT);
            ASSERT_TRUE(column >= 0 && column < ADV_COLUMNS) << "wraps a row";
            EXPECT_TRUE(C().rooms[next].exits & opposite[d]) << "no way back";
        }
        // 0 is allowed: it is an empty slot.
        for (int32_t object : room.objects)
            EXPECT_TRUE(object >= 0 && object < ADV_OBJECT_COUNT);
    }
    // The hidden passage is closed until found, and the room below it is reached only through it.
    EXPECT_FALSE(C().rooms[C().passageRoom].exits & ADV_SOUTH);
    EXPECT_FALSE(C().rooms[C().passageRoom + ADV_COLUMNS].exits & ADV_NORTH);
}

TEST(AdventureContentTest, EveryRoomCanBeReachedOnceThePassageIsOpen)
{
    // A copy, so that the passage can be opened for the search without touching the shared
    // content.
    uint32_t exits[ADV_ROOM_COUNT];
    for (int32_t r = 0; r < ADV_ROOM_COUNT; ++r)
        exits[r] = C().rooms[r].exits;
    // Opened from both sides, as finding it does in play.
    exits[C().passageRoom] |= ADV_SOUTH;
    exits[C().passageRoom + ADV_COLUMNS] |= ADV_NORTH;
    // Rooms are marked when pushed and not when popped, so a room enters the stack at most once
    // and ADV_ROOM_COUNT entries are enough.
    bool seen[ADV_ROOM_COUNT] = {};
    int32_t stack[ADV_ROOM_COUNT];
    int32_t top = 0;
    stack[top++] = 0;
    seen[0] = true;
    while (top > 0)
    {
        const int32_t r = stack[--top];
        for (int32_t d = 0; d < ADV_DIRECTIONS; ++d)
            if (exits[r] & (1u << d))
            {
                // Not range-checked here; the grid test above covers the content's exits.
                const int32_t next = r + ADV_DIRECTION_OFFSETS[d];
                if (!seen[next])
                {
                    seen[next] = true;
                    stack[top++] = next;
                }
            }
    }
    for (int32_t r = 0; r < ADV_ROOM_COUNT; ++r)
        EXPECT_TRUE(seen[r]) << C().rooms[r].name;
    EXPECT_EQ(C().weatherCount, 13);
    EXPECT_EQ(C().timeCount, 18);
    // Compared with the whole mask, so that each bit of ADV_OBJ_KEEP has to be set.
    EXPECT_EQ(C().objects[C().endingObject].flags & ADV_OBJ_KEEP, ADV_OBJ_KEEP);
}

TEST_F(AdventureTest, StartPrintsTheBannerAndTheFirstRoom)
{
    EXPECT_TRUE(Said(std::string("Welcome to ") + C().title + "!\r\n"));
    EXPECT_TRUE(Said(std::string(70, '-') + "\r\n"));
    EXPECT_TRUE(Said(std::string("You are in the ") + C().rooms[0].name + ".  "));
    EXPECT_TRUE(Said("To the East, you can see the " + std::string(C().rooms[1].name) + ".  "));
    EXPECT_TRUE(Said(std::string("You are in a ") + C().vehicles[0].name + ".\r\n"));
    // Just the tail is checked, because the number before it is drawn at random.
    EXPECT_TRUE(Said("fps.\r\n"));
    EXPECT_EQ(S().player.room, 0);
    EXPECT_EQ(S().player.hitPoints, 10);
    EXPECT_EQ(S().player.frameRateBase, 11);
    EXPECT_EQ(S().mode, ADV_MODE_PLAYING);
}

TEST_F(AdventureTest, ShortcutsAndVerbPrefixesWalkTheGrid)
{
    ClearCharacters();
    // Rooms are numbered by rows of 8, so south adds 8 and southeast 9: 4 to 13. A shortcut is
    // echoed in its full form, a typed verb as it was typed. "ns" is made of two shortcuts but is
    // none itself, so it is taken for an unknown verb.
    const struct
    {
        int32_t from;
        const char* line;
        int32_t to;
        const char* echo;
    } cases[] = {
        {8, "n", 0, ">go north\r\n"},        {8, "N", 0, ">go north\r\n"},
        {0, "s", 8, ">go south\r\n"},        {0, "E", 1, ">go east\r\n"},
        {1, "w", 0, ">go west\r\n"},         {4, "se", 13, ">go southeast\r\n"},
        {13, "NW", 4, ">go northwest\r\n"},  {0, "going south", 8, ">going south\r\n"},
        {0, "drive SOUTH", 8, ">drive SOUTH\r\n"}, {0, "go north", 0, "I cannot go North!\r\n"},
        {0, "go up", 0, "How does one find up?\r\n"}, {0, "drive", 0, "Drive where?!\r\n"},
        {0, "ns", 0, "How do I ns?\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Placed anew for each case, so no case depends on where the one before ended.
        S().player.room = c.from;
        EXPECT_TRUE(Type(c.line));
        EXPECT_EQ(S().player.room, c.to);
        EXPECT_TRUE(Said(c.echo)) << S().lastOutput;
    }
}

TEST_F(AdventureTest, ExitsListsAndExitEnds)
{
    // "exits" begins with "exit" but must list the ways out and keep the game going.
    EXPECT_TRUE(Type("exits"));
    EXPECT_TRUE(Said(std::string(C().rooms[0].description) + "  To the East"));
    EXPECT_TRUE(Type("look at nothing"));
    EXPECT_FALSE(Type("exit"));
    // The exit ended the game, so a new one is started to try the other word.
    Adventure_Start();
    EXPECT_FALSE(Type("QUIT"));
}

TEST_F(AdventureTest, TakingDroppingAndTheInventory)
{
    ClearCharacters();
    const int32_t spanner = ObjectNamed("spanner");
    const int32_t waiver = ObjectNamed("waiver");
    const int32_t fountain = ObjectNamed("fountain");
    S().player.room = 16;  // the spanner's room
    EXPECT_TRUE(Type("inv"));
    EXPECT_TRUE(Said("You are not carrying anything.\r\n"));
    EXPECT_TRUE(Type("look"));
    EXPECT_TRUE(Said("You can see a spanner.  "));
    // The name matches in either case, and the reply uses the object's own spelling.
    EXPECT_TRUE(Type("get SPANNER"));
    EXPECT_TRUE(Said("You've dinged the spanner.\r\n"));
    EXPECT_EQ(S().player.inventory[0], spanner);
    // Taking moves the object: it leaves the room's slots as it enters the inventory.
    EXPECT_EQ(Count(S().rooms[16].objects, ADV_ROOM_SLOTS, spanner), 0);
    EXPECT_TRUE(Type("look"));
    EXPECT_TRUE(Said("You can see nothing special."));
    EXPECT_TRUE(Type("take spanner"));
    EXPECT_TRUE(Said("There is no dingable spanner here.\r\n"));
    EXPECT_TRUE(Type("inventory"));
    EXPECT_TRUE(Said("You are carrying these objects:\r\n- spanner\r\n"));
    // Carried objects can be examined too, not just those lying in the room.
    EXPECT_TRUE(Type("examine spanner"));
    EXPECT_TRUE(Said(std::string(C().objects[spanner].description) + "\r\n"));

    // Dropped in another room than it came from, to show that it lands where the player is.
    S().player.room = 1;
    EXPECT_TRUE(Type("unding spanner"));
    EXPECT_TRUE(Said("You've undinged the spanner.\r\n"));
    EXPECT_EQ(Count(S().rooms[1].objects, ADV_ROOM_SLOTS, spanner), 1);
    EXPECT_TRUE(Type("drop spanner"));
    EXPECT_TRUE(Said("You are not carrying any undingable spanner.\r\n"));

    // Put straight into the slot, since the test is about refusing to drop it.
    S().player.inventory[0] = waiver;
    EXPECT_TRUE(Type("drop waiver"));
    EXPECT_TRUE(Said("The waiver is not undingable.\r\n"));
    S().player.room = 4;
    EXPECT_TRUE(Type("take fountain"));
    EXPECT_TRUE(Said("I'm dingin' the fountain, but it's not friggin moving!\r\n"));
    EXPECT_TRUE(Type("move fountain"));
    // The apostrophe after "friggin" is what tells this reply from the one to "take"; the two
    // texts are separate and both are kept.
    EXPECT_TRUE(Said("I'm dingin' the fountain, but it's not friggin' moving!\r\n"));
    EXPECT_EQ(Count(S().rooms[4].objects, ADV_ROOM_SLOTS, fountain), 1);

    // Full pockets and a full floor.
    for (int32_t& slot : S().player.inventory)
        slot = spanner;
    S().player.room = 1;
    EXPECT_TRUE(Type("get road atlas"));
    EXPECT_TRUE(Said("No room in inventory to ding the friggin' road atlas.\r\n"));
    // This also overwrites the road atlas, which is no longer needed.
    for (int32_t& slot : S().rooms[1].objects)
        slot = fountain;
    EXPECT_TRUE(Type("drop spanner"));
    EXPECT_TRUE(Said("This location cannot hold anymore spanner!\r\n"));
    // A refused drop must not take the object out of the inventory.
    EXPECT_EQ(Count(S().player.inventory, ADV_INVENTORY_SLOTS, spanner), ADV_INVENTORY_SLOTS);
}

TEST_F(AdventureTest, RepliesWithoutANameOrTarget)
{
    ClearCharacters();
    // These lines share one game and run in order, with the inventory empty and the characters
    // away. "give spanner to Busker" therefore shows that ownership is checked before presence: it
    // complains about the spanner, though Busker is absent as well. The weather is random, so its
    // reply is checked by its beginning.
    const struct
    {
        const char* line;
        const char* reply;
    } cases[] = {
        {"get", "What should I get?\r\n"},
        {"take", "What should I take?\r\n"},
        {"drop", "What should I drop?\r\n"},
        {"unding", "What should I friggin' unding?\r\n"},
        {"examine", "What should I examine?\r\n"},
        {"move", "Move what?!\r\n"},
        {"ding", "Who should I runover?\r\n"},
        {"runover", "Who should I runover?\r\n"},
        {"kill", "Who should I kill?\r\n"},
        {"give", "Give what to who?!\r\n"},
        {"give spanner", "Give spanner to who?\r\n"},
        {"give spanner to Busker", "You do not own the spanner.\r\n"},
        {"ding Busker", "I cannot see Busker here.\r\n"},
        {"speak Busker", "I cannot see Busker here.\r\n"},
        {"move lamp", "I cannot see the lamp here.\r\n"},
        {"look lamp", "You cannot see the lamp here.\r\n"},
        {"burn lamp", "I cannot see the lamp here.\r\n"},
        {"help", "!!!FIXME: TO DO: <Insert help text here!!!>\r\n"},
        {"search", "You found nothing in your search.\r\n"},
        {"xyzzy", "How do I xyzzy?\r\n"},
        {"", C().idle},
        {"speak", C().loneSpeak},
        {"about", C().credits},
        {"weather", "It is "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(Type(c.line));
        EXPECT_TRUE(Said(c.reply)) << S().lastOutput;
    }
}

TEST_F(AdventureTest, GivingToAnAbsentCharacterKeepsTheObject)
{
    ClearCharacters();
    const int32_t spanner = ObjectNamed("spanner");
    const int32_t busker = CharacterNamed("Busker");
    S().player.inventory[0] = spanner;
    // Now the spanner is owned, so the check for the character is reached, and it must come before
    // the object leaves its slot.
    EXPECT_TRUE(Type("give spanner to Busker"));
    EXPECT_TRUE(Said("Busker is not here.\r\n"));
    EXPECT_EQ(S().player.inventory[0], spanner);

    S().characters[busker].room = S().player.room;
    EXPECT_TRUE(Type("give spanner to busker"));
    EXPECT_TRUE(Said("Busker accepts the spanner.\r\n"));
    // The slot goes back to 0, which makes it free again.
    EXPECT_EQ(S().player.inventory[0], 0);
    EXPECT_TRUE(Type("speak busker"));
    EXPECT_TRUE(Said(std::string("Busker speaks, \"") + S().characters[busker].speech + "\"\r\n"));
    EXPECT_TRUE(Type("move Busker"));
    EXPECT_TRUE(Said("Busker does not look like he wants to be moved.\r\n"));
}

TEST_F(AdventureTest, ACharacterWithoutHitPointsLeavesACorpseAtTheEndOfTheTurn)
{
    ClearCharacters();
    const int32_t dog = CharacterNamed("Stray Dog");
    S().player.room = 40;
    S().characters[dog].room = 40;
    // Set directly, without an attack, to show that the corpse comes from the end of the turn and
    // not from the fight.
    S().characters[dog].hitPoints = 0;
    // A harmless command; what matters is that a turn passes.
    EXPECT_TRUE(Type("inv"));
    EXPECT_EQ(S().characters[dog].room, -1);
    EXPECT_EQ(Count(S().rooms[40].objects, ADV_ROOM_SLOTS, C().corpseObject), 1);
    EXPECT_TRUE(Type("get corpse"));
    EXPECT_EQ(Count(S().player.inventory, ADV_INVENTORY_SLOTS, C().corpseObject), 1);
    // Gone for good: no second corpse.
    EXPECT_TRUE(Type("look"));
    // The dog was moved to room -1 with its first corpse, so later turns do not find it there at 0
    // hit points again.
    EXPECT_EQ(Count(S().rooms[40].objects, ADV_ROOM_SLOTS, C().corpseObject), 0);
}

TEST_F(AdventureTest, DingingWoundsACharacterAndMakesItHostile)
{
    ClearCharacters();
    const int32_t busker = CharacterNamed("Busker");
    AdvCharacter& c = S().characters[busker];
    int32_t hits = 0;
    int32_t evasions = 0;
    // Hits and evasions are drawn at random, so it runs until he is down, with 200 turns as the
    // limit against an endless loop.
    for (int32_t turn = 0; turn < 200 && c.hitPoints > 0; ++turn)
    {
        // Brought back before each attack in case he moved in the turn before.
        c.room = S().player.room;
        S().player.hitPoints = 10;  // the busker hits back
        const int32_t before = c.hitPoints;
        // Cleared each time, so that this very attack has to set it, whether it hits or misses.
        c.flags &= ~ADV_CHR_HOSTILE;
        EXPECT_TRUE(Type("ding busker"));
        EXPECT_TRUE(c.flags & ADV_CHR_HOSTILE);
        if (Said("but he swiftly evades!"))
        {
            ++evasions;
            EXPECT_EQ(c.hitPoints, before);
            continue;
        }
        ++hits;
        const std::string hit = "You ding Busker for ";
        const size_t at = S().lastOutput.find(hit);
        ASSERT_NE(at, std::string::npos) << S().lastOutput;
        // Reads the number that follows the found prefix; atoi stops at the first character that
        // is no digit.
        const int32_t damage = std::atoi(S().lastOutput.c_str() + at + hit.size());
        EXPECT_TRUE(damage >= 1 && damage <= 5) << damage;
        // Hit points stop at 0: with 2 left, a hit of 5 gives 0 and not -3.
        EXPECT_EQ(c.hitPoints, before > damage ? before - damage : 0);
    }
    // Shows that the loop ended with him down and not by running out of turns.
    EXPECT_EQ(c.hitPoints, 0);
    EXPECT_TRUE(Said("Busker has been taken to the liiiine, baby!\r\n"));
    EXPECT_GT(hits, 0);
    EXPECT_GT(evasions, 0);

    // A shy character starts running instead of fighting back.
    const int32_t boy = CharacterNamed("Paper Boy");
    AdvCharacter& shy = S().characters[boy];
    for (int32_t turn = 0; turn < 200 && !(shy.flags & ADV_CHR_ALWAYS_MOVES); ++turn)
    {
        shy.room = S().player.room;
        shy.hitPoints = shy.maxHitPoints;
        // Starts from shy alone, so flags left by earlier turns cannot pass for the result of this
        // one. His hit points are refilled too, so that he lasts through the loop.
        shy.flags = ADV_CHR_SHY;
        EXPECT_TRUE(Type("runover paper boy"));
        if (Said("swiftly evades"))
            EXPECT_FALSE(shy.flags & ADV_CHR_HOSTILE);
    }
    EXPECT_TRUE(shy.flags & ADV_CHR_ALWAYS_MOVES);
}

TEST_F(AdventureTest, ACarWithArmour3TakesThreeOffEachHitAndIsLostAfterThree)
{
    ClearCharacters();
    // At 99 hit points the attacker's roll is always 99: a hit of 5.
    const int32_t farmer = CharacterNamed("Angry Farmer");
    AdvCharacter& c = S().characters[farmer];
    c.hitPoints = c.maxHitPoints = 99;
    c.room = S().player.room;
    // Enough hit points to outlast the whole exchange.
    S().player.hitPoints = S().player.maxHitPoints = 99;
    // The numbers below hold only for these values, so a change in the content stops the test
    // here.
    ASSERT_EQ(S().vehicles[0].armour, 3);
    ASSERT_EQ(S().player.armourLeft, 3);
    // A hit of 5 less armour 3 leaves 2 for the player. Each hit also uses up one of armourLeft,
    // 3, 2, 1, 0, while the vehicle's own armour stays 3 and goes on taking the same share. The
    // player goes from 99 to 97, 95 and 93.
    const struct
    {
        int32_t damage;
        int32_t armourAfter;
    } hits[] = {{2, 2}, {2, 1}, {2, 0}};
    int32_t hp = 99;
    for (const auto& h : hits)
    {
        // Asking for the status costs a turn, in which the farmer attacks.
        EXPECT_TRUE(Type("status"));
        EXPECT_TRUE(Said("Angry Farmer attacks you, and hits for " + std::to_string(h.damage) + " points of damage.\r\n"))
            << S().lastOutput;
        hp -= h.damage;
        EXPECT_EQ(S().player.hitPoints, hp);
        EXPECT_EQ(S().player.armourLeft, h.armourAfter);
        EXPECT_EQ(S().vehicles[0].armour, 3);
    }
    EXPECT_TRUE(Said(std::string("Your ") + C().vehicles[0].name + " has been wasted!\r\n"));
    // -1 means no car. The loss comes in the turn in which armourLeft reaches 0.
    EXPECT_EQ(S().player.vehicle, -1);
    EXPECT_TRUE(Type("car"));
    EXPECT_TRUE(Said(C().walking));
    // On foot nothing is taken off, so the full 5 points arrive.
    EXPECT_TRUE(Said("and hits for 5 points of damage.\r\n"));

    // A car whose armour takes the whole hit.
    Adventure_Start();
    ClearCharacters();
    // Fewer hit points than the 99 above, so the roll is no longer fixed and a hit may take
    // several turns to come.
    S().characters[farmer].hitPoints = 25;
    S().characters[farmer].room = S().player.room;
    S().vehicles[0].armour = 40;
    // Set along with the armour, because the two are separate values: one is what a hit loses, the
    // other how many hits the car lasts.
    S().player.armourLeft = 40;
    bool absorbed = false;
    for (int32_t turn = 0; turn < 100 && !absorbed; ++turn)
    {
        EXPECT_TRUE(Type("fps"));
        absorbed = Said("but the car absorbed all the damage.\r\n");
    }
    EXPECT_TRUE(absorbed);
    // Still the starting value: an absorbed hit costs the player nothing.
    EXPECT_EQ(S().player.hitPoints, 10);
}

TEST_F(AdventureTest, BeingWastedAsksToPlayAgainAndYesRestartsFromTheTemplates)
{
    ClearCharacters();
    const int32_t farmer = CharacterNamed("Angry Farmer");
    S().characters[farmer].hitPoints = 99;
    S().characters[farmer].room = S().player.room;
    // Without a car the farmer's sure hit of 5 uses up exactly the 5 hit points set below.
    S().player.vehicle = -1;
    S().player.hitPoints = 5;
    S().player.frameRateBase = 50;
    // Together with the frame rate base, this is a change that the restart has to undo.
    S().rooms[0].name = "Somewhere Else";
    EXPECT_TRUE(Type("look"));
    EXPECT_TRUE(Said("BAAM!! You are wasted!\r\n"));
    EXPECT_TRUE(Said(std::string(C().wastedEnding) + "YOU LOSE!!! LOSER!!\r\n" + C().thankYou +
                     "Would you like to play again? (y/n)\r\n"));
    EXPECT_EQ(S().mode, ADV_MODE_ASKING);
    // An answer that is neither yes nor no repeats the question and leaves the mode as it was.
    EXPECT_TRUE(Type("maybe"));
    EXPECT_TRUE(Said(">maybe\r\nWould you like to play again? (y/n)\r\n"));
    // A capital letter and further words do not spoil the yes.
    EXPECT_TRUE(Type("Yes please"));
    EXPECT_EQ(S().mode, ADV_MODE_PLAYING);
    EXPECT_EQ(S().player.frameRateBase, 11);
    EXPECT_EQ(S().player.hitPoints, 10);
    EXPECT_EQ(S().player.vehicle, 0);
    // Compares the text, so it holds whether the state shares the template's pointer or not.
    EXPECT_STREQ(S().rooms[0].name, C().rooms[0].name);
    EXPECT_EQ(S().characters[farmer].hitPoints, C().characters[farmer].hitPoints);
    EXPECT_TRUE(Said("Welcome to "));
    // "n" to the question ends it, where while playing it walks north.
    S().mode = ADV_MODE_ASKING;
    // False, as for "exit": the adventure is over.
    EXPECT_FALSE(Type("n"));
}

TEST_F(AdventureTest, SigningLosesAndBurningWins)
{
    ClearCharacters();
    const int32_t waiver = C().endingObject;
    const struct
    {
        const char* line;
        const char* ending;
        const char* result;
    } cases[] = {
        {"sign waiver", C().signEnding, "YOU LOSE!!! LOSER!!\r\n"},
        {"burn WAIVER", C().burnEnding, "YOU WIN!!!\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // The case before ended at the question, where a command would be read as an answer.
        Adventure_Start();
        ClearCharacters();
        // Slot 3 with empty slots before it, so the search of the inventory must not stop at the
        // first 0.
        S().player.inventory[3] = waiver;
        S().player.inventory[0] = ObjectNamed("spanner");
        // Both verbs are known for other objects too but just ask back; the game goes on, or the
        // line after would not be played.
        EXPECT_TRUE(Type("sign spanner"));
        EXPECT_TRUE(Said("How do I sign the spanner?"));
        EXPECT_TRUE(Type("burn spanner"));
        EXPECT_TRUE(Said("How do I burn the spanner?"));
        EXPECT_TRUE(Type(c.line));
        EXPECT_TRUE(Said(std::string(c.ending) + c.result));
        EXPECT_EQ(S().mode, ADV_MODE_ASKING);
    }
}

TEST_F(AdventureTest, TheHiddenPassageOpensByMovingOrSearching)
{
    ClearCharacters();
    const int32_t room = C().passageRoom;
    for (const char* line : {"move tarpaulin", "search"})
    {
        SCOPED_TRACE(line);
        // An opened passage is part of the state, so the restart closes it again for the second
        // way of finding it.
        Adventure_Start();
        ClearCharacters();
        S().player.room = room;
        EXPECT_TRUE(Type("go south"));
        EXPECT_EQ(S().player.room, room);
        EXPECT_TRUE(Type(line));
        EXPECT_TRUE(Said(C().passageFound));
        EXPECT_TRUE(Type("s"));
        EXPECT_EQ(S().player.room, room + ADV_COLUMNS);
        // The way back has to be open as well, since both rooms start without the exit.
        EXPECT_TRUE(Type("n"));
        EXPECT_EQ(S().player.room, room);
    }
    // Elsewhere moving it does nothing.
    S().player.room = 0;
    // The object is placed in room 0 so that it can be moved there; finding the passage depends on
    // the room as well.
    S().rooms[0].objects[0] = C().passageObject;
    EXPECT_TRUE(Type("move tarpaulin"));
    EXPECT_TRUE(Said("Moving the tarpaulin has no effect.\r\n"));
}

TEST_F(AdventureTest, TheFrameRatePartNeedsItsGuardianAwayAndRaisesTheBase)
{
    ClearCharacters();
    const int32_t guardian = C().partGuardian;
    S().player.room = C().partRoom;
    // Put back after the clearing, since his presence is what this part tests.
    S().characters[guardian].room = C().partRoom;
    const std::string part = C().objects[C().partObject].name;
    EXPECT_TRUE(Type("get " + part));
    EXPECT_TRUE(Said(std::string(S().characters[guardian].name) + " does not like you stealing his hardware.\r\n"));
    EXPECT_EQ(S().player.frameRateBase, 11);
    // The refusal leaves both the base and the inventory as they were.
    EXPECT_EQ(Count(S().player.inventory, ADV_INVENTORY_SLOTS, C().partObject), 0);
    S().characters[guardian].room = -1;
    EXPECT_TRUE(Type("get " + part));
    // Taking the part sets the base from 11 to 50, the value the door test below uses to get
    // through.
    EXPECT_EQ(S().player.frameRateBase, 50);
    EXPECT_EQ(Count(S().player.inventory, ADV_INVENTORY_SLOTS, C().partObject), 1);
}

TEST_F(AdventureTest, TheFrameRateDoorLetsOnlyFastPlayersSouth)
{
    ClearCharacters();
    const int32_t door = C().doorRoom;
    // At base 11 the rate is at most 20.
    for (int32_t i = 0; i < 20; ++i)
    {
        // Put back at the door before each try, since a successful one leaves the player a row
        // further south.
        S().player.room = door;
        EXPECT_TRUE(Type("s"));
        EXPECT_TRUE(Said(C().doorWarning));
        EXPECT_TRUE(Said(C().doorRefused));
        EXPECT_EQ(S().player.room, door);
    }
    // At 50 the rate still varies around what the door asks for, so the tries below have to show
    // both outcomes.
    S().player.frameRateBase = 50;
    int32_t passed = 0;
    int32_t refused = 0;
    for (int32_t i = 0; i < 100; ++i)
    {
        S().player.room = door;
        EXPECT_TRUE(Type("s"));
        // Told apart by the room: one row further south means that the door let the player
        // through.
        if (S().player.room == door + ADV_COLUMNS)
        {
            ++passed;
            EXPECT_TRUE(Said(C().doorPassed));
        }
        else
        {
            ++refused;
            EXPECT_EQ(S().player.room, door);
        }
    }
    EXPECT_GT(passed, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(AdventureTest, TheTollKeeperWantsTenCorpsesBeforeTheWayEast)
{
    ClearCharacters();
    const int32_t keeper = C().tollKeeper;
    const std::string name = S().characters[keeper].name;
    const int32_t room = C().characters[keeper].room;
    // The room comes from the content, because the clearing has set the one in the state to -1.
    S().characters[keeper].room = room;
    S().player.room = room;
    EXPECT_TRUE(Type("e"));
    // While the toll is open the step east is refused, and the keeper names the number still
    // wanted.
    EXPECT_EQ(S().player.room, room);
    char wants[128];
    // tollWants is a format string that takes the number of corpses.
    std::snprintf(wants, sizeof wants, C().tollWants, 10);
    EXPECT_TRUE(Said(name + " says: \"" + wants + "\"\r\n"));
    // One more than the toll. Corpse 1 brings the counter to 9, corpse 10 to 0 and opens the way;
    // the eleventh is taken too, but it gets the refusal text and the counter stays at 0 and does
    // not go negative.
    for (int32_t given = 1; given <= 11; ++given)
    {
        // Slot 0 is refilled each round, because giving empties it.
        S().player.inventory[0] = C().corpseObject;
        EXPECT_TRUE(Type("give corpse to " + name));
        EXPECT_EQ(S().player.inventory[0], 0) << "a corpse given is gone";
        EXPECT_EQ(S().characters[keeper].counter, given <= 10 ? 10 - given : 0);
        if (given < 10)
        {
            std::snprintf(wants, sizeof wants, C().tollWants, 10 - given);
            EXPECT_TRUE(Said(wants));
        }
        else
            EXPECT_TRUE(Said(given == 10 ? C().tollPassage : C().tollRefused));
    }
    EXPECT_TRUE(Type("e"));
    EXPECT_EQ(S().player.room, room + 1);
}

TEST_F(AdventureTest, TheTranscriptStopsAt4096BytesAndTheReplayRepeatsIt)
{
    // A line longer than the transcript: all of it printed, none of it kept.
    const std::string longWord(5000, 'x');
    EXPECT_TRUE(Type(longWord));
    EXPECT_TRUE(Said("How do I " + longWord + "?\r\n"));
    EXPECT_LE(S().transcriptLength, ADV_TRANSCRIPT_SIZE);
    // The flag records that the turn did not fit, while the printed output above stays complete.
    EXPECT_TRUE(S().transcriptFull);

    // Sooner or later a turn is replayed: its kept text comes again after the banner.
    ClearCharacters();
    bool replayed = false;
    // Whether a turn is replayed is drawn at random; 400 turns are the limit for seeing one.
    for (int32_t turn = 0; turn < 400 && !replayed; ++turn)
    {
        EXPECT_TRUE(Type("fps"));
        const std::string& out = S().lastOutput;
        const std::string header =
            "LET'S SEE THAT AGAIN!!!\r\n======================\r\n*** INSTANT REPLAY ***\r\n======================\r\n";
        const size_t banner = out.find(header);
        if (banner == std::string::npos)
            continue;
        replayed = true;
        // What precedes the banner is the turn as first printed, and what follows must equal it to
        // the last character, so nothing may be printed after the replay.
        const std::string turnText = out.substr(0, banner);
        EXPECT_EQ(out.substr(banner + header.size()), turnText);
        // rfind with position 0 tests whether the text begins with the echo, without searching
        // further.
        EXPECT_EQ(turnText.rfind(">fps\r\n", 0), 0u);
        // The overflow of the long line does not last: a later turn that fits is kept again.
        EXPECT_FALSE(S().transcriptFull);
    }
    EXPECT_TRUE(replayed);
}

TEST_F(AdventureTest, TheConsoleHandsItsLinesToTheAdventureUntilItEnds)
{
    TConsole console{nullptr, nullptr, nullptr};
    // The global console is swapped for the local one, which then receives the adventure's printed
    // lines.
    TConsole* keep = g_pConsole;
    g_pConsole = &console;
    for (const char* last : {"Exit Adventure", "exit adventure", "quit"})
    {
        SCOPED_TRACE(last);
        // Set in each round, because ending the adventure takes the handler away again.
        console.lineHandler = Adventure_LineHandler;
        Adventure_Start();
        TString reply;
        EXPECT_TRUE(console.Execute("n", reply));
        // The adventure's text goes to the console's rows, so the reply to a normal line stays
        // empty.
        EXPECT_STREQ(reply.c_str(), "");
        EXPECT_TRUE(Said(">go north\r\n"));
        EXPECT_EQ(console.lineHandler, Adventure_LineHandler);
        EXPECT_TRUE(console.Execute(last, reply));
        EXPECT_STREQ(reply.c_str(), "End Adventure");
        // With the handler gone, the console's lines no longer go to the adventure.
        EXPECT_EQ(console.lineHandler, nullptr);
    }
    // The printed lines reach the console without their line ends.
    bool found = false;
    for (int32_t row = 0; row < CONSOLE_ROWS; ++row)
        found = found || console.GetRow(row).Equals(">go north");
    EXPECT_TRUE(found);
    // Restored before the local console goes out of scope, or the global would point at a
    // destroyed object.
    g_pConsole = keep;
}
}  // namespace
