/*
 * Resolves asset names to bytes below one root folder. A folder scan, a manifest or a path list
 * fills the source: loose files go into a hash keyed by lower-case file name, archives and folders
 * into one ordered sub-source list. A read asks the preferred sub-source first, then the loose
 * files, then the archive that answered last, then the remaining archives in turn. Root and key
 * must be set before filling, because both are built into the entries as they are made. Close
 * drops the sub-sources, but the loose-file records live until the destructor.
 */
#include "library/foundation/AssetSource.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library/foundation/Archive.h"
#include "library/foundation/ByteOrder.h"
#include "library/foundation/TStrSplit.h"
#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"

namespace
{
// Deeper than any real asset tree; reached only through folder links that loop.
constexpr int32_t kScanDepthMax = 64;

// Manifest record kinds.
constexpr uint32_t kManifestArchive = 2;
constexpr uint32_t kManifestLooseFile = 4;
constexpr uint32_t kManifestFolder = 8;


// The pieces of a ";"-separated list, empty pieces included ("a;" gives "a" and "").
std::vector<std::string> SplitList(const char* list)
{
    std::vector<std::string> pieces;
    const char* p = list ? list : "";
    for (;;)
    {
        const char* semicolon = std::strchr(p, ';');
        if (!semicolon)
        {
            // The last piece is added even when it is empty, so a null or empty list still yields
            // one piece; Open skips such pieces.
            pieces.emplace_back(p);
            return pieces;
        }
        pieces.emplace_back(p, size_t(semicolon - p));
        p = semicolon + 1;
    }
}

std::string Resolved(const char* path)
{
    return sys_ResolvePath(path);
}
} // namespace

// ---- folder list ------------------------------------------------------------------------------------

struct AssetSource_Folder::FolderEntry
{
    TString path;    // ends in a backslash unless empty
    TPakTrie names;  // stays empty: folders are not searched by name
};

AssetSource_Folder::AssetSource_Folder() : AssetSource_Sub(false) {}

AssetSource_Folder::~AssetSource_Folder()
{
    Unload();
}

bool AssetSource_Folder::Open(const char* folders)
{
    Unload();
    m_Name = folders;
    TStrSplit split(m_Name.c_str());
    while (const char* piece = split.Next(';'))
    {
        auto* entry = new FolderEntry;
        entry->path = piece;
        const size_t n = std::strlen(piece);
        // A piece "cars" is stored as "cars\", so a file name can be appended directly. An empty
        // piece stays empty, since a lone backslash would mean a different folder.
        if (n && piece[n - 1] != '\\')
            entry->path.Append("\\");
        m_Folders.Append(entry);
    }
    return true;
}

void AssetSource_Folder::Unload()
{
    // The list holds bare pointers, so each entry is deleted through its real type before Clear
    // drops the nodes.
    for (void* item : m_Folders)
        delete static_cast<FolderEntry*>(item);
    m_Folders.Clear();
}

// Walks the list, so the cost grows with the index. An index outside the list, negative ones
// included, gives a shared empty string whose static lifetime keeps the returned reference valid.
const TString& AssetSource_Folder::GetFolderPath(int32_t index) const
{
    static const TString s_None;
    int32_t i = 0;
    for (void* item : m_Folders)
    {
        if (i++ == index)
            return static_cast<FolderEntry*>(item)->path;
    }
    return s_None;
}

// ---- folder tree ------------------------------------------------------------------------------------

AssetSource_Index::AssetSource_Index()
    : m_pLastHit(nullptr),
      m_iSubSourceCount(0),
      m_LooseIndex(LOOSE_INDEX_BUCKETS),
      m_pLooseHead(nullptr),
      m_pLooseTail(nullptr),
      m_iLooseFileCount(0),
      m_iScanDepth(0)
{
}

AssetSource_Index::~AssetSource_Index()
{
    Unload();
    m_LooseIndex.FreeNodeBlocks();
    // The map holds only pointers; this chain owns the records. The successor is fetched first
    // because it is stored in the record being deleted.
    for (TLooseFile* r = m_pLooseHead; r;)
    {
        TLooseFile* following = r->pNext;
        delete r;
        r = following;
    }
    m_pLooseHead = m_pLooseTail = nullptr;
    m_iLooseFileCount = 0;
}

