// career_sim: plays the single-player career headless in the game folder. It continues the user
// folder's autosave (or starts a new career), wins races by driving a point through each race's
// checkpoint volumes under the race rules, buys upgrades with the winnings, saves a slot, the
// autosave, the garage and the unlocked races, then rebuilds the database, the player record and the
// race progress from nothing, loads what it saved and compares every field.
//   career_sim [--races N] [--crash-before-rename[=FILE]]
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Core/game/GameRaceEnd.h"
#include "Core/startup/GameStartup.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/SaveGame.h"
#include "gamedata/Serializer.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysText.h"
#include "tools/carsim/CarsimScene.h"
#include "vehicles/CarDriver.h"

namespace
{
const char kUsage[] =
    "usage: career_sim [--races N] [--crash-before-rename[=FILE]]\n"
    "  --races N                     races to win this run, 0 to 64 (default 1)\n"
    "  --crash-before-rename[=FILE]  kill the program (SIGKILL) at its first file write, or at the\n"
    "                                first write of FILE (a file name of the user folder), after the\n"
    "                                new contents are written and before they replace the old file\n";

constexpr float FRAME = 0.04f;
// How far the simulated car moves in a frame: 25 m/s.
constexpr float STEP_LENGTH = 1.0f;
// A race that has not finished after this much race clock has failed.
constexpr float RACE_CLOCK_LIMIT = 3600.0f;
constexpr const char* SLOT_NAME = "career_sim";

struct Options
{
    int32_t races = 1;
    bool crash = false;
    std::string crashFile;  // empty: the first write
};

Options g_Options;

bool Parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--races" && i + 1 < argc)
        {
            if (!core_ParseIntArg(argv[++i], 0, 64, o.races))
                return false;
        }
        else if (a == "--crash-before-rename")
            o.crash = true;
        else if (a.rfind("--crash-before-rename=", 0) == 0 && a.size() > 22)
        {
            o.crash = true;
            o.crashFile = a.substr(22);
        }
        else
            return false;
    }
    return true;
}

// The crash run: the atomic writer calls this after the new contents are complete in their
// temporary file and before the rename that would replace the old file.
void CrashHook(const char* /*tempPath*/, const char* path)
{
    if (!g_Options.crashFile.empty())
    {
        const char* slash = std::strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        if (sys_CompareNoCase(name, g_Options.crashFile.c_str()) != 0)
            return;
    }
    std::printf("career_sim: killed before renaming %s\n", path);
    std::fflush(stdout);
    kill(getpid(), SIGKILL);
}

// The simulated car: the player's car, its body moved from point to point, which the race rules
// read as the player's position. Nothing drives it.
class SimulatedCar : public CarDriver
{
public:
    explicit SimulatedCar(const char* descriptor) : CarDriver(0, descriptor, false) {}
    void ReadControls(float /*dt*/) override {}
    void MoveTo(const Vec3& point) { m_Car.m_pBody->m_pose.pos = point; }
};
SimulatedCar* g_pCar = nullptr;

// The first point from the centre along the direction that is outside the volume.
Vec3 Leave(const SpecialVolumeEntry& volume, const Vec3& direction)
{
    Vec3 p = volume.centre;
    for (int32_t i = 0; i < 4000 && volume.Contains(p); ++i)
        p = p + direction * 0.25f;
    return p + direction * 0.5f;
}

Vec3 Normalised(const Vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v * (1.0f / length) : Vec3{0.0f, 0.0f, 1.0f};
}

struct RaceRun
{
    BleakDB& db;
    PlayerInfo& player;
    RaceProgress& progress;
    const SpecialVolume& volumes;
    float clock = 0.0f;
    bool finished = false;
    bool failed = false;

    // One frame: the car at the point, the rules applied, the clock advanced.
    void Frame(const Vec3& point)
    {
        g_pCar->MoveTo(point);
        // The race started at level second 0.
        kzGame::s_fRaceStartTime = 0.0f;
        kzGame::s_fLevelTime = clock;
        // The car is the player's for the checkpoint test only: the wallet never sells off its upgrades.
        player.m_pVehicle = g_pCar;
        db.UpdateCheckpoints(&player, &volumes);
        player.m_pVehicle = nullptr;
        if (db.UpdateRaceStatus(FRAME))
        {
            if (player.m_iFinishStatus == FINISH_ALL_LAPS)
                finished = true;
            else if (player.m_iFinishStatus != FINISH_RACING)
                failed = true;
        }
        clock += FRAME;
        kzGame::s_fGameClock += FRAME;
    }

