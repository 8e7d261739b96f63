// The object placement editor on the demo's kinds: the menu's keys and pages, placing from the free
// camera with and without a preview, deleting and going to the nearest object, the save from the
// menu, and the cull distance written into the user folder's copy of the palette.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/MovableObject.h"
#include "ai/MovableObjectManager.h"
#include "library/dynamics/HierarchyDynamics.h"
#include "library/dynamics/TDynamics.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TReplayStream.h"
#include "library/math/TFrame.h"
#include "library/render/font/TFont.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysFile.h"
#include "tests/ai/PlacementTestUtil.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tools/demogen/DemoObjects.h"

namespace
{
using placementtest::Key;
using placementtest::ReadFile;

class ObjectEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDynamics::Init(nullptr, 0.0f);
        hie_SetRender(&m_Render);
        hie_SetDynamics(dyn_GetHierarchyDynamics());
        kzGame::s_DebugSwitches[kzGame::DEBUG_SWITCH_OBJECT_EDITOR] = 1;
    }
    void TearDown() override
    {
        m_pManager.reset();
        kzGame::s_DebugSwitches[kzGame::DEBUG_SWITCH_OBJECT_EDITOR] = 0;
        hie_SetDynamics(nullptr);
        hie_SetRender(nullptr);
        AssetMgr_Destroy();
        TDynamics::Shutdown();
    }

    // The demo's kinds under the given palette text (the demo's when empty).
    MovableObjectManager& Make(const std::string& palette = "")
    {
        for (const TDemoFile& f : demo_BuildObjectFiles())
            if (f.path.find(DEMO_OBJECT_PALETTE) == std::string::npos)
                m_Folders.WriteGame(f.path, f.bytes);
        const std::string text = palette.empty() ? demo_ObjectPaletteText() : palette;
        m_Folders.WriteGame(std::string(DEMO_OBJECTS_FOLDER) + "/" + DEMO_OBJECT_PALETTE,
                            std::vector<uint8_t>(text.begin(), text.end()));
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
        m_pManager = std::make_unique<MovableObjectManager>("", "tracks\\Test\\objects.txt", 1, "");
        return *m_pManager;
    }

    void Press(const std::string& keys)
    {
        for (char c : keys)
            m_pManager->EditorKeys(Key(c), 0.04f);
    }

    MovableObject* SpawnAt(const char* kind, const Vec3& at)
    {
        return m_pManager->Spawn(TString(kind), at, 0, 0);
    }

    TestGameFolders m_Folders{"bkn_moedit"};
    RecordingRender m_Render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
    TReplayStream m_Stream;
    ScopedGlobal<TReplayStream*> m_UseStream{g_pReplayStream, &m_Stream};
    TFrame m_FreeCamera;
    ScopedGlobal<TFrame*> m_UseFree{kzGame::s_pFreeCamera, &m_FreeCamera};
    ScopedGlobal<TFrame*> m_UseCurrent{kzGame::s_pCurrentCamera, &m_FreeCamera};
    ScopedGlobal<HumanDriver*> m_NoCar{kzGame::s_pLocalCar, nullptr};
    std::unique_ptr<MovableObjectManager> m_pManager;
};
}  // namespace

