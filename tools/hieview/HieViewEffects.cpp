#include "tools/hieview/HieViewEffects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <span>

#include "Core/base/kzGame.h"
#include "Core/game/GameFrame.h"
#include "Core/game/kzGame.h"
#include "Core/startup/GameStartup.h"
#include "ai/MovableObjectManager.h"
#include "effects/BlastManager.h"
#include "effects/BloodSplatterManager.h"
#include "effects/LevelEmitters.h"
#include "effects/SpawnSparkles.h"
#include "effects/SteamEmitterSet.h"
#include "effects/TChunkEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TEffectManager.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TSparkEmitter.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "library/car/CarGameValues.h"
#include "library/collision/TCollisionShape.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/TReplayStream.h"
#include "library/foundation/TString.h"
#include "library/foundation/dbg.h"
#include "library/math/SpecialVolume.h"
#include "library/render/TRender.h"
#include "library/scene/HierarchyCache.h"
#include "library/scene/THierarchy.h"
#include "tools/carsim/CarsimScene.h"
#include "tools/demogen/DemoBlood.h"
#include "tools/demogen/DemoLevel.h"
#include "tools/demogen/DemoMarks.h"
#include "tools/dynsim/DynsimScene.h"
#include "tools/hieview/HieView.h"
#include "vehicles/TCamera.h"

// What a scene's timed call does: the game's callers that are still to come, made by hand.
enum class TEffectCallKind
{
    BOTTLE,      // a pedestrian throws its weapon at the car
    BOMB,        // and its explosive weapon
    POND_CRATE,  // a crate dropped into the pond
    DEBRIS,      // the roadside crate breaks into debris, as a movable object's action 1 does
    SPARKS,      // it sparks at every step, as a movable object's action 4 does
    BLAST,       // a blast of the call's strength, as a movable object's action 15 starts it
    BLOW_APART,  // what a pedestrian blown apart leaves: flying parts, a chunk burst, a blood pool
    EFFECT,      // a line effect of the call's type between its two points
    BIG_BOMB,    // a big bomb with its burning fuse, of the call's strength and fuse
    PICKUP,      // a power-up picked up: its sparkles
};

struct THieViewEffectCall
{
    float from;   // seconds: made by the first world step that starts at or after it
    float until;  // SPARKS: every step that starts before it
    TEffectCallKind kind;
    Vec3 at;  // where the thrower stands; where the blast, the bomb, the figure, the pickup is
    Vec3 to{0.0f, 0.0f, 0.0f};  // EFFECT: its end
    int32_t type = 0;           // EFFECT: its type
    float strength = 0.0f;      // BLAST, BIG_BOMB; PICKUP: the radius
    float seconds = 0.0f;       // BIG_BOMB: the fuse; PICKUP: the colour index
};

// The car's controls from a time of its own clock on.
struct THieViewCarPhase
{
    float from;
    float throttle;
    float steer;
    bool handbrake;
};

struct THieViewSceneCar
{
    Vec3 start;
    float heading;  // radians about +y from +z
    std::span<const THieViewCarPhase> phases;
};

struct THieViewEffectsScene
{
    const char* name;
    std::span<const char* const> families;  // counted, in line order
    std::span<const THieViewEffectCall> calls;
    std::span<const THieViewSceneCar> cars;  // the first is the one the throwers aim at
    Vec3 prop;  // the roadside crate's place on the ground
    Vec3 eye;
    Vec3 look;
    // The level objects the scene loads as the level load does: the steam vents' model and the
    // respawn points' definition in the block's folder; null: none.
    const char* steamNodes = nullptr;
    const char* respawnPoints = nullptr;
};

