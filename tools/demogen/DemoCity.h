#pragma once
// The demo city block and its car, made in the program's own formats: one city block with a ring
// road, four box buildings, a closed path along the road with three checkpoints across it, and a
// box-shaped car with four wheels; the surface attributes of its ground, and a sample list with
// generated WAV files and a quote set. The build runs the generator into the game folder; the tests
// call it into a temporary one, and viewers and later loaders find the models and textures through
// the asset manager by the names below.
//
// World frame: y up, ground at y = 0, one unit a metre. Car frame: x to the car's left, y up,
// z forward; its origin lies on the ground under the middle of the car.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/math/MathTypes.h"

// --- asset names (file names, matched without regard to case) --------------------------------------
constexpr const char* DEMO_CITY_MODEL = "DemoCity.hie";
// The same block with its meshes as indexed coloured triangles, the form static scenery is merged from.
constexpr const char* DEMO_CITY_STATIC_MODEL = "DemoCityStatic.hie";
constexpr const char* DEMO_CAR_MODEL = "DemoCar.hie";
// The path as a model of its own: one line set under one transform, as the Bezier paths load it.
constexpr const char* DEMO_PATH_MODEL = "DemoCityPath.hie";
// The level's special volumes: the volume mesh and its "#define" header.
constexpr const char* DEMO_VOLUME_MESH = "DemoCityVolumes.bin";
constexpr const char* DEMO_VOLUME_HEADER = "DemoCityVolumes.h";
// The special-volume type table every level shares.
constexpr const char* DEMO_VOLUME_TYPES = "specvol.txt";

// The block's static collision: the descriptor (mesh asset, then its "#define" header), the mesh
// with its box tree, and the header naming the mesh's surface slots in slot order.
constexpr const char* DEMO_CITY_COLLISION = "DemoCity_collision.txt";
constexpr const char* DEMO_CITY_COLLISION_MESH = "DemoCity_collision.col";
constexpr const char* DEMO_CITY_COLLISION_HEADER = "DemoCity_collision.h";
// The car's body: the rigid-body asset its hierarchy names (32-byte header, then the hull), the
// rigid-body descriptor text, and the hull alone as a shape asset, which the descriptor names.
constexpr const char* DEMO_CAR_BODY = "DemoCarBody.dcol";
constexpr const char* DEMO_CAR_BODY_DESCRIPTOR = "DemoCarBodyDesc.txt";
constexpr const char* DEMO_CAR_SHAPE = "DemoCarBody.shape";
// The block's physics bounds: five reals minX minZ maxX maxZ cell, the body grid the dynamics world
// is made with. The track's PHYSICS_DESCRIPTOR names it (there is no track file of the block yet).
constexpr const char* DEMO_CITY_PHYSICS = "DemoCity_physics.txt";
// A loose unit crate: a rigid-body asset (32-byte header, then the cube's hull), in the block's
// folder with the rest of its props.
constexpr const char* DEMO_CRATE_BODY = "DemoCrate.dcol";

// Folders below the game folder, as the sources index them.
constexpr const char* DEMO_CITY_FOLDER = "assets/tracks/DemoCity";
constexpr const char* DEMO_CAR_FOLDER = "assets/cars/DemoCar";
// The shared surface attributes ("Attribute_ASPHALT.txt", "Attribute_GRASS.txt") and their skid
// texture; the sample list "samplelist.txt", its WAV files and "Quotes.txt".
constexpr const char* DEMO_SURFACE_FOLDER = "assets/surfaces";
constexpr const char* DEMO_SOUND_FOLDER = "assets/sound";

// --- surfaces and sounds -----------------------------------------------------------------------
constexpr const char* DEMO_SKID_TEXTURE = "DemoSkid";
// The asphalt's sound: mono 8-bit.
constexpr const char* DEMO_SAMPLE_ROAD = "ROADNOISE";
// The grass's sound: mono 8-bit.
constexpr const char* DEMO_SAMPLE_GRASS = "GRASSRUSTLE";
// A stereo 16-bit sample for the 2D voices.
constexpr const char* DEMO_SAMPLE_AMBIENCE = "CITYAMBIENCE";
// A variation group of three mono 16-bit files under one name.
constexpr const char* DEMO_SAMPLE_GROUP = "CRASH";

// The quote type of "Quotes.txt": one voice, recordings 1 to 7.
constexpr const char* DEMO_QUOTE_TYPE = "TAUNT";

