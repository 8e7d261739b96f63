#include "gamedata/RaceRoster.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "ai/TAIOpponent.h"
#include "ai/TAIPathFinder.h"
#include "effects/BlastManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/MathTypes.h"
#include "library/math/SpecialVolume.h"
#include "platform/sys/SysText.h"

TPtrList g_RosterOpponents;
TPtrList g_RosterRestricted;
int32_t g_iRosterOpponentCount = 0;
int32_t g_iRosterCopCount = 0;


namespace
{
const char* const kGridFile = "starting_grid_desc.txt";
const char* const kCopFile = "cop_desc.txt";
const char* const kRestrictedFile = "restricted.txt";

// Kept out of the opponents' cars until the career is finished.
const char* const kCopVehicles[] = {"copcardescriptor.txt", "suppressordescriptor.txt",
                                    "The_New_Suppressordescriptor.txt", "Minetruckdescriptor.txt",
                                    "The_Tankdescriptor.txt"};

// Opponents wait for the race start for this long; a finished race parks them for good.
constexpr float kWaitForStart = 3600.0f;
constexpr float kFrozen = 36000.0f;
constexpr float kDingDamage = 98.0f;
// The default grid: slots this far apart along the start direction, every second one to the side.
constexpr float kGridStep = 5.0f;
constexpr float kGridSide = 4.0f;

TAIOpponent* Opponent(void* item)
{
    return static_cast<TAIOpponent*>(item);
}

bool SameNoCase(const char* a, const char* b)
{
    return sys_CompareNoCase(a ? a : "", b ? b : "") == 0;
}

PlayerInfo* LocalPlayer(const BleakDB* db)
{
    return db ? db->FindLocalPlayer() : nullptr;
}

// The descriptor of the car the local player drives; empty without one.
TString PlayerCarDescriptor(const BleakDB* db)
{
    const PlayerInfo* player = LocalPlayer(db);
    if (!player)
        return TString();
    const CarInfo* car = player->m_pCarInfo ? player->m_pCarInfo : db->FindCar(player->m_CarName.c_str(), true);
    return car ? car->m_Descriptor : TString();
}

// (0, 0, 1) turned about the vertical by angle, the way a placed car's body is turned.
Vec3 GridForward(float angle)
{
    Quat q;
    quat_Identity(&q);
    quat_RotateUnitAxis(&q, Vec3{0.0f, 1.0f, 0.0f}, angle);
    Vec3 f;
    quat_RotateVector(&f, q, Vec3{0.0f, 0.0f, 1.0f});
    return f;
}

// A uniform index 0..n-1 from the shared generator (n > 0).
int32_t RandomIndex(int32_t n)
{
    return int32_t(int64_t(rnd_Rand()) * n / (int64_t(RND_MAX) + 1));
}

// Moves the tokenizer past the first word equal to the section name; false at the end of the text.
bool FindSection(TLex& lex, const char* section)
{
    for (; lex.TokenType() != TLEX_END; lex.NextToken())
    {
        if (lex.TokenType() == TLEX_WORD && SameNoCase(lex.Token(), section))
        {
            lex.NextToken();
            return true;
        }
    }
    return false;
}

// A grid coordinate: a real, or an integer written without a point.
float ReadNumber(TLex& lex)
{
    if (lex.TokenType() == TLEX_INTEGER)
        return float(lex.GetInt());
    return float(lex.GetReal());
}

// True (with the lexer past it) when an entry's optional leading word stands here; "END" ends the
// section instead.
bool SkipLeadingWord(TLex& lex, bool* ended)
{
    *ended = false;
    if (lex.TokenType() != TLEX_WORD)
        return false;
    if (lex.IsWord("END"))
    {
        *ended = true;
        return false;
    }
    lex.NextToken();
    return true;
}

// The asset search is left where the roster found it, also when a load raises.
class SearchStateGuard
{
public:
    SearchStateGuard()
    {
        if (g_pAssetMgr)
            g_pAssetMgr->PushSearchState();
    }
    ~SearchStateGuard()
    {
        if (g_pAssetMgr)
            g_pAssetMgr->PopSearchState();
    }
    SearchStateGuard(const SearchStateGuard&) = delete;
    SearchStateGuard& operator=(const SearchStateGuard&) = delete;
};

// The opponents' shared route-search queue and counts, made before the first opponent.
void MakeSharedTable()
{
    if (!TAIOpponent::s_pShared)
        TAIOpponent::s_pShared = new TOpponentShared();
}

// Once, after the opponents that used it are gone.
void FreeSharedTable()
{
    TOpponentShared* shared = TAIOpponent::s_pShared;
    if (!shared)
        return;
    delete[] shared->m_pSearches;
    delete shared;
    TAIOpponent::s_pShared = nullptr;
}

void FreeModuleLists()
{
    for (void* p : g_RosterOpponents)
        delete Opponent(p);
    g_RosterOpponents.Clear();
    for (void* p : g_RosterRestricted)
        delete static_cast<TString*>(p);
    g_RosterRestricted.Clear();
    g_iRosterOpponentCount = 0;
    g_iRosterCopCount = 0;
}
} // namespace

