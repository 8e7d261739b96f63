// The options file as the player's copy: whatever it holds, reading gives a record (a refused copy
// is set aside and the installed one read as if it were missing, never a fatal error), and the text
// a record writes reads back to a record that writes the same text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "gamedata/GameOptions.h"
#include "platform/sys/SysFile.h"

namespace
{
struct Folders
{
    Folders() : dir("bkn_fuzz_options")
    {
        dir.MakeDir("game/assets");
        dir.MakeDir("user/assets");
        dir.Write("game/assets/Options.txt", std::string("OPTIONS END\n"));
        setenv("BKN_GAME_DIR", (dir / "game").c_str(), 1);
        setenv("BKN_USER_DIR", (dir / "user").c_str(), 1);
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    std::string UserFile() const { return dir / "user/assets/Options.txt"; }
    TempDir dir;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folders s_Folders;
    const std::string path = s_Folders.UserFile();
    if (!sys_WriteFileAtomic(path.c_str(), data, size))
        return 0;
    std::string first;
    try
    {
        GameOptions options("Options.txt");
        first = options.Format();
        // A refused copy is set aside and counts as missing: the record is the installed copy's.
        if (!sys_PathExists(path.c_str()))
        {
            std::remove((path + ".bad").c_str());
            if (GameOptions("Options.txt").Format() != first)
                fuzz::Broken("a refused options file left something of itself");
            return 0;
        }
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("the player's options file stopped the program");
    }
    if (!sys_WriteFileAtomic(path.c_str(), first.data(), first.size()))
        return 0;
    try
    {
        GameOptions again("Options.txt");
        if (again.Format() != first)
            fuzz::Broken("a written options file reads back to other values");
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("a written options file was refused");
    }
    return 0;
}
