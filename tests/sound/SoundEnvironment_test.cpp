// Environments, ambient sounds and random effects, with the messages and room changes recorded in
// place of the voices and the provider.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "library/foundation/Random.h"
#include "library/math/SpecialVolume.h"
#include "library/sound/SoundEnvironment.h"
#include "library/sound/SoundMessages.h"
#include "library/sound/SoundStartup.h"
#include "library/sound/SoundVoiceInternal.h"
#include "tests/sound/SoundTestUtil.h"

namespace
{
// Moves a listener through boxes of special volumes and checks which loops, effects and rooms the
// environment code asks for. The sample table is loaded for real, but the front kFront and the
// room hook only append to s_Sent and s_Rooms, so a test reads the requests back in the order they
// were made. A typical test loads a descriptor text, builds its boxes with MakeVolumes and calls
// UpdateAt once per frame. Clear between steps leaves just the requests of the next step in the
// lists.
struct TSent
{
    bool is3D;
    int32_t sample;
    float volume;
    uint32_t message;
    int32_t handle;
    float position[3];
};
std::vector<TSent> s_Sent;
std::vector<int32_t> s_Rooms;
// Not reset between tests, so the handle numbers depend on what ran before. Tests compare with the
// handle kept in g_SoundEnvironment instead of a fixed number.
int32_t s_NextId = 100;

// Answers as a voice would: a handle passed in comes back unchanged, and -1 gets a fresh id.
int32_t Record2D(int32_t sample, float volume, uint32_t message, float, int32_t handle)
{
    s_Sent.push_back({false, sample, volume, message, handle, {0, 0, 0}});
    return handle >= 0 ? handle : s_NextId++;
}

// Copies the three position floats, because the record outlives the caller's array.
int32_t Record3D(int32_t sample, float volume, uint32_t message, const float* position, const float*, float,
                 int32_t handle)
{
    s_Sent.push_back({true, sample, volume, message, handle, {position[0], position[1], position[2]}});
    return handle >= 0 ? handle : s_NextId++;
}

void RecordRoom(int32_t room)
{
    s_Rooms.push_back(room);
}

// The messages are recorded; the sample names go to the table loaded for real.
const TSoundFront kFront{nullptr, &Record2D, &Record3D};

Mat34 At(float x, float y, float z)
{
    Mat34 m;
    m.SetIdentity();
    m.pos.Set(x, y, z);
    return m;
}

TBuffer Buffer(const std::vector<uint8_t>& b)
{
    return TBuffer(b.data(), int32_t(b.size()));
}

// A box of half size 5 per define, its centre 100 units east of the previous one.
struct TBox
{
    const char* define;
    // Centre on the x axis, chosen per box: a box at 0 covers -5 to 5, and two boxes may overlap.
    float x;
};
}  // namespace

class EnvironmentTest : public SoundTableTest
{
protected:
    // The order matters: the files are written before Mount indexes them, and the table is loaded
    // before any test looks up a sample. The recorders go in last and their lists are emptied, so
    // a test starts without requests from the set-up or from an earlier test.
    void SetUp() override
    {
        for (const char* wav : {"zloop.wav", "aloop.wav", "underwater.wav", "cave.wav", "mono.wav"})
            WriteWav(wav);
        WriteWav("stereo.wav", 2, 16);
        // Entry: min distance 2.5, max 50.
        Write("samplelist.txt", Entry("zloop.wav", "ZLOOP") + Entry("aloop.wav", "ALOOP") +
                                    Entry("underwater.wav", "UNDERWATER") + Entry("cave.wav", "CAVE") +
                                    Entry("mono.wav", "MONO") + Entry("stereo.wav", "STEREO"));
        SpecialVolumeTypeText types[SPECVOL_TYPE_COUNT];
        for (SpecialVolumeTypeText& t : types)
            t = SpecialVolumeTypeText{{0, 0, 0, 0}, {"NONE", "NONE", "NONE"}};
        WriteBytes("specvol.txt", [&] {
            const std::string s = SpecialVolume_WriteTypeTable(types);
            return std::vector<uint8_t>(s.begin(), s.end());
        }());
        Mount();
        Sound_LoadSampleLists();
        ASSERT_TRUE(g_bSoundSamplesLoaded) << m_Log.Text();

        Sound_bDisabled = 0;
        Sound_bNoSound = 0;
        g_SoundState.roomsSupported = true;
        g_SoundState.environmentSelection = false;
        Sound_ResetEnvironmentState();
        Sound_SetEnvironmentEffects(true);
        g_SoundEnvironmentHooks = {&RecordRoom};
        Sound_SetFront(&kFront);
        s_Sent.clear();
        s_Rooms.clear();
    }
    // Takes the recorders' front out and puts the shared globals back to their defaults, so that
    // other tests in the same program do not inherit them.
    void TearDown() override
    {
        Sound_SetFront(nullptr);
        Sound_ResetEnvironmentState();
        g_SoundState = TSoundState();
        g_SoundPrefs = TSoundPrefs();
    }

