/*
 * These tests write, list, load and damage saved careers in a temporary user folder. A save is a
 * header with name, description, time and check word, followed by a scrambled body: player record,
 * race progress, then difficulty, game state and play mode. The fixture builds a small database
 * with two cars and three races, points the global pointers at it and drives time through a fake
 * clock, since the time becomes part of the file name. Scanning a folder also changes it, because
 * a refused file is renamed with .bad on the end. Most load tests compare the career's serialized
 * bytes before and after, which shows both a full restore and an untouched career.
 */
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
// SetClock takes a plain function, which can carry no state, so the time it reports lives in this
// static. Tests set it just before a save to choose the file name.
uint32_t s_Now = 0;
uint32_t FakeClock() { return s_Now; }

// Writes the low byte first whatever the machine's byte order: 1234, or 0x4d2, becomes d2 04 00
// 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A file header as the reader expects it, with lengths that may lie.
std::vector<uint8_t> Header(int32_t version, uint32_t nameLength, const std::string& name, uint32_t descLength,
                            const std::string& desc, uint32_t bodyLength, uint32_t check)
{
    // Seven four-byte words make 28 bytes, with the two texts between them and no terminators, so
    // a one-letter name gives a header of 29. The lengths are passed apart from the texts so that
    // a test can make them disagree.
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
    // The player goes before the progress, and reading has to keep this order because nothing in
    // the stream marks where one ends.
    player.Serialize(stream);
    progress.Serialize(stream);
    // The cast is unchecked, so callers must pass a MemorySerializer. The result is a copy and
    // outlives the stream.
    const MemorySerializer& m = static_cast<MemorySerializer&>(stream);
    return std::vector<uint8_t>(m.GetData(), m.GetData() + m.GetSize());
}

