/*
 * Fills a fixed table of records from text lists and answers name lookups with record indexes. A
 * list is split into tokens, an entry is parsed, its WAV file is fetched and checked, and the
 * result goes into the record at g_iSoundSampleCount, which then grows by one. The name table
 * leads from a name to the record that entered it; later records of that name join a variation
 * group. Group sizes depend on the records that follow, so they are worked out again after a list
 * is loaded or level records are dropped. The permanent count separates start-up records from
 * those a level adds above them.
 */
#include "library/sound/SoundSample.h"

#include <algorithm>
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/THashTable.h"
#include "library/foundation/dbg.h"
#include "library/math/TSampleLookup.h"
#include "library/sound/SoundInternal.h"
#include "library/sound/SoundMessages.h"
#include "platform/audio/Audio.h"
#include "platform/sys/SysFile.h"

SoundSample g_SoundSamples[SOUND_MAX_SAMPLES];
int32_t g_iSoundSampleCount = 0;
int32_t g_iSoundPermanentCount = 0;
bool g_bSoundSamplesLoaded = false;
TSoundSampleHooks g_SoundSampleHooks;

namespace
{
constexpr uint32_t NAME_TABLE_SIZE = 256;

// Made on first use by Names and deleted by Sound_ResetSampleTable; sound_LookUpName takes null as
// an empty table.
THashTable<int32_t>* s_pNames = nullptr;
// The index most recently entered in the name table: a repeated name takes it as its head.
int32_t s_iLastEntered = -1;
// Group sizes as the lists give them, before they are cut to the records actually loaded.
int32_t s_GivenGroupSize[SOUND_MAX_SAMPLES];
bool s_bTableReady = false;

THashTable<int32_t>& Names()
{
    if (!s_pNames)
        s_pNames = new THashTable<int32_t>(NAME_TABLE_SIZE);
    return *s_pNames;
}

void CopyName(char (&field)[SOUND_NAME_FIELD], const char* text)
{
    // strncpy writes no terminator when the text fills the space, so the last byte is set by hand:
    // a name of 35 characters is kept as its first 29.
    std::strncpy(field, text, SOUND_NAME_FIELD - 1);
    field[SOUND_NAME_FIELD - 1] = '\0';
}

// Puts one record into the free state. The loaded count and s_iLastEntered are left to the
// callers.
void ClearRecord(int32_t i)
{
    SoundSample& s = g_SoundSamples[i];
    // A repeated name points at its head, not at this record: only the head's own entry goes.
    int32_t mapped;
    if (s.m_Name[0] && Names().Find(s.m_Name, mapped) && mapped == i)
        Names().Remove(s.m_Name);
    CopyName(s.m_FileName, "empty");
    s.m_Name[0] = '\0';
    s.m_iLoopStart = s.m_iLoopEnd = s.m_iLoopCount = s.m_iRetriggerMs = 0;
    s.m_iDefaultRate = s.m_iRateFullPitch = s.m_iRateZeroPitch = s.m_iRateRange = 0;
    s.m_iVolumeBase = s.m_iVolumeTop = s.m_iVolumeRange = 0;
    s.m_fMinDistance = 0.0f;
    s.m_fMaxDistance = 1.0f;
    s.m_fMaxDistanceSq = 1.0f;
    s.m_iGroupSize = 0;
    s.m_fGroupSizeInv = 0.0f;
    s.m_uFlags = 0;
    // The buffer itself stays until the record is loaded again; the device's copies of it go now,
    // before its bytes can be freed and their address used again.
    if (s.m_pData)
        audio_ForgetSampleFile(s.m_pData);
    s.m_pData = nullptr;
    s.m_Wav = AudioWavInfo();
    s.m_Spare[0] = s.m_Spare[1] = s.m_Spare[2] = 0;
    s.m_iGroupHead = 0;
    s.m_iPlayingCount = 0;
    s.MaxInstances = 0;
    for (int32_t k = 0; k < SOUND_INSTANCE_SLOTS; ++k)
    {
        s.m_Voices[k] = -1;
        s.m_Variations[k] = -1;
        s.m_LastStart[k] = 0;
    }
    s_GivenGroupSize[i] = 0;
}

// The records begin as zeroed statics, but a free record holds "empty" as its file name and -1 in
// its voice slots. The first call brings the table to that state; later calls return at once until
// Sound_ResetSampleTable clears the flag.
void EnsureTable()
{
    if (s_bTableReady)
        return;
    s_bTableReady = true;
    for (int32_t i = 0; i < SOUND_MAX_SAMPLES; ++i)
        ClearRecord(i);
}

// The span from one of an entry's numbers to another, saturated: a damaged list may give any two.
int32_t Span(int32_t from, int32_t to)
{
    // Subtracted in 64 bits because the result may not fit in 32: from -2000000000 to 2000000000
    // is 4000000000, which is cut to 2147483647.
    return int32_t(std::clamp<int64_t>(int64_t(to) - int64_t(from), INT32_MIN, INT32_MAX));
}

bool IsNone(const char* name)
{
    return sys_CompareNoCase(name, "none") == 0;
}

// Reads the fields in the order the list gives them and stops at the first token of the wrong
// type. The outputs may then be half filled, so a false answer means they must be dropped.
bool ParseEntry(TLex& lex, TString& fileName, TString& sampleName, TSoundEntryFields& f)
{
    int32_t variations = 0, flags = 0;
    if (!sound_ReadWord(lex, fileName))
        return false;
    // The match is case-sensitive and may lie anywhere in the word: "horn.wav" passes, "HORN.WAV"
    // makes the entry a bad one.
    if (!std::strstr(fileName.c_str(), ".wav"))
        return false;
    // The last operand runs once all the numbers are read: it stores the two values that need
    // converting and ends in true, so a group size or flags of 0 cannot fail the entry.
    return sound_ReadWord(lex, sampleName) && sound_ReadInt(lex, f.loopStart) && sound_ReadInt(lex, f.loopEnd) &&
           sound_ReadInt(lex, f.loopCount) && sound_ReadInt(lex, f.retriggerMs) &&
           sound_ReadInt(lex, f.defaultRate) && sound_ReadInt(lex, f.rateFullPitch) &&
           sound_ReadInt(lex, f.rateZeroPitch) && sound_ReadInt(lex, f.volumeBase) &&
           sound_ReadInt(lex, f.volumeTop) && sound_ReadReal(lex, f.minDistance) &&
           sound_ReadReal(lex, f.maxDistance) && sound_ReadInt(lex, variations) &&
           sound_ReadInt(lex, f.maxInstances) && sound_ReadInt(lex, flags) &&
           (f.groupSize = sound_GroupSize(variations), f.flags = uint32_t(flags), true);
}
}  // namespace