    // Drives in steps from a to b, one frame a step; the last frame is at b.
    void Drive(const Vec3& a, const Vec3& b)
    {
        const Vec3 d = b - a;
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const int32_t steps = std::max(1, int32_t(std::ceil(length / STEP_LENGTH)));
        for (int32_t i = 1; i <= steps && !finished && !failed; ++i)
            Frame(a + d * (float(i) / float(steps)));
    }
};

// Drives the race from the track's start until every lap is done; false when it does not finish.
bool DriveRace(BleakDB& db, PlayerInfo& player, RaceProgress& progress, RaceInfo& race, float& raceTime)
{
    TrackInfo* track = db.FindTrack(race.m_Track.c_str());
    if (!track)
    {
        std::printf("career_sim: race %s: no track %s\n", race.m_Name.c_str(), race.m_Track.c_str());
        return false;
    }
    db.m_pCurrentRace = &race;
    db.m_pCurrentTrack = track;
    SpecialVolume volumes(GetAsset(track->m_SpecialVolumes.c_str()), GetAsset(track->m_SpecialVolumesHeader.c_str()));

    player.ResetRaceState();
    race.ResetTimer();
    race.m_fLastCheckpointTime = 0.0f;
    Vec3 point{track->m_StartPos[0], track->m_StartPos[1], track->m_StartPos[2]};
    db.m_PrevTestPosition[0] = point.x;
    db.m_PrevTestPosition[1] = point.y;
    db.m_PrevTestPosition[2] = point.z;

    RaceRun run{db, player, progress, volumes};
    run.Frame(point);
    while (!run.finished && !run.failed && run.clock < RACE_CLOCK_LIMIT)
    {
        const SpecialVolumeEntry* next = volumes.FindVolume(SPECVOL_CHECKPOINT, player.m_iNextCheckpoint);
        if (!next)
        {
            std::printf("career_sim: race %s: the track has no checkpoint %d\n", race.m_Name.c_str(),
                        int(player.m_iNextCheckpoint));
            return false;
        }
        // Up to the volume's near side, then through it in one frame, so each passage is one hit.
        const Vec3 direction = Normalised(next->centre - point);
        const Vec3 before = Leave(*next, direction * -1.0f);
        const Vec3 after = Leave(*next, direction);
        run.Drive(point, before);
        if (!run.finished && !run.failed)
            run.Frame(after);
        point = after;
    }
    raceTime = run.clock;
    if (!run.finished)
        std::printf("career_sim: race %s not finished (status %d, %d laps, clock %.2f s)\n", race.m_Name.c_str(),
                    int(player.m_iFinishStatus), int(player.m_iLaps), double(run.clock));
    return run.finished;
}

// The first race not yet won that may be chosen and ends when its laps are driven.
RaceStats* NextRace(RaceProgress& progress, int32_t& group, int32_t& index)
{
    for (int32_t g = 0; g < progress.GetGroupCount(); ++g)
    {
        RaceGroup* races = progress.GetGroup(g);
        if (!races->bUnlocked || races->bCompleted)
            continue;
        for (int32_t r = 0; r < int32_t(races->uRaceCount); ++r)
        {
            RaceStats& stats = races->Races[r];
            if (stats.iCompletions == 0 && stats.bAvailable && stats.pRace && (stats.pRace->m_iType & 4) &&
                !stats.pRace->m_bMission && progress.AreDependenciesMet(r))
            {
                group = g;
                index = r;
                return &stats;
            }
        }
    }
    return nullptr;
}

int32_t RacesWon(RaceProgress& progress)
{
    int32_t won = 0;
    for (int32_t g = 0; g < progress.GetGroupCount(); ++g)
        for (uint32_t r = 0; r < progress.GetGroup(g)->uRaceCount; ++r)
            won += progress.GetGroup(g)->Races[r].iCompletions > 0 ? 1 : 0;
    return won;
}

