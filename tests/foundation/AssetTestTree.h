#pragma once
// Fixtures shared by the archive, asset source and asset manager tests: a temporary folder tree made
// without the code under test, its root in the sources' backslash form, and a capture of the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "library/foundation/ArchiveWriter.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

// The shared temporary folder, plus its root in the form the asset sources take.
class AssetTestTree : public TempDir
{
public:
    AssetTestTree() : TempDir("bkn_assets") {}

    // The folder as a source root: backslashes, ending in one.
    std::string Root(const std::string& relative = "") const
    {
        std::string root = relative.empty() ? Path() : Path() + "/" + relative;
        for (char& c : root)
            c = c == '/' ? '\\' : c;
        return root + "\\";
    }
};

// An archive pair base.dir/base.pak below the tree, holding name -> text entries.
inline void WriteArchive(const AssetTestTree& tree, const std::string& base,
                         const std::vector<std::pair<std::string, std::string>>& entries, bool pack = false)
{
    TPakWriter writer;
    for (const auto& [name, text] : entries)
        ASSERT_TRUE(writer.AddEntry(name.c_str(), text.data(), text.size(), pack));
    std::filesystem::create_directories(std::filesystem::path(tree / base).parent_path());
    std::string error;
    ASSERT_TRUE(writer.Write((tree / base).c_str(), &error)) << error;
}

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
    TempDir m_Dir{"bkn_assets"};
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