RaceRoster::RaceRoster()
{
    FreeModuleLists();
    TAIOpponent::s_pOpponentList = &g_RosterOpponents;
}

RaceRoster::~RaceRoster()
{
    Clear();
}

void RaceRoster::Clear()
{
    FreeModuleLists();
    FreeSharedTable();
    m_ForcedCar.Clear();
    m_pTrack = nullptr;
    m_pRace = nullptr;
    m_pDatabase = nullptr;
    TAIOpponent::ResetModule();
    if (TAIOpponent::s_pRacePath == m_pRacePath)
        TAIOpponent::s_pRacePath = nullptr;
    delete m_pRacePath;
    m_pRacePath = nullptr;
    delete[] m_pEligible;
    m_pEligible = nullptr;
    m_iEligibleCount = 0;
    m_iDatabaseCarCount = 0;
    m_Watch.clear();
    m_iPlayerLaps = 0;
    m_iPlayerCheckpoint = 0;
    m_fPlayerReached = 0.0f;
}

bool RaceRoster::SetUpRace()
{
    m_pDatabase = g_pBleakDB;
    m_pTrack = m_pDatabase ? m_pDatabase->m_pCurrentTrack : nullptr;
    m_pRace = m_pDatabase ? m_pDatabase->m_pCurrentRace : nullptr;
    if (!m_pTrack || !m_pRace)
        return false;
    const GameOptions* options = m_pDatabase->m_pOptions;
    const bool freePlay = g_GameDataSettings.bFreePlay;

    int32_t opponents = 0;
    int32_t cops = 0;
    float nastiness = 0.0f;
    int32_t aggression = 1;
    if (freePlay)
    {
        opponents = options ? options->m_iCpuCars : 0;
        cops = options ? options->m_iNumberCops : 0;
        const int32_t cpuAggression = options ? options->m_iCpuAggression : 0;
        nastiness = float(cpuAggression) * 0.1f;
        aggression = cpuAggression / 2;
        if (options && options->m_bAllCarsSameAsPlayer)
            m_ForcedCar = PlayerCarDescriptor(m_pDatabase);
    }
    else
    {
        const int32_t difficulty = std::clamp(g_GameDataSettings.iDifficulty, 0, 2);
        opponents = m_pRace->m_iNumOpponents;
        cops = 2 * difficulty + 2;
        nastiness = float(m_pRace->m_iOpponentNastiness) * 0.1f;
        aggression = difficulty == 2 ? 2 : 1;
    }
    // The counts come from the options and race files.
    opponents = std::max(opponents, 0);
    cops = std::max(cops, 0);
    TAIOpponent::s_Nastiness = nastiness;
    TAIOpponent::s_AggressionLevel = aggression;

    SearchStateGuard searchState;
    if (!LoadStartingGrid())
        MakeDefaultGrid();
    // A network game's cars are the players'; no path is built for it.
    if (g_GameDataSettings.bNetworkGame || !LoadRacePath())
        return false;
    LoadCops(cops);
    LoadRestrictedCars();
    BuildEligibleCars();

    const bool fromGrid = !freePlay || (options && options->m_bFreeRaceFreeDriveToggle);
    // Once the grid's slots are used up, later opponents line up ahead of the last slot handed out,
    // a grid step apart, instead of starting inside one another. Before any slot, the start position.
    RosterSlot last{m_pTrack->m_StartPos[0], m_pTrack->m_StartPos[1], m_pTrack->m_StartPos[2], m_pTrack->m_fStartAngle};
    int32_t beyondGrid = 0;
    for (int32_t k = opponents; k >= 1; --k)
    {
        CarInfo* car = PickOpponentCar(k);
        float position[3];
        float angle = 0.0f;
        if (fromGrid)
        {
            RosterSlot slot;
            if (NextGridSlot(&slot))
            {
                last = slot;
                beyondGrid = 0;
            }
            else
            {
                ++beyondGrid;
            }
            const Vec3 forward = GridForward(last.angle);
            const float ahead = kGridStep * float(beyondGrid);
            position[0] = last.x + ahead * forward.x;
            position[1] = last.y;
            position[2] = last.z + ahead * forward.z;
            angle = last.angle;
        }
        else
        {
            RandomPathStart(position, &angle);
        }
        TAIOpponent* opponent = AddOpponent(car, position[0], position[1], position[2], angle, -1, false, 1);
        if (opponent && !m_pRace->m_bMission)
            opponent->SuspendFor(kWaitForStart);
    }
    if (freePlay)
        ApplyFreePlaySettings();
    return true;
}

