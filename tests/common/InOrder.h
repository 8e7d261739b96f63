#pragma once
// Whether each of `needles` appears in `text`, each after the end of the one before (a log's lines
// in the order they were written); the first one missing is named with the text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& needles)
{
    size_t at = 0;
    for (const std::string& needle : needles)
    {
        const size_t found = text.find(needle, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << needle << "\" missing or out of order after offset " << at
                                                 << " in:\n"
                                                 << text;
        at = found + needle.size();
    }
    return ::testing::AssertionSuccess();
}
