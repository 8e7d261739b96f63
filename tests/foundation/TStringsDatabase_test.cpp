/*
 * Checks the page database against small text pages, some handed over in memory through AddPage
 * and others written to a scratch game folder and loaded through the asset manager. Lookups return
 * text, and a failed SetSection also shows a message box, so the tests compare both the returned
 * text and the boxes read back from the log. The database, its language and the asset manager are
 * reached through static or free functions, so the fixture sets the language before a test and
 * unloads the pages after it. Tests that load by name write their pages first and then call
 * StartAssets.
 */
#include "library/foundation/TStringsDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

namespace
{
// The length is passed on its own, so the page text ends where the string ends and not at a
// terminator.
TBuffer Text(const std::string& s) { return TBuffer(s.data(), static_cast<int32_t>(s.size())); }

std::string Str(const TString& s) { return s.c_str(); }

// Compared as a whole: a test lists the boxes it expects, and a missing, extra or reordered box
// fails the comparison.
struct Box
{
    std::string caption;
    std::string text;
    bool operator==(const Box& o) const { return caption == o.caption && text == o.text; }
};
// GoogleTest finds this operator through the namespace of Box and uses it to print boxes in
// failure messages instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Box& b) { return os << "{" << b.caption << " | " << b.text << "}"; }

// Caption of the boxes that come from lookups and from the quote check. Boxes about a failed Load
// carry the page's file name as their caption instead.
const char* const DB_CAPTION = "TStringDataBase Error";

// A game folder with an asset tree, a user folder, the log in a scratch folder and message boxes
// answered at once; every message box is read back from the log.
class StringsDb : public ::testing::Test
{
protected:
    // The initializers read the folder paths, which works because the three folders are declared,
    // and so built, before the guards that take them.
    StringsDb()
        : m_GameEnv("BKN_GAME_DIR", m_Game.Path().c_str()), m_UserEnv("BKN_USER_DIR", m_User.Path().c_str()), m_Cwd(m_Log.Path())
    {
    }

    void SetUp() override
    {
        // Must come before anything that can show a box, since a box waiting for an answer would
        // stall the run.
        dbg_SetMessageBoxesSuppressed(true);
        // A relative name: it lands in m_Log because m_Cwd was set up in the constructor, and
        // Boxes reads it back from there.
        dbg_OpenLog("dbg.txt");
        // The language outlives a test, and some tests switch it to FRE or US, so each one starts
        // from UK again.
        TStringsDatabase::SetLanguage("UK");
    }
    void TearDown() override
    {
        // Pages outlive a test as well. One left behind would satisfy a later GetPage for the same
        // name, and that test would read the old text.
        TStringsDatabase::UnloadAll();
        AssetMgr_Destroy();
        dbg_CloseLog();
        dbg_SetMessageBoxesSuppressed(false);
    }

    // Takes the full file name with its language suffix, such as Misc_Strings_UK.txt, while
    // GetPage and Load take the name without it.
    void Page(const std::string& fileName, const std::string& text) { m_Game.Write("assets/text/" + fileName, text); }
    void StartAssets()
    {
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }

    // The message boxes logged since the last call.
    std::vector<Box> Boxes()
    {
        // The whole log is read again on each call; m_LogRead makes the search start after the
        // part that earlier calls have handled.
        const std::string log = m_Log.Read("dbg.txt");
        const std::string capTag = "Message Box Caption:\n";
        const std::string textTag = "\nMessage Box Text:\n";
        std::vector<Box> boxes;
        size_t at = log.find(capTag, m_LogRead);
        while (at != std::string::npos)
        {
            const size_t capStart = at + capTag.size();
            const size_t textAt = log.find(textTag, capStart);
            // A caption without its text tag is no complete box, so the scan ends there.
            if (textAt == std::string::npos)
                break;
            const size_t textStart = textAt + textTag.size();
            size_t next = log.find(capTag, textStart);
            // A box text may hold line breaks, so it runs up to the next caption tag or the end of
            // the log. For caption C and text T alone in the log, capStart is 21, textAt 22,
            // textStart 41 and the size 43, so textEnd is 42 and the text is one character long.
            const size_t textEnd = (next == std::string::npos ? log.size() : next) - 1;  // drops the closing "\n"
            boxes.push_back({log.substr(capStart, textAt - capStart), log.substr(textStart, textEnd - textStart)});
            at = next;
        }
        // Moves past everything read, even when no box was found, so a box is reported by one call
        // only.
        m_LogRead = log.size();
        return boxes;
    }