// --- per-frame services ---------------------------------------------------------------------------

void RaceRoster::StepOpponents(float step)
{
    if (!g_RosterOpponents.IsEmpty())
        TAIOpponent::ResetRouteBudget();
    for (void* p : g_RosterOpponents)
        Opponent(p)->Update(step);
}

void RaceRoster::UpdateOpponents(float dt, float f, float c)
{
    for (void* p : g_RosterOpponents)
    {
        Opponent(p)->Simulate(dt, f, c);
        Opponent(p)->UpdateSounds(dt);
    }
    TAIOpponent::s_Clock += dt;
}

void RaceRoster::RenderOpponents()
{
    for (void* p : g_RosterOpponents)
        Opponent(p)->Draw();
    TAIOpponent::dbg_DrawAIRaceLine();
}

void RaceRoster::ApplyBlasts(BlastManager* blasts)
{
    if (!blasts)
        return;
    for (void* p : g_RosterOpponents)
        blasts->ApplyToCar(Opponent(p)->GetDriver());
}

// --- the lines of a headless run -------------------------------------------------------------------

void RaceRoster::WatchOpponents(float t, const SpecialVolume* checkpoints, const PlayerInfo* player, bool report)
{
    const int32_t checkpointCount = m_pRace ? m_pRace->m_iNumCheckpoints : 0;
    size_t i = 0;
    for (void* p : g_RosterOpponents)
    {
        TAIOpponent* opponent = Opponent(p);
        const TRigidBody* body = opponent->GetBody();
        // The list only grows (missions and scripts append to it): a newcomer is watched from where
        // it stands now.
        if (i >= m_Watch.size() || m_Watch[i].opponent != opponent)
        {
            RosterWatch fresh;
            fresh.opponent = opponent;
            fresh.previous = body ? body->m_pose.pos : Vec3{};
            m_Watch.insert(m_Watch.begin() + std::ptrdiff_t(i), fresh);
        }
        RosterWatch& watch = m_Watch[i++];
        if (!body)
            continue;
        const Vec3 pos = body->m_pose.pos;
        if (checkpoints && checkpointCount > 0 && opponent->IsInPlay())
        {
            const int32_t hit = checkpoints->Test(watch.previous, pos, SPECVOL_CHECKPOINT);
            if (hit >= 0 && hit == watch.nextCheckpoint)
            {
                std::printf("opponent-checkpoint: t=%.2f n=%d checkpoint=%d lap=%d\n", double(t), int(opponent->m_Number),
                            int(hit), int(watch.laps + 1));
                watch.reached = t;
                if (++watch.nextCheckpoint >= checkpointCount)
                {
                    watch.nextCheckpoint = 0;
                    ++watch.laps;
                }
            }
        }
        watch.previous = pos;
        if (!report)
            continue;
        // The signed distance from the route it drives, found as its driving finds its own: from the
        // route's start (the current route index is where its look-ahead point is, a second ahead).
        float lateral = 0.0f;
        if (opponent->m_pFinder && opponent->m_iRouteLength > 0)
        {
            int32_t routeIndex = 0;
            int32_t point = 0;
            float side = 0.0f;
            float toEnd = 0.0f;
            float height = 0.0f;
            if (opponent->m_pFinder->NearestRoutePoint(opponent->m_Route, opponent->m_iRouteLength, pos, &routeIndex,
                                                       &point, &side, &toEnd, &height) >= 0)
                lateral = side;
        }
        std::printf("opponent: t=%.1f n=%d x=%.2f z=%.2f speed=%.1f lateral=%.2f objective=%d warp=%d\n", double(t),
                    int(opponent->m_Number), double(pos.x), double(pos.z), double(body->m_velocity.Length() * 3.6f),
                    double(lateral), int(opponent->GetObjective()), int(opponent->m_bWarping));
    }
    if (player && (player->m_iLaps != m_iPlayerLaps || player->m_iNextCheckpoint != m_iPlayerCheckpoint))
    {
        m_iPlayerLaps = player->m_iLaps;
        m_iPlayerCheckpoint = player->m_iNextCheckpoint;
        m_fPlayerReached = t;
    }
    std::fflush(stdout);
}

