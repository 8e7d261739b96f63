// The demo's game database, generated into a temporary game folder with the hand-written string
// pages beside it, built by BleakDB the way the game starts: what the lists, the default car, the
// track, the difficulty tables and the global texts come out as.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Core/game/GameRaceEnd.h"
#include "effects/SpawnSparkles.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/TrackInfo.h"
#include "Network/NetServer.h"
#include "library/foundation/AssetMgr.h"
#include "library/math/MathTypes.h"
#include "library/math/SpecialVolume.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/TempLog.h"
#include "tools/demogen/DemoBlood.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoMission.h"
#include "tools/demogen/DemoNetTracks.h"
#include "tools/demogen/DemoObjects.h"
#include "tools/demogen/DemoPowerups.h"
#include "tools/demogen/DemoRacePaths.h"

namespace
{
class DemoGamedata : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedSettings = g_GameDataSettings;
        m_SavedTables = g_DifficultyTables;
        g_GameDataSettings = TGameDataSettings{};
        const std::string game = m_Folders.Root() + "/game";
        std::string error;
        ASSERT_GT(demo_WriteFiles(game, error), 0) << error;
        ASSERT_GT(demo_WriteFileList(game, demo_BuildDatabaseFiles(), error), 0) << error;
        ASSERT_GT(demo_WriteFileList(game, demo_BuildNetTrackFiles(), error), 0) << error;
        for (const char* language : DEMO_LANGUAGES)
        {
            const std::string page = std::string("assets/text/Misc_Strings_") + language + ".txt";
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(sys_ReadWholeFile((std::string(BKN_SOURCE_DIR) + "/" + page).c_str(), bytes)) << page;
            m_Folders.WriteGame(page, bytes);
        }
        TStringsDatabase::UnloadAll();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    void TearDown() override
    {
        TStringsDatabase::UnloadAll();
        g_GameDataSettings = m_SavedSettings;
        g_DifficultyTables = m_SavedTables;
    }
    std::string UserOptions() const
    {
        std::vector<uint8_t> bytes;
        if (!sys_ReadWholeFile((m_Folders.Root() + "/user/assets/Options.txt").c_str(), bytes))
            return "<missing>";
        return std::string(bytes.begin(), bytes.end());
    }

    TestGameFolders m_Folders{"bkn_demo_gamedata"};
    TGameDataSettings m_SavedSettings;
    TDifficultyTables m_SavedTables;
};

template <class T>
std::vector<T*> Items(const TPtrList& list)
{
    std::vector<T*> out;
    for (void* p : list)
        out.push_back(static_cast<T*>(p));
    return out;
}

// The way a car spawned at the point faces, as the server turns it by the point's heading.
Vec3 SpawnedFacing(const SparklePoint& point)
{
    Vec3 position;
    Quat orientation;
    net_StartPointPose(point, &position, &orientation);
    Vec3 ahead;
    quat_RotateVector(&ahead, orientation, Vec3{0.0f, 0.0f, 1.0f});
    return ahead;
}
}  // namespace