namespace
{
constexpr float kStep = 0.04f;
constexpr float kFrameStep = float(HIEVIEW_FIXED_STEP);

// --- the particles scene -----------------------------------------------------------------------
constexpr const char* kParticleFamilies[] = {"smoke",  "smoke2", "splash",      "bubbles", "flames",   "fire",
                                             "sparks", "debris", "projectiles", "misc",    "tyremarks"};

// A thrower on the block's west street aims bottles at the car, one east of the crates throws the
// bomb over into them; the crate by the pond breaks and sparks. The bottle of 3.4 s strikes two
// thirds of a second before the count, within its four seconds of life (a replay played forward ends
// it there as the recording did); the last bottle is in flight then.
constexpr THieViewEffectCall kParticleCalls[] = {
    {0.5f, 0.5f, TEffectCallKind::BOTTLE, Vec3{-28.0f, 0.0f, -2.0f}},
    {0.8f, 0.8f, TEffectCallKind::BOMB, Vec3{7.0f, 0.0f, -2.0f}},
    {3.4f, 3.4f, TEffectCallKind::BOTTLE, Vec3{-28.0f, 0.0f, -2.0f}},
    {3.6f, 3.6f, TEffectCallKind::POND_CRATE, Vec3{0.0f, 0.0f, 0.0f}},
    {4.0f, 4.0f, TEffectCallKind::DEBRIS, Vec3{0.0f, 0.0f, 0.0f}},
    {4.4f, 4.8f, TEffectCallKind::SPARKS, Vec3{0.0f, 0.0f, 0.0f}},
    {4.75f, 4.75f, TEffectCallKind::BOTTLE, Vec3{-28.0f, 0.0f, -2.0f}},
};

// Full throttle north along the west half of the road, a pull to the left, then the hand brake with
// the wheel over: the car spins at the road's edge, its tyres marking the road and throwing up the
// verge's grass.
constexpr THieViewCarPhase kParticleCar[] = {
    {0.0f, 1.0f, 0.0f, false},
    {2.5f, 1.0f, 0.4f, false},
    {3.6f, 0.5f, 1.0f, true},
};

constexpr THieViewSceneCar kParticleCars[] = {{Vec3{-37.0f, DEMO_START_POS[1], -28.0f}, 0.0f, kParticleCar}};

// --- the blasts scene --------------------------------------------------------------------------
constexpr const char* kBlastFamilies[] = {"tyremarks", "sparkles",   "explosions",     "effects",
                                          "steam",     "spills",     "shards",         "bloodparts",
                                          "splatterchunks", "bloodychunks", "respawn"};

// The car tool's head-on crash on the east side: car 0 from the south at full throttle, on the hand
// brake for its last metres, car 1 from the north at half throttle.
constexpr THieViewCarPhase kCrashCar0[] = {
    {0.0f, 1.0f, 0.0f, false},
    {5.8f, 0.0f, 0.0f, true},
};
constexpr THieViewCarPhase kCrashCar1[] = {{0.0f, 0.5f, 0.0f, false}};
constexpr THieViewSceneCar kCrashCars[] = {
    {Vec3{CARSIM_CRASH_X, CARSIM_START_HEIGHT, CARSIM_CRASH_Z[0]}, 0.0f, kCrashCar0},
    {Vec3{CARSIM_CRASH_X, CARSIM_START_HEIGHT, CARSIM_CRASH_Z[1]}, std::numbers::pi_v<float>, kCrashCar1},
};

// The cars meet at 6.5 s; the blast goes off beside them, the figure on the grass east of the road is
// blown apart, the line effects, the bomb and the pickup lie on the grass about them.
constexpr Vec3 kFigure{44.0f, 0.0f, 16.0f};
constexpr THieViewEffectCall kBlastCalls[] = {
    {6.0f, 6.0f, TEffectCallKind::EFFECT, Vec3{44.0f, 0.5f, 6.0f}, Vec3{44.0f, 0.5f, 16.0f}, EFFECT_BOLT},
    {6.2f, 6.2f, TEffectCallKind::EFFECT, Vec3{47.0f, 0.5f, 6.0f}, Vec3{47.0f, 4.0f, 6.0f}, EFFECT_BEAM},
    {6.3f, 6.3f, TEffectCallKind::BIG_BOMB, Vec3{48.0f, 0.0f, 12.0f}, {}, 0, 40.0f, 30.0f},
    {6.9f, 6.9f, TEffectCallKind::EFFECT, Vec3{42.0f, 1.0f, 20.0f}, Vec3{42.0f, 1.0f, 22.0f}, EFFECT_ARROW},
    {6.8f, 6.8f, TEffectCallKind::BLAST, Vec3{40.0f, 0.5f, 14.0f}, {}, 0, 40.0f, 0.0f},
    {7.2f, 7.2f, TEffectCallKind::BLOW_APART, kFigure},
    {6.6f, 6.6f, TEffectCallKind::EFFECT, Vec3{30.0f, 0.5f, 24.0f}, Vec3{46.0f, 0.5f, 24.0f}, EFFECT_BLAST_TRAIL},
    {7.1f, 7.1f, TEffectCallKind::PICKUP, Vec3{40.0f, 0.5f, 8.0f}, {}, 0, 0.8f, 3.0f},
};

const THieViewEffectsScene kScenes[] = {
    // Watched from the grass south of the pond, over the car's stop, the flames and the roadside crate.
    {"particles", kParticleFamilies, kParticleCalls, kParticleCars, Vec3{-47.0f, 0.0f, -19.0f},
     Vec3{-52.0f, 10.0f, -32.0f}, Vec3{-38.0f, 0.0f, -8.0f}},
    // Watched from the grass south-east of the crash, the blast's front passing the camera.
    {"blasts", kBlastFamilies, kBlastCalls, kCrashCars, Vec3{52.0f, 0.0f, 30.0f}, Vec3{56.0f, 8.0f, 0.0f},
     Vec3{38.0f, 0.0f, 18.0f}, DEMO_STEAM_MODEL, DEMO_RESPAWN_POINTS},
};

// The crates of the crate drop that the world brings to rest (a larger pile outgrows the solver's rows
// and sinks through the floor): a row of five columns of four across the block's middle.
constexpr int32_t kCrates = 20;

// The pond's crate falls from this high over the pond's middle, a little north of it.
constexpr float kPondDropHeight = 0.5f;
constexpr float kPondDropZ = 4.0f;

// The demo pedestrian's hands, in its own frame (+z ahead): the weapon's and the explosive's.
constexpr Vec3 kThrowPoint{0.3f, 1.5f, 0.2f};
constexpr Vec3 kExplosiveThrowPoint{0.0f, 1.7f, 0.3f};

float U() { return float(rnd_Rand()) / 32768.0f; }

// Where the level's own objects are, as the asset searches name it.
constexpr const char* kBlockFolder = "assets\\tracks\\DemoCity";

// The body identifier of the figure's flying parts: none the pedestrian manager knows.
constexpr uint32_t kNoBody = 0;

const THieViewEffectsScene* FindScene(const std::string& name)
{
    for (const THieViewEffectsScene& s : kScenes)
        if (name == s.name)
            return &s;
    return nullptr;
}

float FrameTime(int32_t frame) { return float(double(frame) * HIEVIEW_FIXED_STEP); }

// The car of the scene: the car tool's scripted driver under the scene's own phases.
class TEffectsDriver : public TScriptedDriver
{
public:
    explicit TEffectsDriver(std::span<const THieViewCarPhase> phases)
        : TScriptedDriver(CARSIM_CAR_DESCRIPTOR, TCarsimScript::Throttle), m_Phases(phases)
    {
    }