    // Members are destroyed in reverse order, so the guards for the directory and the environment
    // go before the folders they refer to. Keep the folders first.
    TempDir m_Game, m_User, m_Log;
    ScopedEnv m_GameEnv, m_UserEnv;
    ScopedCwd m_Cwd;
    // Offset in the log up to which Boxes has read.
    size_t m_LogRead = 0;
};

std::string NotFound(const std::string& key)
{
    // The message spells the key as the caller asked for it, not as the page spells a similar one.
    return "TStringsDatabase::TStringDatabasePage::SetSection(" + key + "):\nsection not found.";
}
std::string Empty(const std::string& key) { return "TStringsDatabase::TStringDatabasePage::SetSection(" + key + "):\n(empty)"; }
}  // namespace

TEST_F(StringsDb, SectionsAndKeyLookup)
{
    // The words are out of alphabetical order and mixed with numbers, comments and repeated names,
    // so the page must sort out its sections by itself.
    const int32_t h = TStringsDatabase::AddPage("Test_UK.txt",
                                                Text("STR_B \"x\"\n"
                                                     "STR_A \"y\" \"z\"\n"
                                                     "# STR_Hidden \"not a section\"\n"
                                                     "STR_C STR_D \"d # not a comment\"\n"
                                                     "STR_E \"e\" 12 inner \"i1\" \"i2\"\n"
                                                     "DUP \"first\" DUP \"second\"\n"
                                                     "STR_Last"))
                                                    ->m_iHandle;
    ASSERT_GT(h, 0);
    struct Case
    {
        const char* key;
        std::string text;
        bool box;
    };
    // A section is a word and the strings straight after it, joined by line breaks: STR_A gives y,
    // a line break and z. The 12 after "e" ends the text of STR_E, and inner starts a section of
    // its own. STR_C meets another word at once and so counts as present but empty. STR_ is only
    // the start of other names and must not match.
    const Case cases[] = {
        {"STR_A", "y\nz", false},
        {"stR_b", "x", false},
        {"STR_B", "x", false},
        {"STR_C", Empty("STR_C"), true},
        {"STR_D", "d # not a comment", false},
        {"STR_E", "e", false},
        {"INNER", "i1\ni2", false},
        {"DUP", "first", false},
        {"STR_Last", Empty("STR_Last"), true},
        {"STR_Hidden", NotFound("STR_Hidden"), true},
        {"STR_", NotFound("STR_"), true},
        {"", NotFound(""), true},
        {"ZZZ", NotFound("ZZZ"), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        // On failure the returned text is the same message that the box shows, so one expected
        // string serves both checks.
        EXPECT_EQ(Str(TStringsDatabase::SetSection(h, c.key)), c.text);
        // Read inside the loop, so that a box is charged to the key that caused it.
        const std::vector<Box> boxes = Boxes();
        if (c.box)
            EXPECT_EQ(boxes, (std::vector<Box>{{DB_CAPTION, c.text}}));
        else
            EXPECT_TRUE(boxes.empty());
    }

    // The page remembers what it served last.
    TStringDatabasePage* page = TStringsDatabase::FindPage(h);
    // ASSERT and not EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Str(TStringsDatabase::SetSection(h, "str_a")), "y\nz");
    EXPECT_EQ(Str(page->m_LastText), "y\nz");
    // A negative index would turn into a huge one in the cast below, so the test stops here first.
    ASSERT_GE(page->m_iCurrentSection, 0);
    // The section keeps the spelling of the file, although the lookup asked for str_a.
    EXPECT_EQ(Str(page->m_Sections[static_cast<size_t>(page->m_iCurrentSection)].m_Name), "STR_A");
}

TEST_F(StringsDb, BadHandlesAndEmptyPages)
{
    // Numbers, strings and punctuation alone start no section, so this page is as empty to a
    // lookup as the blank one below.
    const int32_t empty = TStringsDatabase::AddPage("Empty_UK.txt", Text("12 \"only strings\" 3.5 ;"))->m_iHandle;
    const int32_t blank = TStringsDatabase::AddPage("Blank_UK.txt", TBuffer())->m_iHandle;
    // The wording tells the two failures apart: an unknown handle is reported by the database, a
    // page without sections by the page itself.
    const struct
    {
        int32_t handle;
        const char* key;
        std::string text;
    } cases[] = {
        {0, "STR_Yes", "TStringsDatabase::SetSection(0,STR_Yes):\nBad Handle."},
        {987654, "K", "TStringsDatabase::SetSection(987654,K):\nBad Handle."},
        {empty, "STR_Yes", "TStringDatabasePage::SetSection(STR_Yes):\nEmpty Page."},
        {blank, "X", "TStringDatabasePage::SetSection(X):\nEmpty Page."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Str(TStringsDatabase::SetSection(c.handle, c.key)), c.text);
        EXPECT_EQ(Boxes(), (std::vector<Box>{{DB_CAPTION, c.text}}));
    }
    EXPECT_EQ(TStringsDatabase::GetLex(0), nullptr);
    // The page's own tokenizer, which callers rewind before reading it.
    TLex* lex = TStringsDatabase::GetLex(empty);
    ASSERT_NE(lex, nullptr);
    lex->Rewind();
    EXPECT_EQ(lex->GetInt(), 12);
    EXPECT_EQ(Str(lex->GetString()), "only strings");

    // Handles of unloaded pages find nothing, and new pages never get an old handle.
    TStringsDatabase::UnloadAll();
    EXPECT_EQ(TStringsDatabase::FindPage(empty), nullptr);
    const int32_t later = TStringsDatabase::AddPage("Later_UK.txt", Text("K \"v\""))->m_iHandle;
    // The blank page was the last one added before the unload, so its handle is the one to beat.
    EXPECT_GT(later, blank);
}

// The halving search finds every key present and nothing else, for every page size it is likely to meet.
TEST_F(StringsDb, SearchFindsEveryKey)
{
    // A fixed seed gives the same shuffles on each run, so a failing size can be repeated.
    rnd_Seed(77);
    for (int n = 1; n <= 70; ++n)
    {
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            order[static_cast<size_t>(i)] = i;
        // Shuffles by swapping each place, from the last down, with one at or below it. The
        // sections therefore reach AddPage unsorted, and the search works only if the page orders
        // them.
        for (int i = n - 1; i > 0; --i)
            std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(rnd_Rand() % (i + 1))]);
        std::string text;
        // Present keys have even numbers, which leaves the odd ones free as misses. With n = 3 the
        // page holds Key1000, Key1002 and Key1004, and the second loop asks for 999, 1001, 1003
        // and 1005.
        for (int i : order)
            text += "Key" + std::to_string(1000 + 2 * i) + " \"v" + std::to_string(i) + "\"\n";
        const std::string name = "Search" + std::to_string(n) + "_UK.txt";
        const int32_t h = TStringsDatabase::AddPage(name.c_str(), Text(text))->m_iHandle;
        for (int i = 0; i < n; ++i)
        {
            SCOPED_TRACE(testing::Message() << n << " sections, key " << i);
            EXPECT_EQ(Str(TStringsDatabase::SetSection(h, ("KEY" + std::to_string(1000 + 2 * i)).c_str())), "v" + std::to_string(i));
        }
        // Keys that fall before, between and after the present ones.
        for (int k = 999; k <= 1000 + 2 * n; k += 2)
        {
            const std::string key = "key" + std::to_string(k);
            EXPECT_EQ(Str(TStringsDatabase::SetSection(h, key.c_str())), NotFound(key)) << n << " sections";
        }
        // Each miss has logged a box; this call moves the read position past them before the next
        // size.
        Boxes();
    }
}