    bool LoadEnvironments(const std::string& text)
    {
        Write("env.txt", text);
        // Mounted again to index the new file; the samples keep their data.
        return MountAssetFolder(m_Folders.Root() + "/game") && Sound_LoadEnvironments("env.txt");
    }
    // The volumes, one box each, the first centred at x = 0.
    void MakeVolumes(const std::vector<TBox>& boxes)
    {
        std::vector<Vec3> vertices;
        std::vector<SpecialVolumeMeshQuad> quads;
        std::vector<SpecialVolumeDefine> defines;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            // The number i + 1 goes into the box's quads and, below, beside its define. This
            // pairing ties a name to its geometry: the second box and the second define both carry
            // 2.
            SpecialVolume_AddBox(vertices, quads, At(boxes[i].x, 0, 0), Vec3{5, 5, 5}, int32_t(i + 1));
            defines.push_back({boxes[i].define, int32_t(i + 1)});
        }
        const std::string header = SpecialVolume_WriteHeader(defines.data(), int32_t(defines.size()));
        m_pVolumes = std::make_unique<SpecialVolume>(
            Buffer(SpecialVolume_WriteMesh(vertices.data(), int32_t(vertices.size()), quads.data(), int32_t(quads.size()))),
            TBuffer(header.data(), int32_t(header.size())));
    }
    void UpdateAt(float x)
    {
        const float p[3] = {x, 0, 0};
        Sound_UpdateEnvironment(p, m_pVolumes.get(), false);
    }
    void Clear()
    {
        s_Sent.clear();
        s_Rooms.clear();
    }
    void ExpectSent(size_t i, int32_t sample, uint32_t message, int32_t handle)
    {
        // Keeps an index past the end from being read. It leaves only this helper, so the calling
        // test goes on after the failure.
        ASSERT_LT(i, s_Sent.size());
        EXPECT_FALSE(s_Sent[i].is3D);
        EXPECT_EQ(s_Sent[i].sample, sample);
        EXPECT_EQ(s_Sent[i].message, message);
        EXPECT_EQ(s_Sent[i].handle, handle);
        EXPECT_FLOAT_EQ(s_Sent[i].volume, 1.0f);
    }

    // Kept by the fixture because each update is given only a raw pointer to it.
    std::unique_ptr<SpecialVolume> m_pVolumes;
};

