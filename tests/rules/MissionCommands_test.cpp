// Every command of the mission language on the demo block with stand-ins for the radar, the effects
// and the sound: each case runs a few statements for some frames and checks what followed (a call
// with its values, a change of the mission, the race or the player, a message, or nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <strings.h>

#include "Core/game/GameLevel.h"
#include "Core/game/MissionSeams.h"
#include "Core/game/kzGame.h"
#include "Core/hud/HudMessages.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "ai/PedManager.h"
#include "ai/Pedestrian.h"
#include "ai/Pathfollower.h"
#include "ai/TAIOpponent.h"
#include "effects/BlastManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/RaceRoster.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "library/sound/SoundMessages.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoObjects.h"
#include "vehicles/CarDriver.h"
#include "vehicles/HumanDriver.h"
#include "vehicles/TCamera.h"

namespace
{
// Seconds that each mission update gets from RunCases, so a one-frame case passes 0.04 s. Cases
// with clocks depend on it: the timer of 0.05 s is given five frames, which is 0.2 s, and a much
// smaller step would leave it still running when the check looks.
constexpr float kFrame = 0.04f;
// The power-up type the scripts call "BigBomb". SetUp gives this number its internal and its shown
// name through static functions of PowerupManager, so the names outlive a single manager and
// TearDown has to take them out again.
constexpr int32_t kBomb = 95;

// A player car that takes no input. ReadControls is empty so that it cannot overwrite the
// throttle, steering and handbrake that RunCases sets before each case and that the handbrake
// cases read back.
class PlainCar : public CarDriver
{
public:
    PlainCar() : CarDriver(0, DEMO_CAR_DESCRIPTOR, false) {}
    void ReadControls(float) override {}
};

// One AddMarker call as the radar received it, without the direction, which no case looks at.
// FakeRadar fills it by position in a braced list, so the order of the fields must match that
// list.
struct MarkerCall
{
    int32_t type;
    float size;
    uint32_t colour, edge;
    Vec3 at;
    int32_t flags, pings;
};

// Records the marker calls and still passes them to the real TRadar. The forwarding matters
// because the power-up cases also ask this radar for its objective count, and because the mission
// needs real markers back to hold and later remove.
class FakeRadar : public TRadar
{
public:
    TRadarMarker* AddMarker(int32_t type, float size, uint32_t colour, uint32_t edge, const Vec3& position,
                            const Vec3& direction, int32_t flags, int32_t pings) override
    {
        // Calls are kept in the order they arrive. The cases rely on it: an objective adds its
        // icon first and its ring second, so added[0] and added[1] are the first pair, and
        // added[2] and added[3] the pair of a second objective.
        added.push_back({type, size, colour, edge, position, flags, pings});
        return TRadar::AddMarker(type, size, colour, edge, position, direction, flags, pings);
    }
    void RemoveMarker(TRadarMarker*& marker) override
    {
        // Counts calls, one for each marker. An objective has two markers, so replacing or
        // clearing one objective raises this by 2.
        ++removed;
        // The mission's own pointer goes on by reference, so a change the base class makes to it
        // reaches the mission. The case with the empty objective expects both of the mission's
        // marker pointers to be null afterwards.
        TRadar::RemoveMarker(marker);
    }
    std::vector<MarkerCall> added;
    int32_t removed = 0;
};

struct EffectCall
{
    Vec3 at, second, third;
    float size, count;
    uint32_t colour;
};

class FakeSmoke : public TSmokeEmitterBase
{
public:
    void Spawn(const Vec3* position, const Vec3* velocity, float size, uint32_t colour) override
    {
        // Position and velocity arrive as pointers and are copied at once, so the record stays
        // good after the caller's vectors are gone. Both must be non-null here.
        calls.push_back({*position, *velocity, {}, size, 0.0f, colour});
    }
    std::vector<EffectCall> calls;
};

class FakeSparks : public TSparkEmitterBase
{
public:
    void Spawn(const Vec3& position, const Vec3& spread, const Vec3& direction, float count, float size,
               int32_t) override
    {
        // Spawn takes the count before the size, but EffectCall holds the size before the count,
        // so the two change places here. Copying them in the order of the parameters would still
        // compile and would swap the 5 sparks of size 0.2 that CREATE_SPARKS asks for.
        calls.push_back({position, spread, direction, size, count, 0});
    }
    std::vector<EffectCall> calls;
};

class FakeExplosions : public ExplodeAnimManagerBase
{
public:
    // Bursts are dropped without a record. A fireball command that went this way instead of
    // through SpawnAt would leave calls empty and fail the size check of its case.
    void SpawnBurst(const Vec3&, float, int32_t) override {}
    void SpawnAt(const Vec3& position, const Vec3& velocity, float size, int32_t) override
    {
        calls.push_back({position, velocity, {}, size, 0.0f, 0});
    }
    std::vector<EffectCall> calls;
};

// The samples the effects play, by name.
std::vector<std::string> g_Played;
// Stands in for the lookup of a sample by name. Each name gets the same number, 7, which is why
// the expected play line of the sound case starts with "play 7": it shows that the number found
// here is the one handed on to Play2D.
int32_t FindSample(const char* name)
{
    g_Played.push_back(std::string("find ") + name);
    return 7;
}
int32_t Play2D(int32_t sample, float volume, uint32_t message, float, int32_t)
{
    // std::to_string writes a float with six decimals, so a volume of 0.5 is recorded as
    // "0.500000". The sound case compares the whole text, so a change to this format must be made
    // there too.
    g_Played.push_back("play " + std::to_string(sample) + " " + std::to_string(volume) + " " + std::to_string(message));
    return 1;
}
// Positional sounds are accepted but not written down, so they cannot disturb the exact list that
// the sound case expects in g_Played.
int32_t Play3D(int32_t, float, uint32_t, const float*, const float*, float, int32_t) { return 1; }
// The sound system is handed the address of this table in SetUp, so the table must live as long as
// it is installed. TearDown takes it out again with a null pointer.
const TSoundFront kFront{FindSample, Play2D, Play3D};

std::vector<std::string> g_CarChanges;
// An ordinary function and not a lambda with captures, because kzGame::ChangePlayerCar is a plain
// function pointer. That is also why the names go to a global list, which RunCases empties before
// each case.
void RecordCarChange(const char* name) { g_CarChanges.emplace_back(name); }

bool Near(const Vec3& a, const Vec3& b)
{
    // Each axis is compared by itself and must differ by less than 0.001. This allows for rounding
    // on the way through the script's number parsing and the physics pose.
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

// What one case runs in: every stand-in is made afresh and put into its global for the case's length.
struct World
{
    explicit World(MovableObjectManager* objects) : objects(objects)
    {
        // The blast manager starts without objects, since its initialiser passes null, and gets
        // them here before a script can set off a bomb or a wave.
        blasts.SetObjects(objects);
        messages.BindMode(nullptr);
    }
    ~World() = default;

    // Null until RunCases has built the mission, which can only happen after this world exists. It
    // is set before arrange runs, so both arrange and check may use it.
    Mission* mission = nullptr;
    PlayerInfo* player = nullptr;
    MovableObjectManager* objects;
    FakeRadar radar;
    FakeSmoke smoke, smoke2;
    FakeSparks sparks;
    FakeExplosions explosions;
    BlastManager blasts{nullptr, nullptr};
    PowerupManager powerups{PowerupManager::EmptyTag{}};
    THudMessages messages{nullptr, 640, 480};
    THud hud{nullptr, 640, 480};
    TCamera camera;
    RaceRoster roster;
    PathfollowerManager followers{nullptr};
    PedManager peds;  // nobody, until a case fills it and puts it in the level
    TempLog log;

    ScopedGlobal<TRadar*> useRadar{kzGame::s_pRadar, &radar};
    ScopedGlobal<TSmokeEmitterBase*> useSmoke{g_pSmokeEmitter, &smoke};
    ScopedGlobal<TSmokeEmitterBase*> useSmoke2{g_pSmokeEmitter2, &smoke2};
    ScopedGlobal<TSparkEmitterBase*> useSparks{g_pSparkEmitter, &sparks};
    ScopedGlobal<ExplodeAnimManagerBase*> useExplosions{g_pExplodeAnimManager, &explosions};
    ScopedGlobal<BlastManager*> useBlasts{kzGame::s_pBlastManager, &blasts};
    ScopedGlobal<PowerupManager*> usePowerups{kzGame::s_pPowerups, &powerups};
    ScopedGlobal<MovableObjectManager*> useObjects{kzGame::s_pMovableObjects, objects};
    ScopedGlobal<THud*> useHud{g_pHud, &hud};
    ScopedGlobal<THudMessages*> useMessages{g_pHudMessages, &messages};
    ScopedGlobal<TCamera*> useCamera{kzGame::s_pPlayerCamera, &camera};
    ScopedGlobal<RaceRoster*> useRoster{kzGame::s_pRaceRoster, &roster};
    ScopedGlobal<PathfollowerManager*> useFollowers{kzGame::s_pPathFollowers, &followers};
    // No new value is given here, so the mission starts with the null manager the fixture
    // installed. The pedestrian case puts its own manager in later, and this guard undoes that
    // before peds is destroyed.
    ScopedGlobal<PedManager*> keepPeds{kzGame::s_pPedManager};
    // The game starts each case in the normal playing state, both as current and as requested.
    // CAMERA_SAVE requests the cut-scene state and the in-game test passes only from the right
    // start, so a value left by an earlier case would change results.
    ScopedGlobal<int32_t> keepState{kzGame::s_iGameState, int32_t(GAMESTATE_INGAME)};
    ScopedGlobal<int32_t> keepRequest{kzGame::s_iRequestedState, int32_t(GAMESTATE_INGAME)};
    ScopedGlobal<uint8_t> keepRepairs{kzGame::s_bRepairsDisabled};
    ScopedGlobal<uint8_t> keepHandbrake{kzGame::s_bHandbrakeOff};
    ScopedGlobal<bool> keepRecovery{g_GameDataSettings.bRecoveryDisabled};
    ScopedGlobal<bool> keepAwards{g_GameDataSettings.bBlockTimeAwards};
    // Difficulty 1 selects the middle of the three numbers that the time and credit commands take.
    // SET_GAME_TIME 60 90 120 therefore gives 90, and AWARD_CREDITS 100 200 300 gives 200.
    ScopedGlobal<int32_t> keepDifficulty{g_GameDataSettings.iDifficulty, 1};
    // One SET_CAR case installs RecordCarChange here, while another expects that no swap is
    // installed. Putting the pointer back after each world keeps the two independent of their
    // order.
    ScopedGlobal<void (*)(const char*)> keepCarChange{kzGame::ChangePlayerCar};

    // Every "Mission error" the log took, and whether one held the text.
    int32_t Errors() const { return log.Count("Mission error"); }
    bool Logged(const std::string& text) const { return log.Text().find(text) != std::string::npos; }
    std::vector<std::string> Ticker() const
    {
        // Copies the ticker's lines into plain strings in list order, so a case can compare the
        // whole ticker with one vector, including that nothing else was shown.
        std::vector<std::string> lines;
        for (void* item : messages.GetTickerLines())
        {
            // The ticker's word wrap leaves a blank after each line's last word.
            std::string line = static_cast<TTickerLine*>(item)->text.c_str();
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
};

// One row of a table test. RunCases writes the script to a file, loads it as a mission, calls
// arrange, runs the given number of frames and then calls check. An empty arrange is allowed and
// skipped, but check is called without a test and must always be given.
struct Case
{
    const char* what;
    // A "$" in the text is replaced by the case's number before the file is written. Only a script
    // that names its own subroutine file needs it.
    std::string script;
    int32_t frames;
    std::function<void(World&)> arrange;  // after the mission is made, before its first frame
    std::function<void(World&)> check;
};

// Holds what the cases of one test share: the demo world from the base fixture, the database, the
// race, the player and the car. What a case could leave changed in these is set back by RunCases
// or by the case itself, because World only restores globals.
class MissionCommandsTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        std::string error;
        // The object and blast files go into the game folder before the base SetUp runs, so they
        // are already in place when the base class brings up its world.
        std::vector<TDemoFile> files = demo_BuildObjectFiles();
        for (TDemoFile& f : demo_BuildBlastFiles())
            files.push_back(std::move(f));
        ASSERT_GE(demo_WriteFileList(m_Folders.Root() + "/game", files, error), 0) << error;
        VehicleWorldFixture::SetUp();
        // An ASSERT inside the base SetUp only returns from that function, not from this one.
        // Without this test the lines below would go on with a world that was only half built.
        if (HasFatalFailure())
            return;
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        // Many cases raise a mission error on purpose. A message box for each would hold up an
        // unattended run, and the checks read the errors from the log instead.
        dbg_SetMessageBoxesSuppressed(true);
        // The text page that the KEY_ words in the scripts refer to. KEY_RIVALS ends in a blank
        // that the statistics line needs before its number. KEY_LONG has two quoted parts, 1000
        // times a and 500 times b, so that a cut that ends in a b proves both parts were read.
        const std::string page = "KEY_OBJ \"Reach the depot\"\n"
                                 "KEY_EMPTY \"\"\n"
                                 "KEY_INTRO \"Line one\nLine two\"\n"
                                 "KEY_TWO \"First\nSecond\"\n"
                                 "KEY_RIVALS \"Rivals left \"\n"
                                 "KEY_LONG \"" + std::string(1000, 'a') + "\" \"" + std::string(500, 'b') + "\"\n";
        TStringsDatabase::AddPage(TString("MissionStrings") + TStringsDatabase::GetSuffix(),
                                  TBuffer(page.data(), int32_t(page.size())));
        m_pDb = std::make_unique<BleakDB>("Options.txt");
        g_pBleakDB = m_pDb.get();
        // The database only points at the fixture's race and does not own it. TearDown therefore
        // clears this pointer before the database is destroyed.
        m_pDb->m_pCurrentRace = &m_Race;
        // The script of the level-name case asks for "block" in small letters, so this capital B
        // makes that case also check that the comparison ignores case.
        m_Race.m_Name = "Block";
        m_pCar = std::make_unique<PlainCar>();
        m_Player.m_pVehicle = m_pCar.get();
        PowerupManager::SetInternalName(kBomb, "BigBomb");
        PowerupManager::SetPowerupName(kBomb, "Big Bomb");
        Sound_SetFront(&kFront);
        // The world has collision statics of its own before any script runs. The static cases
        // compare against this count, one more after CREATE_STATIC and the same again after
        // REMOVE_STATIC, and so do not depend on how many the demo world has.
        m_Baseline = TStaticCollision::GetList().Count();
        // Each pass overwrites the name, so the last car in the database's list is the one the
        // opponent scripts use. If the list is empty, the default "DemoCar" stays.
        for (void* item : m_pDb->m_Cars)
            m_CarName = static_cast<CarInfo*>(item)->m_Name.c_str();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp stopped at a fatal failure, so each step here
        // must also work when the object it deals with was never made.
        Sound_SetFront(nullptr);
        PowerupManager::SetInternalName(kBomb, nullptr);
        PowerupManager::SetPowerupName(kBomb, nullptr);
        // The player's pointer is cleared before the car is deleted, and the car goes before the
        // base fixture takes down the world it was made in.
        m_Player.m_pVehicle = nullptr;
        m_pCar.reset();
        // The database does not exist if SetUp ended early, hence the test. The race it points to
        // is a member of this fixture and must not be touched by the database's destructor.
        if (m_pDb)
            m_pDb->m_pCurrentRace = nullptr;
        g_pBleakDB = nullptr;
        m_pDb.reset();
        hie_SetDynamics(nullptr);
        VehicleWorldFixture::TearDown();
    }

    // Each case's script is a file of its own, beside a subroutine file, in a folder of its own.
    void RunCases(const std::vector<Case>& cases)
    {
        // The ASSERT on the asset folder returns from this function and so ends the group. An
        // ASSERT inside a check only leaves that check's lambda, so the cases after it still run.
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const Case& c = cases[i];
            // Adds the case's name and script to the message of each failure in this pass. Without
            // it, a failure in a shared helper such as ExpectClean would not show which case it
            // came from.
            SCOPED_TRACE(std::string(c.what) + ": " + c.script);
            // The number grows with each case of the fixture, so no two scripts share a file name.
            // A lookup by name then cannot find the script of an earlier case whose folder was
            // also added.
            const std::string number = std::to_string(m_Scripts++);
            const std::string name = "cmd" + number + ".txt";
            TempDir dir("bkn_mission_cmds");
            // The subroutine sets variable 1 to 5, returns, and then holds a second statement that
            // would set it to 6. The case that calls it expects 5, which shows that RETURN leaves
            // at once.
            const std::string sub = "@part SET_VAR 1 5 RETURN SET_VAR 1 6";
            // "$" in a script is the case's number, for the names of its files.
            std::string script = c.script;
            // Replaces every "$". The loop ends because the number has only digits and so never
            // brings in a new one. For case 12 "subcmd$.txt" becomes "subcmd12.txt", the very name
            // under which the subroutine file is written below.
            for (size_t at = script.find('$'); at != std::string::npos; at = script.find('$'))
                script.replace(at, 1, number);
            dir.Write("assets/" + name, std::vector<uint8_t>(script.begin(), script.end()));
            dir.Write("assets/sub" + name, std::vector<uint8_t>(sub.begin(), sub.end()));
            ASSERT_TRUE(AddAssetFolder(dir.Path()));

            // The race and the player as a level starts them.
            m_Race.m_bCountdownRunning = true;
            // These fields belong to the fixture and keep what the last case did to them, so they
            // are set again here. The credits case counts on the start of 1000: with the middle
            // award of 200 it expects 1200.
            m_Player.m_uCredits = 1000;
            // The targetaicar case leaves the target on one of its mission's opponents and
            // switches automatic targeting off. The next case must start without that target and
            // with the switch on again.
            m_Player.m_pTarget = nullptr;
            m_Player.m_bAutoTarget = 1;
            m_pCar->m_Car.m_bHandbrake = 0;
            // Values other than zero, so that a command which leaves the controls alone can be
            // told from one which clears them. In a cut-scene the handbrake case expects 0 and
            // 0.01 instead of these, outside one the throttle must still be 0.5.
            m_pCar->m_Car.m_Throttle = 0.5f;
            m_pCar->m_Car.m_Steer = 0.3f;
            // The global variables are static and outlive the mission that wrote them. Slot 7 is
            // the one slot the global case can fill, as its other index, 100, lies past the last
            // slot.
            Mission::s_fGlobalVars[7] = 0.0f;
            g_Played.clear();
            g_CarChanges.clear();
            // A start other than zero, so that the case that brings a rival into play can see that
            // the command set the clock back to 0.
            TAIOpponent::s_Clock = 5.0f;

            // Made outside the inner block so that it outlives the world and the mission. At the
            // closing brace the mission goes first, then the world with its globals, and only then
            // this manager.
            auto objects = std::make_unique<MovableObjectManager>("", "", 1, "");
            {
                World world(objects.get());
                world.player = &m_Player;
                world.camera.SetTarget(m_pCar.get(), 0);
                // Cleared a second time because building the world and aiming the camera may
                // already have asked for sounds. From here on the list holds only what the mission
                // itself plays.
                g_Played.clear();
                Mission mission(TString(name.c_str()), 0);
                world.mission = &mission;
                // The load set the race's clock back to its start; the race here has 30 s to go.
                m_Race.m_fCountdown = 30.0f;
                // Runs after the load and before the first update. Here a case can take a manager
                // away or change the clock without the load seeing it or undoing it.
                if (c.arrange)
                    c.arrange(world);
                for (int32_t f = 0; f < c.frames; ++f)
                    mission.Update(kFrame);
                c.check(world);
                world.mission = nullptr;
            }
        }
    }

    // The cases of each group of commands.
    std::vector<Case> ObjectCases();
    std::vector<Case> CarCases();
    std::vector<Case> EffectCases();
    std::vector<Case> PowerupCases();
    std::vector<Case> CameraCases();
    std::vector<Case> ValueCases();
    std::vector<Case> RuleCases();
    std::vector<Case> TextCases();
    std::vector<Case> FlowCases();
    std::vector<Case> AllCases()
    {
        std::vector<Case> all;
        // Calls each group through a pointer to member and joins the rows into one list. No script
        // is run; the list serves the last test, which only reads the words. A new group has to be
        // added here as well as get a TEST_F of its own.
        for (auto group : {&MissionCommandsTest::ObjectCases, &MissionCommandsTest::CarCases,
                           &MissionCommandsTest::EffectCases, &MissionCommandsTest::PowerupCases,
                           &MissionCommandsTest::CameraCases, &MissionCommandsTest::ValueCases,
                           &MissionCommandsTest::RuleCases, &MissionCommandsTest::TextCases,
                           &MissionCommandsTest::FlowCases})
            for (Case& c : (this->*group)())
                all.push_back(std::move(c));
        return all;
    }

    std::unique_ptr<BleakDB> m_pDb;
    RaceInfo m_Race;
    std::unique_ptr<PlainCar> m_pCar;
    PlayerInfo m_Player;
    // Declared after m_Player, so it is destroyed first and the global never points at a player
    // that is already gone. The same holds for the other overrides, which stay in force for the
    // whole test.
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    ScopedGlobal<PedManager*> m_NoPeds{kzGame::s_pPedManager, nullptr};
    ScopedGlobal<uint8_t> m_NotNetwork{kzGame::s_bNetworkGame, uint8_t(0)};
    int32_t m_Scripts = 0;
    int32_t m_Baseline = 0;
    std::string m_CarName = "DemoCar";
};

const float* Vars(const World& w) { return w.mission->m_fVarArray; }
// Expects that the mission logged no error, and prints the whole log if it did. A plain notice in
// the log does not count, which is how the refused car swap can be clean and still leave a
// message.
void ExpectClean(const World& w) { EXPECT_EQ(w.Errors(), 0) << w.log.Text(); }
void ExpectError(const World& w, const char* text)
{
    // An error must show in two places: its text in the log and the mission's error number, which
    // has to be other than zero. Checking both catches an error that is written down but not
    // flagged.
    EXPECT_TRUE(w.Logged(text)) << w.log.Text();
    EXPECT_NE(w.mission->m_nError, 0);
}
}  // namespace

