// carsim: drives the demo car on the demo block under a scripted driver, without a display, and
// prints its speed, gear, revs and position once a simulated second.
//   carsim [--script throttle|turn|handbrake] [--seconds N] [--cars K]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/startup/GameStartup.h"
#include "tools/carsim/CarsimScene.h"

namespace
{
const char kUsage[] =
    "usage: carsim [--script throttle|turn|handbrake] [--seconds N] [--cars K]\n"
    "  --script S   throttle: full throttle; turn: 3 s of throttle, then half throttle at full lock;\n"
    "               handbrake: 5 s of throttle, then the hand brake (default throttle)\n"
    "  --seconds N  simulated seconds, 1 to 3600 (default 10)\n"
    "  --cars K     cars driven at once, one behind the other, 1 to 8 (default 1)\n"
    "Prints 't=<s> speed=<km/h> gear=<g> rpm=<r> x=<x> y=<y> z=<z>' for each car at t=0 and every second.\n";

struct Options
{
    TCarsimScript script = TCarsimScript::Throttle;
    int32_t seconds = CARSIM_DEFAULT_SECONDS;
    int32_t cars = 1;
};

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--script" && value && carsim_ParseScript(value, o.script))
            ++i;
        else if (a == "--seconds" && value && core_ParseIntArg(value, 1, 3600, o.seconds))
            ++i;
        else if (a == "--cars" && value && core_ParseIntArg(value, 1, CARSIM_MAX_CARS, o.cars))
            ++i;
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

void Run(const Options& o)
{
    const TCarsimHeadlessRender render;
    TCarsimScene scene(o.script, o.cars);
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