void RaceRoster::PrintRaceOrder(const PlayerInfo* player) const
{
    struct Place
    {
        int32_t n;
        int32_t laps;
        int32_t checkpoints;
        float t;
    };
    std::vector<Place> order;
    if (player)
        order.push_back(Place{-1, player->m_iLaps, player->m_iNextCheckpoint, m_fPlayerReached});
    for (const RosterWatch& watch : m_Watch)
        order.push_back(Place{watch.opponent->m_Number, watch.laps, watch.nextCheckpoint, watch.reached});
    std::stable_sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
        if (a.laps != b.laps)
            return a.laps > b.laps;
        if (a.checkpoints != b.checkpoints)
            return a.checkpoints > b.checkpoints;
        return a.t < b.t;
    });
    for (size_t i = 0; i < order.size(); ++i)
        std::printf("race-order: place=%d n=%d laps=%d checkpoints=%d t=%.2f\n", int(i + 1), int(order[i].n),
                    int(order[i].laps), int(order[i].checkpoints), double(order[i].t));
    std::fflush(stdout);
}

// --- race control ---------------------------------------------------------------------------------

void RaceRoster::ReleaseOpponents()
{
    for (void* p : g_RosterOpponents)
    {
        TAIOpponent* opponent = Opponent(p);
        if (opponent->IsCop())
            continue;
        opponent->Resume();
        if (TRigidBody* body = opponent->GetBody())
            body->Wake();
    }
}

void RaceRoster::FreezeOpponents()
{
    for (void* p : g_RosterOpponents)
        Opponent(p)->SuspendFor(kFrozen);
}

void RaceRoster::ActivateNextCop()
{
    for (void* p : g_RosterOpponents)
    {
        TAIOpponent* opponent = Opponent(p);
        if (opponent->IsCop() && (!opponent->IsInPlay() || opponent->IsWasted()))
        {
            opponent->EnterPlay();
            return;
        }
    }
}

void RaceRoster::RetargetOpponents()
{
    const PlayerInfo* player = LocalPlayer(m_pDatabase ? m_pDatabase : g_pBleakDB);
    CarDriver* target = player ? player->m_pVehicle : nullptr;
    for (void* p : g_RosterOpponents)
    {
        if (Opponent(p)->HasPursuitTarget())
            Opponent(p)->SetPursuitTarget(target);
    }
}

void RaceRoster::DingAllOpponents()
{
    for (void* p : g_RosterOpponents)
        Opponent(p)->SetDamage(kDingDamage);
}

// --- queries --------------------------------------------------------------------------------------

