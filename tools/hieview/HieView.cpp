/*
 * Runs a command-line viewer that draws a demo city block, with optional cars, crates, props,
 * effects, collision shapes and text, and can save a screenshot. hv_ParseOptions turns the
 * arguments into THieViewOptions, and THieView keeps its own copy, which decides what is built and
 * drawn. The calls go Open, Run, Close: Open starts the platform and LoadScene builds the objects
 * for the chosen features, so DrawFrame and SetCamera pick their work by testing which pointers
 * are set. One time value drives each frame, taken from the frame number when a frame count is
 * given and from the monotonic clock otherwise.
 */
#include "tools/hieview/HieView.h"
#include "tools/hieview/HieViewSequences.h"
#include "tools/hieview/HieViewSetup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "Core/startup/GameStartup.h"
#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/foundation/AssetMgr.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/dbg.h"
#include "library/math/TFrame.h"
#include "library/render/d3d/TD3DRender.h"
#include "library/render/d3d/TD3DScreenImage.h"
#include "library/render/font/TFont.h"
#include "library/render/d3d/TRenderDevice_D3D.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "platform/input/InputFake.h"
#include "platform/sys/SysClock.h"
#include "platform/window/Window.h"
#include "tools/demogen/DemoCity.h"
#include "tools/carsim/CarsimScene.h"
#include "tools/dynsim/DynsimScene.h"
#include "tools/hieview/HieViewMovie.h"
#include "tools/hieview/HieViewSplines.h"

namespace
{
constexpr const char* kProfileName = "BKN2000.gfx";
constexpr const char* kLogName = "hieview.txt";
constexpr const char* kTitle = "hieview: DemoCity";

// The four fonts of the game, largest first, each with its line and its colours (top, bottom).
struct TFontLine
{
    const char* font;
    const char* text;
    uint32_t top;
    uint32_t bottom;
};
// DrawText stacks entries 0 to 2 from the top of the screen and handles entry 3 apart, at the
// bottom, with text it builds itself; the null text there must not reach DrawString. LoadScene
// makes one TFont per entry at the same index, so this array, the loop bounds and the index 3
// handed to the spline editor have to change together.
constexpr TFontLine kFontLines[4] = {
    {"handelLarge", "DemoCity", 0xFFFFFFFFu, 0xFFFFC040u},
    {"Trebuchet", "Trebuchet: the demo block and its car", 0xFFFFFFFFu, 0xFFD0E0FFu},
    {"HandelSMALL_Hud", "HandelSMALL_Hud  LAP 1/3  POS 1ST", 0xFFFFFF80u, 0xFFFF8000u},
    {"LucidaConsole6x10", nullptr, 0xFF80FF80u, 0xFF80FF80u},  // the frame counter
};

constexpr uint32_t kSkyColour = 0xFF7FA7D9u;

// The orbit: one turn in 48 seconds around the middle of the block, high enough to see over the
// lower buildings.
constexpr double kOrbitStart = 0.55;
// About 0.131 radians a second. This is the starting value: the constructor copies it into
// m_OrbitSpeed, which the console can change while the viewer runs.
constexpr double kOrbitSpeed = 2.0 * std::numbers::pi / 48.0;
// Measured horizontally from the middle of the block. With the eye at height 30 and the look point
// at height 4, the eye is sqrt(74*74 + 26*26), about 78 units, from that point, which leaves some
// 220 units behind it before kFar cuts the view.
constexpr float kOrbitRadius = 74.0f;
constexpr float kOrbitHeight = 30.0f;
constexpr float kLookHeight = 4.0f;
// The crate drop is watched from close by, over the middle of the block, from a camera that stays put.
constexpr float kCratesOrbitRadius = 13.0f;
constexpr float kCratesOrbitHeight = 6.0f;
constexpr float kCratesLookHeight = 1.5f;
// Focal length over the view's width: about 75 degrees across, the whole block in view.
constexpr float kFocal = 0.65f;
constexpr float kNear = 0.5f;
constexpr float kFar = 300.0f;

// The car waits on the east side of the ring road, heading north.
constexpr float kCarX = 36.0f;
// DrawFrame puts the car at (36, 0, 20), in a world where +x is east and -z is north.
constexpr float kCarZ = 20.0f;

// Unpaced runs are measured; a viewer left running paces itself to this.
constexpr double kPacedFrameSeconds = 1.0 / 60.0;

// The screenshot's path: relative names are taken from the working folder, as a command line
// expects (the renderer's own writer would put them in the user folder).
std::string AbsolutePath(const std::string& name)
{
    // With an error_code the call reports a failure through ec and does not throw; the name is
    // then used as it was given. The file need not exist yet: from the folder /work, shot.tga
    // becomes /work/shot.tga.
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}
}  // namespace

