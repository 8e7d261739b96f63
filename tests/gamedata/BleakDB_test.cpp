/*
 * Builds the game database from small descriptor files and checks the lists, lookups and saved
 * options, then checks that inconsistent data stops the build. PutDatabase writes the files, Mount
 * makes them available, and constructing a BleakDB reads them into its track, race and car lists.
 * The first test works on one such database and lets it go out of scope to see the options
 * written. The second spoils one part of the data for each case and expects the constructor to
 * throw.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "tests/common/TempLog.h"
#include "tests/gamedata/GameDataFixture.h"

namespace
{
class BleakDBTest : public GameDataFixture
{
protected:
    // A small database: two tracks, two races and three cars, one of them an add-on.
    void PutDatabase()
    {
        Put("Options.txt", "OPTIONS FREE_RACE_TIMER 2.5 END");
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\" s_tcashStrings_Shiiet \"Sold %s\"");
        Put("tracks/beta/beta.txt", "NAME \"Beta\"");
        Put("tracks/Alpha/Alpha.txt", "NAME \"Alpha\"");
        // A race kept in a track's own folder, listed in addition to the two in races.txt.
        Put("tracks/beta/beta_RaceInfo.txt", "NAME \"late\" TRACK \"beta\" END");
        Put("races.txt", "RACE \"one\" NAME \"r1\" TRACK \"alpha\" LAPS 3 END\n"
                         "RACE \"two\" NAME \"r2\" TRACK \"beta\" END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"one\" WORLD \"A\" END\nRACE \"two\" WORLD \"B\" END\n");
        // Two names differ only in case, to test ties in the sort order, and ghost gets no
        // descriptor file below, so it must be dropped with a warning.
        Put("Car_Descriptor.txt", "CAR NAME \"zed\" DESCRIPTOR \"zedDescriptor.txt\" END\n"
                                  "CAR NAME \"Hawk\" DESCRIPTOR \"hawkDescriptor.txt\" COST 10 END\n"
                                  "CAR NAME \"hawk\" DESCRIPTOR \"hawk2Descriptor.txt\" END\n"
                                  "CAR NAME \"ghost\" DESCRIPTOR \"ghostDescriptor.txt\" END\n");
        // One entry for each car in Car_Descriptor.txt, ghost included: the two files are read in
        // step, and a missing entry would count as a mismatch.
        Put("text/Car_Strings_UK.txt", "CAR END\nCAR END\nCAR END\nCAR END\n");
        Put("cars/zed/zedDescriptor.txt", "x");
        Put("cars/HAWK/hawkDescriptor.txt", "x");
        Put("cars/hawk2Descriptor.txt", "x");
        // This car is not in Car_Descriptor.txt; it is found through the file in its own folder,
        // which makes it an add-on.
        Put("cars/moth/moth.txt", "NAME \"moth\" DESCRIPTOR \"mothDescriptor.txt\"");
        Put("difficulty.txt", "END");
    }
};

// Walks the list from head to tail and turns each untyped item into text, so the order can be
// compared along with the contents. The callback must cast to the type that the list really holds.
std::vector<std::string> Names(const TPtrList& list, std::function<std::string(void*)> name)
{
    std::vector<std::string> out;
    for (void* p : list)
        out.push_back(name(p));
    return out;
}
} // namespace

TEST_F(BleakDBTest, BuildsSortedListsFromTheDescriptorFiles)
{
    PutDatabase();
    Mount();
    // Created before the database, because the messages counted below are logged while it is being
    // built.
    TempLog log;
    {
        BleakDB db("Options.txt");
        EXPECT_EQ(Names(db.m_Tracks, [](void* p) { return std::string(static_cast<TrackInfo*>(p)->m_Id.c_str()); }),
                  (std::vector<std::string>{"alpha", "beta"}));
        EXPECT_EQ(Names(db.m_Races, [](void* p) { return std::string(static_cast<RaceInfo*>(p)->m_Name.c_str()); }),
                  (std::vector<std::string>{"r1", "r2", "late"}))
            << "per-track races come last";
        // World comes from the strings file and the name from races.txt, so this shows that the
        // two entries were joined into one race.
        EXPECT_STREQ(static_cast<RaceInfo*>(db.m_Races.Head()->pItem)->m_World.c_str(), "A");
        EXPECT_EQ(Names(db.m_Cars,
                        [](void* p) {
                            const CarInfo* c = static_cast<CarInfo*>(p);
                            return std::string(c->m_Name.c_str()) + "/" + c->m_Descriptor.c_str();
                        }),
                  (std::vector<std::string>{"Hawk/hawkDescriptor.txt", "hawk/hawk2Descriptor.txt",
                                            "moth/mothDescriptor.txt", "zed/zedDescriptor.txt"}))
            << "equal names keep load order; the hawk folder is no add-on";
        EXPECT_EQ(log.Count("WARNING: Car <ghostDescriptor.txt> doesnt exist in Assets\\cars."), 1);
        EXPECT_EQ(log.Count("Found addon car 'moth'"), 1);
        EXPECT_TRUE(db.FindCar("moth", true)->m_bAddOn);
        EXPECT_EQ(db.m_iDefaultCarIndex, 0) << "without kestrel4 the first car";
        EXPECT_EQ(db.m_pDefaultCar, db.GetCar(0));
        EXPECT_EQ(db.GetCarIndex("nobody"), -1);
        // Case is ignored, and the index is the place in the sorted list: zed was declared first
        // but stands last of four, at 3.
        EXPECT_EQ(db.GetCarIndex("ZED"), 3);
        // The flag selects the key: true searches by car name, false by descriptor file name. Both
        // must lead to the same object.
        EXPECT_EQ(db.FindCar("zedDescriptor.txt", false), db.FindCar("zed", true));
        EXPECT_EQ(db.FindTrack("BETA"), db.m_Tracks.Tail()->pItem);
        EXPECT_EQ(db.FindTrack("gamma"), nullptr);
        EXPECT_STREQ(s_tRecoverCost.c_str(), "Recovery");
        EXPECT_STREQ(s_tcashStrings[1].c_str(), "Sold %s");

        // The caller's car index is checked: one outside the list takes the default car.
        std::unique_ptr<PlayerInfo> p(db.CreatePlayer("Ann", 99, 0));
        EXPECT_EQ(p->m_pCarInfo, db.m_pDefaultCar);
        EXPECT_STREQ(p->m_DriverName.c_str(), "Ann");
        std::unique_ptr<PlayerInfo> q(db.CreatePlayer(nullptr, 3, 1));
        EXPECT_STREQ(q->m_CarName.c_str(), "zed");

        // A player is found by its car; no car finds nobody, though every carless player holds none.
        int carStandIn = 0;
        // The search needs just an address to compare. There is no car behind it, so nothing may
        // call through this pointer, and it is cleared before the player is destroyed.
        auto* car = reinterpret_cast<CarDriver*>(&carStandIn);
        p->m_pVehicle = car;
        // The player without a car goes in first, so the search has to pass over it, and a plain
        // comparison with null would wrongly return it.
        db.m_Players.Append(q.get());
        db.m_Players.Append(p.get());
        EXPECT_EQ(db.FindPlayerByCar(car), p.get());
        EXPECT_EQ(db.FindPlayerByCar(nullptr), nullptr);
        // The unique_ptrs own the players and, being declared after db, are destroyed before it.
        // Taking the players out first keeps the list from holding dangling pointers when the
        // database is destroyed.
        db.m_Players.Remove(q.get());
        db.m_Players.Remove(p.get());
        p->m_pVehicle = nullptr;

        g_pBleakDB = &db;
        g_GameDataSettings.bFreePlay = true;
        RaceInfo freeRace;
        // The race takes its countdown from the options of the global database: a FREE_RACE_TIMER
        // of 2.5 times 60 gives 150.
        EXPECT_FLOAT_EQ(freeRace.m_fCountdown, 150.0f);
        g_pBleakDB = nullptr;
        // Changed right before the scope ends, so the value can reach the file only through the
        // save in the destructor.
        db.m_pOptions->m_iLaps = 6;
    }
    std::vector<uint8_t> saved;
    ASSERT_TRUE(sys_ReadWholeFile((Root() + "/user/assets/Options.txt").c_str(), saved));
    EXPECT_NE(std::string(saved.begin(), saved.end()).find("  LAPS 6\n"), std::string::npos)
        << "the destructor saves the options";
}

TEST_F(BleakDBTest, RefusesBrokenGameData)
{
    struct Case
    {
        const char* what;
        const char* file;
        const char* text;
        const char* error;
    };
    // The first two cases put a wrong word where the strings file must open with RACE or CAR. A
    // null text means that files are removed instead of replaced.
    const Case cases[] = {
        {"race out of step", "text/Races_Strings_UK.txt", "WORLD RACE END", "ERROR: Mismatch in Races_Strings.txt/RACES_FILE.txt <RACE"},
        {"car out of step", "text/Car_Strings_UK.txt", "END", "ERROR: Mismatch in Car_Strings.txt/Car_Descriptor.txt <CAR"},
        {"no tracks", "tracks/Alpha/Alpha.txt", nullptr, "No tracks are available."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // All cases share one test body, so the clean-up is run by hand between them. PutDatabase
        // then writes the full set again, which leaves one fault at a time.
        GameDataFixture::TearDown();
        PutDatabase();
        if (c.text)
            Put(c.file, c.text);
        else
        {
            // Removes the whole tracks folder, not just the file named in the case, since the
            // other track would still be enough to build a list.
            std::filesystem::remove_all(Root() + "/game/assets/tracks");
        }
        Mount();
        try
        {
            BleakDB db("Options.txt");
            // Reached only if the constructor returns normally, which means that the broken data
            // was accepted.
            ADD_FAILURE() << "expected a fatal error";
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}