int32_t RaceRoster::CountActiveOpponents()
{
    int32_t n = 0;
    for (void* p : g_RosterOpponents)
        n += Opponent(p)->IsInPlay() && !Opponent(p)->IsWasted() ? 1 : 0;
    return n;
}

int32_t RaceRoster::GetRacingOpponentCount()
{
    return g_iRosterOpponentCount;
}

int32_t RaceRoster::GetOpponentCount()
{
    return g_RosterOpponents.Count();
}

int32_t RaceRoster::CountWastedOpponents()
{
    int32_t n = 0;
    for (void* p : g_RosterOpponents)
        n += !Opponent(p)->IsCop() && Opponent(p)->IsWasted() ? 1 : 0;
    return n;
}

TAIOpponent* RaceRoster::GetOpponent(int32_t i)
{
    if (i < 0 || i >= g_RosterOpponents.Count())
        return nullptr;
    TPtrListNode* node = g_RosterOpponents.Head();
    for (; i > 0 && node; --i)
        node = node->pNext;
    return node ? Opponent(node->pItem) : nullptr;
}

// --- building blocks ------------------------------------------------------------------------------

TAIOpponent* RaceRoster::AddOpponent(CarInfo* car, float x, float y, float z, float angle, int32_t number, bool cop,
                                     int32_t extra)
{
    BleakDB* db = m_pDatabase ? m_pDatabase : g_pBleakDB;
    if (!db || !car)
        return nullptr;
    if (!cop && !m_ForcedCar.IsEmpty())
    {
        CarInfo* forced = db->FindCar(m_ForcedCar.c_str(), true);
        if (!forced)
            forced = db->FindCar(m_ForcedCar.c_str(), false);
        if (forced)
            car = forced;
    }
    if (!db->FindCar(car->m_Name.c_str(), true))
        return nullptr;
    if (number < 0)
        number = g_RosterOpponents.Count() + 1;

    const TString folder = TString("assets\\cars\\") + car->m_Name;
    if (!g_pAssetMgr)
        dbg_ThrowError("AssetMgr_PriorityCombined::StartSearchingAt : Asset path not found '%s'\n", folder.c_str());
    g_pAssetMgr->StartSearchingAt(folder.c_str(), true);

    // A car that cannot be built (its error is logged) gives no opponent. -aiNoWarp keeps every
    // opponent in the world, whatever its caller allowed.
    MakeSharedTable();
    TAIOpponent* opponent = nullptr;
    try
    {
        opponent = new TAIOpponent(number, car, m_pRacePath, cop, extra != 0 && !TAIOpponent::s_bNoWarp);
    }
    catch (const ErrorException&)
    {
        return nullptr;
    }

    if (cop)
        ++g_iRosterCopCount;
    else
        ++g_iRosterOpponentCount;
    opponent->SetDisplayName(car->m_DisplayName.c_str());

    if (TRigidBody* body = opponent->GetBody())
    {
        body->ResetPose();
        // The car stays standing where it was placed, on its wheels: a further drop of half a unit
        // is more than the demo car's suspension stops before its belly meets the road, and a car
        // on its belly never gets its wheels back down.
        opponent->PlaceCar(Vec3{x, y, z}, Vec3{0.0f, 0.0f, 1.0f});
        quat_RotateUnitAxis(&body->m_pose.q, Vec3{0.0f, 1.0f, 0.0f}, angle);
        body->ResetMotion();
    }
    else
    {
        opponent->PlaceCar(Vec3{x, y, z}, Vec3{0.0f, 0.0f, 1.0f});
    }
    // A cop waiting out of play leaves the world after its placing, which wakes the body: left
    // before it, its driverless car would stand awake on the road.
    if (cop)
    {
        const GameOptions* options = db->m_pOptions;
        if (!(g_GameDataSettings.bFreePlay && options && options->m_bCopsActiveFromStart))
            opponent->LeavePlay();
    }
    g_RosterOpponents.Append(opponent);

    const Vec3 placed = opponent->GetBody() ? opponent->GetBody()->m_pose.pos : Vec3{x, y, z};
    std::printf("opponent: n=%d car=\"%s\" grid x=%.2f z=%.2f\n", int(opponent->m_Number), car->m_Name.c_str(),
                double(placed.x), double(placed.z));
    std::fflush(stdout);
    return opponent;
}

