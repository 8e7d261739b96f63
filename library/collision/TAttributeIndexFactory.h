#pragma once
// Where a collision mesh gets its surface attribute index. The start-up installs the surface
// attributes' loader in g_pAttributeIndexFactory; until then a mesh has no index (every polygon then
// reads as the default attribute).
class TSurfaceAttributeIndex;

class TAttributeIndexFactory
{
public:
    virtual ~TAttributeIndexFactory() = default;

    // name is the descriptor's attribute name, or null for a mesh whose descriptor names none.
    virtual TSurfaceAttributeIndex* Create(const char* name) = 0;
    // An index this factory made, when its mesh goes.
    virtual void Destroy(TSurfaceAttributeIndex* index) = 0;
};

// The collision meshes' attribute indexes; null while none is installed.
extern TAttributeIndexFactory* g_pAttributeIndexFactory;
