#pragma once
// Tokenizer for the descriptor texts. It scans in place over a shared TBuffer and holds one current
// token; loaders look at its type and text and take typed values, each of which moves on by one token.
// Texts are outside input: a bad text raises the lexical error, and nothing is ever read past the end
// of the buffer (the text need not be zero-terminated).
#include <cstdint>
#include <cstring>
#include <string>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"

// Token types. Any other value is a single character, taken as a signed 8-bit code.
constexpr int32_t TLEX_INTEGER = 256;
constexpr int32_t TLEX_REAL = 257;
constexpr int32_t TLEX_STRING = 258;
constexpr int32_t TLEX_WORD = 259;
constexpr int32_t TLEX_END = 260;

// Longest token text; the field keeps a little slack beyond the terminator.
constexpr int32_t TLEX_MAX_TOKEN = 1024;
constexpr int32_t TLEX_TOKEN_FIELD = 1028;
// Longest piece of the current line that GetContext adds after the token.
constexpr int32_t TLEX_CONTEXT_MAX = 999;

// A place in a text that a tokenizer can come back to.
struct TLexPosition
{
    int32_t m_iLine = 1;
    char m_Token[TLEX_TOKEN_FIELD] = {};
    int32_t m_iTokenType = TLEX_END;
    const char* m_pPos = nullptr;
    const char* m_pTextStart = nullptr;
};

class TLex
{
public:
    // Shares the buffer's bytes and scans the first token. With hashCommentsOff, "#" is an ordinary
    // character instead of starting a comment.
    explicit TLex(const TBuffer& text, bool hashCommentsOff = false);
    ~TLex() = default;
    TLex(const TLex&) = delete;
    TLex& operator=(const TLex&) = delete;

    // Back to line 1 and the first token.
    void Rewind();
    // Scans the next token into m_Token / m_iTokenType.
    void NextToken();

    // Typed reads: each requires its token type (else the lexical error), converts, and moves on.
    int32_t GetInt();
    double GetFloat();
    double GetReal() { return GetFloat(); }
    // A real or a whole number (files write "1000" where a real is meant); else the lexical error.
    double GetNumber();
    TString GetString();
    TString GetWord();

    void SavePosition(TLexPosition& out) const;
    // True ("failed") when the position belongs to another text; nothing changes then.
    bool RestorePosition(const TLexPosition& position);
    // A compact place: the offset just past the current token and its line. SeekTo scans the token
    // that follows such a place, so that an index need not keep a whole TLexPosition per entry. An
    // offset outside the text leaves the tokenizer where it was and returns true.
    int64_t Offset() const noexcept { return m_pPos && m_pTextStart ? int64_t(m_pPos - m_pTextStart) : 0; }
    bool SeekTo(int64_t offset, int32_t line);

    // The current token, a blank and the rest of the current line, for loaders' error messages.
    TString GetContext() const;
    // The same text written into out (size bytes, size > 0), cut to fit and always terminated.
    void GetContext(char* out, size_t size) const;

    // The lexical error; file and line name the caller and only feed the trace hook.
    [[noreturn]] void LexError(const char* sourceFile, int sourceLine) const;

    int32_t Line() const noexcept { return m_iLine; }
    // Bytes from the current token to the end of the text: no list read from here can hold more
    // tokens than that, which bounds a count before anything is allocated for it.
    int64_t BytesLeft() const noexcept
    {
        return int64_t(std::strlen(m_Token)) + (m_pPos && m_pTextEnd ? int64_t(m_pTextEnd - m_pPos) : 0);
    }
    const char* Token() const noexcept { return m_Token; }
    int32_t TokenType() const noexcept { return m_iTokenType; }
    bool IsWord(const char* keyword) const noexcept;

    // Called first by every NextToken while set; the loading display hangs itself here.
    static void (*s_ProgressHook)();

    // Conversions of token texts, independent of the process locale. Integers read "0x" as hexadecimal
    // and a leading "0" as octal, stop at the first character outside the base and saturate at the
    // 32-bit limits; reals are the correctly rounded decimal value.
    static int32_t ConvertInt(const char* text) noexcept;
    static double ConvertReal(const char* text) noexcept;
    // The integer digits alone: the sign goes to negative, the magnitude saturates at cap.
    static uint64_t ConvertMagnitude(const char* text, bool& negative, uint64_t cap) noexcept;

    // Appends a real token that reads back to the same float: the shortest fixed-point form (there
    // are no exponents), always with a point (else it reads as an integer). False, with nothing
    // appended, for a value that is not a finite number.
    static bool AppendReal(std::string& out, float value);

    // Callers read these directly.
    int32_t m_iLine;
    char m_Token[TLEX_TOKEN_FIELD];
    int32_t m_iTokenType;

private:
    void SetToken(int32_t type, const char* from, const char* to);

    TBuffer m_Text;
    const char* m_pPos;
    const char* m_pTextStart;
    const char* m_pTextEnd;
    bool m_bHashCommentsOff;
};
