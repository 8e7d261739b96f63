#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/SaveGame.h"
#include "gamedata/Serializer.h"
#include "platform/sys/SysFile.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/GameDataFixture.h"

namespace
{
uint32_t s_Now = 0;
uint32_t FakeClock() { return s_Now; }

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A file header as the reader expects it, with lengths that may lie.
std::vector<uint8_t> Header(int32_t version, uint32_t nameLength, const std::string& name, uint32_t descLength,
                            const std::string& desc, uint32_t bodyLength, uint32_t check)
{
    std::vector<uint8_t> out;
    PutU32(out, uint32_t(version));
    PutU32(out, 0);
    PutU32(out, 1234);
    PutU32(out, nameLength);
    out.insert(out.end(), name.begin(), name.end());
    PutU32(out, descLength);
    out.insert(out.end(), desc.begin(), desc.end());
    PutU32(out, bodyLength);
    PutU32(out, check);
    return out;
}

std::vector<uint8_t> Bytes(Serializer& stream, PlayerInfo& player, RaceProgress& progress)
{
    player.Serialize(stream);
    progress.Serialize(stream);
    const MemorySerializer& m = static_cast<MemorySerializer&>(stream);
    return std::vector<uint8_t>(m.GetData(), m.GetData() + m.GetSize());
}

class SaveGameTest : public GameDataFixture
{
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        s_Now = 5000;
        SaveGameList::SetClock(FakeClock);
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"");
        Put("races.txt", "RACE \"a1\" NAME \"a1\" TRACK \"t\" RACE_ID 1 END\n"
                         "RACE \"a2\" NAME \"a2\" TRACK \"t\" RACE_ID 2 END\n"
                         "RACE \"b1\" NAME \"b1\" TRACK \"t\" RACE_ID 1 END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"a1\" WORLD \"A\" END\nRACE \"a2\" WORLD \"A\" END\n"
                                         "RACE \"b1\" WORLD \"B\" END\n");
        Put("Car_Descriptor.txt", "");
        Put("text/Car_Strings_UK.txt", "");
        Put("difficulty.txt", "END");
        Mount();
        m_Db = std::make_unique<BleakDB>("Options.txt");
        m_SavedDb = g_pBleakDB;
        m_SavedPlayerDb = g_pPlayerDB;
        m_SavedProgress = g_pRaceProgress;
        g_pBleakDB = g_pPlayerDB = m_Db.get();
        m_Progress = std::make_unique<RaceProgress>(m_Db.get());
        g_pRaceProgress = m_Progress.get();
        m_Player = new PlayerInfo();
        m_Db->m_Players.Append(m_Player);
    }
    void TearDown() override
    {
        SaveGameList::SetClock(nullptr);
        g_pRaceProgress = m_SavedProgress;
        g_pBleakDB = m_SavedDb;
        g_pPlayerDB = m_SavedPlayerDb;
        m_Progress.reset();
        m_Db.reset();
        GameDataFixture::TearDown();
    }

    // A career with something in every part of the record and the table.
    void PlayAWhile()
    {
        m_Player->m_DriverName = "Dee Mortis";
        m_Player->m_CarName = "Hearse";
        m_Player->m_uCredits = 123456;
        m_Player->m_iPedsKilled = 17;
        m_Player->m_iCareerRewardCount = 2;
        m_Player->m_OwnUpgrades.Category[UPGRADE_POWER].iSlotsBought = 3;
        m_Player->AddCarToGarage("hearse");
        m_Player->AddCarToGarage("kestrel");
        EXPECT_TRUE(m_Progress->SetCurrent(0, 0));
        m_Progress->RecordLapTime(42.5f);
        m_Progress->CompleteCurrentRace();
        EXPECT_TRUE(m_Progress->SetCurrent(0, 1));
        g_GameDataSettings.iDifficulty = 2;
    }
    std::vector<uint8_t> CareerBytes()
    {
        MemorySerializer out(Serializer::MODE_WRITE);
        return Bytes(out, *m_Player, *m_Progress);
    }
    std::string SaveFile(const std::string& name) const { return Root() + "/user/Save/" + name; }
    std::vector<uint8_t> ReadFile(const std::string& path) const
    {
        std::vector<uint8_t> data;
        sys_ReadWholeFile(path.c_str(), data);
        return data;
    }
    void WriteSave(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        m_Folders.WriteUser("Save/" + name, bytes);
        sys_ClearPathCache();
    }
    std::vector<std::string> Listed()
    {
        SaveGameList list;
        list.Scan();
        std::vector<std::string> out;
        for (SaveGame* s = list.GetNext(true); s; s = list.GetNext(false))
            out.emplace_back(s->m_Path.c_str());
        return out;
    }
    // A save of this career whose body ends with the given difficulty, state and play mode.
    void WriteBodyTail(int32_t difficulty, int32_t state, int32_t mode, const char* name, uint32_t time)
    {
        MemorySerializer body(Serializer::MODE_WRITE);
        Bytes(body, *m_Player, *m_Progress);
        body.WriteInt32(&difficulty);
        body.WriteInt32(&state);
        body.WriteInt32(&mode);
        SaveGame save((std::string("Save\\Bkn2000") + std::to_string(time) + ".sve").c_str(), false);
        save.m_Name = name;
        save.m_uTimeStamp = time;
        save.AppendBody(body.GetData(), body.GetSize());
        ASSERT_TRUE(save.Write());
    }

    std::unique_ptr<BleakDB> m_Db;
    std::unique_ptr<RaceProgress> m_Progress;
    PlayerInfo* m_Player = nullptr;
    BleakDB* m_SavedDb = nullptr;
    BleakDB* m_SavedPlayerDb = nullptr;
    RaceProgress* m_SavedProgress = nullptr;
};

