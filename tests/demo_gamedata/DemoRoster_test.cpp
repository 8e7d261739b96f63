// The demo's race roster files, read by the roster over the demo database: the block's own race has
// its grid, its restricted car and a cop the database can build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/RaceRoster.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/AssetFolder.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoNetTracks.h"
#include "tools/demogen/DemoRacePaths.h"

namespace
{
class DemoRoster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = g_GameDataSettings;
        g_GameDataSettings = TGameDataSettings{};
        std::string error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildDatabaseFiles(), error), 0) << error;
        TStringsDatabase::UnloadAll();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    void TearDown() override
    {
        g_pBleakDB = nullptr;
        AssetMgr_Destroy();
        TStringsDatabase::UnloadAll();
        g_GameDataSettings = m_Saved;
    }

    TestGameFolders m_Folders{"bkn_demo_roster"};
    TGameDataSettings m_Saved;
};
} // namespace

TEST_F(DemoRoster, TheBlocksRaceHasItsGridRestrictedCarAndCop)
{
    BleakDB db("Options.txt");
    g_pBleakDB = &db;
    RaceInfo* race = static_cast<RaceInfo*>(db.m_Races.Tail()->pItem);
    ASSERT_STREQ(race->m_Name.c_str(), g_DemoRaces[DEMO_RACE_COUNT - 1].name);
    RaceRoster roster;
    roster.m_pDatabase = &db;
    roster.m_pRace = race;
    roster.m_pTrack = db.FindTrack(DEMO_TRACK_ID);

    ASSERT_TRUE(roster.LoadStartingGrid());
    ASSERT_EQ(roster.m_iSlotCount, DEMO_GRID_SLOTS);
    EXPECT_FLOAT_EQ(roster.m_Grid[0].x, DEMO_START_POS[0]) << "slot 0 is the player's start";
    EXPECT_FLOAT_EQ(roster.m_Grid[0].z, DEMO_START_POS[2]);
    for (int32_t i = 1; i < DEMO_GRID_SLOTS; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_GT(roster.m_Grid[i].z, roster.m_Grid[i - 1].z) << "each slot ahead of the one before";
        EXPECT_NE(roster.m_Grid[i].x, roster.m_Grid[i - 1].x) << "alternating lanes";
        EXPECT_FLOAT_EQ(roster.m_Grid[i].angle, DEMO_START_ANGLE);
    }

    roster.LoadRestrictedCars();
    ASSERT_EQ(g_RosterRestricted.Count(), 2);
    EXPECT_STREQ(static_cast<TString*>(g_RosterRestricted.Head()->pItem)->c_str(),
                 (std::string(DEMO_MISSING_CAR) + "Descriptor.txt").c_str());
    EXPECT_STREQ(static_cast<TString*>(g_RosterRestricted.Tail()->pItem)->c_str(), DEMO_TINCAN_DESCRIPTOR)
        << "the network games' fragile car races no opponent here";

    // Every car the cop file names, in the race's and the default section, is one the database has.
    const TBuffer cops = g_pAssetMgr->Get(DEMO_COP_FILE);
    TLex lex(cops);
    int32_t named = 0;
    for (; lex.TokenType() != TLEX_END; lex.NextToken())
    {
        if (lex.TokenType() != TLEX_STRING)
            continue;
        ++named;
        EXPECT_NE(db.FindCar(lex.Token(), false), nullptr) << lex.Token();
    }
    EXPECT_EQ(named, 2);
}

// Every race of the single-player list but the final keeps the network games' fragile car out of
// its field: the roster's fallback, when too few cars are eligible, draws from the whole car list and
// would otherwise hand it to an opponent. The final keeps every other car out, so that its one rival
// is always that car, the one a knock scraps.
TEST_F(DemoRoster, OnlyTheFinalLetsAnOpponentDriveTheFragileCarAndNothingElse)
{
    // The fragile car's own files, which come with the network tracks'.
    std::vector<TDemoFile> car;
    for (TDemoFile& f : demo_BuildNetTrackFiles())
        if (f.path.starts_with(std::string(DEMO_TINCAN_FOLDER) + "/"))
            car.push_back(std::move(f));
    std::string error;
    ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", car, error), 0) << error;
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
    BleakDB db("Options.txt");
    g_pBleakDB = &db;
    RaceProgress progress(&db);
    ASSERT_GT(progress.GetGroupCount(), 0);
    const int32_t tincan = db.GetCarIndex(DEMO_TINCAN_CAR);
    ASSERT_GE(tincan, 0);
    int32_t checked = 0;
    for (int32_t g = 0; g < progress.GetGroupCount(); ++g)
    {
        const RaceGroup* group = progress.GetGroup(g);
        for (uint32_t r = 0; r < group->uRaceCount; ++r)
        {
            RaceInfo* race = group->Races[r].pRace;
            SCOPED_TRACE(race->m_Name.c_str());
            const bool final = race->m_Name == TString(DEMO_FINAL_RACE);
            RaceRoster roster;
            roster.m_pDatabase = &db;
            roster.m_pRace = race;
            roster.LoadRestrictedCars();
            bool restricted = false;
            for (void* p : g_RosterRestricted)
                restricted = restricted || *static_cast<TString*>(p) == TString(DEMO_TINCAN_DESCRIPTOR);
            EXPECT_EQ(restricted, !final);
            roster.BuildEligibleCars();
            if (final)
            {
                ASSERT_EQ(roster.m_iEligibleCount, 1);
                EXPECT_EQ(roster.m_pEligible[0], tincan);
            }
            roster.Clear();
            ++checked;
        }
    }
    EXPECT_EQ(checked, DEMO_RACE_COUNT);
}