// Surface slots of the block's collision header, in slot order: the road reads
// "Attribute_ASPHALT.txt", the grass "Attribute_GRASS.txt", the buildings' walls "Attribute_WALL.txt"
// (they throw sparks); roofs (a "MAT" name) and the pavement (a two-letter name) read no file and take
// the default attribute.
enum : uint32_t
{
    DEMO_SURFACE_ROAD = 0,      // ASPHALT01
    DEMO_SURFACE_GRASS = 1,     // GRASS01
    DEMO_SURFACE_BUILDING = 2,  // MATBUILDING
    DEMO_SURFACE_PAVEMENT = 3,  // PV
    DEMO_SURFACE_WALL = 4,      // WALL01
};
constexpr int32_t DEMO_SURFACE_SLOTS = 5;
// A car scraping a wall throws up to this many sparks a hit.
constexpr float DEMO_WALL_SPARKINESS = 6.0f;

// --- layout ------------------------------------------------------------------------------------
// The block is the square |x|, |z| <= DEMO_BLOCK_HALF; the ring road runs around it out to
// DEMO_ROAD_HALF; grass fills the rest of the ground out to DEMO_GROUND_HALF.
constexpr float DEMO_BLOCK_HALF = 30.0f;
constexpr float DEMO_ROAD_HALF = 42.0f;
constexpr float DEMO_GROUND_HALF = 60.0f;
// The ground's edge: a kerb along the inside of the edge and a wall standing on the edge itself, so
// that a car that leaves the road stays on the block. They are in the block's collision only; the
// drawn block does not show them.
constexpr float DEMO_EDGE_KERB_WIDTH = 0.5f;
constexpr float DEMO_EDGE_KERB_HEIGHT = 0.15f;
constexpr float DEMO_EDGE_WALL_HEIGHT = 1.2f;
constexpr float DEMO_EDGE_WALL_THICKNESS = 0.3f;
// The path follows the middle of the road, this high above it.
constexpr float DEMO_PATH_HEIGHT = 0.5f;

struct TDemoBuilding
{
    float x, z;          // footprint centre
    float halfX, halfZ;  // footprint half extents
    float height;
};
constexpr int32_t DEMO_BUILDING_COUNT = 4;
extern const TDemoBuilding g_DemoBuildings[DEMO_BUILDING_COUNT];

// A checkpoint across the road: an axis-aligned box named by its "#define" in the header.
struct TDemoCheckpoint
{
    const char* define;  // "CHECKPOINTA" is checkpoint 0, "CHECKPOINTB" 1, "CHECKPOINTC" 2
    int32_t typeValue;   // the value the header gives it and its quads carry
    Vec3 centre;
    Vec3 half;
};
constexpr int32_t DEMO_CHECKPOINT_COUNT = 3;
extern const TDemoCheckpoint g_DemoCheckpoints[DEMO_CHECKPOINT_COUNT];

// The car's nodes: the body transform, and per wheel (front left, front right, rear left, rear
// right) the offset node placing it on the body and the centred node below it that draws the wheel
// about its own axle.
constexpr int32_t DEMO_CAR_BODY_NODE = 1;
constexpr int32_t DEMO_CAR_WHEEL_COUNT = 4;
constexpr int32_t DEMO_CAR_WHEEL_OFFSET_NODES[DEMO_CAR_WHEEL_COUNT] = {4, 8, 12, 16};
constexpr int32_t DEMO_CAR_WHEEL_CENTRED_NODES[DEMO_CAR_WHEEL_COUNT] = {5, 9, 13, 17};
constexpr float DEMO_CAR_WHEEL_RADIUS = 0.35f;

// The body's hull, in the car frame: a side profile (six corners in y and z) taken across the car's
// whole width, holding the lower body and the cabin. Mass in kilograms.
constexpr float DEMO_CAR_HULL_HALF_WIDTH = 0.85f;
constexpr int32_t DEMO_CAR_HULL_PROFILE = 6;
// (z, y) in this order: rear bottom, front bottom, front top, windscreen top, rear window top, rear
// top.
constexpr float DEMO_CAR_HULL_SIDE[DEMO_CAR_HULL_PROFILE][2] = {
    {-2.2f, 0.3f}, {2.2f, 0.3f}, {2.2f, 1.0f}, {0.5f, 1.55f}, {-1.3f, 1.55f}, {-2.2f, 1.0f},
};
constexpr float DEMO_CAR_MASS = 1200.0f;
// The centre of mass stands this high in the car frame, over the middle of the hull's box: low, where
// the engine, the floor and the seats put a car's weight, not at the box's centre (0.925), over which
// the car would tip before its tyres let go.
constexpr float DEMO_CAR_CENTRE_OF_MASS_HEIGHT = 0.55f;

