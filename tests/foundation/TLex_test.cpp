/*
 * Checks TLex by feeding it small texts and comparing its tokens, values, line numbers and error
 * texts with tables. A new lexer already stands on its first token, so the tests look at the
 * current token first and call NextToken afterwards. Scan collects a whole text as Tok values,
 * while ErrorOf and LexErrorText give the actual and the expected error text. The later tests
 * cover saved positions, the context text and the progress hook, a static member that has to be
 * cleared again after use.
 */
#include "library/foundation/TLex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "library/foundation/Random.h"
#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

namespace
{
// The length is passed separately, so NUL bytes inside a text, as the random test produces, do not
// end it early.
TBuffer Text(const std::string& s) { return TBuffer(s.data(), static_cast<int32_t>(s.size())); }

// A copy of the lexer's current token, kept because m_iTokenType and m_Token change with the next
// scan.
struct Tok
{
    int32_t type;
    std::string text;
    bool operator==(const Tok& o) const { return type == o.type && text == o.text; }
};

// GoogleTest finds this operator through the argument type and prints readable tokens when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << "{" << t.type << ", \"" << t.text << "\"}"; }

// Every token up to and including the end marker.
std::vector<Tok> Scan(const std::string& s, bool hashOff = false)
{
    TLex lex(Text(s), hashOff);
    std::vector<Tok> out;
    for (;;)
    {
        out.push_back({lex.m_iTokenType, lex.m_Token});
        // Leaving here matters: another NextToken at the end marker would raise an error.
        if (lex.m_iTokenType == TLEX_END)
            return out;
        lex.NextToken();
    }
}

// The whole text an ErrorException carries for a lexical error; the fatal error cuts its message.
std::string LexErrorText(int line, const std::string& token, const std::string& data)
{
    const std::string msg = "Error! Line: " + std::to_string(line) + ":\nCurrent Line:" + token + "\nFile Data:\n" + data + "\n";
    // Only the message is cut to the limit; the prefix and the final line feed are added
    // afterwards and do not count towards it.
    return "Application Exception:\n" + msg.substr(0, DBG_ERROR_MESSAGE_MAX) + "\n";
}

// Runs f and gives back the text of the ErrorException it raises. Other exception types pass
// through. The marker returned when nothing was raised matches no text LexErrorText can build, so
// a missing error shows up as a mismatch.
template <typename F>
std::string ErrorOf(F&& f)
{
    try
    {
        f();
    }
    catch (const ErrorException& e)
    {
        return e.GetText();
    }
    return "<no error>";
}

const Tok END{TLEX_END, ""};
Tok I(const char* s) { return {TLEX_INTEGER, s}; }
Tok R(const char* s) { return {TLEX_REAL, s}; }
Tok S(const char* s) { return {TLEX_STRING, s}; }
Tok W(const char* s) { return {TLEX_WORD, s}; }
// A single character is its own token type and has no text. The cast makes the type signed
// whatever the platform's char is: '\xE9' becomes -23.
Tok C(char c) { return {static_cast<int8_t>(c), ""}; }
}  // namespace

