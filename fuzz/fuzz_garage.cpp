// The garage over hostile bytes: the garage file "218UCI2.dat" of the user folder (a damaged one is
// set aside and counts as missing, never a fatal error) and the "Garage" section of a saved game.
// Whatever is read, the garage stays sorted with each name once and holds the add-on car, and a
// garage saved and loaded again is the same garage.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzCareer.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/Serializer.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysText.h"

namespace
{
std::vector<std::string> Names(const PlayerInfo& player)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < player.GetGarageCount(); ++i)
    {
        const GarageCar* car = player.GetGarageCar(i);
        std::string name = car->m_Name.c_str();
        // The add-on car is never saved: it comes back with the starting values, under the name of
        // its descriptor, whatever the case a foreign file wrote it in.
        if (sys_CompareNoCase(name.c_str(), "m.txt") == 0)
        {
            names.push_back("m.txt");
            continue;
        }
        for (int32_t v = 0; v < UPGRADE_CATEGORY_COUNT; ++v)
        {
            const UpgradeLevels& l = car->m_Upgrades.Category[v];
            name += "/" + std::to_string(l.iMaxSlots) + "," + std::to_string(l.iSlotsBought) + "," +
                    std::to_string(l.iUpgradesBought);
        }
        names.push_back(name);
    }
    return names;
}

void CheckGarage(const PlayerInfo& player)
{
    const int32_t n = player.GetGarageCount();
    for (int32_t i = 1; i < n; ++i)
        if (sys_CompareNoCase(player.GetGarageCar(i - 1)->m_Name.c_str(), player.GetGarageCar(i)->m_Name.c_str()) >= 0)
            fuzz::Broken("the garage is out of order or repeats a name");
    if (!player.HasCarInGarage("m.txt"))
        fuzz::Broken("the add-on car is missing");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One listed car and an add-on car, and the database over them, in a game folder of its own.
    static fuzz::Career s_Career("bkn_fuzz_garage", fuzz::kOneRace, {{"Kestrel4", "k.txt"}}, {fuzz::kMoth});
    const std::string file = s_Career.UserFile(PlayerInfo::GARAGE_FILE);
    try
    {
        if (!sys_WriteFileAtomic(file.c_str(), data, size))
            return 0;
        // A garage of its own beforehand, so that a refused file shows whatever it changed.
        PlayerInfo fromFile;
        fromFile.ClearGarage();
        fromFile.AddCarToGarage("m.txt");
        fromFile.AddCarToGarage("k.txt")->m_Upgrades.Category[UPGRADE_POWER].iSlotsBought = 9;
        const std::vector<std::string> before = Names(fromFile);
        const bool loaded = fromFile.LoadGarageFile();
        CheckGarage(fromFile);
        if (!loaded && sys_PathExists(file.c_str()))
            fuzz::Broken("a refused garage file was left in place");
        // A file with a body that does not read changes nothing; one without a body is a missing file.
        const uint64_t length = size >= 4 ? uint64_t(data[0]) | uint64_t(data[1]) << 8 | uint64_t(data[2]) << 16 |
                                                uint64_t(data[3]) << 24
                                          : 0;
        const bool hasBody = length > 0 && length <= size - 4;
        if (!loaded && Names(fromFile) != (hasBody ? before : std::vector<std::string>{"m.txt"}))
            fuzz::Broken("a refused garage file changed the garage otherwise than a missing one");
        if (loaded)
        {
            if (!fromFile.SaveGarageFile())
                fuzz::Broken("the garage could not be saved");
            std::vector<uint8_t> first;
            sys_ReadWholeFile(file.c_str(), first);
            PlayerInfo again;
            if (!again.LoadGarageFile() || Names(again) != Names(fromFile))
                fuzz::Broken("a saved garage loads back to other cars");
            std::vector<uint8_t> second;
            if (!again.SaveGarageFile() || !sys_ReadWholeFile(file.c_str(), second) || second != first)
                fuzz::Broken("a saved garage saves again to other bytes");
        }

        // The same bytes as a saved game's garage section.
        PlayerInfo fromSave;
        fromSave.ClearGarage();
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(data, int32_t(size));
        fromSave.SerializeGarage(in);
        if (size_t(fromSave.GetGarageCount()) * 40 > size)
            fuzz::Broken("more garage cars than the bytes could hold");
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("a garage file stopped the program");
    }
    std::remove(file.c_str());
    std::remove((file + ".bad").c_str());
    return 0;
}
