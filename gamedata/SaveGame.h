#pragma once
// Saved games: one single-player career per ".sve" file in the folder "Save" of the user folder.
// A file holds a header (version, country, time stamp, name, description) and a body: the player
// record, the race progress, the difficulty, the game state and the play mode in the memory-stream
// encoding, scrambled with a nine-character key and guarded by a check word over every fourth byte.
// Only saves of this version and of the running country setting are listed.
//
// A save is listed only when its whole body reads back into scratch records, so that every listed
// save loads. A damaged file is moved aside as "<name>.bad" with one log line naming the reason,
// and a refused load leaves the career as it was. Refused as damaged: another version; a header,
// text or body cut short; an empty body; a name or description of 512 characters or more; a body
// longer than the file; a check word that does not match; a player record or race data that the
// player and race progress readers refuse (PlayerInfo.h, RaceProgress.h); a difficulty outside
// 0..2, a game state other than the front end's or a play mode other than single play; bytes after
// the play mode. A save of another country setting is not listed and stays where it is.
//
// Paths are logical ("Save\Bkn2000<time>.sve", relative to the user folder); the file behind one is
// found without regard to case. Files are written whole through the atomic writer, so a failed or
// interrupted save leaves the older file as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"

class SaveGame
{
public:
    static constexpr int32_t VERSION = 12;
    // Names and descriptions are read into a buffer of this many characters, terminator included.
    static constexpr int32_t TEXT_BUFFER = 512;
    static constexpr int32_t KEY_LENGTH = 9;
    // Version, country, time, two text lengths, body length and check word.
    static constexpr int32_t HEADER_FIXED_BYTES = 28;

    SaveGame(const char* path, bool readNow);
    ~SaveGame() = default;
    SaveGame(const SaveGame&) = delete;
    SaveGame& operator=(const SaveGame&) = delete;

    // False for an empty path, a missing file, another version, lengths the file cannot hold, a
    // short body or a wrong check word; the body is then freed. A file that exists but is refused
    // is moved aside as "<name>.bad" with one log line.
    bool Read();
    // False for an empty path or body, or when the file could not be written; the body stays plain.
    bool Write();
    bool IsValid() const;
    void AppendBody(const void* bytes, int32_t n);
    void FreeBody();
    void Scramble();
    void Unscramble();
    uint32_t ComputeCheckWord() const;

    // The file this save's logical path names in the user folder.
    std::string SystemPath() const;
    // The key characters, built from their table on first use.
    static const char* Key();
    // Moves the file aside as "<name>.bad" with one log line saying why it was refused.
    void SetAside(const char* why) const;

    // --- fields, in order ---
    TString m_Path;
    TString m_Name;
    TString m_Description;
    int32_t m_iBodyLength = 0;
    uint32_t m_uTimeStamp = 0;
    int32_t m_iCountry = 0;
    uint8_t m_bLoaded = 0;
    std::vector<uint8_t> m_Body;
    int32_t m_iVersion = VERSION;
    uint32_t m_uCheckWord = 0;

private:
    // Why the file was refused (null: it was not). Missing files are not refused, only absent.
    const char* ReadFile();
};

class SaveGameList
{
public:
    static constexpr const char* FOLDER = "Save";
    static constexpr const char* EXTENSION = ".sve";
    static constexpr const char* AUTOSAVE_NAME = "Bkn2000A";
    static constexpr const char* NAME_PREFIX = "Bkn2000";
    // The body's fourth and fifth fields: the front end, the single-player mode.
    static constexpr int32_t GAMESTATE_UI = 4;
    static constexpr int32_t PLAY_MODE_SINGLE = 1;

    SaveGameList();
    ~SaveGameList();
    SaveGameList(const SaveGameList&) = delete;
    SaveGameList& operator=(const SaveGameList&) = delete;

    // Appends every valid save of the folder, then sorts by time; the list is not emptied first.
    void Scan();
    SaveGame* GetNext(bool restart);
    // Name without regard to case, and the exact time stamp.
    SaveGame* Find(const char* name, uint32_t time) const;
    void Delete(SaveGame* save);
    SaveGame* CreateSaveGame(bool autosave) const;
    // The local player's career; answers the new save's time stamp, 0 on failure.
    uint32_t Save(const char* name, const char* description, bool autosave);
    // True when the save was found, read and applied. A save that fails leaves the career as it
    // was: the body is read into scratch records first and applied only when all of it is good.
    bool Load(const char* name, uint32_t time);
    void SortByTime();
    int32_t Count() const { return m_Saves.Count(); }

    // The clock of new saves, in seconds since 1970; null restores the system clock.
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);
    static uint32_t Now();

    // The search pattern: every ".sve" file of the folder.
    TString m_Pattern;
    TPtrList m_Saves;  // SaveGame, owned
    int32_t m_iIterator = 0;
};

// The number right after "Save\Bkn2000" in a save's path, up to the first non-digit; 0 for a
// shorter path, so the autosave sorts first. Saturates rather than wraps.
uint32_t SaveTimeFromPath(const char* path);
// Negative, 0 or positive as a's path time is below, equal to or above b's.
int32_t CompareSaveTimes(const SaveGame* a, const SaveGame* b);