    void ReadControls(float /*dt*/) override
    {
        const THieViewCarPhase* now = &m_Phases.front();
        for (const THieViewCarPhase& p : m_Phases)
            if (Time() >= p.from)
                now = &p;
        m_Car.m_Throttle = now->throttle;
        m_Car.m_Brake = 0.0f;
        m_Car.m_Steer = now->steer;
        m_Car.m_bHandbrake = now->handbrake ? 1 : 0;
        AutoShift();
    }

private:
    std::span<const THieViewCarPhase> m_Phases;
};

// The game state a replay's effects are stepped in, given back as it was.
class TReplayState
{
public:
    TReplayState() : m_State(kzGame::s_iGameState) { kzGame::s_iGameState = GAMESTATE_REPLAY; }
    ~TReplayState() { kzGame::s_iGameState = m_State; }
    TReplayState(const TReplayState&) = delete;
    TReplayState& operator=(const TReplayState&) = delete;

private:
    int32_t m_State;
};
}  // namespace

int hv_ParseEffectsOption(const std::string& arg, const char* value, THieViewOptions& options, std::string& error)
{
    THieViewEffectsOptions& o = options.effects;
    if (arg == "--effects")
    {
        if (!value || !FindScene(value))
        {
            error = "--effects needs a scene: " + hv_EffectsSceneNames();
            return -1;
        }
        o.scene = value;
        return 2;
    }
    if (arg == "--seed")
    {
        int32_t seed = 0;
        if (!core_ParseIntArg(value, 0, 2147483647, seed))
        {
            error = "--seed needs a whole number from 0 up";
            return -1;
        }
        o.seed = uint32_t(seed);
        return 2;
    }
    if (arg == "--count-at")
    {
        if (!core_ParseIntArg(value, 0, 100000000, o.countAt))
        {
            error = "--count-at needs a frame from 0 up";
            return -1;
        }
        return 2;
    }
    if (arg == "--replay")
    {
        o.replay = true;
        return 1;
    }
    return 0;
}

