/*
 * Keeps the career table: worlds as groups, each with its races, their records, and what is
 * unlocked or won. The constructor builds the table from the race database and then applies the
 * unlocks file, which needs the races in place to match names. Winning a race sets its bit in the
 * group's mask, rewrites the unlocks file and, once the group is complete, opens the next one.
 * Saves go through Serialize, which matches stored entries to the table by name and changes
 * nothing until the whole stream has been read. Name lookups share an index that is rebuilt when
 * races have been added.
 */
#include "gamedata/RaceProgress.h"

#include <cstring>

#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/RaceInfo.h"
#include "gamedata/Serializer.h"
#include "gamedata/UserFile.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysText.h"

// Not set here, and the methods below work on their own object rather than through this pointer.
RaceProgress* g_pRaceProgress = nullptr;

namespace
{
// What Reset stores for a time not yet set. It is large so that the first real time is smaller and
// replaces it in KeepSmaller.
constexpr float NO_TIME = 1.0e8f;
// Limits for names read from the unlocks file and from a save. A name that ReadString cannot fit
// makes the whole file or save refused, not shortened.
constexpr int32_t FILE_NAME_BUFFER = 1024;
constexpr int32_t SAVE_NAME_BUFFER = 512;

// A race's TYPE: the win conditions (pedestrian quota, every opponent wasted, all laps driven) and
// the network game types that may run it.
constexpr int32_t RACE_WIN_BITS = 1 | 2 | 4;
constexpr int32_t RACE_NETWORK_BITS = 0x10 | 0x40;

// The career holds the races a player can win. A race made for network games alone (a network type
// and no win condition, such as the plain 64) would stand in a world of its own that no single-player
// run can finish, and the last world is the one whose last race wins the career.
bool IsCareerRace(const RaceInfo& race)
{
    // Type 0x40 has a network bit and no win bit, so it is left out; 0x41 also has a win bit and
    // stays; 0 has neither and stays too.
    return (race.m_iType & RACE_WIN_BITS) != 0 || (race.m_iType & RACE_NETWORK_BITS) == 0;
}

// Makes the key for case-insensitive lookup. The index and the searches must both use it, or names
// differing only in case would not meet. Null gives an empty key.
std::string Folded(const char* text)
{
    std::string out(text ? text : "");
    for (char& c : out)
        c = sys_FoldCase(c);
    return out;
}

// Zero counts as no time yet: from 0, a time of 62.5 is stored, then 60 replaces it, and 61 after
// that changes nothing.
void KeepSmaller(float& stored, float t)
{
    if (t < stored || stored == 0.0f)
        stored = t;
}

// The fields of one stored race, read before it is matched so that an unmatched one still keeps the
// stream in step.
struct StoredRace
{
    int32_t iAttempts = 0;
    int32_t iCompletions = 0;
    uint8_t bAvailable = 0;
    float times[4] = {};
    int32_t iPeds = 0;
};
} // namespace

RaceProgress::RaceProgress(BleakDB* database) : m_pDatabase(database)
{
    if (m_pDatabase)
    {
        int32_t i = 0;
        for (void* p : m_pDatabase->m_Races)
        {
            RaceInfo* race = static_cast<RaceInfo*>(p);
            if (IsCareerRace(*race))
                AddRace(race, i);
            // Counts skipped races too, so the index stays a position in the database's full list.
            // With a network-only race in second place, the first and third races get 0 and 2.
            ++i;
        }
    }
    // The first group has no earlier one whose completion could open it.
    if (m_iGroupCount > 0)
        m_Groups[0].bUnlocked = 1;
    LoadUnlocks(false);
}

