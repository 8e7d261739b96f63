/*
 * These tests feed short text records to the car, track, race and difficulty readers and compare
 * the resulting fields with the given values or the defaults. Race and car records come from
 * memory through a TLex, while tracks, add-on cars, strings and difficulty tables come from files
 * that a test first Puts and then Mounts. The readers share global state: difficulty, country and
 * two flags in g_GameDataSettings, and g_DifficultyTables, so a test sets what it depends on
 * before constructing a record. The later race tests check that copies and assignments own their
 * list items, and that the countdown clamps and freezes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/dbg.h"
#include "tests/gamedata/GameDataFixture.h"

namespace
{
// The length comes from strlen, so the terminating zero is not part of the buffer and the lexer
// must stop by length.
TBuffer Text(const char* s)
{
    return TBuffer(reinterpret_cast<const uint8_t*>(s), int32_t(std::strlen(s)));
}
} // namespace

using RecordsTest = GameDataFixture;

TEST_F(RecordsTest, CarRecordsHoldCreditsAndKeepUnpairedTexts)
{
    // The descriptor and strings buffers are paired by position: the first CAR of one goes with
    // the first CAR of the other. Hawk gets its description from the descriptor, owl from the
    // strings.
    const TBuffer d = Text("CAR NAME \"hawk\" COST 120 DESCRIPTION \"fast\" END CAR NAME \"owl\" END");
    const TBuffer s = Text("CAR DISPLAY_NAME \"Hawk\" END CAR DESCRIPTION \"slow\" END");
    TLex dl(d), sl(s);
    // The constructor starts after the word CAR, so the caller steps both lexers over it. It
    // leaves them past END, which is why the same step before owl lands on the next CAR.
    dl.NextToken();
    sl.NextToken();
    CarInfo hawk(dl, sl);
    EXPECT_STREQ(hawk.m_Name.c_str(), "hawk");
    // COST is given in thousands, so 120 becomes 120000.
    EXPECT_EQ(hawk.m_iCost, 120000);
    EXPECT_STREQ(hawk.m_DisplayName.c_str(), "Hawk");
    EXPECT_STREQ(hawk.m_Description.c_str(), "fast") << "a strings record without DESCRIPTION keeps the descriptor's";
    dl.NextToken();
    sl.NextToken();
    CarInfo owl(dl, sl);
    // Owl has no COST, strength or type, so these three are the defaults.
    EXPECT_EQ(owl.m_iCost, 50000);
    EXPECT_EQ(owl.m_iStrength, 5);
    EXPECT_EQ(owl.m_iType, 1);
    EXPECT_STREQ(owl.m_Description.c_str(), "slow");

    // Times a thousand this price no longer fits an int32_t, so the result is held at INT32_MAX
    // instead of wrapping. The buffer has no leading CAR, hence no NextToken before the
    // constructor.
    const TBuffer huge = Text("NAME \"x\" COST 2147483647 END");
    TLex hl(huge), hs(Text("END"));
    CarInfo saturated(hl, hs);
    EXPECT_EQ(saturated.m_iCost, INT32_MAX) << "a price past 32 bits saturates";

    // A keyword may appear once in a record; a second NAME is an error and does not overwrite the
    // first.
    const TBuffer twice = Text("NAME \"a\" NAME \"b\" END");
    TLex tl(twice), ts(Text("END"));
    EXPECT_THROW(CarInfo(tl, ts), ErrorException);
}

TEST_F(RecordsTest, AddOnCarFileReadsToItsEnd)
{
    // An add-on car stands alone in its file, with neither CAR nor END around it, so the end of
    // the file closes the record. The constructor gets just the file name and finds it in the
    // folder of the same stem.
    Put("cars/moth/moth.txt", "NAME \"moth\" DESCRIPTOR \"mothDescriptor.txt\" ARMOUR 4");
    Mount();
    CarInfo moth("moth.txt");
    EXPECT_STREQ(moth.m_Descriptor.c_str(), "mothDescriptor.txt");
    EXPECT_EQ(moth.m_iArmour, 4);
}

TEST_F(RecordsTest, TrackOfOnlyANameGetsTheDefaults)
{
    // Like an add-on car, a track file is closed by its end. The id comes from the file's name
    // (harbour) and the display name from the NAME keyword (Harbour).
    Put("tracks/harbour/harbour.txt", "NAME \"Harbour\" FOG_TRACK_NEAR 1.0 FOG_TRACK_FAR 2.0");
    Put("tracks/bad/bad.txt", "NAME \"Bad\" END");
    Put("tracks/twice/twice.txt", "NAME \"a\" NAME \"b\"");
    Mount();
    TrackInfo t("harbour.txt");
    EXPECT_STREQ(t.m_Id.c_str(), "harbour");
    EXPECT_STREQ(t.m_Name.c_str(), "Harbour");
    EXPECT_FLOAT_EQ(t.m_FogTrackColour[0], 0.48f);
    EXPECT_FLOAT_EQ(t.m_FogTrackColour[1], 0.53f);
    EXPECT_FLOAT_EQ(t.m_FogTrackColour[2], 0.8f);
    EXPECT_FLOAT_EQ(t.m_FogSkyColour[2], 0.8f);
    EXPECT_FLOAT_EQ(t.m_fFogSkyNear, 500.0f);
    EXPECT_FLOAT_EQ(t.m_fFogSkyFar, 6000.0f);
    // The file gives near 1.0 and far 2.0, yet the distance stays 0.2, so it is not the difference
    // of the two.
    EXPECT_FLOAT_EQ(t.m_fFogTrackDist, 0.2f);
    EXPECT_FLOAT_EQ(t.m_SunVector[1], -1.0f);
    EXPECT_FLOAT_EQ(t.m_SunVector[2], -1.0f);
    EXPECT_FLOAT_EQ(t.m_fAmbientLight, 0.3f);
    EXPECT_FLOAT_EQ(t.m_SunLightColour[0], 1.0f);
    EXPECT_THROW(TrackInfo("bad.txt"), ErrorException) << "END is no track keyword";
    EXPECT_THROW(TrackInfo("twice.txt"), ErrorException);
    EXPECT_THROW(TrackInfo("nowhere.txt"), ErrorException) << "a folder no source knows";
}

TEST_F(RecordsTest, RaceTimersFollowTheDifficulty)
{
    // The constructor picks the countdown from the three TIMER values by difficulty, so this has
    // to be set first. Index 2 of 120, 90, 60 gives 60.
    g_GameDataSettings.iDifficulty = 2;
    const TBuffer r = Text("NAME \"r1\" TIMER 120.0 90.0 60.0 EXPLICIT_OPPONENT 3 POWERUP_EXCLUSION 4 "
                           "OPPONENT_RESPAWN_POINT 1.0 2.0 3.0 END");
    TLex rl(r);
    // Both flags start true so that the constructor's clearing of them can be seen.
    g_GameDataSettings.bBlockTimeAwards = true;
    g_GameDataSettings.bDriverStartSwitch = true;
    RaceInfo race(rl);
    EXPECT_FLOAT_EQ(race.m_fCountdown, 60.0f);
    // The record gives no MAX_OPPONENT_VALUE, so this is the default.
    EXPECT_EQ(race.m_iMaxOpponentValue, 4000000);
    EXPECT_EQ(race.ExplicitOpponentCount(), 1);
    EXPECT_EQ(race.PowerupExclusionCount(), 1);
    EXPECT_EQ(race.RespawnPointCount(), 1);
    EXPECT_FALSE(g_GameDataSettings.bBlockTimeAwards);
    EXPECT_FALSE(g_GameDataSettings.bDriverStartSwitch);

    g_GameDataSettings.bDriverStartSwitch = true;
    RaceInfo freeDriving;
    EXPECT_FALSE(g_GameDataSettings.bDriverStartSwitch) << "the default constructor clears it too";

    // A record refused half-way keeps nothing it had read (the leak check of the sanitizer build).
    const TBuffer refused = Text("EXPLICIT_OPPONENT 3 OPPONENT_RESPAWN_POINT 1.0 2.0 3.0 NAME \"a\" NAME \"b\"");
    TLex refusedLex(refused);
    // The braces matter: RaceInfo(refusedLex); as a statement would declare a new variable named
    // refusedLex and never run the reading constructor.
    EXPECT_THROW(RaceInfo{refusedLex}, ErrorException);

    // ResetTimer reads the difficulty when called, not the one the race was built with. 7 is
    // outside 0 to 2, so index 1 is used, giving 90.
    g_GameDataSettings.iDifficulty = 7;
    race.ResetTimer();
    EXPECT_FLOAT_EQ(race.m_fCountdown, 90.0f) << "a difficulty outside the three reads normal";
}

namespace
{
// List items are untyped pointers, so comparing them directly would compare addresses. This copies
// out the values; the caller must know that the items are int32_t.
std::vector<int32_t> Ints(const TPtrList& list)
{
    std::vector<int32_t> values;
    for (void* item : list)
        values.push_back(*static_cast<const int32_t*>(item));
    return values;
}

// Each item points at three floats, which are laid end to end: two points give six values.
std::vector<float> Points(const TPtrList& list)
{
    std::vector<float> values;
    for (void* item : list)
        values.insert(values.end(), static_cast<const float*>(item), static_cast<const float*>(item) + 3);
    return values;
}

// Every field of the two races, and lists that hold the same values in items of their own.
void ExpectSameRace(const RaceInfo& a, const RaceInfo& b)
{
    EXPECT_EQ(a.m_bCountdownFrozen, b.m_bCountdownFrozen);
    EXPECT_EQ(a.m_World, b.m_World);
    EXPECT_EQ(a.m_Name, b.m_Name);
    EXPECT_EQ(a.m_DisplayName, b.m_DisplayName);
    EXPECT_EQ(a.m_Description, b.m_Description);
    EXPECT_EQ(a.m_Track, b.m_Track);
    EXPECT_EQ(a.m_iType, b.m_iType);
    EXPECT_EQ(a.m_bMission, b.m_bMission);
    EXPECT_EQ(a.m_iLaps, b.m_iLaps);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(a.m_Timer[i], b.m_Timer[i]) << i;
        EXPECT_EQ(a.m_LapBonus[i], b.m_LapBonus[i]) << i;
        EXPECT_EQ(a.m_CheckpointBonus[i], b.m_CheckpointBonus[i]) << i;
        EXPECT_EQ(a.m_PedBonus[i], b.m_PedBonus[i]) << i;
        EXPECT_EQ(a.m_CarBonus[i], b.m_CarBonus[i]) << i;
    }
    EXPECT_EQ(a.m_iNumOpponents, b.m_iNumOpponents);
    EXPECT_EQ(a.m_iOpponentNastiness, b.m_iOpponentNastiness);
    EXPECT_EQ(a.m_iMaxOpponentValue, b.m_iMaxOpponentValue);
    EXPECT_EQ(a.m_OpponentPaths, b.m_OpponentPaths);
    EXPECT_EQ(a.m_CameraPath, b.m_CameraPath);
    EXPECT_EQ(a.m_CameraInterestPath, b.m_CameraInterestPath);
    EXPECT_EQ(Ints(a.m_ExplicitOpponents), Ints(b.m_ExplicitOpponents));
    EXPECT_EQ(Ints(a.m_PowerupExclusions), Ints(b.m_PowerupExclusions));
    EXPECT_EQ(a.m_iNumCheckpoints, b.m_iNumCheckpoints);
    EXPECT_EQ(a.m_Powerups, b.m_Powerups);
    EXPECT_EQ(a.m_PowerupsSaveName, b.m_PowerupsSaveName);
    EXPECT_EQ(a.m_DronePaths, b.m_DronePaths);
    EXPECT_EQ(Points(a.m_OpponentRespawnPoints), Points(b.m_OpponentRespawnPoints));
    EXPECT_EQ(a.m_WeatherDesc, b.m_WeatherDesc);
    EXPECT_EQ(a.m_MissionDesc, b.m_MissionDesc);
    EXPECT_EQ(a.m_iRaceDependency, b.m_iRaceDependency);
    EXPECT_EQ(a.m_iRaceId, b.m_iRaceId);
    // Floats are compared exactly here and below, since a copy has to carry the same value and no
    // arithmetic may come between.
    EXPECT_EQ(a.m_fLastCheckpointTime, b.m_fLastCheckpointTime);
    EXPECT_EQ(a.m_iPedestrianTotal, b.m_iPedestrianTotal);
    EXPECT_EQ(a.m_bAddOn, b.m_bAddOn);
    EXPECT_EQ(a.m_UIBackground, b.m_UIBackground);
    EXPECT_EQ(a.m_MOPaletteSection, b.m_MOPaletteSection);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a.m_CopDesc[i], b.m_CopDesc[i]) << i;
    EXPECT_EQ(a.m_fCountdown, b.m_fCountdown);
    EXPECT_EQ(a.m_bCountdownRunning, b.m_bCountdownRunning);
    using Lists = std::pair<const TPtrList*, const TPtrList*>;
    // The values were compared above; this looks at the addresses. One direction is enough,
    // because a shared item would be in both lists.
    for (const auto& [x, y] : {Lists{&a.m_ExplicitOpponents, &b.m_ExplicitOpponents},
                               Lists{&a.m_PowerupExclusions, &b.m_PowerupExclusions},
                               Lists{&a.m_OpponentRespawnPoints, &b.m_OpponentRespawnPoints}})
        for (void* item : *x)
            EXPECT_FALSE(y->Contains(item)) << "a list item shared by two races";
}
}  // namespace

// Every field of a race away from its default, so that a field the copy missed shows.
TEST_F(RecordsTest, ACopiedRaceIsItsSourceFieldForFieldWithListsOfItsOwn)
{
    const TBuffer r = Text(
        "NAME \"r1\" TRACK \"harbour\" TYPE 2 MISSION 1 LAPS 3 TIMER 120.0 90.0 60.0 CHECKPOINT_BONUS 1 2 3 "
        "BONUS_LAPS 4 5 6 BONUS_PEDS 7 8 9 BONUS_CARS 10 11 12 NUM_OPPONENTS 5 OPPONENT_NASTINESS 2 "
        "MAX_OPPONENT_VALUE 9 OPPONENT_PATHS \"op\" CAMERA_PATH \"cam\" CAMERA_INTEREST_PATH \"look\" "
        "POWERUPS \"pu\" POWERUPS_SAVENAME \"pus\" EXPLICIT_OPPONENT 3 POWERUP_EXCLUSION 4 "
        "DRONE_PATHS \"dp\" OPPONENT_RESPAWN_POINT 1.0 2.0 3.0 "
        "MISSION_DESC \"md\" WEATHER_DESC \"wd\" NUM_CHECKPOINTS 7 RACE_ID 12 RACE_DEPENDENCY 11 WORLD \"w\" "
        "DISPLAY_NAME \"Race One\" DESCRIPTION \"about\" ADDON 1 UI_BACKGROUND \"bg\" MO_PALETTE_SECTION \"pal\" "
        "COP_DESC_1 \"c1\" COP_DESC_2 \"c2\" COP_DESC_3 \"c3\" COP_DESC_4 \"c4\" COP_DESC_5 \"c5\" "
        "COP_DESC_6 \"c6\" END");
    TLex rl(r);
    // On the heap, so that the source can be destroyed while its copies are still in use.
    auto source = std::make_unique<RaceInfo>(rl);
    // A record names each list once: a second item shows that every one is copied.
    source->m_ExplicitOpponents.Append(new int32_t(8));
    source->m_PowerupExclusions.Append(new int32_t(6));
    source->m_OpponentRespawnPoints.Append(new float[3]{4.0f, 5.0f, 6.0f});
    // The record sets none of these, so they are changed by hand. A countdown of 12.5 matches none
    // of the three timers, so a copy that restarted its clock would show.
    source->m_bCountdownFrozen = true;
    source->m_fLastCheckpointTime = 4.5f;
    source->m_iPedestrianTotal = 33;
    source->m_fCountdown = 12.5f;
    source->m_bCountdownRunning = false;

    g_GameDataSettings.bBlockTimeAwards = true;
    g_GameDataSettings.bDriverStartSwitch = true;
    const RaceInfo copy(*source);
    EXPECT_FALSE(g_GameDataSettings.bBlockTimeAwards) << "a copy is a construction too";
    EXPECT_FALSE(g_GameDataSettings.bDriverStartSwitch);
    ExpectSameRace(copy, *source);

    // A race given another's values drops its own lists (the leak check) and holds copies.
    const TBuffer o = Text("NAME \"other\" EXPLICIT_OPPONENT 1 OPPONENT_RESPAWN_POINT 9.0 9.0 9.0 END");
    TLex ol(o);
    RaceInfo assigned(ol);
    assigned = *source;
    ExpectSameRace(assigned, *source);
    // The reference gives a self-assignment without the literal form that compilers may warn
    // about. An assignment that freed its own lists before copying would lose 3 and 8 here.
    RaceInfo& same = assigned;
    assigned = same;
    EXPECT_EQ(Ints(assigned.m_ExplicitOpponents), (std::vector<int32_t>{3, 8})) << "given itself, a race keeps its lists";

    // The copies outlive their source (the sanitizer build sees any item they shared).
    source.reset();
    EXPECT_EQ(Ints(copy.m_PowerupExclusions), (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(Points(copy.m_OpponentRespawnPoints), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(Points(assigned.m_OpponentRespawnPoints), Points(copy.m_OpponentRespawnPoints));
}

TEST_F(RecordsTest, CountdownSteps)
{
    struct Step
    {
        float step;
        bool frozen;
        float after;
        bool done;
    };
    RaceInfo race;
    race.m_fCountdown = 0.5f;
    // The rows run in order on one countdown. 0.5 less 0.7 leaves -0.2, which is kept for that
    // call; the next call finds it below zero and sets 0. The last row is frozen but still reports
    // done, because the result tells that time is up, not that it moved.
    const Step steps[] = {{0.7f, false, -0.2f, true}, {0.7f, false, 0.0f, true}, {0.1f, true, 0.0f, true}};
    for (const Step& s : steps)
    {
        race.m_bCountdownFrozen = s.frozen;
        EXPECT_EQ(race.UpdateTimer(s.step), s.done);
        EXPECT_NEAR(race.m_fCountdown, s.after, 1e-6);
    }
    race.m_fCountdown = 3.0f;
    race.m_bCountdownFrozen = true;
    EXPECT_FALSE(race.UpdateTimer(1.0f));
    EXPECT_FLOAT_EQ(race.m_fCountdown, 3.0f) << "frozen stays put";
    // Still frozen at this point: freezing stops UpdateTimer, not AddTime, so 3 becomes 5.
    race.AddTime(2.0f);
    EXPECT_FLOAT_EQ(race.m_fCountdown, 5.0f);
}

TEST_F(RecordsTest, WorldStringsOverwriteTheRecordsTexts)
{
    // With country 2 the race r1 takes its texts from r1_Strings_FRE.txt. That happens inside the
    // constructor, so country, file and mount all have to be ready before it.
    g_GameDataSettings.iCountry = 2;
    Put("r1_Strings_FRE.txt", "WORLD \"B\" DISPLAY_NAME \"Course\" END");
    Mount();
    const TBuffer r = Text("NAME \"r1\" WORLD \"A\" DISPLAY_NAME \"Race\" END");
    TLex rl(r);
    RaceInfo race(rl);
    EXPECT_STREQ(race.m_World.c_str(), "B");
    EXPECT_STREQ(race.m_DisplayName.c_str(), "Course");
}

TEST_F(RecordsTest, DifficultyFileKeepsWhatItDoesNotGive)
{
    // The tables are global and a read changes just the entries the file names, so the defaults
    // are restored first, and again at the end for later tests.
    g_DifficultyTables = TDifficultyTables{};
    Put("difficulty.txt", "DIFFICULTY RECOVER_COST 100 200 300 CAR_DAMAGE_TIME 2.0 1.5 1.0 END");
    Mount();
    ReadDifficultyFile();
    EXPECT_EQ(g_DifficultyTables.RecoverCost[2], 300);
    EXPECT_FLOAT_EQ(g_DifficultyTables.CarDamageTime[1], 1.5f);
    // PedCredits, CarWasteTime and ApoCostArmour are not in the file and keep their defaults.
    EXPECT_EQ(g_DifficultyTables.PedCredits[0], 300);
    EXPECT_EQ(g_DifficultyTables.CarWasteTime[1], 23);
    EXPECT_EQ(g_DifficultyTables.ApoCostArmour[1], 0);
    g_GameDataSettings.iDifficulty = 0;
    // diff_Value picks the entry by the current difficulty: index 0 of 100, 200, 300.
    EXPECT_EQ(diff_Value(g_DifficultyTables.RecoverCost), 100);

    // END stands where the third value is due, so the read throws.
    Put("difficulty.txt", "RECOVER_COST 1 2 END");
    Mount();
    EXPECT_THROW(ReadDifficultyFile(), ErrorException) << "fewer than three values";
    g_DifficultyTables = TDifficultyTables{};
}
