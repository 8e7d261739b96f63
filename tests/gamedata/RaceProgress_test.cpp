/*
 * Builds small race databases from generated text files and checks the career table that
 * RaceProgress makes of them: grouping by world, opening of races, records, saved data and the
 * unlocks file. Build writes the data files, mounts them, loads the database and then the career,
 * which reads the unlocks file as it is constructed. So a test that needs such a file writes it
 * before Build, and one that calls Build again meets the file that earlier wins left. Win selects
 * a race and completes it, and Available turns a group's flags into a list to compare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/Serializer.h"
#include "platform/sys/SysFile.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/GameDataFixture.h"

namespace
{
// One race as a test describes it. Build splits it over two files: name and keywords go to
// races.txt, name and world to the strings file, joined again by the name.
struct Race
{
    std::string name;
    std::string world;
    std::string keywords;  // more of the race record, e.g. "RACE_ID 2 MISSION 1"
};

// Owns the database and the career over it. The career is given a raw pointer to the database, so
// the database has to outlive it; the order in TearDown, in Build and of the two members keeps to
// that.
class RaceProgressTest : public GameDataFixture
{
protected:
    void TearDown() override
    {
        // The career goes before the database its races point into, and both go before the base
        // fixture tears down what lies beneath them.
        m_Progress.reset();
        m_Db.reset();
        GameDataFixture::TearDown();
    }
    // A database of these races (in this order) and the career built over it.
    void Build(const std::vector<Race>& races)
    {
        // A test may call Build more than once, so the old pair is released first, in the same
        // order as in TearDown, before the data files are written anew.
        m_Progress.reset();
        m_Db.reset();
        std::string records;
        std::string strings;
        for (const Race& r : races)
        {
            // The keywords land inside the record, before END, so a test can add any field the
            // race parser knows. All races share the single track "t", written below.
            records += "RACE \"" + r.name + "\" NAME \"" + r.name + "\" TRACK \"t\" " + r.keywords + " END\n";
            strings += "RACE \"" + r.name + "\" WORLD \"" + r.world + "\" END\n";
        }
        // The files without races are the minimum that goes with the list: options, the one track,
        // and car and difficulty data with no entries.
        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"");
        Put("races.txt", records);
        Put("text/Races_Strings_UK.txt", strings);
        Put("Car_Descriptor.txt", "");
        Put("text/Car_Strings_UK.txt", "");
        Put("difficulty.txt", "END");
        Mount();
        // The order matters: the database loads from the mounted files, and the career takes its
        // groups from the loaded database.
        m_Db = std::make_unique<BleakDB>("Options.txt");
        m_Progress = std::make_unique<RaceProgress>(m_Db.get());
    }
    std::string UnlocksPath() const { return Root() + "/user/218UCI.dat"; }
    void WriteUnlocks(const std::vector<uint8_t>& bytes) const { m_Folders.WriteUser("218UCI.dat", bytes); }
    std::vector<uint8_t> ReadFile(const std::string& path) const
    {
        std::vector<uint8_t> data;
        sys_ReadWholeFile(path.c_str(), data);
        return data;
    }
    // Gives the available flag of each race in group g, in group order. A group that does not
    // exist gives an empty list, so a comparison fails instead of the test crashing.
    std::vector<int> Available(int32_t g) const
    {
        std::vector<int> out;
        const RaceGroup* group = m_Progress->GetGroup(g);
        for (uint32_t r = 0; group && r < group->uRaceCount; ++r)
            out.push_back(group->Races[r].bAvailable);
        return out;
    }
    // Makes the race current and completes it, returning what CompleteCurrentRace says: true when
    // that win finishes the career. SetCurrent accepts closed races and locked groups too, so
    // tests can win in any order.
    bool Win(int32_t g, int32_t r)
    {
        EXPECT_TRUE(m_Progress->SetCurrent(g, r));
        return m_Progress->CompleteCurrentRace();
    }

    std::unique_ptr<BleakDB> m_Db;
    std::unique_ptr<RaceProgress> m_Progress;
};

// Worlds become groups in order of first appearance, even when their races are interleaved: a3
// comes after b1, yet is the third race of A. RACE_ID values are bits of the group's mask, so A is
// complete at 1 | 2 | 4 = 7. The dependency 3 of a3 is such a mask as well: bits 1 and 2, that is
// a1 and a2.
const std::vector<Race> kTwoWorlds = {
    {"a1", "A", "RACE_ID 1"}, {"a2", "A", "RACE_ID 2"}, {"b1", "B", "RACE_ID 1"},
    {"a3", "A", "RACE_ID 4 RACE_DEPENDENCY 3"}, {"b2", "B", "RACE_ID 2"}, {"free", "A", "TYPE 64"},
};

// Puts the body's length before it as four bytes, lowest first, which is how the unlocks file
// starts. A body of 8 bytes gives 8, 0, 0, 0 and then the body.
std::vector<uint8_t> UnlocksFile(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes = {uint8_t(body.size()), uint8_t(body.size() >> 8), uint8_t(body.size() >> 16),
                                  uint8_t(body.size() >> 24)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}
} // namespace

TEST_F(RaceProgressTest, WorldsBecomeGroupsWithOnlyTheFirstRaceOpen)
{
    Build(kTwoWorlds);
    ASSERT_EQ(m_Progress->GetGroupCount(), 2);
    EXPECT_EQ(m_Progress->GetRaceCount(), 5) << "type 64 is left out";
    EXPECT_STREQ(m_Progress->GetGroup(0)->Name, "A");
    EXPECT_STREQ(m_Progress->GetGroup(1)->Name, "B");
    EXPECT_TRUE(m_Progress->GetGroup(0)->bUnlocked);
    EXPECT_FALSE(m_Progress->GetGroup(1)->bUnlocked);
    EXPECT_EQ(Available(0), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(Available(1), (std::vector<int>{0, 0}));
    // Position 2 in group A is a3, which stands fourth in the database because b1 lies between.
    // The two indices differ as soon as worlds interleave.
    EXPECT_EQ(m_Progress->GetRaceIndex(0, 2), 3) << "the position in the database's list";
    EXPECT_EQ(m_Progress->GetRaceIndex(1, 2), -1);
    EXPECT_EQ(m_Progress->GetGroup(2), nullptr);
}

// Only races a player can win join the career: a race that network games alone run (a network type
// and no win condition) would make a world that no single-player run can ever finish.
TEST_F(RaceProgressTest, RacesForNetworkGamesAloneStayOutOfTheCareer)
{
    // Bits 1, 2 and 4 are win conditions, 0x10 and 0x40 network types. So 0x14 is 4 with 0x10 and
    // joins, while 0x50 is both network types without a win condition and stays out. Type 0 has
    // neither and joins.
    const struct
    {
        const char* name;
        int type;
        bool inCareer;
    } kCases[] = {
        {"laps", 4, true},           {"quota", 1, true},         {"wasting", 2, true},
        {"none", 0, true},           {"lapsAndNetRace", 0x14, true}, {"lapsAndNetOther", 0x44, true},
        {"netRaceOnly", 0x10, false}, {"netOtherOnly", 0x40, false}, {"netBoth", 0x50, false},
    };
    std::vector<Race> races;
    std::vector<std::string> expected;
    for (const auto& c : kCases)
    {
        // Each in its own world after the first, so that a network race would open a group of its own.
        races.push_back({c.name, std::string("W") + c.name, "TYPE " + std::to_string(c.type)});
        if (c.inCareer)
            expected.push_back(c.name);
    }
    Build(races);
    // Collected group by group, which equals database order here because no two races share a
    // world. The comparison therefore checks order as well as membership.
    std::vector<std::string> career;
    for (int32_t g = 0; g < m_Progress->GetGroupCount(); ++g)
    {
        const RaceGroup* group = m_Progress->GetGroup(g);
        for (uint32_t r = 0; r < group->uRaceCount; ++r)
            career.push_back(group->Races[r].pRace->m_Name.c_str());
    }
    EXPECT_EQ(career, expected);
    EXPECT_EQ(m_Progress->GetRaceCount(), int32_t(expected.size()));
    EXPECT_EQ(m_Progress->GetGroupCount(), int32_t(expected.size())) << "no world of network races alone";
}

TEST_F(RaceProgressTest, WinningAWorldOpensTheNextAndTheLastWinsTheCareer)
{
    Build(kTwoWorlds);
    // The argument is a3's position in the current group, not its place in the database. The
    // dependency needs all its bits: after a1 the mask is 1, and 1 & 3 is not 3; after a2 it is 3
    // and the answer turns.
    EXPECT_FALSE(m_Progress->AreDependenciesMet(2)) << "a3 needs a1 and a2";
    EXPECT_FALSE(Win(0, 0));
    EXPECT_FALSE(m_Progress->AreDependenciesMet(2));
    EXPECT_FALSE(Win(0, 1));
    EXPECT_TRUE(m_Progress->AreDependenciesMet(2));
    EXPECT_FALSE(m_Progress->GetGroup(1)->bUnlocked);
    EXPECT_FALSE(Win(0, 2)) << "A is complete, but B is still to come";
    EXPECT_TRUE(m_Progress->GetGroup(0)->bCompleted);
    EXPECT_TRUE(m_Progress->GetGroup(1)->bUnlocked);
    EXPECT_EQ(m_Progress->GetGroup(0)->uMask, 7u);
    EXPECT_EQ(Available(0), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(m_Progress->IsJustWon());

    // Advancing uses up the win. The first call leaves A for B, and the second finds no new win
    // and stays where it is.
    m_Progress->AdvanceToNextRace();
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 1) << "after A's last race, B's first";
    EXPECT_EQ(m_Progress->GetCurrentRaceIndex(), 0);
    m_Progress->AdvanceToNextRace();
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 1) << "only once per win";

    EXPECT_FALSE(m_Progress->IsCareerFinished());
    EXPECT_FALSE(Win(1, 0));
    EXPECT_TRUE(Win(1, 1));
    EXPECT_TRUE(m_Progress->IsCareerFinished());
    EXPECT_EQ(m_Progress->GetCurrentRaceStats()->iCompletions, 1);
    m_Progress->AdvanceToNextRace();
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 0) << "after the last group, the first";
}

TEST_F(RaceProgressTest, FreePlayWinsCountForNothing)
{
    Build(kTwoWorlds);
    // The setting is changed after Build, so it has to take effect at the win itself. Neither the
    // statistics nor the mask move, and no unlocks file is written.
    g_GameDataSettings.bFreePlay = true;
    EXPECT_FALSE(Win(0, 0));
    EXPECT_EQ(m_Progress->GetCurrentRaceStats()->iCompletions, 0);
    EXPECT_EQ(m_Progress->GetGroup(0)->uMask, 0u);
    EXPECT_FALSE(sys_PathExists(UnlocksPath().c_str()));
}

TEST_F(RaceProgressTest, RacesSharingAnIdCountForEachOther)
{
    Build({{"a1", "A", "RACE_ID 1"}, {"a2", "A", "RACE_ID 1"}, {"b1", "B", "RACE_ID 1"}});
    // Both races of A carry id 1, so a win in either sets the one bit the group needs. Completion
    // is judged by the mask, not by counting won races.
    EXPECT_FALSE(Win(0, 1));
    EXPECT_TRUE(m_Progress->GetGroup(0)->bCompleted) << "a1 never won, yet its id is in the mask";
    EXPECT_TRUE(m_Progress->GetGroup(1)->bUnlocked);
    EXPECT_EQ(m_Progress->GetFirstUncompletedRace(), &m_Progress->GetGroup(1)->Races[0]);
    EXPECT_EQ(m_Progress->GetFirstUncompletedGroup(), m_Progress->GetGroup(1));
}

TEST_F(RaceProgressTest, AMissionAmongOthersStaysClosedWhenWon)
{
    Build({{"a1", "A", "RACE_ID 1"},
           {"m", "A", "RACE_ID 2 MISSION 1"},
           {"a3", "A", "RACE_ID 4"},
           {"solo", "B", "RACE_ID 1 MISSION 1"}});
    // The win is counted, but the mission itself stays closed and a3 is not opened yet. Opening a3
    // takes the separate MarkAvailableRaces call, which still passes over the mission.
    Win(0, 1);
    EXPECT_EQ(Available(0), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(m_Progress->GetCurrentRaceStats()->iCompletions, 1);
    m_Progress->MarkAvailableRaces();
    EXPECT_EQ(Available(0), (std::vector<int>{1, 0, 1}));
    // B holds a single race, so the rule that keeps a won mission closed does not apply, and
    // winning it opens it.
    Win(1, 0);
    EXPECT_EQ(Available(1), (std::vector<int>{1})) << "the only race of its group";
}

TEST_F(RaceProgressTest, UnlockAllOpensEverythingAndDropsDependencies)
{
    Build(kTwoWorlds);
    // Changes the database as well as the table: the dependency is cleared in the race record that
    // pRace points to, so a career built later over the same database would find it gone too.
    m_Progress->UnlockAll();
    for (int32_t g = 0; g < 2; ++g)
    {
        EXPECT_TRUE(m_Progress->GetGroup(g)->bCompleted);
        EXPECT_TRUE(m_Progress->GetGroup(g)->bUnlocked);
    }
    EXPECT_EQ(m_Progress->GetGroup(0)->uMask, 7u);
    EXPECT_EQ(m_Progress->GetGroup(0)->Races[2].pRace->m_iRaceDependency, 0);
    EXPECT_EQ(Available(1), (std::vector<int>{1, 1}));
}

TEST_F(RaceProgressTest, TheFilesAbcBodyOpensThatRace)
{
    // The length 11 counts the body: a marker 0 in two bytes, the name's length 3 in four, the
    // three letters, and the end marker 0x0875 in two, low byte first. 2 + 4 + 3 + 2 = 11.
    const std::vector<uint8_t> file = {11, 0, 0, 0, 0x00, 0x00, 3, 0, 0, 0, 'a', 'b', 'c', 0x75, 0x08};
    WriteUnlocks(file);
    Build({{"a1", "A", ""}, {"x", "B", ""}, {"ABC", "B", ""}});
    EXPECT_EQ(Available(1), (std::vector<int>{0, 1})) << "names match without regard to case";
    EXPECT_FALSE(m_Progress->GetGroup(1)->bUnlocked) << "read without opening groups";
    // With true, the group flags are worked out afresh. B opens because it holds a race the file
    // names, while A, which was open from the start, closes since the file names none of its races
    // and it has no add-on.
    m_Progress->LoadUnlocks(true);
    EXPECT_TRUE(m_Progress->GetGroup(1)->bUnlocked);
    EXPECT_FALSE(m_Progress->GetGroup(0)->bUnlocked) << "open groups starts from the add-on worlds alone";
    EXPECT_EQ(ReadFile(UnlocksPath()), file);
}

TEST_F(RaceProgressTest, UnlocksOutliveTheCareerAndLeaveAddOnsOut)
{
    Build({{"a1", "A", "RACE_ID 1"}, {"a2", "A", "RACE_ID 2"}, {"add", "C", "ADDON 1"}});
    EXPECT_TRUE(m_Progress->GetGroup(1)->bUnlocked) << "an add-on opens its world";
    Win(0, 1);
    // The expected body is written with the same serializer calls the format is made of: a zero
    // marker and a name for each open race, then the end marker. a1 is listed because it was open
    // from the start, a2 because it was won, and the add-on is left out although its world is
    // open.
    MemorySerializer body(Serializer::MODE_WRITE);
    const uint16_t zero = 0;
    const uint16_t end = RaceProgress::UNLOCKS_END;
    body.WriteUInt16(&zero);
    body.WriteString("a1");
    body.WriteUInt16(&zero);
    body.WriteString("a2");
    body.WriteUInt16(&end);
    EXPECT_EQ(ReadFile(UnlocksPath()), UnlocksFile(std::vector<uint8_t>(body.GetData(), body.GetData() + body.GetSize())));

    // Reset clears the statistics, with 1.0e8 standing for no lap time yet, but the unlocks file
    // survives it and opens a2 again.
    m_Progress->Reset();
    EXPECT_EQ(Available(0), (std::vector<int>{1, 1})) << "won once, selectable in every later career";
    EXPECT_EQ(m_Progress->GetGroup(0)->Races[1].iCompletions, 0);
    EXPECT_EQ(m_Progress->GetGroup(0)->Races[1].fBestLap, 1.0e8f);
}

// Each damaged file must be renamed to .bad with its bytes unchanged, logged once, and leave the
// career as if no file existed. Several cases hold a well-formed entry for a2 before the damage,
// so a2 staying closed shows that nothing is applied from a file that is refused.
TEST_F(RaceProgressTest, ADamagedUnlocksFileIsMovedAsideAndCountsAsMissing)
{
    // Marker 0, then the length 0x0400, low byte first, which is 1024: one more character than the
    // name buffer takes. The name and end marker follow in full, so its length is the sole reason
    // to refuse it.
    std::vector<uint8_t> longName = {0, 0, 0x00, 0x04, 0, 0};  // 1024 characters
    longName.resize(longName.size() + 1024, 'a');
    longName.push_back(0x75);
    longName.push_back(0x08);
    std::vector<uint8_t> good = {0, 0, 2, 0, 0, 0, 'a', '2'};
    std::vector<uint8_t> noEnd = good;
    std::vector<uint8_t> lengthPastFile = UnlocksFile(good);
    // The stored length claims 40 bytes where 8 follow.
    lengthPastFile[0] = 40;
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"shorter than its length", {1, 0}},
        {"empty body", {0, 0, 0, 0}},
        {"length past the file", lengthPastFile},
        {"no end marker", UnlocksFile(noEnd)},
        {"name past the body", UnlocksFile({0, 0, 9, 0, 0, 0, 'a', '2', 0x75, 0x08})},
        {"name of 1024 characters", UnlocksFile(longName)},
        {"a marker other than 0", UnlocksFile({1, 0, 2, 0, 0, 0, 'a', '2', 0x75, 0x08})},
        {"bytes after the end marker", UnlocksFile({0, 0, 2, 0, 0, 0, 'a', '2', 0x75, 0x08, 0})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The .bad file of the previous case goes first, so that the one compared below can come
        // from this case alone.
        std::remove((UnlocksPath() + ".bad").c_str());
        WriteUnlocks(c.file);
        // Must exist before Build, because the file is read, and the message logged, while the
        // career is constructed.
        TempLog log;
        Build({{"a1", "A", ""}, {"a2", "A", ""}});
        EXPECT_EQ(Available(0), (std::vector<int>{1, 0}));
        EXPECT_FALSE(sys_PathExists(UnlocksPath().c_str()));
        EXPECT_EQ(ReadFile(UnlocksPath() + ".bad"), c.file);
        EXPECT_EQ(log.Count("moved aside"), 1) << log.Text();
    }
    // 0x03ff is 1023. Index 6 is the first character, after two marker bytes and four length
    // bytes; erasing it keeps the name as long as its length says and the end marker in place. The
    // file then stays where it is instead of being moved aside.
    longName[2] = 0xff;  // 1023 characters fit the buffer
    longName[3] = 0x03;
    longName.erase(longName.begin() + 6);
    WriteUnlocks(UnlocksFile(longName));
    Build({{"a1", "A", ""}, {"a2", "A", ""}});
    EXPECT_TRUE(sys_PathExists(UnlocksPath().c_str()));
}

TEST_F(RaceProgressTest, RecordsKeepTheBest)
{
    Build(kTwoWorlds);
    m_Progress->Reset();
    EXPECT_EQ(m_Progress->GetFastestLap(), 1.0e8f);
    // Being below the starting 1.0e8, 0 is stored like any other time. It does not block later
    // ones, though: 55 replaces it, and after that only a lower time would, so 60 is ignored.
    m_Progress->RecordLapTime(0.0f);
    EXPECT_EQ(m_Progress->GetFastestLap(), 0.0f);
    m_Progress->RecordLapTime(55.0f);
    EXPECT_EQ(m_Progress->GetFastestLap(), 55.0f) << "0 counts as none";
    m_Progress->RecordLapTime(60.0f);
    EXPECT_EQ(m_Progress->GetFastestLap(), 55.0f);
    m_Progress->RecordRaceTime(90.0f);
    m_Progress->RecordRaceTime(80.0f);
    EXPECT_EQ(m_Progress->GetFastestRace(), 80.0f);
    m_Progress->RecordOpponentWasteTime(7.0f);
    EXPECT_EQ(m_Progress->GetFastestOpponentWaste(), 7.0f);
    m_Progress->RecordWasteAllTime(9.0f);
    EXPECT_EQ(m_Progress->GetFastestWasteAll(), 9.0f);
    // Here the higher value is the better one, so 3 does not replace 5.
    m_Progress->RecordPedCount(5);
    m_Progress->RecordPedCount(3);
    EXPECT_EQ(m_Progress->GetMostPeds(), 5u);
}

// The table holds 64 groups of 32 races. World1 gets w1 and 33 more, 34 in all: w1 and many0 to
// many30 fill it, and many31 and many32 are dropped. The race count still includes them, 65 + 33 =
// 98.
TEST_F(RaceProgressTest, WorldsAndRacesPastTheLimits)
{
    std::vector<Race> races;
    for (int i = 0; i < 65; ++i)
        races.push_back({"w" + std::to_string(i), "World" + std::to_string(i), ""});
    for (int i = 0; i < 33; ++i)
        races.push_back({"many" + std::to_string(i), "World1", ""});
    Build(races);
    EXPECT_EQ(m_Progress->GetGroupCount(), 64);
    EXPECT_EQ(m_Progress->GetRaceCount(), 98) << "dropped races are still counted";
    ASSERT_EQ(m_Progress->GetGroup(0)->uRaceCount, 2u) << "the 65th world joins group 0";
    EXPECT_STREQ(m_Progress->GetGroup(0)->Races[1].pRace->m_Name.c_str(), "w64");
    EXPECT_EQ(m_Progress->GetGroup(1)->uRaceCount, 32u);
    EXPECT_EQ(m_Progress->FindRace("many31", 0), nullptr);
    EXPECT_NE(m_Progress->FindRace("many30", 0), nullptr);
    EXPECT_EQ(m_Progress->FindRace("many30", 2), nullptr) << "groups before the first are not searched";
    // Group and race names are matched without regard to case, as with the lower-case world here
    // and the upper-case W64 below.
    EXPECT_EQ(m_Progress->FindGroup("world63"), 63);
    EXPECT_EQ(m_Progress->FindGroupOfRace("W64"), 0);
}

TEST_F(RaceProgressTest, BrowsingSkipsLockedGroups)
{
    Build({{"a", "A", ""}, {"b", "B", ""}, {"c", "C", ""}, {"d", "D", ""}});
    // Opens C by hand, so that A and C are open with the locked B between them and D locked after
    // them. The argument of the select calls says whether to wrap round the ends.
    m_Progress->GetGroup(2)->bUnlocked = 1;
    m_Progress->SelectNextGroup(false);
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 2);
    m_Progress->SelectNextGroup(false);
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 2) << "nothing open after it, no wrap";
    m_Progress->SelectNextGroup(true);
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 0);
    m_Progress->SelectPreviousGroup(false);
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 0);
    m_Progress->SelectPreviousGroup(true);
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 2);
}

TEST_F(RaceProgressTest, RaceDataRoundTripKeepsUnmatchedEntriesInStep)
{
    Build({{"a1", "A", "RACE_ID 1"}, {"gone", "Gone", "RACE_ID 1"}, {"c1", "C", "RACE_ID 1"},
           {"c2", "C", "RACE_ID 2"}, {"lost", "C", "RACE_ID 4"}});
    // Winning A opens Gone, and winning Gone opens C. The saved data thus has an open group 2 as
    // well as a whole group that the second database lacks.
    Win(0, 0);
    Win(1, 0);
    ASSERT_TRUE(m_Progress->SetCurrent(2, 1));
    m_Progress->RecordLapTime(42.5f);
    m_Progress->RecordPedCount(17);
    ++m_Progress->GetCurrentRaceStats()->iAttempts;
    MemorySerializer out(Serializer::MODE_WRITE);
    ASSERT_TRUE(m_Progress->Serialize(out));

    // Another set of races: world "Gone" and race "lost" are no more, "new" is.
    std::remove(UnlocksPath().c_str());
    // The same world and races return in another order and letter case, so entries have to be
    // matched by name and not by position. The unlocks file was removed above, so what is open
    // after the read comes from the race data.
    Build({{"a1", "A", "RACE_ID 1"}, {"c2", "c", "RACE_ID 2"}, {"new", "c", "RACE_ID 4"}, {"C1", "c", "RACE_ID 1"}});
    MemorySerializer in(Serializer::MODE_READ);
    in.SetBuffer(out.GetData(), out.GetSize());
    ASSERT_TRUE(m_Progress->Serialize(in));
    // Entries for "Gone" and "lost" have no home in this table, yet their fields must still be
    // consumed. Skipping any would shift every later entry, c2's among them.
    EXPECT_EQ(in.GetPosition(), out.GetSize()) << "every stored field is read";
    EXPECT_EQ(m_Progress->GetGroupCount(), 2);
    EXPECT_EQ(m_Progress->GetGroup(1)->uRaceCount, 3u) << "the races present stay";
    EXPECT_TRUE(m_Progress->GetGroup(0)->bCompleted);
    EXPECT_TRUE(m_Progress->GetGroup(1)->bUnlocked);
    const RaceStats* c2 = m_Progress->FindRace("c2", 0);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->fBestLap, 42.5f);
    EXPECT_EQ(c2->uMostPeds, 17u);
    EXPECT_EQ(c2->iAttempts, 1);
    // The index belongs to the database now loaded, where c2 is second. It was at 3 in the one the
    // data was saved from.
    EXPECT_EQ(c2->iDatabaseIndex, 1);
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 0) << "group 2 is not in this table";

    // Written again and read into a third career over the same races: identical bytes.
    MemorySerializer again(Serializer::MODE_WRITE);
    ASSERT_TRUE(m_Progress->Serialize(again));
    std::unique_ptr<RaceProgress> copy = std::make_unique<RaceProgress>(m_Db.get());
    MemorySerializer in2(Serializer::MODE_READ);
    in2.SetBuffer(again.GetData(), again.GetSize());
    ASSERT_TRUE(copy->Serialize(in2));
    MemorySerializer third(Serializer::MODE_WRITE);
    ASSERT_TRUE(copy->Serialize(third));
    ASSERT_EQ(third.GetSize(), again.GetSize());
    EXPECT_EQ(std::memcmp(third.GetData(), again.GetData(), size_t(again.GetSize())), 0);
}

// Race data cut short, past the table's limits or holding what the writer never writes is refused
// whole: the table stays as it was, and the refusal says why.
TEST_F(RaceProgressTest, RefusedRaceDataLeavesTheTableAsItWas)
{
    Build(kTwoWorlds);
    // A value that can be recognised in the written bytes. The check on byte 37 below relies on it
    // to prove that the offsets still fit the format.
    m_Progress->GetCurrentRaceStats()->iAttempts = 3;
    MemorySerializer out(Serializer::MODE_WRITE);
    ASSERT_TRUE(m_Progress->Serialize(out));
    const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
    auto read = [&](std::vector<uint8_t> data) {
        MemorySerializer in(Serializer::MODE_READ);
        in.SetBuffer(data.data(), int32_t(data.size()));
        return m_Progress->Serialize(in);
    };
    // The unchanged bytes must be accepted first; otherwise the refusals below could come from the
    // data as a whole and not from the one change in each case.
    EXPECT_TRUE(read(bytes));
    EXPECT_EQ(m_Progress->ReadRefusal(), nullptr);
    // Group 0: its race count at 16, name "A" from 20, completed at 25, unlocked at 26, mask at 27;
    // its first race's name "a1" from 31, attempts at 37, wins at 41, available at 45.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> changed = bytes;
        changed.at(at) = value;
        return changed;
    };
    // Numbers are stored low byte first, so the first byte of a count is enough to push it past
    // its limit, while a sign is changed through the last: attempts lie at 37 to 40, and 0x80 at
    // 40 makes them negative. The cut at 20 ends right after the race count, before the group's
    // name.
    const struct
    {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"cut in the header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3)},
        {"cut in a group", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)},
        {"cut at the end", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
        {"more than 64 groups", with(0, 65)},
        {"more than 32 races in a group", with(16, 33)},
        {"a completed flag of 2", with(25, 2)},
        {"an unlocked flag of 9", with(26, 9)},
        {"attempts below 0", with(40, 0x80)},
        {"wins below 0", with(44, 0xff)},
        {"an available flag of 3", with(45, 3)},
    };
    ASSERT_EQ(bytes.at(37), 3) << "the layout the cases change";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The table is written out before and after each refused read and compared byte for byte,
        // which also shows a partly applied group, not just a wrong count.
        MemorySerializer before(Serializer::MODE_WRITE);
        ASSERT_TRUE(m_Progress->Serialize(before));
        EXPECT_FALSE(read(c.data));
        EXPECT_NE(m_Progress->ReadRefusal(), nullptr);
        MemorySerializer after(Serializer::MODE_WRITE);
        ASSERT_TRUE(m_Progress->Serialize(after));
        EXPECT_EQ(std::vector<uint8_t>(after.GetData(), after.GetData() + after.GetSize()),
                  std::vector<uint8_t>(before.GetData(), before.GetData() + before.GetSize()));
    }
}

// Two questions are kept apart here: a group is complete when its mask is full, but the mission
// and the career also need the final race itself to have been won. Winning x fills P's mask
// through the shared id and leaves both answers at false.
TEST_F(RaceProgressTest, PoliceStateQuestionAsksTheFirstCompletedGroupEndingInIt)
{
    Build({{"a1", "A", "RACE_ID 1"}, {"x", "P", "RACE_ID 1"}, {"PoliceState_Mission3", "P", "RACE_ID 1"}});
    EXPECT_FALSE(m_Progress->IsPoliceStateMission3Complete());
    Win(0, 0);
    Win(1, 0);
    EXPECT_TRUE(m_Progress->GetGroup(1)->bCompleted) << "the shared id completes P";
    EXPECT_FALSE(m_Progress->IsPoliceStateMission3Complete()) << "its last race was never won";
    EXPECT_FALSE(m_Progress->IsCareerFinished());
    Win(1, 1);
    EXPECT_TRUE(m_Progress->IsPoliceStateMission3Complete());
    EXPECT_TRUE(m_Progress->IsCareerFinished());
    EXPECT_EQ(m_Progress->GetFirstUncompletedRace(), &m_Progress->GetGroup(1)->Races[1]) << "none left: the last";
    EXPECT_EQ(m_Progress->GetFirstUncompletedGroup(), m_Progress->GetGroup(1));
}

TEST_F(RaceProgressTest, ResetStartsAnewWithAddOnWorldsAndTheDebugSwitch)
{
    Build({{"a1", "A", "RACE_ID 1"}, {"b1", "B", "RACE_ID 1"}, {"add", "C", "ADDON 1"}, {"c2", "C", ""}});
    Win(0, 0);
    ++m_Progress->GetCurrentRaceStats()->iAttempts;
    // Reset keeps open the races named in the unlocks file, so the one this win left is removed to
    // see a career that starts from nothing.
    std::remove(UnlocksPath().c_str());
    m_Progress->Reset();
    EXPECT_FALSE(m_Progress->GetGroup(0)->bCompleted);
    EXPECT_EQ(m_Progress->GetGroup(0)->uMask, 0u);
    EXPECT_EQ(m_Progress->GetGroup(0)->Races[0].iCompletions, 0);
    EXPECT_EQ(m_Progress->GetGroup(0)->Races[0].iAttempts, 0);
    EXPECT_FALSE(m_Progress->GetGroup(1)->bUnlocked);
    EXPECT_EQ(Available(1), (std::vector<int>{0}));
    EXPECT_TRUE(m_Progress->GetGroup(2)->bUnlocked);
    EXPECT_EQ(Available(2), (std::vector<int>{1, 1})) << "a world led by an add-on is open whole";
    m_Progress->SetCurrent(1, 0);
    EXPECT_FALSE(m_Progress->HasAvailableRace());

    // Read by Reset, so it has to be set before the call. It unlocks the groups and leaves the
    // races' own flags alone.
    g_GameDataSettings.bOpenAllGroups = true;
    m_Progress->Reset();
    EXPECT_TRUE(m_Progress->GetGroup(1)->bUnlocked);
    EXPECT_EQ(Available(1), (std::vector<int>{0})) << "open, but its races still to be earned";
    EXPECT_EQ(m_Progress->GetCurrentGroupIndex(), 0);
}

namespace
{
// Filled by the hook below. It outlives a single test, so the test clears it before use.
std::vector<std::string> g_AtomicTargets;
void RecordAtomicWrite(const char*, const char* path)
{
    g_AtomicTargets.push_back(path);
}
} // namespace

TEST_F(RaceProgressTest, AWinRewritesTheUnlocksFileWhole)
{
    Build(kTwoWorlds);
    // Cleared and hooked after Build, so that just the writes caused by the win are recorded. The
    // hook is taken out again straight after, since it would stay in place for later tests.
    // Exactly one atomic write is expected for the win.
    g_AtomicTargets.clear();
    sys_SetAtomicWriteHook(RecordAtomicWrite);
    Win(0, 0);
    sys_SetAtomicWriteHook(nullptr);
    ASSERT_EQ(g_AtomicTargets.size(), 1u);
    EXPECT_NE(g_AtomicTargets[0].find("218UCI.dat"), std::string::npos) << g_AtomicTargets[0];
}
