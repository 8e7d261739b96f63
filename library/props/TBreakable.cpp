// Breakables: the descriptor and geometry readers, the pieces and their box tree, drawing, and the ray
// and sphere queries. Both files are outside input: every count, index, link and name length is
// checked before use, and a node tree that loops or shares nodes is refused.
#include "library/props/TBreakable.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "library/dynamics/TBreakableLoader.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/AssetMgr.h"
#include "library/foundation/FileRoutines.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"
#include "library/render/MeshRecord.h"
#include "library/render/TRender.h"
#include "library/scene/THierarchy.h"
#include "library/sound/SoundSample.h"
#include "platform/sys/SysText.h"

namespace
{
// The smallest stored mesh: its six header words.
constexpr int32_t STORED_MESH_MIN_BYTES = 24;
// The node kinds whose children the piece walk enters without change of its own.
constexpr uint32_t kLastWalkedKind = 5;

bool EqualsNoCase(const char* a, const char* b)
{
    return sys_CompareNoCase(a, b) == 0;
}

Vec3 Unit(const Vec3& v)
{
    const float l = v.Length();
    return l > 0.0f ? v * (1.0f / l) : Vec3{0, 0, 0};
}

float Float(const uint32_t* words, size_t i)
{
    float f;
    std::memcpy(&f, words + i, 4);
    return f;
}
}  // namespace