namespace
{
// The level objects: movable objects, statics, special-volume sets, followers and pedestrians.
std::vector<Case> MissionCommandsTest::ObjectCases()
{
    return {
        {"a dingable with a real orientation", "CREATE_DINGABLE 2 DemoBin 1 6 3 0.0 0.0 0.0 1.0 SET_VAR 0 1", 2, {},
         [](World& w) {
             ExpectClean(w);
             MovableObject* bin = w.mission->m_pDingables[2];
             ASSERT_NE(bin, nullptr);
             EXPECT_TRUE(w.objects->Contains(bin));
             EXPECT_EQ(bin->m_bSave, 0);
             EXPECT_TRUE(Near(bin->m_pBody->m_pose.pos, Vec3{1, 6, 3}));
             // The trailing SET_VAR is a probe used all through these tables. It only runs
             // properly if the command before it read exactly its own words, so one number too
             // many or too few would show up here.
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"integers after the position are no orientation", "CREATE_DINGABLE 2 DemoBin 1 6 3 0 0 0 1 SET_VAR 0 1", 2, {},
         [](World& w) {
             // Only numbers written with a decimal point are taken as an orientation. The four
             // integers are left in the script, and the mission must get past them without an
             // error and still carry out the SET_VAR.
             ExpectClean(w);
             EXPECT_NE(w.mission->m_pDingables[2], nullptr);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"freeze", "CREATE_DINGABLE 0 DemoBin 0 6 0 CREATE_DINGABLE 3 freeze 0 0 0", 1, {},
         [](World& w) {
             ExpectClean(w);
             // "freeze" is not an object but an order to the ones already made: nothing is put
             // into slot 3, while the bin in slot 0 stops being simulated.
             EXPECT_EQ(w.mission->m_pDingables[3], nullptr);
             ASSERT_NE(w.mission->m_pDingables[0], nullptr);
             EXPECT_FALSE(w.mission->m_pDingables[0]->m_pBody->IsSimulated());
         }},
        {"a taken slot", "CREATE_DINGABLE 0 DemoBin 0 6 0 CREATE_DINGABLE 0 DemoBarrel 5 6 0", 1, {},
         [](World& w) {
             // A slot that is in use is left as it is, without an error. The barrel is not made,
             // so the manager still holds only the first object.
             ExpectClean(w);
             EXPECT_EQ(w.objects->NumObjects(), 1);
         }},
        {"an unknown kind", "CREATE_DINGABLE 1 NoSuchThing 0 0 0", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_CREATE_DINGABLE: Movable object not found."); }},
        {"no manager", "CREATE_DINGABLE 1 DemoBin 0 0 0", 1, [](World&) { kzGame::s_pMovableObjects = nullptr; },
         [](World& w) { ExpectError(w, "TOKEN_CREATE_DINGABLE: Movable object manager not initialized."); }},
        {"remove a dingable", "CREATE_DINGABLE 2 DemoBin 0 6 0 REMOVE_DINGABLE 2 REMOVE_DINGABLE 200", 1, {},
         [](World& w) {
             // Index 200 is past the last slot. Removing there does nothing and is no error, just
             // as with an empty slot.
             ExpectClean(w);
             EXPECT_EQ(w.mission->m_pDingables[2], nullptr);
             EXPECT_EQ(w.objects->NumObjects(), 0);
         }},
        {"a static joins the world", "CREATE_STATIC 4 \"DemoCity_collision.txt\"", 1, {},
         [this](World& w) {
             ExpectClean(w);
             EXPECT_NE(w.mission->m_pStatics[4], nullptr);
             EXPECT_EQ(TStaticCollision::GetList().Count(), m_Baseline + 1);
         }},
        {"and leaves it", "CREATE_STATIC 4 \"DemoCity_collision.txt\" REMOVE_STATIC 4", 1, {},
         [this](World& w) {
             EXPECT_EQ(w.mission->m_pStatics[4], nullptr);
             EXPECT_EQ(TStaticCollision::GetList().Count(), m_Baseline);
         }},
        {"a special-volume set", "CREATE_SV 1 \"DemoCityVolumes.bin\" \"DemoCityVolumes.h\" SET_VAR 0 1", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_NE(w.mission->m_pSpecialVolumes[1], nullptr);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"a taken set slot reads no names",
         "CREATE_SV 1 \"DemoCityVolumes.bin\" \"DemoCityVolumes.h\" CREATE_SV 1 SET_VAR 0 2", 1, {},
         [](World& w) {
             // With the slot taken, the command stops after its index. If it still read two file
             // names, it would swallow SET_VAR and 0, and variable 0 would not become 2.
             ExpectClean(w);
             EXPECT_EQ(Vars(w)[0], 2.0f);
         }},
        {"remove a set", "CREATE_SV 1 \"DemoCityVolumes.bin\" \"DemoCityVolumes.h\" REMOVE_SV 1", 1, {},
         [](World& w) { EXPECT_EQ(w.mission->m_pSpecialVolumes[1], nullptr); }},
        {"two followers of one prototype",
         "CREATE_FOLLOWER 4 path 0 0 0 CREATE_FOLLOWER 5 path 1 2 3 CREATE_FOLLOWER 5 path 0 0 0 SET_MISSION_STOP "
         "@path \"NONE\" \"NONE\" \"NONE\" 1 0 0 1 0 0",
         1, {},
         [](World& w) {
             // The third CREATE_FOLLOWER names slot 5 again and raises the error, yet the first
             // two followers stay. Their prototype is the data after @path; it stands behind
             // SET_MISSION_STOP so that the script never runs into it as commands.
             ExpectError(w, "CREATE_FOLLOWER: Follower already exists.");
             Pathfollower* a = w.mission->m_pFollowers[4];
             Pathfollower* b = w.mission->m_pFollowers[5];
             ASSERT_NE(a, nullptr);
             ASSERT_NE(b, nullptr);
             EXPECT_NE(a, b);
             EXPECT_EQ(w.followers.GetCount(), 2);
         }},
        {"a follower outside the slots", "CREATE_FOLLOWER 100 path 0 0 0", 1, {},
         [](World& w) { ExpectError(w, "CREATE_FOLLOWER: Bad Index."); }},
        {"a follower without its prototype", "CREATE_FOLLOWER 4 path 0 0 0", 1, {},
         [](World& w) { ExpectError(w, "CREATE_FOLLOWER: Follower not found."); }},
        {"removing no follower", "REMOVE_FOLLOWER 4 SET_VAR 0 1", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"pedestrians of a group marked for the mission", "CREATE_PEDS 1 2", 1,
         [](World& w) {
             w.peds.m_bInactive = false;
             for (int32_t skin : {0, 1, 1, 1})
             {
                 // The skins are 0, 1, 1, 1, so three of the four fit the group. As the script
                 // asks for two, the list shows both that the group is respected and that marking
                 // stops at the number.
                 auto* ped = new Pedestrian();
                 ped->m_bActive = 1;
                 ped->m_iSkinIndex = skin;
                 w.peds.m_Peds.push_back(ped);
             }
             kzGame::s_pPedManager = &w.peds;
         },
         [](World& w) {
             ExpectClean(w);
             // CREATE_PEDS 1 2 passes over the first pedestrian, whose skin is 0, marks the next
             // two and leaves the last, although its skin fits.
             const bool marked[] = {false, true, true, false};
             for (size_t i = 0; i < 4; ++i)
                 EXPECT_EQ(w.peds.m_Peds[i]->m_bMissionMarked, marked[i]) << i;
         }},
        {"pedestrians without a manager still read both numbers", "CREATE_PEDS 1 5 SET_VAR 0 1", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"the damage owner", "SET_DAMAGE_OWNER 0", 1, {},
         [](World& w) { EXPECT_EQ(w.mission->m_nDamageOwner, 0); }},
    };
}

// The player's car and the opponents.
std::vector<Case> MissionCommandsTest::CarCases()
{
    const std::string car = m_CarName;
    return {
        {"a car that does not exist", "SET_CAR NoCar", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_SET_CAR: Car Doesnt exist."); }},
        {"a car without the swap", "SET_CAR DemoCar", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_TRUE(w.Logged("SET_CAR DemoCar: the player's car cannot be changed")) << w.log.Text();
         }},
        {"a car with the swap", "SET_CAR DemoCar", 1, [](World&) { kzGame::ChangePlayerCar = RecordCarChange; },
         [](World& w) {
             ExpectClean(w);
             EXPECT_EQ(g_CarChanges, std::vector<std::string>{"DemoCar"});
             // The lexer's progress hook is a global too. It must be empty once the car has been
             // swapped, or later parsing would call into something from the swap.
             EXPECT_EQ(TLex::s_ProgressHook, nullptr);
         }},
        {"no roster reads nothing", "CREATE_OPPONENT SET_VAR 0 1", 1, [](World&) { kzGame::s_pRaceRoster = nullptr; },
         [](World& w) {
             // Without a roster the command reads none of its arguments. A script written that way
             // must go straight on, so the SET_VAR directly behind the word has to run.
             ExpectClean(w);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"no player car", "CREATE_OPPONENT 2 stun", 1, [this](World&) { m_Player.m_pVehicle = nullptr; },
         [this](World& w) {
             // The vehicle pointer belongs to the fixture and World does not put it back, so the
             // check does it first. Otherwise the following cases would run without a player car.
             m_Player.m_pVehicle = m_pCar.get();
             ExpectError(w, "TOKEN_CREATE_OPPONENT: No player car found");
         }},
        {"status of an empty slot", "CREATE_OPPONENT 2 maxCheatSpeed 40", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_CREATE_OPPONENT: Unable to set status of a car that does not exist."); }},
        {"a rival out of play", "CREATE_OPPONENT 2 " + car + " 10 0 20 0 KILL", 1, {},
         [](World& w) {
             ExpectClean(w);
             TAIOpponent* o = w.mission->m_pOpponents[2];
             ASSERT_NE(o, nullptr);
             // Creating a rival only prepares it. It stays out of play until CREATE_OPPONENT_ADD,
             // whatever status it was given; KILL is mode 3 here and RACE, in the next case, is
             // mode 1.
             EXPECT_FALSE(o->IsInPlay());
             EXPECT_EQ(o->m_iMode, 3);
             EXPECT_FALSE(o->IsCop());
         }},
        {"brought into play", "CREATE_OPPONENT 2 " + car + " 10 0 20 0 RACE CREATE_OPPONENT_ADD 2", 1, {},
         [](World& w) {
             ExpectClean(w);
             TAIOpponent* o = w.mission->m_pOpponents[2];
             ASSERT_NE(o, nullptr);
             EXPECT_TRUE(o->IsInPlay());
             EXPECT_EQ(o->m_iMode, 1);
             EXPECT_EQ(TAIOpponent::s_Clock, 0.0f);
         }},
        {"a start of all zeros is the roster's pick", "CREATE_OPPONENT 2 " + car + " 0 0 0 0 KILL", 1,
         [this](World& w) {
             ASSERT_GT(m_pDb->m_Tracks.Count(), 0);
             // Four zeros as the start make the roster choose the place, and for that it needs a
             // track. The track belongs to the database, so the check clears the roster's pointer
             // again when it is done.
             w.roster.m_pTrack = static_cast<TrackInfo*>(m_pDb->m_Tracks.Head()->pItem);
         },
         [](World& w) {
             ExpectClean(w);
             TAIOpponent* o = w.mission->m_pOpponents[2];
             ASSERT_NE(o, nullptr);
             EXPECT_FALSE(o->IsInPlay());
             // Without a race path the pick is the track's start.
             const float* start = w.roster.m_pTrack->m_StartPos;
             // Only x and z are compared, within half a unit, since the height is left to how the
             // car is set on the ground.
             EXPECT_NEAR(o->GetBody()->m_pose.pos.x, start[0], 0.5f);
             EXPECT_NEAR(o->GetBody()->m_pose.pos.z, start[2], 0.5f);
             w.roster.m_pTrack = nullptr;
         }},
        {"a cop", "CREATE_OPPONENT 3 " + car + " 10 0 20 0 cop", 1, {},
         [](World& w) {
             ASSERT_NE(w.mission->m_pOpponents[3], nullptr);
             EXPECT_TRUE(w.mission->m_pOpponents[3]->IsCop());
         }},
        {"stun, cheat speed and target",
         "CREATE_OPPONENT 2 " + car + " 10 0 20 0 KILL CREATE_OPPONENT 2 STUN CREATE_OPPONENT 2 maxcheatspeed 30 "
         "CREATE_OPPONENT 2 targetaicar",
         1, {},
         [this](World& w) {
             // The status words are written here in capitals or in small letters only, so the case
             // also shows that CREATE_OPPONENT ignores case. Giving a status to a filled slot
             // changes that rival and does not create a second one.
             ExpectClean(w);
             TAIOpponent* o = w.mission->m_pOpponents[2];
             ASSERT_NE(o, nullptr);
             EXPECT_TRUE(o->IsSuspended());
             EXPECT_EQ(o->m_fCheatSpeed, 30.0f);
             EXPECT_EQ(o->m_bCapCheatSpeed, 0);
             EXPECT_EQ(m_Player.m_pTarget, o);
             EXPECT_EQ(m_Player.m_bAutoTarget, 0);
         }},
        {"unstun", "CREATE_OPPONENT 2 " + car + " 10 0 20 0 KILL CREATE_OPPONENT 2 stun CREATE_OPPONENT 2 unstun", 1,
         {},
         [](World& w) {
             ASSERT_NE(w.mission->m_pOpponents[2], nullptr);
             EXPECT_FALSE(w.mission->m_pOpponents[2]->IsSuspended());
         }},
        {"an unknown car", "CREATE_OPPONENT 2 NoCar 10 0 20 0 KILL", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_CREATE_OPPONENT: Unable to spawn car."); }},
        {"adding an empty slot", "CREATE_OPPONENT_ADD 5", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_CREATE_OPPONENT_ADD: Unable to spawn car."); }},
        {"status words in exact case", "CREATE_OPPONENT 2 " + car + " 10 0 20 0 KILL SET_OPPONENT_STATUS 2 race "
                                       "SET_OPPONENT_STATUS 9 RACE",
         1, {},
         [](World& w) {
             ExpectClean(w);
             ASSERT_NE(w.mission->m_pOpponents[2], nullptr);
             // SET_OPPONENT_STATUS knows only capitals, unlike CREATE_OPPONENT: "race" changes
             // nothing, so the mode of KILL, 3, remains. Slot 9 is empty, and setting its status
             // is passed over without an error.
             EXPECT_EQ(w.mission->m_pOpponents[2]->m_iMode, 3);
         }},
        {"racer status", "CREATE_OPPONENT 2 " + car + " 10 0 20 0 KILL SET_OPPONENT_STATUS 2 RACE", 1, {},
         [](World& w) {
             ASSERT_NE(w.mission->m_pOpponents[2], nullptr);
             EXPECT_EQ(w.mission->m_pOpponents[2]->m_iMode, 1);
         }},
    };
}

// Explosions, smoke, sparks, bombs, sounds and the arrows.
std::vector<Case> MissionCommandsTest::EffectCases()
{
    return {
        {"a blast wave", "CREATE_NUCLEAR_EXPLOSION 1 2 3 40", 1, {},
         [](World& w) { EXPECT_EQ(w.blasts.NumWaves(), 1); }},
        {"a fireball", "CREATE_FIREBALL 1 2 3 0 1 0 5", 1, {},
         [](World& w) {
             ASSERT_EQ(w.explosions.calls.size(), 1u);
             EXPECT_TRUE(Near(w.explosions.calls[0].at, Vec3{1, 2, 3}));
             EXPECT_TRUE(Near(w.explosions.calls[0].second, Vec3{0, 1, 0}));
             EXPECT_EQ(w.explosions.calls[0].size, 5.0f);
         }},
        {"a negative fireball is grey smoke", "CREATE_FIREBALL 1 2 3 0 1 0 -2", 1, {},
         [](World& w) {
             EXPECT_TRUE(w.explosions.calls.empty());
             // A size below zero turns the fireball into smoke of the positive size, so -2 gives
             // 2. It goes to the second smoke emitter, while EFF_SMOKE uses the first one.
             ASSERT_EQ(w.smoke2.calls.size(), 1u);
             EXPECT_EQ(w.smoke2.calls[0].size, 2.0f);
             EXPECT_EQ(w.smoke2.calls[0].colour, 0xFFBFBFBFu);
         }},
        {"sparks", "CREATE_SPARKS 1 2 3 0 0 4", 1, {},
         [](World& w) {
             ASSERT_EQ(w.sparks.calls.size(), 1u);
             const EffectCall& c = w.sparks.calls[0];
             EXPECT_TRUE(Near(c.at, Vec3{1, 2, 3}));
             // The command gives only the position and the direction. The spread of 0, 1, 0, the
             // count of 5 and the size of 0.2 are fixed by the command itself.
             EXPECT_TRUE(Near(c.second, Vec3{0, 1, 0}));
             EXPECT_TRUE(Near(c.third, Vec3{0, 0, 4}));
             EXPECT_EQ(c.count, 5.0f);
             EXPECT_EQ(c.size, 0.2f);
         }},
        {"an effect fireball", "CREATE_EFFECT EFF_FIREBALL OPT_POS 1 2 3 OPT_VEL 0 1 0 OPT_SIZE 4 CREATE_END", 1, {},
         [](World& w) {
             ExpectClean(w);
             ASSERT_EQ(w.explosions.calls.size(), 1u);
             EXPECT_EQ(w.explosions.calls[0].size, 4.0f);
             EXPECT_TRUE(Near(w.explosions.calls[0].second, Vec3{0, 1, 0}));
         }},
        {"coloured smoke", "CREATE_EFFECT EFF_SMOKE OPT_COLOUR 255 128.9 0 OPT_SIZE 2 CREATE_END", 1, {},
         [](World& w) {
             ASSERT_EQ(w.smoke.calls.size(), 1u);
             // Each colour part loses its fraction and becomes one byte under full alpha: 255 is
             // FF, 128.9 becomes 128, which is 80, and 0 is 00, together FFFF8000.
             EXPECT_EQ(w.smoke.calls[0].colour, 0xFFFF8000u);
             EXPECT_EQ(w.smoke.calls[0].size, 2.0f);
         }},
        {"effect sparks", "CREATE_EFFECT EFF_SPARKS OPT_SIZE 0.5 CREATE_END", 1, {},
         [](World& w) {
             ASSERT_EQ(w.sparks.calls.size(), 1u);
             EXPECT_EQ(w.sparks.calls[0].count, 10.0f);
             EXPECT_EQ(w.sparks.calls[0].size, 0.5f);
         }},
        {"a big bomb held by its fuse", "CREATE_EFFECT EFF_BOMB OPT_POS 0 3 0 OPT_SIZE 80 OPT_TIME 8 CREATE_END "
                                        "CREATE_EFFECT EFF_NUKE_CONTROL OPT_NAME \"FREEZE\" CREATE_END",
         1, {},
         [](World& w) {
             ExpectClean(w);
             ASSERT_EQ(w.blasts.NumBombs(), 1);
             // FREEZE replaces the fuse of 8 s with a huge value. An exact comparison holds even
             // after a frame, because floats near 1.0e9 lie 64 apart and taking off 0.04 changes
             // nothing.
             EXPECT_EQ(w.blasts.Bomb(0)->fuseLeft, 1.0e9f);
         }},
        {"a sound", "CREATE_EFFECT EFF_SFX OPT_NAME \"BEEP\" OPT_SIZE 0.5 CREATE_END", 1, {},
         [](World&) {
             EXPECT_EQ(g_Played, (std::vector<std::string>{"find BEEP", "play 7 0.500000 1"}));
         }},
        {"an arrow", "CREATE_EFFECT EFF_ARROW OPT_POS 1 0 0 OPT_VEL 5 0 0 CREATE_END", 1, {},
         [](World& w) {
             ExpectClean(w);
             ASSERT_EQ(w.mission->m_nArrows, 1);
             // For an arrow OPT_VEL is its end point and not a movement or a length: from 1, 0, 0
             // to 5, 0, 0. That is why the next case, with both points at 1, 0, 0, is an arrow of
             // no length.
             EXPECT_TRUE(Near(w.mission->m_vArrowStart[0], Vec3{1, 0, 0}));
             EXPECT_TRUE(Near(w.mission->m_vArrowEnd[0], Vec3{5, 0, 0}));
         }},
        {"an arrow of no length", "CREATE_EFFECT EFF_ARROW OPT_POS 1 0 0 OPT_VEL 1 0 0 CREATE_END", 1, {},
         [](World& w) {
             ExpectError(w, "TOKEN_CREATE_EFFECT: EFF_ARROW <1.000000,0.000000,0.000000> Zero length");
             EXPECT_EQ(w.mission->m_nArrows, 0);
         }},
        {"the hundred-and-first arrow",
         "@more CREATE_EFFECT EFF_ARROW OPT_POS 0 0 0 OPT_VEL 1 0 0 CREATE_END SET_VAR 0 VARARRAYPLUS 0 1 "
         "JUMP JMP_LT VARARRAYMINUS 0 101 more SET_VAR 1 1",
         30, {},
         [](World& w) {
             ExpectClean(w);
             // Each pass adds an arrow, raises variable 0 by one and jumps back while variable 0
             // minus 101 is below zero. The last jump back happens at 100, so the loop makes 101
             // passes; the arrow beyond the hundredth is dropped without an error.
             EXPECT_EQ(Vars(w)[0], 101.0f);
             EXPECT_EQ(Vars(w)[1], 1.0f);
             EXPECT_EQ(w.mission->m_nArrows, 100);
         }},
        {"arrows cleared",
         "CREATE_EFFECT EFF_ARROW OPT_VEL 1 0 0 CREATE_END CREATE_EFFECT EFF_ARROW OPT_NAME \"CLEAR\" CREATE_END",
         1, {}, [](World& w) { EXPECT_EQ(w.mission->m_nArrows, 0); }},
        {"an unknown option", "CREATE_EFFECT EFF_SMOKE OPT_FOO CREATE_END", 1, {},
         [](World& w) {
             ExpectError(w, "TOKEN_CREATE_EFFECT: Unknown Option OPT_FOO");
             // A bad option gives up the whole effect. No smoke may appear with the values read so
             // far.
             EXPECT_TRUE(w.smoke.calls.empty());
         }},
        {"an unknown effect", "CREATE_EFFECT EFF_FOO OPT_SIZE 2 CREATE_END", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_CREATE_EFFECT: Unknown Effect EFF_FOO"); }},
    };
}

// Power-ups: the objective, its radar markers and the held items.
std::vector<Case> MissionCommandsTest::PowerupCases()
{
    return {
        {"an objective by key", "CREATE_POWERUP KEY_OBJ 10 0 20", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_STREQ(w.mission->m_ObjectiveText.c_str(), "Reach the depot");
             EXPECT_EQ(w.radar.GetObjectiveCount(), 1);
             ASSERT_EQ(w.radar.added.size(), 2u);
             const MarkerCall& icon = w.radar.added[0];
             const MarkerCall& ring = w.radar.added[1];
             EXPECT_EQ(icon.type, 11);
             EXPECT_EQ(icon.size, 60.0f);
             EXPECT_EQ(icon.colour, 0xFFFFFFFFu);
             EXPECT_EQ(icon.edge, 0xFF00FF00u);
             EXPECT_EQ(icon.flags, 2);
             EXPECT_EQ(icon.pings, 2);
             EXPECT_TRUE(Near(icon.at, Vec3{10, 0, 20}));
             EXPECT_EQ(ring.type, 15);
             EXPECT_EQ(ring.colour, 0x80FFFFFFu);
             EXPECT_EQ(ring.flags, 0);
             // The text came from a page key and names no power-up type, so only the objective and
             // its two markers are set and nothing is placed in the level.
             EXPECT_EQ(w.powerups.Placed().Count(), 0);
         }},
        {"an objective longer than the display's buffer is cut",
         "CREATE_POWERUP KEY_LONG 10 0 20", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_EQ(w.mission->m_ObjectiveText.Length(), Mission::kTextBufferSize - 1);
             // The first part gives 1000 letters and the buffer keeps one character free for the
             // closing zero, so the last letter kept comes from the second part.
             EXPECT_EQ(w.mission->m_ObjectiveText.c_str()[Mission::kTextBufferSize - 2], 'b');
         }},
        {"a power-up by its internal name", "CREATE_POWERUP \"BigBomb\" 10 0 20 CREATE_POWERUP \"BigBomb\" 12 0 20", 1,
         {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_STREQ(w.mission->m_ObjectiveText.c_str(), "Big Bomb");
             // Both power-ups stay placed, but there is only one objective: the markers of the
             // first are removed before the second gets its own. The icon's type and size also
             // differ from those of a plain text objective.
             EXPECT_EQ(w.powerups.Placed().Count(), 2);
             ASSERT_EQ(w.radar.added.size(), 4u);
             EXPECT_EQ(w.radar.added[2].type, 29);
             EXPECT_EQ(w.radar.added[2].size, 30.0f);
             EXPECT_EQ(w.radar.added[3].type, 15);
             EXPECT_EQ(w.radar.removed, 2);  // the first pair went for the second
         }},
        {"an empty objective takes the markers away", "CREATE_POWERUP KEY_OBJ 1 0 1 CREATE_POWERUP KEY_EMPTY 2 0 2", 1,
         {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_EQ(w.radar.added.size(), 2u);
             EXPECT_EQ(w.radar.removed, 2);
             EXPECT_EQ(w.mission->m_pObjectiveMarkers[0], nullptr);
             EXPECT_EQ(w.mission->m_pObjectiveMarkers[1], nullptr);
         }},
        {"an objective kept off the radar's list", "CREATE_POWERUP KEY_OBJ \"objective_off\" 1 0 1", 1, {},
         [](World& w) {
             // The word only keeps the objective out of the radar's count. Its icon and ring are
             // still added.
             EXPECT_EQ(w.radar.GetObjectiveCount(), 0);
             EXPECT_EQ(w.radar.added.size(), 2u);
         }},
        {"a one-letter objective", "CREATE_POWERUP \"x\" 1 0 1", 1, {},
         [](World& w) {
             EXPECT_EQ(w.radar.GetObjectiveCount(), 0);
             EXPECT_EQ(w.radar.added.size(), 2u);
         }},
        {"mark a power-up", "CREATE_POWERUP \"BigBomb\" \"OBJECTIVE_OFF\" 10 0 20 MARK_POWERUP \"BigBomb\"", 1, {},
         [](World& w) {
             ASSERT_EQ(w.powerups.Placed().Count(), 1);
             EXPECT_EQ(w.powerups.PlacedAt(0)->bHasMarker, 1);
         }},
        {"mark an unknown type", "MARK_POWERUP \"Nothing\"", 1, {},
         [](World& w) { ExpectError(w, "MARK_POWERUP: Powerup type not found."); }},
        {"mark without a manager", "MARK_POWERUP \"BigBomb\"", 1, [](World&) { kzGame::s_pPowerups = nullptr; },
         [](World& w) { ExpectError(w, "MARK_POWERUP: PowerupManager not initialized.."); }},
        {"reduce a held item", "REMOVE_USABLE_POWERUP \"BigBomb\" 2", 1,
         [](World& w) { w.powerups.AddHeldItem(kBomb, 3.0f); },
         [](World& w) {
             // Three held less the two named leaves one. The command also remembers the type in
             // m_nTestType.
             EXPECT_EQ(w.powerups.CountHeld(kBomb), 1);
             EXPECT_EQ(w.mission->m_nTestType, kBomb);
         }},
        {"clear a held item", "REMOVE_USABLE_POWERUP \"BigBomb\" SET_VAR 0 1", 1,
         [](World& w) { w.powerups.AddHeldItem(kBomb, 3.0f); },
         [](World& w) {
             // With no number behind the name all held items of the type go. The command has to
             // see that the next word is not a number and leave it for the following statement.
             EXPECT_EQ(w.powerups.CountHeld(kBomb), 0);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"remove without a manager", "REMOVE_USABLE_POWERUP \"BigBomb\" 1", 1,
         [](World&) { kzGame::s_pPowerups = nullptr; },
         [](World& w) { ExpectError(w, "TOKEN_REMOVE_USABLE_POWERUP: PowerUpManager not found."); }},
    };
}

// The camera, the cut-scene and the props.
std::vector<Case> MissionCommandsTest::CameraCases()
{
    return {
        {"look at a point", "SET_CAMERA LOOK_AT 1 2 3 4 5 6", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_EQ(w.mission->m_bScriptCamera, 1);
             EXPECT_EQ(w.camera.m_nMode, CAMERA_LOOK_AT);
             EXPECT_TRUE(Near(w.camera.m_FixedEye, Vec3{1, 2, 3}));
             EXPECT_TRUE(Near(w.camera.m_FixedLookAt, Vec3{4, 5, 6}));
         }},
        {"look at the car", "SET_CAMERA car_look 1 2 3", 1, {},
         [](World& w) {
             EXPECT_EQ(w.camera.m_nMode, CAMERA_LOOK_AT);
             EXPECT_TRUE(Near(w.camera.m_FixedLookAt, Vec3{0, 0, 0}));
             EXPECT_EQ(w.mission->m_PosRefs[Mission::POSREF_CAMERA_TARGET].kind, 0);
         }},
        {"chase modes", "SET_CAMERA LOOK_AT 1 2 3 4 5 6 SET_CAMERA CHASE_LOW", 1, {},
         [](World& w) {
             // LOOK_AT hands the camera to the script, and a chase mode gives it back, which is
             // why the case sets both one after the other.
             EXPECT_EQ(w.mission->m_bScriptCamera, 0);
             EXPECT_EQ(w.camera.m_nMode, CAMERA_CHASE_LOW);
         }},
        {"spin view", "SET_CAMERA SPIN_VIEW", 1, {}, [](World& w) { EXPECT_EQ(w.camera.m_nMode, CAMERA_SPIN_VIEW); }},
        {"the far clip", "SET_CAMERA FARCLIP 250", 1, {},
         [](World& w) {
             EXPECT_EQ(w.mission->m_fFarClip, 250.0f);
             EXPECT_EQ(w.camera.m_fFarClip, 250.0f);
         }},
        {"an unknown mode", "SET_CAMERA BOGUS", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_SET_CAMERA: Unknown camera mode BOGUS."); }},
        {"no camera reads only the word", "SET_CAMERA FARCLIP SET_VAR 0 1", 1,
         [](World&) { kzGame::s_pPlayerCamera = nullptr; },
         [](World& w) {
             // Without a camera only the mode word is read, so FARCLIP stands here without its
             // distance. A script that did give the distance would leave that number behind for
             // the parser.
             ExpectClean(w);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"the objective camera", "SET_OBJECTIVE_CAMERA 1 2 3 0 0 0", 1, {},
         [](World& w) { EXPECT_EQ(w.mission->m_bObjectiveCamera, 1); }},
        {"and off again", "SET_OBJECTIVE_CAMERA 1 2 3 0 0 0 SET_OBJECTIVE_CAMERA 0 0 0 0 0 0", 1, {},
         [](World& w) { EXPECT_EQ(w.mission->m_bObjectiveCamera, 0); }},
        {"save the camera", "CAMERA_SAVE", 1,
         [](World& w) {
             // Every value is different from the others and from its default, so a field saved
             // into the wrong place shows up in the check.
             w.camera.m_FixedEye = Vec3{1, 2, 3};
             w.camera.m_FixedLookAt = Vec3{4, 5, 6};
             w.camera.m_Heading = 0.5f;
             w.camera.m_nMode = CAMERA_CHASE_LOW;
             w.camera.m_fFarClip = 321.0f;
             w.player->m_pVehicle->m_bIgnoreImpacts = 1;
         },
         [](World& w) {
             const MissionSavedCamera& s = w.mission->m_SavedCamera;
             EXPECT_EQ(w.mission->m_bCutscene, 1);
             EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME_CUTSCENE);
             EXPECT_TRUE(Near(s.eye, Vec3{1, 2, 3}));
             EXPECT_TRUE(Near(s.lookAt, Vec3{4, 5, 6}));
             EXPECT_EQ(s.heading, 0.5f);
             EXPECT_EQ(s.mode, CAMERA_CHASE_LOW);
             EXPECT_EQ(s.farDistance, 321.0f);
             EXPECT_EQ(w.mission->m_bSavedInvincible, 1);
             // The car is shared by all cases of the test and RunCases does not reset this flag,
             // so it is cleared here after the saved copy has been checked.
             w.player->m_pVehicle->m_bIgnoreImpacts = 0;
         }},
        {"restore it, the cut-scene skipped", "CAMERA_SAVE SET_CAMERA SPIN_VIEW CAMERA_RESTORE SET_VAR 0 1", 2,
         [](World& w) {
             w.mission->SkipCutscene();
             // The camera starts in the low chase mode, CAMERA_SAVE stores it, and the script then
             // changes to the spin view. Finding the low chase mode at the end proves that the
             // saved mode came back.
             w.camera.SetMode(CAMERA_CHASE_LOW, 0, 0);
         },
         [](World& w) {
             EXPECT_EQ(w.mission->m_bCutscene, 0);
             EXPECT_EQ(w.camera.m_nMode, CAMERA_CHASE_LOW);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"props that do not exist", "SET_PROP_STATUS \"Door\" 1 SET_PROP_PAUSE \"Door\" 2 SET_VAR 0 1", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
    };
}

// Variables, globals, vectors and the vector lists.
std::vector<Case> MissionCommandsTest::ValueCases()
{
    return {
        {"a variable", "SET_VAR 3 2.5 SET_VAR 100 5 SET_VAR -1 5", 1, {},
         [](World& w) {
             ExpectClean(w);
             // Indexes 100 and -1 lie outside the table and are ignored without an error. Looking
             // at every slot shows that neither of them was written to a neighbouring one.
             for (int32_t i = 0; i < Mission::kSlots; ++i)
                 EXPECT_EQ(Vars(w)[i], i == 3 ? 2.5f : 0.0f) << i;
         }},
        {"a global", "SET_GLOBAL 7 4 SET_GLOBAL 100 4", 1, {},
         [](World&) { EXPECT_EQ(Mission::s_fGlobalVars[7], 4.0f); }},
        {"a vector", "SET_VECTOR VECARRAY 5 1 2 3", 1, {},
         [](World& w) { EXPECT_TRUE(Near(w.mission->m_vVecArray[5], Vec3{1, 2, 3})); }},
        {"a vector list to the last slot", "LOAD_VECTORS VECARRAY 98 pts 2 SET_MISSION_STOP @pts 1 2 3 4 5 6", 1, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_TRUE(Near(w.mission->m_vVecArray[98], Vec3{1, 2, 3}));
             // Two vectors from slot 98 fill 98 and 99, and 99 is the last slot. The data follows
             // a stop, so it is read only through its label.
             EXPECT_TRUE(Near(w.mission->m_vVecArray[99], Vec3{4, 5, 6}));
         }},
        {"past the last slot", "LOAD_VECTORS VECARRAY 98 pts 3 SET_MISSION_STOP @pts 1 2 3 4 5 6 7 8 9", 1, {},
         [](World& w) {
             ExpectError(w, "TOKEN_LOAD_VECTORS: Vecarray overflow.");
             // The third vector would need slot 100. The error comes only on reaching it, so the
             // two before it have already been stored and stay.
             EXPECT_TRUE(Near(w.mission->m_vVecArray[99], Vec3{4, 5, 6}));
         }},
        {"not a vector array", "LOAD_VECTORS VECLIST 1 pts 2", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_LOAD_VECTORS: Expecting VECARRAY."); }},
        {"slot 0", "LOAD_VECTORS vecarray 0 pts 2", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_LOAD_VECTORS: Invalid Index."); }},
        {"no label", "LOAD_VECTORS VECARRAY 1 nowhere 2", 1, {},
         [](World& w) {
             EXPECT_TRUE(w.Logged("GetString(): String or Alpha expected.")) << w.log.Text();
             ExpectError(w, "TOKEN_LOAD_VECTORS: Couldnt find label.");
         }},
        {"a timer", "SET_TIMER 3 5", 1, {},
         [](World& w) {
             // The frame that starts the timer takes nothing off it, so the full 5 s are still
             // there after one update.
             EXPECT_EQ(w.mission->m_fTimers[3], 5.0f);
             EXPECT_EQ(w.mission->m_bTimerRunning[3], 1);
         }},
    };
}

// The race's clock, credits and the switches of repairs, recoveries and the handbrake.
std::vector<Case> MissionCommandsTest::RuleCases()
{
    return {
        {"the clock by difficulty banks the rest", "SET_GAME_TIME 60 90 120", 1,
         [this](World&) { m_Race.m_fCountdown = 12.0f; },
         [this](World& w) {
             EXPECT_EQ(m_Race.m_fCountdown, 90.0f);
             // The 12 s left on the old clock are not lost but put aside, and the clock then
             // starts at 90, the middle number.
             EXPECT_EQ(w.mission->GetBankedTime(), 12.0f);
         }},
        {"the clock paused", "SET_GAME_TIME OFF", 1, {},
         [this](World&) { EXPECT_FALSE(m_Race.m_bCountdownRunning); }},
        {"and going again", "SET_GAME_TIME OFF SET_GAME_TIME ON", 1, {},
         [this](World&) { EXPECT_TRUE(m_Race.m_bCountdownRunning); }},
        {"credits by difficulty", "AWARD_CREDITS 100 200 300", 1, {},
         [this](World&) { EXPECT_EQ(m_Player.m_uCredits, 1200u); }},
        {"time by difficulty", "AWARD_TIME 5 10 15", 1, [this](World&) { m_Race.m_fCountdown = 30.0f; },
         [this](World&) { EXPECT_EQ(m_Race.m_fCountdown, 40.0f); }},
        {"time awards off", "AWARD_TIME OFF AWARD_TIME 5 10 15", 1, [this](World&) { m_Race.m_fCountdown = 30.0f; },
         [this](World&) {
             EXPECT_TRUE(g_GameDataSettings.bBlockTimeAwards);
             // The award is blocked completely: the clock stays at 30, where the same command
             // without OFF gives 40.
             EXPECT_EQ(m_Race.m_fCountdown, 30.0f);
         }},
        {"repairs and recoveries off", "SET_REPAIR OFF SET_RESPAWN OFF", 1, {},
         [](World&) {
             EXPECT_EQ(kzGame::s_bRepairsDisabled, 1);
             EXPECT_TRUE(g_GameDataSettings.bRecoveryDisabled);
         }},
        {"and on", "SET_REPAIR OFF SET_RESPAWN OFF SET_REPAIR 1 SET_RESPAWN ON", 1, {},
         [](World&) {
             EXPECT_EQ(kzGame::s_bRepairsDisabled, 0);
             EXPECT_FALSE(g_GameDataSettings.bRecoveryDisabled);
         }},
        {"the handbrake in a cut-scene", "CAMERA_SAVE SET_HANDBRAKE 1", 1, {},
         [this](World&) {
             EXPECT_EQ(kzGame::s_bHandbrakeOff, 0);
             // SET_HANDBRAKE acts on the car only once CAMERA_SAVE has opened a cut-scene. It then
             // also clears the throttle and brings the steering from 0.3 to 0.01; the next case
             // shows that outside a cut-scene the car is left alone.
             EXPECT_EQ(m_pCar->m_Car.m_bHandbrake, 1);
             EXPECT_EQ(m_pCar->m_Car.m_Throttle, 0.0f);
             EXPECT_EQ(m_pCar->m_Car.m_Steer, 0.01f);
         }},
        {"outside one", "SET_HANDBRAKE 1", 1, {},
         [this](World&) {
             EXPECT_EQ(m_pCar->m_Car.m_bHandbrake, 0);
             EXPECT_EQ(m_pCar->m_Car.m_Throttle, 0.5f);
         }},
        {"the handbrake off", "CAMERA_SAVE SET_HANDBRAKE OFF", 1, {},
         [this](World&) {
             EXPECT_EQ(kzGame::s_bHandbrakeOff, 1);
             EXPECT_EQ(m_pCar->m_Car.m_bHandbrake, 0);
         }},
    };
}

// The cut-scene text, the ticker, the statistics line and the stop.
std::vector<Case> MissionCommandsTest::TextCases()
{
    return {
        {"two quoted texts make one", "MISSION_TEXT \"One\" MISSION_TEXT \"Two\"", 1, {},
         [](World& w) { EXPECT_STREQ(w.messages.GetCutsceneText().c_str(), "One Two"); }},
        {"a key's lines joined by blanks", "MISSION_TEXT \"One\" MISSION_TEXT KEY_INTRO", 1, {},
         [](World& w) { EXPECT_STREQ(w.messages.GetCutsceneText().c_str(), "Line one Line two"); }},
        {"a quoted message", "MISSION_MESSAGE \"Hello\"", 1, {},
         [](World& w) { EXPECT_EQ(w.Ticker(), std::vector<std::string>{"Hello"}); }},
        {"a key's lines are messages in order", "MISSION_MESSAGE KEY_TWO", 1, {},
         [](World& w) { EXPECT_EQ(w.Ticker(), (std::vector<std::string>{"First", "Second"})); }},
        {"no display reads no text", "MISSION_TEXT \"x\" MISSION_MESSAGE \"y\" SET_VAR 0 1", 1,
         [](World&) { g_pHudMessages = nullptr; },
         [](World& w) {
             ExpectClean(w);
             EXPECT_TRUE(w.messages.GetCutsceneText().IsEmpty());
             EXPECT_TRUE(w.Ticker().empty());
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"the statistics line",
         "SET_STRING TOKEN_STRING KEY_RIVALS TOKEN_INTEGER 3.7 TOKEN_STRING \" / \" TOKEN_FLOAT 1.5 TOKEN_END "
         "SET_MISSION_STATS",
         1, {},
         [](World& w) {
             ExpectClean(w);
             // TOKEN_INTEGER drops the fraction, so 3.7 becomes 3, and TOKEN_FLOAT writes four
             // decimals. SET_STRING only builds the line; SET_MISSION_STATS is what copies it to
             // the display.
             EXPECT_STREQ(w.mission->m_StatsText.c_str(), "Rivals left 3 / 1.5000");
             EXPECT_STREQ(w.hud.m_MissionStatus.c_str(), "Rivals left 3 / 1.5000");
         }},
        {"page keys one after another, in either case",
         "SET_STRING TOKEN_STRING KEY_RIVALS TOKEN_STRING KEY_OBJ TOKEN_STRING key_rivals TOKEN_END "
         "SET_STRING TOKEN_STRING KEY_OBJ TOKEN_END",
         1, {},
         [](World& w) {
             ExpectClean(w);
             // A new SET_STRING starts from an empty line, so nothing of the first one is left.
             // The text of the last key is kept as well, and going back and forth between keys
             // must never give a stale one.
             EXPECT_STREQ(w.mission->m_StatsText.c_str(), "Reach the depot");
             EXPECT_EQ(w.mission->m_StatsKeyText, "Reach the depot");
         }},
        {"a key the page lacks is looked for again",
         "SET_STRING TOKEN_STRING KEY_RIVALS TOKEN_STRING KEY_NONE TOKEN_STRING KEY_NONE TOKEN_STRING KEY_RIVALS "
         "TOKEN_END",
         1, {},
         [](World& w) {
             const std::string missing = "SetSection(KEY_NONE):\nsection not found.";
             const std::string text = w.mission->m_StatsText.c_str();
             const size_t first = text.find(missing);
             // A missing key puts the error text into the line itself. It has to appear twice,
             // once for each use, and the known key must still be found before and after it.
             ASSERT_NE(first, std::string::npos) << text;
             EXPECT_NE(text.find(missing, first + missing.size()), std::string::npos) << text;
             EXPECT_EQ(text.rfind("Rivals left ", 0), 0u) << text;
             // The 12 is the length of "Rivals left " with its closing blank, so this compares the
             // end of the line, as the rfind at position 0 above compares its beginning.
             EXPECT_EQ(text.substr(text.size() - 12), "Rivals left ") << text;
         }},
        {"cleared on the way", "SET_STRING TOKEN_STRING \"a\" TOKEN_CLEAR \"skipped\" TOKEN_STRING \"b\" TOKEN_END", 1,
         {}, [](World& w) { EXPECT_STREQ(w.mission->m_StatsText.c_str(), "b"); }},
        {"cut to the display's buffer",
         "SET_STRING TOKEN_STRING \"" + std::string(600, 'a') + "\" TOKEN_STRING \"" + std::string(600, 'b') +
             "\" TOKEN_END",
         1, {},
         [](World& w) {
             EXPECT_EQ(w.mission->m_StatsText.Length(), Mission::kTextBufferSize - 1);
             // The two items together have 1200 letters and 1023 are kept. The last of these, at
             // index 1022, is well inside the b's that begin at 600.
             EXPECT_EQ(w.mission->m_StatsText.c_str()[1022], 'b');
         }},
        {"the end of the script ends the items", "SET_STRING TOKEN_INTEGER 4", 2, {},
         [](World& w) {
             ExpectClean(w);
             EXPECT_STREQ(w.mission->m_StatsText.c_str(), "4");
         }},
        {"stop for good", "SET_MISSION_STOP SET_VAR 0 1", 3,
         [](World& w) { w.mission->SkipCutscene(); },
         [](World& w) {
             // The mission stays on the stop command, so the SET_VAR behind it never runs in three
             // frames. The skip that arrange asked for is cleared too, and no other game state is
             // requested.
             EXPECT_EQ(w.mission->m_nCommand, Mission::TOKEN_SET_MISSION_STOP);
             EXPECT_EQ(w.mission->m_bSkipCutscene, 0);
             EXPECT_EQ(kzGame::s_iRequestedState, GAMESTATE_INGAME);
             EXPECT_EQ(Vars(w)[0], 0.0f);
         }},
    };
}

// The tests, the waits and the flow commands as the statements after them see them.
std::vector<Case> MissionCommandsTest::FlowCases()
{
    // A test that is not met holds the script where it is, so the SET_VAR behind it shows whether
    // it passed, and the failing cases get extra frames to prove that they keep waiting. Limits
    // count as reached: TEST_PROXIMITY measures from 0, 0, 0 to 3, 0, 4, which is exactly the 5 it
    // allows. Tests on empty slots, or on pedestrians without a manager, let the script go on.
    return {
        {"a force above the threshold", "TEST_LAST_FORCE -1 SET_VAR 0 1", 2, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"a follower's force", "TEST_LAST_FORCE_FOLLOWER 3 5", 1, {},
         [](World& w) { ExpectError(w, "TEST_LAST_FORCE_FOLLOWER: follower doesnt exist"); }},
        {"a timer run out", "SET_TIMER 1 0.05 TEST_TIMER 1 SET_VAR 0 1", 5, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"a timer never set", "TEST_TIMER 1 SET_VAR 0 1", 5, {}, [](World& w) { EXPECT_EQ(Vars(w)[0], 0.0f); }},
        {"the race clock", "TEST_GAME_TIME SET_VAR 0 1", 2, [this](World&) { m_Race.m_fCountdown = 0.5f; },
         [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"an empty opponent slot", "TEST_OPPONENT_STATUS 7 TEST_DINGABLE_STATUS 7 SET_VAR 0 1", 3, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"enough held", "TEST_USABLE_POWERUP_COUNT \"BigBomb\" 2 SET_VAR 0 1", 2,
         [](World& w) { w.powerups.AddHeldItem(kBomb, 3.0f); }, [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"not in use", "TEST_USE_POWERUP \"BigBomb\" SET_VAR 0 1", 3, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 0.0f); }},
        {"a bad opponent for an object test", "TEST_OBJECT TEST_NAME 5 \"x\"", 1, {},
         [](World& w) { ExpectError(w, "TEST_OBJECT: Opponentindex invalid."); }},
        {"a prop without props", "TEST_PROP_STATUS \"Door\" SET_VAR 0 1", 3, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 0.0f); }},
        {"in game", "TEST_INGAME_STATE SET_VAR 0 1", 2, {}, [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"near enough", "TEST_PROXIMITY 0 0 0 3 0 4 5 SET_VAR 0 1", 2, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"the level's name", "TEST_LEVEL_NAME \"block\" SET_VAR 0 1", 2, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"a variable above 0", "TEST_VAR 1 SET_VAR 0 1", 2, {}, [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"a variable at 0", "TEST_VAR 0 SET_VAR 0 1", 3, {}, [](World& w) { EXPECT_EQ(Vars(w)[0], 0.0f); }},
        {"pedestrians without a manager", "TEST_PED_COUNT 0 3 TEST_PED_COUNT_SV 5 1 SET_VAR 0 1", 3, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 1.0f); }},
        {"success", "SET_MISSION_SUCCESS", 1, {}, [](World& w) { EXPECT_EQ(w.mission->GetResult(), 2); }},
        {"success waits for the typewriter", "CAMERA_SAVE MISSION_TEXT \"Well done\" SET_MISSION_SUCCESS", 2, {},
         [](World& w) { EXPECT_EQ(w.mission->GetResult(), 0); }},
        {"failure", "SET_MISSION_FAIL", 1, {}, [](World& w) { EXPECT_EQ(w.mission->GetResult(), 1); }},
        {"if, else and endif", "IF TEST_VAR 0 SET_VAR 0 1 ELSE SET_VAR 0 2 ENDIF SET_VAR 1 3", 2, {},
         [](World& w) {
             // TEST_VAR 0 fails because the variable is 0. Inside an IF this does not wait but
             // chooses the ELSE branch, and the statement after ENDIF runs in either case.
             EXPECT_EQ(Vars(w)[0], 2.0f);
             EXPECT_EQ(Vars(w)[1], 3.0f);
         }},
        {"goto", "GOTO skip SET_VAR 0 1 @skip SET_VAR 1 1", 1, {},
         [](World& w) {
             EXPECT_EQ(Vars(w)[0], 0.0f);
             EXPECT_EQ(Vars(w)[1], 1.0f);
         }},
        {"a frame a pass", "@l SET_VAR 0 VARARRAYPLUS 0 1 WAITVBL GOTO l", 3, {},
         [](World& w) { EXPECT_EQ(Vars(w)[0], 3.0f); }},
        {"an unknown jump", "JUMP JMP_XX 1 l", 1, {},
         [](World& w) { ExpectError(w, "TOKEN_JUMP: Unknown Jump type JMP_XX (JMP+<GT,GE,EQ,LE,LT,NE>)"); }},
        {"a subroutine", "LOAD_FILE \"subcmd$.txt\" part SET_VAR 0 1", 1, {},
         [](World& w) {
             ExpectClean(w);
             // The subroutine sets variable 1 and RETURN comes back to the statement after
             // LOAD_FILE and its label, which then sets variable 0.
             EXPECT_EQ(Vars(w)[1], 5.0f);
             EXPECT_EQ(Vars(w)[0], 1.0f);
         }},
        {"return without one", "RETURN", 1, {},
         [](World& w) { ExpectError(w, "RETURN: Not in a subroutine (LOAD_FILE token)"); }},
    };
}
}  // namespace

// The level objects: movable objects, statics, special-volume sets, followers and pedestrians.
TEST_F(MissionCommandsTest, ObjectCommandsCreateAndRemoveThroughTheirManagers)
{
    RunCases(ObjectCases());
}

// The player's car and the opponents.
TEST_F(MissionCommandsTest, CarAndOpponentCommands)
{
    RunCases(CarCases());
}

// Explosions, smoke, sparks, bombs, sounds and the arrows.
TEST_F(MissionCommandsTest, EffectCommandsReachTheEmittersWithTheirValues)
{
    RunCases(EffectCases());
}

// Power-ups: the objective, its radar markers and the held items.
TEST_F(MissionCommandsTest, PowerupCommandsSetTheObjectiveAndTheHeldItems)
{
    RunCases(PowerupCases());
}

// The camera, the cut-scene and the props.
TEST_F(MissionCommandsTest, CameraCommandsSetTheMainCamera)
{
    RunCases(CameraCases());
}

// Variables, globals, vectors and the vector lists.
TEST_F(MissionCommandsTest, ValueCommandsWriteTheirTables)
{
    RunCases(ValueCases());
}

// The race's clock, credits and the switches of repairs, recoveries and the handbrake.
TEST_F(MissionCommandsTest, RuleCommandsChangeTheRaceAndThePlayer)
{
    RunCases(RuleCases());
}

// The cut-scene text, the ticker, the statistics line and the stop.
TEST_F(MissionCommandsTest, TextCommandsReachTheDisplay)
{
    RunCases(TextCases());
}

// The tests, the waits and the flow commands as the statements after them see them.
TEST_F(MissionCommandsTest, TestsWaitsAndFlowLetTheNextStatementRunOrNot)
{
    RunCases(FlowCases());
}

// Opening the cut-scene state pulls the player car's handbrake unless SET_HANDBRAKE OFF let it roll.
TEST_F(MissionCommandsTest, TheCutsceneHoldsTheCarUnlessTheHandbrakeIsOff)
{
    // One setting of the switch, and the handbrake expected after the state opens. The two rows
    // are opposites: with the switch at 0 the brake is pulled, with it at 1 the car is left free.
    struct Row
    {
        uint8_t handbrakeOff;
        uint8_t pulled;
    };
    for (const Row& row : {Row{0, 1}, Row{1, 0}})
    {
        SCOPED_TRACE(int(row.handbrakeOff));
        const auto driver = std::make_unique<HumanDriver>(nullptr, 0, DEMO_CAR_DESCRIPTOR);
        // The overrides come after the driver, so they are undone before it is deleted. Both the
        // current car and the state have to be in place before OpenState, which takes no arguments
        // and works from these globals.
        ScopedGlobal<HumanDriver*> useCar(kzGame::s_pLocalCar, driver.get());
        ScopedGlobal<int32_t> cutscene(kzGame::s_iGameState, int32_t(GAMESTATE_INGAME_CUTSCENE));
        ScopedGlobal<uint8_t> flag(kzGame::s_bHandbrakeOff, row.handbrakeOff);
        ScopedGlobal<uint8_t> keepLetterbox(kzGame::s_bLetterboxActive);
        // The brake starts released in both rows. Only then does a 1 afterwards show that opening
        // the state pulled it, and a 0 that it was left alone.
        driver->m_Car.m_bHandbrake = 0;
        kzGame::OpenState();
        EXPECT_EQ(driver->m_Car.m_bHandbrake, row.pulled);
    }
}

// The cases above reach every one of the 69 commands.
TEST_F(MissionCommandsTest, EveryCommandHasItsCase)
{
    std::vector<std::string> words;
    for (const Case& c : AllCases())
    {
        // Scripts are split at blanks only, so a quoted name keeps its quotes and cannot pass for
        // a command. Words inside a longer quoted text do count, as this is a check of spelling
        // and not a parse.
        std::istringstream in(c.script);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    int32_t commands = 0;
    for (int32_t i = 0; i < Mission::s_Commands.count; ++i)
    {
        const MissionKeyword& k = Mission::s_Commands.entries[i];
        // The table can hold entries with no text. They are neither looked for nor counted, or the
        // total at the end would not fit.
        if (!k.text || !*k.text)
            continue;
        ++commands;
        // Compared without regard to case, as a script may write a command either way. This only
        // proves that the word stands in some script; what the command does is for the case's own
        // check.
        const bool used = std::any_of(words.begin(), words.end(),
                                      [&](const std::string& w) { return strcasecmp(w.c_str(), k.text) == 0; });
        EXPECT_TRUE(used) << k.text;
    }
    // Guards the table itself: if a command is added or lost without kCommandCount following, this
    // fails even when each word in the table has its case.
    EXPECT_EQ(commands, Mission::kCommandCount);
}
