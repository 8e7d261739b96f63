// The static mesh list over the demo block's generated model and collision mesh: which records make
// mesh and collision entries, the name-file indirection, merged entries dropping their models, what a
// bad descriptor gets, and the demo track's own descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/StaticMeshList.h"
#include "gamedata/TrackInfo.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/render/StaticMeshMerge.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tools/demogen/DemoBridge.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
// Counts mesh draws and passes them on to the recording renderer, so a test can tell that a list
// drew something without caring what or in which order.
class CountingRender : public RecordingRender
{
public:
    // Brings the renderer up with a screen size at once, as the fixture holds it as a member and
    // hands it to the scene library in SetUp.
    CountingRender() { Initialize(640, 480, 32); }
    bool DrawMesh(const TMeshRecord* record, uint32_t hint) override
    {
        ++meshDraws;
        return RecordingRender::DrawMesh(record, hint);
    }
    int meshDraws = 0;
};

// Writes the demo's files to a temporary folder, lets a test add its own descriptors with Put, and
// then mounts the folder with Mount. Around each test it compares the live models and collision
// meshes, so a list that fails to release what it loaded is caught even where the test does not
// look.
class StaticMeshListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = g_GameDataSettings;
        // Starts from default settings, so that console mode or a country left over from elsewhere
        // cannot change what a list loads.
        g_GameDataSettings = TGameDataSettings{};
        std::string error;
        ASSERT_GT(demo_WriteFiles(m_Folders.Root() + "/game", error), 0) << error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildDatabaseFiles(), error), 0) << error;
        ASSERT_GT(demo_WriteFileList(m_Folders.Root() + "/game", demo_BuildBridgeFiles(), error), 0) << error;
        // The database reads the hand-written string pages of the source tree.
        for (const char* language : DEMO_LANGUAGES)
        {
            const std::string page = std::string("assets/text/Misc_Strings_") + language + ".txt";
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(sys_ReadWholeFile((std::string(BKN_SOURCE_DIR) + "/" + page).c_str(), bytes)) << page;
            m_Folders.WriteGame(page, bytes);
        }
        hie_SetRender(&m_Render);
        // Counts are compared with these starting values and not with zero, so objects that
        // already exist do not disturb the check.
        m_iLiveAtStart = THierarchy::GetLiveCount();
        m_iCollisionAtStart = TStaticCollision::GetList().Count();
    }
    // Kept apart from SetUp because the descriptors of a test must be written first: call Put,
    // then Mount, then load.
    void Mount()
    {
        TStringsDatabase::UnloadAll();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    void TearDown() override
    {
        // The lists are locals of the test bodies and are gone by now, so a higher count means
        // that something they loaded was not released. The check runs before the renderer and the
        // assets are taken away.
        EXPECT_EQ(THierarchy::GetLiveCount(), m_iLiveAtStart) << "a model outlived its list";
        EXPECT_EQ(TStaticCollision::GetList().Count(), m_iCollisionAtStart) << "a collision mesh outlived its list";
        hie_SetRender(nullptr);
        AssetMgr_Destroy();
        TStringsDatabase::UnloadAll();
        g_GameDataSettings = m_Saved;
    }
    // Writes a descriptor into the city's folder, beside the generated models that it names.
    void Put(const std::string& name, const std::string& text)
    {
        m_Folders.WriteGame(std::string(DEMO_CITY_FOLDER) + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Puts a name in quotes, as a descriptor's strings need; an empty name is written as a bare
    // pair of quotes.
    static std::string Q(const std::string& s) { return "\"" + s + "\""; }
    // The fatal text a load of the descriptor raises ("" when it loads).
    static std::string LoadError(const char* name)
    {
        // The list lives inside the try block, so it is destroyed before the handler runs, even
        // when Load throws halfway. Entries made before the bad record are thereby covered by the
        // leak check in TearDown.
        try
        {
            StaticMeshList list;
            list.Load(name);
        }
        catch (const ErrorException& e)
        {
            return e.GetText();
        }
        return "";
    }

    TestGameFolders m_Folders{"bkn_meshlist"};
    CountingRender m_Render;
    TGameDataSettings m_Saved;
    int32_t m_iLiveAtStart = 0;
    int32_t m_iCollisionAtStart = 0;
};

TEST_F(StaticMeshListTest, RecordsMakeMeshEntriesOnlyForNamedMeshesOutsideConsoleMode)
{
    const std::string model = Q(DEMO_CITY_STATIC_MODEL), collision = Q(DEMO_CITY_COLLISION);
    // A record holds a model name, a node number, a merge flag and a collision mesh name. Here the
    // model name is empty, so the record makes a collision entry and no mesh entry.
    Put("onlycol.txt", "\"\" 0 0 " + collision + "\n");
    // The first record has both names; the second asks for merging and has no collision mesh.
    // Together they give two mesh entries and one collision entry.
    Put("both.txt", model + " 0 0 " + collision + "\n" + model + " 0 1 \"\"\n");
    Mount();

    struct Case
    {
        const char* file;
        bool console;
        int32_t meshes, collisions;
    } cases[] = {
        {"onlycol.txt", false, 0, 1},
        {"both.txt", false, 2, 1},
        {"both.txt", true, 0, 1},
    };
    // The same file is loaded in both modes: console mode takes its mesh entries from 2 to 0 and
    // leaves its one collision entry.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + (c.console ? " console" : ""));
        g_GameDataSettings.bConsoleMode = c.console;
        // Made anew in each pass, so that its collision meshes have left the global list before
        // the next case counts it.
        StaticMeshList list;
        EXPECT_TRUE(list.Load(c.file));
        EXPECT_EQ(list.m_Meshes.Count(), c.meshes);
        EXPECT_EQ(list.m_CollisionMeshes.Count(), c.collisions);
        // The collision entries join the global list the dynamics walk.
        EXPECT_EQ(TStaticCollision::GetList().Count(), m_iCollisionAtStart + c.collisions);
    }
}

TEST_F(StaticMeshListTest, NameFilesAreFollowedOnceAndOnlyForNamesLongerThanTheExtension)
{
    // A second string follows the name, to show that the first one is taken and the rest of the
    // file is not.
    Put("block.txt", Q(DEMO_CITY_STATIC_MODEL) + " \"ignored.hie\"\n");
    // The mixed-case extension shows that the comparison ignores case. The file names another name
    // file, which tests that the lookup stops after one step.
    Put("chain.TxT", "\"block.txt\"\n");
    const std::string never = "\"never.hie\"\n";
    // A file whose whole name is the extension. If it were followed, the result would be never.hie
    // and not the name itself.
    m_Folders.WriteUser("assets/.txt", std::vector<uint8_t>(never.begin(), never.end()));
    Put("empty.TXT", "// no name here\n");
    Mount();
    // The sources do not index a name that is only an extension; enter it by hand.
    g_pAssetMgr->AddFile("assets\\.txt");
    // Confirms that the file can be found, so that the unchanged name below is due to its length
    // and not to a missing asset.
    ASSERT_TRUE(g_pAssetMgr->Exists(".txt"));

    EXPECT_STREQ(StaticMeshList::ResolveName("block.txt").c_str(), DEMO_CITY_STATIC_MODEL);
    // One level only: the name found is not examined again.
    EXPECT_STREQ(StaticMeshList::ResolveName("chain.TxT").c_str(), "block.txt");
    EXPECT_STREQ(StaticMeshList::ResolveName(".txt").c_str(), ".txt");
    // A name file that does not exist is no error at this point; its name comes back unchanged.
    EXPECT_STREQ(StaticMeshList::ResolveName("absent.txt").c_str(), "absent.txt");
    EXPECT_STREQ(StaticMeshList::ResolveName(DEMO_CITY_STATIC_MODEL).c_str(), DEMO_CITY_STATIC_MODEL);
    // An existing name file that holds just a comment has no name to give. That must raise an
    // error which mentions the file, so that its source can be found.
    try
    {
        StaticMeshList::ResolveName("empty.TXT");
        ADD_FAILURE() << "a name file without a name was accepted";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.GetText()).find("empty.TXT"), std::string::npos) << e.GetText();
    }

    // The entry is built from the resolved name.
    StaticMeshList list;
    list.AddStatic("block.txt", 0, 0);
    // Node 0 without merging keeps its model, so one hierarchy proves that the name was resolved
    // to a real model before loading.
    ASSERT_EQ(list.CountHierarchies(), 1);
}

