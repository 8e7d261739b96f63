// The player record over hostile bytes: the "Player" section of a saved game. Reading takes the
// section whole or leaves the record as it was, and never takes more garage cars than the bytes
// left could hold; whatever is read, the garage stays sorted with each name once, the record taken
// is the local player's, and what it writes reads back to the same bytes.
#include <string>
#include <vector>

#include "fuzz/FuzzCareer.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/Serializer.h"
#include "platform/sys/SysText.h"

namespace
{
// inputSize: the bytes a garage was just read from; 0 for the record's own garage.
void CheckGarage(const PlayerInfo& player, size_t inputSize)
{
    const int32_t n = player.GetGarageCount();
    if (inputSize > 0 && size_t(n) * 40 > inputSize)
        fuzz::Broken("more garage cars than the bytes could hold");
    for (int32_t i = 1; i < n; ++i)
        if (sys_CompareNoCase(player.GetGarageCar(i - 1)->m_Name.c_str(), player.GetGarageCar(i)->m_Name.c_str()) >= 0)
            fuzz::Broken("the garage is out of order or repeats a name");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two listed cars and an add-on car, and the database over them, in a game folder of its own.
    static fuzz::Career s_Career("bkn_fuzz_player", fuzz::kOneRace, {{"Kestrel4", "k.txt"}, {"Hawk", "h.txt"}},
                                 {fuzz::kMoth});
    try
    {
        // A record with a career of its own, so that a refused read shows whatever it changed.
        PlayerInfo player;
        player.m_DriverName = "Before";
        player.m_CarName = "Hawk";
        player.m_uCredits = 1234;
        player.AddCarToGarage("h.txt");
        const std::vector<uint8_t> before = fuzz::Written(player, "the record could not be written");
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(data, int32_t(size));
        const bool read = player.Serialize(in);
        CheckGarage(player, read ? size : 0);
        if (!read)
        {
            if (!player.ReadRefusal())
                fuzz::Broken("a refused record gives no reason");
            if (fuzz::Written(player, "the record could not be written") != before)
                fuzz::Broken("a refused record changed the record");
        }
        else
        {
            if (!player.IsLocal() || player.ReadRefusal())
                fuzz::Broken("a record that is not the local player's was taken");
            PlayerInfo again;
            fuzz::CheckReadsBack(player, again, "the record could not be written",
                                 "a written record reads back to other values");
        }
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("a player record stopped the program");
    }
    return 0;
}