TEST_F(ObjectEditorTest, MenuKeysMovePagesAndCursorsWithWrapAround)
{
    const struct
    {
        const char* keys;
        bool visible;
        int32_t page, mainCursor, paletteCursor;
    } cases[] = {
        {"S", true, 1, 0, 0},   // the first press only shows the menu
        {"U", true, 1, 0, 0},
        {"D", true, 1, 0, 0},
        {"SU", true, 1, 6, 0},  // up from "Palette" is "Set Cull Distance"
        {"SUD", true, 1, 0, 0}, // and down from it is "Palette" again
        {"SDDDS", true, 3, 3, 0},
        {"SDDDSS", true, 1, 3, 0},
        {"SDDDDS", true, 4, 4, 0},
        {"SDDDDDS", false, 1, 5, 0},  // Exit hides the menu
        {"SSU", true, 2, 0, DEMO_OBJECT_KINDS - 1},
        {"SSUD", true, 2, 0, 0},
        {"SSDDS", true, 1, 0, 2},
        {"SSUS", true, 1, 0, DEMO_OBJECT_KINDS - 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        MovableObjectManager& m = Make();
        Press(c.keys);
        EXPECT_EQ(m.m_bMenuVisible != 0, c.visible);
        EXPECT_EQ(m.m_iMenuPage, c.page);
        EXPECT_EQ(m.m_iMainMenuCursor, c.mainCursor);
        EXPECT_EQ(m.m_iPaletteCursor, c.paletteCursor);
        m_pManager.reset();
        AssetMgr_Destroy();
    }
    // Choosing a palette line changes the kind to place.
    MovableObjectManager& m = Make();
    Press("SSDDS");
    EXPECT_EQ(m.m_pObjectToPlace, m.PaletteEntry(2));
}

TEST_F(ObjectEditorTest, AnEmptyPaletteHasNothingToPlace)
{
    MovableObjectManager& m = Make("NOTHING");
    EXPECT_EQ(m.m_pObjectToPlace, nullptr);
    Press("P");
    EXPECT_EQ(m.NumObjects(), 0);
    m.DrawEditor();
    EXPECT_EQ(m.m_pPreview, nullptr);
}

TEST_F(ObjectEditorTest, PlacingFromTheFreeCamera)
{
    MovableObjectManager& m = Make();
    m_FreeCamera.m_position = Vec3{5.0f, 3.0f, 1.0f};
    // Without a preview the object takes the camera's pose.
    Press("P");
    ASSERT_EQ(m.NumObjects(), 1);
    MovableObject* first = m.m_pSelected;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->m_pBody->IsSimulated()) << "a placed object is awake";
    EXPECT_NEAR(first->m_pBody->m_pose.pos.x, 5.0f, 1e-4f);

    // A preview of a free kind: 100 ahead at the end of the ray, raised by 0.5, then the centre of mass.
    m_FreeCamera.m_position = Vec3{-20.0f, 3.0f, 1.0f};
    m.DrawEditor();
    ASSERT_NE(m.m_pPreview, nullptr);
    EXPECT_FALSE(m.m_pPreview->m_pBody->IsSimulated()) << "the dynamics never moves the preview";
    EXPECT_NEAR(m.m_pPreview->m_pBody->m_pose.pos.z, -99.0f, 1e-3f);
    Press("P");
    ASSERT_EQ(m.NumObjects(), 2);
    const TRigidBody& body = *m.m_pSelected->m_pBody;
    EXPECT_NEAR(body.m_pose.pos.y, 3.0f + 0.5f + m.m_pPreview->m_pBody->m_centreOfMass.y, 1e-3f);

    // An attached kind's preview loses its joints; the placed one keeps them and is not raised.
    MovableObject* previewBefore = m.m_pPreview;
    m.m_pObjectToPlace = m.FindEntry("DemoLampPost");
    m.DrawEditor();
    EXPECT_NE(m.m_pPreview, previewBefore);
    ASSERT_NE(m.m_pPreview, nullptr);
    EXPECT_EQ(m.m_bPreviewWasAttached, 1);
    EXPECT_EQ(m.m_pPreview->m_pJoint1, nullptr);
    MovableObject* preview = m.m_pPreview;
    m.DrawEditor();
    EXPECT_EQ(m.m_pPreview, preview) << "the same kind keeps its preview";
    Press("P");
    ASSERT_EQ(m.NumObjects(), 3);
    EXPECT_NE(m.m_pSelected->m_pJoint1, nullptr);
    EXPECT_NEAR(m.m_pSelected->m_pBody->m_pose.pos.y, 3.0f + preview->m_pBody->m_centreOfMass.y, 1e-3f);

    // The rotate keys turn the preview about the vertical.
    PlacementKeys turn;
    turn.rotateFirst = true;
    const Quat before = preview->m_pBody->m_pose.q;
    m.EditorKeys(turn, 1.0f);
    EXPECT_NEAR(preview->m_pBody->m_pose.q.y, before.y + std::sin(0.25f), 1e-4f);

    // Off the editor's switch nothing is placed.
    kzGame::s_DebugSwitches[kzGame::DEBUG_SWITCH_OBJECT_EDITOR] = 0;
    Press("P");
    EXPECT_EQ(m.NumObjects(), 3);
}

