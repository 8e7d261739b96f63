/*
 * Answers asset requests from a linked list of sources, asking them from the newest to the oldest.
 * Lookups stop at the first source that has the asset, so a later source overrides an earlier one,
 * while search preferences and folder listings go through the whole list. The global manager owns
 * its sources, and AssetMgr_AddStandardSources fills it in rising priority: media, game folder,
 * user folder.
 */
#include "library/foundation/AssetMgr.h"

#include <memory>
#include <string>
#include <utility>

#include "library/foundation/dbg.h"
#include "platform/sys/SysFile.h"
#include "platform/sys/SysFolders.h"

AssetMgr_PriorityCombined* g_pAssetMgr = nullptr;

AssetMgr_PriorityCombined::~AssetMgr_PriorityCombined()
{
    while (m_pHead)
    {
        Entry* entry = m_pHead;
        m_pHead = entry->pNext;
        delete entry->pSource;
        delete entry;
    }
}

// Takes ownership of the source, which the destructor deletes. Adding at the head is what gives it
// priority over those already there; null is ignored.
void AssetMgr_PriorityCombined::AddSource(AssetSource_Index* source)
{
    if (!source)
        return;
    m_pHead = new Entry{source, m_pHead, 0};
}

bool AssetMgr_PriorityCombined::TryGet(const char* name, TBuffer& out)
{
    // Reading into a local buffer leaves out unchanged when no source has the asset.
    TBuffer found;
    for (Entry* e = m_pHead; e; e = e->pNext)
    {
        if (e->pSource->Read(name, found))
        {
            out = std::move(found);
            return true;
        }
    }
    return false;
}

TBuffer AssetMgr_PriorityCombined::Get(const char* name)
{
    TBuffer found;
    if (!TryGet(name, found))
        dbg_ThrowError("AssetMgr_PriorityCombined::Get : Asset not found '%s'\n", name ? name : "");
    return found;
}

bool AssetMgr_PriorityCombined::Exists(const char* name)
{
    for (Entry* e = m_pHead; e; e = e->pNext)
    {
        if (e->pSource->Exists(name))
            return true;
    }
    return false;
}

bool AssetMgr_PriorityCombined::StartSearchingAt(const char* path, bool raise)
{
    // Every source is asked: one that does not know the path drops its old preference.
    bool result = false;
    // The call stands left of || so that it runs even after an earlier success; swapped, the
    // remaining sources would be skipped. Sources get false for raise because one miss is no error
    // while another may know the path.
    for (Entry* e = m_pHead; e; e = e->pNext)
        result = e->pSource->StartSearchingAt(path, false) || result;
    if (raise && !result)
        dbg_ThrowError("AssetMgr_PriorityCombined::StartSearchingAt : Asset path not found '%s'\n", path ? path : "");
    return result;
}

// Each entry has one saved value, not a stack: a second push before the pop overwrites the first.
// A source added in between is restored to 0, its initial saved value.
void AssetMgr_PriorityCombined::PushSearchState()
{
    for (Entry* e = m_pHead; e; e = e->pNext)
        e->iSavedSearchStart = e->pSource->m_iSearchStart;
}

void AssetMgr_PriorityCombined::PopSearchState()
{
    for (Entry* e = m_pHead; e; e = e->pNext)
        e->pSource->m_iSearchStart = e->iSavedSearchStart;
}

// Joins the lists in priority order and does not drop repeats.
TString AssetMgr_PriorityCombined::ListFolders(const char* prefix)
{
    TString list;
    for (Entry* e = m_pHead; e; e = e->pNext)
        list.Append(e->pSource->ListSubSources(prefix));
    return list;
}

TString AssetMgr_PriorityCombined::FindPath(const char* name)
{
    for (Entry* e = m_pHead; e; e = e->pNext)
    {
        TString path = e->pSource->FindPath(name);
        if (!path.IsEmpty())
            return path;
    }
    return TString();
}

// Goes to the head source alone, the one added last; without sources nothing happens.
void AssetMgr_PriorityCombined::AddFile(const char* path)
{
    if (m_pHead)
        m_pHead->pSource->AddFile(path);
}

// Any existing manager is destroyed along with its sources, so pointers to them must not be kept
// across this call.
AssetMgr_PriorityCombined* AssetMgr_Create()
{
    AssetMgr_Destroy();
    g_pAssetMgr = new AssetMgr_PriorityCombined;
    return g_pAssetMgr;
}

void AssetMgr_Destroy()
{
    delete g_pAssetMgr;
    g_pAssetMgr = nullptr;
}

TBuffer GetAsset(const char* name)
{
    if (!g_pAssetMgr)
        dbg_ThrowError("AssetMgr_PriorityCombined::Get : Asset not found '%s'\n", name ? name : "");
    return g_pAssetMgr->Get(name);
}

// Turns "/opt/game" into "\opt\game\", so that relative names can be appended directly. Null or
// empty input gives a single "\".
TString AssetMgr_FolderRoot(const char* systemFolder)
{
    std::string root = systemFolder ? systemFolder : "";
    for (char& c : root)
    {
        if (c == '/')
            c = '\\';
    }
    if (root.empty() || root.back() != '\\')
        root += '\\';
    return TString(root.c_str());
}

void AssetMgr_AddStandardSources(const char* mediaRoot)
{
    if (!g_pAssetMgr)
        AssetMgr_Create();
    const TString gameRoot = AssetMgr_FolderRoot(sys_GetGameDir().c_str());
    const TString userRoot = AssetMgr_FolderRoot(sys_GetUserDir().c_str());

    // The manifest is read from the game folder although the assets it lists are under mediaRoot.
    // If it cannot be read, the source is freed here and not added.
    if (mediaRoot && *mediaRoot)
    {
        auto media = std::make_unique<AssetSource_Index>();
        std::string root = mediaRoot;
        if (root.back() != '\\' && root.back() != '/')
            root += '\\';
        media->SetRoot(root.c_str());
        if (media->ReadManifest((gameRoot + "manifest.idx").c_str()))
            g_pAssetMgr->AddSource(media.release());
    }

    auto game = std::make_unique<AssetSource_Index>();
    game->SetRoot(gameRoot.c_str());
    // The source is added whatever the scan finds, and release() hands it to the manager.
    game->ScanFolder("assets", true, true, true);
    g_pAssetMgr->AddSource(game.release());

    // Whatever the program wrote under the user folder overrides the installed files.
    auto user = std::make_unique<AssetSource_Index>();
    user->SetRoot(userRoot.c_str());
    user->ScanFolder("assets", true, true, true);
    g_pAssetMgr->AddSource(user.release());
}
