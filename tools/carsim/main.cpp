// carsim: drives the demo car on the demo block under a scripted driver, without a display, and
// prints its speed, gear, revs and position once a simulated second; the crash script prints what
// the impacts did to the two cars, the awards and the repair; lock60 how far the turn rolled the car.
//   carsim [--script throttle|turn|handbrake|lock60|crash] [--seconds N] [--cars K] [--bend-chance P]
//          [--split-chance P] [--replay]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/startup/GameStartup.h"
#include "tools/carsim/CarsimReplay.h"
#include "tools/carsim/CarsimScene.h"

namespace
{
// Turns the command line into one set of options, builds a scene from them and prints what the
// cars do as it is stepped. The entry point hands the parsing and the run to the tool runner as
// two callbacks that share the options by reference. The run then takes one of four paths: record
// and play back, crash, lock60, or a plain drive with a status line per car each second. On each
// path the renderer is made before the scene and so outlives it.
const char kUsage[] =
    "usage: carsim [--script throttle|turn|handbrake|lock60|crash] [--seconds N] [--cars K]\n"
    "              [--bend-chance P] [--split-chance P] [--replay]\n"
    "  --script S        throttle: full throttle; turn: 3 s of throttle, then half throttle at full lock;\n"
    "                    handbrake: 5 s of throttle, then the hand brake; crash: the player's car at full\n"
    "                    throttle and a computer car at half throttle head on (always two cars);\n"
    "                    lock60: full throttle to 60 km/h on the road, then full lock with the throttle\n"
    "                    held (always one car)\n"
    "                    (default throttle)\n"
    "  --seconds N       simulated seconds, 1 to 3600 (default 10)\n"
    "  --cars K          cars driven at once, one behind the other, 1 to 8 (default 1)\n"
    "  --bend-chance P   percent chance that a hard enough impact bends the body, 0 to 100\n"
    "  --split-chance P  percent chance that one splits it, 0 to 100\n"
    "  --replay          with the crash: record it in frames of 1/60 s (bottle flames on car 1 at 1 and 2 s,\n"
    "                    its engine and left front wheel wasted at 8 s, both repaired at 9 s), play it back\n"
    "                    to the start and forth again and compare every frame with the recording: a\n"
    "                    mismatch prints 'replay: t= dir= what=', the end 'carsim replay: samples= impacts=\n"
    "                    wheels= fires= flames= pose_err= vertex_diffs= flame_diffs= dropped= hash='\n"
    "Prints 't=<s> speed=<km/h> gear=<g> rpm=<r> x=<x> y=<y> z=<z>' for each car at t=0 and every second.\n"
    "The crash prints 'impact: t= car= strength= moved= health=<a>-><b>' for every impact and\n"
    "'popup: <text>' for every popup; at the end 'damage: car= health= parts= moved= wasted= bent= split=\n"
    "wheels_off=' for each car, 'repair: car= health= parts= moved= cost=' after an instant repair of\n"
    "each, and 'carsim crash: impacts= health= moved= credits= time= headon= repaired= hash=' last (the\n"
    "hash of the state before the repair).\n"
    "lock60 ends with 'carsim lock60: turn_at=<s> max_roll=<deg> min_wheels=<n> end_speed=<km/h>': when the\n"
    "lock went on (-1 if never), the largest roll of the body and the fewest wheels on the ground from then\n"
    "on, and the speed at the end.\n";

// The defaults are a run without arguments: one car at full throttle for 10 s. The crash chances
// start at -1, which leaves the damage options' own values in force.
struct Options
{
    TCarsimScript script = TCarsimScript::Throttle;
    int32_t seconds = CARSIM_DEFAULT_SECONDS;
    int32_t cars = 1;
    TCarsimCrashOptions crash;
    bool replay = false;
};

// Stops with false at the first argument it can't use. An option whose value is missing or turned
// down by its parser fails its own test, matches none of the later ones and ends in the last else.
// A repeated option keeps its last value.
bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Null for the last argument, so each option that takes a value tests the pointer before
        // parsing. The extra step over the value is taken only once it has been accepted.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--script" && value && carsim_ParseScript(value, o.script))
            ++i;
        else if (a == "--seconds" && value && core_ParseIntArg(value, 1, 3600, o.seconds))
            ++i;
        else if (a == "--cars" && value && core_ParseIntArg(value, 1, CARSIM_MAX_CARS, o.cars))
            ++i;
        else if (a == "--bend-chance" && value && core_ParseIntArg(value, 0, 100, o.crash.bendChance))
            ++i;
        else if (a == "--split-chance" && value && core_ParseIntArg(value, 0, 100, o.crash.splitChance))
            ++i;
        else if (a == "--replay")
            o.replay = true;
        else
            return false;
    }
    return true;
}