// The root is joined by plain concatenation: "C:\game" and "assets" would give "C:\gameassets".
// Entries made earlier keep the root they were built with.
void AssetSource_Index::SetRoot(const char* root)
{
    m_Root = root;
}

// Only remembers the key. A sub-source receives it when it is created, so a later change does not
// reach those already in the list.
void AssetSource_Index::SetKey(const char* key)
{
    m_Key = key;
}

// Null for an index beyond the list; Read relies on that when the search start no longer matches a
// sub-source.
AssetSource_Sub* AssetSource_Index::GetSubSource(int32_t index) const
{
    int32_t i = 0;
    for (void* item : m_SubSources)
    {
        if (i++ == index)
            return static_cast<AssetSource_Sub*>(item);
    }
    return nullptr;
}

// Additions go through here so that the count stays in step with the list; Read limits its pass by
// that count.
void AssetSource_Index::AppendSubSource(AssetSource_Sub* source)
{
    m_SubSources.Append(source);
    ++m_iSubSourceCount;
}

// Appends at the tail, which keeps the chain in order of discovery. The chain owns the record and
// the map shares its pointer, so a record must not be deleted while the map can still find it.
void AssetSource_Index::AddLooseFile(const TString& key, const TString& fullPath)
{
    auto* record = new TLooseFile{nullptr, fullPath};
    if (m_pLooseTail)
        m_pLooseTail->pNext = record;
    else
        m_pLooseHead = record;
    m_pLooseTail = record;
    ++m_iLooseFileCount;
    // The map adds node blocks as it fills, so every file stays findable however many there are.
    m_LooseIndex.Insert(key, record);
}

bool AssetSource_Index::AddSubSource(const char* path)
{
    const char* p = path ? path : "";
    const std::string real = Resolved(p);
    std::unique_ptr<AssetSource_Sub> source;
    TString openPath = p;
    // The kind is decided on the resolved path, while the source is opened under the caller's
    // spelling, because that is the form StartSearchingAt and ListSubSources compare with.
    if (sys_IsDirectory(real.c_str()))
    {
        source = std::make_unique<AssetSource_Folder>();
    }
    else if (sys_IsRegularFile(real.c_str()))
    {
        source = std::make_unique<AssetSource_Pak>();
    }
    else if (!sys_PathExists(real.c_str()))
    {
        const TString candidate = pak_ReplaceExtension(p, ".pak");
        if (sys_IsRegularFile(Resolved(candidate.c_str()).c_str()))
        {
            source = std::make_unique<AssetSource_Pak>();
            // The sub-source must carry the name of the archive that exists, not of the path that
            // was asked for.
            openPath = candidate;
        }
    }
    // Nothing to open is not an error: the list stays as it was and the answer is still true.
    if (!source)
        return true;
    // The key goes in before Open so that it is there while the source loads. The unique_ptr owns
    // the source until the list takes it, so an exception on the way does not leak it.
    source->SetKey(m_Key.c_str());
    source->Open(openPath.c_str());
    AppendSubSource(source.release());
    return true;
}

bool AssetSource_Index::Open(const char* paths)
{
    m_Name = paths;
    for (std::string item : SplitList(paths))
    {
        // One trailing separator is dropped, so "assets\cars\" is named "assets\cars", the form a
        // search start is matched against. A lone "\" becomes empty and is skipped.
        if (!item.empty() && (item.back() == '\\' || item.back() == '/'))
            item.pop_back();
        if (!item.empty())
            AddSubSource(item.c_str());
    }
    return true;
}

void AssetSource_Index::Close()
{
    for (void* item : m_SubSources)
    {
        auto* source = static_cast<AssetSource_Sub*>(item);
        source->Unload();
        delete source;
    }
    m_SubSources.Clear();
    m_iSubSourceCount = 0;
    // It pointed into the sources just deleted; the next Read would otherwise call through it.
    m_pLastHit = nullptr;
}

void AssetSource_Index::Unload()
{
    Close();
}

