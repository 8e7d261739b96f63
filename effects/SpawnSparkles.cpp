/*
 * Reads points from a text definition and draws two moving trails of sparkles round each. The
 * whole animation is two phase angles shared by all points: Update advances and wraps them, and
 * Draw derives angle, height, size and colour of each sparkle from a phase and its index in the
 * trail. No sparkle has a record of its own, so the cost in memory is the point list alone.
 */
#include "effects/SpawnSparkles.h"

#include <cmath>

#include "effects/EffectDescription.h"
#include "effects/EmitterDraw.h"
#include "library/math/MathTypes.h"
#include "library/render/PolygonData.h"
#include "library/render/TRender.h"

namespace
{
const float PI = std::acos(-1.0f);
const float TEN_PI = 10.0f * PI;
const float TWENTY_PI = 20.0f * PI;
constexpr float UV_EDGE = 0.99f;

// A real of the definition: integers are refused, as is a value of no finite number.
float ReadPointReal(TLex& lex, const char* name)
{
    if (lex.TokenType() != TLEX_REAL)
        dbg_ThrowError("Error in '%s'", name);
    const float f = float(lex.GetFloat());
    if (!std::isfinite(f))
        dbg_ThrowError("Error in '%s'", name);
    return f;
}
}  // namespace

// The second head starts at ten pi, where Height gives 1, while the first starts at 0 on the
// ground: the two set out from opposite ends of the climb.
SpawnSparkles::SpawnSparkles(const char* definitionName) : m_fPhaseA(0.0f), m_fPhaseB(TEN_PI)
{
    if (definitionName && *definitionName)
        Load(definitionName);
    if (g_pRender)
        m_pTexture = g_pRender->LoadTexture("sparkly_for_spawn");
}

SpawnSparkles::~SpawnSparkles()
{
    m_Points.clear();
    if (g_pRender && m_pTexture)
        g_pRender->ReleaseTexture(m_pTexture);
}

void SpawnSparkles::Load(const char* name)
{
    const char* file = name ? name : "";
    const TBuffer text = fx_GetDescription(file);
    TLex lex(text);
    // Points gather in a local list and join m_Points after the whole text is read, so an entry
    // that raises an error leaves the earlier points unchanged. An empty text adds none.
    std::vector<SparklePoint> points;
    while (lex.TokenType() != TLEX_END)
    {
        SparklePoint p;
        p.x = ReadPointReal(lex, file);
        p.y = ReadPointReal(lex, file);
        p.z = ReadPointReal(lex, file);
        p.extra = ReadPointReal(lex, file);
        points.push_back(p);
    }
    m_Points.insert(m_Points.end(), points.begin(), points.end());
}

void SpawnSparkles::Update(float dt)
{
    // A frame time of no number would leave both heads there for good.
    if (!std::isfinite(dt))
        return;
    m_fPhaseB -= 3.0f * dt;
    m_fPhaseA += 6.0f * dt;
    // A single correction of 20 pi (about 62.8) is enough as long as one step is shorter than
    // that: at 6 rad/s, a frame of under ten seconds.
    if (!(m_fPhaseB >= 0.0f))
        m_fPhaseB += TWENTY_PI;
    if (m_fPhaseB > TWENTY_PI)
        m_fPhaseB -= TWENTY_PI;
    if (m_fPhaseA > TWENTY_PI)
        m_fPhaseA -= TWENTY_PI;
}

float SpawnSparkles::Height(float theta)
{
    // The first trail reaches below 0 just after its head wraps. Mirroring the height there avoids
    // a jump: -6 gives 0.19, the same as 20 pi - 6 gave before the wrap.
    if (theta < 0.0f)
        return -theta / TEN_PI;
    if (theta <= TEN_PI)
        return theta / TEN_PI;
    return 2.0f - theta / TEN_PI;
}

float SpawnSparkles::Angle(int32_t spiral, int32_t i) const
{
    // The lag grows ever more slowly, so sparkles crowd towards the tail: 0 at the head, 4.5 rad
    // at i = 30 and about 6 rad at i = 59.
    const float step = (1.0f - float(i) / 120.0f) * float(i) * 0.2f;
    return spiral == 0 ? m_fPhaseA - step : m_fPhaseB + step;
}

uint32_t SpawnSparkles::Colour(int32_t spiral, int32_t i)
{
    if (spiral == 0)
        return 0xFF00FFFFu - uint32_t(i) * 0x00010100u;
    // Adds to three bytes at once: the head gets 59 (0x3B) on 0xC4, exactly 0xFF, and the tail
    // gets nothing. A TRAIL above 60 would carry into the neighbouring bytes.
    return 0xC4C4FFC4u + uint32_t(TRAIL - 1 - i) * 0x01010001u;
}

void SpawnSparkles::Draw()
{
    TRender* render = g_pRender;
    if (!render || m_Points.empty())
        return;
    TEmitterDrawScope scope(render, DRAW_STATE, VERTEX_FORMAT);
    render->SetTexture(m_pTexture);
    render->SetRenderFlags(RFLAG_CAMERAFACING);
    uint32_t quad[RND_QUAD_XYZ_COLOUR_UV_WORDS];
    const auto sparkle = [&](const SparklePoint& p, int32_t spiral, int32_t i) {
        const float theta = Angle(spiral, i);
        scope.PlaceAt(Vec3{p.x + RADIUS * std::cos(theta), p.y + Height(theta), p.z + RADIUS * std::sin(theta)});
        // The half size shrinks from 0.2 at the head to about 0.003 at i = 59; it would reach 0 at
        // i = 60, so TRAIL and this divisor belong together.
        const float s = 0.2f - float(i) / 300.0f;
        const float corners[4][4] = {
            {-s, -s, 0.0f, UV_EDGE}, {s, -s, UV_EDGE, UV_EDGE}, {s, s, UV_EDGE, 0.0f}, {-s, s, 0.0f, 0.0f}};
        rnd_PackFlatQuad(quad, corners, Colour(spiral, i));
        scope.Draw(quad);
    };
    for (const SparklePoint& p : m_Points)
    {
        for (int32_t i = 0; i < TRAIL; ++i)
            sparkle(p, 0, i);
        for (int32_t i = TRAIL - 1; i >= 0; --i)
            sparkle(p, 1, i);
    }
}
