#pragma once
// The textures of the demo's smoke, flames and fire, in the shared "assets/stuff" folder where the
// level's emitters look for them:
//   "MiscParticles"  a clump of grit in the cell u 0.75-1, v 0-0.5, the rest clear;
//   "AllFlames"      eight frames of a flickering flame, four across and two down, each flame
//                    standing on the bottom edge of its cell;
//   "FireParticle1"  one soft white blob over the whole square, tinted by the fire's colour ramp.
// The smoke puffs themselves are drawn from the flare sheet's top-left cell, which fontgen writes.
#include <vector>

#include "tools/demogen/DemoCity.h"

constexpr const char* DEMO_MISC_PARTICLES_TEXTURE = "MiscParticles";
constexpr const char* DEMO_FLAMES_TEXTURE = "AllFlames";
constexpr const char* DEMO_FIRE_PARTICLE_TEXTURE = "FireParticle1";
constexpr int DEMO_FIRE_CELL = 32;
constexpr int DEMO_FLAME_COLUMNS = 4;
constexpr int DEMO_FLAME_ROWS = 2;

std::vector<TDemoFile> demo_BuildFireFiles();
