/*
 * Gives the global manager pointer its one definition, starting as null.
 */
#include "library/dynamics/AnimatedPropManager.h"

AnimatedPropManager* g_pAnimatedPropManager = nullptr;
