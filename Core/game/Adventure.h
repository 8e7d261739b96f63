#pragma once
// The text adventure hidden in the developer console: a grid of 8 x 6 rooms walked by compass
// directions, on foot or in a vehicle, with objects to take and drop and characters to talk to and
// fight. While it runs the console hands every typed line to it instead of running a command.
#include <cstdint>

class TString;

// A new game from the content templates: banner, the first room, the vehicle, weather and time.
void Adventure_Start();
// One typed line (shortcuts such as "n" are rewritten in place, so the buffer needs room for
// "go northwest"). False when the adventure is to end: exit, quit, or "n" to "play again".
bool Adventure_Input(char* line, int32_t capacity);
// Formats the text, keeps it in this turn's transcript (category 0-8 tags the entry) and prints it
// into the console, a whole line at a time.
void Adventure_Print(int32_t category, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The console's line handler while the adventure runs (install it as the console's lineHandler,
// then call Adventure_Start). Passes each line to Adventure_Input; when that ends the game, or on
// "Exit Adventure", it removes itself from g_pConsole and replies "End Adventure".
void Adventure_LineHandler(void* userData, const char* line, TString& output);

// The adventure draws its numbers from a generator of its own, seeded with the time at each start,
// so that playing it never disturbs the game's shared sequence. A non-zero seed here replaces the
// time for the following starts (0 goes back to the time).
void Adventure_SetSeed(uint32_t seed);
