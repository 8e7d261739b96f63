#pragma once
// Fixtures of the spline and special-volume tests: a temporary game folder and user folder mounted
// in the asset manager, and a check for fatal errors by the text they carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/dbg.h"
#include "tests/common/AssetFolder.h"

namespace spline_test
{
class AssetFolders
{
public:
    // relative is below the game folder's (or the user folder's) "assets" folder.
    void WriteGame(const std::string& relative, const std::string& bytes) const
    {
        WriteGame(relative, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    void WriteGame(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        m_Folders.WriteGame("assets/" + relative, bytes);
    }
    void WriteUser(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        m_Folders.WriteUser("assets/" + relative, bytes);
    }

    // The sources index what exists when they are made: write the files first.
    void Mount() const
    {
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }

private:
    TestGameFolders m_Folders{"bkn_splines"};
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
