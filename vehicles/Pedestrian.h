#pragma once
// The pedestrians as the vehicles and the effects see them: the pedestrian and its manager live in ai/.
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
