#include "library/foundation/TString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/foundation/dbg.h"
#include "platform/sys/SysText.h"

const char TString::s_EmptyText[1] = {'\0'};

namespace
{
char* AllocText(size_t bytes)
{
    char* p = static_cast<char*>(std::malloc(bytes));
    if (!p)
        dbg_OutOfMemory(long(bytes));
    return p;
}

// An owned copy of len bytes of text plus a terminator.
char* CopyText(const char* text, size_t len)
{
    char* p = AllocText(len + 1);
    std::memcpy(p, text, len);
    p[len] = '\0';
    return p;
}
}  // namespace

void TString::FreeText(char* text) noexcept
{
    std::free(text);
}

TString::TString(const char* text) : TString()
{
    AssignText(text);
}

TString::TString(const TString& other) : TString()
{
    Assign(other);
}

TString::TString(TString&& other) noexcept : m_pText(other.m_pText), m_bNotOwned(other.m_bNotOwned)
{
    other.m_pText = EmptyText();
    other.m_bNotOwned = true;
}

TString& TString::operator=(TString&& other) noexcept
{
    if (this != &other)
    {
        Clear();
        m_pText = other.m_pText;
        m_bNotOwned = other.m_bNotOwned;
        other.m_pText = EmptyText();
        other.m_bNotOwned = true;
    }
    return *this;
}

TString& TString::AssignText(const char* const& text)
{
    if (text == m_pText)
        return *this;
    const size_t len = text ? std::strlen(text) : 0;
    if (len == 0)
    {
        Clear();
        return *this;
    }
    // Copy before freeing: the source may lie inside the text being replaced.
    char* copy = CopyText(text, len);
    Clear();
    m_pText = copy;
    m_bNotOwned = false;
    return *this;
}

TString& TString::Assign(const TString& other)
{
    if (&other == this)
        return *this;
    if (other.m_bNotOwned || other.m_pText[0] == '\0')
    {
        Clear();
        return *this;
    }
    char* copy = CopyText(other.m_pText, std::strlen(other.m_pText));
    Clear();
    m_pText = copy;
    m_bNotOwned = false;
    return *this;
}

char* TString::Allocate(int32_t n)
{
    if (n < 0)
        dbg_ThrowError("TString::Allocate: negative length %d\n", n);
    char* block = AllocText(size_t(n) + 1);
    block[n] = '\0';
    Clear();
    m_pText = block;
    m_bNotOwned = false;
    return block;
}

int32_t TString::Length() const noexcept
{
    return int32_t(std::strlen(m_pText));
}

TString TString::Concat(const TString& other) const
{
    const size_t lenA = std::strlen(m_pText);
    const size_t lenB = std::strlen(other.m_pText);
    TString result;
    if (lenA + lenB == 0)
        return result;
    if (lenA + lenB > size_t(INT32_MAX))
        dbg_OutOfMemory(long(lenA + lenB + 1));
    char* block = result.Allocate(int32_t(lenA + lenB));
    std::memcpy(block, m_pText, lenA);
    std::memcpy(block + lenA, other.m_pText, lenB + 1);
    return result;
}

void TString::Append(const TString& other)
{
    // Concat builds the new text before this one is dropped, so appending a string to itself is safe.
    *this = Concat(other);
}

bool TString::Equals(const TString& other) const
{
    if (&other == this)
        return true;
    return std::strcmp(m_pText, other.m_pText) == 0;
}

bool TString::Equals(const char* text) const
{
    return std::strcmp(m_pText, text ? text : "") == 0;
}

void TString::ToUpper()
{
    // The shared empty text has no letters, so it is never written.
    for (char* p = m_pText; *p; ++p)
    {
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
    }
}

void TString::ToLower()
{
    for (char* p = m_pText; *p; ++p)
        *p = sys_FoldCase(*p);
}

TString TString::FormatV(const char* fmt, va_list args)
{
    char buffer[FORMAT_BUFFER_SIZE];
    // vsnprintf stops at the end of the buffer; longer output is cut to FORMAT_MAX_LENGTH characters.
    const int written = std::vsnprintf(buffer, sizeof(buffer), fmt ? fmt : "", args);
    if (written < 0)
        buffer[0] = '\0';
    buffer[FORMAT_BUFFER_SIZE - 1] = '\0';
    const char* text = buffer;
    return TString(text);
}

TString TString::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    TString result = FormatV(fmt, args);
    va_end(args);
    return result;
}

bool operator<(const TString& a, const TString& b)
{
    return std::strcmp(a.m_pText, b.m_pText) < 0;
}

uint32_t hash_Djb2(const char* text)
{
    uint32_t h = 5381;
    if (!text)
        return h;
    // Four bytes a step: h * 33^4 + c0 * 33^3 + c1 * 33^2 + c2 * 33 + c3 is the same value modulo
    // 2^32 as four single steps, with the products independent of each other.
    const size_t length = std::strlen(text);
    const auto* p = reinterpret_cast<const signed char*>(text);
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        h = h * 1185921u + uint32_t(int32_t(p[i])) * 35937u + uint32_t(int32_t(p[i + 1])) * 1089u +
            uint32_t(int32_t(p[i + 2])) * 33u + uint32_t(int32_t(p[i + 3]));
    }
    for (; i < length; ++i)
        h = h * 33u + uint32_t(int32_t(p[i]));
    return h;
}

uint32_t HashString(const char* text, uint32_t bucketCount)
{
    return bucketCount ? hash_Djb2(text) % bucketCount : 0;
}

uint32_t HashString(const TString& s, uint32_t bucketCount)
{
    return HashString(s.c_str(), bucketCount);
}
