// The hierarchy descriptor loader: ".hie" text into the pools and nodes of a THierarchy. Descriptors
// are outside input: every count, index and link is checked against what the descriptor holds, and a
// node tree that loops back on itself is refused, so that no walk can run for ever.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/math/SplineLinear.h"
#include "library/render/MeshRecord.h"
#include "library/render/TRender.h"
#include "library/scene/HierarchyInternal.h"
#include "library/scene/THierarchy.h"
#include "platform/sys/SysText.h"

namespace
{
// Every name comparison in this loader goes through here except the ".mshs" test, which is
// case-sensitive.
bool EqualsNoCase(const char* a, const char* b)
{
    return sys_CompareNoCase(a, b) == 0;
}

// Gives the key form for m_TextureNames. LoadTextureSlot inserts and ResolveTexturePair looks up
// through it, so "Hull.TGA" and "hull.tga" share one slot; a key stored any other way would not be
// found.
TString Lowered(const TString& name)
{
    TString lowered(name);
    lowered.ToLower();
    return lowered;
}

// The smallest stored mesh: its six header words.
constexpr int32_t STORED_MESH_MIN_BYTES = 24;
}  // namespace

// Reports bad input with the hierarchy name and the descriptor line. Callers rely on it not
// returning: the code after a refusal goes on to use the index, pointer or count that was just
// rejected.
void THierarchy::Refuse(int32_t line, const char* fmt, ...) const
{
    char what[512];
    va_list args;
    va_start(args, fmt);
    // A message longer than the buffer is cut at 511 characters and still terminated.
    std::vsnprintf(what, sizeof what, fmt, args);
    va_end(args);
    dbg_ThrowError("THierarchy: \"%s\" line %d: %s\n", m_Name.c_str(), line, what);
}

// Applies the two replacement pairs, ignoring case; a pair with an empty old name is off. It
// returns the name unchanged when neither pair matches.
TString THierarchy::ReplaceTextureName(const TString& name) const
{
    TString result(name);
    if (!m_OldTexture1.IsEmpty() && EqualsNoCase(result.c_str(), m_OldTexture1.c_str()))
        result = m_NewTexture1;
    // This tests the result of the first pair, not the original name: with the pairs a to b and b
    // to c, the name a ends up as c.
    if (!m_OldTexture2.IsEmpty() && EqualsNoCase(result.c_str(), m_OldTexture2.c_str()))
        result = m_NewTexture2;
    return result;
}

// Loads one texture into the given slot and records its name for ResolveTexturePair. It does not
// touch m_iTextureCount, so the caller must raise the count once this returns.
void THierarchy::LoadTextureSlot(const TString& name, int32_t slot, int32_t line)
{
    if (name.Length() > HIERARCHY_TEXTURE_NAME_MAX)
        Refuse(line, "texture name of %d characters (at most %d)", name.Length(), HIERARCHY_TEXTURE_NAME_MAX);
    TRender* render = hie_GetRender();
    if (!render)
        Refuse(line, "no renderer to load texture \"%s\" into", name.c_str());
    {
        // The lock covers both the slot lookup and the load that fills it, so the slot pointer is
        // used before another holder of the lock can run.
        std::lock_guard<std::mutex> guard(hie_TextureLock());
        TTextureRecord** at = m_TextureSlots.At(slot);
        *at = render->LoadTexture(name.c_str());
    }
    m_TextureNames.Insert(Lowered(name), slot);
}

