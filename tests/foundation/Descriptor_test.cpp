/*
 * Feeds short keyword texts through the tokenizer into bound variables and checks both the values
 * stored and the exact error text. Bindings are made on the heap, gathered in a TPtrList and
 * handed to ReadDescriptor, which writes through the pointers they carry. The list is expected to
 * be empty after a reading, whether it succeeds or fails, so another reading needs new bindings.
 * The last test takes the same path by asset name instead of from a ready tokenizer.
 */
#include "library/foundation/Descriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

namespace
{
// The size leaves out the string's terminating zero, so the end of the text is given by the
// buffer's size alone.
TBuffer Text(const std::string& s) { return TBuffer(s.data(), static_cast<int32_t>(s.size())); }

// Everything a descriptor can fill, with recognisable defaults.
struct Targets
{
    // -1 marks a number that was not written, which tells an untouched target from one set to 0.
    int32_t width = -1;
    int32_t height = -1;
    int32_t alt[2] = {-1, -1};
    float scale[3] = {-1.0f, -1.0f, -1.0f};
    TString names[2];
    // One slot more than the FLAGS binding covers (3), so a write past the count shows in
    // flags[3].
    bool flags[4] = {false, false, false, false};
    TPtrList ints;
    // Each item is one block of three floats, so two points give two items.
    TPtrList vecs;

    // The lists hold void*, so each item has to be cast back to the type it was allocated as: a
    // single int32_t for delete, a float array for delete[].
    ~Targets()
    {
        for (void* p : ints)
            delete static_cast<int32_t*>(p);
        for (void* p : vecs)
            delete[] static_cast<float*>(p);
    }
    std::vector<int32_t> IntList() const
    {
        std::vector<int32_t> v;
        for (void* p : ints)
            v.push_back(*static_cast<int32_t*>(p));
        return v;
    }
    // Flattens the triples in list order, so two points come out as six floats.
    std::vector<float> VecList() const
    {
        std::vector<float> v;
        for (void* p : vecs)
            for (int i = 0; i < 3; ++i)
                v.push_back(static_cast<float*>(p)[i]);
        return v;
    }
};

// Every binding the tests use, in this order.
void BindAll(Targets& t, TPtrList& b)
{
    // Init returns the binding itself, which lets new, Init and Append be chained. For the
    // keywords with targets, the last argument is how many values must follow.
    b.Append((new TTokenBinding)->InitInt("WIDTH", &t.width, 1));
    b.Append((new TTokenBinding)->InitInt("HEIGHT", &t.height, 1));
    b.Append((new TTokenBinding)->InitIntAlt("ALT", t.alt, 2));
    b.Append((new TTokenBinding)->InitFloat("SCALE", t.scale, 3));
    b.Append((new TTokenBinding)->InitString("NAMES", t.names, 2));
    b.Append((new TTokenBinding)->InitBool("FLAGS", t.flags, 3));
    b.Append((new TTokenBinding)->InitIntList("LIST", &t.ints, 3));
    // The count is in triples here: 2 asks for six numbers.
    b.Append((new TTokenBinding)->InitVec3List("POINTS", &t.vecs, 2));
    // With false, reading goes on after the keyword; with true, it stops there.
    b.Append((new TTokenBinding)->InitSkipOrEnd("SKIP", false));
    b.Append((new TTokenBinding)->InitSkipOrEnd("END", true));
}

// The token is empty when the value is missing, either because the text ended or because a comma
// stands in its place, as in "WIDTH , 3".
std::string LexError(int line, const std::string& token, const std::string& text)
{
    return "Application Exception:\nError! Line: " + std::to_string(line) + ":\nCurrent Line:" + token + "\nFile Data:\n" + text + "\n\n";
}

// Reads the text with every binding; returns the fatal error's text, or "" when it read.
std::string Read(const std::string& text, Targets& t, TPtrList& bindings)
{
    BindAll(t, bindings);
    try
    {
        // The tokenizer is built inside the try, so an error raised while it is set up or during
        // the reading comes back as text.
        TLex lex(Text(text));
        ReadDescriptor(lex, bindings);
    }
    catch (const ErrorException& e)
    {
        return e.GetText();
    }
    return "";
}
}  // namespace

