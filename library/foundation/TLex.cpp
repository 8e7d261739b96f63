/*
 * Splits a text buffer into integers, reals, quoted strings, words and single characters, holding
 * one token ahead of the caller. NextToken scans from m_pPos and leaves the token's text and type
 * in the object; the Get methods check the type, convert the text, then advance. A type mismatch,
 * a malformed token or a read past the end goes to LexError. SavePosition and RestorePosition move
 * within the same text without rescanning the saved token.
 */
#include "library/foundation/TLex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "library/foundation/dbg.h"

// Called at the start of each NextToken that is not already at the end; null means no call.
void (*TLex::s_ProgressHook)() = nullptr;

namespace
{
// Character classes, ASCII only: bytes above 127 belong to none of them.
enum : uint8_t
{
    CC_BLANK = 1,
    CC_DIGIT = 2,
    CC_HEX = 4,
    CC_WORD = 8,   // may continue a word
    CC_WORDSTART = 16,
};

// Lookup table with one byte of class bits per character, filled at compile time so that
// classifying a character is a single read.
struct CharTable
{
    uint8_t c[256] = {};
    constexpr CharTable()
    {
        for (int ch : {' ', '\t', '\n', '\v', '\f', '\r'})
            c[ch] |= CC_BLANK;
        for (int ch = '0'; ch <= '9'; ++ch)
            c[ch] |= CC_DIGIT | CC_HEX | CC_WORD;
        for (int ch = 'a'; ch <= 'z'; ++ch)
            c[ch] |= CC_WORD | CC_WORDSTART;
        for (int ch = 'A'; ch <= 'Z'; ++ch)
            c[ch] |= CC_WORD | CC_WORDSTART;
        for (int ch = 'a'; ch <= 'f'; ++ch)
            c[ch] |= CC_HEX;
        for (int ch = 'A'; ch <= 'F'; ++ch)
            c[ch] |= CC_HEX;
        // These also start a word, so "a=b" without blanks is one word, not three tokens.
        for (int ch : {'@', '='})
            c[ch] |= CC_WORD | CC_WORDSTART;
        // These only continue a word: "x-1.a" is one word, while a leading "-" starts a number.
        for (int ch : {'_', '-', '.'})
            c[ch] |= CC_WORD;
    }
};
constexpr CharTable s_Class;

// The cast keeps bytes above 127 from becoming negative indices where char is signed.
inline bool Is(char ch, uint8_t cls) { return (s_Class.c[static_cast<uint8_t>(ch)] & cls) != 0; }

// How much of the text the lexical error shows; the fatal error cuts its whole message shorter anyway.
constexpr size_t ERROR_TEXT_MAX = 1024;
}  // namespace

// Loads the first token at once, so the Get methods can be used right after construction. Without
// a block all three pointers are null and that first token is TLEX_END.
TLex::TLex(const TBuffer& text, bool hashCommentsOff)
    : m_iLine(1), m_iTokenType(TLEX_WORD), m_Text(text), m_bHashCommentsOff(hashCommentsOff)
{
    m_Token[0] = '\0';
    m_pTextStart = reinterpret_cast<const char*>(m_Text.GetData());
    m_pTextEnd = m_pTextStart ? m_pTextStart + m_Text.Size() : nullptr;
    m_pPos = m_pTextStart;
    NextToken();
}

void TLex::Rewind()
{
    // The type must be reset before NextToken, which raises an error when the current token is
    // TLEX_END.
    m_iTokenType = TLEX_WORD;
    m_Token[0] = '\0';
    m_pPos = m_pTextStart;
    m_iLine = 1;
    NextToken();
}

// Returns true on refusal, leaving the lexer unchanged. An offset equal to the text's length is
// accepted and yields TLEX_END. The caller supplies the line number belonging to the offset, since
// nothing is recounted from the start.
bool TLex::SeekTo(int64_t offset, int32_t line)
{
    if (offset < 0 || offset > (m_pTextStart ? int64_t(m_pTextEnd - m_pTextStart) : 0))
        return true;
    m_iTokenType = TLEX_WORD;
    m_Token[0] = '\0';
    m_pPos = m_pTextStart ? m_pTextStart + offset : m_pTextStart;
    m_iLine = line;
    NextToken();
    return false;
}

void TLex::SetToken(int32_t type, const char* from, const char* to)
{
    // The length is checked before the copy; a token of exactly TLEX_MAX_TOKEN characters still
    // fits, with its terminator after it.
    const size_t n = static_cast<size_t>(to - from);
    if (n > static_cast<size_t>(TLEX_MAX_TOKEN))
        LexError(__FILE__, __LINE__);
    std::memcpy(m_Token, from, n);
    m_Token[n] = '\0';
    m_iTokenType = type;
}

