#pragma once
// Sends the Bezier paths' debug drawing to the renderer's debug-arrow queue (g_pSplineArrows); the
// program installs it once at start-up and removes it at shutdown.
void spline_UseDebugArrows();
void spline_RemoveDebugArrows();
