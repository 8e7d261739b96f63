// The executable's entry. It brings the program up through the start-up and, until the main loop
// exists, takes it straight down again.
#include <cstdio>

#include "Core/startup/GameStartup.h"
#include "library/foundation/dbg.h"

int main()
{
    try
    {
        TStartupOptions options;
        options.gameDatabase = true;
        options.gameControls = true;
        options.sound = true;
        core_Startup(options);
    }
    catch (const ErrorException& e)
    {
        // The text is already in the log; say so on the terminal too, which may be all there is. The
        // box comes before the shutdown, while the display still exists.
        std::fputs(e.GetText(), stderr);
        dbg_MessageBox(e.GetText(), "Application Exception", SYS_MB_OK | SYS_MB_ICONERROR);
        core_Shutdown();
        return 1;
    }
    core_Shutdown();
    return 0;
}