// Reads the animator asset named by the node's matrix: first the subtype, then fields tagged I, F
// or S. Fields are numbered by their order in the text, so 2 I 5 F 0.5 S "x" gives subtype 2 with
// field 0 = 5, field 1 = 0.5 and field 2 = "x". The node's matrix index must have been checked
// already, because it picks the name here.
void THierarchy::ReadAnimator(THierarchyNode& node, int32_t line)
{
    const TString& name = m_pMatrixNames[node.m_iIndex];
    TBuffer text = GetAsset(name.c_str());
    TLex lex(text);
    node.m_uSubtype = uint32_t(lex.GetInt());
    while (lex.TokenType() != TLEX_END)
    {
        if (lex.IsWord("I"))
        {
            lex.NextToken();
            const int32_t v = lex.GetInt();
            node.AddField('I', 4, &v);
        }
        else if (lex.IsWord("F"))
        {
            lex.NextToken();
            const float v = float(lex.GetFloat());
            // Rates and limits that are not finite have no frame to step to.
            if (!std::isfinite(v))
                Refuse(line, "animator \"%s\": field %d is not a finite number", name.c_str(), node.m_iFieldCount);
            node.AddField('F', 4, &v);
        }
        else if (lex.IsWord("S"))
        {
            lex.NextToken();
            const TString v = lex.GetString();
            // The size counts the terminating zero, so the text "x" takes two bytes and an empty
            // text one.
            node.AddField('S', v.Length() + 1, v.c_str());
        }
        else
        {
            // Any other token is stepped over without making a field, so it does not shift the
            // field numbers. The step also keeps the loop moving towards the end of the text.
            lex.NextToken();
        }
    }

    // The field count is checked once here, against what the subtype reads, after the whole asset
    // has been taken in. Extra fields are accepted.
    const int32_t needed = hie_FieldsNeeded(node.m_uSubtype);
    if (node.m_iFieldCount < needed)
        Refuse(line, "animator \"%s\" of subtype %u has %d fields, its subtype reads %d", name.c_str(),
               node.m_uSubtype, node.m_iFieldCount, needed);
    // Load passes fields 7 and 8 of these two subtypes to ResolveTexturePair as texture names, so
    // they must be text before it runs.
    if ((node.m_uSubtype == HSUB_FOLLOWBODY || node.m_uSubtype == HSUB_TEXTUREPAIR) &&
        (node.GetFieldKind(7) != 'S' || node.GetFieldKind(8) != 'S'))
        Refuse(line, "animator \"%s\": fields 7 and 8 must name the texture pair", name.c_str());
}

// Turns a texture name held in one field of the node into a slot number stored in another. A name
// already loaded reuses its slot; a new one is appended after the descriptor's own textures, so
// with 5 textures loaded the first new name gets slot 5.
void THierarchy::ResolveTexturePair(THierarchyNode& node, int32_t nameField, int32_t slotField, int32_t line)
{
    // The replacement comes before the lookup, so the slot found is that of the texture really
    // loaded, as it is for the names in the texture section.
    const TString name = ReplaceTextureName(TString(node.GetFieldText(nameField)));
    if (name.Length() > HIERARCHY_TEXTURE_NAME_MAX)
        Refuse(line, "texture name of %d characters (at most %d)", name.Length(), HIERARCHY_TEXTURE_NAME_MAX);
    int32_t slot = -1;
    if (!m_TextureNames.Find(Lowered(name), slot))
    {
        slot = m_iTextureCount;
        LoadTextureSlot(name, slot, line);
        // The count goes up only after the load has succeeded, and the next new name then takes
        // the following slot.
        ++m_iTextureCount;
    }
    node.SetFieldInt(slotField, slot);
}

