// The menu framework's screen switch: the manager takes the test pages from page 1 (screen type 1) to
// page 2 (type 14) behind the doors and back again, each frame stepped as the game's tick steps the
// front end (the task list, then the manager, with a fixed time step) and drawn as its frame draws
// it, on the recording renderer, with the demo game folder beside the benchmark for the textures,
// fonts, door model and texts. One iteration is one pair of switches, after a first visit that made
// page 2; the Time column is a pair's.
//
// Goals: allocs_per_switch at most 4 per title character plus 16 (allocs_goal, from the titles the
// pages show), and live_growth 0: the allocations still live after the 100th pair less those after
// the 2nd. The allocs_* counters of the parts say where a switch's allocations go: the request with
// the frames of closing doors, the frame that closes one page and opens the other, the frames of
// opening doors, the task list's glides and the drawing.
//
// BM_MenuPageFrame: page 1 left alone, one frame of the front end an iteration, on the same
// recording renderer: what the framework's own work costs a frame, and how much screen it covers.
//
// BM_HubVisit: the race-select hub (screen type 10) over the demo's database, career and garage car,
// opened, shown for one frame and closed again, as the manager does when the player passes through
// it; one iteration is one visit, after a first visit that made the screen and filled the caches and
// a second on which the title bar settled. Goal: live_growth 0 over the 50 visits (Close frees
// everything Open made: the race list, the turning car with its camera, the environment texture);
// allocs_per_visit says what a visit costs, the car's model most of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "Core/game/kzGame.h"
#include "Core/tasks/TaskList.h"
#include "bench/AllocationCounter.h"
#include "bench/BenchUserFolder.h"
#include "frontend/MenuTestPages.h"
#include "frontend/TMenuRaceSelect.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuDoors.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuText.h"
#include "gamedata/BleakDB.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/TFrame.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFolders.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
constexpr float kStep = 1.0f / 30.0f;
constexpr int kPairs = 100;
// The pair after which the live allocations are first taken: the first pairs may still fill caches
// that stay (a history entry, a grown list).
constexpr int kSettledPair = 2;
// A switch that has not ended after this many frames (a minute of the fixed clock) never will.
constexpr int kMaxSwitchFrames = 1800;
// Frames after a switch until its glides and typing are over: the front end's run holds still then.
constexpr int kSettleFrames = 150;
// The game frame's clear under the front end: depth and colour.
constexpr uint32_t kClearDepthAndColour = 3;

// The recording renderer as a device with a texture cache: one record a name, made on the first load
// and handed out again after, so that the pages' textures cost the benchmark's own bookkeeping no
// allocation past the first visit. The flat menu goes down the hardware path of the primitives.
class MenuBenchRender : public RecordingRender
{
public:
    MenuBenchRender()
    {
        keepPolygons = false;
        Initialize(640, 480, 32);
    }
    int64_t rects = 0;

    bool IsSoftware() override { return false; }
    TTextureRecord* LoadTexture(const char* name) override
    {
        if (name == nullptr)
            return nullptr;
        for (Texture& t : m_Cache)
        {
            if (strcasecmp(t.name.c_str(), name) == 0)
            {
                ++t.record->refCount;
                return t.record.get();
            }
        }
        Texture t{name, std::make_unique<TTextureRecord>()};
        t.record->handle = int32_t(m_Cache.size()) + 1;
        t.record->refCount = 1;
        m_Cache.push_back(std::move(t));
        return m_Cache.back().record.get();
    }
    void DrawRect2D(float x, float y, float w, float h, const void*) override
    {
        ++rects;
        filled += std::fabs(double(w) * double(h));
        checksum += double(x) + double(y) + double(w) + double(h);
    }
    // The screen area of every polygon, as a device would place it: what a frame costs in fill.
    void EmitPolygon(TClipVertex** vertices, int32_t count, uint8_t* pool) override
    {
        double twiceArea = 0.0;
        for (int32_t i = 0; i < count; ++i)
        {
            const TClipVertex* a = vertices[i];
            const TClipVertex* b = vertices[(i + 1) % count];
            if (!(a->w > 0.0f) || !(b->w > 0.0f))
                continue;
            const double ax = ScreenX(*a), ay = ScreenY(*a), bx = ScreenX(*b), by = ScreenY(*b);
            twiceArea += ax * by - bx * ay;
        }
        filled += std::fabs(twiceArea) / 2.0;
        RecordingRender::EmitPolygon(vertices, count, pool);
    }
    // A device clears the whole viewport each time (and draws the background picture when asked).
    void Clear(uint32_t flags) override
    {
        ++clears;
        RecordingRender::Clear(flags);
    }
    // Pixels covered so far, by polygons and rectangles.
    double filled = 0.0;
    int64_t clears = 0;

private:
    double ScreenX(const TClipVertex& v) const { return double(GetViewportScaleX()) * v.x / v.w + GetViewportOffsetX(); }
    double ScreenY(const TClipVertex& v) const { return double(GetViewportScaleY()) * v.y / v.w + GetViewportOffsetY(); }