// Holds a complete small game around one player. The database, the progress built on it and the
// player are made in that order, and the global pointers are swapped in for the length of a test.
class SaveGameTest : public GameDataFixture
{
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        s_Now = 5000;
        SaveGameList::SetClock(FakeClock);
        // All the files are put in place before Mount, and Mount comes before the database that
        // reads them.
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"");
        // World A has two races and world B one, so SetCurrent(0, 0) is a1 and SetCurrent(0, 1) is
        // a2.
        Put("races.txt", "RACE \"a1\" NAME \"a1\" TRACK \"t\" RACE_ID 1 END\n"
                         "RACE \"a2\" NAME \"a2\" TRACK \"t\" RACE_ID 2 END\n"
                         "RACE \"b1\" NAME \"b1\" TRACK \"t\" RACE_ID 1 END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"a1\" WORLD \"A\" END\nRACE \"a2\" WORLD \"A\" END\n"
                                         "RACE \"b1\" WORLD \"B\" END\n");
        Put("Car_Descriptor.txt", "CAR NAME \"Hearse\" DESCRIPTOR \"hearse.txt\" END\n"
                                  "CAR NAME \"Kestrel4\" DESCRIPTOR \"kestrel.txt\" END\n");
        // The strings pair with the two descriptors by position, so two empty records are enough
        // to leave the descriptors' texts alone.
        Put("text/Car_Strings_UK.txt", "CAR END\nCAR END\n");
        Put("cars/Hearse/hearse.txt", "x");
        Put("cars/Kestrel4/kestrel.txt", "x");
        Put("difficulty.txt", "END");
        Mount();
        m_Db = std::make_unique<BleakDB>("Options.txt");
        // The earlier globals are kept so that TearDown can put them back.
        m_SavedDb = g_pBleakDB;
        m_SavedPlayerDb = g_pPlayerDB;
        m_SavedProgress = g_pRaceProgress;
        g_pBleakDB = g_pPlayerDB = m_Db.get();
        m_Progress = std::make_unique<RaceProgress>(m_Db.get());
        g_pRaceProgress = m_Progress.get();
        m_Player = new PlayerInfo();
        // The player joins the database's list and is not deleted by this class; m_Player is just
        // a shortcut to it.
        m_Db->m_Players.Append(m_Player);
    }
    void TearDown() override
    {
        SaveGameList::SetClock(nullptr);
        // The globals are put back before the objects go, so that none points at freed memory. The
        // progress goes before the database it was built on.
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
        // The garage takes descriptor file names, while m_CarName above takes the car's NAME.
        m_Player->AddCarToGarage("hearse.txt");
        m_Player->AddCarToGarage("kestrel.txt");
        EXPECT_TRUE(m_Progress->SetCurrent(0, 0));
        m_Progress->RecordLapTime(42.5f);
        m_Progress->CompleteCurrentRace();
        EXPECT_TRUE(m_Progress->SetCurrent(0, 1));
        // Difficulty is not part of CareerBytes; a save stores it behind the career, so tests
        // check it separately.
        g_GameDataSettings.iDifficulty = 2;
    }
    // Just the player and the progress, without the three values that end a save's body. Two equal
    // results mean equal careers as far as a save can tell.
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
        // This writes past the sys layer, whose path cache could still hold what it knew before,
        // so the cache is cleared after it.
        m_Folders.WriteUser("Save/" + name, bytes);
        sys_ClearPathCache();
    }
    std::vector<std::string> Listed()
    {
        // Uses a new list each time, so the answer comes from the disk and not from entries in
        // memory. Calling it has an effect: Scan moves damaged files aside.
        SaveGameList list;
        list.Scan();
        std::vector<std::string> out;
        // GetNext(true) starts from the first entry, GetNext(false) goes on from the last one
        // returned, and null ends the walk.
        for (SaveGame* s = list.GetNext(true); s; s = list.GetNext(false))
            out.emplace_back(s->m_Path.c_str());
        return out;
    }
    // A save of this career whose body ends with the given difficulty, state and play mode (and any
    // bytes after them).
    void WriteBodyTail(int32_t difficulty, int32_t state, int32_t mode, const char* name, uint32_t time,
                       const std::vector<uint8_t>& after = {})
    {
        // Builds the body by hand so that values the game would not save can be written with a
        // correct check word.
        MemorySerializer body(Serializer::MODE_WRITE);
        Bytes(body, *m_Player, *m_Progress);
        body.WriteInt32(&difficulty);
        body.WriteInt32(&state);
        body.WriteInt32(&mode);
        if (!after.empty())
            body.WriteBytes(after.data(), int32_t(after.size()));
        // The time stands both in the file name and in the header: 77 gives Bkn200077.sve.
        SaveGame save((std::string("Save\\Bkn2000") + std::to_string(time) + ".sve").c_str(), false);
        save.m_Name = name;
        save.m_uTimeStamp = time;
        save.AppendBody(body.GetData(), body.GetSize());
        // A fatal assertion in a helper returns from the helper alone; the calling test goes on.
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
    // XOR with zero leaves the mask itself, so the scrambled bytes are the key's characters XORed
    // with their positions.
    const uint8_t zeros[9] = {};
    save.AppendBody(zeros, 9);
    save.Scramble();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(save.m_Body[size_t(i)], uint8_t(uint8_t(key[i]) ^ i)) << i;
}

TEST(SaveGameBody, UnscrambleRestoresPastTheKeyAndTheByteIndexWrap)
{
    SaveGame save("", false);
    // 600 bytes take the index past 255 twice, at 256 and at 512, where it wraps if held in one
    // byte.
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
    // Bytes 0, 4, 8 and so on count. In the second row these are 1, 2 and 4, which XOR to 7, and
    // 0xdd or 0x99 change nothing. In the last row two equal bytes cancel to 0, the same word as
    // an empty body.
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
    // The digits after Bkn2000 are the time, so Bkn20001000 gives 1000 and not 20001000. The
    // prefix matches in any case. An autosave has A there and reads as 0, as do a bare prefix, an
    // empty path and null; too many digits stop at UINT32_MAX.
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
        // The saving list ends with this block, so the load below can rely on the file alone.
        SaveGameList list;
        time = list.Save("Slot one", "World A, race 2", false);
    }
    EXPECT_EQ(time, 5000u);
    EXPECT_TRUE(sys_IsRegularFile(SaveFile("Bkn20005000.sve").c_str()));

    m_Player->Reset();
    m_Progress->Reset();
    g_GameDataSettings.iDifficulty = 0;
    // Without this check a load that did nothing could still pass.
    ASSERT_NE(CareerBytes(), before);

    SaveGameList list;
    list.Scan();
    ASSERT_EQ(list.Count(), 1);
    // Names match without regard to case, but the time has to be exact, so one second more finds
    // nothing.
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
    // The newer one is saved first, and 1000 sorts before 999 as text, so neither the order of
    // saving nor that of names gives the expected list.
    s_Now = 1000;
    EXPECT_EQ(list.Save("late", "", false), 1000u);
    s_Now = 999;
    EXPECT_EQ(list.Save("early", "", false), 999u);
    // The newest time of the three, yet listed first, because its file name carries no digits.
    s_Now = 2000;
    EXPECT_EQ(list.Save("auto", "", true), 2000u);
    EXPECT_TRUE(sys_IsRegularFile(SaveFile("Bkn2000A.sve").c_str()));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Save\\Bkn2000A.sve", "Save\\Bkn2000999.sve",
                                                  "Save\\Bkn20001000.sve"}));
}

