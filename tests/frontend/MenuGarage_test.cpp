// The garage and the car purchase on the demo car: the slot lights, buying and filling slots through
// the price question (refusals on the message bar, the free-purchase cheat, the German prompt), the
// car carousel wrapping both ways and the list pick, the network car written at Close, and the
// purchase screen's offers, refusals, price question and what is left after a purchase or a Close.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/game/kzGame.h"
#include "frontend/GarageDisplayCar.h"
#include "frontend/MenuCarPurchase.h"
#include "frontend/MenuGarage.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuScrollList.h"
#include "frontend/menu/MenuText.h"
#include "frontend/menu/MenuTextBox.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "tests/common/AssetFolder.h"
#include "tests/frontend/GarageTestFiles.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
// Each line is a key and its text as the screens show it. The two questions take the category name
// for %s and the cost for %d, in that order. The German and damaged pages further down are made
// from this one by replacing a question's exact text, so a change of wording here must be repeated
// there.
const char kMiscStrings[] = "STR_Armour \"Armour\"\n"
                            "STR_Power \"Power\"\n"
                            "STR_Offensive \"Offensive\"\n"
                            "STR_SlotToBuy \"Buy a %s slot for $%d?\"\n"
                            "STR_SlotToFill \"Fill a %s slot for $%d?\"\n"
                            "STR_FailedToBuy \"Failed to buy\"\n"
                            "STR_FailedToFill \"Failed to fill\"\n"
                            "STR_NotEnoughCash \"Not enough cash\"\n"
                            "STR_AllSpareSlotsBought \"All spare slots bought\"\n"
                            "STR_AllSlotsFilled \"All slots filled\"\n"
                            "STR_Error \"Error\"\n"
                            "STR_Buy \"Buy\"\n"
                            "STR_Fill \"Fill\"\n"
                            "STR_Paint \"Paint\"\n"
                            "STR_Done \"Done\"\n"
                            "STR_Credits \"Credits\"\n"
                            "STR_CreditsCOLONNumber \"Credits\"\n"
                            "STR_CostCOLONQUIDEONS \"Cost\"\n"
                            "STR_NoMoreCarsToBuy \"No more cars\"\n"
                            "STR_YouAlreadyHaveOne \"You already have one\"\n"
                            "STR_ArrrCOMMASheQUOTEsABeautyHRMPH \"A beauty\"\n";

// The descriptor's file name is also the key by which the database, the garage and the list of
// cars for sale are asked for this car in the tests.
constexpr const char* KESTREL = "kestrel4Descriptor.txt";

// The demo's files with two cars: the demo car as "kestrel4" and as the add-on "DemoCar".
bool WriteCars(const TempDir& game, std::string& error)
{
    // The common files come first, and a failure there leaves its text in error and writes no
    // cars.
    if (!WriteGarageGameFiles(game, error))
        return false;
    // The tests read the cost back from the database record instead of repeating the number
    // written here, so it can be changed without touching them.
    game.Write("assets/Car_Descriptor.txt", std::string("CAR\n  NAME \"kestrel4\"\n  DESCRIPTOR \"") + KESTREL +
                                                "\"\n  COST 3\nEND\n");
    // The purchase tests expect these two texts joined by a line break, as "Kestrel\nFast".
    game.Write("assets/text/Car_Strings_UK.txt",
               std::string("CAR\n  DISPLAY_NAME \"Kestrel\"\n  DESCRIPTION \"Fast\"\nEND\n"));
    game.Write(std::string("assets/cars/kestrel4/") + KESTREL, demo_CarDescriptorText());
    // Unlike the kestrel, whose record and texts stand in two files, the add-on has its name,
    // texts, descriptor and cost together in one file inside its own folder.
    game.Write(std::string(DEMO_CAR_FOLDER) + "/DemoCar.txt",
               std::string("NAME \"DemoCar\"\nDISPLAY_NAME \"Demo\"\nDESCRIPTION \"Slow\"\nDESCRIPTOR \"") +
                   DEMO_CAR_DESCRIPTOR + "\"\nCOST 2\nEND\n");
    return true;
}

using garagetest::Capture;
using garagetest::Has;

// Gives each test a player, a renderer that can name its textures and a menu manager, on a
// database that knows both cars. The game files are written once for the whole suite. A test opens
// a screen through OpenGarage or OpenPurchase, and the fixture owns that screen until TearDown or
// until the next one is opened.
class GarageTest : public MenuScreenTest
{
protected:
    // The derived fixtures pass another string page here to test questions that are worded
    // differently.
    explicit GarageTest(const char* strings = kMiscStrings)
        : MenuScreenTest({.tag = "bkn_garage", .strings = strings, .smallestDatabase = false})
    {
    }