// Puts the race in the group named after its world, creating the group on first sight. Groups and
// races therefore keep database order, which decides what follows what in the career and which
// race is the last.
void RaceProgress::AddRace(RaceInfo* race, int32_t databaseIndex)
{
    if (!race)
        return;
    ++m_iRaceCount;
    char name[64] = {};
    // Copies at most 63 characters; the zeroed last byte keeps the name terminated. Worlds that
    // agree in those 63 share a group.
    std::strncpy(name, race->m_World.c_str(), sizeof(name) - 1);

    int32_t g = 0;
    while (g < m_iGroupCount && std::strcmp(m_Groups[g].Name, name) != 0)
        ++g;
    // No group has this name. A new one is started while there is room; once the table is full,
    // the race joins the first group instead.
    if (g == m_iGroupCount)
    {
        if (m_iGroupCount < MAX_GROUPS)
        {
            RaceGroup& added = m_Groups[m_iGroupCount++];
            added = RaceGroup{};
            std::memcpy(added.Name, name, sizeof(name));
        }
        else
            g = 0;
    }
    RaceGroup& group = m_Groups[g];
    if (group.uRaceCount >= uint32_t(RaceGroup::MAX_RACES))
        return;
    RaceStats& stats = group.Races[group.uRaceCount];
    stats = RaceStats{};
    stats.pRace = race;
    stats.iDatabaseIndex = databaseIndex;
    // The very first race is open from the start, so a new career has something to play.
    if (g == 0 && group.uRaceCount == 0)
        stats.bAvailable = 1;
    // Add-on races need no earlier win: the race and its whole group are open at once.
    if (race->m_bAddOn)
    {
        stats.bAvailable = 1;
        group.bUnlocked = 1;
    }
    ++group.uRaceCount;
    // The name index no longer covers the table; the next FindRace rebuilds it.
    m_bIndexStale = true;
}

// Takes the pair only if both indices are in range; otherwise the old selection stays and the
// answer is false. Read relies on this to test a stored selection.
bool RaceProgress::SetCurrent(int32_t group, int32_t race)
{
    if (group < 0 || group >= m_iGroupCount || race < 0 || race >= int32_t(m_Groups[group].uRaceCount))
        return false;
    m_iCurrentGroup = group;
    m_iCurrentRace = race;
    return true;
}

RaceGroup* RaceProgress::GetGroup(int32_t g)
{
    return g >= 0 && g < m_iGroupCount ? &m_Groups[g] : nullptr;
}

int32_t RaceProgress::GetRaceIndex(int32_t g, int32_t r) const
{
    if (g < 0 || g >= m_iGroupCount || r < 0 || r >= int32_t(m_Groups[g].uRaceCount))
        return -1;
    return m_Groups[g].Races[r].iDatabaseIndex;
}

// Steps back to the nearest unlocked group. The loop makes at most one full round: with four
// groups, starting at 1 and wrapping, it tries 0, 3, 2 and then 1 itself. Without wrap it stops at
// the first group and leaves the selection alone.
void RaceProgress::SelectPreviousGroup(bool wrap)
{
    int32_t g = m_iCurrentGroup;
    for (int32_t tried = 0; tried < m_iGroupCount; ++tried)
    {
        if (--g < 0)
        {
            if (!wrap)
                return;
            g = m_iGroupCount - 1;
        }
        if (m_Groups[g].bUnlocked)
        {
            m_iCurrentGroup = g;
            return;
        }
    }
}

void RaceProgress::SelectNextGroup(bool wrap)
{
    int32_t g = m_iCurrentGroup;
    for (int32_t tried = 0; tried < m_iGroupCount; ++tried)
    {
        if (++g >= m_iGroupCount)
        {
            if (!wrap)
                return;
            g = 0;
        }
        if (m_Groups[g].bUnlocked)
        {
            m_iCurrentGroup = g;
            return;
        }
    }
}

// Acts once per win, because the flag set by CompleteCurrentRace is cleared here. After a group's
// last race it goes to the first race of the next group, and after the last group back to the
// first.
void RaceProgress::AdvanceToNextRace()
{
    if (!m_bJustWon)
        return;
    m_bJustWon = 0;
    if (m_iCurrentRace + 1 < int32_t(m_Groups[m_iCurrentGroup].uRaceCount))
        ++m_iCurrentRace;
    else
    {
        m_iCurrentRace = 0;
        m_iCurrentGroup = m_iCurrentGroup + 1 < m_iGroupCount ? m_iCurrentGroup + 1 : 0;
    }
}

bool RaceProgress::HasAvailableRace() const
{
    const RaceGroup& group = m_Groups[m_iCurrentGroup];
    for (uint32_t r = 0; r < group.uRaceCount; ++r)
        if (group.Races[r].bAvailable)
            return true;
    return false;
}

