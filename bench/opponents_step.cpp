// The block race's world step with its three opponents: the idle player's car on its start, the
// roster's opponents on their grid slots over the block's race paths, stepped as the game's world
// step steps them (the local car's Update, the roster's StepOpponents, the dynamics step on the fixed
// 0.04 s step; the local car's Simulate and the roster's UpdateOpponents every 1/60 s frame). Each
// race first sits through the 3 s countdown on its grid, untimed. The same race then runs twice in
// each iteration: once with the opponents left suspended, as they wait for the start, and once
// released at GO, thinking and driving the race line. The opponents may not warp, so that they drive
// the whole way instead of skipping the physics where nobody looks.
//
// "think / suspended" is the released race's step over the suspended one's (goal: at most 1.10).
// "opponents us", "dynamics us" and "frame us" (from a second pair of runs) split a step into the opponents' updates (thinking
// and car updates), the world's step and the opponents' frame work, which tells the thinking from
// the physics of moving cars. "moved m" is the least distance a racer ended from its grid slot: a
// released field that races ends far from it. Making the scene is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/GameLevel.h"
#include "ai/TAIOpponent.h"
#include "bench/BenchDemoGame.h"
#include "bench/BenchClock.h"
#include "gamedata/BleakDB.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/TrackInfo.h"
#include "library/car/CarGameValues.h"
#include "library/car/CarPowerTables.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"
#include "tools/demogen/DemoRacePaths.h"
#include "tools/dynsim/DynsimScene.h"
#include "vehicles/HumanDriver.h"

namespace
{
constexpr float kStep = 0.04f;
constexpr float kFrame = 1.0f / 60.0f;
// A minute of the race: past the start's route searches and round the first corners of the loop.
constexpr int32_t kSteps = 1500;
constexpr int32_t kOpponents = 3;
constexpr int32_t kCountdownSteps = 75;

// The demo game folder and its database with the block race current, for the program's length.
struct TBlockRaceData : BenchDemoGame
{
    TBlockRaceData() : BenchDemoGame("bkn_bench_opponents")
    {
        if (!OpenDatabase())
            return;
        for (void* item : db->m_Races)
        {
            auto* race = static_cast<RaceInfo*>(item);
            if (race->m_Name.Equals(DEMO_RACE_PATHS_RACE))
                db->m_pCurrentRace = race;
        }
        if (db->m_pCurrentRace)
            db->m_pCurrentTrack = db->FindTrack(db->m_pCurrentRace->m_Track.c_str());
        if (!db->m_pCurrentRace || !db->m_pCurrentTrack)
            error = "the demo database has no block race on its track";
    }
};

struct TRunSplit
{
    double opponents = 0.0;
    double dynamics = 0.0;
    double frames = 0.0;
};

// One race from its start: the dynamics world on the block, the idle player and the roster's field,
// the opponents released or left waiting on the grid.
class TBlockRace
{
public:
    explicit TBlockRace(bool thinking)
    {
        rnd_Seed(1);
        g_CarGameValues.fGameTime = 0.0f;
        TDynamics::Init(DEMO_CITY_PHYSICS, 0.0f);
        m_pFloor = std::make_unique<TStaticCollision>(DEMO_CITY_COLLISION);
        const TrackInfo* track = g_pBleakDB->m_pCurrentTrack;
        m_pPlayer = std::make_unique<HumanDriver>(nullptr, 0, DEMO_CAR_DESCRIPTOR);
        Pose pose;
        quat_Identity(&pose.q);
        quat_RotateUnitAxis(&pose.q, Vec3{0.0f, 1.0f, 0.0f}, track->m_fStartAngle);
        pose.pos = Vec3{track->m_StartPos[0], track->m_StartPos[1], track->m_StartPos[2]};
        m_pPlayer->SetPose(pose);
        kzGame::s_pLocalCar = m_pPlayer.get();
        TAIOpponent::s_bNoWarp = true;
        m_pRoster = std::make_unique<RaceRoster>();
        m_bReady = m_pRoster->SetUpRace() && RaceRoster::GetRacingOpponentCount() == kOpponents;
        kzGame::s_pRaceRoster = m_pRoster.get();
        for (int32_t i = 0; i < RaceRoster::GetOpponentCount(); ++i)
        {
            TAIOpponent* opponent = RaceRoster::GetOpponent(i);
            m_Slots.push_back(opponent->GetBody() ? opponent->GetBody()->m_pose.pos : Vec3{});
        }
        // The field settles on the grid through the countdown before GO releases it.
        Run(kCountdownSteps, nullptr);
        if (thinking)
            m_pRoster->ReleaseOpponents();
    }
    ~TBlockRace()
    {
        kzGame::s_pRaceRoster = nullptr;
        m_pRoster.reset();
        kzGame::s_pLocalCar = nullptr;
        m_pPlayer.reset();
        TAIOpponent::s_bNoWarp = false;
        m_pFloor.reset();
        TDynamics::Shutdown();
    }
    TBlockRace(const TBlockRace&) = delete;
    TBlockRace& operator=(const TBlockRace&) = delete;

    bool Ready() const { return m_bReady; }

