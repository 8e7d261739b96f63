#pragma once
// The single-player career: the database's races grouped into worlds, which worlds are open and
// completed, which races may be chosen, each race's attempts, wins and best results, and what a win
// unlocks. Races once won are kept in the unlocked-races file "218UCI.dat" of the user folder, which
// outlives careers.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class BleakDB;
class RaceInfo;
class Serializer;

struct RaceStats
{
    int32_t iAttempts = 0;
    int32_t iCompletions = 0;
    uint8_t bAvailable = 0;
    int32_t iDatabaseIndex = 0;
    RaceInfo* pRace = nullptr;  // not owned
    // Smaller is better; 0 or 1.0e8 means none yet.
    float fBestLap = 0.0f;
    float fBestRace = 0.0f;
    float fFastestOpponentWaste = 0.0f;
    float fFastestWasteAll = 0.0f;
    // Larger is better.
    uint32_t uMostPeds = 0;
};

struct RaceGroup
{
    static constexpr int32_t MAX_RACES = 32;
    uint32_t uRaceCount = 0;
    char Name[64] = {};
    uint8_t bCompleted = 0;
    uint8_t bUnlocked = 0;
    RaceStats Races[MAX_RACES];
    // The RACE_ID bits of the races won here.
    uint32_t uMask = 0;
};

class RaceProgress
{
public:
    static constexpr int32_t MAX_GROUPS = 64;
    static constexpr uint16_t UNLOCKS_END = 2165;
    static constexpr const char* UNLOCKS_FILE = "218UCI.dat";

    explicit RaceProgress(BleakDB* database);
    RaceProgress(const RaceProgress&) = delete;
    RaceProgress& operator=(const RaceProgress&) = delete;

    void AddRace(RaceInfo* race, int32_t databaseIndex);

    int32_t GetGroupCount() const { return m_iGroupCount; }
    int32_t GetRaceCount() const { return m_iRaceCount; }
    int32_t GetCurrentGroupIndex() const { return m_iCurrentGroup; }
    int32_t GetCurrentRaceIndex() const { return m_iCurrentRace; }
    // Out-of-range values are refused (false) and the selection stays.
    bool SetCurrent(int32_t group, int32_t race);
    bool IsJustWon() const { return m_bJustWon != 0; }
    // The race was left unfinished (a free drive that could not go on); cleared with the just-won flag.
    bool IsAbandoned() const { return m_bSecondFlag != 0; }
    void SetAbandoned(bool abandoned) { m_bSecondFlag = abandoned ? 1 : 0; }
    // The race selection runs in free-driving mode: set by the start menu's Free Driving, cleared
    // when the start menu opens.
    bool IsFreeDriving() const { return m_bFreeDriving != 0; }
    void SetFreeDriving(bool on) { m_bFreeDriving = on ? 1 : 0; }

    // Null outside the groups present.
    RaceGroup* GetGroup(int32_t g);
    RaceGroup* GetCurrentGroup() { return &m_Groups[m_iCurrentGroup]; }
    // -1 outside the table.
    int32_t GetRaceIndex(int32_t g, int32_t r) const;
    RaceStats* GetCurrentRaceStats() { return &m_Groups[m_iCurrentGroup].Races[m_iCurrentRace]; }
    int32_t GetAttempts() const { return CurrentRace().iAttempts; }
    float GetFastestLap() const { return CurrentRace().fBestLap; }
    float GetFastestRace() const { return CurrentRace().fBestRace; }
    float GetFastestOpponentWaste() const { return CurrentRace().fFastestOpponentWaste; }
    float GetFastestWasteAll() const { return CurrentRace().fFastestWasteAll; }
    uint32_t GetMostPeds() const { return CurrentRace().uMostPeds; }

    void SelectPreviousGroup(bool wrap);
    void SelectNextGroup(bool wrap);
    void AdvanceToNextRace();
    // Whether the current group has a race that may be chosen.
    bool HasAvailableRace() const;
    // Whether race r of the current group has all its prerequisites won.
    bool AreDependenciesMet(int32_t r) const;

    // True when the last group has just been completed (the career is won).
    bool CompleteCurrentRace();
    void RecordLapTime(float seconds);
    void RecordRaceTime(float seconds);
    void RecordOpponentWasteTime(float seconds);
    void RecordWasteAllTime(float seconds);
    void RecordPedCount(uint32_t count);

    // Null without groups.
    RaceStats* GetFirstUncompletedRace();
    RaceGroup* GetFirstUncompletedGroup();
    bool IsCareerFinished() const;
    bool IsPoliceStateMission3Complete() const;
    // Group index, -1 when none; names compare without regard to case.
    int32_t FindGroup(const char* name) const;
    int32_t FindGroupOfRace(const char* raceName) const;
    // The first race of that name in groups firstGroup onwards; null when none.
    RaceStats* FindRace(const char* raceName, int32_t firstGroup);

    void Reset();
    void UnlockAll();
    void MarkAvailableRaces();

    // A damaged file is moved aside as "<name>.bad" with one log line and counts as missing.
    // Refused as damaged: a length or body cut short, an empty body, a name of 1024 characters or
    // more, a marker other than 0 before a name or 2165 at the end, no end marker, bytes after it.
    void LoadUnlocks(bool openGroups);
    // False when the file could not be written (the career goes on without it).
    bool SaveUnlocks() const;
    // The "Race data" section. Reading takes the section whole or not at all: one cut short, with a
    // name of 512 characters or more, more groups than 64 or a group of more than 32 races, an
    // attempt or win count below 0, or a completed, unlocked or available flag other than 0 or 1
    // leaves the table as it was and answers false, with ReadRefusal saying why. Groups and races
    // that match none of this game's are passed over, and a selection that names no race of the
    // table falls back to the first race; both are logged.
    bool Serialize(Serializer& stream);
    // Why the last read of Serialize refused its bytes; null after one that took them.
    const char* ReadRefusal() const { return m_pReadRefusal; }

private:
    const RaceStats& CurrentRace() const { return m_Groups[m_iCurrentGroup].Races[m_iCurrentRace]; }
    bool FirstRaceIsAddOn(int32_t g) const;
    bool IsGroupComplete(const RaceGroup& group) const;
    bool Write(Serializer& stream);
    bool Read(Serializer& stream);
    void IndexRaces();
    std::string UnlocksPath() const;

    const char* m_pReadRefusal = nullptr;
    BleakDB* m_pDatabase = nullptr;
    int32_t m_iGroupCount = 0;
    int32_t m_iRaceCount = 0;
    int32_t m_iCurrentGroup = 0;
    int32_t m_iCurrentRace = 0;
    uint8_t m_bJustWon = 0;
    uint8_t m_bSecondFlag = 0;
    uint8_t m_bFreeDriving = 0;
    RaceGroup m_Groups[MAX_GROUPS];

    // Folded race name to its places in table order, rebuilt after races are added.
    std::unordered_map<std::string, std::vector<std::pair<int32_t, int32_t>>> m_RaceIndex;
    bool m_bIndexStale = true;
};

// The one career of the run; null until the game start-up creates it.
extern RaceProgress* g_pRaceProgress;
