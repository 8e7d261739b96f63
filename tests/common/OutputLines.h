#pragma once
// A program's output read the way the tests of its runs read it: cut into lines, and a line's
// "key=value" words.
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The lines of a program's output without their ends; with a prefix, only those that begin with it.
inline std::vector<std::string> OutputLines(const std::string& text, const std::string& prefix = "")
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0)
            out.push_back(std::move(line));
        at = end + 1;
    }
    return out;
}

// The "key=value" words of a line, by key; the other words are passed over.
inline std::map<std::string, std::string> LineFields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        if (const size_t eq = word.find('='); eq != std::string::npos)
            fields[word.substr(0, eq)] = word.substr(eq + 1);
    return fields;
}
