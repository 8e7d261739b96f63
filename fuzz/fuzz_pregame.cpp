// The pregame texts and the country code. As a pregame file (game data) any bytes either load or
// stop with the one error of a damaged file; as the player's copy of the options file they never
// stop the program and always give one of the eight country codes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/app/Pregame.h"
#include "fuzz/FuzzCommon.h"
#include "platform/sys/SysFile.h"

namespace
{
struct Folders
{
    Folders() : dir("bkn_fuzz_pregame")
    {
        dir.MakeDir("game/assets");
        dir.MakeDir("user/assets");
        dir.Write("game/assets/Options.txt", std::string("OPTIONS COUNTRY 6 END\n"));
        setenv("BKN_GAME_DIR", (dir / "game").c_str(), 1);
        setenv("BKN_USER_DIR", (dir / "user").c_str(), 1);
        dbg_SetMessageBoxesSuppressed(true);
    }
    std::string UserOptions() const { return dir / "user/assets/options.txt"; }
    TempDir dir;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folders s_Folders;
    if (size > size_t(INT32_MAX))
        return 0;

    Pregame_ClearStrings();
    try
    {
        Pregame_ReadText(data, int32_t(size));
        // A pair takes at least three bytes: a one-letter key and an empty quoted text.
        if (size_t(Pregame_GetStringCount()) * 3 > size)
            fuzz::Broken("more texts than the file has room for");
    }
    catch (const ErrorException& e)
    {
        if (!std::strstr(e.GetText(), "Error reading pre-game strings\n"))
            fuzz::Broken("a damaged pregame file gave another error");
    }
    Pregame_ClearStrings();

    const std::string path = s_Folders.UserOptions();
    if (!sys_WriteFileAtomic(path.c_str(), data, size))
        return 0;
    try
    {
        const int32_t country = Pregame_ReadCountry();
        if (country < 0 || country > 7)
            fuzz::Broken("a country code outside the eight");
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("the player's options file stopped the program");
    }
    return 0;
}
