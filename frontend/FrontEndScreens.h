#pragma once
// The game's screens in the menu manager's factory. Start-up calls it once; types without a screen of
// their own keep the manager's placeholder.
void FrontEnd_RegisterScreens();
