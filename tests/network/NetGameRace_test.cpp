// Death Race and Knockout Race on a scripted session: the server's grid, checkpoint test, finish
// rules and knock-outs, and the client replaying what the server announced.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "Network/NetGame_DeathRace.h"
#include "Network/NetGame_KnockoutRace.h"
#include "effects/BlastManager.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/TBuffer.h"
#include "library/math/SpecialVolume.h"
#include "tests/network/ModeFixture.h"
#include "vehicles/CarDriver.h"

namespace
{
using namespace modetest;

// The strip's start and heading, and its three checkpoints across it, 40 units apart.
constexpr float START_X = 10.0f;
constexpr float START_Y = 1.0f;
constexpr float START_Z = 20.0f;
constexpr float START_ANGLE = 0.5f;
constexpr int32_t CHECKPOINTS = 3;
constexpr float CHECKPOINT_Z[CHECKPOINTS] = {100.0f, 140.0f, 180.0f};

Vec3 Forward()
{
    return Vec3{std::sin(START_ANGLE), 0.0f, std::cos(START_ANGLE)};
}

class NetGameRace : public ModeFixture
{
protected:
    void SetUp() override
    {
        ModeFixture::SetUp();
        // Scores reach the clients only in a network game.
        g_GameDataSettings.bNetworkGame = true;
        m_Race.m_iNumCheckpoints = CHECKPOINTS;
        m_Setup.type = NETGAME_DEATH_RACE;
    }
    void TearDown() override
    {
        ModeFixture::TearDown();
        m_pVolumes.reset();
        m_pTrack.reset();
    }

    void WriteAssets() override
    {
        Put("tracks/strip/strip.txt", "NAME \"Strip\" START_POS 10.0 1.0 20.0 START_ANGLE 0.5");
        SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
        for (SpecialVolumeTypeText& t : types)
            t = SpecialVolumeTypeText{{0.0f, 0.0f, 0.0f, 0.0f}, {"NONE", "NONE", "NONE"}};
        Put("specvol.txt", SpecialVolume_WriteTypeTable(types));
    }
    // The level's objects the race reads, then the mode, as the level load makes them.
    void MakeMode() override
    {
        if (m_pTrack == nullptr)
        {
            m_pTrack = std::make_unique<TrackInfo>("strip.txt");
            kzGame::s_pTrack = m_pTrack.get();
            std::vector<Vec3> vertices;
            std::vector<SpecialVolumeMeshQuad> quads;
            std::string header;
            for (int32_t i = 0; i < CHECKPOINTS; ++i)
            {
                Mat34 at;
                at.SetIdentity();
                at.pos.Set(0.0f, 0.0f, CHECKPOINT_Z[i]);
                SpecialVolume_AddBox(vertices, quads, at, Vec3{1000.0f, 1000.0f, 2.0f}, 5 + i);
                header += "#define CHECKPOINT" + std::string(1, char('A' + i)) + " " + std::to_string(5 + i) + "\n";
            }
            const std::vector<uint8_t> mesh =
                SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
            m_pVolumes = std::make_unique<SpecialVolume>(TBuffer(mesh.data(), int32_t(mesh.size())),
                                                         TBuffer(header.data(), int32_t(header.size())));
        }
        if (g_pNetManager != nullptr && g_pNetManager->IsHosting())
            g_pNetManager->m_iGameType = m_Setup.type;
        if (m_Setup.type == NETGAME_KNOCKOUT_RACE)
            kzGame::s_pNetGame = new NetGame_KnockoutRace();
        else
            kzGame::s_pNetGame = new NetGame_DeathRace();
    }

    NetGame_DeathRace* Race() const { return ModeAs<NetGame_DeathRace>(); }
    NetGame_KnockoutRace* Knockout() const { return ModeAs<NetGame_KnockoutRace>(); }

