/*
 * Builds a level's scenery from a text descriptor and draws it. Load reads records of four values
 * and passes them to AddStatic and AddCollisionMesh, which append owned objects to two separate
 * lists. An entry ends up holding either its whole model or a merged batch, and Render,
 * CountHierarchies and GetHierarchies tell the two apart by which pointer is set. The maker of
 * hardware batches is shared by the whole program and is consulted as each merged entry is built,
 * so it has to be installed before Load.
 */
#include "gamedata/StaticMeshList.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "gamedata/GameDataSettings.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/foundation/tmr.h"
#include "library/render/StaticMeshMerge.h"
#include "library/scene/HierarchyMergeSource.h"
#include "library/scene/THierarchy.h"

namespace
{
TMergedSetMaker s_HardwareMergedSetMaker = nullptr;

// Scenery drawn as it is keeps the draw flags of static geometry.
constexpr uint32_t STATIC_DRAW_FLAGS = 0x80000000u;

// The caller owns the result. The generic set is used for the software renderer and also whenever
// no maker is installed.
TMergedMeshSet* NewMergedSet(TRender& render)
{
    if (gamedata_CurrentRenderAPI() != GAMEDATA_RENDER_API_SOFTWARE && s_HardwareMergedSetMaker)
        return s_HardwareMergedSetMaker(render);
    return new TMergedMeshSetGeneric(render);
}

bool EndsWithTxt(const char* name)
{
    // At least one character must precede the extension: "a.txt" passes, ".txt" alone does not.
    const size_t n = std::strlen(name);
    if (n < 5)
        return false;
    const char* tail = name + n - 4;
    // The casts matter because toupper is undefined for negative values, which a plain char above
    // 127 may have.
    return tail[0] == '.' && std::toupper(static_cast<unsigned char>(tail[1])) == 'T' &&
           std::toupper(static_cast<unsigned char>(tail[2])) == 'X' && std::toupper(static_cast<unsigned char>(tail[3])) == 'T';
}
} // namespace

void gamedata_SetHardwareMergedSetMaker(TMergedSetMaker maker)
{
    s_HardwareMergedSetMaker = maker;
}

StaticMeshEntry::StaticMeshEntry(const char* name, int32_t renderNode, int32_t merge)
    : m_pHierarchy(nullptr), m_pMerged(nullptr), m_iRenderNode(renderNode), m_iMerge(merge)
{
    // Held by a unique_ptr because the destructor does not run for a constructor that throws; the
    // raw member takes over only once the checks have passed.
    std::unique_ptr<THierarchy> hierarchy = std::make_unique<THierarchy>(name, "", "", "", "");
    // The node number comes from the descriptor: one the model does not have is refused here rather
    // than left to the draw.
    if (!hierarchy->GetNode(renderNode))
        dbg_ThrowError("Static mesh \"%s\": render node %d is not a node of the model\n", name, renderNode);
    if (!merge)
    {
        m_pHierarchy = hierarchy.release();
        return;
    }
    TRender* render = hie_GetRender();
    if (!render)
        dbg_ThrowError("Static mesh \"%s\": no renderer to merge for\n", name);
    std::unique_ptr<TMergedMeshSet> merged(NewMergedSet(*render));
    // The batch is built from the model here, and the model is destroyed when the constructor
    // returns.
    MergeHierarchy(*merged, *hierarchy, renderNode);
    m_pMerged = merged.release();
}

StaticMeshEntry::~StaticMeshEntry()
{
    // At most one of the two pointers is set, and deleting the null one does nothing.
    delete m_pHierarchy;
    delete m_pMerged;
}

StaticMeshList::~StaticMeshList()
{
    // The list holds untyped pointers, so each needs its cast back for the right destructor to
    // run.
    for (void* p : m_Meshes)
        delete static_cast<StaticMeshEntry*>(p);
    m_Meshes.Clear();
    for (void* p : m_CollisionMeshes)
        delete static_cast<TStaticCollision*>(p);
    m_CollisionMeshes.Clear();
}

