// The player record over hostile bytes: the "Player" section of a saved game. Reading stops at the
// first failed read and never takes more garage cars than the bytes left could hold; whatever is
// read, the garage stays sorted with each name once, and what the record writes reads back to the
// same bytes.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCommon.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/Serializer.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysText.h"

namespace
{
// Two listed cars and an add-on car, and the database over them, in a game folder of its own.
struct Career
{
    Career() : dir("bkn_fuzz_player")
    {
        dir.MakeDir("user");
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"");
        Put("races.txt", "RACE \"a\" NAME \"a\" TRACK \"t\" END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"a\" WORLD \"A\" END\n");
        Put("Car_Descriptor.txt", "CAR NAME \"Kestrel4\" DESCRIPTOR \"k.txt\" END\nCAR NAME \"Hawk\" DESCRIPTOR \"h.txt\" END\n");
        Put("text/Car_Strings_UK.txt", "CAR END\nCAR END\n");
        Put("cars/Kestrel4/k.txt", "x");
        Put("cars/Hawk/h.txt", "x");
        Put("cars/moth/moth.txt", "NAME \"moth\" DESCRIPTOR \"m.txt\"");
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
        g_pBleakDB = nullptr;
        db.reset();
        TStringsDatabase::UnloadAll();
    }
    void Put(const std::string& relative, const std::string& text) { dir.Write("game/assets/" + relative, text); }

    TempDir dir;
    std::unique_ptr<BleakDB> db;
};

void CheckGarage(const PlayerInfo& player, size_t inputSize)
{
    const int32_t n = player.GetGarageCount();
    if (size_t(n) * 40 > inputSize)
        fuzz::Broken("more garage cars than the bytes could hold");
    for (int32_t i = 1; i < n; ++i)
        if (sys_CompareNoCase(player.GetGarageCar(i - 1)->m_Name.c_str(), player.GetGarageCar(i)->m_Name.c_str()) >= 0)
            fuzz::Broken("the garage is out of order or repeats a name");
}

std::vector<uint8_t> Written(PlayerInfo& player)
{
    MemorySerializer out(Serializer::MODE_WRITE);
    if (!player.Serialize(out))
        fuzz::Broken("the record could not be written");
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Career s_Career;
    try
    {
        PlayerInfo player;
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(data, int32_t(size));
        const bool read = player.Serialize(in);
        CheckGarage(player, size);
        if (read)
        {
            const std::vector<uint8_t> first = Written(player);
            PlayerInfo again;
            MemorySerializer back(Serializer::MODE_READ);
            back.SetBuffer(first.data(), int32_t(first.size()));
            if (!again.Serialize(back) || Written(again) != first)
                fuzz::Broken("a written record reads back to other values");
        }
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("a player record stopped the program");
    }
    return 0;
}