// The car as the game builds it: its descriptor and what the descriptor names (the defines file, the
// skin list, the damage description, the eight curves, the brake-light texture). The descriptor
// names nodes through the defines file.
constexpr const char* DEMO_CAR_DESCRIPTOR = "DemoCarDescriptor.txt";
// The demo car with HOVERMODE, and with SPIKES, in its header.
constexpr const char* DEMO_CAR_HOVER_DESCRIPTOR = "DemoCarHover.txt";
constexpr const char* DEMO_CAR_SPIKES_DESCRIPTOR = "DemoCarSpikes.txt";
constexpr const char* DEMO_CAR_DEFINES = "DemoCar_defines.h";
// The texture-set file the paint shop rewrites: the car's prefix ("DemoCar", the folder the paint
// shop writes the player's sets into) followed by "_texturedescriptor".
constexpr const char* DEMO_CAR_SKINS = "DemoCar_texturedescriptor.txt";
constexpr const char* DEMO_CAR_DAMAGE = "DemoCarDamage.txt";
constexpr const char* DEMO_CAR_BRAKE_LIGHT_TEXTURE = "DemoBrakeLight";
// The skins: the base paint (red) and the selected blue one, which has no damaged texture.
constexpr const char* DEMO_CAR_BASE_SKIN = "DemoCarBody";
constexpr const char* DEMO_CAR_BASE_SKIN_DAMAGED = "DemoCarBodyDamaged";
constexpr const char* DEMO_CAR_SELECTED_SKIN = "DemoCarBodyBlue";
constexpr int32_t DEMO_CAR_SKIN_COUNT = 2;
// Curve assets in the order the descriptor lists them: engine torque / rpm, grip / slip ratio,
// camber-thrust load factor / suspension force, camber thrust / camber degrees, grip factor / camber
// degrees, two air resistances / km/h, and one the car loads and leaves alone.
constexpr int32_t DEMO_CAR_CURVE_COUNT = 8;
extern const char* const DEMO_CAR_CURVES[DEMO_CAR_CURVE_COUNT];

// Nodes the descriptor names past the wheels: the two brake lights, the exhaust and the fire-smoke
// point over the engine, each a transform of its own.
constexpr int32_t DEMO_CAR_BRAKE_LIGHT_COUNT = 2;
constexpr int32_t DEMO_CAR_BRAKE_LIGHT_NODES[DEMO_CAR_BRAKE_LIGHT_COUNT] = {20, 21};
constexpr int32_t DEMO_CAR_EXHAUST_NODE = 22;
constexpr int32_t DEMO_CAR_FIRE_NODE = 23;
// The driver's head in the cabin, which the cockpit view hides; the defines file names it.
constexpr int32_t DEMO_CAR_DRIVER_NODE = 24;
constexpr const char* DEMO_CAR_DRIVER_DEFINE = "DRIVER";

// The in-car view: the cockpit model the descriptor's cockpit block names (its steering wheel on
// node 1 and a dashboard, both placed from the viewer's eye), the eye and look-at points in the car
// frame, and the stand-alone steering wheel that cars without a cockpit show.
constexpr const char* DEMO_COCKPIT_MODEL = "DemoCockpit.hie";
constexpr const char* DEMO_COCKPIT_WHEEL_MODEL = "incarwheelconvsoftnull1.hie";
constexpr float DEMO_COCKPIT_EYE[3] = {0.35f, 1.35f, -0.3f};
constexpr float DEMO_COCKPIT_LOOK_AT[3] = {0.35f, 1.25f, 3.7f};
constexpr float DEMO_COCKPIT_OFFSET[3] = {0.0f, 0.0f, 0.0f};