TEST(SaveGameBody, NineZeroBytesScrambleToTheKeyXorIndex)
{
    const char* key = SaveGame::Key();
    ASSERT_EQ(std::strlen(key), size_t(SaveGame::KEY_LENGTH));
    SaveGame save("", false);
    const uint8_t zeros[9] = {};
    save.AppendBody(zeros, 9);
    save.Scramble();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(save.m_Body[size_t(i)], uint8_t(uint8_t(key[i]) ^ i)) << i;
}

TEST(SaveGameBody, UnscrambleRestoresPastTheKeyAndTheByteIndexWrap)
{
    SaveGame save("", false);
    std::vector<uint8_t> plain(600);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 7 + 3);
    save.AppendBody(plain.data(), int32_t(plain.size()));
    save.Scramble();
    EXPECT_NE(save.m_Body, plain);
    save.Unscramble();
    EXPECT_EQ(save.m_Body, plain);
}

TEST(SaveGameBody, CheckWordXorsEveryFourthByte)
{
    struct Case
    {
        std::vector<uint8_t> body;
        uint32_t word;
    };
    const Case cases[] = {
        {{}, 0},
        {{0x01, 0xaa, 0xbb, 0xcc, 0x02, 0xdd, 0xee, 0xff, 0x04, 0x99}, 7},
        {{0xff}, 0xff},
        {{0x81, 0, 0, 0, 0x81}, 0},
    };
    for (const Case& c : cases)
    {
        SaveGame save("", false);
        save.AppendBody(c.body.data(), int32_t(c.body.size()));
        EXPECT_EQ(save.ComputeCheckWord(), c.word) << c.body.size();
    }
}

TEST(SaveGameBody, TimeFromPathReadsTheDigitsAfterThePrefix)
{
    struct Case
    {
        const char* path;
        uint32_t time;
    };
    const Case cases[] = {
        {"Save\\Bkn2000A.sve", 0},     {"Save\\Bkn20001000.sve", 1000}, {"Save\\BKN2000999.SVE", 999},
        {"Save\\Bkn2000", 0},          {"Save\\Bkn", 0},                {"", 0},
        {nullptr, 0},                  {"Save\\Bkn200099999999999.sve", UINT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveTimeFromPath(c.path), c.time) << (c.path ? c.path : "null");
}

TEST_F(SaveGameTest, SaveScanLoadRestoresTheWholeCareer)
{
    PlayAWhile();
    const std::vector<uint8_t> before = CareerBytes();
    uint32_t time = 0;
    {
        SaveGameList list;
        time = list.Save("Slot one", "World A, race 2", false);
    }
    EXPECT_EQ(time, 5000u);
    EXPECT_TRUE(sys_IsRegularFile(SaveFile("Bkn20005000.sve").c_str()));

    m_Player->Reset();
    m_Progress->Reset();
    g_GameDataSettings.iDifficulty = 0;
    ASSERT_NE(CareerBytes(), before);

    SaveGameList list;
    list.Scan();
    ASSERT_EQ(list.Count(), 1);
    const SaveGame* found = list.Find("SLOT ONE", time);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->m_Description.c_str(), "World A, race 2");
    EXPECT_EQ(list.Find("Slot one", time + 1), nullptr);
    ASSERT_TRUE(list.Load("slot one", time));
    EXPECT_EQ(CareerBytes(), before);
    EXPECT_STREQ(m_Player->m_DriverName.c_str(), "Dee Mortis");
    EXPECT_EQ(m_Player->GetGarageCount(), 2);
    EXPECT_EQ(m_Progress->GetCurrentRaceIndex(), 1);
    EXPECT_EQ(g_GameDataSettings.iDifficulty, 2);
    EXPECT_EQ(g_GameDataSettings.iGameState, SaveGameList::GAMESTATE_UI);
    EXPECT_EQ(g_GameDataSettings.iRequestedGameState, SaveGameList::GAMESTATE_UI);
    EXPECT_EQ(g_GameDataSettings.iPlayMode, SaveGameList::PLAY_MODE_SINGLE);
}

