// The in-game frame on the recording renderer: the sky clear, the track fog, the camera's far
// distance, the effect families' detail gates, the underwater and warp effects, the overlays by
// state and a frame without a camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/hud/HudMessages.h"
#include "ai/ArticulatedBridge.h"
#include "ai/MovableObjectManager.h"
#include "ai/Pathfollower.h"
#include "ai/TAIDroneManager.h"
#include "Core/hud/THud.h"
#include "Core/hud/TRadar.h"
#include "Core/hud/ChatDisplay.h"
#include "ai/PedManager.h"
#include "ai/PedNav.h"
#include "effects/BlastManager.h"
#include "effects/LevelEmitters.h"
#include "effects/SteamEmitterSet.h"
#include "effects/BloodSplatterManager.h"
#include "effects/ExplodeAnimManager.h"
#include "effects/SpawnSparkles.h"
#include "effects/TBubbleEmitter.h"
#include "effects/TChunkEmitter.h"
#include "effects/TDebrisEmitter.h"
#include "effects/TEffectManager.h"
#include "effects/TFlameEmitter.h"
#include "effects/TLensFlare.h"
#include "effects/TOilSpillEmitter.h"
#include "effects/TPickupSparkleEmitter.h"
#include "effects/TQuadEmitter.h"
#include "effects/TShardEmitter.h"
#include "effects/TSkidMarks.h"
#include "effects/TSmokeEmitter.h"
#include "effects/TSparkEmitter.h"
#include "effects/TSplashEmitter.h"
#include "effects/Weather.h"
#include "Core/game/GameFrame.h"
#include "Core/game/GameLevel.h"
#include "Network/NetGame.h"
#include "gamedata/BleakDB.h"
#include "gamedata/GameOptions.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/math/SpecialVolume.h"
#include "library/math/TFrame.h"
#include "library/render/font/TFont.h"
#include "library/sound/CDAudio.h"
#include "library/scene/HierarchyWriter.h"
#include "library/scene/THierarchy.h"
#include "rules/Mission.h"
#include "rules/PowerupManager.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/QuietNetGame.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tests/core_game/GameCoreFixture.h"
#include "tests/dynamics/DynamicsTestUtil.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoBlood.h"

namespace
{
// Notes what a frame asks of the renderer, together with the renderer's state at that moment,
// because the state has usually moved on by the time a test looks. Some overrides pass the call on
// to RecordingRender; the clear values, fog range, viewport fill and 2D rectangles are noted here
// and go no further. The hooks are plain function pointers, which cannot capture, so what they see
// goes into the globals g_Drawn and g_Calls.
class FrameRecorder : public RecordingRender
{
public:
    struct Fog
    {
        float start, end;
    };
    std::vector<uint32_t> clearColours;  // the clear colour at each colour clear
    std::vector<uint32_t> clears;        // the flags of each clear
    std::vector<Fog> fogRanges;
    std::vector<std::vector<uint32_t>> fills;
    std::vector<Mat44> postProjections;
    // The last colour given to SetClearValues. Forget leaves it alone, as a renderer would keep
    // it, so a frame that clears without setting a colour is recorded with the older one.
    uint32_t clearColour = 0;
    struct MeshDraw
    {
        Mat34 world;
        uint32_t state;
        uint32_t renderFlags;
        float nearPlane, farPlane;
    };
    std::vector<MeshDraw> meshDraws;

    bool DrawMesh(const TMeshRecord* record, uint32_t hint) override
    {
        // The matrix, flags and planes are read before the base class draws, so each entry holds
        // what this mesh was drawn under, not what the frame ended with.
        MeshDraw d;
        GetWorldMatrix(&d.world);
        d.state = GetRequestedPair().flags;
        d.renderFlags = GetRenderFlags();
        d.nearPlane = GetNearPlane();
        d.farPlane = GetFarPlane();
        meshDraws.push_back(d);
        return RecordingRender::DrawMesh(record, hint);
    }

