// The credits screen: how raw bytes of "Credits.txt" split into words and lines, where each word
// comes to rest and in which font, when each line starts, a word's flight and spin, the scroll and
// the hand-over to the start menu, and what happens without a text, without words and without cars.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frontend/MenuCredits.h"
#include "frontend/menu/MenuBars.h"
#include "frontend/menu/MenuText.h"
#include "library/car/TCar.h"
#include "library/dynamics/TRigidBody.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/math/MathTypes.h"
#include "library/scene/THierarchy.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/RecordingRender.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempDir.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"
#include "tools/demogen/DemoCity.h"
#include "tools/demogen/DemoDatabase.h"

namespace
{
// A whole turn in radians. A word at rest is compared with it as a float, so it needs full float
// precision.
constexpr float kTwoPi = 6.28318530718f;

// The title bar test expects the text of STR_CreditsScreen, so the two have to change together.
const char kMiscStrings[] = "STR_CreditsScreen \"Credits\"\n"
                            "s_tRecoverCost \"Recovery\"\n";

// The large font's letters are 12 pixels wide on lines of 20, the small font's 8 on lines of 16.
constexpr float LARGE_ADVANCE = 12.0f, LARGE_HEIGHT = 20.0f;
constexpr float SMALL_ADVANCE = 8.0f, SMALL_HEIGHT = 16.0f;

// Builds a glyph table as text, one line for each character code from 32 to 126. The line feed,
// code 10, gets no entry; the layout cases count on that when "one\ntwo" measures six advances for
// its seven characters.
std::string Glyphs(int advance, int height)
{
    std::string lines;
    for (int ch = 32; ch < 127; ++ch)
        lines += std::to_string(ch) + " 0.0 0.0 0.1 0.1 " + std::to_string(advance) + " " + std::to_string(height) +
                 "\n";
    return lines;
}
}  // namespace

// The smallest database (no cars), a page with the screen's title, the door model and a
// "Credits.txt" that each test rewrites, under a menu manager at scale 1.
class MenuCreditsTest : public MenuScreenTest
{
protected:
    // Without withText no Credits.txt is written at all, which is different from an empty one. The
    // car tests pass false for smallestDatabase because they need a database with cars in it.
    explicit MenuCreditsTest(bool withText = true, bool smallestDatabase = true)
        : MenuScreenTest({.tag = "bkn_menu_credits", .strings = kMiscStrings, .smallestDatabase = smallestDatabase}),
          m_bWithText(withText)
    {
    }

    void SetUp() override
    {
        // A fatal assertion in the base only returns from the base's own SetUp, so the failure has
        // to be asked for here; otherwise NewManager would go on with a half-made fixture.
        MenuScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        NewManager();
    }
    // The text is there from the start, so that the folder's index has it; a test rewrites it in
    // place.
    void WriteGameFiles() override
    {
        if (m_bWithText)
            WriteCredits("placeholder\r\n");
    }
    // A fresh manager, with nothing switching yet, whose fonts have the test's sizes.
    void NewManager()
    {
        // The screen was built on the old manager, so it goes before that manager is replaced.
        m_pScreen.reset();
        MakeManager(nullptr);
        // Font 1 is the large one and font 0 the small one, the same ids the layout cases give in
        // their font column. Both are parsed again for each new manager.
        ParseTestGlyphs(GetMenuFont(1), Glyphs(int(LARGE_ADVANCE), int(LARGE_HEIGHT)), "large");
        ParseTestGlyphs(GetMenuFont(0), Glyphs(int(SMALL_ADVANCE), int(SMALL_HEIGHT)), "small");
    }
    void TearDown() override
    {
        // The screen is destroyed while the manager it was given still stands; the base's teardown
        // comes after.
        m_pScreen.reset();
        MenuScreenTest::TearDown();
    }

