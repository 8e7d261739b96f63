#pragma once
// A game folder of hand-written descriptor files for the record and database tests; the asset
// manager is mounted over it the way the game starts, and the string pages are dropped afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamedata/GameDataSettings.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "tests/common/AssetFolder.h"

class GameDataFixture : public ::testing::Test
{
protected:
    GameDataFixture() : m_Folders("bkn_gamedata") {}
    void SetUp() override
    {
        m_Saved = g_GameDataSettings;
        g_GameDataSettings = TGameDataSettings{};
    }
    void TearDown() override
    {
        TStringsDatabase::UnloadAll();
        g_GameDataSettings = m_Saved;
    }
    // relative is below the game folder's "assets".
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void Mount()
    {
        TStringsDatabase::UnloadAll();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    const std::string& Root() const { return m_Folders.Root(); }

    TestGameFolders m_Folders;
    TGameDataSettings m_Saved;
};