TEST_F(ObjectEditorTest, DeleteAndGoToTheNearestObject)
{
    MovableObjectManager& m = Make();
    Press("X");  // nothing selected: nothing happens
    Press("C");  // an empty level: nothing selected, the camera stays
    EXPECT_EQ(m.m_pSelected, nullptr);
    EXPECT_FLOAT_EQ(m_FreeCamera.m_position.x, 0.0f);

    MovableObject* far = SpawnAt("DemoBin", Vec3{0.0f, 0.45f, 20.0f});
    MovableObject* nearFirst = SpawnAt("DemoBin", Vec3{3.0f, 0.45f, 0.0f});
    SpawnAt("DemoMine", Vec3{-3.0f, 0.45f, 0.0f});
    Press("C");
    EXPECT_EQ(m.m_pSelected, nearFirst) << "of equal distances the earliest";
    // The camera stands 4 back from the object, looking at it.
    EXPECT_NEAR((m_FreeCamera.m_position - nearFirst->m_pBody->m_pose.pos).Length(), 4.0f, 1e-3f);

    m.m_pSelected = far;
    Press("X");
    EXPECT_EQ(m.NumObjects(), 2);
    EXPECT_EQ(m.m_pSelected, nullptr);
    EXPECT_FALSE(m.Contains(far));
}

TEST_F(ObjectEditorTest, SaveFromTheMenuShowsThePageOnlyWhenWritten)
{
    MovableObjectManager& m = Make();
    SpawnAt("DemoBin", Vec3{1.0f, 0.45f, 0.0f});
    TempLog log;
    Press("SDDS");
    EXPECT_EQ(m.m_iMenuPage, 5);
    const std::string saved = ReadFile(m_Folders.Root() + "/user/assets/tracks/Test/objects.txt");
    EXPECT_NE(saved.find("\"DemoBin\" 1.000000"), std::string::npos) << saved;
    EXPECT_EQ(log.Count("editor: saved \"assets\\tracks\\Test\\objects.txt\" n=1\n"), 1);

    // The temporary file gone before its rename: the save fails and the menu stays on page 1.
    Press("S");
    ASSERT_EQ(m.m_iMenuPage, 1);
    sys_SetAtomicWriteHook([](const char* tempPath, const char*) { sys_DeleteFile(tempPath); });
    Press("S");
    sys_SetAtomicWriteHook(nullptr);
    EXPECT_EQ(m.m_iMenuPage, 1);
    EXPECT_EQ(log.Count("MovableObjectManager: Error saving to '"), 1);
    EXPECT_EQ(log.Count("editor: saved"), 1);
}

TEST_F(ObjectEditorTest, CullDistanceRewriteOfThePaletteText)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        // A value is replaced whole, whatever its length.
        {"OBJECTS OBJECT \"Bin\"\r\n\tCULL_DISTANCE 0.5\r\nEND_OBJECT",
         "OBJECTS OBJECT \"Bin\"\r\n\tCULL_DISTANCE 12.500000\r\nEND_OBJECT"},
        // Names compare without regard to case; another kind's line is not this one's.
        {"OBJECTS OBJECT \"bin\" TYPE attached END_OBJECT OBJECT \"Post\" CULL_DISTANCE 9 END_OBJECT",
         "OBJECTS OBJECT \"bin\"\r\n\tCULL_DISTANCE 12.500000 TYPE attached END_OBJECT OBJECT \"Post\" CULL_DISTANCE 9 "
         "END_OBJECT"},
        {"OBJECTS OBJECT \"Bins\" END_OBJECT", ""},
        {"OBJECTS OBJECT \"Bin\" CULL_DISTANCE", "OBJECTS OBJECT \"Bin\" CULL_DISTANCE 12.500000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mo_RewriteCullDistance(c.text, "Bin", 12.5f), c.expected);
    }
}