void RaceRoster::RandomPathStart(float* position, float* angle) const
{
    *angle = 0.0f;
    const int32_t n = m_pRacePath ? m_pRacePath->GetSectionCount() : 0;
    if (n <= 0)
    {
        // No path to start on: the track's start position.
        for (int32_t i = 0; i < 3; ++i)
            position[i] = m_pTrack ? m_pTrack->m_StartPos[i] : 0.0f;
        return;
    }
    // Never the first or the last section; a path too short for that keeps within its sections.
    int32_t section = int32_t(int64_t(rnd_Rand()) * (n - 2) / (int64_t(RND_MAX) + 1)) + 1;
    section = std::clamp(section, 0, n - 1);
    const Vec3& point = m_pRacePath->GetSectionPoint(section, 0);
    position[0] = point.x;
    position[1] = point.y;
    position[2] = point.z;
}

bool RaceRoster::LoadStartingGrid()
{
    m_iSlotCount = 0;
    if (!g_pAssetMgr)
        dbg_ThrowError("AssetMgr_PriorityCombined::Get : Asset not found '%s'\n", kGridFile);
    const TBuffer text = g_pAssetMgr->Get(kGridFile);
    TLex lex(text);
    if (!m_pRace || !FindSection(lex, m_pRace->m_Name.c_str()))
        return false;
    while (m_iSlotCount < MAX_SLOTS && lex.TokenType() != TLEX_END)
    {
        bool ended = false;
        SkipLeadingWord(lex, &ended);
        if (ended)
            break;
        RosterSlot& slot = m_Grid[m_iSlotCount];
        slot.x = ReadNumber(lex);
        slot.y = ReadNumber(lex);
        slot.z = ReadNumber(lex);
        slot.angle = ReadNumber(lex);
        ++m_iSlotCount;
    }
    return true;
}

void RaceRoster::MakeDefaultGrid()
{
    const float px = m_pTrack ? m_pTrack->m_StartPos[0] : 0.0f;
    const float py = m_pTrack ? m_pTrack->m_StartPos[1] : 0.0f;
    const float pz = m_pTrack ? m_pTrack->m_StartPos[2] : 0.0f;
    const float a = m_pTrack ? m_pTrack->m_fStartAngle : 0.0f;
    const Vec3 f = GridForward(a);
    const Vec3 s{-f.z, 0.0f, f.x};
    for (int32_t i = 0; i < MAX_SLOTS; ++i)
    {
        const float ahead = kGridStep * float(i);
        const float side = kGridSide * float(i % 2);
        m_Grid[i] = RosterSlot{px + ahead * f.x + side * s.x, py, pz + ahead * f.z + side * s.z, a};
    }
    m_iSlotCount = MAX_SLOTS;
}

bool RaceRoster::NextGridSlot(RosterSlot* out)
{
    if (m_iNextSlot < 0 || m_iNextSlot >= m_iSlotCount)
        return false;
    *out = m_Grid[m_iNextSlot++];
    return true;
}

bool RaceRoster::LoadRacePath()
{
    if (!m_pRace)
        return false;
    const TString& file = m_pRace->m_OpponentPaths;
    if (file.IsEmpty() || file.Equals("None"))
        return false;
    const TString trackFolder = TString("assets\\tracks\\") + m_pRace->m_Name;
    const TString pathFolder = trackFolder + "\\Race Paths";
    if (!g_pAssetMgr)
        dbg_ThrowError("AssetMgr_PriorityCombined::StartSearchingAt : Asset path not found '%s'\n", trackFolder.c_str());
    if (!g_pAssetMgr->StartSearchingAt(pathFolder.c_str(), false))
        g_pAssetMgr->StartSearchingAt(trackFolder.c_str(), true);
    // A path file the network refuses (its error is logged) leaves the race without opponents, as a
    // car that cannot be built leaves it without that car.
    TAIPathFinder* path = nullptr;
    try
    {
        path = new TAIPathFinder(file.c_str(), 0);
    }
    catch (const ErrorException&)
    {
        path = nullptr;
    }
    if (!path || path->GetSectionCount() <= 0)
    {
        delete path;
        dbg_Printf("Race roster: no usable opponent path in '%s' for race '%s': no opponents\n", file.c_str(),
                   m_pRace->m_Name.c_str());
        return false;
    }
    if (TAIOpponent::s_pRacePath == m_pRacePath)
        TAIOpponent::s_pRacePath = nullptr;
    delete m_pRacePath;
    m_pRacePath = path;
    TAIOpponent::s_pRacePath = path;
    TAIOpponent::s_PathSteps = 0;
    return true;
}

