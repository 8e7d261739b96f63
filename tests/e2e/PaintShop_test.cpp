// The paint shop end to end: from the free-driving hub through the garage's Paint, a new set named in
// the popup and made active, back through the garage to the race, which loads the car in the new
// set. The set's files are in the user folder's car folder (the game folder keeps its own list), no
// temporary file is left, and a second start of the game on the same user folder races in the set.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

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
                                   {"-fixedStep", "0.0333333", "-frames", "1650", "-seed", "1", "-inputScript",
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