// Race ids and dependencies are bit sets, and the group's mask gathers the ids of won races. A
// dependency of 3 with mask 1 leaves bit 2 unmet, so the answer is false; with mask 7 it is true.
// A dependency of 0 is met from the start. The index refers to the current group.
bool RaceProgress::AreDependenciesMet(int32_t r) const
{
    const RaceGroup& group = m_Groups[m_iCurrentGroup];
    if (r < 0 || r >= int32_t(group.uRaceCount) || !group.Races[r].pRace)
        return false;
    const uint32_t d = uint32_t(group.Races[r].pRace->m_iRaceDependency);
    return (d & group.uMask) == d;
}

// Judges by the mask rather than by completion counts, so a race whose id is 0 can never count as
// won and keeps its group incomplete.
bool RaceProgress::IsGroupComplete(const RaceGroup& group) const
{
    for (uint32_t r = 0; r < group.uRaceCount; ++r)
    {
        const RaceInfo* race = group.Races[r].pRace;
        if (!race || (uint32_t(race->m_iRaceId) & group.uMask) == 0)
            return false;
    }
    return true;
}

// Books a win for the current race. The answer is true only when this win leaves the last group
// complete, which ends the career; completing an earlier group opens the next one and answers
// false. Free play records nothing.
bool RaceProgress::CompleteCurrentRace()
{
    if (g_GameDataSettings.bFreePlay || m_iCurrentGroup >= m_iGroupCount)
        return false;
    RaceGroup& group = m_Groups[m_iCurrentGroup];
    // Changing the group leaves the race index as it was, so the index can lie past the end of a
    // shorter group.
    if (m_iCurrentRace >= int32_t(group.uRaceCount))
        return false;
    RaceStats& stats = group.Races[m_iCurrentRace];
    if (stats.pRace)
        group.uMask |= uint32_t(stats.pRace->m_iRaceId);
    ++stats.iCompletions;
    m_bJustWon = 1;
    // A won race becomes available, except a mission in a group with other races;
    // MarkAvailableRaces applies the same rule.
    if (!(stats.pRace && stats.pRace->m_bMission && group.uRaceCount > 1))
        stats.bAvailable = 1;
    // Comes after the availability change so that the file includes this race. Group flags are not
    // part of that file.
    SaveUnlocks();

    if (!IsGroupComplete(group))
        return false;
    group.bCompleted = 1;
    if (m_iCurrentGroup + 1 < m_iGroupCount)
    {
        m_Groups[m_iCurrentGroup + 1].bUnlocked = 1;
        return false;
    }
    return true;
}

void RaceProgress::RecordLapTime(float seconds) { KeepSmaller(GetCurrentRaceStats()->fBestLap, seconds); }
void RaceProgress::RecordRaceTime(float seconds) { KeepSmaller(GetCurrentRaceStats()->fBestRace, seconds); }
void RaceProgress::RecordOpponentWasteTime(float seconds)
{
    KeepSmaller(GetCurrentRaceStats()->fFastestOpponentWaste, seconds);
}
void RaceProgress::RecordWasteAllTime(float seconds)
{
    KeepSmaller(GetCurrentRaceStats()->fFastestWasteAll, seconds);
}
// Keeps the highest count, where the time records keep the lowest.
void RaceProgress::RecordPedCount(uint32_t count)
{
    RaceStats* stats = GetCurrentRaceStats();
    if (count > stats->uMostPeds)
        stats->uMostPeds = count;
}

// Looks through groups not marked complete, in career order, for a race never won. If there is
// none it falls back to the last race of the last group, so null comes back only when the table
// has no groups.
RaceStats* RaceProgress::GetFirstUncompletedRace()
{
    if (m_iGroupCount == 0)
        return nullptr;
    for (int32_t g = 0; g < m_iGroupCount; ++g)
    {
        RaceGroup& group = m_Groups[g];
        if (group.bCompleted)
            continue;
        for (uint32_t r = 0; r < group.uRaceCount; ++r)
            if (group.Races[r].iCompletions == 0)
                return &group.Races[r];
    }
    RaceGroup& last = m_Groups[m_iGroupCount - 1];
    return &last.Races[last.uRaceCount > 0 ? last.uRaceCount - 1 : 0];
}

RaceGroup* RaceProgress::GetFirstUncompletedGroup()
{
    if (m_iGroupCount == 0)
        return nullptr;
    for (int32_t g = 0; g < m_iGroupCount; ++g)
        if (!m_Groups[g].bCompleted)
            return &m_Groups[g];
    return &m_Groups[m_iGroupCount - 1];
}

