/*
 * Routes message boxes to an installed handler, or answers at once with the box's default button
 * when there is no handler or no display.
 */
#include "platform/sys/SysMessageBox.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{
std::atomic<SysMessageBoxHandler> s_Handler{nullptr};

bool EnvSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}
} // namespace

void sys_SetMessageBoxHandler(SysMessageBoxHandler handler)
{
    s_Handler.store(handler);
}

int sys_MessageBoxDefaultAnswer(uint32_t type)
{
    // Buttons of each set, left to right; the default-button bits pick one of them, and a default
    // beyond the last button falls back to the first.
    static const int kButtons[6][3] = {
        {SYS_IDOK, SYS_IDOK, SYS_IDOK},
        {SYS_IDOK, SYS_IDCANCEL, SYS_IDOK},
        {SYS_IDABORT, SYS_IDRETRY, SYS_IDIGNORE},
        {SYS_IDYES, SYS_IDNO, SYS_IDCANCEL},
        {SYS_IDYES, SYS_IDNO, SYS_IDYES},
        {SYS_IDRETRY, SYS_IDCANCEL, SYS_IDRETRY},
    };
    // Type 0x124 gives set 4 and button 1, so the answer is SYS_IDNO. A third default on that
    // two-button set reads the padded slot and gives SYS_IDYES.
    uint32_t set = type & 0xF;
    if (set > 5)
        set = 0;
    uint32_t button = (type >> 8) & 0xF;
    if (button > 2)
        button = 0;
    return kButtons[set][button];
}

bool sys_IsHeadless()
{
    if (EnvSet("CI"))
        return true;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return true;
    // Either display variable is enough to count as having a display.
    return !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY");
}

int sys_MessageBox(const char* text, const char* caption, uint32_t type)
{
    // Loaded once, so that the pointer tested is the one called even if another thread replaces
    // the handler meanwhile.
    SysMessageBoxHandler handler = s_Handler.load();
    if (!handler || sys_IsHeadless())
        return sys_MessageBoxDefaultAnswer(type);
    return handler(text ? text : "", caption ? caption : "", type);
}
