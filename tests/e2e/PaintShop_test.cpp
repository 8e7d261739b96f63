// The paint shop end to end: from the free-driving hub through the garage's Paint, a new set named in
// the popup and made active, back through the garage to the race, which loads the car in the new
// set. The set's files are in the user folder's car folder (the game folder keeps its own list), no
// temporary file is left, and a second start of the game on the same user folder races in the set.
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "library/render/image/Targa.h"
#include "tests/common/InOrder.h"
#include "tests/e2e/E2ETestUtil.h"
#include "tools/demogen/DemoDatabase.h"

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

// The user folder's set list has "Mine" over its own textures as the active set, and no temporary
// file is left in the user folder.
void ExpectTheActiveSetMine(const TempDir& user)
{
    const std::string sets = Text(std::filesystem::path(user.Path()) / "assets/cars/DemoCar/DemoCar_texturedescriptor.txt");
    EXPECT_NE(sets.find("\n//Normal Texture\n\t\"DemoCar_Mine_N\"\n//Damaged Texture\n\t\"DemoCar_Mine_D\"\n"
                        "//Active\n\t1\n//Name\n\t\"Mine\"\n"),
              std::string::npos)
        << sets;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(user.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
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
    ASSERT_TRUE(InOrder(r.out, {
        "frontend: screen 11\n",           "frontend: screen 12\n",
        "paint: set \"Mine\" created\n",   "paint: active \"Mine\"\n",
        "paint: commit \"Mine\"\n",        "frontend: screen 11\n",
        "car: skin 2 \"Mine\" texture DemoCar_Mine_N\n",
    }));

    const std::filesystem::path car = std::filesystem::path(user.Path()) / "assets/cars/DemoCar";
    const std::string sets = Text(car / "DemoCar_texturedescriptor.txt");
    EXPECT_NE(sets.find("//Active\n\t0\n//Name\n\t\"Blue\"\n"), std::string::npos) << sets;
    for (const char* file : {"DemoCar_Mine_N.tx", "DemoCar_Mine_D.tx", "Skins/DemoCar_Mine_N.bmp", "Skins/DemoCar_Mine_D.bmp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(car / file)) << file;
    ExpectTheActiveSetMine(user);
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

// The pasted picture's 32-bit texture: 64 x 64, the four colours one a quadrant, whichever way up the
// rows are stored.
void ExpectTheFourQuadrants(const std::filesystem::path& path)
{
    const std::string tga = Text(path);
    const TImage image = tga_Parse(TBuffer(reinterpret_cast<const uint8_t*>(tga.data()), int64_t(tga.size())));
    ASSERT_EQ(image.m_Format, IMGFMT_RGBA32) << path;
    ASSERT_EQ(image.m_Width, 64);
    ASSERT_EQ(image.m_Height, 64);
    std::set<std::array<int, 3>> colours;
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{56, 8}, std::pair{8, 56}, std::pair{56, 56}})
    {
        const uint8_t* p = image.m_Pixels.GetData() + (size_t(y) * 64 + size_t(x)) * 4;
        colours.insert({p[0], p[1], p[2]});
    }
    const std::set<std::array<int, 3>> four = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    EXPECT_EQ(colours, four);
}

// The shell that serves the picture on the X clipboard from the background until the X server goes,
// then starts the headless game ($1) with the arguments given.
std::string UnderTheClipboard(const std::string& arguments)
{
    return "xclip -selection clipboard -t image/bmp -i \"$2/quad.bmp\" >/dev/null 2>&1 </dev/null &\n"
           "n=0; until xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q image/bmp; do\n"
           "  n=$((n + 1)); [ $n -gt 50 ] && exit 3; sleep 0.1; done\n"
           "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \"$1\" " +
           arguments + "\n";
}

// What a run that pastes from the X server's clipboard lacks, empty when nothing.
std::string MissingClipboardTools()
{
    const std::string missing = MissingWindowTools();
    if (!missing.empty())
        return missing;
    return FindOnPath("xclip").empty() ? "xclip is not installed (scripts/install-deps.sh installs it)" : std::string();
}

void WriteQuadrantPicture(const TempDir& user)
{
    std::ofstream out(user / "quad.bmp", std::ios::binary);
    out << QuadrantBmp();
}
}  // namespace

TEST(PaintShop, APictureOnTheXClipboardIsPastedSavedIntoTheSetAndRaced)
{
    const std::string missing = MissingClipboardTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("paint_paste");
    MakeSmallWindowProfile(user);
    WriteQuadrantPicture(user);
    // The game is the headless one, reading the X server's clipboard.
    const std::string script =
        UnderTheClipboard("-fixedStep 0.0333333 -frames 1700 -seed 1 -inputScript \"" + std::string(BKN_E2E_DATA_DIR) +
                          "/paint_shop.txt\"");
    const ChildResult r = RunScriptUnderX(user.Path(), script.c_str(), GamePath(), "800x600x24", 240.0);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    ASSERT_TRUE(InOrder(r.out, {
        "paint: set \"Mine\" created\n",      "paint: active \"Mine\"\n", "paint: paste 64x64\n",
        "dialog: \"Save changes to Mine\" -> 1\n", "paint: commit \"Mine\"\n", "frontend: screen 11\n",
        "car: skin 2 \"Mine\" texture DemoCar_Mine_N\n",
    }));

    const std::filesystem::path car = std::filesystem::path(user.Path()) / "assets/cars/DemoCar";
    const std::string descriptor = Text(car / "DemoCar_Mine_N.tx");
    EXPECT_NE(descriptor.find("DemoCar_Mine_N_64x64_32"), std::string::npos);
    EXPECT_NE(descriptor.find("DemoCar_Mine_N_64x64_8"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(car / "DemoCar_Mine_N_64x64_8.tga"));
    EXPECT_TRUE(std::filesystem::is_regular_file(car / "Skins/DemoCar_Mine_N.bmp"));
    // The temporary texture stays for the next paste.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(user.Path()) / "assets/TempTX.tx"));

    ExpectTheFourQuadrants(car / "DemoCar_Mine_N_64x64_32.tga");
}

namespace
{
// The player's options with the crowd at home: the route's drive into the rival's tail crosses the
// pavement, where a pedestrian in the way would slow the car.
void PedestriansOff(const TempDir& user)
{
    user.Write("assets/Options.txt", std::string("OPTIONS M_PEDSON 0 END\n"));
}

uint32_t CreditsOf(const std::string& out, const std::string& line)
{
    std::smatch m;
    const std::regex pattern(std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + R"( credits=(\d+)\n)");
    return std::regex_search(out, m, pattern) ? uint32_t(std::stoul(m[1])) : 0u;
}

// The whole route from the final won by scrapping its one rival, the Tin can: the statistics, the
// rival's car bought from what the win paid, an armour slot bought and filled in the garage, a new
// set with the clipboard's picture pasted and saved, and the race in it; a second start on the same
// user folder races in the set. The game's own content throughout, but for the player's options.
TEST(PaintShop, AWonRaceLeadsThroughThePurchaseAndTheGarageToAPastedSkinThatIsRaced)
{
    const std::string missing = MissingClipboardTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("paint_route");
    MakeSmallWindowProfile(user);
    PedestriansOff(user);
    WriteQuadrantPicture(user);
    const std::filesystem::path gameCar = std::filesystem::path(GameDir()) / "assets/cars/DemoCar";
    const std::string gameSetsBefore = Text(gameCar / "DemoCar_texturedescriptor.txt");

    const std::string script =
        UnderTheClipboard("-fixedStep 0.0333333 -frames 3090 -seed 1 -raceIndex " + std::to_string(DEMO_FINAL_RACE_INDEX) +
                          " -aiNoWarp -inputScript \"" + std::string(BKN_E2E_DATA_DIR) + "/paint_shop_route.txt\"");
    const ChildResult r = RunScriptUnderX(user.Path(), script.c_str(), GamePath(), "800x600x24", 400.0);
    ASSERT_TRUE(r.Exited(0)) << r.Describe();
    // In this order.
    ASSERT_TRUE(InOrder(r.out, {
        "frontend: screen 23\n",
        "frontend: screen 22\n",
        "dialog: \"Tin can car costs $40000 to buy\" -> 4\n",
        "purchase: \"TincanDescriptor.txt\" cost=40000 credits=",
        "frontend: screen 10\n",
        "frontend: screen 11\n",
        "garage: slot category=0 result=0 credits=",
        "garage: fill category=0 result=0 credits=",
        "frontend: screen 12\n",
        "paint: set \"Mine\" created\n",
        "paint: active \"Mine\"\n",
        "paint: paste 64x64\n",
        "dialog: \"Save changes to Mine\" -> 1\n",
        "paint: commit \"Mine\"\n",
        "frontend: screen 11\n",
        "frontend: screen 10\n",
        "car: skin 2 \"Mine\" texture DemoCar_Mine_N\n",
    }));
    // The car's price, then the slot's and the fill's, each from what the one before left.
    const uint32_t afterPurchase = CreditsOf(r.out, "purchase: \"TincanDescriptor.txt\" cost=40000");
    ASSERT_GT(afterPurchase, 6500u) << r.out;
    EXPECT_EQ(CreditsOf(r.out, "garage: slot category=0 result=0"), afterPurchase - 1500u);
    EXPECT_EQ(CreditsOf(r.out, "garage: fill category=0 result=0"), afterPurchase - 6500u);

    const std::filesystem::path car = std::filesystem::path(user.Path()) / "assets/cars/DemoCar";
    for (const char* file : {"DemoCar_Mine_N.tx", "DemoCar_Mine_N_64x64_8.tga", "Skins/DemoCar_Mine_N.bmp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(car / file)) << file;
    ExpectTheFourQuadrants(car / "DemoCar_Mine_N_64x64_32.tga");
    ExpectTheActiveSetMine(user);
    EXPECT_EQ(Text(gameCar / "DemoCar_texturedescriptor.txt"), gameSetsBefore);
    EXPECT_FALSE(std::filesystem::exists(gameCar / "DemoCar_Mine_N.tx"));
    // The race in the new skin, 3 s in.
    ExpectMatchesReference(user.Path() + "/ScreenShots/SH0000.BMP", "paint_shop_race.bmp", "paint_shop_race",
                           kRaceShotTolerance);

    const ChildResult again = RunChild(GamePath(), {"-levelCycle", "1"}, GameRunOptions(user.Path()));
    ASSERT_TRUE(again.Exited(0)) << again.Describe();
    EXPECT_NE(again.out.find("car: skin 2 \"Mine\" texture DemoCar_Mine_N\n"), std::string::npos) << again.out;
}
}  // namespace

namespace
{
// The same route by real keys and the pointer in a 320 x 240 window: the script wins the race and
// hands the input over; xdotool clicks and types the path, each step given again while its line has not
// come (the doors, or a busy frame, let a click go by). $1 the game, $2 the user folder, $3 the input
// script, $4 the final's index, with the helpers of kXHelpers.
constexpr const char* kWindowedRoute = R"sh(
script="$3"
# the first start's log would answer the waits before this run's log is opened
mv -f "$log" "$user/first_dbg.txt"
out="$user/out.txt"
: > "$out"
SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null "$game" -fixedStep 0.0333333 -seed 1 -raceIndex "$4" -aiNoWarp \
  -inputScript "$script" > "$out" 2>&1 &
pid=$!
fail() { echo "$1"; kill $pid; cat "$out"; exit "$2"; }
# a click, then the question's OK (272, 212), until PATTERN is in the output
ask() {
  k=0
  while [ $k -lt 5 ] && [ "$(lines "$3")" -lt 1 ]; do at "$1" "$2"; click; sleep 2; at 425 -331; click; awaitNth "$3" 1 30; k=$((k + 1)); done
  [ "$(lines "$3")" -ge 1 ]
}
to() { clickUntil "$@" || return 1; sleep 2; }
awaitNth "frontend: screen 23$" 1 1500 || fail "the race was not won" 13
main=$(window "BKN 2000") || fail "no game window" 17
xdotool windowfocus --sync "$main"
sleep 4
to 500 -103 "frontend: screen 22$" 1 || fail "no purchase screen" 20
ask 522 -103 "^purchase: " || fail "no purchase" 21
sleep 4
to 722 -103 "frontend: screen 10$" 1 || fail "no hub" 22
to 797 -156 "frontend: screen 11$" 1 || fail "no garage" 23
sleep 2
ask 252 -309 "^garage: slot " || fail "no slot" 24
ask 302 -309 "^garage: fill " || fail "no fill" 25
to 850 -166 "frontend: screen 12$" 1 || fail "no paint shop" 26
k=0
while [ $k -lt 5 ] && [ "$(lines "paint: set \"Mine\" created")" -lt 1 ]; do
  at 728 -147; click; sleep 2; xdotool type --delay 150 "Mine"; press Return; awaitNth "paint: set \"Mine\" created" 1 30
  k=$((k + 1))
done
clickUntil 228 -31 "paint: active \"Mine\"" 1 || fail "not active" 27
clickUntil 522 -41 "paint: paste 64x64" 1 || fail "no paste" 28
ask 728 -41 "Save changes to Mine\" -> 1" || fail "not saved" 29
to 850 -103 "frontend: screen 10$" 2 || fail "no hub" 30
to 608 -103 "car: skin 2 \"Mine\"" 1 || fail "no race" 31
awaitNth "countdown: THREE " 2 900 || fail "no count" 32
pressUntil Print "$log" "Screenshot \"" || fail "no screenshot" 33
kill $pid
wait $pid
exit 0
)sh";

TEST(PaintShop, RealKeysAndThePointerTakeTheWonRaceThroughTheGarageToThePastedSkin)
{
    const std::string missing = MissingClipboardTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir user("paint_keys");
    // The first start in a window answers its questions; the window is then the reference's 320 x 240.
    ASSERT_NO_FATAL_FAILURE(FirstStartInAWindow(user));
    ASSERT_GE(RewriteProfileScreens(user / "BKN2000.gfx", {320, 240, true}), 1);
    PedestriansOff(user);
    WriteQuadrantPicture(user);
    const std::string script = std::string(kXHelpers) +
                               "xclip -selection clipboard -t image/bmp -i \"$2/quad.bmp\" >/dev/null 2>&1 </dev/null &\n"
                               "n=0; until xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q image/bmp; do\n"
                               "  n=$((n + 1)); [ $n -gt 50 ] && exit 3; sleep 0.1; done\n" +
                               "set -- \"$1\" \"$2\" \"" + std::string(BKN_E2E_DATA_DIR) + "/paint_shop_release.txt\" " +
                               std::to_string(DEMO_FINAL_RACE_INDEX) + "\n" + kWindowedRoute;
    const ChildResult r = RunScriptUnderX(user.Path(), script.c_str(), GamePath(), kWindowScreen, 400.0);
    const std::string out = user.Read("out.txt");
    ASSERT_TRUE(r.Exited(0)) << r.Describe() << out;
    EXPECT_TRUE(InOrder(out, {"frontend: screen 23\n", "frontend: screen 22\n", "purchase: \"TincanDescriptor.txt\" cost=40000 ",
                              "frontend: screen 10\n", "frontend: screen 11\n", "garage: slot category=0 result=0 ",
                              "garage: fill category=0 result=0 ", "frontend: screen 12\n", "paint: set \"Mine\" created\n",
                              "paint: active \"Mine\"\n", "paint: paste 64x64\n", "dialog: \"Save changes to Mine\" -> 1\n",
                              "paint: commit \"Mine\"\n", "car: skin 2 \"Mine\" texture DemoCar_Mine_N\n"}))
        << out;
    ExpectTheFourQuadrants(std::filesystem::path(user.Path()) / "assets/cars/DemoCar/DemoCar_Mine_N_64x64_32.tga");
    // The shot is taken at a moment of the count a real key hits, not at the scripted run's frame (the
    // rain and the count differ): the car in the middle of the picture wears the four colours.
    const TImage shot = ReadShot(user.Path() + "/ScreenShots/SH0000.BMP");
    ASSERT_EQ(shot.m_Width, 320);
    ASSERT_EQ(shot.m_Height, 240);
    int red = 0, green = 0, blue = 0, yellow = 0;
    for (int32_t y = 45; y < 195; ++y)
        for (int32_t x = 120; x < 200; ++x)
        {
            const uint8_t* p = shot.m_Pixels.GetData() + (size_t(y) * 320 + size_t(x)) * 4;
            const bool r = p[0] > 150, g = p[1] > 150, b = p[2] > 150;
            const bool noR = p[0] < 90, noG = p[1] < 90, noB = p[2] < 90;
            red += r && noG && noB;
            green += g && noR && noB;
            blue += b && noR && noG;
            yellow += r && g && noB;
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(green, 100);
    EXPECT_GT(blue, 100);
    EXPECT_GT(yellow, 100);
}
}  // namespace
