/*
 * Finds the game and user folders from environment variables, falling back on the executable's
 * place and the home folder. No answer is kept, so a changed variable takes effect at the next
 * call.
 */
#include "platform/sys/SysFolders.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "platform/sys/SysFile.h"

namespace
{
// A variable set to an empty string counts as unset.
const char* EnvValue(const char* name)
{
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

std::string WithoutTrailingSlash(std::string path)
{
    // Stops at one character, so that "/" survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string HomeDir()
{
    if (const char* home = EnvValue("HOME"))
        return home;
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir && *pw->pw_dir)
            return pw->pw_dir;
    return "/tmp";
}
} // namespace

std::string sys_GetExecutableDir()
{
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return ".";
    // readlink adds no terminating zero, so the length must come from n.
    std::string path(buffer.data(), size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string sys_GetGameDir()
{
    if (const char* dir = EnvValue("BKN_GAME_DIR"))
        return WithoutTrailingSlash(dir);
    return sys_GetExecutableDir();
}

std::string sys_GetUserDir()
{
    std::string dir;
    if (const char* user = EnvValue("BKN_USER_DIR"))
        dir = user;
    else if (const char* data = EnvValue("XDG_DATA_HOME"); data && data[0] == '/')
        dir = std::string(data) + "/bkn2000";
    else
        dir = HomeDir() + "/.local/share/bkn2000";
    dir = WithoutTrailingSlash(dir);
    sys_MakeDirs(dir.c_str());
    return dir;
}