TEST_F(StaticMeshListTest, MergedEntriesDropTheirModelsAndDrawTheirBatches)
{
    const std::string model = Q(DEMO_CITY_STATIC_MODEL);
    // Three records of the same model, where the middle one has 7 as its merge flag: a value other
    // than 1 asks for merging too.
    Put("mixed.txt", model + " 0 0 \"\"\n" + model + " 0 7 \"\"\n" + model + " 0 0 \"\"\n");
    Mount();

    StaticMeshList list;
    ASSERT_TRUE(list.Load("mixed.txt"));
    ASSERT_EQ(list.m_Meshes.Count(), 3);
    // Three entries but two models, because the merged entry lets go of its model once its
    // geometry is in the batch.
    EXPECT_EQ(list.CountHierarchies(), 2);
    std::vector<StaticMeshEntry*> entries;
    for (void* p : list.m_Meshes)
        entries.push_back(static_cast<StaticMeshEntry*>(p));
    EXPECT_EQ(entries[1]->m_pHierarchy, nullptr);
    EXPECT_NE(entries[1]->m_pMerged, nullptr);
    EXPECT_EQ(entries[0]->m_pMerged, nullptr);

    // The array must have room for as many pointers as CountHierarchies reports, two here, since
    // GetHierarchies is given no size.
    THierarchy* got[2] = {nullptr, nullptr};
    list.GetHierarchies(got);
    EXPECT_EQ(got[0], entries[0]->m_pHierarchy);
    // The second pointer comes from the third entry: merged entries are passed over without
    // leaving a gap.
    EXPECT_EQ(got[1], entries[2]->m_pHierarchy);

    // The batch was filled from the model: the block's opaque textures are filed in it.
    EXPECT_NE(entries[1]->m_pMerged->GetOpaqueGroups(), nullptr);
    list.Render();
    EXPECT_GT(m_Render.meshDraws, 0);
}

