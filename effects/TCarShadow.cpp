#include "effects/TCarShadow.h"

#include <cmath>
#include <initializer_list>

#include "library/collision/TCollisionMesh.h"
#include "library/dynamics/TStaticCollision.h"
#include "library/foundation/dbg.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

namespace
{
constexpr const char* SHADOW_TEXTURE = "CarShadow";
// The box spans 13/64 of the texture sideways and 85/256 along the heading from the centre each way.
constexpr float U_SPAN = 13.0f / 64.0f;
constexpr float V_SPAN = 85.0f / 256.0f;
// Vertex colour, two-sided, blended, depth-tested without writing, drawn just in front of the ground.
constexpr uint32_t SHADOW_ADD = RSTATE_VERTEXCOLOUR | RSTATE_TWOSIDED | RSTATE_BLEND | RSTATE_DEPTHTEST | RSTATE_DEPTHBIAS;
constexpr uint32_t SHADOW_REMOVE = RSTATE_ADDITIVE | RSTATE_SPECULAR | RSTATE_DEPTHWRITE;
constexpr uint32_t SHADOW_FORMAT = VFMT_COUNTED | VFMT_COLOUR | VFMT_UV;
// A convex polygon clipped by one plane gains at most one corner.
constexpr int32_t MAX_CLIPPED = 4;

bool IsFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool IsFinite(const TShadowVertex& v)
{
    return IsFinite(v.pos) && std::isfinite(v.u) && std::isfinite(v.v);
}

TShadowVertex Midpoint(const TShadowVertex& a, const TShadowVertex& b)
{
    TShadowVertex m;
    m.pos = (a.pos + b.pos) * 0.5f;
    // Every corner carries the one shadow colour; averaging channels of equal values keeps it.
    m.colour = a.colour;
    m.u = (a.u + b.u) * 0.5f;
    m.v = (a.v + b.v) * 0.5f;
    return m;
}

// An orthonormal frame whose third row is L. The helper axis is the world axis of L's smallest
// component, so that it is never parallel to L (the car's light is straight down); for a downward light
// the first two rows are world x and z.
Mat33 FrameAlong(const Vec3& L)
{
    const float ax = std::fabs(L.x), ay = std::fabs(L.y), az = std::fabs(L.z);
    Vec3 helper{0.0f, 0.0f, 0.0f};
    if (ax <= ay && ax <= az)
        helper.x = 1.0f;
    else if (az <= ay)
        helper.z = 1.0f;
    else
        helper.y = 1.0f;
    Vec3 first = helper - L * DotProduct(helper, L);
    vec3_NormalizeInPlace(first);
    const Vec3 second = CrossProduct(L, first);
    Mat33 r;
    const Vec3 rows[3] = {first, second, L};
    for (int i = 0; i < 3; ++i)
    {
        r.m[i][0] = rows[i].x;
        r.m[i][1] = rows[i].y;
        r.m[i][2] = rows[i].z;
    }
    return r;
}
}  // namespace

TCarShadow::TCarShadow(const Vec3& boxMin, const Vec3& boxMax)
    : m_uScale(U_SPAN / boxMax.x), m_vScale(V_SPAN / boxMax.z), m_Colour(0xFF000000u), m_pTexture(nullptr),
      m_Frame{}, m_QueryBox{}, m_BoxMin(boxMin), m_BoxMax(boxMax)
{
    // A negative maximum only mirrors the mapping; zero has none at all.
    if (!std::isfinite(m_uScale) || !std::isfinite(m_vScale) || !IsFinite(boxMin) || !IsFinite(boxMax))
        dbg_ThrowError("Car shadow: the vehicle box (%g, %g, %g)-(%g, %g, %g) has no texture mapping (maximum x and z "
                       "must be finite and not 0)",
                       double(boxMin.x), double(boxMin.y), double(boxMin.z), double(boxMax.x), double(boxMax.y),
                       double(boxMax.z));
    m_pTexture = g_pRender ? g_pRender->LoadTexture(SHADOW_TEXTURE) : nullptr;
}

TCarShadow::~TCarShadow()
{
    if (m_pTexture && g_pRender)
        g_pRender->ReleaseTexture(m_pTexture);
}