void Print(const TCarsimScene& scene)
{
    for (int32_t i = 0; i < scene.Count(); ++i)
        std::printf("%s\n", scene.Line(i).c_str());
}

// Taking the lines moves the scene's marks forward, so no event is printed twice. It also counts
// the head-on popups, so HeadOns() is up to date only after this call.
void PrintEvents(TCarsimScene& scene)
{
    for (const std::string& line : scene.TakeEventLines())
        std::printf("%s\n", line.c_str());
}

// The comma goes before each number but the first, so values 0, 2 and 5 give "0,2,5".
std::string Parts(const TCarsimCarReport& r)
{
    std::string out;
    for (int32_t i = 0; i < CAR_PART_COUNT; ++i)
        out += (i ? "," : "") + std::to_string(r.parts[i]);
    return out;
}

void RunCrash(TCarsimScene& scene, const Options& o)
{
    for (int32_t step = 0; step < o.seconds * CARSIM_STEPS_PER_SECOND; ++step)
    {
        scene.Step();
        PrintEvents(scene);
    }
    // Kept because the closing summary prints health and moved vertices from before the repair,
    // when the cars themselves have already changed.
    TCarsimCarReport before[CARSIM_CRASH_CARS];
    for (int32_t i = 0; i < CARSIM_CRASH_CARS; ++i)
    {
        const TCarsimCarReport& r = before[i] = carsim_CarReport(scene.Driver(i).m_Car);
        std::printf("damage: car=%d health=%d parts=%s moved=%d wasted=%d bent=%d split=%d wheels_off=%d\n", int(i),
                    int(r.health), Parts(r).c_str(), int(r.moved), r.wasted ? 1 : 0, r.bent ? 1 : 0, r.split ? 1 : 0,
                    int(r.wheelsOff));
    }
    // The hash, credits and time are read before RepairAll: the repair alters the cars, and
    // CreditsWon() is the player's present credits less those at the start, so a charge would
    // lower it.
    const uint64_t hash = scene.StateHash();
    const TCarsimCrashGame* game = scene.Crash();
    const long long credits = game ? static_cast<long long>(game->CreditsWon()) : 0;
    const int time = game ? int(game->TimeWon()) : 0;
    const int headOns = int(scene.HeadOns());

    // One cost per car in driver order, so the index matches the car's number below.
    const std::vector<int64_t> costs = scene.RepairAll();
    bool repaired = true;
    for (int32_t i = 0; i < CARSIM_CRASH_CARS; ++i)
    {
        const TCarsimCarReport r = carsim_CarReport(scene.Driver(i).m_Car);
        std::printf("repair: car=%d health=%d parts=%s moved=%d cost=%lld\n", int(i), int(r.health), Parts(r).c_str(),
                    int(r.moved), static_cast<long long>(costs[size_t(i)]));
        // A car counts as repaired only with full health, no vertex off its place, no bend or
        // split and each part's damage at 0. One car that falls short keeps the summary's flag at
        // 0.
        bool clear = r.health == 100 && r.moved == 0 && !r.bent && !r.split;
        for (int32_t part : r.parts)
            clear = clear && part == 0;
        repaired = repaired && clear;
    }
    // Prints popups raised by the repair ahead of the summary; its head-on count was read earlier
    // and leaves them out.
    PrintEvents(scene);
    std::printf("carsim crash: impacts=%d health=%d,%d moved=%d,%d credits=%lld time=%d headon=%d repaired=%d "
                "hash=%016llx\n",
                int(scene.Impacts().size()), int(before[0].health), int(before[1].health), int(before[0].moved),
                int(before[1].moved), credits, time, headOns, repaired ? 1 : 0, static_cast<unsigned long long>(hash));
}

