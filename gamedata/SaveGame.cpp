/*
 * Keeps careers as files in the save folder. A save's body is one serialized stream of the player
 * record, the race progress and three settings; the file puts a plain header before it and
 * scrambles the body. Scanning reads the save files back, tries each body on scratch records and
 * lists those that pass, sorted by the number in their path. Loading reads the file again, repeats
 * the trial and only then applies the body to the live records. The list owns its entries, and a
 * file refused for its contents goes to SetAside with the reason.
 */
#include "gamedata/SaveGame.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "gamedata/BleakDB.h"
#include "gamedata/GameDataSettings.h"
#include "gamedata/PlayerInfo.h"
#include "gamedata/RaceProgress.h"
#include "gamedata/Serializer.h"
#include "gamedata/UserFile.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"
#include "platform/sys/SysText.h"

namespace
{
// The key is the first letter of each of these; changing any first letter makes older files unreadable.
const char* const KEY_TEXTS[SaveGame::KEY_LENGTH] = {"Quarry", "Exhaust", "Hubcap", "Oilpan", "Jackknife",
                                                     "Tarmac", "Valve", "Wingnut", "Piston"};

// Null means the system time; see Now.
SaveGameList::Clock s_Clock = nullptr;

// Writes the low byte first whatever the machine's own byte order: 0x11223344 becomes 44 33 22 11.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t GetU32(const uint8_t* bytes)
{
    // Each byte is widened before its shift, since a plain byte promotes to a signed int and a
    // value of 0x80 or more would not fit after a shift by 24.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The user folder's file for a logical path ("Save\x.sve"), matched without regard to case.
std::string UserFile(const char* logical)
{
    return sys_ResolvePath((sys_GetUserDir() + "/" + sys_ToSystemSeparators(logical)).c_str());
}

std::string FolderPath()
{
    return UserFile(SaveGameList::FOLDER);
}

// Both XORs of the scramble on n bytes: the key character of the byte's index mod 9, and the index
// mod 256. XOR is its own inverse and order-free, so this one loop scrambles and unscrambles; the
// counters stand for the two remainders.
void XorKeyAndIndex(uint8_t* bytes, size_t n)
{
    const char* key = SaveGame::Key();
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // Byte 10 is combined with key character 1 and with 10; at byte 256 the index part is back
        // at 0. Indices count from the start of the body, so callers must pass the body's first
        // byte.
        bytes[i] = uint8_t(bytes[i] ^ uint8_t(key[k]) ^ uint8_t(i));
        if (++k == size_t(SaveGame::KEY_LENGTH))
            k = 0;
    }
}

// Reads exactly n bytes at the file's position.
bool ReadExactly(SysFile& file, void* destination, size_t n)
{
    return n == 0 || file.Read(destination, n) == int64_t(n);
}

// The body's fields after the two records, read on their own so that a scratch read can check them.
struct BodyTail
{
    int32_t iDifficulty = 0;
    int32_t iGameState = 0;
    int32_t iPlayMode = 0;
};

// Reads the whole body from the stream's start into the records given: null when every field read
// and holds what the writer writes, else why not.
const char* ReadBody(MemorySerializer& stream, PlayerInfo& player, RaceProgress& progress, BodyTail& tail)
{
    // Rewinds first, so the outcome does not depend on where the stream stood. The reads below
    // must keep the order in which SaveGameList::Save writes.
    if (!stream.Seek(0))
        return "has an empty body";
    if (!player.Serialize(stream))
        return player.ReadRefusal() ? player.ReadRefusal() : "has a player record that does not read back";
    if (!progress.Serialize(stream))
        return progress.ReadRefusal() ? progress.ReadRefusal() : "has race data that does not read back";
    if (!stream.ReadInt32(&tail.iDifficulty) || !stream.ReadInt32(&tail.iGameState) ||
        !stream.ReadInt32(&tail.iPlayMode))
        return "is cut short after its race data";
    // Save always stores these two constants for state and play mode, so other values mean the
    // body did not come from it.
    if (tail.iDifficulty < 0 || tail.iDifficulty > 2 || tail.iGameState != SaveGameList::GAMESTATE_UI ||
        tail.iPlayMode != SaveGameList::PLAY_MODE_SINGLE)
        return "has a difficulty, game state or play mode that is never saved";
    // Leftover bytes mean the fields were not the ones written, even though each of them could be
    // read.
    if (stream.GetPosition() != stream.GetSize())
        return "has bytes after its play mode";
    return nullptr;
}

// Reads the save's body into scratch records: why it would not load, or null. The career is never
// touched, so a save is listed only when its load will take it whole.
const char* CheckBody(const SaveGame& save)
{
    MemorySerializer stream(Serializer::MODE_READ);
    stream.SetBuffer(save.m_Body.data(), int32_t(save.m_Body.size()));
    auto player = std::make_unique<PlayerInfo>();
    auto progress = std::make_unique<RaceProgress>(g_pBleakDB);
    BodyTail tail;
    return ReadBody(stream, *player, *progress, tail);
}
} // namespace

