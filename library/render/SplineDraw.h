#pragma once
// Sends the Bezier paths' debug drawing to the renderer's debug-arrow queue; the program calls it
// once at start-up.
void spline_UseDebugArrows();