// Handles the folder itself, then its entries, then its children depth first, so a parent's
// sub-sources come before those of its sub-folders. That order is also the search order of Read.
// rel is extended on the way down: "assets" and a child "cars" give "assets\cars", with the root
// added anew at each level.
bool AssetSource_Index::ScanFolder(const char* rel, bool addSelf, bool indexFiles, bool recurse)
{
    const TString relative = rel ? rel : "";
    const TString dir = m_Root + relative;
    if (addSelf)
        AddSubSource(dir.c_str());
    if (!indexFiles && !recurse)
        return true;

    std::vector<SysDirEntry> entries;  // sorted without regard to case: the same order on every machine
    // A folder that cannot be listed ends the scan of this branch quietly, so a missing assets
    // tree is no failure.
    if (!sys_ListDir(Resolved(dir.c_str()).c_str(), entries))
        return true;

    if (indexFiles)
    {
        for (const SysDirEntry& e : entries)
        {
            if (e.name[0] == '.')
                continue;
            const TString full = TString::Format("%s\\%s", dir.c_str(), e.name.c_str());
            // Tested before isDirectory, so a folder whose name ends in ".pak" also goes to
            // AddSubSource, which decides by what is on disk.
            if (sys_EndsWithNoCase(e.name.c_str(), ".pak"))
                AddSubSource(full.c_str());
            else if (!e.isDirectory)
                AddLooseFile(pak_Lower(e.name.c_str()), full);
        }
    }
    if (recurse)
    {
        // Checked after this folder's files were indexed: with the outermost call at depth 0, the
        // call at depth 64 still takes its files but enters no sub-folder.
        if (m_iScanDepth >= kScanDepthMax)
        {
            dbg_Printf("AssetSource_Index::ScanFolder : '%s' is nested more than %d folders deep; not scanned further\n",
                       dir.c_str(), kScanDepthMax);
            return true;
        }
        ++m_iScanDepth;
        for (const SysDirEntry& e : entries)
        {
            if (!e.isDirectory || e.name[0] == '.')
                continue;
            // Without the empty case, children of the root would start with a backslash and double
            // the one that ends the root.
            const TString child = relative.IsEmpty() ? TString(e.name.c_str())
                                                     : TString::Format("%s\\%s", relative.c_str(), e.name.c_str());
            ScanFolder(child.c_str(), addSelf, indexFiles, recurse);
        }
        --m_iScanDepth;
    }
    return true;
}

// Callers pass the offset at which the record begins, not that of the failing field. Being
// noreturn matters: ReadManifestBytes carries on after these calls as if the check had passed.
void AssetSource_Index::ManifestDamaged(const char* what, int32_t record, size_t at, const char* problem) const
{
    dbg_ThrowError("AssetSource_Index::ReadManifest : damaged manifest '%s': record %d at byte %llu %s\n", what,
                   record, static_cast<unsigned long long>(at), problem);
}

bool AssetSource_Index::ReadManifest(const char* path)
{
    std::vector<uint8_t> bytes;
    if (!sys_ReadWholeFile(Resolved(path ? path : "").c_str(), bytes))
        return false;
    ReadManifestBytes(bytes.data(), bytes.size(), path);
    return true;
}