// The drive train: reverse, neutral, five forward gears; rear-wheel drive, front-wheel steering.
constexpr int32_t DEMO_CAR_GEAR_TABLE = 7;
constexpr float DEMO_CAR_GEAR_RATIOS[DEMO_CAR_GEAR_TABLE] = {-3.2f, 0.0f, 3.2f, 2.1f, 1.5f, 1.15f, 0.9f};
constexpr float DEMO_CAR_FINAL_DRIVE = 3.6f;
constexpr float DEMO_CAR_IDLE_RPM = 1000.0f;
// Steering at standstill in the descriptor's degrees (the car takes v x pi / 90 radians). The
// computer opponents steer at most about a third of the lock, and a third must take the ring road's
// turns: both demo cars share it, for the opponents' draw of cars takes either.
constexpr float DEMO_CAR_STEER_DEGREES = 25.0f;

// Every wheel's suspension and tyre. The suspension runs along +y, from top (full compression)
// down to bottom (full extension).
constexpr float DEMO_CAR_WHEEL_WIDTH = 0.26f;
constexpr float DEMO_CAR_WHEEL_MASS = 20.0f;
constexpr float DEMO_CAR_WHEEL_INERTIA = 1.2f;
constexpr float DEMO_CAR_SUSP_TOP = 0.15f;
constexpr float DEMO_CAR_SUSP_BOTTOM = -0.15f;
constexpr float DEMO_CAR_SPRING = 30000.0f;
constexpr float DEMO_CAR_DAMPER = 3000.0f;
// Placement and steering codes, front wheels first: the fronts steer and can come off, the rears are
// driven and can come off.
constexpr int32_t DEMO_CAR_PLACEMENT[DEMO_CAR_WHEEL_COUNT] = {0, 0, 1, 1};
constexpr int32_t DEMO_CAR_STEERING[DEMO_CAR_WHEEL_COUNT] = {1, 1, 0, 0};

// The shortest round-trip form of a real, whatever the locale, so that a text reads back the very
// float; always with a point or an exponent, since the tokenizer reads a word without one as an
// integer, not a real.
std::string demo_RealText(float v);
// The curve asset format: kind byte (1 cubic, else linear), two length-prefixed blocks the loader
// skips, a 100-byte header (offsets and scales, then the sample count) and 32 bytes a sample. The
// samples are (x, y) pairs with x increasing; written linear, unscaled.
std::vector<uint8_t> demo_WriteCurve(const std::vector<std::pair<float, float>>& samples);
// The car's descriptor text (the demo database's default car shares it).
std::string demo_CarDescriptorText();

struct TDemoHull;
// The car body's hull (the shape of its body and of its bend shapes), in the car frame.
TDemoHull demo_CarHull();

// The physics bounds: the ground and a border cell beyond its edge (the grid files whatever lies
// outside its inner cells in the border ones), in cells wide enough that a car's neighbours all lie
// in the 3 x 3 cells around it.
constexpr float DEMO_PHYSICS_HALF = 72.0f;
constexpr float DEMO_PHYSICS_CELL = 8.0f;

// The crate: a cube of this side about its centre of mass, mass 1.
constexpr float DEMO_CRATE_SIZE = 1.0f;
constexpr float DEMO_CRATE_MASS = 1.0f;

// The level's camera points: a count, then x y z floats a point, in the shared "assets/stuff"
// folder. The game raises each point by 12 on loading; these stand at the block's four corners, on
// the ground as written.
constexpr const char* DEMO_STUFF_FOLDER = "assets/stuff";
constexpr const char* DEMO_CAMERA_POINTS = "blekcam.dat";
constexpr int32_t DEMO_CAMERA_POINT_COUNT = 4;
extern const Vec3 g_DemoCameraPoints[DEMO_CAMERA_POINT_COUNT];

// --- generation --------------------------------------------------------------------------------
struct TDemoFile
{
    std::string path;  // below the game folder, "/" separated
    std::vector<uint8_t> bytes;
};

// The file of the list at the path; null when none is.
inline const TDemoFile* demo_FindFile(const std::vector<TDemoFile>& files, const std::string& path)
{
    for (const TDemoFile& f : files)
        if (f.path == path)
            return &f;
    return nullptr;
}

// Every file of the demo block and car, in memory.
std::vector<TDemoFile> demo_BuildFiles();

// Writes the files below gameFolder, making the folders they need. A file that already holds the
// same bytes is left alone, so that an unchanged build touches nothing. Returns the number of files
// written, or -1 with the reason in error.
int32_t demo_WriteFileList(const std::string& gameFolder, const std::vector<TDemoFile>& files, std::string& error);
// The block and car files of demo_BuildFiles, written so.
int32_t demo_WriteFiles(const std::string& gameFolder, std::string& error);
