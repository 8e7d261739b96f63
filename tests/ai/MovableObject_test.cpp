// The movable objects on the demo's kinds in a small dynamics world: the palette and placement
// readers, the detail level, the save, the manager's replay records, the objects' joints and types,
// and the stage machine with its actions, heard and seen through fake emitters and a sound front; the
// actions that reach for the player's car in the block's world with the demo car.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "effects/BlastManager.h"
#include "effects/TEffectManager.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TConstraint.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/Random.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TReplayStream.h"
#include "library/scene/ExplodeAnimManager.h"
#include "library/scene/THierarchy.h"
#include "library/scene/TSmokeEmitter.h"
#include "library/scene/TSparkEmitter.h"
#include "library/sound/SoundMessages.h"
#include "platform/sys/SysFile.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/vehicles/VehicleWorldFixture.h"
#include "tools/demogen/DemoBlast.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoObjects.h"
#include "vehicles/HumanDriver.h"

namespace
{
// Each simulated step is 0.04 s, 25 to the second. The time windows further down count in these
// steps: 0.2 s is five of them, 20 s is 500.
constexpr float STEP = 0.04f;

// --- what the objects play, throw and burst -------------------------------------------------------
struct Heard
{
    // The number FindSample gave for the name, so tests compare with 1 for CRASH, 2 for ROADNOISE
    // and 3 for BEEP.
    int32_t sample;
    // The raw message code: the tests expect 1 when a hum starts, 6 when it stops and 0x81 for the
    // one-off action and detach sounds.
    uint32_t message;
};
// Both sound fakes append here in call order. SetUp empties it, and a test clears it again where
// it wants counts from that point on.
std::vector<Heard> g_Heard;
// Voices start at 100, well apart from the sample numbers 1 to 3. It runs on from test to test, so
// no expectation may rest on a certain handle.
int32_t g_NextVoice = 100;

// Stands in for the sample lookup. Names match exactly, case included, and a name outside the
// three gives -3, a negative number that cannot be taken for a sample.
int32_t FindSample(const char* name)
{
    static const std::map<std::string, int32_t> samples = {{"CRASH", 1}, {"ROADNOISE", 2}, {"BEEP", 3}};
    const auto it = samples.find(name);
    return it == samples.end() ? -3 : it->second;
}
// A caller passing back a handle of 0 or more keeps that voice, and a negative one gets a new
// number. A hum can thus be started and later stopped under one handle.
int32_t Msg3D(int32_t sample, float, uint32_t message, const float*, const float*, float, int32_t handle)
{
    g_Heard.push_back({sample, message});
    return handle >= 0 ? handle : g_NextVoice++;
}
int32_t Msg2D(int32_t sample, float, uint32_t message, float, int32_t handle)
{
    g_Heard.push_back({sample, message});
    return handle >= 0 ? handle : g_NextVoice++;
}

// Adds up the comparisons as 0 or 1, matching sample and message together, so the start and the
// stop of the same hum are counted apart.
int CountHeard(int32_t sample, uint32_t message)
{
    int n = 0;
    for (const Heard& h : g_Heard)
        n += h.sample == sample && h.message == message;
    return n;
}

// Counts calls to Spawn, not sparks: six calls asking for 10 sparks each leave bursts at 6 and
// lastCount at 10.
class Sparks : public TSparkEmitterBase
{
public:
    void Spawn(const Vec3&, const Vec3&, const Vec3&, float count, float, int32_t) override
    {
        ++bursts;
        lastCount = count;
    }
    int bursts = 0;
    float lastCount = 0.0f;
};

// Counts the puffs and keeps the size and colour of the latest one only, so a test that cares
// about a puff must look before the next arrives.
class Smoke : public TSmokeEmitterBase
{
public:
    void Spawn(const Vec3*, const Vec3*, float size, uint32_t colour) override
    {
        ++puffs;
        lastSize = size;
        lastColour = colour;
    }
    int puffs = 0;
    float lastSize = 0.0f;
    uint32_t lastColour = 0;
};

// Notes the size of each SpawnBurst in order, so comparing the whole vector checks the number of
// explosions as well as their sizes. SpawnAt leaves no trace here.
class Fireballs : public ExplodeAnimManagerBase
{
public:
    void SpawnBurst(const Vec3&, float size, int32_t) override { sizes.push_back(size); }
    void SpawnAt(const Vec3&, const Vec3&, float, int32_t) override {}
    std::vector<float> sizes;
};

// The demo's kinds under a palette of the test's own (names may repeat: the first one counts).
class MovableObjectTest : public ::testing::Test
{
protected:
    // The dynamics must run before the hierarchy hooks are set and any body is made. Resetting the
    // serials lets a test expect its third object to have serial 3, whichever tests ran before.
    void SetUp() override
    {
        TDynamics::Init(nullptr, 0.0f);
        MovableObject::ResetSerials();
        g_Heard.clear();
        TSoundFront front;
        front.pfnFindSample = FindSample;
        front.pfnMsg3D = Msg3D;
        front.pfnMsg2D = Msg2D;
        Sound_SetFront(&front);
        hie_SetRender(&m_Render);
        hie_SetDynamics(dyn_GetHierarchyDynamics());
    }
    void TearDown() override
    {
        // The manager goes first, while the dynamics, the renderer and the sound front that its
        // objects work with are still in place.
        m_pManager.reset();
        hie_SetDynamics(nullptr);
        hie_SetRender(nullptr);
        Sound_SetFront(nullptr);
        TDynamics::Shutdown();
    }

    // The demo's models, the palette (the demo's when empty) and the placements, then the manager.
    MovableObjectManager* Make(const std::string& palette, const std::string& placements = "", int32_t detail = 1)
    {
        // The demo's palette file is passed over here, since the palette the test asked for is
        // written under that name below.
        for (const TDemoFile& f : demo_BuildObjectFiles())
            if (f.path.find(DEMO_OBJECT_PALETTE) == std::string::npos)
                m_Folders.WriteGame(f.path, f.bytes);
        const std::string text = palette.empty() ? demo_ObjectPaletteText() : palette;
        m_Folders.WriteGame(std::string(DEMO_OBJECTS_FOLDER) + "/" + DEMO_OBJECT_PALETTE,
                            std::vector<uint8_t>(text.begin(), text.end()));
        m_Folders.WriteGame("assets/tracks/Test/objects.txt", std::vector<uint8_t>(placements.begin(), placements.end()));
        // A folder that will not mount gives null, which is why the callers wrap Make in
        // ASSERT_TRUE. Errors in the texts come out of the constructor below instead.
        if (!MountAssetFolder(m_Folders.Root() + "/game"))
            return nullptr;
        // Without placements the file name is empty too, so the manager starts with no objects
        // although an empty objects.txt was written. Error texts quote this name, as in "record 2
        // of 'objects.txt'".
        m_pManager = std::make_unique<MovableObjectManager>(placements.empty() ? "" : "objects.txt",
                                                            "tracks\\Test\\objects.txt", detail, "");
        return m_pManager.get();
    }

    // One kind of the given keywords, on the bin's model.
    MovableObject* One(const std::string& keys, const Vec3& at = Vec3{0, 0.45f, 0}, int32_t awake = 1)
    {
        // The palette holds this one entry, so the keywords given are all that sets the object's
        // behaviour. Null means the folder could not be mounted or the spawn failed.
        if (!Make("OBJECTS OBJECT \"DemoBin\" " + keys + " END_OBJECT"))
            return nullptr;
        return m_pManager->Spawn(TString("DemoBin"), at, awake, 0);
    }

    // One physics step of the object alone, with the peak impulse of the dynamics step before it.
    static void StepWith(MovableObject* o, float impulse)
    {
        // The impulse must be in place before Step, which reads it. The dynamics do not run here,
        // so nothing else changes the value and it stays until the next call overwrites it.
        o->m_pBody->m_hitImpulse = impulse;
        o->Step(STEP);
        // Update closes the frame, so that the parts of an action held to once a frame can run
        // again at the next step.
        o->Update(STEP, 1.0f);
    }