// Checks the finished node array in three passes: pool indices, then loops and nesting depth, then
// nodes linked to twice. It needs the links and the pool counts in their final state, and lines
// must hold one descriptor line per node.
void THierarchy::CheckNodes(const int32_t* lines)
{
    for (int32_t i = 0; i < m_iNodeCount; ++i)
    {
        const THierarchyNode& node = m_pNodes[i];
        const int32_t index = node.m_iIndex;
        // A size of -1 means there is nothing to check here. It stays so for groups and unknown
        // kinds, and for transforms, whose matrix index Load checks before using it.
        int32_t poolSize = -1;
        bool noneAllowed = false;
        const char* pool = "";
        switch (node.m_uKind)
        {
        case HNODE_TEXTURE:
            // This count includes the textures that transform nodes added through
            // ResolveTexturePair, which is why the check waits until all nodes are read.
            poolSize = m_iTextureCount;
            noneAllowed = true;
            pool = "texture";
            break;
        case HNODE_MESH:
            poolSize = m_iMeshCount;
            pool = "mesh";
            break;
        case HNODE_RANGE:
            poolSize = m_iRangeCount;
            pool = "distance range";
            break;
        case HNODE_MATERIAL:
            poolSize = m_iMaterialCount;
            noneAllowed = true;
            pool = "material";
            break;
        case HNODE_LINESET:
            poolSize = m_iLineSetCount;
            pool = "line set";
            break;
        case HNODE_BODY:
            poolSize = m_iBodyCount;
            pool = "body";
            break;
        case HNODE_LIGHT:
            poolSize = m_iLightCount;
            pool = "light";
            break;
        default:
            break;
        }
        // With 3 materials, -1 passes as "none", 2 passes and 3 is refused. For a mesh, -1 is
        // refused as well, and an empty pool refuses every index.
        if (poolSize >= 0 && !(noneAllowed && index < 0) && (index < 0 || index >= poolSize))
            Refuse(lines[i], "node %d: %s index %d out of range (%d in the descriptor)", i, pool, index, poolSize);
    }

    // Depth-first over the child and sibling links: a link back to a node whose walk is still open is
    // a cycle. Along the way, the deepest nesting below each node and its later siblings, which the
    // walks recurse on.
    enum : uint8_t
    {
        UNSEEN,
        OPEN,
        DONE
    };
    const size_t count = size_t(m_iNodeCount);
    std::vector<uint8_t> state(count, UNSEEN);
    std::vector<int32_t> chainLevels(count, 0);  // the most of the node and its later siblings
    // The walk keeps its own stack rather than recursing, so a long sibling chain or a deep tree
    // cannot exhaust the call stack before the depth is checked.
    std::vector<int32_t> stack;
    auto linkOf = [this](const THierarchyNode* to) { return to ? int32_t(to - m_pNodes) : -1; };
    // Each node is tried as a starting point, so a loop that cannot be reached from node 0 is
    // found too.
    for (int32_t root = 0; root < m_iNodeCount; ++root)
    {
        if (state[size_t(root)] != UNSEEN)
            continue;
        stack.push_back(root);
        while (!stack.empty())
        {
            const int32_t v = stack.back();
            const THierarchyNode& node = m_pNodes[v];
            const int32_t child = linkOf(node.m_pFirstChild);
            const int32_t sibling = linkOf(node.m_pNextSibling);
            // A node is met at least twice on the stack. The first time it is opened and its
            // unseen links are pushed above it; when it comes to the top again those links are
            // done and their levels are known.
            if (state[size_t(v)] == UNSEEN)
            {
                state[size_t(v)] = OPEN;
                for (const int32_t next : {child, sibling})
                {
                    if (next < 0)
                        continue;
                    if (state[size_t(next)] == OPEN)
                        Refuse(lines[v], "node %d links back to node %d, which contains it", v, next);
                    if (state[size_t(next)] == UNSEEN)
                        stack.push_back(next);
                }
                continue;
            }
            stack.pop_back();
            // A node pushed by two links before it was opened has a spare entry on the stack,
            // which is dropped here.
            if (state[size_t(v)] == DONE)
                continue;
            // Only child links add a level. If a root has child A, A has sibling B and B has child
            // C, then C counts 1, B 2 and A 1, the chain from A counts 2 and the root counts 3.
            const int32_t own = 1 + (child >= 0 ? chainLevels[size_t(child)] : 0);
            if (own > HIERARCHY_MAX_DEPTH)
                Refuse(lines[v], "node %d has more than %d levels below it", v, HIERARCHY_MAX_DEPTH);
            // The larger of the node's own levels and those of its later siblings is kept, so the
            // parent needs to look only at its first child to cover the whole chain.
            chainLevels[size_t(v)] = sibling >= 0 && chainLevels[size_t(sibling)] > own ? chainLevels[size_t(sibling)] : own;
            state[size_t(v)] = DONE;
        }
    }

    // A node reached by two links would be walked once per path, and paths multiply with every
    // shared level: each node has one parent at most.
    std::vector<int32_t> linkedFrom(count, -1);
    for (int32_t v = 0; v < m_iNodeCount; ++v)
    {
        const THierarchyNode& node = m_pNodes[v];
        for (const int32_t next : {linkOf(node.m_pFirstChild), linkOf(node.m_pNextSibling)})
        {
            if (next < 0)
                continue;
            // Each link is recorded before the next is tested, so a node that names the same node
            // as both child and sibling is refused here too.
            if (linkedFrom[size_t(next)] >= 0)
                Refuse(lines[v], "node %d links to node %d, which node %d links to already", v, next,
                       linkedFrom[size_t(next)]);
            linkedFrom[size_t(next)] = v;
        }
    }
}