TString StaticMeshList::ResolveName(const char* meshName)
{
    TBuffer file;
    // Without an asset manager or such a file, the name is returned unchanged and is then used as
    // the model name itself.
    if (!EndsWithTxt(meshName) || !g_pAssetMgr || !g_pAssetMgr->TryGet(meshName, file))
        return TString(meshName);
    TLex lex(file);
    if (lex.TokenType() != TLEX_STRING)
        dbg_ThrowError("Static mesh name file \"%s\" does not start with a quoted name\n", meshName);
    TString resolved = lex.GetString();
    if (resolved.IsEmpty())
        dbg_ThrowError("Static mesh name file \"%s\" names no mesh\n", meshName);
    return resolved;
}

// Adds to what the lists already hold. Problems with the descriptor are raised through
// dbg_ThrowError, so the result is true whenever the function returns.
bool StaticMeshList::Load(const char* fileName)
{
    TBuffer file;
    if (!g_pAssetMgr || !g_pAssetMgr->TryGet(fileName, file))
        dbg_ThrowError("Unable to load static descriptor\n");
    TLex lex(file);
    while (lex.TokenType() != TLEX_END)
    {
        // All four values are read before either name is tested, so a record with an empty name
        // still leaves the lexer at the start of the next one.
        const TString meshName = lex.GetString();
        const int32_t renderNode = lex.GetInt();
        const int32_t merge = lex.GetInt();
        const TString collisionName = lex.GetString();
        // Console mode leaves out the drawn meshes but still loads the collision meshes below.
        if (!g_GameDataSettings.bConsoleMode && !meshName.IsEmpty())
            AddStatic(meshName.c_str(), renderNode, merge);
        if (!collisionName.IsEmpty())
            AddCollisionMesh(collisionName.c_str());
    }
    return true;
}

void StaticMeshList::AddStatic(const char* meshName, int32_t renderNode, int32_t merge)
{
    const TString name = ResolveName(meshName);
    // The entry is complete before it is appended, so a model that is refused never reaches the
    // list.
    m_Meshes.Append(new StaticMeshEntry(name.c_str(), renderNode, merge));
}

void StaticMeshList::AddCollisionMesh(const char* name)
{
    m_CollisionMeshes.Append(new TStaticCollision(name));
}

void StaticMeshList::Render()
{
    for (void* p : m_Meshes)
    {
        StaticMeshEntry& e = *static_cast<StaticMeshEntry*>(p);
        if (e.m_pMerged)
        {
            // A merged batch is drawn without an animation step or a node number; the node was
            // already applied when it was built.
            e.m_pMerged->Draw();
        }
        else if (e.m_pHierarchy)
        {
            // The animation advances by the frame's time before drawing, so calling Render twice
            // in a frame would advance it twice.
            e.m_pHierarchy->Animate(g_fFrameDelta, 0.0f);
            e.m_pHierarchy->Draw(e.m_iRenderNode, STATIC_DRAW_FLAGS);
        }
    }
}

// Merged entries are not counted: three entries, one of them merged, give 2. The test must stay
// the same as in GetHierarchies, whose output array is sized by this count.
int32_t StaticMeshList::CountHierarchies() const
{
    int32_t count = 0;
    for (void* p : m_Meshes)
        if (static_cast<StaticMeshEntry*>(p)->m_pHierarchy)
            ++count;
    return count;
}

void StaticMeshList::GetHierarchies(THierarchy** out) const
{
    int32_t i = 0;
    // The pointers handed out still belong to their entries and must not be deleted by the caller.
    for (void* p : m_Meshes)
        if (THierarchy* h = static_cast<StaticMeshEntry*>(p)->m_pHierarchy)
            out[i++] = h;
}

void StaticMeshList::RenderCollisionMeshes()
{
    // Drawing goes through the collision class as a whole; this list's own m_CollisionMeshes is
    // not walked.
    TStaticCollision::DrawAll();
}