TEST_F(SaveGameTest, AnotherAutosaveReplacesTheFileAndTheListEntry)
{
    SaveGameList list;
    // Every autosave has the same file name whatever the time, so the second one takes the place
    // of the first, both in this list and on disk.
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
    // The hook is a plain function pointer, so the lambda may capture nothing; a static can be
    // used without capture. It is cleared because it would keep its contents if the test ran again
    // in the same process.
    static std::vector<std::string> s_Targets;
    s_Targets.clear();
    sys_SetAtomicWriteHook([](const char*, const char* path) { s_Targets.emplace_back(path); });
    SaveGameList list;
    const uint32_t time = list.Save("x", "", true);
    // Removed before the assertions, since a fatal one would return early and leave the hook set
    // for later tests.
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
    // Under another country the file is left out of the list but keeps its name, unlike a damaged
    // one, which would get .bad.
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
    // Offset 4 is a multiple of four and enters the check word; offset 5 does not, so its damage
    // goes unnoticed.
    for (const Case c : {Case{5, true}, Case{4, false}})
    {
        SCOPED_TRACE(c.offset);
        TempLog log;
        SaveGameList().Save("s", "", false);
        const std::string path = SaveFile("Bkn20005000.sve");
        std::vector<uint8_t> bytes = ReadFile(path);
        // The name "s"; body byte 5 is a letter of the driver's name, which reads as another letter.
        const size_t bodyAt = size_t(SaveGame::HEADER_FIXED_BYTES) + 1;
        // The body starts after the fixed part plus one byte for the name, as the description is
        // empty. The assertion keeps the write below inside the file.
        ASSERT_GT(bytes.size(), bodyAt + c.offset);
        bytes[bodyAt + c.offset] ^= 0x5a;
        WriteSave("Bkn20005000.sve", bytes);
        EXPECT_EQ(Listed().size(), c.listed ? 1u : 0u);
        EXPECT_EQ(sys_PathExists((path + ".bad").c_str()), !c.listed);
        EXPECT_EQ(log.Count("moved aside"), c.listed ? 0 : 1);
        // Removed so that a .bad from one round cannot satisfy or spoil the next.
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
    // The header promises 100 body bytes and 99 follow, the smallest shortfall.
    std::vector<uint8_t> longBody = Header(12, 1, "n", 0, "", 100, 0);
    longBody.resize(longBody.size() + 99);
    // Each row breaks one thing in a header that is otherwise accepted. 512 is one more than the
    // longest text. With a 511-letter name the body starts at 539, and adding 0xffffffff in 32
    // bits would wrap to 538, which seems to fit the file. An empty body's check word is 0, so 9
    // is wrong.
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
        // One line per refused file, so neither silence nor a repeated report passes.
        EXPECT_EQ(log.Count("Saved game"), 1);
    }
}

TEST_F(SaveGameTest, LongestTextsAndAnyCaseExtensionAreRead)
{
    SaveGameList list;
    // 511 characters is the limit for both texts. One more makes Save return 0 and write no file
    // rather than cut the text.
    EXPECT_NE(list.Save(std::string(511, 'a').c_str(), std::string(511, 'b').c_str(), false), 0u);
    EXPECT_EQ(list.Save(std::string(512, 'a').c_str(), "", false), 0u);
    const std::vector<uint8_t> bytes = ReadFile(SaveFile("Bkn20005000.sve"));
    sys_DeleteFile(SaveFile("Bkn20005000.sve").c_str());
    // The same bytes under a new name, since the extension matches in any case and the listed path
    // keeps the file's own spelling.
    WriteSave("bkn20007.SvE", bytes);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Save\\bkn20007.SvE"});
}