    // The least distance any racer's body stands from its grid slot: well above 0 once the released
    // field has driven off, so that the thinking side is known to race and not to stand still.
    float LeastDistanceFromSlots() const
    {
        float least = -1.0f;
        for (int32_t i = 0; i < RaceRoster::GetOpponentCount(); ++i)
        {
            TAIOpponent* opponent = RaceRoster::GetOpponent(i);
            if (opponent->IsCop() || !opponent->GetBody())
                continue;
            const size_t k = size_t(i);
            const float d = k < m_Slots.size() ? (opponent->GetBody()->m_pose.pos - m_Slots[k]).Length() : 0.0f;
            least = least < 0.0f ? d : std::min(least, d);
        }
        return least;
    }

    // The frames that make steps world steps, as the game's world step does them. With split, the
    // thread seconds of the opponents' updates, of the dynamics step and of the opponents' frame
    // work (their interpolation and sounds) are added to its totals; the clock reads cost as much as
    // a car's step here, so a run that gives the ratio reads none.
    void Run(int32_t steps, TRunSplit* split)
    {
        int32_t done = 0;
        while (done < steps)
        {
            m_fRemainder += kFrame;
            while (m_fRemainder > kStep && done < steps)
            {
                m_fRemainder -= kStep;
                m_pPlayer->Update(kStep);
                const double t0 = split ? bench_ThreadSeconds() : 0.0;
                m_pRoster->StepOpponents(kStep);
                const double t1 = split ? bench_ThreadSeconds() : 0.0;
                TDynamics::Step(kStep);
                if (split)
                {
                    split->dynamics += bench_ThreadSeconds() - t1;
                    split->opponents += t1 - t0;
                }
                ++m_iSteps;
                ++done;
                g_CarGameValues.fGameTime = float(m_iSteps) * kStep;
            }
            m_fTime += kFrame;
            m_pPlayer->Simulate(kFrame, m_fRemainder * 25.0f, m_fTime);
            const double t0 = split ? bench_ThreadSeconds() : 0.0;
            m_pRoster->UpdateOpponents(kFrame, m_fRemainder * 25.0f, m_fTime);
            if (split)
                split->frames += bench_ThreadSeconds() - t0;
        }
    }

private:
    std::unique_ptr<TStaticCollision> m_pFloor;
    std::unique_ptr<HumanDriver> m_pPlayer;
    std::unique_ptr<RaceRoster> m_pRoster;
    std::vector<Vec3> m_Slots;
    bool m_bReady = false;
    float m_fRemainder = 0.0f;
    float m_fTime = 0.0f;
    int32_t m_iSteps = 0;
};

struct TRunTimes
{
    double moved = -1.0;  // the least distance a racer ended from its slot, over the runs
    double total = 0.0;
    TRunSplit split;
};

// Thread seconds of kSteps world steps of a fresh race, or with split their parts; false when the
// race could not be set up.
bool RunRace(benchmark::State& state, bool thinking, bool split, TRunTimes& times)
{
    state.PauseTiming();
    auto race = std::make_unique<TBlockRace>(thinking);
    state.ResumeTiming();
    if (!race->Ready())
        return false;
    const double t0 = bench_ThreadSeconds();
    race->Run(kSteps, split ? &times.split : nullptr);
    if (!split)
        times.total += bench_ThreadSeconds() - t0;
    const double moved = race->LeastDistanceFromSlots();
    times.moved = times.moved < 0.0 ? moved : std::min(times.moved, moved);
    state.PauseTiming();
    race.reset();
    state.ResumeTiming();
    return true;
}

void BM_OpponentsStep_ThinkVsSuspended(benchmark::State& state)
{
    static TBlockRaceData data;
    if (!data.error.empty())
    {
        state.SkipWithError(data.error.c_str());
        return;
    }
    TRunTimes suspended, thinking;
    for (auto _ : state)
    {
        if (!RunRace(state, false, false, suspended) || !RunRace(state, true, false, thinking) ||
            !RunRace(state, false, true, suspended) || !RunRace(state, true, true, thinking))
        {
            state.SkipWithError("the block race did not set up its three opponents");
            return;
        }
    }
    const double steps = double(state.iterations()) * kSteps;
    state.counters["suspended us/step"] = suspended.total * 1e6 / steps;
    state.counters["think us/step"] = thinking.total * 1e6 / steps;
    state.counters["think / suspended"] = suspended.total > 0.0 ? thinking.total / suspended.total : 0.0;
    state.counters["suspended opponents us"] = suspended.split.opponents * 1e6 / steps;
    state.counters["think opponents us"] = thinking.split.opponents * 1e6 / steps;
    state.counters["suspended dynamics us"] = suspended.split.dynamics * 1e6 / steps;
    state.counters["think dynamics us"] = thinking.split.dynamics * 1e6 / steps;
    state.counters["suspended frame us"] = suspended.split.frames * 1e6 / steps;
    state.counters["think frame us"] = thinking.split.frames * 1e6 / steps;
    state.counters["suspended moved m"] = suspended.moved;
    state.counters["think moved m"] = thinking.moved;
    state.SetLabel("3 opponents thinking over the same cars suspended (goal <= 1.10)");
    state.SetItemsProcessed(state.iterations() * kSteps * 4);
}
BENCHMARK(BM_OpponentsStep_ThinkVsSuspended)->Unit(benchmark::kMillisecond)->Iterations(10);
}  // namespace
