#pragma once
// Where a collision mesh gets its surface attribute index. The surface attributes fill these at start-up;
// until then a mesh has no index (every polygon then reads as the default attribute).
class TSurfaceAttributeIndex;

// name is the descriptor's attribute name, or null for a mesh whose descriptor names none.
extern TSurfaceAttributeIndex* (*col_pfnNewAttributeIndex)(const char* name);
extern void (*col_pfnDeleteAttributeIndex)(TSurfaceAttributeIndex* index);
