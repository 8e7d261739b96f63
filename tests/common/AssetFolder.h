#pragma once
// Starts the global asset manager on a test's own folder, the way the render and scene tests load
// their fixtures by name.
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"
#include "tests/common/TempDir.h"

// Indexes the "assets" tree below folder into the manager there is, as one more source. False when
// the scan fails.
inline bool AddAssetFolder(const std::string& folder)
{
    AssetSource_Index* source = new AssetSource_Index();
    source->SetRoot(AssetMgr_FolderRoot(folder.c_str()).c_str());
    if (!source->ScanFolder("assets", true, true, true))
    {
        delete source;
        return false;
    }
    g_pAssetMgr->AddSource(source);
    return true;
}

// Creates the manager and indexes the "assets" tree below folder into it. False when the scan fails;
// the manager is still created then, so the caller's tear-down stays the same.
inline bool MountAssetFolder(const std::string& folder)
{
    AssetMgr_Create();
    return AddAssetFolder(folder);
}


// A temporary game folder and user folder, each with its "assets" folder, named to the program
// through BKN_GAME_DIR and BKN_USER_DIR for the fixture's life. The asset manager a test creates
// over them is destroyed with the folders.
class TestGameFolders
{
public:
    explicit TestGameFolders(const std::string& tag)
        : m_Dir(tag),
          m_GameEnv("BKN_GAME_DIR", (m_Dir / "game").c_str()),
          m_UserEnv("BKN_USER_DIR", (m_Dir / "user").c_str())
    {
        m_Dir.MakeDir("game/assets");
        m_Dir.MakeDir("user/assets");
    }
    ~TestGameFolders() { AssetMgr_Destroy(); }
    TestGameFolders(const TestGameFolders&) = delete;
    TestGameFolders& operator=(const TestGameFolders&) = delete;

    const std::string& Root() const { return m_Dir.Path(); }
    // relative is below the game folder (not its "assets" folder).
    void WriteGame(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        m_Dir.Write("game/" + relative, bytes);
    }
    void WriteUser(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        m_Dir.Write("user/" + relative, bytes);
    }
    // The smallest game database: one track, no races or cars, the given options record and the
    // one text the player record asks for.
    void WriteSmallestDatabase(const std::string& options) const
    {
        const auto put = [&](const std::string& relative, const std::string& text) {
            WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
        };
        put("Options.txt", options);
        put("tracks/Only/Only.txt", "NAME \"Only\"");
        put("races.txt", "// none\n");
        put("Car_Descriptor.txt", "// none\n");
        put("text/Races_Strings_UK.txt", "// none\n");
        put("text/Car_Strings_UK.txt", "// none\n");
        put("text/Misc_Strings_UK.txt", "s_tRecoverCost \"Recovery\"\n");
        put("difficulty.txt", "END");
    }

private:
    TempDir m_Dir;
    ScopedEnv m_GameEnv;
    ScopedEnv m_UserEnv;
};