    TestGameFolders m_Folders{"bkn_mo"};
    // The models' meshes load into a renderer; nothing is drawn on it.
    RecordingRender m_Render;
    // Members are built in order and destroyed in reverse: the renderer exists before the global
    // points at it, and the global is put back before the renderer goes. The replay stream below
    // follows the same order.
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
    TReplayStream m_Stream;
    ScopedGlobal<TReplayStream*> m_UseStream{g_pReplayStream, &m_Stream};
    // Declared last so that, should TearDown not have emptied it, it would still be destroyed
    // before the stream and the renderer.
    std::unique_ptr<MovableObjectManager> m_pManager;
};

// Gives the whole file as one string, so two saves can be compared byte for byte and single
// records searched for.
std::string TempDirRead(const std::string& path)
{
    std::vector<uint8_t> bytes;
    sys_ReadWholeFile(path.c_str(), bytes);
    return std::string(bytes.begin(), bytes.end());
}

std::string DemoPlacement(const char* kind, float x, float z, const char* tail = "")
{
    // One record: kind, position at height 0.45, unit quaternion. ("DemoBin", 1, 2, " 7") gives
    // "DemoBin" 1.000000 0.45 2.000000 0 0 0 1 7. The tail follows the last number directly, so it
    // must bring its own space.
    return std::string("\"") + kind + "\" " + std::to_string(x) + " 0.45 " + std::to_string(z) + " 0 0 0 1" + tail + "\n";
}

// --- the palette ----------------------------------------------------------------------------------

TEST_F(MovableObjectTest, PaletteKeywordsFillTheEntry)
{
    // The text mixes the awkward cases: a keyword in lower case, an unknown word in the middle,
    // one option given twice, an unknown type, and a sixth object behind END_OF_OBJECTS that must
    // not be read.
    ASSERT_TRUE(Make("OBJECTS\n"
                     "OBJECT \"DemoBin\"\n"
                     "  option_limit 0.5 OPTION_NOFRICTION RENDER_NODES 1 2 ACTION_FIRST 0.7 5 ACTION_AFTER 10 4\n"
                     "  ACTION_SFX \"BEEP\" SFX \"CRASH\" DETACH_SFX \"CRASH\" AMBIENT_SFX \"ROADNOISE\" 400\n"
                     "  CULL_DISTANCE 20 SOMETHING_NEW TYPE swinger 3 5 OPTION_LIMIT 0.25\n"
                     "END_OBJECT\n"
                     "OBJECT \"DemoBin\" TYPE springyswinger 1 END_OBJECT\n"
                     "OBJECT \"DemoBin\" TYPE floater END_OBJECT\n"
                     "OBJECT \"DemoBin\" TYPE attachedelectric END_OBJECT\n"
                     "OBJECT \"DemoBin\" TYPE wobbly END_OBJECT\n"
                     "END_OF_OBJECTS OBJECT \"DemoBin\" END_OBJECT\n"));
    ASSERT_EQ(m_pManager->NumPalette(), 5) << "any other word than OBJECT ends the file";
    const MovablePaletteEntry& e = *m_pManager->PaletteEntry(0);
    // Both file names are built from the kind's name, as the palette gives neither of them.
    EXPECT_STREQ(e.m_ModelFile.c_str(), "DemoBin.hie");
    EXPECT_STREQ(e.m_CollisionFile.c_str(), "DemoBin.dcol");
    EXPECT_FLOAT_EQ(e.m_fJointLimit, 0.25f) << "the later OPTION_LIMIT after the swinger's two numbers";
    EXPECT_EQ(e.m_bFriction, 0);
    EXPECT_EQ(e.m_iFirstRenderNode, 1);
    EXPECT_EQ(e.m_iSecondRenderNode, 2);
    EXPECT_FLOAT_EQ(e.m_fFirstActionValue, 0.7f);
    EXPECT_EQ(e.m_uFirstActionCode, 5);
    EXPECT_FLOAT_EQ(e.m_fSecondActionValue, 10.0f);
    EXPECT_EQ(e.m_uSecondActionCode, 4);
    EXPECT_STREQ(e.m_ActionSound.c_str(), "BEEP");
    // The range stays 400 as written while the cull distance of 20 is stored squared, also 400.
    // Both end up as limits for a squared camera distance.
    EXPECT_EQ(e.m_iAmbientRange, 400);
    EXPECT_FLOAT_EQ(e.m_fAmbientRangeRecip, 1.0f / 400.0f);
    EXPECT_FLOAT_EQ(e.m_fCullDistanceSq, 400.0f);
    EXPECT_TRUE(e.m_bAttached && e.m_bSwinger && !e.m_bSpringySwinger);
    EXPECT_EQ(e.m_SwingAxis.x, 1.0f) << "axis 3 keeps (1, 0, 0)";

    // What the entries after the first must hold, in file order. The springy swinger's axis 1 is
    // y, an electric kind is attached as well, and the unknown type "wobbly" still makes an entry,
    // with no flag set.
    const struct
    {
        int index;
        uint8_t attached, electric, springy, floater;
        Vec3 axis;
    } kinds[] = {{1, 1, 0, 1, 0, {0, 1, 0}}, {2, 0, 0, 0, 1, {1, 0, 0}}, {3, 1, 1, 0, 0, {1, 0, 0}}, {4, 0, 0, 0, 0, {1, 0, 0}}};
    for (const auto& k : kinds)
    {
        const MovablePaletteEntry& p = *m_pManager->PaletteEntry(k.index);
        EXPECT_EQ(p.m_bAttached, k.attached) << k.index;
        EXPECT_EQ(p.m_bElectric, k.electric) << k.index;
        EXPECT_EQ(p.m_bSpringySwinger, k.springy) << k.index;
        EXPECT_EQ(p.m_bFloater, k.floater) << k.index;
        EXPECT_EQ(p.m_SwingAxis.y, k.axis.y) << k.index;
        EXPECT_FLOAT_EQ(p.m_fCullDistanceSq, 250000.0f) << "a cull distance of 500 by default";
        EXPECT_FLOAT_EQ(p.m_fAmbientRangeRecip, 0.0f) << "no range, no reciprocal of 0";
    }
}

TEST_F(MovableObjectTest, PaletteTextsThatAddNothingOrFail)
{
    // Without the word OBJECTS nothing is read and nothing fails, and an unknown word alone is
    // skipped. An entry cut off before END_OBJECT, or a name without quotes, is an error. The
    // count is looked at only where no error is expected.
    const struct
    {
        const char* text;
        int entries;
        bool fails;
    } cases[] = {
        {"OBJECT \"DemoBin\" END_OBJECT", 0, false},
        {"// nothing\n", 0, false},
        {"OBJECTS", 0, false},
        {"OBJECTS OBJECT \"DemoBin\" UNKNOWN END_OBJECT", 1, false},
        // The operand of an unknown word is left to the next keyword, where the tokenizer refuses it.
        {"OBJECTS OBJECT \"DemoBin\" UNKNOWN 3 END_OBJECT", 0, true},
        {"OBJECTS OBJECT \"DemoBin\" SFX", 0, true},
        {"OBJECTS OBJECT \"DemoBin\" CULL_DISTANCE 20", 0, true},
        {"OBJECTS OBJECT DemoBin END_OBJECT", 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string error;
        // ErrorOf hands back the error's text, or an empty string when the call went through, so
        // emptiness alone tells the two outcomes apart.
        error = ErrorOf([&] { Make(c.text); });
        EXPECT_EQ(!error.empty(), c.fails) << error;
        if (!c.fails)
            EXPECT_EQ(m_pManager->NumPalette(), c.entries);
        // The manager goes before the asset manager, and the next case's Make then mounts its
        // folder afresh. Without this, one case's files could reach into the next.
        m_pManager.reset();
        AssetMgr_Destroy();
    }
}

TEST_F(MovableObjectTest, TheDemoPaletteHasItsElevenKinds)
{
    ASSERT_TRUE(Make(""));
    EXPECT_EQ(m_pManager->NumPalette(), DEMO_OBJECT_KINDS);
    for (const char* name : {"DemoBin", "DemoLampPost", "DemoJunctionBox", "DemoHangingSign", "DemoBanner", "DemoBarrel",
                             "DemoMine", "DingablesShrapnel1", "DingablesShrapnel2", "BIG_BOMBBomb", "DemoBuoy"})
    {
        MovablePaletteEntry* entry = m_pManager->FindEntry(name);
        ASSERT_NE(entry, nullptr) << name;
        Quat q;
        quat_Identity(&q);
        // Spawning each kind loads its model and builds its body, so a kind whose files are
        // missing or have no extent shows up here by name.
        MovableObject* o = m_pManager->SpawnFromPalette(entry, Vec3{0, 2, 0}, q, 0, -1, 0);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_GT(o->m_fRadius, 0.0f) << name;
        EXPECT_GT(o->m_pBody->m_mass, 0.0f) << name;
    }
    // Asked for in lower case on purpose: kinds are found whatever their case. The 3600 is a cull
    // distance of 60, squared.
    const MovablePaletteEntry& post = *m_pManager->FindEntry("demolamppost");
    EXPECT_FLOAT_EQ(post.m_fCullDistanceSq, 3600.0f);
    EXPECT_EQ(m_pManager->FindEntry("DemoJunctionBox")->m_iSecondRenderNode, 1);
}

// --- placements, detail, save ---------------------------------------------------------------------

TEST_F(MovableObjectTest, PlacementsLoadFrozenWithOrWithoutTheirInteger)
{
    // The first record carries the optional integer and the next two do not, so a reader that
    // always took an eighth number would swallow the following name. The third has w = 2, to be
    // scaled to length 1.
    ASSERT_TRUE(Make("", DemoPlacement("DemoBin", 1, 2, " 7") + DemoPlacement("demobin", 3, 4) +
                             "\"DemoLampPost\" 5.0 0.8 6.0 0.0 0.0 0.0 2.0\n"));
    ASSERT_EQ(m_pManager->NumObjects(), 3);
    // Objects join the list at its end, in file order, so the tail is the third record.
    const auto* third = static_cast<MovableObject*>(m_pManager->Objects().Tail()->pItem);
    EXPECT_FALSE(third->m_pBody->IsSimulated()) << "placed objects rest until hit";
    EXPECT_FLOAT_EQ(third->m_pBody->m_pose.q.w, 1.0f) << "the orientation is made a unit quaternion";
    EXPECT_FLOAT_EQ(third->m_pBody->m_pose.pos.z, 6.0f);
    EXPECT_EQ(third->m_iSerial, 3);
    // The lamp post is the palette's second kind, hence 1. A null object gives the number of
    // kinds, one past the last valid index, and not a negative number.
    EXPECT_EQ(m_pManager->GetPaletteIndex(third), 1);
    EXPECT_EQ(m_pManager->GetPaletteIndex(nullptr), DEMO_OBJECT_KINDS);
}

TEST_F(MovableObjectTest, BadPlacementsAreFatalNamingTheRecord)
{
    // An unknown kind, a zero quaternion that cannot be scaled to length 1, a position too large
    // for a float, and a record one number short, which the tokenizer reports itself. Records
    // count from 1, so a bad one after a good one is record 2.
    const struct
    {
        std::string text;
        const char* error;
    } cases[] = {
        {DemoPlacement("DemoBin", 0, 0) + "\"NoSuchKind\" 0 0 0 0 0 0 1\n", "MovableObjectManager: Unknown object type"},
        {DemoPlacement("DemoBin", 0, 0) + "\"DemoBin\" 0 0 0 0 0 0 0\n", "record 2 of 'objects.txt'"},
        {"\"DemoBin\" 10000000000000000000000000000000000000000.0 0 0 0 0 0 1\n", "record 1 of 'objects.txt'"},
        {"\"DemoBin\" 0 0 0 0 0 1\n", "Error! Line"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::string error = ErrorOf([&] { Make("", c.text); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        m_pManager.reset();
        AssetMgr_Destroy();
    }
}

TEST_F(MovableObjectTest, DetailLevelZeroMakesTheManagerInert)
{
    // The record is valid but must not be loaded at this level.
    ASSERT_TRUE(Make("", DemoPlacement("DemoBin", 0, 0), 0));
    EXPECT_EQ(m_pManager->NumObjects(), 0);
    // A direct spawn still works at level 0. The object exists, yet the manager passes over it
    // when it steps.
    MovableObject* mine = m_pManager->Spawn(TString("DemoMine"), Vec3{0, 1, 0}, 1, 0);
    ASSERT_NE(mine, nullptr);
    m_pManager->StepPhysics(STEP);
    EXPECT_FLOAT_EQ(mine->m_fAge, 0.0f) << "never stepped";

    // Changing the level rebuilds the objects from the placement file: the mine, which is not in
    // the file, disappears and the one bin comes in.
    m_pManager->SetDetailLevel(3);
    EXPECT_EQ(m_pManager->NumObjects(), 1) << "every level but 0 loads every record; the spawn went";
    m_pManager->StepPhysics(STEP);
    EXPECT_FLOAT_EQ(static_cast<MovableObject*>(m_pManager->Objects().Head()->pItem)->m_fAge, STEP);
}

TEST_F(MovableObjectTest, SavingGroupsKindsAlphabeticallyAndTwiceGivesTheSameFile)
{
    // The kinds are out of order and one mine is written in lower case. The save must sort them
    // and write the palette's spelling, which is why both mines are searched for as DemoMine
    // below.
    ASSERT_TRUE(Make("", DemoPlacement("DemoMine", 1, 0) + DemoPlacement("DemoBin", 2, 0) +
                             DemoPlacement("demomine", 3, 0) + DemoPlacement("BIG_BOMBBomb", 4, 0)));
    ASSERT_TRUE(m_pManager->SavePlacements("tracks\\Test\\saved.txt"));
    // Saves land under the user folder, not in the game folder the placements were read from.
    const std::string first = TempDirRead(m_Folders.Root() + "/user/assets/tracks/Test/saved.txt");
    ASSERT_TRUE(m_pManager->SavePlacements("tracks\\Test\\saved.txt"));
    EXPECT_EQ(TempDirRead(m_Folders.Root() + "/user/assets/tracks/Test/saved.txt"), first);
    // The exact layout: six decimals throughout and two spaces between the position and the
    // quaternion. The order of two objects of one kind is left open below.
    const size_t bomb = first.find("\"BIG_BOMBBomb\" 4.000000 0.450000 0.000000  0.000000 0.000000 0.000000 1.000000\n");
    const size_t bin = first.find("\"DemoBin\" 2.000000");
    const size_t mine1 = first.find("\"DemoMine\" 1.000000");
    const size_t mine3 = first.find("\"DemoMine\" 3.000000");
    ASSERT_NE(bomb, std::string::npos) << first;
    EXPECT_LT(bomb, bin);
    EXPECT_LT(bin, mine1);
    EXPECT_LT(bin, mine3);

    // The saved file reads back as the same objects.
    m_pManager.reset();
    AssetMgr_Destroy();
    ASSERT_TRUE(Make("", first));
    EXPECT_EQ(m_pManager->NumObjects(), 4);
}

TEST_F(MovableObjectTest, AFailedSaveKeepsTheOldFile)
{
    ASSERT_TRUE(Make("", DemoPlacement("DemoBin", 1, 0)));
    ASSERT_TRUE(m_pManager->SavePlacements("tracks\\Test\\saved.txt"));
    const std::string path = m_Folders.Root() + "/user/assets/tracks/Test/saved.txt";
    const std::string before = TempDirRead(path);
    // The extra mine makes the contents differ, so a second save that did get through would be
    // noticed in the comparison.
    m_pManager->Spawn(TString("DemoMine"), Vec3{0, 1, 0}, 0, 0);
    // The temporary file gone before its rename: the write fails.
    sys_SetAtomicWriteHook([](const char* tempPath, const char*) { sys_DeleteFile(tempPath); });
    const bool saved = m_pManager->SavePlacements("tracks\\Test\\saved.txt");
    // The hook is taken off right after the one save, so that no later write in this process fails
    // with it.
    sys_SetAtomicWriteHook(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(TempDirRead(path), before);
}
// --- objects --------------------------------------------------------------------------------------

// Leans the body about z so that its up axis has the given dot product with the vertical.
void Lean(MovableObject* o, float dot)
{
    Quat q;
    quat_Identity(&q);
    // Starting from identity, leans replace one another and do not add up. The turned up axis has
    // the height cos(angle), so acos gives the wanted value: 0.5 is a lean of 60 degrees.
    quat_RotateUnitAxis(&q, Vec3{0, 0, 1}, std::acos(dot));
    o->m_pBody->m_pose.q = q;
}

TEST_F(MovableObjectTest, AnAttachedPostBreaksLooseTwistedPastItsRestAxes)
{
    // The limit lies between 0.91 and 0.89, with one case well to each side of it.
    const struct
    {
        float dot;
        bool breaks;
    } cases[] = {{0.95f, false}, {0.91f, false}, {0.89f, true}, {0.2f, true}};
    ASSERT_TRUE(Make(""));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dot);
        g_Heard.clear();
        MovableObject* post = m_pManager->Spawn(TString("DemoLampPost"), Vec3{0, 0.8f, 0}, 1, 0);
        ASSERT_NE(post, nullptr);
        ASSERT_NE(post->m_pJoint1, nullptr);
        EXPECT_EQ(post->m_pJoint2, nullptr);
        EXPECT_FALSE(post->m_pBody->InWorldCollision()) << "held on its joint, out of the world's collision";
        EXPECT_EQ(post->m_pJoints->m_count, 1);
        // The pose is set by hand and the dynamics do not run, so the joint has no chance to pull
        // the post upright before Step looks at it.
        Lean(post, c.dot);
        post->Step(STEP);
        EXPECT_EQ(post->m_bAttached == 0, c.breaks);
        EXPECT_EQ(post->m_pJoints->m_count, c.breaks ? 0 : 1);
        EXPECT_EQ(post->m_pBody->InWorldCollision(), c.breaks) << "a loose post collides with the world";
        EXPECT_EQ(CountHeard(1, 0x81), c.breaks ? 1 : 0) << "the detach sound";
        EXPECT_FLOAT_EQ(post->m_fDetachHold, c.breaks ? 0.25f : 0.0f);
        // Takes the post away so that the next case spawns into an empty place.
        m_pManager->RemoveObject(post);
    }
}

TEST_F(MovableObjectTest, AnElectricBoxBreakingLooseSparksGoesDarkAndFallsSilent)
{
    Sparks sparks;
    ScopedGlobal<TSparkEmitterBase*> useSparks(g_pSparkEmitter, &sparks);
    ASSERT_TRUE(Make(""));
    MovableObject* box = m_pManager->Spawn(TString("DemoJunctionBox"), Vec3{0, 0.6f, 0}, 1, 0);
    ASSERT_NE(box, nullptr);
    // No camera moves here, so the squared distance is set by hand: 100 lies inside the range of
    // 400.
    box->m_fCameraDistSq = 100.0f;
    box->UpdateSounds();
    EXPECT_EQ(CountHeard(2, 1), 1) << "the hum within its range of 400 (squared)";
    Lean(box, 0.5f);
    box->Step(STEP);
    EXPECT_EQ(box->m_bAttached, 0);
    // Breaking loose gives six bursts of 10 sparks in that single step.
    EXPECT_EQ(sparks.bursts, 6);
    EXPECT_FLOAT_EQ(sparks.lastCount, 10.0f);
    EXPECT_EQ(box->m_iRenderNode, 1) << "its second node";
    EXPECT_TRUE(box->HasSwitchedNode());
    EXPECT_EQ(CountHeard(2, 6), 1) << "the hum stopped";
    // With the list emptied and the camera still in range, only the box's own memory of having
    // been cut off keeps the hum from starting again.
    g_Heard.clear();
    box->UpdateSounds();
    box->Step(STEP);
    EXPECT_EQ(CountHeard(2, 1), 0) << "silent for good";
}

TEST_F(MovableObjectTest, ASwingerIsKickedUntilItTurnsThenSpunUpThenHeld)
{
    MovableObject* sign = One("TYPE swinger 0");
    ASSERT_NE(sign, nullptr);
    EXPECT_NE(sign->m_pJoint2, nullptr) << "two joints make the hinge";
    // The speed the sign is to be held at. The test for it is on squares, and 1 is its own square.
    sign->SetSpinSpeed(1.0f);
    std::vector<float> speeds;
    for (int i = 0; i < 60; ++i)
    {
        // Only the object steps, not the dynamics, so each change of speed comes from the object's
        // own damping and pushes.
        sign->Step(STEP);
        speeds.push_back(sign->GetAngularVelocity().Length());
    }
    // The damping of one step, exp(-0.01), about 0.990. The first speeds are then 0.1, 0.199 and
    // 0.297. Squared, the second is 0.040, still below 0.05, so a third kick comes; the third is
    // 0.088, and the kicks end.
    const float damp = std::exp(-0.25f * STEP);
    EXPECT_NEAR(speeds[0], 0.1f, 1e-5f);
    EXPECT_NEAR(speeds[1], 0.1f * damp + 0.1f, 1e-5f);
    EXPECT_NEAR(speeds[2], (0.1f * damp + 0.1f) * damp + 0.1f, 1e-5f);
    // Past 0.05 squared the spin grows by exp(4 dt) a step until its square passes 1, then falls back.
    EXPECT_NEAR(speeds[3] / speeds[2], damp * std::exp(4.0f * STEP), 1e-4f);
    // The first step whose squared speed reaches 1. Growing by exp(0.15), about 1.16, a step from
    // 0.297, that is index 11, with a speed near 1.15.
    int firstOver = -1;
    for (int i = 0; i < int(speeds.size()); ++i)
        if (firstOver < 0 && speeds[size_t(i)] * speeds[size_t(i)] >= 1.0f)
            firstOver = i;
    ASSERT_GT(firstOver, 3);
    ASSERT_LT(firstOver + 1, int(speeds.size()));
    // The growth turns into braking: exp(-0.17), about 0.84, takes 1.15 down to about 0.97. The
    // speed goes on swinging about 1 in this way, which the tolerance of 0.2 below allows for.
    EXPECT_NEAR(speeds[size_t(firstOver + 1)] / speeds[size_t(firstOver)], damp * std::exp(-4.0f * STEP), 1e-4f);
    EXPECT_NEAR(sign->GetAngularVelocity().Length(), 1.0f, 0.2f);
    EXPECT_NEAR(sign->GetAngularVelocity().y, 0.0f, 1e-5f) << "about its x axis";
}

TEST_F(MovableObjectTest, AnObjectWithoutFrictionNeverSleeps)
{
    MovableObject* o = One("OPTION_NOFRICTION", Vec3{0, 0.45f, 0}, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->m_pBody->IsSimulated());
    // Spawned at rest, and no impulse touches it: the step alone must wake it.
    o->Step(STEP);
    EXPECT_TRUE(o->m_pBody->IsSimulated());
}

TEST_F(MovableObjectTest, RenderNodesSwitchOnlyToOneOrTwoAndAreRecorded)
{
    MovableObject* o = One("RENDER_NODES 0 1");
    ASSERT_NE(o, nullptr);
    m_Stream.BeginFrame(1.0f);
    // The argument picks the first or second of RENDER_NODES and is not a node number, so with
    // nodes 0 and 1 a 2 shows node 1. Here 3 picks neither and 1 is already showing.
    o->SetRenderNode(3);
    o->SetRenderNode(1);
    EXPECT_EQ(m_Stream.EndFrame(), 0) << "nothing changed, nothing recorded";
    EXPECT_EQ(o->m_iRenderNode, 0);
    m_Stream.BeginFrame(2.0f);
    o->SetRenderNode(2);
    o->SetRenderNode(2);
    // EndFrame returns how many records the frame took. The second identical call adds none, which
    // keeps the replay from filling up with repeats.
    EXPECT_EQ(m_Stream.EndFrame(), 1);
    EXPECT_EQ(o->m_iRenderNode, 1);
}

// --- the stage machine and the actions ------------------------------------------------------------

TEST_F(MovableObjectTest, AFirstActionOfValueZeroRunsAtOnceAndTheNextWaitsForItsImpact)
{
    Sparks sparks;
    ScopedGlobal<TSparkEmitterBase*> useSparks(g_pSparkEmitter, &sparks);
    MovableObject* o = One("ACTION_FIRST 0 3 ACTION_AFTER 10 4 RENDER_NODES 0 1 AMBIENT_SFX \"ROADNOISE\" 400");
    ASSERT_NE(o, nullptr);
    // A first action of value 0 has nothing to wait for, so the object is in stage 1 from its
    // spawn.
    EXPECT_EQ(o->m_iActionStage, 1);
    EXPECT_EQ(o->m_iActionCode, 3);
    StepWith(o, 0.0f);
    EXPECT_EQ(o->m_iRenderNode, 1);
    EXPECT_EQ(o->m_iAmbientSample, -1) << "the hum dropped for good";
    StepWith(o, 9.9f);
    // This quiet step shows that 9.9 left no trigger pending. Had it done so, the stage would
    // change here and sparks would fly.
    StepWith(o, 0.0f);
    EXPECT_EQ(sparks.bursts, 0);
    StepWith(o, 10.0f);
    EXPECT_EQ(sparks.bursts, 0) << "the stage changes at the next simulated step";
    // The trigger from the impact is taken up in the first of these steps, and the new action
    // already runs in that same step, so three steps give three bursts.
    for (int i = 0; i < 3; ++i)
        StepWith(o, 0.0f);
    EXPECT_EQ(o->m_iActionStage, 2);
    EXPECT_EQ(sparks.bursts, 3) << "a burst every step";
}

TEST_F(MovableObjectTest, ABarrelExplodesAtTheStepAfterItsImpact)
{
    Fireballs fireballs;
    ScopedGlobal<ExplodeAnimManagerBase*> useFireballs(g_pExplodeAnimManager, &fireballs);
    ASSERT_TRUE(Make(""));
    MovableObject* barrel = m_pManager->Spawn(TString("DemoBarrel"), Vec3{0, 0.45f, 0}, 1, 0);
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->m_iActionStage, 0);
    // Just below the barrel's limit of 5. The exact 5.0 afterwards must count as a hit, so the
    // limit itself belongs to the impacts.
    barrel->m_pBody->m_hitImpulse = 4.9f;
    m_pManager->StepPhysics(STEP);
    barrel->m_pBody->m_hitImpulse = 5.0f;
    m_pManager->StepPhysics(STEP);
    EXPECT_TRUE(fireballs.sizes.empty());
    ASSERT_TRUE(m_pManager->Contains(barrel));
    // With the impulse gone, the explosion can only come from the trigger the previous step left
    // behind.
    barrel->m_pBody->m_hitImpulse = 0.0f;
    m_pManager->StepPhysics(STEP);
    EXPECT_EQ(fireballs.sizes, std::vector<float>{5.0f});
    EXPECT_FALSE(m_pManager->Contains(barrel)) << "gone at the end of the step that blew it up";
    EXPECT_EQ(m_pManager->m_iObjectsRemoved, 1);
    EXPECT_EQ(m_pManager->GetRingCount(), 0);
}

TEST_F(MovableObjectTest, ATippedObjectSwitchesToItsSecondNodeWithItsSound)
{
    MovableObject* o = One("ACTION_FIRST 0.7 5 RENDER_NODES 0 1 ACTION_SFX \"BEEP\"");
    ASSERT_NE(o, nullptr);
    // The limit is an up value of 0.7. The first 0.69 only sets the trigger and the stage changes
    // one step later, hence the same lean twice with different stages.
    const struct
    {
        float up;
        int stage;
    } leans[] = {{0.9f, 0}, {0.71f, 0}, {0.69f, 0}, {0.69f, 1}};
    for (const auto& l : leans)
    {
        Lean(o, l.up);
        StepWith(o, 0.0f);
        EXPECT_EQ(o->m_iActionStage, l.stage) << l.up;
    }
    EXPECT_EQ(o->m_iRenderNode, 1);
    EXPECT_EQ(CountHeard(3, 0x81), 1);
    StepWith(o, 0.0f);
    EXPECT_EQ(CountHeard(3, 0x81), 1) << "once a stage";
}

TEST_F(MovableObjectTest, AFlickerShowsTheSecondNodeAboutOneStepInAHundred)
{
    // A fixed seed makes the count the same on each run.
    rnd_Seed(7);
    MovableObject* o = One("ACTION_FIRST 0 6 RENDER_NODES 0 1");
    ASSERT_NE(o, nullptr);
    int second = 0;
    for (int i = 0; i < 10000; ++i)
    {
        o->DoAction(6, STEP);
        second += o->m_iRenderNode == 1;
    }
    // One in a hundred of 10000 is 100, with a standard deviation of about 10, so the bounds lie
    // four deviations away on either side.
    EXPECT_GT(second, 60);
    EXPECT_LT(second, 140);
}

TEST_F(MovableObjectTest, ASteamJetPuffsEveryFifthOfASecondAndEndsAfterTwentySeconds)
{
    Smoke slow;
    // The jet puffs through the second smoke emitter, where the shrapnel's trail uses the first.
    ScopedGlobal<TSmokeEmitterBase*> useSlow(g_pSmokeEmitter2, &slow);
    Fireballs fireballs;
    ScopedGlobal<ExplodeAnimManagerBase*> useFireballs(g_pExplodeAnimManager, &fireballs);
    // The impulse of 1000 for the second action is not reached here, so only the jet's own running
    // out can bring it on. Without friction the object stays awake all the while.
    MovableObject* o = One("ACTION_FIRST 0 17 ACTION_AFTER 1000 2 OPTION_NOFRICTION");
    ASSERT_NE(o, nullptr);
    float firedAt = -1.0f;
    // At most 600 steps, 24 s, so a jet that does not end fails the test below and does not hang
    // it.
    for (int i = 0; i < 600 && firedAt < 0.0f; ++i)
    {
        StepWith(o, 0.0f);
        if (o->m_bTrigger)
            firedAt = o->m_fAge;
    }
    EXPECT_GT(firedAt, 20.0f);
    EXPECT_LT(firedAt, 20.25f);
    // A puff a period of five or six steps (0.2 s of summed steps lands either side of 0.2).
    EXPECT_GE(slow.puffs, 20.0f / (6 * STEP));
    // With STEP at 0.04 the bounds come to 83.3 and 101.25 puffs.
    EXPECT_LE(slow.puffs, 20.25f / (5 * STEP));
    EXPECT_FLOAT_EQ(slow.lastSize, 7.0f);
    StepWith(o, 0.0f);
    EXPECT_EQ(o->m_iActionCode, 2);
    EXPECT_EQ(fireballs.sizes.size(), 1u);
    // Queued but still alive: the removal is the manager's work, and StepWith does not run the
    // manager.
    EXPECT_TRUE(o->m_bQueued);
}

TEST_F(MovableObjectTest, ShrapnelFliesAlongItsVelocityAndEndsAfterItsFlight)
{
    Smoke smoke;
    ScopedGlobal<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);
    ASSERT_TRUE(Make(""));
    MovableObject* piece = m_pManager->Spawn(TString("DingablesShrapnel1"), Vec3{0, 3, 0}, 1, 0);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->m_iActionCode, 11);

    // Without a velocity the piece keeps its orientation.
    Quat tilted;
    quat_Identity(&tilted);
    quat_RotateUnitAxis(&tilted, Vec3{0, 1, 0}, 0.5f);
    piece->m_pBody->m_pose.q = tilted;
    piece->m_pBody->m_velocity = Vec3{0, 0, 0};
    // With no direction to turn to, the quaternion must come through untouched. A turn of 0.5
    // about y has y = sin(0.25), about 0.247, which an orientation put back to identity would
    // lose.
    piece->DoAction(11, STEP);
    EXPECT_FLOAT_EQ(piece->m_pBody->m_pose.q.y, tilted.y);
    // With one, its x axis turns along it.
    piece->m_bActed = 0;
    // The flag cleared above lets the action turn the piece again within the same frame.
    piece->m_pBody->m_velocity = Vec3{0, 0, -5};
    piece->DoAction(11, STEP);
    Vec3 x;
    quat_RotateVector(&x, piece->m_pBody->m_pose.q, Vec3{1, 0, 0});
    EXPECT_NEAR(x.z, -1.0f, 1e-4f);
    // Falling straight down (as it does at its first step) it points down with a number for every axis.
    piece->m_bActed = 0;
    piece->m_pBody->m_velocity = Vec3{0, -0.4f, 0};
    piece->DoAction(11, STEP);
    quat_RotateVector(&x, piece->m_pBody->m_pose.q, Vec3{1, 0, 0});
    EXPECT_NEAR(x.y, -1.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(piece->m_pBody->m_pose.q.w));

    // Pieces start with a negative age, which lengthens the flight: from -0.6 to 6 is 6.6 s, or
    // 165 steps.
    piece->m_fAge = -0.6f;
    float endedAt = -1.0f;
    for (int i = 0; i < 300 && endedAt < 0.0f; ++i)
    {
        // The velocity is given anew at each step, so the piece has a direction for its whole
        // flight.
        piece->m_pBody->m_velocity = Vec3{1, 0, 0};
        StepWith(piece, 0.0f);
        if (piece->m_iActionStage == 2)
            endedAt = float(i + 1) * STEP;
    }
    // Age 6 after 6.6 s; the trigger at the next step, the stage change at the one after.
    EXPECT_GT(endedAt, 6.6f);
    // Four steps above the 6.6 s: two for the trigger and the stage change, the rest for rounding
    // in the summed age.
    EXPECT_LT(endedAt, 6.76f);
    EXPECT_GT(smoke.puffs, 100) << "a white puff every step of its flight";
}

TEST_F(MovableObjectTest, AMineBlowsUpIntoSevenPiecesOfShrapnel)
{
    Fireballs fireballs;
    ScopedGlobal<ExplodeAnimManagerBase*> useFireballs(g_pExplodeAnimManager, &fireballs);
    ASSERT_TRUE(Make(""));
    MovableObject* mine = m_pManager->Spawn(TString("DemoMine"), Vec3{10, 0.08f, 10}, 1, 0);
    ASSERT_NE(mine, nullptr);
    mine->m_pBody->m_hitImpulse = 10.0f;
    // The first step only takes note of the impact. The second blows the mine up, makes the pieces
    // and removes the mine, so what is counted below is shrapnel alone.
    m_pManager->StepPhysics(STEP);
    m_pManager->StepPhysics(STEP);
    EXPECT_EQ(fireballs.sizes, std::vector<float>{14.0f});
    EXPECT_FALSE(m_pManager->Contains(mine));
    ASSERT_EQ(m_pManager->NumObjects(), 7);
    for (void* item : m_pManager->Objects())
    {
        const auto* piece = static_cast<MovableObject*>(item);
        // rfind from position 0 asks whether the name starts with the text, so either of the two
        // shrapnel kinds passes.
        EXPECT_EQ(std::string(piece->m_pEntry->m_Name.c_str()).rfind("DingablesShrapnel", 0), 0u);
        EXPECT_TRUE(piece->m_pBody->IsSimulated());
        // Pieces start with an age between -1.1 and -0.1. The extra STEP is there because those
        // made during a manager step are stepped once in that same step.
        EXPECT_GE(piece->m_fAge, -1.1f + STEP);
        EXPECT_LE(piece->m_fAge, -0.1f + STEP);
        // They are laid out on a level circle of 3.5 about the mine. The height is left out of the
        // distance.
        const Vec3 d = piece->m_pBody->m_pose.pos - Vec3{10, 0.08f, 10};
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.z * d.z), 3.5f, 0.2f);
    }
}

