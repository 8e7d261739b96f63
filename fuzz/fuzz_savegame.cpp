// Saved games over hostile bytes: the input as a whole ".sve" file (header and scrambled body), and
// the same input as the plain body of a save with a good header, so that the body's records are
// reached past the check word. Whatever is read, a load either applies a body that writes back to
// itself or leaves the career byte for byte as it was, and a refused file never stops the program.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzCareer.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/SaveGame.h"
#include "gamedata/Serializer.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysText.h"

namespace
{
// Two worlds of races, the car "kestrel" that the seeds' saves drive and keep in their garage, an
// add-on car, the local player and the career over them, in a game folder of its own.
struct SaveCareer : fuzz::Career
{
    SaveCareer()
        : fuzz::Career("bkn_fuzz_savegame",
                       {"RACE \"a1\" NAME \"a1\" TRACK \"t\" RACE_ID 1 END\n"
                        "RACE \"a2\" NAME \"a2\" TRACK \"t\" RACE_ID 2 RACE_DEPENDENCY 1 END\n"
                        "RACE \"b1\" NAME \"b1\" TRACK \"t\" RACE_ID 1 END\n",
                        fuzz::kTwoWorlds},
                       {{"Kestrel", "kestrel"}}, {fuzz::kMoth})
    {
        g_pPlayerDB = db.get();
        progress = std::make_unique<RaceProgress>(db.get());
        g_pRaceProgress = progress.get();
        player = new PlayerInfo();
        db->m_Players.Append(player);
    }
    ~SaveCareer()
    {
        g_pRaceProgress = nullptr;
        progress.reset();
    }
    std::string SaveFolder() const { return UserFile("Save"); }

    // The career as bytes, with the settings a load may change.
    std::vector<uint8_t> State() const
    {
        MemorySerializer out(Serializer::MODE_WRITE);
        if (!player->Serialize(out) || !progress->Serialize(out))
            fuzz::Broken("the career could not be written");
        const int32_t settings[4] = {g_GameDataSettings.iDifficulty, g_GameDataSettings.iGameState,
                                     g_GameDataSettings.iRequestedGameState, g_GameDataSettings.iPlayMode};
        for (const int32_t& v : settings)
            out.WriteInt32(&v);
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
    }

    std::unique_ptr<RaceProgress> progress;
    PlayerInfo* player = nullptr;
};

void RemoveSaves(const SaveCareer& career)
{
    std::vector<SysDirEntry> entries;
    if (sys_ListDir(career.SaveFolder().c_str(), entries))
        for (const SysDirEntry& e : entries)
            sys_DeleteFile((career.SaveFolder() + "/" + e.name).c_str());
    sys_ClearPathCache();
}

// The body a save's file holds, read back as the game reads it; a save just written that does not
// read breaks the run.
std::vector<uint8_t> BodyOf(const std::string& logicalPath)
{
    SaveGame save(logicalPath.c_str(), true);
    if (!save.m_bLoaded || !save.IsValid())
        fuzz::Broken("a save just written does not read");
    return save.m_Body;
}

// A career just loaded is saved; that file loads into fresh records, which write the same body again.
void CheckSavesBack(SaveCareer& career, SaveGameList& list)
{
    if (!g_pBleakDB->FindLocalPlayer())
        fuzz::Broken("a loaded save has no local player");
    const uint32_t time = list.Save("again", "", false);
    if (time == 0)
        fuzz::Broken("a loaded career could not be saved");
    SaveGame* saved = list.Find("again", time);
    if (!saved)
        fuzz::Broken("a save just made is not in the list");
    const std::vector<uint8_t> first = BodyOf(saved->m_Path.c_str());

    PlayerInfo player;
    RaceProgress progress(career.db.get());
    MemorySerializer in(Serializer::MODE_READ);
    in.SetBuffer(first.data(), int32_t(first.size()));
    int32_t tail[3] = {};
    if (!player.Serialize(in) || !progress.Serialize(in) || !in.ReadInt32(&tail[0]) || !in.ReadInt32(&tail[1]) ||
        !in.ReadInt32(&tail[2]) || in.GetPosition() != in.GetSize())
        fuzz::Broken("a saved body does not read back");
    MemorySerializer out(Serializer::MODE_WRITE);
    if (!player.Serialize(out) || !progress.Serialize(out) || !out.WriteInt32(&tail[0]) || !out.WriteInt32(&tail[1]) ||
        !out.WriteInt32(&tail[2]))
        fuzz::Broken("a read-back body could not be written");
    if (std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize()) != first)
        fuzz::Broken("a saved body writes back to other bytes");
    list.Delete(saved);
}

