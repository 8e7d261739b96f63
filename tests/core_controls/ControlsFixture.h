#pragma once
// The scripted input back end (system keyboard and mouse), temporary game and user folders, and a
// "Misc_Strings" page of the test's own in the game folder, read in the language "UK".
#include <gtest/gtest.h>

#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TStringsDatabase.h"
#include "library/foundation/dbg.h"
#include "library/input/TInputDevice.h"
#include "platform/input/InputFake.h"
#include "tests/common/AssetFolder.h"

class ControlsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inp_SetBackend(&fake);
        TStringsDatabase::UnloadAll();
        TStringsDatabase::SetLanguage("UK");
        m_bBoxesWere = dbg_GetMessageBoxesSuppressed();
        dbg_SetMessageBoxesSuppressed(true);
    }
    void TearDown() override
    {
        Release();
        inp_SetBackend(nullptr);
        input_ResetNames();
        TStringsDatabase::UnloadAll();
        AssetMgr_Destroy();
        dbg_SetMessageBoxesSuppressed(m_bBoxesWere);
    }
    // Tests drop what they made on the back end before it goes.
    virtual void Release() {}

    // Writes the page and starts the asset manager over the folders (files written later are not
    // seen: the manager indexes at the start).
    void Mount(const std::string& page)
    {
        WriteGame("assets/text/Misc_Strings_UK.txt", page);
        AssetMgr_Destroy();
        AssetMgr_Create();
        AssetMgr_AddStandardSources("");
    }
    void WriteGame(const std::string& relative, const std::string& text) const
    {
        folders.WriteGame(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string UserPath(const std::string& name) const { return folders.Root() + "/user/" + name; }

    InpFakeBackend fake;
    TestGameFolders folders{"bkn_controls"};
    bool m_bBoxesWere = false;
};