// Only the last race of the last group decides; earlier races may still be unwon.
bool RaceProgress::IsCareerFinished() const
{
    if (m_iGroupCount == 0)
        return false;
    const RaceGroup& last = m_Groups[m_iGroupCount - 1];
    return last.uRaceCount > 0 && last.Races[last.uRaceCount - 1].iCompletions > 0;
}

// Walks the completed groups from the start and stops at the first incomplete one. The mission is
// recognised only as the last race of its group, and the comparison is case-sensitive.
bool RaceProgress::IsPoliceStateMission3Complete() const
{
    for (int32_t g = 0; g < m_iGroupCount && m_Groups[g].bCompleted; ++g)
    {
        const RaceGroup& group = m_Groups[g];
        if (group.uRaceCount == 0)
            continue;
        const RaceStats& last = group.Races[group.uRaceCount - 1];
        if (last.pRace && std::strcmp(last.pRace->m_Name.c_str(), "PoliceState_Mission3") == 0)
            return last.iCompletions > 0;
    }
    return false;
}

int32_t RaceProgress::FindGroup(const char* name) const
{
    for (int32_t g = 0; g < m_iGroupCount; ++g)
        if (sys_CompareNoCase(m_Groups[g].Name, name) == 0)
            return g;
    return -1;
}

// Maps each folded name to its group and race positions in table order. A name used twice keeps
// both places, the lower group first, which is what lets FindRace search from a given group
// onwards.
void RaceProgress::IndexRaces()
{
    if (!m_bIndexStale)
        return;
    m_RaceIndex.clear();
    for (int32_t g = 0; g < m_iGroupCount; ++g)
        for (uint32_t r = 0; r < m_Groups[g].uRaceCount; ++r)
            if (const RaceInfo* race = m_Groups[g].Races[r].pRace)
                m_RaceIndex[Folded(race->m_Name.c_str())].emplace_back(g, int32_t(r));
    m_bIndexStale = false;
}

int32_t RaceProgress::FindGroupOfRace(const char* raceName) const
{
    for (int32_t g = 0; g < m_iGroupCount; ++g)
        for (uint32_t r = 0; r < m_Groups[g].uRaceCount; ++r)
        {
            const RaceInfo* race = m_Groups[g].Races[r].pRace;
            if (race && sys_CompareNoCase(race->m_Name.c_str(), raceName) == 0)
                return g;
        }
    return -1;
}

// Returns the first race of that name in firstGroup or later. The pointer leads into the table
// itself, so callers change the live record through it.
RaceStats* RaceProgress::FindRace(const char* raceName, int32_t firstGroup)
{
    IndexRaces();
    const auto found = m_RaceIndex.find(Folded(raceName));
    if (found == m_RaceIndex.end())
        return nullptr;
    for (const auto& [g, r] : found->second)
        if (g >= firstGroup)
            return &m_Groups[g].Races[r];
    return nullptr;
}

bool RaceProgress::FirstRaceIsAddOn(int32_t g) const
{
    const RaceGroup& group = m_Groups[g];
    return group.uRaceCount > 0 && group.Races[0].pRace && group.Races[0].pRace->m_bAddOn;
}

// Starts the career afresh but keeps the table's shape. Groups other than the first stay closed
// unless the settings open them all or their first race is an add-on.
void RaceProgress::Reset()
{
    m_bJustWon = 0;
    m_bSecondFlag = 0;
    m_iCurrentGroup = 0;
    m_iCurrentRace = 0;
    for (int32_t g = 0; g < m_iGroupCount; ++g)
    {
        RaceGroup& group = m_Groups[g];
        const bool addOn = FirstRaceIsAddOn(g);
        group.bCompleted = 0;
        group.bUnlocked = g == 0 || g_GameDataSettings.bOpenAllGroups || addOn;
        group.uMask = 0;
        for (uint32_t r = 0; r < group.uRaceCount; ++r)
        {
            RaceStats& stats = group.Races[r];
            stats.iAttempts = 0;
            stats.iCompletions = 0;
            stats.bAvailable = (g == 0 && r == 0) || addOn;
            stats.fBestLap = stats.fBestRace = stats.fFastestOpponentWaste = stats.fFastestWasteAll = NO_TIME;
            stats.uMostPeds = 0;
        }
    }
    // Clearing has just closed the races listed in the unlocks file, so they are opened again: a
    // new career does not take away unlocked races.
    LoadUnlocks(false);
}