TEST_F(DemoGamedata, BuildsTheDemoListsWithTheDemoCarAsDefault)
{
    TempLog log;
    BleakDB db("Options.txt");

    const std::vector<TrackInfo*> tracks = Items<TrackInfo>(db.m_Tracks);
    ASSERT_EQ(int32_t(tracks.size()), DEMO_TRACK_COUNT);
    const char* const trackOrder[DEMO_TRACK_COUNT] = {DEMO_ARENA_RACE, DEMO_BULLDOGS_RACE, DEMO_TRACK_ID,
                                                      DEMO_FINAL_RACE, DEMO_STRIP_RACE};
    for (int32_t i = 0; i < DEMO_TRACK_COUNT; ++i)
        EXPECT_STRCASEEQ(tracks[size_t(i)]->m_Id.c_str(), trackOrder[i])
            << "the id is the folder's name as the index holds it, the list sorted by it";

    // The list's races in its order, then each track's own in the tracks' order; the final's folder,
    // which holds its race paths, brings none.
    const std::vector<RaceInfo*> races = Items<RaceInfo>(db.m_Races);
    ASSERT_EQ(int32_t(races.size()), DEMO_DATABASE_RACE_COUNT);
    int32_t own = DEMO_RACE_COUNT - 1;
    for (const char* track : trackOrder)
        if (std::string(track) != DEMO_FINAL_RACE)
            EXPECT_STRCASEEQ(races[size_t(own++)]->m_Name.c_str(), track);
    EXPECT_STRCASEEQ(races[size_t(DEMO_FINAL_RACE_INDEX)]->m_Name.c_str(), DEMO_FINAL_RACE);
    const auto career = [&](int32_t i) {
        return i < DEMO_RACE_COUNT - 1 ? races[size_t(i)] : races[size_t(DEMO_BLOCK_RACE_INDEX)];
    };
    int32_t inA = 0, inB = 0, missions = 0, dependent = 0;
    for (int32_t i = 0; i < DEMO_RACE_COUNT; ++i)
    {
        const TDemoRace& want = g_DemoRaces[i];
        const RaceInfo& r = *career(i);
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(r.m_Name.c_str(), want.name) << "the file's order, then the block's own race";
        EXPECT_STREQ(r.m_World.c_str(), want.world) << "the world comes from the strings";
        EXPECT_STREQ(r.m_DisplayName.c_str(), want.displayName);
        EXPECT_STREQ(r.m_Track.c_str(), DEMO_TRACK_ID);
        ASSERT_NE(db.FindTrack(r.m_Track.c_str()), nullptr);
        EXPECT_EQ(r.m_iType, want.type);
        EXPECT_EQ(r.m_bMission, want.mission);
        EXPECT_EQ(r.m_iLaps, want.laps);
        EXPECT_EQ(r.m_iRaceId, want.raceId);
        EXPECT_EQ(r.m_iRaceDependency, want.dependency);
        EXPECT_EQ(r.m_iNumCheckpoints, DEMO_CHECKPOINT_COUNT);
        EXPECT_FLOAT_EQ(r.m_Timer[2], want.timer[2]);
        EXPECT_FLOAT_EQ(r.m_fCountdown, want.timer[1]) << "normal difficulty";
        EXPECT_EQ(r.m_iMaxOpponentValue, 150000);
        // Only the block's own race has power-ups on its road; the mission race has a manager of
        // its own, with no placements, for the power-ups its script makes.
        const bool own = i == DEMO_RACE_COUNT - 1;
        EXPECT_STREQ(r.m_Powerups.c_str(), own ? DEMO_POWERUP_PLACEMENTS : want.mission ? DEMO_MISSION_POWERUPS : "");
        EXPECT_STREQ(r.m_PowerupsSaveName.c_str(),
                     own ? DEMO_POWERUP_SAVE_NAME : want.mission ? DEMO_MISSION_POWERUPS_SAVE : "");
        // The block race and the final have rivals: the paths they drive.
        EXPECT_STREQ(r.m_OpponentPaths.c_str(),
                     i == DEMO_RACE_COUNT - 1 || i == DEMO_FINAL_RACE_INDEX ? DEMO_RACE_PATHS_FILE : "");
        if (want.mission)
            EXPECT_STREQ(r.m_MissionDesc.c_str(), DEMO_MISSION_SCRIPT);
        inA += r.m_World == TString("A") && (r.m_iType & 4) && r.m_iLaps > 0;
        inB += r.m_World == TString("B");
        missions += r.m_bMission;
        dependent += r.m_iRaceDependency != 0;
    }
    EXPECT_EQ(inA, DEMO_WORLD_A_RACES);
    EXPECT_EQ(inB, DEMO_WORLD_B_RACES);
    EXPECT_EQ(missions, 1);
    EXPECT_EQ(dependent, 2);

    const std::vector<CarInfo*> cars = Items<CarInfo>(db.m_Cars);
    ASSERT_EQ(int32_t(cars.size()), DEMO_CAR_COUNT);
    EXPECT_STREQ(cars[0]->m_Name.c_str(), DEMO_ADDON_CAR);
    EXPECT_TRUE(cars[0]->m_bAddOn);
    EXPECT_STREQ(cars[0]->m_DisplayName.c_str(), "Demo car") << "an add-on car's texts are its own file's";
    EXPECT_STREQ(cars[1]->m_Name.c_str(), DEMO_DEFAULT_CAR);
    EXPECT_FALSE(cars[1]->m_bAddOn);
    EXPECT_EQ(cars[1]->m_iCost, 120000);
    EXPECT_STREQ(cars[1]->m_DisplayName.c_str(), "Kestrel");
    EXPECT_STREQ(cars[2]->m_Name.c_str(), DEMO_TINCAN_CAR);
    // The final's rival, once scrapped, is on sale for less than the final's win pays: its
    // completion bonus and the bonus for no recovery, whatever the time left.
    EXPECT_LT(cars[2]->m_iCost, kzGame::COMPLETION_BONUS[2] + kzGame::NO_RECOVERY_BONUS);
    EXPECT_EQ(db.m_iDefaultCarIndex, 1) << "found by name, not the first car";
    EXPECT_EQ(db.m_pDefaultCar, cars[1]);
    EXPECT_EQ(db.GetCarIndex(DEMO_MISSING_CAR), -1);
    EXPECT_EQ(log.Count(std::string("WARNING: Car <") + DEMO_MISSING_CAR + "Descriptor.txt> doesnt exist"), 1);
    EXPECT_EQ(log.Count("Found addon car 'democar'"), 1) << "named by its folder, as the index holds it";
    EXPECT_EQ(log.Count("Found addon car"), 1) << "the demo car's own folder is no add-on";
}

