// The front end over the software renderer: it draws at 640 x 480, so opening it re-creates the
// software display at that size with the game's other settings and closing it puts the game's
// resolution and depth back, each time with the renderer, the UI viewport and the screen scale.
// On the recording software display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "library/render/api/TRenderAPI.h"
#include "library/render/soft/TRenderDevice_DD.h"
#include "library/render/soft/TSoftRender.h"
#include "frontend/menu/MenuDoors.h"
#include "platform/gfx/GfxSoft.h"
#include "platform/window/Window.h"
#include "platform/window/WindowFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/MenuAssets.h"
#include "tests/common/TempLog.h"
#include "library/math/TFrame.h"
#include "tests/core_game/GameCoreFixture.h"

namespace
{
class UiDisplayTest : public GameCoreTest
{
protected:
    void SetUp() override
    {
        GameCoreTest::SetUp();
        // The software renderer's 8-bit display needs the game's palette.
        std::ifstream in(std::string(BKN_SOURCE_DIR) + "/assets/Bleak3.pal", std::ios::binary);
        ASSERT_TRUE(in);
        m_Folders.WriteGame("assets/Bleak3.pal",
                            std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        WriteMenuAssets(m_Folders, BKN_BUILT_GAME_DIR);
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        gfx_SetSoftBackend(&m_Display);
        wnd_SetBackend(&m_Windows);
        ASSERT_TRUE(wnd_Init());
        m_pWindow = wnd_Create("ui display test", 640, 480, WND_HIDDEN);
        ASSERT_NE(m_pWindow, nullptr);
    }
    void TearDown() override
    {
        UiClose();
        DropRenderer();
        gfx_SetSoftBackend(nullptr);
        if (m_pWindow != nullptr)
            wnd_Destroy(m_pWindow);
        wnd_Shutdown();
        wnd_SetBackend(nullptr);
        kzGame::s_fScreenScaleX = kzGame::s_fScreenScaleY = 1.0f;
        const int32_t startViewport[4] = {0, 0, 320, 200};
        std::copy(startViewport, startViewport + 4, kzGame::s_UiViewport);
        kzGame::s_iGameWidth = kzGame::s_iGameHeight = 0;
        GameCoreTest::TearDown();
    }
    // The front end keeps its doors past its close, for the next front end or the loading screen;
    // they hold textures of the renderer they were made with, so they go while it still stands.
    void DropRenderer()
    {
        delete pMenuDoors;
        pMenuDoors = nullptr;
        g_pRender = nullptr;
        m_Render.reset();
        m_Device.reset();
    }
    // The game's full-screen software display and its renderer, as the entry makes them.
    void StartGameDisplay(uint32_t width, uint32_t height, uint32_t bits)
    {
        TDeviceSettings settings{};
        settings.hWnd = m_pWindow;
        settings.bFullScreen = 1;
        settings.nBuffers = 2;
        settings.mode = TDisplayMode{width, height, bits, 0};
        m_Device = std::make_unique<TRenderDevice_DD>();
        ASSERT_EQ(m_Device->Create(settings), S_OK) << m_Display.Log();
        m_Render = std::make_unique<TSoftRender>(m_Device.get(), RENDERAPI_WORK_BUFFER, RENDERAPI_WORK_BUFFER);
        m_Render->Initialize(int32_t(width), int32_t(height), 8);
        g_pRender = m_Render.get();
        kzGame::s_fScreenScaleX = float(width) / 640.0f;
        kzGame::s_fScreenScaleY = float(height) / 480.0f;
        m_Display.ClearRecords();
    }
    void ExpectDisplay(uint32_t width, uint32_t height, uint32_t bits) const
    {
        const GfxSoftMode mode = m_Display.CurrentMode();
        EXPECT_EQ(mode.width, width);
        EXPECT_EQ(mode.height, height);
        EXPECT_EQ(mode.format.bitCount, bits);
        EXPECT_EQ(m_Render->GetWidth(), int32_t(width));
        EXPECT_EQ(m_Render->GetHeight(), int32_t(height));
        EXPECT_EQ(kzGame::s_UiViewport[0], 0);
        EXPECT_EQ(kzGame::s_UiViewport[1], 0);
        EXPECT_EQ(kzGame::s_UiViewport[2], int32_t(width));
        EXPECT_EQ(kzGame::s_UiViewport[3], int32_t(height));
        EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleX, float(width) / 640.0f);
        EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleY, float(height) / 480.0f);
    }

