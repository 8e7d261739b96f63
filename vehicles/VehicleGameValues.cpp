/*
 * Defines the single shared instance, which starts with its declared defaults.
 */
#include "vehicles/VehicleGameValues.h"

TVehicleGameValues g_VehicleGameValues;