bool sound_ReadInt(TLex& lex, int32_t& out)
{
    // A token of another type is not taken, so the caller can use this as a loop condition or
    // report the entry.
    if (lex.TokenType() != TLEX_INTEGER)
        return false;
    out = lex.GetInt();
    return true;
}

bool sound_ReadReal(TLex& lex, float& out)
{
    if (lex.TokenType() != TLEX_INTEGER && lex.TokenType() != TLEX_REAL)
        return false;
    // An integer stands for a real here ("1000" as a distance).
    out = float(lex.GetNumber());
    return true;
}

bool sound_ReadWord(TLex& lex, TString& out)
{
    if (lex.TokenType() != TLEX_WORD)
        return false;
    out = lex.GetWord();
    return true;
}

int32_t sound_LookUpName(const char* name)
{
    int32_t index;
    // Goes to s_pNames directly instead of through Names, so that a mere lookup does not create
    // the table.
    return s_pNames && s_pNames->Find(name, index) ? index : -1;
}

// Adds one record at the end of the loaded ones. The checks that can refuse a sample come before
// the first write to the record, so a refusal leaves the loaded records and the count as they
// were. The group size stored here is provisional until sound_CutGroups runs. limitFormat is a
// printf format that receives listName as its one argument.
bool sound_AddSample(const char* fileName, const char* sampleName, const TSoundEntryFields& f, const char* listName,
                     const char* limitFormat)
{
    EnsureTable();
    const int32_t index = g_iSoundSampleCount;
    if (f.maxInstances > SOUND_MAX_INSTANCES)
    {
        dbg_Printf("Sample %s in %s: more than %d instances\n", sampleName, listName, SOUND_MAX_INSTANCES);
        return false;
    }
    TBuffer data;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(fileName, data))
    {
        dbg_Printf("Sample list %s: cannot find %s\n", listName, fileName);
        return false;
    }
    AudioWavInfo wav;
    const AudioWavResult read = audio_ReadWavInfo(data.GetData(), size_t(data.Size()), wav);
    if (read != AUDIO_WAV_OK)
    {
        dbg_Printf("Sample list %s: %s is damaged (%s)\n", listName, fileName, audio_WavResultText(read));
        return false;
    }
    // Index 298 is the last to be filled, so 299 samples fit and the next one, at index 299, is
    // refused.
    if (index > SOUND_LAST_LOADABLE)
    {
        dbg_Printf(limitFormat, listName);
        return false;
    }

    SoundSample& s = g_SoundSamples[index];
    CopyName(s.m_FileName, fileName);
    CopyName(s.m_Name, sampleName);
    // The name is keyed as stored, cut to its field.
    const int32_t known = sound_LookUpName(s.m_Name);
    // A new name heads its own group and a repeated one joins: entries "a", "a", "b" at indexes 0,
    // 1 and 2 get the heads 0, 0 and 2.
    if (known < 0)
    {
        Names().Insert(TString(s.m_Name), index);
        s_iLastEntered = index;
        s.m_iGroupHead = index;
    }
    else
    {
        // With the last entered record dropped, the name's own record heads the group.
        s.m_iGroupHead = s_iLastEntered >= 0 ? s_iLastEntered : known;
    }
    s.m_iLoopStart = f.loopStart;
    s.m_iLoopEnd = f.loopEnd;
    s.m_iLoopCount = f.loopCount;
    s.m_iRetriggerMs = f.retriggerMs;
    s.m_iDefaultRate = f.defaultRate;
    s.m_iRateFullPitch = f.rateFullPitch;
    s.m_iRateZeroPitch = f.rateZeroPitch;
    s.m_iRateRange = Span(f.rateZeroPitch, f.rateFullPitch);
    s.m_iVolumeBase = f.volumeBase;
    s.m_iVolumeTop = f.volumeTop;
    s.m_iVolumeRange = Span(f.volumeBase, f.volumeTop);
    s.m_fMinDistance = f.minDistance;
    s.m_fMaxDistance = f.maxDistance;
    s.m_fMaxDistanceSq = f.maxDistance * f.maxDistance;
    // Kept apart from m_iGroupSize because sound_CutGroups overwrites that field and starts from
    // this number each time.
    s_GivenGroupSize[index] = f.groupSize;
    s.m_iGroupSize = f.groupSize;
    s.m_fGroupSizeInv = f.groupSize > 0 ? 1.0f / float(f.groupSize) : 0.0f;
    s.m_uFlags = f.flags;
    s.m_Spare[0] = s.m_Spare[1] = s.m_Spare[2] = 0;
    s.MaxInstances = f.maxInstances;
    s.m_Data = data;
    // Taken from the record's own buffer after the assignment, not from the local one that ends
    // with this call.
    s.m_pData = s.m_Data.GetData();
    s.m_Wav = wav;
    if (wav.channels == 2)
        s.m_uFlags |= SOUNDFLAG_STEREO;
    ++g_iSoundSampleCount;
    return true;
}