    TestGameFolders m_Folders{"bkn_ui_display"};
    GfxSoftFakeBackend m_Display;
    WndFakeBackend m_Windows;
    WndWindow* m_pWindow = nullptr;
    std::unique_ptr<TRenderDevice_DD> m_Device;
    std::unique_ptr<TSoftRender> m_Render;
};

struct GameMode
{
    uint32_t width, height, bits;
};

TEST_F(UiDisplayTest, TheFrontEndDrawsAt640By480AndGivesTheGameItsModeBack)
{
    for (const GameMode& game : {GameMode{320, 240, 8}, GameMode{640, 480, 16}})
    {
        SCOPED_TRACE(testing::Message() << game.width << " x " << game.height << " x " << game.bits);
        StartGameDisplay(game.width, game.height, game.bits);

        ASSERT_TRUE(UiInit());
        ExpectDisplay(640, 480, game.bits);
        EXPECT_EQ(kzGame::s_iGameWidth, int32_t(game.width));
        EXPECT_EQ(kzGame::s_iGameHeight, int32_t(game.height));
        // The UI camera is placed by the new scale: the middle of the 640 x 480 plane.
        ASSERT_NE(kzGame::s_pUiCamera, nullptr);
        Vec3 position;
        kzGame::s_pUiCamera->GetPosition(&position);
        EXPECT_FLOAT_EQ(position.x, 320.0f);
        EXPECT_FLOAT_EQ(position.y, 240.0f);

        ASSERT_TRUE(UiClose());
        ExpectDisplay(game.width, game.height, game.bits);

        // A second close has nothing to put back.
        const size_t modesSet = m_Display.Count(GfxSoftCall::SetDisplayMode);
        UiClose();
        EXPECT_EQ(m_Display.Count(GfxSoftCall::SetDisplayMode), modesSet);
        DropRenderer();
    }
}

TEST_F(UiDisplayTest, ADisplayThatRefuses640By480KeepsTheGameModeAndTheCloseLeavesIt)
{
    StartGameDisplay(320, 240, 8);
    TempLog log;
    m_Display.FailNext(GfxSoftCall::SetDisplayMode, GfxResult::Unsupported);
    ASSERT_TRUE(UiInit());
    ExpectDisplay(320, 240, 8);
    EXPECT_EQ(log.Count("The display could not be set to 640 x 480 x 8; it stays at 320 x 240 x 8"), 1) << log.Text();
    const size_t modesSet = m_Display.Count(GfxSoftCall::SetDisplayMode);
    ASSERT_TRUE(UiClose());
    EXPECT_EQ(m_Display.Count(GfxSoftCall::SetDisplayMode), modesSet) << "nothing was changed to put back";
    ExpectDisplay(320, 240, 8);
}

TEST_F(UiDisplayTest, WithoutTheSoftwareRendererOrInConsoleModeTheDisplayIsLeftAlone)
{
    kzGame::s_fScreenScaleX = 0.5f;
    ASSERT_TRUE(UiInit());
    EXPECT_EQ(m_Display.Count(GfxSoftCall::SetDisplayMode), 0u);
    EXPECT_FLOAT_EQ(kzGame::s_fScreenScaleX, 0.5f);
    ASSERT_TRUE(UiClose());
    EXPECT_EQ(m_Display.Count(GfxSoftCall::SetDisplayMode), 0u);

    StartGameDisplay(320, 240, 8);
    kzGame::s_bConsoleMode = 1;
    ASSERT_TRUE(UiInit());
    ASSERT_TRUE(UiClose());
    EXPECT_EQ(m_Display.Count(GfxSoftCall::SetDisplayMode), 0u);
    EXPECT_EQ(m_Render->GetWidth(), 320);
}
}  // namespace
