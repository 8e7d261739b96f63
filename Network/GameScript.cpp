/*
 * Reads a script of network games into an owned list and writes the current one into the game's
 * global state. The file name sits in one static buffer, so SetFileName has to run before the
 * default constructor, which loads that file at once. Load turns the asset's text into tokens,
 * Parse builds one entry per game from a type word, settings and END, and NextGame moves the
 * current index round the list. ApplyCurrent then hands the chosen entry to Apply, which copies
 * its values to the options, the network manager, the local player and the game core.
 */
#include "Network/GameScript.h"

#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "Core/base/kzGame.h"
#include "Core/game/kzGame.h"
#include "Network/NetManager.h"
#include "gamedata/BleakDB.h"
#include "gamedata/CarInfo.h"
#include "gamedata/GameOptions.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/TrackInfo.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"

namespace
{
char s_FileName[GAMESCRIPT_NAME_SIZE] = "gamescript.txt";

// The type words, by game type.
const char* const kTypeWords[] = {"FREE_FOR_ALL",     "DEATH_RACE",     "KNOCKOUT_RACE",
                                  "BRITISH_BULLDOGS", "FOX_AND_HOUNDS", "HOT_NUT"};
// A word's position in the table is the game type stored in the entry, so reordering the words
// changes what existing scripts mean.
constexpr int32_t kTypeCount = int32_t(sizeof kTypeWords / sizeof kTypeWords[0]);

// Gives the table index, so DEATH_RACE is 1. The comparison is case-sensitive, and -1 stands for
// an unknown word as well as for a token that is no word.
int32_t TypeOfWord(const TLex& lex)
{
    if (lex.TokenType() != TLEX_WORD)
        return -1;
    for (int32_t i = 0; i < kTypeCount; ++i)
        if (std::strcmp(lex.Token(), kTypeWords[i]) == 0)
            return i;
    return -1;
}

// A value out of range is corrected and logged, not refused: TIME_LIMIT 0 becomes 1 and TIME_LIMIT
// 25 becomes 10.
int32_t Clamped(const char* keyword, int32_t value, int32_t low, int32_t high)
{
    const int32_t kept = value < low ? low : (value > high ? high : value);
    if (kept != value)
        dbg_Printf("GameScript::Load - %s %d out of range, clamped to %d\n", keyword, int(value), int(kept));
    return kept;
}

bool Flag(TLex& lex) { return lex.GetInt() != 0; }

// SERVER_SET_CAR and RANDOM_CARS both start from this, so at most one of the four flags is on and
// the later line in the script wins.
void ClearCarChoice(GameScriptEntry& entry)
{
    entry.m_bServerSetCar = false;
    entry.m_bRandomFastCars = false;
    entry.m_bRandomNoveltyCars = false;
    entry.m_bRandomAnyCar = false;
}

// One setting of the entry from its keyword (the current token) and value; false for a word that
// is no keyword.
bool ReadSetting(TLex& lex, GameScriptEntry& entry)
{
    // Leaves the token where it is, so that Parse can still name it in its log line.
    if (lex.TokenType() != TLEX_WORD)
        return false;
    // Held in a string of its own, because reading the value moves the lexer on while k is still
    // needed for the comparisons and the clamp message.
    const TString keyword = lex.GetWord();
    const char* k = keyword.c_str();
    if (std::strcmp(k, "TRACK") == 0)
        entry.m_Track = lex.GetString();
    else if (std::strcmp(k, "SERVER_CAR") == 0)
        entry.m_ServerCar = lex.GetString();
    else if (std::strcmp(k, "USE_TIME_LIMIT") == 0)
        entry.m_bUseTimeLimit = Flag(lex);
    else if (std::strcmp(k, "TIME_LIMIT") == 0)
        entry.m_iTimeLimit = Clamped(k, lex.GetInt(), GAMESCRIPT_TIME_LIMIT_MIN, GAMESCRIPT_TIME_LIMIT_MAX);
    else if (std::strcmp(k, "USE_WASTED_LIMIT") == 0)
        entry.m_bUseWastedLimit = Flag(lex);
    else if (std::strcmp(k, "WASTED_LIMIT") == 0)
        entry.m_iWastedLimit = Clamped(k, lex.GetInt(), GAMESCRIPT_WASTED_LIMIT_MIN, GAMESCRIPT_WASTED_LIMIT_MAX);
    else if (std::strcmp(k, "USE_RECOVER_DELAY") == 0)
        entry.m_bUseRecoverDelay = Flag(lex);
    else if (std::strcmp(k, "RECOVER_DELAY") == 0)
        entry.m_iRecoverDelay = lex.GetInt();
    else if (std::strcmp(k, "REPAIR") == 0)
        entry.m_bRepair = Flag(lex);
    else if (std::strcmp(k, "SERVER_SET_CAR") == 0)
    {
        const bool on = Flag(lex);
        // Even SERVER_SET_CAR 0 drops a random choice made earlier in the same game.
        ClearCarChoice(entry);
        entry.m_bServerSetCar = on;
    }
    else if (std::strcmp(k, "RANDOM_CARS") == 0)
    {
        ClearCarChoice(entry);
        // A kind other than these three is not an error; it leaves all four flags off.
        const TString kind = lex.GetWord();
        if (kind.Equals("FAST"))
            entry.m_bRandomFastCars = true;
        else if (kind.Equals("NOVELTY"))
            entry.m_bRandomNoveltyCars = true;
        else if (kind.Equals("ANY"))
            entry.m_bRandomAnyCar = true;
    }
    else if (std::strcmp(k, "CARS_ON_MAP") == 0)
        entry.m_bCarsOnMap = Flag(lex);
    else if (std::strcmp(k, "LAPS") == 0)
        entry.m_iLaps = Clamped(k, lex.GetInt(), GAMESCRIPT_LAPS_MIN, GAMESCRIPT_LAPS_MAX);
    else
    {
        dbg_Printf("GameScript::Load - bad token '%s'\n", k);
        return false;
    }
    return true;
}

// Turns a match into a position in the list, the form in which the car lookup and the game core's
// track and race indices need it; -1 when nothing matches.
template <typename T>
int32_t PositionWhere(const TPtrList& list, T matches)
{
    int32_t i = 0;
    for (void* item : list)
    {
        if (matches(item))
            return i;
        ++i;
    }
    return -1;
}
}  // namespace

