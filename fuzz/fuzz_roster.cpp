// The race roster's three text files over hostile text: the input is the starting grid, then the cop
// list, then the restricted cars, split at separator lines. Each reader refuses cleanly or stays
// within its bounds: at most 16 slots, no cop without a database to find its car in.
#include <string>

#include "fuzz/FuzzCommon.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "library/foundation/TPtrList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string grid, rest, cops, restricted;
    fuzz::SplitTwo(data, size, grid, rest);
    fuzz::SplitTwo(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), cops, restricted);
    fuzz::Assets& assets = fuzz::Assets::Get();
    assets.Put("starting_grid_desc.txt", grid);
    assets.Put("cop_desc.txt", cops);
    assets.Put("restricted.txt", restricted);

    RaceInfo race;
    race.m_Name = "Race";
    race.m_CopDesc[1] = "second.txt";
    RaceRoster roster;
    roster.m_pRace = &race;
    fuzz::Refusable([&] {
        if (!roster.LoadStartingGrid())
            roster.MakeDefaultGrid();
        if (roster.m_iSlotCount < 0 || roster.m_iSlotCount > RaceRoster::MAX_SLOTS)
            fuzz::Broken("slot count outside the grid");
    });
    fuzz::Refusable([&] {
        roster.LoadCops(RaceRoster::MAX_COPS);
        if (g_RosterOpponents.Count() != 0)
            fuzz::Broken("a cop without a database");
    });
    fuzz::Refusable([&] {
        roster.LoadRestrictedCars();
        if (size_t(g_RosterRestricted.Count()) > restricted.size())
            fuzz::Broken("more restricted names than bytes");
    });
    roster.Clear();
    return 0;
}