// The body's roll: how far its left axis stands out of the level, whatever its heading and pitch.
float RollDegrees(const TRigidBody& body)
{
    // The body's x axis turned into the world. It has length 1, so its y is the sine of the angle
    // to the level: 0.5 gives 30 degrees.
    Vec3 left;
    body.m_pose.Rotate(&left, Vec3{1.0f, 0.0f, 0.0f});
    // The cap at 1 keeps a rounding excess from making asin return NaN. Dropping the sign makes a
    // roll to either side count alike, from 0 to 90 degrees.
    return std::asin(std::min(1.0f, std::fabs(left.y))) * (180.0f / MATH_PI);
}

void RunLock60(TCarsimScene& scene, const Options& o)
{
    TCar& car = scene.Driver(0).m_Car;
    // Negative means the lock has not gone on yet; 0 would be a valid time.
    float turnAt = -1.0f;
    float maxRoll = 0.0f;
    // Starts at the full count, which is also what is printed if the lock never goes on.
    int32_t minWheels = car.m_WheelCount;
    Print(scene);
    for (int32_t step = 0; step < o.seconds * CARSIM_STEPS_PER_SECOND; ++step)
    {
        scene.Step();
        // The controls of this step were read at its start.
        if (turnAt < 0.0f && car.m_Steer != 0.0f)
            turnAt = float(step) * CARSIM_STEP;
        // The step that puts the lock on is measured too. With step 100 the time is 4.00, though
        // the scene has by then counted 101 steps.
        if (turnAt >= 0.0f)
        {
            maxRoll = std::max(maxRoll, RollDegrees(*car.m_pBody));
            minWheels = std::min(minWheels, car.m_WheelsTouching);
        }
        if (scene.Steps() % CARSIM_STEPS_PER_SECOND == 0)
            Print(scene);
    }
    std::printf("carsim lock60: turn_at=%.2f max_roll=%.2f min_wheels=%d end_speed=%.3f\n", double(turnAt),
                double(maxRoll), int(minWheels), double(car.m_pBody->m_velocity.Length() * 3.6f));
}

void RunReplay(const Options& o)
{
    // The stream comes before the drivers: they open their channels when they are made.
    TReplayStream stream;
    // The inner block ends the run and then the scene while the stream is still installed; the
    // pointer is cleared only after that, before the stream itself goes.
    g_pReplayStream = &stream;
    {
        TCarsimScene scene(o.script, o.cars, o.crash);
        TCarsimReplayRun run(scene);
        run.Record(o.seconds);
        run.PlayBack();
    }
    g_pReplayStream = nullptr;
}

void Run(const Options& o)
{
    const TCarsimHeadlessRender render;
    if (o.replay)
    {
        // Checked here, not while parsing, because the two options may come in either order.
        if (o.script != TCarsimScript::Crash)
            dbg_ThrowError("carsim: --replay goes with --script crash\n");
        RunReplay(o);
        return;
    }
    TCarsimScene scene(o.script, o.cars, o.crash);
    if (o.script == TCarsimScript::Crash)
    {
        RunCrash(scene, o);
        return;
    }
    if (o.script == TCarsimScript::Lock60)
    {
        RunLock60(scene, o);
        return;
    }
    // The line for t=0, before any step; N seconds therefore print N + 1 lines per car.
    Print(scene);
    for (int32_t second = 0; second < o.seconds; ++second)
    {
        for (int32_t i = 0; i < CARSIM_STEPS_PER_SECOND; ++i)
            scene.Step();
        Print(scene);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    // Outlives both callbacks below: the first fills it, the second reads it.
    Options o;
    TStartupOptions startup;
    startup.display = false;
    startup.logName = "carsim.txt";
    // The database names the text language (the bonus texts) and the car's strength.
    startup.gameDatabase = true;
    return core_RunTool(
        argc, argv, kUsage, startup,
        [&](int count, char** args, TStartupOptions& options) {
            (void)options;
            return Parse(count, args, o);
        },
        [&] { Run(o); });
}
