#pragma once
// What every fuzz target shares: the fatal error as the clean refusal, message boxes answered at once,
// and a temporary game folder whose files the asset manager finds by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "library/foundation/dbg.h"
#include "tests/common/TempDir.h"

namespace fuzz
{
// Runs f; a fatal error is the reader refusing its input, which is what hostile input should get.
template <typename F>
void Refusable(F&& f)
{
    try
    {
        f();
    }
    catch (const ErrorException&)
    {
    }
}

// A broken promise of a reader: stops the run so that the fuzzer keeps the input.
[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "fuzz: property broken: %s\n", what);
    std::abort();
}

// One game folder for the whole run, made on first use; its files are written per input and entered
// in the asset manager's index without a scan.
class Assets
{
public:
    static Assets& Get()
    {
        static Assets s_Assets;
        return s_Assets;
    }

    void Put(const std::string& name, const uint8_t* data, size_t size)
    {
        m_Dir.Write(name, std::vector<uint8_t>(data, data + size));
        m_pSource->AddFile(name.c_str());
    }
    void Put(const std::string& name, const std::string& text)
    {
        Put(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    const std::string& Root() const { return m_Dir.Path(); }
    // Makes a folder of the game folder (path with '/') one the readers can start searching at.
    void AddFolder(const std::string& relative)
    {
        m_Dir.MakeDir(relative);
        std::string path = relative;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        m_pSource->AddSubSource((m_pSource->m_Root + TString(path.c_str())).c_str());
    }

private:
    Assets() : m_Dir("bkn_fuzz")
    {
        setenv("BKN_GAME_DIR", m_Dir.Path().c_str(), 1);
        setenv("BKN_USER_DIR", m_Dir.Path().c_str(), 1);
        dbg_SetMessageBoxesSuppressed(true);
        AssetMgr_Create();
        m_pSource = new AssetSource_Index;
        m_pSource->SetRoot(AssetMgr_FolderRoot(m_Dir.Path().c_str()).c_str());
        g_pAssetMgr->AddSource(m_pSource);
    }

    TempDir m_Dir;
    AssetSource_Index* m_pSource = nullptr;
};

// Splits an input in two at its first occurrence of a separator line, for readers that take two files.
inline void SplitTwo(const uint8_t* data, size_t size, std::string& first, std::string& second)
{
    static const std::string sep = "\n----\n";
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t at = all.find(sep);
    if (at == std::string::npos)
    {
        first = all;
        second.clear();
        return;
    }
    first = all.substr(0, at);
    second = all.substr(at + sep.size());
}
} // namespace fuzz
