/*
 * Tests how the race rules react to checkpoint crossings and how they decide that a race is over.
 * The fixture writes a small set of game data files, mounts them, loads a BleakDB from them and
 * installs the globals the rules read: race, progress, clock, display, sound front, radar and
 * pedestrian manager. Checkpoint tests put the car beyond a box, call UpdateCheckpoints and
 * compare the player, the ticker lines, the recorded sounds and, in one test, the radar markers.
 * Status tests set the counters directly and call UpdateRaceStatus, whose result says whether the
 * race has ended. Much of this state outlives a call, so looping tests reset what the previous
 * round left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Core/game/GameRaceEnd.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/TRadar.h"
#include "ai/PedManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/DifficultyTables.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/RaceRules.h"
#include "library/foundation/TBuffer.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/SoundMessages.h"
#include "tests/common/HudTexts.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/gamedata/DemoDrivers.h"
#include "tests/gamedata/GameDataFixture.h"

namespace
{
constexpr int32_t kCheckpointSample = 10;
constexpr int32_t kWrongSample = 11;
constexpr int32_t kFinalLapSample = 12;

// What the race played, in order.
struct Heard
{
    std::vector<int32_t> sounds;
};
// Global because the sound front takes plain function pointers, which leaves RecordSound no object
// to write to. Forget empties it between steps.
Heard s_Heard;

int32_t FakeFindSample(const char* name)
{
    if (std::strcmp(name, "CHECKPOINT") == 0)
        return kCheckpointSample;
    if (std::strcmp(name, "W_CHECKPOINT") == 0)
        return kWrongSample;
    if (std::strcmp(name, "FINALLAP") == 0)
        return kFinalLapSample;
    // Differs from the three sample numbers above, so a sound asked for under another name cannot
    // pass for an expected one.
    return -3;
}
int32_t RecordSound(int32_t sample, float volume, uint32_t, float, int32_t)
{
    EXPECT_FLOAT_EQ(volume, 1.0f);
    s_Heard.sounds.push_back(sample);
    return 0;
}
// Stands in for the radar: it checks the fixed arguments of a new marker and records icon changes
// and removals. The markers stay owned here even after removal, so a test can still compare their
// addresses.
struct FakeRadar : TRadar
{
    // A marker and the atlas cell its icon shows (its type until it is changed).
    struct Marker : TRadarMarker
    {
        int32_t icon = 0;
    };
    TRadarMarker* AddMarker(int32_t type, float size, uint32_t colour, uint32_t edgeColour, const Vec3& position,
                            const Vec3& direction, int32_t flags, int32_t pings) override
    {
        EXPECT_FLOAT_EQ(size, 60.0f);
        EXPECT_EQ(colour, 0xFFFFFFFFu);
        EXPECT_EQ(edgeColour, 0xFFFFFFFFu);
        EXPECT_EQ(direction.z, -1.0f);
        EXPECT_EQ(flags, RADAR_MARKER_EDGE | RADAR_MARKER_PINGS);
        EXPECT_EQ(pings, 2);
        // Held by unique_ptr because the caller keeps the returned address, which must stay valid
        // when the vector grows.
        markers.push_back(std::make_unique<Marker>());
        Marker& m = *markers.back();
        m.type = m.icon = type;
        m.position = position;
        m.direction = direction;
        m.flags = flags;
        return &m;
    }
    // The cast holds because AddMarker makes nothing but Marker objects.
    void SetMarkerIcon(TRadarMarker* marker, int32_t cell) override { static_cast<Marker*>(marker)->icon = cell; }
    // Leaves the caller's pointer as it was, so the test that expects a null pointer after the
    // finish sees the rules' own clearing, not this fake's.
    void RemoveMarker(TRadarMarker*& marker) override { removed.push_back(marker); }
    std::vector<std::unique_ptr<Marker>> markers;
    std::vector<TRadarMarker*> removed;
};

// Checkpoint k is a box across the x axis at x = 10 (k + 1); the car crosses one box per pass.
float CheckpointX(int32_t k) { return 10.0f * float(k + 1); }

// Gives a test one race of two laps and three checkpoints, one player with a car, and checkpoint
// boxes to drive through. Radar and pedestrian manager start as null; a test that needs one
// installs it.
class RaceRulesTest : public GameDataFixture
{
protected:
    void SetUp() override
    {
        GameDataFixture::SetUp();
        Forget();
        ForgetTicker();
        DemoDrivers::WriteCarFiles(Root() + "/game");
        TSoundFront front;
        front.pfnFindSample = FakeFindSample;
        front.pfnMsg2D = RecordSound;
        Sound_SetFront(&front);
        RaceRules_ForgetSamples();
        // Back to default tables, so values set elsewhere cannot leak in. Tests read the expected
        // payment from the table instead of repeating a number.
        g_DifficultyTables = TDifficultyTables{};

        Put("Options.txt", "OPTIONS END");
        Put("tracks/t/t.txt", "NAME \"T\"");
        // The ticker expectations compare against these words, so changing one here means changing
        // the tests too.
        Put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"\n"
                                        "s_tFinishTypeStringsFinished \"Finished\"\n"
                                        "s_tFinishTypeStringsFinalLap \"Final lap\"\n"
                                        "s_tFinishTypeStringsLapComplt \"Lap complete\"\n"
                                        "s_tFinishTypeStringsCheckPoint \"Checkpoint\"\n"
                                        "s_tFinishTypeStringsWrongCheck \"Wrong checkpoint\"\n"
                                        "s_tAwardCreditsString \"credits\"\n");
        // Three bonuses of 7, one for each checkpoint; the first crossing therefore takes the
        // countdown from 100 to 107.
        Put("races.txt", "RACE \"r\" NAME \"r\" TRACK \"t\" TYPE 4 LAPS 2 NUM_CHECKPOINTS 3 "
                         "CHECKPOINT_BONUS 7 7 7 END\n");
        Put("text/Races_Strings_UK.txt", "RACE \"r\" WORLD \"A\" END\n");
        Put("Car_Descriptor.txt", "");
        Put("text/Car_Strings_UK.txt", "");
        Put("difficulty.txt", "END");
        SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
        for (SpecialVolumeTypeText& t : types)
            t = SpecialVolumeTypeText{{0.0f, 0.0f, 0.0f, 0.0f}, {"NONE", "NONE", "NONE"}};
        Put("specvol.txt", SpecialVolume_WriteTypeTable(types));
        // Has to follow the files written above and come before the BleakDB below, which is loaded
        // from them.
        Mount();

        m_Db = std::make_unique<BleakDB>("Options.txt");
        m_SavedDb = g_pBleakDB;
        g_pBleakDB = m_Db.get();
        m_Race = static_cast<RaceInfo*>(m_Db->m_Races.Head()->pItem);
        m_Db->m_pCurrentRace = m_Race;
        // Far more than the steps of 0.1 or 1 second used by the status tests, so time runs out
        // just where a test lowers the countdown itself.
        m_Race->m_fCountdown = 100.0f;
        m_Progress = std::make_unique<RaceProgress>(m_Db.get());
        m_SavedProgress = g_pRaceProgress;
        g_pRaceProgress = m_Progress.get();

        m_Player = new PlayerInfo();
        m_Player->m_uCredits = 0;
        m_Db->m_Players.Append(m_Player);
        m_pCar = m_Drivers.Player();
        m_Player->m_pVehicle = m_pCar;
        m_Volumes = MakeCheckpoints(3);
    }
    void TearDown() override
    {
        ClearOpponents();
        // A marker belongs to a radar local to the test body, which is gone by now. The pointer
        // could still be set if the test stopped early.
        m_Player->m_pCheckpointMarker = nullptr;
        // Cleared before the drivers go, so the player does not keep the address of a car that no
        // longer exists.
        m_Player->m_pVehicle = nullptr;
        m_Drivers.Clear();
        m_Volumes.reset();
        // The globals get their earlier values back before the objects are destroyed, here and for
        // the database below, so neither points at a dead object in between.
        g_pRaceProgress = m_SavedProgress;
        m_Progress.reset();
        g_pBleakDB = m_SavedDb;
        m_Db.reset();
        Sound_SetFront(nullptr);
        RaceRules_ForgetSamples();
        GameDataFixture::TearDown();
    }

    // Builds n boxes through the library's own writers and loads them back as a SpecialVolume. The
    // number 100 + k ties the two halves together: it marks the box in the mesh and names it in
    // the header, so box 1 carries 101 and is called CHECKPOINTB.
    static std::unique_ptr<SpecialVolume> MakeCheckpoints(int32_t n)
    {
        std::vector<Vec3> vertices;
        std::vector<SpecialVolumeMeshQuad> quads;
        std::vector<SpecialVolumeDefine> defines;
        for (int32_t k = 0; k < n; ++k)
        {
            Mat34 at;
            at.SetIdentity();
            at.pos = Vec3{CheckpointX(k), 0.0f, 0.0f};
            SpecialVolume_AddBox(vertices, quads, at, Vec3{1.0f, 5.0f, 5.0f}, 100 + k);
            defines.push_back({std::string("CHECKPOINT") + char('A' + k), 100 + k});
        }
        const std::vector<uint8_t> mesh =
            SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
        const std::string header = SpecialVolume_WriteHeader(defines.data(), int32_t(defines.size()));
        return std::make_unique<SpecialVolume>(TBuffer(mesh.data(), int32_t(mesh.size())),
                                               TBuffer(header.data(), int32_t(header.size())));
    }

    // The race started at level second 100; the race clock reads t seconds later.
    static void SetRaceClock(float t)
    {
        kzGame::s_fRaceStartTime = 100.0f;
        kzGame::s_fLevelTime = 100.0f + t;
    }
    // One frame whose segment crosses checkpoint k only, at race clock t.
    void Pass(int32_t k, float t)
    {
        SetRaceClock(t);
        // UpdateCheckpoints leaves the car's position here for the next call, so it is set anew
        // for each pass. For k = 0 the segment runs from x = 7 to 13, around the box at 10.
        // Without the reset, going from checkpoint 2 back to 0 would run from 33 to 13 and touch
        // the boxes at 30 and 20 instead.
        m_Db->m_PrevTestPosition[0] = CheckpointX(k) - 3.0f;
        m_Db->m_PrevTestPosition[1] = m_Db->m_PrevTestPosition[2] = 0.0f;
        DemoDrivers::SetPosition(*m_pCar, Vec3{CheckpointX(k) + 3.0f, 0.0f, 0.0f});
        m_Db->UpdateCheckpoints(m_Player, m_Volumes.get());
    }
    // The display's ticker, emptied, and its lines (one a message: the layers have no font to wrap by).
    void ForgetTicker()
    {
        m_pHud = std::make_unique<THudMessages>(nullptr, 640, 480);
        g_pHudMessages = m_pHud.get();
    }
    std::vector<std::string> Ticker() const { return TickerTexts(*m_pHud); }
    void Forget()
    {
        s_Heard = Heard{};
        ForgetTicker();
    }
    // Deletes the opponents before emptying the list, as this helper treats the list as holding
    // bare pointers. The count is a separate global and has to be reset with it.
    static void ClearOpponents()
    {
        for (void* p : g_RosterOpponents)
            delete static_cast<TAIOpponent*>(p);
        g_RosterOpponents.Clear();
        g_iRosterOpponentCount = 0;
    }
    // Appends the wasted opponents first, then the others. The count is set to the new ones alone,
    // so the list must be empty beforehand.
    void AddOpponents(int32_t wasted, int32_t alive)
    {
        for (int32_t i = 0; i < wasted + alive; ++i)
            g_RosterOpponents.Append(new DemoOpponent(true, i < wasted));
        g_iRosterOpponentCount = wasted + alive;
    }

    std::unique_ptr<BleakDB> m_Db;
    std::unique_ptr<RaceProgress> m_Progress;
    RaceProgress* m_SavedProgress = nullptr;
    BleakDB* m_SavedDb = nullptr;
    RaceInfo* m_Race = nullptr;
    PlayerInfo* m_Player = nullptr;
    std::unique_ptr<SpecialVolume> m_Volumes;
    std::unique_ptr<THudMessages> m_pHud;
    // Declared after m_pHud and so destroyed before it: the global gets its old value back while
    // the display still exists.
    ScopedGlobal<THudMessages*> m_KeepHud{g_pHudMessages};
    ScopedGlobal<float> m_KeepLevelTime{kzGame::s_fLevelTime};
    ScopedGlobal<float> m_KeepRaceStart{kzGame::s_fRaceStartTime};
    ScopedGlobal<TRadar*> m_NoRadar{kzGame::s_pRadar, nullptr};
    // The level's pedestrians, when a test says there are any.
    PedManager m_Peds;
    // Null turns the pedestrian quota off; tests of the quota point the global at m_Peds. Being
    // declared after m_Peds, this restores the global before that object is destroyed.
    ScopedGlobal<PedManager*> m_NoPeds{kzGame::s_pPedManager, nullptr};
    DemoDrivers m_Drivers;
    CarDriver* m_pCar = nullptr;
};

// Drives the whole race and checks what each kind of crossing gives: an ordinary checkpoint, the
// end of a lap and the finish.
TEST_F(RaceRulesTest, ThreeCheckpointsTwoLapsPayTalkAndFinish)
{
    FakeRadar radar;
    ScopedGlobal<TRadar*> useRadar(kzGame::s_pRadar, &radar);
    const int32_t credits = g_DifficultyTables.CheckpointCredits[1];
    const std::string paid = std::to_string(credits) + " credits";
    using Texts = std::vector<std::string>;
    using Sounds = std::vector<int32_t>;

    Pass(0, 10.0f);
    EXPECT_EQ(m_Player->m_iNextCheckpoint, 1);
    EXPECT_FLOAT_EQ(m_Race->m_fCountdown, 107.0f);  // the checkpoint bonus
    EXPECT_EQ(Ticker(), (Texts{"Checkpoint", paid}));
    EXPECT_EQ(s_Heard.sounds, Sounds{kCheckpointSample});
    EXPECT_EQ(m_Player->m_uCredits, uint32_t(credits));
    // The marker was made for checkpoint 0 and now points at checkpoint 1.
    ASSERT_EQ(radar.markers.size(), 1u);
    EXPECT_EQ(radar.markers[0]->icon, 1);
    EXPECT_FLOAT_EQ(radar.markers[0]->position.x, CheckpointX(1));

    Pass(1, 20.0f);
    Forget();
    Pass(2, 30.0f);  // end of lap 1 of 2
    EXPECT_EQ(m_Player->m_iLaps, 1);
    EXPECT_EQ(m_Player->m_iNextCheckpoint, 0);
    EXPECT_EQ(Ticker(), (Texts{"Final lap", paid}));
    EXPECT_EQ(s_Heard.sounds, Sounds{kFinalLapSample});
    // Three crossings paid so far: the one that ends the lap earns the same credits as the others.
    EXPECT_EQ(m_Player->m_uCredits, uint32_t(3 * credits));
    EXPECT_FLOAT_EQ(m_Player->m_fLastLapTime, 30.0f);
    EXPECT_FLOAT_EQ(m_Player->m_fLapStart, 30.0f);
    EXPECT_FLOAT_EQ(m_Progress->GetFastestLap(), 30.0f);
    EXPECT_EQ(radar.markers[0]->icon, 0);
    EXPECT_FLOAT_EQ(radar.markers[0]->position.x, CheckpointX(0));

    Pass(0, 40.0f);
    Pass(1, 50.0f);
    const uint32_t creditsBefore = m_Player->m_uCredits;
    // Copied before the last pass, since the player's pointer is null afterwards.
    TRadarMarker* marker = m_Player->m_pCheckpointMarker;
    Forget();
    Pass(2, 55.0f);  // end of the last lap
    EXPECT_EQ(m_Player->m_iLaps, 2);
    EXPECT_EQ(Ticker(), Texts{"Finished"});
    EXPECT_TRUE(s_Heard.sounds.empty());
    // The finishing crossing pays nothing and, as checked above, plays no sound.
    EXPECT_EQ(m_Player->m_uCredits, creditsBefore);
    EXPECT_EQ(radar.removed, std::vector<TRadarMarker*>{marker});
    EXPECT_EQ(m_Player->m_pCheckpointMarker, nullptr);
    // The second lap began at 30 and ended at 55. Its 25 seconds beat the first lap's 30, so the
    // fastest lap changes as well.
    EXPECT_FLOAT_EQ(m_Player->m_fLastLapTime, 25.0f);
    EXPECT_FLOAT_EQ(m_Progress->GetFastestLap(), 25.0f);
}

// With three laps, the end of the first leaves two to run, so neither the final lap text nor the
// finish applies. The sound is the ordinary checkpoint one.
TEST_F(RaceRulesTest, ThreeLapsCompleteTheMiddleLapWithTheLapText)
{
    m_Race->m_iLaps = 3;
    Pass(0, 0.0f);
    Pass(1, 1.0f);
    Forget();
    Pass(2, 2.0f);
    EXPECT_EQ(Ticker().front(), "Lap complete");
    EXPECT_EQ(s_Heard.sounds, std::vector<int32_t>{kCheckpointSample});
}

// Checkpoint 1 is due but 2 is crossed, first 5 and then 9 seconds after the last crossing. Only
// the longer gap brings the text and the sound; neither moves the next checkpoint on.
TEST_F(RaceRulesTest, WrongCheckpointWarnsOnlyAfterEightSeconds)
{
    struct Case
    {
        float gap;
        bool warned;
    };
    for (const Case c : {Case{5.0f, false}, Case{9.0f, true}})
    {
        SCOPED_TRACE(c.gap);
        // Set again for each case, because a wrong crossing also updates the last checkpoint time,
        // as the final check shows.
        m_Player->m_iNextCheckpoint = 1;
        m_Race->m_fLastCheckpointTime = 10.0f;
        Forget();
        Pass(2, 10.0f + c.gap);
        EXPECT_EQ(m_Player->m_iNextCheckpoint, 1);
        EXPECT_EQ(Ticker(), c.warned ? std::vector<std::string>{"Wrong checkpoint"} : std::vector<std::string>{});
        EXPECT_EQ(s_Heard.sounds, c.warned ? std::vector<int32_t>{kWrongSample} : std::vector<int32_t>{});
        EXPECT_FLOAT_EQ(m_Race->m_fLastCheckpointTime, 10.0f + c.gap);
    }
}

// The segment from x = 0 to 5 ends before the box at 10. Nothing is counted, yet the previous
// position must follow the car, or the next segment would start from a stale point.
TEST_F(RaceRulesTest, NoPassageKeepsTheLastCheckpointTimeAndMovesThePreviousPosition)
{
    m_Race->m_fLastCheckpointTime = 3.0f;
    SetRaceClock(50.0f);
    m_Db->m_PrevTestPosition[0] = 0.0f;
    DemoDrivers::SetPosition(*m_pCar, Vec3{5.0f, 1.0f, 2.0f});  // short of checkpoint 0
    m_Db->UpdateCheckpoints(m_Player, m_Volumes.get());
    EXPECT_FLOAT_EQ(m_Race->m_fLastCheckpointTime, 3.0f);
    EXPECT_FLOAT_EQ(m_Db->m_PrevTestPosition[0], 5.0f);
    EXPECT_FLOAT_EQ(m_Db->m_PrevTestPosition[2], 2.0f);
    EXPECT_TRUE(Ticker().empty());
    EXPECT_EQ(m_Player->m_iNextCheckpoint, 0);
}

// Each row drops the condition that won the row before, so the next one in the order shows
// through.
TEST_F(RaceRulesTest, FinishStatusPrecedenceIsWastedOverPedsOverLapsOverTime)
{
    struct Case
    {
        bool timeUp, laps, peds, wasted;
        int32_t expected;
    };
    const Case cases[] = {
        {true, true, true, true, FINISH_ALL_WASTED},
        {true, true, true, false, FINISH_PED_QUOTA},
        {true, true, false, false, FINISH_ALL_LAPS},
        {true, false, false, false, FINISH_OUT_OF_TIME},
        {false, false, false, false, FINISH_RACING},
    };
    // 7 is 1 + 2 + 4, which switches on all three goals: other tests use 1 for the pedestrian
    // quota and 2 for wasted opponents, which leaves 4 for the laps.
    m_Race->m_iType = 7;
    m_Race->m_iPedestrianTotal = 10;
    kzGame::s_pPedManager = &m_Peds;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        ClearOpponents();
        m_Player->m_iFinishStatus = FINISH_RACING;
        // The step below is one second, so 0.5 runs out within it and 100 does not.
        m_Race->m_fCountdown = c.timeUp ? 0.5f : 100.0f;
        m_Player->m_iLaps = c.laps ? m_Race->m_iLaps : 0;
        // Exactly 0.7 does not meet the quota; the share has to be above it.
        m_Player->m_iPedsKilled = c.peds ? 8 : 7;  // 0.8 and 0.7 against the normal quota 0.7
        AddOpponents(c.wasted ? 2 : 1, c.wasted ? 0 : 1);
        EXPECT_EQ(m_Db->UpdateRaceStatus(1.0f), c.expected != FINISH_RACING);
        EXPECT_EQ(m_Player->m_iFinishStatus, c.expected);
    }
}

// With a total of zero there is no share to compare, so the rule needs its own answer: no kills
// keeps the race going, one kill ends it.
TEST_F(RaceRulesTest, PedQuotaOfAnEmptyLevelIsMetByOneKill)
{
    m_Race->m_iType = 1;
    m_Race->m_iPedestrianTotal = 0;
    kzGame::s_pPedManager = &m_Peds;
    m_Player->m_iPedsKilled = 0;
    EXPECT_FALSE(m_Db->UpdateRaceStatus(0.1f));
    m_Player->m_iPedsKilled = 1;
    EXPECT_TRUE(m_Db->UpdateRaceStatus(0.1f));
    EXPECT_EQ(m_Player->m_iFinishStatus, FINISH_PED_QUOTA);
    // Without a pedestrian manager the quota is never tested.
    m_Player->m_iFinishStatus = FINISH_RACING;
    kzGame::s_pPedManager = nullptr;
    EXPECT_FALSE(m_Db->UpdateRaceStatus(0.1f));
}

// Out of ten pedestrians, the lowest setting tried is met by 6 kills but not 5, and the highest by
// all 10 but not 9.
TEST_F(RaceRulesTest, TheQuotaFollowsTheDifficulty)
{
    m_Race->m_iType = 1;
    m_Race->m_iPedestrianTotal = 10;
    kzGame::s_pPedManager = &m_Peds;
    struct Case
    {
        int32_t difficulty, kills;
        bool met;
    };
    for (const Case c : {Case{0, 5, false}, Case{0, 6, true}, Case{2, 9, false}, Case{2, 10, true}})
    {
        // Packs both inputs into one label: difficulty 2 with 9 kills shows as 209.
        SCOPED_TRACE(c.difficulty * 100 + c.kills);
        g_GameDataSettings.iDifficulty = c.difficulty;
        m_Player->m_iFinishStatus = FINISH_RACING;
        m_Player->m_iPedsKilled = c.kills;
        EXPECT_EQ(m_Db->UpdateRaceStatus(0.1f), c.met);
    }
}

// Laps, kills and wasted opponents are all sufficient here, yet type 0 ignores them. The countdown
// of 1.5 survives the first one-second step and runs out in the second.
TEST_F(RaceRulesTest, RaceOfTypeZeroEndsOnlyByTime)
{
    m_Race->m_iType = 0;
    m_Race->m_iPedestrianTotal = 1;
    kzGame::s_pPedManager = &m_Peds;
    m_Player->m_iLaps = m_Race->m_iLaps;
    m_Player->m_iPedsKilled = 5;
    AddOpponents(3, 0);
    m_Race->m_fCountdown = 1.5f;
    EXPECT_FALSE(m_Db->UpdateRaceStatus(1.0f));
    EXPECT_EQ(m_Player->m_iFinishStatus, FINISH_RACING);
    EXPECT_TRUE(m_Db->UpdateRaceStatus(1.0f));
    EXPECT_EQ(m_Player->m_iFinishStatus, FINISH_OUT_OF_TIME);
}

// An empty roster has no opponent left alive, but must not count as a win. Two wasted out of three
// is not enough either.
TEST_F(RaceRulesTest, WastedNeedsEveryOpponentAndAtLeastOne)
{
    m_Race->m_iType = 2;
    EXPECT_FALSE(m_Db->UpdateRaceStatus(0.1f));  // no opponents
    AddOpponents(2, 1);
    EXPECT_FALSE(m_Db->UpdateRaceStatus(0.1f));
    EXPECT_EQ(m_Player->m_iFinishStatus, FINISH_RACING);
}

// Half a second would run out within this one-second step; in a network game the countdown is not
// touched and the race goes on.
TEST_F(RaceRulesTest, NetworkGameLeavesTheCountdown)
{
    g_GameDataSettings.bNetworkGame = true;
    m_Race->m_fCountdown = 0.5f;
    EXPECT_FALSE(m_Db->UpdateRaceStatus(1.0f));
    EXPECT_FLOAT_EQ(m_Race->m_fCountdown, 0.5f);
    EXPECT_EQ(m_Player->m_iFinishStatus, FINISH_RACING);
}
} // namespace

namespace
{
// A lap of one checkpoint crossed at the level second: the race clock is the game core's, the level
// seconds since the race started, and the rules' texts reach the display's ticker.
TEST_F(RaceRulesTest, LapTimesComeFromTheGameCoresRaceClockAndTheTextsReachTheTicker)
{
    // With a single checkpoint each crossing closes a lap. Five laps keep all three crossings
    // clear of the final lap text and the finish.
    m_Race->m_iNumCheckpoints = 1;
    m_Race->m_iLaps = 5;
    // Sets the level time directly instead of using Pass, which would move the race start back to
    // 100.
    const auto cross = [&](float levelTime) {
        kzGame::s_fLevelTime = levelTime;
        m_Db->m_PrevTestPosition[0] = CheckpointX(0) - 3.0f;
        m_Db->m_PrevTestPosition[1] = m_Db->m_PrevTestPosition[2] = 0.0f;
        DemoDrivers::SetPosition(*m_pCar, Vec3{CheckpointX(0) + 3.0f, 0.0f, 0.0f});
        m_Db->UpdateCheckpoints(m_Player, m_Volumes.get());
    };
    const std::string paid = std::to_string(g_DifficultyTables.CheckpointCredits[1]) + " credits";
    kzGame::s_fRaceStartTime = 12.0f;
    // Level second 53.5 minus the start at 12 gives a race clock of 41.5, which is the first lap's
    // time.
    cross(12.0f + 41.5f);
    EXPECT_EQ(m_Player->m_iLaps, 1);
    EXPECT_FLOAT_EQ(m_Player->m_fLastLapTime, 41.5f) << "the level time before the start is no lap time";
    EXPECT_FLOAT_EQ(m_Progress->GetFastestLap(), 41.5f);
    EXPECT_EQ(Ticker(), (std::vector<std::string>{"Lap complete", paid}));

    Forget();
    // The race clock now reads 79.5; less the 41.5 at which this lap began, that leaves 38.
    cross(12.0f + 41.5f + 38.0f);
    EXPECT_FLOAT_EQ(m_Player->m_fLastLapTime, 38.0f);
    EXPECT_FLOAT_EQ(m_Race->m_fLastCheckpointTime, 41.5f + 38.0f);
    EXPECT_EQ(Ticker(), (std::vector<std::string>{"Lap complete", paid}));

    // Without a display the rules still count the lap.
    ScopedGlobal<THudMessages*> noHud(g_pHudMessages, nullptr);
    cross(12.0f + 41.5f + 38.0f + 40.0f);
    EXPECT_EQ(m_Player->m_iLaps, 3);
    EXPECT_FLOAT_EQ(m_Player->m_fLastLapTime, 40.0f);
}
} // namespace
