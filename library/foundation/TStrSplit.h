#pragma once
// Cuts a copy of a text into fields at delimiter characters, in place.

class TStrSplit
{
public:
    explicit TStrSplit(const char* text);
    ~TStrSplit();
    TStrSplit(const TStrSplit&) = delete;
    TStrSplit& operator=(const TStrSplit&) = delete;

    // The next field up to delimiter d, or null when exhausted. d = 0 gives the whole rest.
    char* Next(char d);
    // The next field up to any character of the set, or null when exhausted.
    char* NextAny(const char* delimiters);

private:
    char* m_pCopy;
    char* m_pCursor;         // null when exhausted
    char m_cLastDelimiter;   // delimiter found by the last split, 0 when none

public:
    const char& lastDelimiter;
};
