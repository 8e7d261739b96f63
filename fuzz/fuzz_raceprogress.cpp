// The career's race progress over hostile bytes: the unlocked-races file "218UCI.dat" (a damaged one
// is set aside and counts as missing, never a fatal error) and the "Race data" section of a saved
// game (reading stops at the first failed read). Whatever is read, the table stays within its
// database's races and what it writes reads back to the same bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzCareer.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/Serializer.h"
#include "platform/sys/SysFile.h"

namespace
{
void CheckBounds(const RaceProgress& progress)
{
    if (progress.GetGroupCount() < 0 || progress.GetGroupCount() > 2 || progress.GetRaceCount() != 3)
        fuzz::Broken("the table left its database's races");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two worlds of races, one with a dependency, and the database over them, in a game folder of its own.
    static fuzz::Career s_Career("bkn_fuzz_raceprogress",
                                 {"RACE \"a1\" NAME \"a1\" TRACK \"t\" RACE_ID 1 END\n"
                                  "RACE \"a2\" NAME \"a2\" TRACK \"t\" RACE_ID 2 RACE_DEPENDENCY 1 END\n"
                                  "RACE \"b1\" NAME \"b1\" TRACK \"t\" RACE_ID 3 END\n",
                                  fuzz::kTwoWorlds});
    BleakDB* db = s_Career.db.get();
    const std::string unlocks = s_Career.UserFile("218UCI.dat");
    try
    {
        // The same bytes as the unlocked-races file, then as a saved game's race data.
        if (!sys_WriteFileAtomic(unlocks.c_str(), data, size))
            return 0;
        RaceProgress fromFile(db);
        fromFile.LoadUnlocks(false);
        CheckBounds(fromFile);

        RaceProgress fromSave(db);
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(data, int32_t(size));
        if (fromSave.Serialize(in))
        {
            CheckBounds(fromSave);
            RaceProgress again(db);
            fuzz::CheckReadsBack(fromSave, again, "the race data could not be written",
                                 "written race data reads back to other values");
        }
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("a career file stopped the program");
    }
    std::remove(unlocks.c_str());
    std::remove((unlocks + ".bad").c_str());
    return 0;
}
