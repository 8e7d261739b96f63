#pragma once
// The dynamics as the hierarchies see it: real bodies from the body assets a hierarchy names, their
// groups and children, and the shapes a hierarchy owns. The start-up installs it with hie_SetDynamics.
class THierarchyDynamics;

THierarchyDynamics* dyn_GetHierarchyDynamics();