    static TRigidBody* Body(PlayerInfo* p) { return p->m_pVehicle->m_Car.m_pBody; }
    // The car stands at z on the strip and the server's checkpoint test runs.
    void MoveTo(PlayerInfo* p, float z)
    {
        Body(p)->m_pose.pos = Vec3{0.0f, 0.0f, z};
        Mode()->UpdateCheckpoints(m_pVolumes.get());
    }
    // From before checkpoint `from` to past checkpoint `to`, one test per checkpoint.
    void Pass(PlayerInfo* p, int32_t from, int32_t to)
    {
        MoveTo(p, CHECKPOINT_Z[from] - 10.0f);
        for (int32_t i = from; i <= to; ++i)
            MoveTo(p, CHECKPOINT_Z[i] + 10.0f);
    }
    void Lap(PlayerInfo* p) { Pass(p, 0, CHECKPOINTS - 1); }
    void StartTheRace()
    {
        Mode()->StartRace();
        ASSERT_EQ(Mode()->m_nState, 0);
    }

    static std::vector<uint32_t> DpidsOf(const std::vector<NetFakeRecord>& records)
    {
        std::vector<uint32_t> out;
        for (const NetFakeRecord& r : records)
        {
            PacketReader reader = Reader(r);
            out.push_back(reader.ReadId());
        }
        return out;
    }
    // The lap and checkpoint messages the server sent to one recipient, in order.
    std::vector<uint8_t> RaceMessagesTo(uint32_t dpid) const
    {
        std::vector<uint8_t> out;
        for (const NetFakeRecord& r : m_Net.Find(NetFakeCall::Send))
            if (r.from == NET_DPID_HOST && r.to == dpid && !r.data.empty() &&
                (r.data[0] == NETMSG_CHECKPOINT_PASSED || r.data[0] == NETMSG_LAP_COMPLETED ||
                 r.data[0] == NETMSG_FINAL_LAP || r.data[0] == NETMSG_COMPLETED_ALL_LAPS))
                out.push_back(r.data[0]);
        return out;
    }

    RaceInfo m_Race;
    ScopedGlobal<RaceInfo*> m_KeepRace{kzGame::s_pRace, &m_Race};
    std::unique_ptr<TrackInfo> m_pTrack;
    ScopedGlobal<TrackInfo*> m_KeepTrack{kzGame::s_pTrack};
    std::unique_ptr<SpecialVolume> m_pVolumes;
    ScopedGlobal<SpecialVolume*> m_KeepVolumes{kzGame::s_pCheckpointVolumes};
    ScopedGlobal<HumanDriver*> m_KeepLocalCar{kzGame::s_pLocalCar};
    ScopedGlobal<bool> m_KeepNetworkGame{g_GameDataSettings.bNetworkGame};
    ScopedGlobal<BlastManager*> m_KeepBlasts{kzGame::s_pBlastManager};
};

// Where the spawn message put the player.
Vec3 SpawnedAt(const NetFakeRecord& r)
{
    PacketReader reader(r.data.data(), uint32_t(r.data.size()));
    reader.ReadId();
    Vec3 p;
    p.x = reader.ReadF32();
    p.y = reader.ReadF32();
    p.z = reader.ReadF32();
    return p;
}

// Slot i at S + 5iF + 4(i mod 2) x side, raised by 0.5 (the strip has no ground to stand on).
Vec3 SlotAt(int32_t i)
{
    const Vec3 f = Forward();
    const Vec3 side{-f.z, 0.0f, f.x};
    const float along = 5.0f * float(i);
    const float across = 4.0f * float(i % 2);
    return Vec3{START_X + along * f.x + across * side.x, START_Y + 0.5f, START_Z + along * f.z + across * side.z};
}

void ExpectNear(const Vec3& a, const Vec3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}
}  // namespace