    struct Texture
    {
        std::string name;
        std::unique_ptr<TTextureRecord> record;
    };
    std::vector<Texture> m_Cache;
};

// Where the allocations of the switches went, summed over the measured pairs.
struct TAllocParts
{
    uint64_t closing = 0;  // the request, and the manager's updates while the doors close
    uint64_t swap = 0;     // the update that closes the old page and opens the new one
    uint64_t opening = 0;  // manager updates while the doors open
    uint64_t tasks = 0;    // the task list's steps (the glides)
    uint64_t draw = 0;     // the frames' drawing
};

// The front end of the game's UI state, on the benchmark's renderer: the globals it reads for the
// fixture's length, then the manager with the test pages registered. With the game, the demo's
// database, its local player and the career are made before the manager, as the game starts.
class TMenuFixture
{
public:
    explicit TMenuFixture(const std::string& userFolder, bool withGame = false)
    {
        setenv("BKN_GAME_DIR", sys_GetExecutableDir().c_str(), 1);
        setenv("BKN_USER_DIR", userFolder.c_str(), 1);
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        TStringsDatabase::SetLanguage("UK");
        // The game's front-end camera: the flat menu's view, which the doors' camera gives back.
        Vec3 position;
        m_UiCamera.GetPosition(&position);
        position.x += 320.0f;
        position.y += 240.0f;
        position.z = 0.0f;
        m_UiCamera.SetPosition(position);
        m_UiCamera.SetZoom(8.0f, 8.0f);
        MenuTest_RegisterPages();
        if (withGame)
        {
            m_pDB = std::make_unique<BleakDB>("Options.txt");
            g_pBleakDB = m_pDB.get();
            PlayerInfo* player = m_pDB->CreatePlayer("Bench", 0, 0);
            m_pDB->m_Players.Append(player);
            kzGame::s_pLocalPlayer = player;
            m_pProgress = std::make_unique<RaceProgress>(m_pDB.get());
            g_pRaceProgress = m_pProgress.get();
        }
        m_pManager = std::make_unique<MenuManager>(nullptr, m_pDB.get());
    }
    ~TMenuFixture()
    {
        m_pManager.reset();
        g_pRaceProgress = nullptr;
        m_pProgress.reset();
        kzGame::s_pLocalPlayer = nullptr;
        g_pBleakDB = nullptr;
        m_pDB.reset();
        // The doors outlive a manager on purpose; the benchmark's go with it.
        delete pMenuDoors;
        TStringsDatabase::UnloadAll();
        AssetMgr_Destroy();
    }
    TMenuFixture(const TMenuFixture&) = delete;
    TMenuFixture& operator=(const TMenuFixture&) = delete;

    MenuManager& Manager() { return *m_pManager; }
    MenuBenchRender& Render() { return m_Render; }
    bool HasGame() const { return m_pDB != nullptr && m_pProgress != nullptr; }

    // One frame of the front end; the allocations go to their parts when given.
    void Frame(TAllocParts* parts = nullptr)
    {
        const uint64_t start = benchalloc::Count();
        m_Tasks.Update(kStep);
        const uint64_t afterTasks = benchalloc::Count();
        const int32_t before = m_pManager->GetTransitionState();
        m_pManager->Update(kStep);
        const int32_t after = m_pManager->GetTransitionState();
        const uint64_t afterUpdate = benchalloc::Count();
        Draw();
        if (parts == nullptr)
            return;
        parts->tasks += afterTasks - start;
        const uint64_t update = afterUpdate - afterTasks;
        if (before == MENUTRANSITION_CLOSING && after == MENUTRANSITION_OPENING)
            parts->swap += update;
        else if (before == MENUTRANSITION_OPENING)
            parts->opening += update;
        else
            parts->closing += update;
        parts->draw += benchalloc::Count() - afterUpdate;
    }