    void SetClearValues(uint32_t colour, float, uint32_t) override { clearColour = colour; }
    void Clear(uint32_t flags) override
    {
        clears.push_back(flags);
        // Bit 2 clears the colour and bit 1 the depth, so a clear with flags 1 is listed in clears
        // but adds nothing to clearColours.
        if (flags & 2)
            clearColours.push_back(clearColour);
        RecordingRender::Clear(flags);
    }
    void SetFogRange(float start, float end) override { fogRanges.push_back({start, end}); }
    // The four corner colours are copied, since the caller passes only a pointer to them.
    void FillViewport(const uint32_t* colours) override { fills.emplace_back(colours, colours + 4); }
    void SetPostProjectionMatrix(const Mat44& post) override
    {
        postProjections.push_back(post);
        RecordingRender::SetPostProjectionMatrix(post);
    }
    // The weather, the lens flare, the display and the typewriter read the sort mode as they start
    // to draw: the state then, and the test's own note of it.
    std::vector<uint32_t> sortStates;
    void (*onSortMode)(uint32_t state) = nullptr;
    int32_t GetSortMode() override
    {
        // The state is stored before the hook runs, so sortStates holds one entry for each read of
        // the sort mode whether a hook is set or not.
        sortStates.push_back(GetState());
        if (onSortMode != nullptr)
            onSortMode(GetState());
        return RecordingRender::GetSortMode();
    }
    // Every world matrix set, with the render flags then.
    void (*onWorld)(const Mat34& world, uint32_t renderFlags) = nullptr;
    void SetWorldMatrix(const Mat34& world) override
    {
        if (onWorld != nullptr)
            onWorld(world, GetRenderFlags());
        RecordingRender::SetWorldMatrix(world);
    }
    // Every polygon list drawn, by the state it is drawn in.
    void (*onPolygons)(uint32_t state) = nullptr;
    void DrawPolygons(const void* data, int32_t count) override
    {
        if (onPolygons != nullptr)
            onPolygons(GetRequestedPair().flags);
        RecordingRender::DrawPolygons(data, count);
    }
    // The lens flare draws on hardware renderers only.
    bool software = true;
    bool IsSoftware() override { return software; }
    // The glyphs drawn, read back from their texture u (a test glyph's u is its character / 256).
    std::string glyphs;
    void DrawRect2D(float, float, float, float, const void* corners) override
    {
        // The first corner's u is the float at byte 4 of the untyped corner data. Rounding undoes
        // the six decimals the font file is written with: '!' is 33, written as 0.128906, which
        // times 256 gives 32.99994 and so 33 again.
        float u = 0.0f;
        std::memcpy(&u, static_cast<const uint8_t*>(corners) + 4, sizeof u);
        glyphs += char(int(std::lround(u * 256.0f)));
    }
    // The screen quads by their centres, with the view, the projection and the viewport they were
    // drawn under.
    struct ScreenQuad
    {
        float cx, cy, depth, farPlane;
        Mat44 viewProjection;
        float scaleX, scaleY, offsetX, offsetY;
    };
    std::vector<ScreenQuad> screenQuads;
    void DrawScreenQuad(float x, float y, float depth, float width, float height, const void* corners) override
    {
        // The position given is the quad's corner, so half the size is added to get the centre: x
        // = 310 with width 20 is kept as 320.
        ScreenQuad q{x + width * 0.5f, y + height * 0.5f, depth, GetFarPlane(), {}, GetViewportScaleX(),
                     GetViewportScaleY(), GetViewportOffsetX(), GetViewportOffsetY()};
        Mat44 view;
        GetViewMatrix()->GetMat44(&view);
        // View times projection, for points written as row vectors; OnScreen multiplies in that
        // order.
        view.Multiply(&q.viewProjection, *GetProjectionMatrix());
        screenQuads.push_back(q);
        RecordingRender::DrawScreenQuad(x, y, depth, width, height, corners);
    }
    // Empties the recorded lists so that the next frame is judged alone. The hooks, the software
    // switch and the current clear colour stay as they were, so a test has to set those back
    // itself if it wants them changed.
    void Forget()
    {
        screenQuads.clear();
        sortStates.clear();
        glyphs.clear();
        clearColours.clear();
        clears.clear();
        fogRanges.clear();
        fills.clear();
        postProjections.clear();
        meshDraws.clear();
    }
};

// What the hooks saw, in order.
std::vector<int32_t> g_Drawn;
std::vector<std::string> g_Calls;

// The level's weather, a real field: its draw is noted where it reads the sort mode.
class LevelWeather
{
public:
    // The hook notes every read of the sort mode as weather, so this class only suits tests
    // without a display or lens flare, which read it too. It also takes the place of any hook set
    // before it.
    explicit LevelWeather(FrameRecorder& render) : m_Render(render)
    {
        m_Render.onSortMode = [](uint32_t) { g_Drawn.push_back(EFFECT_WEATHER); };
    }
    // The hook is taken out here so that reads of the sort mode after the weather is gone are no
    // longer noted as weather.
    ~LevelWeather() { m_Render.onSortMode = nullptr; }
    LevelWeather(const LevelWeather&) = delete;
    LevelWeather& operator=(const LevelWeather&) = delete;

private:
    FrameRecorder& m_Render;
    TWeather m_Weather{"Rain.txt"};
    ScopedGlobal<TWeather*> m_Use{g_pWeather, &m_Weather};
};

// A family of the game whose draw is noted before it draws.
template <class Family, int32_t N>
class Noted : public Family
{
public:
    using Family::Family;
    // The note is made first and the real Draw still runs, so the family leaves the renderer as it
    // would in the game.
    void Draw() override
    {
        g_Drawn.push_back(N);
        Family::Draw();
    }
};

// The families the frame draws itself, each a real emitter in its class's instance pointer.
constexpr int32_t kGameFamilies[] = {EFFECT_DEBRIS, EFFECT_QUADS, EFFECT_SMOKE, EFFECT_SMOKE2,
                                     EFFECT_MISC_PARTICLES, EFFECT_FLAMES, EFFECT_FIRE, EFFECT_SPARKS,
                                     EFFECT_SPLASHES, EFFECT_BUBBLES, EFFECT_SHARDS, EFFECT_TYRE_MARKS,
                                     EFFECT_PICKUP_SPARKLES, EFFECT_SPILLS, EFFECT_STEAM, EFFECT_MANAGER,
                                     EFFECT_EXPLODE_ANIMS, EFFECT_BLOOD_SPLATTER, EFFECT_SPLATTER_CHUNKS,
                                     EFFECT_BLOODY_CHUNKS};

// Gives the level one small real emitter for each of the frame's own families, for as long as the
// object lives. The order of the members matters: each ScopedGlobal comes after the emitter it
// points to, and since members are destroyed in reverse, the game's pointer is put back before its
// emitter dies.
class LevelFamilies
{
public:
    LevelFamilies() = default;
    LevelFamilies(const LevelFamilies&) = delete;
    LevelFamilies& operator=(const LevelFamilies&) = delete;

private:
    // Declared first because the emitters below are handed its address and must not outlive it.
    float m_fClock = 0.0f;
    Noted<TDebrisEmitter, EFFECT_DEBRIS> m_Debris{&m_fClock, "Debris", 4};
    Noted<TQuadEmitter, EFFECT_QUADS> m_Quads{&m_fClock, 4};
    ScopedGlobal<TDebrisEmitter*> m_UseDebris{TDebrisEmitter::s_pInstance, &m_Debris};
    ScopedGlobal<TQuadEmitter*> m_UseQuads{TQuadEmitter::s_pInstance, &m_Quads};
    Noted<TSmokeEmitter, EFFECT_SMOKE> m_Smoke{4};
    Noted<TSmokeEmitter2, EFFECT_SMOKE2> m_SlowSmoke{4};
    Noted<TMiscParticles, EFFECT_MISC_PARTICLES> m_Misc{4};
    Noted<TFlameEmitter, EFFECT_FLAMES> m_Flames{&m_fClock, 4};
    Noted<TFireEmitter, EFFECT_FIRE> m_Fire{&m_fClock, 4};
    ScopedGlobal<TSmokeEmitter*> m_UseSmoke{TSmokeEmitter::s_pInstance, &m_Smoke};
    ScopedGlobal<TSmokeEmitter2*> m_UseSlowSmoke{TSmokeEmitter2::s_pInstance, &m_SlowSmoke};
    ScopedGlobal<TMiscParticles*> m_UseMisc{TMiscParticles::s_pInstance, &m_Misc};
    ScopedGlobal<TFlameEmitter*> m_UseFlames{TFlameEmitter::s_pInstance, &m_Flames};
    ScopedGlobal<TFireEmitter*> m_UseFire{TFireEmitter::s_pInstance, &m_Fire};
    Noted<TSparkEmitter, EFFECT_SPARKS> m_Sparks{4};
    Noted<TSplashEmitter, EFFECT_SPLASHES> m_Splashes{&m_fClock, 4};
    Noted<TBubbleEmitter, EFFECT_BUBBLES> m_Bubbles{&m_fClock, 4};
    ScopedGlobal<TSparkEmitter*> m_UseSparks{TSparkEmitter::s_pInstance, &m_Sparks};
    ScopedGlobal<TSplashEmitter*> m_UseSplashes{TSplashEmitter::s_pInstance, &m_Splashes};
    ScopedGlobal<TBubbleEmitter*> m_UseBubbles{TBubbleEmitter::s_pInstance, &m_Bubbles};
    Noted<TShardEmitter, EFFECT_SHARDS> m_Shards{&m_fClock, 4};
    Noted<TSkidMarks, EFFECT_TYRE_MARKS> m_Marks;
    Noted<TPickupSparkleEmitter, EFFECT_PICKUP_SPARKLES> m_PickupSparkles{&m_fClock, 4};
    Noted<TOilSpillEmitter, EFFECT_SPILLS> m_Spills{4, "Human_Blood_Spill"};
    Noted<SteamEmitterSet, EFFECT_STEAM> m_Steam{"FlaresFx", 4};
    ScopedGlobal<TShardEmitter*> m_UseShards{TShardEmitter::s_pInstance, &m_Shards};
    ScopedGlobal<TSkidMarks*> m_UseMarks{TSkidMarks::s_pInstance, &m_Marks};
    ScopedGlobal<TPickupSparkleEmitter*> m_UsePickupSparkles{g_pLevelPickupSparkles, &m_PickupSparkles};
    ScopedGlobal<TOilSpillEmitter*> m_UseSpills{TOilSpillEmitter::s_pInstance, &m_Spills};
    ScopedGlobal<SteamEmitterSet*> m_UseSteam{SteamEmitterSet::s_pInstance, &m_Steam};
    Noted<TEffectManager, EFFECT_MANAGER> m_Effects;
    ScopedGlobal<TEffectManager*> m_UseEffects{TEffectManager::s_pInstance, &m_Effects};
    // Their descriptions are the demo's.
    Noted<ExplodeAnimManager, EFFECT_EXPLODE_ANIMS> m_Explosions{4, "ExplodeAnim.txt"};
    Noted<BloodSplatterManager, EFFECT_BLOOD_SPLATTER> m_BodyParts{"Human_BloodSplatter.txt", &m_fClock, 4};
    // This and the next member are of the same class, so the class has no single instance pointer
    // for them: they are told apart by their own globals in the game and by the family number of
    // Noted in g_Drawn.
    Noted<TChunkEmitter, EFFECT_SPLATTER_CHUNKS> m_SplatterChunks{"Human_BloodSplatter.txt", &m_fClock, 4, 8};
    Noted<TChunkEmitter, EFFECT_BLOODY_CHUNKS> m_BloodyChunks{"Human_BloodyChunks.txt", &m_fClock, 4, 8};
    ScopedGlobal<ExplodeAnimManager*> m_UseExplosions{ExplodeAnimManager::s_pInstance, &m_Explosions};
    ScopedGlobal<BloodSplatterManager*> m_UseBodyParts{g_pBloodSplatterManager, &m_BodyParts};
    ScopedGlobal<TChunkEmitter*> m_UseSplatterChunks{g_pSplatterChunks, &m_SplatterChunks};
    ScopedGlobal<TChunkEmitter*> m_UseBloodyChunks{g_pBloodyChunks, &m_BloodyChunks};
};

void ClearLevelObjects();

// The radar and the chat display note their draws.
class RadarStandIn : public TRadar
{
public:
    // Draws nothing and puts the mode in the note, so a test can tell the small radar ("radar 0")
    // from the full map ("radar 1").
    void Draw(int32_t, int32_t, int32_t, int32_t, const Pose&, int32_t mode) override
    {
        g_Calls.push_back("radar " + std::to_string(mode));
    }
};
class ChatStandIn : public ChatDisplay
{
public:
    ChatStandIn() : ChatDisplay(nullptr, "none") {}
    void DrawInput(const int32_t*) override { g_Calls.push_back("chat input"); }
    void DrawLines(const int32_t*) override { g_Calls.push_back("chat lines"); }
};
// The mode's two draws noted; its rules do nothing.
class RecordingNetGame : public QuietNetGame
{
public:
    void Draw() override { g_Calls.push_back("net game"); }
    void DrawScoreSheet() override { g_Calls.push_back("score sheet"); }
};

// Renders real in-game frames over a small level written to a temporary folder: a database, a
// track, a camera and FrameRecorder as the renderer. Each test starts in GAMESTATE_INGAME with no
// sky, water, shadow or level objects and adds only what it looks at. The base fixture is set up
// first and taken down last, because its clock, task list and timer list serve the frames in
// between.
class GameFrameTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        m_Folders.WriteSmallestDatabase("OPTIONS END");
        // Every volume type gets zeros and NONE, a table that is complete but neutral.
        SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
        for (SpecialVolumeTypeText& t : types)
            t = SpecialVolumeTypeText{{0.0f, 0.0f, 0.0f, 0.0f}, {"NONE", "NONE", "NONE"}};
        const std::string table = SpecialVolume_WriteTypeTable(types);
        m_Folders.WriteGame("assets/specvol.txt", std::vector<uint8_t>(table.begin(), table.end()));
        // The effect manager's arrow.
        for (const TDemoFile& f : demo_BuildBlastFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        // The explosions' and the blood's descriptions, and the respawn points out of the block's folder
        // (which would make the database look for its track).
        for (const TDemoFile& f : demo_BuildBloodFiles())
            if (f.path.rfind("assets/stuff/", 0) == 0)
                m_Folders.WriteGame(f.path, f.bytes);
            else if (f.path == std::string(DEMO_CITY_FOLDER) + "/" + DEMO_RESPAWN_POINTS)
                m_Folders.WriteGame(std::string("assets/") + DEMO_RESPAWN_POINTS, f.bytes);
        // One square ten units in front of the camera, for the sky, the water and the shadow.
        std::vector<uint8_t> square;
        // The normals point along +z, back at a camera that stands at the origin and looks down
        // -z, so the square at z = -10 lies in its view.
        const Vec3 up{0.0f, 0.0f, 1.0f};
        hie_AppendPolygonListMesh(square, {{THieMeshVertex{{-1.0f, -1.0f, -10.0f}, up, 0xFFFFFF, 0.0f, 0.0f},
                                            THieMeshVertex{{1.0f, -1.0f, -10.0f}, up, 0xFFFFFF, 0.0f, 0.0f},
                                            THieMeshVertex{{1.0f, 1.0f, -10.0f}, up, 0xFFFFFF, 0.0f, 0.0f},
                                            THieMeshVertex{{-1.0f, 1.0f, -10.0f}, up, 0xFFFFFF, 0.0f, 0.0f}}});
        m_Folders.WriteGame("assets/square.msh", square);
        THieWriteDesc desc;
        desc.meshCount = 1;
        desc.meshNames = {"square.msh"};
        desc.nodes = {THieWriteDesc::Node{HNODE_GROUP, 0, 1, -1}, THieWriteDesc::Node{HNODE_MESH, 0, -1, -1}};
        const std::string hie = hie_WriteDescriptor(desc);
        m_Folders.WriteGame("assets/square.hie", std::vector<uint8_t>(hie.begin(), hie.end()));
        // A bridge of one plank of the square at x = 700 and a follower of the square without a path.
        const auto text = [&](const char* name, const std::string& t) {
            m_Folders.WriteGame(std::string("assets/") + name, std::vector<uint8_t>(t.begin(), t.end()));
        };
        m_Folders.WriteGame("assets/plank.dcol", dyntest::BodyBlock(10.0f, Vec3{5.0f, 0.1f, 1.0f}));
        text("bridge.txt", "\"square.hie\" \"plank.dcol\" 1 700 0 0 700 0 2 2.0\n");
        text("bridges.txt", "1 \"bridge.txt\"\n");
        text("followers.txt", "1 \"square.hie\" \"none\" \"none\" 1.0 0 0 1.0 0 1 0\n");
        // A weather field of 300 drops, and a font whose glyphs say their characters.
        const std::string rain = "2 300 25 0.5 1 12 0.25";
        m_Folders.WriteGame("assets/Rain.txt", std::vector<uint8_t>(rain.begin(), rain.end()));
        std::string font;
        // Each printable character gets its own strip of u, starting at its code divided by 256,
        // which is what DrawRect2D of the recorder turns back into text.
        for (int c = 32; c < 127; ++c)
            font += std::to_string(c) + " " + std::to_string(c / 256.0) + " 0.0 " + std::to_string((c + 1) / 256.0) +
                    " 0.1 8 16\n";
        font += "-1\n";
        m_Folders.WriteGame("assets/TestFont.ftc", std::vector<uint8_t>(font.begin(), font.end()));
        // All the files above are written before the folder is mounted, and the database and the
        // track are made only after it, since they are read through the mount. A new asset for
        // this fixture belongs above this line.
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        m_pDb = std::make_unique<BleakDB>("Options.txt");
        // The database and renderer pointers found here are kept and put back by TearDown, so
        // another test in the same program does not inherit pointers to this fixture's members.
        m_pSavedDb = g_pBleakDB;
        g_pBleakDB = m_pDb.get();
        m_pTrack = std::make_unique<TrackInfo>("Only.txt");
        kzGame::s_pTrack = m_pTrack.get();

        m_Render.Initialize(640, 480, 32);
        m_pSavedRender = g_pRender;
        g_pRender = &m_Render;
        m_Camera.SetZoom(0.9f, 1.0f);
        m_Camera.m_fNearClip = 1.0f;
        // The camera starts at 300 and the option below at 500, so a far plane of 500 in a test
        // shows that the frame took it from the option.
        m_Camera.m_fFarClip = 300.0f;
        kzGame::s_pCurrentCamera = &m_Camera;
        Options().m_fFarClipDistance = 500.0f;
        // Full detail is above every family's gate, so tests that do not set the detail see all
        // the effects they install.
        Options().m_fDetail = 1.0f;
        g_Drawn.clear();
        g_Calls.clear();
        // EnterState sets both the current and the requested state, so no change of state is
        // pending when the first frame ticks.
        EnterState(GAMESTATE_INGAME);
    }
    void TearDown() override
    {
        using namespace kzGame;
        // The level objects go first, while the renderer, the database and the mounted assets they
        // were made with are still in place.
        ClearLevelObjects();
        // The game's pointers are put back before the objects they point to are deleted. The
        // messages then go before the display, whose mode they are bound to by address, and the
        // font that they draw with goes last.
        m_UseMessages.reset();
        m_UseHud.reset();
        m_pMessages.reset();
        m_pHud.reset();
        m_pFont.reset();
        s_pCurrentCamera = nullptr;
        s_pTrack = nullptr;
        s_pEnvironmentVolumes = nullptr;
        s_pSky = s_pWaterMesh = nullptr;
        s_pHardShadow = nullptr;
        // The sky, water and shadow pointers were nulled above, so nothing in the game still
        // refers to these models when they are deleted.
        m_Models.clear();
        s_pRadar = nullptr;
        s_bRadar3D = 0;
        s_bUnderwater = s_bWarp = 0;
        s_fUnderwaterClock = s_fWarpClock = 0.0f;
        m_pVolumes.reset();
        g_pRender = m_pSavedRender;
        g_pBleakDB = m_pSavedDb;
        m_pTrack.reset();
        m_pDb.reset();
        // The database's pages would be found again by the next database.
        TStringsDatabase::UnloadAll();
        GameCoreTest::TearDown();
    }
    GameOptions& Options() { return *m_pDb->m_pOptions; }
    TrackInfo& Track() { return *m_pTrack; }