void TLex::NextToken()
{
    if (m_iTokenType == TLEX_END)
        LexError(__FILE__, __LINE__);
    if (s_ProgressHook)
        s_ProgressHook();

    const char* p = m_pPos;
    const char* const end = m_pTextEnd;

    // Blanks and comments. A comment stops before its line feed so that the blank run counts it.
    for (;;)
    {
        while (p < end && Is(*p, CC_BLANK))
        {
            if (*p == '\n')
                ++m_iLine;
            ++p;
        }
        if (p >= end)
        {
            m_pPos = p;
            m_Token[0] = '\0';
            m_iTokenType = TLEX_END;
            return;
        }
        // A slash counts as a comment only when a second one follows inside the text; a lone slash
        // becomes a single-character token.
        if ((*p == '#' && !m_bHashCommentsOff) || (*p == '/' && end - p >= 2 && p[1] == '/'))
        {
            const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
            p = lf ? static_cast<const char*>(lf) : end;
            continue;
        }
        break;
    }

    const char* const start = p;
    const char c = *p;

    // A sign is always taken as the start of a number, never as a token of its own.
    if (Is(c, CC_DIGIT) || c == '-' || c == '+')
    {
        if (c == '-' || c == '+')
        {
            ++p;
            if (p >= end)
            {
                m_pPos = p;
                LexError(__FILE__, __LINE__);
            }
        }
        int32_t type = TLEX_INTEGER;
        // Hex digits take no fraction: "0x1F.5" gives the integer "0x1F", then the character ".",
        // then the integer "5".
        if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        {
            p += 2;
            while (p < end && Is(*p, CC_HEX))
                ++p;
        }
        else
        {
            while (p < end && Is(*p, CC_DIGIT))
                ++p;
            // The point alone makes the number real, so "3." is a real. Exponents are not read:
            // "1e5" gives the integer "1" and the word "e5".
            if (p < end && *p == '.')
            {
                ++p;
                while (p < end && Is(*p, CC_DIGIT))
                    ++p;
                type = TLEX_REAL;
            }
        }
        m_pPos = p;
        SetToken(type, start, p);
        return;
    }

    if (Is(c, CC_WORDSTART))
    {
        ++p;
        while (p < end && Is(*p, CC_WORD))
            ++p;
        m_pPos = p;
        SetToken(TLEX_WORD, start, p);
        return;
    }

    if (c == '"')
    {
        ++p;
        if (p >= end)
        {
            m_pPos = p;
            LexError(__FILE__, __LINE__);
        }
        // There are no escape sequences: the next quote ends the string, which may span lines. The
        // token's text leaves out both quotes.
        const void* q = std::memchr(p, '"', static_cast<size_t>(end - p));
        if (!q)
        {
            // Missing its closing delimiter.
            m_pPos = end;
            LexError(__FILE__, __LINE__);
        }
        const char* close = static_cast<const char*>(q);
        m_pPos = close + 1;
        SetToken(TLEX_STRING, p, close);
        return;
    }

    // Any other character is its own token, with the character code as type and empty text. Bytes
    // above 127 give negative types.
    m_pPos = p + 1;
    m_Token[0] = '\0';
    m_iTokenType = static_cast<int8_t>(c);
}

int32_t TLex::GetInt()
{
    if (m_iTokenType != TLEX_INTEGER)
        LexError(__FILE__, __LINE__);
    // Conversion comes before NextToken, which overwrites m_Token.
    const int32_t v = ConvertInt(m_Token);
    NextToken();
    return v;
}

// Accepts either kind of number: "7" gives 7.0 by way of GetInt, with its 32-bit limits. Anything
// else ends in GetFloat's error.
double TLex::GetNumber()
{
    return m_iTokenType == TLEX_INTEGER ? double(GetInt()) : GetFloat();
}

double TLex::GetFloat()
{
    if (m_iTokenType != TLEX_REAL)
        LexError(__FILE__, __LINE__);
    const double v = ConvertReal(m_Token);
    NextToken();
    return v;
}

TString TLex::GetString()
{
    if (m_iTokenType != TLEX_STRING)
        LexError(__FILE__, __LINE__);
    TString s(m_Token);
    NextToken();
    return s;
}

TString TLex::GetWord()
{
    if (m_iTokenType != TLEX_WORD)
        LexError(__FILE__, __LINE__);
    TString s(m_Token);
    NextToken();
    return s;
}

bool TLex::IsWord(const char* keyword) const noexcept
{
    return m_iTokenType == TLEX_WORD && std::strcmp(m_Token, keyword) == 0;
}

// Stores the current token together with the scan position just after it. The text's start address
// serves as the identity that RestorePosition checks.
void TLex::SavePosition(TLexPosition& out) const
{
    out.m_iLine = m_iLine;
    std::memcpy(out.m_Token, m_Token, sizeof(out.m_Token));
    out.m_iTokenType = m_iTokenType;
    out.m_pPos = m_pPos;
    out.m_pTextStart = m_pTextStart;
}

// Returns true when the position is refused, and then nothing has changed.
bool TLex::RestorePosition(const TLexPosition& position)
{
    if (position.m_pTextStart != m_pTextStart)
        return true;
    // A position of this text always lies inside it; refuse anything else rather than scan from it.
    if (m_pTextStart && (position.m_pPos < m_pTextStart || position.m_pPos > m_pTextEnd))
        return true;
    m_iLine = position.m_iLine;
    std::memcpy(m_Token, position.m_Token, sizeof(m_Token));
    // Guarantees a terminator whatever the saved token held.
    m_Token[TLEX_MAX_TOKEN] = '\0';
    m_iTokenType = position.m_iTokenType;
    m_pPos = position.m_pPos;
    return false;
}