TEST_F(NetGameRace, GridFillsOutwardsFromTheMiddleAndStartsAgainWhenFull)
{
    StartServer();
    // The three clients spawn in their order, then the server's own player.
    const struct
    {
        uint32_t dpid;
        int32_t slot;
    } spawned[] = {{LOCAL, 7}, {ANN, 8}, {BOB, 6}};
    for (const auto& s : spawned)
    {
        const std::vector<NetFakeRecord> sent = ServerSentTo(s.dpid, NETMSG_SPAWN_PLAYER);
        ASSERT_EQ(sent.size(), 1u) << s.dpid;
        ExpectNear(SpawnedAt(sent[0]), SlotAt(s.slot), ("slot " + std::to_string(s.slot)).c_str());
    }
    std::vector<NetFakeRecord> host;
    for (const NetFakeRecord& r : ServerSentTo(LOCAL, NETMSG_PLAYER_JUST_SPAWNED))
        if (DpidsOf({r}) == std::vector<uint32_t>{SERVER})
            host.push_back(r);
    ASSERT_EQ(host.size(), 1u);
    ExpectNear(SpawnedAt(host[0]), SlotAt(5), "slot 5");
    EXPECT_EQ(Race()->m_nLastGridSlot, 5);

    // The rest of the order.
    const int32_t next[] = {9, 10, 4, 3, 11, 12, 2, 1, 13, 14, 0, 15};
    for (int32_t slot : next)
    {
        Vec3 position;
        Quat orientation;
        ASSERT_TRUE(Mode()->ChooseSpawnPose(nullptr, &position, &orientation));
        EXPECT_EQ(Race()->m_nLastGridSlot, slot);
        ExpectNear(position, SlotAt(slot), ("slot " + std::to_string(slot)).c_str());
        Vec3 facing;
        quat_RotateVector(&facing, orientation, Vec3{0.0f, 0.0f, 1.0f});
        ExpectNear(facing, Forward(), "the start heading");
    }
    // The full grid frees every slot and begins again at 7 (on top of the car standing there).
    Vec3 position;
    Quat orientation;
    ASSERT_TRUE(Mode()->ChooseSpawnPose(nullptr, &position, &orientation));
    EXPECT_EQ(Race()->m_nLastGridSlot, 7);
    EXPECT_GT(position.y, SlotAt(7).y);
}

TEST_F(NetGameRace, FinishersOnSeparateChecksScoreThreeTwoOneAndTheThirdEndsTheRace)
{
    m_Setup.laps = 1;
    StartServer();
    StartTheRace();
    const uint32_t order[] = {ANN, LOCAL, BOB};
    const int32_t points[] = {3, 2, 1};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Mode()->m_nState, 0) << "before finisher " << i;
        Lap(Player(order[i]));
        Mode()->Tick(0.04f);
        EXPECT_EQ(Player(order[i])->m_iFinishStatus, FINISH_ALL_LAPS);
        EXPECT_EQ(Player(order[i])->m_iPoints, points[i]);
    }
    EXPECT_EQ(Mode()->m_nState, 2) << "more than two finished";
    EXPECT_EQ(Mode()->m_bGameOver, 1);
    EXPECT_FALSE(m_Race.m_bCountdownRunning);
    EXPECT_EQ(m_pLocal->m_iFinishStatus, FINISH_RACING) << "the host never finished";
    EXPECT_TRUE(ServerSent(NETMSG_FINAL_LAP).empty()) << "a one-lap race has no final lap";
    EXPECT_EQ(DpidsOf(ServerSentTo(LOCAL, NETMSG_COMPLETED_ALL_LAPS)), (std::vector<uint32_t>{ANN, LOCAL, BOB}));

    // The client hears the laps and the scores, and its own finish check (on its own race, still
    // running) gives the same statuses.
    PlayAsClient();
    m_Race.m_bCountdownRunning = true;
    Mode()->Tick(0.04f);
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Player(order[i])->m_iPoints, points[i]) << order[i];
        EXPECT_EQ(Player(order[i])->m_iFinishStatus, FINISH_ALL_LAPS) << order[i];
    }
    EXPECT_EQ(Player(SERVER)->m_iFinishStatus, FINISH_RACING);
    EXPECT_EQ(Mode()->m_nState, 2);
}

TEST_F(NetGameRace, TwoFinishingInTheSameCheckScoreAlike)
{
    m_Setup.laps = 1;
    StartServer();
    StartTheRace();
    Lap(Player(ANN));
    Mode()->Tick(0.04f);
    Lap(Player(LOCAL));
    Lap(Player(BOB));
    Mode()->Tick(0.04f);
    EXPECT_EQ(Player(ANN)->m_iPoints, 3);
    EXPECT_EQ(Player(LOCAL)->m_iPoints, 2);
    EXPECT_EQ(Player(BOB)->m_iPoints, 2);
}