    // Water from x = -50 to 50 (y and z -50 to 50), with a dry pocket of type 6 round x = 30.
    void FloodLevel()
    {
        // The boxes are given by half sizes, so the pocket at x = 30 with 5 reaches from 25 to 35
        // inside the water. The numbers 10 and 11 tie the faces in the mesh to the names in the
        // header: change one in both places or a box loses its type.
        std::vector<Vec3> vertices;
        std::vector<SpecialVolumeMeshQuad> quads;
        Mat34 at;
        at.SetIdentity();
        SpecialVolume_AddBox(vertices, quads, at, Vec3{50.0f, 50.0f, 50.0f}, 10);
        at.pos = Vec3{30.0f, 0.0f, 0.0f};
        SpecialVolume_AddBox(vertices, quads, at, Vec3{5.0f, 5.0f, 5.0f}, 11);
        const std::vector<SpecialVolumeDefine> defines = {{"WATER1A", 10}, {"DRYPIPE1A", 11}};
        const std::vector<uint8_t> mesh =
            SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()));
        const std::string header = SpecialVolume_WriteHeader(defines.data(), int32_t(defines.size()));
        m_pVolumes = std::make_unique<SpecialVolume>(TBuffer(mesh.data(), int32_t(mesh.size())),
                                                     TBuffer(header.data(), int32_t(header.size())));
        kzGame::s_pEnvironmentVolumes = m_pVolumes.get();
    }

    // Every call loads a model of its own from square.hie. The fixture owns it until TearDown, so
    // the caller keeps a plain pointer and does not delete it.
    THierarchy* Square()
    {
        m_Models.push_back(std::make_unique<THierarchy>("square.hie", "", "", "", ""));
        return m_Models.back().get();
    }

    // The level's display and its message layers, real ones over the recorder: a title tally and
    // a briefing wait on the layers.
    void InstallDisplay()
    {
        // The font, the display and the messages are made in the order they depend on one another,
        // and only then handed to the game. The two ScopedGlobal objects sit in pointers because
        // they start in the middle of a test and must end before the objects do, which plain
        // members could not give.
        m_pFont = std::make_unique<TFont>(&m_Render, "TestFont");
        m_pHud = std::make_unique<THud>(&m_Render, 640, 480);
        m_pMessages = std::make_unique<THudMessages>(&m_Render, 640, 480);
        m_pMessages->SetMessageFonts(m_pFont.get(), m_pFont.get(), m_pFont.get());
        // The messages hold the address of the display's mode, so the display has to outlive them.
        m_pMessages->BindMode(&m_pHud->m_iMode);
        m_pMessages->AddCreditTally("Bonus", HUD_TALLY_TITLE, 0);
        m_pMessages->SetCutsceneText("Go");
        m_UseHud = std::make_unique<ScopedGlobal<THud*>>(g_pHud, m_pHud.get());
        m_UseMessages = std::make_unique<ScopedGlobal<THudMessages*>>(g_pHudMessages, m_pMessages.get());
    }
    // What the overlays of one frame drew: "hud" (the display itself), "cutscene" (the typewriter on
    // its own), "messages 16" (the pause text), "messages 8" (the tallies); in that order.
    std::vector<std::string> OverlaysOfAFrame(const std::function<void()>& frame)
    {
        m_pHud->m_iCDTrackShown = -1;  // the display's next draw takes the current track
        m_pMessages->ResetCutsceneText();
        // The typewriter has no call to note, so its finish timer is compared before and after the
        // frame: a changed value means that it ran.
        const float finish = m_pMessages->GetFinishTimer();
        m_Render.Forget();
        frame();
        std::vector<std::string> out;
        for (const std::string& call : g_Calls)
            out.push_back(call);
        // The shown track was set to -1 above, and only a draw of the display brings it up to the
        // current one. The check can tell the two apart only while the current track is not itself
        // -1.
        const bool hud = m_pHud->m_iCDTrackShown == g_CDAudio.currentTrack;
        if (hud)
        {
            out.push_back("hud");
            EXPECT_FALSE(m_Render.sortStates.empty());
            // A failed EXPECT lets the test run on, so the list is checked again before its first
            // entry is read.
            if (!m_Render.sortStates.empty())
            {
                // The display must begin with the depth test off, or near parts of the scene could
                // cover it, and with depth writes on.
                EXPECT_FALSE(m_Render.sortStates[0] & RSTATE_DEPTHTEST);
                EXPECT_TRUE(m_Render.sortStates[0] & RSTATE_DEPTHWRITE);
            }
        }
        else
        {
            // The layers the display draws inside itself are its own.
            if (m_pMessages->GetFinishTimer() != finish)
                out.push_back("cutscene");
            // Glyphs are collected one by one in drawing order, so a text drawn in one go can be
            // searched for as a word.
            if (m_Render.glyphs.find("Paused") != std::string::npos)
                out.push_back("messages 16");
            if (m_Render.glyphs.find("Bonus") != std::string::npos)
                out.push_back("messages 8");
        }
        return out;
    }

    // The first member, so it is destroyed last: the folder stays on disk until the objects made
    // from its files are gone.
    TestGameFolders m_Folders{"bkn_frame"};
    std::unique_ptr<TFont> m_pFont;
    std::unique_ptr<THud> m_pHud;
    std::unique_ptr<THudMessages> m_pMessages;
    std::unique_ptr<ScopedGlobal<THud*>> m_UseHud;
    std::unique_ptr<ScopedGlobal<THudMessages*>> m_UseMessages;
    std::vector<std::unique_ptr<THierarchy>> m_Models;
    THardShadow m_Shadow;
    std::unique_ptr<BleakDB> m_pDb;
    BleakDB* m_pSavedDb = nullptr;
    std::unique_ptr<TrackInfo> m_pTrack;
    std::unique_ptr<SpecialVolume> m_pVolumes;
    FrameRecorder m_Render;
    TRender* m_pSavedRender = nullptr;
    TFrame m_Camera;
};

