// Typed lines into the game's whole console command set: each line of the input (as long as a console
// row) runs on a console with the base commands and the full set, in game with the demo database, the
// local player on the demo car and one opponent. Whatever is typed, the commands keep the game's
// settings within their ranges, the player's car stays the one the player drives and the state asked
// for is a state.
#include <cmath>
#include <memory>
#include <string>

#include "Core/game/ConsoleCommands.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/TAIOpponent.h"
#include "fuzz/FuzzDemo.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/TrackInfo.h"
#include "library/console/TConsole.h"
#include "library/dynamics/TDynamics.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/input/TInputManager.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "platform/input/InputFake.h"
#include "rules/Mission.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoCity.h"
#include "vehicles/CarControls.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"

namespace
{
struct World
{
    InpFakeBackend input;
    std::unique_ptr<BleakDB> db;
    std::unique_ptr<TInputManager> manager;
    std::unique_ptr<CarControls> controls;
    std::unique_ptr<HumanDriver> driver;
    std::unique_ptr<RaceRoster> roster;
    std::unique_ptr<Mission> mission;
    PlayerInfo* player = nullptr;
    CarInfo* car = nullptr;
    std::unique_ptr<RecordingRender> render;

    // Taken down at exit, so that the leak check sees only what the commands left behind.
    ~World()
    {
        mission.reset();
        roster.reset();
        driver.reset();
        controls.reset();
        manager.reset();
        inp_SetBackend(nullptr);
        kzGame::s_pLocalPlayer = nullptr;
        g_pBleakDB = g_pPlayerDB = nullptr;
        db.reset();
        TStringsDatabase::UnloadAll();
        TDynamics::Shutdown();
        hie_SetRender(nullptr);
    }
};

World& TheWorld()
{
    static std::unique_ptr<World> s_pWorld = [] {
        fuzz::Assets& assets = fuzz::Assets::Get();
        fuzz::StartDemoCarWorld(assets);
        auto w = std::make_unique<World>();
        w->render = std::make_unique<RecordingRender>();
        w->render->Initialize(64, 48, 32);
        hie_SetRender(w->render.get());
        w->db = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = g_pPlayerDB = w->db.get();
        if (w->db->m_Races.Count() == 0 || w->db->m_Tracks.Count() == 0)
            fuzz::Broken("the demo database has no race or track");
        w->player = w->db->CreatePlayer("Fuzz", 0, 0);
        w->db->m_Players.Append(w->player);
        w->car = w->db->FindCar(DEMO_CAR_DESCRIPTOR, false);
        w->player->m_pCarInfo = w->car;
        inp_SetBackend(&w->input);
        w->manager = std::make_unique<TInputManager>(nullptr, true);
        w->controls = std::make_unique<CarControls>(w->manager.get());
        w->driver = std::make_unique<HumanDriver>(w->controls.get(), 0, DEMO_CAR_DESCRIPTOR);
        w->roster = std::make_unique<RaceRoster>();
        assets.Put("assets/fuzz_console_wait.txt", "@wait WAITVBL GOTO wait");
        w->mission = std::make_unique<Mission>(TString("fuzz_console_wait.txt"), 0);
        return w;
    }();
    return *s_pWorld;
}

void Check(const World& w)
{
    const TGameDataSettings& s = g_GameDataSettings;
    if (s.iDifficulty < 0 || s.iDifficulty > 2)
        fuzz::Broken("a difficulty outside 0 to 2");
    for (float f : g_DriverPlayerHitFactor)
        if (!(f >= 0.0f && f <= 5.0f))
            fuzz::Broken("a damage factor outside 0 to 5");
    for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
        if (kzGame::GetDebugSwitch(i) > 1)
            fuzz::Broken("a debug switch neither on nor off");
    if (kzGame::s_pLocalCar != w.driver.get())
        fuzz::Broken("the local car changed without a car to change to");
    const int32_t state = kzGame::s_iRequestedState;
    if (state != GAMESTATE_INGAME && state != GAMESTATE_START_LEVEL && state != GAMESTATE_INGAME_HOLD)
        fuzz::Broken("a state asked for that no command asks for");
    if (state == GAMESTATE_START_LEVEL &&
        (kzGame::s_iRaceIndex < 0 || kzGame::s_iRaceIndex >= w.db->m_Races.Count()))
        fuzz::Broken("a level asked for outside the race list");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = TheWorld();
    // Every input starts in game with the same settings and a whole car.
    g_GameDataSettings.iDifficulty = 1;
    g_GameDataSettings.bFreePurchase = false;
    g_DriverPlayerHitFactor[0] = 2.3f;
    g_DriverPlayerHitFactor[1] = 1.6f;
    g_DriverPlayerHitFactor[2] = 1.2f;
    for (int i = 0; i < kzGame::DEBUG_SWITCH_COUNT; ++i)
        kzGame::SetDebugSwitch(i, 0);
    w.driver->m_Car.Reset();
    w.player->m_pCarInfo = w.car;
    kzGame::s_pLocalPlayer = w.player;
    kzGame::s_pLocalCar = w.driver.get();
    kzGame::s_pRace = static_cast<RaceInfo*>(w.db->m_Races.Head()->pItem);
    kzGame::s_pTrack = static_cast<TrackInfo*>(w.db->m_Tracks.Head()->pItem);
    kzGame::s_pRaceRoster = w.roster.get();
    kzGame::s_iGameState = kzGame::s_iRequestedState = GAMESTATE_INGAME;
    kzGame::s_bNetworkGame = size > 0 && (data[0] & 0x80) != 0 ? 1 : 0;
    TAIOpponent* opponent = nullptr;
    fuzz::Refusable([&] {
        opponent = w.roster->AddOpponent(w.car, 0.0f, 0.0f, 0.0f, 0.0f, 0, false, 0);
    });
    w.mission->m_nResult = Mission::RESULT_RUNNING;
    kzGame::s_pMission = w.mission.get();

    {
        // A console of no font: what it draws is not what this looks at.
        TRender* render = g_pRender;
        g_pRender = nullptr;
        TConsole console{nullptr, nullptr, nullptr};
        g_pRender = render;
        g_pConsole = &console;
        Console_RegisterBase(&console);
        TString reply;
        console.Execute("cheats", reply);
        size_t at = 0;
        while (at < size)
        {
            size_t end = at;
            while (end < size && data[end] != '\n' && end - at < size_t(CONSOLE_COLUMNS - 1))
                ++end;
            std::string line(reinterpret_cast<const char*>(data + at), end - at);
            line = line.c_str();  // a typed line holds no terminator
            at = end < size && data[end] == '\n' ? end + 1 : end;
            fuzz::Refusable([&] {
                reply.Clear();
                console.Execute(line.c_str(), reply);
            });
            // A race change or a hold is a request; the main loop is not here to take it.
            Check(w);
        }
        g_pConsole = nullptr;
    }
    kzGame::s_pMission = nullptr;
    for (void* p : g_RosterOpponents)
        delete static_cast<TAIOpponent*>(p);
    g_RosterOpponents.Clear();
    g_iRosterOpponentCount = 0;
    (void)opponent;
    return 0;
}