TEST_F(NetGameRace, TheLastCarNotWastedOfThreeIsTheSurvivorAndEndsTheRace)
{
    m_Setup.clients = 2;
    StartServer();
    StartTheRace();
    Mode()->PlayerWasted(Player(LOCAL), nullptr, 4);
    Mode()->Tick(0.04f);
    EXPECT_EQ(Mode()->m_nState, 0) << "two still race";
    Mode()->PlayerWasted(Player(ANN), m_pLocal, 2);
    Mode()->Tick(0.04f);
    EXPECT_EQ(Player(LOCAL)->m_iFinishStatus, NETRACE_FINISH_WASTED);
    EXPECT_EQ(Player(ANN)->m_iFinishStatus, NETRACE_FINISH_WASTED);
    EXPECT_EQ(m_pLocal->m_iFinishStatus, FINISH_ALL_WASTED);
    EXPECT_EQ(Mode()->m_nState, 2);
    EXPECT_EQ(Mode()->m_bGameOver, 1);
    // A wasting scores for its culprit and costs a suicide a point; both victims wait.
    EXPECT_EQ(m_pLocal->m_iPoints, 1);
    EXPECT_EQ(Player(LOCAL)->m_iPoints, -1);
    EXPECT_TRUE(Waiting(Player(LOCAL)));
    EXPECT_TRUE(Waiting(Player(ANN)));
    // The server may leave the results once every waiting player's car is a wreck.
    EXPECT_TRUE(Mode()->CanExitScoreSheet());
}

TEST_F(NetGameRace, LapsAnnounceCompletedFinalAndAllLapsAndTheClientCountsAlong)
{
    m_Setup.laps = 3;
    StartServer();
    StartTheRace();
    PlayerInfo* ann = Player(ANN);
    const uint8_t C = NETMSG_CHECKPOINT_PASSED;
    const struct
    {
        int32_t laps;
        std::vector<uint8_t> sent;
    } laps[] = {
        {1, {C, C, NETMSG_LAP_COMPLETED}},
        {2, {C, C, NETMSG_LAP_COMPLETED, C, C, NETMSG_FINAL_LAP}},
        {3, {C, C, NETMSG_LAP_COMPLETED, C, C, NETMSG_FINAL_LAP, C, C, NETMSG_COMPLETED_ALL_LAPS}},
    };
    for (const auto& l : laps)
    {
        Lap(ann);
        EXPECT_EQ(ann->m_iLaps, l.laps);
        EXPECT_EQ(ann->m_iNextCheckpoint, 0);
        EXPECT_EQ(RaceMessagesTo(LOCAL), l.sent) << "after lap " << l.laps;
    }
    EXPECT_EQ(Race()->m_nLeadLaps, 3);
    // The host is half way round its first lap.
    Pass(m_pLocal, 0, 1);
    EXPECT_EQ(m_pLocal->m_iNextCheckpoint, 2);

    PlayAsClient();
    EXPECT_EQ(Player(ANN)->m_iLaps, 3);
    EXPECT_EQ(Player(SERVER)->m_iLaps, 0);
    EXPECT_EQ(Player(SERVER)->m_iNextCheckpoint, 2);
}

TEST_F(NetGameRace, AWrongCheckpointIsReportedOnlyEightSecondsAfterTheLastEvent)
{
    StartServer();
    StartTheRace();
    PlayerInfo* ann = Player(ANN);
    Pass(ann, 0, 0);
    ClearSent();
    // Back and forth through checkpoint 0 while 1 is next: wrong. Each row waits, then goes through.
    const struct
    {
        float wait;
        bool reported;
    } rows[] = {{3.0f, false}, {5.5f, true}, {1.0f, false}, {8.5f, true}};
    size_t expected = 0;
    bool back = true;
    for (const auto& row : rows)
    {
        AdvanceTime(row.wait);
        MoveTo(ann, CHECKPOINT_Z[0] + (back ? -10.0f : 10.0f));
        back = !back;
        expected += row.reported ? 1 : 0;
        EXPECT_EQ(ServerSentTo(ANN, NETMSG_WRONG_CHECKPOINT).size(), expected) << "after " << row.wait << " s";
    }
    EXPECT_TRUE(ServerSentTo(LOCAL, NETMSG_WRONG_CHECKPOINT).empty()) << "only the player who took it hears";
    EXPECT_EQ(ann->m_iNextCheckpoint, 1);
}