void AssetSource_Index::ReadManifestBytes(const uint8_t* bytes, size_t size, const char* what)
{
    if (!bytes)
        size = 0;
    size_t pos = 0;
    for (int32_t record = 0; pos < size; ++record)
    {
        const size_t start = pos;
        if (size - pos < 4)
            ManifestDamaged(what, record, start, "is cut short inside its header word");
        const uint32_t word = le_ReadU32(bytes + pos);
        pos += 4;
        const uint32_t kind = word >> 28;
        const uint32_t n = word & 0x0FFFFFFFu;
        if (n > MANIFEST_NAME_MAX)
        {
            const TString problem =
                TString::Format("has a name of %u bytes (at most %u)", n, MANIFEST_NAME_MAX);
            ManifestDamaged(what, record, start, problem.c_str());
        }
        // Compared with what is left instead of as pos + n, which could wrap with a 32-bit size_t.
        // pos never passes size, so the subtraction cannot wrap.
        if (n > size - pos)
            ManifestDamaged(what, record, start, "has a name that runs past the end of the file");
        TString name;
        if (n)
        {
            char* text = name.Allocate(int32_t(n));
            std::memcpy(text, bytes + pos, n);
        }
        pos += n;

        if (kind == kManifestArchive)
        {
            if (size - pos < 4)
                ManifestDamaged(what, record, start, "is cut short before its directory size");
            const uint32_t m = le_ReadU32(bytes + pos);
            pos += 4;
            if (m > size - pos)
            {
                const TString problem = TString::Format("has a directory of %u bytes with only %llu left", m,
                                                        static_cast<unsigned long long>(size - pos));
                ManifestDamaged(what, record, start, problem.c_str());
            }
            const int32_t length = name.Length();
            if (length < 3)
                ManifestDamaged(what, record, start, "names an archive too short to have a \"dir\" ending");
            TString pakName = name;
            std::memcpy(pakName.Data() + length - 3, "pak", 3);
            auto source = std::make_unique<AssetSource_Pak>();
            source->SetKey(m_Key.c_str());
            source->OpenFromMemory((m_Root + pakName).c_str(), bytes + pos, m);
            AppendSubSource(source.release());
            pos += m;
        }
        else if (kind == kManifestLooseFile)
        {
            // Only the file name forms the key, so "Sounds\Horn.wav" is found as "horn.wav", while
            // the stored path keeps its folder and spelling.
            AddLooseFile(pak_Lower(pak_PathFileName(name.c_str()).c_str()), m_Root + name);
        }
        else if (kind == kManifestFolder)
        {
            // Unlike AddSubSource this does not look at the disk; the manifest's word is taken for
            // the folder.
            auto source = std::make_unique<AssetSource_Folder>();
            source->SetKey(m_Key.c_str());
            source->Open((m_Root + name).c_str());
            AppendSubSource(source.release());
        }
        // Other kinds carry nothing this program uses.
    }
}

bool AssetSource_Index::ReadLooseFile(const char* name, TBuffer& out)
{
    TLooseFile* const* found = m_LooseIndex.Lookup(pak_Lower(name));
    if (!found)
        return false;
    const TLooseFile* record = *found;
    SysFile file;
    if (!file.OpenRead(Resolved(record->fullPath.c_str()).c_str()))
    {
        dbg_Printf("AssetSource_Index::ReadLooseFile : cannot open '%s'\n", record->fullPath.c_str());
        return false;
    }
    const int64_t size = file.Size();
    // TBuffer sizes are int32_t, so a larger file cannot be held; a negative size is refused here
    // too.
    if (size < 0 || size > int64_t(INT32_MAX))
    {
        dbg_Printf("AssetSource_Index::ReadLooseFile : cannot read '%s' (%lld bytes)\n", record->fullPath.c_str(),
                   static_cast<long long>(size));
        return false;
    }
    TBuffer bytes{int32_t(size)};
    uint8_t* p = bytes.LockPtr();
    // An empty file skips the read and leaves got equal to size, so it counts as an asset of zero
    // bytes.
    const int64_t got = size ? file.Read(p, size_t(size)) : 0;
    bytes.UnlockPtr(p);
    if (got != size)
    {
        dbg_Printf("AssetSource_Index::ReadLooseFile : short read of '%s' (%lld of %lld bytes)\n",
                   record->fullPath.c_str(), static_cast<long long>(got), static_cast<long long>(size));
        return false;
    }
    if (IsPackedContainer(bytes))
        return UnpackContainer(bytes, out, name);
    out = std::move(bytes);
    return true;
}

