#pragma once
// The car-driver operations that the player record and the race rules use, filled into the career's
// game values from CarDriver and its car: the upgrade counters, the wasted flag, the recovery, the
// position and the target marker.

// Installed at start-up; removing leaves every operation empty again.
void vehicles_InstallCareerVehicleOps();
void vehicles_RemoveCareerVehicleOps();