// --- the file name ---------------------------------------------------------------------------------

bool GameScript::SetFileName(const char* name)
{
    if (name == nullptr)
    {
        dbg_Printf("GameScript::SetFileName - no name given\n");
        return false;
    }
    const size_t length = std::strlen(name);
    // The terminator needs a place too: 255 characters fit, 256 do not.
    if (length >= size_t(GAMESCRIPT_NAME_SIZE))
    {
        dbg_Printf("GameScript::SetFileName - a name of %d characters refused (at most %d)\n", int(length),
                   GAMESCRIPT_NAME_SIZE - 1);
        return false;
    }
    std::memcpy(s_FileName, name, length + 1);
    return true;
}

// Points at the live buffer, so a later SetFileName changes the text behind a pointer the caller
// kept.
const char* GameScript::GetFileName() { return s_FileName; }

// --- the rotation ----------------------------------------------------------------------------------

GameScript::GameScript() { Load(s_FileName); }

GameScript::~GameScript()
{
    // The list holds untyped pointers; the cast is needed for the entry's destructor, which frees
    // its strings, to run.
    for (void* item : m_Games)
        delete static_cast<GameScriptEntry*>(item);
    m_Games.Clear();
}

bool GameScript::Load(const char* name)
{
    const TBuffer text = GetAsset(name);
    TLex lex(text);
    return Parse(lex);
}

// For "DEATH_RACE LAPS 5 END" the type word gives 1, ReadSetting stores 5 laps, and END appends
// the entry with the other settings at their defaults. An empty text appends nothing and still
// returns true.
bool GameScript::Parse(TLex& lex)
{
    while (lex.TokenType() != TLEX_END)
    {
        const int32_t type = TypeOfWord(lex);
        if (type < 0)
        {
            dbg_Printf("GameScript::Load - Bad race type '%s'\n", lex.Token());
            return false;
        }
        lex.NextToken();
        // Held so that a lexical error, which raises, takes the half-read game with it.
        std::unique_ptr<GameScriptEntry> entry(new (std::nothrow) GameScriptEntry);
        if (entry == nullptr)
        {
            dbg_Printf("GameScript::Load - new failed\n");
            return false;
        }
        entry->m_iGameType = type;
        // A script cut off before its END closes nothing: its last game goes as a bad word's would.
        while (!lex.IsWord("END"))
        {
            if (!ReadSetting(lex, *entry))
            {
                // ReadSetting logs an unknown word itself; a number or the end of the text in a
                // keyword's place is reported here.
                if (lex.TokenType() != TLEX_WORD)
                    dbg_Printf("GameScript::Load - bad token '%s'\n", lex.Token());
                return false;
            }
        }
        lex.NextToken();
        // The list becomes the owner only now, after END, so a half-read game is never in the
        // rotation.
        m_Games.Append(entry.release());
    }
    return true;
}

void GameScript::NextGame()
{
    if (m_Games.Count() == 0)
    {
        dbg_Printf("GameScript::NextGame - no games loaded!\n");
        return;
    }
    // With three games the index runs 0, 1, 2, 0; with a single game it stays at 0.
    if (++m_iCurrent >= m_Games.Count())
        m_iCurrent = 0;
}