// Formats the reason, cut to 511 characters, and raises it with the file name and line. Callers
// rely on it not returning: the counts and indices they have just checked are used on the lines
// that follow.
void TBreakable::Refuse(const char* file, int32_t line, const char* fmt, ...) const
{
    char what[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(what, sizeof what, fmt, args);
    va_end(args);
    dbg_ThrowError("TBreakable: \"%s\" line %d: %s\n", file, int(line), what);
}

// The caller owns the object returned. A failure to read comes out as an exception from the
// constructor.
TBreakableObject* TBreakable::Load(const char* descriptorName)
{
    return new TBreakable(descriptorName);
}

namespace
{
// The static collision's breakables are ours.
class TBreakablePropLoader final : public TBreakableLoader
{
public:
    TBreakableObject* LoadObject(const char* descriptorName) override { return TBreakable::Load(descriptorName); }
};
TBreakablePropLoader s_Loader;
}  // namespace

void TBreakable::InstallLoader()
{
    g_pBreakableLoader = &s_Loader;
}

void TBreakable::RemoveLoader()
{
    g_pBreakableLoader = nullptr;
}

TBreakable::TBreakable(const char* descriptorName) : m_Name(descriptorName ? descriptorName : "")
{
    std::memset(m_Polygon, 0, sizeof m_Polygon);
    // Kept for the object's life, because Release has to give textures and meshes back to the
    // renderer that loaded them. It may be null when the descriptor lists no materials and the
    // geometry no meshes.
    m_pRender = hie_GetRender();
    try
    {
        ReadDescriptor(m_Name.c_str());
        m_NodeSeen.assign(m_Nodes.size(), 0);
        if (!m_Nodes.empty())
        {
            Mat34 identity;
            identity.SetIdentity();
            BuildPieces(m_iRootNode, identity, TString(), 0);
        }
        BuildBoxes();
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so what has been
        // loaded so far is given back here.
        Release();
        throw;
    }
}

TBreakable::~TBreakable()
{
    Release();
}

// Gives back the loaded textures and meshes, passing over null entries left by a load that broke
// off, and clears both lists so that a second call does nothing. The texture pointers in m_Types
// are copies and are not released.
void TBreakable::Release()
{
    if (m_pRender)
    {
        for (TBreakableMaterial& m : m_Materials)
            if (m.pTexture)
            {
                m_pRender->ReleaseTexture(m.pTexture);
                m.pTexture = nullptr;
            }
        for (TMeshRecord*& mesh : m_Meshes)
            if (mesh)
            {
                m_pRender->FreeMesh(mesh);
                mesh = nullptr;
            }
    }
    m_Materials.clear();
    m_Meshes.clear();
}

// --- reading -----------------------------------------------------------------------------------

void TBreakable::ReadDescriptor(const char* name)
{
    TBuffer text = GetAsset(name);
    TLex lex(text);
    // Line numbers are taken before the token is read, since reading may move the lexer on to a
    // later line and the message would then name the wrong one.
    const int32_t geometryLine = lex.Line();
    const TString geometry = lex.GetString();
    m_iRootNode = lex.GetInt();
    const int32_t countLine = lex.Line();
    // The count is bounded before the resize: with 110 bytes left at most 110 / 11 + 1 = 11
    // materials are accepted, so a wild number cannot ask for huge memory.
    const int32_t materials = lex.GetInt();
    // A material is written with eleven tokens at least, each a byte at least.
    if (materials < 0 || int64_t(materials) > lex.BytesLeft() / 11 + 1)
        Refuse(name, countLine, "material count %d out of range", int(materials));
    if (!m_pRender && materials > 0)
        Refuse(name, countLine, "no renderer to load the materials' textures into");
    // Both lists share one index, which is also a piece's typeIndex. New entries start with a null
    // texture, so Release can tell which were loaded if a later material is refused.
    m_Materials.resize(size_t(materials));
    m_Types.resize(size_t(materials));
    for (int32_t i = 0; i < materials; ++i)
    {
        TBreakableMaterial& m = m_Materials[size_t(i)];
        const int32_t line = lex.Line();
        m.texture = lex.GetString();
        if (m.texture.Length() > HIERARCHY_TEXTURE_NAME_MAX)
            Refuse(name, line, "texture name of %d characters (at most %d)", int(m.texture.Length()),
                   int(HIERARCHY_TEXTURE_NAME_MAX));
        m.value0 = lex.GetInt();
        const TString sound = lex.GetString();
        for (float& v : m.values)
            v = float(lex.GetFloat());
        m.value1 = lex.GetInt();
        for (float& v : m.values2)
            v = float(lex.GetFloat());
        m.pTexture = m_pRender->LoadTexture(m.texture.c_str());
        // Only sample indices play: "NONE" and every name the sample list cannot give are none.
        const int32_t sample = EqualsNoCase(sound.c_str(), "NONE") ? -1 : Sound_FindSample(sound.c_str());
        m.sound = sample >= 0 ? sample : -1;
        m_Types[size_t(i)] = TBreakableType{m.value0, m.values[0], m.values[1], m.values[2], m.sound, m.pTexture};
    }
    if (geometry.Length() > TLEX_MAX_TOKEN)
        Refuse(name, geometryLine, "geometry name too long");
    m_GeometryName = geometry;
    // Read before the root is checked, as the check needs the node count. With no nodes the root
    // index is not used for a walk, so it is let through.
    ReadGeometry(geometry.c_str());
    if (!m_Nodes.empty() && (m_iRootNode < 0 || m_iRootNode >= int32_t(m_Nodes.size())))
        Refuse(name, geometryLine, "root node %d out of range (%d nodes in \"%s\")", int(m_iRootNode),
               int(m_Nodes.size()), geometry.c_str());
}

// The sections follow one another in a fixed order with nothing to find them by, so those not
// needed still have to be read through to reach the next. Nodes come last, and their indices are
// checked against the tables read before them.
void TBreakable::ReadGeometry(const char* name)
{
    TBuffer text = GetAsset(name);
    TLex lex(text);
    // Reads a count and refuses it if the remaining text could not hold that many entries of
    // tokensEach tokens: for matrices, 200 bytes left allow up to 200 / 20 + 1 = 11. A tokensEach
    // of 0 leaves out the upper bound; the mesh section uses this, since its limit depends on the
    // kind of mesh file.
    auto readCount = [&](const char* what, int32_t tokensEach) {
        const int32_t line = lex.Line();
        const int32_t n = lex.GetInt();
        if (n < 0 || (tokensEach > 0 && int64_t(n) > lex.BytesLeft() / tokensEach + 1))
            Refuse(name, line, "%s count %d out of range", what, int(n));
        return n;
    };

    // --- header ---
    if (lex.TokenType() == TLEX_STRING)
    {
        const TString word = lex.GetString();
        // Any other first text leaves the breakable without geometry.
        if (!EqualsNoCase(word.c_str(), "Version"))
            return;
        lex.GetInt();
        lex.GetInt();
    }

    // --- line sets: names only ---
    {
        const int32_t n = readCount("line set", 1);
        for (int32_t i = 0; i < n; ++i)
            lex.GetString();
    }

    // --- textures: names only ---
    {
        const int32_t n = readCount("texture", 1);
        m_TextureNames.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t line = lex.Line();
            m_TextureNames[size_t(i)] = lex.GetString();
            if (m_TextureNames[size_t(i)].Length() > HIERARCHY_TEXTURE_NAME_MAX)
                Refuse(name, line, "texture name of %d characters (at most %d)",
                       int(m_TextureNames[size_t(i)].Length()), int(HIERARCHY_TEXTURE_NAME_MAX));
        }
    }

    // --- materials: read and left ---
    {
        const int32_t n = readCount("material", 5);
        for (int32_t i = 0; i < n; ++i)
        {
            for (int k = 0; k < 4; ++k)
                lex.GetFloat();
            lex.GetInt();
        }
    }

    // --- matrices ---
    {
        static const int kRowLines[4] = {119, 128, 137, 147};
        const int32_t n = readCount("matrix", 20);
        m_Matrices.resize(size_t(n));
        for (int32_t i = 0; i < n; ++i)
        {
            Mat34& m = m_Matrices[size_t(i)];
            m.SetIdentity();
            for (int row = 0; row < 4; ++row)
            {
                if (!hie_ReadMatrixRow(lex, m, row))
                {
                    dbg_Printf("TBreakable: \"%s\" line %d: a matrix row does not end in ';'\n", name, int(lex.Line()));
                    dbg_AbortAt("BreakableStuff", kRowLines[row]);
                }
            }
            if (lex.TokenType() == TLEX_STRING)
                lex.GetString();
        }
    }

    // --- meshes ---
    {
        const int32_t n = readCount("mesh", 0);
        if (n > 0)
        {
            const int32_t line = lex.Line();
            TString meshName = lex.GetString();
            if (!m_pRender)
                Refuse(name, line, "no renderer to load mesh \"%s\" into", meshName.c_str());
            // With this extension, compared with case, one asset holds all n meshes back to back
            // and only its name is listed. Otherwise each mesh has a name of its own, the first of
            // which is already read.
            const bool combined = std::strcmp(file_GetExtension(meshName.c_str()).c_str(), ".mshs") == 0;
            TBuffer meshes;
            if (combined)
            {
                meshes = GetAsset(meshName.c_str());
                if (n > meshes.Size() / STORED_MESH_MIN_BYTES)
                    Refuse(name, line, "%d meshes cannot fit in the %d bytes of \"%s\"", int(n), int(meshes.Size()),
                           meshName.c_str());
            }
            else if (int64_t(n) > lex.BytesLeft() + 1)
            {
                Refuse(name, line, "mesh count %d out of range", int(n));
            }
            // Filled with null first, so if a load throws, Release frees just the meshes that were
            // made.
            m_Meshes.assign(size_t(n), nullptr);
            if (combined)
            {
                const uint8_t* at = meshes.GetData();
                const uint8_t* end = at + meshes.Size();
                for (int32_t i = 0; i < n; ++i)
                    at = m_pRender->ConvertMesh(at, size_t(end - at), &m_Meshes[size_t(i)], meshName.c_str());
            }
            else
            {
                for (int32_t i = 0; i < n; ++i)
                {
                    if (i > 0)
                        meshName = lex.GetString();
                    m_Meshes[size_t(i)] = m_pRender->LoadMesh(meshName.c_str());
                }
            }
        }
    }

    // --- distance ranges: read and left ---
    {
        const int32_t n = readCount("distance range", 2);
        for (int32_t i = 0; i < n; ++i)
        {
            lex.GetFloat();
            lex.GetFloat();
        }
    }

    // --- nodes: kind, index, first child, next sibling ---
    {
        const int32_t n = readCount("node", 3);
        m_Nodes.resize(size_t(n));
        // Any token but an integer stands for no link and gives -1; an integer has to name a node
        // of this file.
        auto readLink = [&](int32_t from) {
            if (lex.TokenType() != TLEX_INTEGER)
            {
                lex.NextToken();
                return int32_t(-1);
            }
            const int32_t line = lex.Line();
            const int32_t link = lex.GetInt();
            if (link < 0 || link >= n)
                Refuse(name, line, "node %d: link to node %d out of range (%d nodes)", int(from), int(link), int(n));
            return link;
        };
        for (int32_t i = 0; i < n; ++i)
        {
            Node& node = m_Nodes[size_t(i)];
            const int32_t line = lex.Line();
            node.kind = uint32_t(lex.GetInt());
            node.index = lex.GetInt();
            // A size left at -1 means that this kind's index is not checked. Texture nodes may
            // carry a negative index, which BuildPieces takes as no texture.
            int32_t size = -1;
            bool noneAllowed = false;
            switch (node.kind)
            {
            case HNODE_TRANSFORM:
                size = int32_t(m_Matrices.size());
                break;
            case HNODE_TEXTURE:
                size = int32_t(m_TextureNames.size());
                noneAllowed = true;
                break;
            case HNODE_MESH:
                size = int32_t(m_Meshes.size());
                break;
            default:
                break;
            }
            if (size >= 0 && !(noneAllowed && node.index < 0) && (node.index < 0 || node.index >= size))
                Refuse(name, line, "node %d: index %d out of range (%d in the file)", int(i), int(node.index), int(size));
            node.firstChild = readLink(i);
            node.nextSibling = readLink(i);
        }
    }
}