// These two are globals because the hooks below are plain function pointers, and a lambda that
// captures anything cannot be turned into one.
int g_iHardwareSetsMade = 0;
int32_t g_iCurrentAPI = 0;

TEST_F(StaticMeshListTest, MergedBatchesAreOfTheCurrentRenderersKind)
{
    Put("merged.txt", Q(DEMO_CITY_STATIC_MODEL) + " 0 1 \"\"\n");
    Mount();
    // Stands in for the hardware renderer's maker. It returns a generic set, so the batches work
    // without such a renderer and the counter alone shows which kind was asked for.
    gamedata_SetHardwareMergedSetMaker([](TRender& render) -> TMergedMeshSet* {
        ++g_iHardwareSetsMade;
        return new TMergedMeshSetGeneric(render);
    });
    struct Case
    {
        bool query;
        int32_t api;
        int made;
    } cases[] = {
        {true, GAMEDATA_RENDER_API_SOFTWARE, 0},
        {true, 0, 1},
        // Without a render-API manager the hardware kind is taken.
        {false, 0, 1},
    };
    // The software API must leave the maker uncalled, while API 0 and a missing query must each
    // call it once for the file's single merged record.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.query ? c.api : -1);
        g_iHardwareSetsMade = 0;
        g_iCurrentAPI = c.api;
        // The plus sign turns the lambda into a function pointer, so that both branches of the
        // conditional have a pointer type.
        gamedata_SetRenderAPIQuery(c.query ? +[]() { return g_iCurrentAPI; } : nullptr);
        StaticMeshList list;
        list.Load("merged.txt");
        // The one record is merged, so no model is left, whichever kind of batch was made.
        EXPECT_EQ(list.CountHierarchies(), 0);
        EXPECT_EQ(g_iHardwareSetsMade, c.made);
    }
    // Both hooks outlive the test, so they are cleared for the tests that come after.
    gamedata_SetRenderAPIQuery(nullptr);
    gamedata_SetHardwareMergedSetMaker(nullptr);
}