// Reads one matrix row: four numbers and a closing semicolon. It returns false, leaving the token
// in place, when the semicolon is missing; the row's three values have been stored by then.
bool hie_ReadMatrixRow(TLex& lex, Mat34& m, int row)
{
    for (int col = 0; col < 4; ++col)
    {
        const float v = float(lex.GetFloat());
        // The fourth number is read to keep the place in the text, then dropped, as Mat34 has
        // three columns.
        if (col < 3)
            m.At(row, col) = v;
    }
    if (lex.TokenType() != ';')
        return false;
    lex.NextToken();
    return true;
}

// Reads the sections in a fixed order: header with lights and bodies, line sets, textures,
// materials, matrices, meshes, distance ranges, nodes. The nodes come last because reading them
// uses the matrix names and the texture slots, and CheckNodes then tests them against every pool.
// Each pool is allocated only after its count has been held against the size of its source, so a
// huge count is refused instead of allocated.
void THierarchy::Load(const TBuffer& buffer)
{
    m_bInstance = false;
    m_fOwnerFloat = 0.25f;
    // This comes before the early return for an unknown header word, so a hierarchy left empty
    // that way is counted as well.
    hie_AddLive();
    TLex lex(buffer);
    m_pOwner1 = nullptr;
    m_pOwner2 = nullptr;
    m_pKeptShape = m_pBendShapes[0] = m_pBendShapes[1] = nullptr;
    m_BendPending = m_SplitPending = m_bFlag3 = 1;
    m_BaseMatrix.SetIdentity();
    m_LimitMin = m_LimitMax = Vec3{0.0f, 0.0f, 0.0f};
    m_iBodyNode = -1;

    // No count can exceed the entries the rest of the text can hold, every token taking a byte at
    // least; tokensEach is the least an entry is written with (0: its entries are not in the text).
    const int32_t textBytes = buffer.Size();
    // Reads a section count and refuses one that is negative or above the limit. The line is taken
    // before the count is read, so the message points at the count itself.
    auto readCount = [&](const char* what, int32_t limit, int32_t tokensEach) {
        const int32_t line = lex.Line();
        const int32_t n = lex.GetInt();
        if (tokensEach > 0)
        {
            // BytesLeft is asked after the count was read, so it measures what follows it. With 95
            // bytes left and 10 tokens per light, 95 / 10 + 1 = 10 lights are the most accepted.
            const int64_t fits = lex.BytesLeft() / tokensEach + 1;
            if (fits < limit)
                limit = int32_t(fits);
        }
        if (n < 0 || n > limit)
            Refuse(line, "%s count %d out of range", what, n);
        return n;
    };

    // --- header ---
    if (lex.TokenType() == TLEX_STRING)
    {
        const TString word = lex.GetString();
        // A quoted first word other than "Version" ends the load here, before any pool is read.
        if (!EqualsNoCase(word.c_str(), "Version"))
            return;
        const int32_t version = lex.GetInt();
        if (version >= 3)
        {
            // Lights come before bodies although they need the higher version; a version 3 text
            // holds both sections, a version 2 text only the bodies.
            const int32_t lights = readCount("light", textBytes, 10);
            m_pLights = new THierarchyLight[size_t(lights)]();
            m_iLightCount = lights;
            for (int32_t i = 0; i < lights; ++i)
            {
                for (float& value : m_pLights[i].values)
                    value = float(lex.GetFloat());
            }
        }
        if (version >= 2)
        {
            const int32_t bodies = readCount("body", textBytes, 1);
            m_pBodyNames = new TString[size_t(bodies)];
            // The pointers start as null and stay so when there is no dynamics system, while the
            // names are read regardless to reach the next section.
            m_ppBodies = new TRigidBody*[size_t(bodies)]();
            m_iBodyCount = bodies;
            THierarchyDynamics* dynamics = hie_GetDynamics();
            int32_t groupId = 0;
            for (int32_t i = 0; i < bodies; ++i)
            {
                m_pBodyNames[i] = lex.GetString();
                if (!dynamics)
                    continue;
                // All bodies of one hierarchy share a group id. It is drawn at the first body, so
                // a hierarchy without bodies uses none up.
                if (i == 0)
                    groupId = dynamics->NewGroupId();
                TBuffer description = GetAsset(m_pBodyNames[i].c_str());
                m_ppBodies[i] = dynamics->CreateBody(description, m_pBodyNames[i], groupId);
            }
        }
    }

    // --- line sets ---
    {
        // No limit from the text applies yet: a single ".lins" name may stand for many line sets.
        // The count is checked below, once the first name shows which form is used.
        const int32_t lineSets = readCount("line set", INT32_MAX, 0);
        if (lineSets > 0)
        {
            const int32_t line = lex.Line();
            TString name = lex.GetString();
            TBuffer combined;
            const bool isCombined = EqualsNoCase(file_GetExtension(name.c_str()).c_str(), ".lins");
            if (isCombined)
            {
                combined = GetAsset(name.c_str());
                if (lineSets > combined.Size() / SplineLinear::RECORD_MIN_BYTES)
                    Refuse(line, "%d line sets cannot fit in the %d bytes of \"%s\"", lineSets, combined.Size(), name.c_str());
            }
            else if (lineSets > lex.BytesLeft() + 1)
            {
                // Separate files need a name each in the text, so here the bytes left do bound the
                // count.
                Refuse(line, "line set count %d out of range", lineSets);
            }
            m_pLineSets = new SplineLinear[size_t(lineSets)];
            m_iLineSetCount = lineSets;
            if (isCombined)
            {
                const uint8_t* at = combined.GetData();
                const uint8_t* end = at + combined.Size();
                // Each record's load returns where the next one starts, so the sets must be read
                // in order.
                for (int32_t i = 0; i < lineSets; ++i)
                    at = m_pLineSets[i].LoadFromMemory(at, end, name.c_str());
            }
            else
            {
                for (int32_t i = 0; i < lineSets; ++i)
                {
                    // The first name was already read to tell the two forms apart.
                    if (i > 0)
                        name = lex.GetString();
                    m_pLineSets[i].LoadFromAsset(name);
                }
            }
        }
    }

    // --- textures ---
    {
        const int32_t textures = readCount("texture", textBytes, 1);
        for (int32_t i = 0; i < textures; ++i)
        {
            const int32_t line = lex.Line();
            const TString name = ReplaceTextureName(lex.GetString());
            LoadTextureSlot(name, i, line);
            // The count follows each loaded texture, so it covers only slots that have been
            // filled.
            m_iTextureCount = i + 1;
        }
    }

    // --- materials ---
    {
        const int32_t materials = readCount("material", textBytes, 5);
        m_pMaterials = new THierarchyMaterial[size_t(materials)]();
        m_iMaterialCount = materials;
        for (int32_t i = 0; i < materials; ++i)
        {
            for (float& value : m_pMaterials[i].values)
                value = float(lex.GetFloat());
            const uint32_t bits = uint32_t(lex.GetInt());
            // Bits 1, 2 and 8 of the text move up two places to 0x4, 0x8 and 0x20, and the others
            // are dropped: both 11 and 15 in the text become 0x2C.
            m_pMaterials[i].flags = ((bits & 1u) ? 0x4u : 0u) | ((bits & 2u) ? 0x8u : 0u) | ((bits & 8u) ? 0x20u : 0u);
        }
    }

    // --- matrices ---
    {
        // A matrix takes at least 20 tokens: four rows of four numbers and a semicolon. The name
        // after it is optional and not counted.
        const int32_t matrices = readCount("matrix", textBytes, 20);
        m_pMatrices = new Mat34[size_t(matrices)];
        m_pMatrixMarks = new uint8_t[size_t(matrices)]();
        m_pMatrixNames = new TString[size_t(matrices)];
        m_iMatrixCount = matrices;
        for (int32_t i = 0; i < matrices; ++i)
        {
            Mat34& m = m_pMatrices[i];
            m.SetIdentity();
            for (int row = 0; row < 4; ++row)
            {
                // The abort code tells which row was malformed: 500, 509, 518 or 527.
                if (!hie_ReadMatrixRow(lex, m, row))
                    dbg_AbortAt("hierarchy", 500 + 9 * row);
            }
            if (lex.TokenType() == TLEX_STRING)
            {
                const TString name = lex.GetString();
                // "NONE" in any case leaves the name empty, and the node loop below takes an empty
                // name to mean that there is no animator to read.
                if (!EqualsNoCase(name.c_str(), "NONE"))
                    m_pMatrixNames[i] = name;
            }
        }
    }

    // --- meshes ---
    {
        const int32_t meshes = readCount("mesh", INT32_MAX, 0);
        if (meshes > 0)
        {
            const int32_t line = lex.Line();
            TString name = lex.GetString();
            TRender* render = hie_GetRender();
            // A renderer is needed only when there are meshes, so a hierarchy without them gets
            // past this section without one.
            if (!render)
                Refuse(line, "no renderer to load mesh \"%s\" into", name.c_str());
            TBuffer combined;
            // Only the exact lower-case extension marks the combined file.
            const bool isCombined = std::strcmp(file_GetExtension(name.c_str()).c_str(), ".mshs") == 0;
            if (isCombined)
            {
                combined = GetAsset(name.c_str());
                // At 24 bytes a mesh, a combined file of 240 bytes can hold 10 at most; a larger
                // count is refused before the arrays are allocated.
                if (meshes > combined.Size() / STORED_MESH_MIN_BYTES)
                    Refuse(line, "%d meshes cannot fit in the %d bytes of \"%s\"", meshes, combined.Size(), name.c_str());
            }
            else if (meshes > lex.BytesLeft() + 1)
            {
                Refuse(line, "mesh count %d out of range", meshes);
            }
            m_ppMeshes = new TMeshRecord*[size_t(meshes)]();
            m_pOriginalVertices = new Vec3*[size_t(meshes)]();
            m_iMeshCount = meshes;
            if (isCombined)
            {
                const uint8_t* at = combined.GetData();
                const uint8_t* end = at + combined.Size();
                for (int32_t i = 0; i < meshes; ++i)
                    at = render->ConvertMesh(at, size_t(end - at), &m_ppMeshes[i], name.c_str());
            }
            else
            {
                for (int32_t i = 0; i < meshes; ++i)
                {
                    if (i > 0)
                        name = lex.GetString();
                    m_ppMeshes[i] = render->LoadMesh(name.c_str());
                }
            }
        }
    }

    // --- distance ranges ---
    {
        const int32_t ranges = readCount("distance range", textBytes, 2);
        m_pRanges = new THierarchyRange[size_t(ranges)]();
        m_iRangeCount = ranges;
        for (int32_t i = 0; i < ranges; ++i)
        {
            m_pRanges[i].farDist = float(lex.GetFloat());
            m_pRanges[i].nearDist = float(lex.GetFloat());
        }
    }

    // --- nodes ---
    {
        const int32_t nodes = readCount("node", textBytes, 3);
        m_pNodes = new THierarchyNode[size_t(nodes)];
        m_iNodeCount = nodes;
        // The line of each node is kept because CheckNodes runs after the whole section has been
        // read, when the lexer has moved on.
        std::vector<int32_t> lines(size_t(nodes), 0);
        // Reads a child or sibling link. Any token that is not an integer, such as NULL, means no
        // link, while a negative integer is refused. A link may point forward to a node not read
        // yet, as the array already has its full size.
        auto readLink = [&](int32_t from) -> THierarchyNode* {
            if (lex.TokenType() != TLEX_INTEGER)
            {
                lex.NextToken();
                return nullptr;
            }
            const int32_t line = lex.Line();
            const int32_t link = lex.GetInt();
            if (link < 0 || link >= nodes)
                Refuse(line, "node %d: link to node %d out of range (%d nodes)", from, link, nodes);
            return &m_pNodes[link];
        };
        for (int32_t i = 0; i < nodes; ++i)
        {
            THierarchyNode& node = m_pNodes[i];
            const int32_t line = lex.Line();
            lines[size_t(i)] = line;
            node.m_uKind = uint32_t(lex.GetInt());
            node.m_iIndex = lex.GetInt();
            if (node.m_uKind == HNODE_TRANSFORM)
            {
                // This cannot wait for CheckNodes, because the index picks the matrix name on the
                // next lines.
                if (node.m_iIndex < 0 || node.m_iIndex >= m_iMatrixCount)
                    Refuse(line, "node %d: matrix index %d out of range (%d in the descriptor)", i, node.m_iIndex,
                           m_iMatrixCount);
                if (!m_pMatrixNames[node.m_iIndex].IsEmpty())
                    ReadAnimator(node, line);
                if (node.m_uSubtype == HSUB_FOLLOWBODY || node.m_uSubtype == HSUB_TEXTUREPAIR)
                {
                    // The slots go into fields 4 and 5 of the node, and the names in fields 7 and
                    // 8 are left as they were read.
                    ResolveTexturePair(node, 7, 4, line);
                    ResolveTexturePair(node, 8, 5, line);
                }
            }
            node.m_pFirstChild = readLink(i);
            node.m_pNextSibling = readLink(i);
        }
        CheckNodes(lines.data());
    }
    m_iBodyNode = -1;
}