void RaceRoster::LoadCops(int32_t n)
{
    n = std::min(n, MAX_COPS);
    if (n <= 0 || !m_pRace || !g_pAssetMgr)
        return;
    BleakDB* db = m_pDatabase ? m_pDatabase : g_pBleakDB;
    TBuffer text;
    if (!g_pAssetMgr->TryGet(kCopFile, text))
        return;
    TLex lex(text);
    // The race's own section, or the default one, whichever comes first; a career mission takes
    // no default cops.
    const bool careerMission = m_pRace->m_bMission && !g_GameDataSettings.bFreePlay;
    bool inSection = false;
    for (; lex.TokenType() != TLEX_END && !inSection; lex.NextToken())
    {
        if (lex.TokenType() != TLEX_WORD)
            continue;
        if (SameNoCase(lex.Token(), m_pRace->m_Name.c_str()))
            inSection = true;
        else if (SameNoCase(lex.Token(), "default"))
        {
            if (careerMission)
                return;
            inSection = true;
        }
    }
    if (!inSection)
        return;

    int32_t made = 0;
    for (int32_t k = 1; made < n && lex.TokenType() != TLEX_END; ++k)
    {
        bool ended = false;
        SkipLeadingWord(lex, &ended);
        if (ended)
            break;
        TString name = lex.GetString();
        if (k <= MAX_COPS && !m_pRace->m_CopDesc[k - 1].IsEmpty())
            name = m_pRace->m_CopDesc[k - 1];
        CarInfo* car = db ? db->FindCar(name.c_str(), false) : nullptr;
        if (!car)
            continue;
        float position[3];
        float angle = 0.0f;
        RandomPathStart(position, &angle);
        if (AddOpponent(car, position[0], position[1], position[2], angle, -1, true, 0))
            ++made;
    }
}

void RaceRoster::LoadRestrictedCars()
{
    if (!g_pAssetMgr)
        dbg_ThrowError("AssetMgr_PriorityCombined::Get : Asset not found '%s'\n", kRestrictedFile);
    const TBuffer text = g_pAssetMgr->Get(kRestrictedFile);
    TLex lex(text);
    if (!m_pRace || !FindSection(lex, m_pRace->m_Name.c_str()))
        return;
    for (; lex.TokenType() != TLEX_END && !lex.IsWord("END"); lex.NextToken())
    {
        if (lex.TokenType() == TLEX_STRING)
            g_RosterRestricted.Append(new TString(lex.Token()));
    }
}

namespace
{
bool IsRestricted(const CarInfo* car)
{
    for (void* p : g_RosterRestricted)
    {
        if (SameNoCase(static_cast<const TString*>(p)->c_str(), car->m_Descriptor.c_str()))
            return true;
    }
    return false;
}
} // namespace

bool RaceRoster::IsCarExcluded(const CarInfo* car) const
{
    if (!car)
        return true;
    const char* descriptor = car->m_Descriptor.c_str();
    for (void* p : g_RosterOpponents)
    {
        if (SameNoCase(Opponent(p)->GetDescriptorName().c_str(), descriptor))
            return true;
    }
    if (IsRestricted(car))
        return true;
    const TString playerCar = PlayerCarDescriptor(m_pDatabase ? m_pDatabase : g_pBleakDB);
    if (!playerCar.IsEmpty() && SameNoCase(playerCar.c_str(), descriptor))
        return true;
    if (!g_pRaceProgress || !g_pRaceProgress->IsCareerFinished())
    {
        for (const char* cop : kCopVehicles)
        {
            if (SameNoCase(cop, descriptor))
                return true;
        }
    }
    return false;
}

