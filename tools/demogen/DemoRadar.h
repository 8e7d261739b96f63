#pragma once
// The block's radar: its map descriptor "DemoRadar.txt", the map model "DemoRadarMap.hie" (one
// textured quad in the map plane showing the grass, the ring road and the four buildings from above)
// and the textures the radar draws with: "MinimapMarkers" (8 x 4 numbered 32 x 32 cells),
// "WhiteHalfAlpha", the hardware minimap's "Minimap Mask" and "Minimap" frame, the software one's
// "On_screen_minimap", and the readout panels "MapReadout" and "MapReadout_minusbriefs" with windows
// over the map view and the small scene picture. All in the block's folder.
#include <string>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_RADAR_DESCRIPTOR = "DemoRadar.txt";
constexpr const char* DEMO_RADAR_MODEL = "DemoRadarMap.hie";
// The minimap shows 2 x 200 units across, the block (120) a little over a quarter of it; the full
// map spans 3 x 3 views, where the markers (70 units) stay clear of each other.
constexpr float DEMO_RADAR_VIEW = 200.0f;
constexpr int DEMO_RADAR_CELLS = 3;

std::vector<TDemoFile> demo_BuildRadarFiles();
// The track's key naming the descriptor.
std::string demo_RadarTrackKeys();
