// The pedestrian placement editor over the demo's types and walkways: the menu's keys and pages,
// placing from the free camera in the chosen mode, deleting near the cursor pedestrian, a crowd on
// the walkways, and the saves (the flag woman left out, a failed one keeping the main page).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "ai/PedNav.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/math/TFrame.h"
#include "library/render/font/TFont.h"
#include "platform/sys/SysFile.h"
#include "tests/ai/PedTestUtil.h"
#include "tests/ai/PlacementTestUtil.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"

namespace
{
using placementtest::Key;
using placementtest::ReadFile;
}  // namespace

class PedEditorTest : public pedtest::PedLevelFixture
{
protected:
    void SetUp() override
    {
        pedtest::PedLevelFixture::SetUp();
        m_Race.m_bMission = true;
    }

    // The level's manager with its editor on and reset.
    PedManager& Load(const std::string& levelText)
    {
        PedManager& m = pedtest::PedLevelFixture::Load(levelText);
        m.m_bInactive = false;
        m.ResetEditor();
        return m;
    }

    void Press(const std::string& keys)
    {
        for (char c : keys)
            m_pManager->EditorKeys(Key(c), 0.04f);
    }

    std::string SavedPath() const { return m_Folders.Root() + "/user/assets/tracks/DemoCity/Level Peds/Test_Peds.txt"; }

    TFrame m_FreeCamera;
    ScopedGlobal<TFrame*> m_UseFree{kzGame::s_pFreeCamera, &m_FreeCamera};
    ScopedGlobal<TFrame*> m_UseCurrent{kzGame::s_pCurrentCamera, &m_FreeCamera};
};

TEST_F(PedEditorTest, MenuKeysMovePagesAndCursorsWithWrapAround)
{
    const struct
    {
        const char* keys;
        bool open;
        int32_t page, mainCursor, modeCursor;
    } cases[] = {
        {"S", true, 1, 0, 0},  // the first press only opens the menu
        {"D", true, 1, 0, 0},
        {"U", true, 1, 0, 0},
        {"SU", true, 1, 7, 0},        // up from "Palette" is "Exit"
        {"SUD", true, 1, 0, 0},       // down from "Exit" is "Palette"
        {"SUS", false, 1, 7, 0},      // "Exit" closes the menu
        {"SDS", true, 3, 1, 0},       // the mode page
        {"SDSU", true, 3, 1, 7},      // its cursor wraps over the eight behaviours
        {"SDSDDDS", true, 1, 1, 3},   // a mode chosen, back on the main page
        {"SDDDDDS", true, 5, 5, 0},   // info
        {"SDDDDDSS", true, 1, 5, 0},  // and back
        {"SDDDDDDS", true, 6, 6, 0},  // help
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys);
        PedManager& m = Load("0\n");
        Press(c.keys);
        EXPECT_EQ(m.m_bEditorMenuOpen, c.open);
        EXPECT_EQ(m.m_iEditorPage, c.page);
        EXPECT_EQ(m.m_iEditorMainCursor, c.mainCursor);
        EXPECT_EQ(m.m_iEditorModeCursor, c.modeCursor);
    }
    PedManager& m = Load("0\n");
    Press("SDSDDDS");
    EXPECT_EQ(m.m_iEditorMode, PED_BEHAVIOUR_SHOOTER);
    Press("USUS");  // the palette's cursor wraps to the last type, which is chosen
    EXPECT_EQ(m.m_iEditorObjectToPlace, DEMO_PED_TYPES - 1);
}

TEST_F(PedEditorTest, APlacedShooterKeepsItsBehaviourAndLoadsAsAWaiter)
{
    PedManager& m = Load("0\n");
    m.m_iEditorMode = PED_BEHAVIOUR_SHOOTER;
    m.m_iEditorObjectToPlace = DEMO_PED_TYPE_MALE;
    // Facing +x: the free camera turned a quarter about the vertical.
    quat_Identity(&m_FreeCamera.m_orientation);
    quat_RotateUnitAxis(&m_FreeCamera.m_orientation, Vec3{0.0f, 1.0f, 0.0f}, 1.5707964f);
    m_FreeCamera.m_position = Vec3{27.5f, 0.0f, 3.0f};
    Press("P");
    ASSERT_EQ(m.NumPeds(), 1);
    const Pedestrian* placed = m.GetPed(0);
    EXPECT_EQ(placed->m_iBehaviour, PED_BEHAVIOUR_SHOOTER);
    EXPECT_EQ(placed->m_iState, PED_STATE_IDLE);
    EXPECT_TRUE(placed->m_bActive);
    EXPECT_FLOAT_EQ(placed->m_SpawnPosition.z, 3.0f);
    const float direction = std::atan2(placed->m_Facing.z, placed->m_Facing.x) * 180.0f / 3.14159265f;
    EXPECT_NEAR(placed->m_fSpawnDirection, direction, 1e-3f);
    const Vec3 heading = placed->m_Heading;
    EXPECT_NEAR(std::fabs(heading.x), 1.0f, 1e-3f);

    // Without the free camera nothing is placed.
    kzGame::s_pCurrentCamera = nullptr;
    Press("P");
    EXPECT_EQ(m.NumPeds(), 1);

    ASSERT_TRUE(m.SaveLevelPeds());
    PedManager& back = Load(ReadFile(SavedPath()));
    ASSERT_EQ(back.NumPeds(), 1);
    EXPECT_EQ(back.GetPed(0)->m_iBehaviour, PED_BEHAVIOUR_WAITER);
    EXPECT_NEAR(back.GetPed(0)->m_Heading.x, heading.x, 1e-3f)
        << "the saved direction turns the reloaded pedestrian as it was placed";
    EXPECT_NEAR(back.GetPed(0)->m_Heading.z, heading.z, 1e-3f);
}