// Limits a record's group size to the unbroken run of records with the same head and name, counted
// from the record itself. Three "horn" records listed with size 3 get 3, 2 and 1, so an offset
// below the size stays inside the group. The size is at least 1, which also keeps the division
// defined. As each pass starts from the sizes given in the lists, a size can grow again when more
// records arrive.
void sound_CutGroups()
{
    const int32_t count = g_iSoundSampleCount;
    for (int32_t i = 0; i < count; ++i)
    {
        SoundSample& s = g_SoundSamples[i];
        int32_t run = 1;
        while (i + run < count && g_SoundSamples[i + run].m_iGroupHead == s.m_iGroupHead &&
               std::strcmp(g_SoundSamples[i + run].m_Name, s.m_Name) == 0)
            ++run;
        int32_t size = s_GivenGroupSize[i];
        if (size > run)
            size = run;
        if (size < 1)
            size = 1;
        s.m_iGroupSize = size;
        s.m_fGroupSizeInv = 1.0f / float(size);
    }
}

bool Sound_LoadSampleList(const char* fileName)
{
    if (!fileName || !fileName[0])
        return false;
    if (IsNone(fileName))
        return true;
    EnsureTable();
    TBuffer text;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(fileName, text))
    {
        dbg_Printf("Sample list %s not found\n", fileName);
        return false;
    }
    TLex lex(text);
    bool ok = true;
    // A list without tokens ends here at once and counts as loaded.
    while (lex.TokenType() != TLEX_END)
    {
        TString file, name;
        TSoundEntryFields fields;
        if (!ParseEntry(lex, file, name, fields))
        {
            dbg_Printf("Sample list %s: bad entry at line %d\n", fileName, int(lex.Line()));
            ok = false;
            break;
        }
        if (!sound_AddSample(file.c_str(), name.c_str(), fields, fileName,
                             "Exceeded maximum number of samples while loading %s\n"))
        {
            ok = false;
            break;
        }
    }
    // Needed after a failure too: the entries before the bad one stay loaded and still have uncut
    // sizes.
    sound_CutGroups();
    return ok;
}