TEST_F(StringsDb, PagesLoadByNameAndLanguage)
{
    Page("Misc_Strings_UK.txt", "STR_Yes \"Yes\"\nSTR_No \"No\"\n");
    Page("Misc_Strings_FRE.txt", "STR_Yes \"Oui\"\n");
    StartAssets();

    // With false as second argument GetPage only looks among the loaded pages. The file exists, so
    // the 0 shows that nothing was read from it.
    EXPECT_EQ(TStringsDatabase::GetPage("Misc_Strings", false), 0);
    EXPECT_TRUE(Boxes().empty()) << "asking without loading shows nothing";

    const int32_t uk = TStringsDatabase::GetPage("Misc_Strings");
    ASSERT_GT(uk, 0);
    EXPECT_EQ(TStringsDatabase::GetPage("MISC_STRINGS", false), uk) << "page names match without regard to case";
    EXPECT_EQ(TStringsDatabase::GetPage("Misc_Strings"), uk) << "a loaded page is not loaded again";
    // The page is listed under its full file name, suffix included, which is how pages of two
    // languages stay apart.
    EXPECT_EQ(Str(TStringsDatabase::FindPage(uk)->m_Name), "Misc_Strings_UK.txt");
    EXPECT_EQ(Str(TStringsDatabase::SetSection(uk, "STR_NO")), "No");

    // Switching the language changes the suffix for later name lookups but unloads nothing: the UK
    // handle still answers "Yes" below, next to the French page.
    EXPECT_TRUE(TStringsDatabase::SetLanguage("FRE"));
    EXPECT_EQ(Str(TStringsDatabase::GetSuffix()), "_FRE.txt");
    const int32_t fre = TStringsDatabase::GetPage("Misc_Strings");
    ASSERT_GT(fre, 0);
    EXPECT_NE(fre, uk);
    EXPECT_EQ(Str(TStringsDatabase::SetSection(fre, "STR_Yes")), "Oui");
    EXPECT_EQ(Str(TStringsDatabase::SetSection(uk, "STR_Yes")), "Yes");
    EXPECT_TRUE(Boxes().empty());
}