bool AssetSource_Index::Read(const char* name, TBuffer& out)
{
    // 0 means no preference, so a search start at the first sub-source gives the ordinary order.
    const int32_t n = m_iSearchStart;
    AssetSource_Sub* preferred = n != 0 ? GetSubSource(n) : nullptr;
    // The one case in which an archive is asked before a loose file of the same name.
    if (preferred && preferred->Read(name, out))
    {
        // At most the latest hit is meant to stay open. The comparison keeps the source that has
        // just answered from being closed.
        if (m_pLastHit && m_pLastHit != preferred)
            m_pLastHit->Close();
        m_pLastHit = preferred;
        return true;
    }
    if (ReadLooseFile(name, out))
        return true;
    if (m_pLastHit && m_pLastHit->m_bSearchable && m_pLastHit->Read(name, out))
        return true;

    // In turn from the preferred sub-source to the end, then from the head up to it. The last hit and
    // the preferred one have already answered.
    TPtrListNode* startNode = m_SubSources.Head();
    // Skips n nodes: with four sub-sources and n = 2 the pass runs 2, 3, 0, 1. An n beyond the end
    // falls back to the head.
    for (int32_t i = 0; i < n && startNode; ++i)
        startNode = startNode->pNext;
    if (!startNode)
        startNode = m_SubSources.Head();
    TPtrListNode* node = startNode;
    for (int32_t visited = 0; node && visited < m_iSubSourceCount; ++visited)
    {
        auto* source = static_cast<AssetSource_Sub*>(node->pItem);
        if (source->m_bSearchable && source != m_pLastHit && source != preferred && source->Read(name, out))
        {
            if (m_pLastHit)
                m_pLastHit->Close();
            m_pLastHit = source;
            return true;
        }
        node = node->pNext ? node->pNext : m_SubSources.Head();
        if (node == startNode)
            break;
    }
    return false;
}

// Changes no state: the last hit stays what it was, and loose files are checked in the index, not
// on disk. The order matters only for speed.
bool AssetSource_Index::Exists(const char* name)
{
    if (m_pLastHit && m_pLastHit->Exists(name))
        return true;
    for (void* item : m_SubSources)
    {
        if (static_cast<AssetSource_Sub*>(item)->Exists(name))
            return true;
    }
    return m_LooseIndex.Lookup(pak_Lower(name)) != nullptr;
}

bool AssetSource_Index::StartSearchingAt(const char* path, bool raise)
{
    const TString full = m_Root + TString(path);
    if (m_pLastHit)
    {
        m_pLastHit->Close();
        m_pLastHit = nullptr;
    }
    int32_t index = 0;
    for (void* item : m_SubSources)
    {
        if (sys_CompareNoCase(static_cast<AssetSource_Sub*>(item)->m_Name.c_str(), full.c_str()) == 0)
        {
            m_iSearchStart = index;
            return true;
        }
        ++index;
    }
    // Cleared before raising, so a failed call also cancels the preference set earlier.
    m_iSearchStart = 0;
    if (raise)
        dbg_ThrowError("StartSearchingAt: couldn't find '%s'\n", full.c_str());
    return false;
}

TString AssetSource_Index::FindPath(const char* name) const
{
    TLooseFile* const* found = m_LooseIndex.Lookup(pak_Lower(name));
    return found ? (*found)->fullPath : TString();
}

void AssetSource_Index::AddFile(const char* path)
{
    const TString key = pak_Lower(pak_PathFileName(path).c_str());
    // A name already indexed keeps its first path, even when the new file lies in another folder.
    // Rewriting the same file needs no update, as ReadLooseFile opens it anew each time.
    if (m_LooseIndex.Lookup(key))
        return;
    // The path keeps the caller's spelling; only the key is lower case. On a disk that tells cases apart
    // a lower-cased path would not name the file that was written.
    AddLooseFile(key, m_Root + TString(path));
}

// With root "C:\g\" and prefix "assets\", the sub-source "C:\g\assets\Cars" is listed as "cars".
// Deeper folders still contain a backslash in the rest and are left out, as are archives. The
// prefix needs its closing backslash; otherwise the rest would be "\cars" and be dropped too.
TString AssetSource_Index::ListSubSources(const char* prefix) const
{
    const TString start = pak_Lower((m_Root + TString(prefix)).c_str());
    const size_t startLength = size_t(start.Length());
    std::string list;
    for (void* item : m_SubSources)
    {
        const TString name = pak_Lower(static_cast<AssetSource_Sub*>(item)->m_Name.c_str());
        if (std::strncmp(name.c_str(), start.c_str(), startLength) != 0)
            continue;
        const char* rest = name.c_str() + startLength;
        if (std::strchr(rest, '\\') || sys_EndsWithNoCase(rest, ".pak"))
            continue;
        list += rest;
        list += '\n';
    }
    return TString(list.c_str());
}