TEST_F(MovableObjectTest, TheMinesBlastThrowsItsShrapnelWithoutSettingItOff)
{
    ASSERT_TRUE(Make(""));
    ASSERT_NE(TDynamics::GetGrid(), nullptr);
    const Vec3 at{10, 0.08f, 10};
    MovableObject* mine = m_pManager->Spawn(TString("DemoMine"), at, 1, 0);
    ASSERT_NE(mine, nullptr);
    mine->m_pBody->m_hitImpulse = 10.0f;
    m_pManager->StepPhysics(STEP);
    m_pManager->StepPhysics(STEP);
    ASSERT_EQ(m_pManager->NumObjects(), 7);
    // Kept apart from the manager's list, since the pieces are needed again after further steps.
    // The pointers are good only while all seven are still alive, which the count below confirms
    // first.
    std::vector<MovableObject*> pieces;
    for (void* item : m_pManager->Objects())
        pieces.push_back(static_cast<MovableObject*>(item));

    // The step that applies the blast pushes every piece outward far past its threshold.
    TDynamics::Step(STEP);
    for (MovableObject* piece : pieces)
    {
        EXPECT_EQ(piece->m_pBody->m_hitKind, RB_HIT_EXPLOSION);
        EXPECT_GT(piece->m_pBody->m_hitImpulse, 1000.0f);
        const Vec3 out = piece->m_pBody->m_pose.pos - at;
        // A positive product means the level part of the velocity points away from the mine.
        EXPECT_GT(out.x * piece->m_pBody->m_velocity.x + out.z * piece->m_pBody->m_velocity.z, 0.0f);
    }
    // It is their throw: they fly on rather than blow up where they were made (the objects step
    // between the dynamics' steps, as the tick has them).
    for (int i = 0; i < 3; ++i)
    {
        m_pManager->StepPhysics(STEP);
        TDynamics::Step(STEP);
    }
    ASSERT_EQ(m_pManager->NumObjects(), 7);
    for (MovableObject* piece : pieces)
    {
        // Still in flight, with nothing queued, although the blast's impulse was far above the
        // limit that sets a piece off.
        EXPECT_EQ(piece->m_iActionCode, 11);
        EXPECT_FALSE(piece->m_bQueued);
    }

    // A later blast of the same strength is a hit: it sets off the piece it reaches.
    MovableObject* piece = pieces.front();
    // Impulse and kind are written by hand, just as the dynamics would leave them, to tell this
    // hit apart from the throw. One step takes note of it and the next ends the piece.
    piece->m_pBody->m_hitImpulse = 2000.0f;
    piece->m_pBody->m_hitKind = RB_HIT_EXPLOSION;
    m_pManager->StepPhysics(STEP);
    m_pManager->StepPhysics(STEP);
    EXPECT_FALSE(m_pManager->Contains(piece));
    EXPECT_EQ(m_pManager->NumObjects(), 6);
}

