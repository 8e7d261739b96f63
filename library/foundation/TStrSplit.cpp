/*
 * Hands out successive fields of a private copy of the text by writing a zero over each delimiter,
 * so the returned pointers live no longer than the splitter. Text "a," cut at commas gives "a",
 * then an empty field, then null.
 */
#include "library/foundation/TStrSplit.h"

#include <cstring>

TStrSplit::TStrSplit(const char* text) : m_pCopy(nullptr), m_pCursor(nullptr), m_cLastDelimiter(0), lastDelimiter(m_cLastDelimiter)
{
    const char* source = text ? text : "";
    size_t n = std::strlen(source);
    m_pCopy = new char[n + 1];
    std::memcpy(m_pCopy, source, n + 1);
    m_pCursor = m_pCopy;
}

TStrSplit::~TStrSplit()
{
    delete[] m_pCopy;
}

char* TStrSplit::Next(char d)
{
    if (!m_pCursor)
        return nullptr;
    char* field = m_pCursor;
    // strchr asked for 0 would find the terminator and move the cursor past the copy's end.
    char* found = d ? std::strchr(m_pCursor, d) : nullptr;
    if (found)
    {
        m_cLastDelimiter = d;
        *found = 0;
        m_pCursor = found + 1;
    }
    else
    {
        m_cLastDelimiter = 0;
        m_pCursor = nullptr;
    }
    return field;
}

char* TStrSplit::NextAny(const char* delimiters)
{
    if (!m_pCursor)
        return nullptr;
    char* field = m_pCursor;
    char* found = (delimiters && *delimiters) ? std::strpbrk(m_pCursor, delimiters) : nullptr;
    if (found)
    {
        // Read before the zero overwrites it.
        m_cLastDelimiter = *found;
        *found = 0;
        m_pCursor = found + 1;
    }
    else
    {
        m_cLastDelimiter = 0;
        m_pCursor = nullptr;
    }
    return field;
}
