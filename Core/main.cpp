// The executable's entry. For now it opens the log in the user folder, writes the session header
// and closes it again.
#include <cstdio>
#include <string>

#include "library/foundation/dbg.h"
#include "platform/sys/SysFolders.h"

namespace
{
int Run()
{
    const std::string logPath = sys_GetUserDir() + "/dbg.txt";
    dbg_OpenLog(logPath.c_str());
    dbg_CloseLog();
    return 0;
}
} // namespace

int main()
{
    try
    {
        return Run();
    }
    catch (const ErrorException& e)
    {
        // The text is already in the log; say so on the terminal too, which may be all there is.
        std::fputs(e.GetText(), stderr);
        dbg_MessageBox(e.GetText(), "Application Exception", SYS_MB_OK | SYS_MB_ICONERROR);
        dbg_CloseLog();
        return 1;
    }
}