bool hv_CheckEffectsOptions(const THieViewOptions& options, std::string& error)
{
    const THieViewEffectsOptions& o = options.effects;
    if (o.scene.empty())
    {
        if (o.replay || o.countAt >= 0 || o.seed != THieViewEffectsOptions{}.seed)
        {
            error = "--seed, --count-at and --replay need --effects";
            return false;
        }
        return true;
    }
    if (options.frames == 0)
    {
        error = "--effects needs --frames: its calls come on the fixed frame clock";
        return false;
    }
    if (o.countAt >= options.frames)
    {
        error = "--count-at needs a frame of the run: below --frames";
        return false;
    }
    if (!options.screenshot.empty() && o.countAt < 0)
    {
        error = "--screenshot with --effects needs --count-at: the shot is taken at that frame";
        return false;
    }
    if (options.crates || !options.carScript.empty() || options.drive || options.editSplines || options.figure)
    {
        error = "--effects makes its own world: give it without --crates, --car, --drive, --edit-splines or --figure";
        return false;
    }
    return true;
}

std::string hv_EffectsSceneNames()
{
    std::string names;
    for (const THieViewEffectsScene& s : kScenes)
        names += (names.empty() ? "" : ", ") + std::string(s.name);
    return names;
}

THieViewEffects::THieViewEffects(const THieViewEffectsOptions& options)
    : m_Options(options), m_pScene(FindScene(options.scene)), m_pKeptStream(g_pReplayStream)
{
    if (!m_pScene)
        dbg_ThrowError("hieview: no effect scene \"%s\"", options.scene.c_str());
    // Every replay client of the scene registers with this stream; it outlives them all.
    m_pStream = std::make_unique<TReplayStream>(TReplayStream::DEFAULT_RING_SIZE);
    g_pReplayStream = m_pStream.get();
    // Each frame holds a record of the scene's own, so that no frame is left out of the ring for
    // being empty and the playback's time is every frame's.
    m_iTickChannel = m_pStream->AddChannel(TReplayChannelDesc{REPLAY_CHANNEL_EVENT, -1});
    kzGame::s_fLevelTime = 0.0f;
    g_CarGameValues.fGameTime = 0.0f;

    m_pWorld = std::make_unique<TDynsimScene>(kCrates);
    m_pCrateName = std::make_unique<TString>(DEMO_CRATE_BODY);
    m_pProp = MakeCrate(m_pScene->prop + Vec3{0.0f, 0.5f * DEMO_CRATE_SIZE, 0.0f});
    m_Pushed.assign(size_t(m_pWorld->Count()), false);
    m_pVolumes = std::make_unique<SpecialVolume>(GetAsset(DEMO_ENVIRONMENT_MESH), GetAsset(DEMO_ENVIRONMENT_HEADER));
    TDynamics::SetSpecialVolumes(m_pVolumes.get());
    m_pPond = hie_GetInstancedHierarchy(DEMO_POND_MODEL);

    g_pAssetMgr->PushSearchState();
    try
    {
        g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
        emitters_CreateLevelSet(&kzGame::s_fLevelTime);
        m_bEmitters = true;
        // The level's blast manager when the scene has a blast or a bomb; its fronts are watched from
        // a camera of the scene's own at the eye.
        for (const THieViewEffectCall& c : m_pScene->calls)
            if (!m_pBlasts && (c.kind == TEffectCallKind::BLAST || c.kind == TEffectCallKind::BIG_BOMB))
            {
                m_pBlasts = std::make_unique<BlastManager>();
                // The level's movable objects, of no placements, that the bomb is made from.
                m_pBombObjects = std::make_unique<MovableObjectManager>("", "", 1, "");
                m_pBlasts->SetObjects(m_pBombObjects.get());
                m_pCamera = std::make_unique<TCamera>();
                m_pCamera->m_position = m_pScene->eye;
            }
        if (m_pScene->steamNodes || m_pScene->respawnPoints)
            g_pAssetMgr->StartSearchingAt(kBlockFolder, true);
        if (m_pScene->steamNodes && SteamEmitterSet::s_pInstance)
            SteamEmitterSet::s_pInstance->LoadSteamNodes(GetAsset(m_pScene->steamNodes), 0, m_pScene->steamNodes);
        if (m_pScene->respawnPoints)
        {
            m_pRespawn = std::make_unique<SpawnSparkles>(m_pScene->respawnPoints);
            kzGame::s_pSpawnSparkles = m_pRespawn.get();
        }
        // The pedestrians' weapons, as the pedestrian manager loads them.
        g_pAssetMgr->StartSearchingAt("assets\\Animation", true);
        const GameOptions* game = g_pBleakDB ? g_pBleakDB->m_pOptions : nullptr;
        const char* type = game && !game->m_PedType.IsEmpty() ? game->m_PedType.c_str() : "Human";
        const TString weapon = TString::Format("%s_WeaponsDesc.txt", type);
        const TString explosive = TString::Format("%s_ExplosiveWeaponsDesc.txt", type);
        m_pWeapon = TQuadEmitter::s_pInstance->LoadShape(weapon.c_str());
        m_pExplosiveWeapon = TQuadEmitter::s_pInstance->LoadShape(explosive.c_str());
    }
    catch (...)
    {
        g_pAssetMgr->PopSearchState();
        throw;
    }
    g_pAssetMgr->PopSearchState();

    for (const THieViewSceneCar& c : m_pScene->cars)
    {
        auto car = std::make_unique<TEffectsDriver>(c.phases);
        Pose pose;
        const float half = 0.5f * c.heading;
        pose.q.Set(0.0f, std::sin(half), 0.0f, std::cos(half));
        pose.pos = c.start;
        car->SetPose(pose);
        m_Cars.push_back(std::move(car));
    }
    m_CallsDone.assign(m_pScene->calls.size(), false);

    // The crates' start poses seeded the sequence with their own seed; the scene's runs from here.
    rnd_Seed(m_Options.seed);
    m_pStream->BeginFrame(0.0f);
    m_pStream->WriteRecord(m_iTickChannel, &m_iSteps, sizeof m_iSteps);
}