// --- sky and fog -------------------------------------------------------------------------------

TEST_F(GameFrameTest, TheFrameIsClearedToTheSkyFogColour)
{
    // Each channel is multiplied by 255 and cut off, not rounded, under a full alpha. For the
    // first case 0.5 gives 127.5 and so 7F, 0.25 gives 63.75 and so 3F, and 1.0 gives FF; rounding
    // would have made the first channel 80.
    struct Case
    {
        float r, g, b;
        uint32_t expected;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 1.0f, 0xFF7F3FFFu},
        {0.0f, 0.0f, 0.0f, 0xFF000000u},
        {1.0f, 1.0f, 1.0f, 0xFFFFFFFFu},
        {0.48f, 0.53f, 0.8f, 0xFF7A87CCu},
    };
    for (const Case& c : cases)
    {
        // The track is changed in place between frames, so the colour has to be worked out anew
        // for each frame to pass the later cases.
        Track().m_FogSkyColour[0] = c.r;
        Track().m_FogSkyColour[1] = c.g;
        Track().m_FogSkyColour[2] = c.b;
        m_Render.Forget();
        Frame(0.02);
        ASSERT_EQ(m_Render.clearColours.size(), 1u) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(m_Render.clearColours[0], c.expected) << c.r << " " << c.g << " " << c.b;
    }
    kzGame::s_Enables.bSkyClear = 0;
    m_Render.Forget();
    Frame(0.02);
    EXPECT_TRUE(m_Render.clearColours.empty()) << "the sky step is the frame's only colour clear";
    ASSERT_FALSE(m_Render.clears.empty());
    EXPECT_EQ(m_Render.clears[0], 1u) << "the depth buffer is cleared whatever the sky";
}

// The level's frame runs first to leave a sky colour in the clear values, with red at full so that
// it cannot be black. As Forget keeps that colour, a front-end frame that cleared without setting
// black would show up here with the sky's colour.
TEST_F(GameFrameTest, TheFrontEndAfterALevelClearsToBlackNotToTheSky)
{
    Track().m_FogSkyColour[0] = 1.0f;
    Frame(0.02);
    ASSERT_FALSE(m_Render.clearColours.empty());
    EXPECT_NE(m_Render.clearColours.back(), 0xFF000000u);
    EnterState(GAMESTATE_UI);
    m_Render.Forget();
    Frame(0.02);
    EXPECT_EQ(m_Render.clearColours, std::vector<uint32_t>{0xFF000000u});
}

TEST_F(GameFrameTest, TheTrackFogEndsAtTheFarPlaneLessTheOffsetWhateverItsSign)
{
    // The offset's size, without its sign, is taken off both ends: end = far - |offset| and start
    // = far - dist * (far - near) - |offset|. For 0.5 and -20 that is 500 - 0.5 * 499 - 20 = 230.5
    // for the start and 480 for the end. A dist of 0 puts the start on the end, and 1 with no
    // offset brings it to the near plane.
    struct Case
    {
        float dist, offset, start, end;
    };
    // Camera near 1, far 500 (FAR_CLIP_DISTANCE).
    const Case cases[] = {
        {0.0f, 0.0f, 500.0f, 500.0f},
        {0.0f, 20.0f, 480.0f, 480.0f},
        {0.0f, -20.0f, 480.0f, 480.0f},
        {0.5f, -20.0f, 230.5f, 480.0f},
        {1.0f, 0.0f, 1.0f, 500.0f},
    };
    Track().m_iFogTrack = 1;
    for (const Case& c : cases)
    {
        Track().m_fFogTrackDist = c.dist;
        Track().m_fFogTrackOffset = c.offset;
        m_Render.Forget();
        Frame(0.02);
        ASSERT_FALSE(m_Render.fogRanges.empty()) << c.dist << " " << c.offset;
        // A frame may set the range more than once, and with no sky model here each setting has to
        // be the track's.
        for (const FrameRecorder::Fog& fog : m_Render.fogRanges)
        {
            EXPECT_FLOAT_EQ(fog.start, c.start) << c.dist << " " << c.offset;
            EXPECT_FLOAT_EQ(fog.end, c.end) << c.dist << " " << c.offset;
        }
        EXPECT_TRUE(m_Render.GetState() & RSTATE_FOG) << "the rest of the frame is fogged";
    }
    Track().m_iFogTrack = 0;
    m_Render.Forget();
    Frame(0.02);
    EXPECT_TRUE(m_Render.fogRanges.empty());
    EXPECT_FALSE(m_Render.GetState() & RSTATE_FOG);
}

// The camera begins at 300, so the first frame must copy the option's 500 into it, and the next
// frame a changed option. Unusable options are then tried one after another, and the last good
// value of 800 has to survive them all. Under the letterbox the camera keeps a distance of its
// own.
TEST_F(GameFrameTest, TheCameraFarDistanceFollowsTheOptionExceptUnderTheLetterbox)
{
    Frame(0.02);
    EXPECT_FLOAT_EQ(m_Camera.m_fFarClip, 500.0f);
    EXPECT_FLOAT_EQ(m_Render.GetFarPlane(), 500.0f) << "the world pass draws to it";
    Options().m_fFarClipDistance = 800.0f;
    Frame(0.02);
    EXPECT_FLOAT_EQ(m_Camera.m_fFarClip, 800.0f) << "every frame, not once";

    // A far distance the projection cannot take leaves the camera's.
    for (const float bad : {0.0f, -50.0f, 1.0f, std::nanf(""), INFINITY})
    {
        // Zero, a negative, a value equal to the near distance of 1, NaN and infinity would each
        // leave no usable depth range, so the camera's 800 stands. The projection's depth term is
        // checked as well, since one bad division there would spoil every vertex.
        Options().m_fFarClipDistance = bad;
        Frame(0.02);
        EXPECT_FLOAT_EQ(m_Camera.m_fFarClip, 800.0f) << bad;
        EXPECT_TRUE(std::isfinite(m_Render.GetProjectionMatrix()->At(2, 2))) << bad;
    }

    Options().m_fFarClipDistance = 800.0f;
    kzGame::s_bLetterboxActive = 1;
    // Different from the option's 800, so a frame that copied the option regardless of the
    // letterbox would be noticed.
    m_Camera.m_fFarClip = 1500.0f;
    Frame(0.02);
    EXPECT_FLOAT_EQ(m_Camera.m_fFarClip, 1500.0f);
    EXPECT_FLOAT_EQ(m_Render.GetFarPlane(), 1500.0f);
}