// --- pieces ------------------------------------------------------------------------------------

void TBreakable::BuildPieces(int32_t start, const Mat34& matrix, const TString& texture, int32_t depth)
{
    // Each node is walked once: a tree that loops or shares a node would walk without end or
    // multiply its pieces.
    if (depth > HIERARCHY_MAX_DEPTH)
        Refuse(m_GeometryName.c_str(), 0, "nodes nested more than %d deep", int(HIERARCHY_MAX_DEPTH));
    if (m_NodeSeen[size_t(start)])
        Refuse(m_GeometryName.c_str(), 0, "node %d is reached twice in the geometry", int(start));
    m_NodeSeen[size_t(start)] = 1;
    const Node& node = m_Nodes[size_t(start)];
    if (node.kind > kLastWalkedKind)
        return;
    // Matrix and texture name are handed down as copies: a transform or texture node changes them
    // for its own children only, not for its siblings. Mesh nodes turn what they inherit into
    // pieces.
    Mat34 own = matrix;
    TString ownTexture = texture;
    switch (node.kind)
    {
    case HNODE_TRANSFORM:
        m_Matrices[size_t(node.index)].Multiply(&own, matrix);
        break;
    case HNODE_TEXTURE:
        ownTexture = node.index < 0 ? TString() : m_TextureNames[size_t(node.index)];
        break;
    case HNODE_MESH:
    {
        // The first material whose texture name matches exactly, case included, gives the piece
        // its type. A mesh under a texture that the descriptor does not list adds no pieces, so it
        // can be neither drawn nor hit.
        int32_t material = -1;
        for (size_t i = 0; i < m_Materials.size() && material < 0; ++i)
            if (std::strcmp(m_Materials[i].texture.c_str(), texture.c_str()) == 0)
                material = int32_t(i);
        if (material >= 0 && m_Meshes[size_t(node.index)])
            AddMeshPieces(m_Meshes[size_t(node.index)], matrix, material);
        break;
    }
    default:
        break;
    }
    for (int32_t child = node.firstChild; child >= 0;)
    {
        BuildPieces(child, own, ownTexture, depth + 1);
        child = m_Nodes[size_t(child)].nextSibling;
        if (child >= 0 && m_NodeSeen[size_t(child)])
            Refuse(m_GeometryName.c_str(), 0, "node %d is reached twice in the geometry", int(child));
    }
}

