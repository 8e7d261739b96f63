#pragma once
// Asset names are file names matched without regard to case, by one rule: the ASCII letters A-Z fold
// to a-z and every other byte, those above 127 included, stands for itself. No locale takes part, so
// a name matches alike on every machine. Every case-blind comparison and lower-cased key of the
// program goes through these.

// The rule itself, for lower-cased keys.
constexpr char sys_FoldCase(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Byte comparison by sys_FoldCase, negative/0/positive like strcmp (null counts as empty).
int sys_CompareNoCase(const char* a, const char* b);
// The text ends in the tail, letter case aside (null counts as empty).
bool sys_EndsWithNoCase(const char* text, const char* tail);