TEST_F(GameFrameTest, TheSkyIsDrawnOutToItsOwnFarPlaneInTheSkyFog)
{
    kzGame::s_pSky = Square();
    Track().m_fFogSkyNear = 700.0f;
    Track().m_fFogSkyFar = 5000.0f;
    for (const int32_t fog : {0, 1})
    {
        Track().m_iFogSky = fog;
        m_Render.Forget();
        Frame(0.02);
        // What the dome does not cover is the sky's fog colour, not an older frame.
        EXPECT_EQ(m_Render.clearColours, std::vector<uint32_t>{0xFF7A87CCu});
        // The sky is the only model set, so the single mesh draw is known to be the sky's.
        ASSERT_EQ(m_Render.meshDraws.size(), 1u);
        const FrameRecorder::MeshDraw& sky = m_Render.meshDraws[0];
        EXPECT_FLOAT_EQ(sky.nearPlane, 1.0f);
        // The sky's far plane lies beyond the end of its fog at 5000 and far beyond the world's
        // 500; with the world's plane the dome could be cut off.
        EXPECT_FLOAT_EQ(sky.farPlane, 6000.0f);
        // Blending and depth are the model's own (its textures and render flags).
        EXPECT_EQ((sky.state & RSTATE_FOG) != 0, fog != 0);
        if (fog)
        {
            // Just one range is set because the track's own fog is off here, so the fog seen is
            // the sky's alone.
            ASSERT_EQ(m_Render.fogRanges.size(), 1u);
            EXPECT_FLOAT_EQ(m_Render.fogRanges[0].start, 700.0f);
            EXPECT_FLOAT_EQ(m_Render.fogRanges[0].end, 5000.0f);
        }
        else
            EXPECT_TRUE(m_Render.fogRanges.empty());
        EXPECT_FLOAT_EQ(m_Render.GetNearPlane(), 1.0f) << "the world's planes after the sky";
        EXPECT_FLOAT_EQ(m_Render.GetFarPlane(), 500.0f);
    }
}

// The shards, the first effect drawn, note the world matrix and the state they find.
class StateNotedShards : public TShardEmitter
{
public:
    StateNotedShards() : TShardEmitter(&m_fClock, 4) {}
    void Draw() override
    {
        // The water is drawn at a height of 2.5, so a world matrix left over from it would have y
        // = 2.5 and be noted as "moved".
        Mat34 world;
        g_pRender->GetWorldMatrix(&world);
        g_Calls.push_back(world.pos.y == 0.0f ? "origin" : "moved");
        // The whole state is compared, not single bits, so one flag left on by the shadow or the
        // water, such as the depth bias, is enough to turn the note into "blended". Fog belongs to
        // the expected state only because the test switches the track's fog on.
        g_Calls.push_back(g_pRender->GetState() == (RSTATE_VERTEXCOLOUR | RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE |
                                                    RSTATE_FOG)
                              ? "opaque"
                              : "blended");
        TShardEmitter::Draw();
    }

private:
    float m_fClock = 0.0f;
};

// The two models are checked at their own draws, and what follows them through the shards, the
// first effect family drawn. So the test covers both the state that the shadow and the water need
// and the putting back of it afterwards. The loop runs with the track's dynamic light off and on,
// which may change only the water's render flags.
TEST_F(GameFrameTest, WaterAndHardShadowsAreBlendedOverTheWorldAndKeepTheirStateToThemselves)
{
    kzGame::s_pWaterMesh = Square();
    m_Shadow.pMesh = Square();
    kzGame::s_pHardShadow = &m_Shadow;
    Track().m_fWaterLevel = 2.5f;
    Track().m_iFogTrack = 1;
    // What is drawn after the static world sees the world at the origin in the opaque state.
    StateNotedShards shards;
    ScopedGlobal<TShardEmitter*> useShards(TShardEmitter::s_pInstance, &shards);
    for (const int32_t dynamicLight : {0, 1})
    {
        Track().m_iDynLightTrack = dynamicLight;
        m_Render.Forget();
        g_Calls.clear();
        Frame(0.02);
        ASSERT_EQ(m_Render.meshDraws.size(), 2u) << "the shadow, then the water";
        const FrameRecorder::MeshDraw& shadow = m_Render.meshDraws[0];
        // Blending and depth are the models' own (their textures and render flags).
        EXPECT_EQ(shadow.state & (RSTATE_DEPTHBIAS | RSTATE_FOG), uint32_t(RSTATE_DEPTHBIAS | RSTATE_FOG));
        EXPECT_FLOAT_EQ(shadow.world.pos.y, 0.0f);
        const FrameRecorder::MeshDraw& water = m_Render.meshDraws[1];
        // The same two bits as for the shadow, now with the bias gone: the bias that lifts the
        // shadow off the ground must not carry over to the water.
        EXPECT_EQ(water.state & (RSTATE_DEPTHBIAS | RSTATE_FOG), uint32_t(RSTATE_FOG));
        EXPECT_FLOAT_EQ(water.world.pos.y, 2.5f);
        EXPECT_EQ((water.renderFlags & RFLAG_COLOUREDLIGHT) != 0, dynamicLight != 0);
        EXPECT_EQ(g_Calls, (std::vector<std::string>{"origin", "opaque"}));
    }
    kzGame::s_Enables.bLandShadows = 0;
    m_Render.Forget();
    Frame(0.02);
    EXPECT_EQ(m_Render.meshDraws.size(), 1u) << "the land-shadows switch keeps the shadow off";
}

// --- effects -----------------------------------------------------------------------------------

TEST_F(GameFrameTest, EffectsAreDrawnInTheirOrderAndOnlyAboveTheirDetail)
{
    LevelWeather weather(m_Render);
    LevelFamilies families;
    // Written in drawing order, as the lists are compared entry by entry. The full list below is
    // simply 0 up to the family count, so the EFFECT_ numbers themselves must follow the drawing
    // order; a new family needs its number in the right place and, if it has no gate, an entry
    // here.
    const std::vector<int32_t> ungated = {EFFECT_SHARDS,          EFFECT_EXPLODE_ANIMS,  EFFECT_SPLASHES,
                                          EFFECT_PICKUP_SPARKLES, EFFECT_SPILLS,         EFFECT_DEBRIS,
                                          EFFECT_MANAGER,         EFFECT_BLOOD_SPLATTER, EFFECT_SPLATTER_CHUNKS,
                                          EFFECT_BLOODY_CHUNKS,   EFFECT_WEATHER,        EFFECT_QUADS};
    std::vector<int32_t> all;
    for (int32_t i = 0; i < EFFECT_FAMILY_COUNT; ++i)
        all.push_back(i);
    std::vector<int32_t> aboveQuarter = all;
    std::erase(aboveQuarter, EFFECT_SMOKE);
    std::erase(aboveQuarter, EFFECT_SMOKE2);
    std::erase(aboveQuarter, EFFECT_STEAM);
    std::vector<int32_t> aboveHalf = all;
    std::erase(aboveHalf, EFFECT_SMOKE2);
    std::erase(aboveHalf, EFFECT_STEAM);
    // The gates are strict: at exactly 0.25 nothing gated is drawn yet, and at 0.26 the first
    // group joins. Smoke is still missing at 0.5 and present at 0.75, while the second smoke and
    // the steam wait until the detail is above 0.75.
    const struct
    {
        float detail;
        const std::vector<int32_t>& drawn;
    } cases[] = {
        {0.0f, ungated}, {0.25f, ungated}, {0.26f, aboveQuarter}, {0.5f, aboveQuarter},
        {0.75f, aboveHalf}, {0.76f, all}, {1.0f, all},
    };
    for (const auto& c : cases)
    {
        Options().m_fDetail = c.detail;
        g_Drawn.clear();
        Frame(0.02);
        EXPECT_EQ(g_Drawn, c.drawn) << "DETAIL " << c.detail;
    }
    kzGame::s_Enables.bEffects = 0;
    g_Drawn.clear();
    Frame(0.02);
    EXPECT_TRUE(g_Drawn.empty()) << "the effects switch";
}

TEST_F(GameFrameTest, AFamilyTheLevelLacksIsSkipped)
{
    // Weather has no detail gate, so it must still appear at a detail of 0.
    Options().m_fDetail = 0.0f;
    Frame(0.02);
    EXPECT_TRUE(g_Drawn.empty()) << "no family";
    {
        // The block ends the weather's life before the third frame, which shows that the frame
        // looks the pointer up each time and copes with its absence.
        LevelWeather weather(m_Render);
        Frame(0.02);
    }
    EXPECT_EQ(g_Drawn, std::vector<int32_t>{EFFECT_WEATHER}) << "the level's weather alone";
    g_Drawn.clear();
    Frame(0.02);
    EXPECT_TRUE(g_Drawn.empty()) << "no weather, none drawn";
}

TEST_F(GameFrameTest, TheGamesFamiliesAreDrawnByTheFrameWhileTheLevelHasThem)
{
    Options().m_fDetail = 1.0f;
    Frame(0.02);
    EXPECT_TRUE(g_Drawn.empty()) << "no emitter";
    g_Drawn.clear();
    LevelFamilies families;
    Frame(0.02);
    // Counting instead of comparing the order: each family must be drawn exactly once in the
    // frame, neither skipped nor drawn by two passes.
    for (const int32_t family : kGameFamilies)
        EXPECT_EQ(std::count(g_Drawn.begin(), g_Drawn.end(), family), 1) << "family " << family;
}

