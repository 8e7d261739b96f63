#pragma once
// Starts the global asset manager on a test's own folder, the way the render and scene tests load
// their fixtures by name.
#include <string>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/AssetSource.h"

// Creates the manager and indexes the "assets" tree below folder into it. False when the scan fails;
// the manager is still created then, so the caller's tear-down stays the same.
inline bool MountAssetFolder(const std::string& folder)
{
    AssetMgr_Create();
    AssetSource_Index* source = new AssetSource_Index();
    source->SetRoot(AssetMgr_FolderRoot(folder.c_str()).c_str());
    if (!source->ScanFolder("assets", true, true, true))
    {
        delete source;
        return false;
    }
    g_pAssetMgr->AddSource(source);
    return true;
}