void TCarShadow::SetIntensity(float i)
{
    // Out of range (or not a number) is held to 0..1 before it is rounded.
    const float held = i > 1.0f ? 1.0f : (i > 0.0f ? i : 0.0f);
    m_Colour = uint32_t(std::lround(held * 255.0f)) << 24;
}

TCarShadowBase* TCarShadow::Create(const Vec3& boxCentre, const Vec3& boxHalfExtents)
{
    return new TCarShadow(boxCentre - boxHalfExtents, boxCentre + boxHalfExtents);
}

TCarShadowFactory& TCarShadow::Factory()
{
    class Maker final : public TCarShadowFactory
    {
    public:
        TCarShadowBase* Create(const Vec3& boxCentre, const Vec3& boxHalfExtents) override
        {
            return TCarShadow::Create(boxCentre, boxHalfExtents);
        }
    };
    static Maker s_Maker;
    return s_Maker;
}

void TCarShadow::InstallFactory()
{
    g_pCarShadowFactory = &Factory();
}

// Another factory put there since (a test's) is not ours to take out.
void TCarShadow::RemoveFactory()
{
    if (g_pCarShadowFactory == &Factory())
        g_pCarShadowFactory = nullptr;
}

void TCarShadow::Draw(const Mat34& bodyMatrix, float intensity, const Vec3& down)
{
    SetIntensity(intensity);
    Draw(down, bodyMatrix);
}

void TCarShadow::Draw(const Vec3& L, const Mat34& vehicle)
{
    TRender* render = g_pRender;
    // The frame is built from L: without a length there is no direction to cast along.
    if (!render || !IsFinite(L) || !(L.LengthSq() > 0.0f))
        return;
    Vec3 light = L;
    vec3_NormalizeInPlace(light);

    // 1. The projection frame and the query box.
    m_Frame.rot = FrameAlong(light);
    Vec3 origin;
    origin.x = DotProduct(m_Frame.rot.Row(0), vehicle.pos);
    origin.y = DotProduct(m_Frame.rot.Row(1), vehicle.pos);
    origin.z = DotProduct(m_Frame.rot.Row(2), vehicle.pos);
    m_Frame.pos = -origin;
    const AABox local{(m_BoxMin + m_BoxMax) * 0.5f, (m_BoxMax - m_BoxMin) * 0.5f};
    AABox world;
    local.GetTransformed(&world, vehicle);
    AABox moved = world;
    moved.centre += light * CARSHADOW_REACH;
    world.GetUnion(&m_QueryBox, moved);

    // 2. The ground under it.
    TCollisionTriangle* triangles = TStaticCollision::CollectTriangles(m_QueryBox);
    if (!triangles)
        return;

    // 3. Renderer state.
    const int32_t sortMode = render->GetSortMode();
    const bool pushedState = render->PushState();
    const bool pushedMatrices = render->PushMatrices();
    render->SetVertexFormat(SHADOW_FORMAT);
    render->SetRenderFlags(0);
    render->SetSortMode(0);
    render->AddStateBits(SHADOW_ADD);
    render->RemoveStateBits(SHADOW_REMOVE);
    render->SetTexture(m_pTexture);
    render->SetWorldIdentity();

    // 4. Heading on the ground.
    float hx = vehicle.rot.m[2][0];
    float hz = vehicle.rot.m[2][2];
    const float hl = std::sqrt(hx * hx + hz * hz);
    if (hl > 0.0f)
    {
        hx /= hl;
        hz /= hl;
    }

    // 5. The floor plane: the vehicle's up axis, turned along the light, through the box's lowest corner.
    int32_t upRow = 0;
    for (int32_t r = 1; r < 3; ++r)
        if (std::fabs(vehicle.rot.m[r][1]) > std::fabs(vehicle.rot.m[upRow][1]))
            upRow = r;
    Vec3 planeNormal = vehicle.rot.Row(upRow);
    if (DotProduct(planeNormal, light) < 0.0f)
        planeNormal = -planeNormal;
    Vec3 corner;
    vehicle.TransformPoint(&corner, m_BoxMin);
    const float planeOffset = DotProduct(planeNormal, corner);

    const Vec3 axisA = m_Frame.rot.Row(0);
    const Vec3 axisB = m_Frame.rot.Row(1);
    auto shade = [&](const Vec3& p) {
        TShadowVertex v;
        v.pos = p;
        v.colour = m_Colour;
        const float a = DotProduct(axisA, p) + m_Frame.pos.x;
        const float b = DotProduct(axisB, p) + m_Frame.pos.y;
        v.v = 0.5f + (a * hx + b * hz) * m_vScale;
        v.u = 0.5f + (b * hx - a * hz) * m_uScale;
        return v;
    };

    // 6. and 7. Each lit triangle clipped below the floor, fanned and submitted.
    for (const TCollisionTriangle* t = triangles; t; t = t->next)
    {
        if (DotProduct(t->normal, light) > 0.0f)
            continue;
        const Vec3 in[3] = {t->a, t->b, t->c};
        Vec3 out[MAX_CLIPPED];
        int32_t n = 0;
        for (int32_t i = 0; i < 3; ++i)
        {
            const Vec3& p = in[i];
            const Vec3& q = in[(i + 1) % 3];
            const float dp = DotProduct(planeNormal, p) - planeOffset;
            const float dq = DotProduct(planeNormal, q) - planeOffset;
            if (dp >= 0.0f)
                out[n++] = p;
            if ((dp >= 0.0f) != (dq >= 0.0f) && n < MAX_CLIPPED)
                out[n++] = p + (q - p) * (dp / (dp - dq));
        }
        if (n < 3)
            continue;
        const TShadowVertex first = shade(out[0]);
        for (int32_t i = 1; i + 1 < n; ++i)
            Submit(first, shade(out[i]), shade(out[i + 1]), 0);
    }
    col_FreeTriangles(&triangles);

    // 8. Restore.
    if (pushedState)
        render->PopState();
    if (pushedMatrices)
        render->PopMatrices();
    render->SetSortMode(sortMode);
}