TEST(Descriptor, KeywordRules)
{
    struct Case
    {
        std::string text;
        std::string error;  // "" when the text reads
        // Runs after a failed reading too, so it can check what was stored before the error.
        std::function<void(const Targets&)> check;
    };
    const auto none = [](const Targets&) {};
    // Between entries, commas, stray numbers, strings, semicolons and braces are passed over, but
    // the values of a keyword must follow it directly and be of the right kind: "SCALE 3" fails
    // because 3 has no decimal point. A keyword is good for one use, so a second WIDTH is reported
    // as unknown, just like a keyword without a binding or in the wrong case.
    const std::vector<Case> cases = {
        {"WIDTH 3 HEIGHT 4", "",
         [](const Targets& t) {
             EXPECT_EQ(t.width, 3);
             EXPECT_EQ(t.height, 4);
         }},
        {"HEIGHT -0x10 # WIDTH 9\n// WIDTH 8\n", "",
         [](const Targets& t) {
             // A sign may precede a hexadecimal number: -(1 * 16 + 0) = -16. Both comment styles
             // hide the WIDTH entries behind them.
             EXPECT_EQ(t.height, -16);
             EXPECT_EQ(t.width, -1) << "keywords missing from the text leave their targets alone";
         }},
        {"WIDTH 3 , HEIGHT 4", "", [](const Targets& t) { EXPECT_EQ(t.height, 4); }},
        {"12 \"x\" ; { WIDTH 5 }", "", [](const Targets& t) { EXPECT_EQ(t.width, 5); }},
        {"WIDTH = 3", LexError(1, "=", "WIDTH = 3"), none},
        {"WIDTH , 3", LexError(1, "", "WIDTH , 3"), none},
        {"SCALE 3 1.0 1.0", LexError(1, "3", "SCALE 3 1.0 1.0"), none},
        {"SCALE 1.5 -.25\n2", LexError(2, "2", "SCALE 1.5 -.25\n2"), none},
        {"WIDTH 3 WIDTH 4", "Application Exception:\nUnknown token found: WIDTH\n", none},
        {"DEPTH 2", "Application Exception:\nUnknown token found: DEPTH\n", none},
        {"width 3", "Application Exception:\nUnknown token found: width\n", none},
        {"SCALE 1.5 -.25 +2.", "",
         [](const Targets& t) {
             EXPECT_EQ(t.scale[0], 1.5f);
             // Digits may be missing on either side of the point, as in -.25 and +2.
             EXPECT_EQ(t.scale[1], -0.25f);
             EXPECT_EQ(t.scale[2], 2.0f);
         }},
        {"SCALE 1" + std::string(60, '0') + ".0 -1" + std::string(300, '0') + ". 1.0", "",
         [](const Targets& t) {
             // 1e60 and -1e300 would fit a double but not a float, whose largest value is about
             // 3.4e38, so they become infinities that keep their sign.
             EXPECT_EQ(t.scale[0], HUGE_VALF) << "beyond the float range";
             EXPECT_EQ(t.scale[1], -HUGE_VALF);
         }},
        {"ALT 7 010", "",
         [](const Targets& t) {
             EXPECT_EQ(t.alt[0], 7);
             // The leading zero makes 010 octal: 1 * 8 + 0 = 8.
             EXPECT_EQ(t.alt[1], 8);
         }},
        {"NAMES \"car one\" \"\"", "",
         [](const Targets& t) {
             EXPECT_EQ(t.names[0], TString("car one"));
             EXPECT_TRUE(t.names[1].IsEmpty());
         }},
        {"NAMES \"a\" b", LexError(1, "b", "NAMES \"a\" b"), none},
        {"FLAGS 0 1 -3", "",
         [](const Targets& t) {
             EXPECT_FALSE(t.flags[0]);
             EXPECT_TRUE(t.flags[1]);
             // Nonzero numbers count as true, negative ones included.
             EXPECT_TRUE(t.flags[2]);
             EXPECT_FALSE(t.flags[3]) << "only count values are written";
         }},
        {"LIST 9 7 8", "", [](const Targets& t) { EXPECT_EQ(t.IntList(), (std::vector<int32_t>{9, 7, 8})); }},
        {"LIST 9 7", LexError(1, "", "LIST 9 7"), none},
        {"POINTS 1.0 2.0 3.0 4.5 5.5 6.5", "",
         [](const Targets& t) { EXPECT_EQ(t.VecList(), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.5f, 5.5f, 6.5f})); }},
        {"POINTS 1.0 2.0 3.0 4.5 5.5", LexError(1, "", "POINTS 1.0 2.0 3.0 4.5 5.5"),
         [](const Targets& t) { EXPECT_EQ(t.VecList().size(), 3u) << "a triple that fails is not appended"; }},
        {"SKIP 5 WIDTH 3", "", [](const Targets& t) { EXPECT_EQ(t.width, 3); }},
        {"WIDTH 3 END HEIGHT 4 DEPTH 1", "",
         [](const Targets& t) {
             // DEPTH has no binding, yet it raises no error because it stands after END.
             EXPECT_EQ(t.width, 3);
             EXPECT_EQ(t.height, -1) << "reading stops after the end keyword";
         }},
        {"SKIP SKIP", "Application Exception:\nUnknown token found: SKIP\n", none},
        {"", "", none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("text: " + c.text);
        // Fresh targets for each case; their destructor frees the list items this case produced.
        Targets t;
        TPtrList bindings;
        EXPECT_EQ(Read(c.text, t, bindings), c.error);
        c.check(t);
        // The reader frees every binding in all cases (the leak checker sees any it forgets).
        EXPECT_EQ(bindings.Count(), 0);
        // The count alone would not show links left pointing at freed nodes.
        EXPECT_EQ(bindings.Head(), nullptr);
        EXPECT_EQ(bindings.Tail(), nullptr);
    }
}