TEST_F(NetGameRace, ALeavingPlayerTakesOnlyItsOwnInformedEntry)
{
    StartServer();
    NetGame_DeathRace* race = Race();
    ASSERT_EQ(race->m_nInformed, 4);
    PlayerInfo* me = Player(LOCAL);
    PlayerInfo* bob = Player(BOB);
    m_pServer->DestroyPlayer(ANN);
    ASSERT_EQ(Player(ANN), nullptr);
    EXPECT_EQ(race->m_nInformed, 3);
    EXPECT_TRUE(race->IsInformed(me));
    EXPECT_TRUE(race->IsInformed(bob));
    EXPECT_TRUE(race->IsInformed(m_pLocal));
    // Informed players are not sent the race information again when they spawn anew.
    ClearSent();
    race->PlayerSpawned(bob);
    EXPECT_TRUE(ServerSentTo(BOB, NETMSG_UPDATE_GAME_PARAMS).empty());
}

TEST_F(NetGameRace, ResetWithoutALocalCarLogsAndOpensNoBox)
{
    // The mode is made before the server's own car exists.
    StartServer();
    const char* const line = "Like big time bummer doode! kzGame::GetPlayerCar() is 0.";
    EXPECT_EQ(m_Log.Count(line), 1);
    EXPECT_EQ(m_Log.Count("Gnatorb"), 0) << "no box";
    // With its car the reset takes the local driver out of the action instead.
    ASSERT_NE(m_pLocal->m_pVehicle, nullptr);
    m_pLocal->m_pVehicle->m_bActive = 1;
    Mode()->Reset();
    EXPECT_EQ(m_Log.Count(line), 1);
    EXPECT_EQ(m_pLocal->m_pVehicle->m_bActive, 0);
    EXPECT_EQ(Mode()->m_nState, 1);
}

TEST_F(NetGameRace, StartingTheRaceTellsEveryoneAndALateSpawnAtOnce)
{
    StartServer();
    EXPECT_TRUE(ServerSent(NETMSG_START_RACE).empty()) << "line-up";
    // The server leaves the line-up sheet once the camera has panned in.
    Mode()->EnterScoreSheet();
    EXPECT_FALSE(Mode()->CanExitScoreSheet());
    Mode()->DonePanning();
    ASSERT_TRUE(Mode()->CanExitScoreSheet());
    Mode()->ExitScoreSheet();
    EXPECT_EQ(Mode()->m_nState, 0);
    EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
    EXPECT_EQ(ServerSentTo(ANN, NETMSG_START_RACE).size(), 1u);

    m_Setup.clients = 4;
    const uint32_t create = NET_SYS_CREATE_PLAYER;
    m_pServer->HandleMessage(0, 0, reinterpret_cast<const uint8_t*>(&create), 4, intptr_t(CAL));
    FromClient(CAL, clienttest::PlayerInfoOf(CAL, "Cal", ""));
    FromClient(CAL, clienttest::Bytes(NETMSG_DONE_LEVEL_INIT).Data());
    ASSERT_TRUE(InPlay(Player(CAL)));
    EXPECT_EQ(ServerSentTo(CAL, NETMSG_START_RACE).size(), 1u);

    PlayAsClient();
    EXPECT_EQ(Mode()->m_nState, 0) << "the client's race started with the server's";
}