TEST_F(PedEditorTest, SavingWithAFlagWomanWritesOneFewer)
{
    m_Race.m_bMission = false;
    PedManager& m = Load("2\n0 0 -1 27.5 0.0 0.0 90.0\n0 1 -1 27.5 0.0 3.0 90.0\n");
    ASSERT_EQ(m.m_iFlagWoman, 0);
    m.m_iEditorObjectToPlace = DEMO_PED_TYPE_FEMALE;
    Press("P");
    ASSERT_EQ(m.NumPeds(), 4);
    TempLog log;
    Press("SDDDDS");
    EXPECT_EQ(m.m_iEditorPage, 7);
    EXPECT_EQ(log.Count("editor: saved \"assets\\tracks\\DemoCity\\Level Peds\\Test_Peds.txt\" n=3\n"), 1);
    std::vector<PedPlacement> saved;
    const std::string text = ReadFile(SavedPath());
    ped_ReadLevelPeds(TBuffer(text.data(), int32_t(text.size())), "saved", DEMO_PED_TYPES, -1, saved);
    EXPECT_EQ(saved.size(), 3u);

    // A failed write keeps the main page, says so, and changes nothing.
    Press("S");
    sys_SetAtomicWriteHook([](const char* tempPath, const char*) { sys_DeleteFile(tempPath); });
    Press("S");
    sys_SetAtomicWriteHook(nullptr);
    EXPECT_EQ(m.m_iEditorPage, 1);
    EXPECT_EQ(log.Count("Ped Management: Error saving to 'assets\\tracks\\DemoCity\\Level Peds\\Test_Peds.txt'"), 1);
    EXPECT_EQ(ReadFile(SavedPath()), text);
}

TEST_F(PedEditorTest, DeleteTakesOnlyThePedestrianNearTheCursor)
{
    PedManager& m = Load("3\n0 0 -1 27.5 0.0 0.0 90.0\n0 1 -1 27.5 0.0 3.0 90.0\n0 0 -1 27.5 0.0 6.0 90.0\n");
    ASSERT_EQ(m.NumPeds(), 3);
    Press("X");  // no cursor pedestrian: nothing
    EXPECT_EQ(m.NumPeds(), 3);
    m.m_pCursorPed = new Pedestrian(&m.m_Library.types[0]);
    const struct
    {
        Vec3 at;
        int32_t left;
    } cases[] = {
        {{27.5f, 0.0f, 1.42f}, 3},  // 1.42 from the nearest: beyond the reach of 1.41
        {{28.0f, 0.0f, 3.5f}, 2},
        {{27.5f, 0.0f, 3.0f}, 2},   // the one that stood there is gone
    };
    for (const auto& c : cases)
    {
        m.m_pCursorPed->m_pBody->m_pose.pos = c.at;
        m.m_pCursorPed->m_ModelFrame.pos = c.at;
        Press("X");
        EXPECT_EQ(m.NumPeds(), c.left);
    }
    // The others keep their order.
    EXPECT_FLOAT_EQ(m.GetPed(0)->m_SpawnPosition.z, 0.0f);
    EXPECT_FLOAT_EQ(m.GetPed(1)->m_SpawnPosition.z, 6.0f);
}

TEST_F(PedEditorTest, RandomPedsWalkTheWalkways)
{
    PedManager& m = Load("0\n");
    m.m_iEditorObjectToPlace = DEMO_PED_TYPE_FEMALE;
    Press("SDDDS");
    ASSERT_EQ(m.NumPeds(), 20);
    for (int32_t i = 0; i < m.NumPeds(); ++i)
    {
        const Pedestrian* p = m.GetPed(i);
        EXPECT_TRUE(p->m_bActive) << i;
        EXPECT_EQ(p->m_iBehaviour, PED_BEHAVIOUR_PATH_FOLLOWER) << i;
        EXPECT_FLOAT_EQ(p->m_SpawnPosition.x, p->m_ModelFrame.pos.x) << i;
        EXPECT_EQ(p->m_pType, &m.m_Library.types[DEMO_PED_TYPE_FEMALE]) << i;
    }
}

