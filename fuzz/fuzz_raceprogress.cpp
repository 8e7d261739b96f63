// The career's race progress over hostile bytes: the unlocked-races file "218UCI.dat" (a damaged one
// is set aside and counts as missing, never a fatal error) and the "Race data" section of a saved
// game (a refused section leaves the table as it was). Whatever is read, the table stays within its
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
    static fuzz::Career s_Career("bkn_fuzz_raceprogress", fuzz::kTwoWorldRaces);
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
        const std::vector<uint8_t> before = fuzz::Written(fromSave, "the race data could not be written");
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(data, int32_t(size));
        if (!fromSave.Serialize(in))
        {
            if (!fromSave.ReadRefusal())
                fuzz::Broken("refused race data gives no reason");
            if (fuzz::Written(fromSave, "the race data could not be written") != before)
                fuzz::Broken("refused race data changed the table");
        }
        else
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