THieViewEffects::~THieViewEffects()
{
    // The replay clients before their stream, the bodies before their world.
    m_pBlasts.reset();
    m_pBombObjects.reset();
    if (m_pRespawn)
        kzGame::s_pSpawnSparkles = nullptr;
    m_pRespawn.reset();
    m_pCamera.reset();
    m_Cars.clear();
    if (m_bEmitters)
        emitters_DeleteLevelSet();
    m_pPondCrate.reset();
    m_pProp.reset();
    TDynamics::SetSpecialVolumes(nullptr);
    m_pVolumes.reset();
    m_pWorld.reset();
    if (m_pPond)
        hie_ReleasInstancedHierarchy(DEMO_POND_MODEL);
    g_pReplayStream = m_pKeptStream;
    m_pStream.reset();
    kzGame::s_fLevelTime = 0.0f;
}

const Vec3& THieViewEffects::Eye() const { return m_pScene->eye; }
const Vec3& THieViewEffects::Look() const { return m_pScene->look; }

void THieViewEffects::Advance(int32_t frame)
{
    if (frame <= m_iFrame)
        return;
    m_iFrame = frame;
    const float now = FrameTime(frame);
    if (frame > 0)
    {
        // As the game's in-game frame: the level time on, the replay's frame closed and the next one
        // opened at it, the world's fixed steps, the car's frame work, the effects.
        kzGame::s_fLevelTime = now;
        m_pStream->EndFrame();
        m_pStream->BeginFrame(now);
        m_pStream->WriteRecord(m_iTickChannel, &frame, sizeof frame);
        while (float(m_iSteps + 1) * kStep <= now)
            Step();
        m_fBetween = (now - float(m_iSteps) * kStep) / kStep;
        for (const auto& car : m_Cars)
            car->Simulate(kFrameStep, m_fBetween, now);
        if (m_pBombObjects)
            m_pBombObjects->Update(kFrameStep, m_fBetween);
        StepBlasts(kFrameStep);
        if (m_pRespawn)
            m_pRespawn->Update(kFrameStep);
    }
    kzGame::StepEffects(frame > 0 ? kFrameStep : 0.0f);
    if (frame == m_Options.countAt)
        PrintCounts("record");
}

void THieViewEffects::Step()
{
    RunCalls(float(m_iSteps) * kStep);
    for (const auto& car : m_Cars)
        car->Update(kStep);
    // The thrown weapons' segments for this step's hit test, at the level time as the game gives it.
    if (TQuadEmitter::s_pInstance)
        TQuadEmitter::s_pInstance->StepPhysics(kzGame::s_fLevelTime, kStep);
    m_pProp->Step(kStep);
    if (m_pPondCrate)
        m_pPondCrate->Step(kStep);
    if (m_pBombObjects)
        m_pBombObjects->StepPhysics(kStep);
    m_pWorld->Step();
    ++m_iSteps;
    g_CarGameValues.fGameTime = float(m_iSteps) * kStep;
    NoteCratesPushed();
}

