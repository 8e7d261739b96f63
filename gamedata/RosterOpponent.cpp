/*
 * Defines the one hook table, whose function pointers start null.
 */
#include "gamedata/RosterOpponent.h"

TRosterAIHooks g_RosterAIHooks;
