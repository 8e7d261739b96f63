// The unlocked-races file "218UCI.dat" over hostile bytes. A file that loads saves again to a file
// that loads into a fresh table to the same races, and that table saves the same bytes; a refused
// file is moved aside and leaves the table as it is without a file.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzCareer.h"
#include "gamedata/RaceProgress.h"
#include "platform/sys/SysFile.h"

namespace
{
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!sys_ReadWholeFile(path.c_str(), bytes))
        fuzz::Broken("a saved unlocked-races file cannot be read");
    return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::Career s_Career("bkn_fuzz_unlocks", fuzz::kTwoWorldRaces);
    BleakDB* db = s_Career.db.get();
    const std::string unlocks = s_Career.UserFile("218UCI.dat");
    std::remove(unlocks.c_str());
    std::remove((unlocks + ".bad").c_str());
    try
    {
        RaceProgress without(db);
        const std::vector<uint8_t> bare = fuzz::Written(without, "the race data could not be written");

        if (!sys_WriteFileAtomic(unlocks.c_str(), data, size))
            return 0;
        RaceProgress loaded(db);
        if (!sys_PathExists(unlocks.c_str()))
        {
            if (fuzz::Written(loaded, "the race data could not be written") != bare)
                fuzz::Broken("a refused unlocked-races file changed the table");
            return 0;
        }
        if (!loaded.SaveUnlocks())
            fuzz::Broken("the unlocked races could not be saved");
        const std::vector<uint8_t> first = FileBytes(unlocks);
        RaceProgress again(db);
        if (!sys_PathExists(unlocks.c_str()))
            fuzz::Broken("a saved unlocked-races file was refused");
        if (fuzz::Written(again, "the race data could not be written") !=
            fuzz::Written(loaded, "the race data could not be written"))
            fuzz::Broken("a saved unlocked-races file loads back to other races");
        if (!again.SaveUnlocks() || FileBytes(unlocks) != first)
            fuzz::Broken("a saved unlocked-races file saves again to other bytes");
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("an unlocked-races file stopped the program");
    }
    std::remove(unlocks.c_str());
    std::remove((unlocks + ".bad").c_str());
    return 0;
}
