// The power-up placement editor: the cursor on the track, the two recorder keys and their files in
// the user folder, the menu with its wrapping rows and types, placing on a slope, deleting and saving.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/controls/GameControls.h"
#include "Core/game/GameLevel.h"
#include "Core/game/kzGame.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/input/TInputDevice.h"
#include "library/input/TInputManager.h"
#include "library/math/Geometry.h"
#include "library/math/TFrame.h"
#include "library/render/TRender.h"
#include "platform/input/InputFake.h"
#include "platform/sys/SysFile.h"
#include "rules/PowerupManager.h"
#include "tests/collision/CollisionTestUtil.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
constexpr uint8_t kPositionKey = 78;  // keypad +
constexpr uint8_t kPathKey = 74;      // keypad -
constexpr uint8_t kPageUp = 201;
constexpr uint8_t kPageDown = 209;
constexpr uint8_t kHome = 199;
constexpr uint8_t kEnd = 207;

// One static quad whose front faces `normal`, whichever way round the corners are given.
std::unique_ptr<TStaticCollision> Quad(std::vector<Vec3> corners, const Vec3& normal)
{
    Vec3 n;
    geom_NewellNormal(&n, corners.data(), 4);
    if (DotProduct(n, normal) < 0.0f)
        std::swap(corners[1], corners[3]);
    coltest::MeshSpec spec;
    spec.vertices = corners;
    spec.leaves = {{0, {0, 1, 2, 3}}};
    return std::make_unique<TStaticCollision>(coltest::MakeMesh(spec));
}

class PowerupEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inp_SetBackend(&m_Fake);
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        m_pControls = std::make_unique<GameControls>(nullptr);
        g_pGameControls = m_pControls.get();
        m_Camera.SetPosition(Vec3{0.0f, 5.0f, 0.0f});
        m_Powerups.m_SaveFile = "EditorSaved.txt";
        // A recorder key acts when it goes down after it was seen up.
        Frame();
    }
    void TearDown() override
    {
        // The recorders' latches and the path's point counter outlive the case: release every key and
        // end the path with a press close to the camera (a wall 2 ahead), so that the next case's path
        // counts from 1 again.
        m_Powerups.SetEnabled(true);
        m_Powerups.m_iEditorMode = 0;
        m_Camera.Reset();
        m_Camera.SetPosition(Vec3{0.0f, 5.0f, 0.0f});
        {
            auto near = Quad({{-5, 0, -2}, {5, 0, -2}, {5, 10, -2}, {-5, 10, -2}}, Vec3{0, 0, 1});
            Frame();
            Tap(kPathKey);
        }
        g_pGameControls = nullptr;
        m_pControls.reset();
        inp_SetBackend(nullptr);
    }

    // One frame of the editor with these keys down (every other key up).
    void Frame(std::initializer_list<uint8_t> keys = {})
    {
        m_Fake.ReleaseAllKeys();
        for (uint8_t key : keys)
            m_Fake.SetKey(key, true);
        m_pControls->GetInputManager()->Poll(0.02f);
        m_Powerups.RunPlacementEditor(&m_Camera);
    }
    // A press and release of one key.
    void Tap(uint8_t key)
    {
        Frame({key});
        Frame();
    }
    std::string UserFile(const char* name) const
    {
        std::vector<uint8_t> bytes;
        if (!sys_ReadWholeFile(powerup_UserFilePath(name).c_str(), bytes))
            return "<none>";
        return std::string(bytes.begin(), bytes.end());
    }
    static int Lines(const std::string& text)
    {
        int n = 0;
        for (char c : text)
            n += c == '\n';
        return n;
    }

    TestGameFolders m_Folders{"bkn_peditor"};
    InpFakeBackend m_Fake;
    std::unique_ptr<GameControls> m_pControls;
    TFrame m_Camera;
    PowerupManager m_Powerups{PowerupManager::EmptyTag{}};
    ScopedGlobal<TRender*> m_NoRender{g_pRender, nullptr};
};

// --- the recorders ---------------------------------------------------------------------------------