// Writes the current token, a space and the rest of the line, cut to fit and always terminated.
// With size 4 and token "ab" the result is "ab ".
void TLex::GetContext(char* out, size_t size) const
{
    if (out == nullptr || size == 0)
        return;
    size_t n = 0;
    const auto put = [&](const char* from, size_t count) {
        // One byte stays reserved for the terminator; n never exceeds size - 1, so the subtraction
        // cannot wrap.
        const size_t room = size - 1 - n;
        const size_t take = count < room ? count : room;
        std::memcpy(out + n, from, take);
        n += take;
    };
    put(m_Token, std::strlen(m_Token));
    put(" ", 1);
    const char* p = m_pPos;
    const char* stop = p;
    while (stop < m_pTextEnd && *stop != '\n' && stop - p < TLEX_CONTEXT_MAX)
        ++stop;
    if (stop > p)
        put(p, static_cast<size_t>(stop - p));
    out[n] = '\0';
}

TString TLex::GetContext() const
{
    std::string s(m_Token);
    s += ' ';
    const char* p = m_pPos;
    const char* stop = p;
    while (stop < m_pTextEnd && *stop != '\n' && stop - p < TLEX_CONTEXT_MAX)
        ++stop;
    if (stop > p)
        s.append(p, static_cast<size_t>(stop - p));
    return TString(s.c_str());
}

// The file and line passed in identify the check that failed and go to the trace only; the error
// itself shows the text's line and token.
void TLex::LexError(const char* sourceFile, int sourceLine) const
{
    dbg_Trace("TLex::LexError from %s:%d\n", sourceFile, sourceLine);
    std::string text;
    // The length is given explicitly because the buffer's bytes need not end in a zero.
    if (m_pTextStart)
        text.assign(m_pTextStart, std::min(static_cast<size_t>(m_pTextEnd - m_pTextStart), ERROR_TEXT_MAX));
    dbg_ThrowError("Error! Line: %d:\nCurrent Line:%s\nFile Data:\n%s\n", m_iLine, m_Token, text.c_str());
}

// Reads an optional sign, then hex after "0x", octal after a leading "0", or decimal: "017" gives
// 15. Stops at the first character that is no digit of the base.
uint64_t TLex::ConvertMagnitude(const char* text, bool& negative, uint64_t cap) noexcept
{
    const char* s = text;
    negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    uint32_t base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        base = 16;
        s += 2;
    }
    else if (s[0] == '0')
        base = 8;

    uint64_t v = 0;
    for (;; ++s)
    {
        uint32_t d;
        const char ch = *s;
        if (ch >= '0' && ch <= '9')
            d = static_cast<uint32_t>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            d = static_cast<uint32_t>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            d = static_cast<uint32_t>(ch - 'A' + 10);
        else
            break;
        if (d >= base)
            break;
        v = v * base + d;
        // Once at the cap, further digits keep it there, so a long digit run cannot wrap around to
        // a small value.
        if (v > cap)
            v = cap;
    }
    return v;
}

int32_t TLex::ConvertInt(const char* text) noexcept
{
    // The magnitude capped just past what any 32-bit result needs.
    bool negative;
    const uint64_t v = ConvertMagnitude(text, negative, 0x80000001ull);
    // INT32_MIN is returned directly because its magnitude, 0x80000000, does not fit a positive
    // int32_t.
    if (negative)
        return v >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(v);
    // Too large values clamp instead of wrapping: "0xFFFFFFFF" gives INT32_MAX, not -1.
    return v > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(v);
}

// Appends the shortest fixed-notation text that reads back as the same float; for infinity or NaN
// it returns false and leaves out untouched.
bool TLex::AppendReal(std::string& out, float value)
{
    if (!std::isfinite(value))
        return false;
    char text[64];
    const auto res = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string s(text, res.ptr);
    // Without a point the lexer would read the text as an integer, so 5.0f is written as "5.0".
    if (s.find('.') == std::string::npos)
        s += ".0";
    out += s;
    return true;
}

double TLex::ConvertReal(const char* text) noexcept
{
    // from_chars ignores the locale, unlike strtod; it takes no leading "+", so the sign is ours.
    const char* s = text;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    const char* end = s + std::strlen(s);
    double v = 0.0;
    const auto r = std::from_chars(s, end, v, std::chars_format::fixed);
    // from_chars leaves v unchanged when the result is out of range, so the digits decide between
    // infinity and zero.
    if (r.ec == std::errc::result_out_of_range)
    {
        // Overflow when a significant digit stands before the point, else underflow.
        bool big = false;
        for (const char* p = s; p < end && *p != '.'; ++p)
            big = big || (*p >= '1' && *p <= '9');
        v = big ? HUGE_VAL : 0.0;
    }
    else if (r.ec != std::errc())
        return 0.0;
    // The sign is applied last, so "-0.0" keeps its negative zero.
    return negative ? -v : v;
}