// --- SaveGame ---------------------------------------------------------------------------------

const char* SaveGame::Key()
{
    // Built once, on the first call, and shared from then on. The array has one element more than
    // the key and starts zeroed, so the text is terminated.
    static const auto s_Key = [] {
        struct Built
        {
            char k[KEY_LENGTH + 1] = {};
        } built;
        for (int32_t i = 0; i < KEY_LENGTH; ++i)
            built.k[i] = KEY_TEXTS[i][0];
        return built;
    }();
    return s_Key.k;
}

// The country starts as the current setting, which is what a new save is written with; reading a
// file replaces it with the file's own.
SaveGame::SaveGame(const char* path, bool readNow) : m_Path(path ? path : ""), m_iCountry(g_GameDataSettings.iCountry)
{
    if (readNow)
        Read();
}

std::string SaveGame::SystemPath() const
{
    return UserFile(m_Path.c_str());
}

void SaveGame::AppendBody(const void* bytes, int32_t n)
{
    if (bytes && n > 0)
    {
        const uint8_t* p = static_cast<const uint8_t*>(bytes);
        m_Body.insert(m_Body.end(), p, p + n);
        m_iBodyLength = int32_t(m_Body.size());
    }
    // Set even when there was nothing to append, so m_bLoaded does not promise a non-empty body.
    m_bLoaded = 1;
}

// Returns the object to its unread state. Name, description, time and country are left as they
// are.
void SaveGame::FreeBody()
{
    m_Body.clear();
    m_Body.shrink_to_fit();
    m_iBodyLength = 0;
    m_bLoaded = 0;
    m_iVersion = VERSION;
}

// XORs the bytes at offsets 0, 4, 8 and so on: 0x12 at 0 and 0x30 at 4 give 0x22. It has to run on
// the unscrambled body, as Write and ReadFile both do, or the stored and computed words would not
// agree.
uint32_t SaveGame::ComputeCheckWord() const
{
    uint32_t word = 0;
    for (size_t i = 0; i < m_Body.size(); i += 4)
        word ^= m_Body[i];
    return word;
}

void SaveGame::Scramble()
{
    XorKeyAndIndex(m_Body.data(), m_Body.size());
}

void SaveGame::Unscramble()
{
    XorKeyAndIndex(m_Body.data(), m_Body.size());
}

bool SaveGame::IsValid() const
{
    // ReadFile already refuses a wrong version or check word, so after a successful read it is the
    // country that decides here.
    return m_iVersion == VERSION && m_uCheckWord == ComputeCheckWord() && m_iCountry == g_GameDataSettings.iCountry;
}

bool SaveGame::Write()
{
    if (m_Path.IsEmpty() || m_Body.empty())
        return false;
    // Texts the reader would refuse are never written.
    const uint32_t a = uint32_t(m_Name.Length());
    const uint32_t b = uint32_t(m_Description.Length());
    // The reader puts a text and its terminating zero into TEXT_BUFFER bytes, so a length equal to
    // the buffer size is already too long.
    if (a >= uint32_t(TEXT_BUFFER) || b >= uint32_t(TEXT_BUFFER))
        return false;

    // Taken from the readable body, before the file's copy is scrambled. The order of the fields
    // below is the one ReadFile expects.
    m_uCheckWord = ComputeCheckWord();
    std::vector<uint8_t> file;
    file.reserve(size_t(HEADER_FIXED_BYTES) + a + b + m_Body.size());
    PutU32(file, uint32_t(m_iVersion));
    PutU32(file, uint32_t(m_iCountry));
    PutU32(file, m_uTimeStamp);
    PutU32(file, a);
    file.insert(file.end(), m_Name.c_str(), m_Name.c_str() + a);
    PutU32(file, b);
    file.insert(file.end(), m_Description.c_str(), m_Description.c_str() + b);
    PutU32(file, uint32_t(m_Body.size()));
    PutU32(file, m_uCheckWord);
    // Scrambled in the file's copy, so that this object's body stays readable.
    const size_t at = file.size();
    file.insert(file.end(), m_Body.begin(), m_Body.end());
    // Starts at the body's offset in the file, so that the scramble's index is 0 at the first body
    // byte, as Unscramble will count it.
    XorKeyAndIndex(file.data() + at, m_Body.size());

    const std::string folder = FolderPath();
    if (!sys_MakeDirs(folder.c_str()))
        return false;
    const bool ok = sys_WriteFileAtomic(SystemPath().c_str(), file.data(), file.size());
    sys_ClearPathCache();
    return ok;
}

