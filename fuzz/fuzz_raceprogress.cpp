// The career's race progress over hostile bytes: the unlocked-races file "218UCI.dat" (a damaged one
// is set aside and counts as missing, never a fatal error) and the "Race data" section of a saved
// game (reading stops at the first failed read). Whatever is read, the table stays within its
// database's races and what it writes reads back to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "gamedata/BleakDB.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/Serializer.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysFile.h"

namespace
{
// Two worlds of races, one with a dependency, and the database over them, in a game folder of its own.
struct Career
{
    Career() : dir("bkn_fuzz_raceprogress")
    {
        dir.MakeDir("game/assets/text");
        dir.MakeDir("game/assets/tracks/t");
        dir.MakeDir("user");
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"");
        Put("races.txt", "RACE \"a1\" NAME \"a1\" TRACK \"t\" RACE_ID 1 END\n"
                         "RACE \"a2\" NAME \"a2\" TRACK \"t\" RACE_ID 2 RACE_DEPENDENCY 1 END\n"
                         "RACE \"b1\" NAME \"b1\" TRACK \"t\" RACE_ID 3 END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"a1\" WORLD \"A\" END\nRACE \"a2\" WORLD \"A\" END\n"
                                         "RACE \"b1\" WORLD \"B\" END\n");
        Put("Car_Descriptor.txt", "");
        Put("text/Car_Strings_UK.txt", "");
        Put("difficulty.txt", "END");
        setenv("BKN_GAME_DIR", (dir / "game").c_str(), 1);
        setenv("BKN_USER_DIR", (dir / "user").c_str(), 1);
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        db = std::make_unique<BleakDB>("Options.txt");
    }
    ~Career()
    {
        db.reset();
        TStringsDatabase::UnloadAll();
    }
    void Put(const std::string& relative, const std::string& text) { dir.Write("game/assets/" + relative, text); }
    std::string Unlocks() const { return dir / "user/218UCI.dat"; }

    TempDir dir;
    std::unique_ptr<BleakDB> db;
};

void CheckBounds(const RaceProgress& progress)
{
    if (progress.GetGroupCount() < 0 || progress.GetGroupCount() > 2 || progress.GetRaceCount() != 3)
        fuzz::Broken("the table left its database's races");
}

std::vector<uint8_t> Written(RaceProgress& progress)
{
    MemorySerializer out(Serializer::MODE_WRITE);
    if (!progress.Serialize(out))
        fuzz::Broken("the race data could not be written");
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Career s_Career;
    const std::string unlocks = s_Career.Unlocks();
    try
    {
        // The same bytes as the unlocked-races file, then as a saved game's race data.
        if (!sys_WriteFileAtomic(unlocks.c_str(), data, size))
            return 0;
        RaceProgress fromFile(s_Career.db.get());
        fromFile.LoadUnlocks(false);
        CheckBounds(fromFile);

        RaceProgress fromSave(s_Career.db.get());
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(data, int32_t(size));
        if (fromSave.Serialize(in))
        {
            CheckBounds(fromSave);
            const std::vector<uint8_t> first = Written(fromSave);
            RaceProgress again(s_Career.db.get());
            MemorySerializer back(Serializer::MODE_READ);
            back.SetBuffer(first.data(), int32_t(first.size()));
            if (!again.Serialize(back) || Written(again) != first)
                fuzz::Broken("written race data reads back to other values");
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
