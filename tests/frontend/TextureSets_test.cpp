// The texture-set file: its exact text, read back by the car; the checked reader that decides whether
// a player's file can be read; the set names the paint shop takes; the writer that goes to the user
// folder only; and a damaged file in the user folder moved aside so the game folder's is read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/TextureSets.h"
#include "library/car/TCarSkins.h"
#include "library/foundation/AssetMgr.h"
#include "tests/common/AssetFolder.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
// Arguments follow the order of the fields in the file: normal texture, damaged texture, active
// flag, name.
TCarSkin Set(const char* normal, const char* damaged, int32_t active, const char* name)
{
    TCarSkin set;
    set.m_Texture = normal;
    set.m_DamagedTexture = damaged;
    set.m_Selected = active;
    set.m_DisplayName = name;
    return set;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    // The braces pick the vector's iterator constructor, because string iterators do not convert
    // to uint8_t; the result is one byte for each character, with no terminator.
    return {text.begin(), text.end()};
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps line ends as they are on disk, which the exact comparisons with formatted
    // text depend on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// Three sets, with the active flag on the last one. The count matters too: the game folder's file
// below holds one set, so the number loaded tells which file was read.
const std::vector<TCarSkin> kDemoSets = {Set("DemoCarBody", "DemoCarBodyDamaged", 0, "Red"),
                                         Set("DemoCarBodyBlue", "DemoCarBodyBlueDamaged", 0, "Blue"),
                                         Set("DemoCar_Mine_N", "DemoCar_Mine_D", 1, "Mine")};

TEST(TextureSetFile, ThreeSetsAreWrittenInTheFiveFormatsByteForByte)
{
    const std::string expected =
        "//Number of texture sets\n3\n"
        "\n//Normal Texture\n\t\"DemoCarBody\"\n//Damaged Texture\n\t\"DemoCarBodyDamaged\"\n//Active\n\t0\n"
        "//Name\n\t\"Red\"\n"
        "\n//Normal Texture\n\t\"DemoCarBodyBlue\"\n//Damaged Texture\n\t\"DemoCarBodyBlueDamaged\"\n//Active\n\t0\n"
        "//Name\n\t\"Blue\"\n"
        "\n//Normal Texture\n\t\"DemoCar_Mine_N\"\n//Damaged Texture\n\t\"DemoCar_Mine_D\"\n//Active\n\t1\n"
        "//Name\n\t\"Mine\"\n";
    // The whole text is compared, so a change to a comment line, tab or blank line in the format
    // fails here even if the file could still be read.
    EXPECT_EQ(FormatTextureSetFile(kDemoSets), expected);
}

TEST(TextureSetFile, TheCarReadsTheWrittenFileBackWithSetZeroShown)
{
    dyntest::AssetFolder assets;
    const std::string text = FormatTextureSetFile(kDemoSets);
    assets.Add("sets.txt", text);
    TCarSkinList list;
    ASSERT_EQ(list.LoadSkins("sets.txt"), 3);
    // The third set carries the active flag, yet the list starts at index 0. The flag is kept as
    // data in m_Selected and does not choose the current set on loading.
    EXPECT_EQ(list.CurrentIndex(), 0);
    for (int32_t i = 0; i < 3; ++i)
    {
        const TCarSkin& want = kDemoSets[size_t(i)];
        EXPECT_STREQ(list.Get(i).m_Texture.c_str(), want.m_Texture.c_str()) << i;
        EXPECT_STREQ(list.Get(i).m_DamagedTexture.c_str(), want.m_DamagedTexture.c_str()) << i;
        EXPECT_EQ(list.Get(i).m_Selected, want.m_Selected) << i;
        EXPECT_STREQ(list.Get(i).m_DisplayName.c_str(), want.m_DisplayName.c_str()) << i;
    }
    // The list's own form is the same text.
    EXPECT_EQ(FormatTextureSetFile(list), text);
}

TEST(TextureSetFile, TheCheckedReaderTakesWhatTheCarTakesAndNothingElse)
{
    const std::string good = FormatTextureSetFile(kDemoSets);
    // The cut-off case drops ten characters: the last name's line of eight, the line end before it
    // and the final letter of its heading, so the third set has no name. In the case of the early
    // quote the name closes after "say ", and the text left over behind the last set does not make
    // the reader refuse the file.
    const struct
    {
        const char* what;
        std::string text;
        int32_t sets;  // -1: refused
    } cases[] = {
        {"the written file", good, 3},
        {"one set on one line", "1 \"a\" \"NONE\" 0 \"Std\"", 1},
        {"no sets", "0", -1},
        {"a negative count", "-2 \"a\" \"b\" 0 \"c\"", -1},
        {"a count beyond the text", "900 \"a\" \"b\" 0 \"c\"", -1},
        {"the count as text", "\"3\" \"a\" \"b\" 0 \"c\"", -1},
        {"a flag as text", "1 \"a\" \"b\" \"yes\" \"c\"", -1},
        {"a name without quotes", "1 \"a\" b 0 \"c\"", -1},
        {"cut off inside the last set", good.substr(0, good.size() - 10), -1},
        {"a quote in a name ending it early", "1 \"a\" \"b\" 0 \"say \"hi\"\"", 1},
        {"an unclosed quote", "1 \"a\" \"b\" 0 \"Mi", -1},
        {"empty", "", -1},
    };
    for (const auto& c : cases)
    {
        // Starts with an entry already in the output. A successful read must replace it, as
        // appending would give 2 for the single set, and a refused read must leave the vector
        // empty.
        std::vector<TCarSkin> sets = {Set("stale", "stale", 0, "stale")};
        const bool read = ParseTextureSetFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), sets);
        EXPECT_EQ(read, c.sets >= 0) << c.what;
        EXPECT_EQ(int32_t(sets.size()), c.sets >= 0 ? c.sets : 0) << c.what;
    }
}