// A text the caller has a fallback for: absent keys and handles answer empty and show nothing.
TEST_F(StringsDb, FindTextAnswersEmptyForAbsentKeysWithoutABox)
{
    // The lower-case beta stands between capitalised names on purpose: an order that looked at
    // case would put it after Gamma, and a search that ignores case could then miss it.
    Page("Misc_Strings_UK.txt", "Alpha \"A\"\nbeta \"B\"\nGamma \"G\"\nDelta \"D\" \"E\"\n");
    StartAssets();
    const int32_t page = TStringsDatabase::GetPage("Misc_Strings");
    ASSERT_GT(page, 0);
    EXPECT_EQ(Str(TStringsDatabase::FindText(page, "BETA")), "B") << "keys match without regard to case";
    EXPECT_EQ(Str(TStringsDatabase::FindText(page, "Delta")), "D\nE");
    // One key before the first section, one after the last, one cut short, one too long and the
    // empty one, so a match on part of a name would show up.
    for (const char* absent : {"Aaa", "Zeta", "Bet", "betas", ""})
        EXPECT_EQ(Str(TStringsDatabase::FindText(page, absent)), "") << absent;
    EXPECT_EQ(Str(TStringsDatabase::FindText(page + 100, "Alpha")), "");
    EXPECT_EQ(Str(TStringsDatabase::FindText(0, "Alpha")), "");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(TStringsDatabase::FindPage(page)->HasSection("gamma"));
    EXPECT_FALSE(TStringsDatabase::FindPage(page)->HasSection("Gam"));
}