void THieViewEffects::RunCalls(float stepStart)
{
    for (size_t i = 0; i < m_pScene->calls.size(); ++i)
    {
        const THieViewEffectCall& c = m_pScene->calls[i];
        if (m_CallsDone[i] || stepStart < c.from)
            continue;
        switch (c.kind)
        {
        case TEffectCallKind::BOTTLE:
            Throw(c.at, false);
            break;
        case TEffectCallKind::BOMB:
            Throw(c.at, true);
            break;
        case TEffectCallKind::POND_CRATE:
            DropIntoPond();
            break;
        case TEffectCallKind::DEBRIS:
            BreakProp();
            break;
        case TEffectCallKind::SPARKS:
            if (stepStart < c.until)
            {
                SparkProp();
                continue;
            }
            break;
        case TEffectCallKind::BLAST:
            if (m_pBlasts)
                m_pBlasts->AddBlast(c.at, c.strength);
            break;
        case TEffectCallKind::BLOW_APART:
            BlowApart(c.at);
            break;
        case TEffectCallKind::EFFECT:
            if (TEffectManager::s_pInstance)
                TEffectManager::s_pInstance->Spawn(c.type, c.at, c.to);
            break;
        case TEffectCallKind::BIG_BOMB:
            if (m_pBlasts)
                m_pBlasts->DropBigBomb(c.at, c.strength, c.seconds);
            break;
        case TEffectCallKind::PICKUP:
            if (g_pLevelPickupSparkles)
                g_pLevelPickupSparkles->Spawn(c.at, c.strength, int32_t(c.seconds));
            break;
        }
        m_CallsDone[i] = true;
    }
}

// A thrower at `feet` facing the car: the aim leads the car by a second; the bottle flies at one and
// a half times the aim, a little off, at most 17 a second, with 1.5 more upwards and a spin; the bomb
// at the aim, at most 6 a second, with 5 more upwards. Both live four seconds unless they strike.
void THieViewEffects::Throw(const Vec3& feet, bool explosive)
{
    TQuadEmitter* emitter = TQuadEmitter::s_pInstance;
    const TRigidBody* car = m_Cars.front()->m_Car.m_pBody;
    if (!emitter || !car)
        return;
    const Vec3 aim = (car->m_pose.pos - feet) + car->m_velocity;
    Vec3 heading = aim;
    if (!explosive)
    {
        const float r1 = U();
        const float r2 = U();
        heading = aim - Vec3{r1, 0.0f, r2};
    }
    // The thrower turns to face the heading: its +z onto the heading's ground direction.
    const float yaw = std::atan2(heading.x, heading.z);
    const float s = std::sin(yaw), c = std::cos(yaw);
    const Vec3& hand = explosive ? kExplosiveThrowPoint : kThrowPoint;
    const Vec3 release = feet + Vec3{hand.x * c + hand.z * s, hand.y, -hand.x * s + hand.z * c};
    const float scale = explosive ? 1.0f : 1.5f;
    const float top = explosive ? 6.0f : 17.0f;
    Vec3 velocity = heading * scale;
    const float speed = velocity.Length();
    if (speed > top)
        velocity = velocity * (top / speed);
    velocity.y += explosive ? 5.0f : 1.5f;
    const float spin = explosive ? 0.78f : U() * std::numbers::pi_v<float>;
    const float birth = kzGame::s_fLevelTime;
    emitter->Emit(explosive ? m_pExplosiveWeapon : m_pWeapon, birth, birth + 4.0f, release, velocity, spin);
}

// Three to five pieces from where the crate was before this step, each of a cell of the atlas, thrown
// up and out from the crate's own motion.
void THieViewEffects::BreakProp()
{
    TDebrisEmitter* debris = TDebrisEmitter::s_pInstance;
    if (!debris)
        return;
    const int32_t pieces = int32_t(3.0f * (U() + 1.0f));
    for (int32_t i = 0; i < pieces; ++i)
    {
        const int32_t index = int32_t(16.0f * U());
        const float x = 4.0f * U() - 2.0f;
        const float y = 3.0f * (U() + 1.0f);
        const float z = 4.0f * U() - 2.0f;
        debris->Spawn(m_pProp->m_prevPose.pos, m_pProp->m_velocity + Vec3{x, y, z}, std::numbers::pi_v<float>, index);
    }
}

void THieViewEffects::SparkProp()
{
    if (TSparkEmitter::s_pInstance)
        TSparkEmitter::s_pInstance->Spawn(m_pProp->m_pose.pos, Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 10.0f, 0.0f}, 1.0f,
                                          1.0f, 0);
}