// Spends the winnings: an upgrade in each category while it can pay for one, buying a slot first
// when the bought ones are full.
void BuyUpgrades(PlayerInfo& player)
{
    for (int32_t c = 0; c < UPGRADE_CATEGORY_COUNT; ++c)
    {
        if (player.BuyUpgrade(c) == 2 && player.BuyUpgradeSlot(c) == 0)
            player.BuyUpgrade(c);
    }
}

// Every field of the player record and the race progress that a save keeps, one per line.
std::string Describe(const PlayerInfo& p, RaceProgress& progress)
{
    std::string s;
    char line[512];
    auto add = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        s += line;
        s += '\n';
    };
    add("driver %s", p.m_DriverName.c_str());
    add("car %s", p.m_CarName.c_str());
    add("flag %d spare %u finish %d credits %u", int(p.m_PlayerFlag), unsigned(p.m_uSpareCounter), int(p.m_iFinishStatus),
        unsigned(p.m_uCredits));
    add("peds %d tally %d checkpoint %d laps %d combo %d reward %d", int(p.m_iPedsKilled), int(p.m_iSecondRaceTally),
        int(p.m_iNextCheckpoint), int(p.m_iLaps), int(p.m_iPedCombo), int(p.m_iCareerRewardCount));
    add("garage upgrades %d index %d", int(p.m_bGarageUpgrades), int(p.m_iGarageIndex));
    for (int32_t c = 0; c < UPGRADE_CATEGORY_COUNT; ++c)
    {
        const UpgradeLevels& u = p.m_OwnUpgrades.Category[c];
        add("own %d: %d %d %d", int(c), int(u.iMaxSlots), int(u.iSlotsBought), int(u.iUpgradesBought));
    }
    for (int32_t i = 0; i < p.GetGarageCount(); ++i)
    {
        const GarageCar* car = p.GetGarageCar(i);
        const UpgradeLevels* u = car->m_Upgrades.Category;
        add("garage car %s: %d %d %d / %d %d %d / %d %d %d", car->m_Name.c_str(), int(u[0].iMaxSlots),
            int(u[0].iSlotsBought), int(u[0].iUpgradesBought), int(u[1].iMaxSlots), int(u[1].iSlotsBought),
            int(u[1].iUpgradesBought), int(u[2].iMaxSlots), int(u[2].iSlotsBought), int(u[2].iUpgradesBought));
    }
    add("progress current %d %d", int(progress.GetCurrentGroupIndex()), int(progress.GetCurrentRaceIndex()));
    for (int32_t g = 0; g < progress.GetGroupCount(); ++g)
    {
        const RaceGroup& group = *progress.GetGroup(g);
        add("group %s completed %d unlocked %d mask %u", group.Name, int(group.bCompleted), int(group.bUnlocked),
            unsigned(group.uMask));
        for (uint32_t r = 0; r < group.uRaceCount; ++r)
        {
            const RaceStats& st = group.Races[r];
            add("  race %s attempts %d completions %d available %d lap %.9g race %.9g waste %.9g all %.9g peds %u",
                st.pRace ? st.pRace->m_Name.c_str() : "?", int(st.iAttempts), int(st.iCompletions),
                int(st.bAvailable), double(st.fBestLap), double(st.fBestRace), double(st.fFastestOpponentWaste),
                double(st.fFastestWasteAll), unsigned(st.uMostPeds));
        }
    }
    add("difficulty %d", int(g_GameDataSettings.iDifficulty));
    return s;
}

// The garage as the garage file keeps it: the player's own cars. Add-on cars are left out of the
// file and every load adds them again, so they are not compared.
std::string DescribeGarage(const PlayerInfo& p)
{
    std::string s;
    for (int32_t i = 0; i < p.GetGarageCount(); ++i)
    {
        const GarageCar* car = p.GetGarageCar(i);
        if (const CarInfo* info = g_pBleakDB->FindCar(car->m_Name.c_str(), false); info && info->m_bAddOn)
            continue;
        s += car->m_Name.c_str();
        // One piece at a time: a literal joined to a temporary string makes GCC 12 at -O3 warn of an
        // overlapping copy that cannot happen.
        for (const UpgradeLevels& u : car->m_Upgrades.Category)
            for (const int32_t level : {u.iMaxSlots, u.iSlotsBought, u.iUpgradesBought})
                (s += ' ') += std::to_string(level);
        s += '\n';
    }
    return s;
}