// Bodies that read but hold what the game never saves: each is left out of the list and moved aside
// with one log line giving the reason, and a load of it, were the file swapped after the scan,
// leaves the career as it was. A good save beside them still loads and saves.
TEST_F(SaveGameTest, BodiesTheGameNeverWritesAreRefused)
{
    // The damage function may be null, for rows whose fault lies in the three closing values or
    // after them. The reason is a piece of the expected log line.
    struct Case
    {
        const char* what;
        const char* reason;
        void (*damage)(PlayerInfo&, RaceProgress&);
        int32_t difficulty, state, mode;
        std::vector<uint8_t> after;
    };
    // 1, 4, 1 are accepted closing values, so each row has a single fault. The garage holds two
    // cars, so index 2 is the first past its end.
    const Case cases[] = {
        {"player flag 1", "player flag", [](PlayerInfo& p, RaceProgress&) { p.m_PlayerFlag = 1; }, 1, 4, 1, {}},
        {"player flag -1", "player flag", [](PlayerInfo& p, RaceProgress&) { p.m_PlayerFlag = -1; }, 1, 4, 1, {}},
        {"player flag 2", "player flag", [](PlayerInfo& p, RaceProgress&) { p.m_PlayerFlag = 2; }, 1, 4, 1, {}},
        {"laps -1", "count below 0", [](PlayerInfo& p, RaceProgress&) { p.m_iLaps = -1; }, 1, 4, 1, {}},
        {"career rewards -1", "count below 0", [](PlayerInfo& p, RaceProgress&) { p.m_iCareerRewardCount = -1; }, 1,
         4, 1, {}},
        {"slots bought -1", "upgrade value below 0",
         [](PlayerInfo& p, RaceProgress&) { p.m_OwnUpgrades.Category[UPGRADE_ARMOUR].iSlotsBought = -1; }, 1, 4, 1, {}},
        {"a car not in the list", "not in the car list",
         [](PlayerInfo& p, RaceProgress&) { p.m_CarName = "Chariot"; }, 1, 4, 1, {}},
        {"a garage car not in the list", "garage car that is not in the car list",
         [](PlayerInfo& p, RaceProgress&) { p.AddCarToGarage("chariot.txt"); }, 1, 4, 1, {}},
        {"garage index past the garage", "garage index",
         [](PlayerInfo& p, RaceProgress&) { p.m_iGarageIndex = 2; }, 1, 4, 1, {}},
        {"garage-upgrades flag 2", "garage-upgrades flag",
         [](PlayerInfo& p, RaceProgress&) { p.m_bGarageUpgrades = 2; }, 1, 4, 1, {}},
        {"attempts -1", "attempt or win count",
         [](PlayerInfo&, RaceProgress& r) { r.GetCurrentRaceStats()->iAttempts = -1; }, 1, 4, 1, {}},
        {"available flag 7", "available flag",
         [](PlayerInfo&, RaceProgress& r) { r.GetCurrentRaceStats()->bAvailable = 7; }, 1, 4, 1, {}},
        {"difficulty 3", "difficulty", nullptr, 3, 4, 1, {}},
        {"difficulty -1", "difficulty", nullptr, -1, 4, 1, {}},
        {"state 7", "game state", nullptr, 1, 7, 1, {}},
        {"play mode 2", "play mode", nullptr, 1, 4, 2, {}},
        {"a byte after the play mode", "bytes after", nullptr, 1, 4, 1, {0}},
    };
    PlayAWhile();
    m_Player->m_CarName = "hearse";  // the car list's names match without regard to case
    g_GameDataSettings.iDifficulty = 1;
    // A state that a save may not hold, so a refused load that changed it to the saved 4 or to its
    // own choice would show.
    g_GameDataSettings.iGameState = 7;
    WriteBodyTail(1, 4, 1, "good", 50);
    const std::string good = SaveFile("Bkn200050.sve");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The damaged career is written as the writer would write it, then the live one is restored.
        const std::vector<uint8_t> live = CareerBytes();
        if (c.damage)
            c.damage(*m_Player, *m_Progress);
        WriteBodyTail(c.difficulty, c.state, c.mode, "bad", 77, c.after);
        {
            MemorySerializer in(Serializer::MODE_READ);
            // The serializer reads from live's memory, which therefore has to stay as it is until
            // both reads are done.
            in.SetBuffer(live.data(), int32_t(live.size()));
            ASSERT_TRUE(m_Player->Serialize(in));
            ASSERT_TRUE(m_Progress->Serialize(in));
        }
        // Confirms that the damage is undone, so that the comparisons below start from a sound
        // career.
        ASSERT_EQ(CareerBytes(), live);
        const std::string bad = SaveFile("Bkn200077.sve");
        const std::vector<uint8_t> badBytes = ReadFile(bad);

        TempLog log;
        EXPECT_EQ(Listed(), std::vector<std::string>{"Save\\Bkn200050.sve"});
        EXPECT_EQ(log.Count("Saved game \"" + bad + "\" "), 1);
        EXPECT_EQ(log.Count(c.reason), 1);
        // The refused file is kept byte for byte under its new name.
        EXPECT_EQ(ReadFile(bad + ".bad"), badBytes);
        EXPECT_FALSE(sys_PathExists(bad.c_str()));
        EXPECT_EQ(CareerBytes(), live);

        // Swapped in after the scan: the load refuses it whole.
        SaveGameList list;
        // The scan sees the good file and lists it; the damaged bytes replace it only afterwards,
        // so Load has to check the file again.
        list.Scan();
        const std::vector<uint8_t> goodBytes = ReadFile(good);
        WriteSave("Bkn200050.sve", badBytes);
        EXPECT_FALSE(list.Load("good", 50));
        EXPECT_EQ(CareerBytes(), live);
        EXPECT_EQ(g_GameDataSettings.iDifficulty, 1);
        EXPECT_EQ(g_GameDataSettings.iGameState, 7);
        // A failed load also drops the entry, so the list no longer offers that save.
        EXPECT_EQ(list.Find("good", 50), nullptr);
        EXPECT_EQ(ReadFile(good + ".bad"), badBytes);
        // The good file returns and both .bad files go, so each row starts from the same folder.
        WriteSave("Bkn200050.sve", goodBytes);
        sys_DeleteFile((bad + ".bad").c_str());
        sys_DeleteFile((good + ".bad").c_str());
    }

    // The good save still loads, and saves again to the same body.
    SaveGameList list;
    list.Scan();
    ASSERT_TRUE(list.Load("good", 50));
    EXPECT_EQ(m_Player->m_PlayerFlag, 0);
    EXPECT_EQ(g_pBleakDB->FindLocalPlayer(), m_Player);
    s_Now = 60;
    ASSERT_EQ(list.Save("again", "", false), 60u);
    SaveGame first("Save\\Bkn200050.sve", true);
    SaveGame second("Save\\Bkn200060.sve", true);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    // Name and time are in the header, so two saves of one career differ there and not in the
    // body.
    EXPECT_EQ(first.m_Body, second.m_Body);
}

