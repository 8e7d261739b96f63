// The garage over hostile bytes: the garage file "218UCI2.dat" of the user folder and the "Garage"
// section of a saved game. A missing or empty file (no bytes, or a body length of 0) leaves the
// add-on car only and stays; any other file that does not load is moved aside whole and changes
// nothing; none stops the program. Whatever is read, the garage stays sorted with each name once and
// holds the add-on car, and a garage saved and loaded again is the same garage.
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
// Each car with its nine values.
std::vector<std::string> Names(const PlayerInfo& player)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < player.GetGarageCount(); ++i)
    {
        const GarageCar* car = player.GetGarageCar(i);
        std::string name = car->m_Name.c_str();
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
        const int32_t indexBefore = fromFile.m_iGarageIndex;
        PlayerInfo addOnOnly;
        addOnOnly.ClearGarage();
        addOnOnly.AddCarToGarage("m.txt");
        const bool loaded = fromFile.LoadGarageFile();
        CheckGarage(fromFile);
        const bool empty = size == 0 || (size >= 4 && (data[0] | data[1] | data[2] | data[3]) == 0);
        if (loaded && fromFile.ReadRefusal())
            fuzz::Broken("a garage file taken gives a reason for refusing it");
        if (!loaded && empty)
        {
            if (Names(fromFile) != Names(addOnOnly) || fromFile.ReadRefusal())
                fuzz::Broken("an empty garage file left more than the add-on car, or was refused");
            if (!sys_PathExists(file.c_str()) || sys_PathExists((file + ".bad").c_str()))
                fuzz::Broken("an empty garage file was moved aside");
        }
        else if (!loaded)
        {
            if (Names(fromFile) != before || fromFile.m_iGarageIndex != indexBefore)
                fuzz::Broken("a refused garage file changed the garage");
            if (!fromFile.ReadRefusal())
                fuzz::Broken("a refused garage file gives no reason");
            std::vector<uint8_t> aside;
            if (sys_PathExists(file.c_str()) || !sys_ReadWholeFile((file + ".bad").c_str(), aside) ||
                aside != std::vector<uint8_t>(data, data + size))
                fuzz::Broken("a refused garage file was not moved aside whole");
        }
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