void RaceRoster::BuildEligibleCars()
{
    delete[] m_pEligible;
    m_pEligible = nullptr;
    m_iEligibleCount = 0;
    const BleakDB* db = m_pDatabase ? m_pDatabase : g_pBleakDB;
    m_iDatabaseCarCount = db ? db->m_Cars.Count() : 0;
    if (!db)
        return;
    m_pEligible = new int32_t[size_t(std::max(m_iDatabaseCarCount, 1))];
    const PlayerInfo* player = LocalPlayer(db);
    const uint32_t maxValue = m_pRace ? uint32_t(m_pRace->m_iMaxOpponentValue) : 0u;
    int32_t index = 0;
    for (void* p : db->m_Cars)
    {
        const CarInfo* car = static_cast<const CarInfo*>(p);
        if (!car || index >= m_iDatabaseCarCount)
            break;
        if (!IsCarExcluded(car) && !(player && player->HasCarInGarage(car->m_Descriptor.c_str())) &&
            uint32_t(car->m_iCost) <= maxValue)
            m_pEligible[m_iEligibleCount++] = index;
        ++index;
    }
}

CarInfo* RaceRoster::PickOpponentCar(int32_t k)
{
    const BleakDB* db = m_pDatabase ? m_pDatabase : g_pBleakDB;
    if (!db)
        return nullptr;
    // The draw from the eligible cars only ends when one of them is still free; when earlier picks
    // have taken them all, the whole list is drawn from instead. The draws are bounded too, so that
    // no run of the generator can keep missing the free ones.
    CarInfo* firstFree = nullptr;
    if (m_iEligibleCount >= k)
    {
        for (int32_t i = 0; i < m_iEligibleCount && !firstFree; ++i)
        {
            CarInfo* car = db->GetCar(m_pEligible[i]);
            firstFree = IsCarExcluded(car) ? nullptr : car;
        }
    }
    if (firstFree)
    {
        for (int32_t tries = 64 * m_iEligibleCount; tries > 0; --tries)
        {
            CarInfo* car = db->GetCar(m_pEligible[RandomIndex(m_iEligibleCount)]);
            if (!IsCarExcluded(car))
                return car;
        }
        return firstFree;
    }
    // Too few eligible cars: any car of the whole list will do, even one that an opponent or the
    // player already drives, but never one the race's restricted list keeps out (a car made for
    // network games alone, say), however the draws fell.
    const int32_t total = db->m_Cars.Count();
    CarInfo* lastAllowed = nullptr;
    for (int32_t t = 0; t < total; ++t)
    {
        CarInfo* car = db->GetCar(RandomIndex(total));
        if (!IsCarExcluded(car))
            return car;
        if (car && !IsRestricted(car))
            lastAllowed = car;
    }
    for (int32_t i = 0; i < total && !lastAllowed; ++i)
    {
        CarInfo* car = db->GetCar(i);
        if (car && !IsRestricted(car))
            lastAllowed = car;
    }
    return lastAllowed;
}

void RaceRoster::ApplyFreePlaySettings()
{
    const BleakDB* db = m_pDatabase ? m_pDatabase : g_pBleakDB;
    const GameOptions* options = db ? db->m_pOptions : nullptr;
    if (!options)
        return;
    const int32_t copsAggression = options->m_iCopsAggression;
    const int32_t cpuAggression = options->m_iCpuAggression;
    for (void* p : g_RosterOpponents)
    {
        TAIOpponent* opponent = Opponent(p);
        if (opponent->IsCop())
        {
            if (copsAggression > 7)
            {
                opponent->SetPursuitFactor(0.0f);
                opponent->SetPursuitRanges(1000000.0f, 1000000.0f);
            }
            const float skill = 3.0f * float(copsAggression);
            opponent->SetPursuitSkills(skill, skill, skill);
        }
        else
        {
            opponent->SetNastinessFactor(cpuAggression == 0 ? 10000.0f : 1.0f - 0.1f * float(cpuAggression));
        }
    }
}