TEST_F(SaveGameTest, CutBodyWithAGoodCheckWordLeavesTheCareerUntouched)
{
    PlayAWhile();
    const std::vector<uint8_t> full = CareerBytes();
    SaveGame save("Save\\Bkn200088.sve", false);
    save.m_Name = "cut";
    save.m_uTimeStamp = 88;
    // Write computes the check word for this half, so the header and the word agree and the cut
    // shows only when the career is read.
    save.AppendBody(full.data(), int32_t(full.size() / 2));
    ASSERT_TRUE(save.Write());
    // Makes the live career differ from the saved one. A load that filled in some fields before it
    // failed would bring the old credits back.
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
    // Asking for the first entry works again after the walk has reached its end.
    EXPECT_STREQ(list.GetNext(true)->m_Name.c_str(), "a");

    // Delete takes away both the entry and the file, as the fresh scan in Listed confirms.
    list.Delete(list.Find("a", 1));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(sys_PathExists(SaveFile("Bkn20001.sve").c_str()));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Save\\Bkn20002.sve"});

    // Gone behind the list's back: the load fails and the entry goes.
    sys_DeleteFile(SaveFile("Bkn20002.sve").c_str());
    // Clears what the sys layer remembers of paths, so that the load meets the folder as it now
    // is.
    sys_ClearPathCache();
    EXPECT_FALSE(list.Load("b", 2));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(SaveGameTest, WithoutACareerNothingIsSaved)
{
    RaceProgress* progress = g_pRaceProgress;
    g_pRaceProgress = nullptr;
    SaveGameList list;
    // Zero is how Save reports failure, and a failed save adds no entry to the list.
    EXPECT_EQ(list.Save("x", "", false), 0u);
    EXPECT_EQ(list.Count(), 0);
    g_pRaceProgress = progress;
}
} // namespace
