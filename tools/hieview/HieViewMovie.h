#pragma once
// The viewer's movie: played before the block through the movie player, onto a 640 x 480 16-bit
// 5-6-5 back buffer (the game's movie mode) that each shown picture scales onto the window.
#include <string>

class TRender;

// Plays the movie of the asset name, its pictures scaled onto the whole window. With `fixed` the movie's clock moves HIEVIEW_FIXED_STEP a pass;
// `pump` answers false once the viewer is asked to quit, which stops the movie. Prints
// "movie: <name> pictures=<P> passes=<Q> sound=<1 when its sound track played, else 0>", or "movie: <name> not played" when the player is not
// ready. A `screenshot` path gets the last picture shown as a Targa file. Returns false when the
// viewer was asked to quit.
bool hv_PlayMovie(const std::string& name, const std::string& screenshot, TRender& render, bool fixed,
                  bool (*pump)(void*), void* pumpData);