TEST_F(StaticMeshListTest, BadDescriptorsAreRefused)
{
    const std::string model = Q(DEMO_CITY_STATIC_MODEL);
    // The collision name is missing; a record without one has to write empty quotes.
    Put("short.txt", model + " 0 0\n");
    Put("badnode.txt", model + " 100000 0 \"\"\n");
    // Also asks for merging, so the node check is tried on that path as well as on the plain one
    // above.
    Put("negnode.txt", model + " -1 1 \"\"\n");
    Put("words.txt", model + " zero 0 \"\"\n");
    Mount();

    // A missing descriptor is compared by its full text; for the malformed ones it is enough that
    // some error is raised.
    EXPECT_EQ(LoadError("missing.txt"), "Application Exception:\nUnable to load static descriptor\n\n");
    for (const char* file : {"short.txt", "words.txt"})
        EXPECT_NE(LoadError(file), "") << file;
    for (const char* file : {"badnode.txt", "negnode.txt"})
    {
        const std::string error = LoadError(file);
        EXPECT_NE(error.find("is not a node of the model"), std::string::npos) << file << ": " << error;
    }
}

TEST_F(StaticMeshListTest, TheDemoTracksDescriptorLoadsTheBlockMergedWithItsCollisionMeshAndTheRamps)
{
    // No descriptor is written here: the test loads the one that the generated database names for
    // the demo track.
    Mount();
    BleakDB db("Options.txt");
    const TrackInfo* track = db.FindTrack(DEMO_TRACK_ID);
    ASSERT_NE(track, nullptr);
    ASSERT_STREQ(track->m_StaticMeshDescriptor.c_str(), DEMO_TRACK_STATIC_MESHES);

    StaticMeshList list;
    ASSERT_TRUE(list.Load(track->m_StaticMeshDescriptor.c_str()));
    // The block merged, then the bridge's ramps as a model of their own.
    ASSERT_EQ(list.m_Meshes.Count(), 2);
    // The block gave up its model when it was merged, so the one hierarchy left belongs to the
    // ramps.
    EXPECT_EQ(list.CountHierarchies(), 1);
    EXPECT_NE(static_cast<StaticMeshEntry*>(*list.m_Meshes.begin())->m_pMerged, nullptr);
    ASSERT_EQ(list.m_CollisionMeshes.Count(), 2);
    for (void* mesh : list.m_CollisionMeshes)
        EXPECT_NE(static_cast<TStaticCollision*>(mesh)->m_pMesh, nullptr);
    // A car coming down on the south ramp's middle lands on its slope.
    const float z = DEMO_BRIDGE_Z0 - 0.5f * DEMO_RAMP_LENGTH;
    const TCollisionHit hit = TStaticCollision::LineTest(Vec3{DEMO_BRIDGE_X, 10.0f, z}, Vec3{DEMO_BRIDGE_X, -1.0f, z}, false, false);
    // A fraction of 1 is the end of the line, which means that nothing was hit.
    ASSERT_LT(hit.m_fraction, 1.0f);
    // The line falls 11 units, from y = 10 to y = -1, so a hit at fraction f lies at 10 - 11f; a
    // fraction of 0.8 would be y = 1.2. Halfway along the ramp, the slope must be at half its full
    // height.
    EXPECT_NEAR(10.0f - 11.0f * hit.m_fraction, 0.5f * DEMO_RAMP_HEIGHT, 1e-3f);
    list.Render();
    EXPECT_GT(m_Render.meshDraws, 0);
}
} // namespace