TEST(TextureSetFile, SetNamesAreLettersDigitsBlanksUnderscoresAndHyphensUpToFifteen)
{
    // The limit is tested on both sides: fifteen digits pass and sixteen fail. The refused names
    // include path separators, a dot, a quote, a tab and a letter encoded as two UTF-8 bytes.
    const struct
    {
        const char* name;
        bool valid;
    } cases[] = {
        {"Mine", true},         {"My skin 2", true},     {"a_b-c", true},       {"123456789012345", true},
        {"1234567890123456", false}, {"", false},        {"say \"hi\"", false}, {"..\\up", false},
        {"a/b", false},         {"dot.ted", false},      {"tab\there", false},  {"caf\xc3\xa9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidSetName(c.name), c.valid) << c.name;
    EXPECT_FALSE(IsValidSetName(nullptr));
}

// Gives each test a game folder with a one-set file and a user folder beside it, so tests can
// check both which copy is read and which copy is written.
class TextureSetFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folders.WriteGame("assets/cars/DemoCar/DemoCar_texturedescriptor.txt", Bytes(m_GameText));
        Mount();
    }
    void Mount()
    {
        // Starts the asset manager afresh. SetUp mounts after the game file is written, and the
        // damaged-file test mounts again after it changes the user folder, so a case does not run
        // on an earlier mount.
        AssetMgr_Destroy();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    std::string Game(const std::string& relative) const { return m_Folders.Root() + "/game/" + relative; }
    std::string User(const std::string& relative) const { return m_Folders.Root() + "/user/" + relative; }

    static constexpr const char* kAsset = "assets\\cars\\DemoCar\\DemoCar_texturedescriptor.txt";
    // Assets are found by their file name.
    static constexpr const char* kName = "DemoCar_texturedescriptor.txt";
    static constexpr const char* kFile = "assets/cars/DemoCar/DemoCar_texturedescriptor.txt";
    // Initialised with the fixture object, hence ready when SetUp writes it to the game folder;
    // tests compare against it later to show that the game's copy is unchanged.
    const std::string m_GameText = FormatTextureSetFile({Set("DemoCarBody", "DemoCarBodyDamaged", 1, "Red")});
    TestGameFolders m_Folders{"bkn_texture_sets"};
};

TEST_F(TextureSetFolders, TheWriterGoesToTheUserFolderAndLaterReadsFindIt)
{
    TCarSkinList list;
    ASSERT_EQ(list.LoadSkins(kName), 1);
    list.AddSkin("DemoCar", "Mine");
    // The list was read from the game folder, but saving it must create the copy in the user
    // folder and leave the source file as it was.
    ASSERT_TRUE(WriteTextureSetFileTo("assets\\cars\\DemoCar", "DemoCar_texturedescriptor.txt", list));
    EXPECT_EQ(ReadFile(User(kFile)), FormatTextureSetFile(list));
    EXPECT_EQ(ReadFile(Game(kFile)), m_GameText);

    // Loaded without mounting again, so the running asset manager has to find the new user file:
    // two sets mean the user copy, one would mean the game's.
    TCarSkinList again;
    EXPECT_EQ(again.LoadSkins(kName), 2);
    // A folder in the car's file name does not move the file.
    ASSERT_TRUE(WriteTextureSetFileTo("assets\\cars\\DemoCar", "cars\\DemoCar_texturedescriptor.txt", again));
    EXPECT_EQ(ReadFile(User(kFile)), FormatTextureSetFile(again));
    EXPECT_FALSE(Exists(User("assets/cars/DemoCar/cars")));
}

TEST_F(TextureSetFolders, ADamagedUserFileIsMovedAsideAndTheGameFolderIsRead)
{
    // Sixty characters of the good file reach just past the first normal texture: the count still
    // promises three sets, but not even one is complete.
    const struct
    {
        const char* what;
        std::string user;  // empty: none
        bool movedAside;
    } cases[] = {
        {"no user file", "", false},
        {"a good user file", FormatTextureSetFile(kDemoSets), false},
        {"a user file cut off", FormatTextureSetFile(kDemoSets).substr(0, 60), true},
        {"a user file of no sets", "0\n", true},
    };
    // Asked directly by asset path, or left to the car's own check before it reads its list.
    for (const bool byTheCar : {false, true})
    {
        for (const auto& c : cases)
        {
            const std::string what = std::string(c.what) + (byTheCar ? ", by the car" : ", asked");
            // Clears what the case before left behind. Without removing the .bad file as well, a
            // later case would see it and seem to have moved its own file aside. Removing a file
            // that does not exist merely returns an error, which is ignored here.
            std::remove(User(kFile).c_str());
            std::remove((User(kFile) + ".bad").c_str());
            if (!c.user.empty())
                m_Folders.WriteUser(kFile, Bytes(c.user));
            Mount();
            if (!byTheCar)
            {
                // In this pass the file is set aside before the list is loaded. In the other pass
                // the call is left out, so LoadSkins must do the same work itself and the checks
                // below stay the same.
                EXPECT_EQ(TextureSets_SetAsideDamagedFile(kAsset), c.movedAside) << what;
            }
            TCarSkinList list;
            // The || binds tighter than the ?:, so one set is expected when there is no user file
            // or it was moved aside, and three when the good user file is read.
            EXPECT_EQ(list.LoadSkins(kName), c.user.empty() || c.movedAside ? 1 : 3) << what;
            EXPECT_EQ(Exists(User(kFile) + ".bad"), c.movedAside) << what;
            if (c.movedAside)
            {
                // Moving aside must keep the player's data: the .bad file holds the damaged text
                // unchanged.
                EXPECT_EQ(ReadFile(User(kFile) + ".bad"), c.user) << what;
            }
            EXPECT_EQ(ReadFile(Game(kFile)), m_GameText) << what;
        }
    }
}
}  // namespace