TEST_F(DemoGamedata, TrackDifficultyAndTextsHoldTheDemoValues)
{
    BleakDB db("Options.txt");
    const TrackInfo* track = db.FindTrack(DEMO_TRACK_ID);
    ASSERT_NE(track, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(track->m_StartPos[i], DEMO_START_POS[i]);
    EXPECT_FLOAT_EQ(track->m_fStartAngle, DEMO_START_ANGLE);
    EXPECT_STREQ(track->m_SpecialVolumes.c_str(), DEMO_VOLUME_MESH);
    EXPECT_STREQ(track->m_SpecialVolumesHeader.c_str(), DEMO_VOLUME_HEADER);
    EXPECT_STREQ(track->m_PhysicsDescriptor.c_str(), DEMO_TRACK_PHYSICS);
    EXPECT_TRUE(g_pAssetMgr->Exists(track->m_SpecialVolumes.c_str()));
    EXPECT_TRUE(g_pAssetMgr->Exists(track->m_SpecialVolumesHeader.c_str()));

    // Every one of the 19 tables was read: the file's values differ from the built-in defaults in
    // the upgrade prices, which default to 0.
    const TDifficultyTables defaults;
    EXPECT_EQ(g_DifficultyTables.RecoverCost[2], defaults.RecoverCost[2]);
    EXPECT_FLOAT_EQ(g_DifficultyTables.CarDamageTime[1], 0.75f);
    for (const int32_t(*table)[3] :
         {&g_DifficultyTables.ApoCostArmour, &g_DifficultyTables.ApoSlotCostArmour, &g_DifficultyTables.ApoTradeInArmour,
          &g_DifficultyTables.ApoCostPower, &g_DifficultyTables.ApoSlotCostPower, &g_DifficultyTables.ApoTradeInPower,
          &g_DifficultyTables.ApoCostOffensive, &g_DifficultyTables.ApoSlotCostOffensive,
          &g_DifficultyTables.ApoTradeInOffensive})
        for (int32_t v : *table)
            EXPECT_GT(v, 0);

    // The global texts are the page's, not their keys or the string database's error text.
    for (const TString* text :
         {&s_tcashStrings[0], &s_tcashStrings[1], &s_tcashStrings[2], &s_tFinishTypeStringsFinished,
          &s_tFinishTypeStringsFinalLap, &s_tFinishTypeStringsLapComplt, &s_tFinishTypeStringsCheckPoint,
          &s_tFinishTypeStringsWrongCheck, &s_tAwardCreditsString, &s_tLalaStringArmour, &s_tLalaStringPower,
          &s_tLalaStringOffensive, &s_tDumbSoulMessageNoMoreCredits, &s_tDumbSoulMessageTakenYourSoul,
          &s_tRecoveryDisabled, &s_tRecoveringForFree, &s_tRecoverCost})
    {
        EXPECT_FALSE(text->IsEmpty());
        EXPECT_EQ(std::string(text->c_str()).find("s_t"), std::string::npos) << text->c_str();
        EXPECT_EQ(std::string(text->c_str()).find("TStringsDatabase"), std::string::npos) << text->c_str();
    }
    EXPECT_NE(std::string(s_tcashStrings[0].c_str()).find("%s"), std::string::npos);
}

// The installed options ask for the first-run step: the first start writes the player's copy with
// the flag cleared, and the next start reads that copy and writes it back unchanged.
TEST_F(DemoGamedata, FirstStartWritesThePlayersOptionsOnce)
{
    std::vector<uint8_t> installed;
    ASSERT_TRUE(sys_ReadWholeFile((m_Folders.Root() + "/game/assets/Options.txt").c_str(), installed));
    const std::string installedText(installed.begin(), installed.end());
    EXPECT_NE(installedText.find("  RUNNING_FIRST_TIME 1\n"), std::string::npos);
    {
        BleakDB db("Options.txt");
        EXPECT_FALSE(db.m_pOptions->m_bRunningFirstTime);
    }
    const std::string first = UserOptions();
    EXPECT_NE(first.find("  RUNNING_FIRST_TIME 0\n"), std::string::npos) << first;
    {
        BleakDB db("Options.txt");
    }
    EXPECT_EQ(UserOptions(), first);
    std::vector<uint8_t> after;
    ASSERT_TRUE(sys_ReadWholeFile((m_Folders.Root() + "/game/assets/Options.txt").c_str(), after));
    EXPECT_EQ(after, installed) << "the game folder is never written";
}

// The drivers' bonus page reads in every language, key by key in the drivers' order, and every key
// has a text of its own.
TEST_F(DemoGamedata, TheCarBonusPageHoldsEveryKeyInEachLanguage)
{
    static const char* const kKeys[] = {"HEADON",     "CUNNINGSTUNT", "WASTED",     "WELDCOST",
                                        "FREEWELD",   "REPAIRCOST",   "FREEREPAIR", "REPAIRSDISABLED"};
    constexpr int32_t n = int32_t(std::size(kKeys));
    std::vector<std::string> byLanguage;
    for (const char* language : DEMO_LANGUAGES)
    {
        SCOPED_TRACE(language);
        TStringsDatabase::SetLanguage(language);
        TStringArray* texts = TStringsDatabase::LoadStringArray(DEMO_CAR_BONUS_PAGE, kKeys, n);
        ASSERT_NE(texts, nullptr);
        ASSERT_EQ(texts->Count(), n);
        std::string all;
        for (int32_t i = 0; i < n; ++i)
        {
            const std::string text = (*texts)[i].c_str();
            EXPECT_FALSE(text.empty()) << kKeys[i];
            for (int32_t j = 0; j < i; ++j)
                EXPECT_NE(text, std::string((*texts)[j].c_str())) << kKeys[i] << " repeats " << kKeys[j];
            all += text + "\n";
        }
        byLanguage.push_back(all);
        TStringsDatabase::FreeStringArray(texts);
    }
    EXPECT_NE(byLanguage[0], byLanguage[1]) << "each language has its own page";
}

// Network games play the options' NET_PLAYER_RACE: the block's own race, marked for the network
// types that are no race and named as its track, with the block's four respawn points, the first
// two facing each other so that two cars spawned there meet.
TEST_F(DemoGamedata, TheNetworkRaceIsTheBlockWithFourRespawnPoints)
{
    std::string error;
    ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildBloodFiles(), error), 0) << error;
    // The sources list the folders' files when they are added: again, with the points there.
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");
    BleakDB db("Options.txt");
    ASSERT_NE(db.m_pOptions, nullptr);
    const std::string name = db.m_pOptions->m_NetPlayerRace.c_str();
    EXPECT_EQ(name, DEMO_NET_RACE);
    const RaceInfo* race = nullptr;
    for (RaceInfo* r : Items<RaceInfo>(db.m_Races))
        if (name == r->m_Name.c_str())
            race = r;
    ASSERT_NE(race, nullptr) << name;
    EXPECT_NE(race->m_iType & 0x40, 0);
    EXPECT_NE(race->m_iType, 0x40) << "still a race of the career";
    EXPECT_STREQ(race->m_Track.c_str(), name.c_str());

    const TrackInfo* track = db.FindTrack(race->m_Track.c_str());
    ASSERT_NE(track, nullptr);
    SpawnSparkles points(track->m_RespawnPoints.c_str());
    ASSERT_EQ(points.Points().size(), 4u);
    const auto faces = [&](size_t from, size_t to) {
        const SparklePoint& a = points.Points()[from];
        const SparklePoint& b = points.Points()[to];
        const Vec3 ahead = SpawnedFacing(a);
        const float dx = b.x - a.x, dz = b.z - a.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        return d > 10.0f && (ahead.x * dx + ahead.z * dz) / d > 0.99f;
    };
    EXPECT_TRUE(faces(0, 1));
    EXPECT_TRUE(faces(1, 0));
    EXPECT_FALSE(faces(2, 3)) << "the other two stand apart";
    for (const SparklePoint& p : points.Points())
        EXPECT_LT(std::fabs(std::fabs(p.x) - 36.0f) * std::fabs(std::fabs(p.z) - 36.0f), 1.0f)
            << "on the ring road: " << p.x << " " << p.z;
}