// ReadFile's null covers both a full read and a file that could not be opened; m_bLoaded tells
// them apart. Only a file that was opened and then refused is set aside.
bool SaveGame::Read()
{
    if (m_Path.IsEmpty())
        return false;
    FreeBody();
    if (const char* why = ReadFile())
    {
        FreeBody();
        SetAside(why);
        return false;
    }
    return m_bLoaded != 0;
}

// Reads the header field by field, checking each length against the bytes left before relying on
// it. The members are assigned only once all reads have succeeded; the check word is tested after
// that, and on a mismatch Read frees the body again.
const char* SaveGame::ReadFile()
{
    SysFile file;
    if (!file.OpenRead(SystemPath().c_str()))
        return nullptr;
    const int64_t size = file.Size();
    if (size < 0)
        return nullptr;
    int64_t used = 0;
    // Counts from the bytes already consumed, in 64 bits, so that adding a large length from the
    // file cannot wrap around.
    auto fits = [&](int64_t n) { return n >= 0 && used + n <= size; };

    uint8_t word[4];
    if (!fits(4) || !ReadExactly(file, word, 4))
        return "is shorter than its header";
    used += 4;
    const int32_t version = int32_t(GetU32(word));
    if (version != VERSION)
        return "is of another version";

    uint8_t fixed[12];
    if (!fits(12) || !ReadExactly(file, fixed, 12))
        return "is shorter than its header";
    used += 12;
    const int32_t country = int32_t(GetU32(fixed));
    const uint32_t time = GetU32(fixed + 4);
    uint32_t length = GetU32(fixed + 8);

    char text[TEXT_BUFFER];
    if (length >= uint32_t(TEXT_BUFFER))
        return "has a name that is too long";
    // The extra 4 bytes are the description's length word, which is why its own read below needs
    // no further size test.
    if (!fits(int64_t(length) + 4) || !ReadExactly(file, text, length))
        return "is shorter than its name";
    used += length;
    text[length] = '\0';
    TString name(text);

    if (!ReadExactly(file, word, 4))
        return "is shorter than its header";
    used += 4;
    length = GetU32(word);
    if (length >= uint32_t(TEXT_BUFFER))
        return "has a description that is too long";
    // The extra 8 bytes cover the body length and the check word that follow the description.
    if (!fits(int64_t(length) + 8) || !ReadExactly(file, text, length))
        return "is shorter than its description";
    used += length;
    text[length] = '\0';
    TString description(text);

    uint8_t tail[8];
    if (!ReadExactly(file, tail, 8))
        return "is shorter than its header";
    used += 8;
    const uint32_t bodyLength = GetU32(tail);
    const uint32_t check = GetU32(tail + 4);
    // Checked before anything is allocated for it.
    if (bodyLength > uint32_t(INT32_MAX) || !fits(int64_t(bodyLength)))
        return "has a body longer than the file";
    std::vector<uint8_t> body(bodyLength);
    if (!ReadExactly(file, body.data(), bodyLength))
        return "is shorter than its body";

    m_iVersion = version;
    m_iCountry = country;
    m_uTimeStamp = time;
    m_Name = name;
    m_Description = description;
    m_Body = std::move(body);
    m_iBodyLength = int32_t(bodyLength);
    m_uCheckWord = check;
    Unscramble();
    // The body is unscrambled first because the word was computed on the readable bytes.
    if (ComputeCheckWord() != m_uCheckWord)
        return "has a damaged body";
    m_bLoaded = 1;
    return nullptr;
}

void SaveGame::SetAside(const char* why) const
{
    gamedata_SetAside("Saved game", SystemPath(), why);
}

// --- SaveGameList -----------------------------------------------------------------------------