TEST_F(ObjectEditorTest, SetCullDistanceWritesTheUserFoldersPalette)
{
    MovableObjectManager& m = Make();
    const std::string gamePalette = m_Folders.Root() + "/game/" + DEMO_OBJECTS_FOLDER + "/" + DEMO_OBJECT_PALETTE;
    const std::string userPalette = m_Folders.Root() + "/user/" + DEMO_OBJECTS_FOLDER + "/" + DEMO_OBJECT_PALETTE;
    const std::string before = ReadFile(gamePalette);

    EXPECT_FALSE(m.SetCullDistance()) << "nothing selected";
    MovableObject* post = SpawnAt("DemoLampPost", Vec3{3.0f, 0.0f, 4.0f});
    SpawnAt("DemoLampPost", Vec3{9.0f, 0.0f, 4.0f});
    m.m_pSelected = post;
    // The eye stands at the origin.
    ASSERT_TRUE(m.SetCullDistance());
    EXPECT_NEAR(post->m_pEntry->m_fCullDistanceSq, 25.0f, 1e-3f) << "every object of the kind at once";
    EXPECT_EQ(ReadFile(gamePalette), before) << "the served file is never written";
    const std::string after = ReadFile(userPalette);
    EXPECT_EQ(after, mo_RewriteCullDistance(before, "DemoLampPost", 5.0f));
    EXPECT_NE(after.find("CULL_DISTANCE 5.000000"), std::string::npos);

    // A second change reads the user folder's copy and replaces its value.
    post->m_pBody->m_pose.pos = Vec3{6.0f, 0.0f, 8.0f};
    ASSERT_TRUE(m.SetCullDistance());
    EXPECT_EQ(ReadFile(userPalette), mo_RewriteCullDistance(before, "DemoLampPost", 10.0f));
}

// Each page's lines, counted by how far the text cursor moved on a font of 16-pixel lines.
TEST_F(ObjectEditorTest, EachPageDrawsItsLines)
{
    std::string glyphs;
    for (int c = 32; c < 127; ++c)
        glyphs += std::to_string(c) + " 0.0 0.0 0.1 0.1 8 16\n";
    glyphs += "-1\n";
    TFont font(nullptr, "lines");
    font.ParseDescriptor(TBuffer(glyphs.data(), int32_t(glyphs.size())), "lines");
    ScopedGlobal<TFont*> useFont(kzGame::s_pFonts[0], &font);
    kzGame::s_pCurrentCamera = nullptr;
    MovableObjectManager& m = Make();
    const struct
    {
        bool visible;
        int32_t page, paletteCursor, lines;
    } cases[] = {
        {false, 1, 0, 3},
        {true, 1, 0, 3 + MovableObjectManager::EDITOR_MENU_ITEMS},
        {true, 2, 0, 3 + 1 + 9},
        {true, 2, 6, 3 + 1 + 9},
        {true, 2, DEMO_OBJECT_KINDS - 1, 3 + 1 + 5},  // from the cursor - 4 to the end
        {true, 3, 0, 3 + 4},
        {true, 4, 0, 3 + MovableObjectManager::EDITOR_HELP_LINE_COUNT},
        {true, 5, 0, 3 + 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.page);
        m.m_bMenuVisible = c.visible ? 1 : 0;
        m.m_iMenuPage = c.page;
        m.m_iPaletteCursor = c.paletteCursor;
        m.DrawEditor();
        EXPECT_FLOAT_EQ(m.m_fTextY, 120.0f + 16.0f * float(c.lines));
    }
}
