#pragma once
// What the tests of the graphics, detail and sound screens share: the screen test's folders and
// database with its options, the captions those screens read, a menu manager without input, and
// the layout of a screen's rows read back in menu units.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/menu/MenuButtons.h"
#include "frontend/menu/MenuText.h"
#include "tests/frontend/MenuScreenTest.h"
#include "tests/frontend/MenuTestSupport.h"

inline const char kOptionScreenStrings[] = "MENU_OPTIONS_ACCEPT \"Accept\"\n"
                                           "MENU_OPTIONS_CANCEL \"Cancel\"\n"
                                           "MENU_OPTIONS_GRAPHICS_TITLE \"Graphics\"\n"
                                           "MENU_OPTIONS_GRAPHICS_CAR_SHADOWS \"Car shadows\"\n"
                                           "MENU_OPTIONS_GRAPHICS_LAND_SHADOWS \"Land shadows\"\n"
                                           "MENU_OPTIONS_GRAPHICS_DETAIL \"Detail\"\n"
                                           "MENU_OPTIONS_GRAPHICS_DRAW_DISTANCE \"Draw distance\"\n"
                                           "STR_Details \"Details\"\n"
                                           "STR_Traffic \"Traffic\"\n"
                                           "STR_AnimatingTextures \"Animated textures\"\n"
                                           "STR_Pedestrians \"Pedestrians\"\n"
                                           "STR_Zombies \"Zombies\"\n"
                                           "STR_Aliens \"Aliens\"\n"
                                           "STR_Radar \"Radar\"\n"
                                           "STR_AutoSaveGame \"Save automatically\"\n"
                                           "STR_Done \"Done\"\n"
                                           "MENU_OPTIONS_SOUND_TITLE \"Sound\"\n"
                                           "MENU_OPTIONS_SOUND_ENGINE_VOLUME \"Engine volume\"\n"
                                           "MENU_OPTIONS_SOUND_MUSIC_VOLUME \"Race music volume\"\n"
                                           "MENU_OPTIONS_SOUND_MENUMUSIC_VOLUME \"Menu music volume\"\n"
                                           "STR_Mute \"Mute\"\n"
                                           "s_tRecoverCost \"Recovery\"\n";

// The labels of a screen, in order.
inline std::vector<MenuText*> Labels(const MenuPage& screen)
{
    return Children<MenuText>(screen);
}

class MenuOptionScreenTest : public MenuScreenTest
{
protected:
    // strings: the page of a screen that reads captions of its own.
    explicit MenuOptionScreenTest(const char* strings = kOptionScreenStrings)
        : MenuScreenTest({.tag = "bkn_menu_option_screen", .strings = strings})
    {
    }
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeManager(nullptr);
    }

    bool OptionsFileWritten() const { return std::ifstream(g_pBleakDB->m_pOptions->UserFilePath()).good(); }

    // The options hub these return to, made by a stand-in while the test runs.
    ScopedScreenMaker m_HubMaker{MENUSCREEN_OPTIONS};
};