TEST_F(PedEditorTest, TheCursorPedestrianStandsWhereTheFreeCameraLooks)
{
    ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
    PedManager& m = Load("0\n");
    m.m_iEditorObjectToPlace = DEMO_PED_TYPE_MALE;
    m_FreeCamera.m_position = Vec3{27.5f, 1.0f, 103.0f};
    m.DrawEditor();
    ASSERT_NE(m.m_pCursorPed, nullptr);
    EXPECT_EQ(m.m_pCursorPed->m_pType, &m.m_Library.types[DEMO_PED_TYPE_MALE]);
    EXPECT_FALSE(m.m_pCursorPed->m_pBody->IsSimulated()) << "the cursor pedestrian is out of the dynamics";
    // Nothing to hit: 100 ahead of the camera.
    EXPECT_NEAR(m.m_pCursorPed->m_pBody->m_pose.pos.z, 3.0f, 1e-3f);
    Pedestrian* cursor = m.m_pCursorPed;
    m.DrawEditor();
    EXPECT_EQ(m.m_pCursorPed, cursor) << "the same type keeps its cursor pedestrian";

    // The turn keys turn it; the place key puts a pedestrian at its pose.
    PlacementKeys turn;
    turn.rotateSecond = true;
    m.EditorKeys(turn, 0.5f);
    Press("P");
    ASSERT_EQ(m.NumPeds(), 1);
    EXPECT_NEAR(m.GetPed(0)->m_SpawnPosition.z, 3.0f, 1e-3f);
    EXPECT_GT(std::fabs(m.GetPed(0)->m_Heading.x), 0.9f) << "turned by -1.5 radians before placing";

    // A type change makes a new cursor pedestrian; a walker's cursor keeps to the walkways.
    m.m_iEditorObjectToPlace = DEMO_PED_TYPE_FEMALE;
    m.m_iEditorMode = PED_BEHAVIOUR_PATH_FOLLOWER;
    m.DrawEditor();
    ASSERT_NE(m.m_pCursorPed, nullptr);
    EXPECT_EQ(m.m_pCursorPed->m_pType, &m.m_Library.types[DEMO_PED_TYPE_FEMALE]);
    Vec3 onWalkway{};
    ASSERT_TRUE(m.m_pNav->NearestPoint(Vec3{27.5f, 1.0f, 3.0f}, &onWalkway));
    EXPECT_NEAR((m.m_pCursorPed->m_ModelFrame.pos - onWalkway).Length(), 0.0f, 1e-3f);
}

// Each page's lines, counted by how far the text cursor moved on a font of 16-pixel lines.
TEST_F(PedEditorTest, EachPageDrawsItsLines)
{
    std::string glyphs;
    for (int c = 32; c < 127; ++c)
        glyphs += std::to_string(c) + " 0.0 0.0 0.1 0.1 8 16\n";
    glyphs += "-1\n";
    TFont font(nullptr, "lines");
    font.ParseDescriptor(TBuffer(glyphs.data(), int32_t(glyphs.size())), "lines");
    ScopedGlobal<TFont*> useFont(kzGame::s_pFonts[0], &font);
    ScopedGlobal<TRender*> useRender(g_pRender, &m_Render);
    kzGame::s_pCurrentCamera = nullptr;
    PedManager& m = Load("0\n");
    const struct
    {
        bool open;
        int32_t page, cursor, lines;
    } cases[] = {
        {false, 1, 0, 4},
        {true, 1, 0, 4 + PedManager::EDITOR_MENU_ITEMS},
        {true, 2, 0, 4 + 1 + DEMO_PED_TYPES},
        {true, 3, 7, 4 + 1 + 8 - 3},  // from the cursor - 4 to the last behaviour
        {true, 4, 0, 4 + 1 + 1},      // "None" alone without a cursor pedestrian
        {true, 6, 0, 4 + PedManager::EDITOR_HELP_LINE_COUNT},
        {true, 7, 0, 4 + 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.page);
        m.m_bEditorMenuOpen = c.open;
        m.m_iEditorPage = c.page;
        m.m_iEditorPaletteCursor = m.m_iEditorModeCursor = m.m_iEditorSpecialCursor = c.page == 3 ? c.cursor : 0;
        m.DrawEditor();
        EXPECT_FLOAT_EQ(m.m_fEditorTextY, 120.0f + 16.0f * float(c.lines));
    }
}
