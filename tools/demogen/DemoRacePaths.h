#pragma once
// AI path files: a writer of the hierarchy the path network reads (sections as line sets, each under
// its section data; intersections and sub-intersections as data transforms), and the block race's
// opponent paths made with it.
#include <cstdint>
#include <string>
#include <vector>

#include "library/math/MathTypes.h"
#include "tools/demogen/DemoCity.h"

struct TAIPathWriteSection
{
    std::vector<Vec3> points;
    float entrySpeed = 0.0f;
    float topSpeed = 0.0f;
    bool raceLine = false;
    bool startFinish = false;
    int32_t subIntersection = -1;  // index into TAIPathWriteSpec::subIntersections, -1 for none
};

struct TAIPathWriteIntersection
{
    Vec3 position;
    float period = 4.0f;
    float timer = 4.0f;
    int32_t lastPhase = 1;
    int32_t phase = 0;
    int32_t fields = 4;  // values written: the first this many of the four (more repeat the last)
};

struct TAIPathWriteSubIntersection
{
    int32_t intersection = 0;
    int32_t phase = 0;
    int32_t fields = 1;  // values written, each the phase
};

struct TAIPathWriteSpec
{
    std::vector<TAIPathWriteSection> sections;  // section i is line set i
    std::vector<TAIPathWriteIntersection> intersections;
    std::vector<TAIPathWriteSubIntersection> subIntersections;
    // Plain transforms the whole network sits under; the outermost one is node 0.
    int32_t transforms = 1;
    Vec3 offset = {0.0f, 0.0f, 0.0f};  // the outermost transform's translation
};

// The files of a path called base in folder: base + ".hie", its line sets base + ".lins" and one
// animator text per data node (base + "_<n>.txt").
std::vector<TDemoFile> demo_AIPathFiles(const TAIPathWriteSpec& spec, const std::string& folder, const std::string& base);

// The block race's opponent paths. The roster looks for them under the race's name, and every
// folder below "assets/tracks" is taken for a track: the block's own race bears its track's name,
// so that its race paths sit in the track's folder.
constexpr const char* DEMO_RACE_PATHS_RACE = "DemoCity";
constexpr const char* DEMO_RACE_PATHS_FOLDER = "assets/tracks/DemoCity/Race Paths";
constexpr const char* DEMO_RACE_PATHS_BASE = "DemoCityLoopPaths";
constexpr const char* DEMO_RACE_PATHS_FILE = "DemoCityLoopPaths.hie";
// The final (world A's last race) has one rival on the same loop: its paths are the block race's,
// in a folder of the final's name, which makes that folder a track of its own; the database's files
// bring both, with the folder's track file (DemoDatabase.h).
constexpr const char* DEMO_FINAL_RACE = "DemoFinal";
constexpr const char* DEMO_FINAL_PATHS_FOLDER = "assets/tracks/DemoFinal/Race Paths";
constexpr int32_t DEMO_RACE_LINE_SECTIONS = 12;
constexpr int32_t DEMO_RACE_CROSS_STREETS = 4;
// The race line's turns, from the middle line of one side to the next: the widest whose apex keeps 2
// off the block's corner (the opponents steer at most a third of the car's lock, too little for a
// turn round the corner itself). Each side is straight for `mid - radius` either side of its middle.
float demo_RaceTurnRadius();

// The mission race's intro fly-by, in the block's folder: the eye circles the start at a height,
// once in DEMO_INTRO_PASS_SECONDS, while the look-at point circles the car waiting there. Each path is
// one closed line set under one transform, its pass time in the option file beside it.
constexpr const char* DEMO_INTRO_RACE = "DemoWreckers";
constexpr const char* DEMO_INTRO_EYE_PATH = "DemoWreckersEye.hie";
constexpr const char* DEMO_INTRO_LOOK_AT_PATH = "DemoWreckersLookAt.hie";
constexpr float DEMO_INTRO_PASS_SECONDS = 8.0f;
constexpr float DEMO_INTRO_EYE_RADIUS = 12.0f;
constexpr float DEMO_INTRO_EYE_HEIGHT = 7.0f;
constexpr float DEMO_INTRO_LOOK_AT_RADIUS = 1.5f;
constexpr int32_t DEMO_INTRO_PATH_POINTS = 16;

TAIPathWriteSpec demo_RacePathSpec();
// The mission race's two intro paths with their line sets and option files.
void demo_AddIntroPathFiles(std::vector<TDemoFile>& files);
// The block race's opponent paths and the mission race's intro paths.
void demo_AddRacePathFiles(std::vector<TDemoFile>& files);
