// Saved games: SaveGameList::Save against sys_WriteFileAtomic of the same file bytes to the same
// folder (and against reading them back), and SaveGameList::Load against sys_ReadWholeFile of the
// same file, timed apart in each iteration so that all see the same machine load. A save's own cost
// is "save us" less "write us": the rest is the disk's flush. Two careers: the demo database's, and a large
// one at the limits of the race data (64 worlds of 32 races, 511-character race names, 63-character
// world names) with a garage of 100 cars. Goal for the large career: under 10 ms each ("x 10 ms"
// under 1); the ratios show what the encoding, the scramble and the scratch read add to the file
// access.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUserFolder.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/SaveGame.h"
#include "library/foundation/AssetMgr.h"
#include "platform/sys/SysFile.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
// Divisor of the "x 10 ms" counters, in seconds: a mean save of 0.004 s is reported as 0.4.
constexpr double kGoalSeconds = 0.010;
constexpr int32_t kGarageCars = 100;
// The clock, the file name made in SavePath and the key given to Load all use this value, so they
// have to change together.
constexpr uint32_t kSaveTime = 1000;

uint32_t FixedClock() { return kSaveTime; }

// Brings the text to exactly this length: "World0_" has 7 characters and gets 56 'w' to reach 63.
// A longer text would be cut, losing the numbers that tell the names apart if they lay past the
// end.
std::string Padded(std::string text, size_t length, char fill)
{
    text.resize(length, fill);
    return text;
}

// One career: its database, race table and local player; the globals point at it while in use.
struct TCareer
{
    // Declared before progress, so it is destroyed after it; progress is built from this
    // database's pointer.
    std::unique_ptr<BleakDB> db;
    std::unique_ptr<RaceProgress> progress;
    PlayerInfo* player = nullptr;

    // Copies the raw pointers as they are at the call. A Use before progress exists leaves
    // g_pRaceProgress null, and the later call in Pick fills it in.
    void Use() const
    {
        g_pBleakDB = g_pPlayerDB = db.get();
        g_pRaceProgress = progress.get();
    }
};

// The folders are declared first so that they are removed last, after both careers' databases are
// gone. An early return from the constructor leaves ready false, which Pick turns into a skipped
// benchmark.
struct TCareers
{
    TUserFolder game{"bkn_bench_career_game"};
    TUserFolder user{"bkn_bench_career_user"};
    TCareer demo;
    TCareer large;
    bool ready = false;

    TCareers()
    {
        if (game.path.empty() || user.path.empty())
            return;
        for (const TDemoFile& f : demo_BuildDatabaseFiles())
        {
            const std::string path = game.path + "/" + f.path;
            // The part before the last slash is the file's folder, made first so that the write
            // has somewhere to go. The search always finds a slash, as one was just added after
            // the game folder.
            sys_MakeDirs(path.substr(0, path.rfind('/')).c_str());
            sys_WriteFileAtomic(path.c_str(), f.bytes.data(), f.bytes.size());
        }
        // The files are on disk and both folders are in the environment before the sources are
        // added and "Options.txt" is opened by its bare name. The final 1 replaces values
        // inherited from the shell.
        setenv("BKN_GAME_DIR", game.path.c_str(), 1);
        setenv("BKN_USER_DIR", user.path.c_str(), 1);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");

        demo.db = std::make_unique<BleakDB>("Options.txt");
        demo.Use();
        demo.progress = std::make_unique<RaceProgress>(demo.db.get());
        demo.player = new PlayerInfo();
        demo.db->m_Players.Append(demo.player);
        demo.player->NewCareer();

        // The large career replaces its database's races with its own table.
        large.db = std::make_unique<BleakDB>("Options.txt");
        // The list holds untyped pointers, so each is cast back for RaceInfo's destructor to run.
        // Clear then drops the dangling pointers before new races are appended.
        for (void* p : large.db->m_Races)
            delete static_cast<RaceInfo*>(p);
        large.db->m_Races.Clear();
        for (int32_t g = 0; g < RaceProgress::MAX_GROUPS; ++g)
            for (int32_t r = 0; r < RaceGroup::MAX_RACES; ++r)
            {
                RaceInfo* race = new RaceInfo();
                race->m_World = Padded("World" + std::to_string(g) + "_", 63, 'w').c_str();
                race->m_Name = Padded("Race" + std::to_string(g) + "_" + std::to_string(r) + "_", 511, 'r').c_str();
                // A single bit per race, kept to bits 0 to 30 so that the shift stays out of the
                // sign bit: race 5 gets 32, and race 31 wraps round to 1.
                race->m_iRaceId = 1 << (r % 31);
                large.db->m_Races.Append(race);
            }
        large.Use();
        // Built only once the new races are in the database it is made from.
        large.progress = std::make_unique<RaceProgress>(large.db.get());
        large.progress->UnlockAll();
        // Every third race gets a lap time: races 0, 3, up to 30, so 11 in a group, with times
        // from 30 to 60 seconds. SetCurrent comes first because RecordLapTime is not told which
        // race it is for.
        for (int32_t g = 0; g < RaceProgress::MAX_GROUPS; ++g)
            for (int32_t r = 0; r < RaceGroup::MAX_RACES; r += 3)
            {
                large.progress->SetCurrent(g, r);
                large.progress->RecordLapTime(30.0f + float(r));
            }
        large.player = new PlayerInfo();
        large.db->m_Players.Append(large.player);
        large.player->NewCareer();
        for (int32_t i = 0; i < kGarageCars; ++i)
            large.player->AddCarToGarage(Padded("Car" + std::to_string(i) + "_", 511, 'c').c_str());
        // Confirms that the table reached its full 64 x 32 = 2048 races, so a smaller career is
        // never timed as the large one. The garage may hold more than 100 cars, since NewCareer
        // ran before they were added.
        ready = large.progress->GetGroupCount() == RaceProgress::MAX_GROUPS &&
                large.progress->GetRaceCount() == RaceProgress::MAX_GROUPS * RaceGroup::MAX_RACES &&
                large.player->GetGarageCount() >= kGarageCars;
        SaveGameList::SetClock(FixedClock);
    }
    ~TCareers() { SaveGameList::SetClock(nullptr); }
};

