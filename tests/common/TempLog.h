#pragma once
// The log, opened by its full path in a temporary folder for the life of the object, so that a test
// can read and count what reached it.
#include <string>

#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

class TempLog
{
public:
    explicit TempLog(const std::string& fileName = "test.log") : m_Dir("bkn_log"), m_Path(m_Dir / fileName)
    {
        dbg_OpenLog(m_Path.c_str());
    }
    ~TempLog() { dbg_CloseLog(); }
    TempLog(const TempLog&) = delete;
    TempLog& operator=(const TempLog&) = delete;

    std::string Text() const
    {
        std::ifstream in(m_Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int Count(const std::string& what) const
    {
        const std::string text = Text();
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

private:
    TempDir m_Dir;
    std::string m_Path;
};