// Copies the mesh's polygons into pieces, one each, with the corners already moved by the node
// matrix, so that drawing and tests need no matrix later.
void TBreakable::AddMeshPieces(const TMeshRecord* mesh, const Mat34& matrix, int32_t material)
{
    // Only polygon lists hold polygons to take apart.
    if (mesh->Type() != MESH_POLYGONLIST)
        return;
    const uint32_t* w = static_cast<const uint32_t*>(mesh->Data());
    size_t at = 0;
    for (uint32_t p = 0; p < mesh->Count(); ++p)
    {
        const uint32_t n = w[at];
        // A piece has room for four corners. A larger count ends this mesh, keeping the pieces
        // made before it.
        if (n > 4)
            break;
        TBreakablePiece piece{};
        piece.state = TBreakablePieceState{material, BREAKABLE_BUILT, int32_t(n), nullptr};
        piece.vertexCount = int32_t(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            // After four leading words come all corner positions, three words each, then the
            // attributes, six words each. For a four-cornered polygon positions start at word 4
            // and attributes at word 16, and the whole takes 4 + 9 * 4 = 40 words.
            const size_t pos = at + 4 + 3 * i;
            const size_t attr = at + 4 + 3 * n + 6 * i;
            Vec3 world;
            matrix.TransformPoint(&world, Vec3{Float(w, pos), Float(w, pos + 1), Float(w, pos + 2)});
            TBreakableVertex& v = piece.vertices[i];
            v.x = world.x;
            v.y = world.y;
            v.z = world.z;
            v.colour = w[attr + 3];
            v.u = Float(w, attr + 4);
            v.v = Float(w, attr + 5);
        }
        m_Pieces.push_back(piece);
        at += 4 + 9 * size_t(n);
    }
}

