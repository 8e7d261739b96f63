// The server's game rotation: the script's grammar and its errors, the clamped numbers, the walk
// through the games, what applying a game writes, and the server stepping through the rotation one
// game per level.
#include <gtest/gtest.h>

#include <functional>
#include <strings.h>
#include <string>
#include <vector>

#include "Core/app/CommandLine.h"
#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/GameScript.h"
#include "Network/NetManager.h"
#include "Network/NetServer.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/TLex.h"
#include "library/foundation/TStringsDatabase.h"
#include "platform/net/NetFake.h"
#include "tests/common/AssetFolder.h"
#include "tests/common/ErrorOf.h"
#include "tests/common/ScopedGlobal.h"
#include "tests/common/TempLog.h"
#include "tools/demogen/DemoNetTracks.h"
#include "tools/demogen/DemoWasted.h"

namespace
{
// Every field, so that a case compares whole entries.
void ExpectSameEntry(const GameScriptEntry& got, const GameScriptEntry& want, const std::string& what)
{
    // These are EXPECT checks, so a wrong entry reports all its differing fields in one run. A
    // field that is added to GameScriptEntry goes unchecked by the grammar cases until it has a
    // line here.
    EXPECT_EQ(got.m_iGameType, want.m_iGameType) << what;
    EXPECT_STREQ(got.m_Track.c_str(), want.m_Track.c_str()) << what;
    EXPECT_EQ(got.m_bUseTimeLimit, want.m_bUseTimeLimit) << what;
    EXPECT_EQ(got.m_iTimeLimit, want.m_iTimeLimit) << what;
    EXPECT_EQ(got.m_bUseWastedLimit, want.m_bUseWastedLimit) << what;
    EXPECT_EQ(got.m_iWastedLimit, want.m_iWastedLimit) << what;
    EXPECT_EQ(got.m_bUseRecoverDelay, want.m_bUseRecoverDelay) << what;
    EXPECT_EQ(got.m_iRecoverDelay, want.m_iRecoverDelay) << what;
    EXPECT_EQ(got.m_bRepair, want.m_bRepair) << what;
    EXPECT_EQ(got.m_bServerSetCar, want.m_bServerSetCar) << what;
    EXPECT_EQ(got.m_bRandomFastCars, want.m_bRandomFastCars) << what;
    EXPECT_EQ(got.m_bRandomNoveltyCars, want.m_bRandomNoveltyCars) << what;
    EXPECT_EQ(got.m_bRandomAnyCar, want.m_bRandomAnyCar) << what;
    EXPECT_STREQ(got.m_ServerCar.c_str(), want.m_ServerCar.c_str()) << what;
    EXPECT_EQ(got.m_bCarsOnMap, want.m_bCarsOnMap) << what;
    EXPECT_EQ(got.m_iLaps, want.m_iLaps) << what;
}

// The fixture serves two kinds of case. Those that only parse need mounted files and a script, and
// run with no database. Those that apply a game call MakeDatabase first, because Apply writes into
// the options, the local player and the manager.
class GameScriptTest : public ::testing::Test
{
protected:
    void SetUp() override { dbg_SetMessageBoxesSuppressed(true); }
    void TearDown() override
    {
        // The manager goes first, while the database and the local player still exist. Cases that
        // made neither manager nor database pass through here too; deleting a null pointer does
        // nothing.
        NetManager::DestroyInstance();
        kzGame::s_pLocalPlayer = nullptr;
        delete g_pBleakDB;
        g_pBleakDB = nullptr;
        TStringsDatabase::UnloadAll();
        // The file name is static state of GameScript, so a name set by one case would otherwise
        // be read by the next script built with the default constructor.
        GameScript::SetFileName(GAMESCRIPT_DEFAULT_NAME);
        dbg_SetMessageBoxesSuppressed(false);
    }
    // Writes the characters without a closing null, replacing an earlier file of the same name. A
    // caller that puts a file after the first mount has to clear m_bMounted and mount again, as
    // LoadText does.
    void Put(const std::string& relative, const std::string& text)
    {
        m_Folders.WriteGame("assets/" + relative, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Two tracks and a race on each (named as the track, the way a script's TRACK names both), two
    // cars, and the local player.
    void MakeDatabase()
    {
        // The smallest database is written first, so that where a file below has the same name as
        // one of its own, the text given here wins.
        m_Folders.WriteSmallestDatabase("OPTIONS NET_PLAYER_NAME \"Host\" END");
        Put("tracks/Arena/Arena.txt", "NAME \"Arena\"");
        Put("tracks/Strip/Strip.txt", "NAME \"Strip\"");
        // The order gives the race indices the cases expect: Arena 0, Strip 1. Id and NAME differ
        // in case on purpose of the lookup: a script's "strip" equals the second race's id but not
        // its NAME, and the Apply case expects it to find no race.
        Put("races.txt", "RACE \"arena\" NAME \"Arena\" TRACK \"Arena\" TYPE 64 END\n"
                         "RACE \"strip\" NAME \"Strip\" TRACK \"Strip\" TYPE 16 END\n");
        // One empty entry for each race, in step with races.txt; the car strings below likewise
        // hold one for each of the two cars.
        Put("text/Races_Strings_UK.txt", "RACE \"arena\" END\nRACE \"strip\" END\n");
        Put("Car_Descriptor.txt", "CAR NAME \"zed\" DESCRIPTOR \"zedDescriptor.txt\" END\n"
                                  "CAR NAME \"Kestrel4\" DESCRIPTOR \"kestrel4Descriptor.txt\" END\n");
        Put("text/Car_Strings_UK.txt", "CAR END\nCAR END\n");
        // A single letter will do as descriptor text, since the cases check a car's name and its
        // CarInfo record and not what the descriptor holds.
        Put("cars/zed/zedDescriptor.txt", "x");
        Put("cars/Kestrel4/kestrel4Descriptor.txt", "x");
        Put("text/wasted_UK.txt", "WASTED_SELF \"%1 ate it\"\n");
        // Mounting has to come after the files are written and before BleakDB is built, because
        // the database reads Options.txt through the mounted assets.
        Mount();
        TStringsDatabase::SetLanguage("UK");
        g_pBleakDB = new BleakDB("Options.txt");
        m_pLocal = new PlayerInfo;
        m_pLocal->m_DriverName = "Host";
        // The player is both in the database's list and the game's local player. Apply takes no
        // player argument, and the cases read the car it chose from this record.
        g_pBleakDB->m_Players.Append(m_pLocal);
        kzGame::s_pLocalPlayer = m_pLocal;
    }
    // Mounts once, and does nothing on later calls until m_bMounted is cleared. The ASSERT leaves
    // only this function when mounting fails: the caller carries on, and the flag stays false.
    void Mount()
    {
        if (!m_bMounted)
            ASSERT_TRUE(MountAssetFolder(m_Folders.Root() + "/game"));
        m_bMounted = true;
    }
    // The games of a script text, read as a file of the asset manager.
    bool LoadText(GameScript& script, const std::string& text)
    {
        Put("script.txt", text);
        // A case loads many texts under the one file name. Clearing the flag forces a new mount
        // after each write, where Mount would otherwise return at once.
        m_bMounted = false;
        Mount();
        return script.Load("script.txt");
    }
    // The position in the database's track list, which is what s_iTrackIndex is compared with, or
    // -1 when no id matches. Case is ignored because the ids are kept in lower case, so "Strip"
    // finds "strip".
    int32_t TrackPosition(const char* id) const
    {
        int32_t i = 0;
        for (void* item : g_pBleakDB->m_Tracks)
        {
            if (strcasecmp(static_cast<TrackInfo*>(item)->m_Id.c_str(), id) == 0)
                return i;
            ++i;
        }
        return -1;
    }

    // As a member, the scripted network lives until after TearDown, and so outlasts the manager
    // that was activated on it.
    NetFakeNetwork m_Net;
    TestGameFolders m_Folders{"bkn_gamescript"};
    bool m_bMounted = false;
    PlayerInfo* m_pLocal = nullptr;
    ScopedGlobal<PlayerInfo*> m_UseLocal{kzGame::s_pLocalPlayer, nullptr};
    // The value -7 is not a position in any list, so an index that Apply failed to write cannot
    // pass for a result. The old values come back when the fixture is destroyed.
    ScopedGlobal<int32_t> m_KeepTrack{kzGame::s_iTrackIndex, -7};
    ScopedGlobal<int32_t> m_KeepRace{kzGame::s_iRaceIndex, -7};
    ScopedGlobal<int32_t> m_KeepCar{kzGame::s_iCarIndex};
    ScopedGlobal<bool> m_KeepScriptOn{g_AppSwitches.bGameScriptOn, false};
};

TEST_F(GameScriptTest, TheGrammarReadsGamesUntilTheEndOrTheFirstBadWord)
{
    struct Case
    {
        const char* name;
        const char* text;
        // What Load returns. It is true for an empty file as well, and false once a bad word stops
        // the reading, although the games completed before that word stay in the script.
        bool readToEnd;
        // What each game read should hold, as changes to the defaults.
        std::vector<std::function<void(GameScriptEntry&)>> games;
        const char* logged;  // a line the read writes, or ""
    };
    // Makes a change that sets the type alone, for games whose other settings should all be at
    // their defaults.
    const auto type = [](int32_t t) { return [t](GameScriptEntry& e) { e.m_iGameType = t; }; };
    // The type words number from 0 in the order of the "every type word" row, FREE_FOR_ALL 0 to
    // HOT_NUT 5. SERVER_SET_CAR 1 and RANDOM_CARS switch each other off, so the later one holds.
    // An error drops the game it stands in and ends the read: with COLOUR in the second of three
    // games, just the first, type 2, is left, and the third is not reached.
    const std::vector<Case> cases = {
        {"empty", "", true, {}, ""},
        {"comments only", "# nothing\n// to play\n", true, {}, ""},
        {"the two games of the example",
         "DEATH_RACE\n  TRACK \"Arena\"\n  LAPS 5\n  USE_TIME_LIMIT 1\n  TIME_LIMIT 10\nEND\n"
         "FOX_AND_HOUNDS\n  TIME_LIMIT 3\n  RANDOM_CARS ANY\nEND\n",
         true,
         {[](GameScriptEntry& e) {
              // The text names TRACK "Arena" but no change to m_Track is listed, so the row also
              // relies on "Arena" being the default track.
              e.m_iGameType = 1;
              e.m_iLaps = 5;
              e.m_bUseTimeLimit = true;
              e.m_iTimeLimit = 10;
          },
          [](GameScriptEntry& e) {
              // TIME_LIMIT 3 sets the number without turning the limit on, as that takes
              // USE_TIME_LIMIT. The 5 laps of the game before do not carry over either: each game
              // starts from the defaults.
              e.m_iGameType = 4;
              e.m_iTimeLimit = 3;
              e.m_bRandomAnyCar = true;
          }},
         ""},
        {"every type word",
         "FREE_FOR_ALL END DEATH_RACE END KNOCKOUT_RACE END BRITISH_BULLDOGS END FOX_AND_HOUNDS END HOT_NUT END",
         true,
         {type(0), type(1), type(2), type(3), type(4), type(5)},
         ""},
        {"every setting, hexadecimal too",
         "HOT_NUT TRACK \"Strip\" SERVER_CAR \"zed\" USE_TIME_LIMIT 7 TIME_LIMIT 0x4 USE_WASTED_LIMIT 0 "
         "WASTED_LIMIT 20 USE_RECOVER_DELAY 0 RECOVER_DELAY 9 REPAIR 0 SERVER_SET_CAR 1 CARS_ON_MAP 0 LAPS 0x10 END",
         true,
         {[](GameScriptEntry& e) {
             e.m_iGameType = 5;
             e.m_Track = "Strip";
             e.m_ServerCar = "zed";
             // The text says USE_TIME_LIMIT 7: a switch is on for a number other than zero, not
             // just for 1.
             e.m_bUseTimeLimit = true;
             e.m_iTimeLimit = 4;
             e.m_bUseWastedLimit = false;
             e.m_iWastedLimit = 20;
             e.m_bUseRecoverDelay = false;
             e.m_iRecoverDelay = 9;
             e.m_bRepair = false;
             e.m_bServerSetCar = true;
             e.m_bCarsOnMap = false;
             // Written as 0x10 in the text, which is 16; TIME_LIMIT 0x4 likewise gives 4.
             e.m_iLaps = 16;
         }},
         ""},
        {"the last of a setting wins", "FREE_FOR_ALL LAPS 2 LAPS 4 TRACK \"a\" TRACK \"b\" END", true,
         {[](GameScriptEntry& e) {
             e.m_iLaps = 4;
             e.m_Track = "b";
         }},
         ""},
        {"random fast cars, then the server's car", "FREE_FOR_ALL RANDOM_CARS FAST SERVER_SET_CAR 1 END", true,
         {[](GameScriptEntry& e) { e.m_bServerSetCar = true; }}, ""},
        {"the server's car, then random novelty cars", "FREE_FOR_ALL SERVER_SET_CAR 1 RANDOM_CARS NOVELTY END",
         true, {[](GameScriptEntry& e) { e.m_bRandomNoveltyCars = true; }}, ""},
        {"an unknown kind of random car clears all four",
         "FREE_FOR_ALL RANDOM_CARS ANY RANDOM_CARS fast END FREE_FOR_ALL SERVER_SET_CAR 1 RANDOM_CARS SLOW END",
         true, {type(0), type(0)}, ""},
        {"a bad type word keeps the games before it", "HOT_NUT END\nfree_for_all END\nDEATH_RACE END\n", false,
         {type(5)}, "GameScript::Load - Bad race type 'free_for_all'\n"},
        {"a string where a type word goes", "\"FREE_FOR_ALL\" END", false, {},
         "GameScript::Load - Bad race type 'FREE_FOR_ALL'\n"},
        {"a bad setting drops its own game", "KNOCKOUT_RACE END\nHOT_NUT LAPS 2 COLOUR 3 END\nDEATH_RACE END\n",
         false, {type(2)}, "GameScript::Load - bad token 'COLOUR'\n"},
        {"a setting written in lower case", "DEATH_RACE laps 2 END", false, {},
         "GameScript::Load - bad token 'laps'\n"},
        {"a game cut off before its END", "FREE_FOR_ALL END FOX_AND_HOUNDS TIME_LIMIT 3", false, {type(0)},
         "GameScript::Load - bad token"},
    };
    for (const Case& c : cases)
    {
        // A log for each row, so that the count below sees only the lines this row's read wrote.
        TempLog log;
        // The Empty tag builds a script with no games and reads no file; the default constructor
        // would load the file named through SetFileName.
        GameScript script{GameScript::Empty{}};
        EXPECT_EQ(LoadText(script, c.text), c.readToEnd) << c.name;
        // This has to stop the case on a mismatch, since the loop below looks up a game for each
        // expected one.
        ASSERT_EQ(script.GetCount(), int32_t(c.games.size())) << c.name;
        for (size_t i = 0; i < c.games.size(); ++i)
        {
            // The expectation starts from a default entry and takes the row's changes, so a
            // setting that spills into another field is caught. The defaults themselves are not
            // pinned here; the option bits of the Apply case cover the switches.
            GameScriptEntry want;
            c.games[i](want);
            ASSERT_NE(script.GetGame(int32_t(i)), nullptr) << c.name;
            ExpectSameEntry(*script.GetGame(int32_t(i)), want, std::string(c.name) + ", game " + std::to_string(i));
        }
        // One past the last game gives null, and the current index stays at the first game even
        // after a failed read.
        EXPECT_EQ(script.GetGame(int32_t(c.games.size())), nullptr) << c.name;
        EXPECT_EQ(script.GetCurrentIndex(), 0) << c.name;
        if (c.logged[0] != '\0')
            EXPECT_EQ(log.Count(c.logged), 1) << c.name << "\n" << log.Text();
    }
}

TEST_F(GameScriptTest, NumbersOutsideTheScreensRangesAreClampedAndLogged)
{
    struct Case
    {
        const char* setting;
        int32_t kept;
        // A pointer to the member to read, so that one loop can check three different fields. For
        // "LAPS 0" it picks m_iLaps, which should hold 1.
        int32_t GameScriptEntry::*field;
        bool clamped;
    };
    // The ranges are 1 to 500 for the wasted limit, 1 to 10 for the time limit and 1 to 300 for
    // laps. Each end is tried on both sides where it matters: 10 is kept without a log line, 11
    // becomes 10 with one. The last row is the largest 32-bit signed number, which must clamp and
    // not wrap.
    const Case cases[] = {
        {"WASTED_LIMIT 600", 500, &GameScriptEntry::m_iWastedLimit, true},
        {"WASTED_LIMIT 500", 500, &GameScriptEntry::m_iWastedLimit, false},
        {"WASTED_LIMIT 1", 1, &GameScriptEntry::m_iWastedLimit, false},
        {"WASTED_LIMIT 0", 1, &GameScriptEntry::m_iWastedLimit, true},
        {"TIME_LIMIT 0", 1, &GameScriptEntry::m_iTimeLimit, true},
        {"TIME_LIMIT -3", 1, &GameScriptEntry::m_iTimeLimit, true},
        {"TIME_LIMIT 10", 10, &GameScriptEntry::m_iTimeLimit, false},
        {"TIME_LIMIT 11", 10, &GameScriptEntry::m_iTimeLimit, true},
        {"LAPS 0", 1, &GameScriptEntry::m_iLaps, true},
        {"LAPS 300", 300, &GameScriptEntry::m_iLaps, false},
        {"LAPS 0x7fffffff", 300, &GameScriptEntry::m_iLaps, true},
    };
    for (const Case& c : cases)
    {
        TempLog log;
        GameScript script{GameScript::Empty{}};
        // A number out of range is not a grammar error: Load still returns true and the game is
        // kept with the clamped value.
        EXPECT_TRUE(LoadText(script, std::string("FOX_AND_HOUNDS ") + c.setting + " END")) << c.setting;
        ASSERT_NE(script.GetGame(0), nullptr) << c.setting;
        EXPECT_EQ(script.GetGame(0)->*c.field, c.kept) << c.setting;
        EXPECT_EQ(log.Count("out of range, clamped to " + std::to_string(c.kept)), c.clamped ? 1 : 0)
            << c.setting << "\n" << log.Text();
    }
}

// Unlike a bad word, which makes Load return false, these raise an error that ErrorOf catches and
// returns as text; an empty string would mean that nothing was raised.
TEST_F(GameScriptTest, AMissingFileOrAValueOfTheWrongKindIsFatal)
{
    GameScript script{GameScript::Empty{}};
    Mount();
    EXPECT_NE(ErrorOf([&] { script.Load("absent.txt"); }).find("Asset not found"), std::string::npos);
    // Each setting insists on its kind of token: TRACK takes a quoted string, LAPS a bare number,
    // RANDOM_CARS a bare word.
    EXPECT_NE(ErrorOf([&] { LoadText(script, "DEATH_RACE TRACK 5 END"); }), "");
    EXPECT_NE(ErrorOf([&] { LoadText(script, "DEATH_RACE LAPS \"5\" END"); }), "");
    EXPECT_NE(ErrorOf([&] { LoadText(script, "DEATH_RACE RANDOM_CARS \"ANY\" END"); }), "");
    // The game being read when the error was raised has not been added to the script.
    EXPECT_EQ(script.GetCount(), 0);
}

TEST_F(GameScriptTest, TheBuiltScriptReadsTheNamedFileAndWalksRoundItsGames)
{
    Put("rotation.txt", "FREE_FOR_ALL END DEATH_RACE END HOT_NUT END");
    Mount();
    // The name has to be set before the script is built, because the default constructor reads the
    // file at once.
    ASSERT_TRUE(GameScript::SetFileName("rotation.txt"));
    GameScript script;
    ASSERT_EQ(script.GetCount(), 3);
    std::vector<int32_t> types;
    // Seven steps over three games go round twice and land on the first again: after index 2
    // NextGame returns to 0, giving types 0, 1, 5, 0, 1, 5, 0.
    for (int i = 0; i < 7; ++i)
    {
        ASSERT_NE(script.GetCurrentGame(), nullptr) << "step " << i;
        types.push_back(script.GetCurrentGame()->m_iGameType);
        script.NextGame();
    }
    EXPECT_EQ(types, (std::vector<int32_t>{0, 1, 5, 0, 1, 5, 0}));
    EXPECT_EQ(script.GetGame(-1), nullptr);
    EXPECT_EQ(script.GetGame(3), nullptr);
}

TEST_F(GameScriptTest, TheDemoRotationPlaysTwoGamesOnTheArena)
{
    GameScript script{GameScript::Empty{}};
    ASSERT_TRUE(LoadText(script, demo_GameScriptText()));
    ASSERT_EQ(script.GetCount(), 2);
    EXPECT_EQ(script.GetGame(0)->m_iGameType, 0);
    EXPECT_EQ(script.GetGame(1)->m_iGameType, 4);
    for (int32_t i = 0; i < 2; ++i)
    {
        // A script's track names the race as well: the demo's arena race carries the track's name.
        EXPECT_STREQ(script.GetGame(i)->m_Track.c_str(), DEMO_ARENA_RACE) << i;
    }
}

TEST_F(GameScriptTest, WithoutGamesNextGameOnlyTracesAndThereIsNoGame)
{
    TempLog log;
    GameScript script{GameScript::Empty{}};
    // A file of comments alone is a successful read with no games, so callers cannot take a true
    // result to mean there is something to play.
    EXPECT_TRUE(LoadText(script, "// a rotation to come\n"));
    script.NextGame();
    script.NextGame();
    EXPECT_EQ(script.GetCurrentIndex(), 0);
    EXPECT_EQ(script.GetGame(0), nullptr);
    EXPECT_EQ(script.GetCurrentGame(), nullptr);
    // There is no database or manager in this case, so ApplyCurrent has to return false before it
    // touches either.
    EXPECT_FALSE(script.ApplyCurrent());
    EXPECT_EQ(log.Count("GameScript::NextGame - no games loaded!\n"), 2);
}

TEST_F(GameScriptTest, ApplyWritesEachSwitchAsItsOwnBitAndNeverWeaponsOrFreeGifts)
{
    MakeDatabase();
    NetManager* manager = NetManager::CreateInstance();
    struct Case
    {
        const char* name;
        std::function<void(GameScriptEntry&)> set;
        uint32_t bits;
    };
    // Clears all nine switches of an entry. The rows below then turn on a single one, so the
    // expected bits are that switch's bit and nothing else.
    const auto allOff = [](GameScriptEntry& e) {
        e.m_bUseRecoverDelay = e.m_bRepair = e.m_bCarsOnMap = e.m_bUseTimeLimit = e.m_bUseWastedLimit = false;
        e.m_bServerSetCar = e.m_bRandomFastCars = e.m_bRandomNoveltyCars = e.m_bRandomAnyCar = false;
    };
    // The defaults come to 1 + 2 + 8 + 32 = 43: recover delay, repair, cars on map and wasted
    // limit are on, while the time limit and the car choices are off.
    const std::vector<Case> cases = {
        {"the defaults", [](GameScriptEntry&) {}, 0x1 | 0x2 | 0x8 | 0x20},
        {"none", allOff, 0},
        {"recover delay", [&](GameScriptEntry& e) { allOff(e); e.m_bUseRecoverDelay = true; }, 1},
        {"repair", [&](GameScriptEntry& e) { allOff(e); e.m_bRepair = true; }, 2},
        {"cars on map", [&](GameScriptEntry& e) { allOff(e); e.m_bCarsOnMap = true; }, 8},
        {"time limit", [&](GameScriptEntry& e) { allOff(e); e.m_bUseTimeLimit = true; }, 16},
        {"wasted limit", [&](GameScriptEntry& e) { allOff(e); e.m_bUseWastedLimit = true; }, 32},
        {"server's car", [&](GameScriptEntry& e) { allOff(e); e.m_bServerSetCar = true; }, 64},
        {"random fast", [&](GameScriptEntry& e) { allOff(e); e.m_bRandomFastCars = true; }, 128},
        {"random novelty", [&](GameScriptEntry& e) { allOff(e); e.m_bRandomNoveltyCars = true; }, 256},
        {"random any", [&](GameScriptEntry& e) { allOff(e); e.m_bRandomAnyCar = true; }, 512},
    };
    for (const Case& c : cases)
    {
        GameScriptEntry entry;
        c.set(entry);
        // Starting from all ones shows that Apply replaces the whole word. If it only added bits,
        // or left some alone, the "none" row could not come out as 0.
        manager->m_uGameOptionBits = 0xFFFFFFFFu;
        entry.Apply();
        EXPECT_EQ(manager->m_uGameOptionBits, c.bits) << c.name;
        EXPECT_EQ(manager->m_uGameOptionBits & (NET_WEAPONS | NET_FREE_GIFT_POWERUPS), 0u) << c.name;
    }
}

TEST_F(GameScriptTest, ApplyWritesTheGameIntoTheOptionsTheManagerThePlayerAndTheTrack)
{
    MakeDatabase();
    NetManager* manager = NetManager::CreateInstance();
    GameOptions* options = g_pBleakDB->m_pOptions;
    ASSERT_NE(options, nullptr);
    struct Case
    {
        const char* track;
        const char* car;
        int32_t trackIndex;
        int32_t raceIndex;
        const char* carName;  // the local player's
    };
    const int32_t strip = TrackPosition("Strip");
    // An unknown track falls back to index 0, so Strip has to stand elsewhere in the list; at 0, a
    // track that was found would look the same as one that was not.
    ASSERT_GT(strip, 0);
    const std::string defaultCar = g_pBleakDB->m_pDefaultCar->m_Name.c_str();
    // The two lookups fail independently. "strip" finds its track but not its race, so the race
    // falls back to 0, and "kestrel4" falls back to the default car. In the last row all three
    // names are unknown.
    const Case cases[] = {
        {"Arena", "Kestrel4", TrackPosition("Arena"), 0, "Kestrel4"},
        {"Strip", "zed", strip, 1, "zed"},
        // Track ids are the folders' names, which the asset index keeps in lower case: they compare
        // without regard to case, the race and the car exactly.
        {"strip", "kestrel4", strip, 0, defaultCar.c_str()},
        {"Nowhere", "Moth", 0, 0, defaultCar.c_str()},
    };
    for (const Case& c : cases)
    {
        GameScriptEntry entry;
        // The numbers all differ (3, 7, 12, 4, 6), so a value written to the wrong place shows up
        // in the checks below.
        entry.m_iGameType = 3;
        entry.m_Track = c.track;
        entry.m_ServerCar = c.car;
        entry.m_iLaps = 7;
        entry.m_iWastedLimit = 12;
        entry.m_iTimeLimit = 4;
        entry.m_iRecoverDelay = 6;
        // Reset for each row, because "Strip" and "strip" expect the same track index, and a
        // missing write would otherwise pass on the value left by the row before.
        kzGame::s_iTrackIndex = -7;
        kzGame::s_iRaceIndex = -7;
        entry.Apply();
        const std::string what = std::string(c.track) + "/" + c.car;
        EXPECT_EQ(options->m_iNetSelectedType, 3) << what;
        EXPECT_EQ(options->m_iNetNumberLaps, 7) << what;
        // The options keep the car's name as the script wrote it, even when no such car exists;
        // only the player's own record, checked below, falls back to the default car.
        EXPECT_STREQ(options->m_NetPlayerCar.c_str(), c.car) << what;
        EXPECT_STREQ(options->m_NetPlayerRace.c_str(), c.track) << what << ": the name is kept";
        EXPECT_EQ(manager->m_uWastedLimit, 12) << what;
        EXPECT_EQ(manager->m_uTimeLimit, 4) << what;
        EXPECT_EQ(manager->m_uRecoverDelay, 6) << what;
        EXPECT_EQ(kzGame::s_iTrackIndex, c.trackIndex) << what;
        EXPECT_EQ(kzGame::s_iRaceIndex, c.raceIndex) << what;
        EXPECT_STREQ(m_pLocal->m_CarName.c_str(), c.carName) << what;
        ASSERT_NE(m_pLocal->m_pCarInfo, nullptr) << what;
        EXPECT_STREQ(m_pLocal->m_pCarInfo->m_Name.c_str(), c.carName) << what;
    }
}

TEST_F(GameScriptTest, TheServerAppliesTheFirstGameAtItsStartAndTheNextAtEachLevel)
{
    MakeDatabase();
    // The two games differ in type, race, limits and car choice, so each step of the rotation
    // leaves marks that can be told apart.
    Put("rotation.txt", "FREE_FOR_ALL TRACK \"Arena\" USE_TIME_LIMIT 1 TIME_LIMIT 1 USE_WASTED_LIMIT 0 END\n"
                        "DEATH_RACE TRACK \"Strip\" LAPS 2 SERVER_SET_CAR 1 SERVER_CAR \"zed\" END\n");
    // MakeDatabase has already mounted the folder, so the flag is cleared to have the new file
    // mounted as well.
    m_bMounted = false;
    Mount();
    ASSERT_TRUE(GameScript::SetFileName("rotation.txt"));
    // The fixture starts with this switch off. It and the file name are both set before the server
    // begins its first level, where the script is expected to be in place.
    g_AppSwitches.bGameScriptOn = true;
    NetManager* manager = NetManager::CreateInstance();
    manager->Activate();
    ASSERT_TRUE(manager->SelectConnection(manager->FindConnectionByType(NET_CONNECTION_TCPIP)));
    ASSERT_TRUE(manager->CreateServer());
    NetServer* server = manager->GetServer();
    ASSERT_NE(server, nullptr);
    GameOptions* options = g_pBleakDB->m_pOptions;

    // Starting the first level applies game 0 without stepping on, so the rotation does not skip
    // its opening game.
    server->InitiateLevelInit();
    ASSERT_NE(manager->GetGameScript(), nullptr);
    EXPECT_EQ(manager->GetGameScript()->GetCount(), 2);
    EXPECT_EQ(options->m_iNetSelectedType, 0);
    EXPECT_EQ(kzGame::s_iRaceIndex, 0);
    // The mask leaves just the two limit bits. The first game turns the time limit on and the
    // wasted limit off, the reverse of the defaults.
    EXPECT_EQ(manager->m_uGameOptionBits & (NET_USE_TIME_LIMIT | NET_USE_WASTED_LIMIT), NET_USE_TIME_LIMIT);

    server->NextLevel();
    EXPECT_EQ(manager->GetGameScript()->GetCurrentIndex(), 1);
    EXPECT_EQ(options->m_iNetSelectedType, 1);
    EXPECT_EQ(options->m_iNetNumberLaps, 2);
    EXPECT_EQ(kzGame::s_iRaceIndex, 1) << "the race the track names, not the next race of the type";
    EXPECT_EQ(kzGame::s_iTrackIndex, TrackPosition("Strip"));
    // The second game mentions neither limit, so the defaults return: the wasted limit is on and
    // the first game's time limit is gone. With the server's car that makes 32 + 64 = 96.
    EXPECT_EQ(manager->m_uGameOptionBits & (NET_USE_TIME_LIMIT | NET_USE_WASTED_LIMIT | NET_SERVER_SET_CAR),
              NET_USE_WASTED_LIMIT | NET_SERVER_SET_CAR);
    EXPECT_STREQ(m_pLocal->m_CarName.c_str(), "zed");

    // Stepping past the second and last game wraps to index 0, and the first game is applied again
    // in full, race and type included.
    server->NextLevel();
    EXPECT_EQ(manager->GetGameScript()->GetCurrentIndex(), 0);
    EXPECT_EQ(options->m_iNetSelectedType, 0);
    EXPECT_EQ(kzGame::s_iRaceIndex, 0);
}
}  // namespace