TEST_F(StringsDb, LoadFailuresShowABoxAndGiveZero)
{
    // Called before StartAssets on purpose, to reach the branch without an asset manager.
    EXPECT_EQ(TStringsDatabase::Load("Misc_Strings", true), 0);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Misc_Strings_UK.txt", "TStringsDatabase::Load(Misc_Strings_UK.txt):\nAssetManager not initialized."}}));

    StartAssets();
    EXPECT_EQ(TStringsDatabase::GetPage("Missing_Strings"), 0);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Missing_Strings_UK.txt", "TStringsDatabase::Load(Missing_Strings_UK.txt): File not found."}}));
    // The 0 from a failed load can be passed on to SetSection, which answers with its bad handle
    // message.
    EXPECT_EQ(Str(TStringsDatabase::SetSection(0, "STR_Yes")), "TStringsDatabase::SetSection(0,STR_Yes):\nBad Handle.");
}

TEST_F(StringsDb, OversizedPagesAreRefusedWithOneLogLine)
{
    // The section line is 10 bytes long, so this page is 10 bytes over the limit and the next one
    // exactly at it. The padding is blanks, which add no words.
    Page("Big_Strings_UK.txt", "STR_A \"a\"\n" + std::string(size_t(TSTRINGS_PAGE_MAX_BYTES), ' '));
    Page("Full_Strings_UK.txt", "STR_A \"a\"\n" + std::string(size_t(TSTRINGS_PAGE_MAX_BYTES) - 10, ' '));
    StartAssets();
    EXPECT_EQ(TStringsDatabase::GetPage("Big_Strings"), 0);
    EXPECT_TRUE(Boxes().empty());
    // The refusal is a plain log line and not a box, so the log is searched directly.
    const std::string log = m_Log.Read("dbg.txt");
    EXPECT_NE(log.find("Big_Strings_UK.txt): page of"), std::string::npos) << log;
    const int32_t full = TStringsDatabase::GetPage("Full_Strings");
    ASSERT_GT(full, 0) << "a page of the largest size still loads";
    EXPECT_EQ(Str(TStringsDatabase::SetSection(full, "str_a")), "a");
}

// A page of many short words: every key is found at its own place, however the
// sections are laid out between comments and blank lines.
TEST_F(StringsDb, EveryWordOfALargePageIsFound)
{
    std::string text = "# header comment\n";
    const int n = 20000;
    // Each third word has a string; the others are followed by a blank line and a comment. Here k0
    // gets "t0", while k1 and k2 stay empty.
    for (int i = 0; i < n; ++i)
        text += "k" + std::to_string(i) + (i % 3 == 0 ? " \"t" + std::to_string(i) + "\"\n" : "\n\n// gap\n");
    const int32_t h = TStringsDatabase::AddPage("Large_UK.txt", Text(text))->m_iHandle;
    // The count equals the number of words, so nothing inside a comment became a section.
    ASSERT_EQ(TStringsDatabase::FindPage(h)->Count(), n);
    EXPECT_LE(sizeof(TStringSectionEntry), 32u) << "one entry a word must stay small";
    // The step of 7 shares no factor with 3, so the sample meets both kinds of word: K0 and K21
    // have text, K7 and K14 do not.
    for (int i = 0; i < n; i += 7)
    {
        const std::string key = "K" + std::to_string(i);
        const TString got = TStringsDatabase::SetSection(h, key.c_str());
        if (i % 3 == 0)
            EXPECT_EQ(Str(got), "t" + std::to_string(i)) << key;
        else
            EXPECT_EQ(Str(got), Empty(key)) << key;
    }

    // Many sections of one key: the first in the file answers, found without walking them all.
    std::string same;
    // All these sections compare equal, so a halving search may land on any of them and must still
    // come back to the first.
    for (int i = 0; i < n; ++i)
        same += "dup \"d" + std::to_string(i) + "\" ";
    const int32_t d = TStringsDatabase::AddPage("Same_UK.txt", Text(same + "zz \"z\""))->m_iHandle;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Str(TStringsDatabase::SetSection(d, "DUP")), "d0");
    EXPECT_EQ(Str(TStringsDatabase::SetSection(d, "zz")), "z");
    Boxes();
}