TEST_F(PowerupEditorTest, AHeldRecorderKeyWritesOneLineAPress)
{
    // Nothing in the way: the cursor is the ray's end, 30 ahead of the camera (down its -z).
    for (int i = 0; i < 5; ++i)
        Frame({kPositionKey, kPathKey});
    EXPECT_EQ(UserFile(PowerupManager::POSITION_FILE),
              "CREATE_EFFECT EFF_ARROW OPT_POS 0.000000 5.000000 0.000000  OPT_VEL 0.000000 5.000000 -30.000000 "
              "CREATE_END\n");
    EXPECT_EQ(UserFile(PowerupManager::PATH_FILE), "0.000000 5.000000 0.000000//1\n");
    Frame();
    m_Camera.SetPosition(Vec3{1.0f, 5.0f, 0.0f});
    Frame({kPositionKey});
    Frame({kPositionKey});
    Frame({kPathKey});
    EXPECT_EQ(Lines(UserFile(PowerupManager::POSITION_FILE)), 2);
    EXPECT_EQ(UserFile(PowerupManager::PATH_FILE), "0.000000 5.000000 0.000000//1\n1.000000 5.000000 0.000000//2\n");
}

// Closer than 3.0 to the camera a press writes the break line, and the path counts again from 1.
TEST_F(PowerupEditorTest, ARecorderPressNearTheCameraWritesTheBreakAndRestartsThePath)
{
    // A wall 2 ahead.
    const auto wall = [] { return Quad({{-5, 0, -2}, {5, 0, -2}, {5, 10, -2}, {-5, 10, -2}}, Vec3{0, 0, 1}); };
    {
        auto near = wall();
        Tap(kPathKey);
    }
    Tap(kPathKey);
    Tap(kPathKey);
    {
        auto near = wall();
        Tap(kPathKey);
        Tap(kPositionKey);
        EXPECT_FLOAT_EQ(m_Powerups.m_EditorCursor.z, -2.0f) << "the cursor stands on the wall";
    }
    Tap(kPathKey);
    const std::string point = "0.000000 5.000000 0.000000//";
    const std::string brk = "//---====BREAK====-----\n";
    EXPECT_EQ(UserFile(PowerupManager::PATH_FILE), brk + point + "1\n" + point + "2\n" + brk + point + "1\n");
    EXPECT_EQ(UserFile(PowerupManager::POSITION_FILE), brk);
}

// --- the menu ----------------------------------------------------------------------------------------

TEST_F(PowerupEditorTest, TheSelectedTypeWrapsBetweenOneAndOneHundredTen)
{
    struct Case
    {
        int32_t from;
        int32_t next;
        int32_t prev;
    };
    for (const Case& c : {Case{110, 1, 109}, Case{1, 2, 110}, Case{94, 95, 93}})
    {
        m_Powerups.m_iEditorType = c.from;
        m_Powerups.NextEditorType();
        EXPECT_EQ(m_Powerups.m_iEditorType, c.next) << c.from;
        m_Powerups.m_iEditorType = c.from;
        m_Powerups.PrevEditorType();
        EXPECT_EQ(m_Powerups.m_iEditorType, c.prev) << c.from;
    }
}

TEST_F(PowerupEditorTest, TheMenuRowsWrapAndSelectActsOnTheRow)
{
    EXPECT_EQ(m_Powerups.m_iEditorType, 94);
    Tap(kHome);
    EXPECT_EQ(m_Powerups.m_iEditorType, 95) << "row 0: next";
    Tap(kPageUp);
    EXPECT_EQ(m_Powerups.m_iEditorRow, 4) << "up from the first row is the last";
    Tap(kPageDown);
    EXPECT_EQ(m_Powerups.m_iEditorRow, 0);
    Tap(kPageDown);
    Frame({kHome});
    Frame({kHome});
    Frame();
    EXPECT_EQ(m_Powerups.m_iEditorType, 94) << "row 1: previous, once for a held key";
}