// Marks groups as completed and sets the bits of their races, but leaves the completion counts
// alone, so IsCareerFinished answers as before.
void RaceProgress::UnlockAll()
{
    m_iCurrentGroup = 0;
    m_iCurrentRace = 0;
    for (int32_t g = 0; g < m_iGroupCount; ++g)
    {
        RaceGroup& group = m_Groups[g];
        group.bCompleted = 1;
        group.bUnlocked = 1;
        for (uint32_t r = 0; r < group.uRaceCount; ++r)
            if (RaceInfo* race = group.Races[r].pRace)
            {
                group.uMask |= uint32_t(race->m_iRaceId);
                // In the database's record, so that it holds for the rest of the run.
                race->m_iRaceDependency = 0;
            }
    }
    MarkAvailableRaces();
}

// Opens every race except missions that share a group with other races. A mission alone in its
// group is opened, since the group would otherwise offer nothing.
void RaceProgress::MarkAvailableRaces()
{
    for (int32_t g = 0; g < m_iGroupCount; ++g)
    {
        RaceGroup& group = m_Groups[g];
        for (uint32_t r = 0; r < group.uRaceCount; ++r)
        {
            const RaceInfo* race = group.Races[r].pRace;
            if (!(race && race->m_bMission) || group.uRaceCount == 1)
                group.Races[r].bAvailable = 1;
        }
    }
}

std::string RaceProgress::UnlocksPath() const
{
    return sys_GetUserDir() + "/" + UNLOCKS_FILE;
}

// The body is a marker of 0 and a name for each race, then the end marker. Two open races give 0,
// name, 0, name, end.
bool RaceProgress::SaveUnlocks() const
{
    MemorySerializer body(Serializer::MODE_WRITE);
    const uint16_t zero = 0;
    for (int32_t g = 0; g < m_iGroupCount; ++g)
        for (uint32_t r = 0; r < m_Groups[g].uRaceCount; ++r)
        {
            const RaceStats& stats = m_Groups[g].Races[r];
            // Add-on races are left out because AddRace opens them whenever the table is built.
            if (!stats.bAvailable || !stats.pRace || stats.pRace->m_bAddOn)
                continue;
            body.WriteUInt16(&zero);
            body.WriteString(stats.pRace->m_Name.c_str());
        }
    body.WriteUInt16(&UNLOCKS_END);

    return gamedata_WriteLengthPrefixed(UnlocksPath(), body);
}

// Opens the races named in the unlocks file. With openGroups the group flags are rebuilt as well:
// groups close unless they start with an add-on race, then each group holding a named race opens.
// A missing or refused file leaves these flags alone, apart from the add-on groups opened first.
void RaceProgress::LoadUnlocks(bool openGroups)
{
    for (int32_t g = 0; g < m_iGroupCount; ++g)
        if (FirstRaceIsAddOn(g))
            m_Groups[g].bUnlocked = 1;

    const std::string path = UnlocksPath();
    std::vector<uint8_t> bytes;
    if (!sys_ReadWholeFile(path.c_str(), bytes))
        return;

    // The whole body is checked before anything is applied: a damaged file counts as missing.
    std::vector<std::string> names;
    int32_t length = 0;
    const char* why = gamedata_CheckLengthPrefixed(bytes, length);
    if (!why)
    {
        MemorySerializer body(Serializer::MODE_READ);
        // The body starts after the four-byte length prefix.
        body.SetBuffer(bytes.data() + 4, length);
        uint16_t value = 0;
        std::vector<char> name(FILE_NAME_BUFFER);
        // Holds whether the last marker could be read, so the loop stops both at the end marker
        // and when the bytes run out; the check after the loop tells the two apart.
        bool ended = body.ReadUInt16(&value);
        while (ended && value != UNLOCKS_END)
        {
            // The writer puts 0 before every name.
            if (value != 0)
            {
                why = "has a marker other than 0 before a name";
                break;
            }
            if (!body.ReadString(name.data(), FILE_NAME_BUFFER))
            {
                why = "has a name that is too long or cut short";
                break;
            }
            names.emplace_back(name.data());
            ended = body.ReadUInt16(&value);
        }
        if (!why && !ended)
            why = "ends without its end marker";
        if (!why && body.GetPosition() != body.GetSize())
            why = "has bytes after its end marker";
    }
    if (why)
    {
        gamedata_SetAside("Unlocked-races file", path, why);
        return;
    }

    if (openGroups)
        for (int32_t g = 0; g < m_iGroupCount; ++g)
            m_Groups[g].bUnlocked = FirstRaceIsAddOn(g);
    for (const std::string& name : names)
    {
        // Names that match no race in the table are passed over and do not make the file invalid.
        RaceStats* stats = FindRace(name.c_str(), 0);
        if (!stats)
            continue;
        stats->bAvailable = 1;
        if (openGroups)
        {
            const int32_t g = FindGroupOfRace(name.c_str());
            if (g >= 0)
                m_Groups[g].bUnlocked = 1;
        }
    }
}

