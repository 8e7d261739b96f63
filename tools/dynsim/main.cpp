// dynsim: drops crates onto the demo block's floor through the dynamics world, without a display, and
// prints where they came to rest.
//   dynsim [--boxes N] [--steps N] [--pools]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/startup/GameStartup.h"
#include "library/foundation/dbg.h"
#include "tools/dynsim/DynsimScene.h"

namespace
{
// The numbers are typed by hand and have to follow DYNSIM_MAX_CRATES (100), DYNSIM_DEFAULT_STEPS
// (375) and DYNSIM_STEP: 375 steps of 0.04 s make the 15 s named here.
const char kUsage[] =
    "usage: dynsim [--boxes N] [--steps N] [--pools]\n"
    "  --boxes N   crates to drop, 1 to 100 (default 100: a 5 x 5 grid of columns of four)\n"
    "  --steps N   steps of 0.04 s to run (default 375, 15 s)\n"
    "  --pools     print 'pools step=S blocks=B' after every step in which the pools grew\n"
    "At the end: 'box I x y z qx qy qz qw' per crate, then\n"
    "'dynsim bodies=B steps=N frozen=F maxspeed=S miny=Y hash=H'.\n";

struct Options
{
    int32_t boxes = DYNSIM_MAX_CRATES;
    int32_t steps = DYNSIM_DEFAULT_STEPS;
    bool pools = false;
};

// Returns false at the first argument it can't use; options read before that keep their new values
// in o. A repeated option overwrites the earlier one.
bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Null when the option is the last argument, so a trailing "--boxes" falls through to the
        // final else and is refused.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--boxes" && value && core_ParseIntArg(value, 1, DYNSIM_MAX_CRATES, o.boxes))
            ++i;
        else if (a == "--steps" && value && core_ParseIntArg(value, 0, 100000000, o.steps))
            ++i;
        else if (a == "--pools")
            o.pools = true;
        else
            return false;
    }
    return true;
}

void Run(const Options& o)
{
    // The scene starts the dynamics world and its destructor ends it, so everything read from the
    // crates below has to happen inside this function.
    TDynsimScene scene(o.boxes);
    // Taken after the crates exist, so the step 0 line gives the blocks in use before the first
    // step.
    int32_t blocks = dynsim_PoolBlocks();
    if (o.pools)
        std::printf("pools step=0 blocks=%d\n", int(blocks));
    for (int32_t i = 0; i < o.steps; ++i)
    {
        scene.Step();
        const int32_t now = dynsim_PoolBlocks();
        if (o.pools && now != blocks)
            std::printf("pools step=%d blocks=%d\n", int(scene.Steps()), int(now));
        blocks = now;
    }
    for (int32_t i = 0; i < scene.Count(); ++i)
    {
        const Pose& p = scene.Crate(i).m_pose;
        std::printf("box %d %.6f %.6f %.6f %.6f %.6f %.6f %.6f\n", int(i), double(p.pos.x), double(p.pos.y),
                    double(p.pos.z), double(p.q.x), double(p.q.y), double(p.q.z), double(p.q.w));
    }
    // The hash covers the raw bytes of the poses, so it can differ between two runs whose six
    // printed decimals agree.
    std::printf("dynsim bodies=%d steps=%d frozen=%d maxspeed=%.6g miny=%.6g hash=%016" PRIx64 "\n",
                int(scene.Count()), int(scene.Steps()), int(scene.Frozen()), double(scene.MaxSpeed()),
                double(scene.MinY()), scene.Hash());
}
}  // namespace

int main(int argc, char** argv)
{
    Options o;
    TStartupOptions startup;
    startup.display = false;
    startup.logName = "dynsim.txt";
    // Both lambdas hold o by reference: the first fills it and the second reads it.
    return core_RunTool(
        argc, argv, kUsage, startup,
        [&](int count, char** args, TStartupOptions& options) {
            (void)options;
            return Parse(count, args, o);
        },
        [&] { Run(o); });
}
