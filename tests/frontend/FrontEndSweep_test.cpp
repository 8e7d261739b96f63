// Every screen the game registers, made, opened, run for two frames and closed over the demo with the
// shipped "Misc_Strings" page, out of the game and in it, in British and American English: no caption
// a screen looks up may be missing from the page. And the two English pages hold the same keys, each
// once, with the same format conversions in each text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Core/base/kzGame.h"
#include "Core/controls/GameControls.h"
#include "Core/game/kzGame.h"
#include "frontend/FrontEndScreens.h"
#include "frontend/menu/MenuManager.h"
#include "frontend/menu/MenuPage.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/GameOptions.h"
#include "gamedata/RaceInfo.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/sys/SysFile.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/ShippedTexts.h"
#include "tests/common/TempLog.h"
#include "tests/frontend/MenuDemoTest.h"
#include "tests/frontend/MenuTestSupport.h"

namespace
{
constexpr float FRAME = 0.02f;

std::vector<uint8_t> ShippedPage(const std::string& language)
{
    std::vector<uint8_t> bytes;
    ReadShippedMiscStrings(language, bytes);
    return bytes;
}

// What the strings database reported in a stretch of the log, one entry a message box: the key
// alone for a missing section, else the whole text.
std::vector<std::string> StringErrors(const std::string& log)
{
    static const std::string kBox = "Message Box Caption:\n";
    static const std::string kText = "\nMessage Box Text:\n";
    static const std::string kMissing = "section not found.";
    std::vector<std::string> errors;
    for (size_t at = log.find(kBox); at != std::string::npos;)
    {
        const size_t next = log.find(kBox, at + kBox.size());
        const std::string box = log.substr(at + kBox.size(), next == std::string::npos ? std::string::npos
                                                                                        : next - at - kBox.size());
        at = next;
        const size_t textAt = box.find(kText);
        if (textAt == std::string::npos)
            continue;
        const std::string caption = box.substr(0, textAt);
        std::string text = box.substr(textAt + kText.size());
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (caption != "TStringDataBase Error" && text.rfind("TStringsDatabase::", 0) != 0)
            continue;
        const size_t open = text.find("SetSection(");
        const size_t close = text.find("):", open);
        if (text.find(kMissing) != std::string::npos && open != std::string::npos && close != std::string::npos)
            errors.push_back(text.substr(open + 11, close - open - 11));
        else
            errors.push_back(text);
    }
    return errors;
}

struct Language
{
    const char* code;
    int32_t country;  // the options' COUNTRY that picks it
};
const Language kLanguages[] = {{"UK", 0}, {"US", 6}};
void PrintTo(const Language& language, std::ostream* os)
{
    *os << language.code;
}

// Where the player stands when a screen is made.
struct Situation
{
    const char* name;
    int32_t state;
    int32_t phase;
    bool mission;  // the current race is the database's first mission, else its first race
};
const Situation kSituations[] = {
    {"out of the game", GAMESTATE_UI, RACEPHASE_NONE, false},
    {"in a race", GAMESTATE_INGAME_UI, RACEPHASE_RACING, false},
    {"in a mission", GAMESTATE_INGAME_UI, RACEPHASE_RACING, true},
    {"in the game, choosing a level", GAMESTATE_INGAME_UI, RACEPHASE_FRONT_END, false},
};

// The game's screens in the factory for the test's length; the makers there before go back after.
struct GameScreens
{
    GameScreens()
    {
        for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
            old[type] = MenuManager::GetScreenMaker(type);
        FrontEnd_RegisterScreens();
    }
    ~GameScreens()
    {
        for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
            MenuManager::RegisterScreenMaker(type, old[type]);
    }
    MenuScreenMaker old[MENUSCREEN_TYPE_COUNT];
};
}  // namespace

class FrontEndSweepTest : public MenuDemoTest<NamingRender>, public ::testing::WithParamInterface<Language>
{
protected:
    static void SetUpTestSuite()
    {
        WriteDemo("bkn_front_end_sweep");
        for (const Language& language : kLanguages)
            s_pFolders->WriteGame(std::string("assets/text/Misc_Strings_") + language.code + ".txt",
                                  ShippedPage(language.code));
    }
    // The player's options pick the language, as the game's own start-up reads them.
    void SetUp() override
    {
        g_GameDataSettings.iCountry = GetParam().country;
        s_pFolders->WriteUser("assets/Options.txt", Bytes(GameOptions::FormatDefaults(false)));
        MenuDemoTest::SetUp();
        ASSERT_EQ(std::string(TStringsDatabase::GetSuffix().c_str()), std::string("_") + GetParam().code + ".txt");
        // As the game's start-up sets it when the sound is up: the options hub shows the sound row.
        m_pDb->m_pOptions->m_bSoundFx = true;
        ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
        m_pControls = std::make_unique<GameControls>(nullptr, false);
        g_pGameControls = m_pControls.get();
    }
    void TearDown() override
    {
        {
            ScopedGlobal<TRender*> noRender(g_pRender, nullptr);
            m_pManager.reset();
        }
        g_pGameControls = nullptr;
        m_pControls.reset();
        MenuDemoTest::TearDown();
    }

    // The log written since the last call.
    std::string NewLog()
    {
        const std::string text = m_Log.Text();
        const std::string added = text.substr(std::min(m_LogRead, text.size()));
        m_LogRead = text.size();
        return added;
    }
    int32_t RaceIndex(bool mission) const
    {
        int32_t i = 0;
        for (void* p : m_pDb->m_Races)
        {
            if (static_cast<const RaceInfo*>(p)->m_bMission == mission)
                return i;
            ++i;
        }
        return -1;
    }