bool RaceProgress::Serialize(Serializer& stream)
{
    // Section names are not stored: a stream without them answers false here and reads on.
    stream.BeginSection("Race data");
    const bool ok = stream.IsReading() ? Read(stream) : Write(stream);
    stream.EndSection();
    return ok;
}

// The order of fields here is the format, and Read must take them in the same order. Once a write
// fails, ok stops both loops and the remaining fields are not attempted.
bool RaceProgress::Write(Serializer& stream)
{
    const uint32_t header[4] = {uint32_t(m_iGroupCount), uint32_t(m_iRaceCount), uint32_t(m_iCurrentGroup),
                                uint32_t(m_iCurrentRace)};
    bool ok = true;
    for (const uint32_t& value : header)
        ok = ok && stream.WriteUInt32(&value);
    for (int32_t g = 0; ok && g < m_iGroupCount; ++g)
    {
        const RaceGroup& group = m_Groups[g];
        const int32_t count = int32_t(group.uRaceCount);
        const int32_t mask = int32_t(group.uMask);
        ok = stream.WriteInt32(&count) && stream.WriteString(group.Name) && stream.WriteByte(&group.bCompleted) &&
             stream.WriteByte(&group.bUnlocked) && stream.WriteInt32(&mask);
        for (uint32_t r = 0; ok && r < group.uRaceCount; ++r)
        {
            const RaceStats& s = group.Races[r];
            const int32_t peds = int32_t(s.uMostPeds);
            ok = stream.WriteString(s.pRace ? s.pRace->m_Name.c_str() : "") && stream.WriteInt32(&s.iAttempts) &&
                 stream.WriteInt32(&s.iCompletions) && stream.WriteByte(&s.bAvailable) &&
                 stream.WriteFloat(&s.fBestLap) && stream.WriteFloat(&s.fBestRace) &&
                 stream.WriteFloat(&s.fFastestOpponentWaste) && stream.WriteFloat(&s.fFastestWasteAll) &&
                 stream.WriteInt32(&peds);
        }
    }
    return ok;
}