// --- spawns, removal and the replay ---------------------------------------------------------------

TEST_F(MovableObjectTest, SpawnsByNameAndIndexAndTheBombsView)
{
    ASSERT_TRUE(Make(""));
    // An unknown name or an index outside the palette, at either end, gives null. This is not
    // fatal here, unlike in the placement file.
    EXPECT_EQ(m_pManager->Spawn(TString("NoSuchKind"), Vec3{0, 0, 0}, 1, 0), nullptr);
    EXPECT_EQ(m_pManager->SpawnByIndex(DEMO_OBJECT_KINDS, 5, Vec3{0, 0, 0}, Quat{0, 0, 0, 1}), nullptr);
    EXPECT_EQ(m_pManager->SpawnByIndex(-1, 5, Vec3{0, 0, 0}, Quat{0, 0, 0, 1}), nullptr);
    // The second argument becomes the object's serial in place of the next one in the count. The
    // object comes in at rest.
    MovableObject* copy = m_pManager->SpawnByIndex(1, 77, Vec3{0, 0.8f, 0}, Quat{0, 0, 0, 1});
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_iSerial, 77);
    EXPECT_FALSE(copy->m_pBody->IsSimulated());
    EXPECT_GT(copy->m_iReplayId, 0) << "a channel of its own, not channel 0";
    EXPECT_EQ(m_Stream.GetChannel(copy->m_iReplayId)->clientId, copy->GetClientId());

    // The big bomb's object, its flash the alpha it is drawn with.
    MovableObject* bomb = m_pManager->Spawn(TString(BlastManager::BOMB_OBJECT), Vec3{1, 1, 1}, 1, 0);
    ASSERT_NE(bomb, nullptr);
    EXPECT_TRUE(m_pManager->Contains(bomb));
    bomb->SetFlash(40);
    EXPECT_EQ(bomb->m_uAlpha, 40);
    m_pManager->RemoveObject(bomb);
    EXPECT_FALSE(m_pManager->Contains(bomb));
}

