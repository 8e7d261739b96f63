#pragma once
// The asset manager: every loader asks it for a file by name and gets the whole file (unpacked when it
// was stored packed) as a TBuffer. Sources added later are searched first.
#include <cstdint>

#include "library/foundation/AssetSource.h"
#include "library/foundation/TBuffer.h"
#include "library/foundation/TString.h"

class AssetMgr_PriorityCombined
{
public:
    struct Entry
    {
        AssetSource_Index* pSource;  // owned
        Entry* pNext;                // searched after this one
        int32_t iSavedSearchStart;   // the source's search start saved by PushSearchState
    };

    AssetMgr_PriorityCombined() : m_pHead(nullptr) {}
    AssetMgr_PriorityCombined(const AssetMgr_PriorityCombined&) = delete;
    AssetMgr_PriorityCombined& operator=(const AssetMgr_PriorityCombined&) = delete;
    ~AssetMgr_PriorityCombined();

    // Takes ownership; the new source is searched before every other.
    void AddSource(AssetSource_Index* source);

    // The whole asset; a name that no source holds is fatal.
    TBuffer Get(const char* name);
    // As Get, but false instead of the fatal error; out is untouched then.
    bool TryGet(const char* name, TBuffer& out);
    bool Exists(const char* name);

    // Narrows every source's search to the sub-source named path (relative to the roots: "assets\fonts.pak",
    // "assets\cars"). A path no source knows is fatal when raise is set.
    bool StartSearchingAt(const char* path, bool raise);
    void PushSearchState();
    void PopSearchState();

    // Newline-terminated names of the folders directly below prefix, source by source.
    TString ListFolders(const char* prefix);
    // Full path of the named loose file from the first source that indexes it; empty when none does.
    TString FindPath(const char* name);
    // Enters a newly written file (path relative to the roots) in the first source's index.
    void AddFile(const char* path);

    Entry* GetFirstEntry() const { return m_pHead; }

    Entry* m_pHead;
};

// The one manager of the program.
extern AssetMgr_PriorityCombined* g_pAssetMgr;

// Creates the empty manager (replacing one that exists) and stores it in g_pAssetMgr.
AssetMgr_PriorityCombined* AssetMgr_Create();
// Deletes the manager with all its sources and clears g_pAssetMgr.
void AssetMgr_Destroy();
// Get on the global manager.
TBuffer GetAsset(const char* name);

// The root a folder of the system gives the sources: backslash separators, ending in a backslash.
TString AssetMgr_FolderRoot(const char* systemFolder);
// Fills the global manager the way the game starts: a manifest source rooted at mediaRoot when the game
// folder holds "manifest.idx" (and mediaRoot is not empty), then the game folder's "assets" tree, then the
// user folder's "assets" tree, which is therefore searched first and takes the files the program writes.
void AssetMgr_AddStandardSources(const char* mediaRoot);