// The first line where two descriptions differ, for the report.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t start = 0;
    while (true)
    {
        const size_t ea = a.find('\n', start);
        const size_t eb = b.find('\n', start);
        const std::string la = a.substr(start, ea == std::string::npos ? std::string::npos : ea - start);
        const std::string lb = b.substr(start, eb == std::string::npos ? std::string::npos : eb - start);
        if (la != lb || ea != eb)
            return "saved \"" + la + "\", loaded \"" + lb + "\"";
        if (ea == std::string::npos)
            return "nothing";
        start = ea + 1;
    }
}

// The database's local player record and the run's race progress, made and destroyed together.
struct Career
{
    BleakDB* db = nullptr;
    PlayerInfo* player = nullptr;
    std::unique_ptr<RaceProgress> progress;

    explicit Career(BleakDB* database) : db(database)
    {
        player = db->CreatePlayer(nullptr, db->m_iDefaultCarIndex, 0);
        db->m_Players.Append(player);
        progress = std::make_unique<RaceProgress>(db);
        g_pRaceProgress = progress.get();
    }
    ~Career()
    {
        g_pRaceProgress = nullptr;
        db->m_Players.Remove(player);
        delete player;
    }
    Career(const Career&) = delete;
    Career& operator=(const Career&) = delete;
};

SaveGame* FindAutosave(SaveGameList& saves)
{
    for (SaveGame* s = saves.GetNext(true); s; s = saves.GetNext(false))
        if (SaveTimeFromPath(s->m_Path.c_str()) == 0)
            return s;
    return nullptr;
}