    void WriteCredits(const std::string& text) { m_Folders.WriteGame("assets/menu/Credits.txt", Bytes(text)); }
    // A screen built from the text (none: the text as it is); what it logged.
    std::string Build(const std::string* text = nullptr)
    {
        // A null text leaves the folder untouched, which is how the fixture without a text reaches
        // the screen with the file missing.
        if (text != nullptr)
            WriteCredits(*text);
        // The previous screen goes before the capture starts, so the returned log holds only what
        // the constructor prints, the "credits: N words" line among it.
        m_pScreen.reset();
        testing::internal::CaptureStdout();
        m_pScreen = std::make_unique<MenuCredits>(m_pManager.get());
        return testing::internal::GetCapturedStdout();
    }
    MenuCredits& Screen() { return *m_pScreen; }
    MenuManager* Manager() { return m_pManager.get(); }
    // One frame of the menu tree, as the manager's update runs it.
    void Frame(float dt)
    {
        // The walk starts at the scene's first child, so it reaches the credits screen only
        // between Open, which puts the screen into the scene, and Close, which takes it out.
        MenuScene* scene = Manager()->GetScene();
        scene->UpdateTree(scene->GetFirstChildLink(), dt);
    }
    // Where the label is at this moment of its flight; the word's m_fX and m_fY are the place
    // where it comes to rest.
    static Vec3 LabelAt(const CreditsWord* word) { return At(word->m_pLabel); }

    bool m_bWithText;
    // The small-font switch is a static shared by all words, so each test starts with it off,
    // whatever marker an earlier test has read.
    ScopedGlobal<bool> m_SmallFont{CreditsWord::s_bSmallFont, false};
    ScopedScreenMaker m_StartMaker{MENUSCREEN_START};
    std::unique_ptr<MenuCredits> m_pScreen;
};

class MenuCreditsWithoutText : public MenuCreditsTest
{
protected:
    MenuCreditsWithoutText() : MenuCreditsTest(false) {}
};

// --- the scanner ----------------------------------------------------------------------------------