TEST_F(MovableObjectTest, RemovalClearsTheSelectionAndLeavesTheRingWhole)
{
    ASSERT_TRUE(Make(""));
    MovableObject* a = m_pManager->Spawn(TString("DemoBin"), Vec3{0, 0.45f, 0}, 0, 0);
    MovableObject* b = m_pManager->Spawn(TString("DemoBin"), Vec3{2, 0.45f, 0}, 0, 0);
    MovableObject* c = m_pManager->Spawn(TString("DemoBin"), Vec3{4, 0.45f, 0}, 0, 0);
    // The selected object is not one of those removed, which shows that the selection is dropped
    // whichever object goes.
    m_pManager->m_pSelected = a;
    b->QueueForRemoval();
    // Queued twice, it must sit in the ring once. Otherwise the count would be 3 and the object
    // would come up for removal twice.
    b->QueueForRemoval();
    c->QueueForRemoval();
    EXPECT_EQ(m_pManager->GetRingCount(), 2);
    m_pManager->RemoveObject(b);
    EXPECT_EQ(m_pManager->m_pSelected, nullptr) << "any removal clears the selection";
    EXPECT_EQ(m_pManager->GetRingCount(), 1) << "a queued object removed directly leaves the ring";
    // The manager's step empties the ring: c goes here, b has already gone, and a was not queued.
    m_pManager->StepPhysics(STEP);
    EXPECT_EQ(m_pManager->GetRingCount(), 0);
    EXPECT_EQ(m_pManager->NumObjects(), 1);
    EXPECT_EQ(m_pManager->m_iObjectsAdded, 1);
    EXPECT_EQ(m_pManager->m_iObjectsRemoved, 2);
}

