#pragma once
// The demo block's animated props, in the program's own formats: a turnstile on the south pavement
// that turns a quarter round, eased, every 1.5 s, and a shuttle that rides back and forth along a
// straight path down the east pavement, pausing at each end, with a paddle wheel on its roof spun by
// its speed. The level's prop list names both.
#include <cstdint>
#include <vector>

#include "library/math/MathTypes.h"
#include "tools/demogen/DemoCity.h"

// The prop list, for the track's ANIMATED_PROPS and the viewer.
constexpr const char* DEMO_PROP_LIST = "DemoCity_props.txt";
// The descriptions the list names: a keyed prop and a spline prop.
constexpr const char* DEMO_TURNSTILE = "DemoTurnstile.txt";
constexpr const char* DEMO_SHUTTLE = "DemoShuttle.txt";

// The turnstile turns about a vertical axis through this point; each of its four keys lasts
// DEMO_TURNSTILE_KEY seconds and turns it by 90 degrees.
const Vec3 DEMO_TURNSTILE_PIVOT{-2.0f, 0.0f, 27.0f};
constexpr float DEMO_TURNSTILE_KEY = 1.5f;
constexpr int32_t DEMO_TURNSTILE_KEYS = 4;
constexpr float DEMO_TURNSTILE_ARM = 2.8f;  // from the pivot to an arm's end

// The shuttle's path runs north to south between these ends; it travels at DEMO_SHUTTLE_SPEED and
// waits DEMO_SHUTTLE_PAUSE at each end.
const Vec3 DEMO_SHUTTLE_FROM{27.0f, 0.0f, -20.0f};
const Vec3 DEMO_SHUTTLE_TO{27.0f, 0.0f, 20.0f};
constexpr float DEMO_SHUTTLE_SPEED = 8.0f;
constexpr float DEMO_SHUTTLE_PAUSE = 1.0f;
// The shuttle's nodes: 0 its root, 1 the body (the drawn subtree), 4 the paddle wheel's axle.
constexpr int32_t DEMO_SHUTTLE_BODY_NODE = 1;
constexpr int32_t DEMO_SHUTTLE_WHEEL_NODE = 4;
constexpr float DEMO_SHUTTLE_WHEEL_RADIUS = 0.8f;

// The props' models, meshes, collision meshes, path, descriptions and list, in DEMO_CITY_FOLDER.
std::vector<TDemoFile> demo_BuildPropFiles();
