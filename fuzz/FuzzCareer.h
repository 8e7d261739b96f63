#pragma once
// What the career targets share: a game folder with the career database's files over a given set of
// races and cars, a user folder beside it, the database made over them, and a record's bytes as it
// writes them.
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "gamedata/BleakDB.h"
#include "gamedata/Serializer.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/TempDir.h"

namespace fuzz
{
// races.txt and the races' world strings.
struct CareerRaces
{
    const char* races;
    const char* worlds;
};

// One race "a" on track "t" in world "A".
inline constexpr CareerRaces kOneRace{"RACE \"a\" NAME \"a\" TRACK \"t\" END\n", "RACE \"a\" WORLD \"A\" END\n"};
// The worlds of races "a1" and "a2" (world "A") and "b1" (world "B").
inline constexpr const char* kTwoWorlds = "RACE \"a1\" WORLD \"A\" END\nRACE \"a2\" WORLD \"A\" END\n"
                                          "RACE \"b1\" WORLD \"B\" END\n";
// Races "a1" and "a2" (the second open once the first is won) in world "A", and "b1" in world "B".
inline constexpr CareerRaces kTwoWorldRaces{"RACE \"a1\" NAME \"a1\" TRACK \"t\" RACE_ID 1 END\n"
                                            "RACE \"a2\" NAME \"a2\" TRACK \"t\" RACE_ID 2 RACE_DEPENDENCY 1 END\n"
                                            "RACE \"b1\" NAME \"b1\" TRACK \"t\" RACE_ID 3 END\n",
                                            kTwoWorlds};

struct CareerCar
{
    std::string name;        // its folder under cars/ and its name in Car_Descriptor.txt
    std::string descriptor;  // its descriptor file
};

// The add-on car "moth" ("m.txt"): found in cars/ without a line of Car_Descriptor.txt.
inline const CareerCar kMoth{"moth", "m.txt"};

// The database over the files, published as g_pBleakDB, for the whole run.
class Career
{
public:
    // The listed cars are in Car_Descriptor.txt; the add-on cars only in their folders.
    Career(const std::string& tag, const CareerRaces& races, const std::vector<CareerCar>& cars = {},
           const std::vector<CareerCar>& addOnCars = {})
        : dir(tag)
    {
        dir.MakeDir("user");
        std::string descriptors;
        std::string carStrings;
        for (const CareerCar& car : cars)
        {
            descriptors += "CAR NAME \"" + car.name + "\" DESCRIPTOR \"" + car.descriptor + "\" END\n";
            carStrings += "CAR END\n";
            Put("cars/" + car.name + "/" + car.descriptor, "x");
        }
        for (const CareerCar& car : addOnCars)
            Put("cars/" + car.name + "/" + car.name + ".txt",
                "NAME \"" + car.name + "\" DESCRIPTOR \"" + car.descriptor + "\"");
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"");
        Put("races.txt", races.races);
        Put("text/Races_Strings_UK.txt", races.worlds);
        Put("Car_Descriptor.txt", descriptors);
        Put("text/Car_Strings_UK.txt", carStrings);
        Put("difficulty.txt", "END");
        setenv("BKN_GAME_DIR", (dir / "game").c_str(), 1);
        setenv("BKN_USER_DIR", (dir / "user").c_str(), 1);
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        db = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = db.get();
    }
    ~Career()
    {
        // The database clears the globals that name it.
        db.reset();
        TStringsDatabase::UnloadAll();
    }
    Career(const Career&) = delete;
    Career& operator=(const Career&) = delete;

    void Put(const std::string& relative, const std::string& text) { dir.Write("game/assets/" + relative, text); }
    // A file of the user folder, by its path there.
    std::string UserFile(const std::string& relative) const { return dir / ("user/" + relative); }

    TempDir dir;
    std::unique_ptr<BleakDB> db;
};

// The bytes a record writes through its Serialize; a record that cannot write breaks the run.
template <class Record>
std::vector<uint8_t> Written(Record& record, const char* broken)
{
    MemorySerializer out(Serializer::MODE_WRITE);
    if (!record.Serialize(out))
        Broken(broken);
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

// What a record wrote, read into a fresh one, must write the same bytes again.
template <class Record>
void CheckReadsBack(Record& record, Record& fresh, const char* unwritable, const char* broken)
{
    const std::vector<uint8_t> first = Written(record, unwritable);
    MemorySerializer back(Serializer::MODE_READ);
    back.SetBuffer(first.data(), int32_t(first.size()));
    if (!fresh.Serialize(back) || Written(fresh, unwritable) != first)
        Broken(broken);
}
} // namespace fuzz
