/*
 * Keeps the records in one list that is searched from the head by name. A request raises the count
 * of the record it finds, or else builds a hierarchy and appends a new record for it. A release
 * runs the same search, which also yields the preceding node that unlinking takes. Each request
 * needs one release under the same name.
 */
#include "library/scene/HierarchyCache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "library/foundation/dbg.h"
#include "library/scene/THierarchy.h"

namespace
{
// At exit its nodes go; records still in it and their hierarchies are left to the process's end.
TPtrList s_Cache;

// The record of the name and the node before it (null at the head); the search stops at a node
// without a record.
THierarchyCacheRecord* FindRecord(const char* name, TPtrListNode** before, TPtrListNode** at)
{
    TPtrListNode* prev = nullptr;
    for (TPtrListNode* node = s_Cache.m_pHead; node; prev = node, node = node->pNext)
    {
        auto* record = static_cast<THierarchyCacheRecord*>(node->pItem);
        if (!record)
            return nullptr;
        if (std::strcmp(record->pName, name) == 0)
        {
            *before = prev;
            *at = node;
            return record;
        }
    }
    return nullptr;
}
}  // namespace

THierarchy* hie_GetInstancedHierarchy(const char* name)
{
    // Null becomes a real string here because strcmp and strlen below cannot take a null pointer.
    if (!name)
        name = "";
    TPtrListNode* before = nullptr;
    TPtrListNode* at = nullptr;
    if (THierarchyCacheRecord* record = FindRecord(name, &before, &at))
    {
        ++record->iRefCount;
        return record->pHierarchy;
    }

    THierarchy* hierarchy = new (std::nothrow) THierarchy(name, "", "", "", "");
    if (!hierarchy)
    {
        dbg_Trace("hie_GetInstancedHierarchy: Couldn't load '%s'\n", name);
        dbg_AbortAt("hierarchy", 2516);
    }
    const size_t length = std::strlen(name);
    auto* record = static_cast<THierarchyCacheRecord*>(std::malloc(sizeof(THierarchyCacheRecord)));
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!record || !copy)
    {
        // Freeing null does nothing, so this gives back whichever of the two allocations
        // succeeded.
        std::free(record);
        std::free(copy);
        delete hierarchy;
        dbg_OutOfMemory(long(sizeof(THierarchyCacheRecord) + length + 1));
    }
    std::memcpy(copy, name, length + 1);
    record->pName = copy;
    record->pHierarchy = hierarchy;
    record->iRefCount = 1;
    s_Cache.Append(record);
    return hierarchy;
}

void hie_ReleasInstancedHierarchy(const char* name)
{
    // The same substitution as in the request, so a null request is matched by a null release.
    if (!name)
        name = "";
    TPtrListNode* before = nullptr;
    TPtrListNode* at = nullptr;
    THierarchyCacheRecord* record = FindRecord(name, &before, &at);
    if (!record)
    {
        dbg_Trace("hie_ReleasInstancedHierarchy: Couldn't find '%s' to release\n", name);
        dbg_AbortAt("hierarchy", 2555);
    }
    // Tests the count before the decrement: with two users the first release sees 2, leaves 1 and
    // returns; the second sees 1 and goes on to destroy.
    if (record->iRefCount-- != 1)
        return;
    // The record leaves the list before its memory goes, and is itself freed last because its two
    // pointers are read from it.
    s_Cache.Unlink(before, at);
    std::free(record->pName);
    delete record->pHierarchy;
    std::free(record);
}

const TPtrList& hie_GetHierarchyCache()
{
    return s_Cache;
}
