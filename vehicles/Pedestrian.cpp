// The pedestrians' manager, as the vehicles know it.
#include "vehicles/Pedestrian.h"

PedManager* g_pPedManager = nullptr;
