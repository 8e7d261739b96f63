#pragma once
// Breakables: the small level-space polygons (glass panes, fences, signs) of a model in the hierarchy
// format, filed by material, with a box tree over them for the collision queries. The level builds
// them through the static collision's breakable holder (TBreakableCollision), which finds this class
// through the loader TBreakable::InstallLoader puts in place. Breaking only clears a piece's standing
// flag; the dynamics' breaking code does that through the TBreakableObject interface.
#include <cstdint>
#include <vector>

#include "library/collision/CollisionTests.h"
#include "library/collision/TBreakableObject.h"
#include "library/foundation/TString.h"
#include "library/math/MathTypes.h"

struct TMeshRecord;
struct TTextureRecord;
class TLex;
class TRender;

// A piece's flag word when built: intact (1), standing (0x100), colliding (0x200).
constexpr uint32_t BREAKABLE_BUILT = 0x301;
constexpr uint32_t BREAKABLE_STANDING = 0x100;
// The vertex format the pieces are drawn in: counted polygons, packed colour, u, v.
constexpr uint32_t BREAKABLE_VERTEX_FORMAT = 0x49;
// A ray is tested in steps of about this length.
constexpr float BREAKABLE_RAY_STEP = 50.0f;

struct TBreakableVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(TBreakableVertex) == 4 * BREAKABLE_VERTEX_WORDS, "the vertex layout the dynamics shifts");

// One piece: its material (type), flags and vertices as the dynamics sees them, then the polygon as
// DrawPolygons takes it in BREAKABLE_VERTEX_FORMAT.
struct TBreakablePiece
{
    TBreakablePieceState state;  // typeIndex = material; vertices = this piece's own
    int32_t vertexCount;          // 3 or 4
    TBreakableVertex vertices[4];
};

// The descriptor's values per material. The breaking code reads kind, crack and break speeds and
// debris through GetType (the first integer and the first three reals); the rest is kept.
struct TBreakableMaterial
{
    TString texture;
    int32_t value0 = 0;
    float values[5] = {};
    int32_t value1 = 0;
    float values2[2] = {};
    TTextureRecord* pTexture = nullptr;
    int32_t sound = -1;  // sample index; -1 for "NONE" or a sample the list does not hold
};

class TBreakable : public TBreakableObject
{
public:
    // Reads the descriptor and its geometry file through the asset manager, builds the pieces and the
    // box tree. A descriptor or geometry file that does not read so is refused with a fatal error
    // naming it.
    explicit TBreakable(const char* descriptorName);
    ~TBreakable() override;
    TBreakable(const TBreakable&) = delete;
    TBreakable& operator=(const TBreakable&) = delete;

    // The static collision's breakable holder builds its objects through this, once InstallLoader
    // has put it in g_pBreakableLoader (RemoveLoader takes it out).
    static TBreakableObject* Load(const char* descriptorName);
    static void InstallLoader();
    static void RemoveLoader();

    // --- the breakable's own operations ---
    void Draw() override;
    TCollisionHit RayTest(const Vec3& from, const Vec3& to);
    TCollisionHit SphereTest(const Vec3& from, const Vec3& to, float radius);
    // The leaf's piece as a collision polygon whose attribute word is the piece index; the record is
    // the object's one buffer, which the next call overwrites.
    TCollisionPolygon* PieceToPolygon(const TBreakableNode* leaf);
    // Steps a ray of this length is tested in.
    static int32_t RaySteps(float length);

    // --- the collision's and dynamics' view ---
    TCollisionHit LineTest(const Vec3& start, const Vec3& end) override { return RayTest(start, end); }
    TCollisionHit SweepTest(const Vec3& start, const Vec3& end, float radius) override
    {
        return SphereTest(start, end, radius);
    }
    TBreakableNode* GetRoot() override { return m_pRoot; }
    uint32_t GetPieceFlags(int32_t piece) override;
    TCollisionPolygon* GetPiecePolygon(int32_t piece) override;
    TBreakablePieceState* GetPieceState(int32_t piece) override;
    const TBreakableType* GetType(int32_t typeIndex) override;

    int32_t GetPieceCount() const { return int32_t(m_Pieces.size()); }
    const TBreakablePiece& GetPiece(int32_t i) const { return m_Pieces[size_t(i)]; }
    int32_t GetStandingCount() const;
    int32_t GetMaterialCount() const { return int32_t(m_Materials.size()); }
    const TBreakableMaterial& GetMaterial(int32_t i) const { return m_Materials[size_t(i)]; }
    const TBreakableNode* GetBox(int32_t i) const { return &m_Boxes[size_t(i)]; }
    // Polygons handed to the collision tests since the object was made (what the box tree saves).
    int64_t GetPolygonTests() const { return m_PolygonTests; }

private:
    void ReadDescriptor(const char* name);
    void ReadGeometry(const char* name);
    void BuildPieces(int32_t node, const Mat34& matrix, const TString& texture, int32_t depth);
    void AddMeshPieces(const TMeshRecord* mesh, const Mat34& matrix, int32_t material);
    void BuildBoxes();
    // Calls test(leaf) for every standing piece whose box overlaps box, each box's second subtree
    // before its first.
    template <typename Test>
    void Walk(const AABox& box, Test&& test);
    // Gives the textures and meshes back to the renderer.
    void Release();
    [[noreturn]] void Refuse(const char* file, int32_t line, const char* fmt, ...) const;

    TString m_Name;
    TString m_GeometryName;
    TBreakableNode* m_pRoot = nullptr;
    std::vector<TBreakableNode> m_Boxes;  // leaves 0..n-1 (leaf i holds piece i), then the inner boxes
    std::vector<TBreakableMaterial> m_Materials;
    std::vector<TBreakableType> m_Types;  // per material, as the breaking code reads it
    int32_t m_iRootNode = 0;
    // The geometry file.
    std::vector<TString> m_TextureNames;
    std::vector<Mat34> m_Matrices;
    std::vector<TMeshRecord*> m_Meshes;
    struct Node
    {
        uint32_t kind;
        int32_t index;
        int32_t firstChild;  // -1 none
        int32_t nextSibling;
    };
    std::vector<Node> m_Nodes;
    std::vector<uint8_t> m_NodeSeen;
    std::vector<TBreakablePiece> m_Pieces;
    TRender* m_pRender = nullptr;  // what the meshes and textures were loaded into
    alignas(16) uint8_t m_Polygon[TCollisionPolygon::Bytes(4)];
    std::vector<const TBreakableNode*> m_WalkStack;
    int64_t m_PolygonTests = 0;
};