// What a pedestrian standing at `feet` leaves when blown apart: its flying parts (of no body the
// pedestrian manager knows, so drawn as their drops), the burst of blood-splatter chunks and one of
// bloody chunks, both of the size a body thrown at some 22 a second bleeds (0.5), and the blood pool
// it lies in.
void THieViewEffects::BlowApart(const Vec3& feet)
{
    const float now = kzGame::s_fLevelTime;
    const Vec3 body = feet + Vec3{0.0f, 1.0f, 0.0f};
    if (BloodSplatterManager* parts = g_pBloodSplatterManager)
        for (int32_t part = 0; part <= 10; ++part)
        {
            if (part == 1)
                continue;
            const Vec3 spin{6.0f * U() - 3.0f, 6.0f * U() - 3.0f, 6.0f * U() - 3.0f};
            Mat34 m;
            m.SetIdentity();
            m.pos = body + Vec3{0.0f, 0.08f * float(part - 5), 0.0f};
            Vec3 v{6.0f * U() - 3.0f, 6.0f * U() - 3.0f, 6.0f * U() - 3.0f};
            v.y += 2.5f;
            parts->Spawn(now, 3.0f, m, v, spin, kNoBody, part);
        }
    if (g_pSplatterChunks)
        g_pSplatterChunks->Spawn(now, now + 0.5f, body, Vec3{0.0f, 0.2f, 0.0f}, 2.0f, 0.5f, 20);
    if (g_pBloodyChunks)
        g_pBloodyChunks->Spawn(now, now + 0.5f, body, Vec3{0.0f, 0.2f, 0.0f}, 2.0f, 0.5f, 20);
    if (TOilSpillEmitter::s_pInstance)
        TOilSpillEmitter::s_pInstance->Spawn(nullptr, feet + Vec3{0.0f, 0.5f, 0.0f}, 0xFFFFFFFFu, 0xFF800000u, 0.2f,
                                             0.6f, 1.5f);
}

// The fronts grow as the scene's camera sees them and reach both cars: a car reached prints the speed
// the front gave it, the camera passed the sound's volume and its shake.
void THieViewEffects::StepBlasts(float dt)
{
    if (!m_pBlasts)
        return;
    TFrame* keptCamera = kzGame::s_pCurrentCamera;
    kzGame::s_pCurrentCamera = m_pCamera.get();
    std::vector<int32_t> fallout;
    for (int32_t w = 0; w < m_pBlasts->NumWaves(); ++w)
        fallout.push_back(m_pBlasts->Wave(w)->falloutStarted);
    m_pBlasts->Update(m_pCamera->m_position, dt, nullptr);
    for (int32_t w = 0; w < m_pBlasts->NumWaves(); ++w)
    {
        const BlastWave& wave = *m_pBlasts->Wave(w);
        const bool before = size_t(w) < fallout.size() && fallout[size_t(w)];
        if (wave.falloutStarted && !before)
            std::printf("blast: camera volume=%.3f shake=%.3f fallout=%d\n", double(wave.intensity),
                        double(m_pCamera->m_ShakeAmplitude), int(wave.falloutStarted));
    }
    for (size_t i = 0; i < m_Cars.size(); ++i)
    {
        TRigidBody* body = m_Cars[i]->m_Car.m_pBody;
        if (!body)
            continue;
        bool reached = false;
        for (int32_t w = 0; w < m_pBlasts->NumWaves(); ++w)
        {
            const BlastWave& wave = *m_pBlasts->Wave(w);
            reached = reached || wave.Reaches((body->m_pose.pos - wave.centre).Length());
        }
        const Vec3 v = body->m_velocity;
        m_pBlasts->ApplyToCar(m_Cars[i].get());
        if (reached)
            std::printf("blast: car=%d dv=%.3f\n", int(i), double((body->m_velocity - v).Length()));
    }
    std::fflush(stdout);
    kzGame::s_pCurrentCamera = keptCamera;
}

std::unique_ptr<TRigidBody> THieViewEffects::MakeCrate(const Vec3& at) const
{
    const TBuffer block = GetAsset(DEMO_CRATE_BODY);
    auto crate = std::make_unique<TRigidBody>();
    crate->InitFromDesc(block.GetData(), block.Size(), DEMO_CRATE_BODY);
    crate->m_pName = m_pCrateName.get();
    Pose pose;
    pose.q.Set(0.0f, 0.0f, 0.0f, 1.0f);
    pose.pos = at;
    crate->SetPose(pose);
    crate->Activate();
    return crate;
}