// Counts along the list from 0, so a negative index matches nothing and gives null as well.
GameScriptEntry* GameScript::GetGame(int32_t index) const
{
    int32_t i = 0;
    for (void* item : m_Games)
        if (i++ == index)
            return static_cast<GameScriptEntry*>(item);
    return nullptr;
}

bool GameScript::ApplyCurrent() const
{
    const GameScriptEntry* entry = GetCurrentGame();
    if (entry == nullptr)
        return false;
    entry->Apply();
    return true;
}

// --- one game --------------------------------------------------------------------------------------

uint32_t GameScriptEntry::OptionBits() const
{
    uint32_t bits = 0;
    bits |= m_bUseRecoverDelay ? NET_RECOVER : 0;
    bits |= m_bRepair ? NET_REPAIR : 0;
    bits |= m_bCarsOnMap ? NET_CARS_ON_MAP : 0;
    bits |= m_bUseTimeLimit ? NET_USE_TIME_LIMIT : 0;
    bits |= m_bUseWastedLimit ? NET_USE_WASTED_LIMIT : 0;
    bits |= m_bServerSetCar ? NET_SERVER_SET_CAR : 0;
    bits |= m_bRandomFastCars ? NET_RANDOM_FAST_CARS : 0;
    bits |= m_bRandomNoveltyCars ? NET_RANDOM_NOVELTY_CARS : 0;
    bits |= m_bRandomAnyCar ? NET_RANDOM_ANY_CARS : 0;
    return bits;
}

// The database, its options and the network manager may each be missing; what depends on a missing
// one is skipped and the rest is still written.
void GameScriptEntry::Apply() const
{
    GameOptions* options = g_pBleakDB != nullptr ? g_pBleakDB->m_pOptions : nullptr;
    if (options != nullptr)
        options->m_iNetSelectedType = m_iGameType;
    if (g_pNetManager != nullptr)
    {
        // Replaces the whole word, so no option of the previous game stays on.
        g_pNetManager->m_uGameOptionBits = OptionBits();
        // Script values for these two limits were clamped to at most 500 and 10 and so fit 16
        // bits. They are written even when their option bit is off.
        g_pNetManager->m_uWastedLimit = static_cast<uint16_t>(m_iWastedLimit);
        g_pNetManager->m_uTimeLimit = static_cast<uint16_t>(m_iTimeLimit);
        g_pNetManager->m_uRecoverDelay = static_cast<uint16_t>(m_iRecoverDelay);
    }
    if (options != nullptr)
    {
        options->m_iNetNumberLaps = m_iLaps;
        options->m_NetPlayerCar = m_ServerCar;
        options->m_NetPlayerRace = m_Track;
    }
    if (g_pBleakDB == nullptr)
        return;

    // Has to come before the local player's car is replaced below.
    net_RememberCarIndex();
    const int32_t car = PositionWhere(g_pBleakDB->m_Cars, [this](void* item) {
        return static_cast<CarInfo*>(item)->m_Name.Equals(m_ServerCar);
    });
    if (PlayerInfo* local = kzGame::s_pLocalPlayer)
    {
        // A car name not in the database falls back to the default car; if there is none either,
        // the player keeps the present car.
        CarInfo* info = car >= 0 ? g_pBleakDB->GetCar(car) : g_pBleakDB->m_pDefaultCar;
        if (info != nullptr)
        {
            local->m_pCarInfo = info;
            // Taken from the car found, not from the script, so name and pointer agree after a
            // fallback too.
            local->m_CarName = info->m_Name;
        }
    }

    // Track ids are the folders' names as the asset index lists them, in lower case: compared
    // exactly, a script's "Arena" would never find its track.
    const int32_t track = PositionWhere(g_pBleakDB->m_Tracks, [this](void* item) {
        return strcasecmp(static_cast<TrackInfo*>(item)->m_Id.c_str(), m_Track.c_str()) == 0;
    });
    // An unknown track selects the first in the list instead of leaving the previous game's index;
    // the race below does the same.
    kzGame::s_iTrackIndex = track >= 0 ? track : 0;
    // Level load plays the race the game core points at: the one the track names, as the
    // create-server path picks it from NET_PLAYER_RACE.
    const int32_t race = PositionWhere(g_pBleakDB->m_Races, [this](void* item) {
        return static_cast<RaceInfo*>(item)->m_Name.Equals(m_Track);
    });
    kzGame::s_iRaceIndex = race >= 0 ? race : 0;
}

AssetMgr_PriorityCombined* GetAssetManager() { return g_pAssetMgr; }
