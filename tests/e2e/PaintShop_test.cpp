// The paint shop end to end: from the free-driving hub through the garage's Paint, a new set named in
// the popup and made active, back through the garage to the race, which loads the car in the new
// set. The set's files are in the user folder's car folder (the game folder keeps its own list), no
// temporary file is left, and a second start of the game on the same user folder races in the set.
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "library/render/image/Targa.h"
#include "tests/e2e/E2ETestUtil.h"

namespace
{
using namespace e2e;

std::string Text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PaintShop, ANewActiveSetIsRacedAndStaysAfterARestart)
{
    TempDir user("paint_shop");
    MakeSmallWindowProfile(user);
    const std::filesystem::path gameSets = std::filesystem::path(GameDir()) / "assets/cars/DemoCar/DemoCar_texturedescriptor.txt";
    const std::string gameSetsBefore = Text(gameSets);
    ASSERT_FALSE(gameSetsBefore.empty());

    const ChildResult r = RunChild(GamePath(),
                                   {"-fixedStep", "0.0333333", "-frames", "1700", "-seed", "1", "-inputScript",
                                    std::string(BKN_E2E_DATA_DIR) + "/paint_shop.txt"},
                                   GameRunOptions(user.Path()));
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    // In this order.
    const char* const expected[] = {
        "frontend: screen 11\n",           "frontend: screen 12\n",
        "paint: set \"Mine\" created\n",   "paint: active \"Mine\"\n",
        "paint: commit \"Mine\"\n",        "frontend: screen 11\n",
        "car: skin 2 \"Mine\" texture DemoCar_Mine_N\n",
    };
    size_t at = 0;
    for (const char* line : expected)
    {
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << r.out;
        at = found;
    }

    const std::filesystem::path car = std::filesystem::path(user.Path()) / "assets/cars/DemoCar";
    const std::string sets = Text(car / "DemoCar_texturedescriptor.txt");
    EXPECT_NE(sets.find("\n//Normal Texture\n\t\"DemoCar_Mine_N\"\n//Damaged Texture\n\t\"DemoCar_Mine_D\"\n"
                        "//Active\n\t1\n//Name\n\t\"Mine\"\n"),
              std::string::npos)
        << sets;
    EXPECT_NE(sets.find("//Active\n\t0\n//Name\n\t\"Blue\"\n"), std::string::npos) << sets;
    for (const char* file : {"DemoCar_Mine_N.tx", "DemoCar_Mine_D.tx", "Skins/DemoCar_Mine_N.bmp", "Skins/DemoCar_Mine_D.bmp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(car / file)) << file;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_EQ(Text(gameSets), gameSetsBefore);
    EXPECT_FALSE(std::filesystem::exists(gameSets.parent_path() / "DemoCar_Mine_N.tx"));

    const ChildResult again = RunChild(GamePath(), {"-levelCycle", "1"}, GameRunOptions(user.Path()));
    ASSERT_TRUE(again.Exited(0)) << again.Describe();
    EXPECT_NE(again.out.find("car: skin 2 \"Mine\" texture DemoCar_Mine_N\n"), std::string::npos) << again.out;
}
}  // namespace

namespace
{
// A 64 x 64 24-bit BMP of four quadrants: blue top left, yellow top right, red bottom left, green
// bottom right.
std::string QuadrantBmp()
{
    const int32_t side = 64;
    std::string pixels;
    for (int32_t y = 0; y < side; ++y)  // bottom row first
        for (int32_t x = 0; x < side; ++x)
        {
            const bool right = x >= side / 2, top = y >= side / 2;
            // Red bottom left and top right (with green there: yellow), green on the right, blue top left.
            const uint8_t r = (!top && !right) || (top && right) ? 255 : 0;
            const uint8_t g = right ? 255 : 0;
            const uint8_t b = top && !right ? 255 : 0;
            pixels += char(b);
            pixels += char(g);
            pixels += char(r);
        }
    const auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    return "BM" + u32(uint32_t(54 + pixels.size())) + u32(0) + u32(54) + u32(40) + u32(side) + u32(side) + u16(1) +
           u16(24) + u32(0) + u32(uint32_t(pixels.size())) + u32(2835) + u32(2835) + u32(0) + u32(0) + pixels;
}
}  // namespace

TEST(PaintShop, APictureOnTheXClipboardIsPastedSavedIntoTheSetAndRaced)
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    if (FindOnPath("xclip").empty())
        GTEST_SKIP() << "xclip is not installed (scripts/install-deps.sh installs it)";
    TempDir user("paint_paste");
    MakeSmallWindowProfile(user);
    {
        std::ofstream out(user / "quad.bmp", std::ios::binary);
        out << QuadrantBmp();
    }
    // xclip serves the picture from the background until the script's X server goes; the game is the
    // headless one, reading the server's clipboard.
    const std::string script = "xclip -selection clipboard -t image/bmp -i \"$2/quad.bmp\" >/dev/null 2>&1 </dev/null &\n"
                               "n=0; until xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q image/bmp; do\n"
                               "  n=$((n + 1)); [ $n -gt 50 ] && exit 3; sleep 0.1; done\n"
                               "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \"$1\" -fixedStep 0.0333333 -frames 1700 "
                               "-seed 1 -inputScript \"" +
                               std::string(BKN_E2E_DATA_DIR) + "/paint_shop.txt\"\n";
    const ChildResult r = RunScriptUnderX(user.Path(), script.c_str(), GamePath(), "800x600x24", 240.0);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    const char* const expected[] = {
        "paint: set \"Mine\" created\n",      "paint: active \"Mine\"\n", "paint: paste 64x64\n",
        "dialog: \"Save changes to Mine\" -> 1\n", "paint: commit \"Mine\"\n", "frontend: screen 11\n",
        "car: skin 2 \"Mine\" texture DemoCar_Mine_N\n",
    };
    size_t at = 0;
    for (const char* line : expected)
    {
        const size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << r.out;
        at = found;
    }

    const std::filesystem::path car = std::filesystem::path(user.Path()) / "assets/cars/DemoCar";
    const std::string descriptor = Text(car / "DemoCar_Mine_N.tx");
    EXPECT_NE(descriptor.find("DemoCar_Mine_N_64x64_32"), std::string::npos);
    EXPECT_NE(descriptor.find("DemoCar_Mine_N_64x64_8"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(car / "DemoCar_Mine_N_64x64_8.tga"));
    EXPECT_TRUE(std::filesystem::is_regular_file(car / "Skins/DemoCar_Mine_N.bmp"));
    // The temporary texture stays for the next paste.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(user.Path()) / "assets/TempTX.tx"));

    const std::string tga = Text(car / "DemoCar_Mine_N_64x64_32.tga");
    const TImage image = tga_Parse(TBuffer(reinterpret_cast<const uint8_t*>(tga.data()), int64_t(tga.size())));
    ASSERT_EQ(image.m_Format, IMGFMT_RGBA32);
    ASSERT_EQ(image.m_Width, 64);
    ASSERT_EQ(image.m_Height, 64);
    // The four colours, one a quadrant, whichever way up the rows are stored.
    std::set<std::array<int, 3>> colours;
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{56, 8}, std::pair{8, 56}, std::pair{56, 56}})
    {
        const uint8_t* p = image.m_Pixels.GetData() + (size_t(y) * 64 + size_t(x)) * 4;
        colours.insert({p[0], p[1], p[2]});
    }
    const std::set<std::array<int, 3>> four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    EXPECT_EQ(colours, four);
}