// Built on the first call and shared by both benchmarks, so the setup falls outside their timed
// loops.
TCareers& Careers()
{
    static TCareers s_Careers;
    return s_Careers;
}

// Argument 0 picks the demo career, 1 the large one. Use is repeated on each call because the
// globals may still point at the other career. After null the caller must return, as the skip is
// already recorded.
const TCareer* Pick(benchmark::State& state)
{
    TCareers& c = Careers();
    if (!c.ready)
    {
        state.SkipWithError("the careers could not be built");
        return nullptr;
    }
    const TCareer* career = state.range(0) ? &c.large : &c.demo;
    career->Use();
    state.SetLabel(state.range(0) ? "64 x 32 races, 100 cars (goal: under 10 ms each)" : "demo career");
    return career;
}

// Wall time rather than processor time, so that waiting for the disk is counted.
double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The SaveGame here serves only to turn the game's relative name, Save\Bkn20001000.sve, into a
// system path.
std::string SavePath()
{
    SaveGame probe((std::string("Save\\Bkn2000") + std::to_string(kSaveTime) + ".sve").c_str(), false);
    return probe.SystemPath();
}

void BM_Career_Save(benchmark::State& state)
{
    if (!Pick(state))
        return;
    SaveGameList list;
    // An untimed first save supplies the bytes that the plain write repeats in the loop.
    if (!list.Save("bench", "a saved career", false))
    {
        state.SkipWithError("Save failed");
        return;
    }
    std::vector<uint8_t> bytes;
    sys_ReadWholeFile(SavePath().c_str(), bytes);
    // Same folder, but a name of its own, so the plain write never replaces the real save.
    const std::string peer = SavePath() + ".peer";
    std::vector<uint8_t> again;
    double save = 0.0, write = 0.0, read = 0.0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        const uint32_t time = list.Save("bench", "a saved career", false);
        save += Since(t0);
        t0 = std::chrono::steady_clock::now();
        const bool written = sys_WriteFileAtomic(peer.c_str(), bytes.data(), bytes.size());
        write += Since(t0);
        t0 = std::chrono::steady_clock::now();
        const bool wasRead = sys_ReadWholeFile(peer.c_str(), again);
        read += Since(t0);
        // Checked after all three timings, so the test adds nothing to them; Save answers 0 on
        // failure.
        if (!time || !written || !wasRead)
        {
            state.SkipWithError("a write failed");
            break;
        }
    }
    const double n = double(state.iterations());
    state.counters["file KB"] = double(bytes.size()) / 1024.0;
    state.counters["save us"] = save * 1e6 / n;
    state.counters["write us"] = write * 1e6 / n;
    state.counters["read us"] = read * 1e6 / n;
    state.counters["save / write"] = write > 0.0 ? save / write : 0.0;
    state.counters["save / read"] = read > 0.0 ? save / read : 0.0;
    state.counters["x 10 ms"] = save / n / kGoalSeconds;
    sys_DeleteFile(peer.c_str());
}
// Real time also decides the number of iterations, as processor time would miss the waits on the
// disk.
BENCHMARK(BM_Career_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Career_Load(benchmark::State& state)
{
    if (!Pick(state))
        return;
    // Saved through a temporary list, so the list timed below has to learn of the file from Scan.
    if (!SaveGameList().Save("bench", "a saved career", false))
    {
        state.SkipWithError("Save failed");
        return;
    }
    SaveGameList list;
    list.Scan();
    const std::string path = SavePath();
    std::vector<uint8_t> bytes;
    double load = 0.0, read = 0.0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        const bool loaded = list.Load("bench", kSaveTime);
        load += Since(t0);
        t0 = std::chrono::steady_clock::now();
        const bool wasRead = sys_ReadWholeFile(path.c_str(), bytes);
        read += Since(t0);
        if (!loaded || !wasRead)
        {
            state.SkipWithError("a load failed");
            break;
        }
        // Keeps the bytes read in use, so the compiler cannot treat the comparison read as dead
        // work.
        benchmark::DoNotOptimize(bytes.data());
    }
    const double n = double(state.iterations());
    state.counters["file KB"] = double(bytes.size()) / 1024.0;
    state.counters["load us"] = load * 1e6 / n;
    state.counters["read us"] = read * 1e6 / n;
    state.counters["load / read"] = read > 0.0 ? load / read : 0.0;
    state.counters["x 10 ms"] = load / n / kGoalSeconds;
}
BENCHMARK(BM_Career_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
}  // namespace