// --- underwater and warp -----------------------------------------------------------------------

TEST_F(GameFrameTest, TheCameraIsUnderwaterInsideWaterButNotInsideADryPocket)
{
    FloodLevel();
    // The pocket reaches from x = 25 to 35, so 36 is back in the water by one unit, and 60 is
    // beyond the water's end at 50.
    const struct
    {
        Vec3 eye;
        bool under;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, true},
        {{30.0f, 0.0f, 0.0f}, false},  // the pocket
        {{36.0f, 0.0f, 0.0f}, true},   // beside it
        {{60.0f, 0.0f, 0.0f}, false},  // out of the water
    };
    for (const auto& c : cases)
    {
        m_Camera.m_position = c.eye;
        m_Render.Forget();
        Frame(0.02);
        EXPECT_EQ(kzGame::s_bUnderwater != 0, c.under) << c.eye.x;
        EXPECT_EQ(m_Render.fills.size(), c.under ? 1u : 0u) << c.eye.x;
        // Checked in all cases, wet or dry: a wobble left on would bend whatever is drawn after
        // the scene.
        const Mat44* post = m_Render.GetPostProjectionMatrix();
        EXPECT_FLOAT_EQ(post->At(0, 0), 1.0f) << "the wobble is taken off after the scene";
        EXPECT_FLOAT_EQ(post->At(1, 0), 0.0f);
    }
}