TEST_F(MovableObjectTest, CreationAndRemovalPlayBackBothWays)
{
    ASSERT_TRUE(Make(""));
    // Four frames: the spawn at 1, the node change at 2, the removal at 3 and an empty one at 4,
    // so that playback can start from a moment after the removal.
    m_Stream.BeginFrame(1.0f);
    MovableObject* box = m_pManager->Spawn(TString("DemoJunctionBox"), Vec3{3, 0.6f, 4}, 1, 0);
    ASSERT_NE(box, nullptr);
    // Noted before the object dies, to check that its copy comes back on the same channel. The
    // pointer itself is no use after the removal.
    const int32_t id = box->m_iReplayId;
    m_Stream.EndFrame();
    m_Stream.BeginFrame(2.0f);
    box->SetRenderNode(2);
    m_Stream.EndFrame();
    m_Stream.BeginFrame(3.0f);
    m_pManager->RemoveObject(box);
    m_Stream.EndFrame();
    m_Stream.BeginFrame(4.0f);
    m_Stream.EndFrame();
    ASSERT_EQ(m_pManager->NumObjects(), 0);

    m_Stream.SetMode(REPLAY_MODE_PLAYBACK);
    m_Stream.SetDirection(-1);
    // Goes to the end first, so that the move to 2.5 crosses the removal at 3 but not the node
    // change at 2. The copy must therefore show its second node.
    m_Stream.PlayTo(4.0f);
    m_Stream.PlayTo(2.5f);
    ASSERT_EQ(m_pManager->NumObjects(), 1) << "a removal played backward re-creates the object";
    const auto* again = static_cast<MovableObject*>(m_pManager->Objects().Head()->pItem);
    EXPECT_EQ(again->m_iReplayId, id);
    EXPECT_EQ(again->m_iRenderNode, 1) << "with its recorded render node";
    EXPECT_TRUE(again->m_pBody->IsSimulated()) << "awake as it was";
    EXPECT_FLOAT_EQ(again->m_pBody->m_pose.pos.z, 4.0f);
    // Crosses the frames at 2 and 1, the second of them being the spawn.
    m_Stream.PlayTo(0.5f);
    EXPECT_EQ(m_pManager->NumObjects(), 0) << "a spawn played backward removes it";
    m_Stream.SetDirection(1);
    // Forward past the spawn only. The later move to 3.5 passes the removal as well, and the
    // object goes again.
    m_Stream.PlayTo(1.5f);
    EXPECT_EQ(m_pManager->NumObjects(), 1);
    m_Stream.PlayTo(3.5f);
    EXPECT_EQ(m_pManager->NumObjects(), 0);
}