// The network game's texts, in every language, are the page's own.
TEST_F(DemoGamedata, TheNetworkTextsAreOnTheMiscPageInEachLanguage)
{
    static const char* const kKeys[] = {
        "STR_NetFreeForAll",  "STR_NetDeathRace",        "STR_NetKnockoutRace",     "STR_NetBritishBulldogs",
        "STR_NetFoxNHounds",  "STR_NetHotNut",           "STR_NetScores",           "STR_NetFinalScores",
        "STR_NetPressSpace",  "STR_NetWaitingForServer", "STR_NetGoingToNextLevel", "STR_NetYouWastedEm",
        "STR_RecoveringSoon", "STR_RecoverCancelled",    "STR_HitEscapeToQuit",     "STR_NetServerTerminatedTheGame",
        "STR_DeathRace_Continue", "STR_DeathRace_FinishedTheRace", "STR_DeathRace_FinalLap",
        "STR_DeathRace_CompletedALap", "STR_DeathRace_Waiting", "STR_DeathRace_LineUp", "STR_DeathRace_Results",
        "STR_KnockoutRace_YouGotKnockedOut", "STR_KnockoutRace_GotKnockedOut", "STR_KnockoutRace_Lineup",
        "STR_KnockoutRace_Results", "STR_BritishBulldogs_NewKing", "STR_BritishBulldogs_Convert1",
        "STR_BritishBulldogs_Convert2", "STR_BritishBulldogs_Convert3", "STR_BritishBulldogs_Convert4",
        "STR_BritishBulldogs_LastOne", "STR_BritishBulldogs_EndRound", "STR_BritishBulldogs_ReachedSafeZone",
        "STR_BritishBulldogs_Kingdog", "STR_BritishBulldogs_Bulldog", "STR_FoxNHounds_IsTheFox",
        "STR_HotNut_HasTheHotNut", "STR_HotNut_GotHotNut"};
    for (const char* language : DEMO_LANGUAGES)
    {
        SCOPED_TRACE(language);
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage(language);
        const int32_t page = TStringsDatabase::GetPage("Misc_Strings", true);
        ASSERT_NE(page, 0);
        for (const char* key : kKeys)
        {
            const std::string text = TStringsDatabase::FindText(page, key).c_str();
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_EQ(text.find("STR_"), std::string::npos) << key << ": " << text;
            EXPECT_EQ(text.find("TStringsDatabase"), std::string::npos) << key << ": " << text;
        }
    }
}