    // Opens the screen of the type (or goes back, for a negative type) and runs the frames until the
    // doors have closed and opened again: the frames it took, or -1 when it never ended on the screen
    // of the type.
    int Switch(int32_t type, TAllocParts* parts = nullptr)
    {
        MenuPage* target = nullptr;
        const uint64_t start = benchalloc::Count();
        if (type >= 0)
            target = m_pManager->OpenScreen(type);
        else
            m_pManager->RequestBack();
        if (parts != nullptr)
            parts->closing += benchalloc::Count() - start;
        if (type >= 0 && target == nullptr)
            return -1;
        int frames = 0;
        do
        {
            Frame(parts);
            ++frames;
        } while (m_pManager->GetTransitionState() != MENUTRANSITION_IDLE && frames < kMaxSwitchFrames);
        if (m_pManager->GetTransitionState() != MENUTRANSITION_IDLE)
            return -1;
        if (target != nullptr && m_pManager->GetCurrentScreen() != target)
            return -1;
        return frames;
    }

    // The characters of the title the title bar shows now.
    int TitleCharacters() const
    {
        const MenuTitleBar* bar = m_pManager->GetTitleBar();
        const MenuTypewriterText* label = bar != nullptr ? bar->GetTitleLabel() : nullptr;
        const char* text = label != nullptr ? label->GetText() : nullptr;
        return text != nullptr ? int(std::strlen(text)) : 0;
    }

private:
    // The game frame's front-end draw.
    void Draw()
    {
        m_Render.BeginFrame();
        m_Render.SetViewport(0, 0, 640, 480);
        m_Render.SetSortMode(0);
        m_Render.SetWorldIdentity();
        kzGame::SetUiViewFrame();
        m_Render.SetClearValues(0xFF000000u, 1.0f, 0);
        m_Render.Clear(kClearDepthAndColour);
        m_pManager->Draw();
        m_Render.FlushSortedPolygons();
        m_Render.EndFrame();
        m_Render.Present();
    }

    MenuBenchRender m_Render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
    ScopedGlobal<float> m_ScaleX{kzGame::s_fScreenScaleX, 1.0f};
    ScopedGlobal<float> m_ScaleY{kzGame::s_fScreenScaleY, 1.0f};
    TaskList m_Tasks;
    ScopedGlobal<TaskList*> m_UseTasks{kzGame::s_pTaskList, &m_Tasks};
    TFrame m_UiCamera;
    ScopedGlobal<TFrame*> m_UseUiCamera{kzGame::s_pUiCamera, &m_UiCamera};
    ScopedGlobal<BleakDB*> m_KeepDB{g_pBleakDB};
    ScopedGlobal<RaceProgress*> m_KeepProgress{g_pRaceProgress};
    ScopedGlobal<PlayerInfo*> m_KeepPlayer{kzGame::s_pLocalPlayer};
    std::unique_ptr<BleakDB> m_pDB;
    std::unique_ptr<RaceProgress> m_pProgress;
    std::unique_ptr<MenuManager> m_pManager;
};

// The manager's report lines (screens, titles) are for scripted runs of the game: away from the
// benchmark's table while it runs.
class TQuietStdout
{
public:
    TQuietStdout()
    {
        std::fflush(stdout);
        m_iSaved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (m_iSaved >= 0 && null >= 0)
            dup2(null, STDOUT_FILENO);
        if (null >= 0)
            close(null);
    }
    ~TQuietStdout()
    {
        std::fflush(stdout);
        if (m_iSaved >= 0)
        {
            dup2(m_iSaved, STDOUT_FILENO);
            close(m_iSaved);
        }
    }
    TQuietStdout(const TQuietStdout&) = delete;
    TQuietStdout& operator=(const TQuietStdout&) = delete;

private:
    int m_iSaved = -1;
};

const std::string* UserFolder(benchmark::State& state)
{
    static const TUserFolder s_User("bkn_bench_menu");
    if (s_User.path.empty() || access((sys_GetExecutableDir() + "/assets/menu").c_str(), R_OK) != 0)
    {
        state.SkipWithError("no user folder, or no game folder beside the benchmark");
        return nullptr;
    }
    return &s_User.path;
}

