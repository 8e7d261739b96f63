// The demo's replay remote and pointer, loaded by the viewer from the shared folder on a renderer
// that reads the textures the way the hardware loader does.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Core/game/ReplayViewer.h"
#include "library/foundation/AssetMgr.h"
#include "library/render/TTexture.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tools/demogen/DemoReplay.h"

namespace
{
// Checks the remote's and the pointer's pictures by their texels. The fixture writes the generated
// files into a game folder and mounts it, while g_pRender points at a FileRender. A ReplayViewer
// built in the test body then asks that renderer for its textures by name, and the renderer keeps
// each decoded image for the test to read. The viewer must therefore come after SetUp has mounted
// the folder.
class FileRender : public RecordingRender
{
public:
    FileRender() { Initialize(640, 480, 32); }
    // Keyed by the name the viewer asked for. A texture whose files weren't found has no entry.
    std::map<std::string, TImage> images;
    bool IsSoftware() override { return false; }
    // Takes two steps: "Pointer" leads to the descriptor "Pointer.tx", which names the image, and
    // that name plus ".tga" is the file decoded.
    TTextureRecord* LoadTexture(const char* name) override
    {
        TBuffer tx;
        if (g_pAssetMgr->TryGet((std::string(name) + ".tx").c_str(), tx))
        {
            const TTexture descriptor(tx);
            // Asks for the 32-bit image at full size, as the tests need the alpha and the exact
            // texel positions.
            const TString image =
                descriptor.GetLevelImage(TEXIMG_RGBA32, descriptor.GetWidth(), descriptor.GetHeight());
            TBuffer tga;
            if (g_pAssetMgr->TryGet((std::string(image.c_str()) + ".tga").c_str(), tga))
                images[name] = tga_Parse(tga);
        }
        // No record is handed back; the picture is only kept in images.
        return nullptr;
    }
};

// The texels of a rectangle, alpha included, as one string.
std::string Block(const TImage& image, int x0, int y0, int w, int h)
{
    std::string s;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
        {
            const uint8_t* p = image.m_Pixels.GetData() + (size_t(y) * size_t(image.m_Width) + size_t(x)) * 4;
            // The separators keep different texels apart: without them, 1 and 23 would read the
            // same as 12 and 3.
            s += std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
                 std::to_string(p[3]) + ",";
        }
    return s;
}

int Alpha(const TImage& image, int x, int y)
{
    // Rows follow one another at four bytes a texel, alpha last. In a 32 by 32 image, (31, 31)
    // gives 1023 * 4 + 3 = 4095, the final byte. The position isn't checked, so it must lie inside
    // the image.
    return image.m_Pixels.GetData()[(size_t(y) * size_t(image.m_Width) + size_t(x)) * 4 + 3];
}

class DemoReplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const TDemoFile& f : demo_BuildReplayFiles())
            m_Folders.WriteGame(f.path, f.bytes);
        ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
    }
    TestGameFolders m_Folders{"bkn_demoreplay"};
    FileRender m_Render;
    ScopedGlobal<TRender*> m_UseRender{g_pRender, &m_Render};
};

TEST_F(DemoReplayTest, TheRemoteHasNineLabelledButtonsOverTheirPressedRow)
{
    ReplayViewer viewer;
    // Checked before the lookup below, because operator[] on a map would quietly add an empty
    // image for a missing name.
    ASSERT_EQ(m_Render.images.count("Replay_Remote"), 1u);
    const TImage& remote = m_Render.images["Replay_Remote"];
    ASSERT_EQ(remote.m_Width, REPLAY_REMOTE_WIDTH);
    ASSERT_EQ(remote.m_Height, REPLAY_REMOTE_HEIGHT);
    std::set<std::string> labels;
    for (int32_t i = 0; i < VCR_STATE_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        const ReplayButton& b = ReplayViewer::GetButton(i);
        const std::string up = Block(remote, b.x, b.y, b.width, b.height);
        // The pressed picture of a button lies 16 texels below its normal one, in the same
        // columns.
        const std::string down = Block(remote, b.x, b.y + 16, b.width, b.height);
        EXPECT_NE(up, down) << "the pressed look";
        // Inside its rim each button carries its own label.
        labels.insert(Block(remote, b.x + 1, b.y + 1, b.width - 2, b.height - 2));
        // Drawn edge to edge: the rim's corner is opaque.
        EXPECT_EQ(Alpha(remote, b.x, b.y), IMG_ALPHA_OPAQUE);
    }
    // A set keeps equal strings once, so two buttons with the same label would make the count fall
    // short.
    EXPECT_EQ(labels.size(), size_t(VCR_STATE_COUNT));
}

TEST_F(DemoReplayTest, ThePointerIsAnArrowWithClearCorners)
{
    ReplayViewer viewer;
    ASSERT_EQ(m_Render.images.count("Pointer"), 1u);
    const TImage& pointer = m_Render.images["Pointer"];
    ASSERT_EQ(pointer.m_Width, 32);
    ASSERT_EQ(pointer.m_Height, 32);
    // Only the right-hand corners are checked for full transparency.
    EXPECT_EQ(Alpha(pointer, 31, 0), 0);
    EXPECT_EQ(Alpha(pointer, 31, 31), 0);
    // The tip at the top left.
    EXPECT_EQ(Alpha(pointer, 0, 0), IMG_ALPHA_OPAQUE);
}
}  // namespace
