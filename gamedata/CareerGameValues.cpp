/*
 * Holds the one shared instance, which starts with the header's defaults.
 */
#include "gamedata/CareerGameValues.h"

TCareerGameValues g_CareerGameValues;