SaveGameList::SaveGameList()
{
    sys_MakeDirs(FolderPath().c_str());
    m_Pattern = TString(FOLDER) + "\\*" + EXTENSION;
}

SaveGameList::~SaveGameList()
{
    // The list holds plain pointers, so the saves have to be deleted here, one by one.
    for (void* p : m_Saves)
        delete static_cast<SaveGame*>(p);
    m_Saves.Clear();
}

void SaveGameList::SetClock(Clock clock)
{
    s_Clock = clock;
}

uint32_t SaveGameList::Now()
{
    return s_Clock ? s_Clock() : uint32_t(std::time(nullptr));
}

// Appends to the list without emptying it, so it expects to start with no entries. A folder that
// cannot be listed leaves the list unchanged.
void SaveGameList::Scan()
{
    std::vector<SysDirEntry> entries;
    if (!sys_ListDir(FolderPath().c_str(), entries))
        return;
    for (const SysDirEntry& entry : entries)
    {
        if (entry.isDirectory || !sys_EndsWithNoCase(entry.name.c_str(), EXTENSION))
            continue;
        const TString path = TString(FOLDER) + "\\" + entry.name.c_str();
        auto save = std::make_unique<SaveGame>(path.c_str(), true);
        // A file that could not be read, or that belongs to another country setting, is passed
        // over here and stays where it is.
        if (!save->m_bLoaded || !save->IsValid())
            continue;
        // Run while the unique_ptr still owns the save, so a refused one is freed by the continue.
        if (const char* why = CheckBody(*save))
        {
            save->SetAside(why);
            continue;
        }
        m_Saves.Append(save.release());
    }
    SortByTime();
}

// The cursor is a position counted from the head, not a node, so removing an earlier entry during
// a walk makes the next call skip one. At the end it returns null until it is restarted.
SaveGame* SaveGameList::GetNext(bool restart)
{
    if (restart)
        m_iIterator = 0;
    int32_t i = 0;
    for (void* p : m_Saves)
        if (i++ == m_iIterator)
        {
            ++m_iIterator;
            return static_cast<SaveGame*>(p);
        }
    return nullptr;
}

SaveGame* SaveGameList::Find(const char* name, uint32_t time) const
{
    for (void* p : m_Saves)
    {
        SaveGame* save = static_cast<SaveGame*>(p);
        // The name is compared without regard to case, but the time must match exactly; it is the
        // header's time, not the number in the path.
        if (sys_CompareNoCase(save->m_Name.c_str(), name) == 0 && save->m_uTimeStamp == time)
            return save;
    }
    return nullptr;
}

void SaveGameList::Delete(SaveGame* save)
{
    // A pointer that is not in the list is ignored, so neither its file nor its object is touched.
    if (!save || !m_Saves.Remove(save))
        return;
    sys_DeleteFile(save->SystemPath().c_str());
    sys_ClearPathCache();
    delete save;
}

// The caller owns the result. The autosave has a fixed file name and so replaces itself, while
// other saves carry the time in their name. Nothing is read from disk, even if the file exists.
SaveGame* SaveGameList::CreateSaveGame(bool autosave) const
{
    const uint32_t now = Now();
    const TString file = autosave ? TString(AUTOSAVE_NAME) : TString::Format("%s%u", NAME_PREFIX, now);
    SaveGame* save = new SaveGame((TString(FOLDER) + "\\" + file + EXTENSION).c_str(), false);
    save->m_uTimeStamp = now;
    return save;
}

