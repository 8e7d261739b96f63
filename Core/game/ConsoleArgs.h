#pragma once
// A typed console argument split into words and its numbers read with checks: the line comes from the
// keyboard and may hold anything, so no word is copied into a fixed buffer and a number is taken only
// when the whole word is one (finite, in range).
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace console_args
{
// The blank-separated words of the argument (none for a null argument).
inline std::vector<std::string> Split(const char* args)
{
    std::vector<std::string> words;
    if (args == nullptr)
        return words;
    const char* p = args;
    while (*p != '\0')
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
        if (p > start)
            words.emplace_back(start, size_t(p - start));
    }
    return words;
}

inline bool ToInt(const std::string& word, int& out)
{
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || v < INT_MIN || v > INT_MAX)
        return false;
    out = int(v);
    return true;
}

inline bool ToFloat(const std::string& word, float& out)
{
    if (word.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (errno == ERANGE || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The first word as a number; false without one.
inline bool FirstInt(const char* args, int& out)
{
    const std::vector<std::string> words = Split(args);
    return !words.empty() && ToInt(words[0], out);
}

inline bool FirstFloat(const char* args, float& out)
{
    const std::vector<std::string> words = Split(args);
    return !words.empty() && ToFloat(words[0], out);
}

// Equal without regard to case (ASCII).
inline bool SameWord(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && b[i] == '\0';
}
}  // namespace console_args