// Does not touch g_iSoundSampleCount: a caller that frees loaded records has to lower it as well,
// or the next sample would be added above a gap.
void Sound_ClearSampleList(int32_t first)
{
    if (first < 0 || first >= SOUND_MAX_SAMPLES)
        return;
    EnsureTable();
    for (int32_t i = first; i < SOUND_MAX_SAMPLES; ++i)
        ClearRecord(i);
    // A head must never name a record that is gone.
    if (s_iLastEntered >= first)
        s_iLastEntered = -1;
}

void Sound_DropLevelSamples()
{
    if (g_iSoundSampleCount > g_iSoundPermanentCount)
    {
        Sound_ClearSampleList(g_iSoundPermanentCount);
        g_iSoundSampleCount = g_iSoundPermanentCount;
        // A permanent group that ran on into the level's records must shrink to what is left of
        // it.
        sound_CutGroups();
    }
}

namespace
{
// The table's own answer, whatever front is installed.
int32_t LookUpSample(const char* name)
{
    // Tested before the loaded flag, so "none" gives -1 even while the main list is missing.
    if (!name || !name[0] || IsNone(name))
        return -1;
    if (!g_bSoundSamplesLoaded)
        return -2;
    const int32_t index = sound_LookUpName(name);
    return index >= 0 ? index : -3;
}
}  // namespace

int32_t Sound_FindSample(const char* name)
{
    const TSoundFront* front = Sound_GetFront();
    return front && front->pfnFindSample ? front->pfnFindSample(name) : LookUpSample(name);
}

namespace
{
class TSoundSampleLookup final : public TSampleLookup
{
public:
    int32_t FindSample(const char* name) override { return Sound_FindSample(name); }
};
TSoundSampleLookup s_SampleLookup;
}  // namespace

TSampleLookup& Sound_GetSampleLookup()
{
    return s_SampleLookup;
}

// The sweep over the records has to come first: it still needs the name table, and it makes the
// audio layer forget the sample bytes before the buffers are released below.
void Sound_ResetSampleTable()
{
    s_bTableReady = false;
    EnsureTable();
    delete s_pNames;
    s_pNames = nullptr;
    s_iLastEntered = -1;
    for (SoundSample& s : g_SoundSamples)
        s.m_Data.Release();
    g_iSoundSampleCount = 0;
    g_iSoundPermanentCount = 0;
    g_bSoundSamplesLoaded = false;
}

void Sound_LoadSampleLists()
{
    const TSoundSampleHooks& h = g_SoundSampleHooks;
    // The voices are reset before the records they refer to are cleared.
    if (h.pfnResetVoices)
        h.pfnResetVoices();
    if (h.pfnResetUniqueId)
        h.pfnResetUniqueId();
    if (h.pfnResetAmbients)
        h.pfnResetAmbients();
    if (h.pfnBuildGainTables)
        h.pfnBuildGainTables();
    EnsureTable();
    Sound_ClearSampleList(0);
    g_iSoundSampleCount = 0;
    s_iLastEntered = -1;
    g_bSoundSamplesLoaded = Sound_LoadSampleList("samplelist.txt");
    TBuffer patches;
    if (g_pAssetMgr && g_pAssetMgr->TryGet("patchlists.txt", patches))
    {
        TLex lex(patches);
        int32_t n;
        // Reads numbers up to the first token that is not an integer: "3 7" loads Patchlist3.txt
        // and then Patchlist7.txt. A patch list that fails neither stops the next one nor changes
        // the loaded flag.
        while (sound_ReadInt(lex, n))
            Sound_LoadSampleList(TString::Format("Patchlist%d.txt", int(n)).c_str());
    }
    g_iSoundPermanentCount = g_iSoundSampleCount;
}

TString Sound_EngineRateCommand(const char* arguments)
{
    TBuffer text(arguments ? arguments : "", int32_t(arguments ? std::strlen(arguments) : 0));
    TLex lex(text);
    int32_t k, r;
    if (!sound_ReadInt(lex, k) || !sound_ReadInt(lex, r))
        return TString();
    // Asks the table itself, since an installed front's answer need not be an index into these
    // records. Just the record found is changed, not further variations of the name. With a
    // full-pitch rate of 20000, "2 8000" stores 8000 in ENGINE2 and answers "12000".
    const int32_t index = LookUpSample(TString::Format("ENGINE%d", int(k)).c_str());
    if (index < 0)
        return TString();
    SoundSample& s = g_SoundSamples[index];
    s.m_iRateZeroPitch = r;
    s.m_iRateRange = s.m_iRateFullPitch - s.m_iRateZeroPitch;
    return TString::Format("%i", s.m_iRateRange);
}