TEST_F(StringsDb, QuotesOverALineEnd)
{
    // The string runs over one line end; the file ends right after it, so exactly one line is open at
    // a line feed.
    Page("Quotes_UK.txt", "STR_One \"plain\"\nSTR_TwoLines \"the first line of it\nand the second\"");
    Page("Open_UK.txt", "STR_Fine \"ok\"\nSTR_Open \"never closed\n");
    // The check counts quotes line by line: the closing line of a two-line string holds an odd number
    // of quotes too, so it is reported as well.
    Page("Odd_UK.txt", "K \"a\nb\" L \"c\"\nM \"d\"\n");
    StartAssets();

    const int32_t h = TStringsDatabase::Load("Quotes", true);
    ASSERT_GT(h, 0);
    // The box shows only the first 28 characters of the line: 14 up to and including the quote,
    // then "the first line".
    const std::string reported = std::string("STR_TwoLines \"the first line of it").substr(0, 28);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{DB_CAPTION, "TStringDatabasePage::TStringDatabasePage(Quotes_UK.txt,TBuffer):\n"
                                                      "A quote extends over two lines.\nLine:<" +
                                                          reported + ">"}}));
    // The check only reports. The page is loaded all the same, and its text keeps the line break.
    EXPECT_EQ(Str(TStringsDatabase::SetSection(h, "STR_TwoLines")), "the first line of it\nand the second");

    const std::string odd = "TStringDatabasePage::TStringDatabasePage(Odd_UK.txt,TBuffer):\nA quote extends over two lines.\nLine:<";
    const int32_t h2 = TStringsDatabase::Load("Odd", true);
    // The first line holds one quote and the second three, both odd, so there are two boxes; the
    // third line holds two and is left out.
    EXPECT_EQ(Boxes(), (std::vector<Box>{{DB_CAPTION, odd + "K \"a>"}, {DB_CAPTION, odd + "b\" L \"c\">"}}));
    EXPECT_EQ(Str(TStringsDatabase::SetSection(h2, "k")), "a\nb");
    EXPECT_EQ(Str(TStringsDatabase::SetSection(h2, "M")), "d");

    // Without loaded pages, the handle below must come from a new load.
    TStringsDatabase::UnloadAll();
    EXPECT_GT(TStringsDatabase::Load("Quotes", false), 0);
    EXPECT_TRUE(Boxes().empty()) << "no check asked for";

    // An unterminated quote at the end of the file is the tokenizer's fatal error.
    EXPECT_THROW(TStringsDatabase::Load("Open", false), ErrorException);
    // The page that threw must not stay listed, or a later lookup by name would find it half
    // built.
    EXPECT_EQ(TStringsDatabase::FindPageByName("Open_UK.txt"), nullptr);
}