// The demo pond is a surface over the grass, with no basin in the block's collision: its crate passes
// through the ground there and sinks through the water under the surface.
void THieViewEffects::DropIntoPond()
{
    if (m_pPondCrate)
        return;
    m_pPondCrate = MakeCrate(
        Vec3{DEMO_POND_CENTRE[0], DEMO_POND_CENTRE[1] + kPondDropHeight, DEMO_POND_CENTRE[2] + kPondDropZ});
    m_pPondCrate->SetWorldCollision(false);
    // Waterlogged: it neither floats nor sinks faster than it came in.
    m_pPondCrate->m_buoyancy = m_pPondCrate->m_mass * 9.81f;
}

void THieViewEffects::NoteCratesPushed()
{
    for (int32_t i = 0; i < m_pWorld->Count(); ++i)
        if (m_pWorld->Crate(i).m_hitKind == RB_HIT_EXPLOSION)
            m_Pushed[size_t(i)] = true;
}

void THieViewEffects::DrawCrate(TRender& render, TRigidBody& crate, float between) const
{
    Pose pose = crate.m_modelPose;
    if (crate.IsSimulated() && m_iSteps > 0)
    {
        crate.Interpolate(between);
        pose = crate.m_renderModelPose;
    }
    Mat34 m;
    pose.GetMatrix(&m);
    render.SetWorldMatrix(m);
    crate.m_pShape->DebugDraw();
}

void THieViewEffects::Draw(TRender& render)
{
    render.SetWorldIdentity();
    if (m_pPond)
        m_pPond->Draw(0, VIS_PARTIAL | CLIP_ALL);
    for (int32_t i = 0; i < m_pWorld->Count(); ++i)
        DrawCrate(render, m_pWorld->Crate(i), m_fBetween);
    DrawCrate(render, *m_pProp, m_fBetween);
    if (m_pPondCrate)
        DrawCrate(render, *m_pPondCrate, m_fBetween);
    render.SetWorldIdentity();
    for (const auto& car : m_Cars)
    {
        car->Draw();
        render.SetWorldIdentity();
    }
    if (m_pBombObjects)
    {
        m_pBombObjects->Draw();
        render.SetWorldIdentity();
    }
    if (m_pBlasts)
    {
        m_pBlasts->Draw();
        render.SetWorldIdentity();
    }
    if (m_pRespawn)
    {
        m_pRespawn->Draw();
        render.SetWorldIdentity();
    }
    kzGame::DrawEffects();
    render.SetWorldIdentity();
}

std::vector<std::string> THieViewEffects::CountLines(const char* pass) const
{
    TEmitterFamilyCount particles[EMITTER_FAMILY_COUNT];
    emitters_CountLive(kzGame::s_fLevelTime, particles);
    TEmitterFamilyCount wreck[EMITTER_WRECK_FAMILY_COUNT];
    emitters_CountWreckLive(kzGame::s_fLevelTime, wreck);
    const std::span<const TEmitterFamilyCount> lists[] = {particles, wreck};
    std::vector<std::string> lines;
    for (const char* family : m_pScene->families)
    {
        int32_t live = 0;
        for (const std::span<const TEmitterFamilyCount> counts : lists)
            for (const TEmitterFamilyCount& c : counts)
                if (std::strcmp(c.family, family) == 0)
                    live = c.live;
        char line[128];
        std::snprintf(line, sizeof line, "effects: %s %s live=%d", pass, family, int(live));
        lines.push_back(line);
    }
    return lines;
}

void THieViewEffects::PrintCounts(const char* pass) const
{
    for (const std::string& line : CountLines(pass))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void THieViewEffects::Finish(int32_t frames)
{
    int32_t pushed = 0;
    for (const bool p : m_Pushed)
        pushed += p ? 1 : 0;
    std::printf("crates: pushed=%d\n", int(pushed));
    std::fflush(stdout);
    if (!m_Options.replay || frames < 1)
        return;
    // Playback from the newest frame back to the first, then on to the last again: the effects
    // stepped with the playback time in the replay's order, the emitters fed by the stream.
    TReplayState replay;
    m_pStream->SetMode(REPLAY_MODE_PLAYBACK);
    PlayPass(-1, frames, "backward");
    PlayPass(1, frames, "forward");
}

void THieViewEffects::PlayPass(int32_t direction, int32_t frames, const char* pass)
{
    m_pStream->SetDirection(direction);
    for (int32_t i = 0; i < frames; ++i)
    {
        const int32_t frame = direction < 0 ? frames - 1 - i : i;
        const float t = FrameTime(frame);
        m_pStream->PlayTo(t);
        kzGame::s_fLevelTime = t;
        kzGame::StepEffects(0.0f);
        if (frame == m_Options.countAt)
            PrintCounts(pass);
    }
}