// Reads the whole stream into temporary lists and only then changes the table, so a refusal leaves
// progress as it was. On refusal m_pReadRefusal says why; on success it is null.
bool RaceProgress::Read(Serializer& stream)
{
    // Covers the plain returns below, where a read fails; the specific checks replace it with
    // their own reason.
    m_pReadRefusal = "is cut short or holds a name that is too long";
    uint32_t header[4] = {};
    for (uint32_t& value : header)
        if (!stream.ReadUInt32(&value))
            return false;
    // The table's shape comes from the database; a save only fills in what it matches.
    if (header[0] > uint32_t(MAX_GROUPS))
    {
        m_pReadRefusal = "has more groups than the table can hold";
        return false;
    }

    std::unordered_map<std::string, int32_t> databaseIndex;
    std::vector<RaceInfo*> races;
    if (m_pDatabase)
        for (void* p : m_pDatabase->m_Races)
        {
            // emplace keeps the first entry for a name, so when database names repeat, the
            // earliest record is the one found.
            databaseIndex.emplace(Folded(static_cast<RaceInfo*>(p)->m_Name.c_str()), int32_t(races.size()));
            races.push_back(static_cast<RaceInfo*>(p));
        }

    // Everything is read before anything is applied.
    struct StoredGroup
    {
        int32_t iFound;
        uint8_t bCompleted;
        uint8_t bUnlocked;
        int32_t iMask;
    };
    struct MatchedRace
    {
        RaceStats* pStats;
        StoredRace stored;
        int32_t iIndex;
    };
    std::vector<StoredGroup> groups;
    std::vector<MatchedRace> matched;
    int32_t unmatched = 0;
    std::vector<char> name(SAVE_NAME_BUFFER);
    for (uint32_t g = 0; g < header[0]; ++g)
    {
        int32_t count = 0;
        StoredGroup group{};
        if (!stream.ReadInt32(&count) || !stream.ReadString(name.data(), SAVE_NAME_BUFFER) ||
            !stream.ReadByte(&group.bCompleted) || !stream.ReadByte(&group.bUnlocked) || !stream.ReadInt32(&group.iMask))
            return false;
        // Checked before the count drives the loop below, so a damaged value cannot set its
        // length.
        if (count < 0 || count > RaceGroup::MAX_RACES)
        {
            m_pReadRefusal = "has a group's race count outside 0..32";
            return false;
        }
        if (group.bCompleted > 1 || group.bUnlocked > 1)
        {
            m_pReadRefusal = "has a group flag other than 0 or 1";
            return false;
        }
        group.iFound = FindGroup(name.data());
        if (group.iFound >= 0)
            groups.push_back(group);
        else
            ++unmatched;
        // Read even when the group itself is unknown. Races are matched by name over the whole
        // table, so one that now sits in another world still gets its stored record.
        for (int32_t r = 0; r < count; ++r)
        {
            StoredRace s;
            if (!stream.ReadString(name.data(), SAVE_NAME_BUFFER) || !stream.ReadInt32(&s.iAttempts) ||
                !stream.ReadInt32(&s.iCompletions) || !stream.ReadByte(&s.bAvailable))
                return false;
            for (float& t : s.times)
                if (!stream.ReadFloat(&t))
                    return false;
            if (!stream.ReadInt32(&s.iPeds))
                return false;
            if (s.iAttempts < 0 || s.iCompletions < 0)
            {
                m_pReadRefusal = "has a race's attempt or win count below 0";
                return false;
            }
            if (s.bAvailable > 1)
            {
                m_pReadRefusal = "has a race's available flag other than 0 or 1";
                return false;
            }
            RaceStats* stats = FindRace(name.data(), 0);
            if (!stats)
            {
                ++unmatched;
                continue;
            }
            const auto index = databaseIndex.find(Folded(name.data()));
            // The pointer stays good until it is used, as no race is added to the table in
            // between. An index of -1 means the database has no such name, and the race then keeps
            // its present record.
            matched.push_back({stats, s, index != databaseIndex.end() ? index->second : -1});
        }
    }

    m_pReadRefusal = nullptr;
    if (unmatched > 0)
        dbg_Printf("Race data: %d stored groups and races match none of this game's and are passed over\n", unmatched);
    for (const StoredGroup& stored : groups)
    {
        RaceGroup& group = m_Groups[stored.iFound];
        group.bCompleted = stored.bCompleted;
        group.bUnlocked = stored.bUnlocked;
        group.uMask = uint32_t(stored.iMask);
    }
    for (const MatchedRace& m : matched)
    {
        RaceStats* stats = m.pStats;
        stats->iAttempts = m.stored.iAttempts;
        stats->iCompletions = m.stored.iCompletions;
        stats->bAvailable = m.stored.bAvailable;
        stats->fBestLap = m.stored.times[0];
        stats->fBestRace = m.stored.times[1];
        stats->fFastestOpponentWaste = m.stored.times[2];
        stats->fFastestWasteAll = m.stored.times[3];
        stats->uMostPeds = uint32_t(m.stored.iPeds);
        if (m.iIndex >= 0)
        {
            stats->iDatabaseIndex = m.iIndex;
            // The new record has the same folded name as the race it replaces, so the name index
            // remains valid.
            stats->pRace = races[size_t(m.iIndex)];
        }
    }
    // The selection is kept only when it names a race of this table.
    if (!SetCurrent(int32_t(header[2] & 0x7fffffff), int32_t(header[3] & 0x7fffffff)) && m_iGroupCount > 0)
    {
        dbg_Printf("Race data: the stored selection %u/%u names no race of this game; the first race is selected\n",
                   header[2], header[3]);
        SetCurrent(0, 0);
    }
    return true;
}