// Builds a binary tree of boxes over the pieces. It has to run once all pieces are in place: it
// stores pointers into m_Pieces, which a later push_back could leave dangling.
void TBreakable::BuildBoxes()
{
    const int32_t n = int32_t(m_Pieces.size());
    for (TBreakablePiece& piece : m_Pieces)
        piece.state.vertices = &piece.vertices[0].x;
    m_pRoot = nullptr;
    if (n == 0)
        return;
    // The n leaves and n - 1 inner boxes need 2n - 1 entries. They are made in one go because the
    // tree links by pointer, and growing the vector could break those links. Leaf i belongs to
    // piece i, which GetPiecePolygon relies on.
    m_Boxes.assign(2 * size_t(n), TBreakableNode{AABox{{0, 0, 0}, {0, 0, 0}}, -1, nullptr, nullptr});
    for (int32_t i = 0; i < n; ++i)
    {
        const TBreakablePiece& piece = m_Pieces[size_t(i)];
        Vec3 lo{1e20f, 1e20f, 1e20f}, hi{-1e20f, -1e20f, -1e20f};
        for (int32_t k = 0; k < piece.vertexCount; ++k)
        {
            const TBreakableVertex& v = piece.vertices[k];
            lo = Vec3{std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
            hi = Vec3{std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
        }
        TBreakableNode& leaf = m_Boxes[size_t(i)];
        leaf.box.half = (hi - lo) * 0.5f;
        leaf.box.centre = lo + leaf.box.half;
        leaf.piece = i;
    }
    if (n == 1)
    {
        m_pRoot = &m_Boxes[0];
        return;
    }
    std::vector<TBreakableNode*> leaves(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        leaves[size_t(i)] = &m_Boxes[size_t(i)];
    int32_t nextFree = n;
    m_pRoot = &m_Boxes[size_t(nextFree++)];
    // The splits without recursion: a tree of many pieces can be as deep as it has pieces.
    struct Work
    {
        TBreakableNode* box;
        size_t first;
        size_t count;
    };
    std::vector<Work> work{{m_pRoot, 0, size_t(n)}};
    while (!work.empty())
    {
        // Each job fits a box around its run of leaves and splits the run in two. A part of one
        // leaf hangs on directly; a larger one gets a new box and goes back on the list.
        const Work job = work.back();
        work.pop_back();
        TBreakableNode** set = leaves.data() + job.first;
        TBreakableNode& box = *job.box;
        box.box = set[0]->box;
        for (size_t i = 1; i < job.count; ++i)
            box.box.GetUnion(&box.box, set[i]->box);
        box.piece = -1;
        const int axis = box.box.LongestAxis();
        const float split = box.box.centre.Get(axis);
        size_t below = 0, end = job.count;
        // Sorts the run in place: leaves with a centre below the split end up in front, the rest
        // behind. The leaf swapped in from the end has not been looked at, so below does not move
        // on then.
        while (below < end)
        {
            if (set[below]->box.centre.Get(axis) >= split)
                std::swap(set[below], set[--end]);
            else
                ++below;
        }
        // If all centres fall on one side, as when pieces coincide, the run is cut by number
        // instead. Three such leaves give k = 3 / 2 = 1, so neither part is empty and the work
        // ends.
        size_t k = below;
        if (k == 0 || k == job.count)
            k = job.count / 2;
        if (k < 2)
        {
            box.first = set[0];
        }
        else
        {
            box.first = &m_Boxes[size_t(nextFree++)];
            work.push_back(Work{box.first, job.first, k});
        }
        if (job.count - k < 2)
        {
            box.second = set[k];
        }
        else
        {
            box.second = &m_Boxes[size_t(nextFree++)];
            work.push_back(Work{box.second, job.first + k, job.count - k});
        }
    }
}

// --- the collision's view ------------------------------------------------------------------------

uint32_t TBreakable::GetPieceFlags(int32_t piece)
{
    return piece >= 0 && piece < int32_t(m_Pieces.size()) ? m_Pieces[size_t(piece)].state.state : 0u;
}

TCollisionPolygon* TBreakable::GetPiecePolygon(int32_t piece)
{
    if (piece < 0 || piece >= int32_t(m_Pieces.size()))
        return nullptr;
    return PieceToPolygon(&m_Boxes[size_t(piece)]);
}

TBreakablePieceState* TBreakable::GetPieceState(int32_t piece)
{
    // Hands out the live record: a caller that clears BREAKABLE_STANDING in it takes the piece out
    // of Draw, GetStandingCount and both queries, with no rebuild of the boxes.
    return piece >= 0 && piece < int32_t(m_Pieces.size()) ? &m_Pieces[size_t(piece)].state : nullptr;
}

const TBreakableType* TBreakable::GetType(int32_t typeIndex)
{
    return typeIndex >= 0 && typeIndex < int32_t(m_Types.size()) ? &m_Types[size_t(typeIndex)] : nullptr;
}

int32_t TBreakable::GetStandingCount() const
{
    int32_t n = 0;
    for (const TBreakablePiece& piece : m_Pieces)
        if (piece.state.state & BREAKABLE_STANDING)
            ++n;
    return n;
}

// Writes into m_Polygon, the one buffer for the object, so the result holds only until the next
// call; RayTest and SphereTest overwrite it as well.
TCollisionPolygon* TBreakable::PieceToPolygon(const TBreakableNode* leaf)
{
    const TBreakablePiece& piece = m_Pieces[size_t(leaf->piece)];
    const int32_t n = piece.vertexCount;
    Vec3 corners[4];
    for (int32_t i = 0; i < n; ++i)
        corners[i] = Vec3{piece.vertices[i].x, piece.vertices[i].y, piece.vertices[i].z};
    // Newell's normal: right for any convex polygon, whichever corner is degenerate.
    Vec3 normal{0, 0, 0};
    // For the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) the sums come to (0, 0, 2), which Unit
    // makes (0, 0, 1).
    for (int32_t i = 0; i < n; ++i)
    {
        const Vec3& a = corners[i];
        const Vec3& b = corners[(i + 1) % n];
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    normal = Unit(normal);
    auto* polygon = reinterpret_cast<TCollisionPolygon*>(m_Polygon);
    col_FillPolygon(polygon, corners, n, normal, uint32_t(leaf->piece));
    return polygon;
}

// --- drawing -----------------------------------------------------------------------------------

void TBreakable::Draw()
{
    TRender* r = g_pRender;
    if (!r || m_Pieces.empty())
        return;
    r->SetTexture(nullptr);
    // Kept so that each way out below can put it back; the early returns also pop only what was
    // pushed.
    const uint32_t format = r->GetVertexFormat();
    r->SetVertexFormat(BREAKABLE_VERTEX_FORMAT);
    if (!r->PushState())
    {
        r->SetVertexFormat(format);
        return;
    }
    if (!r->PushMatrices())
    {
        r->PopState();
        r->SetVertexFormat(format);
        return;
    }
    const int32_t sortMode = r->GetSortMode();
    r->SetState((r->GetState() & 0x2u) | 0x85u);
    // The corners were moved into place when the pieces were built, so no further matrix applies.
    r->SetWorldIdentity();
    const uint32_t renderFlags = r->SetRenderFlags(0);
    const TTextureRecord* last = nullptr;
    // Needed beside last: a first piece without a texture would equal the null in last and leave
    // the state bits unset.
    bool first = true;
    for (const TBreakablePiece& piece : m_Pieces)
    {
        if (!(piece.state.state & BREAKABLE_STANDING))
            continue;
        TTextureRecord* texture = m_Materials[size_t(piece.state.typeIndex)].pTexture;
        if (first || texture != last)
        {
            if (texture && texture->kind == 2)
            {
                r->AddStateBits(0x10);
                r->RemoveStateBits(0x100);
                r->SetSortMode(1);
            }
            else
            {
                r->RemoveStateBits(0x10);
                r->AddStateBits(0x100);
                r->SetSortMode(0);
            }
            r->SetTexture(texture);
            last = texture;
            first = false;
        }
        // The renderer is given only the address of vertexCount and reaches the corners from
        // there, so the order of the fields in TBreakablePiece matters.
        r->DrawPolygons(&piece.vertexCount, 1);
    }
    r->SetRenderFlags(renderFlags);
    r->SetVertexFormat(format);
    r->PopMatrices();
    r->PopState();
    r->SetSortMode(sortMode);
}

// --- queries -----------------------------------------------------------------------------------

int32_t TBreakable::RaySteps(float length)
{
    // Rounds down and adds one: a length of 2.5 steps gives 3 and one of exactly 2 gives 3 as
    // well, so below the cap no part is longer than BREAKABLE_RAY_STEP.
    const double n = std::floor(double(length) / double(BREAKABLE_RAY_STEP) + 0.5 + 0.5);
    return n < 1.0 ? 1 : (n > double(INT32_MAX) ? INT32_MAX : int32_t(n));
}

// Calls test for each standing leaf whose box, and the boxes above it, overlap the given one. The
// stack is a member, so test must not start another walk on the same object.
template <typename Test>
void TBreakable::Walk(const AABox& box, Test&& test)
{
    if (!m_pRoot)
        return;
    m_WalkStack.clear();
    m_WalkStack.push_back(m_pRoot);
    while (!m_WalkStack.empty())
    {
        const TBreakableNode* node = m_WalkStack.back();
        m_WalkStack.pop_back();
        if (!node->box.Overlaps(box))
            continue;
        if (node->piece >= 0 && (m_Pieces[size_t(node->piece)].state.state & BREAKABLE_STANDING))
        {
            ++m_PolygonTests;
            test(node);
        }
        // The second subtree is walked before the first.
        if (node->first)
            m_WalkStack.push_back(node->first);
        if (node->second)
            m_WalkStack.push_back(node->second);
    }
}

TCollisionHit TBreakable::RayTest(const Vec3& from, const Vec3& to)
{
    TCollisionHit hit = col_NoHit();
    const Vec3 d = to - from;
    const float length2 = DotProduct(d, d);
    // Rays of length 0.01 or less hit nothing; the negated test also turns away NaN.
    if (!(length2 > 0.0001f) || !std::isfinite(length2))
        return hit;
    const int32_t n = RaySteps(std::sqrt(length2));
    const Vec3 step = d * (1.0f / float(n));
    // Half a step on each axis, made 2 per cent larger so that rounding does not lose a piece on
    // the border between two steps.
    const Vec3 half{std::fabs(step.x) * 0.5f * 1.02f, std::fabs(step.y) * 0.5f * 1.02f, std::fabs(step.z) * 0.5f * 1.02f};
    for (int32_t i = 0; i < n; ++i)
    {
        const Vec3 a = from + step * float(i);
        const Vec3 b = from + step * float(i + 1);
        const AABox box{from + step * (float(i) + 0.5f), half};
        Walk(box, [&](const TBreakableNode* leaf) { col_SegmentPolygon(a, b, PieceToPolygon(leaf), &hit, 0); });
        // The steps run from start to end, so a hit in this one comes before any in later ones.
        // Its fraction is turned from the step's to the ray's: with n = 4, half way through step i
        // = 2 gives (2 + 0.5) / 4 = 0.625.
        if (hit.m_kind == COL_HIT_IMPACT)
        {
            hit.m_fraction = (float(i) + hit.m_fraction) / float(n);
            break;
        }
    }
    if (hit.m_kind == COL_HIT_IMPACT && DotProduct(step, hit.m_normal) > 0.0f)
        hit.m_normal = -hit.m_normal;
    return hit;
}

TCollisionHit TBreakable::SphereTest(const Vec3& from, const Vec3& to, float radius)
{
    TCollisionHit hit = col_NoHit();
    // The box around the whole motion, grown by the radius: a sphere passing beside a piece touches
    // it without its centre's path coming near the piece's box.
    const float r = std::fabs(radius);
    // A move from x = 0 to 4 with radius 0.5 gives centre 2 and half size 2.5, so the box spans
    // -0.5 to 4.5.
    const AABox box{(from + to) * 0.5f, Vec3{std::fabs(to.x - from.x) * 0.5f + r, std::fabs(to.y - from.y) * 0.5f + r,
                                             std::fabs(to.z - from.z) * 0.5f + r}};
    Walk(box, [&](const TBreakableNode* leaf) {
        // Remembered to see whether this leaf took over the best hit; otherwise m_feature keeps
        // the piece found before.
        const float before = hit.m_fraction;
        const int32_t kind = hit.m_kind;
        col_SphereSweepPolygonBest(from, to, radius, PieceToPolygon(leaf), &hit);
        // The sweep keeps 16 bits of the attribute; the piece is named whole.
        if (hit.m_kind != kind || hit.m_fraction != before)
            hit.m_feature = uint32_t(leaf->piece);
    });
    return hit;
}
