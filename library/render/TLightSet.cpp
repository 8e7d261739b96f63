#include "library/render/TLightSet.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "library/foundation/AssetMgr.h"
#include "library/foundation/TLex.h"
#include "library/foundation/dbg.h"

namespace
{
// Float to a colour factor 0..255, truncated toward zero. Out-of-range and non-numeric values (a
// degenerate world matrix, a normal that is not unit length) are clamped instead of converted.
int32_t FactorOf(float f)
{
    if (!(f > 0.0f))
        return 0;
    if (f >= 255.0f)
        return 255;
    return int32_t(f);
}

// A real of the light file; a value no float can hold is refused like any other bad token.
float ReadReal(TLex& lex)
{
    if (lex.TokenType() == TLEX_REAL && !(std::fabs(TLex::ConvertReal(lex.Token())) <= double(FLT_MAX)))
        lex.LexError(__FILE__, __LINE__);
    return float(lex.GetReal());
}

// The packed colour of a light. Light files write colours as hexadecimal words such as 0xFFFF8040;
// the tokenizer's signed integers would saturate those at 0x7FFFFFFF and lose the colour, so the
// token's digits are taken as an unsigned 32-bit word here (a negative value as its two's complement).
uint32_t ReadColour(TLex& lex)
{
    if (lex.TokenType() != TLEX_INTEGER)
        lex.LexError(__FILE__, __LINE__);
    bool negative;
    const uint64_t v = TLex::ConvertMagnitude(lex.Token(), negative, 0xFFFFFFFFull);
    lex.NextToken();
    if (negative)
        return v >= 0x80000000ull ? 0x80000000u : uint32_t(0) - uint32_t(v);
    return uint32_t(v);
}

void PutFloat(uint32_t*& out, float f)
{
    std::memcpy(out++, &f, 4);
}
}  // namespace

TLightRecord MakeLightRecord(const Vec3& position, float innerRadius, float outerRadius, uint32_t colour)
{
    TLightRecord r;
    r.position = position;
    r.outerSq = outerRadius * outerRadius;
    r.innerSq = innerRadius * innerRadius;
    r.invRangeSq = 1.0f / (r.outerSq - r.innerSq);
    r.colour = colour;
    return r;
}

TLightSet::TLightSet()
    : m_PreparedCount(0),
      m_pLights(new TLightRecord[LIGHTSET_INITIAL_ROOM]),
      m_LightCount(0),
      m_bDebugView(false),
      m_Capacity(LIGHTSET_INITIAL_ROOM)
{
}

TLightSet::~TLightSet()
{
    delete[] m_pLights;
}

void TLightSet::Load(const char* assetName)
{
    TLex lex(GetAsset(assetName));
    const int32_t count = lex.GetInt();
    if (count < 0)
        lex.LexError(__FILE__, __LINE__);
    // The count is not trusted for memory: lights are added one by one, and a count larger than the
    // text runs into the end of the text, which is the tokenizer's error.
    for (int32_t i = 0; i < count; ++i)
    {
        Vec3 p;
        p.x = ReadReal(lex);
        p.y = ReadReal(lex);
        p.z = ReadReal(lex);
        const float inner = ReadReal(lex);
        const float outer = ReadReal(lex);
        const uint32_t colour = ReadColour(lex);
        AddLight(MakeLightRecord(p, inner, outer, colour));
    }
}

void TLightSet::AddLight(const TLightRecord& record)
{
    m_pLights[m_LightCount++] = record;
    // The array always keeps room for the next light: it grows by whole steps of 64 one light early.
    if ((m_LightCount & 63) == 63 || m_LightCount >= m_Capacity)
    {
        const int32_t room = m_LightCount + 65;
        TLightRecord* grown = new TLightRecord[room];
        std::memcpy(grown, m_pLights, sizeof(TLightRecord) * size_t(m_LightCount));
        delete[] m_pLights;
        m_pLights = grown;
        m_Capacity = room;
    }
}

void TLightSet::PrepareForObject(const TRenderMatrixBlock& block)
{
    m_PreparedCount = 0;
    const Mat34& world = block.world;
    for (int32_t i = m_LightCount - 1; i >= 0 && m_PreparedCount < LIGHTSET_MAX_PREPARED; --i)
    {
        const TLightRecord& light = m_pLights[i];
        const Vec3 d = light.position - world.pos;
        const float s = d.LengthSq();
        if (!(s < light.outerSq))
            continue;
        TPreparedLight& out = m_Prepared[m_PreparedCount++];
        d.InverseRotate(&out.direction, world.rot);
        // A light standing exactly on the object's origin has no direction: it then lights every
        // normal alike (half strength), instead of poisoning the vertex colours with 0 / 0.
        if (s > 0.0f)
            out.direction.Scale(1.0f / std::sqrt(s));
        else
            out.direction = Vec3{0.0f, 0.0f, 0.0f};
        if (s < light.innerSq)
            out.colour = light.colour;
        else
            out.colour = ScaleColour(light.colour, FactorOf((1.0f - (s - light.innerSq) * light.invRangeSq) * 255.0f));
    }
}

uint32_t TLightSet::GetVertexColour(const Vec3& normal)
{
    uint32_t sum = 0;
    for (int32_t i = m_PreparedCount - 1; i >= 0; --i)
    {
        const TPreparedLight& light = m_Prepared[i];
        const int32_t f = FactorOf((DotProduct(normal, light.direction) + 1.0f) * 0.5f * 255.0f);
        sum = AddColourSaturate(sum, ScaleColour(light.colour, f));
    }
    return sum;
}

void TLightSet::DrawDebug(TRender& render)
{
    if (!m_bDebugView)
        return;
    const bool pushedState = render.PushState();
    const bool pushedMatrices = render.PushMatrices();
    render.SetTexture(nullptr);
    render.SetRenderFlags(RFLAG_CAMERAFACING);
    render.SetState(405);
    render.SetVertexFormat(VFMT_COUNTED | VFMT_COLOUR);

    Mat34 world;
    world.SetIdentity();
    uint32_t polygon[1 + 4 * 4];
    for (int32_t i = 0; i < m_LightCount; ++i)
    {
        const TLightRecord& light = m_pLights[i];
        world.pos = light.position;
        render.SetWorldMatrix(world);
        const float h = std::sqrt(light.innerSq) * 0.5f;
        const uint32_t colour = light.colour + 0x66000000u;
        const float corners[4][2] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
        uint32_t* out = polygon;
        *out++ = 4;
        for (const auto& c : corners)
        {
            PutFloat(out, c[0]);
            PutFloat(out, c[1]);
            PutFloat(out, 0.0f);
            *out++ = colour;
        }
        render.DrawPolygons(polygon, 1);
    }

    if (pushedMatrices)
        render.PopMatrices();
    if (pushedState)
        render.PopState();
}