TEST_F(SaveGameTest, AutosaveSortsFirstThenOldestToNewest)
{
    SaveGameList list;
    s_Now = 1000;
    EXPECT_EQ(list.Save("late", "", false), 1000u);
    s_Now = 999;
    EXPECT_EQ(list.Save("early", "", false), 999u);
    s_Now = 2000;
    EXPECT_EQ(list.Save("auto", "", true), 2000u);
    EXPECT_TRUE(sys_IsRegularFile(SaveFile("Bkn2000A.sve").c_str()));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Save\\Bkn2000A.sve", "Save\\Bkn2000999.sve",
                                                  "Save\\Bkn20001000.sve"}));
}

TEST_F(SaveGameTest, AnotherAutosaveReplacesTheFileAndTheListEntry)
{
    SaveGameList list;
    s_Now = 10;
    list.Save("first", "", true);
    s_Now = 11;
    list.Save("second", "", true);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_NE(list.Find("second", 11), nullptr);
    SaveGameList fresh;
    fresh.Scan();
    ASSERT_EQ(fresh.Count(), 1);
    EXPECT_STREQ(fresh.GetNext(true)->m_Name.c_str(), "second");
}

TEST_F(SaveGameTest, EveryWriteGoesThroughTheAtomicWriter)
{
    static std::vector<std::string> s_Targets;
    s_Targets.clear();
    sys_SetAtomicWriteHook([](const char*, const char* path) { s_Targets.emplace_back(path); });
    SaveGameList list;
    const uint32_t time = list.Save("x", "", true);
    sys_SetAtomicWriteHook(nullptr);
    EXPECT_NE(time, 0u);
    ASSERT_EQ(s_Targets.size(), 1u);
    EXPECT_EQ(s_Targets[0], SaveFile("Bkn2000A.sve"));
}

TEST_F(SaveGameTest, AnotherCountrysSaveIsUnlistedAndStays)
{
    g_GameDataSettings.iCountry = 2;
    SaveGameList().Save("uk", "", false);
    EXPECT_EQ(Listed().size(), 1u);
    g_GameDataSettings.iCountry = 6;
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(sys_IsRegularFile(SaveFile("Bkn20005000.sve").c_str()));
    EXPECT_FALSE(sys_PathExists((SaveFile("Bkn20005000.sve") + ".bad").c_str()));
}

TEST_F(SaveGameTest, OnlyEveryFourthBodyByteIsGuarded)
{
    struct Case
    {
        size_t offset;
        bool listed;
    };
    for (const Case c : {Case{1, true}, Case{4, false}})
    {
        SCOPED_TRACE(c.offset);
        TempLog log;
        SaveGameList().Save("s", "", false);
        const std::string path = SaveFile("Bkn20005000.sve");
        std::vector<uint8_t> bytes = ReadFile(path);
        const size_t bodyAt = size_t(SaveGame::HEADER_FIXED_BYTES) + 1;  // the name "s"
        ASSERT_GT(bytes.size(), bodyAt + c.offset);
        bytes[bodyAt + c.offset] ^= 0x5a;
        WriteSave("Bkn20005000.sve", bytes);
        EXPECT_EQ(Listed().size(), c.listed ? 1u : 0u);
        EXPECT_EQ(sys_PathExists((path + ".bad").c_str()), !c.listed);
        EXPECT_EQ(log.Count("moved aside"), c.listed ? 0 : 1);
        sys_DeleteFile((path + ".bad").c_str());
    }
}