// The network games' levels: the arena's start points 0 and 1 the farthest pair, facing each other;
// the strip's checkpoints met in order by a car driving on from any of the 16 grid slots, none of
// which stands in one; the corridor, the fragile car and the bomb model there to be loaded.
// The single-player race list offers the career's worlds alone: the network games' own levels
// (the strip, the arena, the bulldogs corridor) bring no world of their own to it, while the block's
// race, which network games also run, stays in its world.
TEST_F(DemoGamedata, TheCareerHoldsTheSinglePlayerWorldsAlone)
{
    BleakDB db("Options.txt");
    RaceProgress progress(&db);
    std::vector<std::string> worlds;
    std::vector<std::string> races;
    for (int32_t g = 0; g < progress.GetGroupCount(); ++g)
    {
        const RaceGroup* group = progress.GetGroup(g);
        worlds.push_back(group->Name);
        for (uint32_t r = 0; r < group->uRaceCount; ++r)
            races.push_back(group->Races[r].pRace->m_Name.c_str());
    }
    std::vector<std::string> wantWorlds;
    std::vector<std::string> wantRaces;
    for (const TDemoRace& r : g_DemoRaces)
    {
        if (std::find(wantWorlds.begin(), wantWorlds.end(), r.world) == wantWorlds.end())
            wantWorlds.push_back(r.world);
        wantRaces.push_back(r.name);
    }
    EXPECT_EQ(worlds, wantWorlds);
    EXPECT_EQ(races, wantRaces);
}