TEST_F(NetGameRace, KnockoutTakesTheLastPlacedWhenTheLeadLapGrowsAndALateJoinerFiveSecondsOn)
{
    m_Setup.type = NETGAME_KNOCKOUT_RACE;
    StartServer();
    BlastManager blasts(nullptr, nullptr);
    kzGame::s_pBlastManager = &blasts;
    StartTheRace();
    // Ann leads a lap, the host and Me follow, Bob has not moved.
    Lap(Player(ANN));
    Pass(Player(LOCAL), 0, 1);
    Pass(m_pLocal, 0, 0);
    EXPECT_EQ(Player(ANN)->m_iPoints, 1) << "a lap scores";
    Mode()->Tick(0.04f);
    EXPECT_EQ(DpidsOf(ServerSentTo(LOCAL, NETMSG_KNOCKED_OUT)), (std::vector<uint32_t>{BOB}));
    PlayerInfo* bob = Player(BOB);
    EXPECT_EQ(bob->m_pVehicle->m_Car.m_Damage.m_bWasted, 1);
    EXPECT_EQ(bob->m_pVehicle->m_Car.m_Damage.m_DamageSource, nullptr);
    ASSERT_EQ(blasts.NumWaves(), 1);
    EXPECT_EQ(blasts.Wave(0)->strength, 24.0f);
    ExpectNear(blasts.Wave(0)->centre, Body(bob)->m_pose.pos, "the blast at the car");
    EXPECT_EQ(Knockout()->m_nKnockedOut, 1);
    Mode()->Tick(0.04f);
    EXPECT_EQ(ServerSent(NETMSG_KNOCKED_OUT).size(), 3u) << "once for each client, the lead lap unchanged";

    // Cal spawns after the first knock-out.
    const uint32_t create = NET_SYS_CREATE_PLAYER;
    m_pServer->HandleMessage(0, 0, reinterpret_cast<const uint8_t*>(&create), 4, intptr_t(CAL));
    FromClient(CAL, clienttest::PlayerInfoOf(CAL, "Cal", ""));
    FromClient(CAL, clienttest::Bytes(NETMSG_DONE_LEVEL_INIT).Data());
    ASSERT_TRUE(InPlay(Player(CAL)));
    ASSERT_EQ(Knockout()->m_lLateJoiners.Count(), 1);
    ClearSent();
    Mode()->Tick(4.9f);
    EXPECT_TRUE(ServerSent(NETMSG_KNOCKED_OUT).empty()) << "4.9 s on";
    Mode()->Tick(0.2f);
    EXPECT_EQ(DpidsOf(ServerSentTo(LOCAL, NETMSG_KNOCKED_OUT)), (std::vector<uint32_t>{CAL}));
    EXPECT_EQ(Player(CAL)->m_pVehicle->m_Car.m_Damage.m_bWasted, 1);
    EXPECT_EQ(Knockout()->m_nKnockedOut, 2);

    // The client wrecks the same car and scores the lap.
    PlayAsClient();
    EXPECT_EQ(Player(BOB)->m_pVehicle->m_Car.m_Damage.m_bWasted, 1);
    EXPECT_EQ(Player(ANN)->m_iPoints, 1);
    EXPECT_EQ(Knockout()->m_bLocalKnockedOut, 0);
}

// The server puts a joining player in play when it tells it to spawn, and passes on the player's
// word that it has spawned only when that comes back: a knock-out in between reaches the other
// clients before the car does. Each machine still ends the race with the same statuses.
TEST_F(NetGameRace, AKnockOutAheadOfTheVictimsSpawnNoticeEndsAlikeOnTheClient)
{
    m_Setup.type = NETGAME_KNOCKOUT_RACE;
    m_Setup.laps = 1;
    StartServer();
    BlastManager blasts(nullptr, nullptr);
    kzGame::s_pBlastManager = &blasts;
    StartTheRace();
    const uint32_t create = NET_SYS_CREATE_PLAYER;
    m_pServer->HandleMessage(0, 0, reinterpret_cast<const uint8_t*>(&create), 4, intptr_t(CAL));
    FromClient(CAL, clienttest::PlayerInfoOf(CAL, "Cal", ""));
    FromClient(CAL, clienttest::Bytes(NETMSG_DONE_LEVEL_INIT).Data());
    ASSERT_TRUE(InPlay(Player(CAL)));
    const std::vector<NetFakeRecord> told = ServerSentTo(CAL, NETMSG_SPAWN_PLAYER);
    ASSERT_EQ(told.size(), 1u);
    // Ann wins the lap with the others past the first checkpoint: Cal, last, is knocked out.
    for (PlayerInfo* p : {Player(LOCAL), Player(BOB), m_pLocal})
        Pass(p, 0, 0);
    Lap(Player(ANN));
    Mode()->Tick(0.04f);
    m_pServer->Update();
    EXPECT_EQ(DpidsOf(ServerSentTo(LOCAL, NETMSG_KNOCKED_OUT)), (std::vector<uint32_t>{CAL}));
    EXPECT_EQ(DpidsOf(ServerSentTo(LOCAL, NETMSG_WASTED)), (std::vector<uint32_t>{CAL}));
    // Only now does Cal's spawn notice come, and the server passes it on.
    FromClient(CAL, AsClientMessage(told[0].data, NETMSG_PLAYER_JUST_SPAWNED));
    ASSERT_EQ(ServerSentTo(LOCAL, NETMSG_PLAYER_JUST_SPAWNED).size(), 5u) << "four at the start, then Cal's";
    Mode()->Tick(0.04f);
    const uint32_t dpids[] = {SERVER, LOCAL, ANN, BOB, CAL};
    std::vector<int32_t> statuses;
    for (uint32_t dpid : dpids)
        statuses.push_back(Player(dpid)->m_iFinishStatus);
    EXPECT_EQ(statuses, (std::vector<int32_t>{FINISH_RACING, FINISH_RACING, FINISH_ALL_LAPS, FINISH_RACING,
                                              NETRACE_FINISH_WASTED}));

    PlayAsClient();
    m_Race.m_bCountdownRunning = true;
    Mode()->Tick(0.04f);
    PlayerInfo* cal = Player(CAL);
    ASSERT_NE(cal->m_pVehicle, nullptr) << "the notice brought Cal's car";
    EXPECT_EQ(cal->m_pVehicle->m_Car.m_Damage.m_bWasted, 1) << "a wreck, as on the server";
    EXPECT_TRUE(Waiting(cal));
    EXPECT_EQ(Knockout()->m_nKnockedOut, 1);
    std::vector<int32_t> seen;
    for (uint32_t dpid : dpids)
        seen.push_back(Player(dpid)->m_iFinishStatus);
    EXPECT_EQ(seen, statuses) << "the client's statuses, the host first";
}

