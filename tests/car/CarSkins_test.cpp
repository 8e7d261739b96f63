/*
 * Checks how a skin list is read from text, which skin counts as selected, and how adding and
 * removing skins moves the current index. A list is a count followed by records of texture,
 * damaged texture, selected flag and display name. The current index and the selected skin are
 * separate things: after loading kThree the index is 0, although blue is the skin whose textures
 * are used.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/car/TCarSkins.h"
#include "tests/dynamics/DynamicsTestUtil.h"

namespace
{
class CarSkins : public ::testing::Test
{
protected:
    void Load(const std::string& text)
    {
        m_Assets.Add("skins.txt", text);
        m_List.LoadSkins("skins.txt");
    }
    dyntest::AssetFolder m_Assets;
    TCarSkinList m_List;
};

// Blue and red both carry the selected flag, so the list shows which of two wins. NONE stands for
// a skin without a damaged texture.
const char* const kThree =
    "3\n"
    "\"base\" \"base_dmg\" 0 \"Factory\"\n"
    "\"blue\" \"blue_dmg\" 1 \"Blue\"\n"
    "\"red\" \"NONE\" 1 \"Red\"\n";

TEST_F(CarSkins, LoadReadsEveryRecordInOrderAndStartsAtTheBaseSkin)
{
    Load(kThree);
    ASSERT_EQ(m_List.Count(), 3);
    EXPECT_EQ(m_List.CurrentIndex(), 0);
    EXPECT_STREQ(m_List.Get(1).m_Texture.c_str(), "blue");
    EXPECT_STREQ(m_List.Get(1).m_DamagedTexture.c_str(), "blue_dmg");
    EXPECT_EQ(m_List.Get(1).m_Selected, 1);
    EXPECT_STREQ(m_List.Get(2).m_DisplayName.c_str(), "Red");
    // The first selected skin wins, not the last.
    EXPECT_STREQ(m_List.GetCurrentTexturePack().m_Texture.c_str(), "blue");
}

TEST_F(CarSkins, NoSelectedSkinGivesTheBaseSkin)
{
    Load("2 \"base\" \"bd\" 0 \"A\" \"other\" \"od\" 0 \"B\"");
    EXPECT_STREQ(m_List.GetCurrentTexturePack().m_Texture.c_str(), "base");
}

TEST_F(CarSkins, SubstitutionFollowsTheFirstSelectedSkinAfterTheBase)
{
    struct Case
    {
        const char* text;
        // The old names are the base skin's textures and the new ones the chosen skin's; an empty
        // pair means no swap.
        const char* old1;
        const char* new1;
        const char* old2;
        const char* new2;
    };
    // The flag 2 in the fourth case counts as selected just as 1 does, and red wins because it
    // stands before blue.
    const Case cases[] = {
        // One record: nothing is swapped whatever its flag.
        {"1 \"base\" \"bd\" 1 \"A\"", "", "", "", ""},
        // The base skin selected: nothing is swapped.
        {"2 \"base\" \"bd\" 1 \"A\" \"blue\" \"blued\" 1 \"B\"", "", "", "", ""},
        {"2 \"base\" \"bd\" 0 \"A\" \"blue\" \"blued\" 1 \"B\"", "base", "blue", "bd", "blued"},
        // A selected skin without a damaged texture swaps the first name only.
        {"3 \"base\" \"bd\" 0 \"A\" \"red\" \"NONE\" 2 \"R\" \"blue\" \"blued\" 1 \"B\"", "base", "red", "", ""},
        // Nothing selected after the base: nothing is swapped.
        {"2 \"base\" \"bd\" 0 \"A\" \"blue\" \"blued\" 0 \"B\"", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        Load(c.text);
        const TCarSkinSubstitution s = m_List.GetSubstitution();
        EXPECT_STREQ(s.m_Old1.c_str(), c.old1) << c.text;
        EXPECT_STREQ(s.m_New1.c_str(), c.new1) << c.text;
        EXPECT_STREQ(s.m_Old2.c_str(), c.old2) << c.text;
        EXPECT_STREQ(s.m_New2.c_str(), c.new2) << c.text;
    }
}

TEST_F(CarSkins, AddSkinNamesItsTexturesAfterThePrefixAndBecomesCurrent)
{
    Load(kThree);
    // The result is the new count, 4, while the added skin sits at index 3.
    EXPECT_EQ(m_List.AddSkin("car", "red"), 4);
    EXPECT_EQ(m_List.CurrentIndex(), 3);
    EXPECT_STREQ(m_List.Get(3).m_Texture.c_str(), "car_red_N");
    EXPECT_STREQ(m_List.Get(3).m_DamagedTexture.c_str(), "car_red_D");
    EXPECT_STREQ(m_List.Get(3).m_DisplayName.c_str(), "red");
    EXPECT_EQ(m_List.Get(3).m_Selected, 0);
}

TEST_F(CarSkins, AddSkinOnABaseWithoutDamagedTextureHasNoneEither)
{
    Load("1 \"base\" \"NONE\" 0 \"A\"");
    m_List.AddSkin("car", "red");
    EXPECT_STREQ(m_List.Get(1).m_DamagedTexture.c_str(), "NONE");
}

TEST_F(CarSkins, RemoveNeverTakesTheBaseSkin)
{
    Load(kThree);
    // After a load the current skin is the base, so there is nothing the call may remove.
    EXPECT_EQ(m_List.RemoveCurrentSkin(), 0);
    EXPECT_EQ(m_List.Count(), 3);
}

TEST_F(CarSkins, RemovingTheLastSkinWhileCurrentGoesBackToTheBase)
{
    Load(kThree);
    // Green lands at index 3 and becomes current, so the removal takes it and leaves the three
    // loaded skins.
    m_List.AddSkin("car", "green");
    EXPECT_EQ(m_List.RemoveCurrentSkin(), 0);
    ASSERT_EQ(m_List.Count(), 3);
    // The others keep their order.
    EXPECT_STREQ(m_List.Get(1).m_Texture.c_str(), "blue");
    EXPECT_STREQ(m_List.Get(2).m_Texture.c_str(), "red");
}

TEST_F(CarSkins, ABadCountIsFatalAndNamesTheList)
{
    // The third text claims 30 records but has room for one, so the count is refused as well as
    // when it is zero or negative.
    for (const char* text : {"-1", "0", "30 \"base\" \"bd\" 0 \"A\""})
    {
        m_Assets.Add("bad.txt", text);
        const std::string error = dyntest::ErrorOf([&] { m_List.LoadSkins("bad.txt"); });
        EXPECT_NE(error.find("Error in skin list: bad.txt\n"), std::string::npos) << text << ": " << error;
    }
}

TEST_F(CarSkins, AShortListIsRefusedByTheTokenizerAndLeavesTheOldListAlone)
{
    Load(kThree);
    // Enough bytes for the count check, but the last record stops early.
    m_Assets.Add("short.txt", "2 \"base\" \"bd\" 0 \"A\" \"b\" \"bd\" 0 7777777777777777");
    // The old three skins survive, so the list must not be replaced until the new records have
    // been read in full.
    EXPECT_FALSE(dyntest::ErrorOf([&] { m_List.LoadSkins("short.txt"); }).empty());
    EXPECT_EQ(m_List.Count(), 3);
}
}  // namespace