TEST_F(EnvironmentTest, UnderwaterFromTheDefaultAndBack)
{
    ASSERT_TRUE(LoadEnvironments("Z CITY ZLOOP\n")) << m_Log.Text();
    MakeVolumes({{"WATER1", 0.0f}});
    const int32_t zloop = Sound_FindSample("ZLOOP"), underwater = Sound_FindSample("UNDERWATER");

    // The first frame outside every volume takes the default.
    UpdateAt(200);
    ASSERT_EQ(s_Rooms, std::vector<int32_t>{16});
    ASSERT_EQ(s_Sent.size(), 1u);
    // Handle -1 asks for a new voice; the id answered is kept in loopHandle, and the later
    // LOOP_OUT has to carry it.
    ExpectSent(0, zloop, SOUND_ENV_LOOP_IN, -1);
    const int32_t zHandle = g_SoundEnvironment.loopHandle;
    Clear();
    UpdateAt(150);
    EXPECT_TRUE(s_Sent.empty());
    EXPECT_TRUE(s_Rooms.empty());

    // x = 1 lies inside the box from -5 to 5. The old loop is let out on its own handle before the
    // new one is brought in.
    UpdateAt(1);
    ASSERT_EQ(s_Sent.size(), 2u);
    ExpectSent(0, zloop, SOUND_ENV_LOOP_OUT, zHandle);
    ExpectSent(1, underwater, SOUND_ENV_LOOP_IN, -1);
    EXPECT_EQ(s_Rooms, std::vector<int32_t>{22});
    EXPECT_EQ(g_SoundEnvironment.loopSample, underwater);
    const int32_t waterHandle = g_SoundEnvironment.loopHandle;
    Clear();
    UpdateAt(-2);  // still inside: nothing again
    EXPECT_TRUE(s_Sent.empty());

    UpdateAt(200);
    ASSERT_EQ(s_Sent.size(), 2u);
    ExpectSent(0, underwater, SOUND_ENV_LOOP_OUT, waterHandle);
    ExpectSent(1, zloop, SOUND_ENV_LOOP_IN, -1);
    EXPECT_EQ(s_Rooms, std::vector<int32_t>{16});
    EXPECT_EQ(g_SoundEnvironment.loopSample, zloop);
}

TEST_F(EnvironmentTest, EachVolumeTypeSetsItsRoomAndLoop)
{
    ASSERT_TRUE(LoadEnvironments("Z CITY none\n"));
    const int32_t cave = Sound_FindSample("CAVE"), underwater = Sound_FindSample("UNDERWATER");
    const struct
    {
        const char* define;
        int32_t room;
        int32_t loop;
    } cases[] = {
        {"PIPE1", 21, cave}, {"DRYPIPE1", 21, -1}, {"WATER1", 22, underwater},
        {"HANGER1", 10, -1}, {"CANYON1", 18, -1},  {"CAVE1", 8, cave},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.define);
        // Makes each case a first frame. PIPE1 and DRYPIPE1 share room 21, and an unchanged room
        // is not sent again, so without the reset s_Rooms could be empty when its last element is
        // read.
        Sound_ResetEnvironmentState();
        g_SoundEnvironmentHooks = {&RecordRoom};
        ASSERT_TRUE(LoadEnvironments("Z CITY none\n"));
        MakeVolumes({{c.define, 0.0f}});
        UpdateAt(0);
        EXPECT_EQ(s_Rooms.back(), c.room);
        EXPECT_EQ(g_SoundEnvironment.loopSample, c.loop);
        if (c.loop >= 0)
            ExpectSent(s_Sent.size() - 1, c.loop, SOUND_ENV_LOOP_IN, -1);
        Clear();
    }

    // Where a pipe and water overlap the pipe is tested first.
    MakeVolumes({{"WATER1", 0.0f}, {"PIPE1", 2.0f}});
    // x = 1 is inside both the water, -5 to 5, and the pipe, -3 to 7. The water is listed first,
    // so the order of the boxes does not decide.
    UpdateAt(1);
    EXPECT_EQ(s_Rooms.back(), 21);
    EXPECT_EQ(g_SoundEnvironment.loopSample, cave);
}