TEST_F(StringsDb, StringArrays)
{
    Page("Keys_UK.txt", "KEY_A \"a\" KEY_B \"b\"\nKEY_C \"c\"\n");
    Page("Stops_UK.txt", "KEY_A \"a\" OTHER \"o\" KEY_B \"b\"");
    Page("Twice_UK.txt", "K \"1\" \"2\"");
    StartAssets();

    // Results follow the order of this array and not of the file: key_b comes first here, so entry
    // 0 is "b". KEY_Z is not in the page, and its entry stays empty.
    const char* const keys[] = {"key_b", "KEY_A", "KEY_Z"};
    TStringArray* a = TStringsDatabase::LoadStringArray("Keys", keys, 3);
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ(Str((*a)[0]), "b");
    EXPECT_EQ(Str((*a)[1]), "a");
    EXPECT_TRUE((*a)[2].IsEmpty());
    // Both ends of the index range are checked; an index outside it throws.
    EXPECT_THROW((*a)[3], ErrorException);
    EXPECT_THROW((*a)[-1], ErrorException);

    // Reading stops at the string after a word that no key wants.
    TStringArray* s = TStringsDatabase::LoadStringArray("Stops", keys, 3);
    EXPECT_EQ(Str((*s)[1]), "a");
    EXPECT_TRUE((*s)[0].IsEmpty());

    // Two keys naming one word take consecutive strings.
    const char* const same[] = {"K", "k"};
    TStringArray* t = TStringsDatabase::LoadStringArray("Twice", same, 2);
    EXPECT_EQ(Str((*t)[0]), "1");
    EXPECT_EQ(Str((*t)[1]), "2");

    TStringsDatabase::FreeStringArray(a);
    TStringsDatabase::FreeStringArray(a);  // no longer listed: left alone
    TStringsDatabase::FreeStringArray(nullptr);

    // Caught by hand because the text of the exception is compared too. Unlike GetPage, which
    // gives 0 for a missing page, this call throws.
    try
    {
        TStringsDatabase::LoadStringArray("Absent", keys, 3);
        ADD_FAILURE() << "a missing page must be fatal";
    }
    catch (const ErrorException& e)
    {
        EXPECT_STREQ(e.GetText(), "Application Exception:\nAssetMgr_PriorityCombined::Get : Asset not found 'Absent_UK.txt'\n\n");
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StringsDb, BadPageTextIsFatal)
{
    const std::string longKey(1025, 'K');
    // Two ways to fail while the page is being built: a quote that is never closed, and a word of
    // 1025 characters.
    for (const std::string& text : {std::string("K \"open"), longKey + " \"v\""})
    {
        // Cut to 20 characters, since the long key would flood the failure message.
        SCOPED_TRACE(text.substr(0, 20));
        EXPECT_THROW(TStringsDatabase::AddPage("Bad_UK.txt", Text(text)), ErrorException);
        EXPECT_EQ(TStringsDatabase::FindPageByName("Bad_UK.txt"), nullptr);
    }
}

// The repository's demo pages load and answer the keys the game looks up first.
TEST_F(StringsDb, DemoPagesRead)
{
    const std::filesystem::path demo = std::filesystem::path(BKN_SOURCE_DIR) / "assets" / "text";
    ASSERT_TRUE(std::filesystem::is_directory(demo)) << demo;
    for (const auto& entry : std::filesystem::directory_iterator(demo))
    {
        // Read in binary mode, so the copy in the scratch game folder has the same bytes as the
        // demo page.
        std::ifstream in(entry.path(), std::ios::binary);
        m_Game.Write("assets/text/" + entry.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    StartAssets();
    for (const char* language : {"UK", "US"})
    {
        SCOPED_TRACE(language);
        TStringsDatabase::SetLanguage(language);
        const int32_t h = TStringsDatabase::GetPage("Misc_Strings");
        ASSERT_GT(h, 0);
        for (const char* key : {"STR_Yes", "STR_No", "STR_GameAutoSaved", "STR_NetJoiningServer"})
            EXPECT_FALSE(Str(TStringsDatabase::SetSection(h, key)).empty()) << key;
        // This is what proves the keys are present: for an absent key SetSection returns its
        // message, which is not empty either, but it also shows a box.
        EXPECT_TRUE(Boxes().empty());
    }
}