TEST_F(DemoGamedata, TheNetworkLevelsHoldWhatTheModesNeed)
{
    BleakDB db("Options.txt");
    const auto race = [&](const char* name) -> const RaceInfo* {
        for (RaceInfo* r : Items<RaceInfo>(db.m_Races))
            if (r->m_Name == TString(name))
                return r;
        return nullptr;
    };
    const struct
    {
        const char* name;
        int32_t type;
        int32_t checkpoints;
    } kRaces[] = {{DEMO_ARENA_RACE, 0x40, 0}, {DEMO_STRIP_RACE, 0x10, DEMO_STRIP_CHECKPOINTS}, {DEMO_BULLDOGS_RACE, 0x40, 0}};
    for (const auto& want : kRaces)
    {
        SCOPED_TRACE(want.name);
        const RaceInfo* r = race(want.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_iType, want.type);
        EXPECT_EQ(r->m_iNumCheckpoints, want.checkpoints);
        EXPECT_EQ(r->m_iNumOpponents, 0);
        EXPECT_STREQ(r->m_Track.c_str(), want.name) << "named as its track";
        ASSERT_NE(db.FindTrack(want.name), nullptr);
    }
    const TrackInfo* arena = db.FindTrack(DEMO_ARENA_RACE);
    ASSERT_NE(arena, nullptr);
    EXPECT_STREQ(arena->m_Name.c_str(), "Arena");
    SpawnSparkles points(arena->m_RespawnPoints.c_str());
    ASSERT_EQ(points.Points().size(), size_t(DEMO_ARENA_START_COUNT));
    const auto distance = [&](size_t a, size_t b) {
        const SparklePoint &p = points.Points()[a], &q = points.Points()[b];
        return std::hypot(p.x - q.x, p.z - q.z);
    };
    for (size_t a = 0; a < points.Points().size(); ++a)
        for (size_t b = a + 1; b < points.Points().size(); ++b)
            if (a != 0 || b != 1)
                EXPECT_LT(distance(a, b), distance(0, 1)) << a << " " << b;
    for (const auto& [from, to] : {std::pair{size_t(0), size_t(1)}, std::pair{size_t(1), size_t(0)}})
    {
        const SparklePoint &p = points.Points()[from], &q = points.Points()[to];
        const Vec3 ahead = SpawnedFacing(p);
        EXPECT_GT((ahead.x * (q.x - p.x) + ahead.z * (q.z - p.z)) / distance(from, to), 0.99f)
            << from << " faces " << to;
    }

    const TrackInfo* strip = db.FindTrack(DEMO_STRIP_RACE);
    ASSERT_NE(strip, nullptr);
    SpecialVolume volumes(g_pAssetMgr->Get(strip->m_SpecialVolumes.c_str()),
                          g_pAssetMgr->Get(strip->m_SpecialVolumesHeader.c_str()));
    const Vec3 s{strip->m_StartPos[0], strip->m_StartPos[1], strip->m_StartPos[2]};
    for (int32_t slot = 0; slot < 16; ++slot)
    {
        SCOPED_TRACE(slot);
        // The grid's slot: 5 along the heading (+z) a slot, the odd ones 4 to the side.
        const Vec3 at{s.x - 4.0f * float(slot % 2), s.y, s.z + 5.0f * float(slot)};
        EXPECT_EQ(volumes.Test(at, at, SPECVOL_CHECKPOINT), -1);
        std::vector<int32_t> met;
        for (float z = at.z; z < DEMO_STRIP_Z1; z += 1.0f)
        {
            const int32_t id = volumes.Test(Vec3{at.x, at.y, z}, Vec3{at.x, at.y, z + 1.0f}, SPECVOL_CHECKPOINT);
            if (id >= 0 && (met.empty() || met.back() != id))
                met.push_back(id);
        }
        EXPECT_EQ(met, (std::vector<int32_t>{0, 1, 2}));
    }

    EXPECT_GE(db.GetCarIndex(DEMO_TINCAN_CAR), 0);
    // The bomb the modes draw over a car is the big bomb's level object.
    const std::vector<TDemoFile> objects = demo_BuildObjectFiles();
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const TDemoFile& f) {
        return f.path.ends_with(std::string("/") + DEMO_BOMB_MODEL);
    }));
}
