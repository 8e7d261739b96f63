#include <gtest/gtest.h>

#include "gamedata/CarInfo.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/dbg.h"
#include "tests/gamedata/GameDataFixture.h"

namespace
{
TBuffer Text(const char* s)
{
    return TBuffer(reinterpret_cast<const uint8_t*>(s), int32_t(std::strlen(s)));
}
} // namespace

using RecordsTest = GameDataFixture;

TEST_F(RecordsTest, CarRecordsHoldCreditsAndKeepUnpairedTexts)
{
    const TBuffer d = Text("CAR NAME \"hawk\" COST 120 DESCRIPTION \"fast\" END CAR NAME \"owl\" END");
    const TBuffer s = Text("CAR DISPLAY_NAME \"Hawk\" END CAR DESCRIPTION \"slow\" END");
    TLex dl(d), sl(s);
    dl.NextToken();
    sl.NextToken();
    CarInfo hawk(dl, sl);
    EXPECT_STREQ(hawk.m_Name.c_str(), "hawk");
    EXPECT_EQ(hawk.m_iCost, 120000);
    EXPECT_STREQ(hawk.m_DisplayName.c_str(), "Hawk");
    EXPECT_STREQ(hawk.m_Description.c_str(), "fast") << "a strings record without DESCRIPTION keeps the descriptor's";
    dl.NextToken();
    sl.NextToken();
    CarInfo owl(dl, sl);
    EXPECT_EQ(owl.m_iCost, 50000);
    EXPECT_EQ(owl.m_iStrength, 5);
    EXPECT_EQ(owl.m_iType, 1);
    EXPECT_STREQ(owl.m_Description.c_str(), "slow");

    const TBuffer huge = Text("NAME \"x\" COST 2147483647 END");
    TLex hl(huge), hs(Text("END"));
    CarInfo saturated(hl, hs);
    EXPECT_EQ(saturated.m_iCost, INT32_MAX) << "a price past 32 bits saturates";

    const TBuffer twice = Text("NAME \"a\" NAME \"b\" END");
    TLex tl(twice), ts(Text("END"));
    EXPECT_THROW(CarInfo(tl, ts), ErrorException);
}

TEST_F(RecordsTest, AddOnCarFileReadsToItsEnd)
{
    Put("cars/moth/moth.txt", "NAME \"moth\" DESCRIPTOR \"mothDescriptor.txt\" ARMOUR 4");
    Mount();
    CarInfo moth("moth.txt");
    EXPECT_STREQ(moth.m_Descriptor.c_str(), "mothDescriptor.txt");
    EXPECT_EQ(moth.m_iArmour, 4);
}

TEST_F(RecordsTest, TrackOfOnlyANameGetsTheDefaults)
{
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
    g_GameDataSettings.iDifficulty = 2;
    const TBuffer r = Text("NAME \"r1\" TIMER 120.0 90.0 60.0 EXPLICIT_OPPONENT 3 POWERUP_EXCLUSION 4 "
                           "OPPONENT_RESPAWN_POINT 1.0 2.0 3.0 END");
    TLex rl(r);
    g_GameDataSettings.bBlockTimeAwards = true;
    g_GameDataSettings.bDriverStartSwitch = true;
    RaceInfo race(rl);
    EXPECT_FLOAT_EQ(race.m_fCountdown, 60.0f);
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
    EXPECT_THROW(RaceInfo{refusedLex}, ErrorException);

    g_GameDataSettings.iDifficulty = 7;
    race.ResetTimer();
    EXPECT_FLOAT_EQ(race.m_fCountdown, 90.0f) << "a difficulty outside the three reads normal";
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
    race.AddTime(2.0f);
    EXPECT_FLOAT_EQ(race.m_fCountdown, 5.0f);
}

TEST_F(RecordsTest, WorldStringsOverwriteTheRecordsTexts)
{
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
    g_DifficultyTables = TDifficultyTables{};
    Put("difficulty.txt", "DIFFICULTY RECOVER_COST 100 200 300 CAR_DAMAGE_TIME 2.0 1.5 1.0 END");
    Mount();
    ReadDifficultyFile();
    EXPECT_EQ(g_DifficultyTables.RecoverCost[2], 300);
    EXPECT_FLOAT_EQ(g_DifficultyTables.CarDamageTime[1], 1.5f);
    EXPECT_EQ(g_DifficultyTables.PedCredits[0], 300);
    EXPECT_EQ(g_DifficultyTables.CarWasteTime[1], 23);
    EXPECT_EQ(g_DifficultyTables.ApoCostArmour[1], 0);
    g_GameDataSettings.iDifficulty = 0;
    EXPECT_EQ(diff_Value(g_DifficultyTables.RecoverCost), 100);

    Put("difficulty.txt", "RECOVER_COST 1 2 END");
    Mount();
    EXPECT_THROW(ReadDifficultyFile(), ErrorException) << "fewer than three values";
    g_DifficultyTables = TDifficultyTables{};
}