    // A failed expectation here does not keep the tests from running, so the outcome is kept in
    // s_bWritten and AddSources fails every test on it. The derived fixtures inherit this
    // function, so each of their suites writes the files again.
    static void SetUpTestSuite()
    {
        s_pGame = new TempDir("bkn_garage_cars");
        std::string error;
        s_bWritten = WriteCars(*s_pGame, error);
        EXPECT_TRUE(s_bWritten) << error;
    }
    static void TearDownTestSuite()
    {
        // The static pointer is shared with the derived fixtures, whose suites run one after the
        // other. Each suite has to delete its own folder before the next one sets the pointer
        // again.
        delete s_pGame;
        s_pGame = nullptr;
    }
    void AddSources() override
    {
        ASSERT_TRUE(s_bWritten);
        ASSERT_TRUE(AddAssetFolder(s_pGame->Path()));
    }
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so a failure inside the base
        // class has to be asked for before going on. Without the check the lines below could use a
        // database that was not set up.
        MenuScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        // Many tests use the result of FindCar without a null check, so a missing car has to stop
        // the test here and not crash it later.
        ASSERT_NE(m_pDb->FindCar(KESTREL, false), nullptr);
        ASSERT_NE(m_pDb->FindCar(DEMO_CAR_DESCRIPTOR, false), nullptr);
        MakeManager(nullptr);
        // The frame's widgets and the fonts are made without a renderer; the cars' models need one
        // to load into.
        for (int32_t font = 0; font < MENU_FONT_COUNT; ++font)
            GetMenuFont(font);
        g_pRender = &m_Render;
    }
    void TearDown() override
    {
        // Both screens were built on the manager and may hold models made with the renderer, so
        // they go while both still exist. The global renderer pointer is cleared next because
        // m_Render ends with the fixture.
        m_pGarage.reset();
        m_pPurchase.reset();
        g_pRender = nullptr;
        MenuScreenTest::TearDown();
    }

    MenuManager& M() { return *m_pManager; }
    // A second call destroys the screen made by the first, so a reference returned earlier must
    // not be used after it.
    MenuGarage& OpenGarage()
    {
        m_pGarage = std::make_unique<MenuGarage>(m_pManager.get());
        m_pGarage->Open();
        return *m_pGarage;
    }
    MenuCarPurchase& OpenPurchase()
    {
        m_pPurchase = std::make_unique<MenuCarPurchase>(m_pManager.get());
        m_pPurchase->Open();
        return *m_pPurchase;
    }
    // Clicks with the next dialog answered by its button (0 OK, 1 Cancel); the printed output.
    std::string ClickAnswering(MenuCallback fn, void* owner, intptr_t user, int button)
    {
        AnswerNextDialogWith(button);
        return Capture([&] { fn(owner, user, nullptr, MENU_EVENT_CLICK); });
    }
    std::string TitleText() const { return m_pManager->GetTitleBar()->GetTitleLabel()->GetText(); }

    static inline TempDir* s_pGame = nullptr;
    static inline bool s_bWritten = false;
    NamingRender m_Render;
    PlayerInfo m_Player;
    // Declared after m_Player so that it is destroyed first: the global pointer is released while
    // the player it points to still exists.
    ScopedGlobal<PlayerInfo*> m_UsePlayer{kzGame::s_pLocalPlayer, &m_Player};
    // Covers the settings for the length of a test, since some tests switch bFreePurchase on.
    ScopedGlobal<TGameDataSettings> m_Settings{g_GameDataSettings};
    std::unique_ptr<MenuGarage> m_pGarage;
    std::unique_ptr<MenuCarPurchase> m_pPurchase;
};
}  // namespace

// --- the slot lights ------------------------------------------------------------------------------