TEST_F(EnvironmentTest, LetteredVolumesTakeTheirEntry)
{
    ASSERT_TRUE(LoadEnvironments("Z CITY ZLOOP\nA HANGAR ALOOP\nB ARENA none\n"));
    // The letter after DYNAMIC picks the descriptor line: A is entry 0 and B entry 1. x = 200 lies
    // outside both boxes and takes the Z line.
    MakeVolumes({{"DYNAMICA", 0.0f}, {"DYNAMICB", 100.0f}});
    const int32_t zloop = Sound_FindSample("ZLOOP"), aloop = Sound_FindSample("ALOOP");
    UpdateAt(200);
    const int32_t zHandle = g_SoundEnvironment.loopHandle;
    Clear();

    UpdateAt(0);
    EXPECT_EQ(s_Rooms, std::vector<int32_t>{10});
    ASSERT_EQ(s_Sent.size(), 2u);
    ExpectSent(0, zloop, SOUND_ENV_LOOP_OUT, zHandle);
    ExpectSent(1, aloop, SOUND_ENV_LOOP_IN, -1);
    EXPECT_EQ(g_SoundEnvironment.entry, 0);
    Clear();

    // Entry B has no loop: A's stops and nothing starts.
    UpdateAt(100);
    EXPECT_EQ(s_Rooms, std::vector<int32_t>{9});
    ASSERT_EQ(s_Sent.size(), 1u);
    EXPECT_EQ(s_Sent[0].message, SOUND_ENV_LOOP_OUT);
    EXPECT_EQ(g_SoundEnvironment.loopSample, -1);
    EXPECT_EQ(g_SoundEnvironment.entry, 1);
    Clear();

    UpdateAt(200);
    EXPECT_EQ(s_Rooms, std::vector<int32_t>{16});
    ASSERT_EQ(s_Sent.size(), 1u);
    ExpectSent(0, zloop, SOUND_ENV_LOOP_IN, -1);
    // -1 stands for the default here, although the Z line itself is kept in row 10 of the table.
    EXPECT_EQ(g_SoundEnvironment.entry, -1);
}

TEST_F(EnvironmentTest, WithoutRoomsOnlyTheLoopsChange)
{
    ASSERT_TRUE(LoadEnvironments("Z CITY ZLOOP\n"));
    g_SoundState.roomsSupported = false;
    MakeVolumes({{"WATER1", 0.0f}});
    UpdateAt(200);
    UpdateAt(0);
    EXPECT_TRUE(s_Rooms.empty());
    // ZLOOP in, ZLOOP out and UNDERWATER in, so the water loop is the third message.
    ASSERT_EQ(s_Sent.size(), 3u);
    EXPECT_EQ(s_Sent[2].sample, Sound_FindSample("UNDERWATER"));
}

TEST_F(EnvironmentTest, ResetForgetsTheLoopWithoutStoppingIt)
{
    ASSERT_TRUE(LoadEnvironments("Z CITY ZLOOP\n"));
    MakeVolumes({{"WATER1", 0.0f}});
    UpdateAt(0);
    Clear();
    g_SoundState.environmentSelection = true;
    // The last argument asks for the reset, which works without a position. With
    // environmentSelection set it sends room 19, the number PLAIN and GENERIC also get in that
    // mode.
    Sound_UpdateEnvironment(nullptr, m_pVolumes.get(), true);
    EXPECT_TRUE(s_Sent.empty());
    EXPECT_EQ(s_Rooms, std::vector<int32_t>{19});
    EXPECT_EQ(g_SoundEnvironment.loopSample, -1);
    // Differs from every room and from the -1 of an unset row, so the next frame sees a change and
    // sends its room.
    EXPECT_EQ(g_SoundEnvironment.roomType, -2);
    // The next level's first frame takes its default again.
    UpdateAt(200);
    EXPECT_EQ(s_Rooms.back(), 16);
    ExpectSent(0, Sound_FindSample("ZLOOP"), SOUND_ENV_LOOP_IN, -1);
}

TEST_F(EnvironmentTest, EffectsOffOrSoundOffChangeNothing)
{
    ASSERT_TRUE(LoadEnvironments("Z CITY ZLOOP\n"));
    MakeVolumes({{"WATER1", 0.0f}});
    Sound_SetEnvironmentEffects(false);
    UpdateAt(0);
    Sound_SetEnvironmentEffects(true);
    // Left set at the end of the test; SetUp clears it before the next one.
    Sound_bNoSound = 1;
    UpdateAt(0);
    EXPECT_TRUE(s_Sent.empty());
    EXPECT_TRUE(s_Rooms.empty());
}