const char* hv_Usage()
{
    // Adjacent literals join into one string, so each line has to end with its own line feed.
    // Ranges quoted here repeat limits checked by the parser, so a limit that changes has to
    // change in both places.
    return "usage: hieview [--frames N] [--screenshot FILE.tga] [--size WxH] [--windowed] [--stats] [--no-text]\n"
           "               [--collision] [--crates] [--car SCRIPT [--car-view K]] [--sign] [--breakables] [--props]\n"
           "               [--figure]\n"
           "               [--eye X,Y,Z,LX,LY,LZ]\n"
           "               [--setup [--preset NAME]] [--movie NAME [--movie-screenshot FILE]] [--edit-splines]\n"
           "               [--type T:TEXT]...\n"
           "               [--effects SCENE [--seed S] [--count-at F] [--replay]]\n"
           "               [--drive [--camera M] [--hold SC:T0-T1]... [--hold-axis J0:AXIS=VALUE:T0-T1]...\n"
           "                        [--hold-button J0:B:T0-T1]... [--rebind CONTROLS_X=SC|J0:OBJECT]...]\n"
           "  --frames N         quit after N frames; the camera then moves a fixed step a frame\n"
           "  --screenshot FILE  write the last frame as a Targa file\n"
           "  --size WxH         display size (default: the display profile's)\n"
           "  --windowed         draw in a window rather than full screen\n"
           "  --stats            print frames per second and draw calls per frame at the end\n"
           "  --no-text          draw the scene without the lines of text\n"
           "  --collision        draw the block's static collision and the car's body shape over the scene\n"
           "  --crates           drop the dynamics tool's 100 crates onto the block, drawn as with --collision\n"
           "  --car SCRIPT       drive the car tool's car (throttle, turn, handbrake or crash), drawn by its driver\n"
           "  --car-view K       car K of the drive alone (0; 0 or 1 in the crash), at the origin, seen from 6 units\n"
           "                     to its left; the last frame prints 'car view: front=x0,y0,x1,y1', the screen box of\n"
           "                     its body box's front half\n"
           "  --sign             run the block's sign from its texture-animation script\n"
           "  --setup            choose the device, chipset preset and resolution in the display dialog first;\n"
           "                     with --frames it presses Play by itself\n"
           "  --preset NAME      with --setup and --frames: the chipset preset it picks\n"
           "  --breakables       the morphing beacon and the breakable fence across the road (which the car\n"
           "                     of --car throttle runs into); the panes left standing are printed at the end\n"
           "  --props            the block's animated props: a turnstile and a shuttle riding its path\n"
           "  --figure           the demo's skinned figure walking on the block, watched from close by\n"
           "  --eye X,Y,Z,LX,LY,LZ\n"
           "                     watch from X,Y,Z towards LX,LY,LZ from a camera that stays put\n"
           "  --drive            drive the demo car with the keyboard or the first gamepad, through the game\n"
           "                     camera (F1-F9, C and L switch its modes)\n"
           "  --camera M         the camera mode the drive starts in, 0 to 18 (default 1)\n"
           "  --hold SC:T0-T1    with --frames: hold the key of scan code SC (1 to 223) from T0 to T1 seconds\n"
           "  --hold-axis J0:AXIS=VALUE:T0-T1\n"
           "                     with --frames: hold axis X, Y, Z, RX, RY or RZ of scripted gamepad J0 (J1, ...)\n"
           "                     at VALUE (0 to 65535; sticks rest at 32767, the triggers Z and RZ at 0)\n"
           "  --hold-button J0:B:T0-T1\n"
           "                     with --frames: hold button B (0 to 31) of scripted gamepad J0 (J1, ...)\n"
           "  --rebind CONTROLS_X=SC\n"
           "                     bind that action to the key of scan code SC and save the bindings\n"
           "  --rebind CONTROLS_X=J0:OBJECT\n"
           "                     bind it to an object of the first joystick (J1 the second, ...): an axis half\n"
           "                     X+, X-, Y+, Y-, Z+, Z-, RX+, RX-, RY+, RY-, RZ+ or RZ-, BUTTON0 to BUTTON31,\n"
           "                     or HAT0_UP, HAT0_RIGHT, HAT0_DOWN, HAT0_LEFT (hats 0 to 3)\n"
           "  --movie NAME       play the movie of that asset name (e.g. Bkn2000Intro.bik) before the block\n"
           "  --movie-screenshot FILE\n"
           "                     with --movie and --frames: write the movie's last picture as a Targa file\n"
           "  --edit-splines     open the spline editor on the block's path (END, PAGE UP, PAGE DOWN, HOME;\n"
           "                     with --frames the keys come from --hold)\n"
           "  --type T:TEXT      with --frames: type TEXT from T seconds on, a key a frame ('`' the grave key,\n"
           "                     which opens the console, a line feed Enter)\n"
           "  --effects SCENE    with --frames: an effect scene (particles): the crates, the level's emitters, the\n"
           "                     car on a script and the calls of the game's pedestrians and props at fixed times\n"
           "  --seed S           the scene's random sequence (default 1)\n"
           "  --count-at F       at frame F print 'effects: record <family> live=<n>' for each family; the\n"
           "                     screenshot is taken at F\n"
           "  --replay           then play the recording back to the first frame and forward to the last,\n"
           "                     printing the lines again at F as 'effects: backward ...' and 'effects: forward ...'\n"
           "The grave-accent key opens the developer console: \"orbit_speed S\" sets the camera's orbit speed\n"
           "(radians a second), \"orbit\" prints it with the orbit's angle.\n"
           "With no bindings file of the player's the drive starts from the shipped defaults: the keys, and\n"
           "the first gamepad's sticks, triggers and buttons for the car when one is attached.\n"
           "Escape (with the console closed) or closing the window quits.\n";
}

