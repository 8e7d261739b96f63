// The console adventure's world: a small market town on a wet afternoon, a rusty hatchback, a pit
// lane behind a barrier that only lets fast cars through, and a waiver nobody should sign.
#include "Core/game/AdventureData.h"

namespace
{
// Object indices the hooks name.
constexpr int32_t OBJ_TURBO_CHIP = 1;
// The number is the position in kObjects and the value the rooms' slots carry, so reordering that
// table means changing these constants and the slots together. Object 2 starts in room 26, the
// same room where the passage hook looks for it.
constexpr int32_t OBJ_TARPAULIN = 2;
// Starts in Race Control (45), whose single exit leads West to the Pit Lane (44), and that room is
// entered from outside through the Starting Gate (36) alone. The frame-rate door therefore stands
// between the player and both endings tied to this object.
constexpr int32_t OBJ_WAIVER = 3;
// The one takeable object that no room slot holds at the start: 4 does not appear in kRooms.
// Corpses have to come into the world during play, and the toll hook knows them by this index.
constexpr int32_t OBJ_CORPSE = 4;

// Rooms the hooks name.
constexpr int32_t ROOM_WORKSHOP = 8;
// Rooms are numbered row by row, eight to a row, so 26 is row 3, column 2, counting from 0. The
// room South of it is 26 + 8 = 34, the Old Tunnel, which the passage joins to this one.
constexpr int32_t ROOM_RAILWAY_ARCH = 26;
// The door hook watches the step South from here, to 36 + 8 = 44. The same constant places the
// Race Marshal in kCharacters, so a new value moves him and the door together, but not the room's
// entry in kRooms.
constexpr int32_t ROOM_STARTING_GATE = 36;

// Characters the hooks name.
constexpr int32_t CHR_MECHANIC = 0;
// An index into kCharacters and also into kCharacterDescriptions, which runs parallel to it. An
// entry inserted above the keeper without a change here would hand the toll to somebody else.
constexpr int32_t CHR_BRIDGE_KEEPER = 1;

// The index is the place on the map, row * 8 + column, so East is +1 and South is +8. Exits are
// written from both sides, East in room 0 answered by West in room 1; a new one needs its partner
// or there is no way back. No exit leads over the grid's edge. The Railway Arch has no South and
// the Old Tunnel no North because the passage hook opens those two during play. Slots hold indices
// into kObjects, 0 meaning empty: room 1 starts with 6 and 7, the road atlas and the petrol can.
const AdvRoom kRooms[ADV_ROOM_COUNT] = {
    {"Garage Forecourt", ADV_EAST | ADV_SOUTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "Oil stains map out years of hurried departures across the concrete."},
    {"Petrol Pumps", ADV_EAST | ADV_SOUTH | ADV_WEST, {6, 7, 0, 0, 0, 0, 0, 0},
     "Two tired pumps lean together under a flickering canopy."},
    {"Ring Road Junction", ADV_EAST | ADV_SOUTH | ADV_WEST, {20, 0, 0, 0, 0, 0, 0, 0},
     "Traffic lights cycle patiently for cars that never come."},
    {"High Street", ADV_EAST | ADV_SOUTH | ADV_WEST, {10, 0, 0, 0, 0, 0, 0, 0},
     "Shop fronts line the road, most of them closed for lunch."},
    {"Town Square", ADV_EAST | ADV_SOUTHEAST | ADV_SOUTH | ADV_WEST, {19, 0, 0, 0, 0, 0, 0, 0},
     "A stone fountain gurgles in the middle of a cobbled square."},
    {"Cinema Steps", ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Faded posters promise a double bill of car chases."},
    {"Bus Depot", ADV_EAST | ADV_SOUTH | ADV_WEST, {17, 0, 0, 0, 0, 0, 0, 0},
     "Empty buses sit in rows, their engines ticking as they cool."},
    {"Water Tower", ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "A rusty ladder climbs the tower into the clouds."},
    {"Workshop", ADV_NORTH | ADV_EAST | ADV_SOUTH, {1, 0, 0, 0, 0, 0, 0, 0},
     "Tools hang on every wall and a radio plays to nobody in particular."},
    {"Car Wash", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {18, 0, 0, 0, 0, 0, 0, 0},
     "Giant brushes droop over a puddle of soapy water."},
    {"Bakery Lane", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {9, 0, 0, 0, 0, 0, 0, 0},
     "The smell of warm bread drifts out of an open door."},
    {"Market Hall", ADV_NORTH | ADV_EAST | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Stalls of cheap sunglasses and fluffy dice fill the hall."},
    {"Clock Tower", ADV_NORTH | ADV_EAST | ADV_WEST, {11, 0, 0, 0, 0, 0, 0, 0},
     "The clock is stuck at a quarter past something."},
    {"Library Steps", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST | ADV_NORTHWEST, {12, 0, 0, 0, 0, 0, 0, 0},
     "A sign on the door asks drivers to rev their engines quietly."},
    {"Depot Yard", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Spare tyres and broken seats are stacked against a fence."},
    {"Reservoir Path", ADV_NORTH | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "A gravel path winds between reeds and warning signs."},
    {"Scrapyard", ADV_NORTH | ADV_EAST | ADV_SOUTH, {5, 0, 0, 0, 0, 0, 0, 0},
     "Towers of flattened cars lean at alarming angles."},
    {"Tyre Stacks", ADV_NORTH | ADV_EAST | ADV_WEST, {14, 0, 0, 0, 0, 0, 0, 0},
     "Black rubber walls make a maze of narrow corridors."},
    {"Back Alley", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_SOUTHWEST | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Bins, puddles and a very suspicious smell."},
    {"Canal Basin", ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Narrow boats bob against the wall of the basin."},
    {"Towpath", ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "The path runs along the water, just wide enough for a small car."},
    {"Park Gates", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Wrought iron gates stand open beside a sign saying No Vehicles."},
    {"Boating Lake", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Pedal boats shaped like swans drift about on their own."},
    {"Reservoir", ADV_NORTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Flat grey water stretches away to a concrete dam."},
    {"Quarry Road", ADV_NORTH | ADV_EAST | ADV_SOUTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "Lorries have carved deep ruts into the soft road."},
    {"Gravel Pit", ADV_NORTHEAST | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Heaps of gravel rise like small grey mountains."},
    {"Railway Arch", ADV_NORTH | ADV_EAST | ADV_WEST, {2, 0, 0, 0, 0, 0, 0, 0},
     "Water drips from the bricks of a low railway arch."},
    {"Signal Box", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Levers and dials line the inside of a small wooden hut."},
    {"Goods Yard", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Empty wagons wait on rusting sidings."},
    {"Bandstand", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "A brass band has left its music stands behind."},
    {"Toll Bridge", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "A narrow bridge crosses the river beside a tiny toll booth."},
    {"Far Bank", ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "The river bank is quiet and the grass grows long."},
    {"Quarry Floor", ADV_NORTH | ADV_EAST | ADV_SOUTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "The floor of the quarry is flat, dusty and very, very quiet."},
    {"Cattle Grid", ADV_NORTH | ADV_SOUTH | ADV_WEST, {15, 0, 0, 0, 0, 0, 0, 0},
     "The metal bars rattle loudly under every wheel."},
    {"Old Tunnel", ADV_SOUTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "A forgotten tunnel runs under the railway, dark and damp."},
    {"Farm Track", ADV_NORTH | ADV_EAST | ADV_SOUTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "Muddy ruts lead between hedges towards a farmhouse."},
    {"Starting Gate", ADV_NORTH | ADV_EAST | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "A striped barrier blocks the way to the pit lane."},
    {"Grandstand", ADV_NORTH | ADV_EAST | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Rows of empty seats look down on an empty track."},
    {"Paddock", ADV_NORTH | ADV_SOUTH | ADV_WEST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Horse boxes and camper vans are parked in untidy rows."},
    {"Lighthouse Lane", ADV_NORTH | ADV_SOUTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "A lane of sand and shells runs towards the sea."},
    {"Sand Pit", ADV_NORTH | ADV_EAST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Fine yellow sand gets into everything."},
    {"Duck Pond", ADV_NORTH | ADV_WEST, {13, 0, 0, 0, 0, 0, 0, 0},
     "Ducks glare at you from the middle of a muddy pond."},
    {"Tunnel End", ADV_NORTH, {8, 0, 0, 0, 0, 0, 0, 0},
     "The tunnel ends in a small chamber lit by a crack in the roof."},
    {"Barn", ADV_NORTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "Bales of hay are piled to the rafters."},
    {"Pit Lane", ADV_NORTH | ADV_EAST, {0, 0, 0, 0, 0, 0, 0, 0},
     "Painted bays wait for cars that need a quick fix."},
    {"Race Control", ADV_WEST, {3, 0, 0, 0, 0, 0, 0, 0},
     "Screens show every corner of a track where nothing is happening."},
    {"Marina", ADV_NORTH, {0, 0, 0, 0, 0, 0, 0, 0},
     "Sailing boats clink their masts in the breeze."},
    {"Lighthouse", ADV_NORTH, {16, 0, 0, 0, 0, 0, 0, 0},
     "The lamp at the top turns slowly, even in daylight."},
};

// Entry 0 stands for no object, which lets a zero in a slot mean empty, so real objects start at 1
// and their order must agree with the slots in kRooms. The flags set what can be done with each:
// the fountain is listed but cannot be taken, the signpost is neither, so the room's listing gives
// no hint of it, and the waiver can be picked up but not put down again.
const AdvObject kObjects[ADV_OBJECT_COUNT] = {
    {"", 0, ""},
    {"turbo chip", ADV_OBJ_TAKE | ADV_OBJ_LISTED,
     "A tiny circuit board marked FAST. Plugged into a dashboard, it would double anyone's frame rate."},
    {"tarpaulin", ADV_OBJ_TAKE | ADV_OBJ_LISTED,
     "A heavy green tarpaulin, weighed down at the corners. The bricks behind it look newer than the rest."},
    {"waiver", ADV_OBJ_TAKE | ADV_OBJ_LISTED | ADV_OBJ_KEEP,
     "A racing waiver in very small print. Signing it hands over your car, your house and your goldfish."},
    {"corpse", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Not looking at all well. The bridge keeper collects these."},
    {"spanner", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "A heavy spanner that fits no nut ever made."},
    {"road atlas", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Every page is a map of somewhere else."},
    {"petrol can", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "It sloshes. Mostly it smells."},
    {"lighter", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "A brass lighter. It would set fire to paper in no time at all."},
    {"sausage roll", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Still warm, and only a little bit squashed."},
    {"traffic cone", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Orange, pointy and strangely proud of itself."},
    {"parking ticket", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Made out to a car just like yours. Exactly like yours."},
    {"newspaper", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "The headline reads: LOCAL DRIVER STILL LOST."},
    {"rubber duck", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "It squeaks when squeezed and glares when it is not."},
    {"fan belt", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Slightly frayed. Good for a few more miles, probably."},
    {"hubcap", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Shiny enough to see your own worried face in."},
    {"postcard", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "A picture of the lighthouse. On the back: Wish you were here. You are."},
    {"umbrella", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "It has more holes than umbrella."},
    {"wash coupon", ADV_OBJ_TAKE | ADV_OBJ_LISTED, "Good for one wash, wax and polish."},
    {"fountain", ADV_OBJ_LISTED, "A stone fish spits water at passers-by with great accuracy."},
    {"signpost", 0, "Every arm of the signpost points back the way you came."},
};

// Positions 0 and 1 are tied to CHR_MECHANIC and CHR_BRIDGE_KEEPER. Current hit points start at
// the maximum, within the 0 to 99 the field allows. The keeper's counter of 10 is the number of
// corpses the toll asks for. The mechanic, the keeper and the marshal lack ADV_CHR_WANDERS, since
// each belongs to a hook's room. The row with a null name ends the list; with ten characters
// before it, six more fit under ADV_MAX_CHARACTERS.
const AdvCharacter kCharacters[] = {
    {"Mechanic", 30, 30, ROOM_WORKSHOP, 0, 0, 0, "That chip stays on my bench. Go and find your own speed."},
    {"Bridge Keeper", 40, 40, 30, 10, 0, 0, "Toll's the same as ever. Corpses, and plenty of them."},
    {"Paper Boy", 6, 6, 3, 0, ADV_CHR_WANDERS | ADV_CHR_SHY, 0, "Paper, mister? Everything in it already happened."},
    {"Traffic Warden", 20, 20, 11, 0, ADV_CHR_WANDERS | ADV_CHR_HOSTILE, 0, "You can't park that there. Or anywhere."},
    {"Stray Dog", 5, 5, 18, 0, ADV_CHR_WANDERS | ADV_CHR_SHY, 0, "Woof."},
    {"Street Sweeper", 12, 12, 20, 0, ADV_CHR_WANDERS, 0, "Mind the pile. I've only just finished it."},
    {"Race Marshal", 45, 45, ROOM_STARTING_GATE, 0, 0, 0, "Fifty frames a second or no pit lane. Rules are rules."},
    {"Busker", 10, 10, 4, 0, 0, 0, "Any requests? I only know the one song."},
    {"Angry Farmer", 25, 25, 35, 0, ADV_CHR_HOSTILE, 0, "Get off my land! And my lane! And my mud!"},
    {"Tourist", 8, 8, 29, 0, ADV_CHR_WANDERS | ADV_CHR_SHY, 0, "Excuse me, is this the way to the lighthouse?"},
    {nullptr, 0, 0, -1, 0, 0, 0, nullptr},
};

// The pairing with kCharacters rests on position alone, so a character added in the middle of one
// table needs a text at the same place here, or the later ones get each other's descriptions. The
// null falls at index 10, like the unnamed row there.
const char* const kCharacterDescriptions[] = {
    "A mechanic in oily overalls who never looks up from his bench.",
    "A stooped old keeper with a ledger of the bridge's tolls under his arm.",
    "A boy with a bag of newspapers and very fast legs.",
    "A traffic warden with a notebook and a terrible temper.",
    "A scruffy dog of no fixed breed and no fixed address.",
    "A street sweeper pushing a cart full of leaves.",
    "A race marshal in a bright orange jacket, holding a stopwatch.",
    "A busker with a banjo and a hat holding two coins.",
    "A red-faced farmer waving a pitchfork.",
    "A tourist in sandals, reading a map upside down.",
    nullptr,
};

// A new AdvPlayer defaults to vehicle 0, so the first row is the one a player begins with; -1 is
// kept for walking. Armour comes off each hit: one of 5 points does 5 - 3 = 2 in the hatchback and
// 5 - 1 = 4 on the moped.
const AdvVehicle kVehicles[ADV_VEHICLE_COUNT] = {
    {"rusty hatchback", 3},
    {"delivery moped", 1},
};

// Has no terminator, unlike the lists that end in a null: its length, 13 at present, goes into
// g_AdventureContent by sizeof. Lines can be added or removed without touching a count, but a null
// entry would be counted as weather.
const char* const kWeather[] = {
    "bright and clear",   "hazy",          "cloudy",           "overcast",          "drizzling",
    "raining steadily",   "pouring down",  "blowing a gale",   "foggy",             "sleeting",
    "snowing lightly",    "clearing up",   "sunny with a light breeze",
};

// Runs in the order of the day, so the next index is the next time of day and a new entry belongs
// at its hour, not at the end. The length of 18 is worked out by sizeof, as for kWeather.
const char* const kTimes[] = {
    "dawn",          "six o'clock",   "seven o'clock", "eight o'clock", "nine o'clock", "ten o'clock",
    "eleven o'clock", "midday",       "one o'clock",   "two o'clock",   "three o'clock", "four o'clock",
    "five o'clock",  "teatime",       "dusk",          "evening",       "late evening",  "midnight",
};

// The null is the only mark of the end, so it must stay last. The lines bring their own \r\n, and
// the first and last hold nothing else, which sets the title off from the text around it.
const char* const kBanner[] = {
    "\r\n",
    "   *  *  *   THE  WET  AFTERNOON   *  *  *\r\n",
    "      a very small adventure in a very small town\r\n",
    "\r\n",
    nullptr,
};
}  // namespace

const AdvContent g_AdventureContent = {
    kRooms,
    kObjects,
    kCharacters,
    kCharacterDescriptions,
    kVehicles,
    kWeather,
    int32_t(sizeof kWeather / sizeof kWeather[0]),
    kTimes,
    int32_t(sizeof kTimes / sizeof kTimes[0]),
    kBanner,
    "the Wet Afternoon",
    "Your car has broken down, your phone is flat and the season's last race starts without you unless you "
    "find the pit lane.\r\n",
    "You are on foot, and your shoes are letting in water.\r\n",
    "You sit and listen to the rain for a while.\r\n",
    "You talk to yourself for a bit. Nobody answers.\r\n",
    "The Wet Afternoon: written for the console on a rainy day. Thanks to everybody who typed \"go north\" "
    "and meant it.\r\n",
    "Thanks for playing the Wet Afternoon.\r\n",
    "You sign the waiver with a flourish. A lawyer steps out of the shadows, pockets it and drives off in "
    "your car.\r\n",
    "The waiver goes up in a cheerful little flame. With nothing signed and nothing owed, you drive out of the "
    "pit lane and into the last race of the season.\r\n",
    "Your adventure ends face down in a puddle.\r\n",
    ROOM_STARTING_GATE,
    "The Race Marshal holds up his stopwatch. \"Nothing slower than fifty frames a second gets into my pit "
    "lane.\"\r\n",
    "\"Too slow,\" says the Race Marshal, and the barrier stays down.\r\n",
    "The Race Marshal nods, lifts the barrier and waves you through.\r\n",
    ROOM_RAILWAY_ARCH,
    OBJ_TARPAULIN,
    "Behind the tarpaulin the newer bricks give way, and a dark passage opens to the South.\r\n",
    OBJ_TURBO_CHIP,
    CHR_MECHANIC,
    ROOM_WORKSHOP,
    CHR_BRIDGE_KEEPER,
    OBJ_CORPSE,
    "Nobody crosses East until I have %d more corpses.",
    "The Bridge Keeper ticks the last line of his ledger and steps aside. The way East is open.\r\n",
    "The Bridge Keeper shakes his head. \"Toll's paid already. I'll just keep this one.\"\r\n",
    OBJ_WAIVER,
};