// The cursor on a slope: the power-up placed there stands along the slope's normal.
TEST_F(PowerupEditorTest, APowerupPlacedOnASlopeStandsOnItsNormal)
{
    const Vec3 normal = [] {
        Vec3 n{0.0f, 1.0f, -0.5f};
        return vec3_NormalizeInPlace(n);
    }();
    auto slope = Quad({{-5, -2.5f, -5}, {5, -2.5f, -5}, {5, 2.5f, 5}, {-5, 2.5f, 5}}, normal);
    m_Camera.SetPosition(Vec3{0.0f, 10.0f, 0.0f});
    m_Camera.LookAt(Vec3{0.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, -1.0f});
    for (int i = 0; i < 3; ++i)
        Tap(kPageDown);
    ASSERT_EQ(m_Powerups.m_iEditorRow, 3);
    Tap(kHome);
    ASSERT_EQ(m_Powerups.Placed().Count(), 1);
    const PlacedPowerup* placed = m_Powerups.PlacedAt(0);
    EXPECT_EQ(placed->type, 94);
    EXPECT_NEAR(placed->position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(placed->position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(placed->position.z, 0.0f, 1e-4f);
    const Vec3 up = placed->orientation.Row(1);
    EXPECT_NEAR(up.x, normal.x, 1e-4f);
    EXPECT_NEAR(up.y, normal.y, 1e-4f);
    EXPECT_NEAR(up.z, normal.z, 1e-4f);
}

TEST_F(PowerupEditorTest, DeleteModeRemovesThePowerupPointedAt)
{
    // Two power-ups: one on the camera's line of sight, one beside it.
    m_Powerups.AddPowerup(24, 0.0f, 4.5f, -10.0f, 0.0f);
    m_Powerups.AddPowerup(71, 3.0f, 4.5f, -10.0f, 0.0f);
    ASSERT_EQ(m_Powerups.Placed().Count(), 2);
    Tap(kPageUp);
    Tap(kHome);
    ASSERT_EQ(m_Powerups.m_iEditorMode, 1);
    Frame();
    EXPECT_EQ(m_Powerups.m_iEditorPointedType, 24);
    EXPECT_FLOAT_EQ(m_Powerups.m_EditorCursor.z, -10.0f) << "the cursor jumps to the pointed power-up";
    Tap(kHome);
    ASSERT_EQ(m_Powerups.Placed().Count(), 1);
    EXPECT_EQ(m_Powerups.PlacedAt(0)->type, 71);
    Frame();
    EXPECT_EQ(m_Powerups.m_iEditorPointedType, 0) << "nothing left in the line of sight";
    Tap(kHome);
    EXPECT_EQ(m_Powerups.Placed().Count(), 1) << "select with nothing pointed deletes nothing";
    Tap(kEnd);
    EXPECT_EQ(m_Powerups.m_iEditorMode, 0);
}

// Saving from the menu writes the records that a load reads back the same.
TEST_F(PowerupEditorTest, SavedPowerupsLoadBackTheSame)
{
    m_Powerups.AddPowerup(24, 1.25f, 2.5f, -3.75f, 0.0f);
    m_Powerups.AddPowerup(110, -100.5f, 0.0f, 42.125f, 0.0f);
    m_Powerups.PlacedAt(1)->group = 7;
    Tap(kPageDown);
    Tap(kPageDown);
    Tap(kHome);
    EXPECT_EQ(m_Powerups.m_iEditorMode, 2);
    Tap(kHome);
    EXPECT_EQ(m_Powerups.m_iEditorMode, 0) << "select leaves the saved note";

    const std::string text = UserFile("assets\\EditorSaved.txt");
    ASSERT_NE(text, "<none>");
    PowerupManager loaded{PowerupManager::EmptyTag{}};
    TBuffer buffer(text.data(), int32_t(text.size()));
    TLex lex(buffer);
    loaded.ReadPlacements(lex, "EditorSaved.txt");
    ASSERT_EQ(loaded.Placed().Count(), 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        const PlacedPowerup* a = m_Powerups.PlacedAt(i);
        const PlacedPowerup* b = loaded.PlacedAt(i);
        EXPECT_EQ(b->type, a->type) << i;
        EXPECT_FLOAT_EQ(b->position.x, a->position.x) << i;
        EXPECT_FLOAT_EQ(b->position.y, a->position.y) << i;
        EXPECT_FLOAT_EQ(b->position.z, a->position.z) << i;
        EXPECT_EQ(b->group, a->group) << i;
    }
}
}  // namespace
