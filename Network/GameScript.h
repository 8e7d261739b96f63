#pragma once
// The server's game rotation: a text file of network games, each a type word, settings and END,
// read into a list that the server walks one game per level. The file name is a buffer of 256
// characters; the command line's "gamescript" and the create-server screen set it before a server
// reads the script.
#include <cstdint>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class AssetMgr_PriorityCombined;
class TLex;

constexpr int32_t GAMESCRIPT_NAME_SIZE = 256;
constexpr const char* GAMESCRIPT_DEFAULT_NAME = "gamescript.txt";

// The ranges the server-options screen allows; a script's value outside one is clamped and logged
// (a time limit of 0 would stop a timed game for good).
constexpr int32_t GAMESCRIPT_WASTED_LIMIT_MIN = 1;
constexpr int32_t GAMESCRIPT_WASTED_LIMIT_MAX = 500;
constexpr int32_t GAMESCRIPT_TIME_LIMIT_MIN = 1;
constexpr int32_t GAMESCRIPT_TIME_LIMIT_MAX = 10;
constexpr int32_t GAMESCRIPT_LAPS_MIN = 1;
constexpr int32_t GAMESCRIPT_LAPS_MAX = 300;

// One game of the rotation; the defaults are those of a game whose settings the script leaves out.
class GameScriptEntry
{
public:
    // Writes the game into the game options, the network manager's game parameters, the local
    // player's car and the game core's track and race.
    void Apply() const;
    // The network manager's game option bits for this game.
    uint32_t OptionBits() const;

    int32_t m_iGameType = 0;
    TString m_Track = "Arena";
    bool m_bUseTimeLimit = false;
    int32_t m_iTimeLimit = 1;
    bool m_bUseWastedLimit = true;
    int32_t m_iWastedLimit = 5;
    bool m_bUseRecoverDelay = true;
    int32_t m_iRecoverDelay = 3;
    bool m_bRepair = true;
    bool m_bServerSetCar = false;
    bool m_bRandomFastCars = false;
    bool m_bRandomNoveltyCars = false;
    bool m_bRandomAnyCar = false;
    TString m_ServerCar = "Kestrel4";
    bool m_bCarsOnMap = true;
    int32_t m_iLaps = 3;
};

class GameScript
{
public:
    // Loads the file the name buffer names; a missing file is the asset manager's fatal error.
    GameScript();
    // An empty rotation, for a caller that loads a file of its own choosing.
    struct Empty
    {
    };
    explicit GameScript(Empty) {}
    ~GameScript();
    GameScript(const GameScript&) = delete;
    GameScript& operator=(const GameScript&) = delete;

    // Copies the name into the buffer. A name that does not fit (over 255 characters) or none is
    // refused and logged, and the buffer keeps its name; false then.
    static bool SetFileName(const char* name);
    static const char* GetFileName();

    // Appends the file's games to the list; true when it was read to its end. A bad type word or
    // setting stops the read, keeping the games appended before it.
    bool Load(const char* name);
    // The same grammar over a tokenizer already on the text's first token.
    bool Parse(TLex& lex);
    // The next game, back to the first after the last.
    void NextGame();
    // The game at index, or null past the list.
    GameScriptEntry* GetGame(int32_t index) const;
    GameScriptEntry* GetCurrentGame() const { return GetGame(m_iCurrent); }
    // Applies the current game; false, with nothing written, when there is none.
    bool ApplyCurrent() const;

    int32_t GetCount() const { return m_Games.Count(); }
    int32_t GetCurrentIndex() const { return m_iCurrent; }

private:
    TPtrList m_Games;  // GameScriptEntry, owned
    int32_t m_iCurrent = 0;
};

// The program's asset manager, through which loaders fetch asset bytes.
AssetMgr_PriorityCombined* GetAssetManager();