int Run(const std::string& optionsFile)
{
    g_GameDataSettings.bFreePlay = false;
    g_GameDataSettings.bNetworkGame = false;

    auto career = std::make_unique<Career>(g_pBleakDB);
    PlayerInfo& player = *career->player;
    // The player's car stands in the dynamics world with its hierarchy in the headless renderer.
    TCarsimHeadlessRender render;
    TDynamics::Init(nullptr, 0.0f);
    // The car goes before the world; the player record holds it only inside a frame.
    struct CarInWorld
    {
        std::unique_ptr<SimulatedCar> car;
        ~CarInWorld()
        {
            g_pCar = nullptr;
            car.reset();
            TDynamics::Shutdown();
        }
    } inWorld;
    {
        SaveGameList saves;
        saves.Scan();
        SaveGame* autosave = FindAutosave(saves);
        if (autosave && saves.Load(autosave->m_Name.c_str(), autosave->m_uTimeStamp))
            std::printf("career_sim: continued, %d races won\n", int(RacesWon(*career->progress)));
        else
        {
            player.NewCareer();
            std::printf("career_sim: new career\n");
        }
    }
    {
        const char* descriptor = player.GetCurrentGarageCarName();
        const CarInfo* car = descriptor ? career->db->FindCar(descriptor, false) : nullptr;
        if (!car)
            dbg_ThrowError("career_sim: the player's car \"%s\" is not in the database", descriptor ? descriptor : "");
        g_pAssetMgr->StartSearchingAt((TString("assets\\cars\\") + car->m_Name).c_str(), true);
        inWorld.car = std::make_unique<SimulatedCar>(car->m_Descriptor.c_str());
        g_pCar = inWorld.car.get();
    }
    std::fflush(stdout);
    if (g_Options.crash)
        sys_SetAtomicWriteHook(CrashHook);

    for (int32_t i = 0; i < g_Options.races; ++i)
    {
        int32_t group = 0;
        int32_t index = 0;
        RaceStats* stats = NextRace(*career->progress, group, index);
        if (!stats)
        {
            std::printf("career_sim: no race left to win\n");
            break;
        }
        career->progress->SetCurrent(group, index);
        ++stats->iAttempts;
        float raceTime = 0.0f;
        if (!DriveRace(*career->db, player, *career->progress, *stats->pRace, raceTime))
            return 1;
        career->progress->RecordRaceTime(raceTime);
        career->progress->CompleteCurrentRace();
        career->progress->MarkAvailableRaces();
        BuyUpgrades(player);
        std::printf("career_sim: won %s in %.2f s, credits %u\n", stats->pRace->m_Name.c_str(), double(raceTime),
                    unsigned(player.m_uCredits));
        std::fflush(stdout);
    }
    player.ResetRaceState();
    g_pBleakDB->m_pCurrentRace = nullptr;
    g_pBleakDB->m_pCurrentTrack = nullptr;

    uint32_t slotTime = 0;
    {
        SaveGameList saves;
        saves.Scan();
        const bool autosaved = saves.Save(SLOT_NAME, "autosave", true) != 0;
        const bool garage = player.SaveGarageFile();
        const bool unlocks = career->progress->SaveUnlocks();
        slotTime = saves.Save(SLOT_NAME, "career_sim's slot", false);
        if (!autosaved || !garage || !unlocks || slotTime == 0)
        {
            std::printf("career_sim: could not save (autosave %d, garage %d, unlocks %d, slot %d)\n", int(autosaved),
                        int(garage), int(unlocks), int(slotTime != 0));
            return 1;
        }
    }
    const std::string saved = Describe(player, *career->progress);
    const std::string savedGarage = DescribeGarage(player);
    const int32_t won = RacesWon(*career->progress);
    const uint32_t credits = player.m_uCredits;
    const int32_t garageCount = player.GetGarageCount();
    const int32_t difficulty = g_GameDataSettings.iDifficulty;

    // Everything from nothing: a new database, player record and race progress.
    career.reset();
    delete g_pBleakDB;
    g_pBleakDB = new BleakDB(optionsFile.c_str());
    g_pPlayerDB = g_pBleakDB;
    g_GameDataSettings.iDifficulty = difficulty == 0 ? 1 : 0;  // the load must bring it back
    career = std::make_unique<Career>(g_pBleakDB);

    std::string problem;
    {
        SaveGameList saves;
        saves.Scan();
        SaveGame* slot = saves.Find(SLOT_NAME, slotTime);
        SaveGame* autosave = FindAutosave(saves);
        if (!slot || !autosave)
            problem = slot ? "the autosave is not listed" : "the slot is not listed";
        else if (!saves.Load(SLOT_NAME, slotTime))
            problem = "the slot does not load";
        else if (const std::string loaded = Describe(*career->player, *career->progress); loaded != saved)
            problem = "the slot differs: " + FirstDifference(saved, loaded);
        else if (!saves.Load(autosave->m_Name.c_str(), autosave->m_uTimeStamp))
            problem = "the autosave does not load";
        else if (const std::string loaded = Describe(*career->player, *career->progress); loaded != saved)
            problem = "the autosave differs: " + FirstDifference(saved, loaded);
    }
    if (problem.empty())
    {
        PlayerInfo fresh;
        if (!fresh.LoadGarageFile())
            problem = "the garage file does not load";
        else if (const std::string loaded = DescribeGarage(fresh); loaded != savedGarage)
            problem = "the garage file differs: " + FirstDifference(savedGarage, loaded);
    }
    if (problem.empty())
    {
        RaceProgress unlocks(g_pBleakDB);
        for (int32_t g = 0; g < career->progress->GetGroupCount() && problem.empty(); ++g)
            for (uint32_t r = 0; r < career->progress->GetGroup(g)->uRaceCount; ++r)
            {
                const RaceStats& want = career->progress->GetGroup(g)->Races[r];
                if (want.iCompletions > 0 && !unlocks.GetGroup(g)->Races[r].bAvailable)
                {
                    problem = std::string("the unlocked-races file lost ") + want.pRace->m_Name.c_str();
                    break;
                }
            }
    }
    if (!problem.empty())
    {
        std::printf("career_sim: reload differs: %s\n", problem.c_str());
        return 1;
    }
    std::printf("career_sim: won %d races, credits %u, garage %d cars, reload identical\n", int(won), unsigned(credits),
                int(garageCount));
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    TStartupOptions startup;
    startup.display = false;
    startup.logName = "career_sim.txt";
    int result = 0;
    const int status = core_RunTool(
        argc, argv, kUsage, startup,
        [&](int count, char** args, TStartupOptions& options) {
            if (!Parse(count, args, g_Options))
                return false;
            options.gameDatabase = true;
            return true;
        },
        [&] {
            if (!g_pBleakDB)
                dbg_ThrowError("career_sim: the game database was not built");
            result = Run(core_GetStartupState().options.optionsFile);
        });
    return status != 0 ? status : result;
}