TEST_F(MovableObjectTest, DamagedManagerRecordsAreIgnored)
{
    ASSERT_TRUE(Make(""));
    // All zeros, so each field that matters is set by hand. Bytes 36 to 39 hold the palette index,
    // and w is the float at byte 20.
    uint8_t record[MO_MANAGER_RECORD_SIZE] = {};
    le_WriteU32(record, MO_RECORD_CREATED);
    le_WriteU32(record + 36, 999);
    m_Stream.SetMode(REPLAY_MODE_PLAYBACK);
    const int32_t channel = m_pManager->GetReplayChannel();
    m_pManager->ApplyReplayEvent(channel, 0.0f, 0.0f, sizeof record, record);
    le_WriteU32(record + 36, 0);
    m_pManager->ApplyReplayEvent(channel, 0.0f, 0.0f, sizeof record, record);
    EXPECT_EQ(m_pManager->NumObjects(), 0) << "an unknown kind, then a zero quaternion";
    // The floats are little-endian, so the fourth byte is the top one: 0x3F000000 is 0.5. The
    // quaternion now has a length, and the record is whole.
    record[20 + 3] = 0x3F;  // w = 0.5
    // The record is now good, so these two calls can only be refused for their size, one byte
    // short, and for their channel. The last call, with both right, creates the object.
    m_pManager->ApplyReplayEvent(channel, 0.0f, 0.0f, sizeof record - 1, record);
    m_pManager->ApplyReplayEvent(channel + 1, 0.0f, 0.0f, sizeof record, record);
    EXPECT_EQ(m_pManager->NumObjects(), 0) << "a short record, another channel";
    m_pManager->ApplyReplayEvent(channel, 0.0f, 0.0f, sizeof record, record);
    EXPECT_EQ(m_pManager->NumObjects(), 1);
}
// --- the actions that reach for the player's car --------------------------------------------------

// The demo's kinds in the block's world with the demo car as the local player's.
class MovableObjectCarTest : public VehicleWorldFixture
{
protected:
    void SetUp() override
    {
        std::string error;
        // The kinds, and the line effects' models for the beam.
        std::vector<TDemoFile> files = demo_BuildObjectFiles();
        // Both lists go into one folder, as the beam's test also builds an effect manager from it.
        // They are written before the base SetUp runs.
        for (TDemoFile& f : demo_BuildBlastFiles())
            files.push_back(std::move(f));
        ASSERT_GE(demo_WriteFileList(m_Folders.Root() + "/game", files, error), 0) << error;
        VehicleWorldFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here before going on with half a world.
        if (HasFatalFailure())
            return;
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        m_pObjects = std::make_unique<MovableObjectManager>("", "", 1, "");
    }
    void TearDown() override
    {
        // The objects go before the car they act on, and both before the base takes down the world
        // that holds their bodies.
        m_pObjects.reset();
        delete kzGame::s_pLocalCar;
        kzGame::s_pLocalCar = nullptr;
        hie_SetDynamics(nullptr);
        VehicleWorldFixture::TearDown();
    }
    // The player's car at rest, facing the world's z.
    TRigidBody& Player(const Vec3& at)
    {
        kzGame::s_pLocalCar = new HumanDriver(nullptr, 0, DEMO_CAR_DESCRIPTOR);
        TRigidBody& car = *kzGame::s_pLocalCar->m_Car.m_pBody;
        quat_Identity(&car.m_pose.q);
        car.m_pose.pos = at;
        // The actions may look at the render pose, which would otherwise keep its old place, as no
        // frame runs between here and the action.
        car.m_renderPose = car.m_pose;
        car.m_velocity = Vec3{0, 0, 0};
        car.m_angularVelocity = Vec3{0, 0, 0};
        return car;
    }
    // A bin resting unrotated in the air, its render pose where it is.
    MovableObject* Bin(const Vec3& at)
    {
        MovableObject* o = m_pObjects->Spawn(TString("DemoBin"), at, 0, 0);
        if (!o)
            return nullptr;
        TRigidBody& body = *o->m_pBody;
        quat_Identity(&body.m_pose.q);
        body.m_pose.pos = at;
        body.m_renderPose = body.m_pose;
        return o;
    }

    std::unique_ptr<MovableObjectManager> m_pObjects;
};