TEST(Descriptor, ReadsFromTheTokenizersCurrentPlace)
{
    int32_t width = 0;
    TPtrList bindings;
    bindings.Append((new TTokenBinding)->InitInt("WIDTH", &width, 1));
    TLex lex(Text("HEADER 1 WIDTH 6"));
    // Steps over HEADER and 1. HEADER has no binding, so reading from the start would fail with an
    // unknown token.
    lex.NextToken();
    lex.NextToken();
    ReadDescriptor(lex, bindings);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(lex.m_iTokenType, TLEX_END);

    // A second reading on the same tokenizer after an end keyword carries on from there.
    int32_t a = 0, b = 0;
    bindings.Append((new TTokenBinding)->InitInt("A", &a, 1));
    bindings.Append((new TTokenBinding)->InitSkipOrEnd("STOP", true));
    TLex two(Text("A 1 STOP A 2"));
    ReadDescriptor(two, bindings);
    // The first reading freed the binding for A, so the second needs a new one. Binding it to b
    // keeps the results apart: a takes the 1 before STOP, b the 2 after it.
    bindings.Append((new TTokenBinding)->InitInt("A", &b, 1));
    ReadDescriptor(two, bindings);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(Descriptor, BadBindingTypeAborts)
{
    for (int32_t type : {0, 10, -1})
    {
        SCOPED_TRACE(type);
        int32_t v = 0;
        TPtrList bindings;
        TTokenBinding* b = (new TTokenBinding)->InitInt("V", &v, 1);
        // Only the type is spoiled, so the abort can come from nothing else. The reader frees the
        // binding, so b must not be used after the call.
        b->m_iType = type;
        bindings.Append(b);
        TLex lex(Text("V 1"));
        try
        {
            ReadDescriptor(lex, bindings);
            ADD_FAILURE() << "no abort";
        }
        catch (const ErrorException& e)
        {
            EXPECT_STREQ(e.GetText(), "Application Exception:\nAbort!\n\n");
        }
        EXPECT_EQ(bindings.Count(), 0);
        EXPECT_EQ(v, 0);
    }
}

// By name through the asset manager, from a game folder's asset tree.
TEST(Descriptor, ReadsAssetsByName)
{
    // Declared before the environment guards, so the folders outlive them.
    TempDir game, user;
    ScopedEnv gameEnv("BKN_GAME_DIR", game.Path().c_str());
    ScopedEnv userEnv("BKN_USER_DIR", user.Path().c_str());
    game.Write("assets/cars/Car_Desc.txt", "# a car\nWIDTH 3\nNAMES \"Van\" \"Big van\"\nSCALE 0.5 1.5 -2.0\n");
    game.Write("assets/cars/Broken.txt", "WIDTH 3\nNAMES \"Van");
    AssetMgr_Create();
    AssetMgr_AddStandardSources("");

    {
        Targets t;
        TPtrList bindings;
        BindAll(t, bindings);
        // Found by file name alone and without regard to case, though the file is
        // cars/Car_Desc.txt below the assets folder.
        ReadDescriptorFile("car_desc.TXT", bindings);
        EXPECT_EQ(bindings.Count(), 0);
        EXPECT_EQ(t.width, 3);
        EXPECT_EQ(t.names[1], TString("Big van"));
        EXPECT_EQ(t.scale[2], -2.0f);
    }
    const struct
    {
        const char* name;
        std::string error;
    } failures[] = {
        {"Missing.txt", "Application Exception:\nAssetMgr_PriorityCombined::Get : Asset not found 'Missing.txt'\n\n"},
        {"Broken.txt", LexError(2, "NAMES", "WIDTH 3\nNAMES \"Van")},
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.name);
        Targets t;
        TPtrList bindings;
        BindAll(t, bindings);
        try
        {
            ReadDescriptorFile(f.name, bindings);
            ADD_FAILURE() << "no error";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ(std::string(e.GetText()), f.error);
        }
        EXPECT_EQ(bindings.Count(), 0) << "bindings are freed on a fatal error too";
    }
    AssetMgr_Destroy();
}