TEST_F(GameFrameTest, TheUnderwaterWobbleAndTintAtThreeQuartersOfASecond)
{
    FloodLevel();
    for (int i = 0; i < 3; ++i)
    {
        // Forgetting before each frame leaves only the third one recorded. The clock already
        // counts the frame that enters the water, so three frames of 0.25 s make 0.75.
        m_Render.Forget();
        Frame(0.25);
    }
    ASSERT_FLOAT_EQ(kzGame::s_fUnderwaterClock, 0.75f);
    ASSERT_EQ(m_Render.postProjections.size(), 2u) << "bent before the scene, straight after";
    const Mat44& wobble = m_Render.postProjections[0];
    const double pi = 3.14159265358979323846;
    EXPECT_NEAR(wobble.At(0, 0), 1.02, 1e-5);
    EXPECT_NEAR(wobble.At(0, 1), 0.02, 1e-5);
    // The sway of this term has a period of 2.2 s and the next one 3.3 s. At 0.75 s they come to
    // 0.08 * 0.841 = 0.067 and 1 + 0.05 * 0.990 = 1.049.
    EXPECT_NEAR(wobble.At(1, 0), 0.08 * std::sin(2.0 * pi * 0.75 / 2.2), 1e-5);
    EXPECT_NEAR(wobble.At(1, 1), 1.0 + 0.05 * std::sin(2.0 * pi * 0.75 / 3.3), 1e-5);
    EXPECT_FLOAT_EQ(wobble.At(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(wobble.At(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(wobble.At(0, 2), 0.0f);
    const Mat44& straight = m_Render.postProjections[1];
    EXPECT_FLOAT_EQ(straight.At(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(straight.At(1, 1), 1.0f);
    // Corners at t + 0, 0.5, 1.0, 1.5 on the triangle wave: 0.75, 0.75, 0.25, 0.25.
    ASSERT_EQ(m_Render.fills.size(), 1u);
    // Only the alpha moves with the wave, and both values fit 64 + 40 * wave: 0.75 gives 94, which
    // is 5E, and 0.25 gives 74, which is 4A. The colour below the alpha is the same at each
    // corner.
    EXPECT_EQ(m_Render.fills[0], (std::vector<uint32_t>{0x5E5ED0AFu, 0x5E5ED0AFu, 0x4A5ED0AFu, 0x4A5ED0AFu}));

    // Out and back in: the clock starts again.
    m_Camera.m_position = Vec3{60.0f, 0.0f, 0.0f};
    // One dry frame is enough to reset the clock. Had it only paused, the frame back in the water
    // would end at 1.0 instead of 0.25.
    Frame(0.25);
    m_Camera.m_position = Vec3{0.0f, 0.0f, 0.0f};
    Frame(0.25);
    EXPECT_FLOAT_EQ(kzGame::s_fUnderwaterClock, 0.25f);
}

TEST_F(GameFrameTest, WithTheTintSwitchOffTheWobbleStillEndsWithTheScene)
{
    FloodLevel();
    kzGame::s_Enables.bUnderwaterTint = 0;
    Frame(0.25);
    EXPECT_TRUE(kzGame::s_bUnderwater);
    EXPECT_TRUE(m_Render.fills.empty());
    // The tint switch stops the fill alone. The projection is still set twice, bent and then
    // straight, so the straightening must not depend on the tint being drawn.
    ASSERT_EQ(m_Render.postProjections.size(), 2u);
    EXPECT_FLOAT_EQ(m_Render.GetPostProjectionMatrix()->At(0, 1), 0.0f);
}

TEST_F(GameFrameTest, TheTriangleWave)
{
    // The wave has a period of 2 and gives the distance to the nearest even number: 1.25 is 0.75
    // away from 2, and 3.5 is 0.5 away from 4. Negative input mirrors, so -0.5 gives 0.5.
    const struct
    {
        float x, w;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {1.25f, 0.75f}, {2.0f, 0.0f}, {3.5f, 0.5f}, {-0.5f, 0.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(kzGame::TriangleWave(c.x), c.w) << c.x;
}

TEST_F(GameFrameTest, TheWarpCoverCyclesBetweenItsTwoColours)
{
    kzGame::s_bWarp = 1;
    kzGame::s_fWarpClock = 0.75f;
    // Called directly, because a whole frame would first switch the warp off: there is no local
    // car in this fixture.
    kzGame::DrawWarp();
    // Fractions 0.75, 0, 0.25, 0.5 folded to 0.25, 0, 0.25, 0.5.
    ASSERT_EQ(m_Render.fills.size(), 1u);
    // The folded fraction runs from 0 to 0.5 between the two end colours, FF7F00 and E73F80. At
    // 0.25 each channel is halfway: red F3 between FF and E7, green 5F between 7F and 3F, blue 40
    // between 00 and 80. The alpha stays at 7F.
    EXPECT_EQ(m_Render.fills[0], (std::vector<uint32_t>{0x7FF35F40u, 0x7FFF7F00u, 0x7FF35F40u, 0x7FE73F80u}));
    EXPECT_FLOAT_EQ(m_Render.GetPostProjectionMatrix()->At(0, 0), 1.0f);
}

TEST_F(GameFrameTest, NoLocalCarNoWarp)
{
    // The flag is set by hand, and the frame must take it back before drawing, so no cover is
    // filled.
    kzGame::s_bWarp = 1;
    Frame(0.02);
    EXPECT_FALSE(kzGame::s_bWarp);
    EXPECT_TRUE(m_Render.fills.empty());
}

// --- overlays ----------------------------------------------------------------------------------

TEST_F(GameFrameTest, TheOverlaysOfEachState)
{
    InstallDisplay();
    // The display switch matters only in the plain in-game state: the cutscene's typewriter is
    // drawn with it on or off. The hold state draws none of these overlays.
    const struct
    {
        int32_t state;
        bool hudSwitch;
        std::vector<std::string> calls;
    } cases[] = {
        {GAMESTATE_INGAME, true, {"hud"}},
        {GAMESTATE_INGAME, false, {}},
        {GAMESTATE_INGAME_CUTSCENE, true, {"cutscene"}},
        {GAMESTATE_INGAME_CUTSCENE, false, {"cutscene"}},
        {GAMESTATE_INGAME_PAUSED, true, {"messages 16"}},
        {GAMESTATE_MISSION_BONUS_SCREEN_WAITFORLEVELEXIT, true, {"messages 8"}},
        {GAMESTATE_INGAME_HOLD, true, {}},
    };
    for (const auto& c : cases)
    {
        kzGame::s_Enables.bHud = c.hudSwitch ? 1 : 0;
        EnterState(c.state);
        // Render runs here without a tick, so nobody measures a frame time and the typewriter
        // would stand still without this value.
        kzGame::s_fFrameTime = 0.02f;  // the typewriter types by it
        g_Calls.clear();
        EXPECT_EQ(OverlaysOfAFrame([] { kzGame::Render(); }), c.calls) << c.state << " " << c.hudSwitch;
    }
}

TEST_F(GameFrameTest, TheFullMapViewLeavesOutTheHeadUpDisplay)
{
    InstallDisplay();
    RadarStandIn radar;
    ScopedGlobal<TRadar*> useRadar(kzGame::s_pRadar, &radar);
    // The map view takes the display's place only when the radar is really drawn. With the radar
    // switch off, the 3D flag has no effect and the display comes back.
    const struct
    {
        uint8_t radar3D;
        uint8_t radarSwitch;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 1, {"radar 0", "hud"}},
        {1, 1, {"radar 1"}},
        {0, 0, {"hud"}},
        {1, 0, {"hud"}},
    };
    for (const auto& c : cases)
    {
        kzGame::s_bRadar3D = c.radar3D;
        kzGame::s_Enables.bRadar = c.radarSwitch;
        g_Calls.clear();
        EXPECT_EQ(OverlaysOfAFrame([] { Frame(0.02); }), c.calls) << int(c.radar3D) << " " << int(c.radarSwitch);
    }
}

TEST_F(GameFrameTest, AFrameWithoutACameraIsLoggedAndDrawsNoView)
{
    TempLog log;
    InstallDisplay();
    LevelFamilies families;
    // The water surrounds the camera's place, so the underwater flag staying off below is due to
    // the missing camera, not to dry land.
    FloodLevel();
    kzGame::s_pCurrentCamera = nullptr;
    const std::vector<std::string> overlays = OverlaysOfAFrame([] { Frame(0.02); });
    EXPECT_EQ(log.Count("s_pCurrentCam is zero before SetViewFrame(), GameState: 7"), 1);
    EXPECT_TRUE(m_Render.clears.empty()) << "no sky, no depth clear";
    EXPECT_TRUE(g_Drawn.empty()) << "no effects";
    EXPECT_TRUE(m_Render.fills.empty());
    EXPECT_FALSE(kzGame::s_bUnderwater);
    EXPECT_EQ(overlays, std::vector<std::string>{"hud"}) << "what lies over the view is still drawn";
}
}  // namespace

// --- the level objects' order ------------------------------------------------------------------

namespace
{
// Stand-in objects: the frame tests these pointers and hands them on, it never reads them.
int g_Objects[16];
// The respawn sparkles, which the frame draws itself: the demo's points.
std::unique_ptr<SpawnSparkles> g_pSparkles;
// The owners of the level objects are globals because InstallLevelObjects and ClearLevelObjects
// are free functions that may run several times in one test.
std::unique_ptr<PedManager> g_pPeds;
// A real bridge list and follower manager, noted by where their models are drawn: the plank at
// x = 700, the follower moved to x = 600.
std::unique_ptr<ArticulatedBridgeList> g_pBridgeList;
std::unique_ptr<PathfollowerManager> g_pFollowers;
// Tells models apart by where they stand, so the places 600, 700 and z = -20 must stay in step
// with the follower, the bridge file and the power-up set up elsewhere in this file. Repeats in a
// row are noted once, as a model may set its matrix for several parts. The bridges also carry
// whether the coloured light was on.
void NoteWorld(const Mat34& world, uint32_t renderFlags)
{
    const char* note = world.pos.x == 600.0f   ? "followers"
                       : world.pos.x == 700.0f ? (renderFlags & RFLAG_COLOUREDLIGHT ? "bridges lit" : "bridges")
                       : world.pos.z == -20.0f ? "powerups"
                                               : nullptr;
    if (note != nullptr && (g_Calls.empty() || g_Calls.back() != note))
        g_Calls.push_back(note);
}
// One family of the effects, which the frame draws among the others: its draw is noted.
class NotedChunks : public TChunkEmitter
{
public:
    using TChunkEmitter::TChunkEmitter;
    // The base class's Draw is left out: the note alone shows where the families come in the
    // frame.
    void Draw() override { g_Calls.push_back("effects"); }
};
std::unique_ptr<NotedChunks> g_pNotedEffects;
// Gives a pointer that is not null and nothing more. There is no T behind it, so it may only stand
// where the value is tested or passed along; reading through it would be undefined.
template <typename T>
T* Stand(int i)
{
    return reinterpret_cast<T*>(&g_Objects[i]);
}

// Inert missions (no script): their overlays and tints draw nothing, in their places.
std::unique_ptr<Mission> g_pLevelScript;
std::unique_ptr<Mission> g_pRaceMission;

// The drones draw at their place, given the frame time.
class DroneStandIn : public TAIDroneManager
{
public:
    // Null arguments are enough, as Draw below is replaced and never reaches the base class's
    // drawing.
    DroneStandIn() : TAIDroneManager(nullptr, nullptr, nullptr) {}
    // The time is part of the note, which proves that the frame's own time is handed on.
    // std::to_string writes six decimals, so 0.02f reads "drones 0.020000", the text that the
    // cases below leave out.
    void Draw(float frameTime) override { g_Calls.push_back("drones " + std::to_string(frameTime)); }
};

// The blasts draw at their place.
class BlastStandIn : public BlastManager
{
public:
    BlastStandIn() : BlastManager(nullptr, nullptr) {}
    void Draw() override { g_Calls.push_back("blasts"); }
};

// The movable objects draw at their place.
class MovablesStandIn : public MovableObjectManager
{
public:
    MovablesStandIn() : MovableObjectManager(1) {}
    void Draw() override { g_Calls.push_back("movables"); }
};
// A replay client: made and deleted with the test's level objects, while the stream lives.
std::unique_ptr<MovablesStandIn> g_pMovables;
// The power-ups: one icon on the square's model in front of the camera, noted where it is drawn.
std::unique_ptr<PowerupManager> g_pPowerups;

void InstallLevelObjects()
{
    using namespace kzGame;
    g_pFollowers = std::make_unique<PathfollowerManager>("followers.txt");
    // Moved well away from the other models so that NoteWorld knows the follower by its x.
    g_pFollowers->GetFollower(0)->SetPosition(600.0f, 0.0f, 0.0f);
    s_pPathFollowers = g_pFollowers.get();
    g_pMovables = std::make_unique<MovablesStandIn>();
    s_pMovableObjects = g_pMovables.get();
    g_pBridgeList = std::make_unique<ArticulatedBridgeList>("bridges.txt");
    s_pBridges = g_pBridgeList.get();
    static DroneStandIn drones;
    s_pDroneManager = &drones;
    s_pAIPath = Stand<TAIPath>(4);
    // A manager of nobody whose walkways' debug drawing is noted.
    g_pPeds = std::make_unique<PedManager>();
    g_pPeds->m_pNav = new PedNavNetwork;
    g_pPeds->m_pNav->Init(0, nullptr, nullptr);
    PedNavNode* from = g_pPeds->m_pNav->AddNode(Vec3{0.0f, 0.0f, 0.0f}, 0, 0);
    // The link between the two nodes is the walkway that the debug drawing shows; the manager has
    // no pedestrians of its own to draw.
    from->AddLink(g_pPeds->m_pNav->AddNode(Vec3{0.0f, 0.0f, 5.0f}, 0, 0), -1);
    g_pPeds->m_bDebugDraw = true;
    s_pPedManager = g_pPeds.get();
    static BlastStandIn blasts;
    s_pBlastManager = &blasts;
    g_pLevelScript = std::make_unique<Mission>(TString(""), 1);
    g_pRaceMission = std::make_unique<Mission>(TString(""), 0);
    s_pLevelScript = g_pLevelScript.get();
    s_pMission = g_pRaceMission.get();
    g_pPowerups = std::make_unique<PowerupManager>(PowerupManager::EmptyTag{});
    // The model goes into the slot that type 24 looks up, and the power-up of that type is added
    // after it. Its z of -20 is what NoteWorld recognises.
    g_pPowerups->m_pIcons[g_PowerupTypeInfo[24].icon] = new THierarchy("square.hie", "", "", "", "");
    g_pPowerups->AddPowerupAt(24, 1.0f, 2.0f, -20.0f);
    s_pPowerups = g_pPowerups.get();
    static TLensFlare flare;  // a real one: noted where it reads the sort mode, additive and without depth
    g_pLensFlare = &flare;
    g_pSparkles = std::make_unique<SpawnSparkles>(DEMO_RESPAWN_POINTS);
    s_pSpawnSparkles = g_pSparkles.get();
    // Takes the place of the bloody chunks, one family among many, to mark where the effects are
    // drawn.
    g_pNotedEffects = std::make_unique<NotedChunks>("Human_BloodyChunks.txt", &s_fLevelTime, 4u, 8u);
    g_pBloodyChunks = g_pNotedEffects.get();
    static RecordingNetGame netGame;
    s_pNetGame = &netGame;
    // Made without a renderer: its font stays empty, and the stand-in draws nothing with it.
    TRender* const render = g_pRender;
    g_pRender = nullptr;
    static ChatStandIn chat;
    g_pRender = render;
    s_pChatDisplay = &chat;
}

// Each game pointer is nulled before its owner deletes the object, so the game never holds a
// dangling one. Running it with nothing installed is harmless, which TearDown relies on.
void ClearLevelObjects()
{
    using namespace kzGame;
    s_pPathFollowers = nullptr;
    g_pFollowers.reset();
    s_pMovableObjects = nullptr;
    g_pMovables.reset();
    s_pBridges = nullptr;
    g_pBridgeList.reset();
    s_pDroneManager = nullptr;
    s_pAIPath = nullptr;
    s_pPedManager = nullptr;
    g_pPeds.reset();
    s_pBlastManager = nullptr;
    s_pLevelScript = nullptr;
    s_pMission = nullptr;
    g_pLevelScript.reset();
    g_pRaceMission.reset();
    s_pPowerups = nullptr;
    g_pPowerups.reset();
    g_pLensFlare = nullptr;
    s_pSpawnSparkles = nullptr;
    g_pSparkles.reset();
    g_pBloodyChunks = nullptr;
    g_pNotedEffects.reset();
    s_pNetGame = nullptr;
    s_pChatDisplay = nullptr;
    s_bNetworkGame = 0;
    // The base fixture's ResetGlobals does not touch this flag or the two after it, so without
    // these lines they would carry over into the next test.
    s_bSpecialVolumeView = 0;
    s_bChatTyping = 0;
    s_bPowerupEditor = 0;
}
}  // namespace

TEST_F(GameFrameTest, LevelObjectsAreDrawnInTheirOrderBehindTheirSwitches)
{
    InstallLevelObjects();
    m_Render.onWorld = &NoteWorld;
    // The lens flare draws on hardware renderers only, and the recorder passes for a software one
    // by default.
    m_Render.software = false;
    m_Render.onSortMode = [](uint32_t state) {
        // The display and the weather read the sort mode too, so the flare is known by its state:
        // additive, with neither depth test nor depth write.
        if ((state & RSTATE_ADDITIVE) && !(state & (RSTATE_DEPTHTEST | RSTATE_DEPTHWRITE)))
            g_Calls.push_back("flare");
    };
    // The sparkles' 120 quads a point, noted once.
    m_Render.onPolygons = [](uint32_t state) {
        if (state == SpawnSparkles::DRAW_STATE && (g_Calls.empty() || g_Calls.back() != "sparkles"))
            g_Calls.push_back("sparkles");
        if (state == 389u)  // the walkways' debug quads
            g_Calls.push_back("pedestrians");
    };
    kzGame::s_bNetworkGame = 1;
    kzGame::s_bSpecialVolumeView = 1;
    kzGame::s_bChatTyping = 1;
    // Render is called without a tick, so the frame time that the drones are given is set by hand.
    kzGame::s_fFrameTime = 0.02f;
    m_Camera.m_position = Vec3{1.0f, 2.0f, 3.0f};
    m_Render.SetLightDirection(Vec3{0.0f, -1.0f, 0.0f});
    EnterState(GAMESTATE_INGAME_SCORESHEET);
    const std::vector<std::string> all = {
        "followers",   "movables", "bridges lit",  "drones " + std::to_string(0.02f),
        "pedestrians", "blasts",   "effects",      "powerups", "flare", "sparkles",
        "score sheet", "net game", "chat input",   "chat lines"};
    // Builds the expected list by dropping names and keeping the rest in order. A name that
    // matches no entry drops nothing, so it must be spelt exactly as in the full list.
    const auto without = [&](std::initializer_list<const char*> gone) {
        std::vector<std::string> out;
        for (const std::string& call : all)
            if (std::find(gone.begin(), gone.end(), call) == gone.end())
                out.push_back(call);
        return out;
    };
    const struct
    {
        const char* change;
        void (*apply)();
        std::vector<std::string> calls;
    } cases[] = {
        {"everything", [] {}, all},
        {"path followers off", [] { kzGame::s_Enables.bPathFollowers = 0; }, without({"followers"})},
        {"AI paths off", [] { kzGame::s_Enables.bAIPaths = 0; }, without({"drones 0.020000"})},
        {"no AI path", [] { kzGame::s_pAIPath = nullptr; }, without({"drones 0.020000"})},
        {"explosions off", [] { kzGame::s_Enables.bExplosions = 0; }, without({"blasts"})},
        {"effects off", [] { kzGame::s_Enables.bEffects = 0; }, without({"effects"})},
        {"single player", [] { kzGame::s_bNetworkGame = 0; },
         without({"net game"})},
        {"not typing", [] { kzGame::s_bChatTyping = 0; }, without({"chat input"})},
        {"no chat display", [] { kzGame::s_pChatDisplay = nullptr; }, without({"chat input", "chat lines"})},
        {"in game", [] { kzGame::s_iGameState = kzGame::s_iRequestedState = GAMESTATE_INGAME; },
         without({"score sheet"})},
    };
    for (const auto& c : cases)
    {
        // The change comes after the installing and before the frame, and the lambdas capture
        // nothing, as they work on the game's globals alone.
        c.apply();
        g_Calls.clear();
        kzGame::Render();
        EXPECT_EQ(g_Calls, c.calls) << c.change;
        // Back to everything for the next case.
        kzGame::s_Enables = TGameEnables{};
        // Brings back the pointers that a case may have nulled, such as the AI path or the chat
        // display. The switches and flags around it have to be restored separately, because
        // installing does not set them.
        InstallLevelObjects();
        kzGame::s_bNetworkGame = 1;
        kzGame::s_bSpecialVolumeView = 1;
        kzGame::s_bChatTyping = 1;
        EnterState(GAMESTATE_INGAME_SCORESHEET);
    }
    EXPECT_FALSE(m_Render.GetRenderFlags() & RFLAG_COLOUREDLIGHT) << "the bridges' light ends with them";
    m_Render.onWorld = nullptr;
    m_Render.onSortMode = nullptr;
    m_Render.onPolygons = nullptr;
}

namespace
{
// --- lens flare ----------------------------------------------------------------------------------

// Where the frame's sun glow lies on the screen, null when the flare drew none: the flare draws its
// glow at the far plane, less a tenth.
const FrameRecorder::ScreenQuad* SunGlow(const FrameRecorder& render)
{
    // The returned pointer leads into the recorder's own list, so it holds only until the next
    // frame or Forget.
    const FrameRecorder::ScreenQuad* glow = nullptr;
    // The depth is compared exactly, which works because the same subtraction on the same far
    // plane gives the same float.
    for (const FrameRecorder::ScreenQuad& q : render.screenQuads)
        if (q.depth == q.farPlane - 0.1f)
        {
            EXPECT_EQ(glow, nullptr) << "one glow a frame";
            glow = &q;
        }
    return glow;
}

// The screen place of a world point under the view, the projection and the viewport of a quad.
Vec3 OnScreen(const FrameRecorder::ScreenQuad& q, const Vec3& p)
{
    // The point is a row vector, so x, y and w each take every fourth element, with m[12], m[13]
    // and m[15] as the constant part. The depth column is left out, as only the place on the
    // screen is wanted.
    const float* m = q.viewProjection.m;
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // Dividing by w gives the projected place, and the viewport's scale and offset turn it into
    // pixels. The third member carries w instead of a depth: above 0 means in front of the camera.
    return Vec3{x / w * q.scaleX + q.offsetX, y / w * q.scaleY + q.offsetY, w};
}

// The flare looks from the eye along the negated light direction, and geometry hides it up to the
// sun's distance of 100 only: the glow lands where the point 100 towards the sun from the eye is
// seen, a building before that point hides it, one past it does not.
TEST_F(GameFrameTest, TheLensFlareLooksFromTheEyeTowardsTheSunAsFarAsTheSunStands)
{
    TLensFlare flare;
    ScopedGlobal useFlare(g_pLensFlare, &flare);
    m_Render.software = false;
    const struct
    {
        Vec3 eye;
        Vec3 light;  // the renderer's light direction: from the sun
    } cases[] = {
        {{1.0f, 2.0f, 3.0f}, {0.3f, -0.2f, 1.0f}},
        {{40.0f, -5.0f, 12.0f}, {-0.25f, -0.4f, 1.0f}},
        {{-7.0f, 30.0f, -2.0f}, {0.1f, 0.3f, 1.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "eye " << c.eye.x << " " << c.eye.y << " " << c.eye.z);
        Vec3 light = c.light;
        // With a length of 1, the step of -100 below is exactly the sun's distance.
        vec3_NormalizeInPlace(light);
        m_Camera.m_position = c.eye;
        m_Render.SetLightDirection(light);
        m_Render.Forget();
        kzGame::Render();
        const FrameRecorder::ScreenQuad* glow = SunGlow(m_Render);
        ASSERT_NE(glow, nullptr);
        // The light direction points away from the sun, hence the minus sign: from the origin with
        // light (0, 0, 1) the sun stands at (0, 0, -100).
        const Vec3 sun = OnScreen(*glow, c.eye + light * -100.0f);
        ASSERT_GT(sun.z, 0.0f) << "the sun stands in front of the camera";
        EXPECT_NEAR(glow->cx, sun.x, 0.05f);
        EXPECT_NEAR(glow->cy, sun.y, 0.05f);
    }

    // With the sun at z = -100, the first building lies wholly in front of it and hides the glow;
    // the second starts 20 units behind it and must not, although the line of sight runs on into
    // it.
    const struct
    {
        const char* what;
        float loZ, hiZ;  // a building across the line of sight straight ahead
        bool drawn;
    } buildings[] = {
        {"before the sun", -80.0f, -60.0f, false},
        {"past the sun", -140.0f, -120.0f, true},
    };
    m_Camera.m_position = Vec3{0.0f, 0.0f, 0.0f};
    m_Render.SetLightDirection(Vec3{0.0f, 0.0f, 1.0f});
    for (const auto& b : buildings)
    {
        // Lives for one pass of the loop only, so each building stands alone when its frame is
        // drawn.
        const fxtest::StaticGround building(
            fxtest::BoxPolygons(Vec3{-5.0f, -5.0f, b.loZ}, Vec3{5.0f, 5.0f, b.hiZ}));
        m_Render.Forget();
        kzGame::Render();
        EXPECT_EQ(SunGlow(m_Render) != nullptr, b.drawn) << b.what;
    }
}
}  // namespace
