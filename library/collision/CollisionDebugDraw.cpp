// Debug views of the collision geometry, drawn over the scene through the one renderer, which is left
// as it was found.
#include <cmath>
#include <cstring>

#include "library/collision/TCollisionMesh.h"
#include "library/collision/TCollisionShape.h"
#include "library/render/TRender.h"

namespace
{
constexpr uint32_t SHAPE_FACE_STATE = 385;
constexpr uint32_t SHAPE_SPHERE_STATE = 389;
constexpr uint32_t MESH_STATE = 401;
constexpr uint32_t SHAPE_FORMAT = 15;  // counted, face normal, vertex normal, colour
constexpr uint32_t MESH_FORMAT = 76;   // triangles of vertex normal, colour, u v
constexpr uint32_t DEBUG_RENDER_FLAGS = 16;
constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;

struct FaceVertex
{
    Vec3 position;
    Vec3 normal;
    uint32_t colour;
};

// One polygon as DrawPolygons receives it: a bare address, so the field order has to follow
// SHAPE_FORMAT, with the count first, then the face normal, then the vertices.
struct FaceBuffer
{
    int32_t count;
    Vec3 normal;
    FaceVertex vertices[COL_MAX_FACE_CORNERS];
};

struct TriangleVertex
{
    Vec3 position;
    Vec3 normal;
    uint32_t colour;
    float u;
    float v;
};

// Shows that neither vertex has padding: two vectors and a colour take 12 + 12 + 4 = 28 bytes, and
// the two texture coordinates bring it to 36.
static_assert(sizeof(FaceVertex) == 28 && sizeof(TriangleVertex) == 36);

FaceBuffer s_Face;
TriangleVertex s_Triangle[3];

// Saves what the views change: the state pair and matrix block on the renderer's stacks, and the
// vertex format and sort mode beside them.
struct SavedRender
{
    TRender* render;
    uint32_t format;
    int32_t sortMode;
    explicit SavedRender(TRender* r) : render(r), format(r->GetVertexFormat()), sortMode(r->GetSortMode())
    {
        render->PushState();
        render->PushMatrices();
    }
    ~SavedRender()
    {
        // Undone in the reverse order of the constructor. As this is a destructor, it runs on
        // every way out of the scope.
        render->PopMatrices();
        render->PopState();
        render->SetVertexFormat(format);
        render->SetSortMode(sortMode);
    }
};

// Overwrites the shared s_Face, the buffer the face loop in TCollisionShape::DebugDraw also uses,
// so count and normal are set afresh on each call.
void SubmitQuad(TRender* render, const Vec3& n, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d)
{
    s_Face.count = 4;
    s_Face.normal = n;
    const Vec3 corners[4] = {a, b, c, d};
    for (int32_t i = 0; i < 4; ++i)
        s_Face.vertices[i] = FaceVertex{corners[i], n, OPAQUE_WHITE};
    render->DrawPolygons(&s_Face, 1);
}

// Camera-space x and y where the view edge (sx, sy in -1..1) meets depth d, from the projection.
bool EdgePoint(const Mat44& P, float sx, float sy, float d, Vec3* out)
{
    // The camera looks along negative z, so a point at depth d has z = -d.
    const float z = -d;
    // x (P0 - sx P3) + y (P1 - sx P3') = sx (z P23 + P33) - (z P20 + P30), likewise for y.
    const float a11 = P.At(0, 0) - sx * P.At(0, 3);
    const float a12 = P.At(1, 0) - sx * P.At(1, 3);
    const float b1 = sx * (z * P.At(2, 3) + P.At(3, 3)) - (z * P.At(2, 0) + P.At(3, 0));
    const float a21 = P.At(0, 1) - sy * P.At(0, 3);
    const float a22 = P.At(1, 1) - sy * P.At(1, 3);
    const float b2 = sy * (z * P.At(2, 3) + P.At(3, 3)) - (z * P.At(2, 1) + P.At(3, 1));
    // The two equations are solved by Cramer's rule. If P(0,0) and P(1,1) are 1, P(2,3) is -1 and
    // the rest are 0, the right edge at depth 10 gives b1 = 10, a determinant of 1 and x = 10.
    const float det = a11 * a22 - a12 * a21;
    // Written this way round so that a determinant that is not a number is refused along with
    // zero.
    if (!(std::fabs(det) > 0.0f))
        return false;
    *out = Vec3{(b1 * a22 - a12 * b2) / det, (a11 * b2 - b1 * a21) / det, z};
    // A tiny determinant can still overflow the division, and an infinite corner would spoil the
    // box built from it.
    return std::isfinite(out->x) && std::isfinite(out->y);
}
}  // namespace

