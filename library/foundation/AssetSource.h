#pragma once
// Asset sources: the objects the asset manager asks for files by name. A folder-tree source indexes the
// loose files below its root and keeps one sub-source per archive and per folder.
#include <cstddef>
#include <cstdint>

#include "library/foundation/TBuffer.h"
#include "library/foundation/TPtrList.h"
#include "library/foundation/TString.h"
#include "library/foundation/TStringMap.h"

// Abstract base of every source. Read and Exists take asset names (file name with extension); a Read that
// answers false leaves the out buffer as it was.
class AssetSource
{
public:
    AssetSource() : m_iSearchStart(0) {}
    AssetSource(const AssetSource&) = delete;
    AssetSource& operator=(const AssetSource&) = delete;
    virtual ~AssetSource() = default;

    virtual bool Open(const char* path) = 0;
    // Releases open file handles; indexes stay.
    virtual void Close() = 0;
    // Releases everything Open loaded.
    virtual void Unload() = 0;
    virtual void SetKey(const char* key) = 0;
    virtual bool Read(const char* name, TBuffer& out) = 0;
    virtual bool Exists(const char* name) = 0;

    const TString& GetName() const { return m_Name; }

    TString m_Name;          // the path the source was opened with
    int32_t m_iSearchStart;  // sub-source searched first; 0 means no preference
};

// What a folder-tree source keeps as sub-sources: archives, which its in-turn passes ask, and folder
// lists, which they skip.
class AssetSource_Sub : public AssetSource
{
public:
    explicit AssetSource_Sub(bool searchable) : m_bSearchable(searchable) {}

    bool m_bSearchable;
};

class TPakTrie;

// A list of folders. It answers no names: it marks a folder as a place a search can start at.
class AssetSource_Folder : public AssetSource_Sub
{
public:
    struct FolderEntry;

    AssetSource_Folder();
    ~AssetSource_Folder() override;

    // A ";"-separated folder list; every non-empty piece gets a trailing backslash.
    bool Open(const char* folders) override;
    void Close() override {}
    void Unload() override;
    void SetKey(const char*) override {}
    bool Read(const char*, TBuffer&) override { return false; }
    bool Exists(const char*) override { return false; }

    int32_t GetFolderCount() const { return m_Folders.Count(); }
    const TString& GetFolderPath(int32_t index) const;

    TPtrList m_Folders;  // of FolderEntry
};

// One loose file below a root: its full path, exactly as found on disk or listed.
struct TLooseFile
{
    TLooseFile* pNext;
    TString fullPath;
};

// The folder-tree source: loose files found by one hash lookup on their lower-case file name, archives
// searched in turn with the last one that answered asked first and kept open.
class AssetSource_Index : public AssetSource
{
public:
    static constexpr uint32_t LOOSE_INDEX_BUCKETS = 4999;
    // Longest name a manifest record may carry.
    static constexpr uint32_t MANIFEST_NAME_MAX = 259;

    AssetSource_Index();
    ~AssetSource_Index() override;

    // The prefix put before every relative path; it should end with a backslash.
    void SetRoot(const char* root);
    const TString& GetRoot() const { return m_Root; }

    // Fills the source from a manifest file. False when it cannot be opened; a damaged manifest is fatal.
    bool ReadManifest(const char* path);
    // Same as ReadManifest for manifest bytes already in memory; what names the manifest in messages.
    void ReadManifestBytes(const uint8_t* bytes, size_t size, const char* what);
    // Indexes root + rel: the folder itself as a sub-source, its files, its sub-folders.
    bool ScanFolder(const char* rel, bool addSelf, bool indexFiles, bool recurse);
    // A folder becomes a folder-list sub-source, a file an archive; a missing path with an existing
    // ".pak" counterpart becomes that archive; anything else is ignored.
    bool AddSubSource(const char* path);

    // A ";"-separated list of archives and folders, each appended as a sub-source.
    bool Open(const char* paths) override;
    // Both drop every sub-source; the loose-file index stays.
    void Close() override;
    void Unload() override;
    void SetKey(const char* key) override;
    bool Read(const char* name, TBuffer& out) override;
    bool Exists(const char* name) override;

    // Makes the sub-source named root + path the one searched first. False (and no preference) when no
    // sub-source has that name; raises instead when raise is set.
    bool StartSearchingAt(const char* path, bool raise);
    bool ReadLooseFile(const char* name, TBuffer& out);
    // Full path of the loose file of that name; empty when none is indexed.
    TString FindPath(const char* name) const;
    // Enters a newly written file (path relative to the root) so that later reads find it.
    void AddFile(const char* path);
    // Newline-terminated lower-case names of the sub-sources directly below root + prefix.
    TString ListSubSources(const char* prefix) const;

    int32_t GetSubSourceCount() const { return m_iSubSourceCount; }
    AssetSource_Sub* GetSubSource(int32_t index) const;
    AssetSource_Sub* GetLastHit() const { return m_pLastHit; }
    int32_t GetLooseFileCount() const { return m_iLooseFileCount; }
    const TLooseFile* GetFirstLooseFile() const { return m_pLooseHead; }

    TString m_Root;
    TString m_Key;
    AssetSource_Sub* m_pLastHit;
    int32_t m_iSubSourceCount;
    TPtrList m_SubSources;  // of AssetSource_Sub, owned
    TStringMap<TLooseFile*> m_LooseIndex;
    TLooseFile* m_pLooseHead;  // owned records
    TLooseFile* m_pLooseTail;
    int32_t m_iLooseFileCount;

private:
    void AppendSubSource(AssetSource_Sub* source);
    void AddLooseFile(const TString& key, const TString& fullPath);
    [[noreturn]] void ManifestDamaged(const char* what, int32_t record, size_t at, const char* problem) const;

    int32_t m_iScanDepth;  // nesting of ScanFolder, bounded against folder links that loop
};
