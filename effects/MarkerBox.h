#pragma once
// A solid, lit box around the current world origin, drawn under the caller's world matrix; the
// pedestrian placement editor marks positions with it.

// Half extents along x, y and z.
void DrawMarkerBox(float hx, float hy, float hz);
