#pragma once
// hieview --setup: the display configuration dialog, shown once the display profile is ready and
// before the window is made, so that the viewer draws with what the player chose. With a fixed frame
// count nobody is there to click: the dialog picks the preset named by --preset, if any, and presses
// Play by itself once it has been drawn.
#include <string>

struct TStartupOptions;

struct THieViewSetup
{
    bool scripted = false;
    std::string preset; // a chipset preset's name; empty: the one the dialog chose
};

// Chains the dialog into the start-up's step hook.
void hv_InstallSetup(TStartupOptions& startup, const THieViewSetup& setup);
