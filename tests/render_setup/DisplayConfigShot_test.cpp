// The display configuration dialog as the player sees it: drawn by the Dear ImGui back end under the
// offscreen video driver and compared with the stored picture.
//
// After a change meant to alter the picture, the picture the test kept in the build folder
// (display_config.actual.tga) is looked at and, when right, copied over the reference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SetupTestUtil.h"
#include "library/foundation/GameSwitches.h"
#include "library/foundation/TBuffer.h"
#include "library/render/image/TImage.h"
#include "library/render/image/Targa.h"
#include "library/render/setup/DisplayConfig.h"
#include "platform/dialog/DialogImGui.h"
#include "tests/common/ScopedGlobal.h"

namespace
{
using namespace setuptest;

constexpr const char* kReference = "display_config_420x310.tga";
constexpr int kChannelThreshold = 24;   // a channel this far apart makes a pixel "off"
constexpr double kMaxShareOff = 0.0002; // of the pixels: about one character of text

class ShotTexts final : public TPregameTexts
{
public:
    TString GetString(const char* key) override;
};

TString ShotTexts::GetString(const char* key)
{
    const std::string k = key ? key : "";
    if (k == "WIZARD_TITLE")
        return "Display Configuration";
    if (k == "WIZARD_LIST")
        return "Choose a 3D device:";
    if (k == "WIZARD_CHIPSET")
        return "Chipset:";
    if (k == "WIZARD_RES")
        return "Resolution:";
    if (k == "WIZARD_PLAY")
        return "&Play"; // as the game's texts write it: the picture shows "Play"
    return "XXXX";
}

TImage ReadTarga(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.empty() ? TImage() : tga_Parse(TBuffer(bytes.data(), int32_t(bytes.size())));
}

TEST(DisplayConfigShot, TheDialogLooksAsStored)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || std::string(driver) != "offscreen")
        GTEST_SKIP() << "needs SDL_VIDEODRIVER=offscreen";
    dlg_SetBackend(nullptr);
    ShotTexts texts;
    ScopedGlobal useTexts(g_pPregameTexts, &texts);
    HandMadeAPI api;
    DeviceSpec spec;
    spec.driverDescription = "Primary Display Driver";
    spec.driverName = "display";
    spec.deviceFlags = DEVCAP_HWRASTER | DEVCAP_HWTNL;
    spec.chipset = 0x12340002;
    spec.modes = BothDepths(60);
    spec.depths = {Depth(16, 0), Depth(24, 0)};
    spec.textures = CommonFormats();
    api.Add(spec);
    PresetsFolder folder(StandardPresets());

    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    // Frame 0 lays the window out; frame 2 is the settled picture.
    dlg_ImGuiSetFrameHook([&](const DlgFrame& f) {
        if (f.frame == 2)
        {
            EXPECT_TRUE(dlg_ImGuiReadPixels(rgba, width, height));
            f.dialog->UserClose();
        }
    });
    // The mouse away from every control, so that nothing is highlighted.
    dlg_ImGuiSetMouse(true, -100, -100, false);
    const int32_t result = ShowDisplayConfiguration(&api, nullptr);
    dlg_ImGuiSetFrameHook(nullptr);
    dlg_ImGuiSetMouse(false, 0, 0, false);
    EXPECT_EQ(result, DISPLAYCONFIG_CLOSED);
    ASSERT_EQ(width, 420);
    ASSERT_EQ(height, 310);

    // The game's images hold alpha 0..128.
    std::vector<uint8_t> pixels = rgba;
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 128;
    TBuffer block(pixels.data(), int32_t(pixels.size()));
    const TImage shot(IMGFMT_RGBA32, block, width, height);
    const std::string kept = std::string(BKN_SETUP_OUTPUT_DIR) + "/display_config.actual.tga";
    const TImage reference = ReadTarga(std::string(BKN_SETUP_REFERENCE_DIR) + "/" + kReference);
    auto keep = [&] {
        const TBuffer file = tga_construct(shot, nullptr);
        std::ofstream out(kept, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.GetData()), file.Size());
    };
    if (reference.IsEmpty() || reference.m_Width != width || reference.m_Height != height)
    {
        keep();
        FAIL() << "no reference picture " << kReference << " of " << width << " x " << height << " (kept " << kept
               << ")";
    }
    const uint8_t* a = pixels.data();
    const uint8_t* b = reference.m_Pixels.GetData();
    int32_t off = 0;
    for (int32_t i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[4 * i + c]) - int(b[4 * i + c])) > kChannelThreshold)
            {
                ++off;
                break;
            }
    if (off > int32_t(width * height * kMaxShareOff))
    {
        keep();
        ADD_FAILURE() << off << " of " << width * height << " pixels differ from " << kReference << " (kept " << kept
                      << ")";
    }
}
} // namespace