TEST(GarageSlotLights, FilledLightsComeFirstFiveToAColumn)
{
    struct Case
    {
        int32_t maxSlots, bought, filled;
        std::vector<GarageSlotLight> lights;
    };
    const float x0 = 37.0f, y0 = 151.0f;
    const float a = x0 + 13.0f, b = x0 + 26.0f, top = y0 + 47.0f;
    const Case cases[] = {
        {7, 6, 2,
         {{a, top, true},
          {a, top - 5, true},
          {a, top - 10, false},
          {a, top - 15, false},
          {a, top - 20, false},
          {b, top, false}}},
        {7, 0, 0, {}},
        {3, 3, 0, {{a, top, false}, {a, top - 5, false}, {a, top - 10, false}}},
        {6, 6, 6,
         {{a, top, true}, {a, top - 5, true}, {a, top - 10, true}, {a, top - 15, true}, {a, top - 20, true}, {b, top, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.maxSlots << " " << c.bought << " " << c.filled);
        const std::vector<GarageSlotLight> got = GarageSlotLights(c.maxSlots, c.bought, c.filled, x0, y0);
        // The loop indexes both lists by the same counter, so a different length has to end the
        // test first.
        ASSERT_EQ(got.size(), c.lights.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_FLOAT_EQ(got[i].x, c.lights[i].x) << i;
            EXPECT_FLOAT_EQ(got[i].y, c.lights[i].y) << i;
            EXPECT_EQ(got[i].lit, c.lights[i].lit) << i;
        }
    }
}

// The lights drawn are counted from the slots bought: one for offensive, none for power and six
// for armour make the seven names expected. Armour has two of its six filled, so its part is two
// lit textures followed by four unlit ones.
TEST_F(GarageTest, ThePanelStampsEachCategorysLightsWithTheTwoTextures)
{
    GarageUpgradePanel panel(1);
    panel.SetManager(&M());
    // The numbers after the category are the slots possible, the slots bought and the slots
    // filled.
    m_Player.SetUpgradeLevels(UPGRADE_ARMOUR, 7, 6, 2);
    m_Player.SetUpgradeLevels(UPGRADE_POWER, 4, 0, 0);
    m_Player.SetUpgradeLevels(UPGRADE_OFFENSIVE, 5, 1, 0);
    panel.Draw();
    std::vector<std::string> names;
    for (TTextureRecord* t : panel.GetDrawnLights())
        names.push_back(m_Render.NameOf(t));
    // Offensive first, then power (none bought), then armour.
    const std::vector<std::string> expected = {"redlight_off", "red_light",    "red_light",    "redlight_off",
                                               "redlight_off", "redlight_off", "redlight_off"};
    EXPECT_EQ(names, expected);
}

// Mode 1 has the buy and fill buttons, mode 0 has neither buttons nor labels. The text labels
// appear only for country 0 in mode 1; the other countries tested get a slider texture with their
// own suffix instead.
TEST_F(GarageTest, ThePanelsButtonsAndLabelsFollowTheModeAndTheCountry)
{
    struct Case
    {
        int32_t mode, country;
        bool buttons, labels;
        const char* slider;
    };
    const Case cases[] = {
        {1, 0, true, true, "garage_slider2"},     {1, 2, true, false, "garage_slider2_FRE"},
        {1, 3, true, false, "garage_slider2_GER"}, {1, 4, true, false, "garage_slider2_IT"},
        {1, 5, true, false, "garage_slider2_SP"},  {0, 0, false, false, "garage_slider2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " country " << c.country);
        // The country is set before the panel is built, because the widgets and the texture
        // checked below exist as soon as the constructor has run.
        Options().m_iCountry = c.country;
        GarageUpgradePanel panel(c.mode);
        for (int32_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(panel.GetBuyButton(i) != nullptr, c.buttons);
            EXPECT_EQ(panel.GetFillButton(i) != nullptr, c.buttons);
        }
        if (c.buttons)
        {
            // Armour's row at the top, offensive's at the bottom.
            EXPECT_FLOAT_EQ(panel.GetBuyButton(UPGRADE_ARMOUR)->GetY(), 182.0f);
            EXPECT_FLOAT_EQ(panel.GetFillButton(UPGRADE_OFFENSIVE)->GetY(), 54.0f);
            EXPECT_FLOAT_EQ(panel.GetFillButton(UPGRADE_POWER)->GetX(), 177.0f);
        }
        EXPECT_EQ(panel.GetBuyLabel() != nullptr, c.labels);
        EXPECT_EQ(panel.GetFillLabel() != nullptr, c.labels);
        EXPECT_EQ(m_Render.NameOf(panel.GetSliderTexture()), c.slider);
        // The credits label is there in both modes, with a space between the sign and the number.
        panel.ShowCredits(4321);
        EXPECT_STREQ(panel.GetCreditsLabel()->GetText(), "$ 4321");
    }
}

// --- buying and filling slots ---------------------------------------------------------------------

TEST_F(GarageTest, BuyingAndFillingSlotsAskFirstAndReportRefusalsInRed)
{
    struct Case
    {
        const char* what;
        bool fill;
        int32_t category;
        // In the order possible, bought, filled: {5, 2, 1} leaves three slots to buy and one to
        // fill.
        UpgradeLevels levels;
        bool richEnough;
        bool freePurchase;
        int answer;  // 0 OK, 1 Cancel
        // 0 means done, 1 not enough cash, and 2 that there is nothing left to buy or fill.
        int32_t result;  // -1: no purchase attempted
        // A refusal shows two messages, first what failed with the category's name, then the
        // reason.
        std::vector<std::string> messages;
    };
    // Buying is exhausted when the bought slots reach the possible ones, as in {3, 3, 1}. Filling
    // is exhausted when the filled slots reach the bought ones, so {5, 2, 2} is refused although
    // three more slots could be bought. Both cases have cash enough, which leaves the full slots
    // as the only reason.
    const Case cases[] = {
        {"slot bought", false, UPGRADE_ARMOUR, {5, 2, 1}, true, false, 0, 0, {}},
        {"slot cancelled", false, UPGRADE_ARMOUR, {5, 2, 1}, true, false, 1, -1, {}},
        {"slot too dear", false, UPGRADE_POWER, {5, 2, 1}, false, false, 0, 1,
         {"Failed to buy Power slot", "Not enough cash"}},
        {"all slots bought", false, UPGRADE_OFFENSIVE, {3, 3, 1}, true, false, 0, 2,
         {"Failed to buy Offensive slot", "All spare slots bought"}},
        {"fill done", true, UPGRADE_POWER, {5, 2, 1}, true, false, 0, 0, {}},
        {"fill too dear", true, UPGRADE_ARMOUR, {5, 2, 1}, false, false, 0, 1,
         {"Failed to fill Armour slot", "Not enough cash"}},
        {"all filled", true, UPGRADE_ARMOUR, {5, 2, 2}, true, false, 0, 2,
         {"Failed to fill Armour slot", "All slots filled"}},
        {"free slot", false, UPGRADE_ARMOUR, {5, 2, 1}, false, true, 0, 0, {}},
        {"free fill", true, UPGRADE_OFFENSIVE, {5, 2, 1}, false, true, 0, 0, {}},
    };
    GarageUpgradePanel panel(1);
    panel.SetManager(&M());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // One panel and one player serve all the cases, so everything a case depends on is set
        // anew, the cheat included.
        m_Player.SetUpgradeLevels(c.category, c.levels.iMaxSlots, c.levels.iSlotsBought, c.levels.iUpgradesBought);
        g_GameDataSettings.bFreePurchase = c.freePurchase;
        // Asked for after the levels are set, so that the price belongs to the state in which the
        // click finds the player.
        const int32_t cost = c.fill ? m_Player.GetUpgradeCost(c.category) : m_Player.GetSlotCost(c.category);
        // A cost of zero would make the poor player's credits, cost minus one, wrap round to the
        // largest unsigned number.
        ASSERT_GT(cost, 0);
        const uint32_t credits = c.richEnough ? uint32_t(cost) + 7 : uint32_t(cost) - 1;
        m_Player.m_uCredits = credits;
        // Puts a known text on the label, so that a click which leaves the label alone can be told
        // from one that rewrites it.
        panel.ShowCredits(1);

        const std::string out = ClickAnswering(c.fill ? GarageUpgradePanel::OnFillSlot : GarageUpgradePanel::OnBuySlot,
                                               &panel, c.category, c.answer);
        // Indexed by the category, so the order has to be that of the UPGRADE_ values.
        const char* names[] = {"Armour", "Power", "Offensive"};
        char prompt[128];
        std::snprintf(prompt, sizeof prompt, c.fill ? "dialog: \"Fill a %s slot for $%d?\"" : "dialog: \"Buy a %s slot for $%d?\"",
                      names[c.category], cost);
        // Expected in every case, the refused ones too: the question comes before the cash and the
        // free slots are looked at.
        EXPECT_TRUE(Has(out, prompt)) << out;

        int32_t maxSlots = 0, bought = 0, filled = 0;
        m_Player.GetUpgradeLevels(c.category, &maxSlots, &bought, &filled);
        const bool done = c.result == 0;
        // Buying raises only the bought count and filling only the filled count. A refusal or a
        // cancel changes neither.
        EXPECT_EQ(bought, c.levels.iSlotsBought + (done && !c.fill ? 1 : 0));
        EXPECT_EQ(filled, c.levels.iUpgradesBought + (done && c.fill ? 1 : 0));
        const uint32_t after = done && !c.freePurchase ? credits - uint32_t(cost) : credits;
        EXPECT_EQ(m_Player.m_uCredits, after);
        // After Cancel no purchase is tried: no result line is printed and the label keeps its old
        // text.
        if (c.result < 0)
        {
            EXPECT_FALSE(Has(out, "garage: ")) << out;
            EXPECT_STREQ(panel.GetCreditsLabel()->GetText(), "$ 1");
            continue;
        }
        char line[128];
        std::snprintf(line, sizeof line, "garage: %s category=%d result=%d credits=%u\n", c.fill ? "fill" : "slot",
                      c.category, c.result, after);
        EXPECT_TRUE(Has(out, line)) << out;
        // Success shows no message, only the new credits.
        EXPECT_EQ(Has(out, "message: "), !c.messages.empty()) << out;
        // The message bar prints its colour after the text, and both lines of a refusal have to be
        // red.
        for (const std::string& m : c.messages)
            EXPECT_TRUE(Has(out, "message: \"" + m + "\" red")) << out;
        // The label is rewritten only on success, also when the purchase was free and the number
        // of credits is the same as before.
        EXPECT_STREQ(panel.GetCreditsLabel()->GetText(), done ? ("$ " + std::to_string(after)).c_str() : "$ 1");
    }
}

namespace
{
// A German page's fill question names the cost first.
const std::string kGermanStrings = [] {
    std::string page = kMiscStrings;
    const std::string english = "Fill a %s slot for $%d?";
    // The text has to be found exactly as it stands in the page above. If it is not, replace gets
    // a position past the end and throws while the globals are being set up, before any test runs.
    page.replace(page.find(english), english.size(), "$%d: %s fuellen?");
    return page;
}();

class GermanGarageTest : public GarageTest
{
protected:
    // The page is a global string, so the pointer handed on stays valid for as long as the fixture
    // lives.
    GermanGarageTest() : GarageTest(kGermanStrings.c_str()) {}
};

// A page whose buy question has two strings and no number: given the name and the cost as they
// stand, the cost would be read as a string.
const std::string kDamagedStrings = [] {
    std::string page = kMiscStrings;
    const std::string english = "Buy a %s slot for $%d?";
    // Only the buy question is changed here, so the test on this page has to use the buy button's
    // callback.
    page.replace(page.find(english), english.size(), "Buy %s for %s?");
    return page;
}();

class DamagedPageGarageTest : public GarageTest
{
protected:
    DamagedPageGarageTest() : GarageTest(kDamagedStrings.c_str()) {}
};
}  // namespace

// The directives of the question don't fit a name and a number, so the text is not used as a
// format. It appears with its %s signs as they are, followed by the name and the cost: a cost of
// 100 gives "Buy %s for %s? Armour 100".
TEST_F(DamagedPageGarageTest, AQuestionOfOtherDirectivesIsShownPlainWithTheNameAndTheCost)
{
    GarageUpgradePanel panel(1);
    panel.SetManager(&M());
    m_Player.SetUpgradeLevels(UPGRADE_ARMOUR, 5, 2, 1);
    const int32_t cost = m_Player.GetSlotCost(UPGRADE_ARMOUR);
    // Answered with Cancel, since only the wording of the question matters here.
    const std::string out = ClickAnswering(GarageUpgradePanel::OnBuySlot, &panel, UPGRADE_ARMOUR, 1);
    EXPECT_TRUE(Has(out, "dialog: \"Buy %s for %s? Armour " + std::to_string(cost) + "\"")) << out;
}

// The number comes first in this page's question, so the values have to change places: a cost of
// 100 gives "$100: Power fuellen?". Passing them in the English order would hand the name to %d.
TEST_F(GermanGarageTest, TheFillQuestionTakesTheCostBeforeTheName)
{
    Options().m_iCountry = 3;
    GarageUpgradePanel panel(1);
    panel.SetManager(&M());
    m_Player.SetUpgradeLevels(UPGRADE_POWER, 5, 2, 1);
    const int32_t cost = m_Player.GetUpgradeCost(UPGRADE_POWER);
    ASSERT_GT(cost, 0);
    const std::string out = ClickAnswering(GarageUpgradePanel::OnFillSlot, &panel, UPGRADE_POWER, 1);
    EXPECT_TRUE(Has(out, "dialog: \"$" + std::to_string(cost) + ": Power fuellen?\"")) << out;
}

// --- the carousel ---------------------------------------------------------------------------------

TEST_F(GarageTest, TheCarouselWrapsBothWaysAndFollowsTheListPick)
{
    m_Player.ClearGarage();
    m_Player.AddCarToGarage(DEMO_CAR_DESCRIPTOR);
    m_Player.AddCarToGarage(KESTREL);
    ASSERT_EQ(m_Player.GetGarageCount(), 2);
    // Opening has to start at the player's own car, so the index is set to the second one and not
    // to the default-looking first.
    m_Player.m_iGarageIndex = 1;
    // The names are read back by position, because the garage's order need not be the order in
    // which the cars were added.
    const std::string shown[2] = {m_pDb->FindCar(m_Player.GetGarageCar(0)->m_Name.c_str(), false)->m_DisplayName.c_str(),
                                  m_pDb->FindCar(m_Player.GetGarageCar(1)->m_Name.c_str(), false)->m_DisplayName.c_str()};
    MenuGarage& garage = OpenGarage();
    ASSERT_EQ(garage.GetModelCount(), 2);
    EXPECT_EQ(garage.GetCurrent(), 1);
    EXPECT_EQ(garage.GetModel(0), nullptr);  // built when first shown
    ASSERT_NE(garage.GetModel(1), nullptr);
    EXPECT_EQ(garage.GetCarList()->GetCount(), 2);
    EXPECT_EQ(garage.GetCarList()->GetSelected(), 1);
    EXPECT_EQ(TitleText(), shown[1]);

    struct Step
    {
        MenuCallback fn;
        intptr_t user;
        int32_t expected;
    };
    // The steps build on each other: from car 1 the current car goes to 0, 1, 1, 0 and stays at 0.
    // Adding or moving a step changes what the later ones should expect.
    const Step steps[] = {
        {MenuGarage::OnNext, 0, 0},          // the last car's next is the first
        {MenuGarage::OnPrev, 0, 1},          // the first car's previous is the last
        {MenuGarage::OnCarListEntry, 1, 1},  // the car shown already: nothing
        {MenuGarage::OnCarListEntry, 0, 0},
        {MenuGarage::OnCarListEntry, 5, 0},  // outside the garage: ignored
    };
    for (const Step& s : steps)
    {
        // Fetched before the click, because the model being left can't be found through GetCurrent
        // afterwards.
        GarageDisplayCar* before = garage.GetModel(garage.GetCurrent());
        const float fadeBefore = before->m_fTargetAlpha;
        s.fn(&garage, s.user, nullptr, MENU_EVENT_CLICK);
        SCOPED_TRACE(testing::Message() << "to " << s.expected);
        EXPECT_EQ(garage.GetCurrent(), s.expected);
        EXPECT_EQ(m_Player.m_iGarageIndex, s.expected);
        EXPECT_EQ(garage.GetCarList()->GetSelected(), s.expected);
        GarageDisplayCar* now = garage.GetModel(s.expected);
        ASSERT_NE(now, nullptr);
        // Changing cars is a cross-fade: the car arriving heads for full opacity and the one
        // leaving for zero. A click that changes nothing must leave the target as it was, or the
        // only car shown would fade out.
        EXPECT_FLOAT_EQ(now->m_fTargetAlpha, 1.0f);
        if (now != before)
            EXPECT_FLOAT_EQ(before->m_fTargetAlpha, 0.0f);
        else
            EXPECT_FLOAT_EQ(before->m_fTargetAlpha, fadeBefore);
        EXPECT_EQ(TitleText(), shown[s.expected]);
    }
    const std::string expectedText = shown[0] + "\n" +
                                     m_pDb->FindCar(m_Player.GetGarageCar(0)->m_Name.c_str(), false)->m_Description.c_str();
    EXPECT_STREQ(garage.GetPanel()->GetTextBox()->GetText(), expectedText.c_str());

    // Close names the shown car's NAME for the network screens.
    garage.Close();
    // This is the record's NAME and not the descriptor's file name, which is what the garage entry
    // itself holds.
    EXPECT_EQ(Options().m_NetPlayerCar, m_pDb->FindCar(m_Player.GetGarageCar(0)->m_Name.c_str(), false)->m_Name);
    // Close drops the models and the panel and hands the title bar back to the frame, which is
    // visible again. Pointers taken from the screen before this are no longer valid.
    EXPECT_EQ(garage.GetModelCount(), 0);
    EXPECT_EQ(garage.GetPanel(), nullptr);
    EXPECT_EQ(m_pManager->GetTitleBar()->GetParent(), m_pManager->GetFrameBackground());
    EXPECT_FALSE(m_pManager->GetFrameBackground()->TestFlags(MENUNODE_HIDDEN));
}

// One of the two cars in the garage has no record in the database. It keeps its place in the
// carousel but has no list entry, model, title or network name.
TEST_F(GarageTest, OpenLendsTheFrameAndADatabaseLessCarGetsNoLine)
{
    m_Player.ClearGarage();
    m_Player.AddCarToGarage("GoneCar.txt");
    m_Player.AddCarToGarage(KESTREL);
    m_Player.m_uCredits = 777;
    // Looks for the kestrel's position instead of assuming it. With two cars, 1 - kestrel is then
    // the other one.
    const int32_t kestrel = m_Player.GetGarageCar(0)->m_Name == KESTREL ? 0 : 1;
    m_Player.m_iGarageIndex = kestrel;
    MenuGarage& garage = OpenGarage();
    EXPECT_EQ(garage.GetCarList()->GetCount(), 1);
    EXPECT_EQ(garage.GetModel(1 - kestrel), nullptr);
    EXPECT_NE(garage.GetModel(kestrel), nullptr);
    // While the garage is open the shared bars hang in three different places: the title bar under
    // the root, the message bar under the panel and the scan lines under the screen itself. The
    // frame they came from is hidden.
    EXPECT_EQ(m_pManager->GetTitleBar()->GetParent(), garage.GetRoot());
    EXPECT_EQ(m_pManager->GetMessageBar()->GetParent(), garage.GetPanel());
    EXPECT_EQ(m_pManager->GetScanLines()->GetParent(), &garage);
    EXPECT_TRUE(m_pManager->GetFrameBackground()->TestFlags(MENUNODE_HIDDEN));
    EXPECT_STREQ(garage.GetPanel()->GetCreditsLabel()->GetText(), "$ 777");
    EXPECT_FALSE(m_pManager->GetPushHistory());
    EXPECT_EQ(m_Render.NameOf(garage.GetEnvironmentTexture()), GARAGE_ENVIRONMENT_TEXTURE);
    // Stepping onto the car without a record shows it without text.
    const std::string title = TitleText();
    garage.StepCar(1);
    EXPECT_EQ(garage.GetCurrent(), 1 - kestrel);
    // With no name to show, the title keeps the kestrel's.
    EXPECT_EQ(TitleText(), title);
    garage.Close();
    // Close with a car that has no record writes an empty name, so no name of another car is left
    // for the network screens.
    EXPECT_EQ(Options().m_NetPlayerCar, "");
}

// --- the car purchase -----------------------------------------------------------------------------

TEST_F(GarageTest, ThePurchaseOffersKnownCarsAndRefusesInRed)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> forSale;
        bool owned;  // the offered car is in the garage already
        // 1 leaves the player a single credit short, and 0 gives exactly the price, which has to
        // be enough.
        int32_t creditsLess;  // credits = cost - this
        int answer;
        bool bought;
        const char* message;
    };
    // The owned car comes with credits enough for it, so the refusal can only be due to owning it.
    // The list with an unknown name checks that the known car behind it is still offered and sold.
    const Case cases[] = {
        {"nothing for sale", {}, false, 0, 0, false, "No more cars"},
        {"owned already", {KESTREL}, true, 0, 0, false, "You already have one"},
        {"too dear", {KESTREL}, false, 1, 0, false, "Not enough cash"},
        {"cancelled", {KESTREL}, false, 0, 1, false, nullptr},
        {"exact price", {KESTREL}, false, 0, 0, true, "A beauty"},
        {"unknown names skipped", {"NoSuchCar.txt", KESTREL}, false, 0, 0, true, "A beauty"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Player.ClearGarage();
        m_Player.ClearCarsForSale();
        m_Player.AddCarToGarage(DEMO_CAR_DESCRIPTOR);
        if (c.owned)
            m_Player.AddCarToGarage(KESTREL);
        for (const char* name : c.forSale)
            m_Player.m_CarsForSale.Append(new TString(name));
        const int32_t cost = m_pDb->FindCar(KESTREL, false)->m_iCost;
        m_Player.m_uCredits = uint32_t(cost - c.creditsLess);
        MenuCarPurchase& screen = OpenPurchase();
        // Open removes names the database doesn't know from the player's own list, so two names
        // with one unknown count as one offer.
        const int32_t offered = c.forSale.empty() ? 0 : 1;
        EXPECT_EQ(m_Player.GetCarsForSaleCount(), offered);
        EXPECT_EQ(screen.GetModelCount(), offered);
        if (offered != 0)
        {
            EXPECT_NE(screen.GetModel(0), nullptr);
            EXPECT_STREQ(screen.GetCostLabel()->GetText(), ("Cost : $" + std::to_string(cost)).c_str());
            EXPECT_STREQ(screen.GetPanel()->GetTextBox()->GetText(), "Kestrel\nFast");
        }
        // The arrows do nothing without cars and keep the one car with one.
        MenuCarPurchase::OnNext(&screen, 0, nullptr, MENU_EVENT_CLICK);
        EXPECT_EQ(screen.GetCurrent(), 0);

        // The owner here is the manager, and the screen travels in the user value. The arrows'
        // callbacks take the screen as the owner, so the two kinds can't be called alike.
        const std::string out = ClickAnswering(MenuCarPurchase::OnBuyCar, &M(), reinterpret_cast<intptr_t>(&screen),
                                               c.answer);
        // Unlike the garage's slots, a car is asked about only when it can be bought. Without an
        // offer, for an owned car or with too little cash the refusal comes without a question.
        const bool asked = offered != 0 && !c.owned && c.creditsLess == 0;
        EXPECT_EQ(Has(out, "dialog: \"Kestrel car costs $" + std::to_string(cost) + " to buy\""), asked) << out;
        // The message for a purchase ends right after the closing quote, so the line break in the
        // pattern proves that it isn't red.
        if (c.message != nullptr)
            EXPECT_TRUE(Has(out, std::string("message: \"") + c.message + "\"" + (c.bought ? "\n" : " red"))) << out;
        else
            EXPECT_FALSE(Has(out, "message: ")) << out;
        EXPECT_EQ(m_Player.HasCarInGarage(KESTREL), c.bought || c.owned);
        // Credits equal to the price leave exactly 0, and the other cases leave the credits as
        // they were.
        EXPECT_EQ(m_Player.m_uCredits, c.bought ? 0u : uint32_t(cost - c.creditsLess));
        EXPECT_EQ(Has(out, "purchase: \"" + std::string(KESTREL) + "\" cost=" + std::to_string(cost) + " credits=0"),
                  c.bought)
            << out;
        if (c.bought)
        {
            // The last car bought: nothing left to show.
            EXPECT_EQ(screen.GetModelCount(), 0);
            EXPECT_EQ(m_Player.GetCarsForSaleCount(), 0);
            EXPECT_STREQ(screen.GetPanel()->GetTextBox()->GetText(), " ");
            EXPECT_STREQ(screen.GetCostLabel()->GetText(), " ");
            EXPECT_STREQ(screen.GetPanel()->GetCreditsLabel()->GetText(), "$ 0");
        }
        screen.Close();
        // Leaving empties the list: coming back offers nothing.
        EXPECT_EQ(m_Player.GetCarsForSaleCount(), 0);
        EXPECT_EQ(m_pManager->GetTitleBar()->GetParent(), m_pManager->GetFrameBackground());
        // The screen is destroyed here so that the next case doesn't build its own while this one
        // still exists.
        m_pPurchase.reset();
    }
}

// With two offers the demo car is shown first. Going back one wraps to the kestrel at index 1, and
// buying it leaves one model, so the current index has to return to 0 and not point past the end.
TEST_F(GarageTest, BuyingTheLastOfferedCarShowsTheFirstNext)
{
    m_Player.ClearGarage();
    m_Player.ClearCarsForSale();
    m_Player.m_CarsForSale.Append(new TString(DEMO_CAR_DESCRIPTOR));
    m_Player.m_CarsForSale.Append(new TString(KESTREL));
    const int32_t cost = m_pDb->FindCar(KESTREL, false)->m_iCost;
    // The 500 on top of the price is what the printed line has to show as the rest.
    m_Player.m_uCredits = uint32_t(cost) + 500;
    MenuCarPurchase& screen = OpenPurchase();
    ASSERT_EQ(screen.GetModelCount(), 2);
    EXPECT_STREQ(screen.GetPanel()->GetTextBox()->GetText(), "Demo\nSlow");
    MenuCarPurchase::OnPrev(&screen, 0, nullptr, MENU_EVENT_CLICK);  // from the first to the last
    EXPECT_EQ(screen.GetCurrent(), 1);
    EXPECT_STREQ(screen.GetPanel()->GetTextBox()->GetText(), "Kestrel\nFast");
    ASSERT_NE(screen.GetModel(1), nullptr);
    EXPECT_FLOAT_EQ(screen.GetModel(1)->m_fFadeRate, 0.2f);
    // The model being left stays in place and fades out, so both exist during the change.
    EXPECT_FLOAT_EQ(screen.GetModel(0)->m_fTargetAlpha, 0.0f);

    const std::string out = ClickAnswering(MenuCarPurchase::OnBuyCar, &M(), reinterpret_cast<intptr_t>(&screen), 0);
    EXPECT_TRUE(Has(out, "purchase: \"kestrel4Descriptor.txt\" cost=" + std::to_string(cost) + " credits=500")) << out;
    EXPECT_EQ(screen.GetModelCount(), 1);
    EXPECT_EQ(screen.GetCurrent(), 0);
    ASSERT_NE(screen.GetModel(0), nullptr);
    // The demo car was fading out after the step to the kestrel. Being shown again has to turn its
    // target back to full opacity.
    EXPECT_FLOAT_EQ(screen.GetModel(0)->m_fTargetAlpha, 1.0f);
    EXPECT_STREQ(screen.GetPanel()->GetTextBox()->GetText(), "Demo\nSlow");
    EXPECT_STREQ(screen.GetCarForSale(0), DEMO_CAR_DESCRIPTOR);
    // The bought car is gone from the offers, and an index past the last one gives null.
    EXPECT_EQ(screen.GetCarForSale(1), nullptr);
}

// The player starts with one car and the cheat on, and opening the garage adds the other car from
// the database. The shown car may move to another index through this, so it is checked by name.
TEST_F(GarageTest, TheFreePurchaseCheatPutsEveryCarInTheGarageAndKeepsTheShownOne)
{
    // Has to be set before OpenGarage, since the cars are added while the screen opens.
    g_GameDataSettings.bFreePurchase = true;
    m_Player.ClearGarage();
    m_Player.AddCarToGarage(DEMO_CAR_DESCRIPTOR);
    m_Player.m_iGarageIndex = 0;
    MenuGarage& garage = OpenGarage();
    ASSERT_EQ(m_Player.GetGarageCount(), 2);
    EXPECT_EQ(garage.GetModelCount(), 2);
    EXPECT_EQ(garage.GetCarList()->GetCount(), 2);
    // The car shown before stays the shown one, wherever the sorted garage put it.
    EXPECT_STREQ(m_Player.GetGarageCar(garage.GetCurrent())->m_Name.c_str(), DEMO_CAR_DESCRIPTOR);
    // The player's index and the list's selection have to move along with the car, or they would
    // name a different one.
    EXPECT_EQ(m_Player.m_iGarageIndex, garage.GetCurrent());
    EXPECT_NE(garage.GetModel(garage.GetCurrent()), nullptr);
    EXPECT_EQ(garage.GetCarList()->GetSelected(), garage.GetCurrent());
}