void TCarShadow::Submit(const TShadowVertex& a, const TShadowVertex& b, const TShadowVertex& c, int32_t depth)
{
    // A corner that is not a number can be neither placed nor split.
    if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c))
        return;
    if ((a.u < 0.0f && b.u < 0.0f && c.u < 0.0f) || (a.u > 1.0f && b.u > 1.0f && c.u > 1.0f) ||
        (a.v < 0.0f && b.v < 0.0f && c.v < 0.0f) || (a.v > 1.0f && b.v > 1.0f && c.v > 1.0f))
        return;

    const float ab = (b.pos - a.pos).LengthSq();
    const float bc = (c.pos - b.pos).LengthSq();
    const float ca = (a.pos - c.pos).LengthSq();
    const float longest = std::fmax(ab, std::fmax(bc, ca));
    if (longest > CARSHADOW_MAX_EDGE * CARSHADOW_MAX_EDGE && depth < CARSHADOW_SPLIT_DEPTH)
    {
        if (ab >= bc && ab >= ca)
        {
            const TShadowVertex m = Midpoint(a, b);
            Submit(a, m, c, depth + 1);
            Submit(m, b, c, depth + 1);
        }
        else if (bc >= ca)
        {
            const TShadowVertex m = Midpoint(b, c);
            Submit(a, b, m, depth + 1);
            Submit(a, m, c, depth + 1);
        }
        else
        {
            const TShadowVertex m = Midpoint(c, a);
            Submit(a, b, m, depth + 1);
            Submit(m, b, c, depth + 1);
        }
        return;
    }

    uint32_t polygon[1 + 3 * 6];
    uint32_t* out = polygon;
    *out++ = 3;
    for (const TShadowVertex* v : {&a, &b, &c})
    {
        rnd_PutFloat(out, v->pos.x);
        rnd_PutFloat(out, v->pos.y);
        rnd_PutFloat(out, v->pos.z);
        *out++ = v->colour;
        rnd_PutFloat(out, v->u);
        rnd_PutFloat(out, v->v);
    }
    g_pRender->DrawPolygons(polygon, 1);
}