// Code 8 flies at the player's car: each step the body wakes, turns its x axis towards the car with a
// pure torque, is pushed along x (lifted against its weight) and keeps only the speed along x; its age
// is held at 0 once a frame, when it also lays its smoke trail. Without a car nothing moves.
TEST_F(MovableObjectCarTest, AHomingObjectFliesAlongItsAxisAndTurnsTowardsTheCar)
{
    Smoke smoke;
    ScopedGlobal<TSmokeEmitterBase*> useSmoke(g_pSmokeEmitter, &smoke);
    struct Case
    {
        const char* name;
        bool car;
        Vec3 toCar;  // from the object
    };
    const Case cases[] = {
        {"no car", false, Vec3{0, 0, 0}},
        {"car ahead", true, Vec3{10, 0, 0}},
        {"car to the side", true, Vec3{0, 0, 10}},
        {"car behind and above", true, Vec3{-6, 8, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vec3 at{0, 6, 0};
        MovableObject* o = Bin(at);
        ASSERT_NE(o, nullptr);
        if (c.car)
            Player(at + c.toCar);
        TRigidBody& body = *o->m_pBody;
        // Values other than 0 make it visible whether the action sets them back. With no car, the
        // age must still be 5 afterwards.
        o->m_fAge = 5.0f;
        o->m_fStageTimer = 0.02f;
        o->DoAction(8, STEP);
        if (!c.car)
        {
            EXPECT_FALSE(body.IsSimulated());
            EXPECT_EQ(body.m_velocity.LengthSq(), 0.0f);
            EXPECT_EQ(o->m_fAge, 5.0f);
            EXPECT_EQ(smoke.puffs, 0);
            m_pObjects->RemoveObject(o);
            continue;
        }
        EXPECT_TRUE(body.IsSimulated());
        // Pushed by 40 m along x and lifted by 9.81 g m, then turned onto x keeping the speed.
        const float decay = std::exp(-0.02f * STEP);
        const float lift = 9.81f * body.m_gravityScale;
        // The push and the lift add up at right angles. With a gravity scale of 1 that is 41.19 x
        // 0.04, about 1.65, and the damping factors bring it to about 1.58.
        const float speed = std::sqrt(40.0f * 40.0f + lift * lift) * STEP * decay * decay * std::exp(-STEP);
        EXPECT_NEAR(body.m_velocity.x, speed, 1e-4f);
        EXPECT_NEAR(body.m_velocity.y, 0.0f, 1e-5f);
        EXPECT_NEAR(body.m_velocity.z, 0.0f, 1e-5f);
        // The spin turns x towards the car.
        const Vec3 axis = CrossProduct(Vec3{1, 0, 0}, c.toCar * (1.0f / c.toCar.Length()));
        if (axis.LengthSq() > 0.0f)
        {
            ASSERT_GT(body.m_angularVelocity.Length(), 0.0f);
            // The cosine of the angle between spin and axis. Dividing by both lengths tests the
            // direction alone, not the strength of the torque.
            EXPECT_GT(DotProduct(body.m_angularVelocity, axis) / (body.m_angularVelocity.Length() * axis.Length()),
                      0.999f);
        }
        else
        {
            EXPECT_LT(body.m_angularVelocity.Length(), 1e-5f) << "already facing the car";
        }
        EXPECT_EQ(o->m_fAge, 0.0f);
        EXPECT_EQ(o->m_fStageTimer, 0.0f);
        EXPECT_EQ(smoke.puffs, 1) << "a short trail: one puff";
        // Within the same frame the age is not held again.
        o->m_fAge = 5.0f;
        o->DoAction(8, STEP);
        EXPECT_EQ(o->m_fAge, 5.0f);
        // Update starts the new frame that lets the age be held once more.
        o->Update(STEP, 1.0f);
        o->DoAction(8, STEP);
        EXPECT_EQ(o->m_fAge, 0.0f) << "a new frame";
        // Puffs and car are cleared for the next case, which may run without a car and must then
        // see none.
        smoke.puffs = 0;
        m_pObjects->RemoveObject(o);
        delete kzGame::s_pLocalCar;
        kzGame::s_pLocalCar = nullptr;
    }
}

// Code 9 pulls the car's nose and the object together with a beam between them while they are
// within 2: F = d / (3 - dist) x m x 30 on the object, the opposite on the car; beyond 2 the beam
// goes and nothing is pulled. Without an effect manager nothing happens.
TEST_F(MovableObjectCarTest, AGrabPullsTheCarsNoseInWithABeamWithinTwo)
{
    // The effect models are searched for in their own folder only while the effect manager is
    // built. The pop puts the search back as it was.
    g_pAssetMgr->PushSearchState();
    g_pAssetMgr->StartSearchingAt("assets\\stuff", true);
    TEffectManager effects;
    g_pAssetMgr->PopSearchState();
    ScopedGlobal<TEffectManager*> useEffects(TEffectManager::s_pInstance, &effects);
    struct Case
    {
        float dist;
        bool pulled;
    };
    // The cases at 2.01 and 2.0 sit on either side of the limit, and 2 itself still pulls.
    const Case cases[] = {{3.0f, false}, {2.01f, false}, {2.0f, true}, {1.0f, true}, {0.25f, true}};
    // A unit vector (0.36 + 0.64 = 1) off both axes, so a pull with swapped or lost components
    // would not pass.
    const Vec3 dir{0.6f, 0.0f, 0.8f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dist);
        TRigidBody& car = Player(Vec3{0, 6, 0});
        const float nose = kzGame::s_pLocalCar->m_Car.m_BodyDiameter;
        ASSERT_GT(nose, 0.0f);
        // The car's grab point lies 1.2 body diameters ahead of its centre. The beam starts from
        // the point at 0.6.
        const Vec3 c1 = car.m_pose.pos + Vec3{0, 0, 1.2f * nose};
        const Vec3 c2 = car.m_pose.pos + Vec3{0, 0, 0.6f * nose};
        // The object's grab point, one unit behind it, dist from the car's.
        const Vec3 o1 = c1 - dir * c.dist;
        // The bin is unrotated, so putting it one unit ahead of o1 places its grab point, one unit
        // behind it, exactly on o1.
        MovableObject* o = Bin(o1 + Vec3{0, 0, 1});
        ASSERT_NE(o, nullptr);
        TRigidBody& body = *o->m_pBody;
        o->DoAction(9, STEP);
        if (!c.pulled)
        {
            EXPECT_EQ(o->m_iEffectSlot, -1);
            EXPECT_FALSE(body.IsSimulated());
            EXPECT_EQ(car.m_velocity.LengthSq(), 0.0f);
        }
        else
        {
            ASSERT_GE(o->m_iEffectSlot, 0);
            const EffectSlot& beam = effects.Slot(o->m_iEffectSlot);
            EXPECT_EQ(beam.type, EFFECT_BEAM);
            EXPECT_LT((beam.start - c2).Length(), 1e-4f);
            EXPECT_LT((beam.end - (o1 + Vec3{0, 0, 0.2f})).Length(), 1e-4f);
            EXPECT_TRUE(body.IsSimulated());
            const float decay = std::exp(-0.02f * STEP);
            // The force scales with the mass, so the mass drops out of the speed. At 1 apart it is
            // 30 / 2 x 0.04, about 0.6, and at 2 apart 60 / 1 x 0.04, about 2.4, each slightly
            // damped.
            const Vec3 pull = dir * (c.dist * 30.0f * STEP * decay / (3.0f - c.dist));
            EXPECT_LT((body.m_velocity - pull).Length(), 1e-4f);
            // As much momentum the other way on the car.
            const Vec3 balance = car.m_velocity * car.m_mass + body.m_velocity * body.m_mass;
            EXPECT_LT(balance.Length(), 1e-3f * body.m_mass);
            // The car drawn away past 2: the beam ends.
            const int32_t slot = o->m_iEffectSlot;
            // Moving 3 along x puts the grab points beyond 2 in each pulled case: from 2 apart
            // they end at (-1.8, 0, 1.6), which is 2.41.
            car.m_pose.pos.x -= 3.0f;
            o->DoAction(9, STEP);
            EXPECT_EQ(o->m_iEffectSlot, -1);
            EXPECT_EQ(effects.Slot(slot).type, EFFECT_NONE);
        }
        m_pObjects->RemoveObject(o);
        delete kzGame::s_pLocalCar;
        kzGame::s_pLocalCar = nullptr;
    }
    // No effect manager: no beam and no pull.
    ScopedGlobal<TEffectManager*> noEffects(TEffectManager::s_pInstance, nullptr);
    TRigidBody& car = Player(Vec3{0, 6, 0});
    // Placed so that the two grab points fall together, well within reach. Only the missing effect
    // manager can then be why nothing is pulled.
    MovableObject* o = Bin(car.m_pose.pos + Vec3{0, 0, 1.2f * kzGame::s_pLocalCar->m_Car.m_BodyDiameter + 1.0f});
    ASSERT_NE(o, nullptr);
    o->DoAction(9, STEP);
    EXPECT_EQ(o->m_iEffectSlot, -1);
    EXPECT_FALSE(o->m_pBody->IsSimulated());
}
}  // namespace
