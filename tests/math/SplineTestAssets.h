#pragma once
// Fixtures of the spline and special-volume tests: a temporary game folder and user folder mounted
// in the asset manager, and a check for fatal errors by the text they carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"

namespace spline_test
{
class AssetFolders
{
public:
    AssetFolders()
    {
        char pattern[] = "/tmp/bkn_splines_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            ADD_FAILURE() << "mkdtemp failed";
        m_Root = made ? made : "/tmp/bkn_splines_failed";
        std::filesystem::create_directories(m_Root + "/game/assets");
        std::filesystem::create_directories(m_Root + "/user/assets");
        setenv("BKN_GAME_DIR", (m_Root + "/game").c_str(), 1);
        setenv("BKN_USER_DIR", (m_Root + "/user").c_str(), 1);
    }
    ~AssetFolders()
    {
        AssetMgr_Destroy();
        unsetenv("BKN_GAME_DIR");
        unsetenv("BKN_USER_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_Root, ec);
    }
    AssetFolders(const AssetFolders&) = delete;
    AssetFolders& operator=(const AssetFolders&) = delete;

    // relative is below the game folder's (or the user folder's) "assets" folder.
    void WriteGame(const std::string& relative, const std::string& bytes) const { Write("/game/assets/" + relative, bytes); }
    void WriteGame(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        WriteGame(relative, std::string(bytes.begin(), bytes.end()));
    }
    void WriteUser(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        Write("/user/assets/" + relative, std::string(bytes.begin(), bytes.end()));
    }

    // The sources index what exists when they are made: write the files first.
    void Mount() const
    {
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }

private:
    void Write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path p(m_Root + relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::string m_Root;
};

// Runs f and expects the fatal error, its text holding the fragment.
template <typename F>
void ExpectFatal(F&& f, const std::string& fragment)
{
    try
    {
        f();
        ADD_FAILURE() << "no fatal error; expected one holding \"" << fragment << "\"";
    }
    catch (const ErrorException& e)
    {
        EXPECT_NE(std::string(e.GetText()).find(fragment), std::string::npos) << e.GetText();
    }
}
} // namespace spline_test