TEST(MenuCreditsScan, SplitsAtBlanksAndCarriageReturnsOnly)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // The expected words, each with the number of blanks and the number of carriage returns
        // that follow it up to the next word.
        std::vector<CreditsToken> words;
    };
    // Longer than a word may be. The surplus letters are dropped and do not become a second word,
    // and the blank after them is still counted for the cut word.
    const std::string longWord(300, 'x');
    // In "a b\r\nc\r\n" the blank gives a one space and no break, and the carriage return gives b
    // one break. A line feed among separators is passed over without being counted, while one that
    // directly follows a letter belongs to the word. Separators before the first word have no word
    // to be counted for and are lost.
    const Case cases[] = {
        {"two words, a line break, a third", "a b\r\nc\r\n", {{"a", 1, 0}, {"b", 0, 1}, {"c", 0, 1}}},
        {"a lone carriage return breaks too", "a\rb\r\n", {{"a", 0, 1}, {"b", 0, 1}}},
        {"two breaks in a row", "a\r\r\nb\r\n", {{"a", 0, 2}, {"b", 0, 1}}},
        {"line feeds stay in the words", "one\ntwo three\n", {{"one\ntwo", 1, 0}, {"three\n", 0, 0}}},
        {"a blank after a break counts but changes nothing", "a\r\n b", {{"a", 1, 1}, {"b", 0, 0}}},
        {"the text ends inside a word", "a b\r\nc", {{"a", 1, 0}, {"b", 0, 1}, {"c", 0, 0}}},
        {"the text ends inside blanks", "a   ", {{"a", 3, 0}}},
        {"the text ends inside breaks", "a\r\n\r", {{"a", 0, 2}}},
        {"leading separators make no word", "\r\n  \rx", {{"x", 0, 0}}},
        {"nothing but separators", " \r\n \r", {}},
        {"empty", "", {}},
        {"an over-long word is cut", longWord + " y", {{std::string(CREDITS_WORD_MAX, 'x'), 1, 0}, {"y", 0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The length goes along with the pointer, so the scanner has to stop by count; several
        // cases end in the middle of a word or of a run of separators to try just that.
        const std::vector<CreditsToken> words =
            MenuCredits::ScanText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        // The loop below indexes both vectors with one counter, so a differing size has to end the
        // test here.
        ASSERT_EQ(words.size(), c.words.size());
        for (size_t i = 0; i < words.size(); ++i)
        {
            EXPECT_EQ(words[i].text, c.words[i].text) << i;
            EXPECT_EQ(words[i].spaces, c.words[i].spaces) << i;
            EXPECT_EQ(words[i].breaks, c.words[i].breaks) << i;
        }
    }
}

// Checks the generated demo text straight from memory, without writing it to a folder. It has to
// contain what the scanner and the layout treat specially, or the demo would not show those paths.
TEST(MenuCreditsScan, TheDemoTextHasCrLfLinesABlankLineAndTheSmallFontMarker)
{
    std::string text;
    for (const TDemoFile& f : demo_BuildMenuFiles())
        if (f.path == std::string(DEMO_MENU_FOLDER) + "/" + DEMO_MENU_CREDITS)
            text.assign(f.bytes.begin(), f.bytes.end());
    ASSERT_FALSE(text.empty());
    // Visits each line feed and looks at the byte before it; the test for at > 0 keeps a line feed
    // at the very start from reading in front of the text.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a line feed without its carriage return at " << at;
    // With fewer than two bytes the unsigned size() - 2 below would wrap round and substr would
    // throw.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    const std::vector<CreditsToken> words =
        MenuCredits::ScanText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    bool doubleBreak = false, marker = false;
    for (const CreditsToken& w : words)
    {
        // Two carriage returns after one word are a line end followed by a blank line.
        doubleBreak = doubleBreak || w.breaks >= 2;
        marker = marker || w.text == CREDITS_SMALL_FONT_MARKER;
        EXPECT_EQ(w.text.find('\n'), std::string::npos) << w.text;
    }
    EXPECT_TRUE(doubleBreak);
    EXPECT_TRUE(marker);
}

// --- layout ---------------------------------------------------------------------------------------

TEST_F(MenuCreditsTest, WordsRestWhereTheirLineAndTheWordsBeforeThemPutThem)
{
    struct Word
    {
        std::string text;
        // The place of rest, with y growing upwards, so lower lines have smaller values.
        float x, y;
        int32_t font;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<Word> words;
    };
    // Lines lie 1.2 font heights apart: 24 units for the large font, so the second line rests at y
    // 76, and 19.2 for the small one, which puts it at 80.8.
    const float line = LARGE_HEIGHT * 1.2f;
    // Worked through for the marker case: "big" is 36 wide and one blank adds 10, so the marker's
    // blank rests at 166. That blank is 8 wide in the small font, and with 10 more "small" rests
    // at 184.
    const Case cases[] = {
        // The next word moves on by the word's width and 10 units a blank; a break starts at x 120.
        {"two words, a break, a third",
         "a b\r\nc\r\n",
         {{"a", 120, 100, 1}, {"b", 120 + LARGE_ADVANCE + 10, 100, 1}, {"c", 120, 100 - line, 1}}},
        {"three blanks", "a   b", {{"a", 120, 100, 1}, {"b", 120 + LARGE_ADVANCE + 30, 100, 1}}},
        {"two breaks go down two lines", "a\r\r\nb\r\n", {{"a", 120, 100, 1}, {"b", 120, 100 - 2 * line, 1}}},
        // The line feeds have no glyph, so they add no width.
        {"a line-feed-only text is one line",
         "one\ntwo three\n",
         {{"one\ntwo", 120, 100, 1}, {"three\n", 120 + 6 * LARGE_ADVANCE + 10, 100, 1}}},
        {"the last word counts without a break after it",
         "a b\r\nc",
         {{"a", 120, 100, 1}, {"b", 120 + LARGE_ADVANCE + 10, 100, 1}, {"c", 120, 100 - line, 1}}},
        // The marker is a small blank, and everything after it is small, the next line's height too.
        {"the marker switches to the small font",
         "big FONT_SMALL small\r\nnext\r\n",
         {{"big", 120, 100, 1},
          {" ", 120 + 3 * LARGE_ADVANCE + 10, 100, 0},
          {"small", 120 + 3 * LARGE_ADVANCE + 10 + SMALL_ADVANCE + 10, 100, 0},
          {"next", 120, 100 - SMALL_HEIGHT * 1.2f, 0}}},
        {"a marker inside a word counts",
         "xFONT_SMALLx y",
         {{" ", 120, 100, 0}, {"y", 120 + SMALL_ADVANCE + 10, 100, 0}}},
        // A text read again starts large, whatever the last one switched to.
        {"a text after a marker starts large again", "a\r\n", {{"a", 120, 100, 1}}},
    };
    // The order of the cases matters: the last one shows a fresh start only because the texts
    // before it have switched to the small font.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string log = Build(&c.bytes);
        EXPECT_NE(log.find("credits: " + std::to_string(c.words.size()) + " words\n"), std::string::npos) << log;
        const std::vector<CreditsWord*>& words = Screen().GetWords();
        ASSERT_EQ(words.size(), c.words.size());
        // front() and back() need a word to be there, which holds because each case expects at
        // least one and the sizes were just compared.
        EXPECT_EQ(Screen().GetFirstWord(), words.front());
        EXPECT_EQ(Screen().GetLastWord(), words.back());
        for (size_t i = 0; i < words.size(); ++i)
        {
            SCOPED_TRACE(i);
            const CreditsWord& w = *words[i];
            EXPECT_EQ(w.GetParent(), &Screen());
            EXPECT_EQ(std::string(w.m_pLabel->GetText()), c.words[i].text);
            EXPECT_FLOAT_EQ(w.m_fX, c.words[i].x);
            EXPECT_FLOAT_EQ(w.m_fY, c.words[i].y);
            // Fonts are compared by address: all words of one size share the font object of that
            // id.
            EXPECT_EQ(w.m_pLabel->GetFont(), GetMenuFont(c.words[i].font));
            // Only the range is checked, not a value, so the test does not depend on how the speed
            // is picked within 1 to 2.
            EXPECT_GE(w.m_fSpeed, 1.0f);
            EXPECT_LE(w.m_fSpeed, 2.0f);
        }
    }
}

TEST_F(MenuCreditsTest, EachLineStartsLaterByTheDistanceItLiesBelowTheFirst)
{
    const std::string text = "a\r\nb\r\r\nc d\r\n";
    Build(&text);
    Screen().Open();
    const std::vector<CreditsWord*>& words = Screen().GetWords();
    ASSERT_EQ(words.size(), 4u);
    const float line = LARGE_HEIGHT * 1.2f;
    // 1/45 s a unit: one line down for b, two more for c, and d on c's line.
    const float expected[] = {-2.0f, -2.0f - line / 45.0f, -2.0f - 3.0f * line / 45.0f, -2.0f - 3.0f * line / 45.0f};
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_NEAR(words[i]->m_fTime, expected[i], 1e-5f) << i;

    // A second visit starts over.
    for (int i = 0; i < 20; ++i)
        Frame(0.25f);
    // The twenty frames have moved the words' times on by five seconds, so the same start values
    // after the second Open show that Open sets them again and does not rely on the constructor.
    Screen().Close();
    Screen().Open();
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_NEAR(words[i]->m_fTime, expected[i], 1e-5f) << i;
    EXPECT_EQ(Screen().GetElapsed(), 0.0f);
    Screen().Close();
}

// --- one word -------------------------------------------------------------------------------------

TEST_F(MenuCreditsTest, AWordSpiralsInFromFourHundredUnitsRestsUprightAndGoesAtEight)
{
    // A single word without a screen, with its clock at -2.5 and its place at (120, 100). Negative
    // times are the wait and the flight, zero is the arrival.
    CreditsWord word("w", -2.5f, 120.0f, 100.0f);
    // Measured from the place of rest, so the test does not care from which direction the word
    // comes or how it circles.
    const auto distance = [&] {
        const Vec3 at = LabelAt(&word);
        return std::hypot(at.x - 120.0f, at.y - 100.0f);
    };
    word.Update(0.25f);
    EXPECT_TRUE(word.m_pLabel->TestFlags(MENUNODE_HIDDEN)) << "before -2";
    // Steps of a quarter are exact in binary, so the clock stands at exactly -2 here and the edge
    // itself is tested.
    word.Update(0.25f);
    EXPECT_FALSE(word.m_pLabel->TestFlags(MENUNODE_HIDDEN)) << "at -2";
    EXPECT_NEAR(distance(), 400.0f, 1e-2f);
    word.Update(1.0f);
    // The clock is at -1, and the distance shrinks evenly with time: 400 units at -2, 200 at -1,
    // none at 0.
    EXPECT_NEAR(distance(), 200.0f, 1e-2f) << "half way in time, half way in";

    float previous = 1e9f;
    // Small steps catch a flight that swings outwards between the points checked above. The last
    // step may carry the clock a little past zero, and the word must then already sit at its
    // place.
    while (word.m_fTime < 0.0f)
    {
        word.Update(0.02f);
        const float d = distance();
        EXPECT_LE(d, previous + 1e-3f) << "coming closer at " << word.m_fTime;
        previous = d;
    }
    EXPECT_NEAR(distance(), 0.0f, 1e-3f) << "rests at its place";

    // At rest it eases into a whole turn and stays there, however long the frame.
    for (const float dt : {0.02f, 0.02f, 0.5f, 1.0f, 1.0f})
    {
        word.Update(dt);
        // Checked after each frame, since a long one must stop at the whole turn and not spin
        // beyond it.
        EXPECT_LE(word.m_fAngle, kTwoPi);
    }
    EXPECT_FLOAT_EQ(word.m_fAngle, kTwoPi);
    Mat34 m;
    word.m_pLabel->GetMatrix(&m);
    // The first row of the rotation holds the cosine and sine of the angle up to sign, so a whole
    // turn must read as 1 and 0, the same as no turn.
    EXPECT_NEAR(m.rot.m[0][0], 1.0f, 1e-3f) << "upright";
    EXPECT_NEAR(m.rot.m[0][1], 0.0f, 1e-3f) << "upright";
    EXPECT_NEAR(distance(), 0.0f, 1e-3f);
    EXPECT_EQ(word.m_pLabel->GetGlyph(0)->GetAlpha(), 1.0f);

    // The check comes before the update, so the word has to be visible at each time up to and
    // including 8; the update that ends the loop is the first to pass 8 and must hide it.
    while (word.m_fTime <= 8.0f)
    {
        EXPECT_FALSE(word.m_pLabel->TestFlags(MENUNODE_HIDDEN)) << word.m_fTime;
        word.Update(0.5f);
    }
    EXPECT_TRUE(word.m_pLabel->TestFlags(MENUNODE_HIDDEN)) << "after 8";
}

// --- the visit ------------------------------------------------------------------------------------

TEST_F(MenuCreditsTest, OpenShowsTheScreenAndCloseGivesTheFrameBack)
{
    const std::string text = "a\r\n";
    Build(&text);
    Screen().Open();
    EXPECT_EQ(Screen().GetParent(), Manager()->GetScene());
    // Being the first child matters as well as being in the scene, because the tree is walked from
    // the first child.
    EXPECT_EQ(Manager()->GetScene()->GetFirstChild(), &Screen());
    EXPECT_EQ(Manager()->GetClearMode(), 1);
    EXPECT_TRUE(Manager()->GetPointer()->TestFlags(MENUNODE_HIDDEN));
    EXPECT_FALSE(Manager()->GetFrameBackground()->TestFlags(MENUNODE_HIDDEN));
    // The title comes through the string page written for the fixture, not from a literal in the
    // screen.
    EXPECT_STREQ(Manager()->GetTitleBar()->GetTitleLabel()->GetText(), "Credits");

    Screen().Close();
    // Close only takes the screen out of the scene; the object stays with the fixture and can be
    // opened again.
    EXPECT_EQ(Screen().GetParent(), nullptr);
    EXPECT_EQ(Manager()->GetClearMode(), MENU_CLEAR_DEFAULT);
    EXPECT_FALSE(Manager()->GetPointer()->TestFlags(MENUNODE_HIDDEN));
}

// The word c starts at about -2.53, so a hold of five seconds runs out after roughly 7.5 seconds.
// The 400 frames of 0.05 are 20 seconds, which bounds the loop if the menu never opens.
TEST_F(MenuCreditsTest, TheTextScrollsUpUntilTheLastWordHasRestedFiveSecondsThenTheStartMenuOpens)
{
    const std::string text = "a b\r\nc\r\n";
    Build(&text);
    Screen().Open();
    const CreditsWord* last = Screen().GetLastWord();
    ASSERT_NE(last, nullptr);
    bool opened = false;
    for (int i = 0; i < 400 && !opened; ++i)
    {
        // The screen is updated before its words, so it sees the time of the frame before.
        const bool over = last->m_fTime > CREDITS_HOLD;
        Frame(0.05f);
        opened = NextType() == MENUSCREEN_START;
        // Comparing the two flags catches both mistakes, a menu that opens too early and one that
        // opens a frame late.
        ASSERT_EQ(opened, over) << "last word at " << last->m_fTime;
        if (!opened)
        {
            EXPECT_NEAR(Screen().GetY(), 45.0f * Screen().GetElapsed(), 1e-3f);
        }
    }
    EXPECT_TRUE(opened);
}

// After a single frame the only word is still waiting to fly in, so Back cannot be depending on
// the hold after the last word.
TEST_F(MenuCreditsTest, BackOpensTheStartMenuAtAnyTime)
{
    const std::string text = "a\r\n";
    Build(&text);
    Screen().Open();
    Frame(0.05f);
    ASSERT_TRUE(Screen().OnBack());
    EXPECT_EQ(NextType(), MENUSCREEN_START);
    Screen().Close();
}

// A text of no words has nothing to wait for: the screen stays its five seconds and goes.
TEST_F(MenuCreditsTest, WithoutWordsTheStartMenuOpensAfterFiveSeconds)
{
    for (const std::string& text : {std::string(""), std::string("\r\n  \r\n")})
    {
        SCOPED_TRACE(text.size());
        // The round before has left a switch to the start menu pending, and on that manager the
        // check for -1 below would fail.
        NewManager();
        const std::string log = Build(&text);
        EXPECT_NE(log.find("credits: 0 words\n"), std::string::npos) << log;
        EXPECT_EQ(Screen().GetFirstWord(), nullptr);
        EXPECT_EQ(Screen().GetLastWord(), nullptr);
        Screen().Open();
        // Twenty quarters add up to exactly 5, and the screen must still stay then: it goes only
        // once the time is greater, which the next frame brings about.
        for (int i = 0; i < 20; ++i)
            Frame(0.25f);
        EXPECT_EQ(NextType(), -1) << "at 5 s";
        Frame(0.25f);
        EXPECT_EQ(NextType(), MENUSCREEN_START);
        Screen().Close();
    }
}

// No file is in the folder, so the constructor has to cope with a failed read and end up like a
// screen with an empty text: 21 frames make 5.25 seconds, just past the wait.
TEST_F(MenuCreditsWithoutText, AMissingTextIsAScreenWithoutWords)
{
    const std::string log = Build();
    EXPECT_NE(log.find("credits: 0 words\n"), std::string::npos) << log;
    EXPECT_TRUE(Screen().GetWords().empty());
    Screen().Open();
    for (int i = 0; i < 21; ++i)
        Frame(0.25f);
    EXPECT_EQ(NextType(), MENUSCREEN_START);
    Screen().Close();
}

TEST_F(MenuCreditsTest, WithoutCarsNoCarIsMadeOrDrawn)
{
    const std::string text = "a\r\n";
    Build(&text);
    ASSERT_EQ(m_pDb->m_Cars.Count(), 0);
    RecordingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    // There are two ways to have no car: a database whose car list is empty and no database at
    // all. Open, the frame and Draw must get through both without one.
    for (BleakDB* db : {m_pDb.get(), static_cast<BleakDB*>(nullptr)})
    {
        g_pBleakDB = db;
        Screen().Open();
        EXPECT_EQ(Screen().GetCar(), nullptr);
        Frame(0.05f);
        Screen().Draw();
        // Exactly one frame's time in both rounds, since each Open sets the clock back to zero.
        EXPECT_EQ(Screen().GetElapsed(), 0.05f);
        Screen().Close();
    }
    // The loop ends with the global at null, so the fixture's database is put back before
    // teardown.
    g_pBleakDB = m_pDb.get();
}

// --- the car --------------------------------------------------------------------------------------

// The demo's database and car searched behind the test's folder.
class MenuCreditsCarTest : public MenuCreditsTest
{
protected:
    MenuCreditsCarTest() : MenuCreditsTest(true, false) {}
    static void SetUpTestSuite()
    {
        // Written once for the whole suite, as the tests only read it.
        s_pDemo = new TempDir("bkn_credits_demo");
        std::string error;
        // The file list is written only if the first call succeeded. A failure is kept in
        // s_bWritten, so that AddSources can stop each test that would need the files.
        s_bWritten = demo_WriteFiles(s_pDemo->Path(), error) > 0 &&
                     demo_WriteFileList(s_pDemo->Path(), demo_BuildDatabaseFiles(), error) > 0;
        EXPECT_TRUE(s_bWritten) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_pDemo;
        s_pDemo = nullptr;
    }
    void AddSources() override
    {
        ASSERT_TRUE(s_bWritten);
        ASSERT_TRUE(AddAssetFolder(s_pDemo->Path()));
    }
    // The car's model wants a renderer; the menu's fonts are made without one.
    void SetUp() override
    {
        // The base makes the menu fonts, so it has to run before a renderer is set.
        MenuCreditsTest::SetUp();
        hie_SetRender(&m_CarRender);
    }
    void TearDown() override
    {
        // The base's teardown destroys the screen, and a car it may still hold, so the renderer is
        // taken away only afterwards.
        MenuCreditsTest::TearDown();
        hie_SetRender(nullptr);
    }

    static inline TempDir* s_pDemo = nullptr;
    static inline bool s_bWritten = false;
    RecordingRender m_CarRender;
};

TEST_F(MenuCreditsCarTest, TheCarTumblesInFrontOfTheViewAndGoesWithTheScreen)
{
    ASSERT_GT(m_pDb->m_Cars.Count(), 0);
    const std::string text = "a\r\n";
    Build(&text);
    // Taken as a baseline, so the test counts only the car that Open adds.
    const int32_t liveBefore = TCar::s_LiveCount;
    Screen().Open();
    ASSERT_NE(Screen().GetCar(), nullptr);
    EXPECT_EQ(TCar::s_LiveCount, liveBefore + 1);
    // The body belongs to the screen's car, so this pointer is good only until Close.
    const TRigidBody* body = Screen().GetCar()->m_pBody;
    ASSERT_NE(body, nullptr);

    Quat previous = body->m_pose.q;
    for (int i = 0; i < 10; ++i)
    {
        Frame(0.1f);
        const float t = Screen().GetElapsed();
        EXPECT_NEAR(body->m_pose.pos.x, std::sin(0.05f * t), 1e-5f);
        EXPECT_NEAR(body->m_pose.pos.y, std::sin(0.05f * t), 1e-5f);
        // The car swings between 10 and 70 units along negative z. After the first frame, at t =
        // 0.1, z is about -16; at t = 1 it is about -60.5.
        EXPECT_NEAR(body->m_pose.pos.z, -std::fabs(60.0f * std::sin(t)) - 10.0f, 1e-4f);
        // A quaternion and its negative are the same rotation, hence the absolute value. The
        // product is the cosine of half the angle between the poses, so below 0.9999 means a turn
        // of more than about 1.6 degrees a frame.
        EXPECT_LT(std::fabs(quat_Dot(previous, body->m_pose.q)), 0.9999f) << "turning";
        previous = body->m_pose.q;
        EXPECT_EQ(body->m_velocity.x, 0.0f) << "placed, not moving";
    }
    RecordingRender render;
    ScopedGlobal<TRender*> useRender(g_pRender, &render);
    Screen().Draw();
    Screen().Close();
    EXPECT_EQ(Screen().GetCar(), nullptr);
    // Close itself has to delete the car, as the screen object is still alive here.
    EXPECT_EQ(TCar::s_LiveCount, liveBefore);
}