void RunTransitions(benchmark::State& state)
{
    const std::string* user = UserFolder(state);
    if (user == nullptr)
        return;
    TQuietStdout quiet;
    TMenuFixture fixture(*user);
    // Page 1 up, then the first visit of page 2, which makes it.
    if (fixture.Switch(MENUTEST_PAGE1_SCREEN) < 0 || fixture.Switch(MENUTEST_PAGE2_SCREEN) < 0 || fixture.Switch(-1) < 0)
    {
        state.SkipWithError("the manager did not switch between the test pages");
        return;
    }
    TAllocParts parts;
    int64_t frames = 0;
    int64_t titleCharacters = 0;
    int64_t liveSettled = 0;
    int pairs = 0;
    const uint64_t allocsBefore = benchalloc::Count();
    const uint64_t deletesBefore = benchalloc::Deletes();
    for (auto _ : state)
    {
        const int there = fixture.Switch(MENUTEST_PAGE2_SCREEN, &parts);
        state.PauseTiming();
        titleCharacters += fixture.TitleCharacters();
        state.ResumeTiming();
        const int back = there < 0 ? -1 : fixture.Switch(-1, &parts);
        if (back < 0 || fixture.Manager().GetCurrentScreen() != fixture.Manager().GetScreen(MENUTEST_PAGE1_SCREEN))
        {
            state.SkipWithError("a switch did not end on its page");
            return;
        }
        state.PauseTiming();
        titleCharacters += fixture.TitleCharacters();
        frames += there + back;
        if (++pairs == kSettledPair)
            liveSettled = benchalloc::Live();
        state.ResumeTiming();
    }
    const int64_t liveEnd = benchalloc::Live();
    const double switches = 2.0 * pairs;
    const double perSwitch = double(benchalloc::Count() - allocsBefore) / switches;
    const double titleMean = double(titleCharacters) / switches;
    state.counters["allocs_per_switch"] = perSwitch;
    state.counters["allocs_goal"] = 4.0 * titleMean + 16.0;
    state.counters["title_chars"] = titleMean;
    state.counters["deletes_per_switch"] = double(benchalloc::Deletes() - deletesBefore) / switches;
    state.counters["live_growth"] = pairs >= kSettledPair ? double(liveEnd - liveSettled) : 0.0;
    state.counters["frames_per_switch"] = double(frames) / switches;
    state.counters["allocs_closing"] = double(parts.closing) / switches;
    state.counters["allocs_swap"] = double(parts.swap) / switches;
    state.counters["allocs_opening"] = double(parts.opening) / switches;
    state.counters["allocs_tasks"] = double(parts.tasks) / switches;
    state.counters["allocs_draw"] = double(parts.draw) / switches;
    benchmark::DoNotOptimize(fixture.Render().checksum);
}

// A fatal error of the front end (a broken game folder) skips the benchmark rather than ending the
// program.
template <void (*RUN)(benchmark::State&)>
void Guarded(benchmark::State& state)
{
    try
    {
        RUN(state);
    }
    catch (const std::exception& e)
    {
        state.SkipWithError(e.what());
    }
}

void BM_MenuTransition(benchmark::State& state) { Guarded<RunTransitions>(state); }
BENCHMARK(BM_MenuTransition)->Iterations(kPairs)->Unit(benchmark::kMillisecond);