// Loads every listed save; each load must apply all of it or nothing, every listed save loads, and
// what it loaded saves back to itself.
void LoadEverything(SaveCareer& career)
{
    SaveGameList list;
    list.Scan();
    std::vector<std::pair<std::string, uint32_t>> keys;
    for (SaveGame* s = list.GetNext(true); s; s = list.GetNext(false))
    {
        if (!s->IsValid() || s->m_Name.Length() >= SaveGame::TEXT_BUFFER)
            fuzz::Broken("an invalid save was listed");
        keys.emplace_back(s->m_Name.c_str(), s->m_uTimeStamp);
    }
    for (const auto& [name, time] : keys)
    {
        const std::vector<uint8_t> before = career.State();
        if (!list.Load(name.c_str(), time))
        {
            if (career.State() != before)
                fuzz::Broken("a failed load changed the career");
            fuzz::Broken("a listed save does not load");
        }
        if (g_GameDataSettings.iDifficulty < 0 || g_GameDataSettings.iDifficulty > 2 ||
            g_GameDataSettings.iGameState != SaveGameList::GAMESTATE_UI ||
            g_GameDataSettings.iPlayMode != SaveGameList::PLAY_MODE_SINGLE)
            fuzz::Broken("a load applied refused settings");
        CheckSavesBack(career, list);
    }
}

// A refused load names the file and moves it aside: the save folder keeps no file that is not listed
// but for one of another country setting.
void CheckSetAside(const SaveCareer& career)
{
    SaveGameList list;
    list.Scan();
    std::vector<SysDirEntry> entries;
    if (!sys_ListDir(career.SaveFolder().c_str(), entries))
        return;
    for (const SysDirEntry& e : entries)
    {
        if (!sys_EndsWithNoCase(e.name.c_str(), SaveGameList::EXTENSION))
            continue;
        SaveGame save(("Save\\" + e.name).c_str(), true);
        if (save.m_bLoaded && save.IsValid() && !list.GetNext(true))
            fuzz::Broken("a valid save that is not listed was left in place");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SaveCareer s_Career;
    try
    {
        s_Career.player->Reset();
        s_Career.progress->Reset();
        g_GameDataSettings.iDifficulty = 1;

        // The input as a whole file.
        sys_MakeDirs(s_Career.SaveFolder().c_str());
        if (!sys_WriteFileAtomic((s_Career.SaveFolder() + "/Bkn20001.sve").c_str(), data, size))
            return 0;
        sys_ClearPathCache();
        LoadEverything(s_Career);
        CheckSetAside(s_Career);
        RemoveSaves(s_Career);

        // The input as a plain body behind a good header.
        if (size > 0 && size < size_t(INT32_MAX))
        {
            SaveGame save("Save\\Bkn20002.sve", false);
            save.m_Name = "body";
            save.m_uTimeStamp = 2;
            save.AppendBody(data, int32_t(size));
            if (!save.Write())
                fuzz::Broken("a good header could not be written");
            LoadEverything(s_Career);
            RemoveSaves(s_Career);
        }
    }
    catch (const ErrorException&)
    {
        fuzz::Broken("a saved game stopped the program");
    }
    return 0;
}