TEST_F(SaveGameTest, DamagedHeadersAreRefusedAndMovedAside)
{
    const std::string desc(600, 'd');
    const std::string name511(511, 'n');
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> longBody = Header(12, 1, "n", 0, "", 100, 0);
    longBody.resize(longBody.size() + 99);
    const Case cases[] = {
        {"another version", Header(11, 1, "n", 0, "", 0, 0)},
        {"a name of 512", Header(12, 512, std::string(512, 'n'), 0, "", 0, 0)},
        {"a description of 600", Header(12, 1, "n", 600, desc, 0, 0)},
        {"a name length past the file", Header(12, 300, "n", 0, "", 0, 0)},
        {"a body past the file", longBody},
        {"a body length past any file", Header(12, 511, name511, 0, "", 0xffffffff, 0)},
        {"a cut header", std::vector<uint8_t>{12, 0, 0, 0, 0, 0}},
        {"a wrong check word", Header(12, 1, "n", 0, "", 0, 9)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempLog log;
        WriteSave("Bkn20001.SVE", c.bytes);
        EXPECT_TRUE(Listed().empty());
        EXPECT_TRUE(sys_PathExists((SaveFile("Bkn20001.SVE") + ".bad").c_str()));
        EXPECT_FALSE(sys_PathExists(SaveFile("Bkn20001.SVE").c_str()));
        EXPECT_EQ(log.Count("Saved game"), 1);
    }
}

TEST_F(SaveGameTest, LongestTextsAndAnyCaseExtensionAreRead)
{
    // An empty body with check word 0 is a valid header; a save made here has 511-character texts.
    WriteSave("bkn20007.SvE", Header(12, 511, std::string(511, 'n'), 0, "", 0, 0));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Save\\bkn20007.SvE"});
    SaveGameList list;
    EXPECT_NE(list.Save(std::string(511, 'a').c_str(), std::string(511, 'b').c_str(), false), 0u);
    EXPECT_EQ(list.Save(std::string(512, 'a').c_str(), "", false), 0u);
}

TEST_F(SaveGameTest, RefusedBodiesLeaveTheCareerUntouched)
{
    struct Case
    {
        const char* what;
        int32_t difficulty, state, mode;
    };
    const Case cases[] = {
        {"difficulty 3", 3, 4, 1}, {"difficulty -1", -1, 4, 1}, {"state 7", 1, 7, 1}, {"play mode 2", 1, 4, 2},
    };
    PlayAWhile();
    g_GameDataSettings.iDifficulty = 1;
    g_GameDataSettings.iGameState = 7;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteBodyTail(c.difficulty, c.state, c.mode, "bad", 77);
        // A different career is live while the load is tried.
        m_Player->m_uCredits = 9;
        const std::vector<uint8_t> live = CareerBytes();
        SaveGameList list;
        list.Scan();
        ASSERT_NE(list.Find("bad", 77), nullptr);
        EXPECT_FALSE(list.Load("bad", 77));
        EXPECT_EQ(CareerBytes(), live);
        EXPECT_EQ(g_GameDataSettings.iDifficulty, 1);
        EXPECT_EQ(g_GameDataSettings.iGameState, 7);
        EXPECT_TRUE(sys_PathExists((SaveFile("Bkn200077.sve") + ".bad").c_str()));
        EXPECT_EQ(list.Find("bad", 77), nullptr);
        m_Player->m_uCredits = 123456;
    }
}

TEST_F(SaveGameTest, CutBodyWithAGoodCheckWordLeavesTheCareerUntouched)
{
    PlayAWhile();
    const std::vector<uint8_t> full = CareerBytes();
    SaveGame save("Save\\Bkn200088.sve", false);
    save.m_Name = "cut";
    save.m_uTimeStamp = 88;
    save.AppendBody(full.data(), int32_t(full.size() / 2));
    ASSERT_TRUE(save.Write());
    m_Player->m_uCredits = 1;
    const std::vector<uint8_t> live = CareerBytes();
    SaveGameList list;
    list.Scan();
    EXPECT_FALSE(list.Load("cut", 88));
    EXPECT_EQ(CareerBytes(), live);
}

TEST_F(SaveGameTest, ListOperations)
{
    SaveGameList list;
    EXPECT_EQ(list.GetNext(true), nullptr);
    EXPECT_STREQ(list.m_Pattern.c_str(), "Save\\*.sve");
    EXPECT_FALSE(list.Load("none", 1));
    s_Now = 1;
    list.Save("a", "", false);
    s_Now = 2;
    list.Save("b", "", false);
    EXPECT_STREQ(list.GetNext(true)->m_Name.c_str(), "a");
    EXPECT_STREQ(list.GetNext(false)->m_Name.c_str(), "b");
    EXPECT_EQ(list.GetNext(false), nullptr);
    EXPECT_STREQ(list.GetNext(true)->m_Name.c_str(), "a");

    list.Delete(list.Find("a", 1));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(sys_PathExists(SaveFile("Bkn20001.sve").c_str()));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Save\\Bkn20002.sve"});

    // Gone behind the list's back: the load fails and the entry goes.
    sys_DeleteFile(SaveFile("Bkn20002.sve").c_str());
    sys_ClearPathCache();
    EXPECT_FALSE(list.Load("b", 2));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(SaveGameTest, WithoutACareerNothingIsSaved)
{
    RaceProgress* progress = g_pRaceProgress;
    g_pRaceProgress = nullptr;
    SaveGameList list;
    EXPECT_EQ(list.Save("x", "", false), 0u);
    EXPECT_EQ(list.Count(), 0);
    g_pRaceProgress = progress;
}
} // namespace