// Returns the new save's time stamp, which together with the name identifies it for Load; 0 means
// that nothing was saved.
uint32_t SaveGameList::Save(const char* name, const char* description, bool autosave)
{
    PlayerInfo* player = g_pBleakDB ? g_pBleakDB->FindLocalPlayer() : nullptr;
    if (!player || !g_pRaceProgress)
        return 0;
    MemorySerializer stream(Serializer::MODE_WRITE);
    // The stored game state is the UI constant whatever the game is doing now, because ReadBody
    // accepts no other.
    const int32_t tail[3] = {g_GameDataSettings.iDifficulty, GAMESTATE_UI, PLAY_MODE_SINGLE};
    if (!player->Serialize(stream) || !g_pRaceProgress->Serialize(stream) || !stream.WriteInt32(&tail[0]) ||
        !stream.WriteInt32(&tail[1]) || !stream.WriteInt32(&tail[2]))
        return 0;

    std::unique_ptr<SaveGame> save(CreateSaveGame(autosave));
    save->AppendBody(stream.GetData(), stream.GetSize());
    save->m_Name = name ? name : "";
    save->m_Description = description ? description : "";
    // On failure the unique_ptr frees the new save and the list keeps its old entries.
    if (!save->Write())
        return 0;
    // The file replaced an older one of the same path (the autosave, or a save in the same second):
    // that entry goes, so the list never shows one file twice.
    for (TPtrListNode *prev = nullptr, *node = m_Saves.Head(); node; prev = node, node = node->pNext)
    {
        SaveGame* old = static_cast<SaveGame*>(node->pItem);
        if (sys_CompareNoCase(old->m_Path.c_str(), save->m_Path.c_str()) == 0)
        {
            // The node before it is needed to unlink from a singly linked list. Pointers to the
            // old entry are invalid after this.
            m_Saves.Unlink(prev, node);
            delete old;
            break;
        }
    }
    const uint32_t time = save->m_uTimeStamp;
    m_Saves.Append(save.release());
    return time;
}

// Any failure up to the dry run leaves the career as it was, but a refused or vanished file also
// deletes its entry, so callers must not keep pointers to it.
bool SaveGameList::Load(const char* name, uint32_t time)
{
    SaveGame* save = Find(name, time);
    PlayerInfo* player = g_pBleakDB ? g_pBleakDB->FindLocalPlayer() : nullptr;
    if (!save || !player || !g_pRaceProgress)
        return false;
    // The file may have changed since the scan; one that is gone or refused leaves the list.
    if (!save->Read())
    {
        m_Saves.Remove(save);
        delete save;
        return false;
    }
    // A save for another country setting is not loaded, but its entry and file stay.
    if (!save->IsValid())
        return false;

    // A dry run into scratch records: the career is touched only once the whole body has read back.
    if (const char* why = CheckBody(*save))
    {
        save->SetAside(why);
        m_Saves.Remove(save);
        delete save;
        return false;
    }
    // A fresh stream, as CheckBody used its own; this pass writes into the live player and
    // progress.
    MemorySerializer stream(Serializer::MODE_READ);
    stream.SetBuffer(save->m_Body.data(), int32_t(save->m_Body.size()));
    BodyTail applied;
    if (ReadBody(stream, *player, *g_pRaceProgress, applied))
        return false;
    g_pRaceProgress->LoadUnlocks(false);
    // The settings change only after both records have been read, and hold values ReadBody has
    // already checked.
    g_GameDataSettings.iDifficulty = applied.iDifficulty;
    g_GameDataSettings.iGameState = applied.iGameState;
    g_GameDataSettings.iRequestedGameState = applied.iGameState;
    g_GameDataSettings.iPlayMode = applied.iPlayMode;
    return true;
}

void SaveGameList::SortByTime()
{
    if (m_Saves.Count() < 2)
        return;
    std::vector<SaveGame*> saves;
    for (void* p : m_Saves)
        saves.push_back(static_cast<SaveGame*>(p));
    // A stable sort keeps saves with equal path numbers in the order they were listed.
    std::stable_sort(saves.begin(), saves.end(),
                     [](const SaveGame* a, const SaveGame* b) { return CompareSaveTimes(a, b) < 0; });
    // Only the list is emptied; the saves themselves live on in the vector and go back in sorted
    // order.
    m_Saves.Clear();
    for (SaveGame* save : saves)
        m_Saves.Append(save);
}

// Reads the digits after the fixed prefix and stops at the first other character:
// "Save\Bkn20001234.sve" gives 1234. A path that is null, too short or without a digit there gives
// 0.
uint32_t SaveTimeFromPath(const char* path)
{
    constexpr size_t PREFIX = 12;  // "Save", the backslash and "Bkn2000"
    if (!path || std::strlen(path) <= PREFIX)
        return 0;
    uint64_t value = 0;
    for (const char* p = path + PREFIX; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + uint64_t(*p - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the number is;
        // 4294967296 already gives UINT32_MAX.
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return uint32_t(value);
}

int32_t CompareSaveTimes(const SaveGame* a, const SaveGame* b)
{
    const uint32_t ta = SaveTimeFromPath(a->m_Path.c_str());
    const uint32_t tb = SaveTimeFromPath(b->m_Path.c_str());
    // Compared rather than subtracted, since the difference of two unsigned times would wrap when
    // the first is smaller.
    return ta < tb ? -1 : ta > tb ? 1 : 0;
}
