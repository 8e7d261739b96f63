#pragma once
// Tests of real windows on an X display: the test executable runs some of its own tests again inside
// a virtual X server of their own, and those read where their windows lie as another program
// (xwininfo) sees them.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"

struct XWindowGeometry
{
    bool found = false;
    long id = 0;
    int x = 0; // upper left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    std::string info; // what xwininfo said, for a failed test's message

    // The centre's distance from the centre of a screen of that size, per axis.
    int OffCentreX(int screenWidth) const { return std::abs(2 * x + width - screenWidth) / 2; }
    int OffCentreY(int screenHeight) const { return std::abs(2 * y + height - screenHeight) / 2; }
    bool OnScreen(int screenWidth, int screenHeight) const
    {
        return x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
    }
};

namespace xgeometry_detail
{
inline int Field(const std::string& info, const std::string& name)
{
    const size_t at = info.find(name);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
}

inline XWindowGeometry Parse(const std::string& info)
{
    XWindowGeometry g;
    g.info = info;
    const size_t id = info.find("Window id: ");
    if (id == std::string::npos)
        return g;
    g.id = std::strtol(info.c_str() + id + 11, nullptr, 0);
    g.x = Field(info, "Absolute upper-left X:");
    g.y = Field(info, "Absolute upper-left Y:");
    g.width = Field(info, "Width:");
    g.height = Field(info, "Height:");
    g.found = g.id != 0 && g.width > 0 && g.height > 0;
    return g;
}
} // namespace xgeometry_detail

// The root window: the screen's size.
inline XWindowGeometry XRootGeometry()
{
    ChildOptions options;
    options.timeoutSeconds = 20.0;
    const ChildResult r = RunChild(FindOnPath("xwininfo"), {"-root"}, options);
    return xgeometry_detail::Parse(r.out + r.err);
}

// The shown window of exactly that title, once it is on the screen; waits up to `seconds`, then
// answers one not found.
inline XWindowGeometry XWindowNamed(const std::string& title, double seconds = 30.0)
{
    const std::string xwininfo = FindOnPath("xwininfo");
    ChildOptions options;
    options.timeoutSeconds = 20.0;
    XWindowGeometry last;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Found in the tree's listing, where a title set as UTF-8 only (SDL's message box) shows too.
    const std::string line = "\"" + title + "\": (";
    do
    {
        const ChildResult tree = RunChild(xwininfo, {"-root", "-tree"}, options);
        for (size_t at = tree.out.find(line); at != std::string::npos; at = tree.out.find(line, at + 1))
        {
            // A line of the listing: the id, the quoted title, the place.
            const size_t start = tree.out.rfind('\n', at) + 1;
            std::string id;
            std::istringstream(tree.out.substr(start, at - start)) >> id;
            const ChildResult r = RunChild(xwininfo, {"-id", id}, options);
            last = xgeometry_detail::Parse(r.out + r.err);
            if (last.found && last.info.find("IsViewable") != std::string::npos)
                return last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    last.found = false;
    return last;
}

// Why windows cannot be looked at here; empty when they can.
inline std::string MissingXvfbTools()
{
    for (const char* tool : {"xvfb-run", "xwininfo", "xdotool"})
        if (FindOnPath(tool).empty())
            return std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
    return "";
}

// Runs this test executable's tests matching `filter` in a virtual X server with a screen of
// `width` x `height`, with `marker` set so that they know they are there. The headless driver and a
// CI runner's "CI" (which answers every message box at once) are not passed on.
inline ChildResult RunTestsUnderX(const std::string& filter, const char* marker, int width, int height,
                                  double timeoutSeconds = 120.0)
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
    {
        ChildResult none;
        none.error = "this test's own executable cannot be found";
        return none;
    }
    // The video system talks to the session bus under X, whose library keeps a buffer to the end.
    TempDir dir("bkn_xvfb");
    const std::string suppressions = dir.Path() + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    std::string leaks = "suppressions=" + suppressions + ":intercept_tls_get_addr=0";
    if (const char* given = std::getenv("LSAN_OPTIONS"))
        leaks = std::string(given) + ":" + leaks;
    ChildOptions options;
    options.environment = {{marker, "1"}, {"SDL_VIDEODRIVER", std::nullopt}, {"CI", std::nullopt},
                           {"LSAN_OPTIONS", leaks}};
    options.timeoutSeconds = timeoutSeconds;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    return RunChild(FindOnPath("xvfb-run"),
                    XvfbRunArguments({std::string(self, size_t(n)), "--gtest_filter=" + filter}, screen), options);
}