TEST_F(NetGameRace, ALateJoinerWhoLeavesBeforeItsKnockOutIsForgotten)
{
    m_Setup.type = NETGAME_KNOCKOUT_RACE;
    StartServer();
    StartTheRace();
    Knockout()->KnockedOut(Player(BOB));
    const uint32_t create = NET_SYS_CREATE_PLAYER;
    m_pServer->HandleMessage(0, 0, reinterpret_cast<const uint8_t*>(&create), 4, intptr_t(CAL));
    FromClient(CAL, clienttest::PlayerInfoOf(CAL, "Cal", ""));
    FromClient(CAL, clienttest::Bytes(NETMSG_DONE_LEVEL_INIT).Data());
    ASSERT_EQ(Knockout()->m_lLateJoiners.Count(), 1);
    m_pServer->DestroyPlayer(CAL);
    EXPECT_EQ(Knockout()->m_lLateJoiners.Count(), 0);
    ClearSent();
    Mode()->Tick(6.0f);
    EXPECT_TRUE(ServerSent(NETMSG_KNOCKED_OUT).empty());
}

TEST_F(NetGameRace, TheClientSkipsRaceEventsAboutPlayersItDoesNotKnow)
{
    m_Setup.type = NETGAME_KNOCKOUT_RACE;
    StartServer();
    StartTheRace();
    PlayAsClient();
    constexpr uint32_t STRANGER = 99;
    const struct
    {
        uint8_t type;
        const char* line;
    } events[] = {
        {NETMSG_CHECKPOINT_PASSED, "RecvCheckpointPassed for unknown player 0x00000063"},
        {NETMSG_LAP_COMPLETED, "RecvLapCompleted for unknown player 0x00000063"},
        {NETMSG_KNOCKED_OUT, "RecvKnockedOut for unknown player 0x00000063"},
        {NETMSG_FINAL_LAP, nullptr},
        {NETMSG_COMPLETED_ALL_LAPS, nullptr},
    };
    for (const auto& e : events)
    {
        FromServer(clienttest::Bytes(e.type).U32(STRANGER).Data());
        if (e.line != nullptr)
            EXPECT_TRUE(Logged(e.line)) << e.line;
    }
    EXPECT_EQ(Knockout()->m_nKnockedOut, 0);
    for (uint32_t dpid : {SERVER, LOCAL, ANN, BOB})
    {
        EXPECT_EQ(Player(dpid)->m_iLaps, 0) << dpid;
        EXPECT_EQ(Player(dpid)->m_iNextCheckpoint, 0) << dpid;
    }
}