TEST_F(EnvironmentTest, Descriptors)
{
    const int32_t zloop = Sound_FindSample("ZLOOP");
    // Rows 0 to 9 belong to the letters A to J and row 10 to Z, so JOHN lands in row 9 and K is
    // refused. A bad line fails the load but keeps the lines before it: Z stays filled in the
    // first case, and a second A leaves the first A's room 16. An unknown sample leaves the whole
    // row unset, its valid room included. Each load clears the old table first.
    const struct
    {
        const char* text;
        bool eax;
        bool ok;
        int32_t entry;  // checked after the load
        TSoundEnvironmentEntry want;
    } cases[] = {
        {"Z CITY ZLOOP\nA hangar none\n", false, false, 10, {zloop, 16}},  // names are upper case
        {"Zed CITY ZLOOP\nJOHN CAVE NONE\n", false, true, 9, {-1, 8}},     // the first letter counts
        {"K CITY none\n", false, false, 10, {-1, -1}},
        {"A CITY none\nA CAVE none\n", false, false, 0, {-1, 16}},
        {"A NOWHERE none\n", false, false, 0, {-1, -1}},
        {"A CITY MISSING\n", false, false, 0, {-1, -1}},
        {"A CITY\n", false, false, 0, {-1, -1}},
        {"A PLAIN none\n", false, true, 0, {-1, 0}},
        {"A PLAIN none\n", true, true, 0, {-1, 19}},
        {"A GENERIC none\n", true, true, 0, {-1, 19}},
        {"A GENERIC none\n", false, true, 0, {-1, 0}},
        {"", false, true, 10, {-1, -1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        g_SoundState.environmentSelection = c.eax;
        EXPECT_EQ(LoadEnvironments(c.text), c.ok);
        EXPECT_EQ(g_SoundEnvironment.table[c.entry].sample, c.want.sample);
        EXPECT_EQ(g_SoundEnvironment.table[c.entry].roomType, c.want.roomType);
    }
    EXPECT_FALSE(Sound_LoadEnvironments("absent.txt"));
    // An empty name clears the table and succeeds.
    ASSERT_TRUE(LoadEnvironments("Z CITY ZLOOP\n"));
    EXPECT_TRUE(Sound_LoadEnvironments(""));
    EXPECT_EQ(g_SoundEnvironment.table[10].sample, -1);

    EXPECT_EQ(Sound_FindRoomType("GENERIC"), 0);
    EXPECT_EQ(Sound_FindRoomType("UNDERWATER"), 22);
    EXPECT_EQ(Sound_FindRoomType("PSYCHOTIC"), 25);
    EXPECT_EQ(Sound_FindRoomType("Psychotic"), -1);
}

TEST_F(EnvironmentTest, AmbientsStartOnceNearAndKeepTheirHandle)
{
    g_SoundPrefs.ambient = 0.6f;
    const int32_t mono = Sound_FindSample("MONO");
    Sound_ResetAmbients();
    ASSERT_TRUE(Sound_AddAmbient(mono, 10, 0, 0));
    // Accepted although it can never play: it takes up a slot but sends nothing, so the counts
    // below come from the first ambient alone.
    ASSERT_TRUE(Sound_AddAmbient(-3, 0, 0, 0));  // a name the lists lack
    // Max distance 50: 0.95 x 2500 = 2375 is the reach; 50 away (2500) is out of it.
    const float far[3] = {60, 0, 0}, near[3] = {10, 0, 47};
    Sound_UpdateAmbient(far);
    EXPECT_TRUE(s_Sent.empty());
    // 47 away: 47 x 47 = 2209 is below the reach of 2375, so the sound starts.
    Sound_UpdateAmbient(near);
    ASSERT_EQ(s_Sent.size(), 1u);
    EXPECT_TRUE(s_Sent[0].is3D);
    EXPECT_EQ(s_Sent[0].sample, mono);
    EXPECT_FLOAT_EQ(s_Sent[0].volume, 0.6f);
    EXPECT_EQ(s_Sent[0].message, 1u);
    EXPECT_EQ(s_Sent[0].handle, -1);
    EXPECT_FLOAT_EQ(s_Sent[0].position[0], 10.0f);
    // Unlike a loop, an ambient in reach is sent again on each update, now with the handle from
    // its first play.
    Sound_UpdateAmbient(near);
    ASSERT_EQ(s_Sent.size(), 2u);
    EXPECT_EQ(s_Sent[1].handle, g_SoundEnvironment.ambients[0].handle);
    EXPECT_GE(s_Sent[1].handle, 0);

    // Starts at 2 because the two ambients added above already hold slots.
    for (int32_t i = 2; i < SOUND_MAX_AMBIENTS; ++i)
        ASSERT_TRUE(Sound_AddAmbient(mono, 0, 0, 0));
    EXPECT_FALSE(Sound_AddAmbient(mono, 0, 0, 0));
}

TEST_F(EnvironmentTest, RandomEffectsPlayNearTheListener)
{
    const int32_t mono = Sound_FindSample("MONO"), stereo = Sound_FindSample("STEREO");
    MakeVolumes({{"WATER1", 1000.0f}});
    const float listener[3] = {5, -3, 7};

    // No list (no provider): nothing is drawn.
    Sound_AddRandomEffect(mono);
    for (int32_t i = 0; i < 100; ++i)
        Sound_UpdateEnvironment(listener, m_pVolumes.get(), false);
    ASSERT_TRUE(std::none_of(s_Sent.begin(), s_Sent.end(), [](const TSent& s) { return s.message == 1; }));

    Sound_CreateRandomEffects();
    Sound_AddRandomEffect(mono);
    Sound_AddRandomEffect(stereo);
    Clear();
    // A fixed seed makes the draws, and so the counts checked below, the same on each run.
    rnd_Seed(7);
    const int32_t updates = 2000;
    for (int32_t i = 0; i < updates; ++i)
        Sound_UpdateEnvironment(listener, m_pVolumes.get(), false);
    int32_t mono3D = 0, stereo2D = 0;
    for (const TSent& s : s_Sent)
    {
        // Message 1 is a play; the environment's own loop messages land in the same list and are
        // passed over.
        if (s.message != 1)
            continue;
        EXPECT_EQ(s.handle, -1);
        if (s.sample == stereo)
        {
            // A stereo sample is played in 2D, so it has no position to check.
            EXPECT_FALSE(s.is3D);
            ++stereo2D;
            continue;
        }
        ASSERT_EQ(s.sample, mono);
        ASSERT_TRUE(s.is3D);
        ++mono3D;
        // Min 2.5, max 50: each axis lies from +2.5 to +52.5 of the listener.
        for (int32_t a = 0; a < 3; ++a)
        {
            // On x, with the listener at 5, the range is 7.5 up to but not including 57.5.
            EXPECT_GE(s.position[a], listener[a] + 2.5f);
            EXPECT_LT(s.position[a], listener[a] + 52.5f);
        }
    }
    // About one update in ten plays, both samples get their turn.
    EXPECT_GT(mono3D + stereo2D, updates / 20);
    EXPECT_LT(mono3D + stereo2D, updates / 5);
    EXPECT_GT(mono3D, 0);
    EXPECT_GT(stereo2D, 0);

    // The list keeps 15.
    Sound_ClearRandomEffects();
    for (int32_t i = 0; i < 20; ++i)
        Sound_AddRandomEffect(mono);
    EXPECT_EQ(g_SoundEnvironment.randomEffectCount, SOUND_MAX_RANDOM_EFFECTS);
    Sound_DeleteRandomEffects();
    EXPECT_FALSE(Sound_RandomEffectsExist());
}
