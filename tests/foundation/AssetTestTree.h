#pragma once
// Fixtures shared by the archive, asset source and asset manager tests: a temporary folder tree made
// without the code under test, its root in the sources' backslash form, and a capture of the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"

class AssetTestTree
{
public:
    AssetTestTree()
    {
        std::string pattern = "/tmp/bkn_assets_XXXXXX";
        char* made = mkdtemp(pattern.data());
        if (!made)
            ADD_FAILURE() << "mkdtemp failed";
        m_Path = made ? made : "/tmp/bkn_assets_failed";
    }
    ~AssetTestTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    AssetTestTree(const AssetTestTree&) = delete;
    AssetTestTree& operator=(const AssetTestTree&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }
    // The folder as a source root: backslashes, ending in one.
    std::string Root(const std::string& relative = "") const
    {
        std::string root = relative.empty() ? m_Path : m_Path + "/" + relative;
        for (char& c : root)
            c = c == '/' ? '\\' : c;
        return root + "\\";
    }

    void Write(const std::string& relative, const std::string& content) const
    {
        Write(relative, std::vector<uint8_t>(content.begin(), content.end()));
    }
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path p(*this / relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void MakeDir(const std::string& relative) const { std::filesystem::create_directories(*this / relative); }
    std::string Read(const std::string& relative) const
    {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_Path;
};

// The log opened in a temporary folder for the life of the object.
class LogCapture
{
public:
    LogCapture()
    {
        char cwd[4096];
        const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
        if (chdir(m_Dir.Path().c_str()) == 0)
        {
            dbg_OpenLog("assets_test_log.txt");
            if (haveCwd && chdir(cwd) != 0)
                ADD_FAILURE() << "cannot return to " << cwd;
        }
    }
    ~LogCapture() { dbg_CloseLog(); }

    std::string Text() const { return m_Dir.Read("assets_test_log.txt"); }

private:
    AssetTestTree m_Dir;
};

// A buffer's bytes as a string, for comparisons.
inline std::string BufferText(const TBuffer& b)
{
    return b.Size() > 0 ? std::string(reinterpret_cast<const char*>(b.GetData()), size_t(b.Size())) : std::string();
}

inline std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Little-endian directory and manifest pieces for hand-made fixtures.
inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
// One directory record; offset and size are written when flags carry the entry bit.
inline void PutRecord(std::vector<uint8_t>& out, char c, uint8_t flags, uint32_t offset = 0, uint32_t size = 0)
{
    out.push_back(uint8_t(c));
    out.push_back(flags);
    if (flags & 0x08)
    {
        PutU32(out, offset);
        PutU32(out, size);
    }
}