TEST(TLexTokens, TokenTable)
{
    struct Case
    {
        std::string text;
        bool hashOff;
        std::vector<Tok> tokens;  // ends with END, or with the last good token before one that raises
    };
    // A number takes one point and no exponent: "1.2.3" splits into 1.2, a lone '.' and 3, and
    // "1e5" into 1 and the word e5. A sign may be followed directly by the point, so "-.5" is one
    // real. The flag turns off only '#' comments; "//" still starts one.
    const std::vector<Case> cases = {
        {"", false, {END}},
        {" \t\r\n\v\f", false, {END}},
        {"# note", false, {END}},
        {"# note", true, {C('#'), W("note"), END}},
        {"a // note\nb", false, {W("a"), W("b"), END}},
        {"a // note\nb", true, {W("a"), W("b"), END}},
        {"a/b /", false, {W("a"), C('/'), W("b"), C('/'), END}},
        {"-12", false, {I("-12"), END}},
        {"+3.5", false, {R("+3.5"), END}},
        {"1.2.3", false, {R("1.2"), C('.'), I("3"), END}},
        {"0x1F 0x 0X1fg", false, {I("0x1F"), I("0x"), I("0X1f"), W("g"), END}},
        {"1e5", false, {I("1"), W("e5"), END}},
        {"-.5 5. - 5 +", true, {R("-.5"), R("5."), I("-"), I("5")}},  // then the sign at the end raises
        {"12abc", false, {I("12"), W("abc"), END}},
        {"abc-def.txt", false, {W("abc-def.txt"), END}},
        {"_name", false, {C('_'), W("name"), END}},
        {"=value @at x=1", false, {W("=value"), W("@at"), W("x=1"), END}},
        {"\"hello world\" \"\"", false, {S("hello world"), S(""), END}},
        {"\"a # b // c\"", false, {S("a # b // c"), END}},
        {"\"no\\\"escape\"", false, {S("no\\"), W("escape")}},  // no escapes; then the quote at the end raises
        {"{ } , ; .", false, {C('{'), C('}'), C(','), C(';'), C('.'), END}},
        {"\xE9t\xE9", false, {C('\xE9'), W("t"), C('\xE9'), END}},
        {"KEY\r\n\"v\"\r\n", false, {W("KEY"), S("v"), END}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("text: " + c.text);
        // Rows that end in an error cannot go through Scan, which would throw before returning its
        // tokens.
        if (c.tokens.back().type == TLEX_END)
        {
            EXPECT_EQ(Scan(c.text, c.hashOff), c.tokens);
            continue;
        }
        TLex lex(Text(c.text), c.hashOff);
        // Stops one short of the last token, so that one is still current when the next read is
        // expected to raise.
        for (size_t i = 0; i + 1 < c.tokens.size(); ++i)
        {
            // The extra parentheses keep the preprocessor from splitting the macro argument at the
            // comma inside the braces.
            EXPECT_EQ((Tok{lex.m_iTokenType, lex.m_Token}), c.tokens[i]) << "token " << i;
            lex.NextToken();
        }
        EXPECT_EQ((Tok{lex.m_iTokenType, lex.m_Token}), c.tokens.back());
        EXPECT_THROW(lex.NextToken(), ErrorException);
    }
}

TEST(TLexTokens, LineCounting)
{
    // Line feeds in blanks and after comments count; those inside a string do not.
    TLex lex(Text("a\n# c\n// c\nb \"x\ny\" c\nd"));
    std::vector<std::pair<std::string, int>> seen;
    while (lex.m_iTokenType != TLEX_END)
    {
        seen.emplace_back(lex.m_Token, lex.m_iLine);
        lex.NextToken();
    }
    const std::vector<std::pair<std::string, int>> want = {{"a", 1}, {"b", 4}, {"x\ny", 4}, {"c", 4}, {"d", 5}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(lex.m_iLine, 5);

    // The constructor's first scan crosses all four line feeds, taking the count from 1 to 5.
    TLex blanks(Text("\n\n  # only comments\n\n"));
    EXPECT_EQ(blanks.m_iTokenType, TLEX_END);
    EXPECT_EQ(blanks.m_iLine, 5);
}

TEST(TLexValues, IntegerConversion)
{
    // The prefix picks the base: "0777" is octal, 7*64 + 7*8 + 7 = 511, and "08" stops at the 8,
    // leaving 0. Values out of range are clamped, not wrapped, so "0xFFFFFFFF" gives INT32_MAX
    // rather than -1.
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-12", -12},
        {"010", 8},
        {"0777", 511},
        {"08", 0},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0x", 0},
        {"-", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"0xFFFFFFFF", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-0x80000000", INT32_MIN},
    };
    for (const auto& [text, want] : cases)
    {
        SCOPED_TRACE(text);
        // The extra word shows that GetInt consumes exactly one token. The blank is needed: "0"
        // joined to "x" would read as the hexadecimal prefix.
        TLex lex(Text(std::string(text) + " x"));
        ASSERT_EQ(lex.m_iTokenType, TLEX_INTEGER);
        EXPECT_EQ(lex.GetInt(), want);
        EXPECT_TRUE(lex.IsWord("x")) << "GetInt moves on to the next token";
    }
}

TEST(TLexValues, RealConversion)
{
    // 400 digits exceed the range of a double, about 1.8e308, so the result is an infinity with
    // the text's sign. 400 zeros before the 1 put the value below the smallest subnormal, so it
    // becomes 0.
    const std::string manyOnes(400, '1');
    const std::string manyZeros(400, '0');
    const std::vector<std::pair<std::string, double>> cases = {
        {"-.5", -0.5},
        {"5.", 5.0},
        {"+3.5", 3.5},
        {"0.1", 1.0 / 10.0},  // division is correctly rounded, as the conversion must be
        {"-123.25", -123.25},
        {"3.14159265358979323846264338327950288", 3.141592653589793},
        {"0.000000000000000000000000000000000000000000001", 1e-45},
        {manyOnes + ".0", HUGE_VAL},
        {"-" + manyOnes + ".", -HUGE_VAL},
        {"0." + manyZeros + "1", 0.0},
        {"-.", 0.0},
    };
    for (const auto& [text, want] : cases)
    {
        SCOPED_TRACE(text);
        TLex lex(Text(text));
        ASSERT_EQ(lex.m_iTokenType, TLEX_REAL);
        // Compared exactly, without a tolerance, so a result one unit off in the last place fails.
        // Zeros of either sign compare equal.
        EXPECT_EQ(lex.GetFloat(), want);
        EXPECT_EQ(lex.m_iTokenType, TLEX_END);
    }
    // 2.5 has an exact binary form, so this comparison holds at any floating-point precision.
    TLex real(Text("2.5"));
    EXPECT_EQ(real.GetReal(), 2.5);
}

// Reads "-.5" and "1234.5" with the process's numeric locale switched to one that writes a comma.
static void ExpectRealsUnderCurrentLocale()
{
    TLex lex(Text("-.5 1234.5"));
    EXPECT_EQ(lex.GetFloat(), -0.5);
    EXPECT_EQ(lex.GetFloat(), 1234.5);
}

TEST(TLexValues, RealsIgnoreACommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the returned storage.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR"};
    const char* got = nullptr;
    // A name that is not installed gives null and leaves the current locale unchanged, so trying
    // the names in turn is harmless.
    for (const char* name : commaLocales)
        if ((got = std::setlocale(LC_NUMERIC, name)) != nullptr)
            break;

    std::filesystem::path made;
    if (!got)
    {
        // None installed: compile one into a scratch folder from the system's definitions.
        made = std::filesystem::path(SystemTempFolder()) / ("tlex_locale_" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (made / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
        {
            // The C library looks for compiled locales in this folder, so the variable has to be
            // set before setlocale is called.
            setenv("LOCPATH", made.c_str(), 1);
            got = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        }
    }
    if (got)
    {
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        // The locale really does break the C library's conversion, so the check below means something.
        EXPECT_EQ(std::strtod("1234.5", nullptr), 1234.0);
        ExpectRealsUnderCurrentLocale();
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    if (!made.empty())
        std::filesystem::remove_all(made);
    // GTEST_SKIP returns from the test, so it has to follow the cleanup.
    if (!got)
        GTEST_SKIP() << "no comma locale available; the exact-value checks of RealConversion still hold";
}

TEST(TLexErrors, TypedReadsRefuseOtherTokens)
{
    struct Case
    {
        const char* text;
        int which;  // 0 GetInt, 1 GetFloat, 2 GetString, 3 GetWord
    };
    // Each reader accepts just its own token type: GetFloat refuses the integer "1" instead of
    // widening it, and GetInt refuses "3.0". The empty text checks a read at the end marker.
    const Case cases[] = {
        {"1", 1}, {"3.0", 0}, {"word", 0}, {"\"s\"", 3}, {"word", 2}, {"1", 2}, {";", 3}, {"", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TLex lex(Text(c.text));
        // Taken before the failing read, since the error text names the token the lexer stood on.
        const std::string token = lex.m_Token;
        const std::string err = ErrorOf([&] {
            switch (c.which)
            {
            case 0: lex.GetInt(); break;
            case 1: lex.GetFloat(); break;
            case 2: lex.GetString(); break;
            default: lex.GetWord(); break;
            }
        });
        EXPECT_EQ(err, LexErrorText(1, token, c.text));
    }
}

// Outside texts that must raise the lexical error without reading past the buffer (the buffers are
// exactly as long as the text, so the address checker sees any overrun).
TEST(TLexErrors, CorruptTexts)
{
    const std::string longWord(1025, 'w');
    const std::string longString = "\"" + std::string(1025, 's') + "\"";
    const std::string longNumber(1025, '7');
    struct Case
    {
        std::string name;
        std::string text;
        int tokensBefore;  // good tokens read before the bad one
        int line;
        std::string token;  // current token when the error is raised
    };
    const std::vector<Case> cases = {
        {"unterminated quoted string", "NAME \"open\nstring", 1, 1, "NAME"},
        {"quote as the last character", "NAME \"", 1, 1, "NAME"},
        {"sign as the last character", "A\n-", 1, 2, "A"},
        {"1,025-character word", "A " + longWord, 1, 1, "A"},
        {"1,025-character string", "A\n" + longString, 1, 2, "A"},
        {"1,025-digit number", longNumber, 0, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string err = ErrorOf([&] {
            // Built inside the lambda because the constructor itself raises when the first token
            // is bad, as with the long number; the current token is then still empty.
            TLex lex(Text(c.text));
            for (int i = 0; i < c.tokensBefore; ++i)
                lex.NextToken();
        });
        EXPECT_EQ(err, LexErrorText(c.line, c.token, c.text));
    }

    // 1,024 characters is the longest token that reads.
    const std::string longest(1024, 'w');
    TLex lex(Text(longest));
    EXPECT_EQ(lex.m_iTokenType, TLEX_WORD);
    EXPECT_EQ(std::string(lex.m_Token), longest);
}

TEST(TLexErrors, NextTokenAfterTheEnd)
{
    TLex lex(Text("last"));
    // Reading the only word moves on to the end marker, whose text is empty, so the error below
    // names an empty token.
    EXPECT_EQ(lex.GetWord(), TString("last"));
    EXPECT_EQ(lex.m_iTokenType, TLEX_END);
    EXPECT_EQ(ErrorOf([&] { lex.NextToken(); }), LexErrorText(1, "", "last"));
}

// Random bytes, including NULs and quotes, either tokenize to the end or raise the lexical error.
TEST(TLexErrors, RandomBytesNeverOverrun)
{
    rnd_Seed(1234);
    // The alphabet holds a NUL of its own, so its length comes from sizeof, less one for the
    // terminator. A hex digit placed right after \xFF would become part of that escape.
    const char alphabet[] = "\"#/-+0x.9aZ_@= \n\t\0\xFF{";
    for (int round = 0; round < 2000; ++round)
    {
        std::string s(static_cast<size_t>(rnd_Rand() % 48), ' ');
        for (char& ch : s)
            ch = alphabet[rnd_Rand() % (sizeof(alphabet) - 1)];
        try
        {
            TLex lex(Text(s), round & 1);
            int guard = 0;
            // A text has at most 47 bytes, so 1,000 scans are far more than it needs. The guard
            // turns a lexer that stops advancing into a failed check instead of a hang.
            while (lex.m_iTokenType != TLEX_END && ++guard < 1000)
                lex.NextToken();
            EXPECT_EQ(lex.m_iTokenType, TLEX_END);
        }
        catch (const ErrorException& e)
        {
            EXPECT_NE(std::string(e.GetText()).find("Error! Line: "), std::string::npos);
        }
    }
}

TEST(TLexPositions, RewindSaveAndRestore)
{
    TLex lex(Text("A 1\nB 2.5\nC \"c\""));
    lex.NextToken();
    lex.NextToken();  // at B, line 2
    TLexPosition atB;
    lex.SavePosition(atB);
    EXPECT_EQ(lex.GetWord(), TString("B"));
    EXPECT_EQ(lex.GetFloat(), 2.5);
    // False means the position was restored; true means it was refused.
    EXPECT_FALSE(lex.RestorePosition(atB));
    EXPECT_TRUE(lex.IsWord("B"));
    EXPECT_EQ(lex.m_iLine, 2);
    lex.NextToken();
    EXPECT_EQ(lex.GetFloat(), 2.5) << "scanning resumes right after the restored token";

    // The same characters in a separate buffer still count as another text, and the refused call
    // leaves the lexer on its own token.
    TLex other(Text("A 1\nB 2.5\nC \"c\""));
    EXPECT_TRUE(other.RestorePosition(atB)) << "a position of another text is refused";
    EXPECT_TRUE(other.IsWord("A"));
    EXPECT_EQ(other.m_iLine, 1);

    lex.Rewind();
    EXPECT_TRUE(lex.IsWord("A"));
    EXPECT_EQ(lex.m_iLine, 1);
    while (lex.m_iTokenType != TLEX_END)
        lex.NextToken();
    lex.Rewind();  // also from the end
    EXPECT_TRUE(lex.IsWord("A"));
}

TEST(TLexPositions, Context)
{
    TLex lex(Text("KEY 1 2 3\nNEXT"));
    // The context is the current token, one blank and the unread rest of the line. That rest
    // starts with its own blank, hence the two after KEY; at NEXT it is empty and only the added
    // blank remains.
    EXPECT_EQ(std::string(lex.GetContext().c_str()), "KEY  1 2 3");
    lex.GetWord();
    EXPECT_EQ(std::string(lex.GetContext().c_str()), "1  2 3");
    while (!lex.IsWord("NEXT"))
        lex.NextToken();
    EXPECT_EQ(std::string(lex.GetContext().c_str()), "NEXT ");

    const std::string longLine = "K" + std::string(2000, 'x');
    TLex wide(Text("A " + longLine));
    // The limit applies to the rest of the line alone, including its leading blank, which leaves
    // TLEX_CONTEXT_MAX - 1 characters of the long word.
    EXPECT_EQ(std::string(wide.GetContext().c_str()), "A  " + longLine.substr(0, TLEX_CONTEXT_MAX - 1));
}

// The buffer form gives the string form's text, cut to the buffer and always terminated.
TEST(TLexPositions, ContextIntoABuffer)
{
    TLex lex(Text("KEY 1 2 3\nNEXT"));
    const std::string whole = lex.GetContext().c_str();
    // The whole text has 10 characters: size 1 holds only the terminator, 10 loses the last
    // character, and 11 is the first size that fits everything.
    for (size_t size : {size_t(1), size_t(2), size_t(4), whole.size(), whole.size() + 1, size_t(64)})
    {
        SCOPED_TRACE(size);
        // One byte more than the size passed on; its '#' must survive, which shows that nothing is
        // written past the end.
        std::string out(size + 1, '#');
        lex.GetContext(out.data(), size);
        EXPECT_EQ(std::string(out.c_str()), whole.substr(0, size - 1));
        EXPECT_EQ(out[size], '#');
    }
}

namespace
{
// The hook is a plain function without arguments, so its count has to live outside the test, which
// resets it before use.
int s_HookCalls = 0;
void CountingHook() { ++s_HookCalls; }
}  // namespace

TEST(TLexPositions, ProgressHookRunsOnEveryScan)
{
    s_HookCalls = 0;
    // Set before the lexer is built, because the constructor's scan is one of the four counted.
    TLex::s_ProgressHook = CountingHook;
    {
        TLex lex(Text("a b c"));  // a, then b, c and the end: four scans
        while (lex.m_iTokenType != TLEX_END)
            lex.NextToken();
    }
    TLex::s_ProgressHook = nullptr;
    EXPECT_EQ(s_HookCalls, 4);
    TLex quiet(Text("a"));
    EXPECT_EQ(s_HookCalls, 4);
}
