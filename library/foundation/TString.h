#pragma once
// The program's text value: exclusive ownership of a zero-terminated byte text, with one shared
// empty text so that empty strings (the vast majority of the ones made and dropped) never allocate.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>

#if defined(__GNUC__)
#define TSTRING_PRINTF_LIKE(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
#else
#define TSTRING_PRINTF_LIKE(fmtIndex, argIndex)
#endif

class TString
{
public:
    // Size of the work buffer of Format; the longest formatted text is one byte less.
    static constexpr int32_t FORMAT_BUFFER_SIZE = 8192;
    static constexpr int32_t FORMAT_MAX_LENGTH = FORMAT_BUFFER_SIZE - 1;

    TString() noexcept : m_pText(EmptyText()), m_bNotOwned(true) {}
    TString(const char* text);  // NOLINT: implicit on purpose, texts and strings mix freely
    TString(const TString& other);
    TString(TString&& other) noexcept;
    ~TString() { Clear(); }

    TString& operator=(const TString& other) { return Assign(other); }
    TString& operator=(TString&& other) noexcept;
    TString& operator=(const char* text) { return AssignText(text); }

    // Back to the shared empty value, freeing an owned text.
    void Clear() noexcept
    {
        if (!m_bNotOwned)
            FreeText(m_pText);
        m_pText = EmptyText();
        m_bNotOwned = true;
    }

    // Copies the text (a null pointer counts as empty). The source may point into this string's own text.
    TString& AssignText(const char* const& text);
    TString& Assign(const TString& other);

    // An owned, uninitialised block of n + 1 bytes terminated at index n; returns it for filling.
    // Allocate(0) gives an owned empty text, not the shared one.
    char* Allocate(int32_t n);

    TString Concat(const TString& other) const;
    void Append(const TString& other);
    bool Equals(const TString& other) const;
    bool Equals(const char* text) const;
    void ToUpper();
    void ToLower();

    // printf-style formatting through an 8192-byte work buffer; longer output is cut to 8191 characters.
    static TString Format(const char* fmt, ...) TSTRING_PRINTF_LIKE(1, 2);
    static TString FormatV(const char* fmt, va_list args);

    // The text, never null. Valid until the string is next changed or destroyed.
    const char* c_str() const noexcept { return m_pText; }
    const char* Text() const noexcept { return m_pText; }
    const char* GetText() const noexcept { return m_pText; }

    // Writable access to the bytes of an owned text (after Allocate); null for the shared empty text.
    char* Data() noexcept { return m_bNotOwned ? nullptr : m_pText; }

    int32_t Length() const noexcept;
    bool IsEmpty() const noexcept { return m_pText[0] == '\0'; }
    // True only for the shared empty value.
    bool IsNotOwned() const noexcept { return m_bNotOwned; }
    // The one shared empty text of the program.
    static const char* SharedEmptyText() noexcept { return EmptyText(); }

    TString& operator+=(const TString& other)
    {
        Append(other);
        return *this;
    }
    friend TString operator+(const TString& a, const TString& b) { return a.Concat(b); }
    friend bool operator==(const TString& a, const TString& b) { return a.Equals(b); }
    friend bool operator==(const TString& a, const char* b) { return a.Equals(b); }
    friend bool operator==(const char* a, const TString& b) { return b.Equals(a); }
    friend bool operator!=(const TString& a, const TString& b) { return !a.Equals(b); }
    friend bool operator!=(const TString& a, const char* b) { return !a.Equals(b); }
    friend bool operator!=(const char* a, const TString& b) { return !b.Equals(a); }
    // Byte order, so that strings can key ordered containers.
    friend bool operator<(const TString& a, const TString& b);

private:
    static char* EmptyText() noexcept { return const_cast<char*>(s_EmptyText); }
    static void FreeText(char* text) noexcept;

    static const char s_EmptyText[1];

    char* m_pText;      // never null
    bool m_bNotOwned;   // true only together with the shared empty text
};

// djb2 over the text's bytes taken as signed, reduced modulo bucketCount (0 buckets give 0).
uint32_t HashString(const TString& s, uint32_t bucketCount);
uint32_t HashString(const char* text, uint32_t bucketCount);
// The same djb2 value before the reduction, so that a lookup over several tables hashes once.
uint32_t hash_Djb2(const char* text);

template <>
struct std::hash<TString>
{
    size_t operator()(const TString& s) const noexcept { return HashString(s, 0xFFFFFFFFu); }
};