// Judges from the environment alone, without opening a window. A video driver of offscreen or
// dummy rules a display out even when DISPLAY is set; otherwise an X or a Wayland display has to
// be named.
bool hv_HasDisplay()
{
    // A variable that exists but is empty counts as not set.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Reads from argv[0] on, so the caller passes the arguments without the program's name, which
// would be refused as an unknown option. On false, error holds the message and options may already
// be partly filled, so they should not be used. On true, the combinations have been checked as
// well as the single values.
bool hv_ParseOptions(int argc, const char* const* argv, THieViewOptions& options, std::string& error)
{
    for (int i = 0; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // The argument after this one, or null at the end of the list. A branch that uses it steps
        // i over it with its own ++i; without that the value would be read again as an option.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--frames")
        {
            if (!core_ParseIntArg(value, 1, 100000000, options.frames))
            {
                error = "--frames needs a count from 1 up";
                return false;
            }
            ++i;
        }
        else if (arg == "--screenshot")
        {
            if (!value || !*value)
            {
                error = "--screenshot needs a file name";
                return false;
            }
            options.screenshot = value;
            ++i;
        }
        else if (arg == "--size")
        {
            // Splits at the first 'x': for 640x480, w becomes "640" and x + 1 points at "480".
            // Without an 'x' the test below stops at !x, before x + 1 could be formed from a null
            // pointer.
            const char* x = value ? std::strchr(value, 'x') : nullptr;
            const std::string w = x ? std::string(value, size_t(x - value)) : std::string();
            if (!x || !core_ParseIntArg(w.c_str(), 16, 4096, options.width) || !core_ParseIntArg(x + 1, 16, 4096, options.height))
            {
                error = "--size needs WIDTHxHEIGHT, each from 16 to 4096";
                return false;
            }
            ++i;
        }
        else if (arg == "--windowed")
            options.windowed = true;
        else if (arg == "--stats")
            options.stats = true;
        else if (arg == "--setup")
            options.setup = true;
        else if (arg == "--preset")
        {
            if (!value || !*value)
            {
                error = "--preset needs a chipset preset's name";
                return false;
            }
            options.setupPreset = value;
            ++i;
        }
        else if (arg == "--no-text")
            options.noText = true;
        else if (arg == "--collision")
            options.collision = true;
        else if (arg == "--crates")
            options.collision = options.crates = true;
        else if (arg == "--breakables")
            options.breakables = true;
        else if (arg == "--props")
            options.props = true;
        else if (arg == "--car")
        {
            // Parsed here to refuse a bad name early. The options keep the text, and LoadScene
            // parses it again into the script it runs.
            TCarsimScript script;
            if (!value || !carsim_ParseScript(value, script))
            {
                error = "--car needs a script: throttle, turn, handbrake or crash";
                return false;
            }
            options.carScript = value;
            ++i;
        }
        else if (arg == "--car-view")
        {
            if (!core_ParseIntArg(value, 0, CARSIM_CRASH_CARS - 1, options.carView))
            {
                error = "--car-view needs a car of the drive: 0, or 0 or 1 in the crash";
                return false;
            }
            ++i;
        }
        else if (arg == "--drive")
            options.drive = true;
        else if (arg == "--sign")
            options.sign = true;
        else if (arg == "--figure")
            options.figure = true;
        else if (arg == "--eye")
        {
            Vec3& e = options.eye;
            Vec3& l = options.look;
            // Catches anything after the sixth number: "1,2,3,4,5,6" converts six items, while
            // "1,2,3,4,5,6z" also fills end and gives seven, which the test refuses.
            char end = 0;
            if (!value || std::sscanf(value, "%f,%f,%f,%f,%f,%f%c", &e.x, &e.y, &e.z, &l.x, &l.y, &l.z, &end) != 6)
            {
                error = "--eye needs six numbers: X,Y,Z,LX,LY,LZ";
                return false;
            }
            options.fixedEye = true;
            ++i;
        }
        else if (arg == "--camera")
        {
            if (!core_ParseIntArg(value, 0, 18, options.cameraMode))
            {
                error = "--camera needs a mode from 0 to 18";
                return false;
            }
            ++i;
        }
        else if (arg == "--hold")
        {
            THieViewHold hold;
            if (!hv_ParseHold(value, hold))
            {
                error = "--hold needs SC:T0-T1: a scan code from 1 to 223 and seconds with T0 before T1";
                return false;
            }
            options.holds.push_back(hold);
            ++i;
        }
        else if (arg == "--hold-axis" || arg == "--hold-button")
        {
            THieViewPadHold hold;
            const bool axis = arg == "--hold-axis";
            if (!(axis ? hv_ParseAxisHold(value, hold) : hv_ParseButtonHold(value, hold)))
            {
                error = axis ? "--hold-axis needs J<n>:AXIS=VALUE:T0-T1: n from 0 to 15, an axis X, Y, Z, RX, RY or RZ, "
                               "a value from 0 to 65535 and seconds with T0 before T1"
                             : "--hold-button needs J<n>:B:T0-T1: n from 0 to 15, a button from 0 to 31 and seconds "
                               "with T0 before T1";
                return false;
            }
            options.padHolds.push_back(hold);
            ++i;
        }
        else if (arg == "--rebind")
        {
            THieViewRebind rebind;
            if (!hv_ParseRebind(value, rebind))
            {
                error = "--rebind needs CONTROLS_X=SC or CONTROLS_X=J<n>:OBJECT: a player's action and a scan code "
                        "from 1 to 223, or a joystick's axis half (X+ ... RZ-), BUTTON<b> or HAT<h>_UP/_RIGHT/_DOWN/_LEFT";
                return false;
            }
            options.rebinds.push_back(rebind);
            ++i;
        }
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (const int taken = hv_ParseScreenOption(arg, value, options, error); taken != 0)
        {
            // The helper parsers return 0 for an option that is not theirs, a negative number for
            // an error they have described, and otherwise how many arguments they used, the option
            // itself included. The loop's own ++i covers one of those, so a result of 2 moves i on
            // by 1 here.
            if (taken < 0)
                return false;
            i += taken - 1;
        }
        else if (const int effects = hv_ParseEffectsOption(arg, value, options, error); effects != 0)
        {
            if (effects < 0)
                return false;
            i += effects - 1;
        }
        else
        {
            error = "unknown option " + arg;
            return false;
        }
    }
    // Checks between options wait until all the arguments have been read, so the order they were
    // given in makes no difference.
    if (options.crates && !options.carScript.empty())
    {
        error = "--crates and --car each make their own world: give one of them";
        return false;
    }
    // A negative carView means no car view was asked for. View 0 goes with any script, and a view
    // above 0 needs the crash: "--car throttle --car-view 1" is refused.
    if (options.carView >= 0 && (options.carScript.empty() || (options.carView > 0 && options.carScript != "crash")))
    {
        error = "--car-view needs --car, and car 1 is only in the crash";
        return false;
    }
    if (options.drive && (options.crates || !options.carScript.empty()))
    {
        error = "--drive makes its own world: give it without --crates or --car";
        return false;
    }
    // Looks for settings that differ from their defaults, mode 1 being the camera's.
    const bool driveOnly = options.cameraMode != 1 || !options.holds.empty() || !options.padHolds.empty() ||
                           !options.rebinds.empty();
    // The spline editor reads held keys too, so --hold passes without --drive when --edit-splines
    // is given, but not together with a camera mode, a pad hold or a rebind.
    if (driveOnly && !options.drive && !(options.editSplines && options.cameraMode == 1 && options.padHolds.empty() &&
                                          options.rebinds.empty()))
    {
        error = "--camera, --hold, --hold-axis, --hold-button and --rebind need --drive (--hold also goes with "
                "--edit-splines)";
        return false;
    }
    if ((!options.holds.empty() || !options.padHolds.empty()) && options.frames == 0)
    {
        error = "--hold, --hold-axis and --hold-button need --frames: holds are played on the fixed frame clock";
        return false;
    }
    if (!options.screenshot.empty() && options.frames == 0)
    {
        error = "--screenshot needs --frames: the shot is taken after the last frame";
        return false;
    }
    // The effects check runs only if the screen check passed, so error keeps the first message.
    return hv_CheckScreenOptions(options, error) && hv_CheckEffectsOptions(options, error);
}

// Stores the options and the orbit's start and nothing more; the platform is not touched until
// Open. An object that was never opened can still be destroyed, as Close finds nothing to release.
THieView::THieView(const THieViewOptions& options)
    : m_Options(options), m_OrbitSpeed(float(kOrbitSpeed)), m_OrbitAngle(kOrbitStart)
{
}

THieView::~THieView()
{
    // A fatal error may have left the display half made; taking it down must not raise a second.
    try
    {
        // Also covers an Open that stopped part way and a Close that has already run, because
        // Close resets or tests each part by itself.
        Close();
    }
    catch (const ErrorException&)
    {
    }
}

// Translates the options into startup settings, starts the game's layers, then reads back the
// renderer and the size and builds the scene. The settings, the scripted input and the device hook
// all have to be in place before core_Startup, which receives or uses them.
void THieView::Open()
{
    TStartupOptions startup;
    startup.logName = kLogName;
    startup.profileName = kProfileName;
    startup.windowTitle = kTitle;
    startup.width = m_Options.width;
    startup.height = m_Options.height;
    startup.windowed = m_Options.windowed;
    // The driver's texts come in the database's language.
    startup.gameDatabase =
        !m_Options.carScript.empty() || m_Options.drive || m_Options.editSplines || !m_Options.effects.scene.empty();
    startup.gameControls = m_Options.drive || m_Options.editSplines;
    // A movie's sound track plays on the sound system's output.
    startup.sound = !m_Options.movie.empty();
    // A run of a fixed frame count reads the scripted keys, never the real ones; the back end is
    // installed before the game controls bring the input layer up.
    if (hv_WantsScriptedKeys(m_Options))
    {
        // The input layer is given a plain pointer, while this object owns the back end. It
        // therefore has to live until after core_Shutdown; Close keeps to that order.
        m_pFakeInput = std::make_unique<InpFakeBackend>();
        m_FakePads = hv_AddFakeJoysticks(*m_pFakeInput, hv_JoysticksNamed(m_Options.padHolds, m_Options.rebinds));
        inp_SetBackend(m_pFakeInput.get());
    }
    if (m_Options.stats)
    {
        // The counter sits between the renderer and the live device, so it sees every call.
        startup.onDevice = [this](TRenderDevice& device) {
            // The counter takes ownership of the real device and then takes its place in the
            // renderer's device. m_pCounter is a plain pointer to it and owns nothing. With
            // another kind of device no counter is made, m_pCounter stays null and DrawFrame skips
            // the figures that come from it.
            if (auto* d3d = dynamic_cast<TRenderDevice_D3D*>(&device); d3d && d3d->m_pD3DDevice)
            {
                auto counter = std::make_unique<TCountingDevice>(std::move(d3d->m_pD3DDevice));
                m_pCounter = counter.get();
                d3d->m_pD3DDevice = std::move(counter);
            }
        };
    }
    // The first value tells the dialog that the run has a fixed frame count, in which case it
    // presses Play by itself.
    if (m_Options.setup)
        hv_InstallSetup(startup, THieViewSetup{m_Options.frames > 0, m_Options.setupPreset});
    // Set before the call, not after: if core_Startup throws half way, Close still runs
    // core_Shutdown on what was brought up.
    m_bStarted = true;
    core_Startup(startup);

    const TStartupState& state = core_GetStartupState();
    m_pRender = state.pRender;
    // Read back from the startup state because the size may have come from the display profile or
    // the setup dialog and not from the options. The projection, the drive's camera and the text
    // layout use these values.
    m_Width = state.width;
    m_Height = state.height;
    // Square pixels whatever the window's proportions.
    const float w = float(m_Width);
    // The focal length scales with the width alone, so the horizontal angle stays the same at any
    // size: at 800 wide it is 520, at 1600 it is 1040. A taller window shows more above and below.
    m_pRender->SetPerspective(kFocal * w, w, float(m_Height), kNear, kFar);
    m_pRender->SetNearPlane(kNear);
    m_pRender->SetFarPlane(kFar);

    LoadScene();
}

// Builds the parts the options ask for. It needs the renderer, which the fonts are made with, and
// a started platform. Several parts receive plain pointers to others made before them, so the
// order here and the order of release in Close belong together.
void THieView::LoadScene()
{
    // Fetched by name and given back by the same name in Close; these pointers are not deleted
    // here.
    m_pCity = hie_GetInstancedHierarchy(DEMO_CITY_MODEL);
    m_pCar = hie_GetInstancedHierarchy(DEMO_CAR_MODEL);
    for (int i = 0; i < 4; ++i)
        m_pFonts[i] = std::make_unique<TFont>(m_pRender, kFontLines[i].font);
    if (m_Options.collision)
        LoadCollision();
    // The sequences work on the block's own hierarchy, so they have to be gone before Close gives
    // that hierarchy back.
    if (m_Options.sign)
        m_pSequences = std::make_unique<THieViewSequences>(m_pCity);
    if (!m_Options.carScript.empty())
    {
        TCarsimScript script = TCarsimScript::Throttle;
        // hv_ParseOptions has already accepted this text, so the result is not checked again.
        carsim_ParseScript(m_Options.carScript.c_str(), script);
        m_pCars = std::make_unique<TCarsimScene>(script, 1);
        if (m_Options.carView >= 0)
            m_pCarView = std::make_unique<THieViewCarView>(m_Options.carView);
    }
    if (m_Options.breakables)
        m_pBreakables = std::make_unique<THieViewBreakables>();
    if (m_Options.props)
        m_pProps = std::make_unique<THieViewProps>();
    if (m_Options.figure)
        m_pFigure = std::make_unique<THieViewFigure>();
    if (m_Options.drive)
    {
        // The starting bindings come first, so that the rebinds from the command line are applied
        // on top of them and are not overwritten. Both come before the drive is made.
        hv_LoadStartBindings();
        hv_ApplyRebinds(m_Options.rebinds);
        m_pDrive = std::make_unique<THieViewDrive>(m_Options.cameraMode, m_Options.holds, m_pFakeInput.get(),
                                                   m_Options.padHolds, m_FakePads);
    }
    // Borrows the console font and, in a scripted run, the fake input. Both outlive the editor
    // because Close drops the editor first.
    if (m_Options.editSplines)
        m_pSplines = std::make_unique<THieViewSplines>(m_pFonts[3].get(), m_Options.holds, m_pFakeInput.get());
    if (!m_Options.effects.scene.empty())
    {
        m_pEffects = std::make_unique<THieViewEffects>(m_Options.effects);
        if (!m_Options.fixedEye)
        {
            // An effect scene brings its own viewpoint, stored in this object's copy of the
            // options so that SetCamera's fixed branch picks it up. An --eye from the command line
            // has already set fixedEye and keeps priority.
            m_Options.fixedEye = true;
            m_Options.eye = m_pEffects->Eye();
            m_Options.look = m_pEffects->Look();
        }
    }
    // The console gets the addresses of the orbit's speed and angle, so that its commands work on
    // the values SetCamera uses. The fake input pointer is null unless the run is scripted.
    m_pConsole = std::make_unique<THieViewConsole>(core_GetStartupState().pWindow, &m_OrbitSpeed, &m_OrbitAngle,
                                                   m_Options.typing, m_pFakeInput.get());
}

// Prepares what DrawCollision and DrawCrates need. It relies on m_pCar, which LoadScene has
// fetched by then.
void THieView::LoadCollision()
{
    // The crates' and the cars' worlds hold the block's collision themselves.
    if (m_Options.crates || !m_Options.carScript.empty())
        m_pCrates = std::make_unique<TDynsimScene>(DYNSIM_MAX_CRATES);
    else
        m_pStaticCollision = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
    // The name of the model's first body is also the name of the asset that holds its collision
    // shape. Without this test, entry 0 would be read from a null or empty list.
    if (m_pCar->m_iBodyCount < 1 || !m_pCar->m_pBodyNames)
        dbg_ThrowError("The car \"%s\" names no body to draw.", DEMO_CAR_MODEL);
    const TString& name = m_pCar->m_pBodyNames[0];
    const TBuffer body = GetAsset(name.c_str());
    // The call takes a header to fill, but its contents are not used here. m_pCarShape becomes the
    // owner of the returned shape.
    TBodyBlockHeader header{};
    m_pCarShape.reset(TCollisionShape::FromBodyBlock(body.GetData(), body.Size(), name.c_str(), &header));
}

// The world matrix is state that stays set in the renderer, so it is made identity for the static
// meshes, set to the car's for its shape, and put back for whatever is drawn next.
void THieView::DrawCollision(const Mat34& car)
{
    // Every static mesh of the level's collision list; the body in the car's frame.
    m_pRender->SetWorldIdentity();
    TStaticCollision::DrawAll();
    m_pRender->SetWorldMatrix(car);
    m_pCarShape->DebugDraw();
    m_pRender->SetWorldIdentity();
}

void THieView::DrawCrates(double t)
{
    // Step n ends at n steps of time: run until the last step ends at t or later, then draw between
    // the poses before and after it.
    TDynsimScene& scene = *m_pCrates;
    // Catches up by as many steps as t calls for, so the simulation does not depend on the frame
    // rate. With a step of h and t = 2.5h it stops at 3 steps; at t = 0 it makes none.
    while (double(scene.Steps()) * double(DYNSIM_STEP) < t)
        scene.Step();
    // Time at the start of the last step made. In the same example start is 2h and between is 0.5,
    // halfway from the pose before step 3 to the pose after it.
    const double start = double(scene.Steps() - 1) * double(DYNSIM_STEP);
    const float between = scene.Steps() > 0 ? float((t - start) / double(DYNSIM_STEP)) : 1.0f;
    for (int32_t i = 0; i < scene.Count(); ++i)
    {
        TRigidBody& crate = scene.Crate(i);
        // Used as it stands for a crate that is not being simulated, and for all the crates before
        // the first step, when no step has left two poses to blend.
        Pose pose = crate.m_modelPose;
        if (crate.IsSimulated() && scene.Steps() > 0)
        {
            crate.Interpolate(between);
            pose = crate.m_renderModelPose;
        }
        Mat34 m;
        pose.GetMatrix(&m);
        m_pRender->SetWorldMatrix(m);
        crate.m_pShape->DebugDraw();
    }
    m_pRender->SetWorldIdentity();
}

void THieView::DrawCars(double t)
{
    // As the world step runs: the logic steps that end by t, then each driver's frame work with the
    // fraction of a step left over, then the draw.
    TCarsimScene& scene = *m_pCars;
    // Unlike the crates, the cars never step past t: with a step of h and t = 2.5h, two steps are
    // made and the third waits until t reaches 3h.
    while (double(scene.Steps() + 1) * double(CARSIM_STEP) <= t)
        scene.LogicStep();
    // Time since the last finished step, from 0 to just under one step. As a fraction it is 0.5 in
    // that example, and each driver gets it to place its car between steps.
    const double left = t - double(scene.Steps()) * double(CARSIM_STEP);
    const float f = float(left / double(CARSIM_STEP));
    for (int32_t i = 0; i < scene.Count(); ++i)
        scene.Driver(i).Simulate(float(HIEVIEW_FIXED_STEP), f, 0.0f);
    if (m_pCarView)
    {
        m_pCarView->Draw(*m_pRender, scene);
        return;
    }
    for (int32_t i = 0; i < scene.Count(); ++i)
        scene.Driver(i).Draw();
    m_pRender->SetWorldIdentity();
}

// Returns false once the viewer should stop. Run calls it before each frame, and it is also handed
// to the movie player, so closing the window works during a movie too.
bool THieView::PumpEvents()
{
    bool running = true;
    WndEvent event;
    // Empties the whole queue even after a quit has been seen, so no event is left waiting for the
    // next call.
    while (wnd_PollEvent(event))
    {
        switch (event.type)
        {
        case WndEventType::Quit:
        case WndEventType::Close:
            running = false;
            break;
        case WndEventType::KeyDown:
            // Escape quits, unless the console is open: there it clears the line.
            if (event.keycode == 27 && !(m_pConsole && m_pConsole->IsOpen()))
                running = false;
            break;
        default:
            break;
        }
    }
    // Asks the window layer as well, so a quit request noted there ends the run even when no event
    // for it was polled.
    return running && !wnd_QuitRequested();
}

// Plays the movie if there is one, then draws frames until the count is reached or the user quits,
// and leaves the frame count and elapsed time in m_Figures. Open has to have succeeded first.
int THieView::Run()
{
    const bool fixed = m_Options.frames > 0;
    const double start = sys_MonotonicSeconds();
    double nextFrame = start;
    int32_t frame = 0;
    // The player takes a plain function and a void pointer, so the lambda captures nothing and
    // gets this object back through self. A false result ends the run before any frame of the
    // block is drawn.
    if (!m_Options.movie.empty() &&
        !hv_PlayMovie(m_Options.movie, m_Options.movieScreenshot.empty() ? std::string() : AbsolutePath(m_Options.movieScreenshot),
                      *m_pRender, fixed, [](void* self) { return static_cast<THieView*>(self)->PumpEvents(); },
                      this))
        return 0;
    while (PumpEvents())
    {
        // In a fixed run the time depends on the frame number alone, so two runs see the same
        // times however fast the machine is.
        const double t = fixed ? frame * HIEVIEW_FIXED_STEP : sys_MonotonicSeconds() - start;
        // Frames count from 0: with --frames 3 they are 0, 1 and 2, and the last is 2. A run the
        // user quits early never reaches a last frame, so nothing that waits for one is printed or
        // written.
        const bool last = fixed && frame + 1 >= m_Options.frames;
        DrawFrame(t, frame, last);
        ++frame;
        if (last)
            break;
        if (!fixed)
        {
            // No vertical sync to wait for: the viewer paces itself.
            nextFrame += kPacedFrameSeconds;
            // nextFrame is an absolute time, so the fraction of a millisecond cut off a sleep does
            // not add up over many frames. When a frame comes late, nextFrame moves to now;
            // otherwise the loop would rush through frames without sleeping to make up the lost
            // time.
            const double now = sys_MonotonicSeconds();
            if (nextFrame > now)
                sys_Sleep(uint32_t((nextFrame - now) * 1000.0));
            else
                nextFrame = now;
        }
    }
    // frame has been counted up after each draw, so here it is the number of frames drawn, one
    // more than the last index.
    if (m_pEffects)
        m_pEffects->Finish(frame);
    m_Figures.frames = frame;
    m_Figures.seconds = sys_MonotonicSeconds() - start;
    return 0;
}

// Sets the view for this frame from the first source that applies: the drive, the single-car view,
// the car being followed, a fixed eye or the figure's viewpoint, and last the orbit. A fixed eye
// therefore has no effect while cars are being driven.
void THieView::SetCamera(double t)
{
    if (m_pDrive)
    {
        // The frame's length: the fixed step, or the time since the last frame.
        const float dt = m_Options.frames > 0 ? float(HIEVIEW_FIXED_STEP) : float(t - m_LastTime);
        m_LastTime = t;
        // A frame length below zero is passed on as zero, so the drive is never asked to go back
        // in time.
        m_pDrive->Advance(t, dt > 0.0f ? dt : 0.0f, *m_pRender, m_Width, m_Height);
        return;
    }
    if (m_pCarView)
    {
        m_pCarView->SetCamera(*m_pRender, *m_pCars);
        return;
    }
    if (m_pCars && m_pCars->Driver(0).m_Car.m_pBody)
    {
        // From behind and above the first car, looking at it.
        const Pose& car = m_pCars->Driver(0).m_Car.m_pBody->m_renderPose;
        // A point 9 units behind the car, turned with it. Only its x and z are used below, while
        // the eye's height is the car's plus 4, so the camera does not dip or rise when the car
        // pitches.
        Vec3 back;
        car.Rotate(&back, Vec3{0.0f, 0.0f, -9.0f});
        TFrame follow;
        follow.SetPosition(Vec3{car.pos.x + back.x, car.pos.y + 4.0f, car.pos.z + back.z});
        follow.LookAt(Vec3{car.pos.x, car.pos.y + 0.8f, car.pos.z}, Vec3{0.0f, 1.0f, 0.0f});
        Mat34 view;
        follow.GetViewMatrix(&view);
        m_pRender->SetViewMatrix(view);
        return;
    }
    if (m_Options.fixedEye || m_pFigure)
    {
        // An --eye given by the user wins over the figure's own viewpoint.
        const Mat34 view = TFrame::LookingView(m_Options.fixedEye ? m_Options.eye : HIEVIEW_FIGURE_EYE,
                                               m_Options.fixedEye ? m_Options.look : HIEVIEW_FIGURE_LOOK,
                                               Vec3{0.0f, 1.0f, 0.0f});
        m_pRender->SetViewMatrix(view);
        return;
    }
    // The crates are watched from one place, so that only they move between two frames.
    const bool crates = m_pCrates != nullptr;
    // Adds speed times elapsed time instead of computing speed times t, so a speed changed in the
    // console takes effect from now on and the camera does not jump. At the default speed, 10
    // seconds take the angle from 0.55 to about 1.86.
    m_OrbitAngle += double(m_OrbitSpeed) * (t - m_OrbitTime);
    m_OrbitTime = t;
    // For the crates the angle stays at 0.55, which puts the eye near (6.8, 6, 11.1): 13 times the
    // sine for x and 13 times the cosine for z. An angle of 0 would look north from the +z side.
    const double a = crates ? kOrbitStart : m_OrbitAngle;
    const float radius = crates ? kCratesOrbitRadius : kOrbitRadius;
    const Vec3 eye{radius * float(std::sin(a)), crates ? kCratesOrbitHeight : kOrbitHeight,
                   radius * float(std::cos(a))};
    const Mat34 view = TFrame::LookingView(eye, Vec3{0.0f, crates ? kCratesLookHeight : kLookHeight, 0.0f},
                                           Vec3{0.0f, 1.0f, 0.0f});
    m_pRender->SetViewMatrix(view);
}

// Needs all four fonts loaded. Positions are in pixels from the top left corner.
void THieView::DrawText(int32_t frame, double t)
{
    float y = 4.0f;
    for (int i = 0; i < 3; ++i)
    {
        m_pFonts[i]->DrawString(6.0f, y, 0.0f, kFontLines[i].top, kFontLines[i].bottom, kFontLines[i].text, false);
        // Each line starts where the one above ends, using that font's own height, so a font of
        // another size moves the lines below it.
        y += float(m_pFonts[i]->GetLineHeight());
    }
    char counter[64];
    // Shown counting from 1, though frame counts from 0: the last frame of a 100-frame run reads
    // 100.
    std::snprintf(counter, sizeof(counter), "LucidaConsole6x10  frame %d  t=%.2fs", frame + 1, t);
    TFont& console = *m_pFonts[3];
    console.DrawString(6.0f, float(m_Height - console.GetLineHeight() - 4), 0.0f, kFontLines[3].top,
                       kFontLines[3].bottom, counter, false);
}

// A running total, so DrawFrame takes the difference between two readings. It is 0 when the
// renderer is of another kind or has no device, which makes that difference 0 too.
uint64_t THieView::DrawCallCount() const
{
    const auto* d3d = dynamic_cast<const TD3DRender*>(m_pRender);
    const GfxDevice* device = d3d ? d3d->GetGfxDevice() : nullptr;
    return device ? device->GetDrawCallCount() : 0;
}

// Updates and draws one frame, saves the picture if this is the frame to shoot, presents it and
// adds to the run's figures. The editor and the console are updated before the camera is set, so a
// change they make to the orbit shows in the same frame. The text, the splines and the console are
// drawn last, over the scene.
void THieView::DrawFrame(double t, int32_t frame, bool last)
{
    TRender& r = *m_pRender;
    // Starts the device's counts afresh, so the totals added at the end hold this frame's share
    // and nothing is counted twice.
    if (m_pCounter)
        m_pCounter->ResetCounts();
    const uint64_t drawCallsBefore = DrawCallCount();
    const float frameDt = m_Options.frames > 0 ? float(HIEVIEW_FIXED_STEP) : float(std::max(0.0, t - m_OrbitTime));
    if (m_pSplines)
        m_pSplines->Update(t, frameDt);
    m_pConsole->Update(t, frameDt, !m_pDrive && !m_pSplines);
    r.BeginFrame();
    r.SetClearValues(kSkyColour, 1.0f, 0);
    r.Clear(0x3);

    SetCamera(t);
    r.SetWorldIdentity();
    // The car view shows its car alone.
    if (!m_pCarView)
        m_pCity->Draw(0, VIS_PARTIAL | CLIP_ALL);
    if (m_pSequences)
    {
        m_pSequences->Advance(t);
        m_pSequences->Draw();
    }

    Mat34 car;
    car.SetIdentity();
    // Heading north: the car's left is west (-x), its forward north (-z).
    car.rot.m[0][0] = -1.0f;
    // Flipping x and z together is a half turn about the vertical axis, not a mirror image, so the
    // model's triangles keep their facing.
    car.rot.m[2][2] = -1.0f;
    car.pos = Vec3{kCarX, 0.0f, kCarZ};
    r.SetWorldMatrix(car);
    // The parked car stands in only when no car scene, drive or effect scene is running.
    if (!m_pCars && !m_pDrive && !m_pEffects)
        m_pCar->Draw(0, VIS_PARTIAL | CLIP_ALL);
    r.SetWorldIdentity();
    if (m_Options.collision)
        DrawCollision(car);
    if (m_pCrates)
        DrawCrates(t);
    if (m_pCars)
        DrawCars(t);
    // Printed after DrawCars, which has brought the car up to this frame's time.
    if (m_pCarView && last)
        std::printf("%s\n", m_pCarView->Line(r, *m_pCars).c_str());
    if (m_pProps)
    {
        m_pProps->Advance(t);
        m_pProps->Draw();
    }
    if (m_pDrive)
    {
        m_pDrive->Draw();
        r.SetWorldIdentity();
    }
    if (m_pBreakables)
    {
        m_pBreakables->Advance(t);
        m_pBreakables->Draw(r);
        if (last)
            std::printf("%s\n", m_pBreakables->Line().c_str());
    }
    if (m_pFigure)
    {
        m_pFigure->Advance(t);
        m_pFigure->Draw(r);
    }
    if (m_pEffects)
    {
        // Effects advance by frame number and not by t, the same numbering in which --count-at
        // names its frame.
        m_pEffects->Advance(frame);
        m_pEffects->Draw(r);
    }

    if (!m_Options.noText)
        DrawText(frame, t);
    if (m_pSplines)
        m_pSplines->Draw(r);
    m_pConsole->Draw();

    // Both flushes come before the end of the frame, so polygons still waiting are part of this
    // picture and of its screenshot.
    r.Flush();
    r.FlushSortedPolygons();
    r.EndFrame();
    // An effect scene's shot is of its count frame.
    const bool shot = m_pEffects && m_Options.effects.countAt >= 0 ? frame == m_Options.effects.countAt : last;
    // Without a count frame, a run of 120 frames is shot at index 119; an effect scene with
    // --count-at 60 is shot at index 60. This happens before Present, while the renderer still
    // holds the finished picture.
    if (shot && !m_Options.screenshot.empty())
    {
        const std::string path = AbsolutePath(m_Options.screenshot);
        // A screenshot that cannot be written is a fatal error, so a scripted run does not end as
        // if it had succeeded.
        if (!D3D_WriteScreenshotFile(r, path.c_str()))
            dbg_ThrowError("The screenshot \"%s\" could not be written.", path.c_str());
    }
    m_Figures.trianglesEmitted += r.GetStats().trianglesEmitted;
    r.Present();

    // Draw calls as the layer counts them; the rest as the counting device saw them.
    const int64_t drawCalls = int64_t(DrawCallCount() - drawCallsBefore);
    // Kept apart from the counting device's figures below, so draw calls are totalled even without
    // --stats.
    m_Figures.total.drawCalls += drawCalls;
    if (drawCalls > m_Figures.maxDrawCalls)
        m_Figures.maxDrawCalls = drawCalls;
    if (m_pCounter)
    {
        const TDrawCounts& c = m_pCounter->GetCounts();
        m_Figures.total.triangles += c.triangles;
        m_Figures.total.textureBinds += c.textureBinds;
        m_Figures.total.renderStates += c.renderStates;
        m_Figures.total.stageStates += c.stageStates;
    }
}

// Takes everything down, users before what they use. Each step is a reset or is guarded and clears
// its pointer, so a second call finds nothing left to do.
void THieView::Close()
{
    // The console goes first, as it points at the fake input and at this object's orbit values.
    // The spline editor follows, before the font it borrows.
    m_pConsole.reset();
    m_pSplines.reset();
    m_pEffects.reset();
    for (auto& font : m_pFonts)
        font.reset();
    // Before the renderer goes: the mesh gives back its debug texture.
    m_pCarShape.reset();
    m_pBreakables.reset();
    m_pCrates.reset();
    m_pCarView.reset();
    m_pCars.reset();
    m_pDrive.reset();
    m_pSequences.reset();
    m_pProps.reset();
    m_pFigure.reset();
    m_pStaticCollision.reset();
    // By now the parts that use the models are gone. The null test skips a model that was never
    // fetched, and clearing the pointer keeps it from being given back twice.
    if (m_pCar)
    {
        hie_ReleasInstancedHierarchy(DEMO_CAR_MODEL);
        m_pCar = nullptr;
    }
    if (m_pCity)
    {
        hie_ReleasInstancedHierarchy(DEMO_CITY_MODEL);
        m_pCity = nullptr;
    }
    m_pRender = nullptr;
    // The counter belongs to the device and goes down with it in core_Shutdown; this just drops
    // the pointer before it would dangle.
    m_pCounter = nullptr;
    if (m_bStarted)
    {
        core_Shutdown();
        m_bStarted = false;
    }
    if (m_pFakeInput)
    {
        // The input layer must let go of the fake back end before it is deleted. This comes after
        // core_Shutdown, so the back end is still there while the input layer closes.
        inp_SetBackend(nullptr);
        m_pFakeInput.reset();
    }
}
