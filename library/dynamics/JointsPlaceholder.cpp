// Scaffolding while the joints are written: no joint rows, no breaks.
#include "library/dynamics/DynamicsStepInternal.h"

void dyn_BuildJointRows(TBodyIsland**) {}
void dyn_ApplyJointBreaks() {}