void TCollisionShape::DebugDraw()
{
    TRender* render = g_pRender;
    if (!render)
        return;
    SavedRender saved(render);
    render->SetState(SHAPE_FACE_STATE);
    render->SetRenderFlags(DEBUG_RENDER_FLAGS);
    render->SetTexture(nullptr);
    render->SetVertexFormat(SHAPE_FORMAT);
    // Faces are stored one after another, so `at` is a position that NextFace moves on, separate
    // from the face number f.
    for (int32_t f = 0, at = 0; f < m_faceCount; ++f, at = NextFace(at))
    {
        // Corners past the buffer's capacity are left out of the drawing; without the cap they
        // would be written beyond s_Face.
        const int32_t n = FaceCorners(at) < COL_MAX_FACE_CORNERS ? FaceCorners(at) : COL_MAX_FACE_CORNERS;
        const int32_t* idx = FaceIndices(at);
        s_Face.count = n;
        s_Face.normal = FaceNormal(at);
        for (int32_t i = 0; i < n; ++i)
            s_Face.vertices[i] = FaceVertex{m_pVertices[idx[i]], s_Face.normal, OPAQUE_WHITE};
        render->DrawPolygons(&s_Face, 1);
    }
    // Each sphere is shown as three squares through its centre, one across each axis, with their
    // corners on the surface. A radius of 2 at the origin puts the first square's corners at y =
    // 2, z = 2, y = -2 and z = -2.
    render->SetState(SHAPE_SPHERE_STATE);
    for (int32_t s = 0; s < m_sphereCount; ++s)
    {
        const Vec3 c = m_pSpheres[s].centre;
        const float r = m_pSpheres[s].radius;
        const Vec3 X{r, 0, 0}, Y{0, r, 0}, Z{0, 0, r};
        SubmitQuad(render, Vec3{1, 0, 0}, c + Y, c + Z, c - Y, c - Z);
        SubmitQuad(render, Vec3{0, 1, 0}, c + X, c + Z, c - X, c - Z);
        SubmitQuad(render, Vec3{0, 0, 1}, c + X, c + Y, c - X, c - Y);
    }
}

// Draws only the triangles found in a box around the visible volume. The eight corners of that
// volume go from camera to world to mesh space, since the triangle query works in the mesh's own
// frame.
void TCollisionMesh::DebugDraw(uint32_t colour)
{
    TRender* render = g_pRender;
    if (!render)
        return;
    // The view volume between the near and far planes, in the mesh's frame.
    const Mat44& P = *render->GetProjectionMatrix();
    Mat34 viewInverse, worldInverse, world;
    render->GetViewMatrix()->GetRigidInverse(&viewInverse);
    render->GetWorldMatrix(&world);
    world.GetRigidInverse(&worldInverse);
    const float depths[2] = {render->GetNearPlane(), render->GetFarPlane()};
    AABox box{};
    bool first = true;
    for (float d : depths)
        for (int32_t corner = 0; corner < 4; ++corner)
        {
            Vec3 p;
            // Bit 0 of corner picks left or right and bit 1 bottom or top, so 0 to 3 cover the
            // four view edges. Returning here needs no clean-up, because no state has been saved
            // and no triangles taken yet.
            if (!EdgePoint(P, (corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, d, &p))
                return;
            Vec3 w, m;
            viewInverse.TransformPoint(&w, p);
            worldInverse.TransformPoint(&m, w);
            // The first corner starts the box; growing the zeroed one instead would drag the mesh
            // origin into it.
            if (first)
                box = AABox{m, {0, 0, 0}};
            else
                box.AddPoint(m);
            first = false;
        }
    TCollisionTriangle* list = GetTrianglesInBox(box);
    if (!list)
        return;
    // Loaded once and kept with the renderer it came from; after a failed load the pointer stays
    // null and the next call tries again.
    if (!m_debugTexture)
    {
        m_debugTexture = render->LoadTexture("FlaresFX");
        m_pTextureOwner = m_debugTexture ? render : nullptr;
    }
    {
        SavedRender saved(render);
        render->SetTexture(m_debugTexture);
        render->SetVertexFormat(MESH_FORMAT);
        render->SetRenderFlags(DEBUG_RENDER_FLAGS);
        render->SetSortMode(0);
        render->SetState(MESH_STATE);
        for (const TCollisionTriangle* t = list; t; t = t->next)
        {
            // The fixed texture coordinates map every triangle to the same small patch of the
            // texture, whatever its size.
            s_Triangle[0] = TriangleVertex{t->a, t->normal, colour, 0.25f, 0.75f};
            s_Triangle[1] = TriangleVertex{t->b, t->normal, colour, 0.3f, 0.75f};
            s_Triangle[2] = TriangleVertex{t->c, t->normal, colour, 0.3f, 0.8f};
            render->DrawPolygons(s_Triangle, 1);
        }
    }
    // The query's list belongs to this function, so its nodes are given back once drawn.
    col_FreeTriangles(&list);
}