    TempLog m_Log{"sweep.log"};
    size_t m_LogRead = 0;
    GameScreens m_Screens;
    ScopedGlobal<int32_t> m_State{kzGame::s_iGameState, GAMESTATE_UI};
    ScopedGlobal<int32_t> m_Requested{kzGame::s_iRequestedState, GAMESTATE_UI};
    ScopedGlobal<int32_t> m_Phase{kzGame::s_iRacePhase, RACEPHASE_NONE};
    ScopedGlobal<GameControls*> m_UseControls{g_pGameControls};
    std::unique_ptr<GameControls> m_pControls;
};

TEST_P(FrontEndSweepTest, EveryScreenFindsEveryCaptionItLooksUp)
{
    const std::string page = std::string("Misc_Strings_") + GetParam().code + ".txt";
    // Each fault once, in the order the sweep met it, with the situations it showed in.
    std::vector<std::pair<std::string, std::vector<std::string>>> faults;
    const auto note = [&](const std::string& who, const char* situation) {
        for (const std::string& error : StringErrors(NewLog()))
        {
            const bool key = error.find('\n') == std::string::npos;
            const std::string fault =
                who + (key ? " looks up \"" + error + "\", missing from " + page : " reports: " + error);
            auto it = std::find_if(faults.begin(), faults.end(), [&](const auto& f) { return f.first == fault; });
            if (it == faults.end())
                it = faults.insert(faults.end(), {fault, {}});
            it->second.push_back(situation);
        }
    };
    note("the database or the controls", "at start-up");
    int32_t swept = 0;
    for (const Situation& situation : kSituations)
    {
        kzGame::s_iGameState = kzGame::s_iRequestedState = situation.state;
        kzGame::s_iRacePhase = situation.phase;
        kzGame::s_iRaceIndex = RaceIndex(situation.mission);
        ASSERT_GE(kzGame::s_iRaceIndex, 0) << situation.name;
        // Each stay in the front end has a manager of its own, as each has in the game.
        Quietly([&] { MakeManager(g_pGameControls->GetInputManager()); });
        note("the menu manager", situation.name);
        for (int32_t type = 0; type < MENUSCREEN_TYPE_COUNT; ++type)
        {
            if (MenuManager::GetScreenMaker(type) == nullptr)
                continue;
            Quietly([&] {
                MenuPage* screen = m_pManager->GetScreen(type);
                ASSERT_NE(screen, nullptr) << "screen " << type << " " << situation.name;
                screen->Open();
                for (int frame = 0; frame < 2; ++frame)
                {
                    m_Tasks.Update(FRAME);
                    m_pManager->Update(FRAME);
                }
                screen->Close();
            });
            ++swept;
            note("screen " + std::to_string(type), situation.name);
        }
    }
    EXPECT_GT(swept, 0) << "the game registered no screen";
    for (const auto& [fault, situations] : faults)
    {
        std::string where;
        for (const std::string& situation : situations)
            where += (where.empty() ? "" : ", ") + situation;
        ADD_FAILURE() << fault << " (" << where << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(English, FrontEndSweepTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.code); });

// --- the two English pages ------------------------------------------------------------------------

namespace
{
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The conversions of a printf format, in order ("%s%d"); "%%" is none.
std::string Conversions(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); ++i)
    {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == '%')
        {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0123456789.lh", text[j]) != nullptr)
            ++j;
        if (j < text.size())
            out += std::string("%") + text[j];
        i = j;
    }
    return out;
}

// A shipped page: each key (folded) with its spelling, how often it stands and its conversions.
struct PageKeys
{
    struct Key
    {
        std::string name;
        int count = 0;
        std::string conversions;
    };
    std::map<std::string, Key> keys;
};

PageKeys ReadPageKeys(const std::string& language)
{
    const std::vector<uint8_t> bytes = ShippedPage(language);
    const std::string fullName = "Misc_Strings_" + language + ".txt";
    TStringDatabasePage page(fullName.c_str(), TBuffer(bytes.data(), int32_t(bytes.size())));
    PageKeys out;
    for (const TStringSectionEntry& e : page.m_Sections)
    {
        PageKeys::Key& key = out.keys[Lower(e.m_Name.c_str())];
        key.name = e.m_Name.c_str();
        if (key.count++ == 0)
            key.conversions = Conversions(page.SetSection(e.m_Name).c_str());
    }
    return out;
}
}  // namespace

TEST(ShippedStringPages, BothEnglishPagesHoldTheSameKeysOnceWithTheSameConversions)
{
    const bool boxesWere = dbg_GetMessageBoxesSuppressed();
    dbg_SetMessageBoxesSuppressed(true);
    const PageKeys uk = ReadPageKeys("UK");
    const PageKeys us = ReadPageKeys("US");
    dbg_SetMessageBoxesSuppressed(boxesWere);
    ASSERT_GT(uk.keys.size(), 100u);
    const struct
    {
        const char* name;
        const PageKeys& page;
        const char* otherName;
        const PageKeys& other;
    } pairs[] = {{"UK", uk, "US", us}, {"US", us, "UK", uk}};
    for (const auto& pair : pairs)
        for (const auto& [folded, key] : pair.page.keys)
        {
            EXPECT_EQ(key.count, 1) << key.name << " stands " << key.count << " times in the " << pair.name
                                    << " page; the lookups find only the first";
            const auto other = pair.other.keys.find(folded);
            if (other == pair.other.keys.end())
            {
                ADD_FAILURE() << key.name << " is in the " << pair.name << " page but not in the " << pair.otherName
                              << " page";
                continue;
            }
            if (&pair.page == &uk)
            {
                EXPECT_EQ(key.conversions, other->second.conversions)
                    << key.name << ": the UK and US texts format differently";
            }
        }
}
