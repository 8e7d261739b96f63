#pragma once
// The demo's line effects and blasts, in the shared "assets/stuff" folder where the level's effect
// manager and blast manager look for them:
//   "ElectroBastard"   four frames of a crackling line stacked down the texture, each a band a quarter
//                      high with the line across its middle; the bands wrap across, so that a strip
//                      may repeat the texture along its length (arcs, fuses, beams);
//   "Spring"           one coil's band of a metal spring, lit across its width;
//   "Sparkst"          four frames of a spark star side by side, its rays turning from frame to frame;
//   "ArrowArrow.hie"   a flat arrow in its xz plane pointing down -z, one unit either side of its
//                      origin, drawn both sides in the colour it is given;
//   "Ballsphere.hie"   the blast front: a sphere of radius 1 about the origin, both sides, additive,
//                      scaled to the front's size when drawn; "Ballsphere2.hie" a coarser one.
// The blast's sample "EXPLOSION", a low boom of filtered noise, is in a patch list of its own named in
// "patchlists.txt".
#include <cstdint>
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_STRIP_TEXTURE = "ElectroBastard";
constexpr const char* DEMO_SPRING_TEXTURE = "Spring";
constexpr const char* DEMO_SPARK_STAR_TEXTURE = "Sparkst";
constexpr const char* DEMO_ARROW_MODEL = "ArrowArrow.hie";
constexpr const char* DEMO_BLAST_SPHERE = "Ballsphere.hie";
constexpr const char* DEMO_BLAST_SPHERE2 = "Ballsphere2.hie";
constexpr int32_t DEMO_STRIP_SIZE = 64;
constexpr int32_t DEMO_SPARK_STAR_CELL = 16;
// The arrow's half length and the head's half width.
constexpr float DEMO_ARROW_HALF_LENGTH = 1.0f;
constexpr float DEMO_ARROW_HEAD_HALF_WIDTH = 0.45f;
// Rings and segments of the two spheres.
constexpr int32_t DEMO_SPHERE_RINGS = 12;
constexpr int32_t DEMO_SPHERE_SEGMENTS = 24;
constexpr int32_t DEMO_SPHERE2_RINGS = 6;
constexpr int32_t DEMO_SPHERE2_SEGMENTS = 12;
constexpr uint32_t DEMO_BLAST_COLOUR = 0xFFB060u;

constexpr int32_t DEMO_BLAST_PATCH_NUMBER = 4;
constexpr const char* DEMO_BLAST_PATCH_LIST = "Patchlist4.txt";
constexpr const char* DEMO_EXPLOSION_SAMPLE = "EXPLOSION";

std::vector<TDemoFile> demo_BuildBlastFiles();
