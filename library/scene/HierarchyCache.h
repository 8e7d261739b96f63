#pragma once
// The shared hierarchy cache: level objects that show the same model many times share one
// THierarchy per descriptor name. It hands out that one object and counts its users; the last
// release destroys it. No copies are made, so every user draws and animates the same object.
#include <cstdint>

#include "library/foundation/TPtrList.h"

class THierarchy;

struct THierarchyCacheRecord
{
    char* pName;  // private copy, freed with the record
    THierarchy* pHierarchy;
    int32_t iRefCount;
};

// The hierarchy for the name (matched exactly, case-sensitive), loaded on the first request.
THierarchy* hie_GetInstancedHierarchy(const char* name);
// Drops one reference; the last one destroys the hierarchy. A name not in the cache is fatal.
void hie_ReleasInstancedHierarchy(const char* name);
// The cache's records, in request order.
const TPtrList& hie_GetHierarchyCache();