// Page 1 left alone, once its title has glided in and its typewriter has typed: one frame of the
// front end an iteration. The Time column is the framework's own work on the recording renderer;
// fill_screens is the screen area its polygons and rectangles cover, in whole screens, which a real
// device pays for in fill (and blending) on top, with its whole-screen clears (clears_per_frame).
void RunPageFrames(benchmark::State& state)
{
    const std::string* user = UserFolder(state);
    if (user == nullptr)
        return;
    TQuietStdout quiet;
    TMenuFixture fixture(*user);
    if (fixture.Switch(MENUTEST_PAGE1_SCREEN) < 0)
    {
        state.SkipWithError("the manager did not open page 1");
        return;
    }
    for (int i = 0; i < kSettleFrames; ++i)
        fixture.Frame();
    MenuBenchRender& render = fixture.Render();
    const double filledBefore = render.filled;
    const int64_t polygonsBefore = render.emittedPolygons;
    const int64_t rectsBefore = render.rects;
    const int64_t clearsBefore = render.clears;
    const uint64_t allocsBefore = benchalloc::Count();
    for (auto _ : state)
        fixture.Frame();
    const double frames = double(state.iterations() ? state.iterations() : 1);
    state.counters["allocs_per_frame"] = double(benchalloc::Count() - allocsBefore) / frames;
    state.counters["polygons_per_frame"] = double(render.emittedPolygons - polygonsBefore) / frames;
    state.counters["rects_per_frame"] = double(render.rects - rectsBefore) / frames;
    state.counters["clears_per_frame"] = double(render.clears - clearsBefore) / frames;
    state.counters["fill_screens"] = (render.filled - filledBefore) / frames / (640.0 * 480.0);
    benchmark::DoNotOptimize(render.checksum);
}
void BM_MenuPageFrame(benchmark::State& state) { Guarded<RunPageFrames>(state); }
BENCHMARK(BM_MenuPageFrame)->Unit(benchmark::kMicrosecond);

constexpr int kHubVisits = 50;

// The hub's maker in the factory for the benchmark's length.
class THubMaker
{
public:
    THubMaker() : m_Old(MenuManager::RegisterScreenMaker(MENUSCREEN_RACE_SELECT, TMenuRaceSelect_Make)) {}
    ~THubMaker() { MenuManager::RegisterScreenMaker(MENUSCREEN_RACE_SELECT, m_Old); }
    THubMaker(const THubMaker&) = delete;
    THubMaker& operator=(const THubMaker&) = delete;

private:
    MenuScreenMaker m_Old;
};

// The hierarchies load and draw through the renderer for the object's life, also when a fatal error
// of the front end ends the run early.
class THierarchyRender
{
public:
    explicit THierarchyRender(TRender* render) { hie_SetRender(render); }
    ~THierarchyRender() { hie_SetRender(nullptr); }
    THierarchyRender(const THierarchyRender&) = delete;
    THierarchyRender& operator=(const THierarchyRender&) = delete;
};

void RunHubVisits(benchmark::State& state)
{
    const std::string* user = UserFolder(state);
    if (user == nullptr)
        return;
    TQuietStdout quiet;
    THubMaker maker;
    TMenuFixture fixture(*user, true);
    if (!fixture.HasGame())
    {
        state.SkipWithError("no game database in the game folder");
        return;
    }
    // The turning car's model loads its meshes and textures through the benchmark's renderer.
    const THierarchyRender carRender(&fixture.Render());
    MenuPage* hub = fixture.Manager().GetScreen(MENUSCREEN_RACE_SELECT);
    if (hub == nullptr)
    {
        state.SkipWithError("the hub could not be made");
        return;
    }
    const auto visit = [&] {
        hub->Open();
        fixture.Frame();
        hub->Close();
    };
    // The first visit makes the screen and fills the caches; the second is the one on which the
    // manager's title bar keeps its second glide, as it does for any screen shown twice.
    visit();
    visit();
    const auto* screen = static_cast<const TMenuRaceSelect*>(hub);
    const uint64_t allocsBefore = benchalloc::Count();
    const uint64_t deletesBefore = benchalloc::Deletes();
    const int64_t liveBefore = benchalloc::Live();
    int visits = 0;
    bool carShown = true;
    for (auto _ : state)
    {
        hub->Open();
        carShown = carShown && screen->GetDisplayCar() != nullptr;
        fixture.Frame();
        hub->Close();
        ++visits;
    }
    const int64_t liveAfter = benchalloc::Live();
    if (!carShown)
    {
        state.SkipWithError("the hub showed no car: the demo's garage car was not built");
        return;
    }
    const double n = visits > 0 ? double(visits) : 1.0;
    state.counters["allocs_per_visit"] = double(benchalloc::Count() - allocsBefore) / n;
    state.counters["deletes_per_visit"] = double(benchalloc::Deletes() - deletesBefore) / n;
    state.counters["live_growth"] = double(liveAfter - liveBefore);
    benchmark::DoNotOptimize(fixture.Render().checksum);
}
void BM_HubVisit(benchmark::State& state) { Guarded<RunHubVisits>(state); }
BENCHMARK(BM_HubVisit)->Iterations(kHubVisits)->Unit(benchmark::kMillisecond);
}  // namespace
